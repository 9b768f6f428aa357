// Output conversion: fetched values into the client's entries. A table of
// (value kind, target kind) chooses the routine; the client's buffers carry
// no alignment promise, so every read and write is a memcpy.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/wdbtype.h"
#include "common/protocol/engrequest.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int64_t kOverflow = -4;
constexpr int64_t kUnknownType = -11;
constexpr int64_t kNotAllowed = -12;
constexpr int64_t kBadLength = -52;
constexpr int64_t kNoIndicator = -188;
constexpr int64_t kLobVarcharMax = 8388607;
constexpr double kRealMax = 3.4028234663852886e38;
constexpr double kRealMin = 1.1754943508222875e-38;
constexpr int64_t kTextBytes = 64;  // a date, time or timestamp text

enum Value { VInt, VReal, VDec, VDate, VTime, VStamp, VChar, VVarchar, VLob, kValues };
enum Target { TSmall, TInt, TDouble, TDec, TReal, TUns, TChar, TVarchar, TDate, TTime, TStamp, TLob, kTargets };

// Client type code -> kind (-1: none), for the codes 0 to 23.
constexpr int8_t kValueKinds[24] = {-1, VInt, VInt, VReal, VDate, -1, VChar, VTime, VDec, VVarchar, -1, VStamp,
                                    -1, -1, -1, VReal, -1, -1, -1, -1, -1, VInt, -1, VLob};
constexpr int8_t kTargetKinds[24] = {-1, TSmall, TInt, TDouble, TDate, TDec, TChar, TTime, TDec, TVarchar, -1, TStamp,
                                     -1, -1, -1, TReal, -1, -1, -1, -1, -1, TUns, -1, TLob};

int valueKind(int64_t type) { return type >= 0 && type < 24 ? kValueKinds[type] : -1; }

template <class T>
void put(char* dest, T v) {
  memcpy(dest, &v, sizeof v);
}
template <class T>
T get(const char* src) {
  T v;
  memcpy(&v, src, sizeof v);
  return v;
}

// A number of any value kind the numeric routines read.
struct Num {
  bool isInt;  // else real
  bool isUnsigned;
  int64_t i;
  uint64_t u;
  double d;
};

Num readNum(const values& v) {
  Num n{};
  switch (v.type) {
    case 1: n = {true, false, get<int16_t>(v.data), 0, 0}; break;
    case 2: n = {true, false, get<int64_t>(v.data), 0, 0}; break;
    case 21: n = {true, true, 0, get<uint64_t>(v.data), 0}; break;
    case 15: n.d = get<float>(v.data); break;
    default: n.d = get<double>(v.data); break;
  }
  if (n.isInt) {
    if (!n.isUnsigned) n.u = static_cast<uint64_t>(n.i);
    n.d = n.isUnsigned ? static_cast<double>(n.u) : static_cast<double>(n.i);
  }
  return n;
}

// readNum of a value whose type is known.
template <class T>
Num readAs(const values& v) {
  const T x = get<T>(v.data);
  if constexpr (std::is_floating_point_v<T>)
    return Num{false, false, 0, 0, static_cast<double>(x)};
  else if constexpr (std::is_unsigned_v<T>)
    return Num{true, true, 0, static_cast<uint64_t>(x), static_cast<double>(x)};
  else
    return Num{true, false, static_cast<int64_t>(x), static_cast<uint64_t>(static_cast<int64_t>(x)),
               static_cast<double>(x)};
}

// Within lo..hi (a real is truncated first); the integer into *out.
bool inRange(const Num& n, int64_t lo, int64_t hi, int64_t* out) {
  if (n.isInt) {
    if (n.isUnsigned ? n.u > static_cast<uint64_t>(hi) : (n.i < lo || n.i > hi)) return false;
    *out = n.isUnsigned ? static_cast<int64_t>(n.u) : n.i;
    return true;
  }
  const double t = std::trunc(n.d);
  if (!(t >= static_cast<double>(lo) && t <= static_cast<double>(hi))) return false;
  *out = static_cast<int64_t>(t);
  return true;
}

// The numeric routines take their reader: readNum for any numeric value,
// readAs<T> where the table by type codes knows the value's type.
using NumReader = Num (*)(const values& v);

