// The public tuple calls in a transaction: allocation (its refusals, the
// normalisation of a relation without mask, new tuples added to a
// selection), deletion (mask, tuple use, CON_REL, the read of the mask),
// assignment (the argument codes in their order, an insertion into the base
// columns with defaults, an update with own columns and change records, a
// self-assignment, a rollback), loads into temporary relations and their
// indexing. Every test stops its database as a crash would.
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"

namespace rtuple_test {
namespace {

constexpr ARG TEMP = 49, PERM = 51, NORMAL = 65;
constexpr ARG BASE = 465, VERSIONED = 466;
constexpr ARG INFO_LOADFORM = 48, DOM_LOADFORM = 181, DOM_COUNT = 180;
constexpr EID INT_BIAS = 0x80000000;

// The objects made by hand in the first generation: a permanent relation
// over tuples 1 and 2 with four attributes on full columns (the third on a
// permanent INTEGER domain), read by the transaction as committed.
constexpr RID PREL = 129;
constexpr AID PA = 1025, PB = 1026, PC = 1027, PD = 1028;
constexpr DID PDOM = 1;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

using rel_test::Pairs;
using rel_test::Vals;

class RelTuples : public RelInTran {
 protected:
  void begin() {
    ASSERT_GE(open_new(), 0);
    begin_rw();
  }
  // The permanent objects above, then a transaction.
  void begin_with_objects() {
    ASSERT_GE(open_new(), 0);
    first_gen_objects(4);
    RPU_ENV* e = rel_get_env();
    rcol_ass1(e->dr_mask, PDOM, 1);
    rcol_ass1(rel_tusc_col(DOM_REL), PDOM, 1);
    rel_att_ass1(DOM_REL_OTYPES, PDOM, OT_PERMANENT);
    const CID dcol = dom_create(RPU_SCOPE_SYS, 164);
    rel_att_ass1(DOM_REL_COLS, PDOM, dcol);
    ASSERT_EQ(dom_subset(dcol, 0, sel_of({INT_BIAS + 7, INT_BIAS + 8, INT_BIAS + 9})), 0);
    rel_att_ass1(ATT_REL_DOMS, PC, PDOM);
    for (AID a : {PA, PB, PC, PD}) base_[a] = rel_info_i(0, a, WHAT_ATT_REL_COLS);
    rcol_ass1(base_[PC], 1, INT_BIAS + 7);
    rcol_ass1(base_[PC], 2, INT_BIAS + 8);
    begin_rw();
  }
  // A temporary relation with a mask and n attributes on temporary domains
  // of value type vtype (the first on INTEGER when ints).
  RID temp_rel(std::vector<ARG> vtypes, std::vector<AID>* atts) {
    const RID r = rel_create_rel(TEMP);
    EXPECT_FALSE(rpu_is_status(r));
    for (ARG vt : vtypes) {
      const DID d = vt == 0 ? 0 : rel_create_dom(vt, TEMP);
      atts->push_back(rel_create_att(r, d, NORMAL));
    }
    EXPECT_EQ(st(rel_allocate(r, 0, 0)), 0);
    return r;
  }
  static SID selection(std::vector<TID> ts) {
    OCPAIR p{};
    EXPECT_EQ(rel_create_sel_and_info(&p), 0);
    for (TID t : ts) rcol_ass1(p.col, t, 1);
    return p.obj;
  }
  static std::vector<TID> mask(RID r) { return set(rel_info_i(0, r, WHAT_REL_REL_MASKS)); }
  static CID col(AID a) { return rel_info_i(0, a, WHAT_ATT_REL_COLS); }
  static CID dcol(AID a) { return rel_info_i(0, rel_info_i(0, a, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS); }
  // The tuples of col holding a value or a null.
  static std::vector<TID> present(CID c) {
    const CID s = rcol_get_temp(18);
    col_exist(s, c, 49);
    std::vector<TID> v = tuples(s);
    rcol_free_temp(s);
    return v;
  }

  CID base_[PD + 1] = {};
};

// ---- allocation ----

TEST_F(RelTuples, AllocationRefusalsAndNormalisation) {
  begin();
  std::vector<AID> atts;
  const RID with = temp_rel({164}, &atts);
  const RID bare = rel_create_rel(TEMP), nomask = rel_create_rel(TEMP);
  ASSERT_EQ(st(rel_allocate(bare, 0, 0)), 0);
  const SID s = selection({});
  const RID perm = rel_create_rel(PERM);
  struct Case {
    RID rel;
    SID sel;
    TID rows;
    int rc;
  } cases[] = {
      {with, s, 0, RPU_E_BAD_ID},    // a selection wants at least one row
      {with, 0, 2, RPU_E_BAD_ID},    // without one at most one
      {with, 0, 1, -10521},          // one tuple of a relation with attributes
      {with, 0, 0, -10529},          // a temporary relation with a mask
      {nomask, s, 3, -10535},        // rows for a relation without mask
      {perm, 0, 0, -10523},          // a permanent relation is not normalised
      {perm, s, 2, -10618},          // bulk allocation wants a load transaction
      {999, s, 1, RPU_E_NO_REL},
      {with, 999, 1, RPU_E_NO_SEL},
  };
  for (const Case& c : cases) EXPECT_EQ(st(rel_allocate(c.rel, c.sel, c.rows)), c.rc) << c.rel << " " << c.rows;
  EXPECT_TRUE(mask(with).empty());
  // A relation without attributes gets its one tuple; normalising one
  // without mask gives it one.
  EXPECT_EQ(rel_allocate(bare, 0, 1), 1u);
  EXPECT_EQ(rel_allocate(bare, 0, 1), 2u);
  EXPECT_EQ(mask(bare), (std::vector<TID>{1, 2}));
  // A permanent one takes its tuple from its tuple use and records it.
  EXPECT_EQ(rel_allocate(perm, 0, 1), 1u);
  EXPECT_EQ(mask(perm), std::vector<TID>{1});
  EXPECT_EQ(set(rel_info_i(0, perm, WHAT_REL_REL_TUSCS)), std::vector<TID>{1});
  EXPECT_EQ(set(ent(REL_REL_MASKCHS, perm)), std::vector<TID>{1});
  EXPECT_EQ(rel_info_i(0, nomask, WHAT_REL_REL_MASKS), 0u);
  EXPECT_EQ(st(rel_allocate(nomask, 0, 0)), 0);
  EXPECT_NE(rel_info_i(0, nomask, WHAT_REL_REL_MASKS), 0u);
}

TEST_F(RelTuples, NewTuplesJoinTheSelection) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({164, 0}, &atts);
  const SID s = selection({});
  ASSERT_EQ(st(rel_allocate(r, s, 3)), 0);
  const SID s2 = selection({2});
  ASSERT_EQ(st(rel_allocate(r, s2, 2)), 0);
  EXPECT_EQ(mask(r), (std::vector<TID>{1, 2, 3, 4, 5}));
  EXPECT_EQ(mask(s), (std::vector<TID>{1, 2, 3}));
  // What the selection held stays beside the new tuples.
  EXPECT_EQ(mask(s2), (std::vector<TID>{2, 4, 5}));
  // Allocation gives the tuples no values.
  for (AID a : atts) EXPECT_TRUE(present(col(a)).empty());
}

// ---- deletion ----

TEST_F(RelTuples, DeletionLeavesTheTupleUseAndRecordsTheRead) {
  begin_with_objects();
  // A conflict row left by an earlier call goes first.
  ASSERT_FALSE(rpu_is_status(rel_allocate_and_change(CON_REL, 0, 1, VERSIONED)));
  ASSERT_FALSE(mask(CON_REL).empty());
  const SID s = selection({2, 5});  // 5 is no tuple of the relation
  ASSERT_EQ(rel_delete(PREL, s), 0);
  EXPECT_TRUE(mask(CON_REL).empty());
  EXPECT_EQ(mask(PREL), std::vector<TID>{1});
  EXPECT_EQ(set(rel_info_i(0, PREL, WHAT_REL_REL_TUSCS)), (std::vector<TID>{1, 2}));
  // Only the relation's own tuple is a change of its mask.
  EXPECT_EQ(set(ent(REL_REL_MASKCHS, PREL)), std::vector<TID>{2});
  EXPECT_EQ(set(ent(ATT_REL_TREADS, REL_REL_MASKS)), std::vector<TID>{PREL});
  // No selection: every tuple.
  ASSERT_EQ(rel_delete(PREL, 0), 0);
  EXPECT_TRUE(mask(PREL).empty());
  EXPECT_EQ(set(ent(REL_REL_MASKCHS, PREL)), (std::vector<TID>{1, 2}));
  EXPECT_EQ(set(rel_info_i(0, PREL, WHAT_REL_REL_TUSCS)), (std::vector<TID>{1, 2}));
}

TEST_F(RelTuples, DeletionRefusals) {
  begin();
  const RID nomask = rel_create_rel(TEMP);
  EXPECT_EQ(rel_delete(nomask, 0), -10535);
  EXPECT_EQ(rel_delete(999, 0), RPU_E_NO_REL);
  std::vector<AID> atts;
  const RID r = temp_rel({164}, &atts);
  EXPECT_EQ(rel_delete(r, 999), RPU_E_NO_SEL);
  EXPECT_EQ(rel_delete(r, r), RPU_E_BAD_ID);  // a relation is no selection
}

// ---- assignment ----

TEST_F(RelTuples, AssignmentArgumentCodesInTheirOrder) {
  begin();
  std::vector<AID> atts;
  const RID trel = temp_rel({164}, &atts);
  const SID tsel = selection({});
  ASSERT_EQ(st(rel_allocate(trel, tsel, 2)), 0);
  const RID nomask = rel_create_rel(TEMP);
  const AID nomask_att = rel_create_att(nomask, 0, NORMAL);
  const RID prel = rel_create_rel(PERM);
  const AID patt = rel_create_att(prel, 0, NORMAL);
  const SID psel = selection({});
  ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{patt, 5}}).get(), VERSIONED), 0);
  ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{patt, 6}}).get(), VERSIONED), 0);
  rcol_ass1(rel_info_i(0, psel, WHAT_SEL_MASK), 1, 1);
  const SID empty = selection({}), empty2 = selection({});
  const Pairs tpairs(273, {{atts[0], 0}}), tcopy(273, {{atts[0], atts[0]}}), none(273, {}),
      tonomask(273, {{nomask_att, 1}}), pself(273, {{patt, patt}});
  struct Case {
    SID dsel, ssel;
    const RPAIRS* pairs;
    ARG how;
    int rc;
  } cases[] = {
      {tsel, 0, tpairs.get(), 467, RPU_E_BAD_CODE},
      {tsel, tsel, tpairs.get(), BASE, RPU_E_BAD_CODE},   // 465 with dsel, before the same selections
      {tsel, tsel, tcopy.get(), VERSIONED, -10403},
      {999, 998, tcopy.get(), VERSIONED, -10307},         // the source is looked at first
      {999, tsel, tcopy.get(), VERSIONED, -10308},
      {trel, tsel, tcopy.get(), VERSIONED, -10308},       // a relation is no selection
      {empty, 998, tcopy.get(), VERSIONED, -10307},
      {empty, empty2, tcopy.get(), VERSIONED, -811},
      {tsel, empty, tcopy.get(), VERSIONED, -810},
      {tsel, psel, tcopy.get(), VERSIONED, RPU_E_BAD_CODE},  // 2 tuples from 1
      {0, 0, none.get(), VERSIONED, RPU_E_EMPTY_LIST},
      {0, 0, tpairs.get(), BASE, -10524},
      {0, 0, tonomask.get(), BASE, -10524},
      {0, 0, tonomask.get(), VERSIONED, -10535},
      {0, psel, pself.get(), BASE, RPU_E_NOT_ALLOWED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rel_assign(c.dsel, c.ssel, c.pairs, c.how), c.rc) << c.dsel << " " << c.ssel << " " << c.how;
  // None of them changed anything.
  EXPECT_EQ(mask(trel), (std::vector<TID>{1, 2}));
  EXPECT_TRUE(present(col(atts[0])).empty());
  EXPECT_EQ(mask(prel), (std::vector<TID>{1, 2}));
  // The validators' own codes come through.
  EXPECT_EQ(rel_assign(0, 0, nullptr, VERSIONED), RPU_E_BAD_ID);
  EXPECT_EQ(rel_assign(0, 0, Pairs(273, {{atts[0], 77}}).get(), VERSIONED), RPU_E_NOT_IN_DOMAIN);
  EXPECT_EQ(rel_assign(0, 0, Pairs(273, {{patt, 5}, {patt, 6}}).get(), VERSIONED), -10401);
}

