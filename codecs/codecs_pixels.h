// Helpers the readers in codecs/ share: a file read into memory, the decoded samples put into a
// BMPIMAGE (brought to 8 bits with rounding, transparency over white), the EXIF block's start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bmp/bmp.h"

// Bytes of a file, held in a block that passes through mem/ (no exception when memory is short).
class CodecsBytes {
public:
    CodecsBytes() = default;
    CodecsBytes(const CodecsBytes &) = delete;
    CodecsBytes &operator=(const CodecsBytes &) = delete;
    ~CodecsBytes();
    // Reads at most `limit` bytes of `name` (the whole file when it is shorter). CODECS_OK,
    // CODECS_CANNOT_OPEN, or CODECS_NO_MEMORY (a file of 2 GB or more is not held).
    int read(const char *name, int64_t limit = INT64_MAX);
    // The same from an open stream's position to its end (a stream that can seek).
    int read_stream(FILE *file, int64_t limit = INT64_MAX);
    // The same from an open descriptor's position to its end (a regular file).
    int read_fd(int fd, int64_t limit = INT64_MAX);
    const unsigned char *data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char *>(data_), size_}; }

private:
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

// Reads the file as CodecsBytes::read does, saying why not on `msg`: "Cannot open file NAME for
// FORMAT input." or "FORMAT file NAME is too large to be read." (one line, none without `msg`).
int codecs_load(CodecsBytes *bytes, const char *name, int64_t limit, const char *format, FILE *msg);

// Whether the file can be opened for reading: CODECS_OK or CODECS_CANNOT_OPEN.
int codecs_can_open(const char *name);

// How the decoded samples are laid out: rows of `stride` bytes, pixels of `channels` samples
// (3: R, G, B; 4: R, G, B, A) of `sample_bytes` each (1, or 2 in little-endian order), whose full
// scale is `max` (255, 1023, 4095, 65535 ...).
struct CodecsSamples {
    const unsigned char *pixels;
    std::ptrdiff_t stride;
    int32_t width, height;
    int channels;
    int sample_bytes;
    uint32_t max;
    bool premultiplied; // colours already multiplied by alpha
};

// Puts the samples into the record as a 24-bit picture in its layout: each sample to 8 bits,
// rounded; a transparent pixel over white (colour x alpha + white x (1 - alpha)), rounded.
// CODECS_OK, or CODECS_NO_MEMORY (with "Cannot allocate memory ..." on `msg`; the record's old
// buffer kept).
int codecs_store(BMPIMAGE *bmp, const CodecsSamples &s, FILE *msg);

// The TIFF block of an EXIF payload that starts `offset` bytes further on, as HEIF's Exif item
// and JPEG XL's Exif box do (their first 4 bytes, big-endian, give the offset past them). Empty
// when the offset leads outside the payload.
std::string codecs_exif_after_offset(std::string_view payload);

// The TIFF block of an EXIF chunk that holds it directly, or after "Exif\0\0" as some writers put it.
std::string codecs_exif_plain(std::string_view payload);

// Metadata larger than this is not kept (a camera's EXIF block takes at most 64 KB, an ICC
// profile a few hundred KB).
inline constexpr size_t CODECS_MAX_META_BYTES = 16u << 20;
