// Keys: creation with its defaults and refusals, a foreign key's index and
// trigger relations, removal of keys and of the objects keys name, and the
// state changes of rel_set_key that need no violation.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/rpu2/tests/rkey_fixture.h"

namespace rkey_test {

// The fixture shared by the tests that need tables: make() fills the fields, and the static
// helpers turn catalog relations into plain vectors that EXPECT_EQ can compare.
class RelKey : public RelKeyData {
 protected:
  // Relations R (a, b, c) and S (x, y), permanent; a temporary relation T
  // (t) and a view V (v).
  void make() {
    ASSERT_GE(open_new(), 0);
    begin_rw();
    r_ = rel_create_rel(51);
    s_ = rel_create_rel(51);
    for (AID* a : {&a_, &b_, &c_}) *a = rel_create_att(r_, 0, 65);
    for (AID* a : {&x_, &y_}) *a = rel_create_att(s_, 0, 65);
    t_ = rel_create_rel(REL_CREATE_TEMPORARY);
    tatt_ = rel_create_att(t_, 0, 65);
    v_ = rel_create_rel(50);
    vatt_ = rel_create_att(v_, 0, 65);
    // ASSERT_ macros expand to a plain return, so make() has to return void.
    for (EID o : {r_, s_, t_, v_, a_, b_, c_, x_, y_, tatt_, vatt_}) ASSERT_FALSE(rpu_is_status(o)) << o;
  }
  // The result is either a key or a status encoded in the same type, so callers test it with
  // rpu_is_status or compare st() of it before using it as a key.
  static KID create(const RPAIRS* atts, ARG what, ARG init = 0, ARG defer = 0, ARG upd = 0, ARG del = 0) {
    return rel_create_key(atts, what, init, defer, upd, del);
  }
  // Scans the whole of MVD_REL and keeps the rows whose MVD_REL_DEPRELS is mv, returning their
  // value in column which. Two calls for the same mv with different columns give vectors that
  // match position by position.
  static std::vector<EID> deps_of(RID mv, AID which) {
    std::vector<EID> v;
    const CID mask = rel_info_i(0, MVD_REL, WHAT_REL_REL_MASKS);
    for (TID d : set(mask))
      if (ent(MVD_REL_DEPRELS, d) == mv) v.push_back(ent(which, d));
    return v;
  }
  // The key's own attributes come first and the referenced ones after them. A foreign key built
  // from the pair {a_, x_} therefore reads back as {x_, a_}, while a unique key gives just its own
  // attributes.
  static std::vector<EID> katts(KID k) {
    const rkey::Key kk = rkey::read_key(0, k);
    std::vector<EID> v(kk.atts.begin(), kk.atts.end());
    v.insert(v.end(), kk.refs.begin(), kk.refs.end());
    return v;
  }

