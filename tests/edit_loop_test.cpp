// The editing run as a user meets it without a display: every window fails to open (result
// -2), which counts as "a", so each picture goes through the caption dialogue and is saved.
// The real program runs as a process on real files; the stored comments are checked byte for
// byte, with rdjpgcom and exiftool besides our own reading of the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/jpeg_segments.h"
#include "support/picture_folder.h"
#include "support/pty.h"
#include "support/testutil.h"

namespace {

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }
size_t count_of(const std::string &out, const std::string &text)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = out.find(text, pos)) != std::string::npos; pos += text.size()) ++n;
    return n;
}

// The first lines of the comment a first save writes for a picture without EXIF date whose
// file time is `t` (the test runs in UTC): its date, its 24-hour time and its FILETIME.
std::string dated(time_t t, const std::string &middle = "") { return kt::first_save_comment(t, middle); }
// The same with a caption (every line ends with a line feed; the comment then ends with an
// empty line).
std::string captioned(time_t t, const std::string &caption, const std::string &middle = "")
{
    return dated(t, middle) + caption + "\n";
}


class LoopRun : public ::testing::Test {
protected:
    // A picture in the pictures folder, `hours` after base_time by its file time, with an
    // optional first comment. Returns its path.
    std::string picture(const std::string &name, int hours, const std::string &comment = "")
    {
        return pics_.picture(name, hours, comment);
    }
    static time_t when(int hours) { return kt::PictureFolder::when(hours); }
    static void set_time(const std::string &path, time_t t)
    {
        ASSERT_TRUE(kt::PictureFolder::set_time(path, t)) << path;
    }
    // Runs the program without a display with `input` on its standard input.
    kt::ProcResult run(std::vector<std::string> args, const std::string &input)
    {
        kt::ProcOptions opts;
        opts.input = input;
        opts.env = {"DISPLAY", "TZ=UTC", "HOME=" + home_.path(), "TEMP=" + temp_.path()};
        opts.timeout_seconds = 30;
        return kt::run_kadrex(args, opts);
    }
    kt::ProcResult run(const std::string &input) { return run({pics_.path()}, input); }

    // The picture at `path` holds exactly `text` as its first comment, every other byte is as
    // it was, and independent readers agree; its file time is `t`.
    void expect_stored(const std::string &path, const std::string &text, time_t t)
    {
        pics_.expect_stored(path, text, t, true);
    }
    void expect_untouched(const std::string &path) { pics_.expect_untouched(path); }

    kt::PictureFolder pics_;
    kt::TempDir home_, temp_;
};

// The names of the pictures visited, in order, from their "File:" lines.
std::vector<std::string> visits(const std::string &out)
{
    std::vector<std::string> names;
    for (size_t pos = 0; (pos = out.find("\nFile: ", pos)) != std::string::npos;) {
        pos += 7;
        names.push_back(out.substr(pos, out.find(", ", pos) - pos));
    }
    return names;
}

// The web-list template as the file receives it.
const std::string weblist_template =
    "include:\n<HTML>\n<HEAD><TITLE>Title</TITLE></HEAD>\n\n<BODY bgcolor=#c0ffff>\n<center><h1>Title</h1>\n"
    "<center>\n<table width=85% border=0><tr><td>\n<p align=center>\nDescription.</p>\n\n</td></tr></table>\n"
    "</center>\nincludeend:\ncolumns: 4\ntable:\nthumbheight: 150\nthumbwidth: -1\nhome:\ndate: yes\ntime: no\n"
    "whipped:  -\npicsize: no\nhi-res: no\nmedwidth:  800\nmedheight: 600\npath: ..\n";

// The console text of one visit up to its caption prompt, for a picture read without trouble:
// `reading` is what each of the two readings reports, `caption` what is shown as the caption.
std::string announced(int n, int of, const std::string &file_line, const std::string &reading,
                      const std::string &caption)
{
    return "EDITING IMAGE " + std::to_string(n) + " OUT OF " + std::to_string(of) + ".\n" + file_line + reading +
           caption +
           "<a>=apply changes and ask for caption\n"
           "<b>=backup one (don't save edits)\n"
           "<q>=quit (don't save edits)\n"
           "<i>=mark pic to be ignored\n"
           "<n>=apply changes but don't caption\n"
           "<s>=skip to next pic (don't save edits)\n" +
           reading;
}
const std::string banner = "Kadrex v1.08, https://kadrex.example.org, compiled Jul  9 2011\n\n";
const std::string caption_prompt = "\nENTER A NEW CAPTION (Press Enter on a blank line to finish).\n"
                                   "(s=skip picture & don't save edits; q=quit now & don't save edits; x=re-edit):\n";

} // namespace

