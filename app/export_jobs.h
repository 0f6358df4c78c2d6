// Pieces of work done side by side, each in a process of its own, with everything they print
// shown in the order of the pieces, as if they had been done one after another.
//
// A piece's process is forked from the program, so it starts with all the program holds. What
// it prints on standard output and error goes into files of its own and is shown by the
// program when the piece's turn comes, after its announcement and before its finish (on a
// terminal with its control characters escaped, since the piece printed to a file). The lower
// layers print on the process's own streams and keep process-wide state (the caption
// typeface, Ghostscript), which a process of its own keeps apart.
#pragma once
#include <cstddef>

struct ExportJobs {
    int count;          // pieces 0 .. count - 1
    int workers;        // processes at a time; 1 or less: every piece in the program itself, in order
    int window;         // pieces started and not yet finished, at most (at least `workers`)
    size_t result_size; // bytes of each piece's result, filled by `run`
    void *context;
    // In the program, before the piece's process starts: what the process must inherit (not
    // called when the pieces are done in the program, one after another).
    void (*prepare)(void *context, int index);
    // Does the piece, printing on stdout and stderr; fills `result` (zeroed before).
    void (*run)(void *context, int index, void *result);
    // In the program, in order: before the piece's output is shown.
    void (*announce)(void *context, int index);
    // In the program, in order, after the piece's output: `result` as `run` left it, or null
    // when its process ended early (`wait_status` then tells how, as waitpid gives it).
    // Returns 0 to go on; another value stops the run, which then returns it.
    int (*finish)(void *context, int index, const void *result, int wait_status);
};

// Does every piece; 0 when every finish returned 0, else the first other value (the pieces
// still running are then stopped and their results dropped).
int export_jobs_run(const ExportJobs &jobs);
