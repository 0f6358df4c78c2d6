// Fuzz target: the WebP reader (libwebp, its demultiplexer and animation decoder) through its
// size reading and its decoding.
#include "codecs/codecs_webp.h"
#include "fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::read_codec("x.webp", data, size, codecs_webp_probe, codecs_webp_read_meta);
    // The reduced-size decoding, at a scale the input's size chooses.
    const std::string path = fz::write("x.webp", data, size);
    BMPIMAGE bmp;
    bmp_init(&bmp);
    if (codecs_webp_read_scaled(&bmp, path.c_str(), 1 + static_cast<int>(size % 8)) == 0 && bmp.data != nullptr) {
        volatile unsigned char first = bmp.data[0];
        (void)first;
    }
    bmp_free(&bmp);
    return 0;
}
