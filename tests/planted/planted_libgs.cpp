// A stand-in for a Ghostscript library planted by someone else in a folder the user works in:
// loading it at all leaves the file "PLANTED-LIBGS-LOADED" in the current folder. It has the
// gsapi entry points, so a search that takes it would keep it.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leave_marker()
{
    const int fd = ::open("PLANTED-LIBGS-LOADED", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        (void)!::write(fd, "loaded\n", 7);
        ::close(fd);
    }
}

} // namespace

extern "C" {
int gsapi_new_instance(void **, void *) { return -1; }
int gsapi_init_with_args(void *, int, char **) { return -1; }
int gsapi_exit(void *) { return -1; }
void gsapi_delete_instance(void *) {}
int gsapi_set_stdio(void *, void *, void *, void *) { return 0; }
}
