// The table of formats: every extension in any letter case, the first bytes of every format,
// where the edits of each live, and the folders each program gathers by it (kadrex: "*.jpg";
// the slideshow, the album and the export: every picture format, never a document page, which
// is taken only when named).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decode/bmp_read.h"
#include "decode/picture_formats.h"
#include "export/export.h"
#include "gather/picture_names.h"
#include "kadrex/cmdline.h"
#include "show/show_order.h"
#include "support/bmp_files.h"
#include "support/fixtures.h"
#include "support/image_fixtures.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using kt::MsgStream;
using kt::Record;

unsigned value(int x, int y, int c) { return kt::pixel(x, y, c); }

// A small file of each format of the table, made by our own code or Debian's tools, and the
// size it decodes to (0 for a document page, which is not decoded here).
struct Sample {
    std::string bytes;
    int width = 0, height = 0;
};

std::map<std::string, Sample> samples(const kt::TempDir &dir)
{
    kt::JpegDesc jpeg;
    jpeg.width = 20;
    jpeg.height = 10;
    std::string png;
    kt::run_tool("pnmtopng", {}, kt::pnm_bytes(6, 7, 5, 255, value), &png);
    // Today's photo formats, made from a small JPEG by their Debian tools.
    kt::JpegDesc photo;
    photo.width = 18;
    photo.height = 12;
    const std::string from = dir.file("sample-source.jpg");
    kt::write_file(from, kt::make_jpeg_bytes(photo));
    const auto made = [&](const std::string &tool, std::vector<std::string> args, const std::string &name) {
        const std::string out = dir.file(name);
        args.push_back(out);
        EXPECT_TRUE(kt::run_tool(tool, args)) << tool;
        return kt::read_file(out);
    };
    return {
        {"HEIF", {made("heif-enc", {"-q", "90", from, "-o"}, "sample.heic"), 18, 12}},
        {"AVIF", {made("heif-enc", {"-A", "-q", "90", from, "-o"}, "sample.avif"), 18, 12}},
        {"WebP", {made("cwebp", {"-quiet", from, "-o"}, "sample.webp"), 18, 12}},
        {"JPEG XL", {made("cjxl", {"--quiet", from}, "sample.jxl"), 18, 12}},
        {"JPEG", {kt::make_jpeg_bytes(jpeg), 20, 10}},
        {"PNG", {png, 7, 5}},
        {"JPEG 2000", {kt::read_file(kt::make_jpeg2000(dir, "sample.jp2", 6, 4, 3, 8, value)), 6, 4}},
        {"PNM", {kt::pnm_bytes(5, 6, 3, 255, value), 6, 3}},
        {"PDF", {"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n%%EOF\n", 0, 0}},
        {"PostScript", {"%!PS-Adobe-3.0\nnewpath 0 0 moveto 10 10 lineto stroke showpage\n", 0, 0}},
        {"BMP", {kt::bmp_file(6, 5, 24), 6, 5}},
    };
}

// The extension in lower case, upper case, capitalised and alternating.
std::vector<std::string> letter_cases(std::string_view ext)
{
    std::string lower(ext), upper(ext), capital(ext), mixed(ext);
    for (size_t i = 0; i < ext.size(); ++i) {
        const auto c = static_cast<unsigned char>(ext[i]);
        upper[i] = static_cast<char>(std::toupper(c));
        mixed[i] = static_cast<char>(i % 2 ? std::toupper(c) : c);
    }
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    return {lower, upper, capital, mixed};
}