template <NumReader Read>
int64_t intoSmall(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 2) return kBadLength;
  int64_t x;
  if (!inRange(Read(v), -32767, 32767, &x)) return kOverflow;
  put(e->sqldata, static_cast<int16_t>(x));
  return 0;
}

int64_t writeInt(sqlvar* e, int64_t x) {
  if (e->sqllen == 4)
    put(e->sqldata, static_cast<int32_t>(x));
  else
    put(e->sqldata, x);
  return 0;
}

template <NumReader Read>
int64_t intoInt(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 4 && e->sqllen != 8) return kBadLength;
  int64_t x;
  if (!inRange(Read(v), -2147483647, 2147483647, &x)) return kOverflow;
  return writeInt(e, x);
}

template <NumReader Read>
int64_t intoDouble(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 8) return kBadLength;
  put(e->sqldata, Read(v).d);
  return 0;
}

int64_t writeReal(sqlvar* e, double d) {
  if (e->sqllen != 4) return kBadLength;
  if (std::fabs(d) > kRealMax) return kOverflow;
  if (d != 0 && std::fabs(d) < kRealMin) d = 0;  // a zero keeps its sign
  put(e->sqldata, static_cast<float>(d));
  return 0;
}

template <NumReader Read>
int64_t intoReal(const values& v, sqlvar* e, envblock*, int64_t) {
  return writeReal(e, Read(v).d);
}

bool decimalLength(int64_t len) {
  const int64_t p = (len >> 8) & 0xFF, s = len & 0xFF;
  return len >= 0 && len <= 0xFFFF && p >= 1 && p <= XDEC_MAXPREC && s <= p;
}

// The packed number into the entry: it is built apart so that a failure
// writes nothing.
int64_t writeDecimal(sqlvar* e, const uint8_t* dec) {
  memcpy(e->sqldata, dec, static_cast<size_t>(xdecbytes(e->sqllen)));
  return 0;
}

template <NumReader Read>
int64_t intoDec(const values& v, sqlvar* e, envblock*, int64_t) {
  if (!decimalLength(e->sqllen)) return kBadLength;
  const Num n = Read(v);
  uint8_t dec[XDEC_MAXPREC / 2 + 2] = {};
  const int rc = n.isInt ? (n.isUnsigned ? xul64todec(n.u, e->sqllen, dec) : xl64todec(n.i, e->sqllen, dec))
                         : xftodec(n.d, e->sqllen, dec);
  if (rc < 0) return kOverflow;
  return writeDecimal(e, dec);
}

template <NumReader Read>
int64_t intoUns(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 8) return kBadLength;
  const Num n = Read(v);
  uint64_t u;
  if (n.isInt) {
    if (!n.isUnsigned && n.i < 0) return kOverflow;
    u = n.u;
  } else {
    const double t = std::trunc(n.d);
    if (!(t >= 0 && t < 18446744073709551616.0)) return kOverflow;
    u = static_cast<uint64_t>(t);
  }
  put(e->sqldata, u);
  return 0;
}

// ---- Decimal values ----

const uint8_t* decOf(const values& v) { return reinterpret_cast<const uint8_t*>(v.data); }

int64_t decSmall(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 2) return kBadLength;
  int64_t x;
  if (xdectol(decOf(v), v.length, &x) < 0 || x < -32767 || x > 32767) return kOverflow;
  put(e->sqldata, static_cast<int16_t>(x));
  return 0;
}

int64_t decInt(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 4 && e->sqllen != 8) return kBadLength;
  int64_t x;
  if (xdectol(decOf(v), v.length, &x) < 0) return kOverflow;
  return writeInt(e, x);
}

int64_t decDouble(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 8) return kBadLength;
  double d;
  if (xdectof(decOf(v), v.length, &d) < 0) return kOverflow;
  put(e->sqldata, d);
  return 0;
}

int64_t decReal(const values& v, sqlvar* e, envblock*, int64_t) {
  double d;
  if (xdectof(decOf(v), v.length, &d) < 0) return kOverflow;
  return writeReal(e, d);
}

