// Fuzz target: the edit-comment lines: prepared one by one from a comment text, applied to a
// record, and the record written back as an edit comment, which must fit the writer's buffer.
#include "fuzz_util.h"
#include "picinfo/edit_comment.h"
#include "picinfo/picinfo_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const int has_exif = data[0] & 1;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str();

    PICINFO pic{};
    picinfo_set_defaults(&pic, 640, 480);
    char line[PICINFO_CLINE_SIZE];
    int position = 0;
    while (get_cline(line, nullptr, text.c_str(), &position)) {
        if (std::memchr(line, 0, sizeof line) == nullptr) std::abort();
        if (picinfo_comment_line(&pic, line, has_exif) == PICINFO_LINE_END) break;
    }
    // The writer's buffer (8192 bytes) must hold whatever a record can say.
    char comment[8192];
    if (picinfo_comment_text(&pic, comment, sizeof comment) < 0) std::abort();
    return 0;
}
