/*
 * Brings a file's bytes into one memory block, and turns a decoder's samples into the 24-bit rows
 * of a picture record. The readers load through CodecsBytes, decode, describe the result as
 * CodecsSamples and pass it to codecs_store, which picks a row copy, a table or a per-pixel blend
 * by channels, sample size and maximum. Large pictures on the first two paths are split among
 * threads that write separate rows. The last two functions strip what may stand before the EXIF
 * data in a payload.
 */
#include "codecs/codecs_pixels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "bmp/bmp_input.h"
#include "bmp/bmp_rows.h"
#include "codecs/codecs.h"
#include "console/console.h"
#include "mem/zyq_mem.h"
#include "platform/holders.h"

CodecsBytes::~CodecsBytes() { zyq_mem_free(&data_, "CodecsBytes"); }

int CodecsBytes::read(const char *name, int64_t limit)
{
    FileHandle file = file_open(name, "rb");
    if (!file) return CODECS_CANNOT_OPEN;
    return read_stream(file.get(), limit);
}

int CodecsBytes::read_stream(FILE *file, int64_t limit)
{
    int64_t size = bmp_bytes_left(file);
    if (size < 0) return CODECS_CANNOT_OPEN;
    if (size > limit) size = limit;
    // Checked after the limit, so a huge file still passes when only its start is wanted. The
    // allocator takes an int32_t, and size + 1 must fit in it.
    if (size >= std::numeric_limits<int32_t>::max()) return CODECS_NO_MEMORY;
    zyq_mem_free(&data_, "CodecsBytes");
    size_ = 0;
    // One byte more than the file holds, so that an empty file still has a block.
    if (!zyq_mem_alloc(&data_, static_cast<int32_t>(size + 1))) return CODECS_NO_MEMORY;
    // The length is what was really read, which may be less than was asked for.
    size_ = std::fread(data_, 1, static_cast<size_t>(size), file);
    return CODECS_OK;
}

int CodecsBytes::read_fd(int fd, int64_t limit)
{
    struct stat st;
    // Also fails on a pipe, which has no position. Reading starts here, not at the file's start:
    // 1000 bytes at position 200 give 800, and a position past the end gives 0.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return CODECS_CANNOT_OPEN;
    int64_t size = st.st_size > at ? int64_t{st.st_size} - at : 0;
    if (size > limit) size = limit;
    if (size >= std::numeric_limits<int32_t>::max()) return CODECS_NO_MEMORY;
    zyq_mem_free(&data_, "CodecsBytes");
    size_ = 0;
    if (!zyq_mem_alloc(&data_, static_cast<int32_t>(size + 1))) return CODECS_NO_MEMORY;
    // A file that shrinks meanwhile gives what it still holds.
    while (size_ < static_cast<size_t>(size)) {
        const ssize_t got = ::read(fd, data_ + size_, static_cast<size_t>(size) - size_);
        // A signal came before any byte was read: the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size_ += static_cast<size_t>(got);
    }
    return CODECS_OK;
}

int codecs_load(CodecsBytes *bytes, const char *name, int64_t limit, const char *format, FILE *msg)
{
    const int r = bytes->read(name, limit);
    if (r == CODECS_CANNOT_OPEN) nprintf(msg, "Cannot open file %s for %s input.\n", name, format);
    if (r == CODECS_NO_MEMORY) nprintf(msg, "%s file %s is too large to be read.\n", format, name);
    return r;
}

int codecs_can_open(const char *name) { return file_open(name, "rb") ? CODECS_OK : CODECS_CANNOT_OPEN; }

namespace {

// Two-byte samples have the low byte first, so 0x34 0x12 is 0x1234. Reading by bytes needs no
// alignment and doesn't depend on the machine's byte order.
inline uint32_t sample_at(const unsigned char *p, int sample_bytes)
{
    return sample_bytes == 1 ? p[0] : static_cast<uint32_t>(p[0] | (p[1] << 8));
}

// Pictures of this many pixels or more are put into the record by several threads (up to four):
// a phone photo's 36 MB copy, and the first touch of a fresh record's pages, shared out.
constexpr int64_t kBandedPixels = int64_t{1} << 20;
constexpr int kMostBands = 4;

// Runs rows(first, end) over the rows 0 .. height - 1 in bands, the first band on this thread.
template <typename Rows> void in_bands(int32_t width, int32_t height, const Rows &rows)
{
    const int64_t pixels = int64_t{width} * height;
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one band.
    const int bands = pixels >= kBandedPixels
                          ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostBands)
                          : 1;
    // Each band ends where the next begins, so no row is missed or done twice: 10 rows in 4 bands
    // start at 0, 2, 5 and 7. The product is 64-bit so that it can't overflow.
    const auto row = [&](int b) { return static_cast<int32_t>(int64_t{height} * b / bands); };
    std::thread others[kMostBands];
    for (int b = 1; b < bands; ++b) others[b] = std::thread([&, b] { rows(row(b), row(b + 1)); });
    rows(row(0), row(1));
    // The threads hold references to `rows` and `row`, so they must end before this returns.
    for (int b = 1; b < bands; ++b) others[b].join();
}

} // namespace

