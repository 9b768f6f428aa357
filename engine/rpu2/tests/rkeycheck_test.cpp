// Key checks on data made through the recording layer: enabling a key over
// existing tuples, the checks at statement end with the statement undone on
// a violation and its CON_REL rows, the pre-checks of one assignment, the
// foreign key's index relation after a check, an insertion under a foreign
// key whose allocation fails, the checks at prepare and at a varying
// transaction's statement start against commits meanwhile, and the counting
// step of the uniqueness check on the counts of a grid whose
// single-precision product falls below its size.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/rpu2/tests/rkey_fixture.h"

namespace rkeycheck_test {

class RelKeyCheck : public RelKeyData {
 protected:
  // R (a, b) and S (x, y), permanent, in a read-write transaction.
  void make() {
    begin();
    r_ = rel_create_rel(51);
    s_ = rel_create_rel(51);
    a_ = rel_create_att(r_, 0, 65);
    b_ = rel_create_att(r_, 0, 65);
    x_ = rel_create_att(s_, 0, 65);
    y_ = rel_create_att(s_, 0, 65);
    for (EID o : {r_, s_, a_, b_, x_, y_}) ASSERT_FALSE(rpu_is_status(o)) << o;
  }
  // (tuple, referenced tuple) of each tuple of fk's index relation.
  static std::vector<std::pair<TID, EID>> index_rows(KID fk) {
    const RID ndx = ent(KEY_REL_FKNDXS, fk);
    Temp natts;
    rel_atts(natts, 0, ndx);
    const CID col = rel_info_i(0, set(natts).at(0), WHAT_ATT_REL_COLS);
    std::vector<std::pair<TID, EID>> v;
    for (TID t : mask(ndx)) v.emplace_back(t, at(col, t));
    return v;
  }
  // A read-write transaction on a connection of its own.
  int tran(ARG base) {
    const int c = attach();
    EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, base, PERM_READWRITE)));
    return c;
  }
  static void use(int c) { ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0); }
  static void commit() {
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_EQ(st(rel_commit(209)), 0);
  }
  RID r_ = 0, s_ = 0;
  AID a_ = 0, b_ = 0, x_ = 0, y_ = 0;
};

TEST(RelKeyCount, CountingStepOnTheGridsCounts) {
  // 1,001 x 16,761 x 3 distinct triples: a single-precision product would
  // round to 50,333,280, below the size; the exact one equals it.
  EXPECT_FALSE(rkey::duplicates_certain({1001, 16761, 3}, 50333283));
  EXPECT_FALSE(rkey::duplicates_certain({16761, 1001, 3}, 50333283));
  EXPECT_TRUE(rkey::duplicates_certain({1001, 16761, 3}, 50333284));
  struct Row {
    std::vector<uint64_t> counts;
    uint64_t n;
    bool certain;
  };
  const std::vector<Row> rows = {
      {{3}, 4, true},                      // one attribute short of its size
      {{4}, 4, false},                     // one attribute: unique
      {{2, 2}, 5, true},                   // 4 combinations for 5 tuples
      {{2, 3}, 6, false},                  // the product reaches the size: undecided
      {{4, 1}, 4, false},                  // an attribute alone unique
      {{1ull << 40, 1ull << 40, 2}, 1ull << 41, false},  // saturates, no overflow
      {{3, 3, 3}, 28, true},
      {{3, 3, 3}, 27, false},
  };
  for (const Row& r : rows) EXPECT_EQ(rkey::duplicates_certain(r.counts, r.n), r.certain) << r.n;
}

TEST(RelKeyCount, CombinationOfAttributes) {
  using V = std::vector<std::vector<EID>>;
  EXPECT_TRUE(rkey::tuples_unique(V{{1, 1, 2}, {1, 2, 1}}));
  EXPECT_FALSE(rkey::tuples_unique(V{{1, 1, 2, 1}, {1, 2, 1, 1}}));
  // A null in one attribute counts as one value: (1, null) twice collides.
  EXPECT_FALSE(rkey::tuples_unique(V{{1, 1}, {0, 0}}));
  EXPECT_TRUE(rkey::tuples_unique(V{{1, 1}, {0, 2}}));
  // The grid of the counting step in small: 7 x 5 x 3, then one repeat.
  V g(3);
  for (EID i = 1; i <= 7; i++)
    for (EID j = 1; j <= 5; j++)
      for (EID k = 1; k <= 3; k++) {
        g[0].push_back(i);
        g[1].push_back(j);
        g[2].push_back(k);
      }
  EXPECT_TRUE(rkey::tuples_unique(g));
  for (auto& c : g) c.push_back(c[17]);
  EXPECT_FALSE(rkey::tuples_unique(g));
}

