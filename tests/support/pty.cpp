/*
 * Runs a program or a forked function with its output on a pseudo-terminal, a pipe or nothing, and
 * gathers what it writes. The child gets one end of each channel and collect() reads the other
 * until the streams end; then wait_status() reaps the child. The parent must close its copies of
 * the child's ends before collecting, or the end of a stream would not show.
 */
#include "pty.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kt {
namespace {

// One end the child writes to (child_fd) and the end this process reads (parent_fd).
struct Channel {
    // Both stay -1 for a closed sink, which the code below takes as nothing to read or close.
    int parent_fd = -1;
    int child_fd = -1;
};

bool open_channel(Sink sink, Channel &ch)
{
    if (sink == Sink::Closed) return true;
    if (sink == Sink::Pipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        ch = {fds[0], fds[1]};
        return true;
    }
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, &size) != 0) return false;
    // openpty takes no close-on-exec flag, so it is set afterwards; the copies dup2 makes on 0 to
    // 2 don't inherit it.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    ch = {master, slave};
    return true;
}

void close_fd(int fd)
{
    if (fd >= 0) close(fd);
}

} // namespace

ProcResult run_program_pty(const std::vector<std::string> &argv, const ProcOptions &opts)
{
    ProcResult result;
    Channel term, err;
    if (!open_channel(Sink::Terminal, term) || !open_channel(Sink::Pipe, err)) return result;
    std::fflush(nullptr);
    pid_t pid = spawn(argv, opts, term.child_fd, term.child_fd, err.child_fd);
    if (pid < 0) return result;
    close(term.child_fd);
    close(err.child_fd);
    signal(SIGPIPE, SIG_IGN);
    // The terminal is both read and written here, so collect() leaves it open once the input is
    // typed.
    collect(pid, {{term.parent_fd, &result.out}, {err.parent_fd, &result.err}}, term.parent_fd, opts.input,
            opts.timeout_seconds);
    close(term.parent_fd);
    close(err.parent_fd);
    result.status = wait_status(pid);
    return result;
}

ProcResult run_kadrex_pty(const std::vector<std::string> &args, const ProcOptions &opts)
{
    std::vector<std::string> argv{kadrex_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_pty(argv, opts);
}

ProcResult run_child(const std::function<void()> &body, Sink out, Sink err)
{
    ProcResult result;
    Channel o, e;
    if (!open_channel(out, o) || !open_channel(err, e)) return result;
    // Anything still buffered here would otherwise be written a second time by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        if (out == Sink::Closed) close(1);
        else dup2(o.child_fd, 1);
        if (err == Sink::Closed) close(2);
        else dup2(e.child_fd, 2);
        // A body that returns gives status 0. _exit skips the exit handlers and static destructors
        // inherited from the test process.
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close_fd(o.child_fd);
    close_fd(e.child_fd);
    std::vector<std::pair<int, std::string *>> reads;
    if (o.parent_fd >= 0) reads.push_back({o.parent_fd, &result.out});
    if (e.parent_fd >= 0) reads.push_back({e.parent_fd, &result.err});
    // No input, and 60 seconds at most. This child is not put in a process group of its own, so it
    // is the plain kill of its pid in collect() that ends it.
    collect(pid, reads, -1, {}, 60);
    close_fd(o.parent_fd);
    close_fd(e.parent_fd);
    result.status = wait_status(pid);
    return result;
}

} // namespace kt
