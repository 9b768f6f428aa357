// Operators of expCal's table: conversions between numbers, texts, dates,
// times and timestamps; dates built from a value, a text by a picture or
// three numbers; date and time parts; calendar functions; labeled
// durations. Counts come back as exact decimals, dates as date images.
#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/expr/expint.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wdbu/xpicture.h"

namespace expint {

namespace {

constexpr int64_t OP_MINUS = 52;
// date_part turns these numbers into array indexes by subtracting OP_DAY or OP_HOUR, so they must
// stay consecutive and in this order.
constexpr int64_t OP_DAY = 5701, OP_MONTH = 5702, OP_YEAR = 5703, OP_HOUR = 5704, OP_MINUTE = 5705,
                  OP_SECOND = 5706;
constexpr int64_t OP_QUARTERBEG = 5715, OP_YEARBEG = 5717, OP_QUARTER = 5718, OP_WEEKDAY = 5719,
                  OP_DAYOFYEAR = 5720;

// Both tables are indexed by the month itself, 1 to 12; entry 0 is only padding. May gives 4 here,
// the month its quarter begins in, and 2 in aiQuarterNum.
constexpr int aiQuarters[13] = {0, 1, 1, 1, 4, 4, 4, 7, 7, 7, 10, 10, 10};
constexpr int aiQuarterNum[13] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};

bool failed(envblock* env, MSTAT st) { return expChkRc(env, st) != 0; }

bool numeric(uint32_t type) {
  const uint32_t k = kind_of(type);
  // Decimals and intervals are compared by kind because their codes also carry width and scale in
  // the low bits; the other numeric types are recognized by their code range.
  return k == decimalT || k == intervalT || (type > 0x1000000 && type <= 0x402FFFF && type < timeT);
}

void set_int(envblock* env, Expr_t* ret, int64_t x) {
  failed(env, slb2ctml(ret->uValue.dec, x));
  ret->sType = EXP_WORK_DECIMAL;
}

// A date that does not exist sets error 5 and leaves ret as it was. Callers may therefore pass
// computed or user-supplied parts without checking them first.
void set_date(envblock* env, Expr_t* ret, int64_t y, int64_t m, int64_t d) {
  if (xchkdate(m, d, y) < 0) {
    env->error = 5;
    return;
  }
  // A value slot is an eight-byte null word followed by the value. The zeroed array makes the word
  // say "not null", and the date image goes behind it.
  alignas(8) char slot[16] = {};
  packdate(slot + 8, y, m, d);
  expMakeExprVal(env, ret, slot, dateT);
}

// Text bound as a date, time or timestamp into the slot; the binder's code
// recorded when it refuses.
bool bind_text(envblock* env, const Expr_t& v, uint32_t target, char* slot) {
  // Only a character value has an address in uValue.p, so other types are turned away before that
  // pointer is used.
  if (!character_class(code_of(v.sType))) {
    env->error = EXP_NOT_EVALUATED;
    return false;
  }
  if (expBindChar(env, v.uValue.p, slot, target, characterT, v.sLength) != 0) {
    // A code the binder has already recorded is kept; 247 only fills in when it refused without
    // setting one.
    if (!env->error) env->error = 247;
    return false;
  }
  return true;
}

// The date of a date or timestamp operand, a day number (a double or a
// decimal, truncated), or a text bound as a date.
bool date_of(envblock* env, const Expr_t& v, int16_t* date) {
  const uint32_t t = code_of(v.sType);
  if (t == dateT) {
    memcpy(date, v.uValue.dt, 6);
    return true;
  }
  if (t == timestampT) {
    int64_t h, mi, s, f;
    unpackts(v.uValue.ts, &date[0], &date[1], &date[2], &h, &mi, &s, &f);
    return true;
  }
  int64_t days = 0;
  if (t == double_floatT) {
    // The cast drops the fraction toward zero: 738000.9 means day 738000. The decimal branch below
    // does the same with cintpart.
    days = static_cast<int64_t>(v.uValue.d);
  } else if (numeric(t)) {
    CNUM whole[XCNUM_LEN + 8];
    if (failed(env, cintpart(whole, v.uValue.dec, 0)) || failed(env, ctml2slb(&days, whole))) return false;
  } else {
    char slot[8 + 12];
    if (!bind_text(env, v, dateT, slot)) return false;
    memcpy(date, slot + 8, 6);
    return true;
  }
  xltod(days, date);
  // Any number can arrive as a day count, so the date made from it is checked afterwards; a result
  // outside years 1 to 9999 gives error 5.
  if (xchkdate(date[1], date[2], date[0]) < 0) {
    env->error = 5;
    return false;
  }
  return true;
}

// Blanks, a sign, digits with at most one point, an exponent, blanks.
bool whole_number(const char* s) {
  while (*s == ' ') ++s;
  if (*s == '+' || *s == '-') ++s;
  int digits = 0;
  while (*s >= '0' && *s <= '9') ++s, ++digits;
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') ++s, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." or a
  // lone sign fails.
  if (!digits) return false;
  if (*s == 'e' || *s == 'E') {
    ++s;
    if (*s == '+' || *s == '-') ++s;
    // An exponent mark must be followed by at least one digit: "1e5" passes, "1e" and "1e+" do
    // not.
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') ++s;
  }
  while (*s == ' ') ++s;
  return *s == 0;
}

int64_t day_number(const int16_t* date) {
  int64_t days = 0;
  return xdttol(date, &days);
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------

bool work_decimal(envblock* env, const Expr_t& v, CNUM* out) {
  // Brings an operand of number or text type into decimal form, the common ground for the
  // operators here. Returns false with env->error set when it cannot. Binary strings, dates and
  // times are not converted and give EXP_NOT_EVALUATED.
  const uint32_t t = code_of(v.sType);
  if (v.sType == EXP_WORK_INT) {
    int64_t x = 0;
    // A working integer sits in the first eight bytes of the decimal field, so it is copied out as
    // bytes and not read as decimal digits.
    memcpy(&x, v.uValue.dec, sizeof x);
    return !failed(env, slb2ctml(out, x));
  }
  if (t == double_floatT) {
    char text[64];
    // Seventeen digits after the point, eighteen in all, are enough to tell any two doubles apart.
    // The price is that 0.1 arrives as 1.00000000000000006e-01.
    snprintf(text, sizeof text, "%.17e", v.uValue.d);
    return !failed(env, asc2ctml(out, text));
  }
  if (numeric(t)) {
    memcpy(out, v.uValue.dec, CNUM_LEN);
    return true;
  }
  if (character_class(t) && kind_of(t) != binaryT && kind_of(t) != varbinaryT) {
    char text[128];
    // The text ends at its first zero byte or at sLength, whichever comes first, and gets its own
    // terminator in the local copy because the parsers below need one.
    const int64_t n = static_cast<int64_t>(strnlen(v.uValue.p, static_cast<size_t>(v.sLength < 127 ? v.sLength : 127)));
    memcpy(text, v.uValue.p, static_cast<size_t>(n));
    text[n] = 0;
    // The shape is tested before parsing so that text such as "12abc" reports 267, whatever status
    // asc2ctml would give it.
    if (!whole_number(text)) {
      env->error = 267;
      return false;
    }
    return !failed(env, asc2ctml(out, text));
  }
  env->error = EXP_NOT_EVALUATED;
  return false;
}

bool work_int32_decimal(envblock* env, const Expr_t& v, int32_t* out) {
  CNUM d[XCNUM_LEN + 8], r[XCNUM_LEN + 8];
  int64_t x = 0;
  if (!work_decimal(env, v, d)) return false;
  if (ctml2slb(&x, d) != 0 || x > 9999999999 || x < -9999999999) {
    // An exact integer of at most ten digits is what rounding to ten digits
    // would give: the common operand (a position, a count) skips the rounding.
    if (failed(env, cround(r, d, 10, 0) & ~MS_CUT)) return false;
    if (failed(env, ctml2slb(&x, r))) return false;
  }
  // The value may still be too wide for 32 bits here, 9999999999 for example, so the final
  // narrowing is left to int32_of.
  return int32_of(env, x, out);
}

// Memory comes from the request's x_CallHeap and is not released here. A count of zero or less
// still asks for one byte.
char* heap_buffer(envblock* env, int64_t bytes) {
  return static_cast<char*>(hpAlloc(env, x_CallHeap, bytes < 1 ? 1 : bytes));
}

// ---- Conversions ------------------------------------------------------------------------

void conv_copy(envblock* /*env*/, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
               int64_t /*arg*/) {
  *ret = v[0];
}

// FLOAT keeps 16 significant digits wherever they sit: rounding at a fixed
// scale would zero a tiny value and overflow a huge one.
void conv_float(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                int64_t /*arg*/) {
  CNUM d[XCNUM_LEN + 8], r[XCNUM_LEN + 8];
  if (!work_decimal(env, v[0], d) || failed(env, cround(r, d, 0, 16) & ~MS_CUT)) return;
  // Only the digits are written; the type of ret is not touched. conv_float2 works the same way.
  memcpy(ret->uValue.dec, r, CNUM_LEN);
}

void conv_integer(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                  int64_t /*arg*/) {
  int32_t x = 0;
  // work_int32 does the narrowing and records its own error, so on failure ret stays untouched and
  // nothing more is reported here.
  if (work_int32(env, v[0], &x)) set_int(env, ret, x);
}

void conv_float2(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                 int64_t /*arg*/) {
  CNUM d[XCNUM_LEN + 8], r[XCNUM_LEN + 8];
  int32_t digits = 0;
  // The second operand is the number of significant digits: with 3, the value 1234.56 becomes
  // 1230.
  if (!work_decimal(env, v[0], d) || !work_int32(env, v[1], &digits)) return;
  // Rounded once to the n digits of its approximate type, as the engine
  // rounds a column: n fraction digits first would round 1.23456 twice (1.24).
  if (failed(env, cround(r, d, 0, digits) & ~MS_CUT)) return;
  memcpy(ret->uValue.dec, r, CNUM_LEN);
}

void conv_time(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
               int64_t /*arg*/) {
  // Zeroed because expMakeExprVal reads the first eight bytes as the null word, and the two
  // copying branches below fill only the bytes after it.
  alignas(8) char slot[8 + 12] = {};
  const uint32_t t = code_of(v[0].sType);
  if (t == timeT) {
    memcpy(slot + 8, v[0].uValue.tm, 3);
  } else if (t == timestampT) {
    memcpy(slot + 8, v[0].uValue.ts + 4, 3);  // hour, minute, second
  } else if (!bind_text(env, v[0], timeT, slot)) {
    return;
  }
  expMakeExprVal(env, ret, slot, timeT);
}

void conv_timestamp(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                    int64_t /*arg*/) {
  int16_t date[3];
  uint8_t time[3];
  const uint32_t t1 = code_of(v[0].sType), t2 = code_of(v[1].sType);
  // date_of is called only for real dates and timestamps. It would accept a number as a day count,
  // which is not wanted here, so everything else goes to bind_text, where a number is refused.
  if (t1 == dateT || t1 == timestampT) {
    if (!date_of(env, v[0], date)) return;
  } else {
    char slot[8 + 12];
    if (!bind_text(env, v[0], dateT, slot)) return;
    memcpy(date, slot + 8, 6);
  }
  if (t2 == timeT) {
    memcpy(time, v[1].uValue.tm, 3);
  } else if (t2 == timestampT) {
    memcpy(time, v[1].uValue.ts + 4, 3);
  } else {
    char slot[8 + 12];
    if (!bind_text(env, v[1], timeT, slot)) return;
    memcpy(time, slot + 8, 3);
  }
  alignas(8) char slot[8 + 12] = {};
  // The final zero is the fraction: a timestamp given as second operand lends its hour, minute and
  // second but not its microseconds.
  packts(reinterpret_cast<uint8_t*>(slot + 8), date[0], date[1], date[2], time[0], time[1], time[2], 0);
  expMakeExprVal(env, ret, slot, timestampT);
}

void conv_timestamp1(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                     int64_t /*arg*/) {
  if (code_of(v[0].sType) == timestampT) {
    *ret = v[0];
    return;
  }
  const bool bCharacterOperand = character_class(code_of(v[0].sType));
  // Apart from a timestamp, which is passed through above, the operand must already be character
  // data by the time this operator runs.
  XASSERT(bCharacterOperand);
  alignas(8) char slot[8 + 12] = {};
  if (bind_text(env, v[0], timestampT, slot)) expMakeExprVal(env, ret, slot, timestampT);
}

// ---- Date construction ------------------------------------------------------------------

void date_of_value(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                   int64_t /*arg*/) {
  const uint32_t t = code_of(v[0].sType);
  int16_t date[3] = {};
  if (t == dateT || t == timestampT) {
    // The result needs no test, since date_of cannot fail for these two types.
    date_of(env, v[0], date);
  } else if (numeric(t) || t == double_floatT) {
    // A number's bytes are no date image.
    env->error = 5;
    return;
  } else {
    const char* p = nullptr;
    int64_t n = 0;
    if (!text_of(env, v[0], &p, &n)) return;
    alignas(8) char slot[8 + 12] = {};
    char seven[8];
    // A seven-byte text is first offered to XCalcJulianStyle, which gets a terminated copy. If it
    // declines, the original operand is bound as an ordinary date text.
    if (n == 7) {
      memcpy(seven, p, 7);
      seven[7] = 0;
    }
    if (n == 7 && XCalcJulianStyle(env, seven, slot)) {
      memcpy(date, slot + 8, 6);
    } else {
      if (!bind_text(env, v[0], dateT, slot)) return;
      memcpy(date, slot + 8, 6);
    }
  }
  // XCalcJulianStyle was handed env too, so an error recorded on the way must stop the result from
  // being built.
  if (!env->error) set_date(env, ret, date[0], date[1], date[2]);
}

void date_by_picture(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                     int64_t /*arg*/) {
  const char *pic = nullptr, *text = nullptr;
  int64_t np = 0, nt = 0;
  if (!text_of(env, v[0], &pic, &np) || !text_of(env, v[1], &text, &nt)) return;
  // Picture and text are cut to 80 bytes to fit these buffers. read starts empty so that the test
  // of read[0] below is meaningful even if nothing was written to it.
  char picture[81], input[81], read[32] = "";
  np = np < 80 ? np : 80;
  nt = nt < 80 ? nt : 80;
  memcpy(picture, pic, static_cast<size_t>(np));
  picture[np] = 0;
  memcpy(input, text, static_cast<size_t>(nt));
  input[nt] = 0;
  uint16_t compiled[XPIC_WORDS] = {};
  int month = 0, day = 0, year = 0;
  // The picture must parse, the text must match it, and the outcome must read as three numbers in
  // the order month, day, year. If any step fails, the text is tried once more as a plain date,
  // this time uncut.
  if (xparsepic(picture, XPIC_DATE, compiled) >= 0 && xinpdate(read, input, compiled) == 0 && read[0] &&
      sscanf(read, "%d/%d/%d", &month, &day, &year) == 3) {
    set_date(env, ret, year, month, day);
    return;
  }
  alignas(8) char slot[8 + 12] = {};
  if (!bind_text(env, v[1], dateT, slot)) return;
  int16_t date[3];
  memcpy(date, slot + 8, 6);
  set_date(env, ret, date[0], date[1], date[2]);
}

void date_of_parts(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                   int64_t /*arg*/) {
  int32_t year = 0, day = 0, month = 0;
  // The operands come as year, day, month, not in the order set_date takes them.
  if (!work_int32(env, v[0], &year) || !work_int32(env, v[1], &day) || !work_int32(env, v[2], &month)) return;
  set_date(env, ret, year, month, day);
}

// ---- Date and time parts ----------------------------------------------------------------

void date_part(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/, int64_t what) {
  const uint32_t t = code_of(v[0].sType);
  int64_t part = -1;
  if (t == timestampT) {
    int16_t y, m, d;
    int64_t h, mi, s, f;
    unpackts(v[0].uValue.ts, &y, &m, &d, &h, &mi, &s, &f);
    // The order follows the operator numbers from OP_DAY on: OP_YEAR is 5703, index 2, and 5707
    // reaches the fraction at index 6.
    const int64_t parts[] = {d, m, y, h, mi, s, f};
    part = parts[what - OP_DAY];
  } else if (t == dateT && what <= OP_YEAR) {
    part = what == OP_DAY ? v[0].uValue.dt[2] : what == OP_MONTH ? v[0].uValue.dt[1] : v[0].uValue.dt[0];
  } else if (t == timeT && what >= OP_HOUR && what <= OP_SECOND) {
    // A time holds hour, minute and second in one byte each, so OP_MINUTE minus OP_HOUR picks byte
    // 1.
    part = v[0].uValue.tm[what - OP_HOUR];
  } else {
    env->error = 4;  // the type has no such part
    return;
  }
  set_int(env, ret, part);
}

// ---- Calendar ---------------------------------------------------------------------------

void month_end(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/, int64_t last) {
  int16_t date[3];
  if (!date_of(env, v[0], date)) return;
  if (!last) {
    set_date(env, ret, date[0], date[1], 1);
    return;
  }
  // The last day is found as the first of the next month less one day, which leaves month lengths
  // and leap years to the date arithmetic. For 2024-02-10 that is 2024-03-01 minus 1, so
  // 2024-02-29.
  int64_t year = date[0], month = date[1] + 1;
  if (month > 12) month = 1, ++year;
  // December 9999 has no following month within the supported years, so its last day is given
  // directly.
  if (year > 9999) {
    set_date(env, ret, 9999, 12, 31);
    return;
  }
  Expr_t first, one;
  memset(&first, 0, sizeof first);
  memset(&one, 0, sizeof one);
  set_date(env, &first, year, month, 1);
  if (env->error) return;
  one.sType = intervalDaysT;
  failed(env, bin2ctml(one.uValue.dec, 1));
  ret->sType = dateT;
  expCalcArith(env, &first, OP_MINUS, &one, ret);
}

void day_number_op(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                   int64_t what) {
  int16_t date[3];
  if (!date_of(env, v[0], date)) return;
  const int64_t days = day_number(date);
  int16_t jan1[3] = {date[0], 1, 1};
  switch (what) {
    case OP_QUARTERBEG:
    case OP_YEARBEG: {
      // A date in August takes month 7 from the table and gives the first of July; OP_YEARBEG
      // gives the first of January.
      int16_t begin[3] = {date[0], static_cast<int16_t>(what == OP_YEARBEG ? 1 : aiQuarters[date[1]]), 1};
      int64_t check = 0;
      xdtol(env, begin, &check);
      if (!env->error) set_date(env, ret, begin[0], begin[1], begin[2]);
      return;
    }
    case OP_QUARTER:
      set_int(env, ret, aiQuarterNum[date[1]]);
      return;
    case OP_WEEKDAY:
      // Day 1 (0001-01-01) is a Monday: 1 Monday to 7 Sunday, for every year.
      set_int(env, ret, (days - 1) % 7 + 1);
      return;
    case OP_DAYOFYEAR:
      // Both ends count, hence the 1: for 2023-03-01 the difference from January 1 is 59 and the
      // result is 60.
      set_int(env, ret, days - day_number(jan1) + 1);
      return;
    default: {  // OP_WEEKOFYEAR
      int64_t weeks = 0;
      XengGetweeks(jan1, date, day_number(jan1), days, &weeks, 1);
      // Full weeks since January 1 start at zero, while weeks of the year are numbered from 1.
      set_int(env, ret, weeks + 1);
      return;
    }
  }
}

namespace {

void between(envblock* env, const int16_t* d1, const int16_t* d2, Expr_t* ret, int64_t what) {
  int64_t r = 0;
  // Weeks are counted from day numbers; years and months go to getage, which receives the unit
  // unchanged in what.
  if (what == 2)
    XengGetweeks(d1, d2, day_number(d1), day_number(d2), &r, 0);
  else
    getage(d1, d2, &r, what);
  set_int(env, ret, r);
}

}  // namespace

// v[0] is word 2's date, v[1] word 1's; what: 0 years, 1 months, 2 weeks.
void between_dates(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                   int64_t what) {
  int16_t d2[3], d1[3];
  if (!date_of(env, v[0], d2) || !date_of(env, v[1], d1)) return;
  between(env, d1, d2, ret, what);
}

void age_from_today(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                    int64_t /*arg*/) {
  int16_t d1[3], today[3];
  if (!date_of(env, v[0], d1)) return;
  // The second date is read at evaluation, so the same operand can give another age on another
  // day.
  xtoday(&today[0], &today[1], &today[2]);
  between(env, d1, today, ret, 0);
}

// ---- Labeled durations ------------------------------------------------------------------

void labeled_duration(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                      int64_t code) {
  CNUM x[XCNUM_LEN + 8], k[XCNUM_LEN + 8];
  if (!work_decimal(env, v[0], x)) return;
  // Factor (negative: divisor) and unit of each duration, 77 years to 83 microseconds.
  static constexpr struct {
    int32_t factor;
    uint32_t type;
  } kUnits[] = {{12, intervalYMT},  {1, intervalYMT},    {1, intervalDaysT},       {3600, intervalHMST},
                {60, intervalHMST}, {1, intervalMicroT}, {-1000000, intervalMicroT}};
  // The code must lie between 77 and 83, as it indexes the table directly. Code 77 with operand 3
  // gives 3 * 12 = 36 in intervalYMT; code 83 with 500000 divides by 1000000 and gives 0.5.
  const auto& u = kUnits[code - 77];
  failed(env, bin2ctml(k, u.factor < 0 ? -u.factor : u.factor));
  if (failed(env, u.factor < 0 ? cdiv(ret->uValue.dec, x, k) : cmul(ret->uValue.dec, x, k))) return;
  // The type is set only once the arithmetic has succeeded.
  ret->sType = u.type;
}

}  // namespace expint
