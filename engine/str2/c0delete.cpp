// Deletion from a string domain: the driver of the in-place deletion (its
// trie pass is c0delpass.cpp), the rebuild of a domain from its survivors,
// and str_delete's choice between them.
//
// c0_delete_image does the same deletion on a trie's whole image; the
// in-place pass gives the same trie. On the image the new depth sequence is a subsequence of the old one: every
// entry stands for a node or an edge of the binary trie of the old keys,
// and its fate follows from how many survivors lie below it.
// - A real entry at bit q (the branch between keys k and k + 1, its subtree
//   the keys a..b): survivors on both sides keep it; survivors on its 1
//   side only turn it into a dummy (q is then a 1-bit on their common path)
//   when at least two survive, since an edge to a single key carries no
//   dummies; otherwise it goes.
// - A dummy (at bit d, just before the subtree of the keys a..b that agree
//   up to d) stays while at least two of them survive.
// - The last entry (edep 0) stays while any key survives.
// Blocks keep every old boundary whose entry survives; where boundaries
// vanished, the stretch between the surviving ones gets the boundaries the
// block rule forces (the entries smaller than everything between them and
// either end) and, while a piece outweighs the block limit, cuts at its
// minimum. Counters are recounted from below.
#include "engine/str2/c0delete.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0merge.h"
#include "engine/str2/c0split.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

void trace(UINT level, const char* fmt, auto... args) {
  if (cor_debugary['S']) printd(cor_debugary['S'] - 1, 'O', level, fmt, args...);
}

std::vector<uint64_t> ones_of(CVID bits) {
  std::vector<uint64_t> out;
  const BITS n = bit_ones(bits);
  out.reserve(n);
  for (BITS k = 1; k <= n; k++) out.push_back(bit_index2(bits, k));
  bits->ctx_valid = 0;
  return out;
}

void bits_write(CVID bits, const std::vector<uint64_t>& pos) {
  cast_int2bit(bits, pos.data(), static_cast<UINT>(pos.size()), 0);
}

C0Image read_image(const VSET& v) {
  C0Image t;
  t.dep = map_values(v.depths);
  t.max = static_cast<UINT>(c_length(v.SELparent));
  t.sel.resize(t.max + 1);
  t.ctr.resize(t.max + 1);
  for (UINT L = 2; L <= t.max; L++) {
    VID s = vec_get(v.SELparent, L);
    t.sel[L] = ones_of(s);
    vec_release(s);
    VID c = vec_get(v.CTRparent, L);
    t.ctr[L] = map_values(c);
    vec_release(c);
  }
  return t;
}

void set_elements(CVID vec, ELT n) {
  const ELT have = c_length(vec);
  if (have < n) insertelt(vec, have + 1, n - have);
  if (have > n) deletelt(vec, n + 1, have - n);
}

void write_image(const VSET& v, const C0Image& t) {
  map_assign(v.depths, t.dep);
  set_elements(v.SELparent, t.max);
  set_elements(v.CTRparent, t.max);
  for (UINT L = 2; L <= t.max; L++) {
    VID s = vec_get(v.SELparent, L);
    bits_write(s, t.sel[L]);
    vec_release(s);
    VID c = vec_get(v.CTRparent, L);
    map_assign(c, t.ctr[L]);
    vec_release(c);
  }
}

