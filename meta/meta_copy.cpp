/*
 * Encodes a picture as JPEG in memory and uses Exiv2 to add the source picture's EXIF, XMP and
 * colour profile, adjusted to the copy's size, orientation and caption. meta_write_jpeg_stream
 * reads the source, lets meta_encode_jpeg produce the bytes, prints the warnings and writes the
 * result. make_ready builds the metadata inside meta_insert, which turns exceptions into an error
 * code. A failure there costs only the metadata: the plain JPEG is kept and a warning added.
 * MetaLibrary starts the XMP toolkit and shuts it down.
 */
#include "meta/meta_copy.h"

#include <cstdlib>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <string_view>

#include "bmp/bmp_write.h"
#include "exif/exif_check.h"

namespace {

// The caption as UTF-8, read by the rule its drawing follows (bmp/bmp_caption.h): kept when the
// whole text is valid UTF-8, else taken as Latin-1. The line feed that ends its last line is no
// part of it.
std::string caption_utf8(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    bool valid = true;
    for (size_t i = 0; i < text.size() && valid;) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0x41 gives 1, 0xE2 gives 3, and a stray
        // continuation byte such as 0x80 gives 0.
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it. 0xC0 and 0xC1 fail too, as they could only start overlong forms of ASCII
        // characters.
        if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2)) valid = false;
        for (size_t k = 1; valid && k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) valid = false;
        i += n == 0 ? 1 : n;
    }
    if (valid) return std::string(text);
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Erases every datum whose key starts with `prefix`.
template <class Data> void erase_prefix(Data *data, std::string_view prefix)
{
    for (auto i = data->begin(); i != data->end();) {
        // erase returns the element after the erased one, so i is advanced only when nothing was
        // erased. key() returns a temporary string, so the view on it must not outlive this
        // condition.
        if (std::string_view(i->key()).substr(0, prefix.size()) == prefix) i = data->erase(i);
        else ++i;
    }
}

// Sets a datum that is there already; leaves the data as they are otherwise.
template <class Data, class Key, class Value> void set_if_present(Data *data, const char *key, const Value &value)
{
    auto i = data->findKey(Key(key));
    if (i != data->end()) *i = value;
}

