/*
 * Builds an album's index page, picture pages, style sheet and script as strings, and takes a
 * header's HTML apart so that it fits into the index page. Captions, names and titles go through
 * album_to_utf8, then album_isolate, then album_escape. A header goes through album_header_split,
 * which parses it, writes it out again with Writer and parses the result once more to see that it
 * ends in place. In the ALBUM_HEADER this gives, the title is plain text still to be escaped,
 * while the body is finished markup. Pages and script meet only in the data attributes on the body
 * element.
 */
#include "album/album_html.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <gumbo.h>

namespace {

// The cast matters: std::tolower is undefined for a negative value, which a plain char holds for
// bytes from 0x80 up where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A colour as HTML wrote them: "#rgb", "#rrggbb" (also without "#") or a name.
std::string checked_colour(const std::string &c)
{
    // An empty result means "no colour" to the caller. The test for empty must come first, as c[0]
    // is read below.
    if (c.empty() || c.size() > 30) return {};
    // The hex test wins over the name test, so a word made of three or six hex digits is taken as
    // a number: "bad" gives "#bad", while "red" has a letter past f and stays a name. A lone "#"
    // passes as hex with 0 digits, fails the length test, then fails as a name too.
    const bool hex = std::all_of(c.begin() + (c[0] == '#'), c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)) != 0; });
    const size_t digits = c.size() - (c[0] == '#');
    if (hex && (digits == 3 || digits == 6)) return c[0] == '#' ? c : "#" + c;
    if (std::all_of(c.begin(), c.end(), [](char x) { return std::isalpha(static_cast<unsigned char>(x)) != 0; }))
        return c;
    return {};
}

// Appends one code point as one to four bytes, six bits in each byte after the first. U+20AC, for
// example, gives 0xE2 (0xE0 | 2), 0x82 (0x80 | 2) and 0xAC (0x80 | 0x2C). The range is not checked
// here: utf8_sequence and the Windows-1252 table give only values that fit.
void append_utf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252's characters at 0x80 .. 0x9F (quote marks, dashes, the euro sign); 0 where
// it has none. Text that is not UTF-8 is read as this superset of Latin-1.
constexpr unsigned short CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no surrogates,
// nothing past U+10FFFF) and its code point; 0 when none starts there.
size_t utf8_sequence(std::string_view s, size_t i, unsigned *cp)
{
    // Read as unsigned, since a signed char would make bytes from 0x80 up negative and break the
    // range tests. The caller must pass an i below s.size().
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t n;
    // The narrower limits hold for the second byte alone; later ones may be 0x80 to 0xBF. It is
    // the second byte that tells an overlong form (after 0xE0 or 0xF0), a surrogate (after 0xED)
    // or a value past U+10FFFF (after 0xF4) from a good sequence.
    unsigned lo = 0x80, hi = 0xBF, v;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, v = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, v = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // A sequence cut off by the end of the text counts as none, and this test keeps b(i + k) below
    // inside the view.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned x = b(i + k);
        if (x < (k == 1 ? lo : 0x80u) || x > (k == 1 ? hi : 0xBFu)) return 0;
        // Each step shifts in six more bits. For 0xE2 0x82 0xAC, v goes from 2 to 130 to 8364,
        // which is U+20AC. On failure *cp is left as the caller set it.
        v = (v << 6) | (x & 0x3F);
    }
    *cp = v;
    return n;
}

