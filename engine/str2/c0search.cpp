// The blind walk over a block's sub-blocks and the search of one key from
// the top level down.
//
// A walk follows the 1-bits of the key alone: it passes every entry at
// least as deep as the key's next 1-bit (stepping the key where the entry
// stands on that bit) and stops at the first shallower one. Sub-blocks are
// skipped whole by their boundaries: inner entries are deeper than both
// boundaries, so no step of the key is missed.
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
