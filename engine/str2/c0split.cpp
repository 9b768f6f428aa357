// Block split and level growth: the selection walk, the cut of one block
// at its boundaries of smallest edep, the new top level, and str_split.
#include "engine/str2/c0split.h"

#include <limits>

#include "engine/bit/bit.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

MVAL edep_at(OGEN* gen, POSN pos) { return mreg_next(gen->vecs.depths->ctxreg, pos); }
// Boundary k of level L; at level 1 every depth position is one.
POSN boundary(OGEN* gen, UINT L, BITS k) { return L == 1 ? k : bit_index2(gen->vecs.sels[L], k); }
// Boundaries of level L at or before pos.
BITS rank(OGEN* gen, UINT L, POSN pos) {
  if (pos == 0) return 0;
  return L == 1 ? pos : bit_count2(gen->vecs.sels[L], pos);
}
MVAL counter(OGEN* gen, UINT L, BITS k) { return map_get(gen->vecs.ctrs[L], k); }

// The selection's next LID after the ones taken (0 when none is left).
UBINT next_selected(OSPLT* split) {
  const POSN p = bit_index2(split->L_s, split->next);
  if (p) split->next++;
  return p;
}
// The first selected LID beyond endlid.
UBINT selected_beyond(OSPLT* split, UBINT endlid) {
  split->next = bit_count2(split->L_s, endlid) + 1;
  return next_selected(split);
}

// A level above the top: one block over the whole sequence counting all
// LIDs, examined in turn.
void grow_level(OGEN* gen) {
  const UINT max = gen->tctx.max, L = max + 1;
  const ELT n = map_length(gen->vecs.depths);
  MVAL total = 0;
  for (BITS k = 1, blocks = bit_ones(gen->vecs.sels[max]); k <= blocks; k++) total += counter(gen, max, k);
  insertelt(gen->vecs.SELparent, L, 1);
  insertelt(gen->vecs.CTRparent, L, 1);
  VID sel = vec_get(gen->vecs.SELparent, L);
  bit_setclr(sel, n, 1);
  VID ctr = vec_get(gen->vecs.CTRparent, L);
  map_create(ctr, 1, map_mval2esiz(total));
  map_put(ctr, 1, total);
  gen->vecs.sels[L] = sel;
  gen->vecs.ctrs[L] = ctr;
  gen->tctx.max = L;
}

}  // namespace

UBINT get_BDV(OGEN* gen, OMDEP* mdep, UINT lvl, UBINT base, POSN boun_pos) {
  mdep->base = base;
  mdep->posns.clear();
  mdep->edeps.clear();
  mdep->nonempty.clear();
  mdep->lids.clear();
  UBINT j = base;
  for (POSN pos = 0; pos != boun_pos;) {
    pos = boundary(gen, lvl - 1, ++j);
    if (pos == 0 || pos > boun_pos)
      cor::error("get_BDV(): level %u boundary %lu is no level %u boundary\n", lvl, static_cast<unsigned long>(boun_pos),
                 lvl - 1);
    const MVAL e = edep_at(gen, pos);
    const MVAL l = lvl == 2 ? (e & 1) == 0 : counter(gen, lvl - 1, j);
    mdep->posns.push_back(pos);
    mdep->edeps.push_back(static_cast<uint32_t>(e));
    mdep->nonempty.push_back(l != 0);
    mdep->lids.push_back(l);
  }
  return j;
}

void min_depth(OGEN* gen, OMDEP* mdep, UBINT base, UBINT first, UBINT last, UINT splitf) {
  const UINT limit = c0_splitmax(gen->tctx.max);
  MVAL minv = std::numeric_limits<MVAL>::max();
  UBINT minj = 0, a = 0, a_at_min = 0;
  for (UBINT j = first; j <= last; j++) {
    const size_t i = j - base - 1;
    const MVAL e = mdep->edeps[i];
    a += mdep->nonempty[i];
    if (splitf && mdep->bef_edep != 0 && e < mdep->bef_edep && j < last) {
      // Shallower than the last cut: the piece from it ends here.
      mdep->min_sub = j;
      mdep->min_edep = mdep->bef_edep = e;
      mdep->smrts = a;
      return;
    }
    if (e < minv) {
      minv = e;
      minj = j;
      a_at_min = a;
    }
    if (splitf && a >= limit) {
      mdep->min_sub = minj;
      mdep->min_edep = mdep->bef_edep = minv;
      mdep->smrts = a_at_min;
      return;
    }
  }
  mdep->min_sub = minj;
  mdep->min_edep = minv;
  if (splitf) {
    // The rest after a cut is one piece when it is small and deeper than
    // the cut before it.
    if (minv > mdep->bef_edep && a < limit && mdep->smrts != 0) mdep->min_sub = 0;
    mdep->bef_edep = 0;
  } else {
    mdep->smrts = a_at_min;
  }
}

