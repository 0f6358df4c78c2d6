/*
 * Runs picinfo_write on real picture files in a temporary folder and checks its status, its
 * standard output, the bytes left on disk and the file times. The fixture copies a sample JPEG and
 * points pic_ at it; each test then changes pic_ or the files and calls write(). For the JPEG the
 * edits are expected in the picture's comment, for the PNG in a .txt file beside it. Inode numbers
 * and folder listings tell a replaced file from one left alone, and age_picture() comes before the
 * write() whose effect on the time is checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <vector>
#include <algorithm>
#include <string>
#include <sys/stat.h>

#include "picinfo/edit_comment.h"
#include "picinfo/picinfo_write.h"
#include "support/jpeg_segments.h"
#include "support/testutil.h"

namespace {

// 9 July 2011 12:05:33 UTC as FILETIME halves, and as Unix time.
constexpr uint32_t garden_high = 30162480, garden_low = 2163745920u;
// Worked out: (30162480 * 2^32 + 2163745920) / 10^7 = 12954686733 seconds since 1601, less the
// 11644473600 seconds up to 1970, gives 1310213133. The division leaves no remainder, so a
// correctly set time has zero nanoseconds.
constexpr time_t garden_unix = 1310213133;

class WriteEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset TEMP leaves saved_temp_ empty, which TearDown reads as "unset it again".
        if (const char *t = std::getenv("TEMP")) saved_temp_ = t;
        ::setenv("TEMP", temp_.path().c_str(), 1);
        original_ = kt::read_file(kt::source_path("samples/garden.jpg"));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an empty
        // sample.
        ASSERT_FALSE(original_.empty());
        path_ = pics_.file("garden.jpg");
        ASSERT_TRUE(kt::write_file(path_, original_));
        pic_ = PICINFO{};
        picinfo_set_defaults(&pic_, 320, 240);
        pic_.path = path_;
        pic_.name = "garden.jpg";
        std::snprintf(pic_.date_text, sizeof pic_.date_text, "7-09-2011");
        // Two hours ahead of the UTC time in garden_unix. The texts and the FILETIME halves are
        // separate inputs, so a file time taken from the texts by mistake would show up.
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
        // Flushed while the capture is still in place, so buffered output lands in the string.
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
        // In a helper, ASSERT returns from the helper alone; the calling test goes on.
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
    // The crop line has width and height before x and y. The caption brings its own newline and
    // one more follows it, which makes the blank line at the end; without a caption there is no
    // such line.
    const std::string text = "Date: 7-09-2011\nTime: 14:05:33\nCrop: 160 120 32 24\nGamma: 1.1\nRotate: 90\n"
                             "FileTime: 30162480 2163745920\nOur garden in July\n\n";
    // An independent reader sees the comment; every other byte is as before.
    auto rd = kt::run_program({"/usr/bin/rdjpgcom", path_});
    // The stored comment ends in a NUL byte, which rdjpgcom prints as the four characters \000
    // before its own newline.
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
    // Taken before the write. The picture is dated 2001 by now, so a time at or after this one can
    // only come from the rewrite. The default crop, gamma and rotation add no lines to the
    // comment.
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
    // The high half is printed unsigned, so 0x80000000 appears in the comment as 2147483648 and
    // not as a negative number.
    EXPECT_EQ(out, "Warning:  File date could not be set correctly on " + path_ + ".\n");
    EXPECT_EQ(kt::read_file(path_),
              kt::replace_first_comment(original_, "Date: 7-09-2011\nTime: 14:05:33\nFileTime: 2147483648 0\n"));
    EXPECT_GE(stat_of().st_mtim.tv_sec, start);
}

TEST_F(WriteEdits, FailuresAreReportedAndTouchNothing)
{
    // A valid time is given on purpose: if it were set in spite of a failure, the picture would
    // show 1310213133 instead of the 2001 time.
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
        // The mode is opened up before this and narrowed after it, because the file may still be
        // read-only from the case before. Setting explicit times in age_picture() needs ownership,
        // not write permission, so it works on a 0444 file too.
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

namespace {

std::vector<std::string> folder_entries(const std::string &path)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order; sorting lets the result be compared with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(WriteEdits, SideFileCaptionLinesStayOutOfTheComment)
{
    pic_.filetime_high = garden_high;
    pic_.filetime_low = garden_low;
    const std::string head = "Date: 7-09-2011\nTime: 14:05:33\nFileTime: 30162480 2163745920\n";
    struct Case {
        const char *caption;
        // Counts the bytes at the end of the caption that came from the side file. "From the
        // side\n" is 14 bytes, so 14 cuts the first caption to "Mine\n" and the second to nothing,
        // which also drops the closing blank line.
        int32_t side_caption;
        std::string text;
    } cases[] = {
        {"Mine\nFrom the side\n", 14, head + "Mine\n\n"},
        {"From the side\n", 14, head},
        {"Mine\n", 0, head + "Mine\n\n"},
        {"Mine\n", 99, head + "Mine\n\n"}, // a count past the caption cuts nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        std::snprintf(pic_.caption, sizeof pic_.caption, "%s", c.caption);
        pic_.side_caption = c.side_caption;
        std::string out;
        ASSERT_EQ(write(&out), 0);
        EXPECT_EQ(kt::read_file(path_), kt::replace_first_comment(original_, c.text));
        EXPECT_FALSE(kt::file_exists(pics_.file("garden.txt")));
    }
}

TEST_F(WriteEdits, SameCommentOnlySetsTheTimes)
{
    pic_.filetime_high = garden_high;
    pic_.filetime_low = garden_low;
    std::snprintf(pic_.caption, sizeof pic_.caption, "Our garden\n");
    std::string out;
    ASSERT_EQ(write(&out), 0);
    const std::string stored = kt::read_file(path_);
    const std::string link = pics_.file("link.jpg");
    // The second name keeps the old inode in use, so its number cannot be given to a new file and
    // the inode comparisons below are reliable.
    ASSERT_EQ(::link(path_.c_str(), link.c_str()), 0);
    const ino_t inode = stat_of().st_ino;
    age_picture();

    ASSERT_EQ(write(&out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(stat_of().st_ino, inode);
    EXPECT_EQ(stat_of().st_nlink, 2u);
    EXPECT_EQ(kt::read_file(path_), stored);
    EXPECT_EQ(stat_of().st_mtim.tv_sec, garden_unix);
    EXPECT_EQ(folder_entries(pics_.path()), (std::vector<std::string>{"garden.jpg", "link.jpg"}));

    // One byte more is a change: the picture is written anew.
    std::snprintf(pic_.caption, sizeof pic_.caption, "Our garden!\n");
    ASSERT_EQ(write(&out), 0);
    EXPECT_NE(stat_of().st_ino, inode);
    // The other name still has the old bytes, so the change went into a new file that took over
    // the name and was not written in place.
    EXPECT_EQ(kt::read_file(link), stored);
}

TEST_F(WriteEdits, OtherFormatsKeepTheirEditsInTheSideFile)
{
    // Fixes the mode of a newly made side file at 0644 whatever mask the test run was started
    // with.
    const mode_t old_mask = ::umask(022);
    pic_.gamma = 1.2;
    pic_.filetime_high = garden_high;
    pic_.filetime_low = garden_low;
    std::snprintf(pic_.caption, sizeof pic_.caption, "Harbour\nat dusk\n");
    pic_.side_caption = 15; // the whole caption came from the side file: it goes back there
    const std::string text =
        "Date: 7-09-2011\nTime: 14:05:33\nGamma: 1.2\nFileTime: 30162480 2163745920\nHarbour\nat dusk\n\n";
    const std::string png = kt::read_file(kt::source_path("samples/harbour.png"));
    // stat_of() goes by path_ and picinfo_write by pic_.path, so both must move to the PNG.
    path_ = pics_.file("harbour.png");
    pic_.path = path_;
    const std::string side = pics_.file("harbour.txt");
    ::unlink(pics_.file("garden.jpg").c_str());
    // A remark is kept from its semicolon on: "Old ; checked" becomes "; checked", and leading
    // spaces go. Other old lines give way to the new text, even settings such as "Rotate: 90".
    // From an ImageDescription line, in any letter case, the rest stays as it is, so "Gamma: 2"
    // there survives.
    struct Case {
        const char *name;
        std::string before; // "-": no side file
        std::string after;
    } cases[] = {
        {"a new side file", "-", text},
        {"plain lines replaced", "Old caption\nRotate: 90\n", text},
        {"remarks kept, before the edits", "; notes\nOld ; checked\n  ; indented\n", "; notes\n; checked\n; indented\n" + text},
        {"byte-order mark kept", "\xEF\xBB\xBFOld\n", "\xEF\xBB\xBF" + text},
        {"ImageDescription and what follows kept", "Old\nimagedescription: x\n; after\nGamma: 2\n",
         text + "imagedescription: x\n; after\nGamma: 2\n"},
        {"a remark cut from a long line", std::string(489, 'a') + ";cut\n", ";cut\n" + text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kt::write_file(path_, png));
        ::unlink(side.c_str());
        if (c.before != "-") {
            ASSERT_TRUE(kt::write_file(side, c.before));
            ::chmod(side.c_str(), 0640);
        }
        age_picture();
        std::string out;
        ASSERT_EQ(write(&out), 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(kt::read_file(side), c.after);
        // Compared inside EXPECT_TRUE so that a failure does not print the whole binary picture.
        EXPECT_TRUE(kt::read_file(path_) == png);
        EXPECT_EQ(stat_of().st_mtim.tv_sec, garden_unix);
        struct stat st {};
        ASSERT_EQ(::stat(side.c_str(), &st), 0);
        // A replaced side file keeps the 0640 it had; a new one gets the default mode.
        EXPECT_EQ(st.st_mode & 0777, c.before == "-" ? 0644u : 0640u);
        EXPECT_EQ(folder_entries(pics_.path()), (std::vector<std::string>{"harbour.png", "harbour.txt"}));
        EXPECT_EQ(folder_entries(temp_.path()), std::vector<std::string>{});
        // Storing the same again leaves the side file alone.
        ASSERT_EQ(write(&out), 0);
        struct stat again {};
        ASSERT_EQ(::stat(side.c_str(), &again), 0);
        EXPECT_EQ(again.st_ino, st.st_ino);
    }

    // A side file reached through a link: the file it points to is replaced, the link stays.
    kt::TempDir elsewhere;
    ::unlink(side.c_str());
    ASSERT_TRUE(kt::write_file(elsewhere.file("notes.txt"), "Old\n"));
    ASSERT_EQ(::symlink(elsewhere.file("notes.txt").c_str(), side.c_str()), 0);
    std::string out;
    ASSERT_EQ(write(&out), 0);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to notes.txt.
    ASSERT_EQ(::lstat(side.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(kt::read_file(elsewhere.file("notes.txt")), text);
    ::umask(old_mask);
}

TEST_F(WriteEdits, SideFilesThatCannotBeWrittenAreLeftAlone)
{
    const std::string png = kt::read_file(kt::source_path("samples/harbour.png"));
    ::unlink(path_.c_str());
    // Opening a pipe that has no writer normally blocks, and reading /dev/zero never ends, so a
    // mistake in handling these cases may show as a hang and not as a failed check.
    struct Case {
        const char *name;
        std::string picture; // file name in the folder
        std::function<void(const std::string &side)> make;
        int status;
    } cases[] = {
        {"read-only side file", "harbour.png",
         [](const std::string &side) {
             ASSERT_TRUE(kt::write_file(side, "Old\n"));
             ::chmod(side.c_str(), 0444);
         },
         -1},
        {"a named pipe", "harbour.png", [](const std::string &side) { ASSERT_EQ(::mkfifo(side.c_str(), 0644), 0); }, -1},
        {"a link to a device", "harbour.png",
         [](const std::string &side) { ASSERT_EQ(::symlink("/dev/zero", side.c_str()), 0); }, -1},
        {"a link to nothing", "harbour.png",
         [](const std::string &side) { ASSERT_EQ(::symlink("/nonexistent/x.txt", side.c_str()), 0); }, -1},
        {"the side file is the picture", "harbour.txt", [](const std::string &) {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a new folder, so a pipe or link from one does not stand in the way of the
        // next.
        kt::TempDir folder;
        const std::string picture = folder.file(c.picture);
        // The side file has the picture's name with .txt as its extension; for harbour.txt that is
        // the picture itself, and its make step does nothing.
        const std::string side = folder.file("harbour.txt");
        ASSERT_TRUE(kt::write_file(picture, png));
        c.make(side);
        pic_.path = picture;
        struct stat before {};
        ::lstat(side.c_str(), &before);
        std::string out;
        EXPECT_EQ(write(&out), c.status);
        EXPECT_EQ(out, "Cannot open side file " + side + " for putting edits.\n");
        struct stat after {};
        ::lstat(side.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(kt::read_file(picture) == png);
        // One entry when picture and side file are the same, otherwise two; more would mean a
        // leftover working file.
        EXPECT_EQ(folder_entries(folder.path()).size(), c.picture == "harbour.txt" ? 1u : 2u);
    }
}