TEST_F(RelKeyCheck, EnablingChecksTheExistingData) {
  make();
  insert(r_, {a_, b_}, {{1, 1}, {2, 0}, {2, 3}});
  insert(s_, {x_, y_}, {{1, 5}, {7, 6}});
  const KID nn = key(own({b_}), 80), ua = key(own({a_}), 81), ub = key(own({b_}), 81);
  const KID fk = key(Pairs({{b_, x_}}), 83);
  // A null under a not-null key: 490, the key stays disabled.
  EXPECT_EQ(rel_set_key(nn, 92, 0), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{nn, 490}}));
  EXPECT_EQ(ent(KEY_REL_ENABLED, nn), 0u);
  // A duplicate: 491; the public call empties CON_REL first.
  EXPECT_EQ(rel_set_key(ua, 92, 0), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{ua, 491}}));
  // A foreign key whose referenced key is disabled: 493.
  EXPECT_EQ(rel_set_key(fk, 92, 0), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{fk, 493}}));
  ASSERT_EQ(rel_set_key(ub, 92, 0), 0);
  // A missing referenced tuple (7): 489.
  EXPECT_EQ(rel_set_key(fk, 92, 0), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{fk, 489}}));
  EXPECT_EQ(ent(KEY_REL_ENABLED, fk), 0u);
  set_values(s_, {mask(s_)[1]}, {x_}, {3});
  ASSERT_EQ(rel_set_key(fk, 92, 0), 0);
  // Disabling the key an enabled foreign key references: -10501 and 493.
  EXPECT_EQ(rel_set_key(ub, 93, 0), -10501);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{fk, 493}}));
  EXPECT_EQ(ent(KEY_REL_ENABLED, ub), 1u);
}

TEST_F(RelKeyCheck, StatementEndUndoesADuplicateOfTwoAttributes) {
  make();
  insert(r_, {a_, b_}, {{1, 1}, {1, 2}, {2, 1}, {0, 0}});
  const KID k = key(own({a_, b_}), 81);
  ASSERT_EQ(rel_set_key(k, 92, 0), 0);
  const std::vector<TID> before = mask(r_);
  struct Row {
    std::string name;
    std::vector<std::vector<EID>> rows;
    int rc;
  };
  const std::vector<Row> rows = {
      {"(1, 1) again", {{1, 1}}, CONFLICT},
      {"(2, 2) new", {{2, 2}}, 0},
      {"all null never collides", {{0, 0}, {0, 0}}, 0},
      {"(3, null) twice", {{3, 0}, {3, 0}}, CONFLICT},
      {"(null, 4) and (null, 5)", {{0, 4}, {0, 5}}, 0},
  };
  for (const Row& r : rows) {
    clear_conflicts();
    const std::vector<TID> pre = mask(r_);
    const int rc = statement([&] { insert(r_, {a_, b_}, r.rows); });
    EXPECT_EQ(rc, r.rc) << r.name;
    if (rc == CONFLICT) {
      EXPECT_EQ(mask(r_), pre) << r.name;
      EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{k, 491}})) << r.name;
    } else {
      EXPECT_EQ(mask(r_).size(), pre.size() + r.rows.size()) << r.name;
    }
  }
  EXPECT_EQ(before.size() + 5, mask(r_).size());
}

