// Whether two picture records hold the same values, field by field (a record owns its names,
// so it is never compared as bytes). The failure names the first field that differs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <tuple>

#include "picinfo/picinfo.h"

namespace kt {

// Evaluates a table of named comparisons, then reports the first false entry as the failure. A
// member of PICINFO with no entry here can differ unnoticed, so a new member needs its own line.
inline testing::AssertionResult same_record(const PICINFO &a, const PICINFO &b)
{
    // std::tie holds references into `t`, which is fine here because both records outlive the
    // comparison. Naming the fields leaves out padding and any extra members the platform's tm
    // has.
    auto date = [](const tm &t) {
        return std::tie(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst);
    };
    // The memcmp entries cover whole arrays, so bytes after a text's terminator count too: "ab\0x"
    // and "ab\0y" differ.
    struct Field {
        const char *name;
        bool same;
    } fields[] = {
        {"gamma", a.gamma == b.gamma},
        {"contrast", a.contrast == b.contrast},
        {"rotation", a.rotation == b.rotation},
        {"quality", a.quality == b.quality},
        {"cropped", a.cropped == b.cropped},
        {"crop", std::tie(a.crop_width, a.crop_height, a.crop_x, a.crop_y) ==
                     std::tie(b.crop_width, b.crop_height, b.crop_x, b.crop_y)},
        {"size", a.width == b.width && a.height == b.height},
        {"skip", a.skip == b.skip},
        {"file_size", a.file_size == b.file_size},
        {"path", a.path == b.path},
        {"name", a.name == b.name},
        {"caption", std::memcmp(a.caption, b.caption, sizeof a.caption) == 0},
        {"side_caption", a.side_caption == b.side_caption},
        {"date_text", std::memcmp(a.date_text, b.date_text, sizeof a.date_text) == 0},
        {"time_text", std::memcmp(a.time_text, b.time_text, sizeof a.time_text) == 0},
        {"cc", std::memcmp(a.cc, b.cc, sizeof a.cc) == 0},
        {"filetime", a.filetime_high == b.filetime_high && a.filetime_low == b.filetime_low},
        {"date", date(a.date) == date(b.date)},
        {"exif_turn", a.exif_turn == b.exif_turn},
    };
    // Table order decides which name is reported when several members differ; later differences
    // stay unmentioned.
    for (const Field &f : fields)
        if (!f.same) return testing::AssertionFailure() << "the records differ in " << f.name;
    return testing::AssertionSuccess();
}

} // namespace kt
