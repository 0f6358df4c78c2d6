// File lists: filling from real folders (flat and recursive, the two modes, wildcards in the
// folder part, a trailing slash, exclude patterns, links), growth of the one block, the date
// sort, refilling and freeing.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/filelist.h"
#include "files/filetime.h"
#include "files/wfilefind.h"
#include "mem/zyq_mem.h"
#include "support/testutil.h"

namespace {

// A list released at the end of a test, with its names.
struct List : FilelistHolder {
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < get()->n; ++i) out.push_back(get()->entry[i].name);
        return out;
    }
};

// The tree the fills are made from:
//   a.txt  b.jpg  gsfile.txt  README
//   gs8.64/gs.exe   gs9.02/bin/gswin.exe   gs9.02/lib/x.so   GSview/f.txt   other/o.txt
class FillTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *d : {"gs8.64", "gs9.02", "gs9.02/bin", "gs9.02/lib", "GSview", "other"})
            ASSERT_EQ(::mkdir(dir.file(d).c_str(), 0755), 0);
        for (const char *f : {"a.txt", "b.jpg", "gsfile.txt", "README", "gs8.64/gs.exe", "gs9.02/bin/gswin.exe",
                              "gs9.02/lib/x.so", "GSview/f.txt", "other/o.txt"})
            ASSERT_TRUE(kt::write_file(dir.file(f), std::string("content of ") + f));
    }
    kt::TempDir dir;
};

TEST_F(FillTree, TableOfFills)
{
    const std::vector<std::string> top_files = {"a.txt", "b.jpg", "gsfile.txt", "README"};
    struct Case {
        std::string path; // below the tree
        int recursive, mode;
        std::string dir;  // the list's base folder, below the tree
        std::vector<std::string> names;
    } cases[] = {
        // Files of the folder, none of its folders.
        {"/*", 0, FILELIST_FILES, "", top_files},
        // Recursive: the folder's own files, then everything below each subfolder in turn.
        {"/*", 1, FILELIST_FILES, "",
         {"a.txt", "b.jpg", "gsfile.txt", "README", "gs8.64/gs.exe", "gs9.02/bin/gswin.exe", "gs9.02/lib/x.so",
          "GSview/f.txt", "other/o.txt"}},
        // Files and folders whose names begin with gs, in any letter case.
        {"/gs*", 0, FILELIST_FILES_AND_FOLDERS, "", {"gs8.64", "gs9.02", "gsfile.txt", "GSview"}},
        // A trailing slash means the pattern *.*: only names with a dot.
        {"/", 0, FILELIST_FILES, "", {"a.txt", "b.jpg", "gsfile.txt"}},
        // A wildcard in the folder part moves into the pattern; the tree itself is listed.
        {"/gs*/bin/*", 1, FILELIST_FILES, "", {"gs9.02/bin/gswin.exe"}},
        {"/gs*/bin/*", 0, FILELIST_FILES, "", {}},
        {"/*/*.txt", 1, FILELIST_FILES, "", {"GSview/f.txt", "other/o.txt"}},
        // A plain folder part is the base; names are relative to it.
        {"/gs9.02/*.exe", 1, FILELIST_FILES, "/gs9.02", {"bin/gswin.exe"}},
        {"/gs9.02/", 0, FILELIST_FILES_AND_FOLDERS, "/gs9.02", {}},
        {"/gs9.02/*", 0, FILELIST_FILES_AND_FOLDERS, "/gs9.02", {"bin", "lib"}},
        // Both slashes separate folders.
        {"\\gs9.02\\bin\\*", 0, FILELIST_FILES, "\\gs9.02\\bin", {"gswin.exe"}},
        // A folder that isn't there adds nothing.
        {"/missing/*", 1, FILELIST_FILES, "/missing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " recursive " + std::to_string(c.recursive) + " mode " + std::to_string(c.mode));
        List list;
        const int added = filelist_fill_from_disk_1(list.get(), (dir.path() + c.path).c_str(), c.recursive, c.mode);
        EXPECT_EQ(added, static_cast<int>(c.names.size()));
        EXPECT_EQ(list.names(), c.names);
        EXPECT_EQ(std::string(list->dir), dir.path() + c.dir);
        EXPECT_EQ(list->sorted, 0);
    }
}

TEST_F(FillTree, EntriesCarryDateSizeAndAttributes)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    times[1].tv_sec = 1300000000; // 13 March 2011
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("b.jpg").c_str(), times, 0), 0);
    List list;
    filelist_fill_from_disk_1(list.get(), (dir.path() + "/*").c_str(), 0, FILELIST_FILES_AND_FOLDERS);
    bool saw_file = false, saw_folder = false;
    for (int i = 0; i < list->n; ++i) {
        const FLENTRY &e = list->entry[i];
        if (std::strcmp(e.name, "b.jpg") == 0) {
            saw_file = true;
            EXPECT_EQ(e.size, 16.0); // "content of b.jpg"
            EXPECT_EQ(e.attr & WFILE_ATTR_FOLDER, 0);
            struct tm expected;
            ASSERT_EQ(wfile_date(dir.file("b.jpg").c_str(), &expected), 1);
            EXPECT_EQ(wfile_datecomp(&e.date, &expected), 0);
            EXPECT_EQ(e.date.tm_year, 111);
        }
        if (std::strcmp(e.name, "gs9.02") == 0) {
            saw_folder = true;
            EXPECT_EQ(e.size, 0.0);
            EXPECT_NE(e.attr & WFILE_ATTR_FOLDER, 0);
        }
    }
    EXPECT_TRUE(saw_file);
    EXPECT_TRUE(saw_folder);
}

