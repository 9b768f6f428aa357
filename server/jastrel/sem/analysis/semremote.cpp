// Expression text regeneration: an analysed expression back into SQL text,
// node by node, for a remote server's dialect or an optimizer trace.
#include "server/jastrel/sem/analysis/semremote.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semremoteint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/diagmng.h"

namespace {


// Writes an analysed expression back as SQL text by walking its tree and pushing pieces onto a
// MOB. Text::expr sorts nodes by kind and hands them to a member for their family, which calls
// expr again for the operands. A result of 1 means that the walk went through, 0 that the
// expression can't be written; pieces already pushed stay in the MOB, so on 0 the caller has to
// drop the text. Two settings steer the output: fed selects the remote dialect, and a non-null
// column symbol table marks a trace, where short labels replace parts without SQL text.
const XLONG* W(const char* n) { return reinterpret_cast<const XLONG*>(n); }
// Links are byte offsets from the node that holds them, with 0 for none: a word of 64 in a node at
// 1000 leads to 1064. A link copied into another node would lead elsewhere.
const char* rel(const char* n, XLONG word) {
  const XLONG w = W(n)[word];
  return w ? reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(n) + static_cast<uintptr_t>(w)) : nullptr;
}

// What one conversion carries down the tree. The members are const because nothing in here changes
// on the way; progress shows in the MOB. A null tab means text for a server, a null fed the
// general dialect.
struct Text {
  envblock* env;
  MOB mob;
  semFedInfo* fed;
  const semCST_t* tab;

  bool q4() const { return fed && fed->SrvType == CORVANE_SERVER_QEL; }
  void put(const char* s) const { AddMobStr(env, mob, s); }
  void put(const std::string& s) const { AddMobStr(env, mob, s.c_str()); }

  // Looks through one PSM_EXPR wrapper before the test. Callers need it because constant returns 0
  // for NULL: with it they can tell a NULL they accept from a real failure.
  static bool isNullConst(const char* n) {
    if (n && W(n)[0] == semTAG_PSM_EXPR) n = rel(n, semPSM_EXPR_rpExpr);
    return n && W(n)[0] == semTAG_PCON && W(n)[semPCON_isnull] != 0;
  }

  [[gnu::noinline]] void column(XLONG tableId, XLONG colNo, XLONG loc) const {
    // A name of 136 quote characters doubles to 272 and needs two outer quotes and the end byte,
    // 275 in all. The size of 280 has to match the limit that semColId2String writes up to.
    char buf[2 * 136 + 8];
    semColId2String(env, buf, tableId, colNo, loc);
    put(buf);
  }

  // The entry a column reference stands for, at the end of its outer chain.
  static const semCSTNode_t* chainEnd(const char* e) {
    // The limit of 2^24 steps ends the walk even if the links form a ring.
    for (XLONG steps = 0; e && W(e)[2] != 0 && steps < (XLONG{1} << 24); ++steps) {
      e = rel(e, 2);
      if (W(e)[0] == semTAG_METAREF) e = rel(e, semMETAREF_rpCol);
    }
    return reinterpret_cast<const semCSTNode_t*>(e);
  }

  // Writes a qualified name in one of three ways. Flag 0x400 gives the symbol's own name, behind
  // pcEquiv when that is set. A column with a table number and without flag 0x200 gives the
  // instance alias and the catalog's name, such as X003."QTY". The rest give the alias and
  // ColName.
  [[gnu::noinline]] int64_t columnRef(const char* n) const {
    if (W(n)[0] == semTAG_METAREF) n = rel(n, semMETAREF_rpCol);
    const semCSTNode_t* c = chainEnd(n);
    if (!c) return 0;
    std::string s;
    if (c->lFlag & 0x400) {
      if (c->pcEquiv) {
        semAppendQuoted(s, c->pcEquiv, '"');
        s += '.';
      }
      semAppendQuoted(s, c->ColName, '"');
      put(s);
      return 1;
    }
    s = semTableAlias(c->shInstanceNum) + ".";
    if (!(c->lFlag & 0x200) && c->TableId) {
      put(s);
      column(c->TableId, c->sColId >= 0 ? c->sColId : c->sViewColId, c->LocId);
      return 1;
    }
    semAppendQuoted(s, c->ColName, '"');
    put(s);
    return 1;
  }

