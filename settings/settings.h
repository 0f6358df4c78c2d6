// Settings of the kadrex program that the edit window below it reads: the forced crop aspect
// ratio the command line sets, and the maker's web address and domain (the banner, the usage
// text and the window title show them).
#pragma once

// Forced crop aspect ratio (width divided by height); only a value above 0 forces it.
extern double ar;

// The maker's web address and domain, shown in the banner, the usage text and the window title.
inline constexpr const char KADREX_MAKER_WEB_ADDRESS[] = "https://kadrex.example.org";
inline constexpr const char KADREX_MAKER_WEB_DOMAIN[] = "kadrex.example.org";
