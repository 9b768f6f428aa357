// ROUND, INITCAP and the pad functions of the column-expression node over
// whole columns. ROUND is a chain of engine column expressions; INITCAP and
// the pads make one value per row through the row pipeline (qeprow.h).
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/math/cnum.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr ARG kOpRound = 554, kOpMul = 580, kOpDiv = 581, kOpPower = 585;
constexpr uint32_t kNoRange = 273;
constexpr int kTenToThe = 20;  // celem: ten to the power x
constexpr WdbDataType kTenType = decimalT | 0x200;  // the constant 10
constexpr WdbDataType kScaleType = decimalT | 0x10;  // a constant P
constexpr int64_t kScaleBuffer = 82;
constexpr int64_t kDiagMessage = 6;
constexpr int64_t kOverflowCode = -4, kNullCode = -86;
constexpr int64_t kPadMin = 1, kPadMax = 4056;
constexpr uint64_t kPadLoadBytes = 16777216;
constexpr uint64_t kMaxBatch = 262136;

// The column and domain column of an attribute.
CEXV columnOf(envblock* env, AID att) {
  return CEXV{qep_rel_info(env, att, WHAT_ATT_REL_COLS), qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS), VAL{0, nullptr}};
}

// A temporary attribute of the result relation over the double domain.
CEXV scratch(envblock* env, qepNexprto* t) {
  return columnOf(env, qep_rel_create_att(env, *t->plResltRid, utlGetDomainId(env, double_floatT), REL_ATT_NORMAL));
}

std::string text(const VAL& v) { return v.val ? std::string(reinterpret_cast<const char*>(v.val), v.len) : std::string(); }

// The integer at the start of a text (0 when there is none), saturated.
int64_t leadingInt(const char* s) { return strtoll(s, nullptr, 10); }

// Only an empty text is NULL: a one-blank text stays a blank.
int64_t initcapRow(envblock*, void*, const char* const* texts, char* slot) {
  if (texts[0][0] == '\0') return QEP_ROW_NULL;
  XengInitCap(texts[0], slot);
  return static_cast<int64_t>(strlen(slot));
}

// One pad call: which of s, n, p are columns (their index among the texts,
// or -1), their types, the constants' texts, scratch buffers.
struct PadCtx {
  int64_t op;
  int64_t at[3];
  WdbDataType type[3];
  std::string fixed[3];  // the constants' texts
  int64_t n;             // a constant n
  std::string work[3];   // s and p of a row, padded (sized once)
  char out[kPadMax + 1];
  uint64_t L;
};

// A column text of s or p: padded when its type is fixed-length.
const char* padSource(PadCtx* c, int i, const char* const* texts) {
  if (c->at[i] < 0) return c->fixed[i].c_str();
  if (c->type[i] >= varcharT) return texts[c->at[i]];  // varying: as it is
  char* w = c->work[i].data();
  strcpy(w, texts[c->at[i]]);
  CheckPadString(w, c->type[i]);
  return w;
}

int64_t padRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  auto* c = static_cast<PadCtx*>(ctx);
  for (int i = 0; i < 3; i++)
    if (c->at[i] >= 0 && texts[c->at[i]][0] == '\0') return QEP_ROW_NULL;
  const int64_t n = c->at[1] >= 0 ? leadingInt(texts[c->at[1]]) : c->n;
  if (n < kPadMin || n > kPadMax)
    excRaiseState(env, SQLSTATE_OUT_OF_RANGE, kOverflowCode, "integer string length out of range");
  const char* s = padSource(c, 0, texts);
  const char* p = padSource(c, 2, texts);
  if (static_cast<uint64_t>(n) < c->L) return XengPadString(slot, s, n, p, c->op) - slot;
  // The slot holds the result type's longest text; a longer one is cut
  // rather than written past it.
  const auto len = std::min<int64_t>(XengPadString(c->out, s, n, p, c->op) - c->out, static_cast<int64_t>(c->L - 1));
  memcpy(slot, c->out, static_cast<size_t>(len));
  slot[len] = '\0';
  return len;
}

}  // namespace

void CheckPadString(char* Str, WdbDataType Type) {
  if (Type >= varcharT) return;
  const size_t len = WdbTypeBytes(Type);
  size_t have = strlen(Str);
  while (have < len) Str[have++] = ' ';
  Str[have] = '\0';
}

