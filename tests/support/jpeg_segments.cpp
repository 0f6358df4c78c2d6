/*
 * Cuts a JPEG byte string into its marker segments and joins them again, so that one comment can
 * be exchanged while the other bytes stay as they were. Separate helpers decode a JPEG to samples
 * through libjpeg and build the text of a comment from a time, a middle part and a caption.
 */
#include "jpeg_segments.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kt {

// The two start-of-image bytes are not kept in the layout, so they are put back here.
std::string JpegLayout::join() const
{
    std::string out = "\xFF\xD8";
    for (const auto &s : segments) out += s;
    return out + rest;
}

JpegLayout split_jpeg(const std::string &bytes)
{
    JpegLayout layout;
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xD8") != 0) return layout;
    size_t pos = 2;
    while (pos + 4 <= bytes.size()) {
        auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
        // Scan data after this marker has no length-prefixed structure, so everything from here on
        // is kept whole. This is the only way to reach ok = true.
        if (b(pos) == 0xFF && b(pos + 1) == 0xDA) {
            layout.rest = bytes.substr(pos);
            layout.ok = true;
            return layout;
        }
        // The length counts its own two bytes but not the marker: a segment of 7 bytes carries
        // length 5.
        size_t length = static_cast<size_t>(b(pos + 2) << 8 | b(pos + 3));
        if (length < 2 || pos + 2 + length > bytes.size()) return layout;
        layout.segments.push_back(bytes.substr(pos, 2 + length));
        pos += 2 + length;
    }
    return layout;
}

std::string comment_segment(const std::string &text)
{
    // Two length bytes plus the closing null: "hi" gives 5. Text may have at most 65532 bytes to
    // fit the 16-bit field.
    size_t length = text.size() + 3;
    std::string seg = "\xFF\xFE";
    seg += static_cast<char>(length >> 8);
    seg += static_cast<char>(length & 0xFF);
    seg += text;
    seg += '\0';
    return seg;
}

std::string replace_first_comment(const std::string &jpeg, const std::string &text)
{
    JpegLayout layout = split_jpeg(jpeg);
    auto first = std::find_if(layout.segments.begin(), layout.segments.end(),
                              [](const std::string &s) { return s.compare(0, 2, "\xFF\xFE") == 0; });
    // Without a comment to replace, the new one goes last, directly before the scan.
    if (first == layout.segments.end()) layout.segments.push_back(comment_segment(text));
    else *first = comment_segment(text);
    return layout.join();
}

namespace {
// pub has to stay the first member, because on_error casts libjpeg's pointer to it back to the
// whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return, hence the jump back into decode_jpeg.
void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1); }
} // namespace

Decoded decode_jpeg(const std::string &bytes)
{
    Decoded out;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    // Reached again through on_error; out may be half filled by then, so an empty result is
    // returned instead.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded{};
    }
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.components = cinfo.output_components;
    size_t stride = static_cast<size_t>(out.width) * static_cast<size_t>(out.components);
    out.samples.resize(stride * static_cast<size_t>(out.height));
    // jpeg_read_scanlines advances output_scanline, which both picks the next row and ends the
    // loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.samples.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::string first_save_comment(time_t t, const std::string &middle, const std::string &caption)
{
    struct tm tm;
    gmtime_r(&t, &tm);
    // Printed below as two 32-bit halves, high first: t = 0 gives 27111902 and 3577643008.
    const unsigned long long ft = (static_cast<unsigned long long>(t) + 11644473600ULL) * 10000000ULL;
    char buf[200];
    std::snprintf(buf, sizeof buf, "Date: %d-%02d-%d\nTime: %d:%02d:%02d\n", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    char ftl[64];
    std::snprintf(ftl, sizeof ftl, "FileTime: %llu %llu\n", ft >> 32, ft & 0xFFFFFFFFULL);
    // middle must bring its own line end; only a non-empty caption gets one added.
    return buf + middle + ftl + (caption.empty() ? "" : caption + "\n");
}

} // namespace kt
