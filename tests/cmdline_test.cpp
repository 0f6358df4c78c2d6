#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kadrex/cmdline.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

// Sets a file's last-write time to `seconds` after the epoch.
void set_mtime(const std::string &path, long seconds)
{
    timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

// A folder of pictures with known file dates: names[i] gets date base + times[i] hours.
void make_pictures(const kt::TempDir &dir, const std::vector<std::pair<std::string, int>> &pics)
{
    for (const auto &[name, hours] : pics) {
        ASSERT_TRUE(kt::make_jpeg(dir.file(name), {}));
        set_mtime(dir.file(name), 1300000000L + hours * 3600L);
    }
}

// The pictures the run visited, in order, by the names of their "File:" lines.
std::vector<std::string> listed(const std::string &out)
{
    std::vector<std::string> names;
    size_t pos = 0;
    while ((pos = out.find("\nFile: ", pos)) != std::string::npos) {
        pos += 7;
        names.push_back(out.substr(pos, out.find(", ", pos) - pos));
    }
    return names;
}

// A run without a display: every window fails to open, which counts as "a", and the caption
// entry ends at once on the empty input, so the run walks through every picture.
kt::ProcOptions no_display(const std::string &cwd = "")
{
    kt::ProcOptions opts;
    opts.env = {"DISPLAY"};
    opts.cwd = cwd;
    return opts;
}

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

struct Parsed {
    int count = 0, start = 0, maxdim = KADREX_MAXDIM_DEFAULT;
    double ar = -1; // the forced crop aspect ratio; -1 when no option sets it
    std::vector<PICINFO> pics;
};

// Both passes in this process, as the main routine runs them.
Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "kadrex");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed r;
    parse_cmdline(static_cast<int>(args.size()), argv.data(), &r.count, &r.start, &r.maxdim, &r.ar, nullptr);
    if (r.count == 0) return r; // the run ends before the filling pass
    r.pics.resize(static_cast<size_t>(r.count));
    int stored = r.count, start = -7, maxdim = -7;
    double ar = -1;
    parse_cmdline(static_cast<int>(args.size()), argv.data(), &stored, &start, &maxdim, &ar, r.pics.data());
    EXPECT_EQ(ar, r.ar); // the filling pass reads the same ratio
    EXPECT_EQ(stored, r.count);
    EXPECT_EQ(start, -7); // the filling pass writes neither back
    EXPECT_EQ(maxdim, -7);
    return r;
}

} // namespace

