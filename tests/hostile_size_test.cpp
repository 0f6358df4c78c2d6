// Hostile sizes: small files claiming huge pictures, in every format the reader knows. Each is
// read in a child process whose peak memory and CPU time are measured with getrusage: every one
// must be refused or read within 100 MB and 1 s of CPU time. A real 12-megapixel photo cut in
// half must still read, its top part intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_limits.h"
#include "decode/bmp_read.h"
#include "support/image_fixtures.h"
#include "support/testutil.h"

namespace {

// The bounds hold for the program as users run it. Under AddressSanitizer every allocation
// also touches its shadow memory and every access is checked, so there the files are read for
// their faults only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false;
#else
// Under AddressSanitizer the files are still read in a child and their cost still printed; the
// flag drops just the 100 MB and 1 s checks.
constexpr bool kMeasured = true;
#endif

// Overwrites two bytes in place, high byte first: 65500 is 0xFFDC and becomes FF DC. The string
// doesn't grow, so at + 1 must lie inside it, and a value above 65535 loses its upper bits.
void put16be(std::string &s, size_t at, unsigned v)
{
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}

void put32be(std::string &s, size_t at, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, so 20000 (0x00004E20) is stored as 00 00 4E 20. put32le runs
    // them the other way, giving 20 4E 00 00.
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

void put32le(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The checksum PNG chunks carry, worked out bit by bit over the half-open range from..to.
uint32_t crc32(const std::string &bytes, size_t from, size_t to)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < to; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        // 0u - (crc & 1) is all ones when the bit shifted out is 1 and zero when it is 0, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A JPEG whose frame header (the first `sof` marker) claims width x height.
std::string jpeg_claiming(std::string bytes, const char *sof, unsigned width, unsigned height)
{
    // The marker is searched for as a C string, so it can't contain a zero byte, and it has to
    // match the coding of the file: FF C0 for baseline, FF C2 for progressive, FF C9 for
    // arithmetic.
    const size_t at = bytes.find(sof);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no frame header";
        return bytes;
    }
    // Two marker bytes, two length bytes and one precision byte come first, which puts the height
    // at 5 and the width at 7. The height precedes the width here, unlike in the PNG and JPEG 2000
    // headers below.
    put16be(bytes, at + 5, height);
    put16be(bytes, at + 7, width);
    return bytes;
}

// A PNG whose header claims width x height (with its checksum made right).
std::string png_claiming(std::string bytes, uint32_t width, uint32_t height)
{
    put32be(bytes, 16, width);
    put32be(bytes, 20, height);
    // Has to follow both size changes, since the checksum covers the chunk type and its 13 data
    // bytes (12 to 28) and is stored right behind them at 29. With a stale checksum a decoder
    // could refuse the file before looking at its size.
    put32be(bytes, 29, crc32(bytes, 12, 29));
    return bytes;
}

// A JPEG 2000 codestream whose size segment claims width x height, tiles of tile x tile.
std::string j2k_claiming(std::string bytes, uint32_t width, uint32_t height, uint32_t tile)
{
    // These offsets count from the start of a raw codestream; a .jp2 file has boxes in front of it
    // and would be changed in the wrong place.
    put32be(bytes, 8, width);
    put32be(bytes, 12, height);
    // A tile of 0 keeps the tile size the encoder wrote. For a 16 x 16 source claimed to be 20000
    // x 20000 that means 1250 x 1250 = 1,562,500 tiles, while a tile as large as the picture gives
    // a single huge one.
    if (tile) {
        put32be(bytes, 24, tile);
        put32be(bytes, 28, tile);
    }
    return bytes;
}

std::string tool_output(const std::string &name, const std::vector<std::string> &args)
{
    std::string out;
    kt::run_tool(name, args, {}, &out);
    return out;
}

// Crosses the pipe as raw bytes, so it must stay free of strings, pointers and other members that
// own memory. The starting values stand for a failed measurement: the negative costs fail the
// checks for at least 0 in the test.
struct Cost {
    int status = 1;
    int width = 0, height = 0;
    double peak_mb = -1; // growth of the peak resident size while reading
    double cpu_seconds = -1;
};

// Reads the file with bmp_read in a child process (standard error quietened).
Cost read_in_child(const std::string &path)
{
    Cost cost;
    int fds[2];
    if (::pipe(fds) != 0) return cost;
    // The peak resident size of a process doesn't go down again, so one costly file would hide the
    // cost of the next. A new process for the file keeps the measurements apart.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::dup2(null, 1);
        // The difference of two readings leaves out what the child had used before it started to
        // read.
        rusage before, after;
        ::getrusage(RUSAGE_SELF, &before);
        BMPIMAGE bmp;
        bmp_init(&bmp);
        bmp_set_type(&bmp, BMP_TYPE_WINDIB);
        // Gives the size copied into the Cost a known value even when the file is refused before a
        // size is set.
        bmp.width = bmp.height = 0;
        Cost c;
        c.status = bmp_read(&bmp, path.c_str(), nullptr);
        ::getrusage(RUSAGE_SELF, &after);
        c.width = bmp.width;
        c.height = bmp.height;
        // Linux gives ru_maxrss in kilobytes, hence the division by 1024 to get MB.
        c.peak_mb = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
        auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
        c.cpu_seconds = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
        ssize_t w = ::write(fds[1], &c, sizeof c);
        // _exit leaves at once, without flushing output buffers copied from the parent, which
        // would print their text twice, and without running the remaining tests in the child.
        _exit(w == sizeof c ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so a child that dies before writing ends this read
    // with 0 bytes instead of leaving it waiting.
    ssize_t got = ::read(fds[0], &cost, sizeof cost);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A refused picture isn't a failure here: the child then exits with 0 and carries the refusal
    // in Cost::status. This catches a crash, a short write and a short read.
    if (got != sizeof cost || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the reading child failed (status " << status << ")";
        cost = Cost{};
    }
    return cost;
}

struct Case {
    std::string what;
    std::string name; // file name (its extension chooses the reader)
    std::string bytes;
};

// Starts from real 16 x 16 files and changes just the claimed size, so the rest of the headers and
// tables stays valid and a reader gets as far as planning for the huge picture. The status is
// printed but not checked, since refusing and reading are both allowed.
TEST(HostileSizes, SmallFilesClaimingHugePicturesCostLittle)
{
    kt::TempDir dir;
    kt::JpegDesc colour;
    colour.width = 16;
    colour.height = 16;
    kt::JpegDesc grey = colour;
    grey.components = 1;
    const std::string baseline = kt::make_jpeg_bytes(colour);
    const std::string grey_jpeg = kt::make_jpeg_bytes(grey);
    ASSERT_TRUE(kt::write_file(dir.file("b.jpg"), baseline));
    ASSERT_TRUE(kt::write_file(dir.file("g.jpg"), grey_jpeg));
    const std::string progressive = tool_output("jpegtran", {"-progressive", dir.file("b.jpg")});
    const std::string progressive_grey = tool_output("jpegtran", {"-progressive", dir.file("g.jpg")});
    const std::string arithmetic = tool_output("jpegtran", {"-arithmetic", dir.file("b.jpg")});

    ASSERT_TRUE(kt::write_file(dir.file("p.ppm"), kt::pnm_bytes(6, 16, 16, 255, [](int x, int y, int c) {
        return static_cast<unsigned>(kt::pixel(x, y, c));
    })));
    const std::string png = tool_output("pnmtopng", {dir.file("p.ppm")});
    const std::string png_interlaced = tool_output("pnmtopng", {"-interlace", dir.file("p.ppm")});
    kt::run_tool("opj_compress", {"-i", dir.file("p.ppm"), "-o", dir.file("p.j2k"), "-n", "1"});
    const std::string j2k = kt::read_file(dir.file("p.j2k"));

    // 14 bytes of file header and 40 of picture header. The claim is 20000 x 20000 x 3 = 1.2 GB of
    // pixels, with 300 bytes behind it.
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32le(bmp, 18, 20000);
    put32le(bmp, 22, 20000);
    bmp[26] = 1;
    bmp[28] = 24;
    bmp.append(300, 'x');

    // The sizes fall on both sides of 2^31 bytes: 26000 x 26000 x 3 is 2,028,000,000, just under
    // it, and 32000 x 65500 x 3 is 6,288,000,000, far above.
    const std::vector<Case> cases = {
        {"JPEG baseline, 32000 x 65500", "baseline.jpg", jpeg_claiming(baseline, "\xFF\xC0", 32000, 65500)},
        {"JPEG baseline, 26000 x 26000", "square.jpg", jpeg_claiming(baseline, "\xFF\xC0", 26000, 26000)},
        {"JPEG grey, 32000 x 65500", "grey.jpg", jpeg_claiming(grey_jpeg, "\xFF\xC0", 32000, 65500)},
        {"JPEG progressive, 20000 x 30000", "progressive.jpg", jpeg_claiming(progressive, "\xFF\xC2", 20000, 30000)},
        {"JPEG progressive grey, 30000 x 30000", "progressive-grey.jpg",
         jpeg_claiming(progressive_grey, "\xFF\xC2", 30000, 30000)},
        {"JPEG progressive, 1000 x 1000", "progressive-small.jpg", jpeg_claiming(progressive, "\xFF\xC2", 1000, 1000)},
        {"JPEG arithmetic, 20000 x 20000", "arithmetic.jpg", jpeg_claiming(arithmetic, "\xFF\xC9", 20000, 20000)},
        {"BMP 24-bit, 20000 x 20000", "huge.bmp", bmp},
        {"PNG, 15000 x 15000", "huge.png", png_claiming(png, 15000, 15000)},
        {"PNG interlaced, 15000 x 15000", "interlaced.png", png_claiming(png_interlaced, 15000, 15000)},
        {"PNG, 20000 x 20000", "over-limit.png", png_claiming(png, 20000, 20000)},
        // Found by fuzzing: a 65-byte file whose text chunk claims 1.9 GB.
        {"PNG, text chunk of 1.9 GB", "text-chunk.png",
         kt::read_file(kt::source_path("tests/fuzz/corpus/png/regress-text-chunk-claiming-2gb.png"))},
        {"JPEG 2000, 20000 x 20000, 16 x 16 tiles", "tiles.j2k", j2k_claiming(j2k, 20000, 20000, 0)},
        {"JPEG 2000, 15000 x 15000, one tile", "one-tile.j2k", j2k_claiming(j2k, 15000, 15000, 15000)},
        {"PNM raw, 20000 x 20000", "raw.ppm", "P6\n20000 20000\n255\n" + std::string(300, 'x')},
        {"PNM plain, 10000 x 10000", "plain.pgm", "P2\n10000 10000\n255\n" + std::string(300, '7')},
    };
    std::printf("%-42s %6s %7s %9s %8s\n", "file", "bytes", "status", "peak MB", "CPU s");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kt::write_file(path, c.bytes));
        const Cost cost = read_in_child(path);
        std::printf("%-42s %6zu %7d %9.1f %8.3f\n", c.what.c_str(), c.bytes.size(), cost.status, cost.peak_mb,
                    cost.cpu_seconds);
        EXPECT_GE(cost.peak_mb, 0);
        EXPECT_GE(cost.cpu_seconds, 0);
        if (kMeasured) {
            EXPECT_LT(cost.peak_mb, 100);
            EXPECT_LT(cost.cpu_seconds, 1.0);
        }
    }
}

TEST(HostileSizes, DamagedAndOversizedJpegsAreRefusedWithAMessage)
{
    kt::TempDir dir;
    kt::JpegDesc desc;
    desc.width = 16;
    desc.height = 16;
    const std::string path = dir.file("claim.jpg");
    ASSERT_TRUE(kt::write_file(path, jpeg_claiming(kt::make_jpeg_bytes(desc), "\xFF\xC0", 20000, 10000)));
    BMPIMAGE bmp;
    bmp_init(&bmp);
    // Without a message stream the reader's messages are expected on standard error, so they are
    // captured there.
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_read(&bmp, path.c_str(), nullptr), -2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("JPEG file claims 20000 x 10000 pixels"), std::string::npos) << err;
    EXPECT_NE(err.find(": damaged."), std::string::npos) << err;
    EXPECT_EQ(bmp.data, nullptr);

