#include "gather/picture_names.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "decode/picture_formats.h"
#include "files/filetime.h"
#include "platform/holders.h"
#include "files/regular_open.h"
#include "files/wfile_path.h"
#include "files/wfilefind.h"
#include "text/lineutil.h"

namespace {

// The longest name the system opens: PATH_MAX bytes with the terminating NUL. A longer name
// (a list-file line, or a search pattern with "*.jpg" or "*" added to a folder's name) is
// passed over with one message.
constexpr size_t NAME_MAX_LENGTH = PATH_MAX - 1;
// A list-file line is kept up to this many characters (room for blanks around a name of the
// longest length); a longer one can't hold a name and is refused whole.
constexpr size_t LIST_LINE_KEPT = 2 * PATH_MAX;
constexpr size_t LIST_LINE_SHOWN = 200; // of a refused overlong name, the start shown

// One pass over the names: counting (no records), filling, or handing each picture to a sink.
struct Pass {
    PICINFO *records;
    int capacity;
    int count; // pictures counted, or records stored
    const GatherSink *sink = nullptr;
    uid_t user = ::geteuid(); // whose right to read a file counts

    bool counting() const { return records == nullptr && sink == nullptr; }
    // The pass that reports what it passes over: the counting pass, or the one pass of a sink.
    bool reporting() const { return records == nullptr; }
};

// The date of a record whose file date cannot be read: 1 January 1900, 0:00, a Monday.
void set_unknown_date(tm *t)
{
    *t = tm{};
    t->tm_mday = 1;
    t->tm_wday = 1;
}

// A name longer than the system opens, told once (in the counting pass): its start when it is
// long, so that one line of the console says it.
void report_too_long(const Pass &pass, std::string_view name)
{
    if (!pass.reporting()) return;
    const bool cut = name.size() > LIST_LINE_SHOWN;
    std::printf("Name too long, passed over: %s%s\n", console_text(stdout, std::string(name.substr(0, LIST_LINE_SHOWN))).c_str(),
                cut ? "..." : "");
}

// Whether the process may open the listed entry for reading: its owner when the owner may read
// it, else as the system answers.
bool may_read(const char *path, const WIN32_FIND_DATAA &listed, uid_t user)
{
    if (listed.unixOwner == user && (listed.unixMode & S_IRUSR)) return true;
    return ::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
}

// A record's date: the file's last-write time, read by opening the file; a file that can't
// be opened, or whose time can't be read, gets the unknown date. A search's match already has
// that time from the listing, converted alike (a conversion that failed leaves its day 0): it
// is taken when opening the file would have given it, a regular file or a folder that may be
// read (a named pipe, a device or a broken link is looked at as before), so that each file
// of a large folder is not opened once more.
void picture_date(const Pass &pass, const char *path, const WFILEFIND *found, tm *date)
{
    set_unknown_date(date);
    if (found && !(found->attr & WFILE_ATTR_SYSTEM) && found->date.tm_mday != 0 &&
        may_read(path, found->finddata, pass.user)) {
        *date = found->date;
        return;
    }
    wfile_date(path, date);
}

// One picture found: its names are kept whole, of any length.
// `found`: the search's record of the match, whose date is then taken (nullptr: a list
// file's line, whose file is looked at for its date).
void add_picture(Pass &pass, const char *path, const char *name, const WFILEFIND *found = nullptr)
{
    if (pass.counting()) {
        ++pass.count;
        return;
    }
    if (pass.sink) {
        struct tm date;
        picture_date(pass, path, found, &date);
        (*pass.sink)(path, name, date);
        ++pass.count;
        return;
    }
    if (pass.count >= pass.capacity) return;
    PICINFO *pic = &pass.records[pass.count++];
    pic->path = path;
    pic->name = name;
    picture_date(pass, path, found, &pic->date);
}

// The next line of a list file without its line feed; false at the end of the file. A line
// longer than LIST_LINE_KEPT keeps only its start and sets *too_long; *has_nul tells whether
// it held a NUL byte (no name can).
bool next_list_line(FILE *f, std::string *line, bool *too_long, bool *has_nul)
{
    line->clear();
    *too_long = false;
    *has_nul = false;
    bool any = false;
    for (int c; (c = std::getc(f)) != EOF;) {
        any = true;
        if (c == '\n') return true;
        if (c == '\0') *has_nul = true;
        if (line->size() < LIST_LINE_KEPT) line->push_back(static_cast<char>(c));
        else *too_long = true;
    }
    return any;
}

// Every line of the list file is one picture, empty lines included. A line that can't be a
// name whole (longer than the system opens, or holding a NUL byte) is refused whole with a message
// in the counting pass: no part of it is ever taken as a name. A UTF-8 byte-order mark at the
// start of the file is no part of the first name. A list file that is no regular file (a
// named pipe or a device, which could make the reading wait for ever or never end) is
// reported and never read; true then.
bool read_list_file(Pass &pass, const char *listname)
{
    FileHandle f = file_open_regular(listname);
    if (!f) {
        if (errno == EINVAL) {
            if (pass.reporting()) std::printf("List file %s is not a regular file, passed over.\n", listname);
            return true;
        }
        return false;
    }
    std::string line, name;
    bool too_long = false, has_nul = false;
    for (bool first = true; next_list_line(f.get(), &line, &too_long, &has_nul); first = false) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (has_nul) {
            if (pass.reporting()) std::printf("Name holds a NUL byte, passed over: %s\n", line.c_str());
            continue;
        }
        if (!too_long) {
            clean_line(line.data());
            line.resize(std::strlen(line.c_str()));
        }
        if (too_long || line.size() > NAME_MAX_LENGTH) {
            report_too_long(pass, line);
            continue;
        }
        name = wfile_basespec(line.c_str()); // "*.*" for an empty line
        add_picture(pass, line.c_str(), name.c_str());
    }
    return false;
}

