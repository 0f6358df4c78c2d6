#include "show/show_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A rescan waits for this long without events, comes at most once in MIN_GAP_MS and at the
// latest MAX_WAIT_MS after the first event it answers.
constexpr int64_t QUIET_MS = 250;
constexpr int64_t MIN_GAP_MS = 1000;
constexpr int64_t MAX_WAIT_MS = 2000;
constexpr size_t MAX_WATCHES = 8192;
constexpr uint32_t FOLDER_EVENTS = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int64_t mono_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string joined(const std::string &folder, const char *name)
{
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

// The folder a path is in ("." for a bare name, "/" for one at the top).
std::string parent_of(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_folder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool make_pipe(FdHandle *read_end, FdHandle *write_end)
{
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_end->reset(p[0]);
    write_end->reset(p[1]);
    return true;
}

// ---- whether a file is written to its end ----

// Reads a file from its start, a block at a time.
class Bytes {
public:
    explicit Bytes(int fd) : fd_(fd) {}
    // The next byte, -1 at the end.
    int next()
    {
        if (pos_ == len_ && !fill()) return -1;
        return buf_[pos_++];
    }
    // How far into the file the bytes taken reach.
    uint64_t offset() const { return start_ + pos_; }
    bool skip(uint64_t n)
    {
        while (n > 0) {
            if (pos_ == len_ && !fill()) return false;
            const uint64_t step = std::min<uint64_t>(n, len_ - pos_);
            pos_ += static_cast<size_t>(step);
            n -= step;
        }
        return true;
    }
    // Whether the bytes FF D9 follow somewhere.
    bool find_end_marker()
    {
        bool ff = false;
        for (;;) {
            if (pos_ == len_ && !fill()) return false;
            const unsigned char *p = buf_ + pos_, *end = buf_ + len_;
            if (ff && *p == 0xD9) return true;
            ff = false;
            while (p < end) {
                const void *hit = std::memchr(p, 0xFF, static_cast<size_t>(end - p));
                if (!hit) {
                    p = end;
                    break;
                }
                p = static_cast<const unsigned char *>(hit) + 1;
                if (p == end) {
                    ff = true;
                    break;
                }
                if (*p == 0xD9) return true;
            }
            pos_ = len_;
        }
    }

private:
    bool fill()
    {
        for (;;) {
            const ssize_t n = ::read(fd_, buf_, sizeof buf_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            start_ += len_;
            pos_ = 0;
            len_ = static_cast<size_t>(n);
            return true;
        }
    }
    int fd_;
    uint64_t start_ = 0; // the file offset of buf_[0]
    size_t pos_ = 0, len_ = 0;
    unsigned char buf_[64 * 1024];
};

// After the start-of-image marker: the segments up to the first scan stepped over by their
// lengths (an EXIF thumbnail holds an end marker of its own), then the end marker looked for.
// Most files end with it: picture data never holds FF D9, so a file whose last two bytes,
// beyond the first scan's start, are FF D9 is whole without being read through.
bool jpeg_whole(Bytes &in, int fd, off_t size)
{
    for (;;) {
        int c = in.next();
        if (c < 0) return false;
        if (c != 0xFF) return true; // no segment where one must be: damaged, the decoder says so
        while (c == 0xFF) c = in.next();
        if (c < 0) return false;
        if (c == 0xD9) return true;
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue; // markers without a length
        const int hi = in.next(), lo = in.next();
        if (lo < 0) return false;
        const int length = hi << 8 | lo;
        if (length < 2) return true;
        if (!in.skip(static_cast<uint64_t>(length - 2))) return false;
        if (c == 0xDA) {
            unsigned char tail[2];
            if (static_cast<off_t>(in.offset()) <= size - 2 && ::pread(fd, tail, 2, size - 2) == 2 && tail[0] == 0xFF &&
                tail[1] == 0xD9)
                return true;
            return in.find_end_marker();
        }
    }
}

// The chunks stepped over by their lengths up to the closing one.
bool png_whole(int fd, off_t size)
{
    off_t at = 8;
    for (;;) {
        unsigned char head[8];
        if (at + 8 > size || ::pread(fd, head, 8, at) != 8) return false;
        if (std::memcmp(head + 4, "IEND", 4) == 0) return true;
        const off_t length = static_cast<off_t>(uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 |
                                                uint32_t{head[2]} << 8 | uint32_t{head[3]});
        at += 12 + length;
    }
}

} // namespace

bool show_file_whole(const std::string &path)
{
    // Never waits: a named pipe or a device is left to the reading, which refuses it.
    FdHandle fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return true;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (st.st_size < 8) return false;
    unsigned char head[8];
    if (::pread(fd.get(), head, 8, 0) != 8) return false;
    if (head[0] == 0xFF && head[1] == 0xD8) {
        Bytes in(fd.get());
        return in.skip(2) && jpeg_whole(in, fd.get(), st.st_size);
    }
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return png_whole(fd.get(), st.st_size);
    return true;
}

ShowWatch::ShowWatch(std::vector<std::string> names, bool recursive) : names_(std::move(names)), recursive_(recursive)
{
}

ShowWatch::~ShowWatch()
{
    if (thread_.joinable()) {
        const char one = 1;
        ssize_t ignored = ::write(stop_write_.get(), &one, 1);
        (void)ignored;
        thread_.join();
    }
}

bool ShowWatch::start(const std::vector<std::string> &folders)
{
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.ok() || !make_pipe(&stop_read_, &stop_write_) || !make_pipe(&done_read_, &done_write_)) {
        std::fprintf(stderr, "kadrex-show: cannot watch the folders: %s\n", std::strerror(errno));
        done_read_.reset(-1);
        return false;
    }
    for (const auto &f : folders) watch(f);
    watch_names();
    thread_ = std::thread([this] { run(); });
    return true;
}

void ShowWatch::watch(const std::string &folder)
{
    if (wd_of_folder_.count(folder) || wd_of_folder_.size() >= MAX_WATCHES) return;
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), FOLDER_EVENTS);
    if (wd < 0) return;
    folder_of_wd_[wd] = folder;
    wd_of_folder_[folder] = wd;
}

