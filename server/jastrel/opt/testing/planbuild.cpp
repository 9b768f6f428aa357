// Plans built by hand; see planbuild.h.
#include "server/jastrel/opt/testing/planbuild.h"

#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

// Sets up the plan-building state of one statement, makes nodes, records and join trees over it by
// hand, and reads emitted segments back. The constructor comes first, then prepare, which reserves
// the thread slots and per-column arrays that emission uses; member, words and mapBack look at the
// segments afterwards. Nodes and records live in the statement's memory object, join trees and
// replacement predicates in the builder, so all of them end with it. planFlattenWhere edits the
// query itself and belongs before the constructor, where InitQEP builds the predicates.
void planFlattenWhere(envblock* env, MOB mob, char* pcQuery) {
  char* w = linked(pcQuery, semQUERY_rpWhere);
  if (!w || word(w, 0) != semTAG_AND) return;
  std::vector<char*> leaves, work{w};
  while (!work.empty()) {
    char* e = work.back();
    work.pop_back();
    if (word(e, 0) != semTAG_AND) {
      leaves.push_back(e);
      continue;
    }
    // Pushed last to first, so the leftmost operand is popped next and the leaves come out in
    // reading order: (a AND b) AND c gives a, b, c.
    for (int64_t i = word(e, semPANDN_nItems) - 1; i >= 0; --i) work.push_back(linked(e, semPANDN_rpFirst + i));
  }
  const auto n = static_cast<int64_t>(leaves.size());
  auto* and_ = static_cast<XLONG*>(mobAlloc(env, mob, (semPANDN_rpFirst + n) * 8));
  and_[0] = semTAG_AND;
  and_[semPANDN_nItems] = n;
  // Links are byte distances from the record that holds them. The leaves stay where they are, and
  // each distance is taken anew from the new AND.
  for (int64_t i = 0; i < n; i++)
    and_[semPANDN_rpFirst + i] = leaves[static_cast<size_t>(i)] - reinterpret_cast<char*>(and_);
  // The WHERE link is relative to the query block, so it is measured from pcQuery; the old AND
  // nodes are simply no longer reached.
  opt::words(pcQuery)[semQUERY_rpWhere] = reinterpret_cast<char*>(and_) - pcQuery;
}

namespace {
constexpr int64_t kMapStep = 64 << 10;  // as the driver grows it
template <class T>
T* zeroed(envblock* env, int64_t n) {
  // A count of 0 still allocates one element, so a statement without columns gets a real array.
  const int64_t bytes = (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(T));
  auto* p = static_cast<T*>(hpAlloc(env, x_CallHeap, bytes));
  memset(static_cast<void*>(p), 0, static_cast<size_t>(bytes));
  return p;
}
}  // namespace

PlanBuild::PlanBuild(envblock* env, char* pcRoot) : env_(env), root_(pcRoot) {
  const int64_t tag = word(pcRoot, 0);
  // Only these two roots have their projection count added to the header size and a union handed
  // to InitQEP; data-change roots pass 0 and null.
  const bool query = tag == semTAG_QUERY || tag == semTAG_SELECT_INTO;
  st_.nVariables = word(pcRoot, semQUERY_nVars);
  st_.nColumns = word(pcRoot, semQUERY_nCols);
  st_.nTables = word(pcRoot, semQUERY_nTins);
  st_.nSubqueries = word(pcRoot, semQUERY_nSubqueries);
  st_.astColSymTab = reinterpret_cast<semCST_t*>(linked(pcRoot, semQUERY_rpCST));
  st_.astVarSymTab = linked(pcRoot, semQUERY_rpVST);
  st_.astAggTab = reinterpret_cast<optAST_t*>(linked(pcRoot, semQUERY_rpAST));
  st_.astSubQTab = reinterpret_cast<semQST_t*>(linked(pcRoot, semQUERY_rpQST));
  st_.lHdrSize = qepHeaderSize(st_.nVariables, query ? word(pcRoot, semQUERY_nProjFields) : 0, st_.nColumns,
                               st_.nTables);
  st_.bUseMatJoins = 1;
  st_.bCollectMultiOps = 1;
  st_.mobMemSrc = mobInstantiate(env, st_.lHdrSize + 440 * st_.nTables + 4000, kMapStep, x_CallHeap);
  st_.pstHeader = static_cast<optQepHeader_t*>(mobAlloc(env, st_.mobMemSrc, st_.lHdrSize));
  memset(st_.pstHeader, 0, static_cast<size_t>(st_.lHdrSize));
  // Code offsets count from the start of the stored blob, so the segment begins behind the header;
  // data and thread offsets begin at 0. member and mapBack rely on this.
  psmInitSegment(env, &st_.Code, SEG_QEP_CODE, st_.lHdrSize);
  psmInitSegment(env, &st_.Data, SEG_QEP_DATA, 0);
  psmInitSegment(env, &st_.Thread, SEG_QEP_THREAD, 0);
  InitQEP(env, &st_, pcRoot, query ? linked(pcRoot, semQUERY_rpUnionExpr) : nullptr);
  st_.lCompileState = -1;
  st_.sOuterGroupTin = -1;
  st_.sCurQsn = -1;
  cacheDeclaredKeys();
}

