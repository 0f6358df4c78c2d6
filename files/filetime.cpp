#include "files/filetime.h"

#include <cstdio>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int dim[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool is_leap(int year) { return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0); }

int days_in_month(int mon, int tm_year)
{
    if (mon < 0 || mon > 11) return 31;
    return dim[mon] + (mon == 1 && is_leap(tm_year + 1900));
}

// Closes a file descriptor at the end of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

FILETIME from_statx(const struct statx_timestamp &t) { return win_filetime_from_unix(t.tv_sec, t.tv_nsec); }

bool given(const FILETIME *ft) { return ft && win_filetime_ticks(*ft) != 0; }

// File systems that keep local wall-clock times rather than UTC: for those the local
// conversion already gives the time that was on the clock, so no correction applies.
bool keeps_local_time(const char *fsname)
{
    static constexpr const char *kLocal[] = {"vfat", "msdos", "fat", "fat32", "exfat"};
    for (const char *name : kLocal)
        if (strcasecmp(fsname, name) == 0) return true;
    return false;
}

} // namespace

int wfile_date(const char *name, struct tm *tm)
{
    FILETIME write;
    if (!win_getfiletimes(nullptr, nullptr, &write, name)) return 0;
    win_file_windate_to_tm(tm, &write, name);
    return 1;
}

void win_file_windate_to_tm(struct tm *tm, const FILETIME *t, const char *name)
{
    FILETIME local;
    if (!FileTimeToLocalFileTime(t, &local)) return;
    win_windate_to_tm_direct(tm, &local);

    char fsname[64];
    if (win_volume_fsname(name, fsname, sizeof fsname) && keeps_local_time(fsname)) return;

    const time_t now = win_now();
    struct tm now_tm;
    if (!localtime_r(&now, &now_tm)) return;
    if (tm->tm_isdst > 0 && now_tm.tm_isdst <= 0) wfile_increment_hour(tm);
    else if (tm->tm_isdst <= 0 && now_tm.tm_isdst > 0) wfile_decrement_hour(tm);
}

void win_windate_to_tm_direct(struct tm *tm, const FILETIME *t)
{
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(t, &st)) return;
    int year = st.wYear, month = st.wMonth, day = st.wDay;
    int hour = st.wHour, minute = st.wMinute, second = st.wSecond;
    if (year <= 1974) year = 1975;
    if (year > 2036) {
        std::printf("Warning:  File date beyond 2036 in win_windate_to_tm_direct()!\n");
        year = 2036;
    }
    if (month < 1 || month > 12) month = 1;
    if (day < 1 || day > 31) day = 1;
    if (hour > 24) hour = 0;
    if (minute > 59) minute = 0;
    if (second > 59) second = 0;

    tm->tm_sec = second;
    tm->tm_min = minute;
    tm->tm_hour = hour;
    tm->tm_mday = day;
    tm->tm_mon = month - 1;
    tm->tm_year = year - 1900;
    tm->tm_wday = st.wDayOfWeek;
    tm->tm_yday = -1;
    tm->tm_isdst = -1;
    const int32_t value = win_mktime32(tm);
    if (value == -1) return;
    if (const struct tm *back = win_localtime32(&value)) {
        tm->tm_yday = back->tm_yday;
        tm->tm_isdst = back->tm_isdst;
    }
}

