// The whole editing run in this process with the in-memory window: the program's main routine
// on real picture files, each window driven by a script of keys, pointer samples and the close
// button, the caption typed on standard input. The stored comments are checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "bmp/bmp.h"
#include "decode/bmp_read.h"
#include "decode/picture_formats.h"
#include "bmp/bmp_jpeg.h"
#include "edit/edit_state.h"
#include "edit/edit_window.h"
#include "edit/preview.h"
#include "picinfo/edit_comment.h"
#include "picinfo/edit_values.h"
#include "kadrex/cmdline.h"
#include "kadrex/kadrex_main.h"
#include "edit/crop_geometry.h"
#include "support/mem_window.h"
#include "support/fixtures.h"
#include "support/jpeg_segments.h"
#include "support/picture_folder.h"
#include "support/testutil.h"
#include "mem/zyq_mem.h"

namespace {


// The comment a first save writes for a picture without EXIF date whose file time is `t`.
std::string stored(time_t t, const std::string &middle = "", const std::string &caption = "")
{
    return kt::first_save_comment(t, middle, caption);
}

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// A 4000 x 3000 photo with detail everywhere (ImageMagick's plasma, chosen by `seed`), for the
// decodings at a reduced scale and the zooms into it.
kt::ProcResult make_large_photo(const std::string &path, int seed)
{
    return kt::run_program({"/usr/bin/convert", "-seed", std::to_string(seed), "-size", "1000x750", "plasma:fractal",
                            "-resize", "4000x3000!", "-quality", "92", path});
}

class LoopWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_window_install(&script);
        for (const char *name : {"HOME", "TEMP"})
            if (const char *v = std::getenv(name)) saved_env_[name] = v;
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("TEMP", temp_.path().c_str(), 1);
        ASSERT_EQ(::mkdir(home_.file("kadrex-web").c_str(), 0755), 0);
    }
    void TearDown() override
    {
        mem_window_install(nullptr);
        for (const char *name : {"HOME", "TEMP"}) {
            if (saved_env_.count(name)) ::setenv(name, saved_env_[name].c_str(), 1);
            else ::unsetenv(name);
        }
    }

    // A 900 x 600 picture `hours` after base_time by its file time, with an optional comment.
    std::string picture(const std::string &name, int hours, const std::string &comment = "")
    {
        return pics_.picture(name, hours, comment, 900, 600);
    }
    static time_t when(int hours) { return kt::PictureFolder::when(hours); }

    // Runs the program's main routine here with the pictures folder (the window's larger side
    // 600, so a 900 x 600 picture is shown at 600 x 400) and `input` on standard input.
    std::string run(const std::string &input, std::vector<std::string> extra = {})
    {
        const std::string in = temp_.file("stdin.txt");
        EXPECT_TRUE(kt::write_file(in, input));
        EXPECT_NE(std::freopen(in.c_str(), "r", stdin), nullptr);
        std::vector<std::string> args{"kadrex", pics_.path(), "-maxdim", "600"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr(); // the colour layer's notes about a non-terminal
        status = kadrex_main(static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
        return out;
    }

    void keys(std::initializer_list<int> ks)
    {
        for (int k : ks) script.events.push_back(MemEvent::key(k));
    }
    // A drag with the left button from (x0, y0) to (x1, y1), released there.
    void drag(int x0, int y0, int x1, int y1)
    {
        for (auto e : {MemEvent::mouse(x0, y0, 0), MemEvent::mouse(x0, y0, 1), MemEvent::mouse(x1, y1, 1),
                       MemEvent::mouse(x1, y1, 0)})
            script.events.push_back(e);
    }
    void at(std::function<void(MemWindow &)> f) { script.events.push_back(MemEvent::at(std::move(f))); }

    // The picture holds exactly `text` as its first comment, every other byte as it was (also
    // for rdjpgcom), and its file time is `t`.
    void expect_stored(const std::string &path, const std::string &text, time_t t)
    {
        pics_.expect_stored(path, text, t);
    }
    void expect_untouched(const std::string &path) { pics_.expect_untouched(path); }
    std::vector<std::string> visits(const std::string &out)
    {
        std::vector<std::string> names;
        for (size_t pos = 0; (pos = out.find("\nFile: ", pos)) != std::string::npos;) {
            pos += 7;
            names.push_back(out.substr(pos, out.find(", ", pos) - pos));
        }
        return names;
    }
    std::vector<std::string> reports(const std::string &out)
    {
        std::vector<std::string> r;
        for (size_t pos = 0; (pos = out.find("Edits to file ", pos)) != std::string::npos;) {
            pos += 14;
            r.push_back(out.substr(pos, out.find(".\n", pos) - pos));
        }
        return r;
    }
    std::string weblist() { return kt::read_file(home_.file("kadrex-web/weblist.txt")); }

    MemWindowScript script;
    kt::ZoneScope zone{"UTC"};
    kt::PictureFolder pics_;
    kt::TempDir home_, temp_;
    std::map<std::string, std::string> saved_env_;
    int status = -1;
};

using V = std::vector<std::string>;

} // namespace

