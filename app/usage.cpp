// Provisional: replaced by the full banner and usage screens.
#include "app/usage.h"

#include "console/console.h"

void print_banner()
{
    aprintf("\x1b[1m\x1b[36mKadrex v%s, %s, compiled %s\x1b[0m\x1b[37m\n\n", "1.08", KADREX_MAKER_WEB_ADDRESS,
            "Jul  9 2011");
}

int show_usage() { return 0; }