// Every match of the pattern is one picture; a folder stands for its "*.jpg" files, or for its
// files whose extension is that of a picture format.
void search_pattern(Pass &pass, const char *arg, GatherFolders folders)
{
    bool folder = wfile_status(arg) == WFILE_FOLDER;
    const bool by_format = folder && folders == GatherFolders::picture_files;
    const char *files = by_format ? "*" : "*.jpg";
    size_t len = std::strlen(arg);
    size_t need = len + (folder ? 1 + std::strlen(files) : 0); // at most one separator added
    if (need > NAME_MAX_LENGTH) {
        report_too_long(pass, arg);
        return;
    }
    std::string pattern(need + 1, '\0');
    std::memcpy(pattern.data(), arg, len);
    if (folder) wfile_fullname(pattern.data(), nullptr, files);
    if (pass.counting()) {
        // Counting needs the names alone: nothing is looked up about each entry.
        std::string path, fullname;
        std::vector<std::string> names;
        wfile_find_names(pattern.c_str(), &path, &names);
        const bool sep = !path.empty() && !wfile_eitherslash(path.back());
        for (const std::string &n : names) {
            if (by_format && !decode_gathered_from_folders(n.c_str())) continue;
            fullname.assign(path);
            if (sep) fullname.push_back('/');
            fullname.append(n);
            add_picture(pass, fullname.c_str(), n.c_str());
        }
        return;
    }
    WFILEFIND ff;
    for (int found = wfile_findfirst(pattern.c_str(), &ff); found; found = wfile_findnext(&ff))
        if (!by_format || decode_gathered_from_folders(ff.basename)) add_picture(pass, ff.fullname, ff.basename, &ff);
    wfile_findclose(&ff);
}

// A list file, or a file pattern (a folder standing for the files `folders` says). true when
// the name was already reported (a list file that is no regular file).
bool add_name(Pass &pass, const char *arg, GatherFolders folders)
{
    if (wfile_status(arg) == WFILE_FILE && strcasecmp(wfile_ext(arg), "txt") == 0) return read_list_file(pass, arg);
    search_pattern(pass, arg, folders);
    return false;
}

} // namespace

int cmdline_add_pictures(const char *arg, int *count, int capacity, PICINFO *records, GatherFolders folders)
{
    Pass pass{records, capacity, *count};
    const bool reported = add_name(pass, arg, folders);
    *count = pass.count;
    return reported ? 1 : 0;
}

int cmdline_gather_pictures(const char *arg, const GatherSink &sink, GatherFolders folders)
{
    Pass pass{nullptr, 0, 0, &sink};
    return add_name(pass, arg, folders) ? 1 : 0;
}