TEST_F(LoopRun, WholeDialogueOfOnePicture)
{
    const std::string a = picture("a.jpg", 0);
    auto r = run("First\nSecond\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner +
                         announced(1, 1, "File: a.jpg, 3-13-2011, 7:06am\n", "No comments in JPEG file " + a + ".\n",
                                   "(Image has no caption.)\n") +
                         caption_prompt + "Edits to file a.jpg SAVED.\n\nAll done.\n");
    expect_stored(a, captioned(when(0), "First\nSecond\n"), when(0));

    // The next run shows the stored caption and, with an empty line, keeps it; the time is
    // now read back in its 12-hour form.
    r = run("\n");
    EXPECT_EQ(r.out, banner + announced(1, 1, "File: a.jpg, 3-13-2011, 7:06am\n", "", "First\nSecond\n") +
                         caption_prompt + "Edits to file a.jpg SAVED.\n\nAll done.\n");
    const std::string text = kt::run_program({"/usr/bin/rdjpgcom", a}).out;
    EXPECT_EQ(text, "Date: 3-13-2011\nTime: 7:06am\n" + dated(when(0)).substr(dated(when(0)).find("FileTime")) +
                        "First\nSecond\n\n\\000\n");
}

TEST_F(LoopRun, CaptionRules)
{
    const std::string l189(189, 'w'), l200(200, 'v'), l47(47, 'u');
    std::string five;
    for (int i = 0; i < 5; ++i) five += l189 + "\n";
    struct Case {
        const char *name;
        std::string stored; // the picture's comment before the run ("" none)
        std::string input;
        std::string caption; // the caption stored afterwards
        bool no_space = false;
    } cases[] = {
        {"two lines", "", "First\nSecond\n\n", "First\nSecond\n"},
        {"empty first line keeps the stored caption", "Old one", "\nignored\n\n", "Old one\n"},
        {"end of input at once keeps the stored caption", "Old one", "", "Old one\n"},
        {"end of input ends the entry", "Old one", "New\n", "New\n"},
        {"a last line without its line end", "", "New\nlast", "New\nlast\n"},
        {"a single dash removes the caption", "Old one", "-\n\n", ""},
        {"a dash with more lines is a caption", "Old one", "-\nmore\n\n", "-\nmore\n"},
        {"blanks trimmed, carriage return cut", "", "  padded\t \ncrlf\r\n\n", "padded\ncrlf\n"},
        {"commands are case-sensitive", "", "X\nQ\nS\n\n", "X\nQ\nS\n"},
        {"long line split at 189", "", l200 + "\n\n", l200.substr(0, 189) + "\n" + l200.substr(189) + "\n"},
        {"a line of exactly 189 keeps its line end", "", l189 + "\nnext\n\n", l189 + "\nnext\n"},
        {"998 characters fit", "", five + l47 + "\n\n", five + l47 + "\n"},
        {"No more space keeps the lines before", "", five + l47 + "\na\nnot read\n", five + l47 + "\n", true},
        {"a line that does not fit is refused", "", five + std::string(48, 't') + "\n", five, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = picture("p.jpg", 0, c.stored);
        auto r = run({path}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "Edits to file p.jpg SAVED.\n\nAll done.\n")) << r.out;
        EXPECT_EQ(has(r.out, "No more space.\n"), c.no_space);
        expect_stored(path, c.caption.empty() ? dated(when(0)) : captioned(when(0), c.caption), when(0));
    }
}

