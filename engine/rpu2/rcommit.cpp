// Prepare and commit: the conflict check of a transaction against the public
// generations committed since its parent, its instantiation onto the newest
// one, the start of an SQL statement that moves a varying transaction, and
// publishing the committed generation.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

int (*rel_commit_small_gc_hook)(GID parent) = nullptr;

namespace {

constexpr ARG RCOMMIT_SEL_IN = 65, RCOMMIT_EXIST_ANY = 49;
constexpr ARG RCOMMIT_SETOP_INTERSECT = 81, RCOMMIT_SETOP_UNION = 82, RCOMMIT_SETOP_DIFF = 83;
constexpr ARG CHECK_PREPARE = 147, CHECK_STATEMENT = 148;
constexpr ARG KEYS_PREPARE_FIRST = 81, KEYS_STATEMENT = 85, KEYS_PREPARE = 86;
constexpr ARG COMMIT_PLAIN = 209, COMMIT_COLLECT = 210, COMMIT_KEEP = 211;
constexpr ARG PROF_COMMIT = 3, PROF_TRANEND = 4;
constexpr UINT PREPARE_MUTEX = 39;
constexpr EID KIND_REL = 33, KIND_ATT = 34, KIND_DOM = 35, KIND_KEY = 36;

bool rcommit_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rcommit_val_or0(EID v) { return rcommit_is_value(v) ? v : 0; }
GID status_of(int rc) { return static_cast<GID>(static_cast<int64_t>(rc)); }

UINT layer_state() {
  RelLockGuard g(34);
  return rdata.rpu_state;
}

EID rcommit_info(GID gen, EID obj, ARG what) { return rcommit_val_or0(rel_info_i(gen, obj, what)); }
CID col_in(GID gen, AID att) { return rcommit_info(gen, att, WHAT_ATT_REL_COLS); }
CID mask_in(GID gen, RID rel) { return rcommit_info(gen, rel, WHAT_REL_REL_MASKS); }
EID rcommit_at(CID col, TID t) { return col == 0 ? 0 : rcommit_val_or0(rcol_ent1(col, t)); }
bool empty_sel(CID c) { return c == 0 || rcol_empty(c); }
CID delta_base(CID col) { return col == 0 ? 0 : rcommit_val_or0(rcol_info(col, 46)); }

// The objects with an entry other than 0 in col.
void with_entry(CID dst, CID col) {
  if (col == 0) return;
  if (rcol_info(col, 50) == RPU_ETYPE_SEL) {
    rcol_union(dst, col);
    return;
  }
  RelTempSel any;
  rcol_exist(any, col, RCOMMIT_EXIST_ANY);
  ITERCTX c{};
  for (TID t = rcol_foreach_init(any, &c); t != 0; t = rcol_foreach_next(&c))
    if (rcommit_at(col, t) != 0) rcol_ass1(dst, t, 1);
}

bool intersects(CID a, CID b) {
  if (empty_sel(a) || empty_sel(b)) return false;
  RelTempSel t;
  rcol_setop_i(t, a, b, RCOMMIT_SETOP_INTERSECT);
  return !rcol_empty(t);
}

// Whether gen's change set of attribute att holds a tuple.
bool has_changes(GID gen, AID att) { return !empty_sel(rcommit_info(gen, att, WHAT_ATT_REL_CHANGES)); }

void count_op(ARG op) {
  RelLockGuard g(34);
  rprof.op_count_since_mount[op]++;
  rprof.op_count_since_gcinit[op]++;
}

// The deferred key checks; with no key there is nothing to check. enabled:
// the keys the transaction had enabled before it was instantiated.
int check_keys(GID gen, ARG what, CID enabled = 0) {
  if (empty_sel(mask_in(gen, KEY_REL))) return 0;
  return rel_check_keys(0, what == KEYS_PREPARE_FIRST ? 0 : gen, enabled, what);
}

// Whether the read-write transaction of generation gen has written: objects
// of a per-generation system relation or tuples of a user relation created
// or dropped, a key enabled or disabled, a user attribute or a default
// changed.
bool has_written(GID gen) {
  RelTempSel rels;
  with_entry(rels, col_in(gen, REL_REL_MASKCHS));
  bool written = false;
  rel_each(rels, [&](RID r) {
    if (written || empty_sel(rcommit_info(gen, r, WHAT_REL_REL_MASKCHS))) return;
    if (r > RPU_NSYSRELS || rel_sysrel_otype(r) == OT_PERGEN) written = true;
  });
  if (written) return true;
  RelTempSel atts;
  with_entry(atts, col_in(gen, ATT_REL_CHANGES));
  rel_each(atts, [&](AID a) {
    if (written) return;
    if (a > RPU_RESERVED_ATTS || a == ATT_REL_DEFAULTS || a == DOM_REL_DEFAULTS || a == KEY_REL_ENABLED)
      written = has_changes(gen, a);
  });
  return written;
}

// The object kind of a conflict row for each of the four object relations.
EID kind_of(RID obj_rel) {
  switch (obj_rel) {
    case REL_REL: return KIND_REL;
    case ATT_REL: return KIND_ATT;
    case DOM_REL: return KIND_DOM;
    case KEY_REL: return KIND_KEY;
    default: cor::error("rel_record_conflicts(): bad meta-rel %lu\n", static_cast<unsigned long>(obj_rel));
  }
}

// One conflict check over the generations committed after the parent.
class Checker {
 public:
  Checker(GID cur, GID parent, GID cpg) : cur_(cur), parent_(parent), cpg_(cpg) {}
  bool found() const { return found_; }

