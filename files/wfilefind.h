// Directory search: the entries matching a file pattern, one at a time, each with its full
// name, bare name, attributes, size and last-write date; and the library's own wildcard
// matcher for relative path names.
#pragma once
#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/dirlist.h"

// Attribute bits of a match.
constexpr int WFILE_ATTR_ARCHIVE = 1;  // never set here: Linux keeps no archive mark
constexpr int WFILE_ATTR_FOLDER = 2;
constexpr int WFILE_ATTR_SYSTEM = 4;   // a device, pipe, socket or broken link
constexpr int WFILE_ATTR_HIDDEN = 8;   // the name begins with a dot
constexpr int WFILE_ATTR_READONLY = 16; // no write permission bit is set

struct WfileSearch;
struct WfileSearchCloser {
    void operator()(WfileSearch *s) const;
};
// An open search; empty when none is open. It is closed at the latest when its record goes.
using WfileSearchHandle = std::unique_ptr<WfileSearch, WfileSearchCloser>;

// One search and its current match. The caller owns it (usually a local variable); no
// initialisation is needed before wfile_findfirst.
struct WFILEFIND {
    char fullname[PATH_MAX]; // `path` followed by `basename`: the longest name the system opens
    char basename[PATH_MAX]; // the match's own name
    char path[PATH_MAX];     // the pattern cut just after its last '/' or '\' (empty without one)
    int attr;           // WFILE_ATTR_* bits
    WfileSearchHandle handle;
    WIN32_FIND_DATAA finddata; // the listing's record of the current match
    struct tm date;            // last-write time as local wall-clock time
    double size;               // bytes; 0 for folders
};

// Opens a search for `pattern`: a name whose last component may hold '*' and '?' (matched
// ignoring ASCII letter case; a final ".*" may also match nothing, so "*.*" matches every
// name), with an optional folder part using either slash. Matches come sorted by name
// ignoring case; every entry is reported except "." and "..", which a wildcard never
// matches (a pattern without one, "a/..", still finds them).
// 1 when the first match was stored; 0 when nothing matches (only `path` is then usable).
int wfile_findfirst(const char *pattern, WFILEFIND *ff);
// The next match: 1 when stored; 0, with the search closed, when there are no more or
// no search is open.
int wfile_findnext(WFILEFIND *ff);
// Closes the search if one is open; harmless otherwise.
void wfile_findclose(WFILEFIND *ff);

// The bare names a search for `pattern` finds, in the order it finds them, and nothing else
// about them: no entry is looked up on its own, so this is much cheaper than a search for a
// caller that only needs the names. The same names as wfile_findfirst and wfile_findnext
// give, but for an entry that vanishes while the folder is read (the search leaves it out).
// `path` gets the search's `path`. Returns the number of names.
int wfile_find_names(const char *pattern, std::string *path, std::vector<std::string> *names);

// 1 when `name` matches `pattern`, else 0. '?' matches any one character, '*' any run of
// characters (slashes included); other characters match ignoring ASCII letter case. A '*'
// followed by more pattern needs at least one character of the name left, so "a**" does
// not match "a". Works without recursion, so no pattern can exhaust the stack.
int wfile_wild_match(const char *pattern, const char *name);
int wfile_unix_style_match(const char *pattern, const char *name);
