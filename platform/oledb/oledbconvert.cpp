// The conversion matrix, DataConvert, CanConvert and GetConversionSize.
#include "platform/oledb/oledbconvert.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/afx/afxstr.h"
#include "platform/com/comimpl.h"
#include "platform/oledb/oledbnumeric.h"

namespace {

using u128 = unsigned __int128;

// ---------------------------------------------------------------- the types

enum Kind : uint8_t { kNone, kNum, kText, kBytes, kDate };

// Sorts a type into the family that the conversion matrix is keyed on. A type that falls to kNone
// matches no matrix row, so every conversion from or to it is refused. A new type needs its case
// here as well as in fixedSize.
Kind kindOf(DBTYPE t) {
  switch (t) {
    case DBTYPE_I1: case DBTYPE_I2: case DBTYPE_I4: case DBTYPE_I8: case DBTYPE_UI1: case DBTYPE_UI2:
    case DBTYPE_UI4: case DBTYPE_UI8: case DBTYPE_R4: case DBTYPE_R8: case DBTYPE_BOOL: case DBTYPE_NUMERIC:
    case DBTYPE_DECIMAL:
      return kNum;
    case DBTYPE_STR: case DBTYPE_WSTR: case DBTYPE_BSTR:
      return kText;
    case DBTYPE_BYTES:
      return kBytes;
    case DBTYPE_DBDATE: case DBTYPE_DBTIME: case DBTYPE_DBTIMESTAMP:
      return kDate;
    default:
      return kNone;
  }
}

// Size in bytes of a value whose type alone fixes it. STR, WSTR and BYTES give 0 because their
// size depends on the value; a BSTR counts as the pointer, not the text behind it.
DBLENGTH fixedSize(DBTYPE t) {
  switch (t) {
    case DBTYPE_I1: case DBTYPE_UI1: return 1;
    case DBTYPE_I2: case DBTYPE_UI2: case DBTYPE_BOOL: return 2;
    case DBTYPE_I4: case DBTYPE_UI4: case DBTYPE_R4: return 4;
    case DBTYPE_I8: case DBTYPE_UI8: case DBTYPE_R8: return 8;
    case DBTYPE_NUMERIC: return sizeof(DB_NUMERIC);
    case DBTYPE_DECIMAL: return sizeof(DECIMAL);
    case DBTYPE_DBDATE: return sizeof(DBDATE);
    case DBTYPE_DBTIME: return sizeof(DBTIME);
    case DBTYPE_DBTIMESTAMP: return sizeof(DBTIMESTAMP);
    case DBTYPE_BSTR: return sizeof(BSTR);
    default: return 0;
  }
}

// One conversion's arguments and answers.
struct Conv {
  // DataConvert fills these fields by position, so their order must match its initializer. A null
  // pDst asks for the length and status only. For texts and bytes, length ends up as the full size
  // in bytes without a terminator, even when the output was cut.
  DBTYPE src, dst;
  DBLENGTH srcLength;
  const void* pSrc;
  void* pDst;
  DBLENGTH dstMax;
  BYTE precision, scale;
  DBDATACONVERT flags;
  DBLENGTH length = 0;
  DBSTATUS status = DBSTATUS_S_OK;
};

// Records a failure and hands the HRESULT back, so callers can write return fail(...). Overflow
// and unconvertible values have their own status; every other code, out of memory included, is
// reported as DBSTATUS_E_BADACCESSOR. The length is reset so that no half-made answer gets out.
HRESULT fail(Conv& c, HRESULT hr) {
  c.status = hr == DB_E_DATAOVERFLOW     ? DBSTATUS_E_DATAOVERFLOW
             : hr == DB_E_CANTCONVERTVALUE ? DBSTATUS_E_CANTCONVERTVALUE
                                           : DBSTATUS_E_BADACCESSOR;
  c.length = 0;
  return hr;
}

// Copies the value out instead of dereferencing the pointer, because a column in a row buffer need
// not be aligned for T.
template <class T>
T load(const void* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Writes a fixed-size answer. T must be exactly the destination's type, since its size becomes the
// reported length. dstMax is not consulted: a non-null destination must have room for the whole
// type.
template <class T>
void store(Conv& c, const T& v) {
  c.length = sizeof v;
  if (c.pDst != nullptr) memcpy(c.pDst, &v, sizeof v);
}

// ---------------------------------------------------------------- narrow codeset

bool narrowIsUtf8() {
  // The codeset is asked for on each call, so a change of the process locale takes effect with the
  // next conversion.
  const char* cs = nl_langinfo(CODESET);
  return strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "UTF8") == 0;
}

// UTF-16 of a narrow text; false when it does not convert.
bool narrowToWide(std::string_view in, std::u16string* out) {
  if (narrowIsUtf8()) {
    *out = AfxUtf16FromUtf8(in);
    return true;
  }
  // The byte order is named explicitly so that iconv puts no byte order mark in front of the text.
  iconv_t cv = iconv_open("UTF-16LE", nl_langinfo(CODESET));
  if (cv == iconv_t(-1)) return false;
  // Four bytes for each input byte leave room for a surrogate pair per byte. Should that ever not
  // be enough, iconv reports an error and the conversion fails rather than coming out short.
  std::string buf(in.size() * 4 + 4, '\0');
  char* from = const_cast<char*>(in.data());
  size_t left = in.size(), room = buf.size();
  char* to = buf.data();
  // iconv returns a count of inexact conversions on success, so only size_t(-1) means failure.
  bool ok = iconv(cv, &from, &left, &to, &room) != size_t(-1);
  iconv_close(cv);
  if (!ok) return false;
  // room is what iconv left unused, in bytes; the difference halved is the number of UTF-16 units
  // written.
  size_t units = (buf.size() - room) / 2;
  out->resize(units);
  memcpy(out->data(), buf.data(), units * 2);
  return true;
}

// The narrow form of a wide text and where each character ends in it;
// false when a character has no narrow form.
bool wideToNarrow(std::u16string_view in, std::string* out, std::vector<size_t>* ends) {
  // Converts one character at a time instead of the whole text, because the position after each
  // one is needed to cut the result without splitting a character.
  out->clear();
  ends->clear();
  bool utf8 = narrowIsUtf8();
  iconv_t cv = utf8 ? iconv_t(-1) : iconv_open(nl_langinfo(CODESET), "UTF-16LE");
  if (!utf8 && cv == iconv_t(-1)) return false;
  bool ok = true;
  for (size_t i = 0; i < in.size() && ok;) {
    // A high surrogate is taken together with the unit after it, so the pair becomes one character
    // with one end. As the last unit of the text it goes alone.
    size_t n = in[i] >= 0xD800 && in[i] < 0xDC00 && i + 1 < in.size() ? 2 : 1;
    if (utf8) {
      *out += AfxUtf8FromUtf16(in.substr(i, n));
    } else {
      char buf[16];
      char* from = reinterpret_cast<char*>(const_cast<char16_t*>(in.data() + i));
      size_t left = n * 2, room = sizeof buf;
      char* to = buf;
      ok = iconv(cv, &from, &left, &to, &room) != size_t(-1);
      out->append(buf, sizeof buf - room);
    }
    ends->push_back(out->size());
    i += n;
  }
  if (!utf8) iconv_close(cv);
  return ok;
}

// Where each character of a narrow text ends.
void narrowEnds(std::string_view in, std::vector<size_t>* ends) {
  // Gives the same kind of list as wideToNarrow does, for a text that is already narrow.
  ends->clear();
  if (narrowIsUtf8()) {
    // In UTF-8 a character ends where the next byte is not a continuation byte (10xxxxxx). For the
    // bytes C3 A9, position 1 is skipped because A9 continues the character, and position 2 is
    // recorded as the end of the text.
    for (size_t i = 1; i <= in.size(); ++i)
      if (i == in.size() || (static_cast<uint8_t>(in[i]) & 0xC0) != 0x80) ends->push_back(i);
    return;
  }
  mbstate_t st{};
  for (size_t i = 0; i < in.size();) {
    size_t n = mbrlen(in.data() + i, in.size() - i, &st);
    // mbrlen reports errors and incomplete characters as huge values, which the second test
    // catches, and a zero byte as 0. Taking one byte in these cases keeps the loop moving forward.
    if (n == 0 || n > in.size() - i) n = 1;  // a byte the codeset does not know stands alone
    i += n;
    ends->push_back(i);
  }
}

// ---------------------------------------------------------------- reading texts

// A text source: narrow bytes (STR) or UTF-16 units (WSTR, BSTR).
struct TextIn {
  bool wide;
  std::string_view narrow;
  std::u16string_view units;
};

// Gives a view of the source without copying it, so the source memory must stay valid and
// unchanged while the result is in use.
TextIn readText(const Conv& c) {
  TextIn t{false, {}, {}};
  if (c.src == DBTYPE_STR) {
    const char* s = static_cast<const char*>(c.pSrc);
    size_t n = c.srcLength;
    // srcLength still bounds the search, so a text without a terminator is not read past its
    // stated length.
    if (c.flags & DBDATACONVERT_LENGTHFROMNTS) n = strnlen(s, n);
    t.narrow = std::string_view(s, n);
  } else if (c.src == DBTYPE_WSTR) {
    const char16_t* s = static_cast<const char16_t*>(c.pSrc);
    // Source lengths are in bytes; the odd last byte of a damaged length is dropped.
    size_t n = c.srcLength / 2;
    if (c.flags & DBDATACONVERT_LENGTHFROMNTS)
      for (size_t i = 0; i < n; ++i)
        if (s[i] == 0) {
          n = i;
          break;
        }
    t.wide = true;
    t.units = std::u16string_view(s, n);
  } else {
    // For a BSTR pSrc points at the pointer, not at the characters, and srcLength is ignored. A
    // null BSTR is an empty text, for which SysStringLen gives 0.
    BSTR b = load<BSTR>(c.pSrc);
    t.wide = true;
    t.units = std::u16string_view(b != nullptr ? b : u"", SysStringLen(b));
  }
  return t;
}

// The text as UTF-8, for parsing (digits and signs are ASCII in any codeset).
bool textUtf8(const TextIn& t, std::string* out) {
  if (t.wide) {
    *out = AfxUtf8FromUtf16(t.units);
    return true;
  }
  if (narrowIsUtf8()) {
    out->assign(t.narrow);
    return true;
  }
  std::u16string w;
  if (!narrowToWide(t.narrow, &w)) return false;
  *out = AfxUtf8FromUtf16(w);
  return true;
}

// Strips blanks and tabs only, so a line break stays and makes the parsers refuse the text. A text
// of nothing but blanks becomes empty.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// ---------------------------------------------------------------- writing texts

// Writes a text whose characters end at `ends` into a destination of `unit`
// bytes a unit: at most room - 1 units of whole characters, then a zero.
HRESULT putUnits(Conv& c, const void* data, size_t units, const std::vector<size_t>& ends, size_t unit) {
  // The full length is set before any cutting, so the caller can tell from a truncated answer how
  // large a buffer to bring.
  c.length = units * unit;
  c.status = DBSTATUS_S_OK;
  if (c.pDst == nullptr) return S_OK;
  size_t room = c.dstMax / unit;
  // Without room for even one unit nothing is written, not even the terminator.
  if (room == 0) {
    c.status = units > 0 ? DBSTATUS_S_TRUNCATED : DBSTATUS_S_OK;
    return S_OK;
  }
  size_t keep = units;
  if (units > room - 1) {
    keep = 0;
    // The ends rise, so the last one that fits wins. For a three-byte text with ends 1 and 3 and a
    // dstMax of 3, two bytes are available before the zero; keep becomes 1, and the two-byte
    // character is left out whole.
    for (size_t e : ends)
      if (e <= room - 1) keep = e;
    c.status = DBSTATUS_S_TRUNCATED;
  }
  memcpy(c.pDst, data, keep * unit);
  memset(static_cast<char*>(c.pDst) + keep * unit, 0, unit);
  return S_OK;
}

// Allocates a new BSTR, which then belongs to the caller. Whatever pointer the destination held is
// overwritten without being freed, and a BSTR is never truncated, so dstMax plays no part.
HRESULT putBstr(Conv& c, std::u16string_view units) {
  c.length = sizeof(BSTR);
  if (c.pDst == nullptr) return S_OK;
  BSTR b = SysAllocStringLen(units.data(), UINT(units.size()));
  if (b == nullptr) return fail(c, E_OUTOFMEMORY);
  memcpy(c.pDst, &b, sizeof b);
  return S_OK;
}

// Each unit ends a character, except a high surrogate that has another unit after it. For D83D
// DE00 only 2 is recorded, so a cut cannot fall inside the pair.
std::vector<size_t> wideEnds(std::u16string_view w) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < w.size(); ++i)
    if (!(w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < w.size())) ends.push_back(i + 1);
  return ends;
}

