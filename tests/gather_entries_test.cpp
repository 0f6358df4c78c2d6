// The gathering of a folder whose entries are of every kind: files, links to files and to
// folders, a broken link, a folder and a named pipe under a picture's name, a file nobody may
// read. Each picture gets the date that opening its file gives (the unknown date when it can't
// be opened), whichever way it is gathered: kadrex's two passes, the one pass of a sink, and
// kadrex-show's gathering, also through sub-folders and links to folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "files/filetime.h"
#include "gather/picture_names.h"
#include "show/show_order.h"
#include "support/testutil.h"

namespace {

struct Gathered {
    std::string name;
    struct tm date;
};

// The date a record gets when its file is opened for it: the unknown date, 1 January 1900
// (a Monday), unless the file's time can be read.
struct tm date_by_opening(const std::string &path)
{
    struct tm t{};
    t.tm_mday = 1;
    t.tm_wday = 1;
    wfile_date(path.c_str(), &t);
    return t;
}

bool same_date(const struct tm &a, const struct tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_isdst == b.tm_isdst;
}

void set_time(const std::string &path, time_t t, int flags = 0)
{
    const timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, flags), 0) << path;
}

// The folder of every kind of entry, each dated on its own (links too, apart from what they
// point to).
void make_entries(const kt::TempDir &dir)
{
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0); // readable by another user too
    ASSERT_TRUE(kt::write_file(dir.file("a.jpg"), "\xFF\xD8\xFF"));
    set_time(dir.file("a.jpg"), 1300000000);
    ASSERT_TRUE(kt::write_file(dir.file("locked.jpg"), "\xFF\xD8\xFF"));
    set_time(dir.file("locked.jpg"), 1300000100);
    ASSERT_EQ(::chmod(dir.file("locked.jpg").c_str(), 0), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.jpg").c_str(), 0755), 0);
    set_time(dir.file("folder.jpg"), 1300000200);
    ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0644), 0);
    set_time(dir.file("pipe.jpg"), 1300000300);
    ASSERT_EQ(::symlink("a.jpg", dir.file("link.jpg").c_str()), 0);
    set_time(dir.file("link.jpg"), 1300000400, AT_SYMLINK_NOFOLLOW);
    ASSERT_EQ(::symlink("folder.jpg", dir.file("linkdir.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("missing", dir.file("broken.jpg").c_str()), 0);
    set_time(dir.file("broken.jpg"), 1300000500, AT_SYMLINK_NOFOLLOW);
    ASSERT_TRUE(kt::write_file(dir.file("other.txt2"), "not a picture"));
}

const std::vector<std::string> kNames = {"a.jpg",      "broken.jpg", "folder.jpg", "link.jpg",
                                         "linkdir.jpg", "locked.jpg", "pipe.jpg"};

// The differences between each way of gathering and the dates by opening, one line each
// (empty when they all agree).
std::string differences(const std::string &folder)
{
    std::string out;
    auto check = [&out, &folder](const char *how, const std::vector<Gathered> &got) {
        if (got.size() != kNames.size()) {
            out += std::string(how) + ": " + std::to_string(got.size()) + " pictures\n";
            return;
        }
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].name != kNames[i]) out += std::string(how) + ": " + got[i].name + " in place of " + kNames[i] + "\n";
            else if (!same_date(got[i].date, date_by_opening(folder + "/" + kNames[i])))
                out += std::string(how) + ": " + got[i].name + " dated otherwise\n";
        }
    };

    int total = 0;
    cmdline_add_pictures(folder.c_str(), &total, 0, nullptr);
    std::vector<PICINFO> pics(static_cast<size_t>(total));
    int stored = 0;
    cmdline_add_pictures(folder.c_str(), &stored, total, pics.data());
    std::vector<Gathered> records;
    for (int i = 0; i < stored; ++i) records.push_back({pics[static_cast<size_t>(i)].name, pics[static_cast<size_t>(i)].date});
    check("records", records);

    std::vector<Gathered> sunk;
    cmdline_gather_pictures(folder.c_str(), [&sunk](const char *, const char *name, const struct tm &date) {
        sunk.push_back({name, date});
    });
    check("sink", sunk);
    return out;
}

TEST(GatherEntries, EveryKindDatedAsByOpeningItsFile)
{
    kt::TempDir dir;
    make_entries(dir);
    // The broken link can't be opened: the unknown date, not the link's own.
    const struct tm broken = date_by_opening(dir.file("broken.jpg"));
    EXPECT_EQ(broken.tm_year, 0);
    EXPECT_EQ(differences(dir.path()), "");

    // Another user, who may not read locked.jpg (its date is then the unknown date), and reads
    // the others as one of "others". (Run as another user than root, the owner could not read
    // locked.jpg either: that case has just been checked.)
    if (::geteuid() != 0) return;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        if (date_by_opening(dir.file("locked.jpg")).tm_year != 0) ::_exit(4);
        const std::string d = differences(dir.path());
        std::fputs(d.c_str(), stderr);
        ::_exit(d.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder large enough to be looked up on several threads: every entry once, in name order,
// each with its own date (broken links among them, the unknown date theirs).
TEST(GatherEntries, ALargeFolderWhole)
{
    kt::TempDir dir;
    constexpr int kFiles = 6000;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%05d.jpg", i);
        names.push_back(name);
        if (i % 1000 == 999) {
            ASSERT_EQ(::symlink("missing", dir.file(name).c_str()), 0);
            continue;
        }
        const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        set_time(dir.file(name), 1300000000 + (i * 7919) % kFiles);
    }
    int total = 0;
    cmdline_add_pictures(dir.path().c_str(), &total, 0, nullptr);
    ASSERT_EQ(total, kFiles);
    std::vector<PICINFO> pics(static_cast<size_t>(total));
    int stored = 0;
    cmdline_add_pictures(dir.path().c_str(), &stored, total, pics.data());
    ASSERT_EQ(stored, kFiles);
    int differing = 0;
    for (int i = 0; i < stored; ++i) {
        const PICINFO &p = pics[static_cast<size_t>(i)];
        EXPECT_EQ(p.name, names[static_cast<size_t>(i)]);
        if (!same_date(p.date, date_by_opening(p.path))) ++differing;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(pics[999].date.tm_year, 0);
}

// kadrex-show with sub-folders: every folder below (hidden ones left out), a link to a folder
// followed once and a link back up the tree not followed round.
TEST(GatherEntries, ShowThroughSubfoldersAndLinks)
{
    kt::TempDir dir;
    const std::string top = dir.file("top");
    for (const std::string &f : {top, top + "/sub", top + "/sub/deeper", top + "/.hidden", dir.file("outside")})
        ASSERT_EQ(::mkdir(f.c_str(), 0755), 0) << f;
    time_t t = 1300000000;
    for (const std::string &f : {top + "/a.jpg", top + "/sub/b.jpg", top + "/sub/deeper/c.png", top + "/.hidden/d.jpg",
                                 dir.file("outside/e.jpg"), top + "/sub/notes.txt"}) {
        ASSERT_TRUE(kt::write_file(f, "x")) << f;
        set_time(f, t);
        t += 60;
    }
    ASSERT_EQ(::symlink("../../outside", (top + "/sub/away").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (top + "/again").c_str()), 0);
    ASSERT_EQ(::symlink("..", (top + "/sub/up").c_str()), 0);

    std::vector<std::string> names;
    for (const ShowEntry &e : show_gather({top}, true, nullptr)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.png", "e.jpg"}));
}

} // namespace
