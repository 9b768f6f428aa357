// The function table, default arguments, and the text and numeric
// functions. Every text result is checked for its final length before a
// byte is written: a longer one sets the length and writes nothing, and the
// evaluation refuses it.
#include "loader/script/functions.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "loader/base/base.h"

namespace loader {

namespace {

// Short forms of the type masks for the tables below. N has both numeric bits and so accepts an
// INT or a FLOAT.
constexpr uint32_t FUNCTIONS_I = kTypeInt, FUNCTIONS_F = kTypeFloat, FUNCTIONS_C = kTypeChar, N = kTypeInt | kTypeFloat;

// Only the ASCII letters change, whatever the locale; bytes from 0x80 stay as they are. 'a' is 97
// and becomes 65.
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A view of an argument's bytes: it owns nothing, and the length decides where the text ends, so
// zero bytes may occur inside.
struct Text {
  const char* p;
  int32_t n;
};
// These accessors do not check the type. The masks in a function's case must promise the member
// that its body reads.
inline Text Arg(CEValue* const* a, int i) { return {a[i]->value.pText, a[i]->length}; }
inline int32_t IntArg(CEValue* const* a, int i) { return a[i]->value.nInt; }
inline double FloatArg(CEValue* const* a, int i) { return a[i]->value.dFloat; }

// False (length set, nothing written) when the result would be too long.
inline bool Fits(CEValue* r, int64_t length) {
  // The length comes in as 64 bits so that a computed size can be compared before it is narrowed.
  // Callers return kEvalOk when this fails, as the stored length carries the refusal.
  if (length > kMaxResultText) {
    r->length = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
    return false;
  }
  return true;
}
// No length check here: callers pass a piece of an argument or an empty text, so the result is not
// longer than its source. An empty text skips the copy.
inline int SetText(CEValue* r, const char* p, int32_t n) {
  if (n > 0) memmove(r->value.pText, p, static_cast<size_t>(n));
  r->length = n;
  return kEvalOk;
}
inline int SetInt(CEValue* r, int32_t v) {
  r->value.nInt = v;
  return kEvalOk;
}
inline int SetFloat(CEValue* r, double d) {
  // Infinity, NaN and values too small for full precision, such as 1e-310, all count as overflow.
  // Zero is accepted.
  if (!isfinite(d) || fpclassify(d) == FP_SUBNORMAL) return kEvalOverflow;
  r->value.dFloat = d;
  return kEvalOk;
}

// Both texts must have n bytes from the given pointers on; callers keep their offsets within that.
inline bool Matches(const char* t, const char* p, int32_t n, bool fold) {
  if (!fold) return memcmp(t, p, static_cast<size_t>(n)) == 0;
  for (int32_t i = 0; i < n; ++i)
    if (Upper(t[i]) != Upper(p[i])) return false;
  return true;
}

// ------------------------------------------------------------ searching
// The first (or, searching from the end, the last) occurrence.
template <bool FromEnd>
int InStr(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0), p = Arg(a, 1);
  if (t.n < 0 || p.n < 0) return kEvalInvalidArg;
  // Tested before the empty pattern, so an empty text gives 0 even when the pattern is empty too.
  if (t.n == 0) return SetInt(r, 0);
  if (p.n == 0) return SetInt(r, 1);
  const bool fold = IntArg(a, 2) == 0;
  // Negative when the pattern is longer than the text; the loop is then skipped and the result is
  // 0.
  const int32_t last = t.n - p.n;
  for (int32_t k = 0; k <= last; ++k) {
    // Searching "abcab" for "ab" gives last = 3. From the end offset 3 is tried first and matches,
    // so the result is 4; from the front it is 1.
    const int32_t i = FromEnd ? last - k : k;
    if (Matches(t.p + i, p.p, p.n, fold)) return SetInt(r, i + 1);
  }
  return SetInt(r, 0);
}

// The result is a difference, not just -1, 0 or 1. When one text begins with the other, the
// lengths decide: "ab" against "abc" gives -1.
int Cmp(CEValue* r, CEValue* const* a) {
  const Text x = Arg(a, 0), y = Arg(a, 1);
  if (x.n < 0 || y.n < 0) return kEvalInvalidArg;
  const bool fold = IntArg(a, 2) == 0;
  const int32_t n = x.n < y.n ? x.n : y.n;
  for (int32_t i = 0; i < n; ++i) {
    if (fold) {
      // Folded bytes differ as signed 8-bit values: bytes from 0x80 sort first.
      const auto u = static_cast<int8_t>(Upper(x.p[i])), v = static_cast<int8_t>(Upper(y.p[i]));
      if (u != v) return SetInt(r, u - v);
    } else {
      // Exact comparison is unsigned, so here byte 0x80 sorts after 'A' (128 - 65 = 63), while the
      // folded branch puts it first (-128 - 65 = -193).
      const auto u = static_cast<unsigned char>(x.p[i]), v = static_cast<unsigned char>(y.p[i]);
      if (u != v) return SetInt(r, u - v);
    }
  }
  return SetInt(r, x.n - y.n);
}

int ExtractWord(CEValue* r, CEValue* const* a) {
  const int32_t n = IntArg(a, 0);
  Text t = Arg(a, 1);
  const Text d = Arg(a, 2);
  if (t.n < 0 || d.n < 0 || n < 1) return kEvalInvalidArg;
  // The text ends at its first zero byte, if it has one. An empty text skips memchr.
  if (const void* nul = t.n ? memchr(t.p, 0, static_cast<size_t>(t.n)) : nullptr)
    t.n = static_cast<int32_t>(static_cast<const char*>(nul) - t.p);
  // Without delimiters the whole text is word 1 and there is no other.
  if (d.n == 0) return n == 1 ? SetText(r, t.p, t.n) : SetText(r, "", 0);
  // One flag for each byte value, so each text byte needs one lookup. The cast to unsigned keeps
  // bytes from 0x80 from becoming negative indexes.
  bool delimiter[256] = {};
  for (int32_t i = 0; i < d.n; ++i) delimiter[static_cast<unsigned char>(d.p[i])] = true;
  int32_t word = 0;
  // A run of delimiters separates only once and leading ones are skipped: with a comma as
  // delimiter, word 2 of "a,,b" is "b".
  for (int32_t i = 0; i < t.n;) {
    while (i < t.n && delimiter[static_cast<unsigned char>(t.p[i])]) ++i;
    if (i == t.n) break;
    const int32_t start = i;
    while (i < t.n && !delimiter[static_cast<unsigned char>(t.p[i])]) ++i;
    if (++word == n) return SetText(r, t.p + start, i - start);
  }
  // Asking for more words than there are gives an empty text, not an error.
  return SetText(r, "", 0);
}

// ------------------------------------------------------------ changing
int Replace(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0), s = Arg(a, 1), w = Arg(a, 2);
  if (t.n < 0 || s.n < 0 || w.n < 0) return kEvalInvalidArg;
  const int32_t count = IntArg(a, 3);
  const bool fold = IntArg(a, 4) == 0;
  // An empty search text would match at each position without moving forward, so the text is
  // returned unchanged.
  if (s.n == 0 || count == 0) return SetText(r, t.p, t.n);
  // First the final length, then the copy.
  int64_t found = 0;
  // Matches do not overlap, since i jumps past each one: "aa" is found once in "aaa". A negative
  // count sets no limit.
  for (int32_t i = 0; i + s.n <= t.n && (count < 0 || found < count);) {
    if (Matches(t.p + i, s.p, s.n, fold)) {
      ++found;
      i += s.n;
    } else {
      ++i;
    }
  }
  // Ten bytes with three matches of two bytes replaced by five give 10 + 3 * (5 - 2) = 19. The
  // 64-bit product keeps many long replacements from overflowing.
  if (!Fits(r, t.n + found * (static_cast<int64_t>(w.n) - s.n))) return kEvalOk;
  char* o = r->value.pText;
  int64_t done = 0;
  int32_t i = 0;
  while (i < t.n) {
    // The copy follows the same steps as the count and stops at the same number of matches, so it
    // writes exactly the length that was checked.
    if (done < found && i + s.n <= t.n && Matches(t.p + i, s.p, s.n, fold)) {
      if (w.n) memcpy(o, w.p, static_cast<size_t>(w.n));
      o += w.n;
      i += s.n;
      ++done;
    } else {
      *o++ = t.p[i++];
    }
  }
  r->length = static_cast<int32_t>(o - r->value.pText);
  return kEvalOk;
}

