// Aggregates: their codes and result types, the statement's aggregate
// symbols (one per equal aggregate of a block), the rewrite of an
// aggregate of a constant, and the sampling clauses.
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// The codes 1109 to 1120 form one unbroken range, so isStatistical needs only the two bounds.
constexpr XLONG kCount = 1102, kStatFirst = 1109, kStatLast = 1120;
// Stands in the parameterType word of a COUNT(*) symbol, which has no argument link at all.
constexpr XLONG kStarArg = 0;
constexpr XLONG kTimesOp = 53;

bool isStatistical(XLONG fn) { return fn >= kStatFirst && fn <= kStatLast; }
bool isInterval(WdbDataType t) { return TypeType(t) == intervalT; }
bool isCountLike(XLONG op) { return op == semCOUNTFUN || op == semCOUNTALLFUN || op == semCNTDSTNCTFUN || op == semONEOFFUN; }

// The aggregate code of a function code; DISTINCT only where a form exists.
XLONG aggregateCode(XLONG fn, bool distinct) {
  // The mapping is no fixed offset: 1109 and 1110 give 8 and 7, and 1113 jumps to 12, so each new
  // code needs its own case. DISTINCT on MAX or MIN is dropped, because duplicates cannot change
  // an extreme value.
  switch (fn) {
    case kCount: return distinct ? semCNTDSTNCTFUN : semCOUNTFUN;
    case 1103: return semMAXFUN;
    case 1104: return semMINFUN;
    case 1105: return distinct ? semSUMDSTNCTFUN : semSUMFUN;
    case 1107: return distinct ? semAVGDSTNCTFUN : semAVGFUN;
    case 1109: return 8;
    case 1110: return 7;
    case 1111: return 9;
    case 1112: return 10;
    case 1113: return 12;
    case 1114: return 13;
    case 1115: return 14;
    case 1116: return 15;
    case 1117: return 16;
    case 1118: return 17;
    case 1119: return 18;
    case 1120: return 19;
    case 1121: return semONEOFFUN;
    default: XASSERT(!"aggregate function of an unknown code"); return 0;
  }
}

bool needsNumeric(XLONG fn) { return fn == 1105 || fn == 1107 || isStatistical(fn); }

}  // namespace

// Widens the argument type so that a sum over many rows has room to grow. The integer types become
// exact decimals of scale 0, and types without a rule of their own end as double.
WdbDataType semSumType(WdbDataType t) {
  if (t == unsignedT) return semMakeDecimal(29, 0);
  if (t == smallintT || t == integerT) return semMakeDecimal(20, 0);
  if (TypeType(t) == decimalT) {
    // An approximate type is kept only when its scale is above 16; a smaller one becomes double.
    if (semTypeIsApprox(t)) return semDecScale(t) > 16 ? t : double_floatT;
    // An exact decimal gains ten digits, capped at 50, and keeps its scale: (12,2) becomes (22,2),
    // while (45,2) becomes (50,2).
    const int p = semDecPrecision(t) + 10;
    return semMakeDecimal(p > 50 ? 50 : p, semDecScale(t));
  }
  if (isInterval(t)) return t;
  return double_floatT;
}

WdbDataType semAvgType(WdbDataType t) {
  // All three integer cases give ten decimal places and leave the rest of the precision for whole
  // digits: 19 for unsigned, 5 for smallint and 10 for integer.
  if (t == unsignedT) return semMakeDecimal(29, 10);
  if (t == smallintT) return semMakeDecimal(15, 10);
  if (t == integerT) return semMakeDecimal(20, 10);
  if (TypeType(t) == decimalT && !semTypeIsApprox(t)) {
    const int p = semDecPrecision(t), s = semDecScale(t);
    // Precision and scale grow together, so the p - s whole digits survive: (12,2) becomes
    // (22,12). When that would pass 50 digits, the scale takes what is left: (45,5) has 40 whole
    // digits and becomes (50,10).
    return p + 10 <= 50 ? semMakeDecimal(p + 10, s + 10) : semMakeDecimal(50, 50 - (p - s));
  }
  return semSumType(t);
}

