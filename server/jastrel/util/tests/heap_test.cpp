/*
 * Exercises the heap through hpCreate, hpAlloc, hpFree and hpFreeAll and compares its block sizes,
 * counters, lists and error records with worked-out numbers. The fixture sends the heap's system
 * requests through SysCount, so the areas taken during a test must equal the areas given back by
 * its end. Tests act as different users by setting env_.curusr, which decides who owns a new block
 * and whose blocks may be freed. The last tests for ordinary builds compare the heap with a model,
 * or with a walk of its free list, after every change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

// A system allocator that counts and can be told to refuse.
struct SysCount {
  // Static because hpSystemAllocator takes plain function pointers, which carry no object; SetUp
  // therefore has to reset all three members, or one test's counts would run into the next.
  static inline int allocs = 0, frees = 0;
  static inline bool refuse = false;
  static void* alloc(size_t n) {
    // A refused request is not counted: no memory was handed out, so no free will ever balance it.
    if (refuse) return nullptr;
    allocs++;
    return std::malloc(n);
  }
  static void free(void* p) {
    frees++;
    std::free(p);
  }
};

// Fixture that owns the heaps made through make() and checks in TearDown that their system memory
// went back.
class Heap : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    // Zeroed after the base SetUp, so that whatever the base fixture did before this point stays
    // out of the balance.
    SysCount::allocs = SysCount::frees = 0;
    SysCount::refuse = false;
    // Static storage, since the pointer is used long after SetUp has returned.
    static const hpSystemAllocator counting{SysCount::alloc, SysCount::free};
    hpSetSystemAllocator(&counting);
  }
  void TearDown() override {
    // The heaps must go before the comparison below, as their areas are still counted as taken
    // until hpDestroy. The counting allocator is unhooked only afterwards, so that it sees these
    // frees.
    for (HEAP h : heaps_) hpDestroy(&env_, h);
    EXPECT_EQ(SysCount::allocs, SysCount::frees);
    hpSetSystemAllocator(nullptr);
    RequestTest::TearDown();
  }
  // Registers the heap for TearDown, so tests never destroy it themselves. User numbers must stay
  // below users, so the default of kUser + 1 makes kUser the highest one accepted.
  HEAP make(int64_t init, int64_t step, int64_t max, int64_t users = kUser + 1) {
    HEAP h = hpCreate(&env_, init, step, max, users);
    heaps_.push_back(h);
    return h;
  }
  // Steps back from a data address to the header directly in front of it. It is valid only for an
  // address that hpAlloc or hpSysAlloc returned.
  static hpBlock* block(void* p) { return reinterpret_cast<hpBlock*>(static_cast<char*>(p) - sizeof(hpBlock)); }
  // Every block on a user's list or the free list has its header repeated,
  // byte for byte, as its trailer.
  static void expectTrailersMatch(HEAP h, int step) {
    // ASSERT_EQ in a lambda leaves only the lambda, so the walk goes on to the next block after a
    // mismatch.
    auto check = [&](const hpBlock* b) {
      const char* t = reinterpret_cast<const char*>(b) + b->ulSize - sizeof(hpBlock);
      ASSERT_EQ(memcmp(b, t, sizeof(hpBlock)), 0) << "block of " << b->shUser << " at step " << step;
    };
    // User -1, the system user, sits in slot 0, so the list of user u is astUserList[u + 1].
    for (int64_t u = -1; u < h->shNumUsers; u++)
      for (const hpBlock* b = h->astUserList[u + 1].pstFirstAlloc; b; b = b->pstNext) check(b);
    // The user lists end in null but the free list is a ring, so the walk stops on coming back to
    // its start; with no free block at all the start is null.
    if (const hpBlock* start = h->pstFreeList) {
      const hpBlock* b = start;
      do {
        check(b);
        b = b->pstNext;
      } while (b != start);
    }
  }

  // Runs fn in a frame; returns the memory record it raised, or null.
  struct excMEMORY* raised(const std::function<void()>& fn) {
    excStatus_t st;
    excHead* got = nullptr;
    // The handler takes the record out of the status and clears peType there, leaving the pointer
    // in got for the caller.
    excTry(&stack_, st, fn, [&](excStatus_t& s) { got = s.peType; s.peType = nullptr; }, excNoFinally);
    if (got) {
      EXPECT_EQ(got->eType, excMEMORY);
    }
    // The cast relies on the record beginning with its excHead; the type check above tells whether
    // it really is a memory record.
    return reinterpret_cast<struct excMEMORY*>(got);
  }
  std::vector<HEAP> heaps_;
};

TEST_F(Heap, CreatedHeapIsOneFreeBlock) {
  HEAP h = make(1000, 100, 0, 4);
  EXPECT_EQ(h->ObjType, WdbHeapType);
  // The first area is twice the 1000 asked for, and the step of 100 is rounded up to the next
  // multiple of 8, 104.
  EXPECT_EQ(h->ulCurrentSize, 2000);
  EXPECT_EQ(h->ulMemStep, 104);
  EXPECT_EQ(h->shNumUsers, 4);
  for (int64_t u = -1; u < 4; u++) EXPECT_EQ(h->astUserList[u + 1].pstFirstAlloc, nullptr);
  ASSERT_NE(h->pstFreeList, nullptr);
  EXPECT_EQ(h->pstFreeList->ulSize, 2000);
  // A lone free block is its own successor in the ring.
  EXPECT_EQ(h->pstFreeList->pstNext, h->pstFreeList);
  EXPECT_EQ(h->stats.ulNumAllocs, 0u);
  EXPECT_EQ(h->stats.ulNumFreeBlocks, 1u);
  EXPECT_EQ(h->stats.msTotalAllocd, 0u);
  EXPECT_EQ(h->stats.msTotalFree, 2000u);
  hpCheck(&env_, h, 0);
}

TEST_F(Heap, BlockSizesAndRemainders) {
  // A block takes the request rounded up to 8, plus 80 bytes of overhead, so a request of 1 gives
  // 8 + 80 = 88. The third request, 1848, needs 1928 and leaves 72, less than the overhead of any
  // block, so the caller's block gets all 2000. The fourth, 1840, needs 1920 and leaves exactly
  // 80, a free block with no data bytes.
  struct Case {
    int64_t request, block, free_blocks, free_bytes;
  } cases[] = {
      {1, 88, 1, 2000 - 88},
      {0, 80, 1, 2000 - 80},
      {2000 - 72 - 80, 2000, 0, 0},      // a 72-byte remainder stays in the block
      {2000 - 80 - 80, 1920, 1, 80},     // an 80-byte remainder is a free block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    HEAP h = make(1000, 0, 0);
    void* p = hpAlloc(&env_, h, c.request);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(block(p)->ulSize, c.block);
    EXPECT_EQ(block(p)->shUser, kUser);
    EXPECT_EQ(h->stats.ulNumFreeBlocks, static_cast<uint64_t>(c.free_blocks));
    EXPECT_EQ(h->stats.msTotalFree, static_cast<uint64_t>(c.free_bytes));
    EXPECT_EQ(h->stats.msTotalAllocd, static_cast<uint64_t>(c.block));
    hpCheck(&env_, h, 0);
    // Every block of the user lists goes, whatever remained.
    hpFreeAll(&env_, h);
    EXPECT_EQ(h->stats.msTotalFree, 2000u);
    EXPECT_EQ(h->stats.ulNumFreeBlocks, 1u);
  }
}

TEST_F(Heap, MaximumAndSystemLimit) {
  // Area 200: the first request takes it whole (remainder 16).
  HEAP h = make(100, 512, 400);
  hpAlloc(&env_, h, 100);
  // Only the request must fit under the maximum: a whole step is taken.
  hpAlloc(&env_, h, 8);
  // The area grows to 712, beyond the maximum of 400, because the test against the maximum counts
  // only the 8 requested bytes: 200 + 8.
  EXPECT_EQ(h->ulCurrentSize, 200 + 512);
  HEAP tight = make(100, 64, 400);
  hpAlloc(&env_, tight, 100);
  // The need is 120 + 80 = 200, more than the step of 64, so the new area follows the need and not
  // the step.
  hpAlloc(&env_, tight, 120);  // 200 + 120 fit: area of the need, 200
  EXPECT_EQ(tight->ulCurrentSize, 400);
  // The heap is now at its maximum of 400. The request of 1 counts as 8 after rounding, which is
  // also the size the record reports.
  struct excMEMORY* r = raised([&] { hpAlloc(&env_, tight, 1); });
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->head.acMessage, "Reached heap capacity");
  EXPECT_EQ(r->Object, tight);
  EXPECT_EQ(r->msSize, 8u);
  // Owner -1 and count 0 mean the mutex is free: the raise must let go of it, or the heap would
  // stay locked after the error.
  EXPECT_EQ(tight->hMutex.ulOwnerId, -1);
  EXPECT_EQ(tight->hMutex.iSemCtr, 0);

  HEAP open = make(100, 0, 0);
  // The 200-byte area of open cannot hold 4000 bytes and its maximum of 0 sets no limit, so the
  // heap has to ask the system and meets the refusal.
  SysCount::refuse = true;
  r = raised([&] { hpAlloc(&env_, open, 4000); });
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->head.acMessage, "Reached system limit");
  EXPECT_EQ(open->hMutex.iSemCtr, 0);
  // The call heap's own failure cannot take its record from the call heap.
  r = raised([&] { hpAlloc(&env_, x_CallHeap, 4 << 20); });
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->head.acMessage, "Reached system limit");
  EXPECT_EQ(r->Object, x_CallHeap);
  EXPECT_EQ(static_cast<void*>(r), static_cast<void*>(env_.acMemExcReserve));
  EXPECT_EQ(x_CallHeap->hMutex.iSemCtr, 0);
  SysCount::refuse = false;
  hpCheck(&env_, open, 0);
}

TEST_F(Heap, NeighboursMergeInEitherOrderAndGrowthAreasGoBack) {
  // Freeing a first makes b merge with the block before it; freeing b first makes a merge with the
  // block after it. Both must end in the single block of 2000.
  for (bool first_a : {true, false}) {
    HEAP h = make(1000, 0, 0);
    void* a = hpAlloc(&env_, h, 100);
    void* b = hpAlloc(&env_, h, 100);
    hpFree(&env_, h, first_a ? a : b);
    hpFree(&env_, h, first_a ? b : a);
    EXPECT_EQ(h->stats.ulNumFreeBlocks, 1u);
    EXPECT_EQ(h->pstFreeList->ulSize, 2000);
    hpCheck(&env_, h, 0);
  }
  HEAP h = make(100, 0, 0);
  int before = SysCount::frees;
  void* big = hpAlloc(&env_, h, 1000);
  // The need of 1000 + 80 exceeds the first area, so big gets an area of its own, and freeing it
  // hands that whole area back to the system.
  EXPECT_EQ(h->ulCurrentSize, 200 + 1080);
  hpFree(&env_, h, big);
  EXPECT_EQ(h->ulCurrentSize, 200);
  EXPECT_EQ(SysCount::frees, before + 1);
  hpCheck(&env_, h, 0);
}

TEST_F(Heap, FreeAllTakesOnlyTheUsersBlocks) {
  // Alternating the two users puts each block of one between blocks of the other. All 24 blocks
  // together need 3216 bytes and fit in the first area of 4000.
  HEAP h = make(2000, 256, 0);
  std::vector<std::pair<char*, int64_t>> other;
  for (int i = 0; i < 12; i++) {
    env_.curusr = 1;
    hpAlloc(&env_, h, 40 + 8 * i);
    env_.curusr = 2;
    auto* p = static_cast<char*>(hpAlloc(&env_, h, 24));
    memset(p, 'a' + i, 24);
    other.emplace_back(p, i);
  }
  env_.curusr = 2;
  hpFree(&env_, h, other[3].first);  // a free neighbour to merge with
  other.erase(other.begin() + 3);
  env_.curusr = 1;
  hpFreeAll(&env_, h);
  // Slot 2 belongs to user 1, because slot 0 is the system user's.
  EXPECT_EQ(h->astUserList[2].pstFirstAlloc, nullptr);
  hpCheck(&env_, h, 0);
  // Eleven blocks of user 2 split the space into at most twelve free runs.
  EXPECT_LE(h->stats.ulNumFreeBlocks, 12u);
  for (auto& [p, i] : other)
    for (int k = 0; k < 24; k++) ASSERT_EQ(p[k], 'a' + i);
  env_.curusr = 2;
  hpFreeAll(&env_, h);
  EXPECT_EQ(h->stats.ulNumFreeBlocks, 1u);
  EXPECT_EQ(h->stats.msTotalFree, static_cast<uint64_t>(h->ulCurrentSize));
}

TEST_F(Heap, SystemUserAndRestoredCurrentUser) {
  // hpSysAlloc gives the block to user -1 whatever env_.curusr holds, and must leave curusr as it
  // found it. The same goes for hpSysFreeAll below.
  void* p = hpSysAlloc(&env_, x_SessHeap, 16);
  EXPECT_EQ(block(p)->shUser, -1);
  EXPECT_EQ(env_.curusr, kUser);
  hpFreeAll(&env_, x_SessHeap);  // the request's user holds nothing
  EXPECT_EQ(block(p)->shUser, -1);
  hpSysFreeAll(&env_, x_SessHeap);
  EXPECT_EQ(x_SessHeap->stats.ulNumAllocs, 0u);
  EXPECT_EQ(env_.curusr, kUser);
}

TEST_F(Heap, FreeingAnotherUsersBlockIsFatal) {
  void* p = hpAlloc(&env_, x_CallHeap, 16);
  env_.curusr = 3;
  EXPECT_FATAL(hpFree(&env_, x_CallHeap, p), "pstAlloc->shUser == iUser");
  // The call heap has a slot for user maxusers, so maxusers + 1 is the first number that must be
  // rejected.
  env_.curusr = x_startup.maxusers + 1;  // the last user number is maxusers
  EXPECT_FATAL(hpAlloc(&env_, x_CallHeap, 8), "iUser < heap->shNumUsers");
  env_.curusr = kUser;
}

TEST_F(Heap, MemStatsCountWholeBlocksAndNeverWrap) {
  // 10 rounds up to 16, and 16 + 80 gives 96.
  void* a = hpAlloc(&env_, x_CallHeap, 10);  // block 96
  hpAlloc(&env_, x_CallHeap, 10);
  hpAlloc(&env_, x_CallHeap, 10);
  hpFree(&env_, x_CallHeap, a);
  servermemout out{};
  EXPECT_EQ(internal_xmemstats(&env_, &out), 1);
  // These figures are not simply the live blocks. With a already freed they still read 3 blocks
  // and 288 bytes; hpFreeAll on the remaining two brings them to 1 and 96, while the free total is
  // back at the full 2 MB.
  EXPECT_EQ(out.stCallStats.ulNumAllocs, 3u);
  EXPECT_EQ(out.stCallStats.ulTotalAlloc, 3u * 96);
  hpFreeAll(&env_, x_CallHeap);
  internal_xmemstats(&env_, &out);
  EXPECT_EQ(out.stCallStats.ulNumAllocs, 1u);
  EXPECT_EQ(out.stCallStats.ulTotalAlloc, 96u);
  EXPECT_EQ(out.stCallStats.ulNumFreeBlocks, 1u);
  EXPECT_EQ(out.stCallStats.ulTotalFree, 2u << 20);
  EXPECT_EQ(out.stSessStats.ulTotalFree, 2u << 20);
}

TEST_F(Heap, DumpWritesTheSummary) {
  hpAlloc(&env_, x_CallHeap, 8);
  testing::internal::CaptureStdout();
  hpDump(&env_, x_CallHeap);
  hpDump(&env_, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nDump heap 0x"), std::string::npos);
  EXPECT_NE(out.find("Total allocated memory = 88.  Number of blocks = 1\n"), std::string::npos);
  // One block of 8 + 80 = 88 bytes is missing from the 2 MB. The size of the largest chunk is left
  // out of the comparison.
  EXPECT_NE(out.find("Total free memory = " + std::to_string((2 << 20) - 88) + ". Largest chunk = "),
            std::string::npos);
  EXPECT_NE(out.find("End heap dump.\n"), std::string::npos);
}

// Random allocations and frees of several users against a model of the live
// blocks: the heap checks out, blocks never overlap and keep their contents.
TEST_F(Heap, RandomizedAgainstModel) {
  HEAP h = make(512, 256, 0, 4);
  struct Live {
    int64_t user, size;
    unsigned char fill;
  };
  // Ordered by address, so comparing each entry with the one before it is enough to find an
  // overlap.
  std::map<char*, Live> live;
  std::mt19937 rng(12345);
  for (int step = 0; step < 3000; step++) {
    int op = static_cast<int>(rng() % 100);
    // Gives users -1 to 3, which is every slot of a heap made for 4 users.
    env_.curusr = static_cast<int64_t>(rng() % 5) - 1;
    // Out of 100 steps about 60 allocate, 37 free one block and 3 free all blocks of the user, so
    // the heap keeps filling between the sweeps.
    if (op < 60) {
      int64_t size = static_cast<int64_t>(rng() % 300);
      auto* p = static_cast<char*>(hpAlloc(&env_, h, size));
      auto fill = static_cast<unsigned char>(step);
      memset(p, fill, static_cast<size_t>(size));
      live[p] = Live{env_.curusr, size, fill};
    } else if (op < 97) {
      // hpFree accepts only blocks of the current user, so the victim is chosen among those.
      std::vector<char*> mine;
      for (auto& [p, l] : live)
        if (l.user == env_.curusr) mine.push_back(p);
      if (mine.empty()) continue;
      char* p = mine[rng() % mine.size()];
      hpFree(&env_, h, p);
      live.erase(p);
    } else {
      hpFreeAll(&env_, h);
      std::erase_if(live, [&](const auto& e) { return e.second.user == env_.curusr; });
    }
    hpCheck(&env_, h, 0);
    expectTrailersMatch(h, step);
    char* end = nullptr;
    for (auto& [p, l] : live) {
      ASSERT_GE(p, end) << "overlap at step " << step;
      end = p + l.size;
      for (int64_t k = 0; k < l.size; k++) ASSERT_EQ(static_cast<unsigned char>(p[k]), l.fill);
    }
  }
  env_.curusr = kUser;
}

// First fit from the roving start, checked at every step against a walk of
// the free list: runs of equal requests (which skip blocks known too small),
// larger and smaller ones, with frees that merge, grow and add blocks between.
TEST_F(Heap, EveryAllocationTakesTheFirstFitFromTheRovingStart) {
  HEAP h = make(4096, 1024, 0);
  // Repeats the search independently of the heap: round the request up to 8, add the overhead,
  // then go once round the ring from pstFreeList. Null means the heap has to grow.
  auto firstFit = [&](int64_t size) -> hpBlock* {
    const int64_t need = ((size + 7) & ~int64_t{7}) + hpOVERHEAD;
    hpBlock* start = h->pstFreeList;
    if (!start) return nullptr;
    hpBlock* b = start;
    do {
      if (b->ulSize >= need) return b;
      b = b->pstNext;
    } while (b != start);
    return nullptr;
  };
  std::vector<void*> live;
  // Holes of 8 to 120 data bytes between live blocks.
  for (int i = 0; i < 60; i++) live.push_back(hpAlloc(&env_, h, 8 * (i % 16)));
  // Freeing every second block leaves a live one between any two holes, so the holes cannot merge
  // with each other.
  for (size_t i = 0; i < live.size(); i += 2) hpFree(&env_, h, live[i]);
  std::vector<void*> kept;
  for (size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
  std::mt19937 rng(7);
  // Runs of 32 repeat one need, 8 and 0 then ask for less, and 1500 is more than the growth step
  // of 1024.
  const int64_t sizes[] = {32, 32, 32, 32, 48, 48, 8, 200, 32, 32, 0, 120, 120, 64, 1500, 32};
  for (int step = 0; step < 600; step++) {
    const int64_t size = sizes[static_cast<size_t>(step) % std::size(sizes)];
    // Must be worked out before hpAlloc, which changes the list and its start.
    hpBlock* expect = firstFit(size);
    void* p = hpAlloc(&env_, h, size);
    if (expect) {
      ASSERT_EQ(block(p), expect) << "step " << step;
    } else {
      hpBlock* b = block(p);  // a growth area: nothing on the list was big enough
      // The first block of an area lies directly behind a sentinel header, which shows that p
      // opens a new area.
      ASSERT_EQ(reinterpret_cast<hpBlock*>(reinterpret_cast<char*>(b) - sizeof(hpBlock))->shUser, hpSENTINEL);
    }
    kept.push_back(p);
    if (rng() % 3 == 0) {
      const size_t k = rng() % kept.size();
      hpFree(&env_, h, kept[k]);
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
    }
    hpCheck(&env_, h, 0);
    expectTrailersMatch(h, step);
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(Heap, UseAfterFreeAndSlackAreReported) {
  // Volatile, so that the compiler cannot drop accesses whose results are unused.
  auto* p = static_cast<volatile char*>(hpAlloc(&env_, x_CallHeap, 5));
  p[4] = 1;
  EXPECT_DEATH(p[5] = 1, "AddressSanitizer");  // the slack behind the request
  // The freed block stays inside the heap's own area, so the sanitizer reports poisoned memory and
  // not a freed malloc block.
  hpFree(&env_, x_CallHeap, const_cast<char*>(p));
  EXPECT_DEATH((void)p[0], "use-after-poison");
}
#endif

}  // namespace
