#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/mm/tests/mstress.h"
#include "engine/tst/harness/tsan_size.h"

namespace {

// A mounted database; registers are plain records, as a connection's table
// would hold them.
class AccessTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_EQ(mm_mount(path_.c_str()), 1);
  }

  static VMREG reg(VTYPE type, UINT elts, UINT eltsize, POOL pool = DEFAULT_POOL) {
    VMREG r{};
    r.pool = pool;
    r.vtype = type;
    r.physlen = elts;
    r.eltsiz = eltsize;
    return r;
  }
  static UINT bytes_of(const VMREG& r) { return r.eltsiz == 8 ? 8 + 8 * r.physlen : 4 + r.physlen * r.eltsiz; }
  // A new pinned block for the register.
  static VHDR* place(VMREG* r) {
    r->otype = ATOMIC_TYPE;
    VHDR* h = newblk(r, bytes_of(*r));
    EXPECT_EQ(r->xrefs, r->vflag & NOADDR_VFLAG ? 0u : 1u);
    return h;
  }
  static UINT refs(PAGE p) { return ctl(p).pxrefs & REFS_PXREFS; }
  void lagging_lists(uint32_t seeds);
  static const BYTE* block_bytes(const VMREG& r) { return mdata->pagetable[r.vpage] + r.voffs * 16; }
  static UINT availmap_of(FRAME f) { return entry_of(f).m.availmap; }
  // The same for a cached frame, whose header is resident: no lock, so a
  // test may ask while it holds the frame's page.
  static UINT cached_availmap_of(FRAME f) { return resident_fhdr(f)->m.availmap; }

  // Stops the read-ahead, cleaner and swapper threads, so that the queue
  // holds exactly what a test puts in it; the database stays mounted.
  static void quiet_threads() {
    cormut_lock(MM_MOUNTMUT);
    mdata->mountedf = 0;
    mm_threadfini();
    mdata->mountedf = 1;
    CorMutexGuard q(MM_RAHMUT);
    mdata->rahbuf->curr = mdata->rahbuf->next = mdata->rahbuf->cnt = 0;
  }
  static std::vector<FRAME> queued() {
    CIRBUF* q = mdata->rahbuf;
    std::vector<FRAME> v;
    for (UINT i = 0, k = q->curr; i < q->cnt; i++, k = k + 1 == q->end ? 0 : k + 1) v.push_back(q->bufp[k]);
    return v;
  }
};

TEST_F(AccessTest, PinsOfOneRegisterHoldOnePageReference) {
  quiet_threads();
  VMREG r = reg(MAP_TYPE, 10, 4);
  place(&r);
  PAGE p = r.vpage;
  EXPECT_EQ(refs(p), 1u);
  freeaddr(&r);
  EXPECT_EQ(r.xrefs, 0u);
  EXPECT_EQ(refs(p), 0u);

  VHDR* a = getaddr(&r);
  VHDR* b = getaddr(&r);
  EXPECT_EQ(a, b);
  EXPECT_EQ(r.xrefs, 2u);
  EXPECT_EQ(refs(p), 1u);
  freeaddr(&r);
  EXPECT_EQ(refs(p), 1u);
  // The last release marks the page dirty for a register flagged dirty.
  auto clean = [p] {
    pglock_get(p);
    ctl(p).pstate &= ~DIRTY_PSTATE;
    pglock_free(p);
  };
  clean();
  r.vflag |= DIRTY_VFLAG;
  freeaddr(&r);
  EXPECT_EQ(r.xrefs, 0u);
  EXPECT_EQ(refs(p), 0u);
  EXPECT_TRUE(ctl(p).pstate & DIRTY_PSTATE);
  EXPECT_EQ(r.vflag & DIRTY_VFLAG, 0u);
  // So does the first pin.
  clean();
  r.vflag |= DIRTY_VFLAG;
  getaddr(&r);
  EXPECT_TRUE(ctl(p).pstate & DIRTY_PSTATE);
  EXPECT_EQ(r.vflag & DIRTY_VFLAG, 0u);
  freeaddr(&r);
  EXPECT_FATAL(freeaddr(&r), "freeaddr\\(\\): REGNUM: 0 not addressed");

  // Unpinned, the page is found afresh when the hint names another page.
  clean();
  r.vpage = page_of(mdata->hdrtable[0]);
  dirtyaddr(&r);
  EXPECT_EQ(r.vpage, p);
  EXPECT_TRUE(ctl(p).pstate & DIRTY_PSTATE);
  EXPECT_EQ(refs(p), 0u);

  // A block placed without an address leaves no reference behind.
  VMREG n = reg(MAP_TYPE, 10, 4);
  n.vflag = NOADDR_VFLAG;
  place(&n);
  EXPECT_EQ(refs(n.vpage), 0u);
}

TEST_F(AccessTest, GetvhdrPinsOnlyWhenAskedTo) {
  VMREG r = reg(BYTE_TYPE, 100, 1);
  UINT word = place(&r)->word;
  freeaddr(&r);
  PAGE p = r.vpage;
  EXPECT_EQ(getvhdr(&r), word);
  EXPECT_EQ(r.xrefs, 0u);
  EXPECT_EQ(refs(p), 0u);

  r.vflag |= PINKID_VFLAG;
  EXPECT_EQ(getvhdr(&r), word);
  EXPECT_EQ(r.xrefs, 1u);
  EXPECT_EQ(r.vflag & PINKID_VFLAG, 0u);
  EXPECT_EQ(refs(p), 1u);
  // Pinned already: the further pin only counts up.
  r.vflag |= PINKID_VFLAG;
  EXPECT_EQ(getvhdr(&r), word);
  EXPECT_EQ(r.xrefs, 2u);
  EXPECT_EQ(refs(p), 1u);
  freeaddr(&r);
  freeaddr(&r);
  EXPECT_EQ(refs(p), 0u);
}

TEST_F(AccessTest, NewblkReusesASameClassBlockInPlaceElseMovesIt) {
  // Keeps the frame from becoming empty when r's block is freed.
  VMREG keeper = reg(MAP_TYPE, 3, 4);
  place(&keeper);
  freeaddr(&keeper);
  VMREG r = reg(MAP_TYPE, 10, 4);  // 44 bytes: class 3
  place(&r);
  for (PELT e = 1; e <= 10; e++) putpelt(&r, e, e * 1000);
  FRAME f = r.vframe;
  UINT offs = r.voffs;
  PAGE p = r.vpage;

  // Same class (64 bytes), zero-filled, left unpinned.
  r.otype = MAP_TYPE;
  r.physlen = 7;
  r.eltsiz = 8;  // 64 bytes
  r.vflag = ZERO_VFLAG | NOADDR_VFLAG;
  VHDR* h = newblk(&r, bytes_of(r));
  EXPECT_EQ(r.vframe, f);
  EXPECT_EQ(r.voffs, offs);
  EXPECT_EQ(r.xrefs, 0u);
  EXPECT_EQ(refs(p), 0u);
  EXPECT_EQ(h->length(), 7u);
  EXPECT_EQ(h->elt_siz(), 3u);
  EXPECT_EQ(h->blksiz(), 3u);
  for (PELT e = 1; e <= 7; e++) EXPECT_EQ(getpelt(&r, e), 0u);

  // Another class in the same pool: the old block is freed, the new one
  // placed in the same frame, which has room.
  r.vflag = 0;
  getaddr(&r);
  r.physlen = 100;
  h = newblk(&r, bytes_of(r));
  EXPECT_EQ(r.vframe, f);
  EXPECT_NE(r.voffs, offs);
  EXPECT_EQ(h->blksiz(), size(8 + 800));
  EXPECT_EQ(r.xrefs, 1u);
  EXPECT_EQ(refs(p), 1u);
  // The old 64-byte block is free again: the frame's map and its blocks agree.
  MHDR built;
  build_mhdr(&ctl(p), &built);
  EXPECT_EQ(built.availmap, availmap_of(f) & MM_AVAILMASK);

  // Another pool: the block goes to a frame of that pool.
  r.pool = CONNECT_POOL;
  h = newblk(&r, 16);
  EXPECT_NE(r.vframe, f);
  EXPECT_EQ(pool_of(r.vframe), CONNECT_POOL);
  EXPECT_EQ(refs(p), 0u);
  freeaddr(&r);
}