// Finds the symbol of an equal aggregate in this block, or makes one. The list hangs on the master
// query and holds the symbols of all blocks, so each entry names its block and each block keeps
// its own count. A caller may ask again for the same aggregate and gets the same node back.
XLONG* semInsertAggSym(envblock* envptr, XLONG functype, WdbDataType rtype, semResult_t* pstExpr, XLONG* pcQuery,
                       MOB Mob) {
  // The kind decides how arguments are matched below: a column only by the identity of its node,
  // an expression also by comparing the two trees.
  const XLONG kind = functype == semCOUNTALLFUN             ? kStarArg
                     : (pstExpr->sFlags & semRESULT_COLUMN) ? semTAG_PCOL
                                                            : semTAG_PSM_EXPR;
  XLONG* arg = pstExpr->pcExpr;
  // The wrapper is taken off both sides before comparing, since a stored expression is wrapped
  // while the new one may not be.
  if (arg && arg[0] == semTAG_PSM_EXPR) arg = semLinked(arg, semPSM_EXPR_rpExpr);
  XLONG* master = semMasterOf(pcQuery);
  int64_t seen = 0;
  // The walk ends as soon as every entry of this block has been seen, so nAggsBlock must match the
  // list exactly. Entries of other blocks are passed over without being counted.
  for (XLONG* s = semLinked(master, semQUERY_rpASL); s && seen < pcQuery[semQUERY_nAggsBlock];
       s = semLinked(s, semAGGRLIST_next)) {
    if (semLinked(s, semAGGRLIST_rpQuery) != pcQuery) continue;
    ++seen;
    if (s[semAGGRLIST_op] != functype || s[semAGGRLIST_parameterType] != kind) continue;
    XLONG* theirs = semLinked(s, semEXPRAGGR_rpExpr);
    if (theirs && theirs[0] == semTAG_PSM_EXPR) theirs = semLinked(theirs, semPSM_EXPR_rpExpr);
    // This also matches two COUNT(*) entries, where neither side has an argument.
    if (theirs == arg) return s;
    if (kind == semTAG_PSM_EXPR && theirs && arg &&
        semExprCompare(envptr, reinterpret_cast<const char*>(theirs), reinterpret_cast<const char*>(arg),
                       semRelativePtr) == 0)
      return s;
  }
  // Reaching this point means that no entry matched, so the walk must have met the full number of
  // this block's entries. A mismatch shows that the list and the count have drifted apart.
  XASSERT(seen == pcQuery[semQUERY_nAggsBlock]);
  XLONG* target = pstExpr->pcExpr;
  // An expression argument is stored wrapped. One that already has a wrapper keeps it, so wrappers
  // do not nest.
  if (kind == semTAG_PSM_EXPR && !(target && target[0] == semTAG_PSM_EXPR))
    target = semWrapInPsmExpr(envptr, Mob, pstExpr);
  auto* s = static_cast<XLONG*>(mobAlloc(envptr, Mob, semCOLAGGR_Size * 8));
  // Sizes are given in words of 8 bytes. Clearing the node matters for COUNT(*), whose argument
  // link is not set below.
  memset(s, 0, semCOLAGGR_Size * 8);
  s[semAGGRLIST_tag] = semTAG_PAGG;
  s[semAGGRLIST_op] = functype;
  s[semAGGRLIST_parameterType] = kind;
  if (kind != kStarArg) semSetLink(s, semEXPRAGGR_rpExpr, target);
  s[semAGGRLIST_resultType] = rtype;
  // The new symbol goes to the head of the list. Its next link must be set before the master's
  // head is replaced, or the older entries would be lost.
  semSetLink(s, semAGGRLIST_next, semLinked(master, semQUERY_rpASL));
  semSetLink(s, semAGGRLIST_rpQuery, pcQuery);
  semSetLink(master, semQUERY_rpASL, s);
  ++master[semQUERY_nAggs];
  // The block points at its newest symbol. Its count must rise with each insert, because the
  // search above relies on it as its limit.
  semSetLink(pcQuery, semQUERY_rpASLBlock, s);
  ++pcQuery[semQUERY_nAggsBlock];
  return s;
}

