// xwin_driver: drives the window layer alone (win_create_window and a WinWindow), so that
// a script can check the real X11 window from outside under Xvfb.
//
// Standard input, one command a line, read while no window is open:
//   open TITLE   open a window titled TITLE where the last one was closed (the system's
//                choice for the first), draw the test picture on every paint, run its loop
//   size W H     picture (client area) size for the next windows (default 641 x 401)
//   mode M       how the picture is handed over: bgr (top row first), bottomup (last row
//                first, negative stride) or index (8-bit with a palette)
//   at X Y       where the next window opens (-1: the system's choice)
//   quit / EOF   end
//   other        echoed as "line: ..."
// Keys in the window: q closes it from the program's side, t changes the title, s shrinks
// the window by 240 x 100, l draws (or erases again) a set of test lines with xor_line;
// every character is reported.
// Standard output, flushed after each line: "> " prompts, "open: W H" (client size) or
// "nowindow", "paint N", "key: C", "ptr: X Y DOWN" (when the sample changes), "cross: X Y"
// (cross-hair drawn), "nocross", "lines: on|off", "title: T", "resized: W H", "destroyed"
// (close button), "pos: X Y" (client origin when it closed), "after: R" (next_event after
// the window ended), "closed", "bye".
//
// The picture: red = x * 255 / (W - 1), green = y * 255 / (H - 1), blue = 64; in index mode
// pixel (x, y) is palette entry (x + 2y) mod 256 and entry i is red 128, green 255 - i,
// blue i.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/window.h"

namespace {

struct Driver {
    int pw = 641, ph = 401;
    std::string mode = "bgr";
    int next_x = -1, next_y = -1;
};

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fputc('\n', stdout);
    fflush(stdout);
}

void draw_picture(WinWindow &w, const Driver &d)
{
    const int pw = d.pw, ph = d.ph;
    const size_t stride = static_cast<size_t>(pw) * 3;
    if (d.mode == "index") {
        static unsigned char palette[256][4];
        for (int i = 0; i < 256; i++) {
            palette[i][0] = static_cast<unsigned char>(i);
            palette[i][1] = static_cast<unsigned char>(255 - i);
            palette[i][2] = 128;
            palette[i][3] = 0;
        }
        std::vector<unsigned char> idx(static_cast<size_t>(pw) * static_cast<size_t>(ph));
        for (int y = 0; y < ph; y++)
            for (int x = 0; x < pw; x++) idx[static_cast<size_t>(y) * static_cast<size_t>(pw) + static_cast<size_t>(x)] = static_cast<unsigned char>(x + 2 * y);
        w.draw_index_rows(0, 0, pw, ph, idx.data(), pw, palette);
        return;
    }
    std::vector<unsigned char> bgr(stride * static_cast<size_t>(ph));
    const bool bottom_up = d.mode == "bottomup";
    for (int y = 0; y < ph; y++) {
        unsigned char *row = &bgr[static_cast<size_t>((bottom_up ? ph - 1 - y : y)) * stride];
        for (int x = 0; x < pw; x++) {
            row[x * 3] = 64;
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / (ph - 1));
            row[x * 3 + 2] = static_cast<unsigned char>(x * 255 / (pw - 1));
        }
    }
    if (bottom_up)
        w.draw_bgr_rows(0, 0, pw, ph, &bgr[static_cast<size_t>((ph - 1)) * stride], -static_cast<int64_t>(stride));
    else
        w.draw_bgr_rows(0, 0, pw, ph, bgr.data(), static_cast<int64_t>(stride));
}

// The test lines of key 'l': each drawn with the end point left out.
void test_lines(WinWindow &w)
{
    w.xor_line(10, 20, 30, 20);                 // x 10..29 on row 20
    w.xor_line(50, 60, 50, 40);                 // y 60 down to 41 on column 50
    w.xor_line(70, 70, 70, 70);                 // nothing
    // All of row 350 and of column 600: ends far outside, which would come back inside if
    // they were cut to the protocol's 16 bits rather than clamped.
    w.xor_line(-5, 350, 65536 + 300, 350);
    w.xor_line(600, 65536 + 200, 600, -5);
}

