#include "exif/exif.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <strings.h>

#include "bytes/byte_view.h"
#include "bytes/fd_reader.h"
#include "bytes/jpeg_walk.h"
#include "platform/holders.h"
#include "mem/zyq_mem.h"
#include "text/datetext.h"

namespace {

constexpr uint32_t kTagExifIfd = 0x8769;
constexpr uint32_t kTagMakerNote = 0x927c;
constexpr uint32_t kTagDateTimeOriginal = 0x9003;
constexpr uint32_t kTagOrientation = 0x0112;
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kTypeAscii = 2;
constexpr uint32_t kTypeUndefined = 7;
// "Exif" 0 0, the byte order, 42 and the offset of IFD0: the head of every EXIF block.
constexpr uint32_t kBlockHead = 14;
constexpr uint64_t kTiffInBlock = 6;
// Maker notes may hold maker notes; beyond this the data is not a camera's.
constexpr int kMaxDepth = 4;
constexpr int kMaxNestedWalks = 16;

// Takes a DateTimeOriginal text: digits but no control or 8-bit characters; the EXIF
// form 2011:07:09 14:05:33 gets slashes in its date so the colons are left to the time.
void take_date(EXIFINFO *record, std::string_view value)
{
    char text[32];
    size_t n = 0;
    while (n < value.size() && n < 31 && value[n] != 0) {
        text[n] = value[n];
        ++n;
    }
    text[n] = '\0';
    int digits = 0, colons = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 10 || c >= 128) return;
        digits += std::isdigit(c) != 0;
        colons += c == ':';
    }
    if (n == 0 || digits < 3) return;
    if (colons == 4) {
        for (int k = 0; k < 2; ++k) *std::strchr(text, ':') = '/';
    }
    structtm_from_datetime(&record->date_taken, text);
}

// One directory entry: tag, type, count and the value field (as a number, and its 4 bytes).
struct Entry {
    uint32_t tag, type, count, value;
    std::string_view field;
};

std::optional<Entry> entry_at(const ByteView &block, uint64_t p, bool big)
{
    if (!block.holds(p, 12)) return std::nullopt;
    return Entry{*block.u16(p, big), *block.u16(p + 2, big), *block.u32(p + 4, big), *block.u32(p + 8, big),
                 block.bytes(p + 8, 4)};
}

// Where the APP1 segment ends, as an offset in the block (past the block when the file ends
// inside the segment).
uint64_t end_of_segment(const EXIFSTREAM *s) { return static_cast<uint64_t>(s->app1_end - s->body_start); }

// The entry walk from s->position up to `end` (offsets in the block).
void walk(EXIFINFO *record, EXIFSTREAM *s, bool big, uint64_t end, int depth)
{
    const ByteView block(s->block, s->block_size);
    uint64_t p = s->position;
    for (bool first = true; p < end; first = false) {
        const std::optional<Entry> e = entry_at(block, p, big);
        if (!e) return;
        if (e->tag == 0 && (depth == 0 || !first)) return;
        uint64_t next = p + 12;
        if (e->tag == kTagExifIfd) {
            // The rest of this directory is not read; the Exif sub-directory's entries follow
            // on in the same walk. Followed once, so a pointer back cannot make a loop.
            if (!s->exif_followed) {
                s->exif_followed = 1;
                next = s->base + e->value + 2;
            }
        } else if (e->tag == kTagMakerNote) {
            if (e->type == kTypeUndefined && e->count > 4 && depth < kMaxDepth && s->nested_walks < kMaxNestedWalks) {
                ++s->nested_walks;
                const uint64_t note = s->base + e->value;
                const uint64_t note_end = std::min<uint64_t>(note + e->count, end_of_segment(s));
                if (note + 14 < note_end) {
                    const uint64_t outer_base = s->base;
                    s->base = note + 4;
                    s->position = note + 14;
                    walk(record, s, big, note_end, depth + 1);
                    s->base = outer_base;
                }
            }
        } else if (e->tag == kTagOrientation && depth == 0 && !s->exif_followed && e->type == kTypeShort &&
                   e->count == 1 && record->orientation == 0) {
            // IFD0's own entry (a maker note's or the Exif sub-directory's would be no camera's
            // word on the picture); a short sits in the first two bytes of the value field.
            const std::optional<uint16_t> v = block.u16(p + 8, big);
            if (v && *v >= 1 && *v <= 8) record->orientation = *v;
        } else if (e->tag == kTagDateTimeOriginal && record->date_taken.tm_year == 0 && e->type == kTypeAscii) {
            take_date(record, e->count <= 4 ? e->field : block.bytes(s->base + e->value, std::min<uint32_t>(e->count, 256)));
        }
        p = next;
    }
}

} // namespace

