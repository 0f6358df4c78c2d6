// Lossless transforms of a JPEG file's compressed picture: quarter turns and crops done on the
// coded blocks (libjpeg-turbo's TurboJPEG transform calls), so no pixel is decoded and coded
// again. The blocks only move as whole blocks: a crop's left and top edges (of the picture
// turned) lie on the block grid, and a partial block at the right or bottom edge can't move to
// the left or top.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A JPEG picture's size and the size of its coded block (the MCU: 8 or 16 pixels each way by
// its chroma subsampling, 8 x 8 for grey), in its own orientation.
struct BmpJpegGrid {
    int width = 0, height = 0;
    int block_width = 0, block_height = 0;
};

// A rectangle in pixels: the left and top edges and the size.
struct BmpJpegRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Reads the grid of the JPEG picture in `data` without decoding it. 0 done; -1 when the header
// can't be read (why in *error).
int bmp_jpeg_grid(const unsigned char *data, size_t size, BmpJpegGrid *grid, std::string *error);

// Turns the picture in `data` clockwise by `clockwise` degrees (0, 90, 180 or 270) and cuts
// `crop` out of the turned picture, both on the coded blocks, into `out`. The crop's x and y
// must be multiples of the turned picture's block size and it must lie inside the turned
// picture; partial blocks the turn can't move are dropped (only when the crop reaches them).
// The segments in front of the picture data (EXIF, XMP, ICC profile, comments ...) are copied
// as they are; the JFIF and Adobe headers are written afresh by the library. 0 done; -1 failed (why in *error; `out` is then empty).
int bmp_jpeg_transform(const unsigned char *data, size_t size, int clockwise, const BmpJpegRect &crop,
                       std::vector<unsigned char> *out, std::string *error);
