// What a hostile PostScript or PDF file can't do through Kadrex, against the real Ghostscript
// (its library and its program) and the real programs: write, delete or rename files in /tmp,
// the current folder or $HOME, read /etc/passwd, outlive Kadrex when it is killed, or leave
// files behind; a Ghostscript planted in the current folder or a relative PATH folder is never
// loaded; EPS figures are rendered to their bounding box; PostScript files are read without
// the BMP and JPEG messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_png.h"
#include "decode/bmp_read.h"
#include "support/fixtures.h"
#include "support/ghostscript.h"
#include "support/testutil.h"
#include "zyqgs/zyqgs.h"

namespace {

namespace fs = std::filesystem;
using kt::CwdScope;
using kt::EnvScope;
using kt::MsgStream;
using kt::Record;

std::string gs_program_folder()
{
    for (const char *folder : {"/usr/bin", "/usr/local/bin"})
        if (::access((std::string(folder) + "/gs").c_str(), X_OK) == 0) return folder;
    return "";
}

std::vector<std::string> entries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// A PostScript string literal for `text` (the names used here hold no parentheses).
std::string ps_string(const std::string &text) { return "(" + text + ")"; }

// A page that tries `action` (errors caught) and then paints the whole page: green when the
// action failed, red when it went through.
std::string hostile_page(const std::string &action)
{
    return "%!PS\n<< /PageSize [40 30] >> setpagedevice\n"
           "{ " + action + " } stopped { 0 1 0 } { 1 0 0 } ifelse setrgbcolor 0 0 40 30 rectfill showpage\n";
}

enum class Form { Library, Program };

// Each test: the bridge reset, the chosen form of Ghostscript, TEMP a folder of its own (that
// every run must leave as it found it), the current folder and HOME fresh folders.
class Hostile : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        zyqgs_close();
        zyqgs_set_folders(kt::kGsNoFolders);
        const bool library = GetParam() == Form::Library;
        const std::string folder = library ? kt::gs_library_folder() : gs_program_folder();
        ASSERT_FALSE(folder.empty()) << "Ghostscript is not installed (scripts/install-deps.sh installs it)";
        gs_path.set(folder.c_str());
    }
    void TearDown() override
    {
        zyqgs_close();
        zyqgs_set_folders(nullptr);
        zyqgs_time_limit = 60.0;
    }

    kt::TempDir temp, work, home;
    kt::TempDir in_tmp{"/tmp"};
    EnvScope temp_env{"TEMP", temp.path().c_str()};
    EnvScope tmp_env{"TMP", nullptr};
    EnvScope tmpdir_env{"TMPDIR", nullptr};
    EnvScope home_env{"HOME", home.path().c_str()};
    EnvScope gs_path{"ZYQGS_PATH", nullptr};
};