TEST_F(AccessTest, ElementsOfEachWidthByteForByte) {
  const UBINT v[5] = {0x1122334455667788ULL, 0x8000000000000001ULL, 0xa5, 0xfedcba9876543210ULL, 0x7f};
  for (UINT w : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE("width " + std::to_string(w));
    VMREG r = reg(MAP_TYPE, 5, w);
    r.vflag = ZERO_VFLAG;
    place(&r);
    const BYTE* b = block_bytes(r);
    // Odd elements through the pin, even ones unpinned through the page.
    for (PELT e = 1; e <= 5; e += 2) putpelt(&r, e, v[e - 1]);
    freeaddr(&r);
    for (PELT e = 2; e <= 5; e += 2) putpelt(&r, e, v[e - 1]);
    UBINT mask = w == 8 ? ~UBINT{0} : (UBINT{1} << (8 * w)) - 1;
    UINT first = w == 8 ? 8 : 4;
    UINT hdr;
    std::memcpy(&hdr, b, 4);
    EXPECT_EQ(hdr, (size(bytes_of(r)) << 27) | (static_cast<UINT>(std::countr_zero(w)) << 25) | (MAP_TYPE << 20) | 5u);
    if (w == 8) {
      EXPECT_EQ(b[4] | b[5] | b[6] | b[7], 0);
    }
    for (PELT e = 1; e <= 5; e++) {
      UBINT stored = 0;
      std::memcpy(&stored, b + first + (e - 1) * w, w);
      EXPECT_EQ(stored, v[e - 1] & mask) << "element " << e;
      EXPECT_EQ(getpelt(&r, e), v[e - 1] & mask) << "element " << e;
      EXPECT_EQ(getpelt_novec(r.vframe, r.voffs, e), v[e - 1] & mask);
    }
    // An unpinned write marks the page dirty even when it was clean.
    pglock_get(r.vpage);
    ctl(r.vpage).pstate &= ~DIRTY_PSTATE;
    pglock_free(r.vpage);
    putpelt(&r, 1, v[0]);
    EXPECT_TRUE(ctl(r.vpage).pstate & DIRTY_PSTATE);
    pglock_get(r.vpage);
    ctl(r.vpage).pstate &= ~DIRTY_PSTATE;
    pglock_free(r.vpage);
    putpelt_novec(r.vframe, r.voffs, 3, 0x5a);
    EXPECT_TRUE(ctl(r.vpage).pstate & DIRTY_PSTATE);
    EXPECT_EQ(getpelt(&r, 3), 0x5au);
    if (w == 8) {
      EXPECT_EQ(getcmpelt(&r, 4), v[3]);
      putcmpelt(&r, 5, UELT{0x42});
      EXPECT_EQ(getpelt(&r, 5), 0x42u);
    }
    // The bytes after the last element stay as zero-filled.
    for (UINT i = first + 5 * w; i < bytes_of(r); i++) EXPECT_EQ(b[i], 0) << i;
  }
}

TEST_F(AccessTest, ElementsOutsideTheBlockAreFatal) {
  quiet_threads();
  VMREG r = reg(MAP_TYPE, 5, 2);  // 14 bytes: a 16-byte block holds elements 1..6
  place(&r);
  putpelt(&r, 6, 1);
  EXPECT_FATAL(putpelt(&r, 7, 1), "putpelt\\(\\): elt 7 outside the block");
  EXPECT_FATAL(getpelt(&r, 0), "getpelt\\(\\): elt 0 outside the block");
  EXPECT_FATAL(getcmpelt(&r, 2), "getcmpelt\\(\\): elt 2 outside the block");
  EXPECT_FATAL(getpelt_novec(r.vframe, 0x10000, 1), "getpelt_novec\\(\\): FRAME: 0x2 bad offset");
  VMREG big = reg(BYTE_TYPE, 1, 1);
  EXPECT_FATAL(getblk(&big, DEFAULT_POOL, MM_PAGESIZE + 1, 0), "getblk\\(\\): bytes GT MAX");
  freeaddr(&r);
}

TEST_F(AccessTest, ExpblkAndShrinkblkCopyAndSetTheClass) {
  for (UINT w : {1u, 4u, 8u}) {
    SCOPED_TRACE("width " + std::to_string(w));
    VMREG r = reg(MAP_TYPE, 12, w);
    place(&r);
    for (PELT e = 1; e <= 12; e++) putpelt(&r, e, 0x0101010101010101ULL * e);
    FRAME of = r.vframe;
    UINT ooffs = r.voffs;
    UINT oword = reinterpret_cast<const VHDR*>(block_bytes(r))->word;

    VHDR* h = expblk(&r, 4000);
    EXPECT_EQ(h->blksiz(), size(4000));
    EXPECT_EQ(h->word & 0x07ffffffu, oword & 0x07ffffffu);  // length, kind and width carried
    EXPECT_EQ(r.xrefs, 1u);
    EXPECT_FALSE(r.vframe == of && r.voffs == ooffs);
    for (PELT e = 1; e <= 12; e++) EXPECT_EQ(getpelt(&r, e), (0x0101010101010101ULL * e) & (w == 8 ? ~0ULL : (1ULL << (8 * w)) - 1));
    EXPECT_EQ(refs(r.vpage), 1u);

    h = shrinkblk(&r, bytes_of(r));
    EXPECT_EQ(h->blksiz(), size(bytes_of(r)));
    EXPECT_EQ(h->word & 0x07ffffffu, oword & 0x07ffffffu);
    for (PELT e = 1; e <= 12; e++) EXPECT_EQ(getpelt(&r, e) & 0xff, e);
    EXPECT_EQ(refs(r.vpage), 1u);
    MHDR built;
    build_mhdr(&ctl(r.vpage), &built);
    EXPECT_EQ(built.availmap, availmap_of(r.vframe) & MM_AVAILMASK);
    freeaddr(&r);
  }
}

TEST_F(AccessTest, GetblkTriesTheRegistersPageFirst) {
  VMREG a = reg(BYTE_TYPE, 12, 1);
  place(&a);  // frame A, mostly free
  FRAME fa = a.vframe;
  // Frame B, half full, is the newest page with a 512 KiB block free.
  PAGE pb = newframe(DEFAULT_POOL);
  FRAME fb = ctl(pb).pframe;
  alloc_block(pb, 16, 17);
  unpin(pb);

  VMREG b = reg(BYTE_TYPE, 0x70000, 1);
  b.vpage = a.vpage;
  b.vframe = a.vframe;
  getblk(&b, DEFAULT_POOL, bytes_of(b), 0);
  EXPECT_EQ(b.vframe, fb);
  b.xrefs = 1;
  freeaddr(&b);

  VMREG c = reg(BYTE_TYPE, 0x70000, 1);
  c.vpage = a.vpage;
  c.vframe = a.vframe;
  getblk(&c, DEFAULT_POOL, bytes_of(c), 1);
  EXPECT_EQ(c.vframe, fa);
  EXPECT_EQ(c.vpage, a.vpage);
  c.xrefs = 1;
  freeaddr(&c);

  // A hint naming a page that holds another frame (here the header frame)
  // is not used.
  VMREG d = reg(BYTE_TYPE, 20, 1);
  d.vpage = page_of(mdata->hdrtable[0]);
  d.vframe = fa;
  getblk(&d, DEFAULT_POOL, bytes_of(d), 1);
  EXPECT_NE(d.vframe, 1u);
  EXPECT_FALSE(is_hdrframe(d.vframe));
  d.xrefs = 1;
  freeaddr(&d);
  freeaddr(&a);
}

