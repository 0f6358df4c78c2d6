#include "decode/picture_formats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bmp/bmp_input.h"
#include "bmp/bmp_jasper.h"
#include "bmp/bmp_jpeg.h"
#include "bmp/bmp_png.h"
#include "codecs/codecs_heif.h"
#include "codecs/codecs_jxl.h"
#include "codecs/codecs_webp.h"
#include "decode/bmp_read.h"
#include "platform/holders.h"
#include "zyqgs/zyqgs.h"

namespace {

// The fewest first bytes a file's format is told by (a JPEG's).
constexpr size_t kShortestHead = 3;

bool starts_with(std::string_view head, std::string_view bytes) { return head.substr(0, bytes.size()) == bytes; }

// ---- JPEG: libjpeg, with its DCT scaling ----

bool is_jpeg_head(std::string_view head) { return starts_with(head, "\xFF\xD8\xFF"); }

int read_jpeg(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    FileHandle fp = bmp_open_input(name, stream, "Cannot open JPEG file %s for input.\n");
    if (!fp) return BMP_JPEG_CANNOT_OPEN;
    return bmp_read_jpeg_stream(bmp, fp.get());
}

// libjpeg reports on the standard error stream.
int jpeg_info(const char *name, int *width, int *height, int *bits, FILE * /*stream*/)
{
    return bmp_jpeg_info(name, width, height, bits);
}

int read_jpeg_scaled(BMPIMAGE *bmp, const char *name, int eighths)
{
    FileHandle fp = file_open(name, "rb");
    if (!fp) return BMP_JPEG_CANNOT_OPEN;
    return bmp_read_jpeg_stream_scaled(bmp, fp.get(), eighths);
}

int read_jpeg_part(BMPIMAGE *bmp, const char *name, int eighths, BmpPart *part, const std::atomic<bool> *cancel)
{
    FileHandle fp = file_open(name, "rb");
    if (!fp) return BMP_JPEG_CANNOT_OPEN;
    return bmp_read_jpeg_stream_part(bmp, fp.get(), eighths, part, cancel);
}

// ---- PNG: libpng ----

bool is_png_head(std::string_view head) { return starts_with(head, "\x89PNG\r\n\x1A\n"); }

// ---- JPEG 2000 and PNM: the component-image decoder, which identifies the file itself ----

bool is_jpeg2000_head(std::string_view head)
{
    return starts_with(head, std::string_view("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12)) || // JP2 file
           starts_with(head, "\xFF\x4F\xFF\x51");                                          // codestream
}

bool is_pnm_head(std::string_view head)
{
    if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6') return false;
    const char c = head[2];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '#';
}

// ---- PDF, PostScript and EPS: the first page through Ghostscript ----

bool is_pdf_head(std::string_view head) { return starts_with(head, "%PDF-"); }
bool is_postscript_head(std::string_view head)
{
    return starts_with(head, "%!") || starts_with(head, "\xC5\xD0\xD3\xC6"); // text, or DOS EPS binary
}

int read_page(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    return zyqgs_read_pdf_or_ps_bmp(bmp, name, zyqbmp_pageno, zyqbmp_dpi, stream);
}

// The size of the page Ghostscript renders, in 24-bit colour.
int page_info(const char *name, int *width, int *height, int *bits, FILE *stream)
{
    const int rc = zyqgs_pdf_or_ps_info(name, zyqbmp_pageno, zyqbmp_dpi, width, height, stream);
    if (rc == 0 && bits) *bits = 24;
    return rc;
}

// ---- HEIC/HEIF and AVIF: libheif, which reads both; the file's brand tells them apart ----

bool is_avif_head(std::string_view head)
{
    return codecs_is_heif_head(head) && std::strcmp(codecs_heif_format_name(head), "AVIF") == 0;
}
bool is_heif_head(std::string_view head) { return codecs_is_heif_head(head) && !is_avif_head(head); }

// ---- Windows BMP: read in decode/bmp_read.cpp ----

bool is_bmp_head(std::string_view head) { return starts_with(head, "BM"); }

// The quiet decoding of a format whose library decodes only at full size: the scale asked for is
// more than met by the whole picture.
template <int (*quiet)(BMPIMAGE *, FILE *)> int whole_quiet(BMPIMAGE *bmp, FILE *file, int /*eighths*/)
{
    return quiet(bmp, file);
}

constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr std::string_view kPngExtensions[] = {"png"};
constexpr std::string_view kJpeg2000Extensions[] = {"jp2", "j2k", "j2c", "jpc"};
constexpr std::string_view kPnmExtensions[] = {"pnm", "pbm", "pgm", "ppm"};
constexpr std::string_view kPdfExtensions[] = {"pdf"};
constexpr std::string_view kPostScriptExtensions[] = {"ps", "eps"};
constexpr std::string_view kHeifExtensions[] = {"heic", "heif", "hif"};
constexpr std::string_view kAvifExtensions[] = {"avif"};
constexpr std::string_view kWebpExtensions[] = {"webp"};
constexpr std::string_view kJxlExtensions[] = {"jxl"};
constexpr std::string_view kBmpExtensions[] = {"bmp"};

// The formats, in designated form (a field left out keeps the default of picture_formats.h: no
// reduced-size or quiet decoding, edits in the side file, a picture). A new one is one entry
// here, before Windows BMP (which stays last), and its reader; JPEG stays first.
constexpr PictureFormat kFormats[] = {
    {.name = "JPEG", .extensions = kJpegExtensions, .recognise = is_jpeg_head, .info = jpeg_info,
     .info_without_decoding = true, .read = read_jpeg, .read_scaled = read_jpeg_scaled,
     .read_part = read_jpeg_part, .read_quiet = bmp_read_jpeg_stream_quiet, .edits = FormatEdits::in_file},
    {.name = "PNG", .extensions = kPngExtensions, .recognise = is_png_head, .info = bmp_png_info,
     .info_without_decoding = true, .read = bmp_read_png},
    {.name = "JPEG 2000", .extensions = kJpeg2000Extensions, .recognise = is_jpeg2000_head, .info = bmp_jasper_info,
     .info_without_decoding = true, .read = bmp_jasper_read, .read_scaled = bmp_jasper_read_scaled},
    {.name = "PNM", .extensions = kPnmExtensions, .recognise = is_pnm_head, .info = bmp_jasper_info,
     .info_without_decoding = true, .read = bmp_jasper_read},
    {.name = "PDF", .extensions = kPdfExtensions, .recognise = is_pdf_head, .info = page_info,
     .info_without_decoding = false, .read = read_page, .kind = FormatKind::page},
    {.name = "PostScript", .extensions = kPostScriptExtensions, .recognise = is_postscript_head, .info = page_info,
     .info_without_decoding = false, .read = read_page, .kind = FormatKind::page},
    {.name = "HEIF", .extensions = kHeifExtensions, .recognise = is_heif_head, .info = codecs_heif_info,
     .info_without_decoding = true, .read = codecs_heif_read, .read_quiet = whole_quiet<codecs_heif_read_quiet>},
    {.name = "AVIF", .extensions = kAvifExtensions, .recognise = is_avif_head, .info = codecs_heif_info,
     .info_without_decoding = true, .read = codecs_heif_read, .read_quiet = whole_quiet<codecs_heif_read_quiet>},
    {.name = "WebP", .extensions = kWebpExtensions, .recognise = codecs_is_webp_head, .info = codecs_webp_info,
     .info_without_decoding = true, .read = codecs_webp_read, .read_scaled = codecs_webp_read_scaled,
     .read_quiet = codecs_webp_read_quiet_scaled},
    {.name = "JPEG XL", .extensions = kJxlExtensions, .recognise = codecs_is_jxl_head, .info = codecs_jxl_info,
     .info_without_decoding = true, .read = codecs_jxl_read, .read_quiet = whole_quiet<codecs_jxl_read_quiet>},
    {.name = "BMP", .extensions = kBmpExtensions, .recognise = is_bmp_head, .info = bmp_bmp_info,
     .info_without_decoding = true, .read = bmp_bmp_read},
};
static_assert(kFormats[0].edits == FormatEdits::in_file, "JPEG first: decode_jpeg_format");
static_assert(kFormats[std::size(kFormats) - 1].name == "BMP", "Windows BMP last: files of no format");

// The text after the last "." anywhere in the name (the whole name without one).
std::string_view extension_of(std::string_view name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool same_ignoring_case(std::string_view a, std::string_view lower)
{
    return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
           });
}

// The first bytes of a regular file; false when it can't be opened or is no regular file (a
// named pipe would make the reading wait).
bool read_head(const char *name, std::string *head)
{
    FdHandle fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char bytes[DECODE_HEAD_BYTES];
    const ssize_t got = ::read(fd.get(), bytes, sizeof bytes);
    if (got < 0) return false;
    head->assign(bytes, static_cast<size_t>(got));
    return true;
}

} // namespace

std::span<const PictureFormat> decode_formats() { return kFormats; }

const PictureFormat &decode_jpeg_format() { return kFormats[0]; }

const PictureFormat *decode_format_for_name(std::string_view name)
{
    const std::string_view ext = extension_of(name);
    for (const PictureFormat &f : kFormats)
        for (std::string_view e : f.extensions)
            if (same_ignoring_case(ext, e)) return &f;
    return nullptr;
}

const PictureFormat *decode_format_for_bytes(std::string_view head)
{
    head = head.substr(0, DECODE_HEAD_BYTES);
    for (const PictureFormat &f : kFormats)
        if (f.recognise(head)) return &f;
    return nullptr;
}

const PictureFormat *decode_format_of_file(const char *name)
{
    std::string head;
    return read_head(name, &head) ? decode_format_for_bytes(head) : nullptr;
}

const PictureFormat &decode_format_to_read(const char *name, bool *by_name)
{
    const PictureFormat *f = decode_format_for_name(name);
    *by_name = f != nullptr;
    if (!f) {
        // A document page is rendered only under its own extension: Ghostscript runs the file
        // as a program and may take a minute, which no file of another name is to cost.
        f = decode_format_of_file(name);
        if (f && f->kind == FormatKind::page) f = nullptr;
    }
    return f ? *f : kFormats[std::size(kFormats) - 1];
}

bool decode_gathered_from_folders(std::string_view name)
{
    // A name without a dot has no extension (as "*.jpg" matches only names with one).
    const size_t slash = name.find_last_of('/');
    if (name.find('.', slash == std::string_view::npos ? 0 : slash + 1) == std::string_view::npos) return false;
    const PictureFormat *f = decode_format_for_name(name);
    return f && f->kind == FormatKind::picture;
}

FormatEdits decode_edits_of_bytes(std::string_view head)
{
    const PictureFormat *f = decode_format_for_bytes(head);
    return f ? f->edits : FormatEdits::side_file;
}

FormatEdits decode_edits_of_file(const char *name)
{
    // A file too short to be told by its first bytes is also left to the comment writer.
    std::string head;
    return read_head(name, &head) && head.size() >= kShortestHead ? decode_edits_of_bytes(head) : FormatEdits::in_file;
}
