#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/mm/tests/mm_fixture.h"

namespace {

// A mounted database of its own in a private folder, and an empty cache.
class FrameTest : public MmTest {
 protected:
  void SetUp() override {
    MmTest::SetUp();
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 100000);
    c->fcnf.tmpfdrive.avail = 100000;
    c->fcnf.file[0].used = 1;
    path_ = dir_.file("frames.N00");
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, c, FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
    ASSERT_EQ(fm_startup(), 1);
    ASSERT_EQ(fm_mount(path_.c_str(), &mdata->mcnf, 0), 0);
    mdata->startedf = 1;
    mdata->mountedf = 1;
    ppl_init();
  }
  void TearDown() override {
    fm_crash();
    fm_shutdown();
    MmTest::TearDown();
  }

  static FHDR& fhdr(FRAME f) { return *resident_fhdr(f); }

  // A new frame holding one 512 KiB block filled with a pattern of the frame.
  static FRAME make_frame(POOL pool = DEFAULT_POOL) {
    PAGE p = newframe(pool);
    FRAME f = ctl(p).pframe;
    UINT off = alloc_block(p, 16, 17) & 0xfffff;
    EXPECT_EQ(off, 0u);
    std::memset(mdata->pagetable[p] + 4, static_cast<int>(f * 37 + 1), 0x80000 - 4);
    unpin(p);
    return f;
  }
  static bool has_pattern(PAGE p) {
    FRAME f = ctl(p).pframe;
    const BYTE* b = mdata->pagetable[p];
    for (UINT i = 4; i < 0x80000; i += 4099)
      if (b[i] != static_cast<BYTE>(f * 37 + 1)) return false;
    return b[0x80000 - 1] == static_cast<BYTE>(f * 37 + 1);
  }
  static void release_hdr(FHDR* h) { unpin(page_of(h)); }
  // Lets an unpinned frame leave the cache as a steal would.
  static void evict(FRAME f) {
    PAGE p = findpage(f);
    ASSERT_NE(p, 0u);
    ctl(p).pxrefs--;
    swapframe(&ctl(p));
    ctl(p).pxrefs++;
    pglock_free(p);
    oldpage(p);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(FrameTest, FramesSurviveStealsAndHeaderFrameSwaps) {
  // One thread that keeps its pages locked across calls the engine makes
  // with none held: no other thread can take part in an inversion.
  CorLockOrderWaiver alone;
  std::vector<FRAME> frames;
  for (int i = 0; i < 10; i++) frames.push_back(make_frame());
  EXPECT_EQ(frames.front(), 2u);  // a new database: header frame 1, data frame 2
  EXPECT_EQ(framecount(), 11u);
  // Jump to the end of the first range: the next frame opens range 1.
  mdata->mcnf.framecount = MM_HDRFRAMES;
  FRAME f = make_frame();
  EXPECT_EQ(f, MM_HDRFRAMES + 2);
  EXPECT_EQ(framecount(), MM_HDRFRAMES + 2);
  EXPECT_NE(mdata->hdrtable[1], nullptr);
  frames.push_back(f);
  // Enough frames for every page of range 0, its header frame included, to
  // be stolen.
  for (int i = 0; i < 69; i++) frames.push_back(make_frame(i % 2 ? CONNECT_POOL : DEFAULT_POOL));
  EXPECT_GT(mdata->framestats[ST_DATASWAPS], 0u);
  EXPECT_GT(mdata->framestats[ST_HDRWRITES], 0u);
  EXPECT_EQ(mdata->hdrtable[0], nullptr);  // range 0 has left the cache
  EXPECT_NE(mdata->hfrmmap[0], 0u);
  EXPECT_EQ(mdata->mapstate[0] & 1, 1u);

  for (int round = 0; round < 2; round++) {
    for (FRAME fr : frames) {
      PAGE p = findframe(fr, 0);
      ASSERT_NE(p, 0u);
      EXPECT_EQ(ctl(p).pframe, fr);
      EXPECT_TRUE(has_pattern(p)) << "frame " << fr;
      EXPECT_EQ(fhdr(fr).m.availmap, 0x80000u);
      EXPECT_NE(fhdr(fr).d.after, 0u);
      unpin(p);
    }
  }
  EXPECT_GT(mdata->framestats[ST_HDRREADS], 0u);
  EXPECT_GT(mdata->framestats[ST_DATAREADS], 80u);
  EXPECT_EQ(mdata->framestats[ST_HIWATER], MM_HDRFRAMES + 71);
  for (PAGE k = 1; k <= 64; k++)
    if (!is_hdrframe(ctl(k).pframe)) {
      EXPECT_EQ(ctl(k).pxrefs, 0u) << k;
    }

  // With range 0 on disk only, a frame whose list neighbour lies there
  // leaves its pool frame list: the stored header frame is rewritten.
  for (size_t i = 10; i < frames.size(); i++) unpin(findframe(frames[i], 0));
  ASSERT_EQ(mdata->hdrtable[0], nullptr);
  FRAME first1 = MM_HDRFRAMES + 2;
  ASSERT_EQ(fhdr(first1).fnext, frames[9]);
  FRAME prev1 = fhdr(first1).fprev;
  PAGE p = findframe(first1, 0);
  alloc_block(p, 16, 16);  // now full
  unpin(p);
  EXPECT_EQ(mdata->hdrtable[0], nullptr);
  std::vector<FRAME> listed;
  FRAME prev = 0;
  for (FRAME fr = mdata->mcnf.poolheads[DEFAULT_POOL]; fr && listed.size() < 100;) {
    FHDR* h = faulthdr(fr);
    EXPECT_EQ(h->fprev, prev) << fr;
    listed.push_back(fr);
    prev = fr;
    fr = h->fnext;
    release_hdr(h);
  }
  EXPECT_EQ(listed.size(), 10u + 36u - 1u);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), first1), 0);
  FHDR* h9 = faulthdr(frames[9]);
  EXPECT_EQ(h9->fprev, prev1);
  release_hdr(h9);
}

