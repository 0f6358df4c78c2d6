// Whether a picture file is written to its end (kadrex-show --watch leaves out the ones that
// are not): JPEG files whole, cut short at every kind of place, with a trailer after their end
// marker and with an EXIF thumbnail whose own end marker must not count; PNG files whole and
// cut; other files and named pipes left to the reading.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "show/show_watch.h"

namespace {

class ShowWhole : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/show_whole_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    std::string run(const std::string &cmd)
    {
        EXPECT_EQ(std::system(("cd '" + dir_ + "' && " + cmd).c_str()), 0) << cmd;
        return dir_;
    }
    std::string bytes(const std::string &name)
    {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string put(const std::string &name, const std::string &data)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
        return dir_ + "/" + name;
    }
    std::string dir_;
};

TEST_F(ShowWhole, JpegWholeCutAndWithTrailer)
{
    // A photo with an EXIF thumbnail (a JPEG of its own, end marker included, in front of the picture data)
    run("/usr/bin/convert -size 200x150 plasma:fractal -quality 90 big.jpg"
        " && /usr/bin/convert -size 40x30 xc:red thumb.jpg"
        " && exiftool -q -overwrite_original '-ThumbnailImage<=thumb.jpg' big.jpg");
    const std::string whole = bytes("big.jpg");
    ASSERT_GT(whole.size(), 2000u);
    const size_t thumb_end = whole.find("\xff\xd9");
    ASSERT_LT(thumb_end, whole.size() / 2) << "the thumbnail's end marker comes first";
    const struct {
        const char *what;
        std::string data;
        bool whole;
    } cases[] = {
        {"whole", whole, true},
        {"with a trailer after its end", whole + "SEFHtrailer of a camera", true},
        {"without its last byte", whole.substr(0, whole.size() - 1), false},
        {"cut in the picture data", whole.substr(0, whole.size() * 3 / 4), false},
        {"cut just after the thumbnail", whole.substr(0, thumb_end + 2), false},
        {"cut in a segment's length", whole.substr(0, 5), false},
        {"empty", "", false},
    };
    for (const auto &c : cases) EXPECT_EQ(show_file_whole(put("case.jpg", c.data)), c.whole) << c.what;
}

TEST_F(ShowWhole, PngWholeAndCut)
{
    run("/usr/bin/convert -size 64x48 plasma:fractal pic.png");
    const std::string whole = bytes("pic.png");
    EXPECT_TRUE(show_file_whole(put("a.png", whole)));
    EXPECT_FALSE(show_file_whole(put("b.png", whole.substr(0, whole.size() - 12))));
    EXPECT_FALSE(show_file_whole(put("c.png", whole.substr(0, whole.size() / 2))));
}

TEST_F(ShowWhole, OtherFilesAreLeftToTheReading)
{
    EXPECT_TRUE(show_file_whole(put("notes.jpg", "not a picture at all, whatever its name")));
    EXPECT_TRUE(show_file_whole(dir_ + "/missing.jpg"));
    // A named pipe is never opened in a way that waits for a writer.
    const std::string fifo = dir_ + "/pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(show_file_whole(fifo));
}

} // namespace