UBINT split_subtrie(OGEN* gen, OMDEP* mdep, const SBLOCK& blk, UINT lvl) {
  const UINT max = gen->tctx.max;
  // A cut top block needs a level above it; there is no eleventh.
  if (lvl == max && max >= C0_MAXLEVEL) return 0;
  UBINT left = 0;
  for (UBINT j = blk.base + 1; j <= blk.last; j++)
    left += lvl == 2 ? (edep_at(gen, j) & 1) == 0 : counter(gen, lvl - 1, j) != 0;
  if (left <= c0_blockmax(max)) return 0;
  const UBINT base = blk.base, last = get_BDV(gen, mdep, lvl, base, blk.boun_pos);
  const UINT limit = c0_splitmax(max);
  mdep->min_sub = 0;
  mdep->smrts = 0;
  mdep->bef_edep = blk.prev_pos ? edep_at(gen, blk.prev_pos) : 0;
  UBINT cuts = 0;
  for (UBINT first = base + 1; first <= last;) {
    min_depth(gen, mdep, base, first, last, 1);
    const UBINT m = mdep->min_sub;
    if (m == 0 || m == last) break;  // no cut, or only the block's own boundary
    MVAL lids = 0;
    for (UBINT j = first; j <= m; j++) {
      lids += mdep->lids[j - base - 1];
      left -= mdep->nonempty[j - base - 1];
    }
    bit_setclr(gen->vecs.sels[lvl], mdep->posns[m - base - 1], 1);
    // The first piece's counter goes in front of what is left of the block's.
    const BITS k = blk.abs_sub + cuts;
    CVID ctr = gen->vecs.ctrs[lvl];
    map_put(ctr, k, map_get(ctr, k) - lids);
    insertelt(ctr, k, 1);
    map_put(ctr, k, lids);
    cuts++;
    first = m + 1;
    if (mdep->bef_edep == 0 && left <= limit) break;
  }
  if (lvl == max && cuts > 0) {
    grow_level(gen);
    SBLOCK top;
    top.abs_sub = 1;
    top.boun_pos = map_length(gen->vecs.depths);
    top.last = bit_ones(gen->vecs.sels[lvl]);
    split_subtrie(gen, mdep, top, lvl + 1);
  }
  return cuts;
}

UBINT branch_split(OGEN* gen, OMDEP* mdep, OSPLT* split, UBINT lid, UINT lvl) {
  SBLOCK blk;
  blk.abs_sub = split->abs_sub;
  blk.prev_pos = split->prev_pos;
  blk.boun_pos = split->boun_pos;
  const UBINT lsf = split->lsf;
  const UBINT endlid = lsf + counter(gen, lvl, blk.abs_sub);
  if (lvl == 2) {
    if (lid && lid <= endlid) lid = selected_beyond(split, endlid);
    blk.base = blk.prev_pos;
    blk.last = blk.boun_pos;
    split->cuts = split_subtrie(gen, mdep, blk, lvl);
    return lid;
  }
  blk.base = rank(gen, lvl - 1, blk.prev_pos);
  UBINT j = blk.base + 1, sub_lsf = lsf;
  POSN sub_prev = blk.prev_pos;
  while (lid && lid <= endlid) {
    MVAL c;
    while (sub_lsf + (c = counter(gen, lvl - 1, j)) < lid) {
      sub_lsf += c;
      sub_prev = boundary(gen, lvl - 1, j++);
    }
    const POSN jpos = boundary(gen, lvl - 1, j);
    split->abs_sub = j;
    split->lsf = sub_lsf;
    split->prev_pos = sub_prev;
    split->boun_pos = jpos;
    lid = branch_split(gen, mdep, split, lid, lvl - 1);
    // The sub-block's cuts came in front of its boundary, which stays.
    j += 1 + split->cuts;
    sub_lsf += c;
    sub_prev = jpos;
  }
  while (sub_prev != blk.boun_pos) {
    sub_prev = boundary(gen, lvl - 1, j++);
    if (sub_prev == 0 || sub_prev > blk.boun_pos)
      cor::error("branch_split(): level %u boundary %lu is no level %u boundary\n", lvl,
                 static_cast<unsigned long>(blk.boun_pos), lvl - 1);
  }
  blk.last = j - 1;
  split->cuts = split_subtrie(gen, mdep, blk, lvl);
  return lid;
}

void c0_split(OGEN* gen, VMREG* L_s) {
  OMDEP mdep;
  OSPLT split;
  split.L_s = L_s;
  split.abs_sub = 1;
  // With the empty string stored, LID 1 is not in the trie.
  split.lsf = gen->tctx.prev_lids;
  split.boun_pos = map_length(gen->vecs.depths);
  UBINT lid = next_selected(&split);
  if (lid != 0 && lid <= split.lsf) lid = next_selected(&split);
  branch_split(gen, &mdep, &split, lid, gen->tctx.max);
}

void str_split(VMREG* VSV, VMREG* VXV, VMREG* L_s) {
  const bool traced = cor_debugary && cor_debugary['S'];
  if (traced) printd(cor_debugary['S'] - 1, 'O', 3, "str_split(%u %u %u): enter\n", VSV->regnum, VXV->regnum, L_s->regnum);
  if (L_s->vtype == ATOMIC_TYPE && L_s->vvalue == 1) {
    if (traced) printd(cor_debugary['S'] - 1, 'O', 4, "str_split(): NOP exit\n");
    return;
  }
  OGEN gen;
  c0_ctx_init(&gen, nullptr, VSV, VXV);
  if (c0_splitmax(gen.tctx.max) < map_length(gen.vecs.VUV)) c0_split(&gen, L_s);
  c0_ctx_fini(&gen, nullptr);
  if (traced) printd(cor_debugary['S'] - 1, 'O', 4, "str_split(): exit\n");
}
