// The edit window on the in-memory window: the selection geometry, the preview, the display
// of bitmaps, and every key, drag and close of get_editinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "kadrex/cmdline.h"
#include "support/bmp_pictures.h"
#include "console/console.h"
#include "edit/bmp_show.h"
#include "edit/crop_geometry.h"
#include "edit/edit_state.h"
#include "edit/edit_window.h"
#include "edit/preview.h"
#include "support/mem_window.h"
#include "support/same_record.h"
#include "support/fixtures.h"

namespace {

using kt::Bytes;
using kt::Pic;

// A picture whose every pixel differs from its neighbours, so misplaced pixels show.
Bytes gradient(int w, int h)
{
    Bytes rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = static_cast<uint8_t>((x + 2 * y) & 0xFF);
        }
    return rgb;
}

// A record as the driver hands it to the window: the size and no crop.
PICINFO record_for(int w, int h)
{
    PICINFO p{};
    p.gamma = p.contrast = 1.0;
    p.quality = 90;
    p.width = w;
    p.height = h;
    p.crop_width = w;
    p.crop_height = h;
    p.path = "pic.jpg";
    p.name = "pic.jpg";
    return p;
}

// Every test starts a fresh run: the window state as at program start, in-memory windows.
class EditWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_window_install(&script);
    }
    void TearDown() override
    {
        mem_window_install(nullptr);
    }
    // The decoded picture, as the driver keeps it (bottom-up B, G, R).
    void picture(int w, int h)
    {
        kt::make24(pic.get(), w, h, BMP_TYPE_WINDIB, gradient(w, h));
    }
    int edit(PICINFO *rec, int max = 600) { return get_editinfo(st, rec, max, pic.get()); }
    void add(std::initializer_list<MemEvent> evs)
    {
        for (const auto &e : evs) script.events.push_back(e);
    }
    // A drag with the left button from (x0, y0) to (x1, y1), then the button released there.
    void drag(int x0, int y0, int x1, int y1)
    {
        add({MemEvent::mouse(x0, y0, 0), MemEvent::mouse(x0, y0, 1), MemEvent::mouse(x1, y1, 1),
             MemEvent::mouse(x1, y1, 0)});
    }

    MemWindowScript script;
    Pic pic{BMP_TYPE_WINDIB};
    EditState st; // the window's state, as a fresh run starts it
};

// ---- display sizes -------------------------------------------------------------------

struct SizeCase {
    int w, h;           // picture
    int cx, cy, cw, ch; // crop
    double rotation;
    int maxdim;
    int wdisp, hdisp;
};

TEST_F(EditWindow, DisplayedSizeFollowsCropRotationAndMaxdim)
{
    const SizeCase cases[] = {
        {900, 600, 0, 0, 900, 600, 0, 600, 600, 400},
        {900, 600, 0, 0, 900, 600, 90, 600, 400, 600},
        {900, 600, 0, 0, 900, 600, 270, 600, 400, 600},
        {900, 600, 0, 0, 900, 600, 180, 600, 600, 400},
        {900, 600, 10, 10, 100, 50, 0, 800, 800, 400},   // enlarged
        {900, 600, 0, 0, 801, 3, 0, 800, 800, 3},        // 3 / (801 / 800) + 0.5 = 3.496...
        {2000, 600, 0, 0, 2000, 1, 0, 800, 800, 1},      // very thin: still one row
        {900, 600, 0, 0, 1, 600, 90, 800, 800, 1},       // very thin, turned
        {900, 600, 800, 500, 300, 300, 0, 600, 600, 600}, // reaching past the edges: cut at them, 100 x 100
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " crop " << c.cw << "x" << c.ch << " r=" << c.rotation);
        picture(c.w, c.h);
        PICINFO rec = record_for(c.w, c.h);
        rec.crop_x = c.cx;
        rec.crop_y = c.cy;
        rec.crop_width = c.cw;
        rec.crop_height = c.ch;
        rec.rotation = c.rotation;
        int seen_w = -1, seen_h = -1;
        add({MemEvent::at([&](MemWindow &w) {
                 seen_w = w.width();
                 seen_h = w.height();
                 EXPECT_EQ(st.wdisp, c.wdisp);
                 EXPECT_EQ(st.hdisp, c.hdisp);
             }),
             MemEvent::key('s')});
        EXPECT_EQ(edit(&rec, c.maxdim), 's');
        EXPECT_EQ(seen_w, c.wdisp);
        EXPECT_EQ(seen_h, c.hdisp);
    }
}

// The window shows the crop resampled, turned, gamma, then contrast: its size and the pixels
// at its corners and centre are fixed values (the picture is the gradient above, so a pixel
// taken from the wrong place or turned the wrong way shows).
TEST_F(EditWindow, PreviewSizesAndPixelsForCropTurnAndTone)
{
    struct Rgb {
        int r, g, b;
        bool operator==(const Rgb &) const = default;
    };
    struct Case {
        int cx, cy, cw, ch;
        double rotation, gamma, contrast;
        int width, height;
        Rgb top_left, top_right, bottom_left, bottom_right, centre;
    } cases[] = {
        {0, 0, 300, 200, 0, 1, 1, 240, 160, {0, 0, 1}, {255, 0, 43}, {0, 255, 142}, {255, 255, 184}, {127, 128, 95}},
        {30, 20, 150, 100, 90, 1.4, 1, 160, 240, {176, 48, 228}, {176, 176, 183}, {48, 48, 101}, {48, 176, 29}, {119, 120, 246}},
        {0, 10, 280, 120, 180, 1, 1.8, 240, 103, {255, 195, 0}, {0, 195, 0}, {255, 0, 4}, {0, 0, 0}, {110, 57, 0}},
        {50, 0, 100, 190, 270, 0.7, -1, 240, 126, {236, 20, 111}, {236, 255, 230}, {161, 20, 251}, {161, 255, 137}, {202, 169, 242}},
        {0, 0, 300, 200, 0, -1, 1, 240, 160, {0, 0, 1}, {255, 0, 43}, {0, 255, 142}, {255, 255, 184}, {127, 128, 95}}, // gamma below 0: no correction
        {30, 20, 150, 100, 45, 1.4, 1, 160, 240, {176, 48, 228}, {176, 176, 183}, {48, 48, 101}, {48, 176, 29}, {119, 120, 246}}, // stored 45: shown as 90
        {50, 0, 100, 190, -90, 0.7, -1, 240, 126, {236, 20, 111}, {236, 255, 230}, {161, 20, 251}, {161, 255, 137}, {202, 169, 242}}, // stored -90: shown as 270
    };
    picture(300, 200);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " gamma " << c.gamma << " contrast " << c.contrast);
        PICINFO rec = record_for(300, 200);
        rec.crop_x = c.cx;
        rec.crop_y = c.cy;
        rec.crop_width = c.cw;
        rec.crop_height = c.ch;
        rec.rotation = c.rotation;
        rec.gamma = c.gamma;
        rec.contrast = c.contrast;

        std::vector<uint8_t> shown;
        int sw = 0, sh = 0;
        add({MemEvent::at([&](MemWindow &w) {
                 shown = w.pixels();
                 sw = w.width();
                 sh = w.height();
             }),
             MemEvent::key('q')});
        EXPECT_EQ(edit(&rec, 240), 'q');
        ASSERT_EQ(sw, c.width);
        ASSERT_EQ(sh, c.height);
        auto at = [&](int x, int y) {
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(sw) + static_cast<size_t>(x)) * 3;
            return Rgb{shown[i], shown[i + 1], shown[i + 2]};
        };
        EXPECT_EQ(at(0, 0), c.top_left);
        EXPECT_EQ(at(sw - 1, 0), c.top_right);
        EXPECT_EQ(at(0, sh - 1), c.bottom_left);
        EXPECT_EQ(at(sw - 1, sh - 1), c.bottom_right);
        EXPECT_EQ(at(sw / 2, sh / 2), c.centre);
    }
}