TEST_F(RelKeyCheck, StatementEndChecksForeignKeys) {
  make();
  insert(r_, {a_, b_}, {{1, 10}, {2, 20}, {3, 30}});
  insert(s_, {x_, y_}, {{1, 10}, {2, 20}});
  const KID pk = key(own({a_, b_}), 82), fk = key(Pairs({{a_, x_}, {b_, y_}}), 83);
  ASSERT_EQ(rel_set_key(pk, 92, 0), 0);
  ASSERT_EQ(rel_set_key(fk, 92, 0), 0);
  // The index relation maps each referencing tuple to its referenced one.
  const std::vector<TID> rt = mask(r_), stu = mask(s_);
  EXPECT_EQ(index_rows(fk), (std::vector<std::pair<TID, EID>>{{stu[0], rt[0]}, {stu[1], rt[1]}}));
  // A referencing tuple with no referenced tuple, and one null in one
  // attribute only: 489, undone.
  for (const std::vector<EID>& row : {std::vector<EID>{3, 20}, std::vector<EID>{3, 0}}) {
    clear_conflicts();
    EXPECT_EQ(statement([&] { insert(s_, {x_, y_}, {row}); }), CONFLICT) << row[0] << " " << row[1];
    EXPECT_EQ(mask(s_), stu);
    EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{fk, 489}}));
  }
  // Null in both attributes references nothing and passes; so does a value
  // that exists.
  std::vector<TID> added;
  EXPECT_EQ(statement([&] { added = insert(s_, {x_, y_}, {{0, 0}, {3, 30}}); }), 0);
  EXPECT_EQ(index_rows(fk), (std::vector<std::pair<TID, EID>>{
                         {stu[0], rt[0]}, {stu[1], rt[1]}, {added[0], 0}, {added[1], rt[2]}}));
  // Deleting a referenced tuple (no action) fails; an unreferenced one goes.
  clear_conflicts();
  EXPECT_EQ(statement([&] { rel_delete_and_change(r_, 0, rt[0], 0); }), CONFLICT);
  EXPECT_EQ(mask(r_), rt);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{fk, 489}}));
  EXPECT_EQ(statement([&] { set_values(s_, {added[1]}, {x_, y_}, {0, 0}); }), 0);
  EXPECT_EQ(statement([&] { rel_delete_and_change(r_, 0, rt[2], 0); }), 0);
  EXPECT_EQ(mask(r_), (std::vector<TID>{rt[0], rt[1]}));
}

TEST_F(RelKeyCheck, PrechecksOfOneAssignment) {
  make();
  const std::vector<TID> rt = insert(r_, {a_, b_}, {{1, 1}, {2, 2}, {3, 0}});
  const std::vector<TID> st = insert(s_, {x_, y_}, {{5, 0}, {5, 0}, {6, 0}, {0, 0}});
  const KID ua = key(own({a_}), 81), nb = key(own({b_}), 80);
  // Disabled keys check nothing.
  EXPECT_EQ(rel_check_prekeys(a_, 0, 0, 0), 0);
  ASSERT_EQ(rel_set_key(ua, 92, 0), 0);
  const CID d12 = sel_of({rt[0], rt[1]}), d3 = sel_of({rt[2]}), s01 = sel_of({st[0], st[1]});
  const CID s23 = sel_of({st[2], st[3]}), s2 = sel_of({st[2]}), r1 = sel_of({rt[0]});
  struct Row {
    std::string name;
    AID datt;
    CID dsel;
    AID satt;
    CID ssel;
    int rc;
  };
  const std::vector<Row> rows = {
      {"one value onto two tuples", a_, d12, 9, 0, CONFLICT},
      {"a value another tuple holds", a_, d3, 2, 0, CONFLICT},
      {"the value it holds itself", a_, d3, 3, 0, 0},
      {"a new value", a_, d3, 9, 0, 0},
      {"null onto two tuples", a_, d12, 0, 0, 0},
      {"source values twice", a_, d12, x_, s01, CONFLICT},
      {"a source value and a null", a_, d12, x_, s23, 0},
      {"insert of a held value", a_, 0, a_, r1, CONFLICT},
      {"insert of a new value", a_, 0, x_, s2, 0},
  };
  for (const Row& r : rows) {
    clear_conflicts();
    EXPECT_EQ(rel_check_prekeys(r.datt, r.dsel, r.satt, r.ssel), r.rc) << r.name;
    EXPECT_EQ(conflicts().size(), r.rc == 0 ? 0u : 1u) << r.name;
  }
  // Not null: a null value, a null source tuple, no source attribute.
  ASSERT_EQ(rel_set_key(nb, 92, 0), CONFLICT);
  set_values(r_, {rt[2]}, {b_}, {3});
  ASSERT_EQ(rel_set_key(nb, 92, 0), 0);
  EXPECT_EQ(rel_check_prekeys(b_, d3, 0, 0), CONFLICT);
  EXPECT_EQ(rel_check_prekeys(b_, d3, y_, s2), CONFLICT);
  EXPECT_EQ(rel_check_prekeys(b_, d3, 0, s2), CONFLICT);
  EXPECT_EQ(rel_check_prekeys(b_, d3, 4, 0), 0);
  // Defaults: null fails the not-null key, a held default the unique one.
  Temp atts;
  rcol_ass1(atts, b_, 1);
  EXPECT_EQ(rel_check_prekey_defaults(atts, s2), CONFLICT);
  EXPECT_EQ(conflicts().back(), (std::pair<EID, EID>{nb, 490}));
  Temp aa;
  rcol_ass1(aa, a_, 1);
  EXPECT_EQ(rel_check_prekey_defaults(aa, s2), 0);
  ASSERT_EQ(rel_alter(a_, 536, 2), 0u);
  EXPECT_EQ(rel_check_prekey_defaults(aa, s2), CONFLICT);
  EXPECT_EQ(conflicts().back(), (std::pair<EID, EID>{ua, 491}));
  ASSERT_EQ(rel_alter(a_, 536, 8), 0u);
  EXPECT_EQ(rel_check_prekey_defaults(aa, s2), 0);
  EXPECT_EQ(rel_check_prekey_defaults(aa, s01), CONFLICT);
  for (CID c : {d12, d3, s01, s23, s2, r1}) rcol_free_temp(c);
}

