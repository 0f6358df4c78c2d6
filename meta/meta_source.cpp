#include "meta/meta_source.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

#include "bytes/fd_reader.h"
#include "bytes/icc_chunks.h"
#include "bytes/jpeg_walk.h"
#include "bytes/png_chunks.h"
#include "codecs/codecs_meta.h"
#include "exif/exif_check.h"
#include "platform/holders.h"

namespace {

constexpr unsigned kMarkerApp2 = 0xFFE2;
constexpr std::string_view kExifHead{"Exif\0\0", 6};
constexpr std::string_view kXmpHead{"http://ns.adobe.com/xap/1.0/\0", 29};

// Whether `profile` is a whole ICC profile: its header's size is its own.
bool whole_profile(std::string_view profile)
{
    if (profile.size() < 128) return false;
    const auto *b = reinterpret_cast<const unsigned char *>(profile.data());
    const uint32_t declared = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return declared == profile.size();
}

// What a container holds beside the pixels (HEIF/AVIF, WebP, JPEG XL), read by the format's
// own library: the EXIF block only when our check accepts it, the profile only when whole.
void read_container(int fd, MetaSource *source)
{
    CodecsMeta meta;
    if (codecs_meta_of_fd(fd, &meta) != CODECS_OK) return;
    if (!meta.exif.empty()) {
        const int r = exif_block_check(meta.exif);
        if (r == EXIF_BLOCK_OK) source->exif.swap(meta.exif);
        else source->exif_problem = r;
    }
    source->xmp.swap(meta.xmp);
    if (!meta.icc.empty()) {
        if (whole_profile(meta.icc)) source->icc.swap(meta.icc);
        else source->icc_incomplete = 1;
    }
}

// What a PNG's chunks hold: the eXIf chunk's block only when our check accepts it (one cut
// short by the file's end is a truncated block), the XMP iTXt chunk's packet, the iCCP chunk's
// profile (checked whole as it is inflated).
void read_png(int fd, MetaSource *source)
{
    FdReader src(fd);
    PngMeta png;
    if (!png_read_meta(src, PNG_META_EXIF | PNG_META_XMP | PNG_META_ICC, &png)) return;
    if (png.exif_seen) {
        const int r = png.exif_cut ? EXIF_BLOCK_TRUNCATED : exif_block_check(png.exif);
        if (r == EXIF_BLOCK_OK) source->exif.swap(png.exif);
        else source->exif_problem = r;
    }
    source->xmp.swap(png.xmp);
    source->icc.swap(png.icc);
    if (png.icc_seen && source->icc.empty()) source->icc_incomplete = META_ICC_UNREADABLE;
}

} // namespace

void meta_read_source_fd(int fd, MetaSource *source)
{
    *source = MetaSource{};
    // Today's photo formats and PNG are told by their first bytes, read where the file stands.
    char head[12];
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t n = at >= 0 ? ::pread(fd, head, sizeof head, at) : -1;
    const std::string_view h(head, n > 0 ? static_cast<size_t>(n) : 0);
    if (h.size() == sizeof head && codecs_is_photo_head(h)) {
        read_container(fd, source);
        return;
    }
    if (h.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) {
        read_png(fd, source);
        return;
    }
    FdReader src(fd);
    unsigned first = 0;
    if (jpeg_walk_start(src, &first) != JpegStart::ok) return;
    IccChunks icc;
    bool exif_seen = false, xmp_seen = false, icc_seen = false;
    JpegSegment seg;
    while (jpeg_walk_next(src, &seg) && seg.marker != JPEG_MARKER_SOS) {
        const bool wanted = seg.marker == JPEG_MARKER_APP1 || seg.marker == kMarkerApp2;
        if (!wanted) {
            if (!jpeg_walk_skip(src, seg)) break;
            continue;
        }
        std::string body(seg.body(), '\0');
        const size_t got = src.read(body.data(), body.size());
        const bool whole = got == body.size();
        body.resize(got);
        const std::string_view b = body;
        if (seg.marker == JPEG_MARKER_APP1 && b.substr(0, kExifHead.size()) == kExifHead) {
            // The first EXIF block is the picture's; a segment cut short by the file's end is
            // a truncated block.
            if (!exif_seen) {
                exif_seen = true;
                const std::string_view tiff = b.substr(kExifHead.size());
                const int r = whole ? exif_block_check(tiff) : EXIF_BLOCK_TRUNCATED;
                if (r == EXIF_BLOCK_OK) source->exif.assign(tiff);
                else source->exif_problem = r;
            }
        } else if (seg.marker == JPEG_MARKER_APP1 && b.substr(0, kXmpHead.size()) == kXmpHead) {
            if (!xmp_seen && whole) source->xmp.assign(b.substr(kXmpHead.size()));
            xmp_seen = true;
        } else if (seg.marker == kMarkerApp2 && b.substr(0, ICC_CHUNK_HEAD.size()) == ICC_CHUNK_HEAD) {
            icc_seen = true;
            if (whole) icc.add(b);
            else icc.set_broken();
        }
        if (!whole) break;
    }
    if (icc_seen) {
        source->icc = icc.join();
        source->icc_incomplete = source->icc.empty() ? 1 : 0;
    }
}

int meta_read_source(const char *path, MetaSource *source)
{
    *source = MetaSource{};
    // Never blocked by a named pipe put in the picture's place: only a regular file is read.
    const FdHandle fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    meta_read_source_fd(fd.get(), source);
    return 0;
}
