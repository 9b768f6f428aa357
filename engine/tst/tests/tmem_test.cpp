#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tmem.h"

namespace {

TEST(MemCopy, OverlapMatchesMemmove) {
  for (size_t n : {0, 1, 3, 4, 5, 100}) {
    for (int shift : {-2, -1, 1, 2, 7}) {
      std::vector<unsigned char> a(256), b(256);
      std::iota(a.begin(), a.end(), 0);
      b = a;
      cor_memcopy(a.data() + 64 + shift, a.data() + 64, n);
      memmove(b.data() + 64 + shift, b.data() + 64, n);
      EXPECT_EQ(a, b) << "n=" << n << " shift=" << shift;
    }
  }
  char s[8] = "abcdefg", d[8] = {};
  EXPECT_EQ(cor_memcopy(d, s, 8), d);
  EXPECT_STREQ(d, "abcdefg");
}

TEST(ChainedHeap, RoundsAndPlacesBlocks) {
  corblk* heap = nullptr;
  char* a = static_cast<char*>(cor_gethmem(&heap, 1));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->len, 1024u);
  EXPECT_EQ(heap->nfb, 1016u);  // 1 byte costs 8
  char* b = static_cast<char*>(cor_gethmem(&heap, 8));
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);

  // Too large for the head: a block of its own, linked second.
  corblk* first = heap;
  cor_gethmem(&heap, 2000);
  EXPECT_EQ(heap, first);
  ASSERT_NE(heap->nxt, nullptr);
  EXPECT_EQ(heap->nxt->len, 2000u);
  EXPECT_EQ(heap->nxt->nfb, 0u);

  // Another new block goes second too, in front of the 2000-byte one.
  cor_gethmem(&heap, 1003);  // 1008 left in the head: exact fit after rounding
  EXPECT_EQ(first->nfb, 0u);
  cor_gethmem(&heap, 16);
  ASSERT_NE(heap->nxt, nullptr);
  EXPECT_EQ(heap->nxt->len, 1024u);
  EXPECT_EQ(heap->nxt->nxt->len, 2000u);
  cor_freehmem(&heap);
  EXPECT_EQ(heap, nullptr);
}

TEST(ChainedHeap, TakesTheTightestFit) {
  corblk* heap = nullptr;
  cor_gethmem(&heap, 1024 - 512);  // head: 512 free
  cor_gethmem(&heap, 1500);        // block 2: none free
  cor_gethmem(&heap, 1024 - 64);   // 960 does not fit the head
  corblk* small = heap->nxt;
  ASSERT_EQ(small->len, 1024u);
  EXPECT_EQ(small->nfb, 64u);
  char* p = static_cast<char*>(cor_gethmem(&heap, 40));  // 64 beats 512
  EXPECT_EQ(small->nfb, 24u);
  EXPECT_EQ(p, reinterpret_cast<char*>(small + 1) + 960);
  cor_gethmem(&heap, 512);  // exact fit in the head
  EXPECT_EQ(heap->nfb, 0u);
  cor_freehmem(&heap);
}

// Walks every pool and checks the header chain against the free list.
struct BlockHeap : ::testing::Test {
  coralloc* h = nullptr;
  void TearDown() override { cor_freebmem(&h); }
  size_t free_buffers() const {
    size_t n = 0;
    for (const bfhead* b = h->fbl.flink; b != &h->fbl; b = b->flink) {
      EXPECT_GT(b->bh.bsize, 0);
      EXPECT_EQ(b->flink->blink, b);
      n++;
    }
    return n;
  }
};

TEST_F(BlockHeap, InitLaysOutTheControlRecord) {
  cor_initbmem(&h, 4096, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->exp_incr, 4096u);
  EXPECT_EQ(h->hbl->len, 1024u);
  EXPECT_EQ(h->hbl->nfb, 952u);
  EXPECT_EQ(static_cast<void*>(h), static_cast<void*>(h->hbl + 1));
  coralloc* again = h;
  cor_initbmem(&h, 1, 1);  // already set up: unchanged
  EXPECT_EQ(h, again);
  EXPECT_EQ(h->exp_incr, 4096u);
}

