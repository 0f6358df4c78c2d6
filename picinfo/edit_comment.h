// The edit comment: the lines of text, stored in a picture's first JPEG comment segment,
// that hold the edits of a PICINFO record. Building the text from a record, and reading
// it back one prepared line at a time, both by the keyword table of picinfo/edit_keywords.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picinfo/edit_keywords.h"
#include "picinfo/picinfo.h"

// Indexes in `keywords` (the table EDIT_KEYWORDS) that the readers look for.
inline constexpr int PICINFO_KEYWORD_ROTATE = picinfo_keyword_at("rotate:");
inline constexpr int PICINFO_KEYWORD_FILETIME = picinfo_keyword_at("filetime:");
inline constexpr int PICINFO_KEYWORD_END = picinfo_keyword_at("ImageDescription"); // reading stops
static_assert(PICINFO_KEYWORD_ROTATE >= 0 && PICINFO_KEYWORD_FILETIME >= 0 && PICINFO_KEYWORD_END >= 0);

// Longest line the reader takes from a comment (longer ones are read in pieces).
inline constexpr int PICINFO_LINE_MAX = 490;

// Sets the record's edits to their values before any stored edits are read (each keyword's
// value by the table): the picture's size, no crop (the whole picture), gamma, contrast 1, no
// rotation (nor EXIF turn), quality 90, no ignore mark, and empty caption, date, time and CC texts. Names, file size, FILETIME and `date`
// are left alone.
void picinfo_set_defaults(PICINFO *pic, int32_t width, int32_t height);

// Builds the edit comment of `pic` into `buf` (`size` bytes), zero-terminated. Returns the
// text's length, or -1 when it does not fit (`buf` is then left empty).
int picinfo_comment_text(const PICINFO *pic, char *buf, size_t size);

// Prepares one raw line in place for reading: 0 when the line is a remark (starts with
// ";") and is dropped; else 1, with the line cut at its first ";" or line feed from the
// second character on and trimmed of blanks at both ends.
int picinfo_prepare_line(char *line);

// Index in `keywords` of the keyword the line starts with, or -1.
int picinfo_keyword_index(const char *line);

// How a caption line would read back from a stored edit comment.
enum {
    PICINFO_CAPTION_SAME = 0,    // as it is
    PICINFO_CAPTION_REMARK = 1,  // cut: a ";" starts a remark
    PICINFO_CAPTION_KEYWORD = 2, // as a keyword line (or, for "ImageDescription", the end of the reading)
};

// Tells how the caption line `line` (a single line without its line feed) would be read back
// once stored: PICINFO_CAPTION_SAME; PICINFO_CAPTION_REMARK, with what would be read back in
// `as_read` (`size` bytes; empty when the whole line is a remark and dropped); or
// PICINFO_CAPTION_KEYWORD, with the keyword's index in `keywords` in *keyword.
int picinfo_caption_readback(const char *line, int *keyword, char *as_read, size_t size);

// What picinfo_comment_line did with a line.
enum {
    PICINFO_LINE_EMPTY = 0,   // empty line: ignored
    PICINFO_LINE_KEYWORD = 1, // a keyword line (its value may have changed nothing)
    PICINFO_LINE_CAPTION = 2, // appended to the caption
    PICINFO_LINE_END = 3,     // "ImageDescription": the reader stops here
};

// Applies one prepared line to `pic` by the keyword table. The value part of `line`
// (after the keyword) is trimmed in place. A "FileTime:" line is applied only when
// `has_exif` is 0 (the picture's EXIF date wins). Values longer than their field are cut
// to the field; a caption line that no longer fits whole is cut so that it still ends
// with its line feed. Returns one of the PICINFO_LINE_ codes.
int picinfo_comment_line(PICINFO *pic, char *line, int has_exif);
