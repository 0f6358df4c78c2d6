// Fuzz target: a picture's colour profile read from its file (JPEG chunks, a PNG's iCCP, the
// codecs' containers, by its first bytes) and used by Little CMS: the profile found, and the
// input itself taken as a profile, convert a small picture to sRGB and to a display profile.
// Whatever the bytes, nothing crashes, a profile refused leaves the pixels as they were, and the
// transforms' holder answers the same the second time.
#include <cstring>
#include <string>

#include "bmp/bmp.h"
#include "colour/colour_convert.h"
#include "colour/colour_profile.h"
#include "fuzz_util.h"

namespace {

// 13 x 3 pixels of every layout the programs convert: top-down, bottom-up, a grey palette.
void picture(BMPIMAGE *bmp, int type, bool grey)
{
    bmp_set_type(bmp, type);
    bmp_set_picture(bmp, 13, 3, grey);
    if (!bmp_alloc(bmp)) std::abort();
    const size_t bytes = static_cast<size_t>(bmp_bytewidth(bmp)) * 3;
    for (size_t i = 0; i < bytes; ++i) bmp->data[i] = static_cast<unsigned char>(i * 37);
}

void convert(ColourTransforms *cache, const std::string &from, const std::string &to)
{
    for (const auto &[type, grey] : {std::pair{BMP_TYPE_TOPDOWN, false}, {BMP_TYPE_WINDIB, false}, {BMP_TYPE_TOPDOWN, true}}) {
        BmpRecord bmp, before;
        picture(&bmp.bmp, type, grey);
        picture(&before.bmp, type, grey);
        std::string warning;
        const int r = colour_convert(cache, from, to, &bmp.bmp, &warning);
        const bool same = std::memcmp(bmp.bmp.data, before.bmp.data, static_cast<size_t>(bmp_bytewidth(&bmp.bmp)) * 3) == 0 &&
                          std::memcmp(bmp.bmp.red, before.bmp.red, sizeof bmp.bmp.red) == 0;
        if (r == COLOUR_REFUSED && (!same || warning.empty())) std::abort();
        if (r == COLOUR_UNCHANGED && !same) std::abort();
        std::string again;
        if (colour_convert(cache, from, to, &before.bmp, &again) != r || again != warning) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::write("picture", data, size);
    const ColourSource source = colour_source_of_file(path.c_str());
    if (!source.icc.empty() && source.problem != COLOUR_SOURCE_OK) std::abort();
    ColourTransforms cache;
    const std::string &display = colour_srgb_profile();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!source.icc.empty()) convert(&cache, source.icc, {});
    convert(&cache, bytes, {});
    if (colour_usable_target(bytes)) convert(&cache, display, bytes);
    return 0;
}
