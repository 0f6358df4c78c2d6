#include "album/album_store.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <xxhash.h>

#include "console/console.h"
#include "decode/picture_formats.h"
#include "files/beneath.h"
#include "files/tempname.h"
#include "files/wfile_path.h"

namespace {

// The record: a head line, then one line a file, source and entry, words split by one blank:
//   F KEY SIZE MTIME_NS HASH NAME        a file the album wrote (KEY: 16 hex digits, HASH: 32)
//   S PIXELS SIZE MTIME_NS INODE CTIME_NS PATH   a picture as last read (PATH in hex)
//   E STEM NAME CAPTION DATE TIME TW TH MW MH FW FH OW OH BYTES   a picture's entry in the index
//                                        (texts in hex, "-" when empty)
// The first format had "KEY SIZE MTIME_NS NAME" lines only. The journal:
//   W KEY SIZE HASH NAME                 a file about to land, with the hash of its bytes
//   T NAME                               a temporary name about to be used
constexpr const char RECORD_NAME[] = ".kadrex-album";
constexpr const char RECORD_HEAD_1[] = "kadrex-album manifest 1";
constexpr const char RECORD_HEAD[] = "kadrex-album manifest 2";
constexpr const char JOURNAL_NAME[] = ".kadrex-album.journal";
constexpr const char LOCK_NAME[] = ".kadrex-album.lock";
// Temporary names: ".kadrex-album.<pid>.<n>.tmp" (a replaced file passes through one).
constexpr const char TEMP_PREFIX[] = ".kadrex-album.";

int64_t mtime_of(const struct stat &st) { return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec; }
int64_t ctime_of(const struct stat &st) { return int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec; }

std::string hash_text(const STORE_HASH &h)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016" PRIx64 "%016" PRIx64, h.hi, h.lo);
    return buf;
}

bool hash_read(std::string_view text, STORE_HASH *h)
{
    if (text.size() != 32) return false;
    uint64_t part[2] = {0, 0};
    for (size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        unsigned v;
        if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        part[i / 16] = part[i / 16] << 4 | v;
    }
    h->hi = part[0];
    h->lo = part[1];
    return true;
}

std::string hex_of(std::string_view text)
{
    if (text.empty()) return "-";
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool from_hex(std::string_view hex, std::string *out)
{
    out->clear();
    if (hex == "-") return true;
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else return false;
        }
        *out += static_cast<char>(v);
    }
    return true;
}

// The line's words, split at single blanks.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> w;
    while (!line.empty()) {
        const size_t sp = line.find(' ');
        w.push_back(line.substr(0, sp));
        if (sp == std::string_view::npos) break;
        line.remove_prefix(sp + 1);
    }
    return w;
}

bool read_i64(std::string_view text, int64_t *v)
{
    if (text.empty() || text.size() > 20) return false;
    char buf[24];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    char *end = nullptr;
    errno = 0;
    const long long x = std::strtoll(buf, &end, 10);
    if (*end != '\0' || errno) return false;
    *v = x;
    return true;
}

bool read_key(std::string_view text, uint64_t *v)
{
    if (text.size() != 16) return false;
    STORE_HASH h;
    if (!hash_read(std::string(16, '0') + std::string(text), &h)) return false;
    *v = h.lo;
    return true;
}

struct XxhFree {
    void operator()(XXH3_state_t *s) const { XXH3_freeState(s); }
};
using XxhState = std::unique_ptr<XXH3_state_t, XxhFree>;

// Adds `len` bytes of `fd` from `pos` (to the end when len < 0) to the hash; false on a read error.
bool hash_range(int fd, XXH3_state_t *st, int64_t pos, int64_t len)
{
    static constexpr size_t CHUNK = 65536;
    std::unique_ptr<char[]> buf(new char[CHUNK]);
    while (len != 0) {
        const size_t want = len < 0 ? CHUNK : static_cast<size_t>(std::min<int64_t>(len, CHUNK));
        const ssize_t n = ::pread(fd, buf.get(), want, pos);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return len < 0;
        XXH3_128bits_update(st, buf.get(), static_cast<size_t>(n));
        pos += n;
        if (len > 0) len -= n;
    }
    return true;
}

STORE_HASH finish(XXH3_state_t *st)
{
    const XXH128_hash_t h = XXH3_128bits_digest(st);
    return STORE_HASH{h.high64, h.low64};
}