TEST(Cmdline, Options)
{
    struct Case {
        std::vector<std::string> args;
        double ar;
        int maxdim;
        int start;
    };
    const Case cases[] = {
        {{}, -1, 800, 0},
        {{"-maxdim", "100"}, -1, 240, 0},
        {{"-maxdim", "5000"}, -1, 2048, 0},
        {{"-maxdim", "abc"}, -1, 240, 0},
        {{"-MaxDim", "1000", "-MAXDIM", "640"}, -1, 640, 0},
        {{"-maxdim", "99999999999999999999"}, -1, 2048, 0},
        {{"-ar", "1.5"}, 1.5, 800, 0},
        {{"-AR", "0"}, 0, 800, 0},
        {{"-Ar", "-1", "-3"}, -1, 800, 3},
        {{"-3", "-12"}, -1, 800, 12},
        {{"-0"}, -1, 800, 0},
        {{"+5"}, -1, 800, 0},
        {{"-99999999999999999999"}, -1, 800, 2147483647},
        {{"-ar"}, -1, 800, 0},     // no value: ignored
        {{"-maxdim"}, -1, 800, 0}, // no value: ignored
        {{"-ar", "-maxdim"}, 0, 800, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Parsed p = parse(c.args);
        EXPECT_EQ(p.ar, c.ar);
        EXPECT_EQ(p.maxdim, c.maxdim);
        EXPECT_EQ(p.start, c.start);
        EXPECT_EQ(p.count, 0);
    }
}

TEST(Cmdline, FolderWildcardAndListFileRecords)
{
    kt::TempDir dir;
    make_pictures(dir, {{"a.jpg", 1}, {"b.JPG", 2}, {"c.png", 3}});
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    make_pictures(dir, {{"sub/d.jpg", 4}});
    ASSERT_TRUE(kt::write_file(dir.file("list.TXT"), dir.file("a.jpg") + "\n\n  " + dir.file("missing.jpg") + "  \n"));

    Parsed p = parse({dir.path(), dir.path() + "/"});
    ASSERT_EQ(p.count, 4);
    std::vector<std::string> paths;
    for (const PICINFO &r : p.pics) paths.push_back(r.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{dir.file("a.jpg"), dir.file("a.jpg"), dir.file("b.JPG"),
                                               dir.file("b.JPG")}));

    p = parse({dir.file("*.jpg")});
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.pics[0].name[0] == 'a' ? p.pics[0].name : p.pics[1].name, "a.jpg");

    kt::ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    p = parse({dir.file("list.TXT")});
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(std::string(p.pics[0].path), dir.file("a.jpg"));
    EXPECT_EQ(p.pics[0].name, "a.jpg");
    // The file date is the last-write time, in local time.
    time_t t = 1300000000L + 3600L;
    tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(p.pics[0].date.tm_hour, local.tm_hour);
    EXPECT_EQ(p.pics[0].date.tm_mday, local.tm_mday);
    EXPECT_EQ(p.pics[0].date.tm_year, 111);
    // The empty line: an empty path; a missing file: the unknown date, 1 January 1900.
    EXPECT_EQ(p.pics[1].path, "");
    EXPECT_EQ(p.pics[1].name, "*.*"); // the name of an empty path
    EXPECT_EQ(std::string(p.pics[2].path), dir.file("missing.jpg"));
    EXPECT_EQ(p.pics[2].name, "missing.jpg");
    for (int i : {1, 2}) {
        const tm &d = p.pics[static_cast<size_t>(i)].date;
        EXPECT_EQ(d.tm_year, 0);
        EXPECT_EQ(d.tm_mon, 0);
        EXPECT_EQ(d.tm_mday, 1);
        EXPECT_EQ(d.tm_hour, 0);
        EXPECT_EQ(d.tm_min, 0);
        EXPECT_EQ(d.tm_sec, 0);
    }
}

TEST(Cmdline, FillingStopsAtCapacity)
{
    kt::TempDir dir;
    make_pictures(dir, {{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}});
    std::string folder = dir.path();
    char *argv[] = {const_cast<char *>("kadrex"), folder.data(), folder.data(), nullptr};
    std::vector<PICINFO> pics(4);
    for (PICINFO &r : pics) r.path = "untouched";
    int stored = 2, start = 0, maxdim = 800;
    double ar = -1;
    parse_cmdline(3, argv, &stored, &start, &maxdim, &ar, pics.data());
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(pics[2].path, "untouched"); // nothing stored beyond the capacity
}

TEST(Cmdline, LongNamesAreTakenWhole)
{
    kt::TempDir dir;
    // A picture whose full name is 300 bytes, far longer than a record once held (199), in
    // folders deep enough for it (a single name holds at most 255 bytes).
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    ASSERT_EQ(::mkdir(dir.file(deep.substr(0, 120)).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file(deep).c_str(), 0755), 0);
    const std::string folder = dir.file(deep);
    const std::string longname = std::string(300 - folder.size() - 1 - 4, 'n') + ".jpg";
    make_pictures(dir, {{deep + "/" + longname, 1}, {deep + "/ok.jpg", 2}});
    const std::string full = folder + "/" + longname;
    ASSERT_EQ(full.size(), 300u);
    ASSERT_TRUE(kt::write_file(dir.file("list.txt"), full + "\n" + std::string(300, 'x') + "\n"));
    Parsed p = parse({folder, std::string(300, 'y'), dir.file("list.txt"), folder + "/n*"});
    // Both pictures from the folder; the pattern of 300 y's matches nothing; the list's two
    // lines are two names, whole (the 300 x's name no file, which the editing reports); the
    // wildcard finds the long one.
    std::vector<std::string> paths, names;
    for (const PICINFO &r : p.pics) paths.push_back(r.path), names.push_back(r.name);
    EXPECT_EQ(paths, (std::vector<std::string>{full, folder + "/ok.jpg", full, std::string(300, 'x'), full}));
    EXPECT_EQ(names, (std::vector<std::string>{longname, "ok.jpg", longname, std::string(300, 'x'), longname}));
}

