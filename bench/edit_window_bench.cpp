// The edit window on a 24-megapixel photo, in a real window (X11; run it under Xvfb):
//   - the re-render after a key: crop, scale to 800, turn, gamma, contrast, and the display,
//     up to the point where the X server has drawn it (XSync);
//   - the same pixels shown again (a paint: the rendering kept), which is only the putting of
//     the pixels to the server: run it on a server with MIT-SHM and on one without;
//   - the first show of a picture: reading its stored edits and size, decoding it at the scale
//     the window needs (as the editing run does), the first rendering and the display of a new
//     window;
//   - a zoom (x) on a 5 % crop: from the key to the sharp view on the screen, its part decoded
//     alone off the window's thread (the coarse view shown first).
//
//   edit_window_bench --photo=FILE.jpg [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bmp/bmp.h"
#include "decode/picture_formats.h"
#include "edit/edit_state.h"
#include "edit/preview.h"
#include "edit/preview_detail.h"
#include "picinfo/picinfo_read.h"
#include "platform/window.h"

namespace {

std::string photo_path;

struct Picture {
    PICINFO rec{};
    BMPIMAGE bmp{};
    Picture()
    {
        bmp_init(&bmp);
        bmp_set_type(&bmp, BMP_TYPE_WINDIB);
        rec.path = photo_path;
        rec.name = "photo.jpg";
    }
    ~Picture() { bmp_free(&bmp); }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    int full_width = 0, full_height = 0;
    // As the editing run reads a picture for its window: the record and size first, then the
    // pixels at the DCT scale an 800-pixel window needs, the record read against the full size.
    bool read()
    {
        if (picinfo_read(&rec, &bmp, PICINFO_READ_INFO, nullptr) != 0) return false;
        full_width = bmp.width;
        full_height = bmp.height;
        const PictureFormat *format = decode_format_for_name(rec.path);
        if (format == nullptr || format->read_scaled == nullptr ||
            format->read_scaled(&bmp, rec.path.c_str(), preview_decode_eighths(rec, 800)) != 0)
            return false;
        BMPIMAGE size;
        std::memset(&size, 0, sizeof size);
        size.width = full_width;
        size.height = full_height;
        return picinfo_read(&rec, &size, PICINFO_READ_DECODED, nullptr) == 0;
    }
};

// Sets the window state as get_editinfo does when it opens a window.
void open_state(EditState &st, PICINFO *rec, BMPIMAGE *picture)
{
    st.gei = *rec;
    st.ei_org = rec;
    st.bmp = picture;
    st.full_width = rec->width;
    st.full_height = rec->height;
    st.maxdim = 800;
    st.winxoff = SM_CXFRAME;
    st.winyoff = SM_CXFRAME + SM_CYSIZE + 1;
}

// The edit window's state for the picture, and its window sized, drawn and shown; none (the
// benchmark skipped) without a display.
std::unique_ptr<WinWindow> show_window(benchmark::State &state, EditState &st, Picture *pic)
{
    open_state(st, &pic->rec, &pic->bmp);
    std::unique_ptr<WinWindow> window = win_create_window("Kadrex bench", 0, 0);
    if (!window) {
        state.SkipWithError("no window: is DISPLAY set?");
        return nullptr;
    }
    display_edited_bitmap(st, window.get());
    window->show();
    return window;
}

void BM_ReRenderAfterKey(benchmark::State &state)
{
    Picture pic;
    if (!pic.read()) {
        state.SkipWithError("cannot read the photo");
        return;
    }
    // A crop of most of the picture, turned a quarter, with gamma and contrast.
    pic.rec.crop_x = pic.full_width / 10;
    pic.rec.crop_y = pic.full_height / 12;
    pic.rec.crop_width = pic.full_width * 8 / 10;
    pic.rec.crop_height = pic.full_height * 8 / 10;
    pic.rec.rotation = 90;
    pic.rec.contrast = 1.2;
    EditState st;
    std::unique_ptr<WinWindow> window = show_window(state, st, &pic);
    if (!window) return;
    window->sync();
    int n = 0;
    for (auto _ : state) {
        st.gei.gamma = (n++ & 1) ? 1.1 : 1.2; // as "j" and "k" change it
        display_edited_bitmap(st, window.get());
        window->sync();
    }
    window->destroy();
    bmp_free(&st.wbmp);
}
BENCHMARK(BM_ReRenderAfterKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PaintAgain(benchmark::State &state)
{
    Picture pic;
    if (!pic.read()) {
        state.SkipWithError("cannot read the photo");
        return;
    }
    EditState st;
    std::unique_ptr<WinWindow> window = show_window(state, st, &pic);
    if (!window) return;
    display_edited_bitmap(st, window.get());
    window->sync();
    for (auto _ : state) {
        display_edited_bitmap(st, window.get()); // the rendering kept: the pixels put again
        window->sync();
    }
    window->destroy();
    bmp_free(&st.wbmp);
}
BENCHMARK(BM_PaintAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ZoomToSharp(benchmark::State &state)
{
    Picture pic;
    if (!pic.read()) {
        state.SkipWithError("cannot read the photo");
        return;
    }
    EditState st;
    std::unique_ptr<WinWindow> window = show_window(state, st, &pic);
    if (!window) return;
    window->sync();
    st.ticking = true;
    // 5 % of the picture's area, off its centre.
    const int cw = static_cast<int>(pic.full_width * 0.2236), ch = static_cast<int>(pic.full_height * 0.2236);
    for (auto _ : state) {
        state.PauseTiming();
        preview_detail_drop(st);
        preview_forget(st);
        st.gei = pic.rec;
        display_edited_bitmap(st, window.get());
        window->sync();
        st.gei.crop_x = pic.full_width / 3;
        st.gei.crop_y = pic.full_height / 3;
        st.gei.crop_width = cw;
        st.gei.crop_height = ch;
        state.ResumeTiming();
        // As "x" does: the coarse view at once, then the sharp one when its part arrives.
        const bool coarse = preview_detail_want(st) != 0;
        display_edited_bitmap(st, window.get());
        window->sync();
        if (coarse) {
            while (preview_detail_arrived(st) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            display_edited_bitmap(st, window.get());
            window->sync();
        }
    }
    // 1 when the last sharp view came from the part decoded alone.
    state.counters["sharp_from_part"] = preview_detail_covers(st, st.gei, pic.full_width, pic.full_height) ? 1 : 0;
    preview_detail_drop(st);
    window->destroy();
    bmp_free(&st.wbmp);
}
BENCHMARK(BM_ZoomToSharp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FirstShow(benchmark::State &state)
{
    for (auto _ : state) {
        Picture pic;
        if (!pic.read()) {
            state.SkipWithError("cannot read the photo");
            return;
        }
        EditState st;
        std::unique_ptr<WinWindow> window = show_window(state, st, &pic);
        if (!window) return;
        display_edited_bitmap(st, window.get()); // the paint that showing the window asks for
        window->sync();
        state.PauseTiming();
        window->destroy();
        bmp_free(&st.wbmp);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--photo=", 8) == 0) photo_path = argv[i] + 8;
    if (photo_path.empty()) {
        std::fprintf(stderr, "usage: edit_window_bench --photo=FILE.jpg [benchmark flags]\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
