#include "picinfo/jpeg_comments.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "console/console.h"
#include "files/tempname.h"
#include "mem/zyq_mem.h"

namespace {

constexpr unsigned marker_comment = 0xFFFE;
constexpr unsigned marker_scan = 0xFFDA;
// The longest text a comment segment can hold: its length field counts itself and the zero.
constexpr size_t max_comment_text = 0xFFFF - 3;

// A descriptor closed at the end of its scope unless closed before.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    int close()
    {
        int r = ::close(fd);
        fd = -1;
        return r;
    }
};

bool write_all(int fd, const void *data, size_t n)
{
    auto *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The body size of a segment with the given length field; a length below 2 (malformed) is
// taken as a segment without body.
uint32_t body_length(unsigned length) { return length >= 2 ? length - 2 : 0; }

// Buffered reading from a descriptor: small reads for walking the segments, blocks for copying.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Reads up to n bytes; fewer only at the end of the file (or on a read error).
    size_t read(void *dst, size_t n)
    {
        auto *out = static_cast<unsigned char *>(dst);
        size_t done = 0;
        while (done < n && (pos_ < len_ || fill())) {
            size_t chunk = std::min(n - done, len_ - pos_);
            std::memcpy(out + done, buf_ + pos_, chunk);
            pos_ += chunk;
            done += chunk;
        }
        return done;
    }

    // Skips n bytes; false when the file ends first.
    bool skip(uint64_t n)
    {
        size_t buffered = len_ - pos_;
        if (n <= buffered) {
            pos_ += static_cast<size_t>(n);
            return true;
        }
        n -= buffered;
        pos_ = len_ = 0;
        struct stat st;
        off_t here = ::lseek(fd_, 0, SEEK_CUR);
        if (here < 0 || ::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size - here) < n) return false;
        return ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0;
    }

    enum class Copy { done, short_input, write_failed };

    // Copies the next n bytes to `out`.
    Copy copy(int out, uint64_t n)
    {
        while (n > 0) {
            if (pos_ == len_ && !fill()) return Copy::short_input;
            size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, len_ - pos_));
            if (!write_all(out, buf_ + pos_, chunk)) return Copy::write_failed;
            pos_ += chunk;
            n -= chunk;
        }
        return Copy::done;
    }

    // Copies everything up to the end of the file to `out`; false when reading or writing
    // fails. The kernel copies without passing the bytes through here where it can.
    bool copy_rest(int out)
    {
        if (!write_all(out, buf_ + pos_, len_ - pos_)) return false;
        pos_ = len_ = 0;
        for (;;) {
            ssize_t n = ::copy_file_range(fd_, nullptr, out, nullptr, size_t{1} << 30, 0);
            if (n == 0) return true;
            if (n > 0) continue;
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
            return false;
        }
        for (;;) {
            ssize_t n = ::read(fd_, buf_, sizeof buf_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!write_all(out, buf_, static_cast<size_t>(n))) return false;
        }
    }

private:
    bool fill()
    {
        pos_ = len_ = 0;
        for (;;) {
            ssize_t n = ::read(fd_, buf_, sizeof buf_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            len_ = static_cast<size_t>(n);
            return true;
        }
    }

    int fd_;
    size_t pos_ = 0, len_ = 0;
    unsigned char buf_[128 * 1024];
};