TEST_F(FrameTest, TemporaryFramesUseTemporaryRecords) {
  auto me = static_cast<UINT>(corkey_get(1));
  std::vector<FRAME> frames;
  for (int i = 0; i < 70; i++) frames.push_back(make_frame(TEMPVEC_POOL));
  EXPECT_GT(mdata->framestats[ST_TMPWRITES], 0u);
  EXPECT_EQ(mdata->framestats[ST_TMPWRITES], mdata->framestats[ST_DATAWRITES]);
  for (FRAME f : frames) {
    PAGE p = findframe(f, 0);
    EXPECT_TRUE(has_pattern(p)) << f;
    EXPECT_EQ(ctl(p).thrnum, me);
    unpin(p);
  }
  EXPECT_GT(mdata->framestats[ST_TMPREADS], 0u);
  EXPECT_EQ(mdata->framestats[ST_TMPREADS], mdata->framestats[ST_DATAREADS]);
  // Temporary pools keep no disk counts and no pool frame list.
  for (UINT c = 0; c < 16; c++) EXPECT_EQ(mdata->mcnf.pdb[DEFAULT_POOL][c], 0u);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], 0u);
  PAGE p = findpage(frames.back());
  ASSERT_NE(p, 0u);
  ctl(p).thrnum = 0;
  pglock_free(p);
  EXPECT_FATAL(findframe(frames.back(), 0), "findframe\\(\\): unbound PAGE: ");
  ctl(p).thrnum = 2;
  unpin(findframe(frames.back(), 0));
  EXPECT_EQ(ctl(p).thrnum, me);
  pglock_get(p);
  unpin(p);
}

// At the temporary drive's limit (as on a full disk) a temporary frame is
// not written: it stays in its page, dirty and whole, and steals and big
// buffers pass its page over; once there is room it is written as any.
TEST_F(FrameTest, TemporaryFramesWithoutRoomStayDirtyInTheirPages) {
  fm_fcnf().tmpfdrive.avail = 3;
  std::vector<FRAME> temps;
  for (int i = 0; i < 6; i++) temps.push_back(make_frame(TEMPVEC_POOL));
  std::vector<FRAME> others;
  for (int i = 0; i < 70; i++) others.push_back(make_frame());
  EXPECT_EQ(mdata->framestats[ST_TMPWRITES], 3u);
  UINT resident = 0;
  for (FRAME f : temps) {
    if (fhdr(f).d.after != 0) continue;
    PAGE p = findpage(f);
    ASSERT_NE(p, 0u) << "unwritten temporary frame " << f << " left the cache";
    EXPECT_TRUE(ctl(p).pstate & DIRTY_PSTATE) << f;
    unpin(p);
    resident++;
  }
  EXPECT_EQ(resident, 3u);
  size_t act = 0;
  void* b = bfalloc(64 * size_t{MM_PAGESIZE}, &act);
  EXPECT_LT(act, 64 * size_t{MM_PAGESIZE});
  EXPECT_GT(act, 0u);
  mm_free(b);
  for (FRAME f : temps) {
    PAGE p = findframe(f, 0);
    EXPECT_TRUE(has_pattern(p)) << f;
    unpin(p);
  }
  fm_fcnf().tmpfdrive.avail = 100000;
  // The big buffer's pages came back free: twice the cache steals them all.
  for (int i = 0; i < 140; i++) others.push_back(make_frame());
  EXPECT_EQ(mdata->framestats[ST_TMPWRITES], 6u);
  for (FRAME f : temps) EXPECT_NE(fhdr(f).d.after, 0u) << f;
  for (FRAME f : temps) {
    PAGE p = findframe(f, 0);
    EXPECT_TRUE(has_pattern(p)) << f;
    unpin(p);
  }
}