// The explicit bidirectional formatting characters: embeddings and overrides (U+202A ..
// U+202E), isolates (U+2066 .. U+2069).
bool is_bidi_control(unsigned cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

// The caption as HTML with its line breaks kept. Each line is isolated by itself, so a control
// opened in one line can't reach into the next, and the breaks stay outside the isolates.
std::string caption_lines_html(std::string_view caption)
{
    std::string c = album_to_utf8(caption);
    while (!c.empty() && (c.back() == '\n' || c.back() == ' ')) c.pop_back();
    std::string out;
    size_t pos = 0;
    while (pos <= c.size()) {
        const size_t e = c.find('\n', pos);
        // pos is 0 only for the first line, so a break goes before each later line and none after
        // the last. "a", an empty line and "b" give two breaks between a and b; an empty caption
        // gives an empty string.
        if (pos) out += "<br>\n";
        out += album_escape(album_isolate(std::string_view(c).substr(pos, e == std::string::npos ? std::string::npos : e - pos)));
        if (e == std::string::npos) break;
        pos = e + 1;
    }
    return out;
}

// The caption on one line, for alt text and titles.
std::string caption_one_line(std::string_view caption)
{
    // Converted first, so that the loops below can work byte by byte: in UTF-8 the bytes of a
    // longer character are all 0x80 or above and can't be mistaken for a line feed, tab or space.
    std::string c = album_to_utf8(caption);
    for (auto &ch : c)
        if (ch == '\n' || ch == '\t') ch = ' ';
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
}

// What names a picture in its alt text and its tab's title: its caption on one line, or its
// file name when it has none; as HTML text, its bidirectional controls kept to itself.
std::string picture_label(const ALBUM_ENTRY &x)
{
    // A caption of nothing but blanks comes back empty from caption_one_line, so it too falls back
    // to the file name.
    const std::string line = caption_one_line(x.caption);
    return album_escape(album_isolate(line.empty() ? caption_one_line(x.name) : line));
}

// Gives an empty string when nothing is to be shown, which the page builders test to leave out the
// whole span. The space is added only between two parts, so a time without a date has none before
// it.
std::string date_text(const ALBUM_SETTINGS &s, const ALBUM_ENTRY &e)
{
    std::string t;
    if (s.date) t = e.date;
    if (s.time && !e.time.empty()) t += (t.empty() ? "" : " ") + e.time;
    return album_escape(album_to_utf8(t));
}

// Writes the page down to the opening body tag; tail must close it. Title and data go in as they
// are: the caller has to pass the title already escaped, and data as whole attributes with a space
// in front.
std::string head(const ALBUM_SETTINGS &, const ALBUM_HEADER &h, const std::string &title, const std::string &data)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += title;
    // The empty data URL as icon keeps browsers from asking the site for a favicon that the album
    // does not have.
    out += "</title>\n<link rel=\"icon\" href=\"data:,\">\n<link rel=\"stylesheet\" href=\"album.css\">\n</head>\n<body";
    if (h.plain) out += " class=\"plain\"";
    if (!h.background.empty()) out += " style=\"background-color: " + album_escape(h.background) + "\"";
    out += data;
    out += ">\n";
    return out;
}

std::string tail(const ALBUM_SETTINGS &s)
{
    std::string out;
    if (!s.whipped.empty()) out += "<footer class=\"whipped\">" + album_escape(album_to_utf8(s.whipped)) + "</footer>\n";
    // The script comes last in the body because it reads document.body as soon as it runs, and in
    // the head there would be no body yet.
    out += "<script src=\"album.js\"></script>\n</body>\n</html>\n";
    return out;
}

std::string home_link(const ALBUM_SETTINGS &s)
{
    if (s.home.empty()) return {};
    return "<a class=\"home\" href=\"" + album_escape(album_to_utf8(s.home)) + "\">Home</a>\n";
}

// Decimal units, not powers of 1024: 4560000 bytes read "4.6 MB", 45600 read "46 kB", and 999 read
// "999 bytes".
std::string size_text(int64_t bytes)
{
    char buf[64];
    if (bytes >= 1000000) std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000) std::snprintf(buf, sizeof buf, "%.0f kB", static_cast<double>(bytes) / 1e3);
    else std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(bytes));
    return buf;
}

} // namespace

// Both kinds of quotes are escaped, so the result can stand as an attribute value as well as text.
// It must be applied once only: a second call would escape the ampersands the first one wrote.
std::string album_escape(std::string_view text)
{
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

// Decides byte by byte, not for the text as a whole, so UTF-8 and Windows-1252 may be mixed in one
// string. The result is well-formed UTF-8 without control characters other than line feed and tab,
// and converting it again changes nothing, so callers needn't track whether a text was converted
// before.
std::string album_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned cp = 0;
        size_t n = utf8_sequence(text, i, &cp);
        if (n == 0) { // not UTF-8 here: the byte as Windows-1252 (Latin-1 with its quote marks)
            const auto c = static_cast<unsigned char>(text[i]);
            // A lone 0x80 becomes U+20AC, and 0xE9 before a space becomes U+00E9, since from 0xA0
            // up the byte is its own code point. A byte such as 0x81, with 0 in the table, is
            // dropped.
            cp = c >= 0x80 && c < 0xA0 ? CP1252_HIGH[c - 0x80] : c;
            n = 1;
            if (cp == 0) {
                ++i;
                continue;
            }
        }
        i += n;
        // Control characters (C0 but line feed and tab, DEL, C1) are left out.
        if ((cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp < 0xA0)) continue;
        append_utf8(out, cp);
    }
    return out;
}