    // Beyond the pixel limit: the message names the size and the setting.
    bmp_set_max_pixels(1000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_read(&bmp, path.c_str(), nullptr), -2);
    err = testing::internal::GetCapturedStderr();
    // The limit holds for the whole process; left at 1000 pixels it would spoil the tests that
    // follow.
    bmp_set_max_pixels(0);
    // The limit of 1000 pixels is told as 1 megapixels, so the message gives whole megapixels and
    // not the exact limit.
    EXPECT_NE(err.find("JPEG picture: 20000 x 10000 pixels is more than the limit of 1 megapixels "
                       "(KADREX_MAX_MEGAPIXELS raises it)."),
              std::string::npos)
        << err;
    EXPECT_EQ(bmp.data, nullptr);

    // Its size can still be told.
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(bmp_info(path.c_str(), &w, &h, &bits, nullptr), 0);
    EXPECT_EQ(w, 20000);
    EXPECT_EQ(h, 10000);
}

TEST(HostileSizes, PixelLimitSettingFromTheEnvironment)
{
    kt::TempDir dir;
    const std::string path = dir.file("p.ppm");
    // Exactly 2,000,000 pixels. A setting of 1 refuses it and a setting of 2 just lets it through,
    // so a picture equal to the limit is accepted and a megapixel is 1,000,000 pixels. Empty, zero
    // and non-numeric settings give the default.
    ASSERT_TRUE(kt::write_file(path, kt::pnm_bytes(6, 2000, 1000, 255, [](int, int, int) { return 7u; })));
    struct Setting {
        const char *value;
        int64_t limit;
        int status;
    } settings[] = {{"1", 1'000'000, -4}, {"2", 2'000'000, 0}, {"", BMP_MAX_PIXELS_DEFAULT, 0},
                    {"zero", BMP_MAX_PIXELS_DEFAULT, 0}, {"0", BMP_MAX_PIXELS_DEFAULT, 0}};
    for (const Setting &s : settings) {
        SCOPED_TRACE(s.value);
        ::setenv("KADREX_MAX_MEGAPIXELS", s.value, 1);
        // The variable changes on each pass, so this holds only if the limit follows the
        // environment instead of keeping the first value found.
        EXPECT_EQ(bmp_max_pixels(), s.limit);
        BMPIMAGE bmp;
        bmp_init(&bmp);
        testing::internal::CaptureStderr();
        EXPECT_EQ(bmp_read(&bmp, path.c_str(), nullptr), s.status);
        const std::string err = testing::internal::GetCapturedStderr();
        if (s.status != 0) {
            EXPECT_NE(err.find("PNM picture: 2000 x 1000 pixels is more than the limit of 1 megapixels"), std::string::npos)
                << err;
        }
        bmp_free(&bmp);
    }
    ::unsetenv("KADREX_MAX_MEGAPIXELS");
}