// The new sequence (nd) and each old position's new one (npos[p], 0 gone)
// for the trie keys whose gone flag (1-based) is clear.
void filter(const std::vector<MVAL>& dep, const std::vector<uint8_t>& gone, std::vector<MVAL>& nd,
            std::vector<uint64_t>& npos) {
  const uint64_t m = dep.size();
  npos.assign(m + 1, 0);
  nd.clear();
  std::vector<uint32_t> r(1, 0);  // rdep of the k-th real entry
  for (MVAL e : dep)
    if (!(e & 1)) r.push_back(static_cast<uint32_t>(e >> 1));
  const uint64_t nk = r.size() - 1;
  if (nk == 0) {
    nd.push_back(1);
    npos.assign(m + 1, 0);
    return;
  }
  std::vector<uint64_t> S(nk + 1, 0);  // survivors among keys 1..k
  for (uint64_t k = 1; k <= nk; k++) S[k] = S[k - 1] + !gone[k];
  if (S[nk] == 0) {
    nd.push_back(1);
    return;
  }
  // First key of each real entry's subtree: after the previous shallower one.
  std::vector<uint64_t> a(nk + 1, 1), st;
  for (uint64_t k = 1; k < nk; k++) {
    while (!st.empty() && r[st.back()] >= r[k]) st.pop_back();
    a[k] = st.empty() ? 1 : st.back() + 1;
    st.push_back(k);
  }
  // Right to left: a stack of the real entries ahead whose rdep rises
  // toward the top (the nearest shallower one sits just below).
  std::vector<uint8_t> keep(m + 1, 0);
  std::vector<MVAL> val(m + 1, 0);
  std::vector<std::pair<uint32_t, uint64_t>> ahead;  // (rdep, key)
  uint64_t k = nk;
  for (uint64_t p = m; p >= 1; p--) {
    const MVAL e = dep[p - 1];
    if (!(e & 1)) {
      if (k == nk) {
        keep[p] = 1;
        val[p] = e;
        ahead.emplace_back(0, nk);
      } else {
        while (ahead.back().first >= r[k]) ahead.pop_back();
        const uint64_t b = ahead.back().second;
        const uint64_t s0 = S[k] - S[a[k] - 1], s1 = S[b] - S[k];
        if (s0 && s1) {
          keep[p] = 1;
          val[p] = e;
        } else if (s1 >= 2) {
          keep[p] = 1;
          val[p] = e | 1;
        }
        ahead.emplace_back(r[k], k);
      }
      k--;
    } else {
      const uint32_t d = static_cast<uint32_t>(e >> 1);
      const auto it = std::partition_point(ahead.begin(), ahead.end(),
                                           [d](const std::pair<uint32_t, uint64_t>& x) { return x.first < d; });
      const uint64_t b = std::prev(it)->second;
      if (S[b] - S[k] >= 2) {
        keep[p] = 1;
        val[p] = e;
      }
    }
  }
  for (uint64_t p = 1; p <= m; p++) {
    if (!keep[p]) continue;
    nd.push_back(val[p]);
    npos[p] = nd.size();
  }
}

// Cuts piece (u, v] of the units at its minimum until no piece outweighs
// limit; the cuts go to out.
void cut_heavy(const std::vector<MVAL>& e, const std::vector<uint64_t>& wsum, int64_t u, int64_t v, uint64_t limit,
               std::vector<int64_t>& out) {
  std::vector<std::pair<int64_t, int64_t>> todo{{u, v}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (y - x < 2 || wsum[y + 1] - wsum[x + 1] <= limit) continue;
    int64_t mi = x + 1;
    for (int64_t i = x + 2; i < y; i++)
      if (e[i] < e[mi]) mi = i;
    out.push_back(mi);
    todo.emplace_back(x, mi);
    todo.emplace_back(mi, y);
  }
}

// The boundaries of one level over the units of the level below (their
// edeps e and weights w): cand are the surviving old boundaries (unit
// indexes, ascending, the last unit among them), merged[i] whether old
// boundaries vanished just before cand[i].
std::vector<int64_t> relevel(const std::vector<MVAL>& e, const std::vector<uint8_t>& w,
                             const std::vector<int64_t>& cand, const std::vector<uint8_t>& merged, uint64_t limit) {
  std::vector<uint64_t> wsum(e.size() + 1, 0);
  for (size_t i = 0; i < e.size(); i++) wsum[i + 1] = wsum[i] + w[i];
  std::vector<int64_t> out, rec;
  int64_t x = -1;
  for (size_t j = 0; j < cand.size(); j++) {
    const int64_t y = cand[j];
    rec.clear();
    if (merged[j]) {
      MVAL run = x < 0 ? 0 : e[x];
      for (int64_t i = x + 1; i < y; i++)
        if (e[i] < run) rec.push_back(i), run = e[i];
      run = e[y];
      for (int64_t i = y - 1; i > x; i--)
        if (e[i] < run) rec.push_back(i), run = e[i];
      std::sort(rec.begin(), rec.end());
      rec.erase(std::unique(rec.begin(), rec.end()), rec.end());
      rec.push_back(y);
      int64_t u = x;
      const size_t nrec = rec.size();
      for (size_t i = 0; i < nrec; i++) {
        cut_heavy(e, wsum, u, rec[i], limit, rec);
        u = rec[i];
      }
      std::sort(rec.begin(), rec.end());
      out.insert(out.end(), rec.begin(), rec.end());
    } else {
      out.push_back(y);
    }
    x = y;
  }
  return out;
}

}  // namespace

