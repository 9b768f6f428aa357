// Stored expression trees: the copy into the data segment and the rewrite
// of every reference to a thread offset, with the result buffers of string
// functions and routine calls reserved.
#include <cinttypes>
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

constexpr int64_t kTreeSlack = 32;
constexpr int64_t kVarWords = 3;  // variable table: type, scope, offset
constexpr int64_t kParamVar = 54;
constexpr int64_t kParamExpr = 55;
constexpr int64_t kCallRecord = 7;  // first word of a routine call's record
constexpr int64_t kPsmExprHead = 48;
constexpr int64_t kRangeHead = 56;
constexpr int64_t kSubqueryRefBytes = 32;
constexpr int64_t kRangeNoLow = 0x8, kRangeNoHigh = 0x80;

// The word of a string function's maximal result length, 0 for another operator.
constexpr int64_t stringResultWord(int64_t op) {
  switch (op) {
    case 1082: case 1087: case 1135: case 1136: case 1158: case 1187: case 5728: case 5730:
      return 2;
    case 1122: case 1126: case 1142: case 1162: case 1174: case 1203:
      return 3;
    case 1078: case 1079: case 1188: case 1200:
      return 4;
    case 1210: case 1211:
      return 6;
    default:
      return 0;
  }
}

int64_t varOffset(const psmResolveInfo_t* ri, int64_t i) {
  XASSERT(ri->astVarSymTable);
  return word(ri->astVarSymTable, kVarWords * i + 2);
}
int64_t varType(const psmResolveInfo_t* ri, int64_t i) {
  XASSERT(ri->astVarSymTable);
  return word(ri->astVarSymTable, kVarWords * i);
}

int64_t buffer(psmResolveInfo_t* ri, int64_t size) { return psmEmitBuffer(ri->envptr, ri->Mob, ri->pstThread, size); }

void traceVar(envblock* env, int64_t i, int64_t off) {
  if (XTraced(OPT_TRACE_EXPR)) XTracePrintf(env, "Variable Ref [%" PRId64 "] becomes offset %" PRId64 "\n", i, off);
}

void resolveColumn(psmResolveInfo_t* ri, XLONG* n) {
  XASSERT(ri->pvColumnOffsets);
  const int64_t csn = n[1];
  n[1] = -1;
  if (XTraced(OPT_TRACE_EXPR)) XTracePrintf(ri->envptr, "Column Ref [%" PRId64 "] becomes offset %" PRId64 "\n", csn, n[1]);
}

void resolveSubquery(psmResolveInfo_t* ri, XLONG* n, bool withResult) {
  XASSERT(ri->astSubQueryTable);
  const int64_t i = n[1];
  n[1] = 0;
  if (withResult) n[2] = ri->astSubQueryTable[i].rpResult;
  if (XTraced(OPT_TRACE_EXPR)) XTracePrintf(ri->envptr, "SubQuery Ref [%" PRId64 "] becomes sub no %" PRId64 "\n", i, n[1]);
}

void resolveStringBuffer(psmResolveInfo_t* ri, XLONG* n, int64_t w) {
  const int64_t len = n[w];
  n[w] = buffer(ri, len + 1);
  if (XTraced(OPT_TRACE_EXPR))
    XTracePrintf(ri->envptr, "String function %" PRId64 " has result size %" PRId64 ", becomes offset %" PRId64 "\n",
                 n[0], len, n[w]);
}

