// The calls that relate columns: comparison, linearization, transposition,
// map, composite keys, order, ranges, translation and joins. Each checks,
// locks, counts and traces, settles the EMPTY cases itself and hands the
// rest to its kernel (ckern.h).
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/cpu2/ccalls.h"
#include "engine/tst/terror.h"

namespace {

bool is_group(uint32_t t) { return t == CT_META_G || t == CT_META_I; }
unsigned long crelcall_ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The return line of a traced call.
int xret(const char* name, int rc) {
  COL_TRACEX(4, "%s(): return %d\n", name, rc);
  return rc;
}

// The frame's checks, then dst (0: none) write-locked and the others
// read-locked: the session number, or a status with nothing held.
int begin_call(ColFrame& fr, ColLockSet& locks, CID dst, std::initializer_list<CID> reads) {
  // The check's non-negative result is the session number, which callers pass on as db to the
  // later calls.
  const int n = fr.check();
  if (n < 0) return n;
  locks.add(dst, LK_WRITE);
  for (CID id : reads) locks.add(id, LK_READ);
  const int rc = col_lockobjs(static_cast<uint32_t>(n), locks);
  // A non-negative lock status is dropped in favour of the session number, so callers need to test
  // only for a negative result.
  return rc < 0 ? rc : n;
}

// A domain argument (0: none): its type, -823 without value index when
// nondx refuses that, or the check's status.
int check_dom(uint32_t db, CID dom, uint32_t keyf, bool nondx_refused) {
  if (dom == 0) return 0;
  // The result packs the domain's type together with the DT_NOINDEX bit. The bit is stripped
  // before returning, so callers can compare the type directly with DT_NATURAL or DT_INTEGER.
  const int r = col_valid_dom(db, dom, keyf);
  if (r < 0) return r;
  if (nondx_refused && (static_cast<uint32_t>(r) & DT_NOINDEX)) return COL_NOINDEX;
  return static_cast<int>(static_cast<uint32_t>(r) & ~DT_NOINDEX);
}

// A domain's vectors for the kernels (id 0: none).
struct DomOpen {
  CSTATS cs{};
  bool open = false;
  // mask: the vectors opened (RSV, ESV, EUV, RUS by default).
  DomOpen(uint32_t db, CID dom, uint32_t mask = 0x0F) {
    // Without a domain nothing is opened, get() returns null and the destructor frees nothing.
    // Kernels such as col_range_i take the null to mean that entities are ordered as they stand.
    if (dom == 0) return;
    col_stats_get(&cs, db, dom, mask);
    open = true;
  }
  ~DomOpen() {
    if (open) col_stats_free(&cs);
  }
  // A copy would free the same opened vectors a second time.
  DomOpen(const DomOpen&) = delete;
  DomOpen& operator=(const DomOpen&) = delete;
  CSTATS* get() { return open ? &cs : nullptr; }
};

// The bases of delta sources read-locked for a scope, unless an argument
// lock already covers them.
class BaseLocks {
 public:
  // Taken after the argument locks and, by scope, dropped before them. The constructor cannot
  // return a status, so a caller has to look at rc() before it reads a base.
  BaseLocks(uint32_t db, std::initializer_list<CID> bases, std::initializer_list<CID> held) : db_(db) {
    for (CID b : bases)
      if (b != 0 && std::find(held.begin(), held.end(), b) == held.end()) set_.add(b, LK_READ);
    rc_ = col_lockobjs(db, set_);
  }
  ~BaseLocks() { col_unlockobjs(db_, set_); }
  BaseLocks(const BaseLocks&) = delete;
  BaseLocks& operator=(const BaseLocks&) = delete;
  int rc() const { return rc_; }

 private:
  uint32_t db_;
  ColLockSet set_;
  int rc_ = 0;
};

// The sources' objects, each opened once whatever roles it plays (closing
// frees the registers of every opening of an object).
class Opened {
 public:
  explicit Opened(uint32_t db) : db_(db) {}
  // Id 0 yields null, the form in which kernels are told that a source has no delta. A repeated id
  // gets the same pointer, so a self-join works on one opening of its column.
  CSTATS* get(CID id) {
    if (id == 0) return nullptr;
    for (auto& [oid, o] : open_)
      if (oid == id) return &o->cs;
    // Each ColOpen lives on the heap, so pointers handed out earlier stay valid when the vector
    // grows and moves its pairs.
    open_.emplace_back(id, std::make_unique<ColOpen>(db_, id));
    return &open_.back().second->cs;
  }