TEST_F(LoopWindow, ApplyNextAndIgnore)
{
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), c = picture("c.jpg", 2);
    keys({'j', 'r', 'a'});                  // a: gamma up, a quarter turn, then a caption
    drag(60, 40, 360, 240);                 // b: a selection, applied with "x", contrast up
    keys({'x', 'c', 'n'});
    keys({'i'});                            // c: marked to be ignored
    const std::string out = run("First\nSecond\n\n");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(script.windows_made, 3);
    EXPECT_EQ(visits(out), (V{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED", "b.jpg SAVED", "c.jpg SAVED"}));
    EXPECT_TRUE(has(out, "(Image has no caption.)\n"));
    EXPECT_EQ(out.find("ENTER A NEW CAPTION"), out.rfind("ENTER A NEW CAPTION")); // asked once, for "a"
    expect_stored(a, stored(when(0), "Gamma: 1.1\nRotate: 90\n", "First\nSecond\n"), when(0));
    expect_stored(b, stored(when(1), "Crop: 450 300 90 60\nContrast: 1.1\n"), when(1));
    expect_stored(c, stored(when(2), "Skip: yes\n"), when(2));
    EXPECT_TRUE(has(out, "Edits to file c.jpg SAVED.\n\nAll done.\n"));
    EXPECT_EQ(weblist().substr(weblist().size() - (a.size() + b.size() + c.size() + 3)), a + "\n" + b + "\n" + c + "\n");
}

TEST_F(LoopWindow, SkipBackAndQuitInTheWindow)
{
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), c = picture("c.jpg", 2);
    // a: "b" at the start index shows it again; then "n" saves it. b: "b" goes back to a;
    // a: "j" then "s" (the saved file stays as it was); b: "n"; c: "j" then "q".
    keys({'b', 'n', 'b', 'j', 's', 'n', 'j', 'q'});
    const std::string out = run("");
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(visits(out), (V{"a.jpg", "a.jpg", "b.jpg", "a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(reports(out), (V{"a.jpg NOT SAVED", "a.jpg SAVED", "b.jpg NOT SAVED", "a.jpg NOT SAVED",
                               "b.jpg SAVED", "c.jpg NOT SAVED"}));
    EXPECT_FALSE(has(out, "ENTER A NEW CAPTION"));
    EXPECT_TRUE(has(out, "Edits to file c.jpg NOT SAVED.\n\nAll done.\n"));
    expect_stored(a, stored(when(0)), when(0));
    expect_stored(b, stored(when(1)), when(1));
    expect_untouched(c);
    // "q" ends the loop, the web list is still written.
    EXPECT_TRUE(has(weblist(), "path: ..\n" + a + "\n" + b + "\n" + c + "\n"));
}

TEST_F(LoopWindow, BackNeverGoesBeforeTheStartIndex)
{
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), c = picture("c.jpg", 2);
    keys({'b', 'n', 'b', 's', 's'}); // start at b: "b" shows b again; from c "b" goes back to b
    const std::string out = run("", {"-1"});
    EXPECT_EQ(visits(out), (V{"b.jpg", "b.jpg", "c.jpg", "b.jpg", "c.jpg"}));
    EXPECT_TRUE(has(out, "EDITING IMAGE 2 OUT OF 3.\n"));
    EXPECT_FALSE(has(out, "EDITING IMAGE 1 OUT OF 3.\n"));
    expect_untouched(a);
    expect_stored(b, stored(when(1)), when(1));
    expect_untouched(c);
    EXPECT_TRUE(has(weblist(), "path: ..\n" + a + "\n" + b + "\n" + c + "\n"));
}

TEST_F(LoopWindow, CommandsAtTheCaptionPrompt)
{
    const std::string a = picture("a.jpg", 0, "Gamma: 1.5\nStored caption");
    const std::string b = picture("b.jpg", 1);
    // a: edits, then "x" at the prompt: the same picture opens again with the edits as stored.
    keys({'j', 'r', 'a'});
    // The title the pointer writes shows the values the window works with.
    script.events.push_back(MemEvent::mouse(10, 10, 0));
    at([](MemWindow &w) { EXPECT_EQ(w.title().rfind("g=1.5, c=1, r=0, ", 0), 0u) << w.title(); });
    keys({'k', 'a'}); // then gamma down from 1.5 and a caption
    keys({'j', 'a'}); // b: "q" at the prompt ends the run
    const std::string out = run("Typed\nx\nNew caption\n\nAnything\nq\nnever read\n");
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(visits(out), (V{"a.jpg", "a.jpg", "b.jpg"}));
    EXPECT_EQ(reports(out), (V{"a.jpg NOT SAVED", "a.jpg SAVED", "b.jpg NOT SAVED"}));
    // Both visits show the caption as stored; the typed line never reached the record.
    EXPECT_NE(out.find("Stored caption\n<a>=apply"), out.rfind("Stored caption\n<a>=apply"));
    expect_stored(a, stored(when(0), "Gamma: 1.4\n", "New caption\n"), when(0));
    expect_untouched(b);
    EXPECT_TRUE(has(out, "Edits to file b.jpg NOT SAVED.\n\nAll done.\n"));
    EXPECT_TRUE(has(weblist(), "path: ..\n" + a + "\n" + b + "\n"));
}

TEST_F(LoopWindow, IgnoreMarkRemovedByApplyAndNextKeptByIgnore)
{
    const std::string marked = "Skip: yes\nA caption";
    const std::string a = picture("a.jpg", 0, marked), b = picture("b.jpg", 1, marked),
                      c = picture("c.jpg", 2, marked);
    keys({'a', 'n', 'i'});
    const std::string out = run("\n");
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED", "b.jpg SAVED", "c.jpg SAVED"}));
    expect_stored(a, stored(when(0), "", "A caption\n"), when(0));
    expect_stored(b, stored(when(1), "", "A caption\n"), when(1));
    expect_stored(c, stored(when(2), "Skip: yes\n", "A caption\n"), when(2));
}

TEST_F(LoopWindow, CloseButtonSavesLikeNextWithTheSelectionApplied)
{
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1);
    drag(60, 40, 360, 240);
    script.events.push_back(MemEvent::close());
    keys({'s'});
    const std::string out = run("");
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(visits(out), (V{"a.jpg", "b.jpg"}));
    EXPECT_FALSE(has(out, "ENTER A NEW CAPTION"));
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED", "b.jpg NOT SAVED"}));
    expect_stored(a, stored(when(0), "Crop: 450 300 90 60\n"), when(0));
    expect_untouched(b);
}

TEST_F(LoopWindow, UndoInTheWindow)
{
    const std::string stored_edits = "Crop: 450 300 90 60\nGamma: 1.5\nRotate: 90\nOld";
    const std::string a = picture("a.jpg", 0, stored_edits), b = picture("b.jpg", 1, stored_edits);
    // a: Backspace clears every edit, also those stored; b: Esc undoes this window's edits.
    keys({'j', 8, 'n'});
    keys({'j', 'c', 'r', 27, 'n'});
    const std::string out = run("");
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED", "b.jpg SAVED"}));
    expect_stored(a, stored(when(0), "", "Old\n"), when(0));
    expect_stored(b, stored(when(1), "Crop: 450 300 90 60\nGamma: 1.5\nRotate: 90\n", "Old\n"), when(1));
}

