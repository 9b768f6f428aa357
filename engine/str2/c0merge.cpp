// Level clean-up and block merging after a deletion, on the stored vectors.
//
// A small block absorbs neighbours inside its parent block: a left
// neighbour when their common boundary is deeper than the block's own
// boundary and than the neighbour's left boundary, a right one when the
// block's boundary is deeper than the neighbour's and than the block's left
// boundary. The boundary that goes becomes an inner entry deeper than both
// boundaries of the merged block, so the block rule holds. An empty
// neighbour is taken whatever the sizes; any other only while the merged
// size stays below c0_mergemax. A block of counter 0 is dummies only and
// always deeper than the boundary before it, so the rule itself refuses it
// as a right neighbour: no empty neighbour needs a case of its own.
//
// A merge clears the vanished boundaries in sels and deletes the counter
// elements at once, so block indexes never lag behind: nothing in a round
// reads the level's old layout.
#include "engine/str2/c0merge.h"

#include "engine/bit/bit.h"
#include "engine/tst/tdebug.h"

namespace {

MVAL edep_at(OGEN* gen, POSN pos) { return pos ? mreg_next(gen->vecs.depths->ctxreg, pos) : 0; }
POSN boundary(OGEN* gen, UINT L, BITS k) { return k == 0 ? 0 : bit_index2(gen->vecs.sels[L], k); }
BITS rank(OGEN* gen, UINT L, POSN pos) {
  if (pos == 0) return 0;
  return L == 1 ? pos : bit_count2(gen->vecs.sels[L], pos);
}
MVAL counter(OGEN* gen, UINT L, BITS k) { return map_get(gen->vecs.ctrs[L], k); }

// Level handles from level `from` up: given back before CTRparent and
// SELparent lose elements (their numbering moves), fetched again after.
void release_levels(OGEN* gen, UINT from) {
  OVEC& v = gen->vecs;
  for (UINT L = from; L <= gen->tctx.max; L++) {
    vec_release(v.ctrs[L]);
    vec_release(v.sels[L]);
    v.ctrs[L] = v.sels[L] = nullptr;
  }
}
void fetch_levels(OGEN* gen, UINT from) {
  OVEC& v = gen->vecs;
  for (UINT L = from; L <= gen->tctx.max; L++) {
    v.ctrs[L] = vec_get(v.CTRparent, L);
    v.sels[L] = vec_get(v.SELparent, L);
  }
}

// Removes level L; the levels above move down one.
void drop_level(OGEN* gen, UINT L, C0NNV* nnv) {
  OVEC& v = gen->vecs;
  const UINT max = gen->tctx.max;
  release_levels(gen, L);
  deletelt(v.CTRparent, L, 1);
  deletelt(v.SELparent, L, 1);
  gen->tctx.max = gen->tctx.level = max - 1;
  fetch_levels(gen, L);
  if (nnv) {
    // Level 2 has no counts of its own: level 3's equal its counters when
    // level 2 repeated level 1, and go with it.
    for (UINT k = L < 3 ? 3 : L; k < max; k++) nnv->lvl[k] = std::move(nnv->lvl[k + 1]);
    nnv->lvl[max].clear();
  }
}

// Size of block k of level S in the merge rules.
uint64_t size_of(OGEN* gen, const C0NNV& nnv, UINT S, BITS k) {
  return S == 2 ? counter(gen, 2, k) : nnv.lvl[S][k - 1];
}

// The parent (level S + 1) of the blocks being merged.
struct Parent {
  BITS abs;        // its index at its level
  BITS first;      // its first sub-block
  POSN prev_pos;   // the boundary before it
  POSN boun_pos;   // its own boundary
};

// Merges level-S blocks k and k + 1 of parent par (the boundary of k goes).
void join(OGEN* gen, C0NNV& nnv, UINT S, const Parent& par, BITS k) {
  OVEC& v = gen->vecs;
  const MVAL a = counter(gen, S, k), b = counter(gen, S, k + 1);
  bit_setclr(v.sels[S], boundary(gen, S, k), 0);
  map_put(v.ctrs[S], k + 1, a + b);
  deletelt(v.ctrs[S], k, 1);
  if (S >= 3) {
    auto& n = nnv.lvl[S];
    n[k] += n[k - 1];
    n.erase(n.begin() + static_cast<int64_t>(k - 1));
  }
  // Two non-empty sub-blocks became one.
  if (a && b) nnv.lvl[S + 1][par.abs - 1]--;
}

// Block k of level S absorbs its left (leftf) or right neighbour when the
// boundary rule and the size allow; 1 when it did (k and lsf, the LIDs
// before it, follow the merged block).
bool c0_attempt_merge(OGEN* gen, C0NNV& nnv, UINT S, const Parent& par, BITS& k, uint64_t& lsf, bool leftf) {
  const BITS a = leftf ? k - 1 : k;  // the pair a, a + 1 whose boundary a goes
  if (leftf ? k <= par.first : boundary(gen, S, k) == par.boun_pos) return false;
  const MVAL pa = edep_at(gen, boundary(gen, S, a - 1));  // 0 before the first block
  const MVAL ea = edep_at(gen, boundary(gen, S, a)), eb = edep_at(gen, boundary(gen, S, a + 1));
  // The boundary that goes is deeper than both that stay; at a parent's
  // first sub-block the boundary before it is the parent's, not tested.
  if (!(ea > eb)) return false;
  if (!(ea > pa) && (!leftf || a > par.first)) return false;
  const uint64_t ns = size_of(gen, nnv, S, leftf ? a : a + 1);
  if (ns != 0 && size_of(gen, nnv, S, k) + ns >= c0_mergemax(gen->tctx.max)) return false;
  if (leftf) {
    lsf -= counter(gen, S, a);
    k--;
  }
  join(gen, nnv, S, par, a);
  return true;
}

// Block k of level S (lsf LIDs before it) absorbs what the rule allows:
// leftwards, rightwards, and leftwards again until neither side takes
// another. Returns the merged block's index. Counts the merges.
BITS c0_merge_child(OGEN* gen, OMRG* mrg, UINT S, const Parent& par, BITS k, uint64_t& lsf, uint64_t& merges) {
  for (uint64_t before = ~uint64_t{0}; before != merges;) {
    before = merges;
    while (c0_attempt_merge(gen, mrg->nnv, S, par, k, lsf, true)) merges++;
    while (c0_attempt_merge(gen, mrg->nnv, S, par, k, lsf, false)) merges++;
  }
  return k;
}

// Block k of level S: merged when it fell below c0_mergemin.
BITS c0_oversee_merge(OGEN* gen, OMRG* mrg, UINT S, const Parent& par, BITS k, uint64_t& lsf, uint64_t& merges) {
  if (size_of(gen, mrg->nnv, S, k) >= c0_mergemin(gen->tctx.max)) return k;
  return c0_merge_child(gen, mrg, S, par, k, lsf, merges);
}

// The first survivor after LID lid (0 none).
uint64_t survivor_after(CVID runX_s, uint64_t lid) {
  const POSN p = bit_index2(runX_s, (lid ? bit_count2(runX_s, lid) : 0) + 1);
  runX_s->ctx_valid = 0;
  return p;
}

}  // namespace

