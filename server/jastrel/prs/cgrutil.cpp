/*
 * Turns SQL text into tokens for the parser and masks, in the trace output, the passwords it finds
 * in that text. prsLexReset points a prsState at the text; each yylex call then loads a cursor
 * from it, lets Lexer::next skip blanks and comments and pick a scanner by the first characters,
 * and saves the cursor again. Token values travel in yylval: a pointer into the parse memory
 * object for names, strings and numbers, an offset into the text for keywords and single
 * characters. Context passes from call to call through env->x_symbtype and the state's x_prevsymb,
 * x_operand and x_hostvar, so tokens have to be read in order. number can also run without the
 * lexer and then writes the converted value to the caller's buffer.
 */
#include "server/jastrel/prs/cgrutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/math/cnum.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/prs/prstokens.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/wdbu/xdate.h"

namespace {

constexpr int kMaxDigits = 50;
constexpr int64_t kMaxString = 4057;
constexpr int64_t kMaxHexBytes = 255;
constexpr int64_t kNameLimit = 128;
constexpr int64_t kNameLimitMode3 = 10;
constexpr int64_t kCtxSelect = 273;
constexpr int64_t kCtxNested = 2197;
constexpr int64_t kCtxDirective = 754;

// Adapter that narrows the 64-bit arguments to the types packts takes. number checks the ranges
// before it calls through g_packts, so the casts lose nothing there.
void packtsLib(void* buffer, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
               int64_t microsecond) {
  packts(static_cast<uint8_t*>(buffer), static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
         static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second), static_cast<int32_t>(microsecond));
}

// Shared by all parses; prsSetPackts replaces it and a null argument there brings this default
// back.
prsPacktsFn g_packts = packtsLib;

// A reading position: the look-ahead and the position after it. It never
// moves past the terminating NUL.
struct Cursor {
  char ch;
  const char* p;
  void adv() {
    if (ch) ch = *p++;
  }
  // p is one past the look-ahead, so the look-ahead itself stands at p - 1. This also holds at the
  // end of the text, where ch is the NUL and adv no longer moves.
  const char* pos() const { return p - 1; }
  char next() const { return ch ? *p : 0; }
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks and whole comments without side effects; false when a comment
// runs to the end of the text.
bool skipQuiet(Cursor& c) {
  for (;;) {
    while (isBlank(c.ch)) c.adv();
    if (c.ch == '/' && c.next() == '*') {
      c.adv(), c.adv();
      while (c.ch && !(c.ch == '*' && c.next() == '/')) c.adv();
      if (!c.ch) return false;
      c.adv(), c.adv();
    } else if (c.ch == '-' && c.next() == '-') {
      while (c.ch && c.ch != '\n') c.adv();
      // The line feed is left unread; the next round skips it as a blank.
      if (!c.ch) return false;
    } else {
      return true;
    }
  }
}

int64_t offsetOf(const prsState* st, const char* p) { return p - st->pcText; }

void headingPush(envblock* env, parsecb* pcb, const char* data, int64_t n) {
  // Heading text is collected only in the select context (273), which identifier() sets when it
  // meets SELECT.
  if (!pcb || env->x_symbtype != kCtxSelect || !pcb->Headings || n <= 0) return;
  mobPush(env, pcb->Headings, n, data);
}

// A name in the parse memory object: characters, NUL, a pad byte for an odd
// length; a name starting with a digit gets an area of at least 20 bytes.
char* storeName(envblock* env, parsecb* pcb, const char* s, int64_t n) {
  int64_t area = n + 1 + (n % 2);
  if (n > 0 && isDigit(s[0])) area = std::max<int64_t>(area, 20);
  auto* out = static_cast<char*>(mobAlloc(env, pcb->Mob, area));
  std::memcpy(out, s, static_cast<size_t>(n));
  std::memset(out + n, 0, static_cast<size_t>(area - n));
  return out;
}

void setErrvl1(envblock* env, const char* s, size_t n) {
  // Longer text is cut so that the terminating NUL still fits.
  n = std::min(n, sizeof env->errvl1 - 1);
  std::memcpy(env->errvl1, s, n);
  env->errvl1[n] = 0;
}

// ---- numbers -------------------------------------------------------------------

struct Digits {
  std::string d;
  int64_t value() const {  // at most 18 digits are asked for
    int64_t v = 0;
    for (char ch : d) v = v * 10 + (ch - '0');
    return v;
  }
  // Compares without overflow: leading zeros are dropped and more than 18 remaining digits are
  // refused before the conversion. An empty run counts as zero and fits any limit that is not
  // negative, so callers that need digits test for them separately.
  bool fits(int64_t limit) const {
    size_t i = d.find_first_not_of('0');
    if (i == std::string::npos) return true;
    return d.size() - i <= 18 && std::stoll(d.substr(i)) <= limit;
  }
};

// purenum: a digit run of at most 50 digits; a 51st sets 178.
bool purenum(envblock* env, Cursor& c, Digits& out) {
  out.d.clear();
  // No digit at all is still a success with an empty run; false comes back only after the abort
  // code is set, so callers return ERRTOK without setting another.
  while (isDigit(c.ch)) {
    if (static_cast<int>(out.d.size()) == kMaxDigits) {
      prsSetAbort(env, 178);
      return false;
    }
    out.d.push_back(c.ch);
    c.adv();
  }
  return true;
}

int64_t codeOf(MSTAT st) { return expRcCode(st); }

}  // namespace

