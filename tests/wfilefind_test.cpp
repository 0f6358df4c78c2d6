/*
 * Checks the wildcard matcher and the file search built around patterns. The matcher is compared
 * with a plain recursive version, first on a table worked out by hand and then on every short
 * pattern and name over small alphabets. The search tests run in a scratch folder with a fixed set
 * of entries and mostly collect whole searches into a list. A search runs from the find-first call
 * through find-next until that returns 0, and is then closed; its state lives in the caller's
 * structure, so searches can be nested.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/filetime.h"
#include "files/wfilefind.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

// The matcher written out literally, one recursive call for every position after a star.
int reference_match(const char *p, const char *n)
{
    // Pattern and name advance together; each pass settles one pattern character, and a star that
    // is not the last hands the rest to recursive calls.
    for (;; ++p, ++n) {
        if (*p == '\0') return *n == '\0';
        if (*p == '*') {
            if (p[1] == '\0') return 1;
            // A star followed by more pattern needs at least one character left, which makes "a**"
            // fail on "a" but match "ab", although a final star matches nothing as well.
            if (*n == '\0') return 0;
            for (; *n; ++n)
                if (reference_match(p + 1, n)) return 1;
            return 0;
        }
        if (*n == '\0') return 0;
        // The casts are needed because tolower is undefined for negative values, which bytes above
        // 0x7F can be in a plain char.
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
            return 0;
    }
}

// Every string of length 0..max over `alphabet`.
std::vector<std::string> all_strings(const std::string &alphabet, size_t max)
{
    std::vector<std::string> out{""};
    for (size_t start = 0, len = 1; len <= max; ++len) {
        const size_t end = out.size();
        // Indexes rather than iterators, because push_back may move the vector's storage.
        for (size_t i = start; i < end; ++i)
            for (char c : alphabet) out.push_back(out[i] + c);
        start = end;
    }
    return out;
}

// Holds copies, since the next step of the search overwrites the fields it is filled from.
struct Match {
    std::string fullname, basename;
    int attr;
    double size;
};

// All matches of one search, closing it at the end.
std::vector<Match> find_all(const std::string &pattern, std::string *path = nullptr)
{
    std::vector<Match> out;
    WFILEFIND ff;
    for (int more = wfile_findfirst(pattern.c_str(), &ff); more; more = wfile_findnext(&ff))
        out.push_back({ff.fullname, ff.basename, ff.attr, ff.size});
    EXPECT_FALSE(ff.handle); // running out closes the search
    // The folder part is read even when nothing was found, which the tests for empty results rely
    // on.
    if (path) *path = ff.path;
    // The search has already closed itself here; a second close has to be harmless.
    wfile_findclose(&ff);
    return out;
}

std::vector<std::string> names(const std::vector<Match> &m)
{
    std::vector<std::string> out;
    for (const auto &x : m) out.push_back(x.basename);
    return out;
}

} // namespace

TEST(WildMatch, Cases)
{
    struct Case {
        const char *pattern, *name;
        int result;
    };
    // Brackets are ordinary characters, "?" also matches a separator, and case is ignored for
    // ASCII letters only: "\xE4" does not match "\xC4".
    const Case cases[] = {
        {"*", "", 1},         {"*", "anything/at\\all", 1}, {"a*", "a", 1},         {"a**", "a", 0},
        {"a**", "ab", 1},     {"*.*", "x.y", 1},            {"*.*", ".profile", 1}, {"*.*", "a.", 1},
        {"*.*", "README", 0}, {"X?Z", "xyz", 1},            {"?", "", 0},           {"?", "/", 1},
        {"gs*\\bin\\*.exe", "GS9.02\\bin\\gswin32c.exe", 1}, {"[a]", "[a]", 1},     {"[a]", "a", 0},
        {"", "", 1},          {"", "a", 0},                 {"**", "", 0},          {"**", "x", 1},
        {"*.jpg", ".jpg", 1}, {"*.jpg", "a.JPG", 1},        {"*.jpg", "a.jpeg", 0}, {"a*b*c", "aXbYc", 1},
        {"a*b", "ab", 1},     {"*b", "b", 1},               {"a\xC4", "A\xC4", 1},  {"\xE4", "\xC4", 0},
        {"pics/*", "pics/x/y.jpg", 1}, {"*/*.jpg", "a.jpg", 0}, {"a*?", "a", 0},   {"a*?", "ab", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wfile_wild_match(c.pattern, c.name), c.result) << c.pattern << " ~ " << c.name;
        // Running the table against the reference too shows that it can be trusted as the
        // yardstick for the next test.
        EXPECT_EQ(reference_match(c.pattern, c.name), c.result) << c.pattern << " ~ " << c.name;
    }
}