void expRoundNum(envblock* env, qepNexprto* t, CEX* cex, VAL* sel) {
  // P: ten to the power n.
  if (cex->src2.col) {
    CEX power = *cex;
    power.param1 = 0;
    power.param2 = 8;
    power.param3 = kNoRange;
    static const char kTen[] = "10";
    power.src1 = CEXV{0, static_cast<EID>(utlQlType2N(kTenType)), VAL{2, reinterpret_cast<const uint8_t*>(kTen)}};
    const CEXV p = scratch(env, t);
    al_col_expr(env, p.col, p.dom, &power, sel, kOpPower);
    cex->src2 = p;
  } else {
    const std::string n = text(cex->src2.val);
    CNUM x[XCNUM_LEN] = {};
    MSTAT st = asc2ctml(x, n.c_str());
    // The slot form of the scale: the null flag, then the decimal.
    CNUM slot[WDB_SLOT_VALUE + XCNUM_LEN] = {};
    st |= celem(slot + WDB_SLOT_VALUE, x, kTenToThe);
    if (expChkRc(env, st)) excRaiseState(env, SQLSTATE_OVERFLOW, kOverflowCode, "round overflow");
    char* buf = static_cast<char*>(hpAlloc(env, x_CallHeap, kScaleBuffer));
    memset(buf, 0, kScaleBuffer);
    const int64_t len = utlQlVal2N(env, kScaleType, buf, reinterpret_cast<const char*>(slot));
    cex->src2 = CEXV{0, static_cast<EID>(utlQlType2N(kScaleType)), VAL{static_cast<uint64_t>(len), reinterpret_cast<const uint8_t*>(buf)}};
  }
  // A := x * P and B := round(A) run now; only the division may be queued.
  cex->param1 = 0;
  cex->param2 = 52;
  cex->param3 = kNoRange;
  const CEXV a = scratch(env, t);
  al_col_expr(env, a.col, a.dom, cex, sel, kOpMul);
  CEX round{};
  round.param1 = 52;
  round.param2 = 0;
  round.param3 = kNoRange;
  round.src1 = a;
  const CEXV b = scratch(env, t);
  al_col_expr(env, b.col, b.dom, &round, sel, kOpRound);
  cex->src1 = b;
  const CEXV res = columnOf(env, *t->plResltAtt);
  multi_col_expr(env, t->pstMultiExp, res.col, res.dom, cex, sel, kOpDiv);
}

void expInitcap(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t sType) {
  const auto w = static_cast<uint64_t>(utlGetDispSize(static_cast<WdbDataType>(sType)));
  const qepRowCol col{cex->src1.col, cex->src1.dom, w};
  const CEXV res = columnOf(env, *t->plResltAtt);
  qepRowRun(env, qepRowJob{&col, 1, sel->len, res.col, res.dom, (w + 7) & ~uint64_t{7}, 0, false, true, initcapRow, nullptr});
}

void expPadString(envblock* env, qepNexprso* s, qepNexprto* t, CEX* cex, VAL* sel) {
  const CEXV* srcs[3] = {&cex->src1, &cex->src2, &cex->src3};
  PadCtx c{};
  c.op = s->lOper;
  qepRowCol cols[3];
  int64_t nCols = 0;
  for (int i = 0; i < 3; i++) {
    c.at[i] = -1;
    if (i >= s->sNParams) {
      c.fixed[i].assign(1, ' ');  // a missing pad text is a blank (a fill, not a copy GCC 12 misreads)
      continue;
    }
    c.type[i] = static_cast<WdbDataType>(s->astParams()[i].lType);
    if (srcs[i]->col) {
      c.at[i] = nCols;
      const auto w = static_cast<uint64_t>(utlGetDispSize(c.type[i]));
      cols[nCols++] = qepRowCol{srcs[i]->col, srcs[i]->dom, w};
      c.work[i].assign(std::max<uint64_t>(w, WdbTypeBytes(c.type[i]) + 1), '\0');
    } else {
      c.fixed[i] = text(srcs[i]->val);
    }
  }
  XCHECK(env, nCols > 0);
  if (c.at[2] < 0 && c.fixed[2].empty()) excRaiseState(env, SQLSTATE_NULL_IN_NOT_NULL, kNullCode, "zero length string");
  if (c.at[1] < 0) c.n = leadingInt(c.fixed[1].c_str());
  c.L = (static_cast<uint64_t>(utlGetDispSize(static_cast<WdbDataType>(s->lResltType))) + 7) & ~uint64_t{7};
  const uint64_t batch = std::min(kPadLoadBytes / c.L, kMaxBatch);
  const CEXV res = columnOf(env, *t->plResltAtt);
  qepRowRun(env, qepRowJob{cols, nCols, sel->len, res.col, res.dom, c.L, batch, false, true, padRow, &c});
}

