// Colour console output. Messages carry ANSI-style sequences (ESC [ params final);
// the colour routines interpret them for the console and take them out of the text.
//
// On a terminal the layer keeps the console's character attribute itself and shows every
// change as the matching ANSI colour sequence; cursor sequences go out in their ANSI forms.
// When standard output or error is not a terminal (a pipe, a file), the text goes out without
// the sequences and each sequence leaves a one-line diagnostic on standard error.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Format and interpret onto standard output / the given stream. Result: the formatted length.
int aprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int afprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int avprintf(FILE *stream, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

// Interprets one formatted message onto `stream`: the plain pieces are written, the
// sequences carried out (standard output and error only) or dropped (any other stream).
void ansi_parse(FILE *stream, const char *text);

// Prints a finished text onto standard output with its sequences interpreted, as aprintf
// does; the memory wrappers' failure reports come here (zyq_mem_set_report).
void console_print(const char *text);

// Text from outside (a file name, a caption) as it may be shown on `stream`. On a terminal its
// control characters are shown escaped, as `ls` shows them: \a \b \t \n \v \f \r by name,
// the others (ESC, DEL, C1 controls, bytes that are not UTF-8) as three octal digits (\033),
// so that a name can't move the cursor, clear the screen or retitle the window; with
// `keep_lines` line breaks and tabs stay as they are. Any other stream gets the bytes unchanged.
std::string console_text(FILE *stream, std::string_view text, bool keep_lines = false);
// Writes such text onto `stream` as it is shown there (console_text), in the colour in force,
// without taking anything in it for a colour sequence (as aprintf would).
void console_write_text(FILE *stream, std::string_view text, bool keep_lines = false);

// The stream the calling thread's messages meant for the standard error stream go to (the
// decoders' reports): stderr, unless the thread set one of its own with console_set_errors
// (null: back to stderr), as a program does that gathers each picture's messages on the
// thread that makes the picture.
FILE *console_errors();
void console_set_errors(FILE *stream);

// Formatted print onto an optional log stream; -1 and nothing printed without one. On a
// terminal the text is shown as console_text shows it (line breaks, tabs and the bell kept):
// the messages carry file names.
int nprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// What becomes of the rest of a line longer than the buffer: dropped (so that it cannot answer
// the next prompt), or left in the input to be read as the next line(s).
enum class ConsoleLineRest { drop, keep };

// Reads one answer line from standard input into `line` (`size` bytes, so at most size - 1
// characters are kept, the line end with them when it fits), standard output flushed first.
// With `keep`, a line end directly after a full buffer still belongs to that buffer, and a
// buffer of fewer than 2 bytes reads nothing. At end of input `line` is left empty. Result:
// 1 when a line (possibly empty) was read, 0 at end of input.
int console_read_line(char *line, size_t size, ConsoleLineRest rest = ConsoleLineRest::drop);

// End-of-run pause: only when this process owns a window, print the message and read a line.
void sys_enter_to_exit(const char *message);
