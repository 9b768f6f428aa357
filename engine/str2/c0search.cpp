// The blind walk over a block's sub-blocks and the search of one key from
// the top level down.
//
// A walk follows the 1-bits of the key alone: it passes every entry at
// least as deep as the key's next 1-bit (stepping the key where the entry
// stands on that bit) and stops at the first shallower one. Sub-blocks are
// skipped whole by their boundaries: inner entries are deeper than both
// boundaries, so no step of the key is missed.
//
// A level-2 block may hold millions of real entries and many more dummies
// (a domain of long texts: 7.8 M values over 108 M entries), all of which
// the walk passes. In a block of at least c0_bisectmin real entries the LID
// is found by bisection over the block's values instead: LIDs are the keys'
// ranks and the levels above route the key to the block the walk would
// reach, so the first LID of the block whose value is not below the key is
// the walk's answer.
#include "engine/bit/bit.h"
#include "engine/str2/c0int.h"
#include "engine/str2/sblob.h"

void search_depths(OCTX* t, OKEY* key, OSDEP* sdep, int64_t delta, CVID sel, CVID depths) {
  if (key->key_bit != C0_NOBIT && int64_t{key->key_bit} != key->key_bit_offset + 1) c0_init_key(key, key->key_bit);
  CCTX dc = depths->ctxreg;
  const UINT W = t->level - 1;
  bool moved = false;
  uint64_t pos, prevpos = 0;
  MVAL e, preve = 0;
  if (W == 1) {
    pos = t->act_base + t->sub;
    e = mreg_next(dc, pos + delta);
    if (!(e & 1)) t->smrts++;
    while ((e >> 1) >= key->key_bit) {
      if ((e >> 1) == key->key_bit) c0int::step_key(key);
      moved = true;
      ELT cnt = 0;
      e = mreg_scan(dc, 2 * MVAL{key->key_bit} + 1, &cnt);
      t->smrts += cnt;
      pos = dc->beg_count + dc->curr_element - delta;
    }
    prevpos = pos - 1;
    t->sub = pos - t->act_base;
    sdep->place = pos;
  } else {
    uint64_t k = t->sub;
    pos = bit_index2(sel, t->act_base + k);
    e = mreg_next(dc, pos + delta);
    if (!(e & 1)) t->smrts++;
    while ((e >> 1) >= key->key_bit) {
      if ((e >> 1) == key->key_bit) c0int::step_key(key);
      moved = true;
      prevpos = pos;
      preve = e;
      pos = bit_index2(sel, t->act_base + ++k);
      e = mreg_next(dc, pos + delta);
      if (!(e & 1)) t->smrts++;
    }
    t->sub = k;
    sdep->place = t->act_base + k;
    if (moved) sdep->prdep = static_cast<uint32_t>(preve >> 1);
  }
  sdep->edep = e;
  if (moved) {
    t->ppos = prevpos;
    t->bpos = pos;
  } else if (t->sub == 1) {
    t->bpos = pos;
  }
}

namespace {

// The walk's answer in the level-2 block after prev LIDs holding n real
// entries, by bisection: 1 when a value equals the key; *s->ELIDs its LID
// or the one a new value would take.
UINT bisect_block(OGEN* gen, OSRCH* s, uint64_t prev, uint64_t n) {
  OVEC& v = gen->vecs;
  CTXREG *cu = v.VUV->ctxreg, *cl = v.LOV->ctxreg, *cs = v.SDV->ctxreg;
  uint64_t lo = prev + 1, hi = prev + n + 1;  // the answer lies in [lo, hi]
  UINT found = 0;
  vs_open(cu, cl, cs);
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const VSVAL val = vs_next(cu, cl, cs, mid);
    const UINT c = c0_compare_keys(s->key.valp, s->key.len, val.ptr, val.len, s->key.collation, gen->tctx.collation, 1);
    if (c == 0) {
      lo = mid;
      found = 1;
      break;
    }
    if (c & 1)
      lo = mid + 1;
    else
      hi = mid;
  }
  vs_close(cu, cl, cs);
  *s->ELIDs = static_cast<int64_t>(lo);
  return found;
}

}  // namespace

UINT c0_search(OGEN* gen, OSRCH* s) {
  OCTX& t = gen->tctx;
  OVEC& v = gen->vecs;
  const OCTX saved = t;
  for (UINT L = 2; L <= t.max; L++) mreg_open(v.ctrs[L]->ctxreg);
  s->cdep.dlen = 0;
  s->key.key_bit_offset = -2;
  t.prev_pos = 0;
  UINT found = 0;
  for (;;) {
    const UINT W = t.level - 1;
    if (W == 1) {
      const uint64_t n = mreg_next(v.ctrs[2]->ctxreg, t.base + t.ind);
      if (n >= c0_bisectmin()) {
        found = bisect_block(gen, s, t.prev_lids, n);
        break;
      }
    }
    t.act_base = t.prev_pos == 0 ? 0 : W == 1 ? t.prev_pos : bit_count2(v.sels[W], t.prev_pos);
    t.sub = 1;
    t.smrts = 0;
    t.delta_posns = 0;
    t.ppos = t.prev_pos;
    search_depths(&t, &s->key, &s->sdep, 0, W >= 2 ? v.sels[W] : nullptr, v.depths);
    if (W >= 2) {
      const uint64_t lids = t.sub > 1 ? tally_counts(v.ctrs[W]->ctxreg, t.act_base + 1, t.act_base + t.sub - 1, 0) : 0;
      estab_context(gen, W, t.act_base, t.sub, static_cast<UINT>(t.prev_lids + lids), 0);
      continue;
    }
    const uint64_t lid = t.prev_lids + t.smrts;
    if (s->sdep.edep & 1) {
      *s->ELIDs = static_cast<int64_t>(lid + 1);
      break;
    }
    vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    const VSVAL val = vs_next(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, lid);
    const UINT c = c0_compare_keys(s->key.valp, s->key.len, val.ptr, val.len, s->key.collation, t.collation, 1);
    vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    found = c == 0;
    *s->ELIDs = static_cast<int64_t>(c & 1 ? lid + 1 : lid);
    break;
  }
  for (UINT L = 2; L <= saved.max; L++) mreg_close(v.ctrs[L]->ctxreg);
  t = saved;
  return found;
}
