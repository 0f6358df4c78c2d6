#include "console/console.h"

#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/own_window.h"

namespace {

constexpr char ESC = '\x1b';

// The console as this layer keeps it. A terminal cannot report its colours back, so the
// character attribute lives here (low four bits: blue, green, red, intensity; the start value
// 7 is the normal white text). `shown` is the attribute the terminal was last told to show;
// a change reaches the terminal just before the next text, cursor action or message end.
// There is one console, so the state is the process's; every routine that reads or changes it
// holds `console_lock` (taken once, at the public entry points).
struct ConsoleState {
    uint16_t attribute = 7;
    uint16_t shown = 7;
};
ConsoleState console;
std::mutex console_lock;

// Foreground bits for ANSI colours 30..37.
constexpr uint16_t translate[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint16_t FOREGROUND = 7, INTENSITY = 8;


// The descriptor behind a console stream, or -1 when it is not open (Win32: invalid handle).
int console_handle(FILE *stream)
{
    int fd = fileno(stream);
    return fd >= 0 && fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

void diagnostic(const char *routine, const char *what)
{
    std::fputs(routine, stderr);
    std::fputs(what, stderr);
}

// The console behind `stream` when a sequence can act on it; otherwise the diagnostic of
// `routine` and false. Only a terminal has screen information to read.
bool console_ready(FILE *stream, const char *routine)
{
    int fd = console_handle(stream);
    if (fd < 0) {
        diagnostic(routine, ":  get handle failed.\n");
        return false;
    }
    if (!isatty(fd)) {
        diagnostic(routine, ":  get console info failed.\n");
        return false;
    }
    return true;
}

bool is_console_stream(FILE *stream) { return stream == stdout || stream == stderr; }

// Brings the terminal up to date with the kept attribute: bright is bold, and the normal white
// of the console is the terminal's own default colour.
void show_attribute(FILE *stream)
{
    if (console.shown == console.attribute) return;
    int colour = 0;
    for (int i = 0; i < 8; ++i)
        if (translate[i] == (console.attribute & FOREGROUND)) colour = 30 + i;
    char seq[16];
    if (console.attribute & INTENSITY)
        std::snprintf(seq, sizeof seq, "\x1b[1;%dm", colour == 37 ? 39 : colour);
    else if (colour == 37)
        std::snprintf(seq, sizeof seq, "\x1b[0m");
    else
        std::snprintf(seq, sizeof seq, "\x1b[0;%dm", colour);
    if (std::fputs(seq, stream) < 0) {
        diagnostic("ansi_win32_setcolor", ":  color set failed.\n");
        return;
    }
    console.shown = console.attribute;
}

// Shows a pending attribute change before anything else reaches a terminal stream.
void settle(FILE *stream)
{
    if (console.shown == console.attribute || !is_console_stream(stream)) return;
    int fd = console_handle(stream);
    if (fd >= 0 && isatty(fd)) show_attribute(stream);
}

void write_piece(FILE *stream, const char *begin, const char *end)
{
    if (end == begin) return;
    settle(stream);
    std::fwrite(begin, 1, static_cast<size_t>(end - begin), stream);
}

void set_color(FILE *stream, int p1)
{
    if (!console_ready(stream, "ansi_win32_setcolor")) return;
    if (p1 == 1) console.attribute |= INTENSITY;
    else if (p1 == 0) console.attribute &= static_cast<uint16_t>(~INTENSITY);
    else if (p1 >= 30 && p1 <= 37)
        console.attribute = static_cast<uint16_t>((console.attribute & ~FOREGROUND) | translate[p1 - 30]);
}

// A cursor sequence in its ANSI form. The terminal holds the cursor and applies the same
// limits (top row, left column); positions here count from 0, the terminal's from 1.
void cursor_action(FILE *stream, char final, int p1, int p2)
{
    const char *routine = nullptr;
    switch (final) {
    case 'A': routine = "ansi_win32_cursor_up"; break;
    case 'D': routine = "ansi_win32_cursor_left"; break;
    case 'H': case 'u': routine = "ansi_win32_cursor_position"; break;
    case 'J': routine = "ansi_win32_clear"; break;
    case 'K': routine = "ansi_win32_erase_end_line"; break;
    case 's': routine = "ansi_win32_get_cursor"; break;
    default: return;
    }
    if (!console_ready(stream, routine)) return;
    settle(stream);
    switch (final) {
    case 'A': // ANSI reads a count of 0 as 1: a move by 0 rows sends nothing
    case 'D':
        if (p1 > 0) std::fprintf(stream, "\x1b[%d%c", p1, final);
        break;
    case 'H': std::fprintf(stream, "\x1b[%d;%dH", p1 + 1, p2 + 1); break;
    case 'J': std::fputs("\x1b[2J\x1b[H", stream); break;
    case 'K': std::fputs("\x1b[K", stream); break; // the terminal erases to its own right edge
    case 's': std::fputs("\x1b[s", stream); break;
    case 'u': std::fputs("\x1b[u", stream); break;
    }
}

void carry_out(FILE *stream, char final, int p1, int p2)
{
    if (!is_console_stream(stream)) return;
    if (final == 'm') set_color(stream, p1);
    else cursor_action(stream, final, p1, p2);
}

// Reads up to three digits at `p` into `value` (0 when there are none). False when a fourth
// digit follows; `p` is then left just after it.
bool read_number(const char *&p, int &value, bool &any)
{
    value = 0;
    any = false;
    for (int n = 0; *p >= '0' && *p <= '9'; ++n, ++p) {
        if (n == 3) {
            ++p;
            return false;
        }
        value = value * 10 + (*p - '0');
        any = true;
    }
    return true;
}

int interpret(FILE *stream, const char *format, va_list args)
{
    // Formatted into a buffer of this call's own; longer messages get a heap buffer.
    char buffer[1024];
    va_list again;
    va_copy(again, args);
    int len = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (len >= static_cast<int>(sizeof buffer)) {
        std::vector<char> big(static_cast<size_t>(len) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        ansi_parse(stream, big.data());
    } else if (len >= 0) {
        ansi_parse(stream, buffer);
    }
    va_end(again);
    return len;
}

} // namespace

void ansi_parse(FILE *stream, const char *text)
{
    std::lock_guard<std::mutex> hold(console_lock);
    const char *pending = text;
    const char *p = text;
    for (;;) {
        if (*p == '\0') {
            write_piece(stream, pending, p);
            break;
        }
        if (p[0] != ESC || p[1] != '[') {
            ++p;
            continue;
        }
        const char *esc = p;
        const char *q = p + 2;
        int first = 0, second = 0;
        bool has_first = false, has_second = false;
        if (!read_number(q, first, has_first)) {
            p = q; // four digits: the sequence stays as text
            continue;
        }
        int p1 = first, p2 = 0;
        if (*q == ';') {
            ++q;
            if (!read_number(q, second, has_second)) {
                p = q;
                continue;
            }
            (has_first ? p2 : p1) = second;
            while (*q == ';') ++q;
        }
        if (*q == '\0') { // the message ends inside the sequence
            write_piece(stream, pending, esc);
            break;
        }
        write_piece(stream, pending, esc);
        carry_out(stream, *q, p1, p2);
        p = pending = q + 1;
    }
    settle(stream);
}

int avprintf(FILE *stream, const char *format, va_list args) { return interpret(stream, format, args); }

int afprintf(FILE *stream, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = interpret(stream, format, ap);
    va_end(ap);
    return r;
}

int aprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = interpret(stdout, format, ap);
    va_end(ap);
    return r;
}

namespace {

bool on_terminal(FILE *stream)
{
    const int fd = stream ? fileno(stream) : -1;
    return fd >= 0 && isatty(fd);
}

// Length of the UTF-8 sequence at `p` (of `left` bytes) when it is a well-formed printable
// character of two to four bytes; 0 otherwise (a stray byte, a C1 control U+0080..U+009F).
size_t utf8_printable(const unsigned char *p, size_t left)
{
    size_t n;
    uint32_t c;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) n = 2, c = p[0] & 0x1Fu;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF) n = 3, c = p[0] & 0x0Fu;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4) n = 4, c = p[0] & 0x07u;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0x9F)) return 0;
    return n;
}