// A failed uniqueness check notes the value it found twice, each key
// attribute's text as its domain holds it (cut at the note's size), for
// the statement's own rows after their undo too; the first note of a key
// stays, and emptying the conflicts forgets it. A check of attributes
// without a domain notes nothing.
TEST_F(RelKeyCheck, AFailedUniquenessCheckNotesTheValueFoundTwice) {
  make();
  const DID ds = rel_create_dom(169, 51), dn = rel_create_dom(164, 51);
  ASSERT_FALSE(rpu_is_status(ds) || rpu_is_status(dn));
  const RID t = rel_create_rel(51);
  const AID n = rel_create_att(t, dn, 65), c = rel_create_att(t, ds, 65);
  const auto entity = [](DID d, const std::string& text) {
    VAL v{text.size(), reinterpret_cast<const uint8_t*>(text.data())};
    return dom_ent1(rel_info_i(0, d, WHAT_DOM_REL_COLS), 194, &v);
  };
  const std::string longText(RPU_CONFLICT_TEXT + 6, 'w');
  const EID n7 = entity(dn, "-7"), cx = entity(ds, "o'x"), cl = entity(ds, longText);
  insert(t, {n, c}, {{n7, cx}, {n7, cl}});
  const KID k = enabled_key(own({n, c}), 81), kn = key(own({n}), 81);
  // (text, cut) of each noted attribute.
  const auto noted = [](KID key) {
    std::vector<std::pair<std::string, bool>> v;
    RPU_CONFLICT_VALUE out{};
    const uint32_t count = rel_conflict_value(key, 0, nullptr);
    for (uint32_t i = 0; i < count; i++) {
      EXPECT_EQ(rel_conflict_value(key, i, &out), count);
      v.emplace_back(out.null ? "NULL" : std::string(out.text, out.len), out.cut != 0);
    }
    return v;
  };
  using Noted = std::vector<std::pair<std::string, bool>>;
  rel_clear_conflicts();
  EXPECT_EQ(statement([&] { insert(t, {n, c}, {{n7, cx}}); }), CONFLICT);
  EXPECT_EQ(noted(k), (Noted{{"-7", false}, {"o'x", false}}));
  // A second failure of the same key keeps the first note.
  EXPECT_EQ(statement([&] { insert(t, {n, c}, {{n7, cl}}); }), CONFLICT);
  EXPECT_EQ(noted(k), (Noted{{"-7", false}, {"o'x", false}}));
  rel_clear_conflicts();
  EXPECT_EQ(noted(k), Noted{});
  // Twice among the statement's own rows, one a null, the other cut.
  const EID n8 = entity(dn, "8");
  EXPECT_EQ(statement([&] { insert(t, {n, c}, {{n8, 0}, {n8, 0}}); }), CONFLICT);
  EXPECT_EQ(noted(k), (Noted{{"8", false}, {"NULL", false}}));
  rel_clear_conflicts();
  EXPECT_EQ(statement([&] { insert(t, {n, c}, {{n8, cl}, {n8, cl}}); }), CONFLICT);
  EXPECT_EQ(noted(k), (Noted{{"8", false}, {longText.substr(0, RPU_CONFLICT_TEXT), true}}));
  // One attribute, before its assignment: the value given, or held twice.
  rel_clear_conflicts();
  ASSERT_EQ(rel_set_key(k, 93, 0), 0);
  ASSERT_EQ(rel_set_key(kn, 92, 0), CONFLICT);
  EXPECT_EQ(noted(kn), (Noted{{"-7", false}}));
  set_values(t, {mask(t)[1]}, {n}, {n8});
  ASSERT_EQ(rel_set_key(kn, 92, 0), 0);
  rel_clear_conflicts();
  const CID one = sel_of({mask(t)[0]});
  EXPECT_EQ(rel_check_prekeys(n, one, static_cast<AID>(n8), 0), CONFLICT);
  EXPECT_EQ(noted(kn), (Noted{{"8", false}}));
  rcol_free_temp(one);
  // No domain: a conflict, nothing noted.
  rel_clear_conflicts();
  insert(r_, {a_, b_}, {{1, 1}});
  const KID ua = enabled_key(own({a_}), 81);
  EXPECT_EQ(statement([&] { insert(r_, {a_, b_}, {{1, 2}}); }), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{ua, 491}}));
  EXPECT_EQ(noted(ua), Noted{});
}

