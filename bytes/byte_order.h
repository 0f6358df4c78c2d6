// Two- and four-byte numbers read from raw bytes, in either byte order.
#pragma once
#include <cstdint>

// High byte first (JPEG segment lengths, "MM" TIFF data).
constexpr uint16_t bytes_be16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t bytes_be32(const unsigned char *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
// Low byte first (BMP headers, "II" TIFF data).
constexpr uint16_t bytes_le16(const unsigned char *p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
constexpr uint32_t bytes_le32(const unsigned char *p)
{
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
// In the byte order chosen at run time.
constexpr uint16_t bytes_get16(const unsigned char *p, bool big) { return big ? bytes_be16(p) : bytes_le16(p); }
constexpr uint32_t bytes_get32(const unsigned char *p, bool big) { return big ? bytes_be32(p) : bytes_le32(p); }