TEST_F(FrameTest, ShadowRecords) {
  FRAME f = make_frame();
  PAGE p = findframe(f, 0);
  ctl(p).pxrefs--;
  EXPECT_EQ(writeframe(&ctl(p), &fhdr(f), 0), 1u);
  RECORD first = fhdr(f).d.after;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(fhdr(f).d.check, 1u);
  EXPECT_EQ(ctl(p).pstate & DIRTY_PSTATE, 0u);
  ctl(p).pstate |= DIRTY_PSTATE;
  EXPECT_EQ(writeframe(&ctl(p), &fhdr(f), 1), 0u);  // same record, same check
  EXPECT_EQ(fhdr(f).d.after, first);
  // After a checkpoint that took this record, the next write goes elsewhere.
  fhdr(f).d.before = first;
  mdata->mcnf.check = 1;
  EXPECT_EQ(writeframe(&ctl(p), &fhdr(f), 0), 1u);
  EXPECT_NE(fhdr(f).d.after, first);
  EXPECT_EQ(fhdr(f).d.check, 2u);
  pglock_free(p);
}

TEST_F(FrameTest, ReadBackChecksTheFrameHeader) {
  FRAME f = make_frame();
  evict(f);
  EXPECT_EQ(findpage(f), 0u);
  PAGE p = findframe(f, 0);
  EXPECT_TRUE(has_pattern(p));
  unpin(p);
  evict(f);
  fhdr(f).m.boffs[15] = 0x1234;
  EXPECT_FATAL(findframe(f, 0), "readpage\\(\\): FRAME/RECORD mismatch: FRAME: 0x2 RECORD: 0x");
  fhdr(f).m.boffs[15] = 0xffff;
  fhdr(f).m.availmap = 0x80010;
  EXPECT_FATAL(findframe(f, 0), "readpage\\(\\): FRAME/RECORD mismatch");
  fhdr(f).m.availmap = 0x80000;
  fhdr(f).m.boffs[0] = FREE_POOL;
  EXPECT_FATAL(findframe(f, 0), "readpage\\(\\): FREE_POOL: FR: 0x2 R: 0x");
}

TEST_F(FrameTest, InvalidAndUnwrittenFrames) {
  make_frame();
  EXPECT_FATAL(faulthdr(0), "faulthdr\\(\\): invalid FRAME: 0\n");
  EXPECT_FATAL(faulthdr(3), "faulthdr\\(\\): invalid FRAME: 0x3\n");
  mdata->mcnf.framecount = 5;
  EXPECT_EQ(findframe(4, 1), 0u);
  EXPECT_EQ(pglock_tryget(1), 1);  // the header page was released
  pglock_free(1);
  EXPECT_FATAL(findframe(4, 0), "readframe\\(\\): reading FREE FRAME: 0x4");
  PAGE p = newframe(DEFAULT_POOL);
  FRAME f = ctl(p).pframe;
  EXPECT_EQ(f, 6u);
  fhdr(f).d.after = 77;
  EXPECT_FATAL(writeframe(&ctl(p), &fhdr(f), 0), "writeframe\\(\\): EMPTY FRAME: 0x6 has an AFTER: 0x4d \\(BEFORE: 0\\)");
  fhdr(f).d.after = 0;
  ctl(p).pstate &= ~DIRTY_PSTATE;
  unpin(p);
  EXPECT_FATAL(evict(f), "swapframe\\(\\): CLEAN NEW FRAME: 0x6");
}

