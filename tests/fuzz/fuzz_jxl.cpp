// Fuzz target: the JPEG XL reader (libjxl) through its size reading and its decoding.
#include "codecs/codecs_jxl.h"
#include "fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::read_codec("x.jxl", data, size, codecs_jxl_probe, codecs_jxl_read_meta);
    return 0;
}
