// Inputs made of two parts: the bytes before the first "KXSF" and those after it (none when
// the separator is missing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fz {

struct Parts {
    std::string_view first;
    std::string_view second;
    bool has_second = false;
};

inline Parts split(const uint8_t *data, size_t size)
{
    std::string_view all(reinterpret_cast<const char *>(data), size);
    const size_t at = all.find("KXSF");
    if (at == std::string_view::npos) return {all, {}, false};
    return {all.substr(0, at), all.substr(at + 4), true};
}

} // namespace fz