// Text without these characters is returned unchanged, so the extra marks appear only where they
// are needed. Otherwise the text is wrapped in one isolate with its inner isolates balanced, and
// the text around it on the page keeps its own direction.
std::string album_isolate(std::string_view utf8)
{
    bool any = false;
    for (size_t i = 0; i < utf8.size();) {
        unsigned cp = 0;
        // At least 1, so the scan moves on even at a byte that starts no sequence; cp is then
        // still 0 and matches no control.
        const size_t n = std::max<size_t>(1, utf8_sequence(utf8, i, &cp));
        any = any || is_bidi_control(cp);
        i += n;
    }
    if (!any) return std::string(utf8);
    // Isolates it opens are closed at its end; a closing isolate it never opened is left out,
    // as it would close the isolate the text is put in.
    std::string out = "\u2068"; // FIRST STRONG ISOLATE
    int open = 0;
    for (size_t i = 0; i < utf8.size();) {
        unsigned cp = 0;
        const size_t n = std::max<size_t>(1, utf8_sequence(utf8, i, &cp));
        if (cp >= 0x2066 && cp <= 0x2068) ++open;
        if (cp == 0x2069) {
            // With "a", U+2069, "b" as input, open is 0 at the closing mark: it is skipped, and
            // the result is the opening mark, "ab" and the closing mark added at the end.
            if (open == 0) {
                i += n;
                continue;
            }
            --open;
        }
        out.append(utf8.substr(i, n));
        i += n;
    }
    for (; open > 0; --open) out += "\u2069";
    out += "\u2069"; // POP DIRECTIONAL ISOLATE: embeddings and overrides inside end here too
    return out;
}

namespace {

// The parsed header, freed with the parser's own function.
struct GumboTree {
    GumboOutput *out;
    // The tree's original_text and original_tag pieces point into the text parsed, and Writer
    // reads them. The buffer behind html must therefore outlive this object.
    explicit GumboTree(std::string_view html)
        : out(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()))
    {
    }
    ~GumboTree()
    {
        if (out) gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
    // A copy would own the same tree, and it would be destroyed twice.
    GumboTree(const GumboTree &) = delete;
    GumboTree &operator=(const GumboTree &) = delete;
};

// Largest header taken: the parser's tree costs many times its text.
constexpr size_t MAX_HEADER = 256 * 1024;

// Elements whose text a browser reads raw: written out as it is, never escaped.
// (NOSCRIPT is read as markup here, as by a browser without scripts, so its text is escaped:
// a browser with scripts, reading it raw, then finds no end tag in it.)
constexpr GumboTag RAW_TEXT_ELEMENTS[] = {GUMBO_TAG_STYLE,  GUMBO_TAG_SCRIPT,  GUMBO_TAG_XMP,
                                          GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES};
// Elements that have no content and get no end tag. An end tag for BR would even be read as a
// second line break.
constexpr GumboTag VOID_TAGS[] = {GUMBO_TAG_AREA,  GUMBO_TAG_BASE,  GUMBO_TAG_BR,    GUMBO_TAG_COL,
                                  GUMBO_TAG_EMBED, GUMBO_TAG_HR,    GUMBO_TAG_IMG,   GUMBO_TAG_INPUT,
                                  GUMBO_TAG_LINK,  GUMBO_TAG_META,  GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE,
                                  GUMBO_TAG_TRACK, GUMBO_TAG_WBR,   GUMBO_TAG_KEYGEN, GUMBO_TAG_BASEFONT,
                                  GUMBO_TAG_BGSOUND, GUMBO_TAG_FRAME};

template <size_t N> bool among(GumboTag t, const GumboTag (&list)[N])
{
    return std::find(std::begin(list), std::end(list), t) != std::end(list);
}

// Both node types keep their data in v.element. Test with this before reading that member, as v is
// a union and text nodes use v.text instead.
bool is_element(const GumboNode *n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

// An element's name as written out; empty for a name that can't be written safely.
std::string element_name(const GumboElement &e)
{
    std::string name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece p = e.original_tag;
        // Narrows p, a copy, from the whole tag as written to the name in it. The parser has no
        // name of its own for an unknown tag, so it has to come from the source text.
        gumbo_tag_from_original_text(&p);
        if (p.data) name.assign(p.data, p.length);
        for (auto &c : name) c = lower(c);
    }
    // SVG names can hold capitals, as in foreignObject, which the lower-case names above have
    // lost. The lookup gives null for names that need no such change, and the name then stays.
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        GumboStringPiece p = e.original_tag;
        gumbo_tag_from_original_text(&p);
        if (const char *svg = p.data ? gumbo_normalize_svg_tagname(&p) : nullptr) name = svg;
    }
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != ':' && c != '.') return {};
    return name;
}

