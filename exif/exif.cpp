#include "exif/exif.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "mem/zyq_mem.h"
#include "text/datetext.h"

namespace {

constexpr int kTagExifIfd = 0x8769;
constexpr int kTagMakerNote = 0x927c;
constexpr int kTagDateTimeOriginal = 0x9003;
constexpr int kTypeAscii = 2;
constexpr int kTypeUndefined = 7;
// Maker notes may hold maker notes; beyond this the data is not a camera's.
constexpr int kMaxDepth = 4;
constexpr int kMaxNestedWalks = 16;

uint32_t get16(const uint8_t *b, int big) { return big ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]; }
uint32_t get32(const uint8_t *b, int big)
{
    return big ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
               : (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

// Reads up to n bytes at file offset `at`, never past the APP1 segment; gives the count read.
size_t read_avail(EXIFSTREAM *s, int64_t at, uint8_t *buf, size_t n)
{
    if (at < s->tiff_start || at >= s->app1_end) return 0;
    if (static_cast<int64_t>(n) > s->app1_end - at) n = static_cast<size_t>(s->app1_end - at);
    if (std::fseek(s->file, static_cast<long>(at), SEEK_SET) != 0) return 0;
    return std::fread(buf, 1, n, s->file);
}
bool read_exact(EXIFSTREAM *s, int64_t at, uint8_t *buf, size_t n) { return read_avail(s, at, buf, n) == n; }

// Takes a DateTimeOriginal text: digits but no control or 8-bit characters; the EXIF
// form 2011:07:09 14:05:33 gets slashes in its date so the colons are left to the time.
void take_date(EXIFINFO *record, const uint8_t *value, size_t len)
{
    char text[32];
    size_t n = 0;
    while (n < len && n < 31 && value[n] != 0) {
        text[n] = static_cast<char>(value[n]);
        ++n;
    }
    text[n] = '\0';
    int digits = 0, colons = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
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

} // namespace

EXIFSTREAM *exif_open(const char *path, const char *mode, int *big_endian, long *end)
{
    FILE *f = std::fopen(path, mode);
    if (!f) return nullptr;
    auto fail = [f]() -> EXIFSTREAM * {
        std::fclose(f);
        return nullptr;
    };
    uint8_t b[8];
    if (std::fread(b, 1, 2, f) != 2 || b[0] != 0xFF || b[1] != 0xD8) return fail();
    // Segment walk up to the first APP1; every step moves forward by at least 4 bytes.
    for (;;) {
        if (std::fread(b, 1, 4, f) != 4 || b[0] != 0xFF) return fail();
        long len = (b[2] << 8) | b[3];
        if (len < 2) return fail();
        if (b[1] == 0xE1) break;
        if (std::fseek(f, len - 2, SEEK_CUR) != 0) return fail();
    }
    long body = std::ftell(f);
    if (body < 0) return fail();
    long seg_end = body + ((static_cast<long>(b[2]) << 8) | b[3]) - 2;
    // "Exif" 0 0, byte order, 42, IFD0 offset: 14 bytes that must lie inside the segment.
    uint8_t h[14];
    if (seg_end - body < 14 || std::fread(h, 1, 14, f) != 14) return fail();
    if (strncasecmp(reinterpret_cast<const char *>(h), "exif", 4) != 0 || h[4] != 0 || h[5] != 0) return fail();
    int big;
    if (h[6] == 'I' && h[7] == 'I')
        big = 0;
    else if (h[6] == 'M' && h[7] == 'M')
        big = 1;
    else
        return fail();
    if (get16(h + 8, big) != 42) return fail();
    int64_t first = int64_t(body) + 6 + get32(h + 10, big) + 2; // IFD0's first entry
    if (first > seg_end) first = seg_end;                       // nothing to walk
    EXIFSTREAM *s = nullptr;
    if (zyq_mem_alloc(&s, sizeof *s) < 0 || !s) return fail();
    s->file = f;
    s->tiff_start = s->base = body + 6;
    s->app1_end = seg_end;
    if (std::fseek(f, static_cast<long>(first), SEEK_SET) != 0) {
        exif_close(&s);
        return nullptr;
    }
    *big_endian = big;
    *end = seg_end;
    return s;
}

void exif_close(EXIFSTREAM **stream)
{
    if (!*stream) return;
    if ((*stream)->file) std::fclose((*stream)->file);
    zyq_mem_free(stream, "exif_close");
}

void exif_read_stream(EXIFINFO *record, EXIFSTREAM *s, int big, long end, int depth)
{
    if (end > s->app1_end) end = s->app1_end;
    int64_t p = std::ftell(s->file);
    for (bool first = true; p >= 0 && p < end; first = false) {
        uint8_t e[12];
        if (!read_exact(s, p, e, sizeof e)) return;
        uint32_t tag = get16(e, big), type = get16(e + 2, big), count = get32(e + 4, big);
        uint32_t value = get32(e + 8, big);
        if (tag == 0 && (depth == 0 || !first)) return;
        int64_t next = p + 12;
        if (tag == kTagExifIfd) {
            // The rest of this directory is not read; the Exif sub-directory's entries follow
            // on in the same walk. Followed once, so a pointer back cannot make a loop.
            if (!s->exif_followed) {
                s->exif_followed = 1;
                next = s->base + int64_t(value) + 2;
            }
        } else if (tag == kTagMakerNote) {
            if (type == kTypeUndefined && count > 4 && depth < kMaxDepth && s->nested_walks < kMaxNestedWalks) {
                ++s->nested_walks;
                int64_t block = s->base + int64_t(value);
                int64_t nested_end = block + count;
                if (nested_end > s->app1_end) nested_end = s->app1_end;
                if (block + 14 < nested_end) {
                    long outer_base = s->base;
                    s->base = static_cast<long>(block + 4);
                    if (std::fseek(s->file, static_cast<long>(block + 14), SEEK_SET) == 0)
                        exif_read_stream(record, s, big, static_cast<long>(nested_end), depth + 1);
                    s->base = outer_base;
                }
            }
        } else if (tag == kTagDateTimeOriginal && record->date_taken.tm_year == 0 && type == kTypeAscii) {
            if (count <= 4) {
                take_date(record, e + 8, 4);
            } else {
                uint8_t text[256];
                size_t n = read_avail(s, s->base + int64_t(value), text, count < sizeof text ? count : sizeof text);
                take_date(record, text, n);
            }
        }
        p = next;
    }
}

int exif_read(EXIFINFO *record, const char *path)
{
    record->date_taken.tm_year = 0;
    int big = 0;
    long end = 0;
    EXIFSTREAM *s = exif_open(path, "rb", &big, &end);
    if (!s) return 0;
    exif_read_stream(record, s, big, end, 0);
    exif_close(&s);
    return record->date_taken.tm_year > 70;
}
