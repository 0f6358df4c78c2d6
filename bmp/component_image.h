// Component images: raster files decoded into separate sample planes (components), each
// with its own width, height, precision in bits and signedness.
//
// Formats: JPEG 2000 (JP2 files and raw codestreams), decoded by OpenJPEG, and PNM (P1 to
// P6, maximum values up to 65535), read here. PNM precision is the number of bits of the
// maximum value; PBM bits are given as intensities (1 white, 0 black).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

// Format numbers.
enum : int {
    CIMG_FMT_PNM = 0,
    CIMG_FMT_JP2 = 1, // JPEG 2000 file (boxes)
    CIMG_FMT_J2K = 2, // JPEG 2000 codestream (J2K, J2C, JPC)
};

struct CIMG_COMPONENT {
    int32_t width;
    int32_t height;
    int32_t prec;      // bits per sample, 1..31
    int32_t sgnd;      // 1 when samples are signed
    int32_t *samples;  // width x height samples, top row first
};

struct CIMG_IMAGE {
    int32_t format;
    int32_t numcmpts;
    CIMG_COMPONENT *cmpts;
    void *codec_image; // the decoder's own image that holds the samples, if any
};

// A height x width block of samples, row by row.
struct CIMG_MATRIX {
    int32_t rows;
    int32_t cols;
    int32_t *data;
};

// The format of the file from its first bytes; the file is positioned at its start
// afterwards. A format number, or -1 when the bytes are of no known format.
int cimg_getfmt(FILE *file);

// Decodes the file (positioned at its start) as `format`. Null when it can't be decoded:
// an unreadable, truncated or corrupt file, or a component larger than 2^29 samples.
CIMG_IMAGE *cimg_decode(FILE *file, int format);
// The same at a reduced size where the format has one (JPEG 2000: OpenJPEG's resolution
// reduction, halving each side per step, at most twice): the largest reduction whose picture
// still has at least `eighths` / 8 of each side (1 to 8; 8 decodes at full size). PNM decodes
// at full size.
CIMG_IMAGE *cimg_decode_reduced(FILE *file, int format, int eighths);
void cimg_destroy(CIMG_IMAGE *image);
// Owns an image, destroyed with cimg_destroy at the end of scope.
struct CimgImageDeleter {
    void operator()(CIMG_IMAGE *image) const { cimg_destroy(image); }
};
using CimgImagePtr = std::unique_ptr<CIMG_IMAGE, CimgImageDeleter>;

// What a file's header says, without decoding its samples.
struct CIMG_INFO {
    int32_t width;     // of the first component
    int32_t height;
    int32_t numcmpts;  // a JP2 palette, applied only when decoding, turns one component into three
    int32_t same_size; // 1 when the first three components have the first one's size
};
// Reads the header of the file (positioned at its start) as `format`. 1 done; 0 when the
// header can't be read, or the file can't hold what it promises (a PNM raster cut short) or
// would be refused by cimg_decode for its size.
int cimg_info(FILE *file, int format, CIMG_INFO *info);

// 1 success, 0 no memory. The block is zero-filled.
int cimg_matrix_create(CIMG_MATRIX *matrix, int32_t rows, int32_t cols);
void cimg_matrix_destroy(CIMG_MATRIX *matrix);
inline int32_t cimg_matrix_get(const CIMG_MATRIX *m, int32_t row, int32_t col)
{
    return m->data[static_cast<int64_t>(row) * m->cols + col];
}

// Copies the w x h region at (x, y) of component `cmpt` into the matrix.
// 0 success; -1 no such component; -2 region outside the component; -3 matrix too small.
int cimg_readcmpt(const CIMG_IMAGE *image, int cmpt, int32_t x, int32_t y, int32_t w, int32_t h, CIMG_MATRIX *matrix);
