// A picture (of a format the table of formats decodes ahead: JPEG, HEIF/AVIF, WebP, JPEG XL)
// decoded ahead of time on a background thread, into a bitmap of its own, and handed over only
// when its file is still the one that was decoded.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>

#include "bmp/bmp.h"

// One picture being or having been decoded ahead. Holds at most one decoded picture; the
// destructor waits for the thread and frees it.
struct BmpAhead {
    std::thread worker;
    std::string path;        // the file decoded; empty when nothing is held
    BMPIMAGE bitmap;         // the decoded picture (owned)
    struct stat before {};   // the file as it was when the decoding opened it
    int status = -1;         // 0 when the whole picture decoded without a word from the library
    int eighths = 8;         // the decoding's size, in eighths of the full size (JPEG's DCT scaling, WebP's scaling)
    // Work done on the same thread after a whole, silent decoding, with the decoded picture
    // (read only): what the next use of the picture can have ready too.
    std::function<void(const BMPIMAGE &)> then;

    explicit BmpAhead(int layout);
    ~BmpAhead();
    BmpAhead(const BmpAhead &) = delete;
    BmpAhead &operator=(const BmpAhead &) = delete;
};

// 1 when files of the format `path`'s name gives are decoded ahead (the formats of the table
// with a quiet decoding: JPEG, HEIF/AVIF, WebP, JPEG XL), else 0.
int bmp_ahead_decodes(const char *path);

// Starts decoding `path` on the background thread, after dropping what was held. Only files
// of a format decoded ahead (bmp_ahead_decodes) that are regular files are decoded; others are
// left to the ordinary reading. `then`, when given, runs on the background thread after a whole and
// silent decoding; it must touch only what its caller keeps for it until the thread is
// joined (bmp_ahead_take, bmp_ahead_drop). The picture is decoded at `eighths` / 8 of its full
// size (1 to 8) where its format has a reduced-size decoding, else whole. Returns 1 when a
// decoding was started.
int bmp_ahead_start(BmpAhead *ahead, const char *path, std::function<void(const BMPIMAGE &)> then = {},
                    int eighths = 8);

// Waits for the thread and drops what is held: nothing is left decoded or being read.
void bmp_ahead_drop(BmpAhead *ahead);

// Whether the held decoding is of the file `path` names (the same name, or the same file
// under another name). A file about to be written is first dropped from here.
bool bmp_ahead_is_of(const BmpAhead *ahead, const char *path);

// Hands the decoded picture of `path` over into `into` (its old pixels freed) when it decoded
// whole and silently and the file is unchanged since: the same name, inode, size and
// last-write time, and it holds at least `eighths` / 8 of the full size. Returns 1 when handed
// over, 0 otherwise; nothing is held after either way, unless what is held is another file's
// decoding, which is kept.
int bmp_ahead_take(BmpAhead *ahead, const char *path, BMPIMAGE *into, int eighths = 8);
