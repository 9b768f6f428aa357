// Insertion into a string domain: the empty string by hand, every other
// value through the trie's batch pass, then the value store widened at the
// new ids and the new values stored.
#include <algorithm>

#include "engine/str2/c0trie.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tst/tdebug.h"

namespace {

constexpr UINT EXT_PAIRS = 65536;  // (position, count) pairs per round in the data page

void trace(UINT level, const char* fmt, auto... args) {
  if (cor_debugary['S']) printd(cor_debugary['S'] - 1, 'O', level, fmt, args...);
}

}  // namespace

void str_extend_vec(CVID targ, const int64_t* ELIDs, UINT cnt) {
  BYTE* page = vec_datapage(vec_getdbcnum());
  ELT* pos = reinterpret_cast<ELT*>(page);
  ELT* num = pos + EXT_PAIRS;
  UINT n = 0;
  // A map's opened entries keep what was shifted there: they are zeroed.
  const bool map = vec_logic_type(targ) == MAP_TYPE;
  auto flush = [&] {
    if (!n) return;
    insertelt_bulk(targ, pos, num, n);
    if (map) {
      mreg_open(targ->ctxreg);
      for (UINT j = 0; j < n; j++) mreg_fillval(targ->ctxreg, pos[j], 0, num[j]);
      mreg_close(targ->ctxreg);
    }
    n = 0;
  };
  UINT i = 0;
  while (i < cnt && ELIDs[i] == 0) i++;
  while (i < cnt) {
    if (ELIDs[i] >= 0) {
      i++;
      continue;
    }
    // A run -k, -(k+1), ...; k right after -k is the same value again.
    const int64_t k = -ELIDs[i];
    int64_t last = k;
    ELT r = 1;
    for (i++; i < cnt; i++) {
      if (ELIDs[i] == last) continue;
      if (ELIDs[i] != -(last + 1)) break;
      last++;
      r++;
    }
    if (n == EXT_PAIRS) flush();
    pos[n] = static_cast<ELT>(k);
    num[n++] = r;
  }
  flush();
}

int str_insert(int64_t* ELIDs, VMREG* VSV, VMREG* VXV, const VAL* valary, const UINT* ndxp, UINT cnt, UINT what) {
  trace(3, "str_insert(%u %u %p %u %u): enter\n", VSV->regnum, VXV->regnum, static_cast<const void*>(valary), cnt, what);
  OGEN gen;
  c0_ctx_init(&gen, nullptr, VSV, VXV);
  OVEC& v = gen.vecs;
  // Refuse before anything changes: the trie is written before the store.
  yreg_open(v.SDV->ctxreg);
  const UINT maxlen = v.SDV->ctxreg->bit_count == VS_AESMARK ? VS_MAXLEN_AES : VS_MAXLEN;
  yreg_close(v.SDV->ctxreg);
  for (UINT i = 0; i < cnt; i++) {
    const VAL& x = valary[ndxp[i]];
    if (x.val && x.len > maxlen) {
      trace(4, "str_insert(): value of %lu bytes over the limit %u\n", static_cast<unsigned long>(x.len), maxlen);
      c0_ctx_fini(&gen, nullptr);
      return VS_TOOLONG;
    }
  }
  CTXREG* cu = v.VUV->ctxreg;
  UINT i = 0;
  for (; i < cnt && (!valary[ndxp[i]].val || valary[ndxp[i]].len == 0); i++) {
    if (!valary[ndxp[i]].val) {
      ELIDs[i] = 0;
    } else if (gen.tctx.prev_lids) {
      ELIDs[i] = 1;
    } else if (what < 2) {
      ELIDs[i] = 0;
    } else {
      ELIDs[i] = -1;
      insertelt(v.VUV, 1, 1);
      vs_open(cu, v.LOV->ctxreg, v.SDV->ctxreg);
      vs_put(cu, v.LOV->ctxreg, v.SDV->ctxreg, 1, nullptr, 0);
      vs_close(cu, v.LOV->ctxreg, v.SDV->ctxreg);
      gen.tctx.prev_lids = 1;
    }
  }
  if (i < cnt) {
    IARG a{};
    a.genp = &gen;
    a.valp = valary[ndxp[i]].val;
    a.len = static_cast<uint32_t>(valary[ndxp[i]].len);
    a.vals = valary;
    a.ndxp = ndxp + i;
    a.ELIDs = ELIDs + i;
    a.valcnt = cnt - i;
    trace(4, "str_insert(): c0_insert() begin\n");
    vs_open(cu, v.LOV->ctxreg, v.SDV->ctxreg);
    const uint64_t added = c0_insert(&a, what >= 2);
    vs_close(cu, v.LOV->ctxreg, v.SDV->ctxreg);
    trace(4, "str_insert(): new LIDs: %lu\n", static_cast<unsigned long>(added));
    if (added) {
      str_extend_vec(v.VUV, ELIDs + i, cnt - i);  // vs_put writes the opened entries
      trace(4, "str_insert(): str_extend() done\n");
      vs_open(cu, v.LOV->ctxreg, v.SDV->ctxreg);
      for (UINT j = i; j < cnt; j++) {
        if (ELIDs[j] >= 0) continue;
        const VAL& x = valary[ndxp[j]];
        vs_put(cu, v.LOV->ctxreg, v.SDV->ctxreg, static_cast<ELT>(-ELIDs[j]), x.val, static_cast<UINT>(x.len));
      }
      vs_close(cu, v.LOV->ctxreg, v.SDV->ctxreg);
    }
  }
  c0_ctx_fini(&gen, nullptr);
  trace(4, "str_insert(): exit\n");
  return 0;
}
