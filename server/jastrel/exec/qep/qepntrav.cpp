// The traversal node: after a join, every table reached through it gets its
// join map composed with the map that leads to it, so that the table's
// tuples are addressed from the join's result rows. Two or more tables
// outside a catalog plan are composed in one parallel engine call.
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptomap.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {


uint64_t* slot(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }
CID column(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }

void open(envblock* env, qepSo* so, qepNtrso* s, qepNtrto* t) {
  t->lRid = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  t->plNewFk = slot(so, s->lFkOffset);
  for (int64_t i = 0; i < s->sNtravs; i++) {
    const qepNtrTabso& c = s->astTables()[i];
    qepNtrTabto& tt = t->astTables()[i];
    tt.plJoinAtt = slot(so, c.lJoinAttOff);
    tt.plMetaAtt = slot(so, c.lMetaAttOff);
    tt.plFkAtt = slot(so, c.lFkAttOff);
    tt.plSel = slot(so, c.lSelOff);
    tt.lCurMetaAtt = 0;
    tt.lCurFkAtt = 0;
  }
}

void markMaps(qepNtrso* s, qepNtrto* t) {
  for (int64_t i = 0; i < s->sNtravs; i++) {
    qepNtrTabto& tt = t->astTables()[i];
    if (*tt.plMetaAtt) *tt.plJoinAtt = QEPNJ_MAP_REF;
  }
}

void fetch(envblock* env, qepSo* so, qepNtrso* s, qepNtrto* t) {
  qepMultiMap mm{};
  const bool batch = s->sNtravs >= 2 && !(so->sFlags & QEP_FLAG_NO_WORKERS);
  bool batchMade = false;  // made at the first composition: a star join composes nothing
  CID hintSel = 0, hintCol = 0, hintTup = 0;
  for (int64_t i = 0; i < s->sNtravs; i++) {
    qepNtrTabto& tt = t->astTables()[i];
    if (!tt.lCurMetaAtt) tt.lCurMetaAtt = *tt.plMetaAtt;
    if (!tt.lCurMetaAtt) continue;
    const AID newFk = t->plNewFk ? *t->plNewFk : 0;
    const AID join = *tt.plJoinAtt;
    if (s->astTables()[i].sFlags & QEP_TRAV_JOIN_IS_META) {
      *tt.plMetaAtt = join;
      if (tt.plFkAtt) *tt.plFkAtt = newFk;
      continue;
    }
    if (!tt.lCurFkAtt && tt.plFkAtt) tt.lCurFkAtt = *tt.plFkAtt;
    AID meta;
    if (join == QEPNJ_ATT_REF) {
      meta = tt.lCurMetaAtt;
    } else if (tt.lCurMetaAtt == QEPNJ_ATT_REF) {
      // The table's rows were the result's: a foreign key handed to it
      // with them led to the other side, never to its own tuples, and
      // must not be read through the new map.
      meta = join;
      if (tt.plFkAtt) *tt.plFkAtt = newFk;
    } else if (join == QEPNJ_NOT_REF || join == QEPNJ_MAP_REF) {
      continue;  // the join delivered no map for this table
    } else {
      if (batch && !batchMade) {
        qepMultiMapInit(env, &mm, t->lRid);
        batchMade = true;
      }
      const SID selObj = tt.lCurFkAtt || newFk || !tt.plSel ? 0 : *tt.plSel;
      const CID sel = selObj ? qep_rel_info(env, selObj, WHAT_SEL_MASK) : 0;
      meta = qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL);
      CID dst = column(env, meta), ecol = column(env, tt.lCurMetaAtt);
      if (tt.lCurFkAtt) {
        al_col_map(env, dst, column(env, tt.lCurFkAtt), ecol, sel, COL_MAP_VCOMPOSE);
        ecol = dst;
        meta = qep_rel_create_att(env, t->lRid, 0, REL_ATT_NORMAL);
        dst = column(env, meta);
      }
      const CID tcol = column(env, join);
      if (batch) {
        if (mm.Cnt == 0) {
          hintSel = sel;
          hintCol = ecol;
          hintTup = tcol;
        }
        qepMultiMapAppend(env, &mm, dst, tcol, ecol, sel);
      } else {
        al_col_map(env, dst, tcol, ecol, sel, COL_MAP_VCOMPOSE);
      }
      if (tt.plFkAtt) *tt.plFkAtt = newFk;
    }
    *tt.plMetaAtt = meta;
  }
  if (batchMade) qepMultiMapRun(env, &mm, mm.Cnt > 1 ? qepMapRowHint(env, hintSel, hintCol, hintTup) : 0);
}

}  // namespace

void qepNtrav(envblock* env, qepSo* so) {
  qepNtrso* s = so->pstCurNode->op.pstNtrso;
  qepNtrto* t = reinterpret_cast<qepNtrto*>(so->pcThrmem + s->lThread);
  qepNodeAction(
      env, so,
      [&] {
        if (so->sOp == QEPSTART) t->lRid = 0;
        qepRunChild(env, so, s->pstSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPTRAVR: markMaps(s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE:
            if (t->lRid) qep_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
            t->lRid = 0;
            break;
          default: break;
        }
      });
}
