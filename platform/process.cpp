#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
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

namespace {

// The signals a guard holds back, and what they did before it.
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
// The child's group is read by the signal handler and, to stop it, by other threads.
std::atomic<pid_t> guarded_group{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads it");
volatile sig_atomic_t held_signal = 0;
bool guard_set = false;
// A guard is under way (for sys_child_guard_stop, from another thread); no child may run any
// more (the program is ending).
std::atomic<bool> guard_active{false};
std::atomic<bool> guard_stopped{false};

void guard_handler(int sig)
{
    const pid_t group = guarded_group.load();
    if (group > 0) ::kill(-group, SIGKILL);
    held_signal = sig;
}

} // namespace

namespace {

// In a child just forked from `parent`: its own process group, death with the parent, the
// default actions for the guarded signals, standard streams on /dev/null, and no descriptor
// from 3 on but `keep` (-1: none). Only calls that are safe after fork.
void confine_self(pid_t parent, int keep)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127); // the parent died before the line above
    for (int sig : guarded_signals) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0) ::_exit(127);
    ::dup2(null_in, 0);
    ::dup2(null_out, 1);
    ::dup2(null_out, 2);
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(keep >= 3 ? static_cast<unsigned>(keep) + 1 : 3, ~0U, 0);
}

} // namespace

pid_t sys_spawn_confined(const char *path, char *const argv[], char *const envp[])
{
    // Not posix_spawn: the child must ask to die with this process before it runs anything.
    // A pipe closed on exec tells whether the program started (nothing arrives) or not (errno).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        confine_self(parent, report[1]);
        ::execve(path, argv, envp);
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        errno = e;
        return -1;
    }
    ::setpgid(pid, pid);
    int e = 0;
    ssize_t got;
    do got = ::read(report[0], &e, sizeof e);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof e)) {
        int status;
        reap(pid, &status);
        errno = e;
        return -1;
    }
    return pid;
}

void sys_child_guard_begin()
{
    guard_active.store(true);
    held_signal = 0;
    guarded_group.store(0);
    struct sigaction action = {};
    action.sa_handler = guard_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < 3; ++i) ::sigaction(guarded_signals[i], &action, &previous[i]);
    guard_set = true;
}

void sys_child_guard_child(pid_t pid)
{
    guarded_group.store(pid);
    // A signal that came while the child was being made, or a stop: the child goes at once.
    if ((held_signal || guard_stopped.load()) && pid > 0) ::kill(-pid, SIGKILL);
}

int sys_child_guard_end()
{
    if (!guard_set) return 0;
    for (size_t i = 0; i < 3; ++i) ::sigaction(guarded_signals[i], &previous[i], nullptr);
    guard_set = false;
    guarded_group.store(0);
    const int sig = held_signal;
    held_signal = 0;
    guard_active.store(false);
    return sig;
}

int sys_child_guard_stop()
{
    // Stopped first, then the guard looked at: a guard that begins meanwhile sees the stop (the
    // guard's thread marks itself active before it looks), one under way is seen here.
    guard_stopped.store(true);
    if (!guard_active.load()) return 0;
    const pid_t group = guarded_group.load();
    if (group > 0) ::kill(-group, SIGKILL);
    return 1;
}

int sys_child_guard_stopped() { return guard_stopped.load() ? 1 : 0; }

void sys_child_guard_raise(int sig)
{
    if (sig > 0) ::raise(sig);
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
    if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    reap(pid, status);
    return 0;
}
