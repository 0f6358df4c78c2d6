#include "codecs/codecs_libs.h"

#include <dlfcn.h>

#include <string>

// The sonames come from the build (the SONAME of the libraries CMake found).
const char *const codecs_heif_soname = KADREX_HEIF_SONAME;
const char *const codecs_jxl_soname = KADREX_JXL_SONAME;
const char *const codecs_jxl_threads_soname = KADREX_JXL_THREADS_SONAME;

namespace {

// A library opened by its soname; closed at the end of its holder's life. RTLD_NODELETE keeps
// its code mapped even then: a decoder thread still running when the program ends (or a
// static destructor after ours) never finds its code gone.
class Library {
public:
    explicit Library(const char *soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library()
    {
        if (handle_) ::dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }

    // Sets *fn to the entry point `name`; false (and *fn null) when the library lacks it.
    template <class Fn> bool take(Fn *fn, const char *name) const
    {
        *fn = reinterpret_cast<Fn>(::dlsym(handle_, name));
        return *fn != nullptr;
    }

private:
    void *handle_;
};

// One entry point of a list into the table `t` from `lib` (while `ok`): the reason in `why`
// when it is missing.
#define CODECS_LIBS_TAKE(name)                                                                                  \
    if (ok && !lib.take(&t.name, #name)) {                                                                      \
        why = std::string(soname) + " lacks " #name;                                                            \
        ok = false;                                                                                             \
    }

// libheif loaded and its table made, or the reason it could not be.
struct HeifLoaded {
    Library lib{codecs_heif_soname};
    CodecsHeifLib table;
    std::string why;

    HeifLoaded()
    {
        const char *soname = codecs_heif_soname;
        if (!lib.loaded()) {
            why = std::string(soname) + " can't be loaded";
            return;
        }
        bool ok = true;
        CodecsHeifLib &t = table;
        CODECS_HEIF_ENTRIES(CODECS_LIBS_TAKE)
        // libheif keeps the decoders it registers in a list of its own, set up here once.
        if (ok) t.heif_init(nullptr);
    }
};

// libjxl and libjxl_threads loaded and their table made, or the reason they could not be.
struct JxlLoaded {
    Library jxl{codecs_jxl_soname};
    Library threads{codecs_jxl_threads_soname};
    CodecsJxlLib table;
    std::string why;

    JxlLoaded()
    {
        CodecsJxlLib &t = table;
        bool ok = true;
        {
            const char *soname = codecs_jxl_soname;
            const Library &lib = jxl;
            if (!lib.loaded()) {
                why = std::string(soname) + " can't be loaded";
                return;
            }
            CODECS_JXL_ENTRIES(CODECS_LIBS_TAKE)
        }
        {
            const char *soname = codecs_jxl_threads_soname;
            const Library &lib = threads;
            if (ok && !lib.loaded()) {
                why = std::string(soname) + " can't be loaded";
                return;
            }
            CODECS_JXL_THREADS_ENTRIES(CODECS_LIBS_TAKE)
        }
    }
};

#undef CODECS_LIBS_TAKE

} // namespace

const CodecsHeifLib *codecs_heif_lib(std::string_view *why)
{
    static const HeifLoaded loaded;
    if (why) *why = loaded.why;
    return loaded.why.empty() ? &loaded.table : nullptr;
}

const CodecsJxlLib *codecs_jxl_lib(std::string_view *why)
{
    static const JxlLoaded loaded;
    if (why) *why = loaded.why;
    return loaded.why.empty() ? &loaded.table : nullptr;
}
