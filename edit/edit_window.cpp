#include "edit/edit_window.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "settings/settings.h"
#include "edit/crop_geometry.h"
#include "edit/edit_keys.h"
#include "edit/edit_state.h"
#include "edit/preview.h"
#include "picinfo/edit_values.h"
#include "platform/window.h"

namespace {

constexpr int kTimerMilliseconds = 30;

// The window class name and first title: "Kadrex.exe (domain)".
const char *window_text()
{
    static char text[128];
    if (text[0] == '\0') std::snprintf(text, sizeof text, "Kadrex.exe (%s)", KADREX_MAKER_WEB_DOMAIN);
    return text;
}

void debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debug(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void select_whole_picture()
{
    cx = cy = 0;
    cw = wdisp;
    ch = hdisp;
}

// Render and show, select the whole displayed picture, start counting afresh.
void show_anew(WinWindow *window)
{
    display_edited_bitmap(window);
    select_whole_picture();
    last_number = 1;
}

// The record as the window works on it (see preview_normalise).
void normalise(PICINFO *rec) { preview_normalise(rec, bmp->width, bmp->height); }

void keep_position(WinWindow *window)
{
    int x, y;
    if (window->position(&x, &y)) {
        wxpos = x;
        wypos = y;
    }
}

// Gamma in hundredths, fraction dropped, moved by `step` hundredths. Worked out in floating
// point so that no stored value, however large, overflows.
double gamma_step(double gamma, int step) { return (std::trunc(gamma * 100 + 0.5) + step) * 0.01; }

// Turns the record back to the picture as it would be with no edits.
void clear_all_edits()
{
    picinfo_clear_picture_edits(&gei);
}

// The turn shown, moved by `quarters` quarter turns counter-clockwise and brought into 0 ... 359.
double turned(double rotation, int quarters)
{
    int v = (picinfo_turn_degrees(rotation) + 90 * quarters) % 360;
    if (v < 0) v += 360;
    return v;
}

// What a key that does not end the window does, by its action in the key table.
void on_char(WinWindow *window, int c)
{
    const EditAction action = edit_key_action(c);
    switch (action) {
    case EditAction::repeat: last_number = c - '0'; return;
    case EditAction::clear_all:
    case EditAction::clear_session:
        rectangle(window, 0, 0, RECT_ERASE);
        if (action == EditAction::clear_all) {
            clear_all_edits();
        } else {
            std::memcpy(&gei, ei_org, sizeof gei);
            normalise(&gei);
        }
        show_anew(window);
        return;
    case EditAction::crop:
        rectangle(window, 0, 0, RECT_FINALISE);
        apply_crop_values();
        show_anew(window);
        return;
    case EditAction::gamma_up:
    case EditAction::gamma_down:
        gei.gamma = gamma_step(gei.gamma, (action == EditAction::gamma_up ? 10 : -10) * last_number);
        break;
    case EditAction::turn_left:
    case EditAction::turn_right:
        gei.rotation = turned(gei.rotation, (action == EditAction::turn_left ? 1 : -1) * last_number);
        break;
    case EditAction::contrast_up:
    case EditAction::contrast_down:
        gei.contrast += (action == EditAction::contrast_up ? 0.1 : -0.1) * last_number;
        break;
    default: last_number = 1; return;
    }
    // A change to gamma, turn or contrast: shown, and the repeat count starts again.
    display_edited_bitmap(window);
    last_number = 1;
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

void on_timer(WinWindow *window)
{
    int x, y, down;
    if (!window->pointer(&x, &y, &down)) return;
    if (down && mouse_state == MOUSE_DRAGGING) {
        rectangle(window, x, y, RECT_DRAG);
        return;
    }
    if (down && mouse_state == MOUSE_UP && inside_client(window, x, y)) {
        // A press inside the window starts a drag.
        cross_hair(window, 0, 0, CROSS_ERASE);
        rectangle(window, x, y, RECT_ANCHOR);
        rectangle(window, x, y, RECT_DRAG);
        mouse_state = MOUSE_DRAGGING;
        return;
    }
    cross_hair(window, x, y, CROSS_DRAW);
    mouse_state = down ? MOUSE_HELD : MOUSE_UP;
}

// The window procedure: what each message does.
void WndProc(WinWindow *window, const WINEVENT &ev)
{
    switch (ev.type) {
    case WIN_EVENT_PAINT:
        display_edited_bitmap(window);
        break;
    case WIN_EVENT_DESTROYED:
        rectangle(window, 0, 0, RECT_FINALISE);
        keep_position(window);
        break;
    case WIN_EVENT_CHAR:
        on_char(window, ev.ch);
        break;
    case WIN_EVENT_TIMER:
        on_timer(window);
        break;
    default:
        break;
    }
}

// The window's state for a new picture: the record worked on (a copy of `pic`), the picture
// shown, and no figures and no drag on a new window.
void set_up(PICINFO *pic, int max_dimension, BMPIMAGE *bitmap)
{
    bmp_init(&wbmp);
    preview_forget();
    maxdim = max_dimension;
    bmp = bitmap;
    std::memcpy(&gei, pic, sizeof gei);
    ei_org = pic;
    normalise(&gei);
    cx = cy = cw = ch = wdisp = hdisp = -1;
    // A new window has no figures on it and no drag in progress: a button still held from the
    // last window must be released before a press starts one. The repeat count carries over.
    crop_geometry_reset();
    mouse_state = MOUSE_HELD;
    winxoff = SM_CXFRAME;
    winyoff = SM_CXFRAME + SM_CYSIZE + 1;
    registered = 1; // nothing to register: the window layer needs no class
}

// The edits made, with the selection taken as the crop, into the caller's record.
void copy_edits_back(PICINFO *pic)
{
    apply_crop_values();
    picinfo_set_cropped(&gei);
    std::memcpy(pic, &gei, sizeof gei);
}

// The window's events until one ends it: the result get_editinfo gives. `destroyed` tells
// whether the window is already gone.
int run_events(WinWindow *window, PICINFO *pic, bool *destroyed)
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
            WndProc(window, ev);
            copy_edits_back(pic);
            *destroyed = true;
            return 'n';
        }
        const EditKey *key = ev.type == WIN_EVENT_CHAR ? edit_key(ev.ch) : nullptr;
        if (key && key->ends) {
            if (key->copies_back) {
                rectangle(window, 0, 0, RECT_FINALISE);
                copy_edits_back(pic);
            }
            return key->result;
        }
        WndProc(window, ev);
    }
}

} // namespace

int get_editinfo(PICINFO *pic, int max_dimension, BMPIMAGE *bitmap)
{
    set_up(pic, max_dimension, bitmap);
    std::unique_ptr<WinWindow> window = win_create_window(window_text(), wxpos, wypos < 0 ? 0 : wypos);
    if (!window) {
        bmp_free(&wbmp);
        preview_drop_offer();
        return EDITINFO_NO_WINDOW;
    }
    const bool timer = window->start_timer(kTimerMilliseconds) != 0;
    if (!timer) debug("Timer NOT created.\n");
    display_edited_bitmap(window.get());
    window->show();
    window->update();

    bool destroyed = false;
    const int result = run_events(window.get(), pic, &destroyed);
    if (!destroyed) {
        window->stop_timer();
        keep_position(window.get());
        window->destroy();
    }
    window.reset();
    select_whole_picture();
    bmp_free(&wbmp);
    preview_forget();
    preview_drop_offer();
    return result;
}