  void run() {
    created_atts();
    keys();
    for (GID g = cpg_; g != 0 && g != parent_; g = rcommit_at(GEN_REL_PREDS, g)) in_gen(g);
  }

 private:
  void record(RID obj_rel, CID objs, EID obj, ARG type) {
    rel_record_conflicts(obj_rel, objs, obj, type);
    found_ = true;
  }

  // Attributes the transaction created or dropped on a relation that gained
  // tuples since the parent: their columns would lack the new tuples.
  void created_atts() {
    const CID chs = rcommit_info(cur_, ATT_REL, WHAT_REL_REL_MASKCHS);
    if (empty_sel(chs)) return;
    const CID relchs = rcommit_info(cur_, REL_REL, WHAT_REL_REL_MASKCHS);
    rel_each(chs, [&](AID a) {
      RID r = rcommit_info(cur_, a, WHAT_ATT_REL_RELS);
      if (r == 0) r = rcommit_info(parent_, a, WHAT_ATT_REL_RELS);
      if (r == 0 || rcommit_at(relchs, r) != 0) return;
      const CID now = mask_in(cpg_, r), then = mask_in(parent_, r);
      if (now == 0 || now == then) return;
      RelTempSel added;
      rcol_setop_i(added, now, then, RCOMMIT_SETOP_DIFF);
      if (!rcol_empty(added)) record(ATT_REL, 0, a, 481);
    });
  }

  // Keys read that the newest generation no longer enables; keys of the
  // transaction the newest generation lacks.
  void keys() {
    const CID reads = rcommit_info(cur_, rel_reads_att(KEY_REL), WHAT_ATT_REL_TREADS);
    if (!empty_sel(reads)) {
      const CID was = col_in(parent_, KEY_REL_ENABLED), now = col_in(cpg_, KEY_REL_ENABLED);
      RelTempSel lost;
      rel_each(reads, [&](KID k) {
        if (rcommit_at(was, k) != 0 && rcommit_at(now, k) == 0) rcol_ass1(lost, k, 1);
      });
      if (!rcol_empty(lost)) record(KEY_REL, lost, 0, 492);
    }
    const CID mine = mask_in(cur_, KEY_REL);
    if (empty_sel(mine)) return;
    RelTempSel extra;
    const CID theirs = mask_in(cpg_, KEY_REL);
    if (theirs != 0)
      rcol_setop_i(extra, mine, theirs, RCOMMIT_SETOP_DIFF);
    else
      rcol_setop_i(extra, extra, mine, RCOMMIT_SETOP_UNION);
    if (!rcol_empty(extra)) {
      RelTempSel clash;
      rel_select_key_overlaps(clash, extra, cur_, cpg_);
      if (!rcol_empty(clash)) record(KEY_REL, clash, 0, 494);
    }
  }

  void in_gen(GID g) {
    RelTempSel all, reads, eqs;
    with_entry(all, col_in(cur_, ATT_REL_ALLBITS));
    with_entry(reads, col_in(cur_, ATT_REL_TREADS));
    with_entry(eqs, col_in(cur_, ATT_REL_VREADEQS));
    rel_each(all, [&](AID a) {
      if (has_changes(g, a)) record(ATT_REL, 0, a, 485);
    });
    rel_each(reads, [&](AID a) {
      if (a > RPU_NSYSATTS) return;
      const RID sr = rel_sysatt_rel(a);
      if (sr < REL_REL || sr > KEY_REL) return;
      RelTempSel hit;
      const CID chs = rcommit_info(g, sr, WHAT_REL_REL_MASKCHS);
      if (empty_sel(chs)) return;
      rcol_setop_i(hit, rcommit_info(cur_, a, WHAT_ATT_REL_TREADS), chs, RCOMMIT_SETOP_INTERSECT);
      if (!rcol_empty(hit)) record(sr, hit, 0, 482);
    });
    rel_each(reads, [&](AID a) {
      if (a <= RPU_NSYSATTS) return;
      if (intersects(rcommit_info(cur_, a, WHAT_ATT_REL_TREADS), rcommit_info(g, a, WHAT_ATT_REL_CHANGES)))
        record(ATT_REL, 0, a, 486);
    });
    rel_each(eqs, [&](AID a) {
      if (a > RPU_NSYSATTS) return;
      if (a != ATT_REL_RELS && a != ATT_REL_DOMS) cor::error("rel_add_conflict(): inconsistent objconst conflict\n");
      RelTempSel vals;
      equal_values(vals, g, a, rcommit_info(g, ATT_REL, WHAT_REL_REL_MASKCHS));
      if (!rcol_empty(vals)) record(a == ATT_REL_RELS ? REL_REL : DOM_REL, vals, 0, 483);
    });
    rel_each(eqs, [&](AID a) {
      if (a <= RPU_NSYSATTS) return;
      RelTempSel vals;
      equal_values(vals, g, a, rcommit_info(g, a, WHAT_ATT_REL_CHANGES));
      if (!rcol_empty(vals)) record(ATT_REL, 0, a, 487);
    });
    rel_each(reads, [&](AID a) {
      if (a > RPU_NSYSATTS || !rel_updates_att(a)) return;
      RelTempSel hit;
      const CID chs = rcommit_info(g, a, WHAT_ATT_REL_CHANGES);
      if (empty_sel(chs)) return;
      rcol_setop_i(hit, rcommit_info(cur_, a, WHAT_ATT_REL_TREADS), chs, RCOMMIT_SETOP_INTERSECT);
      if (!rcol_empty(hit)) record(rel_sysatt_rel(a), hit, 0, 484);
    });
  }

