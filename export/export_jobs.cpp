#include "export/export_jobs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"

namespace {

// Whether standard output and error are one terminal: what the program prints there then
// shows in the order it was printed, so a piece's two streams are kept as one.
bool one_terminal()
{
    struct stat out, err;
    return ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino && out.st_rdev == err.st_rdev;
}

// Whole reads and writes on a socket; false at its end or on an error.
bool send_all(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool recv_all(int fd, void *data, size_t size)
{
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A piece handed to a worker: its number, with the descriptor `prepare` left for it (if any)
// passed along.
bool send_piece(int sock, int index, int fd)
{
    msghdr msg{};
    iovec iov{&index, sizeof index};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t n = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof index);
    }
}

// false at the end of the work (the program closed its side).
bool recv_piece(int sock, int *index, int *fd)
{
    msghdr msg{};
    iovec iov{index, sizeof *index};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof *index)) return false;
    *fd = -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(fd, CMSG_DATA(c), sizeof *fd);
    return true;
}

// What a worker sends back for a piece, followed by the result and the two texts.
struct Reply {
    int index;
    int ran;
    size_t out_size, err_size;
};

// All a capture file holds, which is then emptied for the next piece.
std::string take_capture(int fd)
{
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
    if (::ftruncate(fd, 0) == 0) ::lseek(fd, 0, SEEK_SET);
    return text;
}

// A stream writing into the capture file `fd` (through a descriptor of its own), or nullptr.
FILE *capture_stream(int fd)
{
    const int own = ::dup(fd);
    if (own < 0) return nullptr;
    FILE *f = ::fdopen(own, "w");
    if (!f) ::close(own);
    return f;
}

// A worker: takes pieces from the program until it closes the socket. Whatever a piece
// prints goes into capture files (one for both streams on one terminal, so that their order
// is kept) and back to the program with the result. What the worker holds between pieces (the
// bitmaps' memory) is kept for the next, as it is when the pieces are done one after another.
[[noreturn]] void worker(const ExportJobs &jobs, int sock, int out_capture, int err_capture, bool one, pid_t parent)
{
    // Ends with the program, even when the program is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // Also the descriptors, for what writes to them directly.
    if (::dup2(out_capture, STDOUT_FILENO) < 0 ||
        ::dup2(err_capture, STDERR_FILENO) < 0)
        ::_exit(126);
    std::vector<unsigned char> result(std::max<size_t>(jobs.result_size, 1));
    int index, fd;
    while (recv_piece(sock, &index, &fd)) {
        FILE *out = capture_stream(out_capture);
        FILE *err = one ? out : capture_stream(err_capture);
        if (!out || !err) ::_exit(126);
        stdout = out;
        stderr = err;
        std::fill(result.begin(), result.end(), 0);
        jobs.run(jobs.context, index, fd, result.data());
        std::fclose(out);
        if (!one) std::fclose(err);
        const std::string out_text = take_capture(out_capture);
        const std::string err_text = one ? std::string() : take_capture(err_capture);
        const Reply reply{index, 1, out_text.size(), err_text.size()};
        if (!send_all(sock, &reply, sizeof reply) || !send_all(sock, result.data(), jobs.result_size) ||
            !send_all(sock, out_text.data(), out_text.size()) || !send_all(sock, err_text.data(), err_text.size()))
            ::_exit(125);
    }
    ::_exit(0);
}

// Shows a piece's text on `stream`. The piece wrote it to a file, not to a terminal, so on a
// terminal its control characters are shown escaped (line breaks and tabs kept), as file names
// in messages always are there.
void show_text(const std::string &text, FILE *stream)
{
    if (!text.empty()) console_write_text(stream, text, true);
}

struct Worker {
    pid_t pid = 0;
    int sock = -1;
    int piece = -1; // the piece it is doing, or -1
    // The worker's capture files, also held here: what a worker that ended during a piece
    // printed (such as the report of memory run out) is still shown.
    int out_capture = -1, err_capture = -1;
};

void close_captures(Worker *w)
{
    if (w->out_capture >= 0) ::close(w->out_capture);
    if (w->err_capture >= 0 && w->err_capture != w->out_capture) ::close(w->err_capture);
    w->out_capture = w->err_capture = -1;
}

struct Piece {
    bool done = false; // its reply came, or its worker ended without one
    bool here = false; // to be done in the program itself (no worker could take it)
    int wait_status = 0;
    std::vector<unsigned char> result;
    std::string out, err;
};

bool start_worker(const ExportJobs &jobs, Worker *w, bool one)
{
    Worker made;
    made.out_capture = ::memfd_create("kadrex-export-out", MFD_CLOEXEC);
    made.err_capture = one ? made.out_capture : ::memfd_create("kadrex-export-err", MFD_CLOEXEC);
    int socks[2];
    if (made.out_capture < 0 || made.err_capture < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socks) != 0) {
        close_captures(&made);
        return false;
    }
    std::fflush(stdout); // nothing buffered is inherited, to be written twice
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(socks[0]);
        worker(jobs, socks[1], made.out_capture, made.err_capture, one, parent);
    }
    ::close(socks[1]);
    if (pid < 0) {
        ::close(socks[0]);
        close_captures(&made);
        return false;
    }
    made.pid = pid;
    made.sock = socks[0];
    *w = made;
    return true;
}