unsigned be16(const unsigned char *p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// The comment segment: FF FE, the length (text + zero byte + the two length bytes), the text
// and a zero byte. A text too long for one segment is cut to what a segment holds.
bool write_comment(int out, const char *text)
{
    size_t len = std::min(std::strlen(text), max_comment_text);
    unsigned field = static_cast<unsigned>(len + 3);
    unsigned char head[4] = {0xFF, 0xFE, static_cast<unsigned char>(field >> 8), static_cast<unsigned char>(field)};
    unsigned char zero = 0;
    iovec parts[3] = {{head, sizeof head}, {const_cast<char *>(text), len}, {&zero, 1}};
    size_t total = sizeof head + len + 1;
    ssize_t w = ::writev(out, parts, 3);
    if (w < 0) return false;
    if (static_cast<size_t>(w) == total) return true;
    // A short write: finish byte range by byte range.
    size_t done = static_cast<size_t>(w);
    for (const auto &part : parts) {
        if (done >= part.iov_len) {
            done -= part.iov_len;
            continue;
        }
        if (!write_all(out, static_cast<const char *>(part.iov_base) + done, part.iov_len - done)) return false;
        done = 0;
    }
    return true;
}

// Writes the picture read from `in` with its first comment replaced to `out`. Returns 0 or the
// status of the failure; `first` gets the first two bytes of the picture.
int write_new_picture(int in, int out, const char *text, unsigned *first)
{
    Reader src(in);
    unsigned char head[4];
    if (src.read(head, 2) < 2) return -3;
    *first = be16(head);
    if (*first != 0xFFD8) return -4;
    if (!write_all(out, head, 2)) return -5;

    unsigned marker, length;
    for (;;) {
        if (src.read(head, 4) < 4) return -6;
        marker = be16(head);
        length = be16(head + 2);
        if (marker == marker_comment || marker == marker_scan) break;
        if (!write_all(out, head, 4)) return -9;
        switch (src.copy(out, body_length(length))) {
        case Reader::Copy::done: break;
        case Reader::Copy::short_input: return -10;
        case Reader::Copy::write_failed: return -11;
        }
    }
    if (!write_comment(out, text)) return -7;
    if (marker == marker_comment) {
        // The old comment is dropped; a body reaching past the end of the file would take
        // the picture data with it, so it counts as a premature end.
        if (!src.skip(body_length(length))) return -8;
    } else if (!write_all(out, head, 4)) {
        return -12;
    }
    return src.copy_rest(out) ? 0 : -12;
}

// Gives the new file the picture's owner and group (when allowed) and permission bits.
bool take_mode(int fd, const struct stat &picture)
{
    // Owner and group are kept where this user may set them, else at least the group if it may.
    bool owner_kept = ::fchown(fd, picture.st_uid, picture.st_gid) == 0;
    bool group_kept = owner_kept || ::fchown(fd, static_cast<uid_t>(-1), picture.st_gid) == 0;
    (void)group_kept;
    return ::fchmod(fd, picture.st_mode & 07777) == 0;
}

void sync_folder(const char *folder)
{
    Fd dir(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

// Puts the finished temporary file `tmpfd` (named `tmpname`) in place of the picture `target`
// with one rename inside the picture's file system; across file systems the bytes are first
// copied into a new file next to the picture. On failure the picture is untouched and the
// temporary file is still there, complete.
bool move_into_place(int tmpfd, const char *tmpname, const char *target, const struct stat &picture)
{
    char folder[PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", target);
    char *slash = std::strrchr(folder, '/');
    if (slash == nullptr) std::snprintf(folder, sizeof folder, ".");
    else slash[slash == folder ? 1 : 0] = '\0';

    struct stat tst, fst;
    if (::fstat(tmpfd, &tst) == 0 && ::stat(folder, &fst) == 0 && tst.st_dev == fst.st_dev) {
        if (!take_mode(tmpfd, picture)) return false;
        if (::rename(tmpname, target) == 0) {
            sync_folder(folder);
            return true;
        }
        if (errno != EXDEV) return false;
    }

    // The copy gets its name only when it is complete (see bmp_jpeg_set_comments).
    char copyname[PATH_MAX];
    int copy_named = 0;
    Fd copy(wfile_tmpcreate_unnamed_in(folder, copyname, sizeof copyname, &copy_named));
    if (copy.fd < 0) return false;
    bool ok = ::lseek(tmpfd, 0, SEEK_SET) == 0;
    if (ok) {
        Reader src(tmpfd);
        ok = src.copy_rest(copy.fd);
    }
    ok = ok && take_mode(copy.fd, picture) && ::fsync(copy.fd) == 0;
    if (ok && !copy_named) copy_named = ok = wfile_tmplink(copy.fd, copyname, sizeof copyname) == 0;
    ok = copy.close() == 0 && ok;
    if (!ok || ::rename(copyname, target) != 0) {
        if (copy_named) ::unlink(copyname);
        return false;
    }
    ::unlink(tmpname);
    sync_folder(folder);
    return true;
}

void report_set_failure(FILE *log, int status, const char *path, const char *tmpname, unsigned first)
{
    switch (status) {
    case -3: nprintf(log, "File %s is < 2 bytes.\n", path); break;
    case -4: nprintf(log, "First two bytes of file %s aren't JPEG-like, = %04X\n", path, first); break;
    case -6: nprintf(log, "Ending key not found in JPEG file %s.\n", path); break;
    case -8: case -10: case -13: nprintf(log, "Premature EOF in JPEG file %s!\n", path); break;
    case -16:
        nprintf(log, "Error renaming file %s to %s!\nTemporary file %s not deleted!\n", tmpname, path, tmpname);
        break;
    default: nprintf(log, "Error writing to temporary JPEG file %s!\nFile NOT deleted.\n", tmpname); break;
    }
}

} // namespace

int bmp_jpeg_get_comments(const char *path, char **text, FILE *log)
{
    Fd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        nprintf(log, "Cannot open jpeg file %s for getting comments.\n", path);
        return -1;
    }
    Reader src(file.fd);
    unsigned char head[4];
    if (src.read(head, 2) < 2) {
        nprintf(log, "File %s is < 2 bytes.\n", path);
        return -2;
    }
    if (be16(head) != 0xFFD8) {
        nprintf(log, "First two bytes of file %s aren't JPEG-like, = %04X\n", path, be16(head));
        return -3;
    }
    for (;;) {
        if (src.read(head, 4) < 4 || be16(head) == marker_scan) break;
        uint32_t body = body_length(be16(head + 2));
        if (be16(head) == marker_comment) {
            zyq_mem_alloc_warn(text, static_cast<int32_t>(body + 2), "bmp_jpeg_get_comments", 10);
            size_t got = src.read(*text, body);
            (*text)[body] = '\0';
            if (got < body) {
                nprintf(log, "Comments from JPEG file %s may not be complete!\n", path);
                return -5;
            }
            return 0;
        }
        if (!src.skip(body)) break;
    }
    nprintf(log, "No comments in JPEG file %s.\n", path);
    return -4;
}

int bmp_jpeg_set_comments(const char *path, const char *text, FILE *log)
{
    // Links are followed, so that the picture itself is rewritten and the link stays.
    char target[PATH_MAX];
    struct stat picture;
    Fd pic(::realpath(path, target) ? ::open(target, O_RDWR | O_CLOEXEC | O_NOCTTY) : -1);
    // A picture without any write permission bit is read-only for every user, root included.
    if (pic.fd < 0 || ::fstat(pic.fd, &picture) != 0 || !S_ISREG(picture.st_mode) || (picture.st_mode & 0222) == 0) {
        nprintf(log, "Cannot open jpeg file %s for putting comments.\n", path);
        return -1;
    }
    // The new file is written without a name and named only once it is complete and on disk,
    // so that a kill at any moment leaves either nothing or a complete file behind.
    char tmpname[WFILE_TMPNAME_SIZE];
    int named = 0;
    Fd tmp(wfile_tmpcreate_unnamed(tmpname, &named));
    if (tmp.fd < 0) {
        nprintf(log, "Cannot open temporary jpeg file %s for writing.\n", tmpname);
        return -2;
    }

    unsigned first = 0;
    int status = write_new_picture(pic.fd, tmp.fd, text, &first);
    // The new file must be complete on disk before it can take the picture's place.
    if (status == 0 && pic.close() != 0) status = -13;
    if (status == 0 && ::fsync(tmp.fd) != 0) status = -14;
    if (status == 0 && !named) {
        named = wfile_tmplink(tmp.fd, tmpname, sizeof tmpname) == 0;
        if (!named) status = -14;
    }
    if (status == 0 && !move_into_place(tmp.fd, tmpname, target, picture)) status = -16;
    tmp.close();
    if (status == 0) return 0;

    // Only a complete file that could not be moved is kept; an incomplete one (a full disk)
    // would only take the space that is missing.
    if (status != -16 && named) ::unlink(tmpname);
    report_set_failure(log, status, path, tmpname, first);
    return status;
}
