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

#include "bytes/fd_reader.h"
#include "bytes/jpeg_walk.h"
#include "console/console.h"
#include "platform/holders.h"
#include "files/tempname.h"
#include "files/xattrs.h"
#include "mem/zyq_mem.h"

namespace {

// The longest text a comment segment can hold: its length field counts itself and the zero.
constexpr size_t max_comment_text = 0xFFFF - 3;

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
        if (!fd_write_all(out, static_cast<const char *>(part.iov_base) + done, part.iov_len - done)) return false;
        done = 0;
    }
    return true;
}

// Writes the picture read from `in` with its first comment replaced to `out`. Returns 0 or the
// status of the failure; `first` gets the first two bytes of the picture.
int write_new_picture(int in, int out, const char *text, unsigned *first)
{
    FdReader src(in);
    switch (jpeg_walk_start(src, first)) {
    case JpegStart::ok: break;
    case JpegStart::short_file: return JCOM_SET_SHORT_FILE;
    case JpegStart::not_jpeg: return JCOM_SET_NOT_JPEG;
    }
    const unsigned char soi[2] = {0xFF, 0xD8};
    if (!fd_write_all(out, soi, sizeof soi)) return JCOM_SET_WRITE_START;

    JpegSegment seg;
    for (;;) {
        if (!jpeg_walk_next(src, &seg)) return JCOM_SET_NO_END_KEY;
        if (seg.marker == JPEG_MARKER_COM || seg.marker == JPEG_MARKER_SOS) break;
        // A segment that can't be stepped over ends the walk before anything is dropped.
        if (seg.length < 2) return JCOM_SET_NO_END_KEY;
        if (!jpeg_write_head(out, seg)) return JCOM_SET_WRITE_HEAD;
        switch (src.copy(out, seg.body())) {
        case FdReader::Copy::done: break;
        case FdReader::Copy::short_input: return JCOM_SET_TRUNCATED;
        case FdReader::Copy::write_failed: return JCOM_SET_WRITE_BODY;
        }
    }
    if (!write_comment(out, text)) return JCOM_SET_WRITE_COMMENT;
    if (seg.marker == JPEG_MARKER_COM) {
        // The old comment is dropped (with any fill bytes before it); a body reaching past
        // the end of the file would take the picture data with it, so it counts as a
        // premature end.
        if (!src.skip(seg.body())) return JCOM_SET_SKIP_FAILED;
    } else if (!jpeg_write_head(out, seg)) {
        return JCOM_SET_WRITE_REST;
    }
    return src.copy_rest(out) ? JCOM_SET_OK : JCOM_SET_WRITE_REST;
}

// Gives the new file the picture's owner and group (when allowed), its extended attributes
// and ACLs (where the file system takes them) and its permission bits.
bool take_mode(int fd, const struct stat &picture, const char *target)
{
    return wfile_take_attributes(fd, picture, target);
}

// True when the first comment of the picture read from `fd` (from its start) already holds
// exactly `text` and its zero byte, as write_comment would write it.
bool comment_holds(int fd, const char *text)
{
    const size_t len = std::min(std::strlen(text), max_comment_text);
    FdReader src(fd);
    unsigned first = 0;
    if (jpeg_walk_start(src, &first) != JpegStart::ok) return false;
    for (JpegSegment seg; jpeg_walk_next(src, &seg) && seg.marker != JPEG_MARKER_SOS;) {
        if (seg.marker == JPEG_MARKER_COM) {
            if (seg.length < 2 || seg.body() != len + 1) return false;
            char stored[max_comment_text + 1];
            return src.read(stored, len + 1) == len + 1 && std::memcmp(stored, text, len) == 0 && stored[len] == '\0';
        }
        if (!jpeg_walk_skip(src, seg)) break;
    }
    return false;
}

void sync_folder(const char *folder)
{
    FdHandle dir(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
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
        if (!take_mode(tmpfd, picture, target)) return false;
        if (::rename(tmpname, target) == 0) {
            sync_folder(folder);
            return true;
        }
        if (errno != EXDEV) return false;
    }

    // The copy gets its name only when it is complete (see bmp_jpeg_set_comments).
    char copyname[PATH_MAX];
    int copy_named = 0;
    FdHandle copy(wfile_tmpcreate_unnamed_in(folder, copyname, sizeof copyname, &copy_named));
    if (!copy.ok()) return false;
    bool ok = ::lseek(tmpfd, 0, SEEK_SET) == 0;
    if (ok) {
        FdReader src(tmpfd);
        ok = src.copy_rest(copy.get());
    }
    ok = ok && take_mode(copy.get(), picture, target) && ::fsync(copy.get()) == 0;
    if (ok && !copy_named) copy_named = ok = wfile_tmplink(copy.get(), copyname, sizeof copyname) == 0;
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
    case JCOM_SET_SHORT_FILE: nprintf(log, "File %s is < 2 bytes.\n", path); break;
    case JCOM_SET_NOT_JPEG: nprintf(log, "First two bytes of file %s aren't JPEG-like, = %04X\n", path, first); break;
    case JCOM_SET_NO_END_KEY: nprintf(log, "Ending key not found in JPEG file %s.\n", path); break;
    case JCOM_SET_SKIP_FAILED:
    case JCOM_SET_TRUNCATED:
    case JCOM_SET_CLOSE_PICTURE: nprintf(log, "Premature EOF in JPEG file %s!\n", path); break;
    case JCOM_SET_MOVE_TEMPORARY:
        nprintf(log, "Error renaming file %s to %s!\nTemporary file %s not deleted!\n", tmpname, path, tmpname);
        break;
    default: nprintf(log, "Error writing to temporary JPEG file %s!\nFile NOT deleted.\n", tmpname); break;
    }
}

} // namespace

