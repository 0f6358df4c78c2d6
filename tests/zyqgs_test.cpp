// The Ghostscript bridge with the real Ghostscript of the system, as its library and as its
// program: PDF, PostScript and EPS pages read through bmp_read against what gs itself renders,
// page choice, the messages of finding and not finding it, the time limit, option-like file
// names; and, with a stand-in gs program, the exact argument vector and the failures the real
// one can't be made to show (a crash, a page too large, an unreadable result).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <dlfcn.h>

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

// Compared as a whole, bell character and blank lines included, so a change of the message in the
// bridge must be repeated here letter for letter.
const std::string kNotFound = "\n\aCan't find ghostscript command file:  libgs.so.10 or libgs.so or gs\n\n"
                              "If you have not installed Ghostscript, please install it.\n"
                              "(Google it to find the install package.)\n"
                              "Otherwise, set the environment variable ZYQGS_PATH to point to\n"
                              "the folder where the ghostscript command file is located.\n";

// The gs program on PATH.
std::string gs_program()
{
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "";
    // The bound is <= so that the last entry, which has no colon after it, ends the loop cleanly:
    // for "/a:/b" the entries start at 0 and 3, then start becomes 6, past the size of 5.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string candidate = list.substr(start, end - start) + "/gs";
        if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    // An empty result is the sign for "not installed". BothForms takes its parent folder, which is
    // empty too, and stops there with a message.
    return "";
}

// Returns the path so that a file can be written and its name stored in one expression. Because it
// returns a value it can't use ASSERT, so a failed write is reported and the test continues.
std::string write_text(const std::string &path, const std::string &text)
{
    EXPECT_TRUE(kt::write_file(path, text));
    return path;
}

// Pictures made for the tests: small pages in distinct colours, with text.
const char *kThreePages = "%!PS-Adobe-3.0\n"
                          "%%Pages: 3\n"
                          "<< /PageSize [200 150] >> setpagedevice\n"
                          "/Helvetica findfont 36 scalefont setfont\n"
                          "1 1 3 { /n exch def\n"
                          "  n 0.3 mul 0.2 1 n 0.25 mul sub setrgbcolor 10 10 n 50 mul 80 rectfill\n"
                          "  0 0 0.5 setrgbcolor 20 110 moveto (Page ) show n 3 string cvs show\n"
                          "  1 0 0 setrgbcolor 4 setlinewidth 100 75 n 15 mul 0 360 arc stroke\n"
                          "  showpage } for\n";
// The bounding box is 120 x 80 points, smaller than a usual page, so a rendering that ignores it
// has another size and fails the comparison.
const char *kEps = "%!PS-Adobe-3.0 EPSF-3.0\n"
                   "%%BoundingBox: 0 0 120 80\n"
                   "0.1 0.6 0.2 setrgbcolor 0 0 120 80 rectfill\n"
                   "1 1 0 setrgbcolor 60 40 30 0 360 arc fill\n"
                   "/Times-Roman findfont 20 scalefont setfont 0 0 0 setrgbcolor 5 5 moveto (EPS) show\n";
// Never reaches a showpage or an end, so only the time limit can stop it.
const char *kLoop = "%!PS\n{ 1 pop } loop\n";
const char *kError = "%!PS\n/Helvetica findfont 12 scalefont setfont\nthis_is_not_defined\nshowpage\n";

// The fixtures and gs's own renderings of them, made once for all the tests.
struct Fixtures {
    // Holds every fixture file and reference picture. The other members store paths into it, so
    // they are of use only while it exists.
    kt::TempDir dir;
    std::string pdf, ps, eps, loop, error;
    std::map<std::string, std::string> references; // "<file>#<page>" -> PNG made by gs