// `text` with every control character escaped except those in `kept`.
std::string escape_controls(std::string_view text, std::string_view kept)
{
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const size_t n = utf8_printable(p + i, text.size() - i)) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        ++i;
        if (kept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
            continue;
        }
        static constexpr std::string_view named = "abtnvfr";
        if (c >= 0x07 && c <= 0x0D) {
            out += '\\';
            out += named[c - 0x07];
        } else {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
            out += octal;
        }
    }
    return out;
}

} // namespace

std::string console_text(FILE *stream, std::string_view text, bool keep_lines)
{
    if (!on_terminal(stream)) return std::string(text);
    return escape_controls(text, keep_lines ? "\n\t" : "");
}

void console_write_text(FILE *stream, std::string_view text, bool keep_lines)
{
    const std::string shown = console_text(stream, text, keep_lines);
    std::lock_guard<std::mutex> hold(console_lock);
    write_piece(stream, shown.data(), shown.data() + shown.size());
}

int nprintf(FILE *stream, const char *format, ...)
{
    if (stream == nullptr) return -1;
    va_list ap;
    va_start(ap, format);
    int r;
    if (!on_terminal(stream)) {
        r = std::vfprintf(stream, format, ap);
    } else {
        // Formatted first, then shown with the controls that came with a name escaped.
        va_list again;
        va_copy(again, ap);
        const int len = std::vsnprintf(nullptr, 0, format, ap);
        if (len < 0) {
            r = len;
        } else {
            std::vector<char> text(static_cast<size_t>(len) + 1);
            std::vsnprintf(text.data(), text.size(), format, again);
            const std::string_view formatted(text.data(), static_cast<size_t>(len));
            const std::string shown = escape_controls(formatted, "\n\t\a");
            r = std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size() ? len : -1;
        }
        va_end(again);
    }
    va_end(ap);
    return r;
}