int bmp_jpeg_get_comments(const char *path, char **text, FILE *log)
{
    FdHandle file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.ok()) {
        nprintf(log, "Cannot open jpeg file %s for getting comments.\n", path);
        return JCOM_GET_CANNOT_OPEN;
    }
    FdReader src(file.get());
    unsigned first = 0;
    switch (jpeg_walk_start(src, &first)) {
    case JpegStart::ok: break;
    case JpegStart::short_file: nprintf(log, "File %s is < 2 bytes.\n", path); return JCOM_GET_SHORT_FILE;
    case JpegStart::not_jpeg:
        nprintf(log, "First two bytes of file %s aren't JPEG-like, = %04X\n", path, first);
        return JCOM_GET_NOT_JPEG;
    }
    for (JpegSegment seg; jpeg_walk_next(src, &seg) && seg.marker != JPEG_MARKER_SOS;) {
        if (seg.marker == JPEG_MARKER_COM) {
            // A length field below 2 gives an empty text.
            const uint32_t body = seg.body();
            if (!zyq_mem_alloc_warn(text, static_cast<int32_t>(body + 2), "bmp_jpeg_get_comments"))
                return JCOM_GET_NO_MEMORY;
            const size_t got = src.read(*text, body);
            (*text)[body] = '\0';
            if (got < body) {
                nprintf(log, "Comments from JPEG file %s may not be complete!\n", path);
                return JCOM_GET_INCOMPLETE;
            }
            return JCOM_GET_OK;
        }
        if (!jpeg_walk_skip(src, seg)) break;
    }
    nprintf(log, "No comments in JPEG file %s.\n", path);
    return JCOM_GET_NO_COMMENT;
}

int bmp_jpeg_set_comments(const char *path, const char *text, FILE *log)
{
    // Links are followed, so that the picture itself is rewritten and the link stays.
    char target[PATH_MAX];
    struct stat picture;
    FdHandle pic(::realpath(path, target) ? ::open(target, O_RDWR | O_CLOEXEC | O_NOCTTY) : -1);
    // A picture without any write permission bit is read-only for every user, root included.
    if (!pic.ok() || ::fstat(pic.get(), &picture) != 0 || !S_ISREG(picture.st_mode) || (picture.st_mode & 0222) == 0) {
        nprintf(log, "Cannot open jpeg file %s for putting comments.\n", path);
        return JCOM_SET_CANNOT_OPEN;
    }
    // A comment that already reads as the new one is left alone: the file keeps its inode,
    // and with it its hard links, and nothing is written.
    if (comment_holds(pic.get(), text)) return JCOM_SET_OK;
    if (::lseek(pic.get(), 0, SEEK_SET) != 0) {
        nprintf(log, "Cannot open jpeg file %s for putting comments.\n", path);
        return JCOM_SET_CANNOT_OPEN;
    }
    // The new file is written without a name and named only once it is complete and on disk,
    // so that a kill at any moment leaves either nothing or a complete file behind.
    char tmpname[WFILE_TMPNAME_SIZE];
    int named = 0;
    FdHandle tmp(wfile_tmpcreate_unnamed(tmpname, &named));
    if (!tmp.ok()) {
        nprintf(log, "Cannot open temporary jpeg file %s for writing.\n", tmpname);
        return JCOM_SET_NO_TEMPORARY;
    }

    unsigned first = 0;
    int status = write_new_picture(pic.get(), tmp.get(), text, &first);
    // The new file must be complete on disk before it can take the picture's place.
    if (status == JCOM_SET_OK && pic.close() != 0) status = JCOM_SET_CLOSE_PICTURE;
    if (status == JCOM_SET_OK && ::fsync(tmp.get()) != 0) status = JCOM_SET_CLOSE_TEMPORARY;
    if (status == JCOM_SET_OK && !named) {
        named = wfile_tmplink(tmp.get(), tmpname, sizeof tmpname) == 0;
        if (!named) status = JCOM_SET_CLOSE_TEMPORARY;
    }
    if (status == JCOM_SET_OK && !move_into_place(tmp.get(), tmpname, target, picture)) status = JCOM_SET_MOVE_TEMPORARY;
    tmp.close();
    if (status == JCOM_SET_OK) return JCOM_SET_OK;

    // Only a complete file that could not be moved is kept; an incomplete one (a full disk)
    // would only take the space that is missing.
    if (status != JCOM_SET_MOVE_TEMPORARY && named) ::unlink(tmpname);
    report_set_failure(log, status, path, tmpname, first);
    return status;
}
