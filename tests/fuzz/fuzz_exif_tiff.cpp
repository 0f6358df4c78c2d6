// Fuzz target: the EXIF date and orientation read from a TIFF block given as bytes (as HEIF,
// WebP and JPEG XL files hold it).
#include <string_view>

#include "exif/exif.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EXIFINFO record{};
    if (exif_read_tiff(&record, std::string_view(reinterpret_cast<const char *>(data), size))) {
        const struct tm &t = record.date_taken;
        if (t.tm_year < 70 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31) std::abort();
    }
    if (record.orientation < 0 || record.orientation > 8) std::abort();
    return 0;
}
