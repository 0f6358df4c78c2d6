#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bmp/bmp.h"
#include "support/bmp_files.h"
#include "support/exif_writer.h"
#include "picinfo/picinfo.h"
#include "picinfo/jpeg_comments.h"
#include "picinfo/picinfo_fitted.h"
#include "picinfo/picinfo_read.h"
#include "picinfo/picinfo_write.h"
#include "mem/zyq_mem.h"
#include "platform/wintime.h"
#include "support/fixtures.h"
#include "support/image_fixtures.h"
#include "support/same_record.h"
#include "support/testutil.h"

namespace {

// Together the halves make 30162480 * 2^32 + 2163745920 = 129546867330000000 steps of 100 ns since
// 1601. Divided by 10000000, less the 11644473600 seconds from 1601 to 1970, that is Unix time
// 1310213133.
constexpr uint32_t kHigh = 30162480, kLow = 2163745920u; // 9 July 2011, 12:05:33 UTC
constexpr time_t kJuly2011 = 1310212800;                 // 9 July 2011, 12:00 UTC

class PicinfoRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UTC+1 in winter and UTC+2 in summer, so 12:05:33 UTC on 9 July reads as 14:05:33 local
        // time. The C library takes up the new value with tzset.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        win_set_now(&kJuly2011);
        bmp_init(&bmp);
    }
    void TearDown() override
    {
        bmp_free(&bmp);
        win_set_now(nullptr);
    }

    // A JPEG with an optional EXIF block and an optional comment (stored with its zero byte).
    std::string picture(const std::string &name, const std::string &comment, const std::string &exif = "",
                        int width = 64, int height = 48)
    {
        kt::JpegDesc desc;
        desc.width = width;
        desc.height = height;
        if (!exif.empty()) desc.markers.push_back({0xE1, exif});
        if (!comment.empty()) desc.markers.push_back({0xFE, comment + '\0'});
        std::string path = dir.file(name);
        EXPECT_TRUE(kt::make_jpeg(path, desc));
        return path;
    }
    // Sets the file's last-write time (Unix seconds).
    static void set_mtime(const std::string &path, time_t t)
    {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    }
    // A record as the command line leaves it: names set, a first date, stale values.
    PICINFO record(const std::string &path)
    {
        PICINFO p{};
        p.path = path;
        p.name = path.substr(path.rfind('/') + 1);
        p.date.tm_year = 99, p.date.tm_mon = 11, p.date.tm_mday = 31, p.date.tm_hour = 23;
        p.cropped = 1, p.crop_x = 5, p.crop_y = 6, p.crop_width = 7, p.crop_height = 8;
        p.gamma = 3;
        std::snprintf(p.caption, sizeof p.caption, "stale\n");
        return p;
    }
    int read(PICINFO *p, PicinfoReadMode info_only = PICINFO_READ_INFO)
    {
        kt::MsgStream log;
        int r = picinfo_read(p, &bmp, info_only, log.get());
        log_text = log.text();
        return r;
    }

    kt::TempDir dir;
    BMPIMAGE bmp;
    std::string log_text;
};

// The FileTime line and the file stamp hold other times, so the expected halves can come from EXIF
// alone. The EXIF text names no zone: 14:05:33 is taken as local summer time and stored as
// 12:05:33 UTC. The Gamma line still counts.
TEST_F(PicinfoRead, ExifDateBeatsFileTimeLine)
{
    std::string path = picture("exif.jpg", "FileTime: 1 2\nGamma: 1.2\n", kt::camera_app1(false, "2011:07:09 14:05:33"));
    set_mtime(path, 1500000000);
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), 0);
    EXPECT_EQ(p.filetime_high, kHigh);
    EXPECT_EQ(p.filetime_low, kLow);
    EXPECT_EQ(p.gamma, 1.2);
    EXPECT_STREQ(p.date_text, "7-09-2011");
    EXPECT_STREQ(p.time_text, "14:05:33");
    EXPECT_EQ(log_text, "");
}

