// Fuzz target: the caption renderer's text, laid out and drawn into small pictures of both
// depths. Byte 0 gives the font's pixel size, byte 1 the picture's depth and layout.
#include "bmp/bmp.h"
#include "bmp/bmp_caption.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const double pixel_size = data[0] / 4.0;
    std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    text = text.c_str();

    BMPIMAGE bmp;
    bmp_init(&bmp);
    bmp_set_type(&bmp, (data[1] & 1) ? BMP_TYPE_WINDIB : BMP_TYPE_TOPDOWN);
    bmp.width = 61 + (data[1] >> 2 & 7) * 9;
    bmp.height = 47;
    bmp.bpp = (data[1] & 2) ? 8 : 24;
    for (int i = 0; i < 256; ++i) bmp.red[i] = bmp.green[i] = bmp.blue[i] = i;
    if (!bmp_alloc(&bmp)) std::abort();

    BMPCAPTIONBOX box{};
    if (bmp_caption_measure(&bmp, text.c_str(), pixel_size, "helvetica", 8, &box) == BMP_CAPTION_OK) {
        if (box.x < 0 || box.y < 0 || box.width < 0 || box.height < 0 || box.x + box.width > bmp.width ||
            box.y + box.height > bmp.height)
            std::abort();
    }
    bmp_caption_draw(&bmp, text.c_str(), pixel_size, "helvetica", 8, &box);
    bmp_free(&bmp);
    return 0;
}
