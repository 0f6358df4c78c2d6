#include "files/tempname.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char tname[WFILE_TMPNAME_SIZE];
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
    static unsigned number = std::random_device{}() ^ static_cast<unsigned>(::getpid());
    return number++ & 0xFFFFu;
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

char *wfile_tempname()
{
    const char *folder = std::getenv("TEMP");
    if (folder == nullptr) folder = std::getenv("TMP");
    if (folder == nullptr) folder = ".";

    size_t flen = std::strlen(folder);
    bool needs_sep = flen > 0 && folder[flen - 1] != '/' && folder[flen - 1] != '\\';
    std::snprintf(tname, sizeof tname, "%s%s%s", folder, needs_sep ? "/" : "", prefix);
    wfile_prepdir(tname);
    if (is_folder(folder) && make_name(folder, tname, sizeof tname)) return tname;

    // The temporary folder cannot hold files: fall back to the system's temporary folder.
    const char *fallback = std::getenv("TMPDIR");
    if (fallback == nullptr || !*fallback || !is_folder(fallback)) fallback = P_tmpdir;
    if (!make_name(fallback, tname, sizeof tname)) tname[0] = '\0';
    return tname;
}

void wfile_abstmpnam(char *dst) { std::snprintf(dst, WFILE_TMPNAME_SIZE, "%s", wfile_tempname()); }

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