TEST_F(RelTuples, InsertionWritesValuesAndDefaultsIntoTheBaseColumns) {
  begin_with_objects();
  rel_att_ass1(ATT_REL_DEFAULTS, PB, 5);
  rel_att_ass1(DOM_REL_DEFAULTS, PDOM, INT_BIAS + 9);
  // An update first gives PA a column of its own over the committed one.
  const SID one = selection({1});
  ASSERT_EQ(rel_assign(one, 0, Pairs(273, {{PA, 70}}).get(), VERSIONED), 0);
  const CID own = col(PA);
  ASSERT_NE(own, base_[PA]);
  EXPECT_EQ(rcol_info(own, 46), base_[PA]);
  // The insertion asked for in versioned mode writes the new tuple's values
  // under the delta, into the base.
  ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{PA, 42}}).get(), VERSIONED), 0);
  EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 2, 3}));
  EXPECT_EQ(col_ent1(base_[PA], 3), 42u);
  EXPECT_EQ(col_ent1(own, 3), 42u);
  EXPECT_EQ(col_ent1(base_[PB], 3), 5u);             // the attribute's default
  EXPECT_EQ(col_ent1(base_[PC], 3), INT_BIAS + 9);   // the domain's
  EXPECT_EQ(present(base_[PD]), (std::vector<TID>{1, 2, 3}));  // null
  EXPECT_EQ(col_ent1(base_[PD], 3), 0u);
  // Only the updated attribute got a column of its own.
  for (AID a : {PB, PC, PD}) EXPECT_EQ(col(a), base_[a]) << a;
  EXPECT_EQ(set(ent(REL_REL_MASKCHS, PREL)), std::vector<TID>{3});
  // A value outside the attribute's domain is refused.
  EXPECT_EQ(rel_assign(0, 0, Pairs(273, {{PC, INT_BIAS + 3}}).get(), VERSIONED), RPU_E_NOT_IN_DOMAIN);
  EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 2, 3}));
}

