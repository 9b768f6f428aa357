// Operands and operators of the expression language: evaluation at the
// limits, identity and typing.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <climits>
#include <string>

#include "loader/script/expr.h"

namespace loader {

namespace {

// Turns the operands of an expression into typed values and picks the function that computes each
// operator. An operand's Evaluate fills a CEValue from a constant, a field, a part of the record
// or a nested expression; false means the row has no usable value, while a null is a success with
// the null type. For an operator, GetEvalFunc compares the operands' type masks with a table and
// returns the function and the result type. Those functions report overflow, division by zero and
// bad lengths through their return code.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The whole text must be a number: white space may lead but not follow, so " 12" is read and "12 "
// is refused. On false the output is left untouched.
bool ReadNumberText(const char* p, const char* end, double* out) {
  while (p < end && IsSpace(*p)) ++p;
  const char* start = p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  // Plain integers of up to 15 digits are exact in a double.
  uint64_t whole = 0;
  while (p < end && IsDigit(*p) && p - digits < 15) whole = whole * 10 + static_cast<uint64_t>(*p++ - '0');
  // This holds only when the digits reach the end. A sixteenth digit, a point or an exponent
  // leaves p short of it, and the text is read again from the first digit below.
  if (p == end && p > digits) {
    double d = static_cast<double>(whole);
    *out = negative ? -d : d;
    return true;
  }
  // This second pass checks the form alone and leaves the value to from_chars. Without it the
  // strtod fallback could accept forms such as "inf" or hexadecimal.
  p = digits;
  size_t mantissa = 0;
  while (p < end && IsDigit(*p)) ++p, ++mantissa;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) ++p, ++mantissa;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "+" do
  // not.
  if (mantissa == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* e = p;
    while (p < end && IsDigit(*p)) ++p;
    // An exponent needs digits, so "1e" and "1e+" are refused.
    if (p == e) return false;
  }
  if (p != end) return false;
  // from_chars takes a leading '-' but not a '+', so the plus is stepped over.
  const char* from = *start == '+' ? start + 1 : start;
  double d = 0;
  auto [ptr, ec] = std::from_chars(from, end, d, std::chars_format::general);
  if (ec == std::errc() && ptr == end) {
    *out = d;
    return true;
  }
  // Beyond the range of a double: the C library's answer (infinity or a
  // value rounded toward zero).
  std::string copy(start, end);
  *out = strtod(copy.c_str(), nullptr);
  return true;
}

namespace {

// A numeric field's text: a failure, null (the value record says so) or a
// number.
enum class FieldNumber { Fails, Null, Number };
// Null sets just the type of the value and is a success to the callers. Fails covers a missing row
// and text that is no number, and Number leaves the result in out.
FieldNumber ReadNumericField(const CRowImage* row, int32_t index, CEValue& value, double* out) {
  if (!row) return FieldNumber::Fails;
  const CRowField& f = row->Fields()[index];
  if (f.nLength <= 0 || !f.pText || IsNullText(f.pText, f.nLength)) {
    value.type = kTypeNull;
    return FieldNumber::Null;
  }
  const char* p = f.pText;
  const char* end = p + f.nLength;
  while (p < end && *p == ' ') ++p;
  *out = 0;
  // A field of nothing but spaces has p at the end here and counts as the number 0, not as null
  // and not as a failure.
  if (p != end && !ReadNumberText(p, end, out)) return FieldNumber::Fails;
  return FieldNumber::Number;
}

}  // namespace

// ------------------------------------------------------------ operands
bool CEOpr::Equals(const CEOpr& other) const { return &other == this; }

bool CEIntConstOpr::Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) {
  value.type = kTypeInt;
  value.value.nInt = m_nValue;
  value.length = 0;
  return true;
}
void CEIntConstOpr::Print(FILE* out) const { fprintf(out, "%ld", static_cast<long>(m_nValue)); }

bool CEFloatConstOpr::Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) {
  value.type = kTypeFloat;
  value.value.dFloat = m_dValue;
  value.length = 0;
  return true;
}
void CEFloatConstOpr::Print(FILE* out) const { fprintf(out, "%e", m_dValue); }

// A negative length is stored as 0, so m_nLength can be used as a size.
CECharConstOpr::CECharConstOpr(CExprSpace& space, const char* text, int32_t length)
    : CEOpr(kOprConst | kTypeChar), m_pText(space.CopyText(text, length)), m_nLength(length > 0 ? length : 0) {}
bool CECharConstOpr::Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) {
  value.type = kTypeChar;
  value.value.pText = m_pText;
  value.length = m_nLength;
  return true;
}
void CECharConstOpr::Print(FILE* out) const { fprintf(out, "'%s'", m_pText); }

