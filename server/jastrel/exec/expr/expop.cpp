// expCal's dispatch: one table of operator descriptors, the arithmetic and
// the numeric functions. A code outside the table records EXP_NOT_EVALUATED:
// no operator computes from operands it did not read.
#include <array>
#include <cstring>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/wdbtype.h"

using namespace expint;

namespace {

constexpr int64_t OP_PLUS = 51, OP_MINUS = 52, OP_TIMES = 53, OP_DIV = 54, OP_INTDIV = 85;

// Engine expression operations of date and interval arithmetic, and the
// parameters every such call passes (no digits, 20 fraction digits, no range).
constexpr ARG ENG_ADD = 578, ENG_SUB = 579, ENG_MUL = 580, ENG_DIV = 581;
constexpr uint32_t ENG_RANGE_NONE = 273;
constexpr int64_t ENG_VALUE_BYTES = 82;

bool failed(envblock* env, MSTAT st) { return expChkRc(env, st) != 0; }

// A status no valid decimal operand can give.
void internal(MSTAT st) {
  const bool bStatusOk = (st & ~(MS_CUT | MS_UNDERFLOW)) == 0;
  XASSERT(bStatusOk);
}

// A number holds the decimal form whatever numeric type it carries: an
// arithmetic step leaves its declared type on a decimal result.
bool numeric_work(const Expr_t& v) {
  const uint32_t kind = kind_of(code_of(v.sType));
  return kind == decimalT || kind == intervalT || kind == smallintT || kind == integerT || kind == unsignedT ||
         kind == floatT || kind == double_floatT;
}

const CNUM* zero() {
  static const std::array<CNUM, CNUM_LEN> z = [] {
    std::array<CNUM, CNUM_LEN> a{};
    bin2ctml(a.data(), 0);
    return a;
  }();
  return z.data();
}
// Decimals order as byte strings.
int sign_of(const CNUM* x) {
  const int c = strcmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(zero()));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- Operators over evaluated operands -------------------------------------------------

using ApplyFn = void (*)(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, int64_t arg);
using SelfFn = void (*)(envblock* env, const char* node, Expr_t* ret, void* thread);

void arith(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, int64_t op) {
  ret->sType = word(node, semBINARY_FUNC_origType1);
  expCalcArith(env, &v[0], op, &v[1], ret);
  // An integer step gives an integer, rounded as its column form would be,
  // before an enclosing step reads it.
  const int64_t t = ret->sType;
  const uint32_t k = kind_of(code_of(t));
  if (env->error || ret->lIsNull || (k != smallintT && k != integerT && k != unsignedT)) return;
  d_type r;
  memset(&r, 0, sizeof r);
  expRecover(env, t, &r, ret);
  if (env->error) return;
  alignas(8) char slot[64] = {};
  expCreateEngVal(env, &r, slot, t);
  expMakeExprVal(env, ret, slot, t);
  ret->sType = t;
}

void pi(envblock* /*env*/, const char* /*node*/, const Expr_t* /*v*/, Expr_t* ret, int64_t /*arg*/) {
  internal(ctmlconst(ret->uValue.dec, 3));
}

void sign(envblock* /*env*/, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t /*arg*/) {
  internal(bin2ctml(ret->uValue.dec, sign_of(v[0].uValue.dec)));
}

void floor_ceiling(envblock* /*env*/, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t ceilf) {
  internal(cintpart(ret->uValue.dec, v[0].uValue.dec, static_cast<int>(ceilf)));
}

void absolute(envblock* /*env*/, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t /*arg*/) {
  if (sign_of(v[0].uValue.dec) < 0)
    internal(cneg(ret->uValue.dec, v[0].uValue.dec));
  else
    memcpy(ret->uValue.dec, v[0].uValue.dec, sizeof ret->uValue.dec);
}

void elem(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t what) {
  failed(env, celem(ret->uValue.dec, v[0].uValue.dec, static_cast<int>(what)));
}

void elem2(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t what) {
  failed(env, celem2(ret->uValue.dec, v[0].uValue.dec, v[1].uValue.dec, static_cast<int>(what)));
}

// x to d digits: scaled by ten to the d, rounded half away from zero (ROUND)
// or cut (TRUNCATE) on the magnitude, scaled back, the sign restored.
void round_truncate(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t truncate) {
  CNUM x[XCNUM_LEN + 2], p[XCNUM_LEN + 2], y[XCNUM_LEN + 2];
  const bool negative = sign_of(v[0].uValue.dec) < 0;
  if (negative)
    internal(cneg(x, v[0].uValue.dec));
  else
    memcpy(x, v[0].uValue.dec, sizeof x);
  if (failed(env, celem(p, v[1].uValue.dec, 20)) || failed(env, cmul(y, x, p))) return;
  if (failed(env, truncate ? cintpart(y, y, 0) : cround(y, y, 50, 0))) return;
  internal(cdiv(ret->uValue.dec, y, p));
  if (negative) internal(cneg(ret->uValue.dec, ret->uValue.dec));
}

// The first operand, then the further ones while the value is NULL. A first
// operand that divided by zero counts as NULL.
void value_of_list(envblock* env, const char* node, Expr_t* ret, void* thread) {
  Expr_t value;
  memset(&value, 0, sizeof value);
  expCal(env, linked(node, 1), &value, thread);
  if (env->error == 194) {
    env->error = 0;
    memset(&value, 0, sizeof value);
    value.lIsNull = 1;
  } else if (env->error) {
    return;
  }
  for (const char* item = linked(node, 2); value.lIsNull && item; item = linked(item, 1)) {
    memset(&value, 0, sizeof value);
    expCal(env, linked(item, 2), &value, thread);
    if (env->error) return;
  }
  *ret = value;
}

void expression_header(envblock* env, const char* node, Expr_t* ret, void* thread) {
  expCal(env, linked(node, semPSM_EXPR_rpExpr), ret, thread);
}
void scalar_wrapper(envblock* env, const char* node, Expr_t* ret, void* thread) {
  expCal(env, linked(node, 1), ret, thread);
}

void concat(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, int64_t /*arg*/) {
  if (!character_class(code_of(v[0].sType)) || !character_class(code_of(v[1].sType))) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  const int64_t n = v[0].sLength + v[1].sLength;
  auto* text = static_cast<char*>(hpAlloc(env, x_CallHeap, n + 1));
  memcpy(text, v[0].uValue.p, static_cast<size_t>(v[0].sLength));
  memcpy(text + v[0].sLength, v[1].uValue.p, static_cast<size_t>(v[1].sLength));
  text[n] = 0;
  ret->uValue.p = text;
  ret->sLength = n;
  ret->sType = characterT | n;  // so that a string function over it reads it as text
}

// ---- The table --------------------------------------------------------------------------

struct expOpDesc {
  int64_t lCode;
  int8_t nOperands;      // evaluated by the frame, in the order of aWords
  int8_t aWords[3];      // link words of the operands, in evaluation order
  bool bNumeric;         // the operands must be numbers
  ApplyFn apply;         // over the operands' values
  SelfFn self;           // or the node fetches and evaluates what it needs
  int64_t lArg;
  OpFn op = nullptr;     // or over the operands' values and the thread memory
  uint8_t intOperands = 0;  // bit i: operand i is read only through work_int32
};

constexpr expOpDesc unary(int64_t code, ApplyFn fn, int64_t arg = 0) { return {code, 1, {1, 0}, true, fn, nullptr, arg}; }
constexpr expOpDesc binary(int64_t code, ApplyFn fn, int64_t arg, int8_t first = 1, int8_t second = 2) {
  return {code, 2, {first, second}, true, fn, nullptr, arg};
}
constexpr expOpDesc node_op(int64_t code, SelfFn fn) { return {code, 0, {0, 0}, false, nullptr, fn, 0}; }
// Operands of the words given, in that order (none: the node alone).
constexpr expOpDesc row(int64_t code, OpFn fn, int64_t arg, int8_t w1 = 1, int8_t w2 = 0, int8_t w3 = 0) {
  return {code, static_cast<int8_t>(w3 ? 3 : w2 ? 2 : w1 ? 1 : 0), {w1, w2, w3}, false, nullptr, nullptr, arg, fn};
}
// A row whose operands of the mask's bits (in evaluation order) are positions,
// lengths or counts: an integer leaf is fetched without the decimal.
constexpr expOpDesc int_row(int64_t code, OpFn fn, int64_t arg, uint8_t mask, int8_t w1 = 1, int8_t w2 = 0,
                            int8_t w3 = 0) {
  expOpDesc d = row(code, fn, arg, w1, w2, w3);
  d.intOperands = mask;
  return d;
}

constexpr expOpDesc kOps[] = {
    // Arithmetic: word 3 holds the type that selects it.
    {OP_PLUS, 2, {1, 2}, false, arith, nullptr, OP_PLUS},
    {OP_MINUS, 2, {1, 2}, false, arith, nullptr, OP_MINUS},
    {OP_TIMES, 2, {1, 2}, false, arith, nullptr, OP_TIMES},
    {OP_DIV, 2, {1, 2}, false, arith, nullptr, OP_DIV},
    {OP_INTDIV, 2, {1, 2}, false, arith, nullptr, OP_INTDIV},
    {1079, 2, {1, 2}, false, concat, nullptr, 0},  // OP_CONCAT
    // Numeric functions.
    {1169, 0, {0, 0}, false, pi, nullptr, 0},  // OP_PI
    unary(5724, sign),                          // OP_SIGN
    unary(5726, floor_ceiling, 0),              // OP_FLOOR
    unary(5725, floor_ceiling, 1),              // OP_CEILING
    unary(5723, absolute),                      // OP_ABSOLUTE
    unary(5727, elem, 22),                      // OP_FACTORIAL
    unary(5722, elem, 23),                      // OP_SQRT
    unary(5714, elem, 18),                      // OP_EXPONENT
    unary(5709, elem, 19),                      // OP_LOGLN
    unary(5713, elem, 21),                      // OP_LOG10
    unary(5731, elem, 1),                       // OP_SIN
    unary(5732, elem, 4),                       // OP_SIND
    unary(5733, elem, 13),                      // OP_SINH
    unary(5734, elem, 0),                       // OP_COS
    unary(5735, elem, 3),                       // OP_COSD
    unary(5736, elem, 12),                      // OP_COSH
    unary(5737, elem, 2),                       // OP_TAN
    unary(5738, elem, 5),                       // OP_TAND
    unary(5739, elem, 14),                      // OP_TANH
    unary(5740, elem, 7),                       // OP_ASIN
    unary(5741, elem, 10),                      // OP_ASIND
    unary(5742, elem, 16),                      // OP_ASINH
    unary(5743, elem, 6),                       // OP_ACOS
    unary(5744, elem, 9),                       // OP_ACOSD
    unary(5745, elem, 15),                      // OP_ACOSH
    unary(5746, elem, 8),                       // OP_ATAN
    unary(5747, elem, 11),                      // OP_ATAND
    unary(5748, elem, 17),                      // OP_ATANH
    binary(1075, elem2, 3),                     // OP_POWER
    binary(1166, elem2, 8),                     // OP_MOD
    binary(1205, elem2, 2),                     // OP_LOGB
    binary(5685, elem2, 0),                     // OP_ATAN2
    binary(5686, elem2, 1),                     // OP_ATAN2D
    binary(5687, elem2, 5),                     // OP_GCD
    binary(5688, elem2, 6),                     // OP_LCM
    binary(5689, elem2, 4, 2, 1),               // OP_NTHROOT: the root's degree is word 2
    binary(1167, round_truncate, 0),            // OP_ROUND
    binary(1168, round_truncate, 1),            // OP_TRUNCATE
    node_op(1144, value_of_list),               // OP_VALUE
    // Conversions.
    row(71, conv_copy, 0),                      // OP_DECIMAL
    row(1201, conv_copy, 0),                    // OP_DECIMAL2
    row(1202, conv_copy, 0),                    // OP_DECIMAL3
    row(72, conv_float, 0),                     // OP_FLOAT
    row(73, conv_integer, 0),                   // OP_INTEGER
    row(1206, conv_float2, 0, 1, 2),            // OP_FLOAT2
    row(74, conv_time, 0),                      // OP_TIME
    row(75, conv_timestamp, 0, 1, 2),           // OP_TIMESTAMP
    row(87, conv_timestamp1, 0),                // OP_TIMESTAMP1
    // Date construction: a value, a text by a picture (picture first), parts.
    row(1143, date_of_value, 0),                // OP_DATE1
    row(1141, date_by_picture, 0, 2, 1),
    row(1074, date_of_parts, 0, 3, 2, 1),       // OP_DATE3: year, day, month
    // Date and time parts.
    row(5701, date_part, 5701),                 // OP_DAY
    row(5702, date_part, 5702),                 // OP_MONTH
    row(5703, date_part, 5703),                 // OP_YEAR
    row(5704, date_part, 5704),                 // OP_HOUR
    row(5705, date_part, 5705),                 // OP_MINUTE
    row(5706, date_part, 5706),                 // OP_SECOND
    row(5707, date_part, 5707),                 // OP_MICROSECOND
    // Calendar.
    row(5710, month_end, 0),                    // OP_FIRSTDAY
    row(5711, month_end, 1),                    // OP_LASTDAY
    row(5715, day_number_op, 5715),             // OP_QUARTERBEG
    row(5717, day_number_op, 5717),             // OP_YEARBEG
    row(5718, day_number_op, 5718),             // OP_QUARTER
    row(5719, day_number_op, 5719),             // OP_WEEKDAY
    row(5720, day_number_op, 5720),             // OP_DAYOFYEAR
    row(5721, day_number_op, 5721),             // OP_WEEKOFYEAR
    row(56, between_dates, 0, 2, 1),            // OP_AGE
    row(1176, between_dates, 1, 2, 1),          // OP_MONSBTWN
    row(1181, between_dates, 2, 2, 1),          // OP_WKSBTWN
    row(86, age_from_today, 0),                 // OP_AGE1
    // Labeled durations.
    row(77, labeled_duration, 77),              // OP_LDYEARS
    row(78, labeled_duration, 78),              // OP_LDMONTHS
    row(79, labeled_duration, 79),              // OP_LDDAYS
    row(80, labeled_duration, 80),              // OP_LDHOURS
    row(81, labeled_duration, 81),              // OP_LDMINUTES
    row(82, labeled_duration, 82),              // OP_LDSECONDS
    row(83, labeled_duration, 83),              // OP_LDMICROSECONDS
    // Strings (1187 OP_REVCHAR has no row: it would return its buffer unwritten).
    row(5712, str_length, 0),                   // OP_LENGTH
    row(1175, str_index, 0, 1, 2),              // OP_CHARINDEX
    row(1185, str_find, 0, 1, 2),               // OP_FINDANY
    row(1186, str_find, 1, 1, 2),               // OP_FINDNOTIN
    row(5729, str_ascii, 0),                    // OP_ASCII
    int_row(5728, str_chr, 0, 1),               // OP_CHR
    row(1082, str_case, 576),                   // OP_UPPER
    row(1087, str_case, 577),                   // OP_LOWER
    row(5730, str_initcap, 0),                  // OP_INITCAP
    row(1158, str_hex, 0),                      // OP_HEX
    row(1135, str_encrypt, 0),                  // OP_ENCRYPT
    row(1136, str_decrypt, 0),                  // OP_DECRYPT
    row(1126, str_trim, 3, 1, 2),               // OP_TRIM: both ends
    row(1162, str_trim, 1, 1, 2),               // OP_LEADTRIM
    row(1203, str_trim, 2, 1, 2),               // OP_TRAILTRIM
    int_row(1210, str_pad, 1210, 2, 1, 2, 3),   // OP_LPAD
    int_row(1211, str_pad, 1211, 2, 1, 2, 3),   // OP_RPAD
    int_row(1078, str_mid, 0, 2, 1, 2),         // OP_MID
    int_row(1200, str_mid, 1, 6, 1, 2, 3),      // OP_MID3
    row(1174, str_replicate, 0),                // OP_REPLICATE
    row(1122, str_digits, 0),                   // OP_DIGITS
    row(1142, str_char, 0),                     // OP_CHAR
    row(1188, str_char, 1, 1, 2),               // OP_PICCHAR
    // Operands and control nodes.
    node_op(1043, constant),
    node_op(1117, special_register),
    node_op(1096, host_variable),
    node_op(2106, routine_variable),
    node_op(2107, column_reference),
    node_op(140, column_reference),
    node_op(2186, column_reference),
    node_op(2166, column_reference),
    node_op(2093, routine_call),
    node_op(2109, case_value),
    node_op(1080, generated_key),
    node_op(2105, expression_header),
    node_op(1207, scalar_wrapper),
};

constexpr int64_t kCodeLimit = 5749;
constexpr auto kIndex = [] {
  std::array<uint8_t, kCodeLimit> index{};
  for (size_t i = 0; i < std::size(kOps); ++i) index[static_cast<size_t>(kOps[i].lCode)] = static_cast<uint8_t>(i + 1);
  return index;
}();
static_assert(std::size(kOps) < 255);

const expOpDesc* find_op(int64_t code) {
  if (code <= 0 || code >= kCodeLimit) return nullptr;
  const uint8_t i = kIndex[static_cast<size_t>(code)];
  return i ? &kOps[i - 1] : nullptr;
}

// The engine's expression operation over two constant sources: each operand
// in engine form, the result read back as a value of rp's type.
void engine_arith(envblock* env, const Expr_t* dp1, int64_t op, const Expr_t* dp2, Expr_t* rp) {
  const uint32_t type = code_of(rp->sType);
  char text[2][ENG_VALUE_BYTES] = {};
  CEX cex{};
  cex.param1 = 0;
  cex.param2 = 20;
  cex.param3 = ENG_RANGE_NONE;
  CEXV* src[2] = {&cex.src1, &cex.src2};
  const Expr_t* in[2] = {dp1, dp2};
  for (int k = 0; k < 2; ++k) {
    uint32_t t = code_of(in[k]->sType);
    int64_t n = 0;
    if (t == EXP_WORK_DECIMAL) {
      // An untyped number: its text with every fraction digit it may need.
      t = decimalT;
      if (failed(env, expCtml2asc(text[k], in[k]->uValue.dec, 0, 20))) return;
      const char* s = text[k];
      while (*s == ' ') ++s;
      memmove(text[k], s, strlen(s) + 1);
      n = static_cast<int64_t>(strlen(text[k]));
    } else {
      alignas(8) char slot[64] = {};
      d_type r;
      memset(&r, 0, sizeof r);
      expRecover(env, t, &r, in[k]);
      if (env->error) return;
      expCreateEngVal(env, &r, slot, t);
      n = utlQlVal2Corvane(env, static_cast<WdbDataType>(t), text[k], slot, 0);
    }
    src[k]->col = 0;
    src[k]->dom = utlQlType2N(static_cast<WdbDataType>(t));
    src[k]->val = VAL{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text[k])};
  }
  char answer[ENG_VALUE_BYTES] = {};
  VAL result{sizeof answer, reinterpret_cast<const uint8_t*>(answer)};
  const ARG operation = op == OP_PLUS ? ENG_ADD : op == OP_MINUS ? ENG_SUB : op == OP_TIMES ? ENG_MUL : ENG_DIV;
  al_col_expr(env, 0, 0, &cex, &result, operation);
  answer[sizeof answer - 1] = 0;
  alignas(8) char slot[64] = {};
  utlNVal2Ql(env, static_cast<WdbDataType>(type), slot, answer, 0);
  expMakeExprVal(env, rp, slot, type);
}

