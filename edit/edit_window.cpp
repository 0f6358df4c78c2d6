#include "edit/edit_window.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "settings/settings.h"
#include "colour/colour_profile.h"
#include "edit/crop_geometry.h"
#include "edit/edit_keys.h"
#include "edit/edit_state.h"
#include "edit/preview.h"
#include "edit/preview_detail.h"
#include "picinfo/edit_values.h"
#include "platform/window.h"

namespace {

constexpr int kTimerMilliseconds = 30;

// The window class name and first title: "Kadrex.exe (domain)".
std::string window_text() { return std::string("Kadrex.exe (") + KADREX_MAKER_WEB_DOMAIN + ")"; }

void debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debug(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void select_whole_picture(EditState &st)
{
    st.cx = st.cy = 0;
    st.cw = st.wdisp;
    st.ch = st.hdisp;
}

// Render and show, select the whole displayed picture, start counting afresh.
void show_anew(EditState &st, WinWindow *window)
{
    display_edited_bitmap(st, window);
    select_whole_picture(st);
    st.last_number = 1;
}

// Tells other programs whether the view shown is the coarse one, a finer decoding on its way.
void tell_view(WinWindow *window, bool coarse)
{
    window->set_text_property(PREVIEW_VIEW_PROPERTY, coarse ? PREVIEW_VIEW_COARSE : PREVIEW_VIEW_SHARP);
}

// A finer decoding of the zoomed part that has arrived replaces the coarse view, without a
// change of size: the same rendering from more pixels. One that failed leaves the coarse view.
void take_detail(EditState &st, WinWindow *window)
{
    const int arrived = preview_detail_arrived(st);
    if (arrived == 0) return;
    if (arrived > 0) display_edited_bitmap(st, window);
    tell_view(window, arrived < 0);
}

// The record as the window works on it (see preview_normalise).
void normalise(EditState &st, PICINFO *rec) { preview_normalise(rec, st.full_width, st.full_height); }

void keep_position(EditState &st, WinWindow *window)
{
    int x, y;
    if (window->position(&x, &y)) {
        st.wxpos = x;
        st.wypos = y;
    }
}

// Gamma in hundredths, fraction dropped, moved by `step` hundredths. Worked out in floating
// point so that no stored value, however large, overflows.
double gamma_step(double gamma, int step) { return (std::trunc(gamma * 100 + 0.5) + step) * 0.01; }

// Turns the record back to the picture as it would be with no edits.
void clear_all_edits(EditState &st)
{
    picinfo_clear_picture_edits(&st.gei);
}

// The turn shown, moved by `quarters` quarter turns counter-clockwise and brought into 0 ... 359.
double turned(double rotation, int quarters)
{
    int v = (picinfo_turn_degrees(rotation) + 90 * quarters) % 360;
    if (v < 0) v += 360;
    return v;
}

// What a key that does not end the window does, by its action in the key table.
void on_char(EditState &st, WinWindow *window, int c)
{
    const EditAction action = edit_key_action(c);
    switch (action) {
    case EditAction::repeat: st.last_number = c - '0'; return;
    case EditAction::clear_all:
    case EditAction::clear_session:
        rectangle(st, window, 0, 0, RECT_ERASE);
        preview_detail_cancel(st); // the zoom it was for is undone
        if (action == EditAction::clear_all) {
            clear_all_edits(st);
        } else {
            st.gei = *st.ei_org;
            normalise(st, &st.gei);
        }
        show_anew(st, window);
        return;
    case EditAction::crop:
        rectangle(st, window, 0, 0, RECT_FINALISE);
        apply_crop_values(st);
        {
            // A zoom past what the picture held shows: the coarse view now, the sharp one when
            // its decoding arrives.
            const bool coarse = preview_detail_want(st) != 0;
            show_anew(st, window);
            tell_view(window, coarse);
        }
        return;
    case EditAction::gamma_up:
    case EditAction::gamma_down:
        st.gei.gamma = gamma_step(st.gei.gamma, (action == EditAction::gamma_up ? 10 : -10) * st.last_number);
        break;
    case EditAction::turn_left:
    case EditAction::turn_right:
        st.gei.rotation = turned(st.gei.rotation, (action == EditAction::turn_left ? 1 : -1) * st.last_number);
        break;
    case EditAction::contrast_up:
    case EditAction::contrast_down:
        st.gei.contrast += (action == EditAction::contrast_up ? 0.1 : -0.1) * st.last_number;
        break;
    default: st.last_number = 1; return;
    }
    // A change to gamma, turn or contrast: shown, and the repeat count starts again.
    display_edited_bitmap(st, window);
    st.last_number = 1;
}

// The button states the mouse poll tells apart.
enum : int {
    MOUSE_HELD = -1, // down since before the window opened or since a press outside it: no drag
    MOUSE_UP = 0,
    MOUSE_DRAGGING = 1,
};

bool inside_client(WinWindow *window, int x, int y)
{
    int w, h;
    window->client_size(&w, &h);
    return x >= 0 && y >= 0 && x < w && y < h;
}

void on_timer(EditState &st, WinWindow *window)
{
    int x, y, down;
    if (!window->pointer(&x, &y, &down)) return;
    if (down && st.mouse_state == MOUSE_DRAGGING) {
        rectangle(st, window, x, y, RECT_DRAG);
        return;
    }
    if (down && st.mouse_state == MOUSE_UP && inside_client(window, x, y)) {
        // A press inside the window starts a drag.
        cross_hair(st, window, 0, 0, CROSS_ERASE);
        rectangle(st, window, x, y, RECT_ANCHOR);
        rectangle(st, window, x, y, RECT_DRAG);
        st.mouse_state = MOUSE_DRAGGING;
        return;
    }
    cross_hair(st, window, x, y, CROSS_DRAW);
    st.mouse_state = down ? MOUSE_HELD : MOUSE_UP;
}

// The display's profile for the window where it is now (one it can't be shown in counts as
// none): whether it differs from the one the picture was rendered in.
bool read_display_colours(EditState &st, const WinWindow *window)
{
    std::string display = window->display_profile();
    if (!colour_usable_target(display)) display.clear();
    if (display == st.display_icc) return false;
    st.display_icc = std::move(display);
    return true;
}

// Moved to another monitor: the picture in its colours, when they differ.
void on_monitor(EditState &st, WinWindow *window)
{
    if (!read_display_colours(st, window)) return;
    preview_forget(st);
    display_edited_bitmap(st, window);
    window->update();
}

// The window procedure: what each message does.
void WndProc(EditState &st, WinWindow *window, const WINEVENT &ev)
{
    switch (ev.type) {
    case WIN_EVENT_PAINT:
        display_edited_bitmap(st, window);
        break;
    case WIN_EVENT_DESTROYED:
        rectangle(st, window, 0, 0, RECT_FINALISE);
        keep_position(st, window);
        break;
    case WIN_EVENT_CHAR:
        on_char(st, window, ev.ch);
        break;
    case WIN_EVENT_TIMER:
        on_timer(st, window);
        break;
    case WIN_EVENT_MONITOR:
        on_monitor(st, window);
        break;
    default:
        break;
    }
}

// The window's state for a new picture: the record worked on (a copy of `pic`), the picture
// shown, and no figures and no drag on a new window.
void set_up(EditState &st, PICINFO *pic, int max_dimension, BMPIMAGE *bitmap, int full_width, int full_height)
{
    const bool given = full_width > 0 && full_height > 0;
    st.full_width = given ? full_width : bitmap->width;
    st.full_height = given ? full_height : bitmap->height;
    bmp_free(&st.wbmp);
    preview_detail_drop(st);
    preview_forget(st);
    st.maxdim = max_dimension;
    st.bmp = bitmap;
    st.gei = *pic;
    st.ei_org = pic;
    normalise(st, &st.gei);
    st.cx = st.cy = st.cw = st.ch = st.wdisp = st.hdisp = -1;
    // A new window has no figures on it and no drag in progress: a button still held from the
    // last window must be released before a press starts one. The repeat count carries over.
    crop_geometry_reset(st);
    st.mouse_state = MOUSE_HELD;
    st.winxoff = SM_CXFRAME;
    st.winyoff = SM_CXFRAME + SM_CYSIZE + 1;
    st.registered = 1; // nothing to register: the window layer needs no class
}

// The picture's colour profile and the display's (one it can't be shown in counts as none).
void read_colours(EditState &st, const PICINFO *pic, const WinWindow *window)
{
    const ColourSource source = colour_source_of_file(pic->path.c_str());
    st.picture_icc = colour_pixels_profile(source);
    st.colour_warning.clear();
    if (source.problem != 0) {
        st.colour_warning = colour_source_problem(source.problem);
        std::printf("Warning: %s: its colours are taken as they are.\n", st.colour_warning.c_str());
        std::fflush(stdout);
    }
    read_display_colours(st, window);
}

// The edits made, with the selection taken as the crop, into the caller's record.
void copy_edits_back(EditState &st, PICINFO *pic)
{
    apply_crop_values(st);
    picinfo_set_cropped(&st.gei);
    *pic = st.gei;
}

// The window's events until one ends it: the result get_editinfo gives. `destroyed` tells
// whether the window is already gone.
int run_events(EditState &st, WinWindow *window, PICINFO *pic, bool *destroyed)
{
    WINEVENT ev;
    for (;;) {
        if (!window->next_event(&ev)) {
            // The window is gone without a word: end as the close button does.
            ev.type = WIN_EVENT_DESTROYED;
        }
        if (ev.type == WIN_EVENT_LOST) {
            // The display is gone and the window with it: nothing is kept.
            *destroyed = true;
            return EDITINFO_DISPLAY_LOST;
        }
        if (ev.type == WIN_EVENT_DESTROYED) {
            WndProc(st, window, ev);
            copy_edits_back(st, pic);
            *destroyed = true;
            return 'n';
        }
        take_detail(st, window);
        const EditKey *key = ev.type == WIN_EVENT_CHAR ? edit_key(ev.ch) : nullptr;
        if (key && key->ends) {
            if (key->copies_back) {
                rectangle(st, window, 0, 0, RECT_FINALISE);
                copy_edits_back(st, pic);
            }
            return key->result;
        }
        WndProc(st, window, ev);
    }
}

} // namespace

int get_editinfo(EditState &st, PICINFO *pic, int max_dimension, BMPIMAGE *bitmap, int full_width, int full_height)
{
    set_up(st, pic, max_dimension, bitmap, full_width, full_height);
    std::unique_ptr<WinWindow> window = win_create_window(window_text().c_str(), st.wxpos, st.wypos < 0 ? 0 : st.wypos);
    if (!window) {
        bmp_free(&st.wbmp);
        preview_drop_offer(st);
        return EDITINFO_NO_WINDOW;
    }
    preview_size_window(st, window.get());
    read_colours(st, pic, window.get());
    const bool timer = window->start_timer(kTimerMilliseconds) != 0;
    if (!timer) debug("Timer NOT created.\n");
    st.ticking = timer;
    display_edited_bitmap(st, window.get());
    window->show();
    window->update();

    bool destroyed = false;
    const int result = run_events(st, window.get(), pic, &destroyed);
    if (!destroyed) {
        window->stop_timer();
        keep_position(st, window.get());
        window->destroy();
    }
    window.reset();
    select_whole_picture(st);
    bmp_free(&st.wbmp);
    preview_detail_drop(st); // the picture is left: a finer decoding under way is not wanted
    st.ticking = false;
    preview_forget(st);
    preview_drop_offer(st);
    return result;
}