  [[gnu::noinline]] int64_t constant(const char* n) const {
    const XLONG* w = W(n);
    // NULL is written, yet 0 is returned, so an operator with a NULL operand is refused unless its
    // member asks isNullConst, as comparison does for IS and the CASE branch for its values.
    if (w[semPCON_isnull]) {
      put("NULL");
      return 0;
    }
    const auto type = static_cast<WdbDataType>(static_cast<uint32_t>(w[semPCON_type]));
    const uint32_t cls = static_cast<uint32_t>(type) >> 28;
    const char* value = reinterpret_cast<const char*>(&w[semPCON_value]);
    if (cls == 2) return interval(type, value);
    if (type == timeT || type == dateT) {
      char buf[64] = {};
      expAllToChar(env, value, buf, type, 2);
      put(type == timeT ? "TIME( '" : "DATE( '");
      std::string v;
      semAppendQuoted(v, buf, '\'');
      // semAppendQuoted doubles inner quotes and adds an outer pair. That pair is cut off again,
      // since the text put before and after already has the quotes of the literal.
      put(v.substr(1, v.size() - 2));
      put("' )");
      return 1;
    }
    if (type == timestampT) return 0;
    const bool lob = (cls == 5 || cls == 7) && (static_cast<uint32_t>(type) & 0x0FFFFFFF) == 0;
    if (lob) return 0;
    const int64_t size = utlGetDispSize(type) + 16;
    auto* buf = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
    memset(buf, 0, static_cast<size_t>(size));
    utlQlVal2Corvane(env, type, buf, reinterpret_cast<const char*>(&w[semPCON_isnull]), 0);
    std::string s;
    // Type codes from 0x40000000 up are written as quoted text and lower ones bare: 'it''s', but
    // 42.
    if (static_cast<uint32_t>(type) >= 0x40000000u)
      semAppendQuoted(s, buf, '\'');
    else
      s = buf;
    hpFree(env, x_CallHeap, buf);
    put(s);
    return 1;
  }

  [[gnu::noinline]] int64_t interval(WdbDataType type, const char* value) const {
    if (q4()) return 0;
    // The unit sits in bits 8 to 15 of the type code: 0x20000A00 gives 10, MONTHS.
    const uint32_t unit = (static_cast<uint32_t>(type) >> 8) & 0xFF;
    const char* name = unit == 10 ? " MONTHS" : unit == 12 ? " DAYS" : unit == 14 ? " SECONDS" : unit == 20 ? " MICROSECONDS" : nullptr;
    if (!name) return 0;
    const int scale = unit == 20 ? 6 : 0;
    char buf[96] = {};
    const MSTAT rc = expCtml2asc(buf, reinterpret_cast<const CNUM*>(value), static_cast<int>(unit), scale);
    XASSERT(rc == CTMLOK);
    if (rc != CTMLOK) return 0;
    std::string t;
    for (const char* p = buf; *p; ++p)
      if (*p != ' ') t += *p;
    // Microseconds arrive as seconds with a fraction and are made whole by joining the two parts.
    // For -1.5 the fraction is padded to 500000, the digits become 1500000, and the sign is put
    // back: -1500000 MICROSECONDS. For 0.25 the leading zero goes and 250000 is left.
    if (unit == 20) {
      const size_t dot = t.find('.');
      std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
      std::string whole = dot == std::string::npos ? t : t.substr(0, dot);
      frac.resize(6, '0');
      const bool neg = !whole.empty() && whole[0] == '-';
      if (neg) whole.erase(0, 1);
      std::string digits = whole + frac;
      const size_t nz = digits.find_first_not_of('0');
      digits = nz == std::string::npos ? "0" : digits.substr(nz);
      t = (neg ? "-" : "") + digits;
    }
    put(t + name);
    return 1;
  }