// Wide text needs no codeset for BSTR and WSTR. Only STR goes through the narrow form, and there
// one character without a narrow equivalent fails the whole conversion.
HRESULT putWide(Conv& c, std::u16string_view w) {
  if (c.dst == DBTYPE_BSTR) return putBstr(c, w);
  if (c.dst == DBTYPE_WSTR) return putUnits(c, w.data(), w.size(), wideEnds(w), 2);
  std::string narrow;
  std::vector<size_t> ends;
  if (!wideToNarrow(w, &narrow, &ends)) return fail(c, DB_E_CANTCONVERTVALUE);
  return putUnits(c, narrow.data(), narrow.size(), ends, 1);
}

HRESULT putNarrow(Conv& c, std::string_view n) {
  // When the text and its terminator fit, the character ends are not needed and the bytes are
  // copied straight over. The comparison is strict to keep one byte for the zero.
  if (c.dst == DBTYPE_STR && (c.pDst == nullptr || n.size() < c.dstMax)) {
    c.length = n.size();
    c.status = DBSTATUS_S_OK;
    if (c.pDst != nullptr) {
      memcpy(c.pDst, n.data(), n.size());
      static_cast<char*>(c.pDst)[n.size()] = 0;
    }
    return S_OK;
  }
  if (c.dst == DBTYPE_STR) {
    std::vector<size_t> ends;
    narrowEnds(n, &ends);
    return putUnits(c, n.data(), n.size(), ends, 1);
  }
  std::u16string w;
  if (!narrowToWide(n, &w)) return fail(c, DB_E_CANTCONVERTVALUE);
  return putWide(c, w);
}