// Refuses characters that would end the name, its tag or its value when written out, so that a
// parser reads the same attributes back. Bytes from 0x80 up pass.
bool safe_attribute_name(const char *n)
{
    if (!n || !*n) return false;
    for (const char *p = n; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '/' || c == '=' || c == 0x7F)
            return false;
    }
    return true;
}

// Text written as the HTML serialisation writes it: & < > escaped, and " in attribute values.
// < and > are escaped in attribute values too: a value inside NOSCRIPT is raw text to a
// browser with scripts, where "</noscript>" in it would end the element.
std::string escape_text(std::string_view t, bool attribute_value)
{
    std::string out;
    for (char c : t) {
        if (c == '&') out += "&amp;";
        else if (c == '"' && attribute_value) out += "&quot;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Writes a parsed tree back as HTML; children, node and element call each other down the nesting.
// The list behind warnings belongs to the caller and must outlive the Writer.
struct Writer {
    std::vector<std::string> *warnings;
    bool drop_commented_scripts = false; // scripts whose text holds "<!--" (see album_header_split)

    // n must be an element or template, as v.element is read without a test.
    void children(const GumboNode *n, std::string &out)
    {
        const GumboVector &v = n->v.element.children;
        for (unsigned k = 0; k < v.length; ++k) node(static_cast<const GumboNode *>(v.data[k]), n, out);
    }

    void node(const GumboNode *n, const GumboNode *parent, std::string &out)
    {
        switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            // Whether text is raw depends on its parent, which is why node is given it. A ">" in
            // an HTML STYLE is written as it is, in a paragraph it is escaped. The namespace
            // counts too: STYLE inside SVG is parsed as ordinary markup, so its text must be
            // escaped.
            const bool raw = parent && is_element(parent) && parent->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                             among(parent->v.element.tag, RAW_TEXT_ELEMENTS);
            out += raw ? std::string(n->v.text.text) : escape_text(n->v.text.text, false);
            break;
        }
        case GUMBO_NODE_COMMENT: {
            // Comments show nothing and are left out; one the header never closes would
            // have hidden the rest of the page.
            const GumboStringPiece &o = n->v.text.original_text;
            const std::string_view src(o.data ? o.data : "", o.length);
            // The parser also makes comment nodes of other things, such as a processing
            // instruction; the test on the start keeps those from raising the warning. Both
            // endings are ones that HTML accepts.
            if (!(src.ends_with("-->") || src.ends_with("--!>")) && src.starts_with("<!--"))
                warnings->push_back("a comment is never closed (\"-->\"): it is left out, and what follows it with it");
            break;
        }
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: element(n, out); break;
        case GUMBO_NODE_DOCUMENT: break;
        }
    }

    void element(const GumboNode *n, std::string &out)
    {
        const GumboElement &e = n->v.element;
        const bool html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
        if (html && e.tag == GUMBO_TAG_BASE) {
            warnings->push_back("<base> is left out: it would send the album's pictures and links elsewhere");
            return;
        }
        // Only the HTML title: one inside SVG names a shape and is written out like other
        // elements.
        if (html && e.tag == GUMBO_TAG_TITLE) return; // the page's title, taken apart
        if (html && e.tag == GUMBO_TAG_SCRIPT && drop_commented_scripts) {
            for (unsigned k = 0; k < e.children.length; ++k) {
                const auto *c = static_cast<const GumboNode *>(e.children.data[k]);
                if (c->type == GUMBO_NODE_TEXT && std::string_view(c->v.text.text).find("<!--") != std::string_view::npos) {
                    warnings->push_back("a <script> holding \"<!--\" is left out: it would hide the rest of the page");
                    return;
                }
            }
        }
        std::string name = element_name(e);
        // Nothing ends <plaintext> once it starts: its text is kept as preformatted text.
        if (html && e.tag == GUMBO_TAG_PLAINTEXT) name = "pre";
        if (name.empty()) { // an element that can't be written: its content stays
            children(n, out);
            return;
        }
        out += '<';
        out += name;
        for (unsigned k = 0; k < e.attributes.length; ++k) {
            const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[k]);
            if (!safe_attribute_name(a->name)) continue;
            out += ' ';
            // For attributes of foreign elements the parser keeps the prefix as a namespace and
            // only the rest as name, so the prefix has to be put back here.
            if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK) out += "xlink:";
            else if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XML) out += "xml:";
            out += a->name;
            out += "=\"";
            out += escape_text(a->value ? a->value : "", true);
            out += '"';
        }
        out += '>';
        if (html && among(e.tag, VOID_TAGS)) return;
        children(n, out);
        // Written whether or not the source closed the element. This is how a header with an open
        // table or bold tag stops affecting the page after it.
        out += "</" + name + ">";
    }
};