namespace {

// Builds a constant node from its text form. The type sets the size of the node, and the
// conversion writes from the null indicator onwards.
XLONG* textConstant(semExprInfo* info, WdbDataType type, const char* text) {
  XLONG* c = semNewNodeBytes(info, semPconSize(type));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  utlNVal2Ql(info->envptr, type, reinterpret_cast<char*>(&c[semPCON_isnull]), text, 0);
  return c;
}

// The result record exists only to hand the type and the expression to the wrapping call; it is
// not pushed on the result stack.
XLONG* wrap(semExprInfo* info, WdbDataType type, XLONG* expr) {
  const semResult_t r{type, 0, expr};
  return semWrapInPsmExpr(info->envptr, info->Mob, &r);
}

XLONG* comparison(semExprInfo* info, XLONG op, XLONG* left, XLONG* right) {
  XLONG* p = semNewNode(info, semPREDEXPR_Size);
  p[semPREDEXPR_tag] = semTAG_PREDEXPR;
  semSetLink(p, semPREDEXPR_rpLeftExpr, left);
  semSetLink(p, semPREDEXPR_rpRightExpr, right);
  p[semPREDEXPR_op] = op;
  return p;
}

// The link to the next item is left to the caller, which chains the items itself.
XLONG* whenItem(semExprInfo* info, XLONG* cond, XLONG* value) {
  XLONG* w = semNewNode(info, case_when_expr_list_Size);
  w[case_when_expr_list_tag] = semTAG_WHEN;
  semSetLink(w, case_when_expr_list_rpWhenExpr, cond);
  semSetLink(w, case_when_expr_rpValueExpr, value);
  return w;
}

}  // namespace

