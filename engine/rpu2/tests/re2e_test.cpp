// Scenarios over transactions that really commit, through the public calls:
// collection after commits (ended transactions and generations, merging
// public generations nobody needs, the small pass of a commit, deleted
// tuple numbers reused only once nobody sees them, a transaction prepared
// after another's commit ended unpublished), join indexes refreshed
// across commits and by two connections, a view made in an earlier
// transaction, and a load transaction that must be indexed or repaired
// before it rolls back.
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/rpu2/rgcint.h"
#include "engine/tst/harness/tsan_size.h"
#include "engine/rpu2/tests/rel_tran_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"
#include "engine/rpu2/tests/rndx_model.h"

namespace re2e_test {
namespace {

constexpr RID R = 129;
constexpr AID A = 1025, B = 1026;
constexpr ARG VERSIONED = 466, EQ = 1281;
constexpr uint64_t LOADFORM = 0x04000000;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

class RelE2E : public RelInTran {
 protected:
  // A database whose first generation holds relation R with tuples 1 and 2
  // and attributes A and B holding 7 and 8; the connection is in no
  // generation.
  void with_table() {
    ASSERT_GE(open_new(), 0);
    first_gen_objects(2);
    rel_env_update(0, 1);
  }
  static void use(int c) { ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0); }
  int tran(ARG perm = PERM_READWRITE) {
    const int c = attach();
    EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, perm)));
    return c;
  }
  // A new transaction on the calling connection.
  static void begin() {
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  }
  static GID commit(ARG how = 209, int want = 0) {
    EXPECT_EQ(rel_prepare(), 0);
    const GID g = rel_get_env()->gen;
    EXPECT_EQ(st(rel_commit(how)), want);
    return g;
  }
  // A selection object holding ts.
  static SID selection(const std::vector<TID>& ts) {
    OCPAIR p{};
    EXPECT_EQ(rel_create_sel_and_info(&p), 0);
    for (TID t : ts) rcol_ass1(p.col, t, 1);
    return p.obj;
  }
  // The selections are removed again: a commit would report temporaries.
  static void update(AID att, TID t, EID v) {
    const SID s = selection({t});
    EXPECT_EQ(rel_assign(s, 0, rel_test::Pairs(273, {{att, v}}).get(), VERSIONED), 0);
    EXPECT_EQ(rel_remove(s, 33), 0);
  }
  // A new tuple of rel with value v of att, answered.
  static TID insert(RID rel, AID att, EID v) {
    const std::vector<TID> before = mask(0, rel);
    EXPECT_EQ(rel_assign(0, 0, rel_test::Pairs(273, {{att, v}}).get(), VERSIONED), 0);
    std::vector<TID> after = mask(0, rel), fresh;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
    EXPECT_EQ(fresh.size(), 1u);
    return fresh.empty() ? 0 : fresh[0];
  }
  static void erase(RID rel, TID t) {
    const SID s = selection({t});
    EXPECT_EQ(rel_delete(rel, s), 0);
    EXPECT_EQ(rel_remove(s, 33), 0);
  }
  static EID in(GID g, EID obj, ARG what) { return value_or0(rel_info_i(g, obj, what)); }
  static std::vector<TID> set_of(CID c) { return set(c); }
  static std::vector<TID> mask(GID g, RID r) { return set_of(in(g, r, WHAT_REL_REL_MASKS)); }
  static EID value(GID g, AID a, TID t) { return value_or0(col_ent1(in(g, a, WHAT_ATT_REL_COLS), t)); }
  static std::vector<TID> gens() { return tuples(rel_mask_col(GEN_REL)); }
  static std::vector<TID> garbage(RID rel) { return set_of(value_or0(rcol_ent1(REL_REL_GARBAGES, rel))); }
  // A whole pass through the public calls; the last unit's result.
  static int pass(ARG level, ARG mode) {
    GCB gc = nullptr;
    EXPECT_EQ(rel_gc_init(&gc, level, mode), 0);
    if (gc == nullptr) return -1;
    int rc = 0;
    for (int n = 0; n < 200; n++)
      if ((rc = rel_gc_unit(gc, 0, 0)) <= 0) break;
    EXPECT_EQ(rel_gc_fini(gc), 0);
    return rc;
  }
  static EID units(ARG level, ARG result) {
    RelLockGuard g(34);
    return rprof.cur_units_gcd[level][result];
  }
  // The tuple numbers in use in the newest public generation.
  static std::vector<TID> tuses(RID rel) { return set_of(in(rel_get_CPG(), rel, WHAT_REL_REL_TUSCS)); }
  // After a whole pass with nobody at work: one generation, no transaction,
  // no system garbage, and no permanent column nothing names.
  static void expect_collected(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(tuples(rel_mask_col(TRAN_REL)).empty());
    EXPECT_EQ(gens(), std::vector<TID>{rel_get_CPG()});
    for (RID r = 1; r <= RPU_NSYSRELS; r++) EXPECT_EQ(garbage(r), std::vector<TID>{}) << r;
    RelTempSel objs, named;
    ASSERT_EQ(col_objlist(objs), 0);
    rel_rpu_cols(named, 0, 0, 0);
    for (AID a = 1; a <= RPU_NSYSATTS; a++)
      if (rel_sysatt_otype(a) == OT_GLOBAL) rcol_ass1(named, a, 1);
    {
      RelLockGuard g(34);
      if (rdata.garb_cols != 0) rcol_union(named, rdata.garb_cols);
    }
    std::vector<CID> unnamed;
    for (CID c : tuples(objs))
      if (value_or0(rcol_ent1(named, c)) == 0 &&
          ((col_get_attrval(static_cast<uint32_t>(col_dbcnum()), c) >> 8) & 0xF) != RPU_SCOPE_TEMP)
        unnamed.push_back(c);
    EXPECT_EQ(unnamed, std::vector<CID>{});
    rel_check_cols(0, 0, when);
  }
  // Mounted again with how after a dismount (clean) or a crash, with one
  // connection attached.
  void remount(ARG how, bool clean) {
    if (clean) {
      for (int n : std::vector<int>(attached_)) detach(n);
      ASSERT_EQ(rel_dismount(), 0);
    } else {
      crash_close();
    }
    ASSERT_EQ(rel_mount(path_.c_str(), how), 0);
    attach();
  }
};