namespace {

constexpr uint64_t kDurationSlot = 32;
constexpr int64_t kLdYears = 77, kLdMonths = 78;

// A labeled duration: the factor on the number, the interval type and its
// rounding.
struct Duration {
  const char* factor;  // null: none
  bool divide;
  WdbDataType type;
  int width, digits;
};
constexpr Duration kDurations[] = {
    {"12", false, intervalYMT, 10, 0},       // years, as months
    {nullptr, false, intervalYMT, 10, 0},    // months
    {nullptr, false, intervalDaysT, 12, 0},  // days
    {"3600", false, intervalHMST, 14, 0},    // hours, as seconds
    {"60", false, intervalHMST, 14, 0},      // minutes, as seconds
    {nullptr, false, intervalMicroT, 20, 6}, // seconds
    {"1000000", true, intervalMicroT, 20, 6} // microseconds, as seconds
};

struct DurationCtx {
  const Duration* d;
  CID col, domCol;
};

int64_t durationRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  const Duration& d = *static_cast<DurationCtx*>(ctx)->d;
  CNUM x[XCNUM_LEN] = {};
  MSTAT st = asc2ctml(x, texts[0]);
  if (d.factor) {
    CNUM f[XCNUM_LEN] = {};
    st |= asc2ctml(f, d.factor);
    st |= d.divide ? cdiv(x, x, f) : cmul(x, x, f);
  }
  CNUM value[WDB_SLOT_VALUE + XCNUM_LEN] = {};
  st |= cround(value + WDB_SLOT_VALUE, x, d.width, d.digits);
  if (expChkRc(env, st)) excRaiseState(env, SQLSTATE_OVERFLOW, kOverflowCode, "interval overflow");
  char text[128];
  const int64_t len = utlQlVal2N(env, d.type, text, reinterpret_cast<const char*>(value));
  XCHECK(env, len >= 0 && static_cast<uint64_t>(len) < kDurationSlot);
  memcpy(slot, text, static_cast<size_t>(len) + 1);
  return len;
}

void durationSubset(envblock* env, void* ctx) {
  auto* c = static_cast<DurationCtx*>(ctx);
  DomIndexQbd(env, c->col, c->domCol);
}

}  // namespace

void DomIndexQbd(envblock* env, CID Cid, CID DomCid) {
  const SID sel = qep_rel_create_sel(env);
  const CID selCol = qep_rel_info(env, sel, WHAT_SEL_MASK);
  ParallelCtrl* const kept = env->pParaCtrl;
  env->pParaCtrl = nullptr;  // the two calls below run without workers
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        al_col_entities(env, selCol, Cid, 0);
        al_dom_subset(env, DomCid, 0, selCol);
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->pParaCtrl = kept;
        qep_rel_remove(env, sel, REL_REMOVE_SELECTOR);
      });
}

void expCalcDuration(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp) {
  XCHECK(env, lOp >= kLdYears && lOp < kLdYears + static_cast<int64_t>(std::size(kDurations)));
  const qepRowCol col{cex->src1.col, cex->src1.dom, static_cast<uint64_t>(utlGetDispSize(unsignedT))};
  const CEXV res = columnOf(env, *t->plResltAtt);
  DurationCtx c{&kDurations[lOp - kLdYears], res.col, res.dom};
  qepRowJob job{&col, 1, sel->len, res.col, res.dom, kDurationSlot, 0, false, false, durationRow, &c};
  if (lOp == kLdYears || lOp == kLdMonths) job.afterIndexes = durationSubset;
  qepRowRun(env, job);
}

namespace {

constexpr int64_t kDateValues = 166, kTimestampValues = 167;
constexpr uint64_t kDaySlot = 16;
constexpr int64_t kNotAvailableCode = -64;

// FIRST_DAY or LAST_DAY of one constant, as a stored tree: the operator
// node (operator, self-relative link to the operand, argument type), then
// the constant (tag, type, value slot) whose slot each row rewrites.
struct DayTree {
  int64_t op, operand, argType;
  int64_t tag, type;
  int64_t isNull;
  int64_t value[2];  // a date or a timestamp
};
static_assert(offsetof(DayTree, tag) == 24 && offsetof(DayTree, isNull) == 40);

struct DayCtx {
  DayTree tree;
  WdbDataType arg;
};

int64_t dayRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  if (texts[0][0] == '\0') return QEP_ROW_NULL;
  auto* c = static_cast<DayCtx*>(ctx);
  c->tree.isNull = 0;
  memset(c->tree.value, 0, sizeof c->tree.value);
  utlNVal2Ql(env, c->arg, reinterpret_cast<char*>(&c->tree.isNull), texts[0], 0);
  env->error = 0;
  d_type res{};
  expCalcExpr(env, reinterpret_cast<const char*>(&c->tree), nullptr, &res, dateT);
  expCalcError(env);
  if (res.lIsNull) return QEP_ROW_NULL;
  return utlQlVal2N(env, dateT, slot, reinterpret_cast<const char*>(&res));
}

}  // namespace

void expCalcDay(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp) {
  const int64_t vtype = al_dom_info(env, cex->src1.dom, DOM_INFO_TYPE);
  if (vtype != kDateValues && vtype != kTimestampValues)
    excRaiseState(env, SQLSTATE_NOT_SUPPORTED, kNotAvailableCode, "feature temporarily not available");
  DayCtx c{};
  c.arg = vtype == kDateValues ? dateT : timestampT;
  c.tree = DayTree{lOp, offsetof(DayTree, tag), c.arg, semTAG_PCON, c.arg, 0, {0, 0}};
  const qepRowCol col{cex->src1.col, cex->src1.dom, static_cast<uint64_t>(utlGetDispSize(c.arg))};
  const CEXV res = columnOf(env, *t->plResltAtt);
  qepRowRun(env, qepRowJob{&col, 1, sel->len, res.col, res.dom, kDaySlot, 0, false, true, dayRow, &c});
}
