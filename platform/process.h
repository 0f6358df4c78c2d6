// Starting a helper program and waiting for a child process with a time limit.
#pragma once
#include <sys/types.h>

// Starts the program `path` with the argument vector `argv` (argv[0] first, ended by NULL)
// and the environment of this process, without a shell, with standard input, output and
// error on /dev/null and no other descriptor of ours open in it. The child's process id, or
// -1 (errno tells why) when it can't be started.
pid_t sys_spawn_quiet(const char *path, char *const argv[]);

// Waits for the child `pid` to end, at most `seconds` (no limit when `seconds` is 0 or less
// or not a number). 1 when it ended (`*status` holds its wait status); 0 when its time ran
// out: it is then killed and reaped; -1 when it can't be waited for.
int sys_wait_child(pid_t pid, double seconds, int *status);
