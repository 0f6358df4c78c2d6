#include "files/wfile_path.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSeparator = '/';

// Position just after the last slash of `s` (0 when there is none).
size_t after_last_slash(const char *s)
{
    size_t cut = 0;
    for (size_t i = 0; s[i]; ++i)
        if (wfile_eitherslash(s[i])) cut = i + 1;
    return cut;
}

// Position of the dot that starts the extension of the last component, or npos.
size_t ext_dot(const char *s)
{
    // Scanning backwards stops at a slash or colon, so a folder's dot never counts: "x.tar.gz"
    // gives 5, "a.b/c" gives npos.
    for (size_t i = std::strlen(s); i > 0; --i) {
        char c = s[i - 1];
        if (c == '.') return i - 1;
        if (wfile_eitherslash(c) || c == ':') break;
    }
    return std::string::npos;
}

// Copies `src` into `dst` unless they are the same string or `src` is NULL.
void copy_in(char *dst, const char *src)
{
    // memmove, because `src` may point into `dst`.
    if (src && src != dst) std::memmove(dst, src, std::strlen(src) + 1);
}

} // namespace

int wfile_eitherslash(int c) { return c == '/' || c == '\\'; }

WfileStatus wfile_status(const char *name)
{
    struct stat st;
    if (::stat(name, &st) != 0) return WFILE_MISSING;
    return S_ISDIR(st.st_mode) ? WFILE_FOLDER : WFILE_FILE;
}

int wfile_is_regular_file(const char *name)
{
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

int wfile_is_symlink(const char *name)
{
    struct stat st;
    return ::lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

const char *wfile_ext(const char *name)
{
    size_t dot = ext_dot(name);
    // Without an extension this points at the terminator: an empty string, never null.
    return dot == std::string::npos ? name + std::strlen(name) : name + dot + 1;
}

char *wfile_ext(char *name) { return const_cast<char *>(wfile_ext(static_cast<const char *>(name))); }

void wfile_newext(char *dst, const char *src, const char *ext)
{
    copy_in(dst, src);
    // "txt" and ".txt" act alike; a null or empty `ext` removes the extension with its dot.
    if (ext && *ext == '.') ++ext;
    bool has_ext = ext && *ext;
    size_t dot = ext_dot(dst);
    if (dot != std::string::npos) {
        if (has_ext) std::memmove(dst + dot + 1, ext, std::strlen(ext) + 1);
        else dst[dot] = '\0';
    } else if (has_ext) {
        size_t len = std::strlen(dst);
        dst[len] = '.';
        std::memmove(dst + len + 1, ext, std::strlen(ext) + 1);
    }
}

void wfile_basepath(char *dst, const char *src)
{
    copy_in(dst, src);
    dst[after_last_slash(dst)] = '\0';
}

int wfile_basespec(char *dst, const char *src)
{
    if (!src) src = dst;
    const char *part = src + after_last_slash(src);
    size_t len = std::strlen(part);
    if (len == 0) {
        // The result is 0 here although `dst` receives three characters and a terminator.
        std::memcpy(dst, "*.*", 4);
        return 0;
    }
    std::memmove(dst, part, len + 1);
    return static_cast<int>(len);
}

std::string wfile_basespec(const char *path)
{
    const char *part = path + after_last_slash(path);
    return *part ? std::string(part) : std::string("*.*");
}

void wfile_fullname(char *dst, const char *folder, const char *name)
{
    // `name` may point into `dst`; keep it before `dst` changes.
    std::string tail(name);
    copy_in(dst, folder);
    size_t len = std::strlen(dst);
    // An empty folder gets no slash, which would turn a relative name into an absolute one.
    if (len > 0 && !wfile_eitherslash(dst[len - 1])) dst[len++] = kSeparator;
    std::memcpy(dst + len, tail.c_str(), tail.size() + 1);
}

void wfile_noslash(char *dst, const char *src)
{
    copy_in(dst, src);
    size_t len = std::strlen(dst);
    // A lone "/" stays, since it is the root.
    if (len > 1 && wfile_eitherslash(dst[len - 1])) dst[len - 1] = '\0';
}

void wfile_unique_part(char *a, const char *b)
{
    size_t n = 0;
    while (a[n] && a[n] == b[n]) ++n;
    // "/usr/lib" against "/usr" stops at the slash; skipping it leaves "lib".
    if (wfile_eitherslash(a[n])) ++n;
    std::memmove(a, a + n, std::strlen(a + n) + 1);
}

std::string wfile_get_wd()
{
    // The C library sizes the buffer itself, so no folder is too deep.
    char *wd = ::getcwd(nullptr, 0);
    if (!wd) return {};
    std::string folder(wd);
    std::free(wd);
    return folder;
}

double wfile_size(const char *name)
{
    std::string full = name;
    if (!wfile_eitherslash(name[0])) {
        std::string wd = wfile_get_wd();
        // Two extra bytes hold the separator and the terminator.
        std::string joined(wd.size() + full.size() + 2, '\0');
        wfile_fullname(joined.data(), wd.c_str(), name);
        full = joined.c_str();
    }
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer.
    int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1.0;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok ? static_cast<double>(st.st_size) : -1.0;
}