TEST(PictureFormats, EveryExtensionInAnyLetterCase)
{
    std::set<std::string> seen;
    for (const PictureFormat &f : decode_formats()) {
        ASSERT_FALSE(f.extensions.empty()) << f.name;
        for (std::string_view ext : f.extensions) {
            EXPECT_TRUE(seen.insert(std::string(ext)).second) << ext << " in two entries";
            for (const std::string &e : letter_cases(ext)) {
                for (const std::string &name : {"photo." + e, "a.b/c.d." + e, "/x/" + std::string(".") + e}) {
                    SCOPED_TRACE(name);
                    EXPECT_EQ(decode_format_for_name(name), &f);
                    EXPECT_EQ(decode_gathered_from_folders(name), f.kind == FormatKind::picture);
                }
            }
        }
    }
    for (const char *name : {"photo", "photo.jpg.txt", "photo.jpgx", "photo.xpng", "photo.", "jpg.dir/photo"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decode_format_for_name(name), nullptr);
        EXPECT_FALSE(decode_gathered_from_folders(name));
    }
    // A name without a dot is read by the format it names, as ever, but no folder gives it.
    EXPECT_EQ(decode_format_for_name("png"), decode_format_for_name("x.png"));
    EXPECT_FALSE(decode_gathered_from_folders("png"));
    // JPEG is the one format that keeps its edits in the file.
    EXPECT_EQ(decode_format_for_name("x.jfif"), &decode_jpeg_format());
    for (const PictureFormat &f : decode_formats())
        EXPECT_EQ(f.edits == FormatEdits::in_file, &f == &decode_jpeg_format()) << f.name;
}

TEST(PictureFormats, FirstBytesOfEachFormat)
{
    kt::TempDir dir;
    const std::map<std::string, Sample> made = samples(dir);
    for (const PictureFormat &f : decode_formats()) {
        SCOPED_TRACE(std::string(f.name));
        const auto it = made.find(std::string(f.name));
        ASSERT_NE(it, made.end()) << "a sample of every format in the table";
        const Sample &s = it->second;
        EXPECT_EQ(decode_format_for_bytes(s.bytes), &f);
        EXPECT_EQ(decode_edits_of_bytes(s.bytes), f.edits);
        // Under a name that gives no format a picture is read by its first bytes (only the BMP
        // reader, the one for files of no format, warns); a document page is rendered only
        // under its own extension, so it goes to the BMP reader.
        const std::string path = dir.file("unnamed-" + std::to_string(&f - decode_formats().data()));
        ASSERT_TRUE(kt::write_file(path, s.bytes));
        EXPECT_EQ(decode_format_of_file(path.c_str()), &f);
        bool by_name = true;
        const PictureFormat &read_as = decode_format_to_read(path.c_str(), &by_name);
        EXPECT_FALSE(by_name);
        EXPECT_EQ(decode_edits_of_file(path.c_str()), f.edits);
        if (f.kind == FormatKind::page) {
            EXPECT_EQ(read_as.read, bmp_bmp_read);
            MsgStream msg;
            EXPECT_LT(bmp_info(path.c_str(), nullptr, nullptr, nullptr, msg.get()), 0);
            EXPECT_EQ(msg.text().rfind("Warning:  file " + path + " has no extension.  Treating as BMP file.\n", 0), 0u)
                << msg.text();
            continue;
        }
        EXPECT_EQ(&read_as, &f);
        MsgStream msg;
        int w = 0, h = 0, bits = 0;
        EXPECT_EQ(bmp_info(path.c_str(), &w, &h, &bits, msg.get()), 0) << msg.text();
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        Record r;
        EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), nullptr), 0);
        EXPECT_EQ(r.bmp.width, s.width);
        EXPECT_EQ(r.bmp.height, s.height);
        EXPECT_EQ(msg.text().find("Treating as BMP") != std::string::npos, f.read == bmp_bmp_read) << msg.text();
    }
    // The other signatures, and bytes of no format.
    const std::string j2k = kt::read_file(kt::make_jpeg2000(dir, "sample.j2k", 6, 4, 1, 8, value));
    const struct {
        std::string bytes;
        const char *format; // null: none
    } cases[] = {
        {j2k, "JPEG 2000"},
        {kt::pnm_bytes(1, 4, 4, 1, value), "PNM"},
        {kt::pnm_bytes(3, 4, 4, 255, value), "PNM"},
        {"P7\nWIDTH 4\n", nullptr},
        {"P5x", nullptr},
        {"\xC5\xD0\xD3\xC6\x20\x00\x00\x00", "PostScript"},
        {"\xFF\xD8", nullptr}, // too short to tell
        {"\xFF\xD8\x00\x00", nullptr},
        {"GIF89a", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 8));
        const PictureFormat *f = decode_format_for_bytes(c.bytes);
        EXPECT_EQ(f ? std::string(f->name) : std::string("none"), c.format ? c.format : "none");
    }
    // Where the edits go: a file too short to tell, or missing, is left to the comment writer,
    // which says why it can't be written.
    const std::string two = dir.file("two.png");
    ASSERT_TRUE(kt::write_file(two, "\xFF\xD8"));
    EXPECT_EQ(decode_edits_of_file(two.c_str()), FormatEdits::in_file);
    EXPECT_EQ(decode_edits_of_file(dir.file("missing.jpg").c_str()), FormatEdits::in_file);
}

