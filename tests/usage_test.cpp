/*
 * Checks the help text printed when the program is run without arguments, and the exit status: 0
 * after the whole walk, 10 after quitting at a prompt. The expected output is joined from
 * constants in printing order, so a test that quits early compares against a shorter chain of the
 * same pieces. Through pipes the text is plain and each colour change leaves one line on standard
 * error, which the tests count. On a terminal the colours arrive as escape sequences, which are
 * stripped before the text is compared.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kadrex/usage.h"
#include "support/pty.h"
#include "support/testutil.h"

namespace {

// These constants are initialised from top to bottom, so this one must stay above the texts that
// splice it in, and `whole_walk` below all of its parts.
const std::string address = KADREX_MAKER_WEB_ADDRESS;

// The build text is a fixed literal, with two spaces before the one-digit day; it does not follow
// the day of the build.
const std::string banner = "Kadrex v1.08, " + address + ", compiled Jul  9 2011\n\n";

// Raw text is compared byte for byte, so the blank lines before the closing delimiter are part of
// the expected screen.
const std::string screen1 = R"(Part 1 of 3.  Overview
----------------------
usage:  Kadrex <bitmapfile>|<folder>|<textfile> [options...]

This program takes any JPEG bitmap given to it (must end in .jpg) and allows
you to edit it (crop it, rotate it, gamma correct it, add a caption, etc.).
The image edits are not permanent.  They are stored as comments inside the
original JPEG file, and the original JPEG bitmap data is not altered in any
way.  Not even the time stamp is changed.  This way, you can crop an image
but not have to keep two copies of the image (the original and the cropped
image).  These edits can then be used by lumaro.exe (can be downloaded from
)" + address + R"() for digital picture frame display.

During the editing of an image, the image will be displayed and you can use
the mouse to crop the picture by clicking and dragging a rectangle over the
part of the image you want to keep.  For all other editing actions, a key
press is required.  See Part 3 of 3 for the list of keys and what they do.
After editing each image, you will be (optionally) prompted for a caption
for that image.



)";

// No line end follows a prompt; the next screen brings its own, five of them.
const std::string prompt2 = "Press <ENTER> to continue to part 2 of 3...";

// The runs of line ends are written as counts because blank lines in raw text are easily
// miscounted.
const std::string screen2 = std::string(5, '\n') + R"(Part 2 of 3.  Command line options
----------------------------------
<bitmapfile>|<folder>|<textfile> The bitmap file to be re-sized.  Can be
                    .jpg only.  Can be specified multiple times
                    and/or can be a wildcard.  If a folder, then all files
                    in the folder are processed.  If a text (.txt) file,
                    then all files listed in the text file are processed.
-ar <aspect>    Force cropping aspect ratio to be <aspect>.
                    window.  Default = -1 (don't use).
-maxdim <maxdim>    Set the maximum pixel width or height of the editing
                    window.  Default = -maxdim 480.
-<nn>               Start editing on the <nn>th image.
)" + std::string(14, '\n');

const std::string prompt3 = "Press <ENTER> to continue to part 3 of 3...";

// The heading ends in a space that the program prints too; an editor that trims trailing blanks
// would break the comparison. The same holds for the heading of `screen4`.
const std::string screen3 = std::string(5, '\n') + R"(Part 3 of 3.  Editing Keystrokes 
----------------------------------
While editing, use the following keys:

n             Next picture.  Apply changes to the current picture, but
              don't ask for captioning information (i.e. store the
              changes and immediately begin editing the next picture).
              You can also click on the window close button to do this.
a or <Enter>  Apply changes.  Prompt for a caption and then apply
              changes to the current picture.  Then start editing the
              next picture.
b             Back one.  Do NOT store changes to the current picture.
              Instead, go back one and edit the previous picture again.
q             Quit immediately.  Quit the program immediately without
              storing any changes to the current picture.
i             Ignore.  Apply changes to the current picture, but also mark
              picture as "ignore" so that it will be skipped by lumaro.exe.
              Don't ask for captioning information and skip straight
              to the next picture.
s             Skip edits.  Skip straight to next picture without storing
              any changes to the current picture.
<ESC>         Clear all edits from the current session.
<Backspace>   Clear all edits to the picture (from any session).

)";

// Names part 3 again because the list of keys takes two screens.
const std::string prompt4 = "Press <ENTER> to continue with part 3 of 3...";

const std::string screen4 = std::string(5, '\n') + R"(Part 3 of 3.  Editing Keystrokes (continued) 
--------------------------------------------
x     Apply cropping rectangle (crop the image).
j     Increase gamma correction by 0.1
k     Decrease gamma correction by 0.1
r     Rotate 90 degrees counter-clockwise
R     Rotate 90 degrees clockwise
c     Increase contrast
C     Decrease contrast
)" + std::string(15, '\n');

const std::string whole_walk = banner + screen1 + prompt2 + screen2 + prompt3 + screen3 + prompt4 + screen4;

// Colour sequences: off a terminal each one leaves a diagnostic line. Banner 4, screen 1: three
// spans 12, each prompt 4, screen 2: 8 (heading) + 12 (placeholders) + 6 + 6 + 10 (options),
// screen 3: twelve spans 48, screen 4: nine spans 36.
const int colour_sequences = 4 + 12 + 4 + 42 + 4 + 48 + 4 + 36;

// One line per colour change; the counts passed in are sums of the per-screen numbers above.
std::string diagnostics(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "ansi_win32_setcolor:  get console info failed.\n";
    return s;
}

// Standard input is closed after this text, so prompts beyond it meet end of input.
kt::ProcOptions typed(const std::string &input)
{
    kt::ProcOptions opts;
    opts.input = input;
    return opts;
}

// Removes ESC, "[", digits and semicolons, "m": "\x1b[1;36ma\x1b[0m" becomes "a". Other control
// sequences would stay and make a comparison fail.
std::string without_colours(const std::string &s) { return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), ""); }

TEST(Usage, WalkThroughPipeWithEnter)
{
    // One line end for each of the three prompts.
    auto r = kt::run_kadrex({}, typed("\n\n\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, whole_walk);
    // The whole walk makes 154 colour changes.
    EXPECT_EQ(r.err, diagnostics(colour_sequences));
}

TEST(Usage, EndOfInputCountsAsEnter)
{
    // The empty input ends at the first prompt, the single line end at the second; both walks
    // still reach the last screen.
    for (const char *input : {"", "\n"}) {
        auto r = kt::run_kadrex({}, typed(input));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, whole_walk);
    }
}

TEST(Usage, QuitAtEachPrompt)
{
    struct Case {
        std::string input;
        std::string shown;
        int sequences;
    };
    // Quitting is decided by a first letter q in either case, so "quit now" and "Queen" quit as
    // well. The leading line ends choose the prompt: "\nQ\n" passes the first and quits at the
    // second, after 4 + 12 + 4 + 42 + 4 = 66 colour changes.
    const Case cases[] = {
        {"q\n", banner + screen1 + prompt2, 4 + 12 + 4},
        {"\nQ\n", banner + screen1 + prompt2 + screen2 + prompt3, 4 + 12 + 4 + 42 + 4},
        {"\n\nquit now\n", banner + screen1 + prompt2 + screen2 + prompt3 + screen3 + prompt4,
         4 + 12 + 4 + 42 + 4 + 48 + 4},
        {"Queen\n", banner + screen1 + prompt2, 4 + 12 + 4},
        {"q", banner + screen1 + prompt2, 4 + 12 + 4}, // no line end before the input ends
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        auto r = kt::run_kadrex({}, typed(c.input));
        EXPECT_EQ(r.status, 10);
        // The text stops right after the prompt that was answered, so nothing of the next screen
        // may appear.
        EXPECT_EQ(r.out, c.shown);
        EXPECT_EQ(r.err, diagnostics(c.sequences));
    }
}

TEST(Usage, OtherAnswersContinue)
{
    // Only the first character counts; a line longer than an answer is one answer, so the "q"
    // after its first 14 characters does not answer the next prompt.
    for (const char *input : {" q\n\n\n", "abcdefghijklmnq\n\n\n", "yes\nno\n\x1b[1m\n"}) {
        SCOPED_TRACE(input);
        auto r = kt::run_kadrex({}, typed(input));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, whole_walk);
    }
}

TEST(Usage, WalkThroughTerminalIsColoured)
{
    auto r = kt::run_kadrex_pty({}, typed("\n\n\n"));
    EXPECT_EQ(r.status, 0);
    // On a terminal no colour change may leave a diagnostic line.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_colours(r.out), whole_walk);
    // Samples of each kind of coloured text. In the "-ar" line the colour switches straight to the
    // placeholder's without a reset between, and plain text follows only after "\x1b[0m".
    const char *coloured[] = {
        "\x1b[1;36mKadrex v1.08, ",                                   // banner, bright cyan
        "\x1b[1;33mPart 1 of 3.  Overview\x1b[0m\n",                  // headings, bright yellow
        "\x1b[1;33m--------------------------------------------\x1b[0m\n",
        "\x1b[1;39musage:  Kadrex <bitmapfile>|<folder>|<textfile> [options...]\x1b[0m\n", // bright white
        "\x1b[1;32mPress <ENTER> to continue to part 2 of 3...\x1b[0m", // prompts, bright green
        "\x1b[1;32mPress <ENTER> to continue with part 3 of 3...\x1b[0m",
        "\x1b[1;35m<bitmapfile>\x1b[0m|\x1b[1;35m<folder>\x1b[0m|",   // placeholders, bright magenta
        "\x1b[1;39m-ar \x1b[1;35m<aspect>\x1b[0m    Force",
        "the window \x1b[1;36mclose button\x1b[0m to do this.",        // keys, bright cyan
        "\x1b[1;36ma\x1b[0m or \x1b[1;36m<Enter>\x1b[0m  Apply",
        "\x1b[1;36mC\x1b[0m     Decrease contrast\n",
    };
    // Looks for each piece anywhere in the output; the order is covered by the comparison of the
    // whole text above.
    for (const char *c : coloured) EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

TEST(Usage, QuitOnTerminal)
{
    auto r = kt::run_kadrex_pty({}, typed("\nq\n"));
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "");
    // The line end passes the first prompt and "q" stops at the second.
    EXPECT_EQ(without_colours(r.out), banner + screen1 + prompt2 + screen2 + prompt3);
}

} // namespace
