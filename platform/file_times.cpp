/*
 * Converts between FILETIME values and local calendar time in a struct tm, and reads or sets the
 * times of a named file. Towards struct tm, UTC is turned into local time before it is split into
 * fields; the way back assembles the fields first and then goes from local time to UTC. A
 * conversion to struct tm that fails early leaves the caller's struct as it was.
 */
#include "platform/file_times.h"

#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/holders.h"

namespace {

// A null pointer and a FILETIME of 0 both mean that this time is not to be set.
bool given(const FILETIME *ft) { return ft && win_filetime_ticks(*ft) != 0; }

} // namespace

// Every volume reads alike: Linux hands out UTC file times on every file system (a FAT
// volume's local stamps are turned into UTC by the kernel with one fixed offset), so the one
// local-time rule applies to them all and the name no longer selects anything.
void win_file_windate_to_tm(struct tm *tm, const FILETIME *t, const char * /*name*/)
{
    FILETIME local;
    if (!win_utc_to_local(t, &local)) return;
    win_windate_to_tm_direct(tm, &local);
}

void win_windate_to_tm_direct(struct tm *tm, const FILETIME *t)
{
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(t, &st)) return;
    int year = st.wYear, month = st.wMonth, day = st.wDay;
    int hour = st.wHour, minute = st.wMinute, second = st.wSecond;
    // Years are forced into 1975 to 2036, which keeps the value inside a signed 32-bit time (it
    // ends in January 2038); 1960 becomes 1975 with month and day kept.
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
    // The round trip through a 32-bit time supplies the day of year and the daylight-saving flag,
    // which a SYSTEMTIME does not carry.
    const int32_t value = win_mktime32(tm);
    if (value == -1) return;
    if (const auto back = win_localtime32(value)) {
        tm->tm_yday = back->tm_yday;
        tm->tm_isdst = back->tm_isdst;
    }
}

// Unlike win_windate_to_tm_direct, this neither clamps the year nor works out day of year and
// daylight saving: both stay -1, meaning unknown.
int win_filetime2tm(struct tm *tm, const FILETIME *t)
{
    FILETIME local;
    SYSTEMTIME st;
    if (!win_utc_to_local(t, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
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
    // Capped before narrowing to 16 bits: 65546 hours would otherwise wrap to 10 and pass for a
    // valid hour.
    st.wHour = static_cast<uint16_t>(tm->tm_hour > 0xFFFF ? 0xFFFF : tm->tm_hour);
    st.wMinute = static_cast<uint16_t>(tm->tm_min > 0xFFFF ? 0xFFFF : tm->tm_min);
    st.wSecond = static_cast<uint16_t>(tm->tm_sec > 0xFFFF ? 0xFFFF : tm->tm_sec);
    st.wMilliseconds = 0;
    FILETIME local;
    // The result is zeroed again on failure, as the conversion may already have written to it.
    if (!SystemTimeToFileTime(&st, &local) || !win_local_to_utc(&local, ft, tm->tm_isdst)) {
        *ft = FILETIME{0, 0};
        return 0;
    }
    return 1;
}

int win_getfiletimes(FILETIME *access, FILETIME *creation, FILETIME *write, const char *name)
{
    FdHandle fd(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return 0;
    struct statx sx;
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
    if (access) *access = win_filetime_from_statx(sx.stx_atime);
    if (write) *write = win_filetime_from_statx(sx.stx_mtime);
    // The birth time counts only when the mask says the file system delivered it.
    if (creation) *creation = win_filetime_from_statx((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
    return 1;
}

int win_setfiletimes(const FILETIME *access, const FILETIME *creation, const FILETIME *write, const char *name)
{
    // Checked before the file is opened, so an out-of-range value changes none of its times.
    for (const FILETIME *ft : {access, creation, write})
        if (ft && win_filetime_ticks(*ft) >= (1ULL << 63)) return 0; // beyond the FILETIME range
    FdHandle fd(::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return 0;
    struct timespec times[2];
    // The creation time is range-checked but not stored, since futimens sets only access and write
    // time; UTIME_OMIT keeps a time as it is.
    times[0] = given(access) ? win_timespec_from_filetime(*access) : timespec{0, UTIME_OMIT};
    times[1] = given(write) ? win_timespec_from_filetime(*write) : timespec{0, UTIME_OMIT};
    return ::futimens(fd.get(), times) == 0;
}