// Replaces the aggregate by a CASE over COUNT(*), so that the block's row count decides the value.
// Over three rows SUM(5) becomes 5 * COUNT(*) = 15, MAX(5) stays 5 and COUNT(DISTINCT 5) gives 1.
// Over no rows the two counts give 0 and the others NULL.
void semFakeAggOfConst(envblock* envptr, semResult_t* pstExpr, semExprInfo* pstExprInfo, XLONG sop,
                       WdbDataType srtype) {
  semExprInfo* info = pstExprInfo;
  XLONG* q = info->pcQuery;
  XLONG* c = pstExpr->pcExpr;
  const WdbDataType ctype = pstExpr->stype;
  const bool counting = sop == semCOUNTFUN || sop == semCNTDSTNCTFUN;
  if (sop == semCOUNTFUN && ctype == nullT) {
    // COUNT(NULL) counts no row.
    pstExpr->stype = unsignedT;
    // The result still counts as holding an aggregate, although no symbol is inserted on this
    // path.
    pstExpr->sFlags = semRESULT_HASAGGR | semRESULT_KNOWN;
    pstExpr->pcExpr = textConstant(info, unsignedT, "0");
    return;
  }
  // This test comes before the COUNT(*) symbol is inserted, so a refused function adds nothing to
  // the block.
  if (sop == 12 || (sop >= 15 && sop <= 19))
    excRaiseState(envptr, SQLSTATE_BAD_PICTURE, -20,
                  "an aggregate function is used that does not support a constant argument");
  semResult_t star{unsignedT, 0, nullptr};
  XLONG* count = semInsertAggSym(envptr, semCOUNTALLFUN, unsignedT, &star, q, info->Mob);
  XLONG* none = comparison(info, EQCOMP, wrap(info, unsignedT, count), wrap(info, unsignedT, textConstant(info, unsignedT, "0")));
  XLONG* empty = counting ? textConstant(info, unsignedT, "0") : semNullConstant(info);
  WdbDataType type = srtype;
  XLONG* other = c;
  switch (sop) {
    case semCOUNTFUN:
      // The search in semInsertAggSym finds the symbol inserted above, so the test for no rows and
      // the result share one COUNT(*).
      other = semInsertAggSym(envptr, semCOUNTALLFUN, unsignedT, &star, q, info->Mob);
      type = unsignedT;
      break;
    case semCNTDSTNCTFUN:
      other = textConstant(info, unsignedT, "1");
      type = unsignedT;
      break;
    case semSUMFUN:
      // The product carries its result type behind the operands, as every
      // arithmetic node does.
      other = semNewNode(info, semBINARY_FUNC_Size + semGetNumOfExtraOpFields(kTimesOp));
      other[semBINARY_FUNC_op] = kTimesOp;
      semSetLink(other, semBINARY_FUNC_rpLeft, c);
      semSetLink(other, semBINARY_FUNC_rpRight, count);
      other[semBINARY_FUNC_origType1] = srtype;
      break;
    // Over at least one row these functions give 0 whatever the constant is.
    case 7: case 8: case 9: case 10: case 14:
      other = textConstant(info, double_floatT, "0");
      type = double_floatT;
      break;
    // The rest, such as MAX, MIN and AVG, return the constant itself under the result type of the
    // aggregate.
    default: break;
  }
  XLONG* node = semNewNode(info, case_expr_Size);
  node[case_expr_tag] = semTAG_CASE;
  XLONG* first = whenItem(info, none, empty);
  if (!(pstExpr->sFlags & semRESULT_KNOWN)) {
    // A marker, a NULL literal or a scalar expression may be NULL: a NULL
    // counts no row and gives no value.
    XLONG* isNull = comparison(info, NULLEQCOMP, wrap(info, ctype, c), wrap(info, nullT, semNullConstant(info)));
    XLONG* n = whenItem(info, isNull, counting ? textConstant(info, unsignedT, "0") : semNullConstant(info));
    // The NULL test is put ahead of the test for no rows. Both branches give the same value, each
    // through a node of its own.
    semSetLink(n, case_when_expr_list_next, first);
    first = n;
  }
  semSetLink(node, case_expr_rpWhenExprList, first);
  semSetLink(node, case_expr_rpElseExpr, other);
  node[case_expr_dataType] = type;
  pstExpr->stype = type;
  // The flags are replaced, not merged: the value now depends on the rows of the block, so it is
  // no longer scalar, and it may be NULL when there are none.
  pstExpr->sFlags = semRESULT_HASAGGR;
  pstExpr->pcExpr = node;
}