TEST_F(LoopWindow, NoWindowActsAsApply)
{
    // A stored crop whose corner lies outside the picture reads as the whole picture; saving
    // then stores no crop.
    const std::string a = picture("a.jpg", 0, "Crop: 100 100 2000 50\nGamma: 1.2");
    script.refuse_window = true;
    const std::string out = run("Caption\n\n");
    EXPECT_EQ(script.windows_made, 0);
    EXPECT_TRUE(has(out, "ENTER A NEW CAPTION"));
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED"}));
    expect_stored(a, stored(when(0), "Gamma: 1.2\n", "Caption\n"), when(0));
}

TEST_F(LoopWindow, LostDisplayEndsTheRunWithoutSavingTheOpenPicture)
{
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), c = picture("c.jpg", 2);
    keys({'j', 'n'});                       // a: saved
    keys({'j', 'r'});                       // b: edited, then the display goes away
    script.events.push_back(MemEvent::lost());
    keys({'n'});                            // never read: no other window opens
    const std::string out = run("");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(script.windows_made, 2);
    EXPECT_EQ(visits(out), (V{"a.jpg", "b.jpg"}));
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED"}));
    EXPECT_TRUE(has(out, "\nLost the connection to the display: edits to file b.jpg NOT SAVED.\nAll done.\n"));
    expect_stored(a, stored(when(0), "Gamma: 1.1\n"), when(0));
    expect_untouched(b);
    expect_untouched(c);
    EXPECT_TRUE(has(weblist(), "path: ..\n" + a + "\n" + b + "\n" + c + "\n"));
}

// Memory running out while a picture's comment is read ends the run there, decided by the
// program and not inside the reader: the report, "Program terminated." and exit status 10;
// nothing is saved and no web list is written.
TEST_F(LoopWindow, NoMemoryForAPicturesCommentEndsTheRunWithStatus10)
{
    const std::string a = picture("a.jpg", 0, std::string(60000, 'x')), b = picture("b.jpg", 1);
    zyq_mem_set_fail_limit(30000); // the picture array fits, the 60000-byte comment does not
    const std::string out = run("Caption\n\n");
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(status, 10);
    EXPECT_EQ(script.windows_made, 0);
    EXPECT_EQ(visits(out), (V{"a.jpg"}));
    const std::string end = "\n\aCannot allocate enough memory for function bmp_jpeg_get_comments.\n"
                            "    (Needed 60,003 bytes.)\n\n    Program terminated.\n\n";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    EXPECT_FALSE(has(out, "All done."));
    expect_untouched(a);
    expect_untouched(b);
    EXPECT_FALSE(kt::file_exists(home_.file("kadrex-web/weblist.txt")));
}

// The next two pictures are decoded ahead while the current window is open. Whatever happens
// to the file of either meanwhile, the loop shows and reports what the file holds when its
// turn comes.
TEST_F(LoopWindow, NextFileChangedWhileTheWindowIsOpenIsReadAfresh)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &b, kt::TempDir &spare)> change;
        std::pair<int, int> b_window; // 0 x 0: b has no window
        const char *b_message;
    };
    const auto tall = [](const std::string &path) {
        kt::JpegDesc desc;
        desc.width = 600;
        desc.height = 900;
        return kt::write_file(path, kt::make_jpeg_bytes(desc));
    };
    const Case cases[] = {
        {"replaced",
         [&](const std::string &b, kt::TempDir &spare) {
             const std::string fresh = spare.file("fresh.jpg");
             ASSERT_TRUE(tall(fresh));
             ASSERT_TRUE(kt::PictureFolder::set_time(fresh, when(1)));
             ASSERT_EQ(std::rename(fresh.c_str(), b.c_str()), 0);
         },
         {400, 600}, "Edits to file b.jpg SAVED."},
        {"rewritten in place",
         [&](const std::string &b, kt::TempDir &) {
             ASSERT_TRUE(tall(b));
             ASSERT_TRUE(kt::PictureFolder::set_time(b, when(1)));
         },
         {400, 600}, "Edits to file b.jpg SAVED."},
        {"touched", [&](const std::string &b, kt::TempDir &) { ASSERT_TRUE(kt::PictureFolder::set_time(b, when(7))); },
         {600, 400}, "Edits to file b.jpg SAVED."},
        {"deleted", [&](const std::string &b, kt::TempDir &) { ASSERT_EQ(std::remove(b.c_str()), 0); }, {0, 0},
         "Skipping it."},
        {"turned into a folder",
         [&](const std::string &b, kt::TempDir &) {
             ASSERT_EQ(std::remove(b.c_str()), 0);
             ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
         },
         {0, 0}, "b.jpg is not a regular file."},
    };
    // b is the next picture after a, c the one after it.
    for (const char *changed_name : {"b.jpg", "c.jpg"})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(changed_name) + ": " + c.name);
            const bool next = changed_name[0] == 'b';
            kt::TempDir spare;
            for (const char *name : {"b.jpg", "c.jpg"}) ::rmdir((pics_.path() + "/" + name).c_str());
            const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1), last = picture("c.jpg", 2);
            const std::string &changed = next ? b : last;
            script = MemWindowScript{};
            std::vector<std::pair<int, int>> sizes;
            const auto record = [&](MemWindow &w) {
                int width = 0, height = 0;
                w.client_size(&width, &height);
                sizes.emplace_back(width, height);
            };
            at([&](MemWindow &) { c.change(changed, spare); });
            keys({'n'});
            at(record);
            keys({'n'});
            at(record);
            keys({'n'});
            const std::string out = run("");
            EXPECT_EQ(visits(out), (V{"a.jpg", "b.jpg", "c.jpg"}));
            std::string message = c.b_message;
            if (const size_t at_name = message.find("b.jpg"); !next && at_name != std::string::npos)
                message.replace(at_name, 5, "c.jpg");
            EXPECT_TRUE(has(out, message)) << out;
            std::vector<std::pair<int, int>> want;
            if (!next) want.emplace_back(600, 400);
            if (c.b_window.first != 0) want.push_back(c.b_window);
            if (next) want.emplace_back(600, 400);
            EXPECT_EQ(sizes, want);
            expect_stored(a, stored(when(0)), when(0));
            expect_stored(next ? last : b, stored(when(next ? 2 : 1)), when(next ? 2 : 1));
        }
}