TEST_F(LoopRun, CommandsAtTheCaptionPrompt)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *name;
        std::string input;
        V visits;
        V reports;                   // the save report of each visit, in order
        std::string a, b, c;         // the caption each picture then holds; "-" not saved
    } cases[] = {
        {"s skips the picture, the next prompt goes on", "A\ns\nC\n\n", V{"a.jpg", "b.jpg", "c.jpg"},
         V{"a.jpg NOT SAVED", "b.jpg SAVED", "c.jpg SAVED"}, "-", "C\n", ""},
        {"q ends the run", "A\nq\nnever read\n", V{"a.jpg"}, V{"a.jpg NOT SAVED"}, "-", "-", "-"},
        {"x edits the same picture again as stored", "New\nx\nAgain\n\n", V{"a.jpg", "a.jpg", "b.jpg", "c.jpg"},
         V{"a.jpg NOT SAVED", "a.jpg SAVED", "b.jpg SAVED", "c.jpg SAVED"}, "Again\n", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mkdir(home_.file("kadrex-web").c_str(), 0755) == 0 || errno == EEXIST, true);
        ::unlink(home_.file("kadrex-web/weblist.txt").c_str());
        const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), cc = picture("c.jpg", 2);
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(visits(r.out), c.visits);
        V reports;
        for (size_t pos = 0; (pos = r.out.find("Edits to file ", pos)) != std::string::npos;) {
            pos += 14;
            reports.push_back(r.out.substr(pos, r.out.find('.', r.out.find(' ', pos)) - pos));
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_TRUE(has(r.out, ".\n\nAll done.\n"));
        const std::pair<std::string, std::string> held[] = {{a, c.a}, {b, c.b}, {cc, c.c}};
        for (const auto &[path, caption] : held) {
            if (caption == "-") expect_untouched(path);
            else expect_stored(path, caption.empty() ? dated(when(path == a ? 0 : path == b ? 1 : 2))
                                                     : captioned(when(path == a ? 0 : path == b ? 1 : 2), caption),
                               when(path == a ? 0 : path == b ? 1 : 2));
        }
        // The web list is written however the run ended.
        EXPECT_EQ(kt::read_file(home_.file("kadrex-web/weblist.txt")),
                  "\n\n" + weblist_template + a + "\n" + b + "\n" + cc + "\n");
    }
    // After "x" the second visit shows the caption as stored, not the one typed.
    auto r = run({picture("d.jpg", 3, "Stored")}, "New\nx\n\n");
    EXPECT_EQ(count_of(r.out, "\nStored\n<a>=apply"), 2u);
    EXPECT_EQ(count_of(r.out, "New"), 0u);
}

TEST_F(LoopRun, PicturesThatCannotBeReadArePassedOver)
{
    // By date: an unreadable file, a picture whose header reads but whose pixels cannot be
    // held (60000 x 60000), a good picture, a read-only picture, a good picture.
    const std::string bad = pics_.file("bad.jpg");
    ASSERT_TRUE(kt::write_file(bad, "not a picture at all"));
    set_time(bad, when(0));
    std::string huge_bytes = kt::make_jpeg_bytes({});
    const size_t sof = huge_bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge_bytes.replace(sof + 5, 4, std::string("\xEA\x60\xEA\x60", 4));
    const std::string huge = pics_.file("huge.jpg");
    ASSERT_TRUE(kt::write_file(huge, huge_bytes));
    set_time(huge, when(1));
    const std::string good = picture("good.jpg", 2);
    const std::string locked = picture("locked.jpg", 3);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const std::string last = picture("last.jpg", 4);
    ASSERT_EQ(::mkdir(home_.file("kadrex-web").c_str(), 0755), 0);

    auto r = run("One\n\nTwo\n\nThree\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(visits(r.out), (std::vector<std::string>{"bad.jpg", "huge.jpg", "good.jpg", "locked.jpg", "last.jpg"}));
    // The first reading fails: a plain report, and nothing is asked.
    EXPECT_TRUE(has(r.out, "Error (status -2) reading JPEG file " + bad + ".\n\nError -1 getting picture info for " +
                               bad + ".\n    Skipping it.\nEDITING IMAGE 2 OUT OF 5.\n"))
        << r.out;
    // The second reading fails after the key menu.
    EXPECT_TRUE(has(r.out, "<s>=skip to next pic (don't save edits)\nError (status -3) reading JPEG file " + huge +
                               ".\nError -1 getting picture info for " + huge +
                               ".\n    Skipping it.\nEDITING IMAGE 3 OUT OF 5.\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Edits to file good.jpg SAVED.\n\n"));
    EXPECT_TRUE(has(r.out, "Cannot open jpeg file " + locked + " for putting comments.\nError -1 writing file!\n\n"));
    EXPECT_TRUE(has(r.out, "Edits to file last.jpg SAVED.\n\nAll done.\n"));
    EXPECT_EQ(count_of(r.out, "ENTER A NEW CAPTION"), 3u);
    EXPECT_EQ(kt::read_file(bad), "not a picture at all");
    EXPECT_TRUE(kt::read_file(huge) == huge_bytes);
    expect_stored(good, captioned(when(2), "One\n"), when(2));
    expect_untouched(locked);
    expect_stored(last, captioned(when(4), "Three\n"), when(4));
    // Every picture is in the web list, the skipped ones too.
    EXPECT_EQ(kt::read_file(home_.file("kadrex-web/weblist.txt")),
              "\n\n" + weblist_template + bad + "\n" + huge + "\n" + good + "\n" + locked + "\n" + last + "\n");
}

TEST_F(LoopRun, NamesThatAreNotFilesAreNeverOpened)
{
    // A named pipe with a picture's name: opening it for reading would wait for a writer.
    const std::string fifo = pics_.file("x.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    set_time(fifo, when(1));
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 2);
    // A folder and a device named in a list file.
    const std::string folder = pics_.file("folder.jpg");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    kt::TempDir lists;
    ASSERT_TRUE(kt::write_file(lists.file("list.txt"), folder + "\n/dev/zero\n"));

    auto r = run({pics_.path(), lists.file("list.txt")}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string &name : {fifo, folder, std::string("/dev/zero")})
        EXPECT_TRUE(has(r.out, name + " is not a regular file.\n\nError -1 getting picture info for " + name +
                                   ".\n    Skipping it.\nEDITING IMAGE "))
            << name << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "Edits to file a.jpg SAVED."));
    EXPECT_TRUE(has(r.out, "Edits to file b.jpg SAVED."));
    EXPECT_TRUE(has(r.out, "All done.\n"));
    expect_stored(a, dated(when(0)), when(0));
    expect_stored(b, dated(when(2)), when(2));
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(LoopRun, WebListHoldsEveryPictureFromTheFirst)
{
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), c = picture("c.jpg", 2);
    ASSERT_EQ(::mkdir(home_.file("kadrex-web").c_str(), 0755), 0);
    ASSERT_TRUE(kt::write_file(home_.file("kadrex-web/weblist.txt"), "earlier run\n"));
    // Start with the third picture: only it is edited, all three are listed.
    auto r = run({pics_.path(), "-2"}, "");
    EXPECT_EQ(visits(r.out), std::vector<std::string>{"c.jpg"});
    EXPECT_TRUE(has(r.out, "EDITING IMAGE 3 OUT OF 3.\n"));
    expect_untouched(a);
    expect_untouched(b);
    EXPECT_EQ(kt::read_file(home_.file("kadrex-web/weblist.txt")),
              "earlier run\n\n\n" + weblist_template + a + "\n" + b + "\n" + c + "\n");
}