// The length does not change, so no check against the limit is made.
template <bool ToUpper>
int ChangeCase(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0);
  if (t.n < 0) return kEvalInvalidArg;
  for (int32_t i = 0; i < t.n; ++i) r->value.pText[i] = ToUpper ? Upper(t.p[i]) : Lower(t.p[i]);
  r->length = t.n;
  return kEvalOk;
}

template <bool FromLeft>
int LeftRight(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0);
  const int32_t n = IntArg(a, 1);
  if (t.n < 0 || n < 0) return kEvalInvalidArg;
  // A count beyond the text takes all of it. Right of "hello" with 3 starts at 5 - 3 = 2 and gives
  // "llo".
  const int32_t k = n < t.n ? n : t.n;
  return SetText(r, FromLeft ? t.p : t.p + t.n - k, k);
}

int Mid(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0);
  const int32_t start = IntArg(a, 1), length = IntArg(a, 2);
  if (t.n < 0 || start < 1) return kEvalInvalidArg;
  // A start past the end is an empty result, but a start below 1 is an invalid argument.
  if (start > t.n) return SetText(r, "", 0);
  const int32_t rest = t.n - (start - 1);
  // A negative length means the rest, and CompleteCallArguments supplies -1 when the length is
  // left out. "hello" from 2 has rest = 4 and gives "ello". Comparing with rest avoids a sum of
  // start and length that could overflow.
  return SetText(r, t.p + start - 1, length < 0 || length > rest ? rest : length);
}

