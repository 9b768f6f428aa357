// Element pools, arrays, the string store, reference counts, the arena and the list.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "loader/base/base.h"

using namespace loader;

TEST(MemPool, SlotsBlocksAndReuse) {
  // Sizes are counted in 8-byte words: a 24-byte element takes three, plus one link word, so a
  // slot has four words and neighbours lie 32 bytes apart.
  CMemPool pool(24, 10, "nodes");
  EXPECT_EQ(pool.SlotWords(), 4);
  std::vector<void*> els;
  // The eleventh element doesn't fit in the first block of ten, so a second block appears.
  for (int i = 0; i < 11; ++i) els.push_back(pool.Alloc());
  EXPECT_EQ(pool.BlockCount(), 2);
  EXPECT_EQ(pool.LiveCount(), 11);
  // Slots of a block in address order, one link word apart.
  EXPECT_EQ(static_cast<char*>(els[1]) - static_cast<char*>(els[0]), 32);
  // The free list works as a stack: after freeing 5 and then 3, slot 3 comes back first. Both
  // slots return to the places els already holds, so the loop below frees each element exactly
  // once.
  pool.Free(els[5]);
  pool.Free(els[3]);
  EXPECT_EQ(pool.Alloc(), els[3]);  // last freed first
  EXPECT_EQ(pool.Alloc(), els[5]);
  for (void* e : els) pool.Free(e);
  EXPECT_EQ(pool.LiveCount(), 0);
  // With no live elements FreeAll gives up the blocks, and the pool stays usable: the next Alloc
  // starts a new one.
  pool.FreeAll();
  EXPECT_EQ(pool.BlockCount(), 0);
  void* again = pool.Alloc();
  EXPECT_EQ(pool.BlockCount(), 1);
  pool.Free(again);
}

TEST(MemPool, FreeAllKeepsBlocksWhileElementsLive) {
  CMemPool pool(64, 4, "x");
  void* a = pool.Alloc();
  // One live element is enough to make FreeAll leave the block alone, so a stays valid until it is
  // freed.
  pool.FreeAll();
  EXPECT_EQ(pool.BlockCount(), 1);
  pool.Free(a);
  CMem1Pool one(8, "one");
  EXPECT_EQ(one.SlotWords(), 2);
  void* p = one.Alloc();
  one.Free(p);
  EXPECT_EQ(one.Alloc(), p);
  one.Free(p);
}

TEST(MemPool, LiveElementsAtDestructionAreReportedAndKept) {
  testing::internal::CaptureStdout();
  {
    // The pools are made with new so that their destructors run at a chosen point, while stdout is
    // still captured. The report gives the live count and the pool's name.
    auto* pool = new CMemPool(64, 100, "CVFSFile");
    for (int i = 0; i < 3; ++i) pool->Alloc();
    delete pool;
  }
  {
    auto* pool = new CLFMemPool(260, 100, "VFS");
    pool->Alloc();
    delete pool;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: The 3 elements allocated by CVFSFile::New() are not deleted.\n"
            "Warning: The 1 elements allocated by VFS::New() are not deleted.\n");
}

