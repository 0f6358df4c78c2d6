// A save interrupted at any moment: the comment rewrite of a 20 MB picture killed with SIGKILL
// at 100 moments spread over the save, with the temporary folder on the picture's file system
// and on another one; and the same rewrite on a full file system at 20 points of the save.
// After each: the picture is byte for byte the old file or the new one, it keeps its permission
// bits, and nothing but complete temporary files is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "picinfo/jpeg_comments.h"
#include "support/jpeg_segments.h"
#include "support/mounts.h"
#include "support/testutil.h"

namespace {

constexpr size_t kPictureBytes = 20u << 20;
constexpr mode_t kMode = 0640;

// A real JPEG (EXIF-like APP1, an old comment, a second comment) whose entropy-coded data is
// padded out to 20 MB with bytes that hold no marker; the rewrite copies it like any photo's.
const std::string &old_picture()
{
    static const std::string bytes = [] {
        kt::JpegDesc desc;
        desc.markers = {{0xE1, std::string("Exif\0\0MM\0*", 10) + std::string(2000, 'x')},
                        {0xFE, "Date: 7-09-2011\nGamma: 1.2\n"},
                        {0xFE, "a second comment, never touched"}};
        std::string jpeg = kt::make_jpeg_bytes(desc);
        const size_t eoi = jpeg.size() - 2;
        std::mt19937 random(16);
        std::string padding(kPictureBytes - jpeg.size(), '\0');
        for (char &c : padding) c = static_cast<char>(random() % 0xFF);
        jpeg.insert(eoi, padding);
        return jpeg;
    }();
    return bytes;
}

const std::string kNewText = "Date: 7-09-2011\nGamma: 1.4\nCrop: 10 10 40 30\nA new caption\n";

const std::string &new_picture()
{
    static const std::string bytes = kt::replace_first_comment(old_picture(), kNewText);
    return bytes;
}

std::vector<std::string> list_folder(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(path.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool same_device(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

double seconds_since(const timespec &start)
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

// The old picture in a master file next to `picture`, written once; each round puts it back
// as a hard link to the master, which the rewrite never writes into (it writes a new file and
// renames it onto the picture's name), so 20 MB need not be written again for every round.
// Whether the file holds exactly `bytes`: read in blocks and compared as it goes.
bool file_holds(const std::string &path, const std::string &bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static std::vector<char> block(1 << 20);
    size_t at = 0;
    bool same = true;
    for (;;) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n <= 0) {
            same = same && n == 0 && at == bytes.size();
            break;
        }
        if (at + static_cast<size_t>(n) > bytes.size() || std::memcmp(block.data(), bytes.data() + at, static_cast<size_t>(n)) != 0) {
            same = false;
            break;
        }
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return same;
}

void put_old_picture(const std::string &picture)
{
    const std::string master = picture + ".master";
    struct stat st;
    if (::stat(master.c_str(), &st) != 0) {
        ASSERT_TRUE(kt::write_file(master, old_picture()));
        ASSERT_EQ(::chmod(master.c_str(), kMode), 0);
    }
    ::unlink(picture.c_str());
    ASSERT_EQ(::link(master.c_str(), picture.c_str()), 0);
}

// Starts the rewrite in a child process; the child's exit status is 0 on success.
pid_t start_save(const std::string &picture, const std::string &temp)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TEMP", temp.c_str(), 1);
        _exit(bmp_jpeg_set_comments(picture.c_str(), kNewText.c_str(), nullptr) == 0 ? 0 : 1);
    }
    return pid;
}

struct Outcome {
    int old_kept = 0, new_written = 0, complete_temporaries = 0;
};

// The checks made after every interruption. Complete temporary files are counted and removed.
void check_after(const std::string &pics, const std::string &picture, const std::string &temp, Outcome *outcome)
{
    const bool is_old = file_holds(picture, old_picture());
    const bool is_new = !is_old && file_holds(picture, new_picture());
    EXPECT_TRUE(is_old || is_new) << "the picture is neither the old nor the new file";
    outcome->old_kept += is_old;
    outcome->new_written += is_new;
    struct stat st;
    ASSERT_EQ(::stat(picture.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, kMode);
    for (const std::string &folder : {temp, pics}) {
        for (const std::string &name : list_folder(folder)) {
            const std::string path = folder + "/" + name;
            if (path == picture || path == picture + ".master") continue;
            EXPECT_TRUE(file_holds(path, new_picture())) << "an incomplete temporary file was left: " << path;
            ++outcome->complete_temporaries;
            ::unlink(path.c_str());
        }
    }
}

class SaveKilled : public testing::TestWithParam<bool> {};

TEST_P(SaveKilled, PictureIsOldOrNewAtEveryMoment)
{
    const bool other_file_system = GetParam();
    kt::TempDir pics, same_temp;
    const std::string picture = pics.file("photo.jpg");
    std::string temp = same_temp.path();
    std::string shm_temp;
    // Where /dev/shm is missing or shares the pictures' file system, a tmpfs of the test's own.
    kt::TempDir own_temp;
    std::optional<kt::MountedTmpfs> own;
    if (other_file_system) {
        char templ[] = "/dev/shm/kadrex-kill-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(templ) != nullptr) {
            shm_temp = temp = templ;
            if (same_device(temp, pics.path())) {
                ::rmdir(temp.c_str());
                shm_temp.clear();
            }
        }
        if (shm_temp.empty()) {
            own.emplace(own_temp.path(), 64 * 1024 * 1024);
            if (!own->mounted()) KT_SKIP_OR_FAIL("no other file system here");
            temp = own_temp.path();
        }
    } else {
        ASSERT_TRUE(same_device(temp, pics.path()));
    }

    // How long one save takes here: the middle of three.
    std::vector<double> durations;
    for (int i = 0; i < 3; ++i) {
        put_old_picture(picture);
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        pid_t pid = start_save(picture, temp);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        durations.push_back(seconds_since(start));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(file_holds(picture, new_picture()));
    }
    std::sort(durations.begin(), durations.end());
    const double save_time = durations[1];

    // 100 moments from the start of the child to a little past the end of a typical save.
    Outcome outcome;
    constexpr int kMoments = 100;
    for (int i = 0; i < kMoments; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        put_old_picture(picture);
        const double delay = save_time * 1.1 * i / (kMoments - 1);
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        pid_t pid = start_save(picture, temp);
        ASSERT_GT(pid, 0);
        const double wait = delay - seconds_since(start);
        if (wait > 0) {
            timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - static_cast<double>(static_cast<time_t>(wait))) * 1e9)};
            ::nanosleep(&ts, nullptr);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        check_after(pics.path(), picture, temp, &outcome);
        if (HasFailure()) break;
    }
    std::printf("TEMP on %s: one save %.0f ms; %d kills left the old picture, %d the new one; %d complete "
                "temporary files were left\n",
                other_file_system ? "another file system" : "the picture's file system", save_time * 1000,
                outcome.old_kept, outcome.new_written, outcome.complete_temporaries);
    if (!shm_temp.empty()) ::rmdir(shm_temp.c_str());
}

