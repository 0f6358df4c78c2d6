#include "picinfo/pic_names.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "files/filetime.h"
#include "files/holders.h"
#include "files/wfile_path.h"
#include "files/wfilefind.h"
#include "text/lineutil.h"

namespace {

constexpr size_t PATTERN_SIZE = 256; // an argument as a search pattern, "*.jpg" included
constexpr int LIST_PIECE_SIZE = 255; // a list file is read in pieces of at most 254 characters

// One pass over the command line: counting (no records) or filling.
struct Pass {
    PICINFO *records;
    int capacity;
    int count; // pictures counted, or records stored

    bool counting() const { return records == nullptr; }
};

// The date of a record whose file date cannot be read: 1 January 1900, 0:00, a Monday.
void set_unknown_date(tm *t)
{
    *t = tm{};
    t->tm_mday = 1;
    t->tm_wday = 1;
}

// One picture found. Names that do not fit the record's fields are passed over in both
// passes (with a message in the counting pass), so the two passes agree.
void add_picture(Pass &pass, const char *path, const char *name)
{
    if (std::strlen(path) >= sizeof PICINFO{}.path || std::strlen(name) >= sizeof PICINFO{}.name) {
        if (pass.counting())
            std::printf("Name too long, passed over: %s\n", path);
        return;
    }
    if (pass.counting()) {
        ++pass.count;
        return;
    }
    if (pass.count >= pass.capacity) return;
    PICINFO *pic = &pass.records[pass.count++];
    std::strcpy(pic->path, path);
    std::strcpy(pic->name, name);
    set_unknown_date(&pic->date);
    wfile_date(pic->path, &pic->date);
}

// Every piece of the list file is one picture, empty lines included.
void read_list_file(Pass &pass, const char *listname)
{
    FileHandle f = file_open(listname, "r");
    if (!f) return;
    char piece[LIST_PIECE_SIZE];
    char name[LIST_PIECE_SIZE];
    bool line_open = false; // the last piece filled the buffer before its line ended
    while (std::fgets(piece, sizeof piece, f.get())) {
        // The end of a line that just filled the last piece is no piece of its own.
        const bool line_end = std::strcmp(piece, "\n") == 0 || std::strcmp(piece, "\r\n") == 0;
        const bool skip = line_open && line_end;
        line_open = std::strlen(piece) == sizeof piece - 1 && piece[sizeof piece - 2] != '\n';
        if (skip) continue;
        clean_line(piece);
        wfile_basespec(name, piece);
        add_picture(pass, piece, name);
    }
}

// Every match of the pattern is one picture; a folder stands for its "*.jpg" files.
void search_pattern(Pass &pass, const char *arg)
{
    char pattern[PATTERN_SIZE];
    bool folder = wfile_status(arg) == 2;
    size_t len = std::strlen(arg);
    size_t need = len + (folder ? 1 + std::strlen("*.jpg") : 0); // at most one separator added
    if (need >= sizeof pattern) {
        if (pass.counting())
            std::printf("Name too long, passed over: %s\n", arg);
        return;
    }
    std::strcpy(pattern, arg);
    if (folder) wfile_fullname(pattern, nullptr, "*.jpg");
    WFILEFIND ff;
    for (int found = wfile_findfirst(pattern, &ff); found; found = wfile_findnext(&ff))
        add_picture(pass, ff.fullname, ff.basename);
    wfile_findclose(&ff);
}

// A list file, or a file pattern (a folder standing for its "*.jpg" files).
void add_name(Pass &pass, const char *arg)
{
    if (wfile_status(arg) == 1 && strcasecmp(wfile_ext(arg), "txt") == 0) read_list_file(pass, arg);
    else search_pattern(pass, arg);
}

} // namespace

void cmdline_add_pictures(const char *arg, int *count, int capacity, PICINFO *records)
{
    Pass pass{records, capacity, *count};
    add_name(pass, arg);
    *count = pass.count;
}