TEST_F(LoopRun, ColoursOnATerminal)
{
    picture("a.jpg", 0, "Old");
    kt::ProcOptions opts;
    opts.input = "\n";
    opts.env = {"DISPLAY", "TZ=UTC", "HOME=" + home_.path(), "TEMP=" + temp_.path()};
    auto r = kt::run_kadrex_pty({pics_.path()}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const char *coloured[] = {
        "EDITING IMAGE \x1b[1;39m1\x1b[0m OUT OF \x1b[1;39m1\x1b[0m.\n", // numbers bright white
        "\x1b[1;39mOld\n\x1b[0m<\x1b[1;36ma\x1b[0m>=apply changes",        // the caption, keys cyan
        "<\x1b[1;36ms\x1b[0m>=skip to next pic (don't save edits)\n",
        "\n\x1b[1;33mENTER A NEW CAPTION\x1b[0m (Press Enter on a blank line to finish).\n(\x1b[1;36ms\x1b[0m=skip "
        "picture & don't save edits; \x1b[1;36mq\x1b[0m=quit now & don't save edits; \x1b[1;36mx\x1b[0m=re-edit):\n",
        "\x1b[1;33mEdits to file \x1b[1;39ma.jpg\x1b[1;33m SAVED.\x1b[0m\n\nAll done.\n",
    };
    for (const char *c : coloured) EXPECT_NE(r.out.find(c), std::string::npos) << c << "\n" << r.out;
}

namespace {

// The comment a later save writes (the time read back in its 12-hour form).
std::string resaved(time_t t, const std::string &caption = "", const std::string &middle = "")
{
    std::string text = dated(t, middle) + (caption.empty() ? "" : caption + "\n");
    struct tm tm;
    gmtime_r(&t, &tm);
    char clock[32];
    std::snprintf(clock, sizeof clock, "Time: %d:%02d%s\n", tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, tm.tm_min,
                  tm.tm_hour < 12 ? "am" : "pm");
    const size_t at = text.find("Time: ");
    return text.replace(at, text.find('\n', at) + 1 - at, clock);
}

struct stat stat_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

std::string first_comment(const std::string &path) { return kt::run_program({"/usr/bin/rdjpgcom", path}).out; }

} // namespace

TEST_F(LoopRun, SideFileCaptionIsShownButNeverStoredInThePicture)
{
    // a: no comment; b: a caption of its own, the side file adds a line and overrides gamma.
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1, "Own line\nGamma: 1.1\n");
    ASSERT_TRUE(kt::write_file(pics_.file("a.txt"), "Hello\n"));
    ASSERT_TRUE(kt::write_file(pics_.file("b.txt"), "From the side\nGamma: 1.3\n"));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("run " + std::to_string(n));
        auto r = run("");
        EXPECT_EQ(r.status, 0);
        // Each run shows the side file's line once, after the picture's own.
        EXPECT_EQ(count_of(r.out, "\nHello\n<a>=apply"), 1u) << r.out;
        EXPECT_EQ(count_of(r.out, "\nOwn line\nFrom the side\n<a>=apply"), 1u) << r.out;
        const std::string text_a = n == 1 ? dated(when(0)) : resaved(when(0));
        const std::string text_b = n == 1 ? captioned(when(1), "Own line\n", "Gamma: 1.3\n")
                                          : resaved(when(1), "Own line\n", "Gamma: 1.3\n");
        pics_.expect_stored(a, text_a, when(0));
        pics_.expect_stored(b, text_b, when(1));
        EXPECT_EQ(kt::read_file(pics_.file("a.txt")), "Hello\n");
    }
    // A typed caption replaces the picture's own; the side file's line still follows it.
    auto r = run({a}, "Typed\n\n");
    pics_.expect_stored(a, resaved(when(0), "Typed\n"), when(0));
    r = run({a}, "");
    EXPECT_TRUE(has(r.out, "\nTyped\nHello\n<a>=apply")) << r.out;
    pics_.expect_stored(a, resaved(when(0), "Typed\n"), when(0));
}