  [[gnu::noinline]] int64_t comparison(const char* n, int depth) const {
    const XLONG* w = W(n);
    XLONG code = w[semPREDEXPR_op];
    if (q4() && code >= 13 && code <= 20) return 0;
    // These negated forms sit one above their plain codes and are written with NOT in front: code
    // 18 puts NOT, becomes 17 and goes on as SPELLED LIKE.
    if (code == 14 || code == 16 || code == 18 || code == 20) {
      put("NOT ");
      --code;
    }
    static const struct {
      XLONG code;
      const char* text;
    } kOps[] = {{1, " IS "},          {2, " IS NOT "},       {5, " = "},          {6, " > "},
                {7, " < "},           {8, " <> "},           {9, " <= "},         {10, " >= "},
                {11, " LIKE "},       {12, " NOT LIKE "},    {13, " SOUNDS LIKE "}, {15, " REGEXP LIKE "},
                {17, " SPELLED LIKE "}, {19, " MATCHES "},    {21, " NOT = "},     {22, " NOT > "},
                {23, " NOT < "},      {24, " NOT <> "},      {25, " NOT <= "},    {26, " NOT >= "}};
    const char* op = nullptr;
    for (const auto& o : kOps)
      if (o.code == code) op = o.text;
    if (!op) return 0;
    if (!expr(rel(n, semPREDEXPR_rpLeftExpr), depth)) return 0;
    put(op);
    const char* right = rel(n, semPREDEXPR_rpRightExpr);
    // IS and IS NOT accept a NULL on the right although constant returns 0 for it; its text is
    // already out by then.
    if (!expr(right, depth) && !((code == 1 || code == 2) && isNullConst(right))) return 0;
    // For LIKE the low byte of word 4 is the escape character, with 0 for none. For code 17 the
    // same word is the number written after WITHIN.
    if ((code == 11 || code == 12) && (w[4] & 0xFF)) {
      if (q4()) return 0;
      const char esc[2] = {static_cast<char>(w[4] & 0xFF), 0};
      std::string s = " ESCAPE ";
      semAppendQuoted(s, esc, '\'');
      put(s);
    }
    if (code == 17) {
      char s[32];
      snprintf(s, sizeof s, " WITHIN %ld", static_cast<long>(static_cast<int32_t>(w[4])));
      put(s);
    }
    return 1;
  }

  // Writes a column's range as one or two comparisons. Flag 0x1 gives the false condition 0 = 1.
  // 0x8 means no low bound and 0x80 no high one; 0x4 and 0x40 make the low and the high bound
  // inclusive. Flags 0x44 with bounds 5 and 9 give column <= 9 AND column >= 5.
  [[gnu::noinline]] int64_t range(const char* n, int depth) const {
    const XLONG* w = W(n);
    const XLONG flags = w[semPREDRANGE_flags];
    if (flags & 0x1) {
      put("0 = 1");
      return 1;
    }
    auto col = [&]() -> int64_t {
      if (w[semPREDRANGE_indicator]) {
        XASSERT(tab != nullptr);
        if (!tab) return 0;
        const semCST_t& r = tab[w[semPREDRANGE_csn]];
        column(r.TableId, r.sColId, r.LocId);
        return 1;
      }
      return columnRef(rel(n, semPREDRANGE_rpCol));
    };
    const char* lo = rel(n, semPREDRANGE_rpLoValue);
    const char* hi = rel(n, semPREDRANGE_rpHiValue);
    if (!col()) return 0;
    // Compares the addresses of the bounds, not their values: a range over a single value has both
    // links leading to the same node.
    if (lo == hi) {
      put(" = ");
      return expr(hi, depth);
    }
    if (!(flags & 0x8)) {
      if (flags & 0x80) {
        put(flags & 0x4 ? " >= " : " > ");
        return expr(lo, depth);
      }
      put(flags & 0x40 ? " <= " : " < ");
      if (!expr(hi, depth)) return 0;
      put(" AND ");
      if (!col()) return 0;
      put(flags & 0x4 ? " >= " : " > ");
      return expr(lo, depth);
    }
    put(flags & 0x40 ? " <= " : " < ");
    return expr(hi, depth);
  }