bool CENullConstOpr::Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) {
  value.type = kTypeNull;
  value.value.nRaw = 0;
  value.length = 0;
  return true;
}
void CENullConstOpr::Print(FILE* out) const { fputs("NULL", out); }

CEFieldOpr::CEFieldOpr(CExprSpace& space, uint32_t kind, int32_t index, const char* name, int32_t sign)
    : CEOpr(kind),
      m_nIndex(index),
      m_pszName(space.CopyText(name, static_cast<int32_t>(strlen(name)))),
      m_nSign(sign < 0 ? -1 : 1) {}

// The sign takes part, so a field and its negation stay two different operands although they share
// the name.
bool CEFieldOpr::Equals(const CEOpr& other) const {
  if (!KindCovered(other) || !(other.Kind() & kOprField)) return false;
  const auto* f = dynamic_cast<const CEFieldOpr*>(&other);
  return f && strcmp(f->m_pszName, m_pszName) == 0 && f->m_nSign == m_nSign;
}
void CEFieldOpr::Print(FILE* out) const { fprintf(out, "%s<%s>", ScriptTypeMaskName(StaticMask()), m_pszName); }

// Reads the field as a double, drops the fraction toward zero and applies the sign. "3.9" with
// sign -1 gives -3.
bool CEIntFieldOpr::Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) {
  double d = 0;
  FieldNumber r = ReadNumericField(row, m_nIndex, value, &d);
  if (r != FieldNumber::Number) return r == FieldNumber::Null;
  // The test comes before the cast because converting a double outside the target's range is
  // undefined. It also refuses the infinity that ReadNumberText gives for huge text.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
  // The negation of -2147483648 is out of range like any other field value.
  int64_t v = static_cast<int64_t>(d) * m_nSign;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value.type = kTypeInt;
  value.value.nInt = static_cast<int32_t>(v);
  value.length = 0;
  return true;
}

bool CEFloatFieldOpr::Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) {
  double d = 0;
  FieldNumber r = ReadNumericField(row, m_nIndex, value, &d);
  if (r != FieldNumber::Number) return r == FieldNumber::Null;
  // "1e999" is well formed and arrives here as infinity, which is refused.
  if (!isfinite(d)) return false;
  value.type = kTypeFloat;
  value.value.dFloat = d * m_nSign;
  value.length = 0;
  return true;
}

// A field without text gives an empty string of length 0, where the numeric fields above give
// null. The result points into the row and is not a copy.
bool CECharFieldOpr::Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) {
  if (!row) return false;
  const CRowField& f = row->Fields()[m_nIndex];
  if (f.pText && IsNullText(f.pText, f.nLength)) {
    value.type = kTypeNull;
    return true;
  }
  // The value needs a pointer to writable characters, so a literal would not do. The byte is
  // shared by all calls and must stay zero.
  static char empty[1] = {0};
  value.type = kTypeChar;
  value.value.pText = f.pText ? f.pText : empty;
  value.length = f.pText ? f.nLength : 0;
  return true;
}

bool CERecNumOpr::Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl* family, void*) {
  value.type = kTypeInt;
  value.value.nInt = family->GetRecNum();
  value.length = 0;
  return true;
}
void CERecNumOpr::Print(FILE* out) const { fputs("#", out); }

// The text belongs to the family and is not copied. Without a path the value is an empty string,
// not a null.
bool CECurFilePathOpr::Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl* family, void*) {
  static char empty[1] = {0};
  const char* path = family->GetCurFilePath();
  value.type = kTypeChar;
  value.value.pText = path ? const_cast<char*>(path) : empty;
  value.length = path ? static_cast<int32_t>(strlen(path)) : 0;
  return true;
}
void CECurFilePathOpr::Print(FILE* out) const { fputs("@@", out); }

bool CEPosLenCharOpr::Equals(const CEOpr& other) const {
  if (!KindCovered(other)) return false;
  const auto* p = dynamic_cast<const CEPosLenCharOpr*>(&other);
  return p && p->m_nStart == m_nStart && p->m_nLength == m_nLength;
}