bool hash_fd(int fd, STORE_HASH *out)
{
    XxhState st(XXH3_createState());
    if (!st || XXH3_128bits_reset(st.get()) != XXH_OK || !hash_range(fd, st.get(), 0, -1)) return false;
    *out = finish(st.get());
    return true;
}

// The folder a name of the album lies in, and its own name there.
int dir_of(const ALBUM_STORE &s, const std::string &rel, const char **name)
{
    if (rel.compare(0, 4, "img/") == 0) {
        *name = rel.c_str() + 4;
        return s.img.get();
    }
    *name = rel.c_str();
    return s.root.get();
}

bool lstat_rel(const ALBUM_STORE &s, const std::string &rel, struct stat *st)
{
    const char *name;
    const int dir = dir_of(s, rel, &name);
    return ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

STORE_FILE file_now(const ALBUM_STORE &s, const std::string &rel, uint64_t key, const STORE_HASH &hash)
{
    STORE_FILE f;
    struct stat st;
    if (lstat_rel(s, rel, &st)) {
        f.size = st.st_size;
        f.mtime_ns = mtime_of(st);
        f.stat_known = true;
    }
    f.key = key;
    f.hash = hash;
    f.hash_known = true;
    return f;
}

// Adds a line to the journal, made when the run first writes; false when it can't be written
// (the file it announces must then not be written either).
bool journal_add(ALBUM_STORE *s, const std::string &line)
{
    std::lock_guard<std::mutex> hold(s->journal_lock);
    if (!s->journal.ok())
        s->journal.reset(beneath_open(s->root.get(), JOURNAL_NAME, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW,
                                      s->file_mode));
    if (!s->journal.ok()) return false;
    return ::write(s->journal.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A fresh temporary name in the album's folder `dir` ("" for the top, "img/"), listed in the
// journal before it is used; false when the journal can't be written.
bool temp_name(ALBUM_STORE *s, const char *dir, std::string *name)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%ld.%u.tmp", TEMP_PREFIX, static_cast<long>(::getpid()), s->temp_count++);
    *name = buf;
    return journal_add(s, std::string("T ") + dir + buf + "\n");
}

// A file in the making in one of the album's folders: unnamed, or, on a file system without
// unnamed files, under a temporary name listed in the journal, removed unless the file lands.
struct NewFile {
    int dir = -1;
    FdHandle fd{-1};
    std::string tmp; // its temporary name, once it has one
    explicit NewFile(int d) : dir(d) {}
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        if (!tmp.empty()) ::unlinkat(dir, tmp.c_str(), 0);
    }
};

// Makes `f` in its folder (`dir_name`: "" or "img/"), opened for writing. 0 done, else an errno value.
int new_file(ALBUM_STORE *s, const char *dir_name, NewFile *f)
{
    f->fd.reset(beneath_unnamed(f->dir, s->file_mode));
    if (f->fd.ok()) return 0;
    // A file system without unnamed files: a temporary name from the start.
    std::string tmp;
    if (!temp_name(s, dir_name, &tmp)) return errno ? errno : EIO;
    f->fd.reset(::openat(f->dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, s->file_mode));
    if (!f->fd.ok()) return errno;
    f->tmp = tmp;
    return 0;
}

// Gives the complete file `f` its name `name`: an unnamed file is linked under it; a file
// already there is replaced by a rename from a temporary name. 0 done, else an errno value.
int land_file(ALBUM_STORE *s, const char *dir_name, const char *name, NewFile *f)
{
    if (f->tmp.empty()) {
        struct stat st;
        if (::fstatat(f->dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int e = beneath_link(f->fd.get(), f->dir, name);
            if (e != EEXIST) return e;
        }
        std::string tmp;
        if (!temp_name(s, dir_name, &tmp)) return errno ? errno : EIO;
        if (const int e = beneath_link(f->fd.get(), f->dir, tmp.c_str())) return e;
        f->tmp = tmp;
    }
    if (::renameat(f->dir, f->tmp.c_str(), f->dir, name) != 0) return errno;
    f->tmp.clear();
    return 0;
}

// Puts `data` in place as `name` in the folder `dir` (`dir_name`: "" or "img/"), whole or not
// at all. 0 done, else an errno value.
int put_file(ALBUM_STORE *s, int dir, const char *dir_name, const char *name, std::string_view data)
{
    NewFile f(dir);
    if (const int e = new_file(s, dir_name, &f)) return e;
    if (!write_all(f.fd.get(), data)) return errno;
    return land_file(s, dir_name, name, &f);
}

// The stream a file of the album is written through: each byte goes to the file as it comes,
// counted and added to the file's hash, so that no copy of the file is held in memory.
struct HashedOut {
    int fd = -1;
    XXH3_state_t *hash = nullptr;
    int64_t size = 0;
    int error = 0; // the errno value of a failed write
};

ssize_t hashed_write(void *cookie, const char *buf, size_t n)
{
    auto *o = static_cast<HashedOut *>(cookie);
    if (o->error) return 0;
    if (!write_all(o->fd, std::string_view(buf, n))) {
        o->error = errno ? errno : EIO;
        return 0; // a stream's write error
    }
    XXH3_128bits_update(o->hash, buf, n);
    o->size += static_cast<int64_t>(n);
    return static_cast<ssize_t>(n);
}

// Reads a small file of the store (the record, the journal) beneath the folder; 0 read, 1 none
// there, -1 something there that can't be read as a plain file.
int read_own(const ALBUM_STORE &s, const char *name, std::string *text)
{
    text->clear();
    FdHandle fd(beneath_open(s.root.get(), name, O_RDONLY | O_NOFOLLOW, 0));
    if (!fd.ok()) return errno == ENOENT ? 1 : -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return 0;
        text->append(buf, static_cast<size_t>(n));
    }
}

void warn_name(const std::string &file, int line, std::string_view rel)
{
    std::printf("%s: line %d: not a name of the album's own, ignored: %s\n", console_text(stdout, file).c_str(), line,
                console_text(stdout, rel).c_str());
}

// A record line of the second format: F, S or E.
void record_line(ALBUM_STORE *s, const std::string &file, int n, std::string_view line)
{
    const std::vector<std::string_view> w = words_of(line);
    if (w.empty()) return;
    if (w[0] == "F" && w.size() >= 6) {
        STORE_FILE f;
        const size_t at = static_cast<size_t>(w[5].data() - line.data());
        const std::string rel(line.substr(at));
        if (!read_key(w[1], &f.key) || !read_i64(w[2], &f.size) || !read_i64(w[3], &f.mtime_ns) ||
            !hash_read(w[4], &f.hash))
            return;
        if (!album_store_name_ok(rel)) return warn_name(file, n, rel);
        f.stat_known = f.hash_known = true;
        s->before[rel].push_back(f);
    } else if (w[0] == "S" && w.size() == 7) {
        STORE_SOURCE src;
        int64_t ino = 0;
        std::string path;
        if (!hash_read(w[1], &src.pixels) || !read_i64(w[2], &src.size) || !read_i64(w[3], &src.mtime_ns) ||
            !read_i64(w[4], &ino) || !read_i64(w[5], &src.ctime_ns) || !from_hex(w[6], &path))
            return;
        src.ino = static_cast<uint64_t>(ino);
        s->sources_before[path] = src;
    } else if (w[0] == "E" && w.size() == 18) {
        // A picture's entry in the index: its stem, name, caption, date and time, then its sizes,
        // the densities of its copies and the date shown as one number (for the order).
        ALBUM_ENTRY e;
        int64_t v[12];
        for (size_t i = 0; i < 12; ++i)
            if (!read_i64(w[6 + i], &v[i]) || (i < 11 && v[i] < 0) || (i < 8 && v[i] > INT32_MAX) ||
                ((i == 9 || i == 10) && (v[i] < 1 || v[i] > 3)))
                return;
        if (!from_hex(w[1], &e.stem) || !from_hex(w[2], &e.name) || !from_hex(w[3], &e.caption) ||
            !from_hex(w[4], &e.date) || !from_hex(w[5], &e.time))
            return;
        int *const sizes[] = {&e.thumb_w, &e.thumb_h, &e.med_w, &e.med_h, &e.full_w,
                              &e.full_h,  &e.orig_w,  &e.orig_h};
        for (size_t i = 0; i < 8; ++i) *sizes[i] = static_cast<int>(v[i]);
        e.file_size = v[8];
        e.thumb_x = static_cast<int>(v[9]);
        e.med_x = static_cast<int>(v[10]);
        e.shown_time = v[11];
        s->entries_before[e.stem] = e;
    }
}

// Temporary files "tmpXXXX.tmp" (four hexadecimal digits) that the album's first version wrote
// into its folders before naming them, and left behind when it was stopped: removed when a
// record of that version is found, so the folder loses them once.
void remove_first_temps(const ALBUM_STORE &s)
{
    for (const int dir : {s.root.get(), s.img.get()}) {
        const int fd = ::dup(dir);
        DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        ::rewinddir(d);
        std::vector<std::string> found;
        while (const dirent *e = ::readdir(d)) {
            const std::string_view n = e->d_name;
            if (n.size() != 11 || n.compare(0, 3, "tmp") != 0 || n.compare(7, 4, ".tmp") != 0) continue;
            if (n.substr(3, 4).find_first_not_of("0123456789ABCDEF") == std::string_view::npos)
                found.emplace_back(n);
        }
        ::closedir(d);
        for (const auto &n : found) {
            struct stat st;
            if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            if (::unlinkat(dir, n.c_str(), 0) == 0)
                std::printf("Removed a file an interrupted run left: %s\n",
                            console_text(stdout, album_store_path(s, dir == s.img.get() ? "img/" + n : n)).c_str());
        }
    }
}

// The record: 0 read (or none there), 1 read, of the first format, -1 a file of that name that
// is no record of the album's.
int load_record(ALBUM_STORE *s)
{
    std::string text;
    const int r = read_own(*s, RECORD_NAME, &text);
    if (r != 0) return r > 0 ? 0 : -1;
    const std::string file = album_store_path(*s, RECORD_NAME);
    size_t pos = text.find('\n');
    if (pos == std::string::npos) return -1;
    const std::string head = text.substr(0, pos);
    const bool first_format = head == RECORD_HEAD_1;
    if (!first_format && head != RECORD_HEAD) return -1;
    ++pos;
    int n = 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++n;
        if (!first_format) {
            record_line(s, file, n, line);
            continue;
        }
        // The first format: key, size, time, name; no hash.
        const std::vector<std::string_view> w = words_of(line);
        STORE_FILE f;
        if (w.size() < 4 || !read_key(w[0], &f.key) || !read_i64(w[1], &f.size) || !read_i64(w[2], &f.mtime_ns))
            continue;
        const std::string rel(line.substr(static_cast<size_t>(w[3].data() - line.data())));
        if (!album_store_name_ok(rel)) {
            warn_name(file, n, rel);
            continue;
        }
        f.stat_known = true;
        s->before[rel].push_back(f);
    }
    return first_format ? 1 : 0;
}