TEST_F(LoopRun, CaptionLinesThatWouldNotReadBackAreAskedForAgain)
{
    const std::string again = "; type it another way.\n";
    const std::string remark = "Not taken: \";\" starts a remark, so this line would be read back as ";
    struct Case {
        std::string typed;
        std::string message; // "" taken as typed
    } cases[] = {
        {"Dinner at 8; wine after", remark + "\"Dinner at 8\"" + again},
        {"Tom ;", remark + "\"Tom\"" + again},
        {";-) what a day", remark + "nothing" + again},
        {"  ; indented", remark + "nothing" + again},
        {"Skip: yes, we skipped school",
         "Not taken: a line starting with \"Skip:\" is read back as the ignore mark, not as a caption line" + again},
        {"Crop: 100 80 5 5 of wheat",
         "Not taken: a line starting with \"Crop:\" is read back as the crop, not as a caption line" + again},
        {"  gAmMa:2 rays", "Not taken: a line starting with \"gAmMa:\" is read back as the gamma, not as a caption line" +
                               again},
        {"date:of the wedding",
         "Not taken: a line starting with \"date:\" is read back as the date, not as a caption line" + again},
        {"CC: Alice", "Not taken: a line starting with \"CC:\" is read back as the CC line, not as a caption line" + again},
        {"Rotate: left", "Not taken: a line starting with \"Rotate:\" is read back as the turn, not as a caption line" +
                             again},
        {"Contrast:high", "Not taken: a line starting with \"Contrast:\" is read back as the contrast, not as a caption line" +
                              again},
        {"quality: poor", "Not taken: a line starting with \"quality:\" is read back as the quality, not as a caption line" +
                              again},
        {"Time: to go", "Not taken: a line starting with \"Time:\" is read back as the time, not as a caption line" + again},
        {"FileTime: 1 2", "Not taken: a line starting with \"FileTime:\" is read back as the file time, not as a caption line" +
                              again},
        {"imagedescription of the bay",
         "Not taken: a line starting with \"imagedescription\" is read back as the end of the stored edits (nothing "
         "after it is read), not as a caption line" +
             again},
        // Taken: no colon right after the keyword's letters, or a keyword not at the start.
        {"Date of the wedding", ""},
        {"Skip : no", ""},
        {"We skip: yes", ""},
        {"Image Description", ""},
    };
    // One picture for each case, in one run.
    auto case_name = [](size_t i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03zu.jpg", i);
        return std::string(name);
    };
    std::vector<std::string> paths;
    std::string input;
    for (size_t i = 0; i < std::size(cases); ++i) {
        paths.push_back(picture(case_name(i), static_cast<int>(i), "Stored"));
        input += cases[i].typed + "\nSecond line\n\n";
    }
    auto r = run({pics_.path()}, input);
    EXPECT_EQ(r.status, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.typed);
        const std::string name = case_name(i);
        const size_t from = r.out.find("\nFile: " + name);
        ASSERT_NE(from, std::string::npos);
        const std::string visit = r.out.substr(from, r.out.find("\nFile: ", from + 1) - from);
        EXPECT_EQ(count_of(visit, "Not taken: "), c.message.empty() ? 0u : 1u) << visit;
        const time_t t = when(static_cast<int>(i));
        if (!c.message.empty()) {
            // The message stands right after the prompt, and the next line is taken.
            EXPECT_TRUE(has(visit, caption_prompt + c.message + "Edits to file " + name + " SAVED.\n")) << visit;
            pics_.expect_stored(paths[i], captioned(t, "Second line\n"), t);
        } else {
            pics_.expect_stored(paths[i], captioned(t, c.typed + "\nSecond line\n"), t);
        }
    }
    // A refused line is asked for again as often as it comes; the entry still ends as usual.
    const std::string path = picture("p.jpg", 0, "Stored");
    r = run({path}, "a;b\nSkip: yes\n\n");
    EXPECT_EQ(count_of(r.out, "Not taken: "), 2u);
    expect_stored(path, captioned(when(0), "Stored\n"), when(0));
}