void c0_delete_image(C0Image& t, const std::vector<uint8_t>& gone) {
  std::vector<MVAL> nd;
  std::vector<uint64_t> npos;
  filter(t.dep, gone, nd, npos);
  C0Image n;
  n.dep = nd;
  n.max = t.max;
  n.sel.resize(t.max + 1);
  n.ctr.resize(t.max + 1);
  const uint64_t reals = static_cast<uint64_t>(std::count_if(nd.begin(), nd.end(), [](MVAL x) { return !(x & 1); }));
  if (reals == 0) {
    n.max = 2;
    n.sel.resize(3);
    n.ctr.resize(3);
    n.sel[2] = {1};
    n.ctr[2] = {0};
    t = std::move(n);
    return;
  }
  // Units of the level below: positions, edeps, counts.
  std::vector<uint64_t> upos(nd.size()), ucnt(nd.size());
  for (uint64_t i = 0; i < nd.size(); i++) {
    upos[i] = i + 1;
    ucnt[i] = !(nd[i] & 1);
  }
  for (UINT L = 2; L <= t.max; L++) {
    std::vector<MVAL> e(upos.size());
    std::vector<uint8_t> w(upos.size());
    for (size_t i = 0; i < upos.size(); i++) {
      e[i] = nd[upos[i] - 1];
      w[i] = ucnt[i] != 0;
    }
    std::vector<int64_t> cand;
    std::vector<uint8_t> merged;
    bool vanished = false;
    for (uint64_t b : t.sel[L]) {
      if (!npos[b]) {
        vanished = true;
        continue;
      }
      cand.push_back(std::lower_bound(upos.begin(), upos.end(), npos[b]) - upos.begin());
      merged.push_back(vanished);
      vanished = false;
    }
    const uint64_t limit = L == t.max ? UINT64_MAX : c0_blockmax(t.max);
    const std::vector<int64_t> bs = relevel(e, w, cand, merged, limit);
    std::vector<uint64_t> npos2, ncnt;
    size_t i = 0;
    for (int64_t b : bs) {
      uint64_t sum = 0;
      for (; i <= static_cast<size_t>(b); i++) sum += ucnt[i];
      npos2.push_back(upos[b]);
      ncnt.push_back(sum);
    }
    n.sel[L] = npos2;
    n.ctr[L] = ncnt;
    upos = std::move(npos2);
    ucnt = std::move(ncnt);
  }
  t = std::move(n);
}

uint64_t gen_run_positions(CVID X_s, CVID L_s, CVID /*resL_s*/, uint64_t valcnt) {
  const std::vector<uint64_t> del = ones_of(L_s);
  std::vector<uint64_t> at;
  uint64_t bc = 0;
  for (size_t i = 0; i < del.size() && del[i] <= valcnt; i++) {
    bc++;
    if (i + 1 < del.size() && del[i + 1] == del[i] + 1 && del[i + 1] <= valcnt) continue;
    at.push_back(del[i] + 1 - bc);  // the kept value after the run, renumbered
  }
  bits_write(X_s, at);
  return at.size();
}

namespace {

// Level clean-up and merging after an in-place deletion (flattening to 2
// levels, removal of repeated levels, merging of small blocks next to the
// runs): the one place the deletion hands over to c0merge. The stored
// vectors hold the deletion's result; the clean-up still works on the
// trie's image, read only above 2 levels. 1 when the caller must split
// again.
UINT reshape_after_delete(const VSET& v, uint64_t n, uint64_t left, CVID runX_s, uint64_t prev_lids) {
  if (c_length(v.SELparent) <= 2) return 0;
  const uint64_t runs = bit_ones(runX_s);
  runX_s->ctx_valid = 0;
  C0Image t = read_image(v);
  UINT again = 0;
  if (left * 20 < n || left * 5 < runs * 6) {
    c0_flatten_image(t);
    again = 1;
  } else if (c0_merge_image(t, ones_of(runX_s), prev_lids)) {
    again = 1;  // fewer levels mean tighter limits: the split looks again
  }
  write_image(v, t);
  return again;
}

}  // namespace

