/*
 * Turns a user's own HTML header, the album settings and the list of pictures into the text of a
 * static album, without touching a file. album_header_split comes first: it cuts the header into
 * tags with read_tag, balances them with a stack of open elements, and the page builders then
 * place the title and body it returns. Those two are already HTML and go in as they stand, while
 * captions, dates, the home link and the footer pass through album_to_utf8 and then album_escape.
 * The picture pages and the script are tied together by the data-prev, data-next and data-index
 * attributes on the body tag.
 */
#include "album/album_html.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Elements that have no content and no closing tag. album_header_split must not put them on its
// stack, or it would write tags such as "</br>" for them.
constexpr std::string_view VOID_ELEMENTS[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                              "link", "meta", "param", "source", "track", "wbr"};
// Start tags that end an open paragraph by themselves, since HTML lets the "</p>" before them be
// left out.
constexpr std::string_view CLOSES_P[] = {"address", "blockquote", "center", "div", "dl", "fieldset", "form",
                                         "h1", "h2", "h3", "h4", "h5", "h6", "hr", "ol", "p", "pre",
                                         "table", "ul"};

bool listed(std::string_view name, const std::string_view *begin, const std::string_view *end)
{
    return std::find(begin, end, name) != end;
}

// One tag found in the text: where it starts and ends (one past '>'), its name in lower case,
// whether it closes, and its attribute text.
struct Tag {
    size_t start = 0, end = 0;
    std::string name;
    bool closing = false;
    bool self_closing = false;
    // A view into the text given to read_tag, so it can be used only as long as that text lives.
    std::string_view attributes;
};

// Reads the tag at html[pos] == '<'; false when no tag starts there.
bool read_tag(std::string_view html, size_t pos, Tag *t)
{
    size_t i = pos + 1;
    t->closing = i < html.size() && html[i] == '/';
    if (t->closing) ++i;
    const size_t name_start = i;
    while (i < html.size() && is_name_char(html[i])) ++i;
    // A '<' with no letter or digit after it, or after its '/', is plain text, as in "1 < 2".
    if (i == name_start) return false;
    t->name.clear();
    for (size_t k = name_start; k < i; ++k) t->name += lower(html[k]);
    const size_t attr_start = i;
    // Holds the quote character while inside a quoted value, so that a '>' there does not end the
    // tag: <a title="x>y"> is read as one tag.
    char quote = 0;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    // The text ended before a '>' outside quotes, so this is no tag. start and end are not yet set
    // at this point; callers must use them only after a true result.
    if (i >= html.size()) return false;
    t->start = pos;
    t->end = i + 1;
    t->attributes = html.substr(attr_start, i - attr_start);
    // For "<br/>" the attribute text is "/", so looking at its last character is enough.
    t->self_closing = !t->attributes.empty() && t->attributes.back() == '/';
    return true;
}

// The value of an attribute (quoted or not) in a tag's attribute text; empty when missing.
std::string attribute(std::string_view attrs, std::string_view name)
{
    // Walks the text one name at a time, each with its optional "=value", and returns at the first
    // name that matches, so the first of two equal attributes wins. The name asked for must be in
    // lower case, because only the keys read are lowered. An attribute without a value gives the
    // same empty result as a missing one.
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && !is_name_char(attrs[i])) ++i;
        const size_t n0 = i;
        while (i < attrs.size() && (is_name_char(attrs[i]) || attrs[i] == '-')) ++i;
        std::string key;
        for (size_t k = n0; k < i; ++k) key += lower(attrs[k]);
        while (i < attrs.size() && attrs[i] == ' ') ++i;
        std::string value;
        if (i < attrs.size() && attrs[i] == '=') {
            ++i;
            while (i < attrs.size() && attrs[i] == ' ') ++i;
            if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
                const char q = attrs[i++];
                const size_t e = attrs.find(q, i);
                // Without a closing quote the value runs to the end of the attribute text.
                value = attrs.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
                i = e == std::string_view::npos ? attrs.size() : e + 1;
            } else {
                // An unquoted value ends at a blank, tab or line feed: bgcolor=#c0ffff gives
                // "#c0ffff".
                const size_t v0 = i;
                while (i < attrs.size() && attrs[i] != ' ' && attrs[i] != '\t' && attrs[i] != '\n') ++i;
                value = attrs.substr(v0, i - v0);
            }
        }
        if (key == name) return value;
        if (n0 == i) ++i;
    }
    return {};
}

