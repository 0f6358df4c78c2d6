/*
 * Decodes one picture on a worker thread and hands the result over by swapping bitmaps. Starting
 * drops the old picture, fills in the record and launches the thread; taking joins it, checks the
 * result against the file as it is now, and empties the record. No lock guards the shared record:
 * the join is what makes the worker's bitmap and status readable by the caller.
 */
#include "decode/bmp_ahead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "decode/picture_formats.h"
#include "platform/holders.h"

namespace {

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The thread's work: only the file, the decoder and the ahead's own bitmap are touched.
void decode(BmpAhead *ahead)
{
    FileHandle fp = file_open(ahead->path.c_str(), "rb");
    if (!fp) return;
    struct stat st;
    if (fstat(fileno(fp.get()), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Taken from the open descriptor, so it describes the file being decoded even if the path is
    // replaced meanwhile.
    ahead->before = st;
    ahead->status = decode_format_for_name(ahead->path)->read_quiet(&ahead->bitmap, fp.get(), ahead->eighths);
    fp.reset();
    if (ahead->status == 0 && ahead->bitmap.data != nullptr && ahead->then) ahead->then(ahead->bitmap);
}

} // namespace

BmpAhead::BmpAhead(int layout)
{
    std::memset(&bitmap, 0, sizeof bitmap);
    bmp_init(&bitmap);
    bmp_set_type(&bitmap, layout);
}

BmpAhead::~BmpAhead() { bmp_ahead_drop(this); }

void bmp_ahead_drop(BmpAhead *ahead)
{
    // The join must come first, since the worker may still be using the path, bitmap and status
    // reset below.
    if (ahead->worker.joinable()) ahead->worker.join();
    bmp_free(&ahead->bitmap);
    ahead->path.clear();
    ahead->status = -1;
    ahead->eighths = 8;
    ahead->before = {};
    ahead->then = nullptr;
}

int bmp_ahead_start(BmpAhead *ahead, const char *path, std::function<void(const BMPIMAGE &)> then, int eighths)
{
    bmp_ahead_drop(ahead);
    struct stat st;
    if (path == nullptr || !bmp_ahead_decodes(path) || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    ahead->path = path;
    ahead->then = std::move(then);
    const PictureFormat *format = decode_format_for_name(path);
    // A request of 0 becomes 1 and 12 becomes 8; without a scaled reader it is 8 whatever was
    // asked.
    ahead->eighths = format->read_scaled != nullptr ? std::clamp(eighths, 1, 8) : 8;
    // The worker reads path, then and eighths, so they are set before it starts.
    ahead->worker = std::thread(decode, ahead);
    return 1;
}

int bmp_ahead_decodes(const char *path)
{
    const PictureFormat *format = path[0] != '\0' ? decode_format_for_name(path) : nullptr;
    return format && format->read_quiet ? 1 : 0;
}

bool bmp_ahead_is_of(const BmpAhead *ahead, const char *path)
{
    if (ahead->path.empty()) return false;
    if (ahead->path == path) return true;
    struct stat a, b;
    return ::stat(ahead->path.c_str(), &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int bmp_ahead_take(BmpAhead *ahead, const char *path, BMPIMAGE *into, int eighths)
{
    if (ahead->path != path) return 0; // another picture's: kept for when it comes
    if (ahead->worker.joinable()) ahead->worker.join();
    struct stat now;
    // A decoding held at 4 eighths serves a request for 4 or fewer, but not for 8.
    const bool usable = ahead->status == 0 && ahead->eighths >= std::clamp(eighths, 1, 8) &&
                        ahead->bitmap.data != nullptr && ::stat(path, &now) == 0 && S_ISREG(now.st_mode) &&
                        same_file(now, ahead->before) && ahead->bitmap.type == into->type;
    if (usable) {
        bmp_free(into);
        // The drop below then frees what `into` held, not the pixels handed over.
        std::swap(*into, ahead->bitmap);
    }
    bmp_ahead_drop(ahead);
    return usable ? 1 : 0;
}
