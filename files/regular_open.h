// Opening a text file that must be a regular file (a list of names, say): a named pipe, a
// device or a folder under its name is never read, and never opened in a way that could wait.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/holders.h"

// 1 when `name` (a link is followed) exists but is no regular file: a folder, a named pipe,
// a device or a socket.
inline int file_exists_not_regular(const char *name)
{
    struct stat st;
    return ::stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens `name` for reading as text when it is a regular file (a link to one counts). Anything
// else is not opened at all; should it be swapped in between the look and the open, the open
// does not wait (a pipe without a writer) and the file is closed again unread. Empty when the
// file can't be opened or is no regular file (errno EINVAL then).
inline FileHandle file_open_regular(const char *name)
{
    if (file_exists_not_regular(name)) {
        errno = EINVAL;
        return FileHandle();
    }
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FileHandle();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return FileHandle();
    }
    // Reading a regular file never waits; the flag goes for the plain blocking reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *file = ::fdopen(fd, "r");
    if (!file) ::close(fd);
    return FileHandle(file);
}
