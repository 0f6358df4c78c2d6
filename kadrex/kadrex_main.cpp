#include "kadrex/kadrex_main.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "kadrex/cmdline.h"
#include "kadrex/edit_loop.h"
#include "kadrex/usage.h"
#include "console/console.h"
#include "mem/zyq_mem.h"
#include "picinfo/date_sort.h"

int kadrex_main(int argc, char **argv)
{
    zyq_mem_set_report(console_print);
    print_banner();
    if (argc < 2) return show_usage();

    int count = 0, start = 0, maxdim = KADREX_MAXDIM_DEFAULT;
    double ar = -1.0; // no forced crop aspect ratio
    parse_cmdline(argc, argv, &count, &start, &maxdim, &ar, nullptr);
    if (count == 0) {
        std::printf("No images specified.\n");
        return end_run(nullptr, 0);
    }

    // The records, each constructed empty (their names are strings). One array stays within
    // the size of any one block of the program, as the memory wrappers keep it.
    const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(PICINFO));
    std::unique_ptr<PICINFO[]> held;
    if (bytes <= INT32_MAX) held.reset(new (std::nothrow) PICINFO[static_cast<size_t>(count)]());
    PICINFO *pics = held.get();
    if (!pics) {
        std::printf("No memory to hold picture names.\n");
        sys_enter_to_exit(KADREX_CLOSE_PROMPT);
        return ZYQ_MEM_EXIT_NO_MEMORY;
    }

    int stored = count;
    parse_cmdline(argc, argv, &stored, &start, &maxdim, &ar, pics);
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
        const int ended = edit_pictures(pics, count, start, maxdim, ar);
        if (ended == ZYQ_MEM_EXIT_NO_MEMORY) {
            // Memory ran out: the run ends here, as the report says.
            zyq_mem_report_end();
            status = ZYQ_MEM_EXIT_NO_MEMORY;
        } else {
            status = end_run(pics, count);
            if (ended == 1) status = 1;
        }
    }
    return status;
}