// An ASCII text (numbers, dates, hex) into any text destination: one byte
// or unit a character in every codeset.
HRESULT putAscii(Conv& c, std::string_view text) {
  // Widening each char to a char16_t is enough here because the text is ASCII.
  if (c.dst == DBTYPE_BSTR) return putWide(c, std::u16string(text.begin(), text.end()));
  size_t unit = c.dst == DBTYPE_WSTR ? 2 : 1;
  c.length = text.size() * unit;
  c.status = DBSTATUS_S_OK;
  if (c.pDst == nullptr) return S_OK;
  size_t room = c.dstMax / unit;
  if (room == 0) {
    if (!text.empty()) c.status = DBSTATUS_S_TRUNCATED;
    return S_OK;
  }
  size_t keep = text.size();
  if (keep > room - 1) {
    // Every character is one unit, so the cut may fall anywhere and no list of ends is needed.
    // "12345" into a dstMax of 4 as STR gives "123" and a zero, with length 5 and status
    // truncated.
    keep = room - 1;
    c.status = DBSTATUS_S_TRUNCATED;
  }
  if (unit == 1) {
    memcpy(c.pDst, text.data(), keep);
    static_cast<char*>(c.pDst)[keep] = 0;
  } else {
    char16_t* out = static_cast<char16_t*>(c.pDst);
    for (size_t i = 0; i < keep; ++i) out[i] = char16_t(static_cast<unsigned char>(text[i]));
    out[keep] = 0;
  }
  return S_OK;
}

// ---------------------------------------------------------------- numbers

// value = (neg ? -1 : 1) * mag / 10^scale, or a float.
struct Number {
  // When isFloat is set only f counts; otherwise neg, mag and scale do. A zero magnitude is kept
  // with neg false, so there is no negative zero in exact form. 12.34 is mag 1234 with scale 2.
  bool isFloat = false;
  double f = 0;
  bool neg = false;
  u128 mag = 0;
  int scale = 0;
};

constexpr u128 kU128Max = ~u128{0};

// n must not exceed 38, the largest power of ten that fits in 128 bits.
u128 pow10(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Zero counts as one digit, which is why the loop tests after dividing.
int digitCount(u128 v) {
  int n = 0;
  do {
    ++n;
    v /= 10;
  } while (v != 0);
  return n;
}

// Rescales to `scale`, rounding half away from zero when digits go; false
// on overflow.
bool rescale(Number* n, int scale) {
  if (scale < 0) return false;
  while (n->scale < scale) {
    // Checked before multiplying, since unsigned overflow would wrap silently into a wrong value.
    if (n->mag > kU128Max / 10) return false;
    n->mag *= 10;
    ++n->scale;
  }
  if (n->scale > scale) {
    int drop = n->scale - scale;
    // 10^39 is greater than any 128-bit magnitude, so with 39 or more digits dropped the result is
    // below one half and rounds to zero. The test also keeps pow10 within its range.
    if (drop > 38) {
      n->mag = 0;
    } else {
      // Going from scale 3 to 2, 12345 gives q 1234 and r 5; twice 5 reaches p, which is 10, so
      // the result is 1235, that is 12.35. The sign is held apart, so rounding up the magnitude
      // moves away from zero on both sides.
      u128 p = pow10(drop);
      u128 q = n->mag / p, r = n->mag % p;
      if (r * 2 >= p) ++q;
      n->mag = q;
    }
    n->scale = scale;
  }
  // Rounding can take a small negative to zero; clearing the sign lets it pass as 0 into an
  // unsigned type and prints no minus.
  if (n->mag == 0) n->neg = false;
  return true;
}

// Writes all digits of an exact number, trailing zeros of the fraction included; the number must
// not be a float.
std::string exactText(const Number& n) {
  std::string digits;
  u128 v = n.mag;
  do {
    digits.insert(digits.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  if (n.scale > 0) {
    // Pads with zeros so that a digit stands before the point. mag 5 with scale 2 becomes "005"
    // and then "0.05".
    if (int(digits.size()) <= n.scale) digits.insert(0, size_t(n.scale - int(digits.size()) + 1), '0');
    digits.insert(digits.size() - size_t(n.scale), ".");
  }
  if (n.neg) digits.insert(digits.begin(), '-');
  return digits;
}

// Goes through decimal text because from_chars rounds correctly to the nearest double, while
// dividing the magnitude by a power of ten could round more than once.
double toDouble(const Number& n) {
  if (n.isFloat) return n.f;
  std::string t = exactText(n);
  double d = 0;
  std::from_chars(t.data(), t.data() + t.size(), d);
  return d;
}

// The shortest text that reads back as the same value.
template <class F>
std::string shortest(F v) {
  char buf[40];
  // Tries one digit more each time until the text reads back equal; 17 digits are enough for any
  // finite double. Reading back in F itself lets a float stop early: 0.1f gives "0.1", not the
  // digits of its double value. Large and small values come out with an exponent.
  for (int p = 1; p <= 17; ++p) {
    snprintf(buf, sizeof buf, "%.*g", p, double(v));
    // from_chars leaves back alone when the text is out of range, as when few digits round the
    // largest double upwards; back is then 0 and the loop goes on.
    F back = 0;
    std::from_chars(buf, buf + strlen(buf), back);
    if (back == v) break;
  }
  return buf;
}

// Parses a decimal text exactly (an exponent only when allowed); *overflow
// tells digits beyond 128 bits.
bool parseExact(const std::string& text, bool exponent, Number* n, bool* overflow) {
  *overflow = false;
  std::string s = trimmed(text);
  size_t i = 0;
  *n = Number{};
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n->neg = s[i++] == '-';
  bool digits = false, point = false, full = false;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '.' && !point) {
      point = true;
      continue;
    }
    if (ch < '0' || ch > '9') break;
    digits = true;
    // After the magnitude is full the remaining fraction digits are still checked as digits, but
    // change neither value nor scale.
    if (full) continue;
    // Above this bound, mag * 10 + 9 might wrap around 128 bits.
    if (n->mag > (kU128Max - 9) / 10) {
      // Fraction digits beyond 128 bits round the value; integer ones overflow.
      if (!point) {
        *overflow = true;
        return false;
      }
      full = true;
      // The first digit left out decides the rounding alone; mag still has room for the increment.
      if (ch >= '5') ++n->mag;
      continue;
    }
    n->mag = n->mag * 10 + u128(ch - '0');
    if (point) ++n->scale;
  }
  // Requires at least one digit, so "", "-" and "." are refused while "5." and ".5" pass.
  if (!digits) return false;
  if (i < s.size() && exponent && (s[i] == 'e' || s[i] == 'E')) {
    int e = 0;
    // from_chars does not accept a plus sign, but the "%g" form writes one, as in "1e+20", so it
    // is stepped over.
    auto [end, ec] = std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), e);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if (e > 0) {
      // A positive exponent first uses up the fraction digits and then multiplies. "1.5e+10"
      // starts as mag 15, scale 1; one step lowers the scale to 0 and the other nine multiply,
      // giving 15000000000.
      int down = std::min(e, n->scale);
      n->scale -= down;
      for (int k = down; k < e; ++k) {
        if (n->mag > kU128Max / 10) {
          *overflow = true;
          return false;
        }
        n->mag *= 10;
      }
    } else {
      // A negative exponent only raises the scale: "1.5e-07" becomes mag 15 with scale 8. Beyond
      // 255 the scale is held there; at destination scales up to 38 such a value rescales to zero
      // either way.
      n->scale -= e;
      if (n->scale > 255) n->scale = 255;
    }
    i = s.size();
  }
  if (i != s.size()) return false;
  if (n->mag == 0) n->neg = false;
  return true;
}