// m_nStart counts from 1. In a record of 10 bytes (8:5) starts at offset 7 and is cut to 3 bytes,
// (11:2) gives an empty text, and (12:2) comes to length -1 and fails.
bool CEPosLenCharOpr::Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) {
  if (!row) return false;
  int64_t s = static_cast<int64_t>(m_nStart) - 1;
  int64_t n = m_nLength;
  int64_t record = row->nLength > 0 ? row->nLength : 0;
  if (s + n > record) n = record - s;
  if (n < 0) return false;
  static char empty[1] = {0};
  char* p = n > 0 ? row->pText + s : empty;
  // This runs after the cut to the record's end, so the bytes looked at lie within the row.
  if (IsNullText(p, static_cast<int32_t>(n))) {
    value.type = kTypeNull;
    return true;
  }
  value.type = kTypeChar;
  value.value.pText = p;
  value.length = static_cast<int32_t>(n);
  return true;
}
void CEPosLenCharOpr::Print(FILE* out) const { fprintf(out, "(%d:%d)", m_nStart, m_nLength); }

// The low 16 bits of the result type become part of the kind, so the operand is typed like the
// expression it stands for.
CEExpOpr::CEExpOpr(CExprSpace& space, const char* name, CFieldExp* expression, CEContext* context)
    : CEOpr(kOprVariable | (expression->ResultType() & 0xFFFF)),
      m_pszName(space.CopyText(name, static_cast<int32_t>(strlen(name)))),
      m_pExp(expression),
      m_pContext(context) {}

bool CEExpOpr::Equals(const CEOpr& other) const {
  if (!KindCovered(other)) return false;
  const auto* e = dynamic_cast<const CEExpOpr*>(&other);
  return e && strcmp(e->m_pszName, m_pszName) == 0;
}

// Evaluates the nested expression with its own context: load the operands, compute, take over the
// result, release. Text goes into the buffer at aux, which must hold kVarBufferSize bytes, because
// the value is used after the context has been released.
bool CEExpOpr::Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl* family, void* aux) {
  const CEColumnTable* columns = family->Columns();
  if (!m_pContext->EvaluateOperands(row, false, family, columns)) {
    // The context is released after a failed load as well as at the end, so each EvaluateOperands
    // has its Release.
    m_pContext->Release(family);
    return false;
  }
  const CEValue* v = m_pExp->Evaluate(family);
  bool ok = true;
  if (!v) {
    value.type = kTypeNull;
  } else if (v->type == kTypeInt || v->type == kTypeFloat) {
    value = *v;
  } else if (v->length < 0 || v->length > kVarBufferSize) {
    ok = false;
  } else {
    auto* buffer = static_cast<char*>(aux);
    if (v->length) memcpy(buffer, v->value.pText, static_cast<size_t>(v->length));
    value.type = v->type;
    value.value.pText = buffer;
    value.length = v->length;
  }
  m_pContext->Release(family);
  return ok;
}
void CEExpOpr::Print(FILE* out) const { fprintf(out, "<%s-expr>", ScriptTypeMaskName(StaticMask())); }

// ------------------------------------------------------------ operators
void CEAct::Print(FILE* out) const { fprintf(out, "%s", GetName()); }

namespace {

// The sum, difference or product of two 32-bit integers is formed as a double. Results within the
// integer range are exact there, and larger ones are seen here before the cast.
inline int IntResult(CEValue* r, double d) {
  if (d < -2147483648.0 || d > 2147483647.0) return kEvalOverflow;
  r->value.nInt = static_cast<int32_t>(d);
  return kEvalOk;
}
// Infinity, NaN and results too small for a normal double all count as overflow. Zero itself
// passes.
inline int FloatResult(CEValue* r, double d) {
  if (!isfinite(d) || fpclassify(d) == FP_SUBNORMAL) return kEvalOverflow;
  r->value.dFloat = d;
  return kEvalOk;
}
// The flag says which member of the value holds the operand. A wrong flag would read an integer's
// bytes as a double.
template <bool F>
inline double Num(const CEValue* v) {
  if constexpr (F) return v->value.dFloat;
  else return static_cast<double>(v->value.nInt);
}

enum class Ar { Add, Sub, Mul, Div, Mod };

template <Ar O>
int IntArith(CEValue* r, CEValue* const* a) {
  const int32_t x = a[0]->value.nInt, y = a[1]->value.nInt;
  if constexpr (O == Ar::Add) return IntResult(r, static_cast<double>(x) + y);
  if constexpr (O == Ar::Sub) return IntResult(r, static_cast<double>(x) - y);
  if constexpr (O == Ar::Mul) return IntResult(r, static_cast<double>(x) * y);
  if constexpr (O == Ar::Div || O == Ar::Mod) {
    if (y == 0) return kEvalDivZero;
    // The quotient would be 2147483648, which does not fit, and the processor may trap on the
    // remainder as well, so both operators stop here.
    if (x == INT32_MIN && y == -1) return kEvalOverflow;
    // Both follow C and round toward zero: -7 / 2 is -3 and -7 % 2 is -1.
    r->value.nInt = O == Ar::Div ? x / y : x % y;
    return kEvalOk;
  }
}

// There is no test for a zero divisor: x / 0 and fmod(x, 0) give infinity or NaN, which
// FloatResult reports as overflow and not as kEvalDivZero.
template <Ar O, bool FA, bool FB>
int FloatArith(CEValue* r, CEValue* const* a) {
  const double x = Num<FA>(a[0]), y = Num<FB>(a[1]);
  if constexpr (O == Ar::Add) return FloatResult(r, x + y);
  if constexpr (O == Ar::Sub) return FloatResult(r, x - y);
  if constexpr (O == Ar::Mul) return FloatResult(r, x * y);
  if constexpr (O == Ar::Div) return FloatResult(r, x / y);
  if constexpr (O == Ar::Mod) return FloatResult(r, fmod(x, y));
}

enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };

template <Cmp O>
inline bool Compare(auto x, auto y) {
  if constexpr (O == Cmp::Eq) return x == y;
  if constexpr (O == Cmp::Ne) return x != y;
  if constexpr (O == Cmp::Lt) return x < y;
  if constexpr (O == Cmp::Le) return x <= y;
  if constexpr (O == Cmp::Gt) return x > y;
  if constexpr (O == Cmp::Ge) return x >= y;
}

template <Cmp O>
int IntCompare(CEValue* r, CEValue* const* a) {
  r->value.nInt = Compare<O>(a[0]->value.nInt, a[1]->value.nInt) ? 1 : 0;
  return kEvalOk;
}

// Just equality has the tolerance; the order operators compare exactly. So 1.0 and 1.0000005 are
// equal by "==" and yet 1.0 is less by "<".
template <Cmp O, bool FA, bool FB>
int FloatCompare(CEValue* r, CEValue* const* a) {
  const double x = Num<FA>(a[0]), y = Num<FB>(a[1]);
  if constexpr (O == Cmp::Eq || O == Cmp::Ne) {
    // Equality with a float operand is within 0.000001.
    const double d = fabs(x - y);
    if (!isfinite(d) || fpclassify(d) == FP_SUBNORMAL) return kEvalOverflow;
    r->value.nInt = (O == Cmp::Eq ? d <= 0.000001 : d > 0.000001) ? 1 : 0;
  } else {
    r->value.nInt = Compare<O>(x, y) ? 1 : 0;
  }
  return kEvalOk;
}

// Bytes are compared as unsigned values over the shorter length. If they agree, the shorter text
// is the smaller one: "ab" comes before "abc".
template <Cmp O>
int TextCompare(CEValue* r, CEValue* const* a) {
  const int32_t la = a[0]->length, lb = a[1]->length;
  if (la < 0 || lb < 0) return kEvalInvalidArg;
  int c = 0;
  const int32_t n = la < lb ? la : lb;
  if (n) c = memcmp(a[0]->value.pText, a[1]->value.pText, static_cast<size_t>(n));
  if (c == 0) c = la < lb ? -1 : la > lb ? 1 : 0;
  r->value.nInt = Compare<O>(c, 0) ? 1 : 0;
  return kEvalOk;
}

// The caller supplies r->value.pText with room for kMaxResultText bytes. A longer result copies
// nothing and returns its length alone, which the caller must check.
int Concat(CEValue* r, CEValue* const* a) {
  const int32_t la = a[0]->length, lb = a[1]->length;
  if (la < 0 || lb < 0) return kEvalInvalidArg;
  const int64_t total = static_cast<int64_t>(la) + lb;
  if (total > kMaxResultText) {
    r->length = static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);  // refused by the caller
    return kEvalOk;
  }
  if (la) memcpy(r->value.pText, a[0]->value.pText, static_cast<size_t>(la));
  if (lb) memcpy(r->value.pText + la, a[1]->value.pText, static_cast<size_t>(lb));
  r->length = static_cast<int32_t>(total);
  return kEvalOk;
}

int Not(CEValue* r, CEValue* const* a) {
  r->value.nInt = a[0]->value.nInt == 0 ? 1 : 0;
  return kEvalOk;
}

// "&&", "||" and "?:" have their own evaluators; this only types them.
int TypingOnly(CEValue*, CEValue* const*) { return kEvalOk; }

// One row of a typing table: the type bits accepted at each argument position, the function to run
// and the type it yields. Positions past the argument count are zero and are not looked at.
struct TypingCase {
  uint32_t masks[3];
  EvalFunc func;
  uint32_t result;
};
constexpr uint32_t I = kTypeInt, F = kTypeFloat, C = kTypeChar;

