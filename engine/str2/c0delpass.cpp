// In-place deletion from the string trie, stretch by stretch.
//
// Every depth entry stands for a node or an edge of the binary trie of the
// keys, and an entry that stays keeps its place (an entry's identity is its
// node, not a key). For a run of deleted keys between the kept keys B and
// A, with m the smallest entry from B's real entry to the last deleted key's
// (the branch between B and A, whose value is B's new real entry):
// - B's dummies deeper than m go (they guarded a subtree in which only B is
//   left); the entries from B's real entry up to m go;
// - of the entries between m and A's real entry only those on A's path
//   stay, turned into dummies: scanning leftwards from A's real entry, an
//   entry smaller than every one kept on its right (A's entry included);
// - without A (a run at the end) m is the last entry, 0; without B (a run
//   at the start) nothing stands for m and everything before A's path goes.
// Only the entries of these stretches are read (of a level-2 block whose
// keys all go, only its boundary) and only the entries that stay are held,
// the rest as ranges; the stretches are written back through the change
// buffer, the connection's auxiliary buffer, with one deletion per fill.
//
// Blocks keep every boundary whose entry stays. Where boundaries went, the
// stretch between the boundaries that stay gets the boundaries the block
// rule forces (entries smaller than everything between them and either end)
// and cuts at its minimum while a piece outgrows c0_blockmax. Forced
// boundaries can only be entries of the rewritten stretches: any other entry
// between the two ends is an inner entry of an old block one of whose
// boundaries went, deeper than that boundary, and so deeper than the
// stretch's m, which lies between it and the end on that side.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0delete.h"
#include "engine/tst/terror.h"

namespace {

constexpr MVAL DEL = std::numeric_limits<MVAL>::max();
UINT delbuf_entries = 0;  // tests: the change buffer's size; 0 = the vector layer's

// An entry of a rewritten stretch: old position, old value, old real entries
// up to and including it.
struct Rec {
  uint64_t pos;
  MVAL val;
  uint64_t kcum;
};

// A range of old positions that goes (entries inside it are never read
// again), and the real entries in it.
struct Skip {
  uint64_t lo, hi;  // old positions
  uint64_t reals;
};

struct DelPass {
  OGEN* gen = nullptr;
  CTXREG* dc = nullptr;
  UINT max = 2;
  uint64_t m = 0;   // old length of depths
  uint64_t nk = 0;  // old trie keys
  // Old levels: boundaries and counters; cum2[i] = trie keys through
  // level-2 block i.
  std::vector<std::vector<uint64_t>> B, C;
  std::vector<uint64_t> cum2;
  // The rewrite: new value or DEL by old position; the stretches' entries;
  // the real entries removed or turned dummies; the edited windows.
  std::map<uint64_t, MVAL> ed;
  std::vector<Rec> rec;
  std::vector<uint64_t> gone, dels;
  std::vector<std::pair<uint64_t, uint64_t>> wins;
  std::map<uint64_t, uint64_t> xcum;  // old kcum of cuts found outside the stretches
  std::vector<Skip> skips;
  std::vector<uint64_t> skip_reals, skip_len;  // totals through skip i
  // The walk: the real entry of key ckey stands at cpos (0 before the first).
  uint64_t cpos = 0, ckey = 0;
  size_t cblk = 0;

