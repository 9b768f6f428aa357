// The consistency check of a string domain: value store, dummies (fatal),
// counters and the block invariant, values against depths and the
// discriminator, block sizes.
#include "engine/str2/c0check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/sblob.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

using ul = unsigned long;

// A finding prints at most this many bytes of a value.
constexpr UINT KEY_SHOWN = 64;
// Longest offset in LOV: a value fills at most one page less its header.
constexpr MVAL MAX_OFFSET = 0xFFFFC;

bool bad_register(VMREG* v) { return v == nullptr || v->regnum < 1 || v->regnum > 255; }

// One run of the check over an open context.
struct Check {
  OGEN gen;
  UINT max = 0;
  UINT collation = 0;
  ELT lids = 0;
  uint32_t errors = 0;

  CTXREG* dctx() { return gen.vecs.depths->ctxreg; }
  MVAL edep(POSN pos) { return mreg_next(dctx(), pos); }
  ELT ndepths() { return map_length(gen.vecs.depths); }
  // Boundary k of level L (at level 1 every position is one).
  POSN boundary(UINT L, BITS k) { return L == 1 ? k : bit_index2(gen.vecs.sels[L], k); }
  BITS nblocks(UINT L) { return L == 1 ? ndepths() : bit_ones(gen.vecs.sels[L]); }
  // Calls f(j, position) for the sub-blocks of level L - 1 after act_base up
  // to the one ending at pos, a boundary of level L, and returns the last j;
  // 0 (reported) when pos is no boundary of level L - 1. Boundaries are
  // read in ascending order, each reader going on from where it stopped.
  template <class F>
  BITS subs(UINT L, BITS act_base, POSN pos, F f) {
    BITS j = act_base;
    for (POSN p = 0; p != pos;) {
      p = boundary(L - 1, ++j);
      if (p == 0 || p > pos) {
        test_print("ERROR: level %u boundary %lu is no level %u boundary\n", L, ul(pos), L - 1);
        errors++;
        return 0;
      }
      f(j, p);
    }
    return j;
  }
  MVAL counter(UINT L, BITS k) { return map_get(gen.vecs.ctrs[L], k); }

  void store();
  void dummies();
  void dummy_level(UINT rc);
  void counts_and_ineqs();
  void values_and_discs();
  void subtrie_sizes();
};

void Check::store() {
  const ELT lov_elts = map_length(gen.vecs.LOV);
  const ELT sdv_elts = byte_length(gen.vecs.SDV);
  if (lids != lov_elts && lids != lov_elts + 1) {
    test_print("ERROR: VUV/LOV mismatch: %lu/%lu\n", ul(lids), ul(lov_elts));
    errors++;
  }
  if (lov_elts != sdv_elts) {
    test_print("ERROR: LOV/SDV mismatch: %lu/%lu\n", ul(lov_elts), ul(sdv_elts));
    errors++;
  }
  for (ELT e = 1; e <= lov_elts; e++) {
    const MVAL off = map_get(gen.vecs.LOV, e);
    if (off > MAX_OFFSET) {
      test_print("ERROR: VALUE %lu offset %lu GT MAX_LEN\n", ul(e), ul(off));
      errors++;
    }
  }
}

void Check::dummies() {
  const ELT n = ndepths();
  const MVAL last = edep(n);
  if (n > 1 && last != 0)
    cor::error("check_dummies(): last elt of depths (%u) %u\n", gen.vecs.depths->regnum, UINT(last));
  if (n == 1 && last > 1) cor::error("check_dummies(): depths length == 1 but edep %u\n", UINT(last));
  if (max > 1 && n > 1)
    for (UINT rc = 1; rc < max; rc++) dummy_level(rc);
}