// Pages of the thread-bound pools take new blocks only from their thread.
TEST_F(AccessTest, ThreadBoundPoolsKeepToTheirThread) {
  VMREG mine = reg(MAP_TYPE, 10, 4, TEMPVEC_POOL);
  place(&mine);
  freeaddr(&mine);
  VMREG theirs = reg(MAP_TYPE, 10, 4, TEMPVEC_POOL);
  std::thread([&] {
    UINT slot = corthr_bind();
    place(&theirs);
    EXPECT_EQ(ctl(theirs.vpage).thrnum, slot);
    freeaddr(&theirs);
    // The other thread's page as a hint is passed over.
    VMREG hinted = reg(MAP_TYPE, 10, 4, TEMPVEC_POOL);
    hinted.vpage = mine.vpage;
    hinted.vframe = mine.vframe;
    getblk(&hinted, TEMPVEC_POOL, bytes_of(hinted), 1);
    EXPECT_EQ(hinted.vframe, theirs.vframe);
    hinted.xrefs = 1;
    freeaddr(&hinted);
    corthr_free(slot);
  }).join();
  EXPECT_NE(theirs.vframe, mine.vframe);
  VMREG again = reg(MAP_TYPE, 10, 4, TEMPVEC_POOL);
  place(&again);
  EXPECT_EQ(again.vframe, mine.vframe);
  freeaddr(&again);
}

// Workers of a batch placing side by side in a shared pool: each goes on in
// the page it found room in, the lists offer the next worker a page no
// other worker keeps, and a thread outside a batch takes the lists' head.
TEST_F(AccessTest, BatchWorkersPlaceInPagesOfTheirOwn) {
  VMREG head = reg(MAP_TYPE, 10, 4);
  place(&head);
  freeaddr(&head);
  std::atomic<int> stage{0};
  const auto wait_for = [&stage](int s) {
    while (stage.load() < s) std::this_thread::yield();
  };
  VMREG a1 = reg(MAP_TYPE, 10, 4), a2 = reg(MAP_TYPE, 10, 4), b1 = reg(MAP_TYPE, 10, 4), b2 = reg(MAP_TYPE, 10, 4);
  const auto put = [](VMREG* r) {
    place(r);
    freeaddr(r);
  };
  std::thread a([&] {
    UINT slot = corthr_bind();
    mm_spread_placements(true);
    put(&a1);
    stage = 1;
    wait_for(2);
    put(&a2);
    mm_spread_placements(false);
    corthr_free(slot);
  });
  std::thread b([&] {
    UINT slot = corthr_bind();
    wait_for(1);
    mm_spread_placements(true);
    EXPECT_TRUE(mm_spread_taken(a1.vpage));
    put(&b1);
    put(&b2);
    mm_spread_placements(false);
    stage = 2;
    corthr_free(slot);
  });
  a.join();
  b.join();
  EXPECT_EQ(a1.vframe, head.vframe);
  EXPECT_EQ(a2.vframe, a1.vframe);
  EXPECT_NE(b1.vframe, a1.vframe);
  EXPECT_EQ(b2.vframe, b1.vframe);
  EXPECT_FALSE(mm_spread_taken(a1.vpage));
  // Outside a batch nothing is passed over.
  const PAGE first = ppl_scan(DEFAULT_POOL, size(bytes_of(head)));
  VMREG after = reg(MAP_TYPE, 10, 4);
  std::thread([&] {
    UINT slot = corthr_bind();
    put(&after);
    corthr_free(slot);
  }).join();
  EXPECT_EQ(after.vpage, first);
}

// A batch worker freeing blocks makes their page youngest only every 64th
// time (mutex 8 each time); every other thread does it each time.
TEST_F(AccessTest, BatchWorkersAgeThePagesTheyFreeInNowAndThen) {
  quiet_threads();
  std::vector<VMREG> regs;
  for (UINT i = 0; i < 66; i++) {
    regs.push_back(reg(MAP_TYPE, 10, 4));
    place(&regs.back());
    freeaddr(&regs.back());
    ASSERT_EQ(regs.back().vframe, regs[0].vframe);
  }
  VMREG young = reg(BYTE_TYPE, MM_PAGESIZE - 4, 1);
  place(&young);
  freeaddr(&young);
  const PAGE page = regs[0].vpage;
  ASSERT_EQ(aged_pages().front(), young.vpage);
  const auto remove = [&regs](UINT i) {
    SORTWORK4 one{regs[i].voffs, regs[i].vframe};
    removeblks(&one, 1);
  };
  std::vector<PAGE> youngest;
  std::thread([&] {
    UINT slot = corthr_bind();
    mm_spread_placements(true);
    for (UINT i = 0; i < 64; i++) {
      remove(i);
      youngest.push_back(aged_pages().front());
    }
    mm_spread_placements(false);
    corthr_free(slot);
  }).join();
  EXPECT_EQ(std::count(youngest.begin(), youngest.end(), young.vpage), 63);
  EXPECT_EQ(youngest.back(), page);
  {
    CorMutexGuard g(MM_AGEMUT);
    agepage(young.vpage);
  }
  remove(64);
  EXPECT_EQ(aged_pages().front(), page);
}

// Threads a test watches through the lock checker's wait hook: one that
// found a mutex taken and is about to wait for it.
enum class Watched { none, remover, placer, scanner };
thread_local Watched t_watched = Watched::none;
std::atomic<bool> remover_waits_for_13, placer_waits_for_13;
void note_wait_for_13(UINT kind, UINT n) {
  if (kind != CORLK_MUTEX || n != MM_FRAMEMUT) return;
  if (t_watched == Watched::remover) remover_waits_for_13 = true;
  if (t_watched == Watched::placer) placer_waits_for_13 = true;
}

// A batch worker's page whose frame another thread has just emptied: the
// remover releases the page before it deletes the frame (and waits for
// mutex 13, which a third thread holds, in between). The worker's next
// block must not go into that frame, which the deletion would take with it.
TEST_F(AccessTest, ABlockIsNeverPlacedInAFrameOnItsWayOut) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "needs the lock checker's wait hook";
  VMREG x = reg(BYTE_TYPE, 300000, 1);  // half a frame
  VMREG y = reg(MAP_TYPE, 10, 4);
  std::atomic<int> step{0};
  std::atomic<bool> blocking{false}, release{false};
  remover_waits_for_13 = placer_waits_for_13 = false;
  std::thread placer([&] {
    t_watched = Watched::placer;
    UINT slot = corthr_bind();
    mm_spread_placements(true);
    place(&x);
    freeaddr(&x);
    step = 1;
    while (step.load() < 2) sched_yield();
    place(&y);
    for (PELT e = 1; e <= y.physlen; e++) putpelt(&y, e, e + 100);
    freeaddr(&y);
    mm_spread_placements(false);
    corthr_free(slot);
    step = 3;
  });
  await("the first block is placed", [&] { return step.load() >= 1; });
  if ((availmap_of(x.vframe) & MM_AVAILMASK) != 0x80000u) {  // a free half, nothing else
    step = 2;
    placer.join();
    FAIL() << "the first block is not alone in its frame";
  }
  cor_lockcheck_set_wait_hook(note_wait_for_13);
  std::thread blocker = mutex_holder(MM_FRAMEMUT, blocking, release);
  await("a third thread holds mutex 13", [&] { return blocking.load(); });
  std::thread remover([&] {
    t_watched = Watched::remover;
    UINT slot = corthr_bind();
    SORTWORK4 one{x.voffs, x.vframe};
    removeblks(&one, 1);
    corthr_free(slot);
  });
  await("the remover waits to delete the frame", [] { return remover_waits_for_13.load(); });
  step = 2;
  await("the second block is placed or waits for mutex 13",
        [&] { return step.load() == 3 || placer_waits_for_13.load(); });
  release = true;
  blocker.join();
  remover.join();
  placer.join();
  cor_lockcheck_set_wait_hook(nullptr);
  pglock_get(y.vpage);
  const FRAME held = ctl(y.vpage).pframe;
  pglock_free(y.vpage);
  ASSERT_EQ(held, y.vframe) << "the block's frame was deleted under it";
  EXPECT_EQ(entry_of(y.vframe).m.boffs[0], DEFAULT_POOL);
  for (PELT e = 1; e <= y.physlen; e++) EXPECT_EQ(getpelt(&y, e), e + 100u) << "element " << e;
}