// Finishes a decimal literal: sign, digit counts, rounding and type code.
// Returns 0 or the negated abort code.
int64_t xyacc_putval(envblock*, CNUM* value, int64_t intDigits, int64_t fracDigits, bool negative, bool bIsFloat,
                     int64_t* ctype) {
  MSTAT st = 0;
  if (negative) st |= cneg(value, value);
  if (int64_t code = codeOf(st)) return -code;
  // A float's type holds just its digit count, at most 50, while a fixed decimal adds at least 256
  // because its precision is raised to 1 when there are no digits. The two forms therefore cannot
  // collide.
  if (bIsFloat) {
    int64_t digits = intDigits + fracDigits;
    if (digits > kMaxDigits) {
      // Significant digits (precision 0): a fixed scale would zero a tiny value.
      st = cround(value, value, 0, kMaxDigits);
      if (int64_t code = codeOf(st)) return -code;
      digits = kMaxDigits;
    }
    if (digits > 16) {
      // The rounding to 16 digits goes into a scratch number: its status is what counts here, and
      // value keeps all its digits.
      CNUM probe[CNUM_LEN];
      st = cround(probe, value, 16, static_cast<int>(16 - intDigits));
      if (int64_t code = codeOf(st)) return -code;
    }
    *ctype = decimalT + digits;
    return 0;
  }
  int64_t scale = std::min<int64_t>(fracDigits, kMaxDigits);
  int64_t precision = intDigits + fracDigits;
  if (precision == 0) precision = 1;
  if (precision > kMaxDigits) {
    precision = kMaxDigits;
    // Gives up fraction digits to keep the integer part. With 45 integer and 10 fraction digits
    // the precision is cut from 55 to 50, and 50 - 10 is less than 46, so the scale becomes 50 - 1
    // - 45 = 4.
    if (intDigits < kMaxDigits && kMaxDigits - scale < intDigits + 1) scale = kMaxDigits - 1 - intDigits;
    st = cround(value, value, static_cast<int>(precision), static_cast<int>(scale));
    if (int64_t code = codeOf(st)) return -code;
  }
  *ctype = decimalT + precision * 256 + scale;
  return 0;
}