TEST(Cmdline, ListLineOfExactlyOnePieceIsOnePicture)
{
    // A line that just fills one piece ends there; its line feed (or carriage return and
    // line feed) is no further, empty piece.
    kt::TempDir dir;
    ASSERT_TRUE(kt::write_file(dir.file("list.txt"), std::string(254, 'x') + "\n" + "a.jpg\n" +
                                                         std::string(253, 'y') + "\r\n" + "b.jpg\r\n" +
                                                         std::string(254, 'z') + "\r\n\n"));
    Parsed p = parse({dir.file("list.txt")});
    std::vector<std::string> paths;
    for (const PICINFO &r : p.pics) paths.push_back(r.path);
    // Every line is one name, whole; the final empty line stays a picture.
    EXPECT_EQ(paths, (std::vector<std::string>{std::string(254, 'x'), "a.jpg", std::string(253, 'y'), "b.jpg",
                                               std::string(254, 'z'), ""}));
}

TEST(Program, FolderIsListedInDateOrder)
{
    kt::TempDir dir;
    make_pictures(dir, {{"late.jpg", 30}, {"early.jpg", 10}, {"mid.JPG", 20}, {"other.png", 5}});
    auto r = kt::run_kadrex({dir.path()}, no_display());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(listed(r.out), (std::vector<std::string>{"early.jpg", "mid.JPG", "late.jpg"}));
    EXPECT_TRUE(has(r.out, "EDITING IMAGE 1 OUT OF 3.\nFile: early.jpg, "));
    EXPECT_TRUE(has(r.out, "All done.\n"));
}

