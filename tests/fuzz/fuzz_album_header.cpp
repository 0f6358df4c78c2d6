// Fuzz target: a web list as the album reads it: its blocks, the header of each read by the
// HTML5 parsing rules and written out again, and its text made safe for a page.
#include <cstdlib>

#include "album/album_html.h"
#include "album/weblist.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> warnings;
    for (const WEBLIST_BLOCK &b : weblist_parse(text, &warnings)) {
        const ALBUM_HEADER h = album_header_split(b.settings.header);
        // What the album writes is text it takes as it is: read again, it stays the same.
        if (album_to_utf8(h.body) != h.body || album_to_utf8(h.title) != h.title) std::abort();
    }
    const std::string utf8 = album_to_utf8(text);
    if (album_to_utf8(utf8) != utf8) std::abort();
    album_isolate(utf8);
    return 0;
}