  MVAL old(uint64_t p) const { return mreg_next(dc, p); }
  MVAL cur(uint64_t p) const {
    const auto it = ed.find(p);
    return it == ed.end() ? old(p) : it->second;
  }
  bool deleted(uint64_t p) const {
    const auto it = ed.find(p);
    if (it != ed.end()) return it->second == DEL;
    const size_t j = skips_before(p);
    return j < skips.size() && skips[j].lo <= p;
  }
  // Skips ending before p.
  size_t skips_before(uint64_t p) const {
    return static_cast<size_t>(
        std::lower_bound(skips.begin(), skips.end(), p, [](const Skip& x, uint64_t y) { return x.hi < y; }) -
        skips.begin());
  }
  // Old positions deleted up to p.
  uint64_t dels_upto(uint64_t p) const {
    const size_t j = skips_before(p);
    return static_cast<uint64_t>(std::upper_bound(dels.begin(), dels.end(), p) - dels.begin()) +
           (j ? skip_len[j - 1] : 0);
  }
  size_t rec_at(uint64_t p) const {
    return static_cast<size_t>(
        std::lower_bound(rec.begin(), rec.end(), p, [](const Rec& r, uint64_t x) { return r.pos < x; }) - rec.begin());
  }
  uint64_t old_cum(uint64_t p) const {
    if (p == 0) return 0;
    const size_t i = rec_at(p);
    if (i < rec.size() && rec[i].pos == p) return rec[i].kcum;
    const auto x = xcum.find(p);
    if (x != xcum.end()) return x->second;
    const auto& b2 = B[2];
    const size_t j = static_cast<size_t>(std::lower_bound(b2.begin(), b2.end(), p) - b2.begin());
    if (j == b2.size() || b2[j] != p) cor::error("c0_delete(): no count at position %lu\n", (unsigned long)p);
    return cum2[j];
  }
  // Real entries kept up to and including p (new counting).
  uint64_t cum_new(uint64_t p) const {
    const size_t j = skips_before(p);
    return old_cum(p) - static_cast<uint64_t>(std::upper_bound(gone.begin(), gone.end(), p) - gone.begin()) -
           (j ? skip_reals[j - 1] : 0);
  }
};

// leaf_find_bef: the position of key k's real entry, counted from the start
// of its level-2 block or from where the walk stands.
uint64_t find_key(DelPass& P, uint64_t k) {
  while (P.cum2[P.cblk] < k) P.cblk++;
  const uint64_t start = P.cblk ? P.B[2][P.cblk - 1] : 0;
  if (P.cpos < start) {
    P.cpos = start;
    P.ckey = P.cblk ? P.cum2[P.cblk - 1] : 0;
  }
  while (P.ckey < k)
    if (!(P.old(++P.cpos) & 1)) P.ckey++;
  return P.cpos;
}

// A range of old positions that goes.
void drop_range(DelPass& P, uint64_t lo, uint64_t hi, uint64_t reals, uint64_t& s, uint64_t& e) {
  if (lo > hi) return;
  P.skips.push_back(Skip{lo, hi, reals});
  s = std::min(s, lo);
  e = std::max(e, hi);
}

// depths_delete: the rewrite of the stretch of the run of keys b + 1 ..
// a - 1 (b 0: none before it; a nk + 1: none after it). Only the entries
// that stay are held: the smallest from B on (j) and, above it, the
// entries smaller than all on their right (a stack), A's path.
void depths_delete(DelPass& P, uint64_t b, uint64_t a) {
  const bool hasA = a <= P.nk;
  uint64_t pB = 0, s = UINT64_MAX, e = 0;
  size_t iB = P.rec.size();  // rec index of B's real entry
  if (b) {
    pB = find_key(P, b);
    if (!P.rec.empty() && P.rec.back().pos == pB) {
      iB = P.rec.size() - 1;  // B is the previous run's A: its group is in rec
    } else {
      std::vector<Rec> dums;
      for (uint64_t q = pB - 1; q >= 1; q--) {
        const MVAL v = P.old(q);
        if (!(v & 1)) break;
        dums.push_back(Rec{q, v, b - 1});
      }
      P.rec.insert(P.rec.end(), dums.rbegin(), dums.rend());
      iB = P.rec.size();
      P.rec.push_back(Rec{pB, P.old(pB), b});
    }
  }
  // The entries after B up to A's real entry (the end without A). Of a
  // level-2 block whose keys all go only the boundary is read: its inner
  // entries are deeper than the boundary after them, so none is the
  // smallest of the stretch or on A's path, and all go.
  const std::vector<uint64_t>& B2 = P.B[2];
  size_t blk = static_cast<size_t>(std::upper_bound(B2.begin(), B2.end(), pB) - B2.begin());
  Rec j{pB, b ? P.rec[iB].val : 0, b};
  Rec A{0, 0, 0};
  std::vector<Rec> path;
  uint64_t p = pB, k = b;
  for (;;) {
    const uint64_t start = blk ? B2[blk - 1] + 1 : 1;
    if (p + 1 == start && B2[blk] > start && P.cum2[blk] < a) {
      k += P.C[2][blk] - !(P.old(B2[blk]) & 1);
      p = B2[blk] - 1;
    }
    const MVAL v = P.old(++p);
    if (!(v & 1)) k++;
    if (p == B2[blk]) blk++;
    if (hasA && k == a && !(v & 1)) {
      A = Rec{p, v, k};
      break;
    }
    if (b && v < j.val) {
      j = Rec{p, v, k};
      path.clear();
    } else {
      while (!path.empty() && path.back().val >= v) path.pop_back();
      path.push_back(Rec{p, v, k});
    }
    if (!hasA && p == P.m) break;
  }
  P.cpos = p;
  P.ckey = k;
  if (b) {
    // B's dummies deeper than the new branch (flipped ones included), back
    // to the kept real entry before B's group (the previous run's smallest,
    // or the key before B), past what earlier runs dropped.
    for (size_t i = iB; i-- > 0;) {
      const uint64_t q = P.rec[i].pos;
      const MVAL v = P.cur(q);
      if (v == DEL) continue;
      if (!(v & 1) || v < j.val) break;
      P.ed[q] = DEL;
      s = std::min(s, q);
    }
    if (j.pos != pB) {
      drop_range(P, pB, j.pos - 1, j.kcum - b, s, e);
      P.rec.push_back(j);
    }
  }
  if (!hasA) {
    P.wins.emplace_back(s, e);
    return;
  }
  while (!path.empty() && path.back().val >= A.val) path.pop_back();
  path.push_back(A);
  Rec prev = b ? j : Rec{0, 0, 0};
  for (const Rec& r : path) {
    drop_range(P, prev.pos + 1, r.pos - 1, r.kcum - !(r.val & 1) - prev.kcum, s, e);
    if (r.pos != A.pos && !(r.val & 1)) {
      P.ed[r.pos] = r.val | 1;
      P.gone.push_back(r.pos);
      s = std::min(s, r.pos);
      e = std::max(e, r.pos);
    }
    P.rec.push_back(r);
    prev = r;
  }
  if (s <= e) P.wins.emplace_back(s, e);
}

// The boundaries of level L as old positions (NB[L]), from the new ones of
// the level below (NB[L - 1]; at level 2 every depth position).
struct Relevel {
  DelPass& P;
  UINT L;
  const std::vector<uint64_t>* units;  // NB[L - 1], L >= 3
  uint64_t limit;

