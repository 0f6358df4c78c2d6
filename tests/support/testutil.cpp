/*
 * Makes throwaway folders, reads and writes whole files, runs programs with captured output, and
 * encodes JPEG fixtures in memory. Running a program goes through three steps: spawn forks and
 * execs, collect feeds input and gathers output until the streams end or time runs out, and
 * wait_status reaps the child. The caller of spawn must close its copies of the child's pipe ends
 * before collect, or end of file never arrives. The JPEG bytes come from libjpeg, whose calls have
 * to follow a fixed order.
 */
#include "testutil.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

namespace kt {

// An unset TMPDIR and an empty one both fall back to /tmp; the null test comes first because
// neither dereferencing null nor building a string from it is allowed.
TempDir::TempDir() : TempDir(std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") {}

TempDir::TempDir(const std::string &base)
{
    std::string templ = base + "/kadrex-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, terminated copy. On
    // failure the process aborts, since with an empty path_ file("a") would name "/a".
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // The error_code overloads keep this destructor from throwing; removal is best effort.
    std::error_code ec;
    // Give back write permission first, so read-only fixtures can be removed too.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder when it is incremented, so the mode has to change before
        // that for the folder's contents to be reached.
        if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// lstat looks at the name itself, so a symlink whose target is missing still counts as existing.
bool file_exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

pid_t spawn(const std::vector<std::string> &argv, const ProcOptions &opts, int in_fd, int out_fd, int err_fd)
{
    // Everything the child needs is made before the fork: a test may have threads of ours
    // running, and a forked copy may then do nothing but the calls that are safe after fork.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto &change : opts.env) {
        // With "TZ=UTC" the name is "TZ": entries starting "TZ=" go, "TZDIR=..." stays, and the
        // change is added. A bare "TZ" is no longer than its name, so it only removes; "TZ=" sets
        // an empty value.
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string &v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.size() > name.size()) env.push_back(change);
    }
    // The pointers are taken once env is final, because growing the vector could move the strings
    // they point into.
    std::vector<char *> envp;
    for (auto &v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const char *cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // dup2 leaves close-on-exec off on 0, 1 and 2, so these survive execve while pipe ends opened
    // with O_CLOEXEC don't.
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Makes the child's process id its group id as well, which collect relies on when it kills
    // -pid.
    setpgid(0, 0);
    if (cwd && chdir(cwd) != 0) _exit(127);
    // execve does no PATH search. _exit, unlike exit, doesn't run the parent's exit handlers or
    // flush its copied stdio buffers.
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

void collect(pid_t pid, std::vector<std::pair<int, std::string *>> reads, int in_fd, const std::string &input,
             int timeout_seconds)
{
    // An input descriptor of its own is closed once everything is written, so the child sees
    // the end; one that is also read (a terminal) is left to the caller.
    bool own_input = in_fd >= 0;
    for (const auto &r : reads) own_input = own_input && r.first != in_fd;
    // Setting in_fd to -1 takes it out of the poll set and prevents a second close; a shared
    // terminal descriptor merely stops being written to.
    auto done_writing = [&] {
        if (own_input) close(in_fd);
        in_fd = -1;
    };
    size_t written = 0;
    // With nothing to write, the child sees end of input at once instead of waiting for it.
    if (input.empty() && in_fd >= 0) done_writing();
    auto deadline = time(nullptr) + timeout_seconds;
    while (!reads.empty()) {
        std::vector<pollfd> fds;
        for (auto &r : reads) fds.push_back({r.first, POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        // The second kill covers a child that hasn't reached setpgid yet, when no group `pid`
        // exists. Output read so far is kept.
        if (time(nullptr) > deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        // The 200 ms limit brings the loop back to the deadline check even when the child stays
        // silent.
        if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failed write, such as EPIPE from a child that has closed its input, ends the
                // writing but not the reading.
                if (w < 0 || written == input.size()) done_writing();
                continue;
            }
            char buf[65536];
            ssize_t r = read(fd, buf, sizeof buf);
            // Looked up by descriptor because an earlier erase in this pass may have shifted
            // positions in `reads`. The break is needed after erase, which invalidates the
            // iterator.
            for (auto it = reads.begin(); it != reads.end(); ++it) {
                if (it->first != fd) continue;
                if (r > 0) it->second->append(buf, static_cast<size_t>(r));
                else if (r == 0 || errno != EINTR) reads.erase(it);
                break;
            }
        }
    }
    // Reached with input left over after a timeout or once the outputs have ended; closing it lets
    // a child still reading its input finish before it is waited for.
    if (in_fd >= 0) done_writing();
}

// Blocks until the child ends. An exit with 3 gives 3; death by SIGKILL (9) gives 137.
int wait_status(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProcResult run_program(const std::vector<std::string> &argv, const ProcOptions &opts)
{
    ProcResult result;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // On a failed pipe or fork the status stays -1, a value that wait_status doesn't give for a
    // finished child.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) return result;
    pid_t pid = spawn(argv, opts, in_pipe[0], out_pipe[1], err_pipe[1]);
    if (pid < 0) return result;
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Has to come before collect writes, or a child that closes its input early would kill the
    // test process. The setting is process-wide and remains after the return.
    signal(SIGPIPE, SIG_IGN);
    collect(pid, {{out_pipe[0], &result.out}, {err_pipe[0], &result.err}}, in_pipe[1], opts.input,
            opts.timeout_seconds);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.status = wait_status(pid);
    return result;
}

ProcResult run_kadrex(const std::vector<std::string> &args, const ProcOptions &opts)
{
    std::vector<std::string> argv{kadrex_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, opts);
}

ProcResult run_kadrex_export(const std::vector<std::string> &args, const ProcOptions &opts)
{
    std::vector<std::string> argv{kadrex_export_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, opts);
}

std::string make_jpeg_bytes(const JpegDesc &desc)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard error handler prints a message and exits the process on a fatal error, so a
    // description libjpeg rejects ends the test program.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long mem_size = 0;
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = static_cast<JDIMENSION>(desc.width);
    cinfo.image_height = static_cast<JDIMENSION>(desc.height);
    cinfo.input_components = desc.components;
    cinfo.in_color_space = desc.components == 1 ? JCS_GRAYSCALE : desc.components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space and overwrite earlier settings, so the YCCK, quality
    // and JFIF choices follow this call.
    jpeg_set_defaults(&cinfo);
    if (desc.ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, desc.quality, TRUE);
    cinfo.write_JFIF_header = desc.write_jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts markers only between the start of compression and the first scanline.
    for (const auto &[code, payload] : desc.markers)
        jpeg_write_marker(&cinfo, code, reinterpret_cast<const JOCTET *>(payload.data()),
                          static_cast<unsigned>(payload.size()));
    std::vector<unsigned char> row(static_cast<size_t>(desc.width) * static_cast<size_t>(desc.components));
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        if (desc.rows) {
            desc.rows(y, row.data());
        } else {
            for (int x = 0; x < desc.width; ++x)
                for (int c = 0; c < desc.components; ++c)
                    row[static_cast<size_t>(x * desc.components + c)] = pixel(x, y, c);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer was allocated by libjpeg because `mem` started out null, and it is ours to free.
    // Its address and size are final only after jpeg_finish_compress.
    std::string bytes(reinterpret_cast<char *>(mem), mem_size);
    std::free(mem);
    return bytes;
}

bool make_jpeg(const std::string &path, const JpegDesc &desc) { return write_file(path, make_jpeg_bytes(desc)); }

} // namespace kt
