/*
 * Reads a web list in one forward pass, line by line, and turns it into blocks of settings and
 * picture names. The parse loop is either inside a header, where lines are collected as text, or
 * outside it, where a line is tried as a setting first and taken as a picture name otherwise. A
 * Parser carries the line number and the warning list through the pass, so each report can say
 * where it belongs. Bad input is reported and passed over, and the parse goes on. The lines are
 * views into the caller's text, and what a block keeps is copied out of them.
 */
#include "album/weblist.h"

#include <charconv>
#include <cstdio>
#include <strings.h>

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool same(std::string_view a, std::string_view b)
{
    // The sizes are compared first because the views have no terminating null; strncasecmp then
    // stays inside both.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "word:" at the start of a line, followed by a blank or the end: a setting's keyword. A
// picture name such as "c:\pics\a.jpg" or "a:b.jpg" is not one.
bool split_setting(std::string_view line, std::string_view *key, std::string_view *value)
{
    size_t n = 0;
    while (n < line.size() && ((line[n] >= 'a' && line[n] <= 'z') || (line[n] >= 'A' && line[n] <= 'Z') ||
                               (n > 0 && line[n] == '-')))
        ++n;
    if (n == 0 || n >= line.size() || line[n] != ':') return false;
    // "path: .." and a bare "home:" pass here, while "c:\pics\a.jpg" stops at the backslash and is
    // left to be a picture name.
    if (n + 1 < line.size() && line[n + 1] != ' ' && line[n + 1] != '\t') return false;
    *key = line.substr(0, n);
    *value = trim(line.substr(n + 1));
    return true;
}

// State of one parse; `warnings` may be null, and then the reports are dropped.
struct Parser {
    std::vector<std::string> *warnings;
    int line = 0;

    void warn(const char *what, std::string_view text)
    {
        if (!warnings) return;
        char head[64];
        std::snprintf(head, sizeof head, "line %d: ", line);
        warnings->push_back(std::string(head) + what + ": " + std::string(text));
    }

    // Stores a whole number from lo to hi, or -1 when `minus_one` allows it; otherwise *out stays
    // as it was. With 8 to 2000 and `minus_one` set, "-1" and "150" are stored and "5" is refused.
    void number(std::string_view key, std::string_view value, int *out, int lo, int hi, bool minus_one)
    {
        int v = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
        // from_chars stops at the first character that is no digit, so "12px" is caught by the end
        // check; an empty or overflowing value sets ec.
        if (r.ec != std::errc() || r.ptr != value.data() + value.size() || ((v < lo || v > hi) && !(minus_one && v == -1))) {
            warn("bad value, the default kept", std::string(key) + ": " + std::string(value));
            return;
        }
        *out = v;
    }

    void yes_no(std::string_view key, std::string_view value, bool *out)
    {
        if (same(value, "yes") || same(value, "y") || same(value, "true") || value == "1") *out = true;
        else if (same(value, "no") || same(value, "n") || same(value, "false") || value == "0") *out = false;
        else warn("bad value (yes or no), the default kept", std::string(key) + ": " + std::string(value));
    }

    // Applies a setting line; false when the keyword is unknown.
    bool setting(ALBUM_SETTINGS &s, std::string_view key, std::string_view value)
    {
        if (same(key, "columns")) number(key, value, &s.columns, 1, 12, false);
        else if (same(key, "table")) {
        } // the thumbnails are always a grid
        else if (same(key, "thumbheight")) number(key, value, &s.thumbheight, 8, 2000, true);
        else if (same(key, "thumbwidth")) number(key, value, &s.thumbwidth, 8, 2000, true);
        else if (same(key, "home")) s.home = value;
        else if (same(key, "date")) yes_no(key, value, &s.date);
        else if (same(key, "time")) yes_no(key, value, &s.time);
        else if (same(key, "whipped")) s.whipped = value == "-" ? std::string() : std::string(value);
        else if (same(key, "picsize")) yes_no(key, value, &s.picsize);
        else if (same(key, "hi-res")) yes_no(key, value, &s.hires);
        else if (same(key, "medwidth")) number(key, value, &s.medwidth, 16, 20000, true);
        else if (same(key, "medheight")) number(key, value, &s.medheight, 16, 20000, true);
        else if (same(key, "path")) s.path = value;
        else return false;
        return true;
    }
};

// A UTF-8 byte-order mark (as some editors start a file with) is no part of the text.
std::string_view without_bom(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

} // namespace

bool weblist_looks_like(std::string_view text)
{
    text = without_bom(text);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // With no newline left `end` is npos, and substr then takes the rest of the text.
        const std::string_view line = trim(text.substr(0, end));
        if (!line.empty()) return same(line, "include:");
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

std::vector<WEBLIST_BLOCK> weblist_parse(std::string_view text, std::vector<std::string> *warnings)
{
    std::vector<WEBLIST_BLOCK> blocks;
    text = without_bom(text);
    Parser p{warnings};
    bool in_header = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The last line may lack a newline; the text is then used up whole, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++p.line;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view line = trim(raw);
        if (same(line, "include:")) {
            // The unfinished header stays with the earlier block, and a new block starts all the
            // same.
            if (in_header) p.warn("no \"includeend:\" before the next block", "include:");
            blocks.emplace_back();
            blocks.back().line = p.line;
            // The default header gives way to the block's own lines; a block with nothing between
            // the two markers ends up with an empty header.
            blocks.back().settings.header.clear();
            in_header = true;
            continue;
        }
        if (in_header) {
            if (same(line, "includeend:")) in_header = false;
            else {
                // Header lines keep their blanks and empty lines, and one such as "columns: 3" is
                // text here, not a setting.
                blocks.back().settings.header += raw;
                blocks.back().settings.header += '\n';
            }
            continue;
        }
        if (line.empty()) continue;
        if (blocks.empty()) {
            p.warn("line before the first \"include:\", passed over", line);
            continue;
        }
        std::string_view key, value;
        if (split_setting(line, &key, &value)) {
            // A line shaped like a setting is never taken as a picture, even when its keyword is
            // unknown.
            if (!p.setting(blocks.back().settings, key, value)) p.warn("unknown line, passed over", line);
            continue;
        }
        blocks.back().pictures.push_back({std::string(line), p.line});
    }
    if (in_header) p.warn("the file ends before \"includeend:\"", "");
    return blocks;
}
