// Values between the SQL layer's slots and the engine's canonical texts,
// numeric assignment through the engine with the target's range, and the
// translation of attribute values between domains.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/date/date.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// Selects the numeric assignment in al_col_expr; utlAssignNumeric passes it together with the
// precision, scale and kind it has put in the CEX.
constexpr ARG kAssignNumeric = 554;
// The first takes one bound, the second a low and a high one, so the code passed to checkRange has
// to match the number of values in its Bounds.
constexpr ARG kFindAtLeast = 1286, kFindBetween = 1289;
// With the first the engine picks which of the two source domains the result gets; with the second
// the result goes into the domain of the second source.
constexpr ARG kXlateBoth = 769, kXlateInto = 771;
constexpr uint32_t kValueArray = 257;
// The calendar the engine's domains read and write dates in.
constexpr UINT kCalendar = 4;

// The highest unsigned value written out, itself included; a slot holding more raises the
// overflow. It has 19 digits, which fits the 20 characters given to to_chars.
constexpr uint64_t kUnsignedMax = 9223372036854775805ull;
constexpr int64_t kIntegerMax = 2147483647;
constexpr double kFloatMax = 3.4028234663852886e38;
// The smallest normal float: a text whose magnitude lies below it is stored as 0 in a float slot.
constexpr double kFloatLeast = 1.1754943508222875e-38;
constexpr char kEncrypted[4] = {4, 5, 4, 3};