  // Writes a function of one argument, held in word 1, as prefix, argument and closing
  // parenthesis. The dialect test comes first, so a function that is refused for QEL leaves no
  // text of its own behind.
  [[gnu::noinline]] int64_t unary(const char* n, int depth) const {
    const XLONG op = W(n)[0];
    if (q4() && ((op >= 71 && op <= 73) || (op >= 77 && op <= 83) || op == 5714 || op == 5727 ||
                 (op >= 5731 && op <= 5748)))
      return 0;
    static const char* const kIntervals[] = {" YEARS", " MONTHS", " DAYS", " HOURS", " MINUTES", " SECONDS",
                                             " MICROSECONDS"};
    // Here the keyword follows the argument and no parentheses are added: op 79 takes entry 2,
    // DAYS.
    if (op >= 77 && op <= 83) {
      if (!expr(rel(n, 1), depth)) return 0;
      put(kIntervals[op - 77]);
      return 1;
    }
    static const char* const kMath[] = {"SQRT( ", "ABS( ", "SIGN( ", "CEILING( ", "FLOOR( ", "FACTORIAL( "};
    static const char* const kTrig[] = {"SIN( ",   "SIND( ",  "SINH( ",  "COS( ",   "COSD( ",  "COSH( ",
                                        "TAN( ",   "TAND( ",  "TANH( ",  "ASIN( ",  "ASIND( ", "ASINH( ",
                                        "ACOS( ",  "ACOSD( ", "ACOSH( ", "ATAN( ",  "ATAND( ", "ATANH( "};
    const char* pre = nullptr;
    switch (op) {
      case 71: pre = "DECIMAL( "; break;
      case 72: pre = "FLOAT( "; break;
      case 73: pre = "INTEGER( "; break;
      case 74: pre = "TIME( "; break;
      case 87: pre = "TIMESTAMP( "; break;
      case 1082: pre = "UPPER( "; break;
      case 1087: pre = "LOWER( "; break;
      case 1122: pre = "DIGITS( "; break;
      case 1125: pre = "NOT ( "; break;
      case 1135: pre = "DATA_ENC( "; break;
      case 1136: pre = "DATA_DEC( "; break;
      case 1142: pre = "CHAR( "; break;
      case 1143: pre = "DATE( "; break;
      case 1207: pre = " ( "; break;
      case 5701: pre = q4() ? "DAY( " : "EXTRACT( DAY FROM "; break;
      case 5702: pre = q4() ? "MONTH( " : "EXTRACT( MONTH FROM "; break;
      case 5703: pre = q4() ? "YEAR( " : "EXTRACT( YEAR FROM "; break;
      case 5704: pre = q4() ? "HOUR( " : "EXTRACT( HOUR FROM "; break;
      case 5705: pre = q4() ? "MINUTE( " : "EXTRACT( MINUTE FROM "; break;
      case 5706: pre = q4() ? "SECOND( " : "EXTRACT( SECOND FROM "; break;
      case 5707: pre = q4() ? "MICROSECOND( " : "EXTRACT( MICROSECOND FROM "; break;
      // LOG names a different function in each dialect: the natural logarithm in the general one,
      // base 10 in QEL. The pairs here and at 5713 have to be kept in step.
      case 5709: pre = q4() ? "LN( " : "LOG( "; break;
      case 5710: pre = "FIRST_DAY( "; break;
      case 5711: pre = "LAST_DAY( "; break;
      case 5712: pre = "LENGTH( "; break;
      case 5713: pre = q4() ? "LOG( " : "LOG10( "; break;
      case 5714: pre = "EXP( "; break;
      case 5730: pre = "INITCAP( "; break;
      default:
        // Both tables rely on consecutive codes: 5727 is entry 5 of kMath and 5748 entry 17 of
        // kTrig, the last of each. A name inserted in the middle would shift those after it.
        if (op >= 5722 && op <= 5727) pre = kMath[op - 5722];
        if (op >= 5731 && op <= 5748) pre = kTrig[op - 5731];
        break;
    }
    if (!pre) return 0;
    put(pre);
    if (!expr(rel(n, 1), depth)) return 0;
    put(" )");
    return 1;
  }