int64_t number(envblock* env, const char*, char* curptr, int frmyacc, const char** tokptr, char* tokchar,
               int64_t* ctype, int64_t ftype, parsecb* ptrparse) {
  // Two modes: for the lexer the value goes to the parse memory object and yylval; otherwise it
  // goes to curptr, ftype influences how a '.' is read, and more date forms as well as timestamps
  // are accepted.
  const bool lexer = frmyacc != 0;
  Cursor c{*tokchar, *tokptr};
  const char* start = c.pos();
  // Every return passes through here, so the caller's look-ahead and position are written back on
  // errors too.
  auto finish = [&](int64_t token) {
    if (lexer && token == tok::WDBTYPE) headingPush(env, ptrparse, start, c.pos() - start);
    *tokchar = c.ch;
    *tokptr = c.p;
    return token;
  };
  auto fail = [&](int64_t code) {
    prsSetAbort(env, code);
    return finish(tok::ERRTOK);
  };

  bool neg = false;
  while (c.ch == '-' || c.ch == '+' || c.ch == '$') {
    // A run of signs is taken as a whole and one '-' anywhere in it makes the value negative;
    // signs do not cancel each other out.
    if (c.ch == '-') neg = true;
    c.adv();
  }
  Digits a, b, d3;
  if (!purenum(env, c, a)) return finish(tok::ERRTOK);

  unsigned char value[CNUM_LEN + 8] = {};
  int64_t valueSize = 8;
  int64_t type = 0;
  char s = c.ch;
  // Saved so that a date or time attempt that comes to nothing can go back to the first separator
  // and deliver just the integer in front of it.
  const Cursor atSep = c;

  auto asInteger = [&]() -> int64_t {  // step 9; 0, or an abort code
    // The type is chosen before the sign is applied: 32767 is a smallint, while 32768 and also
    // -32768 are integers. From 2147483648 on the digits become a decimal with scale 0. Smallints
    // and integers are both stored in 8 bytes.
    if (a.fits(2147483647)) {
      int64_t v = a.fits(0) ? 0 : std::stoll(a.d.substr(a.d.find_first_not_of('0')));
      type = v <= 32767 ? smallintT : integerT;
      if (neg) v = -v;
      std::memcpy(value, &v, 8);
      valueSize = 8;
      return 0;
    }
    CNUM* n = value;
    if (int64_t code = codeOf(asc2ctml(n, a.d.c_str()))) return code;
    if (int64_t r = xyacc_putval(env, n, static_cast<int64_t>(a.d.size()), 0, neg, false, &type)) return -r;
    valueSize = CNUM_LEN;
    return 0;
  };

  // Expands short years around the pivot. If prsPivotYear gives 2000, 49 becomes 2049 and 75
  // becomes 2075 - 100 = 1975. With exactlyTwo a one-digit year is taken literally; without it, it
  // is expanded as well. Huge years are capped at 100000 and left to the date check.
  auto yearOf = [&](const Digits& y, bool exactlyTwo) {
    int64_t year = y.fits(99999) ? y.value() : 100000;
    bool window = exactlyTwo ? y.d.size() == 2 : (y.d.size() <= 2 && year <= 99);
    if (window) {
      year += prsPivotYear(env);
      if (y.value() > 50) year -= 100;
    }
    return year;
  };
  // Oversized parts become 99999, which fails the range checks further down instead of
  // overflowing.
  auto small = [](const Digits& x) { return x.fits(9999) ? x.value() : 99999; };

  bool temporalSep = s == ':' || (!lexer && ftype == timeT && s == '.');
  // A '-' after digits separates date parts only outside the lexer; in SQL text it ends the number
  // and remains for the next token as a minus sign.
  bool numericSep = s == '/' || s == 'e' || s == 'E' || (s == '.' && (lexer || ftype != timeT)) || (!lexer && s == '-');

  if (numericSep) {
    bool isDecimal = false;
    Digits frac;
    if (s == 'e' || s == 'E') {
      isDecimal = true;
    } else {
      c.adv();
      // The digits must follow the separator directly. In SQL text 10/5/2 is therefore read as a
      // date, while 10/ 5/2 goes back to the separator and yields the integer 10 followed by a
      // division.
      if (isDigit(c.ch)) {
        if (!purenum(env, c, b)) return finish(tok::ERRTOK);
        if (c.ch == s) {
          if (lexer && s == '.') return fail(20);
          const Cursor second = c;
          c.adv();
          bool third = isDigit(c.ch);
          if (third && !purenum(env, c, d3)) return finish(tok::ERRTOK);
          // A '.' after the third run means a fraction, not a date: 1/2/3.5 yields the integer 1
          // and leaves the rest as divisions.
          if (third && c.ch != '.') {
            // A date: m/d/y; in conversion mode also y-m-d and d.m.y.
            int64_t year, month, day;
            const Digits* yd;
            if (s == '/') month = small(a), day = small(b), yd = &d3;
            else if (s == '-') yd = &a, month = small(b), day = small(d3);
            else day = small(a), month = small(b), yd = &d3;
            // A y-m-d date followed by '-' or a blank must go on as h.m.s with an optional
            // fraction; once this branch is entered, anything else is error 116 and there is no
            // falling back to a plain date.
            if (!lexer && s == '-' && (c.ch == '-' || c.ch == ' ')) {
              c.adv();
              Digits h, mi, se, fr;
              bool ok = purenum(env, c, h) && !h.d.empty() && c.ch == '.';
              if (ok) c.adv(), ok = purenum(env, c, mi) && !mi.d.empty() && c.ch == '.';
              if (ok) c.adv(), ok = purenum(env, c, se) && !se.d.empty();
              if (ok && c.ch == '.') {
                c.adv();
                ok = purenum(env, c, fr) && !fr.d.empty();
              }
              // Keeps the abort code purenum has set for too many digits; without this test the
              // check below would replace it with 116.
              if (env->error) return finish(tok::ERRTOK);
              int64_t us = 0;
              if (ok && !fr.d.empty()) {
                us = fr.fits(99999999) ? fr.value() : 100000000;
                // Scales a short fraction to microseconds: .25 is read as 25 and multiplied four
                // times to 250000.
                if (fr.d.size() < 6)
                  for (size_t i = fr.d.size(); i < 6; ++i) us *= 10;
              }
              year = yearOf(*yd, true);
              int64_t hh = small(h), mm = small(mi), ss = small(se);
              if (!ok || neg || hh > 23 || mm > 59 || ss > 59 || us >= 1000000 || xchkdate(month, day, year) < 0)
                return fail(116);
              // A timestamp is packed straight into curptr and returns here, so it does not pass
              // through value and the store step. That works because this branch is closed to the
              // lexer, which passes a null curptr.
              g_packts(curptr, year, month, day, hh, mm, ss, us);
              *ctype = timestampT;
              return finish(tok::WDBTYPE);
            }
            year = yearOf(*yd, false);
            if (neg || xchkdate(month, day, year) < 0) return fail(5);
            packdate(value, year, month, day);
            valueSize = 6;
            type = dateT;
            goto store;
          }
          (void)second;
          c = atSep;  // no date: the integer before the first separator
        } else if (s == '.') {
          frac = b;
          isDecimal = true;
        } else {
          c = atSep;
        }
      } else if (s == '.') {
        if (c.ch == 'e' || c.ch == 'E' || c.ch == ' ') isDecimal = true;
        // else the '.' is dropped and the literal is an integer
      } else {
        c = atSep;
      }
    }
    if (isDecimal) {
      // Step 5: integer part plus fraction, exactly.
      std::string text = (a.d.empty() ? "0" : a.d) + "." + (frac.d.empty() ? "0" : frac.d);
      CNUM* n = value;
      if (codeOf(asc2ctml(n, text.c_str()))) return fail(4);
      // Digit counts come from the text, leading zeros included: 0.5 has one integer and one
      // fraction digit, hence precision 2 and scale 1.
      int64_t intDigits = static_cast<int64_t>(a.d.size()), fracDigits = static_cast<int64_t>(frac.d.size());
      bool isFloat = false;
      if (c.ch == 'e' || c.ch == 'E') {
        c.adv();
        bool eneg = false;
        if (c.ch == '+' || c.ch == '-') eneg = c.ch == '-', c.adv();
        // An 'e' directly after the number commits to an exponent; there is no way back to reading
        // it as the start of a word.
        if (!isDigit(c.ch)) return fail(20);
        int64_t e = 0;
        while (isDigit(c.ch)) {
          // Capping at 1000 keeps a long exponent from overflowing and still leaves it above the
          // limit of 123 tested next.
          e = std::min<int64_t>(e * 10 + (c.ch - '0'), 1000);
          c.adv();
        }
        if (e > 123) return fail(4);
        CNUM ex[CNUM_LEN], ten[CNUM_LEN];
        bin2ctml(ex, static_cast<int32_t>(e));
        MSTAT st = celem(ten, ex, 20);
        if (int64_t code = codeOf(st)) return fail(code);
        st = eneg ? cdiv(n, n, ten) : cmul(n, n, ten);
        if (int64_t code = codeOf(st)) return fail(code);
        // Below the engine decimal's smallest magnitude: an error, never a
        // silent zero.
        if (st & MS_UNDERFLOW) return fail(4);
        int64_t shift = eneg ? -e : e;
        // Moves the decimal point in the counts as the exponent does in the value: 1.25e2 goes
        // from 1 and 2 digits to 3 and 0, and 1.5e-3 goes from 1 and 1 to 0 and 4. putval derives
        // the float's type from their sum.
        intDigits = std::max<int64_t>(intDigits + shift, 0);
        fracDigits = std::max<int64_t>(fracDigits - shift, 0);
        isFloat = true;
      }
      if (int64_t r = xyacc_putval(env, n, intDigits, fracDigits, neg, isFloat, &type)) return fail(-r);
      valueSize = CNUM_LEN;
      goto store;
    }
  } else if (temporalSep) {
    c.adv();
    Digits mi, se;
    bool ok = isDigit(c.ch);
    if (ok && !purenum(env, c, mi)) return finish(tok::ERRTOK);
    // Hour and minute alone are not a time: the separator again or a blank must follow, and after
    // it seconds or an A or P.
    if (ok && (c.ch == s || c.ch == ' ')) {
      c.adv();
      int64_t second = 0;
      int64_t hour = small(a), minute = small(mi);
      if (isDigit(c.ch)) {
        if (!purenum(env, c, se)) return finish(tok::ERRTOK);
        second = small(se);
      } else if (c.ch == 'A' || c.ch == 'a' || c.ch == 'P' || c.ch == 'p') {
        bool pm = c.ch == 'P' || c.ch == 'p';
        c.adv();
        // For the afternoon 10 becomes 22, while 12 stays 12.
        if (pm && hour != 12) hour += 12;
        if (!pm && hour == 12) hour = minute != 0 ? 0 : 24;
      } else {
        ok = false;
      }
      if (ok) {
        if (neg || hour > 23 || minute > 59 || second > 59) return fail(116);
        value[0] = static_cast<unsigned char>(hour);
        value[1] = static_cast<unsigned char>(minute);
        value[2] = static_cast<unsigned char>(second);
        valueSize = 3;
        type = timeT;
        goto store;
      }
    }
    // Not a time after all: 10:30 followed by a comma yields the integer 10, and the ':' is read
    // again as the next token.
    c = atSep;
  }
  if (int64_t code = asInteger()) return fail(code);

store:
  *ctype = type;
  if (lexer) {
    // yylval points 32 zeroed bytes into the allocation, not at its start.
    auto* area = static_cast<unsigned char*>(mobAlloc(env, ptrparse->Mob, 32 + valueSize));
    std::memset(area, 0, 32);
    std::memcpy(area + 32, value, static_cast<size_t>(valueSize));
    ptrparse->pstState->yylval = reinterpret_cast<int64_t>(area + 32);
  } else {
    // The caller's buffer must hold the largest form it can get: 3 bytes for a time, 6 for a date,
    // 8 for an integer, CNUM_LEN for a decimal.
    std::memcpy(curptr, value, static_cast<size_t>(valueSize));
  }
  return finish(tok::WDBTYPE);
}