// Today's photo formats and PNG: the date taken from the EXIF block of the container, made from
// a JPEG whose EXIF says the camera was turned (orientation 6). HEIF, AVIF and JPEG XL come
// turned by their reader, so only WebP's and PNG's orientation turns the picture; a stored
// Rotate: still wins.
TEST_F(PicinfoRead, PhotoFormatsDateAndTurnFromTheirExif)
{
    const std::string jpeg = picture("camera.jpg", "", kt::camera_app1(false, "2011:07:09 14:05:33"), 32, 16);
    ASSERT_TRUE(kt::run_tool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", jpeg}));
    const struct {
        const char *name, *tool;
        std::vector<std::string> args; // the output's name follows
        int32_t exif_turn;
    } cases[] = {
        {"phone.heic", "heif-enc", {"-q", "90", jpeg, "-o"}, 0},
        {"phone.avif", "heif-enc", {"-A", "-q", "90", jpeg, "-o"}, 0},
        {"chat.webp", "cwebp", {"-quiet", "-metadata", "exif", jpeg, "-o"}, 270},
        {"camera.jxl", "cjxl", {"--quiet", jpeg}, 0},
        // convert puts the EXIF block into an eXIf chunk behind the pixels.
        {"scan.png", "convert", {jpeg}, 270},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(path);
        ASSERT_TRUE(kt::run_tool(c.tool, args));
        set_mtime(path, 1500000000);
        PICINFO p = record(path);
        ASSERT_EQ(read(&p), 0) << log_text;
        EXPECT_EQ(p.filetime_high, kHigh);
        EXPECT_EQ(p.filetime_low, kLow);
        EXPECT_STREQ(p.time_text, "14:05:33");
        EXPECT_EQ(p.exif_turn, c.exif_turn);
        EXPECT_EQ(p.rotation, c.exif_turn);
        EXPECT_EQ(log_text, "");
        // A turn stored in the side file wins over the EXIF orientation.
        const std::string stem = path.substr(0, path.rfind('.'));
        ASSERT_TRUE(kt::write_file(stem + ".txt", "Rotate: 90\n"));
        p = record(path);
        ASSERT_EQ(read(&p), 0) << log_text;
        EXPECT_EQ(p.rotation, 90);
        EXPECT_EQ(p.filetime_high, kHigh);
        std::remove((stem + ".txt").c_str());
    }
    // Without an EXIF block the file's own time is the picture's.
    const std::string plain = dir.file("plain.webp");
    ASSERT_TRUE(kt::run_tool("cwebp", {"-quiet", picture("plain.jpg", "", "", 8, 8), "-o", plain}));
    set_mtime(plain, kJuly2011);
    PICINFO p = record(plain);
    ASSERT_EQ(read(&p), 0) << log_text;
    EXPECT_EQ(p.exif_turn, 0);
    EXPECT_STREQ(p.date_text, "7-09-2011");
}

TEST_F(PicinfoRead, SamplePhotoWithExifDateAndEdits)
{
    std::string path = dir.file("garden.jpg");
    ASSERT_TRUE(kt::write_file(path, kt::read_file(kt::source_path("samples/garden.jpg"))));
    ASSERT_EQ(bmp_jpeg_set_comments(path.c_str(), "Crop: 200 100 20 10\nRotate: 90\nOur garden\n", nullptr), 0);
    PICINFO p = record(path);
    ASSERT_EQ(read(&p, PICINFO_READ_PIXELS), 0);
    EXPECT_EQ(p.filetime_high, kHigh);
    EXPECT_EQ(p.filetime_low, kLow);
    EXPECT_STREQ(p.date_text, "7-09-2011");
    EXPECT_STREQ(p.time_text, "14:05:33");
    EXPECT_EQ(p.cropped, 1);
    EXPECT_EQ(p.crop_width, 200);
    EXPECT_EQ(p.crop_x, 20);
    EXPECT_EQ(p.rotation, 90);
    EXPECT_STREQ(p.caption, "Our garden\n");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(bmp.width, 320);
    kt::MsgStream out;
    picinfo_fileinfo(out.get(), &p);
    EXPECT_EQ(out.text(), "File: garden.jpg, 7-09-2011, 2:05pm\n");
}

// With no EXIF date, a FileTime line wins over the stamp, and the stamp is used when there is no
// such line. The lack of a comment is logged but is no error.
TEST_F(PicinfoRead, FileTimeLineBeatsTheFileStamp)
{
    std::string path = picture("ft.jpg", "FileTime: 30162480 2163745920\n");
    set_mtime(path, 1500000000); // July 2017
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), 0);
    EXPECT_EQ(p.filetime_high, kHigh);
    EXPECT_EQ(p.filetime_low, kLow);
    EXPECT_EQ(p.date.tm_year, 111);
    EXPECT_EQ(p.date.tm_mon, 6);
    EXPECT_EQ(p.date.tm_mday, 9);
    EXPECT_EQ(p.date.tm_hour, 14); // two hours ahead of UTC in summer
    EXPECT_EQ(p.date.tm_min, 5);
    EXPECT_EQ(p.date.tm_sec, 33);
    EXPECT_STREQ(p.date_text, "7-09-2011");
    EXPECT_STREQ(p.time_text, "14:05:33");

    // Without the line the file's last-write time is the picture's time.
    path = picture("plain.jpg", "");
    set_mtime(path, 1500000000); // 14 July 2017, 02:40:00 UTC
    p = record(path);
    ASSERT_EQ(read(&p), 0);
    FILETIME ft = win_filetime_from_unix(1500000000, 0);
    EXPECT_EQ(p.filetime_high, ft.dwHighDateTime);
    EXPECT_EQ(p.filetime_low, ft.dwLowDateTime);
    EXPECT_STREQ(p.date_text, "7-14-2017");
    EXPECT_STREQ(p.time_text, "4:40:00");
    EXPECT_EQ(log_text, "No comments in JPEG file " + path + ".\n");
}

