// Running code with standard streams on pseudo-terminals, so that output meant for a
// terminal can be checked byte for byte.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"

namespace kt {

// Runs argv[0] with standard input and output on a new pseudo-terminal in raw mode (no echo,
// no newline translation, so the bytes read are the bytes written) and standard error on a
// pipe. `opts.input` is typed in at the start; `opts.env` and `opts.cwd` as for run_program.
ProcResult run_program_pty(const std::vector<std::string> &argv, const ProcOptions &opts = {});
ProcResult run_kadrex_pty(const std::vector<std::string> &args, const ProcOptions &opts = {});

// Where a forked child's standard output or error goes.
enum class Sink { Pipe, Terminal, Closed };

// Runs `body` in a forked child whose standard output and error go to the given sinks;
// standard input is empty. Returns what arrived on each and the child's exit status.
ProcResult run_child(const std::function<void()> &body, Sink out, Sink err);

} // namespace kt
