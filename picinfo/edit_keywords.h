// The edit vocabulary in one table: every keyword of the edit comment with how its value is
// read, how its line is written, what it means to the user, and where it applies. The comment
// reader and writer (and so the side file), the defaults, the caption check, the applied edits,
// the edit window's preview, the album's change key and the slideshow's edit text all go
// through this table, so a new keyword is its field in PICINFO, a row here and, when it
// changes the pixels, an apply step in picinfo/picinfo_bmp.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "picinfo/edit_values.h"
#include "picinfo/picinfo.h"

struct BMPIMAGE;

// How a keyword's value is read and written.
enum class EditForm {
    number,   // a decimal number (`number`), written "%g"
    crop,     // four integers: crop width, height, left, top; reading one sets `cropped`
    text,     // a text copied as it stands (`text`)
    clock,    // a time of day (`text`), put into the 12-hour form when read
    filetime, // the picture's time: two integers, upper and lower half of its FILETIME
    yes,      // a mark (`flag`): set by a value starting with "y" or "Y", else cleared
    end,      // ends the reading: nothing after it is read
};

// Where a keyword's value applies.
enum class EditUse {
    pixels, // changes the picture: the applied edits, the preview, the album's change key, the slideshow's edit text
    copies, // how edited copies are written: the album's change key
    kept,   // kept and written back; nothing is drawn from it
    mark,   // the ignore mark: the picture is left out
    none,   // the keyword that ends the reading
};

struct EditKeyword {
    const char *keyword = nullptr;            // as read: compared ignoring case over its length at a line's start
    const char *written = nullptr;            // as written, before its value; null when never written
    int written_at = 0;                       // its line's place in the written comment, 1 first; 0 never written
    EditForm form = EditForm::end;
    double PICINFO::*number = nullptr;        // number: the field
    char (PICINFO::*text)[100] = nullptr;     // text, clock: the field
    int32_t PICINFO::*flag = nullptr;         // yes: the field
    double unchanged = 0;                     // number: the value before any stored edits are read
    bool (*stored)(const PICINFO &) = nullptr; // whether its line is written
    const char *meaning = nullptr;            // what a caption line starting with it is read back as
    EditUse use = EditUse::none;
    // pixels: whether it changes a picture of `width` x `height` pixels, its word on the
    // applied edits' log, its apply step (picinfo/picinfo_bmp.cpp), its name in the
    // slideshow's edit text and, for a number, the value shown there (null: the value itself).
    bool (*applies)(const PICINFO &, int width, int height) = nullptr;
    const char *step = nullptr;
    void (*apply)(const PICINFO &, BMPIMAGE *) = nullptr;
    const char *shown = nullptr;
    double (*shown_value)(double) = nullptr;
};

// Puts the value of the keyword `k` in `pic` back to what it is before any stored edits are
// read, for a picture of the record's size (a number its `unchanged`, a text empty, a mark
// cleared, the crop the whole picture); the picture's time is left alone. In edit_values.cpp.
void picinfo_keyword_reset(const EditKeyword &k, PICINFO *pic);

// Apply steps, in picinfo/picinfo_bmp.cpp: each changes the bitmap as its keyword says.
void picinfo_apply_crop(const PICINFO &pic, BMPIMAGE *bmp);
void picinfo_apply_gamma(const PICINFO &pic, BMPIMAGE *bmp);
void picinfo_apply_contrast(const PICINFO &pic, BMPIMAGE *bmp);
void picinfo_apply_turn(const PICINFO &pic, BMPIMAGE *bmp);