TEST_F(PicinfoRead, CropIsFittedToThePicture)
{
    struct Case {
        const char *comment;
        int cropped, w, h, x, y;
    };
    // The size is limited to what remains beyond the offset: 5000 x 5000 at 100, 100 becomes 1600
    // - 100 by 1200 - 100. An x of 1600 is already outside, since columns end at 1599, and gives
    // the whole picture, while negative offsets become 0. In the row with 2147483647, x + width
    // would overflow an int, so the limit has to come from a subtraction, 1600 - 1599 = 1. Sizes
    // of 0 or less pass unchanged.
    constexpr Case cases[] = {
        {"Crop: 5000 5000 100 100", 1, 1500, 1100, 100, 100},
        {"Crop: 100 100 2000 50", 1, 1600, 1200, 0, 0},
        {"Crop: 800 600 -10 -20", 1, 800, 600, 0, 0},
        {"Crop: 0 -5 10 10", 1, 0, -5, 10, 10},
        {"Crop: 800 600 1600 0", 1, 1600, 1200, 0, 0},
        {"Crop: 2147483647 2147483647 1599 1199", 1, 1, 1, 1599, 1199},
        {"Crop: 10 20 30", 0, 1600, 1200, 0, 0},
        {"caption only", 0, 1600, 1200, 0, 0},
    };
    std::string path = dir.file("big.jpg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment);
        picture("big.jpg", c.comment, "", 1600, 1200);
        // The record arrives with cropped set and a small area filled in, so the last two rows
        // also show that a read without a complete Crop line clears both.
        PICINFO p = record(path);
        ASSERT_EQ(read(&p), 0);
        EXPECT_EQ(p.cropped, c.cropped);
        EXPECT_EQ(p.crop_width, c.w);
        EXPECT_EQ(p.crop_height, c.h);
        EXPECT_EQ(p.crop_x, c.x);
        EXPECT_EQ(p.crop_y, c.y);
        EXPECT_EQ(p.width, 1600);
        EXPECT_EQ(p.height, 1200);
    }
}