 private:
  uint32_t db_;
  std::vector<std::pair<CID, std::unique_ptr<ColOpen>>> open_;
};

// The frame of a call that writes dst from one source on a selection: dst
// write-locked, the source, selection and domains read-locked,
// col_validate_1, the call's own checks, its statistics, the base of a
// delta read-locked; an EMPTY source or selection empties dst, else the
// kernel runs on the opened objects inside the checkpoint bracket. Traced
// calls write their return line (the entry line is the caller's).
struct RelCall {
  RelCall(const char* nm, bool tr, UINT fnslot) : name(nm), traced(tr), slot(fnslot) {}
  const char* name;
  bool traced;
  UINT slot;
  // Called only after the checks have passed. The functions given here index arrays with a code
  // minus its lowest value, so they depend on the range test having been made.
  std::function<void(CPU_ENV*)> codes;  // the per-code statistics
  template <class Checks, class Kernel>
  int run(CID dst, CID src, CID sel, CID dom1, CID dom2, Checks&& checks, Kernel&& kernel) {
    ColFrame fr(name, false);
    ColLockSet locks;
    const int n = begin_call(fr, locks, dst, {src, sel, dom1, dom2});
    if (n < 0) return ret(n);
    const uint32_t db = static_cast<uint32_t>(n);
    int rc = 0;
    // The descriptor is filled by validation: from here on the source's delta and base, the types
    // and the destination's scope are read from v, not derived again from the ids.
    CIV v = col_civ_src(dst, src, sel, 1, 1);
    rc = col_validate_1(&v);
    if (rc >= 0) rc = checks(v);
    if (rc >= 0) {
      // A call refused by its checks is not counted, while one that later fails in locking or in
      // the kernel is.
      fr.count(slot);
      if (codes) codes(fr.env());
      BaseLocks bl(db, {v.s1delta ? v.s1base : 0}, {dst, src, sel, dom1, dom2});
      rc = bl.rc();
      // A failed base lock does no work but must still reach the unlock below, hence the empty
      // branch in place of a return.
      if (rc < 0) {
      } else if (v.s1typ == CT_EMPTY || v.seltyp == CT_EMPTY) {
        col_store_empty(db, dst, v.dscope, CT_EMPTY);
      } else {
        // Declared ahead of the opened objects so that it is destroyed after them: dst and the
        // sources are closed before the bracket ends.
        ColChange ch(v.dscope);
        ColOpen d(db, dst), sl(db, sel, 0x01);
        Opened op(db);
        rc = kernel(db, &d.cs, op.get(v.s1delta), op.get(v.s1base), sl.cs.RSV);
      }
    }
    // Every path after begin_call has succeeded comes through here, with the base locks already
    // gone by scope.
    col_unlockobjs(db, locks);
    return ret(rc);
  }
  int ret(int rc) const { return traced ? xret(name, rc) : rc; }
};

}  // namespace

// Tells whether emptiness alone settles a join as empty. Codes 145 to 150 need both sides, 151 and
// 152 need only the outer, 153 and 154 only the inner. Codes 155 and 156 are settled only when
// both are empty. With an empty inner side, 147 gives 1 but 151 gives 0, and the kernel has to
// run.
int col_join_ismty(uint32_t oempty, uint32_t iempty, uint32_t what) {
  if (oempty && iempty) return 1;
  if (what >= 145 && what <= 150) return oempty || iempty ? 1 : 0;
  if (what == 151 || what == 152) return oempty ? 1 : 0;
  if (what == 153 || what == 154) return iempty ? 1 : 0;
  return 0;
}

