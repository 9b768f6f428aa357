// Assignment between columns (with renumbering in place and the group
// build), per-group results spread back onto tuples, and the delta calls:
// clone, merge, orphan.
#include <algorithm>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cgroup.h"
#include "engine/tst/terror.h"

namespace {

bool is_group(uint32_t t) { return t == CT_META_G || t == CT_META_I; }
bool has_bit(CVID v, POSN p) { return v != nullptr && bit_pos2cnt(v, p) != 0; }

// Renumbering in place: the column's values, in tuple order, move onto the
// tuples of U (extended past its last tuple, or cut, to as many as it has).
void renumber(uint32_t db, CID col, CVID dselRSV) {
  // Only a CT_META_F column gets here (col_assign refuses in-place work on others), so RSV and NSV
  // are the children that name tuples. EUV stays as it is, because its entries go by tuple order
  // and that order is kept.
  ColOpen c(db, col, 0x11);
  ColTemp A(db), U(db);
  // A copy of the valued and null tuples together. It must stay whole, since the ranks of the
  // nulls are taken against it further down.
  bit_boolop(A, c.cs.RSV, c.cs.NSV, BOOL_OR);
  const BITS a = bit_ones(A);
  vec_copy(U, dselRSV);
  const BITS u = bit_ones(U);
  // Too few target tuples: with U = {3, 5} and four tuples in the column, last is 5 and 6 and 7
  // are added, giving {3, 5, 6, 7}.
  if (u < a) {
    const POSN last = bit_final(U);
    std::vector<BITS> more(a - u);
    for (BITS i = 0; i < a - u; i++) more[i] = last + 1 + i;
    cast_int2bit(U, more.data(), static_cast<UINT>(more.size()), 1);
  } else if (u > a) {
    // Too many: with U = {2, 4, 9} and two tuples, keep is 4 and positions 5 to 9 are cut. A
    // column without tuples has keep 0, which clears U entirely.
    const POSN keep = a == 0 ? 0 : bit_index2(U, a);
    bit_delete_xx(U, keep + 1, bit_final(U) - keep);
  }
  if (bit_ones(c.cs.NSV) == 0) {
    col_put_child(c.cs.CRV, CRV_RSV, U);
    return;
  }
  ColTemp R(db), N(db);
  // Nulls keep their rank. With A = {1, 4, 6} and NSV = {4} the null has rank 2, so for U = {3, 5,
  // 7} N becomes {5} and RSV ends as {3, 7}. N must be taken before U loses its bits, as the ranks
  // count in the full U.
  bit_cntndx(R, A, c.cs.NSV, 0);  // the ranks of the nulls among all tuples
  bit_cntndx(N, U, R, 1);         // the tuples of U at those ranks
  bit_boolop(U, U, N, BOOL_ANDNOT);
  col_put_child(c.cs.CRV, CRV_RSV, U);
  col_put_child(c.cs.CRV, CRV_NSV, N);
}

// The group build of an EMPTY group-prototype destination from a META
// source: options read from dsel's tuples.
int group_build(uint32_t db, CID dst, CVID dselRSV, const CIV& v, CID ssel) {
  // Here dsel is not a set of target tuples: its members are read as option numbers, and other
  // members are ignored.
  const bool o130 = has_bit(dselRSV, 130), o132 = has_bit(dselRSV, 132);
  const bool o136 = has_bit(dselRSV, 136), o144 = has_bit(dselRSV, 144);
  // Tuples {130, 136} give 2 | 8 = 10. Bits 2 and 8 make the destination keep P and pmax, bit 4
  // makes the group count come from O, and bit 8 brings the null tuples into E. 136 and 144 both
  // set bit 8 and exclude each other; they differ in whether E is stored by position or by tuple.
  const uint32_t flags = (o130 ? 2 : 0) | (o132 ? 4 : 0) | (o136 || o144 ? 8 : 0);
  if (flags == 0 || (o136 && o144)) return COL_BADOPTS;
  if (v.dtyp != CT_EMPTY) return COL_BADTYPE;
  if (v.s1typ != CT_META && v.s1typ != CT_META_F) return COL_BADSRCTYPE;
  if (v.s1delta != 0) return COL_SRCDELTA;
  if (ssel != 0) return COL_UNSUPPORTED;
  if (const int rc = col_lists_ready(db, v.src1, 0); rc < 0) return rc;
  // A function column has no lists: the arrays make them with the groups,
  // else they are made from its map as its refinement alone makes them (LE
  // its entities, LR one list each in entity order); the groups are those
  // of the META column with that map either way.
  const bool func = v.s1typ == CT_META_F;
  ColTemp LE(db), LR(db);
  // R: the source's lists, copied beside the direct route's fill.
  ColTemp P(db), O(db), E(db), R(db);
  int64_t pmax = -1;
  bool listed = false;
  // direct: the transposed map made at once, nulls included.
  bool direct = false;
  BITS nulls;
  {
    // Opened with all five parts for the build, and closed at the end of this block; the second
    // half opens the source again with just RSV, RUS and NSV.
    ColOpen s(db, v.src1, 0x1F);
    nulls = bit_ones(s.cs.NSV);
    if (o144 && col_limits.group_direct) {
      // A function column has no lists to copy, so the callback is empty and R is handed over to
      // be filled. In both calls R counts as ready once the route is taken.
      if (func)
        pmax = col_group_direct(P, O, E, &s.cs, flags, {}, R);
      else
        pmax = col_group_direct(P, O, E, &s.cs, flags, [&] { vec_copy(R, s.cs.RUS); });
      // Just -1 means that the direct route declined. Any other negative value is an error, which
      // also sets direct, so that the slower route is skipped and the check on pmax returns the
      // status.
      direct = pmax != -1;
      listed = direct;
    }
    if (!direct) {
      // A local copy of the opened state, in which the type and the lists can be exchanged for the
      // ones made here without changing the source column.
      CSTATS view = s.cs;
      if (func) {
        vec_remove(LR, 0);
        c_create(LR, 0);
        // Without valued tuples LE and LR stay empty, and the linearizing below works on zero
        // lists.
        if (bit_ones(s.cs.RSV) != 0) col_map2rus(LE, LR, s.cs.RSV, s.cs.EUV, s.cs.RSV);
        if (col_abort(db)) return COL_DEADLINE;
        view.ctype = CT_META;
        view.ESV = LE;
        view.RUS = LR;
        view.rus_len = c_length(LR);
      }
      pmax = col_linearize_i(P, O, E, &view, flags);
    }
  }
  // A negative pmax is a status. The destination has not been changed up to here, so an error
  // leaves it EMPTY as it was.
  if (pmax < 0) return static_cast<int>(pmax);
  COL_TRACE(2, "col_assign_metag(): LEN(grpO_s): %lu ONES(grpP_s): %lu LEN(grpEUV): %lu\n",
            static_cast<unsigned long>(map_length(O)), static_cast<unsigned long>(bit_ones(P)),
            static_cast<unsigned long>(map_length(E) - (direct ? nulls : 0)));
  ColTemp T(db);
  {
    ColOpen s(db, v.src1, 0x19);
    // The destination covers null tuples as well, since they form a group of their own; T becomes
    // its RSV.
    bit_boolop(T, s.cs.RSV, s.cs.NSV, BOOL_OR);
    BITS groups;
    if (!(flags & 4)) {
      // P has one bit more than there are valued groups. Three bits therefore mean two groups
      // without nulls; with nulls the third bit counts as the start of the null group, and the
      // count is three.
      groups = nulls == 0 ? bit_ones(P) - 1 : bit_ones(P);
    } else {
      // With bit 4 the groups are counted by the entries of O. The null group goes last and is
      // entered with its first tuple, the lowest in NSV.
      groups = map_length(O);
      if (nulls != 0) {
        const ELT len = map_length(O);
        insertelt(O, len + 1, 1);
        map_put(O, len + 1, bit_index2(s.cs.NSV, 1));
        groups++;
      }
    }
    // L counts the valued entries alone. The direct route has already put the nulls into E, so
    // they are taken off here and added again below. With five valued and two null tuples, a
    // direct E has length 7 and L starts at 5.
    ELT L = map_length(E) - (direct ? nulls : 0);
    if (nulls != 0) {
      if (flags & 8) {
        if (!direct) {
          // The linearized map holds valued tuples alone, so room is made behind them and the
          // nulls follow in tuple order.
          insertelt(E, L + 1, nulls);
          for (BITS k = 1; k <= nulls; k++) map_put(E, L + k, bit_index2(s.cs.NSV, k));
        }
        L += nulls;
        // The null group counts towards the maximum too: if it has more tuples than pmax says,
        // pmax rises to its size.
        pmax = std::max<int64_t>(pmax, static_cast<int64_t>(nulls));
      } else if (flags & 2) {
        L = bit_final(P) + nulls;
      }
      // Closes the null group in P. With bit 8, five valued and two null tuples give L = 7, and
      // bit 8 of P marks the end.
      if (flags & 10) bit_setclr(P, L + 1, 1);
    }
    if (o144) {
      COL_TRACE(2, "col_assign_metag(): transpose begin\n");
      if (!direct) {
        ColTemp X(db), I(db);
        // X is the range 1 to L, the positions that the inverse hands out. For T = {2, 5, 9} and E
        // = (5, 2, 9) the result is I = (2, 1, 3): tuple 2 is at position 2, tuple 5 at position
        // 1.
        if (L) bit_mask(X, 1, L);
        const uint32_t took = col_remap_alloc(db, map_length(E), 0);
        // Per tuple of T (by ordinal) its position: T's tuples need not be
        // 1 to L.
        map_inverse(I, T, X, E);
        // The buffer is given back only if this call was the one that took it.
        if (took) col_bigbuf_free(db);
        vec_remove(E, 0);
        vec_copy(E, I);
      }
      COL_TRACE(2, "col_assign_metag(): transpose done\n");
    }
    {
      // Each group's tuples, as the aggregates and the spread read them:
      // the source's lists in group order, then the null group's.
      ColTemp S(db);
      // The destination's entities are the group numbers 1 to groups, matching the order of the
      // lists in R.
      if (groups) bit_mask(S, 1, groups);
      // The direct route has filled R already; otherwise it is copied from the lists made for a
      // function column or from the source's own.
      if (!listed) vec_copy(R, func ? static_cast<VID>(LR) : s.cs.RUS);
      if (nulls != 0) {
        const ELT lists = c_length(R);
        // The null group's list is appended last, because the null group has the highest number.
        // The element has to exist before vec_get can fetch it.
        insertelt(R, lists + 1, 1);
        VID l = vec_get(R, lists + 1);
        vec_copy(l, s.cs.NSV);
        vec_free(l);
      }
      // Clears the destination and gives it its new type. This has to come before it is opened, so
      // that the children below are put into the new column.
      col_empty_i(db, dst, CT_META_G);
      ColOpen d(db, dst, 0);
      // A temporary destination takes the vectors themselves.
      auto put = [&d, &v](UINT c, CVID src) {
        // In the moving case the source vector is given up, so a vector must not be read again
        // after it has been put; each one here is put once and last.
        if (v.dscope != 3) {
          col_put_child(d.cs.CRV, c, src);
          return;
        }
        VID x = vec_get(d.cs.CRV, c);
        vec_remove(x, 2);
        vec_move_into(x, src);
        vec_free(x);
      };
      put(CRV_RSV, T);
      put(CRV_ESV, S);
      put(CRV_EUV, E);
      put(CRV_RUS, R);
      put(CRV_VSV, O);
      if (flags & 10) {
        // In a group column this child holds the group marks P, not null tuples; the null tuples
        // are in RSV with the rest. The largest group size bound, pmax, goes beside it as a plain
        // number.
        put(CRV_NSV, P);
        VID x = vec_get(d.cs.CRV, CRV_VXV);
        vec_atomic(x, static_cast<UBINT>(pmax));
        vec_free(x);
      }
    }
  }
  col_set_proto(db, dst, 0);
  // Marks that EUV runs by position and names tuples. With option 144 it was inverted to run by
  // tuple, so the mark is left off.
  if ((flags & 8) && !o144) col_set_flagbit(db, dst, ATTR_BYPOS >> ATTR_FLAG_SHIFT);
  return 0;
}

}  // namespace