void adjust_exif(Exiv2::ExifData *exif, const MetaCopy &copy)
{
    // The pixels are upright now, at the copy's size; the camera's thumbnail shows the old
    // picture (and is no use to a copy).
    Exiv2::ExifThumb(*exif).erase();
    erase_prefix(exif, "Exif.Thumbnail.");
    (*exif)["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
    (*exif)["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(copy.width);
    (*exif)["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(copy.height);
    // The three tags above are added when missing; these two are only updated, so a source without
    // them gains none.
    set_if_present<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Image.ImageWidth", static_cast<uint32_t>(copy.width));
    set_if_present<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Image.ImageLength", static_cast<uint32_t>(copy.height));
    if (!copy.keep_location) {
        erase_prefix(exif, "Exif.GPSInfo.");
        // This tag points to the GPS block, so it goes together with the entries.
        erase_prefix(exif, "Exif.Image.GPSTag");
    }
}

void adjust_xmp(Exiv2::XmpData *xmp, const MetaCopy &copy)
{
    erase_prefix(xmp, "Xmp.xmp.Thumbnails");
    const std::string w = std::to_string(copy.width), h = std::to_string(copy.height);
    set_if_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.Orientation", std::string("1"));
    set_if_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.ImageWidth", w);
    set_if_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.ImageLength", h);
    set_if_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.exif.PixelXDimension", w);
    set_if_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.exif.PixelYDimension", h);
    if (!copy.keep_location) erase_prefix(xmp, "Xmp.exif.GPS");
}

// The caption as EXIF ImageDescription and XMP dc:description (in the default language).
void write_caption(Exiv2::ExifData *exif, Exiv2::XmpData *xmp, const std::string &caption)
{
    (*exif)["Exif.Image.ImageDescription"] = caption;
    const Exiv2::XmpKey key("Xmp.dc.description");
    auto old = xmp->findKey(key);
    // add() doesn't replace an existing datum, so the old description is removed first, with all
    // its languages.
    if (old != xmp->end()) xmp->erase(old);
    Exiv2::LangAltValue value;
    value.value_["x-default"] = caption;
    xmp->add(key, &value);
}

// Starts from empty EXIF and XMP sets and puts both on the image, even when they stay empty. With
// keep_metadata off, the source's blocks and the caption are skipped, but a colour profile is
// still set, because the pixel values are read through it.
void make_ready(Exiv2::Image *image, const MetaSource &source, const MetaCopy &copy, bool *xmp_left_out)
{
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    if (copy.keep_metadata) {
        if (!source.exif.empty()) {
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(source.exif.data()),
                                      static_cast<uint32_t>(source.exif.size()));
            adjust_exif(&exif, copy);
        }
        if (!source.xmp.empty()) {
            // A packet the XMP toolkit can't read is left out; the rest is copied.
            if (Exiv2::XmpParser::decode(xmp, source.xmp) == 0) {
                adjust_xmp(&xmp, copy);
            } else {
                // A failed decode may leave some entries behind; the caption below must start from
                // an empty set.
                xmp.clear();
                *xmp_left_out = true;
            }
        }
        const std::string caption = caption_utf8(copy.caption);
        // An empty caption leaves a description copied from the source as it is.
        if (!caption.empty()) write_caption(&exif, &xmp, caption);
    }
    if (copy.replace_profile && copy.profile_is_srgb) {
        // The pixels are sRGB now: a colour space the EXIF block names says so.
        const auto space = exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
        if (space != exif.end()) *space = uint16_t{1};
    }
    image->setExifData(exif);
    image->setXmpData(xmp);
    // An empty replacement profile means that no profile is set; the source's is not used in its
    // place.
    const std::string &icc = copy.replace_profile ? copy.profile : source.icc;
    if (!icc.empty()) {
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte *>(icc.data()), static_cast<long>(icc.size()));
        image->setIccProfile(profile, true);
    }
}

// An open_memstream buffer, freed at the end of its scope.
struct MemStream {
    // open_memstream keeps the addresses of data and size and updates both on a flush or close.
    // The object therefore can't be copied, and the two are read only after close().
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = nullptr;
    MemStream() : stream(::open_memstream(&data, &size)) {}
    ~MemStream()
    {
        // Closing comes before the free, since it may still write to the buffer or move it.
        if (stream) std::fclose(stream);
        std::free(data);
    }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;
    // Ends the writing; false when the stream failed.
    bool close()
    {
        const int r = std::fclose(stream);
        // fclose ends the stream even when it reports a failure, so the destructor must not close
        // it again.
        stream = nullptr;
        return r == 0;
    }
};

// Exiv2 calls this around its use of the XMP toolkit; `data` is the address given to initialize
// and must point to a live mutex.
void lock_unlock(void *data, bool lock)
{
    auto *m = static_cast<std::mutex *>(data);
    if (lock) m->lock();
    else m->unlock();
}

} // namespace

// No exception leaves the constructor: a failed start is kept in started_, and the destructor then
// skips the shutdown. The object must outlive the XMP work, because the toolkit is handed the
// address of lock_.
MetaLibrary::MetaLibrary()
{
    try {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        started_ = Exiv2::XmpParser::initialize(lock_unlock, &lock_);
    } catch (...) {
        started_ = false;
    }
}

MetaLibrary::~MetaLibrary()
{
    if (!started_) return;
    // An exception leaving a destructor would end the program, so it is dropped here.
    try {
        Exiv2::XmpParser::terminate();
    } catch (...) {
    }
}

// The caller's `jpeg` is left unchanged. `out` is filled only on META_OK and `why` only on
// failure.
int meta_insert(const MetaSource &source, const MetaCopy &copy, const std::string &jpeg, std::string *out,
                std::string *why, bool *xmp_left_out)
{
    *xmp_left_out = false;
    try {
        std::unique_ptr<Exiv2::Image> image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(jpeg.data()), static_cast<long>(jpeg.size()));
        if (!image.get()) {
            *why = "the written picture is no image to Exiv2";
            return META_LIBRARY_ERROR;
        }
        // Reading must come before make_ready: it loads the image's own metadata and would
        // overwrite what had been set.
        image->readMetadata();
        make_ready(image.get(), source, copy, xmp_left_out);
        image->writeMetadata();
        Exiv2::BasicIo &io = image->io();
        if (io.open() != 0) {
            *why = "the written picture can't be read back";
            return META_LIBRARY_ERROR;
        }
        const long size = static_cast<long>(io.size());
        Exiv2::DataBuf bytes = io.read(size);
        io.close();
        if (bytes.size_ != size) {
            *why = "the written picture can't be read back";
            return META_LIBRARY_ERROR;
        }
        out->assign(reinterpret_cast<const char *>(bytes.pData_), static_cast<size_t>(bytes.size_));
        return META_OK;
    } catch (const std::exception &e) {
        *why = e.what();
    } catch (...) {
        *why = "an unknown failure";
    }
    return META_LIBRARY_ERROR;
}