    Fixtures()
    {
        ps = write_text(dir.file("three.ps"), kThreePages);
        eps = write_text(dir.file("picture.eps"), kEps);
        loop = write_text(dir.file("loop.ps"), kLoop);
        error = write_text(dir.file("error.ps"), kError);
        // Changes the loop header "1 1 3" into "2 1 2", so the loop runs once, with n = 2. The PDF
        // therefore has a single page, which carries the label "Page 2" but is page 1 of its file.
        const std::string one = write_text(dir.file("one.ps"), std::string(kThreePages).replace(
                                                                    std::string(kThreePages).find("1 1 3"), 5, "2 1 2"));
        pdf = dir.file("one.pdf");
        const kt::ProcResult r = kt::run_program({"/usr/bin/ps2pdf", one, pdf});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    // gs's own rendering of `page` of `file` at 150 dpi, as a PNG file.
    const std::string &reference(const std::string &file, int page)
    {
        // File and page together make the key, so page 1 and page 3 of one file are rendered
        // separately, and each pair only once, however many tests ask for it.
        const std::string key = file + "#" + std::to_string(page);
        auto it = references.find(key);
        if (it != references.end()) return it->second;
        // The count of stored references numbers the file: ref0.png, ref1.png and so on. Entries
        // are never erased, so no number comes twice.
        const std::string png = dir.file("ref" + std::to_string(references.size()) + ".png");
        const std::string p = std::to_string(page);
        // These options must stay equal to those the bridge passes, which the StandIn argument
        // test lists. Another anti-aliasing or resolution would change pixels, and -r150 holds
        // only while zyqbmp_dpi is 150.
        std::vector<std::string> argv = {gs_program(), "-dSAFER", "-dBATCH", "-q", "-dNOPAUSE",
                                         "-sDEVICE=png16m", "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4",
                                         "-r150", "-dFirstPage=" + p, "-dLastPage=" + p,
                                         "-sOutputFile=" + png, file};
        // The length check comes first because size() - 4 would wrap around for a shorter name.
        // The option goes in at position 1, just after the program name.
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".eps") == 0)
            argv.insert(argv.begin() + 1, "-dEPSCrop"); // an EPS figure is rendered to its bounding box
        const kt::ProcResult r = kt::run_program(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        // The assignment yields the string inside the map. Map elements don't move when others are
        // added, so references returned earlier stay valid.
        return references[key] = png;
    }
};

Fixtures &fixtures()
{
    static Fixtures f; // made at first use, removed at the end of the test program
    return f;
}

// Expects `got` to hold exactly the pixels of the reference PNG read into the same layout.
void expect_same_pixels(const Record &got, const std::string &png)
{
    // Made with the layout of `got`, so that row order agrees and the two pixel blocks can be
    // compared directly.
    Record ref(got.bmp.type);
    ASSERT_EQ(bmp_read_png(ref.get(), png.c_str(), nullptr), 0);
    // A failed ASSERT leaves only this helper, not the calling test. The depth and size checks
    // must precede the memcmp, which reads as many bytes from `got` as the reference holds.
    ASSERT_EQ(got.bmp.bpp, 24);
    ASSERT_EQ(got.bmp.width, ref.bmp.width);
    ASSERT_EQ(got.bmp.height, ref.bmp.height);
    const size_t bytes = static_cast<size_t>(bmp_bytewidth(&ref.bmp)) * static_cast<size_t>(ref.bmp.height);
    EXPECT_EQ(std::memcmp(got.bmp.data, ref.bmp.data, bytes), 0) << "pixels differ from " << png;
}

bool folder_empty(const std::string &dir) { return fs::is_empty(dir); }

// Resets the bridge and its settings around each test; TEMP is a folder of its own, so that
// left-over output files show.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the fixtures before the test body runs, so that a test which replaces PATH finds
        // them ready.
        fixtures();
        // What the bridge has found is kept for the whole process. Closing it makes each test
        // search again under its own environment.
        zyqgs_close();
        zyqgs_set_folders(kt::kGsNoFolders);
    }
    void TearDown() override
    {
        zyqgs_close();
        zyqgs_set_folders(nullptr);
        // Tests change these settings freely and don't put them back themselves. The 150 dpi must
        // agree with the resolution used for the reference pictures.
        zyqgs_time_limit = 60.0;
        zyqbmp_pageno = -1;
        zyqbmp_dpi = 150.0;
    }
    // Must stay declared above temp_env, whose initializer already uses its path.
    kt::TempDir temp;
    EnvScope temp_env{"TEMP", temp.path().c_str()};
    // Starts without a folder, so the surrounding environment doesn't decide what is found.
    // Derived fixtures and tests name one through set().
    EnvScope gs_path{"ZYQGS_PATH", nullptr};
};

