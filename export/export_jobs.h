// Pieces of work done side by side in worker processes, with everything they print shown in
// the order of the pieces, as if they had been done one after another.
//
// The workers are forked from the program at the start, so they begin with all it holds, and
// each does one piece after another, keeping what it holds between them (as the program does
// when it does the pieces itself). What a piece prints on standard output and error goes into
// files of the worker's and back to the program, which shows it when the piece's turn comes,
// after its announcement and before its finish (on a terminal with its control characters
// escaped, since the piece printed to a file). The lower layers print on the process's own
// streams and keep process-wide state (the caption typeface, Ghostscript), which a process of
// its own keeps apart.
#pragma once
#include <cstddef>

struct ExportJobs {
    int count;          // pieces 0 .. count - 1
    int workers;        // worker processes; 1 or less: every piece in the program itself, in order
    int window;         // pieces started and not yet finished, at most (at least `workers`)
    size_t result_size; // bytes of each piece's result, filled by `run`
    void *context;
    // In the program, before the piece is handed to a worker: a descriptor the worker gets a
    // copy of, or -1 to have the piece done in the program itself at its turn. Not called when
    // there are no workers.
    int (*prepare)(void *context, int index);
    // Does the piece, printing on stdout and stderr; fills `result` (zeroed before). `fd` is
    // the worker's copy of what `prepare` gave, or -1 when done in the program.
    void (*run)(void *context, int index, int fd, void *result);
    // In the program, in order: before the piece's output is shown.
    void (*announce)(void *context, int index);
    // In the program, in order, after the piece's output: `result` as `run` left it, or null
    // when its worker ended during the piece (`wait_status` then tells how, as waitpid gives
    // it; a new worker takes its place). Returns 0 to go on; another value stops the run,
    // which then returns it.
    int (*finish)(void *context, int index, const void *result, int wait_status);
};

// Does every piece; 0 when every finish returned 0, else the first other value (the workers
// are then stopped, and the pieces they were doing dropped).
int export_jobs_run(const ExportJobs &jobs);