// ---- selection geometry ----------------------------------------------------------------

// A window of 600 x 400 to draw the selection on, with the state as after a rendering.
class Selection : public EditWindow {
protected:
    void SetUp() override
    {
        EditWindow::SetUp();
        win = std::make_unique<MemWindow>(&script, 0, 0);
        win->set_outer_size(600 + 2 * SM_CXFRAME, 400 + 2 * SM_CXFRAME + SM_CYSIZE + 1);
        st.gei = record_for(900, 600);
        st.wdisp = 600;
        st.hdisp = 400;
        st.cx = st.cy = 0;
        st.cw = 600;
        st.ch = 400;
    }
    void drag_to(int x0, int y0, int x1, int y1)
    {
        rectangle(st, win.get(), x0, y0, RECT_ANCHOR);
        rectangle(st, win.get(), x0, y0, RECT_DRAG);
        rectangle(st, win.get(), x1, y1, RECT_DRAG);
    }
    std::unique_ptr<MemWindow> win;
};

TEST_F(Selection, DragInEveryDirectionSelectsTheSameBox)
{
    const int corners[4][4] = {{10, 20, 110, 70}, {110, 70, 10, 20}, {110, 20, 10, 70}, {10, 70, 110, 20}};
    for (const auto &c : corners) {
        drag_to(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(st.cx, 10);
        EXPECT_EQ(st.cy, 20);
        EXPECT_EQ(st.cw, 100);
        EXPECT_EQ(st.ch, 50);
        EXPECT_EQ(win->title(), "g=1, c=1, r=0, 100x50+10+20");
        rectangle(st, win.get(), 0, 0, RECT_ERASE);
    }
}

TEST_F(Selection, FittingAndForcedAspectRatio)
{
    struct Case {
        double ratio;
        int x0, y0, x1, y1;
        int cx, cy, cw, ch;
    } cases[] = {
        {-1, 10, 20, 110, 40, 10, 20, 100, 20},
        {2, 10, 20, 110, 40, 10, 20, 100, 50},   // 100 x 20 becomes 100 x 50
        {2, 10, 20, 110, 100, 10, 20, 160, 80},  // 100 x 80 becomes 160 x 80
        {2, 10, 20, 110, 20, 10, 20, 0, 0},      // no height: nothing
        {2, 10, 20, 10, 90, 10, 20, 0, 0},       // no width: nothing
        {-1, 500, 300, 700, 500, 500, 300, 100, 100}, // fitted into 600 x 400
        {1, 500, 300, 700, 350, 500, 300, 100, 100},  // fitted first, then forced
        {0.5, 550, 10, 650, 20, 550, 10, 50, 100},    // fitted to 50 wide, then made taller
        {0.25, 580, 350, 640, 360, 580, 320, 20, 80}, // forced past the bottom edge: moved back in
        // Dragged beyond an edge: clamped to the shown picture.
        {-1, 300, 300, -50, -60, 0, 0, 300, 300},
        {-1, 0, 0, 400, 250, 0, 0, 400, 250},
        {-1, -20, 100, 50, 150, 0, 100, 50, 50},
        // The forced box grows from the anchor towards the pointer.
        {1, 100, 100, 10, 90, 10, 10, 90, 90},  // up and left: 90 x 10 becomes 90 x 90 above
        {1, 50, 50, 10, 40, 10, 10, 40, 40},
        {1, 500, 300, 590, 310, 500, 300, 90, 90},
        {1, 30, 30, -100, 20, 0, 0, 30, 30},    // beyond the left edge, then forced upwards
        {2, 300, 200, 100, 190, 100, 100, 200, 100},
        // Forced boxes larger than the picture are shrunk, keeping the ratio.
        {100, 590, 390, 599, 399, 0, 390, 600, 6},
        {0.01, 5, 395, 0, 399, 1, 0, 4, 400},
        {1, 10, 10, 599, 20, 10, 0, 400, 400}, // 589 wide is more than 400 high allows
        // No box of an extreme ratio at least one pixel high or wide fits: nothing.
        {1e6, 10, 10, 300, 200, 10, 10, 0, 0},
        {1e-6, 10, 10, 300, 200, 10, 10, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "st.ar " << c.ratio << " drag " << c.x0 << "," << c.y0 << " " << c.x1 << ","
                                        << c.y1);
        st.ar = c.ratio;
        drag_to(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(st.cx, c.cx);
        EXPECT_EQ(st.cy, c.cy);
        EXPECT_EQ(st.cw, c.cw);
        EXPECT_EQ(st.ch, c.ch);
        rectangle(st, win.get(), 0, 0, RECT_ERASE);
    }
}

TEST_F(Selection, AppliedSelectionBecomesTheCropThroughTheTurn)
{
    struct Case {
        double rotation;
        int wdisp, hdisp;
        int cx, cy, cw, ch;
        int crop_w, crop_h, crop_x, crop_y;
    } cases[] = {
        {0, 600, 400, 60, 40, 300, 200, 450, 300, 90, 60},
        {90, 400, 600, 40, 60, 200, 300, 450, 300, 360, 60},
        {180, 600, 400, 60, 40, 300, 200, 450, 300, 360, 240},
        {270, 400, 600, 40, 60, 200, 300, 450, 300, 90, 240},
        // Any stored turn counts as its nearest quarter turn of whole degrees.
        {45, 400, 600, 40, 60, 200, 300, 450, 300, 360, 60},
        {450, 400, 600, 40, 60, 200, 300, 450, 300, 360, 60},
        {-90, 400, 600, 40, 60, 200, 300, 450, 300, 90, 240},
        {-180.5, 600, 400, 60, 40, 300, 200, 450, 300, 360, 240},
        {-1e300, 600, 400, 60, 40, 300, 200, 450, 300, 90, 60},
        {std::nan(""), 600, 400, 60, 40, 300, 200, 450, 300, 90, 60},
        // At or beyond the left and top edges: clamped to the picture and applied.
        {0, 600, 400, 0, 40, 300, 200, 450, 300, 0, 60},
        {0, 600, 400, 60, 0, 300, 200, 450, 300, 90, 0},
        {0, 600, 400, -5, 40, 300, 200, 443, 300, 0, 60}, // right edge 295: 442.5 rounds to 443
        {0, 600, 400, -50, -50, 700, 500, 900, 600, 0, 0}, // all of it: the whole picture
        {0, 600, 400, 500, 300, 300, 300, 150, 150, 750, 450},
        {90, 400, 600, -10, -10, 50, 50, 60, 60, 840, 0},
        // Not applied: no size, no selection, the whole picture, or outside the picture.
        {0, 600, 400, 60, 40, 0, 0, 900, 600, 0, 0},
        {0, 600, 400, 60, 40, 300, 0, 900, 600, 0, 0},
        {0, 600, 400, -1, -1, -1, -1, 900, 600, 0, 0},
        {0, 600, 400, 0, 0, 600, 400, 900, 600, 0, 0},
        {0, 600, 400, -50, 40, 50, 50, 900, 600, 0, 0},
        {0, 600, 400, 600, 40, 50, 50, 900, 600, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " selection " << c.cx << "," << c.cy);
        st.gei = record_for(900, 600);
        st.gei.rotation = c.rotation;
        st.wdisp = c.wdisp;
        st.hdisp = c.hdisp;
        st.cx = c.cx;
        st.cy = c.cy;
        st.cw = c.cw;
        st.ch = c.ch;
        apply_crop_values(st);
        EXPECT_EQ(st.gei.crop_width, c.crop_w);
        EXPECT_EQ(st.gei.crop_height, c.crop_h);
        EXPECT_EQ(st.gei.crop_x, c.crop_x);
        EXPECT_EQ(st.gei.crop_y, c.crop_y);
    }
}

TEST_F(Selection, SecondSelectionNarrowsTheFirst)
{
    st.gei.crop_x = 90;
    st.gei.crop_y = 60;
    st.gei.crop_width = 450;
    st.gei.crop_height = 300;
    st.cx = 60;
    st.cy = 40;
    st.cw = 300;
    st.ch = 200;
    apply_crop_values(st); // 450 x 300 shown at 600 x 400: a factor of 0.75
    EXPECT_EQ(st.gei.crop_x, 90 + 45);
    EXPECT_EQ(st.gei.crop_y, 60 + 30);
    EXPECT_EQ(st.gei.crop_width, 225);
    EXPECT_EQ(st.gei.crop_height, 150);
}

TEST_F(Selection, FinaliseTakesTheDrawnBoxOrTheWholePicture)
{
    rectangle(st, win.get(), 0, 0, RECT_FINALISE);
    EXPECT_EQ((std::vector<int>{st.cx, st.cy, st.cw, st.ch}), (std::vector<int>{0, 0, 600, 400}));
    drag_to(200, 150, 100, 100);
    st.cx = st.cy = st.cw = st.ch = -7;
    rectangle(st, win.get(), 0, 0, RECT_FINALISE);
    EXPECT_EQ((std::vector<int>{st.cx, st.cy, st.cw, st.ch}), (std::vector<int>{100, 100, 100, 50}));
    // Once erased (a repaint, a key), finalising gives the whole picture again.
    rectangle(st, win.get(), 0, 0, RECT_ERASE);
    rectangle(st, win.get(), 0, 0, RECT_FINALISE);
    EXPECT_EQ((std::vector<int>{st.cx, st.cy, st.cw, st.ch}), (std::vector<int>{0, 0, 600, 400}));
}

TEST_F(Selection, NothingHappensBeforeTheFirstRendering)
{
    st.wdisp = -1;
    st.cw = -1;
    drag_to(10, 20, 110, 70);
    EXPECT_EQ(st.cw, -1);
    rectangle(st, win.get(), 0, 0, RECT_FINALISE);
    EXPECT_EQ(st.cw, -1);
}

TEST_F(Selection, XorFiguresDrawnAndErasedLeaveThePictureAsItWas)
{
    picture(600, 400);
    bmp_show_bmp(pic.get(), win.get(), 0, 0);
    const std::vector<uint8_t> before = win->pixels();

    ASSERT_EQ(cross_hair(st, win.get(), 100, 50, CROSS_DRAW), 1);
    EXPECT_EQ(win->title(), "g=1, c=1, r=0, 600x400+100+50");
    // The lines invert the picture: row 50 and column 100, the crossing inverted twice.
    const uint8_t *p = win->px(300, 50);
    const uint8_t *q = &before[(50 * 600 + 300) * 3];
    EXPECT_EQ(p[0], q[0] ^ 0xFF);
    EXPECT_EQ(win->px(100, 50)[0], before[(50 * 600 + 100) * 3]);
    EXPECT_EQ(win->px(101, 51)[0], before[(51 * 600 + 101) * 3]);
    cross_hair(st, win.get(), 0, 0, CROSS_ERASE);
    EXPECT_EQ(win->pixels(), before);

    drag_to(10, 20, 110, 70);
    // Corners drawn once each: the top-left corner inverted, the inside untouched.
    EXPECT_EQ(win->px(10, 20)[1], before[(20 * 600 + 10) * 3 + 1] ^ 0xFF);
    EXPECT_EQ(win->px(110, 70)[1], before[(70 * 600 + 110) * 3 + 1] ^ 0xFF);
    EXPECT_EQ(win->px(60, 45)[1], before[(45 * 600 + 60) * 3 + 1]);
    drag_to(300, 300, 5, 5); // a new drag wipes the old box
    rectangle(st, win.get(), 0, 0, RECT_ERASE);
    EXPECT_EQ(win->pixels(), before);

    // Both at once, erased in either order.
    cross_hair(st, win.get(), 30, 30, CROSS_DRAW);
    drag_to(20, 20, 80, 90);
    cross_hair(st, win.get(), 0, 0, CROSS_ERASE);
    rectangle(st, win.get(), 0, 0, RECT_ERASE);
    EXPECT_EQ(win->pixels(), before);
}

TEST_F(Selection, NoDeviceContextDrawsNothing)
{
    script.no_device_context = true;
    EXPECT_EQ(cross_hair(st, win.get(), 10, 10, CROSS_DRAW), 0);
    drag_to(10, 20, 110, 70);
    EXPECT_EQ(st.cw, 600);
}

// ---- bitmap display --------------------------------------------------------------------

TEST_F(Selection, ShowBmpDrawsEveryLayoutAndDepthAndLeavesTheRecordAsItCame)
{
    const int w = 5, h = 3; // rows of 15 bytes: not a multiple of 4
    const Bytes rgb = gradient(w, h);
    Bytes idx(w * h), pal(256 * 3);
    for (int i = 0; i < w * h; i++) idx[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 17);
    for (int i = 0; i < 256; i++) {
        pal[static_cast<size_t>(i * 3)] = static_cast<uint8_t>(i);
        pal[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>(255 - i);
        pal[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>(i / 2);
    }
    for (int bpp : {24, 8})
        for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, layout " << type);
            Pic b(type);
            if (bpp == 24) kt::make24(b.get(), w, h, type, rgb);
            else kt::make8(b.get(), w, h, type, idx, pal);
            const std::vector<uint8_t> bytes(b->data, b->data + bmp_needed_size(w, h, bpp));
            win->set_outer_size(w + 2 * SM_CXFRAME, h + 2 * SM_CXFRAME + SM_CYSIZE + 1);
            ASSERT_EQ(bmp_show_bmp(b.get(), win.get(), 0, 0), BMP_SHOW_DRAWN);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    for (int k = 0; k < 3; k++) {
                        const int want = bpp == 24 ? rgb[static_cast<size_t>((y * w + x) * 3 + k)] : pal[static_cast<size_t>(idx[static_cast<size_t>(y * w + x)] * 3 + k)];
                        ASSERT_EQ(win->px(x, y)[k], want) << x << "," << y;
                    }
            EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + bytes.size()), bytes);
        }
}

TEST_F(Selection, PaletteStepsFillALogicalPaletteFromTheBitmap)
{
    Bytes idx(15), pal(256 * 3);
    for (int i = 0; i < 256; i++) {
        pal[static_cast<size_t>(i * 3)] = static_cast<uint8_t>(i);
        pal[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>(255 - i);
        pal[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>(i / 2);
    }
    Pic b(BMP_TYPE_TOPDOWN);
    kt::make8(b.get(), 5, 3, BMP_TYPE_TOPDOWN, idx, pal);
    Bmp8Palette palette;
    ASSERT_EQ(bmp8_win32_palette_init(&palette), 1);
    ASSERT_NE(palette.data, nullptr);
    EXPECT_EQ(palette.data->palVersion, 0x300);
    EXPECT_EQ(palette.data->palNumEntries, 256);
    EXPECT_EQ(palette.made, 0);
    bmp8_win32_palette_set(&palette, b.get());
    EXPECT_EQ(palette.made, 1);
    EXPECT_EQ(palette.data->palPalEntry[3][1], 252);
    bmp8_win32_palette_free(&palette);
    EXPECT_EQ(palette.data, nullptr);
    EXPECT_EQ(palette.made, 0);
}

TEST_F(Selection, ShowBmpWithoutDeviceContextGivesFour)
{
    picture(20, 10);
    const std::vector<uint8_t> bytes(pic->data, pic->data + pic->size_allocated);
    script.no_device_context = true;
    EXPECT_EQ(bmp_show_bmp(pic.get(), win.get(), 0, 0), BMP_SHOW_CANNOT_DRAW);
    EXPECT_EQ(bmp_show_bmp(pic.get(), nullptr, 0, 0), BMP_SHOW_CANNOT_DRAW);
    EXPECT_EQ(std::vector<uint8_t>(pic->data, pic->data + pic->size_allocated), bytes);
}

// ---- keys, mouse and the ends of the window ---------------------------------------------

struct KeyCase {
    const char *keys; // typed before the end key
    double gamma, contrast, rotation; // stored before
    double want_gamma, want_contrast, want_rotation;
};

TEST_F(EditWindow, ToneAndTurnKeys)
{
    const KeyCase cases[] = {
        {"j", 1, 1, 0, 1.1, 1, 0},
        {"k", 1, 1, 0, 0.9, 1, 0},
        {"kkkkkkkkkk", 1, 1, 0, 0, 1, 0},
        // Below 0 the hundredths are cut towards 0: -0.1 gives -9.5, cut to -9, so -0.19.
        {"kkkkkkkkkkkk", 1, 1, 0, -0.19, 1, 0},
        {"0j", 1.234, 1, 0, 1.23, 1, 0},
        {"3j", 1, 1, 0, 1.3, 1, 0},
        {"3jj", 1, 1, 0, 1.4, 1, 0}, // the count is used once
        {"JK", 1, 1, 0, 1, 1, 0},
        {"r", 1, 1, 0, 1, 1, 90},
        {"3r", 1, 1, 0, 1, 1, 270},
        {"R", 1, 1, 0, 1, 1, 270},
        {"R", 1, 1, 90, 1, 1, 0},
        {"rrrr", 1, 1, 0, 1, 1, 0},
        {"r", 1, 1, 450.7, 1, 1, 180},
        {"R", 1, 1, -1e300, 1, 1, 270}, // a hostile stored value turns from 0
        {"r", 1, 1, 45, 1, 1, 180},     // 45 is shown as 90, and turns on from there
        {"r", 1, 1, -90, 1, 1, 0},
        {"2R", 1, 1, 1e300, 1, 1, 180},
        {"r", 1, 1, 314.9, 1, 1, 0},
        {"c", 1, 1, 0, 1, 1.1, 0},
        {"C", 1, 1, 0, 1, 0.9, 0},
        {"2c", 1, 1.5, 0, 1, 1.7, 0},
        {"ABINQSX", 1.5, 1, 0, 1.5, 1, 0}, // upper case ends nothing and changes nothing
        {"9Aj", 1, 1, 0, 1.1, 1, 0},       // any other key resets the count
    };
    picture(90, 60);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        PICINFO rec = record_for(90, 60);
        rec.gamma = c.gamma;
        rec.contrast = c.contrast;
        rec.rotation = c.rotation;
        for (const char *k = c.keys; *k; k++) add({MemEvent::key(*k)});
        add({MemEvent::key('n')});
        ASSERT_EQ(edit(&rec), 'n');
        EXPECT_NEAR(rec.gamma, c.want_gamma, 1e-9);
        EXPECT_NEAR(rec.contrast, c.want_contrast, 1e-9);
        EXPECT_EQ(rec.rotation, c.want_rotation);
        EXPECT_FALSE(script.ran_dry);
    }
}

TEST_F(EditWindow, EndKeysAndWhatTheyCopyBack)
{
    struct Case {
        int key, result;
        bool copied;
    } cases[] = {
        {'a', 'a', true}, {13, 'a', true}, {'i', 'i', true}, {'n', 'n', true},
        {'b', 'b', false}, {'q', 'q', false}, {'s', 's', false},
    };
    picture(90, 60);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        PICINFO rec = record_for(90, 60);
        add({MemEvent::key('j'), MemEvent::key('r'), MemEvent::key(c.key)});
        EXPECT_EQ(edit(&rec), c.result);
        EXPECT_EQ(rec.rotation, c.copied ? 90 : 0);
        EXPECT_NEAR(rec.gamma, c.copied ? 1.1 : 1.0, 1e-9);
        EXPECT_EQ(script.last_title.empty(), false);
    }
}

TEST_F(EditWindow, DragThenKeyOrCloseStoresTheCrop)
{
    picture(900, 600); // shown at 600 x 400
    for (int end : {int{'a'}, int{'x'}, 0 /* the close button */}) {
        SCOPED_TRACE(end);
        PICINFO rec = record_for(900, 600);
        drag(60, 40, 360, 240);
        if (end == 'x') add({MemEvent::key('x'), MemEvent::key('n')});
        else if (end == 'a') add({MemEvent::key('a')});
        else add({MemEvent::close()});
        EXPECT_EQ(edit(&rec), end == 'a' ? 'a' : 'n');
        EXPECT_EQ(rec.crop_width, 450);
        EXPECT_EQ(rec.crop_height, 300);
        EXPECT_EQ(rec.crop_x, 90);
        EXPECT_EQ(rec.crop_y, 60);
        EXPECT_EQ(rec.cropped, 1);
        EXPECT_FALSE(script.ran_dry);
    }
}

TEST_F(EditWindow, AppliedCropShowsTheCropAndTheTitleFollowsThePointer)
{
    picture(900, 600);
    PICINFO rec = record_for(900, 600);
    drag(60, 40, 360, 240);
    add({MemEvent::at([](MemWindow &w) { EXPECT_EQ(w.title(), "g=1, c=1, r=0, 300x200+360+240"); }),
         MemEvent::key('x'),
         MemEvent::at([this](MemWindow &w) {
             // 450 x 300 shown with its larger side 600; the selection is the whole of it.
             EXPECT_EQ(w.width(), 600);
             EXPECT_EQ(w.height(), 400);
             EXPECT_EQ((std::vector<int>{st.cx, st.cy, st.cw, st.ch}), (std::vector<int>{0, 0, 600, 400}));
         }),
         MemEvent::mouse(17, 23, 0),
         MemEvent::at([](MemWindow &w) { EXPECT_EQ(w.title(), "g=1, c=1, r=0, 600x400+17+23"); }),
         MemEvent::key('j'), MemEvent::mouse(18, 23, 0),
         MemEvent::at([](MemWindow &w) { EXPECT_EQ(w.title(), "g=1.1, c=1, r=0, 600x400+18+23"); }),
         MemEvent::key('s')});
    EXPECT_EQ(edit(&rec), 's');
    EXPECT_FALSE(script.ran_dry);
}

TEST_F(EditWindow, SelectionWipedByAKeyIsNotApplied)
{
    picture(900, 600);
    PICINFO rec = record_for(900, 600);
    drag(60, 40, 360, 240);
    add({MemEvent::key('j'), MemEvent::key('x'), MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), 'n');
    EXPECT_EQ(rec.crop_width, 900);
    EXPECT_EQ(rec.cropped, 0);
}

// The crop a window stores for a picture, a record and a script: W H X Y and the cropped flag.
struct StoredCrop {
    int w, h, x, y, cropped;
    bool operator==(const StoredCrop &o) const
    {
        return w == o.w && h == o.h && x == o.x && y == o.y && cropped == o.cropped;
    }
};
std::ostream &operator<<(std::ostream &os, const StoredCrop &c)
{
    return os << "Crop: " << c.w << " " << c.h << " " << c.x << " " << c.y << " cropped " << c.cropped;
}
StoredCrop crop_of(const PICINFO &rec) { return {rec.crop_width, rec.crop_height, rec.crop_x, rec.crop_y, rec.cropped}; }

// A stored crop lies inside the picture and is at least 1 x 1.
void expect_inside(const PICINFO &rec)
{
    EXPECT_GE(rec.crop_x, 0);
    EXPECT_GE(rec.crop_y, 0);
    EXPECT_GE(rec.crop_width, 1);
    EXPECT_GE(rec.crop_height, 1);
    EXPECT_LE(int64_t{rec.crop_x} + rec.crop_width, rec.width);
    EXPECT_LE(int64_t{rec.crop_y} + rec.crop_height, rec.height);
}

TEST_F(EditWindow, DragsFromAndBeyondTheLeftAndTopEdgesAreClampedAndApplied)
{
    picture(900, 600); // shown at 600 x 400, 1.5 picture pixels to a window pixel
    const struct {
        int x0, y0, x1, y1;
        int end; // 'n' (the selection taken as the crop) or 'x' (applied, then 'n')
        StoredCrop want;
    } cases[] = {
        {0, 0, 400, 250, 'n', {600, 375, 0, 0, 1}},     // from the window's corner
        {0, 0, 400, 250, 'x', {600, 375, 0, 0, 1}},
        {0, 40, 300, 300, 'n', {450, 390, 0, 60, 1}},   // from the left edge
        {60, 0, 300, 300, 'n', {360, 450, 90, 0, 1}},   // from the top edge
        {300, 300, -50, -80, 'n', {450, 450, 0, 0, 1}}, // from inside to beyond the top-left corner
        {300, 300, -50, -80, 'x', {450, 450, 0, 0, 1}},
        {200, 100, -30, 200, 'n', {300, 150, 0, 150, 1}}, // beyond the left edge only
        {200, 100, 400, -30, 'n', {300, 150, 300, 0, 1}}, // beyond the top edge only
        {300, 300, 700, 500, 'n', {450, 150, 450, 450, 1}}, // beyond the bottom-right corner
        {0, 0, 600, 400, 'n', {900, 600, 0, 0, 0}},      // the whole picture: no crop
        {-20, -20, 300, 300, 'n', {900, 600, 0, 0, 0}},  // a press outside the window is no drag
        {100, -5, 200, 200, 'n', {900, 600, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "drag " << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " "
                                        << char(c.end));
        PICINFO rec = record_for(900, 600);
        drag(c.x0, c.y0, c.x1, c.y1);
        if (c.end == 'x') add({MemEvent::key('x')});
        add({MemEvent::key('n')});
        EXPECT_EQ(edit(&rec), 'n');
        EXPECT_EQ(crop_of(rec), c.want);
        expect_inside(rec);
        EXPECT_FALSE(script.ran_dry);
    }
}

// Tiny drags at fractional scales and drags to the bottom-right corner: the edges are rounded
// each on its own, the size is their difference, the crop stays inside the picture, and a
// selection smaller than one pixel of the picture is not applied.
TEST_F(EditWindow, TinyDragsAndDragsToTheBottomRightCorner)
{
    const struct {
        int w, h, maxdim; // shown at maxdim on its larger side
        int x0, y0, x1, y1;
        StoredCrop want;
    } cases[] = {
        // 160 x 120 shown at 400 x 300: 0.4 picture pixels to a window pixel.
        {160, 120, 400, 200, 150, 201, 151, {160, 120, 0, 0, 0}},       // 0.4 pixel: nothing
        {160, 120, 400, 200, 150, 202, 152, {160, 120, 0, 0, 0}},       // 0.8 pixel: nothing
        {160, 120, 400, 200, 150, 203, 153, {1, 1, 80, 60, 1}},         // 1.2 pixels
        {160, 120, 400, 201, 151, 204, 154, {2, 2, 80, 60, 1}},         // 80.4 to 81.6
        {160, 120, 400, 350, 250, 500, 400, {20, 20, 140, 100, 1}},     // past the corner
        {160, 120, 400, 397, 297, 400, 300, {1, 1, 159, 119, 1}},       // the last pixel
        {160, 120, 400, 398, 298, 400, 300, {160, 120, 0, 0, 0}},
        {160, 120, 400, 399, 299, 400, 300, {160, 120, 0, 0, 0}},
        // 840 x 525 shown at 400 x 250: 2.1 pixels to a window pixel.
        {840, 525, 400, 395, 245, 400, 250, {10, 10, 830, 515, 1}},
        {840, 525, 400, 395, 245, 450, 310, {10, 10, 830, 515, 1}},
        {840, 525, 400, 399, 249, 400, 250, {2, 2, 838, 523, 1}},
        // 1000 x 750 shown at 400 x 300: 2.5 pixels to a window pixel.
        {1000, 750, 400, 100, 100, 101, 101, {3, 3, 250, 250, 1}},     // 250 to 252.5
        {1000, 750, 400, 101, 101, 102, 102, {2, 2, 253, 253, 1}},     // 252.5 to 255
        {1000, 750, 400, 0, 0, 1, 1, {3, 3, 0, 0, 1}},
        {1000, 750, 400, 399, 299, 400, 300, {2, 2, 998, 748, 1}},
        {1000, 750, 400, 150, 150, 150, 150, {1000, 750, 0, 0, 0}},    // a click is no selection
        // 700 x 500 shown at 280 x 200: 2.5 pixels to a window pixel.
        {700, 500, 280, 0, 0, 1, 1, {3, 3, 0, 0, 1}},
        {700, 500, 280, 279, 199, 280, 200, {2, 2, 698, 498, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.maxdim << ", drag " << c.x0 << "," << c.y0
                                        << " to " << c.x1 << "," << c.y1);
        picture(c.w, c.h);
        PICINFO rec = record_for(c.w, c.h);
        drag(c.x0, c.y0, c.x1, c.y1);
        add({MemEvent::key('x'), MemEvent::key('n')});
        EXPECT_EQ(edit(&rec, c.maxdim), 'n');
        EXPECT_EQ(crop_of(rec), c.want);
        expect_inside(rec);
    }
}

// A forced aspect ratio near every edge and corner, dragged in every direction, with ordinary
// and extreme ratios, also over a turned picture and a stored crop: the crop stays inside the
// picture, and when one is stored its ratio is the forced one (on the screen).
TEST_F(EditWindow, ForcedRatioNearEveryEdgeStaysInsideThePicture)
{
    picture(320, 200); // shown at 300 x 188; turned and cropped below, at 188 x 300
    const double ratios[] = {1e-6, 0.25, 1, 4, 1e6};
    const int anchors[][2] = {{2, 2}, {150, 2}, {297, 2}, {2, 90}, {297, 90}, {2, 185}, {150, 185}, {297, 185}};
    const int moves[][2] = {{-60, -40}, {60, -40}, {-60, 40}, {60, 40}, {-400, 400}};
    for (const double rotation : {0.0, -90.0})
        for (const double ratio : ratios)
            for (const auto &a : anchors)
                for (const auto &m : moves) {
                    SCOPED_TRACE(testing::Message() << "st.ar " << ratio << " rotation " << rotation << " from " << a[0]
                                                    << "," << a[1] << " by " << m[0] << "," << m[1]);
                    st.ar = ratio;
                    PICINFO rec = record_for(320, 200);
                    rec.rotation = rotation;
                    if (rotation != 0) rec.crop_x = 20, rec.crop_y = 15, rec.crop_width = 280, rec.crop_height = 175;
                    rec.cropped = rotation != 0;
                    const StoredCrop before = crop_of(rec);
                    int shown_w = 0, shown_h = 0;
                    int sel[4] = {0, 0, 0, 0};
                    drag(a[0], a[1], a[0] + m[0], a[1] + m[1]);
                    add({MemEvent::at([&](MemWindow &w) {
                             shown_w = w.width();
                             shown_h = w.height();
                             rectangle(st, &w, 0, 0, RECT_FINALISE);
                             sel[0] = st.cx, sel[1] = st.cy, sel[2] = st.cw, sel[3] = st.ch;
                         }),
                         MemEvent::key('n')});
                    ASSERT_EQ(edit(&rec, 300), 'n');
                    if (a[0] >= shown_w || a[1] >= shown_h) {
                        // Pressed outside the window: no drag, the whole picture, no crop.
                        EXPECT_EQ((std::vector<int>{sel[0], sel[1], sel[2], sel[3]}),
                                  (std::vector<int>{0, 0, shown_w, shown_h}));
                        EXPECT_EQ(crop_of(rec), before);
                        continue;
                    }
                    // The selection on the screen: inside the shown picture, of the ratio.
                    EXPECT_GE(sel[0], 0);
                    EXPECT_GE(sel[1], 0);
                    EXPECT_LE(sel[0] + sel[2], shown_w);
                    EXPECT_LE(sel[1] + sel[3], shown_h);
                    if (sel[2] > 0 && sel[3] > 0) {
                        const double w = sel[2], h = sel[3];
                        EXPECT_TRUE(std::fabs(w - ratio * h) <= 0.5 || std::fabs(h - w / ratio) <= 0.5) << w << "x" << h;
                    } else {
                        EXPECT_EQ(sel[2], 0);
                        EXPECT_EQ(sel[3], 0);
                    }
                    if (rec.cropped) {
                        expect_inside(rec);
                    }
                    if (sel[2] == 0) {
                        EXPECT_EQ(crop_of(rec), before);
                    }
                }
}

// The crop that a stored turn gives is the crop that its nearest quarter turn of whole degrees
// gives: the same window size, the same pixels, and the same crop from the same drag.
TEST_F(EditWindow, StoredTurnsCountAsTheirNearestQuarterTurn)
{
    picture(480, 320); // shown at 600 x 400, turned at 400 x 600
    const struct {
        double stored, same_as;
    } cases[] = {{-90, 270}, {450, 90}, {45, 90}, {-1e300, 0}, {1e300, 0}, {std::nan(""), 0},
                 {-45.9, 0}, {134.9, 90}, {-135, 270}, {719.6, 0}, {315, 0}, {-46, 270}};
    auto run = [&](double rotation, std::vector<uint8_t> *pixels) {
        PICINFO rec = record_for(480, 320);
        rec.rotation = rotation;
        add({MemEvent::at([&](MemWindow &w) { *pixels = w.pixels(); })});
        drag(40, 30, 300, 350);
        add({MemEvent::key('n')});
        EXPECT_EQ(edit(&rec), 'n');
        return rec;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " as " << c.same_as);
        std::vector<uint8_t> seen, want;
        const PICINFO got = run(c.stored, &seen);
        const PICINFO ref = run(c.same_as, &want);
        EXPECT_EQ(crop_of(got), crop_of(ref));
        EXPECT_EQ(seen == want, true);
        expect_inside(got);
    }
    // The whole shown picture dragged over: the whole picture, at any stored turn.
    for (const double stored : {-90.0, 450.0, 45.0, -1e300}) {
        SCOPED_TRACE(stored);
        PICINFO rec = record_for(480, 320);
        rec.rotation = stored;
        drag(0, 0, 700, 700);
        add({MemEvent::key('n')});
        EXPECT_EQ(edit(&rec), 'n');
        EXPECT_EQ(crop_of(rec), (StoredCrop{480, 320, 0, 0, 0}));
    }
}

// Gamma and contrast are shown when the stored edits would apply them, and only then.
TEST_F(EditWindow, ToneThresholdsAreThoseOfTheAppliedEdits)
{
    picture(90, 60);
    std::vector<uint8_t> plain;
    PICINFO rec = record_for(90, 60);
    add({MemEvent::at([&](MemWindow &w) { plain = w.pixels(); }), MemEvent::key('s')});
    edit(&rec);
    const struct {
        double gamma, contrast;
        bool changed;
    } cases[] = {{1.00005, 1, false}, {0.99995, 1, false}, {1.01, 1, true}, {1, std::nan(""), false},
                 {1, 1.1, true}, {0, 1, false}, {-2, 1, false}, {1, 0.5, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " contrast " << c.contrast);
        rec = record_for(90, 60);
        rec.gamma = c.gamma;
        rec.contrast = c.contrast;
        std::vector<uint8_t> seen;
        add({MemEvent::at([&](MemWindow &w) { seen = w.pixels(); }), MemEvent::key('s')});
        edit(&rec);
        EXPECT_EQ(seen != plain, c.changed);
    }
}

// A drag begins with a press inside the window: a button held when a window opens (held
// across "n", say) or pressed outside the window selects nothing until it is released. The
// repeat digit still carries over.
TEST_F(EditWindow, HeldButtonDoesNotCarryIntoTheNextWindow)
{
    picture(900, 600);
    PICINFO first = record_for(900, 600), second = record_for(900, 600), third = record_for(900, 600);
    // Window 1: a drag, and "3" then "n" with the button still down: that selection is stored.
    add({MemEvent::mouse(60, 40, 0), MemEvent::mouse(60, 40, 1), MemEvent::mouse(360, 240, 1), MemEvent::key('3'),
         MemEvent::key('n')});
    // Window 2: the button still down, moved; released; pressed outside and moved in; "r".
    add({MemEvent::mouse(300, 300, 1), MemEvent::mouse(500, 380, 1), MemEvent::mouse(500, 380, 0),
         MemEvent::mouse(-5, 100, 1), MemEvent::mouse(200, 200, 1), MemEvent::mouse(200, 200, 0), MemEvent::key('r'),
         MemEvent::key('n')});
    // Window 3: released, then pressed inside: a drag.
    add({MemEvent::mouse(60, 40, 0), MemEvent::mouse(60, 40, 1), MemEvent::mouse(360, 240, 1), MemEvent::key('n')});
    EXPECT_EQ(edit(&first), 'n');
    EXPECT_EQ(crop_of(first), (StoredCrop{450, 300, 90, 60, 1}));
    EXPECT_EQ(edit(&second), 'n');
    EXPECT_EQ(crop_of(second), (StoredCrop{900, 600, 0, 0, 0}));
    EXPECT_EQ(second.rotation, 270); // the 3 typed in window 1
    EXPECT_EQ(edit(&third), 'n');
    EXPECT_EQ(crop_of(third), (StoredCrop{450, 300, 90, 60, 1}));
    EXPECT_FALSE(script.ran_dry);
}

// A stored crop reaching past the picture's right or bottom edge is cut there, as the display
// program cuts it, so the window shows what will be shown and a drag over it stays inside.
TEST_F(EditWindow, StoredCropPastTheEdgesIsCutAtThem)
{
    picture(900, 600);
    PICINFO rec = record_for(900, 600);
    rec.crop_x = 600, rec.crop_y = 400, rec.crop_width = 600, rec.crop_height = 600, rec.cropped = 1;
    add({MemEvent::at([this](MemWindow &w) {
             EXPECT_EQ((std::vector<int>{st.gei.crop_x, st.gei.crop_y, st.gei.crop_width, st.gei.crop_height}),
                       (std::vector<int>{600, 400, 300, 200}));
             EXPECT_EQ(w.width(), 600);
             EXPECT_EQ(w.height(), 400);
         })});
    drag(300, 200, 700, 500);
    add({MemEvent::key('x'), MemEvent::key(27), MemEvent::at([this](MemWindow &) {
             EXPECT_EQ((std::vector<int>{st.gei.crop_x, st.gei.crop_y, st.gei.crop_width, st.gei.crop_height}),
                       (std::vector<int>{600, 400, 300, 200}));
         })});
    drag(300, 200, 700, 500);
    add({MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), 'n');
    EXPECT_EQ(crop_of(rec), (StoredCrop{150, 100, 750, 500, 1}));
}

// The connection to the display breaks with the window open: the result says so and nothing
// of the window's edits reaches the record.
TEST_F(EditWindow, LostDisplayKeepsNothing)
{
    picture(900, 600);
    PICINFO rec = record_for(900, 600);
    const PICINFO before = rec;
    drag(60, 40, 360, 240);
    add({MemEvent::key('x'), MemEvent::key('j'), MemEvent::lost(), MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), EDITINFO_DISPLAY_LOST);
    EXPECT_TRUE(kt::same_record(rec, before));
    EXPECT_EQ(win_has_own_window(), 0);
    EXPECT_EQ(st.wbmp.data, nullptr);
    EXPECT_EQ(script.events.size(), 1u); // nothing read after the loss
}

TEST_F(EditWindow, BackspaceClearsEverythingAndEscReturnsToTheStoredEdits)
{
    picture(900, 600);
    PICINFO stored = record_for(900, 600);
    stored.crop_x = 100;
    stored.crop_y = 50;
    stored.crop_width = 400;
    stored.crop_height = 300;
    stored.cropped = 1;
    stored.gamma = 1.3;
    stored.contrast = 0.8;
    stored.rotation = 90;

    PICINFO rec = stored;
    add({MemEvent::key('j'), MemEvent::key('R'), MemEvent::key(8), MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), 'n');
    EXPECT_EQ((std::vector<int>{rec.crop_x, rec.crop_y, rec.crop_width, rec.crop_height, rec.cropped}),
              (std::vector<int>{0, 0, 900, 600, 0}));
    EXPECT_EQ(rec.gamma, 1);
    EXPECT_EQ(rec.contrast, 1);
    EXPECT_EQ(rec.rotation, 0);

    rec = stored;
    add({MemEvent::key('j'), MemEvent::key('R'), MemEvent::key('c')});
    drag(60, 40, 200, 200);
    add({MemEvent::key('x'), MemEvent::key(27), MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), 'n');
    EXPECT_EQ((std::vector<int>{rec.crop_x, rec.crop_y, rec.crop_width, rec.crop_height, rec.cropped}),
              (std::vector<int>{100, 50, 400, 300, 1}));
    EXPECT_EQ(rec.gamma, 1.3);
    EXPECT_EQ(rec.contrast, 0.8);
    EXPECT_EQ(rec.rotation, 90);
}

TEST_F(EditWindow, StoredCropOutsideThePictureOpensAsTheWholePicture)
{
    picture(160, 120);
    struct Case {
        int x, y, w, h;
    } cases[] = {{-1, 0, 50, 50}, {0, -1, 50, 50}, {160, 0, 50, 50}, {0, 120, 50, 50}, {0, 0, 0, 50}, {0, 0, 50, -3}};
    for (const auto &c : cases) {
        PICINFO rec = record_for(160, 120);
        rec.crop_x = c.x;
        rec.crop_y = c.y;
        rec.crop_width = c.w;
        rec.crop_height = c.h;
        add({MemEvent::at([this](MemWindow &) {
                 EXPECT_EQ((std::vector<int>{st.gei.crop_x, st.gei.crop_y, st.gei.crop_width, st.gei.crop_height}),
                           (std::vector<int>{0, 0, 160, 120}));
             }),
             MemEvent::key('n')});
        EXPECT_EQ(edit(&rec, 320), 'n');
        EXPECT_EQ(rec.cropped, 0);
    }
}

TEST_F(EditWindow, RecordWithoutSizeTakesThePicturesSize)
{
    picture(160, 120);
    PICINFO rec = record_for(0, 0);
    rec.crop_width = rec.crop_height = 0;
    add({MemEvent::key('n')});
    EXPECT_EQ(edit(&rec, 320), 'n');
    EXPECT_EQ(rec.width, 160);
    EXPECT_EQ(rec.height, 120);
    EXPECT_EQ(rec.crop_width, 160);
    EXPECT_EQ(rec.cropped, 0);
}

TEST_F(EditWindow, HostileStoredValuesStillShowThePicture)
{
    picture(300, 200);
    struct Case {
        double gamma, contrast, rotation, ratio;
        int crop_w, crop_h;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), 1, 0, -1, 300, 200},
        {1, 1, -1e300, -1, 300, 200},
        {1, 1e300, 1e300, -1, 300, 200},
        {std::nan(""), std::nan(""), std::nan(""), -1, 300, 200},
        {1, 1, 0, 1e308, 300, 200},
        {1, 1, 0, 1e-308, 300, 200},
        {1, 1, 0, -1, 2147483647, 2147483647},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gamma << " " << c.contrast << " " << c.rotation << " st.ar " << c.ratio);
        st.ar = c.ratio;
        PICINFO rec = record_for(300, 200);
        rec.gamma = c.gamma;
        rec.contrast = c.contrast;
        rec.rotation = c.rotation;
        rec.crop_width = c.crop_w;
        rec.crop_height = c.crop_h;
        drag(10, 10, 200, 150);
        add({MemEvent::key('j'), MemEvent::key('r'), MemEvent::key('c')});
        drag(20, 20, 220, 100);
        add({MemEvent::at([](MemWindow &w) {
                 EXPECT_GT(w.width(), 0);
                 EXPECT_LE(w.width(), 600);
                 EXPECT_GT(w.height(), 0);
                 EXPECT_LE(w.height(), 600);
             }),
             MemEvent::key('x'), MemEvent::key('n')});
        EXPECT_EQ(edit(&rec), 'n');
        EXPECT_FALSE(script.ran_dry);
    }
}

