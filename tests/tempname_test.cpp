/*
 * Checks which folder the temporary-name functions choose, how the names are formed and what gets
 * created on disk. The tests run in one fixture, which clears the three folder variables and owns
 * a scratch folder; a test then points variables into that folder and looks at the name it gets
 * back. Environment, working folder and umask belong to the whole process, so what one test
 * changes would otherwise leak into the next. The last test makes its calls in a child process,
 * because giving up root cannot be undone.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/tempname.h"
#include "support/pty.h"
#include "support/testutil.h"

namespace {

// Sets the temporary-folder variables for one test and restores them afterwards.
class TempEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saving has to finish before the unset loop, since getenv finds nothing afterwards. A
        // variable that was not set is not saved and so stays unset after the test; one set to an
        // empty string is saved.
        for (const char *name : names)
            if (const char *v = std::getenv(name)) saved_.emplace_back(name, v);
        for (const char *name : names) ::unsetenv(name);
    }
    void TearDown() override
    {
        // Clearing first removes variables that the test set but that had no saved value;
        // restoring alone would leave them behind.
        for (const char *name : names) ::unsetenv(name);
        for (const auto &[name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        // Leaves the scratch folder before dir_ is destroyed, which happens only after TearDown.
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    // The order is the order of precedence, and the last test indexes this array by it.
    static constexpr const char *names[] = {"TEMP", "TMP", "TMPDIR"};
    std::vector<std::pair<std::string, std::string>> saved_;
    std::string cwd_ = std::filesystem::current_path().string();
    kt::TempDir dir_;
};

// Asks for a new name on each call and copies it out of the local buffer.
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
    // An ASSERT, because substr below would throw if the name were shorter than the folder. For
    // "/tmp/" and "/tmp/tmp0A1F.tmp" the first 5 characters are compared here and "tmp0A1F.tmp" is
    // left for the pattern.
    ASSERT_EQ(name.compare(0, folder_with_sep.size(), folder_with_sep), 0);
    // regex_match has to cover the whole rest, so a doubled separator or a further folder level
    // fails.
    EXPECT_TRUE(std::regex_match(name.substr(folder_with_sep.size()), std::regex("tmp[0-9A-F]{4}\\.tmp")));
    EXPECT_FALSE(kt::file_exists(name));
}

bool is_dir(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST_F(TempEnv, NameComesFromTempThenTmpThenTmpdirThenTheSystemFolder)
{
    std::string temp = dir_.file("temp"), tmp = dir_.file("tmp"), tmpdir = dir_.file("tmpdir");
    // The folders must exist, because a variable naming a missing one is passed over.
    for (const std::string &d : {temp, tmp, tmpdir}) ::mkdir(d.c_str(), 0700);

    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    // Variables are added from the weakest to the strongest, so each step shows the new one
    // winning over those still set.
    expect_fresh_name_in(name_now(), tmpdir + "/");
    ::setenv("TMP", tmp.c_str(), 1);
    expect_fresh_name_in(name_now(), tmp + "/");
    ::setenv("TEMP", temp.c_str(), 1);
    expect_fresh_name_in(name_now(), temp + "/");
    ::setenv("TEMP", (temp + "/").c_str(), 1); // no second separator
    expect_fresh_name_in(name_now(), temp + "/");

    // None set: the system's folder, never the current one (which may be anyone's, or read-only).
    for (const char *name : names) ::unsetenv(name);
    // The scratch folder is writable, so falling back to the current folder would work and show up
    // as a wrong prefix.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    expect_fresh_name_in(name_now(), "/tmp/");
    EXPECT_EQ(std::string(wfile_tmpfolder()), "/tmp");

    // Names taken one after another differ even though none of them is created.
    std::string a = name_now(), b = name_now();
    EXPECT_NE(a, b);
}

TEST_F(TempEnv, AMissingFolderIsNeverCreated)
{
    std::string tmpdir = dir_.file("tmpdir");
    ::mkdir(tmpdir.c_str(), 0700);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    // "rel/tmp" is relative to the scratch folder entered above; if it were created, the check for
    // "rel" at the end would find it.
    for (const std::string &missing : {dir_.file("new/deeper"), std::string("rel/tmp"), dir_.file("new")}) {
        SCOPED_TRACE(missing);
        ::setenv("TEMP", missing.c_str(), 1);
        expect_fresh_name_in(name_now(), tmpdir + "/");
        char made[WFILE_TMPNAME_SIZE];
        ASSERT_EQ(wfile_tmpdir_create(made), 0);
        // rfind with position 0 can match only at the start, so 0 means that the path begins with
        // this prefix.
        EXPECT_EQ(std::string(made).rfind(tmpdir + "/tmp", 0), 0u) << made;
        EXPECT_EQ(wfile_remove_tree(made), 0);
    }
    EXPECT_FALSE(kt::file_exists(dir_.file("new")));
    EXPECT_FALSE(kt::file_exists(dir_.file("rel")));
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
    // Here the path fails because a component is not a folder, not because something is missing;
    // the outcome has to be the same.
    expect_fresh_name_in(name_now(), sys + "/");
}

TEST_F(TempEnv, PrepdirResults)
{
    std::string file = dir_.file("plain");
    ASSERT_TRUE(kt::write_file(file, "x"));
    // The last component counts as a file name: a, b and c are created, "name" is not. The result
    // is 0 on success, -1 when a file stands where a folder is needed, -2 when creation is
    // refused.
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
    // Both files are made while the umask is 0, so the mode checked below comes from the call
    // itself and not from the mask.
    int fa = wfile_tmpcreate(a), fb = wfile_tmpcreate(b);
    ::umask(022);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_STRNE(a, b);
    for (const char *name : {a, b}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::string(name).rfind(dir_.path() + "/tmp", 0), 0u);
        struct stat st;
        // lstat does not follow links, so a symbolic link under this name would fail the
        // regular-file check.
        ASSERT_EQ(::lstat(name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u); // even with an open umask
        EXPECT_EQ(st.st_size, 0);
    }
    // Writing through the descriptor and reading by name shows that both mean the same file.
    EXPECT_EQ(::write(fa, "abc", 3), 3);
    EXPECT_EQ(kt::read_file(a), "abc");
    ::close(fa);
    ::close(fb);
}

TEST_F(TempEnv, CreationInAFolderThatCannotHoldFilesFails)
{
    char name[WFILE_TMPNAME_SIZE];
    EXPECT_EQ(wfile_tmpcreate_in(dir_.file("missing").c_str(), name, sizeof name), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(wfile_tmpcreate_in("/proc", name, sizeof name), -1);
}

// One temporary-folder variable in each state, the later ones naming good folders: the state
// decides whether the variable's folder is taken or passed over for the next. Run as a user
// that permission bits bind (root is not bound by a read-only folder's bits), in a child.
TEST_F(TempEnv, EachVariableUnsetEmptyMissingAFileOrReadOnlyIsPassedOver)
{
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0); // the other user must reach the folders
    struct State {
        const char *name;
        std::string value; // empty string: the variable is set but empty; "\x01": unset
        bool usable;
    };
    const std::string file = dir_.file("plain"), ro = dir_.file("readonly");
    ASSERT_TRUE(kt::write_file(file, "x"));
    ::mkdir(ro.c_str(), 0555);
    ::chmod(ro.c_str(), 0555);
    // "good" carries no value because its folder depends on the variable and is worked out in the
    // loop.
    const State states[] = {{"unset", "\x01", false}, {"empty", "", false}, {"missing", dir_.file("missing"), false},
                            {"a file", file, false},   {"read-only", ro, false}, {"good", "", true}};
    std::string expected, cases;
    for (size_t v = 0; v < 3; ++v) {
        for (const State &state : states) {
            // TEMP, TMP, TMPDIR: those before `v` unset, `v` in the state, those after good.
            std::vector<std::string> values(3, "\x01");
            std::string want = "/tmp";
            // Runs from the last variable down to v + 1, so `want` ends as the nearest one after
            // `v`. For v = 0 it visits 2, then 1, and leaves good1; for v = 2 it does not run and
            // "/tmp" stays.
            for (size_t later = 3; later-- > v + 1;) {
                values[later] = dir_.file("good" + std::to_string(later));
                want = values[later];
            }
            if (state.usable) {
                values[v] = dir_.file("good" + std::to_string(v));
                want = values[v];
            } else {
                values[v] = state.value;
            }
            // The chmod is needed because mkdir's mode is cut by the umask, and the other user
            // must be able to write here. Repeated folders just make mkdir fail, which does no
            // harm.
            for (const std::string &g : values)
                if (g.find("/good") != std::string::npos) {
                    ::mkdir(g.c_str(), 0777);
                    ::chmod(g.c_str(), 0777);
                }
            // Three lines per case, in the order of `names`; the child reads them back in the same
            // order.
            cases += values[0] + "\n" + values[1] + "\n" + values[2] + "\n";
            expected += std::string(names[v]) + " " + state.name + ": " + want + "\n";
            (void)state;
        }
    }
    const kt::ProcResult r = kt::run_child(
        [&] {
            // The group goes first: after setuid the process no longer has the right to change it.
            // On failure the printed line differs from `expected`, so the test fails.
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::printf("cannot become another user\n");
                return;
            }
            std::istringstream in(cases);
            for (size_t v = 0; v < 3; ++v) {
                for (const State &state : states) {
                    for (const char *name : names) {
                        std::string value;
                        // An empty line gives an empty string, which keeps "set but empty" apart
                        // from the "\x01" that means unset.
                        std::getline(in, value);
                        if (value == "\x01") ::unsetenv(name);
                        else ::setenv(name, value.c_str(), 1);
                    }
                    char made[WFILE_TMPNAME_SIZE];
                    const bool ok = wfile_tmpdir_create(made) == 0;
                    std::printf("%s %s: %s\n", names[v], state.name, wfile_tmpfolder());
                    if (ok) wfile_remove_tree(made);
                }
            }
        },
        kt::Sink::Pipe, kt::Sink::Pipe);
    EXPECT_EQ(r.out, expected) << r.err;
    EXPECT_FALSE(kt::file_exists(dir_.file("missing")));
    EXPECT_EQ(kt::read_file(file), "x");
    EXPECT_TRUE(std::filesystem::is_empty(ro));
    ::chmod(ro.c_str(), 0755);
}
