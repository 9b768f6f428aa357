// Thread records of the joins: join (26), subquery (28), semijoin (40),
// materialized join (51).
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"

// ---- 26 join ----------------------------------------------------------------------

struct qepNjKeyto {
  uint64_t* plOuterAtt;  // the key's outer attribute slot
  uint64_t* plInnerAtt;  // its inner attribute slot
  uint64_t* plOuterSel;  // the outer selector slot (the absolute offset)
  uint64_t* plInnerSel;  // the inner selector slot
};
struct qepNjTabto {
  uint64_t* plMetaAtt;  // the table's meta attribute slot
  uint64_t* plSel;      // its selector slot
};
struct qepNjto {
  uint64_t lRid;        // translated keys and a one-key join's meta attributes, open to close
  uint64_t lMetaRel;    // meta attributes of multi-key and compound joins, or 0
  uint64_t lSelRel;     // the compound selector of compacted rows, or 0
  uint64_t lJSid;       // the join selector of the last fetch, or 0
  uint64_t* plMetaOutrAtt;
  uint64_t* plMetaInnrAtt;
  uint64_t* plFkOutrAtt;  // null without the slot
  uint64_t* plFkInnrAtt;  // null without the slot
  uint64_t* plFkJoinAtt;  // null without the slot
  qepNjTabto* astTables;  // [sNtravs], right after the keys
  qepNjKeyto* astKeys() { return reinterpret_cast<qepNjKeyto*>(this + 1); }  // [sNKeys]
};
static_assert(sizeof(qepNjKeyto) == 32 && sizeof(qepNjTabto) == 16 && sizeof(qepNjto) == 80 &&
              offsetof(qepNjto, plMetaOutrAtt) == 32 && offsetof(qepNjto, astTables) == 72);
constexpr int64_t qepNjtoSize(int64_t keys, int64_t tables) {
  return static_cast<int64_t>(sizeof(qepNjto) + keys * sizeof(qepNjKeyto) + tables * sizeof(qepNjTabto));
}
static_assert(qepNjtoSize(1, 2) == qepStateObjSize(26, 1, 2) && qepNjtoSize(33, 1000) == qepStateObjSize(26, 33, 1000));

// Join types (JoinType, CompoundType) and the engine's result forms.
constexpr int64_t QEP_JOIN_INNER = 513, QEP_JOIN_LEFT = 514, QEP_JOIN_RIGHT = 515, QEP_JOIN_FULL = 516,
                  QEP_JOIN_SINGLE = 517, REL_JOIN_CP = 518;
constexpr int64_t QEP_JOIN_HOW_ANY = 545, QEP_JOIN_HOW_INNER_TUP = 546, QEP_JOIN_HOW_OUTER_TUP = 547,
                  QEP_JOIN_HOW_COMPLETE = 548;
constexpr int64_t QEP_JOIN_NORMAL = 529, QEP_JOIN_STAR_LEFT = 530, QEP_JOIN_STAR_RIGHT = 531,
                  QEP_JOIN_STAR_LEFT_DELAYED = 532, QEP_JOIN_STAR_RIGHT_DELAYED = 533;
// Bit of qepNjso::sFlags: a join after grouping (traced only).
constexpr int64_t QEP_JOIN_POST_GROUPING = 0x4;

// True with an ON sub-plan and a statement join other than inner, or with
// several keys and a meta slot holding QEPNJ_TUP_REF: the node completes the
// engine's inner join itself.
bool qepNeedsCompoundJoinPostProcess(const qepNjso* pstSnjso, const qepNjto* pstTnjso);
// Makes the meta attributes, runs the one engine join over pstPairs and
// leaves the join selector in *plSemiSid and lJSid; the meta slots then hold
// the attributes or QEPNJ_ATT_REF for a side the join selector stands for.
// The engine's -806 is "P0300" -169 "join intermediate too large".
void qepNJoinMetas(envblock* env, qepNjso* pstSnjso, qepNjto* pstTnjso, RPAIRS* pstPairs, uint64_t* plSemiSid);
// Compacts an inner join's result into dense meta columns and appends the
// unmatched tuples of the preserved side(s) (one row per outer tuple for
// 517); the attributes and selectors are the last key's.
void CompoundJoin(envblock* env, qepSo* pstQep, qepNjso* pstSnjso, qepNjto* pstTnjso, AID lOuterAtt, AID lInnerAtt,
                  SID lOuterSel, SID lInnerSel);
// Run the join's two sides (left, then right) and its key sub-plans (per
// key outer, then inner) with the current action. Whether worker threads
// could run them is decided (a fetch, not a catalog plan, not in a statement
// block, both sides, or two or more key sub-plans, present, x_CpuCount at
// least the running workers and 2); until the workers are built they run
// here, one after the other. Each answers that decision.
bool qepMthreadJoinSub(envblock* env, qepSo* so, qepNjso* pstSnjso);
bool qepMthreadKeySub(envblock* env, qepSo* so, qepNjso* pstSnjso);