// Copies the bytes instead of casting the pointer, since a value in a slot or a descriptor need
// not be aligned for T. T must be trivially copyable.
template <class T>
T readAt(const char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void writeAt(char* p, T v) {
  memcpy(p, &v, sizeof v);
}

// Raises the common invalid-number error when expChkRc reports the status. A caller that accepts
// lost digits has to mask MS_CUT out first, as readDecimal does.
void overflowUnless(envblock* env, MSTAT st) {
  if (expChkRc(env, st)) ThrowOverflowError(env);
}

// A step of the interval split: any status but a cut is a broken decimal.
void splitStep(MSTAT st) { XASSERT((st & ~MS_CUT) == CTMLOK); }

// Expects a decimal already reduced to its whole part; a status other than a cut fails the
// assertion in splitStep.
int64_t decimalInt(const CNUM* n) {
  int64_t v = 0;
  splitStep(ctml2slb(&v, n));
  return v;
}

// Moves the text after its leading blanks to the front; the new length.
size_t dropLeadingBlanks(char* s) {
  size_t skip = strspn(s, " ");
  size_t n = strlen(s + skip);
  // Source and target overlap, hence memmove, and the extra byte carries the terminator along: "
  // 42" has skip 2 and n 2, so three bytes move and 2 is returned.
  memmove(s, s + skip, n + 1);
  return n;
}

// The buffer needs n + 1 bytes, as a terminator is added after the copied ones. Only trailing
// blanks are trimmed: "ab  " gives "ab" and 2, and a value of nothing but blanks gives an empty
// text and 0. Binary values may hold zero bytes, so their callers must use the returned length and
// not strlen.
int64_t copyText(char* out, const char* bytes, size_t n, bool trim) {
  if (trim)
    while (n > 0 && bytes[n - 1] == ' ') n--;
  memcpy(out, bytes, n);
  out[n] = 0;
  return static_cast<int64_t>(n);
}

// Days, hours, minutes and seconds of a non-negative count of seconds.
struct Split {
  int64_t days, hours, minutes, seconds;
};
// Takes the largest unit out first and carries the remainder to the next: 90061 seconds give 1 day
// with 3661 left, 1 hour with 61 left, 1 minute, and 1 second. The sign has to be removed by the
// caller.
Split splitSeconds(const CNUM* secs) {
  CNUM unit[CNUM_LEN], q[CNUM_LEN], part[CNUM_LEN], rest[CNUM_LEN], t[CNUM_LEN];
  Split s{};
  memcpy(rest, secs, CNUM_LEN);
  int64_t* fields[] = {&s.days, &s.hours, &s.minutes};
  const int32_t units[] = {86400, 3600, 60};
  for (int i = 0; i < 3; i++) {
    splitStep(bin2ctml(unit, units[i]));
    splitStep(cdiv(q, rest, unit));
    // The quotient is reduced to its whole part before it is multiplied back, so that the
    // subtraction leaves the true remainder for the next unit.
    splitStep(cintpart(part, q, 0));
    *fields[i] = decimalInt(part);
    splitStep(cmul(t, part, unit));
    splitStep(csub(rest, rest, t));
  }
  // Drops any fraction of a second; intervalText works out the microseconds on its own from the
  // unsplit value.
  splitStep(cintpart(part, rest, 0));
  s.seconds = decimalInt(part);
  return s;
}

// The precision alone tells the interval forms apart: 10 is a plain number, 12 a signed number
// followed by a zero time part, 14 days with a time to the second, 20 the same with microseconds.
// Any other precision gives an empty text and length 0.
int64_t intervalText(envblock* env, int prec, char* out, const CNUM* v) {
  // The high bit of the first byte of the decimal is set for zero and positive values.
  const bool nonneg = (v[0] & 0x80) != 0;
  char num[64];
  switch (prec) {
    case 10:
    case 12: {
      overflowUnless(env, expCtml2asc(num, v, prec, 0));
      dropLeadingBlanks(num);
      if (prec == 10) return snprintf(out, 64, "%s", num);
      // A negative number brings its own minus from the conversion, so only the plus is added
      // here.
      return snprintf(out, 64, "%s%s 000000000000", nonneg ? "+" : "", num);
    }
    case 14:
    case 20: {
      // The split works on the magnitude and the sign is printed separately; otherwise each field
      // of a negative interval would come out negative.
      CNUM a[CNUM_LEN];
      if (nonneg)
        memcpy(a, v, CNUM_LEN);
      else
        splitStep(cneg(a, v));
      int64_t micros = 0;
      CNUM whole[CNUM_LEN];
      splitStep(cintpart(whole, a, 0));
      if (prec == 20) {
        CNUM frac[CNUM_LEN], million[CNUM_LEN], m[CNUM_LEN];
        // The fraction becomes whole microseconds, with anything finer cut off: -90061.5 has
        // fraction 0.5, so micros is 500000 and the text is "-1 010101500000".
        splitStep(csub(frac, a, whole));
        splitStep(bin2ctml(million, 1000000));
        splitStep(cmul(m, frac, million));
        splitStep(cintpart(m, m, 0));
        micros = decimalInt(m);
      }
      const Split s = splitSeconds(whole);
      const char sign = nonneg ? '+' : '-';
      if (prec == 14)
        return snprintf(out, 64, "%c%" PRId64 " %2.2" PRId64 "%2.2" PRId64 "%2.2" PRId64 "000000", sign, s.days,
                        s.hours, s.minutes, s.seconds);
      return snprintf(out, 64, "%c%" PRId64 " %2.2" PRId64 "%2.2" PRId64 "%2.2" PRId64 "%6.6" PRId64, sign, s.days,
                      s.hours, s.minutes, s.seconds, micros);
    }
    default:
      out[0] = 0;
      return 0;
  }
}

// n decimal digits at p; false when one is not a digit.
bool digits(const char* p, size_t n, int64_t* out) {
  // The sum is not checked for overflow, so callers must bound n; the longest they pass is 18. For
  // n of 0 the result is true with value 0, and on failure *out is left unset.
  int64_t v = 0;
  for (size_t i = 0; i < n; i++) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = v;
  return true;
}

// A signed year of n characters (sign optional), 1 to 9999.
bool year(const char* p, size_t n, int64_t* out) {
  bool neg = false;
  if (n > 0 && (*p == '+' || *p == '-')) {
    neg = *p == '-';
    p++;
    n--;
  }
  // The length is tested after the sign is taken off, so up to six digits are read and leading
  // zeros are allowed.
  if (n == 0 || n > 6 || !digits(p, n, out)) return false;
  // A year with a minus turns negative here and so fails the range test below.
  if (neg) *out = -*out;
  return *out >= 1 && *out <= 9999;
}

// An integer text of an optional minus and at most 18 digits, read without
// the decimal library; false for any other form (the caller takes the long way).
bool plainInteger(const char* text, int64_t* out) {
  const char* p = text;
  const bool neg = *p == '-';
  if (neg) p++;
  size_t n = strlen(p);
  // Eighteen digits stay below the limit of int64_t whatever they are, so digits cannot overflow.
  // A leading plus is not skipped and fails as a non-digit, which sends the text to the decimal
  // library.
  if (n == 0 || n > 18) return false;
  int64_t v;
  if (!digits(p, n, &v)) return false;
  *out = neg ? -v : v;
  return true;
}

MSTAT textDecimal(const char* text, CNUM* n) { return asc2ctml(n, text); }

// Short integers are range-checked directly; texts with a plus, a fraction, an exponent or more
// than 18 digits go through the decimal library, whose status decides.
int32_t readInt32(envblock* env, const char* text) {
  int64_t v;
  if (plainInteger(text, &v)) {
    if (v < INT32_MIN || v > INT32_MAX) ThrowOverflowError(env);
    return static_cast<int32_t>(v);
  }
  CNUM n[XCNUM_LEN];
  overflowUnless(env, textDecimal(text, n));
  int32_t x = 0;
  overflowUnless(env, ctml2bin(&x, n));
  return x;
}

// A text with a minus must not take the short way, where the cast would turn -5 into a huge
// positive number; the decimal conversion judges it instead.
uint64_t readUnsigned(envblock* env, const char* text) {
  int64_t v;
  if (*text != '-' && plainInteger(text, &v)) return static_cast<uint64_t>(v);
  CNUM n[XCNUM_LEN];
  overflowUnless(env, textDecimal(text, n));
  uint64_t x = 0;
  overflowUnless(env, ctml2ulb(&x, n));
  return x;
}

void readDecimal(envblock* env, const char* text, int prec, int scale, char* value) {
  CNUM n[XCNUM_LEN], r[XCNUM_LEN];
  overflowUnless(env, textDecimal(text, n));
  // Digits lost in rounding to the scale are accepted, so the cut flag is masked; other statuses,
  // such as a value too wide for the precision, still reach the overflow check.
  overflowUnless(env, cround(r, n, prec, scale) & ~MS_CUT);
  memcpy(value, r, WDB_DECIMAL_BYTES);
}

// "[sign]days hhmmss[uuuuuu]" as seconds.
void readIntervalSeconds(envblock* env, const char* text, bool micro, int prec, int scale, char* value) {
  const char* p = text;
  const bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  const char* blank = strchr(p, ' ');
  int64_t days, hh, mm, ss, us = 0;
  // A minimum, not an exact length: the six zeros that intervalText appends at precision 14 are
  // left unread here.
  const size_t need = micro ? 12 : 6;
  // The order of the tests matters. The blank must be found before the days are measured, and the
  // length after it must be known before digits reads at fixed offsets. At most 12 digits of days
  // keep the product with 86400 within int64_t.
  if (!blank || blank == p || blank - p > 12 || !digits(p, static_cast<size_t>(blank - p), &days) ||
      strlen(blank + 1) < need || !digits(blank + 1, 2, &hh) || !digits(blank + 3, 2, &mm) ||
      !digits(blank + 5, 2, &ss) || (micro && !digits(blank + 7, 6, &us)))
    ThrowOverflowError(env);
  char num[48];
  const int64_t secs = days * 86400 + hh * 3600 + mm * 60 + ss;
  if (micro)
    snprintf(num, sizeof num, "%s%" PRId64 ".%6.6" PRId64, neg ? "-" : "", secs, us);
  else
    snprintf(num, sizeof num, "%s%" PRId64, neg ? "-" : "", secs);
  readDecimal(env, num, prec, scale, value);
}

// A cancel, a time-out and a memory failure are never an invalid number.
bool passesThrough(const excHead* e) {
  if (!e) return false;
  if (e->eType == excMEMORY) return true;
  if (e->eType != excERROR) return false;
  // These are exact comparisons, the leading blank of the second text included, so a change in the
  // wording of such a message would turn that error into an invalid number.
  return strcmp(e->acMessage, "Statement Canceled") == 0 || strcmp(e->acMessage, " Statement timed out") == 0 ||
         strcmp(e->acMessage, SQLSTATE_TIMED_OUT) == 0;
}

// A selection of 0 stands for every tuple and gives column 0, which checkRange and
// utlAssignNumeric rely on.
CID selColumn(envblock* env, SID sel) { return sel ? qep_rel_info(env, sel, WHAT_SEL_MASK) : 0; }
// 0 for an attribute without a domain.
CID domColumnOf(envblock* env, AID att) {
  const DID dom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
  return dom ? qep_rel_info(env, dom, WHAT_DOM_REL_COLS) : 0;
}

// Counts the selected tuples whose values lie in the accepted range against
// all selected non-null tuples; a difference is an overflow.
void checkRange(envblock* env, AID vatt, SID vsel, ARG skipKind, ARG op, VALS* bounds) {
  const CID domcol = domColumnOf(env, vatt);
  // A domain of this kind already holds nothing outside the range, so the scan is spared.
  if (al_dom_info(env, domcol, DOM_INFO_TYPE) == skipKind) return;
  alWithTempRel(
      env,
      [&](RID rel) {
        // The four scratch columns hold, in order, the distinct values in use, those of them
        // within the bounds, the selected tuples having such a value, and the selected tuples
        // having any value.
        CID c[4];
        for (CID& col : c) col = qep_rel_info(env, qep_rel_create_att(env, rel, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
        const CID col = qep_rel_info(env, vatt, WHAT_ATT_REL_COLS);
        const CID scol = selColumn(env, vsel);
        al_col_entities(env, c[0], col, scol);
        al_dom_find_cc(env, c[1], domcol, c[0], op, bounds);
        al_col_select(env, c[2], col, scol, c[1], COL_SELECT_IN);
        al_col_exist(env, c[3], col, COL_EXIST_VALUED);
        // The existence column covers the whole attribute, so it must be narrowed to the
        // selection; otherwise tuples outside it would count as out of range.
        if (scol) al_col_setop(env, c[3], c[3], scol, COL_SETOP_AND);
        // Nulls are in neither count. With 10 selected tuples, 2 of them null and one value out of
        // range, the counts are 7 and 8, and the overflow is raised.
        if (al_col_info(env, c[2], COL_INFO_SET) != al_col_info(env, c[3], COL_INFO_SET)) ThrowOverflowError(env);
      },
      excNoHandler);
}

// A VALS of n values in storage of its own.
struct Bounds {
  explicit Bounds(uint32_t n) {
    v.argc = n;
    v.arytype = kValueArray;
    v.coldom = 0;
  }
  // The extra VAL makes room for a second bound behind the header. The count given to the
  // constructor is not compared with this space, so more than two bounds would need a larger
  // array.
  union {
    VALS v;
    unsigned char bytes[sizeof(VALS) + sizeof(VAL)];
  };
  // The values lie directly at the member u of the VALS. They hold pointers to the bound texts, so
  // those texts must live until the engine call is over.
  VAL* at(uint32_t i) { return reinterpret_cast<VAL*>(bytes + offsetof(VALS, u)) + i; }
};

}  // namespace

// ---- Conversions ------------------------------------------------------------------

void ThrowOverflowError(envblock* env) {
  // The condition is recorded before the jump, because control does not come back from excJump.
  diagAddCond(env, SQLSTATE_OUT_OF_RANGE, -1, 0, nullptr, nullptr, 0, nullptr);
  excJump(env->exceptions, excError(env, -4, "invalid number"));
  __builtin_unreachable();
}

// The id must be one of the pool's temporary domains, as it is looked up there for its kind; an
// unknown id fails the assertion.
DID utlTempDomCreate(envblock* env, DID dom) {
  const WdbTempDom* t = WdbTempDomOf(dom);
  XASSERT(t != nullptr);
  return qep_rel_create_dom(env, static_cast<ARG>(t->kind), REL_CREATE_TEMPORARY);
}

// The same conversion with trailing blanks of character values trimmed.
int64_t utlQlVal2N(envblock* env, WdbDataType type, char* out, const char* in) {
  return utlQlVal2Corvane(env, type, out, in, 1);
}

// Returns the length of the text without its terminator, for which the buffer needs one more byte.
// Large binaries are the exception: out receives a pointer to a block and the result is 0.
int64_t utlQlVal2Corvane(envblock* env, WdbDataType type, char* out, const char* in, int64_t bTrim) {
  const char* v = in + WDB_SLOT_VALUE;
  if (type == integerT) {  // the most frequent, ahead of the type switch
    const int64_t x = readAt<int64_t>(v);
    // The slot is 64 bits wide but the type is not. The symmetric range also bounds the text:
    // -2147483647 is exactly the 11 characters that to_chars may use.
    if (x < -kIntegerMax || x > kIntegerMax) ThrowOverflowError(env);
    char* end = std::to_chars(out, out + 11, x).ptr;
    *end = 0;
    return end - out;
  }
  // Hours from UTC, as the formats below print it in two digits with "00" for the minutes; 0
  // without an active transaction.
  const int64_t zone = env->xactive ? env->xactive->timezone : 0;
  switch (TypeType(type)) {
    case unsignedT: {
      const uint64_t x = readAt<uint64_t>(v);
      if (x > kUnsignedMax) ThrowOverflowError(env);
      char* end = std::to_chars(out, out + 20, x).ptr;
      *end = 0;
      return end - out;
    }
    case smallintT: {
      char* end = std::to_chars(out, out + 6, readAt<int16_t>(v)).ptr;
      *end = 0;
      return end - out;
    }
    case floatT:
    case double_floatT: {
      const bool dbl = TypeType(type) == double_floatT;
      const double x = dbl ? readAt<double>(v) : readAt<float>(v);
      // Infinities and NaN have no numeric text the engine could take.
      if (!std::isfinite(x)) ThrowOverflowError(env);
      char text[40];
      // 15 significant digits for a double and 6 for a float, padded with blanks on the left to a
      // fixed width: 1.5 as a double becomes 20 characters behind two blanks.
      const int n = snprintf(text, sizeof text, dbl ? "%22.14e" : "%13.5e", x);
      if (dbl) {
        // The exponent is taken from the finished text because rounding can raise it:
        // 9.999999999999999e124 prints as 1.00000000000000e+125 and is refused.
        const long exp = strtol(strrchr(text, 'e') + 1, nullptr, 10);
        if (exp < -123 || exp > 124) ThrowOverflowError(env);
      }
      memcpy(out, text, static_cast<size_t>(n) + 1);
      return n;
    }
    case timeT: {
      const auto* t = reinterpret_cast<const uint8_t*>(v);
      // Six digits of time, six zeros for the microseconds, and the zone: 10:20:30 at zone 2 gives
      // "102030000000+0200", 17 characters plus the terminator.
      return snprintf(out, 18, "%2.2d%2.2d%2.2d000000%+3.2" PRId64 "00", t[0], t[1], t[2], zone);
    }
    case dateT:
      return snprintf(out, 12, "%+5.4d%2.2d%2.2d", readAt<int16_t>(v), readAt<int16_t>(v + 2),
                      readAt<int16_t>(v + 4));
    case timestampT: {
      const auto* t = reinterpret_cast<const uint8_t*>(v);
      return snprintf(out, 27, "%+5.4d%2.2d%2.2d%2.2d%2.2d%2.2d%6.6" PRId32 "%+3.2" PRId64 "00", readAt<int16_t>(v),
                      t[2], t[3], t[4], t[5], t[6], readAt<int32_t>(v + 8), zone);
    }
    case decimalT: {
      // The formatting rounds to the same width and digits as a rounding
      // first would, and fails where it fails: one pass instead of two.
      const MSTAT st = ctml2asc(out, reinterpret_cast<const CNUM*>(v), static_cast<int>(WdbTypePrecision(type)),
                                static_cast<int>(WdbTypeScale(type)));
      // A cut is ordinary rounding. For other statuses the buffer is emptied before the check, so
      // a partial text cannot remain in it.
      if (st != CTMLOK && st != MS_CUT) {
        out[0] = 0;
        overflowUnless(env, st);
      }
      return static_cast<int64_t>(strlen(out));
    }
    case intervalT:
      return intervalText(env, static_cast<int>(WdbTypePrecision(type)), out, reinterpret_cast<const CNUM*>(v));
    case characterT:
      return copyText(out, v, WdbTypeLength(type), bTrim != 0);
    case varcharT: {
      const int32_t n = readAt<int32_t>(v);
      // The count comes from the slot and sizes the copy, so it must lie within the declared
      // length before it is used.
      if (n < 0 || static_cast<uint32_t>(n) > WdbTypeLength(type)) ThrowOverflowError(env);
      return copyText(out, v + WDB_VARLEN_BYTES, static_cast<size_t>(n), bTrim != 0);
    }
    case binaryT:
    case varbinaryT: {
      const uint32_t len = WdbTypeLength(type);
      // Length 0 marks a large binary, held in the slot as a length and a pointer.
      if (len == 0) {
        const CapBlobData blob = readAt<CapBlobData>(v);
        const int64_t bytes = blob.liBytes > 0 ? blob.liBytes : 0;
        char* block = static_cast<char*>(hpAlloc(env, x_CallHeap, 8 + bytes));
        // The stored length counts its own 8 bytes: 100 bytes of data give a block of 108 whose
        // header says 108. A length of zero or less is passed on unchanged with no data behind it.
        writeAt<int64_t>(block, blob.liBytes > 0 ? blob.liBytes + 8 : blob.liBytes);
        if (bytes) memcpy(block + 8, blob.pcData, static_cast<size_t>(bytes));
        writeAt<char*>(out, block);
        return 0;
      }
      // Binary values are not trimmed, since a trailing byte equal to a blank is data.
      if (TypeType(type) == binaryT) return copyText(out, v, len, false);
      // The length word is not sent: only the counted bytes.
      const int32_t n = readAt<int32_t>(v);
      if (n < 0 || static_cast<uint32_t>(n) > len) ThrowOverflowError(env);
      return copyText(out, v + WDB_VARLEN_BYTES, static_cast<size_t>(n), false);
    }
    default:
      XASSERT(!"convertible type");
      return 0;
  }
}

// The reverse direction, writing the value part of the slot. Unusable input raises the overflow
// error; the result is 0 except for the float types, which hand back the non-negative code of
// xatof.
int utlNVal2Ql(envblock* env, WdbDataType type, char* out, const char* in, int64_t bEncrypt) {
  char* v = out + WDB_SLOT_VALUE;
  switch (TypeType(type)) {
    case unsignedT:
      writeAt<uint64_t>(v, readUnsigned(env, in));
      return 0;
    case smallintT: {
      const int32_t x = readInt32(env, in);
      if (x < -32767 || x > 32767) ThrowOverflowError(env);
      writeAt<int16_t>(v, static_cast<int16_t>(x));
      return 0;
    }
    case integerT:
      // Range-checked as 32 bits, then widened, because the slot of an integer is 64 bits.
      writeAt<int64_t>(v, readInt32(env, in));
      return 0;
    case floatT:
    case double_floatT: {
      double d = 0;
      const int rc = xatof(in, &d);
      if (rc < 0) ThrowOverflowError(env);
      if (TypeType(type) == double_floatT) {
        writeAt<double>(v, d);
        return rc;
      }
      // Checked while still a double, as converting a value beyond the float range is undefined.
      if (std::fabs(d) > kFloatMax) ThrowOverflowError(env);
      if (std::fabs(d) < kFloatLeast) d = 0;
      writeAt<float>(v, static_cast<float>(d));
      return rc;
    }
    case timeT: {
      int64_t h, m, s;
      // Only the first six characters are read, so the microseconds and zone that the other
      // direction appends are ignored.
      if (strnlen(in, 6) < 6 || !digits(in, 2, &h) || !digits(in + 2, 2, &m) || !digits(in + 4, 2, &s))
        ThrowOverflowError(env);
      const uint8_t t[3] = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s)};
      memcpy(v, t, 3);
      return 0;
    }
    case dateT: {
      const size_t n = strnlen(in, 11);
      int64_t y, m, d;
      // The fields are read from the right because the year varies in width: in "+20240131" the
      // day is the last two characters, the month the two before, and the year the remaining
      // "+2024".
      if (n <= 4 || !digits(in + n - 2, 2, &d) || !digits(in + n - 4, 2, &m) || !year(in, n - 4, &y))
        ThrowOverflowError(env);
      packdate(v, y, m, d);
      return 0;
    }
    case timestampT: {
      size_t n = strnlen(in, 26);
      // A zone ("+hhmm" after the microseconds, as the engine writes a time
      // with one) is not part of the fields read from the right.
      if (n >= 17 && (in[n - 5] == '+' || in[n - 5] == '-')) n -= 5;
      int64_t f[6] = {};  // year, month, day, hour, minute, second
      int64_t us;
      // Twelve characters are a time without a date; otherwise at least one character of year must
      // stand before the 16 fixed digits.
      if (n != 12 && n <= 16) ThrowOverflowError(env);
      bool ok = digits(in + n - 6, 6, &us);
      // Runs from the seconds leftwards, filling f[5] down to f[1], or only down to the hour for a
      // bare time, whose year, month and day stay 0.
      for (int i = 0; i < (n == 12 ? 3 : 5) && ok; i++) ok = digits(in + n - 8 - 2 * i, 2, &f[5 - i]);
      if (ok && n != 12) ok = year(in, n - 16, &f[0]);
      if (!ok) ThrowOverflowError(env);
      // The year takes bytes 0 and 1, the month to the second bytes 2 to 6, byte 7 stays zero, and
      // the microseconds start at 8: the layout utlQlVal2Corvane reads.
      uint8_t ts[12] = {};
      writeAt<int16_t>(reinterpret_cast<char*>(ts), static_cast<int16_t>(f[0]));
      for (int i = 1; i < 6; i++) ts[i + 1] = static_cast<uint8_t>(f[i]);
      writeAt<int32_t>(reinterpret_cast<char*>(ts + 8), static_cast<int32_t>(us));
      memcpy(v, ts, sizeof ts);
      return 0;
    }
    case decimalT:
      readDecimal(env, in, static_cast<int>(WdbTypePrecision(type)), static_cast<int>(WdbTypeScale(type)), v);
      return 0;
    case intervalT: {
      const int prec = static_cast<int>(WdbTypePrecision(type));
      const int scale = static_cast<int>(WdbTypeScale(type));
      // These two precisions have the form of days and time; the others are read as a plain
      // number.
      if (prec == 14 || prec == 20)
        readIntervalSeconds(env, in, prec == 20, prec, scale, v);
      else
        readDecimal(env, in, prec, scale, v);
      return 0;
    }
    case characterT: {
      const size_t len = WdbTypeLength(type);
      memset(v, ' ', len);
      if (len >= 4 && memcmp(v, kEncrypted, 4) == 0 && !bEncrypt) {
        v[len] = 0;
        return 0;
      }
      // A text longer than the column is cut without an error, unlike varchar, and a shorter one
      // keeps the blanks set above. The terminator goes behind the declared length, so the slot
      // needs that extra byte.
      memcpy(v, in, strnlen(in, len));
      v[len] = 0;
      return 0;
    }
    case varcharT: {
      const size_t n = strlen(in);
      if (n > WdbTypeLength(type)) ThrowOverflowError(env);
      if (WdbTypeLength(type) >= 4 && memcmp(v + WDB_VARLEN_BYTES, kEncrypted, 4) == 0 && !bEncrypt) {
        writeAt<int32_t>(v, 0);
        v[WDB_VARLEN_BYTES] = 0;
        return 0;
      }
      writeAt<int32_t>(v, static_cast<int32_t>(n));
      memcpy(v + WDB_VARLEN_BYTES, in, n + 1);
      return 0;
    }
    case binaryT:
    case varbinaryT: {
      const uint32_t len = WdbTypeLength(type);
      if (len == 0) {
        // Here the input is a descriptor, not a text: a length, then a pointer to the block. A
        // length of 108 gives 100 bytes starting behind the 8-byte header. Nothing is copied, so
        // the block must live as long as the slot is used.
        const int64_t length = readAt<int64_t>(in);
        char* block = readAt<char*>(in + 8);
        writeAt(v, length > 0 ? CapBlobData{length - 8, block + 8} : CapBlobData{length, nullptr});
        return 0;
      }
      const size_t n = strnlen(in, len);
      if (TypeType(type) == binaryT) {
        memcpy(v, in, n);
        // Fixed-length values are filled up with zero bytes, while the varying ones below carry a
        // count instead.
        memset(v + n, 0, len - n);
      } else {
        writeAt<int32_t>(v, static_cast<int32_t>(n));
        memcpy(v + WDB_VARLEN_BYTES, in, n);
      }
      return 0;
    }
    default:
      XASSERT(!"convertible type");
      return 0;
  }
}

