#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "exif/exif.h"
#include "support/exif_writer.h"
#include "support/testutil.h"
#include "platform/wintime.h"
#include "support/fixtures.h"
#include "text/datetext.h"

namespace {

using kt::ascii;
using kt::Entry;
using kt::Ifd;
using kt::pointer;
using kt::raw;

constexpr const char *kDate = "2011:07:09 14:05:33";

class Exif : public ::testing::Test {
protected:
    static constexpr time_t kNow = 1310212800; // 9 July 2011, 12:00 UTC
    kt::ZoneScope zone_{"CET-1CEST,M3.5.0,M10.5.0/3", &kNow};

    // A JPEG with the given APP1 payloads (after the JFIF header); its path.
    std::string jpeg(const std::string &name, const std::vector<std::string> &app1s)
    {
        kt::JpegDesc desc;
        for (const std::string &a : app1s) desc.markers.push_back({0xE1, a});
        std::string path = dir.file(name);
        EXPECT_TRUE(kt::make_jpeg(path, desc));
        return path;
    }
    // exif_read's result, with the date in `info`.
    int read(const std::string &path)
    {
        std::memset(&info, 0x55, sizeof info);
        return exif_read(&info, path.c_str());
    }
    void expect_taken(int y, int mo, int d, int h, int mi, int s)
    {
        const struct tm &t = info.date_taken;
        EXPECT_EQ(t.tm_year + 1900, y);
        EXPECT_EQ(t.tm_mon + 1, mo);
        EXPECT_EQ(t.tm_mday, d);
        EXPECT_EQ(t.tm_hour, h);
        EXPECT_EQ(t.tm_min, mi);
        EXPECT_EQ(t.tm_sec, s);
    }
    std::string exiftool_date(const std::string &path)
    {
        auto r = kt::run_program({"/usr/bin/exiftool", "-s3", "-DateTimeOriginal", path});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    kt::TempDir dir;
    EXIFINFO info;
};

TEST_F(Exif, BothByteOrdersAgreeWithExiftool)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        std::string path = jpeg(big ? "mm.jpg" : "ii.jpg", {kt::camera_app1(big, kDate)});
        EXPECT_NE(read(path), 0);
        expect_taken(2011, 7, 9, 14, 5, 33);
        EXPECT_EQ(info.date_taken.tm_isdst, 1);
        EXPECT_EQ(exiftool_date(path), std::string(kDate) + "\n");

        int big_endian = -1;
        long end = 0;
        EXIFSTREAM *s = exif_open(path.c_str(), "rb", &big_endian, &end);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(big_endian, big ? 1 : 0);
        // JFIF APP0 (2 + 16 bytes) then APP1: marker and length, then the body.
        EXPECT_EQ(s->tiff_start, 2 + 18 + 4 + 6);
        EXPECT_EQ(end, 2 + 18 + 4 + static_cast<long>(kt::camera_app1(big, kDate).size()));
        exif_close(&s);
        EXPECT_EQ(s, nullptr);
    }
}

TEST_F(Exif, SamplesWrittenByExiftool)
{
    EXPECT_NE(read(kt::source_path("samples/garden.jpg")), 0);
    expect_taken(2011, 7, 9, 14, 5, 33);
    EXPECT_NE(read(kt::source_path("samples/tower.jpg")), 0);
    expect_taken(2012, 3, 1, 9, 30, 0);
    EXPECT_EQ(read(kt::source_path("samples/street-grey.jpg")), 0);
}

TEST_F(Exif, OnlyTheExifSubDirectoryCounts)
{
    // Ascending tag order puts an IFD0 date after the Exif pointer: never reached.
    kt::Writer w(false);
    Ifd ifd0{{pointer(0x8769, 1), ascii(0x9003, "2001:01:01 01:01:01")}};
    std::string path = jpeg("ifd0.jpg", {w.app1({ifd0, Ifd{{ascii(0x9004, kDate)}}})});
    EXPECT_EQ(read(path), 0);
    path = jpeg("both.jpg", {w.app1({ifd0, Ifd{{ascii(0x9003, kDate)}}})});
    EXPECT_NE(read(path), 0);
    expect_taken(2011, 7, 9, 14, 5, 33);
}

