// The bitmap record: row lengths, the buffer growth rule and copying.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "bmp/bmp.h"
#include "mem/zyq_mem.h"
#include "support/fixtures.h"

namespace {

using kt::Record;

// Changes the description only. The buffer, its capacity and the type stay as they are until
// bmp_alloc is called.
void set_size(BMPIMAGE *bmp, int width, int height, int bpp)
{
    bmp->width = width;
    bmp->height = height;
    bmp->bpp = bpp;
}

TEST(BmpRecord, RowLengthsAndNeededSize)
{
    struct Case {
        int width, height, bpp, type, bytewidth;
        // The buffer size rounds each row up to 4 bytes for both types: 5 pixels of 24 bits are 15
        // bytes, padded to 16, times 2 rows is 32. Only bytewidth depends on the type.
        int64_t needed;
    };
    const Case cases[] = {
        {5, 2, 24, BMP_TYPE_TOPDOWN, 15, 32}, // buffer is padded even for top-down rows
        {5, 2, 24, BMP_TYPE_WINDIB, 16, 32},
        {5, 2, 8, BMP_TYPE_TOPDOWN, 5, 16},
        {5, 2, 8, BMP_TYPE_WINDIB, 8, 16},
        {4, 3, 24, BMP_TYPE_WINDIB, 12, 36},
        {1, 1, 8, BMP_TYPE_WINDIB, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp << " type " << c.type);
        Record r;
        set_size(&r.bmp, c.width, c.height, c.bpp);
        bmp_set_type(&r.bmp, c.type);
        EXPECT_EQ(bmp_bytewidth(&r.bmp), c.bytewidth);
        EXPECT_EQ(bmp_needed_size(c.width, c.height, c.bpp), c.needed);
        ASSERT_EQ(bmp_alloc(&r.bmp), 1);
        EXPECT_EQ(r.bmp.size_allocated, c.needed);
    }
}

TEST(BmpRecord, RefusesDepthsAndSizesThatDoNotFit)
{
    // The largest capacity that size_allocated can record.
    const int32_t big = std::numeric_limits<int32_t>::max();
    struct Case {
        int width, height, bpp;
    } cases[] = {
        {4, 4, 16},           // depth other than 8 or 24
        {4, 4, 32},
        {-1, 4, 24},          // negative sizes
        {4, -1, 8},
        {100000, 100000, 24}, // 30 GB: would overflow a 32-bit size
        {big, big, 24},       // would overflow even a 64-bit product
        {big, 1, 24},         // one row longer than 32 bits
        {30000, 30000, 24},   // 2.7 GB
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        EXPECT_EQ(bmp_needed_size(c.width, c.height, c.bpp), -1);
        Record r;
        // A valid buffer comes first, 6 bytes padded to 8 times 2 rows = 16, so that the refused
        // request has something it must leave alone.
        set_size(&r.bmp, 2, 2, 24);
        ASSERT_EQ(bmp_alloc(&r.bmp), 1);
        unsigned char *before = r.bmp.data;
        set_size(&r.bmp, c.width, c.height, c.bpp);
        EXPECT_EQ(bmp_alloc(&r.bmp), 0);
        EXPECT_EQ(r.bmp.data, before);
        EXPECT_EQ(r.bmp.size_allocated, 16);
    }
    // The largest size that still fits is a size, not a refusal.
    EXPECT_EQ(bmp_needed_size(big & ~3, 1, 8), big & ~3);
}

TEST(BmpRecord, GrowthRuleKeepsLargerBuffersAndContents)
{
    struct Step {
        int width, height, bpp;
        int32_t capacity; // size_allocated after bmp_alloc
    } steps[] = {
        {10, 10, 24, 320}, // first allocation: exactly the needed size
        {5, 5, 24, 320},   // smaller: buffer kept, not shrunk
        {80, 1, 8, 320},   // exactly as large: kept
        {20, 10, 24, 600}, // larger: grown to exactly the needed size
        {1, 1, 8, 600},
    };
    // One record goes through all the steps, so each capacity depends on the steps before it. The
    // first step needs 32 * 10 = 320 bytes and the fourth 60 * 10 = 600.
    Record r;
    unsigned char first_byte = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bpp);
        set_size(&r.bmp, s.width, s.height, s.bpp);
        unsigned char *before = r.bmp.data;
        int32_t old_capacity = r.bmp.size_allocated;
        ASSERT_EQ(bmp_alloc(&r.bmp), 1);
        EXPECT_EQ(r.bmp.size_allocated, s.capacity);
        if (before) {
            // The address is compared only when the capacity stayed the same, since growing may
            // move the buffer.
            if (s.capacity == old_capacity) {
                EXPECT_EQ(r.bmp.data, before);
            }
            EXPECT_EQ(r.bmp.data[0], first_byte); // growing keeps the contents
        }
        // A new marker each round, so the next step proves that the latest contents survived and
        // not some older ones.
        r.bmp.data[0] = ++first_byte;
    }
}

TEST(BmpRecord, FailedGrowthKeepsTheOldBuffer)
{
    Record r;
    set_size(&r.bmp, 4, 4, 8);
    ASSERT_EQ(bmp_alloc(&r.bmp), 1);
    r.bmp.data[0] = 42;
    // Set after the first 16-byte allocation has succeeded. The next request needs 100 * 100 =
    // 10000 bytes and fails under this limit.
    zyq_mem_set_fail_limit(100);
    set_size(&r.bmp, 100, 100, 8);
    EXPECT_EQ(bmp_alloc(&r.bmp), 0);
    // Lifted before the checks, so that a failed expectation cannot leave the limit on for other
    // tests.
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(r.bmp.size_allocated, 16);
    EXPECT_EQ(r.bmp.data[0], 42);
}

