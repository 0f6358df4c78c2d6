#include "codecs/heif_boxes.h"

#include <string>
#include <vector>
#include <sys/types.h>

#include "bytes/byte_view.h"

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

struct Meta {
    uint64_t primary = 0;
    bool have_primary = false;
    std::string_view primary_type;
    // The primary item's first extent.
    bool located = false;
    int method = 0;
    uint64_t offset = 0, length = 0;
    std::string_view idat;
};

// The item type of `id` in an iinf box's entries.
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
        if (!number(v, infe.body + 4, id_bytes, &id) || id != m->primary) continue;
        m->primary_type = v.bytes(infe.body + 4 + static_cast<uint64_t>(id_bytes) + 2, 4);
    }
}

// The primary item's first extent from an iloc box.
void read_iloc(const ByteView &v, const Box &iloc, Meta *m)
{
    const auto head = v.bytes(iloc.body, 6);
    if (head.size() < 6) return;
    const int version = static_cast<unsigned char>(head[0]);
    const int offset_size = static_cast<unsigned char>(head[4]) >> 4, length_size = static_cast<unsigned char>(head[4]) & 15;
    const int base_size = static_cast<unsigned char>(head[5]) >> 4;
    const int index_size = version >= 1 ? static_cast<unsigned char>(head[5]) & 15 : 0;
    if (version > 2) return;
    uint64_t at = iloc.body + 6, count = 0;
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
        if (!number(v, at, base_size, &base)) return;
        at += static_cast<uint64_t>(base_size);
        if (!number(v, at, 2, &extents)) return;
        at += 2;
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t offset = 0, length = 0;
            at += static_cast<uint64_t>(index_size);
            if (!number(v, at, offset_size, &offset)) return;
            at += static_cast<uint64_t>(offset_size);
            if (!number(v, at, length_size, &length)) return;
            at += static_cast<uint64_t>(length_size);
            if (id == m->primary && e == 0) {
                m->located = true;
                m->method = static_cast<int>(method);
                m->offset = base + offset;
                m->length = length;
            }
        }
        if (id == m->primary) return;
    }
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
    // The top-level boxes up to the meta box, read by their headers.
    uint64_t at = 0;
    std::string meta;
    for (int n = 0; n < 64 && meta.empty(); ++n) {
        const std::string head = read_at(src, at, 16);
        const ByteView hv(reinterpret_cast<const unsigned char *>(head.data()), head.size());
        Box b;
        if (!box_at(hv, 0, UINT64_MAX >> 1, &b)) return false;
        const uint64_t size = b.end; // the box's size, from its own start
        if (b.type == "meta") {
            if (size > kMaxMetaBytes) return false;
            meta = read_at(src, at, size);
            if (meta.size() != size) return false;
        }
        at += size;
    }
    if (meta.empty()) return false;
    const ByteView v(reinterpret_cast<const unsigned char *>(meta.data()), meta.size());
    Box mbox;
    if (!box_at(v, 0, meta.size(), &mbox)) return false;
    Meta m;
    // The meta box is a full box: its children follow its version and flags.
    std::vector<Box> children;
    Box c;
    for (uint64_t p = mbox.body + 4; p < mbox.end && box_at(v, p, mbox.end, &c); p = c.end) {
        if (c.type == "pitm") {
            const auto ver = v.bytes(c.body, 1);
            m.have_primary = !ver.empty() && number(v, c.body + 4, ver[0] == 0 ? 2 : 4, &m.primary);
        } else if (c.type == "idat") {
            m.idat = v.bytes(c.body, c.end - c.body);
        }
        children.push_back(c);
    }
    if (!m.have_primary) return false;
    for (const Box &b : children) {
        if (b.type == "iinf") read_iinf(v, b, &m);
        if (b.type == "iloc") read_iloc(v, b, &m);
    }
    if ((m.primary_type != "grid" && m.primary_type != "iovl") || !m.located) return false;
    // The description: a few bytes in the idat (construction method 1) or in the file (0).
    const uint64_t want = m.length < 32 ? m.length : 32;
    std::string desc;
    if (m.method == 1) {
        if (m.offset < m.idat.size()) desc = std::string(m.idat.substr(static_cast<size_t>(m.offset), static_cast<size_t>(want)));
    } else if (m.method == 0) {
        desc = read_at(src, m.offset, want);
    }
    const ByteView d(reinterpret_cast<const unsigned char *>(desc.data()), desc.size());
    return canvas_of(m.primary_type, d, width, height);
}