// Locks the arguments, validates them under those locks, then takes one of three routes: the group
// build, renumbering in place, or a plain assignment by the kernel. After locking, failures are
// carried in rc so that the one unlock at the end is reached.
int col_assign(CID dst, CID dsel, CID src, CID ssel) {
  COL_TRACE(3, "col_assign(%lu %lu %lu %lu): enter\n", static_cast<unsigned long>(dst),
            static_cast<unsigned long>(dsel), static_cast<unsigned long>(src), static_cast<unsigned long>(ssel));
  ColFrame fr("col_assign", true);
  const int n = fr.check();
  if (n < 0) return fr.ret(n);
  // dsel must be a column of its own: it is read while dst is written, and it is opened beside the
  // source and its selection.
  if (dsel != 0 && (dsel == dst || dsel == src || dsel == ssel)) return fr.ret(COL_SELISARG);
  const uint32_t db = static_cast<uint32_t>(n);
  ColLockSet locks;
  locks.add(dst, LK_WRITE);
  locks.add(dsel, LK_READ);
  // A column named twice is entered once, and the write lock on dst covers its use as source or
  // selection.
  if (src != dst) locks.add(src, LK_READ);
  if (ssel != src && ssel != dst) locks.add(ssel, LK_READ);
  int rc = col_lockobjs(db, locks);
  if (rc < 0) return fr.ret(rc);
  CIV v = col_civ1(dst, src, ssel, 0);
  rc = col_validate_1(&v);
  // Holds the type or error status of dsel, not of dst.
  int dst_st = 0;
  if (rc >= 0) {
    if (v.dtyp != CT_EMPTY && (v.dtyp < CT_META || v.dtyp > CT_META_I)) {
      rc = COL_NOLOAD;
    } else if (is_group(v.dtyp) || v.s1typ == CT_META_G) {
      rc = COL_UNSUPPORTED;
    } else if ((v.s1typ == CT_LOGICAL && ssel != 0) || (dst == src && (ssel != 0 || v.s1typ != CT_META_F))) {
      // A logical source cannot be narrowed by ssel, and a column can be assigned to itself only
      // as a whole CT_META_F column, which is what renumber relies on.
      rc = COL_UNSUPPORTED;
    } else if ((dst_st = col_valid_sel(db, dsel)) < 0) {
      rc = dst_st;
    } else if (dst_st == CT_EMPTY) {
      rc = COL_EMPTYDSEL;
    } else if ((ssel != 0 && v.seltyp == CT_EMPTY) || v.s1typ == CT_EMPTY) {
      rc = COL_EMPTYSRC;
    }
  }
  if (rc >= 0) {
    fr.count(6);
    ColChange ch(v.dscope);
    ColOpen ds(db, dsel, 0x01);
    col_work_step("col_assign");
    // Prototype 3 on an EMPTY destination asks for groups. This is tested first, as dsel then
    // carries options instead of tuples.
    if (v.dtyp == CT_EMPTY && attr_proto(v.dstattr) == 3) {
      rc = group_build(db, dst, ds.cs.RSV, v, ssel);
    } else if (dst == src) {
      renumber(db, dst, ds.cs.RSV);
      rc = 0;
    } else {
      // The lock set covers the named columns only. A delta source is read together with its base,
      // so the base is locked here and released below on its own.
      if (v.s1delta != 0) rc = col_lockcol_i(db, v.s1base, LK_READ);
      if (rc >= 0) {
        {
          // The inner block closes these opens before the base lock is released.
          ColOpen d(db, dst), sd(db, v.s1delta), sb(db, v.s1base), ss(db, ssel, 0x01);
          rc = col_assign_meta(&d.cs, ds.cs.RSV, v.s1delta ? &sd.cs : nullptr, &sb.cs, ss.cs.RSV);
        }
        if (v.s1delta != 0) col_lockcol_i(db, v.s1base, LK_RELEASE);
      }
    }
  }
  col_unlockobjs(db, locks);
  return fr.ret(rc);
}