bool parseFloat(const std::string& text, double* d) {
  std::string s = trimmed(text);
  if (s.empty()) return false;
  // from_chars takes a minus sign but not a plus, hence the skip.
  const char* a = s.data() + (s[0] == '+');
  auto [end, ec] = std::from_chars(a, s.data() + s.size(), *d);
  // The whole text must be used up. from_chars also reads "inf" and "nan", which the last test
  // refuses.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(*d);
}

// A number source.
HRESULT readNumber(Conv& c, Number* n) {
  const void* p = c.pSrc;
  auto integer = [&](int64_t v) {
    n->neg = v < 0;
    // Negating in 128 bits is well defined for the smallest int64_t too, whose magnitude does not
    // fit in an int64_t.
    n->mag = v < 0 ? u128(0) - u128(v) : u128(v);
  };
  switch (c.src) {
    case DBTYPE_I1: integer(load<int8_t>(p)); break;
    case DBTYPE_I2: integer(load<int16_t>(p)); break;
    case DBTYPE_I4: integer(load<int32_t>(p)); break;
    case DBTYPE_I8: integer(load<int64_t>(p)); break;
    case DBTYPE_UI1: n->mag = load<uint8_t>(p); break;
    case DBTYPE_UI2: n->mag = load<uint16_t>(p); break;
    case DBTYPE_UI4: n->mag = load<uint32_t>(p); break;
    case DBTYPE_UI8: n->mag = load<uint64_t>(p); break;
    // True counts as -1, the value of VARIANT_TRUE, so it overflows an unsigned destination.
    case DBTYPE_BOOL: integer(load<VARIANT_BOOL>(p) != 0 ? -1 : 0); break;
    case DBTYPE_R4: n->isFloat = true, n->f = load<float>(p); break;
    case DBTYPE_R8: n->isFloat = true, n->f = load<double>(p); break;
    case DBTYPE_NUMERIC: {
      DB_NUMERIC v = load<DB_NUMERIC>(p);
      // val holds the magnitude with its lowest byte first, so the loop starts from the top byte.
      for (int i = 15; i >= 0; --i) n->mag = n->mag << 8 | v.val[i];
      n->scale = v.scale;
      // In DB_NUMERIC a sign of 0 means negative, the opposite of what one might expect from
      // DECIMAL.
      n->neg = v.sign == 0 && n->mag != 0;
      break;
    }
    case DBTYPE_DECIMAL: {
      DECIMAL v = load<DECIMAL>(p);
      n->mag = u128(v.Hi32) << 64 | v.Lo64;
      n->scale = v.scale;
      n->neg = (v.sign & DECIMAL_NEG) && n->mag != 0;
      break;
    }
    default: {  // a text
      std::string text;
      if (!textUtf8(readText(c), &text)) return DB_E_CANTCONVERTVALUE;
      bool floating = c.dst == DBTYPE_R4 || c.dst == DBTYPE_R8;
      // Floating destinations parse directly to a double, which allows an exponent and avoids the
      // 128-bit limit. A text out of range comes back as unconvertible, not as an overflow.
      if (floating) {
        n->isFloat = true;
        return parseFloat(text, &n->f) ? S_OK : DB_E_CANTCONVERTVALUE;
      }
      // A boolean may be spelled as a word in any letter case; every other text must be a number,
      // and a non-zero one means true.
      if (c.dst == DBTYPE_BOOL) {
        std::string w = trimmed(text);
        if (strcasecmp(w.c_str(), "true") == 0 || strcasecmp(w.c_str(), "false") == 0) {
          n->mag = strcasecmp(w.c_str(), "true") == 0;
          return S_OK;
        }
      }
      bool overflow;
      // Exponents are not allowed here, so "1e5" converts to R8 but not to I4.
      if (parseExact(text, false, n, &overflow)) return S_OK;
      return overflow ? DB_E_DATAOVERFLOW : DB_E_CANTCONVERTVALUE;
    }
  }
  return S_OK;
}