bool prsIsNameChar(char c) {
  return xisalpha(static_cast<unsigned char>(c)) || xisdigit(static_cast<unsigned char>(c)) || c == '_' || c == '#' ||
         c == '$' || c == '%' || c == '&';
}

void prsSetPackts(prsPacktsFn fn) { g_packts = fn ? fn : packtsLib; }

// Peeks past blanks and comments on a copy, so the lexer's position and line count are unchanged.
// An unclosed comment counts as no parenthesis.
bool chkparen(char lexch, const char* curp) {
  Cursor c{lexch, curp};
  return skipQuiet(c) && c.ch == '(';
}

// Skips blanks and comments before a token and counts lines when a file is compiled. Returns 0
// when ordinary text follows, OPTIMIZER_COMMENT when a comment starts with '!', or END_COMMENT for
// the end of such a comment.
int64_t xfilter(envblock* env, char* tokchar, const char** tokptr) {
  Cursor c{*tokchar, *tokptr};
  int64_t result = 0;
  auto lineFeed = [&] {
    if (c.ch == '\n' && env->shCompileFile) env->lLineNumber++;
  };
  for (;;) {
    while (isBlank(c.ch)) lineFeed(), c.adv();
    // Inside a directive comment the words are tokens of their own, so only blanks are skipped and
    // the closing mark is reported instead of being swallowed.
    if (env->x_symbtype == kCtxDirective) {
      if (c.ch == '*' && c.next() == '/') c.adv(), c.adv(), result = tok::END_COMMENT;
      break;
    }
    bool block = c.ch == '/' && c.next() == '*';
    bool line = c.ch == '-' && c.next() == '-';
    if (!block && !line) break;
    c.adv(), c.adv();
    // A line comment's blanks stop at its line feed.
    while (c.ch == ' ' || c.ch == '\t' || (block && isBlank(c.ch))) lineFeed(), c.adv();
    // The position stays just after the '!', so the text of the directive is read by the following
    // calls.
    if (c.ch == '!') {
      c.adv();
      result = tok::OPTIMIZER_COMMENT;
      break;
    }
    bool closed = false;
    if (block) {
      while (c.ch && !(c.ch == '*' && c.next() == '/')) lineFeed(), c.adv();
      if (c.ch) c.adv(), c.adv(), closed = true;
    } else {
      while (c.ch && c.ch != '\n') c.adv();
      if (c.ch) lineFeed(), c.adv(), closed = true;
    }
    // A line comment needs its line feed just as a block comment needs its closing mark; text that
    // ends inside either one is error 20.
    if (!closed) {
      prsSetAbort(env, 20);
      break;
    }
  }
  *tokchar = c.ch;
  *tokptr = c.p;
  return result;
}

