#include "app/kadrex_main.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/cmdline.h"
#include "app/usage.h"
#include "console/console.h"
#include "files/wfile_path.h"
#include "mem/zyq_mem.h"
#include "picinfo/date_sort.h"

namespace {

// The web list is appended to "weblist.txt" in this folder under the user's home folder,
// when that folder exists.
constexpr const char KADREX_WEBLIST_FOLDER[] = "kadrex-web";

constexpr const char CLOSE_PROMPT[] = "\x1b[1m\x1b[32mPress <ENTER> to close this window.\x1b[0m\x1b[37m";

constexpr const char WEBLIST_TEMPLATE[] = "include:\n"
                                          "<HTML>\n"
                                          "<HEAD><TITLE>Title</TITLE></HEAD>\n"
                                          "\n"
                                          "<BODY bgcolor=#c0ffff>\n"
                                          "<center><h1>Title</h1>\n"
                                          "<center>\n"
                                          "<table width=85% border=0><tr><td>\n"
                                          "<p align=center>\n"
                                          "Description.</p>\n"
                                          "\n"
                                          "</td></tr></table>\n"
                                          "</center>\n"
                                          "includeend:\n"
                                          "columns: 4\n"
                                          "table:\n"
                                          "thumbheight: 150\n"
                                          "thumbwidth: -1\n"
                                          "home:\n"
                                          "date: yes\n"
                                          "time: no\n"
                                          "whipped:  -\n"
                                          "picsize: no\n"
                                          "hi-res: no\n"
                                          "medwidth:  800\n"
                                          "medheight: 600\n"
                                          "path: ..\n";

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// Appends the web-list template and every picture's path to the web-list file; nothing
// is written or reported when its folder does not exist or the file cannot be opened.
void append_weblist(const PICINFO *pics, int count)
{
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return;
    char folder[512];
    int n = std::snprintf(folder, sizeof folder, "%s/%s", home, KADREX_WEBLIST_FOLDER);
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder || wfile_status(folder) != 2) return;
    char name[sizeof folder + sizeof "/weblist.txt"];
    wfile_fullname(name, folder, "weblist.txt");
    std::unique_ptr<FILE, FileCloser> f(std::fopen(name, "a"));
    if (!f) return;
    std::fprintf(f.get(), "\n\n");
    std::fputs(WEBLIST_TEMPLATE, f.get());
    for (int i = 0; i < count; ++i) std::fprintf(f.get(), "%s\n", pics[i].path);
}

// The end of every run that got past the usage screens; the web list is written only
// when there is a picture array.
int end_run(const PICINFO *pics, int count)
{
    std::printf("All done.\n");
    if (pics != nullptr) append_weblist(pics, count);
    sys_enter_to_exit(CLOSE_PROMPT);
    return 0;
}

// Stands in for the editing loop until it exists: names the pictures it would edit, in
// order, from the start index.
void list_pictures(const PICINFO *pics, int count, int start)
{
    for (int i = start; i < count; ++i) std::printf("Picture %d of %d: %s\n", i + 1, count, pics[i].path);
}

} // namespace

int kadrex_main(int argc, char **argv)
{
    ar = -1.0;
    print_banner();
    if (argc < 2) return show_usage();

    int count = 0, start = 0, maxdim = KADREX_MAXDIM_DEFAULT;
    parse_cmdline(argc, argv, &count, &start, &maxdim, nullptr);
    if (count == 0) {
        std::printf("No images specified.\n");
        return end_run(nullptr, 0);
    }

    PICINFO *pics = nullptr;
    int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(PICINFO));
    if (bytes > INT32_MAX || !zyq_mem_alloc(&pics, static_cast<int32_t>(bytes))) {
        std::printf("No memory to hold picture names.\n");
        sys_enter_to_exit(CLOSE_PROMPT);
        return 10;
    }

    int stored = count;
    parse_cmdline(argc, argv, &stored, &start, &maxdim, pics);
    if (stored != count) {
        std::printf("WARNING!  Internal error on second pass!\n");
        std::printf("Pics found on first pass = %d.\n", count);
        std::printf("Pics found on second pass = %d.\n", stored);
    }
    int status;
    if (stored < 1) {
        status = end_run(nullptr, 0);
    } else {
        count = stored;
        picinfo_date_sort(pics, count);
        list_pictures(pics, count, start);
        status = end_run(pics, count);
    }
    zyq_mem_free(&pics, "kadrex_main");
    return status;
}
