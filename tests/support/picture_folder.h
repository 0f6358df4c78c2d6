// A folder of JPEG pictures made for a test, each with a known file time and optional first
// comment, remembered as it was made so that what a run saved can be checked byte for byte.
// Header only: it uses GoogleTest's assertions, which the benchmarks sharing the support
// library don't link.
#pragma once
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>

#include "support/jpeg_segments.h"
#include "support/testutil.h"

namespace kt {

class PictureFolder {
public:
    // File times count in hours from this moment: 13 March 2011, 07:06:40 UTC.
    static constexpr time_t base_time = 1300000000;
    static time_t when(int hours) { return base_time + hours * 3600; }

    const std::string &path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }

    // A width x height picture named `name`, `hours` after base_time by its file time, with
    // `comment` (when not empty) as its first comment. Returns its path.
    std::string picture(const std::string &name, int hours, const std::string &comment = "", int width = 64,
                        int height = 48);
    // Sets a file's access and last-write times.
    static bool set_time(const std::string &path, time_t t);

    // The picture holds exactly `text` as its first comment (also for rdjpgcom, and for
    // exiftool when `exiftool` is set), every other byte as it was made, and its file time is `t`.
    void expect_stored(const std::string &path, const std::string &text, time_t t, bool exiftool = false);
    // The picture is byte for byte as it was made.
    void expect_untouched(const std::string &path);

private:
    TempDir dir_;
    std::map<std::string, std::string> originals_;
};

inline std::string PictureFolder::picture(const std::string &name, int hours, const std::string &comment,
                                          int width, int height)
{
    JpegDesc desc;
    desc.width = width;
    desc.height = height;
    if (!comment.empty()) desc.markers.push_back({0xFE, comment + std::string(1, '\0')});
    const std::string path = dir_.file(name);
    EXPECT_TRUE(write_file(path, make_jpeg_bytes(desc)));
    EXPECT_TRUE(set_time(path, when(hours))) << path;
    originals_[path] = read_file(path);
    return path;
}

inline bool PictureFolder::set_time(const std::string &path, time_t t)
{
    timeval tv[2] = {{t, 0}, {t, 0}};
    return utimes(path.c_str(), tv) == 0;
}

inline void PictureFolder::expect_stored(const std::string &path, const std::string &text, time_t t, bool exiftool)
{
    SCOPED_TRACE(path);
    EXPECT_EQ(run_program({"/usr/bin/rdjpgcom", path}).out, text + "\\000\n");
    // Every byte but the comment's as before (compared whole; the comment is shown above).
    EXPECT_TRUE(read_file(path) == replace_first_comment(originals_[path], text));
    if (exiftool) {
        EXPECT_EQ(run_program({"/usr/bin/exiftool", "-b", "-Comment", path}).out, text);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, t);
}

inline void PictureFolder::expect_untouched(const std::string &path)
{
    SCOPED_TRACE(path);
    EXPECT_TRUE(read_file(path) == originals_[path]);
}

} // namespace kt