// The entries of level rc (its boundaries; every entry at level 1) in order.
// Above level 1 the entry after a dummy boundary may lie beyond the dummy's
// subtrie and be shallower: only level 1 requires a deeper next entry.
void Check::dummy_level(UINT rc) {
  const BITS cnt = nblocks(rc);
  if (cnt < 2) return;
  POSN p0 = boundary(rc, 1);
  MVAL e0 = edep(p0), e1 = edep(boundary(rc, 2));
  if (e0 & 1) {
    if ((e1 >> 1) == (e0 >> 1))
      cor::error("check_dums(): = depths level %u rdep %u nrdep %u pos %lu\n", rc, UINT(e0 >> 1), UINT(e1 >> 1),
                 ul(p0));
    if (rc == 1 && (e1 >> 1) < (e0 >> 1)) cor::error("check_dums(): dummy followed by 1-leaf level %u pos %lu\n", rc, ul(p0));
  }
  MVAL prev = e0;
  for (BITS k = 2; k < cnt; k++) {
    const POSN pos = boundary(rc, k);
    const MVAL e = edep(pos);
    if (e & 1) {
      const UINT pdep = UINT(prev >> 1), dep = UINT(e >> 1);
      const UINT ndep = UINT(edep(boundary(rc, k + 1)) >> 1);
      if (pdep != 0) {
        if (dep == pdep || dep == ndep) {
          test_print("check_dums(): eq depths: pdep %u dep %u ndep %u\n", pdep, dep, ndep);
          cor::error("check_dums(): level %u pos %lu\n", rc, ul(pos));
        }
        if (dep < pdep) cor::error("check_dummies(): level %u 1-dummy pos %lu\n", rc, ul(pos));
        if (rc == 1 && ndep < dep) cor::error("check_dums():level %u dummy followed by 1-leaf at %lu\n", rc, ul(pos));
      }
    }
    prev = e;
  }
}

void Check::counts_and_ineqs() {
  for (UINT L = max; L >= 2; L--) {
    const BITS blocks = nblocks(L);
    BITS act_base = 0;
    MVAL pedep = 0;
    for (BITS k = 1; k <= blocks; k++) {
      const POSN pos = boundary(L, k);
      const MVAL edep_b = edep(pos);
      MVAL tot = 0;
      // The first inner boundary not deeper than both of the block's.
      POSN bad_pos = 0;
      MVAL bad_edep = 0;
      const BITS act_end = subs(L, act_base, pos, [&](BITS j, POSN jpos) {
        const MVAL jedep = edep(jpos);
        tot += L == 2 ? (jedep & 1) == 0 : counter(L - 1, j);
        if (bad_pos == 0 && jpos != pos && (jedep <= pedep || jedep <= edep_b)) {
          bad_pos = jpos;
          bad_edep = jedep;
        }
      });
      if (act_end == 0) break;
      const MVAL abov = counter(L, k);
      if (abov != tot) {
        test_print("ERROR: check_cnts(): abov_cnt: %lu tot_act_cnt: %lu abov_level: %u pos: %lu act_base: %lu act_end: %lu\n",
                   ul(abov), ul(tot), L, ul(pos), ul(act_base), ul(act_end));
        errors++;
      }
      if (bad_pos && bad_edep <= pedep) {
        test_print("ERROR: chk_edep_ineqs: jedep LE pedep\n abov_level: %u pos: %lu jedep: %u pedep: %u dep_pos: %lu\n", L,
                   ul(pos), UINT(bad_edep), UINT(pedep), ul(bad_pos));
        errors++;
      } else if (bad_pos) {
        test_print("ERROR: chk_edep_ineqs: jedep LE edep\n abov_level: %u pos: %lu jedep: %u edep: %u dep_pos: %lu\n", L,
                   ul(pos), UINT(bad_edep), UINT(edep_b), ul(bad_pos));
        errors++;
      }
      act_base = act_end;
      pedep = edep_b;
    }
  }
}