namespace {

// Works on a copy of the reading position: load takes it from the state and save puts it back.
// Whatever moves the state's position directly, as number does, has to stand between a save and a
// load.
struct Lexer {
  envblock* env;
  parsecb* pcb;
  prsState* st;
  Cursor c;

  void load() { c = Cursor{st->x_lexch, st->x_curp}; }
  void save() {
    st->x_lexch = c.ch;
    st->x_curp = c.p;
  }

  int64_t string(bool hex) {
    const char delim = c.ch;
    c.adv();
    std::string buf;
    for (;;) {
      if (!c.ch) {
        prsSetAbort(env, 368);
        return tok::ERRTOK;
      }
      if (c.ch == delim) {
        c.adv();
        // A doubled delimiter falls through and is pushed once: 'it''s' gives it's.
        if (c.ch != delim) break;
      }
      buf.push_back(c.ch);
      c.adv();
      // The limit for hex text is checked after conversion, in bytes rather than digits.
      if (!hex && static_cast<int64_t>(buf.size()) > kMaxString) {
        prsSetAbort(env, 53);
        return tok::ERRTOK;
      }
    }
    if (hex) {
      if (buf.empty()) return tok::ERRTOK;
      auto nib = [](char ch) {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
      };
      if (buf.size() % 2) {
        prsSetAbort(env, 29);
        return tok::ERRTOK;
      }
      std::string bytes;
      for (size_t i = 0; i < buf.size(); i += 2) {
        int hi = nib(buf[i]), lo = nib(buf[i + 1]);
        if (hi < 0 || lo < 0) {
          prsSetAbort(env, 29);
          return tok::ERRTOK;
        }
        bytes.push_back(static_cast<char>(hi * 16 + lo));
      }
      if (static_cast<int64_t>(bytes.size()) > kMaxHexBytes) {
        prsSetAbort(env, 53);
        return tok::ERRTOK;
      }
      // Without the new-engine flag a leading zero byte is replaced by 0xFE. The index is valid
      // because empty hex text has already been refused.
      if (!(env->shUseNewEngine & 1) && bytes[0] == 0) bytes[0] = static_cast<char>(0xFE);
      buf = bytes;
    }
    // In this context just the token matters: nothing is copied and yylval keeps its former value.
    if (env->x_symbtype == tok::STATEMENT_TEXT) return tok::QUOTED_STRING;
    int64_t n = static_cast<int64_t>(buf.size());
    int64_t area = n + 1 + (n + 1) % 4;
    if (n > 0 && isDigit(buf[0])) area = std::max<int64_t>(area, 24);
    auto* out = static_cast<char*>(mobAlloc(env, pcb->Mob, 4 + area));
    // The length goes in the 4 bytes before the characters yylval points to. It is needed because
    // hex data may contain zero bytes, which would end a plain C string early.
    int32_t len = static_cast<int32_t>(n);
    std::memcpy(out, &len, 4);
    std::memcpy(out + 4, buf.data(), static_cast<size_t>(n));
    std::memset(out + 4 + n, 0, static_cast<size_t>(area - n));
    headingPush(env, pcb, buf.data(), n);
    st->yylval = reinterpret_cast<int64_t>(out + 4);
    return hex && (env->shUseNewEngine & 1) ? tok::BINARY_CONSTANT : tok::QUOTED_STRING;
  }

  int64_t quoted_word() {
    c.adv();
    std::string name;
    for (;;) {
      if (!c.ch) return tok::ERRTOK;
      if (c.ch == '"') {
        c.adv();
        if (c.ch != '"') break;
      }
      name.push_back(c.ch);
      c.adv();
      // Trailing blanks are removed only after the loop, so they count toward the limit. The limit
      // of 128 applies here in every compatibility mode, unlike for unquoted names.
      if (static_cast<int64_t>(name.size()) > kNameLimit) {
        prsSetAbort(env, 177);
        setErrvl1(env, "128", 3);
        return tok::ERRTOK;
      }
    }
    while (!name.empty() && isBlank(name.back())) name.pop_back();
    headingPush(env, pcb, name.data(), static_cast<int64_t>(name.size()));
    st->yylval = reinterpret_cast<int64_t>(storeName(env, pcb, name.data(), static_cast<int64_t>(name.size())));
    return tok::IDENTIFIER;
  }

  // FOR followed by the whole word "each" (not a longer name).
  bool eachFollows() const {
    // Looks ahead on a copy and consumes nothing: FOREACH stands for the FOR alone, and "each" is
    // still read as the next word.
    Cursor k = c;
    if (!skipQuiet(k)) return false;
    const char* p = k.pos();
    return (p[0] == 'e' || p[0] == 'E') && xtolower(p[1]) == 'a' && xtolower(p[2]) == 'c' && xtolower(p[3]) == 'h' &&
           !prsIsNameChar(p[4]);
  }