TEST_F(RelKeyCheck, DeferredKeysAreCheckedAtPrepare) {
  make();
  insert(r_, {a_, b_}, {{1, 1}, {2, 2}});
  const KID ka = rel_create_key(own({a_}), 81, 84, 0, 0, 0), kb = rel_create_key(own({b_}), 81, 84, 0, 0, 0);
  // Enabled deferred: nothing is checked now, not even at statement end.
  ASSERT_EQ(rel_set_key(ka, 92, 97), 0);
  ASSERT_EQ(rel_set_key(kb, 92, 97), 0);
  EXPECT_EQ(statement([&] { insert(r_, {a_, b_}, {{1, 3}}); }), 0);
  // At prepare the deferred keys are checked, and every key is immediate.
  clear_conflicts();
  EXPECT_EQ(rel_prepare(), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{ka, 491}}));
  EXPECT_EQ(ent(KEY_REL_DEFERRED, ka), 0u);
  EXPECT_EQ(ent(KEY_REL_DEFERRED, kb), 0u);
}

TEST_F(RelKeyCheck, ThroughTheAssignmentCall) {
  make();
  const std::vector<TID> rt = insert(r_, {a_, b_}, {{1, 1}, {2, 1}});
  const KID ua = enabled_key(own({a_}), 81), uab = enabled_key(own({a_, b_}), 81);
  // One value onto two tuples of a single-attribute key: refused before
  // anything is written.
  Pairs a9({{a_, 9}}, 273);
  EXPECT_EQ(rel_assign(selection(rt), 0, a9, 466), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{ua, 491}}));
  EXPECT_EQ(column(r_, a_), (std::vector<EID>{1, 2}));
  // A two-attribute duplicate inserted: undone at the end of the
  // assignment's own statement.
  Pairs dup({{a_, 3}, {b_, 1}}, 273);
  EXPECT_EQ(rel_assign(0, 0, dup, 466), 0);
  Pairs again({{a_, 0}, {b_, 1}}, 273);
  EXPECT_EQ(rel_assign(0, 0, again, 466), 0);
  EXPECT_EQ(rel_assign(0, 0, again, 466), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{uab, 491}}));
  EXPECT_EQ(column(r_, a_), (std::vector<EID>{1, 2, 3, 0}));
  EXPECT_FALSE(rel_in_statement(0));
}

TEST_F(RelKeyCheck, ADuplicateCommittedMeanwhileFailsPrepare) {
  make();
  insert(r_, {a_}, {{1}});
  const KID k = enabled_key(own({a_}), 81);
  // The key's transaction becomes the newest public state.
  const auto publish = [] {
    const GID cpg = rel_get_CPG(), g = rel_get_env()->gen;
    RelLockGuard l(37);
    rel_make_cpg(cpg, g);
  };
  publish();
  const auto tran = [&] {
    const int c = attach();
    EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
    EXPECT_EQ(statement([&] { insert(r_, {a_}, {{5}}); }), 0);
    return c;
  };
  const int t1 = tran(), t2 = tran();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(t1)), 0);
  publish();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(t2)), 0);
  EXPECT_EQ(rel_prepare(), CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{k, 491}}));
}