enum class Form { Library, Program };
// Googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Form.
void PrintTo(Form form, std::ostream *os) { *os << (form == Form::Library ? "the library" : "the program"); }

// The same tests with the library and with the program: ZYQGS_PATH names the folder of the
// one, and the other is out of reach (the folder list is empty, and no library is on PATH).
class BothForms : public Bridge, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override
    {
        // Has to come first: it closes the bridge, so the folder set below is used in a fresh
        // search.
        Bridge::SetUp();
        const bool library = GetParam() == Form::Library;
        // For the program this is the folder part of its path: "/usr/bin/gs" gives "/usr/bin".
        const std::string folder = library ? kt::gs_library_folder() : fs::path(gs_program()).parent_path().string();
        ASSERT_FALSE(folder.empty()) << "Ghostscript is not installed (scripts/install-deps.sh installs it)";
        gs_path.set(folder.c_str());
        expected_name = folder + (library ? "/libgs.so.10" : "/gs");
    }
    std::string expected_name;
};

TEST_P(BothForms, FindsTheChosenForm)
{
    MsgStream msg;
    ASSERT_EQ(zyqgs_init(msg.get()), 0);
    EXPECT_EQ(msg.text(), "Ghostscript found:  '" + expected_name + "'\n");
    EXPECT_EQ(std::string(zyqgs_name), expected_name);
    EXPECT_EQ(zyqgs_isdll, GetParam() == Form::Library ? 1 : 0);
    // The handle exists only in the library form. With the program the bridge is ready while it
    // stays null.
    EXPECT_EQ(zyqgs_lib != nullptr, GetParam() == Form::Library);
    EXPECT_EQ(zyqgs_inited, 1);
}

TEST_P(BothForms, PagesMatchGhostscriptsOwnRenderingInBothLayouts)
{
    Fixtures &f = fixtures();
    const std::string upper = f.dir.file("scan.PDF");
    // The fixture folder outlives the test, so the copy is already there when the second form
    // runs.
    if (!fs::exists(upper)) fs::copy_file(f.pdf, upper);
    // Zero and negative settings all lead to page 1: -5, -1 and 0 are each tried. The upper-case
    // extension checks that the file type is recognised in either case.
    struct Case {
        std::string file;
        int pageno, page; // the setting, and the page it must give
    } cases[] = {
        {f.pdf, -1, 1}, {upper, -1, 1}, {f.ps, -5, 1}, {f.ps, 0, 1}, {f.ps, 1, 1}, {f.ps, 3, 3}, {f.eps, -1, 1},
    };
    for (const Case &c : cases) {
        for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
            SCOPED_TRACE(c.file + " page setting " + std::to_string(c.pageno) + " layout " + std::to_string(type));
            zyqbmp_pageno = c.pageno;
            Record rec(type);
            MsgStream msg;
            ASSERT_EQ(bmp_read(rec.get(), c.file.c_str(), msg.get()), 0) << msg.text();
            expect_same_pixels(rec, f.reference(c.file, c.page));
        }
    }
    // The pages really differ, so the page choice is seen.
    EXPECT_NE(kt::read_file(f.reference(f.ps, 1)), kt::read_file(f.reference(f.ps, 3)));
    // 200 x 150 points at 150 dots per inch.
    Record rec;
    zyqbmp_pageno = -1;
    ASSERT_EQ(bmp_read(rec.get(), f.ps.c_str(), nullptr), 0);
    // 200 * 150 / 72 is 416.67 and 150 * 150 / 72 is 312.5, which come out as 417 and 313 whole
    // pixels.
    EXPECT_EQ(rec->width, 417);
    EXPECT_EQ(rec->height, 313);
    EXPECT_TRUE(folder_empty(temp.path())) << "the rendered files are deleted";
}

TEST_P(BothForms, OnlyTheFirstReadReportsFindingGhostscript)
{
    MsgStream first, second;
    Record rec;
    ASSERT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), first.get()), 0);
    EXPECT_EQ(first.text(), "Ghostscript found:  '" + expected_name + "'\n");
    // The bridge stays open after the first read, so no search runs and there is nothing to
    // report. The same record can take a second picture.
    ASSERT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), second.get()), 0);
    EXPECT_EQ(second.text(), "");
}

