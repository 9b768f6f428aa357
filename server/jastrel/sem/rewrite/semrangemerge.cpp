// Range merge: a column's comparisons with constants in one conjunction
// become one range predicate, its bounds the tightest of them, marked empty
// when they exclude each other.
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"

using semoptint::newNode;
using semoptint::setLink;

namespace {
// The two "no bound" bits start out set and are cleared when a bound is found; an inclusive bit
// counts only while its bound exists.
constexpr int64_t kRangeEmpty = 0x01, kLowInclusive = 0x04, kNoLow = 0x08, kHighInclusive = 0x40, kNoHigh = 0x80;
}  // namespace

int64_t columnComparisonParameter(envblock* env, const semCSTNode_t* col) {
  const auto type = static_cast<WdbDataType>(col->stype);
  if (TypeType(type) < characterT || col->DomainId == 0) return 0;
  const auto dom = static_cast<uint64_t>(col->DomainId);
  // Domain ids in this window get a fixed answer and skip the catalog lookup below.
  if (dom >= 0x7FFFFFFFFFFFFFFFull && dom <= 0x8000000000000006ull) return 169;
  const EID domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  return static_cast<int64_t>(al_dom_info(env, domcol, DOM_INFO_TYPE));
}

// Comparison and conversion take a value from its null indicator on, not from the node's header.
const char* constantSlot(const XLONG* con) { return reinterpret_cast<const char*>(&con[semPCON_isnull]); }

namespace {


// A new constant of the type holding the bound's value converted.
XLONG* convertedConstant(envblock* env, const XLONG* con, WdbDataType type, MOB Mob) {
  // Bytes are rounded up to whole words: 33 bytes give (33 + 7) / 8 = 5.
  const int64_t words = (semPconSize(type) + 7) / 8;
  XLONG* c = newNode(env, Mob, words);
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  utlConvertInto(env, constantSlot(con), con[semPCON_type], reinterpret_cast<char*>(&c[semPCON_isnull]), type);
  return c;
}

}  // namespace

// Expects a chain of comparisons on one column, each with a constant on the right and =, >, >=, <
// or <= as operator. Fills the caller's range node.
int64_t MergeRangePred(envblock* envptr, NodeInfo_t* pstNode, XLONG* pcPredRange, MOB Mob) {
  auto* col = reinterpret_cast<semCSTNode_t*>(pstNode->left);
  int64_t flags = kNoLow | kNoHigh;
  const XLONG* lo = nullptr;
  const XLONG* hi = nullptr;
  bool paramKnown = false;
  int64_t param = 0;
  // Any answer but false (true or unknown) counts as true.
  auto holds = [&](const XLONG* v, XLONG op, const XLONG* bound) {
    // Looked up on the first comparison of two constants and kept; a lone comparison never needs
    // it.
    if (!paramKnown) {
      param = columnComparisonParameter(envptr, col);
      paramKnown = true;
    }
    return expFldComp(envptr, constantSlot(v), op, constantSlot(bound), v[semPCON_type], bound[semPCON_type], param) != 0;
  };
  for (NodeInfo_t* m = pstNode; m; m = m->subLinkNext) {
    const XLONG* v = m->right;
    const bool loIncl = flags & kLowInclusive, hiIncl = flags & kHighInclusive;
    if (m->sop == EQCOMP) {
      // An exclusive bound also shuts out its own value: c < 5 with c = 5 is empty, c <= 5 with c
      // = 5 is not.
      if ((hi && holds(v, hiIncl ? GTCOMP : GECOMP, hi)) || (lo && holds(v, loIncl ? LTCOMP : LECOMP, lo))) {
        flags |= kRangeEmpty;
        break;
      }
      // Both bounds become the same node, which is how the equality is recognised when the bounds
      // are stored.
      lo = hi = v;
      flags = kLowInclusive | kHighInclusive;
    } else if (m->sop == GTCOMP || m->sop == GECOMP) {
      const bool incl = m->sop == GECOMP;
      // Equal values leave a point only if both sides are inclusive: c <= 5 with c >= 5 keeps 5,
      // with c > 5 nothing.
      if (hi && holds(v, hiIncl && incl ? GTCOMP : GECOMP, hi)) {
        flags |= kRangeEmpty;
        break;
      }
      // On a tie the exclusive bound is the tighter one, so c > 5 replaces c >= 5, but not the
      // reverse.
      if (!lo || holds(v, loIncl && !incl ? GECOMP : GTCOMP, lo)) {
        lo = v;
        flags = (flags & ~(kNoLow | kLowInclusive)) | (incl ? kLowInclusive : 0);
      }
    } else {
      const bool incl = m->sop == LECOMP;
      if (lo && holds(v, loIncl && incl ? LTCOMP : LECOMP, lo)) {
        flags |= kRangeEmpty;
        break;
      }
      if (!hi || holds(v, hiIncl && !incl ? LECOMP : LTCOMP, hi)) {
        hi = v;
        flags = (flags & ~(kNoHigh | kHighInclusive)) | (incl ? kHighInclusive : 0);
      }
    }
  }
  const auto colType = static_cast<WdbDataType>(col->stype);
  const bool stringColumn = TypeType(colType) >= characterT;
  WdbDataType cmp = colType;
  if (!stringColumn) {
    // The type is widened over the column and both bounds, so that they are all compared in one
    // type; nullT stands for a missing bound. String bounds keep their own type instead.
    cmp = semGetComparisonType(envptr, cmp, hi ? static_cast<WdbDataType>(hi[semPCON_type]) : nullT);
    cmp = semGetComparisonType(envptr, cmp, lo ? static_cast<WdbDataType>(lo[semPCON_type]) : nullT);
  }
  auto stored = [&](const XLONG* bound) {
    return convertedConstant(envptr, bound, stringColumn ? static_cast<WdbDataType>(bound[semPCON_type]) : cmp, Mob);
  };
  XLONG* hiNode = hi ? stored(hi) : nullptr;
  setLink(pcPredRange, semPREDRANGE_rpHiValue, hiNode);
  // After an equality the constant is converted once and both links lead to it.
  if (lo && lo == hi)
    pcPredRange[semPREDRANGE_rpLoValue] = pcPredRange[semPREDRANGE_rpHiValue];
  else
    setLink(pcPredRange, semPREDRANGE_rpLoValue, lo ? stored(lo) : nullptr);
  setLink(pcPredRange, semPREDRANGE_rpCol, col);
  // Zero says the column is compared in its own type; otherwise its type is recorded because the
  // bounds are stored in another.
  pcPredRange[semPREDRANGE_dataType] = colType == cmp ? 0 : colType;
  pcPredRange[semPREDRANGE_flags] = flags;
  pcPredRange[semPREDRANGE_indicator] = 0;
  return 0;
}
