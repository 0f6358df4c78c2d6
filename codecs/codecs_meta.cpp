/*
 * Tells HEIF/AVIF, WebP and JPEG XL bytes apart by how they begin and hands them to that format's
 * reader. Descriptors are read into memory first, and names are opened and then go the same way.
 */
#include "codecs/codecs_meta.h"

#include <fcntl.h>
#include <utility>

#include "codecs/codecs_heif.h"
#include "codecs/codecs_jxl.h"
#include "codecs/codecs_pixels.h"
#include "codecs/codecs_webp.h"
#include "platform/holders.h"

bool codecs_is_photo_head(std::string_view head)
{
    return codecs_is_heif_head(head) || codecs_is_webp_head(head) || codecs_is_jxl_head(head);
}

int codecs_meta_of_bytes(std::string_view bytes, CodecsMeta *meta)
{
    *meta = CodecsMeta{};
    int r = CODECS_NOT_DECODED;
    if (codecs_is_heif_head(bytes)) r = codecs_heif_meta(bytes, meta);
    else if (codecs_is_webp_head(bytes)) r = codecs_webp_meta(bytes, meta);
    else if (codecs_is_jxl_head(bytes)) r = codecs_jxl_meta(bytes, meta);
    // A reader can fail with part of *meta already filled: the JPEG XL one stores the profile
    // before it has read on through the boxes.
    if (r != CODECS_OK) *meta = CodecsMeta{};
    return r;
}

int codecs_meta_of_fd(int fd, CodecsMeta *meta)
{
    *meta = CodecsMeta{};
    CodecsBytes bytes;
    if (int r = bytes.read_fd(fd)) return r;
    return codecs_meta_of_bytes(bytes.view(), meta);
}

std::string codecs_icc_profile(const char *name)
{
    // Never blocked by a named pipe put in the picture's place: only a regular file is read.
    const FdHandle fd(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    CodecsMeta meta;
    if (!fd.ok() || codecs_meta_of_fd(fd.get(), &meta) != CODECS_OK) return {};
    // Returning a member of a local would copy it without the move.
    return std::move(meta.icc);
}