// The same meeting left to the scheduler, round after round: a worker's
// block placed while another thread removes the last block of the frame
// the worker placed in before. Each round hands over between the threads
// twice, which a loaded machine slows most: 1,000 rounds sweep the 101
// delays ten times; the long tests run 200,000.
TEST_F(AccessTest, BlocksPlacedBesideFrameDeletionsStay) {
  EXPECT_EQ(mm_place_beside_deletes(tsan_size(1000, 500)), 0u);
}

// Threads that found mutex 24 (the scanner) or 15 (the placer) taken. Told
// through relaxed flags, which order nothing for ThreadSanitizer: the test's
// own signals must not hide a race between the two.
std::atomic<bool> scanner_waits_for_24, placer_waits_for_15;
void note_scan_waits(UINT kind, UINT n) {
  if (kind != CORLK_MUTEX) return;
  if (t_watched == Watched::scanner && n == MM_HDRMUT) scanner_waits_for_24.store(true, std::memory_order_relaxed);
  if (t_watched == Watched::placer && n == MM_POOLMUT) placer_waits_for_15.store(true, std::memory_order_relaxed);
}

// The disk scan walks the pool frame list and reads the map of a cached
// frame whose page another thread holds: that thread fills the frame and
// waits for mutex 15, which the scan holds, to take it off the list. The
// scan may see either map; the block it was looking for goes to the frame
// on disk and nothing in the filled frame moves.
TEST_F(AccessTest, ADiskScanReadsTheMapOfAFrameBeingFilled) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "needs the lock checker's wait hook";
  VMREG a = reg(BYTE_TYPE, 300000, 1), b = reg(BYTE_TYPE, 200000, 1);  // 512 and 256 KiB
  VMREG d = reg(BYTE_TYPE, 300000, 1), e = reg(BYTE_TYPE, 200000, 1);
  for (VMREG* r : {&a, &b, &d, &e}) place(r);
  const FRAME x = a.vframe, fd = d.vframe;
  ASSERT_EQ(b.vframe, x);
  ASSERT_EQ(e.vframe, x);
  ASSERT_NE(fd, x);
  putpelt(&a, 7, 1);
  putpelt(&b, 7, 2);
  putpelt(&d, 7, 3);
  for (VMREG* r : {&a, &b, &d, &e}) freeaddr(r);
  // Freed again, x heads the list before fd: the scan reads x's map first.
  SORTWORK4 one{e.voffs, x};
  removeblks(&one, 1);
  ASSERT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], x);
  mm_dismount();
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  unpin(findframe(x, 0));  // x cached with room of class 15, fd on disk with class 16

  VMREG s = reg(BYTE_TYPE, 300000, 1), p = reg(BYTE_TYPE, 200000, 1);
  std::atomic<bool> holding{false}, release{false};
  scanner_waits_for_24 = placer_waits_for_15 = false;
  cor_lockcheck_set_wait_hook(note_scan_waits);
  std::thread blocker = mutex_holder(MM_HDRMUT, holding, release);
  await("a third thread holds mutex 24", [&] { return holding.load(); });
  std::thread scanner([&] {
    t_watched = Watched::scanner;
    UINT slot = corthr_bind();
    place(&s);  // no cached page has class 16: the disk scan
    putpelt(&s, 7, 4);
    freeaddr(&s);
    corthr_free(slot);
  });
  await("the scan waits for a header", [] { return scanner_waits_for_24.load(std::memory_order_relaxed); });
  std::thread placer([&] {
    t_watched = Watched::placer;
    UINT slot = corthr_bind();
    place(&p);  // fills x
    putpelt(&p, 7, 5);
    freeaddr(&p);
    corthr_free(slot);
  });
  await("the placer waits to take x off the list",
        [] { return placer_waits_for_15.load(std::memory_order_relaxed); });
  release = true;
  blocker.join();
  scanner.join();
  placer.join();
  cor_lockcheck_set_wait_hook(nullptr);
  EXPECT_EQ(p.vframe, x);
  EXPECT_EQ(s.vframe, fd);
  EXPECT_EQ(cached_availmap_of(x) & MM_AVAILMASK, 0u);
  UINT v = 1;
  for (VMREG* r : {&a, &b, &d, &s, &p}) EXPECT_EQ(getpelt(r, 7), v++);
}

// The page is on the PP-list of a class exactly while its frame has a free
// block of that class.
void expect_lists_follow(POOL pool, PAGE page) {
  CorMutexGuard g(MM_PPLMUT + pool);
  const UINT avail = resident_fhdr(mdata->cachectl[page].pframe)->m.availmap;
  for (UINT c = 1; c <= 16; c++) {
    bool listed = false;
    for (PAGE q = mdata->pplheads[pool][c - 1]; q && !listed; q = mdata->pplarys[q].ppnext[c - 1]) listed = q == page;
    EXPECT_EQ(listed, (avail >> (c + 3)) & 1) << "class " << c;
  }
}

// Blocks placed in a row go to the thread's last page; in a temporary pool
// its PP-lists catch up when a block in it is freed and when the thread
// leaves it for want of room.
TEST_F(AccessTest, TemporaryPoolListsCatchUpWithTheThreadsPage) {
  std::vector<VMREG> small;
  auto place_small = [&](UINT n) {
    for (UINT i = 0; i < n; i++) {
      small.push_back(reg(MAP_TYPE, 2 + i % 7 * 9, 4, TEMPVEC_POOL));
      place(&small.back());
      freeaddr(&small.back());
    }
  };
  place_small(40);
  const FRAME f = small[0].vframe;
  const PAGE p = small[0].vpage;
  for (const VMREG& r : small) ASSERT_EQ(r.vframe, f);
  SORTWORK4 one{small[5].voffs, f};
  removeblks(&one, 1);
  expect_lists_follow(TEMPVEC_POOL, p);
  place_small(20);
  EXPECT_EQ(small.back().vframe, f);
  // The free half takes one 512 KiB block; the next needs another frame.
  VMREG big1 = reg(BYTE_TYPE, 0x7fff0, 1, TEMPVEC_POOL), big2 = big1;
  place(&big1);
  freeaddr(&big1);
  EXPECT_EQ(big1.vframe, f);
  place(&big2);
  freeaddr(&big2);
  EXPECT_NE(big2.vframe, f);
  expect_lists_follow(TEMPVEC_POOL, p);
  // A block freed in the first page is offered through its lists once the
  // thread's new page is full.
  SORTWORK4 half{big1.voffs, f};
  removeblks(&half, 1);
  expect_lists_follow(TEMPVEC_POOL, p);
  VMREG big3 = reg(BYTE_TYPE, 0x7fff0, 1, TEMPVEC_POOL), big4 = big3;
  place(&big3);
  freeaddr(&big3);
  EXPECT_EQ(big3.vframe, big2.vframe);
  place(&big4);
  freeaddr(&big4);
  EXPECT_EQ(big4.vframe, f);
  expect_lists_follow(TEMPVEC_POOL, big2.vpage);
}