TEST_F(PicinfoRead, SideFileAddsCaptionAndOverrides)
{
    std::string path = picture("garden.jpg", "Our garden\nGamma: 1.1\nRotate: 90\n;remark\n");
    ASSERT_TRUE(kt::write_file(dir.file("garden.txt"),
                               "In July; a remark\r\nGamma: 1.3\n\n  ; not a remark  \n"
                               "ImageDescription: the end\nSkip: yes\nlost line\n"));
    // The side file is read after the comment, so its Gamma of 1.3 replaces 1.1, while Rotate,
    // which it lacks, stays 90. Text from a semicolon on is dropped, and a line with nothing left
    // adds nothing to the caption. Skip comes after ImageDescription and is not reached.
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), 0);
    EXPECT_STREQ(p.caption, "Our garden\nIn July\n");
    EXPECT_EQ(p.gamma, 1.3);
    EXPECT_EQ(p.rotation, 90);
    EXPECT_EQ(p.skip, 0);
    EXPECT_EQ(p.cropped, 0);
    EXPECT_EQ(p.crop_width, 64);
    EXPECT_EQ(p.crop_height, 48);

    // An "ImageDescription" line in the comment ends the reading, side file included.
    picture("garden.jpg", "Our garden\nImageDescription\nGamma: 1.1\n");
    p = record(path);
    ASSERT_EQ(read(&p), 0);
    EXPECT_STREQ(p.caption, "Our garden\n");
    // The default, as neither Gamma line is reached: 1.1 follows the ending line, and garden.txt
    // with its 1.3 is still in the folder but not read.
    EXPECT_EQ(p.gamma, 1.0);
}

TEST_F(PicinfoRead, InfoOnlyGivesSizeAndDepthNoPixels)
{
    std::string path = picture("colour.jpg", "Gamma: 1.1\n", "", 1600, 1200);
    PICINFO p = record(path);
    ASSERT_EQ(read(&p, PICINFO_READ_INFO), 0);
    EXPECT_EQ(bmp.data, nullptr);
    EXPECT_EQ(bmp.width, 1600);
    EXPECT_EQ(bmp.height, 1200);
    EXPECT_EQ(bmp.bpp, 24);
    EXPECT_EQ(p.width, 1600);
    EXPECT_EQ(p.height, 1200);
    EXPECT_EQ(p.file_size, static_cast<int32_t>(kt::read_file(path).size()));

    ASSERT_EQ(read(&p, PICINFO_READ_PIXELS), 0);
    ASSERT_NE(bmp.data, nullptr);
    EXPECT_EQ(bmp.width, 1600);
    EXPECT_EQ(bmp.bpp, 24);
    EXPECT_EQ(p.gamma, 1.1);
}

