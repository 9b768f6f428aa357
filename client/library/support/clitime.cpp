// Timestamp records: validity, local time, parsing and formatting.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "client/library/clisupport.h"
#include "client/library/support/clipicture.h"

namespace {

constexpr int64_t kMaxFraction = 999999999999LL;

void fromTm(CliTimestamp* record, const tm& t, int64_t fraction) {
  record->year = t.tm_year + 1900;
  record->month = t.tm_mon + 1;
  record->day = t.tm_mday;
  record->hour = t.tm_hour;
  record->minute = t.tm_min;
  record->second = t.tm_sec;
  record->fraction = fraction;
}

bool isSeparator(char c) { return c == '-' || c == '.' || c == '/' || c == ':' || c == '\\'; }

}  // namespace

int32_t CliTimestampIsValid(int32_t year, int32_t month, int32_t day, int32_t hour,
                            int32_t minute, int32_t second, int64_t fraction) {
  return CliDateIsValid(year, month, day) && CliTimeIsValid(hour, minute, second) &&
         fraction >= 0 && fraction <= kMaxFraction;
}

int32_t CliTimestampIsValidUs(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second, int32_t microseconds) {
  return CliDateIsValid(year, month, day) && CliTimeIsValid(hour, minute, second) &&
         microseconds >= 0 && microseconds <= 999999;
}

void CliTimestampNow(CliTimestamp* record) {
  CliTimeb now;
  CliFtime(&now);
  tm t{};
  CliLocalTime(now.time, &t);
  fromTm(record, t, static_cast<int64_t>(now.millitm) * 1000000000LL);
}

void CliTimestampNowUs(CliTimestampUs* record) {
  CliTimestamp full;
  CliTimestampNow(&full);
  CliTimestampToUs(record, &full);
}

void CliTimestampFromMicros(CliTimestamp* record, int64_t micros) {
  int64_t seconds = micros / 1000000, rest = micros % 1000000;
  if (rest < 0) rest += 1000000, seconds -= 1;
  tm t{};
  CliLocalTime(seconds, &t);
  fromTm(record, t, rest * 1000000);
}

void CliTimestampUsFromMicros(CliTimestampUs* record, int64_t micros) {
  CliTimestamp full;
  CliTimestampFromMicros(&full, micros);
  CliTimestampToUs(record, &full);
}

int64_t CliTimestampToMicros(const CliTimestamp* record) {
  CliTimestamp now;
  if (!record) {
    CliTimestampNow(&now);
    record = &now;
  }
  tm t{};
  t.tm_year = record->year - 1900;
  t.tm_mon = record->month - 1;
  t.tm_mday = record->day;
  t.tm_hour = record->hour;
  t.tm_min = record->minute;
  t.tm_sec = record->second;
  t.tm_isdst = -1;
  return CliMakeTime(&t) * 1000000 + record->fraction / 1000000;
}

int64_t CliTimestampUsToMicros(const CliTimestampUs* record) {
  if (!record) return CliTimestampToMicros(nullptr);
  CliTimestamp full;
  CliTimestampFromUs(&full, record);
  return CliTimestampToMicros(&full);
}

void CliTimestampFromUs(CliTimestamp* record, const CliTimestampUs* recordUs) {
  record->year = recordUs->year;
  record->month = recordUs->month;
  record->day = recordUs->day;
  record->hour = recordUs->hour;
  record->minute = recordUs->minute;
  record->second = recordUs->second;
  record->fraction = static_cast<int64_t>(recordUs->fraction) * 1000000;
}

void CliTimestampToUs(CliTimestampUs* recordUs, const CliTimestamp* record) {
  recordUs->year = record->year;
  recordUs->month = record->month;
  recordUs->day = record->day;
  recordUs->hour = record->hour;
  recordUs->minute = record->minute;
  recordUs->second = record->second;
  recordUs->fraction = static_cast<int32_t>(record->fraction / 1000000);
}

