// A request with fresh heaps and a node builder over its call heap, for the
// tests of units that build trees.
#pragma once

#include <memory>

#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/util/tests/request_fixture.h"

class NodeTest : public RequestTest {
 public:
  void SetUp() override {
    RequestTest::SetUp();
    b = std::make_unique<NodeBuilder>(&env_);
  }
  // An INTEGER constant.
  XLONG* num(XLONG v) {
    XLONG* k = b->node(semPCON, semPconSize(0x2080000) / 8);
    k[semPCON_type] = 0x2080000;
    k[semPCON_value] = v;
    return k;
  }
  // A binary operator node with room for its operator's extra fields.
  XLONG* binary(XLONG op, const void* l, const void* r) {
    XLONG* f = b->node(semBINARY_FUNC, 3 + semGetNumOfExtraOpFields(op));
    f[semBINARY_FUNC_op] = op;
    b->link(f, semBINARY_FUNC_rpLeft, l);
    b->link(f, semBINARY_FUNC_rpRight, r);
    return f;
  }
  // An expression header over expr.
  XLONG* header(const XLONG* expr) {
    XLONG* h = b->node(semPSM_EXPR);
    b->link(h, semPSM_EXPR_rpExpr, expr);
    return h;
  }
  envblock* env() { return &env_; }
  std::unique_ptr<NodeBuilder> b;
};