// Expects 3 or 4 channels, colours in R, G, B order, and `height` rows of samples `stride` bytes
// apart that stay valid until it returns.
int codecs_store(BMPIMAGE *bmp, const CodecsSamples &s, FILE *msg)
{
    // The new size goes into the record before its memory is obtained, so the old one is kept to
    // be put back if that fails.
    const int32_t old_width = bmp->width, old_height = bmp->height, old_bpp = bmp->bpp;
    bmp_set_picture(bmp, s.width, s.height, false);
    if (!bmp_alloc(bmp)) {
        bmp->width = old_width;
        bmp->height = old_height;
        bmp->bpp = old_bpp;
        nprintf(msg, "Cannot allocate memory for %d x %d x 24 bitmap.\n", s.width, s.height);
        return CODECS_NO_MEMORY;
    }
    const bool bgr = bmp_is_bgr(bmp);
    // A maximum of 0 counts as 255, which also keeps the divisions below from dividing by zero.
    const uint64_t max = s.max ? s.max : 255;
    const std::ptrdiff_t step = std::ptrdiff_t{s.channels} * s.sample_bytes;
    if (s.channels == 3 && s.sample_bytes == 1 && max == 255) {
        // The common case, 8-bit RGB: rows copied as they are (B and R exchanged for B, G, R records).
        in_bands(s.width, s.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                unsigned char *out = bmp_row(bmp, y);
                // Only the pixels are copied, as source rows may be padded up to the stride.
                std::memcpy(out, s.pixels + y * s.stride, static_cast<size_t>(s.width) * 3);
                if (bgr) bmp_swap_red_blue(out, s.width);
            }
        });
        return CODECS_OK;
    }
    // The bound on max keeps the table to 65536 entries at most. With max 1023, a sample of 512
    // becomes (512 x 255 + 511) / 1023 = 128.
    if (s.channels == 3 && s.sample_bytes == 2 && max <= 65535) {
        // More than 8 bits: each value to 8 bits through a table, v x 255 / max rounded.
        unsigned char *table = nullptr;
        const auto entries = static_cast<int32_t>(max + 1);
        if (!zyq_mem_alloc(&table, entries)) {
            nprintf(msg, "Cannot allocate memory for %d x %d x 24 bitmap.\n", s.width, s.height);
            return CODECS_NO_MEMORY;
        }
        for (uint64_t v = 0; v <= max; ++v) table[v] = static_cast<unsigned char>((v * 255 + max / 2) / max);
        const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
        in_bands(s.width, s.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const unsigned char *in = s.pixels + y * s.stride;
                unsigned char *out = bmp_row(bmp, y);
                for (int32_t x = 0; x < s.width; ++x, in += 6, out += 3) {
                    // A sample above max would index past the table's end, so it is held to max.
                    out[r] = table[std::min<uint32_t>(sample_at(in, 2), static_cast<uint32_t>(max))];
                    out[1] = table[std::min<uint32_t>(sample_at(in + 2, 2), static_cast<uint32_t>(max))];
                    out[b] = table[std::min<uint32_t>(sample_at(in + 4, 2), static_cast<uint32_t>(max))];
                }
            }
        });
        // in_bands has joined its threads by now, so none still reads the table.
        zyq_mem_free(&table, "codecs_store");
        return CODECS_OK;
    }
    const uint64_t half = max / 2;
    // Over white: (c x a + max x (max - a)) / max^2 of 255, rounded; premultiplied colours
    // already hold c x a / max.
    const uint64_t square = max * max, half_square = square / 2;
    // What is left comes here, on this thread alone: pictures with alpha, and 8-bit RGB whose
    // maximum isn't 255.
    for (int32_t y = 0; y < s.height; ++y) {
        const unsigned char *in = s.pixels + y * s.stride;
        unsigned char *out = bmp_row(bmp, y);
        for (int32_t x = 0; x < s.width; ++x, in += step, out += 3) {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = sample_at(in + k * s.sample_bytes, s.sample_bytes);
            unsigned char v[3];
            if (s.channels == 4) {
                const uint64_t a = std::min<uint64_t>(sample_at(in + 3 * s.sample_bytes, s.sample_bytes), max);
                for (int k = 0; k < 3; ++k) {
                    const uint64_t cc = std::min<uint64_t>(c[k], max);
                    if (s.premultiplied) {
                        // Adding max before taking a away keeps the unsigned sum from wrapping;
                        // the cap is for a colour greater than its alpha. With max 255 and a 128,
                        // a premultiplied 100 gives 100 + 255 - 128 = 227.
                        const uint64_t over = std::min<uint64_t>(cc + max - a, max);
                        v[k] = static_cast<unsigned char>((over * 255 + half) / max);
                    } else {
                        // One division at the end means one rounding. With max 255 and a 128, a
                        // colour of 200 gives 227 and black gives 127. Even at max 65535 the
                        // product stays far within 64 bits.
                        v[k] = static_cast<unsigned char>(((cc * a + max * (max - a)) * 255 + half_square) / square);
                    }
                }
            } else {
                for (int k = 0; k < 3; ++k)
                    v[k] = static_cast<unsigned char>((std::min<uint64_t>(c[k], max) * 255 + half) / max);
            }
            bmp_put_rgb(out, BmpRgb{v[0], v[1], v[2]}, bgr);
        }
    }
    return CODECS_OK;
}

// The payload starts with a big-endian 32-bit count of bytes to skip after those four. With a
// count of 6, the result starts at byte 10; a count reaching past the end gives an empty string.
std::string codecs_exif_after_offset(std::string_view payload)
{
    if (payload.size() < 4) return {};
    // Through unsigned char first: where char is signed, a byte of 0x80 or more would otherwise
    // spread its sign over the upper bits.
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(payload[i])); };
    const uint64_t offset = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    // The size is at least 4 here, so the subtraction can't wrap.
    if (offset > payload.size() - 4) return {};
    return std::string(payload.substr(4 + static_cast<size_t>(offset)));
}

std::string codecs_exif_plain(std::string_view payload)
{
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // A payload shorter than this can't match and is returned unchanged.
    constexpr std::string_view kExifHead("Exif\0\0", 6);
    if (payload.substr(0, kExifHead.size()) == kExifHead) payload.remove_prefix(kExifHead.size());
    return std::string(payload);
}
