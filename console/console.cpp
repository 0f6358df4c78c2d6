// Provisional console layer: formats and strips sequences. Replaced by the full interpreter.
#include "console/console.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int own_windows = 0;

void write_stripped(FILE *stream, const char *text)
{
    std::string out;
    for (const char *p = text; *p;) {
        if (p[0] == '\x1b' && p[1] == '[') {
            p += 2;
            while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == ';')) ++p;
            if (*p) ++p;
            continue;
        }
        out += *p++;
    }
    std::fputs(out.c_str(), stream);
}
} // namespace

int avprintf(FILE *stream, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int len = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (len < 0) return len;
    std::string buf(static_cast<size_t>(len) + 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), format, args);
    write_stripped(stream, buf.c_str());
    return len;
}

int afprintf(FILE *stream, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = avprintf(stream, format, ap);
    va_end(ap);
    return r;
}

int aprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = avprintf(stdout, format, ap);
    va_end(ap);
    return r;
}

int nprintf(FILE *stream, const char *format, ...)
{
    if (stream == nullptr) return -1;
    va_list ap;
    va_start(ap, format);
    int r = std::vfprintf(stream, format, ap);
    va_end(ap);
    return r;
}

int win_has_own_window() { return own_windows > 0; }
void win_set_own_window(int open) { own_windows += open ? 1 : -1; }

void sys_enter_to_exit(const char *message)
{
    if (!win_has_own_window()) return;
    if (message && *message) aprintf("%s", message);
    else std::printf("Press <ENTER> to exit.");
    std::fflush(stdout);
    char line[15];
    if (!std::fgets(line, sizeof line, stdin)) return;
}
