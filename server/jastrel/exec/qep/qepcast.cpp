// Casts of the column-expression node over whole columns. Conversions the
// engine does over a column (text or number to number, number to text) are
// engine column expressions; dates, times and timestamps go value by value
// through the row pipeline with the SQL layer's converters.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

constexpr int64_t kDiagMessage = 6;
constexpr int64_t kNotAvailableCode = -64, kBadPictureCode = -11;
constexpr int64_t kUnsignedV = 163, kIntegerV = 164, kNumericV = 165, kTimestampV = 167, kIntervalV = 168;
constexpr int64_t kCharFirstV = 169, kCharLastV = 174;
constexpr uint32_t kNoRange = 273;
constexpr ARG kOpAssignNum = 554, kOpTextToNum = 568, kOpNumToText = 571, kOpIntervalToNum = 575;
constexpr ARG kOpMod = 590;
constexpr uint64_t kDateSlot = 16, kTimeSlot = 24, kTimestampSlot = 32;
constexpr int64_t kDecimalBuf = 82;

constexpr char kBadDate[] = "invalid character representation of a date";
constexpr char kBadTimestamp[] = "invalid character representation of a timestamp";
constexpr char kBadInts[] = "invalid integer representation of a date";

[[noreturn]] void notAvailable(envblock* env) {
  excRaiseState(env, SQLSTATE_NOT_SUPPORTED, kNotAvailableCode, "feature temporarily not available");
}
[[noreturn]] void badPicture(envblock* env) {
  excRaiseState(env, SQLSTATE_BAD_PICTURE, kBadPictureCode, "invalid picture string");
}

bool isText(int64_t vt) { return vt >= kCharFirstV && vt <= kCharLastV; }

int64_t valueType(envblock* env, const CEXV& v) { return al_dom_info(env, v.dom, DOM_INFO_TYPE); }

// The result column and its domain column of the attribute in *plResltAtt.
void resultColumns(envblock* env, const qepNexprto* t, CID* col, CID* dom) {
  const AID att = *t->plResltAtt;
  *col = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
  *dom = qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
}

// The decimal number at the start of text (leading blanks, an optional
// sign, digits).
int64_t leadingNumber(const char* text) {
  while (*text == ' ') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t v = 0;
  while (*text >= '0' && *text <= '9' && v < INT64_MAX / 10) v = v * 10 + (*text++ - '0');
  return negative ? -v : v;
}
// The number of the timestamp text's field at [from, to).
int64_t tsField(const char* text, size_t from, size_t to) {
  char cut[8] = {};
  const size_t n = strnlen(text, to);
  if (n > from) memcpy(cut, text + from, n - from);
  return leadingNumber(cut);
}

// A constant source's engine text, terminated, into out (cap bytes).
void constantText(const CEXV& v, char* out, size_t cap) {
  XASSERT(v.col == 0 && v.val.val);
  const size_t n = v.val.len < cap - 1 ? v.val.len : cap - 1;
  memcpy(out, v.val.val, n);
  out[n] = 0;
}

// Parses the constant picture of src as a date (XPIC_DATE) or time picture.
void parsePicture(envblock* env, const CEXV& src, int kind, uint16_t* pic) {
  char text[128];
  constantText(src, text, sizeof text);
  if (xparsepic(text, kind, pic) < 0 || xpicsize(pic) < 1) badPicture(env);
}

// The text length of the session's default date or time form.
uint64_t defaultLength(envblock* env, bool date) {
  const userctrl* u = env->xactive;
  if (u && (date ? u->defdate : u->deftime) == 4) {
    const int size = xpicsize(date ? u->datepic : u->timepic);
    if (size > 1) return static_cast<uint64_t>(size - 1);
  }
  return date ? 10 : 8;
}

// Binds text as a date, time or timestamp; a flag a former scan left
// would fail it.
int64_t bind(envblock* env, const char* text, char* slot, WdbDataType target, WdbDataType textType) {
  env->error = 0;
  return expBindChar(env, text, slot, target, textType, static_cast<int64_t>(strlen(text)));
}