TEST_F(EditWindow, DigitBeforeAnEndKeyCountsInTheNextWindow)
{
    picture(90, 60);
    PICINFO rec = record_for(90, 60);
    add({MemEvent::key('3'), MemEvent::key('s')});
    EXPECT_EQ(edit(&rec), 's');
    add({MemEvent::key('r'), MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), 'n');
    EXPECT_EQ(rec.rotation, 270);
}

TEST_F(EditWindow, WindowOpensWhereTheLastOneWasClosed)
{
    picture(90, 60);
    PICINFO rec = record_for(90, 60);
    add({MemEvent::at([](MemWindow &w) { w.move_to(300, 200); }), MemEvent::key('s'),
         MemEvent::at([](MemWindow &w) { w.move_to(40, 50); }), MemEvent::close(), MemEvent::key('s')});
    edit(&rec);
    edit(&rec);
    edit(&rec);
    ASSERT_EQ(script.created_at.size(), 3u);
    EXPECT_EQ(script.created_at[0], (std::pair{-1, 0})); // the system's left, the top of the screen
    EXPECT_EQ(script.created_at[1], (std::pair{300, 200}));
    EXPECT_EQ(script.created_at[2], (std::pair{40, 50}));
}

TEST_F(EditWindow, OwnWindowCountsOnlyWhileOpen)
{
    picture(90, 60);
    PICINFO rec = record_for(90, 60);
    int during = -1;
    add({MemEvent::at([&](MemWindow &) { during = win_has_own_window(); }), MemEvent::key('a')});
    EXPECT_EQ(win_has_own_window(), 0);
    edit(&rec);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(win_has_own_window(), 0);
    add({MemEvent::close()});
    edit(&rec);
    EXPECT_EQ(win_has_own_window(), 0);
}

