// Tone and colour: gamma and contrast transfer tables applied to every channel alike,
// expanding palette pictures to 24 bits, and exchanging red and blue bytes.
#pragma once
#include "bmp/bmp.h"

// Gamma g (taken as at least 0.001): v -> 255 * (v / 256)^(1/g), rounded.
void bmp_gamma_correct(BMPIMAGE *dest, const BMPIMAGE *src, double gamma);
// Contrast c: 1 identity, 0 flat grey 128, above 1.5 an S-curve, negative inverts.
void bmp_contrast_adjust(BMPIMAGE *dest, const BMPIMAGE *src, double contrast);
// dest := table applied to each channel of src, as 24-bit pixels in dest's layout. A null
// record stands for the other one. An 8-bit record transformed in place is first expanded
// to 24 bits. When a separate dest can't be grown it is left unchanged.
void bmp_color_xform(BMPIMAGE *dest, const BMPIMAGE *src, const unsigned char table[256]);
// Expands an 8-bit record to 24 bits in place. 0 when it is not 8-bit or memory can't be had
// (the record unchanged), 1 otherwise.
int bmp_promote_to_24(BMPIMAGE *bmp);
// Exchanges bytes 0 and 2 of every pixel of a 24-bit record; nothing for other depths.
void bmp24_flip_rgb(BMPIMAGE *bmp);
