// What the stored edits mean when applied: a picture read with its edits applied, cropped,
// turned, tone-corrected, optionally sharpened, and captioned.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"
#include "bmp/bmp_caption.h"
#include "picinfo/picinfo.h"

// Typeface of the captions drawn on edited pictures.
inline constexpr const char *PICINFO_CAPTION_TYPEFACE = BMP_CAPTION_TYPEFACE;

// Not called by the programs, which read the record first to leave ignored pictures out and to
// size the decoding: kept as the one call that gives a display program a picture as its stored
// edits make it.
// Reads the picture `path` with its stored edits (comment and side file) into `bmp` (an
// initialised record; its layout is kept) and applies them. `sharpen` not 0 sharpens after
// the tone steps; `caption_size` is the caption's pixel size (0.5 or less: no caption).
// Progress goes to `log` when one is given. 0 success; -1 the picture cannot be read.
// Not re-entrant: the picture's record is one static record, cleared and read afresh on
// every call.
int picinfo_bmp_read(BMPIMAGE *bmp, const char *path, int sharpen, double caption_size, FILE *log);

// Applies the edits of `pic` to the decoded picture in `bmp`, in this order: crop (when one is
// stored and it is not the whole picture), expansion of 8-bit pictures to 24 bits, gamma,
// contrast, the turn (each by the rules of picinfo/edit_values.h), sharpening, and the
// caption in "helvetica" at the bottom. Each step that runs prints its word on `log`:
// "Modifying a.jpg..crop..gamma..contrast..rotate..sharpen..caption..done."
// When no font can be found the caption is left out with a message on the log.
void picinfo_bmp_apply_edits(const PICINFO *pic, BMPIMAGE *bmp, int sharpen, double caption_size, FILE *log);
// The same in two parts, for a caller that sizes the caption by the edited picture: every step
// but the caption (from "Modifying a.jpg.." on), then `caption` (lines ended by line feeds;
// empty: none) and the closing "done.".
void picinfo_bmp_apply_picture_edits(const PICINFO *pic, BMPIMAGE *bmp, int sharpen, FILE *log);
void picinfo_bmp_draw_caption(const char *caption, BMPIMAGE *bmp, double caption_size, FILE *log);

// Which of the picture edits picinfo_bmp_apply_steps applies.
enum class PicinfoSteps {
    all,        // every one, the crop first
    after_crop, // all but the crop, for a caller that has cropped (and scaled) the picture itself
};
// The picture edits of `pic` (the keywords that change the pixels, in the order of the written
// comment: crop, gamma, contrast, turn) applied to `bmp`, each by its apply step when it
// changes the picture, printing its word on `log`; the picture is made 24-bit after the crop.
void picinfo_bmp_apply_steps(const PICINFO *pic, BMPIMAGE *bmp, PicinfoSteps steps, FILE *log);

// Width and height of the picture `pic` describes (its `width` and `height`) once its edits
// are applied: the crop, then the turn.
void picinfo_edited_size(const PICINFO *pic, int *width, int *height);
