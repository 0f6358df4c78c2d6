// Locating a program or a shared library somewhere on the machine without an installer
// telling where it is: an environment variable, the executable search path, the current
// folder, the program's own folder and a list of likely folders, each searched flat,
// recursively or through a wildcard. Inside one folder the newest file of the wanted name
// wins; a library is accepted only when it really loads, a program only when we may run it.
//
// A "library" is a name whose last component ends in ".so" or holds ".so." (libgs.so.10);
// it is test-loaded with dlopen and released at once with dlclose. Any other name is a
// program and must be an executable regular file.
#pragma once
#include <string>
#include <cstddef>

// Size of the buffers found names are written into.
constexpr size_t WFILE_FOUND_SIZE = 512;

// Searches, in this order, stopping at the first stage that finds `name`:
//  1. the folder in the environment variable `envvar` (when given and set; a value naming a
//     file gives that file's folder, a value without any slash gives nothing);
//  2. PATH (when `use_path`), through which(); a library found there must load;
//  3. the current folder (when `use_cwd`);
//  4. the running program's own folder (when `use_exe`);
//  5. each entry of `folders` (an array ended by an empty string; may be NULL), once, as an
//     absolute path: a leading '+' searches it recursively; an entry holding '*' names a group
//     of folders, each searched recursively (see wfile_smartfind).
// 0 with the full name in `dst` (WFILE_FOUND_SIZE bytes); -99 when not found.
int wfile_find_file(char *dst, const char *name, const char *const *folders, int use_path, int use_cwd, int use_exe,
                    const char *envvar);

// Looks for `name` (compared ignoring letter case) in `folder`, and in every folder below it
// when `recursive`; the newest file of that name that is usable (see above) wins.
// A `folder` holding '*' is a pattern: the folders whose names match its last component are
// searched recursively, from the last one listed (by name) back to the first.
// 0 found (full name in `dst`); -1 `folder` is not a folder (and holds no '*'); -2 the folder
// was searched without success; -3 a wildcard folder was searched without success.
int wfile_smartfind(char *dst, const char *name, const char *folder, int recursive);

// Forwards to win_which.
int which(char *dst, const char *name);
// Looks `name` up the way a shell does: a name holding a slash as it is (relative to the
// current folder, or absolute), then each folder of PATH (split on ':') joined with the name.
// A bare name is never looked for in the current folder, and PATH folders that are not
// absolute ("." or "bin", relative to the current folder) are passed over. Surrounding double
// quotes are removed first. A name counts as found when it is a regular file we may execute
// (a library: one we may read). Result: 1 found as the name itself, 8 found in a PATH folder (the codes
// 2 to 7 stand for appended endings, which Linux has none of), 0 not found. The name found
// is in `dst` (WFILE_FOUND_SIZE bytes). Names of 512 characters or more are not looked up.
int win_which(char *dst, const char *name);

// The next folder of a list separated by `sep` (';' for nextdir; PATH uses ':'): from
// `*pos` spaces, tabs and separators are skipped; at the end of the list 0. Otherwise the
// characters up to the next separator are copied to `dst` (WFILE_FOUND_SIZE bytes), `*pos`
// is set to that separator (or the end), the element is cleaned (cut at a line break, blanks
// removed at both ends; surrounding double quotes removed and cleaned again). Result 1 when
// the element is not empty, else 0; an element too long for `dst` gives 0 (and is skipped).
int nextdir(char *dst, const char *list, int *pos);
int nextdir_sep(char *dst, const char *list, int *pos, char sep);

// The full file name of the running program (from /proc/self/exe), by value. Empty when it
// can't be read.
std::string sys_full_exe_name();
std::string win_full_exe_name();

// There is no registry on this platform: the search finds nothing. -1 (the key can't be
// opened); `dst` is emptied when `maxlen` > 0.
int win_registry_search(char *dst, int maxlen, const char *valuename, const char *subkey, int recursive);

// 1 when the last component of `name` ends in ".so" or holds ".so.".
int wfile_is_library_name(const char *name);
// 1 when the shared library `path` loads (it is released again at once), else 0.
int wfile_library_loads(const char *path);