TEST_F(LoopRun, IgnoreMarkStaysWithoutADisplay)
{
    struct Case {
        const char *name;
        std::string input;
        std::string caption;
    } cases[] = {
        {"end of input", "", "Old\n"},
        {"a new caption", "New\n\n", "New\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = picture("p.jpg", 0, "Skip: yes\nOld\n");
        const std::string plain = picture("q.jpg", 1, "Old\n");
        auto r = run({path, plain}, c.input + c.input);
        EXPECT_EQ(r.status, 0);
        pics_.expect_stored(path, captioned(when(0), c.caption, "Skip: yes\n"), when(0));
        pics_.expect_stored(plain, captioned(when(1), c.caption), when(1));
    }
}

TEST_F(LoopRun, SideFilesThatAreNotRegularFilesAreNeverOpened)
{
    // A named pipe, a link to an endless device and a folder, each where a side file would be.
    const std::string a = picture("a.jpg", 0, "Pipe"), b = picture("b.jpg", 1, "Zero"),
                      c = picture("c.jpg", 2, "Folder");
    ASSERT_EQ(::mkfifo(pics_.file("a.txt").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", pics_.file("b.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(pics_.file("c.txt").c_str(), 0755), 0);

    auto r = run("");
    EXPECT_EQ(r.status, 0) << r.out; // a run that hangs is killed: 128 + 9
    EXPECT_TRUE(has(r.out, "\nPipe\n<a>=apply"));
    EXPECT_TRUE(has(r.out, "\nZero\n<a>=apply"));
    EXPECT_TRUE(has(r.out, "\nFolder\n<a>=apply"));
    EXPECT_TRUE(has(r.out, "All done.\n"));
    expect_stored(a, captioned(when(0), "Pipe\n"), when(0));
    expect_stored(b, captioned(when(1), "Zero\n"), when(1));
    expect_stored(c, captioned(when(2), "Folder\n"), when(2));
    EXPECT_TRUE(S_ISFIFO(stat_of(pics_.file("a.txt")).st_mode));

    // The export reads side files the same way.
    kt::TempDir out;
    kt::ProcOptions opts;
    opts.env = {"DISPLAY", "TZ=UTC", "HOME=" + home_.path(), "TEMP=" + temp_.path()};
    opts.timeout_seconds = 30;
    auto e = kt::run_kadrex_export({"--caption-size", "0", "-o", out.path(), a, b, c}, opts);
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_TRUE(kt::file_exists(out.file("a.jpg")));
    EXPECT_TRUE(kt::file_exists(out.file("c.jpg")));
}

TEST_F(LoopRun, UnchangedSaveKeepsTheFileAndItsHardLinks)
{
    const std::string path = picture("p.jpg", 0, "Stored");
    ASSERT_TRUE(kt::write_file(pics_.file("p.txt"), "Side line\n"));
    run({path}, "");
    run({path}, ""); // the time now reads back in 12-hour form
    const std::string stored = resaved(when(0), "Stored\n");
    pics_.expect_stored(path, stored, when(0));
    const std::string linked = pics_.file("linked.jpeg");
    ASSERT_EQ(::link(path.c_str(), linked.c_str()), 0);
    const ino_t inode = stat_of(path).st_ino;
    set_time(path, when(50)); // another program touched the file's time

    auto r = run({path}, "");
    EXPECT_TRUE(has(r.out, "Edits to file p.jpg SAVED.\n")) << r.out;
    EXPECT_EQ(stat_of(path).st_ino, inode);
    EXPECT_EQ(stat_of(path).st_nlink, 2u);
    pics_.expect_stored(path, stored, when(0)); // only the time is set back
    EXPECT_EQ(stat_of(linked).st_mtim.tv_sec, when(0));

    // A change is written as before: a new file, and the other name keeps the old picture.
    r = run({path}, "Changed\n\n");
    EXPECT_NE(stat_of(path).st_ino, inode);
    pics_.expect_stored(path, resaved(when(0), "Changed\n"), when(0));
    EXPECT_EQ(first_comment(linked), stored + "\\000\n");
}

namespace {

// Runs setfattr, getfattr, setfacl or getfacl; their output.
kt::ProcResult attr_tool(const std::vector<std::string> &argv) { return kt::run_program(argv); }

// The extended attributes and ACL of `path` as the Debian tools show them (names without the
// file's own).
std::string attributes_of(const std::string &path)
{
    std::string xattrs = attr_tool({"/usr/bin/getfattr", "--absolute-names", "-d", "-m", "-", path}).out;
    std::string acl = attr_tool({"/usr/bin/getfacl", "--absolute-names", "--omit-header", path}).out;
    return xattrs.substr(xattrs.find('\n') + 1) + acl;
}

// Tags and an ACL on `path`; false when its file system takes neither.
bool tag_and_share(const std::string &path)
{
    return attr_tool({"/usr/bin/setfattr", "-n", "user.xdg.tags", "-v", "holiday,sea", path}).status == 0 &&
           attr_tool({"/usr/bin/setfattr", "-n", "user.checksum", "-v", "0x00ff10", path}).status == 0 &&
           attr_tool({"/usr/bin/setfacl", "-m", "u:nobody:rw,g:nogroup:r", path}).status == 0;
}

bool under_ci()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

} // namespace

TEST_F(LoopRun, ExtendedAttributesAndAclsAreKept)
{
    // The temporary folder on the pictures' file system, then on another one (/dev/shm), where
    // the new file is copied next to the picture.
    kt::TempDir shm(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    const bool other_fs = stat_of(shm.path()).st_dev != stat_of(pics_.path()).st_dev;
    int n = 0;
    for (const std::string &temp : {temp_.path(), shm.path()}) {
        SCOPED_TRACE(temp);
        const std::string path = picture("p" + std::to_string(n) + ".jpg", n, "Old");
        const std::string png = pics_.file("h" + std::to_string(n) + ".png");
        ASSERT_TRUE(kt::write_file(png, kt::read_file(kt::source_path("samples/harbour.png"))));
        ASSERT_TRUE(kt::write_file(pics_.file("h" + std::to_string(n) + ".txt"), "Old side\n"));
        ++n;
        if (!tag_and_share(path) || !tag_and_share(pics_.file("h" + std::to_string(n - 1) + ".txt"))) {
            if (under_ci()) FAIL() << "the test folder's file system takes no extended attributes or ACLs";
            GTEST_SKIP() << "the test folder's file system takes no extended attributes or ACLs";
        }
        const std::string before = attributes_of(path);
        ASSERT_NE(before.find("user.xdg.tags=\"holiday,sea\""), std::string::npos) << before;
        ASSERT_NE(before.find("user:nobody:rw-"), std::string::npos) << before;
        const std::string side = pics_.file("h" + std::to_string(n - 1) + ".txt");
        const std::string side_before = attributes_of(side);

        kt::ProcOptions opts;
        opts.input = "New\n\nNew side\n\n";
        opts.env = {"DISPLAY", "TZ=UTC", "HOME=" + home_.path(), "TEMP=" + temp};
        auto r = kt::run_kadrex({path, png}, opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(count_of(r.out, " SAVED."), 2u) << r.out;
        EXPECT_EQ(first_comment(path).find("New\n") != std::string::npos, true);
        EXPECT_EQ(attributes_of(path), before);
        EXPECT_NE(kt::read_file(side).find("New side\n"), std::string::npos);
        EXPECT_EQ(attributes_of(side), side_before);
        if (!other_fs) break;
    }
    if (!other_fs) {
        if (under_ci()) FAIL() << "/dev/shm is not another file system here";
        GTEST_SKIP() << "/dev/shm is not another file system here";
    }
}

TEST_F(LoopRun, PicturesThatAreNotJpegKeepTheirEditsInTheirSideFile)
{
    // A small PostScript page, and the same as PDF, rendered by Ghostscript.
    const std::string ps = pics_.file("page.ps");
    ASSERT_TRUE(kt::write_file(ps, "%!PS\n<< /PageSize [40 30] >> setpagedevice\n0 0 moveto 40 30 lineto stroke "
                                   "showpage\n"));
    const std::string pdf = pics_.file("page.pdf");
    ASSERT_EQ(kt::run_program({"/usr/bin/ps2pdf", ps, pdf}).status, 0);
    ::unlink(ps.c_str());
    struct Case {
        const char *sample; // in samples/, or "" for the PDF made above
        std::string name;
    } cases[] = {
        {"harbour.png", "harbour.png"}, {"cottage.bmp", "cottage.bmp"}, {"meadow.jp2", "meadow.jp2"},
        {"shore-grey.pgm", "shore-grey.pgm"}, {"", "page.pdf"},
    };
    int hours = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pics_.file(c.name);
        if (c.sample[0]) {
            ASSERT_TRUE(kt::write_file(path, kt::read_file(kt::source_path(std::string("samples/") + c.sample))));
        }
        const std::string bytes = kt::read_file(path);
        set_time(path, when(hours));
        const std::string side = path.substr(0, path.rfind('.')) + ".txt";

        auto r = run({path}, "A caption of " + c.name + "\n\n");
        EXPECT_TRUE(has(r.out, "Edits to file " + c.name + " SAVED.\n")) << r.out;
        EXPECT_EQ(kt::read_file(side), captioned(when(hours), "A caption of " + c.name + "\n"));
        EXPECT_TRUE(kt::read_file(path) == bytes);
        EXPECT_EQ(stat_of(path).st_mtim.tv_sec, when(hours));
        EXPECT_EQ(stat_of(side).st_mode & 0777, 0644u);

        // The next run shows the caption and keeps it.
        r = run({path}, "");
        EXPECT_TRUE(has(r.out, "\nA caption of " + c.name + "\n<a>=apply")) << r.out;
        EXPECT_EQ(kt::read_file(side), resaved(when(hours), "A caption of " + c.name + "\n"));
        const ino_t inode = stat_of(side).st_ino;
        r = run({path}, "");
        EXPECT_EQ(stat_of(side).st_ino, inode); // nothing changed: not rewritten
        EXPECT_EQ(count_of(r.out, "A caption of"), 1u);
        ++hours;
    }
    // Remarks in a side file stay; so do a byte-order mark and what follows "ImageDescription".
    const std::string png = pics_.file("remarks.png");
    ASSERT_TRUE(kt::write_file(png, kt::read_file(kt::source_path("samples/harbour.png"))));
    set_time(png, when(10));
    ASSERT_TRUE(kt::write_file(pics_.file("remarks.txt"), "\xEF\xBB\xBF; my notes\nOld caption ; to be checked\n"
                                                           "Gamma: 1.5\nImageDescription: kept\nafter it\n"));
    auto r = run({png}, "New caption\n\n");
    EXPECT_TRUE(has(r.out, "\nOld caption\n<a>=apply")) << r.out;
    EXPECT_EQ(kt::read_file(pics_.file("remarks.txt")),
              "\xEF\xBB\xBF; my notes\n; to be checked\n" + captioned(when(10), "New caption\n", "Gamma: 1.5\n") +
                  "ImageDescription: kept\nafter it\n");
    // Nothing but pictures and their side files is left in the folder.
    for (const auto &entry : std::filesystem::directory_iterator(pics_.path())) {
        const std::string ext = entry.path().extension().string();
        EXPECT_TRUE(ext == ".txt" || ext == ".png" || ext == ".bmp" || ext == ".jp2" || ext == ".pgm" || ext == ".pdf")
            << entry.path();
    }
}

// The program on the real clock, in a zone with summer time: a picture without EXIF date stores
// the wall clock in force at its file time (summer time for a July file, standard time for a
// January one). The answers asserted are the same in every season the test may run in; the
// season of "now" itself is varied in the picture reader's own test (LocalTimeRule).
TEST_F(LoopRun, StoredTimeIsTheClockAtTheFileTimeInAZoneWithSummerTime)
{
    const std::string july = picture("july.jpg", 0), january = picture("january.jpg", 0);
    set_time(july, 1310213133);    // 9 July 2011 12:05:33 UTC
    set_time(january, 1294661133); // 10 January 2011 12:05:33 UTC
    kt::ProcOptions opts;
    opts.env = {"DISPLAY", "TZ=Europe/Berlin", "HOME=" + home_.path(), "TEMP=" + temp_.path()};
    auto r = kt::run_kadrex({july, january}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "File: july.jpg, 7-09-2011, 2:05pm\n")) << r.out;
    EXPECT_TRUE(has(r.out, "File: january.jpg, 1-10-2011, 1:05pm\n")) << r.out;
    EXPECT_EQ(first_comment(july), "Date: 7-09-2011\nTime: 14:05:33\nFileTime: 30162480 2163745920\n\\000\n");
    EXPECT_EQ(first_comment(january), "Date: 1-10-2011\nTime: 13:05:33\nFileTime: 30126270 2929534080\n\\000\n");
    struct stat st;
    ASSERT_EQ(::stat(july.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1310213133);
    ASSERT_EQ(::stat(january.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1294661133);
}
