// Assignment of an analysed result to a column, a parameter or a profile
// column, and a column's stored default as a constant of the tree.
#include <cstdio>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr XLONG kCurrentDate = 1118, kCurrentTime = 1119, kCurrentTimestamp = 1121;
constexpr int64_t kDefaultsQuery = 2030;
// Bits of ddColumn sFlags. A union profile column with 0x21 keeps the type it was given, while one
// with 0x31 also has kFollows set, so its type moves with each value assigned to it.
constexpr int64_t kHasDefault = 0x04, kNullable = 0x01, kFollows = 0x10, kUnionProfile = 0x20;

bool isTemporal(WdbDataType t) { return t == dateT || t == timeT || t == timestampT; }

[[noreturn]] void refuse(envblock* env, const char* text) {
  excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, text);
}

// Does not return. A string refused by a string column gets the too-long state and other pairs the
// picture state. A nonzero TableId[1] means a real table column, reported by its ids; a parameter
// or profile column is reported by name in the text.
[[noreturn]] void notAssignable(envblock* env, const ddColumn* col, WdbDataType target, WdbDataType value) {
  const char* state =
      semTypeIsString(target) && semTypeIsString(value) ? SQLSTATE_STRING_TOO_LONG : SQLSTATE_BAD_PICTURE;
  if (col->TableId[1] != 0) {
    // A value of another type: the column's type, on a line of its own.
    if (state[4] == '0') snprintf(env->errvl2, sizeof env->errvl2, "%s", gettypeinstr(env, target));
    diagAddCond(env, state, 1, col->TableId[1], col->acName, nullptr, col->TableId[0], nullptr);
    // errvl2 is filled just for the condition added above and emptied again so the type name does
    // not linger in the request.
    env->errvl2[0] = 0;
  } else {
    char text[160];
    snprintf(text, sizeof text, "  Object: %s", col->acName);
    diagAddCond(env, state, 6, -1, nullptr, nullptr, -1, text);
  }
  excJump(env->exceptions, excError(env, -11, "field cannot be assigned to type"));
  excTerminate(nullptr, nullptr);
}

// The literal's text into the value slot of the type (from the null word
// on); a text the type cannot hold raises the conversion's error.
void literalIntoValue(envblock* env, WdbDataType type, char* slot, const char* text) {
  utlNVal2Ql(env, type, slot, text, 0);
}

// The stored default of the column from the catalog, in the call heap.
const ddlColDefault* readDefault(envblock* env, const ddColumn* col) {
  // TableId holds the column number in word 0 and the table number in word 1; the query takes the
  // table first.
  int64_t table = col->TableId[1], column = col->TableId[0], blob = 0, size = 0;
  const TID found = catRunQuery(env, kDefaultsQuery, 2, static_cast<unsigned>(integerT), &table, 8,
                                static_cast<unsigned>(integerT), &column, 8, 2, static_cast<unsigned>(integerT),
                                &blob, 8, static_cast<unsigned>(integerT), &size, 8);
  XASSERT(found != 0);
  if (!found) return nullptr;
  const char* bytes = blobFetch(env, blob, size);
  const int64_t room = utlGetDispSize(static_cast<WdbDataType>(col->stype)) + size;
  auto* copy = static_cast<char*>(hpAlloc(env, x_CallHeap, room + 1));
  // The zeroed tail leaves the stored bytes followed by at least one zero.
  memset(copy, 0, static_cast<size_t>(room) + 1);
  memcpy(copy, bytes, static_cast<size_t>(size));
  const auto* d = reinterpret_cast<const ddlColDefault*>(copy);
  // The blob must reach acData before shDefLen is trusted, so the size test comes first. With 10
  // bytes behind the header a length of 10 passes and 11 raises the catalog error.
  if (size < static_cast<int64_t>(offsetof(ddlColDefault, acData)) || d->shDefLen < 0 ||
      d->shDefLen > size - static_cast<int64_t>(offsetof(ddlColDefault, acData))) {
    excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(table), "system.defaults",
                                        "stored default longer than its blob"));
  }
  return d;
}

}  // namespace

