// Time pictures: presets, picture sections, the text form, parse and format.
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/clipicture.h"

namespace {

constexpr char kDefault[] = "HH:mm:ss";

void clear(CliTimePicture* r) {
  std::memset(r, 0, sizeof *r);
  CliPicCopy(r->am, "AM", kCliPictureNameSize);
  CliPicCopy(r->pm, "PM", kCliPictureNameSize);
  r->width = -1;
}

// The locale's time format as a setting picture; %p becomes "AM", which
// selects the 12-hour clock.
constexpr CliPicConversion kConversions[] = {
    {'H', "HH"}, {'I', "hh"}, {'M', "mm"}, {'S', "ss"}, {'p', "AM"}};

void applySystem(CliTimePicture* r) {
  CliPicCopy(r->picture, kDefault, kCliPictureSize);
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return;
  std::string picture;
  CliTimePicture scratch = {};
  if (CliPicFromFormat(nl_langinfo_l(T_FMT, loc), kConversions, 5, &picture) &&
      CliTimePictureCompile(&scratch, picture.c_str()) >= 0)
    CliPicCopy(r->picture, picture.c_str(), kCliPictureSize);
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  if (am && *am) CliStrUpper((CliPicCopy(r->am, am, kCliPictureNameSize), r->am));
  if (pm && *pm) CliStrUpper((CliPicCopy(r->pm, pm, kCliPictureNameSize), r->pm));
  freelocale(loc);
}

bool applyPreset(CliTimePicture* r, const char* name) {
  static constexpr struct {
    const char* name;
    const char* picture;
  } presets[] = {{"iso", kDefault}, {"us", "H:mm:ss"}, {"uk", kDefault}, {"ca", kDefault},
                 {"qc", kDefault},  {"fr", kDefault},  {"de", kDefault}, {"system", nullptr}};
  for (const auto& p : presets) {
    if (!CliPicNameEqual(p.name, name)) continue;
    if (p.picture) {
      CliPicCopy(r->picture, p.picture, kCliPictureSize);
    } else {
      applySystem(r);
    }
    return true;
  }
  return false;
}

int32_t run(const char* p) {
  int32_t n = 1;
  while (p[n] == p[0]) ++n;
  return n;
}

int32_t designatorLength(const CliTimePicture* r) {
  int32_t a = static_cast<int32_t>(std::strlen(r->am)),
          b = static_cast<int32_t>(std::strlen(r->pm));
  return a > b ? a : b;
}

// Length of the AM (0) or PM (1) text at the text, whole or, for a one-letter
// designator, its first character; 0 when it is not there.
int32_t designatorAt(const CliTimePicture* r, int which, const char* text, bool first) {
  const char* d = which == 0 ? r->am : r->pm;
  if (!*d) return 0;
  int32_t n = first ? CliPicPrefixBytes(d, 1) : static_cast<int32_t>(std::strlen(d));
  return CliPicPrefixEqual(text, d, n) ? n : 0;
}

bool isDesignator(char c) { return c == 't' || c == 'T'; }

}  // namespace

int32_t CliTimePictureCompile(CliTimePicture* record, const char* picture) {
  if (!record) return -402;
  if (!picture) {
    if (record->width >= 0) return record->width;
    picture = record->picture;
  }
  std::string source(picture);
  std::string out;
  int32_t width = 0, two = 0, one = 0;
  bool twelve = false;
  for (const char* p = source.c_str(); *p;) {
    char c = *p;
    int32_t n = run(p);
    if (c == 'H' || c == 'h' || c == 'm' || c == 's') {
      int32_t take = n >= 2 ? 2 : 1;
      out.append(static_cast<size_t>(take), c);
      width += 2;
      p += take;
    } else if (isDesignator(c)) {
      int32_t take = n >= 2 ? 2 : 1;
      out.append(static_cast<size_t>(take), c);
      ++(take == 2 ? two : one);
      p += take;
    } else if ((c == 'a' && p[1] == 'm') || (c == 'A' && p[1] == 'M')) {
      out += c == 'a' ? "tt" : "TT";
      ++two;
      twelve = true;
      p += 2;
    } else if ((c == '1' && p[1] == '2') || (c == '2' && p[1] == '4')) {
      while (!out.empty() && out.back() == ' ') out.pop_back(), --width;
      twelve = twelve || c == '1';
      p += 2;
    } else if (c == '%' || c == '_' || CliPictureSeparator(static_cast<unsigned char>(c))) {
      out.push_back(c);
      width += c == '%' ? 0 : 1;
      ++p;
    } else {
      return -402;
    }
    if (out.size() > kCliPictureSize - 1) return -402;
  }
  for (char& c : out) {
    if (twelve && c == 'H') c = 'h';
    if (!twelve && c == 'h') c = 'H';
  }
  int32_t length = designatorLength(record);
  width += two * length + one * (length > 1 ? length : 1);
  std::memcpy(record->picture, out.c_str(), out.size() + 1);
  record->isDefault = out == kDefault;
  record->width = width;
  return width;
}