// A colour as HTML wrote them: "#rgb", "#rrggbb" (also without "#") or a name.
std::string checked_colour(const std::string &c)
{
    // Whatever is returned consists of letters and digits with at most one leading '#', so it
    // cannot break out of the style attribute it ends up in. Anything else gives an empty string,
    // which head takes as no background.
    if (c.empty() || c.size() > 30) return {};
    const bool hex = std::all_of(c.begin() + (c[0] == '#'), c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)) != 0; });
    const size_t digits = c.size() - (c[0] == '#');
    // "c0ffff" becomes "#c0ffff". Hex is tried before names, so three or six letters from a to f
    // count as digits: "add" becomes "#add".
    if (hex && (digits == 3 || digits == 6)) return c[0] == '#' ? c : "#" + c;
    if (std::all_of(c.begin(), c.end(), [](char x) { return std::isalpha(static_cast<unsigned char>(x)) != 0; }))
        return c;
    return {};
}

std::string strip_tags(std::string_view s)
{
    // Drops tags and folds each run of white space into one blank, with none at either end: " My
    // <b>big</b>\n album " becomes "My big album". Entities stay as written, so the result is
    // still HTML and must not be escaped again.
    std::string out;
    bool in_tag = false, blank = false;
    for (char c : s) {
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false;
        else if (!in_tag) {
            const bool b = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            // A blank is only remembered here and written before the next visible character, which
            // is why leading and trailing ones vanish.
            if (b) blank = !out.empty();
            else {
                if (blank) out += ' ';
                blank = false;
                out += c;
            }
        }
    }
    return out;
}

// The end of the element that starts with the tag `t` (one past its closing tag), or the end
// of the text when it is never closed.
size_t element_end(std::string_view html, const Tag &t, std::string_view name, size_t *inner_end)
{
    // Takes the first closing tag of that name and does not count nested elements of the same
    // name, which is enough for the HEAD and TITLE it is used on. The caller gets the content as
    // the range from t.end to *inner_end.
    size_t pos = t.end;
    Tag u;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (read_tag(html, pos, &u) && u.closing && u.name == name) {
            *inner_end = u.start;
            return u.end;
        }
        ++pos;
    }
    *inner_end = html.size();
    return html.size();
}

