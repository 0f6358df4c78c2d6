#include "files/xattrs.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char kAccessAcl[] = "system.posix_acl_access";

// The names of the attributes of `path` (each zero-terminated, one after the other); empty
// when it has none or they cannot be listed.
std::vector<char> attribute_names(const char *path)
{
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::listxattr(path, nullptr, 0);
        if (size <= 0) return {};
        names.resize(static_cast<size_t>(size));
        const ssize_t got = ::listxattr(path, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            return names;
        }
        if (errno != ERANGE) return {}; // ERANGE: the list grew meanwhile, ask again
    }
    return {};
}

// The value of attribute `name` of `path`; false when it cannot be read.
bool attribute_value(const char *path, const char *name, std::vector<char> *value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path, name, nullptr, 0);
        if (size < 0) return false;
        value->resize(static_cast<size_t>(size));
        const ssize_t got = ::getxattr(path, name, value->data(), value->size());
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

} // namespace

int wfile_copy_xattrs(const char *from, int to_fd)
{
    int failed = 0;
    bool has_acl = false;
    const std::vector<char> names = attribute_names(from);
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char *name = names.data() + at;
        if (std::strcmp(name, kAccessAcl) == 0) has_acl = true;
        if (!attribute_value(from, name, &value) || ::fsetxattr(to_fd, name, value.data(), value.size(), 0) != 0)
            ++failed;
    }
    if (!has_acl) ::fremovexattr(to_fd, kAccessAcl); // ENODATA when it has none: fine
    return failed;
}

bool wfile_take_attributes(int fd, const struct stat &st, const char *from)
{
    const bool owner_kept = ::fchown(fd, st.st_uid, st.st_gid) == 0;
    if (!owner_kept) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    wfile_copy_xattrs(from, fd);
    return ::fchmod(fd, st.st_mode & 07777) == 0;
}