TEST(WildMatch, AgreesWithTheRecursiveRule)
{
    // 1365 patterns against 364 names, about half a million pairs. The capital B and A bring case
    // folding into the comparison.
    const auto patterns = all_strings("a*?B", 5);
    const auto names = all_strings("abA", 5);
    for (const auto &p : patterns)
        for (const auto &n : names)
            ASSERT_EQ(wfile_wild_match(p.c_str(), n.c_str()), reference_match(p.c_str(), n.c_str()))
                << "pattern '" << p << "' name '" << n << "'";
}

TEST(WildMatch, LongRunsOfStars)
{
    // The recursive version is not used here, as it would go one call deeper for each star.
    const std::string stars(200000, '*');
    const std::string as(20000, 'a');
    EXPECT_EQ(wfile_wild_match(stars.c_str(), as.c_str()), 1);
    EXPECT_EQ(wfile_wild_match((stars + "b").c_str(), as.c_str()), 0);
    EXPECT_EQ(wfile_wild_match((stars + "a").c_str(), as.c_str()), 1);
    std::string alternating;
    for (int i = 0; i < 5000; ++i) alternating += "*a";
    // Failing is the costly case: a matcher that tries every split of the name among 5000 stars
    // would not finish in reasonable time.
    EXPECT_EQ(wfile_wild_match((alternating + "*b").c_str(), as.c_str()), 0);
    EXPECT_EQ(wfile_wild_match(alternating.c_str(), as.c_str()), 1);
}

// Fills the scratch folder with names that differ in case, extension and attributes, plus an empty
// subfolder.
class FindFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *f : {"a.jpg", "b.JPG", "c.png", "README"}) ASSERT_TRUE(kt::write_file(dir.file(f), "12345"));
        ASSERT_TRUE(kt::write_file(dir.file(".hidden.jpg"), ""));
        ASSERT_EQ(::chmod(dir.file(".hidden.jpg").c_str(), 0444), 0);
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        ASSERT_TRUE(kt::write_file(dir.file("big.jpg"), ""));
        // The size lies above 4 GiB so that it needs the high half of the 64-bit size.
        ASSERT_EQ(::truncate(dir.file("big.jpg").c_str(), (5LL << 30) + 3), 0); // sparse
    }
    kt::TempDir dir;
};

TEST_F(FindFiles, PatternInAFolder)
{
    const std::string folder = dir.path() + "/";
    WFILEFIND ff;
    ASSERT_EQ(wfile_findfirst((folder + "*.jpg").c_str(), &ff), 1);
    EXPECT_STREQ(ff.path, folder.c_str());
    // Results are expected in name order without regard to case, so ".hidden.jpg" comes first and
    // "b.JPG" stands before "big.jpg".
    EXPECT_STREQ(ff.basename, ".hidden.jpg");
    EXPECT_EQ(ff.fullname, folder + ".hidden.jpg");
    // Hidden follows from the leading dot, read-only from the mode 0444 set in SetUp.
    EXPECT_EQ(ff.attr, WFILE_ATTR_HIDDEN | WFILE_ATTR_READONLY);
    EXPECT_EQ(ff.size, 0.0);
    ASSERT_EQ(wfile_findnext(&ff), 1);
    EXPECT_STREQ(ff.basename, "a.jpg");
    EXPECT_EQ(ff.fullname, folder + "a.jpg");
    EXPECT_EQ(ff.attr, 0);
    EXPECT_EQ(ff.size, 5.0);
    ASSERT_EQ(wfile_findnext(&ff), 1);
    EXPECT_STREQ(ff.basename, "b.JPG");
    EXPECT_EQ(ff.fullname, folder + "b.JPG");
    ASSERT_EQ(wfile_findnext(&ff), 1);
    EXPECT_STREQ(ff.basename, "big.jpg");
    // 5 * 2^32 / 4 is 5 * 2^30, the 5 GiB of the file. Divided by 2^32 that is 1.25, so the high
    // word is 1.
    EXPECT_EQ(ff.size, 5.0 * 4294967296.0 / 4 + 3.0);
    EXPECT_EQ(ff.finddata.nFileSizeHigh, 1u);
    EXPECT_EQ(wfile_findnext(&ff), 0);
    EXPECT_FALSE(ff.handle);
    // Asking again after the end must go on giving 0, and closing twice must do no harm.
    EXPECT_EQ(wfile_findnext(&ff), 0);
    wfile_findclose(&ff);
    wfile_findclose(&ff);
}