void append_utf8(std::string &out, unsigned cp)
{
    // Writes one or two bytes, so cp must be below 0x800; album_to_utf8 passes at most 0xFF. For
    // example 0xE9 becomes 0xC3 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the first byte calls for; 9 marks a byte that
        // cannot start a character.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // Lead bytes 0xC0 and 0xC1 are refused because they could only encode ASCII in two bytes.
        // The last test refuses a sequence cut off by the end of the text; the added 1 keeps it
        // from ever failing a single-byte character.
        if (n == 9 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

std::string caption_lines_html(std::string_view caption)
{
    // Conversion comes before the split into lines, and each line is escaped before it is joined,
    // so that the "<br>" tags themselves are not escaped. Blank lines inside the caption survive:
    // "a\n\nb" gives two breaks between a and b.
    std::string c = album_to_utf8(caption);
    while (!c.empty() && (c.back() == '\n' || c.back() == ' ')) c.pop_back();
    std::string out;
    size_t pos = 0;
    while (pos <= c.size()) {
        const size_t e = c.find('\n', pos);
        if (pos) out += "<br>\n";
        out += album_escape(std::string_view(c).substr(pos, e == std::string::npos ? std::string::npos : e - pos));
        if (e == std::string::npos) break;
        pos = e + 1;
    }
    return out;
}

// The caption on one line, for alt text and titles.
std::string caption_one_line(std::string_view caption)
{
    // The result is not yet escaped. A caption of nothing but blanks and line feeds comes out
    // empty, which the page builders use to fall back on the file name.
    std::string c = album_to_utf8(caption);
    for (auto &ch : c)
        if (ch == '\n' || ch == '\t') ch = ' ';
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
}

std::string date_text(const ALBUM_SETTINGS &s, const ALBUM_ENTRY &e)
{
    std::string t;
    if (s.date) t = e.date;
    // The blank goes in only between two parts, so a time shown without a date has none in front.
    // With both settings off the text is empty and the callers write no date element.
    if (s.time && !e.time.empty()) t += (t.empty() ? "" : " ") + e.time;
    return album_escape(album_to_utf8(t));
}

std::string head(const ALBUM_SETTINGS &, const ALBUM_HEADER &h, const std::string &title, const std::string &data)
{
    // title must already be HTML, for it is written unescaped. data goes inside the body tag, so
    // it is either empty or a run of attributes that starts with a blank.
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += title;
    // The empty data: icon keeps browsers from asking for a favicon the album does not have.
    out += "</title>\n<link rel=\"icon\" href=\"data:,\">\n<link rel=\"stylesheet\" href=\"album.css\">\n</head>\n<body";
    if (!h.background.empty()) out += " style=\"background-color: " + album_escape(h.background) + "\"";
    out += data;
    out += ">\n";
    return out;
}

std::string tail(const ALBUM_SETTINGS &s)
{
    std::string out;
    if (!s.whipped.empty()) out += "<footer class=\"whipped\">" + album_escape(album_to_utf8(s.whipped)) + "</footer>\n";
    // The script stands at the end of the body because it reads document.body as soon as it runs.
    out += "<script src=\"album.js\"></script>\n</body>\n</html>\n";
    return out;
}

std::string home_link(const ALBUM_SETTINGS &s)
{
    if (s.home.empty()) return {};
    return "<a class=\"home\" href=\"" + album_escape(album_to_utf8(s.home)) + "\">Home</a>\n";
}

std::string size_text(int64_t bytes)
{
    char buf[64];
    // Units are decimal: 1234567 gives "1.2 MB", 45678 gives "46 kB" and 999 gives "999 bytes".
    if (bytes >= 1000000) std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000) std::snprintf(buf, sizeof buf, "%.0f kB", static_cast<double>(bytes) / 1e3);
    else std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(bytes));
    return buf;
}

} // namespace

std::string album_escape(std::string_view text)
{
    // Both kinds of quote are replaced, so the result fits in text and in quoted attribute values
    // alike. Apply it once only: text that is already escaped would turn "&amp;" into "&amp;amp;".
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string album_to_utf8(std::string_view text)
{
    std::string out;
    // Decided for the text as a whole: a single bad byte makes every byte above 0x7F count as
    // Latin-1, even those that form proper UTF-8 pairs.
    const bool utf8 = valid_utf8(text);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) continue;
        if (utf8 || c < 0x80) out += ch;
        else if (c >= 0xA0) append_utf8(out, c);
        // Latin-1's C1 controls (0x80 .. 0x9F) are left out.
    }
    return out;
}

