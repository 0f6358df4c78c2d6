// Fuzz target: the command line with list files. The input is the arguments, one a line, then
// "KXSF" and the text of the list file "list.txt". The arguments are read in a small folder of
// pictures and subfolders; a pass that fills records must never store more than it counted.
#include <memory>
#include <unistd.h>
#include <vector>

#include "kadrex/cmdline.h"
#include "fuzz_split.h"
#include "fuzz_util.h"

namespace {

void make_tree()
{
    static const bool made = [] {
        const std::string &root = fz::folder();
        for (const char *dir : {"pics", "pics/sub", "pics/empty", "more.jpg"})
            ::mkdir((root + "/" + dir).c_str(), 0755);
        for (const char *name : {"a.jpg", "B.JPG", "c.jpeg", "pics/d.jpg", "pics/e.jpg", "pics/notes.txt",
                                 "pics/sub/f.jpg", "other.png", "list2.txt"})
            fz::write(name, "\xff\xd8\xff\xd9");
        fz::write("list2.txt", "a.jpg\npics/d.jpg\n");
        if (::chdir(root.c_str()) != 0) std::abort();
        return true;
    }();
    (void)made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    make_tree();
    const fz::Parts parts = fz::split(data, size);
    fz::write("list.txt", std::string(parts.second));

    std::vector<std::string> args{"kadrex"};
    std::string_view rest = parts.first;
    while (!rest.empty() && args.size() < 64) {
        size_t end = rest.find('\n');
        std::string arg(rest.substr(0, end));
        args.push_back(arg.c_str());
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int count = 0, start = 0, maxdim = KADREX_MAXDIM_DEFAULT;
    double ar = -1;
    parse_cmdline(static_cast<int>(args.size()), argv.data(), &count, &start, &maxdim, &ar, nullptr);
    if (count < 0 || maxdim < KADREX_MAXDIM_MIN || maxdim > KADREX_MAXDIM_MAX) std::abort();
    if (count > 100000) return 0;
    std::unique_ptr<PICINFO[]> records(new PICINFO[static_cast<size_t>(count) + 1]);
    int stored = count;
    int s2 = 0, m2 = 0;
    parse_cmdline(static_cast<int>(args.size()), argv.data(), &stored, &s2, &m2, &ar, records.get());
    if (stored < 0 || stored > count) std::abort();
    for (size_t i = 0; i < static_cast<size_t>(stored); ++i)
        if (records[i].path.find('\0') != std::string::npos || records[i].name.find('\0') != std::string::npos)
            std::abort(); // no name holds a NUL byte
    return 0;
}