TEST_F(Exif, TextRulesAndTheFirstUsableDate)
{
    kt::Writer w(true);
    auto with = [&](const std::string &name, std::vector<Entry> entries) {
        return jpeg(name, {w.app1({Ifd{{pointer(0x8769, 1)}}, Ifd{std::move(entries)}})});
    };
    // A camera without a clock writes zeros: read as 1 January 2000.
    EXPECT_NE(read(with("zero.jpg", {ascii(0x9003, "0000:00:00 00:00:00")})), 0);
    expect_taken(2000, 1, 1, 0, 0, 0);
    // Rejected texts and a date without a year leave the slot open for a later entry.
    EXPECT_NE(read(with("later.jpg", {ascii(0x9003, "  :  :     :  :  "), ascii(0x9003, "2012:07:09\t14:05:33"),
                                      ascii(0x9003, "7/9 10:00:00"), ascii(0x9003, kDate),
                                      ascii(0x9003, "2012:01:01 00:00:00")})),
              0);
    expect_taken(2011, 7, 9, 14, 5, 33);
    EXPECT_EQ(read(with("high.jpg", {ascii(0x9003, "2011:07:09 14:05:33\xC2\xB0")})), 0);
    EXPECT_EQ(read(with("ctrl.jpg", {ascii(0x9003, "2011:07:09\x01 14:05:33")})), 0);
    // 1970 and before do not count.
    EXPECT_EQ(read(with("old.jpg", {ascii(0x9003, "1965:03:04 10:00:00")})), 0);
    EXPECT_EQ(info.date_taken.tm_year, 65);
}

TEST_F(Exif, FirstApp1DecidesXmpMeansNoDate)
{
    std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><exif:DateTimeOriginal>2011-07-09T14:05:33"
                      "</exif:DateTimeOriginal></x:xmpmeta>";
    EXPECT_EQ(read(jpeg("xmp.jpg", {xmp, kt::camera_app1(false, kDate)})), 0);
}

TEST_F(Exif, PointerLoopsEnd)
{
    kt::Writer w(false);
    // The sub-directory points back at IFD0: followed once, then the walk goes on.
    Ifd ifd0{{pointer(0x8769, 1)}};
    EXPECT_NE(read(jpeg("back.jpg", {w.app1({ifd0, Ifd{{pointer(0x8769, 0), ascii(0x9003, kDate)}}})})), 0);
    expect_taken(2011, 7, 9, 14, 5, 33);
    // IFD0 points at itself.
    EXPECT_EQ(read(jpeg("self.jpg", {w.app1({Ifd{{ascii(0x010F, "Canon"), pointer(0x8769, 0)}}})})), 0);
}

