// The metadata kadrex-export carries into its JPEG copies, checked on real files: a photo made
// with exiftool (EXIF with date, camera, exposure, GPS, orientation 6 and a thumbnail; XMP;
// Ghostscript's Adobe RGB (1998)-compatible profile; a caption in its edit comment), exported
// as a process and read back with exiftool -j. Damaged EXIF blocks are built byte by byte and
// put into a JPEG's APP1 segment.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

#include "support/exif_writer.h"
#include "support/jpeg_segments.h"
#include "support/testutil.h"

namespace {

constexpr const char *kProfile = "/usr/share/color/icc/ghostscript/a98.icc";
constexpr const char *kCaption = "Café at dawn, Ærø";
constexpr const char *kAbsent = nullptr;

// exiftool -j -G1 -n of a file: each "Group:Tag" with its value as text (a string without its
// quotes and escapes). Empty when exiftool fails.
std::map<std::string, std::string> dump(const std::string &path)
{
    std::map<std::string, std::string> tags;
    const kt::ProcResult r = kt::run_program({"/usr/bin/exiftool", "-j", "-G1", "-n", path});
    if (r.status != 0) return tags;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(at, end - at);
        at = end + 1;
        const size_t k0 = line.find('"');
        const size_t k1 = k0 == std::string::npos ? k0 : line.find("\": ", k0 + 1);
        if (k1 == std::string::npos) continue;
        const std::string key = line.substr(k0 + 1, k1 - k0 - 1);
        std::string value = line.substr(k1 + 3);
        if (!value.empty() && value.back() == ',') value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string plain;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                plain += value[i];
            }
            value = plain;
        }
        tags[key] = value;
    }
    return tags;
}

// The tags of a dump whose group starts with one of `groups`.
std::vector<std::string> tags_in(const std::map<std::string, std::string> &tags, const std::vector<std::string> &groups)
{
    std::vector<std::string> found;
    for (const auto &[key, value] : tags)
        for (const std::string &g : groups)
            if (key.compare(0, g.size(), g) == 0) found.push_back(key);
    return found;
}

