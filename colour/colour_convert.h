// 8-bit pictures converted from one colour profile to another with Little CMS 2: a picture's
// own profile (colour/colour_profile.h) to sRGB for the copies made for the web, or to the
// display's profile for the windows. A picture without a profile is taken as sRGB and left as
// it is, at no cost. A profile Little CMS can't use, or one of a kind the pixels can't be put
// through, leaves the pixels as they are with a warning.
//
// The intent is perceptual: for the matrix profiles of cameras and displays (sRGB, Adobe RGB,
// Display P3) Little CMS gives the same as relative colorimetric, and where a profile carries
// tables of its own (a printer's, a CMYK one) perceptual is the rendering made for pictures,
// colours out of the target's gamut brought in smoothly instead of clipped. It is also the
// default of Little CMS's own tools (jpgicc, tificc), so a copy can be checked against them.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/bmp.h"

// Results of colour_convert.
enum : int {
    COLOUR_CONVERTED = 1, // the pixels are in the target profile's colours now
    COLOUR_UNCHANGED = 0, // nothing to do: no profile, the target's own, or one equal to sRGB going to sRGB
    COLOUR_REFUSED = -1,  // the profile can't be used: the pixels are as they were, *warning says why
};

// The transforms made so far, one for each pair of profiles (and pixel layout), kept for the
// next picture: a slideshow or an album meets the same camera profile picture after picture.
// Used from several threads at once; each transform is made once, under the holder's lock, and
// then used without it (made without Little CMS's one-pixel cache, which threads would share).
class ColourTransforms {
public:
    ColourTransforms();
    ~ColourTransforms();
    ColourTransforms(const ColourTransforms &) = delete;
    ColourTransforms &operator=(const ColourTransforms &) = delete;

    struct Entry;
    // The transform from `from` to `to` (empty: sRGB) for pixels of `layout`, made when not
    // held yet; the oldest is let go when more than a few are held.
    std::shared_ptr<const Entry> get(std::string_view from, std::string_view to, int layout);
    // How many transforms have been made (not found held): for tests.
    int made() const;

private:
    mutable std::mutex lock_;
    void *context_ = nullptr; // Little CMS's context of this holder (its messages kept quiet)
    std::vector<std::shared_ptr<const Entry>> held_;
    int made_ = 0;
};

// Converts `bmp` (8 or 24 bits, either layout; an 8-bit picture through its palette) from the
// profile `from` (empty: sRGB) to `to` (empty: sRGB). COLOUR_CONVERTED, COLOUR_UNCHANGED, or
// COLOUR_REFUSED with a warning without full stop in *warning ("the picture's colour profile
// can't be used (...): its colours are taken as they are"). A picture of a megapixel or more is
// converted in up to `bands` bands of rows side by side, each on a thread of its own (for a
// caller that waits for it alone, as the slideshow's preparation does).
int colour_convert(ColourTransforms *cache, std::string_view from, std::string_view to, BMPIMAGE *bmp,
                   std::string *warning, int bands = 1);

// Whether `icc` is a profile the windows can show pictures in: an RGB profile Little CMS can
// read that converts from its colour space to the profile connection space and back.
bool colour_usable_target(std::string_view icc);

// An sRGB profile (made by Little CMS, its creation date fixed so that every copy carries the
// same bytes), for copies whose pixels were converted to sRGB.
const std::string &colour_srgb_profile();
