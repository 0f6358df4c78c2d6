// The editing run: every picture from the start position on, one after the other, in the edit
// window and the caption dialogue on the console; then the end of the run.
#pragma once
#include "picinfo/picinfo.h"

// Edits the pictures pics[start] .. pics[count - 1] (sorted by date) one at a time: announces
// each, reads its stored edits and decodes it, opens the edit window (largest side `maxdim`),
// with the crop selection forced to the aspect ratio `ar` when it is above 0), asks for a caption when the ending key wants one and stores the edits in the file. Moves on,
// goes back (never before `start`), edits the same picture again or stops as the user decides.
// The records of the pictures visited are updated in place. 0; 1 when the connection to the
// display was lost with a window open: the run stops there, that picture unsaved;
// ZYQ_MEM_EXIT_NO_MEMORY (10) when memory ran out reading a picture (the failure report is
// written): the run stops there, and the program ends with that status.
int edit_pictures(PICINFO *pics, int count, int start, int maxdim, double ar);

// The end-of-run pause's prompt, a bright green span.
inline constexpr const char KADREX_CLOSE_PROMPT[] = "\x1b[1m\x1b[32mPress <ENTER> to close this window.\x1b[0m\x1b[37m";

// The end of every run that got past the usage screens: "All done.", the web list (only when
// there is a picture array) and the end-of-run pause. Returns the exit status, 0.
int end_run(const PICINFO *pics, int count);

// Reads one caption line of at most size - 1 characters from standard input into `line`, as
// the line read of the caption entry does: a longer line is left in the input and read as the
// next line(s), except that a line end directly after a full buffer belongs to that buffer.
// Standard output is flushed first. 1 when something was read (the line end, when read, is
// kept); 0 at the end of input with nothing read, and `line` is then empty.
int caption_read_line(char *line, int size);