template <bool Leading, bool Trailing>
int TrimText(CEValue* r, CEValue* const* a) {
  // Only the first byte of the second argument is trimmed, and it must exist. A text made up
  // wholly of that byte ends with b equal to e, an empty result.
  const Text t = Arg(a, 0), c = Arg(a, 1);
  if (t.n < 0 || c.n <= 0) return kEvalInvalidArg;
  int32_t b = 0, e = t.n;
  if (Leading)
    while (b < e && t.p[b] == c.p[0]) ++b;
  if (Trailing)
    while (e > b && t.p[e - 1] == c.p[0]) --e;
  return SetText(r, t.p + b, e - b);
}

// Fill bytes on the left and the right of the text up to width.
enum class PadKind { Left, Right, Centre };
template <PadKind K>
int PadText(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0), f = Arg(a, 2);
  const int32_t width = IntArg(a, 1);
  if (t.n < 0 || width < 0 || f.n <= 0) return kEvalInvalidArg;
  // A text already as wide as asked is returned whole; padding does not cut.
  if (width <= t.n) return SetText(r, t.p, t.n);
  if (!Fits(r, width)) return kEvalOk;
  const int32_t d = width - t.n;
  // For Centre the odd byte goes to the left: a gap of 5 gives d / 2 = 2 on the right and 3 on the
  // left.
  const int32_t right = K == PadKind::Left ? 0 : K == PadKind::Right ? d : d / 2;
  const int32_t left = d - right;
  memset(r->value.pText, f.p[0], static_cast<size_t>(left));
  memcpy(r->value.pText + left, t.p, static_cast<size_t>(t.n));
  memset(r->value.pText + left + t.n, f.p[0], static_cast<size_t>(right));
  r->length = width;
  return kEvalOk;
}

int Space(CEValue* r, CEValue* const* a) {
  const int32_t n = IntArg(a, 0);
  if (n < 0) return kEvalInvalidArg;
  if (!Fits(r, n)) return kEvalOk;
  memset(r->value.pText, ' ', static_cast<size_t>(n));
  r->length = n;
  return kEvalOk;
}

// Repeats the first byte of the second argument; further bytes are ignored and an empty one is
// invalid. A count of 0 gives an empty text.
int String(CEValue* r, CEValue* const* a) {
  const int32_t n = IntArg(a, 0);
  const Text c = Arg(a, 1);
  if (n < 0 || c.n <= 0) return kEvalInvalidArg;
  if (!Fits(r, n)) return kEvalOk;
  memset(r->value.pText, c.p[0], static_cast<size_t>(n));
  r->length = n;
  return kEvalOk;
}

int StrRev(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0);
  if (t.n < 0) return kEvalInvalidArg;
  // Reverses bytes, not characters, so a multibyte character comes out with its bytes swapped. The
  // result buffer must be separate from the argument, which is still being read from its end.
  for (int32_t i = 0; i < t.n; ++i) r->value.pText[i] = t.p[t.n - 1 - i];
  r->length = t.n;
  return kEvalOk;
}

// ------------------------------------------------------------ measuring
int Len(CEValue* r, CEValue* const* a) {
  if (a[0]->length < 0) return kEvalInvalidArg;
  return SetInt(r, a[0]->length);
}

// A null argument arrives as a null pointer. The spec of this function sets nulls; the other
// functions here read through the pointer without a test.
int IsNull(CEValue* r, CEValue* const* a) { return SetInt(r, a[0] ? 0 : 1); }

int IsNumeric(CEValue* r, CEValue* const* a) {
  const Text t = Arg(a, 0);
  if (t.n < 0) return kEvalInvalidArg;
  // The number parser takes a C string and would stop at a zero byte, so such a text is ruled out
  // first.
  if (t.n && memchr(t.p, 0, static_cast<size_t>(t.n))) return SetInt(r, 0);
  char small[512];
  // Texts up to 511 bytes, with their terminator, fit the local buffer and need no allocation.
  if (t.n < static_cast<int32_t>(sizeof small)) {
    memcpy(small, t.p, static_cast<size_t>(t.n));
    small[t.n] = 0;
    return SetInt(r, ParseNumberText(small));
  }
  return SetInt(r, ParseNumberText(std::string(t.p, static_cast<size_t>(t.n)).c_str()));
}

int ValF(CEValue* r, CEValue* const* a) {
  double d = 0;
  const int status = ReadFloatArgument(a[0]->value.pText, a[0]->length, &d);
  // An unreadable or null text passes its own status on; a number that was read can still be
  // refused by SetFloat.
  return status != kEvalOk ? status : SetFloat(r, d);
}

// Read as a float and then cut toward zero, so "3.9" gives 3; a value outside the int range is an
// overflow.
int ValI(CEValue* r, CEValue* const* a) {
  double d = 0;
  const int status = ReadFloatArgument(a[0]->value.pText, a[0]->length, &d);
  return status != kEvalOk ? status : FloatToInt(d, &r->value.nInt);
}