void collapse_heirarchy(OGEN* gen) {
  OVEC& v = gen->vecs;
  const UINT max = gen->tctx.max;
  if (max <= 2) return;
  // The top level (one block over every entry, counting every LID) moves
  // down to level 2 over the levels between.
  release_levels(gen, 2);
  deletelt(v.CTRparent, 2, max - 2);
  deletelt(v.SELparent, 2, max - 2);
  gen->tctx.max = gen->tctx.level = 2;
  fetch_levels(gen, 2);
}

UINT remove_dup_levels(OGEN* gen, C0NNV* nnv) {
  UINT removed = 0;
  BITS below = map_length(gen->vecs.depths);
  for (UINT L = 2; L <= gen->tctx.max && gen->tctx.max > 2;) {
    const BITS n = bit_ones(gen->vecs.sels[L]);
    gen->vecs.sels[L]->ctx_valid = 0;
    if (n != below) {
      below = n;
      L++;
      continue;
    }
    drop_level(gen, L, nnv);
    removed++;
  }
  return removed;
}

void NNV_init(OGEN* gen, C0NNV* nnv) {
  const UINT max = gen->tctx.max;
  for (UINT L = 3; L <= max; L++) {
    auto& out = nnv->lvl[L];
    out.assign(bit_ones(gen->vecs.sels[L]), 0);
    gen->vecs.sels[L]->ctx_valid = 0;
    const UINT S = L - 1;
    const BITS subs = bit_ones(gen->vecs.sels[S]);
    gen->vecs.sels[S]->ctx_valid = 0;
    CCTX cc = gen->vecs.ctrs[S]->ctxreg;
    mreg_open(cc);
    BITS j = 1;
    POSN jpos = boundary(gen, L, 1);
    for (BITS k = 1; k <= subs; k++) {
      const POSN kpos = boundary(gen, S, k);
      out[j - 1] += mreg_next(cc, k) != 0;
      if (kpos == jpos && k < subs) jpos = boundary(gen, L, ++j);
    }
    mreg_close(cc);
  }
}

