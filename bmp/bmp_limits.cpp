#include "bmp/bmp_limits.h"

#include <atomic>
#include <cstdlib>

#include "console/console.h"

namespace {

// Set by a program (or a test) before its work starts; read by every decoding thread.
std::atomic<int64_t> max_pixels_set{0};

int64_t limit_from_environment()
{
    const char *text = std::getenv("KADREX_MAX_MEGAPIXELS");
    if (text == nullptr || *text == '\0') return BMP_MAX_PIXELS_DEFAULT;
    char *end = nullptr;
    const long long mp = std::strtoll(text, &end, 10);
    // Trailing text such as "300MB" gives the default; a number too big for strtoll saturates and
    // meets the cap below.
    if (*end != '\0' || mp < 1) return BMP_MAX_PIXELS_DEFAULT;
    // Beyond what any record can hold (2^31 bytes) the limit no longer matters.
    return mp > 4096 ? int64_t{4096} * 1'000'000 : static_cast<int64_t>(mp) * 1'000'000;
}

} // namespace

int64_t bmp_max_pixels()
{
    const int64_t set = max_pixels_set.load();
    return set > 0 ? set : limit_from_environment();
}

void bmp_set_max_pixels(int64_t pixels) { max_pixels_set = pixels > 0 ? pixels : 0; }

// Zero or negative sizes pass here. With a limit of 300,000,000 and height 20,000, width 15,000
// passes and 15,001 is refused.
int bmp_size_allowed(int64_t width, int64_t height, const char *what, FILE *stream)
{
    const int64_t limit = bmp_max_pixels();
    // Compared by division: the product of two hostile sizes may not fit in 64 bits.
    if (width <= 0 || height <= 0 || width <= limit / height) return 1;
    // The limit is rounded up, so 1,500,000 pixels prints as 2 megapixels.
    nprintf(stream,
            "%s: %lld x %lld pixels is more than the limit of %lld megapixels (KADREX_MAX_MEGAPIXELS raises it).\n",
            what, static_cast<long long>(width), static_cast<long long>(height),
            static_cast<long long>((limit + 999'999) / 1'000'000));
    return 0;
}

int bmp_blocks_fit_file(int64_t blocks, int64_t file_bytes)
{
    if (file_bytes < 0) return 1;
    // Dividing avoids overflow in file_bytes * 8; it rounds down, so 807 blocks still pass with
    // 100 bytes.
    return blocks / 8 <= file_bytes ? 1 : 0;
}