// A float as an exact number, through its shortest text.
bool exactOf(Number* n, bool isFloat32) {
  if (!n->isFloat) return true;
  if (!std::isfinite(n->f)) return false;
  std::string t = isFloat32 ? shortest(float(n->f)) : shortest(n->f);
  bool overflow;
  return parseExact(t, true, n, &overflow);
}

// c.dst must be one of the eight integer types in the table, since r is used without a test.
HRESULT writeInteger(Conv& c, const Number& in) {
  struct Range {
    DBTYPE t;
    int64_t low;
    uint64_t high;
  };
  static constexpr Range kRanges[] = {
      {DBTYPE_I1, INT8_MIN, INT8_MAX},   {DBTYPE_I2, INT16_MIN, INT16_MAX}, {DBTYPE_I4, INT32_MIN, INT32_MAX},
      {DBTYPE_I8, INT64_MIN, INT64_MAX}, {DBTYPE_UI1, 0, UINT8_MAX},        {DBTYPE_UI2, 0, UINT16_MAX},
      {DBTYPE_UI4, 0, UINT32_MAX},       {DBTYPE_UI8, 0, UINT64_MAX}};
  const Range* r = nullptr;
  for (const Range& x : kRanges)
    if (x.t == c.dst) r = &x;
  Number n = in;
  if (n.isFloat) {
    if (!std::isfinite(n.f)) return fail(c, DB_E_DATAOVERFLOW);
    double v = std::round(n.f);  // half away from zero
    // Adding 1.0 makes an exclusive upper bound that also works where the maximum has no exact
    // double. UINT64_MAX converts to 2^64, which the sum leaves unchanged, so 2^64 itself is
    // refused.
    if (v < double(r->low) || v >= double(r->high) + 1.0) return fail(c, DB_E_DATAOVERFLOW);
    n.isFloat = false;
    n.neg = v < 0;
    n.mag = v < 0 ? u128(-v) : u128(v);
    n.scale = 0;
  } else {
    // The scale is never negative here, so this only drops digits and cannot overflow.
    rescale(&n, 0);
  }
  // A negative value is compared by magnitude with the distance from zero to low: 128 for I1. For
  // unsigned types that distance is 0, so each value still negative after rounding overflows.
  if (n.neg ? n.mag > u128(uint64_t(0) - uint64_t(r->low)) : n.mag > u128(r->high))
    return fail(c, DB_E_DATAOVERFLOW);
  // Forms the two's complement in 64 bits. The narrower casts below keep the low bytes, so -1 into
  // I1 is stored as FF, and one case can serve the signed and the unsigned type.
  uint64_t bits = n.neg ? uint64_t(0) - uint64_t(n.mag) : uint64_t(n.mag);
  switch (c.dst) {
    case DBTYPE_I1: case DBTYPE_UI1: store(c, uint8_t(bits)); break;
    case DBTYPE_I2: case DBTYPE_UI2: store(c, uint16_t(bits)); break;
    case DBTYPE_I4: case DBTYPE_UI4: store(c, uint32_t(bits)); break;
    default: store(c, bits); break;
  }
  return S_OK;
}

HRESULT writeNumber(Conv& c, Number n) {
  switch (c.dst) {
    case DBTYPE_BOOL: {
      bool on = n.isFloat ? n.f != 0 : n.mag != 0;
      store(c, VARIANT_BOOL(on ? VARIANT_TRUE : VARIANT_FALSE));
      return S_OK;
    }
    // The range is tested as a double, before the cast, because a double beyond the range of float
    // must not reach it.
    case DBTYPE_R4: {
      double d = toDouble(n);
      if (std::fabs(d) > FLT_MAX) return fail(c, DB_E_DATAOVERFLOW);
      store(c, float(d));
      return S_OK;
    }
    case DBTYPE_R8: {
      double d = toDouble(n);
      if (!std::isfinite(d)) return fail(c, DB_E_DATAOVERFLOW);
      store(c, d);
      return S_OK;
    }
    case DBTYPE_NUMERIC: {
      if (!exactOf(&n, c.src == DBTYPE_R4)) return fail(c, DB_E_DATAOVERFLOW);
      // A precision of 0 means the caller set no limit, and 38 digits are allowed.
      int precision = c.precision != 0 ? c.precision : 38;
      // Digits are counted after rounding, since rounding can add one. With precision 3 and scale
      // 2, 9.999 becomes 1000 at scale 2, which has four digits and overflows.
      if (!rescale(&n, c.scale) || digitCount(n.mag) > precision) return fail(c, DB_E_DATAOVERFLOW);
      DB_NUMERIC v{BYTE(precision), c.scale, BYTE(n.neg ? 0 : 1), {}};
      for (int i = 0; i < 16; ++i) v.val[i] = BYTE(n.mag >> (8 * i));
      store(c, v);
      return S_OK;
    }
    case DBTYPE_DECIMAL: {
      if (!exactOf(&n, c.src == DBTYPE_R4)) return fail(c, DB_E_DATAOVERFLOW);
      // Without DBDATACONVERT_DECIMALSCALE the source's own scale is kept, up to the 28 that
      // DECIMAL allows; further digits are rounded off.
      int scale = (c.flags & DBDATACONVERT_DECIMALSCALE) ? c.scale : std::min(n.scale, 28);
      // DECIMAL has 96 bits for the magnitude, so any bit above them is an overflow.
      if (scale > 28 || !rescale(&n, scale) || (n.mag >> 96) != 0) return fail(c, DB_E_DATAOVERFLOW);
      DECIMAL v{0, BYTE(scale), BYTE(n.neg ? DECIMAL_NEG : 0), ULONG(n.mag >> 64), ULONGLONG(n.mag)};
      store(c, v);
      return S_OK;
    }
    default:
      return writeInteger(c, n);
  }
}

HRESULT numToNum(Conv& c) {
  Number n;
  HRESULT hr = readNumber(c, &n);
  return FAILED(hr) ? fail(c, hr) : writeNumber(c, n);
}

HRESULT numToText(Conv& c) {
  std::string text;
  const void* p = c.pSrc;
  switch (c.src) {
    // The word is fixed English text whatever the locale, and readNumber accepts it back in any
    // case.
    case DBTYPE_BOOL: text = load<VARIANT_BOOL>(p) != 0 ? "True" : "False"; break;
    case DBTYPE_R4: text = shortest(load<float>(p)); break;
    case DBTYPE_R8: text = shortest(load<double>(p)); break;
    case DBTYPE_NUMERIC:
    case DBTYPE_DECIMAL: {
      Number n;
      // These sources cannot fail in readNumber, which returns errors for texts only, so the
      // result is not looked at.
      readNumber(c, &n);
      DB_NUMERIC v{38, BYTE(n.scale), BYTE(n.neg ? 0 : 1), {}};
      for (int i = 0; i < 16; ++i) v.val[i] = BYTE(n.mag >> (8 * i));
      char buf[300];
      NumericToText(v, 0, buf);
      text = buf;
      break;
    }
    default: {
      Number n;
      readNumber(c, &n);
      text = exactText(n);
      break;
    }
  }
  return putAscii(c, text);
}

