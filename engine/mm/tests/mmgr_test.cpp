#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "engine/mm/tests/mm_fixture.h"
#include "engine/tst/harness/tsan_size.h"

namespace {

using Block = std::pair<UINT, UINT>;  // byte offset, class

UINT bytes_of(UINT k) { return 1u << (k + 3); }
uint32_t word_at(PAGE p, UINT off) { return *reinterpret_cast<uint32_t*>(mdata->pagetable[p] + off); }
uint32_t* words(PAGE p, UINT off) { return reinterpret_cast<uint32_t*>(mdata->pagetable[p] + off); }

// Sets of blocks as sorted vectors: the model runs at every step of the
// random sequences, and a tree node for each block was most of their time.
using Blocks = std::vector<Block>;

// Free blocks of a fully merged buddy system holding exactly `alloc`, in
// order of offset.
void decompose(const std::map<UINT, UINT>& alloc, UINT off, UINT k, Blocks* free) {
  UINT sz = bytes_of(k);
  bool hit = false;
  auto it = alloc.lower_bound(off);
  if (it != alloc.end() && it->first < off + sz) hit = true;
  if (it != alloc.begin()) {
    auto pr = std::prev(it);
    if (pr->first + bytes_of(pr->second) > off) hit = true;
  }
  if (!hit) {
    free->push_back({off, k});
    return;
  }
  auto ex = alloc.find(off);
  if (ex != alloc.end() && ex->second == k) return;
  decompose(alloc, off, k - 1, free);
  decompose(alloc, off + sz / 2, k - 1, free);
}

class BuddyTest : public MmTest {
 protected:
  FHDR& fhdr(FRAME f) { return *resident_fhdr(f); }

  // Free blocks as linked from the frame header, with the links checked.
  Blocks listed(PAGE p) {
    Blocks s;
    const MHDR& m = fhdr(ctl(p).pframe).m;
    for (UINT k = 1; k <= 17; k++) {
      uint16_t prev = 0xffff;
      UINT n = 0;
      for (uint16_t b = m.boffs[k]; b != 0xffff && n < 70000; n++) {
        uint32_t w0 = word_at(p, UINT{b} * 16), w1 = word_at(p, UINT{b} * 16 + 4);
        EXPECT_EQ(w0 >> 27, k);
        EXPECT_TRUE(w0 & 0x01000000);
        EXPECT_EQ(w1 & 0xffff, prev);
        s.push_back({UINT{b} * 16, k});
        prev = b;
        b = static_cast<uint16_t>(w0 & 0xffff);
      }
    }
    // As a set: a block linked twice counts once.
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
  }

  void check_frame(PAGE p, const std::map<UINT, UINT>& alloc) {
    FRAME f = ctl(p).pframe;
    const MHDR& m = fhdr(f).m;
    Blocks want;
    decompose(alloc, 0, 17, &want);
    ASSERT_EQ(listed(p), want);
    UINT bits = 0;
    for (auto& b : want) bits |= bytes_of(b.second);
    bool whole = alloc.size() == 1 && alloc.begin()->second == 17;
    EXPECT_EQ(m.availmap, whole ? 1u : bits);
    MHDR built;
    build_mhdr(&ctl(p), &built);
    EXPECT_EQ(built.availmap & MM_AVAILMASK, m.availmap & MM_AVAILMASK);
    for (UINT k = 1; k <= 17; k++) EXPECT_EQ(built.boffs[k], m.boffs[k]) << "class " << k;
    // Pool frame list and PP-lists follow the map.
    UINT v = m.availmap & MM_AVAILMASK;
    bool listed_pool = v >= 16 && v <= 0xfffff;
    EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL] == f, listed_pool);
    for (UINT c = 1; c <= 16; c++) {
      bool on = false;
      for (PAGE q = mdata->pplheads[DEFAULT_POOL][c - 1]; q; q = mdata->pplarys[q].ppnext[c - 1]) on |= q == p;
      EXPECT_EQ(on, (v & bytes_of(c)) != 0) << "class " << c;
    }
  }

  void randomSequences(UINT first, UINT last, int steps);

  // Smallest available class >= demand, 0 when none.
  UINT supply_for(PAGE p, UINT demand) {
    UINT a = fhdr(ctl(p).pframe).m.availmap;
    if (a & MM_EMPTYMAP) return 17;
    for (UINT k = demand; k <= 16; k++)
      if (a & bytes_of(k)) return k;
    return 0;
  }
};