// The call record behind the node: routine id, entry count, the result
// entry, one entry per parameter; the parameter expressions are resolved
// in turn.
void resolveCall(psmResolveInfo_t* ri, XLONG* n) {
  envblock* env = ri->envptr;
  const int64_t resSize = qepValueSlotSize(n[semPFUNCTION_returnType]);
  n[semPFUNCTION_returnOffset] = buffer(ri, resSize);
  if (XTraced(OPT_TRACE_EXPR))
    XTracePrintf(env, "Function Call has result size %" PRId64 ", in offset %" PRId64 "\n", resSize,
                 n[semPFUNCTION_returnOffset]);
  XLONG* rec = n + kCallRecord;
  *rec++ = n[semPFUNCTION_routineId];
  *rec++ = n[semPFUNCTION_nParams] + 1;
  *rec++ = resSize;
  *rec++ = n[semPFUNCTION_returnOffset];
  *rec++ = n[semPFUNCTION_returnType];
  for (char* p = linked(n, semPFUNCTION_rpParams); p; p = linked(p, semPARAMLIST_next)) {
    const int64_t kind = word(p, semPARAMLIST_kind);
    if (kind == kParamVar) {
      const int64_t i = word(p, semPARAMVAR_vsn);
      *rec++ = qepValueSlotSize(varType(ri, i));
      *rec++ = varOffset(ri, i);
      *rec++ = varType(ri, i);
    } else if (kind == kParamExpr) {
      XLONG* e = words(linked(p, semPARAMEXPR_rpExpr));
      XCHECK(env, e);
      const int64_t size = qepValueSlotSize(e[semPSM_EXPR_dataType]);
      e[optPSM_EXPR_resOffset] = buffer(ri, size);
      *rec++ = size;
      *rec++ = e[optPSM_EXPR_resOffset];
      *rec++ = e[semPSM_EXPR_dataType];
      // Typed by its tag: analysis hands each argument over as a cast
      // (1197), not a plain PSM_EXPR.
      semWalkTree(env, reinterpret_cast<char*>(e), semGetType(e[0]), expResolveRefs, ri, semPreOrder,
                  semRelativePtr, ri->Mob);
    } else {
      XCHECK(env, kind == kParamVar || kind == kParamExpr);
    }
  }
}

}  // namespace

semWalkDir_t expResolveRefs(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                            XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pDataInfo) {
  auto* ri = static_cast<psmResolveInfo_t*>(pDataInfo);
  envblock* env = ri->envptr;
  XLONG* n = words(pcNode);
  switch (eType) {
    case semPCOL:
    case semCOLUMN_REF:
    case semMETACOL:
      resolveColumn(ri, n);
      return semStopDescent;
    case semPREDRANGE: {
      if (XTraced(OPT_TRACE_EXPR)) XTracePrintf(env, "Range Pred: ");
      // Without the indicator word 1 links to a column expression, which the
      // walk would take for a column node: its references are resolved here.
      if (n[semPREDRANGE_indicator] != 0)
        resolveColumn(ri, n);
      else if (char* e = linked(n, semPREDRANGE_rpCol))
        semWalkTree(env, e, semGetType(word(e, 0)), expResolveRefs, ri, semPreOrder, semRelativePtr, ri->Mob);
      const int64_t flags = n[semPREDRANGE_flags];
      if (XTraced(OPT_TRACE_EXPR)) {
        XTracePrintf(env, (flags & 0x8) ? "Low value is NULL\n" : "Low value: \n");
        XTracePrintf(env, (flags & 0x80) ? "High value is NULL\n" : "High value: \n");
      }
      return semContinue;
    }
    case semPVCOMPV:
      return semStopDescent;
    case semPVAR: {
      XLONG* v = words(linked(n, semPVAR_rpVarNode));
      XCHECK(env, v);
      const int64_t i = v[0];
      v[0] = varOffset(ri, i);
      traceVar(env, i, v[0]);
      return semStopDescent;
    }
    case semHOSTVAR: {
      const int64_t i = n[semHOSTVAR_sequence];
      n[semHOSTVAR_sequence] = varOffset(ri, i);
      traceVar(env, i, n[semHOSTVAR_sequence]);
      return semStopDescent;
    }
    case optPAGG: {
      XCHECK(env, ri->astAggTable);
      const int64_t i = n[optPAGG_asn];
      n[optPAGG_asn] = ri->astAggTable[i].lAttOff;
      if (XTraced(OPT_TRACE_EXPR))
        XTracePrintf(env, "Aggregate Ref [%" PRId64 "] becomes offset %" PRId64 "\n", i, n[optPAGG_asn]);
      return semStopDescent;
    }
    case optSUBQUERYREF:
      resolveSubquery(ri, n, true);
      return semStopDescent;
    case optPREDEXISTS:
      resolveSubquery(ri, n, false);
      return semStopDescent;
    case semPFUNCTION:
      // The parameters are walked by the call record's builder: their
      // expressions hang below parameter nodes the walk would type otherwise.
      resolveCall(ri, n);
      return semStopDescent;
    case semUNARY_FUNC:
    case semBINARY_FUNC:
    case semTERNARY_FUNC:
      if (const int64_t w = stringResultWord(n[0])) resolveStringBuffer(ri, n, w);
      return semContinue;
    case semGENKEY_FUNC:
      resolveStringBuffer(ri, n, 2);
      return semContinue;
    default:
      return semContinue;
  }
}