// The decoders write only to the reading's log: a quiet reading (no log) prints nothing, and
// a logged one prints nothing on standard output either.
TEST_F(PicinfoRead, DecoderMessagesGoOnlyToTheLog)
{
    // A BMP file under another extension: the warning, and the decoder's size line.
    const std::string path = dir.file("frame.dat");
    ASSERT_TRUE(kt::write_file(path, kt::bmp_file(6, 4, 24)));
    for (PicinfoReadMode info_only : {PICINFO_READ_INFO, PICINFO_READ_PIXELS}) {
        SCOPED_TRACE(info_only);
        PICINFO p = record(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(picinfo_read(&p, &bmp, info_only, nullptr), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(p.width, 6);

        p = record(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(read(&p, info_only), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NE(log_text.find("Warning:  file " + path + " has no extension.  Treating as BMP file.\n"),
                  std::string::npos)
            << log_text;
        if (info_only == 0) {
            EXPECT_NE(log_text.find("Image " + path + " is 6 x 4 pixels.\n"), std::string::npos) << log_text;
        }
    }
}

TEST_F(PicinfoRead, UnreadablePicture)
{
    for (PicinfoReadMode info_only : {PICINFO_READ_INFO, PICINFO_READ_PIXELS}) {
        SCOPED_TRACE(info_only);
        std::string missing = dir.file("missing.jpg");
        PICINFO p = record(missing);
        PICINFO before = p;
        EXPECT_EQ(read(&p, info_only), -1);
        EXPECT_NE(log_text.find("Warning:  Error getting file time/date stamp.\n"), std::string::npos);
        EXPECT_NE(log_text.find("Error (status -1) reading JPEG file " + missing + ".\n"), std::string::npos);
        EXPECT_TRUE(kt::same_record(p, before));
    }
    // Not a JPEG inside: the decoder's status is passed on; the file time is still taken.
    std::string broken = dir.file("broken.jpg");
    ASSERT_TRUE(kt::write_file(broken, "this is not a picture"));
    PICINFO p = record(broken);
    EXPECT_EQ(read(&p, PICINFO_READ_PIXELS), -1);
    EXPECT_NE(log_text.find("reading JPEG file " + broken + ".\n"), std::string::npos);
    EXPECT_EQ(log_text.find("Warning:"), std::string::npos);
    EXPECT_NE(p.filetime_high, 0u);
    EXPECT_STREQ(p.caption, "stale\n");
}

TEST_F(PicinfoRead, LongLinesAreReadInPieces)
{
    // These are the longest pieces taken from a comment and from a side file. 490 characters and a
    // line feed give one piece with no empty line after it; 490 + 3 give a full piece and then
    // "xyz".
    std::string a490(490, 'a'), b489(489, 'b');
    // Comment lines: 490 characters; a line feed right after them belongs to the cut line.
    std::string text = a490 + "\n" + a490 + "xyz\n;dropped\n x;y \n";
    std::string path = dir.file("side.txt");
    ASSERT_TRUE(kt::write_file(path, b489 + "\n" + b489 + "c\n"));
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[PICINFO_CLINE_SIZE];
    // The position moves through the comment text across calls, and get_cline turns to the file
    // once the text is used up. One loop therefore sees both sources in order.
    int pos = 0;
    std::vector<std::string> got;
    while (get_cline(line, f, text.c_str(), &pos)) got.push_back(line);
    std::fclose(f);
    EXPECT_EQ(got, (std::vector<std::string>{a490, a490, "xyz", "x", b489, b489, "c"}));
    EXPECT_EQ(pos, static_cast<int>(text.size()));
}

TEST_F(PicinfoRead, FileInfoLine)
{
    struct Case {
        int hour, min;
        const char *line;
    };
    constexpr Case cases[] = {
        {9, 5, "File: a.jpg, 7-09-2011, 9:05am\n"},   {12, 0, "File: a.jpg, 7-09-2011, 12:00pm\n"},
        {14, 5, "File: a.jpg, 7-09-2011, 2:05pm\n"},  {23, 59, "File: a.jpg, 7-09-2011, 11:59pm\n"},
        {0, 15, "File: a.jpg, 7-09-2011, 12:15am\n"},
    };
    for (const Case &c : cases) {
        PICINFO p{};
        p.name = "a.jpg";
        p.date.tm_year = 111, p.date.tm_mon = 6, p.date.tm_mday = 9, p.date.tm_hour = c.hour, p.date.tm_min = c.min;
        kt::MsgStream out;
        picinfo_fileinfo(out.get(), &p);
        EXPECT_EQ(out.text(), c.line);
    }
}

TEST_F(PicinfoRead, WriteThenReadGivesTheSameRecord)
{
    std::string path = picture("round.jpg", "");
    set_mtime(path, 1500000000);
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), 0);
    p.cropped = 1, p.crop_width = 40, p.crop_height = 30, p.crop_x = 3, p.crop_y = 4;
    p.gamma = 1.1, p.contrast = 0.9, p.rotation = 270, p.quality = 85, p.skip = 1;
    std::snprintf(p.cc, sizeof p.cc, "CC BY 4.0");
    std::snprintf(p.caption, sizeof p.caption, "Our garden\nin July\n");
    p.filetime_high = kHigh, p.filetime_low = kLow;
    ASSERT_EQ(picinfo_write(&p), 0);

    PICINFO q = record(path);
    ASSERT_EQ(read(&q), 0);
    EXPECT_EQ(q.cropped, 1);
    EXPECT_EQ(q.crop_width, 40);
    EXPECT_EQ(q.crop_height, 30);
    EXPECT_EQ(q.crop_x, 3);
    EXPECT_EQ(q.crop_y, 4);
    EXPECT_EQ(q.gamma, 1.1);
    EXPECT_EQ(q.contrast, 0.9);
    EXPECT_EQ(q.rotation, 270);
    EXPECT_EQ(q.quality, 85);
    EXPECT_EQ(q.skip, 1);
    EXPECT_STREQ(q.cc, "CC BY 4.0");
    EXPECT_STREQ(q.caption, p.caption);
    EXPECT_STREQ(q.date_text, p.date_text);
    EXPECT_STREQ(q.time_text, "4:40am"); // the 24-hour text comes back in 12-hour form
    EXPECT_EQ(q.filetime_high, kHigh);
    EXPECT_EQ(q.filetime_low, kLow);
    EXPECT_EQ(q.date.tm_hour, 14);
    EXPECT_EQ(q.width, p.width);
    EXPECT_EQ(q.file_size, static_cast<int32_t>(kt::read_file(path).size()));
    // The file carries the picture's time, and reads the same with it.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1310213133);

    // The format's own exceptions: a caption line loses what follows a ";", its outer
    // blanks and empty lines; a second round trip then changes nothing more.
    std::snprintf(q.caption, sizeof q.caption, "Tom; Jerry\n  blanks  \n\nGamma 2\n");
    ASSERT_EQ(picinfo_write(&q), 0);
    PICINFO r = record(path);
    ASSERT_EQ(read(&r), 0);
    EXPECT_STREQ(r.caption, "Tom\nblanks\nGamma 2\n");
    ASSERT_EQ(picinfo_write(&r), 0);
    PICINFO s = record(path);
    ASSERT_EQ(read(&s), 0);
    r.file_size = s.file_size;
    EXPECT_TRUE(kt::same_record(r, s));
}

} // namespace

// The count covers the bytes that the side file adds at the end of the caption, line feeds
// included: "Side one" and "Side two" give 9 + 9 = 18. Keyword lines add nothing.
TEST_F(PicinfoRead, SideFileCaptionIsCountedAndAByteOrderMarkSkipped)
{
    // The three-byte mark is skipped at the very start of the side file. Later on, or with a byte
    // missing, it is text, and it then keeps "Gamma:" from being seen as a keyword: 6 + 3 + 11 =
    // 20 bytes in one row, 2 + 11 = 13 in the other.
    struct Case {
        const char *name;
        std::string comment, side; // side "" : no side file
        const char *caption;
        int32_t side_caption;
        double gamma;
    } cases[] = {
        {"no side file", "Own\n", "", "Own\n", 0, 1.0},
        {"side lines after the comment's", "Own\n", "Side one\nSide two\nGamma: 1.3\n", "Own\nSide one\nSide two\n", 18, 1.3},
        {"only the side file", "", "Hello\n", "Hello\n", 6, 1.0},
        {"keyword lines only", "Own\n", "Gamma: 1.3\n", "Own\n", 0, 1.3},
        {"byte-order mark skipped", "", "\xEF\xBB\xBFGamma: 1.5\nHello\n", "Hello\n", 6, 1.5},
        {"a mark alone", "", "\xEF\xBB\xBF", "", 0, 1.0},
        {"a mark later is text", "", "Hello\n\xEF\xBB\xBFGamma: 1.5\n", "Hello\n\xEF\xBB\xBFGamma: 1.5\n", 20, 1.0},
        {"a partial mark is text", "", "\xEF\xBBGamma: 1.5\n", "\xEF\xBBGamma: 1.5\n", 13, 1.0},
        {"the comment ends the reading", "Own\nImageDescription\n", "Hello\n", "Own\n", 0, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = picture("garden.jpg", c.comment);
        ::unlink(dir.file("garden.txt").c_str());
        if (!c.side.empty() || std::string(c.name) == "a mark alone") {
            ASSERT_TRUE(kt::write_file(dir.file("garden.txt"), c.side.empty() ? "\xEF\xBB\xBF" : c.side));
        }
        PICINFO p = record(path);
        ASSERT_EQ(read(&p), 0);
        EXPECT_STREQ(p.caption, c.caption);
        EXPECT_EQ(p.side_caption, c.side_caption);
        EXPECT_EQ(p.gamma, c.gamma);
    }
    // A folder, a named pipe or a device where the side file would be is no side file.
    std::string path = picture("garden.jpg", "Own\n");
    ::unlink(dir.file("garden.txt").c_str());
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a read that
    // treated it as a plain file would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("garden.txt").c_str(), 0644), 0);
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), 0);
    EXPECT_STREQ(p.caption, "Own\n");
    EXPECT_EQ(p.side_caption, 0);
}