std::string profile_of(const std::string &path)
{
    return kt::run_program({"/usr/bin/exiftool", "-icc_profile", "-b", path}).out;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The photo: 64 x 48 pixels, held turned (orientation 6), so that its upright copy is 48 x 64.
std::string make_photo(const kt::TempDir &dir)
{
    const std::string photo = dir.file("photo.jpg"), thumb = dir.file("thumb.jpg");
    kt::JpegDesc d;
    d.markers = {{0xFE, kt::first_save_comment(1620284889, "", kCaption)}};
    EXPECT_TRUE(kt::make_jpeg(photo, d));
    kt::JpegDesc t;
    t.width = 16, t.height = 12;
    EXPECT_TRUE(kt::make_jpeg(thumb, t));
    const kt::ProcResult r = kt::run_program(
        {"/usr/bin/exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2021:05:06 07:08:09", "-Make=Canon",
         "-Model=EOS 5D", "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=200", "-GPSLatitude=48.1",
         "-GPSLatitudeRef=N", "-GPSLongitude=11.5", "-GPSLongitudeRef=E", "-XMP-exif:GPSLatitude=48.1 N",
         "-XMP-dc:Subject=holiday", "-Orientation#=6", "-ThumbnailImage<=" + thumb,
         std::string("-ICC_Profile<=") + kProfile, photo});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto tags = dump(photo);
    EXPECT_EQ(tags.count("IFD1:ThumbnailImage"), 1u);
    EXPECT_EQ(tags.count("GPS:GPSLatitude"), 1u);
    EXPECT_EQ(tags.count("XMP-exif:GPSLatitude"), 1u);
    EXPECT_EQ(profile_of(photo), kt::read_file(kProfile));
    return photo;
}

struct Expect {
    const char *tag;
    const char *value; // kAbsent: no such tag
};

struct Case {
    const char *name;
    std::vector<std::string> options;
    std::vector<Expect> expect;
    std::vector<std::string> absent_groups; // no tag of these groups at all
};

TEST(ExportMeta, CopiesCarryTheSourcesMetadataAdjustedToTheCopy)
{
    kt::TempDir dir;
    const std::string photo = make_photo(dir);
    const std::vector<Expect> kept = {
        {"ExifIFD:DateTimeOriginal", "2021:05:06 07:08:09"},
        {"IFD0:Make", "Canon"},
        {"IFD0:Model", "EOS 5D"},
        {"ExifIFD:ExposureTime", "0.004"},
        {"ExifIFD:FNumber", "5.6"},
        {"ExifIFD:ISO", "200"},
        {"IFD0:Orientation", "1"},
        {"ExifIFD:ExifImageWidth", "48"},
        {"ExifIFD:ExifImageHeight", "64"},
        {"IFD1:ThumbnailImage", kAbsent},
        {"IFD1:ThumbnailOffset", kAbsent},
        {"IFD0:ImageDescription", kCaption},
        {"XMP-dc:Description", kCaption},
        {"XMP-dc:Subject", "holiday"},
    };
    const std::vector<Expect> place = {
        {"GPS:GPSLatitude", "48.1"},
        {"GPS:GPSLatitudeRef", "N"},
        {"GPS:GPSLongitude", "11.5"},
        {"XMP-exif:GPSLatitude", "48.1"},
    };
    std::vector<Expect> all = kept, no_place = kept;
    all.insert(all.end(), place.begin(), place.end());
    const std::vector<Case> cases = {
        {"everything", {}, all, {}},
        {"strip-location", {"--strip-location"}, no_place, {"GPS:", "XMP-exif:GPS"}},
        {"strip-metadata", {"--strip-metadata"}, {}, {"IFD0:", "IFD1:", "ExifIFD:", "GPS:", "XMP"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string("out-") + c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out, photo});
        const kt::ProcResult r = kt::run_kadrex_export(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Written: " + out + "/photo.jpg (48 x 64)"), std::string::npos) << r.out;
        const std::string copy = out + "/photo.jpg";
        const auto tags = dump(copy);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags.at("File:ImageWidth"), "48");
        EXPECT_EQ(tags.at("File:ImageHeight"), "64");
        for (const Expect &e : c.expect) {
            const auto it = tags.find(e.tag);
            if (e.value == kAbsent) EXPECT_EQ(it, tags.end()) << e.tag << " = " << it->second;
            else if (it == tags.end()) ADD_FAILURE() << e.tag << " missing";
            else EXPECT_EQ(it->second, e.value) << e.tag;
        }
        for (const std::string &t : tags_in(tags, c.absent_groups)) ADD_FAILURE() << t << " is left in the copy";
        // The profile is the same bytes, whatever is stripped.
        EXPECT_EQ(profile_of(copy), kt::read_file(kProfile));
    }
}

TEST(ExportMeta, TheAlbumsCopiesKeepDateCameraAndExposureAndNoPlaceUnlessAsked)
{
    kt::TempDir dir;
    const std::string photo = make_photo(dir);
    const std::vector<Expect> kept = {
        {"ExifIFD:DateTimeOriginal", "2021:05:06 07:08:09"},
        {"IFD0:Make", "Canon"},
        {"IFD0:Model", "EOS 5D"},
        {"ExifIFD:ExposureTime", "0.004"},
        {"ExifIFD:FNumber", "5.6"},
        {"IFD0:Orientation", "1"},
        {"IFD1:ThumbnailImage", kAbsent},
        // The caption is on the pages only: a new caption leaves the pictures as they are.
        {"IFD0:ImageDescription", kAbsent},
    };
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-location" : "without --keep-location");
        const std::string out = dir.file(keep ? "album-kept" : "album");
        std::vector<std::string> args = {KADREX_ALBUM_BIN, "-j", "1", "-o", out, photo};
        if (keep) args.insert(args.begin() + 1, "--keep-location");
        const kt::ProcResult r = kt::run_program(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        for (const char *copy : {"img/photo-m.jpg", "img/photo-t.jpg"}) {
            SCOPED_TRACE(copy);
            const std::string path = out + "/" + copy;
            const auto tags = dump(path);
            ASSERT_FALSE(tags.empty());
            EXPECT_EQ(tags.at("ExifIFD:ExifImageWidth"), tags.at("File:ImageWidth"));
            EXPECT_EQ(tags.at("ExifIFD:ExifImageHeight"), tags.at("File:ImageHeight"));
            for (const Expect &e : kept) {
                const auto it = tags.find(e.tag);
                if (e.value == kAbsent) EXPECT_EQ(it, tags.end()) << e.tag << " = " << it->second;
                else if (it == tags.end()) ADD_FAILURE() << e.tag << " missing";
                else EXPECT_EQ(it->second, e.value) << e.tag;
            }
            const std::vector<std::string> place = tags_in(tags, {"GPS:", "XMP-exif:GPS"});
            if (keep) EXPECT_EQ(tags.count("GPS:GPSLatitude"), 1u);
            else EXPECT_TRUE(place.empty()) << place.front() << " is left in the copy";
            // Converted to sRGB for the web, and tagged so (tests/colour_test.cpp checks the pixels).
            EXPECT_EQ(tags.at("ICC_Profile:ProfileDescription"), "sRGB built-in");
            EXPECT_EQ(tags.at("ICC-header:ColorSpaceData"), "RGB ");
        }
    }
}

TEST(ExportMeta, ALatin1CaptionIsWrittenAsUtf8AndASourceWithoutMetadataGetsOnlyIt)
{
    kt::TempDir dir;
    kt::JpegDesc d;
    d.markers = {{0xFE, kt::first_save_comment(1620284889, "", "Caf\xe9 \xe0 Paris")}};
    const std::string src = dir.file("latin1.jpg");
    ASSERT_TRUE(kt::make_jpeg(src, d));
    const kt::ProcResult r = kt::run_kadrex_export({"-o", dir.file("out"), src});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto tags = dump(dir.file("out/latin1.jpg"));
    EXPECT_EQ(tags.at("IFD0:ImageDescription"), "Café à Paris");
    EXPECT_EQ(tags.at("XMP-dc:Description"), "Café à Paris");
    EXPECT_EQ(tags.count("ExifIFD:DateTimeOriginal"), 0u);
    EXPECT_EQ(tags.count("ICC_Profile:ProfileDescription"), 0u);
}

TEST(ExportMeta, AProfileInSeveralChunksIsCopiedWholeAndAnIncompleteOneLeftOut)
{
    // A profile of 187 KB, stored in three APP2 segments.
    const std::string big_profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    kt::TempDir dir;
    const std::string src = dir.file("chunks.jpg");
    ASSERT_TRUE(kt::make_jpeg(src, kt::JpegDesc{}));
    const kt::ProcResult made =
        kt::run_program({"/usr/bin/exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + big_profile, src});
    ASSERT_EQ(made.status, 0) << made.err;
    kt::ProcResult r = kt::run_kadrex_export({"-o", dir.file("out"), src});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_EQ(profile_of(dir.file("out/chunks.jpg")), kt::read_file(big_profile));

    // The second of the three chunks taken out.
    kt::JpegLayout layout = kt::split_jpeg(kt::read_file(src));
    ASSERT_TRUE(layout.ok);
    size_t chunks = 0;
    for (auto it = layout.segments.begin(); it != layout.segments.end();) {
        const bool icc = it->compare(4, 12, std::string("ICC_PROFILE\0", 12)) == 0;
        chunks += icc;
        if (icc && static_cast<unsigned char>((*it)[16]) == 2) it = layout.segments.erase(it);
        else ++it;
    }
    ASSERT_EQ(chunks, 3u);
    const std::string cut = dir.file("cut.jpg");
    ASSERT_TRUE(kt::write_file(cut, layout.join()));
    r = kt::run_kadrex_export({"-o", dir.file("out"), cut});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "Warning"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "Warning: the picture's colour profile is incomplete"), 1u) << r.out;
    EXPECT_EQ(profile_of(dir.file("out/cut.jpg")), "");
}

// ---- Today's photo formats and PNG: the metadata their containers hold ----

// The same photo as HEIC, AVIF, WebP, JPEG XL and PNG, made by heif-enc, cwebp, cjxl and
// convert from a JPEG with the EXIF (date, camera, GPS, orientation 6, a thumbnail), XMP and
// profile of make_photo. heif-enc keeps EXIF, XMP and profile as an Exif item, an XMP item and a
// colr box; cwebp as EXIF, XMP and ICCP chunks; cjxl as compressed Exif and xml boxes and the
// codestream's profile. convert writes a PNG's iCCP chunk before the pixels, its eXIf chunk
// after them and the XMP as its own compressed "Raw profile type xmp" text; exiftool, copying
// the photo's tags into a bare PNG, writes eXIf, an XMP iTXt chunk and iCCP before the pixels.
struct PhotoFormat {
    const char *file;
    std::vector<std::string> make; // the tool and its arguments before the source and target
    bool target_option;            // the target follows "-o"
    const char *size;              // the copy's size: the container's turn or the EXIF orientation
    bool tags_by_exiftool = false; // the photo's tags (all of them, and the profile) copied in by exiftool
};
const std::vector<PhotoFormat> kPhotoFormats = {
    // heif-enc writes no irot: the EXIF orientation inside a HEIF is not applied.
    {"phone.heic", {"heif-enc", "-q", "90"}, true, "64 x 48"},
    {"screen.avif", {"heif-enc", "-A", "-q", "90"}, true, "64 x 48"},
    // A WebP's EXIF orientation applies as a JPEG's does.
    {"chat.webp", {"cwebp", "-quiet", "-metadata", "all"}, true, "48 x 64"},
    // cjxl moves the orientation into the codestream.
    {"camera.jxl", {"cjxl", "--quiet", "--lossless_jpeg=1"}, false, "48 x 64"},
    // A PNG's reader does not turn it: its EXIF orientation applies as a JPEG's does.
    {"scan.png", {"convert"}, false, "48 x 64"},
    {"drawing.png", {"convert", "-strip"}, false, "48 x 64", true},
};

// The four files in dir/in/, made from one photo (without a caption: the edits of these formats
// live in their side file).
void make_photo_formats(const kt::TempDir &dir)
{
    const std::string photo = make_photo(dir);
    // The caption comment taken out: only the container's metadata reach the copies.
    ASSERT_EQ(kt::run_program({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Comment=", photo}).status, 0);
    ASSERT_EQ(::system(("mkdir -p '" + dir.file("in") + "'").c_str()), 0);
    for (const PhotoFormat &f : kPhotoFormats) {
        std::vector<std::string> args = f.make;
        args[0] = "/usr/bin/" + args[0];
        args.push_back(photo);
        if (f.target_option) args.push_back("-o");
        args.push_back(dir.file(std::string("in/") + f.file));
        const kt::ProcResult r = kt::run_program(args);
        ASSERT_EQ(r.status, 0) << f.file << ": " << r.out << r.err;
        if (!f.tags_by_exiftool) continue;
        const kt::ProcResult t = kt::run_program({"/usr/bin/exiftool", "-q", "-overwrite_original", "-tagsFromFile", photo,
                                                  "-all:all", "-icc_profile", args.back()});
        ASSERT_EQ(t.status, 0) << f.file << ": " << t.out << t.err;
    }
}

TEST(ExportMeta, CopiesOfHeifAvifWebpJpegXlAndPngCarryTheirContainersMetadata)
{
    kt::TempDir dir;
    make_photo_formats(dir);
    const std::vector<Expect> kept = {
        {"ExifIFD:DateTimeOriginal", "2021:05:06 07:08:09"},
        {"IFD0:Make", "Canon"},
        {"IFD0:Model", "EOS 5D"},
        {"ExifIFD:ExposureTime", "0.004"},
        {"IFD0:Orientation", "1"},
        {"IFD1:ThumbnailImage", kAbsent},
        {"IFD1:ThumbnailOffset", kAbsent},
        {"XMP-dc:Subject", "holiday"},
    };
    const std::vector<Expect> place = {
        {"GPS:GPSLatitude", "48.1"},
        {"GPS:GPSLongitude", "11.5"},
        {"XMP-exif:GPSLatitude", "48.1"},
    };
    std::vector<Expect> all = kept;
    all.insert(all.end(), place.begin(), place.end());
    const std::vector<Case> cases = {
        {"everything", {}, all, {}},
        {"strip-location", {"--strip-location"}, kept, {"GPS:", "XMP-exif:GPS"}},
        {"strip-metadata", {"--strip-metadata"}, {}, {"IFD0:", "IFD1:", "ExifIFD:", "GPS:", "XMP"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string("out-") + c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-j", "1", "-o", out, dir.file("in")});
        const kt::ProcResult r = kt::run_kadrex_export(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Written: " + std::to_string(kPhotoFormats.size()) + ", left out: 0, failed: 0."), std::string::npos)
            << r.out;
        for (const PhotoFormat &f : kPhotoFormats) {
            const std::string stem = std::string(f.file).substr(0, std::string(f.file).find('.'));
            SCOPED_TRACE(f.file);
            const std::string copy = out + "/" + stem + ".jpg";
            EXPECT_NE(r.out.find("Written: " + copy + " (" + f.size + ")"), std::string::npos) << r.out;
            const auto tags = dump(copy);
            ASSERT_FALSE(tags.empty());
            std::vector<Expect> expect = c.expect;
            if (c.options.empty() || c.options[0] != "--strip-metadata") {
                // The size fields are the copy's.
                expect.push_back({"ExifIFD:ExifImageWidth", tags.at("File:ImageWidth").c_str()});
                expect.push_back({"ExifIFD:ExifImageHeight", tags.at("File:ImageHeight").c_str()});
            }
            for (const Expect &e : expect) {
                const auto it = tags.find(e.tag);
                if (e.value == kAbsent) EXPECT_EQ(it, tags.end()) << e.tag << " = " << it->second;
                else if (it == tags.end()) ADD_FAILURE() << e.tag << " missing";
                else EXPECT_EQ(it->second, e.value) << e.tag;
            }
            for (const std::string &t : tags_in(tags, c.absent_groups)) ADD_FAILURE() << t << " is left in the copy";
            // The profile is the container's, the same bytes, whatever is stripped.
            EXPECT_EQ(profile_of(copy), kt::read_file(kProfile));
        }
    }

    // The album's copies: date and camera kept, no place unless --keep-location.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "album --keep-location" : "album");
        const std::string out = dir.file(keep ? "album-kept" : "album");
        std::vector<std::string> args = {KADREX_ALBUM_BIN, "-j", "1", "-o", out, dir.file("in")};
        if (keep) args.insert(args.begin() + 1, "--keep-location");
        const kt::ProcResult r = kt::run_program(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        for (const PhotoFormat &f : kPhotoFormats) {
            const std::string stem = std::string(f.file).substr(0, std::string(f.file).find('.'));
            SCOPED_TRACE(f.file);
            auto tags = dump(out + "/img/" + stem + "-m.jpg");
            ASSERT_FALSE(tags.empty());
            EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"], "2021:05:06 07:08:09");
            EXPECT_EQ(tags["IFD0:Model"], "EOS 5D");
            EXPECT_EQ(tags["IFD0:Orientation"], "1");
            const std::vector<std::string> gps = tags_in(tags, {"GPS:", "XMP-exif:GPS"});
            if (keep) EXPECT_EQ(tags.count("GPS:GPSLatitude"), 1u);
            else EXPECT_TRUE(gps.empty()) << gps.front() << " is left in the copy";
        }
    }
}

TEST(ExportMeta, ADamagedExifChunkInAWebpIsLeftOutWithOneWarning)
{
    kt::TempDir dir;
    const std::string webp = dir.file("cut.webp"), chunk = dir.file("exif.bin"), plain = dir.file("plain.webp");
    ASSERT_TRUE(kt::make_jpeg(dir.file("plain.jpg"), kt::JpegDesc{}));
    ASSERT_EQ(kt::run_program({"/usr/bin/cwebp", "-quiet", dir.file("plain.jpg"), "-o", plain}).status, 0);
    // A camera's block that ends inside IFD0's entries, as webpmux puts it into an EXIF chunk.
    ASSERT_TRUE(kt::write_file(chunk, kt::camera_app1(false, "2020:01:02 03:04:05").substr(6, 24)));
    const kt::ProcResult made = kt::run_program({"/usr/bin/webpmux", "-set", "exif", chunk, plain, "-o", webp});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const kt::ProcResult r = kt::run_kadrex_export({"-o", dir.file("out"), webp});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "Warning"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "Warning: the picture's EXIF block is damaged"), 1u) << r.out;
    const auto tags = dump(dir.file("out/cut.jpg"));
    ASSERT_FALSE(tags.empty());
    for (const std::string &t : tags_in(tags, {"IFD0:", "IFD1:", "ExifIFD:", "GPS:"})) ADD_FAILURE() << t << " is left in the copy";
}

// ---- PNG chunks written by the test itself, for what the tools can't make ----

std::string be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG chunk: its length, type, data and CRC; `length` stands in for the data's own when given.
std::string png_chunk(const std::string &type, const std::string &data, int64_t length = -1)
{
    const std::string body = type + data;
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
    return be32(length < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(length)) + body +
           be32(static_cast<uint32_t>(crc));
}

std::string deflated(const std::string &text)
{
    std::string out(compressBound(text.size()), '\0');
    uLongf n = out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(text.data()), text.size(), 9), Z_OK);
    out.resize(n);
    return out;
}

// ImageMagick's raw profile in a zTXt chunk: a line break, the name, a line break, the length
// right-aligned in 8 places, a line break and the bytes in hex, 36 to a line.
std::string raw_profile_chunk(const std::string &name, const std::string &bytes)
{
    std::string text = "\n" + name + "\n" + std::string(8 - std::to_string(bytes.size()).size(), ' ') + std::to_string(bytes.size()) + "\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += "0123456789abcdef"[static_cast<unsigned char>(bytes[i]) >> 4];
        text += "0123456789abcdef"[static_cast<unsigned char>(bytes[i]) & 15];
        if (i % 36 == 35 || i + 1 == bytes.size()) text += '\n';
    }
    return png_chunk("zTXt", "Raw profile type " + name + std::string("\0\0", 2) + deflated(text));
}

TEST(ExportMeta, APngsDamagedOrCutExifIsLeftOutWithOneWarningAndItsOtherFormsAreRead)
{
    using kt::Ifd;
    const std::string date = "2020:01:02 03:04:05";
    const std::string camera = kt::camera_app1(false, date);
    const std::string tiff = camera.substr(6);
    const Ifd exif{{kt::ascii(0x9003, date)}};
    const std::string out_of_range =
        kt::Writer(false).app1({{{kt::raw(0x010F, 2, 20, 0x7FFF0000), kt::pointer(0x8769, 1)}}, exif}).substr(6);
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>harbour</rdf:li></rdf:Bag>"
        "</dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const char *damaged = "Warning: the picture's EXIF block is damaged";
    struct PngCase {
        const char *name;
        std::string before, after; // chunks put in front of the pixels and behind them
        bool cut;                  // the file ends inside `after` (no IEND)
        const char *warning;       // the one warning, or none
        std::vector<Expect> expect;
    };
    const std::vector<PngCase> cases = {
        {"eXIf truncated", png_chunk("eXIf", tiff.substr(0, 24)), "", false, damaged, {{"IFD0:Make", kAbsent}}},
        {"eXIf with a value out of range", png_chunk("eXIf", out_of_range), "", false, damaged, {{"IFD0:Make", kAbsent}}},
        // Behind the pixels, a length far beyond the file's end.
        {"eXIf running past the end of the file", "", png_chunk("eXIf", tiff, 1u << 30).substr(0, 8 + tiff.size()), true,
         damaged, {{"IFD0:Make", kAbsent}}},
        {"eXIf behind the pixels", "", png_chunk("eXIf", tiff), false, nullptr,
         {{"IFD0:Make", "Canon"}, {"ExifIFD:DateTimeOriginal", date.c_str()}}},
        {"EXIF as ImageMagick's raw profile", raw_profile_chunk("exif", camera), "", false, nullptr,
         {{"IFD0:Make", "Canon"}, {"ExifIFD:DateTimeOriginal", date.c_str()}}},
        {"compressed XMP iTXt", "", png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + deflated(xmp)), false,
         nullptr, {{"XMP-dc:Subject", "harbour"}}},
        {"a damaged profile", png_chunk("iCCP", std::string("icc\0\0", 5) + "not deflated"), "", false,
         "Warning: the picture's colour profile can't be read", {}},
    };
    kt::TempDir dir;
    const std::string base = dir.file("base.png");
    ASSERT_EQ(kt::run_program({"/usr/bin/convert", "-size", "16x12", "xc:gray", base}).status, 0);
    const std::string plain = kt::read_file(base);
    const size_t pixels = plain.find("IDAT") - 4, end = plain.rfind("IEND") - 4;
    ASSERT_LT(pixels, end);
    for (const PngCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir.file("chunks.png"), out = dir.file("out");
        ASSERT_TRUE(kt::write_file(src, plain.substr(0, pixels) + c.before + plain.substr(pixels, end - pixels) + c.after +
                                            (c.cut ? "" : plain.substr(end))));
        const kt::ProcResult r = kt::run_kadrex_export({"-o", out, src});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Written: " + out + "/chunks.jpg (16 x 12)"), std::string::npos) << r.out;
        EXPECT_EQ(count_of(r.out, "Warning"), c.warning ? 1u : 0u) << r.out;
        if (c.warning) {
            EXPECT_EQ(count_of(r.out, c.warning), 1u) << r.out;
        }
        const auto tags = dump(out + "/chunks.jpg");
        ASSERT_FALSE(tags.empty());
        for (const Expect &e : c.expect) {
            const auto it = tags.find(e.tag);
            if (e.value == kAbsent) EXPECT_EQ(it, tags.end()) << e.tag << " = " << it->second;
            else if (it == tags.end()) ADD_FAILURE() << e.tag << " missing";
            else EXPECT_EQ(it->second, e.value) << e.tag;
        }
        if (c.warning == damaged)
            for (const std::string &t : tags_in(tags, {"IFD0:", "IFD1:", "ExifIFD:", "GPS:"})) ADD_FAILURE() << t << " is left in the copy";
        if (c.expect.empty()) {
            EXPECT_EQ(profile_of(out + "/chunks.jpg"), "");
        }
        ASSERT_EQ(::system(("rm -rf '" + out + "'").c_str()), 0);
    }
}

// A JPEG whose APP1 segment holds `app1`.
std::string jpeg_with_app1(const kt::TempDir &dir, const std::string &name, const std::string &app1)
{
    kt::JpegDesc d;
    d.markers = {{0xE1, app1}};
    const std::string path = dir.file(name);
    EXPECT_TRUE(kt::make_jpeg(path, d));
    return path;
}

TEST(ExportMeta, ADamagedExifBlockIsLeftOutWithOneWarning)
{
    using kt::Ifd;
    const std::string date = "2020:01:02 03:04:05";
    const std::string camera = kt::camera_app1(false, date);
    // IFD0 and its Exif sub-directory, laid out by the test's own EXIF writer.
    auto block = [&](bool big, Ifd ifd0, Ifd exif) { return kt::Writer(big).app1({ifd0, exif}); };
    const Ifd exif{{kt::ascii(0x9003, date)}};
    struct Damage {
        const char *name;
        std::string app1;
    };
    const std::vector<Damage> damaged = {
        // The block ends inside IFD0's entries.
        {"truncated", camera.substr(0, 30)},
        // Make's text is said to lie far past the block's end.
        {"value offset out of range", block(false, {{kt::raw(0x010F, 2, 20, 0x7FFF0000), kt::pointer(0x8769, 1)}}, exif)},
        // The Exif sub-directory pointer leads past the block's end.
        {"sub-directory out of range", block(true, {{kt::ascii(0x010F, "Canon"), kt::pointer(0x8769, 1, 100000)}}, exif)},
        // IFD0's next directory is IFD0 itself.
        {"next-directory loop", block(false, {{kt::ascii(0x010F, "Canon"), kt::pointer(0x8769, 1)}, 8}, exif)},
        // The Exif sub-directory points back to IFD0.
        {"sub-directory loop", block(true, {{kt::ascii(0x010F, "Canon"), kt::pointer(0x8769, 1)}},
                                     {{kt::ascii(0x9003, date), kt::pointer(0xA005, 0)}})},
    };
    kt::TempDir dir;
    for (const Damage &d : damaged) {
        SCOPED_TRACE(d.name);
        const std::string src = jpeg_with_app1(dir, "damaged.jpg", d.app1);
        const std::string out = dir.file("out");
        const kt::ProcResult r = kt::run_kadrex_export({"--caption-size", "0", "-o", out, src});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(count_of(r.out, "Warning"), 1u) << r.out;
        EXPECT_EQ(count_of(r.out, "Warning: the picture's EXIF block is damaged"), 1u) << r.out;
        EXPECT_NE(r.out.find("Written: 1, left out: 0, failed: 0."), std::string::npos) << r.out;
        const auto tags = dump(out + "/damaged.jpg");
        ASSERT_FALSE(tags.empty());
        for (const std::string &t : tags_in(tags, {"IFD0:", "IFD1:", "ExifIFD:", "GPS:", "InteropIFD:"}))
            ADD_FAILURE() << t << " is left in the copy";
        EXPECT_FALSE(kt::decode_jpeg(kt::read_file(out + "/damaged.jpg")).samples.empty());
        ASSERT_EQ(::system(("rm -rf '" + out + "'").c_str()), 0);
    }
    // The same camera's block whole: copied, without a warning.
    const std::string src = jpeg_with_app1(dir, "whole.jpg", camera);
    const kt::ProcResult r = kt::run_kadrex_export({"--caption-size", "0", "-o", dir.file("out"), src});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    auto tags = dump(dir.file("out/whole.jpg"));
    EXPECT_EQ(tags["IFD0:Make"], "Canon");
    EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"], date);
}

} // namespace
