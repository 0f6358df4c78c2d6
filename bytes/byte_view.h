// A checked view of bytes in memory: every read names its offset and gives nothing when any
// byte of it lies outside the view, so a walk over untrusted data can't run past its buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bytes/byte_order.h"

class ByteView {
public:
    ByteView() = default;
    ByteView(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    // Whether the n bytes at `at` all lie inside the view.
    bool holds(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }

    std::optional<uint16_t> u16(uint64_t at, bool big) const
    {
        if (!holds(at, 2)) return std::nullopt;
        return bytes_get16(data_ + at, big);
    }
    std::optional<uint32_t> u32(uint64_t at, bool big) const
    {
        if (!holds(at, 4)) return std::nullopt;
        return bytes_get32(data_ + at, big);
    }
    // The bytes from `at` on, at most n of them: fewer where the view ends, none past it.
    std::string_view bytes(uint64_t at, uint64_t n) const
    {
        if (at >= size_) return {};
        const uint64_t avail = size_ - at;
        return {reinterpret_cast<const char *>(data_ + at), static_cast<size_t>(n < avail ? n : avail)};
    }

private:
    const unsigned char *data_ = nullptr;
    size_t size_ = 0;
};
