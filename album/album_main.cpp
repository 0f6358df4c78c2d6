/*
 * Hands the command line to album_main and returns its exit status.
 */
#include "album/album.h"

int main(int argc, char **argv) { return album_main(argc, argv); }