int StrInt(CEValue* r, CEValue* const* a) {
  // The longest result, "-2147483648", takes 11 characters and the terminator, so 16 is enough.
  r->length = snprintf(r->value.pText, 16, "%d", IntArg(a, 0));
  return kEvalOk;
}
int StrFloat(CEValue* r, CEValue* const* a) {
  r->length = WriteFloatText(FloatArg(a, 0), r->value.pText);
  return kEvalOk;
}

// ------------------------------------------------------------ numeric
template <bool FA, bool FB>
int Pow(CEValue* r, CEValue* const* a) {
  const double x = FA ? FloatArg(a, 0) : IntArg(a, 0);
  const double y = FB ? FloatArg(a, 1) : IntArg(a, 1);
  const double d = pow(x, y);
  // Two integers give an integer, cut toward zero: 2 to the power -1 is 0.5 and returns 0, and 2
  // to the power 31 overflows. With a FLOAT on either side the result is a FLOAT.
  if constexpr (!FA && !FB) {
    if (!isfinite(d)) return kEvalOverflow;
    return FloatToInt(d, &r->value.nInt);
  }
  return SetFloat(r, d);
}

// The math function is a template argument, so each pair of function and argument type becomes an
// evaluator of its own. SetFloat turns a result that is not finite into an overflow.
template <double (*Fn)(double), bool FA>
int Float1(CEValue* r, CEValue* const* a) {
  return SetFloat(r, Fn(FA ? FloatArg(a, 0) : IntArg(a, 0)));
}
template <bool FA>
int LogN(CEValue* r, CEValue* const* a) {
  const double x = FA ? FloatArg(a, 0) : IntArg(a, 0);
  // The logarithm of zero or less has no finite value and is reported as an overflow before log is
  // called.
  return x <= 0 ? kEvalOverflow : SetFloat(r, log(x));
}
template <bool FA>
int Sqr(CEValue* r, CEValue* const* a) {
  const double x = FA ? FloatArg(a, 0) : IntArg(a, 0);
  // Zero is allowed here, unlike in LogN.
  return x < 0 ? kEvalOverflow : SetFloat(r, sqrt(x));
}

int AbsInt(CEValue* r, CEValue* const* a) {
  const int32_t x = IntArg(a, 0);
  if (x == INT32_MIN) return kEvalOverflow;  // its absolute value is no int
  return SetInt(r, x < 0 ? -x : x);
}
int AbsFloat(CEValue* r, CEValue* const* a) { return SetFloat(r, fabs(FloatArg(a, 0))); }

int SignInt(CEValue* r, CEValue* const* a) {
  const int32_t x = IntArg(a, 0);
  return SetInt(r, x < 0 ? -1 : x > 0 ? 1 : 0);
}
int SignFloat(CEValue* r, CEValue* const* a) {
  const double x = FloatArg(a, 0);
  return SetInt(r, x < 0 ? -1 : x > 0 ? 1 : 0);
}

// Serves both truncation and rounding of an INT, which has nothing to cut.
int IntUnchanged(CEValue* r, CEValue* const* a) { return SetInt(r, IntArg(a, 0)); }
int TruncFloat(CEValue* r, CEValue* const* a) {
  const double x = FloatArg(a, 0);
  // Written as a negation so that NaN, for which each comparison is false, is refused too. The
  // range is tested before cutting, so 2147483647.5 is refused here, while FloatToInt cuts first
  // and accepts it.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return kEvalOverflow;
  return SetInt(r, static_cast<int32_t>(x));
}
int RoundFloat(CEValue* r, CEValue* const* a) {
  const double x = FloatArg(a, 0);
  // Halves go away from zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
  return FloatToInt(x < 0 ? x - 0.5 : x + 0.5, &r->value.nInt);
}

