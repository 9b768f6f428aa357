// Deletion from a string domain: the driver of the in-place deletion (its
// trie pass is c0delpass.cpp), the rebuild of a domain from its survivors,
// and str_delete's choice between them.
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

void set_elements(CVID vec, ELT n) {
  const ELT have = c_length(vec);
  if (have < n) insertelt(vec, have + 1, n - have);
  if (have > n) deletelt(vec, n + 1, have - n);
}

}  // namespace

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
// runs), on the stored vectors. 1 when the caller must split again.
UINT reshape_after_delete(VSET* v, VMREG* VSV, VMREG* VXV, uint64_t n, uint64_t left, CVID runX_s,
                          uint64_t prev_lids) {
  if (c_length(v->SELparent) <= 2) return 0;
  const uint64_t runs = bit_ones(runX_s);
  runX_s->ctx_valid = 0;
  OGEN gen;
  c0_ctx_init(&gen, v, VSV, VXV);
  UINT again = 0;
  if (left * 20 < n || left * 5 < runs * 6) {
    collapse_heirarchy(&gen);
    again = 1;
  } else if (c0_merge_levels(&gen, runX_s, prev_lids)) {
    again = 1;  // fewer levels mean tighter limits: the split looks again
  }
  c0_ctx_fini(&gen, v);
  return again;
}

// Every trie key went: the empty trie of 2 levels.
void write_empty_trie(const VSET& v) {
  map_assign(v.depths, {1});
  set_elements(v.SELparent, 2);
  set_elements(v.CTRparent, 2);
  VID s = vec_get(v.SELparent, 2);
  bits_write(s, {1});
  vec_release(s);
  VID c = vec_get(v.CTRparent, 2);
  map_assign(c, {0});
  vec_release(c);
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
    write_empty_trie(v);
  } else if (!keys.empty()) {
    flat = reshape_after_delete(&v, VSV, VXV, n, n - d, runX_s, mty && del[0] == 1 ? 0 : mty);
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
    // An AES-keyed store reads a value of zero bytes back as empty; stored
    // empty it would become the empty string. One zero byte pads to the
    // same stored block.
    if (x.empty() && !(lid == 1 && s.mty_str)) x.assign(1, '\0');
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