  int64_t identifier() {
    const char* from = c.pos();
    while (prsIsNameChar(c.ch)) c.adv();
    int64_t n = c.pos() - from;
    if (n == 0) {  // a character no word takes: consume it as an error
      c.adv();
      return tok::ERRTOK;
    }
    int64_t ctx = env->x_symbtype;
    // The same three contexts in which next() sends any character here, not just letters.
    bool unlimited = ctx == 524 || ctx == 493 || ctx == 10;
    int64_t limit = prsCompatMode(env) == 3 ? kNameLimitMode3 : kNameLimit;
    if (!unlimited && n > limit) {
      prsSetAbort(env, 177);
      char text[24];
      int len = std::snprintf(text, sizeof text, "%ld", static_cast<long>(limit));
      setErrvl1(env, text, static_cast<size_t>(len));
      return tok::ERRTOK;
    }
    std::string word(from, static_cast<size_t>(n));
    // The lookup gets the address of the context and may change it, which is why the length rule
    // above uses the value read before.
    int64_t token = Xenglookup(env, st, word.c_str(), &env->x_symbtype);
    if (token == tok::FOR && eachFollows()) token = tok::FOREACH;

    bool name = token == 0;
    // Some keywords may also be names. In the five data statements such a word stays a keyword
    // when '(' follows or the context is PDOMAIN; in other commands it becomes a name, except for
    // TRUNCATE.
    if (!name && xisvaltok(token)) {
      int64_t cmd = st->ix_CommandType;
      bool dml = cmd == tok::SELECT || cmd == tok::UPDATE || cmd == tok::WDB_DELETE || cmd == tok::SET ||
                 cmd == tok::INSERT;
      if (dml)
        name = !(chkparen(c.ch, c.p) || env->x_symbtype == tok::PDOMAIN);
      else
        name = token != tok::TRUNCATE;
    }
    if (!name && xtokcompat(env, token, prsCompatMode(env))) {
      prsSetAbort(env, 212);
      name = true;
    }
    // Right after a ':' any word is a host variable's name, even a keyword.
    if (!name && st->x_hostvar) name = true;

    if (!name) {
      if (token == tok::SELECT) env->x_symbtype = env->x_symbtype == kCtxNested ? 0 : kCtxSelect;
      // These keywords change the context only from the next token on; next() moves x_prevsymb
      // into x_symbtype then.
      if (token == tok::ISOLATION || token == tok::CHECK) st->x_prevsymb = token;
      if ((token == tok::ORDER || token == tok::GROUP || token == tok::HAVING) && env->x_symbtype != kCtxDirective)
        st->x_prevsymb = token;
      if (token == tok::PDOMAIN && env->x_symbtype == kCtxSelect) st->x_prevsymb = token;
      // Date and time keywords are operands, so a sign after them is an operator: SYSDATE -1
      // subtracts. After other keywords, as in SELECT -1, the sign belongs to the number.
      st->x_operand = token == tok::TODAY || token == tok::DATE || token == tok::TIME || token == tok::TIMESTAMP ||
                      token == tok::SYSDATE || token == tok::SYSTIME || token == tok::SYSTIMESTAMP;
      if (token >= tok::SINGLE_EXPR_FIRST && token <= tok::SINGLE_EXPR_LAST) {
        st->x_SingExprType = token;
        // The grammar sees one token for the whole range; x_SingExprType keeps which keyword it
        // was.
        token = tok::SINGLE_EXPR;
      }
      size_t k = std::min(word.size(), sizeof pcb->acReservedWord - 1);
      std::memcpy(pcb->acReservedWord, word.data(), k);
      pcb->acReservedWord[k] = 0;
      // For a keyword yylval is an offset into the text, for a name below it is a pointer, so the
      // token decides how it may be used.
      st->yylval = offsetOf(st, from);
      return token;
    }
    st->x_operand = 1;
    headingPush(env, pcb, word.data(), n);
    st->yylval = reinterpret_cast<int64_t>(storeName(env, pcb, word.data(), n));
    if (c.ch == ':') {
      c.adv();
      return tok::LABEL;
    }
    return tok::IDENTIFIER;
  }

  // Remote statement text between "::" and "::".
  int64_t statement() {
    c.adv();  // the first ':'
    c.adv();  // the second
    if (xfilterHere()) return tok::ERRTOK;
    const char* from = c.pos();
    const char* to = nullptr;
    while (!to) {
      // The text must close before a ';' or the end. Quoted parts and comments are stepped over
      // below, so a ';' or "::" inside them does not count, and all of it is copied unchanged.
      if (!c.ch || c.ch == ';') return tok::ERRTOK;
      if (c.ch == ':' && c.next() == ':') {
        to = c.pos();
        c.adv(), c.adv();
      } else if (c.ch == '\'' || c.ch == '"') {
        char q = c.ch;
        c.adv();
        while (c.ch && c.ch != q) c.adv();
        if (!c.ch) return tok::ERRTOK;
        c.adv();
      } else if (c.ch == '/' && c.next() == '*') {
        c.adv(), c.adv();
        while (c.ch && !(c.ch == '*' && c.next() == '/')) c.adv();
        if (!c.ch) return tok::ERRTOK;
        c.adv(), c.adv();
      } else if (c.ch == '-' && c.next() == '-') {
        while (c.ch && c.ch != '\n') c.adv();
      } else {
        c.adv();
      }
    }
    int64_t n = to - from;
    auto* out = static_cast<char*>(mobAlloc(env, pcb->Mob, n + 1));
    std::memcpy(out, from, static_cast<size_t>(n));
    out[n] = 0;
    st->yylval = reinterpret_cast<int64_t>(out);
    env->x_symbtype = 0;
    return tok::REMOTE_STATEMENT;
  }

  int64_t xfilterHere() {
    char ch = c.ch;
    const char* p = c.p;
    int64_t t = xfilter(env, &ch, &p);
    c = Cursor{ch, p};
    return t;
  }

  // '(' that opens a SELECT.
  bool selectFollows() const {
    // Only blanks are skipped here; with a comment between '(' and SELECT the plain '(' is
    // returned.
    const char* p = c.p;
    while (isBlank(*p)) ++p;
    static constexpr char kWord[] = "select";
    for (int i = 0; i < 6; ++i, ++p)
      if (xtolower(static_cast<unsigned char>(*p)) != kWord[i]) return false;
    return isBlank(*p) || *p == '*';
  }

