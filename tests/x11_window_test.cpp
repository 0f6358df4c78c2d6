// The X11 window layer without a server: the pixel conversion into every image format a
// server may ask for (checked against Xlib's own XPutPixel), and no window (quickly, no
// crash) when there is no display to talk to; the monitor a window is on. The window itself
// is tested under Xvfb by tests/x11/window_test.sh.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/window.h"
#include "platform/x11_monitor.h"
#include "platform/x11_profile.h"
#include "platform/x11_pixels.h"

namespace {

// The masks say where each channel sits in the pixel's value, while byte_order says how that value
// is laid out in memory. Red 0xFF0000 at 32 bits is therefore stored as B, G, R, 0 with LSBFirst
// and as 0, R, G, B with MSBFirst. depth counts the bits that carry meaning and bits_per_pixel the
// bits stored, so depth 15 takes 16 bits.
struct Format {
    const char *name;
    int depth;
    int bits_per_pixel;
    int byte_order; // LSBFirst or MSBFirst
    unsigned long red, green, blue;
};

// Both the conversion and the blend test run over this table, so a row added here is checked by
// both. Each mask must be non-zero, a single run of bits and clear of the other two, because
// reference_value relies on that.
constexpr Format kFormats[] = {
    {"32 LSB RGB", 24, 32, LSBFirst, 0xFF0000, 0x00FF00, 0x0000FF},
    {"32 MSB RGB", 24, 32, MSBFirst, 0xFF0000, 0x00FF00, 0x0000FF},
    {"32 LSB BGR", 24, 32, LSBFirst, 0x0000FF, 0x00FF00, 0xFF0000},
    {"32 MSB BGR", 24, 32, MSBFirst, 0x0000FF, 0x00FF00, 0xFF0000},
    {"24 LSB RGB", 24, 24, LSBFirst, 0xFF0000, 0x00FF00, 0x0000FF},
    {"24 MSB RGB", 24, 24, MSBFirst, 0xFF0000, 0x00FF00, 0x0000FF},
    {"24 LSB BGR", 24, 24, LSBFirst, 0x0000FF, 0x00FF00, 0xFF0000},
    {"24 MSB BGR", 24, 24, MSBFirst, 0x0000FF, 0x00FF00, 0xFF0000},
    {"32 LSB 6-bit channels", 24, 32, LSBFirst, 0x3F000, 0xFC0, 0x3F},
    {"24 MSB 5-6-5 channels", 24, 24, MSBFirst, 0xF800, 0x07E0, 0x001F},
    {"16 LSB 5-6-5", 16, 16, LSBFirst, 0xF800, 0x07E0, 0x001F},
    {"16 MSB 5-6-5", 16, 16, MSBFirst, 0xF800, 0x07E0, 0x001F},
    {"15 LSB 5-5-5", 15, 16, LSBFirst, 0x7C00, 0x03E0, 0x001F},
    {"30 LSB 10-bit channels", 30, 32, LSBFirst, 0x3FF00000, 0xFFC00, 0x3FF},
    {"30 MSB 10-bit BGR", 30, 32, MSBFirst, 0x3FF, 0xFFC00, 0x3FF00000},
};

// A one-row client-side image of `width` pixels in format `f`, as Xlib would make it.
struct RowImage {
    // The buffer is larger than a row needs and filled with 0x55. Comparing two whole buffers then
    // also shows a write past the last pixel: 37 pixels at 24 bits use 111 of the 156 bytes, and
    // the other 45 must keep the filler.
    std::vector<char> data;
    XImage img{};
    RowImage(const Format &f, int width) : data(static_cast<size_t>(width) * 4 + 8, 0x55)
    {
        img.width = width;
        img.height = 1;
        img.format = ZPixmap;
        // img points into this object's own vector, so data must not be resized, and a copy of a
        // RowImage would still have its img pointing at the first one's buffer.
        img.data = data.data();
        img.byte_order = f.byte_order;
        img.bitmap_unit = 32;
        img.bitmap_bit_order = MSBFirst;
        img.bitmap_pad = 32;
        img.depth = f.depth;
        img.bits_per_pixel = f.bits_per_pixel;
        // Rows are rounded up to 4 bytes to agree with bitmap_pad: 37 pixels at 24 bits are 111
        // bytes and give 112, at 16 bits 74 bytes give 76.
        img.bytes_per_line = (width * f.bits_per_pixel / 8 + 3) / 4 * 4;
        img.red_mask = f.red;
        img.green_mask = f.green;
        img.blue_mask = f.blue;
        // XInitImage picks the functions behind XPutPixel and XGetPixel from the fields above, so
        // it has to come after they are set.
        XInitImage(&img);
    }
};

// The pixel value of one colour worked out from the masks alone.
unsigned long reference_value(const Format &f, int r, int g, int b)
{
    // Scales 0..255 to the channel's own range, rounding to nearest, then moves it into place. For
    // mask 0xF800 and c = 128, shift is 11 and top is 31; (128 * 31 + 127) / 255 = 16, which lands
    // as 0x8000. A zero mask would make the shift as wide as the type, which is undefined.
    auto place = [](unsigned long mask, int c) {
        const int shift = std::countr_zero(mask);
        const unsigned long top = mask >> shift;
        return ((static_cast<unsigned long>(c) * top + 127) / 255) << shift;
    };
    return place(f.red, r) | place(f.green, g) | place(f.blue, b);
}

// B, G, R test pixels: the extremes of each channel and a spread of mixed values.
std::vector<unsigned char> test_bgr(int count)
{
    std::vector<unsigned char> bgr;
    const unsigned char fixed[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
    for (const auto &p : fixed) bgr.insert(bgr.end(), p, p + 3);
    // Carries on after the six fixed colours, so a count below six still returns six pixels. The
    // casts wrap modulo 256: pixel 7 gets 259 - 256 = 3 for blue, 642 - 512 = 130 for green and
    // 164 for red.
    for (int i = static_cast<int>(bgr.size() / 3); i < count; i++) {
        bgr.push_back(static_cast<unsigned char>(i * 37));
        bgr.push_back(static_cast<unsigned char>(i * 91 + 5));
        bgr.push_back(static_cast<unsigned char>(255 - i * 13));
    }
    return bgr;
}

TEST(X11Pixels, ConvertsBgrAndPaletteRowsIntoEveryServerFormatAsXPutPixelDoes)
{
    // An odd width makes the 24-bit and 16-bit rows end off a 4-byte boundary, so the end of a row
    // is tested as well as its middle.
    constexpr int kWidth = 37;
    const std::vector<unsigned char> bgr = test_bgr(kWidth);
    unsigned char palette[256][4];
    for (int i = 0; i < 256; i++) {
        palette[i][0] = static_cast<unsigned char>(i * 7);
        palette[i][1] = static_cast<unsigned char>(255 - i);
        palette[i][2] = static_cast<unsigned char>(i * 3 + 1);
        palette[i][3] = 0xAA; // reserved: must not show
    }
    std::vector<unsigned char> index(kWidth);
    // Runs from 255 down to 3 without wrapping, so both ends of the palette are used and each
    // pixel has a different entry.
    for (int i = 0; i < kWidth; i++) index[static_cast<size_t>(i)] = static_cast<unsigned char>(255 - i * 7);

    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.name);
        X11PIXFMT fmt;
        ASSERT_EQ(x11px_init(&fmt, f.depth, f.bits_per_pixel, f.byte_order == MSBFirst, f.red, f.green, f.blue), 1);

        RowImage want(f, kWidth), got(f, kWidth);
        // The test pixels are stored B, G, R but reference_value takes r, g, b, hence the offsets
        // 2, 1, 0.
        for (int i = 0; i < kWidth; i++)
            XPutPixel(&want.img, i, 0, reference_value(f, bgr[static_cast<size_t>(i * 3 + 2)], bgr[static_cast<size_t>(i * 3 + 1)], bgr[static_cast<size_t>(i * 3)]));
        x11px_put_bgr(&fmt, reinterpret_cast<unsigned char *>(got.data.data()), bgr.data(), kWidth);
        EXPECT_EQ(got.data, want.data) << "B, G, R rows";

        RowImage want_i(f, kWidth), got_i(f, kWidth);
        for (int i = 0; i < kWidth; i++) {
            const unsigned char *c = palette[index[static_cast<size_t>(i)]];
            XPutPixel(&want_i.img, i, 0, reference_value(f, c[2], c[1], c[0]));
        }
        x11px_put_index(&fmt, reinterpret_cast<unsigned char *>(got_i.data.data()), index.data(), kWidth, palette);
        EXPECT_EQ(got_i.data, want_i.data) << "palette rows";

        // And what Xlib reads back is the colour, in every format.
        for (int i = 0; i < kWidth; i++)
            EXPECT_EQ(XGetPixel(&got.img, i, 0), reference_value(f, bgr[static_cast<size_t>(i * 3 + 2)], bgr[static_cast<size_t>(i * 3 + 1)], bgr[static_cast<size_t>(i * 3)]));
    }
}