// ------------------------------------------------------------ specs
#define CASES(name, ...) constexpr CEFuncCase name[] = {__VA_ARGS__};
// Each case lists the argument masks, the evaluator and the result type. GetEvalFunc takes the
// first case that fits, so where an argument may be INT or FLOAT the INT case stands first and
// wins. The accessors used in the evaluator must agree with the masks.
CASES(kInStr, {{FUNCTIONS_C, FUNCTIONS_C, FUNCTIONS_I}, InStr<false>, FUNCTIONS_I})
CASES(kInStrRev, {{FUNCTIONS_C, FUNCTIONS_C, FUNCTIONS_I}, InStr<true>, FUNCTIONS_I})
CASES(kExtractWord, {{FUNCTIONS_I, FUNCTIONS_C, FUNCTIONS_C}, ExtractWord, FUNCTIONS_C})
CASES(kReplace, {{FUNCTIONS_C, FUNCTIONS_C, FUNCTIONS_C, FUNCTIONS_I, FUNCTIONS_I}, Replace, FUNCTIONS_C})
CASES(kLCase, {{FUNCTIONS_C}, ChangeCase<false>, FUNCTIONS_C})
CASES(kUCase, {{FUNCTIONS_C}, ChangeCase<true>, FUNCTIONS_C})
CASES(kLeft, {{FUNCTIONS_C, FUNCTIONS_I}, LeftRight<true>, FUNCTIONS_C})
CASES(kRight, {{FUNCTIONS_C, FUNCTIONS_I}, LeftRight<false>, FUNCTIONS_C})
CASES(kMid, {{FUNCTIONS_C, FUNCTIONS_I, FUNCTIONS_I}, Mid, FUNCTIONS_C})
CASES(kLTrim, {{FUNCTIONS_C, FUNCTIONS_C}, (TrimText<true, false>), FUNCTIONS_C})
CASES(kRTrim, {{FUNCTIONS_C, FUNCTIONS_C}, (TrimText<false, true>), FUNCTIONS_C})
CASES(kTrim, {{FUNCTIONS_C, FUNCTIONS_C}, (TrimText<true, true>), FUNCTIONS_C})
CASES(kLPad, {{FUNCTIONS_C, FUNCTIONS_I, FUNCTIONS_C}, PadText<PadKind::Left>, FUNCTIONS_C})
CASES(kRPad, {{FUNCTIONS_C, FUNCTIONS_I, FUNCTIONS_C}, PadText<PadKind::Right>, FUNCTIONS_C})
CASES(kPad, {{FUNCTIONS_C, FUNCTIONS_I, FUNCTIONS_C}, PadText<PadKind::Centre>, FUNCTIONS_C})
CASES(kSpace, {{FUNCTIONS_I}, Space, FUNCTIONS_C})
CASES(kString, {{FUNCTIONS_I, FUNCTIONS_C}, String, FUNCTIONS_C})
CASES(kStrRev, {{FUNCTIONS_C}, StrRev, FUNCTIONS_C})
CASES(kLen, {{FUNCTIONS_C}, Len, FUNCTIONS_I})
CASES(kValF, {{FUNCTIONS_C}, ValF, FUNCTIONS_F})
CASES(kValI, {{FUNCTIONS_C}, ValI, FUNCTIONS_I})
CASES(kStr, {{FUNCTIONS_I}, StrInt, FUNCTIONS_C}, {{FUNCTIONS_F}, StrFloat, FUNCTIONS_C})
CASES(kCmp, {{FUNCTIONS_C, FUNCTIONS_C, FUNCTIONS_I}, Cmp, FUNCTIONS_I})
CASES(kIsNull, {{kTypeAny}, IsNull, FUNCTIONS_I})
CASES(kIsNumeric, {{FUNCTIONS_C}, IsNumeric, FUNCTIONS_I})
CASES(kPow, {{FUNCTIONS_I, FUNCTIONS_I}, (Pow<false, false>), FUNCTIONS_I}, {{FUNCTIONS_I, FUNCTIONS_F}, (Pow<false, true>), FUNCTIONS_F},
      {{FUNCTIONS_F, FUNCTIONS_I}, (Pow<true, false>), FUNCTIONS_F}, {{FUNCTIONS_F, FUNCTIONS_F}, (Pow<true, true>), FUNCTIONS_F})
#define FLOAT1(name, fn) CASES(name, {{FUNCTIONS_I}, (Float1<fn, false>), FUNCTIONS_F}, {{FUNCTIONS_F}, (Float1<fn, true>), FUNCTIONS_F})
FLOAT1(kExp, exp)
FLOAT1(kTan, tan)
FLOAT1(kAtn, atan)
FLOAT1(kCos, cos)
FLOAT1(kSin, sin)
#undef FLOAT1
CASES(kLogN, {{FUNCTIONS_I}, LogN<false>, FUNCTIONS_F}, {{FUNCTIONS_F}, LogN<true>, FUNCTIONS_F})
CASES(kSqr, {{FUNCTIONS_I}, Sqr<false>, FUNCTIONS_F}, {{FUNCTIONS_F}, Sqr<true>, FUNCTIONS_F})
CASES(kAbs, {{FUNCTIONS_I}, AbsInt, FUNCTIONS_I}, {{FUNCTIONS_F}, AbsFloat, FUNCTIONS_F})
CASES(kSign, {{FUNCTIONS_I}, SignInt, FUNCTIONS_I}, {{FUNCTIONS_F}, SignFloat, FUNCTIONS_I})
CASES(kTrunc, {{FUNCTIONS_I}, IntUnchanged, FUNCTIONS_I}, {{FUNCTIONS_F}, TruncFloat, FUNCTIONS_I})
CASES(kRound, {{FUNCTIONS_I}, IntUnchanged, FUNCTIONS_I}, {{FUNCTIONS_F}, RoundFloat, FUNCTIONS_I})
#undef CASES

template <size_t K>
constexpr CEFuncSpec FunctionsSpec(const char* name, int32_t args, const CEFuncCase (&cases)[K],
                          bool nulls = false) {
  // The number of cases is deduced from the array, so adding a case needs no count to be changed.
  return {name, args, nulls, cases, static_cast<int32_t>(K)};
}

