// The calls that produce selections: windows of tuples and of ordinals,
// ordinals, samples, new tuple numbers, existence, entity sets, value-set
// selections and set algebra. Each checks, locks, counts, computes its set
// in a temporary and stores it into its destination once every source
// lock is released.
#include <algorithm>
#include <functional>

#include "engine/cpu2/ccalls.h"
#include "engine/tst/terror.h"

namespace {

// Holds only while the types from CT_META to CT_META_I are numbered without another type in
// between.
bool is_meta(uint32_t t) { return t >= CT_META && t <= CT_META_I; }

// The tuples a window or ordinal counts: the RSV of a LOGICAL or META_G
// source (read in place), all tuples (value and null) of the delta/base
// view otherwise.
class Counted {
 public:
  // When the set is read in place, the result belongs to the opened column: it must not be written
  // to and lasts only as long as this object.
  Counted(uint32_t db, const CIV& v)
      : own_(v.s1typ == CT_LOGICAL || v.s1typ == CT_META_G), A_(db), c_(db, own_ ? v.src1 : 0, 0x01) {
    if (!own_) col_meta_allset(A_, v.s1delta, v.s1base);
  }
  operator VID() const { return own_ ? c_.cs.RSV : static_cast<VID>(A_); }

 private:
  // Has to stay the first member: c_ is initialized from it, and members are initialized in the
  // order they are declared.
  bool own_;
  ColTemp A_;
  ColOpen c_;
};

// The frame of a selection call that only reads its source: src, sel and
// vals read-locked, col_validate_1, the call's own checks, its statistics,
// the base of a delta read-locked around the work into a temporary, which
// is stored once every lock is released. Traced calls write their return
// line (their entry line is the caller's).
struct SelCall {
  SelCall(const char* nm, CID d, CID s, CID sl, CID vl, uint32_t mf, uint32_t snf, UINT fnslot)
      : name(nm), dst(d), src(s), sel(sl), vals(vl), metaf(mf), selnulf(snf), slot(fnslot) {}
  const char* name;
  CID dst, src, sel, vals;
  uint32_t metaf, selnulf;
  UINT slot;
  bool traced = false;
  // Optional. A negative result ends the call before anything is locked, so tests placed here may
  // use only the arguments and not the state of a column.
  std::function<int()> pre;                 // checks before the locks
  // Runs after the checks, which have to keep the code within the range the statistics array is
  // indexed by.
  std::function<void(CPU_ENV*)> codes;      // the per-code statistics
  template <class Checks, class Work>
  int run(Checks&& checks, Work&& work) {
    ColFrame fr(name, false);
    const int n = fr.check();
    if (n < 0) return ret(n);
    // A refusal here returns directly, while failures after the locks have to run on to the unlock
    // below.
    if (pre) {
      const int p = pre();
      if (p < 0) return ret(p);
    }
    const uint32_t db = static_cast<uint32_t>(n);
    ColLockSet locks;
    locks.add(src, LK_READ);
    locks.add(sel, LK_READ);
    locks.add(vals, LK_READ);
    int rc = col_lockobjs(db, locks);
    if (rc < 0) return ret(rc);
    CIV v = col_civ_src(dst, src, sel, metaf, selnulf);
    rc = col_validate_1(&v);
    if (rc >= 0) rc = checks(v);
    // Lives outside the block with the base lock, since it is stored after all locks are gone.
    // Work that returns 0 without filling it produces an empty selection.
    ColTemp T(db);
    if (rc >= 0) {
      fr.count(slot);
      if (codes) codes(fr.env());
      // Held just for this block, so the base is released ahead of the argument locks.
      ColBaseLock bl(db, v.s1delta, v.s1base);
      rc = bl.rc();
      // The work receives T by its vector and must not store dst itself; a negative status keeps
      // the store below from happening.
      if (rc >= 0) rc = work(db, v, static_cast<VID>(T));
    }
    col_unlockobjs(db, locks);
    if (rc >= 0) col_store_sel(db, dst, v.dscope, T);
    return ret(rc);
  }
  int ret(int rc) const {
    if (traced) COL_TRACEX(4, "%s(): return %d\n", name, rc);
    return rc;
  }
};

// The lowest position of 1..last + 1 not in v (ones members): members 1..g-1
// are exactly 1..g-1 below the gap g.
POSN lowest_gap(CVID v, BITS ones) {
  // Member i of a set is at least i, and once a number is missing each later member exceeds its
  // position. That makes the test monotonic and allows a binary search.
  if (ones == 0) return 1;
  // If the last member equals the count there is no hole, as in 1, 2, 3, and the next number is
  // the answer.
  if (bit_index2(v, ones) == ones) return ones + 1;
  // For 1, 2, 4, 7 the search tries position 2, whose member is 2, and moves lo to 3; position 3
  // holds 4, so hi becomes 3 and the gap is 3.
  BITS lo = 1, hi = ones;
  while (lo < hi) {
    const BITS mid = lo + (hi - lo) / 2;
    if (bit_index2(v, mid) > mid)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

// A finish of 0 means up to COL_MAXID. It reads no source column, so the arguments are tested
// before dst is even looked up.
int col_mask(CID dst, TID start, TID finish) {
  ColFrame fr("col_mask", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (start == 0) return COL_TUPLEZERO;
  if (start > COL_MAXID || finish > COL_MAXID) return COL_BADTUPLE;
  if (finish != 0 && finish < start) return COL_FINISHLOW;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, dst);
  if (a < 0) return static_cast<int>(a);
  const int t = col_valid_dst(db, dst, static_cast<uint64_t>(a), 3);
  if (t < 0) return t;
  fr.count(14);
  ColTemp T(db);
  // Both ends are inclusive: 5 to 8 gives a count of 4. The bounds tested above keep the
  // subtraction from wrapping.
  bit_mask(T, start, (finish == 0 ? COL_MAXID : finish) - start + 1);
  col_store_sel(db, dst, attr_scope(static_cast<uint64_t>(a)), T);
  return 0;
}

// start and rows count tuples, not tuple numbers. On a source holding 3, 5, 8, 9, start 2 with 2
// rows gives 5 and 8.
int col_count(CID dst, CID src, TID start, uint32_t rows) {
  SelCall c("col_count", dst, src, 0, 0, 0, 1, 15);
  return c.run(
      [&](const CIV&) {
        if (start == 0) return COL_TUPLEZERO;
        if (start > COL_MAXID) return COL_BADTUPLE;
        if (rows == 0) return COL_NOROWS;
        // There are COL_MAXID + 1 - start positions from start on. Comparing that with rows avoids
        // adding the two, which could overflow.
        return COL_MAXID + 1 - start < rows ? COL_MANYROWS : 0;
      },
      [&](uint32_t db, const CIV& v, VID T) {
        if (v.s1typ == CT_EMPTY) return 0;
        Counted all(db, v);
        const BITS have = bit_ones(all);
        // A start beyond the last tuple is no error and leaves the result empty.
        if (start <= have) {
          ColTemp X(db);
          // The window is cut at the last tuple: with 4 tuples, start 4 and 5 rows, only one
          // position is left.
          bit_mask(X, start, std::min<BITS>(rows, have - start + 1));
          bit_cntndx(T, all, X, 1);
        }
        return 0;
      });
}

// Gives the positions of the selected tuples among the counted ones, the reverse of col_count. For
// a source of 3, 5, 8 and a selection of 5, 8 the result is 2, 3.
int col_number(CID dst, CID src, CID sel) {
  SelCall c("col_number", dst, src, sel, 0, 0, 0, 19);
  return c.run([](const CIV&) { return 0; },
               [&](uint32_t db, const CIV& v, VID T) {
                 if (v.s1typ == CT_EMPTY || v.seltyp == CT_EMPTY) return 0;
                 Counted all(db, v);
                 ColOpen s(db, sel, 0x01);
                 bit_cntndx(T, all, s.cs.RSV, 0);
                 return 0;
               });
}

int col_sample(CID dst, CID src, uint64_t num, uint64_t den, ARG what) {
  SelCall c("col_sample", dst, src, 0, 0, 0, 1, 16);
  return c.run(
      [&](const CIV&) {
        if (what < 241 || what > 243) return COL_BADOPTS;
        if (num == 0) return COL_NOROWS;
        // Code 241 takes no den, 242 needs num below den, and 243 takes either no den or one of at
        // least num. A num of 0 was already refused.
        return (what == 241 && den != 0) || (what == 242 && num >= den) || (what == 243 && den != 0 && den < num)
                   ? COL_MANYROWS
                   : 0;
      },
      [&](uint32_t db, const CIV& v, VID T) {
        if (v.s1typ == CT_EMPTY) return 0;
        Counted all(db, v);
        col_sample_i(T, all, num, den, what);
        return 0;
      });
}

// Adds the lowest free number to the column itself and returns it. Errors travel in the same
// return value, encoded by col_status_id, so a caller has to tell the two apart.
TID col_allocate1(CID col) {
  ColFrame fr("col_allocate1", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = col_lockcol_i(db, col, LK_WRITE);
  if (rc < 0) return col_status_id(rc);
  const int64_t a = col_valid_obj(db, col);
  const int t = a < 0 ? static_cast<int>(a) : col_valid_src(static_cast<uint64_t>(a));
  TID r;
  if (t < 0) {
    r = col_status_id(t);
  } else if (t != CT_EMPTY && t != CT_LOGICAL) {
    r = col_status_id(COL_BADSEL);
  } else {
    fr.count(17);
    ColChange ch(attr_scope(static_cast<uint64_t>(a)));
    // An empty column is made CT_LOGICAL before it is opened, because the new number is set
    // directly in its RSV.
    if (t == CT_EMPTY) col_empty_i(db, col, CT_LOGICAL);
    ColOpen c(db, col, 0x01);
    const BITS ones = bit_ones(c.cs.RSV);
    // With every number up to COL_MAXID in use there is no gap to find, and the search below would
    // answer COL_MAXID + 1.
    if (ones >= COL_MAXID) {
      r = col_status_id(COL_NOROOM);
    } else {
      r = lowest_gap(c.cs.RSV, ones);
      bit_setclr(c.cs.RSV, r, 1);
    }
  }
  col_lockcol_i(db, col, LK_RELEASE);
  return r;
}

// The new numbers are added to src and also stored alone into dst. src is both read and written,
// so it is write-locked.
int col_allocate(CID dst, CID src, uint64_t rows, ARG what) {
  ColFrame fr("col_allocate", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  ColLockSet locks;
  locks.add(src, LK_WRITE);
  int rc = col_lockobjs(db, locks);
  if (rc < 0) return rc;
  CIV v = col_civ_src(dst, src, 0, 0, 1);
  rc = col_validate_1(&v);
  if (rc < 0) {
  } else if (rows == 0) {
    rc = COL_NOROWS;
  } else if (rows > COL_MAXID) {
    rc = COL_MANYROWS;
  } else if (what != 321 && what != 322) {
    rc = COL_BADOPTS;
  } else if (v.s1typ != CT_EMPTY && v.s1typ != CT_LOGICAL) {
    rc = COL_BADSEL;
  }
  ColTemp N(db);
  if (rc >= 0) {
    fr.count(17);
    // O is the member count and F the highest member; both stay 0 for an empty source, which lets
    // the arithmetic below treat it like any other.
    BITS O = 0;
    POSN F = 0;
    if (v.s1typ == CT_LOGICAL) {
      ColOpen s(db, src, 0x01);
      O = bit_ones(s.cs.RSV);
      F = bit_final(s.cs.RSV);
    }
    // Code 321 numbers from the highest member up: its room is above F,
    // not above the member count.
    if (COL_MAXID - (what == 321 ? F : O) < rows) {
      rc = COL_NOROOM;
    } else {
      ColChange ch(attr_scope(v.s1attr));
      if (v.s1typ == CT_EMPTY) col_empty_i(db, src, CT_LOGICAL);
      ColOpen s(db, src, 0x01);
      if (what == 321) {
        // Code 321 leaves gaps alone: with F at 6 and 2 rows it takes 7 and 8.
        bit_mask(N, F + 1, rows);
      } else {
        // The gaps below F first, then the numbers above F up to O + rows
        // members.
        const POSN upto = O + rows < F ? F : O + rows;
        bit_mask(N, 1, upto);
        if (O != 0) bit_boolop(N, N, s.cs.RSV, BOOL_ANDNOT);
        // The span up to F can hold more gaps than asked for. Cutting at the rows-th free number
        // keeps the lowest: 3, 4, 5 for 2 rows is cut at 4.
        if (bit_ones(N) > rows) {
          ColTemp K(db);
          bit_mask(K, 1, bit_index2(N, rows));
          bit_boolop(N, N, K, BOOL_AND);
        }
      }
      // With no earlier members there is nothing to merge, and N is put in place as the whole set.
      if (O != 0)
        bit_boolop(s.cs.RSV, s.cs.RSV, N, BOOL_OR);
      else
        col_put_child(s.cs.CRV, CRV_RSV, N);
    }
  }
  col_unlockobjs(db, locks);
  if (rc >= 0) col_store_sel(db, dst, v.dscope, N);
  return rc;
}

int col_exist(CID dst, CID src, ARG what) {
  SelCall c("col_exist", dst, src, 0, 0, 1, 1, 18);
  c.codes = [&](CPU_ENV* env) { env->stats.exists[what - 49]++; };
  return c.run([&](const CIV&) { return what < 49 || what > 54 ? COL_BADOPTS : 0; },
               [&](uint32_t, const CIV& v, VID T) {
                 // A positive status from the kernel is reported as 0, so callers see either 0 or
                 // an error.
                 return v.s1typ == CT_EMPTY ? 0 : std::min(0, col_exist_i(T, v.s1delta, v.s1base, what));
               });
}

// The result is a set of entities, not of tuples, stored like any other selection.
int col_entities(CID dst, CID src, CID sel) {
  COL_TRACEX(3, "col_entities(%lu %lu %lu): enter\n", static_cast<unsigned long>(dst),
             static_cast<unsigned long>(src), static_cast<unsigned long>(sel));
  SelCall c("col_entities", dst, src, sel, 0, 1, 1, 20);
  c.traced = true;
  return c.run(
      [](const CIV& v) { return v.s1typ == CT_META_G ? COL_UNSUPPORTED : col_lists_ready(v.dbcnum, v.src1, v.s1base); },
               [&](uint32_t db, const CIV& v, VID E) {
                 if (v.s1typ == CT_EMPTY || v.seltyp == CT_EMPTY) return 0;
                 ColTemp T(db);
                 const uint32_t ctype = col_filter_RSV(T, v.s1delta, v.s1base, sel);
                 const BITS cnt = bit_ones(T);
                 bool whole = false;
                 if (v.s1delta == 0 && ctype == CT_META) {
                   ColOpen s(db, src, 0x04);
                   // No selected count can exceed the map's length, so equality means that the
                   // selection leaves out no valued tuple.
                   whole = s.cs.EUV != nullptr && cnt == map_length(s.cs.EUV);
                 }
                 // Every valued tuple selected: no tuple set, no partitions.
                 if (whole) return col_entities_i(E, 0, v.s1base, nullptr, ctype);
                 // The partitioned kernel is used only from a minimum number of tuples. If it is
                 // not tried, or returns anything but 0, the ordinary kernel computes the result.
                 int rc = -1;
                 if (cnt >= col_mpart_min(201326592)) rc = col_entities_mpart(db, E, v.s1delta, v.s1base, T, ctype);
                 if (rc != 0) rc = col_entities_i(E, v.s1delta, v.s1base, T, ctype);
                 return rc;
               });
}

int col_select(CID dst, CID src, CID sel, CID vals, ARG what) {
  COL_TRACEX(3, "col_select(%lu %lu %lu %lu %u): enter\n", static_cast<unsigned long>(dst),
             static_cast<unsigned long>(src), static_cast<unsigned long>(sel), static_cast<unsigned long>(vals), what);
  SelCall c("col_select", dst, src, sel, vals, 1, 1, 21);
  c.traced = true;
  // vals may be the source column but neither the destination nor the selection.
  c.pre = [&] {
    if (what != 65 && what != 66) return COL_BADOPTS;
    return vals != 0 && (dst == vals || sel == vals) ? COL_SELISARG : 0;
  };
  c.codes = [&](CPU_ENV* env) { env->stats.cselects[what - 65]++; };
  int vt = 0;
  return c.run(
      [&](const CIV& v) {
        vt = col_valid_sel(v.dbcnum, vals);
        return vt < 0 ? vt : col_lists_ready(v.dbcnum, v.src1, v.s1base);
      },
      [&](uint32_t db, const CIV& v, VID T) {
        if (v.s1typ == CT_EMPTY || v.seltyp == CT_EMPTY || vt == CT_EMPTY) return 0;
        ColTemp S(db), used(db), E(db);
        // Without a delta the source's own set is its tuples: it is opened
        // once, and sel after it unless it is the source itself.
        const bool whole = v.s1delta == 0 && sel != v.s1base;
        if (!whole) {
          col_filter_RSV(S, v.s1delta, v.s1base, 0);
          if (sel != 0) {
            ColOpen s(db, sel, 0x01);
            bit_boolop(S, S, s.cs.RSV, BOOL_AND);
          }
        }
        ColOpen d(db, v.s1delta), b(db, v.s1base), V(db, vals, 0x01);
        if (whole) {
          ColOpen s(db, sel, 0x01);
          set_on(S, b.cs.RSV, sel != 0 ? s.cs.RSV : nullptr);
          // A null set passed to set_on stands for no selection and would let every tuple through.
          // A selection that was given but has no set must instead select nothing.
          if (sel != 0 && s.cs.RSV == nullptr) vec_atomic(S, 0);
        }
        CSTATS* dcs = v.s1delta != 0 ? &d.cs : nullptr;
        const uint32_t ctype = v.s1delta != 0 ? d.cs.ctype : b.cs.ctype;
        bool all = false;
        uint32_t rusf = 0;
        if (ctype == CT_META_F) {
          // For a META_F column the entities in use are not consulted; the members of vals are
          // taken as they are, and the shortcut for all entities does not apply.
          set_assign(E, V.cs.RSV);
        } else {
          set_assign(used, b.cs.ESV);
          if (dcs != nullptr && set_ones(d.cs.ESV) != 0) bit_boolop(used, used, d.cs.ESV, BOOL_OR);
          bit_boolop(E, used, V.cs.RSV, BOOL_AND);
          // If vals covers every entity in use, the result is S and no map has to be scanned.
          // Entities 1, 2, 3 in use against vals of 1, 2, 3, 9 is such a case.
          all = bit_ones(E) == bit_ones(used);
          if (all) {
          } else if (ctype != CT_META) {
            rusf = 2;
          } else {
            // The vectors of whichever part has the longer entity map.
            const CSTATS& p = dcs != nullptr && set_ones(d.cs.RSV) > set_ones(b.cs.RSV) ? d.cs : b.cs;
            rusf = col_select_path(p.RSV, p.EUV, S, p.ESV, p.RUS, E);
          }
        }
        const BITS cntT = bit_ones(S);
        // Partitioning also depends on the path chosen: never for rusf 1, and for rusf 2 only with
        // at least 6 entities.
        const bool partf = !all && rusf != 1 && cntT >= col_mpart_min(100663296) && (rusf != 2 || bit_ones(E) >= 6);
        COL_TRACEX(4, "col_select(): cntT_s: %lu partf: %u rusf: %u\n", static_cast<unsigned long>(cntT),
                   partf ? 1u : 0u, rusf);
        int rc = 0;
        if (all) {
          set_assign(T, S);
        } else {
          rc = -1;
          if (partf) rc = col_select_mpart(db, T, v.s1delta, v.s1base, S, E, rusf);
          if (rc != 0) rc = col_select_i(T, dcs, &b.cs, S, E, rusf);
        }
        // The value tuples of the selection outside the result; nulls never.
        if (rc >= 0 && what == 66) bit_boolop(T, S, T, BOOL_ANDNOT);
        return rc;
      });
}

// Both sources must be selections or both value columns, with an empty one fitting either. When
// dst is also a source, the result replaces that source's set directly.
int col_setop(CID dst, CID src1, CID src2, ARG setop) {
  ColFrame fr("col_setop", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (setop < 81 || setop > 84) return COL_BADSETOP;
  // Two empty ids are let through; only a real column given twice is refused.
  if (src1 != 0 && src1 == src2) return COL_SELISARG;
  const uint32_t db = static_cast<uint32_t>(n);
  const bool in1 = dst == src1, in2 = dst == src2;
  ColLockSet locks;
  // A source that is also the destination is write-locked from the start, because the result is
  // written into it before the locks are released.
  locks.add(src1, in1 ? LK_WRITE : LK_READ);
  locks.add(src2, in2 ? LK_WRITE : LK_READ);
  int rc = col_lockobjs(db, locks);
  if (rc < 0) return rc;
  int t1 = 0, t2 = 0;
  uint64_t da = 0, a1 = 0, a2 = 0;
  const int64_t a = col_valid_obj(db, dst);
  rc = a < 0 ? static_cast<int>(a) : col_valid_dst(db, dst, static_cast<uint64_t>(a), 3);
  if (rc >= 0) {
    da = static_cast<uint64_t>(a);
    const int64_t w = col_valid_obj(db, src1);
    t1 = w < 0 ? static_cast<int>(w) : col_valid_src(static_cast<uint64_t>(w));
    if (t1 < 0) rc = t1;
    a1 = static_cast<uint64_t>(w);
  }
  if (rc >= 0) {
    const int64_t w = col_valid_obj(db, src2);
    t2 = w < 0 ? static_cast<int>(w) : col_valid_src(static_cast<uint64_t>(w));
    if (t2 < 0) rc = t2;
    a2 = static_cast<uint64_t>(w);
  }
  const bool m1 = is_meta(static_cast<uint32_t>(t1)), m2 = is_meta(static_cast<uint32_t>(t2));
  if (rc < 0) {
  } else if ((t1 == CT_LOGICAL && m2) || (t2 == CT_LOGICAL && m1)) {
    rc = COL_SELWITHMETA;
  } else if ((in1 || in2) && (m1 || m2)) {
    rc = COL_INPLACEMETA;
  }
  ColTemp T(db);
  if (rc >= 0) {
    fr.count(22);
    fr.env()->stats.setops[setop - 81]++;
    // A base is looked up only for a value column that is a delta. It stays 0 otherwise, which
    // later decides whether the source is passed as a delta with its base or as a base alone.
    const CID b1 = m1 && (a1 & ATTR_HASBASE) ? col_get_basecol(db, src1) : 0;
    const CID b2 = m2 && (a2 & ATTR_HASBASE) ? col_get_basecol(db, src2) : 0;
    // The bases of delta sources, read-locked unless an argument already is.
    ColLockSet bases;
    for (CID b : {b1, b2})
      if (b != 0 && b != src1 && b != src2) bases.add(b, LK_READ);
    rc = col_lockobjs(db, bases);
    if (rc >= 0) {
      // An empty source is handed on as id 0. Two empty sources have no type to go by and take the
      // selection path.
      const CID s1 = t1 == CT_EMPTY ? 0 : src1, s2 = t2 == CT_EMPTY ? 0 : src2;
      if (t1 == CT_LOGICAL || t2 == CT_LOGICAL || (s1 == 0 && s2 == 0))
        rc = col_setop_logical(T, s1, s2, setop);
      else
        rc = col_setop_meta(T, b1 != 0 ? s1 : 0, b1 != 0 ? b1 : s1, b2 != 0 ? s2 : 0, b2 != 0 ? b2 : s2, setop);
      col_unlockobjs(db, bases);
    }
    // This happens while the source is still write-locked, unlike the store at the end, which
    // waits for the unlock.
    if (rc >= 0 && (in1 || in2)) {
      // In place: the source holds the result itself, no result generation.
      ColChange ch(attr_scope(da));
      if (bit_ones(T) == 0) {
        col_empty_i(db, dst, CT_EMPTY);
      } else {
        // An empty column is made a selection before it is opened, so that there is a set to
        // replace.
        if (static_cast<uint32_t>(in1 ? t1 : t2) == CT_EMPTY) col_empty_i(db, dst, CT_LOGICAL);
        ColOpen d(db, dst, 0x01);
        col_put_child(d.cs.CRV, CRV_RSV, T);
      }
    }
  }
  col_unlockobjs(db, locks);
  if (rc >= 0 && !in1 && !in2) col_store_sel(db, dst, attr_scope(da), T);
  return rc;
}