// The conditions differ because the EXIF block is copied only with keep_metadata, while the
// source's profile is copied whenever it isn't replaced.
void meta_source_warnings(const MetaSource &source, const MetaCopy &copy, std::string *warnings)
{
    if (source.exif_problem != 0 && copy.keep_metadata)
        *warnings += std::string("Warning: the picture's EXIF block is damaged (") + exif_block_problem(source.exif_problem) +
                     "): the copy is written without it.\n";
    if (source.icc_incomplete && !copy.replace_profile)
        *warnings += std::string("Warning: the picture's colour profile ") +
                     (source.icc_incomplete == META_ICC_UNREADABLE ? "can't be read" : "is incomplete") +
                     ": the copy is written without it.\n";
}

int meta_encode_jpeg(const BMPIMAGE *bmp, int quality, const MetaSource &source, const MetaCopy &copy,
                     std::string *jpeg, std::string *warnings)
{
    {
        // The inner scope frees the stream's buffer before the metadata step makes further copies
        // of the picture.
        MemStream mem;
        if (!mem.stream) return BMP_WRITE_NO_MEMORY;
        const int r = bmp_write_jpeg_stream(bmp, mem.stream, quality);
        if (r != BMP_WRITE_OK) return r;
        if (!mem.close()) return BMP_WRITE_NO_MEMORY;
        jpeg->assign(mem.data, mem.size);
    }
    const bool has_caption = copy.keep_metadata && !copy.caption.empty();
    const bool has_profile = copy.replace_profile ? !copy.profile.empty() : !source.icc.empty();
    // With nothing to carry over, the encoder's bytes are the result and Exiv2 is not involved.
    if (source.exif.empty() && source.xmp.empty() && !has_profile && !has_caption) return BMP_WRITE_OK;
    std::string with_meta, why;
    bool xmp_left_out = false;
    if (meta_insert(source, copy, *jpeg, &with_meta, &why, &xmp_left_out) == META_OK) {
        jpeg->swap(with_meta);
        if (xmp_left_out) *warnings += "Warning: the picture's XMP packet can't be read: the copy is written without it.\n";
    } else {
        *warnings += "Warning: the picture's metadata could not be copied (" + why + "): the copy is written without it.\n";
    }
    return BMP_WRITE_OK;
}

int meta_write_jpeg_stream(const BMPIMAGE *bmp, FILE *stream, int quality, const char *source_path,
                           const MetaCopy &copy, FILE *log)
{
    MetaSource source;
    std::string warnings, jpeg;
    // A nonzero result adds no warnings here and doesn't stop the copy: the picture is still
    // encoded.
    if (meta_read_source(source_path, &source) == 0) meta_source_warnings(source, copy, &warnings);
    const int r = meta_encode_jpeg(bmp, quality, source, copy, &jpeg, &warnings);
    // Each warning on a line of its own, indented as the export's messages are.
    for (size_t at = 0; at < warnings.size();) {
        // Each message must end in a line feed: the search relies on it, and the line is printed
        // without it.
        const size_t end = warnings.find('\n', at);
        std::fprintf(log, "  %.*s\n", static_cast<int>(end - at), warnings.c_str() + at);
        at = end + 1;
    }
    // The warnings are printed even when encoding failed; the stream then receives nothing.
    if (r != BMP_WRITE_OK) return r;
    // The bytes may still sit in the stream's buffer, so a full disk may show only when the caller
    // flushes or closes it.
    if (std::fwrite(jpeg.data(), 1, jpeg.size(), stream) != jpeg.size()) return BMP_WRITE_LIBRARY_ERROR;
    return BMP_WRITE_OK;
}