// The operand at node for work_int32: a constant or host variable of an
// integer type whose value has at most ten digits directly as EXP_WORK_INT
// (NULL as NULL), anything else through expCal as the decimal.
void int_operand(envblock* env, const char* node, Expr_t* ret, void* thread) {
  constexpr int64_t kTenDigits = 9999999999;
  const int64_t tag = node ? read_at<int64_t>(node) : 0;
  const char* slot = nullptr;
  int64_t type = 0;
  if (tag == semTAG_PCON) {
    slot = node + semPCON_isnull * 8;
    type = word(node, semPCON_type);
  } else if (tag == semTAG_HOSTVAR && thread) {
    slot = static_cast<const char*>(thread) + word(node, semHOSTVAR_sequence);
    type = word(node, semHOSTVAR_type);
  }
  const uint32_t kind = slot ? kind_of(code_of(type)) : 0;
  int64_t x = 0;
  if (kind == smallintT) {
    x = read_at<int16_t>(slot + 8);
  } else if (kind == integerT) {
    x = read_at<int64_t>(slot + 8);
  } else if (kind == unsignedT) {
    const auto u = read_at<uint64_t>(slot + 8);
    x = u > static_cast<uint64_t>(kTenDigits) ? kTenDigits + 1 : static_cast<int64_t>(u);
  } else {
    expCal(env, node, ret, thread);
    return;
  }
  ret->lIsNull = read_at<int64_t>(slot);
  if (!ret->lIsNull && (x > kTenDigits || x < -kTenDigits)) {
    expCal(env, node, ret, thread);  // beyond ten digits the decimal's rounding decides
    return;
  }
  ret->sType = EXP_WORK_INT;
  memcpy(ret->uValue.dec, &x, sizeof x);
}

