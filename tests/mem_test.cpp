/*
 * Exercises the zyq_mem wrappers, which take the address of the caller's pointer and return 1 on
 * success or 0 on failure. A small byte pattern written into a block shows afterwards whether its
 * contents survived a resize. Tests that check printed text or a failure run the call in a child
 * process: the wrapper's report comes out on standard output, the child writes its own findings to
 * standard error, and the parent compares the two. Failures are provoked by a size limit and by
 * refusing to resize in place, and both hooks must be set before the call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "console/console.h"
#include "mem/zyq_mem.h"
#include "support/pty.h"

namespace {

using kt::Sink;

// Stops at the first non-zero byte; a length of 0 counts as zeroed.
bool all_zero(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Byte i gets i + 1, so the pattern starts at 1 and can't be mistaken for a zeroed block. It would
// reach 0 at the 256th byte, but the blocks filled here are at most 64 bytes long.
void fill(unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i + 1);
}

// Checks a prefix of the pattern, so after a shrink it is called with the new, smaller length.
bool filled(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != static_cast<unsigned char>(i + 1)) return false;
    return true;
}

// Restores the heap hooks at the end of a test.
struct HeapHooks {
    ~HeapHooks()
    {
        // Being in a destructor, the reset also runs when an ASSERT leaves the test early;
        // otherwise the hooks would stay set for later tests in the same process.
        zyq_mem_set_fail_limit(-1);
        zyq_mem_set_resize_refused(false);
    }
};

TEST(Mem, AllocGivesZeroedBlockAndFreeClears)
{
    unsigned char *p = nullptr;
    ASSERT_EQ(zyq_mem_alloc(&p, 100), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 100));
    // The pointer is passed by address so that the wrapper can set it to null, which is what makes
    // the repeated call below harmless.
    zyq_mem_free(&p, "test");
    EXPECT_EQ(p, nullptr);
    zyq_mem_free(&p, "test"); // a second free does nothing
    EXPECT_EQ(p, nullptr);
}

TEST(Mem, ReallocGrowsAndKeepsContents)
{
    unsigned char *p = nullptr;
    // The child's exit code names the step that failed: 1 for the first allocation, 2 for growing,
    // 3 for shrinking. The parent expects 0 and no output, as successful calls print nothing.
    auto r = kt::run_child(
        [&] {
            // A NULL pointer allocates exactly like zyq_mem_alloc, silently.
            if (zyq_mem_realloc(&p, 64, "grow") != 1 || !all_zero(p, 64)) std::_Exit(1);
            fill(p, 64);
            // Only the first 64 bytes have a known value here; what the added bytes hold is not
            // checked.
            if (zyq_mem_realloc(&p, 100000, "grow") != 1 || !filled(p, 64)) std::_Exit(2);
            if (zyq_mem_realloc(&p, 16, "shrink") != 1 || !filled(p, 16)) std::_Exit(3);
            zyq_mem_free(&p, "grow");
        },
        Sink::Pipe, Sink::Pipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(Mem, ReallocFallsBackToCopyWhenResizeRefused)
{
    HeapHooks hooks;
    unsigned char *p = nullptr;
    ASSERT_EQ(zyq_mem_alloc(&p, 40), 1);
    fill(p, 40);
    // The child resizes and frees through this second pointer, while p still holds the block that
    // the parent frees at the end.
    unsigned char *grown = p;
    auto r = kt::run_child(
        [&] {
            zyq_mem_set_resize_refused(true);
            int ok = zyq_mem_realloc(&grown, 64, "load_list");
            // The three flags are the return value, the 40 old bytes kept, and the 64 - 40 = 24
            // added bytes zeroed. They go to standard error because standard output carries the
            // report being compared.
            std::fprintf(stderr, "%d %d %d", ok, filled(grown, 40) ? 1 : 0, all_zero(grown + 40, 24) ? 1 : 0);
            zyq_mem_free(&grown, "t");
        },
        Sink::Pipe, Sink::Pipe);
    // The refused resize is reported even though the call succeeds in the end; the last line
    // appears only when the contents were moved by copying.
    EXPECT_EQ(r.out, "GlobalReAlloc fails:\n    Cannot allocate memory\n\n"
                     "    Function:  load_list\n"
                     "    Mem size requested:  64\n"
                     "!! DIRTY REALLOC in zyq_mem_realloc !!\n");
    EXPECT_EQ(r.err, "1 1 1");
    zyq_mem_free(&p, "t");
}

TEST(Mem, ReallocFailureKeepsOldBlock)
{
    HeapHooks hooks;
    unsigned char *p = nullptr;
    ASSERT_EQ(zyq_mem_alloc(&p, 32), 1);
    fill(p, 32);
    unsigned char *before = p;
    auto r = kt::run_child(
        [&] {
            // Set after the 32-byte block exists. The request for 5000 bytes is over the limit, so
            // neither the resize nor a fresh block can succeed.
            zyq_mem_set_fail_limit(1000);
            int ok = zyq_mem_realloc(&p, 5000, "grow_table");
            std::fprintf(stderr, "%d %d", ok, p == before && filled(p, 32) ? 1 : 0);
        },
        Sink::Pipe, Sink::Pipe);
    // There is no copy line at the end, since no new block was obtained to copy into.
    EXPECT_EQ(r.out, "GlobalReAlloc fails:\n    Cannot allocate memory\n\n"
                     "    Function:  grow_table\n"
                     "    Mem size requested:  5000\n");
    EXPECT_EQ(r.err, "0 1");
    zyq_mem_free(&p, "t");
}

TEST(Mem, RobustReallocCopiesOldSize)
{
    HeapHooks hooks;
    struct Case {
        bool refuse_resize;
        int32_t oldsize, newsize;
    };
    // Growing and shrinking, both in place and through a fresh block; a shrink through a fresh
    // block copies only what fits.
    const Case cases[] = {{false, 50, 500}, {false, 50, 20}, {true, 50, 500}, {true, 50, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.refuse_resize << " " << c.oldsize << "->" << c.newsize);
        // Set anew for each case, so that a case doesn't depend on the setting of the one before.
        zyq_mem_set_resize_refused(c.refuse_resize);
        unsigned char *p = nullptr;
        ASSERT_EQ(zyq_mem_alloc(&p, c.oldsize), 1);
        fill(p, static_cast<size_t>(c.oldsize));
        ASSERT_EQ(zyq_mem_realloc_robust_warn(&p, c.newsize, c.oldsize, "t"), 1);
        // The smaller size bounds what can survive: 50 bytes for 50->500, 20 bytes for 50->20.
        EXPECT_TRUE(filled(p, static_cast<size_t>(std::min(c.oldsize, c.newsize))));
        // The added bytes are checked only where a fresh block was forced, here 500 - 50 = 450 of
        // them.
        if (c.refuse_resize && c.newsize > c.oldsize) {
            EXPECT_TRUE(all_zero(p + c.oldsize, static_cast<size_t>(c.newsize - c.oldsize)));
        }
        zyq_mem_free(&p, "t");
    }
}

TEST(Mem, RobustReallocWithoutOldSizeGivesFreshBlock)
{
    unsigned char *old = nullptr;
    ASSERT_EQ(zyq_mem_alloc(&old, 30), 1);
    fill(old, 30);
    unsigned char *p = old;
    // An old size of 0 means there is nothing to copy, so the call acts as a plain allocation and
    // overwrites p. The caller must keep its own pointer to the old block, or it could no longer
    // be freed.
    ASSERT_EQ(zyq_mem_realloc_robust_warn(&p, 60, 0, "t"), 1);
    EXPECT_NE(p, old);
    EXPECT_TRUE(all_zero(p, 60));
    EXPECT_TRUE(filled(old, 30)); // the old block is neither copied nor released
    zyq_mem_free(&p, "t");
    zyq_mem_free(&old, "t");
}

const std::string REPORT = "\n\aCannot allocate enough memory for function %s.\n    (Needed %s bytes.)\n\n";
const std::string TERMINATED = "    Program terminated.\n\n";

// Each replace takes the first "%s" still left, so the name has to go in before the size. The size
// comes as finished text with its thousands separators, such as "3,000,000".
std::string report(const std::string &name, const std::string &size)
{
    std::string s = REPORT;
    s.replace(s.find("%s"), 2, name);
    s.replace(s.find("%s"), 2, size);
    return s;
}

// With standard output on a pipe, each attempt to set a colour leaves one such line on standard
// error.
std::string setcolor_diagnostics(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "ansi_win32_setcolor:  get console info failed.\n";
    return s;
}

// No wrapper ends the program: the reporting forms write the report and return the failure;
// the program that decides to end adds the closing line (zyq_mem_report_end).
TEST(Mem, FailureIsReportedAndReturned)
{
    struct Case {
        const char *name;
        std::function<int()> call;
        bool ending; // the program then decides to end
        std::string shown;
    };
    unsigned char *p = nullptr;
    // All cases start from a null p and ask for far more than the limit of 1000, so each must
    // return 0 and leave p null.
    const Case cases[] = {
        {"alloc_warn", [&] { return zyq_mem_alloc_warn(&p, 3000000, "picture_reader"); }, false,
         report("picture_reader", "3,000,000")},
        {"alloc_warn, program ends", [&] { return zyq_mem_alloc_warn(&p, 3000000, "picture_reader"); }, true,
         report("picture_reader", "3,000,000") + TERMINATED},
        {"robust", [&] { return zyq_mem_realloc_robust_warn(&p, 1048576, 0, "filelist_add"); }, false,
         report("filelist_add", "1,048,576")},
        {"robust, program ends", [&] { return zyq_mem_realloc_robust_warn(&p, 1048576, 0, "filelist_add"); }, true,
         report("filelist_add", "1,048,576") + TERMINATED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = kt::run_child(
            [&] {
                // Set inside the child, so the hooks end with it and the next case starts without
                // them.
                zyq_mem_set_report(console_print); // as the programs do
                zyq_mem_set_fail_limit(1000);
                int result = c.call();
                if (c.ending) zyq_mem_report_end();
                std::fprintf(stderr, "returned %d %s", result, p == nullptr ? "null" : "set");
            },
            Sink::Pipe, Sink::Pipe);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.shown);
        // The report accounts for 8 colour attempts and the closing line for 4 more, hence 12 when
        // the program ends. They come before the child's own line, which is written last.
        EXPECT_EQ(r.err, setcolor_diagnostics(c.ending ? 12 : 8) + "returned 0 null");
    }
}

TEST(Mem, FailureReportIsRedOnTerminal)
{
    unsigned char *p = nullptr;
    auto r = kt::run_child(
        [&] {
            zyq_mem_set_report(console_print);
            zyq_mem_set_fail_limit(1000);
            if (!zyq_mem_alloc_warn(&p, 2000, "f")) zyq_mem_report_end();
        },
        Sink::Terminal, Sink::Pipe);
    EXPECT_EQ(r.status, 0);
    // Colour is switched on after the line breaks and indentation and off again before the next
    // line break, so only the words are red. On a terminal the colour calls succeed, and standard
    // error stays empty.
    EXPECT_EQ(r.out, "\n\x1b[1;31m\aCannot allocate enough memory for function f.\x1b[0m\n"
                     "    \x1b[1;31m(Needed 2,000 bytes.)\x1b[0m\n\n"
                     "    \x1b[1;31mProgram terminated.\x1b[0m\n\n");
    EXPECT_EQ(r.err, "");
}

TEST(Mem, RobustFailureKeepsOldBlock)
{
    unsigned char *p = nullptr;
    ASSERT_EQ(zyq_mem_alloc(&p, 20), 1);
    fill(p, 20);
    unsigned char *before = p;
    auto r = kt::run_child(
        [&] {
            zyq_mem_set_report(console_print);
            zyq_mem_set_fail_limit(100);
            // Unlike the reporting test above, this call has a live 20-byte block to lose: on
            // failure it must be neither moved nor released, which the second flag shows.
            int ok = zyq_mem_realloc_robust_warn(&p, 200, 20, "t");
            std::fprintf(stderr, "%d %d", ok, p == before && filled(p, 20) ? 1 : 0);
        },
        Sink::Terminal, Sink::Pipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "0 1");
    zyq_mem_free(&p, "t");
}

} // namespace
