// The update root over the plan that selects its rows: the SET columns' values,
// the constraint sets and triggers its columns can touch.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

namespace {

// The member comes zeroed: the words a RESTRICT key does not write stay 0.
optSegMem_t* newNode(envblock* env, optPlanInfo_t* st, int64_t opcode, int64_t size, int64_t* off) {
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = opcode;
  m->lDataLength = size;
  *off = psmInsertSegMember(env, &st->Code, m);
  return m;
}

// The first referenced key with a SET column (nCols semINTO nodes from
// into): the update is handed the table's whole pinned set, whose first key
// may be one the statement leaves alone.
const ddParentConstraint* firstSetKey(const ddParentConstraintsOnTable* parent, char* into, int64_t nCols) {
  // A null parent set or no match yields null, which EmitNUpdate treats as zero references. Of
  // several matching keys, the one first in apConstraints order wins.
  for (int64_t c = 0; parent && c < parent->NumConstraints; c++) {
    ddParentConstraint* key = parent->apConstraints[c];
    const int64_t* cols = key->aColumnNumbers();
    char* s = into;
    for (int64_t i = 0; i < nCols && s; i++, s = linked(s, semINTO_next))
      for (int64_t k = 0; k < key->NumColumns; k++)
        if (cols[k] == word(s, semINTO_sColNo)) return key;
  }
  return nullptr;
}

// Key position (1-based) of column number col in the key, 0 outside it.
int64_t keyPos(const ddParentConstraint* key, int64_t col) {
  for (int64_t k = 0; k < key->NumColumns; k++)
    if (const_cast<ddParentConstraint*>(key)->aColumnNumbers()[k] == col) return k + 1;
  return 0;
}

}  // namespace

