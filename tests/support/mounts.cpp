#include "mounts.h"

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>

namespace kt {

bool under_ci()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

namespace {

// This process's own mount namespace, entered once, with nothing it mounts seen outside.
bool own_mount_namespace()
{
    static const bool entered =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

} // namespace

MountedTmpfs::MountedTmpfs(const std::string &dir, size_t bytes) : dir_(dir)
{
    mounted_ = own_mount_namespace() &&
               ::mount("kadrex-test", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

MountedTmpfs::~MountedTmpfs()
{
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

} // namespace kt
