#include "codecs/heif_boxes.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "bytes/byte_view.h"
#include "codecs/codecs_pixels.h"

namespace {

// Boxes larger than this are not read for the check (a meta box holds item descriptions).
constexpr uint64_t kMaxMetaBytes = 64u << 20;

// Up to n bytes at `at` of the source (fewer at its end).
std::string read_at(const HeifSource &src, uint64_t at, uint64_t n)
{
    if (!src.file) {
        if (at >= src.bytes.size()) return {};
        return std::string(src.bytes.substr(static_cast<size_t>(at), static_cast<size_t>(n)));
    }
    if (at > static_cast<uint64_t>(INT64_MAX) || fseeko(src.file, static_cast<off_t>(at), SEEK_SET) != 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    out.resize(std::fread(out.data(), 1, out.size(), src.file));
    return out;
}

struct Box {
    std::string_view type;
    uint64_t body, end; // offsets of its body and its end, in the enclosing view
};

// The box at `at` of `v`, within `end`.
bool box_at(const ByteView &v, uint64_t at, uint64_t end, Box *box)
{
    const auto size32 = v.u32(at, true);
    const std::string_view type = v.bytes(at + 4, 4);
    if (!size32 || type.size() != 4) return false;
    uint64_t size = *size32, header = 8;
    if (size == 1) {
        const auto hi = v.u32(at + 8, true), lo = v.u32(at + 12, true);
        if (!hi || !lo) return false;
        size = (uint64_t{*hi} << 32) | *lo;
        header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < header || size > end - at) return false;
    *box = {type, at + header, at + size};
    return true;
}

// An unsigned number of `bytes` (0, 2, 4 or 8) at `at`, big-endian.
bool number(const ByteView &v, uint64_t at, int bytes, uint64_t *out)
{
    if (bytes == 0) return (*out = 0), true;
    if (bytes == 2) {
        const auto x = v.u16(at, true);
        return x && ((*out = *x), true);
    }
    if (bytes == 4) {
        const auto x = v.u32(at, true);
        return x && ((*out = *x), true);
    }
    if (bytes == 8) {
        const auto hi = v.u32(at, true), lo = v.u32(at + 4, true);
        return hi && lo && ((*out = (uint64_t{*hi} << 32) | *lo), true);
    }
    return false;
}

// One extent of an item's data: in the file (construction method 0) or in the idat box (1).
struct Extent {
    uint64_t offset = 0, length = 0;
};

struct Location {
    uint64_t id = 0;
    int method = 0;
    std::vector<Extent> extents;
};

struct ItemType {
    uint64_t id = 0;
    std::string_view type;
};

// A reference of one kind (cdsc, dimg, thmb ...) from an item to others.
struct Reference {
    std::string_view kind;
    uint64_t from = 0;
    std::vector<uint64_t> to;
};

// What the meta box says of the items. Its views point into `bytes`, which is never moved.
struct Meta {
    std::string bytes; // the meta box, whole
    uint64_t primary = 0;
    bool have_primary = false;
    std::string_view idat;
    std::vector<ItemType> types;
    std::vector<Location> locations;
    std::vector<Reference> references;
    std::vector<std::string_view> properties;       // the ipco box's children, whole, in order
    std::vector<uint32_t> primary_properties;        // the primary item's, by index from 1
    bool items_in_file = true; // every extent in the file lies within it

    Meta() = default;
    Meta(const Meta &) = delete;
    Meta &operator=(const Meta &) = delete;

    std::string_view type_of(uint64_t id) const
    {
        for (const ItemType &t : types)
            if (t.id == id) return t.type;
        return {};
    }
    const Location *location_of(uint64_t id) const
    {
        for (const Location &l : locations)
            if (l.id == id) return &l;
        return nullptr;
    }
};

// The item types of an iinf box's entries.
void read_iinf(const ByteView &v, const Box &iinf, Meta *m)
{
    const auto version = v.bytes(iinf.body, 1);
    if (version.empty()) return;
    uint64_t at = iinf.body + 4 + (version[0] == 0 ? 2 : 4);
    Box infe;
    while (at < iinf.end && box_at(v, at, iinf.end, &infe)) {
        at = infe.end;
        if (infe.type != "infe") continue;
        const auto ver = v.bytes(infe.body, 1);
        if (ver.empty() || ver[0] < 2) continue;
        uint64_t id = 0;
        const int id_bytes = ver[0] == 2 ? 2 : 4;
        if (!number(v, infe.body + 4, id_bytes, &id)) continue;
        const std::string_view type = v.bytes(infe.body + 4 + static_cast<uint64_t>(id_bytes) + 2, 4);
        if (type.size() == 4) m->types.push_back({id, type});
    }
}

// Every item's extents from an iloc box; `file_size` marks those that lie beyond the file.
void read_iloc(const ByteView &v, const Box &iloc, uint64_t file_size, Meta *m)
{
    const auto head = v.bytes(iloc.body, 6);
    if (head.size() < 6) return;
    const int version = static_cast<unsigned char>(head[0]);
    const int offset_size = static_cast<unsigned char>(head[4]) >> 4, length_size = static_cast<unsigned char>(head[4]) & 15;
    const int base_size = static_cast<unsigned char>(head[5]) >> 4;
    const int index_size = version >= 1 ? static_cast<unsigned char>(head[5]) & 15 : 0;
    if (version > 2) return;
    uint64_t at = iloc.body + 6, count = 0;
    // A field of 4 or 8 bytes is read; one of any other declared size is no bytes and 0, as
    // libheif 1.15 reads it (it then finds the grid's description where we must look for it).
    const auto field = [&](int size, uint64_t *value) {
        *value = 0;
        if (size != 4 && size != 8) return true;
        if (!number(v, at, size, value)) return false;
        at += static_cast<uint64_t>(size);
        return true;
    };
    const int count_bytes = version < 2 ? 2 : 4;
    if (!number(v, at, count_bytes, &count)) return;
    at += static_cast<uint64_t>(count_bytes);
    for (uint64_t i = 0; i < count && at < iloc.end; ++i) {
        uint64_t id = 0, method = 0, base = 0, extents = 0;
        if (!number(v, at, count_bytes, &id)) return;
        at += static_cast<uint64_t>(count_bytes);
        if (version >= 1) {
            if (!number(v, at, 2, &method)) return;
            method &= 15;
            at += 2;
        }
        at += 2; // data reference index
        if (!field(base_size, &base)) return;
        if (!number(v, at, 2, &extents)) return;
        at += 2;
        Location loc;
        loc.id = id;
        loc.method = static_cast<int>(method);
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t index = 0, offset = 0, length = 0;
            if (!field(index_size, &index) || !field(offset_size, &offset) || !field(length_size, &length)) return;
            const uint64_t from = base + offset;
            if (method == 0 && (from < base || from > file_size || length > file_size - from)) m->items_in_file = false;
            if (loc.extents.size() < 1024) loc.extents.push_back({from, length});
        }
        m->locations.push_back(std::move(loc));
    }
}

// The references of an iref box.
void read_iref(const ByteView &v, const Box &iref, Meta *m)
{
    const auto version = v.bytes(iref.body, 1);
    if (version.empty()) return;
    const int id_bytes = version[0] == 0 ? 2 : 4;
    Box r;
    for (uint64_t at = iref.body + 4; at < iref.end && box_at(v, at, iref.end, &r); at = r.end) {
        Reference ref;
        ref.kind = r.type;
        uint64_t count = 0;
        if (!number(v, r.body, id_bytes, &ref.from) || !number(v, r.body + static_cast<uint64_t>(id_bytes), 2, &count)) continue;
        uint64_t p = r.body + static_cast<uint64_t>(id_bytes) + 2;
        for (uint64_t k = 0; k < count; ++k, p += static_cast<uint64_t>(id_bytes)) {
            uint64_t to = 0;
            if (!number(v, p, id_bytes, &to)) break;
            ref.to.push_back(to);
        }
        m->references.push_back(std::move(ref));
    }
}

// The properties (ipco) and the primary item's associations with them (ipma) of an iprp box.
void read_iprp(const ByteView &v, const Box &iprp, Meta *m)
{
    Box c;
    for (uint64_t at = iprp.body; at < iprp.end && box_at(v, at, iprp.end, &c); at = c.end) {
        if (c.type == "ipco") {
            Box p;
            for (uint64_t q = c.body; q < c.end && box_at(v, q, c.end, &p); q = p.end)
                m->properties.push_back(v.bytes(q, p.end - q));
        } else if (c.type == "ipma") {
            const auto head = v.bytes(c.body, 4);
            if (head.size() < 4) continue;
            const int version = static_cast<unsigned char>(head[0]);
            const bool wide = (static_cast<unsigned char>(head[3]) & 1) != 0;
            uint64_t count = 0, at2 = c.body + 4;
            if (!number(v, at2, 4, &count)) continue;
            at2 += 4;
            for (uint64_t i = 0; i < count && at2 < c.end; ++i) {
                uint64_t id = 0;
                const int id_bytes = version < 1 ? 2 : 4;
                if (!number(v, at2, id_bytes, &id)) break;
                at2 += static_cast<uint64_t>(id_bytes);
                const auto n = v.bytes(at2, 1);
                if (n.empty()) break;
                at2 += 1;
                for (int k = 0; k < static_cast<unsigned char>(n[0]); ++k) {
                    uint64_t index = 0;
                    if (wide) {
                        if (!number(v, at2, 2, &index)) break;
                    } else {
                        const auto b = v.bytes(at2, 1);
                        if (b.empty()) break;
                        index = static_cast<unsigned char>(b[0]);
                    }
                    at2 += wide ? 2 : 1;
                    if (id == m->primary) m->primary_properties.push_back(static_cast<uint32_t>(index & (wide ? 0x7FFF : 0x7F)));
                }
            }
        }
    }
}

// The file's size, for the extents that must lie within it.
uint64_t size_of(const HeifSource &src)
{
    if (!src.file) return src.bytes.size();
    struct stat st;
    if (::fstat(::fileno(src.file), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// The meta box read and walked. False when there is none, or no primary item.
bool read_meta(const HeifSource &src, Meta *m)
{
    // The top-level boxes up to the meta box, read by their headers.
    uint64_t at = 0;
    for (int n = 0; n < 64 && m->bytes.empty(); ++n) {
        const std::string head = read_at(src, at, 16);
        const ByteView hv(reinterpret_cast<const unsigned char *>(head.data()), head.size());
        Box b;
        if (!box_at(hv, 0, UINT64_MAX >> 1, &b)) return false;
        const uint64_t size = b.end; // the box's size, from its own start
        if (b.type == "meta") {
            if (size > kMaxMetaBytes) return false;
            m->bytes = read_at(src, at, size);
            if (m->bytes.size() != size) return false;
        }
        at += size;
    }
    if (m->bytes.empty()) return false;
    const ByteView v(reinterpret_cast<const unsigned char *>(m->bytes.data()), m->bytes.size());
    Box mbox;
    if (!box_at(v, 0, m->bytes.size(), &mbox)) return false;
    // The meta box is a full box: its children follow its version and flags.
    std::vector<Box> children;
    Box c;
    for (uint64_t p = mbox.body + 4; p < mbox.end && box_at(v, p, mbox.end, &c); p = c.end) {
        if (c.type == "pitm") {
            const auto ver = v.bytes(c.body, 1);
            m->have_primary = !ver.empty() && number(v, c.body + 4, ver[0] == 0 ? 2 : 4, &m->primary);
        } else if (c.type == "idat") {
            m->idat = v.bytes(c.body, c.end - c.body);
        }
        children.push_back(c);
    }
    if (!m->have_primary) return false;
    const uint64_t file_size = size_of(src);
    for (const Box &b : children) {
        if (b.type == "iinf") read_iinf(v, b, m);
        else if (b.type == "iloc") read_iloc(v, b, file_size, m);
        else if (b.type == "iref") read_iref(v, b, m);
        else if (b.type == "iprp") read_iprp(v, b, m);
    }
    return true;
}

// An item's data, its extents joined, at most `limit` bytes; false when it can't be read whole.
bool item_data(const HeifSource &src, const Meta &m, const Location &loc, uint64_t limit, std::string *out)
{
    out->clear();
    for (const Extent &e : loc.extents) {
        if (e.length == 0 || e.length > limit - out->size()) return false;
        if (loc.method == 1) {
            if (e.offset > m.idat.size() || e.length > m.idat.size() - e.offset) return false;
            out->append(m.idat.substr(static_cast<size_t>(e.offset), static_cast<size_t>(e.length)));
        } else if (loc.method == 0) {
            const std::string part = read_at(src, e.offset, e.length);
            if (part.size() != e.length) return false;
            out->append(part);
        } else {
            return false;
        }
    }
    return true;
}

// The canvas size in a grid's or an overlay's description.
bool canvas_of(std::string_view type, const ByteView &d, uint64_t *w, uint64_t *h)
{
    const auto flags = d.bytes(1, 1);
    if (flags.empty()) return false;
    const int size_bytes = (static_cast<unsigned char>(flags[0]) & 1) ? 4 : 2;
    // grid: version, flags, rows - 1, columns - 1, then the size; iovl: version, flags, the
    // canvas's fill (four 16-bit values), then the size.
    const uint64_t at = type == "grid" ? 4 : 10;
    return number(d, at, size_bytes, w) && number(d, at + static_cast<uint64_t>(size_bytes), size_bytes, h);
}

} // namespace

bool heif_declared_canvas(const HeifSource &src, uint64_t *width, uint64_t *height)
{
    Meta m;
    if (!read_meta(src, &m)) return false;
    // Every grid and overlay counts, not the primary image's alone: the primary may be made
    // from one (an iden item, an overlay of grids), and libheif then makes that one's canvas.
    bool found = false;
    for (const ItemType &t : m.types) {
        const Location *loc = m.location_of(t.id);
        if ((t.type != "grid" && t.type != "iovl") || !loc || loc->extents.empty()) continue;
        // The description: a few bytes in the idat (construction method 1) or in the file (0).
        const Extent &first = loc->extents.front();
        const uint64_t want = first.length < 32 ? first.length : 32;
        std::string desc;
        if (loc->method == 1) {
            if (first.offset < m.idat.size())
                desc = std::string(m.idat.substr(static_cast<size_t>(first.offset), static_cast<size_t>(want)));
        } else if (loc->method == 0) {
            desc = read_at(src, first.offset, want);
        }
        const ByteView d(reinterpret_cast<const unsigned char *>(desc.data()), desc.size());
        uint64_t w = 0, h = 0;
        if (!canvas_of(t.type, d, &w, &h)) continue;
        // The largest by its pixels (each side is at most 32 bits, so the product fits).
        if (!found || w * h > *width * *height) {
            *width = w;
            *height = h;
        }
        found = true;
    }
    return found;
}

bool heif_header_size(const HeifSource &src, uint64_t *width, uint64_t *height)
{
    Meta m;
    if (!read_meta(src, &m) || !m.items_in_file) return false;
    // The properties in the order they are associated, as libheif takes them: an ispe gives the
    // size, an irot of a quarter turn exchanges the sides of the size given so far (libheif's
    // own encoder puts the turned size after the irot of a derived image).
    bool have_size = false;
    uint64_t w = 0, h = 0;
    for (uint32_t index : m.primary_properties) {
        if (index == 0 || index > m.properties.size()) return false;
        const std::string_view prop = m.properties[index - 1];
        const ByteView p(reinterpret_cast<const unsigned char *>(prop.data()), prop.size());
        Box b;
        if (!box_at(p, 0, prop.size(), &b)) return false;
        if (b.type == "ispe") {
            const auto pw = p.u32(b.body + 4, true), ph = p.u32(b.body + 8, true);
            if (!pw || !ph || have_size) return false;
            w = *pw;
            h = *ph;
            have_size = true;
        } else if (b.type == "irot") {
            const auto angle = p.bytes(b.body, 1);
            if (angle.empty()) return false;
            if ((static_cast<unsigned char>(angle[0]) & 1) != 0) std::swap(w, h);
        } else if (b.type == "clap") {
            return false; // a crop: its rounding is libheif's to make
        }
    }
    if (!have_size || w == 0 || h == 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool heif_items_outside(const HeifSource &src)
{
    Meta m;
    if (!read_meta(src, &m)) return false;
    if (!m.items_in_file) return true;
    for (const Location &loc : m.locations)
        if (loc.method == 1)
            for (const Extent &e : loc.extents)
                if (e.offset > m.idat.size() || e.length > m.idat.size() - e.offset) return true;
    return false;
}

bool heif_header_exif(const HeifSource &src, std::string *payload)
{
    payload->clear();
    Meta m;
    if (!read_meta(src, &m) || !m.items_in_file) return false;
    // The first Exif item that describes the primary image (a cdsc reference from it).
    for (const Reference &r : m.references) {
        if (r.kind != "cdsc" || m.type_of(r.from) != "Exif") continue;
        bool describes = false;
        for (uint64_t to : r.to) describes = describes || to == m.primary;
        if (!describes) continue;
        const Location *loc = m.location_of(r.from);
        return loc && item_data(src, m, *loc, CODECS_MAX_META_BYTES, payload);
    }
    return true;
}