// Tries to build one grouping key from several columns. Besides 0 and negative errors it can
// return 1, meaning that the arguments do not suit this route; the checks that do so come before
// any lock is taken, so dst is then unchanged.
int col_group_key(CID dst, uint32_t n, const CID* srcs, CID sel) {
  COL_TRACE(3, "col_group_key(%lu %u %lu): enter\n", static_cast<unsigned long>(dst), n, static_cast<unsigned long>(sel));
  ColFrame fr("col_group_key", true);
  const int c = fr.check();
  if (c < 0) return fr.ret(c);
  const uint32_t db = static_cast<uint32_t>(c);
  constexpr int kNotTaken = 1;
  if (n < 2 || n > 8 || srcs == nullptr) return fr.ret(kNotTaken);
  const int64_t da = col_valid_obj(db, dst);
  if (da < 0) return fr.ret(static_cast<int>(da));
  int rc = col_valid_dst(db, dst, static_cast<uint64_t>(da), 3);
  if (rc < 0) return fr.ret(rc);
  const uint32_t dt = attr_ctype(static_cast<uint64_t>(da));
  if ((dt != CT_EMPTY && dt != CT_META_F) || dst == sel) return fr.ret(kNotTaken);
  ColLockSet locks;
  locks.add(dst, LK_WRITE);
  for (uint32_t i = 0; i < n; i++) {
    const int64_t a = col_valid_obj(db, srcs[i]);
    if (a < 0) return fr.ret(static_cast<int>(a));
    const int st = col_valid_src(static_cast<uint64_t>(a));
    // Each source must be a whole column with its lists ready: a delta would need its base read
    // too, and dst cannot be its own source.
    if (srcs[i] == dst || (st != CT_META && st != CT_META_F) ||
        (static_cast<uint64_t>(a) & ATTR_HASBASE) || col_lists_ready(db, srcs[i], 0) < 0)
      return fr.ret(kNotTaken);
    // A column twice adds nothing to the groups (and its opens would share
    // registers).
    for (uint32_t j = 0; j < i; j++)
      if (srcs[j] == srcs[i]) return fr.ret(kNotTaken);
    locks.add(srcs[i], LK_READ);
  }
  if (sel != 0) {
    const int st = col_valid_sel(db, sel);
    if (st < 0) return fr.ret(st);
    // An EMPTY selection is turned down here as well, so the kernel gets a selection with real
    // tuples or none at all.
    if (st != CT_LOGICAL) return fr.ret(kNotTaken);
    locks.add(sel, LK_READ);
  }
  rc = col_lockobjs_current(db, locks);
  if (rc < 0) return fr.ret(rc);
  {
    ColChange ch(attr_scope(static_cast<uint64_t>(da)));
    col_work_step("col_group_key");
    fr.count(6);
    // Without sel the major's tuples, its null ones too (a group the key
    // cannot have: not taken).
    ColTemp T(db);
    {
      // Closed before the kernel opens the sources (their opens share
      // registers).
      ColOpen s(db, sel != 0 ? sel : srcs[0], sel != 0 ? 0x01 : 0x11);
      if (sel != 0)
        vec_copy(T, s.cs.RSV);
      else
        bit_boolop(T, s.cs.RSV, s.cs.NSV, BOOL_OR);
    }
    rc = col_group_key_i(db, dst, srcs, n, T);
  }
  col_unlockobjs(db, locks);
  return fr.ret(rc);
}

