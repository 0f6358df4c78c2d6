// Small fixtures shared by the tests: a bitmap record released at the end of scope, a
// message stream whose text can be looked at, and a time zone set for one scope.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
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

// A record that releases its buffer at the end of a test, with readers of its pixels.
struct Record : BmpRecord {
    using BmpRecord::BmpRecord;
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

// Sets (or, with nullptr, removes) an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        set(value);
    }
    ~EnvScope()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;
    void set(const char *value)
    {
        if (value) setenv(name_.c_str(), value, 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// Runs the scope in another current folder.
class CwdScope {
public:
    explicit CwdScope(const std::string &dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CwdScope() { std::filesystem::current_path(old_); }
    CwdScope(const CwdScope &) = delete;
    CwdScope &operator=(const CwdScope &) = delete;

private:
    std::filesystem::path old_;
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