int64_t CliTimestampField(const char* text, int32_t* position, int32_t digits) {
  int32_t p = *position;
  bool skipped = false;
  while (isSeparator(text[p])) ++p, skipped = true;
  if (!std::isdigit(static_cast<unsigned char>(text[p]))) return skipped ? -1 : -2;
  int32_t most = digits < 0 ? -digits : digits;
  int64_t value = 0;
  int32_t read = 0;
  while (read < most && std::isdigit(static_cast<unsigned char>(text[p]))) {
    value = value * 10 + (text[p] - '0');
    ++p, ++read;
  }
  if (digits < 0)
    for (; read < most; ++read) value *= 10;
  *position = p;
  return value;
}

int32_t CliTimestampParse(CliTimestamp* record, const char* text) {
  if (!text) {
    CliTimestampNow(record);
    return 1;
  }
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  int32_t pos = 0;
  int64_t year = CliTimestampField(text, &pos, 4);
  int64_t month = CliTimestampField(text, &pos, 2);
  int64_t day = CliTimestampField(text, &pos, 2);
  if (year < 0 || month < 0 || day < 0) return 0;
  if (text[pos] == '\0') return 0;
  ++pos;  // the one character between the date and the time
  int64_t hour;
  for (;;) {
    hour = CliTimestampField(text, &pos, 2);
    if (hour != -2) break;
    if (text[pos] == '\0') return 0;
    ++pos;
  }
  if (hour < 0) return 0;
  int64_t minute = CliTimestampField(text, &pos, 2);
  int64_t second = CliTimestampField(text, &pos, 2);
  if (minute < 0 || second < 0) return 0;
  int64_t fraction = CliTimestampField(text, &pos, -12);
  if (fraction == -2) fraction = 0;
  if (fraction < 0) return 0;
  if (text[pos] != '\0') return 0;
  if (!CliTimestampIsValid(static_cast<int32_t>(year), static_cast<int32_t>(month),
                           static_cast<int32_t>(day), static_cast<int32_t>(hour),
                           static_cast<int32_t>(minute), static_cast<int32_t>(second), fraction))
    return 0;
  record->year = static_cast<int32_t>(year);
  record->month = static_cast<int32_t>(month);
  record->day = static_cast<int32_t>(day);
  record->hour = static_cast<int32_t>(hour);
  record->minute = static_cast<int32_t>(minute);
  record->second = static_cast<int32_t>(second);
  record->fraction = fraction;
  return 1;
}

int32_t CliTimestampParseUs(CliTimestampUs* record, const char* text) {
  CliTimestamp full;
  if (!CliTimestampParse(&full, text)) return 0;
  CliTimestampToUs(record, &full);
  return 1;
}

char* CliTimestampFormat(char* buffer, const CliTimestamp* record, int32_t digits) {
  if (!buffer) return nullptr;
  CliTimestamp now;
  if (!record) {
    CliTimestampNow(&now);
    record = &now;
  }
  bool display = digits < 0;
  int32_t count = display ? -digits : digits;
  if (count > 64) count = 64;
  // Written by hand: a fetch converting timestamps to text calls this for
  // every value, and printf was most of its cost.
  char text[kCliTimestampTextSize + 64];
  char* p = CliPicNumber(text, record->year, 4);
  *p++ = '-';
  p = CliPicNumber(p, record->month, 2);
  *p++ = '-';
  p = CliPicNumber(p, record->day, 2);
  char timeSep = display ? ':' : '.';
  *p++ = display ? ' ' : '-';
  p = CliPicNumber(p, record->hour, 2);
  *p++ = timeSep;
  p = CliPicNumber(p, record->minute, 2);
  *p++ = timeSep;
  p = CliPicNumber(p, record->second, 2);
  if (count > 0) {
    int64_t f = record->fraction;
    if (f < 0 || f > kMaxFraction) f = 0;
    *p++ = '.';
    char twelve[16];
    CliPicNumber(twelve, f, 12);
    for (int32_t i = 0; i < count; ++i) *p++ = i < 12 ? twelve[i] : '0';
  }
  size_t n = std::min<size_t>(static_cast<size_t>(p - text), kCliTimestampTextSize - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

char* CliTimestampFormatUs(char* buffer, const CliTimestampUs* recordUs, int32_t digits) {
  if (!recordUs) return CliTimestampFormat(buffer, nullptr, digits);
  CliTimestamp full;
  CliTimestampFromUs(&full, recordUs);
  return CliTimestampFormat(buffer, &full, digits);
}
