/*
 * Holds one XImage whose pixels live either in a System V shared memory segment or in a vector,
 * and copies parts of it to a drawable. make() tries the segment first and falls back to the
 * vector, put() picks its request by shared_, and reset() undoes whichever was set up. The display
 * given to make() is kept, so it must stay open for put() and for a connected reset().
 */
#include "platform/x11_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstddef>

namespace {

// The shared segment of `shm` for an image of `bytes`, attached here and by the server; false
// (nothing left over) when either refuses.
bool attach_shared(Display *dpy, XShmSegmentInfo *shm, size_t bytes, const unsigned long *errors)
{
    shm->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->shmid < 0) return false;
    void *addr = shmat(shm->shmid, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        shmctl(shm->shmid, IPC_RMID, nullptr);
        return false;
    }
    shm->shmaddr = static_cast<char *>(addr);
    shm->readOnly = False;
    // XShmAttach only queues a request, so a refusal comes back later as an X error; XSync has the
    // server answer before the counts are compared.
    const unsigned long before = *errors;
    XShmAttach(dpy, shm);
    XSync(dpy, False);
    shmctl(shm->shmid, IPC_RMID, nullptr); // gone once both sides detach
    if (*errors == before) return true;
    shmdt(addr);
    return false;
}

} // namespace

bool X11Image::make(Display *dpy, Visual *visual, int depth, int width, int height, const unsigned long *errors)
{
    reset();
    dpy_ = dpy;
    const unsigned w = static_cast<unsigned>(std::max(1, width)), h = static_cast<unsigned>(std::max(1, height));
    if (XShmQueryExtension(dpy)) {
        image_ = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_, w, h);
        if (image_) {
            shared_ = attach_shared(dpy, &shm_, static_cast<size_t>(image_->bytes_per_line) * h, errors);
            if (shared_) {
                image_->data = shm_.shmaddr; // a new segment is all zero
            } else {
                // The image's data is still null here, so this frees only the structure.
                XDestroyImage(image_);
                image_ = nullptr;
            }
        }
    }
    if (!image_) {
        // Rows are padded to 32 bits and the final 0 lets Xlib work out bytes_per_line: 3 pixels
        // of 24 bits take 12 bytes, not 9.
        image_ = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, w, h, 32, 0);
        if (!image_) return false;
        own_.assign(static_cast<size_t>(image_->bytes_per_line) * h, 0);
        image_->data = reinterpret_cast<char *>(own_.data());
    }
    return true;
}

void X11Image::reset(bool connected)
{
    if (!image_) return;
    if (shared_) {
        if (connected) {
            // The server detaches before this side does; as the segment is already marked for
            // removal, the last detach frees it.
            XShmDetach(dpy_, &shm_);
            XSync(dpy_, False);
        }
        shmdt(shm_.shmaddr);
    }
    image_->data = nullptr; // the pixels are not Xlib's to free
    XDestroyImage(image_);
    image_ = nullptr;
    shared_ = false;
    shm_ = {};
    own_.clear();
}

void X11Image::put(Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) const
{
    if (!image_ || width == 0 || height == 0) return;
    if (shared_) {
        XShmPutImage(dpy_, drawable, gc, image_, x, y, x, y, width, height, False);
        XSync(dpy_, False);
    } else {
        XPutImage(dpy_, drawable, gc, image_, x, y, x, y, width, height);
    }
}