TEST_F(LoopWindow, BackAndReeditAfterAPreparedPicture)
{
    // c is taller than wide, so its window shows whose picture it is.
    const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1);
    const std::string c = pics_.picture("c.jpg", 2, "", 600, 900);
    std::vector<std::pair<int, int>> sizes;
    const auto record = [&](MemWindow &w) {
        int width = 0, height = 0;
        w.client_size(&width, &height);
        sizes.emplace_back(width, height);
    };
    // a: n; b: back; a: n; b: j then a, "x" at the caption prompt; b: n; c: q.
    for (int k : {'n', 'b', 'n', 'a', 'n', 'q'}) {
        at(record);
        if (k == 'a') keys({'j'});
        keys({k});
    }
    const std::string out = run("x\n");
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(visits(out), (V{"a.jpg", "b.jpg", "a.jpg", "b.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(reports(out), (V{"a.jpg SAVED", "b.jpg NOT SAVED", "a.jpg SAVED", "b.jpg NOT SAVED", "b.jpg SAVED",
                               "c.jpg NOT SAVED"}));
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{600, 400}, {600, 400}, {600, 400}, {600, 400}, {600, 400},
                                                        {400, 600}}));
    expect_stored(b, stored(when(1)), when(1));
    expect_untouched(c);
}

TEST_F(LoopWindow, PreparedRenderingShowsWhatAFreshOneShows)
{
    // b's first rendering is made ahead while a's window is open. Its window must show what a
    // window on b shows when nothing was made ahead (b alone in the folder), pixel for pixel:
    // with edits stored in b, and when a side file written while a's window is open changes
    // them (the file b itself stays the same, so its decoding is still used).
    struct Case {
        const char *name;
        const char *comment;  // b's comment
        const char *side;     // b's side file, written while a's window is open; null: none
        std::pair<int, int> window;
    };
    const Case cases[] = {
        {"no edits", "", nullptr, {600, 400}},
        {"stored crop, turn, gamma and contrast", "crop: 500 300 100 50\nrotate: 90\ngamma: 1.3\ncontrast: 1.2\n",
         nullptr, {360, 600}},
        {"a side file gives a turn", "", "rotate: 270\n", {400, 600}},
        {"a side file gives a crop", "gamma: 0.8\n", "crop: 300 200 0 0\n", {600, 400}},
        {"a side file gives the stored values again", "gamma: 1.3\n", "gamma: 1.3\n", {600, 400}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = picture("a.jpg", 0), b = picture("b.jpg", 1, c.comment);
        const std::string side = pics_.path() + "/b.txt";
        std::vector<uint8_t> shown[2];
        std::pair<int, int> sizes[2];
        const auto record = [&](int run) {
            return [&, run](MemWindow &w) {
                shown[run] = w.pixels();
                sizes[run] = {w.width(), w.height()};
            };
        };
        script = MemWindowScript{};
        at([&](MemWindow &) {
            if (c.side) {
                ASSERT_TRUE(kt::write_file(side, c.side));
            }
        });
        keys({'s'});
        at(record(0));
        keys({'q'});
        std::string out = run("");
        EXPECT_EQ(visits(out), (V{"a.jpg", "b.jpg"}));

        ASSERT_EQ(std::remove(a.c_str()), 0);
        script = MemWindowScript{};
        at(record(1));
        keys({'q'});
        out = run("");
        EXPECT_EQ(visits(out), (V{"b.jpg"}));

        EXPECT_EQ(sizes[0], c.window);
        EXPECT_EQ(sizes[1], c.window);
        ASSERT_FALSE(shown[0].empty());
        EXPECT_TRUE(shown[0] == shown[1]) << "the window made ahead shows other pixels";
        expect_untouched(b);
        std::remove(b.c_str());
        std::remove(side.c_str());
    }
}

namespace {

// The rendering preview_render makes of `rec` from the picture decoded whole, as R, G, B, top
// row first: what the window shows when the picture is decoded at full size.
// How far two renderings of the same size are apart: the mean and the largest difference of a
// byte.
struct PixelDifference {
    double mean = 0;
    int largest = 0;
};
PixelDifference pixel_difference(const std::vector<uint8_t> &shown, const std::vector<uint8_t> &expected)
{
    PixelDifference d;
    double sum = 0;
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
        const int one = std::abs(int(shown[i]) - int(expected[i]));
        sum += one;
        d.largest = std::max(d.largest, one);
    }
    d.mean = shown.empty() ? 0 : sum / static_cast<double>(shown.size());
    return d;
}

// The rendering preview_render makes of `rec` (in full-size pixels) from `picture`, decoded at
// its full size `fw` x `fh` or smaller, as R, G, B, top row first.
std::vector<uint8_t> preview_rgb(const BMPIMAGE *picture, const PICINFO &rec, int maxdim, int fw, int fh, int *w, int *h)
{
    BmpRecord out(BMP_TYPE_WINDIB);
    PICINFO r = rec;
    preview_normalise(&r, fw, fh);
    EXPECT_EQ(preview_render(out.get(), picture, &r, maxdim, fw, fh), 1);
    *w = out.bmp.width;
    *h = out.bmp.height;
    const int stride = bmp_bytewidth(out.get());
    std::vector<uint8_t> rgb;
    for (int y = 0; y < *h; ++y) {
        const bool bottom_up = out.bmp.type == BMP_TYPE_WINDIB;
        const int stored_row = bottom_up ? *h - 1 - y : y;
        const unsigned char *row = out.bmp.data + static_cast<int64_t>(stored_row) * stride;
        for (int x = 0; x < *w; ++x)
            for (int c : {0, 1, 2}) rgb.push_back(row[x * 3 + (bottom_up ? 2 - c : c)]); // B, G, R or R, G, B
    }
    return rgb;
}

std::vector<uint8_t> full_decode_preview(const std::string &path, const PICINFO &rec, int maxdim, int *w, int *h)
{
    BmpRecord full(BMP_TYPE_WINDIB);
    EXPECT_EQ(bmp_read(full.get(), path.c_str(), nullptr), 0);
    return preview_rgb(full.get(), rec, maxdim, full.bmp.width, full.bmp.height, w, h);
}

} // namespace

