/*
 * Walks a PNG's chunks in file order and collects EXIF, XMP and colour profile data without
 * decoding pixels. The walk functions take the reader from the signature to a chunk's head, then
 * past its body and CRC; after each head the caller must skip or read that chunk before asking for
 * the next. The parsers work on a body already in memory and unpack through one size-limited
 * inflate. The metadata reader drives both, dropping each wanted kind once found so that it can
 * stop early.
 */
#include "bytes/png_chunks.h"

#include <algorithm>
#include <zlib.h>

#include "bytes/byte_order.h"

namespace {

constexpr uint32_t kMaxLength = 0x7FFFFFFFu;
constexpr std::string_view kExifHead{"Exif\0\0", 6};
constexpr std::string_view kXmpKeyword{"XML:com.adobe.xmp\0", 18};
constexpr std::string_view kRawProfile{"Raw profile type "};

// zlib's stream, ended with its holder.
struct Inflater {
    z_stream z{};
    bool ok = false;
    Inflater() { ok = inflateInit(&z) == Z_OK; }
    ~Inflater()
    {
        // inflateEnd may run only on a stream that inflateInit accepted.
        if (ok) inflateEnd(&z);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
};

// An EXIF block's TIFF data, without the "Exif\0\0" that some writers keep in front of it (the
// head of a JPEG's APP1 segment).
std::string_view tiff_of(std::string_view block)
{
    return block.substr(0, kExifHead.size()) == kExifHead ? block.substr(kExifHead.size()) : block;
}

} // namespace

bool png_walk_start(FdReader &src)
{
    char sig[PNG_SIGNATURE.size()];
    return src.read(sig, sizeof sig) == sizeof sig && std::string_view(sig, sizeof sig) == PNG_SIGNATURE;
}

bool png_walk_next(FdReader &src, PngChunk *chunk)
{
    unsigned char head[8];
    if (src.read(head, sizeof head) != sizeof head) return false;
    chunk->length = bytes_be32(head);
    std::copy(head + 4, head + 8, chunk->type);
    return chunk->length <= kMaxLength;
}

// The 4 are the CRC after the body. Widening to 64 bits first keeps a length near the top of 32
// bits from wrapping in the sum.
bool png_walk_skip(FdReader &src, const PngChunk &chunk) { return src.skip(uint64_t{chunk.length} + 4); }

// After ok or too_large the reader is meant to stand at the next chunk's head, so the walk can go
// on. too_large leaves data empty, while cut_short keeps the bytes that were there, which lets a
// caller still recognise the chunk by its keyword.
PngRead png_walk_read(FdReader &src, const PngChunk &chunk, size_t max, std::string *data)
{
    data->clear();
    if (chunk.length > max) {
        png_walk_skip(src, chunk);
        return PngRead::too_large;
    }
    // In blocks, so that only what the file really holds is ever allocated.
    constexpr size_t kBlock = 64 * 1024;
    // A length of 100000 is read as 65536 and then 34464 bytes; a false length costs at most one
    // block beyond the file's end.
    while (data->size() < chunk.length) {
        const size_t at = data->size();
        const size_t n = std::min<size_t>(kBlock, chunk.length - at);
        data->resize(at + n);
        const size_t got = src.read(data->data() + at, n);
        if (got != n) {
            data->resize(at + got);
            return PngRead::cut_short;
        }
    }
    return src.skip(4) ? PngRead::ok : PngRead::cut_short;
}

// Gives the whole unpacked stream or nothing: on failure, whatever was unpacked so far is cleared.
bool png_inflate(std::string_view packed, size_t max, std::string *out)
{
    out->clear();
    Inflater in;
    if (!in.ok || packed.size() > UINT32_MAX) return false;
    in.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    in.z.avail_in = static_cast<uInt>(packed.size());
    char block[64 * 1024];
    for (;;) {
        in.z.next_out = reinterpret_cast<Bytef *>(block);
        in.z.avail_out = sizeof block;
        const int r = inflate(&in.z, Z_NO_FLUSH);
        out->append(block, sizeof block - in.z.avail_out);
        // Tested before the end of the stream, so a stream that finishes above the limit is
        // refused too. The output passes max by no more than one block before this stops it.
        if (out->size() > max) break;
        if (r == Z_STREAM_END) return true;
        if (r != Z_OK) break; // damaged, or cut short (no progress possible: Z_BUF_ERROR)
    }
    out->clear();
    return false;
}

// The body is a name of 1 to 79 bytes, a NUL, a method byte that must be 0 (deflate), then the
// packed profile. With a 3-byte name the NUL is at 3, the method at 4 and the packed data starts
// at 5.
std::string png_iccp_profile(std::string_view data)
{
    const size_t nul = data.find('\0');
    if (nul == std::string_view::npos || nul == 0 || nul > 79 || nul + 2 > data.size() || data[nul + 1] != 0) return {};
    std::string profile;
    if (!png_inflate(data.substr(nul + 2), PNG_MAX_META, &profile)) return {};
    // The profile's first four bytes state its own size, which must match what was unpacked; 128
    // bytes is the length of an ICC header.
    if (profile.size() < 128 || bytes_be32(reinterpret_cast<const unsigned char *>(profile.data())) != profile.size())
        return {};
    return profile;
}

// The result tells whether the chunk is XMP by its keyword, not whether its text could be read: a
// damaged one gives true with xmp empty.
bool png_itxt_xmp(std::string_view data, std::string *xmp)
{
    xmp->clear();
    if (data.substr(0, kXmpKeyword.size()) != kXmpKeyword) return false;
    // The compression flag and method, then the language tag and the translated keyword, each
    // ended by a NUL, then the text.
    std::string_view rest = data.substr(kXmpKeyword.size());
    if (rest.size() < 2) return true;
    const unsigned flag = static_cast<unsigned char>(rest[0]), method = static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    for (int field = 0; field < 2; ++field) {
        const size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) return true;
        rest.remove_prefix(nul + 1);
    }
    if (flag == 0) xmp->assign(rest);
    else if (flag == 1 && method == 0) png_inflate(rest, PNG_MAX_META, xmp);
    return true;
}

