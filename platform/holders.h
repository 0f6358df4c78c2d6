// Owners of open files: a stdio stream and a file descriptor, each closed at the end of its
// scope unless closed before.
#pragma once
#include <cstdio>
#include <memory>
#include <unistd.h>

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
// An open stdio stream; null when the open failed.
using FileHandle = std::unique_ptr<FILE, FileCloser>;

inline FileHandle file_open(const char *name, const char *mode) { return FileHandle(std::fopen(name, mode)); }

// A stream over an open file descriptor, which the stream then owns; when no stream can be
// made the descriptor is closed and the handle is empty.
inline FileHandle file_from_fd(int fd, const char *mode)
{
    FILE *file = ::fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
    return FileHandle(file);
}

// An open file descriptor; -1 when the open failed.
class FdHandle {
public:
    explicit FdHandle(int fd) : fd_(fd) {}
    ~FdHandle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FdHandle(const FdHandle &) = delete;
    FdHandle &operator=(const FdHandle &) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Holds `fd` from now on, closing the one held before.
    void reset(int fd)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, for callers that must know whether closing worked; the close's result.
    int close()
    {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};
