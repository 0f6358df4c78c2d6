#include "picinfo/edit_comment.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "picinfo/edit_values.h"
#include "text/datetext.h"
#include "text/lineutil.h"

namespace {

// Copies `src` into a fixed field, cut to the field's length.
template <size_t N> void copy_field(char (&dst)[N], const char *src)
{
    size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// A decimal number at the start of `s` (sign, digits, decimal point, exponent), read up to
// the first character that does not fit; 0 when there is none. strtod alone would also
// take hexadecimal numbers, "inf" and "nan", which the format does not know.
double read_decimal(const char *s)
{
    const char *p = s;
    if (*p == '+' || *p == '-') ++p;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (!digit(p[0]) && !(p[0] == '.' && digit(p[1]))) return 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0;
    return std::strtod(s, nullptr);
}

// Reads up to `n` decimal integers separated by white space; returns how many were read.
int read_integers(const char *s, long long *out, int n)
{
    for (int i = 0; i < n; ++i) {
        char *end = nullptr;
        long long v = std::strtoll(s, &end, 10);
        if (end == s) return i;
        out[i] = v;
        s = end;
    }
    return n;
}

int32_t clamp_int32(long long v) { return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

// Puts a time of day written with a colon into the 12-hour form "h:mmam"/"h:mmpm";
// texts without a colon or already ending in "m" stay as they are. Seconds are dropped.
template <size_t N> void normalise_time(char (&t)[N])
{
    const char *colon = std::strchr(t, ':');
    size_t len = std::strlen(t);
    if (colon == nullptr || t[len - 1] == 'm' || t[len - 1] == 'M') return;
    const Clock12 clock = clock12_from_hour(clamp_int32(std::strtoll(t, nullptr, 10)));
    const int minute = clamp_int32(std::strtoll(colon + 1, nullptr, 10));
    std::snprintf(t, sizeof t, "%d:%02d%s", clock.hour, minute, clock.half);
}

// Appends one caption line and its line feed; a line that no longer fits whole is cut so
// that its line feed still fits, and one of which not a single character fits is dropped.
void append_caption(PICINFO *pic, const char *line)
{
    size_t len = std::strlen(pic->caption);
    size_t room = sizeof pic->caption - 1 - len; // characters left before the terminator
    if (room < 2) return;
    size_t n = std::min(std::strlen(line), room - 1);
    std::memcpy(pic->caption + len, line, n);
    pic->caption[len + n] = '\n';
    pic->caption[len + n + 1] = '\0';
}

// Bounded text building: every piece must fit whole, else the text fails.
struct TextOut {
    char *buf;
    size_t size;
    size_t len = 0;
    bool ok = true;

    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!ok) return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buf + len, size - len, format, args);
        va_end(args);
        if (n < 0 || static_cast<size_t>(n) >= size - len) ok = false;
        else len += static_cast<size_t>(n);
    }
};

} // namespace

void picinfo_set_defaults(PICINFO *pic, int32_t width, int32_t height)
{
    pic->width = width;
    pic->height = height;
    for (const EditKeyword &k : EDIT_KEYWORDS) picinfo_keyword_reset(k, pic);
    pic->exif_turn = 0;
    pic->caption[0] = '\0';
    pic->side_caption = 0;
}

int picinfo_comment_text(const PICINFO *pic, char *buf, size_t size)
{
    if (size == 0) return -1;
    TextOut out{buf, size};
    buf[0] = '\0';
    for (const EditKeyword *k : EDIT_KEYWORDS_WRITTEN) {
        if (k->written_at == 0 || !k->stored(*pic)) continue;
        switch (k->form) {
        case EditForm::number: out.add("%s %g\n", k->written, pic->*k->number); break;
        case EditForm::crop:
            out.add("%s %d %d %d %d\n", k->written, pic->crop_width, pic->crop_height, pic->crop_x, pic->crop_y);
            break;
        case EditForm::text:
        case EditForm::clock: out.add("%s %s\n", k->written, pic->*k->text); break;
        case EditForm::filetime:
            out.add("%s %lu %lu\n", k->written, static_cast<unsigned long>(pic->filetime_high),
                    static_cast<unsigned long>(pic->filetime_low));
            break;
        case EditForm::yes: out.add("%s yes\n", k->written); break;
        case EditForm::end: break;
        }
    }
    if (pic->caption[0]) out.add("%s\n", pic->caption);
    if (!out.ok) {
        buf[0] = '\0';
        return -1;
    }
    return static_cast<int>(out.len);
}

int picinfo_prepare_line(char *line)
{
    if (line[0] == ';') return 0;
    if (line[0] != '\0') line[1 + std::strcspn(line + 1, ";\n")] = '\0';
    clean_line(line);
    return 1;
}

int picinfo_keyword_index(const char *line)
{
    for (int i = 0; i < PICINFO_KEYWORD_COUNT; ++i)
        if (strncasecmp(line, keywords[i], std::strlen(keywords[i])) == 0) return i;
    return -1;
}

int picinfo_caption_readback(const char *line, int *keyword, char *as_read, size_t size)
{
    // The line as the reader prepares it; caption lines are far shorter than a read line,
    // and a longer one is judged by the part the reader takes first.
    char prepared[PICINFO_LINE_MAX + 1];
    const size_t len = strnlen(line, PICINFO_LINE_MAX);
    std::memcpy(prepared, line, len);
    prepared[len] = '\0';
    const bool kept = picinfo_prepare_line(prepared) != 0;
    if (size > 0) as_read[0] = '\0';
    if (kept) {
        const int k = picinfo_keyword_index(prepared);
        if (k >= 0) {
            *keyword = k;
            return PICINFO_CAPTION_KEYWORD;
        }
        if (std::strchr(line, ';') == nullptr) return PICINFO_CAPTION_SAME;
        if (size > 0) std::snprintf(as_read, size, "%s", prepared);
    }
    return PICINFO_CAPTION_REMARK;
}

int picinfo_comment_line(PICINFO *pic, char *line, int has_exif)
{
    int k = picinfo_keyword_index(line);
    if (k < 0) {
        if (line[0] == '\0') return PICINFO_LINE_EMPTY;
        append_caption(pic, line);
        return PICINFO_LINE_CAPTION;
    }
    const EditKeyword &kw = EDIT_KEYWORDS[k];
    if (kw.form == EditForm::end) return PICINFO_LINE_END;
    char *value = line + std::strlen(kw.keyword);
    clean_line(value);
    long long v[4];
    switch (kw.form) {
    case EditForm::number: pic->*kw.number = read_decimal(value); break;
    case EditForm::crop:
        if (read_integers(value, v, 4) == 4) {
            pic->crop_width = clamp_int32(v[0]);
            pic->crop_height = clamp_int32(v[1]);
            pic->crop_x = clamp_int32(v[2]);
            pic->crop_y = clamp_int32(v[3]);
            pic->cropped = 1;
        }
        break;
    case EditForm::text: copy_field(pic->*kw.text, value); break;
    case EditForm::clock:
        copy_field(pic->*kw.text, value);
        normalise_time(pic->*kw.text);
        break;
    case EditForm::filetime:
        // Each number is taken as its 32-bit pattern, so values up to 4294967295 survive.
        if (read_integers(value, v, 2) == 2 && !has_exif) {
            pic->filetime_high = static_cast<uint32_t>(v[0]);
            pic->filetime_low = static_cast<uint32_t>(v[1]);
        }
        break;
    case EditForm::yes: pic->*kw.flag = (value[0] == 'y' || value[0] == 'Y') ? 1 : 0; break;
    case EditForm::end: break;
    }
    return PICINFO_LINE_KEYWORD;
}