[[noreturn]] void badBind(envblock* env, int64_t code, const char* text) {
  excRaiseState(env, SQLSTATE_OVERFLOW, code, text);
}

// A SQL slot of type into engine form in the load slot (L bytes).
int64_t toEngine(envblock* env, WdbDataType type, const char* sqlSlot, char* slot, uint64_t L) {
  char text[96];
  const int64_t n = utlQlVal2N(env, type, text, sqlSlot);
  XCHECK(env, n >= 0 && static_cast<uint64_t>(n) <= L);
  memcpy(slot, text, static_cast<size_t>(n));
  return n;
}

void runRows(envblock* env, const qepRowCol* cols, int64_t n, const VAL* sel, const qepNexprto* t, uint64_t L, qepRowFn fn,
             void* ctx) {
  CID dst, ddom;
  resultColumns(env, t, &dst, &ddom);
  qepRowRun(env, qepRowJob{cols, n, static_cast<CID>(sel->len), dst, ddom, L, 0, false, false, fn, ctx});
}

// ---- DATE and TIME ----

struct DateJob {
  int64_t op;
  WdbDataType readAs;
  const uint16_t* pic;
};

int64_t dateRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  const auto* j = static_cast<const DateJob*>(ctx);
  char date[16] = {};
  Cor2Date(env, j->op, j->readAs, texts[0], j->pic, date);
  return toEngine(env, dateT, date, slot, kDateSlot);
}

struct TimeJob {
  WdbDataType readAs;
};

int64_t timeRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  const auto* j = static_cast<const TimeJob*>(ctx);
  char time[16] = {};
  if (j->readAs == timestampT) {
    time[8] = static_cast<char>(tsField(texts[0], 9, 11));
    time[9] = static_cast<char>(tsField(texts[0], 11, 13));
    time[10] = static_cast<char>(tsField(texts[0], 13, 15));
  } else {
    const int64_t rc = bind(env, texts[0], time, timeT, j->readAs);
    if (rc != 0) badBind(env, rc, kBadDate);
  }
  return toEngine(env, timeT, time, slot, kTimeSlot);
}

int64_t timestampRow(envblock* env, void*, const char* const* texts, char* slot) {
  char ts[24] = {};
  const int64_t rc = bind(env, texts[0], ts, timestampT, characterT | 26);
  if (rc != 0) badBind(env, rc, kBadTimestamp);
  return toEngine(env, timestampT, ts, slot, kTimestampSlot);
}

// ---- DATE of three integers ----

struct IntsJob {
  int64_t column[3];  // the parameter's index among the fetched texts, or -1
  int64_t value[3];   // a constant parameter's integer
};

int64_t intsRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  const auto* j = static_cast<const IntsJob*>(ctx);
  int64_t v[3];
  for (int i = 0; i < 3; i++) {
    if (j->column[i] < 0) {
      v[i] = j->value[i];
      continue;
    }
    const char* text = texts[j->column[i]];
    if (!text[0]) return QEP_ROW_NULL;
    v[i] = leadingNumber(text);
  }
  char text[80];
  snprintf(text, sizeof text, "%" PRId64 "/%" PRId64 "/%" PRId64, v[0], v[1], v[2]);
  char date[16] = {};
  const int64_t rc = bind(env, text, date, dateT, characterT | 64);
  if (rc != 0) badBind(env, rc, kBadInts);
  return toEngine(env, dateT, date, slot, kDateSlot);
}

// ---- Numbers ----

// An exact decimal constant in engine form, in the call heap.
CEXV decimalConstant(envblock* env, int64_t value) {
  char* buf = static_cast<char*>(hpAlloc(env, x_CallHeap, kDecimalBuf));
  const int n = snprintf(buf, kDecimalBuf, "%" PRId64, value);
  return CEXV{0, static_cast<EID>(kNumericV), VAL{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(buf)}};
}

