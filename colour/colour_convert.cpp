#include "colour/colour_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <lcms2.h>
#include <thread>

namespace {

// More transforms than this are not kept: the oldest goes.
constexpr size_t kHeld = 8;
// Pictures of at least this many pixels are converted in bands when the caller asks.
constexpr int64_t kBandedPixels = 1 << 20;

// Layouts of the pixels a transform is made for.
enum Layout : int {
    LAYOUT_RGB = 0, // R, G, B: top-down records, and palettes
    LAYOUT_BGR = 1, // B, G, R: bottom-up records
};

// Quiet: a profile that can't be used is told by the result, once, by the caller.
void quiet(cmsContext, cmsUInt32Number, const char *) {}

struct Profile {
    cmsHPROFILE h = nullptr;
    Profile(cmsContext c, std::string_view icc)
    {
        h = icc.empty() ? cmsCreate_sRGBProfileTHR(c)
                        : cmsOpenProfileFromMemTHR(c, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    }
    ~Profile()
    {
        if (h) cmsCloseProfile(h);
    }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
};

// A profile's colour space and class as numbers: a damaged profile may hold any value there,
// one that names no member of Little CMS's enumerations.
uint32_t space_of(cmsHPROFILE p) { return static_cast<uint32_t>(cmsGetColorSpace(p)); }
uint32_t class_of(cmsHPROFILE p) { return static_cast<uint32_t>(cmsGetDeviceClass(p)); }
bool picture_class(cmsHPROFILE p) { return class_of(p) != cmsSigLinkClass && class_of(p) != cmsSigAbstractClass; }

// The input format for 3-byte pixels of `layout` seen through a profile of `space`: RGB as
// they are, grey from the first byte of each pixel (the other two of the same value are
// stepped over as extra channels). 0 for a space 3-byte pixels can't be put through.
cmsUInt32Number input_format(uint32_t space, int layout)
{
    if (space == cmsSigRgbData) return layout == LAYOUT_BGR ? TYPE_BGR_8 : TYPE_RGB_8;
    if (space == cmsSigGrayData) return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);
    return 0;
}

// Whether `p` is an RGB matrix profile with sRGB's colorants and curve, within what 8-bit
// pixels can tell apart: converting to sRGB would then change nothing.
bool same_as_srgb(cmsHPROFILE p, cmsHPROFILE srgb)
{
    if (space_of(p) != cmsSigRgbData || !cmsIsMatrixShaper(p)) return false;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (cmsTagSignature t : colorants) {
        const auto *a = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, t));
        const auto *b = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb, t));
        if (!a || !b || std::fabs(a->X - b->X) > 0.002 || std::fabs(a->Y - b->Y) > 0.002 || std::fabs(a->Z - b->Z) > 0.002)
            return false;
    }
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (cmsTagSignature t : curves) {
        const auto *a = static_cast<const cmsToneCurve *>(cmsReadTag(p, t));
        const auto *b = static_cast<const cmsToneCurve *>(cmsReadTag(srgb, t));
        if (!a || !b) return false;
        for (int i = 0; i <= 32; ++i) {
            const float x = static_cast<float>(i) / 32.0f;
            if (std::fabs(cmsEvalToneCurveFloat(a, x) - cmsEvalToneCurveFloat(b, x)) > 0.5f / 255.0f) return false;
        }
    }
    return true;
}

} // namespace

struct ColourTransforms::Entry {
    std::string from, to;
    int layout = 0;
    cmsHTRANSFORM transform = nullptr; // null: nothing to do (identity) or refused
    std::string refusal;               // why the profile can't be used; empty when it can

    Entry() = default;
    ~Entry()
    {
        if (transform) cmsDeleteTransform(transform);
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
};

ColourTransforms::ColourTransforms()
{
    context_ = cmsCreateContext(nullptr, nullptr);
    if (context_) cmsSetLogErrorHandlerTHR(static_cast<cmsContext>(context_), quiet);
}

ColourTransforms::~ColourTransforms()
{
    held_.clear(); // every transform before its context
    if (context_) cmsDeleteContext(static_cast<cmsContext>(context_));
}

int ColourTransforms::made() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return made_;
}

std::shared_ptr<const ColourTransforms::Entry> ColourTransforms::get(std::string_view from, std::string_view to, int layout)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < held_.size(); ++i) {
        const auto &e = held_[i];
        if (e->layout == layout && e->from == from && e->to == to) {
            std::shared_ptr<const Entry> found = e;
            // The newest at the back: the one let go is the one unused longest.
            held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
            held_.push_back(found);
            return found;
        }
    }
    auto e = std::make_shared<Entry>();
    e->from.assign(from);
    e->to.assign(to);
    e->layout = layout;
    ++made_;
    const auto c = static_cast<cmsContext>(context_);
    if (c == nullptr) {
        e->refusal = "no memory for Little CMS";
    } else {
        const Profile src(c, from), dst(c, to);
        const cmsUInt32Number in = src.h ? input_format(space_of(src.h), layout) : 0;
        const cmsUInt32Number out = layout == LAYOUT_BGR ? TYPE_BGR_8 : TYPE_RGB_8;
        if (src.h == nullptr) {
            e->refusal = "Little CMS can't read it";
        } else if (!picture_class(src.h)) {
            e->refusal = "it is no picture's profile";
        } else if (in == 0) {
            e->refusal = space_of(src.h) == cmsSigCmykData ? "a CMYK profile for a picture decoded as RGB"
                                                                    : "it is neither an RGB nor a grey profile";
        } else if (dst.h == nullptr || space_of(dst.h) != cmsSigRgbData) {
            e->refusal = "the display's profile can't be used";
        } else if (to.empty() && same_as_srgb(src.h, dst.h)) {
            // sRGB to sRGB: nothing to do.
        } else {
            e->transform = cmsCreateTransformTHR(c, src.h, in, dst.h, out, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
            if (e->transform == nullptr) e->refusal = "Little CMS can't convert from it";
        }
    }
    held_.push_back(e);
    if (held_.size() > kHeld) held_.erase(held_.begin());
    return e;
}