  // Writes two operands from words 1 and 2 with text before, between and after them. Arithmetic,
  // OR and || get parentheses of their own, so the tree's nesting survives without rules of
  // precedence: ( ( a + b ) * c ).
  [[gnu::noinline]] int64_t binary(const char* n, int depth) const {
    const XLONG op = W(n)[0];
    if (q4() && (op == 1167 || op == 1188 || op == 1201 || (op >= 1204 && op <= 1206) || (op >= 5685 && op <= 5689)))
      return 0;
    const char* a = rel(n, 1);
    const char* b = rel(n, 2);
    const char* pre = nullptr;
    const char* mid = ", ";
    bool swap = false;
    switch (op) {
      case 51: pre = "( "; mid = " + "; break;
      case 52: pre = "( "; mid = " - "; break;
      case 53: pre = "( "; mid = " * "; break;
      case 54: pre = "( "; mid = " / "; break;
      case 1029: pre = "( "; mid = " OR "; break;
      case 1079: pre = "( "; mid = " || "; break;
      case 1075: pre = "POWER( "; break;
      case 1141: pre = "DATE( "; break;
      case 1166: pre = "MOD( "; break;
      case 1167: pre = "ROUND( "; break;
      case 1188: pre = "CHAR( "; break;
      case 1201: pre = "DECIMAL( "; break;
      case 1204: pre = "RELEVANCE( "; break;
      case 1205: pre = "LOG( "; break;
      case 1206: pre = "FLOAT( "; break;
      case 5685: pre = "ATAN2( "; break;
      case 5686: pre = "ATAN2D( "; break;
      case 5687: pre = "GCD( "; break;
      case 5688: pre = "LCM( "; break;
      case 5689: pre = "NROOT( "; break;
      case 1078: pre = "SUBSTRING( "; mid = " FROM "; break;
      // The tree holds the string first and the characters to trim second; SQL wants them the
      // other way round, hence the swap.
      case 1126: pre = "TRIM( BOTH "; mid = " FROM "; swap = true; break;
      case 1162: pre = "TRIM( LEADING "; mid = " FROM "; swap = true; break;
      case 1203: pre = "TRIM( TRAILING "; mid = " FROM "; swap = true; break;
      case 1175:
        // POSSTR takes its operands in tree order and POSITION in the opposite one, so whether to
        // swap depends on the dialect.
        if (q4()) {
          pre = "POSSTR( ";
        } else {
          pre = "POSITION( ";
          mid = " IN ";
          swap = true;
        }
        break;
      default: return 0;
    }
    if (swap) std::swap(a, b);
    put(pre);
    if (!expr(a, depth)) return 0;
    put(mid);
    if (!expr(b, depth)) return 0;
    put(" )");
    return 1;
  }

  [[gnu::noinline]] int64_t ternary(const char* n, int depth) const {
    const XLONG op = W(n)[0];
    const char* pre = op == 1074 ? "DATE( " : op == 1200 ? "SUBSTRING( " : op == 1202 ? "DECIMAL( " : op == 1210 ? "LPAD( " : op == 1211 ? "RPAD( " : nullptr;
    if (!pre || (op == 1202 && q4())) return 0;
    put(pre);
    if (!expr(rel(n, 1), depth)) return 0;
    // SUBSTRING alone has keywords between its operands, as in SUBSTRING( s FROM 2 FOR 3 ); the
    // other functions here use commas.
    put(op == 1200 ? " FROM " : ", ");
    if (!expr(rel(n, 2), depth)) return 0;
    put(op == 1200 ? " FOR " : ", ");
    if (!expr(rel(n, 3), depth)) return 0;
    put(" )");
    return 1;
  }