int32_t CliTimePictureSet(CliTimePicture* record, const char* setting) {
  CliTimePicture local;
  if (!record) record = &local;
  clear(record);
  std::string section;
  auto apply = [](void* r, const char* name) {
    return applyPreset(static_cast<CliTimePicture*>(r), name);
  };
  int32_t produced = CliPicResolve(setting, record, apply, &section);
  if (produced < 0) return produced;
  if (!section.empty()) {
    const char* name = section.c_str();
    int32_t r = CliPicReadKey(record->picture, kCliPictureSize, name, "TIMEPICTURE");
    if (r >= 0) r = CliPicReadKey(record->am, kCliPictureNameSize, name, "AM");
    if (r >= 0) r = CliPicReadKey(record->pm, kCliPictureNameSize, name, "PM");
    if (r < 0) return r;
  }
  record->width = -1;
  return CliTimePictureCompile(record, produced ? record->picture : setting);
}

int32_t CliTimePictureWidth(CliTimePicture* record) {
  if (record) return CliTimePictureCompile(record, nullptr);
  return CliTimePictureSet(nullptr, nullptr);
}

int32_t CliTimePictureFromText(CliTimePicture* record, const char* text) {
  CliTimePicture local;
  if (!record) record = &local;
  clear(record);
  char value[kCliIniArgSize];
  bool any = false;
  if (text && CliKeyValueGet(value, text, "AM") == 0) {
    CliPicCopy(record->am, value, kCliPictureNameSize);
    any = true;
  }
  if (text && CliKeyValueGet(value, text, "PM") == 0) {
    CliPicCopy(record->pm, value, kCliPictureNameSize);
    any = true;
  }
  std::string picture;
  if (text && CliKeyValueGet(value, text, "TimePicture") == 0) {
    picture = value;
  } else if (!any && text) {
    picture.assign(text, CliStrnLen(text, 256));
  }
  return CliTimePictureCompile(record, picture.c_str());
}

int32_t CliTimePictureText(char* out, const CliTimePicture* record) {
  CliTimePicture iso;
  if (!record) {
    CliTimePictureSet(&iso, nullptr);
    record = &iso;
  }
  std::string text = "TimePicture='" + std::string(record->picture) + "';AM='" + record->am +
                     "';PM='" + record->pm + "';";
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size()) + 1;
}

