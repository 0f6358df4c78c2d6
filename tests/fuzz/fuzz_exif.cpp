// Fuzz target: the EXIF date reader on a JPEG file.
#include "exif/exif.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fz::write("x.jpg", data, size);
    EXIFINFO record{};
    if (exif_read(&record, path.c_str())) {
        const struct tm &t = record.date_taken;
        if (t.tm_year < 70 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31) std::abort();
    }
    return 0;
}
