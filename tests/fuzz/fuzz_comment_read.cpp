// Fuzz target: reading the first comment segment of a JPEG file.
#include "fuzz_util.h"
#include "mem/zyq_mem.h"
#include "picinfo/jpeg_comments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fz::write("x.jpg", data, size);
    char *text = nullptr;
    int status = bmp_jpeg_get_comments(path.c_str(), &text, nullptr);
    if ((status == 0 || status == -5) != (text != nullptr)) std::abort();
    if (text) {
        volatile size_t n = std::strlen(text);
        (void)n;
        zyq_mem_free(&text, "fuzz");
    }
    return 0;
}
