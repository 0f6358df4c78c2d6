// libheif and libjxl are loaded at the first picture of theirs, never at a program's start: the
// readers run as processes (the table of formats in codecs_libs_driver, and the programs
// themselves) and what they mapped is read from /proc/self/maps or the loader's own account
// (LD_DEBUG=files). A library that can't be loaded, or lacks an entry point, stands in a folder
// on LD_LIBRARY_PATH under the library's name: its pictures then give their format's one line
// and the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/codecs_libs.h"
#include "support/image_fixtures.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using Libs = std::set<std::string>;

constexpr const char *kDriver = KADREX_CODECS_LIBS_DRIVER;
constexpr const char *kNoCodec = PLANTED_NOCODEC_LIB;
const std::vector<const char *> kCodecLibs = {"libheif", "libde265", "libjxl", "libjxl_threads", "libhwy"};

class CodecsLibs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new kt::TempDir();
        const auto f = [](const char *n) { return dir_->file(n); };
        kt::JpegDesc jpeg;
        ASSERT_TRUE(kt::make_jpeg(f("p.jpg"), jpeg)); // 64 x 48
        ASSERT_TRUE(kt::run_tool("convert", {f("p.jpg"), "PNG24:" + f("p.png")}));
        ASSERT_TRUE(kt::run_tool("cwebp", {"-quiet", f("p.jpg"), "-o", f("p.webp")}));
        ASSERT_TRUE(kt::run_tool("heif-enc", {"-q", "90", f("p.jpg"), "-o", f("p.heic")}));
        ASSERT_TRUE(kt::run_tool("cjxl", {"--quiet", f("p.jpg"), f("p.jxl")}));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static kt::TempDir *dir_;
};
kt::TempDir *CodecsLibs::dir_ = nullptr;

// The driver's run on `names` (in the fixtures' folder), with `env`.
kt::ProcResult drive(const std::vector<std::string> &names, const std::vector<std::string> &env = {})
{
    std::vector<std::string> argv{kDriver};
    argv.insert(argv.end(), names.begin(), names.end());
    kt::ProcOptions opts;
    opts.env = env;
    return kt::run_program(argv, opts);
}

kt::ProcOptions with_env(const std::string &var)
{
    kt::ProcOptions opts;
    opts.env = {var};
    return opts;
}

// The libraries of the "mapped" lines of the driver's output.
Libs mapped_of(const std::string &out)
{
    Libs libs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("mapped ", 0) == 0) libs.insert(line.substr(7));
    return libs;
}

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(CodecsLibs, EachLibraryIsMappedOnlyOnceAPictureOfItsFormatIsRead)
{
    const Libs heif{"libheif", "libde265"}, jxl{"libjxl", "libjxl_threads", "libhwy"};
    Libs both = heif;
    both.insert(jxl.begin(), jxl.end());
    struct Case {
        std::vector<std::string> files;
        Libs mapped;
    };
    const Case cases[] = {
        {{"p.jpg", "p.png", "p.webp"}, {}},
        {{"p.jpg", "p.heic"}, heif},
        {{"p.jxl", "p.png"}, jxl},
        {{"p.webp", "p.jxl", "p.heic"}, both},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names;
        for (const std::string &n : c.files) names.push_back(file(n));
        const kt::ProcResult r = drive(names);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << c.files[0];
        for (const std::string &n : names) {
            EXPECT_TRUE(has_line(r.out, n + " info 64 48")) << r.out;
            EXPECT_TRUE(has_line(r.out, n + " read 64 48")) << r.out;
        }
        EXPECT_EQ(mapped_of(r.out), c.mapped) << c.files[0] << ":\n" << r.out;
    }
}

TEST_F(CodecsLibs, ALibraryThatCantBeLoadedGivesItsFormatsOneLineAndTheRunGoesOn)
{
    // The size of a HEIF file is read from its own boxes without libheif; libjxl reads a JPEG
    // XL file's size, so without it both readings give the line.
    struct Case {
        const char *soname;
        bool empty; // an empty file (not a library at all), else a library without the entries
        const char *picture;
        const char *format;
        std::string why;
        bool size_without;
    };
    const std::string heif = codecs_heif_soname, jxl = codecs_jxl_soname, threads = codecs_jxl_threads_soname;
    const Case cases[] = {
        {codecs_heif_soname, true, "p.heic", "HEIF", heif + " can't be loaded", true},
        {codecs_heif_soname, false, "p.heic", "HEIF", heif + " lacks heif_init", true},
        {codecs_jxl_soname, true, "p.jxl", "JPEG XL", jxl + " can't be loaded", false},
        {codecs_jxl_threads_soname, false, "p.jxl", "JPEG XL", threads + " lacks JxlThreadParallelRunner", false},
    };
    for (const Case &c : cases) {
        kt::TempDir libs;
        if (c.empty)
            ASSERT_TRUE(kt::write_file(libs.file(c.soname), ""));
        else
            fs::copy_file(kNoCodec, libs.file(c.soname));
        const std::string picture = file(c.picture), jpeg = file("p.jpg");
        const kt::ProcResult r = drive({picture, jpeg}, {"LD_LIBRARY_PATH=" + libs.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string line = std::string(c.format) + " file " + picture + " can't be decoded: " + c.why + ".\n";
        EXPECT_EQ(r.err, c.size_without ? line : line + line) << c.why;
        EXPECT_TRUE(has_line(r.out, picture + (c.size_without ? " info 64 48" : " info failed"))) << r.out;
        EXPECT_TRUE(has_line(r.out, picture + " read failed")) << r.out;
        EXPECT_TRUE(has_line(r.out, jpeg + " info 64 48")) << r.out;
        EXPECT_TRUE(has_line(r.out, jpeg + " read 64 48")) << r.out;
    }
}

TEST_F(CodecsLibs, TheExportLoadsNoCodecLibraryForAJpegAndGoesOnPastAHeifWithoutLibheif)
{
    // The loader's account of every library it opens: none of the photo codecs' for a JPEG.
    {
        kt::TempDir out;
        const kt::ProcResult r =
            kt::run_kadrex_export({"-o", out.path(), file("p.jpg")}, with_env("LD_DEBUG=files"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(out.file("p.jpg")));
        EXPECT_NE(r.err.find("file=libc.so.6"), std::string::npos) << "no account of the loader";
        for (const char *lib : kCodecLibs)
            EXPECT_EQ(r.err.find(std::string("file=") + lib + ".so"), std::string::npos) << lib << " was loaded";
    }
    // Without libheif the HEIF file fails with its one line, and the JPEG is written.
    {
        kt::TempDir out, libs;
        ASSERT_TRUE(kt::write_file(libs.file(codecs_heif_soname), ""));
        const std::string heic = file("p.heic");
        const kt::ProcResult r = kt::run_kadrex_export({"-o", out.path(), heic, file("p.jpg")},
                                                       with_env("LD_LIBRARY_PATH=" + libs.path()));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(fs::exists(out.file("p.jpg")));
        EXPECT_FALSE(fs::exists(out.file("p.heic")));
        // The export says what it does on its standard output, the readers' lines among it.
        EXPECT_TRUE(has_line(r.out, "HEIF file " + heic + " can't be decoded: " + codecs_heif_soname + " can't be loaded."))
            << r.out;
        EXPECT_TRUE(has_line(r.out, "Written: 1, left out: 0, failed: 1.")) << r.out;
    }
}

} // namespace
