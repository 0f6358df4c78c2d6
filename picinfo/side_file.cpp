#include "picinfo/side_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes/fd_reader.h"
#include "console/console.h"
#include "platform/holders.h"
#include "files/tempname.h"
#include "files/wfile_path.h"
#include "files/xattrs.h"
#include "picinfo/edit_comment.h"
#include "picinfo/picinfo_read.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

// Where the piece of a side file that starts at `at` ends, cut as the reader cuts it: at most
// PICINFO_LINE_MAX - 1 characters and their line feed, a line feed right after a full piece
// belonging to it.
size_t piece_end(std::string_view s, size_t at)
{
    const size_t limit = PICINFO_LINE_MAX - 1;
    size_t n = 0;
    for (; at + n < s.size() && n < limit; ++n)
        if (s[at + n] == '\n') return at + n + 1;
    if (n == limit && at + n < s.size() && s[at + n] == '\n') ++n;
    return at + n;
}

// What of an old side file is kept when the edits are stored in it.
struct Kept {
    bool mark = false;   // it started with a byte-order mark
    std::string remarks; // its remarks, each as a line
    std::string tail;    // everything from an "ImageDescription" line on
};

Kept kept_parts(std::string_view old)
{
    Kept k;
    if (old.substr(0, kByteOrderMarkSize) == kByteOrderMark) {
        k.mark = true;
        old.remove_prefix(kByteOrderMarkSize);
    }
    for (size_t at = 0; at < old.size();) {
        const size_t end = piece_end(old, at);
        std::string_view piece = old.substr(at, end - at);
        const std::string_view text = piece.substr(0, piece.find('\n'));
        if (!text.empty() && text[0] == ';') {
            k.remarks.append(text).push_back('\n');
        } else {
            char line[PICINFO_CLINE_SIZE];
            std::memcpy(line, piece.data(), piece.size());
            line[piece.size()] = '\0';
            picinfo_prepare_line(line);
            if (picinfo_keyword_index(line) == PICINFO_KEYWORD_END) {
                k.tail = old.substr(at);
                break;
            }
            const size_t semi = text.find(';', 1);
            if (semi != std::string_view::npos) k.remarks.append(text.substr(semi)).push_back('\n');
        }
        at = end;
    }
    return k;
}

// The folder of `path` ("." for a bare name).
std::string folder_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// The whole file from where `fd` stands; false on a read error.
bool read_all(int fd, std::string *out)
{
    char buf[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out->append(buf, static_cast<size_t>(got));
    }
}

bool same_file(const struct stat &a, const char *path)
{
    struct stat b;
    return ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string picinfo_side_name(const char *picture)
{
    std::string name(std::strlen(picture) + 5, '\0'); // room for a dot and "txt" added
    wfile_newext(name.data(), picture, "txt");
    name.resize(std::strlen(name.c_str()));
    return name;
}

FILE *picinfo_side_open(const char *name)
{
    // Looked at before it is opened: opening some devices already does something.
    struct stat st;
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Without waiting, should it have been swapped for a named pipe meanwhile.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = ::fdopen(fd, "r");
    if (f == nullptr) {
        ::close(fd);
        return nullptr;
    }
    char mark[kByteOrderMarkSize];
    if (std::fread(mark, 1, sizeof mark, f) != sizeof mark || std::memcmp(mark, kByteOrderMark, sizeof mark) != 0)
        std::rewind(f);
    return f;
}

int picinfo_side_write(const char *name, const char *picture, const char *text, FILE *log)
{
    // Links are followed, so that the file they point to is replaced and the link stays.
    char target[PATH_MAX];
    struct stat old {};
    bool exists = false;
    std::string old_bytes;
    if (::lstat(name, &old) == 0) {
        FdHandle side(::realpath(name, target) && ::stat(target, &old) == 0 && S_ISREG(old.st_mode)
                          ? ::open(target, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                          : -1);
        // Like a picture, a side file without any write permission bit is never rewritten.
        if (!side.ok() || ::fstat(side.get(), &old) != 0 || !S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 ||
            old.st_size > PICINFO_SIDE_MAX_BYTES || same_file(old, picture) || !read_all(side.get(), &old_bytes)) {
            nprintf(log, "Cannot open side file %s for putting edits.\n", name);
            return SIDE_SET_CANNOT_OPEN;
        }
        exists = true;
    } else if (errno == ENOENT && std::strlen(name) < sizeof target) {
        std::strcpy(target, name);
    } else {
        nprintf(log, "Cannot open side file %s for putting edits.\n", name);
        return SIDE_SET_CANNOT_OPEN;
    }

    const Kept kept = kept_parts(old_bytes);
    std::string bytes = kept.mark ? kByteOrderMark : "";
    bytes += kept.remarks;
    bytes += text;
    bytes += kept.tail;
    if (exists && bytes == old_bytes) return SIDE_SET_OK;

    // Written next to the side file without a name, and named only once complete and on disk.
    const std::string folder = folder_of(target);
    char tmpname[PATH_MAX];
    int named = 0;
    FdHandle tmp(wfile_tmpcreate_unnamed_in(folder.c_str(), tmpname, sizeof tmpname, &named));
    if (!tmp.ok()) {
        nprintf(log, "Cannot open temporary side file %s for writing.\n", tmpname);
        return SIDE_SET_NO_TEMPORARY;
    }
    bool ok = fd_write_all(tmp.get(), bytes.data(), bytes.size());
    if (exists) {
        ok = ok && wfile_take_attributes(tmp.get(), old, target);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ok && ::fchmod(tmp.get(), 0666 & ~mask) == 0;
    }
    ok = ok && ::fsync(tmp.get()) == 0;
    if (ok && !named) {
        named = wfile_tmplink(tmp.get(), tmpname, sizeof tmpname) == 0 ? 1 : 0;
        ok = named != 0;
    }
    ok = tmp.close() == 0 && ok;
    if (!ok) {
        if (named) ::unlink(tmpname);
        nprintf(log, "Error writing to temporary side file %s!\n", tmpname);
        return SIDE_SET_WRITE_FAILED;
    }
    if (::rename(tmpname, target) != 0) {
        ::unlink(tmpname);
        nprintf(log, "Error renaming file %s to %s!\n", tmpname, target);
        return SIDE_SET_MOVE_FAILED;
    }
    FdHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
    return SIDE_SET_OK;
}