// True means the keyword names a raw profile; bytes stays empty when the contents can't be read.
// The name is a view into data, so it lasts only as long as that buffer is unchanged.
bool png_raw_profile(std::string_view data, bool compressed, std::string_view *name, std::string *bytes)
{
    bytes->clear();
    if (data.substr(0, kRawProfile.size()) != kRawProfile) return false;
    const size_t nul = data.find('\0');
    if (nul == std::string_view::npos || nul > 79) return false;
    *name = data.substr(kRawProfile.size(), nul - kRawProfile.size());
    std::string_view text = data.substr(nul + 1);
    std::string inflated;
    if (compressed) {
        // Each profile byte takes two hex digits, hence a limit of over twice that of the profile
        // itself.
        if (text.empty() || text[0] != 0 || !png_inflate(text.substr(1), 2 * PNG_MAX_META + 4096, &inflated)) return true;
        text = inflated;
    }
    // A line break, the profile's name, a line break, its length in bytes (after spaces), a
    // line break, then two hex digits a byte, in lines.
    size_t at = text.find_first_not_of('\n');
    at = at == std::string_view::npos ? at : text.find('\n', at);
    if (at == std::string_view::npos) return true;
    at = text.find_first_not_of(' ', at + 1);
    uint64_t length = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        length = length * 10 + static_cast<unsigned>(text[at] - '0');
        // Checked at each digit, so a long run of digits can't overflow length, and the reserve
        // below stays bounded.
        if (length > PNG_MAX_META) return true;
    }
    if (length == 0) return true;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    out.reserve(static_cast<size_t>(length));
    // Holds the first digit of a pair, or -1 between pairs, so a pair may be split by a line
    // break: '4' then 'D' gives 4 << 4 | 13, the byte 0x4D.
    int high = -1;
    for (; at < text.size() && out.size() < length; ++at) {
        const int v = nibble(text[at]);
        if (v < 0) continue; // the line breaks
        if (high < 0) high = v;
        else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    // Text that ends before the stated length is reached leaves bytes empty rather than partly
    // filled.
    if (out.size() == length) bytes->swap(out);
    return true;
}

