// corvoledb's values: parameter texts into OLE DB values with their
// bindings, and result columns read back as text.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/oledb/corvoledb/corvoledb.h"
#include "platform/afx/afxstr.h"
#include "platform/oledb/oledbguid.h"

namespace {

// Turns the text of a typed parameter into the bytes and binding a provider reads, and does the
// reverse for result columns. CorvBindParameter appends each value to one shared buffer and
// records its offsets, with the helpers parsing numbers, decimals and dates strictly to the end of
// the text. On the way back, CorvRowBindings lays out a row of wide texts, the provider converts
// into it, and CorvValueText turns one value into UTF-8 after looking at its status.
constexpr DBLENGTH kTextUnits = 4096;  // a text parameter's room in characters

template <class T>
void place(std::vector<BYTE>* data, size_t at, const T& value) {
  memcpy(data->data() + at, &value, sizeof value);
}

// errno is cleared first because strtoll sets it on overflow but does not reset it on success. An
// empty text leaves `end` at the start, and trailing characters such as the "x" of "12x" leave
// *end non-zero, so both are refused.
bool integer(const std::string& text, int64_t* v) {
  errno = 0;
  char* end = nullptr;
  long long x = strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != 0) return false;
  *v = x;
  return true;
}

// A decimal text ("-12.345") as DB_NUMERIC: at most 38 digits.
bool numeric(const std::string& text, DB_NUMERIC* n) {
  *n = DB_NUMERIC{};
  // DB_NUMERIC's sign is 1 for positive and 0 for negative.
  n->sign = 1;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) n->sign = text[i++] == '-' ? 0 : 1;
  // 38 decimal digits stay below 2^128, so the digit check before the multiplication keeps `m`
  // from overflowing.
  unsigned __int128 m = 0;
  int digits = 0, scale = 0;
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    // Leading zeros do not count as digits, though those after the point still add to the scale.
    if (m != 0 || c != '0') ++digits;
    if (digits > 38) return false;
    m = m * 10 + unsigned(c - '0');
    if (point) ++scale;
  }
  if (!any) return false;
  // Precision may not be below the scale: "-12.345" gives precision 5 and scale 3, while "0.05"
  // has one counted digit but scale 2, so precision 2. A plain "0" gets 1.
  n->precision = BYTE(std::max(digits, scale) > 0 ? std::max(digits, scale) : 1);
  n->scale = BYTE(scale);
  // The magnitude is stored lowest byte first: 12345 is 0x3039, so val[0] is 0x39 and val[1] is
  // 0x30.
  for (int k = 0; k < 16; ++k) n->val[k] = BYTE(m >> (8 * k));
  return true;
}

// "YYYY-MM-DD", then for a timestamp "THH:MM:SS" (or a blank) and ".f..." of
// up to nine digits.
bool timestamp(const std::string& text, bool dateOnly, DBTIMESTAMP* t) {
  *t = DBTIMESTAMP{};
  int y, mo, d, h = 0, mi = 0, s = 0, used = 0;
  // %n stores how many characters were read and is not counted in sscanf's result, so 3 means that
  // all three numbers were found.
  if (sscanf(text.c_str(), "%d-%d-%d%n", &y, &mo, &d, &used) != 3) return false;
  std::string rest = text.substr(size_t(used));
  if (!dateOnly && !rest.empty()) {
    int more = 0;
    if ((rest[0] != 'T' && rest[0] != ' ') || sscanf(rest.c_str() + 1, "%d:%d:%d%n", &h, &mi, &s, &more) != 3)
      return false;
    rest = rest.substr(size_t(1 + more));
    if (!rest.empty()) {
      // At most ten characters: the point and nine digits. A point alone is refused.
      if (rest[0] != '.' || rest.size() > 10 || rest.size() < 2) return false;
      std::string digits = rest.substr(1);
      for (char c : digits)
        if (c < '0' || c > '9') return false;
      // The fraction counts billionths of a second, so short ones are padded on the right: ".5"
      // becomes "500000000".
      digits.resize(9, '0');
      t->fraction = ULONG(strtoul(digits.c_str(), nullptr, 10));
    }
  } else if (!rest.empty()) {
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  t->year = SHORT(y);
  t->month = USHORT(mo);
  t->day = USHORT(d);
  t->hour = USHORT(h);
  t->minute = USHORT(mi);
  t->second = USHORT(s);
  return true;
}

}  // namespace