// An operand as expCal would give it; the two common leaves are fetched
// without the table.
void operand_value(envblock* env, const char* node, Expr_t* ret, void* thread) {
  const int64_t tag = node ? read_at<int64_t>(node) : 0;
  const uint32_t type = tag == semTAG_HOSTVAR ? code_of(word(node, semHOSTVAR_type))
                        : tag == semTAG_PCON ? code_of(word(node, semPCON_type))
                                      : 0;
  if (character_class(type) && (tag == semTAG_PCON || thread)) {
    text_value(ret,
               tag == semTAG_PCON ? node + semPCON_isnull * 8
                           : static_cast<const char*>(thread) + word(node, semHOSTVAR_sequence),
               type);
    return;
  }
  if (tag == semTAG_HOSTVAR || tag == semTAG_PCON) {
    ret->sType = EXP_WORK_DECIMAL;
    (tag == semTAG_HOSTVAR ? host_variable : constant)(env, node, ret, thread);
    return;
  }
  expCal(env, node, ret, thread);
}

}  // namespace

int64_t expCalcArith(envblock* envptr, const Expr_t* dp1, int64_t op, const Expr_t* dp2, Expr_t* rp) {
  if (dp1->lIsNull || dp2->lIsNull) {
    rp->lIsNull = 1;
    return 0;
  }
  const uint32_t type = code_of(rp->sType);
  if ((type > double_floatT && type <= 0x500FFFF) || kind_of(type) == intervalT) {
    engine_arith(envptr, dp1, op, dp2, rp);
    return envptr->error ? -envptr->error : 0;
  }
  if (!numeric_work(*dp1) || !numeric_work(*dp2)) {
    envptr->error = EXP_NOT_EVALUATED;
    return -EXP_NOT_EVALUATED;
  }
  const CNUM* x = dp1->uValue.dec;
  const CNUM* y = dp2->uValue.dec;
  CNUM* z = rp->uValue.dec;
  MSTAT st = 0;
  switch (op) {
    case OP_PLUS:
      st = cadd(z, x, y);
      break;
    case OP_MINUS:
      st = csub(z, x, y);
      break;
    case OP_TIMES:
      st = cmul(z, x, y);
      break;
    case OP_DIV:
      st = cdiv(z, x, y);
      break;
    case OP_INTDIV: {
      CNUM q[XCNUM_LEN + 8];
      st = cdiv(q, x, y);
      if (!(st & (MS_DIVZERO | MS_UNDEF | MS_OVERFLOW))) st |= cintpart(z, q, sign_of(q) < 0 ? 1 : 0);
      break;
    }
    default:
      break;
  }
  if (failed(envptr, st)) return -envptr->error;
  return 0;
}