template <Ar O>
constexpr TypingCase kArith[] = {{{I, I}, IntArith<O>, I},
                                 {{I, F}, FloatArith<O, false, true>, F},
                                 {{F, F}, FloatArith<O, true, true>, F},
                                 {{F, I}, FloatArith<O, true, false>, F}};
// The text pair stands first because the first fitting row wins: operands whose masks allow both
// text and numbers are joined, not added.
constexpr TypingCase kPlus[] = {{{C, C}, Concat, C},
                                {{I, I}, IntArith<Ar::Add>, I},
                                {{I, F}, FloatArith<Ar::Add, false, true>, F},
                                {{F, F}, FloatArith<Ar::Add, true, true>, F},
                                {{F, I}, FloatArith<Ar::Add, true, false>, F}};
template <Cmp O>
constexpr TypingCase kCompare[] = {{{I, I}, IntCompare<O>, I},
                                   {{I, F}, FloatCompare<O, false, true>, I},
                                   {{F, F}, FloatCompare<O, true, true>, I},
                                   {{F, I}, FloatCompare<O, true, false>, I},
                                   {{C, C}, TextCompare<O>, I}};
constexpr TypingCase kLogic[] = {{{I, I}, TypingOnly, I}};
constexpr TypingCase kNot[] = {{{I}, Not, I}};
// The two branches must share a type. An integer with a float fits no row, so such an expression
// is left without a function.
constexpr TypingCase kCond[] = {
    {{I, I, I}, TypingOnly, I}, {{I, F, F}, TypingOnly, F}, {{I, C, C}, TypingOnly, C}};

// Takes the first row in which each operand's mask shares a bit with the row's mask. If none fits
// it returns null and leaves the result type unset.
template <size_t N>
EvalFunc Choose(const TypingCase (&cases)[N], int32_t args, uint32_t* result, const uint32_t* masks) {
  for (const TypingCase& c : cases) {
    bool fits = true;
    for (int32_t i = 0; i < args && fits; ++i) fits = (masks[i] & c.masks[i]) != 0;
    if (fits) {
      *result = c.result;
      return c.func;
    }
  }
  return nullptr;
}

}  // namespace

// Choose reads this many masks, so the count must agree with the rows of the operator's table.
int32_t CEOperatorAct::GetArgCount() const {
  return m_Kind == OpKind::Cond ? 3 : m_Kind == OpKind::Not ? 1 : 2;
}

const char* CEOperatorAct::GetName() const {
  switch (m_Kind) {
    case OpKind::Cond: return "?:";
    case OpKind::Or: return "||";
    case OpKind::And: return "&&";
    case OpKind::Eq: return "==";
    case OpKind::Ne: return "!=";
    case OpKind::Lt: return "<";
    case OpKind::Le: return "<=";
    case OpKind::Gt: return ">";
    case OpKind::Ge: return ">=";
    case OpKind::Plus: return "+";
    case OpKind::Minus: return "-";
    case OpKind::Mul: return "*";
    case OpKind::Div: return "/";
    case OpKind::Mod: return "%";
    case OpKind::Not: return "!";
  }
  return "";
}

EvalFunc CEOperatorAct::GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const {
  const int32_t n = GetArgCount();
  switch (m_Kind) {
    case OpKind::Cond: return Choose(kCond, n, resultType, masks);
    case OpKind::Or:
    case OpKind::And: return Choose(kLogic, n, resultType, masks);
    case OpKind::Eq: return Choose(kCompare<Cmp::Eq>, n, resultType, masks);
    case OpKind::Ne: return Choose(kCompare<Cmp::Ne>, n, resultType, masks);
    case OpKind::Lt: return Choose(kCompare<Cmp::Lt>, n, resultType, masks);
    case OpKind::Le: return Choose(kCompare<Cmp::Le>, n, resultType, masks);
    case OpKind::Gt: return Choose(kCompare<Cmp::Gt>, n, resultType, masks);
    case OpKind::Ge: return Choose(kCompare<Cmp::Ge>, n, resultType, masks);
    case OpKind::Plus: return Choose(kPlus, n, resultType, masks);
    case OpKind::Minus: return Choose(kArith<Ar::Sub>, n, resultType, masks);
    case OpKind::Mul: return Choose(kArith<Ar::Mul>, n, resultType, masks);
    case OpKind::Div: return Choose(kArith<Ar::Div>, n, resultType, masks);
    case OpKind::Mod: return Choose(kArith<Ar::Mod>, n, resultType, masks);
    case OpKind::Not: return Choose(kNot, n, resultType, masks);
  }
  return nullptr;
}

}  // namespace loader
