// The map node: per entry a new attribute whose column holds the source
// attribute's value at the tuple the tuple mapping names. One entry, or a
// catalog plan, composes at once; two or more share one parallel engine
// call; inside a multi-operation the entry only joins the shared batch.
#include <algorithm>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptomap.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {


// An offset of 0 means the plan names no such slot and becomes a null pointer, so optional slots
// must be tested before they are read.
uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
CID column(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }

// Turns the plan's offsets into pointers into the thread memory once, so each fetch reads the
// slots' current values through them. The slots for plAtt, plTupAtt and plValAtt must exist, as
// they are dereferenced without a test; plFkAtt and plSel may be null.
void open(envblock* env, qepSo* so, qepNmapso* pstSnmapso, qepNmapto* t) {
  t->plResltRid = slot(so, pstSnmapso->lRidOff);
  for (int64_t i = 0; i < pstSnmapso->sNmaps; i++) {
    const qepNmapColso& c = pstSnmapso->astCols()[i];
    qepNmapColto& tc = t->astCols()[i];
    tc.plAtt = slot(so, c.lAtt);
    tc.plTupAtt = slot(so, c.lTupAtt);
    tc.plFkAtt = slot(so, c.lFkAtt);
    tc.plSel = slot(so, c.lSel);
    tc.plValAtt = slot(so, c.lValAtt);
    *tc.plTupAtt = QEP_MAP_NOT_DELIVERED;
  }
  t->pstMultiMap = nullptr;
  // With two or more entries, run may switch to a batch of its own and bypass the shared one, so
  // joining is limited to a single entry.
  if (pstSnmapso->lMultiMapOff) {
    XCHECK(env, pstSnmapso->sNmaps == 1);
    t->pstMultiMap = reinterpret_cast<qepMultiMap*>(so->pcThrmem + pstSnmapso->lMultiMapOff);
  }
}

// Zeroing lMulti makes a repeated call harmless: both a later run and the close come through here.
void release(envblock* env, qepNmapto* t) {
  if (t->lMulti) qep_rel_remove(env, t->lMulti, REL_REMOVE_RELATION);
  t->lMulti = 0;
}

void run(envblock* env, qepSo* so, qepNmapso* pstSnmapso, qepNmapto* t) {
  release(env, t);  // a second run starts over
  qepMultiMap own{};
  qepMultiMap* mm = t->pstMultiMap;
  // Without workers the entries are composed one by one, as mm then stays null unless a shared
  // batch was given.
  const bool batch = pstSnmapso->sNmaps >= 2 && !(so->sFlags & QEP_FLAG_NO_WORKERS);
  if (batch) {
    t->lMulti = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
    qepMultiMapInit(env, &own, t->lMulti);
    mm = &own;
  }
  CID hintSel = 0, hintCol = 0, hintTup = 0;
  for (int64_t i = 0; i < pstSnmapso->sNmaps; i++) {
    qepNmapColto& tc = t->astCols()[i];
    const AID src = *tc.plAtt;
    // The source attribute itself serves as the result, so nothing is created or appended. Of
    // three entries with one identity, own.Cnt ends at 2.
    if (*tc.plTupAtt == QEP_MAP_IDENTITY) {
      *tc.plValAtt = src;
      continue;
    }
    const SID selObj = tc.plSel ? *tc.plSel : 0;
    const CID sel = selObj ? qep_rel_info(env, selObj, WHAT_SEL_MASK) : 0;
    const AID fk = tc.plFkAtt ? *tc.plFkAtt : 0;
    const DID dom = qep_rel_info(env, src, WHAT_ATT_REL_DOMS);
    const RID rel = *t->plResltRid;
    // With a foreign key this first attribute is only an intermediate and gets no domain; the real
    // result is created below with the source's.
    AID result = qep_rel_create_att(env, rel, fk ? 0 : dom, REL_ATT_NORMAL);
    CID dst = column(env, result), tcol = column(env, *tc.plTupAtt), ecol = column(env, src);
    // The first step runs at once even when a batch is open, because the second, perhaps deferred,
    // reads its output as ecol. The selector is applied only in the second step.
    if (fk) {
      // Through the tuple mapping first, then through the foreign key.
      al_col_map(env, dst, tcol, ecol, 0, pstSnmapso->lMapWhat);
      ecol = dst;
      result = qep_rel_create_att(env, rel, dom, REL_ATT_NORMAL);
      dst = column(env, result);
      tcol = column(env, fk);
    }
    if (mm) {
      if (mm->Cnt == 0) {
        hintSel = sel;
        hintCol = ecol;
        hintTup = tcol;
      }
      qepMultiMapAppend(env, mm, dst, tcol, ecol, sel);
    } else {
      al_col_map(env, dst, tcol, ecol, sel, pstSnmapso->lMapWhat);
    }
    *tc.plValAtt = result;
  }
  // Only the node's own batch runs here; a shared one is left to its owner. The result attributes
  // are already in their slots, but their columns are filled only by this call.
  if (batch && own.Cnt > 0) qepMultiMapRun(env, &own, own.Cnt > 1 ? qepMapRowHint(env, hintSel, hintCol, hintTup) : 0);
  so->sState = QEP_STATE_ROW;
}

}  // namespace