// numToNum serves texts as well, because readNumber falls back to parsing when the source is not a
// number type.
HRESULT textToNum(Conv& c) { return numToNum(c); }

// ---------------------------------------------------------------- texts and bytes

HRESULT textToText(Conv& c) {
  TextIn t = readText(c);
  return t.wide ? putWide(c, t.units) : putNarrow(c, t.narrow);
}

HRESULT bytesToBytes(Conv& c) {
  c.length = c.srcLength;
  c.status = DBSTATUS_S_OK;
  if (c.pDst == nullptr) return S_OK;
  DBLENGTH n = c.srcLength;
  // Binary data has no terminator, so all of dstMax may be filled. The reported length stays that
  // of the source.
  if (n > c.dstMax) {
    n = c.dstMax;
    c.status = DBSTATUS_S_TRUNCATED;
  }
  memcpy(c.pDst, c.pSrc, n);
  return S_OK;
}

// Two upper-case digits for each byte, high half first: 1F 0A becomes "1F0A", without a prefix.
HRESULT bytesToText(Conv& c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  const auto* b = static_cast<const uint8_t*>(c.pSrc);
  for (DBLENGTH i = 0; i < c.srcLength; ++i) {
    text += kHex[b[i] >> 4];
    text += kHex[b[i] & 15];
  }
  return putAscii(c, text);
}

// The reverse of bytesToText, also taking lower-case digits. The text is not trimmed, so a blank,
// a prefix or an odd number of digits fails it. All digits are checked before the destination is
// touched.
HRESULT textToBytes(Conv& c) {
  std::string text;
  if (!textUtf8(readText(c), &text) || text.size() % 2 != 0) return fail(c, DB_E_CANTCONVERTVALUE);
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto hex = [](char ch) {
      return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
    };
    int hi = hex(text[i]), lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return fail(c, DB_E_CANTCONVERTVALUE);
    bytes += char(hi << 4 | lo);
  }
  // The decoded bytes become the source of a copy, so bytesToBytes can apply its truncation rules
  // while c keeps pointing at the caller's data. Only length and status are carried back.
  Conv copy = c;
  copy.pSrc = bytes.data();
  copy.srcLength = bytes.size();
  HRESULT hr = bytesToBytes(copy);
  c.length = copy.length;
  c.status = copy.status;
  return hr;
}

// ---------------------------------------------------------------- dates

std::atomic<void (*)(DBDATE*)> gToday{nullptr};

void clockToday(DBDATE* d) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  *d = DBDATE{SHORT(t.tm_year + 1900), USHORT(t.tm_mon + 1), USHORT(t.tm_mday)};
}

// The year itself has no limits here. Century years are leap years only when divisible by 400:
// 2000 has a 29 February, 1900 has none.
bool validDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap);
}

// Seconds stop at 59, so a leap second written as 60 is refused.
bool validTime(int h, int mi, int s) { return h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60; }

// The parts of a date or time text: numbers split at the given separators.
bool readFields(const std::string& s, size_t* at, int count, const char* seps, int* out) {
  // On success at stands just after the last digit, and the caller decides what may follow. Fields
  // need no fixed width: "2024-1-5" reads as 2024, 1 and 5. The limit of nine digits keeps v
  // within an int; a tenth digit is then met as a wrong separator or as leftover text.
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      if (*at >= s.size() || s[*at] != seps[k - 1]) return false;
      ++*at;
    }
    size_t start = *at;
    int v = 0;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9' && *at - start < 9) v = v * 10 + (s[(*at)++] - '0');
    if (*at == start) return false;
    out[k] = v;
  }
  return true;
}

struct Stamp {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  uint32_t fraction = 0;
};

// Reads a date source or a text into one common form. hasDate and hasTime tell which parts the
// source supplied; the others stay zero, and only the supplied ones are checked. Structures are
// checked as strictly as texts, which is why dates do not take the direct copy in DataConvert.
HRESULT readStamp(Conv& c, Stamp* st, bool* hasDate, bool* hasTime) {
  *hasDate = *hasTime = true;
  switch (c.src) {
    case DBTYPE_DBDATE: {
      DBDATE v = load<DBDATE>(c.pSrc);
      *st = Stamp{v.year, v.month, v.day};
      *hasTime = false;
      break;
    }
    case DBTYPE_DBTIME: {
      DBTIME v = load<DBTIME>(c.pSrc);
      st->h = v.hour, st->mi = v.minute, st->s = v.second;
      *hasDate = false;
      break;
    }
    case DBTYPE_DBTIMESTAMP: {
      DBTIMESTAMP v = load<DBTIMESTAMP>(c.pSrc);
      *st = Stamp{v.year, v.month, v.day, v.hour, v.minute, v.second, v.fraction};
      break;
    }
    default: {  // a text in the form the destination names
      std::string text;
      if (!textUtf8(readText(c), &text)) return DB_E_CANTCONVERTVALUE;
      std::string s = trimmed(text);
      size_t at = 0;
      int f[3];
      if (c.dst == DBTYPE_DBTIME) {
        if (!readFields(s, &at, 3, "::", f)) return DB_E_CANTCONVERTVALUE;
        st->h = f[0], st->mi = f[1], st->s = f[2];
        *hasDate = false;
      } else {
        if (!readFields(s, &at, 3, "--", f)) return DB_E_CANTCONVERTVALUE;
        st->y = f[0], st->mo = f[1], st->d = f[2];
        *hasTime = false;
        // The time is optional for a timestamp; a date alone leaves it at midnight.
        if (c.dst == DBTYPE_DBTIMESTAMP && at < s.size()) {
          ++at;  // the blank between date and time
          if (s[at - 1] != ' ' || !readFields(s, &at, 3, "::", f)) return DB_E_CANTCONVERTVALUE;
          st->h = f[0], st->mi = f[1], st->s = f[2];
          *hasTime = true;
          if (at < s.size() && s[at] == '.') {
            uint32_t frac = 0;
            int digits = 0;
            // Digits after the ninth are read but ignored, without rounding. The loop that follows
            // fills up to nine, so ".5" becomes 500000000 billionths of a second.
            for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at)
              if (digits < 9) frac = frac * 10 + uint32_t(s[at] - '0'), ++digits;
            if (digits == 0) return DB_E_CANTCONVERTVALUE;
            while (digits++ < 9) frac *= 10;
            st->fraction = frac;
          }
        }
      }
      // Anything left over refuses the text, such as a time after the date when the destination is
      // DBDATE.
      if (at != s.size()) return DB_E_CANTCONVERTVALUE;
      break;
    }
  }
  if (*hasDate && !validDate(st->y, st->mo, st->d)) return DB_E_CANTCONVERTVALUE;
  if (*hasTime && (!validTime(st->h, st->mi, st->s) || st->fraction > 999999999)) return DB_E_CANTCONVERTVALUE;
  return S_OK;
}