// ---- collection after commits ----

// Several commits and nobody reading: a pass merges every older public
// generation into the newest, which reads all the commits; the ended
// transactions and their generations are gone from the catalogue.
TEST_F(RelE2E, APassMergesThePublicGenerationsNobodyNeeds) {
  for (ARG mode : {433u, 436u}) {
    SCOPED_TRACE(mode);
    with_table();
    GID cpg = 0;
    for (EID v = 1; v <= 4; v++) {
      tran();
      update(A, 2 - v % 2, 100 + v);
      cpg = commit();
    }
    tran();
    update(B, 1, 99);
    ASSERT_EQ(rel_rollback(0), 0);
    ASSERT_EQ(gens().size(), 5u);
    attach();
    EXPECT_EQ(pass(19, mode), 0);
    EXPECT_EQ(units(RGC_PUB, 3), 1u);
    EXPECT_EQ(gens(), std::vector<TID>{cpg});
    EXPECT_TRUE(tuples(rel_mask_col(TRAN_REL)).empty());
    EXPECT_EQ(rel_get_IPG(), cpg);
    // A second pass finds nothing more for the Trans unit.
    EXPECT_EQ(pass(19, mode), 0);
    EXPECT_EQ(units(RGC_TRANS, 3), 0u);
    tran(PERM_READONLY);
    EXPECT_EQ(value(0, A, 1), 103u);
    EXPECT_EQ(value(0, A, 2), 104u);
    EXPECT_EQ(value(0, B, 1), 7u);
    rel_check_cols(0, 0, "test");
  }
}

// A transaction begun between two commits keeps its generation through a
// background pass, and reads what it read before.
TEST_F(RelE2E, ABackgroundPassKeepsWhatAReaderIsBasedOn) {
  with_table();
  tran();
  update(A, 1, 101);
  const GID g1 = commit();
  const int reader = tran(PERM_READONLY);
  for (EID v : {102u, 103u}) {
    tran();
    update(A, 1, v);
    commit();
  }
  // Between its statements: lock 10 is free for the pass.
  use(reader);
  ASSERT_EQ(rel_tran_quiet_init(), 0);
  attach();
  GCB gc = nullptr;
  EXPECT_EQ(rel_gc_init(&gc, 19, 436), RPU_E_DB_ACTIVE);
  EXPECT_EQ(pass(19, 433), 0);
  const std::vector<TID> left = gens();
  EXPECT_TRUE(std::count(left.begin(), left.end(), g1) == 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), RPU_FIRST_GEN), 0);
  use(reader);
  ASSERT_EQ(rel_tran_quiet_fini(), 0);
  EXPECT_EQ(value(0, A, 1), 101u);
  ASSERT_EQ(rel_rollback(0), 0);
  tran(PERM_READONLY);
  EXPECT_EQ(value(0, A, 1), 103u);
}

// A commit asking for the small pass: at 30 generations it answers that
// there was nothing to do, above 30 it merges them.
TEST_F(RelE2E, TheCommitsSmallPassRunsAboveThirtyGenerations) {
  with_table();
  const int c = tran();
  for (EID v = 1; v <= 28; v++) {
    update(A, 1, v);
    commit();
    begin();
  }
  ASSERT_EQ(gens().size(), 30u);  // 29 public and this transaction's
  update(A, 1, 29);
  commit(210, RPU_I_GC_IDLE);
  ASSERT_EQ(gens().size(), 30u);
  use(c);
  begin();
  update(A, 1, 30);
  const GID last = commit(210, RPU_I_GC_MERGED);
  EXPECT_LE(gens().size(), 2u);
  EXPECT_EQ(rel_get_CPG(), last);
  tran(PERM_READONLY);
  EXPECT_EQ(value(0, A, 1), 30u);
  EXPECT_EQ(value(0, A, 2), 8u);
  rel_check_cols(0, 0, "test");
}

// A background pass stands in the newest public generation at each unit:
// commits between its units merge away the generation it began in, and a
// new transaction may get that generation's number.
TEST_F(RelE2E, EachBackgroundUnitStartsInTheNewestGeneration) {
  with_table();
  const int gcc = attach();
  GCB gc = nullptr;
  ASSERT_EQ(rel_gc_init(&gc, 18, 433), 0);
  const GID began = rel_get_env()->gen;
  EXPECT_EQ(began, RPU_FIRST_GEN);
  const int w = tran();
  update(A, 1, 91);
  const GID g2 = commit();
  use(gcc);
  EXPECT_GT(rel_gc_unit(gc, 0, 0), 0);
  EXPECT_EQ(rel_get_env()->gen, g2);
  EXPECT_EQ(gens(), std::vector<TID>{g2});
  // The number of the generation merged away goes to the next transaction.
  use(w);
  begin();
  EXPECT_EQ(rel_get_env()->gen, began);
  update(A, 2, 92);
  ASSERT_EQ(rel_tran_quiet_init(), 0);
  use(gcc);
  EXPECT_GT(rel_gc_unit(gc, 0, 0), 0);
  EXPECT_EQ(rel_get_env()->gen, g2);
  EXPECT_EQ(value(0, A, 1), 91u);
  EXPECT_EQ(value(0, A, 2), 8u);
  while (rel_gc_unit(gc, 0, 0) > 0) {
  }
  EXPECT_EQ(rel_gc_fini(gc), 0);
  use(w);
  ASSERT_EQ(rel_tran_quiet_fini(), 0);
  const GID g3 = commit();
  EXPECT_EQ(value(g3, A, 1), 91u);
  EXPECT_EQ(value(g3, A, 2), 92u);
  rel_check_cols(0, 0, "test");
}