TEST_F(RelTuples, UpdateRecordsTheTuplesAndOwnsTheColumns) {
  begin_with_objects();
  const SID d = selection({2}), s = selection({1});
  ASSERT_EQ(rel_assign(d, s, Pairs(273, {{PA, PB}, {PB, PA}}).get(), VERSIONED), 0);
  for (AID a : {PA, PB}) {
    EXPECT_NE(col(a), base_[a]) << a;
    EXPECT_EQ(rcol_info(col(a), 46), base_[a]) << a;
    EXPECT_EQ(set(ent(ATT_REL_CHANGES, a)), std::vector<TID>{2}) << a;
    EXPECT_EQ(rel_info_i(0, a, WHAT_ATT_REL_OTYPES) & OT_OWNED, OT_OWNED) << a;
    // The committed column is as it was; the own one reads the new value.
    EXPECT_EQ(values(base_[a], 2), (std::vector<EID>{7, 8})) << a;
    EXPECT_EQ(values(col(a), 2), (std::vector<EID>{7, 7})) << a;
  }
  EXPECT_EQ(col(PD), base_[PD]);
  EXPECT_EQ(set(ent(ATT_REL_TREADS, ATT_REL_COLS)), (std::vector<TID>{PA, PB}));
  // A source selection outside the source relation.
  EXPECT_EQ(rel_assign(d, selection({5}), Pairs(273, {{PA, PB}}).get(), VERSIONED), RPU_E_SRC_SEL);
}