// The engine's domain check needs a transaction the tests do not open: the
// statement's uniqueness cache gets what the key sets answer (an enabled
// one-column key), as if every domain were indexed.
void PlanBuild::cacheDeclaredKeys() {
  for (int64_t c = 0; c < st_.nColumns; c++) {
    semCST_t& s = st_.astColSymTab[c];
    // -1 means not answered yet. Columns that already have an answer, or that have no table or
    // column id, are left alone.
    if (s.UniqueCol != -1 || s.TableId == 0 || s.lAid == 0) continue;
    const int64_t id[2] = {s.TableId, s.LocId};
    // Set before the lookup, so a table without key sets ends as answered with 0 rather than
    // staying at -1.
    s.UniqueCol = 0;
    ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(env_, id);
    if (!keys) continue;
    for (int64_t i = 0; i < keys->sNumConstraints && !s.UniqueCol; i++) {
      ddUniqConstraint* k = keys->astConstraints[i];
      // Only a key on this single column counts: a key on (a, b) makes neither a nor b unique, and
      // a disabled key is passed over.
      s.UniqueCol = k->bEnabled && k->sNumKeyCols == 1 && k->aKeyColIds()[0] == s.sColId;
    }
    // Pairs with the lookup above; the null case has already gone on to the next column.
    ddUnpinUniqConstraints(env_, keys);
  }
}

PlanBuild::~PlanBuild() {
  // These stay null when prepare or the emitters never filled them, hence the check before each
  // free.
  for (void* p : {static_cast<void*>(st_.pasColRef), static_cast<void*>(st_.pasColMap),
                  static_cast<void*>(st_.pastExprCols), static_cast<void*>(st_.pastGrpByCols),
                  static_cast<void*>(st_.pDupExprCols), static_cast<void*>(st_.palPressAttOff)})
    if (p) hpFree(env_, x_CallHeap, p);
  while (optColMap* m = st_.pstMapList) {
    // The list head moves on before the element is freed, because its pstNext cannot be read
    // afterwards.
    st_.pstMapList = m->pstNext;
    hpFree(env_, x_CallHeap, m);
  }
  for (optSubList** l : {&st_.stMultiInfo.pstMultiMaps, &st_.stMultiInfo.pstPostJoinExps,
                         &st_.stMultiInfo.pstMultiAggs, &st_.stMultiInfo.pstPostHaveExps})
    while (optSubList* c = *l) {
      *l = c->pstNext;
      hpFree(env_, x_CallHeap, c);
    }
  if (mapMob_) mobFree(env_, mapMob_, false);
  // Takes the plan header and all nodes and records made from this object with it, so pointers
  // handed out must not outlive the builder.
  mobFree(env_, st_.mobMemSrc, false);
}

