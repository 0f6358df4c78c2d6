#include "app/kadrex_main.h"

#include <cstdio>

#include "app/usage.h"
#include "console/console.h"

int kadrex_main(int argc, char **argv)
{
    print_banner();
    if (argc < 2) return show_usage();
    std::printf("No images specified.\n");
    std::printf("All done.\n");
    sys_enter_to_exit("\x1b[1m\x1b[32mPress <ENTER> to close this window.\x1b[0m\x1b[37m");
    return 0;
}