  // dst := the values read by equality of attribute a that the newest
  // generation's column holds on the tuples changed.
  void equal_values(CID dst, GID, AID a, CID changed) {
    const CID col = col_in(cpg_, a), read = rcommit_info(cur_, a, WHAT_ATT_REL_VREADEQS);
    if (col == 0 || empty_sel(changed) || empty_sel(read)) return;
    RelTempSel hit;
    col_select(hit, col, changed, read, RCOMMIT_SEL_IN);
    rel_each(hit, [&](TID t) {
      if (const EID v = rcommit_at(col, t); v != 0) rcol_ass1(dst, v, 1);
    });
  }

  GID cur_, parent_, cpg_;
  bool found_ = false;
};

// dst := the objects of sel (attributes or relations) whose entry of code
// what (WHAT_ATT_REL_COLS or WHAT_REL_REL_MASKS) info answers differently in
// generations g1 and g2, neither the caller's. Every object of the database
// is in sel, a few moved: the two generations' columns of the code's system
// attribute are compared whole, and only what differs there is looked up
// one by one, instead of two lookups per object under the commit's locks.
void differing(CID dst, CID sel, GID g1, GID g2, ARG what) {
  const AID att = rel_info_what_att(what);
  const CID m1 = rel_gen_sysatt_col(g1, att), m2 = rel_gen_sysatt_col(g2, att);
  if (m1 == m2 || empty_sel(sel)) return;
  constexpr ARG NOT_EQUAL = 1282, EXIST_VALUE = 50, SETOP_SYMDIFF = 84;
  RelTempSel maybe, held1, held2;
  // A null on one side only, then two values that differ.
  int rc = m1 != 0 ? rcol_exist(held1, m1, EXIST_VALUE) : 0;
  if (rc >= 0 && m2 != 0) rc = rcol_exist(held2, m2, EXIST_VALUE);
  if (rc >= 0) rc = rcol_setop_i(maybe, held1, held2, SETOP_SYMDIFF);
  if (rc >= 0) rc = rcol_setop_i(maybe, maybe, sel, RCOMMIT_SETOP_INTERSECT);
  if (rc >= 0 && m1 != 0 && m2 != 0) {
    RelTempSel other;
    rc = rcol_compare(other, m1, m2, sel, NOT_EQUAL);
    if (rc >= 0) rc = rcol_setop_i(maybe, maybe, other, RCOMMIT_SETOP_UNION);
  }
  rel_each(rc >= 0 ? static_cast<CID>(maybe) : sel, [&](EID o) {
    if (rcommit_info(g1, o, what) != rcommit_info(g2, o, what)) rcol_ass1(dst, o, 1);
  });
}

// Write access to the relations whose columns or masks the newest
// generation changed since the parent.
int access_changed(GID cur, GID parent, GID cpg) {
  RelTempSel both, moved, rels;
  rcol_setop_i(both, mask_in(cur, ATT_REL), mask_in(cpg, ATT_REL), RCOMMIT_SETOP_INTERSECT);
  differing(moved, both, parent, cpg, WHAT_ATT_REL_COLS);
  rel_each(moved, [&](AID a) {
    if (const RID r = rcommit_info(cur, a, WHAT_ATT_REL_RELS); r != 0) rcol_ass1(rels, r, 1);
  });
  if (!rcol_empty(rels))
    if (const int rc = rel_access_vec(rels, 0, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  RelTempSel masks;
  rcol_setop_i(masks, mask_in(cur, REL_REL), mask_in(cpg, REL_REL), RCOMMIT_SETOP_INTERSECT);
  RelTempSel differ;
  differing(differ, masks, parent, cpg, WHAT_REL_REL_MASKS);
  if (rcol_empty(differ)) return 0;
  return rel_access_vec(differ, 0, REL_ACC_REL, REL_ACC_SHARED);
}

// The tuples of attribute a (column mine) the transaction changed.
void changed_tuples(CID dst, GID cur, GID parent, AID a, CID mine) {
  if (const CID chs = rcommit_info(cur, a, WHAT_ATT_REL_CHANGES); chs != 0) {
    rcol_setop_i(dst, dst, chs, RCOMMIT_SETOP_UNION);
    return;
  }
  const RID r = a <= RPU_NSYSATTS ? rel_sysatt_rel(a) : rcommit_info(cur, a, WHAT_ATT_REL_RELS);
  const CID old = col_in(parent, a);
  RelTempSel scope;
  if (const CID m = mask_in(cur, r); m != 0) rcol_setop_i(scope, scope, m, RCOMMIT_SETOP_UNION);
  if (const CID m = mask_in(parent, r); m != 0) rcol_setop_i(scope, scope, m, RCOMMIT_SETOP_UNION);
  rel_each(scope, [&](TID t) {
    if (rcommit_at(mine, t) != rcommit_at(old, t)) rcol_ass1(dst, t, 1);
  });
  if (const CID mchs = rcommit_info(cur, r, WHAT_REL_REL_MASKCHS); mchs != 0) {
    RelTempSel born;
    rcol_setop_i(born, mask_in(cur, r), mchs, RCOMMIT_SETOP_INTERSECT);
    rcol_setop_i(dst, dst, born, RCOMMIT_SETOP_UNION);
  }
}

// Rewrites the current generation's metadata onto the newest generation.
void instantiate(GID cur, GID parent, GID cpg) {
  const CID seed = col_in(cur, ATT_REL_COLS);
  const CID mine_masks = col_in(cur, REL_REL_MASKS);
  RelTempSel both, moved;
  rcol_setop_i(both, mask_in(cur, ATT_REL), mask_in(cpg, ATT_REL), RCOMMIT_SETOP_INTERSECT);
  differing(moved, both, parent, cpg, WHAT_ATT_REL_COLS);
  rel_each(moved, [&](AID a) {
    const CID theirs = col_in(cpg, a), old = col_in(parent, a);
    if (theirs == old || rel_att_not_need_inst(a)) return;
    const CID mine = col_in(cur, a);
    const EID otype = rcommit_info(cur, a, WHAT_ATT_REL_OTYPES);
    if (mine == old) {
      rcol_ass1(seed, a, theirs);
    } else if (mine != 0 && (a < RPU_NSYSATTS || (otype & OT_MATERIALIZED) == 0) && rel_att_need_updates_inst(a)) {
      const bool their_delta = delta_base(theirs) != 0, my_delta = delta_base(mine) != 0;
      if (rel_att_can_be_cloned(a) && !their_delta) {
        // Their changes were folded into the base this column is a delta over.
      } else if (their_delta && !my_delta) {
        rcol_ass1(seed, a, theirs);
      } else {
        RelTempSel changed;
        changed_tuples(changed, cur, parent, a, mine);
        if (a <= RPU_NSYSATTS && rel_att_etype(a) == RPU_ETYPE_SEL)
          rcol_inst_log(mine, theirs, changed);
        else
          rcol_inst_meta(mine, theirs, changed);
      }
    }
    if (rel_att_need_inserts_inst(a)) {
      const CID now = rcommit_at(seed, a);
      const RID r = a <= RPU_NSYSATTS ? rel_sysatt_rel(a) : rcommit_info(cur, a, WHAT_ATT_REL_RELS);
      const CID tm = mask_in(cpg, r), pm = mask_in(parent, r);
      if (now != 0 && now != theirs && tm != 0) {
        RelTempSel added;
        rcol_setop_i(added, tm, pm, RCOMMIT_SETOP_DIFF);
        if (pm == 0) rcol_setop_i(added, added, tm, RCOMMIT_SETOP_UNION);
        if (!rcol_empty(added)) rcol_assign(now, 0, theirs, added);
      }
    }
  });
  RelTempSel rels, differ;
  rcol_setop_i(rels, mask_in(cur, REL_REL), mask_in(cpg, REL_REL), RCOMMIT_SETOP_INTERSECT);
  differing(differ, rels, parent, cpg, WHAT_REL_REL_MASKS);
  rel_each(differ, [&](RID r) {
    const CID theirs = mask_in(cpg, r), old = mask_in(parent, r);
    if (theirs == old) return;
    const CID mine = rcommit_at(mine_masks, r);
    if (mine == old) {
      rcol_ass1(mine_masks, r, theirs);
    } else if ((rcommit_info(cur, r, WHAT_REL_REL_OTYPES) & OT_MATERIALIZED) == 0 && mine != 0) {
      rcol_inst_log(mine, theirs, rcommit_info(cur, r, WHAT_REL_REL_MASKCHS));
    }
  });
  rel_env_update(cur, 1);
}

// Views whose version moved on both sides: the transaction gets its own
// version over the newest generation and its base changes go into the
// dependencies' unapplied sets.
void instantiate_views(GID cur, GID parent, GID cpg) {
  const CID mvds = mask_in(cur, MVD_REL);
  if (empty_sel(mvds)) return;
  RelTempSel views;
  rel_each(mvds, [&](TID d) {
    if (const RID v = rcommit_at(col_in(cur, MVD_REL_DEPRELS), d); v != 0) rcol_ass1(views, v, 1);
  });
  rel_each(views, [&](RID v) {
    const EID pv = rcommit_info(parent, v, WHAT_REL_REL_VERS), cv = rcommit_info(cpg, v, WHAT_REL_REL_VERS);
    if (pv == cv || cv == rcommit_info(cur, v, WHAT_REL_REL_VERS)) return;
    const EID ver = rel_make_own_version(cpg, v);
    rel_each(mvds, [&](TID d) {
      if (rcommit_at(col_in(cur, MVD_REL_DEPRELS), d) != v) return;
      const AID base = rcommit_at(col_in(cur, MVD_REL_BASEATTS), d);
      const CID chs = base != 0 ? rcommit_info(cur, base, WHAT_ATT_REL_CHANGES) : 0;
      if (empty_sel(chs)) return;
      const CID unapplied = rel_create_if_null(cur, d, MVD_REL_UNAPPLIED);
      rcol_union(unapplied, chs);
      if (rcommit_at(col_in(cur, MVD_REL_AGGRBITS), d) != 1) return;
      const CID basis = rel_create_if_null(cur, d, MVD_REL_VIEW_BASIS);
      const RID brel = rcommit_info(cur, base, WHAT_ATT_REL_RELS);
      RelTempSel present, born, fresh;
      rcol_exist(present, basis, RCOMMIT_EXIST_ANY);
      if (const CID mchs = rcommit_info(cur, brel, WHAT_REL_REL_MASKCHS); mchs != 0)
        rcol_setop_i(born, mask_in(cur, brel), mchs, RCOMMIT_SETOP_INTERSECT);
      rcol_setop_i(born, born, present, RCOMMIT_SETOP_DIFF);
      rel_each(born, [&](TID t) { rcol_ass1(basis, t, 0); });
      rcol_setop_i(fresh, chs, present, RCOMMIT_SETOP_DIFF);
      rcol_setop_i(fresh, fresh, born, RCOMMIT_SETOP_DIFF);
      if (const CID old = col_in(parent, base); old != 0 && !rcol_empty(fresh)) rcol_assign(basis, 0, old, fresh);
    });
    rel_unlock_vers_for_conn(0, ver);
  });
}

// A transaction that may no longer commit.
int failed(int rc) {
  rel_set_atype(AT_MUST_ROLLBACK);
  return rc;
}

bool another_prepared() {
  RelLockGuard g(37, 0, 0, "rel_prepare");
  RelTempSel vals, found;
  rcol_ass1(vals, AT_PREPARED, 1);
  rcol_ass1(vals, AT_PREPARED | AT_INSTANTIATING, 1);
  col_select(found, TRAN_REL_ATYPES, rel_mask_col(TRAN_REL), vals, RCOMMIT_SEL_IN);
  return !rcol_empty(found);
}

// A checkpoint of the column layer while the caller holds mutex 40: with
// collector lock 8 shared no generation is re-linked meanwhile, so what it
// writes is never another connection's half-done begin, commit or rollback.
int checkpoint_under40() {
  rel_bggc_access(0, 131, "checkpoint");
  const int rc = rcol_checkpoint();
  rel_bggc_access(0, 137, "checkpoint");
  return rc;
}

// Group commit. A commit publishes a number under mutex 40 once its
// changes are all in memory, then waits, out of mutex 40, until a
// checkpoint begun after that number has ended: one connection leads, the
// others wait for it. Every checkpoint of the layer takes its image under
// mutex 40 and notes the last number published before it
// (rcol_checkpoint, rcol_checkpoint_begin), so a commit it covers is wholly
// on disk once it has ended.
//
// The leader holds mutex 40 only while the image is taken; other
// connections begin, change and commit in memory while it writes and
// syncs, and queue for the next checkpoint. It first waits until every
// writing transaction open when it began to lead has ended (published or
// rolled back) and at least as many commits wait as the last checkpoint
// covered (those connections are likely committing again), at most as long
// as the last checkpoint and the last commit's own work took together: a
// transaction in the middle of its commit needs about the latter to
// publish. Bounded by the checkpoint alone, the wait ran out before any
// could wherever a commit's work outlasts a checkpoint (a slow processor,
// fast storage), and every commit then took a checkpoint of its own after
// waiting in vain. One connection alone never waits.
//
// The next leader comes forward as soon as the current one has its image
// (out of mutex 40, writing): its wait for the writers runs beside the
// current checkpoint's writes and flushes, and it takes its own image only
// once that checkpoint has ended, so images never overlap and the page
// manager's checkpoints follow one another as before. A commit published
// while a checkpoint writes then waits for the rest of it and one more
// checkpoint, not also for the next leader's wait.
struct GroupCommit {
  std::mutex m;
  // Durability, leadership and the end of a checkpoint's writes, for every
  // waiter; publications and writers' ends for the leader alone (waking
  // every waiter at each of them woke seven threads a commit at eight
  // clients, and the waker, holding mutex 40, was preempted by them).
  std::condition_variable cv;
  std::condition_variable lead_cv;
  std::atomic<uint64_t> made{0};
  // The rest under m.
  uint64_t durable = 0;
  uint64_t covered = 0;  // the commits the image of the checkpoint writing covers
  bool writing = false;  // a leader writes and flushes its image
  std::chrono::steady_clock::duration last_time{};
  std::chrono::steady_clock::duration last_commit{};  // its work under mutex 40, up to its publication
  bool leading = false;
  uint64_t epoch = 0;    // leaderships begun
  uint64_t writers = 0;  // open writing transactions
  uint64_t older = 0;    // of them, those begun before the leadership
  uint64_t last_batch = 1;  // commits the last checkpoint made durable
};
GroupCommit& group() {
  static GroupCommit g;
  return g;
}

// The end of a writing transaction counted at its begin; under m.
void writer_ends(GroupCommit& g, RPU_ENV* e) {
  if (!e->conn_group_writer) return;
  e->conn_group_writer = 0;
  if (g.writers > 0) g.writers--;
  if (g.leading && e->conn_group_epoch < g.epoch && g.older > 0) g.older--;
}

// Ends the transaction's count and numbers the commit when it made one (its
// work began at `began`); else the number of the commits it may have read.
uint64_t publish(RPU_ENV* e, bool made, std::chrono::steady_clock::time_point began) {
  GroupCommit& g = group();
  std::lock_guard<std::mutex> l(g.m);
  writer_ends(g, e);
  if (made) g.last_commit = std::chrono::steady_clock::now() - began;
  const uint64_t seq = made ? g.made.fetch_add(1) + 1 : g.made.load();
  if (g.leading) g.lead_cv.notify_one();
  return seq;
}

void wait_durable(uint64_t seq) {
  GroupCommit& g = group();
  std::unique_lock<std::mutex> l(g.m);
  while (g.durable < seq) {
    // Another leads, or the checkpoint writing covers this commit.
    if (g.leading || seq <= std::max(g.covered, g.durable)) {
      g.cv.wait(l);
      continue;
    }
    g.leading = true;
    g.epoch++;
    g.older = g.writers;
    const auto until = std::chrono::steady_clock::now() + g.last_time + g.last_commit;
    while ((g.older != 0 || g.made.load() - std::max(g.covered, g.durable) < g.last_batch) &&
           g.lead_cv.wait_until(l, until) != std::cv_status::timeout) {
    }
    while (g.writing) g.cv.wait(l);
    l.unlock();
    rel_lock(40, 0, 1, "rel_commit");
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t upto = 0;
    rel_bggc_access(0, 131, "checkpoint");
    const int rc = rcol_checkpoint_begin(&upto);
    rel_bggc_access(0, 137, "checkpoint");
    rel_unlock(40, 0, "rel_commit");
    l.lock();
    g.leading = false;
    if (rc == 0) {
      g.covered = std::max(g.covered, upto);
      g.writing = true;
    }
    g.cv.notify_all();
    // The column layer refused (no database): nothing more can be made durable.
    if (rc < 0) return;
    l.unlock();
    rcol_checkpoint_end(upto);
    const auto took = std::chrono::steady_clock::now() - t0;
    l.lock();
    g.last_time = took;
    g.writing = false;
    g.cv.notify_all();
  }
}

}  // namespace

void rel_record_conflicts(RID obj_rel, CID objs, EID obj, ARG con_type) {
  const EID kind = kind_of(obj_rel);
  const TID rows = obj != 0 ? 1 : rcommit_val_or0(rcol_info(objs, 39));
  if (rows == 0) return;
  RelTempSel tuples;
  const TID rc = rel_allocate_and_change(CON_REL, tuples, rows, 466);
  if (rpu_is_status(rc))
    cor::error("rel_record_conflicts(): allocation failed %ld\n", static_cast<long>(static_cast<int64_t>(rc)));
  rel_env_update1(nullptr, CON_REL, 0, WHAT_REL_EMPTYMASK);
  ITERCTX oc{};
  TID next = obj != 0 ? obj : rcol_foreach_init(objs, &oc);
  rel_each(tuples, [&](TID t) {
    rel_att_ass1(CON_REL_CONTYPE, t, con_type);
    rel_att_ass1(CON_REL_OBJTYPE, t, kind);
    rel_att_ass1(CON_REL_OBJ, t, next);
    next = obj != 0 ? obj : rcol_foreach_next(&oc);
  });
  if (obj == 0 && next != 0) rcol_scan_fini(&oc);
}

void rel_clear_conflicts() {
  rel_delete_and_change(CON_REL, 0, 0, 0);
  if (RPU_ENV* e = rel_get_env()) e->conflict_notes.clear();
}

uint32_t rel_conflict_value(KID key, uint32_t i, RPU_CONFLICT_VALUE* out) {
  const RPU_ENV* e = rel_get_env();
  if (e == nullptr) return 0;
  for (const RelConflictNote& n : e->conflict_notes)
    if (n.key == key) {
      if (out != nullptr && i < n.values.size()) *out = n.values[i];
      return static_cast<uint32_t>(n.values.size());
    }
  return 0;
}

int rel_check_and_instantiate(ARG what) {
  RPU_ENV* e = rel_get_env();
  const bool vary = e->tran_varybit != 0, prepare = what == CHECK_PREPARE;
  const XID tran = e->tran;
  const GID parent = rcommit_info(0, tran, WHAT_TRAN_REL_PARENTS);
  const bool readonly = rel_tran_readonly(tran);
  const bool written = !readonly && has_written(e->gen);
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);

  if (what == CHECK_STATEMENT && !vary) return 0;
  rel_clear_conflicts();
  if (prepare && written) {
    if (const int rc = check_keys(e->gen, KEYS_PREPARE_FIRST); rc != 0) {
      if (rc < 0) return failed(rc);
      rel_set_atype(AT_PREPARED);
      return rc;
    }
  }
  if (prepare && !written && rel_tran_loading()) {
    checkpoint_under40();
    rel_tran_make_readonly();
    return 0;
  }
  if (rcommit_at(GEN_REL_SUCCS, parent) == 0) {
    if (!prepare) return 0;
    if (!written)
      rel_tran_make_readonly();
    else
      rel_set_atype(AT_PREPARED);
    return 0;
  }

  int temps = 0;
  {
    const CID garb = rcol_get_temp(RPU_ETYPE_SEL);
    if (rel_has_temps(e->gen)) {
      RelLockGuard g(38, 0, 0, "rel_check_and_instantiate");
      temps = rel_remove_temps(garb, e->gen);
    } else {
      rel_env_reset_cache_temps();
    }
    if (!rcol_empty(garb)) rcol_multi(garb, 0, 0, 0, 0, 0, 117, RCOL_MULTI_FIXED);
    rcol_free_temp(garb);
  }
  rel_bggc_access(0, 131, "rel_check_and_instantiate");
  const GID cpg = rel_get_CPG(), cur = e->gen;
  int rc = 0;
  if (vary || written) {
    Checker check(cur, parent, cpg);
    check.run();
    if (check.found()) rc = REL_CONFLICT;
  }
  if (rc == 0 && !rel_tran_loading() && parent != cpg) rc = access_changed(cur, parent, cpg);
  int keyrc = 0;
  RelTempSel enabled;
  if (rc == 0) {
    if (written) with_entry(enabled, col_in(cur, KEY_REL_ENABLED));
    {
      // A transaction begun while a light unit waited for lock 10 runs
      // beside the next unit: the Merge unit's walk over the transactions
      // (lock 7 exclusive) sees it either before the instantiation, on its
      // parent's columns, or after, with the bit that says they are the
      // newest public generation's.
      rel_bggc_access(0, 129, "rel_check_and_instantiate");
      rel_set_atype(AT_INSTANTIATING);
      if (parent != cpg) {
        rel_bggc_access(0, 133, "rel_check_and_instantiate");
        {
          RelOtherGensStill still;
          instantiate(cur, parent, cpg);
        }
        rel_bggc_access(0, 139, "rel_check_and_instantiate");
      }
      rel_bggc_access(0, 135, "rel_check_and_instantiate");
    }
    instantiate_views(cur, parent, cpg);
    rel_env_update(cur, 1);
    if (written) keyrc = check_keys(cpg, prepare ? KEYS_PREPARE : KEYS_STATEMENT, enabled);
    if (!prepare || keyrc != 0) {
      rel_bggc_access(0, 129, "rel_check_and_instantiate");
      rel_delete_gens_and_maintain_meta_data(tran, cur, 0, 0, what);
      rel_bggc_access(0, 135, "rel_check_and_instantiate");
      rel_clr_atype(AT_INSTANTIATING);
    }
  }
  rel_bggc_access(0, 137, "rel_check_and_instantiate");
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
  if (rc == 0 && keyrc < 0) rc = keyrc;
  if (rc < 0) return failed(rc);
  if (prepare && !written) rel_tran_make_readonly();
  if (prepare) rel_set_atype(AT_PREPARED);
  if (keyrc != 0) return keyrc;
  if (!prepare) return RPU_I_REBASED;
  return temps;
}

void rel_instantiate_commit() {
  const RPU_ENV* e = rel_get_env();
  const GID cur = e->gen;
  const CID chs = rcommit_info(cur, ATT_REL, WHAT_REL_REL_MASKCHS);
  if (empty_sel(chs)) return;
  RelTempSel made;
  rcol_setop_i(made, mask_in(cur, ATT_REL), chs, RCOMMIT_SETOP_INTERSECT);
  const CID seed = col_in(cur, ATT_REL_COLS);
  rel_bggc_access(0, 133, "rel_instantiate_commit");
  rel_each(made, [&](AID a) {
    const EID otype = rcommit_info(cur, a, WHAT_ATT_REL_OTYPES);
    const CID col = col_in(cur, a), base = delta_base(col);
    if ((otype & OT_MATERIALIZED) != 0 || base == 0) return;
    rcol_merge(col, mask_in(cur, rcommit_info(cur, a, WHAT_ATT_REL_RELS)));
    rcol_ass1(seed, a, base);
    rel_att_ass1_update_cache(ATT_REL_COLS, a, base);
    if (otype & OT_OWNED) rcol_remove_col(col, 1);
  });
  rel_bggc_access(0, 139, "rel_instantiate_commit");
}

void rel_make_cpg(GID old_cpg, GID gen) {
  rcol_ass1(GEN_REL_OTYPES, gen, rcommit_at(GEN_REL_OTYPES, gen) | OT_PUBLIC);
  rcol_ass1(GEN_REL_SUCCS, gen, 0);
  rcol_ass1(GEN_REL_PREDS, gen, old_cpg);
  rcol_ass1(GEN_REL_SUCCS, old_cpg, gen);
  if (RPU_ENV* e = rel_get_env(); e != nullptr && e->gen == gen) e->gen_otype |= OT_PUBLIC;
  rel_clr_privates(gen, REL_REL);
  rel_clr_privates(gen, ATT_REL);
  // The cached types of user objects still carry the owned bit.
  if (RPU_ENV* e = rel_get_env(); e != nullptr && e->gen == gen) rel_env_unset_cache();
}

// ---- the public calls ----

int rel_begin_sql_statement() {
  col_timeout(0);
  if (layer_state() < 4) return RPU_E_NOT_ATTACHED;
  if (const int rc = rel_valid_tran(55); rc < 0) return rc;
  RelLockGuard g(40, 0, 1, "rel_begin_sql_statement");
  return rel_check_and_instantiate(CHECK_STATEMENT);
}

int rel_prepare() {
  col_timeout(0);
  if (layer_state() < 4) return RPU_E_NOT_ATTACHED;
  if (const int rc = rel_valid_tran(48); rc < 0) return rc;
  RPU_ENV* e = rel_get_env();
  if (rel_tran_readonly(e->tran)) return 0;
  const bool load = rel_tran_loading();
  if (load) {
    if (layer_state() != 6 && rel_check_indexing(0, 0) < 0) return RPU_E_LOAD_NOT_INDEXED;
    RelTempSel bits;
    with_entry(bits, col_in(e->gen, REL_REL_LOADBITS));
    if (!rcol_empty(bits)) return RPU_E_LOAD_REPAIR;
  }
  // A load transaction may checkpoint inside; that needs mutex 40, taken
  // before mutex 39 as the lock order has it.
  if (load) rel_lock(40, 0, 1, "rel_prepare");
  int rc = 0;
  {
    RelLockGuard g(PREPARE_MUTEX, 0, 0, "rel_prepare");
    if (another_prepared()) {
      rc = RPU_E_OTHER_PREPARED;
    } else {
      rel_env_unset_cache();
      rc = rel_check_and_instantiate(CHECK_PREPARE);
    }
  }
  if (load) rel_unlock(40, 0, "rel_prepare");
  return rc;
}

GID rel_commit(ARG how) {
  uint64_t seq = 0;
  const GID result = rel_commit_published(how, &seq);
  rel_wait_durable(seq);
  return result;
}

void rel_wait_durable(uint64_t durable) {
  if (durable != 0) wait_durable(durable);
}

GID rel_commit_published(ARG how, uint64_t* durable) {
  *durable = 0;
  col_timeout(0);
  // The collecting connection of a 435/436 pass holds mutex 40 already.
  if (rel_gcing_holds40()) return status_of(RPU_E_GCING);
  rel_lock(40, 0, 1, "rel_commit");
  const auto began = std::chrono::steady_clock::now();
  const auto refuse = [](int rc) {
    rel_unlock(40, 0, "rel_commit");
    return status_of(rc);
  };
  if (layer_state() < 4) return refuse(RPU_E_NOT_ATTACHED);
  if (how < COMMIT_PLAIN || how > COMMIT_KEEP) return refuse(RPU_E_BAD_CODE);
  if (const int rc = rel_valid_tran(49); rc < 0) return refuse(rc);
  RPU_ENV* e = rel_get_env();
  if (how == COMMIT_KEEP && e->tran_varybit != 0) return refuse(RPU_E_KEEP_VARYING);
  if (const int rc = rel_access_tran_rundown(); rc < 0) return refuse(rc);
  rel_env_unset_cache();

  const bool readonly = rel_tran_readonly(e->tran);
  const GID parent = rcommit_info(0, e->tran, WHAT_TRAN_REL_PARENTS);
  GID result = 0;
  if (readonly) {
    count_op(PROF_TRANEND);
    const int rc = rel_rundown_tran(0, REL_GEN_ROLLBACK);
    if (how == COMMIT_KEEP) {
      {
        RelLockGuard g(37, 0, 0, "rel_commit");
        rel_set_otype(parent, parent, GEN_REL, OT_SAVED);
      }
      result = parent;
    } else {
      result = rc < 0 ? status_of(rc) : RPU_I_READONLY_COMMIT;
    }
  } else {
    count_op(PROF_COMMIT);
    const GID cur = e->gen;
    rel_instantiate_commit();
    const int rc = rel_rundown_tran(0, REL_GEN_COMMIT);
    if (how == COMMIT_KEEP) {
      {
        RelLockGuard g(37, 0, 0, "rel_commit");
        rel_set_otype(cur, cur, GEN_REL, OT_SAVED);
      }
      result = cur;
    } else {
      result = status_of(rc);
    }
  }
  if (result == 0 && layer_state() == 4) {
    rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
    const int small = rel_commit_small_gc_hook != nullptr ? rel_commit_small_gc_hook(parent)
                                                          : rel_gc_pub_small_amount(parent);
    // The transaction is committed whatever the collection answers.
    if (small < 0) printd('R', 'C', 1, "rel_commit(): small collection after commit answered %d\n", small);
    if (how == COMMIT_COLLECT) result = small < 0 ? RPU_I_GC_IDLE : status_of(small);
  }
  // A read-only commit waits for the commits it may have read.
  *durable = publish(e, !readonly || how == COMMIT_KEEP, began);
  rel_unlock(40, 0, "rel_commit");
  rel_tran_quiet_init_i();
  return result;
}

uint64_t rel_commits_published() { return group().made.load(); }

void rel_group_writer(RPU_ENV* e, bool open) {
  GroupCommit& g = group();
  std::lock_guard<std::mutex> l(g.m);
  if (e == nullptr || (e->conn_group_writer != 0) == open) return;
  if (open) {
    e->conn_group_writer = 1;
    e->conn_group_epoch = g.epoch;
    g.writers++;
  } else {
    writer_ends(g, e);
  }
  if (g.leading) g.lead_cv.notify_one();
}

void rel_group_writers_reset() {
  GroupCommit& g = group();
  std::lock_guard<std::mutex> l(g.m);
  g.writers = g.older = 0;
}

void rel_commits_durable(uint64_t upto) {
  GroupCommit& g = group();
  std::lock_guard<std::mutex> l(g.m);
  if (upto > g.durable) {
    g.last_batch = upto - g.durable;
    g.durable = upto;
  }
  g.cv.notify_all();
  // A smaller batch may end the leader's wait.
  if (g.leading) g.lead_cv.notify_one();
}
