#include "platform/process.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Waits until the process behind `pidfd` ends or `deadline` (monotonic seconds; infinite
// for none) passes. true when it ended.
bool poll_until(int pidfd, double deadline)
{
    for (;;) {
        int timeout_ms = -1;
        if (std::isfinite(deadline)) {
            const double left = deadline - now_seconds();
            if (left <= 0) return false;
            timeout_ms = static_cast<int>(std::ceil(std::fmin(left, 3600.0) * 1000.0));
        }
        struct pollfd p = {pidfd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout_ms);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

int reap(pid_t pid, int *status)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, status, 0);
        if (r == pid) return 1;
        if (r < 0 && errno != EINTR) return -1;
    }
}

} // namespace

pid_t sys_spawn_quiet(const char *path, char *const argv[])
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

int sys_wait_child(pid_t pid, double seconds, int *status)
{
    const bool limited = seconds > 0 && std::isfinite(seconds);
    if (!limited) return reap(pid, status);
    const double deadline = now_seconds() + seconds;

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended;
    if (pidfd >= 0) {
        ended = poll_until(pidfd, deadline);
        ::close(pidfd);
    } else {
        // Without process descriptors: look every 10 ms.
        for (;;) {
            const pid_t r = ::waitpid(pid, status, WNOHANG);
            if (r == pid) return 1;
            if (r < 0 && errno != EINTR) return -1;
            if (now_seconds() >= deadline) {
                ended = false;
                break;
            }
            const struct timespec step = {0, 10 * 1000 * 1000};
            ::nanosleep(&step, nullptr);
        }
    }
    if (ended) return reap(pid, status);
    ::kill(pid, SIGKILL);
    reap(pid, status);
    return 0;
}