TEST(MemPool, LongNamesAreCutTo16) {
  CMemPool pool(8, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_STREQ(pool.Name(), "ABCDEFGHIJKLMNOP");
}

TEST(LFMemPool, ThreadsAllocAndFreeWithoutLoss) {
  for (int kind = 0; kind < 2; ++kind) {
    // Both pools are shared by all four threads, and kind picks the one a pass exercises. The idle
    // one simply stays at zero live elements.
    CLFMemPool blocks(64, 50, "lf");
    CLFMem1Pool single(64, "lf1");
    std::vector<std::thread> ts;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([&, t] {
        std::vector<uint64_t*> mine;
        for (int round = 0; round < 2000; ++round) {
          auto* e = static_cast<uint64_t*>(kind ? single.Alloc() : blocks.Alloc());
          // The stamp holds the thread number in the upper 32 bits and the round in the lower. If
          // a slot were handed to two threads at once, one of them would find the other's number
          // in it.
          e[0] = static_cast<uint64_t>(t) << 32 | static_cast<uint64_t>(round);
          mine.push_back(e);
          // A batch is checked and freed when it reaches 17 elements. 2000 rounds make 117 full
          // batches and leave 11 elements, which the loop after the rounds frees.
          if (mine.size() > 16) {
            for (size_t i = 0; i < mine.size(); ++i)
              if ((mine[i][0] >> 32) != static_cast<uint64_t>(t)) ++bad;
            for (uint64_t* m : mine) kind ? single.Free(m) : blocks.Free(m);
            mine.clear();
          }
        }
        for (uint64_t* m : mine) kind ? single.Free(m) : blocks.Free(m);
      });
    // The live counts are exact only once all threads have ended, and the pools must outlive the
    // threads using them.
    for (auto& th : ts) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(blocks.LiveCount(), 0);
    EXPECT_EQ(single.LiveCount(), 0);
  }
}

TEST(SimpleArray, GrowthRule) {
  TSimpleArray<char*> a;
  EXPECT_EQ(a.Grow(0), 20u);
  EXPECT_EQ(a.Grow(20), 40u);
  // The growth is a percentage here: 10 grows by 50 percent to 15. For 0xF0000000 the same rule
  // would pass 32 bits, so the result is held at the maximum instead of wrapping to a small
  // capacity.
  a.SetGrowth(50);
  EXPECT_EQ(a.Grow(10), 15u);
  EXPECT_EQ(a.Grow(0xF0000000u), 0xFFFFFFFFu);  // stops at 2^32 - 1
  TSimpleArray<const char*> b;
  for (uint32_t i = 0; i < 25; ++i) b.Add("x");
  EXPECT_EQ(b.Count(), 25u);
  EXPECT_EQ(b.Capacity(), 40u);
  // Shrinking is allowed down to the count: 30 still holds the 25 elements, and the last one
  // survives the move.
  b.SetCapacity(30);
  EXPECT_EQ(b.Capacity(), 30u);
  EXPECT_STREQ(b[24], "x");
}

TEST(SimpleArrayDeathTest, CapacityBelowCountIsInternal) {
  TSimpleArray<int> a;
  a.Add(1);
  a.Add(2);
  // The statement runs in a child process, because a capacity of 1 for two elements ends the
  // program with status 255.
  EXPECT_EXIT(a.SetCapacity(1), testing::ExitedWithCode(255), "SetCapacity");
}

TEST(StringStore, BlocksIndexAndLongTexts) {
  // Blocks hold 16 bytes. "hello" takes 6 with its terminator and "world!!!!" takes 10, which
  // fills the first block exactly.
  CStringStore s(16, 4);
  const char* a = s.Add("hello");
  const char* b = s.Add("world!!!!");
  EXPECT_EQ(b, a + 6);  // same block
  EXPECT_EQ(s.BlockCount(), 1u);
  std::string longText(40, 'L');
  const char* c = s.Add(longText.c_str());
  EXPECT_EQ(s.BlockCount(), 2u);
  EXPECT_EQ(s.MinBlockSize(), 41u);  // the larger size stays
  // The 41-byte block was filled by the long text and its terminator, so even a one-letter text
  // needs a third block.
  s.Add("z");
  EXPECT_EQ(s.BlockCount(), 3u);
  EXPECT_EQ(s.Count(), 4u);
  EXPECT_STREQ(s[0], "hello");
  EXPECT_EQ(s[2], c);
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_STREQ(s.Add("again"), "again");
  EXPECT_EQ(s.BlockCount(), 1u);
}

namespace {
int g_destroyed = 0;
struct Ref : CUnknown {
  ~Ref() override { ++g_destroyed; }
};
}  // namespace

TEST(Unknown, LastReleaseDestroys) {
  // The counter is global, so it is reset for the case that the test runs more than once in a
  // process.
  g_destroyed = 0;
  Ref* r = new Ref;
  // A new object already counts one reference, its creator's. Release answers the count that is
  // left, and after a 0 the pointer must not be used.
  EXPECT_EQ(r->Release(), 0);
  EXPECT_EQ(g_destroyed, 1);
  r = new Ref;
  EXPECT_EQ(r->AddRef(), 2);
  EXPECT_EQ(r->Release(), 1);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(r->Release(), 0);
  EXPECT_EQ(g_destroyed, 2);
}

TEST(ExeHeap, ChunksAndRounding) {
  CExeHeap h;
  h.Init(60, 100, 64);  // 64, 104, 64
  // Requests are rounded up to 8 bytes: 3 takes 8, so b lies 8 bytes after a. With the 48 below, 8
  // + 8 + 48 uses up the 64 bytes of the first chunk.
  char* a = static_cast<char*>(h.Alloc(3));
  char* b = static_cast<char*>(h.Alloc(8));
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  h.Alloc(48);  // 64 used: the first chunk is full
  EXPECT_EQ(h.ChunkCount(), 1);
  h.Alloc(1);
  EXPECT_EQ(h.ChunkCount(), 2);
  h.Alloc(500);  // larger than later chunks
  EXPECT_EQ(h.ChunkCount(), 3);
  // A second Init starts over with a single chunk, so pointers from before it are not used again.
  h.Init(8, 8, 8);
  EXPECT_EQ(h.ChunkCount(), 1);
}

// ----------------------------------------------------------------- the list

TEST(List, EdgeCases) {
  TList<void*> l;
  int x, y, z;
  auto* n = l.AddHead(&x);
  EXPECT_EQ(l.Head(), n);
  EXPECT_EQ(l.Tail(), n);
  l.Remove(n);
  EXPECT_EQ(l.Head(), nullptr);
  EXPECT_EQ(l.Tail(), nullptr);
  EXPECT_EQ(l.Count(), 0);
  n = l.AddTail(&x);
  EXPECT_EQ(l.Head(), n);
  EXPECT_EQ(l.Tail(), n);
  auto* second = l.AddTail(&y);
  l.AddTail(&x);
  auto* first = l.Find(&x);
  EXPECT_EQ(first, n);
  // The search starts after the given node, not at it. Otherwise a loop over equal items would
  // find the same node forever.
  auto* third = l.Find(&x, first);
  EXPECT_EQ(third, l.Tail());
  EXPECT_EQ(l.Find(&x, third), nullptr);
  EXPECT_EQ(l.Find(&z), nullptr);
  EXPECT_EQ(l.RemoveTail(), &x);
  EXPECT_EQ(l.Tail(), second);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(l.RemoveTail(), &y);
  EXPECT_EQ(l.Head(), l.Tail());
  EXPECT_EQ(l.Head()->next, nullptr);
  EXPECT_EQ(l.Head()->prev, nullptr);
  // The list holds only x here, so the two inserts give z, x and then z, y, x, the order in which
  // the heads come off.
  l.InsertBefore(l.Head(), &z);
  l.InsertBefore(l.Tail(), &y);
  EXPECT_EQ(l.RemoveHead(), &z);
  EXPECT_EQ(l.RemoveHead(), &y);
  EXPECT_EQ(l.RemoveHead(), &x);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(sizeof(TList<void*>::Node), 24u);
}

TEST(List, AgreesWithStdListUnderRandomEdits) {
  // The fixed seed makes a failing sequence repeatable. Only 50 different values are drawn, so
  // duplicates are frequent.
  std::mt19937 rng(7);
  TList<intptr_t> l(16);
  std::list<intptr_t> model;
  for (int i = 0; i < 20000; ++i) {
    intptr_t v = static_cast<intptr_t>(rng() % 50);
    switch (rng() % 6) {
      case 0: l.AddHead(v); model.push_front(v); break;
      case 1: l.AddTail(v); model.push_back(v); break;
      case 2:
        // The guard is needed because RemoveTail on an empty list ends the process.
        if (!model.empty()) {
          EXPECT_EQ(l.RemoveTail(), model.back());
          model.pop_back();
        }
        break;
      case 3:
        if (auto* n = l.Find(v)) {
          l.Remove(n);
          // Both searches start at the head, so among equal values the same occurrence is removed
          // from list and model.
          model.erase(std::find(model.begin(), model.end(), v));
        }
        break;
      case 4: {
        auto* n = l.Find(v);
        // When the value is absent n is null, and InsertBefore then appends, which the model
        // mirrors with end(). The inserted values start at 100 and are never searched for.
        l.InsertBefore(n, v + 100);
        model.insert(n ? std::find(model.begin(), model.end(), v) : model.end(), v + 100);
        break;
      }
      case 5:
        if (!model.empty()) {
          EXPECT_EQ(l.RemoveHead(), model.front());
          model.pop_front();
        }
        break;
    }
    ASSERT_EQ(l.Count(), static_cast<int32_t>(model.size()));
  }
  auto it = model.begin();
  for (auto* n = l.Head(); n; n = n->next, ++it) ASSERT_EQ(n->item, *it);
  it = model.end();
  // The backward walk checks the prev links, which the forward walk never touches.
  for (auto* n = l.Tail(); n; n = n->prev) ASSERT_EQ(n->item, *--it);
  l.RemoveAll();
  EXPECT_EQ(l.Head(), nullptr);
  EXPECT_EQ(l.Pool().LiveCount(), 0);
}

namespace {
struct Rec16 {
  void* a;
  void* b;
  // Equality looks at a alone: records with the same a and different b count as equal.
  bool operator==(const Rec16& o) const { return a == o.a; }
};
}  // namespace

TEST(List, RecordsByValue) {
  TList<Rec16> l;
  // Two 8-byte links plus the 16-byte record, which is stored in the node itself.
  EXPECT_EQ(sizeof(TList<Rec16>::Node), 32u);
  int x;
  l.AddTail(Rec16{&x, nullptr});
  EXPECT_EQ(l.Head()->item.a, &x);
}

TEST(ListDeathTest, RemoveTailOfEmptyIsInternal) {
  TList<void*> l;
  EXPECT_EXIT(l.RemoveTail(), testing::ExitedWithCode(255), "RemoveTail");
}