TEST_F(RelKeyCheck, AKeyCommittedMeanwhileOverlapsTheTransactionsKey) {
  make();
  const auto publish = [] {
    const GID cpg = rel_get_CPG(), g = rel_get_env()->gen;
    RelLockGuard l(37);
    rel_make_cpg(cpg, g);
  };
  publish();
  KID mine = 0;
  const auto tran = [&] {
    const int c = attach();
    EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
    mine = key(own({a_}), 81);
    return c;
  };
  const int t1 = tran(), t2 = tran();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(t1)), 0);
  publish();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(t2)), 0);
  EXPECT_EQ(rel_prepare(), CONFLICT);
  const std::vector<std::pair<EID, EID>> rows = conflicts();
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<EID, EID>{mine, 494}), rows.end());
}

// A transaction prepares after another committed: R (a, b) with unique keys
// on a and b, S (x, y) referencing R.a from x (no action) and from y
// (updates cascade), and a cascading foreign key from x left disabled.
TEST_F(RelKeyCheck, CommitsMeanwhileAreCheckedAtPrepare) {
  struct Keys {
    KID ua, ub, fx, fy, fz;
    std::vector<TID> rt;
  };
  struct Case {
    const char* name;
    std::function<void(const Keys&)> mine, theirs;
    int rc;
    std::pair<EID, EID> row;  // (key index in Keys, type); type 0: no row
  };
  // Each change is a statement of its own, ended with its key check.
  const auto del = [this](TID t) { EXPECT_EQ(statement([&] { rel_delete_and_change(r_, 0, t, 0); }), 0); };
  const auto ins = [this](RID rel, std::vector<AID> atts, std::vector<EID> row) {
    EXPECT_EQ(statement([&] { insert(rel, atts, {row}); }), 0);
  };
  const std::vector<Case> cases = {
      {"both insert the same value", [&](const Keys&) { ins(r_, {a_}, {5}); },
       [&](const Keys&) { ins(r_, {a_}, {5}); }, CONFLICT, {0, 491}},
      {"a reference to a tuple deleted meanwhile", [&](const Keys&) { ins(s_, {x_}, {3}); },
       [&](const Keys& k) { del(k.rt[2]); }, CONFLICT, {2, 489}},
      {"a deleted tuple referenced meanwhile", [&](const Keys& k) { del(k.rt[2]); },
       [&](const Keys&) { ins(s_, {x_}, {3}); }, CONFLICT, {2, 489}},
      {"different values", [&](const Keys&) { ins(r_, {a_, b_}, {5, 50}); },
       [&](const Keys&) { ins(r_, {a_, b_}, {6, 60}); }, 0, {0, 0}},
      {"an update cascaded in the transaction",
       [&](const Keys& k) { EXPECT_EQ(statement([&] { set_values(r_, {k.rt[1]}, {a_}, {12}); }), 0); },
       [&](const Keys&) { ins(r_, {a_}, {7}); }, 0, {0, 0}},
      {"a cascading key enabled meanwhile",
       [&](const Keys& k) { EXPECT_EQ(statement([&] { set_values(r_, {k.rt[2]}, {a_}, {13}); }), 0); },
       [&](const Keys& k) { ASSERT_EQ(rel_set_key(k.fz, 92, 0), 0); }, CONFLICT, {4, 489}},
      {"a key read and disabled meanwhile",
       [&](const Keys&) {
         EXPECT_EQ(statement([&] { insert(r_, {b_}, {{10}}); }), CONFLICT);
         ins(r_, {a_}, {8});
       },
       [&](const Keys& k) { ASSERT_EQ(rel_set_key(k.ub, 93, 0), 0); }, CONFLICT, {1, 492}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    Keys k{};
    k.rt = insert(r_, {a_, b_}, {{1, 10}, {2, 20}, {3, 30}});
    insert(s_, {x_, y_}, {{1, 2}});
    k.ua = enabled_key(own({a_}), 81);
    k.ub = enabled_key(own({b_}), 81);
    k.fx = enabled_key(Pairs({{a_, x_}}), 83);
    k.fy = enabled_key(Pairs({{a_, y_}}), 83, 89, 0);
    k.fz = key(Pairs({{a_, x_}}), 83, 89, 0);
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_EQ(st(rel_commit(209)), 0);
    const auto tran = [this] {
      const int t = attach();
      EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
      return t;
    };
    const int t1 = tran();
    c.mine(k);
    tran();
    c.theirs(k);
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_EQ(st(rel_commit(209)), 0);
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(t1)), 0);
    EXPECT_EQ(rel_prepare(), c.rc);
    const KID ks[] = {k.ua, k.ub, k.fx, k.fy, k.fz};
    const std::vector<std::pair<EID, EID>> rows = conflicts();
    std::string seen;
    for (const auto& [o, t] : rows) seen += std::to_string(o) + ":" + std::to_string(t) + " ";
    SCOPED_TRACE("rows " + seen);
    if (c.row.second == 0)
      EXPECT_TRUE(rows.empty());
    else
      EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<EID, EID>{ks[c.row.first], c.row.second}), rows.end());
  }
}