namespace {

// True for a canonical date ("+yyyymmdd") of a year after the calendar's
// switch (1752) that exists: the text nearly every load sends, found as the
// engine's reader and validation find it at a small part of their cost.
// False decides nothing.
bool plainDate(const char* t, size_t len) {
  if (len != 9 || t[0] != '+') return false;
  unsigned f[8];
  bool digits = true;
  for (int i = 0; i < 8; i++) {
    // The subtraction is unsigned, so characters below '0' wrap to large numbers and the single
    // test f[i] <= 9 catches both sides.
    f[i] = static_cast<unsigned>(static_cast<unsigned char>(t[i + 1])) - '0';
    digits &= f[i] <= 9;
  }
  if (!digits) return false;
  const unsigned y = f[0] * 1000 + f[1] * 100 + f[2] * 10 + f[3], m = f[4] * 10 + f[5], d = f[6] * 10 + f[7];
  static constexpr uint8_t kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y <= 1752 || m < 1 || m > 12 || d < 1) return false;
  // After the switch the calendar is Gregorian.
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  // February gains a day in leap years: 2024-02-29 passes with 28 + 1, while 2023-02-29 and
  // 1900-02-29 return false and go to the engine's reader.
  return d <= kDays[m] + (m == 2 && leap ? 1u : 0u);
}

}  // namespace

