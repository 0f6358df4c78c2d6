// Colour spans of the console's texts: a bright colour on, and back to the normal white.
// Macros so that they join the string literals of the texts they colour.
#pragma once

#define SPAN_RED "\x1b[1m\x1b[31m"
#define SPAN_GREEN "\x1b[1m\x1b[32m"
#define SPAN_YELLOW "\x1b[1m\x1b[33m"
#define SPAN_MAGENTA "\x1b[1m\x1b[35m"
#define SPAN_CYAN "\x1b[1m\x1b[36m"
#define SPAN_WHITE "\x1b[1m\x1b[37m"
#define SPAN_END "\x1b[0m\x1b[37m"
