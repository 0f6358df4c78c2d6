/*
 * Runs the program without arguments and checks exit status and banner.
 */
#include <gtest/gtest.h>

#include "support/testutil.h"

TEST(Program, StartsAndPrintsBanner)
{
    auto r = kt::run_kadrex({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Kadrex v1.08, "), std::string::npos);
}