// The journal of a run that did not end: the files it announced are the album's own when they
// hold what was announced; its temporary names are removed.
void load_journal(ALBUM_STORE *s)
{
    std::string text;
    if (read_own(*s, JOURNAL_NAME, &text) != 0) return;
    const std::string file = album_store_path(*s, JOURNAL_NAME);
    size_t pos = 0;
    int n = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) break; // a line cut by a kill: never acted upon
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++n;
        const std::vector<std::string_view> w = words_of(line);
        if (w.size() == 2 && w[0] == "T") {
            const std::string rel(w[1]);
            const char *name;
            const bool in_img = rel.compare(0, 4, "img/") == 0;
            const std::string base = in_img ? rel.substr(4) : rel;
            if (base.compare(0, sizeof TEMP_PREFIX - 1, TEMP_PREFIX) != 0 || base.find('/') != std::string::npos ||
                base.size() < 5 || base.compare(base.size() - 4, 4, ".tmp") != 0) {
                warn_name(file, n, rel);
                continue;
            }
            const int dir = dir_of(*s, rel, &name);
            struct stat st;
            if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ::unlinkat(dir, name, 0);
        } else if (w.size() >= 5 && w[0] == "W") {
            STORE_FILE f;
            const std::string rel(line.substr(static_cast<size_t>(w[4].data() - line.data())));
            if (!read_key(w[1], &f.key) || !read_i64(w[2], &f.size) || !hash_read(w[3], &f.hash)) continue;
            if (!album_store_name_ok(rel)) {
                warn_name(file, n, rel);
                continue;
            }
            f.hash_known = true;
            s->before[rel].push_back(f);
        }
    }
}