// Gives every grouped tuple the value its group has in aggr_dst. The result is built in
// temporaries under read locks on the two sources; dst is locked for writing after those are
// released, and only for the final store.
int col_assigngrp(CID dst, CID aggr_dst, CID aggr_src) {
  COL_TRACE(3, "col_assigngrp(%lu %lu %lu): enter\n", static_cast<unsigned long>(dst),
            static_cast<unsigned long>(aggr_dst), static_cast<unsigned long>(aggr_src));
  ColFrame fr("col_assigngrp", true);
  CIV v{};
  v.dst = dst;
  v.src1 = aggr_dst;
  v.src2 = aggr_src;
  v.selnulf = 1;
  v.delerrf = 3;
  v.s1metaf = v.s2metaf = 1;
  int rc = col_validate_2(&v);
  if (rc < 0) return fr.ret(rc);
  if (v.dtyp != CT_EMPTY || (v.s1typ != CT_EMPTY && v.s1typ != CT_META_F) ||
      (v.s2typ != CT_EMPTY && v.s2typ != CT_META_G && v.s2typ != CT_META_I))
    return fr.ret(COL_BADTYPE);
  // No groups or no values: success, and dst stays EMPTY.
  if (v.s1typ == CT_EMPTY || v.s2typ == CT_EMPTY) return fr.ret(0);
  const uint32_t db = v.dbcnum;
  ColLockSet rd;
  rd.add(aggr_dst, LK_READ);
  rd.add(aggr_src, LK_READ);
  rc = col_lockobjs(db, rd);
  if (rc < 0) return fr.ret(rc);
  ColTemp R(db), N(db), EUV(db);
  {
    // Of aggr_dst RSV, EUV and NSV are opened; of aggr_src RSV, EUV and its lists of tuples per
    // group.
    ColOpen ad(db, aggr_dst, 0x15), as(db, aggr_src, 0x0D);
    // Every group column's RSV holds its grouped tuples; a group column's
    // EUV is empty unless it was linearized with positions.
    const uint64_t tups = bit_ones(as.cs.RSV);
    vec_copy(R, as.cs.RSV);
    const bool nullgrps = set_ones(ad.cs.NSV) != 0;
    ColTemp G(db);
    if (nullgrps) {
      // Each valued group's entity at its rank among all groups, 0 elsewhere.
      ColTemp all(db), dpos(db), spos(db);
      // EUV has no entries for null groups, so its index is not the group's rank. With RSV = {1,
      // 3}, NSV = {2} and EUV = (7, 9), dpos is {1, 3}, spos is {1, 2} and G becomes (7, 0, 9).
      bit_boolop(all, ad.cs.RSV, ad.cs.NSV, BOOL_OR);
      bit_cntndx(dpos, all, ad.cs.RSV, 0);
      const BITS k = bit_ones(ad.cs.RSV);
      if (k) bit_mask(spos, 1, k);
      map_create(G, as.cs.rus_len, 4);
      col_assign_ents(G, dpos, ad.cs.EUV, spos);
    }
    col_work_step("col_assigngrp");
    // The kernel spreads the values along the lists of aggr_src. EUV then has one entry per tuple
    // of R, in tuple order, with 0 where the group was null.
    rc = col_assigngrp_i(EUV, nullgrps ? static_cast<VID>(G) : ad.cs.EUV, as.cs.RUS, tups);
    if (rc >= 0 && nullgrps) {
      // Tuples whose group is null move to NSV, their zeros out of EUV.
      const ELT len = map_length(EUV);
      std::vector<BITS> zero;
      std::vector<MVAL> keep;
      keep.reserve(len);
      for (ELT r = 1; r <= len; r++) {
        const MVAL e = map_get(EUV, r);
        if (e == 0)
          zero.push_back(r);
        else
          keep.push_back(e);
      }
      if (!zero.empty()) {
        ColTemp Z(db);
        cast_int2bit(Z, zero.data(), static_cast<UINT>(zero.size()), 0);
        // Entry r belongs to the r-th tuple of R. With R = {2, 5, 8} and EUV = (7, 0, 9) the zero
        // is at rank 2, so N = {5}, R = {2, 8} and EUV = (7, 9). N is taken first because the
        // ranks count in the uncut R.
        bit_cntndx(N, R, Z, 1);
        bit_boolop(R, R, N, BOOL_ANDNOT);
        vec_remove(EUV, 0);
        map_create(EUV, keep.size(), 4);
        for (size_t i = 0; i < keep.size(); i++) map_put(EUV, i + 1, keep[i]);
      }
    }
  }
  col_unlockobjs(db, rd);
  if (rc < 0) return fr.ret(rc);
  rc = col_lockcol_i(db, dst, LK_WRITE);
  if (rc < 0) return fr.ret(rc);
  {
    ColChange ch(v.dscope);
    // Resets dst and types it before the open. N is empty when no group was null, which leaves an
    // empty NSV.
    col_empty_i(db, dst, CT_META_F);
    ColOpen d(db, dst, 0);
    col_put_child(d.cs.CRV, CRV_RSV, R);
    col_put_child(d.cs.CRV, CRV_NSV, N);
    col_put_child(d.cs.CRV, CRV_EUV, EUV);
  }
  col_lockcol_i(db, dst, LK_RELEASE);
  return fr.ret(0);
}

