// Fuzz target: the WebP reader (libwebp, its demultiplexer and animation decoder) through its
// size reading and its decoding.
#include "codecs/codecs_webp.h"
#include "fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::read_codec("x.webp", data, size, codecs_webp_probe, codecs_webp_read_meta);
    return 0;
}
