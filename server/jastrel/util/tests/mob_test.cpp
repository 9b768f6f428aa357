/*
 * Tests the growable object made of linked blocks, in which a byte is named by its RP, its offset
 * from the start, and not by its address. Appends add bytes at the end and start a new block when
 * the last one is full; mobPtr and mobVirtualAddr translate between RP and address, and mobCompact
 * gathers everything from a given RP on into one block. Addresses may therefore change while RPs
 * stay, and the tests check just that, against computed bytes, a byte vector and a tree linked by
 * distances. All blocks come from x_CallHeap.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

class Mob : public RequestTest {
 protected:
  MOB make(int64_t init, int64_t incr) { return mobInstantiate(&env_, init, incr, x_CallHeap); }
  RP rp(MOB m, const void* p) { return mobVirtualAddr(&env_, m, p); }
  // Copies the object into one vector, which gives the tests its content without regard to block
  // borders.
  std::vector<unsigned char> flat(MOB m) {
    std::vector<unsigned char> v(static_cast<size_t>(mobVirtualSize(m)));
    mobCopy(&env_, m, v.data());
    return v;
  }
  // Appends n bytes of value c, unaligned.
  void fill(MOB m, int64_t n, char c) {
    std::vector<char> b(static_cast<size_t>(n), c);
    mobPush(&env_, m, n, b.data());
  }
};

// Follows sizes through aligned and unaligned appends, then through a block change.
TEST_F(Mob, AllocationAndGrowthSizes) {
  MOB m = make(100, 50);
  // As with the heap, the first block holds twice the initial size.
  EXPECT_EQ(m->pcEndOfBlock - m->pcLastBlock, 200);
  EXPECT_EQ(m->MinAlloc, 104 + static_cast<int64_t>(sizeof(mobHdr)));  // twice 50, rounded up
  auto* a = static_cast<char*>(mobAlloc(&env_, m, 1));
  auto* b = static_cast<char*>(mobAlloc(&env_, m, 1));
  // mobAlloc takes whole multiples of 8, so two requests of 1 lie 8 apart, while mobPush and
  // mobPutChar below add exactly their bytes: 8 + 8 + 1 + 1 = 18.
  EXPECT_EQ(b - a, 8);
  auto* c = static_cast<char*>(mobPush(&env_, m, 1, "x"));
  auto* d = static_cast<char*>(mobPutChar(&env_, m, 'y'));
  EXPECT_EQ(d - c, 1);
  EXPECT_EQ(mobVirtualSize(m), 18);
  fill(m, 200, 'z');  // does not fit: a block of at least the increment
  // The first block has only 182 bytes left. They stay unused and do not count in the virtual
  // size, which goes from 18 straight to 218.
  EXPECT_EQ(mobFragments(m), 2);
  // The 2 extra bytes shift the data so that address and RP have the same remainder modulo 8;
  // without them an RP that is a multiple of 8 would not give an aligned address in this block.
  EXPECT_EQ(m->pcEndOfBlock - m->pcLastBlock, 200 + 32 + (18 & 7));  // data starts congruent to RP 18
  EXPECT_EQ(mobVirtualSize(m), 218);

  MOB big = make(32, 32);
  mobAlloc(&env_, big, 80);
  int64_t before = big->TotalAllocd;
  mobAlloc(&env_, big, 1000);
  // A request above the minimum gets a block of just its size plus 32. The RP is 80 here, a
  // multiple of 8, so no shift is added.
  EXPECT_EQ(big->TotalAllocd - before, 1000 + 32);
}

// Three blocks and more: every RP maps to its byte and back, distances across
// blocks are RP differences, addressing from the end works in any block.
TEST_F(Mob, AddressingAcrossBlocks) {
  MOB m = make(8, 8);  // blocks of 16, then at least 16 plus the header
  // Byte r holds the value r, so a wrong translation shows up as a wrong value.
  for (int i = 0; i < 100; i++) mobPutChar(&env_, m, static_cast<char>(i));
  ASSERT_GE(mobFragments(m), 3);
  for (RP r = 0; r < 100; r++) {
    auto* p = static_cast<char*>(mobPtr(&env_, m, r));
    ASSERT_EQ(*p, static_cast<char>(r));
    ASSERT_EQ(rp(m, p), r);
    ASSERT_TRUE(mobAddrCheck(m, p));
  }
  // Null passes the check, while the address of a local variable, which lies in no block, does
  // not.
  EXPECT_TRUE(mobAddrCheck(m, nullptr));
  int64_t probe = 0;
  EXPECT_FALSE(mobAddrCheck(m, &probe));
  // mobDiff is the RP of the second address minus that of the first: 3 - 90 = -87.
  EXPECT_EQ(mobDiff(&env_, m, mobPtr(&env_, m, 90), mobPtr(&env_, m, 3)), -87);
  EXPECT_EQ(mobDiff(&env_, m, mobPtr(&env_, m, 3), mobPtr(&env_, m, 90)), 87);
  // Counts back from the end: 1 is the last byte, with value 99, and 100 is the first. 0 would
  // name the position behind the last byte and is rejected.
  for (int64_t back : {1, 50, 99, 100})
    EXPECT_EQ(*static_cast<char*>(mobPtrBack(&env_, m, back)), static_cast<char>(100 - back));
  EXPECT_FATAL(mobPtrBack(&env_, m, 0), "rpNegativeOffset > 0");
}

// Thousands of blocks, empty ones among them (a compaction at a block's
// start leaves that block empty, with the RP of the next): every RP finds
// its byte, the first and last byte of each block and the end included.
TEST_F(Mob, LookupAmongManyBlocks) {
  MOB m = make(8, 8);
  std::vector<unsigned char> model;
  auto put = [&](int n) {
    for (int i = 0; i < n; i++) {
      // Neighbouring values differ by 7, and since 7 is odd the pattern repeats only after 256
      // bytes, so an RP that is off by a few bytes is noticed.
      auto c = static_cast<unsigned char>(model.size() * 7 + 1);
      mobPutChar(&env_, m, static_cast<char>(c));
      model.push_back(c);
    }
  };
  put(3000);
  // The directory is filled here explicitly because the next line reads a block's starting RP from
  // it.
  mobBuildDirectory(&env_, m);
  mobCompact(&env_, m, m->astDirectory[mobFragments(m) - 2].rp);  // the start of the block before the last
  put(20000);
  ASSERT_GT(mobFragments(m), 1000);
  // Built again, since the 20000 appended bytes have added many blocks whose entries the loop
  // reads.
  mobBuildDirectory(&env_, m);
  int64_t empty = 0;
  for (int64_t i = 1; i < mobFragments(m); i++) {
    const mobDirectoryEntry& e = m->astDirectory[i];
    // Two neighbouring entries with the same RP mean that the first of the two blocks holds
    // nothing.
    if (m->astDirectory[i - 1].rp == e.rp) ++empty;
    // The last byte of the block before, the first of this one and the one after it: the places
    // where a search would go wrong by one block.
    for (RP r : {e.rp - 1, e.rp, e.rp + 1})
      ASSERT_EQ(*static_cast<unsigned char*>(mobPtr(&env_, m, r)), model[static_cast<size_t>(r)]) << r;
  }
  EXPECT_GE(empty, 1);
  for (RP r = 0; r < static_cast<RP>(model.size()); r++) {
    auto* p = static_cast<unsigned char*>(mobPtr(&env_, m, r));
    ASSERT_EQ(*p, model[static_cast<size_t>(r)]) << r;
    ASSERT_EQ(rp(m, p), r);
  }
  EXPECT_EQ(mobPtr(&env_, m, mobVirtualSize(m)), m->pcNextAvail);  // where the next append lands
}

TEST_F(Mob, ResetAndCompact) {
  MOB m = make(8, 8);
  for (int i = 0; i < 60; i++) mobPutChar(&env_, m, static_cast<char>(i));
  ASSERT_GE(mobFragments(m), 3);
  std::vector<unsigned char> bytes = flat(m);
  // Inside the last block nothing moves.
  RP tail = mobVirtualSize(m) - 1;
  char* last = m->pcLastBlock;
  // The tail already lies in one piece, so the call returns its present address.
  EXPECT_EQ(mobCompact(&env_, m, tail), mobPtr(&env_, m, tail));
  EXPECT_EQ(m->pcLastBlock, last);
  int64_t blocks = mobFragments(m);
  // At 0: the first block keeps nothing, all data lies in one full block.
  auto* at0 = static_cast<unsigned char*>(mobCompact(&env_, m, 0));
  // One empty first block and one block with all 60 bytes, filled to its end.
  EXPECT_EQ(mobFragments(m), 2);
  EXPECT_LT(mobFragments(m), blocks);
  EXPECT_EQ(m->pcNextAvail, m->pcEndOfBlock);
  // rpVirtualSize is 0 although flat still returns all 60 bytes, so it must not be mistaken for
  // the result of mobVirtualSize.
  EXPECT_EQ(m->rpVirtualSize, 0);
  EXPECT_EQ(flat(m), bytes);
  EXPECT_EQ(0, memcmp(at0, bytes.data(), bytes.size()));
  mobPutChar(&env_, m, 'n');  // a full block: the next append starts another
  EXPECT_EQ(mobFragments(m), 3);

  MOB r = make(8, 8);
  for (int i = 0; i < 60; i++) mobPutChar(&env_, r, 'q');
  mobReset(&env_, r, 0);
  EXPECT_EQ(mobFragments(r), 1);
  EXPECT_EQ(mobVirtualSize(r), 0);
  // Only the first block of twice 8 bytes is left; the others have been given up.
  EXPECT_EQ(r->TotalAllocd, 16);
}

TEST_F(Mob, FreeReturnsEveryBlock) {
  // Starts with nothing held by this user, so that both checks below speak only of the object's
  // own memory.
  hpFreeAll(&env_, x_CallHeap);
  uint64_t free_before = x_CallHeap->stats.msTotalFree;
  MOB m = make(8, 8);
  for (int i = 0; i < 40; i++) mobPutChar(&env_, m, 'f');
  mobPtr(&env_, m, 5);  // a directory to return as well
  mobFree(&env_, m, false);
  EXPECT_FALSE(holdsCallHeap(kUser));
  EXPECT_EQ(x_CallHeap->stats.msTotalFree, free_before);

  // Here the caller supplies the first block. The object is freed with true, and afterwards that
  // block must be gone from the heap too.
  auto* first = hpAlloc(&env_, x_CallHeap, 64);
  MOB c = mobCreate(&env_, first, 64, first, 16, x_CallHeap);
  mobAlloc(&env_, c, 100);
  mobFree(&env_, c, true);
  EXPECT_FALSE(holdsCallHeap(kUser));
}

// Every append operation, cut-backs and compactions against a byte vector.
TEST_F(Mob, RandomizedAgainstModel) {
  MOB m = make(16, 16);
  std::vector<unsigned char> model;
  std::mt19937 rng(7);
  // Takes the low 8 bits of each random number.
  auto byte = [&] { return static_cast<unsigned char>(rng()); };
  for (int step = 0; step < 2000; step++) {
    int op = static_cast<int>(rng() % 8);
    int64_t n = static_cast<int64_t>(rng() % 40);
    // n can be 0, so the empty form of each append is covered as well.
    switch (op) {
      case 0: {
        RP before = mobVirtualSize(m);
        auto* p = static_cast<unsigned char*>(mobAlloc(&env_, m, n));
        RP at = rp(m, p);
        ASSERT_EQ(at % 8, 0);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        // mobAlloc may skip up to 7 bytes to reach a multiple of 8. Nothing defines their content,
        // so they are set to 0 in the object and in the model; otherwise the comparison of the
        // flat copy could fail on them.
        for (RP k = before; k < at; k++) *static_cast<unsigned char*>(mobPtr(&env_, m, k)) = 0;
        model.resize(static_cast<size_t>(at), 0);
        // The object grows by the rounded length, for example 16 for n = 13, so all of these bytes
        // are filled and modelled.
        for (int64_t k = 0; k < ((n + 7) & ~7); k++) model.push_back(p[k] = byte());
        break;
      }
      case 1: {
        std::vector<unsigned char> b(static_cast<size_t>(n));
        for (auto& x : b) x = byte();
        mobPush(&env_, m, n, b.data());
        model.insert(model.end(), b.begin(), b.end());
        break;
      }
      case 2: {
        unsigned char c = byte();
        mobPutChar(&env_, m, static_cast<char>(c));
        model.push_back(c);
        break;
      }
      case 3: {
        int16_t v = static_cast<int16_t>(rng());
        mobPutShort(&env_, m, v);
        unsigned char b[2];
        memcpy(b, &v, 2);
        model.insert(model.end(), b, b + 2);
        break;
      }
      case 4: {
        // Returns room for n bytes in one piece without aligning it, so the model needs no padding
        // here.
        auto* p = static_cast<unsigned char*>(mobShiftPtr(&env_, m, n));
        for (int64_t k = 0; k < n; k++) model.push_back(p[k] = byte());
        break;
      }
      case 5:
        // Done for only one draw in four, because each cut-back throws away half of the object on
        // average and it would otherwise stay small.
        if (rng() % 4 == 0) {
          size_t u = model.empty() ? 0 : rng() % (model.size() + 1);
          mobReset(&env_, m, static_cast<int64_t>(u));
          model.resize(u);
        }
        break;
      case 6:
      case 7:
        if (!model.empty() && rng() % 3 == 0) {
          RP r = static_cast<RP>(rng() % (model.size() + 1));
          auto* p = static_cast<unsigned char*>(mobCompact(&env_, m, r));
          // r may equal the size, which is a valid place to compact at but has no byte to compare.
          if (r < static_cast<RP>(model.size())) {
            ASSERT_EQ(*p, model[static_cast<size_t>(r)]);
          }
        }
        break;
    }
    ASSERT_EQ(mobVirtualSize(m), static_cast<int64_t>(model.size())) << "step " << step;
    ASSERT_EQ(flat(m), model) << "step " << step;
    // A directory kept in place over appended and returned blocks is the
    // one a rebuild makes.
    if (m->astDirectory) {
      // Copied first, because the rebuild replaces the entries being compared.
      std::vector<mobDirectoryEntry> kept(m->astDirectory, m->astDirectory + mobFragments(m));
      mobBuildDirectory(&env_, m);
      for (size_t i = 0; i < kept.size(); i++) {
        ASSERT_EQ(kept[i].rp, m->astDirectory[i].rp) << "step " << step << " block " << i;
        ASSERT_EQ(kept[i].pc, m->astDirectory[i].pc) << "step " << step << " block " << i;
        ASSERT_EQ(kept[i].size, m->astDirectory[i].size) << "step " << step << " block " << i;
      }
    }
    for (int s = 0; s < 4 && !model.empty(); s++) {
      // The two RPs come in either order, so negative distances and 0 are covered too.
      RP a = static_cast<RP>(rng() % model.size()), b = static_cast<RP>(rng() % model.size());
      auto* pa = static_cast<unsigned char*>(mobPtr(&env_, m, a));
      auto* pb = static_cast<unsigned char*>(mobPtr(&env_, m, b));
      ASSERT_EQ(*pa, model[static_cast<size_t>(a)]);
      ASSERT_EQ(rp(m, pa), a);
      ASSERT_EQ(mobDiff(&env_, m, pa, pb), b - a);
    }
  }
  // Makes sure the run ended with several blocks and did not only test the simple case.
  EXPECT_GT(mobFragments(m), 3);
  // A write beyond one of the object's blocks would have damaged the heap's own headers.
  hpCheck(&env_, x_CallHeap, 0);
}

// A tree linked by node-relative RPs keeps its meaning wherever its bytes go.
struct Node {
  // Links hold distances and not addresses, so a byte copy of the object needs no fixing up. 0 can
  // stand for no child because no node is its own child.
  int64_t value;
  int64_t left, right;  // distance from this node to the child; 0 = none
};

// Sums each value times its level, counted from 1, so a lost or misplaced node changes the result:
// a root of 1 with a child of 2 gives 1 * 1 + 2 * 2 = 5. How a distance becomes a child is left to
// the caller, as it differs between the blocks and a flat copy.
template <class Child>
int64_t walk(const Node* n, Child child, int depth = 0) {
  if (!n) return 0;
  int64_t sum = n->value * (depth + 1);
  sum += walk(n->left ? child(n, n->left) : nullptr, child, depth + 1);
  sum += walk(n->right ? child(n, n->right) : nullptr, child, depth + 1);
  return sum;
}

TEST_F(Mob, TreeSurvivesRelocation) {
  MOB m = make(24, 24);
  std::vector<RP> nodes;
  std::mt19937 rng(3);
  for (int i = 0; i < 40; i++) {
    // Appends 1 to 13 loose bytes before each node, so that mobAlloc has to align and the nodes
    // lie at irregular distances.
    mobPush(&env_, m, 1 + static_cast<int64_t>(rng() % 13), "unaligned pad");
    auto* n = static_cast<Node*>(mobAlloc(&env_, m, sizeof(Node)));
    *n = Node{i + 1, 0, 0};
    RP here = rp(m, n);
    if (i > 0) {
      // Attach to a random earlier node: links point backwards (negative).
      auto* parent = static_cast<Node*>(mobPtr(&env_, m, nodes[rng() % nodes.size()]));
      // Takes the left link if it is free, otherwise the right. If both are in use, slot refers to
      // a non-zero link and the new node stays outside the tree.
      int64_t& slot = parent->left ? parent->right : parent->left;
      // The distance is taken from the parent to the newer node, which lies at a higher RP.
      if (!slot) slot = mobDiff(&env_, m, parent, mobPtr(&env_, m, here));
    }
    nodes.push_back(here);
  }
  ASSERT_GE(mobFragments(m), 3);
  // Two nodes may lie in different blocks, so the step is made in RPs: address to RP, add the
  // distance, back to an address.
  auto in_object = [&](const Node* n, int64_t d) {
    return static_cast<const Node*>(mobPtr(&env_, m, rp(m, n) + d));
  };
  // In a contiguous copy the distance can be added to the address directly.
  auto flat_child = [](const Node* n, int64_t d) {
    return reinterpret_cast<const Node*>(reinterpret_cast<uintptr_t>(n) + static_cast<uintptr_t>(d));
  };
  const int64_t expect = walk(static_cast<Node*>(mobPtr(&env_, m, nodes[0])), in_object);
  ASSERT_GT(expect, 40);

  int64_t size = mobVirtualSize(m);
  for (int k = 0; k < 2; k++) {  // two buffers at different addresses
    // A vector of int64_t keeps the copy aligned to 8, which the nodes need, since their RPs are
    // multiples of 8. The extra element makes up for the division rounding down, and k moves the
    // start.
    std::vector<int64_t> buf(static_cast<size_t>(size) / 8 + 1 + k);
    auto* base = reinterpret_cast<char*>(buf.data() + k);
    mobCopy(&env_, m, base);
    EXPECT_EQ(walk(reinterpret_cast<Node*>(base + nodes[0]), flat_child), expect);
  }
  TempDir dir;
  {
    std::vector<char> buf(static_cast<size_t>(size));
    mobCopy(&env_, m, buf.data());
    FILE* f = fopen(dir.file("tree").c_str(), "wb");
    ASSERT_EQ(fwrite(buf.data(), 1, buf.size(), f), buf.size());
    fclose(f);
    // Read back into int64_t storage for alignment; the char buffer used for writing is never read
    // as nodes.
    std::vector<int64_t> back(static_cast<size_t>(size) / 8 + 1);
    f = fopen(dir.file("tree").c_str(), "rb");
    ASSERT_EQ(fread(back.data(), 1, static_cast<size_t>(size), f), static_cast<size_t>(size));
    fclose(f);
    EXPECT_EQ(walk(reinterpret_cast<Node*>(reinterpret_cast<char*>(back.data()) + nodes[0]), flat_child), expect);
  }
  // Half of the tree moves into one block while the earlier nodes stay where they are, so links
  // now cross between moved and unmoved parts. The root is looked up again by RP before each walk,
  // as its address may have changed.
  mobCompact(&env_, m, nodes[nodes.size() / 2]);
  EXPECT_EQ(walk(static_cast<Node*>(mobPtr(&env_, m, nodes[0])), in_object), expect);
  mobCompact(&env_, m, 0);
  EXPECT_EQ(walk(static_cast<Node*>(mobPtr(&env_, m, nodes[0])), in_object), expect);
  EXPECT_EQ(walk(static_cast<Node*>(mobPtr(&env_, m, nodes[0])), flat_child), expect);  // one block now
}

}  // namespace
