// Batch insertion and batch lookup: one left-to-right pass over a sorted
// batch through the block levels.
//
// The pass walks the old trie only: each key resumes the walk where the
// previous one stopped, at min(key_bit, bit of difference to it), which is
// exactly where its own walk from the top would stand. New depth entries are
// collected with the old position they go in front of and written at the
// end with bulk insertions; counters and selectors are then rebuilt from the
// old boundaries, shifted, plus the cuts the new entries force.
//
// The entries of a new key K between its neighbours A and B follow from the
// sequence's closed form (README). With d = bit of difference of A and B:
// - K shares more with A (c = bd(A, K) > d): A's 1-bits between
//   max(bd(A's left neighbour, A), d) and c as dummies and the real entry 2c
//   go in front of A's real entry, which now belongs to K;
// - K shares more with B (c = bd(K, B) > d): when B has a dummy at c, that
//   dummy becomes K's real entry; else K's 1-bits between max(d, B's rdep)
//   and c as dummies and the real entry 2c go in front of B's real entry.
// Keys that follow in the same gap repeat this with the last key as A. A
// new real entry shallower than the previous boundary of its block can only
// stand right before that block's boundary: the block is cut after it (and
// the level above, while the cut is shallower than its previous boundary).
#include <algorithm>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0int.h"
#include "engine/str2/sblob.h"
#include "engine/tst/terror.h"

namespace {

struct Chunk {
  uint64_t old_pos;  // the old entry the chunk goes in front of
  uint64_t start;    // first entry in Pass::ents
  uint64_t count;
  uint64_t reals;
};

struct Pass {
  OGEN* gen;
  OINS* ins;
  bool insertf;
  UINT ctn;
  CTXREG *cu, *cl, *cs;
  uint64_t mty, nreal;  // LIDs before the trie's own; real entries of the old trie
  // The batch.
  uint64_t next = 0;  // index of the current key
  const uint8_t* kp = nullptr;
  UINT klen = 0;
  int64_t last_out = 0;
  uint32_t chain_bod = C0_NOBIT;  // bit of difference to the last walked key
  bool placed = false;            // the key walk stands on the current key
  // Changes, in old positions.
  std::vector<MVAL> ents;
  std::vector<Chunk> chunks;
  std::vector<uint64_t> convs;
  uint64_t new_keys = 0;
  // The gap being filled: between old LIDs s and s + 1.
  bool gap = false;
  uint64_t gap_s = 0;
  bool a_exists = false, b_exists = false;
  bool a_loaded = false, b_loaded = false;  // A's / B's bytes read (only when the bits do not decide)
  std::string A, Bv;
  bool a_inbuf = false;  // A's real entry is the last entry of ents, else at old a_pos
  uint64_t a_pos = 0, pB = 0;
  uint32_t a_prevd = 0, d = 0, dB = 0;
  std::vector<std::pair<uint64_t, uint32_t>> bdum;  // B's dummies (old position, rdep)
  // A gap ends at B; the next gap starting at B knows B's left difference.
  bool carry = false;
  uint64_t carry_lid = 0;
  uint32_t carry_d = 0;