void PlanBuild::prepare(char* pcQuery, int64_t nProj) {
  // Occupies thread offset 0, so the first slot after it starts at 8.
  psmEmitBuffer(env_, st_.mobMemSrc, &st_.Thread, 8);
  auto* vars = reinterpret_cast<int64_t*>(st_.astVarSymTab);
  // The variable table has three words per variable: the first goes to psmEmitVar and the third
  // receives the slot's offset. Variable 2 uses words 6 and 8.
  for (int64_t i = 0; i < st_.nVariables; i++) vars[3 * i + 2] = psmEmitVar(env_, st_.mobMemSrc, &st_.Thread, vars[3 * i]);
  for (int64_t t = 0; t < st_.nTables; t++) {
    st_.astTables[t].lSelOff = psmEmitBuffer(env_, st_.mobMemSrc, &st_.Thread, 8);
    // Both offsets name the same slot at the start, as do the two attribute offsets of each column
    // below.
    st_.astTables[t].lCurSel = st_.astTables[t].lSelOff;
  }
  for (int64_t c = 0; c < st_.nColumns; c++) {
    st_.astColSymTab[c].lBaseAttOff = psmEmitBuffer(env_, st_.mobMemSrc, &st_.Thread, 8);
    st_.astColSymTab[c].lAttOff = st_.astColSymTab[c].lBaseAttOff;
    // 0 is itself a thread offset, so the absence of a per-group value is written as -1.
    st_.astColSymTab[c].lMapGrpAtt = -1;
  }
  // The destructor frees these arrays through st_, which remembers one set, so prepare is meant to
  // run once per builder.
  st_.pasColRef = zeroed<int64_t>(env_, st_.nColumns);
  st_.pasColMap = zeroed<int64_t>(env_, st_.nColumns);
  st_.pastGrpByCols = zeroed<optNcol>(env_, st_.nColumns);
  st_.pastExprCols = zeroed<optNcol>(env_, nProj);
  st_.pcSem = pcQuery;
  st_.lCompileState = 1;
}

std::vector<PREDID> PlanBuild::leafPredicates(TIN t) {
  int64_t* ids = nullptr;
  const int64_t n = GetRestrictionsOnTab(st_.Predmgr, t, &ids, 0);
  std::vector<char*> work;
  // Pushed in reverse so that the first restriction is taken first. The expression pointers are
  // collected here because leaves replaces the table they are looked up in.
  for (int64_t i = n - 1; i >= 0; --i) work.push_back(pmGetPredicate(st_.Predmgr, ids[i])->pcExpr);
  return leaves(std::move(work), false);
}

std::vector<PREDID> PlanBuild::havingPredicates() {
  std::vector<char*> work;
  // Walks the ids downwards for the same reason, so the HAVING conditions keep their order.
  for (PREDID i = pmGetNumPreds(st_.Predmgr) - 1; i >= 0; --i)
    if (pmGetPredicate(st_.Predmgr, i)->bHaving) work.push_back(pmGetPredicate(st_.Predmgr, i)->pcExpr);
  return leaves(std::move(work), true);
}

std::vector<PREDID> PlanBuild::leaves(std::vector<char*> work, bool having) {
  // Clearing is harmless to work, which holds expression pointers and not pointers to the
  // predicates. Ids from an earlier call lose their meaning, since the table they index is
  // replaced.
  leaves_.clear();
  while (!work.empty()) {
    char* e = work.back();
    work.pop_back();
    if (word(e, 0) != semTAG_AND) {
      leaves_.push_back(semPredicate{});
      leaves_.back().pcExpr = e;
      leaves_.back().bHaving = having ? 1 : 0;
      continue;
    }
    // The operands go on the stack last to first, as in planFlattenWhere, to keep tree order.
    for (int64_t i = word(e, semPANDN_nItems) - 1; i >= 0; --i) work.push_back(linked(e, semPANDN_rpFirst + i));
  }
  // Taken only once the vector has stopped growing, since push_back may move its elements. The
  // manager borrows this storage, which must stay untouched until the next call.
  st_.Predmgr->aPredInfoTable = leaves_.data();
  st_.Predmgr->NumPreds = static_cast<PREDID>(leaves_.size());
  std::vector<PREDID> out;
  // Ids are positions in the new table: three leaves give 0, 1, 2.
  for (size_t i = 0; i < leaves_.size(); ++i) out.push_back(static_cast<PREDID>(i));
  return out;
}

QEP_t* PlanBuild::node(optNodeType kind, void* data, std::vector<QEP_t*> children) {
  // A join's two children need one pointer more than QEP_t holds; a scan with none keeps the
  // single slot, zeroed.
  const int64_t room = children.size() > 1 ? static_cast<int64_t>(children.size()) : 1;
  const auto bytes = static_cast<int64_t>(sizeof(QEP_t) + (room - 1) * sizeof(QEP_t*));
  auto* n = static_cast<QEP_t*>(mobAlloc(env_, st_.mobMemSrc, bytes));
  memset(static_cast<void*>(n), 0, static_cast<size_t>(bytes));
  n->eOpType = kind;
  // Only the pointer is stored, so the record must live as long as the node.
  n->Data = data;
  n->bPreGroupOp = 1;
  n->nChilds = static_cast<int64_t>(children.size());
  for (size_t i = 0; i < children.size(); i++) n->apstChildNodes[i] = children[i];
  return n;
}