  RID r_ = 0, s_ = 0, t_ = 0, v_ = 0;
  AID a_ = 0, b_ = 0, c_ = 0, x_ = 0, y_ = 0, tatt_ = 0, vatt_ = 0;
};

TEST_F(RelKey, CreationDefaultsAndRefusalsInOrder) {
  make();
  // Each row runs on the keys made by the rows before it.
  struct Row {
    std::string name;
    std::function<KID()> make;
    int rc;  // 0: a key is made
  };
  // Declared outside the table because the "unique a" row assigns it when it runs; the checks
  // after the loop compare the foreign key's reference with it.
  KID uq_a = 0;
  // Moving a row can change its result: "unique a again" is refused only once "unique a" has run,
  // and the last row needs that same key to reference.
  const std::vector<Row> rows = {
      {"kind 79", [&] { return create(own({a_}), 79); }, RPU_E_BAD_CODE},
      {"init 86", [&] { return create(own({a_}), 81, 86); }, RPU_E_BAD_CODE},
      {"defer 85", [&] { return create(own({a_}), 81, 0, 85); }, RPU_E_BAD_CODE},
      {"actions on a unique key", [&] { return create(own({a_}), 81, 0, 0, 88); }, RPU_E_BAD_CODE},
      {"87 with init 0", [&] { return create(own({a_}), 81, 0, 87); }, RPU_E_BAD_CODE},
      {"87 with init 84", [&] { return create(own({a_}), 81, 84, 87); }, RPU_E_BAD_CODE},
      {"temporary", [&] { return create(own({tatt_}), 81); }, RPU_E_TEMP_REL_READ},
      {"derived", [&] { return create(own({vatt_}), 81); }, -10631},
      {"unique a", [&] { return uq_a = create(own({a_}), 81); }, 0},
      {"unique a again", [&] { return create(own({a_}), 81); }, -10501},
      {"not null a", [&] { return create(own({a_}), 80); }, 0},
      {"primary b", [&] { return create(own({b_}), 82); }, 0},
      {"second primary", [&] { return create(own({c_}), 82); }, -10501},
      {"unique a, b", [&] { return create(own({a_, b_}), 81, 84); }, 0},
      {"foreign onto c: no unique key", [&] { return create(Pairs({{c_, x_}}), 83); }, RPU_E_NO_KEY},
      {"foreign onto a, c", [&] { return create(Pairs({{a_, x_}, {c_, y_}}), 83); }, RPU_E_NO_KEY},
      {"foreign action 92", [&] { return create(Pairs({{a_, x_}}), 83, 0, 0, 92); }, RPU_E_BAD_CODE},
      {"foreign own attribute twice", [&] { return create(Pairs({{a_, x_}, {b_, x_}}), 83); }, RPU_E_ATT_TWICE},
      {"unique x", [&] { return create(own({x_}), 81); }, 0},
      {"foreign x onto a (x unique)", [&] { return create(Pairs({{a_, x_}}), 83, 0, 0, 89, 90); }, 0},
  };
  for (const Row& r : rows) {
    const KID k = r.make();
    // A refused row ends here, so a status is never used as a row number in KEY_REL below.
    if (r.rc != 0) {
      EXPECT_EQ(st(k), r.rc) << r.name;
      continue;
    }
    ASSERT_FALSE(rpu_is_status(k)) << r.name << " " << st(k);
    // Creation alone enforces nothing: a new key stays disabled until rel_set_key enables it.
    EXPECT_EQ(ent(KEY_REL_ENABLED, k), 0u) << r.name;
  }
  const std::vector<TID> keys = set(rel_info_i(0, KEY_REL, WHAT_REL_REL_MASKS));
  // Six rows of the table expect 0, so six keys must exist, which also shows that the refused rows
  // left none behind. The indexes below follow the order of those rows, with "unique x" at 4, and
  // the kind checks confirm the picks.
  ASSERT_EQ(keys.size(), 6u);
  const KID nn = keys[1], pk = keys[2], uab = keys[3], fk = keys[5];
  EXPECT_EQ(rel_info(uq_a, WHAT_KEY_KIND), 81u);
  EXPECT_EQ(rel_info(nn, WHAT_KEY_KIND), 80u);
  EXPECT_EQ(rel_info(pk, WHAT_KEY_KIND), 82u);
  EXPECT_EQ(rel_info(fk, WHAT_KEY_KIND), 83u);
  // Defaults: immediate and not deferrable; 84 alone makes it deferrable.
  EXPECT_EQ((std::vector<EID>{ent(KEY_REL_INITIALLY, uq_a), ent(KEY_REL_DEFERRABLE, uq_a), ent(KEY_REL_DEFERRED, uq_a)}),
            (std::vector<EID>{0, 0, 0}));
  EXPECT_EQ((std::vector<EID>{ent(KEY_REL_INITIALLY, uab), ent(KEY_REL_DEFERRABLE, uab), ent(KEY_REL_DEFERRED, uab)}),
            (std::vector<EID>{1, 1, 1}));
  EXPECT_EQ(katts(uab), (std::vector<EID>{a_, b_}));
  // The foreign key: its relation, the referenced key, its attribute pairs,
  // its actions, and its two derived relations with their dependencies.
  EXPECT_EQ(ent(KEY_REL_RELS, fk), s_);
  // Several keys name a_, but only uq_a is a unique key on exactly that attribute; the not-null
  // key and the key on a_ and b_ do not qualify as the target.
  EXPECT_EQ(ent(KEY_REL_REFS, fk), uq_a);
  EXPECT_EQ(katts(fk), (std::vector<EID>{x_, a_}));
  EXPECT_EQ(ent(KEY_REL_ON_UPDATE, fk), 89u);
  EXPECT_EQ(ent(KEY_REL_ON_DELETE, fk), 90u);
  const RID ndx = ent(KEY_REL_FKNDXS, fk), trig = ent(KEY_REL_TRIGGERMVS, fk);
  ASSERT_NE(ndx, 0u);
  ASSERT_NE(trig, 0u);
  for (RID d : {ndx, trig}) {
    EXPECT_EQ(ent(REL_REL_OTYPES, d) & OT_MATERIALIZED, OT_MATERIALIZED);
    EXPECT_NE(ent(REL_REL_VERS, d), 0u);
  }
  // The index relation depends on both sides of the pair, with 0 in MVD_REL_AGGRBITS for each,
  // while the trigger relation depends on the referenced attribute alone, with 1.
  EXPECT_EQ(deps_of(ndx, MVD_REL_BASEATTS), (std::vector<EID>{a_, x_}));
  EXPECT_EQ(deps_of(ndx, MVD_REL_AGGRBITS), (std::vector<EID>{0, 0}));
  EXPECT_EQ(deps_of(trig, MVD_REL_BASEATTS), (std::vector<EID>{a_}));
  EXPECT_EQ(deps_of(trig, MVD_REL_AGGRBITS), (std::vector<EID>{1}));
  Temp natts;
  rel_atts(natts, 0, ndx);
  ASSERT_EQ(set(natts).size(), 1u);
  // The index relation's single attribute is tied to the referenced relation, not to the
  // referencing one.
  EXPECT_EQ(ent(ATT_REL_DRELS, set(natts)[0]), r_);
  // A foreign key without actions gets 88 for both.
  const KID fk2 = create(Pairs({{a_, y_}}), 83);
  ASSERT_FALSE(rpu_is_status(fk2));
  EXPECT_EQ(ent(KEY_REL_ON_UPDATE, fk2), 88u);
  EXPECT_EQ(ent(KEY_REL_ON_DELETE, fk2), 88u);
}

TEST_F(RelKey, ReadOnlyTransactionRefused) {
  ASSERT_GE(open_new(), 0);
  rel_env_update(0, 1);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READONLY)));
  // This test creates no attribute, so the call must answer with the read-only code and not with
  // one about 1025.
  EXPECT_EQ(st(rel_create_key(own({1025}), 81, 0, 0, 0, 0)), RPU_E_READONLY);
}

