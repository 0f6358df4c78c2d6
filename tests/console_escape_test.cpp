// Names and captions from outside shown on a terminal with their control characters escaped
// (as ls shows them), so that a file name can't retitle or clear the terminal; into a pipe or
// a file the bytes go unchanged. The helper on a real pseudo-terminal, and the real programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/picture_folder.h"
#include "support/pty.h"
#include "support/testutil.h"

namespace {

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// Letter escapes such as \a and \n are used where C has them and three octal digits otherwise, so
// 0x7f becomes \177. Valid UTF-8 stays, but U+009B, the bytes c2 9b, becomes \302\233, and bytes
// that form no UTF-8 are escaped one by one. A backslash in the text isn't doubled, so the shown
// form can't be turned back with certainty.
TEST(ConsoleText, ControlCharactersAreEscapedOnATerminalOnly)
{
    struct Case {
        // The two expected texts differ just in line feed and tab: with keep set these two pass
        // through, while \r, \b, \v, \f and \a are still escaped.
        std::string text, shown, shown_keeping_lines;
    } cases[] = {
        {"plain name.jpg", "plain name.jpg", "plain name.jpg"},
        {"\x1b]0;title\a.jpg", "\\033]0;title\\a.jpg", "\\033]0;title\\a.jpg"},
        {"\x1b[2J.jpg", "\\033[2J.jpg", "\\033[2J.jpg"},
        {"a\nb\tc\rd\be\vf\fg", "a\\nb\\tc\\rd\\be\\vf\\fg", "a\nb\tc\\rd\\be\\vf\\fg"},
        {std::string("nul\0x\x7f", 6), "nul\\000x\\177", "nul\\000x\\177"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},                                   // UTF-8 stays
        {"c1 \xc2\x9b" "2J", "c1 \\302\\2332J", "c1 \\302\\2332J"},                      // U+009B, the CSI
        {"stray \x9b\xff \xc3", "stray \\233\\377 \\303", "stray \\233\\377 \\303"},   // not UTF-8
        {"back\\slash", "back\\slash", "back\\slash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        for (bool keep : {false, true}) {
            // The call is made inside the child because its result depends on what stdout is
            // there. Writing by size carries the NUL byte that a %s would stop at.
            const auto body = [&] {
                const std::string shown = console_text(stdout, c.text, keep);
                std::fwrite(shown.data(), 1, shown.size(), stdout);
            };
            EXPECT_EQ(kt::run_child(body, kt::Sink::Terminal, kt::Sink::Pipe).out,
                      keep ? c.shown_keeping_lines : c.shown);
            EXPECT_EQ(kt::run_child(body, kt::Sink::Pipe, kt::Sink::Pipe).out, c.text);
        }
    }
}

// A bell that comes from an argument is treated like one in the format: the bell in the name comes
// out raw too, while both ESC bytes become \033.
TEST(ConsoleText, MessagesOfTheReadersAreEscapedOnATerminalWithLineBreaksAndBellKept)
{
    const std::string name = "\x1b[2J\x1b]0;x\a.jpg";
    const auto body = [&] { nprintf(stdout, "\n\aNo comments in JPEG file %s.\n", name.c_str()); };
    EXPECT_EQ(kt::run_child(body, kt::Sink::Terminal, kt::Sink::Pipe).out,
              "\n\aNo comments in JPEG file \\033[2J\\033]0;x\a.jpg.\n");
    EXPECT_EQ(kt::run_child(body, kt::Sink::Pipe, kt::Sink::Pipe).out, "\n\aNo comments in JPEG file " + name + ".\n");
}

// aprintf interprets its sequences and joins 1m and 33m into one 1;33, but ESC bytes given to
// console_write_text are plain text. The yellow therefore still holds for " B", and no colour
// sequence is needed before it.
TEST(ConsoleText, WrittenTextKeepsTheColourAndIsNeverTakenForASequence)
{
    const auto body = [] {
        aprintf("\x1b[1m\x1b[33mA ");
        console_write_text(stdout, "\x1b[31mred\x1b[2J");
        aprintf(" B\x1b[0m\x1b[37m\n");
    };
    EXPECT_EQ(kt::run_child(body, kt::Sink::Terminal, kt::Sink::Pipe).out,
              "\x1b[1;33mA \\033[31mred\\033[2J B\x1b[0m\n");
    const kt::ProcResult piped = kt::run_child(body, kt::Sink::Pipe, kt::Sink::Pipe);
    EXPECT_EQ(piped.out, "A \x1b[31mred\x1b[2J B\n"); // the bytes, and no colour of ours
}

// The names of the programs' reports, on a terminal and into a pipe.
class Names : public ::testing::Test {
protected:
    kt::PictureFolder pics_;
    kt::TempDir home_, temp_, out_;
    const std::string title_ = "\x1b]0;title\a.jpg";
    const std::string clear_ = "\x1b[2J.jpg";

