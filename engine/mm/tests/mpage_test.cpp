/*
 * Drives the page cache from its sizing rules to concurrent use, checking the control blocks, hash
 * chains, ageing list and free list after each call. getpage binds a page to a frame and returns
 * it locked with one reference; findpage looks a frame up, and locks and references its page.
 * pglock_free drops only the lock, so a page stays pinned until a test lowers pxrefs or calls
 * unpin or oldpage. Many tests therefore set pxrefs by hand to choose which pages getpage may
 * steal.
 */
#include <list>
#include <random>
#include <thread>

#include "engine/mm/tests/mm_fixture.h"

namespace {

// Results stay within 64 to 131072 pages, and 128 is the answer when no value converts. CP:100
// with CS:300 gives 300 in either order. A value that fails to convert is passed over, so CP:-1
// CP:300 still gives 300.
TEST(CacheSizing, TableOfSettingsAndHashSizes) {
  struct Case {
    const char* env;
    UINT pages;
  } settings[] = {
      {"DE:0", 128}, {"CP:10", 64}, {"CP:200000", 131072}, {"CS:300 CP:100", 300}, {"CP:100 CS:300", 300},
      {"CP:64", 64},  {"CS:63", 64}, {"CP:131073", 131072}, {"CP:1000", 1000},
      // Negative, signed and overflowing values do not convert.
      {"CP:-5", 128}, {"CP:+300", 128}, {"CP:99999999999999999999", 128}, {"CP:-1 CP:300", 300},
      {"CP:300 CS:-5", 300},
  };
  for (const Case& c : settings) {
    harness_setenv(c.env);
    EXPECT_EQ(cache_pages_setting(), c.pages) << c.env;
  }
  // The last row leaves CP:300 CS:-5 set, so the setting is put back to the 64 pages that the
  // layout test expects.
  harness_setenv("CP:64");

  // The hash size doubles at 32768, 65536 and 131072 pages. The rows on either side pin the edges:
  // 32767 pages still get 4096 buckets, and 500000 get no more than 131072 do.
  struct Hash {
    UINT pages, hashcount, chlcount;
  } hashes[] = {
      {64, 4096, 256},       {32767, 4096, 256},    {32768, 8192, 512},   {65535, 8192, 512},
      {65536, 16384, 1024},  {131072, 32768, 2048}, {500000, 32768, 2048}, {1, 4096, 256},
  };
  for (const Hash& h : hashes) {
    cachesizing s = cache_sizing(h.pages);
    EXPECT_EQ(s.hashcount, h.hashcount) << h.pages;
    EXPECT_EQ(s.chlcount, h.chlcount) << h.pages;
    EXPECT_EQ(s.chlcount, s.hashcount / 16);
  }
}

TEST_F(MmTest, LayoutOfTheMapping) {
  MMDATA* m = mdata;
  ASSERT_EQ(m->pagecount, 64u);
  EXPECT_EQ(m->hashcount, 4096u);
  EXPECT_EQ(chlcnt, 256u);
  // The lock tables came from the page manager's chained heap.
  EXPECT_NE(m->mm_heap, nullptr);
  for (const void* t : {static_cast<const void*>(corthrs), static_cast<const void*>(cormuts),
                        static_cast<const void*>(cor_cvs), static_cast<const void*>(corrwls),
                        static_cast<const void*>(chlocks), static_cast<const void*>(corkeys),
                        static_cast<const void*>(corpgls)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 128, 0u);
  EXPECT_EQ(m->cache_len % 8192, 0u);
  EXPECT_EQ(m->hicache - m->locache, static_cast<ptrdiff_t>(m->cache_len));
  EXPECT_EQ(m->pagetable[0], nullptr);
  for (PAGE k = 1; k <= 64; k++) {
    auto a = reinterpret_cast<uintptr_t>(m->pagetable[k]);
    EXPECT_EQ(a % MM_PAGESIZE, 0u) << k;
    EXPECT_EQ(m->pagetable[k], m->pagetable[1] + uint64_t{k - 1} * MM_PAGESIZE);
    // An address inside a page, not just its first byte, must map back to the page number.
    EXPECT_EQ(page_of(m->pagetable[k] + 12345), k);
  }
  EXPECT_EQ(reinterpret_cast<BYTE*>(m->hfrmmap), m->pagetable[64] + MM_PAGESIZE);
  EXPECT_EQ(m->hfrmpage, m->pagetable[64] + 2 * MM_PAGESIZE);
  EXPECT_LE(m->hfrmpage + MM_PAGESIZE, reinterpret_cast<BYTE*>(m->hicache));
  EXPECT_GE(reinterpret_cast<char*>(m->rahbuf), m->locache);
  EXPECT_EQ(m->rahbuf->end, 8192u);
  for (const void* p : {static_cast<const void*>(m->cachehash), static_cast<const void*>(m->cachectl),
                        static_cast<const void*>(m->agelist), static_cast<const void*>(m->pplheads),
                        static_cast<const void*>(m->hdrtable)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
  // The page tables have 65 entries for 64 pages, because page numbers start at 1 and 0 means no
  // page.
  EXPECT_EQ(reinterpret_cast<char*>(m->pplarys), reinterpret_cast<char*>(m->pplheads) + 8 * sizeof(BLKARY));
  EXPECT_EQ(reinterpret_cast<char*>(m->pagetable), reinterpret_cast<char*>(m->pplarys) + 65 * sizeof(PPL));
  // The added byte turns the comparison into "at or before": the header table may end exactly
  // where page 1 begins.
  EXPECT_LT(reinterpret_cast<BYTE*>(m->hdrtable + MM_MAXHDRS), m->pagetable[1] + 1);

  // All pages free in ascending order; the heap holds exactly the two gaps.
  std::vector<PAGE> want;
  for (PAGE k = 1; k <= 64; k++) {
    want.push_back(k);
    EXPECT_EQ(ctl(k).pstate, FREE_PSTATE);
    EXPECT_EQ(ctl(k).page, k);
    EXPECT_EQ(ctl(k).pprev, k - 1);
  }
  EXPECT_EQ(free_pages(), want);
  char* gap1 = reinterpret_cast<char*>(m->hdrtable + MM_MAXHDRS);
  char* gap2 = reinterpret_cast<char*>(m->hfrmpage + MM_PAGESIZE);
  std::vector<std::pair<char*, UINT>> gaps;
  // Gaps under 32 bytes are not expected in the heap. Lengths count units of 16 bytes, so a gap of
  // 4096 bytes is listed as 256.
  if (reinterpret_cast<char*>(m->pagetable[1]) - gap1 >= 32)
    gaps.push_back({gap1, static_cast<UINT>((reinterpret_cast<char*>(m->pagetable[1]) - gap1) / 16)});
  if (m->hicache - gap2 >= 32) gaps.push_back({gap2, static_cast<UINT>((m->hicache - gap2) / 16)});
  std::vector<std::pair<char*, UINT>> heap;
  for (FREEBLOCK* fb = m->firstfreeblock; fb; fb = fb->next) heap.push_back({reinterpret_cast<char*>(fb), fb->length});
  EXPECT_EQ(heap, gaps);
}

TEST_F(MmTest, BindFindAndGiveUp) {
  PAGE p = getpage(5);
  EXPECT_EQ(p, 1u);
  EXPECT_EQ(ctl(p).pxrefs, 1u);
  EXPECT_EQ(ctl(p).pframe, 5u);
  EXPECT_EQ(ctl(p).pstate, AGED_PSTATE);
  EXPECT_EQ(mdata->cachehash[5], p);
  EXPECT_EQ(aged_pages(), (std::vector<PAGE>{1}));
  pglock_free(p);

  // With 4096 buckets, frame 4101 falls into bucket 5 as well. The newer page heads the chain, so
  // finding frame 5 now takes a walk past it.
  PAGE q = getpage(5 + 4096);  // same bucket
  pglock_free(q);
  EXPECT_EQ(mdata->cachehash[5], q);
  EXPECT_EQ(findpage(5), p);
  EXPECT_EQ(ctl(p).pxrefs, 2u);
  pglock_free(p);
  EXPECT_EQ(findpage(5 + 4096), q);
  pglock_free(q);
  EXPECT_EQ(findpage(6), 0u);
  EXPECT_EQ(findpage(5 + 8192), 0u);
  // Finding a page does not make it younger: p was looked up after q was bound, yet q stays in
  // front until youthpage moves p.
  EXPECT_EQ(aged_pages(), (std::vector<PAGE>{q, p}));

  EXPECT_EQ(youthpage(5), p);
  EXPECT_EQ(aged_pages(), (std::vector<PAGE>{p, q}));
  EXPECT_EQ(youthpage(7), 0u);

  ctl(p).pstate |= DIRTY_PSTATE;
  // The getpage and findpage calls left two references. With one, oldpage drops the last, and the
  // page goes to the front of the free list instead of staying aged.
  ctl(p).pxrefs = 1;
  oldpage(p);
  EXPECT_EQ(findpage(5), 0u);
  EXPECT_EQ(ctl(p).pframe, 0u);
  EXPECT_EQ(ctl(p).pstate, FREE_PSTATE);
  EXPECT_EQ(free_pages().front(), p);
  EXPECT_EQ(aged_pages(), (std::vector<PAGE>{q}));
  EXPECT_EQ(findpage(5 + 4096), q);
  pglock_free(q);
}

TEST_F(MmTest, PagesWithoutFrameOrHeaderFramesAreNotHashed) {
  PAGE z = getpage(0);
  pglock_free(z);
  EXPECT_EQ(ctl(z).pstate, 0u);
  EXPECT_TRUE(aged_pages().empty());
  EXPECT_EQ(findpage(0), 0u);

  PAGE h = getpage(16385);  // header frame of range 1
  pglock_free(h);
  EXPECT_EQ(findpage(16385), 0u);
  EXPECT_EQ(mdata->cachehash[16385 & 4095], 0u);
  EXPECT_EQ(aged_pages(), (std::vector<PAGE>{h}));

  // A frame-0 page is never stolen, even unreferenced, and the header page
  // is the only candidate.
  ctl(z).pxrefs = 0;
  ctl(h).pxrefs = 0;
  // Pages z and h are already taken, so 62 more empty the free list and force the next getpage to
  // steal.
  for (UINT i = 0; i < 62; i++) {
    PAGE p = getpage(0);
    pglock_free(p);
  }
  EXPECT_TRUE(free_pages().empty());
  PAGE s = getpage(1000);
  EXPECT_EQ(s, h);
  EXPECT_EQ(mdata->framestats[ST_HDRSWAPS], 1u);
  EXPECT_EQ(ctl(s).pframe, 1000u);
  pglock_free(s);
}

TEST_F(MmTest, StealTakesTheOldestUnreferencedPage) {
  // Header frames: their clean pages leave the cache without I/O.
  std::vector<PAGE> pages;
  for (UINT k = 0; k < 64; k++) {
    PAGE p = getpage(k * MM_HDRFRAMES + 1);
    // Filled in by hand so that the steal can be seen to clear the entry of the header frame it
    // evicts, and no other.
    mdata->hdrtable[k] = reinterpret_cast<FHDR*>(mdata->pagetable[p]);
    unpin(p);
    pages.push_back(p);
  }
  ASSERT_TRUE(free_pages().empty());
  ctl(pages[0]).pxrefs = 1;  // the oldest is pinned
  // Phase 1 says the other thread holds its page lock, 2 lets it go. getpage must run between the
  // two.
  std::atomic<int> phase{0};
  std::thread other([&] {  // the third oldest is locked by someone
    pglock_get(pages[2]);
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
    pglock_free(pages[2]);
  });
  while (phase.load() != 1) std::this_thread::yield();
  PAGE s = getpage(777);
  EXPECT_EQ(s, pages[1]);
  EXPECT_EQ(mdata->hdrtable[1], nullptr);
  EXPECT_NE(mdata->hdrtable[0], nullptr);
  pglock_free(s);
  EXPECT_EQ(findpage(777), s);
  pglock_free(s);
  EXPECT_EQ(aged_pages().front(), s);
  phase = 2;
  other.join();
}

TEST_F(MmTest, GiveUpWhileAnotherHolderKeepsThePage) {
  PAGE p = getpage(7);
  // The second reference stands for another holder. oldpage then unbinds the frame and clears the
  // dirty bit, but the page stays on the ageing list, not the free list.
  ctl(p).pxrefs = 2;
  ctl(p).pstate |= DIRTY_PSTATE;
  pglock_free(p);
  oldpage(p);
  EXPECT_EQ(ctl(p).pframe, 0u);
  EXPECT_EQ(ctl(p).pxrefs, 1u);
  EXPECT_EQ(ctl(p).pstate & DIRTY_PSTATE, 0u);
  EXPECT_EQ(aged_pages(), (std::vector<PAGE>{p}));
  EXPECT_EQ(findpage(7), 0u);
  for (UINT i = 1; i < 64; i++) pglock_free(getpage(0));
  ctl(p).pxrefs = 0;  // the other holder lets go
  PAGE s = getpage(9);
  EXPECT_EQ(s, p);
  // The stolen page had no frame any more, so it counts as neither a data nor a header swap.
  EXPECT_EQ(mdata->framestats[ST_DATASWAPS] + mdata->framestats[ST_HDRSWAPS], 0u);
  pglock_free(s);
}

TEST_F(MmTest, NoPageLeftIsFatal) {
  // Every page keeps the reference from getpage, so the free list is empty and nothing can be
  // stolen.
  for (UINT i = 0; i < 64; i++) pglock_free(getpage(i + 2));
  EXPECT_FATAL(getpage(1000), "getpage\\(\\): no CACHE PAGE available");
}

TEST_F(MmTest, IdlePagesAreThoseGetpageCouldHandOut) {
  EXPECT_EQ(mm_idle_pages(), 64u);
  PAGE p = getpage(5);
  EXPECT_EQ(mm_idle_pages(), 63u);
  pglock_free(p);
  EXPECT_EQ(mm_idle_pages(), 63u);  // still referenced
  ctl(p).pxrefs = 0;
  EXPECT_EQ(mm_idle_pages(), 64u);  // bound but unreferenced: could be stolen
  ASSERT_TRUE(pglock_tryget(p));
  EXPECT_EQ(mm_idle_pages(), 63u);  // its lock held elsewhere
  pglock_free(p);
  ctl(p).pxrefs = 1;
  oldpage(p);
  EXPECT_EQ(mm_idle_pages(), 64u);
  for (UINT i = 0; i < 64; i++) pglock_free(getpage(i + 100));
  EXPECT_EQ(mm_idle_pages(), 0u);
}

TEST_F(MmTest, AgeingListAgainstAModel) {
  std::mt19937 rng(7);
  std::list<PAGE> model;  // youngest first
  // Pages bound to frame 0 are not aged, so this empties the free list while the ageing list
  // starts empty, like the model.
  for (PAGE k = 1; k <= 64; k++) pglock_free(getpage(0));
  cormut_lock(MM_AGEMUT);
  for (int step = 0; step < 4000; step++) {
    PAGE p = rng() % 64 + 1;
    bool aged = std::find(model.begin(), model.end(), p) != model.end();
    pglock_get(p);
    if (rng() % 3 == 0) {
      if (aged) {
        deagepage(p);
        model.remove(p);
      }
    } else {
      agepage(p);
      model.remove(p);
      model.push_front(p);
    }
    pglock_free(p);
    if (step % 97 == 0) {
      ASSERT_EQ(aged_pages(), std::vector<PAGE>(model.begin(), model.end()));
    }
  }
  EXPECT_EQ(aged_pages(), std::vector<PAGE>(model.begin(), model.end()));
  // Ageing the youngest page changes nothing.
  AGEARY before[65];
  std::copy(mdata->agelist, mdata->agelist + 65, before);
  PAGE y = mdata->agelist[0].pyoung;
  pglock_get(y);
  agepage(y);
  pglock_free(y);
  for (PAGE k = 0; k <= 64; k++) {
    EXPECT_EQ(mdata->agelist[k].pyoung, before[k].pyoung);
    EXPECT_EQ(mdata->agelist[k].pold, before[k].pold);
  }
  cormut_unlock(MM_AGEMUT);
}

TEST_F(MmTest, FreeListTakeAndPut) {
  EXPECT_EQ(getfreepage(0), 1u);
  EXPECT_EQ(ctl(1).pstate & FREE_PSTATE, 0u);
  // When a particular page is asked for, the caller locks it first; a search with 0 returns its
  // page already locked.
  pglock_get(5);
  EXPECT_EQ(getfreepage(5), 5u);
  pglock_get(2);  // held: skipped by the search
  // Runs in another thread so that the lock on page 2 belongs to someone else. Page 1 is taken, 2
  // is skipped and 3 is handed out.
  std::thread([] { EXPECT_EQ(getfreepage(0), 3u); pglock_free(3); }).join();
  putfreepage(5);
  pglock_free(5);
  pglock_free(2);
  putfreepage(1);
  pglock_free(1);
  // putfreepage adds at the front, so 5 and then 1 come back as 1, 5. Page 2 never left the list,
  // and 3 was not put back.
  std::vector<PAGE> want{1, 5, 2};
  for (PAGE k = 4; k <= 64; k++)
    if (k != 5) want.push_back(k);
  EXPECT_EQ(free_pages(), want);
  for (PAGE k : want) EXPECT_TRUE(ctl(k).pstate & FREE_PSTATE);
}

TEST_F(MmTest, ConcurrentBindFindAndGiveUp) {
  constexpr int T = 4;
  std::vector<std::thread> ts;
  for (int t = 0; t < T; t++) {
    ts.emplace_back([t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 2000; i++) {
        // Each thread has eight frames of its own, t * 100000 + 2 to + 9. At most 32 are bound at
        // once, so the 64 pages suffice without stealing.
        FRAME f = static_cast<FRAME>(t * 100000 + rng() % 8 + 2);
        PAGE p = findpage(f);
        if (!p) {
          cormut_lock(MM_FAULTMUT);
          // Looked up again under the fault mutex, since the first search ran without it; binding
          // happens only if the frame is still absent.
          p = findpage(f);
          if (!p) p = getpage(f);
          cormut_unlock(MM_FAULTMUT);
        }
        EXPECT_EQ(mdata->cachectl[p].pframe, f);
        pglock_free(p);
        // oldpage is called with the page unlocked and drops the reference itself. The other
        // branch lowers the count by hand, under the page lock, and leaves the frame bound.
        if (rng() % 4 == 0)
          oldpage(p);
        else {
          pglock_get(p);
          mdata->cachectl[p].pxrefs--;
          pglock_free(p);
        }
      }
    });
  }
  for (auto& th : ts) th.join();
  UINT bound = 0;
  for (PAGE k = 1; k <= 64; k++) {
    EXPECT_EQ(ctl(k).pxrefs, 0u);
    if (ctl(k).pframe) {
      bound++;
      EXPECT_EQ(findpage(ctl(k).pframe), k);
      unpin(k);
    }
  }
  // No page may be lost or counted twice: each is either bound and aged or on the free list.
  EXPECT_EQ(bound + free_pages().size(), 64u);
  EXPECT_EQ(aged_pages().size(), bound);
}

}  // namespace