  [[gnu::noinline]] int64_t atomic(const char* n) const {
    const XLONG* w = W(n);
    if (w[0] == 1169) {
      put("PI()");
      return 1;
    }
    if (w[0] != semTAG_SPEC) return 0;
    switch (w[1]) {
      case 1118: put("TODAY()"); return 1;
      case 1119: put("CURRENT TIME"); return 1;
      case 1120:
        if (q4()) return 0;
        put("USER");
        return 1;
      case 1121: put("CURRENT TIMESTAMP"); return 1;
      case 1189: put("CURRENT SQLID"); return 1;
      case 1190: put("CURRENT SERVER"); return 1;
      default: return 0;
    }
  }

  [[gnu::noinline]] int64_t aggregate(const char* n, int depth) const {
    const XLONG code = W(n)[1];
    if (code == 21) {
      put("COUNT(*)");
      return 1;
    }
    if (q4() && ((code >= 7 && code <= 10) || (code >= 12 && code <= 20))) return 0;
    static const char* const kNames[] = {nullptr,      nullptr,       "COUNT( ",    "MAX( ",      "MIN( ",
                                         "SUM( ",      "AVG( ",       "STDDEV( ",   "VARIANCE( ", "SKEWNESS( ",
                                         "KURTOSIS( ", nullptr,       "SUMSQ( ",    "MEDIAN( ",   "MEANDEV( ",
                                         "SUMCUBE( ",  "SUMQUAD( ",   "CENTMOM2( ", "CENTMOM3( ", "CENTMOM4( ",
                                         "ONEOF( ",    nullptr,       "COUNT( DISTINCT ", "SUM( DISTINCT ",
                                         "AVG( DISTINCT "};
    // The range test has to come before the lookup. The null entries 0, 1, 11 and 21 refuse codes
    // without a name; 21 is COUNT(*), which has no argument and was settled above.
    if (code < 0 || code >= static_cast<XLONG>(std::size(kNames)) || !kNames[code]) return 0;
    put(kNames[code]);
    if (!expr(rel(n, 4), depth)) return 0;
    put(" )");
    return 1;
  }

  [[gnu::noinline]] int64_t subquery(const char* block, const char* pre) const {
    if (q4() || !block) return 0;
    // The block's text comes back as a separate heap string that has to be freed here once it is
    // copied into the MOB. A null result refuses before pre is written.
    char* s = semBuildSubQStr(env, reinterpret_cast<XLONG*>(const_cast<char*>(block)), fed);
    if (!s) return 0;
    put(pre);
    put(s);
    put(" )");
    hpFree(env, x_CallHeap, s);
    return 1;
  }

