// Fuzz target: the HEIF and AVIF reader (libheif) through its size reading and its decoding,
// and the reading of the size and the Exif item from the file's own boxes (for gathering).
#include "codecs/codecs_heif.h"
#include "exif/exif.h"
#include "fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::read_codec("x.heic", data, size, codecs_heif_probe, codecs_heif_read_meta);
    const std::string path = fz::write("x.heic", data, size);
    int width = 0, height = 0, bits = 0;
    if (codecs_heif_info(path.c_str(), &width, &height, &bits, nullptr) == CODECS_OK && (width < 0 || height < 0))
        std::abort();
    CodecsMeta meta;
    if (codecs_heif_exif(path.c_str(), &meta) == CODECS_OK) {
        EXIFINFO exif{};
        exif_read_tiff(&exif, meta.exif);
    }
    return 0;
}