// A plain copy fits only if a pixel is four bytes in the order B, G, R, spare. The same masks with
// the other byte order, or with three bytes a pixel, must leave the flag at 0.
TEST(X11Pixels, CopiesRowsDirectlyOnlyWhenTheMemoryOrderIsBGRX)
{
    X11PIXFMT fmt;
    ASSERT_EQ(x11px_init(&fmt, 24, 32, 0, 0xFF0000, 0xFF00, 0xFF), 1);
    EXPECT_EQ(fmt.fast_bgrx, 1); // LSBFirst: bytes B, G, R, 0 whatever the host
    ASSERT_EQ(x11px_init(&fmt, 24, 32, 1, 0xFF0000, 0xFF00, 0xFF), 1);
    EXPECT_EQ(fmt.fast_bgrx, 0); // bytes 0, R, G, B
    ASSERT_EQ(x11px_init(&fmt, 24, 24, 0, 0xFF0000, 0xFF00, 0xFF), 1);
    EXPECT_EQ(fmt.fast_bgrx, 0);
}

TEST(X11Pixels, RefusesFormatsItCannotServe)
{
    // Each case is meant to break one rule while the rest hold, so that the refusal can be traced
    // to it. The split masks, for instance, do not overlap, and 0xFFC00000 is one run inside 32
    // bits that only goes past bit 29, the top bit of depth 30.
    struct Case {
        const char *what;
        int depth, bpp;
        unsigned long r, g, b;
    } cases[] = {
        {"16 bits per pixel, a mask beyond them", 16, 16, 0x1F0000, 0x07E0, 0x001F},
        {"8 bits per pixel", 8, 8, 0xE0, 0x1C, 0x03},
        {"no red mask", 24, 32, 0, 0xFF00, 0xFF},
        {"overlapping masks", 24, 32, 0xFF0000, 0xFFFF00, 0xFF},
        {"masks split in two runs", 24, 32, 0xF0F000, 0x0F0F00, 0xFF},
        {"mask beyond 24 bits per pixel", 24, 24, 0xFF000000, 0xFF00, 0xFF},
        {"mask beyond a depth of 24", 24, 32, 0xFF000000, 0xFF00, 0xFF},
        {"mask beyond a depth of 30", 30, 32, 0xFFC00000, 0x3FF000, 0x3FF},
        {"depth 32 (alpha in the top byte)", 32, 32, 0xFF0000, 0xFF00, 0xFF},
        {"a depth above the bits per pixel", 24, 16, 0xF800, 0x07E0, 0x001F},
    };
    for (const Case &c : cases) {
        X11PIXFMT fmt;
        EXPECT_EQ(x11px_init(&fmt, c.depth, c.bpp, 0, c.r, c.g, c.b), 0) << c.what;
    }
}

