#include "app/export_jobs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"

namespace {

// A stream writing into the capture file `fd` (a descriptor of its own), or nullptr.
FILE *capture_stream(int fd)
{
    const int own = ::dup(fd);
    if (own < 0) return nullptr;
    FILE *f = ::fdopen(own, "w");
    if (!f) ::close(own);
    return f;
}

// Whether standard output and error are one terminal: what the program prints there then
// shows in the order it was printed, so a piece's two streams are kept back as one.
bool one_terminal()
{
    struct stat out, err;
    return ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino && out.st_rdev == err.st_rdev;
}

// The head of each piece's block in the shared memory: set by the piece's process when `run`
// returned; the result follows.
struct SharedHead {
    int ran;
};
constexpr size_t SHARED_HEAD_SIZE = 64;

struct Piece {
    pid_t pid = 0;       // its process while running
    int out = -1;        // capture of standard output (of both, on one terminal)
    int err = -1;        // capture of standard error
    bool done = false;   // its process has ended, or it is to be done in the program
    bool here = false;   // done in the program itself (no process could be started)
    int wait_status = 0;
};

void close_captures(Piece *p)
{
    if (p->out >= 0) ::close(p->out);
    if (p->err >= 0) ::close(p->err);
    p->out = p->err = -1;
}

[[noreturn]] void piece_process(const ExportJobs &jobs, int index, unsigned char *block, const Piece &p,
                                bool one, pid_t parent)
{
    // Ends with the program, even when the program is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // Both streams into the captures: through stdio, one stream for both on one terminal, so
    // that their order is kept; and the descriptors too, for what writes to them directly.
    const int err_capture = one ? p.out : p.err;
    FILE *out = capture_stream(p.out);
    FILE *err = one ? out : capture_stream(err_capture);
    if (!out || !err || ::dup2(p.out, STDOUT_FILENO) < 0 || ::dup2(err_capture, STDERR_FILENO) < 0) ::_exit(126);
    stdout = out;
    stderr = err;
    jobs.run(jobs.context, index, block + SHARED_HEAD_SIZE);
    std::fflush(out);
    std::fflush(err);
    reinterpret_cast<SharedHead *>(block)->ran = 1;
    ::_exit(0);
}

// Shows what a capture holds on `stream`. The piece wrote it to a file, not to a terminal, so
// on a terminal its control characters are shown escaped (line breaks and tabs kept), as file
// names in messages always are there.
void show_capture(int fd, FILE *stream)
{
    if (fd < 0) return;
    std::string text;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    console_write_text(stream, text, true);
}

int run_here(const ExportJobs &jobs, int index, std::vector<unsigned char> *result)
{
    std::fill(result->begin(), result->end(), 0);
    jobs.announce(jobs.context, index);
    jobs.run(jobs.context, index, result->data());
    return jobs.finish(jobs.context, index, result->data(), 0);
}

} // namespace

int export_jobs_run(const ExportJobs &jobs)
{
    std::vector<unsigned char> local(std::max<size_t>(jobs.result_size, 1));
    const int window = std::max(jobs.window, jobs.workers);
    const size_t block_size = (SHARED_HEAD_SIZE + jobs.result_size + 63) / 64 * 64;
    void *shared = MAP_FAILED;
    if (jobs.workers > 1)
        shared = ::mmap(nullptr, block_size * static_cast<size_t>(window), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        // One piece after another, in the program (nothing to prepare for a process).
        for (int i = 0; i < jobs.count; ++i)
            if (const int r = run_here(jobs, i, &local)) return r;
        return 0;
    }
    auto *blocks = static_cast<unsigned char *>(shared);
    auto block_of = [&](int index) { return blocks + block_size * static_cast<size_t>(index % window); };
    std::vector<Piece> pieces(static_cast<size_t>(window));
    auto piece_of = [&](int index) -> Piece & { return pieces[static_cast<size_t>(index % window)]; };
    const bool one = one_terminal();
    const pid_t self = ::getpid();

    int next_start = 0, next_finish = 0, running = 0, stop = 0;
    while (next_finish < jobs.count && !stop) {
        // Start what the limits allow.
        while (running < jobs.workers && next_start < jobs.count && next_start < next_finish + window) {
            const int i = next_start++;
            Piece &p = piece_of(i);
            p = Piece{};
            unsigned char *block = block_of(i);
            std::memset(block, 0, block_size);
            if (jobs.prepare) jobs.prepare(jobs.context, i);
            p.out = ::memfd_create("kadrex-export-out", MFD_CLOEXEC);
            p.err = one ? -1 : ::memfd_create("kadrex-export-err", MFD_CLOEXEC);
            std::fflush(stdout); // nothing buffered is inherited, to be written twice
            std::fflush(stderr);
            const pid_t pid = p.out >= 0 && (one || p.err >= 0) ? ::fork() : -1;
            if (pid == 0) piece_process(jobs, i, block, p, one, self);
            if (pid < 0) {
                close_captures(&p);
                p.here = p.done = true;
                continue;
            }
            p.pid = pid;
            ++running;
        }

        Piece &next = piece_of(next_finish);
        if (!next.done) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, 0);
            if (pid < 0) {
                if (errno == EINTR) continue;
                // No process left to wait for: every running piece has ended unseen.
                for (Piece &p : pieces)
                    if (p.pid > 0) p.pid = 0, p.done = true, p.wait_status = -1, --running;
                continue;
            }
            for (Piece &p : pieces)
                if (p.pid == pid) {
                    p.pid = 0;
                    p.done = true;
                    p.wait_status = status;
                    --running;
                }
            continue;
        }

        const int i = next_finish++;
        if (next.here) {
            stop = run_here(jobs, i, &local);
            continue;
        }
        jobs.announce(jobs.context, i);
        if (one) {
            show_capture(next.out, stdout);
        } else {
            show_capture(next.err, stderr);
            show_capture(next.out, stdout);
        }
        close_captures(&next);
        unsigned char *block = block_of(i);
        const bool ran = reinterpret_cast<SharedHead *>(block)->ran == 1 && WIFEXITED(next.wait_status) &&
                         WEXITSTATUS(next.wait_status) == 0;
        std::memcpy(local.data(), block + SHARED_HEAD_SIZE, jobs.result_size);
        stop = jobs.finish(jobs.context, i, ran ? local.data() : nullptr, next.wait_status);
    }

    // Stopped early: the pieces still running are ended, their results dropped.
    for (Piece &p : pieces) {
        if (p.pid > 0) {
            ::kill(p.pid, SIGKILL);
            while (::waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            p.pid = 0;
        }
        close_captures(&p);
    }
    ::munmap(shared, block_size * static_cast<size_t>(window));
    return stop;
}
