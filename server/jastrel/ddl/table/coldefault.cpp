// DEFAULT clauses of columns and domains into default records.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xstring.h"

namespace {

// Codes found in the second word of a special constant's node, matched against the column by
// takesSpecial.
constexpr int64_t kCurrentDate = 1118, kCurrentTime = 1119, kCurrentTimestamp = 1121, kUser = 1120, kCurrentTimezone = 1123, kCurrentSqlid = 1189, kCurrentServer = 1190;
constexpr int64_t kRecordHead = offsetof(ddlColDefault, acData);
constexpr int64_t kExprHeadWords = 6;  // the 48-byte expression head node
constexpr int64_t kTimestampCut = 5;   // characters of a stored timestamp dropped
constexpr int64_t kSmallBuffer = 128;  // value slots and texts up to this size stay on the stack

ddlColDefault* newRecord(envblock* env, int64_t dataRoom, int64_t tag) {
  // The data area follows the head within one allocation. Zeroing all of it keeps a text shorter
  // than the room terminated, and leaves unset fields at 0.
  const int64_t size = static_cast<int64_t>(sizeof(ddlColDefault)) + dataRoom;
  auto* d = static_cast<ddlColDefault*>(hpAlloc(env, x_CallHeap, size));
  memset(d, 0, static_cast<size_t>(size));
  d->shTag = tag;
  return d;
}

// Carries the caller's naming of the object being defined, so that each refusal reports the same
// object.
struct Refusal {
  int64_t sObjType, Obid;
  const char* pszName;
  const char* pszSchemaName;
  int64_t lOptId;
  const char* pszOptName;
};

[[noreturn]] void refuse(envblock* env, const Refusal& r) {
  // An upper-cased copy of at most 128 characters; the caller's name is not changed, and a missing
  // one is reported as empty.
  char name[129] = {};
  if (r.pszName) {
    strncpy(name, r.pszName, sizeof name - 1);
    StringUpper(name);
  }
  diagAddCond(env, SQLSTATE_DEFAULT_MISMATCH, r.sObjType, r.Obid, name, r.pszSchemaName, r.lOptId, r.pszOptName);
  excJump(env->exceptions, excError(env, -36, "default type and column type are incompatible"));
  // Not reached when the jump leaves as intended; it keeps the promise that this function does not
  // return.
  excTerminate(nullptr, nullptr);
}

bool sameName(const char* a, const char* b) { return a && xstrcmp(a, b, XSTR_NOCASE, nullptr) == 0; }

// Date, time and timestamp go by the column's declared type name, the others by the class of its
// engine type. CURRENT DATE therefore fits a DATE column but not a character one, which takes
// USER.
bool takesSpecial(int64_t kind, const ddlColDesc* col, WdbDataType type) {
  const WdbDataType cls = TypeType(type);
  switch (kind) {
    case kCurrentDate: return sameName(col->pszColType, "DATE");
    case kCurrentTime: return sameName(col->pszColType, "TIME");
    case kCurrentTimestamp: return sameName(col->pszColType, "TIMESTAMP");
    case kUser:
    case kCurrentSqlid:
    case kCurrentServer: return cls == characterT || cls == binaryT || cls == varcharT || cls == varbinaryT;
    case kCurrentTimezone: return (type > undeterminedT && type < timeT) || cls == decimalT || cls == intervalT;
    default: XASSERT(!"unknown special constant type"); return false;
  }
}

// The column's SQL type: a FLOAT with a scale is the decimal of precision 0;
// decimals and intervals pass their precision and scale as one length.
WdbDataType columnType(envblock* env, const ddlColDesc* col) {
  int64_t user = col->lColType, length = col->shLen;
  if (user == 3 && col->shScale != 0) {
    user = 8;
    length = 0;
  }
  // Precision 10 and scale 2 become 2 + 256 * 10 = 2562. The length of a FLOAT with scale 2 was
  // set to 0 above, so it passes just 2.
  if (user == 8 || user == 5) length = col->shScale + 256 * (length & 0xFF);
  return utlUserToEngType(env, user, length);
}

// The constant into the record's data; false when it does not fit the type.
bool storeConstant(envblock* env, const int64_t* node, WdbDataType type, ddlColDefault* d) {
  const auto constType = static_cast<WdbDataType>(node[1]);
  // A cheap test on the types alone; the value itself is tested by the evaluation and the final
  // check.
  if (!semIsAssignmentCompatible(env, type, constType)) return false;
  const char* expr = reinterpret_cast<const char*>(node);
  if (TypeType(constType) >= characterT) {
    // The evaluator reads a constant's text inline, behind the value word.
    const size_t length = WdbTypeLength(constType);
    // Three words of the node, the text, then 8 zero bytes that terminate it whatever its length.
    auto* copy = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(24 + length + 8)));
    memset(copy, 0, 24 + length + 8);
    memcpy(copy, node, 24);
    if (node[3]) memcpy(copy + 24, reinterpret_cast<const char*>(node[3]), length);
    expr = copy;
  }
  d_type value{};
  // The evaluator reports a bad value through env->error. The old value is put back, since the
  // caller raises its own refusal and no stray error may remain.
  const int64_t before = env->error;
  expCalcExpr(env, expr, nullptr, &value, type);
  if (env->error != before) {
    env->error = before;
    return false;
  }
  const int64_t size = expSlotSize(type);
  alignas(8) char small[kSmallBuffer];
  char* slot = size <= kSmallBuffer ? small : static_cast<char*>(hpAlloc(env, x_CallHeap, size));
  memset(slot, 0, static_cast<size_t>(size));
  expCreateEngVal(env, &value, slot, type);
  d->shDefLen = utlQlVal2N(env, type, d->acData, slot);
  // A text of 26 characters is stored with 21. The length test keeps a shorter one from getting a
  // negative length.
  if (type == timestampT && d->shDefLen >= kTimestampCut) {
    d->shDefLen -= kTimestampCut;
    d->acData[d->shDefLen] = '\0';
  }
  if (slot != small) hpFree(env, x_CallHeap, slot);
  // The finished text is converted back to the column's type, so a default that could not be read
  // later is refused now.
  return VerifyDefValue(env, d->acData, type);
}

