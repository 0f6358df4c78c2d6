// A library that loads but has none of the entry points of the codecs' libraries: copied under
// libheif's or libjxl's soname into a folder on LD_LIBRARY_PATH, it stands for a library of
// another version than the one the programs were built with.
extern "C" int kadrex_planted_nocodec() { return 0; }