TEST_F(BlockHeap, SplitsFromTheHighEndAndMergesBack) {
  cor_initbmem(&h, 4096, 0);
  char* a = static_cast<char*>(cor_getbmem(h, 1));  // takes 24
  EXPECT_EQ(h->pgetcnt, 1u);
  EXPECT_EQ(h->totalloc, 24u);
  auto* ha = reinterpret_cast<bhead*>(a) - 1;
  EXPECT_EQ(ha->bsize, -24);
  char* b = static_cast<char*>(cor_getbmem(h, 100));  // 104 + 8 = 112
  EXPECT_EQ(b + 112, a);                              // carved below a
  ASSERT_EQ(free_buffers(), 1u);
  EXPECT_EQ(h->fbl.flink->bh.bsize, 4096 - 8 - 24 - 112);
  // Release a (its neighbour b is in use), then b: all three merge into one
  // free pool, which goes back.
  cor_relbmem(h, a);
  EXPECT_EQ(free_buffers(), 2u);
  EXPECT_EQ(ha->bsize, 24);
  cor_relbmem(h, b);
  EXPECT_EQ(free_buffers(), 0u);
  EXPECT_EQ(h->poolcnt, 0u);
  EXPECT_EQ(h->prelcnt, 1u);
  EXPECT_EQ(h->totalloc, 0u);
}