  bool has_key() const { return next < ins->ins2.cnt; }
  const VAL& val(uint64_t i) const { return ins->ins2.vals[ins->ins2.ndxp[i]]; }
  void load_key() {
    kp = val(next).val;
    klen = static_cast<UINT>(val(next).len);
  }
  CTXREG* dc() const { return gen->vecs.depths->ctxreg; }
  MVAL depth(uint64_t pos) const { return mreg_next(dc(), pos); }
  VsReads* reads = nullptr;
  VSVAL value(uint64_t lid) { return reads ? reads->next(lid) : vs_next(cu, cl, cs, lid); }
  UINT bd(const uint8_t* a, UINT al, const uint8_t* b, UINT bl) const {
    return c0_compare_keys(a, al, b, bl, ctn, ctn, 0);
  }
  UINT bd(const std::string& a, const uint8_t* b, UINT bl) const {
    return bd(reinterpret_cast<const uint8_t*>(a.data()), static_cast<UINT>(a.size()), b, bl);
  }
  void out(int64_t v) {
    ins->ins2.ELIDs[next] = v;
    last_out = v;
  }
};

// The dummies (1-bits strictly between lo and c) and the real entry 2c of
// key k, appended to out.
void new_entries(const Pass& P, const uint8_t* k, UINT klen, uint32_t lo, uint32_t c, std::vector<MVAL>& out) {
  OKEY key{};
  key.valp = k;
  key.len = klen;
  key.collation = P.ctn;
  for (UINT b = c0_init_key(&key, lo + 1); b < c; b = c0_init_key(&key, b + 1)) out.push_back(2 * MVAL{b} + 1);
  out.push_back(2 * MVAL{c});
}

void emit_at(Pass& P, uint64_t pos, const std::vector<MVAL>& e) {
  if (!P.chunks.empty() && pos < P.chunks.back().old_pos)
    cor::error("c0_insert(): change at %lu after %lu\n", (unsigned long)pos, (unsigned long)P.chunks.back().old_pos);
  if (P.chunks.empty() || P.chunks.back().old_pos != pos) P.chunks.push_back(Chunk{pos, P.ents.size(), 0, 0});
  Chunk& c = P.chunks.back();
  P.ents.insert(P.ents.end(), e.begin(), e.end());
  c.count += e.size();
  c.reals++;
}

// In front of A's real entry: the last buffered entry, or old a_pos.
void emit_before_a(Pass& P, const std::vector<MVAL>& e) {
  if (!P.a_inbuf) return emit_at(P, P.a_pos, e);
  Chunk& c = P.chunks.back();
  P.ents.insert(P.ents.end() - 1, e.begin(), e.end());
  c.count += e.size();
  c.reals++;
}

// Opens the gap between old LIDs s and s + 1 from the stop entry q.
// known: the value of the stop's LID when it was read (side: 1 it is A, 2 B).
void start_gap(Pass& P, uint64_t s, uint64_t q, MVAL e, UINT side, const VSVAL* known) {
  P.gap = true;
  P.gap_s = s;
  P.bdum.clear();
  P.a_inbuf = false;
  P.a_exists = s > P.mty;
  P.b_exists = s + 1 <= P.mty + P.nreal;
  P.a_loaded = side == 1;
  P.b_loaded = side == 2;
  if (P.nreal == 0) return;  // the empty trie [1]
  if (side == 1) P.A.assign(reinterpret_cast<const char*>(known->ptr), known->len);
  if (side == 2) P.Bv.assign(reinterpret_cast<const char*>(known->ptr), known->len);
  // pA: the real entry before B's dummies; pB: the real entry after them.
  if (side == 1) {
    P.a_pos = q;
  } else {
    uint64_t lo = e & 1 ? q : q - 1;
    while (lo >= 1 && (P.depth(lo) & 1)) lo--;
    P.a_pos = lo;  // 0: A does not exist
  }
  if (side == 2) {
    P.pB = q;
  } else if (P.b_exists) {
    uint64_t hi = side == 1 ? q + 1 : q;
    while (P.depth(hi) & 1) hi++;
    P.pB = hi;
  }
  if (P.b_exists) {
    for (uint64_t p = P.a_pos + 1; p < P.pB; p++) P.bdum.emplace_back(p, static_cast<uint32_t>(P.depth(p) >> 1));
    P.dB = static_cast<uint32_t>(P.depth(P.pB) >> 1);
  }
  P.d = P.a_exists ? static_cast<uint32_t>(P.depth(P.a_pos) >> 1) : 0;
  if (!P.a_exists) {
    P.a_prevd = 0;
  } else if (P.carry && P.carry_lid == s) {
    P.a_prevd = P.carry_d;
  } else if (P.a_pos == 1) {
    P.a_prevd = 0;
  } else {
    const MVAL pe = P.depth(P.a_pos - 1);
    P.a_prevd = pe & 1 ? 0 : static_cast<uint32_t>(pe >> 1);  // A's own dummies: only max(a_prevd, d) counts
  }
}

const std::string& need_a(Pass& P) {
  if (!P.a_loaded) {
    const VSVAL a = P.value(P.gap_s);
    P.A.assign(reinterpret_cast<const char*>(a.ptr), a.len);
    P.a_loaded = true;
  }
  return P.A;
}

const std::string& need_b(Pass& P) {
  if (!P.b_loaded) {
    const VSVAL b = P.value(P.gap_s + 1);
    P.Bv.assign(reinterpret_cast<const char*>(b.ptr), b.len);
    P.b_loaded = true;
  }
  return P.Bv;
}

// Places the current key (new, strictly between A and B) and makes it A.
// Of bd(A, K) and bd(K, B) one equals d = bd(A, B) and the other is deeper:
// whichever side's bytes are at hand decides.
void insert_key(Pass& P) {
  std::vector<MVAL> e;
  auto bd_a = [&] { return P.bd(need_a(P), P.kp, P.klen); };
  auto bd_b = [&] {
    const std::string& b = need_b(P);
    return P.bd(P.kp, P.klen, reinterpret_cast<const uint8_t*>(b.data()), static_cast<UINT>(b.size()));
  };
  if (!P.a_exists && !P.b_exists) {
    P.convs.push_back(1);  // the empty trie's dummy becomes the real entry 0
    P.a_pos = 1;
    P.d = P.a_prevd = 0;
  } else {
    uint32_t dA = 0, dBK = 0;
    bool with_a;
    if (!P.b_exists) {
      with_a = true;
    } else if (!P.a_exists) {
      with_a = false;
    } else if (P.a_loaded || !P.b_loaded) {
      dA = bd_a();
      with_a = dA > P.d;
    } else {
      dBK = bd_b();
      with_a = dBK == P.d;
    }
    if (with_a) {
      if (!dA) dA = bd_a();
      new_entries(P, reinterpret_cast<const uint8_t*>(P.A.data()), static_cast<UINT>(P.A.size()),
                  std::max(P.a_prevd, P.d), dA, e);
      emit_before_a(P, e);
      P.a_prevd = dA;
    } else {
      if (!dBK) dBK = bd_b();
      if (dBK < P.dB && dBK > P.d) {
        auto it = std::find_if(P.bdum.begin(), P.bdum.end(), [&](const auto& x) { return x.second == dBK; });
        if (it == P.bdum.end())
          cor::error("c0_insert(): no dummy at bit %u before LID %lu\n", dBK, (unsigned long)(P.gap_s + 1));
        P.convs.push_back(it->first);
        P.a_inbuf = false;
        P.a_pos = it->first;
        P.bdum.erase(P.bdum.begin(), it + 1);
      } else {
        new_entries(P, P.kp, P.klen, std::max(P.d, P.dB), dBK, e);
        emit_at(P, P.pB, e);
        P.a_inbuf = true;
        P.bdum.clear();
      }
      P.a_prevd = P.d;
      P.d = dBK;
    }
  }
  P.a_exists = P.a_loaded = true;
  P.A.assign(reinterpret_cast<const char*>(P.kp), P.klen);
  P.out(-static_cast<int64_t>(P.gap_s + P.new_keys + 1));
  P.new_keys++;
  P.carry = P.b_exists;
  P.carry_lid = P.gap_s + 1;
  P.carry_d = P.d;
}

// The keys after the one just handled that need no walk: repeats, and in
// insert mode keys of the same gap and B itself. Leaves the next key to walk
// loaded, or none.
void follow_keys(Pass& P) {
  for (;;) {
    const uint8_t* pk = P.kp;
    const UINT pl = P.klen;
    P.next++;
    if (!P.has_key()) {
      P.ins->ins2.BOD = 0;
      return;
    }
    P.load_key();
    const UINT b = P.bd(pk, pl, P.kp, P.klen);
    if (b == 0) {
      P.out(P.last_out < 0 ? -P.last_out : P.last_out);
      continue;
    }
    P.chain_bod = std::min(P.chain_bod, b);
    P.ins->ins2.BOD = P.chain_bod;
    if (!P.insertf || !P.gap) return;
    // With A the key before: deeper than bd(A, B) it lies before B,
    // shallower beyond it; at that bit only B's bytes tell.
    if (P.b_exists && b < P.d) {
      P.gap = false;
      return;
    }
    if (P.b_exists && b == P.d) {
      const std::string& bv = need_b(P);
      const UINT c = c0_compare_keys(P.kp, P.klen, reinterpret_cast<const uint8_t*>(bv.data()),
                                     static_cast<UINT>(bv.size()), P.ctn, P.ctn, 1);
      if (c == 0) {
        P.out(static_cast<int64_t>(P.gap_s + 1 + P.new_keys));
        P.gap = false;
        continue;
      }
      if (c & 1) {
        P.gap = false;
        return;
      }
    }
    insert_key(P);
  }
}

// The current key at the stop entry q (edep e) of a level-2 walk; before =
// LIDs before the stop entry.
void process_key(Pass& P, uint64_t q, MVAL e, uint64_t before) {
  P.chain_bod = C0_NOBIT;
  P.placed = false;
  if (e & 1) {
    if (!P.insertf) {
      P.out(0);
    } else {
      if (!P.gap || P.gap_s != before) start_gap(P, before, q, e, 0, nullptr);
      insert_key(P);
    }
    return follow_keys(P);
  }
  const uint64_t l = before + 1;
  const VSVAL v = P.value(l);
  const UINT c = c0_compare_keys(P.kp, P.klen, v.ptr, v.len, P.ctn, P.ctn, 1);
  if (c == 0) {
    P.out(static_cast<int64_t>(P.insertf ? l + P.new_keys : l));
    if (P.insertf) P.gap = false;
  } else if (!P.insertf) {
    P.out(0);
  } else {
    const uint64_t s = c & 1 ? l : l - 1;
    if (!P.gap || P.gap_s != s) start_gap(P, s, q, e, c & 1 ? 1 : 2, &v);
    insert_key(P);
  }
  follow_keys(P);
}

// Puts the key walk on a key not yet walked: it resumes at min(key_bit,
// BOD); once placed, the levels below go on from where it stands.
void position_key(Pass& P) {
  if (P.placed) return;
  OKEY& k = P.ins->key;
  k.valp = P.kp;
  k.len = P.klen;
  c0_init_key(&k, std::min(k.key_bit, P.ins->ins2.BOD));
  P.placed = true;
}

// The pass through one block of level >= 2 while its keys last. act_base:
// boundaries of the walked level before the block; first: the current key is
// known to lie in it.
void walk_block(Pass& P, UINT level, uint64_t act_base, uint64_t prev_pos, uint64_t prev_lids, uint32_t boun_rdep) {
  OVEC& v = P.gen->vecs;
  OKEY& key = P.ins->key;
  const UINT W = level - 1;
  bool first = true;
  if (W == 1) {
    uint64_t cur = act_base + 1, smrts = 0;  // smrts: real entries before cur
    while (P.has_key()) {
      if (!first && boun_rdep >= P.ins->ins2.BOD) return;
      first = false;
      position_key(P);
      MVAL e = P.depth(cur);
      while ((e >> 1) >= key.key_bit) {
        if ((e >> 1) == key.key_bit) c0int::step_key(&key);
        smrts += !(e & 1);
        ELT cnt = 0;
        e = mreg_scan(P.dc(), 2 * MVAL{key.key_bit} + 1, &cnt);
        smrts += cnt - !(e & 1);
        cur = P.dc()->beg_count + P.dc()->curr_element;
      }
      process_key(P, cur, e, prev_lids + smrts);
    }
    return;
  }
  uint64_t k = 1, lids = prev_lids;
  while (P.has_key()) {
    if (!first && boun_rdep >= P.ins->ins2.BOD) return;
    first = false;
    position_key(P);
    uint64_t pos;
    MVAL e;
    for (;;) {
      pos = bit_index2(v.sels[W], act_base + k);
      e = P.depth(pos);
      if ((e >> 1) < key.key_bit) break;
      if ((e >> 1) == key.key_bit) c0int::step_key(&key);
      lids += mreg_next(v.ctrs[W]->ctxreg, act_base + k);
      prev_pos = pos;
      k++;
    }
    const uint64_t child_base = prev_pos == 0 ? 0 : W - 1 == 1 ? prev_pos : bit_count2(v.sels[W - 1], prev_pos);
    walk_block(P, W, child_base, prev_pos, lids, static_cast<uint32_t>(e >> 1));
  }
}

// ---- writing the changes ----

uint64_t lower_idx(const std::vector<uint64_t>& v, uint64_t x) {
  return static_cast<uint64_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
}

void apply(Pass& P) {
  OVEC& v = P.gen->vecs;
  const UINT max = P.gen->tctx.max;
  CCTX dc = P.dc();
  std::vector<std::vector<uint64_t>> Bp(max + 1), Cn(max + 1);
  for (UINT L = 2; L <= max; L++) {
    for (BITS k = 1, n = bit_ones(v.sels[L]); k <= n; k++) {
      Bp[L].push_back(bit_index2(v.sels[L], k));
      Cn[L].push_back(mreg_next(v.ctrs[L]->ctxreg, k));
    }
  }
  for (uint64_t q : P.convs) {
    mreg_putnext(dc, q, mreg_next(dc, q) - 1);
    Cn[2][lower_idx(Bp[2], q)]++;
  }
  // Final positions: an old position p moves by the entries put in front
  // of it or of an earlier one.
  std::vector<uint64_t> cstart(P.chunks.size());
  uint64_t D = 0;
  for (size_t j = 0; j < P.chunks.size(); j++) {
    cstart[j] = P.chunks[j].old_pos + D;
    D += P.chunks[j].count;
    Cn[2][lower_idx(Bp[2], P.chunks[j].old_pos)] += P.chunks[j].reals;
  }
  auto newpos = [&](uint64_t p) {
    // Chunks at old positions up to p.
    size_t j = static_cast<size_t>(
        std::upper_bound(P.chunks.begin(), P.chunks.end(), p, [](uint64_t x, const Chunk& c) { return x < c.old_pos; }) -
        P.chunks.begin());
    return j == 0 ? p : p + (cstart[j - 1] - P.chunks[j - 1].old_pos) + P.chunks[j - 1].count;
  };
  // Cuts: per level, (final position) of each new boundary, and for level 2
  // the real entries of the pieces after each cut.
  std::vector<std::vector<uint64_t>> cuts(max + 1);
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> pieces(Bp[2].size());  // (boundary, reals) before V's piece
  for (size_t j = 0; j < P.chunks.size(); j++) {
    const Chunk& c = P.chunks[j];
    const uint64_t k2 = lower_idx(Bp[2], c.old_pos);
    if (k2 == 0 || k2 >= Bp[2].size() || Bp[2][k2] != c.old_pos) continue;
    MVAL pv = mreg_next(dc, Bp[2][k2 - 1]);
    std::vector<uint64_t> at;  // indexes in the chunk of the level-2 cuts
    for (uint64_t i = 0; i < c.count; i++) {
      const MVAL x = P.ents[c.start + i];
      if (x < pv) {
        at.push_back(i);
        pv = x;
      }
    }
    if (at.empty()) continue;
    uint64_t from = 0, later = 0;
    std::vector<std::pair<uint64_t, uint64_t>> pc;
    for (uint64_t i : at) {
      uint64_t r = 0;
      for (uint64_t m = from; m <= i; m++) r += !(P.ents[c.start + m] & 1);
      pc.emplace_back(cstart[j] + i, r);
      cuts[2].push_back(cstart[j] + i);
      from = i + 1;
    }
    for (uint64_t m = from; m < c.count; m++) later += !(P.ents[c.start + m] & 1);
    later += !(mreg_next(dc, c.old_pos) & 1);
    // The first piece keeps the block's old entries: its count is the rest.
    uint64_t others = later;
    for (size_t i = 1; i < pc.size(); i++) others += pc[i].second;
    pc[0].second = Cn[2][k2] - others;
    pieces[k2] = pc;
    Cn[2][k2] = later;
    // Levels above, while the cut is shallower than their previous boundary.
    std::vector<uint64_t> lower = at;
    for (UINT L = 3; L <= max && !lower.empty(); L++) {
      const uint64_t kL = lower_idx(Bp[L], c.old_pos);
      if (kL == 0 || kL >= Bp[L].size() || Bp[L][kL] != c.old_pos) break;
      MVAL pvL = mreg_next(dc, Bp[L][kL - 1]);
      std::vector<uint64_t> up;
      for (uint64_t i : lower) {
        const MVAL x = P.ents[c.start + i];
        if (x < pvL) {
          up.push_back(i);
          cuts[L].push_back(cstart[j] + i);
          pvL = x;
        }
      }
      lower = up;
    }
  }
  // Depths: the chunks in bulk insertions of at most C0_CDEP_MAX entries.
  mreg_close(dc);
  std::vector<ELT> beg, num;
  size_t j0 = 0;
  while (j0 < P.chunks.size()) {
    beg.clear();
    num.clear();
    size_t j = j0;
    uint64_t n = 0;
    do {
      beg.push_back(cstart[j]);
      num.push_back(P.chunks[j].count);
      n += P.chunks[j].count;
      j++;
    } while (j < P.chunks.size() && n + P.chunks[j].count <= C0_CDEP_MAX);
    insertelt_bulk(v.depths, beg.data(), num.data(), static_cast<UINT>(beg.size()));
    j0 = j;
  }
  mreg_open(dc);
  for (size_t j = 0; j < P.chunks.size(); j++)
    mreg_fill_u8(dc, cstart[j], P.ents.data() + P.chunks[j].start, static_cast<UINT>(P.chunks[j].count));
  // Level 2: shifted boundaries and the pieces of cut blocks.
  std::vector<std::vector<uint64_t>> NB(max + 1), NC(max + 1);
  for (size_t k = 0; k < Bp[2].size(); k++) {
    for (const auto& [b, r] : pieces[k]) {
      NB[2].push_back(b);
      NC[2].push_back(r);
    }
    NB[2].push_back(newpos(Bp[2][k]));
    NC[2].push_back(Cn[2][k]);
  }
  // Levels above: boundaries shifted plus cuts; counters summed from below.
  for (UINT L = 3; L <= max; L++) {
    for (uint64_t p : Bp[L]) NB[L].push_back(newpos(p));
    NB[L].insert(NB[L].end(), cuts[L].begin(), cuts[L].end());
    std::sort(NB[L].begin(), NB[L].end());
    size_t i = 0;
    for (uint64_t b : NB[L]) {
      uint64_t sum = 0;
      while (i < NB[L - 1].size() && NB[L - 1][i] <= b) sum += NC[L - 1][i++];
      NC[L].push_back(sum);
    }
  }
  for (UINT L = 2; L <= max; L++) {
    mreg_close(v.ctrs[L]->ctxreg);
    cast_int2bit(v.sels[L], NB[L].data(), static_cast<UINT>(NB[L].size()), 0);
    map_create(v.ctrs[L], NC[L].size(), 1);
    mreg_open(v.ctrs[L]->ctxreg);
    mreg_fill_u8(v.ctrs[L]->ctxreg, 1, NC[L].data(), static_cast<UINT>(NC[L].size()));
  }
}

}  // namespace