bool make_folder(const std::string &folder)
{
    if (wfile_status(folder.c_str()) == WFILE_FOLDER) return true;
    const std::string probe = folder + "/x";
    return wfile_prepdir(probe.c_str()) == 0 && wfile_status(folder.c_str()) == WFILE_FOLDER;
}

} // namespace

STORE_HASH store_hash_bytes(const void *data, size_t size)
{
    const XXH128_hash_t h = XXH3_128bits(data, size);
    return STORE_HASH{h.high64, h.low64};
}

bool store_hash_picture(const std::string &path, STORE_HASH *out)
{
    FdHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    XxhState st(XXH3_createState());
    if (!fd.ok() || !st || XXH3_128bits_reset(st.get()) != XXH_OK) return false;
    // A picture that keeps its edits in the file (a JPEG, by its first bytes) is walked below.
    char first[DECODE_HEAD_BYTES];
    const ssize_t got = ::pread(fd.get(), first, sizeof first, 0);
    if (got < 0 || decode_edits_of_bytes(std::string_view(first, static_cast<size_t>(got))) != FormatEdits::in_file) {
        if (!hash_range(fd.get(), st.get(), 0, -1)) return false;
        *out = finish(st.get());
        return true;
    }
    // A JPEG file: its segments up to the picture data, but for the first comment, which holds
    // the stored edits and the caption (the edits are part of what the copies are made from
    // on their own); then the rest as it is.
    int64_t pos = 2;
    bool comment_seen = false;
    XXH3_128bits_update(st.get(), first, 2);
    unsigned char head[4];
    for (;;) {
        if (::pread(fd.get(), head, 4, pos) != 4 || head[0] != 0xFF || head[1] == 0xDA || head[1] == 0xFF ||
            head[1] == 0x01 || (head[1] >= 0xD0 && head[1] <= 0xD9))
            break;
        const int64_t len = 2 + (head[2] << 8 | head[3]);
        if (head[1] == 0xFE && !comment_seen) comment_seen = true;
        else if (!hash_range(fd.get(), st.get(), pos, len)) return false;
        pos += len;
    }
    if (!hash_range(fd.get(), st.get(), pos, -1)) return false;
    *out = finish(st.get());
    return true;
}

