/*
 * Checks how a picture's edits are turned into comment text and read back from it. Most tests
 * start from fresh, a record holding the defaults, and change a few fields. text_of then writes
 * the record with picinfo_comment_text, and read_text feeds such a text line by line through
 * picinfo_prepare_line and picinfo_comment_line into a second record, which must match the first
 * or differ in a known way. Table-driven tests call the line functions directly, in the same
 * order: a line is prepared in place before it is applied.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picinfo/edit_comment.h"

namespace {

PICINFO fresh(int32_t w = 1600, int32_t h = 1200)
{
    // Garbage in every field the defaults must not rely on (the names are strings, set below).
    PICINFO p;
    // The parameter is a reference, so an array such as caption keeps its type and sizeof covers
    // all of it, not a pointer. The filled arrays hold no terminator, so a text default that
    // failed to write one would show up in the string comparisons.
    auto garble = [](auto &field) { std::memset(static_cast<void *>(&field), 0x5A, sizeof field); };
    garble(p.gamma), garble(p.contrast), garble(p.rotation), garble(p.quality), garble(p.cropped);
    garble(p.crop_width), garble(p.crop_height), garble(p.crop_x), garble(p.crop_y), garble(p.width);
    garble(p.height), garble(p.skip), garble(p.file_size), garble(p.caption), garble(p.side_caption);
    garble(p.date_text), garble(p.time_text), garble(p.cc), garble(p.date), garble(p.exif_turn);
    p.path = "x.jpg";
    // With both halves at 0 no FileTime line is written, which the tests expecting an empty text
    // depend on; a low half of 5 alone is enough to produce one.
    p.filetime_high = p.filetime_low = 0;
    picinfo_set_defaults(&p, w, h);
    return p;
}

// Writes the record into a buffer far larger than the longest text tested here. The returned count
// leaves out the terminator, so it must equal strlen; a negative count marks a failed write and is
// reported as a test failure.
std::string text_of(const PICINFO &p)
{
    char buf[8192];
    int n = picinfo_comment_text(&p, buf, sizeof buf);
    EXPECT_GE(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    return buf;
}

// Reads a comment text the way the picture reader does: line by line (each up to and
// including its line feed), prepared, then applied; "ImageDescription" ends the reading.
void read_text(PICINFO *p, const std::string &text, int has_exif = 0)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Keeps the line feed with its line, and takes a last line without one up to the end of
        // the text: "a\nbc" gives "a\n" and then "bc".
        end = end == std::string::npos ? text.size() : end + 1;
        std::vector<char> line(text.begin() + static_cast<std::ptrdiff_t>(pos), text.begin() + static_cast<std::ptrdiff_t>(end));
        line.push_back('\0');
        // Has to move on before the remark check below, or a skipped line would be read again
        // without end.
        pos = end;
        if (!picinfo_prepare_line(line.data())) continue;
        if (picinfo_comment_line(p, line.data(), has_exif) == PICINFO_LINE_END) break;
    }
}

PICINFO example_record()
{
    PICINFO p = fresh();
    std::strcpy(p.date_text, "7-09-2011");
    std::strcpy(p.time_text, "2:05pm");
    p.cropped = 1;
    p.crop_width = 1600;
    p.crop_height = 1200;
    p.crop_x = 320;
    p.crop_y = 240;
    p.gamma = 1.1;
    p.rotation = 90;
    p.filetime_high = 30162480u;
    p.filetime_low = 2163745920u;
    std::strcpy(p.caption, "Our garden in July\n");
    return p;
}

// Compares the fields that the comment text carries; picture size, file size and path are left
// out. The doubles are compared exactly, which works because the values used need no more than the
// six significant digits that are written.
void expect_same_edits(const PICINFO &a, const PICINFO &b)
{
    EXPECT_EQ(a.gamma, b.gamma);
    EXPECT_EQ(a.contrast, b.contrast);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.cropped, b.cropped);
    EXPECT_EQ(a.crop_width, b.crop_width);
    EXPECT_EQ(a.crop_height, b.crop_height);
    EXPECT_EQ(a.crop_x, b.crop_x);
    EXPECT_EQ(a.crop_y, b.crop_y);
    EXPECT_EQ(a.skip, b.skip);
    EXPECT_STREQ(a.caption, b.caption);
    EXPECT_STREQ(a.date_text, b.date_text);
    EXPECT_STREQ(a.time_text, b.time_text);
    EXPECT_STREQ(a.cc, b.cc);
    EXPECT_EQ(a.filetime_high, b.filetime_high);
    EXPECT_EQ(a.filetime_low, b.filetime_low);
}

} // namespace

TEST(EditComment, DefaultsBeforeStoredEdits)
{
    PICINFO p = fresh(640, 480);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.crop_width, 640);
    EXPECT_EQ(p.crop_height, 480);
    EXPECT_EQ(p.crop_x, 0);
    EXPECT_EQ(p.crop_y, 0);
    EXPECT_EQ(p.cropped, 0);
    EXPECT_EQ(p.gamma, 1.0);
    EXPECT_EQ(p.contrast, 1.0);
    EXPECT_EQ(p.rotation, 0.0);
    EXPECT_EQ(p.quality, 90.0);
    EXPECT_EQ(p.skip, 0);
    EXPECT_STREQ(p.caption, "");
    EXPECT_STREQ(p.date_text, "");
    EXPECT_STREQ(p.time_text, "");
    EXPECT_STREQ(p.cc, "");
    EXPECT_EQ(p.path, "x.jpg"); // names are not touched
    EXPECT_EQ(text_of(p), "");  // a record with defaults only writes nothing
}

TEST(EditComment, ExampleCommentByteForByte)
{
    PICINFO p = example_record();
    // The high half is widened before the shift, since moving a 32-bit value by 32 is undefined.
    // FILETIME counts 100-nanosecond steps from 1601: dividing by 10000000 gives 12954686733
    // seconds, and taking off 11644473600 gives 1310213133 on the Unix clock, 9 July 2011 12:05:33
    // UTC.
    EXPECT_EQ((static_cast<uint64_t>(p.filetime_high) << 32) | p.filetime_low, 129546867330000000ull);
    // The caption brings its own line feed and the writer adds one more, so a text with a caption
    // ends in an empty line. Reading skips that line, so the caption does not grow from save to
    // save.
    EXPECT_EQ(text_of(p), "Date: 7-09-2011\n"
                          "Time: 2:05pm\n"
                          "Crop: 1600 1200 320 240\n"
                          "Gamma: 1.1\n"
                          "Rotate: 90\n"
                          "FileTime: 30162480 2163745920\n"
                          "Our garden in July\n"
                          "\n");
    // The first save writes the 24-hour time; reading it back gives the 12-hour form.
    std::strcpy(p.time_text, "14:05:33");
    PICINFO back = fresh();
    read_text(&back, text_of(p));
    // Compared with a new example record, not with p, whose time text is now the 24-hour one.
    // Seconds are lost on reading: 14:05:33 comes back as 2:05pm.
    expect_same_edits(back, example_record());
}

TEST(EditComment, WrittenLinesFollowTheirConditions)
{
    PICINFO p = fresh();
    // A gamma of zero or below writes no line, just like the default 1.0. Rotation has no such
    // limit, as the -90 further down shows.
    p.gamma = 0;
    EXPECT_EQ(text_of(p), "");
    p.gamma = -1.5;
    EXPECT_EQ(text_of(p), "");
    p.gamma = 1.25;
    p.contrast = 0.9;
    p.rotation = 270;
    p.quality = 75;
    p.skip = 1;
    std::strcpy(p.cc, "someone@example.org");
    p.filetime_low = 5; // high half 0 still writes the line
    p.cropped = 0;      // a crop is written only when marked
    p.crop_width = 10;
    EXPECT_EQ(text_of(p), "Gamma: 1.25\nContrast: 0.9\nRotate: 270\nQuality: 75\nSkip: yes\n"
                          "CC: someone@example.org\nFileTime: 0 5\n");
    p = fresh();
    // Numbers are written with six significant digits, so 1234567 becomes 1.23457e+06 and would be
    // read back as 1234570.
    p.gamma = 1234567.0;
    p.contrast = 0.00001;
    p.rotation = -90;
    EXPECT_EQ(text_of(p), "Gamma: 1.23457e+06\nContrast: 1e-05\nRotate: -90\n");
}

TEST(EditComment, TextThatDoesNotFitFailsAndLeavesBufferEmpty)
{
    PICINFO p = example_record();
    std::string whole = text_of(p);
    // One byte more than the text, for the terminator, is the smallest size that succeeds. The
    // second call gets one byte less and must fail as a whole instead of returning a shortened
    // text.
    std::vector<char> buf(whole.size() + 1);
    EXPECT_EQ(picinfo_comment_text(&p, buf.data(), buf.size()), static_cast<int>(whole.size()));
    // Filled with x so that the terminator found at the start afterwards must come from the failed
    // call.
    buf.assign(whole.size(), 'x');
    EXPECT_EQ(picinfo_comment_text(&p, buf.data(), buf.size()), -1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(picinfo_comment_text(&p, buf.data(), 0), -1);
}

TEST(EditComment, RoundTripOfEveryField)
{
    PICINFO p = fresh();
    std::strcpy(p.date_text, "12-31-1999");
    std::strcpy(p.time_text, "11:59pm");
    p.cropped = 1;
    p.crop_width = -5;
    p.crop_height = 2147483647;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so the
    // plain negative literal would have a wider type.
    p.crop_x = -2147483647 - 1;
    p.crop_y = 7;
    p.gamma = 0.37;
    p.contrast = 1.3;
    p.rotation = 180;
    p.quality = 100;
    p.skip = 1;
    std::strcpy(p.cc, "cc text: with colon");
    p.filetime_high = 4294967295u;
    p.filetime_low = 0;
    std::strcpy(p.caption, "First line\nSecond line\n");
    PICINFO back = fresh();
    read_text(&back, text_of(p));
    expect_same_edits(back, p);
    // Reading and writing again gives the same text.
    EXPECT_EQ(text_of(back), text_of(p));
}

TEST(EditComment, RoundTripExceptionsOfTheFormat)
{
    PICINFO p = fresh();
    std::strcpy(p.time_text, "0:30");
    // Read back line by line: "Tom; Jerry" is cut at the semicolon, the padded line is trimmed,
    // the empty line disappears, "Gamma: 2" sets the gamma instead of staying in the caption, and
    // nothing from "ImageDescription" onwards is read.
    std::strcpy(p.caption, "Tom; Jerry\n  padded  \n\nGamma: 2\nlast\nImageDescription\nlost\n");
    PICINFO back = fresh();
    read_text(&back, text_of(p));
    EXPECT_STREQ(back.time_text, "12:30am");
    EXPECT_STREQ(back.caption, "Tom\npadded\nlast\n");
    EXPECT_EQ(back.gamma, 2.0);
    // The next save writes what was read: the cut line and no lost lines.
    EXPECT_EQ(text_of(back), "Time: 12:30am\nGamma: 2\nTom\npadded\nlast\n\n");
}

TEST(EditComment, KeywordTable)
{
    struct Case {
        const char *line;
        int result;
        const char *what; // which field to look at
        // The field printed as text by the chain of comparisons below. For crop it is five
        // numbers: the cropped mark, width, height, x and y.
        const char *expect;
    };
    // A number is read as far as it makes sense: "-.5e1xyz" gives -5, while "0x10" and "inf" give
    // 0. Crop and FileTime lines with too few numbers change nothing, yet still count as keyword
    // lines. A crop number that is too large stops at 2147483647, and a FileTime half of -1 wraps
    // to 4294967295. A time without am or pm is turned into the 12-hour form (0:30 to 12:30am, 9:5
    // to 9:05am); other time text is kept as typed.
    const Case cases[] = {
        {"GAMMA:1.25", PICINFO_LINE_KEYWORD, "gamma", "1.25"},
        {"gamma:   1.25   ", PICINFO_LINE_KEYWORD, "gamma", "1.25"},
        {"Gamma: abc", PICINFO_LINE_KEYWORD, "gamma", "0"},
        {"Gamma: 0x10", PICINFO_LINE_KEYWORD, "gamma", "0"},
        {"Gamma: inf", PICINFO_LINE_KEYWORD, "gamma", "0"},
        {"Gamma: -.5e1xyz", PICINFO_LINE_KEYWORD, "gamma", "-5"},
        {"Gamma 1.25", PICINFO_LINE_CAPTION, "caption", "Gamma 1.25\n"},
        {"Crop: 10 20 30", PICINFO_LINE_KEYWORD, "crop", "0 1600 1200 0 0"},
        {"Crop: 800 600 10 20", PICINFO_LINE_KEYWORD, "crop", "1 800 600 10 20"},
        {"crop:800\t600 -10 +20 junk", PICINFO_LINE_KEYWORD, "crop", "1 800 600 -10 20"},
        {"Crop: 99999999999 1 2 3", PICINFO_LINE_KEYWORD, "crop", "1 2147483647 1 2 3"},
        {"Skip: yes", PICINFO_LINE_KEYWORD, "skip", "1"},
        {"skip:Y", PICINFO_LINE_KEYWORD, "skip", "1"},
        {"Skip: yes please", PICINFO_LINE_KEYWORD, "skip", "1"},
        {"Skip: no", PICINFO_LINE_KEYWORD, "skip", "0"},
        {"Skip:", PICINFO_LINE_KEYWORD, "skip", "0"},
        {"Date of the wedding", PICINFO_LINE_CAPTION, "caption", "Date of the wedding\n"},
        {"date: of the wedding", PICINFO_LINE_KEYWORD, "date", "of the wedding"},
        {"CC:keep  this ", PICINFO_LINE_KEYWORD, "cc", "keep  this"},
        {"Rotate: 90", PICINFO_LINE_KEYWORD, "rotation", "90"},
        {"CONTRAST: 1.2", PICINFO_LINE_KEYWORD, "contrast", "1.2"},
        {"Quality: 75", PICINFO_LINE_KEYWORD, "quality", "75"},
        {"Time: 14:05:33", PICINFO_LINE_KEYWORD, "time", "2:05pm"},
        {"Time: 0:30", PICINFO_LINE_KEYWORD, "time", "12:30am"},
        {"Time: 12:00", PICINFO_LINE_KEYWORD, "time", "12:00pm"},
        {"Time: 9:5", PICINFO_LINE_KEYWORD, "time", "9:05am"},
        {"Time: 2:05pm", PICINFO_LINE_KEYWORD, "time", "2:05pm"},
        {"Time: 2:05 AM", PICINFO_LINE_KEYWORD, "time", "2:05 AM"},
        {"Time: noon", PICINFO_LINE_KEYWORD, "time", "noon"},
        {"FileTime: 30162480 2163745920", PICINFO_LINE_KEYWORD, "filetime", "30162480 2163745920"},
        {"filetime:4294967295 -1", PICINFO_LINE_KEYWORD, "filetime", "4294967295 4294967295"},
        {"FileTime: 17", PICINFO_LINE_KEYWORD, "filetime", "0 0"},
        {"ImageDescription: x", PICINFO_LINE_END, "caption", ""},
        {"imagedescription", PICINFO_LINE_END, "caption", ""},
        {"", PICINFO_LINE_EMPTY, "caption", ""},
        {"A plain caption", PICINFO_LINE_CAPTION, "caption", "A plain caption\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        PICINFO p = fresh();
        char line[PICINFO_LINE_MAX + 2];
        std::snprintf(line, sizeof line, "%s", c.line);
        ASSERT_EQ(picinfo_prepare_line(line), 1);
        EXPECT_EQ(picinfo_comment_line(&p, line, 0), c.result);
        char got[1100];
        std::string what = c.what;
        if (what == "gamma") std::snprintf(got, sizeof got, "%g", p.gamma);
        else if (what == "contrast") std::snprintf(got, sizeof got, "%g", p.contrast);
        else if (what == "rotation") std::snprintf(got, sizeof got, "%g", p.rotation);
        else if (what == "quality") std::snprintf(got, sizeof got, "%g", p.quality);
        else if (what == "skip") std::snprintf(got, sizeof got, "%d", p.skip);
        else if (what == "crop")
            std::snprintf(got, sizeof got, "%d %d %d %d %d", p.cropped, p.crop_width, p.crop_height, p.crop_x,
                          p.crop_y);
        else if (what == "date") std::snprintf(got, sizeof got, "%s", p.date_text);
        else if (what == "time") std::snprintf(got, sizeof got, "%s", p.time_text);
        else if (what == "cc") std::snprintf(got, sizeof got, "%s", p.cc);
        else if (what == "filetime") std::snprintf(got, sizeof got, "%u %u", p.filetime_high, p.filetime_low);
        else std::snprintf(got, sizeof got, "%s", p.caption);
        EXPECT_STREQ(got, c.expect);
        // A line taken as a keyword must not land in the caption as well.
        if (what != "caption") {
            EXPECT_STREQ(p.caption, "");
        }
    }
}

TEST(EditComment, KeywordOrderAndIndex)
{
    // The positions matter, not just the words: the caption read-back test below expects these
    // indexes as plain numbers, such as 10 for "skip:" and 1 for "crop:".
    const char *expected[] = {"gamma:", "crop:",     "date:",           "cc:",  "rotate:", "contrast:",
                              "quality:", "time:", "filetime:", "ImageDescription", "skip:"};
    ASSERT_EQ(PICINFO_KEYWORD_COUNT, 11);
    for (int i = 0; i < PICINFO_KEYWORD_COUNT; ++i) {
        EXPECT_STREQ(keywords[i], expected[i]);
        std::string upper = expected[i];
        for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Upper case and a trailing x show that matching ignores case and looks only at the start
        // of the line: "GAMMA:x" gives 0.
        EXPECT_EQ(picinfo_keyword_index((upper + "x").c_str()), i);
    }
    // Leading blanks are not skipped here, so a line has to be trimmed by picinfo_prepare_line
    // before its keyword is looked up.
    EXPECT_EQ(picinfo_keyword_index(" gamma:1"), -1);
    EXPECT_EQ(picinfo_keyword_index("gamm"), -1);
}

TEST(EditComment, FileTimeLineIgnoredWhenPictureHasExifDate)
{
    PICINFO p = fresh();
    p.filetime_high = 1;
    p.filetime_low = 2;
    char line[] = "FileTime: 30162480 2163745920";
    // The line still counts as a keyword line although its values are dropped; otherwise it would
    // end up in the caption.
    EXPECT_EQ(picinfo_comment_line(&p, line, 1), PICINFO_LINE_KEYWORD);
    EXPECT_EQ(p.filetime_high, 1u);
    EXPECT_EQ(p.filetime_low, 2u);
}

TEST(EditComment, LinePreparation)
{
    struct Case {
        const char *raw;
        int keep;
        const char *prepared;
    };
    // Only a semicolon in the very first column drops the line, so that check looks at the line
    // before trimming: " ;not a remark start" is kept but becomes empty. Elsewhere the text is cut
    // at the semicolon and then trimmed, and whatever follows a line feed is dropped.
    const Case cases[] = {
        {"; any text\n", 0, ""},
        {";", 0, ""},
        {"a caption line Tom; Jerry\n", 1, "a caption line Tom"},
        {"  Gamma: 1.5 ; why\n", 1, "Gamma: 1.5"},
        {" ;not a remark start\n", 1, ""},
        {"\tpadded\t \r\n", 1, "padded"},
        {"\n", 1, ""},
        {"", 1, ""},
        {"line\nmore", 1, "line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        char line[64];
        std::snprintf(line, sizeof line, "%s", c.raw);
        EXPECT_EQ(picinfo_prepare_line(line), c.keep);
        if (c.keep) {
            EXPECT_STREQ(line, c.prepared);
        }
    }
}

TEST(EditComment, LongValuesAreCutToTheirFields)
{
    PICINFO p = fresh();
    // Longer than the 99 characters each of the three fields can hold before its terminator. As a
    // time it is no clock reading, so it is stored as plain text and cut the same way.
    std::string long_value(480, 'd');
    for (const char *kw : {"Date: ", "Time: ", "CC: "}) {
        std::string s = kw + long_value;
        std::vector<char> line(s.begin(), s.end());
        line.push_back('\0');
        EXPECT_EQ(picinfo_comment_line(&p, line.data(), 0), PICINFO_LINE_KEYWORD);
    }
    EXPECT_EQ(std::string(p.date_text), std::string(99, 'd'));
    EXPECT_EQ(std::string(p.time_text), std::string(99, 'd'));
    EXPECT_EQ(std::string(p.cc), std::string(99, 'd'));

    // Caption lines fill the field up to 999 characters; the last one is cut but still
    // ends with its line feed; later lines are dropped.
    for (int i = 0; i < 3; ++i) {
        // Each line takes 401 characters with its line feed, so two fill 802 of the 999. The third
        // has 197 left: 196 letters c and the line feed.
        std::string s(400, static_cast<char>('a' + i));
        EXPECT_EQ(picinfo_comment_line(&p, s.data(), 0), PICINFO_LINE_CAPTION);
    }
    std::string cap = p.caption;
    ASSERT_EQ(cap.size(), 999u);
    EXPECT_EQ(cap.back(), '\n');
    EXPECT_EQ(cap.substr(802, 196), std::string(196, 'c'));
    char more[] = "more";
    picinfo_comment_line(&p, more, 0);
    EXPECT_EQ(std::string(p.caption), cap);
    // The longest record still fits the writer's buffer.
    std::memset(p.date_text, 'd', 99);
    std::memset(p.time_text, 'd', 99);
    p.cropped = 1;
    p.gamma = p.contrast = p.rotation = p.quality = -1.23456e-300;
    p.skip = 1;
    p.filetime_high = p.filetime_low = 4294967295u;
    char buf[8192];
    int n = picinfo_comment_text(&p, buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 1600);
}

TEST(EditComment, CaptionLinesThatWouldNotReadBackAsTyped)
{
    enum { SAME = PICINFO_CAPTION_SAME, REMARK = PICINFO_CAPTION_REMARK, KEYWORD = PICINFO_CAPTION_KEYWORD };
    struct Case {
        const char *line;
        int result;
        const char *as_read; // REMARK: what reads back
        int keyword;         // KEYWORD: its index
    };
    // A keyword counts only at the start of the line and with its colon directly after it, so
    // "Skip : no" and "We skip: yes" are plain captions. "ImageDescription" needs no colon and
    // matches longer words that begin with it.
    const Case cases[] = {
        {"Dinner at 8; wine after", REMARK, "Dinner at 8", -1},
        {"Dinner at 8 ;", REMARK, "Dinner at 8", -1},
        {";)", REMARK, "", -1},
        {"x;", REMARK, "x", -1},
        {"Skip: yes, we skipped school", KEYWORD, "", 10},
        {"skip:no", KEYWORD, "", 10},
        {"Crop: 100 80 5 5 of wheat", KEYWORD, "", 1},
        {"GAMMA:", KEYWORD, "", 0},
        {"cc: Alice", KEYWORD, "", 3},
        {"FileTime: soon", KEYWORD, "", 8},
        {"ImageDescription", KEYWORD, "", PICINFO_KEYWORD_END},
        {"imagedescriptions of the bay", KEYWORD, "", PICINFO_KEYWORD_END},
        {"Gamma: 2; or 3", KEYWORD, "", 0}, // the keyword decides, as when reading
        {"Date of the wedding", SAME, "", -1},
        {"Skip : no", SAME, "", -1},
        {"Image Description", SAME, "", -1},
        {"We skip: yes", SAME, "", -1},
        {"Tom & Jerry", SAME, "", -1},
        {"-", SAME, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Starts at -1, which is no keyword's index, so a call that reports a keyword without
        // setting its index fails the check below.
        int keyword = -1;
        char as_read[200];
        EXPECT_EQ(picinfo_caption_readback(c.line, &keyword, as_read, sizeof as_read), c.result);
        if (c.result == REMARK) {
            EXPECT_STREQ(as_read, c.as_read);
        }
        if (c.result == KEYWORD) {
            EXPECT_EQ(keyword, c.keyword);
        }
        // What the check calls the same really reads back unchanged.
        PICINFO p = fresh();
        std::snprintf(p.caption, sizeof p.caption, "%s\n", c.line);
        const std::string text = text_of(p);
        PICINFO q = fresh();
        read_text(&q, text);
        // Tests both directions: a line judged the same must survive saving and reading, and a
        // line judged otherwise must really change. "Dinner at 8; wine after" comes back as
        // "Dinner at 8", and "cc: Alice" leaves the caption empty.
        EXPECT_EQ(std::string(q.caption) == p.caption, c.result == SAME) << q.caption;
    }
}
