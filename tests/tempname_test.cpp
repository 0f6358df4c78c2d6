#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/tempname.h"
#include "support/testutil.h"

namespace {

// Sets the temporary-folder variables for one test and restores them afterwards.
class TempEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : names)
            if (const char *v = std::getenv(name)) saved_.emplace_back(name, v);
        for (const char *name : names) ::unsetenv(name);
    }
    void TearDown() override
    {
        for (const char *name : names) ::unsetenv(name);
        for (const auto &[name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    static constexpr const char *names[] = {"TEMP", "TMP", "TMPDIR"};
    std::vector<std::pair<std::string, std::string>> saved_;
    std::string cwd_ = std::filesystem::current_path().string();
    kt::TempDir dir_;
};

std::string name_now()
{
    char buf[WFILE_TMPNAME_SIZE];
    wfile_abstmpnam(buf);
    return buf;
}

// folder + "/tmp" + four hexadecimal digits + ".tmp", and no such file.
void expect_fresh_name_in(const std::string &name, const std::string &folder_with_sep)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(name.compare(0, folder_with_sep.size(), folder_with_sep), 0);
    EXPECT_TRUE(std::regex_match(name.substr(folder_with_sep.size()), std::regex("tmp[0-9A-F]{4}\\.tmp")));
    EXPECT_FALSE(kt::file_exists(name));
}

bool is_dir(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST_F(TempEnv, NameComesFromTempThenTmpThenCurrentFolder)
{
    std::string temp = dir_.file("temp"), tmp = dir_.file("tmp");
    ::mkdir(temp.c_str(), 0700);
    ::mkdir(tmp.c_str(), 0700);

    ::setenv("TMP", tmp.c_str(), 1);
    expect_fresh_name_in(name_now(), tmp + "/");
    ::setenv("TEMP", temp.c_str(), 1);
    expect_fresh_name_in(name_now(), temp + "/");
    ::setenv("TEMP", (temp + "/").c_str(), 1); // no second separator
    expect_fresh_name_in(name_now(), temp + "/");

    ::unsetenv("TEMP");
    ::unsetenv("TMP");
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    expect_fresh_name_in(name_now(), "./");

    // Names taken one after another differ even though none of them is created.
    std::string a = name_now(), b = name_now();
    EXPECT_NE(a, b);
}

TEST_F(TempEnv, MissingFolderChainIsCreated)
{
    std::string deeper = dir_.file("new/deeper");
    ::setenv("TEMP", deeper.c_str(), 1);
    expect_fresh_name_in(name_now(), deeper + "/");
    EXPECT_TRUE(is_dir(dir_.file("new")));
    EXPECT_TRUE(is_dir(deeper));
    EXPECT_FALSE(kt::file_exists(deeper + "/tmp")); // the prefix itself is never made a folder
}

TEST_F(TempEnv, TempNamingAFileFallsBackToTheSystemFolder)
{
    std::string file = dir_.file("plain"), sys = dir_.file("sys");
    ASSERT_TRUE(kt::write_file(file, "x"));
    ::mkdir(sys.c_str(), 0700);
    ::setenv("TEMP", file.c_str(), 1);
    ::setenv("TMPDIR", sys.c_str(), 1);
    expect_fresh_name_in(name_now(), sys + "/");
    EXPECT_EQ(kt::read_file(file), "x");

    ::setenv("TEMP", (file + "/below").c_str(), 1); // a file in the middle of the chain
    expect_fresh_name_in(name_now(), sys + "/");
}

TEST_F(TempEnv, PrepdirResults)
{
    std::string file = dir_.file("plain");
    ASSERT_TRUE(kt::write_file(file, "x"));
    EXPECT_EQ(wfile_prepdir((dir_.path() + "/a/b/c/name").c_str()), 0);
    EXPECT_TRUE(is_dir(dir_.file("a/b/c")));
    EXPECT_FALSE(kt::file_exists(dir_.file("a/b/c/name")));
    EXPECT_EQ(wfile_prepdir((file + "/sub/name").c_str()), -1);
    EXPECT_EQ(wfile_prepdir("/proc/kadrex-no-such/name"), -2); // nobody can create folders there
}

TEST_F(TempEnv, CreatedTemporaryFileIsNewPrivateAndExclusive)
{
    ::setenv("TEMP", dir_.path().c_str(), 1);
    ::umask(0);
    char a[WFILE_TMPNAME_SIZE], b[WFILE_TMPNAME_SIZE];
    int fa = wfile_tmpcreate(a), fb = wfile_tmpcreate(b);
    ::umask(022);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_STRNE(a, b);
    for (const char *name : {a, b}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::string(name).rfind(dir_.path() + "/tmp", 0), 0u);
        struct stat st;
        ASSERT_EQ(::lstat(name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u); // even with an open umask
        EXPECT_EQ(st.st_size, 0);
    }
    EXPECT_EQ(::write(fa, "abc", 3), 3);
    EXPECT_EQ(kt::read_file(a), "abc");
    ::close(fa);
    ::close(fb);
}

TEST_F(TempEnv, CreationInAFolderThatCannotHoldFilesFails)
{
    char name[WFILE_TMPNAME_SIZE];
    ::setenv("TEMP", "/proc", 1);
    EXPECT_EQ(wfile_tmpcreate(name), -1);
    EXPECT_EQ(std::string(name).rfind("/proc/tmp", 0), 0u) << name;
    EXPECT_EQ(wfile_tmpcreate_in(dir_.file("missing").c_str(), name, sizeof name), -1);
    EXPECT_EQ(errno, ENOENT);
}