TEST(BmpRecord, FreeIsRepeatableAndKeepsTheDescription)
{
    Record r;
    // Freeing leaves a null pointer and zero capacity, the same state as a record without a
    // buffer, which is why it can be repeated.
    bmp_free(&r.bmp); // nothing to free yet
    set_size(&r.bmp, 3, 3, 8);
    bmp_set_type(&r.bmp, BMP_TYPE_WINDIB);
    ASSERT_EQ(bmp_alloc(&r.bmp), 1);
    bmp_free(&r.bmp);
    bmp_free(&r.bmp);
    EXPECT_EQ(r.bmp.data, nullptr);
    EXPECT_EQ(r.bmp.size_allocated, 0);
    EXPECT_EQ(r.bmp.width, 3);
    EXPECT_EQ(r.bmp.type, BMP_TYPE_WINDIB);
    ASSERT_EQ(bmp_alloc(&r.bmp), 1); // usable again without bmp_init
    // The size and depth survived the free, so allocation works without setting them again: 3
    // bytes padded to 4, times 3 rows, is 12.
    EXPECT_EQ(r.bmp.size_allocated, 12);
}

TEST(BmpRecord, Copy)
{
    struct Case {
        int width, height, bpp, type;
        int dest_width, dest_height, dest_bpp; // destination's previous picture (0: none)
        // Can be less than the capacity: 3 x 2 in 24 bits top-down has 2 * 9 = 18 bytes of pixels
        // in a buffer of 2 * 12 = 24.
        int copied_bytes;                      // height x bytewidth of the source
        int32_t dest_capacity;
    } cases[] = {
        {3, 2, 24, BMP_TYPE_WINDIB, 0, 0, 0, 24, 24},
        {3, 2, 24, BMP_TYPE_TOPDOWN, 0, 0, 0, 18, 24},
        {5, 3, 8, BMP_TYPE_WINDIB, 0, 0, 0, 24, 24},
        {5, 3, 8, BMP_TYPE_TOPDOWN, 20, 20, 24, 15, 1200}, // larger old buffer is reused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp << " type " << c.type);
        Record src, dest;
        set_size(&src.bmp, c.width, c.height, c.bpp);
        bmp_set_type(&src.bmp, c.type);
        ASSERT_EQ(bmp_alloc(&src.bmp), 1);
        // A different value for each of the bytes compared, so shifted rows would not match.
        for (int i = 0; i < src.bmp.size_allocated; ++i) src.bmp.data[i] = static_cast<unsigned char>(i * 7 + 1);
        for (int i = 0; i < 256; ++i) {
            src.bmp.red[i] = i;
            src.bmp.green[i] = 255 - i;
            src.bmp.blue[i] = i / 2;
        }
        if (c.dest_width) {
            set_size(&dest.bmp, c.dest_width, c.dest_height, c.dest_bpp);
            ASSERT_EQ(bmp_alloc(&dest.bmp), 1);
            // Stale contents that differ from the 15 source bytes compared later, so a copy that
            // skipped bytes is noticed. The old 60 * 20 = 1200 byte buffer is large enough and is
            // kept.
            std::memset(dest.bmp.data, 0xEE, static_cast<size_t>(dest.bmp.size_allocated));
        }
        ASSERT_EQ(bmp_copy(&dest.bmp, &src.bmp), 1);
        EXPECT_EQ(dest.bmp.width, c.width);
        EXPECT_EQ(dest.bmp.height, c.height);
        EXPECT_EQ(dest.bmp.bpp, c.bpp);
        EXPECT_EQ(dest.bmp.type, c.type);
        EXPECT_EQ(dest.bmp.size_allocated, c.dest_capacity);
        EXPECT_EQ(std::memcmp(dest.bmp.data, src.bmp.data, static_cast<size_t>(c.copied_bytes)), 0);
        EXPECT_EQ(std::memcmp(dest.bmp.red, src.bmp.red, sizeof src.bmp.red), 0);
        EXPECT_EQ(std::memcmp(dest.bmp.green, src.bmp.green, sizeof src.bmp.green), 0);
        EXPECT_EQ(std::memcmp(dest.bmp.blue, src.bmp.blue, sizeof src.bmp.blue), 0);
    }
}

// The copy takes the sizes and depth first, then allocates, and copies the palette only after
// that. With 16 bits the allocation refuses, so the destination describes a 9 x 9 picture while
// its buffer is still the old 8 bytes. After a failed copy its description must not be used to
// walk the pixels.
TEST(BmpRecord, CopyOfAnUnsupportedDepthFailsAfterTakingTheSizes)
{
    Record src, dest;
    set_size(&dest.bmp, 2, 2, 8);
    ASSERT_EQ(bmp_alloc(&dest.bmp), 1);
    dest.bmp.red[7] = 7;
    set_size(&src.bmp, 9, 9, 16);
    src.bmp.red[7] = 99;
    EXPECT_EQ(bmp_copy(&dest.bmp, &src.bmp), 0);
    EXPECT_EQ(dest.bmp.width, 9);
    EXPECT_EQ(dest.bmp.bpp, 16);
    EXPECT_EQ(dest.bmp.size_allocated, 8);
    EXPECT_EQ(dest.bmp.red[7], 7);
}

} // namespace
