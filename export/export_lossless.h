// kadrex-export --lossless: a JPEG picture whose stored edits are only a crop and a quarter
// turn is written from its coded blocks, never decoded and coded again. Blocks move only whole,
// so the crop written may be a little larger than the stored one (its edges that become the
// left and top move out to the block grid) or, with a turn, a little smaller (a partial block
// at the picture's right or bottom edge can't become its left or top edge and is trimmed); the
// message says which.
#pragma once
#include <string>
#include <vector>

#include "bmp/bmp_jpeg_transform.h"
#include "picinfo/picinfo.h"

// What the export of a picture asks besides its stored edits.
struct LosslessAsk {
    bool sharpen = false;
    int maxdim = 0;           // 0: no size limit
    double caption_size = -1; // below 0: relative to the picture's height
};

// Why the picture must be exported the ordinary way, by its record and the options ("the
// picture has a gamma edit"); empty when nothing but a crop and a turn is asked.
std::string export_lossless_refusal(const PICINFO &pic, const LosslessAsk &ask);

// A picture's crop and turn as the transform does them.
struct LosslessPlan {
    int clockwise = 0;       // the turn, clockwise degrees
    BmpJpegRect crop;        // the crop in the turned picture, its left and top on the block grid
    BmpJpegRect written;     // the same rectangle in the stored picture's pixels
    int width = 0, height = 0; // of the picture written
    std::string note;        // what the message line says: the crop written and what moved
};

// Plans the crop and turn of `pic` (its crop and rotation as picinfo_read left them) on the
// picture's block grid. 0 done; -1 when the transform can't keep any of the crop (why in *why).
int export_lossless_plan(const PICINFO &pic, const BmpJpegGrid &grid, LosslessPlan *plan, std::string *why);

// Tidies a transformed copy: its edit comments are dropped (a copy that kept them would be
// cropped and turned again when read), and an EXIF orientation is set to 1, since the turn
// written already holds the one it asked for.
void export_lossless_tidy(std::vector<unsigned char> *jpeg);

// The lossless copy of the JPEG file of `pic` into `out`, with its plan. 0 done; -1 when it
// can't be made (why in *why: the picture is then exported the ordinary way).
int export_lossless_make(const PICINFO &pic, std::vector<unsigned char> *out, LosslessPlan *plan, std::string *why);