// A unique key enabled in the parent state, deferred: prepare and the pre-checks
// look the changed tuples' values up instead of walking the relation, and
// must still see a duplicate of an unchanged tuple, duplicates among the
// changed ones, and not a value only a deleted tuple holds (the column
// keeps it, so the value has several holders there).
TEST_F(RelKeyCheck, AKeyOfTheParentIsCheckedByTheChangedValues) {
  struct Case {
    const char* name;
    std::function<void(const std::vector<TID>&)> change;
    int rc;
  };
  const auto del = [this](TID t) { EXPECT_EQ(rel_delete_and_change(r_, 0, t, 0), 0); };
  const auto ins = [this](EID v) { insert(r_, {a_}, {{v}}); };
  const std::vector<Case> cases = {
      {"a value an unchanged tuple holds", [&](const auto&) { ins(2); }, CONFLICT},
      {"one new value twice", [&](const auto&) { ins(4), ins(4); }, CONFLICT},
      {"a new value", [&](const auto&) { ins(4); }, 0},
      {"the value of a deleted tuple", [&](const auto& rt) { del(rt[0]), ins(1); }, 0},
      {"the value of a deleted tuple twice", [&](const auto& rt) { del(rt[0]), ins(1), ins(1); }, CONFLICT},
      {"a value moved away", [&](const auto& rt) { set_values(r_, {rt[1]}, {a_}, {5}), ins(2); }, 0},
      {"a value moved onto another", [&](const auto& rt) { set_values(r_, {rt[1]}, {a_}, {3}); }, CONFLICT},
      {"null twice", [&](const auto&) { ins(0), ins(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    const std::vector<TID> rt = insert(r_, {a_}, {{1}, {2}, {3}});
    const KID ua = rel_create_key(own({a_}), 81, 84, 0, 0, 0);
    ASSERT_EQ(rel_set_key(ua, 92, 0), 0);
    commit();
    tran(BASE_FIXED);
    // Deferred, and written without the statement checks: prepare judges.
    ASSERT_EQ(rel_set_key(ua, 92, 97), 0);
    c.change(rt);
    clear_conflicts();
    EXPECT_EQ(rel_prepare(), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{ua, 491}}));
    }
  }
  // The pre-check of an insert: a value only a deleted tuple holds is free,
  // taken again it is held.
  make();
  const std::vector<TID> rt = insert(r_, {a_}, {{1}, {2}});
  enabled_key(own({a_}), 81);
  commit();
  tran(BASE_FIXED);
  EXPECT_EQ(rel_check_prekeys(a_, 0, 2, 0), CONFLICT);
  del(rt[0]);
  EXPECT_EQ(rel_check_prekeys(a_, 0, 1, 0), 0);
  ins(1);
  EXPECT_EQ(rel_check_prekeys(a_, 0, 1, 0), CONFLICT);
  EXPECT_EQ(rel_check_prekeys(a_, 0, 7, 0), 0);
}

