#include "picinfo/drawn_caption.h"

#include <cstdio>
#include <cstring>

#include "files/regular_open.h"
#include "files/wfile_path.h"
#include "mem/zyq_mem.h"
#include "picinfo/edit_comment.h"
#include "picinfo/jpeg_comments.h"
#include "picinfo/picinfo_read.h"
#include "picinfo/side_file.h"

namespace {

void copy_out(char *caption, size_t size, const char *text)
{
    if (size == 0) return;
    std::snprintf(caption, size, "%s", text);
}

} // namespace

int picinfo_is_edit_comment(const char *text)
{
    char line[PICINFO_CLINE_SIZE];
    int position = 0;
    while (get_cline(line, nullptr, text, &position)) {
        const int k = picinfo_keyword_index(line);
        if (k == PICINFO_KEYWORD_END) return 0; // the reader stops here, and so does the look
        if (k >= 0) return 1;
    }
    return 0;
}

void picinfo_drawn_caption(const PICINFO *pic, char *caption, size_t size)
{
    copy_out(caption, size, "");
    char *text = nullptr;
    const int got = bmp_jpeg_get_comments(pic->path.c_str(), &text, nullptr);
    const bool edit_comment = got == JCOM_GET_OK && text && picinfo_is_edit_comment(text);
    if (text) zyq_mem_free(&text, "picinfo_drawn_caption");
    if (edit_comment) {
        copy_out(caption, size, pic->caption);
        return;
    }

    // Only the side file's caption lines, read by the rules of picinfo_read into a record of
    // their own. A side file that is no regular file is never opened.
    const std::string side_name = picinfo_side_name(pic->path.empty() ? pic->name.c_str() : pic->path.c_str());
    FileHandle side = file_open_regular(side_name.c_str());
    if (!side) return;
    PICINFO lines;
    picinfo_set_defaults(&lines, pic->width, pic->height);
    char line[PICINFO_CLINE_SIZE];
    int position = 0;
    for (bool first = true; get_cline(line, side.get(), nullptr, &position); first = false) {
        // A UTF-8 byte-order mark is no part of the first line.
        if (first && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) std::memmove(line, line + 3, std::strlen(line + 3) + 1);
        if (picinfo_comment_line(&lines, line, 1) == PICINFO_LINE_END) break;
    }
    copy_out(caption, size, lines.caption);
}