// One engine step run at once into a new temporary attribute over the
// built-in decimal domain; answers that attribute as a source.
struct Step {
  envblock* env;
  const qepNexprto* t;
  VAL* sel;
  CEXV temp(ARG op, CEXV a, CEXV b, uint32_t width, uint32_t frac) {
    const AID att = qep_rel_create_att(env, *t->plResltRid, utlGetDomainId(env, decimalT), REL_ATT_NORMAL);
    const CID col = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
    const CID dom = qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
    CEX cex{};
    cex.param1 = width;
    cex.param2 = frac;
    cex.param3 = kNoRange;
    cex.src1 = a;
    cex.src2 = b;
    al_col_expr(env, col, dom, &cex, sel, op);
    return CEXV{col, dom, VAL{0, nullptr}};
  }
};

// The interval column src as a number into the result column: whole
// seconds of an interval of hours, minutes and seconds (with microseconds
// at precision 20), else the days. The engine keeps an interval as
// days * 10^6 + hhmmss (+ microseconds * 10^-6); the seconds are counted
// field by field with the remainder taking the dividend's sign, so a
// negative interval gives the negated magnitude. Only the last step may be
// queued (bQueue), as it alone writes the node's result column.
void intervalToNumber(envblock* env, const qepNexprto* t, CEX* cex, VAL* sel, WdbDataType itype, bool bQueue) {
  const uint32_t prec = WdbTypePrecision(itype);
  const bool seconds = prec == 14 || prec == 20;
  const uint32_t frac = prec == 20 ? 6 : 0;
  // 99,999,999 days in seconds with six fraction digits still fit.
  const uint32_t w = 19;
  Step s{env, t, sel};
  const CEXV none{0, 0, VAL{0, nullptr}};
  CEXV r = s.temp(kOpIntervalToNum, cex->src1, none, w, frac);
  CEX last = *cex;
  if (seconds) {
    // The remainder works on whole numbers: the microseconds are split off
    // as a whole number first.
    CEXV micros = none;
    if (frac) {
      const CEXV million = decimalConstant(env, 1000000);
      const CEXV u = s.temp(QEP_EXPR_MUL, r, million, 21, 0);
      micros = s.temp(kOpMod, u, million, 19, 0);
      r = s.temp(QEP_EXPR_DIV, s.temp(QEP_EXPR_SUB, u, micros, 21, 0), million, 19, 0);
    }
    const CEXV hundred = decimalConstant(env, 100);
    const CEXV secs = s.temp(kOpMod, r, hundred, 19, 0);
    CEXV rest = s.temp(QEP_EXPR_SUB, r, secs, 19, 0);
    rest = s.temp(QEP_EXPR_DIV, rest, hundred, 19, 0);
    const CEXV mins = s.temp(kOpMod, rest, hundred, 19, 0);
    rest = s.temp(QEP_EXPR_SUB, rest, mins, 19, 0);
    rest = s.temp(QEP_EXPR_DIV, rest, hundred, 19, 0);
    const CEXV hours = s.temp(kOpMod, rest, hundred, 19, 0);
    rest = s.temp(QEP_EXPR_SUB, rest, hours, 19, 0);
    const CEXV days = s.temp(QEP_EXPR_DIV, rest, hundred, 19, 0);
    const CEXV a = s.temp(QEP_EXPR_MUL, mins, decimalConstant(env, 60), 19, 0);
    const CEXV b = s.temp(QEP_EXPR_MUL, hours, decimalConstant(env, 3600), 19, 0);
    const CEXV c = s.temp(QEP_EXPR_MUL, days, decimalConstant(env, 86400), 19, 0);
    const CEXV abc = s.temp(QEP_EXPR_ADD, s.temp(QEP_EXPR_ADD, a, b, 19, 0), c, 19, 0);
    if (frac) {
      last.src1 = s.temp(QEP_EXPR_ADD, secs, abc, 19, 0);
      last.src2 = s.temp(QEP_EXPR_DIV, micros, decimalConstant(env, 1000000), 19, frac);
    } else {
      last.src1 = secs;
      last.src2 = abc;
    }
  } else {
    last.src1 = r;
    last.src2 = decimalConstant(env, 1000000);
  }
  last.src3 = none;
  CID dst, ddom;
  resultColumns(env, t, &dst, &ddom);
  const ARG op = seconds ? QEP_EXPR_ADD : QEP_EXPR_DIV;
  if (bQueue)
    multi_col_expr(env, t->pstMultiExp, dst, ddom, &last, sel, op);
  else
    al_col_expr(env, dst, ddom, &last, sel, op);
}