  int64_t scanNumber() {
    // number reads and moves the position in the state, so the copy is saved before the call and
    // reloaded after it.
    save();
    int64_t t = number(env, st->pcText, nullptr, 1, &st->x_curp, &st->x_lexch, &st->x_ctype, 0, pcb);
    load();
    st->x_operand = 1;
    return t;
  }

  int64_t next() {
    for (;;) {
      if (int64_t t = xfilterHere()) return t;
      st->x_symstr = c.pos();
      if (!c.ch || c.ch == ';') {
        // The end of the text is delivered as ';' too, told apart by yylval 0. Further calls there
        // give the same again, because the position no longer moves.
        st->yylval = c.ch ? offsetOf(st, c.pos()) + 1 : 0;
        c.adv();
        return ';';
      }
      if (env->error) return tok::ERRTOK;
      if (st->x_prevsymb) {
        env->x_symbtype = st->x_prevsymb;
        st->x_prevsymb = 0;
      }
      const char ch = c.ch, nx = c.next();
      const int64_t ctx = env->x_symbtype;
      const bool anyWord = ctx == 10 || ctx == 493 || ctx == 524;
      const bool hexStart = (ch == 'x' || ch == 'X') && nx == '\'';
      // A leading '-' is part of the number only where no operand precedes it, so a-$5 is a
      // subtraction.
      if (isDigit(ch) || ch == '$' || (ch == '-' && nx == '$' && !st->x_operand)) {
        return scanNumber();
      }
      if (ch == '"') {
        st->x_operand = 1;
        return quoted_word();
      }
      if ((xisalpha(static_cast<unsigned char>(ch)) || anyWord) && !hexStart) return identifier();
      if ((ch == '.' && nx != '.') || ((ch == '+' || ch == '-') && !st->x_operand)) {
        // Accepts .5, -5 and -.5, but not a sign before "..".
        bool toNumber = isDigit(nx) || (ch != '.' && nx == '.' && c.p[1] != '.');
        if (toNumber) {
          return scanNumber();
        }
        if (ch == '+') {
          const char* p = c.p;
          while (*p == ' ') ++p;
          // A unary plus is dropped and the loop reads on, but in (+) it is kept as a token.
          if (*p != ')') {
            c.adv();
            continue;
          }
        }
      }
      if (hexStart) {
        c.adv();
        st->x_operand = 1;
        return string(true);
      }
      if (ch == '\'') {
        st->x_operand = 1;
        return string(false);
      }
      if (ch != ',') {
        char one = ch;
        headingPush(env, pcb, &one, 1);
      }
      st->x_operand = ch == ')' || ch == '?';  // a marker is an operand: a sign after it is binary
      if (ch == ':' && nx == ':') {
        env->x_symbtype = tok::STATEMENT_TEXT;
        return statement();
      }
      int64_t t = static_cast<unsigned char>(ch);
      if (ch == '(' && selectFollows()) t = tok::SELPAREN;
      if (t == 0xAA) t = '^';
      c.adv();
      // The offset is that of the position after the character.
      st->yylval = offsetOf(st, c.pos());
      return t;
    }
  }
};

bool isBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Characters of a whole word for the secret scan: a name's, or any byte of a
// multi-byte character.
bool isWordByte(char c) { return prsIsNameChar(c) || static_cast<unsigned char>(c) >= 0x80; }

// The end of a quoted literal starting at p (the text's end when it is open).
const char* quotedEnd(const char* p) {
  char q = *p++;
  for (; *p; ++p)
    if (*p == q && *++p != q) return p;
  return p;
}

bool wordIs(const char* b, const char* e, const char* lower) {
  for (; b < e && *lower; ++b, ++lower)
    if (xtolower(static_cast<unsigned char>(*b)) != static_cast<unsigned char>(*lower)) return false;
  return b == e && !*lower;
}

// Whether the last words read open a statement with a user / password
// pair: CREATE or ALTER AUTHORIZATION, CREATE [FULL] CONNECTION, ALTER
// SESSION SET. Looked for wherever they stand, so that a refused text with
// a word in front of them is masked too.
bool opensSlashStatement(const std::string (&w)[3]) {
  if (w[1] == "create" || w[1] == "alter") return w[2] == "authorization" || (w[1] == "create" && w[2] == "connection");
  return (w[0] == "create" && w[1] == "full" && w[2] == "connection") ||
         (w[0] == "alter" && w[1] == "session" && w[2] == "set");
}

}  // namespace