TEST_F(RelTuples, SelfAssignmentWritesWithoutRecording) {
  begin_with_objects();
  // The same tuples through two selections: PB onto itself is no change.
  const SID d = selection({1, 2}), s = selection({1, 2});
  ASSERT_EQ(rel_assign(d, s, Pairs(273, {{PB, PB}, {PD, PB}}).get(), VERSIONED), 0);
  EXPECT_EQ(col(PB), base_[PB]);
  EXPECT_EQ(ent(ATT_REL_CHANGES, PB), 0u);
  EXPECT_EQ(values(col(PB), 2), (std::vector<EID>{7, 8}));
  EXPECT_NE(col(PD), base_[PD]);
  EXPECT_EQ(set(ent(ATT_REL_CHANGES, PD)), (std::vector<TID>{1, 2}));
}

TEST_F(RelTuples, InsertionFromASelectionOfAnotherRelation) {
  begin();
  std::vector<AID> satts, datts;
  const RID src = temp_rel({0, 0}, &satts);
  const RID dst = temp_rel({0, 0}, &datts);
  for (EID v : {11, 12, 13}) ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{satts[0], v}, {satts[1], v + 10}}).get(), VERSIONED), 0);
  ASSERT_EQ(mask(src), (std::vector<TID>{1, 2, 3}));
  // Crossed over: each destination reads the source tuple k for its tuple k.
  const SID from = selection({1, 3});
  ASSERT_EQ(rel_assign(0, from, Pairs(273, {{datts[0], satts[1]}}).get(), VERSIONED), 0);
  EXPECT_EQ(mask(dst), (std::vector<TID>{1, 2}));
  EXPECT_EQ(values(col(datts[0]), 2), (std::vector<EID>{21, 23}));
  EXPECT_EQ(present(col(datts[1])), (std::vector<TID>{1, 2}));  // null, its default
  // Deleted tuples of a temporary relation are free for the next insertion.
  ASSERT_EQ(rel_delete(dst, selection({1})), 0);
  ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{datts[1], 9}}).get(), VERSIONED), 0);
  EXPECT_EQ(mask(dst), (std::vector<TID>{1, 2}));
  EXPECT_EQ(col_ent1(col(datts[1]), 1), 9u);
  EXPECT_EQ(col_ent1(col(datts[0]), 1), 0u);
}