ALBUM_HEADER album_header_split(std::string_view html)
{
    ALBUM_HEADER h;
    // Names of the elements written to h.body and not yet closed, the innermost last. Closing tags
    // are written from this stack alone, which keeps the header from leaving elements open around
    // the grid that follows it.
    std::vector<std::string> open;
    // Closes elements from the innermost outwards until depth of them are left open.
    auto close_to = [&](size_t depth) {
        while (open.size() > depth) {
            h.body += "</" + open.back() + ">";
            open.pop_back();
        }
    };
    size_t pos = 0;
    while (pos < html.size()) {
        const size_t lt = html.find('<', pos);
        h.body += html.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
        if (lt == std::string_view::npos) break;
        pos = lt;
        // Must be tested before "<!" below, which a comment also starts with; comments are kept,
        // doctypes dropped.
        if (html.substr(pos, 4) == "<!--") {
            const size_t e = html.find("-->", pos + 4);
            const size_t stop = e == std::string_view::npos ? html.size() : e + 3;
            h.body += html.substr(pos, stop - pos);
            pos = stop;
            continue;
        }
        if (html.substr(pos, 2) == "<!" || html.substr(pos, 2) == "<?") { // a doctype: the page has its own
            const size_t e = html.find('>', pos);
            pos = e == std::string_view::npos ? html.size() : e + 1;
            continue;
        }
        Tag t;
        if (!read_tag(html, pos, &t)) {
            // A '<' that starts no tag is written as an entity, and reading goes on right behind
            // it.
            h.body += "&lt;";
            ++pos;
            continue;
        }
        pos = t.end;
        if (t.name == "html" || t.name == "body") {
            // Each opening BODY tag sets the background anew, so the last one decides.
            if (t.name == "body" && !t.closing) h.background = checked_colour(attribute(t.attributes, "bgcolor"));
            continue;
        }
        if (t.name == "head" || t.name == "title") {
            if (t.closing) continue;
            size_t inner_end = 0;
            const size_t e = element_end(html, t, t.name, &inner_end);
            std::string_view inner = html.substr(t.end, inner_end - t.end);
            if (t.name == "title") h.title = strip_tags(inner);
            else {
                // Only the title is kept of what the head holds.
                Tag u;
                // Searches the whole HEAD for the first TITLE; styles, scripts and links found
                // there are dropped with the rest, since pos jumps to the end of the element.
                for (size_t p = inner.find('<'); p != std::string_view::npos; p = inner.find('<', p + 1))
                    if (read_tag(inner, p, &u) && !u.closing && u.name == "title") {
                        size_t ie = 0;
                        element_end(inner, u, "title", &ie);
                        h.title = strip_tags(inner.substr(u.end, ie - u.end));
                        break;
                    }
            }
            pos = e;
            continue;
        }
        const bool is_void = listed(t.name, std::begin(VOID_ELEMENTS), std::end(VOID_ELEMENTS));
        if (t.closing) {
            if (is_void) continue;
            // Searches from the innermost element outwards, so the closing tag goes to the nearest
            // open element of its name.
            const auto it = std::find(open.rbegin(), open.rend(), t.name);
            if (it == open.rend()) continue; // closes nothing that is open: left out
            // Closes the match and all that is open inside it. With center, table and tr open,
            // "</table>" finds depth 2 - 1 = 1, so tr and table are closed and center stays open.
            close_to(static_cast<size_t>(open.rend() - it) - 1);
            continue; // the closing tag was written by close_to
        }
        // "<p>a<p>b" thus becomes "<p>a</p><p>b</p>". Without this the second paragraph would be
        // stacked inside the first. Only a paragraph that is the innermost open element is closed.
        if (!open.empty() && open.back() == "p" && listed(t.name, std::begin(CLOSES_P), std::end(CLOSES_P)))
            close_to(open.size() - 1);
        h.body += html.substr(t.start, t.end - t.start);
        if (!is_void && !t.self_closing) open.push_back(t.name);
    }
    // The default header in ALBUM_SETTINGS opens two center elements and closes one; the missing
    // "</center>" is written here.
    close_to(0);
    return h;
}

std::string album_index_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e)
{
    const std::string title = h.title.empty() ? "Album" : h.title;
    // The index gets no data attributes, so the keys and swipes of the script do nothing on it.
    std::string out = head(s, h, title, "");
    out += home_link(s);
    out += "<header class=\"intro\">\n" + h.body + "\n</header>\n<main>\n<ul class=\"grid\">\n";
    for (const auto &x : e) {
        const std::string alt = album_escape(caption_one_line(x.caption).empty() ? x.name : caption_one_line(x.caption));
        char dims[64];
        // With the size given, the browser can keep the right space free before a lazily loaded
        // thumbnail arrives.
        std::snprintf(dims, sizeof dims, " width=\"%d\" height=\"%d\"", x.thumb_w, x.thumb_h);
        // The stem goes into links and attributes unescaped, so it must be made of characters that
        // need no escaping in HTML or in a URL.
        out += "<li><a href=\"" + x.stem + ".html\"><img src=\"img/" + x.stem + "-t.jpg\"" + dims + " alt=\"" + alt +
               "\" loading=\"lazy\"></a>";
        const std::string d = date_text(s, x);
        if (!d.empty()) out += "<span class=\"date\">" + d + "</span>";
        out += "</li>\n";
    }
    out += "</ul>\n</main>\n";
    out += tail(s);
    return out;
}

