// Referential actions at statement end: cascaded deletes along a chain of
// keys and along a self-referencing chain of rows far deeper than a
// thread's stack, cascaded updates, set null, set default, the repeated
// update rule, an unknown action and an interruption, each undone whole on
// failure.
#include <vector>

#include "engine/rpu2/tests/rkey_fixture.h"
#include "engine/tst/harness/tsan_size.h"

namespace rrefact_test {

class RelRefAction : public RelKeyData {
 protected:
  static KID unique(std::vector<AID> atts) { return enabled_key(own(atts), 81); }
};

TEST_F(RelRefAction, CascadeDeleteAlongTwoKeys) {
  begin();
  auto [r, ra] = relation(1);
  auto [s, sa] = relation(2);
  auto [t, ta] = relation(1);
  const std::vector<TID> rt = insert(r, ra, {{1}, {2}});
  const std::vector<TID> st = insert(s, sa, {{1, 10}, {1, 11}, {2, 12}});
  insert(t, ta, {{10}, {11}, {12}, {0}});
  unique(ra);
  unique({sa[1]});
  enabled_key(Pairs({{ra[0], sa[0]}}), 83, 0, 89);
  enabled_key(Pairs({{sa[1], ta[0]}}), 83, 0, 89);
  // Outside a statement the deletion opens its own and checks at its end.
  EXPECT_EQ(rel_delete_and_change(r, 0, rt[0], 0), 0);
  EXPECT_EQ(column(r, ra[0]), (std::vector<EID>{2}));
  EXPECT_EQ(column(s, sa[1]), (std::vector<EID>{12}));
  EXPECT_EQ(column(t, ta[0]), (std::vector<EID>{12, 0}));
  EXPECT_FALSE(rel_in_statement(0));
}

// Each row is one level of the chain: far deeper than the stack holds
// (under ThreadSanitizer 2,000 levels, some 260 bytes of the engine
// thread's stack a level, far less than a level of a recursive cascade).
TEST_F(RelRefAction, SelfReferencingChainDeletedFromItsRoot) { delete_chain(tsan_size<TID>(5000, 2000)); }

TEST_F(RelRefAction, CascadeUpdateToNewValuesAndToNull) {
  begin();
  auto [r, ra] = relation(1);
  auto [s, sa] = relation(1);
  const std::vector<TID> rt = insert(r, ra, {{1}, {2}, {3}});
  insert(s, sa, {{1}, {1}, {2}, {3}});
  unique(ra);
  enabled_key(Pairs({{ra[0], sa[0]}}), 83, 89, 0);
  EXPECT_EQ(statement([&] {
              set_values(r, {rt[0]}, ra, {5});
              set_values(r, {rt[1]}, ra, {6});
            }),
            0);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{5, 5, 6, 3}));
  EXPECT_EQ(statement([&] { set_values(r, {rt[0]}, ra, {0}); }), 0);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{0, 0, 6, 3}));
}

TEST_F(RelRefAction, SetNullOverTwoAttributes) {
  begin();
  auto [r, ra] = relation(2);
  auto [s, sa] = relation(3);
  const std::vector<TID> rt = insert(r, ra, {{1, 1}, {1, 2}});
  insert(s, sa, {{1, 1, 7}, {1, 2, 8}, {1, 1, 9}});
  unique(ra);
  enabled_key(Pairs({{ra[0], sa[0]}, {ra[1], sa[1]}}), 83, 0, 90);
  EXPECT_EQ(statement([&] { rel_delete_and_change(r, 0, rt[0], 0); }), 0);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{0, 1, 0}));
  EXPECT_EQ(column(s, sa[1]), (std::vector<EID>{0, 2, 0}));
  EXPECT_EQ(column(s, sa[2]), (std::vector<EID>{7, 8, 9}));
}

TEST_F(RelRefAction, SetDefaultFromAttributeDomainOrNull) {
  begin();
  const DID dom = rel_create_dom(169, 51);
  ASSERT_FALSE(rpu_is_status(dom));
  auto [r, ra] = relation(1, dom);
  auto [s, sa] = relation(3, dom);
  const std::vector<TID> rt = insert(r, ra, {{1}, {8}, {9}});
  insert(s, sa, {{1, 1, 1}});
  unique(ra);
  for (AID a : sa) enabled_key(Pairs({{ra[0], a}}), 83, 0, 91);
  // The first attribute has its own default, the second its domain's;
  // the third none when the domain's default is gone.
  rel_att_ass1(ATT_REL_DEFAULTS, sa[0], 9);
  rel_att_ass1(DOM_REL_DEFAULTS, dom, 8);
  EXPECT_EQ(statement([&] { rel_delete_and_change(r, 0, rt[0], 0); }), 0);
  EXPECT_EQ((std::vector<EID>{column(s, sa[0])[0], column(s, sa[1])[0], column(s, sa[2])[0]}),
            (std::vector<EID>{9, 8, 8}));
  // With no default anywhere the referencing value becomes null.
  rel_att_ass1(DOM_REL_DEFAULTS, dom, 0);
  EXPECT_EQ(statement([&] { rel_delete_and_change(r, 0, rt[1], 0); }), 0);
  EXPECT_EQ((std::vector<EID>{column(s, sa[0])[0], column(s, sa[1])[0], column(s, sa[2])[0]}),
            (std::vector<EID>{9, 0, 0}));
}

