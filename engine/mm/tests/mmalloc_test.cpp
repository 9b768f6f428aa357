#include <atomic>
#include <cstring>
#include <thread>
#include <map>
#include <random>

#include "engine/mm/tests/mm_fixture.h"

namespace {

class MallocTest : public MmTest {
 protected:
  static UINT paras(void* x) { return reinterpret_cast<MEMBLOCK*>(static_cast<char*>(x) - 16)->length; }
  static bool aligned(const void* x) { return reinterpret_cast<uintptr_t>(x) % MM_PAGESIZE == 0; }
  static std::vector<std::pair<const void*, UINT>> heap() {
    std::vector<std::pair<const void*, UINT>> v;
    for (FREEBLOCK* fb = mdata->firstfreeblock; fb && v.size() < 100000; fb = fb->next) v.push_back({fb, fb->length});
    return v;
  }
};

TEST_F(MallocTest, EdgeTable) {
  mdata->firstfreeblock = nullptr;  // no gaps: every block comes from a page
  void* a = mm_malloc(1);
  EXPECT_EQ(paras(a), 2u);
  EXPECT_FALSE(aligned(a));
  EXPECT_EQ(static_cast<BYTE*>(a), mdata->pagetable[page_of(a)] + 16);
  EXPECT_EQ(heap(), (std::vector<std::pair<const void*, UINT>>{{static_cast<BYTE*>(a) + 16, 0x10000 - 2}}));

  void* b = mm_malloc(0xfffe0);  // 0xffff paragraphs: a heap block filling a page
  EXPECT_FALSE(aligned(b));
  PAGE pb = page_of(b);
  EXPECT_EQ(static_cast<BYTE*>(b), mdata->pagetable[pb] + 16);
  EXPECT_EQ(paras(b), 0x10000u);
  EXPECT_EQ(ctl(pb).pxrefs, HEAP_PXREFS);

  void* c = mm_malloc(0xfffe1);  // a whole page
  EXPECT_TRUE(aligned(c));
  EXPECT_EQ(ctl(page_of(c)).pxrefs, BIGMALLOC_PXREFS);
  void* d = mm_malloc(0x100000);
  EXPECT_TRUE(aligned(d));

  EXPECT_FATAL(mm_malloc(0x100001), "mm_malloc\\(\\): request too big: 0x100001 max: 0x100000");
  EXPECT_FATAL(mm_malloc(0), "mm_malloc\\(\\): 0 bytes requested");
  int local = 0;
  EXPECT_FATAL(mm_free(&local), "mm_free\\(\\): !allocated: 0x");
  EXPECT_FATAL(freemblock(reinterpret_cast<FREEBLOCK*>(mdata->pagetable[5]), 1), "freemblock\\(\\): EMPTY freeblock");

  mm_free(c);
  mm_free(d);
  mm_free(b);
  mm_free(a);
  EXPECT_EQ(free_pages().size(), 64u);
  for (PAGE k = 1; k <= 64; k++) EXPECT_EQ(ctl(k).pxrefs, 0u);
  EXPECT_TRUE(heap().empty());
  EXPECT_EQ(mm_maxbuf(), 32u);
  mdata->pagecount = 512;
  EXPECT_EQ(mm_maxbuf(), 256u);
  mdata->pagecount = 100000;
  EXPECT_EQ(mm_maxbuf(), 256u);
  mdata->pagecount = 64;
}

TEST_F(MallocTest, RandomAllocationsAgainstAModel) {
  auto start = heap();
  std::mt19937 rng(11);
  std::map<char*, std::pair<UINT, BYTE>> live;  // user pointer: size, fill byte
  uint64_t total = 0;
  auto check = [&](char* p) {
    auto [n, fill] = live[p];
    for (UINT i = 0; i < n; i += 997) ASSERT_EQ(static_cast<BYTE>(p[i]), fill);
    ASSERT_EQ(static_cast<BYTE>(p[n - 1]), fill);
  };
  for (int step = 0; step < 3000; step++) {
    if (live.empty() || (rng() % 100 < 55 && total < (24u << 20))) {
      UINT n;
      switch (rng() % 10) {
        case 0: n = 0xfffe0 + rng() % 33; break;
        case 1: n = 20000 + rng() % 300000; break;
        default: n = 1 + rng() % 3000; break;
      }
      auto* p = static_cast<char*>(mm_malloc(n));
      ASSERT_FALSE(reinterpret_cast<uintptr_t>(p) % MM_PAGESIZE == 0 && n + 16 <= 0xffff0);
      ASSERT_GE(p, mdata->locache);
      ASSERT_LE(p + n, mdata->hicache);
      auto next = live.lower_bound(p);
      if (next != live.end()) {
        ASSERT_LE(p + n, next->first);
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.first, p);
      }
      BYTE fill = static_cast<BYTE>(rng());
      std::memset(p, fill, n);
      live[p] = {n, fill};
      total += n;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      check(it->first);
      mm_free(it->first);
      total -= it->second.first;
      live.erase(it);
    }
  }
  for (auto& [p, v] : live) {
    check(p);
    mm_free(p);
  }
  EXPECT_EQ(free_pages().size(), 64u);
  EXPECT_EQ(heap(), start);
}