// Collects in T the selected tuples whose values in the two columns satisfy domop. Tuples lacking
// a value in either column never qualify, because both sides are reduced to their valued tuples
// first.
int col_compare(CID dst, CID src1, CID src2, CID sel, CID dom, ARG domop) {
  COL_TRACEX(3, "col_compare(%lu %lu %lu %lu %lu %u): enter\n", crelcall_ul(dst), crelcall_ul(src1), crelcall_ul(src2), crelcall_ul(sel), crelcall_ul(dom), domop);
  static const char* const name = "col_compare";
  ColFrame fr(name, false);
  ColLockSet locks;
  // dst is passed as 0 and so is not locked here; it is written at the end, through col_store_sel.
  const int n = begin_call(fr, locks, 0, {src1, src2, sel, dom});
  if (n < 0) return xret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = 0;
  CIV v = col_civ_src(dst, src1, sel, 1, 1);
  v.src2 = src2;
  v.s2metaf = 1;
  rc = col_validate_2(&v);
  int dtype = 0;
  if (rc < 0) {
  } else if (domop < 1281 || domop > 1286) {
    rc = COL_BADSPECIAL;
  } else if (is_group(v.s1typ) || is_group(v.s2typ)) {
    rc = COL_UNSUPPORTED;
  } else if ((dtype = check_dom(db, dom, 0, true)) < 0) {
    rc = dtype;
  } else if ((rc = col_lists_ready(db, src1, v.s1base)) == 0) {
    rc = col_lists_ready(db, src2, v.s2base);
  }
  // Declared outside the locked part because it is stored after the locks are released. Left
  // empty, it is still a valid result.
  ColTemp T(db);
  if (rc >= 0) {
    fr.count(23);
    fr.env()->stats.compares[domop - 1281]++;
    BaseLocks bl(db, {v.s1delta ? v.s1base : 0, v.s2delta ? v.s2base : 0}, {src1, src2, sel, dom});
    rc = bl.rc();
    // An empty source or selection skips the work, and the untouched T is stored as an empty
    // result.
    if (rc >= 0 && v.s1typ != CT_EMPTY && v.s2typ != CT_EMPTY && v.seltyp != CT_EMPTY) {
      ColTemp S(db);
      const bool same = src2 == src1;
      const uint32_t t1 = col_filter_RSV(S, v.s1delta, v.s1base, sel);
      uint32_t t2 = t1;
      if (!same) {
        ColTemp S2(db);
        // No selection is passed for the second source: S already honours sel, and the
        // intersection carries that over.
        t2 = col_filter_RSV(S2, v.s2delta, v.s2base, 0);
        bit_boolop(S, S, S2, BOOL_AND);
      }
      const uint32_t rusf = t1 == CT_META && t2 == CT_META ? 1 : 0;
      const BITS rows = bit_ones(S);
      COL_TRACEX(6, "col_compare(): rows: %lu\n", crelcall_ul(rows));
      if (same) {
        // A column against itself: every valued tuple, or none.
        if (domop == 1281 || domop == 1283 || domop == 1286) set_assign(T, S);
      } else if (rows != 0) {
        // A nonzero rc means the result is still to be computed. The partitioned kernel is tried
        // only for enough rows, and whenever it does not return 0 the ordinary kernel below does
        // the whole job.
        rc = -1;
        if (rows >= col_mpart_min(268435456))
          rc = col_compare_mpart(db, T, v.s1delta, v.s1base, v.s2delta, v.s2base, S, dom, static_cast<uint32_t>(dtype),
                                 rusf, domop);
        if (rc != 0) {
          Opened op(db);
          CSTATS *ad = op.get(v.s1delta), *ab = op.get(v.s1base), *bd = op.get(v.s2delta), *bb = op.get(v.s2base);
          DomOpen d(db, dom);
          // Equality and its opposite compare entities, so the domain goes only to the kernel for
          // the ordering codes.
          if (domop <= 1282)
            rc = col_compare_eq(T, ad, ab, bd, bb, S, rusf, domop);
          else
            rc = col_compare_lg(T, ad, ab, bd, bb, S, d.get(), static_cast<uint32_t>(dtype), domop);
        }
      }
    }
  }
  col_unlockobjs(db, locks);
  if (rc >= 0) col_store_sel(db, dst, v.dscope, T);
  return xret(name, rc);
}