// Returns 0 for a usable text and CORVANE_BAD_VALUE_TEXT otherwise. The field may fill its whole
// width without a terminator, so its length is bounded by width.
int64_t utlChkDateTimeText(WdbDataType type, const char* field, size_t width) {
  // The common date without a search for its end.
  if (TypeType(type) == dateT && width >= 9 && (width == 9 || field[9] == 0) && plainDate(field, 9)) return 0;
  const char* text = field;
  const size_t len = strnlen(field, width);
  UINT kind;
  switch (TypeType(type)) {
    case dateT: kind = DTK_DATE_ANY; break;
    case timeT: kind = DTK_TIME_ANY; break;
    case timestampT: kind = DTK_TS_ANY; break;
    default: XASSERT(!"a date, time or timestamp type"); return CORVANE_BAD_VALUE_TEXT;
  }
  // The engine reads at most 128 bytes of a text.
  if (len == 0 || len > 128) return CORVANE_BAD_VALUE_TEXT;
  // The reader gets no length, so the text is copied to a buffer with room for a terminator.
  char buf[129];
  memcpy(buf, text, len);
  buf[len] = 0;
  // The reader composes fields it does not range-check (a 13th month, a
  // 32nd day): the validation finds those.
  CNUM dt[CNUM_LEN], tz[CNUM_LEN];
  UINT dtc = 0;
  // The validation depends on what the reader has filled in, so it runs only after a successful
  // read.
  if (asc2dt(dt, tz, &dtc, buf, kCalendar) != 0 || dat_validate(&kind, dt, tz, kCalendar) != 0)
    return CORVANE_BAD_VALUE_TEXT;
  return 0;
}