TEST_F(EditWindow, NoWindowGivesMinusTwoAndLeavesTheRecord)
{
    picture(90, 60);
    PICINFO rec = record_for(90, 60);
    const PICINFO before = rec;
    script.refuse_window = true;
    EXPECT_EQ(edit(&rec), -2);
    EXPECT_TRUE(kt::same_record(rec, before));
    EXPECT_EQ(st.wbmp.data, nullptr);
}

TEST_F(EditWindow, WithoutTimerTheKeysStillWork)
{
    picture(90, 60);
    PICINFO rec = record_for(90, 60);
    script.refuse_timer = true;
    testing::internal::CaptureStdout();
    drag(10, 10, 50, 50); // never sampled
    add({MemEvent::key('r'), MemEvent::key('a')});
    EXPECT_EQ(edit(&rec), 'a');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Timer NOT created.\n");
    EXPECT_EQ(rec.rotation, 90);
    EXPECT_EQ(rec.cropped, 0);
}

TEST_F(EditWindow, PaintShowsThePictureAgainAndWipesTheSelection)
{
    picture(900, 600);
    PICINFO rec = record_for(900, 600);
    std::vector<uint8_t> clean;
    add({MemEvent::at([&](MemWindow &w) { clean = w.pixels(); })});
    drag(60, 40, 360, 240);
    add({MemEvent::at([&](MemWindow &w) {
             EXPECT_NE(w.pixels(), clean);
             display_edited_bitmap(st, &w); // as a paint does
             EXPECT_EQ(w.pixels(), clean);
         }),
         MemEvent::key('n')});
    EXPECT_EQ(edit(&rec), 'n');
    EXPECT_EQ(rec.cropped, 0);
}

} // namespace
