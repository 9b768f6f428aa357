#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

class ParseChunks : public RequestTest {
 protected:
  void SetUp() override {
    standinTables();
    RequestTest::SetUp();
    std::snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s", tmp_.path().c_str());
  }
  void TearDown() override {
    x_startup.tmppath[0] = '\0';
    RequestTest::TearDown();
  }
  // A node of three words: tag, link, value.
  int64_t* node(int64_t tag, const int64_t* link, int64_t value) {
    auto* n = static_cast<int64_t*>(mobAlloc(&env_, pcb_.Mob, 24));
    n[0] = tag, n[1] = reinterpret_cast<int64_t>(link), n[2] = value;
    return n;
  }
  static const int64_t* at(const void* base, int64_t link) {
    return reinterpret_cast<const int64_t*>(reinterpret_cast<intptr_t>(base) + link);
  }
  TempDir tmp_;
  parsecb pcb_{};
};

TEST_F(ParseChunks, InMemoryChunksResolveWithBaseZeroAcrossBlocks) {
  pcb_.Mob = mobInstantiate(&env_, 40, 24, x_CallHeap);  // blocks of a few nodes
  pcb_.Chunkmgr = memCreateChunkSource(&env_, nullptr, nullptr, 1);
  pcb_.nofhostvars = 3;
  env_.x_symbtype = 273;
  // A nested statement first, then the enclosing one around it.
  int64_t* outerLeaf = node(1, nullptr, 10);
  RP mark = mobVirtualSize(pcb_.Mob);
  int64_t* inner = node(2197, nullptr, 20);
  for (int i = 0; i < 6; ++i) inner = node(2197, inner, 21 + i);
  prsPopChunk(&env_, &pcb_, reinterpret_cast<RP>(inner), mark);
  int64_t* root = node(1059, inner, reinterpret_cast<int64_t>(outerLeaf));
  prsEmitChunk(&env_, &pcb_, reinterpret_cast<RP>(root));
  EXPECT_EQ(env_.x_symbtype, -1);
  EXPECT_EQ(pcb_.nofhostvars, 0);
  EXPECT_GT(mobFragments(pcb_.Mob), 2);

  memBeginReadingChunks(&env_, pcb_.Chunkmgr);
  void* b;
  prsChunkHdr* h;
  ASSERT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 1);
  const void* base = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(b) - h->rpBase);
  EXPECT_EQ(base, nullptr);
  const int64_t* r = at(base, h->rpRoot);
  EXPECT_EQ(r, inner);
  int depth = 0;
  for (; r; r = r[1] ? at(base, r[1]) : nullptr) ++depth;
  EXPECT_EQ(depth, 7);
  ASSERT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(b) - h->rpBase, 0);
  EXPECT_EQ(at(nullptr, h->rpRoot), root);
  EXPECT_EQ(at(nullptr, h->rpRoot)[0], 1059);
  EXPECT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 0);
}

TEST_F(ParseChunks, AFileChunkCarriesItsTreeAndIsCutBack) {
  pcb_.Mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
  pcb_.Chunkmgr = memCreateChunkSource(&env_, "prs", "chk", 1);
  node(9, nullptr, 9);
  RP mark = mobVirtualSize(pcb_.Mob);
  int64_t* leaf = node(7, nullptr, 70);
  int64_t* root = node(8, leaf, 80);
  prsPopChunk(&env_, &pcb_, reinterpret_cast<RP>(root), mark);
  EXPECT_EQ(mobVirtualSize(pcb_.Mob), mark);
  memEndWritingChunks(&env_, pcb_.Chunkmgr);
  memBeginReadingChunks(&env_, pcb_.Chunkmgr);
  void* b;
  prsChunkHdr* h;
  ASSERT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 1);
  EXPECT_EQ(reinterpret_cast<char*>(h), static_cast<char*>(b) + 48);  // two nodes, then the header
  const void* base = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(b) - h->rpBase);
  const int64_t* r = at(base, h->rpRoot);
  EXPECT_EQ(r[0], 8);
  EXPECT_EQ(r[2], 80);
  EXPECT_EQ(at(base, r[1])[2], 70);
  EXPECT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h), 0);
  memDestroyChunkSource(&env_, pcb_.Chunkmgr);
}

}  // namespace

// A statement handler's root: the chunk's root node with its base, then, with
// no chunk left, "Chunk Manager" -213 raised through the request's stack.
TEST_F(ParseChunks, StatementRootReadsTheNextChunkAndRaisesWhenNoneIsLeft) {
  pcb_.Mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
  pcb_.Chunkmgr = memCreateChunkSource(&env_, nullptr, nullptr, 1);
  int64_t* leaf = node(7, nullptr, 70);
  int64_t* root = node(8, leaf, 80);
  prsEmitChunk(&env_, &pcb_, reinterpret_cast<RP>(root));
  memBeginReadingChunks(&env_, pcb_.Chunkmgr);
  const char* base = reinterpret_cast<const char*>(1);
  const int64_t* r = prsStatementRoot(&env_, pcb_.Chunkmgr, &base);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(r, root);
  EXPECT_EQ(at(base, r[1])[2], 70);

  int64_t code = 0;
  std::string text;
  excStatus_t st;
  excTry(
      &stack_, st, [&] { prsStatementRoot(&env_, pcb_.Chunkmgr, &base); },
      [&](excStatus_t& s) {
        ASSERT_EQ(s.peType->eType, excERROR);
        code = reinterpret_cast<struct excERROR*>(s.peType)->error;
        text = s.peType->acMessage;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(code, -213);
  EXPECT_EQ(text, "Failed To Read a Chunk");
  EXPECT_STREQ(env_.errvl1, "Chunk Manager");
}