// Depth first, so the first match in document order wins. Only HTML elements match: a title inside
// an SVG drawing is not taken for the page's. The pointer is into the tree and ends with it.
const GumboNode *find_element(const GumboNode *n, GumboTag tag)
{
    if (!is_element(n)) return nullptr;
    if (n->v.element.tag == tag && n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) return n;
    const GumboVector &v = n->v.element.children;
    for (unsigned k = 0; k < v.length; ++k)
        if (const GumboNode *f = find_element(static_cast<const GumboNode *>(v.data[k]), tag)) return f;
    return nullptr;
}

// A missing node, a missing attribute and one without a value all give an empty string, so callers
// can pass on what find_element returned for an element.
std::string attribute_of(const GumboNode *n, const char *name)
{
    if (!n) return {};
    const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a && a->value ? a->value : std::string();
}

// Whether `body`, placed in the page, ends where it should: followed by a marker, parsed
// again, the marker is an element of the page's body, after the header's element.
bool ends_in_place(const std::string &body)
{
    // The body is wrapped in a header element as album_index_page wraps it, so the test meets the
    // same context. If that wrapping changes there, it should change here.
    const std::string page = "<!DOCTYPE html><body><header>" + body + "</header><hr id=\"kadrex-header-end\">";
    GumboTree t(page);
    if (!t.out) return false;
    const GumboNode *b = find_element(t.out->root, GUMBO_TAG_BODY);
    if (!b) return false;
    // Only direct children of the body count. Where an element or script is still open, the marker
    // ends up inside it or as mere text, and the loop does not find it.
    const GumboVector &v = b->v.element.children;
    for (unsigned k = 0; k < v.length; ++k) {
        const auto *c = static_cast<const GumboNode *>(v.data[k]);
        if (is_element(c) && c->v.element.tag == GUMBO_TAG_HR && attribute_of(c, "id") == "kadrex-header-end")
            return true;
    }
    return false;
}

} // namespace

// The title is kept unescaped, since the pages escape it themselves, while the body gets its own
// escaped copy as a heading. The plain flag becomes the body class that the style sheet's
// "body.plain" rules match.
ALBUM_HEADER album_plain_header(std::string_view title)
{
    ALBUM_HEADER h;
    h.title = album_to_utf8(title);
    h.plain = true;
    h.body = "<h1>" + album_escape(album_isolate(h.title)) + "</h1>";
    return h;
}