// Committed deletions: once no generation older than the deleting commit's
// is left, the pass marks the tuples garbage, the Att unit reclaims them
// from every column and the next insert reuses a freed number, with no old
// value showing. A reader based on the older generation keeps the tuple
// through background passes; a rolled-back deletion makes no garbage; a
// dismount's pass and a crash with the deletion open behave alike.
TEST_F(RelE2E, CommittedDeletionsFreeTupleNumbersForTheNextInsert) {
  for (ARG mode : {433u, 436u}) {
    SCOPED_TRACE(mode);
    with_table();
    tran();
    erase(R, 1);
    commit();
    // The generation before the commit still has the tuple.
    EXPECT_EQ(garbage(R), std::vector<TID>{});
    attach();
    EXPECT_EQ(pass(18, mode), 0);
    EXPECT_GE(units(RGC_ATT, 3), 1u);
    EXPECT_EQ(garbage(R), std::vector<TID>{});
    for (AID a : {A, B}) EXPECT_EQ(value(rel_get_CPG(), a, 1), 0u) << a;
    EXPECT_EQ(tuses(R), std::vector<TID>{2});
    tran();
    EXPECT_EQ(insert(R, A, 77), 1u);
    EXPECT_EQ(value(0, B, 1), 0u);
    const GID g = commit();
    EXPECT_EQ(mask(g, R), (std::vector<TID>{1, 2}));
    EXPECT_EQ(value(g, A, 1), 77u);
    EXPECT_EQ(value(g, B, 2), 8u);
    rel_check_cols(0, 0, "test");
  }
}

TEST_F(RelE2E, AReaderKeepsACommittedDeletionThroughBackgroundPasses) {
  for (ARG mode : {433u, 436u}) {
    SCOPED_TRACE(mode);
    with_table();
    const int reader = tran(PERM_READONLY);
    tran();
    erase(R, 1);
    commit();
    const int gc = attach();
    for (int round = 0; round < 2; round++) {
      use(reader);
      ASSERT_EQ(rel_tran_quiet_init(), 0);
      use(gc);
      EXPECT_EQ(pass(18, 433), 0);
      EXPECT_EQ(garbage(R), std::vector<TID>{});
      EXPECT_EQ(tuses(R), (std::vector<TID>{1, 2}));
      use(reader);
      ASSERT_EQ(rel_tran_quiet_fini(), 0);
      EXPECT_EQ(mask(0, R), (std::vector<TID>{1, 2}));
      EXPECT_EQ(value(0, A, 1), 7u);
      EXPECT_EQ(value(0, B, 1), 7u);
    }
    ASSERT_EQ(rel_rollback(0), 0);
    use(gc);
    EXPECT_EQ(pass(18, mode), 0);
    EXPECT_EQ(tuses(R), std::vector<TID>{2});
    EXPECT_EQ(value(rel_get_CPG(), A, 1), 0u);
    rel_check_cols(0, 0, "test");
  }
}

// ---- removed objects ----

// A relation with two attributes, a tuple, a unique key and a view over
// it, made in the calling connection's transaction.
struct Objects {
  RID rel = 0, view = 0;
  AID a = 0, b = 0;
  KID key = 0;
};

// The system relations a removal deletes rows of.
constexpr RID kRemovalRels[] = {REL_REL, ATT_REL, KEY_REL, KATT_REL, VER_REL, MVD_REL};

class RelE2ERemoval : public RelE2E {
 protected:
  static Objects make_objects() {
    Objects o;
    o.rel = rel_create_rel(51);
    o.a = rel_create_att(o.rel, 0, REL_ATT_NORMAL);
    o.b = rel_create_att(o.rel, 0, REL_ATT_NORMAL);
    EXPECT_EQ(insert(o.rel, o.a, 5), 1u);
    o.key = rel_create_key(rel_test::Pairs(272, {{o.a, 0}}).get(), 81, 0, 0, 0, 0);
    o.view = rel_create_rel(50);
    EXPECT_FALSE(rpu_is_status(o.key) || rpu_is_status(o.view)) << st(o.key) << " " << st(o.view);
    EXPECT_FALSE(rpu_is_status(rel_alter(o.view, 534, o.b)));
    return o;
  }
  static void remove_objects(const Objects& o) {
    EXPECT_EQ(rel_remove(o.view, 33), 0);
    EXPECT_EQ(rel_remove(o.key, 36), 0);
    EXPECT_EQ(rel_remove(o.rel, 33), 0);
  }
  // The tuple numbers in use of the removal's system relations.
  static std::vector<std::vector<TID>> sys_tuses() {
    std::vector<std::vector<TID>> v;
    for (RID r : kRemovalRels) v.push_back(tuses(r));
    return v;
  }
  static void expect_no_sys_garbage() {
    for (RID r : kRemovalRels) EXPECT_EQ(garbage(r), std::vector<TID>{}) << r;
  }
  // Whether the newest public generation still has the objects.
  static bool published(const Objects& o) {
    const std::vector<TID> rels = mask(rel_get_CPG(), REL_REL), atts = mask(rel_get_CPG(), ATT_REL);
    return std::count(rels.begin(), rels.end(), o.rel) == 1 && std::count(atts.begin(), atts.end(), o.a) == 1;
  }
};

// Made and committed, then removed and committed: background passes alone
// reclaim the rows of the relation, its attributes, key, view, dependency
// and version; the numbers come back for the next objects, every permanent
// column left is named, and a second round leaves as many objects.
TEST_F(RelE2ERemoval, BackgroundPassesReclaimARemovedObjectsSystemTuples) {
  with_table();
  const int gc = attach();
  EXPECT_EQ(pass(17, 433), 0);
  const std::vector<std::vector<TID>> before = sys_tuses();
  Objects first;
  int64_t objs = 0;
  // One writer: each connection holds temporaries of its own.
  const int w = attach();
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    use(w);
    begin();
    const Objects o = make_objects();
    commit();
    use(gc);
    EXPECT_EQ(pass(17, 433), 0);
    use(w);
    begin();
    remove_objects(o);
    commit();
    use(gc);
    EXPECT_EQ(pass(17, 433), 0);
    EXPECT_GE(units(RGC_SYSREL, 3), 5u);
    expect_no_sys_garbage();
    EXPECT_EQ(sys_tuses(), before);
    expect_collected("after the background passes");
    if (round == 0) {
      first = o;
      objs = col_obj_cnt();
      continue;
    }
    EXPECT_EQ(o.rel, first.rel);
    EXPECT_EQ(o.a, first.a);
    EXPECT_EQ(o.key, first.key);
    EXPECT_EQ(col_obj_cnt(), objs);
  }
}