// Indexed by function id in BuiltinSpec, so the order must be that of the ids below kFnDate. The
// argument count is the full one after defaults: InStr has 3 here, though a script may write 2.
const CEFuncSpec kFunctionsSpecs[] = {
    FunctionsSpec("InStr", 3, kInStr),           FunctionsSpec("InStrRev", 3, kInStrRev),
    FunctionsSpec("ExtractWord", 3, kExtractWord), FunctionsSpec("Replace", 5, kReplace),
    FunctionsSpec("LCase", 1, kLCase),           FunctionsSpec("UCase", 1, kUCase),
    FunctionsSpec("Left", 2, kLeft),             FunctionsSpec("Right", 2, kRight),
    FunctionsSpec("Mid", 3, kMid),               FunctionsSpec("LTrim", 2, kLTrim),
    FunctionsSpec("RTrim", 2, kRTrim),           FunctionsSpec("Trim", 2, kTrim),
    FunctionsSpec("LPad", 3, kLPad),             FunctionsSpec("RPad", 3, kRPad),
    FunctionsSpec("Pad", 3, kPad),               FunctionsSpec("Space", 1, kSpace),
    FunctionsSpec("String", 2, kString),         FunctionsSpec("StrRev", 1, kStrRev),
    FunctionsSpec("Len", 1, kLen),               FunctionsSpec("ValF", 1, kValF),
    FunctionsSpec("ValI", 1, kValI),             FunctionsSpec("Str", 1, kStr),
    FunctionsSpec("Cmp", 3, kCmp),               FunctionsSpec("IsNull", 1, kIsNull, true),
    FunctionsSpec("IsNumeric", 1, kIsNumeric),   FunctionsSpec("Pow", 2, kPow),
    FunctionsSpec("Exp", 1, kExp),               FunctionsSpec("LogN", 1, kLogN),
    FunctionsSpec("Sqr", 1, kSqr),               FunctionsSpec("Abs", 1, kAbs),
    FunctionsSpec("Tan", 1, kTan),               FunctionsSpec("Atn", 1, kAtn),
    FunctionsSpec("Cos", 1, kCos),               FunctionsSpec("Sin", 1, kSin),
    FunctionsSpec("Sign", 1, kSign),             FunctionsSpec("Trunc", 1, kTrunc),
    FunctionsSpec("Round", 1, kRound),
};
// Catches a row added or lost, but not two rows exchanged.
static_assert(sizeof kFunctionsSpecs / sizeof kFunctionsSpecs[0] == kFnDate);
// Key generation has an action of its own (CEGenKeyAct); this row only names it.
const CEFuncSpec kGenKeySpec = {"GenKey", 1, false, nullptr, 0};

// The argument count is ignored: the actions made here have a fixed number of operands, which the
// defaults have already filled up.
template <class T>
CEAct* Factory(CExprSpace& space, int32_t) {
  return space.Make<T>();
}

// Key generation's action takes the written count as its own.
CEAct* GenKeyFactory(CExprSpace& space, int32_t args) { return space.Make<CEGenKeyAct>(args); }

// The masks again as signed values, because the rows below store int32_t and braces do not allow
// the narrowing.
constexpr int32_t K = static_cast<int32_t>(kTypeColumn), A = static_cast<int32_t>(kTypeAny);
constexpr int32_t cI = static_cast<int32_t>(FUNCTIONS_I), cF = static_cast<int32_t>(FUNCTIONS_F),
                  cC = static_cast<int32_t>(FUNCTIONS_C), cN = static_cast<int32_t>(N);