TEST(BlockClass, SizeTable) {
  struct {
    UINT bytes, cls;
  } cases[] = {{1, 1},     {16, 1},    {17, 2},     {32, 2},      {33, 3},       {4096, 9},       {4097, 10},
               {65536, 13}, {65537, 14}, {524288, 16}, {524289, 17}, {0x100000, 17}, {0x100001, 18}};
  for (auto& c : cases) EXPECT_EQ(size(c.bytes), c.cls) << c.bytes;
  for (UINT b = 1; b <= 0x100000; b += 7) {
    UINT k = size(b);
    EXPECT_GE(siz2bytes[k], b);
    EXPECT_LT(siz2bytes[k - 1], b);
  }
  EXPECT_EQ(paras2siz[0], 1);
  EXPECT_EQ(paras2siz[1], 2);
  EXPECT_EQ(paras2siz[2], 3);
  EXPECT_EQ(paras2siz[255], 9);
  EXPECT_EQ(siz2bytes[17], 0x100000u);
}

// Random allocations and frees of seeds first..last, `steps` each, the
// frame checked against the model after every step.
void BuddyTest::randomSequences(UINT first, UINT last, int steps) {
  for (UINT seed = first; seed <= last; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    PAGE p = newframe(DEFAULT_POOL);
    std::map<UINT, UINT> alloc;
    for (int step = 0; step < steps; step++) {
      bool do_alloc = alloc.empty() || rng() % 100 < 55;
      if (do_alloc) {
        UINT d = 1 + std::min<UINT>(16, static_cast<UINT>(std::geometric_distribution<int>(0.3)(rng)));
        if (rng() % 200 == 0) d = 17;
        UINT s = supply_for(p, d);
        if (!s) continue;
        bool special = d == 1 && s == 2 && fhdr(ctl(p).pframe).m.boffs[2] == 0xfffe;
        UINT r = alloc_block(p, d, s);
        UINT off = r & 0xfffff;
        UINT k = special ? 2 : d;
        ASSERT_EQ(off % bytes_of(k), 0u);
        ASSERT_EQ(word_at(p, off), k << 27);
        Blocks fr;
        decompose(alloc, 0, 17, &fr);
        bool inside = false;
        for (auto& b : fr) inside |= b.first <= off && off + bytes_of(k) <= b.first + bytes_of(b.second);
        ASSERT_TRUE(inside) << "step " << step;
        alloc[off] = k;
        EXPECT_EQ((r & 0x100000) != 0, (fhdr(ctl(p).pframe).m.availmap & MM_AVAILMASK) > 15);
      } else {
        auto it = alloc.begin();
        std::advance(it, rng() % alloc.size());
        UINT off = it->first;
        alloc.erase(it);
        UINT empty = free_block(p, off);
        ASSERT_EQ(empty, alloc.empty() ? 1u : 0u);
        if (empty) {
          FRAME f = ctl(p).pframe;
          EXPECT_EQ(fhdr(f).m.availmap, MM_EMPTYMAP);
          pglock_free(p);
          oldframe(f, p);
          EXPECT_EQ(mdata->mcnf.freehead, f);
          EXPECT_EQ(fhdr(f).m.boffs[0], FREE_POOL);
          p = newframe(DEFAULT_POOL);
          EXPECT_EQ(ctl(p).pframe, f);  // taken back from the free-frame list
          continue;
        }
        ctl(p).pxrefs++;
      }
      check_frame(p, alloc);
      if (HasFatalFailure()) return;
    }
    while (!alloc.empty()) {
      UINT off = alloc.begin()->first;
      alloc.erase(alloc.begin());
      if (free_block(p, off) == 0) {
        ctl(p).pxrefs++;
        check_frame(p, alloc);
      }
    }
    FRAME f = ctl(p).pframe;
    pglock_free(p);
    oldframe(f, p);
  }
}

// One thread: under ThreadSanitizer shorter sequences. The twin runs more
// seeds, each three times as long.
TEST_F(BuddyTest, RandomSequencesAgainstAModel) { randomSequences(1, 3, tsan_size(1000, 400)); }

TEST_F(BuddyTest, RandomSequencesAgainstAModelLong) {
  SKIP_UNLESS_LONG();
  randomSequences(1, 8, 3000);
}