// A reader that began before the removal keeps reading the relation
// through background passes, which reclaim nothing of it; once it ends the
// next pass does.
TEST_F(RelE2ERemoval, AReaderKeepsARemovedRelationThroughBackgroundPasses) {
  with_table();
  const int gc = attach();
  tran();
  const Objects o = make_objects();
  commit();
  const std::vector<std::vector<TID>> made = sys_tuses();
  const int reader = tran(PERM_READONLY);
  tran();
  remove_objects(o);
  commit();
  for (int round = 0; round < 2; round++) {
    use(reader);
    ASSERT_EQ(rel_tran_quiet_init(), 0);
    use(gc);
    EXPECT_EQ(pass(17, 433), 0);
    expect_no_sys_garbage();
    EXPECT_EQ(sys_tuses(), made);
    use(reader);
    ASSERT_EQ(rel_tran_quiet_fini(), 0);
    EXPECT_EQ(mask(0, o.rel), std::vector<TID>{1});
    EXPECT_EQ(value(0, o.a, 1), 5u);
    const std::vector<TID> rels = mask(0, REL_REL);
    EXPECT_EQ(std::count(rels.begin(), rels.end(), o.view), 1);
  }
  ASSERT_EQ(rel_rollback(0), 0);
  use(gc);
  EXPECT_EQ(pass(17, 433), 0);
  expect_no_sys_garbage();
  for (size_t k = 0; k < std::size(kRemovalRels); k++) EXPECT_LT(sys_tuses()[k].size(), made[k].size()) << k;
  expect_collected("after the reader");
}

// A removal rolled back, by the transaction or by a 418 mount after a crash
// with it open, makes no garbage: the objects stay through background
// passes and a later removal that commits is reclaimed.
TEST_F(RelE2ERemoval, ARolledBackRemovalMakesNoGarbage) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash);
    with_table();
    tran();
    const Objects o = make_objects();
    commit();
    const std::vector<std::vector<TID>> made = sys_tuses();
    tran();
    remove_objects(o);
    if (crash) {
      rcol_checkpoint();
      crash_close();
      ASSERT_EQ(rel_mount(path_.c_str(), 418), 0);
    } else {
      ASSERT_EQ(rel_rollback(0), 0);
    }
    const int gc = attach();
    for (int round = 0; round < 2; round++) {
      EXPECT_EQ(pass(17, 433), 0);
      expect_no_sys_garbage();
      EXPECT_EQ(sys_tuses(), made);
      EXPECT_TRUE(published(o));
    }
    tran(PERM_READONLY);
    EXPECT_EQ(value(0, o.a, 1), 5u);
    ASSERT_EQ(rel_rollback(0), 0);
    tran();
    remove_objects(o);
    commit();
    use(gc);
    EXPECT_EQ(pass(17, 433), 0);
    EXPECT_FALSE(published(o));
    expect_collected("after the removal");
  }
}

