/*
 * Checks the wfile path functions against tables of inputs and expected results, then checks the
 * ones that consult the disk on files made in a temporary folder. From NewExt to NoSlash, each
 * case runs both into a separate buffer and over its own input through in_place, where a null
 * source stands for the destination's present text. The tables mix both kinds of slash because
 * either one separates folders. The last test also moves the working folder, and depends on its
 * scoped objects being undone in reverse order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/wfile_path.h"
#include "support/testutil.h"

namespace {

struct Case {
    const char *in;
    const char *out;
};

// Runs `fn(buf)` on a 512-byte buffer holding `in` and gives back the buffer.
template <class F> std::string in_place(const char *in, F fn)
{
    // `fn` must keep its result within 512 bytes. The returned string stops at the first
    // terminator, so leftovers of a longer input behind it aren't compared.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", in);
    fn(buf);
    return buf;
}

// Changes the working folder for the life of the object.
class ChangeDir {
public:
    // The old folder is recorded in the initialiser, before the body changes it.
    explicit ChangeDir(const std::string &to) : old_(wfile_get_wd()) { EXPECT_EQ(::chdir(to.c_str()), 0); }
    // Nested objects restore in reverse order of construction, so each returns to the folder it
    // started from.
    ~ChangeDir() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

} // namespace

TEST(WfilePath, Ext)
{
    // The extension is what follows the last dot of the last path part: "archive.tar.gz" gives
    // "gz", while the dot in "pics.old/readme" belongs to a folder. A leading dot counts, so
    // ".profile" gives "profile".
    const Case cases[] = {
        {"photo.JPG", "JPG"}, {"archive.tar.gz", "gz"}, {"name.", ""},     {"pics.old\\readme", ""},
        {"pics.old/readme", ""}, {"c:name", ""},        {".profile", "profile"}, {"", ""},
        {"a/b.c/d.e", "e"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(wfile_ext(c.in), c.out) << c.in;
        // The result points into the name itself.
        const char *r = wfile_ext(c.in);
        // An empty extension must point into the name as well, at the latest at its terminator; a
        // separate "" literal wouldn't do.
        EXPECT_TRUE(r >= c.in && r <= c.in + std::strlen(c.in)) << c.in;
    }
}

TEST(WfilePath, NewExt)
{
    struct ExtCase {
        const char *in, *ext, *out;
    };
    // An empty or null extension takes the dot away too, and a dot given with the extension isn't
    // doubled. ".profile" becomes ".txt", since all of it after the dot is extension.
    const ExtCase cases[] = {
        {"img.jpg", "txt", "img.txt"},   {"img", "txt", "img.txt"},         {"img.", "txt", "img.txt"},
        {"d.x\\img", "txt", "d.x\\img.txt"}, {"d.x/img", "txt", "d.x/img.txt"}, {".profile", "txt", ".txt"},
        {"img.jpg", "", "img"},          {"img", "", "img"},                {"img.jpg", nullptr, "img"},
        {"img.jpg", ".txt", "img.txt"},  {"img", ".txt", "img.txt"},        {"img.", ".txt", "img.txt"},
        {"d.x\\img", ".txt", "d.x\\img.txt"}, {".profile", ".txt", ".txt"}, {"a.b.c", "jpeg", "a.b.jpeg"},
    };
    for (const auto &c : cases) {
        char dst[64];
        wfile_newext(dst, c.in, c.ext);
        EXPECT_STREQ(dst, c.out) << c.in << " + " << (c.ext ? c.ext : "(null)");
        // Null and the buffer itself are both accepted as the source for a change in place.
        EXPECT_EQ(in_place(c.in, [&](char *b) { wfile_newext(b, nullptr, c.ext); }), c.out);
        EXPECT_EQ(in_place(c.in, [&](char *b) { wfile_newext(b, b, c.ext); }), c.out);
    }
}

TEST(WfilePath, BasePath)
{
    // The last slash of either kind is kept with the folder, and a name without one gives an empty
    // string. A drive colon doesn't end a folder, so "D:a.jpg" has none.
    const Case cases[] = {
        {"D:\\pics\\a.jpg", "D:\\pics\\"}, {"a/b", "a/"}, {"a.jpg", ""}, {"pics/", "pics/"},
        {"D:a.jpg", ""},                 {"a/b\\c", "a/b\\"}, {"/", "/"}, {"", ""},
    };
    for (const auto &c : cases) {
        char dst[64];
        wfile_basepath(dst, c.in);
        EXPECT_STREQ(dst, c.out) << c.in;
        EXPECT_EQ(in_place(c.in, [](char *b) { wfile_basepath(b, nullptr); }), c.out);
    }
}

TEST(WfilePath, BaseSpec)
{
    struct SpecCase {
        const char *in, *out;
        int result;
    };
    // The result is the length of the name found, 5 for "a.jpg" and 7 for "D:a.jpg". With no name
    // after the last slash, "*.*" is stored and the result is 0, not 3.
    const SpecCase cases[] = {
        {"D:\\pics\\a.jpg", "a.jpg", 5}, {"D:\\pics\\", "*.*", 0}, {"a.jpg", "a.jpg", 5},
        {"D:a.jpg", "D:a.jpg", 7},       {"x/y\\z", "z", 1},       {"", "*.*", 0},
    };
    for (const auto &c : cases) {
        // Starting from "junk" shows up a call that leaves the destination unwritten.
        char dst[64] = "junk";
        EXPECT_EQ(wfile_basespec(dst, c.in), c.result) << c.in;
        EXPECT_STREQ(dst, c.out) << c.in;
        int r = 0;
        EXPECT_EQ(in_place(c.in, [&](char *b) { r = wfile_basespec(b, nullptr); }), c.out);
        EXPECT_EQ(r, c.result);
    }
}

TEST(WfilePath, FullName)
{
    struct JoinCase {
        const char *folder, *name, *out;
    };
    // A '/' is inserted only after a non-empty folder that doesn't already end in a slash of
    // either kind; hence "D:\pics" gains '/', while "D:\pics\" keeps its own ending.
    const JoinCase cases[] = {
        {"D:\\pics", "a.jpg", "D:\\pics/a.jpg"}, {"D:\\pics\\", "a.jpg", "D:\\pics\\a.jpg"},
        {"a/", "a.jpg", "a/a.jpg"},              {"", "a.jpg", "a.jpg"},
        {"/home/me", "x/y.jpg", "/home/me/x/y.jpg"}, {"/", "etc", "/etc"},
    };
    for (const auto &c : cases) {
        char dst[64] = "junk";
        wfile_fullname(dst, c.folder, c.name);
        EXPECT_STREQ(dst, c.out) << c.folder << " + " << c.name;
        EXPECT_EQ(in_place(c.folder, [&](char *b) { wfile_fullname(b, nullptr, c.name); }), c.out);
    }
    // The name may be the tail of the destination itself.
    char buf[64] = "dir\0file.jpg";
    // "dir" ends at index 3 and the name starts at index 4, so the joining slash replaces the
    // terminator and the name's source and target coincide. Writing another terminator over index
    // 4 first would lose the name.
    wfile_fullname(buf, nullptr, buf + 4);
    EXPECT_STREQ(buf, "dir/file.jpg");
}

TEST(WfilePath, NoSlash)
{
    // One trailing slash goes, not a run of them: "pics//" gives "pics/". A lone slash stays, so
    // the root never turns into an empty name.
    const Case cases[] = {
        {"D:\\pics\\", "D:\\pics"}, {"pics//", "pics/"}, {"\\", "\\"}, {"/", "/"},
        {"pics", "pics"},           {"", ""},            {"a/b/", "a/b"},
    };
    for (const auto &c : cases) {
        char dst[64];
        wfile_noslash(dst, c.in);
        EXPECT_STREQ(dst, c.out) << c.in;
        EXPECT_EQ(in_place(c.in, [](char *b) { wfile_noslash(b, nullptr); }), c.out);
    }
}

TEST(WfilePath, UniquePart)
{
    struct PartCase {
        const char *a, *b, *out;
    };
    // The shared leading characters go, then a slash if one comes next. The match is by character,
    // not by folder, so "D:\gsview\x" against "D:\gs" leaves "view\x". It is case-sensitive, and
    // stops at the end of the shorter text: "ab" against "abcdef" leaves nothing.
    const PartCase cases[] = {
        {"D:\\gs\\bin\\x.exe", "D:\\gs", "bin\\x.exe"}, {"D:\\gsview\\x", "D:\\gs", "view\\x"},
        {"/pics/a/b.jpg", "/pics", "a/b.jpg"},           {"same", "same", ""},
        {"\\rest", "", "rest"},                          {"abc", "xbc", "abc"},
        {"ab", "abcdef", ""},                            {"dir/", "dir", ""},
        {"Dir/x", "dir", "Dir/x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(in_place(c.a, [&](char *b) { wfile_unique_part(b, c.b); }), c.out) << c.a << " - " << c.b;
}

TEST(WfilePath, EitherSlash)
{
    EXPECT_EQ(wfile_eitherslash('/'), 1);
    EXPECT_EQ(wfile_eitherslash('\\'), 1);
    EXPECT_EQ(wfile_eitherslash(':'), 0);
    // The terminator is no slash, so a check at the end of a string answers 0.
    EXPECT_EQ(wfile_eitherslash('\0'), 0);
}

TEST(WfilePath, StatusOnDisk)
{
    kt::TempDir dir;
    ASSERT_TRUE(kt::write_file(dir.file("a.jpg"), "x"));
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    // The target is relative to the link's own folder, so it resolves whatever the working folder
    // is.
    ASSERT_EQ(::symlink("a.jpg", dir.file("link").c_str()), 0);
    EXPECT_EQ(wfile_status(dir.file("missing").c_str()), WFILE_MISSING);
    EXPECT_EQ(wfile_status(dir.file("a.jpg").c_str()), WFILE_FILE);
    EXPECT_EQ(wfile_status(dir.file("sub").c_str()), WFILE_FOLDER);
    EXPECT_EQ(wfile_status(dir.file("sub/").c_str()), WFILE_FOLDER);
    EXPECT_EQ(wfile_status("/"), WFILE_FOLDER);
    // An empty name is missing; it doesn't stand for the working folder.
    EXPECT_EQ(wfile_status(""), WFILE_MISSING);

    EXPECT_EQ(wfile_is_regular_file(dir.file("a.jpg").c_str()), 1);
    // The regular-file check follows the link to a.jpg while the symlink check looks at the link
    // itself, so "link" answers 1 to both.
    EXPECT_EQ(wfile_is_regular_file(dir.file("link").c_str()), 1);
    EXPECT_EQ(wfile_is_regular_file(dir.file("sub").c_str()), 0);
    EXPECT_EQ(wfile_is_symlink(dir.file("link").c_str()), 1);
    EXPECT_EQ(wfile_is_symlink(dir.file("a.jpg").c_str()), 0);
}

TEST(WfilePath, SizeAndWorkingFolder)
{
    kt::TempDir dir;
    ASSERT_TRUE(kt::write_file(dir.file("empty"), ""));
    ASSERT_TRUE(kt::write_file(dir.file("ten"), "0123456789"));
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    // -1 stands for no size, whether the name is missing, empty or a folder, which keeps an empty
    // file's 0 distinct.
    EXPECT_EQ(wfile_size(dir.file("missing").c_str()), -1.0);
    EXPECT_EQ(wfile_size(dir.file("empty").c_str()), 0.0);
    EXPECT_EQ(wfile_size(dir.file("ten").c_str()), 10.0);
    EXPECT_EQ(wfile_size(dir.file("sub").c_str()), -1.0);
    EXPECT_EQ(wfile_size(""), -1.0);

    // A file larger than 4 GiB, made sparse so it costs no disk space.
    ASSERT_EQ(::truncate(dir.file("empty").c_str(), (5LL << 30) + 7), 0);
    // The size is 5368709127 bytes; cut to 32 bits it would read 1073741831. A double holds it
    // exactly, so comparing for equality is sound.
    EXPECT_EQ(wfile_size(dir.file("empty").c_str()), 5.0 * 1073741824.0 + 7.0);

    // Declared after `dir`, so the working folder is restored before the temporary folder is
    // removed.
    ChangeDir cd(dir.path());
    char real[512];
    // The temporary path may pass through symlinks, so the expected value is its resolved form.
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(wfile_get_wd(), real);
    EXPECT_EQ(wfile_size("ten"), 10.0);
    EXPECT_EQ(wfile_size("sub/../ten"), 10.0);
    EXPECT_EQ(wfile_size("nothing"), -1.0);

    // A folder deeper than 255 characters is given whole, and relative names are found in it.
    const std::string deeper = dir.file(std::string(200, 'd')), deepest = deeper + "/" + std::string(200, 'e');
    ASSERT_EQ(::mkdir(deeper.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(deepest.c_str(), 0755), 0);
    ChangeDir down(deepest);
    char deep_real[PATH_MAX];
    ASSERT_NE(::realpath(deepest.c_str(), deep_real), nullptr);
    // The two names and the slash between them already make 401 characters, whatever the temporary
    // folder's path is.
    EXPECT_GT(std::strlen(deep_real), 400u);
    EXPECT_EQ(wfile_get_wd(), deep_real);
    // Climbs from the e folder through the d folder to `dir`, where "ten" lies.
    EXPECT_EQ(wfile_size("../../ten"), 10.0);
}