namespace {

// The compacted copy of a boolean predicate, measured (out null) or written
// at out, by one walk so that size and copy cannot differ. AND, OR and NOT
// keep frames on a stack of their own, never on the thread's.
struct BoolCopy {
  envblock* env;
  MOB mob;
  optQepSeg_t* thread;  // null while measuring
  char* out;
};

// A constant bound takes whole words, as every node of the tree does.
int64_t constantBytes(const char* con) { return (24 + qepValueSlotSize(word(con, semPCON_type)) + 7) & ~int64_t{7}; }

// An operand expression: its own result buffer, then header and body.
int64_t copyOperand(BoolCopy& c, char* src, int64_t at) {
  XASSERT(src != nullptr);
  const int64_t bytes = kPsmExprHead + word(src, semPSM_EXPR_exprSize);
  if (c.out) {
    words(src)[optPSM_EXPR_resOffset] =
        psmEmitBuffer(c.env, c.mob, c.thread, qepValueSlotSize(word(src, semPSM_EXPR_dataType)));
    memcpy(c.out + at, src, static_cast<size_t>(bytes));
  }
  return bytes;
}

// A range bound: an operand expression or a constant copied whole.
int64_t copyBound(BoolCopy& c, char* src, int64_t at) {
  XASSERT(src != nullptr);
  const int64_t tag = word(src, 0);
  XASSERT(tag == semTAG_PSM_EXPR || tag == semTAG_PCON);
  if (tag == semTAG_PSM_EXPR) return copyOperand(c, src, at);
  const int64_t bytes = constantBytes(src);
  if (c.out) {
    const int64_t image = 24 + qepValueSlotSize(word(src, semPCON_type));
    memcpy(c.out + at, src, static_cast<size_t>(image));
    memset(c.out + at + image, 0, static_cast<size_t>(bytes - image));
  }
  return bytes;
}

void setWord(BoolCopy& c, int64_t node, int64_t w, int64_t value) {
  if (c.out) memcpy(c.out + node + 8 * w, &value, 8);
}

void copyWords(BoolCopy& c, const char* src, int64_t at, int64_t n) {
  if (c.out) memcpy(c.out + at, src, static_cast<size_t>(8 * n));
}

int64_t copyRange(BoolCopy& c, char* src, int64_t at) {
  copyWords(c, src, at, 7);
  const int64_t flags = word(src, semPREDRANGE_flags);
  char* lo = linked(src, semPREDRANGE_rpLoValue);
  char* hi = linked(src, semPREDRANGE_rpHiValue);
  // A bound the flags leave out keeps no link out of the copy.
  if (flags & kRangeNoLow) setWord(c, at, semPREDRANGE_rpLoValue, 0);
  if (flags & kRangeNoHigh) setWord(c, at, semPREDRANGE_rpHiValue, 0);
  int64_t size = kRangeHead;
  if (word(src, semPREDRANGE_dataType) == -1) {
    setWord(c, at, semPREDRANGE_rpCol, size);
    size += copyOperand(c, linked(src, semPREDRANGE_rpCol), at + size);
  }
  const bool single = lo != nullptr && lo == hi;
  if (!(flags & kRangeNoLow)) {
    setWord(c, at, semPREDRANGE_rpLoValue, size);
    if (single) setWord(c, at, semPREDRANGE_rpHiValue, size);
    size += copyBound(c, lo, at + size);
  }
  if ((flags & kRangeNoHigh) || (!(flags & kRangeNoLow) && single)) return size;
  setWord(c, at, semPREDRANGE_rpHiValue, size);
  return size + copyBound(c, hi, at + size);
}

// A comparison (PREDEXPR) or a subquery comparison (PREDIN): the left
// operand expression, then the right one or the 32-byte subquery reference.
int64_t copyComparison(BoolCopy& c, char* src, int64_t at, bool subquery) {
  copyWords(c, src, at, 6);
  int64_t size = 48;
  setWord(c, at, semPREDEXPR_rpLeftExpr, size);
  size += copyOperand(c, linked(src, semPREDEXPR_rpLeftExpr), at + size);
  setWord(c, at, semPREDEXPR_rpRightExpr, size);
  char* right = linked(src, semPREDEXPR_rpRightExpr);
  if (!subquery) return size + copyOperand(c, right, at + size);
  XASSERT(right != nullptr);
  copyWords(c, right, at + size, kSubqueryRefBytes / 8);
  return size + kSubqueryRefBytes;
}

struct BoolFrame {
  char* src;
  int64_t at;    // the node's offset in the copy
  int64_t next;  // its next operand
  int64_t count;
  int64_t firstLink;
};

int64_t compactBool(BoolCopy& c, char* root, bool sizing) {
  std::vector<BoolFrame> stack;
  int64_t pos = 0;
  char* node = root;
  for (;;) {
    if (node) {
      const int64_t tag = word(node, 0);
      switch (tag) {
        case semTAG_NOT:
          copyWords(c, node, pos, 2);
          stack.push_back({node, pos, 0, 1, semPNOT_rpExpr});
          pos += 16;
          break;
        case semTAG_OR:
          copyWords(c, node, pos, 3);
          stack.push_back({node, pos, 0, 2, 1});
          pos += 24;
          break;
        case semTAG_AND: {
          const int64_t n = word(node, semPANDN_nItems);
          copyWords(c, node, pos, n + 2);
          stack.push_back({node, pos, 0, n, semPANDN_rpFirst});
          pos += 8 * (n + 2);
          break;
        }
        case semTAG_OPT_PREDEXISTS:
          copyWords(c, node, pos, 2);
          pos += 16;
          break;
        case semTAG_PREDEXPR:
        case semTAG_PREDSUBQUERY:
          pos += copyComparison(c, node, pos, tag == semTAG_PREDSUBQUERY);
          break;
        case semTAG_PREDRANGE:
          pos += copyRange(c, node, pos);
          break;
        default:
          if (sizing)
            XTracePrintf(c.env, "psmGetPredExprSize: --Don't know how to get size of Boolean expr %" PRId64 "\n", tag);
          {
            bool bKnownBooleanTag = false;
            XASSERT(bKnownBooleanTag);
          }
          break;
      }
      node = nullptr;
    }
    if (stack.empty()) return pos;
    BoolFrame& f = stack.back();
    if (f.next == f.count) {
      stack.pop_back();
      continue;
    }
    const int64_t w = f.firstLink + f.next++;
    setWord(c, f.at, w, pos - f.at);
    node = linked(f.src, w);
    XASSERT(node != nullptr);
  }
}

}  // namespace