// Parts the destination cannot hold are dropped without a truncation status: a timestamp loses its
// time in a DBDATE, and its date and fraction in a DBTIME.
HRESULT toDate(Conv& c) {
  Stamp st;
  bool hasDate, hasTime;
  HRESULT hr = readStamp(c, &st, &hasDate, &hasTime);
  if (FAILED(hr)) return fail(c, hr);
  switch (c.dst) {
    case DBTYPE_DBDATE:
      store(c, DBDATE{SHORT(st.y), USHORT(st.mo), USHORT(st.d)});
      return S_OK;
    case DBTYPE_DBTIME:
      store(c, DBTIME{USHORT(st.h), USHORT(st.mi), USHORT(st.s)});
      return S_OK;
    default: {
      if (!hasDate) {
        DBDATE today;
        // Loaded once, so the test and the call see the same hook even if it is replaced in
        // between.
        void (*hook)(DBDATE*) = gToday.load();
        (hook != nullptr ? hook : clockToday)(&today);
        st.y = today.year, st.mo = today.month, st.d = today.day;
      }
      store(c, DBTIMESTAMP{SHORT(st.y), USHORT(st.mo), USHORT(st.d), USHORT(st.h), USHORT(st.mi), USHORT(st.s),
                           st.fraction});
      return S_OK;
    }
  }
}

HRESULT dateToText(Conv& c) {
  Stamp st;
  bool hasDate, hasTime;
  HRESULT hr = readStamp(c, &st, &hasDate, &hasTime);
  if (FAILED(hr)) return fail(c, hr);
  char buf[64];
  int n = 0;
  // The form written here is the one readStamp parses, so a timestamp survives the trip through
  // text.
  if (hasDate) n += snprintf(buf, sizeof buf, "%04d-%02d-%02d", st.y, st.mo, st.d);
  if (hasTime) {
    n += snprintf(buf + n, sizeof buf - size_t(n), "%s%02d:%02d:%02d", hasDate ? " " : "", st.h, st.mi, st.s);
    if (st.fraction != 0) {
      char frac[16];
      // Leading zeros carry the place value and must stay, while trailing ones are removed:
      // 1500000 prints as "001500000" and ends up as ".0015".
      snprintf(frac, sizeof frac, "%09u", st.fraction);
      size_t len = strlen(frac);
      while (len > 0 && frac[len - 1] == '0') frac[--len] = 0;
      snprintf(buf + n, sizeof buf - size_t(n), ".%s", frac);
    }
  }
  return putAscii(c, buf);
}

// ---------------------------------------------------------------- the matrix

using Routine = HRESULT (*)(Conv&);

// Each row is one supported pair of kinds; a pair without a row, such as a number into bytes or a
// date into a number, is unsupported.
struct MatrixRow {
  Kind from, to;
  Routine routine;
};
constexpr MatrixRow kMatrix[] = {
    {kNum, kNum, numToNum},       {kNum, kText, numToText},     {kText, kNum, textToNum},
    {kText, kText, textToText},   {kText, kBytes, textToBytes}, {kBytes, kBytes, bytesToBytes},
    {kBytes, kText, bytesToText}, {kDate, kDate, toDate},       {kText, kDate, toDate},
    {kDate, kText, dateToText},
};

// The single place that decides whether a conversion exists. DataConvert, CanConvert and
// GetConversionSize all ask here, so they cannot disagree. Null means unsupported.
Routine routineFor(DBTYPE src, DBTYPE dst) {
  Kind a = kindOf(src), b = kindOf(dst);
  for (const MatrixRow& r : kMatrix)
    if (r.from == a && r.to == b) {
      // A time has no date and a date no time.
      if ((src == DBTYPE_DBTIME && dst == DBTYPE_DBDATE) || (src == DBTYPE_DBDATE && dst == DBTYPE_DBTIME))
        return nullptr;
      return r.routine;
    }
  return nullptr;
}

// Types whose value converts to itself unchanged (not NUMERIC and DECIMAL,
// which take the destination's precision and scale; not dates, checked).
bool sameAsIs(DBTYPE t) { return kindOf(t) == kNum && t != DBTYPE_NUMERIC && t != DBTYPE_DECIMAL; }

class Converter : public ComObjectRoot, public IDataConvert, public IDCInfo {
 public:
  static const ComInterfaceEntry* Interfaces() {
    // The row of null pointers marks the end of the table.
    static const ComInterfaceEntry rows[] = {ComEntry<Converter, IDataConvert>(IID_IDataConvert),
                                             ComEntry<Converter, IDCInfo>(IID_IDCInfo), {nullptr, nullptr}};
    return rows;
  }

  HRESULT DataConvert(DBTYPE srcType, DBTYPE dstType, DBLENGTH srcLength, DBLENGTH* dstLength, void* src,
                      void* dst, DBLENGTH dstMax, DBSTATUS srcStatus, DBSTATUS* status, BYTE precision,
                      BYTE scale, DBDATACONVERT flags) override {
    // The same fixed-size type: the value as it is.
    if (srcType == dstType && srcStatus == DBSTATUS_S_OK && src != nullptr && sameAsIs(srcType)) {
      // srcLength, dstMax, flags, precision and scale play no part on this path; the type alone
      // decides how much is copied.
      DBLENGTH n = fixedSize(srcType);
      if (dst != nullptr) memcpy(dst, src, n);
      if (dstLength != nullptr) *dstLength = n;
      if (status != nullptr) *status = DBSTATUS_S_OK;
      return S_OK;
    }
    Conv c{srcType, dstType, srcLength, src, dst, dstMax, precision, scale, flags};
    HRESULT hr;
    Routine routine = routineFor(srcType, dstType);
    // The type pair is judged before the source status, so an unsupported pair fails even for a
    // NULL value. A NULL then needs no source pointer and leaves the destination untouched.
    if (routine == nullptr) {
      hr = fail(c, DB_E_UNSUPPORTEDCONVERSION);
    } else if (srcStatus == DBSTATUS_S_ISNULL) {
      c.status = DBSTATUS_S_ISNULL;
      hr = S_OK;
    } else if (src == nullptr || (srcStatus != DBSTATUS_S_OK && srcStatus != DBSTATUS_S_TRUNCATED)) {
      hr = fail(c, E_INVALIDARG);
    } else {
      // The routines build strings and vectors, and an exception must not cross the COM interface,
      // so a failed allocation becomes an HRESULT.
      try {
        hr = routine(c);
      } catch (const std::bad_alloc&) {
        hr = fail(c, E_OUTOFMEMORY);
      }
    }
    // Both answers are optional and are set on failure too, with the length then 0.
    if (dstLength != nullptr) *dstLength = c.length;
    if (status != nullptr) *status = c.status;
    return hr;
  }

