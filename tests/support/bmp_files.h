// Windows BMP files for the reader tests, written out byte by byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kt {

// Puts v as four bytes, low byte first, at `at`.
inline void put32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

inline int padded(int width, int bits) { return (width * bits / 8 + 3) & ~3; }

// Byte of the test picture at file row k (bottom row first), byte i of that row. Padding
// bytes are not zero, so that a copy of them can be told from a fresh buffer.
inline unsigned char file_byte(int k, int i) { return static_cast<unsigned char>(17 * k + 5 * i + 1); }

// A Windows BMP file as the usual writers make it: 54-byte header, for 8 bits a palette of
// 256 entries (blue k, green 255 - k, red k / 2, 0), then the rows bottom row first.
inline std::string bmp_file(int width, int height, int bits)
{
    const int rows = height > 0 ? height : -height;
    const int offset = bits == 8 ? 1078 : 54;
    const int row = padded(width > 0 ? width : 0, bits);
    std::string s(static_cast<size_t>(offset + row * rows), '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<uint32_t>(s.size()));
    put32(s, 10, static_cast<uint32_t>(offset));
    put32(s, 14, 40);
    put32(s, 18, static_cast<uint32_t>(width));
    put32(s, 22, static_cast<uint32_t>(height));
    s[26] = 1;
    s[28] = static_cast<char>(bits);
    put32(s, 34, static_cast<uint32_t>(row * rows));
    if (bits == 8) {
        put32(s, 46, 256);
        for (int k = 0; k < 256; ++k) {
            s[static_cast<size_t>(54 + 4 * k)] = static_cast<char>(k);
            s[static_cast<size_t>(55 + 4 * k)] = static_cast<char>(255 - k);
            s[static_cast<size_t>(56 + 4 * k)] = static_cast<char>(k / 2);
        }
    }
    for (int k = 0; k < rows; ++k)
        for (int i = 0; i < row; ++i) s[static_cast<size_t>(offset + k * row + i)] = static_cast<char>(file_byte(k, i));
    return s;
}

} // namespace kt
