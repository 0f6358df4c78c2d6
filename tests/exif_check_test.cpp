// The check of a whole EXIF block's structure (exif/exif_check.h), on blocks built by the
// test's own EXIF writer in both byte orders: whole ones pass, each kind of damage is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exif/exif_check.h"
#include "support/exif_writer.h"

namespace {

using kt::Ifd;

// Each table row describes a block as a list of directories. The row is written out in both byte
// orders, cut short if asked, and must give exactly one result code. Texts that aren't TIFF at all
// come last, outside the table.
TEST(ExifCheck, EachKindOfDamageIsFoundInBothByteOrders)
{
    const std::string date = "2020:01:02 03:04:05";
    const Ifd exif{{kt::ascii(0x9003, date), kt::ascii(0x9004, date)}};
    const Ifd gps{{kt::raw(0x0000, 1, 4, 0x00000302)}};
    struct Case {
        const char *name;
        // The first is IFD0, and a kt::pointer entry names its target by index in this list, so
        // index 0 leads back to IFD0.
        std::vector<Ifd> ifds;
        size_t cut; // bytes of the block kept; 0: all
        int expected;
    };
    // IFD0 starts at offset 8, after the header, so a next offset of 8 is a loop and 8 + 2 + 12 +
    // 4 = 26 is the directory right behind a one-entry IFD0. A cut at 20 ends inside the first
    // entry (bytes 10 to 21), a cut at 9 inside the entry count. In the overflow row, 0x40000000
    // values of 8 bytes make 2^33, which would wrap to 0 in 32 bits.
    const std::vector<Case> cases = {
        {"camera block", {{{kt::ascii(0x010F, "Canon"), kt::pointer(0x8769, 1), kt::pointer(0x8825, 2)}}, exif, gps},
         0, EXIF_BLOCK_OK},
        {"thumbnail inside", {{{kt::ascii(0x010F, "Canon")}, 8 + 2 + 12 + 4}, {{kt::raw(0x0201, 4, 1, 8), kt::raw(0x0202, 4, 1, 10)}}}, 0,
         EXIF_BLOCK_OK},
        {"cut in IFD0", {{{kt::ascii(0x010F, "Canon"), kt::pointer(0x8769, 1)}}, exif}, 20, EXIF_BLOCK_TRUNCATED},
        {"cut before IFD0", {{{kt::ascii(0x010F, "Canon")}}}, 9, EXIF_BLOCK_TRUNCATED},
        {"value past the end", {{{kt::raw(0x010F, 2, 20, 0x7FFF0000)}}}, 0, EXIF_BLOCK_OUT_OF_RANGE},
        {"value count overflowing", {{{kt::raw(0x010F, 12, 0x40000000, 8)}}}, 0, EXIF_BLOCK_OUT_OF_RANGE},
        {"sub-directory past the end", {{{kt::pointer(0x8769, 1, 100000)}}, exif}, 0, EXIF_BLOCK_OUT_OF_RANGE},
        {"sub-directory inside the header", {{{kt::raw(0x8825, 4, 1, 2)}}}, 0, EXIF_BLOCK_OUT_OF_RANGE},
        {"thumbnail past the end", {{{kt::ascii(0x010F, "Canon")}, 8 + 2 + 12 + 4}, {{kt::raw(0x0201, 4, 1, 8), kt::raw(0x0202, 4, 1, 5000)}}}, 0,
         EXIF_BLOCK_OUT_OF_RANGE},
        {"next directory is itself", {{{kt::ascii(0x010F, "Canon")}, 8}}, 0, EXIF_BLOCK_LOOP},
        {"sub-directory back to IFD0", {{{kt::pointer(0x8769, 1)}}, {{kt::pointer(0xA005, 0)}}}, 0, EXIF_BLOCK_LOOP},
        {"unknown type", {{{kt::raw(0x010F, 99, 1, 0)}}}, 0, EXIF_BLOCK_BAD_TYPE},
    };
    for (bool big : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " (MM)" : " (II)"));
            std::string tiff = kt::Writer(big).tiff(c.ifds);
            // Cutting after writing leaves the stored offsets and counts describing the whole
            // block.
            if (c.cut) tiff.resize(c.cut);
            EXPECT_EQ(exif_block_check(tiff), c.expected) << exif_block_problem(exif_block_check(tiff));
        }
    }
    EXPECT_EQ(exif_block_check("not a TIFF block"), EXIF_BLOCK_NOT_TIFF);
    // Empty input counts as not TIFF, not as truncated.
    EXPECT_EQ(exif_block_check(""), EXIF_BLOCK_NOT_TIFF);
}

} // namespace