int64_t expEmitBoolExpr(envblock* env, MOB Mob, optQepSeg_t* pstThread, char* pcBoolExpr, char** ppBuffer) {
  BoolCopy c{env, Mob, pstThread, *ppBuffer};
  const int64_t bytes = compactBool(c, pcBoolExpr, false);
  *ppBuffer += bytes;
  return bytes;
}

int64_t psmGetPredExprSize(envblock* env, char* pcExpr) {
  BoolCopy c{env, nullptr, nullptr, nullptr};
  return compactBool(c, pcExpr, true);
}

int64_t expEmitExpr(envblock* env, char* pcExprTree, psmResolveInfo_t* ri, int64_t lTreeSize) {
  const int64_t tag = word(pcExprTree, 0);
  optSegMem_t* m = psmMakeSegElem(env, ri->Mob, lTreeSize + kTreeSlack);
  m->lType = SEGMEM_QEP_EXPR_TREE;
  m->lDataLength = lTreeSize;
  if (tag != semTAG_PSM_EXPR && tag != semTAG_PVCOMPV && tag != semTAG_SCALAR && tag != semTAG_SPEC) {
    char* at = m->aData;
    const int64_t written = expEmitBoolExpr(env, ri->Mob, ri->pstThread, pcExprTree, &at);
    XASSERT(written <= lTreeSize);
  } else {
    memcpy(m->aData, pcExprTree, static_cast<size_t>(lTreeSize));
  }
  const int64_t off = psmInsertSegMember(env, ri->pstData, m);
  ri->pcTreeBase = m->aData;
  ri->lTreeOffset = off;
  semWalkTree(env, m->aData, semANYTHING, expResolveRefs, ri, semPreOrder, semRelativePtr, ri->Mob);
  return off;
}