// Whatever a committed removal takes (a relation with its attributes, an
// attribute alone, a domain after its attribute, the first generation's
// relation after an update), one background pass leaves no system garbage
// and no column nothing names.
TEST_F(RelE2ERemoval, EveryRemovalIsReclaimedByABackgroundPass) {
  struct Made {
    RID x;
    AID b, c;
    DID d;
  };
  struct Case {
    const char* name;
    std::function<void(const Made&)> remove;
  };
  const Case cases[] = {
      {"a relation", [](const Made& m) { EXPECT_EQ(rel_remove(m.x, 33), 0); }},
      {"an attribute", [](const Made& m) { EXPECT_EQ(rel_remove(m.b, 34), 0); }},
      {"an attribute, then its relation",
       [](const Made& m) {
         EXPECT_EQ(rel_remove(m.b, 34), 0);
         EXPECT_EQ(rel_remove(m.x, 33), 0);
       }},
      {"a domain after its attribute",
       [](const Made& m) {
         EXPECT_EQ(rel_remove(m.c, 34), 0);
         EXPECT_EQ(rel_remove(m.d, 35), 0);
       }},
      {"the first generation's relation, updated",
       [](const Made&) {
         update(A, 1, 3);
         EXPECT_EQ(rel_remove(R, 33), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_table();
    const int gc = attach();
    tran();
    Made m{};
    m.x = rel_create_rel(51);
    const AID a = rel_create_att(m.x, 0, REL_ATT_NORMAL);
    m.b = rel_create_att(m.x, 0, REL_ATT_NORMAL);
    m.d = rel_create_dom(169, 51);
    m.c = rel_create_att(m.x, m.d, REL_ATT_NORMAL);
    ASSERT_FALSE(rpu_is_status(m.d) || rpu_is_status(m.c)) << st(m.d) << " " << st(m.c);
    insert(m.x, a, 5);
    commit();
    tran();
    c.remove(m);
    commit();
    use(gc);
    EXPECT_EQ(pass(17, 433), 0);
    EXPECT_GE(units(RGC_SYSREL, 3), 1u);
    expect_no_sys_garbage();
    EXPECT_EQ(garbage(DOM_REL), std::vector<TID>{});
    expect_collected(c.name);
  }
}

// Commits after a removal: once more than 30 generations pile up the
// commit's small pass merges them, the removal's rows become garbage there,
// and the next background pass reclaims them.
TEST_F(RelE2ERemoval, TheCommitsSmallPassMarksARemovalForTheNextBackgroundPass) {
  with_table();
  tran();
  const Objects o = make_objects();
  commit();
  begin();
  remove_objects(o);
  commit();
  int rc = 0;
  for (EID v = 1; v <= 40 && rc != RPU_I_GC_MERGED; v++) {
    begin();
    update(A, 1, v);
    EXPECT_EQ(rel_prepare(), 0);
    rc = st(rel_commit(210));
    EXPECT_TRUE(rc == RPU_I_GC_IDLE || rc == RPU_I_GC_MERGED) << rc;
  }
  ASSERT_EQ(rc, RPU_I_GC_MERGED);
  EXPECT_EQ(garbage(REL_REL), (std::vector<TID>{o.rel, o.view}));
  EXPECT_EQ(garbage(ATT_REL), (std::vector<TID>{o.a, o.b}));
  EXPECT_EQ(garbage(KEY_REL), std::vector<TID>{o.key});
  attach();
  EXPECT_EQ(pass(17, 433), 0);
  expect_no_sys_garbage();
  EXPECT_FALSE(published(o));
  expect_collected("after the background pass");
}

// A deletion rolled back, or open at a crash and rolled back by the 418
// mount, leaves the tuple where it was; a committed one is marked by the
// dismount's pass and reclaimed by the first pass after the mount.
TEST_F(RelE2E, OnlyCommittedDeletionsBecomeGarbage) {
  for (ARG mode : {433u, 436u}) {
    SCOPED_TRACE(mode);
    with_table();
    tran();
    erase(R, 1);
    ASSERT_EQ(rel_rollback(0), 0);
    EXPECT_EQ(pass(18, mode), 0);
    EXPECT_EQ(garbage(R), std::vector<TID>{});
    EXPECT_EQ(tuses(R), (std::vector<TID>{1, 2}));

    tran();
    erase(R, 2);
    commit();
    remount(417, true);
    EXPECT_EQ(garbage(R), std::vector<TID>{2});
    EXPECT_EQ(pass(18, mode), 0);
    EXPECT_EQ(garbage(R), std::vector<TID>{});
    EXPECT_EQ(tuses(R), std::vector<TID>{1});

    tran();
    erase(R, 1);
    // Another commit's checkpoint writes the open deletion.
    tran();
    update(A, 1, 55);
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_EQ(st(rel_commit(209)), 0);
    remount(418, false);
    EXPECT_FALSE(rel_db_active(0));
    EXPECT_EQ(garbage(R), std::vector<TID>{});
    EXPECT_EQ(pass(18, mode), 0);
    EXPECT_EQ(tuses(R), std::vector<TID>{1});
    tran(PERM_READONLY);
    EXPECT_EQ(mask(0, R), std::vector<TID>{1});
    EXPECT_EQ(value(0, A, 1), 55u);
    EXPECT_EQ(value(0, B, 1), 7u);
    ASSERT_EQ(rel_rollback(0), 0);
    rel_check_cols(0, 0, "test");
  }
}

// Random rounds of two writers (inserts, deletions, updates read first or
// blind, savepoints undone, conflicts, rebases at prepare, rollbacks), a
// reader and background passes against a model: a tuple number is never
// handed out while any transaction can still see it, a reused number shows
// no old value, every transaction reads what the model says, and a final
// full pass leaves exactly the live tuples in use.
TEST_F(RelE2E, DeletedNumbersComeBackOnlyWhenNobodySeesThem) {
  struct Row {
    EID a, b;
    bool operator==(const Row&) const = default;
  };
  using View = std::map<TID, Row>;
  // A transaction's own changes: its inserts, the A values it gave older
  // tuples, its deletions, the tuples of A it read.
  struct Own {
    std::map<TID, Row> ins;
    std::map<TID, EID> upd;
    std::set<TID> gone, reads;
  };
  struct Conn {
    int c = 0;
    bool open = false;
    size_t since = 0;  // commits seen at the start
    View view, sp_view;
    Own own, sp_own;
    std::set<TID> ever_read;
    GID sp = 0;
  };
  const auto meets = [](const std::set<TID>& a, const std::set<TID>& b) {
    return std::any_of(a.begin(), a.end(), [&](TID t) { return b.count(t) != 0; });
  };
  int conflicts = 0, reused = 0;
  // Under ThreadSanitizer the first two seeds, which meet the counts below.
  const unsigned seeds[] = {7121u, 1167u, 3301u, 4447u};
  for (size_t i = 0; i < tsan_size<size_t>(4, 2); i++) {
    const unsigned seed = seeds[i];
    SCOPED_TRACE(seed);
    with_table();
    std::mt19937 rng(seed);
    View committed{{1, {7, 7}}, {2, {8, 8}}};
    std::set<TID> freed;  // tuples a commit deleted
    std::vector<std::set<TID>> changed_a;  // per commit, the tuples of A it changed or deleted
    Conn w[2], rd;
    for (Conn& x : w) x.c = attach();
    rd.c = attach();
    const int gcc = attach();
    const auto seen = [&](TID t) {
      if (committed.count(t) != 0) return true;
      for (const Conn* x : {&w[0], &w[1], &rd})
        if (x->open && x->view.count(t) != 0) return true;
      return false;
    };
    // What the calling connection's generation holds of R.
    const auto reads = [&](const View& v, const char* who) {
      SCOPED_TRACE(who);
      std::vector<TID> keys;
      for (const auto& [t, row] : v) keys.push_back(t);
      EXPECT_EQ(mask(0, R), keys);
      for (const auto& [t, row] : v) EXPECT_EQ((Row{value(0, A, t), value(0, B, t)}), row) << t;
    };
    const auto ended = [](Conn& x) {
      x.open = false;
      x.sp = 0;
    };
    int commits = 0;
    for (int step = 0; step < 200 && !HasFailure(); step++) {
      const unsigned op = rng() % 16;
      if (op < 12) {
        Conn& x = w[rng() % 2];
        use(x.c);
        if (!x.open) {
          begin();
          x.open = true;
          x.since = changed_a.size();
          x.view = committed;
          x.own = Own{};
          x.ever_read.clear();
        }
        if (op < 4) {
          const EID v = 100 + rng() % 900;
          const TID t = insert(R, A, v);
          EXPECT_FALSE(seen(t)) << "tuple " << t << " handed out while visible";
          if (freed.erase(t) != 0) reused++;
          EXPECT_EQ(value(0, B, t), 0u) << "tuple " << t << " shows an old value";
          update(B, t, v + 1);
          x.view[t] = x.own.ins[t] = Row{v, v + 1};
        } else if (op < 6 && x.view.size() > 1) {
          auto it = x.view.begin();
          std::advance(it, rng() % x.view.size());
          const TID t = it->first;
          erase(R, t);
          // A deletion reads the tuple it deletes.
          x.own.reads.insert(t);
          x.ever_read.insert(t);
          x.view.erase(t);
          x.own.ins.erase(t);
          x.own.upd.erase(t);
          x.own.gone.insert(t);
        } else if (op < 8 && !x.view.empty()) {
          auto it = x.view.begin();
          std::advance(it, rng() % x.view.size());
          const TID t = it->first;
          if (rng() % 2 == 0) {
            const SID s = selection({t});
            EXPECT_EQ(rel_readset(A, s, 119), 0);
            EXPECT_EQ(rel_remove(s, 33), 0);
          }
          // An update reads the value it overwrites, announced or not.
          x.own.reads.insert(t);
          x.ever_read.insert(t);
          it->second.a = 100 + rng() % 900;
          update(A, t, it->second.a);
          if (x.own.ins.count(t) != 0)
            x.own.ins[t].a = it->second.a;
          else
            x.own.upd[t] = it->second.a;
        } else if (op < 9) {
          if (x.sp == 0) {
            x.sp = rel_create_sp(194);
            ASSERT_FALSE(rpu_is_status(x.sp));
            x.sp_view = x.view;
            x.sp_own = x.own;
          } else {
            ASSERT_EQ(rel_rollback(x.sp), 0);
            x.sp = 0;
            x.view = x.sp_view;
            x.own = x.sp_own;
            reads(x.view, "undone to the savepoint");
          }
        } else if (op < 11) {
          reads(x.view, "writer");
          std::set<TID> since;
          for (size_t k = x.since; k < changed_a.size(); k++) since.insert(changed_a[k].begin(), changed_a[k].end());
          const int rc = rel_prepare();
          // A read overwritten by a commit since the start conflicts; a
          // read undone with its savepoint may or may not.
          if (meets(x.own.reads, since)) {
            EXPECT_EQ(rc, REL_CONFLICT);
          } else if (!meets(x.ever_read, since)) {
            EXPECT_EQ(rc, 0);
          }
          if (rc == 0) {
            const bool none = x.own.ins.empty() && x.own.upd.empty() && x.own.gone.empty();
            const int crc = st(rel_commit(209));
            // One that changed nothing ends read-only.
            ASSERT_TRUE(crc == 0 || (crc == RPU_I_READONLY_COMMIT && none)) << crc;
            // A deletion changes every attribute of its tuples.
            std::set<TID> changed(x.own.gone);
            for (TID t : x.own.gone)
              if (committed.erase(t) != 0) freed.insert(t);
            for (const auto& [t, row] : x.own.ins) {
              committed[t] = row;
              changed.insert(t);
            }
            for (const auto& [t, a] : x.own.upd) {
              if (committed.count(t) != 0) committed[t].a = a;
              changed.insert(t);
            }
            changed_a.push_back(changed);
            commits++;
          } else {
            EXPECT_EQ(rc, REL_CONFLICT);
            ASSERT_EQ(rel_rollback(0), 0);
            conflicts++;
          }
          ended(x);
        } else {
          ASSERT_EQ(rel_rollback(0), 0);
          ended(x);
        }
      } else if (op < 14) {
        use(rd.c);
        if (!rd.open) {
          ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READONLY)));
          rd.open = true;
          rd.view = committed;
        } else {
          reads(rd.view, "reader");
          if (rng() % 2 == 0) {
            ASSERT_EQ(rel_rollback(0), 0);
            ended(rd);
          }
        }
      } else {
        // A background pass between the others' statements.
        for (const Conn* x : {&w[0], &w[1], &rd})
          if (x->open) {
            use(x->c);
            ASSERT_EQ(rel_tran_quiet_init(), 0);
          }
        use(gcc);
        EXPECT_EQ(pass(18, 433), 0);
        for (const Conn* x : {&w[0], &w[1], &rd})
          if (x->open) {
            use(x->c);
            ASSERT_EQ(rel_tran_quiet_fini(), 0);
          }
        use(gcc);
        tran(PERM_READONLY);
        reads(committed, "after a pass");
        ASSERT_EQ(rel_rollback(0), 0);
      }
    }
    EXPECT_GT(commits, 10);
    for (Conn* x : {&w[0], &w[1], &rd})
      if (x->open) {
        use(x->c);
        ASSERT_EQ(rel_rollback(0), 0);
        ended(*x);
      }
    use(gcc);
    EXPECT_EQ(pass(21, 436), 0);
    std::vector<TID> live;
    for (const auto& [t, row] : committed) live.push_back(t);
    EXPECT_EQ(tuses(R), live);
    tran(PERM_READONLY);
    reads(committed, "at the end");
    ASSERT_EQ(rel_rollback(0), 0);
    rel_check_cols(0, 0, "test");
  }
  // The rounds met what they are for.
  EXPECT_GT(conflicts, 2);
  EXPECT_GT(reused, 12);
}