namespace {

// Rebuild mode: every key is appended, so the sequence is written straight
// from its closed form, each key against the next one.
uint64_t rebuild(IARG* args) {
  OGEN* gen = args->genp;
  OVEC& v = gen->vecs;
  OCTX& t = gen->tctx;
  OREB* r = args->rebp;
  if (t.max != 2 || map_length(v.depths) != 1 || mreg_next(v.depths->ctxreg, 1) != 1)
    cor::error("c0_insert(): rebuild into a trie that is not empty: REGNUM: %u\n", v.depths->regnum);
  const uint64_t n = args->valcnt;
  if (n == 0) return 0;
  CCTX dc = v.depths->ctxreg;
  mreg_close(dc);
  map_create(v.depths, 1, 1);
  mreg_open(dc);
  dc->end_count = 0x4000;
  dc->bit_index = 0;
  std::vector<MVAL> buf;
  ELT written = 0;
  auto put = [&](MVAL e) {
    buf.push_back(e);
    if (buf.size() == C0_CDEP_MAX) {
      mreg_fill_u8(dc, written + 1, buf.data(), static_cast<UINT>(buf.size()));
      written += buf.size();
      buf.clear();
    }
  };
  OKEY key{};
  key.collation = t.collation;
  std::string cur;
  VSVAL x = vs_next(r->dctxVUV, r->dctxLOV, r->dctxSDV, t.prev_lids + 1);
  cur.assign(reinterpret_cast<const char*>(x.ptr), x.len);
  uint32_t prev = 0;
  for (uint64_t k = 1; k <= n; k++) {
    uint32_t next = 0;
    std::string nxt;
    if (k < n) {
      x = vs_next(r->dctxVUV, r->dctxLOV, r->dctxSDV, t.prev_lids + k + 1);
      nxt.assign(reinterpret_cast<const char*>(x.ptr), x.len);
      next = c0_compare_keys(reinterpret_cast<const uint8_t*>(cur.data()), static_cast<UINT>(cur.size()),
                             x.ptr, x.len, t.collation, t.collation, 1);
      if (next == 0 || (next & 1)) cor::error("c0_insert(): rebuild keys out of order at LID %lu\n", (unsigned long)(t.prev_lids + k));
      next >>= 1;
    }
    key.valp = reinterpret_cast<const uint8_t*>(cur.data());
    key.len = static_cast<UINT>(cur.size());
    for (UINT b = c0_init_key(&key, prev + 1); b < next; b = c0_init_key(&key, b + 1)) put(2 * MVAL{b} + 1);
    put(2 * MVAL{next});
    prev = next;
    cur.swap(nxt);
  }
  mreg_fill_u8(dc, written + 1, buf.data(), static_cast<UINT>(buf.size()));
  written += buf.size();
  mreg_close(dc);
  mreg_open(dc);
  const BITS last = written;
  cast_int2bit(v.sels[2], &last, 1, 0);
  map_create(v.ctrs[2], 1, 1);
  map_put(v.ctrs[2], 1, n);
  return n;
}

}  // namespace