// ---- 28 subquery, 40 semijoin ------------------------------------------------------

// Bits of qepNsubso::sFlag.
constexpr int64_t QEP_SUB_GROUPED = 0x1, QEP_SUB_EXISTS = 0x8, QEP_SUB_NEGATED = 0x10, QEP_SUB_SCALAR = 0x20,
                  QEP_SUB_UNCORRELATED = 0x40, QEP_SUB_ONE_LEFT_ROW = 0x80, QEP_SUB_EMPTY_IS_ZERO = 0x100,
                  QEP_SUB_DST_GROUPS = 0x200;
struct qepNsubto {
  uint64_t lRid;     // temporary columns of the fetches, open to close
  uint64_t lSelRel;  // the EXISTS result selector, or 0
  uint64_t lSelCid;  // its column; in the scalar form the result attribute
  uint64_t* plResSel;
  uint64_t* plLeftAtt;
  uint64_t* plLeftSel;
  uint64_t* plSubAtt;
  uint64_t* plSubSel;
  uint64_t* plSubMetaAtt;
  uint64_t* plSubFkAtt;  // null without the slot
  uint64_t* plSubGroupCid;
  uint64_t* plPressAtt;  // null without the slot
  uint64_t* plDstGrpCid;
};
static_assert(sizeof(qepNsubto) == 104 && offsetof(qepNsubto, plResSel) == 24 && offsetof(qepNsubto, plDstGrpCid) == 96);
static_assert(sizeof(qepNsubto) == qepStateObjSize(28, 0, 0));

// The subquery's two fetch forms: the outer rows with (or, negated,
// without) a subquery row as lSelRel, and one value per outer row as the
// attribute lSelCid. A scalar subquery with two rows for one outer row is
// "21000" -4 "cardinality violation".
void qepNExistSub(envblock* env, qepSo* pstQep, qepNsubso* pstSnsubso, qepNsubto* pstTnsubso);
void qepNSingleSub(envblock* env, qepSo* pstQep, qepNsubso* pstSnsubso, qepNsubto* pstTnsubso);

// Comparison codes of the semijoin besides those of al_dom_select_cc.
constexpr int64_t QEP_SEMI_EXISTS = 0, QEP_SEMI_IN = 65, QEP_SEMI_NOTIN = 66, QEP_SEMI_EQ_ALL = 1281,
                  QEP_SEMI_NE_ANY = 1282;
struct qepNsemito {
  uint64_t lRid;     // translated keys and intermediate columns, open to close
  uint64_t lSelRel;  // the result selector
  uint64_t* plOuterAtt;
  uint64_t* plInnerAtt;
  uint64_t* plOuterSel;  // null without the slot
  uint64_t* plInnerSel;
};
static_assert(sizeof(qepNsemito) == 48 && offsetof(qepNsemito, plOuterAtt) == 16 && sizeof(qepNsemito) == qepStateObjSize(40, 0, 0));
// Runs the semijoin's two sides (left, then right) with the current
// action; answers whether worker threads could run them (as the join's
// sides decide). Until the workers are built they run here in turn.
bool qepMthreadSemiSub(envblock* env, qepSo* so, qepNsemiso* pstSnsemiso);

// ---- 51 materialized join ----------------------------------------------------------

struct qepNjndxTabto {
  uint64_t* plMeta;   // the table's meta attribute slot
  uint64_t* plSel;    // its selector slot
  uint64_t* plFkAtt;  // its foreign-key attribute slot
};
struct qepNjndxto {
  uint64_t SelRel;  // the two selectors the row selection alternates between, or 0
  uint64_t SelTmp;
  qepNjndxTabto* astMetas() { return reinterpret_cast<qepNjndxTabto*>(this + 1); }  // [sNTabs]
};
static_assert(sizeof(qepNjndxTabto) == 24 && sizeof(qepNjndxto) == 16);
static_assert(sizeof(qepNjndxto) + 3 * sizeof(qepNjndxTabto) == qepStateObjSize(51, 3));

// Brings the join index up to date when the engine has changes pending for
// it, under the request's parallel control mutex (released on every way
// out; a failure of the refresh raises through the bridge).
void MatJoinUpdate(envblock* env, uint64_t JoinId);
// Runs the tables' sub-plans with the current action, on subordinates when
// two or more are present and processors allow (the join's conditions);
// answers whether they ran in parallel.
bool qepMthreadJndxSub(envblock* env, qepSo* so, qepNjndxso* pstNjndxso);