// One thread's placements, growths and removals of blocks in the permanent
// thread-bound pool, set by the seed alone, with a checkpoint inside; it
// ends with small placements in a row, so that its last page's lists may
// still lag at the dismount.
void permanent_pool_sequence(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<VMREG> regs;
  auto fill = [](VMREG& r) {
    for (PELT e = 1; e <= r.physlen; e += 13) putpelt(&r, e, e * 7 + r.physlen);
    putpelt(&r, r.physlen, 0xabc);
  };
  auto place_one = [&](UINT elts) {
    VMREG r{};
    r.pool = CPUVECS_POOL;
    r.vtype = MAP_TYPE;
    r.physlen = elts;
    r.eltsiz = 4;
    r.otype = ATOMIC_TYPE;
    r.regnum = static_cast<REGNUM>(regs.size());
    newblk(&r, 4 + 4 * elts);
    fill(r);
    freeaddr(&r);
    regs.push_back(r);
  };
  for (int op = 0; op < 900; op++) {
    if (op == 450) snapshot(1);
    const UINT k = rng() % 10;
    if (k < 5 || regs.size() < 4) {
      // Now and then a block that leaves the thread's page without room, so
      // that the lists' order decides where the next ones go.
      const UINT shape = rng() % 20;
      place_one(shape < 3 ? 4000 + rng() % 127000 : shape < 5 ? 1 + rng() % 9000 : 1 + rng() % 90);
    } else if (k < 7) {
      VMREG& r = regs[rng() % regs.size()];
      getaddr(&r);
      const UINT n = r.physlen + 1 + rng() % 400;
      expblk(&r, 4 + 4 * n);
      reinterpret_cast<VHDR*>(mdata->pagetable[r.vpage] + r.voffs * 16)->set_length(n);
      r.physlen = n;
      fill(r);
      freeaddr(&r);
    } else {
      const size_t i = rng() % regs.size();
      SORTWORK4 one{regs[i].voffs, regs[i].vframe};
      removeblks(&one, 1);
      regs.erase(regs.begin() + static_cast<long>(i));
    }
  }
  for (UINT i = 0; i < 40; i++) place_one(1 + i % 5);
}

// Every file of a folder by name.
std::map<std::string, std::string> folder_files(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir)) m[e.path().filename()] = read_file(e.path());
  return m;
}

// The thread-bound permanent pool's PP-lists lag behind the page a thread
// places in, catch up when they change for another of its pages, and are
// brought up to date before the disk counts are taken from them: the same
// sequence stores the same database either way, byte for byte (over
// fewer sequences under ThreadSanitizer; its Long twin over more).
TEST_F(AccessTest, LaggingListsStoreTheSameDatabase) { lagging_lists(tsan_size(4u, 3u)); }
TEST_F(AccessTest, LaggingListsStoreTheSameDatabaseLong) {
  SKIP_UNLESS_LONG();
  lagging_lists(24);
}

void AccessTest::lagging_lists(uint32_t seeds) {
  mm_dismount();
  int lagged = 0;
  for (uint32_t seed = 1; seed <= seeds; seed++) {
    std::map<std::string, std::string> stored[2];
    for (int lag = 0; lag < 2; lag++) {
      const std::string dir = dir_.file("s" + std::to_string(seed) + (lag ? "lag" : "old"));
      std::filesystem::create_directory(dir);
      const std::string db = dir + "/db.N00";
      create_database(db);
      // Each run from a cache just laid out (the free and ageing lists decide
      // which pages are stolen, so when records are written), and frames take
      // pages as they are: every page starts from zeros.
      mm_shutdown();
      cache_reset();
      for (PAGE p = 1; p <= mdata->pagecount; p++)
        if (ctl(p).pframe == 0 && !pxrefs_lent(ctl(p).pxrefs)) std::memset(mdata->pagetable[p], 0, MM_PAGESIZE);
      ASSERT_EQ(mm_startup(), 1u);
      mm_set_lagging_lists(lag == 1);
      ASSERT_EQ(mm_mount(db.c_str()), 1);
      quiet_threads();
      bool behind = false;
      std::thread([&] {
        UINT slot = corthr_bind();  // a thread's last pages start afresh
        permanent_pool_sequence(seed);
        for (PAGE p = 1; p <= mdata->pagecount; p++) {
          const FHDR* fh = ctl(p).pframe && !is_hdrframe(ctl(p).pframe) ? resident_fhdr(ctl(p).pframe) : nullptr;
          behind = behind || (fh && fh->m.boffs[0] == CPUVECS_POOL && ppl_behind(p, fh->m.availmap));
        }
        corthr_free(slot);
      }).join();
      if (lag)
        lagged += behind;
      else
        EXPECT_FALSE(behind) << "seed " << seed;
      mm_dismount();
      stored[lag] = folder_files(dir);
    }
    mm_set_lagging_lists(true);
    ASSERT_FALSE(stored[0].empty());
    ASSERT_EQ(stored[0].size(), stored[1].size()) << "seed " << seed;
    for (const auto& [name, bytes] : stored[0]) {
      ASSERT_TRUE(stored[1].count(name)) << name;
      EXPECT_TRUE(bytes == stored[1][name]) << "seed " << seed << ": " << name << " differs";
    }
  }
  EXPECT_GT(lagged, 0);
  ASSERT_GE(mm_mount(path_.c_str()), 0);
}

// A thread marks a header page dirty only once between two of its writes:
// a change after a checkpoint wrote the page (a second asynchronous request
// completes the first without bringing the headers forward, so the page
// stays clean) marks it again, and the next checkpoint stores the change.
TEST_F(AccessTest, HeaderPagesAreMarkedAgainAfterTheyAreWritten) {
  for (bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "a removal" : "a placement");
    VMREG first = reg(MAP_TYPE, 50, 4, CPUVECS_POOL);
    place(&first);
    putpelt(&first, 1, 0x1111);
    freeaddr(&first);
    const FRAME f = first.vframe;
    VMREG kept = reg(MAP_TYPE, 30, 4, CPUVECS_POOL);  // the frame outlives the removal
    place(&kept);
    freeaddr(&kept);
    ASSERT_EQ(kept.vframe, f);
    const PAGE hp = page_of(mdata->hdrtable[hdrndx(f)]);
    EXPECT_TRUE(ctl(hp).pstate & DIRTY_PSTATE);
    snapshot(0);
    snapshot(0);
    ASSERT_EQ(page_of(mdata->hdrtable[hdrndx(f)]), hp);
    EXPECT_FALSE(ctl(hp).pstate & DIRTY_PSTATE);
    VMREG second = reg(MAP_TYPE, 50, 4, CPUVECS_POOL);
    if (removal) {
      SORTWORK4 one{first.voffs, f};
      removeblks(&one, 1);
    } else {
      place(&second);
      putpelt(&second, 1, 0x2222);
      freeaddr(&second);
      ASSERT_EQ(second.vframe, f);
    }
    EXPECT_TRUE(ctl(hp).pstate & DIRTY_PSTATE);
    const UINT map = cached_availmap_of(f);
    snapshot(1);
    // Rolled back to that checkpoint: the stored header holds the change.
    mm_crash();
    restart();
    ASSERT_GT(mm_mount(path_.c_str()), 0);
    EXPECT_EQ(availmap_of(f), map);
    std::vector<SORTWORK4> left{{kept.voffs, f}};
    if (!removal) {
      EXPECT_EQ(getpelt_novec(f, second.voffs, 1), 0x2222u);
      EXPECT_EQ(getpelt_novec(f, first.voffs, 1), 0x1111u);
      left.push_back({first.voffs, f});
      left.push_back({second.voffs, f});
    }
    for (SORTWORK4& one : left) removeblks(&one, 1);
  }
}

