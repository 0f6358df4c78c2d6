// Opens the real edit window on one picture, as the editing run does, for the end-to-end
// tests under Xvfb. Commands, one a line on standard input:
//   open        opens the window with the record as the last window left it; prints
//               "result: R crop: W H X Y cropped: C gamma: G contrast: C rotation: R pos: X Y"
//   ref FILE    writes the preview of the record as it is now, rendered by the same bitmap
//               code from the full decoding into an in-memory window, as a binary PPM
//   coarse FILE the same rendered from the picture the window was given (decoded smaller
//               under EDITINFO_REDUCED)
//   quit        ends
// The picture is read (stored edits, then pixels) the first time a command needs it.
// Arguments: PICTURE [MAXDIM [AR]]. Every line printed is flushed at once.
// Environment: EDITINFO_REDUCED=1 gives the window the picture decoded at the scale its view
// needs, as the editing run does; EDITINFO_HOLD=FILE holds a zoom's finer decoding until FILE
// exists (and removes it), so that a test can look at the coarse view first.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kadrex/cmdline.h"
#include <unistd.h>

#include "bmp/bmp.h"
#include "decode/picture_formats.h"
#include "edit/edit_state.h"
#include "edit/edit_window.h"
#include "edit/preview.h"
#include "files/wfile_path.h"
#include "picinfo/picinfo_read.h"
#include "support/mem_window.h"

namespace {

bool write_reference(const char *file, const PICINFO &rec, BMPIMAGE *picture, int max, int full_width = 0,
                     int full_height = 0)
{
    // A window state of its own, rendered the way a paint does.
    MemWindowScript script;
    MemWindow window(&script, 0, 0);
    EditState st;
    st.gei = rec;
    st.bmp = picture;
    st.maxdim = max;
    st.full_width = full_width;
    st.full_height = full_height;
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
    BMPIMAGE full;
    std::memset(&full, 0, sizeof full);
    bmp_init(&full);
    bmp_set_type(&full, BMP_TYPE_WINDIB);
    const char *reduced = std::getenv("EDITINFO_REDUCED");
    const bool decode_reduced = reduced != nullptr && std::strcmp(reduced, "1") == 0;
    int full_width = 0, full_height = 0;
    bool read = false;
    // The picture is read once, the first time it is needed: its stored edits, then its pixels
    // (at full size, and for the window, under EDITINFO_REDUCED, at the scale its view needs).
    auto ensure_read = [&]() {
        if (!read && picinfo_read(&rec, &full, PICINFO_READ_INFO, nullptr) == 0 &&
            picinfo_read(&rec, &full, PICINFO_READ_PIXELS, nullptr) == 0) {
            read = true;
            const PictureFormat *format = decode_format_for_name(rec.path.c_str());
            if (decode_reduced && format != nullptr && format->read_scaled != nullptr) {
                full_width = full.width;
                full_height = full.height;
                read = format->read_scaled(&picture, rec.path.c_str(), preview_decode_eighths(rec, max)) == 0;
            } else {
                read = bmp_copy(&picture, &full) == 1;
            }
        }
        if (!read) std::printf("error: cannot read %s\n", rec.path.c_str());
        return read;
    };
    if (const char *hold = std::getenv("EDITINFO_HOLD")) {
        const std::string release = hold;
        st.before_detail = [release](const std::atomic<bool> &cancel) {
            // Bounded: only a test that never lets go waits this long.
            for (int i = 0; i < 60000 && !cancel.load() && ::access(release.c_str(), F_OK) != 0; ++i) ::usleep(1000);
            std::remove(release.c_str());
        };
    }

    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strcmp(line, "quit") == 0) break;
        if (std::strcmp(line, "open") == 0) {
            if (!ensure_read()) {
                std::fflush(stdout);
                continue;
            }
            const int r = get_editinfo(st, &rec, max, &picture, full_width, full_height);
            std::printf("result: %c crop: %d %d %d %d cropped: %d gamma: %g contrast: %g rotation: %g pos: %d %d\n",
                        r < 0 ? '-' : r, rec.crop_width, rec.crop_height, rec.crop_x, rec.crop_y, rec.cropped,
                        rec.gamma, rec.contrast, rec.rotation, st.wxpos, st.wypos);
        } else if (std::strncmp(line, "ref ", 4) == 0) {
            std::printf(ensure_read() && write_reference(line + 4, rec, &full, max) ? "ref: written\n"
                                                                                     : "ref: failed\n");
        } else if (std::strncmp(line, "coarse ", 7) == 0) {
            std::printf(ensure_read() && write_reference(line + 7, rec, &picture, max, full_width, full_height)
                            ? "ref: written\n"
                            : "ref: failed\n");
        } else {
            std::printf("line: %s\n", line);
        }
        std::fflush(stdout);
    }
    bmp_free(&picture);
    bmp_free(&full);
    std::printf("bye\n");
    return 0;
}