// Checks one aggregate call and leaves exactly one result record for it. An argument's record on
// top of the stack is overwritten in place; COUNT(*) has no argument and pushes a record first.
void semCheckAggregate(const XLONG* pcNode, semExprInfo* pstExprInfo) {
  semExprInfo* info = pstExprInfo;
  envblock* env = info->envptr;
  const XLONG fn = pcNode[sel_fun_op];
  const bool distinct = pcNode[sel_fun_allDistinct] != 0;
  // A routine's expression or a column default has no block to group.
  if (!info->pcQuery) excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Unsupported use of aggregation");
  semResult_t* r = nullptr;
  XLONG op = 0;
  WdbDataType type = 0;
  if (pcNode[sel_fun_rpExpr]) {
    r = semTopResult(info, 0);
    if (r->stype == undeterminedT)
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "aggregate function of a host variable is not supported");
    if (fn != kCount && semTypeIsBlob(r->stype))
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "aggregate function cannot be used for blob datatype");
    op = aggregateCode(fn, distinct);
  } else {
    XASSERT(fn == kCount);
    r = semPushResult(info, nullT, 0, nullptr);
    op = semCOUNTALLFUN;
  }
  if (distinct && isStatistical(fn))
    excRaiseState(env, SQLSTATE_NOT_IMPLEMENTED, -20, "an aggregate function of distinct is not implemented");
  // Tested before the general numeric check, so that an interval gets the more exact message.
  if (isInterval(r->stype) && isStatistical(fn))
    excRaiseState(env, SQLSTATE_BAD_PICTURE, -20, "an aggregate function does not support intervals");
  if (needsNumeric(fn) && !TypeIsNumeric(r->stype))
    excRaiseState(env, SQLSTATE_BAD_PICTURE, -20, "aggregate function requires a numeric argument");
  switch (op) {
    case semCOUNTFUN:
    case semCOUNTALLFUN:
    case semCNTDSTNCTFUN: type = unsignedT; break;
    case semMAXFUN:
    case semMINFUN:
    case semONEOFFUN:
    // Like MAX and MIN, code 13 keeps the type of its argument.
    case 13: type = r->stype; break;
    case semSUMFUN:
    case semSUMDSTNCTFUN: type = semSumType(r->stype); break;
    case semAVGFUN:
    case semAVGDSTNCTFUN: type = semAvgType(r->stype); break;
    default: type = double_floatT; break;
  }
  XLONG* q = info->pcQuery;
  // The bits add up over the block: 2 for the counting forms and ONEOFF, 1 for the others. A
  // rewritten constant also sets 2 below, because its CASE rests on COUNT(*); MAX(5) therefore
  // leaves both bits set.
  q[semQUERY_AggFlags] |= isCountLike(op) ? 2 : 1;
  if ((r->sFlags & semRESULT_SCALAR) && r->stype != undeterminedT && op != semCOUNTALLFUN) {
    semFakeAggOfConst(env, r, info, op, type);
    q[semQUERY_AggFlags] |= 2;
    return;
  }
  // The insert must run while the record still describes the argument, since its flags choose the
  // kind and its type goes into the wrapper. The flags and the type are overwritten only
  // afterwards.
  r->pcExpr = semInsertAggSym(env, op, type, r, q, info->Mob);
  r->sFlags = (r->sFlags & ~(semRESULT_COLUMN | semRESULT_AGGREGATE | semRESULT_LEAF)) | semRESULT_AGGREGATE |
              semRESULT_HASAGGR | ((op == semCOUNTFUN || op == semCOUNTALLFUN) ? semRESULT_KNOWN : 0);
  r->stype = type;
}

// Builds the node for a sample or a fetch first clause: a number and an optional second number,
// with 0 stored when the second is absent. The tag of the clause only selects the SQLSTATE and the
// message.
XLONG* semChkSample(envblock* envptr, const XLONG* rpClause, XLONG* pcQuery, MOB Mob) {
  (void)pcQuery;
  auto* s = static_cast<XLONG*>(mobAlloc(envptr, Mob, semSAMPLE_Size * 8));
  memset(s, 0, semSAMPLE_Size * 8);
  s[semSAMPLE_tag] = rpClause[0];
  const bool sample = rpClause[0] == semTAG_WITH_SAMPLE;
  // A smallint is read from the low 16 bits with its sign, so a word holding 65535 reads as -1.
  // Anything but a smallint or integer constant reads as 0, which the range checks below then
  // refuse.
  auto value = [](const XLONG* c) -> int64_t {
    if (!c || c[semPCON_tag] != semTAG_PCON) return 0;
    if (c[semPCON_type] == smallintT) return static_cast<int16_t>(c[semPCON_value]);
    if (c[semPCON_type] == integerT) return c[semPCON_value];
    return 0;
  };
  const int64_t n = value(semParseWord(rpClause, 1));
  if (n < 1)
    excRaiseState(envptr, sample ? SQLSTATE_BAD_SAMPLE : SQLSTATE_BAD_AGGREGATE, -20,
           sample ? "the sample number is not greater than 0" : "the fetch first number is not greater than 0");
  int64_t m = 0;
  if (rpClause[2]) {
    m = value(semParseWord(rpClause, 2));
    // Since n is at least 1 here, this also refuses a second number that read as 0. Equal numbers
    // pass: 10 of 10 is accepted, 100 of 10 is not.
    if (m < n)
      excRaiseState(envptr, sample ? SQLSTATE_BAD_SAMPLE : SQLSTATE_BAD_AGGREGATE, -20,
             sample ? "the sample number is greater than the sample factor"
                    : "the fetch first number is greater than the fetch first factor");
  }
  s[semSAMPLE_num] = n;
  s[semSAMPLE_den] = m;
  return s;
}