// A name that is not there (a folder removed) is waited for in the nearest folder above it
// that is: its coming back (or that of a folder on the way to it) is an event there.
void ShowWatch::watch_names()
{
    for (const auto &n : names_) {
        if (exists(n)) {
            if (is_folder(n)) watch(n);
            continue;
        }
        std::string up = parent_of(n);
        while (!is_folder(up) && up != "/" && up != ".") up = parent_of(up);
        if (is_folder(up)) watch(up);
    }
}

void ShowWatch::run()
{
    for (;;) {
        int64_t now = mono_ms();
        auto due = [&] {
            int64_t d = std::min(last_event_ + QUIET_MS, first_event_ + MAX_WAIT_MS);
            return last_scan_ >= 0 ? std::max(d, last_scan_ + MIN_GAP_MS) : d;
        };
        const int timeout = first_event_ < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, due() - now));
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
        ::poll(fds, 2, timeout);
        if (fds[1].revents) return;
        now = mono_ms();
        if (fds[0].revents & POLLIN) read_events(now);
        if (first_event_ >= 0 && now >= due()) rescan();
    }
}

void ShowWatch::read_events(int64_t now)
{
    alignas(inotify_event) char buf[16384];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
        if (n <= 0) break;
        for (const char *p = buf; p < buf + n;) {
            inotify_event ev;
            std::memcpy(&ev, p, sizeof ev);
            const char *name = p + sizeof(inotify_event);
            p += sizeof(inotify_event) + ev.len;
            if (ev.mask & IN_Q_OVERFLOW) {
                any = true; // events were lost: the listing decides
                continue;
            }
            auto f = folder_of_wd_.find(ev.wd);
            if (f == folder_of_wd_.end()) continue;
            if (ev.mask & IN_IGNORED) {
                // The folder is gone (or was moved away): watched again when it is back.
                auto w = wd_of_folder_.find(f->second);
                if (w != wd_of_folder_.end() && w->second == ev.wd) wd_of_folder_.erase(w);
                folder_of_wd_.erase(f);
                any = true;
                continue;
            }
            if (ev.mask & IN_MOVE_SELF) ::inotify_rm_watch(inotify_.get(), ev.wd);
            if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                any = true;
                continue;
            }
            if (ev.len == 0) continue;
            if (ev.mask & IN_ISDIR) {
                any = true;
                continue;
            }
            const std::string path = joined(f->second, name);
            if (ev.mask & IN_CREATE) {
                // A new file is being written; a link (hard or symbolic) is whole as it comes.
                struct stat st;
                if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) writing_.insert(path);
                any = true;
            }
            if ((ev.mask & IN_MODIFY) && writing_.insert(path).second) any = true;
            if (ev.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                writing_.erase(path);
                changed_.insert(path);
                any = true;
            }
            if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
                writing_.erase(path);
                any = true;
            }
            if (ev.mask & IN_ATTRIB) any = true;
        }
    }
    if (!any) return;
    if (first_event_ < 0) first_event_ = now;
    last_event_ = now;
}

void ShowWatch::rescan()
{
    first_event_ = last_event_ = -1;
    scanning_ = true;
    watch_names(); // a named folder that came back is watched before it is listed
    const size_t watched = wd_of_folder_.size();
    ShowScan scan;
    std::vector<std::string> folders;
    scan.entries = show_gather(names_, recursive_, &folders);
    std::erase_if(scan.entries, [this](const ShowEntry &e) { return writing_.count(e.path) != 0; });
    scan.changed.assign(changed_.begin(), changed_.end());
    changed_.clear();
    for (const auto &f : folders)
        if (is_folder(f)) watch(f);
    watch_names();
    last_scan_ = mono_ms();
    if (wd_of_folder_.size() > watched) {
        // Folders watched only after their listing: what came into them meanwhile is found
        // by one more listing.
        first_event_ = last_event_ = last_scan_;
    }
    {
        std::lock_guard<std::mutex> hold(m_);
        done_.push_back(std::move(scan));
    }
    scanning_ = false;
    const char one = 1;
    ssize_t ignored = ::write(done_write_.get(), &one, 1);
    (void)ignored;
}

bool ShowWatch::take(ShowScan *out)
{
    if (!done_read_.ok()) return false;
    char buf[64];
    while (::read(done_read_.get(), buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> hold(m_);
    if (done_.empty()) return false;
    std::vector<std::string> changed;
    for (auto &s : done_) changed.insert(changed.end(), s.changed.begin(), s.changed.end());
    *out = std::move(done_.back());
    out->changed = std::move(changed);
    done_.clear();
    return true;
}