TEST_P(BothForms, AFileThatLoopsForeverEndsAtTheTimeLimitAndTheRunGoesOn)
{
    zyqgs_time_limit = 2.0;
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), fixtures().loop.c_str(), msg.get()), -2);
    // Searched for rather than compared, because the stream also holds the line about finding
    // Ghostscript. The limit of 2.0 is printed as "2".
    EXPECT_NE(msg.text().find("Ghostscript did not finish within 2 seconds: stopped.\n"), std::string::npos)
        << msg.text();
    EXPECT_TRUE(folder_empty(temp.path()));
    // The limit is still 2 seconds here, so this page has to render within it. It shows that a
    // stopped run doesn't spoil the next one.
    ASSERT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), nullptr), 0);
    expect_same_pixels(rec, fixtures().reference(fixtures().pdf, 1));
}

// Pages read while other threads of the program allocate all the time, as the export's
// workers do: the interpreter must not inherit a lock one of them held (a forked copy of a
// busy process hung in its first allocation under AddressSanitizer in about one run of three).
TEST_P(BothForms, PagesAreReadWhileOtherThreadsAllocate)
{
    zyqgs_time_limit = 20.0;
    struct Busy {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        Busy()
        {
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([this] {
                    while (!stop.load()) {
                        std::vector<std::unique_ptr<std::string>> held;
                        for (int i = 0; i < 64; ++i) held.push_back(std::make_unique<std::string>(100 + 37 * i, 'x'));
                    }
                });
        }
        ~Busy()
        {
            stop = true;
            for (std::thread &t : threads) t.join();
        }
    } busy;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        MsgStream msg;
        Record rec;
        ASSERT_EQ(bmp_read(rec.get(), fixtures().eps.c_str(), msg.get()), 0) << msg.text();
        if (i == 0) expect_same_pixels(rec, fixtures().reference(fixtures().eps, 1));
    }
    EXPECT_TRUE(folder_empty(temp.path()));
}

TEST_P(BothForms, AnErrorInTheFileFailsTheRead)
{
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), fixtures().error.c_str(), msg.get()), -2);
    EXPECT_TRUE(folder_empty(temp.path()));
    // A run without output proves that Ghostscript can still be used after the error. The first
    // entry takes the place of the program name and counts among the 7; the array has no null at
    // its end, so the count must match it.
    const char *args[] = {"kadrex", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", "-c", "quit"};
    EXPECT_EQ(zyqgs_exec(7, const_cast<char **>(args), nullptr), 0);
}

TEST_P(BothForms, NamesThatLookLikeOptionsAreReadAsFiles)
{
    kt::TempDir work;
    // The names are passed relative to this folder, so that they really begin with '-' or '@'. An
    // absolute path would hide what is tested.
    CwdScope cwd(work.path());
    for (const char *name : {"-sOutputFile=x.pdf", "@x.pdf", "-dNOSAFER.pdf"}) {
        SCOPED_TRACE(name);
        fs::copy_file(fixtures().pdf, work.file(name));
        Record rec;
        MsgStream msg;
        ASSERT_EQ(bmp_read(rec.get(), name, msg.get()), 0) << msg.text();
        expect_same_pixels(rec, fixtures().reference(fixtures().pdf, 1));
        // This file would appear if the first name were taken as an option that sets the output.
        EXPECT_FALSE(kt::file_exists(work.file("x.pdf")));
        EXPECT_FALSE(kt::file_exists(work.file("x")));
        // The input is removed first, so whatever is still in the folder must be a stray output.
        fs::remove(work.file(name));
        EXPECT_TRUE(folder_empty(work.path()));
    }
}

// The names become part of the test names, where spaces aren't allowed, so the wording of PrintTo
// can't serve here.
INSTANTIATE_TEST_SUITE_P(Ghostscript, BothForms, ::testing::Values(Form::Library, Form::Program),
                         [](const auto &test) { return test.param == Form::Library ? "Library" : "Program"; });