InsertInfo_t* PlanBuild::insertInfo() {
  auto* r = static_cast<InsertInfo_t*>(optFakeChangeRecord(env_, &st_, root_, INSERT_NODE));
  const int64_t id[2] = {r->TableId, r->LocationId};
  r->pstUniqConstInfo = ddLookupUniqConstraintsOnTable(env_, id);
  r->astChildConstInfo = ddLookupChildConstraintsOnTable(env_, id);
  r->astParentConstInfo = ddLookupParentConstraintsOnTable(env_, id);
  r->astCheckConst = ddLookupCheckConstraintsOnTable(env_, id);
  r->astTriggers = ddLookupTriggersOnTable(env_, id, ddTRIG_INS);
  if (r->pstUniqConstInfo) r->sInconsistFlags = 0x8;
  return r;
}

DeleteInfo_t* PlanBuild::deleteInfo() {
  auto* r = static_cast<DeleteInfo_t*>(optFakeChangeRecord(env_, &st_, root_, DELETE_NODE));
  // The delete and update records name their target through its table entry, so the table id is
  // read from there and not from the root.
  const int64_t id[2] = {r->pstTable->u.TableId, r->LocationId};
  r->pstUniqConstInfo = ddLookupUniqConstraintsOnTable(env_, id);
  r->astChildConstInfo = ddLookupChildConstraintsOnTable(env_, id);
  r->astParentConstInfo = ddLookupParentConstraintsOnTable(env_, id);
  // No check constraints are looked up, because a delete writes no new values that they could
  // reject.
  r->astTriggers = ddLookupTriggersOnTable(env_, id, ddTRIG_DEL);
  return r;
}

UpdateInfo_t* PlanBuild::updateInfo() {
  auto* r = static_cast<UpdateInfo_t*>(optFakeChangeRecord(env_, &st_, root_, UPDATE_NODE));
  const int64_t id[2] = {r->pstTable->u.TableId, r->LocationId};
  r->pstUniqConstInfo = ddLookupUniqConstraintsOnTable(env_, id);
  r->astChildConstInfo = ddLookupChildConstraintsOnTable(env_, id);
  r->astParentConstInfo = ddLookupParentConstraintsOnTable(env_, id);
  r->astCheckConst = ddLookupCheckConstraintsOnTable(env_, id);
  r->astAllTriggers = ddLookupTriggersOnTable(env_, id, ddTRIG_UPD);
  // All update triggers are in astAllTriggers; this subset is a real but empty record, not a null
  // pointer.
  r->astTriggers = static_cast<TriggersOnColSet_t*>(mobAlloc(env_, st_.mobMemSrc, sizeof(TriggersOnColSet_t)));
  *r->astTriggers = TriggersOnColSet_t{};
  if (r->pstUniqConstInfo) r->sInconsistFlags = 0x8;
  return r;
}

// The node points at the live table entry, so offsets that prepare writes there later are seen
// through it.
QEP_t* PlanBuild::scan(TIN t) { return node(TABLE_SCAN, &st_.astTables[t], {}); }

QEP_t* PlanBuild::filter(QEP_t* input, std::vector<PREDID> preds) {
  auto* p = static_cast<optPredInfo_t*>(mobAlloc(env_, st_.mobMemSrc, sizeof(optPredInfo_t)));
  *p = optPredInfo_t{};
  p->sPreds = static_cast<int64_t>(preds.size());
  p->aPredIds = static_cast<PREDID*>(mobAlloc(env_, st_.mobMemSrc, 8 * (p->sPreds + 1)));
  for (size_t i = 0; i < preds.size(); i++) p->aPredIds[i] = preds[i];
  // Over anything but a scan, sTin keeps its initial 0, which is also the number of the first
  // instance.
  if (input && input->eOpType == TABLE_SCAN) p->sTin = static_cast<TableInfo_t*>(input->Data)->sTin;
  return node(FILTER, p, {input});
}

QEP_t* PlanBuild::join(QEP_t* outer, QEP_t* inner, int64_t lFlags, float fRows) {
  auto* m = static_cast<MergeInfo_t*>(mobAlloc(env_, st_.mobMemSrc, sizeof(MergeInfo_t)));
  *m = MergeInfo_t{};
  m->sFlags = lFlags;
  m->sPrefilteredIndex = -1;
  // Matches the bPreGroupOp of 1 that node() gives every operator.
  m->bPreGroupJoin = 1;
  QEP_t* n = node(MERGE_JOIN, m, {outer, inner});
  n->stCost.fRows = fRows;
  return n;
}

