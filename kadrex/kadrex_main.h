#pragma once

// The whole run; returns the process's exit status.
int kadrex_main(int argc, char **argv);