// Ends a worker: closes its socket and waits for it; its wait status. With `out` and `err`,
// what its capture files hold goes there.
int end_worker(Worker *w, bool kill, std::string *out = nullptr, std::string *err = nullptr)
{
    int status = 0;
    // Shut down, not only closed: workers started later hold copies of the descriptor.
    if (w->sock >= 0) {
        ::shutdown(w->sock, SHUT_RDWR);
        ::close(w->sock);
    }
    if (w->pid > 0) {
        if (kill) ::kill(w->pid, SIGKILL);
        while (::waitpid(w->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out && w->out_capture >= 0) *out = take_capture(w->out_capture);
    if (err && w->err_capture >= 0 && w->err_capture != w->out_capture) *err = take_capture(w->err_capture);
    close_captures(w);
    *w = Worker{};
    return status;
}

int run_here(const ExportJobs &jobs, int index, std::vector<unsigned char> *result)
{
    std::fill(result->begin(), result->end(), 0);
    jobs.announce(jobs.context, index);
    jobs.run(jobs.context, index, -1, result->data());
    return jobs.finish(jobs.context, index, result->data(), 0);
}

} // namespace

int export_jobs_run(const ExportJobs &jobs)
{
    std::vector<unsigned char> local(std::max<size_t>(jobs.result_size, 1));
    const bool one = one_terminal();
    std::vector<Worker> workers;
    for (int k = 0; k < jobs.workers && jobs.workers > 1; ++k) {
        Worker w;
        if (!start_worker(jobs, &w, one)) break;
        workers.push_back(w);
    }
    if (workers.empty()) {
        // One piece after another, in the program (nothing to prepare for a worker).
        for (int i = 0; i < jobs.count; ++i)
            if (const int r = run_here(jobs, i, &local)) return r;
        return 0;
    }

    const int window = std::max(jobs.window, static_cast<int>(workers.size()));
    std::vector<Piece> pieces(static_cast<size_t>(window));
    auto slot = [&](int index) { return static_cast<size_t>(index % window); };
    int next_start = 0, next_finish = 0, stop = 0;
    while (next_finish < jobs.count && !stop) {
        // Hand pieces to the idle workers, as far as the window allows.
        for (Worker &w : workers) {
            if (w.piece >= 0 || next_start >= jobs.count || next_start >= next_finish + window) continue;
            const int i = next_start++;
            pieces[slot(i)] = Piece{};
            const int fd = jobs.prepare(jobs.context, i);
            if (w.pid > 0 && fd >= 0 && send_piece(w.sock, i, fd)) {
                w.piece = i;
            } else {
                pieces[slot(i)].here = pieces[slot(i)].done = true;
            }
        }

        Piece &next = pieces[slot(next_finish)];
        if (!next.done) {
            // Wait for a reply.
            std::vector<pollfd> polls;
            for (const Worker &w : workers)
                if (w.piece >= 0) polls.push_back(pollfd{w.sock, POLLIN, 0});
            if (polls.empty()) { // no worker left: the rest in the program
                if (next_start == next_finish) ++next_start;
                next = Piece{};
                next.here = next.done = true;
                continue;
            }
            if (::poll(polls.data(), polls.size(), -1) < 0) continue;
            for (Worker &w : workers) {
                if (w.piece < 0) continue;
                const auto it = std::find_if(polls.begin(), polls.end(), [&](const pollfd &p) { return p.fd == w.sock; });
                if (it == polls.end() || it->revents == 0) continue;
                Piece &p = pieces[slot(w.piece)];
                Reply reply{};
                p.result.assign(jobs.result_size, 0);
                bool whole = recv_all(w.sock, &reply, sizeof reply) && reply.index == w.piece &&
                             recv_all(w.sock, p.result.data(), jobs.result_size);
                if (whole) {
                    p.out.resize(reply.out_size);
                    p.err.resize(reply.err_size);
                    whole = recv_all(w.sock, p.out.data(), p.out.size()) && recv_all(w.sock, p.err.data(), p.err.size());
                }
                p.done = true;
                w.piece = -1;
                if (!whole) {
                    // The worker ended during the piece: what it printed is in its capture
                    // files; a new worker takes its place.
                    p.result.clear();
                    p.wait_status = end_worker(&w, true, &p.out, &p.err);
                    if (!start_worker(jobs, &w, one)) w = Worker{};
                }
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
            show_text(next.out, stdout);
        } else {
            std::fflush(stdout);
            show_text(next.err, stderr);
            show_text(next.out, stdout);
        }
        stop = jobs.finish(jobs.context, i, next.result.empty() ? nullptr : next.result.data(), next.wait_status);
        next = Piece{};
    }

    // The workers end when their sockets close; when stopped early they are ended at once.
    for (Worker &w : workers) end_worker(&w, stop != 0);
    return stop;
}
