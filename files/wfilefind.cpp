#include "files/wfilefind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <cstdint>
#include <vector>

#include "files/filetime.h"
#include "files/wfile_path.h"

struct WfileSearch {
    std::vector<WIN32_FIND_DATAA> entries; // as listed
    std::vector<uint32_t> order;           // the entries' indices in listing order (the records are large)
    size_t next = 0;                       // in `order`
};

void WfileSearchCloser::operator()(WfileSearch *s) const { delete s; }

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

// Matching in a folder listing: the library matcher, and a final ".*" may match nothing.
bool listing_match(const std::string &tail, const char *name)
{
    if (wfile_unix_style_match(tail.c_str(), name)) return true;
    return tail.size() >= 2 && tail.compare(tail.size() - 2, 2, ".*") == 0 &&
           wfile_unix_style_match(tail.substr(0, tail.size() - 2).c_str(), name);
}

bool is_dot_entry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// "." first, ".." second, then by name ignoring case; names equal but for case by bytes.
bool listing_order(const char *a, const char *b)
{
    auto rank = [](const char *n) { return std::strcmp(n, ".") == 0 ? 0 : std::strcmp(n, "..") == 0 ? 1 : 2; };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    const int c = strcasecmp(a, b);
    return c != 0 ? c < 0 : std::strcmp(a, b) < 0;
}

// The pattern's folder part (cut just after its last slash) into `path` (`size` bytes), and its
// last component; false when the pattern is too long or has no last component.
bool split_pattern(const char *pattern, char *path, size_t size, std::string *tail)
{
    path[0] = '\0';
    if (std::strlen(pattern) >= size) return false;
    wfile_basepath(path, pattern);
    *tail = pattern + std::strlen(path);
    return !tail->empty();
}

// The entries of the search's folder (both slashes separate folders in the pattern; the
// system's folder name needs '/') whose names the pattern's last component matches. A
// wildcard never stands for "." or "..": they name the folder itself and its parent, no entry
// of it. A pattern that spells them out still finds them.
template <class Lister> bool list_matches(const char *path, const std::string &tail, Lister list)
{
    std::string folder = path;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const bool wild = tail.find_first_of("*?") != std::string::npos;
    auto keep = [&tail, wild](const char *name) { return !(wild && is_dot_entry(name)) && listing_match(tail, name); };
    return list(folder.c_str(), keep);
}

// Whether `name` would be passed over for its full name not fitting a search record.
bool too_long_for_record(const char *path, const char *name)
{
    const size_t plen = std::strlen(path);
    const bool sep = plen > 0 && !wfile_eitherslash(path[plen - 1]);
    return plen + sep + std::strlen(name) >= sizeof WFILEFIND{}.fullname;
}

int attr_bits(uint32_t win)
{
    int attr = 0;
    if (win & FILE_ATTRIBUTE_ARCHIVE) attr |= WFILE_ATTR_ARCHIVE;
    if (win & FILE_ATTRIBUTE_DIRECTORY) attr |= WFILE_ATTR_FOLDER;
    if (win & FILE_ATTRIBUTE_SYSTEM) attr |= WFILE_ATTR_SYSTEM;
    if (win & FILE_ATTRIBUTE_HIDDEN) attr |= WFILE_ATTR_HIDDEN;
    if (win & FILE_ATTRIBUTE_READONLY) attr |= WFILE_ATTR_READONLY;
    return attr;
}

// Stores the search's next entry whose full name fits the record; 0 when none is left.
int fill_next(WFILEFIND *ff)
{
    WfileSearch &s = *ff->handle;
    while (s.next < s.order.size()) {
        const WIN32_FIND_DATAA &e = s.entries[s.order[s.next++]];
        if (too_long_for_record(ff->path, e.cFileName)) continue;
        // The folder part, a slash unless it ends in one, the name (as wfile_fullname joins them).
        const size_t plen = std::strlen(ff->path), nlen = std::strlen(e.cFileName);
        const bool sep = plen > 0 && !wfile_eitherslash(ff->path[plen - 1]);
        std::memcpy(ff->fullname, ff->path, plen);
        if (sep) ff->fullname[plen] = '/';
        std::memcpy(ff->fullname + plen + sep, e.cFileName, nlen + 1);
        std::memcpy(ff->basename, e.cFileName, nlen + 1); // a listed name is shorter than the record's
        ff->finddata = e;
        ff->date = {};
        win_file_windate_to_tm(&ff->date, &e.ftLastWriteTime, ff->fullname);
        ff->size = e.nFileSizeLow + e.nFileSizeHigh * 4294967296.0;
        ff->attr = attr_bits(e.dwFileAttributes);
        return 1;
    }
    ff->handle.reset();
    return 0;
}

} // namespace

int wfile_findfirst(const char *pattern, WFILEFIND *ff)
{
    ff->handle.reset();
    std::string tail;
    if (!split_pattern(pattern, ff->path, sizeof ff->path, &tail)) return 0;
    WfileSearchHandle search(new WfileSearch);
    auto &entries = search->entries;
    if (!list_matches(ff->path, tail, [&entries](const char *folder, const auto &keep) {
            return win_list_folder(folder, keep, &entries);
        }))
        return 0;
    search->order.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) search->order[i] = static_cast<uint32_t>(i);
    std::sort(search->order.begin(), search->order.end(),
              [&entries](uint32_t a, uint32_t b) { return listing_order(entries[a].cFileName, entries[b].cFileName); });
    ff->handle = std::move(search);
    return fill_next(ff);
}

int wfile_findnext(WFILEFIND *ff)
{
    if (!ff->handle) return 0;
    return fill_next(ff);
}

void wfile_findclose(WFILEFIND *ff) { ff->handle.reset(); }

int wfile_find_names(const char *pattern, std::string *path, std::vector<std::string> *names)
{
    names->clear();
    char folder[sizeof WFILEFIND{}.path];
    std::string tail;
    const bool searched = split_pattern(pattern, folder, sizeof folder, &tail);
    *path = folder;
    if (!searched) return 0;
    if (!list_matches(folder, tail, [names](const char *f, const auto &keep) { return win_list_names(f, keep, names); }))
        return 0;
    names->erase(std::remove_if(names->begin(), names->end(),
                                [&folder](const std::string &n) { return too_long_for_record(folder, n.c_str()); }),
                 names->end());
    std::sort(names->begin(), names->end(),
              [](const std::string &a, const std::string &b) { return listing_order(a.c_str(), b.c_str()); });
    return static_cast<int>(names->size());
}

int wfile_wild_match(const char *pattern, const char *name) { return wfile_unix_style_match(pattern, name); }

int wfile_unix_style_match(const char *pattern, const char *name)
{
    // A run of stars inside the pattern acts as one star. A run of two or more at the end
    // needs at least one character of the name, like "?*". After that rewrite the usual
    // one-pass matcher with a single backtrack point gives the same answers as trying the
    // rest of the pattern at every position after each star.
    std::string p;
    for (const char *c = pattern; *c; ++c) {
        if (*c != '*') {
            p += *c;
            continue;
        }
        const char *run = c;
        while (c[1] == '*') ++c;
        p += (c[1] == '\0' && c > run) ? "?*" : "*";
    }

    size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    const size_t nlen = std::strlen(name);
    while (ni < nlen) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (pi < p.size() && (p[pi] == '?' || lower(static_cast<unsigned char>(p[pi])) == lower(static_cast<unsigned char>(name[ni])))) {
            ++pi;
            ++ni;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return 0;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}