  // The units strictly between x and y (at level 2 only those of the
  // rewritten stretches, which alone can be forced).
  std::vector<uint64_t> inside(uint64_t x, uint64_t y) const {
    std::vector<uint64_t> out;
    if (L == 2) {
      for (size_t i = P.rec_at(x + 1); i < P.rec.size() && P.rec[i].pos < y; i++)
        if (!P.deleted(P.rec[i].pos)) out.push_back(P.rec[i].pos);
    } else {
      auto it = std::upper_bound(units->begin(), units->end(), x);
      for (; it != units->end() && *it < y; ++it) out.push_back(*it);
    }
    return out;
  }
  // Non-empty sub-blocks (real entries at level 2) in (u, v].
  uint64_t weight(uint64_t u, uint64_t v) const {
    if (L == 2) return P.cum_new(v) - P.cum_new(u);
    uint64_t w = 0, prev = u;  // u is a unit (or 0)
    for (auto it = std::upper_bound(units->begin(), units->end(), u); it != units->end() && *it <= v; ++it) {
      w += P.cum_new(*it) != P.cum_new(prev);
      prev = *it;
    }
    return w;
  }
  // The smallest unit strictly between u and v, 0 when none.
  uint64_t min_inside(uint64_t u, uint64_t v) {
    uint64_t best = 0;
    MVAL bv = DEL;
    if (L == 2) {
      uint64_t kc = P.old_cum(u);
      size_t si = P.skips_before(u + 1);
      for (uint64_t q = u + 1; q < v; q++) {
        if (si < P.skips.size() && P.skips[si].lo == q) {
          kc += P.skips[si].reals;
          q = P.skips[si++].hi;
          continue;
        }
        const MVAL ov = P.old(q);
        if (!(ov & 1)) kc++;
        const MVAL c = P.cur(q);
        if (c == DEL) continue;
        if (c < bv) bv = c, best = q;
        if (P.rec_at(q) == P.rec.size() || P.rec[P.rec_at(q)].pos != q) P.xcum[q] = kc;
      }
      return best;
    }
    for (uint64_t q : inside(u, v)) {
      const MVAL c = P.cur(q);
      if (c < bv) bv = c, best = q;
    }
    return best;
  }
  void cut_heavy(uint64_t u, uint64_t v, std::vector<uint64_t>& out) {
    std::vector<std::pair<uint64_t, uint64_t>> todo{{u, v}};
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      if (y - x < 2 || weight(x, y) <= limit) continue;
      const uint64_t mi = min_inside(x, y);
      if (!mi) continue;
      out.push_back(mi);
      todo.emplace_back(x, mi);
      todo.emplace_back(mi, y);
    }
  }
  // The boundaries between the kept boundaries x (0: none) and y when
  // boundaries between them went.
  void stretch(uint64_t x, uint64_t y, std::vector<uint64_t>& out) {
    const std::vector<uint64_t> U = inside(x, y);
    std::vector<uint64_t> rec;
    MVAL run = x ? P.cur(x) : 0;
    for (uint64_t u : U) {
      const MVAL c = P.cur(u);
      if (c < run) rec.push_back(u), run = c;
    }
    run = P.cur(y);
    for (size_t i = U.size(); i-- > 0;) {
      const MVAL c = P.cur(U[i]);
      if (c < run) rec.push_back(U[i]), run = c;
    }
    std::sort(rec.begin(), rec.end());
    rec.erase(std::unique(rec.begin(), rec.end()), rec.end());
    rec.push_back(y);
    const size_t nrec = rec.size();
    uint64_t u = x;
    for (size_t i = 0; i < nrec; i++) {
      cut_heavy(u, rec[i], rec);
      u = rec[i];
    }
    rec.pop_back();
    std::sort(rec.begin(), rec.end());
    out.insert(out.end(), rec.begin(), rec.end());
  }
  std::vector<uint64_t> run() {
    std::vector<uint64_t> out;
    uint64_t x = 0;
    bool vanished = false;
    for (uint64_t b : P.B[L]) {
      if (P.deleted(b)) {
        vanished = true;
        continue;
      }
      if (vanished) stretch(x, b, out);
      out.push_back(b);
      x = b;
      vanished = false;
    }
    return out;
  }
};