TEST_F(RelRefAction, RepeatedUpdateOfAReferencingTuple) {
  begin();
  auto [r, ra] = relation(1);
  auto [s, sa] = relation(1);
  const std::vector<TID> rt = insert(r, ra, {{1}});
  const std::vector<TID> st = insert(s, sa, {{1}});
  unique(ra);
  const KID fk = enabled_key(Pairs({{ra[0], sa[0]}}), 83, 89, 0);
  // Set to 5 by the statement, cascaded to 6: refused and undone.
  clear_conflicts();
  EXPECT_EQ(statement([&] {
              set_values(s, st, sa, {5});
              set_values(r, rt, ra, {6});
            }),
            CONFLICT);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{1}));
  EXPECT_EQ(column(r, ra[0]), (std::vector<EID>{1}));
  const std::vector<TID> con = mask(CON_REL);
  ASSERT_EQ(con.size(), 1u);
  EXPECT_EQ(ent(CON_REL_OBJ, con[0]), fk);
  EXPECT_EQ(ent(CON_REL_CONTYPE, con[0]), 489u);
  // Set to 5 and cascaded to 5: passes.
  EXPECT_EQ(statement([&] {
              set_values(s, st, sa, {5});
              set_values(r, rt, ra, {5});
            }),
            0);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{5}));
}

TEST_F(RelRefAction, UnknownActionAndInterruptionUndoEverything) {
  begin();
  auto [r, ra] = relation(1);
  auto [s, sa] = relation(1);
  const std::vector<TID> rt = insert(r, ra, {{1}, {2}});
  insert(s, sa, {{1}, {2}});
  unique(ra);
  const KID fk = enabled_key(Pairs({{ra[0], sa[0]}}), 83, 0, 89);
  const std::vector<TID> rbefore = mask(r), sbefore = mask(s);
  rel_att_ass1(KEY_REL_ON_DELETE, fk, 95);
  EXPECT_EQ(statement([&] { rel_delete_and_change(r, 0, rt[0], 0); }), RPU_E_NOT_ALLOWED);
  EXPECT_EQ(mask(r), rbefore);
  rel_att_ass1(KEY_REL_ON_DELETE, fk, 89);
  // The deadline passes while the statement runs.
  col_set_clock(rel_test_clock);
  ASSERT_EQ(rel_timeout(5), 0);
  EXPECT_EQ(statement([&] {
              rel_delete_and_change(r, 0, rt[0], 0);
              rel_test_now += 10;
            }),
            -803);
  ASSERT_EQ(rel_timeout(0), 0);
  EXPECT_EQ(mask(r), rbefore);
  EXPECT_EQ(mask(s), sbefore);
  EXPECT_EQ(statement([&] { rel_delete_and_change(r, 0, rt[0], 0); }), 0);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{2}));
}

TEST_F(RelRefAction, ThroughTheDeletionCall) {
  begin();
  auto [r, ra] = relation(1);
  auto [s, sa] = relation(1);
  auto [t, ta] = relation(1);
  const std::vector<TID> rt = insert(r, ra, {{1}, {2}});
  insert(s, sa, {{1}, {2}});
  insert(t, ta, {{2}});
  unique(ra);
  enabled_key(Pairs({{ra[0], sa[0]}}), 83, 0, 89);
  const KID plain = enabled_key(Pairs({{ra[0], ta[0]}}), 83);
  // Cascaded for s; t references 2 only.
  const SID one = selection({rt[0]}), two = selection({rt[1]});
  EXPECT_EQ(rel_delete(r, one), 0);
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{2}));
  // No action: refused whole, with its row.
  EXPECT_EQ(rel_delete(r, two), CONFLICT);
  EXPECT_EQ(column(r, ra[0]), (std::vector<EID>{2}));
  EXPECT_EQ(column(s, sa[0]), (std::vector<EID>{2}));
  EXPECT_EQ(conflicts(), (std::vector<std::pair<EID, EID>>{{plain, 489}}));
}

}  // namespace rrefact_test