bool album_store_name_ok(std::string_view rel)
{
    if (rel.compare(0, 4, "img/") == 0) rel.remove_prefix(4);
    if (rel.empty() || rel == "." || rel == ".." || rel.size() > 255) return false;
    if (rel.find('/') != std::string_view::npos || rel.find('\0') != std::string_view::npos) return false;
    return rel.compare(0, sizeof TEMP_PREFIX - 2, ".kadrex-album") != 0;
}

std::string album_store_path(const ALBUM_STORE &s, const std::string &rel) { return s.folder + "/" + rel; }

int album_store_open(ALBUM_STORE *s, const std::string &folder)
{
    s->folder = folder;
    while (s->folder.size() > 1 && s->folder.back() == '/') s->folder.pop_back();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    s->file_mode = 0666 & ~mask;
    const std::string shown = console_text(stdout, s->folder);
    // The folder named on the command line is taken as it is (links and all): everything below
    // it is the album's and is reached without following a link.
    if (!make_folder(s->folder)) {
        std::printf("Cannot make the album folder %s.\n", shown.c_str());
        return -1;
    }
    s->root.reset(::open(s->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (s->root.ok())
        s->lock.reset(beneath_open(s->root.get(), LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW, s->file_mode));
    if (!s->lock.ok()) {
        std::printf("Cannot open the album's lock file %s/%s: %s\n", shown.c_str(), LOCK_NAME, std::strerror(errno));
        return -1;
    }
    if (::flock(s->lock.get(), LOCK_EX | LOCK_NB) != 0) {
        std::printf("Another kadrex-album run is making %s: waiting for it to end.\n", shown.c_str());
        std::fflush(stdout);
        while (::flock(s->lock.get(), LOCK_EX) != 0)
            if (errno != EINTR) {
                std::printf("Cannot lock the album %s: %s\n", shown.c_str(), std::strerror(errno));
                return -1;
            }
    }
    if (::mkdirat(s->root.get(), "img", 0777) != 0 && errno != EEXIST) {
        std::printf("Cannot make the album folder %s/img: %s\n", shown.c_str(), std::strerror(errno));
        return -1;
    }
    s->img.reset(beneath_open(s->root.get(), "img", O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
    if (!s->img.ok()) {
        std::printf("%s/img is no folder of the album's own (%s): the folder is left alone.\n", shown.c_str(),
                    errno == ELOOP ? "a link" : std::strerror(errno));
        return -1;
    }
    const int record = load_record(s);
    if (record < 0) {
        std::printf("%s is not the album's own record: the folder is left alone.\n",
                    console_text(stdout, album_store_path(*s, RECORD_NAME)).c_str());
        return -1;
    }
    if (record == 1) remove_first_temps(*s);
    load_journal(s);
    return 0;
}

const STORE_FILE *album_store_own(ALBUM_STORE *s, const std::string &rel)
{
    const auto it = s->before.find(rel);
    if (it == s->before.end()) return nullptr;
    const char *name;
    const int dir = dir_of(*s, rel, &name);
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    bool worth_hashing = false;
    for (const STORE_FILE &f : it->second) {
        if (f.stat_known && f.size == st.st_size && f.mtime_ns == mtime_of(st)) return &f;
        if (f.hash_known && f.size == st.st_size) worth_hashing = true;
    }
    if (!worth_hashing) return nullptr;
    // Not as it was left: its own still when it holds the bytes the album wrote.
    FdHandle fd(beneath_open(dir, name, O_RDONLY | O_NOFOLLOW, 0));
    STORE_HASH h;
    if (!fd.ok() || !hash_fd(fd.get(), &h)) return nullptr;
    for (const STORE_FILE &f : it->second)
        if (f.hash_known && f.size == st.st_size && f.hash == h) return &f;
    return nullptr;
}

bool album_store_foreign(ALBUM_STORE *s, const std::string &rel)
{
    struct stat st;
    return lstat_rel(*s, rel, &st) && album_store_own(s, rel) == nullptr;
}

void album_store_keep(ALBUM_STORE *s, const std::string &rel, const STORE_FILE &was)
{
    STORE_FILE f = was;
    struct stat st;
    if (lstat_rel(*s, rel, &st)) {
        f.size = st.st_size;
        f.mtime_ns = mtime_of(st);
        f.stat_known = true;
    }
    if (!f.hash_known) { // a record of the first format: the hash from now on
        const char *name;
        const int dir = dir_of(*s, rel, &name);
        FdHandle fd(beneath_open(dir, name, O_RDONLY | O_NOFOLLOW, 0));
        f.hash_known = fd.ok() && hash_fd(fd.get(), &f.hash);
    }
    std::lock_guard<std::mutex> hold(s->now_lock);
    s->now[rel] = f;
}

bool album_store_write_from(ALBUM_STORE *s, const std::string &rel, uint64_t key, const STORE_FILL &fill,
                            std::string *error)
{
    const std::string shown = console_text(stdout, album_store_path(*s, rel));
    const char *name;
    const int dir = dir_of(*s, rel, &name);
    const char *dir_name = rel.compare(0, 4, "img/") == 0 ? "img/" : "";
    NewFile file(dir);
    XxhState st(XXH3_createState());
    if (!st || XXH3_128bits_reset(st.get()) != XXH_OK) {
        *error = "no memory to write " + shown;
        return false;
    }
    if (const int e = new_file(s, dir_name, &file)) {
        *error = "writing " + shown + " failed: " + std::strerror(e);
        return false;
    }
    HashedOut out{.fd = file.fd.get(), .hash = st.get()};
    {
        FileHandle stream(::fopencookie(&out, "w", cookie_io_functions_t{nullptr, hashed_write, nullptr, nullptr}));
        if (!stream) {
            *error = "no memory to write " + shown;
            return false;
        }
        const bool filled = fill(stream.get());
        const bool flushed = std::fflush(stream.get()) == 0 && std::ferror(stream.get()) == 0;
        if (out.error) {
            *error = "writing " + shown + " failed: " + std::strerror(out.error);
            return false;
        }
        if (!filled || !flushed) {
            *error = "cannot make " + shown;
            return false;
        }
    }
    // The file is whole but nameless: the journal tells what it holds before it lands.
    const STORE_HASH hash = finish(st.get());
    char head[96];
    std::snprintf(head, sizeof head, "W %016" PRIx64 " %" PRId64 " %s ", key, out.size, hash_text(hash).c_str());
    if (!journal_add(s, head + rel + "\n")) {
        *error = "cannot write the album's journal before " + shown + ": " + std::strerror(errno);
        return false;
    }
    if (const int e = land_file(s, dir_name, name, &file)) {
        *error = "writing " + shown + " failed: " + std::strerror(e);
        return false;
    }
    const STORE_FILE f = file_now(*s, rel, key, hash);
    std::lock_guard<std::mutex> hold(s->now_lock);
    s->now[rel] = f;
    return true;
}

bool album_store_write(ALBUM_STORE *s, const std::string &rel, std::string_view data, uint64_t key,
                       std::string *error)
{
    return album_store_write_from(
        s, rel, key, [data](FILE *f) { return std::fwrite(data.data(), 1, data.size(), f) == data.size(); }, error);
}

bool album_store_source(ALBUM_STORE *s, const std::string &path, const struct stat &st, STORE_HASH *pixels)
{
    STORE_SOURCE src;
    src.size = st.st_size;
    src.mtime_ns = mtime_of(st);
    src.ctime_ns = ctime_of(st);
    src.ino = st.st_ino;
    const auto it = s->sources_before.find(path);
    if (it != s->sources_before.end() && it->second.size == src.size && it->second.mtime_ns == src.mtime_ns &&
        it->second.ctime_ns == src.ctime_ns && it->second.ino == src.ino)
        src.pixels = it->second.pixels;
    else if (!store_hash_picture(path, &src.pixels))
        return false;
    *pixels = src.pixels;
    std::lock_guard<std::mutex> hold(s->now_lock);
    s->sources_now[path] = src;
    return true;
}

int album_store_remove_unneeded(ALBUM_STORE *s)
{
    int removed = 0;
    for (const auto &[rel, was] : s->before) {
        if (s->now.count(rel)) continue;
        struct stat st;
        if (!lstat_rel(*s, rel, &st)) continue;
        const STORE_FILE *own = album_store_own(s, rel);
        if (!own) {
            std::printf("Changed since the album wrote it, left alone: %s\n",
                        console_text(stdout, album_store_path(*s, rel)).c_str());
            continue;
        }
        const char *name;
        const int dir = dir_of(*s, rel, &name);
        if (::unlinkat(dir, name, 0) == 0) ++removed;
        else s->now[rel] = *own; // still there: still the album's
    }
    return removed;
}

bool album_store_save(ALBUM_STORE *s)
{
    std::string m = std::string(RECORD_HEAD) + "\n";
    for (const auto &[rel, f] : s->now) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "F %016" PRIx64 " %" PRId64 " %" PRId64 " %s ", f.key, f.size, f.mtime_ns,
                      hash_text(f.hash).c_str());
        m += buf + rel + "\n";
    }
    for (const auto &[path, src] : s->sources_now) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "S %s %" PRId64 " %" PRId64 " %" PRIu64 " %" PRId64 " ",
                      hash_text(src.pixels).c_str(), src.size, src.mtime_ns, src.ino, src.ctime_ns);
        m += buf + hex_of(path) + "\n";
    }
    for (const auto &[stem, e] : s->entries_now) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " %d %d %d %d %d %d %d %d %" PRId64 " %d %d %" PRId64 "\n", e.thumb_w,
                      e.thumb_h, e.med_w, e.med_h, e.full_w, e.full_h, e.orig_w, e.orig_h,
                      static_cast<int64_t>(e.file_size), e.thumb_x, e.med_x, static_cast<int64_t>(e.shown_time));
        m += "E " + hex_of(e.stem) + " " + hex_of(e.name) + " " + hex_of(e.caption) + " " + hex_of(e.date) + " " +
             hex_of(e.time) + buf;
    }
    std::string old;
    if (read_own(*s, RECORD_NAME, &old) != 0 || old != m) {
        if (const int e = put_file(s, s->root.get(), "", RECORD_NAME, m)) {
            std::printf("Error: writing %s failed: %s\n",
                        console_text(stdout, album_store_path(*s, RECORD_NAME)).c_str(), std::strerror(e));
            return false;
        }
    }
    // Everything the journal told is in the record now.
    if (s->journal.ok() || ::faccessat(s->root.get(), JOURNAL_NAME, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        s->journal.reset(-1);
        ::unlinkat(s->root.get(), JOURNAL_NAME, 0);
    }
    return true;
}