TEST_F(AccessTest, FindblkReservesOnePageForABatch) {
  VMREG parent = reg(CMPND_TYPE, 4, 8);
  place(&parent);
  UINT sizes[3] = {40, 300, 2000};
  UINT total = 0;
  for (UINT s : sizes) total += 1u << (size(s) + 3);
  PAGE page = findblk(&parent, DEFAULT_POOL, total);
  ASSERT_NE(page, 0u);
  UINT before = refs(page);
  VMREG kids[3];
  for (int i = 0; i < 3; i++) {
    kids[i] = reg(BYTE_TYPE, sizes[i] - 4, 1);
    kids[i].vpage = page;
    kids[i].vflag = SAMEPAGE_VFLAG;
    place(&kids[i]);
    kids[i].vflag = 0;
    EXPECT_EQ(kids[i].vpage, page);
    EXPECT_EQ(kids[i].vframe, ctl(page).pframe);
  }
  EXPECT_EQ(refs(page), before + 3);
  freeblk(page);
  EXPECT_EQ(refs(page), before + 2);
  for (int i = 0; i < 3; i++) putcmpelt(&parent, i + 1, uelt_child(kids[i].vframe, kids[i].voffs, BYTE_TYPE));
  for (auto& k : kids) freeaddr(&k);
  for (int i = 0; i < 3; i++) {
    UELT e{getcmpelt(&parent, i + 1)};
    EXPECT_EQ(e.frame(), kids[i].vframe);
    EXPECT_EQ(e.offset(), kids[i].voffs);
  }
  freeaddr(&parent);
}

TEST_F(AccessTest, FindblkOfAWholeFrameAndAnUnusedReservation) {
  VMREG p = reg(CMPND_TYPE, 1, 8);
  PAGE page = findblk(&p, DEFAULT_POOL, MM_PAGESIZE);
  FRAME f = ctl(page).pframe;
  VMREG kid = reg(BYTE_TYPE, MM_PAGESIZE - 4, 1);
  kid.vpage = page;
  kid.vflag = SAMEPAGE_VFLAG;
  place(&kid);
  EXPECT_EQ(kid.vframe, f);
  EXPECT_EQ(cached_availmap_of(f), 1u);
  freeblk(page);
  kid.vflag = 0;
  freeaddr(&kid);

  // A reservation nothing was placed in: the new frame is deleted again.
  FRAME fc = framecount();
  page = findblk(&p, CONNECT_POOL, MM_PAGESIZE);
  FRAME g = ctl(page).pframe;
  EXPECT_EQ(g, fc + 1);
  freeblk(page);
  EXPECT_EQ(availmap_of(g), MM_EMPTYMAP);
  EXPECT_EQ(entry_of(g).m.boffs[0], FREE_POOL);
  EXPECT_EQ(mdata->mcnf.freehead, g);
}

// A PP-list that offers a page its own lists and map do not account for
// would offer it on every try: getblk names it at once instead of spinning.
TEST_F(AccessTest, AListOfferingAPageWithoutRoomIsFatalAtOnce) {
  quiet_threads();
  VMREG small = reg(MAP_TYPE, 20, 4, TEMPVEC_POOL);
  place(&small);  // a new frame: free blocks of classes 4 … 16
  VMREG half = reg(BYTE_TYPE, MM_PAGESIZE / 2 - 4, 1, TEMPVEC_POOL);
  place(&half);  // the class-16 block of the same page
  ASSERT_EQ(half.vframe, small.vframe);
  const PAGE page = small.vpage;
  EXPECT_FATAL(
      {
        VMREG r = reg(MAP_TYPE, 20, 4, TEMPVEC_POOL);
        r.otype = ATOMIC_TYPE;
        newblk(&r, bytes_of(r));  // the lists catch up with the page
        {
          // Linked on the class-16 list without the page's lists saying so.
          CorMutexGuard g(MM_PPLMUT + TEMPVEC_POOL);
          PAGE* heads = mdata->pplheads[TEMPVEC_POOL];
          mdata->pplarys[page].ppnext[15] = heads[15];
          if (heads[15]) mdata->pplarys[heads[15]].ppprev[15] = page;
          heads[15] = page;
        }
        VMREG big = reg(BYTE_TYPE, MM_PAGESIZE / 2 - 4, 1, TEMPVEC_POOL);
        big.otype = ATOMIC_TYPE;
        newblk(&big, bytes_of(big));
      },
      "getblk\\(\\): PP-list astray: POOL: 5 class: 16 PAGE: [0-9]+ FRAME: 0x[0-9a-f]+ listed: [0-9a-fx]+");
  freeaddr(&half);
  freeaddr(&small);
}

TEST_F(AccessTest, SamepageWithoutRoomIsFatal) {
  quiet_threads();
  VMREG p = reg(CMPND_TYPE, 1, 8);
  place(&p);  // the frame is no longer empty: no room for a whole frame
  PAGE page = findblk(&p, DEFAULT_POOL, 64);
  VMREG kid = reg(BYTE_TYPE, MM_PAGESIZE - 4, 1);
  kid.vpage = page;
  kid.vflag = SAMEPAGE_VFLAG;
  kid.otype = ATOMIC_TYPE;
  EXPECT_FATAL(newblk(&kid, MM_PAGESIZE), "getblk\\(\\): no room in SAMEPAGE");
  freeblk(page);
  freeaddr(&p);
}

TEST_F(AccessTest, RemoveblksOfAWholeFrameOnDiskReadsNothing) {
  VMREG r = reg(BYTE_TYPE, MM_PAGESIZE - 4, 1);
  place(&r);
  putpelt(&r, 1, 0x77);
  FRAME f = r.vframe;
  freeaddr(&r);
  EXPECT_EQ(availmap_of(f), 1u);
  VMREG later = reg(BYTE_TYPE, 12, 1);  // f is not the last frame: dismount keeps it
  place(&later);
  freeaddr(&later);
  mm_dismount();
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  UBINT reads = mdata->framestats[ST_DATAREADS];
  SORTWORK4 one{0, f};
  removeblks(&one, 1);
  EXPECT_EQ(mdata->framestats[ST_DATAREADS], reads);
  EXPECT_EQ(findpage(f), 0u);
  FHDR e = entry_of(f);
  EXPECT_EQ(e.m.availmap, MM_EMPTYMAP);
  EXPECT_EQ(e.d.after, 0u);
  EXPECT_NE(e.d.before, 0u);  // the checkpoint still names its record
  snapshot(1);
  mm_dismount();
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  EXPECT_EQ(entry_of(f).m.boffs[0], FREE_POOL);
}

TEST_F(AccessTest, RemoveblksFreesBlocksOfOneFrameAndDeletesItWhenEmpty) {
  std::vector<VMREG> regs;
  for (UINT i = 0; i < 5; i++) {
    regs.push_back(reg(MAP_TYPE, 10 + i * 50, 4));
    place(&regs.back());
  }
  FRAME f = regs[0].vframe;
  for (auto& r : regs) {
    ASSERT_EQ(r.vframe, f);
    freeaddr(&r);
  }
  // Out of the cache: removing some blocks reads the frame.
  mm_dismount();
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  UBINT reads = mdata->framestats[ST_DATAREADS];
  std::vector<SORTWORK4> list;
  for (UINT i = 0; i < 3; i++) list.push_back(SORTWORK4{regs[i].voffs, f});
  removeblks(list.data(), 3);
  EXPECT_EQ(mdata->framestats[ST_DATAREADS], reads + 1);
  PAGE p = findpage(f);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(refs(p), 1u);
  MHDR built;
  build_mhdr(&ctl(p), &built);
  unpin(p);
  EXPECT_EQ(built.availmap, availmap_of(f) & MM_AVAILMASK);
  quiet_threads();
  SORTWORK4 again{regs[0].voffs, f};
  EXPECT_FATAL(removeblks(&again, 1), "removeblks\\(\\): FRAME: 0x2 block (0|0x[0-9a-f]+) is free");
  list = {SORTWORK4{regs[3].voffs, f}, SORTWORK4{regs[4].voffs, f}};
  removeblks(list.data(), 2);
  EXPECT_EQ(findpage(f), 0u);
  EXPECT_EQ(availmap_of(f), MM_EMPTYMAP);
}

