/*
 * Serves reads, skips and copies from one descriptor through a single buffer. Unread bytes between
 * pos_ and len_ are used up first, and fill fetches the next block once none are left. The
 * descriptor's own position therefore stands at the end of the buffered block, ahead of what the
 * caller has consumed, so nothing else may move it between calls.
 */
#include "bytes/fd_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

bool fd_write_all(int fd, const void *data, size_t n)
{
    auto *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure too, or the loop could spin without progress.
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

size_t FdReader::read(void *dst, size_t n)
{
    auto *out = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n && (pos_ < len_ || fill())) {
        const size_t chunk = std::min(n - done, len_ - pos_);
        std::memcpy(out + done, buf_ + pos_, chunk);
        pos_ += chunk;
        done += chunk;
    }
    consumed_ += done;
    return done;
}

bool FdReader::skip(uint64_t n)
{
    const size_t buffered = len_ - pos_;
    if (n <= buffered) {
        pos_ += static_cast<size_t>(n);
        consumed_ += n;
        return true;
    }
    // With 30 bytes buffered, a skip of 100 drops those and moves the descriptor by 70.
    const uint64_t beyond = n - buffered;
    pos_ = len_ = 0;
    consumed_ += buffered;
    struct stat st;
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    // lseek goes past the end of a file without an error, so the bytes left are compared first.
    if (here < 0 || ::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size - here) < beyond) return false;
    if (::lseek(fd_, static_cast<off_t>(beyond), SEEK_CUR) < 0) return false;
    consumed_ += beyond;
    return true;
}

FdReader::Copy FdReader::copy(int out, uint64_t n)
{
    while (n > 0) {
        if (pos_ == len_ && !fill()) return Copy::short_input;
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, len_ - pos_));
        if (!fd_write_all(out, buf_ + pos_, chunk)) return Copy::write_failed;
        pos_ += chunk;
        consumed_ += chunk;
        n -= chunk;
    }
    return Copy::done;
}

bool FdReader::copy_rest(int out)
{
    if (!fd_write_all(out, buf_ + pos_, len_ - pos_)) return false;
    pos_ = len_ = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(fd_, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // These errors lead to plain reads and writes. With null offsets both descriptors have
        // advanced past what was copied, so the loop below carries on from there.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!fd_write_all(out, buf_, static_cast<size_t>(n))) return false;
    }
}

bool FdReader::fill()
{
    // Discards the buffer, so it is called only once pos_ has reached len_.
    pos_ = len_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        len_ = static_cast<size_t>(n);
        return true;
    }
}
