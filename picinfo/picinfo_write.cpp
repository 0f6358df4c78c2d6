#include "picinfo/picinfo_write.h"

#include <cstdio>

#include "files/filetime.h"
#include "picinfo/edit_comment.h"
#include "picinfo/jpeg_comments.h"

namespace {
// Far above the longest text a record can produce (below 1600 characters).
char comment[8192];
} // namespace

int picinfo_write(const PICINFO *pic)
{
    comment[0] = '\0';
    picinfo_comment_text(pic, comment, sizeof comment);
    int status = bmp_jpeg_set_comments(pic->path, comment, stdout);
    if (status < 0) return status;

    if (pic->filetime_high == 0 && pic->filetime_low == 0) return 0;
    const FILETIME time{pic->filetime_low, pic->filetime_high};
    if (!win_setfiletimes(nullptr, &time, &time, pic->path))
        std::printf("Warning:  File date could not be set correctly on %s.\n", pic->path);
    return 0;
}