namespace {

// A batch whose smallest key sorts after the trie's last one (ascending
// keys appended): the walk would pass every entry of the last block to
// stop at the last real entry, so the pass starts there. Answers whether
// it did.
bool append_batch(Pass& P) {
  if (P.nreal == 0) return false;
  const uint64_t last = P.mty + P.nreal;
  const VSVAL v = P.value(last);
  if (!(c0_compare_keys(P.kp, P.klen, v.ptr, v.len, P.ctn, P.ctn, 1) & 1)) return false;
  const uint64_t q = map_length(P.gen->vecs.depths);
  const MVAL e = P.depth(q);
  if (e != 0) cor::error("c0_insert(): last entry %lu is %lu, not the last LID's\n", (unsigned long)q, (unsigned long)e);
  while (P.has_key()) process_key(P, q, e, last - 1);
  return true;
}

// A few keys against a trie of many: each key's LID by bisection over the
// stored values (LIDs are in key order, the trie's keys distinct), since
// the walk may pass a whole block of millions of entries per key (below
// c0_bisectmin the walk's scan costs less than the value reads). New keys
// need the walk's positions: in insert mode a batch with one is left to
// it. Answers whether every key was answered.
constexpr uint64_t kBisectKeys = 16;
bool bisect_batch(Pass& P) {
  const uint64_t n = P.ins->ins2.cnt;
  if (n > kBisectKeys || P.nreal < c0_bisectmin()) return false;
  for (uint64_t i = 0; i < n; i++) {
    const VAL& k = P.val(i);
    uint64_t lo = P.mty + 1, hi = P.mty + P.nreal;
    int64_t lid = 0;
    while (lo <= hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      const VSVAL v = P.value(mid);
      const UINT c = c0_compare_keys(k.val, static_cast<UINT>(k.len), v.ptr, v.len, P.ctn, P.ctn, 1);
      if (c == 0) {
        lid = static_cast<int64_t>(mid);
        break;
      }
      if (c & 1)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    if (lid == 0 && P.insertf) return false;
    P.ins->ins2.ELIDs[i] = lid;
  }
  P.ins->ins2.BOD = 0;
  P.next = n;
  return true;
}

}  // namespace

uint64_t c0_insert(IARG* args, UINT insertf) {
  if (args->rebp) return rebuild(args);
  if (args->valcnt == 0) return 0;
  OGEN* gen = args->genp;
  OVEC& v = gen->vecs;
  OCTX& t = gen->tctx;
  OINS ins{};
  ins.ins2.vals = args->vals;
  ins.ins2.ndxp = args->ndxp;
  ins.ins2.ELIDs = args->ELIDs;
  ins.ins2.cnt = args->valcnt;
  ins.ins2.BOD = 1;
  ins.key.collation = t.collation;
  ins.key.key_bit = 1;
  ins.key.key_bit_offset = -2;
  Pass P;
  P.gen = gen;
  P.ins = &ins;
  P.insertf = insertf != 0;
  P.ctn = t.collation;
  P.cu = v.VUV ? v.VUV->ctxreg : nullptr;
  P.cl = v.LOV->ctxreg;
  P.cs = v.SDV->ctxreg;
  P.mty = t.prev_lids;
  for (UINT L = 2; L <= t.max; L++) mreg_open(v.ctrs[L]->ctxreg);
  P.nreal = mreg_next(v.ctrs[t.max]->ctxreg, 1);
  P.load_key();
  {
    // A batch of a few keys reads a few values: not worth the census of
    // the cache's pages.
    VsReads reads(P.cu, P.cl, P.cs, args->valcnt >= 256 ? vs_read_holds() : 0);
    P.reads = &reads;
    if (!append_batch(P) && !bisect_batch(P)) walk_block(P, t.max, 0, 0, P.mty, 0);
    P.reads = nullptr;
  }
  if (P.insertf && P.new_keys) apply(P);
  for (UINT L = 2; L <= t.max; L++) mreg_close(v.ctrs[L]->ctxreg);
  ins.ins2.new_keys = P.new_keys;
  return P.new_keys;
}