// Builds a single node whose form depends on the stored tag, and overwrites type, flags and
// expression of the result record. Only readDefault checks shDefLen against a size, so a caller
// passing pstDefault must hand over a consistent record.
void semSetDefaultValue(envblock* envptr, MOB Mob, ddColumn* pColumn, semResult_t* pstDefaultResult,
                        const ddlColDefault* pstDefault) {
  const ddlColDefault* d = pstDefault ? pstDefault : readDefault(envptr, pColumn);
  XASSERT(d != nullptr);
  if (!d) return;
  const auto type = static_cast<WdbDataType>(pColumn->stype);
  // Room for the constant, the text and a terminator, rounded up to whole 8-byte words: a constant
  // size of 40 and a length of 3 give 51, masked to 48.
  const int64_t size = (semPconSize(type) + d->shDefLen + 1 + 7) & ~int64_t{7};
  auto* c = static_cast<XLONG*>(Mob ? mobAlloc(envptr, Mob, size) : hpAlloc(envptr, x_CallHeap, size));
  memset(c, 0, static_cast<size_t>(size));
  c[semPCON_tag] = semTAG_PCON;
  pstDefaultResult->stype = type;
  pstDefaultResult->sFlags = semRESULT_SCALAR | semRESULT_KNOWN;
  pstDefaultResult->pcExpr = c;
  XLONG tag = d->shTag;
  XLONG special = d->shSpecType;
  // DEFAULT without a value means the current date, time or timestamp for a temporal column and
  // NULL for the others.
  if (tag == semTAG_DEFAULT_ALONE) {
    tag = semTAG_NULL_CONSTANT;
    if (type == dateT || type == timeT || type == timestampT) {
      tag = semTAG_SPEC;
      special = type == dateT ? kCurrentDate : type == timeT ? kCurrentTime : kCurrentTimestamp;
    }
  }
  switch (tag) {
    case semTAG_PCON: {
      // A binary default is kept as a character constant of the text's length while the result
      // record still says binaryT. The two types differ, so the result is not marked as a leaf.
      const bool blob = type == binaryT;
      c[semPCON_type] = blob ? characterT | static_cast<WdbDataType>(d->shDefLen) : type;
      char text[4096];
      const size_t n = static_cast<size_t>(d->shDefLen) < sizeof text - 1 ? static_cast<size_t>(d->shDefLen)
                                                                            : sizeof text - 1;
      memcpy(text, d->acData, n);
      text[n] = '\0';
      literalIntoValue(envptr, static_cast<WdbDataType>(c[semPCON_type]), reinterpret_cast<char*>(&c[semPCON_isnull]),
                       text);
      if (!blob) pstDefaultResult->sFlags = semRESULT_SCALAR | semRESULT_KNOWN | semRESULT_LEAF;
      break;
    }
    case semTAG_SPEC:
      // The node allocated as a constant is retagged; its second word now holds the special
      // value's code instead of a constant's content.
      c[0] = semTAG_SPEC;
      c[1] = special;
      break;
    case semTAG_NULL_CONSTANT:
      c[semPCON_type] = nullT;
      c[semPCON_isnull] = 1;
      pstDefaultResult->sFlags = semRESULT_SCALAR;
      break;
    case semTAG_PSM_EXPR:
      // The type is written as well: every constant of the tree carries one.
      c[semPCON_type] = type;
      // The expression is evaluated now, into the node from its null word on, so the tree carries
      // the value and not the expression.
      expEvalExpression(envptr, d->acData, reinterpret_cast<char*>(&c[semPCON_isnull]), nullptr);
      pstDefaultResult->sFlags = semRESULT_SCALAR | semRESULT_KNOWN | semRESULT_LEAF;
      break;
    default: XASSERT(!"a stored default of an unknown kind"); break;
  }
}