TEST_F(BuddyTest, LastThirtyTwoBytesServeASixteenByteRequest) {
  PAGE p = newframe(DEFAULT_POOL);
  FRAME f = ctl(p).pframe;
  std::map<UINT, UINT> alloc;
  for (UINT k = 16; k >= 2; k--) {
    UINT r = alloc_block(p, k, supply_for(p, k));
    alloc[r & 0xfffff] = k;
  }
  EXPECT_EQ(fhdr(f).m.availmap, 0x20u);
  EXPECT_EQ(fhdr(f).m.boffs[2], 0xfffe);
  check_frame(p, alloc);
  UINT r = alloc_block(p, 1, 2);
  EXPECT_EQ(r, 0xfffe0u);  // no room left: no flag
  EXPECT_EQ(word_at(p, 0xfffe0), 2u << 27);
  EXPECT_EQ(fhdr(f).m.availmap, 0u);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], 0u);
  alloc[0xfffe0] = 2;
  check_frame(p, alloc);
  EXPECT_EQ(free_block(p, 0xfffe0), 0u);
  ctl(p).pxrefs++;
  alloc.erase(0xfffe0);
  check_frame(p, alloc);
  pglock_free(p);
}

TEST_F(BuddyTest, WholeFrameBlock) {
  PAGE p = newframe(DEFAULT_POOL);
  FRAME f = ctl(p).pframe;
  EXPECT_EQ(alloc_block(p, 17, 17), 0u);
  EXPECT_EQ(fhdr(f).m.availmap, 1u);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], 0u);
  check_frame(p, {{0, 17}});
  std::vector<BYTE> before(mdata->pagetable[p], mdata->pagetable[p] + 64);
  EXPECT_EQ(free_block(p, 0), 1u);
  EXPECT_EQ(std::vector<BYTE>(mdata->pagetable[p], mdata->pagetable[p] + 64), before);
  EXPECT_EQ(fhdr(f).m.availmap, MM_EMPTYMAP);
  EXPECT_EQ(ctl(p).pxrefs, 1u);  // left for oldframe to drop
  pglock_free(p);
  oldframe(f, p);
  EXPECT_EQ(ctl(p).pstate, FREE_PSTATE);
}

TEST_F(BuddyTest, FreeingInAFullFrameListsItFirst) {
  // One thread that keeps its pages locked across calls the engine makes
  // with none held: no other thread can take part in an inversion.
  CorLockOrderWaiver alone;
  PAGE a = newframe(DEFAULT_POOL);
  FRAME fa = ctl(a).pframe;
  alloc_block(a, 16, 17);
  alloc_block(a, 16, 16);  // full
  PAGE b = newframe(DEFAULT_POOL);
  FRAME fb = ctl(b).pframe;
  alloc_block(b, 3, 17);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], fb);
  EXPECT_EQ(free_block(a, 0x80000), 0u);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], fa);
  EXPECT_EQ(fhdr(fa).fnext, fb);
  EXPECT_EQ(fhdr(fa).fprev, 0u);
  EXPECT_EQ(fhdr(fb).fprev, fa);
  // Middle, head and last removal keep the links.
  PAGE c = newframe(DEFAULT_POOL);
  FRAME fc = ctl(c).pframe;
  alloc_block(c, 5, 17);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], fc);
  alloc_block(a, 16, 16);  // a full again: leaves the middle
  EXPECT_EQ(fhdr(fc).fnext, fb);
  EXPECT_EQ(fhdr(fb).fprev, fc);
  EXPECT_EQ(fhdr(fa).fnext, 0u);
  EXPECT_FATAL(pool_rem(DEFAULT_POOL, fa), "pool_rem\\(\\): not in POOL: 0 FRAME: 0x2 \\(0 0 0x");
  for (PAGE q : {a, b, c}) pglock_free(q);
}

TEST_F(BuddyTest, RebuildRefusesBrokenFrames) {
  PAGE p = newframe(DEFAULT_POOL);
  BYTE* pg = mdata->pagetable[p];
  const CACHE* cp = &ctl(p);
  MHDR m;
  words(p, 0)[0] = 0;
  EXPECT_FATAL(build_mhdr(cp, &m), "build_mhdr\\(\\): blksiz EQ 0: PAGE: 0x2");
  words(p, 0)[0] = 18u << 27;
  EXPECT_FATAL(build_mhdr(cp, &m), "build_mhdr\\(\\): blksiz GE MAX");
  words(p, 0)[0] = 15u << 27;
  words(p, 0x40000)[0] = 16u << 27;
  words(p, 0xc0000)[0] = 16u << 27;
  EXPECT_FATAL(build_mhdr(cp, &m), "build_mhdr\\(\\): bad BHDR: 0x[0-9a-f]+ PAGE: 0x2");
  (void)pg;
  pglock_free(p);
}

