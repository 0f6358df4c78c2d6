// Extended attributes (desktop tags such as user.xdg.tags, POSIX ACLs, which the kernel keeps
// as the system.posix_acl_access attribute) carried over to a file that replaces another.
#pragma once

// Copies every extended attribute of the file `from` onto the open file `to_fd`, as far as the
// file systems and this user's rights allow; an attribute that cannot be read or set is passed
// over. An access ACL that `to_fd` got from its folder's default ACL is removed when `from`
// has none, so the new file's rights are the old file's. Call it before the permission bits
// are set (setting them afterwards keeps the ACL's mask in step). Returns the number of
// attributes that could not be copied.
int wfile_copy_xattrs(const char *from, int to_fd);

struct stat;
// Gives the open file `fd`, made to replace the file `from` (whose status is `st`), that
// file's owner and group (where this user may set them, else at least the group if it may),
// its extended attributes and ACLs (as wfile_copy_xattrs) and its permission bits. False when
// the permission bits could not be set.
bool wfile_take_attributes(int fd, const struct stat &st, const char *from);
