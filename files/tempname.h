// Temporary file names in the user's temporary folder: the first of TEMP, TMP and TMPDIR that
// names an existing folder we may write in, else /tmp. A folder that isn't there is never made.
//
// A name handed out is unique when it is made, but another process can take it before the
// caller creates the file. Whoever creates a temporary file therefore creates it exclusively
// (wfile_tmpcreate / wfile_tmpcreate_in), and takes a new name when the name is taken.
#pragma once
#include <climits>
#include <cstddef>
#include <string>

// Size of the buffer a temporary name is built in (the longest name the system opens);
// callers' buffers must hold this much.
inline constexpr size_t WFILE_TMPNAME_SIZE = PATH_MAX;

// Writes a fresh temporary file name into `dst` (WFILE_TMPNAME_SIZE bytes).
void wfile_abstmpnam(char *dst);

// The temporary folder: the value of the first of TEMP, TMP and TMPDIR that is set, not empty,
// and names an existing folder we may write in; else /tmp when we may write there; else "".
const char *wfile_tmpfolder();

// Makes a fresh name "<folder>/tmpXXXX.tmp" (four hexadecimal digits) in the temporary folder
// and returns it by value. No file of that name exists when it is returned. Empty when there
// is no usable temporary folder or the name would not fit WFILE_TMPNAME_SIZE.
std::string wfile_tempname();

// Creates a new private folder (0700) "tmpXXXXXX" in the temporary folder, for a run of a
// program that must have a folder of its own. 0 with its name in `dst` (WFILE_TMPNAME_SIZE
// bytes); -1 when none could be made (errno tells why).
int wfile_tmpdir_create(char *dst);

// Removes `path` and everything below it; symbolic links are removed, never followed.
// 0 done (also when nothing was there), -1 when something could not be removed.
int wfile_remove_tree(const char *path);

// Makes sure that every folder along `name` exists, creating missing ones (the text after the
// last '/' is the file's own name and is not created). The temporary names never use it. 0 when done, -1 when a part of the path
// exists but is not a folder, -2 when a folder cannot be created.
int wfile_prepdir(const char *name);

// Creates a new temporary file in the temporary folder: exclusively, never through a link,
// readable and writable by its owner only (0600), open for reading and writing. Returns the
// descriptor and its name in `dst` (WFILE_TMPNAME_SIZE bytes); -1 when no file could be created
// (`dst` then holds the last name tried, errno tells why).
int wfile_tmpcreate(char *dst);

// The same in the given folder ("tmpXXXX.tmp" there), for a file that must lie on the same
// file system as its final place. `size` is the size of `dst`.
int wfile_tmpcreate_in(const char *folder, char *dst, size_t size);

// Temporary files that get their name only once they are complete, so that a process killed
// while writing one leaves nothing behind. The file is created without a name (O_TMPFILE) in
// the folder of a fresh temporary name, which is written into `dst` as the name the file is
// meant to have; *named tells whether it has it already (1: the file system cannot make
// unnamed files, and the name was created exclusively as by wfile_tmpcreate) or not (0).
// -1 when no file could be created.
int wfile_tmpcreate_unnamed(char *dst, int *named);
// The same in the given folder; `size` is the size of `dst`.
int wfile_tmpcreate_unnamed_in(const char *folder, char *dst, size_t size, int *named);
// Gives the unnamed file `fd` the name in `dst` (a fresh name in the same folder, written back
// into `dst`, when that one has been taken meanwhile). 0 done, -1 failure (errno tells why).
int wfile_tmplink(int fd, char *dst, size_t size);
