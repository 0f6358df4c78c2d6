#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "picinfo/edit_comment.h"
#include "picinfo/picinfo_write.h"
#include "support/jpeg_segments.h"
#include "support/testutil.h"

namespace {

// 9 July 2011 12:05:33 UTC as FILETIME halves, and as Unix time.
constexpr uint32_t garden_high = 30162480, garden_low = 2163745920u;
constexpr time_t garden_unix = 1310213133;

class WriteEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char *t = std::getenv("TEMP")) saved_temp_ = t;
        ::setenv("TEMP", temp_.path().c_str(), 1);
        original_ = kt::read_file(kt::source_path("samples/garden.jpg"));
        ASSERT_FALSE(original_.empty());
        path_ = pics_.file("garden.jpg");
        ASSERT_TRUE(kt::write_file(path_, original_));
        pic_ = PICINFO{};
        picinfo_set_defaults(&pic_, 320, 240);
        std::snprintf(pic_.path, sizeof pic_.path, "%s", path_.c_str());
        std::snprintf(pic_.name, sizeof pic_.name, "garden.jpg");
        std::snprintf(pic_.date_text, sizeof pic_.date_text, "7-09-2011");
        std::snprintf(pic_.time_text, sizeof pic_.time_text, "14:05:33");
    }
    void TearDown() override
    {
        if (saved_temp_.empty()) ::unsetenv("TEMP");
        else ::setenv("TEMP", saved_temp_.c_str(), 1);
    }
    // picinfo_write with its standard output caught.
    int write(std::string *out)
    {
        testing::internal::CaptureStdout();
        int status = picinfo_write(&pic_);
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return status;
    }
    struct stat stat_of() const
    {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        return st;
    }
    // Puts an old last-write time on the picture.
    void age_picture()
    {
        timespec times[2] = {{978307200, 0}, {978307200, 0}}; // 1 January 2001
        ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    }

    kt::TempDir pics_, temp_;
    std::string original_, path_, saved_temp_;
    PICINFO pic_;
};

} // namespace

TEST_F(WriteEdits, EditsGoIntoTheCommentAndTheFileGetsThePicturesTime)
{
    pic_.cropped = 1;
    pic_.crop_width = 160;
    pic_.crop_height = 120;
    pic_.crop_x = 32;
    pic_.crop_y = 24;
    pic_.gamma = 1.1;
    pic_.rotation = 90;
    pic_.filetime_high = garden_high;
    pic_.filetime_low = garden_low;
    std::snprintf(pic_.caption, sizeof pic_.caption, "Our garden in July\n");
    age_picture();

    std::string out;
    ASSERT_EQ(write(&out), 0);
    EXPECT_EQ(out, "");
    const std::string text = "Date: 7-09-2011\nTime: 14:05:33\nCrop: 160 120 32 24\nGamma: 1.1\nRotate: 90\n"
                             "FileTime: 30162480 2163745920\nOur garden in July\n\n";
    // An independent reader sees the comment; every other byte is as before.
    auto rd = kt::run_program({"/usr/bin/rdjpgcom", path_});
    EXPECT_EQ(rd.out, text + "\\000\n");
    const std::string after = kt::read_file(path_);
    EXPECT_EQ(after, kt::replace_first_comment(original_, text));
    EXPECT_EQ(kt::decode_jpeg(after).samples, kt::decode_jpeg(original_).samples);

    struct stat st = stat_of();
    EXPECT_EQ(st.st_mtim.tv_sec, garden_unix);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
}

TEST_F(WriteEdits, NoTimeLeavesTheRewritesTime)
{
    age_picture();
    const time_t start = std::time(nullptr);
    std::string out;
    ASSERT_EQ(write(&out), 0);
    EXPECT_EQ(out, "");
    auto rd = kt::run_program({"/usr/bin/rdjpgcom", path_});
    EXPECT_EQ(rd.out, "Date: 7-09-2011\nTime: 14:05:33\n\\000\n"); // no "FileTime:" line
    EXPECT_GE(stat_of().st_mtim.tv_sec, start);
}

TEST_F(WriteEdits, TimeThatCannotBeSetOnlyWarns)
{
    // A "FileTime:" line can hold a time past the end of the FILETIME range; the comment is
    // still written, the file keeps the time of the rewrite, and the status is 0.
    pic_.filetime_high = 0x80000000u;
    pic_.filetime_low = 0;
    age_picture();
    const time_t start = std::time(nullptr);
    std::string out;
    ASSERT_EQ(write(&out), 0);
    EXPECT_EQ(out, "Warning:  File date could not be set correctly on " + path_ + ".\n");
    EXPECT_EQ(kt::read_file(path_),
              kt::replace_first_comment(original_, "Date: 7-09-2011\nTime: 14:05:33\nFileTime: 2147483648 0\n"));
    EXPECT_GE(stat_of().st_mtim.tv_sec, start);
}

TEST_F(WriteEdits, FailuresAreReportedAndTouchNothing)
{
    pic_.filetime_high = garden_high;
    pic_.filetime_low = garden_low;
    struct Case {
        const char *name;
        mode_t mode;
        std::string bytes;
        int status;
        std::string message;
    } cases[] = {
        {"read-only", 0444, original_, -1, "Cannot open jpeg file " + path_ + " for putting comments.\n"},
        {"one byte", 0644, "\xFF", -3, "File " + path_ + " is < 2 bytes.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(path_.c_str(), 0644);
        ASSERT_TRUE(kt::write_file(path_, c.bytes));
        ::chmod(path_.c_str(), c.mode);
        age_picture();
        std::string out;
        EXPECT_EQ(write(&out), c.status);
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(kt::read_file(path_), c.bytes);
        EXPECT_EQ(stat_of().st_mtim.tv_sec, 978307200); // times not set after a failure
    }
}