void run_window(Driver &d, const std::string &title)
{
    std::unique_ptr<WinWindow> w = win_create_window(title.c_str(), d.next_x, d.next_y);
    if (!w) {
        say("nowindow");
        return;
    }
    w->set_outer_size(d.pw + 2 * SM_CXFRAME, d.ph + 2 * SM_CXFRAME + SM_CYSIZE + 1);
    int cw = 0, ch = 0;
    w->client_size(&cw, &ch);
    say("open: %d %d", cw, ch);
    draw_picture(*w, d); // before the window is shown, as the editor does
    w->update();
    w->show();
    if (!w->start_timer(30)) say("notimer");

    int paints = 0, px = -1, py = -1, pdown = -1;
    bool cross = false, lines = false;
    int cx = 0, cy = 0;
    WINEVENT ev;
    bool ended_by_key = false;
    while (w->next_event(&ev)) {
        if (ev.type == WIN_EVENT_PAINT) {
            draw_picture(*w, d); // covers the cross-hair and the test lines
            cross = lines = false;
            w->update();
            say("paint %d", ++paints);
        } else if (ev.type == WIN_EVENT_CHAR) {
            say("key: %d", ev.ch);
            if (ev.ch == 'q') {
                ended_by_key = true;
                break;
            } else if (ev.ch == 't') {
                const std::string t = title + " 12,34";
                w->set_title(t.c_str());
                say("title: %s", t.c_str());
            } else if (ev.ch == 's') {
                d.pw -= 240;
                d.ph -= 100;
                w->set_outer_size(d.pw + 2 * SM_CXFRAME, d.ph + 2 * SM_CXFRAME + SM_CYSIZE + 1);
                w->client_size(&cw, &ch);
                cross = lines = false; // the content is gone with the resize
                say("resized: %d %d", cw, ch);
            } else if (ev.ch == 'l') {
                test_lines(*w);
                lines = !lines;
                w->update();
                say("lines: %s", lines ? "on" : "off");
            }
        } else if (ev.type == WIN_EVENT_TIMER) {
            int x, y, down;
            if (!w->pointer(&x, &y, &down)) continue;
            if (x != px || y != py || down != pdown) {
                px = x, py = y, pdown = down;
                say("ptr: %d %d %d", x, y, down);
            }
            w->client_size(&cw, &ch);
            const bool in = x >= 0 && y >= 0 && x < cw && y < ch && !down;
            if (cross && (!in || x != cx || y != cy)) {
                w->xor_line(0, cy, cw, cy);
                w->xor_line(cx, 0, cx, ch);
                cross = false;
                w->update();
                if (!in) say("nocross");
            }
            if (in && !cross && paints > 0) {
                cx = x, cy = y;
                w->xor_line(0, cy, cw, cy);
                w->xor_line(cx, 0, cx, ch);
                cross = true;
                w->update();
                say("cross: %d %d", cx, cy);
            }
        } else if (ev.type == WIN_EVENT_DESTROYED) {
            say("destroyed");
        }
    }
    if (ended_by_key) {
        w->stop_timer();
        if (w->position(&d.next_x, &d.next_y)) say("pos: %d %d", d.next_x, d.next_y);
        w->destroy();
    } else if (w->position(&d.next_x, &d.next_y)) {
        say("pos: %d %d", d.next_x, d.next_y);
    }
    say("after: %d", w->next_event(&ev));
    say("closed");
}

} // namespace

int main()
{
    Driver d;
    std::string line;
    while (fputs("> \n", stdout), fflush(stdout), std::getline(std::cin, line)) {
        if (line == "quit") break;
        if (line.rfind("open ", 0) == 0) {
            run_window(d, line.substr(5));
        } else if (line.rfind("size ", 0) == 0) {
            if (sscanf(line.c_str() + 5, "%d %d", &d.pw, &d.ph) != 2 || d.pw < 2 || d.ph < 2) say("bad size");
        } else if (line.rfind("mode ", 0) == 0) {
            d.mode = line.substr(5);
        } else if (line.rfind("at ", 0) == 0) {
            if (sscanf(line.c_str() + 3, "%d %d", &d.next_x, &d.next_y) != 2) say("bad position");
        } else {
            say("line: %s", line.c_str());
        }
    }
    say("bye");
    return 0;
}
