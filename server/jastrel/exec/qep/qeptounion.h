// Thread records of the union node (39).
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"

// ---- 39 union -------------------------------------------------------------------------

struct qepNunionto;
// One branch's record, in thread memory after the column slots.
struct qepNunionSubto {
  envblock* envptr;  // the union's request context
  qepSo* pstQep;
  int64_t sNSubIndex;
  qepNunionso* pstSnunionso;
  qepNunionto* pstTnunionso;
  uint64_t lSelRel;    // the branch's reserved tuples of the result
  uint64_t lMulti;     // relation of the multi-assignment argument columns
  uint64_t lXlateRid;  // relation of converted columns
  uint64_t lIterRid;   // an all-tuples selection of a column
  THREADHANDLE hThread;
  int64_t lThreadRet;
};
static_assert(sizeof(qepNunionSubto) == 88 && offsetof(qepNunionSubto, hThread) == 72);
struct qepNunionColto {
  uint64_t* plAtt;
  uint64_t* plSel;
};
struct qepNunionto {
  uint64_t lNumRecs;    // rows appended so far
  uint64_t lResultRid;  // the result relation, open to close
  qepNunionSubto* pstSubs;
  // (sNSubs + 1) x sNCols, in the order of qepNunionso::pstCols.
  qepNunionColto* astCols() { return reinterpret_cast<qepNunionColto*>(this + 1); }
};
static_assert(sizeof(qepNunionto) == 24);
constexpr int64_t qepNuniontoSize(int64_t subs, int64_t cols) {
  return static_cast<int64_t>(sizeof(qepNunionto) + (subs + 1) * cols * sizeof(qepNunionColto) + subs * sizeof(qepNunionSubto));
}
static_assert(qepNuniontoSize(2, 3) == qepStateObjSize(39, 0, 3, 2) && qepNuniontoSize(33, 1) == qepStateObjSize(39, 0, 1, 33));
// Reserves n new tuples of the result relation into the branch's lSelRel
// under the request's parallel mutex (released also on failure) and counts
// them into lNumRecs.
void UnionAllocate(envblock* env, qepNunionSubto* pstSub, qepNunionto* pstTnunionso, uint64_t n);
// Runs one branch with the current action and appends its rows; the
// branch's temporary objects are removed on every way out.
void ProcessUnionSubordinate(envblock* env, qepSo* so, qepNunionSubto* pstSub);
