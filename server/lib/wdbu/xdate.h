// Dates, times and timestamps: calendar computations, writing and reading
// under compiled pictures (xpicture.h), and the 12-byte packed timestamp.
//
// Reading produces fixed texts: "%d/%d/%04d" (month, day, year) for a date,
// "%d:%d:%d" for a time. Formatters write at most xpicsize(pic) bytes and
// answer -5 (date field), -116 (time field) or -320 (picture) with an empty
// text for values or pictures they cannot write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "server/lib/wdbu/xpicture.h"

// Result codes of reading.
enum : int {
  XDATE_BAD = -5,          // invalid date element
  XDATE_BADTIME = -116,    // invalid time element
  XDATE_INCOMPLETE = -322,
  XDATE_NOSEP = -323,
  XDATE_LEFTOVER = -324,
};

// Names of months and weekdays (Monday first).
struct config3 {
  char mon[12][10];
  char month[12][18];
  char week[7][10];
  char weeks[7][18];
};
extern const config3 x_config3;

// Year, month, day.
using XDATE = int16_t[3];

// Day number, 1 January of year 1 being day 1 (proleptic Gregorian).
int64_t xdttol(const int16_t* date, int64_t* plDays);
// Inverse; a day number of 0 or less gives year -1, month 0, day 0.
void xltod(int64_t lDays, int16_t* date);
// Day of the year; a year of 50 or less is 2000 plus it, 51 to 99 1900 plus it.
int jdate(int month, int day, int year);
// Weekday 0 (Monday) to 6 of a day of the year; a year below 100 is 1900 plus it.
int calweek(int dayOfYear, int month, int year);
// Month and day of a day of the year: 0, or -1 beyond the year.
int WdbMonthDay(int year, int* month, int* day, int dayOfYear);

// Today's local date and the local time (milliseconds 0): 0, -1 without a clock.
int xtoday(int16_t* year, int16_t* month, int16_t* day);
int xtime(int* hour, int* minute, int* second, int* millis);
// Tests replace the clock; null restores clock_gettime(CLOCK_REALTIME).
void xsetclock(int (*clockFn)(struct timespec*));
// One reading of that clock: 0, or -1 without a clock.
int xreadclock(struct timespec* now);

int ext_date(char* out, int day, int month, int year, const uint16_t* pic);
int WdbExtDate(char* out, int day, int month, int year, const uint16_t* pic, const config3* names);
// `out` holds at least 11 bytes.
int xinpdate(char* out, const char* in, const uint16_t* pic);
int WdbInpDate(char* out, const char* in, const uint16_t* pic, const config3* names);
// "m/d/y" text: 0 valid (as month/day/year, else as day/month/year), 1 invalid.
int chkdate(const char* text, int* month, int* day, int* year);

int ext_time(char* out, int hour, int minute, int second, const uint16_t* pic);
// `out` holds at least 9 bytes.
int xinptime(char* out, const char* in, const uint16_t* pic);
// "h:m[:s]": 0 valid, 1 invalid.
int chktime(const char* text, void* unused);

// Packed timestamp: 12 bytes in native order, pad byte 0.
struct WdbTimestamp {
  int16_t year;
  uint8_t month, day, hour, minute, second, pad;
  int32_t micro;
};
static_assert(sizeof(WdbTimestamp) == 12);
static_assert(offsetof(WdbTimestamp, hour) == 4 && offsetof(WdbTimestamp, pad) == 7 &&
              offsetof(WdbTimestamp, micro) == 8);

int packts(uint8_t* out, int year, int month, int day, int hour, int minute, int second, int32_t micro);
int unpackts(const uint8_t* ts, int16_t* year, int16_t* month, int16_t* day, int64_t* hour, int64_t* minute,
             int64_t* second, int64_t* micro);
// "yyyy-mm-dd-hh.mm.ss.ffffff" into 27 bytes.
int ext_ts(char* out, const uint8_t* ts, const uint16_t* pic);
int xinpts(uint8_t* out, const char* in, const uint16_t* pic);