  HRESULT CanConvert(DBTYPE srcType, DBTYPE dstType) override {
    return routineFor(srcType, dstType) != nullptr ? S_OK : S_FALSE;
  }

  HRESULT GetConversionSize(DBTYPE srcType, DBTYPE dstType, DBLENGTH* srcLength, DBLENGTH* dstLength,
                            void* src) override {
    if (dstLength == nullptr) return E_INVALIDARG;
    if (routineFor(srcType, dstType) == nullptr) return DB_E_UNSUPPORTEDCONVERSION;
    // For a fixed-size type the value is not looked at, so success here does not promise that the
    // conversion itself will succeed.
    if (kindOf(dstType) != kText && dstType != DBTYPE_BYTES) {
      *dstLength = fixedSize(dstType);
      return S_OK;
    }
    if (dstType == DBTYPE_BSTR) {
      *dstLength = sizeof(BSTR);
      return S_OK;
    }
    // DataConvert reports lengths without the terminator, but a buffer must hold it; BYTES has
    // none.
    DBLENGTH terminator = dstType == DBTYPE_WSTR ? 2 : dstType == DBTYPE_STR ? 1 : 0;
    if (src != nullptr) {
      DBLENGTH n = 0;
      DBSTATUS st;
      // Runs the real conversion without a destination, which measures the whole result. A missing
      // source length counts as the type's fixed size, which is 0 for STR, WSTR and BYTES. If the
      // value does not convert, the error is returned and *dstLength is left alone.
      HRESULT hr = DataConvert(srcType, dstType, srcLength != nullptr ? *srcLength : fixedSize(srcType), &n, src,
                               nullptr, 0, DBSTATUS_S_OK, &st, 38, 0, DBDATACONVERT_DEFAULT);
      if (FAILED(hr)) return hr;
      *dstLength = n + terminator;
      return S_OK;
    }
    // Without a value: the longest text of a fixed type, or from the source length.
    DBLENGTH chars = kindOf(srcType) == kNum ? 42 : kindOf(srcType) == kDate ? 29 : 0;
    // Reached for text and binary sources. Each byte makes two hex digits. A UTF-16 unit can take
    // up to three bytes in UTF-8, so 10 bytes of WSTR are 5 units and count as 15 characters.
    if (chars == 0) {
      DBLENGTH in = srcLength != nullptr ? *srcLength : 0;
      chars = srcType == DBTYPE_BYTES ? in * 2 : srcType == DBTYPE_STR ? in : in / 2 * 3;
    }
    *dstLength = dstType == DBTYPE_WSTR ? chars * 2 + terminator : chars + terminator;
    return S_OK;
  }

  HRESULT GetInfo(ULONG count, DCINFOTYPE types[], DCINFO** info) override;
  HRESULT SetInfo(ULONG count, DCINFO infos[]) override;

 private:
  // Changed by SetInfo and read back by GetInfo; no conversion depends on it. Atomic, so the two
  // may run at the same time on different threads.
  std::atomic<ULONG> m_version{0x0200};
};

}  // namespace

// IDCInfo: only DCINFOTYPE_VERSION, a VT_UI4.
HRESULT Converter::GetInfo(ULONG count, DCINFOTYPE types[], DCINFO** info) {
  if (info == nullptr || (count > 0 && types == nullptr)) return E_INVALIDARG;
  *info = nullptr;
  // Asking for nothing succeeds and leaves *info null.
  if (count == 0) return S_OK;
  auto* out = static_cast<DCINFO*>(CoTaskMemAlloc(sizeof(DCINFO) * count));
  if (out == nullptr) return E_OUTOFMEMORY;
  ULONG known = 0;
  for (ULONG i = 0; i < count; ++i) {
    // Every requested type gets an entry in the order asked for; an unknown one keeps the empty
    // variant from VariantInit.
    out[i].eInfoType = types[i];
    VariantInit(&out[i].vData);
    if (types[i] == DCINFOTYPE_VERSION) {
      out[i].vData.vt = VT_UI4;
      out[i].vData.ulVal = m_version.load();
      ++known;
    }
  }
  *info = out;
  // The array is handed over even when some or all types were unknown, so the caller has to
  // release it with CoTaskMemFree in those cases too.
  return known == count ? S_OK : known > 0 ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

HRESULT Converter::SetInfo(ULONG count, DCINFO infos[]) {
  if (count > 0 && infos == nullptr) return E_INVALIDARG;
  ULONG set = 0;
  for (ULONG i = 0; i < count; ++i) {
    // Other types are passed over but count as errors in the result, while the valid entries
    // around them still take effect.
    if (infos[i].eInfoType != DCINFOTYPE_VERSION) continue;
    VARIANT v;
    VariantInit(&v);
    // Lets the caller supply the version in any variant type that converts to VT_UI4. The result
    // holds a plain number, so v needs no VariantClear.
    if (FAILED(VariantChangeType(&v, &infos[i].vData, 0, VT_UI4))) continue;
    m_version.store(v.ulVal);
    ++set;
  }
  // With a count of 0 both sides are equal and the call succeeds.
  return set == count ? S_OK : set > 0 ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

// Converter is in the unnamed namespace, so code elsewhere obtains one through this function and
// sees only its interfaces.
HRESULT OleDbCreateDataConvert(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
  return ComObject<Converter, ComAtomicCount>::Create(module, outer, iid, object);
}

// Applies to all converters in the process. Passing null goes back to the system clock.
void OleDbSetConvertToday(void (*today)(DBDATE*)) { gToday.store(today); }