// Blending happens after conversion, in the precision of the target format, so the expected values
// are built from channels read back from the two converted rows and not from the 8-bit source.
TEST(X11Pixels, BlendsChannelByChannelInFormatsWhoseChannelsAreNotBytes)
{
    constexpr int kWidth = 37;
    const std::vector<unsigned char> from = test_bgr(kWidth);
    // Reversing the bytes reverses the pixel order and also swaps blue with red within each pixel,
    // so the two rows differ in most places without a second generator.
    std::vector<unsigned char> to(from.rbegin(), from.rend());
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.name);
        X11PIXFMT fmt;
        ASSERT_EQ(x11px_init(&fmt, f.depth, f.bits_per_pixel, f.byte_order == MSBFirst, f.red, f.green, f.blue), 1);
        // Blue needs no check of its own: in kFormats, wherever red and green are 8 bits wide,
        // blue is too.
        const bool bytes = f.bits_per_pixel != 16 && std::popcount(f.red) == 8 && std::popcount(f.green) == 8;
        EXPECT_EQ(fmt.byte_channels, bytes ? 1 : 0);
        RowImage a(f, kWidth), b(f, kWidth), got(f, kWidth);
        x11px_put_bgr(&fmt, reinterpret_cast<unsigned char *>(a.data.data()), from.data(), kWidth);
        x11px_put_bgr(&fmt, reinterpret_cast<unsigned char *>(b.data.data()), to.data(), kWidth);
        // t is the weight of the second row in 256ths, so 0 must give the first row and 256 the
        // second exactly. got is reused from one t to the next, so a blend has to replace the
        // earlier result and not add to it.
        for (const int t : {0, 77, 128, 256}) {
            x11px_blend(&fmt, reinterpret_cast<unsigned char *>(got.data.data()),
                        reinterpret_cast<const unsigned char *>(a.data.data()),
                        reinterpret_cast<const unsigned char *>(b.data.data()), kWidth, t);
            for (int i = 0; i < kWidth; i++) {
                const unsigned long va = XGetPixel(&a.img, i, 0), vb = XGetPixel(&b.img, i, 0);
                const unsigned long v = XGetPixel(&got.img, i, 0);
                for (const unsigned long m : {f.red, f.green, f.blue}) {
                    const int shift = std::countr_zero(m);
                    const unsigned long ca = (va & m) >> shift, cb = (vb & m) >> shift;
                    // Adding 128 before the shift rounds to nearest. With ca = 31, cb = 0 and t =
                    // 77 this is (31 * 179 + 128) >> 8 = 22.
                    const unsigned long want = (ca * static_cast<unsigned long>(256 - t) + cb * static_cast<unsigned long>(t) + 128) >> 8;
                    EXPECT_EQ((v & m) >> shift, want) << "pixel " << i << ", t " << t << ", mask " << m;
                }
                // Catches a carry or leftover bits between or above the channels, such as bits 18
                // to 23 in the format with 6-bit channels.
                EXPECT_EQ(v & ~(f.red | f.green | f.blue), 0UL) << "pixel " << i << ": bits outside the channels";
            }
        }
    }
}