// The rewritten stretches back into depths, last first so that the old
// positions of the earlier ones stay valid; within one, fill by fill of the
// change buffer: the new entries over the first places of the part read,
// the rest of it deleted (filled before the deletion, which may use the
// same buffer).
void write_depths(DelPass& P) {
  VID depths = P.gen->vecs.depths;
  UINT cap = 0;
  MVAL* buf = static_cast<MVAL*>(vec_auxbuf(depths->dbcnum, &cap));
  if (delbuf_entries) cap = std::min(cap, delbuf_entries);
  // Stretches closer than a buffer's fill are written as one, the entries
  // between them carried through the buffer: one deletion per fill, not
  // one per run.
  std::sort(P.wins.begin(), P.wins.end());
  std::vector<std::pair<uint64_t, uint64_t>> w;
  for (const auto& x : P.wins) {
    if (!w.empty() && x.first <= w.back().second + 1 + cap)
      w.back().second = std::max(w.back().second, x.second);
    else
      w.push_back(x);
  }
  for (size_t i = w.size(); i-- > 0;) {
    const auto [s, e] = w[i];
    uint64_t wpos = s, shift = 0, chunk = s;
    UINT n = 0;
    size_t si = P.skips_before(s);
    for (uint64_t p = s; p <= e; p++) {
      if (si < P.skips.size() && P.skips[si].lo == p) {
        p = P.skips[si++].hi;  // gone unread
      } else {
        const auto it = P.ed.find(p);
        const MVAL v = it == P.ed.end() ? mreg_next(P.dc, p - shift) : it->second;
        if (v != DEL) buf[n++] = v;
      }
      if (n < cap && p < e) continue;
      const uint64_t oldlen = p + 1 - chunk;
      if (n) mreg_fill_u8(P.dc, wpos, buf, n);
      if (oldlen > n) {
        mreg_close(P.dc);
        deletelt(depths, wpos + n, oldlen - n);
        mreg_open(P.dc);
      }
      wpos += n;
      shift += oldlen - n;
      chunk = p + 1;
      n = 0;
    }
  }
}

}  // namespace