int64_t decDec(const values& v, sqlvar* e, envblock*, int64_t) {
  if (!decimalLength(e->sqllen)) return kBadLength;
  if (v.length == e->sqllen) return writeDecimal(e, decOf(v));  // the same number
  // Through text, so that the target's precision and scale round it.
  char text[XDEC_MAXPREC + 8];
  uint8_t dec[XDEC_MAXPREC / 2 + 2] = {};
  if (xdectos(decOf(v), v.length, text) < 0 || xstodec(text, e->sqllen, dec) < 0) return kOverflow;
  return writeDecimal(e, dec);
}

int64_t decUns(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen != 8) return kBadLength;
  uint64_t u;
  if (xdectoul64(decOf(v), v.length, &u) < 0) return kOverflow;
  put(e->sqldata, u);
  return 0;
}

// ---- Character targets ----

// len bytes of text into a char entry, blank-padded.
int64_t writeChar(sqlvar* e, const char* text, int64_t len) {
  if (e->sqllen < 0) return kBadLength;
  const int64_t n = len < e->sqllen ? len : e->sqllen;
  memcpy(e->sqldata, text, static_cast<size_t>(n));
  memset(e->sqldata + n, ' ', static_cast<size_t>(e->sqllen - n));
  return 0;
}

// The length word, the text and zero bytes up to sqllen.
int64_t writeVarchar(sqlvar* e, const char* text, int64_t len, int64_t network) {
  if (e->sqllen < 0) return kBadLength;
  const int64_t n = len < e->sqllen ? len : e->sqllen;
  char* out = e->sqldata;
  if (network) {
    if (n > INT16_MAX) return kBadLength;
    put(out, static_cast<int16_t>(n));
    out += sizeof(int16_t);
  } else {
    put(out, static_cast<int32_t>(n));
    out += sizeof(int32_t);
  }
  // An empty large object has no bytes to point at.
  if (n > 0) memcpy(out, text, static_cast<size_t>(n));
  memset(out + n, 0, static_cast<size_t>(e->sqllen - n));
  return 0;
}

int64_t textChar(const values& v, sqlvar* e, envblock*, int64_t) { return writeChar(e, v.data, v.length); }
int64_t textVarchar(const values& v, sqlvar* e, envblock*, int64_t network) {
  return writeVarchar(e, v.data, v.length, network);
}

int64_t dateText(const values& v, envblock* env, char* text) {
  const WdbDataType t = v.type == 4 ? dateT : v.type == 7 ? timeT : timestampT;
  text[0] = 0;
  expAllToChar(env, v.data, text, t, -1);
  return static_cast<int64_t>(strnlen(text, kTextBytes));
}
int64_t dateChar(const values& v, sqlvar* e, envblock* env, int64_t) {
  char text[kTextBytes + 1] = {};
  return writeChar(e, text, dateText(v, env, text));
}
int64_t dateVarchar(const values& v, sqlvar* e, envblock* env, int64_t network) {
  char text[kTextBytes + 1] = {};
  return writeVarchar(e, text, dateText(v, env, text), network);
}

template <size_t N>
int64_t copyFixed(const values& v, sqlvar* e, envblock*, int64_t) {
  memcpy(e->sqldata, v.data, N);
  return 0;
}

// A large object's {length, pointer}.
void lobOf(const values& v, int64_t* len, const char** data) {
  *len = get<int64_t>(v.data);
  *data = get<const char*>(v.data + sizeof(int64_t));
}

int64_t lobChar(const values& v, sqlvar* e, envblock*, int64_t) {
  if (e->sqllen < 0) return kBadLength;
  int64_t len;
  const char* data;
  lobOf(v, &len, &data);
  const int64_t n = len < e->sqllen ? len : e->sqllen;
  if (n > 0) memcpy(e->sqldata, data, static_cast<size_t>(n));
  memset(e->sqldata + (n > 0 ? n : 0), 0, static_cast<size_t>(e->sqllen - (n > 0 ? n : 0)));
  return 0;
}

int64_t lobVarchar(const values& v, sqlvar* e, envblock*, int64_t network) {
  int64_t len;
  const char* data;
  lobOf(v, &len, &data);
  if (len > kLobVarcharMax || len < 0) return kBadLength;
  return writeVarchar(e, data, len, network);
}