TEST(Program, WildcardListFileStartIndexAndOptions)
{
    kt::TempDir dir;
    make_pictures(dir, {{"p1.jpg", 1}, {"p2.jpg", 2}, {"p3.jpg", 3}, {"q4.jpg", 4}, {"q5.jpg", 5}});
    // Files that would be listed if an option's value were taken as a name.
    make_pictures(dir, {{"100", 6}, {"1.5", 7}});
    ASSERT_TRUE(kt::write_file(dir.file("list.txt"), "q4.jpg\n\nq5.jpg\n"));
    kt::ProcOptions in_dir = no_display(dir.path());

    auto r = kt::run_kadrex({"p*.jpg", "-MAXDIM", "100", "list.txt", "-aR", "1.5"}, in_dir);
    EXPECT_EQ(r.status, 0);
    // The empty line of the list has no date and comes first; it has no file name of its own
    // ("*.*" is what splitting an empty path gives) and cannot be read.
    EXPECT_EQ(listed(r.out), (std::vector<std::string>{"*.*", "p1.jpg", "p2.jpg", "p3.jpg", "q4.jpg", "q5.jpg"}));
    EXPECT_TRUE(has(r.out, "\nError -1 getting picture info for .\n    Skipping it.\n"));

    r = kt::run_kadrex({"-3", "p*.jpg", "q*.JPG"}, in_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(listed(r.out), (std::vector<std::string>{"q4.jpg", "q5.jpg"}));
    EXPECT_TRUE(has(r.out, "EDITING IMAGE 4 OUT OF 5.\nFile: q4.jpg, "));

    // A start index beyond the pictures edits nothing and ends normally.
    r = kt::run_kadrex({"p1.jpg", "-1"}, in_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(listed(r.out).empty());
    EXPECT_TRUE(has(r.out, "All done.\n"));
    EXPECT_FALSE(has(r.out, "No images specified."));

    // An option without its value at the end is reported and ignored.
    r = kt::run_kadrex({"p1.jpg", "-ar"}, in_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Option -ar needs a value: ignored.\n"));
    EXPECT_EQ(listed(r.out), (std::vector<std::string>{"p1.jpg"}));
}

TEST(Program, NoPictures)
{
    kt::TempDir dir;
    kt::ProcOptions in_dir = no_display(dir.path());
    for (const std::vector<std::string> &args : {std::vector<std::string>{"nothing-here.jpg"},
                                                 std::vector<std::string>{"missing.txt", "-3", "-maxdim", "500"},
                                                 std::vector<std::string>{dir.path()}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto r = kt::run_kadrex(args, in_dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "No images specified.\nAll done.\n")) << r.out;
        EXPECT_TRUE(listed(r.out).empty());
    }
}

TEST(Program, WebListIsAppendedWhenItsFolderExists)
{
    kt::TempDir dir, home;
    make_pictures(dir, {{"b.jpg", 2}, {"a.jpg", 1}});
    kt::ProcOptions opts = no_display();
    opts.env.push_back("HOME=" + home.path());
    auto r = kt::run_kadrex({dir.path()}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(kt::file_exists(home.file("kadrex-web/weblist.txt"))); // no folder: nothing written

    ASSERT_EQ(mkdir(home.file("kadrex-web").c_str(), 0755), 0);
    r = kt::run_kadrex({dir.file("nothing-here.jpg")}, opts);
    EXPECT_TRUE(has(r.out, "No images specified.\nAll done.\n"));
    EXPECT_FALSE(kt::file_exists(home.file("kadrex-web/weblist.txt"))); // no pictures: no web list
    ASSERT_TRUE(kt::write_file(home.file("kadrex-web/weblist.txt"), "old\n"));
    r = kt::run_kadrex({dir.path(), "-5"}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kt::read_file(home.file("kadrex-web/weblist.txt")),
              "old\n\n\ninclude:\n<HTML>\n<HEAD><TITLE>Title</TITLE></HEAD>\n\n<BODY bgcolor=#c0ffff>\n"
              "<center><h1>Title</h1>\n<center>\n<table width=85% border=0><tr><td>\n<p align=center>\n"
              "Description.</p>\n\n</td></tr></table>\n</center>\nincludeend:\ncolumns: 4\ntable:\n"
              "thumbheight: 150\nthumbwidth: -1\nhome:\ndate: yes\ntime: no\nwhipped:  -\npicsize: no\n"
              "hi-res: no\nmedwidth:  800\nmedheight: 600\npath: ..\n" +
                  dir.file("a.jpg") + "\n" + dir.file("b.jpg") + "\n");

    // Names given relative to the folder kadrex runs in are written absolute: the album reads
    // the list from elsewhere, where the same relative name may be another picture.
    ASSERT_TRUE(kt::write_file(home.file("kadrex-web/weblist.txt"), ""));
    opts.cwd = dir.path();
    r = kt::run_kadrex({"./b.jpg", "a.jpg"}, opts);
    EXPECT_EQ(r.status, 0);
    const std::string list = kt::read_file(home.file("kadrex-web/weblist.txt"));
    EXPECT_TRUE(has(list, "path: ..\n" + dir.file("a.jpg") + "\n" + dir.file("b.jpg") + "\n")) << list;
}

TEST(Program, NoMemoryForThePictureArray)
{
    // More list entries than one array of records can be allocated for.
    kt::TempDir dir;
    const size_t too_many = static_cast<size_t>(INT32_MAX) / sizeof(PICINFO) + 1000;
    ASSERT_TRUE(kt::write_file(dir.file("many.txt"), std::string(too_many, '\n')));
    auto r = kt::run_kadrex({dir.file("many.txt")});
    EXPECT_EQ(r.status, 10);
    EXPECT_TRUE(has(r.out, "No memory to hold picture names.\n"));
    EXPECT_FALSE(has(r.out, "All done."));
}

TEST(Program, NoArgumentsShowsUsage)
{
    auto r = kt::run_kadrex({});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(has(r.out, "No images specified."));
}

// A list-file line longer than the system opens (PATH_MAX bytes with the end of the name) is
// refused whole: none of its pieces is taken as a name, so the picture its last characters
// happen to name is neither opened nor saved.
TEST(Program, LongListLineIsRefusedWholeAndTouchesNoOtherPicture)
{
    kt::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    make_pictures(dir, {{"ic.jpg", 1}, {"sub/pic.jpg", 2}, {"real.jpg", 3}});
    // Lines just too long whose last characters are "ic.jpg" and "sub/pic.jpg" (the first
    // naming ic.jpg itself, by "./" steps), one far longer, each shown only by its start, and a
    // NUL byte that would cut a line.
    std::string steps;
    while (steps.size() + 6 < PATH_MAX) steps += "./";
    const std::string cut_to_ic = steps + "ic.jpg";
    const std::string cut_to_sub = std::string(PATH_MAX - 11, 'y') + "sub/pic.jpg";
    auto shown = [](const std::string &line) { return "Name too long, passed over: " + line.substr(0, 200) + "...\n"; };
    const std::string nul_line = std::string("real.jpg") + '\0' + "/../ic.jpg";
    struct Case {
        std::string line;
        std::string message;
    } cases[] = {
        {cut_to_ic, shown(cut_to_ic)},
        {cut_to_sub, shown(cut_to_sub)},
        {std::string(100000, 'z') + "ic.jpg", "Name too long, passed over: " + std::string(200, 'z') + "...\n"},
        {nul_line, "Name holds a NUL byte, passed over: real.jpg\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_EQ(c.line.size() >= PATH_MAX || c.line.find('\0') != std::string::npos, true);
        ASSERT_TRUE(kt::write_file(dir.file("list.txt"), c.line + "\n"));
        const std::string ic = kt::read_file(dir.file("ic.jpg")), pic = kt::read_file(dir.file("sub/pic.jpg")),
                          real = kt::read_file(dir.file("real.jpg"));
        auto r = kt::run_kadrex({"list.txt"}, no_display(dir.path()));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, c.message)) << r.out;
        EXPECT_TRUE(has(r.out, "No images specified.")) << r.out;
        EXPECT_EQ(listed(r.out), std::vector<std::string>{});
        EXPECT_EQ(kt::read_file(dir.file("ic.jpg")), ic);
        EXPECT_EQ(kt::read_file(dir.file("sub/pic.jpg")), pic);
        EXPECT_EQ(kt::read_file(dir.file("real.jpg")), real);
    }

    // Beside good lines: only those are taken.
    ASSERT_TRUE(kt::write_file(dir.file("list.txt"), cut_to_ic + "\nreal.jpg\n" + cut_to_sub + "\r\n"));
    auto r = kt::run_kadrex({"list.txt"}, no_display(dir.path()));
    EXPECT_EQ(listed(r.out), std::vector<std::string>{"real.jpg"}) << r.out;
}

// A name exactly as long as the system opens is taken (blanks around it cut off); one
// character more is refused whole, shown by its start.
TEST(Cmdline, ListLinesAtTheNameLimit)
{
    kt::TempDir dir;
    const std::string fits(PATH_MAX - 1, 'a'), too_long(PATH_MAX, 'b');
    ASSERT_TRUE(kt::write_file(dir.file("list.txt"), fits + "\n" + too_long + "\n" + "  " + fits + " \t\r\n"));
    testing::internal::CaptureStdout();
    Parsed p = parse({dir.file("list.txt")});
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> paths;
    for (const PICINFO &r : p.pics) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{fits, fits}));
    EXPECT_EQ(out, "Name too long, passed over: " + too_long.substr(0, 200) + "...\n");
}

// A UTF-8 byte-order mark (which Windows editors write) is no part of the first name.
TEST(Cmdline, ByteOrderMarkStartingAListFileIsSkipped)
{
    kt::TempDir dir;
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"\xEF\xBB\xBF" "a.jpg\r\nb.jpg\r\n", {"a.jpg", "b.jpg"}},
        {"\xEF\xBB\xBF" "a.jpg\n\xEF\xBB\xBF" "b.jpg\n", {"a.jpg", "\xEF\xBB\xBF" "b.jpg"}}, // only at the start
        {"\xEF\xBB\xBF", {""}},
        {"\xEF\xBB" "a.jpg\n", {"\xEF\xBB" "a.jpg"}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(kt::write_file(dir.file("list.txt"), c.text));
        Parsed p = parse({dir.file("list.txt")});
        std::vector<std::string> paths;
        for (const PICINFO &r : p.pics) paths.push_back(r.path);
        EXPECT_EQ(paths, c.paths) << c.text;
        if (!p.pics.empty()) {
            EXPECT_EQ(p.pics[0].name, c.paths[0].empty() ? "*.*" : c.paths[0].c_str());
        }
    }
}