int col_linearize(CID col, ARG what) {
  COL_TRACEX(3, "col_linearize(%lu %u): enter\n", crelcall_ul(col), what);
  static const char* const name = "col_linearize";
  ColFrame fr(name, false);
  const int n = fr.check();
  if (n < 0) return xret(name, n);
  // Bits 8 and 16 exclude each other, and any bit outside the mask is refused. Both tests come
  // before the lock, so these returns hold nothing.
  if ((what & ~uint32_t{2 | 4 | 8 | 16 | 128}) != 0 || (what & 24) == 24) return xret(name, COL_BADOPTS);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = col_lockcol_i(db, col, LK_WRITE);
  if (rc < 0) return xret(name, rc);
  const int64_t a = col_valid_obj(db, col);
  // On success rc now carries the column's type, which the next tests compare with CT_META_I and
  // CT_EMPTY.
  rc = a < 0 ? static_cast<int>(a) : col_valid_dst(db, col, static_cast<uint64_t>(a), 3);
  if (rc >= 0 && rc != CT_META_I && rc != CT_EMPTY) rc = COL_UNSUPPORTED;
  if (rc >= 0) {
    fr.count(24);
    // Bit 128 is accepted but withheld from the kernel. A call with 128 alone therefore ends with
    // flags 0 and returns 0 without changing the column.
    const uint32_t flags = what & ~uint32_t{128};
    if (flags == 0 || rc == CT_EMPTY) {
      rc = 0;
    } else {
      ColChange ch(attr_scope(static_cast<uint64_t>(a)));
      ColTemp P(db), O(db), E(db);
      ColOpen c(db, col, 0x7F);
      // One number serves as both result and status: negative is an error, anything else is the
      // value stored in the VXV slot below.
      const int64_t pmax = col_linearize_i(P, O, E, &c.cs, flags);
      if (pmax < 0) {
        rc = static_cast<int>(pmax);
      } else {
        // The slots are refilled with the kernel's vectors, and the type becomes CT_META_G only
        // afterwards. After a kernel error neither step is taken and the status is returned.
        col_put_child(c.cs.CRV, CRV_NSV, P);
        col_put_child(c.cs.CRV, CRV_EUV, E);
        col_put_child(c.cs.CRV, CRV_VSV, O);
        VID x = vec_get(c.cs.CRV, CRV_VXV);
        vec_atomic(x, static_cast<UBINT>(pmax));
        vec_free(x);
        col_set_ctype(db, col, CT_META_G);
        if (flags & 8) col_set_flagbit(db, col, ATTR_BYPOS >> ATTR_FLAG_SHIFT);
        rc = 0;
      }
    }
  }
  col_lockcol_i(db, col, LK_RELEASE);
  return xret(name, rc);
}

// Group forms are refused, since col_transpose_i reads a base column's per-tuple map directly. A
// source that is not one-to-one comes back as COL_NOTONETOONE from that kernel.
int col_transpose(CID dst, CID src, CID sel) {
  COL_TRACEX(3, "col_transpose(%lu %lu %lu): enter\n", crelcall_ul(dst), crelcall_ul(src), crelcall_ul(sel));
  RelCall c("col_transpose", true, 25);
  return c.run(
      dst, src, sel, 0, 0, [](const CIV& v) { return is_group(v.s1typ) ? COL_UNSUPPORTED : 0; },
      [](uint32_t db, CSTATS* d, CSTATS* delta, CSTATS* base, CVID selT) {
        return col_transpose_i(db, d, delta, base, selT);
      });
}

