/*
 * Swizzling rewrites the links of a tree that is spread over blocks of a memory object, so that
 * the same tree can be walked in one flat copy. The tests record a pre-order walk as text, swizzle
 * in place, copy the object, walk the copy and compare the two texts. The texts can be equal
 * because a node's virtual address in the object is its offset in the copy. A tree lying in one
 * block is the counter case: its bytes must stay unchanged.
 */
#include "server/jastrel/sem/tree/semswizzle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"

namespace {

// Visits of a walk: type and the node's place (virtual address in the
// memory object, or offset in a flat copy).
struct Visits {
  envblock* env;
  MOB mob;           // null when walking a flat copy
  const char* base;  // start of the flat copy
  std::string text;
};

semWalkDir_t record(char* node, semNodeType_t type, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
  auto* v = static_cast<Visits*>(info);
  // With mob set the place comes from the memory object, otherwise from base, so a walk has to
  // supply one of the two.
  const int64_t at = v->mob ? mobVirtualAddr(v->env, v->mob, node) : node - v->base;
  v->text += std::to_string(static_cast<int>(type)) + "@" + std::to_string(at) + " ";
  return semContinue;
}

class Swizzle : public NodeTest {
 public:
  // SELECT a + 1 ... WHERE a BETWEEN 1 AND 1, the bounds one node, in the
  // semantic form; the range's column link is left for compaction.
  XLONG* statement() {
    XLONG* q = b->node(semQUERY);
    q[semQUERY_tag] = semTAG_QUERY;
    XLONG* col = b->node(semCSL);
    b->link(q, semQUERY_rpCSL, col);
    XLONG* f = b->node(semBINARY_FUNC);
    f[semBINARY_FUNC_op] = 51;
    b->link(f, semBINARY_FUNC_rpLeft, col);
    b->link(f, semBINARY_FUNC_rpRight, num(1));
    XLONG* p = b->node(semPROJEXPR);
    b->link(p, semPROJEXPR_rpExpr, header(f));
    b->link(q, semQUERY_rpProj, p);
    XLONG* r = b->node(semPREDRANGE);
    r[semPREDRANGE_indicator] = 1;
    // Both range links get this one header. A link counts from the start of the node holding it,
    // so two links of one node to the same target are the same number, and must still be after the
    // swizzle.
    XLONG* bound = header(num(1));
    b->link(r, semPREDRANGE_rpLoValue, bound);
    b->link(r, semPREDRANGE_rpHiValue, bound);
    b->link(q, semQUERY_rpWhere, r);
    range_ = r;
    return q;
  }
  std::string inPlace(XLONG* root) {
    Visits v{&env_, b->mob(), nullptr, ""};
    semWalkTreeWithAggrList(&env_, reinterpret_cast<char*>(root), semROOT, record, &v, semPreOrder, semRelativePtr);
    return v.text;
  }
  std::vector<char> flat() {
    std::vector<char> buf(static_cast<size_t>(mobVirtualSize(b->mob())));
    mobCopy(&env_, b->mob(), buf.data());
    return buf;
  }
  std::string inCopy(std::vector<char>& buf, XLONG* root) {
    Visits v{&env_, nullptr, buf.data(), ""};
    char* r = buf.data() + mobVirtualAddr(&env_, b->mob(), root);
    semWalkTreeWithAggrList(&env_, r, semROOT, record, &v, semPreOrder, semRelativePtr);
    return v.text;
  }
  XLONG* range_ = nullptr;
};

TEST_F(Swizzle, SpreadTreeWalksTheSameInItsCopy) {
  XLONG* root = statement();
  // With the whole tree in one block no link would cross a block border, and the comparison would
  // prove nothing.
  ASSERT_GT(mobFragments(b->mob()), 3);
  // Recorded before the swizzle, since afterwards the links fit the flat layout rather than the
  // blocks.
  const std::string before = inPlace(root);
  ASSERT_NE(before.find(std::to_string(static_cast<int>(semPREDRANGE)) + "@"), std::string::npos);
  semSwizzleTree(&env_, reinterpret_cast<char*>(root), b->mob());
  std::vector<char> buf = flat();
  EXPECT_EQ(inCopy(buf, root), before);
  const auto* r = reinterpret_cast<const XLONG*>(buf.data() + mobVirtualAddr(&env_, b->mob(), range_));
  EXPECT_EQ(r[semPREDRANGE_rpLoValue], r[semPREDRANGE_rpHiValue]);
}

TEST_F(Swizzle, OneBlockTreeIsLeftAsItIs) {
  // The fixture's builder has to be replaced before the first node is made, because statement()
  // allocates from b. The large block size keeps the tree in one fragment, which the assertion
  // below confirms.
  b = std::make_unique<NodeBuilder>(&env_, 1 << 20);
  XLONG* root = statement();
  ASSERT_EQ(mobFragments(b->mob()), 1);
  std::vector<char> before = flat();
  semSwizzleTree(&env_, reinterpret_cast<char*>(root), b->mob());
  EXPECT_EQ(flat(), before);
}

TEST_F(Swizzle, ExpressionAlone) {
  XLONG* f = b->node(semBINARY_FUNC);
  f[semBINARY_FUNC_op] = 51;
  b->link(f, semBINARY_FUNC_rpLeft, num(2));
  b->link(f, semBINARY_FUNC_rpRight, num(3));
  XLONG* h = header(f);
  ASSERT_GT(mobFragments(b->mob()), 1);
  auto walk = [&](char* root, MOB mob, const char* base) {
    Visits v{&env_, mob, base, ""};
    // The start type is semANYTHING because the root here is an expression header and not a query.
    semWalkTreeWithAggrList(&env_, root, semANYTHING, record, &v, semPreOrder, semRelativePtr);
    return v.text;
  };
  const std::string before = walk(reinterpret_cast<char*>(h), b->mob(), nullptr);
  semSwizzleExpression(&env_, reinterpret_cast<char*>(h), b->mob());
  std::vector<char> buf = flat();
  EXPECT_EQ(walk(buf.data() + mobVirtualAddr(&env_, b->mob(), h), nullptr, buf.data()), before);
}

}  // namespace
