/*
 * Process entry point; the result of kadrex_main becomes the exit status.
 */
#include "kadrex/kadrex_main.h"

int main(int argc, char **argv) { return kadrex_main(argc, argv); }