std::vector<int64_t> PlanBuild::member(const optQepSeg_t& seg, int64_t off) const {
  // For a code segment behind a 400-byte header with members of 16 and 24 bytes, the members start
  // at 400 and 416. Offset 416 gives three words; 408 lies inside a member and gives an empty
  // vector.
  int64_t at = seg.sSegmentType == SEG_QEP_CODE ? st_.lHdrSize : 0;
  for (const optSegMem_t* m = seg.pstHead; m; m = m->pstNextMember) {
    if (at == off) {
      std::vector<int64_t> w(static_cast<size_t>(m->lDataLength / 8));
      // The vector is sized in whole words but the copy runs over the full byte length, so lengths
      // must be multiples of 8.
      memcpy(w.data(), m->aData, static_cast<size_t>(m->lDataLength));
      return w;
    }
    at += m->lDataLength;
  }
  return {};
}

std::pair<int64_t, int64_t> PlanBuild::threadMember(int64_t off) const {
  int64_t at = 0;
  for (const optSegMem_t* m = st_.Thread.pstHead; m; m = m->pstNextMember) {
    // Only the exact start of a member matches; an offset in its middle runs on to the end of the
    // list.
    if (at == off) return {m->lType, m->lDataLength};
    at += m->lDataLength;
  }
  return {-1, -1};
}

std::vector<int64_t> PlanBuild::words(const optQepSeg_t& seg) const {
  std::vector<int64_t> w;
  for (const optSegMem_t* m = seg.pstHead; m; m = m->pstNextMember) {
    // Thread members add two entries each, kind then size, so three of them give six words.
    if (seg.sSegmentType == SEG_QEP_THREAD) {
      w.push_back(m->lType);
      w.push_back(m->lDataLength);
      continue;
    }
    const size_t at = w.size();
    // Grown first, so the copy lands behind the words of the earlier members.
    w.resize(at + static_cast<size_t>(m->lDataLength / 8));
    memcpy(w.data() + at, m->aData, static_cast<size_t>(m->lDataLength));
  }
  return w;
}

qepNode* PlanBuild::mapBack(int64_t off) {
  constexpr size_t kWord = 8;
  // Rebuilding the blob overwrites the bytes behind the previously mapped node, which is why that
  // node ends with the next call.
  blob_.assign(static_cast<size_t>(st_.lHdrSize), '\0');
  const std::vector<int64_t> c = words(st_.Code), d = words(st_.Data);
  blob_.append(reinterpret_cast<const char*>(c.data()), c.size() * kWord);
  // Data starts where the code ends: a 400-byte header and 160 bytes of code put it at 560.
  const auto dataOff = static_cast<int64_t>(blob_.size());
  blob_.append(reinterpret_cast<const char*>(d.data()), d.size() * kWord);
  // Made on the first call and reused by later ones; the destructor frees it.
  if (!mapMob_) mapMob_ = mobInstantiate(env_, 4096, 4096, x_CallHeap);
  qepHdr hdr{};
  hdr.lDataSegment = dataOff;
  hdr.Mob = mapMob_;
  // Code offsets already include the header, so off indexes the blob directly.
  return qepMapTree(env_, blob_.data() + off, blob_.data(), &hdr);
}

JoinPlan* PlanBuild::leaf(TIN t) {
  // Each tree is allocated on its own, so the pointers returned stay valid while trees_ grows.
  trees_.push_back(std::make_unique<JoinPlan>());
  JoinPlan* p = trees_.back().get();
  TablesetInit(&p->Tables);
  TablesetSetTable(&p->Tables, t);
  p->Table = t;
  return p;
}

JoinPlan* PlanBuild::tree(JoinPlan* l, JoinPlan* r) {
  trees_.push_back(std::make_unique<JoinPlan>());
  JoinPlan* p = trees_.back().get();
  TablesetUnion(&p->Tables, &l->Tables, &r->Tables);
  // -1 tells an inner tree from a leaf, whose Table is an instance number from 0 up. Both subtrees
  // must be non-null, as their table sets are merged.
  p->Table = -1;
  p->SubplanL = l;
  p->SubplanR = r;
  return p;
}