// The same against a permanent relation: insertions write the base columns
// under the updates' deltas, and deleted numbers are not given out again.
TEST_F(RelTuples, RandomChangesOfAPermanentRelationAgainstAModel) {
  begin_with_objects();
  std::map<TID, std::pair<EID, EID>> model{{1, {7, 7}}, {2, {8, 8}}};
  TID next = 3;
  std::mt19937_64 rng(11);
  const auto some_tuples = [&] {
    std::vector<TID> v;
    for (const auto& [t, _] : model)
      if (rng() % 3 == 0) v.push_back(t);
    return v;
  };
  for (int step = 0; step < 100; step++) {
    const EID x = 1 + rng() % 50, y = rng() % 4 == 0 ? 0 : 100 + rng() % 50;
    switch (rng() % 3) {
      case 0:
        ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{PA, x}}).get(), VERSIONED), 0);
        model[next++] = {x, 0};
        break;
      case 1: {
        const std::vector<TID> ts = some_tuples();
        if (ts.empty()) break;
        const bool both = rng() % 2 == 0;
        if (both)
          ASSERT_EQ(rel_assign(selection(ts), 0, Pairs(273, {{PA, x}, {PB, y}}).get(), VERSIONED), 0);
        else
          ASSERT_EQ(rel_assign(selection(ts), 0, Pairs(273, {{PB, y}}).get(), VERSIONED), 0);
        for (TID t : ts) model[t] = {both ? x : model[t].first, y};
        break;
      }
      default: {
        const std::vector<TID> ts = some_tuples();
        ASSERT_EQ(rel_delete(PREL, selection(ts)), 0);
        for (TID t : ts) model.erase(t);
      }
    }
    std::vector<TID> keys;
    for (const auto& [t, v] : model) {
      keys.push_back(t);
      ASSERT_EQ(at(col(PA), t), v.first) << step << " " << t;
      ASSERT_EQ(at(col(PB), t), v.second) << step << " " << t;
    }
    ASSERT_EQ(mask(PREL), keys) << step;
  }
  // The committed columns kept their two tuples' values.
  EXPECT_EQ(values(base_[PB], 2), (std::vector<EID>{7, 8}));
}

// Inside a statement: undone, an insertion into the base columns, an
// update and a deletion leave nothing visible; kept, all three stay.
TEST_F(RelTuples, ChangesInsideAStatementUndoneOrKept) {
  for (ARG how : {ARG{498}, ARG{497}}) {
    begin_with_objects();
    rel_begin_statement_i();
    ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{PA, 42}}).get(), VERSIONED), 0);
    ASSERT_EQ(rel_assign(selection({1}), 0, Pairs(273, {{PA, 70}}).get(), VERSIONED), 0);
    ASSERT_EQ(rel_delete(PREL, selection({2})), 0);
    EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 3}));
    ASSERT_EQ(rel_end_statement_i(how), 0);
    if (how == 498) {
      EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 2})) << how;
      EXPECT_EQ(values(col(PA), 2), (std::vector<EID>{7, 8}));
      EXPECT_EQ(set(ent(REL_REL_MASKCHS, PREL)), std::vector<TID>{});
    } else {
      EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 3})) << how;
      EXPECT_EQ(at(col(PA), 1), 70u);
      EXPECT_EQ(at(col(PA), 3), 42u);
      EXPECT_EQ(set(ent(REL_REL_MASKCHS, PREL)), (std::vector<TID>{2, 3}));
      EXPECT_EQ(set(ent(ATT_REL_CHANGES, PA)), (std::vector<TID>{1, 2, 3}));  // the deletion too
    }
  }
}

