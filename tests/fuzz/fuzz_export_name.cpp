// Fuzz target: the export command's output names. Bytes 0-3: buffer size, PNG output and copy
// number; the rest is the picture's name. The buffer is exactly as large as said, so a write
// past it is caught.
#include <memory>

#include "export/export.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    const size_t capacity = data[0] + 1u;
    const int png = data[1] & 1;
    const int copy = (data[2] << 8 | data[3]) - 100;
    std::string name(reinterpret_cast<const char *>(data + 4), size - 4);
    name = name.c_str();
    std::unique_ptr<char[]> dst(new char[capacity]);
    if (export_output_name(dst.get(), capacity, name.c_str(), png, copy)) {
        if (std::memchr(dst.get(), 0, capacity) == nullptr) std::abort();
        if (std::strchr(dst.get(), '/') != nullptr) std::abort();
    }
    return 0;
}
