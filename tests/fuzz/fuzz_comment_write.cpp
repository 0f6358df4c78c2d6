// Fuzz target: replacing the first comment of a JPEG file, on a copy. The first byte gives the
// length of the new text, which follows; the rest is the picture.
// Checked after every rewrite: a failure leaves the picture byte for byte as it was; a success
// leaves a file whose first comment reads back as the text, which a second rewrite with the
// same text leaves unchanged; nothing is left in the temporary folder but a complete file that
// could not be moved.
#include <dirent.h>

#include "fuzz_util.h"
#include "mem/zyq_mem.h"
#include "picinfo/jpeg_comments.h"

namespace {

const std::string &temp_folder()
{
    static const std::string path = [] {
        std::string p = fz::file("temp");
        ::mkdir(p.c_str(), 0700);
        ::setenv("TEMP", p.c_str(), 1);
        return p;
    }();
    return path;
}

// Removes every file in the temporary folder; the number removed.
int clear_temp()
{
    int n = 0;
    DIR *dir = ::opendir(temp_folder().c_str());
    if (!dir) std::abort();
    while (dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        ::unlink((temp_folder() + "/" + e->d_name).c_str());
        ++n;
    }
    ::closedir(dir);
    return n;
}

// Only a complete temporary file that could not be moved stays.
bool keeps_temporary(int status) { return status == -16; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    temp_folder();
    const size_t n = std::min<size_t>(data[0], size - 1);
    std::string text(reinterpret_cast<const char *>(data + 1), n);
    text = text.c_str(); // the text ends at its first zero byte
    const uint8_t *picture = data + 1 + n;
    const size_t picture_size = size - 1 - n;
    std::string original(reinterpret_cast<const char *>(picture), picture_size);

    std::string path = fz::write("x.jpg", picture, picture_size);
    ::chmod(path.c_str(), 0640);
    int status = bmp_jpeg_set_comments(path.c_str(), text.c_str(), nullptr);
    const int left = clear_temp();
    if (left != (keeps_temporary(status) ? 1 : 0)) std::abort();
    const std::string after = fz::read(path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != 0640) std::abort();
    if (status != 0) {
        if (after != original) std::abort();
        return 0;
    }
    char *read_back = nullptr;
    if (bmp_jpeg_get_comments(path.c_str(), &read_back, nullptr) != 0 || read_back == nullptr) std::abort();
    if (text != read_back) std::abort();
    zyq_mem_free(&read_back, "fuzz");
    if (bmp_jpeg_set_comments(path.c_str(), text.c_str(), nullptr) != 0) std::abort();
    if (clear_temp() != 0 || fz::read(path) != after) std::abort();
    return 0;
}
