#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/beneath.h"
#include "platform/holders.h"
#include "support/testutil.h"

namespace {

using OpenFn = int (*)(int, const char *, int, mode_t);

// A folder with a file, a subfolder, and links inside and out; every name is opened by both
// ways (openat2, and part by part without it): what lies beneath without a link opens, the
// rest is refused. ("d/../a" stays beneath: openat2 opens it, the parts refuse it; the album
// never names one.)
TEST(Beneath, OnlyWhatLiesBeneathWithoutALinkOpens)
{
    kt::TempDir outside;
    ASSERT_TRUE(kt::write_file(outside.file("secret"), "outside\n"));
    kt::TempDir dir;
    ASSERT_TRUE(kt::write_file(dir.file("a"), "a\n"));
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0777), 0);
    ASSERT_TRUE(kt::write_file(dir.file("d/b"), "b\n"));
    ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("out").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir.file("to-a").c_str()), 0);
    ASSERT_EQ(::symlink("d", dir.file("to-d").c_str()), 0);
    FdHandle root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(root.ok());

    struct Case {
        const char *rel;
        bool opens;
    };
    const Case cases[] = {
        {"a", true},          {"d/b", true},         {"d", true},
        {"out/secret", false}, {"to-a", false},       {"to-d/b", false},
        {"../a", false},      {"d/../../a", false},  {"/etc/passwd", false},
        {"", false},
    };
    for (const OpenFn open_fn : {beneath_open, beneath_open_by_parts}) {
        for (const Case &c : cases) {
            FdHandle fd(open_fn(root.get(), c.rel, O_RDONLY | O_NOFOLLOW, 0));
            EXPECT_EQ(fd.ok(), c.opens) << c.rel << (open_fn == beneath_open ? " (openat2)" : " (by parts)");
        }
        // Made where it is asked for, never through a link.
        FdHandle made(open_fn(root.get(), "d/new", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
        EXPECT_TRUE(made.ok());
        ::unlink(dir.file("d/new").c_str());
        FdHandle through(open_fn(root.get(), "out/planted", O_WRONLY | O_CREAT | O_NOFOLLOW, 0644));
        EXPECT_FALSE(through.ok());
        EXPECT_NE(::access(outside.file("planted").c_str(), F_OK), 0);
    }
}

// An unnamed file gets its name only when linked, and a link never replaces a file.
TEST(Beneath, UnnamedFilesAreNamedOnceAndReplaceNothing)
{
    kt::TempDir dir;
    FdHandle root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    FdHandle fd(beneath_unnamed(root.get(), 0644));
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::write(fd.get(), "x\n", 2), 2);
    ASSERT_TRUE(kt::write_file(dir.file("taken"), "mine\n"));
    EXPECT_EQ(beneath_link(fd.get(), root.get(), "taken"), EEXIST);
    EXPECT_EQ(kt::read_file(dir.file("taken")), "mine\n");
    EXPECT_EQ(beneath_link(fd.get(), root.get(), "named"), 0);
    EXPECT_EQ(kt::read_file(dir.file("named")), "x\n");
}

} // namespace
