// Colour console output. Messages carry ANSI-style sequences (ESC [ params final);
// the colour routines interpret them for the console and take them out of the text.
#pragma once
#include <cstdarg>
#include <cstdio>

// Format and interpret onto standard output / the given stream. Result: the formatted length.
int aprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int afprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int avprintf(FILE *stream, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

// Formatted print onto an optional log stream; -1 and nothing printed without one.
int nprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// End-of-run pause: only when this process owns a window, print the message and read a line.
void sys_enter_to_exit(const char *message);
// 1 when this process has a top-level window of its own open.
int win_has_own_window();
// The edit window reports here when it opens and closes its window.
void win_set_own_window(int open);