// What a script can call: name, least and greatest number of written arguments, factory, and the
// masks shown when a call is refused. The names must stay in capitals, since CompleteCallArguments
// compares them exactly. The array size is fixed, so a lost row would leave a null name at the end
// for FindFunction to compare.
const CEFuncEntry kTable[kBuiltinFunctions] = {
    {"LOOKUP", 5, 9, nullptr, {cC, cC, cC, cC, cC, cC, cC, cC, cC}},
    {"INSTR", 2, 3, Factory<CEInStrAct>, {cC, cC, cI}},
    {"INSTRREV", 2, 3, Factory<CEInStrRevAct>, {cC, cC, cI}},
    {"EXTRACTWORD", 3, 3, Factory<CEExtractWordAct>, {cI, cC, cC}},
    {"REPLACE", 3, 5, Factory<CEReplaceAct>, {cC, cC, cC, cI, cI}},
    {"LCASE", 1, 1, Factory<CELCaseAct>, {cC}},
    {"UCASE", 1, 1, Factory<CEUCaseAct>, {cC}},
    {"LEFT", 2, 2, Factory<CELeftAct>, {cC, cI}},
    {"RIGHT", 2, 2, Factory<CERightAct>, {cC, cI}},
    {"MID", 2, 3, Factory<CEMidAct>, {cC, cI, cI}},
    {"LTRIM", 2, 2, Factory<CELTrimAct>, {cC, cC}},
    {"RTRIM", 2, 2, Factory<CERTrimAct>, {cC, cC}},
    {"TRIM", 2, 2, Factory<CETrimAct>, {cC, cC}},
    {"LPAD", 3, 3, Factory<CELPadAct>, {cC, cI, cC}},
    {"RPAD", 3, 3, Factory<CERPadAct>, {cC, cI, cC}},
    {"PAD", 3, 3, Factory<CEPadAct>, {cC, cI, cC}},
    {"SPACE", 1, 1, Factory<CESpaceAct>, {cI}},
    {"STRING", 2, 2, Factory<CEStringAct>, {cI, cC}},
    {"STRREV", 1, 1, Factory<CEStrRevAct>, {cC}},
    {"LEN", 1, 1, Factory<CELenAct>, {cC}},
    {"VALF", 1, 1, Factory<CEValFAct>, {cC}},
    {"VALI", 1, 1, Factory<CEValIAct>, {cC}},
    {"STR", 1, 1, Factory<CEStrAct>, {cN}},
    {"CMP", 2, 3, Factory<CECmpAct>, {cC, cC, cI}},
    {"DATE", 0, 1, Factory<CEDateAct>, {cC}},
    {"TIME", 0, 1, Factory<CETimeAct>, {cC}},
    {"ISNULL", 1, 1, Factory<CEIsNullAct>, {A}},
    {"ISNUMERIC", 1, 1, Factory<CEIsNumericAct>, {cC}},
    {"ISENF", 1, 1, Factory<CEIsENFAct>, {cC}},
    {"VALENF", 1, 1, Factory<CEValENFAct>, {cC}},
    {"VALENI", 1, 1, Factory<CEValENIAct>, {cC}},
    {"STRENF", 1, 1, Factory<CEStrENFAct>, {cN}},
    {"NFTOENF", 1, 1, Factory<CENFtoENFAct>, {cC}},
    {"ENFTONF", 1, 1, Factory<CEENFtoNFAct>, {cC}},
    {"GENKEY", 1, 10, GenKeyFactory, {cC, cC, cC, cC, cC, cC, cC, cC, cC, cC}},
    {"GENKEYCOL", 1, 10, GenKeyFactory, {K, K, K, K, K, K, K, K, K, K}},
    {"POW", 2, 2, Factory<CEPowAct>, {cN, cN}},
    {"EXP", 1, 1, Factory<CEExpAct>, {cN}},
    {"LOGN", 1, 1, Factory<CELogNAct>, {cN}},
    {"SQR", 1, 1, Factory<CESqrAct>, {cN}},
    {"ABS", 1, 1, Factory<CEAbsAct>, {cN}},
    {"TAN", 1, 1, Factory<CETanAct>, {cN}},
    {"ATN", 1, 1, Factory<CEAtnAct>, {cN}},
    {"COS", 1, 1, Factory<CECosAct>, {cN}},
    {"SIN", 1, 1, Factory<CESinAct>, {cN}},
    {"SIGN", 1, 1, Factory<CESignAct>, {cN}},
    {"TRUNC", 1, 1, Factory<CETruncAct>, {cN}},
    {"ROUND", 1, 1, Factory<CERoundAct>, {cN}},
    {"ADJUSTTS", 6, 6, Factory<CEAdjustTSAct>, {cC, cI, cI, cI, cI, cI}},
    {"CONVERTDATE", 2, 2, Factory<CEConvertDateAct>, {cC, cC}},
    {"CONVERTTIME", 2, 2, Factory<CEConvertTimeAct>, {cC, cC}},
    {"CONVERTTS", 3, 3, Factory<CEConvertTSAct>, {cC, cC, cC}},
    {"DATEINTERVAL", 2, 2, Factory<CEDateIntervalAct>, {cC, cC}},
    {"TIMEINTERVAL", 2, 2, Factory<CETimeIntervalAct>, {cC, cC}},
    {"TSINTERVAL", 2, 2, Factory<CETSIntervalAct>, {cC, cC}},
};

}  // namespace

// ------------------------------------------------------------ shared
int WriteFloatText(double value, char* out) {
  char t[64];
  // Six decimals, so the longest finite result has 14 characters.
  int n = snprintf(t, sizeof t, "%e", value);
  // The exponent has at least three digits.
  char* e = strchr(t, 'e');
  // 1.5 prints as "1.500000e+00": two exponent digits follow the sign, so they move right by one
  // and a zero goes in front, giving "1.500000e+000" and n = 13. An exponent such as 100 already
  // has three. Infinity has no 'e' and is left alone.
  if (e && n - (e + 2 - t) < 3) {
    // One byte more than the digits, so the terminator moves with them.
    memmove(e + 3, e + 2, static_cast<size_t>(n - (e + 2 - t)) + 1);
    e[2] = '0';
    ++n;
  }
  // The terminator is copied too; out needs room for one byte more than the returned length.
  memcpy(out, t, static_cast<size_t>(n) + 1);
  return n;
}

int ReadFloatArgument(const char* text, int32_t length, double* out) {
  if (length < 0) return kEvalInvalidArg;
  // Tested before the number is read, so that a null text gives the null status and not an invalid
  // argument.
  if (IsNullText(text, length)) return kEvalNull;
  if (length == 0 || !ReadNumberText(text, text + length, out)) return kEvalInvalidArg;
  return kEvalOk;
}