// ---- Window functions -----------------------------------------------------------

namespace {

constexpr XLONG kNtile = 1030, kLag = 1039, kLead = 1040;

[[noreturn]] void notPositive(envblock* env, const char* text) {
  excRaiseState(env, SQLSTATE_OUT_OF_RANGE, -20, text);
}

// Returns 0 for anything that is no smallint or integer constant, so the callers' single test for
// a value below 1 covers a wrong kind of argument too.
int64_t countConstant(const XLONG* c) {
  if (!c || c[semPCON_tag] != semTAG_PCON) return 0;
  if (c[semPCON_type] == smallintT) return static_cast<int16_t>(c[semPCON_value]);
  if (c[semPCON_type] == integerT) return c[semPCON_value];
  return 0;
}

// The kept items of one list (records from the stack, list order), equal
// expressions once; returns the first item and combines their flags.
XLONG* windowList(semExprInfo* info, const XLONG* parseFirst, int64_t topIndex, bool ordering, int64_t* flags) {
  envblock* env = info->envptr;
  XLONG* first = nullptr;
  XLONG* last = nullptr;
  int64_t k = topIndex;
  // Each parsed item has its own stack record, the first one nearest the top, so k must advance
  // for dropped duplicates as well.
  for (const XLONG* item = parseFirst; item; item = semParseLink(info, item, order_defn_next), ++k) {
    semResult_t* r = semTopResult(info, k);
    if (semTypeIsBlob(r->stype))
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11,
             ordering ? "blob datatype cannot be used for OLAP ordering" : "blob datatype cannot be used for OLAP partitioning");
    if (r->stype == undeterminedT)
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11,
             ordering ? "a host variable cannot be used for OLAP ordering" : "a host variable cannot be used for OLAP partitioning");
    bool kept = false;
    for (XLONG* n = first; n && !kept; n = semLinked(n, 1))
      kept = semExprCompare(env, reinterpret_cast<const char*>(semLinked(n, 2)), reinterpret_cast<const char*>(r->pcExpr),
                            semRelativePtr) == 0;
    // The first occurrence wins, together with its direction: ORDER BY a, a DESC keeps only the
    // first a. The second could never break a tie that the first left open.
    if (kept) continue;
    // The four words hold the type, the next link, the expression and the direction.
    XLONG* n = semNewNode(info, 4);
    n[0] = r->stype;
    semSetLink(n, 2, r->pcExpr);
    // An ordering item without a stated direction gets 114; a partitioning item has no direction
    // and stores 0.
    n[3] = ordering ? (item[order_defn_dir] ? item[order_defn_dir] : 114) : 0;
    if (last)
      semSetLink(last, 1, n);
    else
      first = n;
    last = n;
    *flags = semCombineFlags(*flags, r->sFlags);
  }
  return first;
}

// Counts the items as parsed, duplicates included, because that is the number of records on the
// result stack.
int64_t parseLength(const semExprInfo* info, const XLONG* first) {
  int64_t n = 0;
  for (const XLONG* e = first; e; e = semParseLink(info, e, order_defn_next)) ++n;
  return n;
}

}  // namespace

