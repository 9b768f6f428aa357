/*
 * Compares and converts raw value slots, whose first 8 bytes are the null indicator and whose
 * value starts at byte 8. A comparison records its parameter, settles null tests and NULL
 * operands, then reduces the two values to -1, 0 or 1, from which the comparator takes its answer.
 * A conversion copies a slot of the same type, and otherwise goes through the working value and
 * the result record. The recorded parameters are one list for the whole process, so a test resets
 * it before counting.
 */
#include "server/jastrel/exec/expr/testing/evalfake.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

std::vector<int64_t>& params() {
  static std::vector<int64_t> p;
  return p;
}

// Relies on the order of the type classes: whatever ranks at or above characterT is treated as
// text or bytes.
bool isString(int64_t t) { return TypeType(static_cast<WdbDataType>(t)) >= characterT; }
bool isApprox(int64_t t) { return t == floatT || t == double_floatT; }

// The bytes of a character or binary slot, trailing blanks dropped.
std::string text(const char* slot, int64_t type) {
  const auto t = static_cast<WdbDataType>(type);
  const char* v = slot + 8;
  // The low 28 bits of the type are the declared length; a varying type replaces it with the
  // 4-byte length stored before its text.
  int64_t n = t & 0x0FFFFFFF;
  if (TypeType(t) == varcharT || TypeType(t) == varbinaryT) {
    int32_t len = 0;
    std::memcpy(&len, v, 4);
    v += 4;
    n = len;
  }
  // The loop that follows drops NUL bytes as well as blanks, so "ab", "ab  " and "ab" followed by
  // NULs compare equal.
  std::string s(v, static_cast<size_t>(n));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

double approx(envblock* env, const char* slot, int64_t type) {
  if (type == floatT) {
    float f = 0;
    std::memcpy(&f, slot + 8, 4);
    return f;
  }
  if (type == double_floatT) {
    double d = 0;
    std::memcpy(&d, slot + 8, 8);
    return d;
  }
  Expr_t w{};
  expMakeExprVal(env, &w, slot, type);
  char buf[128];
  ctml2asc(buf, w.uValue.dec, 60, 30);
  return std::strtod(buf, nullptr);
}

template <class T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// -1, 0 or 1; both values non-NULL.
int compare(envblock* env, const char* a, int64_t ta, const char* b, int64_t tb) {
  if (isString(ta) && isString(tb)) return order(text(a, ta), text(b, tb));
  // One approximate operand is enough to compare both as doubles; an exact operand gets there
  // through its decimal text.
  if (isApprox(ta) || isApprox(tb)) return order(approx(env, a, ta), approx(env, b, tb));
  if (ta == dateT || ta == timeT || ta == timestampT) {
    // Field by field: year (16 bits) first, then bytes in significance order.
    if (ta == dateT) {
      int16_t x[3], y[3];
      std::memcpy(x, a + 8, 6);
      std::memcpy(y, b + 8, 6);
      for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
      return 0;
    }
    const int skip = ta == timestampT ? 2 : 0;
    if (skip) {
      int16_t x = 0, y = 0;
      std::memcpy(&x, a + 8, 2);
      std::memcpy(&y, b + 8, 2);
      if (x != y) return x < y ? -1 : 1;
    }
    const int n = ta == timeT ? 3 : 6;
    const int c = std::memcmp(a + 8 + skip, b + 8 + skip, static_cast<size_t>(n - skip));
    // memcmp may return a number of any size, so order brings it down to -1, 0 or 1. A time has no
    // fraction and ends here.
    if (c || ta == timeT) return order(c, 0);
    uint32_t fx = 0, fy = 0;
    std::memcpy(&fx, a + 16, 4);
    std::memcpy(&fy, b + 16, 4);
    return order(fx, fy);
  }
  Expr_t x{}, y{};
  expMakeExprVal(env, &x, a, ta);
  expMakeExprVal(env, &y, b, tb);
  return order(std::strcmp(reinterpret_cast<const char*>(x.uValue.dec), reinterpret_cast<const char*>(y.uValue.dec)), 0);
}

}  // namespace

const std::vector<int64_t>& evalFakeParams() { return params(); }
void evalFakeReset() { params().clear(); }

int expFldComp(envblock* envptr, const char* pcItem1, int64_t comparator, const char* pcItem2, int64_t lType1,
               int64_t lType2, int64_t lParam) {
  // Recorded before anything is decided, so null tests and comparisons with NULL are in the list
  // too.
  params().push_back(lParam);
  int64_t null1 = 0, null2 = 0;
  std::memcpy(&null1, pcItem1, 8);
  std::memcpy(&null2, pcItem2, 8);
  if (comparator == 1) return null1 ? 1 : 0;
  if (comparator == 2) return null1 ? 0 : 1;
  // Codes 21 to 26 answer true for a NULL operand, the others unknown: NULL against 1 gives 1
  // under 21 but 2 under 5.
  if (null1 || null2) return comparator >= 21 && comparator <= 26 ? 1 : 2;
  const int o = compare(envptr, pcItem1, lType1, pcItem2, lType2);
  // Codes 21 to 26 negate 5 to 10 in the same order, so 22 is "not greater" and 26 is "not greater
  // or equal".
  switch (comparator) {
    case 5: return o == 0;
    case 6: return o > 0;
    case 7: return o < 0;
    case 8: return o != 0;
    case 9: return o <= 0;
    case 10: return o >= 0;
    case 21: return o != 0;
    case 22: return o <= 0;
    case 23: return o >= 0;
    case 24: return o == 0;
    case 25: return o > 0;
    case 26: return o < 0;
    default: std::abort();
  }
}

int utlConvertInto(envblock* envptr, const char* pcOldVal, int64_t eOldType, char* pcDestination, int64_t eNewType) {
  if (eOldType == eNewType) {
    std::memcpy(pcDestination, pcOldVal, static_cast<size_t>(expSlotSize(eOldType)));
    return 0;
  }
  int64_t isNull = 0;
  std::memcpy(&isNull, pcOldVal, 8);
  // A NULL needs no conversion: the new slot is zeroed at its own type's size and marked in its
  // first byte.
  if (isNull) {
    std::memset(pcDestination, 0, static_cast<size_t>(expSlotSize(eNewType)));
    pcDestination[0] = 1;
    return 0;
  }
  Expr_t w{};
  expMakeExprVal(envptr, &w, pcOldVal, eOldType);
  d_type r{};
  expRecover(envptr, eNewType, &r, &w);
  return expCreateEngVal(envptr, &r, pcDestination, eNewType);
}
