// The names the programs take, of any length the system opens: a picture named on the command
// line, by a wildcard, by its folder and in a list file, up to PATH_MAX - 1 bytes, and a name
// one byte longer passed over with one message.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "gather/picture_names.h"
#include "support/testutil.h"

namespace {

// What one name argument gives: the records' paths and names, and what the counting pass said.
struct Gathered {
    std::vector<std::string> paths, names;
    std::string out;
};

Gathered gather(const std::string &arg, GatherFolders folders)
{
    Gathered g;
    int count = 0;
    testing::internal::CaptureStdout();
    cmdline_add_pictures(arg.c_str(), &count, 0, nullptr, folders);
    g.out = testing::internal::GetCapturedStdout();
    std::vector<PICINFO> records(static_cast<size_t>(std::max(1, count))); // records given: the filling pass
    int stored = 0;
    testing::internal::CaptureStdout();
    cmdline_add_pictures(arg.c_str(), &stored, count, records.data(), folders);
    records.resize(static_cast<size_t>(stored));
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_EQ(second, "") << "the filling pass says nothing";
    EXPECT_EQ(stored, count) << "both passes agree";
    for (const PICINFO &r : records) g.paths.push_back(r.path), g.names.push_back(r.name);
    return g;
}

// A folder of the given full length below `base`, made of names of at most 250 bytes.
std::string deep_folder(const std::string &base, size_t length)
{
    std::string folder = base;
    while (folder.size() + 1 < length) {
        const size_t part = std::min<size_t>(250, length - folder.size() - 1);
        folder.push_back('/');
        folder.append(part, 'd');
    }
    if (folder.size() < length) folder.push_back('d'); // one byte left: the last name a byte longer
    std::filesystem::create_directories(folder);
    return folder;
}

std::string too_long(const std::string &name) { return "Name too long, passed over: " + name.substr(0, 200) + "...\n"; }

} // namespace

TEST(Names, OfAnyLengthTheSystemOpens)
{
    kt::TempDir dir;
    // Two pictures whose full names are 300 bytes, and one of the longest the system opens.
    const std::string mid = deep_folder(dir.file("mid"), 220);
    const std::string jpg = mid + "/" + std::string(300 - mid.size() - 5, 'p') + ".jpg";
    const std::string png = mid + "/" + std::string(300 - mid.size() - 5, 'o') + ".png";
    const std::string deep = deep_folder(dir.file("deep"), PATH_MAX - 70);
    const std::string longest = deep + "/" + std::string(PATH_MAX - 1 - deep.size() - 5, 'q') + ".JPG";
    for (const std::string &f : {jpg, png, longest}) ASSERT_TRUE(kt::write_file(f, "x")) << f.size();
    ASSERT_EQ(jpg.size(), 300u);
    ASSERT_EQ(longest.size(), static_cast<size_t>(PATH_MAX - 1));
    // A folder too deep for its pattern ("/*.jpg" added) to be opened.
    const std::string too_deep = deep_folder(dir.file("far"), PATH_MAX - 4);
    // List files: the names as lines, one of the longest length with blanks around it, and
    // lines one byte too long.
    const std::string nowhere(PATH_MAX - 1, 'n'), beyond(PATH_MAX, 'b');
    const std::string list = dir.file("list.txt");
    ASSERT_TRUE(kt::write_file(list, jpg + "\n" + png + "\r\n" + " \t" + longest + " \r\n" + nowhere + "\n" + beyond +
                                         "\n" + std::string(PATH_MAX - 3, 'c') + "  \t\n"));

    const auto base = [](const std::string &p) { return p.substr(p.rfind('/') + 1); };
    const auto jpgs = GatherFolders::jpg_files;
    const auto pictures = GatherFolders::picture_files;
    struct Case {
        const char *how;
        std::string arg;
        GatherFolders folders;
        std::vector<std::string> paths;
        std::string out;
    } cases[] = {
        {"on the command line", jpg, jpgs, {jpg}, ""},
        {"the longest on the command line", longest, jpgs, {longest}, ""},
        {"by a wildcard", mid + "/p*", jpgs, {jpg}, ""},
        {"the longest by a wildcard", deep + "/*.jpg", jpgs, {longest}, ""},
        {"by its folder, as kadrex takes it", mid, jpgs, {jpg}, ""},
        {"by its folder, every format", mid, pictures, {png, jpg}, ""},
        {"the longest by its folder", deep, pictures, {longest}, ""},
        {"in a list file", list, pictures, {jpg, png, longest, nowhere, std::string(PATH_MAX - 3, 'c')},
         too_long(beyond)},
        {"a pattern one byte too long", beyond, jpgs, {}, too_long(beyond)},
        {"a folder too deep for its pattern", too_deep, jpgs, {}, too_long(too_deep)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const Gathered g = gather(c.arg, c.folders);
        EXPECT_EQ(g.paths, c.paths);
        std::vector<std::string> names;
        for (const std::string &p : c.paths) names.push_back(base(p));
        EXPECT_EQ(g.names, names);
        EXPECT_EQ(g.out, c.out);
    }
}