// A transaction that inserted (into the base columns), updated, deleted and
// loaded a temporary relation, rolled back: the next transaction finds the
// relation as it was committed, and the new tuple numbers are not reused.
TEST_F(RelTuples, RolledBackNothingRemains) {
  begin_with_objects();
  std::vector<AID> atts;
  const RID trel = temp_rel({0}, &atts);
  const Vals v(std::vector<uint64_t>{5, 6});
  ASSERT_EQ(rel_load(Pairs(272, {{atts[0], 0}}).get(), std::vector<const VALS*>{v.get()}.data(), 2), 0);
  ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{PA, 42}, {PB, 43}}).get(), VERSIONED), 0);
  ASSERT_EQ(rel_assign(selection({1}), 0, Pairs(273, {{PB, 70}}).get(), VERSIONED), 0);
  ASSERT_EQ(rel_delete(PREL, selection({2})), 0);
  EXPECT_EQ(rel_rollback(0), RPU_I_TEMPS_REMOVED);
  begin_rw();
  EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 2}));
  for (AID a : {PA, PB, PD}) {
    EXPECT_EQ(col(a), base_[a]) << a;
    EXPECT_EQ(values(col(a), 2), (std::vector<EID>{7, 8})) << a;
    EXPECT_EQ(ent(ATT_REL_CHANGES, a), 0u) << a;
  }
  EXPECT_EQ(ent(REL_REL_MASKCHS, PREL), 0u);
  EXPECT_EQ(rel_info_i(0, trel, WHAT_REL_EXISTS), 0u);  // removed with the transaction
  // The rolled back tuple is garbage, not free.
  ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{PA, 44}}).get(), VERSIONED), 0);
  EXPECT_EQ(mask(PREL), (std::vector<TID>{1, 2, 4}));
  EXPECT_EQ(at(col(PB), 4), 0u);
}

// ---- loads ----

class RelLoad : public RelTuples {
 protected:
  static std::vector<uint64_t> ints(std::vector<int> vs) {
    std::vector<uint64_t> e;
    for (int v : vs) e.push_back(INT_BIAS + static_cast<uint64_t>(static_cast<int64_t>(v)));
    return e;
  }
  static int load(const Pairs& p, std::vector<const VALS*> vals, TID rows) {
    return rel_load(p.get(), vals.data(), rows);
  }
};

TEST_F(RelLoad, RowsAndValuesArriveAndAreIndexed) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({164, 169, 0}, &atts);
  rel_att_ass1(ATT_REL_DEFAULTS, atts[2], 77);  // the default of the attribute not loaded
  const Vals a(ints({5, -3, 5})), b(std::vector<std::string>{"pear", "fig", "apple"});
  const Pairs p(272, {{atts[0], 0}, {atts[1], 0}});
  ASSERT_EQ(load(p, {a.get(), b.get()}, 3), 0);
  EXPECT_EQ(mask(r), (std::vector<TID>{1, 2, 3}));
  EXPECT_EQ(rcol_info(col(atts[0]), INFO_LOADFORM), 1u);
  // A second load appends.
  const Vals a2(ints({9})), b2(std::vector<std::string>{"fig"});
  ASSERT_EQ(load(p, {a2.get(), b2.get()}, 1), 0);
  EXPECT_EQ(mask(r), (std::vector<TID>{1, 2, 3, 4}));
  ASSERT_EQ(rel_index_rel(r), 0);
  for (AID x : atts) EXPECT_EQ(rcol_info(col(x), INFO_LOADFORM), 0u) << x;
  EXPECT_EQ(values(col(atts[0]), 4), ints({5, -3, 5, 9}));
  EXPECT_EQ(values(col(atts[2]), 4), (std::vector<EID>{77, 77, 77, 77}));
  // The value-coded domain now holds the entities loaded.
  EXPECT_EQ(rdom_info(dcol(atts[0]), DOM_COUNT), 3u);
  // The strings: equal values, equal entities; each reads back.
  const std::vector<EID> e = values(col(atts[1]), 4);
  EXPECT_EQ(e[1], e[3]);
  EXPECT_NE(e[0], e[1]);
  const char* expect[] = {"pear", "fig", "apple", "fig"};
  ASSERT_EQ(rel_index_doms(Pairs(274, {{rel_info_i(0, atts[1], WHAT_ATT_REL_DOMS), 0}}).get()), 0);
  for (int i = 0; i < 4; i++) {
    char buf[16] = {};
    const int n = dom_val1(dcol(atts[1]), e[static_cast<size_t>(i)], buf, sizeof buf);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), expect[i]);
  }
}

