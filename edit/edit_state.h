// The values the edit window's routines share: the window and its message loop, the
// selection geometry and the preview. They are one value, kept by the caller (the editing run)
// and handed to every handler: some fields are set afresh for every window, others carry over
// from one window to the next (where the last window was closed, the repeat count).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bmp/bmp.h"
#include "bmp/bmp_jpeg.h"
#include "colour/colour_convert.h"
#include "edit/bmp_show.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo.h"

// What a rendering of the preview was made from. A paint that follows with nothing of it
// changed shows the pixels again instead of rendering the picture a second time.
struct EditRenderedFrom {
    bool valid = false;
    const BMPIMAGE *picture = nullptr;
    int max_dimension = 0;
    PICINFO edits{}; // of the record, the values that change the pixels count

    bool operator==(const EditRenderedFrom &o) const
    {
        return valid == o.valid && picture == o.picture && max_dimension == o.max_dimension &&
               picinfo_same_picture_edits(edits, o.edits);
    }
};

// A rendering made ahead for the next window, and what it was made from.
struct EditOffer {
    EditRenderedFrom from;
    BmpRecord pixels;
};

// A finer decoding of the part of the picture a zoomed view shows: its pixels, the scale they
// were decoded at and where they lie in the picture decoded at that scale.
struct EditDetail {
    BmpRecord pixels;
    int eighths = 0; // 0: none held
    BmpPart part;
};

// A finer decoding under way on a thread of its own, with its own decoder: what it was asked
// for, and what it gives. The window's thread reads the result only once `done` is set.
struct EditDetailJob {
    std::string path;
    int eighths = 8;
    BmpPart part;            // asked for; the rectangle decoded once done
    BmpRecord pixels;
    int status = -1;
    std::function<void(const std::atomic<bool> &)> before; // the state's before_detail, run first
    std::atomic<bool> cancel{false}; // set by the window: the result is no longer wanted
    std::atomic<bool> done{false};
};

// The thread of a finer decoding. Letting it go stops the decoding and waits for the thread.
struct EditDetailWork {
    std::unique_ptr<EditDetailJob> job;
    std::thread worker;

    EditDetailWork() = default;
    EditDetailWork(const EditDetailWork &) = delete;
    EditDetailWork &operator=(const EditDetailWork &) = delete;
    ~EditDetailWork() { stop(); }
    // Stops the decoding under way, if any, and forgets it.
    void stop()
    {
        if (job) job->cancel.store(true);
        if (worker.joinable()) worker.join();
        job.reset();
    }
};

// The selection rectangle on the screen: its anchor and free corner, and where it is drawn.
struct EditRectangle {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int xd1 = 0, yd1 = 0, xd2 = 0, yd2 = 0;
    int drawn = 0;
};

// The cross-hair on the screen.
struct EditCross {
    int x1 = 0, y1 = 0;
    int drawn = 0;
};

struct EditState {
    PICINFO gei{};             // the working copy of the record; every edit changes it
    PICINFO *ei_org = nullptr; // the caller's record: restored by Esc, target of the copy back
    BMPIMAGE *bmp = nullptr;   // the decoded picture, source of every rendering: possibly decoded
                               // smaller than its full size (a JPEG at a DCT scale)
    int full_width = 0, full_height = 0; // the picture's full size, which every value of gei is in
    BMPIMAGE wbmp{};           // the display bitmap the rendering produces (freed with the state)
    int maxdim = 0;            // the larger side of the displayed picture
    int wdisp = -1, hdisp = -1;          // size of the displayed picture; -1 until the window's first rendering
    int cx = -1, cy = -1, cw = -1, ch = -1; // the selection in window pixels: left, top, width, height
    int winxoff = 0;           // frame allowance left and right (frame width)
    int winyoff = 0;           // allowance above the client area (frame + caption buttons + 1)
    int wxpos = -1, wypos = -1; // where the last window was closed; -1 at the start of the run
    int last_number = 1;       // repeat count for the next key
    int mouse_state = -1;      // 1 while dragging, 0 button up, -1 not seen up since the window
                               // opened or held since a press outside it (no drag)
    int registered = 0;        // the window class has been registered in this run
    double ar = -1.0;          // forced crop aspect ratio (width / height, "-ar"); only above 0 forces it

    EditRectangle rect;        // the figures drawn on the window (crop_geometry.cpp)
    EditCross cross;
    EditRenderedFrom rendered; // what wbmp was last rendered from (preview.cpp)
    EditOffer offer;           // a rendering made ahead for the next window
    EditDetail detail;         // the zoomed part decoded finer (preview_detail.cpp)
    EditDetailWork detail_work; // the finer decoding under way
    bool ticking = false;      // the window's timer runs: a finer decoding can arrive on its ticks
    // Run on the decoding thread before a finer decoding starts, with the flag that says it is no
    // longer wanted (none when empty): lets a test look at the coarse view for as long as it
    // needs.
    std::function<void(const std::atomic<bool> &cancel)> before_detail;

    // The colours (colour/): each rendering is converted from the picture's own profile to the
    // display's (sRGB when it has none), both read for each window; the transforms are kept
    // from one window to the next.
    std::string picture_icc;   // empty: the picture is taken as sRGB
    std::string display_icc;   // empty: sRGB
    std::string colour_warning; // why the picture's profile can't be used, said once a window
    ColourTransforms colours;


    EditState();
    ~EditState();
    EditState(const EditState &) = delete;
    EditState &operator=(const EditState &) = delete;
};