TEST_F(Bridge, NothingInstalledGivesTheNotFoundMessageOnceAndMinusOne)
{
    kt::TempDir empty;
    EnvScope path("PATH", empty.path().c_str());
    for (int read = 0; read < 2; ++read) {
        MsgStream msg;
        Record rec;
        EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), msg.get()), -1);
        EXPECT_EQ(msg.text(), kNotFound) << "read " << read; // a failed search is tried again each time
        EXPECT_EQ(zyqgs_inited, 0);
    }
    MsgStream msg;
    const char *args[] = {"kadrex", "-v"};
    // zyqgs_exec searches by itself when nothing has been found yet, and gives the same message
    // and code as a read.
    EXPECT_EQ(zyqgs_exec(2, const_cast<char **>(args), msg.get()), -1);
    EXPECT_EQ(msg.text(), kNotFound);
    EXPECT_TRUE(folder_empty(temp.path()));
}

TEST_F(Bridge, ALibraryWithoutTheEntryPointsIsRefused)
{
    // Looks up the file that zlib was loaded from: a genuine shared library, but without
    // Ghostscript's functions. This needs zlib to be linked dynamically; otherwise the address
    // would belong to the test program.
    Dl_info info{};
    // Unlike many C calls, dladdr returns 0 for failure.
    ASSERT_NE(::dladdr(reinterpret_cast<void *>(&zlibVersion), &info), 0);
    kt::TempDir lib;
    fs::copy_file(info.dli_fname, lib.file("libgs.so.10"));
    gs_path.set(lib.path().c_str());
    MsgStream msg;
    EXPECT_EQ(zyqgs_init(msg.get()), -3);
    EXPECT_EQ(msg.text(), "Ghostscript found:  '" + lib.file("libgs.so.10") + "'\nCan't find entry points in libgs.so.10.\n");
    EXPECT_EQ(zyqgs_inited, 0);
    EXPECT_EQ(zyqgs_lib, nullptr);
    Record rec;
    // The refused library left the bridge closed, so the read searches again and passes on the
    // code of zyqgs_init unchanged.
    EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), nullptr), -3);
}

// A stand-in gs program: a shell script that records its arguments and then does `action`
// with the output file named in $out.
class StandIn : public Bridge {
protected:
    void install(const std::string &action)
    {
        // One argument is written per line, and each run overwrites the list of the one before. An
        // input given as "-f./-sOutputFile=x.pdf" starts with -f, so it doesn't match the pattern
        // and can't replace $out. The action comes last, so its exit status is that of the script.
        const std::string script = "#!/bin/sh\n"
                                   "printf '%s\\n' \"$@\" > '" + bin.file("args.txt") + "'\n"
                                   "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; "
                                   "esac; done\n" + action + "\n";
        ASSERT_TRUE(kt::write_file(bin.file("gs"), script));
        ASSERT_EQ(::chmod(bin.file("gs").c_str(), 0755), 0);
        gs_path.set(bin.path().c_str());
    }
    std::vector<std::string> args()
    {
        std::vector<std::string> out;
        std::string text = kt::read_file(bin.file("args.txt"));
        // Every argument ends with a newline, so "a\nb\n" gives "a" and "b", and an empty argument
        // is kept as an empty string. An argument that itself held a newline would show as two.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }
    kt::TempDir bin;
};

TEST_F(StandIn, TheArgumentsArriveOneByOneWithTheNameAfterDashF)
{
    install("exit 1");
    kt::TempDir work;
    CwdScope cwd(work.path());
    ASSERT_TRUE(kt::write_file(work.file("-sOutputFile=x.pdf"), "%PDF-1.4\n"));
    zyqbmp_pageno = 2;
    // A fractional value, to show that the resolution isn't cut to a whole number on its way to
    // -r72.5.
    zyqbmp_dpi = 72.5;
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), "-sOutputFile=x.pdf", msg.get()), -2) << "a failing exit status is a failure";
    const std::vector<std::string> a = args();
    // Ten fixed options, the output file and the input. It must be an ASSERT, since the lines
    // below index up to 11.
    ASSERT_EQ(a.size(), 12u);
    const std::vector<std::string> fixed(a.begin(), a.begin() + 10);
    EXPECT_EQ(fixed, (std::vector<std::string>{"-dSAFER", "-dBATCH", "-q", "-dNOPAUSE", "-sDEVICE=png16m",
                                                "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4", "-r72.5",
                                                "-dFirstPage=2", "-dLastPage=2"}));
    // rfind with position 0 tests for a prefix: the rest of the temporary name isn't known in
    // advance.
    ASSERT_EQ(a[10].rfind("-sOutputFile=" + temp.path() + "/tmp", 0), 0u) << a[10];
    EXPECT_EQ(a[11], "-f./-sOutputFile=x.pdf");
    EXPECT_TRUE(folder_empty(temp.path())) << "the output file of a failed run is deleted";

    // Absolute names stay as they are; a '%' in the output name is doubled for Ghostscript.
    kt::TempDir percent;
    // Ghostscript reads %d in an output name as the page number, so an undoubled "50%d" would send
    // the picture to another folder name.
    const std::string odd_temp = percent.file("50%d");
    fs::create_directory(odd_temp);
    EnvScope temp_env2("TEMP", odd_temp.c_str());
    EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), nullptr), -2);
    const std::vector<std::string> b = args();
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(b[10].rfind("-sOutputFile=" + percent.path() + "/50%%d/tmp", 0), 0u) << b[10];
    EXPECT_EQ(b[11], "-f" + fixtures().pdf);
}

