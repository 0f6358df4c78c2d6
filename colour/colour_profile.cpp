/*
 * Finds the ICC profile embedded in a picture file and decides which profile the decoded pixels
 * are in. The file's first bytes choose the route: JPEG and PNG are read through the descriptor
 * already open, while the other known formats go by path to a codec's probe. Each route fills a
 * ColourSource, whose icc stays empty when no profile could be had. The last two functions work on
 * that result alone, without going back to the file.
 */
#include "colour/colour_profile.h"

#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bytes/fd_reader.h"
#include "bytes/icc_chunks.h"
#include "bytes/jpeg_walk.h"
#include "bytes/png_chunks.h"
#include "codecs/codecs.h"
#include "codecs/codecs_heif.h"
#include "codecs/codecs_jxl.h"
#include "codecs/codecs_webp.h"
#include "platform/holders.h"

namespace {

constexpr unsigned kMarkerApp2 = 0xFFE2;
constexpr size_t kMaxProfile = ICC_MAX_PROFILE;

// The start-of-frame markers (SOF0 to SOF15 but DHT, JPG and DAC).
bool is_sof(unsigned marker)
{
    return marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC;
}

using Probe = int (*)(const char *, CodecsInfo *, CodecsMeta *, FILE *);

} // namespace

const char *colour_source_problem(int problem)
{
    switch (problem) {
    case COLOUR_SOURCE_INCOMPLETE: return "the picture's colour profile is incomplete";
    case COLOUR_SOURCE_UNREADABLE: return "the picture's colour profile can't be read";
    default: return "";
    }
}

ColourSource colour_source_of_jpeg_fd(int fd)
{
    ColourSource source;
    FdReader src(fd);
    unsigned first = 0;
    if (jpeg_walk_start(src, &first) != JpegStart::ok) return source;
    IccChunks icc;
    bool seen = false;
    JpegSegment seg;
    while (jpeg_walk_next(src, &seg) && seg.marker != JPEG_MARKER_SOS) {
        if (is_sof(seg.marker) && seg.body() >= 6) {
            // The frame header: precision, height, width, then the count of components.
            unsigned char frame[6];
            if (src.read(frame, sizeof frame) != sizeof frame) break;
            source.components = frame[5];
            // Steps over the three bytes each component has: with 3 components the body is 15
            // bytes, 6 read and 9 skipped, which leaves the reader at the next marker.
            if (!src.skip(seg.body() - sizeof frame)) break;
            continue;
        }
        if (seg.marker != kMarkerApp2 || seg.body() < ICC_CHUNK_HEAD.size()) {
            if (!jpeg_walk_skip(src, seg)) break;
            continue;
        }
        std::string body(seg.body(), '\0');
        const size_t got = src.read(body.data(), body.size());
        const bool whole = got == body.size();
        if (std::string_view(body).substr(0, ICC_CHUNK_HEAD.size()) == ICC_CHUNK_HEAD) {
            seen = true;
            // The limit is checked before adding, against the bytes held plus this whole body, its
            // head included.
            if (whole && icc.bytes() + body.size() <= kMaxProfile) icc.add(body);
            else icc.set_broken();
        }
        // A short read means the data ended here; the chunks gathered so far still go to the join
        // below.
        if (!whole) break;
    }
    if (seen) {
        source.icc = icc.join();
        if (source.icc.empty()) source.problem = COLOUR_SOURCE_INCOMPLETE;
    }
    return source;
}

ColourSource colour_source_of_png_fd(int fd)
{
    ColourSource source;
    FdReader src(fd);
    PngMeta meta;
    if (!png_read_meta(src, PNG_META_ICC, &meta)) return source;
    source.icc = std::move(meta.icc);
    // Cut short, too large, damaged, or no whole profile inside.
    if (meta.icc_seen && source.icc.empty()) source.problem = COLOUR_SOURCE_UNREADABLE;
    return source;
}

ColourSource colour_source_of_file(const char *path)
{
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before fstat could turn it
    // away.
    const FdHandle fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    char head[16];
    // pread leaves the file position at 0, where the JPEG and PNG readers expect to start.
    const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
    if (n < 8) return {};
    const std::string_view h(head, static_cast<size_t>(n));
    if (static_cast<unsigned char>(h[0]) == 0xFF && static_cast<unsigned char>(h[1]) == 0xD8)
        return colour_source_of_jpeg_fd(fd.get());
    if (h.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) return colour_source_of_png_fd(fd.get());
    Probe probe = nullptr;
    if (h.size() >= 12 && codecs_is_heif_head(h)) probe = codecs_heif_probe;
    else if (codecs_is_webp_head(h)) probe = codecs_webp_probe;
    else if (codecs_is_jxl_head(h)) probe = codecs_jxl_probe;
    if (probe == nullptr) return {};
    CodecsInfo info;
    CodecsMeta meta;
    ColourSource source;
    // A failed probe leaves problem at 0, so the picture passes as one without a profile.
    if (probe(path, &info, &meta, nullptr) == CODECS_OK) source.icc = std::move(meta.icc);
    return source;
}

bool colour_decoded_to_srgb(const ColourSource &source)
{
    // An ICC header is 128 bytes, followed by a 4-byte tag count; bytes 16 to 19 name the data's
    // colour space.
    return source.components == 4 && source.icc.size() >= 132 && source.icc.compare(16, 4, "CMYK") == 0;
}

std::string_view colour_pixels_profile(const ColourSource &source)
{
    // The view points into source.icc, so source must outlive it.
    return colour_decoded_to_srgb(source) ? std::string_view() : std::string_view(source.icc);
}