// A decimal result type with a precision byte gives the width and fraction
// digits the plan left open.
void decimalParams(CEX* cex, int64_t type) {
  const auto ty = static_cast<WdbDataType>(type);
  if (TypeType(ty) == decimalT && WdbTypePrecision(ty) != 0 && cex->param1 == 0) {
    cex->param1 = WdbTypePrecision(ty);
    cex->param2 = WdbTypeScale(ty);
  }
}

void castNum(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s, bool bQueue) {
  decimalParams(cex, s->lResltType);
  const int64_t vt = valueType(env, cex->src1);
  CID dst, ddom;
  resultColumns(env, t, &dst, &ddom);
  if (isText(vt)) {
    multi_col_expr(env, t->pstMultiExp, dst, ddom, cex, sel, kOpTextToNum);
  } else if (vt == kUnsignedV || vt == kIntegerV || vt == kNumericV) {
    multi_col_expr(env, t->pstMultiExp, dst, ddom, cex, sel, kOpAssignNum);
  } else if (vt == kIntervalV) {
    const auto itype = static_cast<WdbDataType>(s->astParams()[0].lType);
    XASSERT(TypeType(itype) == intervalT && "a cast's operand carries its SQL type");
    intervalToNumber(env, t, cex, sel, itype, bQueue);
  } else {
    notAvailable(env);
  }
}

// ---- CHAR ----

// The number as its digits alone, as the scalar evaluator writes it: the
// formatter pads to the width and leaves a blank for a plus sign, so its
// text goes into a fresh text domain at once and the result column gets it
// trimmed of blanks.
void numberText(envblock* env, const qepNexprto* t, CEX* cex, VAL* sel, CID dst, CID ddom) {
  const EID textType = static_cast<EID>(al_dom_info(env, ddom, DOM_INFO_TYPE));
  const DID fresh = qep_rel_create_dom(env, textType, REL_CREATE_TEMPORARY);
  const AID att = qep_rel_create_att(env, *t->plResltRid, fresh, REL_ATT_NORMAL);
  const CID col = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
  const CID dom = qep_rel_info(env, fresh, WHAT_DOM_REL_COLS);
  al_col_expr(env, col, dom, cex, sel, kOpNumToText);
  static constexpr char kBlank[] = " ";
  static constexpr char kNone[] = "";
  CEX trim{};
  trim.src1 = CEXV{col, dom, VAL{0, nullptr}};
  trim.src2 = CEXV{0, textType, VAL{1, reinterpret_cast<const uint8_t*>(kBlank)}};
  trim.src3 = CEXV{0, textType, VAL{0, reinterpret_cast<const uint8_t*>(kNone)}};
  trim.param1 = cex->param1;
  multi_col_expr(env, t->pstMultiExp, dst, ddom, &trim, sel, QEP_EXPR_TRIM);
}

struct CharJob {
  int64_t op;
  WdbDataType type;
  uint16_t pic[XPIC_WORDS];
  uint64_t L;
};

int64_t charRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  const auto* j = static_cast<const CharJob*>(ctx);
  char value[32] = {};
  utlNVal2Ql(env, j->type, value, texts[0], 0);
  char out[128] = {};
  int16_t d[3];
  memcpy(d, value + 8, sizeof d);
  const auto* tm = reinterpret_cast<const uint8_t*>(value + 8);
  if (j->type == dateT && j->op == 1188)
    ext_date(out, d[2], d[1], d[0], j->pic);
  else if (j->type == timeT && j->op == 1188)
    ext_time(out, tm[0], tm[1], tm[2], j->pic);
  else
    expAllToChar(env, value + 8, out, j->type, -1);
  const size_t n = strnlen(out, j->L);
  memcpy(slot, out, n);
  return static_cast<int64_t>(n);
}

// ---- DIGITS ----

struct DigitsJob {
  uint64_t n, f;
};