// Threads allocate and free at once. Each block carries its owner's stamp
// (thread and serial number) at both ends: a block handed out twice, or
// merged while in use, shows as a stamp changed under its owner. The heap and
// the free pages return to where they started.
TEST_F(MallocTest, ThreadsShareTheHeap) {
  auto start = heap();
  std::atomic<int> damaged{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; t++)
    ts.emplace_back([&, t] {
      corthr_bind();
      std::mt19937 rng(100 + t);
      struct Live {
        char* p;
        UINT n;
        uint64_t stamp;
      };
      std::vector<Live> live;
      uint64_t serial = 0;
      auto stamped = [](const Live& b) {
        uint64_t head, tail;
        std::memcpy(&head, b.p, 8);
        std::memcpy(&tail, b.p + b.n - 8, 8);
        return head == b.stamp && tail == b.stamp;
      };
      auto release = [&](size_t i) {
        if (!stamped(live[i])) damaged++;
        mm_free(live[i].p);
        live[i] = live.back();
        live.pop_back();
      };
      for (int step = 0; step < 30000; step++) {
        if (live.empty() || (rng() % 100 < 52 && live.size() < 300)) {
          UINT n = rng() % 16 == 0 ? 20000 + rng() % 80000 : 16 + rng() % 400;
          Live b{static_cast<char*>(mm_malloc(n)), n, (uint64_t{static_cast<uint32_t>(t)} << 40) | ++serial};
          std::memcpy(b.p, &b.stamp, 8);
          std::memcpy(b.p + n - 8, &b.stamp, 8);
          live.push_back(b);
        } else {
          release(rng() % live.size());
        }
      }
      while (!live.empty()) release(live.size() - 1);
      corthr_free(0);
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_EQ(free_pages().size(), 64u);
  EXPECT_EQ(heap(), start);
}

TEST_F(MallocTest, UserPointersAvoidPageBoundaries) {
  mdata->firstfreeblock = nullptr;  // only the block made here
  // One at a time: a page lock is never held while waiting for mutex 8.
  PAGE p1 = getpage(0);
  pglock_free(p1);
  PAGE p2 = getpage(0);
  pglock_free(p2);
  ASSERT_EQ(p2, p1 + 1);
  ctl(p1).pxrefs = ctl(p2).pxrefs = HEAP_PXREFS;
  char* b2 = reinterpret_cast<char*>(mdata->pagetable[p2]);
  {
    CorMutexGuard g(MM_MALLOCMUT);
    freemblock(reinterpret_cast<FREEBLOCK*>(b2 - 0x10000), (0x10000 + 0x100) / 16);
  }
  // Carving 17 paragraphs from the end would put the user pointer on p2's
  // first byte; the block moves one paragraph down.
  char* x = static_cast<char*>(mm_malloc(256));
  EXPECT_EQ(x, b2 - 16);
  EXPECT_EQ(paras(x), 18u);
  EXPECT_EQ(heap(), (std::vector<std::pair<const void*, UINT>>{{b2 - 0x10000, (0x10000 + 0x100) / 16 - 18}}));
  mm_free(x);
  EXPECT_EQ(heap(), (std::vector<std::pair<const void*, UINT>>{{b2 - 0x10000, (0x10000 + 0x100) / 16}}));
}

TEST_F(MallocTest, WholeFreePagesGoBackToTheCache) {
  mdata->firstfreeblock = nullptr;  // the gaps would serve first
  std::vector<void*> v;
  for (int i = 0; i < 40; i++) v.push_back(mm_malloc(100000));
  std::vector<PAGE> heap_pages;
  for (PAGE k = 1; k <= 64; k++)
    if (ctl(k).pxrefs == HEAP_PXREFS) heap_pages.push_back(k);
  EXPECT_EQ(heap_pages.size(), 4u);  // ten 100000-byte blocks per page
  for (void* p : v) mm_free(p);
  EXPECT_EQ(free_pages().size(), 64u);
  EXPECT_TRUE(heap().empty());
  for (PAGE k = 1; k <= 64; k++) EXPECT_EQ(ctl(k).pxrefs, 0u);
  EXPECT_EQ(mdata->malloc_pages, 0u);

  // Pages given back are no longer counted as held: memory a caller can do
  // without is still lent after many rounds of heap pages taken and freed,
  // and refused only while the pages are really held.
  for (int round = 0; round < 30; round++) {
    for (void*& p : v) p = mm_malloc(100000);
    for (void* p : v) mm_free(p);
  }
  void* spare = mm_trymalloc(100000, 62);
  ASSERT_NE(spare, nullptr);
  mm_free(spare);
  for (void*& p : v) p = mm_malloc(100000);
  EXPECT_EQ(mm_trymalloc(100000, 60), nullptr);  // 4 of 64 held: 59 left to others
  EXPECT_NE(spare = mm_trymalloc(100000, 59), nullptr);
  mm_free(spare);
  for (void* p : v) mm_free(p);
  EXPECT_EQ(mdata->malloc_pages, 0u);
}

TEST_F(MallocTest, BigBuffersTakeContiguousPages) {
  size_t act = 0;
  void* b = bfalloc(3 * MM_PAGESIZE + MM_PAGESIZE / 2, &act);
  EXPECT_EQ(act, 3 * MM_PAGESIZE + MM_PAGESIZE / 2);
  PAGE f = page_of(b);
  EXPECT_EQ(f, 1u);
  for (PAGE k = f; k < f + 4; k++) {
    EXPECT_EQ(ctl(k).pxrefs, BIGBUF_PXREFS);
    EXPECT_EQ(ctl(k).pprev, k == f ? 0 : k - 1);
    EXPECT_EQ(ctl(k).pnext, k == f + 3 ? 0 : k + 1);
    EXPECT_FALSE(ctl(k).pstate & FREE_PSTATE);
  }
  EXPECT_EQ(free_pages().size(), 60u);
  mm_free(b);
  EXPECT_EQ(free_pages().size(), 64u);

  // Longest run is three pages: the first such run is lent.
  for (PAGE k = 4; k <= 64; k += 4) ctl(k).pxrefs = 1;
  b = bfalloc(3 * MM_PAGESIZE + MM_PAGESIZE / 2, &act);
  EXPECT_EQ(act, 3 * MM_PAGESIZE);
  EXPECT_EQ(page_of(b), 1u);
  mm_free(b);
  for (PAGE k = 4; k <= 64; k += 4) ctl(k).pxrefs = 0;
  UINT n = 100;
  PAGE first;
  {
    CorMutexGuard g(MM_HDRMUT);  // header pages may be taken only under it
    first = get_contig_pages(&n, true);
  }
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(n, 64u);
  for (PAGE k = 1; k <= 64; k++) pglock_free(k);
  for (PAGE k = 1; k <= 64; k++) ctl(k).pxrefs = 1;
  n = 3;
  {
    CorMutexGuard g(MM_HDRMUT);
    EXPECT_EQ(get_contig_pages(&n, true), 1u);
  }
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(bfalloc(MM_PAGESIZE, &act), nullptr);
  EXPECT_EQ(act, 0u);
}

// A lend that must leave pages beside it: the whole request or nothing,
// and nothing taken when it cannot be had.
TEST_F(MallocTest, LendsOnlyWholeBesideTheKeptPages) {
  const size_t req = 3 * MM_PAGESIZE + MM_PAGESIZE / 2;
  struct Case {
    PAGE referenced_every;  // 0: none
    UINT keep;
    bool lent;
  } cases[] = {
      {0, 60, true},    // 4 lent, 60 left
      {0, 61, false},   // 64 idle: one short
      {4, 0, false},    // runs of three: no whole run
      {16, 40, true},   // 60 idle, runs of 15
      {16, 57, false},  // 60 idle: 4 + 57 too many
  };
  for (const Case& c : cases) {
    if (c.referenced_every)
      for (PAGE k = c.referenced_every; k <= 64; k += c.referenced_every) ctl(k).pxrefs = 1;
    void* b = bflend(req, c.keep);
    EXPECT_EQ(b != nullptr, c.lent) << c.referenced_every << " " << c.keep;
    if (b) {
      for (PAGE k = page_of(b); k < page_of(b) + 4; k++) EXPECT_EQ(ctl(k).pxrefs, BIGBUF_PXREFS);
      mm_free(b);
    }
    for (PAGE k = 1; k <= 64; k++)
      if (ctl(k).pxrefs == 1) ctl(k).pxrefs = 0;
    EXPECT_EQ(free_pages().size(), 64u);
    for (PAGE k = 1; k <= 64; k++) EXPECT_TRUE(pglock_tryget(k)) << k;  // none left locked
    for (PAGE k = 1; k <= 64; k++) pglock_free(k);
  }
}

// The pages a buffer lent whole keeps for its borrower's work are left by
// every later taker: a second lend beside them, a third refused, and a new
// session's memory, which leaves the lent pages too; given back, all free.
TEST_F(MallocTest, LentBuffersKeepTheirPagesFromLaterTakers) {
  const size_t req = 3 * MM_PAGESIZE + MM_PAGESIZE / 2;
  void* a = bflend(req, 20);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(bflend(req, 37), nullptr);  // 60 idle: 4 + 37 beside the first's 20
  void* b = bflend(req, 20);            // 4 + 20 + 20
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(bflend(req, 13), nullptr);  // 56 idle: 4 + 13 + 40 too many
  EXPECT_EQ(mm_trymalloc(100000, 16), nullptr);  // 8 lent and 40 kept: 15 left to others
  void* s = mm_trymalloc(100000, 15);
  EXPECT_NE(s, nullptr);
  // A partial grant keeps nothing; its pages are held all the same.
  size_t act = 0;
  void* c = bfalloc(2 * MM_PAGESIZE, &act);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(mm_trymalloc(100000, 14), nullptr);  // 10 lent and 40 kept: 13 left
  EXPECT_EQ(mdata->lent_pages, 10u);
  EXPECT_EQ(mdata->lent_keep, 40u);
  for (void* x : {a, b, c, s}) mm_free(x);
  EXPECT_EQ(mdata->lent_pages, 0u);
  EXPECT_EQ(free_pages().size(), 64u);
  EXPECT_EQ(mdata->lent_keep, 0u);
}

}  // namespace