int col_map(CID dst, CID tcol, CID ecol, CID sel, ARG what) {
  COL_TRACEX(3, "col_map(%lu %lu %lu %lu %u): enter\n", crelcall_ul(dst), crelcall_ul(tcol), crelcall_ul(ecol), crelcall_ul(sel), what);
  static const char* const name = "col_map";
  ColFrame fr(name, false);
  ColLockSet locks;
  const int n = begin_call(fr, locks, dst, {tcol, ecol, sel});
  if (n < 0) return xret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = 0;
  // Codes 100 to 102 share one kernel and are the ones for which ecol may be 0; the later tests on
  // ecol != 0 and the zero eb exist for them.
  const bool refine = what >= 100 && what <= 102;
  CIV v = col_civ_src(dst, tcol, sel, 1, 1);
  v.src2 = ecol;
  v.s2metaf = 1;
  v.s2nullf = refine ? 1 : 0;
  v.s1_dstf = what == 98 ? 1 : 0;
  v.delerrf = what == 99 ? 0 : 3;
  rc = col_validate_2(&v);
  const uint32_t tt = v.s1typ, et = v.s2typ;
  const bool tdelta = v.s1delta != 0, inplace = dst == tcol;
  if (rc < 0) {
  } else if (what < 97 || what > 103) {
    rc = COL_BADOPTS;
  } else if (ecol != 0 && ecol == tcol) {
    rc = COL_SELISARG;
  } else if ((what == 97 && (tt == CT_META_F || et == CT_META_F)) ||
             (what == 98 && (tt == CT_META_I || is_group(et) || (inplace && (sel != 0 || tt != CT_META_F)))) ||
             (what == 99 && (!tdelta || v.dbase == 0)) ||
             (refine && (tt == CT_META_G || (ecol != 0 && et == CT_META_G))) ||
             (what == 103 && (is_group(tt) || is_group(et)))) {
    // The refusals by code: 97 takes no function on either side; 98 no META_I major and no group
    // form as ecol, and in place only a whole META_F column; 99 needs tcol to be a delta and a
    // nonzero dbase; 100 to 102 take no META_G; 103 takes no group form at all.
    rc = COL_UNSUPPORTED;
  } else if (refine) {
    rc = col_lists_ready(db, tcol, v.s1base);  // the major's groups are its lists
  }
  if (rc >= 0) {
    fr.count(26);
    // The codes run from 97 to 103, so the index is 0 to 6; the range test above has to stay ahead
    // of it.
    fr.env()->stats.maps[what - 97]++;
    BaseLocks bl(db, {tdelta ? v.s1base : 0, v.s2delta ? v.s2base : 0}, {dst, tcol, ecol, sel});
    rc = bl.rc();
    // A missing ecol is not an empty one. An empty ecol empties the result for every code but 98,
    // which passes it on to its kernel.
    const bool ecol_empty = ecol != 0 && et == CT_EMPTY;
    if (rc < 0) {
    } else if (tt == CT_EMPTY || v.seltyp == CT_EMPTY || (ecol_empty && what != 98)) {
      col_store_empty(db, dst, v.dscope, CT_EMPTY);
    } else {
      ColChange ch(v.dscope);
      const CID ed = v.s2delta, eb = ecol == 0 ? 0 : v.s2base;
      switch (what) {
        case 97:
          rc = col_map_tcompose(db, dst, v.s1delta, v.s1base, ed, eb, sel);
          break;
        case 98:
          // Written in place, dst itself is handed over as the base, in step with the rule above
          // that this happens only without a selection.
          rc = col_map_vcompose(db, dst, v.s1delta, inplace ? dst : v.s1base, ed, eb, sel);
          break;
        case 99:
          // Through the delta as a whole: its base takes no part.
          rc = col_map_vcompose(db, dst, 0, tcol, ed, eb, sel);
          // An empty outcome is turned into a META_F column without rows, so dst does not stay
          // CT_EMPTY after this code.
          if (rc >= 0 && attr_ctype(col_get_attrval(db, dst)) == CT_EMPTY) col_empty_i(db, dst, CT_META_F);
          break;
        case 103:
          rc = col_map_equivalence(db, dst, v.s1delta, v.s1base, ed, eb, sel);
          break;
        default: {
          ColOpen d(db, dst), sl(db, sel, 0x01);
          Opened op(db);
          rc = col_map_refine(db, &d.cs, op.get(v.s1delta), op.get(v.s1base), op.get(ed), op.get(eb), sl.cs.RSV, what);
          break;
        }
      }
    }
  }
  col_unlockobjs(db, locks);
  return xret(name, rc);
}

