// The banner that opens every run, and the usage screens of a run without arguments.
#pragma once

// The maker's web address and domain, shown in the banner, the usage text and the window title.
inline constexpr const char KADREX_MAKER_WEB_ADDRESS[] = "https://kadrex.example.org";
inline constexpr const char KADREX_MAKER_WEB_DOMAIN[] = "kadrex.example.org";

void print_banner();
// Walks the four usage screens; returns the exit status (0, or 10 when the user quits).
int show_usage();
