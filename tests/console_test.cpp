/*
 * Runs the console printing functions in child processes whose standard streams are a
 * pseudo-terminal, a pipe, a file or closed, and compares the bytes that arrive. On a terminal,
 * colour sequences change a current attribute, which is sent in joined form before the next
 * output; on a pipe they vanish from the output and leave diagnostics on standard error. That
 * attribute belongs to the process and outlives a message, so a case that depends on it needs a
 * child of its own. The remaining tests cover the closing prompt, the count of own windows and the
 * reading of answers, with input prepared in a pipe.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "platform/window.h"
#include "support/pty.h"
#include "support/testutil.h"

namespace {

using kt::Sink;

std::string repeat(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// Printed once for each m sequence met while standard output is a pipe, even one with an unknown
// colour, so tables count the m sequences in the message to get the number of repeats.
const std::string SETCOLOR_NO_INFO = "ansi_win32_setcolor:  get console info failed.\n";

// One message and what it must give on both kinds of output. For example, "ESC[31m ESC[1;33m X"
// without the blanks shows 1;31: the second sequence counts with its first number alone, so 33 is
// ignored and red stays. Positions are taken from 0 and sent from 1, so 5;10H becomes 6;11H; in
// ;7H the 7 counts as the first number, which gives 8;1H.
struct ParseCase {
    const char *name;
    std::string message;
    std::string on_terminal; // standard output on a terminal
    std::string on_pipe;     // standard output on a pipe
    std::string diagnostics; // standard error when standard output is a pipe
};

// Each case runs in a fresh process, so the attribute starts as normal white.
const ParseCase parse_cases[] = {
    {"plain text", "hello\n", "hello\n", "hello\n", ""},
    {"span opens bright colour and closes to normal", "\x1b[1m\x1b[33mHead\x1b[0m\x1b[37m\n",
     "\x1b[1;33mHead\x1b[0m\n", "Head\n", repeat(SETCOLOR_NO_INFO, 4)},
    {"only P1 counts for m", "\x1b[31m\x1b[1;33mX", "\x1b[1;31mX", "X", repeat(SETCOLOR_NO_INFO, 2)},
    {"0m and m keep the colour", "\x1b[33mA\x1b[0mB\x1b[mC", "\x1b[0;33mABC", "ABC", repeat(SETCOLOR_NO_INFO, 3)},
    {"span after span needs no close", "\x1b[1m\x1b[37m-ar \x1b[1m\x1b[35m<a>\x1b[0m\x1b[37m.",
     "\x1b[1;39m-ar \x1b[1;35m<a>\x1b[0m.", "-ar <a>.", repeat(SETCOLOR_NO_INFO, 6)},
    {"out of range colour leaves attribute", "\x1b[38mX\x1b[999mY", "XY", "XY", repeat(SETCOLOR_NO_INFO, 2)},
    {"three-digit parameter", "\x1b[033mX", "\x1b[0;33mX", "X", SETCOLOR_NO_INFO},
    {"four-digit P1 stays text", "a\x1b[1234mb", "a\x1b[1234mb", "a\x1b[1234mb", ""},
    {"four-digit P2 stays text", "a\x1b[1;0033mb", "a\x1b[1;0033mb", "a\x1b[1;0033mb", ""},
    {"unknown final vanishes", "a\x1b[2qb", "ab", "ab", ""},
    {"final is whatever follows", "a\x1b[1;;xb", "ab", "ab", ""},
    {"no digit after second semicolon: next char is final", "\x1b[;;31mX", "1mX", "1mX", ""},
    {"number after lone semicolon is P1", "\x1b[;33mX", "\x1b[0;33mX", "X", SETCOLOR_NO_INFO},
    {"semicolons skipped before final", "\x1b[1;;mX", "\x1b[1;39mX", "X", SETCOLOR_NO_INFO},
    {"ends inside sequence after digit", "ab\x1b[1", "ab", "ab", ""},
    {"ends after bracket", "ab\x1b[", "ab", "ab", ""},
    {"ends after semicolon", "ab\x1b[1;", "ab", "ab", ""},
    {"ESC without bracket is text", "a\x1b" "xb\x1b", "a\x1b" "xb\x1b", "a\x1b" "xb\x1b", ""},
    {"cursor up by 0 sends nothing", "a\x1b[Ab", "ab", "ab", "ansi_win32_cursor_up:  get console info failed.\n"},
    {"cursor up and left", "\x1b[3A\x1b[12D", "\x1b[3A\x1b[12D", "",
     "ansi_win32_cursor_up:  get console info failed.\nansi_win32_cursor_left:  get console info failed.\n"},
    {"cursor position counts from 0", "\x1b[H\x1b[5;10H\x1b[;7H", "\x1b[1;1H\x1b[6;11H\x1b[8;1H", "",
     repeat("ansi_win32_cursor_position:  get console info failed.\n", 3)},
    {"clear, erase line, save, restore", "\x1b[2J\x1b[K\x1b[s\x1b[u", "\x1b[2J\x1b[H\x1b[K\x1b[s\x1b[u", "",
     "ansi_win32_clear:  get console info failed.\n"
     "ansi_win32_erase_end_line:  get console info failed.\n"
     "ansi_win32_get_cursor:  get console info failed.\n"
     "ansi_win32_cursor_position:  get console info failed.\n"},
    {"colour shown before cursor action", "\x1b[31m\x1b[2J", "\x1b[0;31m\x1b[2J\x1b[H", "",
     SETCOLOR_NO_INFO + "ansi_win32_clear:  get console info failed.\n"},
};

TEST(Console, InterpreterTable)
{
    for (const auto &c : parse_cases) {
        SCOPED_TRACE(c.name);
        // The message goes through %s, so the sequences are found in the formatted result and not
        // just in the format string.
        auto body = [&] { aprintf("%s", c.message.c_str()); };
        auto term = kt::run_child(body, Sink::Terminal, Sink::Pipe);
        EXPECT_EQ(term.out, c.on_terminal);
        // A terminal gives the console information the calls ask for, so no diagnostics are
        // allowed here.
        EXPECT_EQ(term.err, "");
        auto pipe = kt::run_child(body, Sink::Pipe, Sink::Pipe);
        EXPECT_EQ(pipe.out, c.on_pipe);
        EXPECT_EQ(pipe.err, c.diagnostics);
    }
}

// The result counts the sequences as well, although they don't reach the pipe: 4 + 5 for the
// opening pair, 6 for "abc 42" and 4 + 5 for the closing pair make 24.
TEST(Console, ResultIsFormattedLength)
{
    auto r = kt::run_child(
        [] {
            int n = aprintf("\x1b[1m\x1b[36m%s %d\x1b[0m\x1b[37m", "abc", 42);
            // The child hands its result back on standard error, where it follows the four
            // diagnostics of the colour sequences.
            std::fprintf(stderr, "%d", n);
        },
        Sink::Pipe, Sink::Pipe);
    EXPECT_EQ(r.out, "abc 42");
    EXPECT_EQ(r.err, repeat(SETCOLOR_NO_INFO, 4) + "24");
}

// Standard output is a pipe here, which shows that the stream written to decides about the colour.
TEST(Console, StandardErrorOnTerminalIsColoured)
{
    auto r = kt::run_child([] { afprintf(stderr, "\x1b[1m\x1b[31mbad\x1b[0m\x1b[37m\n"); }, Sink::Pipe,
                           Sink::Terminal);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\x1b[1;31mbad\x1b[0m\n");
}

// For a stream that is neither standard output nor standard error, sequences are removed and not
// carried out: the red doesn't reach the attribute, and no diagnostics appear.
TEST(Console, OtherStreamLosesSequencesWithoutEffect)
{
    kt::TempDir dir;
    std::string path = dir.file("log.txt");
    auto r = kt::run_child(
        [&] {
            FILE *f = std::fopen(path.c_str(), "w");
            afprintf(f, "\x1b[1m\x1b[31mred %d\x1b[0m\x1b[2J\x1b[5A\n", 7);
            std::fclose(f);
            aprintf("after"); // still normal white: nothing to show
        },
        Sink::Terminal, Sink::Pipe);
    EXPECT_EQ(kt::read_file(path), "red 7\n");
    EXPECT_EQ(r.out, "after");
    EXPECT_EQ(r.err, "");
}

TEST(Console, AttributeStaysAcrossMessages)
{
    auto r = kt::run_child(
        [] {
            aprintf("\x1b[1m\x1b[32m");
            aprintf("green");
            // Plain printf text lands inside the green span, since the terminal keeps the colour
            // until the next aprintf sends the change to normal.
            std::printf(" plain");
            aprintf("\x1b[0m\x1b[37m.");
        },
        Sink::Terminal, Sink::Pipe);
    EXPECT_EQ(r.out, "\x1b[1;32mgreen plain\x1b[0m.");
}

// With no usable handle the functions report that failure instead of the missing console
// information, once for the m and once for the H.
TEST(Console, ClosedStandardOutputReportsHandle)
{
    auto r = kt::run_child([] { aprintf("\x1b[1mx\x1b[H"); }, Sink::Closed, Sink::Pipe);
    EXPECT_EQ(r.err, "ansi_win32_setcolor:  get handle failed.\n"
                     "ansi_win32_cursor_position:  get handle failed.\n");
}

TEST(Console, LongMessageIsWrittenWhole)
{
    std::string name(20000, 'n');
    // Marks at every 97th place make a lost, repeated or swapped block visible; at i = 97 the mark
    // is 'T', since 97 % 26 is 19.
    for (size_t i = 0; i < name.size(); i += 97) name[i] = 'A' + static_cast<char>(i % 26);
    auto r = kt::run_child(
        [&] {
            int n = aprintf("\x1b[1m\x1b[37m%s\x1b[0m\x1b[37m|%s", name.c_str(), name.c_str());
            std::fprintf(stderr, "%d", n);
        },
        Sink::Terminal, Sink::Pipe);
    EXPECT_EQ(r.out, "\x1b[1;39m" + name + "\x1b[0m|" + name);
    // The 19 are the four sequences, 4 + 5 + 4 + 5 = 18 characters, and the bar between the two
    // names.
    EXPECT_EQ(r.err, std::to_string(2 * name.size() + 19));
}

TEST(Console, AvprintfTakesArgumentList)
{
    auto r = kt::run_child(
        [] {
            auto call = [](const char *format, ...) {
                va_list ap;
                va_start(ap, format);
                avprintf(stdout, format, ap);
                va_end(ap);
            };
            call("%s=%d\x1b[33m!", "x", 5);
        },
        Sink::Terminal, Sink::Pipe);
    EXPECT_EQ(r.out, "x=5\x1b[0;33m!");
}

TEST(Console, NprintfNeedsAStream)
{
    EXPECT_EQ(nprintf(nullptr, "nothing %d", 1), -1);
    kt::TempDir dir;
    std::string path = dir.file("n.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The 12 returned is the length, "kept " 5, the sequence 5 and the number 2; that the printed
    // number is 12 as well is a coincidence.
    EXPECT_EQ(nprintf(f, "%s \x1b[31m%d", "kept", 12), 12);
    std::fclose(f);
    EXPECT_EQ(kt::read_file(path), "kept \x1b[31m12"); // no interpretation
}

// Runs sys_enter_to_exit with "typed\nrest\n" waiting on standard input, then reports what is
// left unread on standard error.
kt::ProcResult pause_with_input(bool own_window, const char *message)
{
    return kt::run_child(
        [=] {
            int fds[2];
            if (pipe(fds) != 0 || write(fds[1], "typed\nrest\n", 11) != 11) return;
            // Without this the child would itself hold a writing end, and the fread below would
            // wait for an end of input that can't come.
            close(fds[1]);
            dup2(fds[0], 0);
            // Set inside the child, so the window count of the test process stays as it was.
            if (own_window) win_set_own_window(1);
            sys_enter_to_exit(message);
            char left[64] = "";
            size_t n = std::fread(left, 1, sizeof left - 1, stdin);
            std::fprintf(stderr, "[%.*s]", static_cast<int>(n), left);
        },
        Sink::Terminal, Sink::Pipe);
}

// Without an own window nothing is shown and no input is taken. With one, the prompt appears and
// exactly one line, "typed", is consumed; an empty message is replaced by a default prompt.
TEST(Console, PauseOnlyWithOwnWindow)
{
    auto none = pause_with_input(false, "\x1b[1m\x1b[32mPress <ENTER> to close this window.\x1b[0m\x1b[37m");
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "[typed\nrest\n]");

    auto coloured = pause_with_input(true, "\x1b[1m\x1b[32mPress <ENTER> to close this window.\x1b[0m\x1b[37m");
    EXPECT_EQ(coloured.out, "\x1b[1;32mPress <ENTER> to close this window.\x1b[0m");
    EXPECT_EQ(coloured.err, "[rest\n]");

    auto plain = pause_with_input(true, "");
    EXPECT_EQ(plain.out, "Press <ENTER> to exit.");
    EXPECT_EQ(plain.err, "[rest\n]");

    // The message must be shown as text, not used as a format, or %s and %d would ask for
    // arguments that aren't there.
    auto percent = pause_with_input(true, "100%s%d done");
    EXPECT_EQ(percent.out, "100%s%d done");
}

TEST(Console, WindowCountFollowsOpenAndClose)
{
    EXPECT_EQ(win_has_own_window(), 0);
    win_set_own_window(1);
    EXPECT_EQ(win_has_own_window(), 1);
    win_set_own_window(0);
    EXPECT_EQ(win_has_own_window(), 0);
    win_set_own_window(0); // an extra close does not go below none
    // If the extra close had taken the count to -1, this open would bring it to 0 and the window
    // would go unnoticed.
    win_set_own_window(1);
    EXPECT_EQ(win_has_own_window(), 1);
    // This test runs in the test process itself, so the count is brought back to none for what
    // follows.
    win_set_own_window(0);
}

// A buffer of 15 holds 14 characters and the NUL. The first answer stops after "0123456789abcd",
// and "efgh" with its line feed is thrown away, so the next read starts at "next". A shorter line
// keeps its line feed, a last line without one still counts, and the sixth read returns 0 with an
// empty string.
TEST(Console, ReadLineKeepsFourteenAndDropsTheRest)
{
    auto r = kt::run_child(
        [] {
            int fds[2];
            // A NUL byte inside an answer must not hide its line end: the next line stays an answer.
            const char input[] = "0123456789abcdefgh\nnext\nx\0y\nq\nlast";
            // sizeof input - 1 leaves out the closing NUL but sends the one after the x, which
            // strlen would have stopped at.
            if (pipe(fds) != 0 || write(fds[1], input, sizeof input - 1) != sizeof input - 1) return;
            close(fds[1]);
            dup2(fds[0], 0);
            char line[15];
            for (int i = 0; i < 6; ++i) {
                int got = console_read_line(line, sizeof line);
                std::fprintf(stderr, "%d[%s]", got, line);
            }
        },
        Sink::Pipe, Sink::Pipe);
    EXPECT_EQ(r.err, "1[0123456789abcd]1[next\n]1[x]1[q\n]1[last]0[]");
}

} // namespace
