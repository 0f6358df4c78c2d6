// Fuzz target: the metadata carried into a copy: the source's EXIF, XMP and ICC profile read
// from a JPEG file's segments or a PNG file's chunks by our own walks (eXIf, iTXt, iCCP and
// ImageMagick's raw profiles), or from a HEIF, WebP or JPEG XL container by its library,
// and checked, then put into a small JPEG through Exiv2, with and without the place. Whatever the source holds, the copy is a JPEG and nothing is thrown.
#include <cstring>
#include <string>

#include "bmp/bmp.h"
#include "exif/exif_check.h"
#include "fuzz_util.h"
#include "meta/meta_copy.h"

namespace {

// The picture every copy is made of: 8 x 8 pixels, grey.
const BMPIMAGE *picture()
{
    static BmpRecord held;
    static const bool made = [] {
        bmp_set_picture(&held.bmp, 8, 8, false);
        if (!bmp_alloc(&held.bmp)) std::abort();
        std::memset(held.bmp.data, 0x80, static_cast<size_t>(bmp_bytewidth(&held.bmp)) * 8);
        return true;
    }();
    (void)made;
    return &held.bmp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const MetaLibrary library;
    const std::string path = fz::write("source.jpg", data, size);
    MetaSource source;
    if (meta_read_source(path.c_str(), &source) != 0) std::abort();
    // Only a block our own check accepts is ever handed on.
    if (!source.exif.empty() && exif_block_check(source.exif) != EXIF_BLOCK_OK) std::abort();
    MetaCopy copy;
    copy.width = copy.height = 8;
    copy.keep_location = size % 2 == 0;
    copy.keep_metadata = size % 3 != 0;
    copy.caption = size % 5 == 0 ? "Caf\xe9 caption\n" : "";
    std::string jpeg, warnings;
    meta_source_warnings(source, copy, &warnings);
    if (meta_encode_jpeg(picture(), 90, source, copy, &jpeg, &warnings) != 0) std::abort();
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        std::abort();
    return 0;
}