// Does not fail: whatever can't be used is left out with a line in warnings, and the result can
// still be given to the page builders with an empty body.
ALBUM_HEADER album_header_split(std::string_view html)
{
    ALBUM_HEADER h;
    // Measured on the bytes given, before conversion, which can make one byte into as many as
    // three. A header of exactly MAX_HEADER bytes is still taken.
    if (html.size() > MAX_HEADER) {
        h.warnings.push_back("the header is longer than 256 KB: it is left out");
        return h;
    }
    // One rule for every text the album shows: UTF-8, or else Windows-1252, converted.
    const std::string text = album_to_utf8(html);
    // Declared after text, so it is destroyed before the buffer its nodes point into.
    GumboTree t(text);
    if (!t.out) {
        h.warnings.push_back("the header could not be read: it is left out");
        return h;
    }
    if (const GumboNode *title = find_element(t.out->root, GUMBO_TAG_TITLE)) {
        std::string raw;
        const GumboVector &v = title->v.element.children;
        for (unsigned k = 0; k < v.length; ++k) {
            const auto *c = static_cast<const GumboNode *>(v.data[k]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE) raw += c->v.text.text;
        }
        // As a browser shows a title: white space collapsed and trimmed.
        for (char c : raw) {
            // Leading blanks find the title empty and are skipped, later ones add a space only if
            // none is there yet: two spaces, "My", a line feed, a space, "trip" and a space give
            // "My trip" once the last space is popped.
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (!blank) h.title += c;
            else if (!h.title.empty() && h.title.back() != ' ') h.title += ' ';
        }
        if (!h.title.empty() && h.title.back() == ' ') h.title.pop_back();
    }
    const GumboNode *body = find_element(t.out->root, GUMBO_TAG_BODY);
    if (!body) return h;
    // A value that is neither a hex colour nor a word comes back empty, and the page then gets no
    // style attribute.
    h.background = checked_colour(attribute_of(body, "bgcolor"));
    // The document's own parts (doctype, html, head with all it holds, body) are the page's;
    // what the body holds is written out again, every element closed.
    const GumboNode *head = find_element(t.out->root, GUMBO_TAG_HEAD);
    // Of what the head holds, the scripts, styles and style sheets come first; its title is
    // the page's, its meta lines (charset, viewport) are the page's own.
    auto write = [&](Writer &w, std::string &out) {
        if (head)
            for (unsigned k = 0; k < head->v.element.children.length; ++k) {
                const auto *c = static_cast<const GumboNode *>(head->v.element.children.data[k]);
                if (!is_element(c)) continue;
                const GumboTag tag = c->v.element.tag;
                // BASE is on the list although it is never written: passing it to the Writer is
                // what raises the warning about it.
                if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_LINK ||
                    tag == GUMBO_TAG_NOSCRIPT || tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_BASE)
                    w.node(c, head, out);
            }
        w.children(body, out);
    };
    Writer w{&h.warnings};
    write(w, h.body);
    // The first try keeps the scripts, and they are given up only if the page would not survive
    // them.
    if (!ends_in_place(h.body)) {
        // A script whose text starts an HTML comment can swallow the end tag written after it.
        std::vector<std::string> more;
        // The second pass meets the same BASE elements and open comments as the first and would
        // report them again, so its warnings go to a list of their own; only those about scripts
        // are new and are copied over.
        Writer again{&more, true};
        std::string body2;
        write(again, body2);
        if (ends_in_place(body2)) {
            h.body = body2;
            for (auto &m : more)
                if (m.find("<script>") != std::string::npos) h.warnings.push_back(m);
        } else {
            // Only the body is lost: title and background, taken earlier, still serve the pages.
            h.body.clear();
            h.warnings.push_back("the header would hide the rest of the page: it is left out");
        }
    }
    return h;
}

// For stem "a" and kind 't', density 1 gives "img/a-t.jpg" and density 2 gives "img/a-t2.jpg". The
// density is one character, so it must stay within 9. The page builders spell out the density 1
// names themselves: a change here has to be made there too.
std::string album_copy_file(const std::string &stem, char kind, int density)
{
    std::string name = "img/" + stem + "-" + kind;
    if (density > 1) name += static_cast<char>('0' + density);
    return name + ".jpg";
}

