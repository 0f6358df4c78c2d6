// kadrex-show's information line laid out within a width, with the real typeface: every line
// fits, a long name is shortened in its middle, the edits go on to the next line, and when the
// lines allowed are too few the date goes first, then the edits from the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp/bmp_caption.h"
#include "picinfo/picinfo_bmp.h"
#include "show/show_frame.h"

namespace {

constexpr double kSize = 27;

ShowInfo sample(const std::string &name)
{
    return ShowInfo{name, "3 of 20", "7-09-2011 2:05pm", "crop 1500x900+50+40, gamma 1.3, contrast 1.2, turn 90"};
}

// The width of the band a line takes, and its line count, as the show measures it.
BMPCAPTIONBOX measure(const std::string &text, int width)
{
    ShowBitmap strip;
    bmp_set_picture(&strip.bmp, width, static_cast<int>(kSize * 4) + 8, false);
    EXPECT_TRUE(bmp_alloc(&strip.bmp));
    BMPCAPTIONBOX box{};
    EXPECT_EQ(bmp_caption_measure(&strip.bmp, text.c_str(), kSize, PICINFO_CAPTION_TYPEFACE, BMP_CAPTION_BOTTOM_CENTRE,
                                  &box),
              BMP_CAPTION_OK);
    return box;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const auto &l : lines) all += l + "|";
    return all;
}

void expect_each_line_fits(const std::vector<std::string> &lines, int width)
{
    for (const auto &l : lines) {
        const BMPCAPTIONBOX box = measure(l, width);
        EXPECT_EQ(box.lines, 1) << "'" << l << "' breaks in " << width;
        EXPECT_LE(box.width, width) << l;
    }
}

} // namespace

TEST(ShowInfo, EverythingOnOneLineWhenItFits)
{
    std::vector<std::string> lines;
    EXPECT_EQ(show_info_lines({sample("garden.jpg")}, kSize, 4000, &lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "garden.jpg   3 of 20   7-09-2011 2:05pm   crop 1500x900+50+40, gamma 1.3, contrast 1.2, turn 90");
}

TEST(ShowInfo, EachLineWithinTheWidthTheEditsGoingOnToTheNextLine)
{
    for (const int width : {1000, 700, 560}) {
        SCOPED_TRACE(width);
        std::vector<std::string> lines;
        EXPECT_EQ(show_info_lines({sample("garden.jpg")}, kSize, width, &lines), 0);
        ASSERT_GE(lines.size(), 2u);
        ASSERT_LE(lines.size(), static_cast<size_t>(SHOW_INFO_MAX_LINES));
        expect_each_line_fits(lines, width);
        EXPECT_EQ(lines[0].rfind("garden.jpg", 0), 0u);
        EXPECT_NE(joined(lines).find("turn 90|"), std::string::npos) << joined(lines);
        // A line that ends inside the edits says they go on
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string &next = lines[i + 1];
            if (next.rfind("gamma", 0) == 0 || next.rfind("contrast", 0) == 0 || next.rfind("turn", 0) == 0) {
                EXPECT_EQ(lines[i].back(), ',') << joined(lines);
            }
        }
    }
}

TEST(ShowInfo, ALongNameShortenedInItsMiddle)
{
    const std::string name = "IMG_20110709_a-long-name-given-by-a-camera-app-that-tells-everything-it-knows_0042.jpg";
    std::vector<std::string> lines;
    show_info_lines({sample(name)}, kSize, 600, &lines);
    ASSERT_FALSE(lines.empty());
    expect_each_line_fits(lines, 600);
    const std::string &first = lines[0];
    const size_t dots = first.find("...");
    ASSERT_NE(dots, std::string::npos) << first;
    EXPECT_LT(first.size(), name.size());
    EXPECT_EQ(name.rfind(first.substr(0, dots), 0), 0u) << "the name's start kept: " << first;
    const std::string tail = first.substr(dots + 3);
    EXPECT_GE(tail.size(), 8u) << first;
    EXPECT_EQ(name.compare(name.size() - tail.size(), tail.size(), tail), 0) << "the name's end kept: " << first;
    // Nearly as long as the line allows: one more character would not fit
    EXPECT_GT(measure(first, 600).width, 600 - 3 * static_cast<int>(kSize));
}

TEST(ShowInfo, AShortenedNameKeepsItsCharactersWhole)
{
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xc3\xa9t\xc3\xa9"; // "été", UTF-8
    name += ".jpg";
    std::vector<std::string> lines;
    show_info_lines({ShowInfo{name, "1 of 1", "", "no edits"}}, kSize, 400, &lines);
    ASSERT_FALSE(lines.empty());
    const std::string &first = lines[0];
    ASSERT_NE(first.find("..."), std::string::npos);
    // Every lead byte is followed by its continuation byte: no sequence was cut
    for (size_t i = 0; i < first.size(); ++i) {
        const auto c = static_cast<unsigned char>(first[i]);
        if (c == 0xc3) {
            ASSERT_LT(i + 1, first.size());
            EXPECT_EQ(static_cast<unsigned char>(first[i + 1]), 0xa9) << i;
        } else if (c == 0xa9) {
            EXPECT_EQ(static_cast<unsigned char>(first[i - 1]), 0xc3) << i;
        }
    }
}

TEST(ShowInfo, TooFewLinesLeaveOutTheDateFirstThenTheEditsFromTheLast)
{
    // Narrow enough that the parts need more than the lines allowed
    std::vector<std::string> lines;
    const int left_out = show_info_lines({sample("garden.jpg")}, kSize, 330, &lines);
    EXPECT_GT(left_out, 0);
    ASSERT_LE(lines.size(), static_cast<size_t>(SHOW_INFO_MAX_LINES));
    expect_each_line_fits(lines, 330);
    const std::string all = joined(lines);
    EXPECT_EQ(all.find("7-09-2011"), std::string::npos) << all;
    EXPECT_NE(all.find("garden.jpg"), std::string::npos) << all;
    EXPECT_NE(all.find("3 of 20"), std::string::npos) << all;
    EXPECT_NE(all.find("crop 1500x900+50+40"), std::string::npos) << all;
    EXPECT_EQ(all.find("turn 90"), std::string::npos) << all;
    EXPECT_NE(all.find("..."), std::string::npos) << "more edits than shown: " << all;

    // With the room beside, what is left out is told by the count
    std::vector<std::string> wide;
    EXPECT_EQ(show_info_lines({sample("garden.jpg")}, kSize, 2000, &wide), 0);
    EXPECT_EQ(show_info_lines({sample("garden.jpg")}, kSize, 0, &lines), 7); // name, position, date, 4 edits
    EXPECT_TRUE(lines.empty());
}

TEST(ShowInfo, TwoPicturesEachOnLinesOfTheirOwn)
{
    std::vector<std::string> lines;
    EXPECT_EQ(show_info_lines({sample("a.jpg"), sample("b.jpg")}, kSize, 4000, &lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("a.jpg   3 of 20", 0), 0u);
    EXPECT_EQ(lines[1].rfind("b.jpg   3 of 20", 0), 0u);
}
