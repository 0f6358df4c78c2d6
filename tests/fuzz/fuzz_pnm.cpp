// Fuzz target: the PNM reader through bmp_read and bmp_info.
#include "fuzz_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::read_picture("x.pnm", data, size);
    return 0;
}
