// Limits on pictures read from files. A file of a few hundred bytes can claim a frame of
// billions of pixels; the decoders ask here before they size a record or start a library.
//
// The rule: a picture larger than the pixel limit (a setting, far above real cameras and
// panoramas) is refused with a message naming its size; and where a format gives every part
// of the picture a minimum cost in the file (each 8 x 8 block of a Huffman-coded JPEG takes
// at least one bit), a file too short by far for the size it claims is refused as damaged
// before anything is allocated. A real photo cut short still passes: it holds hundreds of
// bits a block for the part that is there.
#pragma once
#include <cstdint>
#include <cstdio>

// Default pixel limit: 300 megapixels, twice the largest camera sensors (150 MP) and above
// pixel-shift composites (240 MP); a 24-bit record of that size takes 900 MB.
inline constexpr int64_t BMP_MAX_PIXELS_DEFAULT = 300'000'000;

// The pixel limit in force: the one set by bmp_set_max_pixels, else KADREX_MAX_MEGAPIXELS
// from the environment (whole megapixels, at least 1), else the default.
int64_t bmp_max_pixels();
// Sets the pixel limit (pixels); 0 or less goes back to the environment or the default.
void bmp_set_max_pixels(int64_t pixels);

// 1 when a picture of width x height pixels may be read. Otherwise 0, after printing
// "<what>: W x H pixels is more than the limit of N megapixels ..." on `stream` (none without).
int bmp_size_allowed(int64_t width, int64_t height, const char *what, FILE *stream);

// 1 when a file of `file_bytes` bytes can hold `blocks` coded blocks that cost at least one bit
// each; 0 when it is too short by far. A negative file size (unknown) always passes.
int bmp_blocks_fit_file(int64_t blocks, int64_t file_bytes);
