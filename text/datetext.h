// Date and time written as text, read into a broken-down local calendar time (`tm`).
// Accepts the loose forms people and cameras write: numbers separated by blanks, dashes,
// slashes, dots or colons, English month names, 12-hour times with am/pm, two-digit years.
#pragma once
#include <ctime>

// Fills date and time of `tm` from `text` ("2011/07/09 14:05:33", "Jul 9, 2011 2:05 pm").
void structtm_from_datetime(struct tm *tm, const char *text);
// Fills the date of `tm` from `text` and sets its time to 00:00:00. Two-digit years go
// into the century of the current year (win_now), or the one before when more than 5
// years ahead. The result is normalised
// by the 32-bit local-time conversion when it lies in its range (1970 to 2038); otherwise the
// fields stay as read, with weekday, day of year and daylight-saving flag 0.
void structtm_from_date(struct tm *tm, const char *text);
// Sets only hour, minute and second of `tm` from `text` ("14:05:33", "2:05pm", "12:30 am").
void structtm_from_time(struct tm *tm, const char *text);

// An hour of the 24-hour clock on the 12-hour clock: 0 (and below) is 12 "am", 1 to 11 stay
// "am", 12 is 12 "pm", 13 and above lose 12 with "pm".
struct Clock12 {
    int hour;
    const char *half; // "am" or "pm"
};
Clock12 clock12_from_hour(int hour);

