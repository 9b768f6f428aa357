// qel.ini, number texts and libraries.
#include <ctype.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

#include "client/library/clisupport.h"
#include "loader/base/base.h"

namespace loader {

namespace {

// Finds and reads the settings file, formats and checks number texts, and opens shared libraries.
// SetIniFile must run first to choose and check the path kept in g_IniPath; IniOpenDefault opens
// that path and the IniGet calls look up one key at a time. A lookup rewinds the file and scans it
// line by line in the handle's buffer, so a text it finds there lasts until the next lookup or
// IniClose. The number and library functions use none of this state.
char g_IniPath[kIniPathSize] = "unknown.ini";

constexpr size_t kIniLineMax = 65535;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A file whose owner or writers are not this user (or root) may have chosen the
// export key: the run stops rather than go on without one.
void CheckIniOwner(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return;
  bool foreign = st.st_uid != 0 && st.st_uid != geteuid();
  // Mode 0644 passes, 0664 does not, since the group may write.
  if (foreign || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    FatalExit("The settings file %s (owner uid %u, mode %04o) may be written by another user.",
              path, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
}

// Cut at 256 characters.
void SetIniPath(const char* path) {
  size_t n = strnlen(path, kIniPathSize - 1);
  memcpy(g_IniPath, path, n);
  g_IniPath[n] = 0;
}

}  // namespace

struct IniHandle {
  FILE* file;
  char* line;  // kIniLineMax + 1 bytes
};

// An explicit name wins, then QEL_INI_DIR, then the working directory and PATH, and at last the
// bare name. QEL_INI_DIR is used even when it holds no qel.ini, without trying the later places.
bool SetIniFile(const char* name) {
  char found[kMaxPath];
  if (name) {
    SetIniPath(name);
  } else if (const char* dir = getenv("QEL_INI_DIR")) {
    char dirSlash[kMaxPath];
    size_t n = strlen(dir);
    snprintf(dirSlash, sizeof dirSlash, "%s%s", dir, n && dir[n - 1] == '/' ? "" : "/");
    MakePath(found, nullptr, dirSlash, "qel.ini", nullptr);
    SetIniPath(found);
  } else if (FindInPath(found, "qel.ini")) {
    SetIniPath(found);
  } else {
    snprintf(g_IniPath, sizeof g_IniPath, "qel.ini");
  }
  CheckIniOwner(g_IniPath);
  return FileAccess(g_IniPath) > 0;
}

const char* GetIniFileName() { return g_IniPath; }

IniHandle* IniOpenDefault() {
  FILE* f = fopen(g_IniPath, "rbe");
  if (!f) return nullptr;
  auto* h = new IniHandle{f, new char[kIniLineMax + 1]};
  return h;
}

void IniClose(IniHandle* handle) {
  if (!handle) return;
  fclose(handle->file);
  delete[] handle->line;
  delete handle;
}

namespace {

// Next line without its end; false at the end of the file. Over-long lines are
// skipped whole rather than read as two.
bool ReadIniLine(IniHandle* h) {
  // getc_unlocked() takes no stream lock, so one handle belongs to one thread at a time. A last
  // line without a newline still counts, and an empty line is returned as a line, unlike the end
  // of the file.
  for (;;) {
    size_t n = 0;
    bool tooLong = false;
    int c;
    while ((c = getc_unlocked(h->file)) != EOF && c != '\n') {
      if (n < kIniLineMax)
        h->line[n++] = static_cast<char>(c);
      else
        tooLong = true;
    }
    if (c == EOF && n == 0 && !tooLong) return false;
    if (tooLong) continue;
    while (n && (h->line[n - 1] == '\r' || h->line[n - 1] == '\n')) --n;
    h->line[n] = 0;
    return true;
  }
}

const char* SkipBlanks(const char* s) {
  while (IsBlank(*s)) ++s;
  return s;
}

// The section name when the line is a header, cut in place.
char* SectionHeader(char* line) {
  // A header is the bracketed name alone on its line: "  [ load ] " gives "load", while text after
  // the last ']' makes it no header.
  char* p = const_cast<char*>(SkipBlanks(line));
  if (*p != '[') return nullptr;
  char* close = strrchr(p, ']');
  if (!close || *SkipBlanks(close + 1) != 0) return nullptr;
  *close = 0;
  char* name = const_cast<char*>(SkipBlanks(p + 1));
  char* end = name + strlen(name);
  while (end > name && IsBlank(end[-1])) --end;
  *end = 0;
  return name;
}

// The value text of key in section, inside the handle's line buffer.
const char* FindIniValue(IniHandle* h, const char* section, const char* key) {
  if (!h || !section || !key) return nullptr;
  rewind(h->file);
  bool inSection = false;
  while (ReadIniLine(h)) {
    char* line = h->line;
    if (line[0] == 0 || line[0] == '!') continue;
    if (!inSection) {
      char* name = SectionHeader(line);
      inSection = name && StrICmp(name, section) == 0;
      continue;
    }
    const char* p = SkipBlanks(line);
    // The next header ends the search, so a second section of the same name is not read.
    if (*p == '[') return nullptr;
    if (*p == '#') continue;
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    if (StrICmp(p, key) != 0) continue;
    char* value = eq + 1;
    // A '#' starts a comment even inside a value: "k=a#b" gives "a". Blanks at the end go, those
    // after '=' stay.
    if (char* hash = strchr(value, '#')) *hash = 0;
    char* end = value + strlen(value);
    while (end > value && isspace(static_cast<unsigned char>(end[-1]))) --end;
    *end = 0;
    return value;
  }
  return nullptr;
}

void CopyDefault(const char* def, char* value, size_t size) {
  if (size) snprintf(value, size, "%s", def ? def : "");
}

}  // namespace

// The default is stored, and 0 returned, both for a missing key and for a value that does not fit
// in size with its terminator; the latter also warns.
int IniGetString(IniHandle* handle, const char* section, const char* key, const char* def,
                 char* value, size_t size) {
  const char* found = FindIniValue(handle, section, key);
  if (found && strlen(found) < size) {
    memcpy(value, found, strlen(found) + 1);
    return 1;
  }
  if (found)
    PrintWarning("The value of %s in section [%s] of %s is longer than %zu characters.", key,
                 section, g_IniPath, size ? size - 1 : 0);
  CopyDefault(def, value, size);
  return 0;
}

// An empty value counts as 0 and as found. Base 0 takes "0x10" as 16 and "010" as 8; "5k" or a
// number beyond 32 bits leaves the default and returns 0.
int IniGetInt(IniHandle* handle, const char* section, const char* key, int32_t def,
              int32_t* value) {
  const char* found = FindIniValue(handle, section, key);
  *value = def;
  if (!found) return 0;
  if (*found == 0) {
    *value = 0;
    return 1;
  }
  // strtoll() reports overflow through errno and does not clear it on success.
  errno = 0;
  char* end;
  long long v = strtoll(found, &end, 0);
  if (errno || end == found || *end || v < INT32_MIN || v > INT32_MAX) return 0;
  *value = static_cast<int32_t>(v);
  return 1;
}

// -------------------------------------------------------------- number texts

int FormatUInt(uint32_t value, char* out, int base) {
  if (base < 2 || base > 36) {
    out[0] = 0;
    return 0;
  }
  // Base 2 needs 32 digits. They come out lowest first and are copied back reversed, so 255 in
  // base 16 is stored as "ff"; out needs up to 33 bytes.
  char tmp[33];
  int n = 0;
  if (base == 10) {
    // The common base by a constant, which compiles without a divide.
    do {
      tmp[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
  } else {
    do {
      uint32_t d = value % static_cast<uint32_t>(base);
      tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      value /= static_cast<uint32_t>(base);
    } while (value);
  }
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = 0;
  return n;
}

int FormatInt(int32_t value, char* out, int base) {
  if (value >= 0) return FormatUInt(static_cast<uint32_t>(value), out, base);
  if (base < 2 || base > 36) {
    out[0] = 0;
    return 0;
  }
  out[0] = '-';
  // Negated in unsigned arithmetic: the smallest value has no positive twin.
  return 1 + FormatUInt(0u - static_cast<uint32_t>(value), out + 1, base);
}

// Exponents are padded to three digits: 1e20 first prints as "1e+20", then the tail moves one
// place and a zero fills the gap, giving "1e+020". The result is the length after any cut to size.
int FormatDouble(double value, int digits, char* out, size_t size) {
  if (size == 0) return 0;
  if (digits < 1) digits = 1;
  if (digits > kMaxDoubleDigits) digits = kMaxDoubleDigits;
  char tmp[64];
  snprintf(tmp, sizeof tmp, "%.*g", digits, value);
  // Keys written by earlier loads carry three exponent digits.
  if (char* e = strchr(tmp, 'e')) {
    char* d = e + 1;
    if (*d == '+' || *d == '-') ++d;
    size_t n = strlen(d);
    if (n < 3) {
      memmove(d + (3 - n), d, n + 1);
      memset(d, '0', 3 - n);
    }
  }
  snprintf(out, size, "%s", tmp);
  return static_cast<int>(strlen(out));
}

bool IsBlankText(const char* text) {
  for (; *text; ++text)
    if (!isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

// 1 for an integer, 2 with a point or exponent, 0 for no number: "12" is 1, "12." and ".5" are 2,
// "." and "1e1234" are 0. Blanks around the number are allowed.
int ParseNumberText(const char* text) {
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  int kind = 1;
  int intDigits = 0;
  while (isdigit(static_cast<unsigned char>(*p))) ++p, ++intDigits;
  if (*p == '.') {
    ++p;
    kind = 2;
    int frac = 0;
    while (isdigit(static_cast<unsigned char>(*p))) ++p, ++frac;
    if (intDigits == 0 && frac == 0) return 0;
  } else if (intDigits == 0) {
    return 0;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    kind = 2;
    if (*p == '+' || *p == '-') ++p;
    int exp = 0;
    while (isdigit(static_cast<unsigned char>(*p))) ++p, ++exp;
    if (exp < 1 || exp > 3) return 0;
  }
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  return *p ? 0 : kind;
}

// The mark, a sign and at most three digits, the limit ParseNumberText keeps, fill five
// characters, so nothing earlier is searched.
const char* FindExponentMark(const char* text, int length) {
  int from = length > 5 ? length - 5 : 0;
  for (int i = from; i < length; ++i)
    if (text[i] == 'e' || text[i] == 'E') return text + i;
  return nullptr;
}

// Shortens in place by removing a plus, leading zeros and then fraction digits, cut and not
// rounded: "+001.2300" to width 4 gives "1.23". The result may still exceed width, which the
// caller must test. text is taken as a plain number without blanks.
int FitNumberText(char* text, int length, int width) {
  std::string_view in(text, static_cast<size_t>(length));
  std::string s;
  size_t i = 0;
  bool negative = false;
  if (i < in.size() && (in[i] == '+' || in[i] == '-')) negative = in[i++] == '-';
  const char* markPtr = FindExponentMark(text, length);
  size_t mark = markPtr ? static_cast<size_t>(markPtr - text) : in.size();
  // Leading zeros go, but the last one before the point or the end stays: a
  // long field of zeros is still the value 0.
  while (i + 1 < mark && in[i] == '0' && in[i + 1] != '.') ++i;
  std::string mantissa(in.substr(i, mark - i));
  // Zeros alone lose the minus: "-000" ends as "0".
  if (negative && mantissa.find_first_not_of('0') == std::string::npos) negative = false;
  std::string exponent;
  if (markPtr) {
    size_t j = mark + 1;
    std::string sign;
    if (j < in.size() && (in[j] == '+' || in[j] == '-')) {
      if (in[j] == '-') sign = "-";
      ++j;
    }
    while (j + 1 < in.size() && in[j] == '0') ++j;
    // A plus and leading zeros drop out, so "1.50e+003" becomes "1.5e3".
    exponent = std::string(1, in[mark]) + sign + std::string(in.substr(j));
    // Zeros before the mark are fraction zeros only when there is a point.
    if (mantissa.find('.') != std::string::npos)
      while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  }
  auto total = [&] { return (negative ? 1 : 0) + mantissa.size() + exponent.size(); };
  size_t point = mantissa.find('.');
  if (total() > static_cast<size_t>(width) && point != std::string::npos) {
    size_t fraction = mantissa.size() - point - 1;
    size_t droppable = fraction;
    if (markPtr) {
      long e = strtol(exponent.c_str() + 1, nullptr, 10);
      // With exponent e, the first e fraction digits are part of the whole number and stay.
      // "1.23456e2" may lose three digits; for width 7 it loses two and becomes "1.234e2". A
      // negative exponent lets none go.
      droppable = e >= 0 && static_cast<long>(fraction) > e ? fraction - static_cast<size_t>(e) : 0;
    }
    size_t need = total() - static_cast<size_t>(width);
    mantissa.resize(mantissa.size() - (need < droppable ? need : droppable));
  }
  std::string out = (negative ? "-" : "") + mantissa + exponent;
  out.copy(text, out.size());
  // text is only known to hold length characters, so a result of that full length gets no
  // terminator.
  if (out.size() < static_cast<size_t>(length)) text[out.size()] = 0;
  return static_cast<int>(out.size());
}

// ------------------------------------------------------------------ libraries

bool LoadLib(void** handle, const char* name) {
  // The old library is closed first, so *handle must be null or an open one before the call.
  FreeLib(handle);
  *handle = CliLibraryOpen(name);
  return *handle != nullptr;
}

void FreeLib(void** handle) {
  if (*handle) CliLibraryClose(*handle);
  *handle = nullptr;
}

void* GetLibProc(void* handle, const char* name) {
  return handle ? CliLibraryGetProc(handle, name) : nullptr;
}

}  // namespace loader