// The expression analysed for the column, swizzled and copied flat.
ddlColDefault* storeExpression(envblock* env, const int64_t* node, const ddlColDesc* col, WdbDataType type,
                               int64_t Obid) {
  // The tree that will be kept grows in mob; results serves the analysis only and is not copied.
  MOB mob = mobInstantiate(env, 8192, 2048, x_CallHeap);
  MOB results = mobInstantiate(env, 120, 48, x_CallHeap);
  ddlColDefault* d = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        auto* head = static_cast<XLONG*>(mobAlloc(env, mob, kExprHeadWords * 8));
        memset(head, 0, kExprHeadWords * 8);
        head[semPSM_EXPR_tag] = semTAG_PSM_EXPR;
        // A temporary description of the column, which need not be in the catalog yet. The
        // analysis uses it as the target whose type the expression must yield.
        auto* target = static_cast<ddColumn*>(mobAlloc(env, mob, sizeof(ddColumn)));
        memset(target, 0, sizeof *target);
        target->lDomainId = col->lDomId;
        target->lAid = col->lAid;
        target->stype = type;
        target->sFlags = ddCOL_WRITABLE | ((col->shFlag & ddlCOL_NOTNULL) ? 0 : ddCOL_NULLABLE);
        target->TableId[0] = col->shColid;
        target->TableId[1] = Obid;
        target->TableId[2] = env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0;
        if (col->pszColName) strncpy(target->acName, col->pszColName, sizeof target->acName - 1);
        semExprInfo info{};
        info.ResultStack = results;
        // Analysed as a value being inserted, since that is how a default is used.
        info.ePurpose = semInsertion;
        info.envptr = env;
        info.Mob = mob;
        WdbDataType orig = 0;
        semResult_t* r =
            semProcessExpr(env, reinterpret_cast<char*>(const_cast<int64_t*>(node)), &info, target, &orig);
        head[semPSM_EXPR_dataType] = r->stype;
        semSetLink(head, semPSM_EXPR_rpExpr, r->pcExpr);
        // The links are converted before the copy because the tree is about to move to another
        // address.
        semSwizzleExpression(env, reinterpret_cast<char*>(head), mob);
        const int64_t size = mobVirtualSize(mob);
        // The size goes into the head node before the copy, so that the stored expression carries
        // its own length.
        head[semPSM_EXPR_exprSize] = size;
        d = newRecord(env, size, semTAG_PSM_EXPR);
        mobCopy(env, mob, d->acData);
        d->shDefLen = size;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Both are freed on success and on failure; the record is on the call heap and outlives
        // them.
        mobFree(env, mob, false);
        mobFree(env, results, false);
      });
  return d;
}

}  // namespace