TEST_F(BlockHeap, FirstFitAndBestFit) {
  for (uint32_t mode : {0u, 1u}) {
    cor_initbmem(&h, 4096, mode);
    // Three holes of 64, 32 and 48 bytes (with headers), separated by buffers.
    std::vector<void*> bufs;
    for (uint32_t sz : {56u, 16u, 24u, 16u, 40u, 16u}) bufs.push_back(cor_getbmem(h, sz));
    cor_relbmem(h, bufs[0]);
    cor_relbmem(h, bufs[2]);
    cor_relbmem(h, bufs[4]);
    // Free list: the pool's remainder, then the holes of 64, 32 and 48 bytes.
    void* got = cor_getbmem(h, 24);  // 32 bytes
    if (mode == 1) {
      EXPECT_EQ(got, bufs[2]);  // the exact hole
    } else {
      EXPECT_LT(got, bufs[5]);  // carved from the top of the remainder
    }
    void* got2 = cor_getbmem(h, 40);  // 48 bytes
    if (mode == 1) {
      EXPECT_EQ(got2, bufs[4]);
    }
    cor_freebmem(&h);
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(BlockHeap, LargeRequestsAreDirectAndGoBack) {
  cor_initbmem(&h, 1024, 0);
  void* big = cor_getbmem(h, 5000);
  EXPECT_EQ(h->dgetcnt, 1u);
  EXPECT_EQ(h->pgetcnt, 0u);
  ASSERT_NE(h->hbl->nxt, nullptr);
  EXPECT_EQ(h->hbl->nxt->len, 5008u);
  cor_relbmem(h, big);
  EXPECT_EQ(h->drelcnt, 1u);
  EXPECT_EQ(h->hbl->nxt, nullptr);  // its block went back
  // A request that exceeds what a pool can hold never loops for pools.
  void* edge = cor_getbmem(h, 1020);
  EXPECT_EQ(h->dgetcnt, 2u);
  cor_relbmem(h, edge);
}

TEST_F(BlockHeap, SharedBlocksStayWhileInUse) {
  cor_initbmem(&h, 48, 0);              // pools of 48: buffers up to 40 bytes
  void* direct = cor_getbmem(h, 960);  // 968: a new 1024-byte block, 56 left
  corblk* blk = h->hbl->nxt;
  ASSERT_NE(blk, nullptr);
  EXPECT_EQ(blk->nfb, 56u);
  // The first pool fits that block's tail best.
  std::vector<char*> small;
  for (int i = 0; i < 5; i++) small.push_back(static_cast<char*>(cor_getbmem(h, 16)));
  EXPECT_EQ(blk->nfb, 8u);
  memset(small[0], 0x5a, 16);
  cor_relbmem(h, direct);
  EXPECT_EQ(h->hbl->nxt, blk);  // still holds a pool
  EXPECT_EQ(small[0][15], 0x5a);
  for (char* p : small) cor_relbmem(h, p);
  EXPECT_EQ(h->totalloc, 0u);
  EXPECT_EQ(h->poolcnt, 0u);
}

TEST_F(BlockHeap, RandomTrafficKeepsBuffersDisjoint) {
  std::mt19937 rng(7);
  // A pool size that is not a multiple of 16 still goes back whole.
  for (auto [incr, mode] : {std::pair{2048u, 0u}, std::pair{2048u, 1u}, std::pair{1000u, 0u}}) {
    cor_initbmem(&h, incr, mode);
    std::vector<std::pair<unsigned char*, uint32_t>> live;
    for (int step = 0; step < 3000; step++) {
      if (live.empty() || rng() % 3 != 0) {
        uint32_t sz = rng() % 300 + 1;
        auto* p = static_cast<unsigned char*>(cor_getbmem(h, sz));
        memset(p, static_cast<int>(live.size() & 0xff), sz);
        live.push_back({p, sz});
      } else {
        size_t k = rng() % live.size();
        auto [p, sz] = live[k];
        for (uint32_t i = 0; i < sz; i++) ASSERT_EQ(p[i], p[0]);
        cor_relbmem(h, p);
        live.erase(live.begin() + static_cast<long>(k));
        for (size_t i = k; i < live.size(); i++) memset(live[i].first, static_cast<int>(i & 0xff), live[i].second);
      }
    }
    for (auto& [p, sz] : live) cor_relbmem(h, p);
    EXPECT_EQ(h->totalloc, 0u);
    EXPECT_EQ(h->poolcnt, 0u);
    EXPECT_EQ(h->prelcnt, h->pgetcnt);
    EXPECT_EQ(free_buffers(), 0u);
    cor_freebmem(&h);
  }
}

class Mapped : public ::testing::Test {
 protected:
  void SetUp() override { harness_start(); }
};

TEST_F(Mapped, TotalsFollowMapAndUnmap) {
  uint64_t start = cor_mapmem_total();
  for (int i = 0; i < 10; i++) {
    void* p = cor_mapmem_nt(nullptr, 1 << 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cor_mapmem_total(), start + (1 << 20));
    static_cast<char*>(p)[(1 << 20) - 1] = 1;
    cor_unmapmem_nt(p, 1 << 20);
  }
  EXPECT_EQ(cor_mapmem_total(), start);
  EXPECT_EQ(cor_mapmem_setlimit_nt(), 68719476736ull);
  EXPECT_EQ(cor_vmemlim, 0u);
}

TEST_F(Mapped, FixedAddressAndFailures) {
  uint64_t start = cor_mapmem_total();
  // Find a free 2 MiB range, then map 1 MiB at its 1-MiB-aligned address.
  void* probe = cor_mapmem_nt(nullptr, 3 << 20);
  uintptr_t at = (reinterpret_cast<uintptr_t>(probe) + (1 << 20) - 1) & ~uintptr_t((1 << 20) - 1);
  cor_unmapmem_nt(probe, 3 << 20);
  void* p = cor_mapmem_nt(reinterpret_cast<void*>(at), 1 << 20);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p), at);
  // The same address again is taken: tolerant callers get null, others exit.
  EXPECT_EXIT(cor_mapmem_nt(p, 1 << 20), ::testing::ExitedWithCode(EEXIST), "");
  EXPECT_EQ(cor_mapmem_nt(COR_MAP_TOLERANT, 0), nullptr);
  EXPECT_EXIT(cor_mapmem_nt(nullptr, 0), ::testing::ExitedWithCode(EINVAL), "");
  // An address that was never mapped is refused and the total stays.
  char local;
  cor_unmapmem_nt(&local, 4096);
  EXPECT_EQ(cor_mapmem_total(), start + (1 << 20));
  cor_unmapmem_nt(p, 1 << 20);
  EXPECT_EQ(cor_mapmem_total(), start);
}

}  // namespace