// DISPLAY set to `value` (or removed when null) for one scope.
class DisplayScope {
public:
    explicit DisplayScope(const char *value)
    {
        const char *old = std::getenv("DISPLAY");
        had_ = old != nullptr;
        // Copied before DISPLAY is changed, since setenv and unsetenv may invalidate the pointer
        // getenv returned. had_ is kept apart from the text so that an unset variable is not
        // restored as an empty one.
        if (had_) old_ = old;
        if (value) setenv("DISPLAY", value, 1);
        else unsetenv("DISPLAY");
    }
    ~DisplayScope()
    {
        if (had_) setenv("DISPLAY", old_.c_str(), 1);
        else unsetenv("DISPLAY");
    }

private:
    bool had_ = false;
    std::string old_;
};

// A display number with no server behind it: no socket and no lock file (from 99 up).
std::string unused_display()
{
    for (int n = 99; n < 999; n++) {
        struct stat st;
        char sock[64], lock[64], name[16];
        snprintf(sock, sizeof sock, "/tmp/.X11-unix/X%d", n);
        snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
        snprintf(name, sizeof name, ":%d", n);
        // Both must be missing for the number to count as free. The return builds a std::string,
        // so the local array does not outlive its use.
        if (stat(sock, &st) != 0 && stat(lock, &st) != 0) return name;
    }
    return ":999";
}