TEST_F(FillTree, ExcludePatternsFilterNamesAndStopDescent)
{
    struct Case {
        std::vector<const char *> exclude;
        std::vector<std::string> names;
    } cases[] = {
        // A folder pattern ending in slash and star: nothing below gs9.02 is listed.
        {{"gs9.02/*", ""}, {"a.txt", "b.jpg", "gsfile.txt", "README", "gs8.64/gs.exe", "GSview/f.txt", "other/o.txt"}},
        // A pattern ending in a star that matches the folder's name stops the descent too.
        {{"gs*", ""}, {"a.txt", "b.jpg", "README", "other/o.txt"}},
        // A name pattern filters entries anywhere in the tree.
        {{"*.txt", ""}, {"b.jpg", "README", "gs8.64/gs.exe", "gs9.02/bin/gswin.exe", "gs9.02/lib/x.so"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exclude[0]);
        List list;
        std::snprintf(list->dir, sizeof list->dir, "%s", dir.path().c_str());
        const char *include[] = {""};
        const int added = filelist_disk_fill(list.get(), list->dir, include, c.exclude.data(), 1, FILELIST_FILES);
        EXPECT_EQ(added, static_cast<int>(c.names.size()));
        EXPECT_EQ(list.names(), c.names);
    }
}

TEST_F(FillTree, LinksToFoldersAreListedButNotDescended)
{
    ASSERT_EQ(::symlink(".", dir.file("other/loop").c_str()), 0);     // points back at its own folder
    ASSERT_EQ(::symlink("../gs9.02", dir.file("other/up").c_str()), 0); // points elsewhere in the tree
    List list;
    filelist_fill_from_disk_1(list.get(), (dir.path() + "/other/*").c_str(), 1, FILELIST_FILES);
    EXPECT_EQ(list.names(), std::vector<std::string>{"o.txt"});
    filelist_fill_from_disk_1(list.get(), (dir.path() + "/other/*").c_str(), 0, FILELIST_FILES_AND_FOLDERS);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"loop", "o.txt", "up"}));
}

TEST_F(FillTree, RefillingKeepsOnlyTheSecondFillAndTheBlock)
{
    List list;
    filelist_fill_from_disk_1(list.get(), (dir.path() + "/*").c_str(), 1, FILELIST_FILES);
    const char *block = list->data;
    const uint32_t size = list->size;
    EXPECT_EQ(filelist_fill_from_disk_1(list.get(), (dir.path() + "/other/*").c_str(), 0, FILELIST_FILES), 1);
    EXPECT_EQ(list.names(), std::vector<std::string>{"o.txt"});
    EXPECT_EQ(list->nc, 6u);
    EXPECT_EQ(list->data, block);
    EXPECT_EQ(list->size, size);
}

// Adds an entry with the given name and a date `day` days into 2010.
void add(FILELIST *list, const std::string &name, int day = 0, int attr = 0)
{
    FLENTRY e = {};
    e.name = const_cast<char *>(name.c_str());
    e.date.tm_year = 110;
    e.date.tm_mday = 1 + day % 28;
    e.date.tm_mon = day / 28 % 12;
    e.date.tm_hour = day / 336 % 24;
    e.size = static_cast<double>(name.size());
    e.attr = attr;
    EXPECT_EQ(filelist_add_entry(list, &e), 1);
}

void expect_invariants(const FILELIST *list)
{
    EXPECT_LE(static_cast<uint32_t>(list->n), list->nmax);
    EXPECT_LE(list->nc, list->ncmax);
    EXPECT_LE(uint64_t{list->ncmax} + uint64_t{list->nmax} * sizeof(FLENTRY), uint64_t{list->size});
    EXPECT_EQ(reinterpret_cast<char *>(list->entry), list->data + list->ncmax);
}

