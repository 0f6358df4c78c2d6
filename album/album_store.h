// The album's store of its own files. An album lives for years in a folder others may write
// into (a shared web root), and a run may be killed at any moment, run twice at once, or find
// its folder copied: the store keeps it whole.
//
// - A lock file of its own (.kadrex-album.lock, flock) lets one run at a time work on a folder;
//   a second run waits for the first to end.
// - The record (.kadrex-album) lists every file the album wrote with its size, time and a hash
//   of its content. A file is the album's own while its size and time match the record, or,
//   when they differ (a copy, a clock change, an interrupted run), while its content still has
//   the recorded hash; it is hashed only then, so a re-run reads no file it need not.
// - Before a file lands, a line for it goes into the journal (.kadrex-album.journal), with the
//   hash of the bytes it will hold: a run killed at any moment leaves files the next run knows
//   as its own, and the next run completes the album. Files are written unnamed (O_TMPFILE) and
//   named once complete; a replaced file goes through a temporary name listed in the journal
//   first, which the next run removes if a kill left it.
// - Every name is opened beneath the album's folder without following a link (openat2 with
//   RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS): only "NAME" and "img/NAME" are the album's names,
//   and a record line naming anything else is ignored with a warning.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "album/album_html.h"
#include "platform/holders.h"

// A 128-bit content hash (XXH3).
struct STORE_HASH {
    uint64_t hi = 0, lo = 0;
    bool operator==(const STORE_HASH &) const = default;
};

STORE_HASH store_hash_bytes(const void *data, size_t size);

// The hash of a picture file's bytes apart from its edit comment (the first comment segment
// of a JPEG file before its picture data): what the picture's pixels are made from, so that a
// new caption leaves its copies as they are. Other files: all their bytes. false when the file
// cannot be read.
bool store_hash_picture(const std::string &path, STORE_HASH *out);

// A file the album wrote.
struct STORE_FILE {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool stat_known = false; // size and time are those the file was left with
    uint64_t key = 0;        // what the file was made from
    STORE_HASH hash;
    bool hash_known = false; // records of the first format kept no hash
};

// A picture as last read: its file's size, times and inode, and the hash of its pixels' bytes.
struct STORE_SOURCE {
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    uint64_t ino = 0;
    STORE_HASH pixels;
};

struct ALBUM_STORE {
    std::string folder;
    FdHandle root{-1}, img{-1}, lock{-1}, journal{-1};
    mode_t file_mode = 0644; // 0666 less the umask
    // What the record and the journal name for each file: it is the album's own when it is
    // any of them.
    std::map<std::string, std::vector<STORE_FILE>> before;
    std::map<std::string, STORE_FILE> now; // what this run keeps
    std::map<std::string, STORE_SOURCE> sources_before, sources_now; // by the picture's path
    std::map<std::string, ALBUM_ENTRY> entries_before, entries_now;  // by the picture's stem
    std::mutex now_lock, journal_lock;
    std::atomic<unsigned> temp_count{0};
};

// Whether `rel` is a name the album writes: "NAME" or "img/NAME", NAME without '/', not "."
// or "..", and not one of the store's own files.
bool album_store_name_ok(std::string_view rel);

// Makes the folder (and its img/) when missing, takes the lock (waiting for another run, with
// one line said), and reads the record and the journal of an interrupted run. 0 done, -1 the
// folder can't be used (reported).
int album_store_open(ALBUM_STORE *s, const std::string &folder);

std::string album_store_path(const ALBUM_STORE &s, const std::string &rel);

// What the album wrote at `rel`, when the file there is that; nullptr otherwise (none there,
// not a plain file, or changed since).
const STORE_FILE *album_store_own(ALBUM_STORE *s, const std::string &rel);
// Something lies at `rel` that is not the album's own.
bool album_store_foreign(ALBUM_STORE *s, const std::string &rel);
// Keeps the album's file at `rel` for this run (`was`: what album_store_own returned).
void album_store_keep(ALBUM_STORE *s, const std::string &rel, const STORE_FILE &was);

// Writes `data` as the file `rel` (made from `key`): complete or not at all, whenever the run
// stops. false with `error` set when it could not be written.
bool album_store_write(ALBUM_STORE *s, const std::string &rel, std::string_view data, uint64_t key,
                       std::string *error);

// What writes a file's bytes into the stream it is given; false when it could not make them.
using STORE_FILL = std::function<bool(FILE *)>;
// The same, with the bytes `fill` writes: they go straight into the unnamed file as they come
// and are hashed on the way, so that a copy of a picture is never held whole in memory; the
// journal has the file's hash before the file lands.
bool album_store_write_from(ALBUM_STORE *s, const std::string &rel, uint64_t key, const STORE_FILL &fill,
                            std::string *error);

// The hash of a picture's pixels' bytes, read from its file only when its size, times or inode
// differ from the last run's; false when the file cannot be read.
bool album_store_source(ALBUM_STORE *s, const std::string &path, const struct stat &st, STORE_HASH *pixels);

// Removes the files of earlier runs this run no longer needs, when they are still as the album
// left them; returns how many were removed.
int album_store_remove_unneeded(ALBUM_STORE *s);

// Writes the record (when it changed) and ends the journal. false (reported) when the record
// could not be written.
bool album_store_save(ALBUM_STORE *s);
