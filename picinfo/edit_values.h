// What a stored edit value means, wherever it is used: the edit window (its selection
// geometry, its preview and its turn keys) and the code that applies stored edits to a
// picture both read the values through these rules, so that a crop drawn over the preview
// is the crop of the picture the display program shows.
#pragma once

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

// Sets the record's `cropped` mark from its crop rectangle: 1 unless the rectangle is the whole
// picture (at 0, 0, of the picture's width and height).
void picinfo_set_cropped(PICINFO *pic);

// The JPEG quality of a record with no "Quality:" line, and the quality a picture is written
// with when its stored one is not usable.
inline constexpr int PICINFO_DEFAULT_QUALITY = 90;

// The JPEG quality to write the picture with: the stored quality rounded and at most 100, or
// PICINFO_DEFAULT_QUALITY when it is not a number of at least 1.
int picinfo_write_quality(double quality);
