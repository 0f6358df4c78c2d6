// Test helpers for JPEG files at the byte level: splitting a file into its segments, the
// bytes of a comment segment, decoding with libjpeg.
#pragma once
#include <ctime>
#include <string>
#include <vector>

namespace kt {

// A JPEG file cut up: every segment between the start-of-image marker and the start of scan,
// each with its marker and length bytes, then everything from the start of scan on.
struct JpegLayout {
    bool ok = false; // FF D8 at the start and a start of scan found
    std::vector<std::string> segments;
    std::string rest;
    std::string join() const; // the file again
};
JpegLayout split_jpeg(const std::string &bytes);

// The bytes of a comment segment holding `text` and a zero byte.
std::string comment_segment(const std::string &text);

// The file `jpeg` as it must look after its first comment segment is replaced by one holding
// `text` (inserted right before the start of scan when there is none).
std::string replace_first_comment(const std::string &jpeg, const std::string &text);

// The comment a first save writes for a picture without EXIF date whose file time is `t`
// (read in UTC): its date, its 24-hour time, `middle`, its FILETIME, then `caption` and an
// empty line when there is a caption.
std::string first_save_comment(time_t t, const std::string &middle = "", const std::string &caption = "");

// Decoded samples, row by row; empty when libjpeg cannot decode the bytes.
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<unsigned char> samples;
};
Decoded decode_jpeg(const std::string &bytes);

} // namespace kt
