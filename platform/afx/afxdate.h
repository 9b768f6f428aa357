// COleDateTime: a date as days since 30 December 1899, the time of day as
// the fraction of a day (always added, also before 1899: -1.25 is 29
// December 1899, 06:00). Years 100 to 9999. Status valid, invalid or null;
// every comparison involving a date that is not valid is false (so a null
// date is neither earlier nor later than anything, nor equal).
//
// The user's short date form (a strftime format of %d, %m, %y/%Y and
// separators) comes from a source: by default glibc's D_FMT of the
// environment's locale (newlocale), which the window layer's locale service
// replaces. "Today" comes from a replaceable source too (default: the local
// date and time of the system clock).
#pragma once

#include "platform/afx/afxstr.h"

#define LANG_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define VAR_DATEVALUEONLY 0x00000008
#define VAR_TIMEVALUEONLY 0x00000001
using LCID = DWORD;
using DATE = double;

class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;
  explicit COleDateTime(DATE value) : m_dt(value) {}
  COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
  }
  static COleDateTime GetCurrentTime();

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }
  DATE m_dt = 0;
  DateTimeStatus m_status = valid;

  // 0 and the status invalid for a day that does not exist.
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
  // -1 (AFX_OLE_DATETIME_ERROR) unless valid. Day of the week 1 = Sunday.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;
  int GetDayOfYear() const;

  // Adds whole days (negative: earlier); the status stays.
  COleDateTime operator+(int days) const;
  COleDateTime operator-(int days) const { return *this + -days; }
  COleDateTime& operator+=(int days) { return *this = *this + days; }
  COleDateTime& operator-=(int days) { return *this = *this + -days; }

  bool operator==(const COleDateTime& o) const { return m_status == valid && o.m_status == valid && Key() == o.Key(); }
  bool operator!=(const COleDateTime& o) const { return m_status == valid && o.m_status == valid && Key() != o.Key(); }
  bool operator<(const COleDateTime& o) const { return m_status == valid && o.m_status == valid && Key() < o.Key(); }
  bool operator>(const COleDateTime& o) const { return o < *this; }
  bool operator<=(const COleDateTime& o) const { return m_status == valid && o.m_status == valid && Key() <= o.Key(); }
  bool operator>=(const COleDateTime& o) const { return o <= *this; }

  // strftime-style (%d %m %y %Y %H %M %S %a %A %b %B %j %w %%; names in
  // the C locale's English). Invalid: an empty text; null: "".
  CString Format(const char* format) const;
  // The user's short date form, the time (%H:%M:%S) appended after a blank
  // when it is not midnight (VAR_DATEVALUEONLY: never; VAR_TIMEVALUEONLY:
  // the time only).
  CString Format(DWORD flags = 0, LCID lcid = LANG_USER_DEFAULT) const;
  // Reads the numbers of a date in the order of the user's short date form
  // (any non-digits between them), then an optional time h:m[:s]; a
  // two-digit year is 1930 to 2029. False and the status invalid when it
  // does not read; an empty text gives a null date (true).
  bool ParseDateTime(const char* text, DWORD flags = 0, LCID lcid = LANG_USER_DEFAULT);

 private:
  // Whole seconds from the epoch on a linear scale (the stored negative
  // fractions count forward within their day).
  int64_t Key() const;
};

// The source of the user's short date form (the window layer routes it to
// its locale service); null: glibc's D_FMT of the environment's locale.
using AfxShortDateFormatFn = CString (*)();
void AfxSetShortDateFormatSource(AfxShortDateFormatFn source);
CString AfxShortDateFormat();

// "Now" for COleDateTime::GetCurrentTime (tests fix today).
class CTodaySourceA {
 public:
  virtual COleDateTime Now() = 0;

 protected:
  ~CTodaySourceA() = default;
};
// Returns the previous source; null: the system clock's local time.
CTodaySourceA* AfxSetTodaySource(CTodaySourceA* source);
