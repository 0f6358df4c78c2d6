// Path names: the status of a name, extensions, folder and file parts, joining,
// trailing slashes, common leading parts, the current folder and file sizes.
//
// Both '/' and '\' count as folder separators wherever a function looks for one; a path
// the program builds gets '/' between its parts. There are no drive letters. Destination
// buffers are the caller's and must hold the result (sized from the source, or PATH_MAX for
// a name the system opens); a NULL source (or the destination itself) means "work in place".
#pragma once
#include <string>

// What a name is on disk (links followed).
enum WfileStatus : int {
    WFILE_MISSING = 0, // nothing of that name can be seen
    WFILE_FILE = 1,    // anything that exists and is not a folder
    WFILE_FOLDER = 2,
};
WfileStatus wfile_status(const char *name);
// 1 when `name` is a regular file (links followed), else 0.
int wfile_is_regular_file(const char *name);
// 1 when `name` itself is a symbolic link, else 0.
int wfile_is_symlink(const char *name);
// 1 for '/' or '\', else 0.
int wfile_eitherslash(int c);

// The text after the last dot of the last path component, or the terminating NUL when
// that component has no dot. The search stops at the first '/', '\' or ':' from the end.
const char *wfile_ext(const char *name);
char *wfile_ext(char *name);
// Copies `src` into `dst` (when given), then replaces the extension of `dst` by `ext`
// (a leading dot of `ext` is skipped); a NULL or empty `ext` removes the extension.
void wfile_newext(char *dst, const char *src, const char *ext);

// `dst` = `src` cut just after its last slash (kept); empty when it has none.
void wfile_basepath(char *dst, const char *src);
// `dst` = the part of `src` after its last slash, or "*.*" when that part is empty.
// Result: the number of characters copied, 0 when "*.*" was put in.
int wfile_basespec(char *dst, const char *src);
// The part of `path` after its last slash, or "*.*" when that part is empty, by value.
std::string wfile_basespec(const char *path);
// `dst` = `folder`, a '/' when it is not empty and does not end in a slash, then `name`.
void wfile_fullname(char *dst, const char *folder, const char *name);
// `dst` = `src` without one trailing slash; a lone slash stays.
void wfile_noslash(char *dst, const char *src);
// Removes from `a` the leading characters it shares with `b`, then one slash if that
// follows; `a` becomes empty when nothing is left.
void wfile_unique_part(char *a, const char *b);

// The current folder, by value, of any length (empty when it cannot be read).
std::string wfile_get_wd();
// Size in bytes of the named file, or -1.0 when it cannot be opened for reading or is
// a folder. A relative name is looked up in the current folder.
double wfile_size(const char *name);