// Turns a window expression into one node and replaces the records of all its parts by a single
// result. Aggregates used here get no symbol in the block's aggregate list; their code is kept in
// the node.
void semCheckWindow(const XLONG* pcNode, semExprInfo* pstExprInfo, semNodeType_t /*eParent*/) {
  semExprInfo* info = pstExprInfo;
  envblock* env = info->envptr;
  if (info->ePurpose != semProjection) {
    diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0, "Unsupported use of an OLAP expression");
    semBareError(env, -20, "Unsupported use of an OLAP expression");
  }
  XLONG* node = semNewNode(info, window_expr_Size);
  node[window_expr_tag] = semTAG_WINDOW;
  const XLONG* fnNode = semParseLink(info, pcNode, window_operation);
  const XLONG fn = fnNode[0];
  // The DISTINCT word is read only for the codes 1102 to 1121. NTILE, LAG and LEAD keep their
  // constants in words of the same node, so the range test must come first.
  const bool aggregate = fn >= kCount && fn <= 1121;
  const bool distinct = aggregate && fnNode[sel_fun_allDistinct] != 0;
  const XLONG* orders = semParseLink(info, pcNode, window_order_rpList);
  const XLONG* parts = semParseLink(info, pcNode, window_partition_rpList);
  const int64_t nOrder = parseLength(info, orders), nPart = parseLength(info, parts);
  const bool hasDefault = pcNode[window_fun_rpCont] != 0, hasArg = pcNode[window_fun_rpExpr] != 0;
  // From the top, the stack holds the ordering items, the partitioning items, the default and the
  // argument. For LAG(x, 1, 0) OVER (PARTITION BY p ORDER BY a, b) these are records 0 and 1, 2, 3
  // and 4, five in all.
  const int64_t nRecords = nOrder + nPart + (hasDefault ? 1 : 0) + (hasArg ? 1 : 0);

  int64_t flags = 0;
  semSetLink(node, window_order_rpList, windowList(info, orders, 0, true, &flags));
  semSetLink(node, window_partition_rpList, windowList(info, parts, nOrder, false, &flags));
  const bool ordered = orders != nullptr;

  semResult_t* def = hasDefault ? semTopResult(info, nOrder + nPart) : nullptr;
  semResult_t* arg = hasArg ? semTopResult(info, nRecords - 1) : nullptr;
  if (hasDefault) XASSERT(fn == kLag || fn == kLead);
  const bool counting = fn == kCount;
  if (arg) {
    const WdbDataType t = arg->stype;
    if (t == undeterminedT)
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "Analytic function of a host variable is not supported");
    if (semTypeIsBlob(t) && !counting && fn != kLag && fn != kLead)
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "Analytic function cannot be used on blob datatype");
    // Unlike a plain aggregate, which semFakeAggOfConst rewrites, a window function over a
    // constant is refused.
    if (arg->sFlags & semRESULT_SCALAR)
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "Analytic function of a constant is not supported");
    if (isStatistical(fn)) {
      if (distinct)
        excRaiseState(env, SQLSTATE_NOT_IMPLEMENTED, -20, "An analytic function of distinct is not implemented");
      if (isInterval(t))
        excRaiseState(env, SQLSTATE_BAD_PICTURE, -20, "An analytic function does not support intervals");
      if (ordered)
        excRaiseState(env, SQLSTATE_NOT_IMPLEMENTED, -20, "An analytic function is not supported over an ordering");
    }
    // ONEOFF and COUNT of an expression have no ordered code in the switch below, so an ordering
    // must be refused here.
    if ((fn == 1121 || (counting && !distinct)) && ordered)
      excRaiseState(env, SQLSTATE_NOT_IMPLEMENTED, -20, "An analytic function is not supported over an ordering");
    if (fn != 1121 && fn != 1103 && fn != 1104 && !counting && fn != kLag && fn != kLead && !TypeIsNumeric(t))
      excRaiseState(env, SQLSTATE_BAD_PICTURE, -20, "Analytic function requires a numeric argument");
    node[window_fun_type] = t;
    semSetLink(node, window_fun_rpExpr, arg->pcExpr);
  }
  if (def) semSetLink(node, window_fun_rpCont, def->pcExpr);

  XLONG op = 0;
  WdbDataType type = unsignedT;
  const WdbDataType argType = arg ? arg->stype : nullT;
  if (aggregate) {
    // With an ordering, most aggregates change to a code of their own between 1031 and 1038;
    // without one they keep the plain code. SUM(x) OVER (ORDER BY d) gives 1035, and SUM(x) OVER
    // (PARTITION BY p) gives semSUMFUN.
    const XLONG code = hasArg ? aggregateCode(fn, distinct) : semCOUNTALLFUN;
    switch (code) {
      case semCOUNTALLFUN: op = ordered ? 1031 : code; break;
      case semCOUNTFUN: op = code; break;
      case semCNTDSTNCTFUN: op = ordered ? 1032 : code; break;
      case semMAXFUN: op = ordered ? 1034 : code; type = argType; break;
      case semMINFUN: op = ordered ? 1033 : code; type = argType; break;
      case semSUMFUN: op = ordered ? 1035 : code; type = semSumType(argType); break;
      case semSUMDSTNCTFUN: op = ordered ? 1036 : code; type = semSumType(argType); break;
      case semAVGFUN: op = ordered ? 1037 : code; type = semAvgType(argType); break;
      case semAVGDSTNCTFUN: op = ordered ? 1038 : code; type = semAvgType(argType); break;
      case semONEOFFUN: op = code; type = argType; break;
      default: op = code; type = code == 13 ? argType : double_floatT; break;
    }
  } else {
    // Other functions keep the code they were parsed with and are unsigned, apart from the double
    // results here and LAG and LEAD, which take the type of their argument.
    op = fn;
    if (fn == 1026 || fn == 1029) type = double_floatT;
    if (fn == kNtile) {
      const int64_t n = countConstant(semParseLink(info, fnNode, 1));
      if (n < 1) notPositive(env, "Ntile argument must be positive");
      node[window_fun_num] = n;
    }
    if (fn == kLag || fn == kLead) {
      type = argType;
      const int64_t n = countConstant(semParseLink(info, fnNode, 2));
      if (n < 1) notPositive(env, "Lead or Lag offset must be positive");
      node[window_fun_num] = n;
      if (def) {
        static const char kIncompatible[] = "Lead or Lag expression is not compatible with the default value";
        if (!semIsAssignmentCompatible(env, argType, def->stype))
          excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, kIncompatible);
        // A numeric constant of another type is converted once, while the statement is checked. A
        // default that already has the argument's type keeps the link set earlier.
        if (TypeIsNumeric(def->stype) && def->pcExpr && def->pcExpr[0] == semTAG_PCON && def->stype != argType) {
          // The error is cleared first, so that the test after the call sees only a failure of
          // this conversion.
          env->error = 0;
          d_type d;
          memset(&d, 0, sizeof d);
          expCalcExpr(env, reinterpret_cast<const char*>(def->pcExpr), nullptr, &d, argType);
          if (env->error) {
            env->error = 0;
            excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, kIncompatible);
          }
          semSetLink(node, window_fun_rpCont, semConstantFromSlot(info, argType, &d));
        } else if (semTypeIsString(def->stype) && TypeIsTemporal(argType)) {
          // A default that is no constant (a special register) cannot be
          // converted while the statement is prepared either.
          XLONG* c = semConvertTextConstant(info, def->pcExpr, argType);
          if (!c)
            excRaiseState(env, SQLSTATE_BAD_PICTURE, -11,
                          "Lead or Lag temporal expression is not compatible with the default value");
          semSetLink(node, window_fun_rpCont, c);
        }
      }
    }
  }
  // A count is never NULL, whatever the ordering and partitioning items add to the flags.
  if (counting) flags |= semRESULT_KNOWN;
  node[window_operation] = op;
  node[window_resultType] = type;
  node[window_domainId] = 0;
  semResult_t* r = nullptr;
  // Either way the expression ends as one record. With five records four are popped and the
  // deepest is overwritten; with none, as for a bare COUNT(*) OVER (), one is pushed. The pops
  // must come last, because def and arg point into these records.
  if (nRecords == 0) {
    r = semPushResult(info, type, 0, node);
  } else {
    semPopResults(info, nRecords - 1);
    r = semTopResult(info, 0);
  }
  r->stype = type;
  r->sFlags = flags & ~(semRESULT_COLUMN | semRESULT_AGGREGATE | semRESULT_LEAF);
  r->pcExpr = node;
}
