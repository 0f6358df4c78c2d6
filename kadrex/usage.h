// The banner that opens every run, and the usage screens of a run without arguments.
#pragma once
#include <cstddef>

#include "settings/settings.h"

// The version and build date the banner names.
inline constexpr const char KADREX_VERSION[] = "1.08";
inline constexpr const char KADREX_BUILD_DATE[] = "Jul  9 2011";

// The one-line banner (bright cyan) and a blank line, on standard output.
void print_banner();
// Walks the four usage screens with a prompt between them; returns the exit status:
// 10 when the user answers a prompt with "q" or "Q", else 0 after the end-of-run pause.
int show_usage();