int32_t CliTimeParse(CliTimeOfDay* out, const CliTimePicture* record, const char* text) {
  if (out) *out = CliTimeOfDay{0, 0, 0};
  if (!text) {
    CliTimeOfDay now;
    CliTimeNow(&now);
    if (out) *out = now;
    return 1;
  }
  int32_t pos = 0;
  int32_t hour24 = -1, hour12 = -1, minute = -1, second = -1;
  bool afternoon = false;
  const char* left = "";
  if (!record || record->isDefault) {
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && text[pos++] != ':') return 0;
      int32_t v = CliPictureReadNumber(text, &pos, 2, 0, i == 0 ? 23 : 59);
      if (v < 0) return 0;
      (i == 0 ? hour24 : i == 1 ? minute : second) = v;
    }
    left = kDefault;
  } else {
    const char* p = record->picture;
    while (*p && text[pos]) {
      char c = *p;
      int32_t n = run(p) >= 2 ? 2 : 1;
      int32_t v = 0;
      if (c == 'h' || c == 'H' || c == 'm' || c == 's') {
        int32_t count = n == 2 ? 2 : -2;
        int32_t maximum = c == 'h' ? 11 : c == 'H' ? 23 : 59;
        v = CliPictureReadNumber(text, &pos, count, 0, maximum);
        (c == 'h' ? hour12 : c == 'H' ? hour24 : c == 'm' ? minute : second) = v;
        p += n;
      } else if (isDesignator(c)) {
        // The designator is read where it is written.
        int32_t used = designatorAt(record, 0, text + pos, n == 1);
        if (!used && (used = designatorAt(record, 1, text + pos, n == 1))) afternoon = true;
        pos += used;
        p += n;
      } else {
        int32_t used = designatorAt(record, 0, text + pos, false);
        if (!used && (used = designatorAt(record, 1, text + pos, false))) afternoon = true;
        if (used) {
          pos += used;
          continue;
        }
        if (c == '_') {
          ++pos;
        } else if (c != '%') {
          if (text[pos] != c) return 0;
          ++pos;
        }
        ++p;
      }
      if (v < 0) return 0;
    }
    left = p;
  }
  int32_t hour = hour24 >= 0 ? hour24 : hour12 >= 0 ? hour12 + (afternoon ? 12 : 0) : -1;
  if (hour < 0 && minute < 0 && second < 0) return 0;
  char next = text[pos];
  if (next != ' ' && (next != '\0' || left != kDefault)) {
    if (next != '\0' && next != '_' && !CliPictureSeparator(static_cast<unsigned char>(next)))
      return 0;
    for (const char* q = left; *q; ++q)
      if (*q != '_') return 0;
  }
  CliTimeOfDay t{hour < 0 ? 0 : hour, minute < 0 ? 0 : minute, second < 0 ? 0 : second};
  if (!CliTimeIsValid(t.hour, t.minute, t.second)) return 0;
  if (out) *out = t;
  return 1;
}

int32_t CliTimeFormat(char* out, const CliTimePicture* record, const CliTimeOfDay* time) {
  if (out) out[0] = '\0';
  CliTimeOfDay now;
  if (!time) {
    CliTimeNow(&now);
    time = &now;
  }
  if (!CliTimeIsValid(time->hour, time->minute, time->second)) return 0;
  if (!out) return 1;
  long h = time->hour, m = time->minute, s = time->second;
  if (!record || record->isDefault) {
    char* p = CliPicNumber(out, h, 2);
    *p++ = ':';
    p = CliPicNumber(p, m, 2);
    *p++ = ':';
    CliPicNumber(p, s, 2);
    return 1;
  }
  std::string text;
  char number[24];
  const char* designator = h < 12 ? record->am : record->pm;
  for (const char* p = record->picture; *p;) {
    char c = *p;
    int32_t n = run(p) >= 2 ? 2 : 1;
    number[0] = '\0';
    if (c == 'h' || c == 'H' || c == 'm' || c == 's') {
      long v = c == 'h' ? h % 12 : c == 'H' ? h : c == 'm' ? m : s;
      CliPicNumber(number, v, n == 2 ? 2 : 0);
      text += number;
      p += n;
    } else if (isDesignator(c)) {
      std::string d(designator, n == 2 ? std::strlen(designator)
                                       : static_cast<size_t>(CliPicPrefixBytes(designator, 1)));
      for (char& x : d) {
        if (c == 'T' && x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (c == 't' && x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      }
      text += d;
      p += n;
    } else {
      if (c != '%' && c != '_') text.push_back(c);
      ++p;
    }
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

void CliTimeNow(CliTimeOfDay* out) {
  if (out) CliTimeFromMicroseconds(out, CliTime() * 1000000);
}

int64_t CliTimeToMicroseconds(const CliTimeOfDay* time) {
  if (!time) return 0;
  struct tm local = {};
  local.tm_year = 70;
  local.tm_mday = 1;
  local.tm_hour = time->hour;
  local.tm_min = time->minute;
  local.tm_sec = time->second;
  local.tm_isdst = -1;
  return CliMakeTime(&local) * 1000000;
}

void CliTimeFromMicroseconds(CliTimeOfDay* out, int64_t micros) {
  if (!out) return;
  int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
  struct tm local = {};
  *out = CliTimeOfDay{0, 0, 0};
  if (CliLocalTime(seconds, &local)) *out = CliTimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}