int64_t utlChkNumberText(const char* field, size_t width) {
  const size_t len = strnlen(field, width);
  // A plain decimal of up to 20 characters reads without the general reader.
  size_t i = field[0] == '-' || field[0] == '+';
  // At least one digit is required for the short way; a lone sign or point falls through to the
  // general reader. "-12.50" has four digits and one point and is accepted at once.
  size_t digits = 0;
  bool point = false, plain = len <= 20;
  for (; plain && i < len; i++) {
    const char c = field[i];
    if (c >= '0' && c <= '9') digits++;
    else if (c == '.' && !point) point = true;
    else plain = false;
  }
  if (plain && digits > 0) return 0;
  if (len == 0) return CORVANE_BAD_VALUE_TEXT;
  // The engine reads at most 128 bytes of a text, as the load hands them over.
  char buf[129];
  // A longer text is judged by its first 128 bytes, where the date check refuses it.
  const size_t n = std::min<size_t>(len, 128);
  memcpy(buf, field, n);
  buf[n] = 0;
  CNUM num[XCNUM_LEN + 8];
  // Only an undefined result makes the text bad; the other status flags do not matter here.
  return asc2ctml(num, buf) & MS_UNDEF ? CORVANE_BAD_VALUE_TEXT : 0;
}

void utlNtrim(char* text) {
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void utlLtrim(char* text) { dropLeadingBlanks(text); }

// ---- Numeric assignment -------------------------------------------------------------

void utlCheckUnsignedOverflow(envblock* env, AID vatt, SID vsel) {
  // Only the lower bound needs a search; the width is limited by the precision 19 in the target
  // table.
  Bounds b(1);
  static const char kZero[] = "0";
  *b.at(0) = VAL{1, reinterpret_cast<const uint8_t*>(kZero)};
  checkRange(env, vatt, vsel, WDB_KIND_NATURAL, kFindAtLeast, &b.v);
}

// The bounds use the format in which floats are written out, which gives -3.40282e+38 and
// 3.40282e+38. Columns in the integer domain are skipped.
void utlCheckFloatOverflow(envblock* env, AID vatt, SID vsel) {
  char lo[24], hi[24];
  const int nlo = snprintf(lo, sizeof lo, "%13.5e", -kFloatMax);
  const int nhi = snprintf(hi, sizeof hi, "%13.5e", kFloatMax);
  Bounds b(2);
  *b.at(0) = VAL{static_cast<uint64_t>(nlo), reinterpret_cast<const uint8_t*>(lo)};
  *b.at(1) = VAL{static_cast<uint64_t>(nhi), reinterpret_cast<const uint8_t*>(hi)};
  checkRange(env, vatt, vsel, WDB_KIND_INTEGER, kFindBetween, &b.v);
}

namespace {

// The expression parameters of each numeric target, and its range check.
struct NumericTarget {
  WdbDataType type;
  // These become param1 to param3 of the expression. The zeros in the decimal row are
  // placeholders: utlAssignNumeric takes precision and scale from the type itself.
  uint32_t prec, scale, kind;
  // Null where no separate search is made before the expression.
  void (*check)(envblock* env, AID vatt, SID vsel);
};
constexpr NumericTarget kNumericTargets[] = {
    {unsignedT, 19, 0, 273, utlCheckUnsignedOverflow}, {smallintT, 5, 0, 274, nullptr},
    {integerT, 10, 0, 275, nullptr},                   {floatT, 0, 6, 273, utlCheckFloatOverflow},
    {double_floatT, 0, 15, 273, nullptr},              {decimalT, 0, 0, 273, nullptr},
};

}  // namespace

// Checks the range of the selected source values where the target has a check, then lets the
// engine compute them into the target column. Failures of the expression become the invalid-number
// error, except a cancel, a time-out or a memory failure.
void utlAssignNumeric(envblock* env, WdbDataType type, AID tatt, AID vatt, SID vsel) {
  const NumericTarget* t = nullptr;
  for (const NumericTarget& n : kNumericTargets)
    if (n.type == TypeType(type)) t = &n;
  XASSERT(t != nullptr);
  CEX cex{};
  cex.param1 = t->type == decimalT ? WdbTypePrecision(type) : t->prec;
  cex.param2 = t->type == decimalT ? WdbTypeScale(type) : t->scale;
  cex.param3 = t->kind;
  if (t->check) t->check(env, vatt, vsel);
  cex.src1.col = qep_rel_info(env, vatt, WHAT_ATT_REL_COLS);
  cex.src1.dom = domColumnOf(env, vatt);
  const CID dst = qep_rel_info(env, tatt, WHAT_ATT_REL_COLS);
  const CID ddom = domColumnOf(env, tatt);
  // A column expression takes its selection column's id in the length, with
  // no buffer (0: every tuple); a buffer would ask for the value mode.
  VAL sel{selColumn(env, vsel), nullptr};
  bool invalid = false;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { al_col_expr(env, dst, ddom, &cex, &sel, kAssignNumeric); },
      [&](excStatus_t& s) {
        // Returning with peType still set leaves the error in place, so that it goes on to the
        // caller.
        if (passesThrough(s.peType)) return;
        // The engine's own diagnostics are dropped and the error is cleared; the flag defers the
        // replacement until excTry has finished.
        XResInitDiag(env);
        s.peType = nullptr;
        invalid = true;
      },
      excNoFinally);
  if (invalid) ThrowOverflowError(env);
}

