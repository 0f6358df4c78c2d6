/*
 * Edits and reads NUL-terminated strings in the caller's own buffers, allocating nothing.
 */
#include "text/lineutil.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
} // namespace

void clean_line(char *s)
{
    // Without CR or LF, strcspn gives the length and this only rewrites the terminator.
    s[std::strcspn(s, "\r\n")] = '\0';
    size_t len = std::strlen(s);
    while (len > 0 && is_blank(s[len - 1])) s[--len] = '\0';
    size_t lead = 0;
    while (is_blank(s[lead])) ++lead;
    // The ranges may overlap, hence memmove; the extra byte carries the terminator.
    if (lead > 0) std::memmove(s, s + lead, len - lead + 1);
}

int in_string(const char *s, const char *pattern)
{
    size_t n = std::strlen(s), m = std::strlen(pattern);
    if (m > n) return -1;
    for (size_t i = 0; i + m <= n; ++i)
        if (strncasecmp(s + i, pattern, m) == 0) return static_cast<int>(i);
    return -1;
}

int is_an_integer(const char *s)
{
    if (*s == '+' || *s == '-') ++s;
    // An empty string or a lone sign would pass the loop below as 1.
    if (*s == '\0') return 0;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return 0;
    return 1;
}

void comma_print(char *buf, int32_t n)
{
    // Work on the magnitude as 64-bit so that the most negative value has one too.
    int64_t mag = n < 0 ? -static_cast<int64_t>(n) : n;
    char digits[16];
    int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(mag));
    char *out = buf;
    if (n < 0) *out++ = '-';
    for (int i = 0; i < len; ++i) {
        // A comma goes where a multiple of three digits remains: 1234567 gets them at i = 1 and 4.
        if (i > 0 && (len - i) % 3 == 0) *out++ = ',';
        *out++ = digits[i];
    }
    *out = '\0';
}
