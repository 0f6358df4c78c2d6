// File systems of the tests' own: a small tmpfs for the full-disk cases, another file system
// for the moves across one. Mounted in a mount namespace of the test process alone (needs root,
// as CI has), so nothing outside the test sees them.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kt {

// Whether the tests run under CI (CI=true), where a test that cannot set up what it needs fails
// rather than skips.
bool under_ci();

// A tmpfs of `bytes` bytes mounted on the folder `dir`, unmounted at the end of scope.
class MountedTmpfs {
public:
    MountedTmpfs(const std::string &dir, size_t bytes);
    ~MountedTmpfs();
    MountedTmpfs(const MountedTmpfs &) = delete;
    MountedTmpfs &operator=(const MountedTmpfs &) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

} // namespace kt

// Ends the test when what it needs is not there: a failure under CI, a skip elsewhere.
#define KT_SKIP_OR_FAIL(why)                                                                                           \
    do {                                                                                                               \
        if (kt::under_ci()) FAIL() << (why);                                                                           \
        GTEST_SKIP() << (why);                                                                                         \
    } while (0)
