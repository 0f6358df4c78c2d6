#include "platform/dirlist.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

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

// A large folder's entries are looked up on several threads at once (each lookup waits on the
// system alone): from this many entries on, a few thousand for each thread.
constexpr size_t kEntriesForThreads = 2048;
constexpr size_t kEntriesPerThread = 2048;
constexpr unsigned kMostThreads = 4;

// Fills the listed entry whose name is set from the system's look at it (the link followed,
// or the link itself when it leads nowhere); false when it vanished meanwhile.
bool look_up(int fd, WIN32_FIND_DATAA *data)
{
    constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
    const char *name = data->cFileName;
    struct statx sx;
    if (::statx(fd, name, 0, kWanted, &sx) != 0 && ::statx(fd, name, AT_SYMLINK_NOFOLLOW, kWanted, &sx) != 0)
        return false;
    data->dwFileAttributes = attributes(name, sx);
    data->ftLastWriteTime = win_filetime_from_statx(sx.stx_mtime);
    data->ftLastAccessTime = win_filetime_from_statx(sx.stx_atime);
    data->ftCreationTime = (sx.stx_mask & STATX_BTIME) ? win_filetime_from_statx(sx.stx_btime) : data->ftLastWriteTime;
    if (!S_ISDIR(sx.stx_mode)) {
        data->nFileSizeLow = static_cast<uint32_t>(sx.stx_size);
        data->nFileSizeHigh = static_cast<uint32_t>(sx.stx_size >> 32);
    }
    data->unixOwner = sx.stx_uid;
    data->unixMode = sx.stx_mode;
    return true;
}

} // namespace

bool win_list_folder(const char *folder, const std::function<bool(const char *name)> &keep,
                     std::vector<WIN32_FIND_DATAA> *entries)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder[0] ? folder : "."));
    if (!dir) return false;
    const int fd = ::dirfd(dir.get());
    // The names first, then each entry looked up (a vanished one marked by an empty name).
    const size_t first = entries->size();
    while (const struct dirent *e = ::readdir(dir.get())) {
        const size_t len = std::strlen(e->d_name);
        if (len >= sizeof(WIN32_FIND_DATAA::cFileName) || !keep(e->d_name)) continue;
        WIN32_FIND_DATAA &data = entries->emplace_back();
        data = {};
        std::memcpy(data.cFileName, e->d_name, len + 1);
    }
    WIN32_FIND_DATAA *listed = entries->data() + first;
    const size_t n = entries->size() - first;
    auto look_up_range = [fd, listed](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (!look_up(fd, &listed[i])) listed[i].cFileName[0] = '\0';
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = n < kEntriesForThreads ? 1 : std::min<size_t>({cores, kMostThreads, n / kEntriesPerThread});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(look_up_range, n * t / threads, n * (t + 1) / threads);
    look_up_range(0, n / threads);
    for (std::thread &h : helpers) h.join();
    entries->erase(std::remove_if(entries->begin() + static_cast<std::ptrdiff_t>(first), entries->end(),
                                  [](const WIN32_FIND_DATAA &d) { return d.cFileName[0] == '\0'; }),
                   entries->end());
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
