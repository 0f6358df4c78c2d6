// Fuzz target: reading a picture's information: its file (JPEG: size or pixels, EXIF date,
// edit comment) with its side caption file. The input is the picture, then "KXSF" and the
// side file's text (no side file without the separator).
#include <unistd.h>

#include "bmp/bmp.h"
#include "fuzz_split.h"
#include "fuzz_util.h"
#include "picinfo/picinfo_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fz::Parts parts = fz::split(data, size);
    std::string path = fz::write("pic.jpg", std::string(parts.first));
    const std::string side = fz::file("pic.txt");
    if (parts.has_second) fz::write("pic.txt", std::string(parts.second));
    else ::unlink(side.c_str());

    PICINFO pic{};
    pic.path = path;
    pic.name = "pic.jpg";
    BMPIMAGE bmp;
    bmp_init(&bmp);
    bmp.width = bmp.height = bmp.bpp = 0;
    // Mostly the size only, as the picture list does; every fourth input decoded.
    if (picinfo_read(&pic, &bmp, size % 4 != 0 ? PICINFO_READ_INFO : PICINFO_READ_PIXELS, nullptr) == 0) {
        if (std::memchr(pic.caption, 0, sizeof pic.caption) == nullptr) std::abort();
        if (std::memchr(pic.date_text, 0, sizeof pic.date_text) == nullptr) std::abort();
        if (std::memchr(pic.time_text, 0, sizeof pic.time_text) == nullptr) std::abort();
        if (std::memchr(pic.cc, 0, sizeof pic.cc) == nullptr) std::abort();
    }
    bmp_free(&bmp);
    return 0;
}
