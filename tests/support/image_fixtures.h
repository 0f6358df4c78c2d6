// Picture fixtures for the decoder tests: PNM files written here, JPEG 2000 files made by
// OpenJPEG's opj_compress, and reference pixels from opj_decompress and netpbm.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bmp/bmp.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace kt {

// A program of a Debian package, found on PATH.
inline std::string tool(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    ADD_FAILURE() << name << " is not installed";
    return "/nonexistent/" + name;
}

// Runs a tool; true when it exits with status 0.
inline bool run_tool(const std::string &name, std::vector<std::string> args, const std::string &input = {},
                     std::string *out = nullptr)
{
    args.insert(args.begin(), tool(name));
    kt::ProcOptions opts;
    opts.input = input;
    kt::ProcResult r = kt::run_program(args, opts);
    if (out) *out = r.out;
    if (r.status != 0) ADD_FAILURE() << name << " failed: " << r.err;
    return r.status == 0;
}

using SampleFn = std::function<unsigned(int x, int y, int c)>;

// A PNM file of `kind` 1..6 written by hand; samples within maxval (PBM: 1 is black).
inline std::string pnm_bytes(int kind, int w, int h, unsigned maxval, const SampleFn &sample,
                             const std::string &header_comment = {})
{
    const bool bitmap = kind == 1 || kind == 4;
    const int nc = (kind == 3 || kind == 6) ? 3 : 1;
    char header[128];
    std::snprintf(header, sizeof header, "P%d\n%s%s%d %d\n", kind, header_comment.empty() ? "" : "#",
                  header_comment.empty() ? "" : (header_comment + "\n").c_str(), w, h);
    std::string s = header;
    if (!bitmap) s.append(std::to_string(maxval)).push_back('\n');
    for (int y = 0; y < h; ++y) {
        std::string bits(static_cast<size_t>((w + 7) / 8), '\0');
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < nc; ++c) {
                unsigned v = sample(x, y, c);
                if (kind == 4) {
                    char &byte = bits[static_cast<size_t>(x / 8)];
                    byte = static_cast<char>(static_cast<unsigned char>(byte) | (v << (7 - x % 8)));
                }
                else if (kind <= 3) s.append(std::to_string(v)).append(kind == 1 ? "" : " ");
                else if (maxval > 255) s.append(1, static_cast<char>(v >> 8)).append(1, static_cast<char>(v & 0xFF));
                else s.append(1, static_cast<char>(v));
            }
        }
        if (kind == 4) s += bits;
        if (kind <= 3) s += "\n";
    }
    return s;
}

// Samples of a PNM file as written by opj_decompress or pngtopnm (P5 or P6).
struct Pnm {
    int width = 0, height = 0, channels = 0;
    unsigned maxval = 0;
    std::vector<unsigned> samples; // row by row, channels interleaved
    unsigned at(int x, int y, int c) const { return samples[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * static_cast<size_t>(channels) + static_cast<size_t>(c)]; }
};

inline Pnm parse_pnm(const std::string &bytes)
{
    Pnm p;
    size_t pos = 2;
    auto number = [&]() {
        while (pos < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#') pos = bytes.find('\n', pos);
            else ++pos;
        }
        unsigned v = 0;
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) v = v * 10 + static_cast<unsigned>((bytes[pos++] - '0'));
        return v;
    };
    EXPECT_TRUE(bytes.rfind("P5", 0) == 0 || bytes.rfind("P6", 0) == 0);
    p.channels = bytes[1] == '6' ? 3 : 1;
    p.width = static_cast<int>(number());
    p.height = static_cast<int>(number());
    p.maxval = number();
    ++pos;
    const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * static_cast<size_t>(p.channels);
    const int bytes_each = p.maxval > 255 ? 2 : 1;
    EXPECT_EQ(bytes.size() - pos, count * static_cast<size_t>(bytes_each));
    for (size_t i = 0; i < count && pos + static_cast<size_t>(bytes_each) <= bytes.size(); ++i, pos += static_cast<size_t>(bytes_each)) {
        const auto *b = reinterpret_cast<const unsigned char *>(&bytes[pos]);
        p.samples.push_back(bytes_each == 2 ? (b[0] << 8 | b[1]) : b[0]);
    }
    return p;
}

// Planar raw samples for opj_compress (-F w,h,n,bits,u): 8-bit bytes or 16-bit big-endian.
inline std::string raw_planar(int w, int h, int n, int bits, const SampleFn &sample)
{
    std::string s;
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned v = sample(x, y, c);
                if (bits > 8) s += static_cast<char>(v >> 8);
                s += static_cast<char>(v & 0xFF);
            }
    return s;
}

// A JPEG 2000 file (codestream for .j2k, file format for .jp2) made by opj_compress from
// planar raw samples; lossless.
inline std::string make_jpeg2000(const kt::TempDir &dir, const std::string &name, int w, int h, int n, int bits,
                                 const SampleFn &sample, const std::string &subsampling = {})
{
    const std::string raw = dir.file(name + ".raw");
    const std::string out = dir.file(name);
    EXPECT_TRUE(kt::write_file(raw, raw_planar(w, h, n, bits, sample)));
    std::string format = std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(n) + "," +
                         std::to_string(bits) + ",u" + subsampling;
    // One resolution level lets pictures of a few pixels be coded.
    run_tool("opj_compress", {"-i", raw, "-o", out, "-F", format, "-n", "1"});
    return out;
}

// What opj_decompress makes of a JPEG 2000 file with one or three components.
inline Pnm opj_reference(const kt::TempDir &dir, const std::string &path, int channels)
{
    const std::string out = dir.file("reference" + std::string(channels == 1 ? ".pgm" : ".ppm"));
    run_tool("opj_decompress", {"-i", path, "-o", out});
    return parse_pnm(kt::read_file(out));
}

// A high-byte-first sample of `bits` bits for the test picture.
inline unsigned wide_pixel(int x, int y, int c, int bits)
{
    const unsigned v = kt::pixel(x, y, c);
    return bits <= 8 ? v >> (8 - bits) : ((v << (bits - 8)) | (static_cast<unsigned>((x * 13 + y * 5 + c)) & ((1u << (bits - 8)) - 1)));
}

} // namespace kt