// A crash with a transaction open (changes, a savepoint, more changes, all
// on disk) and a 418 mount: the transaction is rolled back, a whole pass
// leaves the database collected, and the committed rows are unchanged;
// the dismount's pass leaves it collected too.
TEST_F(RelE2E, A418MountRollsBackAnOpenTransactionAndCollects) {
  with_table();
  tran();
  update(A, 1, 11);
  EXPECT_EQ(insert(R, A, 33), 3u);
  commit();
  tran();
  update(A, 2, 21);
  insert(R, A, 41);
  erase(R, 1);
  ASSERT_FALSE(rpu_is_status(rel_create_sp(194)));
  update(B, 2, 22);
  insert(R, B, 42);
  erase(R, 3);
  rcol_checkpoint();
  remount(418, false);
  EXPECT_FALSE(rel_db_active(0));
  {
    RPU_PROF p{};
    ASSERT_EQ(rel_dump_prof(&p), 0);
    EXPECT_EQ(p.mountofcrashedf, 1u);
    // The whole pass: the two public generations merged, the sweep run.
    EXPECT_EQ(p.cur_units_gcd[RGC_PUB][3], 1u);
    EXPECT_EQ(p.cur_units_gcd[RGC_COLS][1] + p.cur_units_gcd[RGC_COLS][3], 1u);
  }
  expect_collected("after the 418 mount");
  const auto committed_rows = [this](EID a1) {
    tran(PERM_READONLY);
    EXPECT_EQ(mask(0, R), (std::vector<TID>{1, 2, 3}));
    EXPECT_EQ((std::vector<EID>{value(0, A, 1), value(0, A, 2), value(0, A, 3)}), (std::vector<EID>{a1, 8, 33}));
    EXPECT_EQ((std::vector<EID>{value(0, B, 1), value(0, B, 2), value(0, B, 3)}), (std::vector<EID>{7, 8, 0}));
    ASSERT_EQ(rel_rollback(0), 0);
  };
  committed_rows(11);
  tran();
  update(A, 1, 12);
  commit();
  remount(417, true);
  expect_collected("after the dismount");
  committed_rows(12);
}