std::string album_picture_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e,
                               size_t index)
{
    // index must be below e.size(); it is not checked here.
    const ALBUM_ENTRY &x = e[index];
    const std::string line = caption_one_line(x.caption);
    const std::string alt = album_escape(line.empty() ? x.name : line);
    // The links are written twice: as attributes for the script and as anchors to click. The first
    // picture has no data-prev and the last no data-next, and the script does nothing for a
    // missing one.
    std::string data = " data-index=\"index.html\"";
    std::string nav = "<nav class=\"links\">\n";
    if (index > 0) {
        data += " data-prev=\"" + e[index - 1].stem + ".html\"";
        nav += "<a class=\"prev\" href=\"" + e[index - 1].stem + ".html\">&larr; Previous</a>\n";
    }
    nav += "<a class=\"up\" href=\"index.html\">Index</a>\n";
    if (index + 1 < e.size()) {
        data += " data-next=\"" + e[index + 1].stem + ".html\"";
        nav += "<a class=\"next\" href=\"" + e[index + 1].stem + ".html\">Next &rarr;</a>\n";
    }
    nav += home_link(s);
    nav += "</nav>\n";

    std::string title = album_escape(line.empty() ? x.name : line);
    // h.title is HTML already, so only the caption or file name in front of it is escaped.
    if (!h.title.empty()) title += " - " + h.title;
    std::string out = head(s, h, title, data);
    out += nav;
    char dims[64];
    std::snprintf(dims, sizeof dims, " width=\"%d\" height=\"%d\"", x.med_w, x.med_h);
    const std::string img = "<img src=\"img/" + x.stem + "-m.jpg\"" + dims + " alt=\"" + alt + "\">";
    out += "<main>\n<figure>\n";
    out += x.full_w > 0 ? "<a href=\"img/" + x.stem + "-f.jpg\">" + img + "</a>" : img;
    out += "\n";
    if (!line.empty()) out += "<figcaption class=\"caption\">" + caption_lines_html(x.caption) + "</figcaption>\n";
    out += "</figure>\n";
    // Gathered first, so that no empty paragraph is written when date, sizes and full-size copy
    // are all absent.
    std::string meta;
    const std::string d = date_text(s, x);
    if (!d.empty()) meta += "<span class=\"date\">" + d + "</span>\n";
    if (s.picsize) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "<span class=\"picsize\">%d &times; %d pixels, %s</span>\n", x.orig_w, x.orig_h,
                      size_text(x.file_size).c_str());
        meta += buf;
    }
    if (x.full_w > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " (%d &times; %d)", x.full_w, x.full_h);
        meta += "<a class=\"hires\" href=\"img/" + x.stem + "-f.jpg\">Full size" + buf + "</a>\n";
    }
    if (!meta.empty()) out += "<p class=\"meta\">\n" + meta + "</p>\n";
    out += "</main>\n";
    out += tail(s);
    return out;
}