// Extends the composite key of each selected tuple by the ordinal of its entity within vals. The
// first call finds dst empty and creates it; later calls need the same selection. Success returns
// the key's new width in bits.
int col_concat(CID dst, CID src, CID sel, CID vals, ARG shift) {
  COL_TRACEX(3, "col_concat(%lu %lu %lu %lu %u): enter\n", crelcall_ul(dst), crelcall_ul(src), crelcall_ul(sel), crelcall_ul(vals), shift);
  static const char* const name = "col_concat";
  ColFrame fr(name, false);
  ColLockSet locks;
  const int n = begin_call(fr, locks, dst, {src, sel, vals});
  if (n < 0) return xret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = 0;
  CIV v = col_civ_src(dst, src, sel, 1, 0);
  rc = col_validate_1(&v);
  int vt = 0;
  if (rc < 0) {
  } else if (vals != 0 && (vals == sel || vals == src || vals == dst)) {
    rc = COL_SELISARG;
  } else if (v.dtyp != CT_EMPTY && v.dtyp != CT_META_F) {
    rc = COL_BADTYPE;
  } else if (is_group(v.s1typ)) {
    rc = COL_UNSUPPORTED;
  } else if ((vt = col_valid_sel(db, vals)) < 0) {
    rc = vt;
  } else if (vt == CT_EMPTY) {
    rc = COL_BADTYPE;
  } else if (v.s1typ == CT_EMPTY || v.seltyp == CT_EMPTY) {
    // Unlike the other calls here, an empty source or selection is an error and does not empty
    // dst, so keys built by earlier calls survive.
    rc = COL_NOROWS;
  }
  if (rc >= 0) {
    fr.count(27);
    BaseLocks bl(db, {v.s1delta ? v.s1base : 0}, {dst, src, sel, vals});
    rc = bl.rc();
    if (rc >= 0) {
      ColOpen sl(db, sel, 0x01), V(db, vals, 0x01);
      const BITS cntS = bit_ones(sl.cs.RSV), cntV = bit_ones(V.cs.RSV);
      COL_TRACEX(5, "col_concat(): ONES(sel): %lu ONES(vals): %lu shift: %u\n", crelcall_ul(cntS), crelcall_ul(cntV), shift);
      if (v.dtyp == CT_META_F) {
        // The keys so far cover exactly the selected tuples: anything else
        // is the caller's inconsistency.
        ColOpen d(db, dst, 0x01);
        const BITS have = bit_ones(d.cs.RSV);
        if (have != cntS) cor::error("col_concat(): mismatch ONES: %lu/%lu\n", crelcall_ul(have), crelcall_ul(cntS));
        ColTemp X(db);
        // Equal counts alone do not prove equal sets; together with no selected tuple lying
        // outside dst's RSV they do.
        bit_boolop(X, sl.cs.RSV, d.cs.RSV, BOOL_ANDNOT);
        if (bit_ones(X) != 0) cor::error("col_concat(): selT_s: too many TIDs selected\n");
      }
      // Ordinals run from 0 to cntV, one more than vals has members. With 8 members and shift 4
      // the width is 4 + 3 + 1 = 8, since ordinal 8 needs a fourth bit.
      const uint32_t width = shift + col_log2(cntV) + 1;
      if (width >= 63) {
        rc = COL_BADENTITY;  // the key would need 63 bits or more
      } else {
        ColChange ch(v.dscope);
        // E: per selected tuple, the ordinal of its entity within vals (0
        // for a tuple without a value).
        ColTemp N(db), R(db), M(db), E(db);
        rc = col_build_func_i(N, R, M, v.s1delta, v.s1base, sl.cs.RSV);
        if (rc >= 0) {
          vec_remove(E, 2);
          map_create(E, cntS, 4);
          const BITS vals_n = bit_ones(R);
          if (vals_n != 0) {
            cast_T2E(M, V.cs.RSV, nullptr);
            ColTemp X(db), Y(db);
            // M is dense over the valued tuples while E has an element per selected tuple. With
            // tuples 2, 5, 9 selected and only 2 and 9 valued, X is 1 and 3, and E keeps 0 at
            // position 2.
            bit_cntndx(X, sl.cs.RSV, R, 0);
            bit_mask(Y, 1, vals_n);
            col_assign_ents(E, X, M, Y);
          }
          if (v.dtyp == CT_EMPTY) {
            // The first key column starts from all-zero keys on exactly the selected tuples, so
            // the step below treats it like any later one. This block closes dst before it is
            // opened again for its map.
            col_empty_i(db, dst, CT_META_F);
            ColOpen d(db, dst, 0x01);
            col_put_child(d.cs.CRV, CRV_RSV, sl.cs.RSV);
            ColTemp Z(db);
            vec_remove(Z, 2);
            map_createf(Z, cntS, 0, 4);
            col_put_child(d.cs.CRV, CRV_EUV, Z);
          }
          ColOpen d(db, dst, 0x04);
          rc = col_concat_i(d.cs.EUV, E, shift);
          if (rc >= 0) rc = static_cast<int>(width);
        }
      }
    }
  }
  col_unlockobjs(db, locks);
  return xret(name, rc);
}

namespace {

// The ordering calls' checks and frame; the kernel gets the domain open
// (null for a value-coded one: entity order is value order).
template <class Kernel>
int order_call(const char* name, CID dst, CID src, CID sel, CID dom, ARG domop, Kernel&& kernel) {
  RelCall c(name, true, 28);
  // RelCall runs this after the checks, so domop is already known to lie in 113 to 116 and the
  // index in 0 to 3.
  c.codes = [&](CPU_ENV* env) { env->stats.orders[domop - 113]++; };
  // Set by the checks and read by the kernel wrapper. This relies on RelCall running them in that
  // order within one call.
  int dtype = 0;
  return c.run(
      dst, src, sel, dom, 0,
      [&](const CIV& v) {
        if (domop < 113 || domop > 116) return COL_BADORDER;
        if (is_group(v.s1typ)) return COL_UNSUPPORTED;
        dtype = check_dom(v.dbcnum, dom, 0, true);
        return dtype < 0 ? dtype : col_lists_ready(v.dbcnum, v.src1, v.s1base);
      },
      [&](uint32_t db, CSTATS* d, CSTATS* delta, CSTATS* base, CVID selT) {
        DomOpen dm(db, dom != 0 && dtype != DT_NATURAL && dtype != DT_INTEGER ? dom : 0);
        return kernel(db, d, delta, base, selT, dm.get());
      });
}

}  // namespace