// One local-time rule. A picture without EXIF date and without comment, read and saved once
// while the program's "now" lies in winter and, as a fresh copy, once while it lies in summer,
// in a zone with summer time: both saves store the same "Date:" and "Time:" lines (the wall
// clock in force at the file's date) and leave the same file time. What this proves: the
// conversion of a file time does not depend on the time of the run, as far as the program
// learns that time (win_now, which the test fixes; before, the offset in force "now" came from
// it). The process clock itself is not moved; the conversion no longer reads any clock.
TEST(LocalTimeRule, SavesInWinterAndSummerStoreTheSameTime)
{
    constexpr time_t winter_now = 1323950400; // 15 December 2011, 12:00 UTC
    constexpr time_t summer_now = 1310731200; // 15 July 2011, 12:00 UTC
    struct Case {
        time_t file;       // the picture's last-write time (UTC)
        const char *lines; // what a first save stores, in Berlin
        const char *later; // the time as later saves store it (its 12-hour form)
    };
    const Case cases[] = {
        {1310213133, "Date: 7-09-2011\nTime: 14:05:33\nFileTime: 30162480 2163745920\n", "2:05pm"}, // summer
        {1294661133, "Date: 1-10-2011\nTime: 13:05:33\nFileTime: 30126270 2929534080\n", "1:05pm"}, // winter
    };
    kt::ZoneScope zone("Europe/Berlin");
    kt::TempDir dir;
    kt::JpegDesc desc;
    const std::string original = kt::make_jpeg_bytes(desc);
    BMPIMAGE bmp;
    bmp_init(&bmp);
    // Reads the picture as the programs do and saves it with "now" at `now`.
    auto save = [&](const std::string &path, time_t now) {
        win_set_now(&now);
        PICINFO p{};
        p.path = path;
        p.name = "garden.jpg";
        ASSERT_EQ(picinfo_read(&p, &bmp, PICINFO_READ_INFO, nullptr), 0);
        ASSERT_EQ(picinfo_write(&p), 0);
    };
    auto comment = [](const std::string &path) {
        char *text = nullptr;
        std::string s;
        if (bmp_jpeg_get_comments(path.c_str(), &text, nullptr) == 0 && text) s = text;
        zyq_mem_free(&text, "test");
        return s;
    };
    struct Stamp {
        ino_t inode;
        time_t mtime;
        long nsec;
        std::string bytes;
        bool operator==(const Stamp &) const = default;
    };
    auto stamp = [](const std::string &path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return Stamp{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, kt::read_file(path)};
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string in_winter = dir.file("winter.jpg"), in_summer = dir.file("summer.jpg");
        for (const auto &path : {in_winter, in_summer}) {
            ASSERT_TRUE(kt::write_file(path, original));
            struct timespec ts[2] = {{c.file, 0}, {c.file, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
        }
        save(in_winter, winter_now);
        save(in_summer, summer_now);
        EXPECT_EQ(comment(in_winter), c.lines);
        EXPECT_EQ(kt::read_file(in_winter), kt::read_file(in_summer));
        EXPECT_EQ(stamp(in_winter).mtime, c.file);
        EXPECT_EQ(stamp(in_summer).mtime, c.file);

        // Later saves in either season: the next one only writes the time in its 12-hour form
        // (as every second save does), and from then on nothing is rewritten.
        for (const auto &path : {in_winter, in_summer}) {
            save(path, path == in_winter ? summer_now : winter_now);
            std::string expected = c.lines;
            const size_t at = expected.find("Time: ") + 6;
            expected.replace(at, expected.find('\n', at) - at, c.later);
            EXPECT_EQ(comment(path), expected);
            const Stamp settled = stamp(path);
            EXPECT_EQ(settled.mtime, c.file);
            for (time_t now : {winter_now, summer_now, winter_now}) {
                save(path, now);
                EXPECT_TRUE(stamp(path) == settled) << now;
            }
        }
        EXPECT_EQ(kt::read_file(in_winter), kt::read_file(in_summer));
    }
    bmp_free(&bmp);
}

// Memory running out while the comment is read is a failure the caller gets back (the
// slideshow passes the picture over, the album and the export count it failed), not the end
// of the process; with memory again the same picture reads.
TEST_F(PicinfoRead, NoMemoryForTheCommentIsReturned)
{
    const std::string path = picture("long.jpg", std::string(60000, 'c'));
    struct Limit {
        Limit() { zyq_mem_set_fail_limit(30000); }
        ~Limit() { zyq_mem_set_fail_limit(-1); }
    };
    char *text = nullptr;
    {
        Limit limit;
        kt::MsgStream log;
        EXPECT_EQ(bmp_jpeg_get_comments(path.c_str(), &text, log.get()), JCOM_GET_NO_MEMORY);
        EXPECT_EQ(text, nullptr);
        for (PicinfoReadMode mode : {PICINFO_READ_INFO, PICINFO_READ_PIXELS}) {
            PICINFO p = record(path);
            EXPECT_EQ(picinfo_read(&p, &bmp, mode, log.get()), PICINFO_READ_NO_MEMORY);
        }
        PICINFO p = record(path);
        EXPECT_EQ(picinfo_read_info(&p, nullptr), -1);
    }
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), PICINFO_READ_OK);
    EXPECT_EQ(p.caption[0], 'c');
}

// The file's size is kept whole in 64 bits: a picture followed by 5 GiB of (sparse) bytes.
TEST_F(PicinfoRead, FileSizeBeyond4GiB)
{
    const std::string path = picture("huge.jpg", "Big\n");
    const int64_t huge = (int64_t{5} << 30) + 7;
    ASSERT_EQ(::truncate(path.c_str(), huge), 0);
    PICINFO p = record(path);
    ASSERT_EQ(read(&p), PICINFO_READ_OK);
    EXPECT_EQ(p.file_size, huge);
    EXPECT_STREQ(p.caption, "Big\n");
}