// ---- Domain translation ----------------------------------------------------------------

int64_t utlChkXlateNoIndex(envblock* env, RID rel, AID* att, SID sel) {
  const DID dom = qep_rel_info(env, *att, WHAT_ATT_REL_DOMS);
  if (!dom) return 0;
  const CID domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  // Only domains marked as having no index are translated. The result is 1 when *att was replaced
  // by a new attribute and 0 when it was left alone.
  if (!al_dom_info(env, domcol, DOM_INFO_NOINDEX)) return 0;
  const ARG kind = static_cast<ARG>(al_dom_info(env, domcol, DOM_INFO_TYPE));
  DID target = 0;
  // Kinds in this range get a domain created on the spot; for the others the pool must have one of
  // the same kind.
  if (kind >= WDB_KIND_NATIVE_UPCASE && kind <= WDB_KIND_LATIN2_UPCASE) {
    target = qep_rel_create_dom(env, kind, REL_CREATE_TEMPORARY);
  } else {
    for (const WdbTempDom& d : kWdbTempDoms)
      if (d.kind == kind) target = d.id;
    XASSERT(target != 0);
  }
  const AID to = qep_rel_create_att(env, rel, target, REL_ATT_NORMAL);
  utlDomTrans(env, att, sel, to);
  return 1;
}

