// What a stored edit value means, wherever it is used: the edit window (its selection
// geometry, its preview and its turn keys) and the code that applies stored edits to a
// picture both read the values through these rules, so that a crop drawn over the preview
// is the crop of the picture the display program shows.
#pragma once
#include <string>

struct PICINFO;

// The turn a stored rotation stands for, counter-clockwise: its whole degrees (fraction
// dropped) to the nearest quarter turn, of any sign and any size (45 rounds up to 90, -90 is
// 270, 450 is 90). A value that is not a number, or one beyond the range of an int, means no
// turn. Always 0, 90, 180 or 270.
int picinfo_turn_degrees(double rotation);

// 1 when a stored gamma changes the picture: above 0 and more than 0.0001 away from 1 (a
// value written from a slightly-off 1 is left alone), else 0.
int picinfo_gamma_applies(double gamma);

// 1 when a stored contrast changes the picture: a number other than 1, negative ones
// included (a value that is not a number changes nothing), else 0.
int picinfo_contrast_applies(double contrast);

// 1 when the stored crop changes a picture of `width` x `height` pixels: one is stored and it
// is not the whole picture (at 0, 0, of that size), else 0.
int picinfo_crop_applies(const PICINFO &pic, int width, int height);

// Moves the record's crop and size from its picture (`width` x `height`) to the same picture
// decoded smaller, at `reduced_width` x `reduced_height` (a JPEG decoded at a DCT scale). Each
// edge of the crop, clipped to the picture first, is scaled and rounded to the nearest pixel on
// its own, and the crop then lies inside the reduced picture and is at least 1 x 1. A crop that
// leaves nothing of the picture (no width or height, or wholly outside) stays no crop: `cropped`
// 0, the whole reduced picture. A record of the reduced size already, or without a size, stays
// as it is.
void picinfo_scale_crop(PICINFO *pic, int reduced_width, int reduced_height);

// Puts every edit that changes the picture (each keyword of the table that applies to the
// pixels) back to its value before any stored edits: no crop (the whole picture of the record's
// size), gamma and contrast 1, no turn. The other values stay.
void picinfo_clear_picture_edits(PICINFO *pic);

// The picture edits of two records are the same: every value that changes the pixels
// (the crop's rectangle, not its `cropped` mark, and each number), compared exactly.
bool picinfo_same_picture_edits(const PICINFO &a, const PICINFO &b);

// The values the album's copies are made from, as text: the crop ("cropped x y width height"),
// then "|" and each number that changes the pixels or the written copies, in the order of the
// written comment, with all its digits.
std::string picinfo_edits_key(const PICINFO &pic);

// The edits that change the record's picture, for people: "crop 800x600+10+20, gamma 1.2,
// turn 90", in the order they are applied; empty when there are none.
std::string picinfo_edits_shown(const PICINFO &pic);

// Sets the record's `cropped` mark from its crop rectangle: 1 unless the rectangle is the whole
// picture (at 0, 0, of the picture's width and height).
void picinfo_set_cropped(PICINFO *pic);

// The JPEG quality of a record with no "Quality:" line, and the quality a picture is written
// with when its stored one is not usable.
inline constexpr int PICINFO_DEFAULT_QUALITY = 90;

// The JPEG quality to write the picture with: the stored quality rounded and at most 100, or
// PICINFO_DEFAULT_QUALITY when it is not a number of at least 1.
int picinfo_write_quality(double quality);