TEST(HostileSizes, TwelveMegapixelPhotoCutInHalfStillReads)
{
    kt::TempDir dir;
    kt::JpegDesc desc;
    desc.width = 4000;
    desc.height = 3000;
    desc.quality = 92;
    const std::string whole = kt::make_jpeg_bytes(desc);
    ASSERT_TRUE(kt::write_file(dir.file("whole.jpg"), whole));
    ASSERT_TRUE(kt::write_file(dir.file("half.jpg"), whole.substr(0, whole.size() / 2)));

    BMPIMAGE full, half;
    bmp_init(&full);
    bmp_init(&half);
    ASSERT_EQ(bmp_read(&full, dir.file("whole.jpg").c_str(), nullptr), 0);
    testing::internal::CaptureStderr();
    // A cut JPEG counts as read: the result is 0 and the loss shows up only as a warning, with the
    // full 4000 x 3000 size kept.
    EXPECT_EQ(bmp_read(&half, dir.file("half.jpg").c_str(), nullptr), 0);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("Premature end of JPEG file"), std::string::npos) << warning;
    EXPECT_EQ(half.width, 4000);
    EXPECT_EQ(half.height, 3000);
    // The top quarter of the picture lies well inside the half that is there.
    const size_t quarter = static_cast<size_t>(bmp_bytewidth(&full)) * 750;
    // 750 rows of 4000 x 3 bytes, 9,000,000 bytes in all. This needs the top row first in memory,
    // as the record is set up here; in a DIB these bytes would be the bottom of the picture, the
    // part that was cut off.
    EXPECT_EQ(std::memcmp(full.data, half.data, quarter), 0);
    bmp_free(&full);
    bmp_free(&half);

    const Cost cost = read_in_child(dir.file("half.jpg"));
    std::printf("12-megapixel photo cut in half (%zu of %zu bytes): status %d, %d x %d, peak %.1f MB, CPU %.3f s\n",
                whole.size() / 2, whole.size(), cost.status, cost.width, cost.height, cost.peak_mb, cost.cpu_seconds);
    EXPECT_EQ(cost.status, 0);
}

} // namespace
