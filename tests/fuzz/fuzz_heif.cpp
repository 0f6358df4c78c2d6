// Fuzz target: the HEIF and AVIF reader (libheif) through its size reading and its decoding.
#include "codecs/codecs_heif.h"
#include "fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::read_codec("x.heic", data, size, codecs_heif_probe, codecs_heif_read_meta);
    return 0;
}