// A list file that is a named pipe or a device (or a link to one) is reported and never read:
// reading it would wait for a writer for ever, or never end. Both programs, under a timeout.
TEST(Program, ListFilesThatAreNoRegularFilesAreReportedAndNeverRead)
{
    kt::TempDir dir;
    make_pictures(dir, {{"a.jpg", 1}});
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.txt").c_str()), 0);
    ASSERT_EQ(::symlink("fifo.txt", dir.file("tofifo.txt").c_str()), 0);
    for (const char *list : {"fifo.txt", "zero.txt", "tofifo.txt"}) {
        SCOPED_TRACE(list);
        kt::ProcOptions opts = no_display(dir.path());
        opts.timeout_seconds = 15;
        auto r = kt::run_kadrex({list, "a.jpg"}, opts);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, std::string("List file ") + list + " is not a regular file, passed over.\n")) << r.out;
        EXPECT_FALSE(has(r.out, "No picture found for")) << r.out; // reported once
        EXPECT_EQ(listed(r.out), std::vector<std::string>{"a.jpg"}) << r.out;

        r = kt::run_kadrex_export({"-o", "out", list, "a.jpg"}, opts);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.out, std::string("List file ") + list + " is not a regular file, passed over.\n")) << r.out;
        EXPECT_EQ(r.err, std::string("kadrex-export: no picture found for ") + list + "\n");
        EXPECT_TRUE(has(r.out, "Written: 1, left out: 0, failed: 1.\n")) << r.out;
    }
}

// A name that stands for no picture is told, so that a mistyped name is noticed; the run goes
// on with the others.
TEST(Program, NamesThatFindNoPictureAreReported)
{
    kt::TempDir dir;
    make_pictures(dir, {{"a.jpg", 1}});
    ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0755), 0);
    ASSERT_TRUE(kt::write_file(dir.file("none.txt"), ""));
    auto r = kt::run_kadrex({"missing.jpg", "a.jpg", "nothing*.jpg", "empty", "none.txt", "-maxdim", "300"},
                            no_display(dir.path()));
    EXPECT_EQ(r.status, 0);
    for (const char *name : {"missing.jpg", "nothing*.jpg", "empty", "none.txt"})
        EXPECT_TRUE(has(r.out, std::string("No picture found for ") + name + ".\n")) << r.out;
    EXPECT_FALSE(has(r.out, "No picture found for a.jpg")) << r.out;
    EXPECT_FALSE(has(r.out, "No picture found for 300")) << r.out; // an option's value is no name
    EXPECT_EQ(listed(r.out), std::vector<std::string>{"a.jpg"});
}