// A PNG file that claims `width` x `height` pixels (header and an empty data chunk only).
std::string png_claiming(uint32_t width, uint32_t height)
{
    // Most significant byte first, as PNG requires: 100000 is 0x000186A0 and becomes the bytes 00
    // 01 86 A0.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string &type, const std::string &data) {
        const std::string body = type + data;
        // The checksum covers the type and the data but not the length. It has to be right, or a
        // reader could refuse the file as damaged before looking at the size.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    // The length 5 is given because the text holds zero bytes, at the first of which a plain
    // conversion would end.
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") + chunk("IEND", "");
}

TEST_F(StandIn, APageTooLargeForABitmapIsRefusedBeforeDecoding)
{
    // At 3 bytes a pixel this would be 30,000,000,000 bytes, more than a 32-bit size can express.
    ASSERT_TRUE(kt::write_file(bin.file("huge.png"), png_claiming(100000, 100000)));
    install("cp '" + bin.file("huge.png") + "' \"$out\"");
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), msg.get()), -107);
    EXPECT_NE(msg.text().find("Rendered page is 100000 x 100000 pixels: too large for a bitmap.\n"), std::string::npos)
        << msg.text();
    // Still null, so no pixel memory was set up for the refused page.
    EXPECT_EQ(rec->data, nullptr);
    EXPECT_TRUE(folder_empty(temp.path()));
}

TEST_F(StandIn, ACrashIsAFailureAndTheRunGoesOn)
{
    // $$ is the shell's own process number, so the script itself dies by the signal instead of
    // returning an exit status.
    install("kill -SEGV $$");
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), msg.get()), -2);
    EXPECT_NE(msg.text().find("Ghostscript ended abnormally (signal 11).\n"), std::string::npos) << msg.text();
    EXPECT_TRUE(folder_empty(temp.path()));
}

TEST_F(StandIn, AStuckProgramIsEndedAtTheTimeLimit)
{
    // With exec the sleep takes over the shell's process, so ending that one process leaves no
    // sleep behind.
    install("exec sleep 600");
    zyqgs_time_limit = 1.0;
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), msg.get()), -2);
    EXPECT_NE(msg.text().find("Ghostscript did not finish within 1 seconds: stopped.\n"), std::string::npos);
}

TEST_F(StandIn, AnUnreadableResultIsKeptAndNamed)
{
    // The script ends with status 0, so the run counts as a success and only the reading of its
    // output fails.
    install("echo 'not a picture' > \"$out\"");
    MsgStream msg;
    Record rec;
    EXPECT_EQ(bmp_read(rec.get(), fixtures().pdf.c_str(), msg.get()), -102); // the PNG reader's -2, less 100
    std::vector<fs::path> left;
    for (const auto &e : fs::directory_iterator(temp.path())) left.push_back(e.path());
    // Must hold before left[0] is used, and shows that exactly the one output file was kept.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(msg.text().find("BMP read failed.  GS output in file " + left[0].string() + " (not deleted).\n"),
              std::string::npos)
        << msg.text();
}

} // namespace
