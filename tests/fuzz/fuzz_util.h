// Shared by the fuzz targets: the readers under test take file names, so each input is
// written to a file in a private folder (on /dev/shm when it exists, so no disk is touched).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp/bmp_limits.h"

namespace fz {

// Pictures in fuzz runs are held to 16 megapixels (the limit is a setting): a small file may
// rightly describe a large picture (an arithmetic-coded JPEG or a JPEG 2000 file of one
// colour), and decoding those at full size would only make the runs slow, not find faults.
inline const bool pixel_limit_set = (bmp_set_max_pixels(16'000'000), true);

inline void remove_folder_at_exit();

// The private folder, made on first use and removed (with its files) when the program ends.
inline const std::string &folder()
{
    static const std::string path = [] {
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string templ = base + "/kadrex-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        return templ;
    }();
    static const bool registered = (std::atexit(remove_folder_at_exit), true);
    (void)registered;
    return path;
}

inline std::string file(const char *name) { return folder() + "/" + name; }

// Writes the bytes as the whole content of `name` in the private folder; the full path.
inline std::string write(const char *name, const uint8_t *data, size_t size)
{
    std::string path = file(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0) std::abort();
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    return path;
}

inline std::string write(const char *name, const std::string &bytes)
{
    return write(name, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

inline std::string read(const std::string &path)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

inline int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

inline void remove_folder_at_exit()
{
    ::nftw(folder().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace fz