// Shares its frame and counter slot with col_order_top; the two differ only in the kernel and its
// groups argument.
int col_order(CID dst, CID src, CID sel, CID dom, ARG domop) {
  COL_TRACEX(3, "col_order(%lu %lu %lu %lu %u): enter\n", crelcall_ul(dst), crelcall_ul(src), crelcall_ul(sel), crelcall_ul(dom), domop);
  return order_call("col_order", dst, src, sel, dom, domop,
                    [&](uint32_t db, CSTATS* d, CSTATS* delta, CSTATS* base, CVID selT, CSTATS* dm) {
                      return col_order_i(db, d, delta, base, selT, dm, domop);
                    });
}

// The groups argument is not checked here but passed to the kernel as it came.
int col_order_top(CID dst, CID src, CID sel, CID dom, ARG domop, uint64_t groups) {
  COL_TRACEX(3, "col_order_top(%lu %lu %lu %lu %u %lu): enter\n", crelcall_ul(dst), crelcall_ul(src), crelcall_ul(sel), crelcall_ul(dom), domop, crelcall_ul(groups));
  return order_call("col_order_top", dst, src, sel, dom, domop,
                    [&](uint32_t db, CSTATS* d, CSTATS* delta, CSTATS* base, CVID selT, CSTATS* dm) {
                      return col_order_top_i(db, d, delta, base, selT, dm, domop, groups);
                    });
}

// Untraced, so there is neither an entry nor a return line. The endpoints are checked under the
// locks, after the domain, and their conversion to entities happens in col_range_i.
int col_range(CID dst, CID src, CID sel, CID dom, VALS* endpoints) {
  RelCall c("col_range", false, 29);
  return c.run(
      dst, src, sel, dom, 0,
      [&](const CIV& v) {
        if (is_group(v.s1typ)) return COL_UNSUPPORTED;
        const int dtype = check_dom(v.dbcnum, dom, 1, true);
        if (dtype < 0) return dtype;
        if (const int r = col_lists_ready(v.dbcnum, v.src1, v.s1base); r < 0) return r;
        return col_valid_vals(endpoints, 1310);
      },
      [&](uint32_t db, CSTATS* d, CSTATS* delta, CSTATS* base, CVID selT) {
        // The domain's type is not kept from the checks because the kernel reads it from the
        // opened object.
        DomOpen dm(db, dom, 0x6F);  // with the value store and trie
        return col_range_i(db, d, delta, base, selT, dm.get(), endpoints);
      });
}

int col_xlate(CID dst, CID src, CID sel, CID sdom, CID xdom) {
  COL_TRACEX(3, "col_xlate(%lu %lu %lu %lu %lu): enter\n", crelcall_ul(dst), crelcall_ul(src), crelcall_ul(sel), crelcall_ul(sdom), crelcall_ul(xdom));
  RelCall c("col_xlate", true, 30);
  int st = 0, xt = 0;
  return c.run(
      dst, src, sel, sdom, xdom,
      [&](const CIV& v) {
        if (is_group(v.s1typ)) return COL_UNSUPPORTED;
        // Passing 0 for both domains is also refused here, as they compare equal.
        if (sdom == xdom) return COL_SAMEDOMS;
        // Unlike ordering and ranges, a translation accepts domains without a value index. Both
        // types are remembered for the kernel.
        if ((st = check_dom(v.dbcnum, sdom, 1, false)) < 0) return st;
        return std::min(xt = check_dom(v.dbcnum, xdom, 1, false), 0);
      },
      [&](uint32_t db, CSTATS* d, CSTATS* delta, CSTATS* base, CVID selT) {
        DomOpen sd(db, sdom), xd(db, xdom);
        return val_xlate_i(db, d, delta, base, selT, sd.get(), xd.get(), static_cast<uint32_t>(st),
                           static_cast<uint32_t>(xt));
      });
}

