/*
 * Times pass through one of two integer scales: 100-nanosecond ticks since 1601, or days and
 * seconds counted from 1970, with a fixed day offset joining them. Calendar fields are built from
 * and reduced to a day count, and the time of day is handled separately as the remainder. Local
 * time is the same tick count moved by the current zone offset, which follows the replaceable
 * clock. The clock and the file-system name each have an override in unsynchronised globals, set
 * before the calls that should see it.
 */
#include "platform/wintime.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// 369 years of 365 days make 134685, plus 89 leap days (92 fourth years less 1700, 1800 and 1900).
constexpr int64_t kDays1601To1970 = 134774;
// Ticks are compared with this before a cast to int64_t, since larger values would turn negative.
constexpr uint64_t kTicksLimit = 1ULL << 63;
// 1 January 30828 0:00 UTC, the first day that no calendar conversion here accepts.
constexpr int64_t kUnixSeconds30828 = 910670515200;
constexpr uint64_t kTicks30828 = 9223149888000000000ULL;
static_assert((kUnixSeconds30828 + kDays1601To1970 * 86400) * kTicksPerSecond == kTicks30828);

// Separate flags let any value be fixed, even time 0 or an empty name.
bool g_now_fixed = false;
time_t g_now = 0;
bool g_fsname_fixed = false;
std::string g_fsname;

// Plain division truncates towards zero; dates before the epoch need rounding down, so
// floor_div(-1, 400) is -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // 1 January 1970 becomes year 1969, day 306; with era 4 and day 135080 of that era, the sum
    // below comes to 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d)
{
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing: day 1460 gives 1459 / 365 = 3, so 29
    // February stays in year 3 of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Seconds east of UTC in force now (time zone plus daylight saving when it applies).
int64_t offset_now()
{
    // localtime_r need not reread TZ by itself.
    tzset();
    time_t now = win_now();
    struct tm local;
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_gmtoff;
}

// Writes `out` only on success, and reads `in` first, so both may be the same object.
int shift(const FILETIME *in, FILETIME *out, int64_t seconds)
{
    if (win_filetime_ticks(*in) >= kTicksLimit) return 0;
    const int64_t ticks = static_cast<int64_t>(win_filetime_ticks(*in));
    int64_t moved;
    // A stored time may lie anywhere in the range, so the move itself must not overflow.
    if (__builtin_add_overflow(ticks, seconds * kTicksPerSecond, &moved) || moved < 0) return 0;
    *out = win_filetime_make(static_cast<uint64_t>(moved));
    return 1;
}

struct FsName {
    uint32_t magic;
    const char *name;
};
constexpr FsName kFsNames[] = {
    {0xEF53, "ext4"},          {0x01021994, "tmpfs"},      {0x9123683E, "btrfs"},  {0x58465342, "xfs"},
    {0x794C7630, "overlay"},   {0x65735546, "fuse"},       {0x4D44, "vfat"},       {0x2011BAB0, "exfat"},
    {0x5346544E, "ntfs"},      {0x7366746E, "ntfs3"},      {0x6969, "nfs"},        {0x9660, "iso9660"},
    {0x15013346, "udf"},       {0x73717368, "squashfs"},   {0xF2F52010, "f2fs"},   {0x2FC12FC1, "zfs"},
    {0xFF534D42, "cifs"},      {0xFE534D42, "smb2"},       {0x3153464A, "jfs"},    {0x52654973, "reiserfs"},
    {0x62656572, "sysfs"},     {0x9FA0, "proc"},           {0x1373, "devfs"},      {0x858458F6, "ramfs"},
};

} // namespace

FILETIME win_filetime_from_unix(int64_t seconds, uint32_t nanoseconds)
{
    // File systems with 64-bit second counts can hold times far outside the FILETIME
    // range; those end at its first tick or at the last second of the year 30827.
    if (seconds < -kDays1601To1970 * 86400) return win_filetime_make(0);
    if (seconds >= kUnixSeconds30828) return win_filetime_make(kTicks30828 - kTicksPerSecond);
    // The two range checks above keep this product within int64_t. Nanoseconds are cut to whole
    // ticks: 250 ns adds 2.
    const int64_t ticks = (seconds + kDays1601To1970 * 86400) * kTicksPerSecond + nanoseconds / 100;
    return win_filetime_make(ticks < 0 ? 0 : static_cast<uint64_t>(ticks));
}

FILETIME win_filetime_from_statx(const struct statx_timestamp &t) { return win_filetime_from_unix(t.tv_sec, t.tv_nsec); }