bool CorvBindParameter(const CorvParameter& p, DBORDINAL ordinal, std::vector<BYTE>* data, DBBINDING* b,
                       std::string* why) {
  *b = DBBINDING{};
  b->iOrdinal = ordinal;
  b->dwPart = DBPART_VALUE | DBPART_STATUS;
  b->dwMemOwner = DBMEMOWNER_CLIENTOWNED;
  b->eParamIO = DBPARAMIO_INPUT;
  // Each value: its status word, then the value 8-aligned.
  size_t at = (data->size() + 7) & ~size_t(7);
  // Offsets are stored, not pointers, because the resize below may move the buffer. The first I4
  // has its status at 0 and its value at 8; the buffer is then 24 bytes long and the next
  // parameter starts there.
  b->obStatus = at;
  b->obValue = at + 8;
  // 16 bytes hold the largest of the other fixed types, DBTIMESTAMP.
  size_t room = 8 + 16;
  if (p.type == "STR") room = 8 + kTextUnits + 1;
  if (p.type == "WSTR") room = 8 + 2 * (kTextUnits + 1);
  if (p.type == "NUMERIC") room = 8 + sizeof(DB_NUMERIC);
  data->resize(at + room, 0);
  place<DBSTATUS>(data, at, DBSTATUS_S_OK);
  at += 8;
  int64_t v = 0;
  auto bad = [&] {
    *why = "cannot read \"" + p.value + "\" as " + p.type;
    return false;
  };
  if (p.type == "I4") {
    if (!integer(p.value, &v) || v < INT32_MIN || v > INT32_MAX) return bad();
    b->wType = DBTYPE_I4;
    place(data, at, int32_t(v));
  } else if (p.type == "I8") {
    if (!integer(p.value, &v)) return bad();
    b->wType = DBTYPE_I8;
    place(data, at, v);
  } else if (p.type == "R8") {
    char* end = nullptr;
    double d = strtod(p.value.c_str(), &end);
    if (end == p.value.c_str() || *end != 0) return bad();
    b->wType = DBTYPE_R8;
    place(data, at, d);
  } else if (p.type == "STR") {
    if (p.value.size() > kTextUnits) return bad();
    b->wType = DBTYPE_STR;
    b->cbMaxLen = kTextUnits + 1;
    memcpy(data->data() + at, p.value.c_str(), p.value.size() + 1);
  } else if (p.type == "WSTR") {
    std::u16string wide = AfxUtf16FromUtf8(p.value);
    // The limit counts UTF-16 units, so a character outside the basic plane uses two.
    if (wide.size() > kTextUnits) return bad();
    b->wType = DBTYPE_WSTR;
    b->cbMaxLen = 2 * (kTextUnits + 1);
    memcpy(data->data() + at, wide.c_str(), 2 * (wide.size() + 1));
  } else if (p.type == "NUMERIC") {
    DB_NUMERIC n;
    if (!numeric(p.value, &n)) return bad();
    b->wType = DBTYPE_NUMERIC;
    b->bPrecision = n.precision;
    b->bScale = n.scale;
    place(data, at, n);
  } else if (p.type == "DBDATE" || p.type == "DBTIMESTAMP") {
    DBTIMESTAMP t;
    if (!timestamp(p.value, p.type == "DBDATE", &t)) return bad();
    if (p.type == "DBDATE") {
      b->wType = DBTYPE_DBDATE;
      place(data, at, DBDATE{t.year, t.month, t.day});
    } else {
      b->wType = DBTYPE_DBTIMESTAMP;
      place(data, at, t);
    }
  } else {
    *why = "unknown parameter type " + p.type;
    return false;
  }
  return true;
}

std::vector<DBBINDING> CorvRowBindings(const DBCOLUMNINFO* columns, DBORDINAL count, size_t* rowBytes) {
  std::vector<DBBINDING> bindings;
  size_t at = 0;
  for (DBORDINAL c = 0; c < count; ++c) {
    // Texts at their column size, anything else as its text form.
    DBLENGTH units = columns[c].wType == DBTYPE_STR ? std::max<DBLENGTH>(columns[c].ulColumnSize, 1) : 64;
    DBBINDING b{};
    b.iOrdinal = columns[c].iOrdinal;
    b.wType = DBTYPE_WSTR;
    // cbMaxLen is in bytes and includes the terminator.
    b.cbMaxLen = 2 * (units + 1);
    b.dwPart = DBPART_VALUE | DBPART_STATUS;
    b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
    b.obStatus = at;
    b.obValue = at + 8;
    bindings.push_back(b);
    // Rounding keeps the next status 8-aligned: a DBTYPE_STR column of size 10 needs 22 bytes,
    // rounded to 24, so the next column starts 32 bytes on.
    at += 8 + ((b.cbMaxLen + 7) & ~DBLENGTH(7));
  }
  *rowBytes = at;
  return bindings;
}

std::string CorvValueText(const BYTE* value, DBSTATUS status) {
  if (status == DBSTATUS_S_ISNULL) return "NULL";
  // The value carries no length part, so the text is read up to its terminator. A NULL has
  // returned before this, without its value being looked at.
  std::u16string wide(reinterpret_cast<const char16_t*>(value));
  return AfxUtf8FromUtf16(wide.c_str());
}

std::string CorvResultName(HRESULT hr) {
  if (const char* name = OleDbResultName(hr)) return name;
  char text[16];
  snprintf(text, sizeof text, "0x%08X", unsigned(hr));
  return text;
}