// False only when the signature is wrong. A walk that ends early for another reason still gives
// true, with what was found up to there.
bool png_read_meta(FdReader &src, unsigned want, PngMeta *meta)
{
    *meta = PngMeta{};
    if (!png_walk_start(src)) return false;
    bool pixels_seen = false;
    std::string data;
    std::string raw_exif, raw_xmp;
    bool raw_exif_seen = false, raw_exif_cut = false, raw_xmp_seen = false;
    PngChunk chunk;
    // The count bounds the walk over a file made of a great many tiny chunks.
    for (uint32_t count = 0; count < PNG_MAX_CHUNKS && png_walk_next(src, &chunk); ++count) {
        const std::string_view type = chunk.name();
        if (type == "IEND") break;
        if (type == "IDAT") {
            pixels_seen = true;
            want &= ~unsigned{PNG_META_ICC}; // the profile stands before the pixels
        }
        // Comes after the IDAT test, so a caller wanting only the colour profile stops at the
        // first pixel chunk.
        if (want == 0) break;
        const bool exif = type == "eXIf" && (want & PNG_META_EXIF);
        const bool icc = type == "iCCP" && (want & PNG_META_ICC) && !pixels_seen;
        const bool text = type == "iTXt" && (want & PNG_META_XMP);
        const bool raw = (type == "tEXt" || type == "zTXt") && (want & (PNG_META_EXIF | PNG_META_XMP));
        if (!exif && !icc && !text && !raw) {
            if (!png_walk_skip(src, chunk)) break;
            continue;
        }
        const PngRead r = png_walk_read(src, chunk, PNG_MAX_META, &data);
        const bool whole = r == PngRead::ok;
        if (exif) {
            // One eXIf chunk a file; some writers keep the JPEG segment's "Exif\0\0" in front.
            meta->exif_seen = true;
            // Dropped even when the chunk was cut or too large: a later eXIf is passed over, and
            // the older text form doesn't replace it.
            want &= ~unsigned{PNG_META_EXIF};
            if (!whole) meta->exif_cut = true;
            else meta->exif.assign(tiff_of(data));
        } else if (icc) {
            // One iCCP chunk a file.
            meta->icc_seen = true;
            want &= ~unsigned{PNG_META_ICC};
            if (whole) meta->icc = png_iccp_profile(data);
        } else if (raw) {
            // ImageMagick's older form, used when the file has no eXIf or XMP iTXt chunk: the
            // first of each kept.
            std::string_view name;
            std::string bytes;
            // The name points into data, which the next chunk's read overwrites, so it is compared
            // within this pass; the decoded bytes are moved or copied out.
            const bool profile = png_raw_profile(data, type == "zTXt", &name, &bytes);
            if (profile && (name == "exif" || name == "APP1") && (want & PNG_META_EXIF) && !raw_exif_seen) {
                raw_exif_seen = true;
                // A profile recognised by name but not decodable counts as cut, so the caller can
                // tell damaged EXIF from none.
                raw_exif_cut = !whole || bytes.empty();
                if (!raw_exif_cut) raw_exif.assign(tiff_of(bytes));
            } else if (profile && name == "xmp" && (want & PNG_META_XMP) && !raw_xmp_seen) {
                raw_xmp_seen = true;
                if (whole) raw_xmp.swap(bytes);
            }
        } else if (whole ? png_itxt_xmp(data, &meta->xmp) : std::string_view(data).substr(0, kXmpKeyword.size()) == kXmpKeyword) {
            meta->xmp_seen = true;
            want &= ~unsigned{PNG_META_XMP};
        }
        // The file ended inside this chunk, so no further head can follow.
        if (r == PngRead::cut_short) break;
    }
    // Decided after the walk because the text form may stand before the proper chunk, which wins
    // wherever it stands among the chunks read.
    if (!meta->exif_seen && raw_exif_seen) {
        meta->exif_seen = true;
        meta->exif_cut = raw_exif_cut;
        meta->exif.swap(raw_exif);
    }
    if (!meta->xmp_seen && raw_xmp_seen) {
        meta->xmp_seen = true;
        meta->xmp.swap(raw_xmp);
    }
    return true;
}