// The merge into the chain start frees the change sets of the generation
// that stays: the collector's view of it must not name them afterwards,
// or a later unit of the pass reads ids the column layer has handed to the
// pass's own temporaries (a unit waiting on itself).
TEST_F(RelE2E, AfterTheMergeTheCollectorNamesNoFreedChangeSet) {
  for (ARG mode : {433u, 436u}) {
    SCOPED_TRACE(mode);
    with_table();
    for (EID v = 1; v <= 3; v++) {
      tran();
      update(A, 1, 100 + v);
      insert(R, B, 200 + v);
      erase(R, 2 + v);
      commit();
    }
    attach();
    GCB gc = nullptr;
    ASSERT_EQ(rel_gc_init(&gc, 17, mode), 0);
    // The light pass runs the Pub unit before the Sysrel unit; the full
    // one as its own first unit.
    ASSERT_GT(rel_gc_unit(gc, 0, 0), 0);
    ASSERT_EQ(gens(), std::vector<TID>{rel_get_CPG()});
    const GID g = rel_get_env()->gen;
    const CID seeds = value_or0(col_ent1(GEN_REL_SEEDCOLS, g));
    const CID changes = value_or0(col_ent1(seeds, ATT_REL_CHANGES));
    for (AID a = 1; a <= RPU_NSYSATTS + 2; a++) {
      const AID obj = a <= RPU_NSYSATTS ? a : A + (a - RPU_NSYSATTS - 1);
      EXPECT_EQ(in(g, obj, WHAT_ATT_REL_CHANGES), value_or0(col_ent1(changes, obj))) << "attribute " << obj;
    }
    int rc = 1;
    for (int n = 0; n < 200 && rc > 0; n++) rc = rel_gc_unit(gc, 0, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rel_gc_fini(gc), 0);
    rel_check_cols(0, 0, "test");
  }
}

// A transaction prepared after another's commit takes the newest public
// columns of what it did not change; ending it with nothing published (a
// rollback, or the commit of a transaction that wrote nothing, which rolls
// back) leaves those columns to the newest generation.
TEST_F(RelE2E, EndingAnInstantiatedTransactionKeepsTheNewestColumns) {
  struct Case {
    bool writes, commits;
  } cases[] = {{true, false}, {false, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "writes " << c.writes << " commits " << c.commits);
    with_table();
    const int late = tran();
    if (c.writes) update(A, 1, 51);
    tran();
    update(A, 2, 62);
    update(B, 2, 63);
    commit();
    use(late);
    ASSERT_EQ(rel_prepare(), 0);
    if (c.commits) {
      EXPECT_EQ(st(rel_commit(209)), c.writes ? 0 : st(RPU_I_READONLY_COMMIT));
    } else {
      ASSERT_EQ(rel_rollback(0), 0);
    }
    tran(PERM_READONLY);
    EXPECT_EQ(value(0, A, 1), c.writes && c.commits ? 51u : 7u);
    EXPECT_EQ(value(0, A, 2), 62u);
    EXPECT_EQ(value(0, B, 1), 7u);
    EXPECT_EQ(value(0, B, 2), 63u);
    ASSERT_EQ(rel_rollback(0), 0);
    rel_check_cols(0, 0, "test");
  }
}

// ---- join indexes across commits ----

// Two relations of one attribute each, joined on equal values, kept beside
// a model of their live tuples.
class RelE2EIndex : public RelE2E {
 protected:
  using Base = JoinBase;
  static Base make(TID n, std::mt19937& rng) {
    Base b;
    b.rel = rel_create_rel(51);
    b.att = rel_create_att(b.rel, 0, 65);
    EXPECT_FALSE(rpu_is_status(b.rel) || rpu_is_status(b.att));
    for (TID k = 0; k < n; k++) put_new(b, 1 + rng() % 4);
    return b;
  }
  static void put_new(Base& b, EID v) {
    const TID t = insert(b.rel, b.att, v);
    if (b.v.size() < t) b.v.resize(t, 0);
    b.v[t - 1] = v;
  }
  static void random_change(Base& b, std::mt19937& rng) {
    std::vector<TID> live;
    for (TID t = 1; t <= b.v.size(); t++)
      if (b.v[t - 1] != 0) live.push_back(t);
    const EID v = 1 + rng() % 4;
    switch (rng() % 3) {
      case 0: put_new(b, v); break;
      case 1:
        if (live.size() > 2) {
          const TID t = live[rng() % live.size()];
          erase(b.rel, t);
          b.v[t - 1] = 0;
        }
        break;
      default: {
        const TID t = live[rng() % live.size()];
        update(b.att, t, v);
        b.v[t - 1] = v;
      }
    }
  }
  struct Cond {
    std::vector<std::byte> step, head;
    MTJCOND* get() {
      head.assign(mtjcond_size(1), std::byte{0});
      auto* c = reinterpret_cast<MTJCOND*>(head.data());
      c->argc = 1;
      c->rpairs[0] = reinterpret_cast<RPAIRS*>(step.data());
      return c;
    }
  };
  static Cond cond(const Base& a, const Base& b) {
    Cond c;
    c.step.assign(rpairs_size(1), std::byte{0});
    auto* p = reinterpret_cast<RPAIRS*>(c.step.data());
    p->argc = 1;
    p->what = 513;
    p->pairs[0] = RPAIR{a.att, b.att, 1, 2, EQ, 0};
    return c;
  }


  static EID ver_flag(RID ndx, AID att) { return value_or0(col_ent1(att, in(0, ndx, WHAT_REL_REL_VERS))); }
};

