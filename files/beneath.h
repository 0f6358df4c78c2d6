// Files beneath a folder of our own (a web album's), reached without leaving it and without
// following any symbolic link on the way, so that whoever may write into the folder cannot
// send a read, a write or a removal elsewhere.
#pragma once
#include <sys/types.h>

// Opens `rel` (a relative name, parts separated by '/') beneath the open folder `dirfd` with
// open(2)'s `flags` and `mode`. The kernel's openat2 resolves it with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS; where openat2 is missing, each part is opened in turn with O_NOFOLLOW,
// and ".", ".." and empty parts are refused. -1 with errno set (ELOOP for a link on the way,
// EXDEV or EINVAL for a name that leads out).
int beneath_open(int dirfd, const char *rel, int flags, mode_t mode);
// The same without openat2, part by part (what beneath_open falls back to).
int beneath_open_by_parts(int dirfd, const char *rel, int flags, mode_t mode);

// An unnamed file in the open folder `dirfd` (O_TMPFILE), readable and writable, with `mode`
// less the umask; -1 when the file system cannot make one (errno tells why).
int beneath_unnamed(int dirfd, mode_t mode);

// Gives the unnamed (or any open) file `fd` the name `name` in the open folder `dirfd`; a
// link never replaces a file. 0 done, else the errno value (EEXIST when the name is taken).
int beneath_link(int fd, int dirfd, const char *name);
