// File lists: a growable in-memory list of the files (and, on request, folders) found under
// one base folder, each with its name relative to that folder, its date, size and attributes.
// All names and entries live in one heap block: the names packed at its front, the entry
// array behind them.
#pragma once
#include <cstdint>
#include <ctime>

// One listed file or folder.
struct FLENTRY {
    char *name;     // path relative to the list's `dir`, inside the list's name area
    struct tm date; // last-write time (local wall-clock time)
    double size;    // bytes; 0 for folders
    int attr;       // WFILE_ATTR_* bits of the directory search
};

struct FILELIST {
    char dir[512];  // base folder, without a trailing slash
    FLENTRY *entry; // the entry array, at data + ncmax
    int n;          // number of entries
    uint32_t nmax;  // entry capacity
    int sorted;     // 0 after any addition, 2 after a date sort (1 name, 3 size order)
    uint32_t size;  // bytes in the data block
    char *data;     // the block: name area, then the entry array
    uint32_t nc;    // bytes of the name area in use
    uint32_t ncmax; // capacity of the name area, also the entry array's offset in the block
    int incomplete; // 1 once an entry could not be added for want of memory
};

// Listing modes of filelist_fill_from_disk_1 and filelist_disk_fill.
constexpr int FILELIST_FILES = 0;            // files only (regular files; no folders, devices or pipes)
constexpr int FILELIST_FILES_AND_FOLDERS = 1; // every entry, files and folders (without recursion)

// Size of the first block, its name area and entry capacity.
constexpr uint32_t FILELIST_FIRST_NAMES = 32768;
constexpr uint32_t FILELIST_FIRST_ENTRIES = 256;
constexpr uint32_t FILELIST_FIRST_BLOCK = FILELIST_FIRST_NAMES + FILELIST_FIRST_ENTRIES * sizeof(FLENTRY);
// Largest single growth of the block.
constexpr uint32_t FILELIST_MAX_GROWTH = 134217728;

// Every field zero, NULL or empty. A list must be initialised before first use.
void filelist_init(FILELIST *list);
// Releases the block (when there is one) and initialises the list again.
void filelist_free(FILELIST *list);
// Appends a copy of `entry` and of its name. Result 1; 0 when the heap is exhausted (the
// allocation-failure report is written, the entry left out and the list marked incomplete).
int filelist_add_entry(FILELIST *list, const FLENTRY *entry);
// Empties the list (keeping its block) and fills it from disk. `path` is a folder part and a
// file pattern ("*.*" when the pattern is empty); wildcards in the folder part move into the
// pattern, which is matched against names relative to the listed folder. Result: the number
// of entries added.
int filelist_fill_from_disk_1(FILELIST *list, const char *path, int recursive, int mode);
// Orders the entries by date, earliest first (heap sort; entries with equal dates are left in
// the order the sort gives). Lists of fewer than two entries are left untouched.
void filelist_sort_by_date(FILELIST *list);

// Workers.
// Grows the block so that one more entry with a name of `namebytes` bytes (its NUL counted)
// fits. Result 1; 0 when the heap is exhausted (reported; the list stays as it was).
int filelist_realloc(FILELIST *list, uint32_t namebytes);
// Adds the search result (`fullname`, `date`, `size`, `attr`) when it passes the patterns:
// no exclude pattern may match its name relative to the list's `dir`, and one include
// pattern must, unless none is given. Pattern lists end with an empty string; either may be
// NULL. Result 1 when added, 0 when filtered out.
int filelist_conditionally_add_file(FILELIST *list, const char *fullname, const struct tm *date, double size, int attr,
                                    const char *const *include, const char *const *exclude);
// Lists `folder` (and, when `recursive`, every folder below it) into the list with the given
// patterns and mode. Result: the number of entries added.
int filelist_disk_fill(FILELIST *list, const char *folder, const char *const *include, const char *const *exclude,
                       int recursive, int mode);

// A file list released at the end of its scope.
class FilelistHolder {
public:
    FilelistHolder() { filelist_init(&list_); }
    ~FilelistHolder() { filelist_free(&list_); }
    FilelistHolder(const FilelistHolder &) = delete;
    FilelistHolder &operator=(const FilelistHolder &) = delete;
    FILELIST *get() { return &list_; }
    const FILELIST *get() const { return &list_; }
    FILELIST *operator->() { return &list_; }

private:
    FILELIST list_;
};
