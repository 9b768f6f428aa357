// The basic column calls: create and remove columns, set their prototype,
// copy or delete tuples, give up leading positions, and read or write one
// tuple. Each checks, locks, counts and then works, itself where no operator
// kernel is needed, else through ckern.h.
#include <atomic>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cmpart.h"
#include "engine/tst/terror.h"

namespace {

// Null unless a hook is set; called with the name of the column call.
std::atomic<void (*)(const char*)> g_work_hook{nullptr};

bool is_group(int t) { return t == CT_META_G || t == CT_META_I; }
bool has_bit(CVID v, POSN p) { return v != nullptr && bit_pos2cnt(v, p) != 0; }

// The first tuple of a set, 0 when none (or no vector).
POSN first_of(CVID v) { return v == nullptr || bit_ones(v) == 0 ? 0 : bit_index2(v, 1); }

}  // namespace

void col_set_work_hook(void (*hook)(const char*)) { g_work_hook.store(hook); }
void col_work_step(const char* call) {
  // Loaded into a local, so that a hook removed meanwhile is not called through null.
  if (auto* h = g_work_hook.load()) h(call);
}

// Replaces child c of a column by a copy of src. A null src just removes the old contents. The
// register from vec_get has to be given back by vec_free.
void col_put_child(CVID crv, UINT c, CVID src) {
  VID v = vec_get(crv, c);
  vec_remove(v, 2);
  if (src != nullptr) vec_copy(v, src);
  vec_free(v);
}