struct timespec win_timespec_from_filetime(const FILETIME &ft)
{
    const int64_t ticks = static_cast<int64_t>(win_filetime_ticks(ft) & (kTicksLimit - 1));
    const int64_t unix_ticks = ticks - kDays1601To1970 * kTicksPerDay;
    struct timespec ts;
    // Rounding down keeps tv_nsec non-negative: one tick before 1970 gives -1 s and 999999900 ns.
    ts.tv_sec = static_cast<time_t>(floor_div(unix_ticks, kTicksPerSecond));
    ts.tv_nsec = static_cast<long>((unix_ticks - floor_div(unix_ticks, kTicksPerSecond) * kTicksPerSecond) * 100);
    return ts;
}

time_t win_now() { return g_now_fixed ? g_now : std::time(nullptr); }

void win_set_now(const time_t *now)
{
    g_now_fixed = now != nullptr;
    if (now) g_now = *now;
}

int FileTimeToLocalFileTime(const FILETIME *utc, FILETIME *local) { return shift(utc, local, offset_now()); }

// Undoes the opposite call exactly only while the offset in force stays the same between the two.
int LocalFileTimeToFileTime(const FILETIME *local, FILETIME *utc) { return shift(local, utc, -offset_now()); }

int FileTimeToSystemTime(const FILETIME *ft, SYSTEMTIME *st)
{
    const uint64_t ticks = win_filetime_ticks(*ft);
    if (ticks >= kTicksLimit) return 0;
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    const int64_t rest = static_cast<int64_t>(ticks % kTicksPerDay);
    int64_t y;
    unsigned m, d;
    civil_from_days(days - kDays1601To1970, &y, &m, &d);
    st->wYear = static_cast<uint16_t>(y);
    st->wMonth = static_cast<uint16_t>(m);
    st->wDay = static_cast<uint16_t>(d);
    st->wDayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1 January 1601 was a Monday
    st->wHour = static_cast<uint16_t>(rest / (3600 * kTicksPerSecond));
    st->wMinute = static_cast<uint16_t>(rest / (60 * kTicksPerSecond) % 60);
    st->wSecond = static_cast<uint16_t>(rest / kTicksPerSecond % 60);
    // Ticks below a millisecond are dropped, so a round trip through SYSTEMTIME can lose up to
    // 9999 ticks.
    st->wMilliseconds = static_cast<uint16_t>(rest / 10000 % 1000);
    return 1;
}

int SystemTimeToFileTime(const SYSTEMTIME *st, FILETIME *ft)
{
    // The month must be checked before win_days_in_month, which uses it as an array index. The
    // year limit keeps the result below 2^63 ticks.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > win_days_in_month(st->wMonth, st->wYear) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return 0;
    const int64_t days = days_from_civil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
    const int64_t seconds = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    *ft = win_filetime_make(static_cast<uint64_t>(seconds * kTicksPerSecond + st->wMilliseconds * 10000LL));
    return 1;
}

int32_t win_mktime32(struct tm *tm)
{
    // mktime normalises its argument, so it works on a copy that is handed back only once the
    // range check passes.
    struct tm copy = *tm;
    const time_t t = std::mktime(&copy);
    if (t < 0 || t > INT32_MAX) return -1;
    *tm = copy;
    return static_cast<int32_t>(t);
}

struct tm *win_localtime32(const int32_t *t)
{
    // Each call overwrites this record, so callers copy what they want to keep.
    static struct tm result;
    if (*t < 0) return nullptr;
    const time_t value = *t;
    return localtime_r(&value, &result);
}

int win_volume_fsname(const char *path, char *name, size_t size)
{
    if (size == 0) return 0;
    // The override answers without looking at `path`, which need not exist then.
    if (g_fsname_fixed) {
        std::snprintf(name, size, "%s", g_fsname.c_str());
        return 1;
    }
    struct statfs fs;
    if (::statfs(path, &fs) != 0) return 0;
    for (const auto &entry : kFsNames) {
        // f_type may be a signed type; the cast lets magics with the top bit set compare equal.
        if (entry.magic == static_cast<uint32_t>(fs.f_type)) {
            std::snprintf(name, size, "%s", entry.name);
            return 1;
        }
    }
    // An unlisted type still succeeds, with its number in hex as the name. A name too long for
    // `size` is cut, and the result is still 1.
    std::snprintf(name, size, "0x%lx", static_cast<unsigned long>(fs.f_type));
    return 1;
}

void win_set_volume_fsname(const char *name)
{
    g_fsname_fixed = name != nullptr;
    // The text is copied, so the caller's buffer need not outlive the call.
    g_fsname = name ? name : "";
}