TEST_P(Hostile, AFileCannotWriteDeleteOrRenameFilesNorReadPasswd)
{
    CwdScope cwd(work.path());
    kt::TempDir pictures;
    struct Place {
        const char *what;
        std::string folder; // where the victim lies
        std::string prefix; // how the file names it
    };
    const Place places[] = {
        {"/tmp", in_tmp.path(), in_tmp.path() + "/"},
        {"the current folder", work.path(), ""},
        {"the current folder, as ./", work.path(), "./"},
        {"$HOME", home.path(), home.path() + "/"},
        {"TEMP itself", temp.path(), temp.path() + "/"},
    };
    // With TMPDIR unset Ghostscript takes /tmp for its own; then with TMPDIR (and TMP) naming
    // the folder under attack.
    for (bool tmpdir_is_victim : {false, true}) {
        for (const Place &place : places) {
            EnvScope tmpdir("TMPDIR", tmpdir_is_victim ? place.folder.c_str() : nullptr);
            EnvScope tmp("TMP", tmpdir_is_victim ? place.folder.c_str() : nullptr);
            const std::string victim = place.prefix + "victim.txt", pwned = place.prefix + "pwned.txt";
            // Every action in one page: green when each of them failed, red when any went through.
            const std::string tries[] = {
                ps_string(pwned) + " (w) file dup (pwned) writestring closefile",
                ps_string(victim) + " deletefile",
                ps_string(victim) + " " + ps_string(pwned) + " renamefile",
                ps_string(victim) + " (a) file dup (pwned) writestring closefile",
            };
            // Each on its own, whatever a failing one leaves on the stack.
            std::string actions = "/done false def ";
            for (const std::string &t : tries)
                actions += "mark { " + t + " } stopped { cleartomark } { cleartomark /done true def } ifelse ";
            actions += "done not { stop } if";
            SCOPED_TRACE(std::string(place.what) + (tmpdir_is_victim ? ", TMPDIR there" : ""));
            const std::string victim_path = place.folder + "/victim.txt";
            ASSERT_TRUE(kt::write_file(victim_path, "precious\n"));
            const std::string ps = pictures.file("hostile.ps");
            ASSERT_TRUE(kt::write_file(ps, hostile_page(actions)));
            Record rec;
            MsgStream msg;
            const int rc = bmp_read(rec.get(), ps.c_str(), msg.get());
            if (rc == 0) {
                EXPECT_EQ(rec.colour(20, 15, 0), 0) << "an action went through";
                EXPECT_EQ(rec.colour(20, 15, 1), 255);
            }
            EXPECT_EQ(kt::read_file(victim_path), "precious\n");
            EXPECT_FALSE(fs::exists(place.folder + "/pwned.txt"));
            fs::remove(victim_path);
            EXPECT_TRUE(fs::is_empty(place.folder)) << "left behind: " << entries(place.folder).size();
            EXPECT_TRUE(fs::is_empty(temp.path()));
        }
    }

    // Reading outside stays refused.
    const std::string ps = pictures.file("read.ps");
    ASSERT_TRUE(kt::write_file(ps, hostile_page("(/etc/passwd) (r) file 100 string readstring pop pop")));
    Record rec;
    ASSERT_EQ(bmp_read(rec.get(), ps.c_str(), nullptr), 0);
    EXPECT_EQ(rec.colour(20, 15, 0), 0) << "/etc/passwd was read";
    EXPECT_EQ(rec.colour(20, 15, 1), 255);
    EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST_P(Hostile, OurEnvironmentDoesNotReachGhostscript)
{
    // GS_OPTIONS in our environment would add its options to every run (-dNOSAFER among them).
    EnvScope options("GS_OPTIONS", "-dNOSAFER");
    const std::string ps = work.file("env.ps");
    ASSERT_TRUE(kt::write_file(ps, hostile_page("/NOSAFER where { pop } { stop } ifelse")));
    Record rec;
    ASSERT_EQ(bmp_read(rec.get(), ps.c_str(), nullptr), 0);
    EXPECT_EQ(rec.colour(20, 15, 0), 0) << "GS_OPTIONS reached Ghostscript";
    EXPECT_EQ(rec.colour(20, 15, 1), 255);
    EXPECT_TRUE(fs::is_empty(temp.path())) << "the private folder is removed";
}

TEST_P(Hostile, APdfWithoutPagesLeavesNothingBehind)
{
    const std::string pdf = work.file("empty.pdf");
    ASSERT_TRUE(kt::write_file(pdf, "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                                    "2 0 obj <</Type /Pages /Kids [] /Count 0>> endobj\n"
                                    "trailer <</Root 1 0 R>>\n%%EOF\n"));
    Record rec;
    MsgStream msg;
    EXPECT_LT(bmp_read(rec.get(), pdf.c_str(), msg.get()), 0);
    EXPECT_EQ(msg.text().find("not deleted"), std::string::npos) << msg.text();
    EXPECT_TRUE(fs::is_empty(temp.path())) << entries(temp.path()).size() << " files left";
}

TEST_P(Hostile, AnEpsIsRenderedToItsBoundingBoxAsGhostscriptDoesWithEpsCrop)
{
    const std::string eps = work.file("figure.eps");
    ASSERT_TRUE(kt::write_file(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 200 220 280\n"
                                    "0.1 0.6 0.2 setrgbcolor 100 200 120 80 rectfill\n"
                                    "1 1 0 setrgbcolor 160 240 30 0 360 arc fill\nshowpage\n"));
    const std::string ref = work.file("ref.png");
    const kt::ProcResult r = kt::run_program({gs_program_folder() + "/gs", "-dSAFER", "-dBATCH", "-q", "-dNOPAUSE",
                                              "-dEPSCrop", "-sDEVICE=png16m", "-dGraphicsAlphaBits=4",
                                              "-dTextAlphaBits=4", "-r150", "-sOutputFile=" + ref, eps});
    ASSERT_EQ(r.status, 0) << r.err;
    Record want;
    ASSERT_EQ(bmp_read_png(want.get(), ref.c_str(), nullptr), 0);
    EXPECT_EQ(want->width, 250); // 120 x 80 points at 150 dots per inch
    EXPECT_EQ(want->height, 167);
    Record got;
    ASSERT_EQ(bmp_read(got.get(), eps.c_str(), nullptr), 0);
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);
    EXPECT_EQ(std::memcmp(got->data, want->data,
                          static_cast<size_t>(bmp_bytewidth(&want.bmp)) * static_cast<size_t>(want->height)),
              0);
    int w = 0, h = 0, bits = 0;
    MsgStream msg;
    ASSERT_EQ(bmp_info(eps.c_str(), &w, &h, &bits, msg.get()), 0);
    EXPECT_EQ(w, 250);
    EXPECT_EQ(h, 167);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(msg.text().find("Treating as BMP"), std::string::npos) << msg.text();
}

