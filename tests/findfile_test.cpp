// Locating programs and libraries: the stages of wfile_find_file and their order, the newest
// copy in a folder tree, libraries that don't load and programs that can't run passed over,
// wildcard folder groups, the executable search path and the list walker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "files/findfile.h"
#include "files/wfile_path.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::CwdScope;
using kt::EnvScope;

// Missing parents are created as well and a folder already there is no error; a real failure
// throws, which ends the running test as failed.
void make_dirs(const std::string &path) { std::filesystem::create_directories(path); }

// A file with the given permission bits and last-write time (seconds since 1970).
void make_file(const std::string &path, mode_t mode, time_t mtime = 1300000000, const std::string &bytes = "#!/bin/sh\n")
{
    make_dirs(std::filesystem::path(path).parent_path());
    // A failed ASSERT leaves only this helper, not the test that called it: the failure is
    // recorded and the test goes on without the finished file.
    ASSERT_TRUE(kt::write_file(path, bytes));
    // chmod sets the bits exactly as given, where a mode passed at creation would be cut by the
    // umask.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    // The time has to be set after the write, which would otherwise stamp the file with the
    // present and spoil the order of age that the newest-copy tests rest on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A real shared library of the system (zlib, which the PNG reader already uses).
std::string real_library_path()
{
    Dl_info info{};
    // dladdr names the loaded object that holds the address of zlibVersion, so no folder of the
    // system has to be known here. This needs zlib linked as a shared library; linked statically,
    // the address would lie in the test program itself.
    EXPECT_NE(::dladdr(reinterpret_cast<void *>(&zlibVersion), &info), 0);
    return info.dli_fname ? info.dli_fname : "";
}

// Calls wfile_find_file with the list as a bare pointer, without its length, so the vector must
// end with "" as its end mark. The vector holds only pointers: the strings behind them must live
// until the call returns.
std::string find(const char *name, const std::vector<const char *> &folders, int use_path, int use_cwd, int use_exe,
                 const char *envvar, int *rc)
{
    char dst[WFILE_FOUND_SIZE] = "";
    *rc = wfile_find_file(dst, name, folders.data(), use_path, use_cwd, use_exe, envvar);
    // The buffer counts only on success; after a failure the result is empty whatever the call
    // left in it, and rc tells why.
    return *rc == 0 ? dst : "";
}

TEST(NextDir, WalksTheListOfTheEdgeCase)
{
    // Two spaces, "D:\tools" in double quotes, a space, two semicolons, D:\bin, a semicolon.
    const char *list = "  \"D:\\tools\" ;;D:\\bin;";
    char dst[WFILE_FOUND_SIZE];
    // The cursor belongs to the caller: it starts at 0, and nextdir moves it on with every call.
    int pos = 0;
    ASSERT_EQ(nextdir(dst, list, &pos), 1);
    EXPECT_STREQ(dst, "D:\\tools");
    // The empty element between the two semicolons is not reported; this call goes straight on to
    // D:\bin.
    ASSERT_EQ(nextdir(dst, list, &pos), 1);
    EXPECT_STREQ(dst, "D:\\bin");
    // Only the last semicolon can be left by now. The call gives 0 and leaves the cursor at the
    // list's end, index 22.
    EXPECT_EQ(nextdir(dst, list, &pos), 0);
    EXPECT_EQ(pos, static_cast<int>(std::strlen(list)));
}

TEST(NextDir, CleaningAndSeparators)
{
    struct Case {
        const char *list;
        char sep;
        std::vector<std::string> items; // "" for an element that gives 0 before the end
    } cases[] = {
        {"/usr/bin:/bin", ':', {"/usr/bin", "/bin"}},
        {"/usr/bin;/bin", ':', {"/usr/bin;/bin"}},
        {" \t/a b \t:  \" /q \" :", ':', {"/a b", "/q"}},
        {"\"\";/x", ';', {"", "/x"}},   // empty after its quotes are removed
        {"/x\r\n;/y", ';', {"/x", "/y"}}, // cut at the line break
        {"\"/half;/y", ';', {"\"/half", "/y"}},
        {"", ';', {}},
        {";;;", ';', {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::string> items;
        char dst[WFILE_FOUND_SIZE];
        // The loop ends only because each call moves pos on; a call that left it in place would
        // repeat for ever.
        for (int pos = 0; c.list[pos];) {
            const int r = nextdir_sep(dst, c.list, &pos, c.sep);
            // A 0 with the list used up and dst empty means that nothing was left, so ";;;" yields
            // no items. A 0 with text still ahead is an element of its own: two quotes, a
            // semicolon and /x yield "" and then "/x".
            if (r == 0 && !c.list[pos] && !dst[0]) break;
            items.push_back(r ? dst : "");
        }
        EXPECT_EQ(items, c.items);
    }
}

TEST(NextDir, AnElementTooLongIsSkippedNotCut)
{
    // The first element has 601 characters, the slash and 600 x, more than the buffer takes.
    const std::string list = "/" + std::string(600, 'x') + ";/short";
    char dst[WFILE_FOUND_SIZE];
    int pos = 0;
    EXPECT_EQ(nextdir(dst, list.c_str(), &pos), 0);
    // Index 601 is the semicolon itself: the cursor stops on the separator, and the next call
    // passes it to reach /short.
    EXPECT_EQ(pos, 601);
    EXPECT_EQ(nextdir(dst, list.c_str(), &pos), 1);
    EXPECT_STREQ(dst, "/short");
}

TEST(Which, FindsRunnableProgramsOnThePath)
{
    kt::TempDir dir;
    make_file(dir.file("a/kt-tool"), 0644); // not executable: passed over
    make_file(dir.file("b/kt-tool"), 0755);
    make_file(dir.file("c/kt-tool"), 0755);
    make_dirs(dir.file("d/kt-dir"));           // a folder is not a program
    make_file(dir.file("e/libkt.so.1"), 0644); // a library need only be readable
    make_file(dir.file("here/kt-local"), 0755);
    // The order decides the answers: a holds a copy that can't run, b the first that can, c one
    // more, so b/kt-tool is right only if a is passed over and the search stops at b. The empty
    // entry between a and b would mean the current folder to a shell.
    const std::string path = dir.file("d") + ":" + dir.file("a") + "::" + dir.file("b") + ":" + dir.file("c") + ":" +
                             dir.file("e");
    EnvScope env("PATH", path.c_str());
    CwdScope cwd(dir.file("here"));

    struct Case {
        std::string name;
        // 8 for a name found on the PATH, 1 for a name with a slash used as given, 0 for nothing
        // found.
        int result;
        std::string found;
    } cases[] = {
        {"kt-tool", 8, dir.file("b/kt-tool")},
        {"\"kt-tool\"", 8, dir.file("b/kt-tool")}, // quotes removed
        {"\"kt-tool", 0, ""},                      // a quote at the start only stays
        {"kt-dir", 0, ""},
        {"libkt.so.1", 8, dir.file("e/libkt.so.1")},
        {"kt-local", 0, ""},                       // a bare name is not run from the current folder
        {"./kt-local", 1, "./kt-local"},           // a name with a slash is taken as it is
        {dir.file("c/kt-tool"), 1, dir.file("c/kt-tool")},
        {dir.file("a/kt-tool"), 0, ""},
        {"kt-missing", 0, ""},
        {std::string(600, 'k'), 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char dst[WFILE_FOUND_SIZE] = "";
        EXPECT_EQ(which(dst, c.name.c_str()), c.result);
        if (c.result) {
            EXPECT_EQ(std::string(dst), c.found);
        }
    }
    EnvScope no_path("PATH", nullptr);
    char dst[WFILE_FOUND_SIZE];
    // With PATH unset the answer is a plain 0, although copies of kt-tool that can run still lie
    // in b and c.
    EXPECT_EQ(win_which(dst, "kt-tool"), 0);

    // Empty, "." and relative PATH entries stand for the current folder: never searched.
    make_file(dir.file("here/sub/kt-local"), 0755);
    // Seen from "here", each of these entries leads to a kt-local that can run: "sub" and "./sub"
    // to the copy just made, the others to here/kt-local. A 0 therefore means that the entry was
    // skipped, not that its folder held nothing.
    for (const char *relative : {".", "./", "", "sub", "./sub", "../here"}) {
        SCOPED_TRACE(relative);
        const std::string list = std::string(relative) + ":" + dir.file("d");
        EnvScope rel("PATH", list.c_str());
        EXPECT_EQ(win_which(dst, "kt-local"), 0) << dst;
    }
}

TEST(SmartFind, TheNewestCopyInATreeWins)
{
    struct Case {
        time_t first, second;
        const char *expected;
    } cases[] = {
        {1000000000, 1300000000, "two/deeper/kt-tool"},
        {1300000000, 1000000000, "one/kt-tool"},
    };
    for (const Case &c : cases) {
        // A new tree for each case, so that no copy or time from the case before takes part.
        kt::TempDir tree;
        make_file(tree.file("one/kt-tool"), 0755, c.first);
        make_file(tree.file("two/deeper/kt-tool"), 0755, c.second);
        // This is the newest file of the tree, so a match on the start of the name alone would
        // choose it.
        make_file(tree.file("three/KT-TOOL.txt"), 0755, 1400000000); // another name
        char dst[WFILE_FOUND_SIZE];
        ASSERT_EQ(wfile_smartfind(dst, "kt-tool", tree.path().c_str(), 1), 0);
        EXPECT_EQ(std::string(dst), tree.file(c.expected));
        // Without recursion only the folder itself is searched.
        EXPECT_EQ(wfile_smartfind(dst, "kt-tool", tree.path().c_str(), 0), -2);
    }
}

TEST(SmartFind, NamesMatchInAnyLetterCase)
{
    kt::TempDir tree;
    make_file(tree.file("KT-Tool"), 0755);
    char dst[WFILE_FOUND_SIZE];
    ASSERT_EQ(wfile_smartfind(dst, "kt-tool", tree.path().c_str(), 0), 0);
    // The path comes back as spelled on disk; where the file system tells letter cases apart, the
    // name asked for would not open the file.
    EXPECT_EQ(std::string(dst), tree.file("KT-Tool"));
}

TEST(SmartFind, UnusableNewerCopiesArePassedOverForOlderOnesThatWork)
{
    const std::string library = real_library_path();
    ASSERT_FALSE(library.empty());
    kt::TempDir tree;
    // The newest "library" is a text file, the next a real library; the newest program is
    // not executable, the next is.
    make_file(tree.file("new/libkt.so.3"), 0644, 1400000000, "this is not a library\n");
    make_file(tree.file("old/libkt.so.3"), 0644, 1200000000, kt::read_file(library));
    // A second copy that loads, older still, shows that the search goes down by age: 1400000000
    // fails to load, 1200000000 loads and wins over 1000000000.
    make_file(tree.file("older/libkt.so.3"), 0644, 1000000000, kt::read_file(library));
    make_file(tree.file("new/kt-tool"), 0644, 1400000000);
    // A name without .so is judged by its execute permission and not by loading; this copy is a
    // shell script, which could not load as a library.
    make_file(tree.file("old/kt-tool"), 0755, 1200000000);

    char dst[WFILE_FOUND_SIZE];
    ASSERT_EQ(wfile_smartfind(dst, "libkt.so.3", tree.path().c_str(), 1), 0);
    EXPECT_EQ(std::string(dst), tree.file("old/libkt.so.3"));
    ASSERT_EQ(wfile_smartfind(dst, "kt-tool", tree.path().c_str(), 1), 0);
    EXPECT_EQ(std::string(dst), tree.file("old/kt-tool"));

    // Only non-libraries left: not found.
    std::filesystem::remove(tree.file("old/libkt.so.3"));
    std::filesystem::remove(tree.file("older/libkt.so.3"));
    // new/libkt.so.3 still matches by name, so -2 also covers copies that exist but don't load.
    EXPECT_EQ(wfile_smartfind(dst, "libkt.so.3", tree.path().c_str(), 1), -2);
}

TEST(SmartFind, AWildcardFolderIsSearchedFromTheLastListedBack)
{
    kt::TempDir dir;
    // gs8.64 holds the newer copy, but gs9.02 is listed after it and so searched first.
    make_file(dir.file("gs8.64/bin/kt-tool"), 0755, 1400000000);
    make_file(dir.file("gs9.02/bin/kt-tool"), 0755, 1000000000);
    make_file(dir.file("gsz"), 0755); // a file matching the pattern is not a folder to search
    char dst[WFILE_FOUND_SIZE];
    // The recursion flag is 0, yet the match lies one level down in bin: for a wildcard the search
    // goes below the matching folders all the same.
    ASSERT_EQ(wfile_smartfind(dst, "kt-tool", dir.file("gs*").c_str(), 0), 0);
    EXPECT_EQ(std::string(dst), dir.file("gs9.02/bin/kt-tool"));

    std::filesystem::remove(dir.file("gs9.02/bin/kt-tool"));
    // gs9.02 and its bin folder are still there, only without the program, so the search has to go
    // on to the folder listed before it.
    ASSERT_EQ(wfile_smartfind(dst, "kt-tool", dir.file("gs*").c_str(), 0), 0);
    EXPECT_EQ(std::string(dst), dir.file("gs8.64/bin/kt-tool"));

    EXPECT_EQ(wfile_smartfind(dst, "kt-missing", dir.file("gs*").c_str(), 0), -3);
    EXPECT_EQ(wfile_smartfind(dst, "kt-tool", dir.file("nothing-here").c_str(), 0), -1);
    EXPECT_EQ(wfile_smartfind(dst, "kt-tool", dir.file("gsz").c_str(), 0), -1); // a file, not a folder
}

TEST(FindFile, StagesInOrder)
{
    kt::TempDir dir;
    // One copy in each place a stage can look, so the path found tells which stage answered.
    make_file(dir.file("env/kt-tool"), 0755);
    make_file(dir.file("path/kt-tool"), 0755);
    make_file(dir.file("cwd/kt-tool"), 0755);
    make_file(dir.file("list1/kt-tool"), 0755);
    make_file(dir.file("list2/sub/kt-tool"), 0755);
    make_dirs(dir.file("empty"));
    EnvScope path("PATH", dir.file("path").c_str());
    CwdScope cwd(dir.file("cwd"));
    const std::vector<const char *> none = {""};
    // These strings own the text that the vectors below point into, so they must stay alive and
    // unchanged until the last search.
    const std::string l1 = dir.file("list1"), l2 = "+" + dir.file("list2"), l2flat = dir.file("list2");
    const std::vector<const char *> folders = {l1.c_str(), ""};
    // The same folder stands here twice. Without the '+' list2 has no kt-tool directly inside and
    // the search goes on; the '+' entry then finds sub/kt-tool.
    const std::vector<const char *> recursive = {l2flat.c_str(), l2.c_str(), ""};
    const std::string exe_dir = std::filesystem::path(sys_full_exe_name()).parent_path();
    const std::string exe_name = std::filesystem::path(sys_full_exe_name()).filename();

    struct Case {
        const char *what;
        bool set;          // KT_FIND_PATH set
        std::string value; // its value
        int use_path, use_cwd;
        std::vector<const char *> folders;
        std::string expected; // "" : not found
    } cases[] = {
        {"the variable's folder wins over PATH", true, dir.file("env"), 1, 1, folders, dir.file("env/kt-tool")},
        {"a file name in the variable means its folder", true, dir.file("env/kt-tool"), 1, 1, folders,
         dir.file("env/kt-tool")},
        {"a missing file in a folder still means the folder", true, dir.file("env/no-such-file"), 1, 1, folders,
         dir.file("env/kt-tool")},
        {"a bare name in the variable searches nothing", true, "kt-tool", 1, 1, folders, dir.file("path/kt-tool")},
        {"an empty folder in the variable: on to PATH", true, dir.file("empty"), 1, 1, folders,
         dir.file("path/kt-tool")},
        {"unset: PATH", false, "", 1, 1, folders, dir.file("path/kt-tool")},
        {"without PATH: the current folder", false, "", 0, 1, folders, dir.file("cwd/kt-tool")},
        {"then the folder list", false, "", 0, 0, folders, dir.file("list1/kt-tool")},
        {"a '+' entry is searched recursively", false, "", 0, 0, recursive, dir.file("list2/sub/kt-tool")},
        {"nothing left", false, "", 0, 0, none, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A null value leaves the variable unset, which is not the same as setting it to an empty
        // string.
        EnvScope env("KT_FIND_PATH", c.set ? c.value.c_str() : nullptr);
        int rc = 0;
        const std::string found = find("kt-tool", c.folders, c.use_path, c.use_cwd, 0, "KT_FIND_PATH", &rc);
        // -99 means that every stage asked for was tried without a match.
        EXPECT_EQ(rc, c.expected.empty() ? -99 : 0);
        EXPECT_EQ(found, c.expected);
    }

    // The program's own folder: this test program finds itself there.
    int rc = 0;
    EXPECT_EQ(find(exe_name.c_str(), none, 0, 0, 1, nullptr, &rc), exe_dir + "/" + exe_name);
    // The same call with only the program-folder flag cleared finds nothing, so the match above
    // can't have come from another stage.
    EXPECT_EQ(find(exe_name.c_str(), none, 0, 0, 0, nullptr, &rc), "");
    EXPECT_EQ(rc, -99);
}

TEST(FindFile, ALibraryOnThePathMustLoad)
{
    const std::string library = real_library_path();
    kt::TempDir dir;
    make_file(dir.file("path/libkt.so.2"), 0644, 1300000000, "not a library\n");
    make_file(dir.file("list/libkt.so.2"), 0644, 1300000000, kt::read_file(library));
    EnvScope path("PATH", dir.file("path").c_str());
    const std::string list = dir.file("list");
    int rc = 0;
    EXPECT_EQ(find("libkt.so.2", {list.c_str(), ""}, 1, 0, 0, nullptr, &rc), dir.file("list/libkt.so.2"));
    // Real library bytes now replace the text at the same path, and the PATH copy wins again: what
    // held it back was the failed load, not its place.
    ASSERT_TRUE(kt::write_file(dir.file("path/libkt.so.2"), kt::read_file(library)));
    EXPECT_EQ(find("libkt.so.2", {list.c_str(), ""}, 1, 0, 0, nullptr, &rc), dir.file("path/libkt.so.2"));
}

TEST(Locate, LibraryNamesAndLoading)
{
    struct Case {
        // Only the last part of the path counts, and ".so" must end it or be followed by a dot:
        // libgs.so.10 is a library name, libgs.sox is not, nor is the tool in the folder a.so.b.
        const char *name;
        int library;
    } cases[] = {
        {"libgs.so", 1}, {"libgs.so.10", 1}, {"/usr/lib/libgs.so.10.00", 1}, {"gs", 0},
        {"libgs.sox", 0}, {"/x.so/gs", 0}, {"gsdll32.dll", 0}, {"a.so.b/tool", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(wfile_is_library_name(c.name), c.library) << c.name;

    kt::TempDir dir;
    make_file(dir.file("libnot.so"), 0644, 1300000000, "text\n");
    EXPECT_EQ(wfile_library_loads(real_library_path().c_str()), 1);
    EXPECT_EQ(wfile_library_loads(dir.file("libnot.so").c_str()), 0);
    EXPECT_EQ(wfile_library_loads(dir.file("missing.so").c_str()), 0);
}

TEST(Locate, ProgramNameAndRegistry)
{
    // The kernel's own link to the running program gives an answer that doesn't depend on the
    // functions tested.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(sys_full_exe_name(), exe);
    EXPECT_EQ(win_full_exe_name(), exe);

    // The buffer starts with text, so the empty string expected afterwards shows that a failed
    // search clears it.
    char value[64] = "old";
    EXPECT_EQ(win_registry_search(value, sizeof value, "GS_DLL", "software\\gpl ghostscript", 1), -1);
    EXPECT_STREQ(value, "");
}

} // namespace