std::string album_stylesheet(const ALBUM_SETTINGS &s)
{
    // Narrower screens get at most three and two columns, never more than were set: 4 gives 4, 3
    // and 2, while 1 stays 1 throughout.
    const int wide = s.columns, middle = std::min(s.columns, 3), phone = std::min(s.columns, 2);
    char grid[512];
    // The order of the rules matters: a screen of 500px matches both media queries, and the later
    // one wins. Only this part goes through snprintf, so the percent signs in the rest of the
    // sheet stand single.
    std::snprintf(grid, sizeof grid,
                  ".grid { grid-template-columns: repeat(%d, minmax(0, 1fr)); }\n"
                  "@media (max-width: 900px) { .grid { grid-template-columns: repeat(%d, minmax(0, 1fr)); } }\n"
                  "@media (max-width: 560px) { .grid { grid-template-columns: repeat(%d, minmax(0, 1fr)); } }\n",
                  wide, middle, phone);
    return std::string("/* kadrex-album: the album's one stylesheet */\n"
                       "* { box-sizing: border-box; }\n"
                       "html, body { overscroll-behavior-x: none; } /* a sideways swipe is ours: no history swipe */\n"
                       "body { margin: 0 auto; padding: 1rem; max-width: 1400px; font-family: sans-serif;\n"
                       "       color: #222; line-height: 1.4; }\n"
                       ".intro { margin-bottom: 1.5rem; }\n"
                       ".intro img, .intro table { max-width: 100%; }\n"
                       ".grid { list-style: none; margin: 0; padding: 0; display: grid; gap: 1.2rem 1rem;\n"
                       "        align-items: end; }\n"
                       ".grid li { text-align: center; }\n"
                       ".grid img { display: block; margin: 0 auto; max-width: 100%; height: auto;\n"
                       "            box-shadow: 0 1px 4px rgba(0, 0, 0, 0.35); }\n"
                       ".grid .date { display: block; font-size: 0.85rem; margin-top: 0.3rem; }\n"
                       ".links { display: flex; flex-wrap: wrap; gap: 0.5rem 1.5rem; justify-content: center;\n"
                       "         margin-bottom: 1rem; }\n"
                       "a.home { display: inline-block; margin-bottom: 0.5rem; }\n"
                       ".links a.home { margin-bottom: 0; }\n"
                       "figure { margin: 0; text-align: center; }\n"
                       "figure img { max-width: 100%; height: auto; box-shadow: 0 1px 6px rgba(0, 0, 0, 0.4); }\n"
                       ".caption { margin: 0.8rem auto 0; max-width: 50rem; font-size: 1.1rem; }\n"
                       ".meta { text-align: center; font-size: 0.9rem; }\n"
                       ".meta > * { margin: 0 0.6rem; }\n"
                       ".whipped { margin-top: 2rem; text-align: center; font-size: 0.85rem; }\n") +
           grid;
}

std::string album_script()
{
    // Keys held with a modifier are left to the browser. A swipe must cover more than 60px and be
    // more than twice as wide as high: 100 left and 30 down goes to the next picture, 100 left and
    // 60 down does nothing. A touch that starts with a second finger down cancels the swipe.
    return "// kadrex-album: the arrow keys go to the previous and next picture, Escape to the index,\n"
           "// and a swipe sideways on a touch screen moves on.\n"
           "(function () {\n"
           "  'use strict';\n"
           "  var links = document.body.dataset;\n"
           "  function go(url) { if (url) { window.location.href = url; } }\n"
           "  document.addEventListener('keydown', function (e) {\n"
           "    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) { return; }\n"
           "    if (e.key === 'ArrowLeft') { go(links.prev); }\n"
           "    else if (e.key === 'ArrowRight') { go(links.next); }\n"
           "    else if (e.key === 'Escape') { go(links.index); }\n"
           "  });\n"
           "  var x0 = null, y0 = null;\n"
           "  document.addEventListener('touchstart', function (e) {\n"
           "    if (e.touches.length === 1) { x0 = e.touches[0].clientX; y0 = e.touches[0].clientY; }\n"
           "    else { x0 = null; }\n"
           "  }, { passive: true });\n"
           "  document.addEventListener('touchend', function (e) {\n"
           "    if (x0 === null || e.changedTouches.length === 0) { return; }\n"
           "    var dx = e.changedTouches[0].clientX - x0, dy = e.changedTouches[0].clientY - y0;\n"
           "    x0 = null;\n"
           "    if (Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) { go(dx < 0 ? links.next : links.prev); }\n"
           "  }, { passive: true });\n"
           "}());\n";
}
