// Small fixtures shared by the tests: a bitmap record released at the end of scope, a
// message stream whose text can be looked at, and a time zone set for one scope.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bmp/bmp.h"
#include "platform/wintime.h"

namespace kt {

// A message stream whose text can be looked at.
class MsgStream {
public:
    MsgStream() : file_(open_memstream(&buf_, &len_)) {}
    ~MsgStream()
    {
        std::fclose(file_);
        std::free(buf_);
    }
    MsgStream(const MsgStream &) = delete;
    MsgStream &operator=(const MsgStream &) = delete;
    FILE *get() const { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(buf_, len_);
    }

private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    FILE *file_;
};

// A record that releases its buffer at the end of a test.
struct Record {
    BMPIMAGE bmp;
    explicit Record(int type = BMP_TYPE_TOPDOWN)
    {
        std::memset(&bmp, 0, sizeof bmp);
        bmp_init(&bmp);
        bmp_set_type(&bmp, type);
    }
    ~Record() { bmp_free(&bmp); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    BMPIMAGE *get() { return &bmp; }
    BMPIMAGE *operator->() { return &bmp; }
    // Byte `b` (in the record's byte order) of pixel (x, y), y from the top.
    int at(int x, int y, int b = 0) const
    {
        const int row = bmp.type == BMP_TYPE_WINDIB ? bmp.height - 1 - y : y;
        return bmp.data[row * bmp_bytewidth(&bmp) + x * (bmp.bpp / 8) + b];
    }
    // Colour c (0 red, 1 green, 2 blue) of pixel (x, y), whatever the layout; for 8-bit
    // records the index.
    int colour(int x, int y, int c) const
    {
        if (bmp.bpp == 8) return at(x, y);
        return at(x, y, bmp.type == BMP_TYPE_WINDIB ? 2 - c : c);
    }
};

// Sets the time zone (TZ) and, when given, the injected "now" for one scope; at its end the
// old zone and the real clock are back.
class ZoneScope {
public:
    ZoneScope()
    {
        const char *tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (tz) old_tz_ = tz;
    }
    explicit ZoneScope(const char *tz, const time_t *now = nullptr) : ZoneScope() { set(tz, now); }
    ~ZoneScope()
    {
        if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        win_set_now(nullptr);
    }
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;
    void set(const char *tz, const time_t *now = nullptr)
    {
        setenv("TZ", tz, 1);
        tzset();
        if (now) win_set_now(now);
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

} // namespace kt
