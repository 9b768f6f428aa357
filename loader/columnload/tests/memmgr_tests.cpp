/*
 * Checks the loader's memory layer, from single pools and the slots that merge threads carve from
 * one shared block to the growing block array, merge page sizing and string pool. The allocators
 * share one scheme: a request is rounded up to 8 bytes and followed by an 8-byte guard word, and
 * Clear verifies the guards before it rewinds to the front. Failures show up twice, as a return
 * value and as a text with a code in the global error manager, which the fixture creates before
 * each test and destroys afterwards. Expected offsets and sizes are therefore exact numbers that
 * follow from the rounding and the guard.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "loader/columnload/engine.h"

using namespace loader;

namespace {

uint64_t WordAt(const char* p) {
  // Copying the bytes avoids reading a char buffer through a uint64_t pointer, which the aliasing
  // rules forbid.
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// Every case registers into a fresh global manager.
struct MemMgr : ::testing::Test {
  void SetUp() override {
    CLoaderLog::Instance().Open("", 0);
    m = CreateErrorManager(nullptr);
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    DestroyErrorManager();
    CLoaderLog::Instance().ResetForTests();
  }
  // The text and code of the last registration.
  std::string Last(int32_t* code = nullptr) {
    int32_t n = m->GetCount();
    if (n == 0) return "<none>";
    const ERROR_UNIT* u = m->Unit(n - 1);
    if (code) *code = u->code;
    return u->text;
  }
  // Borrowed: the manager is global and goes away through DestroyErrorManager, not through this
  // pointer.
  CErrorManager* m = nullptr;
};

TEST_F(MemMgr, PoolPiecesAreRoundedAndGuarded) {
  // A piece reserves its request rounded up to 8, plus 8 for the guard: 13 becomes 16 + 8 = 24,
  // and 0 still takes the 8 of its guard.
  struct Case {
    int32_t request, reserved;
  } cases[] = {{0, 8}, {1, 16}, {7, 16}, {8, 16}, {13, 24}, {16, 24}, {17, 32}};
  CLMemoryManager mm;
  mm.Init(1);
  ASSERT_EQ(mm.GetLastResult(), 0);
  ASSERT_EQ(mm.AllocateMemory(1000), 0);
  // The pool adds room for one guard to the rounded request, 1000 + 8, and the edge is the offset
  // of its last byte.
  EXPECT_EQ(mm.GetPoolSize(), 1008);
  EXPECT_EQ(mm.GetPoolEdge(), 1007);
  for (const Case& c : cases) {
    char* p = mm.ALLOC(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    int32_t before = mm.GetAllocPtr();
    // An empty piece starts exactly where the previous one ends, so its address measures how much
    // that one reserved.
    char* q = mm.ALLOC(0);
    EXPECT_EQ(q - p, c.reserved) << c.request;
    // The guard fills the last 8 bytes of the reservation, after the rounding bytes rather than
    // directly after the requested size.
    EXPECT_EQ(WordAt(p + c.reserved - 8), kGuardWord);
    EXPECT_EQ(mm.GetAllocPtr(), before + 8);
  }
  EXPECT_EQ(mm.Clear(), 0);
  EXPECT_EQ(mm.GetAllocPtr(), 0);
  EXPECT_EQ(mm.GetEntry()->m_nCount, 0);
  EXPECT_EQ(m->GetCount(), 0);
}

// A pool can serve one piece of the size it was made for, guard included, and nothing more. A
// request for 65 needs 72 + 8 = 80 bytes and does not fit in 72.
TEST_F(MemMgr, PoolHoldsExactlyWhatWasAsked) {
  for (int32_t asked : {64, 57}) {  // 57 rounds to 64
    CLMemoryManager mm;
    mm.Init(2);
    ASSERT_EQ(mm.AllocateMemory(asked), 0);
    EXPECT_EQ(mm.GetPoolSize(), 72);
    EXPECT_EQ(mm.ALLOC(65), nullptr);  // refused: nothing moves
    EXPECT_EQ(mm.GetAllocPtr(), 0);
    EXPECT_EQ(mm.ALLOC(-8), nullptr);
    char* p = mm.ALLOC(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WordAt(p + 64), kGuardWord);
    int32_t code = 0;
    EXPECT_EQ(mm.ALLOC(0), nullptr);
    // The reported m_nAllocPtr is the offset the request would have reached, 72 + 8 = 80 = 0x50,
    // against the edge 71 = 0x47.
    EXPECT_EQ(Last(&code),
              "CLMemoryManager::ALLOC(): Insufficient memory : m_nAllocPtr = 0x50, m_nPoolEdge = 0x47, MemSize = 0\n");
    EXPECT_EQ(code, 8);
    EXPECT_EQ(mm.GetLastResult(), 8);
    EXPECT_EQ(mm.ALLOC(1), nullptr);
    EXPECT_EQ(mm.Clear(), 0);
    EXPECT_EQ(mm.ALLOC(64), p);  // carved from the front again
    EXPECT_EQ(mm.FreeMemory(), 0);
    EXPECT_EQ(mm.ALLOC(0), nullptr);
  }
  // Without a pool the size is 0 and the edge -1, printed as 0xffffffff, so even an empty piece is
  // refused.
  CLMemoryManager none;  // no pool at all
  none.Init(1);
  EXPECT_EQ(none.ALLOC(0), nullptr);
  EXPECT_EQ(Last(), "CLMemoryManager::ALLOC(): Insufficient memory : m_nAllocPtr = 0x8, m_nPoolEdge = 0xffffffff, "
                    "MemSize = 0\n");
}

TEST_F(MemMgr, PieceTableIndexRange) {
  CLMemoryManager mm;
  mm.Init(0);  // 256 entries
  ASSERT_EQ(mm.AllocateMemory(1 << 16), 0);
  EXPECT_EQ(mm.GetEntry()->m_nCapacity, 256);
  // These pieces use 256 * 8 = 2048 of the 65,536 bytes, so the next refusal comes from the full
  // piece table and not from the pool.
  for (int32_t i = 0; i < 256; i++) ASSERT_NE(mm.ALLOC(0), nullptr);
  int32_t at = mm.GetAllocPtr();
  EXPECT_EQ(mm.ALLOC(0), nullptr);
  int32_t code = 0;
  EXPECT_EQ(Last(&code), "CLMemoryEntry::CheckIndex - ERROR : Buffer index=256 out of range [0, 255]");
  EXPECT_EQ(code, 102);
  EXPECT_EQ(mm.GetLastResult(), 102);
  // A piece that gets no table entry must not move the pool offset either.
  EXPECT_EQ(mm.GetAllocPtr(), at);
  EXPECT_EQ(mm.GetEntry()->CheckIndex(-1), 102);
  EXPECT_EQ(Last(), "CLMemoryEntry::CheckIndex - ERROR : Buffer index=-1 out of range [0, 255]");
  CLMemoryEntry e;
  e.Init(3);
  // Twelve entries more than Init(0) gives; the last valid index is one below the capacity.
  EXPECT_EQ(e.m_nCapacity, 268);
  EXPECT_EQ(e.CheckIndex(267), 0);
}

// A damaged guard word (any of its bytes) fails Clear with the piece's
// number and leaves everything as it was; once mended Clear passes.
TEST_F(MemMgr, DamagedGuardWordFailsClear) {
  for (int32_t piece : {0, 1, 2}) {
    // The first and last bytes of the 8-byte guard, so a check of just part of the word would be
    // noticed.
    for (int32_t byte : {0, 7}) {
      CLMemoryManager mm;
      mm.Init(1);
      ASSERT_EQ(mm.AllocateMemory(256), 0);
      std::vector<char*> p;
      for (int32_t size : {13, 8, 40}) p.push_back(mm.ALLOC(size));
      // The requests rounded up to 8, which is where each guard begins: the piece of 13 has its
      // guard at offset 16.
      const int32_t sizes[] = {16, 8, 40};
      int32_t at = mm.GetAllocPtr();
      char* guard = p[piece] + sizes[piece];
      guard[byte] = 0;
      int32_t code = 0;
      EXPECT_EQ(mm.Clear(), 102);
      EXPECT_EQ(Last(&code), "CLMemoryEntry::CheckIntegrity - ERROR : Damage after Block #" + std::to_string(piece));
      EXPECT_EQ(code, 102);
      EXPECT_EQ(mm.GetAllocPtr(), at);
      EXPECT_EQ(mm.GetEntry()->m_nCount, 3);
      guard[byte] = static_cast<char>(0xFE);
      EXPECT_EQ(mm.Clear(), 0);
      EXPECT_EQ(mm.GetAllocPtr(), 0);
      // FreeMemory reports a damage and frees the pool all the same.
      p[0] = mm.ALLOC(8);
      // Offset 8 is the first guard byte behind an 8-byte piece.
      p[0][8] = 1;
      EXPECT_EQ(mm.FreeMemory(), 102);
      EXPECT_EQ(mm.GetPoolSize(), 0);
      // The pieces went with the pool, so there is no damaged guard left to find.
      EXPECT_EQ(mm.Clear(), 0);
    }
  }
}

// A piece fits if the used bytes plus the rounded request plus 8 stay strictly below the slot
// size. For a slot of 64, 48 + 8 = 56 fits, but 49 rounds to 56 and 56 + 8 = 64 does not; a slot
// of 65 takes that one.
TEST_F(MemMgr, SlotNeverHandsOutItsLastByte) {
  struct Case {
    int32_t slot, request;
    bool fits;
  } cases[] = {{64, 48, true}, {64, 49, false}, {64, 56, false}, {65, 56, true}, {65, 57, false},
               {8, 0, false},  {9, 0, true},    {0, 0, false}};
  for (const Case& c : cases) {
    // The 8 spare bytes keep the buffer non-empty for the slot of size 0.
    std::vector<char> buf(static_cast<size_t>(c.slot) + 8);
    CAllocManager a;
    a.Attach(buf.data(), c.slot);
    char* p = a.Allocate(c.request);
    EXPECT_EQ(p != nullptr, c.fits) << c.slot << " " << c.request;
    if (p) {
      EXPECT_EQ(p, buf.data());
      EXPECT_LT(a.GetUsed(), c.slot);
    } else {
      EXPECT_EQ(a.m_nLastResult, 102);
      EXPECT_EQ(a.GetUsed(), 0);
      EXPECT_EQ(a.GetCount(), 0);
    }
  }
  std::vector<char> buf(64);
  CAllocManager a;
  a.Attach(buf.data(), 64);
  ASSERT_NE(a.Allocate(32), nullptr);
  EXPECT_EQ(a.Allocate(1), buf.data() + 40);
  // 40 bytes went to the first piece and 16 to the second, so 56 are used. The guard of an empty
  // piece would reach 64, which is not below the slot size.
  EXPECT_EQ(a.Allocate(0), nullptr);
  int32_t code = 0;
  EXPECT_EQ(Last(&code), "CAllocManager::Allocate - ERROR:Failed to allocate 8 Bytes. BuffIdx=56 Buffer=64 is full");
  EXPECT_EQ(code, 102);
  EXPECT_EQ(a.Allocate(-1), nullptr);
}

TEST_F(MemMgr, PieceLookups) {
  std::vector<char> buf(256);
  CAllocManager a;
  a.Attach(buf.data(), 256);
  EXPECT_EQ(a.GetBuffAddr(0), nullptr);
  // With no pieces the valid range is empty and is printed as [0, -1].
  EXPECT_EQ(Last(), "CAllocManager::GetBuffAddr - ERROR: Buffer index=0 out of range [0, -1]");
  a.Allocate(13);
  a.Allocate(24);
  EXPECT_EQ(a.GetBuffAddr(0), buf.data());
  EXPECT_EQ(a.GetBuffAddr(1), buf.data() + 24);
  // The size is the rounded one without the guard: 13 is reported as 16, while the next piece
  // starts at 24.
  EXPECT_EQ(a.GetBuffSize(0), 16);
  EXPECT_EQ(a.GetBuffSize(1), 24);
  int32_t code = 0;
  EXPECT_EQ(a.GetBuffSize(2), -1);
  EXPECT_EQ(Last(&code), "CAllocManager::GetBuffSize - ERROR: Buffer index=2 out of range [0, 1]");
  EXPECT_EQ(code, 102);
  EXPECT_EQ(a.GetBuffAddr(-1), nullptr);
  EXPECT_EQ(Last(), "CAllocManager::GetBuffAddr - ERROR: Buffer index=-1 out of range [0, 1]");
  EXPECT_EQ(a.GetBuffSize(-3), -1);
}

TEST_F(MemMgr, MergeBlockSlots) {
  struct Case {
    // T is the total rounded up to 8, and S is T divided by the slots, rounded down to 8: 100
    // gives 104, and 104 / 3 = 34 gives 32. A total of 7 over two slots leaves slots of size 0.
    int32_t total, slots, T, S;
  } cases[] = {{100, 3, 104, 32}, {0x2000, 8, 0x2000, 0x400}, {64, 3, 64, 16}, {8, 1, 8, 8},
               {7, 2, 8, 0},       {1000, 7, 1000, 136},                     {4096, 1, 4096, 4096}};
  for (const Case& c : cases) {
    CMemoryManagerMT mt;
    ASSERT_EQ(mt.Init(c.total, c.slots), 0);
    EXPECT_EQ(mt.GetTotal(), c.T) << c.total << "/" << c.slots;
    EXPECT_EQ(mt.GetSlotSize(), c.S) << c.total << "/" << c.slots;
    EXPECT_LE(int64_t{c.slots} * c.S, c.T);
    for (int32_t i = 0; i < c.slots; i++) {
      CMemorySlot* s = mt.GetSlot(i);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->GetNumber(), i);
      EXPECT_EQ(s->GetSize(), c.S);
      // A slot of 8 bytes or less cannot hold even an empty piece, as its guard would need the
      // last byte.
      if (c.S > 8) {
        EXPECT_EQ(s->ALLOC(0), mt.GetBlock() + int64_t{i} * c.S);
      }
    }
    EXPECT_EQ(mt.GetSlot(c.slots), nullptr);
    EXPECT_EQ(mt.GetSlot(-1), nullptr);
  }
  CMemoryManagerMT none;
  EXPECT_EQ(none.Init(100, 0), 102);
  EXPECT_EQ(none.GetSlot(0), nullptr);
}

TEST_F(MemMgr, SlotGuardAndClear) {
  for (int32_t piece : {0, 1}) {
    CMemoryManagerMT mt;
    ASSERT_EQ(mt.Init(1024, 2), 0);
    CMemorySlot* s = mt.GetSlot(1);
    char* a = s->ALLOC(20);
    char* b = s->ALLOC(8);
    ASSERT_EQ(b - a, 32);
    // The piece of 20 is rounded to 24, so its guard lies at 24 and the next piece at 32.
    char* guard = piece == 0 ? a + 24 : b + 8;
    guard[3] = 'x';
    int32_t code = 0;
    EXPECT_EQ(s->Clear(), 102);
    EXPECT_EQ(Last(&code), "CAllocManager::CheckIntegrity - ERROR:  Damage after Block #" + std::to_string(piece));
    EXPECT_EQ(code, 102);
    EXPECT_EQ(s->GetAllocManager()->GetCount(), 2);
    // 32 + 16 bytes: a failed Clear keeps both pieces and their offsets.
    EXPECT_EQ(s->GetAllocManager()->GetUsed(), 48);
    guard[3] = static_cast<char>(0xFE);
    EXPECT_EQ(s->Clear(), 0);
    EXPECT_EQ(s->GetAllocManager()->GetCount(), 0);
    EXPECT_EQ(s->ALLOC(0), a);
    // The neighbouring slot has its own bookkeeping and passes whatever happened in slot 1.
    EXPECT_EQ(mt.GetSlot(0)->CheckIntegrity(), 0);
  }
}

TEST_F(MemMgr, BlockArrayGrowth) {
  // The automatic step against its rule, up to where it stays at 1024.
  CBlockArray arr;
  int32_t capacity = 0;
  int32_t grows = 0;
  for (int32_t i = 0; i < 12000; i++) {
    ASSERT_TRUE(arr.SetAtGrow(i, CBlockArray::Element{nullptr, i}));
    if (arr.GetCapacity() != capacity) {
      // The first element allocates 1; after that the capacity grows by an eighth of the index,
      // held between 4 and 1024: 1, 5, 9, and so on. From index 8192 the step is 1024, which
      // 12,000 elements are enough to reach.
      int32_t expected = i == 0 ? 1 : capacity + std::clamp(i / 8, 4, 1024);
      ASSERT_EQ(arr.GetCapacity(), expected) << i;
      capacity = arr.GetCapacity();
      grows++;
    }
  }
  EXPECT_EQ(arr.GetSize(), 12000);
  EXPECT_EQ(arr[11999].size, 11999);
  EXPECT_EQ(arr[5].size, 5);
  EXPECT_GT(grows, 10);

  // A fixed step; shrinking then growing again zeroes what comes back.
  CBlockArray b;
  ASSERT_TRUE(b.SetSize(3, 10));
  EXPECT_EQ(b.GetCapacity(), 3);
  ASSERT_TRUE(b.SetSize(4));
  // The first allocation was exactly 3; the next growth adds the step, 3 + 10.
  EXPECT_EQ(b.GetCapacity(), 13);
  for (int32_t i = 0; i < 4; i++) b[i] = CBlockArray::Element{nullptr, 7};
  ASSERT_TRUE(b.SetSize(1));
  ASSERT_TRUE(b.SetSize(30));
  EXPECT_EQ(b.GetCapacity(), 30);  // n above capacity + step
  EXPECT_EQ(b[0].size, 7);
  // Elements 1 to 3 held 7 before the shrink and must not reappear with it.
  EXPECT_EQ(b[1].size, 0);
  EXPECT_EQ(b[3].size, 0);
  ASSERT_TRUE(b.SetAtGrow(40, CBlockArray::Element{nullptr, 9}));
  EXPECT_EQ(b.GetSize(), 41);
  // Index 40 needs 41 elements, one more than capacity plus step (30 + 10), so the capacity
  // becomes exactly 41.
  EXPECT_EQ(b.GetCapacity(), 41);
  EXPECT_EQ(b[39].size, 0);
  ASSERT_TRUE(b.SetSize(0));
  EXPECT_EQ(b.GetCapacity(), 0);
  EXPECT_FALSE(b.SetAtGrow(-1, CBlockArray::Element{}));
}

TEST_F(MemMgr, MergePageSizing) {
  // The output buffer holds 0x400000 / L records, with L = 0 counted as 1: for L = 100 that is
  // 41,943 records of 100 bytes.
  constexpr int32_t kOut100 = 41943 * 100, kBig = 0x17c00000 / 8;
  struct Case {
    int32_t B, L, N, M;
    int32_t rc, R, O, used;
  } cases[] = {
      {kBig, 10, 2, 5, 0, 5, 419430, 2 * 5 * 14 + 4194300 + 8 + 1024},
      {kBig, 0, 1, 3, 0, 3, 0x400000, 3 * 4 + 4 + 1024},
      {kBig, 1, 1, 3, 0, 3, 0x400000, 3 * 5 + 0x400000 + 4 + 1024},
      {kOut100 + 12 + 1024 + 3 * 104 * 7, 100, 3, 1000, 0, 7, 41943, kOut100 + 12 + 1024 + 3 * 104 * 7},
      {kOut100 + 12 + 1024 + 3 * 104 * 7 - 1, 100, 3, 1000, 0, 6, 41943, kOut100 + 12 + 1024 + 3 * 104 * 6},
      {kOut100 + 12 + 1024 + 312, 100, 3, 1000, 0, 1, 41943, kOut100 + 12 + 1024 + 312},
      {kOut100 + 12 + 1024 + 311, 100, 3, 1000, 102, 0, 41943, 0},  // not one record per chunk
      {kOut100 + 12 + 1023, 100, 3, 1000, 102, 0, 41943, 0},
      {kBig, 10, 2, 0, 102, 0, 419430, 0},
      {kBig, 10, 0, 5, 102, 0, 419430, 0},
  };
  for (const Case& c : cases) {
    CMemAjust a;
    SCOPED_TRACE(::testing::Message() << c.B << " " << c.L << " " << c.N << " " << c.M);
    EXPECT_EQ(a.AjustPageSize(c.B, c.L, c.N, c.M), c.rc);
    EXPECT_EQ(a.m_nOutRecs, c.O);
    EXPECT_EQ(a.m_nPageRecs, c.R);
    if (c.rc == 0) {
      EXPECT_EQ(a.m_nAvail, c.used);
    }
    if (c.rc == 0) continue;
    int32_t code = 0;
    std::string text = Last(&code);
    EXPECT_EQ(code, 102);
    // N = 0 has a message of its own, while M = 0 is reported like a block that is too small.
    if (c.N == 0)
      EXPECT_EQ(text, "CMemAjust::AjustPageSize - ERROR: : m_nBuffAmnt=0");
    else
      EXPECT_EQ(text, "CMemAjust::AjustPageSize - ERROR: Insufficient memory block = " + std::to_string(c.B));
  }
}

TEST_F(MemMgr, DataPoolStrings) {
  CDataPool pool;
  ASSERT_EQ(pool.Init(3, 5), 0);
  std::vector<char*> s;
  for (int32_t i = 0; i < 3; i++) {
    s.push_back(pool.Get(i));
    ASSERT_NE(s.back(), nullptr);
    // Room for five characters and the terminator, all zero from the start.
    EXPECT_EQ(std::string(s.back(), 6), std::string(6, '\0'));
  }
  // Six bytes include the terminator. All strings are filled before any is compared, so an overlap
  // between neighbours would show.
  for (int32_t i = 0; i < 3; i++) memcpy(s[i], i == 1 ? "bbbbb" : "aaaaa", 6);
  EXPECT_STREQ(pool.Get(0), "aaaaa");
  EXPECT_STREQ(pool.Get(1), "bbbbb");
  EXPECT_STREQ(pool.Get(2), "aaaaa");
  EXPECT_EQ(pool.Get(3), nullptr);
  EXPECT_EQ(pool.Get(-1), nullptr);
  // A second Init replaces the first pool, so the pointers in s must not be used after it.
  ASSERT_EQ(pool.Init(0, 5), 0);
  EXPECT_EQ(pool.Get(0), nullptr);
  // An index out of range gives null without registering an error.
  EXPECT_EQ(m->GetCount(), 0);
}

// Four merge agents carve, fill and clear their own slots at once; the
// "full" failures of all of them land in the one error manager.
TEST_F(MemMgr, AgentsUseTheirOwnSlots) {
  constexpr int32_t kAgents = 4, kRounds = 20;
  CMemoryManagerMT mt;
  ASSERT_EQ(mt.Init(4 * 4096, kAgents), 0);
  std::vector<std::thread> threads;
  std::vector<int32_t> pieces(kAgents);
  for (int32_t t = 0; t < kAgents; t++)
    threads.emplace_back([&, t] {
      CMemorySlot* slot = mt.GetSlot(t);
      for (int32_t r = 0; r < kRounds; r++) {
        int32_t n = 0;
        // The loop ends on a refused piece, so each round registers exactly one error.
        while (char* p = slot->ALLOC(24)) {
          // Just the 24 requested bytes are written; the guard behind them must stay intact for
          // Clear to pass.
          memset(p, t, 24);
          n++;
        }
        pieces[t] = n;
        EXPECT_EQ(slot->Clear(), 0);
      }
    });
  // Each agent writes its own element of pieces, and the counts are read after all have been
  // joined, so no lock is needed for them.
  for (std::thread& t : threads) t.join();
  // A piece takes 24 + 8 = 32 bytes. The 128th would fill the 4096-byte slot to its last byte and
  // is refused, which leaves 127.
  for (int32_t t = 0; t < kAgents; t++) EXPECT_EQ(pieces[t], 4095 / 32);
  EXPECT_EQ(m->GetCount(), kAgents * kRounds);
  EXPECT_EQ(m->GetWorstError(), 102);
}

}  // namespace
