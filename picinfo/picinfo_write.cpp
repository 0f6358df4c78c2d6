#include "picinfo/picinfo_write.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "decode/picture_formats.h"
#include "files/filetime.h"
#include "platform/holders.h"
#include "picinfo/edit_comment.h"
#include "picinfo/jpeg_comments.h"
#include "picinfo/side_file.h"

namespace {
// Far above the longest text a record can produce (below 1600 characters); each writing has a
// buffer of its own, so pictures may be written on several threads.
constexpr size_t kCommentSize = 8192;

// Stores the edit comment in the picture's own first comment segment. The caption lines that
// came from the side file stay there and are not copied into the comment.
int write_comment(const PICINFO *pic)
{
    PICINFO own = *pic;
    const size_t len = std::strlen(own.caption);
    if (own.side_caption > 0 && static_cast<size_t>(own.side_caption) <= len)
        own.caption[len - static_cast<size_t>(own.side_caption)] = '\0';
    std::vector<char> comment(kCommentSize, '\0');
    picinfo_comment_text(&own, comment.data(), comment.size());
    return bmp_jpeg_set_comments(pic->path.c_str(), comment.data(), stdout);
}

// Stores the whole edit comment, caption included, in the picture's side file.
int write_side_file(const PICINFO *pic)
{
    std::vector<char> comment(kCommentSize, '\0');
    picinfo_comment_text(pic, comment.data(), comment.size());
    const std::string side_name = picinfo_side_name(pic->path.c_str());
    return picinfo_side_write(side_name.c_str(), pic->path.c_str(), comment.data(), stdout);
}

} // namespace

int picinfo_write(const PICINFO *pic)
{
    int status = decode_edits_of_file(pic->path.c_str()) == FormatEdits::in_file ? write_comment(pic) : write_side_file(pic);
    if (status < 0) return status;

    if (pic->filetime_high == 0 && pic->filetime_low == 0) return 0;
    const FILETIME time{pic->filetime_low, pic->filetime_high};
    if (!win_setfiletimes(nullptr, &time, &time, pic->path.c_str()))
        std::printf("Warning:  File date could not be set correctly on %s.\n", pic->path.c_str());
    return 0;
}