namespace {

// The srcset attribute offering the density copies made (none when only the first is).
std::string srcset(const std::string &stem, char kind, int most)
{
    // With one copy the src attribute says it all. With most at 3, the list names the 1x, 2x and
    // 3x copies, so each density up to most must exist as a file. The space in front lets it
    // follow another attribute directly.
    if (most <= 1) return {};
    std::string out = " srcset=\"" + album_copy_file(stem, kind, 1) + " 1x";
    for (int d = 2; d <= most; ++d) out += ", " + album_copy_file(stem, kind, d) + " " + std::to_string(d) + "x";
    return out + "\"";
}

} // namespace

std::string album_index_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e)
{
    // The fallback "Album" is for this page alone; a picture page without a header title leaves
    // that part out.
    const std::string title = album_escape(album_isolate(h.title.empty() ? "Album" : h.title));
    std::string out = head(s, h, title, "");
    out += home_link(s);
    out += "<header class=\"intro\">\n" + h.body + "\n</header>\n<main>\n<ul class=\"grid\">\n";
    for (const auto &x : e) {
        const std::string alt = picture_label(x);
        char dims[64];
        // With the size stated, the browser can keep the room for a picture that loads lazily, and
        // the grid does not jump.
        std::snprintf(dims, sizeof dims, " width=\"%d\" height=\"%d\"", x.thumb_w, x.thumb_h);
        out += "<li><a href=\"" + x.stem + ".html\"><img src=\"img/" + x.stem + "-t.jpg\"" + srcset(x.stem, 't', x.thumb_x) +
               dims + " alt=\"" + alt +
               "\" loading=\"lazy\"></a>";
        const std::string d = date_text(s, x);
        if (!d.empty()) out += "<span class=\"date\">" + d + "</span>";
        out += "</li>\n";
    }
    out += "</ul>\n</main>\n";
    out += tail(s);
    return out;
}

