/*
 * Exercises bmp_jpeg_set_comments and bmp_jpeg_get_comments on small JPEG files built in memory,
 * and judges them by status, message, resulting bytes and what is left in the folders. A test
 * writes the picture into one temporary folder while TEMP names another, so a stray working file
 * can be told from a damaged picture. Failing writes are provoked by a file size limit in a forked
 * child or by small mounted file systems. Throughout, a failed call must leave the picture's bytes
 * and inode as they were.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mem/zyq_mem.h"
#include "picinfo/jpeg_comments.h"
#include "support/jpeg_segments.h"
#include "support/fixtures.h"
#include "support/mounts.h"
#include "support/testutil.h"

using namespace std::string_literals;

namespace {

// The length is given because the payload holds zero bytes: built from the bare literal, the
// string would end after "Exif". The count is 6 + 2 + 2 + 4 + 2 = 16.
const std::string exif_payload = std::string("Exif\0\0MM\0\x2A\0\0\0\x08\0\0", 16);

// APP0 (JFIF), APP1, two comments, then libjpeg's DQT, SOF, DHT and the scan.
std::string two_comment_jpeg()
{
    kt::JpegDesc desc;
    // Neither comment body ends in a zero byte, whereas the writer stores one after its text, so
    // these comments differ from anything a test sets.
    desc.markers = {{0xE1, exif_payload}, {0xFE, "first comment\nline two"}, {0xFE, "second comment"}};
    return kt::make_jpeg_bytes(desc);
}

// With no comment to replace, setting one has to insert a segment, and reading has to report that
// there is none.
std::string no_comment_jpeg()
{
    kt::JpegDesc desc;
    desc.markers = {{0xE1, exif_payload}};
    return kt::make_jpeg_bytes(desc);
}

// Returns the names sorted, since readdir promises no order and callers compare whole lists. A
// folder that cannot be opened gives an empty list, just like an empty folder.
std::vector<std::string> list_folder(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat stat_of(const std::string &path)
{
    // Starts zeroed, so a path that does not exist yields mode 0 and inode 0 instead of leftover
    // stack contents. lstat describes a symbolic link itself and not its target, which the link
    // test depends on.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::string read_comment(const std::string &path, int *status)
{
    char *text = nullptr;
    *status = bmp_jpeg_get_comments(path.c_str(), &text, nullptr);
    // A null text becomes an empty string, so a picture without a comment and one with an empty
    // comment look alike here. Callers tell them apart by the status.
    std::string result = text ? text : "";
    zyq_mem_free(&text, "test");
    return result;
}

// A picture and its own temporary folder; TEMP points there during the test.
class Pictures : public ::testing::Test {
protected:
    // Sets just the path; the file does not exist until a test writes it, or makes a link in its
    // place.
    void SetUp() override { picture_ = pics_.file("photo.jpg"); }
    // Messages gather in log_ for the whole test. Tests that loop over cases and compare messages
    // use a fresh stream for each case instead.
    int set(const std::string &text) { return bmp_jpeg_set_comments(picture_.c_str(), text.c_str(), log_.get()); }

    // The picture is exactly as before: same bytes, same file.
    void expect_untouched(const std::string &bytes, const struct stat &before)
    {
        EXPECT_EQ(kt::read_file(picture_), bytes);
        // A new file renamed over the picture could hold the same bytes but would have another
        // inode, so the bytes alone would not prove that nothing was replaced.
        EXPECT_EQ(stat_of(picture_).st_ino, before.st_ino);
        EXPECT_EQ(list_folder(pics_.path()), std::vector<std::string>{"photo.jpg"});
    }

    // Members are initialised in the order declared, and temp_env_ reads temp_.path(), so temp_
    // has to stay above it.
    kt::TempDir pics_, temp_;
    kt::EnvScope temp_env_{"TEMP", temp_.path().c_str()};
    std::string picture_;
    kt::MsgStream log_;
};

} // namespace

TEST_F(Pictures, FirstCommentIsReplacedAndEveryOtherByteKept)
{
    const std::string before = two_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, before));
    // The two newlines at the end check that trailing line ends survive both storing and reading
    // back.
    const std::string text = "Date: 7-09-2011\nTime: 14:05:33\nOur garden in July\n\n";
    ASSERT_EQ(set(text), JCOM_SET_OK);
    EXPECT_EQ(log_.text(), "");

    const std::string after = kt::read_file(picture_);
    kt::JpegLayout old_layout = kt::split_jpeg(before), new_layout = kt::split_jpeg(after);
    ASSERT_TRUE(new_layout.ok);
    ASSERT_EQ(new_layout.segments.size(), old_layout.segments.size());
    // The first comment is found by its old text and must now be the new segment. Each other
    // segment, the second comment included, must match byte for byte at the same index.
    for (size_t i = 0; i < old_layout.segments.size(); ++i) {
        SCOPED_TRACE(i);
        if (old_layout.segments[i].find("first comment") != std::string::npos)
            EXPECT_EQ(new_layout.segments[i], kt::comment_segment(text));
        else
            EXPECT_EQ(new_layout.segments[i], old_layout.segments[i]);
    }
    EXPECT_EQ(new_layout.rest, old_layout.rest);
    // APP0, APP1, COM, COM, DQT (two tables), SOF, DHT (four tables) in their order.
    std::string markers;
    // The first two bytes of a segment are its marker, so this string spells out the order of the
    // segments.
    for (const auto &s : new_layout.segments) markers += s.substr(0, 2);
    EXPECT_EQ(markers, "\xFF\xE0\xFF\xE1\xFF\xFE\xFF\xFE\xFF\xDB\xFF\xDB\xFF\xC0\xFF\xC4\xFF\xC4\xFF\xC4\xFF\xC4");

    int status;
    EXPECT_EQ(read_comment(picture_, &status), text);
    EXPECT_EQ(status, 0);
    auto rd = kt::run_program({"/usr/bin/rdjpgcom", picture_});
    EXPECT_EQ(rd.status, 0);
    // rdjpgcom prints a byte that is not printable as a backslash and three octal digits, and a
    // newline after each comment. The \000 is therefore the zero byte stored after the text, which
    // reading the comment back leaves out.
    EXPECT_EQ(rd.out, "Date: 7-09-2011\nTime: 14:05:33\nOur garden in July\n\n\\000\nsecond comment\n");

    kt::Decoded old_pixels = kt::decode_jpeg(before), new_pixels = kt::decode_jpeg(after);
    ASSERT_EQ(new_pixels.width, 64);
    // Equal samples show that the compressed data was carried over and not encoded again, which
    // would have changed pixels.
    EXPECT_EQ(new_pixels.samples, old_pixels.samples);
    EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{});
    EXPECT_EQ(list_folder(pics_.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(Pictures, CommentIsInsertedRightBeforeTheScan)
{
    const std::string before = no_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, before));
    ASSERT_EQ(set("Skip: yes\n"), JCOM_SET_OK);
    kt::JpegLayout layout = kt::split_jpeg(kt::read_file(picture_));
    ASSERT_TRUE(layout.ok);
    // The split puts the scan and what follows in the layout's rest, so the last segment is the
    // one directly before the scan. The new comment must land there, behind the tables.
    EXPECT_EQ(layout.segments.back(), kt::comment_segment("Skip: yes\n"));
    EXPECT_EQ(kt::read_file(picture_), kt::replace_first_comment(before, "Skip: yes\n"));
    EXPECT_EQ(kt::decode_jpeg(kt::read_file(picture_)).samples, kt::decode_jpeg(before).samples);
}

TEST_F(Pictures, EmptyAndOversizedTexts)
{
    ASSERT_TRUE(kt::write_file(picture_, two_comment_jpeg()));
    ASSERT_EQ(set(""), JCOM_SET_OK);
    kt::JpegLayout layout = kt::split_jpeg(kt::read_file(picture_));
    // Index 2 is the first comment, after APP0 and APP1. An empty text still stores its zero byte,
    // so the length field is 3: two bytes for the field itself and one for the body.
    EXPECT_EQ(layout.segments[2], std::string("\xFF\xFE\x00\x03\x00", 5));
    int status;
    EXPECT_EQ(read_comment(picture_, &status), "");
    EXPECT_EQ(status, 0);

    // A segment holds at most 65532 text bytes; more would break the length field.
    ASSERT_EQ(set(std::string(70000, 'a')), JCOM_SET_OK);
    layout = kt::split_jpeg(kt::read_file(picture_));
    ASSERT_TRUE(layout.ok);
    // The length field is at its maximum, 65535 = 2 for the field + 65532 of text + 1 zero byte.
    // The other 4468 of the 70000 characters are dropped, and the call still reports success.
    EXPECT_EQ(layout.segments[2].substr(0, 4), "\xFF\xFE\xFF\xFF");
    EXPECT_EQ(read_comment(picture_, &status), std::string(65532, 'a'));
    // The picture must still decode: a length field that had wrapped would send a decoder to the
    // wrong place for the next marker.
    EXPECT_FALSE(kt::decode_jpeg(kt::read_file(picture_)).samples.empty());
}

TEST_F(Pictures, ReadingStatusesAndMessages)
{
    const std::string jpeg = no_comment_jpeg();
    const std::string soi = "\xFF\xD8";
    // The length field counts its own two bytes. In "truncated comment" 0x10 promises 14 bytes of
    // text but 3 exist, and those 3 are returned. Lengths 0 and 1 are too small to be true and
    // count as an empty comment, so "xyz" is not taken as text. The 8950 in the message is the
    // first two bytes, 0x89 and 'P', in hex. Literals are split before "abc" because a hex escape
    // would otherwise swallow those letters, and the s suffix keeps the zero bytes.
    struct Case {
        const char *name;
        std::string bytes; // none: the file does not exist
        int status;
        std::string message; // %s stands for the file name
        std::string text;
    } cases[] = {
        {"missing", "", JCOM_GET_CANNOT_OPEN, "Cannot open jpeg file %s for getting comments.\n", ""},
        {"one byte", "\xFF", JCOM_GET_SHORT_FILE, "File %s is < 2 bytes.\n", ""},
        {"png", "\x89PNG\r\n\x1a\n"s, JCOM_GET_NOT_JPEG, "First two bytes of file %s aren't JPEG-like, = 8950\n", ""},
        {"only soi", soi, JCOM_GET_NO_COMMENT, "No comments in JPEG file %s.\n", ""},
        {"no comment", jpeg, JCOM_GET_NO_COMMENT, "No comments in JPEG file %s.\n", ""},
        {"segment past the end", soi + "\xFF\xE1\x10\x00" "abc"s, JCOM_GET_NO_COMMENT, "No comments in JPEG file %s.\n", ""},
        {"first of two", two_comment_jpeg(), JCOM_GET_OK, "", "first comment\nline two"},
        {"truncated comment", soi + "\xFF\xFE\x00\x10" "abc"s, JCOM_GET_INCOMPLETE, "Comments from JPEG file %s may not be complete!\n", "abc"},
        {"length 0", soi + std::string("\xFF\xFE\x00\x00", 4), JCOM_GET_OK, "", ""},
        {"length 1", soi + std::string("\xFF\xFE\x00\x01", 4) + "xyz", JCOM_GET_OK, "", ""},
        {"length 2", soi + std::string("\xFF\xFE\x00\x02", 4), JCOM_GET_OK, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = pics_.file(std::string(c.name) + ".jpg");
        // Empty bytes stand for a missing file, so the path must not exist when the call is made.
        if (c.bytes.empty()) ::unlink(path.c_str());
        else ASSERT_TRUE(kt::write_file(path, c.bytes));
        kt::MsgStream log;
        char *text = nullptr;
        EXPECT_EQ(bmp_jpeg_get_comments(path.c_str(), &text, log.get()), c.status);
        EXPECT_EQ(log.text(), std::regex_replace(c.message, std::regex("%s"), path));
        // These two statuses come with a text, even an empty one; with the others the pointer must
        // still be null. The null check has to stop the test, because building a string from a
        // null pointer is undefined.
        if (c.status == JCOM_GET_OK || c.status == JCOM_GET_INCOMPLETE) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        zyq_mem_free(&text, "test");
    }
}

TEST_F(Pictures, WritingFailuresLeaveThePictureAsItWas)
{
    const std::string soi = "\xFF\xD8";
    // A real APP0 segment, so that the cases using it get past a valid segment before they meet
    // the defect.
    const std::string app0 = kt::split_jpeg(no_comment_jpeg()).segments[0];
    // Writing is stricter than reading: a segment running past the end is an error here, while
    // reading just reports no comment. "truncated segment" claims 0x0100 = 256 bytes and has far
    // fewer. "comment past the end" claims 0x4000 = 16384, so the scan marker after "text" falls
    // inside the claimed comment. Those two share one message, and only the status tells them
    // apart.
    struct Case {
        const char *name;
        std::string bytes;
        int status;
        std::string message;
    } cases[] = {
        {"missing", "", JCOM_SET_CANNOT_OPEN, "Cannot open jpeg file %s for putting comments.\n"},
        {"one byte", "\xFF", JCOM_SET_SHORT_FILE, "File %s is < 2 bytes.\n"},
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, JCOM_SET_NOT_JPEG, "First two bytes of file %s aren't JPEG-like, = 8950\n"},
        {"only soi", soi, JCOM_SET_NO_END_KEY, "Ending key not found in JPEG file %s.\n"},
        {"no scan", soi + app0, JCOM_SET_NO_END_KEY, "Ending key not found in JPEG file %s.\n"},
        {"truncated segment", soi + app0 + "\xFF\xE1\x01\x00" "abcdef"s, JCOM_SET_TRUNCATED, "Premature EOF in JPEG file %s!\n"},
        // Dropping a comment that runs past the end would drop the picture data with it.
        {"comment past the end", soi + app0 + "\xFF\xFE\x40\x00" "text" "\xFF\xDA"s, JCOM_SET_SKIP_FAILED, "Premature EOF in JPEG file %s!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) ::unlink(picture_.c_str());
        else ASSERT_TRUE(kt::write_file(picture_, c.bytes));
        // For the missing file this is all zeros, and the comparison below is left out because
        // there is no picture to compare.
        struct stat before = stat_of(picture_);
        kt::MsgStream log;
        EXPECT_EQ(bmp_jpeg_set_comments(picture_.c_str(), "new", log.get()), c.status);
        EXPECT_EQ(log.text(), std::regex_replace(c.message, std::regex("%s"), picture_));
        if (!c.bytes.empty()) expect_untouched(c.bytes, before);
        EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{}); // not created, or removed
    }
}

TEST_F(Pictures, ReadOnlyPictureIsNotRewrittenEvenByRoot)
{
    const std::string bytes = two_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, bytes));
    ::chmod(picture_.c_str(), 0444);
    // Root may open a file for writing whatever its mode bits say, so under root a refusal cannot
    // come from a failed open; the mode itself has to count.
    struct stat before = stat_of(picture_);
    EXPECT_EQ(set("new"), JCOM_SET_CANNOT_OPEN);
    EXPECT_EQ(log_.text(), "Cannot open jpeg file " + picture_ + " for putting comments.\n");
    expect_untouched(bytes, before);
    // Writing the same bytes again in place would keep both content and inode, but would move the
    // modification time.
    EXPECT_EQ(stat_of(picture_).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{});
}

TEST_F(Pictures, TemporaryFolderThatCannotBeWritten)
{
    const std::string bytes = two_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, bytes));
    struct stat before = stat_of(picture_);
    ::setenv("TEMP", "/proc", 1); // a folder nobody can create files in, root included
    EXPECT_EQ(set("new"), JCOM_SET_NO_TEMPORARY);
    // The four hex digits of the temporary name are not known beforehand, so the message is
    // matched by pattern.
    EXPECT_TRUE(std::regex_match(log_.text(),
                                 std::regex("Cannot open temporary jpeg file /proc/tmp[0-9A-F]{4}\\.tmp for writing\\.\n")))
        << log_.text();
    expect_untouched(bytes, before);
}

TEST_F(Pictures, MalformedShortCommentIsReplaced)
{
    // A first comment with length field 0 is taken as a comment without body.
    kt::JpegLayout layout = kt::split_jpeg(no_comment_jpeg());
    // Kept from before the malformed segment goes in, so that the expected file can be built from
    // a well-formed one.
    const std::string original = layout.join();
    // Goes right after APP0. These four bytes are the whole segment and APP1 follows directly, so
    // the replacement must remove exactly four bytes and leave APP1 whole.
    layout.segments.insert(layout.segments.begin() + 1, std::string("\xFF\xFE\x00\x00", 4));
    ASSERT_TRUE(kt::write_file(picture_, layout.join()));
    ASSERT_EQ(set("fixed"), JCOM_SET_OK);
    kt::JpegLayout expected = kt::split_jpeg(original);
    expected.segments.insert(expected.segments.begin() + 1, kt::comment_segment("fixed"));
    EXPECT_EQ(kt::read_file(picture_), expected.join());
}

TEST_F(Pictures, LinkedPictureIsRewrittenThroughTheLink)
{
    const std::string target = pics_.file("real.jpg");
    ASSERT_TRUE(kt::write_file(target, no_comment_jpeg()));
    // The link's target is relative and is resolved from the folder the link is in, where real.jpg
    // lies too.
    ASSERT_EQ(::symlink("real.jpg", picture_.c_str()), 0);
    ASSERT_EQ(set("linked"), JCOM_SET_OK);
    // Renaming the new file onto the link's own path would turn the link into a regular file and
    // leave real.jpg with its old content; this check and the next one catch both.
    EXPECT_TRUE(S_ISLNK(stat_of(picture_).st_mode));
    EXPECT_EQ(kt::read_file(target), kt::replace_first_comment(no_comment_jpeg(), "linked"));
}

namespace {

// A picture with a big application segment, for file systems that fill up.
std::string big_jpeg(size_t app2_size)
{
    kt::JpegDesc desc;
    // The big segment comes before the comment, so a file system that is too small fills up while
    // the part ahead of the comment is being copied.
    desc.markers = {{0xE2, std::string(app2_size, 'z')}, {0xFE, "old"}};
    return kt::make_jpeg_bytes(desc);
}

struct ChildResult {
    int status = 0; // the status returned by the call, or 0 when killed
    int signal = 0; // the signal that ended the child
    std::string log;
};

// Runs bmp_jpeg_set_comments in a child process whose files may grow to `limit` bytes at most.
// With `ignore_sigxfsz` the writes that pass the limit fail; otherwise the child is killed.
ChildResult set_in_child(const std::string &picture, const std::string &text, rlim_t limit, bool ignore_sigxfsz)
{
    ChildResult result;
    int fds[2];
    // Without a pipe the result stays at status 0 and signal 0, which matches none of the failures
    // the callers expect.
    if (::pipe(fds) != 0) return result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The stream is made unbuffered because the child leaves through _exit or is killed by a
        // signal, and neither flushes stdio, so buffered messages would be lost.
        FILE *log = ::fdopen(fds[1], "w");
        ::setvbuf(log, nullptr, _IONBF, 0);
        // By default SIGXFSZ ends the process. Once ignored, a write past the limit fails with
        // EFBIG instead, and the call can report it.
        if (ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl;
        ::getrlimit(RLIMIT_FSIZE, &rl);
        // Lowers the soft limit and keeps the hard one just read. The limit concerns regular files
        // and not pipes, so the log gets through even when the limit is 0.
        rl.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &rl);
        // An exit code carries 8 bits without a sign, so the status, zero or negative, is negated
        // for the trip and negated back by the parent. _exit also keeps the child from running the
        // exit handlers inherited from the test process.
        int status = bmp_jpeg_set_comments(picture.c_str(), text.c_str(), log);
        ::_exit(-status);
    }
    ::close(fds[1]);
    char buf[4096];
    // Reads until end of file, which comes only when no write end is open any more; that is why
    // the parent closes its own first. Emptying the pipe before waiting also keeps a child with
    // much to say from blocking on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.log.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = -WEXITSTATUS(wstatus);
    else result.signal = WTERMSIG(wstatus);
    return result;
}

} // namespace

TEST_F(Pictures, WriteFailuresWhenTheFileSystemFillsUp)
{
    const std::string bytes = two_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, bytes));
    const struct stat before = stat_of(picture_);
    kt::JpegLayout layout = kt::split_jpeg(bytes);
    // The 2 is for the SOI marker, which is not among the segments.
    const size_t app0_end = 2 + layout.segments[0].size();
    const size_t comment_at = app0_end + layout.segments[1].size();
    const std::string text = "Date: 7-09-2011\n";
    // The limits below are offsets in the new file. The Exif segment takes 2 + 2 + 16 = 20 bytes,
    // and the new comment 2 + 2 + 16 + 1 = 21 with its zero byte.
    const size_t comment_end = comment_at + kt::comment_segment(text).size();
    // The limit is the number of bytes that still fit, and the status names the part that did not.
    // 0 and 1 cut the SOI marker and 3 the start of the first segment. app0_end - 3 falls inside
    // that segment's body. The next two miss most of the new comment or just its last byte, and
    // the last one falls in the data after it.
    struct Case {
        rlim_t limit;
        int status;
    } cases[] = {
        {0, JCOM_SET_WRITE_START}, {1, JCOM_SET_WRITE_START}, {3, JCOM_SET_WRITE_HEAD}, {app0_end - 3, JCOM_SET_WRITE_BODY}, {comment_at + 1, JCOM_SET_WRITE_COMMENT}, {comment_end - 1, JCOM_SET_WRITE_COMMENT}, {comment_end + 20, JCOM_SET_WRITE_REST},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        // Runs in a child because the limit and the ignored signal would otherwise stay in force
        // for the rest of the test program.
        ChildResult r = set_in_child(picture_, text, c.limit, true);
        EXPECT_EQ(r.status, c.status);
        expect_untouched(bytes, before);
        // The unfinished temporary file is not left behind; the message names it as it would
        // have been called.
        EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{});
        EXPECT_TRUE(std::regex_match(r.log, std::regex("Error writing to temporary JPEG file " + temp_.path() +
                                                       "/tmp[0-9A-F]{4}\\.tmp!\nFile NOT deleted.\n")))
            << r.log;
    }
}

TEST_F(Pictures, CrashWhileWritingLeavesThePicture)
{
    const std::string bytes = two_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, bytes));
    const struct stat before = stat_of(picture_);
    // With half the picture's size as the limit, the signal strikes in the middle of writing the
    // new file.
    ChildResult r = set_in_child(picture_, "text", bytes.size() / 2, false);
    EXPECT_EQ(r.signal, SIGXFSZ);
    expect_untouched(bytes, before);
    EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{}); // the unfinished file had no name yet
}

TEST_F(Pictures, PermissionsAndOwnerAreKeptOnBothFileSystems)
{
    // The temporary folder on the same file system as the picture, then on another one.
    kt::TempDir *other = nullptr;
    const char *saved_tmpdir = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = saved_tmpdir ? saved_tmpdir : "";
    // TMPDIR points to /dev/shm just while the next folder is created, then gets its old value
    // back or is unset again.
    if (S_ISDIR(stat_of("/dev/shm").st_mode) && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    kt::TempDir shm;
    if (saved_tmpdir) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    // Where /dev/shm shares the pictures' file system, a tmpfs of the test's own stands in.
    std::optional<kt::MountedTmpfs> own;
    if (stat_of(shm.path()).st_dev == stat_of(pics_.path()).st_dev) own.emplace(shm.path(), 4 * 1024 * 1024);
    // The device is looked up again, since the mount may have failed. In that case other stays
    // null and the second pass is left out.
    if (stat_of(shm.path()).st_dev != stat_of(pics_.path()).st_dev) other = &shm;

    for (kt::TempDir *temp : {&temp_, other}) {
        if (temp == nullptr) continue;
        SCOPED_TRACE(temp->path());
        ::setenv("TEMP", temp->path().c_str(), 1);
        const std::string bytes = two_comment_jpeg();
        ASSERT_TRUE(kt::write_file(picture_, bytes));
        ::chmod(picture_.c_str(), 0640);
        // Giving a file away takes root, so the owner is checked just then. User and group ids
        // differ, so mixing them up would show.
        bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(picture_.c_str(), 4321, 4322), 0);
        }
        ASSERT_EQ(set("kept"), JCOM_SET_OK);
        EXPECT_EQ(kt::read_file(picture_), kt::replace_first_comment(bytes, "kept"));
        struct stat after = stat_of(picture_);
        // The mask drops the file type bits, leaving the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        if (root) {
            EXPECT_EQ(after.st_uid, 4321u);
            EXPECT_EQ(after.st_gid, 4322u);
        }
        EXPECT_EQ(list_folder(temp->path()), std::vector<std::string>{});
        EXPECT_EQ(list_folder(pics_.path()), std::vector<std::string>{"photo.jpg"});
    }
    // Comes after the loop, so the pass on the shared file system has been checked even where no
    // second one can be had.
    if (other == nullptr) KT_SKIP_OR_FAIL("no other file system here");
}

TEST_F(Pictures, FullTemporaryFileSystem)
{
    kt::MountedTmpfs fs(temp_.path(), 16 * 1024);
    if (!fs.mounted()) KT_SKIP_OR_FAIL("cannot mount a small file system here");
    // The 30000-byte segment alone exceeds the 16384 bytes of the mounted folder, so writing stops
    // within it, before the comment is reached.
    const std::string bytes = big_jpeg(30000);
    ASSERT_TRUE(kt::write_file(picture_, bytes));
    const struct stat before = stat_of(picture_);
    EXPECT_EQ(set("text"), JCOM_SET_WRITE_BODY);
    expect_untouched(bytes, before);
    // Nothing is left to take the little room there is.
    EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{});
    EXPECT_TRUE(std::regex_match(log_.text(), std::regex("Error writing to temporary JPEG file " + temp_.path() +
                                                         "/tmp[0-9A-F]{4}\\.tmp!\nFile NOT deleted.\n")))
        << log_.text();
}

TEST_F(Pictures, FullPictureFileSystemWhenMovingAcross)
{
    // The picture on a small file system of its own, the temporary folder elsewhere: the new
    // file must be copied next to the picture, and there is no room for it.
    kt::MountedTmpfs fs(pics_.path(), 40 * 1024);
    if (!fs.mounted()) KT_SKIP_OR_FAIL("cannot mount a small file system here");
    // The picture takes over 30000 of the 40960 bytes, leaving no room for a second copy beside
    // it.
    const std::string bytes = big_jpeg(30000);
    ASSERT_TRUE(kt::write_file(picture_, bytes));
    const struct stat before = stat_of(picture_);
    // The temporary file is written in full; the failure comes afterwards, since a rename cannot
    // cross file systems and the copy does not fit.
    EXPECT_EQ(set("text"), JCOM_SET_MOVE_TEMPORARY);
    expect_untouched(bytes, before); // and no partial copy next to it
    auto left = list_folder(temp_.path());
    // Unlike the write failures, this one keeps the temporary file, as it holds the complete
    // result, and the message says where it is. The count must be right before left[0] is read.
    ASSERT_EQ(left.size(), 1u);
    const std::string tmp = temp_.file(left[0]);
    EXPECT_EQ(log_.text(), "Error renaming file " + tmp + " to " + picture_ + "!\nTemporary file " + tmp + " not deleted!\n");
    EXPECT_EQ(kt::read_file(tmp), kt::replace_first_comment(bytes, "text")); // complete

    // With room enough the same move succeeds.
    ::unlink(tmp.c_str());
    ::unlink(picture_.c_str());
    // Both files were removed first to make room. log_ still holds the earlier message, so this
    // part goes by status and files.
    const std::string small = two_comment_jpeg();
    ASSERT_TRUE(kt::write_file(picture_, small));
    EXPECT_EQ(set("text"), JCOM_SET_OK);
    EXPECT_EQ(kt::read_file(picture_), kt::replace_first_comment(small, "text"));
    EXPECT_EQ(list_folder(temp_.path()), std::vector<std::string>{});
    EXPECT_EQ(list_folder(pics_.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(Pictures, CommentThatAlreadyHoldsTheTextIsNotRewritten)
{
    kt::JpegDesc desc;
    // The rewrite is left out only if the first comment's body equals the text plus one zero byte.
    // An empty stored body marks the case with two comments, where the match in the second must
    // not count.
    struct Case {
        const char *name;
        std::string stored; // the first comment's body
        bool rewritten;
    } cases[] = {
        {"the same text and its zero byte", std::string("Kept\n", 5) + '\0', false},
        {"an empty text", std::string(1, '\0'), false},
        {"without the zero byte", "Kept\n", true},
        {"a byte more", std::string("Kept\n\n", 6) + '\0', true},
        {"the same text in the second comment only", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(c.name) == "an empty text" ? "" : "Kept\n";
        desc.markers.clear();
        if (c.stored.empty()) {
            desc.markers.push_back({0xFE, std::string("Other", 5) + '\0'});
            desc.markers.push_back({0xFE, text + '\0'});
        } else {
            desc.markers.push_back({0xFE, c.stored});
        }
        const std::string bytes = kt::make_jpeg_bytes(desc);
        ::unlink(picture_.c_str());
        ASSERT_TRUE(kt::write_file(picture_, bytes));
        const struct stat before = stat_of(picture_);
        ASSERT_EQ(set(text), JCOM_SET_OK);
        EXPECT_EQ(kt::read_file(picture_), kt::replace_first_comment(bytes, text));
        // The bytes come out the same whether or not a file that already matched was rewritten, so
        // the inode is what tells: a rewrite puts a new file in the picture's place.
        EXPECT_EQ(stat_of(picture_).st_ino != before.st_ino, c.rewritten);
        EXPECT_EQ(list_folder(pics_.path()), std::vector<std::string>{"photo.jpg"});
    }
    // A read-only picture is refused as before, even when nothing would change.
    ::chmod(picture_.c_str(), 0444);
    // The last pass left "Kept\n" in the first comment, so this call has nothing to change and
    // must be refused all the same.
    EXPECT_EQ(set("Kept\n"), JCOM_SET_CANNOT_OPEN);
}