int64_t digitsRow(envblock*, void* ctx, const char* const* texts, char* slot) {
  const auto* j = static_cast<const DigitsJob*>(ctx);
  const char* text = texts[0];
  uint64_t k = 0;
  for (const char* p = text; *p && *p != '.' && k < j->n; p++) k += *p >= '0' && *p <= '9';
  uint64_t at = 0;
  for (uint64_t z = k + j->f; z < j->n; z++) slot[at++] = '0';
  for (const char* p = text; *p && at < j->n; p++)
    if (*p >= '0' && *p <= '9') slot[at++] = *p;
  while (at < j->n) slot[at++] = '0';
  return static_cast<int64_t>(j->n);
}

uint64_t roundDown8(uint64_t v) { return v & ~uint64_t{7}; }

}  // namespace

void Cor2Date(envblock* env, int64_t op, WdbDataType type, const char* text, const uint16_t* pic, char* slot) {
  memset(slot, 0, 8);
  int16_t ymd[3];
  if (type == timestampT) {
    ymd[0] = static_cast<int16_t>(tsField(text, 0, 5));
    ymd[1] = static_cast<int16_t>(tsField(text, 5, 7));
    ymd[2] = static_cast<int16_t>(tsField(text, 7, 9));
    memcpy(slot + 8, ymd, sizeof ymd);
    return;
  }
  if (op == 1141 && pic) {
    char read[32] = {};
    if (xinpdate(read, text, pic) == 0 && read[0]) {
      const char* p = read;
      int64_t v[3] = {};
      for (int i = 0; i < 3; i++) {
        v[i] = leadingNumber(p);
        while (*p && *p != '/') p++;
        if (*p) p++;
      }
      ymd[0] = static_cast<int16_t>(v[2]);
      ymd[1] = static_cast<int16_t>(v[0]);
      ymd[2] = static_cast<int16_t>(v[1]);
      memcpy(slot + 8, ymd, sizeof ymd);
      return;
    }
  }
  const int64_t rc = bind(env, text, slot, dateT, type);
  if (rc != 0) badBind(env, rc, kBadDate);
}

void expCast2Date(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp) {
  const int64_t vt = valueType(env, cex->src1);
  DateJob job{lOp, timestampT, nullptr};
  uint16_t pic[XPIC_WORDS] = {};
  if (vt == kTimestampV) {
    job.readAs = timestampT;
  } else if (isText(vt)) {
    uint64_t s;
    if (lOp == 1141) {
      parsePicture(env, cex->src2, XPIC_DATE, pic);
      s = static_cast<uint64_t>(xpicsize(pic) - 1);
      job.pic = pic;
    } else {
      s = defaultLength(env, true);
    }
    job.readAs = characterT | static_cast<WdbDataType>(s);
  } else {
    notAvailable(env);
  }
  const qepRowCol col{cex->src1.col, cex->src1.dom, static_cast<uint64_t>(utlGetDispSize(job.readAs))};
  runRows(env, &col, 1, sel, t, kDateSlot, dateRow, &job);
}

void expCast2Time(envblock* env, qepNexprto* t, CEX* cex, VAL* sel) {
  const int64_t vt = valueType(env, cex->src1);
  TimeJob job{timestampT};
  if (isText(vt))
    job.readAs = characterT | static_cast<WdbDataType>(defaultLength(env, false));
  else if (vt != kTimestampV)
    notAvailable(env);
  const qepRowCol col{cex->src1.col, cex->src1.dom, static_cast<uint64_t>(utlGetDispSize(job.readAs))};
  runRows(env, &col, 1, sel, t, kTimeSlot, timeRow, &job);
}

void expCast2TS(envblock* env, qepNexprto* t, CEX* cex, VAL* sel) {
  if (!isText(valueType(env, cex->src1))) notAvailable(env);
  const qepRowCol col{cex->src1.col, cex->src1.dom, static_cast<uint64_t>(utlGetDispSize(characterT | 26))};
  runRows(env, &col, 1, sel, t, kTimestampSlot, timestampRow, nullptr);
}

