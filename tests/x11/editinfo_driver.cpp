// Opens the real edit window on one picture, as the editing run does, for the end-to-end
// tests under Xvfb. Commands, one a line on standard input:
//   open        opens the window with the record as the last window left it; prints
//               "result: R crop: W H X Y cropped: C gamma: G contrast: C rotation: R pos: X Y"
//   ref FILE    writes the preview of the record as it is now, rendered by the same bitmap
//               code into an in-memory window, as a binary PPM
//   quit        ends
// The picture is read (stored edits, then pixels) the first time a command needs it.
// Arguments: PICTURE [MAXDIM [AR]]. Every line printed is flushed at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kadrex/cmdline.h"
#include "bmp/bmp.h"
#include "edit/edit_state.h"
#include "edit/edit_window.h"
#include "edit/preview.h"
#include "files/wfile_path.h"
#include "picinfo/picinfo_read.h"
#include "support/mem_window.h"

namespace {

bool write_reference(const char *file, const PICINFO &rec, BMPIMAGE *picture, int max)
{
    // A window state of its own, rendered the way a paint does.
    MemWindowScript script;
    MemWindow window(&script, 0, 0);
    EditState st;
    st.gei = rec;
    st.bmp = picture;
    st.maxdim = max;
    st.winxoff = SM_CXFRAME;
    st.winyoff = SM_CXFRAME + SM_CYSIZE + 1;
    display_edited_bitmap(st, &window); // sizes the window
    display_edited_bitmap(st, &window); // and draws into it

    FILE *f = std::fopen(file, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", window.width(), window.height());
    std::fwrite(window.pixels().data(), 1, window.pixels().size(), f);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: editinfo_driver PICTURE [MAXDIM [AR]]\n");
        return 2;
    }
    const int max = argc > 2 ? std::atoi(argv[2]) : 800;
    EditState st; // the window's state from one window to the next
    st.ar = argc > 3 ? std::atof(argv[3]) : -1.0;

    PICINFO rec{};
    rec.path = argv[1];
    rec.name = rec.path;
    wfile_noslash(rec.name.data(), nullptr);
    rec.name.resize(std::strlen(rec.name.c_str()));
    BMPIMAGE picture;
    std::memset(&picture, 0, sizeof picture);
    bmp_init(&picture);
    bmp_set_type(&picture, BMP_TYPE_WINDIB);
    bool read = false;
    // The picture is read once, the first time it is needed: its stored edits, then its pixels.
    auto ensure_read = [&]() {
        if (!read && picinfo_read(&rec, &picture, PICINFO_READ_INFO, nullptr) == 0 && picinfo_read(&rec, &picture, PICINFO_READ_PIXELS, nullptr) == 0)
            read = true;
        if (!read) std::printf("error: cannot read %s\n", rec.path.c_str());
        return read;
    };

    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strcmp(line, "quit") == 0) break;
        if (std::strcmp(line, "open") == 0) {
            if (!ensure_read()) {
                std::fflush(stdout);
                continue;
            }
            const int r = get_editinfo(st, &rec, max, &picture);
            std::printf("result: %c crop: %d %d %d %d cropped: %d gamma: %g contrast: %g rotation: %g pos: %d %d\n",
                        r < 0 ? '-' : r, rec.crop_width, rec.crop_height, rec.crop_x, rec.crop_y, rec.cropped,
                        rec.gamma, rec.contrast, rec.rotation, st.wxpos, st.wypos);
        } else if (std::strncmp(line, "ref ", 4) == 0) {
            std::printf(ensure_read() && write_reference(line + 4, rec, &picture, max) ? "ref: written\n"
                                                                                        : "ref: failed\n");
        } else {
            std::printf("line: %s\n", line);
        }
        std::fflush(stdout);
    }
    bmp_free(&picture);
    std::printf("bye\n");
    return 0;
}