void c0_set_delbuf(UINT entries) { delbuf_entries = entries; }

void c0_delete(OGEN* gen, const std::vector<uint64_t>& keys) {
  DelPass P;
  P.gen = gen;
  OVEC& v = gen->vecs;
  P.dc = v.depths->ctxreg;
  P.max = gen->tctx.max;
  P.m = map_length(v.depths);
  P.B.resize(P.max + 1);
  P.C.resize(P.max + 1);
  for (UINT L = 2; L <= P.max; L++) {
    for (BITS k = 1, n = bit_ones(v.sels[L]); k <= n; k++) P.B[L].push_back(bit_index2(v.sels[L], k));
    v.sels[L]->ctx_valid = 0;
    P.C[L] = map_values(v.ctrs[L]);
  }
  uint64_t c = 0;
  for (MVAL x : P.C[2]) P.cum2.push_back(c += x);
  P.nk = c;
  // Runs of consecutive keys, each between the kept keys b and a.
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j + 1 < keys.size() && keys[j + 1] == keys[j] + 1) j++;
    depths_delete(P, keys[i] - 1, keys[j] + 1);
    i = j + 1;
  }
  std::sort(P.gone.begin(), P.gone.end());
  for (const auto& [q, x] : P.ed)
    if (x == DEL) P.dels.push_back(q);
  uint64_t sr = 0, sl = 0;
  for (const Skip& x : P.skips) {
    P.skip_reals.push_back(sr += x.reals);
    P.skip_len.push_back(sl += x.hi - x.lo + 1);
  }
  // New boundaries level by level (old positions), then counters.
  std::vector<std::vector<uint64_t>> NB(P.max + 1), NC(P.max + 1);
  for (UINT L = 2; L <= P.max; L++) {
    Relevel r{P, L, L >= 3 ? &NB[L - 1] : nullptr, L == P.max ? UINT64_MAX : c0_blockmax(P.max)};
    NB[L] = r.run();
    uint64_t prev = 0;
    for (uint64_t b : NB[L]) {
      const uint64_t cb = P.cum_new(b);
      NC[L].push_back(cb - prev);
      prev = cb;
    }
  }
  write_depths(P);
  for (UINT L = 2; L <= P.max; L++) {
    for (uint64_t& b : NB[L]) b -= P.dels_upto(b);
    cast_int2bit(v.sels[L], NB[L].data(), static_cast<UINT>(NB[L].size()), 0);
    map_assign(v.ctrs[L], NC[L]);
  }
}