UINT str_delete_sel(VMREG* VSV, VMREG* VXV, CVID L_s, CVID /*resL_s*/, CVID runX_s) {
  const std::vector<uint64_t> del = ones_of(L_s);
  if (del.empty()) return 0;
  VSET v;
  str_get(&v, VSV, VXV);
  OGEN gen;
  c0_ctx_init(&gen, &v, VSV, VXV);
  const UINT max0 = gen.tctx.max;
  const uint64_t mty = v.mty_str;
  const uint64_t nk = map_get(gen.vecs.ctrs[max0], 1);
  const uint64_t n = mty + nk;
  std::vector<uint64_t> keys;
  uint64_t d = 0;
  for (uint64_t lid : del) {
    if (lid > n) break;
    d++;
    if (lid > mty) keys.push_back(lid - mty);
  }
  if (!keys.empty() && keys.size() < nk) c0_delete(&gen, keys);
  c0_ctx_fini(&gen, &v);
  UINT flat = 0;
  if (keys.size() == nk && nk) {
    C0Image t;  // the empty trie
    t.dep = {1};
    t.sel = {{}, {}, {1}};
    t.ctr = {{}, {}, {0}};
    write_image(v, t);
  } else if (!keys.empty()) {
    flat = reshape_after_delete(v, n, n - d, runX_s, mty && del[0] == 1 ? 0 : mty);
  }
  trace(4, "str_delete_sel(): levels %u to %u\n", max0, static_cast<UINT>(c_length(v.SELparent)));
  if (d == del.size()) {
    vs_delete(v.VUV, v.LOV, v.SDV, L_s);
  } else {
    // Ids past the last value name nothing: the store sees only the others.
    VID own = vec_gettemp(vec_getdbcnum());
    bits_write(own, std::vector<uint64_t>(del.begin(), del.begin() + static_cast<int64_t>(d)));
    vs_delete(v.VUV, v.LOV, v.SDV, own);
    vec_freetemp(own);
  }
  str_free(&v);
  return flat;
}

void str_rebuild_trie(VMREG* dstVSV, VMREG* dstVXV, VMREG* srcVSV, CVID L_s) {
  VSET s;
  str_get(&s, srcVSV, nullptr);
  OGEN gen;
  c0_ctx_init(&gen, nullptr, dstVSV, dstVXV);
  OVEC& v = gen.vecs;
  const std::vector<uint64_t> keep = ones_of(L_s);
  CTXREG *su = s.VUV->ctxreg, *sl = s.LOV->ctxreg, *sd = s.SDV->ctxreg;
  CTXREG *du = v.VUV->ctxreg, *dl = v.LOV->ctxreg, *dd = v.SDV->ctxreg;
  const ELT n = vs_open(su, sl, sd);
  uint64_t cnt = 0;
  for (uint64_t lid : keep) cnt += lid <= n;
  if (cnt) insertelt(v.VUV, 1, cnt);
  vs_open(du, dl, dd);
  std::string x;
  uint64_t k = 0;
  for (uint64_t lid : keep) {
    if (lid > n) break;
    const VSVAL y = vs_next(su, sl, sd, lid);
    x.assign(reinterpret_cast<const char*>(y.ptr), y.len);
    vs_put(du, dl, dd, ++k, reinterpret_cast<const uint8_t*>(x.data()), static_cast<UINT>(x.size()));
  }
  vs_close(su, sl, sd);
  vs_close(du, dl, dd);
  str_free(&s);
  gen.tctx.prev_lids = vs_mtystr(v.VUV, v.LOV, v.SDV);
  if (cnt > gen.tctx.prev_lids) {
    OREB reb{};
    reb.dctxVUV = du;
    reb.dctxLOV = dl;
    reb.dctxSDV = dd;
    IARG a{};
    a.genp = &gen;
    a.rebp = &reb;
    a.valcnt = cnt - gen.tctx.prev_lids;
    vs_open(du, dl, dd);
    c0_insert(&a, 2);
    vs_close(du, dl, dd);
  }
  c0_ctx_fini(&gen, nullptr);
}