INSTANTIATE_TEST_SUITE_P(TemporaryFolder, SaveKilled, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &param) {
                             return param.param ? "OnAnotherFileSystem" : "OnThePicturesFileSystem";
                         });

// Leaves `room` bytes free on the file system of `folder` with a filler file.
void leave_room(const std::string &folder, uint64_t room)
{
    const std::string filler = folder + "/filler";
    ::unlink(filler.c_str());
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(folder.c_str(), &vfs), 0);
    const uint64_t free_bytes = uint64_t{vfs.f_bavail} * vfs.f_bsize;
    ASSERT_GE(free_bytes, room);
    if (free_bytes == room) return;
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(free_bytes - room)), 0);
    ::close(fd);
}

// 20 points of the save at which the disk is full: room for 0/20 .. 19/20 of the new file.
// `separate_temp`: the temporary folder on another file system, which has room; the copy next
// to the picture is what fails. Otherwise both share the full file system.
void full_disk_at_20_points(bool separate_temp)
{
    kt::TempDir top;
    const std::string disk = top.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    kt::MountedTmpfs small(disk, 3 * kPictureBytes);
    if (!small.mounted()) KT_SKIP_OR_FAIL("a small tmpfs cannot be mounted here (needs root and a mount namespace)");
    const std::string pics = disk + "/pics";
    ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
    std::string temp = disk + "/temp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    // Elsewhere: /dev/shm when it is another file system, so that no disk is involved.
    std::string saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    kt::TempDir elsewhere;
    if (saved_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    if (separate_temp) temp = elsewhere.path();
    const std::string picture = pics + "/photo.jpg";
    ::setenv("TEMP", temp.c_str(), 1);

    int failures = 0;
    for (int point = 0; point < 20; ++point) {
        SCOPED_TRACE("room for " + std::to_string(point) + "/20 of the new file");
        put_old_picture(picture);
        leave_room(disk, new_picture().size() * static_cast<uint64_t>(point) / 20);
        const int status = bmp_jpeg_set_comments(picture.c_str(), kNewText.c_str(), nullptr);
        ::unlink((disk + "/filler").c_str());
        EXPECT_LT(status, 0);
        failures += status < 0;
        EXPECT_TRUE(file_holds(picture, old_picture()));
        struct stat st;
        ASSERT_EQ(::stat(picture.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, kMode);
        EXPECT_EQ(list_folder(pics), (std::vector<std::string>{"photo.jpg", "photo.jpg.master"}));
        // The one file a full disk may leave is the complete new file that could not be moved.
        for (const std::string &name : list_folder(temp)) {
            EXPECT_EQ(status, -16) << name;
            EXPECT_TRUE(file_holds(temp + "/" + name, new_picture())) << "incomplete temporary file " << name;
            ::unlink((temp + "/" + name).c_str());
        }
    }
    // With room the same save succeeds.
    put_old_picture(picture);
    EXPECT_EQ(bmp_jpeg_set_comments(picture.c_str(), kNewText.c_str(), nullptr), 0);
    EXPECT_TRUE(file_holds(picture, new_picture()));
    EXPECT_EQ(list_folder(temp), std::vector<std::string>{});
    std::printf("full disk (%s): %d of 20 saves refused, picture kept each time\n",
                separate_temp ? "the picture's file system, TEMP elsewhere" : "picture and TEMP together", failures);
    ::unsetenv("TEMP");
}

TEST(SaveOnFullDisk, PictureAndTemporaryFolderOnTheFullFileSystem) { full_disk_at_20_points(false); }

TEST(SaveOnFullDisk, PicturesFileSystemFullTemporaryFolderElsewhere) { full_disk_at_20_points(true); }

} // namespace
