// Settings of the kadrex program that the edit window below it reads: the maker's web address
// and domain (the banner, the usage text and the window title show them). The forced crop
// aspect ratio the command line sets is a value of the edit window's state (EditState::ar).
#pragma once

// The maker's web address and domain, shown in the banner, the usage text and the window title.
inline constexpr const char KADREX_MAKER_WEB_ADDRESS[] = "https://kadrex.example.org";
inline constexpr const char KADREX_MAKER_WEB_DOMAIN[] = "kadrex.example.org";
