/*
 * Checks that an EXIF block in TIFF form can be walked from end to end before its contents are
 * relied on, and gives the first problem met as a result code. The header gives the byte order and
 * the first directory; the chain of directories is followed from there, then the sub-directories
 * their entries point to. Both passes share one walk state, which holds the offsets already
 * reached and those still to visit. Entry values are checked for type and place, not for meaning.
 */
#include "exif/exif_check.h"

#include <cstdint>
#include <vector>

#include "bytes/byte_view.h"

namespace {

constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagInteropIfd = 0xA005;
constexpr uint16_t kTagSubIfds = 0x014A;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
// More directories than any camera writes: past this the block is taken as a loop.
constexpr size_t kMaxDirectories = 64;
constexpr uint32_t kMaxSubIfds = 16;

// Bytes of one value of each TIFF type, 1 BYTE to 13 IFD; 0 for a type of unknown size.
constexpr uint8_t TYPE_SIZES[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

struct Walk {
    ByteView block;
    bool big = false;
    std::vector<uint32_t> seen;    // offsets of the directories reached so far
    std::vector<uint32_t> pending; // sub-directories still to walk
};

// Checks the directory at `at` and its entries; its next pointer goes to *next (0: none).
int check_directory(Walk *w, uint32_t at, bool is_ifd1, uint32_t *next)
{
    // Covers the chain and the sub-directories alike, so two pointers to one directory count as a
    // loop even when no cycle exists.
    for (uint32_t s : w->seen)
        if (s == at) return EXIF_BLOCK_LOOP;
    if (w->seen.size() >= kMaxDirectories) return EXIF_BLOCK_LOOP;
    w->seen.push_back(at);
    if (at < 8) return EXIF_BLOCK_OUT_OF_RANGE;
    // In a block of 100 bytes, a directory at 100 is out of range, while one at 99 starts inside
    // but lacks half its count, so it is truncated.
    if (!w->block.holds(at, 2)) return at >= w->block.size() ? EXIF_BLOCK_OUT_OF_RANGE : EXIF_BLOCK_TRUNCATED;
    const uint32_t count = *w->block.u16(at, w->big);
    const uint64_t entries = uint64_t{at} + 2;
    // Twelve bytes an entry and four for the next pointer: 3 entries at offset 8 need bytes 10 to
    // 49. The unchecked reads of entry fields below rely on this.
    if (!w->block.holds(entries, uint64_t{count} * 12 + 4)) return EXIF_BLOCK_TRUNCATED;
    uint64_t thumb_offset = 0, thumb_length = 0;
    bool has_thumb = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t p = entries + uint64_t{i} * 12;
        const uint16_t tag = *w->block.u16(p, w->big);
        const uint16_t type = *w->block.u16(p + 2, w->big);
        const uint32_t n = *w->block.u32(p + 4, w->big);
        const uint32_t value = *w->block.u32(p + 8, w->big);
        if (type >= sizeof TYPE_SIZES || TYPE_SIZES[type] == 0) return EXIF_BLOCK_BAD_TYPE;
        // In 64 bits, as a 32-bit count times 8 could wrap. Up to 4 bytes sit in the value field
        // itself; more, such as 5 shorts (10 bytes), make it an offset.
        const uint64_t size = uint64_t{n} * TYPE_SIZES[type];
        if (size > 4 && !w->block.holds(value, size)) return EXIF_BLOCK_OUT_OF_RANGE;
        const bool pointer_type = type == kTypeLong || type == kTypeIfd;
        if ((tag == kTagExifIfd || tag == kTagGpsIfd || tag == kTagInteropIfd) && pointer_type && n == 1) {
            w->pending.push_back(value);
        } else if (tag == kTagSubIfds && pointer_type && n >= 1) {
            if (n > kMaxSubIfds) return EXIF_BLOCK_OUT_OF_RANGE;
            // A single offset is the value itself; several lie in an array whose range was checked
            // above.
            for (uint32_t k = 0; k < n; ++k)
                w->pending.push_back(n == 1 ? value : *w->block.u32(uint64_t{value} + uint64_t{k} * 4, w->big));
        } else if (is_ifd1 && tag == kTagThumbnailOffset && n == 1) {
            thumb_offset = value;
            has_thumb = true;
        } else if (is_ifd1 && tag == kTagThumbnailLength && n == 1) {
            // A short sits in the value field's first two bytes.
            thumb_length = type == kTypeLong ? value : *w->block.u16(p + 8, w->big);
        }
    }
    // Checked after the loop, so the offset and length entries may come in either order.
    if (has_thumb && !w->block.holds(thumb_offset, thumb_length)) return EXIF_BLOCK_OUT_OF_RANGE;
    *next = *w->block.u32(entries + uint64_t{count} * 12, w->big);
    return EXIF_BLOCK_OK;
}

} // namespace

int exif_block_check(std::string_view tiff)
{
    Walk w;
    w.block = ByteView(reinterpret_cast<const unsigned char *>(tiff.data()), tiff.size());
    if (tiff.size() < 8) return EXIF_BLOCK_NOT_TIFF;
    const std::string_view order = tiff.substr(0, 2);
    if (order != "II" && order != "MM") return EXIF_BLOCK_NOT_TIFF;
    w.big = order == "MM";
    if (*w.block.u16(2, w.big) != 42) return EXIF_BLOCK_NOT_TIFF;
    // IFD0, IFD1 and any directories chained after them.
    uint32_t at = *w.block.u32(4, w.big);
    for (int index = 0; at != 0; ++index) {
        uint32_t next = 0;
        if (int r = check_directory(&w, at, index == 1, &next)) return r;
        at = next;
    }
    // Sub-directories may add more of their own here; their next pointers are read but not
    // followed.
    while (!w.pending.empty()) {
        const uint32_t sub = w.pending.back();
        w.pending.pop_back();
        uint32_t next = 0;
        if (int r = check_directory(&w, sub, false, &next)) return r;
    }
    return EXIF_BLOCK_OK;
}

const char *exif_block_problem(int result)
{
    switch (result) {
    case EXIF_BLOCK_OK: return "whole";
    case EXIF_BLOCK_TRUNCATED: return "truncated";
    case EXIF_BLOCK_OUT_OF_RANGE: return "an offset out of range";
    case EXIF_BLOCK_LOOP: return "a loop of directories";
    case EXIF_BLOCK_NOT_TIFF: return "no TIFF header";
    case EXIF_BLOCK_BAD_TYPE: return "an entry of unknown type";
    default: return "damaged";
    }
}
