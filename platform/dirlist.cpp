#include "platform/dirlist.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

uint32_t attributes(const char *name, const struct statx &sx)
{
    uint32_t attr = 0;
    if (S_ISDIR(sx.stx_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(sx.stx_mode)) attr |= FILE_ATTRIBUTE_SYSTEM;
    if ((sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        attr |= FILE_ATTRIBUTE_HIDDEN;
    return attr;
}

} // namespace

bool win_list_folder(const char *folder, const std::function<bool(const char *name)> &keep,
                     std::vector<WIN32_FIND_DATAA> *entries)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder[0] ? folder : "."));
    if (!dir) return false;
    const int fd = ::dirfd(dir.get());
    constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
    while (const struct dirent *e = ::readdir(dir.get())) {
        if (std::strlen(e->d_name) >= sizeof(WIN32_FIND_DATAA::cFileName) || !keep(e->d_name)) continue;
        struct statx sx;
        if (::statx(fd, e->d_name, 0, kWanted, &sx) != 0 &&
            ::statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, kWanted, &sx) != 0)
            continue;
        WIN32_FIND_DATAA data = {};
        data.dwFileAttributes = attributes(e->d_name, sx);
        data.ftLastWriteTime = win_filetime_from_statx(sx.stx_mtime);
        data.ftLastAccessTime = win_filetime_from_statx(sx.stx_atime);
        data.ftCreationTime = (sx.stx_mask & STATX_BTIME) ? win_filetime_from_statx(sx.stx_btime) : data.ftLastWriteTime;
        if (!S_ISDIR(sx.stx_mode)) {
            data.nFileSizeLow = static_cast<uint32_t>(sx.stx_size);
            data.nFileSizeHigh = static_cast<uint32_t>(sx.stx_size >> 32);
        }
        std::memcpy(data.cFileName, e->d_name, std::strlen(e->d_name) + 1);
        data.unixOwner = sx.stx_uid;
        data.unixMode = sx.stx_mode;
        entries->push_back(data);
    }
    return true;
}

bool win_list_names(const char *folder, const std::function<bool(const char *name)> &keep,
                    std::vector<std::string> *names)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder[0] ? folder : "."));
    if (!dir) return false;
    while (const struct dirent *e = ::readdir(dir.get()))
        if (std::strlen(e->d_name) < sizeof(WIN32_FIND_DATAA::cFileName) && keep(e->d_name)) names->emplace_back(e->d_name);
    return true;
}