TEST_F(Exif, MakerNoteIntoItselfEnds)
{
    // The maker note's walk starts 14 bytes into its block, and its block starts 12 bytes
    // before the sub-directory's first entry: the nested walk begins at the maker note
    // entry itself, again and again a little further on.
    kt::Writer w(false);
    for (bool big : {false, true}) {
        kt::Writer wb(big);
        Entry note{0x927C, 7, 400, 0, {}, 1, -12};
        std::string app1 = wb.app1({Ifd{{pointer(0x8769, 1)}}, Ifd{{note, ascii(0x9003, kDate)}}});
        app1 += std::string(1000, '\0');
        EXPECT_NE(read(jpeg("note.jpg", {app1})), 0);
        expect_taken(2011, 7, 9, 14, 5, 33);
    }
    // A maker note with a directory of its own: 4 header bytes (its offsets count from
    // their end), 10 more, then the entries; here a date 26 bytes past that base.
    std::string block = std::string("Mkr\0", 4) + std::string(10, '\0');
    block += std::string("\x03\x90\x02\x00\x14\x00\x00\x00\x1a\x00\x00\x00", 12) + std::string(4, '\0');
    block += std::string(kDate) + '\0';
    Entry note{0x927C, 7, 0, 0, block};
    EXPECT_NE(read(jpeg("inner.jpg", {w.app1({Ifd{{pointer(0x8769, 1)}}, Ifd{{note}}})})), 0);
    expect_taken(2011, 7, 9, 14, 5, 33);
    // The same maker note after a date of the sub-directory: the first date stays.
    Ifd exif{{ascii(0x9003, "2010:01:02 03:04:05"), note}};
    EXPECT_NE(read(jpeg("outer.jpg", {w.app1({Ifd{{pointer(0x8769, 1)}}, exif})})), 0);
    expect_taken(2010, 1, 2, 3, 4, 5);
}

TEST_F(Exif, OffsetsPastTheEnd)
{
    kt::Writer w(false);
    Ifd ifd0{{pointer(0x8769, 1)}};
    // Exif pointer far past the file.
    EXPECT_EQ(read(jpeg("farptr.jpg", {w.app1({Ifd{{raw(0x8769, 4, 1, 0x7FFFFFF0)}}})})), 0);
    // Date text far past the file.
    EXPECT_EQ(read(jpeg("fardate.jpg", {w.app1({ifd0, Ifd{{raw(0x9003, 2, 20, 0xFFFFFF00)}}})})), 0);
    // IFD0 offset past the segment.
    std::string app1 = kt::camera_app1(false, kDate);
    app1[10] = app1[11] = app1[12] = char(0xFF);
    EXPECT_EQ(read(jpeg("farifd.jpg", {app1})), 0);
    // A date text whose count runs past the end of the segment: only its bytes inside are
    // read; the next segment's 0xFF would make the text unusable.
    Entry cut{0x9003, 2, 40, 0, kDate};
    kt::JpegDesc desc;
    desc.markers = {{0xE1, w.app1({ifd0, Ifd{{cut}}})}, {0xFE, "comment"}};
    std::string path = dir.file("cut.jpg");
    ASSERT_TRUE(kt::make_jpeg(path, desc));
    EXPECT_NE(read(path), 0);
    expect_taken(2011, 7, 9, 14, 5, 33);
    // The file ends inside the EXIF block.
    std::string whole = kt::read_file(jpeg("full.jpg", {kt::camera_app1(false, kDate)}));
    size_t at = whole.find("Exif");
    for (size_t keep : {at - 4, at + 3, at + 20, at + 60, at + 120}) {
        SCOPED_TRACE(keep);
        path = dir.file("short.jpg");
        ASSERT_TRUE(kt::write_file(path, whole.substr(0, keep)));
        EXPECT_EQ(read(path), 0);
    }
}

TEST_F(Exif, NotAJpegOrNoBlock)
{
    std::string path = dir.file("p.png");
    ASSERT_TRUE(kt::write_file(path, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    EXPECT_EQ(read(path), 0);
    EXPECT_EQ(read(dir.file("missing.jpg")), 0);
    EXPECT_EQ(read(jpeg("plain.jpg", {})), 0);
    // Segment lengths below 2 and a block too short for its header end the search.
    for (std::string bytes : {std::string("\xFF\xD8\xFF\xE0\x00\x00\xFF\xE1", 8),
                              std::string("\xFF\xD8\xFF\xE1\x00\x08" "Exif\0\0", 12),
                              std::string("\xFF\xD8\xFF\xE1\x00\x0F" "Exif\0\0II\x2A\0\x08\0\0\0", 20)}) {
        ASSERT_TRUE(kt::write_file(path, bytes));
        EXPECT_EQ(read(path), 0);
    }
}

} // namespace
