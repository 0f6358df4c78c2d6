// Which reader bmp_read and bmp_info choose by the file name's extension, and what they
// report for files that are missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "decode/bmp_read.h"
#include "support/bmp_files.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::bmp_file;
using kt::MsgStream;
using kt::Record;

// The two sample files differ in width, 20 for the JPEG and 6 for the BMP, so the width reported
// shows which reader was chosen. Letter case is ignored and only the last extension counts.
TEST(BmpRead, ExtensionRules)
{
    kt::TempDir dir;
    kt::JpegDesc desc;
    desc.width = 20;
    desc.height = 10;
    // These strings must outlive the table below, since its entries hold references to them and
    // not copies.
    const std::string jpeg = kt::make_jpeg_bytes(desc), bmp = bmp_file(6, 5, 24);
    const std::string warning = "Warning:  file %s has no extension.  Treating as BMP file.\n";
    struct Case {
        const char *name;
        const std::string &bytes;
        int width;
        // True when the name falls back to the BMP reader. That covers an unknown extension as
        // well as none, and a dot in a directory name does not count as an extension.
        bool warns;
    } cases[] = {
        {"picture.JPG", jpeg, 20, false},
        {"a.b.jpeg", jpeg, 20, false},
        {"photo.JpEg", jpeg, 20, false},
        {"plain.bmp", bmp, 6, false},
        {"upper.BMP", bmp, 6, false},
        {"noext", bmp, 6, true},
        {"other.xyz", bmp, 6, true},
        {"in.folder/noext", bmp, 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        // Needed for in.folder/noext; for the other names the directory already exists and nothing
        // happens.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(kt::write_file(path, c.bytes));
        MsgStream msg;
        Record r;
        EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), msg.get()), BMP_READ_OK);
        EXPECT_EQ(r.bmp.width, c.width);
        char expected[512];
        std::snprintf(expected, sizeof expected, warning.c_str(), path.c_str());
        // rfind with position 0 tests for a prefix. The reader goes on to report the image size,
        // so the whole text cannot be compared.
        EXPECT_EQ(msg.text().rfind(expected, 0) == 0, c.warns) << msg.text();

        int w = 0, h = 0, bits = 0;
        MsgStream info_msg;
        EXPECT_EQ(bmp_info(path.c_str(), &w, &h, &bits, info_msg.get()), BMP_READ_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(bits, 24);
        // The info call prints nothing of its own on success, so here the text must be exactly the
        // warning or empty.
        EXPECT_EQ(info_msg.text(), c.warns ? std::string(expected) : std::string());
    }
}

// Each reader names its own format in the message, which shows that the extension is judged before
// the file is opened.
TEST(BmpRead, MissingFiles)
{
    kt::TempDir dir;
    struct Case {
        const char *name;
        const char *message;
    } cases[] = {
        {"gone.jpg", "Cannot open JPEG file %s for input.\n"},
        {"gone.bmp", "Cannot open BMP file %s for input.\n"},
    };
    for (const Case &c : cases) {
        std::string path = dir.file(c.name);
        MsgStream msg;
        Record r;
        EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), msg.get()), BMP_READ_CANNOT_OPEN);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.message, path.c_str());
        EXPECT_EQ(msg.text(), expected);
    }
    MsgStream msg;
    std::string path = dir.file("gone.bmp");
    // The BMP info function words its message differently from the reader, and its output pointers
    // may be null.
    EXPECT_EQ(bmp_bmp_info(path.c_str(), nullptr, nullptr, nullptr, msg.get()), BMP_READ_CANNOT_OPEN);
    EXPECT_EQ(msg.text(), "Can't open file " + path + " for input.\n");
}

TEST(BmpInfo, JpegAndGreyJpeg)
{
    kt::TempDir dir;
    int w = 0, h = 0, bits = 0;
    std::string grey = kt::source_path("samples/street-grey.jpg");
    // A null message stream is accepted and silences the output.
    EXPECT_EQ(bmp_info(grey.c_str(), &w, &h, &bits, nullptr), 0);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(bits, 8);
    Record r(BMP_TYPE_WINDIB);
    EXPECT_EQ(bmp_read(&r.bmp, grey.c_str(), nullptr), 0);
    EXPECT_EQ(r.bmp.bpp, 8);
    // A grey JPEG is delivered as 8-bit indices with a grey palette, where entry i has the level
    // i.
    EXPECT_EQ(r.bmp.green[200], 200);
}

} // namespace
