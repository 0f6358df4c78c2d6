/* xdelete WINDOW-ID: sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window, as a window
 * manager does when its close button is clicked (works with or without a window manager;
 * xdotool's windowclose and windowkill do not send it).
 * xdelete --destroy WINDOW-ID: destroys the window from this other client instead, as if
 * something else took it away. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    int destroy = argc == 3 && strcmp(argv[1], "--destroy") == 0;
    if (argc != 2 && !destroy) {
        fprintf(stderr, "usage: xdelete [--destroy] WINDOW-ID\n");
        return 2;
    }
    Window w = (Window)strtoul(argv[argc - 1], NULL, 0);
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xdelete: cannot open display\n");
        return 1;
    }
    Status ok = 1;
    if (destroy) {
        XDestroyWindow(d, w);
    } else {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        ok = XSendEvent(d, w, False, NoEventMask, &e);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return ok ? 0 : 1;
}