// The order matters: a default replaces NULL first, then type classes are refused, a following
// column settles its type, compatibility is checked, and only then is the result adapted. pColumn
// itself may change on the way.
void semAssignResultToColumn(envblock* envptr, ddColumn* pColumn, semResult_t* pstExpr, semExprInfo* pstExprInfo,
                             MOB Mob) {
  XASSERT(pColumn != nullptr);
  if (!pColumn) return;
  // Flags 0x04 bring in the default, 0x05 keep the NULL because the column accepts it. From here
  // on pstExpr describes the default.
  if (pstExpr->stype == nullT && (pColumn->sFlags & kHasDefault) && !(pColumn->sFlags & kNullable))
    semSetDefaultValue(envptr, Mob, pColumn, pstExpr, nullptr);
  const auto target = static_cast<WdbDataType>(pColumn->stype);
  // Markers and constants skip these class refusals, so a string literal for a date column is
  // judged by the compatibility check below instead.
  if (pstExpr->stype != undeterminedT && !(pstExpr->pcExpr && pstExpr->pcExpr[0] == semTAG_PCON)) {
    if (isTemporal(target) && semTypeIsString(pstExpr->stype))
      refuse(envptr, "A character column cannot be assigned to a temporal column");
    if (semTypeIsString(target) && isTemporal(pstExpr->stype))
      refuse(envptr, "A temporal column cannot be assigned to a character column");
    if (semTypeIsBlob(target) || semTypeIsBlob(pstExpr->stype)) refuse(envptr, "A BLOB column cannot be assigned");
  }
  WdbDataType T = target;
  if (pColumn->sFlags & kFollows) {
    // The type both sides of an equality are brought to, the value first.
    semResult_t value = *pstExpr;
    // A column without a type yet enters the comparison with the value's own type. Both records
    // are local, so type changes made by the check do not reach pstExpr's record.
    semResult_t column{target == nullT || target == undeterminedT ? pstExpr->stype : target, 0, nullptr};
    XLONG scratch[16] = {};
    semFunctionResult(envptr, EQCOMP, scratch, pstExprInfo, &value, &column, nullptr);
    if (value.stype == undeterminedT || value.stype == nullT)
      T = column.stype;
    else if (column.stype == undeterminedT || column.stype == nullT)
      T = value.stype;
    else
      T = semGetComparisonType(envptr, value.stype, column.stype);
    // A union's string column varies when any member's does: the comparison
    // type would take the class of whichever block the parser made the last.
    const auto varying = [](WdbDataType t) { return TypeType(t) == varcharT || TypeType(t) == varbinaryT; };
    // For example, a varcharT value of length 5 against a characterT column of length 8: if the
    // comparison yields characterT 8, the column becomes varcharT 8.
    if ((pColumn->sFlags & kUnionProfile) && TypeType(T) == characterT &&
        (varying(pstExpr->stype) || varying(target)))
      T = varcharT | WdbTypeLength(T);
    // The profile column is updated in place, so the next value assigned to it is compared with
    // the type reached so far; the domain must change along with the type.
    if (T != target) {
      pColumn->stype = T;
      pColumn->lDomainId = static_cast<int64_t>(utlGetDomainId(envptr, T));
    }
  }
  // A division by zero is refused even when the types match, hence before the early return below.
  // It passes only when xactive is set and its lAlterDivision is nonzero.
  const bool divZero = (pstExpr->sFlags & semRESULT_DIVZERO) && !(envptr->xactive && envptr->xactive->lAlterDivision);
  if (!semIsAssignmentCompatible(envptr, T, pstExpr->stype) || divZero)
    notAssignable(envptr, pColumn, T, pstExpr->stype);
  if (pstExpr->stype == T) {
    if (pstExpr->pcExpr && pstExpr->pcExpr[0] == semTAG_WINDOW) pColumn->lDomainId = pstExpr->pcExpr[window_domainId];
    return;
  }
  // A CASE of type NULL stays an expression; the other branch would replace it by a bare NULL
  // constant. A marker takes its type from T, and other results lose the flags describing them as
  // a plain column, aggregate or leaf.
  if (pstExpr->stype != nullT || (pstExpr->pcExpr && pstExpr->pcExpr[0] == semTAG_CASE)) {
    if (pstExpr->stype == undeterminedT)
      semSetTypeOfHostVar(envptr, semGetComparisonType(envptr, undeterminedT, T),
                          pstExprInfo ? pstExprInfo->arpHostVars : nullptr, pstExpr);
    else
      pstExpr->sFlags &= ~(semRESULT_COLUMN | semRESULT_AGGREGATE | semRESULT_LEAF);
  } else {
    // A NULL result that is not already a constant gets a fresh zeroed node, so the type can be
    // written into it below.
    if (!pstExpr->pcExpr || pstExpr->pcExpr[0] != semTAG_PCON) {
      auto* c = static_cast<XLONG*>(mobAlloc(envptr, Mob, (semPconSize(nullT) + 7) & ~XLONG{7}));
      memset(c, 0, static_cast<size_t>((semPconSize(nullT) + 7) & ~XLONG{7}));
      c[semPCON_tag] = semTAG_PCON;
      c[semPCON_isnull] = 1;
      pstExpr->pcExpr = c;
      pstExpr->sFlags = semRESULT_SCALAR | semRESULT_LEAF;
    }
    XASSERT(pstExpr->pcExpr[semPCON_isnull] == 1);
    pstExpr->pcExpr[semPCON_type] = T;
  }
  // The column's type equals T here, since a following column was updated above whenever T
  // differed.
  pstExpr->stype = static_cast<WdbDataType>(pColumn->stype);
}