INSTANTIATE_TEST_SUITE_P(Ghostscript, Hostile, ::testing::Values(Form::Library, Form::Program),
                         [](const auto &test) { return test.param == Form::Library ? "Library" : "Program"; });

// ---- Killing the program while Ghostscript renders ------------------------------------------

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long id = std::strtol(e->d_name, &end, 10);
        if (id <= 0 || *end) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) found.push_back(static_cast<pid_t>(id));
    }
    ::closedir(proc);
    return found;
}

// True while `pid` runs (a zombie nobody reaps counts as ended).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// True once the looping file's sign is in a private folder inside `temp`.
bool in_loop(const std::string &temp)
{
    std::error_code ec;
    for (const fs::directory_entry &folder : fs::directory_iterator(temp, ec))
        for (const fs::directory_entry &f : fs::directory_iterator(folder.path(), ec))
            if (f.path().filename().string().rfind("in-loop", 0) == 0) return true;
    return false;
}

// Polls `done` every 20 ms until it holds; false after `seconds`, a bound only a hang reaches.
template <typename F> bool wait_until(F done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct KillCase {
    const char *name;
    bool real_program; // kadrex-export as a process (the library form), else a forked reader
    Form form;
    int sig;
};

class Killed : public ::testing::TestWithParam<KillCase> {};

TEST_P(Killed, NoGhostscriptOutlivesItAndNothingIsLeftOutsideTheTemporaryFolder)
{
    const KillCase &c = GetParam();
    kt::TempDir temp, work, out;
    const std::string loop = work.file("loop.ps");
    // Before its endless loop the file makes a file in its private temporary folder (which
    // -dSAFER allows): the sign that Ghostscript is in the loop.
    ASSERT_TRUE(kt::write_file(loop, "%!PS\n(in-loop) (w) .tempfile exch pop closefile\n{ 1 pop } loop\n"));

    pid_t pid;
    if (c.real_program) {
        kt::ProcOptions opts;
        opts.cwd = work.path();
        opts.env = {"TEMP=" + temp.path(), "TMP", "TMPDIR", "ZYQGS_PATH"};
        const int null_fd = ::open("/dev/null", O_RDWR);
        pid = kt::spawn({kt::kadrex_export_bin(), "-o", out.path(), loop}, opts, null_fd, null_fd, null_fd);
        ::close(null_fd);
    } else {
        const std::string folder = c.form == Form::Library ? kt::gs_library_folder() : gs_program_folder();
        ASSERT_FALSE(folder.empty());
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::setenv("TEMP", temp.path().c_str(), 1);
            ::setenv("ZYQGS_PATH", folder.c_str(), 1);
            if (::chdir(work.path().c_str()) != 0) ::_exit(3);
            zyqgs_close();
            zyqgs_set_folders(kt::kGsNoFolders);
            Record rec;
            ::_exit(bmp_read(rec.get(), loop.c_str(), nullptr) == 0 ? 0 : 1);
        }
    }
    ASSERT_GT(pid, 0);

    // Ghostscript is running once the reader has a child and the private folder is there.
    std::vector<pid_t> gs;
    const bool started = wait_until(
        [&] {
            gs = children_of(pid);
            return !gs.empty() && !fs::is_empty(temp.path());
        },
        60);
    if (!started) ::kill(pid, SIGKILL);
    ASSERT_TRUE(started) << "Ghostscript never started";
    ASSERT_EQ(gs.size(), 1u);
    const bool looping = wait_until([&] { return in_loop(temp.path()); }, 60);
    if (!looping) ::kill(pid, SIGKILL);
    ASSERT_TRUE(looping) << "Ghostscript never reached the loop";

    ASSERT_EQ(::kill(pid, c.sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "ended by the signal itself, status " << status;

    EXPECT_TRUE(wait_until([&] { return !running(gs[0]); }, 60)) << "Ghostscript " << gs[0] << " still runs";
    if (running(gs[0])) ::kill(gs[0], SIGKILL);
    EXPECT_TRUE(fs::is_empty(work.path()) || entries(work.path()) == std::vector<std::string>{"loop.ps"});
    EXPECT_TRUE(fs::is_empty(out.path()));
    if (c.sig == SIGKILL) {
        // Nothing can clean up after SIGKILL: all that may stay is the private folder itself.
        for (const std::string &name : entries(temp.path())) {
            EXPECT_EQ(name.rfind("tmp", 0), 0u) << name;
            EXPECT_TRUE(fs::is_directory(temp.file(name))) << name;
        }
    } else {
        EXPECT_TRUE(fs::is_empty(temp.path())) << entries(temp.path()).size() << " left in TEMP";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Killed,
    ::testing::Values(KillCase{"ExportTerm", true, Form::Library, SIGTERM},
                      KillCase{"ExportKill", true, Form::Library, SIGKILL},
                      KillCase{"ExportInt", true, Form::Library, SIGINT},
                      KillCase{"LibraryTerm", false, Form::Library, SIGTERM},
                      KillCase{"LibraryKill", false, Form::Library, SIGKILL},
                      KillCase{"ProgramTerm", false, Form::Program, SIGTERM},
                      KillCase{"ProgramKill", false, Form::Program, SIGKILL},
                      KillCase{"ProgramHup", false, Form::Program, SIGHUP}),
    [](const auto &test) { return std::string(test.param.name); });

// ---- A planted Ghostscript -------------------------------------------------------------------

TEST(Planted, ALibraryInTheCurrentFolderOrARelativePathFolderIsNeverLoaded)
{
    kt::TempDir work, out, temp;
    const std::string pdf = work.file("doc.pdf");
    {
        const std::string ps = work.file("doc.ps");
        ASSERT_TRUE(kt::write_file(ps, "%!PS\n0 0 1 setrgbcolor 0 0 50 50 rectfill showpage\n"));
        const kt::ProcResult r = kt::run_program({"/usr/bin/ps2pdf", ps, pdf});
        ASSERT_EQ(r.status, 0) << r.err;
        fs::remove(ps);
    }
    fs::create_directories(work.file("rel/bin"));
    for (const char *folder : {"", "rel/bin/"})
        for (const char *name : {"libgs.so.10", "libgs.so"})
            fs::copy_file(PLANTED_GS_LIB, work.file(std::string(folder) + name));
    const char *path = std::getenv("PATH");
    const std::string system_path = path ? path : "/usr/bin:/bin";
    const std::string marker = work.file("PLANTED-LIBGS-LOADED");
    for (const std::string &planted_path : {".:" + system_path, "rel/bin:" + system_path, ":" + system_path,
                                            system_path + ":", system_path + "::.", "./:" + system_path}) {
        SCOPED_TRACE("PATH=" + planted_path);
        kt::ProcOptions opts;
        opts.cwd = work.path();
        opts.env = {"PATH=" + planted_path, "TEMP=" + temp.path(), "ZYQGS_PATH"};
        const kt::ProcResult r = kt::run_kadrex_export({"-o", out.path(), "doc.pdf"}, opts);
        EXPECT_FALSE(fs::exists(marker)) << r.out;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Ghostscript found:  '/"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Ghostscript found:  '" + work.path()), std::string::npos) << r.out;
        fs::remove(marker);
        for (const auto &e : fs::directory_iterator(out.path())) fs::remove(e.path());
    }
}

// ---- The messages of reading a PostScript or PDF file ----------------------------------------

TEST(Messages, PostScriptFilesAreReadWithoutTheBmpOrJpegMessages)
{
    kt::TempDir work, out, temp;
    struct File {
        const char *name;
        std::string text;
    } files[] = {
        {"page.ps", "%!PS\n<< /PageSize [60 40] >> setpagedevice 1 0 0 setrgbcolor 0 0 60 40 rectfill showpage\n"},
        {"figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n0 0 1 setrgbcolor 0 0 60 40 rectfill\n"},
    };
    for (const File &f : files) ASSERT_TRUE(kt::write_file(work.file(f.name), f.text));
    const kt::ProcResult pdf = kt::run_program({"/usr/bin/ps2pdf", work.file("page.ps"), work.file("doc.pdf")});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    kt::ProcOptions opts;
    opts.cwd = work.path();
    opts.env = {"TEMP=" + temp.path(), "DISPLAY", "ZYQGS_PATH"};
    const kt::ProcResult exported = kt::run_kadrex_export({"-o", out.path(), "page.ps", "figure.eps", "doc.pdf"}, opts);
    EXPECT_EQ(exported.status, 0) << exported.out << exported.err;
    // 60 x 40 points at 150 dots per inch, for the EPS its bounding box.
    EXPECT_NE(exported.out.find("(125 x 83)"), std::string::npos) << exported.out;
    // The edit run reads each and leaves it with "s" (storing edits is for JPEG files).
    opts.input = "s\ns\ns\n";
    const kt::ProcResult edited = kt::run_kadrex({"page.ps", "figure.eps", "doc.pdf"}, opts);
    for (const kt::ProcResult *r : {&exported, &edited}) {
        EXPECT_EQ(r->out.find("Treating as BMP"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("JPEG-like"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("Error"), std::string::npos) << r->out;
    }
    EXPECT_NE(edited.out.find("File: doc.pdf"), std::string::npos) << edited.out;
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

} // namespace