int FloatToInt(double value, int32_t* out) {
  // Cutting comes before the range test, so -2147483648.9 is accepted as -2147483648. NaN fails
  // the negated test, and on overflow out is left untouched.
  const double t = trunc(value);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return kEvalOverflow;
  *out = static_cast<int32_t>(t);
  return kEvalOk;
}

// Chooses the evaluator while the expression is compiled. Null means that no case accepts these
// types, and the result type is then not set.
EvalFunc CEBuiltinAct::GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const {
  for (int32_t c = 0; c < m_Spec.caseCount; ++c) {
    const CEFuncCase& fc = m_Spec.cases[c];
    bool fits = true;
    // A case fits when each argument shares at least one type with it. For Str, an argument that
    // may be INT or FLOAT therefore takes the INT case.
    for (int32_t i = 0; i < m_Spec.args && fits; ++i) fits = (masks[i] & fc.masks[i]) != 0;
    if (fits) {
      *resultType = fc.result;
      return fc.func;
    }
  }
  return nullptr;
}

const CEFuncSpec& BuiltinSpec(int id) {
  // The ids fall into three consecutive ranges, and the tests rely on that order: this file's
  // table, the date functions, then key generation.
  if (id < kFnDate) return kFunctionsSpecs[id];
  if (id < kFnGenKey) return DateFunctionSpec(id);
  return kGenKeySpec;
}

const CEFuncEntry* GetFunctionTable() { return kTable; }

// Ignores case, and returns null for an unknown name, which Call takes as the sign to look among
// the script's own functions.
const CEFuncEntry* FindFunction(const char* name) {
  for (const CEFuncEntry& e : kTable)
    if (strcasecmp(e.pszName, name) == 0) return &e;
  return nullptr;
}

// Supplies the arguments a script left out, so that an evaluator finds its full number. The
// written ones must already be pushed and the action not yet. Returns the completed count, or the
// written one where the function has no defaults.
int32_t CompleteCallArguments(CExp& exp, CExprSpace& space, const CEFuncEntry& entry, int32_t written) {
  auto pushInt = [&](int32_t v) { exp.PushOperand(space.Make<CEIntConstOpr>(v)); };
  auto pushText = [&](const char* t) {
    exp.PushOperand(space.Make<CECharConstOpr>(space, t, static_cast<int32_t>(strlen(t))));
  };
  int32_t n = written;
  const char* name = entry.pszName;
  if (!strcmp(name, "INSTR") || !strcmp(name, "INSTRREV") || !strcmp(name, "CMP")) {
    // 1 means an exact comparison; the evaluators ignore case only for 0.
    if (n == 2) pushInt(1), ++n;
  } else if (!strcmp(name, "REPLACE")) {
    // The two tests run one after the other on purpose: with three written arguments the first
    // adds -1, replace all, and makes n 4, then the second adds 1 for exact case. With four only
    // the second applies.
    if (n == 3) pushInt(-1), ++n;
    if (n == 4) pushInt(1), ++n;
  } else if (!strcmp(name, "MID")) {
    if (n == 2) pushInt(-1), ++n;
  } else if (!strcmp(name, "DATE")) {
    if (n == 0) pushText("yyyy-mm-dd"), ++n;
  } else if (!strcmp(name, "TIME")) {
    if (n == 0) pushText("hh:mm:ss"), ++n;
  } else if (!strcmp(name, "LOOKUP")) {
    // Unused key and value places become empty texts, so the action gets nine operands whatever
    // the number of keys.
    for (; n < 9; ++n) pushText("");
  }
  return n;
}

void DescribeRefusedCall(const CEStatusRecord& status, ArgTypeStatus* out) {
  *out = ArgTypeStatus{};
  out->isFunction = true;
  const char* name = status.pAction ? status.pAction->GetName() : "";
  out->name = name;
  out->count = status.pAction ? status.pAction->GetArgCount() : 0;
  // The arrays in out have a fixed size, so arguments beyond it are left out of the description.
  if (out->count > kMaxActionArgs) out->count = kMaxActionArgs;
  // The masks an action declares itself come first; otherwise the table row of the same name is
  // used. If neither exists, 0xFFFFu stands in as the allowed mask.
  const int32_t* declared = status.pAction ? status.pAction->DeclaredMasks() : nullptr;
  const CEFuncEntry* row = declared ? nullptr : FindFunction(name);
  if (row) declared = row->aMasks;
  for (int32_t i = 0; i < out->count; ++i) {
    out->given[i] = static_cast<uint32_t>(status.aMasks[i]);
    out->allowed[i] = declared ? static_cast<uint32_t>(declared[i]) : 0xFFFFu;
    out->givenName[i] = ScriptTypeMaskName(out->given[i]);
    out->allowedName[i] = ScriptTypeMaskName(out->allowed[i]);
  }
}

}  // namespace loader
