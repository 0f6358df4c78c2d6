#include <gtest/gtest.h>

#include "support/testutil.h"

// Started without arguments, the program begins with its whole banner: name and version, the
// maker's web address, the build date it has always shown, and an empty line.
TEST(Program, StartsAndPrintsBanner)
{
    auto r = kt::run_kadrex({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Part 1 of 3.")),
              "Kadrex v1.08, https://kadrex.example.org, compiled Jul  9 2011\n\n");
}
