// A small EXIF writer for test fixtures: TIFF directories in either byte order, laid out
// one after another behind the header, with their long values in a data area after them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kt {

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 2;  // ASCII unless said otherwise
    uint32_t count = 0; // 0: the size of `data`
    uint32_t value = 0; // used when neither `data` nor `ref` gives it
    std::string data;   // values of more than 4 bytes go to the data area, else inline
    int ref = -1;       // when >= 0: value = offset of directory `ref` + `adjust`
    int64_t adjust = 0;
};

struct Ifd {
    std::vector<Entry> entries;
    uint32_t next = 0;
};

inline Entry ascii(uint16_t tag, const std::string &text) { return Entry{tag, 2, 0, 0, text + '\0'}; }
inline Entry raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    Entry e;
    e.tag = tag, e.type = type, e.count = count, e.value = value;
    return e;
}
inline Entry pointer(uint16_t tag, int ref, int64_t adjust = 0) { return Entry{tag, 4, 1, 0, {}, ref, adjust}; }

class Writer {
public:
    explicit Writer(bool big) : big_(big) {}

    // The TIFF block: header, the directories in order, then the data area.
    std::string tiff(const std::vector<Ifd> &ifds) const
    {
        std::vector<uint32_t> at;
        uint32_t pos = 8;
        for (const Ifd &d : ifds) {
            at.push_back(pos);
            pos += 2 + 12 * static_cast<uint32_t>(d.entries.size()) + 4;
        }
        std::string out = big_ ? "MM" : "II";
        put16(out, 42);
        put32(out, 8);
        std::string data;
        for (const Ifd &d : ifds) {
            put16(out, static_cast<uint32_t>(d.entries.size()));
            for (const Entry &e : d.entries) {
                put16(out, e.tag);
                put16(out, e.type);
                put32(out, e.count ? e.count : static_cast<uint32_t>(e.data.size()));
                if (e.ref >= 0) {
                    put32(out, static_cast<uint32_t>(at[static_cast<size_t>(e.ref)] + e.adjust));
                } else if (e.data.size() > 4) {
                    put32(out, pos + static_cast<uint32_t>(data.size()));
                    data += e.data;
                } else if (!e.data.empty()) {
                    out += (e.data + std::string(4, '\0')).substr(0, 4);
                } else {
                    put32(out, e.value);
                }
            }
            put32(out, d.next);
        }
        return out + data;
    }
    // The APP1 payload of an EXIF block.
    std::string app1(const std::vector<Ifd> &ifds) const { return std::string("Exif\0\0", 6) + tiff(ifds); }

private:
    void put16(std::string &s, uint32_t v) const
    {
        char b[2] = {char(v & 0xFF), char(v >> 8 & 0xFF)};
        if (big_) std::swap(b[0], b[1]);
        s.append(b, 2);
    }
    void put32(std::string &s, uint32_t v) const
    {
        char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
        if (big_) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        s.append(b, 4);
    }
    bool big_;
};

// A camera-like block: Make in IFD0, the Exif pointer, DateTimeOriginal in the sub-directory.
inline std::string camera_app1(bool big, const std::string &date)
{
    Ifd ifd0{{ascii(0x010F, "Canon"), ascii(0x0110, "Canon PowerShot A95"), pointer(0x8769, 1)}};
    Ifd exif{{Entry{0x829A, 5, 1, 0, std::string(8, '\1')}, ascii(0x9003, date), ascii(0x9004, date)}};
    return Writer(big).app1({ifd0, exif});
}

} // namespace kt
