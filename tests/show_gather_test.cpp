// kadrex-show's gathering: the pictures of a folder in the order kadrex edits them, equal dates
// included (the show sorts small keys, kadrex whole records, with the same heap sort).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gather/picture_names.h"
#include "picinfo/date_sort.h"
#include "show/show_order.h"

namespace {

TEST(ShowGather, TheOrderOfKadrexAlsoForEqualDates)
{
    char dir[] = "/tmp/show_gather_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // 60 files, in groups of up to seven with the same second, the groups' dates not in name order.
    for (int i = 0; i < 60; ++i) {
        const std::string p = std::string(dir) + "/p" + std::to_string(i) + ".jpg";
        std::FILE *f = std::fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        const timespec t[2] = {{1300000000 + (i * 7) % 9 * 60, 0}, {1300000000 + (i * 7) % 9 * 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
    const std::vector<ShowEntry> shown = show_gather({dir}, false, nullptr);

    int total = 0;
    cmdline_add_pictures(dir, &total, 0, nullptr);
    std::vector<PICINFO> pics(static_cast<size_t>(total));
    int stored = 0;
    cmdline_add_pictures(dir, &stored, total, pics.data());
    picinfo_date_sort(pics.data(), stored);

    ASSERT_EQ(shown.size(), static_cast<size_t>(stored));
    for (int i = 0; i < stored; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)].path, pics[static_cast<size_t>(i)].path) << i;
    std::filesystem::remove_all(dir);
}

} // namespace