int console_read_line(char *line, size_t size, ConsoleLineRest rest)
{
    if (size == 0 || (rest == ConsoleLineRest::keep && size < 2)) {
        if (size > 0) line[0] = '\0';
        return 0;
    }
    std::fflush(stdout);
    // Read up to the line end ourselves: a NUL byte typed or piped inside the line must not
    // hide the line feed.
    size_t n = 0;
    bool any = false;
    for (int c; (c = std::getchar()) != EOF;) {
        any = true;
        if (n + 1 < size) {
            line[n++] = static_cast<char>(c);
        } else if (rest == ConsoleLineRest::keep) {
            // The buffer is full: a line end directly after it is this line's; anything
            // else is left for the next read.
            if (c != '\n') std::ungetc(c, stdin);
            break;
        }
        if (c == '\n') break;
    }
    line[n] = '\0';
    return any ? 1 : 0;
}

void sys_enter_to_exit(const char *message)
{
    if (!win_has_own_window()) return;
    if (message && *message) aprintf("%s", message);
    else std::printf("Press <ENTER> to exit.");
    char line[15];
    console_read_line(line, sizeof line);
}

void console_print(const char *text) { aprintf("%s", text); }

namespace {

// The calling thread's error stream; null: stderr.
thread_local FILE *thread_errors = nullptr;

} // namespace

FILE *console_errors() { return thread_errors ? thread_errors : stderr; }

void console_set_errors(FILE *stream) { thread_errors = stream; }