// Validates each side as a source of its own against the same dst, then chooses one of three
// kernels by the join code and the comparison.
int col_join(CID dst, CID osrc, CID isrc, CID osel, CID isel, CID dom, ARG domop, ARG what) {
  COL_TRACEX(3, "col_join(%lu %lu %lu %lu %lu %lu %u %u): enter\n", crelcall_ul(dst), crelcall_ul(osrc), crelcall_ul(isrc), crelcall_ul(osel), crelcall_ul(isel),
             crelcall_ul(dom), domop, what);
  static const char* const name = "col_join";
  ColFrame fr(name, false);
  ColLockSet locks;
  const int n = begin_call(fr, locks, dst, {osrc, isrc, osel, isel, dom});
  if (n < 0) return xret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = 0;
  CIV o = col_civ_src(dst, osrc, osel, 1, 1), i = col_civ_src(dst, isrc, isel, 1, 1);
  rc = col_validate_1(&o);
  if (rc >= 0) rc = col_validate_1(&i);
  const bool cross = what == 145 || what == 146;
  // A cross product ignores the caller's comparison. Fixing it at 1281 lets the range test pass
  // and keeps the statistics index valid; the domain is not checked for it either.
  if (cross) domop = 1281;
  int dtype = 0;
  if (rc < 0) {
  } else if (what < 145 || what > 156) {
    rc = COL_BADOPTS;
  } else if (domop < 1281 || domop > 1286) {
    rc = COL_BADSPECIAL;
  } else if (o.s1typ == CT_META_G || i.s1typ == CT_META_G) {
    rc = COL_UNSUPPORTED;
  } else if ((o.s1typ == CT_META_I || i.s1typ == CT_META_I) && (cross || domop != 1281)) {
    // Only equality joins work from inverted lists alone.
    rc = COL_UNSUPPORTED;
  } else if (!cross && (dtype = check_dom(db, dom, 0, true)) < 0) {
    rc = dtype;
  } else if ((rc = col_lists_ready(db, osrc, o.s1base)) == 0) {
    rc = col_lists_ready(db, isrc, i.s1base);
  }
  if (rc >= 0) {
    fr.count(31);
    // Both indexes rest on the range tests above: 0 to 5 for the comparison and 0 to 11 for the
    // join code.
    fr.env()->stats.joins[domop - 1281][what - 145]++;
    BaseLocks bl(db, {o.s1delta ? o.s1base : 0, i.s1delta ? i.s1base : 0}, {dst, osrc, isrc, osel, isel, dom});
    rc = bl.rc();
    // A side counts as empty through its column or its selection alike, and col_join_ismty then
    // decides what that means for the join code.
    const uint32_t oempty = o.s1typ == CT_EMPTY || o.seltyp == CT_EMPTY;
    const uint32_t iempty = i.s1typ == CT_EMPTY || i.seltyp == CT_EMPTY;
    if (rc < 0) {
    } else if (col_join_ismty(oempty, iempty, what)) {
      col_store_empty(db, dst, o.dscope, CT_EMPTY);
    } else {
      ColChange ch(o.dscope);
      // A self-join or one selection for both sides: each opened once.
      ColOpen d(db, dst), os(db, osel, 0x01), is(db, isel == osel ? 0 : isel, 0x01);
      // When both sides share a selection, is was opened on id 0, so its vectors must not be used;
      // the outer side's set serves both.
      CVID osv = os.cs.RSV, isv = isel == osel ? os.cs.RSV : is.cs.RSV;
      Opened op(db);
      CSTATS *od = op.get(o.s1delta), *ob = op.get(o.s1base), *id = op.get(i.s1delta), *ib = op.get(i.s1base);
      if (cross) {
        rc = col_join_cp(db, &d.cs, od, ob, id, ib, osv, isv, what);
      } else if (domop <= 1282) {
        rc = col_join_eq(db, &d.cs, od, ob, id, ib, osv, isv, domop, what);
      } else {
        // Only the ordering comparisons open the domain; the cross and equality kernels get none.
        DomOpen dm(db, dom);
        rc = col_join_lg(db, &d.cs, od, ob, id, ib, osv, isv, dm.get(), static_cast<uint32_t>(dtype), domop, what);
      }
    }
  }
  col_unlockobjs(db, locks);
  return xret(name, rc);
}