TEST_F(AccessTest, NextaddrsOfCachedFramesOnlyAgesThem) {
  quiet_threads();
  std::vector<VMREG> regs;
  std::set<PAGE> pages;
  for (int i = 0; i < 3; i++) {
    regs.push_back(reg(BYTE_TYPE, MM_PAGESIZE - 4, 1));
    place(&regs.back());
    pages.insert(regs.back().vpage);
    freeaddr(&regs.back());
  }
  // A fourth frame made last is the youngest page.
  VMREG young = reg(BYTE_TYPE, MM_PAGESIZE - 4, 1);
  place(&young);
  freeaddr(&young);
  UBINT issues = mdata->framestats[ST_RAHISSUES], noque = mdata->framestats[ST_RAHNOQUE];
  FRAME f0 = regs[0].vframe, f1 = regs[1].vframe, f2 = regs[2].vframe;
  std::vector<SORTWORK4> list = {{5, f2}, {2, f0}, {9, f1}, {1, f2}, {4, f0}};
  EXPECT_EQ(nextaddrs(list.data(), 5), 3u);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(mdata->framestats[ST_RAHISSUES], issues + 3);
  EXPECT_EQ(mdata->framestats[ST_RAHNOQUE], noque + 3);
  std::vector<FRAME> got;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(list[i].tid, 0u);
    got.push_back(list[i].eid);
  }
  EXPECT_EQ(got, (std::vector<FRAME>{f0, f1, f2}));
  std::vector<PAGE> aged = aged_pages();
  ASSERT_GE(aged.size(), 3u);
  EXPECT_EQ(std::set<PAGE>(aged.begin(), aged.begin() + 3), pages);
}

TEST_F(AccessTest, NextaddrsQueuesUncachedFramesInRequestOrder) {
  quiet_threads();
  VMREG r = reg(BYTE_TYPE, 100, 1);
  place(&r);
  FRAME cached = r.vframe;
  freeaddr(&r);
  // Frames 900.. are not cached (nor do they exist: nothing reads them).
  std::vector<SORTWORK4> list = {{7, 903}, {3, 901}, {5, cached}, {0, 902}, {4, 904}, {8, 901}, {1, 905}};
  EXPECT_EQ(nextaddrs(list.data(), 7), 6u);
  EXPECT_EQ(queued(), (std::vector<FRAME>{905, 901, 904, 903}));
  // Carried over (902) and cached first, then the queued ones in request order.
  std::vector<FRAME> order;
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(list[i].tid, 0u);
    order.push_back(list[i].eid);
  }
  EXPECT_EQ(order, (std::vector<FRAME>{cached, 902, 905, 901, 904, 903}));

  // Two free slots left: the third request finds the queue full.
  CIRBUF* q = mdata->rahbuf;
  {
    CorMutexGuard g(MM_RAHMUT);
    q->curr = 0;
    q->next = q->end - 2;
    q->cnt = q->end - 2;
  }
  UBINT noque = mdata->framestats[ST_RAHNOQUE];
  list = {{1, 911}, {2, 912}, {3, 913}, {4, 914}};
  EXPECT_EQ(nextaddrs(list.data(), 4), 0u);
  EXPECT_EQ(q->cnt, q->end);
  EXPECT_EQ(mdata->framestats[ST_RAHNOQUE], noque);
  EXPECT_EQ(q->bufp[q->end - 2], 911u);
  EXPECT_EQ(q->bufp[q->end - 1], 912u);
  {
    CorMutexGuard g(MM_RAHMUT);
    q->curr = q->next = q->cnt = 0;
  }
  nextaddr(cached);
  nextaddr(920);
  EXPECT_EQ(queued(), (std::vector<FRAME>{920}));
  EXPECT_EQ(rootframe(), 2u);
  EXPECT_EQ(rootoffset(), 0u);
}

// A parent's element names its child; the child's register has the parent
// `regnum - parent` places before it.
TEST_F(AccessTest, PutcmpeltRereadsAMovedChildThroughItsParents) {
  quiet_threads();
  VMREG regs[3] = {reg(CMPND_TYPE, 4, 8), reg(CMPND_TYPE, 4, 8), reg(CMPND_TYPE, 4, 8)};
  for (REGNUM i = 0; i < 3; i++) {
    regs[i].regnum = i + 10;
    regs[i].parent = i == 0 ? 0 : i + 9;
    regs[i].elt = 2;
    regs[i].vflag = ZERO_VFLAG;
    place(&regs[i]);
    regs[i].vflag = 0;
    if (i) putcmpelt(&regs[i - 1], 2, uelt_child(regs[i].vframe, regs[i].voffs, CMPND_TYPE));
  }
  // Move the middle and the last block inside their frame, as another
  // connection would, and leave the registers with the old places.
  VMREG old[3] = {regs[0], regs[1], regs[2]};
  for (REGNUM i = 1; i < 3; i++) {
    expblk(&regs[i], 1000);
    EXPECT_EQ(regs[i].vframe, old[i].vframe);
    EXPECT_NE(regs[i].voffs, old[i].voffs);
    putcmpelt(&regs[i - 1], 2, uelt_child(regs[i].vframe, regs[i].voffs, CMPND_TYPE));
  }
  VMREG moved[3] = {regs[0], regs[1], regs[2]};
  for (auto& r : regs) freeaddr(&r);
  regs[1].voffs = old[1].voffs;
  regs[2].voffs = old[2].voffs;
  regs[1].vflag = regs[2].vflag = REREAD_VFLAG;

  putcmpelt(&regs[2], 3, UELT{0xabcdef});
  EXPECT_EQ(regs[1].voffs, moved[1].voffs);
  EXPECT_EQ(regs[2].voffs, moved[2].voffs);
  EXPECT_EQ(getpelt_novec(moved[2].vframe, moved[2].voffs, 3), 0xabcdefu);
  MHDR built;
  PAGE p = findframe(moved[2].vframe, 0);
  build_mhdr(&ctl(p), &built);
  unpin(p);
  EXPECT_EQ(built.availmap, availmap_of(moved[2].vframe) & MM_AVAILMASK);

  // An element that no longer names a block.
  putcmpelt(&regs[1], 2, UELT{5});
  regs[2].voffs = old[2].voffs;
  EXPECT_FATAL(putcmpelt(&regs[2], 3, UELT{1}), "regetcmpelt\\(\\): REGNUM: 12 elt 2 of its parent holds no block");
}

TEST_F(AccessTest, BlocksSurviveDismountAndRemount) {
  struct Placed {
    VMREG r;
    UINT w;
  };
  std::vector<Placed> all;
  const POOL pools[] = {DEFAULT_POOL, CONNECT_POOL, VSBYTES_POOL};
  for (UINT i = 0; i < 24; i++) {
    UINT w = 1u << (i % 4);
    Placed pl{reg(MAP_TYPE, 3 + i * 997 % 20000, w, pools[i % 3]), w};
    place(&pl.r);
    for (PELT e = 1; e <= pl.r.physlen; e += 97) putpelt(&pl.r, e, e * 31 + i);
    putpelt(&pl.r, pl.r.physlen, 0x55);
    freeaddr(&pl.r);
    all.push_back(pl);
  }
  UBINT mask[9] = {0, 0xff, 0xffff, 0, 0xffffffff, 0, 0, 0, ~0ULL};
  for (int round = 0; round < 2; round++) {
    mm_dismount();
    ASSERT_GT(mm_mount(path_.c_str()), 0);
    for (UINT i = 0; i < all.size(); i++) {
      VMREG& r = all[i].r;
      // The hint names a page of the last mount: found afresh.
      for (PELT e = 1; e < r.physlen; e += 97) {
        ASSERT_EQ(getpelt(&r, e), (e * 31 + i) & mask[all[i].w]) << i << " " << e;
        ASSERT_EQ(getpelt_novec(r.vframe, r.voffs, e), (e * 31 + i) & mask[all[i].w]);
      }
      EXPECT_EQ(getpelt(&r, r.physlen), 0x55u);
      EXPECT_EQ(pool_of(r.vframe), r.pool);
      VHDR h{getvhdr(&r)};
      EXPECT_EQ(h.length(), r.physlen);
      EXPECT_EQ(h.type(), MAP_TYPE);
    }
  }
}

