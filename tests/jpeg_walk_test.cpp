// The one segment walk under the comment reader, the comment rewriter and the EXIF reader:
// damaged segment streams give the same verdict in all three.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "exif/exif.h"
#include "support/exif_writer.h"
#include "mem/zyq_mem.h"
#include "picinfo/jpeg_comments.h"
#include "support/fixtures.h"
#include "support/jpeg_segments.h"
#include "support/testutil.h"

using namespace std::string_literals;

namespace {

const std::string soi = "\xFF\xD8"s;
// The length field 0x0010 counts its own two bytes and the 14 after them, but not the marker. The
// s suffix keeps the embedded zero bytes, at which a plain C string would end.
const std::string app0 = "\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
const std::string comment = kt::comment_segment("note");
// The literal is split before data because d and a are hex digits and would otherwise be read as
// part of the \x00 escape. The length 8 covers itself and six header bytes; what follows them is
// not counted.
const std::string scan = "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00" "data\xFF\xD9"s;

std::string app1_segment()
{
    const std::string body = kt::camera_app1(false, "2011:07:09 14:05:33");
    // The length is stored high byte first, with 2 added for the field itself: a body of 300 bytes
    // gives 302, stored as 01 2E.
    return "\xFF\xE1"s + char(((body.size() + 2) >> 8) & 0xFF) + char((body.size() + 2) & 0xFF) + body;
}

struct Outcome {
    int comment_status;     // bmp_jpeg_get_comments
    bool has_date;          // exif_read found the date
    int rewrite_status;     // bmp_jpeg_set_comments
};

struct Case {
    const char *name;
    std::string bytes;
    Outcome expected;
};

class JpegWalk : public ::testing::Test {
protected:
    kt::TempDir dir_, temp_;
    // Declared after temp_, because members are initialised in order of declaration and this one
    // needs the finished path.
    kt::EnvScope temp_env_{"TEMP", temp_.path().c_str()};
};

TEST_F(JpegWalk, MalformedSegmentStreamsInEveryReader)
{
    const std::string app1 = app1_segment();
    // The rewriter tells two kinds of failure apart: a length that reaches past the end of the
    // file, such as 0x7FFF before three bytes, gives JCOM_SET_TRUNCATED, while a bad marker byte,
    // a length below 2 or a missing comment gives JCOM_SET_NO_END_KEY. The comment reader has one
    // verdict for both. No scan is required: a comment or EXIF block that ends exactly at the end
    // of the file still counts.
    const Case cases[] = {
        {"well formed", soi + app0 + comment + app1 + scan, {JCOM_GET_OK, true, JCOM_SET_OK}},
        {"first marker byte 00", soi + "\x00\xE0\x00\x10"s + app0.substr(4) + comment + app1 + scan,
         {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"stray byte between segments", soi + app0 + "\x00"s + comment + app1 + scan,
         {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"marker byte 7F", soi + app0 + "\x7F\xFE\x00\x06note"s + app1 + scan,
         {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"length 0", soi + "\xFF\xE0\x00\x00"s + comment + app1 + scan, {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"length 1", soi + "\xFF\xE0\x00\x01"s + comment + app1 + scan, {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"length past the end", soi + app0 + "\xFF\xE2\x7F\xFF" "abc"s, {JCOM_GET_NO_COMMENT, false, JCOM_SET_TRUNCATED}},
        {"length past the end before the comment", soi + "\xFF\xE2\x7F\xFF"s + comment + app1,
         {JCOM_GET_NO_COMMENT, false, JCOM_SET_TRUNCATED}},
        {"segment ending at the end of the file", soi + app0, {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"comment and EXIF ending at the end of the file", soi + app0 + comment + app1, {JCOM_GET_OK, true, JCOM_SET_OK}},
        {"header cut short", soi + app0 + "\xFF\xFE\x00"s, {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
        {"fill bytes before markers", soi + "\xFF\xFF"s + app0 + "\xFF\xFF\xFF"s + comment + "\xFF"s + app1 + "\xFF"s + scan,
         {JCOM_GET_OK, true, JCOM_SET_OK}},
        {"fill bytes up to the end of the file", soi + app0 + "\xFF\xFF\xFF"s, {JCOM_GET_NO_COMMENT, false, JCOM_SET_NO_END_KEY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file("walk.jpg");
        ASSERT_TRUE(kt::write_file(path, c.bytes));

        char *text = nullptr;
        EXPECT_EQ(bmp_jpeg_get_comments(path.c_str(), &text, nullptr), c.expected.comment_status);
        if (c.expected.comment_status == JCOM_GET_OK) {
            EXPECT_STREQ(text, "note");
        }
        zyq_mem_free(&text, "test");

        EXIFINFO info{};
        EXPECT_EQ(exif_read(&info, path.c_str()) != 0, c.expected.has_date);

        // Runs last, since it changes the file that the two readers above must see as written.
        EXPECT_EQ(bmp_jpeg_set_comments(path.c_str(), "new", nullptr), c.expected.rewrite_status);
        if (c.expected.rewrite_status == JCOM_SET_OK) {
            // Only the first comment changed: every other byte, fill bytes included, is kept.
            std::string expected = c.bytes;
            const size_t at = expected.find(comment);
            // With three fill bytes before the comment, from ends at at - 3 and the replace below
            // removes 3 + comment.size() bytes. Without fill bytes from stays equal to at.
            size_t from = at;
            while (from > 0 && expected[from - 1] == '\xFF') --from; // the old comment's fill bytes go with it
            expected.replace(from, at - from + comment.size(), kt::comment_segment("new"));
            EXPECT_EQ(kt::read_file(path), expected);
        } else {
            // A refused rewrite must leave the file byte for byte as it was.
            EXPECT_EQ(kt::read_file(path), c.bytes);
        }
    }
}

// A comment whose length field is below 2 is read as an empty comment and replaced, as it
// always was; the EXIF reader can't step over it and finds no block behind it.
TEST_F(JpegWalk, ShortCommentLengths)
{
    const std::string app1 = app1_segment();
    for (const std::string &length : {"\x00\x00"s, "\x00\x01"s}) {
        // A segment is stepped over by adding its length to the position of the length field. With
        // 0 or 1 that lands inside the field itself, not on app1.
        const std::string bytes = soi + "\xFF\xFE"s + length + app1 + scan;
        const std::string path = dir_.file("short.jpg");
        ASSERT_TRUE(kt::write_file(path, bytes));
        char *text = nullptr;
        EXPECT_EQ(bmp_jpeg_get_comments(path.c_str(), &text, nullptr), JCOM_GET_OK);
        EXPECT_STREQ(text, "");
        zyq_mem_free(&text, "test");
        EXIFINFO info{};
        EXPECT_EQ(exif_read(&info, path.c_str()), 0);
        EXPECT_EQ(bmp_jpeg_set_comments(path.c_str(), "new", nullptr), JCOM_SET_OK);
        // The four bytes of marker and length are what the new comment replaces; app1 must follow
        // it untouched.
        EXPECT_EQ(kt::read_file(path), soi + kt::comment_segment("new") + app1 + scan);
    }
}

} // namespace
