// Starting a helper program and waiting for a child process with a time limit.
#pragma once
#include <sys/types.h>

// Starts the program `path` with the argument vector `argv` (argv[0] first, ended by NULL)
// and the environment of this process, without a shell, with standard input, output and
// error on /dev/null and no other descriptor of ours open in it. The child's process id, or
// -1 (errno tells why) when it can't be started.
pid_t sys_spawn_quiet(const char *path, char *const argv[]);

// A child for work we don't trust (an interpreter running a file someone sent): it leads a
// process group of its own, is killed (SIGKILL) when this process dies, however it dies, and
// has standard input, output and error on /dev/null and no other descriptor of ours.
// sys_spawn_confined: runs the program `path` with `argv` (argv[0] first, ended by NULL) and
// exactly the environment `envp` in such a child, without a shell. The child's id, or -1
// (errno tells why) when it can't be started.
pid_t sys_spawn_confined(const char *path, char *const argv[], char *const envp[]);

// Waits for the child `pid` to end, at most `seconds` (no limit when `seconds` is 0 or less
// or not a number). 1 when it ended (`*status` holds its wait status); 0 when its time ran
// out: it is then killed (with its process group when it leads one) and reaped; -1 when it
// can't be waited for.
int sys_wait_child(pid_t pid, double seconds, int *status);

// A guard for the time such a child runs. From sys_child_guard_begin to sys_child_guard_end,
// SIGINT, SIGTERM and SIGHUP are held back from this process, and they kill at once the
// process group of the child named with sys_child_guard_child (none before it is named), so
// that the caller can wait for it and clean up after it. sys_child_guard_end restores the
// signals' earlier actions and returns the signal that came meanwhile (0 for none), which the
// caller passes to sys_child_guard_raise once its clean-up is done. One guard at a time.
void sys_child_guard_begin();
void sys_child_guard_child(pid_t pid);
int sys_child_guard_end();
// Ends this process by `sig` as if the signal had not been held back (nothing when 0).
void sys_child_guard_raise(int sig);
// Stops, from any thread, the child of the guard under way (its process group is killed at
// once) and every child a guard names from now on: for a program that ends while another of
// its threads waits for such a child. 1 when a guard was under way then: its thread returns
// soon with its clean-up done, and the program waits for that thread before it ends; 0 when
// none was.
int sys_child_guard_stop();
// 1 once sys_child_guard_stop was called: a guard begun afterwards is to start no child.
int sys_child_guard_stopped();