TEST_F(BuddyTest, ThreadBoundPoolsScanOnlyTheCallersPages) {
  auto me = static_cast<UINT>(corkey_get(1));
  ctl(3).thrnum = me + 1;
  ctl(4).thrnum = me;
  ctl(5).thrnum = me + 1;
  ppl_adjust(TEMPVEC_POOL, 3, bytes_of(9));
  ppl_adjust(TEMPVEC_POOL, 5, bytes_of(12));
  EXPECT_EQ(ppl_scan(TEMPVEC_POOL, 4), 0u);
  ppl_adjust(TEMPVEC_POOL, 4, bytes_of(10) | bytes_of(4));
  EXPECT_EQ(ppl_scan(TEMPVEC_POOL, 4), 4u);
  EXPECT_EQ(ppl_scan(TEMPVEC_POOL, 11), 0u);
  EXPECT_EQ(ppl_scan(TEMPVEC_POOL, 17), 0u);
  // Ordinary pools answer with the head of the first list with room.
  ppl_adjust(DEFAULT_POOL, 6, bytes_of(9));
  ppl_adjust(DEFAULT_POOL, 7, bytes_of(12));
  EXPECT_EQ(ppl_scan(DEFAULT_POOL, 4), 6u);
  EXPECT_EQ(ppl_scan(DEFAULT_POOL, 10), 7u);
  ppl_adjust(DEFAULT_POOL, 6, 0);
  EXPECT_EQ(ppl_scan(DEFAULT_POOL, 4), 7u);
  // A looping list is reported.
  mdata->pplarys[4].ppnext[3] = 4;
  ctl(4).thrnum = me + 1;
  EXPECT_FATAL(ppl_scan(TEMPVEC_POOL, 4), "ppl_scan\\(\\): corrupted TEMPVEC PP-list");
  ppl_init();
  EXPECT_EQ(ppl_scan(DEFAULT_POOL, 1), 0u);
}

TEST_F(BuddyTest, DiskCountsFollowTheMaps) {
  pdb_adjust(VSINDEX_POOL, bytes_of(3) | bytes_of(16) | 1 | MM_EMPTYMAP, 1);
  pdb_adjust(VSINDEX_POOL, bytes_of(3), 1);
  EXPECT_EQ(mdata->mcnf.pdb[VSINDEX_POOL][2], 2u);
  EXPECT_EQ(mdata->mcnf.pdb[VSINDEX_POOL][15], 1u);
  pdb_adjust(VSINDEX_POOL, bytes_of(3), -1);
  EXPECT_EQ(mdata->mcnf.pdb[VSINDEX_POOL][2], 1u);
  EXPECT_EQ(pdb_scan(CONNECT_POOL, 1), 0u);  // no counts: no walk
  EXPECT_EQ(pdb_scan(VSINDEX_POOL, 17), 0u);
  ppl_adjust(CONNECT_POOL, 7, bytes_of(2) | bytes_of(5));
  ppl_adjust(CONNECT_POOL, 8, bytes_of(2));
  pdb_update();
  EXPECT_EQ(mdata->mcnf.pdb[CONNECT_POOL][1], 2u);
  EXPECT_EQ(mdata->mcnf.pdb[CONNECT_POOL][4], 1u);
}

TEST_F(BuddyTest, DiskScanWalksThePoolFrameList) {
  // One thread that keeps its pages locked across calls the engine makes
  // with none held: no other thread can take part in an inversion.
  CorLockOrderWaiver alone;
  PAGE a = newframe(CONNECT_POOL);
  FRAME fa = ctl(a).pframe;
  alloc_block(a, 10, 17);  // room of classes 10..16
  PAGE b = newframe(CONNECT_POOL);
  FRAME fb = ctl(b).pframe;
  alloc_block(b, 16, 17);
  alloc_block(b, 3, 16);  // room of classes 3..15
  pglock_free(a);
  pglock_free(b);
  mdata->mcnf.pdb[CONNECT_POOL][15] = 1;
  EXPECT_EQ(pdb_scan(CONNECT_POOL, 16), fa);  // b is the head but has no class 16
  EXPECT_EQ(pdb_scan(CONNECT_POOL, 3), fb);
  EXPECT_EQ(pdb_scan(CONNECT_POOL, 2), fb);
  EXPECT_EQ(pdb_scan(CONNECT_POOL, 17), 0u);
}

}  // namespace