// Walks the text once, apart from the lexer, and returns the places of secrets: the item after
// PASSWORD, with or without '=', and the item after a '/' in a statement with a user / password
// pair. In create authorization u/pw the span covers pw. Spans come out in ascending order and do
// not overlap, which the search in prsTouchesSecret depends on.
std::vector<prsSecretSpan> prsSecretSpans(const char* text) {
  std::vector<prsSecretSpan> spans;
  std::string last[3];      // the last three tokens, words in lower case ("" for others)
  bool slashForm = false;   // in a statement with a user / password pair
  enum { NONE, AFTER_PASSWORD, AFTER_SLASH } next = NONE;
  auto token = [&](const char* b, const char* e, bool word) {
    last[0] = std::move(last[1]);
    last[1] = std::move(last[2]);
    last[2].clear();
    if (!word) return;
    // Cutting at 16 characters is harmless, since the longest word compared has 13.
    for (const char* c = b; c < e && last[2].size() < 16; ++c)
      last[2].push_back(static_cast<char>(xtolower(static_cast<unsigned char>(*c))));
    if (opensSlashStatement(last)) slashForm = true;
  };
  const char* p = text;
  while (*p) {
    if (isBlankOrBreak(*p)) {
      ++p;
      continue;
    }
    if (p[0] == '/' && p[1] == '*') {
      const char* e = std::strstr(p + 2, "*/");
      p = e ? e + 2 : p + std::strlen(p);
      continue;
    }
    if (p[0] == '-' && p[1] == '-') {
      p += std::strcspn(p, "\n");
      continue;
    }
    const char* b = p;
    if (next == AFTER_PASSWORD && *p == '=') {  // PASSWORD = secret
      ++p;
      continue;
    }
    if (next != NONE) {
      next = NONE;
      // A quoted secret is spanned with its quotes; an unquoted one runs to a blank, ';', ',' or
      // ')'.
      if (*p == '\'' || *p == '"') {
        p = quotedEnd(p);
      } else {
        while (*p && !isBlankOrBreak(*p) && *p != ';' && *p != ',' && *p != ')') ++p;
      }
      // With no text before such a mark there is no secret, and the mark is handled below like any
      // other character.
      if (p > b) {
        spans.push_back({b - text, p - text});
        token(b, p, false);
        continue;
      }
    }
    if (*p == '\'' || *p == '"') {
      p = quotedEnd(p);
      token(b, p, false);
    } else if (isWordByte(*p)) {
      while (isWordByte(*p)) ++p;
      if (wordIs(b, p, "password")) next = AFTER_PASSWORD;
      token(b, p, true);
    } else {
      // A pair is looked for until the statement ends, so a '/' in the next statement is an
      // ordinary division again.
      if (*p == ';') slashForm = false;
      if (*p == '/' && slashForm) next = AFTER_SLASH;
      ++p;
      token(b, p, false);
    }
  }
  return spans;
}

bool prsTouchesSecret(prsState* st, const char* from, int64_t len) {
  // The text is scanned on the first request and the result kept in the state; from must point
  // into that same text. A length of 0 is tested as one character.
  if (!st->bSecretsScanned) {
    st->secrets = prsSecretSpans(st->pcText);
    st->bSecretsScanned = true;
  }
  int64_t b = from - st->pcText, e = b + std::max<int64_t>(len, 1);
  // the first secret ending after b
  auto it = std::upper_bound(st->secrets.begin(), st->secrets.end(), b,
                             [](int64_t pos, const prsSecretSpan& s) { return pos < s.end; });
  return it != st->secrets.end() && it->begin < e;
}

// Must run before the first yylex call on a text. The state keeps pointers into the text, which
// therefore has to outlive the parse.
void prsLexReset(envblock* env, parsecb* ptrparse, prsState* st, const char* text) {
  *st = prsState{};
  st->pcText = text;
  st->x_lexch = text[0];
  st->x_curp = text + 1;
  ptrparse->pstState = st;
  env->x_listp = 0;
  env->x_symbtype = -1;
}

int64_t yylex(envblock* env, parsecb* ptrparse) {
  Lexer lx{env, ptrparse, ptrparse->pstState, {}};
  prsState* st = lx.st;
  lx.load();
  int64_t token = lx.next();
  lx.save();
  // Comment marks leave x_hostvar, x_symlen and the trace alone, so they do not count as the token
  // before the next one.
  if (token == tok::OPTIMIZER_COMMENT || token == tok::END_COMMENT) return token;
  if (token == 0) token = ';';
  // Holds for exactly one token, so that identifier() takes the word after ':' as a name.
  st->x_hostvar = token == ':';
  if (st->x_symstr && *st->x_symstr) st->x_symlen = lx.c.pos() - st->x_symstr;
  if ((xTraceLevel & XTRC_PARSER) && !xSuppressTrace && !PCI_Enabled) {
    int64_t shown = std::min<int64_t>(st->x_symlen, 20);
    const char* text = st->x_symstr ? st->x_symstr : "";
    // A token that overlaps a secret even partly is replaced as a whole; 6 is the length of the
    // mask.
    if (shown > 0 && prsTouchesSecret(st, text, shown)) text = "******", shown = 6;
    char format[64];
    // The first pass writes the width into the format: with 20 characters shown it ends in
    // '%.20s', which the trace call then fills.
    std::snprintf(format, sizeof format, "token=%%ld,yylval=%%ld,x_symstr='%%.%lds'\n", static_cast<long>(shown));
    XTraceStmtPrintf(env, format, static_cast<long>(token), static_cast<long>(st->yylval), text);
  }
  return token;
}

int yyerror(envblock* env, parsecb* ptrparse, const char*) {
  // The first error wins: a code the lexer has set, such as 178 for too many digits, is not
  // replaced by the general syntax error 20.
  if (env->error != 0) return 0;
  env->error = 20;
  const prsState* st = ptrparse->pstState;
  // The length may be a longer earlier token's when the last one ended the text.
  if (st && st->x_symstr && st->x_symlen > 0)
    setErrvl1(env, st->x_symstr, strnlen(st->x_symstr, static_cast<size_t>(std::min<int64_t>(st->x_symlen, 143))));
  if (env->shCompileFile) {
    env->lNumberErrors++;
    if ((xTraceLevel & XTRC_PARSER) && !xSuppressTrace && !PCI_Enabled) {
      // The check uses the token's full length, because errvl1 holds the token's text and goes
      // into the trace line unless it is masked.
      bool secret = st && st->x_symstr && st->x_symlen > 0 &&
                    prsTouchesSecret(ptrparse->pstState, st->x_symstr, st->x_symlen);
      XTraceStmtPrintf(env, "syntax error %s line %ld %s %s\n", env->acRoutineName, static_cast<long>(env->lLineNumber),
                       env->acFileName, secret ? "******" : env->errvl1);
    }
  }
  return 0;
}