int win_filetime2tm(struct tm *tm, const FILETIME *t)
{
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(t, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
    tm->tm_sec = st.wSecond;
    tm->tm_min = st.wMinute;
    tm->tm_hour = st.wHour;
    tm->tm_mday = st.wDay;
    tm->tm_mon = st.wMonth - 1;
    tm->tm_year = st.wYear - 1900;
    tm->tm_wday = st.wDayOfWeek;
    tm->tm_yday = -1;
    tm->tm_isdst = -1;
    return 1;
}

int win_tm2filetime(FILETIME *ft, const struct tm *tm)
{
    *ft = FILETIME{0, 0};
    const long year = tm->tm_year + 1900L;
    if (year < 1601 || year > 30827 || tm->tm_mon < 0 || tm->tm_mon > 11 || tm->tm_mday < 1 ||
        tm->tm_mday > 31 || tm->tm_hour < 0 || tm->tm_min < 0 || tm->tm_sec < 0)
        return 0;
    SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(tm->tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(tm->tm_wday < 0 ? 0 : tm->tm_wday % 7);
    st.wDay = static_cast<uint16_t>(tm->tm_mday);
    st.wHour = static_cast<uint16_t>(tm->tm_hour > 0xFFFF ? 0xFFFF : tm->tm_hour);
    st.wMinute = static_cast<uint16_t>(tm->tm_min > 0xFFFF ? 0xFFFF : tm->tm_min);
    st.wSecond = static_cast<uint16_t>(tm->tm_sec > 0xFFFF ? 0xFFFF : tm->tm_sec);
    st.wMilliseconds = 0;
    FILETIME local;
    if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, ft)) {
        *ft = FILETIME{0, 0};
        return 0;
    }
    return 1;
}

int win_getfiletimes(FILETIME *access, FILETIME *creation, FILETIME *write, const char *name)
{
    Fd fd(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return 0;
    struct statx sx;
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
    if (access) *access = from_statx(sx.stx_atime);
    if (write) *write = from_statx(sx.stx_mtime);
    if (creation) *creation = from_statx((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
    return 1;
}

int win_setfiletimes(const FILETIME *access, const FILETIME *creation, const FILETIME *write, const char *name)
{
    Fd fd(::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return 0;
    struct timespec times[2];
    times[0] = given(access) ? win_timespec_from_filetime(*access) : timespec{0, UTIME_OMIT};
    times[1] = given(write) ? win_timespec_from_filetime(*write) : timespec{0, UTIME_OMIT};
    return ::futimens(fd.get(), times) == 0;
}

int wfile_datecomp(const struct tm *a, const struct tm *b)
{
    const int ka[6] = {a->tm_year, a->tm_mon, a->tm_mday, a->tm_hour, a->tm_min, a->tm_sec};
    const int kb[6] = {b->tm_year, b->tm_mon, b->tm_mday, b->tm_hour, b->tm_min, b->tm_sec};
    for (int i = 0; i < 6; ++i)
        if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
    return 0;
}

void wfile_increment_hour(struct tm *tm)
{
    if (++tm->tm_hour <= 23) return;
    tm->tm_hour = 0;
    ++tm->tm_mday;
    if (tm->tm_yday >= 0) ++tm->tm_yday;
    if (tm->tm_wday >= 0) tm->tm_wday = (tm->tm_wday + 1) % 7;
    if (tm->tm_mday <= days_in_month(tm->tm_mon, tm->tm_year)) return;
    tm->tm_mday = 1;
    if (++tm->tm_mon <= 11) return;
    tm->tm_mon = 0;
    ++tm->tm_year;
    tm->tm_yday = 0;
}

void wfile_decrement_hour(struct tm *tm)
{
    if (--tm->tm_hour >= 0) return;
    tm->tm_hour = 23;
    wfile_decrement_day(tm);
}

void wfile_decrement_day(struct tm *tm)
{
    --tm->tm_mday;
    if (tm->tm_yday >= 0) --tm->tm_yday;
    if (tm->tm_wday >= 0) tm->tm_wday = (tm->tm_wday + 6) % 7;
    if (tm->tm_mday >= 1) return;
    if (tm->tm_mon == 0) {
        tm->tm_mon = 11;
        --tm->tm_year;
        tm->tm_mday = 31;
        tm->tm_yday = is_leap(tm->tm_year + 1900) ? 365 : 364;
    } else {
        --tm->tm_mon;
        tm->tm_mday = days_in_month(tm->tm_mon, tm->tm_year);
    }
}
