// A request with fresh heaps and a node builder over its call heap, for the
// tests of units that build trees.
#pragma once

#include <memory>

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
    XLONG* k = b->node(semPCON, 4);
    k[semPCON_type] = 0x2080000;
    k[semPCON_value] = v;
    return k;
  }
  envblock* env() { return &env_; }
  std::unique_ptr<NodeBuilder> b;
};