TEST_F(RelLoad, RefusalsChangeNothing) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({164, 164}, &atts);
  const RID nomask = rel_create_rel(TEMP);
  const AID nomask_att = rel_create_att(nomask, 0, NORMAL);
  const RID perm = rel_create_rel(PERM);
  const AID patt = rel_create_att(perm, 0, NORMAL);
  // A temporary relation's attribute on a permanent domain.
  const AID tatt_pdom = rel_create_att(r, rel_create_dom(164, PERM), NORMAL);
  const Vals two(ints({1, 2})), three(ints({1, 2, 3}));
  struct Case {
    std::vector<std::pair<EID, EID>> pairs;
    ARG what;
    std::vector<const VALS*> vals;
    TID rows;
    int rc;
  } cases[] = {
      {{{atts[0], 0}}, 273, {two.get()}, 2, RPU_E_BAD_CODE},
      {{{atts[0], 0}, {atts[1], 0}}, 272, {two.get(), three.get()}, 2, -10531},
      {{{atts[0], 0}}, 272, {two.get()}, 3, -10531},  // rows other than the values
      {{{nomask_att, 0}}, 272, {two.get()}, 2, -10535},
      {{{patt, 0}}, 272, {two.get()}, 2, -10618},
      {{{tatt_pdom, 0}}, 272, {two.get()}, 2, -10618},
      {{}, 272, {two.get()}, 2, RPU_E_EMPTY_LIST},
  };
  for (const Case& c : cases) {
    const Pairs p(c.what, c.pairs);
    EXPECT_EQ(load(p, c.vals, c.rows), c.rc) << c.rc;
  }
  EXPECT_EQ(rel_load(Pairs(272, {{atts[0], 0}}).get(), nullptr, 2), RPU_E_BAD_CODE);
  EXPECT_TRUE(mask(r).empty());
  EXPECT_EQ(rel_index_rel(r), -10618);  // its domains include a permanent one
  EXPECT_EQ(rel_index_rel(nomask), -10535);
  EXPECT_EQ(rel_index_rel(perm), -10618);
}

TEST_F(RelLoad, AFailedLoadLeavesNoTuplesNorValues) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({164, 169, 164}, &atts);
  const Pairs p(272, {{atts[0], 0}, {atts[1], 0}});
  const Vals a(ints({1, 2})), b(std::vector<std::string>{"x", "y"});
  ASSERT_EQ(load(p, {a.get(), b.get()}, 2), 0);
  // The second value is longer than any field.
  const Vals a2(ints({3, 4})), b2(std::vector<std::string>{"z", std::string(col_MAX_FLEN() + 1, 'q')});
  EXPECT_LT(load(p, {a2.get(), b2.get()}, 2), 0);
  EXPECT_EQ(mask(r), (std::vector<TID>{1, 2}));
  ASSERT_EQ(rel_index_rel(r), 0);
  for (AID x : atts) EXPECT_EQ(present(col(x)), (std::vector<TID>{1, 2})) << x;
  // The freed tuple numbers take the next load.
  const Vals a3(ints({5, 6})), b3(std::vector<std::string>{"u", "v"});
  ASSERT_EQ(load(p, {a3.get(), b3.get()}, 2), 0);
  ASSERT_EQ(rel_index_rel(r), 0);
  EXPECT_EQ(mask(r), (std::vector<TID>{1, 2, 3, 4}));
  EXPECT_EQ(values(col(atts[0]), 4), ints({1, 2, 5, 6}));
}

// A load that ends outside the index build (a failed load's undo, a
// deletion from a temporary relation) leaves no index step pending: the
// readers of the columns' lists take them at once.
TEST_F(RelLoad, LoadsEndedElsewhereLeaveTheListsWhole) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({164, 169}, &atts);
  const Pairs p(272, {{atts[0], 0}, {atts[1], 0}});
  const auto readable = [&](const char* what) {
    for (AID x : atts) {
      const CID c = col(x);
      EXPECT_EQ(rcol_info(c, INFO_LOADFORM), 0u) << what << " " << x;
      const CID ents = rcol_get_temp(RPU_ETYPE_SEL), picked = rcol_get_temp(RPU_ETYPE_SEL);
      EXPECT_EQ(col_entities(ents, c, 0), 0) << what << " " << x;
      EXPECT_EQ(col_select(picked, c, 0, ents, COL_SELECT_IN), 0) << what << " " << x;
      EXPECT_EQ(tuples(picked), present(c)) << what << " " << x;
      rcol_free_temp(picked);
      rcol_free_temp(ents);
    }
  };
  const Vals a(ints({3, 4})), b(std::vector<std::string>{"z", std::string(col_MAX_FLEN() + 1, 'q')});
  EXPECT_LT(load(p, {a.get(), b.get()}, 2), 0);
  readable("after a failed load");
  const Vals a2(ints({5, -3, 5})), b2(std::vector<std::string>{"pear", "fig", "apple"});
  ASSERT_EQ(load(p, {a2.get(), b2.get()}, 3), 0);
  ASSERT_EQ(rel_delete(r, selection({2})), 0);
  readable("after a deletion");
  EXPECT_EQ(values(col(atts[0]), 3), (std::vector<EID>{ints({5})[0], 0, ints({5})[0]}));
}