void expCal(envblock* envptr, const char* pcExprTree, Expr_t* pstReturnVal, void* pcThreadStObj) {
  pstReturnVal->sType = EXP_WORK_DECIMAL;
  const expOpDesc* d = find_op(pcExprTree ? read_at<int64_t>(pcExprTree) : 0);
  if (!d) {
    envptr->error = EXP_NOT_EVALUATED;
    return;
  }
  if (d->self) {
    d->self(envptr, pcExprTree, pstReturnVal, pcThreadStObj);
    return;
  }
  Expr_t v[3];
  for (int i = 0; i < d->nOperands; ++i) {
    memset(&v[i], 0, sizeof v[i]);
    const char* operand = linked(pcExprTree, d->aWords[i]);
    if (d->intOperands & (1u << i))
      int_operand(envptr, operand, &v[i], pcThreadStObj);
    else
      operand_value(envptr, operand, &v[i], pcThreadStObj);
    if (envptr->error) return;
    if (v[i].lIsNull) {
      pstReturnVal->lIsNull = 1;
      return;
    }
    if (d->bNumeric && !numeric_work(v[i])) {
      envptr->error = EXP_NOT_EVALUATED;
      return;
    }
  }
  if (d->op)
    d->op(envptr, pcExprTree, v, pstReturnVal, pcThreadStObj, d->lArg);
  else
    d->apply(envptr, pcExprTree, v, pstReturnVal, d->lArg);
}
