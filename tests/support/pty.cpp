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
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    ch = {master, slave};
    return true;
}

// Reads every channel until it ends (end of file, or EIO once a terminal's last writer is
// gone), writing `input` to `in_fd` as it can; kills the process group at the deadline.
void collect(pid_t pid, std::vector<std::pair<int, std::string *>> reads, int in_fd, const std::string &input,
             int timeout_seconds)
{
    size_t written = 0;
    if (input.empty()) in_fd = -1;
    auto deadline = time(nullptr) + timeout_seconds;
    while (!reads.empty()) {
        std::vector<pollfd> fds;
        for (auto &r : reads) fds.push_back({r.first, POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (time(nullptr) > deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) in_fd = -1;
                continue;
            }
            char buf[65536];
            ssize_t r = read(fd, buf, sizeof buf);
            for (auto it = reads.begin(); it != reads.end(); ++it) {
                if (it->first != fd) continue;
                if (r > 0) it->second->append(buf, static_cast<size_t>(r));
                else if (r == 0 || errno != EINTR) reads.erase(it);
                break;
            }
        }
    }
}

int wait_status(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(term.child_fd, 0);
        dup2(term.child_fd, 1);
        dup2(err.child_fd, 2);
        setpgid(0, 0);
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(127);
        for (const auto &e : opts.env) {
            auto eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(term.child_fd);
    close(err.child_fd);
    signal(SIGPIPE, SIG_IGN);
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
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close_fd(o.child_fd);
    close_fd(e.child_fd);
    std::vector<std::pair<int, std::string *>> reads;
    if (o.parent_fd >= 0) reads.push_back({o.parent_fd, &result.out});
    if (e.parent_fd >= 0) reads.push_back({e.parent_fd, &result.err});
    collect(pid, reads, -1, {}, 60);
    close_fd(o.parent_fd);
    close_fd(e.parent_fd);
    result.status = wait_status(pid);
    return result;
}

} // namespace kt
