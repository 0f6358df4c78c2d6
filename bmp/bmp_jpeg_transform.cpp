/*
 * Reads a JPEG's block grid and turns or crops its coded blocks through TurboJPEG, without
 * decoding pixels. A caller takes the grid first, since the crop passed to the transform has to
 * start on a block edge. Each call opens its own library handle, so the two functions share no
 * state. Failures return -1 with the library's or a fixed text in *error, which success leaves
 * untouched.
 */
#include "bmp/bmp_jpeg_transform.h"

#include <climits>
#include <cstring>
#include <memory>

#include <turbojpeg.h>

namespace {

struct TjCloser {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

struct TjBufferFree {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferFree>;

// The library's message on one line.
std::string tj_error(void *handle)
{
    std::string text = tjGetErrorStr2(handle);
    for (char &c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

} // namespace

int bmp_jpeg_grid(const unsigned char *data, size_t size, BmpJpegGrid *grid, std::string *error)
{
    // On Windows unsigned long has 32 bits, so the cast below would turn a size of 2^32 + 10 into
    // 10.
    if (size > ULONG_MAX) {
        *error = "the file is too large";
        return -1;
    }
    const TjHandle tj(tjInitDecompress());
    if (!tj) {
        *error = tj_error(nullptr);
        return -1;
    }
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colour_space) != 0) {
        *error = tj_error(tj.get());
        return -1;
    }
    // Checked before the value indexes the MCU tables, where a negative one would read out of
    // bounds.
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP || width < 1 || height < 1) {
        *error = "a chroma subsampling the transforms don't know";
        return -1;
    }
    grid->width = width;
    grid->height = height;
    // In the file's own orientation: 4:2:2 gives 16 x 8, which a quarter turn makes 8 x 16.
    grid->block_width = tjMCUWidth[subsampling];
    grid->block_height = tjMCUHeight[subsampling];
    return 0;
}

int bmp_jpeg_transform(const unsigned char *data, size_t size, int clockwise, const BmpJpegRect &crop,
                       std::vector<unsigned char> *out, std::string *error)
{
    out->clear();
    if (size > ULONG_MAX) {
        *error = "the file is too large";
        return -1;
    }
    const TjHandle tj(tjInitTransform());
    if (!tj) {
        *error = tj_error(nullptr);
        return -1;
    }
    tjtransform t;
    std::memset(&t, 0, sizeof t);
    // Any other angle, even 360 or -90, means no turn.
    t.op = clockwise == 90 ? TJXOP_ROT90 : clockwise == 180 ? TJXOP_ROT180 : clockwise == 270 ? TJXOP_ROT270 : TJXOP_NONE;
    t.r.x = crop.x;
    t.r.y = crop.y;
    t.r.w = crop.width;
    t.r.h = crop.height;
    // The crop always: it keeps the partial blocks a turn leaves in place out of the picture.
    t.options = TJXOPT_CROP | TJXOPT_TRIM;
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    const int r = tjTransform(tj.get(), data, static_cast<unsigned long>(size), 1, &buffer, &length, &t, 0);
    // Owned before the result is checked, so a buffer the library allocated is also freed on
    // failure.
    const TjBuffer held(buffer);
    if (r != 0 || !buffer) {
        *error = tj_error(tj.get());
        return -1;
    }
    out->assign(buffer, buffer + length);
    return 0;
}