namespace {

// A fresh empty domain like the old one (collation, key mode and key, its
// pool) in two temporaries.
struct Fresh {
  VID vsv = nullptr, vxv = nullptr;
};

Fresh make_fresh(VMREG* VSV, VMREG* VXV, UINT ctn, UBINT keyword) {
  Fresh f;
  const UINT db = vec_getdbcnum();
  f.vsv = vec_gettemp(db);
  f.vxv = vec_gettemp(db);
  // The blocks must come from the domain's own pool: they become its own.
  f.vsv->pool = VSV->pool;
  f.vxv->pool = VXV->pool;
  const bool aes = keyword == VS_AESMARK;
  str_create(f.vsv, f.vxv, ctn, aes ? 0 : static_cast<UINT>(keyword));
  if (aes) {
    str_encrypt(f.vsv);
    f.vsv->vvalue = VSV->vvalue;  // the expanded key, before any value is stored
  }
  return f;
}

void replace_with(VMREG* VSV, VMREG* VXV, Fresh& f) {
  const UBINT key = VSV->vvalue;
  vec_move(VSV, f.vsv);
  vec_move(VXV, f.vxv);
  VSV->vvalue = key;
}

void drop_fresh(Fresh& f) {
  f.vsv->vvalue = 0;
  vec_freetemp(f.vxv);
  vec_freetemp(f.vsv);
}

}  // namespace

void str_delete(VMREG* VSV, VMREG* VXV, CVID L_s) {
  trace(3, "str_delete(%u %u %u): enter\n", VSV->regnum, VXV->regnum, L_s->regnum);
  VSET v;
  str_get(&v, VSV, VXV);
  yreg_open(v.SDV->ctxreg);
  const UBINT keyword = v.SDV->ctxreg->bit_count;
  yreg_close(v.SDV->ctxreg);
  const uint64_t n = map_length(v.LOV);
  const uint64_t mty = v.mty_str;
  const UINT ctn = v.collation;
  str_free(&v);
  std::vector<uint64_t> del = ones_of(L_s);
  while (!del.empty() && del.back() > n) del.pop_back();
  const uint64_t d = del.size();
  if (d == 0) {
    trace(4, "str_delete(): exit\n");
    return;
  }
  Fresh f = make_fresh(VSV, VXV, ctn, keyword);
  // Survivors: ids 1..n+1 without the deleted ones.
  std::vector<uint64_t> surv;
  surv.reserve(n + 1 - d);
  for (uint64_t lid = 1, j = 0; lid <= n + 1; lid++) {
    if (j < d && del[j] == lid) {
      j++;
      continue;
    }
    surv.push_back(lid);
  }
  const UINT e = bit_iseov(L_s, n);
  const UINT db = vec_getdbcnum();
  VID resL_s = vec_gettemp(db);
  bits_write(resL_s, surv);
  if (d == n) {
    replace_with(VSV, VXV, f);
  } else if (mty && d == n - 1 && del[0] != 1) {
    VSET w;
    str_get(&w, f.vsv, nullptr);
    insertelt(w.VUV, 1, 1);
    vs_open(w.VUV->ctxreg, w.LOV->ctxreg, w.SDV->ctxreg);
    vs_put(w.VUV->ctxreg, w.LOV->ctxreg, w.SDV->ctxreg, 1, nullptr, 0);
    vs_close(w.VUV->ctxreg, w.LOV->ctxreg, w.SDV->ctxreg);
    str_free(&w);
    replace_with(VSV, VXV, f);
  } else {
    VID runX_s = vec_gettemp(db);
    const uint64_t runs = gen_run_positions(runX_s, L_s, resL_s, n);
    const uint64_t left = n - d;
    if (d * 100 > n * 90 && (runs + 1 - e) * 100 > left * 30) {
      surv.pop_back();
      bits_write(resL_s, surv);
      str_rebuild_trie(f.vsv, f.vxv, VSV, resL_s);
      str_split(f.vsv, f.vxv, resL_s);  // the fresh trie is one block
      replace_with(VSV, VXV, f);
    } else if (str_delete_sel(VSV, VXV, L_s, resL_s, runX_s)) {
      // The survivors are 1 .. left now; with a level gone the limits are
      // tighter, so any block may be over them: all are examined.
      bit_mask(resL_s, 1, left);
      str_split(VSV, VXV, resL_s);
    }
    vec_freetemp(runX_s);
  }
  vec_freetemp(resL_s);
  drop_fresh(f);
  trace(4, "str_delete(): exit\n");
}
