// The display's colour profile for the window tests, as a colour manager publishes it: the
// _ICC_PROFILE property of the root window (CARDINAL, format 8, the profile's bytes), or
// _ICC_PROFILE_<N> for the N-th monitor when N is given.
//   xicc set FILE [N]  puts FILE's bytes in the property
//   xicc clear [N]     deletes the property
//   xicc linear FILE   writes a display profile of sRGB's primaries and white with a plain
//                      gamma of 1.0 (linear light), made by Little CMS: far from sRGB, so a
//                      picture converted to it looks plainly different
//   xicc srgb FILE     writes Little CMS's own sRGB profile
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int linear(const char *file)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    const bool ok = p && cmsSaveProfileToFile(p, file);
    if (p) cmsCloseProfile(p);
    return ok ? 0 : 1;
}

int srgb(const char *file)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    const bool ok = p && cmsSaveProfileToFile(p, file);
    if (p) cmsCloseProfile(p);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "linear") == 0) return linear(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "srgb") == 0) return srgb(argv[2]);
    const bool set = (argc == 3 || argc == 4) && std::strcmp(argv[1], "set") == 0;
    const bool clear = (argc == 2 || argc == 3) && std::strcmp(argv[1], "clear") == 0;
    if (!set && !clear) {
        std::fprintf(stderr, "usage: xicc set FILE [N] | xicc clear [N] | xicc linear FILE | xicc srgb FILE\n");
        return 2;
    }
    const char *monitor = set ? (argc == 4 ? argv[3] : nullptr) : (argc == 3 ? argv[2] : nullptr);
    const std::string name = monitor ? std::string("_ICC_PROFILE_") + monitor : std::string("_ICC_PROFILE");
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xicc: cannot open display\n");
        return 1;
    }
    const Atom atom = XInternAtom(d, name.c_str(), False);
    if (set) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "xicc: cannot read %s\n", argv[2]);
            return 1;
        }
        XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    } else {
        XDeleteProperty(d, DefaultRootWindow(d), atom);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