void expInts2Date(envblock* env, qepNexprto* t, CEX* cex, VAL* sel) {
  const CEXV* srcs[3] = {&cex->src1, &cex->src2, &cex->src3};
  IntsJob job{};
  qepRowCol cols[3];
  int64_t n = 0;
  for (int i = 0; i < 3; i++) {
    if (srcs[i]->col) {
      cols[n] = qepRowCol{srcs[i]->col, srcs[i]->dom, static_cast<uint64_t>(utlGetDispSize(integerT))};
      job.column[i] = n++;
    } else {
      char text[96];
      constantText(*srcs[i], text, sizeof text);
      job.column[i] = -1;
      job.value[i] = leadingNumber(text);
    }
  }
  XCHECK(env, n > 0);
  runRows(env, cols, n, sel, t, kDateSlot, intsRow, &job);
}

void expCast2Num(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s) { castNum(env, t, cex, sel, s, true); }

void expCast2Char(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s) {
  const auto type = static_cast<WdbDataType>(s->lResltType);
  const WdbDataType kind = TypeType(type);
  CharJob job{s->lOper, kind, {}, 0};
  uint64_t len = 0;
  if (s->lOper == 1188) {
    parsePicture(env, cex->src2, kind == dateT ? XPIC_DATE : XPIC_TIME, job.pic);
    len = static_cast<uint64_t>(xpicsize(job.pic) - 1);
  } else if (kind == dateT || kind == timeT) {
    len = defaultLength(env, kind == dateT);
  } else if (kind == timestampT) {
    len = 26;
  } else {
    CID dst, ddom;
    if (kind == unsignedT || kind == smallintT || kind == integerT) {
      cex->param3 = 0;
    } else if (kind == floatT || kind == double_floatT) {
      cex->param2 = kind == floatT ? 6 : 15;
      cex->param3 = 0;
    } else if (kind == decimalT) {
      decimalParams(cex, type);
      cex->param3 = 0;
    } else if (kind == intervalT) {
      // The interval becomes a number in a temporary attribute first; its
      // steps run now, since the text step reads that attribute.
      const AID result = *t->plResltAtt;
      const AID temp = qep_rel_create_att(env, *t->plResltRid, utlGetDomainId(env, decimalT), REL_ATT_NORMAL);
      *t->plResltAtt = temp;
      CEX num = *cex;
      num.param1 = 0;
      num.param2 = WdbTypePrecision(type) == 20 ? 6 : 0;
      num.param3 = kNoRange;
      if (valueType(env, cex->src1) != kIntervalV) {
        *t->plResltAtt = result;
        notAvailable(env);
      }
      intervalToNumber(env, t, &num, sel, type, false);
      resultColumns(env, t, &cex->src1.col, &cex->src1.dom);
      *t->plResltAtt = result;
      cex->param1 = WdbTypePrecision(type);
      cex->param2 = WdbTypeScale(type);
      cex->param3 = 0;
    } else {
      notAvailable(env);
    }
    resultColumns(env, t, &dst, &ddom);
    numberText(env, t, cex, sel, dst, ddom);
    return;
  }
  job.L = roundDown8(len + 8);
  const qepRowCol col{cex->src1.col, cex->src1.dom, static_cast<uint64_t>(utlGetDispSize(kind))};
  runRows(env, &col, 1, sel, t, job.L, charRow, &job);
}

void expDigits(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t sType) {
  decimalParams(cex, sType);
  const int64_t vt = valueType(env, cex->src1);
  WdbDataType readAs;
  if (vt == kUnsignedV)
    readAs = unsignedT;
  else if (vt == kIntegerV)
    readAs = integerT;
  else if (vt == kNumericV)
    readAs = decimalT;
  else
    notAvailable(env);
  DigitsJob job{cex->param1, cex->param2};
  const uint64_t w = static_cast<uint64_t>(utlGetDispSize(readAs));
  uint64_t L = roundDown8(w + 7);
  if (L < job.n) L = roundDown8(job.n + 8);
  const qepRowCol col{cex->src1.col, cex->src1.dom, w};
  runRows(env, &col, 1, sel, t, L, digitsRow, &job);
}
