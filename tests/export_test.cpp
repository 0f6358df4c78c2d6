// kadrex-export as a process, on copies of real pictures whose edit comments were written by
// the program's own writer or by wrjpgcom; the outputs are decoded by djpeg and pngtopnm and
// compared with the same edits applied one by one through the bitmap calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <set>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "bmp/bmp_caption.h"
#include "bmp/bmp_crop.h"
#include "bmp/bmp_sharpen.h"
#include "decode/bmp_read.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_rotate.h"
#include "bmp/bmp_tone.h"
#include "support/bmp_pictures.h"
#include "picinfo/edit_comment.h"
#include "picinfo/picinfo_write.h"
#include "support/fixtures.h"
#include "support/image_fixtures.h"
#include "support/pty.h"
#include "support/testutil.h"
#include "version/kadrex_version.h"

namespace {

using kt::Pic;
using kt::ProcOptions;

// The edits of a test picture, as the test means them.
struct Edits {
    int crop_x = 0, crop_y = 0, crop_w = 0, crop_h = 0; // crop_w 0: no crop
    double gamma = 1, contrast = 1, rotation = 0;
    std::string caption;
};

// The size of the file in `out` that process `pid` holds open (through /proc), -1 when it
// holds none.
long long open_output_size(pid_t pid, const std::string &out)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    long long size = -1;
    if (DIR *dd = opendir(fds.c_str())) {
        while (dirent *e = readdir(dd)) {
            const std::string fd = fds + "/" + e->d_name;
            char target[4096];
            const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
            struct stat st;
            if (n > 0 && std::string(target, size_t(n)).rfind(out + "/", 0) == 0 && ::stat(fd.c_str(), &st) == 0)
                size = st.st_size;
        }
        closedir(dd);
    }
    return size;
}