// Brings two attributes into one domain, as a comparison between them needs, by replacing one of
// them with a new attribute in rel. Equal domains, two missing ones included, need no work. The
// result is 0 in either case.
int64_t utlDomainTranslate(envblock* env, AID* att1, SID sel1, AID* att2, SID sel2, RID rel) {
  const DID d1 = qep_rel_info(env, *att1, WHAT_ATT_REL_DOMS);
  const DID d2 = qep_rel_info(env, *att2, WHAT_ATT_REL_DOMS);
  if (d1 == d2) return 0;
  const AID to = qep_rel_create_att(env, rel, 0, REL_ATT_NORMAL);
  al_rel_xlate(env, to, *att1, *att2, sel1, sel2, kXlateBoth);
  // The engine chose one of the two domains; the pool's tables know only
  // the domain the attribute was made with.
  if (al_rel_info(env, to, WHAT_ATT_REL_DOMS) != d1)
    *att1 = to;
  else
    *att2 = to;
  return 0;
}

// The target must already have its domain, since that is what the values are translated into.
// Afterwards *att names the target, so callers go on with the translated attribute.
int64_t utlDomTrans(envblock* env, AID* att, SID sel, AID target) {
  // Into the second source's domain: the target's (the attribute twice
  // would name one domain on both sides, which the engine refuses).
  al_rel_xlate(env, target, *att, target, sel, sel, kXlateInto);
  *att = target;
  return 0;
}