// The text of a value in a finding: its first bytes and its length, or the
// length alone for an AES-keyed store (its values stay out of the trace).
struct Shown {
  char text[2 * KEY_SHOWN];
};
Shown shown(const uint8_t* p, UBINT len, bool aes) {
  Shown s;
  if (aes) {
    std::snprintf(s.text, sizeof s.text, "(%lu bytes)", ul(len));
    return s;
  }
  const UINT n = UINT(std::min<UBINT>(len, KEY_SHOWN));
  size_t k = 0;
  s.text[k++] = '\'';
  // Bytes the trace cannot carry (control bytes, a NUL that would end the
  // text) show as '.'.
  for (UINT i = 0; i < n; i++) s.text[k++] = p[i] >= 0x20 && p[i] != 0x7F ? char(p[i]) : '.';
  s.text[k++] = '\'';
  std::snprintf(s.text + k, sizeof s.text - k, " (%lu bytes)", ul(len));
  return s;
}

void Check::values_and_discs() {
  CTXREG* cu = gen.vecs.VUV->ctxreg;
  CTXREG* cl = gen.vecs.LOV->ctxreg;
  CTXREG* cs = gen.vecs.SDV->ctxreg;
  vs_open(cu, cl, cs);
  const bool aes = cs->bit_count == VS_AESMARK;
  const UINT dbcnum = vec_getdbcnum();
  vec_bigbuf_alloc(dbcnum, MAX_OFFSET);
  UINT bufelts = 0;
  uint8_t* disc = static_cast<uint8_t*>(vec_bigbuf(dbcnum, &bufelts));
  const UBINT disc_cap = UBINT{bufelts} * 8;
  UBINT disc_len = 0;
  std::vector<uint8_t> cur;
  ELT lid = gen.tctx.prev_lids + 1;
  const ELT n = ndepths();
  auto show2 = [&](const char* fmt, const uint8_t* a, UBINT alen, const uint8_t* b, UBINT blen) {
    const Shown sa = shown(a, alen, aes), sb = shown(b, blen, aes);
    test_print(fmt, sa.text, sb.text);
  };
  for (POSN pos = 1; pos < n; pos++) {
    const MVAL e = edep(pos);
    const UINT rdep = UINT(e >> 1);
    if ((e & 1) == 0) {
      if (lid + 1 > lids) {
        test_print("ERROR: depths hold LID %lu beyond the LID count %lu\npos: %lu\n", ul(lid + 1), ul(lids), ul(pos));
        errors++;
        break;
      }
      const VSVAL cv = vs_next(cu, cl, cs, lid);
      cur.assign(cv.ptr, cv.ptr + cv.len);
      const VSVAL nv = vs_next(cu, cl, cs, lid + 1);
      const UINT c = c0_compare_keys(nv.ptr, nv.len, cur.data(), UINT(cur.size()), collation, collation, 1);
      bool found = true;
      if (c == 0) {
        test_print("ERROR: dup LIDs: %lu and %lu\n", ul(lid), ul(lid + 1));
        test_print("pos: %lu curr_val: %p next_val: %p\n", ul(pos), static_cast<const void*>(cur.data()),
                   static_cast<const void*>(nv.ptr));
      } else if ((c & 1) == 0) {
        test_print("ERROR: curr val LID GT next\n");
        test_print("lid: %lu curr_val: %p next_val: %p\n", ul(lid), static_cast<const void*>(cur.data()),
                   static_cast<const void*>(nv.ptr));
      } else if ((c >> 1) != rdep) {
        test_print("ERROR: rdep NE bit-of-diff\n");
        test_print("rdep: %u bit-of-diff: %u lid: %lu pos: %lu\n", rdep, c >> 1, ul(lid), ul(pos));
      } else {
        found = false;
      }
      if (found) {
        show2("next key: %s curr_key: %s\n", nv.ptr, nv.len, cur.data(), cur.size());
        errors++;
        break;
      }
      const UINT d = c0_compare_disc(cur.data(), UINT(cur.size()), disc, UINT(disc_len), collation);
      bool missing = false;
      if (d != 0 && (d & 1) == 0) {
        test_print("ERROR: discrim GT curr_val\n");
        test_print("lid: %lu discrim: %p curr_val: %p\n", ul(lid), static_cast<const void*>(disc),
                   static_cast<const void*>(cur.data()));
        if ((d >> 1) > rdep) {
          show2("discrim: %s curr_key: %s\n", disc, disc_len, cur.data(), cur.size());
          errors++;
          break;
        }
        missing = true;
      } else if (d != 0 && (d >> 1) <= rdep) {
        missing = true;
      }
      if (missing) {
        test_print("ERROR: missing dummy\n");
        test_print("pos: %lu discrim: %p curr_val: %p\n", ul(pos), static_cast<const void*>(disc),
                   static_cast<const void*>(cur.data()));
        test_print("rdep: %u\n", rdep);
        show2("discrim: %s curr_key: %s\n", disc, disc_len, cur.data(), cur.size());
        errors++;
        break;
      }
      lid++;
    }
    // The discriminator's word is written whole: keep room for it.
    if ((UBINT{rdep} + 31) / 8 + 4 > disc_cap) cor::error("c0_check(): discriminator of %u bits exceeds its buffer\n", rdep);
    disc_len = c0_build_key(disc, disc_len, rdep, collation);
  }
  vec_bigbuf_free(dbcnum);
  vs_close(cu, cl, cs);
}