  int64_t expr(const char* n, int depth) const {
    // depth is passed by value, so it measures nesting along one branch and not the number of
    // nodes: two operands of one operator start from the same depth. A null link is refused here,
    // which spares the members a test of their operands.
    if (!n || ++depth > semMAX_EXPR_TEXT_DEPTH) return 0;
    semNodeType_t kind = semGetVirtualNodeType(n, semEXPR2);
    if (kind == semBUILTIN_FUNCTION) kind = semGetFunctionNodeType(n);
    switch (kind) {
      case semPCOL:
      case semMETACOL: {
        XASSERT(tab != nullptr);
        if (!tab) return 0;
        const semCST_t& r = tab[W(n)[1]];
        column(r.TableId, r.sColId, r.LocId);
        return 1;
      }
      case semCSL:
      case semMETAREF: return columnRef(n);
      case semPSM_EXPR: return expr(rel(n, semPSM_EXPR_rpExpr), depth);
      case semPCON: return constant(n);
      case semPREDEXPR: return comparison(n, depth);
      case semPREDRANGE: return range(n, depth);
      case semPANDN: {
        const XLONG items = W(n)[semPANDN_nItems];
        put("( ");
        // Terms are written from the last to the first: with three, indexes 2, 1 and 0, with AND
        // after the first two written.
        for (XLONG i = items - 1; i >= 0; --i) {
          if (!expr(rel(n, semPANDN_rpFirst + i), depth)) return 0;
          if (i > 0) put(" AND ");
        }
        put(" )");
        return 1;
      }
      case semPNOT:
      case semUNARY_FUNC: return unary(n, depth);
      case semPOR:
      case semBINARY_FUNC: return binary(n, depth);
      case semOP_DATE:
      case semTERNARY_FUNC: return ternary(n, depth);
      case semATOMIC_FUNC: return atomic(n);
      case semASL: return aggregate(n, depth);
      case semPREDINLIST: {
        if (!expr(rel(n, semPREDEXPR_rpLeftExpr), depth)) return 0;
        put(W(n)[semPREDINLIST_quantifier] == 1057 ? " NOT IN ( " : " IN ( ");
        for (const char* e = rel(n, semPREDINLIST_rpConstList); e; e = rel(e, semPROJNODE_next)) {
          // A marker's entry holds its number, not an expression: no text
          // but the trace's, as for a host variable.
          if (W(e)[semPROJNODE_tag] == semTAG_PROJVAR) {
            if (!tab) return 0;
            put("Host var");
          } else if (!expr(rel(e, semPROJNODE_rpArg), depth)) {
            return 0;
          }
          if (W(e)[semPROJNODE_next]) put(", ");
        }
        put(" )");
        return 1;
      }
      case case_expr: {
        if (q4()) return 0;
        put("CASE ");
        for (const char* e = rel(n, case_expr_rpWhenExprList); e; e = rel(e, case_when_expr_list_next)) {
          put("WHEN ");
          if (!expr(rel(e, case_when_expr_list_rpWhenExpr), depth)) return 0;
          put(" THEN ");
          const char* v = rel(e, case_when_expr_rpValueExpr);
          // THEN NULL is valid SQL, so a NULL constant passes here despite the 0 that constant
          // returns; ELSE below does the same.
          if (!expr(v, depth) && !isNullConst(v)) return 0;
          put(tab ? " " : "\n");
        }
        if (const char* e = rel(n, case_expr_rpElseExpr)) {
          put("ELSE ");
          if (!expr(e, depth) && !isNullConst(e)) return 0;
          put(" ");
        }
        put("END");
        return 1;
      }
      case semGENKEY_FUNC: {
        if (q4()) return 0;
        put("GENKEY( ");
        for (const char* e = rel(n, semGENKEY_FUNC_rpExprList); e; e = rel(e, expr_list_next)) {
          if (!expr(rel(e, expr_list_rpExpr), depth)) return 0;
          if (W(e)[expr_list_next]) put(", ");
        }
        put(" )");
        return 1;
      }
      case semPREDEXISTS: return subquery(rel(n, semPREDEXISTS_rpSubquery), "EXISTS( ");
      case semSCALARSUBQ: return subquery(rel(n, semSCALARSUBQ_rpSubQuery), "( ");
      case semVALUE_FUNC:
      case semHOSTVAR:
      case optPREDEXISTS:
      case semPREDSUBQUERY:
      case optSCALARSUBQ:
      case optPAGG:
      case window_expr: {
        if (!tab) return 0;
        char s[48];
        if (kind == semVALUE_FUNC) put("Value func");
        if (kind == semHOSTVAR) put("Host var");
        if (kind == semPREDSUBQUERY) put("????PREDSUBQUERY????");
        if (kind == window_expr) put("Window_expr");
        // A HAVING or post-group predicate reads an aggregate by its number.
        if (kind == optPAGG) {
          snprintf(s, sizeof s, "Aggregate ASN: %lu", static_cast<unsigned long>(static_cast<uint32_t>(W(n)[1])));
          put(s);
        }
        if (kind == optPREDEXISTS || kind == optSCALARSUBQ) {
          snprintf(s, sizeof s, kind == optPREDEXISTS ? "Exists QSN: %lu" : "Scalar sub QSN: %lu",
                   static_cast<unsigned long>(static_cast<uint32_t>(W(n)[1])));
          put(s);
        }
        return 1;
      }
      // In a trace an unknown kind leaves a gap but doesn't stop the rest. For a server it refuses
      // the whole expression, since a statement with a piece left out would be wrong.
      default: return tab ? 1 : 0;
    }
  }
};

}  // namespace