    // HOME and TEMP point into temporary folders of this test, so the programs don't work with the
    // user's own. The timeout bounds a run that would wait for more input.
    kt::ProcOptions options(const std::string &input = "")
    {
        kt::ProcOptions opts;
        opts.input = input;
        opts.env = {"DISPLAY", "TZ=UTC", "HOME=" + home_.path(), "TEMP=" + temp_.path()};
        opts.timeout_seconds = 30;
        return opts;
    }
};

TEST_F(Names, ExportShowsNamesEscapedOnATerminalAndRawIntoAPipe)
{
    const std::string a = pics_.picture(title_, 0), b = pics_.picture(clear_, 1);
    const std::vector<std::string> args = {kt::kadrex_export_bin(), "-o", out_.path(), a, b};
    const kt::ProcResult tty = kt::run_program_pty(args, options());
    EXPECT_EQ(tty.status, 0) << tty.out << tty.err;
    EXPECT_TRUE(has(tty.out, "Picture 1 of 2: " + pics_.path() + "/\\033]0;title\\a.jpg\n")) << tty.out;
    EXPECT_TRUE(has(tty.out, "Picture 2 of 2: " + pics_.path() + "/\\033[2J.jpg\n")) << tty.out;
    // The whole output is searched for the raw sequences, since a correctly escaped report line
    // doesn't rule out a raw copy of the name elsewhere.
    EXPECT_FALSE(has(tty.out, "\x1b]0;")) << tty.out;
    EXPECT_FALSE(has(tty.out, "\x1b[2J")) << tty.out;

    // Emptying the output folder lets the second run start from the same state as the first;
    // otherwise it would meet the pictures exported before.
    for (const auto &e : std::filesystem::directory_iterator(out_.path())) std::filesystem::remove(e.path());
    const kt::ProcResult pipe = kt::run_program(args, options());
    EXPECT_EQ(pipe.status, 0) << pipe.out << pipe.err;
    EXPECT_TRUE(has(pipe.out, "Picture 1 of 2: " + a + "\n")) << pipe.out;
    EXPECT_TRUE(has(pipe.out, "Picture 2 of 2: " + b + "\n")) << pipe.out;
}

TEST_F(Names, TheEditRunShowsNamesAndCaptionsEscapedOnATerminalAndRawIntoAPipe)
{
    pics_.picture(clear_, 0, "Caption \x1b[2J\x1b[31mowned\a\nsecond line");
    // On the terminal: an empty caption line keeps the stored caption, and the run ends.
    const kt::ProcResult tty = kt::run_kadrex_pty({pics_.path()}, options("\n"));
    EXPECT_EQ(tty.status, 0) << tty.out << tty.err;
    EXPECT_TRUE(has(tty.out, "File: \\033[2J.jpg, ")) << tty.out;
    // A caption keeps its line break but has its bell shown as \a, unlike the nprintf message
    // above, where the bell passes.
    EXPECT_TRUE(has(tty.out, "Caption \\033[2J\\033[31mowned\\a\nsecond line\n")) << tty.out;
    // The raw sequences around the name are the program's own, one colour for the name and another
    // after it; the name's ESC is text and changes neither.
    EXPECT_TRUE(has(tty.out, "Edits to file \x1b[1;39m\\033[2J.jpg\x1b[1;33m SAVED.")) << tty.out;
    EXPECT_FALSE(has(tty.out, "\x1b]0;")) << tty.out;
    EXPECT_FALSE(has(tty.out, "\x1b[2J")) << tty.out;

    // The same folder can serve again because the empty answer in the first run kept the stored
    // caption.
    const kt::ProcResult pipe = kt::run_kadrex({pics_.path()}, options("\n"));
    EXPECT_EQ(pipe.status, 0) << pipe.out << pipe.err;
    EXPECT_TRUE(has(pipe.out, "File: " + clear_ + ", ")) << pipe.out;
    EXPECT_TRUE(has(pipe.out, "Caption \x1b[2J\x1b[31mowned\a\nsecond line\n")) << pipe.out;
    EXPECT_TRUE(has(pipe.out, "Edits to file " + clear_ + " SAVED.")) << pipe.out;
}

} // namespace