// Polls `done` every millisecond until it holds; false after `seconds`, a bound only a hang
// reaches.
template <typename F> bool wait_until(F done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::set<std::string> listing(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void set_mtime(const std::string &path, time_t t)
{
    utimbuf times{t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// A decoded output file: its size and top-down R, G, B colours, through Debian's tools.
struct Decoded {
    int width = 0, height = 0;
    kt::Bytes rgb;
};

Decoded decode(const std::string &path)
{
    const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    auto r = png ? kt::run_program({"/usr/bin/pngtopnm", path}) : kt::run_program({"/usr/bin/djpeg", "-ppm", path});
    Decoded d;
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_TRUE(kt::parse_ppm(r.out, &d.width, &d.height, &d.rgb)) << path;
    return d;
}

// The first value of the first quantisation table of a JPEG file (16 scaled by the quality:
// 3 at quality 90, 8 at 75).
int first_quant_value(const std::string &path)
{
    const std::string bytes = kt::read_file(path);
    const size_t at = bytes.find("\xff\xdb");
    if (at == std::string::npos || at + 5 >= bytes.size()) return -1;
    return static_cast<unsigned char>(bytes[at + 5]);
}

class Export : public ::testing::Test {
protected:
    kt::TempDir dir;

    // A JPEG made by libjpeg: its picture is kt::pixel, of the given size.
    std::string jpeg(const std::string &rel, int w, int h)
    {
        const std::string path = dir.file(rel);
        const size_t slash = rel.rfind('/');
        if (slash != std::string::npos) mkdir_p(rel.substr(0, slash));
        kt::JpegDesc d;
        d.width = w, d.height = h;
        EXPECT_TRUE(kt::make_jpeg(path, d));
        return path;
    }
    void mkdir_p(const std::string &rel)
    {
        std::string acc = dir.path();
        size_t start = 0;
        while (start <= rel.size()) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos) end = rel.size();
            acc += '/';
            acc.append(rel, start, end - start);
            ::mkdir(acc.c_str(), 0755);
            start = end + 1;
        }
    }
    // The edits stored by the program's own writer.
    void store(const std::string &path, int w, int h, const Edits &e, double quality = 90, bool skip = false)
    {
        PICINFO pic{};
        pic.path = path;
        pic.name = path.substr(path.rfind('/') + 1);
        picinfo_set_defaults(&pic, w, h);
        if (e.crop_w) pic.cropped = 1, pic.crop_x = e.crop_x, pic.crop_y = e.crop_y, pic.crop_width = e.crop_w,
                      pic.crop_height = e.crop_h;
        pic.gamma = e.gamma, pic.contrast = e.contrast, pic.rotation = e.rotation, pic.quality = quality;
        pic.skip = skip;
        std::snprintf(pic.caption, sizeof pic.caption, "%s", e.caption.c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(picinfo_write(&pic), 0);
        testing::internal::GetCapturedStdout();
    }
    // A hand-written comment put in by wrjpgcom.
    void wrjpgcom(const std::string &path, const std::string &text)
    {
        auto r = kt::run_program({"/usr/bin/wrjpgcom", "-replace", "-comment", text, path});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(kt::write_file(path, r.out));
    }

    // The edits done one by one through the bitmap calls, with the caption at `caption_size`
    // (in output pixels) and the larger side at most `maxdim` (0: no scaling).
    static void reference(BMPIMAGE *b, const std::string &path, const Edits &e, double caption_size, int maxdim = 0)
    {
        ASSERT_EQ(bmp_read(b, path.c_str(), nullptr), 0);
        if (e.crop_w) bmp_crop(b, e.crop_x, e.crop_y, e.crop_w, e.crop_h);
        bmp_promote_to_24(b);
        if (e.gamma != 1) bmp_gamma_correct(b, b, e.gamma);
        if (e.contrast != 1) bmp_contrast_adjust(b, b, e.contrast);
        bmp_rotate_right_angle(b, int(e.rotation));
        double scale = 1;
        if (maxdim && std::max(b->width, b->height) > maxdim) scale = double(maxdim) / std::max(b->width, b->height);
        if (!e.caption.empty())
            bmp_caption_draw(b, e.caption.c_str(), caption_size / scale, "helvetica", BMP_CAPTION_BOTTOM_CENTRE,
                             nullptr);
        if (scale < 1) {
            Pic scaled;
            const int nx = std::max(1, int(std::lround(b->width * scale)));
            const int ny = std::max(1, int(std::lround(b->height * scale)));
            ASSERT_EQ(bmp_resample(scaled.get(), b, 0, 0, b->width, b->height, nx, ny), 0);
            ASSERT_EQ(bmp_copy(b, scaled.get()), 1);
        }
    }
    // The default caption size: a thirtieth of the output's height, at least 10 pixels.
    static double default_caption(int out_height) { return std::max(10.0, out_height / 30.0); }

    void expect_exact(const std::string &out, BMPIMAGE *ref)
    {
        const Decoded d = decode(out);
        ASSERT_EQ(d.width, ref->width) << out;
        ASSERT_EQ(d.height, ref->height) << out;
        EXPECT_TRUE(d.rgb == kt::colours(ref)) << out;
    }
    // A JPEG output holds the reference as Debian's cjpeg compresses it at the same quality:
    // both decoded by djpeg give the same pixels.
    void expect_jpeg_of(const std::string &out, BMPIMAGE *ref, int quality)
    {
        const std::string ppm = dir.file("reference.ppm"), jpg = dir.file("reference.jpg");
        ASSERT_TRUE(kt::write_file(ppm, kt::ppm(ref->width, ref->height, kt::colours(ref))));
        auto r = kt::run_program({"/usr/bin/cjpeg", "-quality", std::to_string(quality), "-outfile", jpg, ppm});
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded got = decode(out), want = decode(jpg);
        ASSERT_EQ(got.width, ref->width) << out;
        ASSERT_EQ(got.height, ref->height) << out;
        EXPECT_TRUE(got.rgb == want.rgb) << out;
        // And that is the reference within JPEG's rounding.
        double sum = 0;
        const kt::Bytes exact = kt::colours(ref);
        for (size_t i = 0; i < exact.size(); ++i) sum += std::abs(int(got.rgb[i]) - int(exact[i]));
        EXPECT_LT(sum / static_cast<double>(exact.size()), 12.0) << out;
    }
};

TEST_F(Export, WritesEachPictureWithItsEditsInDateOrder)
{
    // a: stored by the program's writer; b: a comment typed by hand; c: no comment at all.
    const std::string a = jpeg("pics/a.jpg", 96, 64), b = jpeg("pics/b.jpg", 80, 60), c = jpeg("pics/c.jpg", 40, 30);
    Edits ea;
    ea.crop_x = 8, ea.crop_y = 4, ea.crop_w = 72, ea.crop_h = 50, ea.gamma = 1.3, ea.contrast = 1.2,
    ea.rotation = 90, ea.caption = "Our garden\nin July\n";
    store(a, 96, 64, ea);
    wrjpgcom(b, "Crop: 50 40 10 5\nRotate: 270\nGamma: 0.8\nQuality: 75\n; a remark\nA hand-written caption\n");
    Edits eb;
    eb.crop_x = 10, eb.crop_y = 5, eb.crop_w = 50, eb.crop_h = 40, eb.rotation = 270, eb.gamma = 0.8;
    eb.caption = "A hand-written caption\n";
    set_mtime(c, 1000000000), set_mtime(a, 1100000000), set_mtime(b, 1200000000);

    auto r = kt::run_kadrex_export({"-o", dir.file("out"), dir.file("pics")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const size_t p1 = r.out.find("Picture 1 of 3: " + c), p2 = r.out.find("Picture 2 of 3: " + a),
                 p3 = r.out.find("Picture 3 of 3: " + b);
    EXPECT_TRUE(p1 != std::string::npos && p1 < p2 && p2 < p3 && p3 != std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Modifying a.jpg..crop..gamma..contrast..rotate..caption..done.\n"), std::string::npos);
    EXPECT_NE(r.out.find("Written: 3, left out: 0, failed: 0.\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir.file("out")), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));

    Pic ra, rb, rc;
    reference(ra.get(), a, ea, default_caption(72));
    reference(rb.get(), b, eb, default_caption(50));
    reference(rc.get(), c, Edits{}, 10);
    expect_jpeg_of(dir.file("out/a.jpg"), ra.get(), 90);
    expect_jpeg_of(dir.file("out/b.jpg"), rb.get(), 75);
    expect_jpeg_of(dir.file("out/c.jpg"), rc.get(), 90);
    EXPECT_EQ(first_quant_value(dir.file("out/a.jpg")), 3); // quality 90
    EXPECT_EQ(first_quant_value(dir.file("out/b.jpg")), 8); // the stored quality 75

    // PNG: exactly the reference chain, with the caption size asked for.
    r = kt::run_kadrex_export({"--png", "--caption-size", "14", dir.file("pics"), "-o", dir.file("png")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(listing(dir.file("png")), (std::set<std::string>{"a.png", "b.png", "c.png"}));
    Pic pa, pb;
    reference(pa.get(), a, ea, 14);
    reference(pb.get(), b, eb, 14);
    expect_exact(dir.file("png/a.png"), pa.get());
    expect_exact(dir.file("png/b.png"), pb.get());
    expect_exact(dir.file("png/c.png"), rc.get()); // no caption: the same as before

    // No caption at size 0; --sharpen sharpens after the tone steps.
    r = kt::run_kadrex_export({"--png", "--caption-size", "0", "--sharpen", "-o", dir.file("plain"), a});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Modifying a.jpg..crop..gamma..contrast..rotate..sharpen..done.\n"), std::string::npos)
        << r.out;
    Pic sa, sharp;
    Edits no_caption = ea;
    no_caption.caption.clear();
    reference(sa.get(), a, no_caption, 0);
    bmp_sharpen(sharp.get(), sa.get());
    expect_exact(dir.file("plain/a.png"), sharp.get());
}

TEST_F(Export, MaxdimScalesByAreaAveraging)
{
    const std::string a = jpeg("a.jpg", 96, 64);
    Edits e;
    e.rotation = 90, e.caption = "Scaled\n";
    store(a, 96, 64, e);
    auto r = kt::run_kadrex_export({"--png", "--maxdim", "40", "-o", dir.file("out"), a});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Written: " + dir.file("out/a.png") + " (27 x 40)"), std::string::npos) << r.out;
    Pic ref;
    reference(ref.get(), a, e, default_caption(40), 40);
    expect_exact(dir.file("out/a.png"), ref.get());

    // A picture already small enough is not scaled.
    r = kt::run_kadrex_export({"--png", "--maxdim", "500", "--caption-size", "0", "-o", dir.file("big"), a});
    EXPECT_NE(r.out.find("(64 x 96)"), std::string::npos) << r.out;
}

TEST_F(Export, IgnoredPicturesAreLeftOutUnlessAskedFor)
{
    const std::string x = jpeg("x.jpg", 32, 24), y = jpeg("y.jpg", 32, 24);
    store(x, 32, 24, Edits{}, 90, true);
    auto r = kt::run_kadrex_export({"-o", dir.file("out"), x, y});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Marked ignore: left out."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Written: 1, left out: 1, failed: 0.\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir.file("out")), (std::set<std::string>{"y.jpg"}));

    r = kt::run_kadrex_export({"--include-ignored", "-o", dir.file("all"), x, y});
    EXPECT_NE(r.out.find("Written: 2, left out: 0, failed: 0.\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir.file("all")), (std::set<std::string>{"x.jpg", "y.jpg"}));
}

TEST_F(Export, UnreadablePicturesAreReportedAndCountedWhileTheOthersAreWritten)
{
    const std::string good = jpeg("good.jpg", 32, 24);
    ASSERT_TRUE(kt::write_file(dir.file("bad.jpg"), "this is no JPEG file"));
    ASSERT_TRUE(kt::write_file(dir.file("list.txt"), good + "\n" + dir.file("missing.jpg") + "\n\n" + dir.path() +
                                                        "\n" + dir.file("bad.jpg") + "\n"));
    auto r = kt::run_kadrex_export({"-o", dir.file("out"), dir.file("list.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Written: 1, left out: 0, failed: 4.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error: cannot read the picture " + dir.file("bad.jpg")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error: not a file that can be read: " + dir.path() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Not a JPEG file"), std::string::npos) << r.err; // libjpeg's own reason
    EXPECT_EQ(listing(dir.file("out")), (std::set<std::string>{"good.jpg"})); // no temporary file left
}

TEST_F(Export, CollidingNamesGetDistinctFiles)
{
    // Three pictures called x.jpg (one X.JPG), told apart by their widths.
    const std::string p1 = jpeg("d1/x.jpg", 16, 8), p2 = jpeg("d2/x.jpg", 24, 8), p3 = jpeg("d3/X.JPG", 32, 8);
    set_mtime(p1, 1000000000), set_mtime(p2, 1100000000), set_mtime(p3, 1200000000);
    auto r = kt::run_kadrex_export({"--caption-size", "0", "-o", dir.file("out"), p3, p1, p2});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listing(dir.file("out")), (std::set<std::string>{"x.jpg", "x-2.jpg", "X-3.JPG"}));
    EXPECT_EQ(decode(dir.file("out/x.jpg")).width, 16);
    EXPECT_EQ(decode(dir.file("out/x-2.jpg")).width, 24);
    EXPECT_EQ(decode(dir.file("out/X-3.JPG")).width, 32);

    // A second export into the same folder replaces nothing there either.
    const std::string before = kt::read_file(dir.file("out/x.jpg"));
    r = kt::run_kadrex_export({"--caption-size", "0", "-o", dir.file("out"), p1});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(kt::read_file(dir.file("out/x.jpg")), before);
    EXPECT_TRUE(kt::file_exists(dir.file("out/x-3.jpg"))); // X-3.JPG is another name here
}

TEST_F(Export, ListFileNamesNeverLeadOutsideTheOutputFolder)
{
    const std::string x = jpeg("x.jpg", 16, 8);
    mkdir_p("work/deep");
    ASSERT_TRUE(kt::write_file(dir.file("work/deep/list.txt"), "../../x.jpg\n..\n../../../" +
                                                                  dir.path().substr(dir.path().rfind('/') + 1) +
                                                                  "/x.jpg\n"));
    const auto root_before = listing(dir.path());
    kt::ProcOptions in_deep;
    in_deep.cwd = dir.file("work/deep");
    auto r = kt::run_kadrex_export({"-o", "out", "list.txt"}, in_deep);
    EXPECT_EQ(r.status, 1) << r.out; // ".." is no picture
    EXPECT_NE(r.out.find("Written: 2, left out: 0, failed: 1.\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir.file("work/deep/out")), (std::set<std::string>{"x.jpg", "x-2.jpg"}));
    EXPECT_EQ(listing(dir.path()), root_before);
    EXPECT_EQ(listing(dir.file("work")), (std::set<std::string>{"deep"}));
    EXPECT_EQ(listing(dir.file("work/deep")), (std::set<std::string>{"list.txt", "out"}));
}

TEST_F(Export, IntoThePicturesOwnFolderNeverReplacesAPicture)
{
    const std::string a = jpeg("a.jpg", 32, 24), b = jpeg("b.jpg", 32, 24);
    Edits e;
    e.crop_w = 10, e.crop_h = 10, e.caption = "caption\n";
    store(a, 32, 24, e);
    const std::string a_bytes = kt::read_file(a), b_bytes = kt::read_file(b);
    auto r = kt::run_kadrex_export({"-o", dir.path(), dir.path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(kt::read_file(a), a_bytes);
    EXPECT_EQ(kt::read_file(b), b_bytes);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a.jpg", "b.jpg", "a-2.jpg", "b-2.jpg"}));
    EXPECT_EQ(decode(dir.file("a-2.jpg")).width, 10);

    // Also not when an output would take the input's own name under another spelling of the path.
    r = kt::run_kadrex_export({"--png", "-o", dir.path() + "/./", a});
    EXPECT_EQ(kt::read_file(a), a_bytes);
    EXPECT_TRUE(kt::file_exists(dir.file("a.png")));
}

TEST_F(Export, NoFontStillWritesThePicture)
{
    const std::string a = jpeg("a.jpg", 32, 24);
    Edits e;
    e.rotation = 90, e.caption = "caption\n";
    store(a, 32, 24, e);
    ASSERT_TRUE(kt::write_file(dir.file("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"));
    kt::ProcOptions no_fonts;
    no_fonts.env = {"FONTCONFIG_FILE=" + dir.file("fonts.conf")};
    auto r = kt::run_kadrex_export({"--png", "-o", dir.file("out"), a}, no_fonts);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Modifying a.jpg..rotate..caption..no font found for \"helvetica\", caption left out..done."),
              std::string::npos)
        << r.out;
    Pic ref;
    Edits no_caption = e;
    no_caption.caption.clear();
    reference(ref.get(), a, no_caption, 0);
    expect_exact(dir.file("out/a.png"), ref.get());
}

TEST_F(Export, OptionsTakeTheirValuesEitherWayAndDoubleDashEndsThem)
{
    const std::string a = jpeg("a.jpg", 96, 64);
    const std::string dash = jpeg("-dash.jpg", 32, 16);
    ProcOptions in_dir;
    in_dir.cwd = dir.path();
    // --opt=VALUE, -oFOLDER, options after the names, and "--" before a name starting with "-".
    auto r = kt::run_kadrex_export({"--maxdim=48", "a.jpg", "--png", "-oout", "--caption-size=0", "--", "-dash.jpg"},
                                   in_dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Written: out/a.png (48 x 32)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Written: out/-dash.png (32 x 16)"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir.file("out")), (std::set<std::string>{"a.png", "-dash.png"}));
    // The same with POSIXLY_CORRECT, which would otherwise end the options at the first name.
    ProcOptions posix = in_dir;
    posix.env = {"POSIXLY_CORRECT=1"};
    r = kt::run_kadrex_export({"a.jpg", "--png", "-o", "posix", "--caption-size=0"}, posix);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(listing(dir.file("posix")), (std::set<std::string>{"a.png"}));

    // After "--" an option's name is a picture name: "--png" is looked for and not found.
    r = kt::run_kadrex_export({"-o", "out2", "--", "--png"}, in_dir);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("No images specified."), std::string::npos) << r.out;
    EXPECT_FALSE(kt::file_exists(dir.file("out2")));

    // Without "--" a name starting with "-" is an unknown option.
    r = kt::run_kadrex_export({"-o", "out3", "-dash.jpg"}, in_dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option -d"), std::string::npos) << r.err;
    EXPECT_FALSE(kt::file_exists(dir.file("out3")));
}

TEST(ExportCommand, VersionAndShortHelp)
{
    auto r = kt::run_kadrex_export({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kadrex-export ") + KADREX_VERSION + " (commit " + KADREX_COMMIT + ")\n");
    EXPECT_EQ(r.err, "");
    // The version wins wherever it stands, as --help does; no picture is read.
    kt::TempDir dir;
    r = kt::run_kadrex_export({"-o", dir.file("out"), "x.jpg", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("kadrex-export ", 0), 0u) << r.out;
    EXPECT_FALSE(kt::file_exists(dir.file("out")));

    const auto help = kt::run_kadrex_export({"--help"});
    r = kt::run_kadrex_export({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help.out);
    // Every option the help lists, in the one table getopt_long reads too.
    for (const char *line : {"  -o FOLDER ", "  -h, --help ", "  --version ", "  --maxdim PIXELS "})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

// A fixture made by a Debian tool; its output replaces the file `out` (or goes to it with -o).
void tool_to_file(const std::vector<std::string> &argv, const std::string &out)
{
    auto r = kt::run_program(argv);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    if (!out.empty()) {
        ASSERT_TRUE(kt::write_file(out, r.out));
    }
}

// Every format is exported at its true size: the size for the scaling and the caption is the
// decoded picture's, and the size-only reading of each format gives that size (or fails).
// Each picture has a caption in its side file and is scaled by --maxdim.
TEST_F(Export, EveryFormatAtItsTrueSizeWithMaxdimAndCaption)
{
    // One 150 x 100 colour picture, in every format a Debian tool writes.
    kt::Bytes rgb;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(kt::pixel(x, y, c));
    const std::string ppm = dir.file("in/photo.ppm");
    mkdir_p("in");
    ASSERT_TRUE(kt::write_file(ppm, kt::ppm(150, 100, rgb)));
    tool_to_file({"/usr/bin/cjpeg", "-quality", "95", ppm}, dir.file("in/photo.jpg"));
    tool_to_file({"/usr/bin/pnmtopng", ppm}, dir.file("in/photo.png"));
    tool_to_file({"/usr/bin/ppmtobmp", ppm}, dir.file("in/photo.bmp"));
    tool_to_file({"/usr/bin/ppmtopgm", ppm}, dir.file("in/grey.pgm"));
    tool_to_file({"/usr/bin/opj_compress", "-i", ppm, "-o", dir.file("in/photo.jp2")}, "");
    tool_to_file({"/usr/bin/opj_compress", "-i", ppm, "-o", dir.file("in/photo.j2k")}, "");
    // A page of 144 x 96 points (300 x 200 pixels at 150 dots per inch) with a red box.
    const std::string ps = "%!PS\n<< /PageSize [144 96] >> setpagedevice\n0 0 1 setrgbcolor 0 0 144 96 rectfill\n"
                           "1 0 0 setrgbcolor 20 10 60 40 rectfill showpage\n";
    ASSERT_TRUE(kt::write_file(dir.file("in/page.ps"), ps));
    ASSERT_TRUE(kt::write_file(dir.file("in/figure.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 96\n"
                                                          "0 1 0 setrgbcolor 10 10 100 50 rectfill showpage\n"));
    tool_to_file({"/usr/bin/ps2pdf", dir.file("in/page.ps"), dir.file("in/page.pdf")}, "");

    struct Case {
        const char *name;
        int maxdim;
    } cases[] = {
        {"photo.jpg", 60}, {"photo.png", 60}, {"photo.bmp", 60},  {"photo.ppm", 60}, {"grey.pgm", 90},
        {"photo.jp2", 60}, {"photo.j2k", 45}, {"page.ps", 120}, {"page.pdf", 120}, {"figure.eps", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string("in/") + c.name);
        std::string stem = c.name;
        stem.resize(stem.rfind('.'));
        std::string side = path;
        side.replace(side.rfind('.'), std::string::npos, ".txt");
        ASSERT_TRUE(kt::write_file(side, std::string("Caption of ") + c.name + "\n"));

        // The size as decoded, and the output the edits give at it.
        Pic decoded;
        ASSERT_EQ(bmp_read(decoded.get(), path.c_str(), nullptr), 0);
        const int w = decoded.get()->width, h = decoded.get()->height;
        ASSERT_GT(std::min(w, h), 40);
        int iw = 0, ih = 0;
        EXPECT_EQ(bmp_info(path.c_str(), &iw, &ih, nullptr, nullptr), 0);
        EXPECT_EQ(iw, w);
        EXPECT_EQ(ih, h);
        const double scale = double(c.maxdim) / std::max(w, h);
        const int ow = int(std::lround(w * scale)), oh = int(std::lround(h * scale));
        Edits e;
        e.caption = std::string("Caption of ") + c.name + "\n";
        Pic ref;
        reference(ref.get(), path, e, std::max(10.0, h * scale / 30.0), c.maxdim);

        const std::string out = dir.file(std::string("out-") + stem + "-" + (c.name + stem.size() + 1));
        auto r = kt::run_kadrex_export({"--png", "--maxdim", std::to_string(c.maxdim), "-o", out, path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("caption..done."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Written: " + out + "/" + stem + ".png (" + std::to_string(ow) + " x " +
                             std::to_string(oh) + ")"),
                  std::string::npos)
            << r.out;
        expect_exact(out + "/" + stem + ".png", ref.get());
    }
}

// A name that stands for no picture is reported on the error stream, one line, and counted as
// failed; the others are still written.
TEST_F(Export, NamesThatFindNothingAreReportedAndCountedAsFailed)
{
    const std::string good = jpeg("garden.jpg", 32, 24);
    mkdir_p("empty");
    ASSERT_TRUE(kt::write_file(dir.file("none.txt"), ""));
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> missing;
        int status;
        const char *summary;
    } cases[] = {
        {{"missing.jpg", "garden.jpg"}, {"missing.jpg"}, 1, "Written: 1, left out: 0, failed: 1.\n"},
        {{"garden.jpg", "nothing*.jpg", "empty"}, {"nothing*.jpg", "empty"}, 1, "Written: 1, left out: 0, failed: 2.\n"},
        {{"none.txt", "garden.jpg"}, {"none.txt"}, 1, "Written: 1, left out: 0, failed: 1.\n"},
        {{"garden.jpg", "g*.jpg"}, {}, 0, "Written: 2, left out: 0, failed: 0.\n"},
        {{"missing.jpg"}, {"missing.jpg"}, 1, "No images specified.\n"},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        std::vector<std::string> args = {"--caption-size", "0", "-o", "out" + std::to_string(++run)};
        args.insert(args.end(), c.names.begin(), c.names.end());
        kt::ProcOptions here;
        here.cwd = dir.path();
        auto r = kt::run_kadrex_export(args, here);
        EXPECT_EQ(r.status, c.status) << r.out;
        std::string err;
        for (const auto &m : c.missing) err += "kadrex-export: no picture found for " + m + "\n";
        EXPECT_EQ(r.err, err);
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    }
}

// A wildcard never stands for "." or "..": they are no pictures of the folder.
TEST_F(Export, WildcardsNeverMatchTheFolderItselfOrItsParent)
{
    jpeg("a/x.jpg", 16, 8);
    jpeg("a/.y.jpg", 16, 8);
    for (const char *pattern : {"a/*", "a/.*", "a/?", "a/??", "a/*.", "a/.?"}) {
        SCOPED_TRACE(pattern);
        kt::ProcOptions here;
        here.cwd = dir.path();
        auto r = kt::run_kadrex_export({"--caption-size", "0", "-o", "out", pattern}, here);
        EXPECT_EQ(r.out.find("a/."), r.out.find("a/.y.jpg")) << r.out; // nothing but the hidden picture
        EXPECT_EQ(r.out.find("failed: 1"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("failed: 2"), std::string::npos) << r.out;
    }
    kt::ProcOptions here;
    here.cwd = dir.path();
    auto r = kt::run_kadrex_export({"--caption-size", "0", "-o", "out", "a/*"}, here);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Written: 2, left out: 0, failed: 0.\n"), std::string::npos) << r.out;
}

// Killed while it writes a large picture, the export leaves no partial file behind: the file
// gets its name only once it is complete.
TEST_F(Export, AKilledExportLeavesNoPartialFile)
{
    kt::JpegDesc d;
    d.width = 3000, d.height = 2000;
    d.rows = [](int y, unsigned char *row) {
        for (int x = 0; x < 3000 * 3; ++x) row[x] = static_cast<unsigned char>((x * 13 + y * 7 + (x * y) % 11) & 0xFF);
    };
    const std::string big = dir.file("big.jpg");
    ASSERT_TRUE(kt::make_jpeg(big, d));
    const std::string out = dir.file("out");
    // The size of the complete file, from a run left alone.
    const std::string ref = dir.file("ref");
    auto r0 = kt::run_kadrex_export({"--png", "--caption-size", "0", "-o", ref, big});
    ASSERT_EQ(r0.status, 0) << r0.out;
    struct stat ref_st;
    ASSERT_EQ(::stat((ref + "/big.png").c_str(), &ref_st), 0);
    // Killed at moments spread over the writing, each known by what the program has written:
    // as soon as the output file is open, then once it holds a tenth ... nineteen twentieths of
    // the picture's bytes (or, on a machine that let it finish first, once it closed the file).
    for (double part : {0.0, 0.1, 0.4, 0.7, 0.95}) {
        SCOPED_TRACE(part);
        std::vector<std::string> argv = {kt::kadrex_export_bin(), "--png", "--caption-size", "0", "-o", out, big};
        const int devnull = ::open("/dev/null", O_RDWR);
        const pid_t pid = kt::spawn(argv, {}, devnull, devnull, devnull);
        ::close(devnull);
        ASSERT_GT(pid, 0);
        // Wait until the program holds a file in the output folder open for writing.
        const bool writing = wait_until([&] { return open_output_size(pid, out) >= 0; }, 60);
        if (!writing) ::kill(pid, SIGKILL);
        ASSERT_TRUE(writing);
        const auto wanted = static_cast<long long>(part * static_cast<double>(ref_st.st_size));
        wait_until(
            [&] {
                const long long size = open_output_size(pid, out);
                return size < 0 || size >= wanted;
            },
            60);
        ::kill(pid, SIGKILL);
        kt::wait_status(pid);
        // Nothing, or complete pictures under their own names.
        for (const std::string &name : listing(out)) {
            EXPECT_EQ(name.rfind("big", 0), 0u) << name;
            EXPECT_EQ(decode(out + "/" + name).width, 3000) << name;
        }
    }
    // And a run that is left alone writes the picture.
    auto r = kt::run_kadrex_export({"--png", "--caption-size", "0", "-o", out, big});
    EXPECT_EQ(r.status, 0) << r.out;
}

// A first comment another program wrote is no caption: the export draws a caption only from
// an edit comment or from the side file. The editor still shows such a comment.
TEST_F(Export, ForeignCommentsAreNotDrawnAsCaptions)
{
    struct Case {
        const char *comment; // put in by wrjpgcom; empty: none
        const char *side;    // side file; empty: none
        const char *drawn;   // the caption expected on the picture
    } cases[] = {
        {"Created with GIMP", "", ""},
        {"CREATOR: gd-jpeg v1.0 (using IJG JPEG v80), quality = 90\n", "", ""},
        {"Created with GIMP", "Hello\nfrom the side file\n", "Hello\nfrom the side file\n"},
        {"Date: 7-09-2011\nTime: 2:05pm\nOur garden\n", "", "Our garden\n"},
        {"Our garden\nSkip: no\n", "", "Our garden\n"},
        {"", "Side only\n", "Side only\n"},
        {"Just words\nImageDescription\nGamma: 1.2\n", "", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment);
        std::string name = "p";
        name += std::to_string(++n);
        const std::string path = jpeg(name + ".jpg", 120, 80);
        if (c.comment[0]) wrjpgcom(path, c.comment);
        if (c.side[0]) {
            ASSERT_TRUE(kt::write_file(dir.file(name + ".txt"), c.side));
        }
        auto r = kt::run_kadrex_export({"--png", "--caption-size", "14", "-o", dir.file("out"), path});
        EXPECT_EQ(r.status, 0) << r.out;
        Edits e;
        e.caption = c.drawn;
        Pic ref;
        reference(ref.get(), path, e, 14);
        expect_exact(dir.file("out/" + name + ".png"), ref.get());
    }

    // The editor shows the foreign comment as the picture's caption, as ever.
    const std::string gimp = jpeg("shown.jpg", 32, 24);
    wrjpgcom(gimp, "Created with GIMP");
    kt::ProcOptions no_display;
    no_display.env = {"DISPLAY"};
    auto r = kt::run_kadrex({gimp}, no_display);
    EXPECT_NE(r.out.find("Created with GIMP"), std::string::npos) << r.out;
}

// Transparent PNGs of every kind are put over white: a box on a transparent (black)
// background becomes the box on white.
TEST_F(Export, TransparentPngsArePutOverWhite)
{
    // A 40 x 30 picture: a coloured box on a transparent background, made by ImageMagick in
    // each of the ways PNG stores transparency.
    struct Case {
        const char *name;
        std::vector<std::string> options; // what makes the file's kind
        const char *format;
    } cases[] = {
        {"rgba.png", {"-define", "png:color-type=6"}, "PNG:"},
        {"grey-alpha.png", {"-colorspace", "Gray", "-define", "png:color-type=4"}, "PNG:"},
        {"palette-trns.png", {}, "PNG8:"},
        {"grey-trns.png", {"-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"}, "PNG:"},
        {"rgb-trns.png", {"-define", "png:color-type=2"}, "PNG:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/bin/convert", "-size", "40x30", "xc:none", "-fill", "#336699",
                                         "-draw", "rectangle 10,10 29,19"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(c.format + dir.file(c.name));
        tool_to_file(argv, "");
        // The colours stored under the transparency, as netpbm reads them without it.
        auto plain = kt::run_program({"/usr/bin/pngtopnm", dir.file(c.name)});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const kt::Pnm under = kt::parse_pnm(plain.out);
        ASSERT_EQ(under.width, 40);
        const unsigned shift = under.maxval == 65535 ? 8 : 0; // 16-bit files: the high byte is kept
        ASSERT_EQ(under.maxval >> shift, 255u);

        auto r = kt::run_kadrex_export({"--png", "--caption-size", "0", "-o", dir.file("out"), dir.file(c.name)});
        EXPECT_EQ(r.status, 0) << r.out;
        const Decoded d = decode(dir.file("out/" + std::string(c.name)));
        ASSERT_EQ(d.width, 40);
        ASSERT_EQ(d.height, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool box = x >= 10 && x <= 29 && y >= 10 && y <= 19;
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t i = size_t((y * 40 + x) * 3 + ch);
                    const unsigned stored = under.at(x, y, under.channels == 1 ? 0 : ch) >> shift;
                    if (box) {
                        ASSERT_EQ(d.rgb[i], stored) << x << "," << y;
                    } else {
                        ASSERT_NE(stored, 255u) << x << "," << y; // not white underneath
                        ASSERT_EQ(d.rgb[i], 255) << x << "," << y;
                    }
                }
            }
    }
}

TEST(ExportCommand, HelpAndWrongCommandLines)
{
    auto r = kt::run_kadrex_export({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: kadrex-export [options] -o FOLDER NAME...\n", 0), 0u) << r.out;
    for (const char *opt : {"--png", "--sharpen", "--caption-size", "--maxdim", "--include-ignored"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;

    kt::TempDir dir;
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"x.jpg"},
        {"-o", dir.path()},
        {"-o"},
        {"-o", dir.path(), "--frobnicate", "x.jpg"},
        {"-o", dir.path(), "--maxdim", "abc", "x.jpg"},
        {"-o", dir.path(), "--maxdim", "0", "x.jpg"},
        {"-o", dir.path(), "--maxdim", "12.5", "x.jpg"},
        {"-o", dir.path(), "--caption-size", "-1", "x.jpg"},
        {"-o", dir.path(), "x.jpg", "--caption-size"},
        {"-o", dir.path(), "--maxdim=", "x.jpg"},
        {"-o", dir.path(), "--caption-size=-2", "x.jpg"},
        {"-o", dir.path(), "--png=yes", "x.jpg"},
        {"-o=", "x.jpg", "--frobnicate=1"},
        {"-x", "-o", dir.path(), "x.jpg"},
        {"-o", ""},
    };
    for (const auto &args : wrong) {
        r = kt::run_kadrex_export(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err.find("Try 'kadrex-export --help'."), std::string::npos);
    }
    r = kt::run_kadrex_export({"-o", dir.file("out"), dir.file("nothing*.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("No images specified."), std::string::npos);
    EXPECT_FALSE(kt::file_exists(dir.file("out")));
}

} // namespace

// Pictures decoded ahead on other threads give the same files and the same messages as one
// picture at a time: edited, grey, not JPEG, damaged and unreadable pictures among them.
TEST_F(Export, JobsWriteTheSameFilesAsOneAtATime)
{
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        const std::string p = jpeg("pics/p" + std::to_string(i) + ".jpg", 90 + 7 * i, 60 + 5 * i);
        set_mtime(p, 1000000000 + i * 100);
        names.push_back(p);
    }
    wrjpgcom(names[1], "Crop: 50 40 10 5\nRotate: 270\nGamma: 0.8\nQuality: 75\nA caption\n");
    wrjpgcom(names[3], "Contrast: 1.4\nSkip: yes\n");
    const std::string whole = kt::read_file(names[4]);
    ASSERT_TRUE(kt::write_file(dir.file("pics/p4.jpg"), whole.substr(0, whole.size() * 2 / 3))); // cut short
    set_mtime(names[4], 1000000400);
    ASSERT_TRUE(kt::write_file(dir.file("pics/q.jpg"), "not a picture"));
    set_mtime(dir.file("pics/q.jpg"), 1000000250);

    std::string first_out;
    for (const char *jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir.file(std::string("out") + jobs);
        auto r = kt::run_kadrex_export({"-j", jobs, "-o", out, dir.file("pics")});
        EXPECT_EQ(r.status, 1) << r.out << r.err; // q.jpg fails
        std::string shown = r.out;
        for (size_t pos; (pos = shown.find(out)) != std::string::npos;) shown.replace(pos, out.size(), "OUT");
        if (first_out.empty()) {
            first_out = shown;
            EXPECT_NE(shown.find("Written: 5, left out: 1, failed: 1.\n"), std::string::npos) << shown;
            continue;
        }
        EXPECT_EQ(shown, first_out);
        const auto files = listing(out);
        EXPECT_EQ(files, listing(dir.file("out1")));
        for (const std::string &f : files)
            EXPECT_TRUE(kt::read_file(out + "/" + f) == kt::read_file(dir.file("out1/" + f))) << f;
    }
}

// Several pictures at a time are exported on threads of the program: every new task it makes
// (as strace sees it, whatever the C library calls it) shares its memory and is a thread, and
// no process is forked.
TEST_F(Export, SeveralAtATimeForkNothing)
{
    for (int i = 0; i < 5; ++i) {
        const std::string p = jpeg("pics/p" + std::to_string(i) + ".jpg", 80 + 6 * i, 60 + 4 * i);
        set_mtime(p, 1000000000 + i * 100);
    }
    wrjpgcom(dir.file("pics/p2.jpg"), "Crop: 50 40 10 5\nRotate: 90\nA caption\n");
    const std::string trace = dir.file("trace.txt");
    kt::ProcOptions traced;
    // The leak check of the sanitizer build can't run under a tracer; the rest of it can.
    const char *asan = std::getenv("ASAN_OPTIONS");
    traced.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0");
    auto r = kt::run_program({"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3,fork,vfork",
                              kt::kadrex_export_bin(), "-j", "2", "-o", dir.file("out"), dir.file("pics")},
                             traced);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Written: 5, left out: 0, failed: 0.\n"), std::string::npos) << r.out;
    const std::string calls = kt::read_file(trace);
    int made = 0;
    size_t at = 0;
    for (size_t end; (end = calls.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = calls.substr(at, end - at);
        if (line.find("fork(") != std::string::npos || line.find("clone") != std::string::npos) {
            ++made;
            EXPECT_NE(line.find("CLONE_THREAD"), std::string::npos) << line;
        }
    }
    EXPECT_GE(made, 2) << calls; // the two threads at least
}

// Several pictures at a time: names that clash with each other and with a file already in the
// folder, pictures that fail with libjpeg's words on the error stream, captions, edits and
// scaling. Every run writes the same bytes under the same names and prints the same text on
// both streams, in the pictures' order, as one picture at a time.
TEST_F(Export, SeveralAtATimeKeepNamesMessagesAndBytes)
{
    struct Made {
        std::string rel;
        int w, h;
    };
    const Made made[] = {{"a/x.jpg", 120, 90}, {"b/x.jpg", 100, 80}, {"c/X.JPG", 90, 120}, {"d/y.jpg", 140, 100},
                         {"d/z.jpg", 80, 60},  {"e/y.jpg", 110, 70}, {"e/w.jpg", 96, 96}};
    std::vector<std::string> paths;
    for (const Made &m : made) paths.push_back(jpeg(m.rel, m.w, m.h));
    Edits crop;
    crop.crop_x = 10, crop.crop_y = 5, crop.crop_w = 80, crop.crop_h = 60, crop.rotation = 90, crop.gamma = 1.3;
    crop.caption = "First line\nSecond line";
    store(paths[0], 120, 90, crop);
    Edits tone;
    tone.contrast = 1.4, tone.caption = "Only a caption";
    store(paths[2], 90, 120, tone, 70);
    wrjpgcom(paths[3], "Rotate: 180\nGamma: 0.7\nThe pier\n");
    wrjpgcom(paths[5], "Skip: yes\n");
    // Two that fail, each with libjpeg's own reason on the error stream, and one cut short,
    // which libjpeg warns about and still decodes.
    ASSERT_TRUE(kt::write_file(dir.file("d/bad.jpg"), "this is no JPEG file"));
    ASSERT_TRUE(kt::write_file(dir.file("e/empty.jpg"), ""));
    const std::string whole = kt::read_file(paths[4]);
    ASSERT_TRUE(kt::write_file(paths[4], whole.substr(0, whole.size() * 3 / 4)));
    paths.push_back(dir.file("d/bad.jpg"));
    paths.push_back(dir.file("e/empty.jpg"));
    for (size_t i = 0; i < paths.size(); ++i) set_mtime(paths[(i * 5) % paths.size()], 1000000000 + time_t(i) * 60);

    struct Run {
        kt::ProcResult r;
        std::string out_folder;
    };
    std::vector<Run> runs;
    for (const char *jobs : {"1", "2", "4"}) {
        const std::string out = dir.file(std::string("out") + jobs);
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        ASSERT_TRUE(kt::write_file(out + "/x-2.jpg", "already here"));
        std::vector<std::string> args = {"-j", jobs, "--maxdim", "100", "-o", out, dir.file("a"), dir.file("b"),
                                         dir.file("c"), dir.file("d/*.jpg"), dir.file("e")};
        // -j 4 with the names in another order: the date order is the same.
        if (std::string(jobs) == "4") std::reverse(args.begin() + 6, args.end());
        Run run{kt::run_kadrex_export(args), out};
        for (std::string *text : {&run.r.out, &run.r.err})
            for (size_t pos; (pos = text->find(out)) != std::string::npos;) text->replace(pos, out.size(), "OUT");
        runs.push_back(run);
    }
    const Run &one = runs[0];
    EXPECT_EQ(one.r.status, 1);
    EXPECT_NE(one.r.out.find("Written: 6, left out: 1, failed: 2.\n"), std::string::npos) << one.r.out;
    EXPECT_NE(one.r.err.find("Not a JPEG file"), std::string::npos) << one.r.err;
    EXPECT_NE(one.r.err.find("Premature end of JPEG file"), std::string::npos) << one.r.err;
    // The clashing names: x.jpg first, then past the file that was there.
    EXPECT_NE(one.r.out.find("Written: OUT/x.jpg"), std::string::npos) << one.r.out;
    EXPECT_NE(one.r.out.find("Written: OUT/x-3.jpg"), std::string::npos) << one.r.out;
    EXPECT_NE(one.r.out.find("Written: OUT/X-2.JPG"), std::string::npos) << one.r.out; // another name here
    EXPECT_EQ(kt::read_file(one.out_folder + "/x-2.jpg"), "already here");
    const auto files = listing(one.out_folder);
    EXPECT_EQ(files.size(), 7u);
    for (size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(k);
        const Run &run = runs[k];
        EXPECT_EQ(run.r.status, one.r.status);
        EXPECT_EQ(run.r.out, one.r.out);
        EXPECT_EQ(run.r.err, one.r.err);
        EXPECT_EQ(listing(run.out_folder), files);
        for (const std::string &f : files)
            EXPECT_TRUE(kt::read_file(run.out_folder + "/" + f) == kt::read_file(one.out_folder + "/" + f)) << f;
    }
}

// On a terminal a file name's control characters are shown escaped, also in the messages a
// worker printed into a file and the program shows later; and they are the same as one at a
// time.
TEST_F(Export, SeveralAtATimeOnATerminalShowNamesEscaped)
{
    const std::string odd = jpeg("pics/a\x1b[31mred.jpg", 40, 30);
    set_mtime(odd, 1000000000);
    const std::string plain = jpeg("pics/b.jpg", 40, 30);
    set_mtime(plain, 1000000060);
    std::string first;
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir.file(std::string("out") + jobs);
        auto r = kt::run_program_pty({kt::kadrex_export_bin(), "-j", jobs, "-o", out, dir.file("pics")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("No comments in JPEG file " + dir.file("pics/a\\033[31mred.jpg")), std::string::npos)
            << r.out;
        for (size_t pos; (pos = r.out.find(out)) != std::string::npos;) r.out.replace(pos, out.size(), "OUT");
        if (first.empty()) first = r.out;
        else EXPECT_EQ(r.out, first);
    }
}
