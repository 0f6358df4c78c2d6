#include "picinfo/picinfo_read.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp/bmp_png.h"
#include "bytes/fd_reader.h"
#include "bytes/png_chunks.h"
#include "codecs/codecs_heif.h"
#include "codecs/codecs_jxl.h"
#include "codecs/codecs_webp.h"
#include "decode/bmp_read.h"
#include "decode/picture_formats.h"
#include "console/console.h"
#include "exif/exif.h"
#include "files/filetime.h"
#include "platform/holders.h"
#include "files/wfile_path.h"
#include "mem/zyq_mem.h"
#include "picinfo/edit_comment.h"
#include "picinfo/jpeg_comments.h"
#include "picinfo/side_file.h"
#include "text/datetext.h"

namespace {

void set_filetime(PICINFO *pic, const FILETIME &ft)
{
    pic->filetime_high = ft.dwHighDateTime;
    pic->filetime_low = ft.dwLowDateTime;
}

// A crop rectangle that starts inside the picture is cut at its right and bottom edges;
// one that starts outside becomes the whole picture. `cropped` stays as read.
void fit_crop(PICINFO *pic, int w, int h)
{
    if (pic->crop_x < 0) pic->crop_x = 0;
    if (pic->crop_y < 0) pic->crop_y = 0;
    if (pic->crop_x < w && pic->crop_y < h) {
        // 64-bit sums: stored numbers may be anything up to the 32-bit limits.
        if (int64_t(pic->crop_x) + pic->crop_width > w) pic->crop_width = w - pic->crop_x;
        if (int64_t(pic->crop_y) + pic->crop_height > h) pic->crop_height = h - pic->crop_y;
    } else {
        pic->crop_x = pic->crop_y = 0;
        pic->crop_width = w;
        pic->crop_height = h;
    }
}

// The EXIF block a picture of today's photo formats keeps in its container (HEIF's Exif item,
// WebP's EXIF chunk, JPEG XL's Exif box) or a PNG in its eXIf chunk, read without decoding,
// and whether its reader turns the picture itself (a PNG's reader does not: its EXIF
// orientation applies as a JPEG's and a WebP's does). False for a file of another format (a
// JPEG's EXIF is read from its APP1 segment).
bool container_exif(const char *path, CodecsMeta *meta)
{
    bool by_name = false;
    const PictureFormat &f = decode_format_to_read(path, &by_name);
    if (f.read == codecs_heif_read) {
        // HEIF and AVIF: the Exif item found by the container's boxes, as cheaply as a JPEG's.
        if (codecs_heif_exif(path, meta) != CODECS_OK) *meta = CodecsMeta{};
        return true;
    }
    using Probe = int (*)(const char *, CodecsInfo *, CodecsMeta *, FILE *);
    const Probe probe = f.read == codecs_webp_read ? codecs_webp_probe
                        : f.read == codecs_jxl_read  ? codecs_jxl_probe
                                                     : nullptr;
    if (!probe) {
        if (f.read != bmp_read_png) return false;
        // PNG: the eXIf chunk, found by our own walk over the chunks.
        const FdHandle fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat st;
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
        FdReader src(fd.get());
        PngMeta png;
        if (png_read_meta(src, PNG_META_EXIF, &png)) meta->exif.swap(png.exif);
        return true;
    }
    CodecsInfo info;
    // A file the library can't read keeps no date; the decoding then says why.
    if (probe(path, &info, meta, nullptr) != CODECS_OK) *meta = CodecsMeta{};
    return true;
}

} // namespace

int picinfo_getftime(PICINFO *pic, int *has_exif)
{
    EXIFINFO exif{};
    FILETIME ft{};
    CodecsMeta meta;
    int has_date = 0;
    if (container_exif(pic->path.c_str(), &meta)) {
        has_date = meta.exif.empty() ? 0 : exif_read_tiff(&exif, meta.exif);
        // HEIF, AVIF and JPEG XL come turned by their reader: their EXIF orientation (phones
        // write both) is not applied a second time.
        if (meta.oriented) exif.orientation = 0;
    } else {
        has_date = exif_read(&exif, pic->path.c_str());
    }
    pic->exif_turn = exif_orientation_turn(exif.orientation);
    if (has_date && win_tm2filetime(&ft, &exif.date_taken)) {
        set_filetime(pic, ft);
        *has_exif = 1;
        return 1;
    }
    *has_exif = 0;
    pic->filetime_high = pic->filetime_low = 0;
    if (!win_getfiletimes(nullptr, nullptr, &ft, pic->path.c_str())) return 0;
    set_filetime(pic, ft);
    return 1;
}

