// kadrex-show's command line and its order: options as getopt_long reads them, shuffled
// rounds, and the order after the watched folders changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "show/show_options.h"
#include "show/show_order.h"

namespace {

// Taking args by value gives this function its own writable strings to point argv into. The count
// passed on covers the program name but not the closing null, as in a real main.
int parse(std::vector<std::string> args, ShowOptions *o)
{
    // Must come before the pointers are collected: inserting at the front moves the strings, and
    // any pointer taken earlier would be stale.
    args.insert(args.begin(), "kadrex-show");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return show_parse_options(static_cast<int>(args.size()), argv.data(), o);
}

std::vector<ShowEntry> entries(const std::vector<std::string> &names)
{
    std::vector<ShowEntry> e;
    for (const auto &n : names) e.push_back({"/p/" + n, n});
    return e;
}

// Numbers in order are indices into e and must not be negative, since the cast would turn -1 into
// a huge index.
std::vector<std::string> names_in(const std::vector<ShowEntry> &e, const std::vector<int> &order)
{
    std::vector<std::string> out;
    for (int i : order) out.push_back(e[static_cast<size_t>(i)].name);
    return out;
}

} // namespace

TEST(ShowOptions, ValuesInBothFormsAndNamesAnywhere)
{
    ShowOptions o;
    // Here -1 means the line was accepted and the show may start. The bare `--` ends the options,
    // so `--odd.jpg` after it counts as a name.
    EXPECT_EQ(parse({"--interval", "2.5", "a.jpg", "--fade=0", "-r", "--window=800x600", "--background", "#102030",
                     "--start", "3", "--", "--odd.jpg"},
                    &o),
              -1);
    EXPECT_EQ(o.interval, 2.5);
    EXPECT_EQ(o.fade, 0.0);
    EXPECT_TRUE(o.recursive);
    EXPECT_EQ(o.window_w, 800);
    EXPECT_EQ(o.window_h, 600);
    EXPECT_EQ(o.background, 0x102030u);
    EXPECT_EQ(o.start, 3);
    EXPECT_EQ(o.names, (std::vector<std::string>{"a.jpg", "--odd.jpg"}));
}

TEST(ShowOptions, WrongOptionsAndValuesAreUsageErrors)
{
    // 8x8 is well formed but still refused, and the last case leaves out the value altogether.
    const std::vector<std::vector<std::string>> wrong = {
        {"--bogus"},           {"-x"},          {"--interval", "0"},  {"--interval", "abc"}, {"--fade", "-1"},
        {"--window", "800"},   {"--window", "8x8"}, {"--start", "0"}, {"--start", "1.5"},    {"--background", "#12"},
        {"--caption-size", "-3"}, {"--interval"},
    };
    for (const auto &args : wrong) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        // A fresh record for each case keeps values from an earlier line out of the next.
        ShowOptions o;
        EXPECT_EQ(parse(args, &o), SHOW_USAGE);
    }
    ShowOptions o;
    EXPECT_EQ(parse({"--help"}, &o), SHOW_OK);
}

TEST(ShowOptions, AFadeLongerThanTheIntervalIsCut)
{
    ShowOptions o;
    EXPECT_EQ(parse({"--interval", "1", "--fade", "3"}, &o), -1);
    EXPECT_EQ(o.fade, 1.0);
}

TEST(ShowOrder, ShuffledRoundsHoldEveryPictureAndNeverRepeatAcrossTheBoundary)
{
    // The fixed seed makes a failure repeatable, while sharing one generator lets successive
    // rounds differ.
    std::mt19937 rng(7);
    for (int n : {1, 2, 3, 10}) {
        // No picture has index -1, so the first round may begin with any of them.
        int last = -1;
        for (int round = 0; round < 200; ++round) {
            std::vector<int> order = show_round(n, true, last, &rng);
            std::vector<int> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
            // A single picture has to follow itself, so the boundary check needs at least two.
            if (n > 1) {
                ASSERT_NE(order.front(), last);
            }
            last = order.back();
        }
    }
    // Unshuffled rounds ignore the last picture: 0 may open the round although 0 was also shown
    // last.
    EXPECT_EQ(show_round(3, false, 0, &rng), (std::vector<int>{0, 1, 2}));
}

TEST(ShowOrder, DateOrderAfterAChange)
{
    std::mt19937 rng(1);
    const auto before = entries({"a", "b", "c"});
    const auto after = entries({"a", "x", "b", "c"}); // x added, dated between a and b
    int current = 1;                                     // b shown
    const auto order = show_reorder(before, {0, 1, 2}, after, false, &current, &rng);
    EXPECT_EQ(names_in(after, order), (std::vector<std::string>{"a", "x", "b", "c"}));
    // The shown picture is followed by name, not by number: x goes in ahead of b, so b moves from
    // position 1 to 2.
    EXPECT_EQ(current, 2);
    // b removed while shown: the show goes on with c (encoded as -1 - its position)
    const auto gone = entries({"a", "c"});
    // Set again because the call above overwrote it with 2.
    current = 1;
    show_reorder(before, {0, 1, 2}, gone, false, &current, &rng);
    // In the new order a, c the successor c has position 1, giving -2. The offset of one keeps
    // position 0 distinct, as -1.
    EXPECT_EQ(current, -1 - 1);
}

TEST(ShowOrder, ShuffledRoundKeepsItsOrderAndNewPicturesComeAfterTheShownOne)
{
    std::mt19937 rng(3);
    const auto before = entries({"a", "b", "c", "d"});
    const std::vector<int> round = {2, 0, 3, 1}; // c a d b; a shown (position 1)
    // The generator moves on between trials, so the new picture can land in different places; a e
    // d b and a d b e both satisfy the checks.
    for (int trial = 0; trial < 50; ++trial) {
        int current = 1;
        const auto after = entries({"a", "b", "d", "e"}); // c gone, e new
        const auto order = show_reorder(before, round, after, true, &current, &rng);
        const auto names = names_in(after, order);
        ASSERT_EQ(names.size(), 4u);
        EXPECT_EQ(names[static_cast<size_t>(current)], "a");
        // Dropping c, which stood before a, pulls the shown picture from position 1 to 0.
        EXPECT_EQ(current, 0);
        // e comes later in this round; d before b as before
        const auto pos = [&](const char *n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
        EXPECT_GT(pos("e"), current);
        EXPECT_LT(pos("d"), pos("b"));
    }
}