TEST_F(FindFiles, EveryEntryIsReported)
{
    // A link to a folder is reported as a folder; a link without a target and a pipe are reported
    // as system entries.
    ASSERT_EQ(::symlink("sub", dir.file("tosub").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("broken").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const auto all = find_all(dir.path() + "/*");
    // Every entry but "." and "..", which no wildcard matches.
    EXPECT_EQ(names(all), (std::vector<std::string>{".hidden.jpg", "a.jpg", "b.JPG", "big.jpg", "broken", "c.png",
                                                    "pipe", "README", "sub", "tosub"}));
    for (const auto &m : all) {
        const std::string n = m.basename;
        if (n == "." || n == ".." || n == "sub" || n == "tosub") {
            EXPECT_EQ(m.attr, WFILE_ATTR_FOLDER) << n;
            EXPECT_EQ(m.size, 0.0) << n;
        }
        if (n == "broken" || n == "pipe") {
            EXPECT_EQ(m.attr, WFILE_ATTR_SYSTEM) << n;
        }
    }
    // "*.*" also matches names without a dot, as "*" does.
    EXPECT_EQ(names(find_all(dir.path() + "/*.*")).size(), all.size());
    // The matcher alone rejects "README" for "*.*", so the search itself has to treat a final ".*"
    // as optional.
    EXPECT_EQ(names(find_all(dir.path() + "/R*.*")), std::vector<std::string>{"README"});
}

TEST_F(FindFiles, CaseAndWildcards)
{
    EXPECT_EQ(names(find_all(dir.path() + "/A.JPG")), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(names(find_all(dir.path() + "/?.jpg")), (std::vector<std::string>{"a.jpg", "b.JPG"}));
    EXPECT_EQ(names(find_all(dir.path() + "/*.PNG")), std::vector<std::string>{"c.png"});
    EXPECT_EQ(names(find_all(dir.path() + "/S*")), std::vector<std::string>{"sub"});
}

TEST_F(FindFiles, NothingMatches)
{
    std::string path;
    EXPECT_TRUE(find_all(dir.path() + "/*.gif", &path).empty());
    EXPECT_EQ(path, dir.path() + "/");
    EXPECT_TRUE(find_all(dir.path() + "/missing/*.jpg", &path).empty());
    EXPECT_EQ(path, dir.path() + "/missing/");
    // A pattern ending in a separator has no file part and finds nothing, rather than the folder
    // itself.
    EXPECT_TRUE(find_all(dir.path() + "/", &path).empty());
    // A file used as the folder part gives an empty result, just like a missing folder.
    EXPECT_TRUE(find_all(dir.path() + "/a.jpg/*").empty());
    EXPECT_TRUE(find_all(std::string(600, 'x')).empty());
}

TEST_F(FindFiles, FolderPartKeepsItsSlashes)
{
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("a/b").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("a/b/c").c_str(), 0755), 0);
    ASSERT_TRUE(kt::write_file(dir.file("a/b/c/x.txt"), "x"));
    // Backslashes separate folders during the search, but the path and full name come back spelled
    // as the caller wrote them.
    const std::string pattern = dir.path() + "/a/b\\c\\*.txt";
    std::string path;
    const auto found = find_all(pattern, &path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(path, dir.path() + "/a/b\\c\\");
    EXPECT_EQ(found[0].fullname, dir.path() + "/a/b\\c\\x.txt");

    // Without a folder part the current folder is searched and the full name is the bare name.
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const auto here = find_all("*.png", &path);
    // Goes back before the checks, so a failing one cannot leave the process inside a folder that
    // is about to be removed.
    ASSERT_EQ(::chdir(old), 0);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(path, "");
    EXPECT_EQ(here[0].fullname, "c.png");
}

TEST_F(FindFiles, NestedSearches)
{
    ASSERT_TRUE(kt::write_file(dir.file("sub/inner.jpg"), "x"));
    std::vector<std::string> seen;
    WFILEFIND outer;
    for (int more = wfile_findfirst((dir.path() + "/s*").c_str(), &outer); more; more = wfile_findnext(&outer)) {
        // Each level needs its own structure; reusing the outer one would lose its place.
        WFILEFIND inner;
        for (int m = wfile_findfirst((std::string(outer.fullname) + "/*.jpg").c_str(), &inner); m;
             m = wfile_findnext(&inner))
            seen.push_back(std::string(outer.basename) + "/" + inner.basename);
        wfile_findclose(&inner);
    }
    wfile_findclose(&outer);
    EXPECT_EQ(seen, std::vector<std::string>{"sub/inner.jpg"});
}

TEST_F(FindFiles, DatesAreLocalWallClock)
{
    struct tm winter = {};
    winter.tm_year = 124;
    winter.tm_mday = 15;
    winter.tm_hour = 12;
    // timegm reads the fields as UTC, so the result does not depend on the machine's zone. The
    // month is left at 0, which is January.
    const time_t now = timegm(&winter);
    // Sets a zone one hour ahead of UTC, two in summer, and a present moment in winter, so the
    // file's date and the present have different offsets.
    kt::ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3", &now);

    // Written at 12:00 local summer time (10:00 UTC), looked at in winter.
    struct tm summer = {};
    summer.tm_year = 124;
    summer.tm_mon = 6;
    summer.tm_mday = 10;
    summer.tm_hour = 10;
    const FILETIME ft = win_filetime_from_unix(timegm(&summer), 0);
    ASSERT_NE(win_setfiletimes(nullptr, &ft, &ft, dir.file("a.jpg").c_str()), 0);
    WFILEFIND ff;
    ASSERT_EQ(wfile_findfirst(dir.file("a.jpg").c_str(), &ff), 1);
    struct tm direct = {};
    ASSERT_EQ(wfile_date(dir.file("a.jpg").c_str(), &direct), 1);
    wfile_findclose(&ff);

    EXPECT_EQ(ff.date.tm_year, 124);
    EXPECT_EQ(ff.date.tm_mon, 6);
    EXPECT_EQ(ff.date.tm_mday, 10);
    // 10:00 UTC plus the two hours in force on the file's date. Using the present winter offset
    // would give 11.
    EXPECT_EQ(ff.date.tm_hour, 12);
    EXPECT_EQ(wfile_datecomp(&ff.date, &direct), 0);
    // The raw time stays in UTC; only the broken-down date is shifted to local time.
    EXPECT_EQ(win_filetime_ticks(ff.finddata.ftLastWriteTime), win_filetime_ticks(ft));
}

namespace {

// No wildcard stands for "." or "..", which name the folder and its parent rather than an
// entry of it; a pattern that spells one out still finds it.
TEST_F(FindFiles, WildcardsNeverMatchDotEntries)
{
    struct Case {
        const char *pattern;
        std::vector<std::string> found;
    } cases[] = {
        {"*", {".hidden.jpg", "a.jpg", "b.JPG", "big.jpg", "c.png", "README", "sub"}},
        {".*", {".hidden.jpg"}},
        {"?", {}},
        {"??", {}},
        {".?", {}},
        {"*.", {}},
        {"*.*", {".hidden.jpg", "a.jpg", "b.JPG", "big.jpg", "c.png", "README", "sub"}},
        {"sub/*", {}},
        {"sub/.*", {}},
        {".", {"."}},
        {"..", {".."}},
        {"sub/..", {".."}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(find_all(dir.path() + "/" + c.pattern)), c.found) << c.pattern;
    }
}

} // namespace