// In the order the reader tries them; the first that matches decides. The written order
// (`written_at`) is also the order in which the picture edits are applied: the crop first,
// since its rectangle is in the pixels of the stored picture, the turn last.
inline constexpr EditKeyword EDIT_KEYWORDS[] = {
    {.keyword = "gamma:", .written = "Gamma:", .written_at = 4, .form = EditForm::number, .number = &PICINFO::gamma,
     .unchanged = 1.0, .stored = [](const PICINFO &p) { return p.gamma > 0 && p.gamma != 1.0; },
     .meaning = "the gamma", .use = EditUse::pixels,
     .applies = [](const PICINFO &p, int, int) { return picinfo_gamma_applies(p.gamma) != 0; }, .step = "gamma..",
     .apply = picinfo_apply_gamma, .shown = "gamma"},
    {.keyword = "crop:", .written = "Crop:", .written_at = 3, .form = EditForm::crop,
     .stored = [](const PICINFO &p) { return p.cropped == 1; }, .meaning = "the crop", .use = EditUse::pixels,
     .applies = [](const PICINFO &p, int width, int height) { return picinfo_crop_applies(p, width, height) != 0; },
     .step = "crop..", .apply = picinfo_apply_crop, .shown = "crop"},
    {.keyword = "date:", .written = "Date:", .written_at = 1, .form = EditForm::text, .text = &PICINFO::date_text,
     .stored = [](const PICINFO &p) { return p.date_text[0] != '\0'; }, .meaning = "the date", .use = EditUse::kept},
    {.keyword = "cc:", .written = "CC:", .written_at = 9, .form = EditForm::text, .text = &PICINFO::cc,
     .stored = [](const PICINFO &p) { return p.cc[0] != '\0'; }, .meaning = "the CC line", .use = EditUse::kept},
    {.keyword = "rotate:", .written = "Rotate:", .written_at = 6, .form = EditForm::number, .number = &PICINFO::rotation,
     .unchanged = 0.0,
     // A picture with an EXIF turn keeps "Rotate: 0" too, or reading it back would turn it again.
     .stored = [](const PICINFO &p) { return p.rotation != 0.0 || p.exif_turn != 0; }, .meaning = "the turn",
     .use = EditUse::pixels, .applies = [](const PICINFO &p, int, int) { return p.rotation != 0; },
     .step = "rotate..", .apply = picinfo_apply_turn, .shown = "turn",
     .shown_value = [](double rotation) { return static_cast<double>(picinfo_turn_degrees(rotation)); }},
    {.keyword = "contrast:", .written = "Contrast:", .written_at = 5, .form = EditForm::number,
     .number = &PICINFO::contrast, .unchanged = 1.0, .stored = [](const PICINFO &p) { return p.contrast != 1.0; },
     .meaning = "the contrast", .use = EditUse::pixels,
     .applies = [](const PICINFO &p, int, int) { return picinfo_contrast_applies(p.contrast) != 0; },
     .step = "contrast..", .apply = picinfo_apply_contrast, .shown = "contrast"},
    {.keyword = "quality:", .written = "Quality:", .written_at = 7, .form = EditForm::number,
     .number = &PICINFO::quality, .unchanged = PICINFO_DEFAULT_QUALITY,
     .stored = [](const PICINFO &p) { return p.quality != PICINFO_DEFAULT_QUALITY; }, .meaning = "the quality",
     .use = EditUse::copies},
    {.keyword = "time:", .written = "Time:", .written_at = 2, .form = EditForm::clock, .text = &PICINFO::time_text,
     .stored = [](const PICINFO &p) { return p.time_text[0] != '\0'; }, .meaning = "the time", .use = EditUse::kept},
    {.keyword = "filetime:", .written = "FileTime:", .written_at = 10, .form = EditForm::filetime,
     .stored = [](const PICINFO &p) { return p.filetime_high != 0 || p.filetime_low != 0; },
     .meaning = "the file time", .use = EditUse::kept},
    {.keyword = "ImageDescription", .form = EditForm::end, .stored = [](const PICINFO &) { return false; },
     .meaning = "the end of the stored edits (nothing after it is read)", .use = EditUse::none},
    {.keyword = "skip:", .written = "Skip:", .written_at = 8, .form = EditForm::yes, .flag = &PICINFO::skip,
     .stored = [](const PICINFO &p) { return p.skip != 0; }, .meaning = "the ignore mark", .use = EditUse::mark},
};

inline constexpr int PICINFO_KEYWORD_COUNT = static_cast<int>(std::size(EDIT_KEYWORDS));

namespace picinfo_detail {
struct KeywordNames {
    const char *names[std::size(EDIT_KEYWORDS)];
};
inline constexpr KeywordNames keyword_names = [] {
    KeywordNames k{};
    for (size_t i = 0; i < std::size(EDIT_KEYWORDS); ++i) k.names[i] = EDIT_KEYWORDS[i].keyword;
    return k;
}();
} // namespace picinfo_detail

// The keywords alone, in the table's order.
inline constexpr const char *const (&keywords)[std::size(EDIT_KEYWORDS)] = picinfo_detail::keyword_names.names;

// The table's index of the keyword `name` (as the table spells it), -1 when there is none.
constexpr int picinfo_keyword_at(std::string_view name)
{
    for (int i = 0; i < PICINFO_KEYWORD_COUNT; ++i)
        if (name == EDIT_KEYWORDS[i].keyword) return i;
    return -1;
}

// The table's rows in the order of the written comment (and of the applied picture edits).
inline constexpr std::array<const EditKeyword *, std::size(EDIT_KEYWORDS)> EDIT_KEYWORDS_WRITTEN = [] {
    std::array<const EditKeyword *, std::size(EDIT_KEYWORDS)> rows{};
    size_t n = 0;
    for (int at = 1; at <= PICINFO_KEYWORD_COUNT; ++at)
        for (const EditKeyword &k : EDIT_KEYWORDS)
            if (k.written_at == at) rows[n++] = &k;
    for (const EditKeyword &k : EDIT_KEYWORDS)
        if (k.written_at == 0) rows[n++] = &k;
    return rows;
}();

namespace picinfo_detail {
// Every place in the written comment is taken once, by a row that has a written form; a row that
// changes the pixels has its apply step.
constexpr bool table_is_whole()
{
    for (int at = 1; at <= PICINFO_KEYWORD_COUNT; ++at) {
        int taken = 0;
        for (const EditKeyword &k : EDIT_KEYWORDS) taken += k.written_at == at ? 1 : 0;
        if (taken > 1) return false;
    }
    for (const EditKeyword &k : EDIT_KEYWORDS) {
        if (k.stored == nullptr || k.meaning == nullptr) return false;
        if ((k.written_at > 0) != (k.written != nullptr) || (k.written_at > 0) == (k.form == EditForm::end))
            return false;
        if (k.form == EditForm::number && k.number == nullptr) return false;
        if ((k.form == EditForm::text || k.form == EditForm::clock) && k.text == nullptr) return false;
        if (k.form == EditForm::yes && k.flag == nullptr) return false;
        if (k.use == EditUse::pixels &&
            (k.applies == nullptr || k.apply == nullptr || k.step == nullptr || k.shown == nullptr))
            return false;
    }
    return EDIT_KEYWORDS_WRITTEN[std::size(EDIT_KEYWORDS) - 1] != nullptr;
}
// Checked as the table is compiled; GCC's sanitizer builds can't compare the rows' function
// pointers in a constant expression, so there the keyword tests check it when they run.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
static_assert(table_is_whole());
#endif
} // namespace picinfo_detail
