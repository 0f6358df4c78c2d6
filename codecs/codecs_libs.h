// The libraries of HEIF/AVIF (libheif) and JPEG XL (libjxl and its thread pool), loaded at the
// first picture that needs them rather than linked: most runs never meet such a file, and
// linking them made every start pay for their initialisers (libjxl's libhwy measures its timer,
// libheif's libde265 builds its tables). Each library is a table of its entry points, every
// pointer of the type the library's own header declares, so that each call is checked as a
// direct one would be. A table is made once (thread-safe) and kept for the program's life.
//
// A new entry point: its name on the list of its library below; codecs_libs.cpp looks it up
// when the library is loaded, and a library without it counts as absent.
#pragma once
#include <string_view>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>

// The entry points of libheif the HEIF/AVIF reader calls.
#define CODECS_HEIF_ENTRIES(X)                                                                                  \
    X(heif_init)                                                                                                \
    X(heif_context_alloc)                                                                                       \
    X(heif_context_free)                                                                                        \
    X(heif_context_read_from_file)                                                                              \
    X(heif_context_read_from_memory_without_copy)                                                               \
    X(heif_context_get_primary_image_handle)                                                                    \
    X(heif_image_handle_release)                                                                                \
    X(heif_image_handle_get_width)                                                                              \
    X(heif_image_handle_get_height)                                                                             \
    X(heif_image_handle_get_ispe_width)                                                                         \
    X(heif_image_handle_get_ispe_height)                                                                        \
    X(heif_image_handle_get_luma_bits_per_pixel)                                                                \
    X(heif_image_handle_has_alpha_channel)                                                                      \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                                         \
    X(heif_image_handle_get_metadata_content_type)                                                              \
    X(heif_image_handle_get_metadata_size)                                                                      \
    X(heif_image_handle_get_metadata)                                                                           \
    X(heif_image_handle_get_raw_color_profile_size)                                                             \
    X(heif_image_handle_get_raw_color_profile)                                                                  \
    X(heif_decoding_options_alloc)                                                                              \
    X(heif_decoding_options_free)                                                                               \
    X(heif_decode_image)                                                                                        \
    X(heif_image_release)                                                                                       \
    X(heif_image_get_plane_readonly)                                                                            \
    X(heif_image_get_width)                                                                                     \
    X(heif_image_get_height)                                                                                    \
    X(heif_image_get_bits_per_pixel_range)                                                                      \
    X(heif_image_is_premultiplied_alpha)

// The entry points of libjxl the JPEG XL reader calls.
#define CODECS_JXL_ENTRIES(X)                                                                                   \
    X(JxlSignatureCheck)                                                                                        \
    X(JxlDecoderCreate)                                                                                         \
    X(JxlDecoderDestroy)                                                                                        \
    X(JxlDecoderSetParallelRunner)                                                                              \
    X(JxlDecoderSubscribeEvents)                                                                                \
    X(JxlDecoderSetKeepOrientation)                                                                             \
    X(JxlDecoderSetUnpremultiplyAlpha)                                                                          \
    X(JxlDecoderSetDecompressBoxes)                                                                             \
    X(JxlDecoderSetInput)                                                                                       \
    X(JxlDecoderProcessInput)                                                                                   \
    X(JxlDecoderGetBasicInfo)                                                                                   \
    X(JxlDecoderGetColorAsEncodedProfile)                                                                       \
    X(JxlDecoderGetICCProfileSize)                                                                              \
    X(JxlDecoderGetColorAsICCProfile)                                                                           \
    X(JxlDecoderImageOutBufferSize)                                                                             \
    X(JxlDecoderSetImageOutBuffer)                                                                              \
    X(JxlDecoderGetBoxType)                                                                                     \
    X(JxlDecoderSetBoxBuffer)                                                                                   \
    X(JxlDecoderReleaseBoxBuffer)

// The entry points of libjxl_threads (its thread pool, for the decoding of the pixels).
#define CODECS_JXL_THREADS_ENTRIES(X)                                                                           \
    X(JxlThreadParallelRunner)                                                                                  \
    X(JxlThreadParallelRunnerCreate)                                                                            \
    X(JxlThreadParallelRunnerDestroy)                                                                           \
    X(JxlThreadParallelRunnerDefaultNumWorkerThreads)

#define CODECS_LIBS_MEMBER(name) decltype(&::name) name = nullptr;

// libheif's entry points: lib->heif_context_alloc() calls libheif's heif_context_alloc.
struct CodecsHeifLib {
    CODECS_HEIF_ENTRIES(CODECS_LIBS_MEMBER)
};

// libjxl's and libjxl_threads' entry points (both loaded, or neither counts as loaded).
struct CodecsJxlLib {
    CODECS_JXL_ENTRIES(CODECS_LIBS_MEMBER)
    CODECS_JXL_THREADS_ENTRIES(CODECS_LIBS_MEMBER)
};

#undef CODECS_LIBS_MEMBER

// The library names looked for (their sonames, taken from the libraries the build found).
extern const char *const codecs_heif_soname;
extern const char *const codecs_jxl_soname;
extern const char *const codecs_jxl_threads_soname;

// libheif's table, loaded (and libheif initialised) at the first call; null when the library
// can't be loaded or lacks one of the entry points, and `why` (may be null) then says so in a
// few words ("libheif.so.1 can't be loaded"), for the reader's one-line message.
const CodecsHeifLib *codecs_heif_lib(std::string_view *why);

// libjxl's table as codecs_heif_lib gives libheif's.
const CodecsJxlLib *codecs_jxl_lib(std::string_view *why);

