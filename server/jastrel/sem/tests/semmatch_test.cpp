// Expression matching on compacted trees from SQL: which repeated
// sub-expressions of a block are linked to their first occurrence and listed
// for the plan, and which are left alone.
#include <gtest/gtest.h>

#include <vector>

#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

// Helpers that run a statement through analysis, compaction and matching, then follow the links of
// the result. Tests compare node addresses: two parents share a sub-expression when their links
// lead to the same node, not merely to an equal one.
class Match : public QueryCatalog {
 protected:
  XLONG* link(XLONG* n, XLONG word) { return static_cast<XLONG*>(semLinkTarget(n, word, semRelativePtr, nullptr)); }
  // The statement analysed, compacted and matched; its root block.
  XLONG* matched(const char* sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    // ASSERT macros cannot be used in a function that returns a value, so a refused statement is
    // reported by EXPECT and comes back as null, which each caller has to check.
    if (!a.query) return nullptr;
    // Matching works on the compacted tree, so this call has to come first.
    semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    semOptExpressionMatch(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    return a.query;
  }
  std::vector<XLONG*> listed(XLONG* q) {
    std::vector<XLONG*> out;
    for (XLONG* e = link(q, semQUERY_rpExprList); e; e = link(e, semEXPRLIST_next))
      out.push_back(link(e, semEXPRLIST_rpExpr));
    return out;
  }
  // The top node of projection item i's expression.
  XLONG* item(XLONG* q, int i) {
    // Takes i steps along the projection list, so item 2 is two links from the head; a list that
    // is too short gives null. The expression itself sits one level below the item, inside a
    // wrapper node.
    XLONG* p = link(q, semQUERY_rpProj);
    while (p && i--) p = link(p, semPROJNODE_next);
    XLONG* wrapper = p ? link(p, semPROJNODE_rpArg) : nullptr;
    return wrapper ? link(wrapper, semPSM_EXPR_rpExpr) : nullptr;
  }
};

TEST_F(Match, RepeatedProductIsComputedOnce) {
  XLONG* q = matched("select amount * id + 1, amount * id + 2, amount * id - 3 from orders");
  ASSERT_NE(q, nullptr);
  // The top node is the + or -, and its word 1 links to the left operand, here the product amount
  // * id.
  XLONG* first = link(item(q, 0), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(link(item(q, 1), 1), first);
  EXPECT_EQ(link(item(q, 2), 1), first);
  EXPECT_NE(item(q, 0), item(q, 1));
  // Three uses give one entry, the first occurrence. The additions around it differ in their
  // constants and stay separate nodes.
  EXPECT_EQ(listed(q), std::vector<XLONG*>{first});
}

TEST_F(Match, LeftAloneWhereNothingIsShared) {
  // In order: constants and bare columns, a product repeated only within the WHERE, one repeated
  // across the two branches of a CASE, and one that occurs once.
  const char* cases[] = {
      "select 1, 1, id, id from orders",
      "select id from orders where amount * id > 1 and amount * id < 5",
      "select case when id > 1 then amount * id else amount * id end from orders",
      "select amount * id from orders",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    XLONG* q = matched(sql);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(listed(q).empty());
  }
}

TEST_F(Match, WholeCasesAndHavingShare) {
  XLONG* q = matched(
      "select case when id > 1 then amount else 0 end + 1, case when id > 1 then amount else 0 end + 2 from orders");
  ASSERT_NE(q, nullptr);
  // One entry for the whole CASE: the comparison and column inside it repeat as well but are not
  // listed on their own.
  EXPECT_EQ(listed(q).size(), 1u);
  EXPECT_EQ(link(item(q, 1), 1), link(item(q, 0), 1));
  // A CASE holding a sub-query is never shared.
  q = matched(
      "select case when exists (select * from customers) then id + 1 else 0 end * 2, "
      "case when exists (select * from customers) then id + 1 else 0 end * 3 from orders");
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(listed(q).empty());
  // A repeat between the projection and HAVING is shared, unlike the one inside WHERE in the cases
  // above.
  q = matched("select customer, sum(amount) * 2 from orders group by customer having sum(amount) * 2 > 10");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(listed(q).size(), 1u);
}

// A shared node swizzles to the same words from either parent: the stored
// copy walks as the tree in place did.
TEST_F(Match, MatchedTreeSwizzledForStorageWalksTheSame) {
  XLONG* q = matched("select amount * id + 1, amount * id + 2 from orders");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(listed(q).size(), 1u);
  // Positions are recorded as offsets, since the two trees lie at different addresses: with mob
  // set the offset comes from the memory object, without it from base, the start of the flat copy.
  struct Ctx {
    std::string text;
    envblock* env;
    MOB mob;
    const char* base;
  };
  auto visit = [](char* node, semNodeType_t type, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
    auto* c = static_cast<Ctx*>(info);
    const int64_t at = c->mob ? mobVirtualAddr(c->env, c->mob, node) : node - c->base;
    c->text += std::to_string(static_cast<int>(type)) + "@" + std::to_string(at) + " ";
    // Every visited node is recorded, but only the types named here are entered; others end the
    // descent.
    return type == semQUERY || type == semPROJNODE || type == semPROJEXPR || type == semPSM_EXPR ||
                   type == semEXPR || type == semBINARY_FUNC || type == semPCON || type == semPCOL
               ? semContinue
               : semStopDescent;
  };
  auto walkProjection = [&](char* block, Ctx* c) {
    auto* b = reinterpret_cast<XLONG*>(block);
    semWalkTree(&env_, reinterpret_cast<char*>(link(b, semQUERY_rpProj)), semPROJNODE, visit, c, semPreOrder,
                semRelativePtr, nullptr);
  };
  // This walk has to come before semSwizzleTree, which changes the links of the same tree in
  // place.
  Ctx inPlace{"", &env_, sem_.Mob, nullptr};
  walkProjection(reinterpret_cast<char*>(q), &inPlace);
  // The root's offset finds the same block again in the flat buffer, where its old address means
  // nothing.
  const int64_t at = mobVirtualAddr(&env_, sem_.Mob, reinterpret_cast<char*>(q));
  semSwizzleTree(&env_, reinterpret_cast<char*>(q), sem_.Mob);
  std::vector<char> buf(static_cast<size_t>(mobVirtualSize(sem_.Mob)));
  mobCopy(&env_, sem_.Mob, buf.data());
  Ctx copy{"", &env_, nullptr, buf.data()};
  walkProjection(buf.data() + at, &copy);
  EXPECT_EQ(copy.text, inPlace.text);
}

}  // namespace