// index must be below e.size(); it is not tested. Of the header only title, background and the
// plain flag are used here: its body, scripts included, stands on the index page alone.
std::string album_picture_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e,
                               size_t index)
{
    const ALBUM_ENTRY &x = e[index];
    const std::string line = caption_one_line(x.caption);
    const std::string alt = picture_label(x);
    std::string data = " data-index=\"index.html\"";
    std::string nav = "<nav class=\"links\">\n";
    // At the first picture the attribute is missing as well as the link, so the script finds no
    // address and stays put. Of three pictures, index 0 gets only next, 1 gets both and 2 only
    // previous.
    if (index > 0) {
        data += " data-prev=\"" + e[index - 1].stem + ".html\"";
        nav += "<a class=\"prev\" href=\"" + e[index - 1].stem + ".html\">&larr; Previous</a>\n";
    }
    nav += "<a class=\"up\" href=\"index.html\">Index</a>\n";
    // Written as index + 1 because e.size() - 1 would wrap round for an empty list.
    if (index + 1 < e.size()) {
        data += " data-next=\"" + e[index + 1].stem + ".html\"";
        nav += "<a class=\"next\" href=\"" + e[index + 1].stem + ".html\">Next &rarr;</a>\n";
    }
    nav += home_link(s);
    nav += "</nav>\n";

    // alt is already escaped, so only the header's title is escaped here, and head gets finished
    // HTML text.
    std::string title = alt;
    if (!h.title.empty()) title += " - " + album_escape(album_isolate(h.title));
    std::string out = head(s, h, title, data);
    out += nav;
    char dims[64];
    std::snprintf(dims, sizeof dims, " width=\"%d\" height=\"%d\"", x.med_w, x.med_h);
    const std::string img =
        "<img src=\"img/" + x.stem + "-m.jpg\"" + srcset(x.stem, 'm', x.med_x) + dims + " alt=\"" + alt + "\">";
    out += "<main>\n<figure>\n";
    // A full_w of 0 means there is no full-size copy, so neither this link nor the one in the meta
    // paragraph is written.
    out += x.full_w > 0 ? "<a href=\"img/" + x.stem + "-f.jpg\">" + img + "</a>" : img;
    out += "\n";
    // line only decides whether there is a caption to show, so one of mere blanks leaves no empty
    // element; the text itself keeps its line breaks.
    if (!line.empty()) out += "<figcaption class=\"caption\">" + caption_lines_html(x.caption) + "</figcaption>\n";
    out += "</figure>\n";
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
    // The columns are capped, never raised: 5 gives 5, 3 and 2 by falling width, while 2 stays 2
    // throughout. s.columns has to be at least 1, as CSS does not accept a repeat of 0.
    const int wide = s.columns, middle = std::min(s.columns, 3), phone = std::min(s.columns, 2);
    char grid[512];
    // A narrow phone matches both media rules, and with equal weight the later one wins, so the
    // 560px rule must follow the 900px one. The 0 in minmax lets a column become narrower than its
    // picture.
    std::snprintf(grid, sizeof grid,
                  ".grid { grid-template-columns: repeat(%d, minmax(0, 1fr)); }\n"
                  "@media (max-width: 900px) { .grid { grid-template-columns: repeat(%d, minmax(0, 1fr)); } }\n"
                  "@media (max-width: 560px) { .grid { grid-template-columns: repeat(%d, minmax(0, 1fr)); } }\n",
                  wide, middle, phone);
    // Only the grid rules go through snprintf; this text is joined on as it is, so its percent
    // signs are not doubled.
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
                       "/* a long word or address in a caption or header breaks rather than widen the page */\n"
                       ".caption, .intro, .grid li, .whipped { overflow-wrap: anywhere; }\n"
                       "/* an album made from pictures named one by one: its folder's name over a quiet page */\n"
                       "body.plain { background: #f4f4f1; color: #2b2b2b; }\n"
                       "body.plain .intro h1 { font-weight: 300; font-size: 1.8rem; letter-spacing: 0.02em;\n"
                       "                       margin: 0.5rem 0 1rem; padding-bottom: 0.5rem; border-bottom: 1px solid #d8d8d2; }\n"
                       ".meta { text-align: center; font-size: 0.9rem; }\n"
                       ".meta > * { margin: 0 0.6rem; }\n"
                       ".whipped { margin-top: 2rem; text-align: center; font-size: 0.85rem; }\n") +
           grid;
}

// The names links.prev, links.next and links.index answer to the data attributes
// album_picture_page writes. The index page has none of them, so go gets undefined there and does
// nothing.
std::string album_script()
{
    // Keys with a modifier are left to the browser, for its own shortcuts. A null x0 means no
    // swipe is under way; a second finger or a zoomed page sets it so. A swipe counts when it is
    // over 60 pixels sideways and more than twice as wide as high: 100 left and 30 down goes to
    // the next picture, 100 left and 50 down does nothing. The listeners are passive, so scrolling
    // never waits for them.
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
           "  // A swipe is one finger at the page's own zoom: pinched in, a finger pans the picture.\n"
           "  var x0 = null, y0 = null;\n"
           "  function zoomed() { var v = window.visualViewport; return !!v && Math.abs(v.scale - 1) > 0.01; }\n"
           "  document.addEventListener('touchstart', function (e) {\n"
           "    if (e.touches.length === 1 && !zoomed()) { x0 = e.touches[0].clientX; y0 = e.touches[0].clientY; }\n"
           "    else { x0 = null; }\n"
           "  }, { passive: true });\n"
           "  document.addEventListener('touchmove', function (e) {\n"
           "    if (e.touches.length !== 1) { x0 = null; }\n"
           "  }, { passive: true });\n"
           "  document.addEventListener('touchcancel', function () { x0 = null; }, { passive: true });\n"
           "  document.addEventListener('touchend', function (e) {\n"
           "    if (x0 === null || e.changedTouches.length !== 1 || zoomed()) { x0 = null; return; }\n"
           "    var dx = e.changedTouches[0].clientX - x0, dy = e.changedTouches[0].clientY - y0;\n"
           "    x0 = null;\n"
           "    if (Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) { go(dx < 0 ? links.next : links.prev); }\n"
           "  }, { passive: true });\n"
           "}());\n";
}