TEST_F(RelKey, SelectionsOfKeys) {
  make();
  EXPECT_TRUE(rel_keys_unchanged());
  // The declarators are evaluated left to right, and fk needs ua to exist already; without a
  // unique key on a_ it would be refused with RPU_E_NO_KEY.
  const KID ua = create(own({a_}), 81), uab = create(own({a_, b_}), 81), fk = create(Pairs({{a_, x_}}), 83);
  const auto sel = [](std::vector<AID> atts, BOOL refsf) {
    Temp a, k;
    for (AID x : atts) rcol_ass1(a, x, 1);
    // An empty list is passed as 0, which selects every key, not as an empty set.
    rel_select_keys(k, 0, atts.empty() ? 0 : static_cast<CID>(a), refsf);
    return set(k);
  };
  EXPECT_EQ(sel({a_}, 0), (std::vector<TID>{ua, uab}));
  // With refsf set, a key also matches through the attributes it references, so fk joins the
  // result for a_.
  EXPECT_EQ(sel({a_}, 1), (std::vector<TID>{ua, uab, fk}));
  EXPECT_EQ(sel({x_}, 0), (std::vector<TID>{fk}));
  // One shared attribute is enough for a match: uab holds b_ but not y_.
  EXPECT_EQ(sel({b_, y_}, 1), (std::vector<TID>{uab}));
  EXPECT_EQ(sel({}, 0), (std::vector<TID>{ua, uab, fk}));
  Temp atts;
  rel_select_key_atts(atts, 0, fk);
  EXPECT_EQ(set(atts), (std::vector<TID>{x_}));
  // The overlap check: a unique key on exactly a unique key's attributes.
  Temp na;
  rcol_ass1(na, b_, 1);
  rcol_ass1(na, a_, 1);
  EXPECT_EQ(rel_check_key_overlap_i(na, 0, 81), -10501);
  EXPECT_EQ(rel_check_key_overlap_i(na, 0, 80), 0);
  EXPECT_EQ(rel_check_key_overlap_i(na, 0, 83), 0);
  rcol_ass1(na, c_, 1);
  // With c_ added the set is larger than uab's {a_, b_}, and containing another key's attributes
  // is no overlap.
  EXPECT_EQ(rel_check_key_overlap_i(na, 0, 82), 0);
  // Nothing enabled: nothing to check at statement end, and no references.
  Temp k;
  rel_select_keys_to_check(k, 84);
  EXPECT_EQ(set(k), (std::vector<TID>{ua, uab, fk}));
  rel_select_keys_to_check(k, 80);
  EXPECT_TRUE(set(k).empty());
  EXPECT_FALSE(rel_has_references(s_, ent(REL_REL_OTYPES, s_)));
}

