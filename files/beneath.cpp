#include "files/beneath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// openat2 through syscall(2): the C library has no wrapper. -1 with errno ENOSYS where the
// kernel has no openat2.
int openat2_call(int dirfd, const char *rel, int flags, mode_t mode)
{
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dirfd, rel, &how, sizeof how));
#else
    (void)dirfd, (void)rel, (void)flags, (void)mode;
    errno = ENOSYS;
    return -1;
#endif
}

// Part by part, each opened with O_NOFOLLOW beneath the one before.
int open_by_parts(int dirfd, std::string_view rel, int flags, mode_t mode)
{
    if (rel.empty() || rel.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    int at = dirfd;
    int held = -1;
    for (;;) {
        const size_t slash = rel.find('/');
        const std::string_view part = rel.substr(0, slash);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) {
            if (held >= 0) ::close(held);
            errno = EXDEV;
            return -1;
        }
        char name[256];
        std::memcpy(name, part.data(), part.size());
        name[part.size()] = '\0';
        const bool last = slash == std::string_view::npos;
        const int fd = last ? ::openat(at, name, flags | O_NOFOLLOW, mode)
                            : ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        if (held >= 0) ::close(held);
        if (fd < 0 || last) {
            errno = saved;
            return fd;
        }
        held = at = fd;
        rel.remove_prefix(slash + 1);
    }
}

} // namespace

int beneath_open(int dirfd, const char *rel, int flags, mode_t mode)
{
    flags |= O_CLOEXEC;
    const int fd = openat2_call(dirfd, rel, flags, mode);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    // No openat2 (an old kernel, or one a sandbox forbids).
    return beneath_open_by_parts(dirfd, rel, flags, mode);
}

int beneath_open_by_parts(int dirfd, const char *rel, int flags, mode_t mode)
{
    return open_by_parts(dirfd, rel, flags | O_CLOEXEC, mode);
}

int beneath_unnamed(int dirfd, mode_t mode)
{
    return ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int beneath_link(int fd, int dirfd, const char *name)
{
    // By the descriptor's entry in /proc (no privilege needed); without /proc, AT_EMPTY_PATH
    // does the same for a privileged process.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, dirfd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENOENT && ::linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}
