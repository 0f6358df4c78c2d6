/*
 * Hands the command line to `export_main`, whose result becomes the process's exit status.
 */
#include "export/export.h"

int main(int argc, char **argv) { return export_main(argc, argv); }