// The four argument columns belong to rel and last as long as it does, so the caller must keep rel
// until the batch has run.
void qepMultiMapInit(envblock* env, qepMultiMap* mm, RID rel) {
  mm->Cnt = 0;
  for (CID* c : {&mm->dsts, &mm->tcols, &mm->ecols, &mm->sels})
    *c = column(env, qep_rel_create_att(env, rel, 0, REL_ATT_NORMAL));
}

// Entries count from 1: with Cnt at 2 the next goes to tuple 3 of all four columns, which keeps
// one entry's arguments together. A sel of 0 is stored as it is and means no selection.
void qepMultiMapAppend(envblock* env, qepMultiMap* mm, CID dst, CID tcol, CID ecol, CID sel) {
  const TID k = static_cast<TID>(mm->Cnt) + 1;
  al_col_assign1(env, mm->dsts, 0, k, dst);
  al_col_assign1(env, mm->tcols, 0, k, tcol);
  al_col_assign1(env, mm->ecols, 0, k, ecol);
  al_col_assign1(env, mm->sels, 0, k, sel);
  mm->Cnt++;
}

// An empty batch does nothing, and a single entry ignores rows.
void qepMultiMapRun(envblock* env, const qepMultiMap* mm, uint64_t rows) {
  if (mm->Cnt == 1) {
    const CID dst = al_col_ent1(env, mm->dsts, 1), tcol = al_col_ent1(env, mm->tcols, 1);
    const CID ecol = al_col_ent1(env, mm->ecols, 1), sel = al_col_ent1(env, mm->sels, 1);
    al_col_map(env, dst, tcol, ecol, sel, COL_MAP_VCOMPOSE);
  } else if (mm->Cnt > 1) {
    al_col_compose_multi(env, mm->dsts, mm->tcols, mm->ecols, mm->sels, std::max(rows, QEP_MAP_ROW_HINT_FLOOR));
  }
}

// Takes the selected count, or the column's rows without a selection, capped by the tuple
// mapping's rows: a column of 1000000 rows with a mapping of 500 gives 500, before qepMultiMapRun
// applies its floor.
uint64_t qepMapRowHint(envblock* env, CID sel, CID col, CID tup) {
  const auto rows = static_cast<uint64_t>(sel ? al_col_info(env, sel, COL_INFO_SET) : al_col_info(env, col, COL_INFO_ROWS));
  return tup ? std::min(rows, static_cast<uint64_t>(al_col_info(env, tup, COL_INFO_ROWS))) : rows;
}

void qepNmap(envblock* env, qepSo* so) {
  qepNmapso* pstSnmapso = so->pstCurNode->op.pstNmapso;
  qepNmapto* t = reinterpret_cast<qepNmapto*>(so->pcThrmem + pstSnmapso->lThread);
  qepNodeAction(
      env, so,
      [&] {
        // Checked at the open: the close of a refused plan still runs.
        if (so->sOp == QEPSTART) XCHECK(env, pstSnmapso->lMapWhat == COL_MAP_VCOMPOSE);
        if (so->sOp == QEPSTART) t->lMulti = 0;
        qepRunChild(env, so, pstSnmapso->pstSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, pstSnmapso, t); break;
          case QEPFETCH: run(env, so, pstSnmapso, t); break;
          case QEPCLOSE: release(env, t); break;
          default: break;
        }
      });
}