// S only appends and its highest tuple number is in use: an insertion
// through the assignment call, run in a statement of its own for the
// foreign key on S, cannot allocate its tuple.
TEST_F(RelKeyCheck, AFailedInsertUnderAForeignKeyLeavesNothing) {
  make();
  const std::vector<TID> rt = insert(r_, {a_, b_}, {{1, 10}, {2, 20}});
  const std::vector<TID> stu = insert(s_, {x_, y_}, {{1, 5}});
  enabled_key(own({a_}), 81);
  const KID fk = enabled_key(Pairs({{a_, x_}}), 83);
  ASSERT_EQ(rel_alter(s_, 532, 0), 0u);
  rcol_ass1(value_or0(rel_info_i(0, s_, WHAT_REL_REL_TUSCS)), RPU_MAXID, 1);
  const auto state = [&] {
    std::map<std::string, std::vector<EID>> m;
    m["mask"] = mask(s_);
    m["tuples in use"] = set(value_or0(rel_info_i(0, s_, WHAT_REL_REL_TUSCS)));
    m["mask changes"] = set(value_or0(rel_info_i(0, s_, WHAT_REL_REL_MASKCHS)));
    for (AID a : {x_, y_}) {
      const std::string n = a == x_ ? "x" : "y";
      m["changes of " + n] = set(value_or0(rel_info_i(0, a, WHAT_ATT_REL_CHANGES)));
      m["values of " + n] = column(s_, a);
    }
    for (const auto& [o, t] : conflicts()) m["conflicts"].insert(m["conflicts"].end(), {o, t});
    for (const auto& [t, ref] : index_rows(fk)) m["index"].insert(m["index"].end(), {t, ref});
    return m;
  };
  clear_conflicts();
  const auto before = state();
  ASSERT_EQ(before.at("index"), (std::vector<EID>{stu[0], rt[0]}));
  Pairs ins({{x_, 2}, {y_, 6}}, 273);
  EXPECT_EQ(rel_assign(0, 0, ins, 466), -802);
  EXPECT_FALSE(rel_in_statement(0));
  EXPECT_EQ(state(), before);
  // Gaps may be filled again: the same insertion goes in and is indexed.
  ASSERT_EQ(rel_alter(s_, 533, 0), 0u);
  EXPECT_EQ(rel_assign(0, 0, ins, 466), 0);
  const std::vector<TID> now = mask(s_);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(column(s_, x_), (std::vector<EID>{1, 2}));
  EXPECT_EQ(index_rows(fk), (std::vector<std::pair<TID, EID>>{{now[0], rt[0]}, {now[1], rt[1]}}));
  EXPECT_TRUE(conflicts().empty());
}

// A varying transaction's statement start moves it onto the newest public
// generation and checks its immediate keys there. R.a is unique; both
// transactions insert 5, the fixed one commits first.
TEST_F(RelKeyCheck, AStatementStartChecksImmediateKeysAgainstCommitsMeanwhile) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "immediate");
    make();
    insert(r_, {a_}, {{1}});
    const KID k = rel_create_key(own({a_}), 81, deferred ? 84 : 0, 0, 0, 0);
    ASSERT_EQ(rel_set_key(k, 92, 0), 0);
    commit();
    const int mine = tran(BASE_VARYING);
    EXPECT_EQ(statement([&] { insert(r_, {a_}, {{5}}); }), 0);
    tran(BASE_FIXED);
    EXPECT_EQ(statement([&] { insert(r_, {a_}, {{5}}); }), 0);
    commit();
    use(mine);
    clear_conflicts();
    if (!deferred) {
      // Refused before the statement writes anything; only rollback is
      // left, and it leaves what the other transaction committed.
      EXPECT_EQ(rel_begin_sql_statement(), CONFLICT);
      EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{k, 491}}));
      EXPECT_FALSE(rel_in_statement(0));
      EXPECT_EQ(rel_get_env()->tran_atype & AT_MUST_ROLLBACK, AT_MUST_ROLLBACK);
      EXPECT_EQ(rel_begin_sql_statement(), RPU_E_MUST_ROLLBACK);
      EXPECT_EQ(rel_prepare(), RPU_E_MUST_ROLLBACK);
      EXPECT_GE(rel_rollback(0), 0);
      attach();
      ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READONLY)));
      std::vector<EID> vals = column(r_, a_);
      std::sort(vals.begin(), vals.end());
      EXPECT_EQ(vals, (std::vector<EID>{1, 5}));
    } else {
      // The deferred key waits for the prepare.
      EXPECT_EQ(rel_begin_sql_statement(), RPU_I_REBASED);
      EXPECT_TRUE(conflicts().empty());
      EXPECT_EQ(column(r_, a_).size(), 3u);
      EXPECT_EQ(rel_prepare(), CONFLICT);
      EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{k, 491}}));
    }
  }
}

}  // namespace rkeycheck_test