using convFn = int64_t (*)(const values& v, sqlvar* e, envblock* env, int64_t network);

// What each value kind converts into; null entries are refused (-12).
constexpr convFn kTable[kValues][kTargets] = {
    // TSmall, TInt, TDouble, TDec, TReal, TUns, TChar, TVarchar, TDate, TTime, TStamp, TLob
    /* VInt */ {intoSmall<readNum>, intoInt<readNum>, intoDouble<readNum>, intoDec<readNum>, intoReal<readNum>,
                intoUns<readNum>},
    /* VReal */ {intoSmall<readNum>, intoInt<readNum>, intoDouble<readNum>, intoDec<readNum>, intoReal<readNum>,
                 intoUns<readNum>},
    /* VDec */ {decSmall, decInt, decDouble, decDec, decReal, decUns},
    /* VDate */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dateChar, dateVarchar, copyFixed<6>},
    /* VTime */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dateChar, dateVarchar, nullptr, copyFixed<3>},
    /* VStamp */
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dateChar, dateVarchar, nullptr, nullptr, copyFixed<12>},
    /* VChar */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, textChar},
    /* VVarchar */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, textChar, textVarchar},
    /* VLob */
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lobChar, lobVarchar, nullptr, nullptr, nullptr,
     copyFixed<16>},
};

// The table above by client type codes, so that a value's routine is one
// load away from the two codes (the fill's per-value path).
struct CodeTable {
  convFn fn[24][24] = {};
};
static_assert(kValueKinds[1] == VInt && kValueKinds[2] == VInt && kValueKinds[21] == VInt &&
              kValueKinds[3] == VReal && kValueKinds[15] == VReal);
// The numeric routines of one value type, by the numeric targets.
template <NumReader Read>
constexpr convFn kNumeric[TUns + 1] = {intoSmall<Read>, intoInt<Read>,  intoDouble<Read>,
                                       intoDec<Read>,   intoReal<Read>, intoUns<Read>};
constexpr CodeTable kByCode = [] {
  CodeTable t;
  for (int v = 0; v < 24; v++)
    for (int e = 0; e < 24; e++)
      if (kValueKinds[v] >= 0 && kTargetKinds[e] >= 0) t.fn[v][e] = kTable[kValueKinds[v]][kTargetKinds[e]];
  // Numbers of a known type skip readNum's switch (every numeric target
  // takes every number).
  const std::pair<int, const convFn*> typed[] = {{1, kNumeric<readAs<int16_t>>},  {2, kNumeric<readAs<int64_t>>},
                                                 {21, kNumeric<readAs<uint64_t>>}, {3, kNumeric<readAs<double>>},
                                                 {15, kNumeric<readAs<float>>}};
  for (const auto& [v, routines] : typed)
    for (int e = 0; e < 24; e++)
      if (kTargetKinds[e] >= 0 && kTargetKinds[e] <= TUns) t.fn[v][e] = routines[kTargetKinds[e]];
  return t;
}();

}  // namespace

int64_t XFetchFillSqlda(envblock* env, sqlda* pstSqlda, const values* list, int64_t count, int64_t network) {
  const int64_t n = count < pstSqlda->sqln ? count : pstSqlda->sqln;
  for (int64_t i = 0; i < n; i++) {
    const values& v = list[i];
    sqlvar* e = sqlda_var(pstSqlda, static_cast<int>(i));
    if (v.type == 0) {
      if (!e->sqlind) return kNoIndicator;
      put(reinterpret_cast<char*>(e->sqlind), int16_t{-1});
      continue;
    }
    if (e->sqlind) put(reinterpret_cast<char*>(e->sqlind), int16_t{0});
    if (!e->sqldata) continue;
    const uint64_t vt = static_cast<uint64_t>(v.type), et = static_cast<uint64_t>(e->sqltype);
    const convFn fn = vt < 24 && et < 24 ? kByCode.fn[vt][et] : nullptr;
    if (!fn) return valueKind(v.type) < 0 ? kUnknownType : kNotAllowed;
    const int64_t rc = fn(v, e, env, network);
    if (rc < 0) return rc;
  }
  return 0;
}
