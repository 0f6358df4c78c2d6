#include "files/tempname.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/beneath.h"

namespace {

constexpr const char *prefix = "tmp";
constexpr int create_attempts = 100;

bool is_folder(const char *path)
{
    struct stat st;
    return ::stat(*path ? path : ".", &st) == 0 && S_ISDIR(st.st_mode);
}

// The four hexadecimal digits of the next name: consecutive numbers from a random start, so
// that two processes rarely try the same names.
unsigned next_number()
{
    // Shared by every thread that makes names: atomic, started once.
    static std::atomic<unsigned> number{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    return number.fetch_add(1) & 0xFFFFu;
}

// "<folder>/tmpXXXX.tmp" for a number whose name is free; false when the name does not fit in
// `size` or every number is taken.
bool make_name(const char *folder, char *dst, size_t size)
{
    size_t flen = std::strlen(folder);
    const char *sep = flen == 0 || folder[flen - 1] == '/' || folder[flen - 1] == '\\' ? "" : "/";
    for (unsigned tries = 0; tries <= 0xFFFFu; ++tries) {
        int len = std::snprintf(dst, size, "%s%s%s%04X.tmp", folder, sep, prefix, next_number());
        if (len < 0 || static_cast<size_t>(len) >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        struct stat st;
        if (::lstat(dst, &st) != 0 && errno == ENOENT) return true;
    }
    errno = EEXIST;
    return false;
}

int create_exclusive(const char *name)
{
    return ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

int wfile_prepdir(const char *name)
{
    std::string part;
    for (size_t i = 0; name[i]; ++i) {
        if (name[i] == '/' && i > 0) {
            part.assign(name, i);
            struct stat st;
            if (::stat(part.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return -1;
            } else if (::mkdir(part.c_str(), 0777) != 0 && !is_folder(part.c_str())) {
                return -2;
            }
        }
    }
    return 0;
}

const char *wfile_tmpfolder()
{
    // A folder that isn't there is never made: a mistyped or stale setting must not plant
    // folders, and a folder we can't write in would only fail later.
    for (const char *var : {"TEMP", "TMP", "TMPDIR"}) {
        const char *folder = std::getenv(var);
        if (folder && *folder && is_folder(folder) && ::access(folder, W_OK | X_OK) == 0) return folder;
    }
    return is_folder(P_tmpdir) && ::access(P_tmpdir, W_OK | X_OK) == 0 ? P_tmpdir : "";
}

std::string wfile_tempname()
{
    char name[WFILE_TMPNAME_SIZE];
    const char *folder = wfile_tmpfolder();
    if (!*folder || !make_name(folder, name, sizeof name)) name[0] = '\0';
    return name;
}

int wfile_tmpdir_create(char *dst)
{
    const char *folder = wfile_tmpfolder();
    if (!*folder) {
        dst[0] = '\0';
        errno = ENOENT;
        return -1;
    }
    const size_t flen = std::strlen(folder);
    const char *sep = folder[flen - 1] == '/' ? "" : "/";
    const int len = std::snprintf(dst, WFILE_TMPNAME_SIZE, "%s%s%sXXXXXX", folder, sep, prefix);
    if (len < 0 || static_cast<size_t>(len) >= WFILE_TMPNAME_SIZE) {
        dst[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    return ::mkdtemp(dst) ? 0 : -1; // made 0700
}

namespace {

int remove_entry(const char *path, const struct stat *, int type, struct FTW *)
{
    return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

int wfile_remove_tree(const char *path)
{
    // Depth first, and links are removed, never followed.
    struct stat st;
    if (::lstat(path, &st) != 0 && errno == ENOENT) return 0;
    return ::nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}

void wfile_abstmpnam(char *dst) { std::snprintf(dst, WFILE_TMPNAME_SIZE, "%s", wfile_tempname().c_str()); }

int wfile_tmpcreate(char *dst)
{
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        wfile_abstmpnam(dst);
        if (!*dst) {
            errno = ENOENT;
            return -1;
        }
        int fd = create_exclusive(dst);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int wfile_tmpcreate_in(const char *folder, char *dst, size_t size)
{
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        if (!make_name(folder, dst, size)) return -1;
        int fd = create_exclusive(dst);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

namespace {

// The folder part of a file name ("." for a name without one).
std::string folder_of(const char *name)
{
    const char *slash = std::strrchr(name, '/');
    if (slash == nullptr) return ".";
    if (slash == name) return "/";
    return std::string(name, static_cast<size_t>(slash - name));
}

// An unnamed file in `folder`, readable and writable by its owner only; -1 when the file
// system can't make one (the caller then creates a named file).
int open_unnamed(const std::string &folder)
{
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

} // namespace

int wfile_tmpcreate_unnamed(char *dst, int *named)
{
    wfile_abstmpnam(dst);
    if (!*dst) {
        errno = ENOENT;
        return -1;
    }
    int fd = open_unnamed(folder_of(dst));
    if (fd >= 0) {
        *named = 0;
        return fd;
    }
    *named = 1;
    return wfile_tmpcreate(dst);
}

int wfile_tmpcreate_unnamed_in(const char *folder, char *dst, size_t size, int *named)
{
    if (!make_name(folder, dst, size)) return -1;
    int fd = open_unnamed(folder);
    if (fd >= 0) {
        *named = 0;
        return fd;
    }
    *named = 1;
    return wfile_tmpcreate_in(folder, dst, size);
}

int wfile_tmplink(int fd, char *dst, size_t size)
{
    const std::string folder = folder_of(dst);
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        const int e = beneath_link(fd, AT_FDCWD, dst);
        if (e == 0) return 0;
        errno = e;
        if (e != EEXIST) return -1;
        if (!make_name(folder.c_str(), dst, size)) return -1;
    }
    errno = EEXIST;
    return -1;
}
