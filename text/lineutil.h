// Small line and number utilities: tidying a line, case-blind search, integer test,
// numbers with comma groups.
#pragma once
#include <cstdint>

// Cuts `s` at its first CR or LF and removes blanks (space, tab) at both ends, in place.
void clean_line(char *s);
// Position of the first case-blind occurrence of `pattern` in `s`, or -1; "" gives 0.
int in_string(const char *s, const char *pattern);
// 1 when `s` is an optional sign followed by one or more digits and nothing else.
int is_an_integer(const char *s);
// Writes `n` with comma groups ("1,234,567") into `buf` (at least 15 bytes).
void comma_print(char *buf, int32_t n);