// Threads place, grow, write, check and remove blocks of their own in
// shared pools at once.
TEST_F(AccessTest, ConnectionsShareFramesSafely) {
  constexpr int kThreads = 4;
  std::vector<std::thread> ts;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    ts.emplace_back([t, &bad] {
      UINT slot = corthr_bind();  // record I/O is bracketed on the thread's slot
      std::mt19937 rng(t + 1);
      std::vector<VMREG> mine;
      auto fill = [&](VMREG& r, UINT salt) {
        for (PELT e = 1; e <= r.physlen; e++) putpelt(&r, e, (e * 7 + salt) & 0xffff);
      };
      auto ok = [&](VMREG& r, UINT salt) {
        for (PELT e = 1; e <= r.physlen; e++)
          if (getpelt(&r, e) != ((e * 7 + salt) & 0xffff)) return false;
        return true;
      };
      for (int op = 0; op < 300; op++) {
        UINT k = rng() % 10;
        if (k < 4 || mine.empty()) {
          VMREG r = reg(MAP_TYPE, 1 + rng() % 2000, 2, (rng() & 1) ? DEFAULT_POOL : CONNECT_POOL);
          r.regnum = static_cast<REGNUM>(mine.size());
          place(&r);
          fill(r, r.physlen);
          freeaddr(&r);
          mine.push_back(r);
        } else if (k < 6) {
          VMREG& r = mine[rng() % mine.size()];
          getaddr(&r);
          UINT n = r.physlen + 1 + rng() % 3000;
          expblk(&r, 4 + 2 * n);
          bad[t] += !ok(r, r.physlen);
          reinterpret_cast<VHDR*>(mdata->pagetable[r.vpage] + r.voffs * 16)->set_length(n);
          r.physlen = n;
          fill(r, n);
          freeaddr(&r);
        } else if (k < 8) {
          size_t i = rng() % mine.size();
          bad[t] += !ok(mine[i], mine[i].physlen);
          SORTWORK4 one{mine[i].voffs, mine[i].vframe};
          removeblks(&one, 1);
          mine.erase(mine.begin() + static_cast<long>(i));
        } else {
          VMREG& r = mine[rng() % mine.size()];
          bad[t] += !ok(r, r.physlen);
        }
      }
      for (auto& r : mine) bad[t] += !ok(r, r.physlen);
      corthr_free(slot);
    });
  }
  for (auto& th : ts) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// Threads place, grow and remove blocks in the permanent thread-bound pool,
// each change wholly in or out of a checkpoint (read-write lock 1 shared, as
// the column layer holds it), while another thread takes checkpoints; after
// a remount every block reads back and no two overlap.
TEST_F(AccessTest, ConnectionsPlaceInThePermanentPoolUnderCheckpoints) {
  constexpr int kThreads = 4;
  struct Block {
    VMREG r;
    UINT salt;
  };
  std::vector<std::vector<Block>> kept(kThreads);
  std::atomic<int> running{kThreads};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++) {
    ts.emplace_back([t, &kept, &running] {
      UINT slot = corthr_bind();
      std::mt19937 rng(t + 11);
      std::vector<Block>& mine = kept[t];
      auto fill = [](VMREG& r, UINT salt) {
        for (PELT e = 1; e <= r.physlen; e++) putpelt(&r, e, (e * 5 + salt) & 0xffffffff);
      };
      for (int op = 0; op < 400; op++) {
        corrwl_rdlock(MM_CACHERWL);
        const UINT k = rng() % 10;
        if (k < 6 || mine.empty()) {
          Block b{reg(MAP_TYPE, 1 + (rng() % 7 == 0 ? rng() % 5000 : rng() % 60), 4, CPUVECS_POOL),
                  static_cast<UINT>(t * 100000 + op)};
          b.r.regnum = static_cast<REGNUM>(mine.size());
          place(&b.r);
          fill(b.r, b.salt);
          freeaddr(&b.r);
          mine.push_back(b);
        } else if (k < 8) {
          Block& b = mine[rng() % mine.size()];
          getaddr(&b.r);
          const UINT n = b.r.physlen + 1 + rng() % 300;
          expblk(&b.r, 4 + 4 * n);
          reinterpret_cast<VHDR*>(mdata->pagetable[b.r.vpage] + b.r.voffs * 16)->set_length(n);
          b.r.physlen = n;
          fill(b.r, b.salt);
          freeaddr(&b.r);
        } else {
          const size_t i = rng() % mine.size();
          SORTWORK4 one{mine[i].r.voffs, mine[i].r.vframe};
          removeblks(&one, 1);
          mine.erase(mine.begin() + static_cast<long>(i));
        }
        corrwl_unlock(MM_CACHERWL);
      }
      corthr_free(slot);
      running--;
    });
  }
  std::thread checkpoints([&running] {
    UINT slot = corthr_bind();
    int taken = 0;
    while (running.load() > 0 || taken < 3) {
      snapshot(1);
      taken++;
      std::this_thread::yield();
    }
    corthr_free(slot);
  });
  for (auto& th : ts) th.join();
  checkpoints.join();
  mm_dismount();
  ASSERT_GT(mm_mount(path_.c_str()), 0);
  std::set<std::pair<FRAME, UINT>> places;
  for (int t = 0; t < kThreads; t++)
    for (const Block& b : kept[t]) {
      EXPECT_TRUE(places.insert({b.r.vframe, b.r.voffs}).second);
      EXPECT_EQ(pool_of(b.r.vframe), UINT{CPUVECS_POOL});
      UINT bad = 0;
      for (PELT e = 1; e <= b.r.physlen; e++) bad += getpelt_novec(b.r.vframe, b.r.voffs, e) != ((e * 5 + b.salt) & 0xffffffff);
      EXPECT_EQ(bad, 0u) << "thread " << t << " block at " << b.r.vframe << ":" << b.r.voffs;
    }
}

// Children that place, grow, shrink, write and remove blocks, killed at a
// record write or by SIGKILL; rollback returns every block to the last
// checkpoint.
using BlockCrashTest = DbTest;

TEST_F(BlockCrashTest, KilledAtRecordWrites) {
  int killed = mm_crash_rounds(dir_.path(), 1, 10, CrashKill::at_write, CrashLoad::blocks);
  EXPECT_GT(killed, 5);
}

TEST_F(BlockCrashTest, KilledBySigkill) {
  int killed = mm_crash_rounds(dir_.path(), 2001, 6, CrashKill::sigkill, CrashLoad::blocks);
  EXPECT_GT(killed, 0);
}

}  // namespace

namespace {

// Every path of the page manager at once for a few seconds; a thread that
// makes no progress for 30 s ends the run with every thread's stack (the
// many-minute form is in the long tests).
TEST_F(AccessTest, StressOfEveryLockPathMakesProgress) {
  mm_set_thread_periods(20000, 5000);
  StressResult r = mm_stress(3.0, 30, 1);
  EXPECT_GT(r.ops, 100u);
  EXPECT_GT(r.checkpoints, 0u);
  EXPECT_EQ(r.bad, 0u);
}

}  // namespace