// Hangs the default record on the column and also returns it. A bare DEFAULT keeps only a tag,
// NULL, constants and special constants are handled here, and any other node is stored as an
// analysed expression.
ddlColDefault* ddlProcessDefault(envblock* envptr, const int64_t* rp, ddlColDesc* pstCurCol, int64_t sObjType,
                                 int64_t Obid, const char* pszName, const char* pszSchemaName, int64_t lOptId,
                                 const char* pszOptName) {
  pstCurCol->shFlag |= ddlCOL_DEFAULT;
  if (!rp) return pstCurCol->pstDefaultVal = newRecord(envptr, 0, semTAG_DEFAULT_ALONE);
  const WdbDataType type = columnType(envptr, pstCurCol);
  const Refusal refusal{sObjType, Obid, pszName, pszSchemaName, lOptId, pszOptName};
  const int64_t kind = rp[0];
  if (kind != semTAG_NULL_CONSTANT && kind != semTAG_PCON && kind != semTAG_SPEC)
    return pstCurCol->pstDefaultVal = storeExpression(envptr, rp, pstCurCol, type, Obid);

  // A text constant for a binary column gets room by the constant's own type, as its display size
  // can differ from the column's.
  WdbDataType sizeType = type;
  if (kind == semTAG_PCON && type == binaryT && TypeType(static_cast<WdbDataType>(rp[1])) >= characterT)
    sizeType = static_cast<WdbDataType>(rp[1]);
  ddlColDefault* d = newRecord(envptr, utlGetDispSize(sizeType), kind);
  // Attached before the checks; a refusal leaves the function by a jump and never returns the
  // record.
  pstCurCol->pstDefaultVal = d;
  if (kind == semTAG_SPEC) {
    if (!takesSpecial(rp[1], pstCurCol, type)) refuse(envptr, refusal);
    // Only the code is kept, so the value is not fixed at definition time.
    d->shSpecType = rp[1];
  } else if (kind == semTAG_PCON) {
    if (!storeConstant(envptr, rp, type, d)) refuse(envptr, refusal);
  }
  return d;
}

// Converts the text to the column's type and discards the value; the answer is whether that
// worked. The one exception let through is a lack of memory.
bool VerifyDefValue(envblock* envptr, const char* pcString, WdbDataType coltype) {
  const int64_t size = expSlotSize(coltype);
  const auto length = static_cast<int64_t>(strlen(pcString));
  // Half of the buffer, with the value first and the text behind it. A text of 10 for a slot of 8
  // gives 27, for a slot of 40 gives 56; up to 128 stays on the stack.
  const int64_t work = length + 1 >= size ? length + 17 : size + 16;
  alignas(8) char small[2 * kSmallBuffer];
  char* buffer = 2 * work <= 2 * kSmallBuffer ? small : static_cast<char*>(hpAlloc(envptr, x_CallHeap, 2 * work));
  memset(buffer, 0, static_cast<size_t>(2 * work));
  memcpy(buffer + work, pcString, static_cast<size_t>(length) + 1);
  bool ok = true;
  excStatus_t st;
  excTry(
      envptr->exceptions, st, [&] { utlNVal2Ql(envptr, coltype, buffer, buffer + work, 0); },
      [&](excStatus_t& s) {
        // Lack of memory says nothing about the value, so it is left to travel on.
        if (s.eType == excMEMORY) return;
        ok = false;
        // The conversion's conditions are dropped because a misfit is an answer here; clearing
        // peType marks the exception as handled.
        XResInitDiag(envptr);
        s.peType = nullptr;
      },
      [&](excStatus_t&) {
        if (buffer != small) hpFree(envptr, x_CallHeap, buffer);
      });
  return ok;
}