void Check::subtrie_sizes() {
  const UINT limit = c0_blockmax(max);
  for (UINT L = 2; L <= max; L++) {
    const BITS blocks = nblocks(L);
    BITS act_base = 0;
    for (BITS k = 1; k <= blocks; k++) {
      const POSN pos = boundary(L, k);
      UBINT smrt = 0;
      act_base = subs(L, act_base, pos, [&](BITS j, POSN jpos) {
        smrt += L == 2 ? (edep(jpos) & 1) == 0 : counter(L - 1, j) != 0;
      });
      if (act_base == 0) break;
      if (smrt > limit) {
        test_print("ctr %lu pos %lu lvl %u has > %u smrt subtries: %lu\n", ul(k), ul(pos), L, limit, ul(smrt));
        errors++;
      }
    }
  }
}

}  // namespace

UINT c0_check(VMREG* VSV, VMREG* VXV) {
  const char* bad = nullptr;
  if (bad_register(VSV))
    bad = "ERROR: <VSV> is not valid\n";
  else if (bad_register(VXV))
    bad = "ERROR: <VXV> is not valid\n";
  else if (VSV->inuse == 0)
    bad = "ERROR: <VSV> is not inuse\n";
  else if (VXV->inuse == 0)
    bad = "ERROR: <VXV> is not inuse\n";
  else if (vec_logic_type(VSV) != CMPND_TYPE)
    bad = "ERROR: <VSV> is wrong logical VTYPE\n";
  else if (vec_logic_type(VXV) != CMPND_TYPE)
    bad = "ERROR: <VXV> is wrong logical VTYPE\n";
  else if (c_length(VXV) != 4)
    bad = "ERROR: <VXV> is not compatable with STR2 structure\n";
  if (bad) {
    test_print("%s", bad);
    return 1;
  }
  Check ck;
  c0_ctx_init(&ck.gen, nullptr, VSV, VXV);
  ck.max = ck.gen.tctx.max;
  ck.collation = ck.gen.tctx.collation;
  ck.lids = map_length(ck.gen.vecs.VUV);
  test_print("REPORT FOR VALUE-SET %u\nLIDs: %lu  levels: %u\n", VSV->elt, ul(ck.lids), ck.max);
  if (ck.lids > 0) {
    ck.store();
    ck.dummies();
    ck.counts_and_ineqs();
    ck.values_and_discs();
    ck.subtrie_sizes();
  }
  c0_ctx_fini(&ck.gen, nullptr);
  test_print("end VALUE-SET check\n");
  return ck.errors ? 1 : 0;
}