TEST(FileListGrowth, FirstBlockHolds256EntriesOf127Characters)
{
    List list;
    EXPECT_EQ(list->data, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 257; ++i) {
        std::string name = std::to_string(i) + "_";
        name.resize(127, static_cast<char>('a' + i % 26));
        names.push_back(name);
        add(list.get(), name, i);
        if (i == 0) {
            EXPECT_EQ(list->size, FILELIST_FIRST_BLOCK);
            EXPECT_EQ(list->ncmax, 32768u);
            EXPECT_EQ(list->nmax, 256u);
        }
        if (i == 255) {
            EXPECT_EQ(list->size, FILELIST_FIRST_BLOCK) << "the 256th addition still fits";
        }
    }
    EXPECT_GT(list->size, FILELIST_FIRST_BLOCK) << "the 257th addition grows the block";
    expect_invariants(list.get());
    EXPECT_EQ(list.names(), names);
    EXPECT_EQ(list->nc, 257u * 128u);
}

TEST(FileListGrowth, NamesStayIntactThroughManyGrowthsAndMovesAfterSorting)
{
    // Short and long names mixed, sorted halfway so that entries no longer follow the names'
    // order in the block; a block that can't grow in place moves to a fresh one.
    for (bool refuse_resize : {false, true}) {
        SCOPED_TRACE(refuse_resize ? "block moves" : "block resized");
        zyq_mem_set_resize_refused(refuse_resize);
        List list;
        std::mt19937 rng(7);
        std::vector<std::string> expected;
        uint32_t sizes_seen = 0, last_size = 0;
        for (int i = 0; i < 6000; ++i) {
            const size_t len = i % 5 == 0 ? 300 + rng() % 200 : 1 + rng() % 6;
            std::string name = std::to_string(i) + ":";
            while (name.size() < len) name += static_cast<char>('a' + rng() % 26);
            add(list.get(), name, static_cast<int>(rng() % 5000));
            expected.push_back(name);
            if (list->size != last_size) ++sizes_seen, last_size = list->size;
            if (i == 3000) {
                filelist_sort_by_date(list.get());
                expected = list.names();
            }
        }
        EXPECT_GT(sizes_seen, 3u);
        expect_invariants(list.get());
        EXPECT_EQ(list.names(), expected);
        zyq_mem_set_resize_refused(false);
    }
}

TEST(FileListGrowth, AnEntryCopiedFromTheSameListKeepsItsName)
{
    List list;
    for (int i = 0; i < 256; ++i) add(list.get(), "name" + std::to_string(i));
    FLENTRY first = list->entry[0];
    EXPECT_EQ(filelist_add_entry(list.get(), &first), 1); // this addition grows the block
    EXPECT_STREQ(list->entry[256].name, "name0");
    EXPECT_STREQ(list->entry[0].name, "name0");
}

TEST(FileListSort, DatesThreeOneTwoGiveOneTwoThree)
{
    List list;
    add(list.get(), "three", 3);
    add(list.get(), "one", 1);
    add(list.get(), "two", 2);
    filelist_sort_by_date(list.get());
    EXPECT_EQ(list.names(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(list->sorted, 2);
    EXPECT_EQ(list->entry[0].size, 3.0); // whole entries move, not just names

    add(list.get(), "four", 4);
    EXPECT_EQ(list->sorted, 0) << "an addition ends the sorted state";
}

TEST(FileListSort, ShortListsAreLeftUntouched)
{
    List empty;
    filelist_sort_by_date(empty.get());
    EXPECT_EQ(empty->sorted, 0);
    List one;
    add(one.get(), "only", 5);
    filelist_sort_by_date(one.get());
    EXPECT_EQ(one->sorted, 0);
    EXPECT_STREQ(one->entry[0].name, "only");
}

TEST(FileListSort, ManyDatesEndInOrderWithEveryEntryKept)
{
    List list;
    std::mt19937 rng(11);
    std::multiset<std::string> before;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "e";
        name += std::to_string(i);
        add(list.get(), name, static_cast<int>(rng() % 300)); // many equal dates
        before.insert(name);
    }
    filelist_sort_by_date(list.get());
    for (int i = 1; i < list->n; ++i)
        EXPECT_LE(wfile_datecomp(&list->entry[i - 1].date, &list->entry[i].date), 0) << i;
    const std::vector<std::string> after = list.names();
    EXPECT_EQ(std::multiset<std::string>(after.begin(), after.end()), before);
}

TEST(FileListLifecycle, FreeGoesBackToTheInitialisedState)
{
    List list;
    filelist_free(list.get()); // nothing to release
    EXPECT_EQ(list->data, nullptr);
    add(list.get(), "x");
    std::snprintf(list->dir, sizeof list->dir, "/somewhere");
    filelist_free(list.get());
    EXPECT_EQ(list->data, nullptr);
    EXPECT_EQ(list->entry, nullptr);
    EXPECT_EQ(list->n, 0);
    EXPECT_EQ(list->nmax, 0u);
    EXPECT_EQ(list->size, 0u);
    EXPECT_EQ(list->nc, 0u);
    EXPECT_EQ(list->ncmax, 0u);
    EXPECT_EQ(list->dir[0], '\0');
}

} // namespace