int get_cline(char *line, FILE *file, const char *text, int *position)
{
    for (;;) {
        if (text && text[*position] != '\0') {
            const char *p = text + *position;
            int n = 0;
            while (n < PICINFO_LINE_MAX && p[n] != '\0' && (n == 0 || p[n - 1] != '\n')) ++n;
            if (n == PICINFO_LINE_MAX && p[n - 1] != '\n' && p[n] == '\n') ++n; // a cut line keeps its LF
            std::memcpy(line, p, static_cast<size_t>(n));
            line[n] = '\0';
            *position += n;
        } else {
            if (!file || !std::fgets(line, PICINFO_LINE_MAX, file)) return 0;
            size_t n = std::strlen(line);
            if (n == PICINFO_LINE_MAX - 1 && line[n - 1] != '\n') {
                int c = std::fgetc(file);
                if (c == '\n')
                    line[n] = '\n', line[n + 1] = '\0';
                else if (c != EOF)
                    std::ungetc(c, file);
            }
        }
        if (picinfo_prepare_line(line)) return 1;
    }
}

int picinfo_read(PICINFO *pic, BMPIMAGE *bmp, PicinfoReadMode info_only, FILE *log)
{
    int has_exif = 0;
    if (!picinfo_getftime(pic, &has_exif)) nprintf(log, "Warning:  Error getting file time/date stamp.\n");

    // The decoders' messages go where this reading's own go: nowhere for a quiet reading.
    int status = info_only == PICINFO_READ_DECODED ? 0
                 : info_only == PICINFO_READ_INFO      ? bmp_info(pic->path.c_str(), &bmp->width, &bmp->height, &bmp->bpp, log)
                                                       : bmp_read(bmp, pic->path.c_str(), log);
    if (status < 0) {
        nprintf(log, "Error (status %d) reading JPEG file %s.\n", status, pic->path.c_str());
        return PICINFO_READ_UNREADABLE;
    }

    const int32_t exif_turn = pic->exif_turn;
    picinfo_set_defaults(pic, bmp->width, bmp->height);
    pic->exif_turn = exif_turn;
    const double size = wfile_size(pic->path.c_str()); // whole, also beyond 4 GiB (exact below 2^53)
    pic->file_size = size < 0 ? -1 : static_cast<int64_t>(size);

    // The side file: the picture's name with the extension "txt".
    const std::string side_name = picinfo_side_name(pic->path.empty() ? pic->name.c_str() : pic->path.c_str());
    FileHandle side(picinfo_side_open(side_name.c_str()));

    char *text = nullptr;
    // A document page (PDF, PostScript, EPS) and a picture whose edits live in the side file
    // (by its first bytes, as the writer decides) have no JPEG comment to look for.
    const PictureFormat *format = decode_format_for_name(pic->path);
    const bool page = format && format->kind == FormatKind::page;
    const bool in_file = !page && decode_edits_of_file(pic->path.c_str()) == FormatEdits::in_file;
    const int got = in_file ? bmp_jpeg_get_comments(pic->path.c_str(), &text, log) : JCOM_GET_NO_COMMENT;
    if (got == JCOM_GET_NO_MEMORY) return PICINFO_READ_NO_MEMORY;
    if (got < 0 && text) zyq_mem_free(&text, "picinfo_read");

    // Comment lines first, then the side file's; a later keyword line overrides an earlier.
    // What the side file adds to the caption is counted, so that saving never stores it in
    // the comment as well.
    char line[PICINFO_CLINE_SIZE];
    int position = 0;
    bool ended = false;
    bool turn_stored = false;
    // One line of the comment or the side file; true at the line that ends the edit lines.
    auto take = [&](char *l) {
        turn_stored = turn_stored || picinfo_keyword_index(l) == PICINFO_KEYWORD_ROTATE;
        return picinfo_comment_line(pic, l, has_exif) == PICINFO_LINE_END;
    };
    while (!ended && get_cline(line, nullptr, text, &position)) ended = take(line);
    const size_t from_comment = std::strlen(pic->caption);
    while (!ended && get_cline(line, side.get(), nullptr, &position)) ended = take(line);
    pic->side_caption = static_cast<int32_t>(std::strlen(pic->caption) - from_comment);
    // A photo the camera stored sideways is shown upright until a turn of its own is stored.
    if (!turn_stored) pic->rotation = pic->exif_turn;
    side.reset();
    if (text) zyq_mem_free(&text, "picinfo_read");

    if (pic->filetime_high != 0 || pic->filetime_low != 0) {
        FILETIME ft{pic->filetime_low, pic->filetime_high};
        win_filetime2tm(&pic->date, &ft);
    }
    const struct tm &d = pic->date;
    if (!pic->date_text[0])
        std::snprintf(pic->date_text, sizeof pic->date_text, "%d-%02d-%d", d.tm_mon + 1, d.tm_mday, d.tm_year + 1900);
    if (!pic->time_text[0])
        std::snprintf(pic->time_text, sizeof pic->time_text, "%d:%02d:%02d", d.tm_hour, d.tm_min, d.tm_sec);

    fit_crop(pic, bmp->width, bmp->height);
    return PICINFO_READ_OK;
}

void picinfo_fileinfo(FILE *stream, const PICINFO *pic)
{
    if (!stream) return;
    const struct tm &d = pic->date;
    const Clock12 clock = clock12_from_hour(d.tm_hour);
    std::fprintf(stream, "File: %s, %d-%02d-%d, %d:%02d%s\n", console_text(stream, pic->name).c_str(), d.tm_mon + 1,
                 d.tm_mday, d.tm_year + 1900,
                 clock.hour, d.tm_min, clock.half);
}