// The export's JPEG copies keep a name with an extension of JPEG files; others get ".jpg".
TEST(PictureFormats, ExportKeepsAJpegName)
{
    const struct {
        const char *name, *jpeg, *png;
    } cases[] = {
        {"a.jpg", "a.jpg", "a.png"},      {"dir/b.JPEG", "b.JPEG", "b.png"}, {"c.jpe", "c.jpe", "c.png"},
        {"d.JfIf", "d.JfIf", "d.png"},    {"e.png", "e.jpg", "e.png"},       {"f.jpg.bmp", "f.jpg.jpg", "f.jpg.png"},
        {"g", "g.jpg", "g.png"},          {".jpe", ".jpe.jpg", ".jpe.png"},  {"h.pdf", "h.jpg", "h.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        ASSERT_EQ(export_output_name(out, sizeof out, c.name, 0, 1), 1);
        EXPECT_STREQ(out, c.jpeg);
        ASSERT_EQ(export_output_name(out, sizeof out, c.name, 1, 1), 1);
        EXPECT_STREQ(out, c.png);
    }
}

// ---- the folders each program gathers ----

// A folder with a file of every extension of the table in two letter cases, and files no
// program gathers from a folder: the file names made, by format.
struct MixedFolder {
    kt::TempDir work; // where the samples are made
    kt::TempDir dir;
    std::string folder = dir.file("mixed");
    std::map<std::string, const PictureFormat *> names; // file name: its format
    std::vector<std::string> others;                     // of no format

    MixedFolder()
    {
        fs::create_directories(folder);
        const std::map<std::string, Sample> made = samples(work);
        for (const PictureFormat &f : decode_formats()) {
            int k = 0;
            for (std::string_view ext : f.extensions) {
                for (const std::string &e : {letter_cases(ext)[0], letter_cases(ext)[1]}) {
                    // Distinct stems, so that every copy the export and the album write has a name.
                    std::string stem(f.name);
                    std::replace(stem.begin(), stem.end(), ' ', '_');
                    const std::string name = stem + "-" + std::to_string(k++) + "." + e;
                    EXPECT_TRUE(kt::write_file(folder + "/" + name, made.at(std::string(f.name)).bytes));
                    names[name] = &f;
                }
            }
        }
        for (const char *other : {"notes.dat", "noext", "picture.jpg.bak"}) {
            EXPECT_TRUE(kt::write_file(folder + "/" + other, kt::bmp_file(6, 5, 24)));
            others.push_back(other);
        }
    }

    // The names of the files whose format passes `keep`.
    std::set<std::string> where(const std::function<bool(std::string_view name, const PictureFormat &)> &keep) const
    {
        std::set<std::string> out;
        for (const auto &[name, f] : names)
            if (keep(name, *f)) out.insert(name);
        return out;
    }
    std::set<std::string> jpg_files() const
    {
        return where([](std::string_view name, const PictureFormat &) {
            const std::string_view ext = name.substr(name.rfind('.') + 1);
            return ext == "jpg" || ext == "JPG";
        });
    }
    std::set<std::string> picture_files() const
    {
        return where([](std::string_view, const PictureFormat &f) { return f.kind == FormatKind::picture; });
    }
    std::vector<std::string> pages() const
    {
        std::vector<std::string> out;
        for (const auto &[name, f] : names)
            if (f->kind == FormatKind::page) out.push_back(folder + "/" + name);
        return out;
    }
};

std::string base_name(const std::string &path) { return fs::path(path).filename().string(); }

std::set<std::string> gathered(const std::vector<std::string> &names, GatherFolders folders)
{
    int total = 0;
    for (const auto &n : names) cmdline_add_pictures(n.c_str(), &total, 0, nullptr, folders);
    std::vector<PICINFO> pics(static_cast<size_t>(total));
    int stored = 0;
    for (const auto &n : names) cmdline_add_pictures(n.c_str(), &stored, total, pics.data(), folders);
    EXPECT_EQ(stored, total);
    std::set<std::string> out;
    for (int i = 0; i < stored; ++i) out.insert(pics[static_cast<size_t>(i)].name);
    return out;
}

TEST(PictureFormatsGather, EachProgramsFolders)
{
    MixedFolder m;
    ASSERT_GE(m.jpg_files().size(), 2u);
    ASSERT_FALSE(m.pages().empty());
    EXPECT_EQ(gathered({m.folder}, GatherFolders::jpg_files), m.jpg_files());
    EXPECT_EQ(gathered({m.folder}, GatherFolders::picture_files), m.picture_files());

    // kadrex: its command line as its main reads it.
    {
        std::vector<std::string> args = {"kadrex", m.folder};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int count = 0, start = 0, maxdim = 0;
        double ar = 0;
        testing::internal::CaptureStdout();
        parse_cmdline(2, argv.data(), &count, &start, &maxdim, &ar, nullptr);
        std::vector<PICINFO> pics(static_cast<size_t>(count));
        parse_cmdline(2, argv.data(), &count, &start, &maxdim, &ar, pics.data());
        testing::internal::GetCapturedStdout();
        std::set<std::string> got;
        for (const PICINFO &p : pics) got.insert(p.name);
        EXPECT_EQ(got, m.jpg_files());
    }
    // kadrex-show: its gathering, also with -r from the folder above.
    for (bool recursive : {false, true}) {
        std::set<std::string> got;
        for (const ShowEntry &e : show_gather({recursive ? m.dir.path() : m.folder}, recursive, nullptr))
            got.insert(e.name);
        EXPECT_EQ(got, m.picture_files()) << "recursive " << recursive;
    }
}

// The export and the album as processes: one copy for each picture file of the folder, none
// for the document pages (no Ghostscript is started: none is looked for).
TEST(PictureFormatsGather, ExportAndAlbumFolders)
{
    MixedFolder m;
    std::set<std::string> stems;
    for (const std::string &name : m.picture_files()) stems.insert(name.substr(0, name.rfind('.')));

    const std::string out = m.dir.file("export");
    const kt::ProcResult r = kt::run_kadrex_export({"-o", out, m.folder}, {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::set<std::string> exported;
    for (const auto &e : fs::directory_iterator(out)) exported.insert(e.path().stem().string());
    EXPECT_EQ(exported, stems);

    const std::string album = m.dir.file("album");
    kt::ProcOptions opts;
    opts.env = {"HOME=" + m.dir.path()};
    const kt::ProcResult a = kt::run_program({KADREX_ALBUM_BIN, "-o", album, m.folder}, opts);
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    std::set<std::string> thumbnails;
    for (const auto &e : fs::directory_iterator(album + "/img")) {
        const std::string n = e.path().filename().string();
        if (n.size() > 6 && n.compare(n.size() - 6, 6, "-t.jpg") == 0) thumbnails.insert(n.substr(0, n.size() - 6));
    }
    EXPECT_EQ(thumbnails.size(), stems.size()) << a.out;
}

// A document page is taken when named one by one (by its name or a wildcard), by every program.
TEST(PictureFormatsGather, PagesTakenWhenNamed)
{
    MixedFolder m;
    const std::vector<std::string> pages = m.pages();
    std::set<std::string> names;
    for (const std::string &p : pages) names.insert(base_name(p));
    EXPECT_EQ(gathered(pages, GatherFolders::jpg_files), names);
    EXPECT_EQ(gathered(pages, GatherFolders::picture_files), names);
    EXPECT_EQ(gathered({m.folder + "/PDF-*"}, GatherFolders::picture_files).size(), 2u);
    std::set<std::string> shown;
    for (const ShowEntry &e : show_gather(pages, false, nullptr)) shown.insert(e.name);
    EXPECT_EQ(shown, names);
}

} // namespace