TEST_F(RelKey, RemovalOfKeysAndOfWhatTheyName) {
  make();
  const KID ua = create(own({a_}), 81), fk = create(Pairs({{a_, x_}}), 83);
  const RID ndx = ent(KEY_REL_FKNDXS, fk), trig = ent(KEY_REL_TRIGGERMVS, fk);
  // Each refusal from here to the index relation concerns something fk still names or owns. The
  // second argument goes with the kind of object: 36 for a key, 33 for a relation, 34 for an
  // attribute.
  EXPECT_EQ(rel_remove(ua, 36), -10501);
  EXPECT_EQ(rel_remove(r_, 33), -10501);
  EXPECT_EQ(rel_remove(a_, 34), -10501);
  EXPECT_EQ(rel_remove(x_, 34), -10501);
  EXPECT_EQ(rel_remove(ndx, 33), -10501);
  // An attribute no key names goes.
  EXPECT_EQ(rel_remove(c_, 34), 0);
  // Removing the foreign key takes its two derived relations, their dependency rows and its own
  // attribute row with it.
  EXPECT_EQ(rel_remove(fk, 36), 0);
  const std::vector<TID> rels = set(rel_info_i(0, REL_REL, WHAT_REL_REL_MASKS));
  for (RID d : {ndx, trig}) EXPECT_EQ(std::count(rels.begin(), rels.end(), d), 0) << d;
  EXPECT_TRUE(set(rel_info_i(0, MVD_REL, WHAT_REL_REL_MASKS)).empty());
  const std::vector<TID> katt = set(rel_info_i(0, KATT_REL, WHAT_REL_REL_MASKS));
  // The row left is the one for a_ in ua.
  EXPECT_EQ(katt.size(), 1u);
  EXPECT_EQ(rel_remove(x_, 34), 0);
  // With fk gone nothing references ua, and with ua gone no key names r_, so the removals that
  // failed above now succeed in this order.
  EXPECT_EQ(rel_remove(ua, 36), 0);
  EXPECT_EQ(rel_remove(r_, 33), 0);
}

TEST_F(RelKey, StateChangesWithoutViolations) {
  make();
  const KID ua = create(own({a_}), 81), dfr = create(own({b_}), 81, 84);
  // Every key deferred while one is not deferrable: nothing changes.
  EXPECT_EQ(rel_set_key(0, 92, 97), -10650);
  EXPECT_EQ(rel_set_key(ua, 0, 97), -10650);
  EXPECT_EQ(ent(KEY_REL_ENABLED, ua), 0u);
  EXPECT_EQ(ent(KEY_REL_ENABLED, dfr), 0u);
  EXPECT_EQ(rel_set_key(ua, 94, 0), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_set_key(99999, 92, 0), RPU_E_NO_KEY);
  // Enabling checks the (empty) data.
  EXPECT_EQ(rel_set_key(ua, 92, 0), 0);
  EXPECT_EQ(ent(KEY_REL_ENABLED, ua), 1u);
  EXPECT_FALSE(rel_keys_unchanged());
  // Enabling deferred checks nothing now.
  EXPECT_EQ(rel_set_key(dfr, 92, 97), 0);
  EXPECT_EQ((std::vector<EID>{ent(KEY_REL_ENABLED, dfr), ent(KEY_REL_DEFERRED, dfr)}), (std::vector<EID>{1, 1}));
  // A second argument of 0 leaves enabling alone and changes only the deferral, here back to
  // immediate.
  EXPECT_EQ(rel_set_key(dfr, 0, 98), 0);
  EXPECT_EQ(ent(KEY_REL_DEFERRED, dfr), 0u);
  // Inside a statement only the statement's own keys.
  rel_begin_statement_i();
  EXPECT_EQ(rel_set_key(ua, 93, 0), RPU_E_IN_STATEMENT);
  EXPECT_EQ(rel_set_key(0, 93, 0), RPU_E_IN_STATEMENT);
  // Created inside the open statement, nk may be enabled there, unlike ua, which existed before
  // it.
  const KID nk = create(own({c_}), 81);
  ASSERT_FALSE(rpu_is_status(nk));
  EXPECT_EQ(rel_set_key(nk, 92, 0), 0);
  // The mark lasts only until the statement ends; the enabled state outlives it.
  EXPECT_EQ(ent(KEY_REL_STMTCHBITS, nk), 1u);
  EXPECT_EQ(rel_end_statement_i(497), 0);
  EXPECT_EQ(ent(KEY_REL_STMTCHBITS, nk), 0u);
  EXPECT_EQ(ent(KEY_REL_ENABLED, nk), 1u);
  // All keys disabled at once.
  EXPECT_EQ(rel_set_key(0, 93, 0), 0);
  for (KID k : {ua, dfr, nk}) EXPECT_EQ(ent(KEY_REL_ENABLED, k), 0u);
}

}  // namespace rkey_test