// A 12-megapixel photo shown at 800 or 2048 pixels is decoded at the scale the window needs
// (with PREVIEW_PIXELS_PER_SHOWN pixels for each shown one): its preview stays close to the
// full decoding's, and a drag stores exactly the crop it stores over the full decoding, in
// full-size pixels.
TEST_F(LoopWindow, LargePhotoDecodedSmallerShowsAndStoresWhatTheFullDecodingDoes)
{
    const std::string big = pics_.path() + "/big.jpg";
    const kt::ProcResult made = make_large_photo(big, 7);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(kt::PictureFolder::set_time(big, when(0)));
    const std::string side = pics_.path() + "/big.txt";
    struct Case {
        const char *name;
        const char *side;   // the stored edits, in the side file
        int maxdim, eighths; // the window's larger side, the scale the picture is decoded at
        int crop_x, crop_y, crop_w, crop_h, turn;
        std::pair<int, int> window;
        const char *stored; // the crop the drag from (40, 20) to (240, 220) stores
    };
    const Case cases[] = {
        {"whole picture", "", 800, 4, 0, 0, 4000, 3000, 0, {800, 600}, "Crop: 1000 1000 200 100\n"},
        {"stored half", "crop: 2000 1500 1000 500\n", 800, 8, 1000, 500, 2000, 1500, 0, {800, 600},
         "Crop: 500 500 1100 550\n"},
        {"stored half, turned", "crop: 2000 1500 1000 500\nrotate: 90\n", 800, 8, 1000, 500, 2000, 1500, 90,
         {600, 800}, "Crop: 500 500 2450 600\n"},
        {"5 % crop", "crop: 900 660 2100 1300\n", 800, 8, 2100, 1300, 900, 660, 0, {800, 587},
         "Crop: 225 225 2145 1322\n"},
        {"quarter, 1.79 pixels a shown one", "", 560, 2, 0, 0, 4000, 3000, 0, {560, 420}, "Crop: 1428 1428 286 143\n"},
        {"eighth", "", 240, 1, 0, 0, 4000, 3000, 0, {240, 180}, "Crop: 3333 2667 667 333\n"},
        {"2048 window", "", 2048, 8, 0, 0, 4000, 3000, 0, {2048, 1536}, "Crop: 391 391 78 39\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kt::write_file(side, c.side));
        PICINFO rec{};
        picinfo_set_defaults(&rec, 4000, 3000);
        rec.crop_x = c.crop_x, rec.crop_y = c.crop_y, rec.crop_width = c.crop_w, rec.crop_height = c.crop_h;
        rec.rotation = c.turn;
        picinfo_set_cropped(&rec);
        EXPECT_EQ(preview_decode_eighths(rec, c.maxdim), c.eighths);
        int fw = 0, fh = 0;
        const std::vector<uint8_t> expected = full_decode_preview(big, rec, c.maxdim, &fw, &fh);

        std::vector<uint8_t> shown;
        std::pair<int, int> size;
        script = MemWindowScript{};
        at([&](MemWindow &w) {
            shown = w.pixels();
            size = {w.width(), w.height()};
        });
        drag(40, 20, 240, 220);
        keys({'n'});
        run("", {"-maxdim", std::to_string(c.maxdim)});
        EXPECT_EQ(size, c.window);
        EXPECT_EQ(size, std::make_pair(fw, fh));
        ASSERT_EQ(shown.size(), expected.size());
        const PixelDifference diff = pixel_difference(shown, expected);
        const double mean = diff.mean;
        const int largest = diff.largest;
        EXPECT_LE(mean, 1.5) << "largest difference " << largest;
        EXPECT_LE(largest, 16) << "mean difference " << mean;
        std::printf("[ %s: mean difference %.3f, largest %d ]\n", c.name, mean, largest);

        const kt::ProcResult comment = kt::run_program({"/usr/bin/rdjpgcom", big});
        EXPECT_NE(comment.out.find(c.stored), std::string::npos) << comment.out;
        // The stored edits start again for the next case: the comment is taken out.
        ASSERT_EQ(kt::run_program({"/usr/bin/jpegtran", "-copy", "none", "-outfile", big, big}).status, 0);
    }

    // Prepared while the window before it is open: decoded ahead at the same reduced scale,
    // and its first rendering made there shows the same pixels.
    ASSERT_EQ(std::remove(side.c_str()), 0);
    ASSERT_TRUE(kt::PictureFolder::set_time(big, when(1)));
    const std::string a = picture("a.jpg", 0);
    PICINFO rec{};
    picinfo_set_defaults(&rec, 4000, 3000);
    int fw = 0, fh = 0;
    const std::vector<uint8_t> expected = full_decode_preview(big, rec, 800, &fw, &fh);
    std::vector<uint8_t> shown;
    script = MemWindowScript{};
    keys({'s'});
    at([&](MemWindow &w) { shown = w.pixels(); });
    keys({'q'});
    const std::string out = run("", {"-maxdim", "800"});
    EXPECT_EQ(visits(out), (V{"a.jpg", "big.jpg"}));
    ASSERT_EQ(shown.size(), expected.size());
    const auto [mean, largest] = pixel_difference(shown, expected);
    EXPECT_LE(mean, 1.5);
    EXPECT_LE(largest, 16);
    EXPECT_GT(largest, 0) << "the same pixels as the full decoding: was the picture decoded smaller?";
    expect_untouched(a);
}

// A crop made in the window (x) zooms into a picture decoded smaller for the whole view: the
// part the zoom shows is decoded again, off the window's thread, at the scale the zoomed view
// needs, and the window reaches, without a key, what the full decoding shows there (the coarse
// view it shows first: ZoomWindow below).
TEST_F(LoopWindow, CropInTheWindowDecodesAgainAtTheScaleTheZoomNeeds)
{
    const std::string big = pics_.path() + "/big.jpg";
    const kt::ProcResult made = make_large_photo(big, 7);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(kt::PictureFolder::set_time(big, when(0)));
    // The drag from (40, 20) to (240, 220) on the 800 x 600 view selects 1000 x 1000 at (200, 100).
    PICINFO rec{};
    picinfo_set_defaults(&rec, 4000, 3000);
    EXPECT_EQ(preview_decode_eighths(rec, 800), 4);
    rec.crop_x = 200, rec.crop_y = 100, rec.crop_width = 1000, rec.crop_height = 1000;
    picinfo_set_cropped(&rec);
    EXPECT_EQ(preview_decode_eighths(rec, 800), 8);
    int fw = 0, fh = 0;
    const std::vector<uint8_t> expected = full_decode_preview(big, rec, 800, &fw, &fh);

    std::vector<uint8_t> shown;
    std::pair<int, int> size;
    script = MemWindowScript{};
    drag(40, 20, 240, 220);
    script.events.push_back(MemEvent::mouse(-100, -100, 0)); // no cross-hair on the pixels looked at
    keys({'x'});
    script.events.push_back(MemEvent::wait_until([](MemWindow &w) { return w.text_property("_KADREX_VIEW") == "sharp"; }));
    at([&](MemWindow &w) {
        shown = w.pixels();
        size = {w.width(), w.height()};
    });
    keys({'n'});
    run("", {"-maxdim", "800"});
    EXPECT_EQ(size, std::make_pair(fw, fh));
    ASSERT_EQ(shown.size(), expected.size());
    const auto [mean, largest] = pixel_difference(shown, expected);
    std::printf("[ zoomed: mean difference %.3f, largest %d ]\n", mean, largest);
    // Decoded at full size for the zoom: the pixels of the full decoding (the half-size picture
    // enlarged differs by about half a level on average).
    EXPECT_LE(mean, 0.05) << "largest difference " << largest;
    EXPECT_EQ(largest, 0) << "the part decoded alone differs from the full decoding";
    const kt::ProcResult comment = kt::run_program({"/usr/bin/rdjpgcom", big});
    EXPECT_NE(comment.out.find("Crop: 1000 1000 200 100\n"), std::string::npos) << comment.out;
}

// A second zoom right after the first (its decoding dropped when still under way): the view
// that ends up shown is the second zoom's, as the full decoding shows it. A window left right
// after a zoom ends, and the next picture's window is its own (ZoomWindow below holds the
// decodings back to see each case for certain).
TEST_F(LoopWindow, ANewerZoomOrLeavingThePictureDropsTheDecodingUnderWay)
{
    const std::string big = pics_.path() + "/big.jpg";
    const kt::ProcResult made = make_large_photo(big, 9);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(kt::PictureFolder::set_time(big, when(0)));
    const std::string big2 = pics_.path() + "/big2.jpg";
    ASSERT_EQ(kt::run_program({"/bin/cp", big, big2}).status, 0);
    ASSERT_TRUE(kt::PictureFolder::set_time(big2, when(60)));
    // Zoom 1 as above (1000 x 1000 at (200, 100)); zoom 2, in its 800 x 800 view, the drag from
    // (400, 400) to (600, 600): 250 x 250 at (700, 600).
    PICINFO rec;
    rec = PICINFO{};
    picinfo_set_defaults(&rec, 4000, 3000);
    rec.crop_x = 700, rec.crop_y = 600, rec.crop_width = 250, rec.crop_height = 250;
    picinfo_set_cropped(&rec);
    int fw = 0, fh = 0;
    const std::vector<uint8_t> expected = full_decode_preview(big, rec, 800, &fw, &fh);

    std::vector<uint8_t> shown;
    script = MemWindowScript{};
    drag(40, 20, 240, 220);
    keys({'x'});
    drag(400, 400, 600, 600);
    script.events.push_back(MemEvent::mouse(-100, -100, 0)); // no cross-hair on the pixels looked at
    keys({'x'});
    script.events.push_back(MemEvent::wait_until([](MemWindow &w) { return w.text_property("_KADREX_VIEW") == "sharp"; }));
    at([&](MemWindow &w) { shown = w.pixels(); });
    keys({'n'});
    // The second picture: a zoom, and the window left before anything could arrive.
    drag(40, 20, 240, 220);
    keys({'x', 'n'});
    run("", {"-maxdim", "800"});
    ASSERT_EQ(shown.size(), expected.size());
    const auto [mean, largest] = pixel_difference(shown, expected);
    EXPECT_LE(mean, 0.05) << "largest difference " << largest;
    EXPECT_EQ(script.windows_made, 2);
    EXPECT_FALSE(script.ran_dry);
    EXPECT_NE(kt::run_program({"/usr/bin/rdjpgcom", big}).out.find("Crop: 250 250 700 600\n"), std::string::npos);
    EXPECT_NE(kt::run_program({"/usr/bin/rdjpgcom", big2}).out.find("Crop: 1000 1000 200 100\n"), std::string::npos);
}

// The case: x on a 5 % crop of a 24-megapixel photo. The window reaches the sharp view
// without a key, and it is the full decoding's, the part decoded alone (its rows skipped, its
// columns cropped) at full size.
TEST_F(LoopWindow, AFivePercentCropOfA24MegapixelPhotoBecomesSharpWithoutAKey)
{
    const std::string big = pics_.path() + "/big.jpg";
    const kt::ProcResult made = kt::run_program({"/usr/bin/convert", "-seed", "13", "-size", "1500x1000",
                                                 "plasma:fractal", "-resize", "6000x4000!", "-quality", "90", big});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(kt::PictureFolder::set_time(big, when(0)));
    std::vector<uint8_t> shown;
    script = MemWindowScript{};
    // 179 x 119 of the 800 x 533 view: about 1342 x 893 of the photo, 5 % of its area.
    drag(300, 200, 479, 319);
    script.events.push_back(MemEvent::mouse(-100, -100, 0));
    keys({'x'});
    script.events.push_back(MemEvent::wait_until([](MemWindow &w) { return w.text_property("_KADREX_VIEW") == "sharp"; }));
    at([&](MemWindow &w) { shown = w.pixels(); });
    keys({'n'});
    run("", {"-maxdim", "800"});

    const kt::ProcResult comment = kt::run_program({"/usr/bin/rdjpgcom", big});
    const size_t at_crop = comment.out.find("Crop: ");
    ASSERT_NE(at_crop, std::string::npos) << comment.out;
    PICINFO rec;
    rec = PICINFO{};
    picinfo_set_defaults(&rec, 6000, 4000);
    ASSERT_EQ(std::sscanf(comment.out.c_str() + at_crop, "Crop: %d %d %d %d", &rec.crop_width, &rec.crop_height,
                          &rec.crop_x, &rec.crop_y),
              4);
    picinfo_set_cropped(&rec);
    const double area = double(rec.crop_width) * rec.crop_height / (6000.0 * 4000.0);
    EXPECT_NEAR(area, 0.05, 0.003);
    int fw = 0, fh = 0;
    const std::vector<uint8_t> expected = full_decode_preview(big, rec, 800, &fw, &fh);
    ASSERT_EQ(shown.size(), expected.size());
    const auto [mean, largest] = pixel_difference(shown, expected);
    std::printf("[ 5 %% crop: sharp view mean difference %.3f, largest %d ]\n", mean, largest);
    EXPECT_EQ(largest, 0) << "mean " << mean;
}

// The edit window itself (get_editinfo) on a photo decoded at the scale its whole view needs, as
// the editing run decodes it, with the zoom's finer decoding held back until the test lets it
// go: what the window shows in the meantime is deterministic.
class ZoomWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_window_install(&script);
        path_ = dir_.file("big.jpg");
        const kt::ProcResult made = make_large_photo(path_, 7);
        ASSERT_EQ(made.status, 0) << made.err;
        rec_ = PICINFO{};
        picinfo_set_defaults(&rec_, 4000, 3000);
        rec_.path = path_;
        rec_.name = "big.jpg";
        ASSERT_EQ(read_scaled_jpeg(preview_decode_eighths(rec_, 800)), 0);
        ASSERT_EQ(picture_.bmp.width, 2000); // half size for the 800-pixel view
        st_.before_detail = [this](const std::atomic<bool> &cancel) {
            held_++;
            // Bounded: only a test that never lets go waits this long.
            for (int i = 0; i < 60000 && !release_.load() && !cancel.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    void TearDown() override { mem_window_install(nullptr); }
    int read_scaled_jpeg(int eighths)
    {
        FILE *f = std::fopen(path_.c_str(), "rb");
        if (f == nullptr) return -1;
        const int r = bmp_read_jpeg_stream_scaled(picture_.get(), f, eighths);
        std::fclose(f);
        return r;
    }
    void drag(int x0, int y0, int x1, int y1)
    {
        for (auto e : {MemEvent::mouse(x0, y0, 0), MemEvent::mouse(x0, y0, 1), MemEvent::mouse(x1, y1, 1),
                       MemEvent::mouse(x1, y1, 0), MemEvent::mouse(-100, -100, 0)})
            script.events.push_back(e);
    }
    void key(int c) { script.events.push_back(MemEvent::key(c)); }
    void at(std::function<void(MemWindow &)> f) { script.events.push_back(MemEvent::at(std::move(f))); }
    void until_view(const char *view)
    {
        const std::string v = view;
        script.events.push_back(MemEvent::wait_until([v](MemWindow &w) { return w.text_property("_KADREX_VIEW") == v; }));
    }
    // The crop `x` stores for a drag, as preview_rgb takes it.
    PICINFO cropped(int x, int y, int w, int h) const
    {
        PICINFO r = rec_;
        r.crop_x = x, r.crop_y = y, r.crop_width = w, r.crop_height = h;
        picinfo_set_cropped(&r);
        return r;
    }

    MemWindowScript script;
    kt::TempDir dir_;
    std::string path_;
    PICINFO rec_{};
    BmpRecord picture_{BMP_TYPE_WINDIB};
    EditState st_;
    std::atomic<bool> release_{false};
    std::atomic<int> held_{0};
};

// x on a crop the half-size picture can't show sharply: at once the coarse view (the half-size
// pixels enlarged, "coarse"), keys taken meanwhile; once the decoding is let go, without a key,
// the sharp view at the same size ("sharp"), the full decoding's pixels.
TEST_F(ZoomWindow, TheCoarseViewAtOnceThenTheSharpOne)
{
    // The drag from (40, 20) to (240, 220) on the 800 x 600 view selects 1000 x 1000 at (200, 100).
    const PICINFO zoom = cropped(200, 100, 1000, 1000);
    int w = 0, h = 0, cw = 0, ch = 0;
    const std::vector<uint8_t> sharp_expected = full_decode_preview(path_, zoom, 800, &w, &h);
    const std::vector<uint8_t> coarse_expected = preview_rgb(picture_.get(), zoom, 800, 4000, 3000, &cw, &ch);
    std::vector<uint8_t> coarse, after_keys, sharp;
    std::string view_coarse, view_after_keys, title_after_j;
    std::pair<int, int> size_coarse, size_sharp;
    drag(40, 20, 240, 220);
    key('x');
    at([&](MemWindow &win) {
        coarse = win.pixels();
        size_coarse = {win.width(), win.height()};
        view_coarse = win.text_property("_KADREX_VIEW");
    });
    key('j'); // the window takes keys while the decoding is held
    script.events.push_back(MemEvent::mouse(-100, -100, 0));
    at([&](MemWindow &win) { title_after_j = win.title(); });
    key('k');
    at([&](MemWindow &win) {
        after_keys = win.pixels();
        view_after_keys = win.text_property("_KADREX_VIEW");
        release_ = true;
    });
    until_view("sharp");
    at([&](MemWindow &win) {
        sharp = win.pixels();
        size_sharp = {win.width(), win.height()};
    });
    key('n');
    PICINFO rec = rec_;
    EXPECT_EQ(get_editinfo(st_, &rec, 800, picture_.get(), 4000, 3000), 'n');
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(held_.load(), 1);
    EXPECT_EQ(view_coarse, "coarse");
    EXPECT_EQ(view_after_keys, "coarse");
    EXPECT_EQ(title_after_j.rfind("g=1.1,", 0), 0u) << title_after_j;
    EXPECT_EQ(size_coarse, std::make_pair(w, h));
    EXPECT_EQ(size_sharp, std::make_pair(w, h)) << "the sharp view has the coarse one's size: no resize";
    ASSERT_EQ(coarse.size(), coarse_expected.size());
    EXPECT_EQ(pixel_difference(coarse, coarse_expected).largest, 0) << "the coarse view: the half-size picture enlarged";
    EXPECT_EQ(pixel_difference(after_keys, coarse_expected).largest, 0);
    ASSERT_EQ(sharp.size(), sharp_expected.size());
    const auto [coarse_mean, coarse_largest] = pixel_difference(coarse, sharp_expected);
    const auto [mean, largest] = pixel_difference(sharp, sharp_expected);
    std::printf("[ coarse view against the full decoding's: mean %.3f, largest %d; sharp view: mean %.3f, largest %d ]\n",
                coarse_mean, coarse_largest, mean, largest);
    EXPECT_GT(coarse_mean, 0.2) << "the coarse view was already the sharp one";
    EXPECT_EQ(largest, 0) << "mean " << mean;
    EXPECT_EQ(rec.crop_x, 200);
    EXPECT_EQ(rec.crop_width, 1000);
}

// A second zoom while the first one's decoding is held: that decoding is dropped unused, and
// the sharp view is the second zoom's. A window left while its decoding is held ends at once
// (the decoding stops), and the next window starts with nothing of it.
TEST_F(ZoomWindow, ANewerZoomOrLeavingThePictureDropsTheDecodingHeld)
{
    // Zoom 2, in zoom 1's 800 x 800 view, the drag from (400, 400) to (600, 600): 250 x 250 at (700, 600).
    const PICINFO zoom2 = cropped(700, 600, 250, 250);
    int w = 0, h = 0;
    const std::vector<uint8_t> expected = full_decode_preview(path_, zoom2, 800, &w, &h);
    std::vector<uint8_t> sharp;
    std::string view_second;
    drag(40, 20, 240, 220);
    key('x');
    drag(400, 400, 600, 600);
    key('x');
    at([&](MemWindow &win) {
        view_second = win.text_property("_KADREX_VIEW");
        release_ = true;
    });
    until_view("sharp");
    at([&](MemWindow &win) { sharp = win.pixels(); });
    key('n');
    PICINFO rec = rec_;
    EXPECT_EQ(get_editinfo(st_, &rec, 800, picture_.get(), 4000, 3000), 'n');
    EXPECT_EQ(held_.load(), 2) << "a decoding for each zoom";
    EXPECT_EQ(view_second, "coarse");
    ASSERT_EQ(sharp.size(), expected.size());
    EXPECT_EQ(pixel_difference(sharp, expected).largest, 0) << "the second zoom's view, sharp";
    EXPECT_EQ(rec.crop_x, 700);
    EXPECT_EQ(rec.crop_width, 250);

    // The next window: a zoom, and "n" while its decoding is held.
    release_ = false;
    script.events.clear();
    drag(40, 20, 240, 220);
    key('x');
    key('n');
    rec = rec_;
    EXPECT_EQ(get_editinfo(st_, &rec, 800, picture_.get(), 4000, 3000), 'n');
    EXPECT_EQ(held_.load(), 3);
    EXPECT_FALSE(script.ran_dry);
    EXPECT_EQ(st_.detail.eighths, 0) << "nothing of the zoom kept after the window";
    EXPECT_FALSE(st_.detail_work.worker.joinable());
}

// The same for a WebP photo, decoded smaller by libwebp's scaling: it has no decoding of a part
// alone, so the zoom decodes it whole at the scale the zoomed view needs (here its full size),
// and the sharp view is the full decoding's.
TEST_F(ZoomWindow, AWebPPhotoZoomsToTheFullDecodingsView)
{
    const std::string webp = dir_.file("big.webp");
    ASSERT_EQ(kt::run_program({"/usr/bin/cwebp", "-quiet", "-q", "92", path_, "-o", webp}).status, 0);
    path_ = webp;
    rec_.path = webp;
    const PictureFormat *format = decode_format_for_name(webp);
    ASSERT_NE(format, nullptr);
    ASSERT_NE(format->read_scaled, nullptr);
    ASSERT_EQ(format->read_scaled(picture_.get(), webp.c_str(), preview_decode_eighths(rec_, 800)), 0);
    ASSERT_EQ(picture_.bmp.width, 2000);
    const PICINFO zoom = cropped(200, 100, 1000, 1000);
    int w = 0, h = 0;
    const std::vector<uint8_t> expected = full_decode_preview(webp, zoom, 800, &w, &h);
    std::vector<uint8_t> coarse, sharp;
    std::string view_coarse;
    drag(40, 20, 240, 220);
    key('x');
    at([&](MemWindow &win) {
        coarse = win.pixels();
        view_coarse = win.text_property("_KADREX_VIEW");
        release_ = true;
    });
    until_view("sharp");
    at([&](MemWindow &win) { sharp = win.pixels(); });
    key('n');
    PICINFO rec = rec_;
    EXPECT_EQ(get_editinfo(st_, &rec, 800, picture_.get(), 4000, 3000), 'n');
    EXPECT_EQ(view_coarse, "coarse");
    ASSERT_EQ(sharp.size(), expected.size());
    ASSERT_EQ(coarse.size(), expected.size());
    EXPECT_GT(pixel_difference(coarse, expected).mean, 0.2);
    EXPECT_EQ(pixel_difference(sharp, expected).largest, 0);
}