// Doubles the quote character inside the text, which would otherwise end the literal early: with a
// single quote as q, it's becomes 'it''s'. Null text gives an empty pair of quotes. The result is
// added to what out already holds.
void semAppendQuoted(std::string& out, const char* text, char q) {
  out += q;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == q) out += q;
    out += *p;
  }
  out += q;
}

// Pads to at least three digits: 7 gives X007 and 1234 gives X1234.
std::string semTableAlias(int64_t tin) {
  char a[24];
  snprintf(a, sizeof a, "X%03lld", static_cast<long long>(tin));
  return a;
}

// Pushes the characters without their end byte, so that pieces join into one string; whoever reads
// the MOB as a C string has to add the NUL. A null MOB, a null text and an empty text add nothing.
void AddMobStr(envblock* envptr, MOB Mob, const char* text) {
  if (!Mob || !text) return;
  const size_t n = strlen(text);
  if (n) mobPush(envptr, Mob, static_cast<int64_t>(n), text);
}

int64_t semAllExprTree2String(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr,
                              const semCST_t* astColSymTab) {
  const Text t{envptr, Mob, pstFedInfo, astColSymTab};
  return t.expr(pcExpr, 0);
}

// The null table selects the strict mode: kinds that have just a label for a trace make the call
// return 0.
int64_t semAllExpr2String(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr) {
  return semAllExprTree2String(envptr, Mob, pstFedInfo, pcExpr, nullptr);
}

int64_t optAllExpr2String(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr,
                          const semCST_t* astColSymTab) {
  return semAllExprTree2String(envptr, Mob, pstFedInfo, pcExpr, astColSymTab);
}

// buf must hold at least 280 bytes, the limit given to snprintf below. The name is copied into s
// before the column is unpinned.
void semColId2String(envblock* envptr, char* buf, int64_t TableId, int64_t sColNo, int64_t DbId) {
  if (TableId == 0) {
    strcpy(buf, "@-table column");
    return;
  }
  const int64_t key[2] = {TableId, DbId};
  ddColumn* c = ddLookupColumnByNumber(envptr, key, sColNo);
  XASSERT(c != nullptr);
  std::string s;
  semAppendQuoted(s, c ? c->acName : "", '"');
  if (c) caUnpin(envptr, c, false);
  snprintf(buf, 2 * 136 + 8, "%s", s.c_str());
}

// Appends to the string already in buf, which must be NUL-ended and have room, and takes the
// length written off the width left. With 5 left, customer adds custo and leaves 0, so later calls
// add nothing. A negative width means no limit and stays as it is.
void semDumpStringInWidth(char* buf, const char* text, int64_t* width) {
  size_t n = strlen(text);
  if (*width >= 0 && n > static_cast<size_t>(*width)) n = static_cast<size_t>(*width);
  const size_t at = strlen(buf);
  memcpy(buf + at, text, n);
  buf[at + n] = 0;
  if (*width >= 0) *width -= static_cast<int64_t>(n);
}

// The fixed words obey the same width limit as real names. Column 0 is tested before table 0, so
// with both at 0 the text is ZERO-column; a column that isn't found adds nothing.
void semDumpColumnName(envblock* envptr, char* buf, int64_t TableId, int64_t sColNo, int64_t DbId, int64_t* width) {
  if (sColNo == 0) return semDumpStringInWidth(buf, "ZERO-column", width);
  if (TableId == 0) return semDumpStringInWidth(buf, "@-table col", width);
  const int64_t key[2] = {TableId, DbId};
  ddColumn* c = ddLookupColumnByNumber(envptr, key, sColNo);
  semDumpStringInWidth(buf, c ? c->acName : "", width);
  if (c) caUnpin(envptr, c, false);
}