TEST_F(FrameTest, DeletedFramesAndTheFreeFrameList) {
  FRAME a = make_frame(), b = make_frame(), c = make_frame();
  // c is still referred to by the last checkpoint: it stays off the list.
  fhdr(c).d.before = 99;
  for (FRAME f : {a, b, c}) {
    PAGE p = findframe(f, 0);
    ASSERT_EQ(free_block(p, 0), 1u);
    pglock_free(p);
    oldframe(f, p);
    EXPECT_EQ(findpage(f), 0u);
    EXPECT_EQ(fhdr(f).m.availmap, MM_EMPTYMAP);
    EXPECT_EQ(fhdr(f).d.after, 0u);
  }
  EXPECT_EQ(mdata->mcnf.freehead, b);
  EXPECT_EQ(fhdr(b).fnext, a);
  EXPECT_EQ(fhdr(a).fnext, 0u);
  EXPECT_EQ(fhdr(c).m.boffs[0], DEFAULT_POOL);
  EXPECT_EQ(mdata->framestats[ST_DELETES], 3u);
  // New frames come from the list, head first.
  PAGE p = newframe(VSINDEX_POOL);
  EXPECT_EQ(ctl(p).pframe, b);
  EXPECT_EQ(mdata->mcnf.freehead, a);
  EXPECT_EQ(fhdr(b).m.boffs[0], VSINDEX_POOL);
  alloc_block(p, 17, 17);
  ASSERT_EQ(free_block(p, 0), 1u);
  pglock_free(p);
  oldframe(b, p);

  EXPECT_FATAL(deadframes(2, 2), "deadframes\\(\\): bad cnt: 1");
  deadframes(2, 1);  // drops b (3), keeps a (2)
  EXPECT_EQ(mdata->mcnf.freehead, a);
  fhdr(a).d.before = 5;
  EXPECT_FATAL(deadframes(0, 1), "deadframes\\(\\): bad FREE FRAME: 0x2 A: 0 B: 0x5");
}

TEST_F(FrameTest, ConcurrentFaultInOfMoreFramesThanPages) {
  std::vector<FRAME> frames;
  for (int i = 0; i < 90; i++) frames.push_back(make_frame());
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++) {
    ts.emplace_back([&frames, t] {
      UINT slot = corthr_bind();  // record I/O is bracketed on the thread's slot
      std::mt19937 rng(t + 1);
      for (int i = 0; i < 150; i++) {
        FRAME f = frames[rng() % frames.size()];
        PAGE p = findframe(f, 0);
        EXPECT_EQ(mdata->cachectl[p].pframe, f);
        EXPECT_TRUE(has_pattern(p)) << f;
        unpin(p);
      }
      corthr_free(slot);
    });
  }
  for (auto& th : ts) th.join();
  UINT cached = 0;
  for (PAGE k = 1; k <= 64; k++) {
    FRAME f = ctl(k).pframe;
    if (!f || is_hdrframe(f)) continue;
    cached++;
    EXPECT_EQ(ctl(k).pxrefs, 0u);
    EXPECT_EQ(findpage(f), k);
    unpin(k);
  }
  EXPECT_EQ(ctl(1).pxrefs, cached);  // one reference per cached frame
}

TEST_F(FrameTest, ReadAheadQueue) {
  UINT n = rah_max();
  EXPECT_EQ(n, 8192u);
  for (UINT i = 0; i < n; i++) ASSERT_EQ(enqueframe(i + 1), 0u);
  EXPECT_EQ(enqueframe(99), 1u);
  for (UINT i = 0; i < 10; i++) EXPECT_EQ(dequeframe(), i + 1);
  for (UINT i = 0; i < 10; i++) EXPECT_EQ(enqueframe(100000 + i), 0u);
  EXPECT_EQ(enqueframe(99), 1u);
  for (UINT i = 10; i < n; i++) ASSERT_EQ(dequeframe(), i + 1);
  for (UINT i = 0; i < 10; i++) EXPECT_EQ(dequeframe(), 100000 + i);
  std::thread t([] { EXPECT_EQ(dequeframe(), 4242u); });
  usleep(20000);
  EXPECT_EQ(enqueframe(4242), 0u);
  t.join();
}

TEST_F(FrameTest, BigBufferPushesFramesOut) {
  std::vector<FRAME> frames;
  for (int i = 0; i < 10; i++) frames.push_back(make_frame());
  size_t act = 0;
  void* b = bfalloc(60 * size_t{MM_PAGESIZE}, &act);
  EXPECT_EQ(act, 60 * size_t{MM_PAGESIZE});
  EXPECT_EQ(page_of(b), 2u);  // page 1 holds the referenced header frame
  EXPECT_EQ(mdata->framestats[ST_DATASWAPS], 10u);
  mm_free(b);
  for (FRAME f : frames) {
    PAGE p = findframe(f, 0);
    EXPECT_TRUE(has_pattern(p)) << f;
    unpin(p);
  }
}

}  // namespace