int colour_convert(ColourTransforms *cache, std::string_view from, std::string_view to, BMPIMAGE *bmp,
                   std::string *warning, int bands)
{
    if (from.empty() || from == to || bmp->data == nullptr || bmp->width <= 0 || bmp->height <= 0) return COLOUR_UNCHANGED;
    if (bmp->bpp != 8 && bmp->bpp != 24) return COLOUR_UNCHANGED;
    const bool palette = bmp->bpp == 8;
    const int layout = !palette && bmp->type == BMP_TYPE_WINDIB ? LAYOUT_BGR : LAYOUT_RGB;
    const std::shared_ptr<const ColourTransforms::Entry> e = cache->get(from, to, layout);
    if (!e->refusal.empty()) {
        *warning = "the picture's colour profile can't be used (" + e->refusal + "): its colours are taken as they are";
        return COLOUR_REFUSED;
    }
    if (e->transform == nullptr) return COLOUR_UNCHANGED;
    if (palette) {
        unsigned char rgb[256 * 3];
        for (int i = 0; i < 256; ++i) {
            rgb[3 * i] = static_cast<unsigned char>(std::clamp(bmp->red[i], 0, 255));
            rgb[3 * i + 1] = static_cast<unsigned char>(std::clamp(bmp->green[i], 0, 255));
            rgb[3 * i + 2] = static_cast<unsigned char>(std::clamp(bmp->blue[i], 0, 255));
        }
        cmsDoTransform(e->transform, rgb, rgb, 256);
        for (int i = 0; i < 256; ++i) {
            bmp->red[i] = rgb[3 * i];
            bmp->green[i] = rgb[3 * i + 1];
            bmp->blue[i] = rgb[3 * i + 2];
        }
        return COLOUR_CONVERTED;
    }
    // In place, row by row (a bottom-up record's rows are padded), in bands of rows.
    const auto stride = static_cast<cmsUInt32Number>(bmp_bytewidth(bmp));
    const auto w = static_cast<cmsUInt32Number>(bmp->width), h = static_cast<cmsUInt32Number>(bmp->height);
    const int n = int64_t{bmp->width} * bmp->height >= kBandedPixels ? std::clamp(bands, 1, bmp->height) : 1;
    auto band = [&](int i) {
        const cmsUInt32Number y0 = h * static_cast<cmsUInt32Number>(i) / static_cast<cmsUInt32Number>(n);
        const cmsUInt32Number y1 = h * static_cast<cmsUInt32Number>(i + 1) / static_cast<cmsUInt32Number>(n);
        unsigned char *rows = bmp->data + size_t{y0} * stride;
        cmsDoTransformLineStride(e->transform, rows, rows, w, y1 - y0, stride, stride, 0, 0);
    };
    std::vector<std::thread> others;
    for (int i = 1; i < n; ++i) others.emplace_back(band, i);
    band(0);
    for (std::thread &t : others) t.join();
    return COLOUR_CONVERTED;
}

bool colour_usable_target(std::string_view icc)
{
    if (icc.empty()) return false;
    cmsContext c = cmsCreateContext(nullptr, nullptr);
    if (c == nullptr) return false;
    cmsSetLogErrorHandlerTHR(c, quiet);
    bool usable = false;
    {
        const Profile p(c, icc);
        usable = p.h != nullptr && space_of(p.h) == cmsSigRgbData && picture_class(p.h) &&
                 cmsIsIntentSupported(p.h, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) &&
                 cmsIsIntentSupported(p.h, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT);
    }
    cmsDeleteContext(c);
    return usable;
}

const std::string &colour_srgb_profile()
{
    static const std::string bytes = [] {
        std::string out;
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        if (p == nullptr) return out;
        cmsUInt32Number size = 0;
        if (cmsSaveProfileToMem(p, nullptr, &size) && size >= 128) {
            out.assign(size, '\0');
            if (!cmsSaveProfileToMem(p, out.data(), &size)) out.clear();
        }
        cmsCloseProfile(p);
        // The creation date (bytes 24 to 35) fixed: 2000-01-01 00:00:00.
        constexpr unsigned char date[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        if (out.size() >= 128) out.replace(24, 12, reinterpret_cast<const char *>(date), 12);
        return out;
    }();
    return bytes;
}
