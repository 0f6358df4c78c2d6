// The client-side image an X11 window's pixels are kept in and put on the screen from, for
// the edit window and the slideshow alike: in memory shared with the server (MIT-SHM,
// XShmPutImage) when the server offers it, as a local one does, else in memory of ours sent
// with XPutImage. Either way its pixels have the server's ZPixmap format for the visual.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <vector>

class X11Image {
public:
    X11Image() = default;
    ~X11Image() { reset(); }
    X11Image(const X11Image &) = delete;
    X11Image &operator=(const X11Image &) = delete;

    // Makes an image of `width` x `height` pixels (at least 1 x 1) for `visual` of `depth` on
    // `dpy`, all pixels zero, after dropping the one held. `errors` is the caller's count of the
    // server's errors (its error handler counts them): an attach the server refuses (a remote
    // display) leaves the image in memory of ours. false when no image could be made.
    bool make(Display *dpy, Visual *visual, int depth, int width, int height, const unsigned long *errors);
    // Drops the image. With `connected` false (the connection is broken) nothing is sent.
    void reset(bool connected = true);

    // Puts the part (x, y, width, height) of the image at the same place of `drawable`. A
    // shared image is put and waited for (XSync), so that its pixels may be drawn into again.
    void put(Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) const;

    explicit operator bool() const { return image_ != nullptr; }
    bool shared() const { return shared_; }
    int bits_per_pixel() const { return image_ ? image_->bits_per_pixel : 0; }
    int bytes_per_line() const { return image_ ? image_->bytes_per_line : 0; }
    int height() const { return image_ ? image_->height : 0; }
    unsigned char *data() const { return image_ ? reinterpret_cast<unsigned char *>(image_->data) : nullptr; }

private:
    Display *dpy_ = nullptr;
    XImage *image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    std::vector<unsigned char> own_; // the pixels when they are not shared
};