// Computes an upper bound for the node's size, inserts the node, emits the row-selecting plan,
// then writes the words strictly in sequence through w. That sequence is the format: a word added,
// dropped or moved here shifts the words behind it, and the size formula has to follow. Returns
// the node's offset in the code segment.
int64_t EmitNUpdate(envblock* env, optPlanInfo_t* st, int64_t lStateObjOff, QEP_t* pstSubTree, void* pInfo) {
  auto* upd = static_cast<UpdateInfo_t*>(pInfo);
  int64_t off = 0;
  excStatus_t es{};
  excTry(
      env->exceptions, es,
      [&] {
        // A set may be null; its count then becomes 0 and its section below shrinks to the count
        // word.
        ddUniqConstraintsOnTable* uniq = upd->pstUniqConstInfo;
        ddChildConstraintsOnTable* child = upd->astChildConstInfo;
        ddCheckConstraintsOnTable* check = upd->astCheckConst;
        const ddParentConstraint* key =
            firstSetKey(upd->astParentConstInfo, upd->pcUpdateColumns, upd->sNumUpdateValues);
        const int64_t nCols = upd->sNumUpdateValues;
        const int64_t nUniq = uniq ? uniq->sNumConstraints : 0;
        const int64_t nCheck = check ? check->NumConstraints : 0;
        const int64_t nChild = child ? child->NumConstraints : 0;
        const int64_t nRefs = key ? key->NumChildren : 0;
        // 152 bytes are the 19 words written once per node. A unique constraint takes 4 words plus
        // its key columns, a check or child constraint 2, a reference 3 plus 2 per SET column, and
        // each SET column is allowed 9. Two SET columns and one unique constraint on one column
        // give 152 + 144 + 32 + 8 = 336 bytes.
        int64_t size = 152 + 72 * nCols + 32 * nUniq + 16 * nCheck + 16 * nChild + nRefs * (24 + 16 * nCols);
        for (int64_t i = 0; i < nUniq; i++) size += 8 * uniq->astConstraints[i]->sNumKeyCols;
        optSegMem_t* m = newNode(env, st, QEP_OP_UPD, size, &off);
        // The plan below is emitted before the table's words are read, since emission can assign
        // them: EmitNmatJoin sets lCurSel, lMetaAttOff and lFkAttOff of the tables it joins.
        // Without a subtree the word is 0.
        const int64_t sub = pstSubTree ? EmitNode(env, st, pstSubTree) : 0;
        const TableInfo_t* t = upd->pstTable;
        auto* w = reinterpret_cast<int64_t*>(m->aData);
        *w++ = QEP_OP_UPD;
        *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
        *w++ = nCols;
        *w++ = lStateObjOff;
        *w++ = t->lCurSel;
        *w++ = t->lMetaAttOff;
        *w++ = t->lFkAttOff;
        *w++ = t->u.TableId;
        *w++ = upd->sInconsistFlags;
        *w++ = sub;

        int64_t nDup = 0;
        for (char* d = st->pcSem ? linked(st->pcSem, semQUERY_rpExprList) : nullptr; d;
             d = linked(d, optDUPEXPR_next))
          nDup++;
        if (nDup > 0) {
          if (st->pDupExprCols) hpFree(env, x_CallHeap, st->pDupExprCols);
          const auto bytes = static_cast<int64_t>(sizeof(optNcol)) * nDup;
          st->pDupExprCols = static_cast<optNcol*>(hpAlloc(env, x_CallHeap, bytes));
          memset(static_cast<void*>(st->pDupExprCols), 0, static_cast<size_t>(bytes));
        }

        // SET column numbers and their flags, in SET order.
        std::vector<std::pair<int64_t, int64_t>> set;
        set.reserve(static_cast<size_t>(nCols));
        int64_t nConst = 0, nExpr = 0;
        char* value = upd->pcUpdateValues;
        char* into = upd->pcUpdateColumns;
        optConstRoom room{nCols};
        for (int64_t i = 0; i < nCols; i++) {
          // Values and target columns are two lists walked in step; one that ends before nCols
          // entries stops here instead of being read through a null pointer.
          XCHECK(env, value && into);
          const int64_t colNo = word(into, semINTO_sColNo);
          // GetCSN answers -1 for a column without a symbol, and -1 must not index the table, so
          // the domain is then 0.
          const CSN csn = GetCSN(st->astColSymTab, st->nColumns, colNo, t->sTin);
          const int64_t dom = csn >= 0 ? st->astColSymTab[csn].lDomId : 0;
          // Gets the address of w because it writes the column's words itself, within the 9 words
          // the size formula allows. Bit 0x1 of the result counts the column as constant and is
          // kept in set for the reference section below.
          const int64_t flags = optEmitValueCol(env, st, value, into, i, optValueSource::Set, dom, &w, &room);
          (flags & 0x1 ? nConst : nExpr)++;
          set.emplace_back(colNo, flags);
          value = linked(value, semPROJNODE_next);
          into = linked(into, semINTO_next);
        }
        *w++ = nConst;
        *w++ = nExpr;
        *w++ = st->lQryRidOff;

        *w++ = nUniq;
        for (int64_t i = 0; i < nUniq; i++) {
          ddUniqConstraint* u = uniq->astConstraints[i];
          // Each unique constraint is written, touched or not, and the flag tells them apart. SET
          // on columns 5 and 7 gives 0x8 for a key on (2, 5) and 0 for a key on (2, 3).
          bool keySet = false;
          for (int64_t k = 0; k < u->sNumKeyCols && !keySet; k++)
            for (const auto& s : set) keySet = keySet || s.first == u->aKeyColIds()[k];
          *w++ = keySet ? 0x8 : 0;
          *w++ = u->ConstraintId[0];
          *w++ = u->QepId;
          optRecordDep(env, st, u->ConstraintId[0], u->ConstraintId[1], depCONSTRAINT);
          *w++ = u->sNumKeyCols;
          for (int64_t k = 0; k < u->sNumKeyCols; k++) *w++ = u->aKeyColIds()[k];
        }
        *w++ = nCheck;
        for (int64_t i = 0; i < nCheck; i++) {
          const ddCheckConstraint& c = check->aConstraints[i];
          *w++ = c.ConstraintId[0];
          *w++ = c.QepId;
          optRecordDep(env, st, c.ConstraintId[0], c.ConstraintId[1], depCONSTRAINT);
        }
        *w++ = nChild;
        for (int64_t i = 0; i < nChild; i++) {
          *w++ = child->apConstraints[i]->ConstraintId[0];
          *w++ = child->apConstraints[i]->OrphanId;
        }

        *w++ = nRefs;
        // One pair of flags serves all references, and only children with a cascade or set-null
        // action can clear them; with no such child both are written as 1.
        int32_t allUpdated = 1, allConst = 1;
        for (int64_t i = 0; i < nRefs; i++) {
          const ddParentsChildInfo& r = key->aChildren[i];
          const int64_t action = r.Flags & (ddCONS_UPD_RESTRICT | ddCONS_UPD_CASCADE | ddCONS_UPD_SETNULL);
          *w++ = action;
          if (action & (ddCONS_UPD_CASCADE | ddCONS_UPD_SETNULL)) {
            auto* cols = const_cast<ddParentConstraint*>(key)->aColumnNumbers();
            for (int64_t k = 0; k < key->NumColumns; k++) {
              const auto s = std::find_if(set.begin(), set.end(), [&](const auto& p) { return p.first == cols[k]; });
              if (s == set.end()) {
                allUpdated = 0;
                break;
              }
              if (s->second & 0x1) continue;
              allConst = 0;
              break;
            }
            // Two words per SET column, in SET order: for key columns (4, 9) and SET on 9 and 3
            // they are 1, 2, 0, 0. A child without these actions writes none, though the size
            // counted them, so the check at the end allows unused room.
            for (const auto& s : set) {
              const int64_t pos = keyPos(key, s.first);
              *w++ = pos > 0 ? 1 : 0;  // the low half of its word
              *w++ = pos;
            }
          }
          *w++ = r.ChildConstraintId[0];
          *w++ = r.OnUpdId;
        }
        *w++ = allUpdated;
        *w++ = allConst;
        XCHECK(env, size >= reinterpret_cast<char*>(w) - reinterpret_cast<char*>(m->aData));
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Every pinned description goes back here, as for an insert: the
        // optimizer releases them only when it fails itself.
        void* desc[5] = {upd->pstUniqConstInfo, upd->astChildConstInfo, upd->astParentConstInfo, upd->astCheckConst,
                         upd->astAllTriggers};
        // The record is cleared before the release, so a later optReleaseChangeRecords on the same
        // root finds nulls and unpins nothing twice; desc keeps the pointers for the call.
        upd->pstUniqConstInfo = nullptr;
        upd->astChildConstInfo = nullptr;
        upd->astParentConstInfo = nullptr;
        upd->astCheckConst = nullptr;
        upd->astAllTriggers = nullptr;
        optReleaseDescriptions(env, desc, 5);
      });
  return off;
}