EXIFSTREAM *exif_open(const char *path, const char *mode, int *big_endian, long *end)
{
    FileHandle file = file_open(path, mode);
    if (!file) return nullptr;
    FdReader src(fileno(file.get()));
    unsigned first_bytes = 0;
    if (jpeg_walk_start(src, &first_bytes) != JpegStart::ok) return nullptr;
    // The first APP1 segment decides; the search does not look at later ones.
    JpegSegment seg;
    for (;;) {
        if (!jpeg_walk_next(src, &seg)) return nullptr;
        if (seg.marker == JPEG_MARKER_APP1) break;
        if (!jpeg_walk_skip(src, seg)) return nullptr;
    }
    const uint32_t body = seg.body();
    if (body < kBlockHead) return nullptr;

    EXIFSTREAM *made = nullptr;
    if (!zyq_mem_alloc(&made, sizeof *made) || !made) return nullptr;
    ExifStreamHandle s(made);
    s->body_start = static_cast<long>(src.offset());
    s->tiff_start = s->body_start + static_cast<long>(kTiffInBlock);
    s->app1_end = s->body_start + static_cast<long>(body);
    s->base = kTiffInBlock;
    if (!zyq_mem_alloc(&s->block, static_cast<int32_t>(body))) return nullptr;
    s->block_size = static_cast<uint32_t>(src.read(s->block, body));

    const ByteView block(s->block, s->block_size);
    const std::string_view head = block.bytes(0, kBlockHead);
    const bool big = head.size() == kBlockHead && head.substr(6, 2) == "MM";
    if (head.size() < kBlockHead || strncasecmp(head.data(), "exif", 4) != 0 || head[4] != 0 || head[5] != 0 ||
        (head.substr(6, 2) != "II" && !big) || block.u16(8, big) != 42)
        return nullptr;
    // IFD0's first entry, after its entry count; one past the segment leaves nothing to walk.
    s->position = std::min<uint64_t>(kTiffInBlock + *block.u32(10, big) + 2, body);
    *big_endian = big ? 1 : 0;
    *end = s->app1_end;
    return s.release();
}

void exif_close(EXIFSTREAM **stream)
{
    if (!*stream) return;
    zyq_mem_free(&(*stream)->block, "exif_close");
    zyq_mem_free(stream, "exif_close");
}

void exif_read_stream(EXIFINFO *record, EXIFSTREAM *s, int big_endian, long end, int depth)
{
    const long walk_end = std::min(end, s->app1_end);
    if (walk_end <= s->body_start) return;
    walk(record, s, big_endian != 0, static_cast<uint64_t>(walk_end - s->body_start), depth);
}

int exif_orientation_turn(int orientation)
{
    constexpr int turns[9] = {0, 0, 0, 180, 180, 270, 270, 90, 90};
    return orientation >= 0 && orientation <= 8 ? turns[orientation] : 0;
}

int exif_read_tiff(EXIFINFO *record, std::string_view tiff)
{
    record->date_taken.tm_year = 0;
    record->orientation = 0;
    constexpr std::string_view kExifHead("Exif\0\0", kTiffInBlock);
    if (tiff.substr(0, kTiffInBlock) == kExifHead) tiff.remove_prefix(kTiffInBlock);
    if (tiff.size() > UINT32_MAX) tiff = tiff.substr(0, UINT32_MAX);
    const ByteView block(reinterpret_cast<const unsigned char *>(tiff.data()), tiff.size());
    const std::string_view order = block.bytes(0, 2);
    const bool big = order == "MM";
    if ((order != "II" && !big) || block.u16(2, big) != 42) return 0;
    const std::optional<uint32_t> ifd0 = block.u32(4, big);
    if (!ifd0) return 0;
    // The walk over a block read from a JPEG, with the TIFF header at the block's start: the
    // walk only reads through the stream's block.
    EXIFSTREAM s{};
    s.block = const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(tiff.data()));
    s.block_size = static_cast<uint32_t>(tiff.size());
    s.body_start = 0;
    s.tiff_start = 0;
    s.app1_end = static_cast<long>(tiff.size());
    s.base = 0;
    s.position = std::min<uint64_t>(uint64_t{*ifd0} + 2, tiff.size());
    walk(record, &s, big, tiff.size(), 0);
    return record->date_taken.tm_year > 70;
}

int exif_read(EXIFINFO *record, const char *path)
{
    record->date_taken.tm_year = 0;
    record->orientation = 0;
    int big = 0;
    long end = 0;
    const ExifStreamHandle s(exif_open(path, "rb", &big, &end));
    if (!s) return 0;
    exif_read_stream(record, s.get(), big, end, 0);
    return record->date_taken.tm_year > 70;
}
