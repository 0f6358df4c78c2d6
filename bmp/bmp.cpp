/*
 * Keeps a bitmap record's fields and its pixel buffer in step. Callers set width, height and
 * depth; allocation then works out the byte count, refuses impossible sizes, and passes the rest
 * to the growth rule. A record must be initialised first, because growth and release tell from the
 * data pointer whether a buffer exists. Growth keeps a buffer that is already big enough, so one
 * record can serve pictures of varying size.
 */
#include "bmp/bmp.h"

#include <cstring>
#include <limits>

#include <sys/mman.h>

#include "mem/zyq_mem.h"

namespace {

// Asks the kernel to back a large pixel buffer with huge pages where it can. A fresh buffer
// is otherwise faulted in 4 KB at a time as a decoder first writes it, which for a
// 24-megapixel picture costs more than decoding it. Only a hint: nothing depends on it.
void advise_huge_pages(unsigned char *data, int32_t size)
{
    constexpr uintptr_t page = 4096;
    constexpr int32_t worth_it = 4 << 20;
    if (size < worth_it) return;
    // madvise needs a page-aligned start, so start rounds up and end rounds down: an address of
    // 0x1010 gives 0x2000, and only pages wholly inside the buffer are advised.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size)) & ~(page - 1);
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

} // namespace

void bmp_init(BMPIMAGE *bmp)
{
    bmp->data = nullptr;
    bmp->size_allocated = 0;
    bmp->type = BMP_TYPE_TOPDOWN;
}

void bmp_set_type(BMPIMAGE *bmp, int type) { bmp->type = type; }

int64_t bmp_needed_size(int32_t width, int32_t height, int32_t bpp)
{
    if (bpp != 8 && bpp != 24) return -1;
    if (width < 0 || height < 0) return -1;
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    // Padded for both layouts, so changing the type never calls for a larger buffer. Width 5 at 24
    // bits: 15 bytes become 16.
    int64_t row = (static_cast<int64_t>(width) * (bpp / 8) + 3) & ~int64_t{3};
    // Checked by division so that the product itself can never overflow.
    if (height > 0 && row > limit / height) return -1;
    return row * height;
}

int bmp_grow(BMPIMAGE *bmp, int64_t needed)
{
    if (needed < 0 || needed > std::numeric_limits<int32_t>::max()) return 0;
    auto size = static_cast<int32_t>(needed);
    if (bmp->data == nullptr) {
        if (!zyq_mem_alloc(&bmp->data, size)) return 0;
        bmp->size_allocated = size;
        advise_huge_pages(bmp->data, size);
        return 1;
    }
    if (bmp->size_allocated >= size) return 1;
    if (!zyq_mem_realloc(&bmp->data, size, "bmp_alloc")) return 0;
    bmp->size_allocated = size;
    advise_huge_pages(bmp->data, size);
    return 1;
}

int bmp_alloc(BMPIMAGE *bmp)
{
    int64_t needed = bmp_needed_size(bmp->width, bmp->height, bmp->bpp);
    if (needed < 0) return 0;
    return bmp_grow(bmp, needed);
}

void bmp_free(BMPIMAGE *bmp)
{
    if (bmp->data == nullptr) return;
    zyq_mem_free(&bmp->data, "bmp_free");
    bmp->size_allocated = 0;
}

int bmp_bytewidth(const BMPIMAGE *bmp)
{
    // Plain int arithmetic: it relies on dimensions that bmp_needed_size accepts.
    int bytes = bmp->bpp == 24 ? bmp->width * 3 : bmp->width;
    if (bmp->type == BMP_TYPE_WINDIB) return (bytes + 3) & ~3;
    return bytes;
}

void bmp_set_grey_palette(BMPIMAGE *bmp)
{
    for (int i = 0; i < 256; ++i) bmp->red[i] = bmp->green[i] = bmp->blue[i] = i;
}

void bmp_set_picture(BMPIMAGE *bmp, int32_t width, int32_t height, bool grey)
{
    bmp->width = width;
    bmp->height = height;
    bmp->bpp = grey ? 8 : 24;
    if (grey) bmp_set_grey_palette(bmp);
}

void bmp_swap_red_blue(unsigned char *pixels, int64_t count)
{
    // The loop ends on equality, so count must not be negative; zero does nothing.
    for (unsigned char *p = pixels, *end = pixels + 3 * count; p != end; p += 3) {
        unsigned char t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

int bmp_copy(BMPIMAGE *dest, const BMPIMAGE *src)
{
    if (dest == src) return bmp_alloc(dest);
    dest->width = src->width;
    dest->height = src->height;
    dest->bpp = src->bpp;
    dest->type = src->type;
    // On failure dest already carries the source's dimensions, without a buffer known to hold
    // them.
    if (!bmp_alloc(dest)) return 0;
    // The type was copied too, so both row lengths agree and one block copy covers the picture.
    size_t bytes = static_cast<size_t>(src->height) * static_cast<size_t>(bmp_bytewidth(src));
    if (bytes > 0 && src->data) std::memcpy(dest->data, src->data, bytes);
    std::memcpy(dest->red, src->red, sizeof dest->red);
    std::memcpy(dest->green, src->green, sizeof dest->green);
    std::memcpy(dest->blue, src->blue, sizeof dest->blue);
    return 1;
}