TEST_F(RelLoad, IndexingTemporaryDomains) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({169, 169}, &atts);
  const DID d0 = rel_info_i(0, atts[0], WHAT_ATT_REL_DOMS), d1 = rel_info_i(0, atts[1], WHAT_ATT_REL_DOMS);
  const Vals v(std::vector<std::string>{"b", "a"});
  ASSERT_EQ(load(Pairs(272, {{atts[0], 0}}), {v.get()}, 2), 0);
  EXPECT_EQ(rdom_info(dcol(atts[0]), DOM_LOADFORM), 1u);
  EXPECT_EQ(rdom_info(dcol(atts[1]), DOM_LOADFORM), 0u);
  EXPECT_EQ(rel_index_doms(Pairs(274, {{d0, 0}, {d1, 0}}).get()), 0);
  EXPECT_EQ(rdom_info(dcol(atts[0]), DOM_LOADFORM), 0u);
  EXPECT_EQ(rdom_info(dcol(atts[0]), DOM_COUNT), 2u);
  EXPECT_EQ(rel_index_doms(Pairs(273, {{d0, 0}}).get()), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_index_doms(nullptr), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_index_doms(Pairs(274, {{d0, 0}, {d0, 0}}).get()), -10401);
  (void)r;
}

// Random insertions, updates, deletions and loads of a temporary relation
// against a map of its tuples: new tuples take the smallest free numbers,
// updates reach exactly the selected tuples, deletions free their numbers.
TEST_F(RelLoad, RandomChangesAgainstAModel) {
  begin();
  std::vector<AID> atts;
  const RID r = temp_rel({0, 0}, &atts);
  std::map<TID, std::pair<EID, EID>> model;
  std::mt19937_64 rng(7);
  const auto free_numbers = [&](size_t n) {
    std::vector<TID> v;
    for (TID t = 1; v.size() < n; t++)
      if (!model.contains(t)) v.push_back(t);
    return v;
  };
  const auto some_tuples = [&] {
    std::vector<TID> v;
    for (const auto& [t, _] : model)
      if (rng() % 3 == 0) v.push_back(t);
    return v;
  };
  for (int step = 0; step < 120; step++) {
    const EID x = 1 + rng() % 50, y = rng() % 4 == 0 ? 0 : 100 + rng() % 50;
    switch (rng() % 4) {
      case 0: {
        const TID t = free_numbers(1)[0];
        ASSERT_EQ(rel_assign(0, 0, Pairs(273, {{atts[0], x}}).get(), VERSIONED), 0);
        model[t] = {x, 0};
        break;
      }
      case 1: {
        const std::vector<TID> ts = some_tuples();
        if (ts.empty()) break;
        ASSERT_EQ(rel_assign(selection(ts), 0, Pairs(273, {{atts[1], y}}).get(), VERSIONED), 0);
        for (TID t : ts) model[t].second = y;
        break;
      }
      case 2: {
        const std::vector<TID> ts = some_tuples();
        ASSERT_EQ(rel_delete(r, selection(ts)), 0);
        for (TID t : ts) model.erase(t);
        break;
      }
      default: {
        const size_t n = 1 + rng() % 5;
        std::vector<uint64_t> a, b;
        for (size_t i = 0; i < n; i++) a.push_back(1 + rng() % 50), b.push_back(rng() % 2 ? 0 : 200 + rng() % 9);
        const Vals va(a), vb(b);
        const std::vector<TID> ts = free_numbers(n);
        ASSERT_EQ(load(Pairs(272, {{atts[0], 0}, {atts[1], 0}}), {va.get(), vb.get()}, n), 0);
        ASSERT_EQ(rel_index_rel(r), 0);
        for (size_t i = 0; i < n; i++) model[ts[i]] = {a[i], b[i]};
      }
    }
    std::vector<TID> keys;
    for (const auto& [t, v] : model) {
      keys.push_back(t);
      ASSERT_EQ(at(col(atts[0]), t), v.first) << step << " " << t;
      ASSERT_EQ(at(col(atts[1]), t), v.second) << step << " " << t;
    }
    ASSERT_EQ(mask(r), keys) << step;
    for (AID a : atts) ASSERT_EQ(present(col(a)), keys) << step << " " << a;
  }
}

}  // namespace
}  // namespace rtuple_test