// Makes a new delta. Cloning a plain column yields an empty delta with that column as base;
// cloning a delta yields a second delta on the same base, with the first one's own changes copied.
// Errors come back encoded in the id.
CID col_clone(CID col, CID sel) {
  ColFrame fr("col_clone", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (sel != 0 && sel == col) return col_status_id(COL_SELISARG);
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return col_status_id(a);
  const uint64_t w = static_cast<uint64_t>(a);
  const int t = col_valid_src(w);
  if (t < 0) return col_status_id(t);
  if (is_group(static_cast<uint32_t>(t))) return col_status_id(COL_UNSUPPORTED);
  if (t != CT_EMPTY && t != CT_META && t != CT_META_F) return col_status_id(COL_BADSRCTYPE);
  // Stands for "not empty" when there is no selection, so the copy below is still made.
  int st = CT_LOGICAL;
  if (sel != 0 && (st = col_valid_sel(db, sel)) < 0) return col_status_id(st);
  fr.count(7);
  const bool delta = (w & ATTR_HASBASE) != 0;
  // A delta is never made the base of another, so a reader has to look through one level only.
  const CID base = delta ? col_get_basecol(db, col) : col;
  ColChange ch(attr_scope(w));
  const CID nd = col_create_i(db, OBJ_COLUMN, attr_ctype(w), attr_scope(w));
  int rc = 0;
  // For a plain column there is nothing to copy, as its tuples are reached through the base; an
  // empty delta or selection also leaves the clone without changes.
  if (delta && attr_ctype(w) != CT_EMPTY && st != CT_EMPTY) {
    ColLockSet locks;
    locks.add(nd, LK_WRITE);
    locks.add(col, LK_READ);
    locks.add(sel, LK_READ);
    rc = col_lockobjs(db, locks);
    if (rc >= 0) {
      if (sel != 0) {
        ColOpen d(db, nd), c(db, col), s(db, sel, 0x01);
        rc = col_copy_meta(db, &d.cs, nullptr, &c.cs, s.cs.RSV);  // the delta's own vectors only
      } else {
        // Read-locked: a writer of col would tear the copy.
        ColOpen d(db, nd, 0), c(db, col, 0);
        // Without a selection the children are copied one for one, whatever they hold.
        const ELT kids = c_length(c.cs.CRV);
        for (ELT k = 1; k <= kids; k++) {
          VID s = vec_get(c.cs.CRV, k);
          col_put_child(d.cs.CRV, static_cast<UINT>(k), s);
          vec_free(s);
        }
      }
      col_unlockobjs(db, locks);
    }
  }
  if (rc < 0) {
    // The new id exists already, so a failed lock or copy must remove it or it would be left
    // behind.
    col_remove_i(db, nd, OBJ_COLUMN);
    return col_status_id(rc);
  }
  // Linked to its base once the contents are in place. Flag 0x01 goes with having a base, and
  // col_orphan clears the two together.
  col_set_basecol(db, nd, base);
  col_set_proto(db, nd, attr_proto(w));
  col_set_flagbit(db, nd, 0x01 | ((w & ATTR_FLAG02) ? 0x02 : 0));
  return nd;
}

// Carries the changes held in delta, limited to sel if given, into its base. The attribute word is
// read after locking, and errors run through rc to the common unlock.
int col_merge(CID delta, CID sel) {
  COL_TRACE(3, "col_merge(%lu %lu): enter\n", static_cast<unsigned long>(delta), static_cast<unsigned long>(sel));
  ColFrame fr("col_merge", true);
  const int n = fr.check();
  if (n < 0) return fr.ret(n);
  if (sel != 0 && sel == delta) return fr.ret(COL_SELISARG);
  const uint32_t db = static_cast<uint32_t>(n);
  ColLockSet locks;
  locks.add(delta, LK_READ);
  locks.add(sel, LK_READ);
  int rc = col_lockobjs(db, locks);
  if (rc < 0) return fr.ret(rc);
  const int64_t a = col_valid_obj(db, delta);
  const uint64_t w = static_cast<uint64_t>(a);
  // For a negative status w is no attribute word, so no type is taken from it.
  const uint32_t t = a < 0 ? 0 : attr_ctype(w);
  int st = CT_LOGICAL;
  if (a < 0) {
    rc = static_cast<int>(a);
  } else if (attr_otype(w) != OBJ_COLUMN) {
    rc = COL_SRCNOTCOL;
  } else if (t != CT_EMPTY && (t < CT_META || t > CT_META_I)) {
    rc = COL_BADSRCTYPE;
  } else if (is_group(t) || !(w & ATTR_HASBASE)) {
    rc = COL_NOTDELTA;
  } else if (sel != 0 && (st = col_valid_sel(db, sel)) < 0) {
    rc = st;
  } else if (st == CT_EMPTY) {
    // An empty selection merges nothing and counts as success.
    rc = 0;
  } else {
    fr.count(8);
    const CID base = col_get_basecol(db, delta);
    ColChange ch(attr_scope(w));
    // The base is known only from the locked delta, so its write lock is taken separately and
    // given back before the others.
    rc = col_lockcol_i(db, base, LK_WRITE);
    if (rc >= 0) {
      col_work_step("col_merge");
      {
        ColOpen d(db, delta), b(db, base), s(db, sel, 0x01);
        rc = col_merge_meta(db, &d.cs, &b.cs, s.cs.RSV);
      }
      col_lockcol_i(db, base, LK_RELEASE);
    }
  }
  col_unlockobjs(db, locks);
  return fr.ret(rc);
}

// Turns a delta into an independent column without contents: its own changes are dropped, not
// merged, and the base is not touched.
int col_orphan(CID delta) {
  ColFrame fr("col_orphan", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, delta);
  if (a < 0) return static_cast<int>(a);
  const uint64_t w = static_cast<uint64_t>(a);
  const uint32_t t = attr_ctype(w);
  if (attr_otype(w) != OBJ_COLUMN) return COL_SRCNOTCOL;
  if (t != CT_EMPTY && (t < CT_META || t > CT_META_I)) return COL_BADSRCTYPE;
  if (is_group(t) || !(w & ATTR_HASBASE)) return COL_NOTDELTA;
  if (w & ATTR_LOADFORM) return COL_SRCLOADFORM;
  const int rc = col_lockcol_i(db, delta, LK_WRITE);
  if (rc < 0) return rc;
  ColChange ch(attr_scope(w));
  // The changes make sense only on top of the base, so they are cleared before the link to it is
  // cut.
  const int e = col_empty_i(db, delta, CT_EMPTY);
  col_lockcol_i(db, delta, LK_RELEASE);
  col_set_basecol(db, delta, 0);
  col_clr_flagbit(db, delta, 0x01);
  return e;
}