TEST(X11Window, NoWindowWithoutADisplayToTalkTo)
{
    const std::string none = unused_display();
    // Unset, empty and naming an absent server are three separate ways to have no display. The
    // last entry points into none, which therefore has to live as long as the array.
    const char *cases[] = {nullptr, "", none.c_str()};
    for (const char *display : cases) {
        SCOPED_TRACE(display ? display : "(unset)");
        DisplayScope scope(display);
        // Twice: a failed attempt leaves nothing behind that spoils the next one.
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(win_create_x11_window("Probe.exe (test)", -1, -1), nullptr);
            EXPECT_EQ(win_create_window("Probe.exe (test)", 10, 20), nullptr);
            EXPECT_EQ(win_has_own_window(), 0);
        }
    }
}

// The monitor a window is on, among a laptop's screen and a larger monitor right of it whose
// top is lower, and a third below the laptop.
TEST(X11Monitor, TheOneThatHoldsTheCentreElseTheMostOverlap)
{
    // Rectangles are x, y, width, height. The second monitor covers x 1366 to 3925 and y 100 to
    // 1539, which leaves a strip above it that belongs to no monitor.
    const std::vector<X11Rect> monitors = {{0, 0, 1366, 768}, {1366, 100, 2560, 1440}, {0, 768, 1366, 768}};
    struct Case {
        const char *what;
        X11Rect area;
        int monitor;
    };
    // Left edges belong to a monitor and right edges do not: 1046 + 320 = 1366 is the second's.
    // For the window at 1300, 0 the centre (1700, 90) misses them all, and the overlap decides: 66
    // * 180 = 11880 on the first against 734 * 80 = 58720 on the second. In the last case x plus
    // half the width is 3221224500, more than a 32-bit int holds, and the answer must still be the
    // fallback 0.
    const Case cases[] = {
        {"inside the first", {100, 100, 640, 400}, 0},
        {"inside the second", {2000, 500, 640, 400}, 1},
        {"inside the third", {100, 900, 640, 400}, 2},
        {"across, centre on the second", {1200, 200, 640, 400}, 1},
        {"across, centre on the first", {1000, 200, 640, 400}, 0},
        {"centre on an edge: the monitor right of it", {1046, 200, 640, 400}, 1},
        {"centre in no monitor (above the second): the most overlap", {1300, 0, 800, 180}, 1},
        {"centre in no monitor, more of it on the first", {1000, -300, 800, 400}, 0},
        {"nowhere near any monitor", {5000, 5000, 100, 100}, 0},
        {"no size yet: its corner", {1400, 150, 0, 0}, 1},
        {"beyond the coordinates' range", {2147483000, 2147483000, 2147483000, 2147483000}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(x11_monitor_of(monitors, c.area), c.monitor);
    }
    // With no monitors there is no valid index, so the result is -1 and not the fallback 0.
    EXPECT_EQ(x11_monitor_of({}, {0, 0, 10, 10}), -1);
}

// Monitors count from 0 and the first has no suffix, so the second is _1. The 12 checks that the
// suffix is written as a full decimal number.
TEST(X11Monitor, ThePropertyOfEachMonitorsProfile)
{
    EXPECT_EQ(x11_profile_property(0), "_ICC_PROFILE");
    EXPECT_EQ(x11_profile_property(1), "_ICC_PROFILE_1");
    EXPECT_EQ(x11_profile_property(12), "_ICC_PROFILE_12");
}

} // namespace