CID col_create(ARG scope) {
  ColFrame fr("col_create", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (scope < 1 || scope > 3) return col_status_id(COL_BADSCOPE);
  fr.count(1);
  // Any scope: a temporary's id, attribute word and element lie in the
  // permanent column root.
  ColChange ch(1);
  // The column starts as CT_EMPTY and gets its real type with its first contents.
  return col_create_i(static_cast<uint32_t>(n), OBJ_COLUMN, CT_EMPTY, scope);
}

int col_remove(CID col) {
  ColFrame fr("col_remove", false);
  const int n = fr.check();
  if (n < 0) return n;
  fr.count(3);
  const uint32_t db = static_cast<uint32_t>(n);
  ColChange ch(1);  // any scope, as col_create
  return col_remove_i(db, col, OBJ_COLUMN);
}

// Removes the columns whose ids are the tuples of sel. The read lock on sel is held throughout,
// and an EMPTY selection removes nothing.
int col_removesel(CID sel) {
  ColFrame fr("col_removesel", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  if (sel != 0) {
    const int lk = col_lockcol_i(db, sel, LK_READ);
    if (lk < 0) return lk;
  }
  int rc = col_valid_sel(db, sel);
  if (rc == CT_LOGICAL) {
    ColTemp objs(db);
    {
      ColOpen s(db, sel, 0x01);
      // Copied out so that sel is closed again before columns are removed.
      vec_copy(objs, s.cs.RSV);
    }
    // Removing sel itself would wait for ever on this call's own lock.
    if (has_bit(objs, sel)) {
      rc = COL_SELISARG;
    } else {
      ColChange ch(1);
      rc = col_removesel_i(db, objs);
    }
  } else if (rc == CT_EMPTY) {
    rc = 0;
  }
  if (sel != 0) col_lockcol_i(db, sel, LK_RELEASE);
  return rc;
}

// Changes the prototype alone, which decides the type an EMPTY column takes later; present
// contents stay.
int col_promote(CID col, ARG ctype) {
  ColFrame fr("col_promote", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (ctype < CT_LOGICAL || ctype > CT_META_G) return COL_BADTYPE;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return static_cast<int>(a);
  if (attr_otype(static_cast<uint64_t>(a)) != OBJ_COLUMN) return COL_SRCNOTCOL;
  // Indexed by the distance from CT_LOGICAL: that type maps to 2 and CT_META_G, the last, to 3,
  // the group prototype that col_assign tests for.
  static constexpr uint32_t kProto[4] = {2, 0, 1, 3};
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  col_set_proto(db, col, kProto[ctype - CT_LOGICAL]);
  return 0;
}

// Moves all tuples down by rows. For rows = 10 the tuples {11, 14} become {1, 4}, while a tuple at
// 10 or below makes the call fail with nothing changed.
int col_reclaim(CID col, EID rows) {
  COL_TRACE(3, "col_reclaim(%lu %lu): enter\n", static_cast<unsigned long>(col), static_cast<unsigned long>(rows));
  ColFrame fr("col_reclaim", true);
  const int n = fr.check();
  if (n < 0) return fr.ret(n);
  if (rows == 0) return fr.ret(COL_NOROWS);
  if (rows > COL_MAXID) return fr.ret(COL_MANYROWS);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = col_lockcol_i(db, col, LK_WRITE);
  if (rc < 0) return fr.ret(rc);
  const int64_t a = col_valid_obj(db, col);
  rc = a < 0 ? static_cast<int>(a) : col_valid_src(static_cast<uint64_t>(a));
  if (rc == CT_META_G) rc = COL_UNSUPPORTED;
  // From here a positive rc is a type with tuples to shift, and zero or less is the final result.
  if (rc == CT_EMPTY) rc = 0;
  if (rc > 0) {
    fr.count(4);
    const uint32_t t = attr_ctype(static_cast<uint64_t>(a));
    // RSV for every type, NSV for all but logical columns, and the lists just for the two types
    // opened with them; otherwise RUS is expected to be null below.
    const uint32_t mask = 0x01 | (t == CT_LOGICAL ? 0 : 0x10) | (t == CT_META || t == CT_META_I ? 0x08 : 0);
    ColOpen c(db, col, mask);
    // Both sets are tested before either is shifted, so a refusal cannot leave RSV and NSV out of
    // step.
    const POSN f1 = first_of(c.cs.RSV), f2 = first_of(c.cs.NSV);
    if ((f1 != 0 && f1 <= rows) || (f2 != 0 && f2 <= rows)) {
      rc = COL_NOTEMPTYPOS;
    } else if (f1 == 0 && f2 == 0) {
      rc = 0;  // no tuples: nothing to shift
    } else {
      ColChange ch(attr_scope(static_cast<uint64_t>(a)));
      if (f1 != 0) bit_delete_xx(c.cs.RSV, 1, rows);
      if (f2 != 0) bit_delete_xx(c.cs.NSV, 1, rows);
      // The lists name tuples as well, so each is shifted by the same amount, or it would no
      // longer match RSV.
      if (c.cs.RUS != nullptr) {
        const ELT lists = c_length(c.cs.RUS);
        for (ELT k = 1; k <= lists; k++) {
          VID l = vec_get(c.cs.RUS, k);
          bit_delete_xx(l, 1, rows);
          vec_free(l);
        }
      }
      rc = 0;
    }
  }
  col_lockcol_i(db, col, LK_RELEASE);
  return fr.ret(rc);
}

// With dst equal to src this deletes the selected tuples, or all without a selection; otherwise it
// replaces dst by a copy of those tuples. Errors from validation fall through to the common
// unlock.
int col_subset(CID dst, CID src, CID sel) {
  COL_TRACE(3, "col_subset(%lu %lu %lu): enter\n", static_cast<unsigned long>(dst), static_cast<unsigned long>(src),
            static_cast<unsigned long>(sel));
  ColFrame fr("col_subset", true);
  const int n = fr.check();
  if (n < 0) return fr.ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  ColLockSet locks;
  locks.add(dst, LK_WRITE);
  locks.add(src, LK_READ);
  locks.add(sel, LK_READ);
  int rc = col_lockobjs(db, locks);
  if (rc < 0) return fr.ret(rc);
  CIV v = col_civ1(dst, src, sel, dst != src ? 3 : 0);
  rc = col_validate_1(&v);
  const bool emptysel = sel != 0 && v.seltyp == static_cast<uint32_t>(CT_EMPTY);
  if (rc < 0) {
  } else if (dst == src) {
    const int t = static_cast<int>(v.dtyp);
    if (is_group(t) && sel != 0) {
      // Groups cannot lose single tuples: a group column is deleted whole or not at all.
      rc = COL_UNSUPPORTED;
    } else {
      fr.count(5);
      fr.env()->stats.cdeletes[t - CT_EMPTY]++;
      ColChange ch(v.dscope);
      col_work_step("col_subset");
      if (emptysel || t == CT_EMPTY) {
        rc = 0;
      } else if (is_group(t)) {
        col_empty_i(db, dst, CT_EMPTY);
        // A status of its own tells the caller that the group column is now EMPTY.
        rc = COL_EMPTIEDGRP;
      } else if (sel == 0 && v.dbase == 0) {
        // Every tuple goes: the column is left EMPTY.
        col_empty_i(db, dst, CT_EMPTY);
        rc = 0;
      } else {
        // Decided while the column is open, acted on after the block has closed it. A column with
        // a base keeps its type even when both sets are empty.
        bool emptied = false;
        {
          ColOpen d(db, dst);
          ColOpen s(db, sel, 0x01);
          if (t == CT_LOGICAL) {
            rc = col_delete_logical(db, &d.cs, s.cs.RSV);
          } else {
            rc = col_delete_meta(db, &d.cs, s.cs.RSV, static_cast<uint32_t>(t));
            emptied = rc >= 0 && v.dbase == 0 && set_ones(d.cs.RSV) == 0 && set_ones(d.cs.NSV) == 0;
          }
        }
        if (emptied) col_empty_i(db, dst, CT_EMPTY);
      }
    }
  } else if (v.s1typ == static_cast<uint32_t>(CT_META_G)) {
    rc = COL_UNSUPPORTED;
  } else {
    fr.count(5);
    fr.env()->stats.ccopies[v.s1typ - CT_EMPTY]++;
    ColChange ch(v.dscope);
    col_work_step("col_subset");
    if (v.s1typ == static_cast<uint32_t>(CT_EMPTY) || emptysel) {
      // Copying nothing still replaces dst: its old contents go.
      col_empty_i(db, dst, CT_EMPTY);
      rc = 0;
    } else if (v.s1typ == static_cast<uint32_t>(CT_LOGICAL)) {
      ColOpen d(db, dst), s(db, src), sl(db, sel, 0x01);
      rc = col_copy_logical(db, &d.cs, &s.cs, sl.cs.RSV, v.dscope);
    } else {
      // As in col_assign, the base of a delta source is outside the lock set and is locked around
      // the copy.
      if (v.s1delta != 0) rc = col_lockcol_i(db, v.s1base, LK_READ);
      if (rc >= 0) {
        {
          ColOpen d(db, dst), sd(db, v.s1delta), sb(db, v.s1base), sl(db, sel, 0x01);
          rc = col_copy_meta(db, &d.cs, v.s1delta ? &sd.cs : nullptr, &sb.cs, sl.cs.RSV);
        }
        if (v.s1delta != 0) col_lockcol_i(db, v.s1base, LK_RELEASE);
      }
    }
  }
  col_unlockobjs(db, locks);
  return fr.ret(rc);
}

// Gives one tuple, or all tuples of sel, the same entity; entity 0 means null, or not a member in
// a logical column. The tuple argument counts only when sel is 0.
int col_assign1(CID col, CID sel, TID tuple, EID entity) {
  ColFrame fr("col_assign1", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (sel != 0 && sel == col) return COL_SELISARG;
  if (sel == 0 && tuple == 0) return COL_TUPLEZERO;
  if (sel == 0 && tuple > COL_MAXID) return COL_BADTUPLE;
  if (entity > COL_MAXID) return COL_BADENTITY;
  const uint32_t db = static_cast<uint32_t>(n);
  ColLockSet locks;
  locks.add(col, LK_WRITE);
  locks.add(sel, LK_READ);
  int rc = col_lockobjs(db, locks);
  if (rc < 0) return rc;
  int st = CT_LOGICAL;
  if (sel != 0) st = col_valid_sel(db, sel);
  const int64_t a = col_valid_obj(db, col);
  // Either a negative status or the destination's type.
  int t = a < 0 ? static_cast<int>(a) : col_valid_dst(db, col, static_cast<uint64_t>(a), 0);
  if (st < 0) {
    rc = st;
  } else if (t < 0) {
    rc = t;
  } else if (is_group(t)) {
    rc = COL_UNSUPPORTED;
  } else {
    fr.count(9);
    const uint64_t w = static_cast<uint64_t>(a);
    ColChange ch(attr_scope(w));
    rc = 0;
    if (t == CT_EMPTY) {
      if (attr_proto(w) == 3) {
        rc = COL_UNSUPPORTED;
      } else {
        // An EMPTY column takes the type its prototype stands for before the first value goes in;
        // the group prototype has been refused above.
        t = static_cast<int>(proto2type[attr_proto(w)]);
        col_empty_i(db, col, static_cast<uint32_t>(t));
      }
    }
    col_work_step("col_assign1");
    if (rc < 0 || st == CT_EMPTY) {
    } else if (t == CT_LOGICAL) {
      bool emptied;
      {
        ColOpen c(db, col, 0x01);
        if (sel == 0) {
          // A logical column has no values: any nonzero entity sets the bit, 0 clears it.
          bit_setclr(c.cs.RSV, tuple, entity != 0 ? 1 : 0);
        } else {
          ColOpen s(db, sel, 0x01);
          bit_boolop(c.cs.RSV, c.cs.RSV, s.cs.RSV, entity != 0 ? BOOL_OR : BOOL_ANDNOT);
        }
        // Noted while open and acted on after closing, so a logical column without members goes
        // back to CT_EMPTY.
        emptied = bit_ones(c.cs.RSV) == 0;
      }
      if (emptied) col_empty_i(db, col, CT_EMPTY);
    } else if (sel == 0) {
      col_setclr_meta(db, col, tuple, entity);
    } else {
      ColOpen c(db, col), s(db, sel, 0x01);
      // The old values and nulls of these tuples go first, so that what follows can add them as
      // new ones and no tuple ends up in both RSV and NSV.
      rc = col_delete_meta(db, &c.cs, s.cs.RSV, static_cast<uint32_t>(t));
      if (rc >= 0 && entity != 0) {
        ColTemp ents(db);
        // One entry per selected tuple, all with the same entity: three tuples and entity 7 give
        // (7, 7, 7).
        map_createf(ents, bit_ones(s.cs.RSV), entity, 4);
        rc = col_assigncol(&c.cs, s.cs.RSV, ents, 0);
        // Just CT_META keeps lists by entity here, so the new tuples are entered into them too.
        if (rc >= 0 && t == CT_META) rc = col_map2rus(c.cs.ESV, c.cs.RUS, c.cs.RSV, c.cs.EUV, s.cs.RSV);
      } else if (rc >= 0) {
        bit_boolop(c.cs.NSV, c.cs.NSV, s.cs.RSV, BOOL_OR);
      }
    }
  }
  col_unlockobjs(db, locks);
  return rc;
}

// Reads the entity of one tuple; failures come back encoded as an id. A logical column answers 1
// or 0.
EID col_ent1(CID col, TID tuple) {
  ColFrame fr("col_ent1", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (tuple == 0) return col_status_id(COL_TUPLEZERO);
  if (tuple > COL_MAXID) return col_status_id(COL_BADTUPLE);
  const uint32_t db = static_cast<uint32_t>(n);
  const int lk = col_lockcol_i(db, col, LK_READ);
  if (lk < 0) return col_status_id(lk);
  const int64_t a = col_valid_obj(db, col);
  const int t = a < 0 ? static_cast<int>(a) : col_valid_src(static_cast<uint64_t>(a));
  const bool delta = a >= 0 && (static_cast<uint64_t>(a) & ATTR_HASBASE);
  EID r;
  if (t < 0) {
    r = col_status_id(t);
  } else if (is_group(t)) {
    r = col_status_id(COL_UNSUPPORTED);
  } else if (t == CT_EMPTY && !delta) {
    // An EMPTY column without a base has no value for any tuple. An EMPTY delta goes on, since the
    // value may be in its base.
    r = 0;
  } else {
    fr.count(10);
    if (t == CT_LOGICAL) {
      ColOpen c(db, col, 0x01);
      r = has_bit(c.cs.RSV, tuple) ? 1 : 0;
    } else if (delta) {
      // The lock on the delta is held while its base is locked and read, and the base is released
      // first.
      const CID base = col_get_basecol(db, col);
      const int bl = col_lockcol_i(db, base, LK_READ);
      if (bl < 0) {
        r = col_status_id(bl);
      } else {
        r = col_ent1_meta(db, col, base, tuple);
        col_lockcol_i(db, base, LK_RELEASE);
      }
    } else {
      r = col_ent1_meta(db, 0, col, tuple);
    }
  }
  col_lockcol_i(db, col, LK_RELEASE);
  return r;
}

// The reverse of col_ent1: finds the tuple for an entity, through the lists where the column has
// them.
TID col_sel1(CID col, EID entity) {
  ColFrame fr("col_sel1", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (entity == 0) return col_status_id(COL_ENTREQUIRED);
  if (entity > COL_MAXID) return col_status_id(COL_BADENTITY);
  const uint32_t db = static_cast<uint32_t>(n);
  const int lk = col_lockcol_i(db, col, LK_READ);
  if (lk < 0) return col_status_id(lk);
  const int64_t a = col_valid_obj(db, col);
  const int t = a < 0 ? static_cast<int>(a) : col_valid_src(static_cast<uint64_t>(a));
  // The lists of a delta depend on its base too, so the base is passed along. For an invalid
  // column the check is skipped, as a is then no attribute word.
  const int ready = t < 0 ? 0 : col_lists_ready(db, col, (static_cast<uint64_t>(a) & ATTR_HASBASE) ? col_get_basecol(db, col) : 0);
  TID r;
  if (t < 0) {
    r = col_status_id(t);
  } else if (ready < 0) {
    r = col_status_id(ready);
  } else if (t == CT_META_F) {
    // A function column has no lists to look the entity up in.
    r = col_status_id(COL_UNSUPPORTED);
  } else if (t == CT_EMPTY) {
    r = 0;
  } else {
    fr.count(11);
    if (t == CT_LOGICAL) {
      ColOpen c(db, col, 0x01);
      // The entity is not compared here: a logical column gives its tuple if it has exactly one,
      // and COL_SEVERAL for any other count.
      r = bit_ones(c.cs.RSV) == 1 ? bit_index2(c.cs.RSV, 1) : COL_SEVERAL;
    } else if (static_cast<uint64_t>(a) & ATTR_HASBASE) {
      const CID base = col_get_basecol(db, col);
      const int bl = col_lockcol_i(db, base, LK_READ);
      if (bl < 0) {
        r = col_status_id(bl);
      } else {
        r = col_sel1_meta(db, col, base, entity, static_cast<uint32_t>(t));
        col_lockcol_i(db, base, LK_RELEASE);
      }
    } else {
      // A zero in the delta's place means that the column is read by itself.
      r = col_sel1_meta(db, 0, col, entity, static_cast<uint32_t>(t));
    }
  }
  col_lockcol_i(db, col, LK_RELEASE);
  return r;
}