// Random inserts, deletions and updates committed over several
// transactions: the index refreshed incrementally agrees with the model and
// with one rebuilt in full.
TEST_F(RelE2EIndex, IncrementalMatchesFullAcrossCommits) {
  with_table();
  std::mt19937 rng(21);
  tran();
  Base a = make(12, rng), b = make(12, rng);
  const RID inc = rel_create_index(cond(a, b).get()), full = rel_create_index(cond(a, b).get());
  ASSERT_FALSE(rpu_is_status(inc) || rpu_is_status(full)) << st(inc) << " " << st(full);
  EXPECT_EQ(index_rows(inc), join_model(a, b));
  commit();
  Base* rels[] = {&a, &b};
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    begin();
    for (int k = 0; k < 4; k++) random_change(*rels[rng() % 2], rng);
    if (round % 2 == 1) {
      EXPECT_EQ(rel_update_index(inc, 545), 0);
      EXPECT_EQ(index_rows(inc), join_model(a, b));
    }
    commit();
  }
  begin();
  EXPECT_NE(ver_flag(full, VER_REL_OUTDATEBITS), 0u);
  EXPECT_EQ(rel_update_index(inc, 545), 0);
  EXPECT_EQ(rel_update_index(full, 546), 0);
  EXPECT_EQ(index_rows(inc), join_model(a, b));
  EXPECT_EQ(index_rows(full), join_model(a, b));
  // The refreshes wrote no versioned data: the commit is read-only, and
  // what they wrote stays.
  commit(209, RPU_I_READONLY_COMMIT);
  tran(PERM_READONLY);
  EXPECT_EQ(index_rows(inc), join_model(a, b));
}

// The first connection holds the version of an index it committed for a
// refresh: the second connection's refresh is refused until it lets go.
TEST_F(RelE2EIndex, AnotherConnectionsRefreshWaitsForTheVersion) {
  with_table();
  std::mt19937 rng(22);
  const int first = tran();
  Base a = make(6, rng), b = make(6, rng);
  const RID ndx = rel_create_index(cond(a, b).get());
  ASSERT_FALSE(rpu_is_status(ndx)) << st(ndx);
  commit();
  begin();
  update(a.att, 1, 1);
  a.v[0] = 1;
  commit();
  begin();
  ASSERT_EQ(rel_update_mv(ndx, 545), 0);
  const int second = tran();
  EXPECT_EQ(rel_update_index(ndx, 0), RPU_E_VER_LOCKED);
  EXPECT_EQ(rel_update_mv(ndx, 546), RPU_E_VER_LOCKED);
  use(first);
  EXPECT_EQ(rel_update_mv(ndx, 548), 0);
  use(second);
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(index_rows(ndx), join_model(a, b));
}

// ---- a view made earlier ----

TEST_F(RelE2E, AViewCommittedEarlierTakesNoNewDependency) {
  with_table();
  tran();
  const RID v = rel_create_rel(50);
  ASSERT_FALSE(rpu_is_status(v)) << st(v);
  EXPECT_FALSE(rpu_is_status(rel_alter(v, 534, A)));
  commit();
  tran();
  EXPECT_EQ(st(rel_alter(v, 534, B)), -10633);
  EXPECT_EQ(st(rel_alter(v, 535, B)), -10633);
  EXPECT_EQ(st(rel_alter(R, 534, B)), RPU_E_NOT_MATERIALIZED);
  // The refusal leaves the transaction able to commit.
  update(A, 1, 5);
  commit();
}

// ---- rolling back a load ----

// A load transaction beside queries rolls back only once its domains are
// indexed and its loaded columns repaired; prepare refuses the same way.
TEST_F(RelE2E, ALoadRollsBackOnlyIndexedAndRepaired) {
  with_table();
  RPU_ENV* e = rel_get_env();
  // Domain 1 of the first generation, made by hand: a load makes no objects.
  constexpr DID d = 1;
  const CID dcol = dom_create(RPU_SCOPE_SYS, 161);
  ASSERT_FALSE(rpu_is_status(dcol));
  rcol_ass1(DOM_REL_COLS, d, dcol);
  rcol_ass1(rel_tusc_col(DOM_REL), d, 1);
  rcol_ass1(rcol_ent1(rcol_ent1(rcol_ent1(GEN_REL_SEEDCOLS, RPU_FIRST_GEN), REL_REL_MASKS), DOM_REL), d, 1);
  rel_env_update(RPU_FIRST_GEN, 1);
  rel_att_ass1(DOM_REL_OTYPES, d, OT_PERMANENT);
  rel_env_update(0, 1);
  ASSERT_EQ(rel_load_init(481), 0);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_LOAD_SHARED, ISOLA_129, BASE_FIXED, PERM_READWRITE)));
  const XID x = e->tran;
  ASSERT_EQ(in(0, d, WHAT_DOM_REL_COLS), dcol);
  const uint64_t dword = col_get_attrval(e->dbc, dcol);
  rcol_ass1(DOM_REL_LOADBITS, d, 1);
  col_set_attrval(e->dbc, dcol, dword | LOADFORM);
  EXPECT_EQ(rel_prepare(), RPU_E_LOAD_NOT_INDEXED);
  EXPECT_EQ(rel_rollback(0), RPU_E_LOAD_NOT_INDEXED);
  EXPECT_EQ(e->tran, x);
  col_set_attrval(e->dbc, dcol, dword);
  // Load bits of a relation whose column is still in load form.
  const CID bits = in(0, REL_REL_LOADBITS, WHAT_ATT_REL_COLS);
  ASSERT_NE(bits, 0u);
  rcol_ass1(bits, R, 1);
  const CID acol = in(0, A, WHAT_ATT_REL_COLS);
  const uint64_t aword = col_get_attrval(e->dbc, acol);
  col_set_attrval(e->dbc, acol, aword | LOADFORM);
  EXPECT_EQ(rel_prepare(), RPU_E_LOAD_REPAIR);
  EXPECT_EQ(rel_rollback(0), RPU_E_LOAD_REPAIR);
  EXPECT_EQ(e->tran, x);
  col_set_attrval(e->dbc, acol, aword);
  EXPECT_EQ(rel_rollback(0), 0);
  EXPECT_EQ(e->tran, 0u);
  EXPECT_EQ(value_or0(col_ent1(DOM_REL_LOADBITS, d)), 0u);
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_EQ(rpu_state(0), 4);
  // The rolled-back load left the committed table as it was.
  tran(PERM_READONLY);
  EXPECT_EQ(mask(0, R), (std::vector<TID>{1, 2}));
  EXPECT_EQ(value(0, A, 1), 7u);
}

}  // namespace
}  // namespace re2e_test