void NNV_fini(C0NNV* nnv) {
  for (UINT L = C0_MAXLEVEL; L >= 1; L--) nnv->lvl[L] = {};
}

uint64_t c0_nav_merge(OGEN* gen, OMRG* mrg, UINT levels_togo, uint64_t endlid) {
  OCTX& t = gen->tctx;
  const UINT lvl = t.level, W = lvl - 1;
  Parent par;
  par.abs = t.base + t.ind;
  par.prev_pos = t.prev_pos;
  par.boun_pos = t.boun_pos;
  const uint64_t act_base = rank(gen, W, par.prev_pos);
  par.first = act_base + 1;
  const uint64_t base = t.base, ind = t.ind, prev_lids = t.prev_lids;
  uint64_t lsf = prev_lids, sub = 1, merges = 0;
  while (mrg->elid != 0 && mrg->elid <= endlid) {
    // Count down to the sub-block holding the survivor.
    t.level = lvl;
    t.act_base = act_base;
    t.sub = sub;
    t.ppos = par.prev_pos;
    t.elid = static_cast<int64_t>(mrg->elid);
    OSCTR sc{};
    sc.lsf = lsf;
    mreg_open(gen->vecs.ctrs[W]->ctxreg);
    search_ctr(gen, &sc, 0);
    mreg_close(gen->vecs.ctrs[W]->ctxreg);
    sub = sc.sub;
    lsf = sc.lsf;
    if (levels_togo > 0) {
      t.bpos = sc.bpos;
      t.ppos = sc.ppos;
      estab_context(gen, W, act_base, sub, static_cast<UINT>(lsf), 0);
      merges += c0_nav_merge(gen, mrg, levels_togo - 1, lsf + sc.sub_cnt);
      // Back on this block.
      t.level = lvl;
      t.base = base;
      t.ind = ind;
      t.prev_lids = static_cast<uint32_t>(prev_lids);
      t.prev_pos = par.prev_pos;
      t.boun_pos = par.boun_pos;
      lsf += sc.sub_cnt;
    } else {
      BITS k = act_base + sub;
      k = c0_oversee_merge(gen, mrg, W, par, k, lsf, merges);
      sub = k - act_base;
      lsf += counter(gen, W, k);
      mrg->elid = survivor_after(mrg->runX_s, lsf);
    }
    sub++;
  }
  return merges;
}

UINT c0_merge_levels(OGEN* gen, CVID runX_s, uint64_t prev_lids) {
  OMRG mrg;
  mrg.runX_s = runX_s;
  UINT removed = remove_dup_levels(gen, nullptr);
  NNV_init(gen, &mrg.nnv);
  OCTX& t = gen->tctx;
  for (UINT L = 3; L <= t.max;) {
    const uint64_t lids = counter(gen, t.max, 1);
    mrg.elid = survivor_after(runX_s, prev_lids);
    t.ppos = 0;
    t.delta_posns = 0;
    estab_context(gen, t.max, 0, 1, static_cast<UINT>(prev_lids), 0);
    const uint64_t merges = c0_nav_merge(gen, &mrg, t.max - L, prev_lids + lids);
    if (cor_debugary && cor_debugary['S'])
      printd(cor_debugary['S'] - 1, 'O', 5, "c0_merge_levels(): level %u: %lu merges\n", L - 1,
             static_cast<unsigned long>(merges));
    if (merges) {
      const UINT r = remove_dup_levels(gen, &mrg.nnv);
      removed += r;
      if (r) continue;  // the level that moved into place
    }
    L++;
  }
  NNV_fini(&mrg.nnv);
  return removed;
}
