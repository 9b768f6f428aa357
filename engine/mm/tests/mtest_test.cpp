/*
 * Checks, character for character, the text that the page manager's display routines print. Each
 * test builds a small cache state by hand in mdata, through newframe, getpage or plain stores,
 * captures the output with printed() and compares it with literal or computed text. The cases go
 * from an engine not yet started, through a mounted one and a damaged free list, to the display's
 * part in a crash report. Page numbers in the expected text depend on the order of the calls that
 * take pages, so added or reordered calls shift the rows.
 */
#include <sstream>

#include "engine/mm/tests/mm_fixture.h"
#include "engine/tst/terror.h"
#include "engine/tst/tdebug.h"

namespace {

// A blank line in the middle stays as an empty entry, but a final newline adds none: "a\n\nb\n"
// gives three entries. The exact line count in StateWhenMounted relies on this.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Right-aligned in 14 columns, as the display prints its addresses; a changed width here breaks
// every expected line built from it.
std::string ptr(const void* p) {
  char b[64];
  snprintf(b, sizeof b, "%14p", p);
  return b;
}

TEST_F(MmTest, StateBeforeMount) {
  EXPECT_EQ(printed([] { mm_disp(0); }), "MM not started\n");
  mdata->startedf = 1;
  EXPECT_EQ(printed([] { mm_disp(1); }), "MM not mounted\n");
  // The crash report reaches the display through its hooks.
  ASSERT_EQ(tst_hooks.mm_disp, &mm_disp);
  EXPECT_EQ(tst_hooks.pagecount(), 64u);
  EXPECT_EQ(tst_hooks.datasize(), 0x100000u);
  EXPECT_EQ(printed([] { tst_hooks.ver[VER_MM](); }), "      MM:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n");
}

TEST_F(MmTest, StateWhenMounted) {
  MMDATA* m = mdata;
  m->startedf = 1;
  m->mountedf = 1;
  m->mountstate = 2;
  PAGE p = newframe(DEFAULT_POOL);  // header frame 1 and data frame 2
  alloc_block(p, 4, 17);
  pglock_free(p);
  PAGE lone = getpage(0x4005);  // a frame whose header frame is not resident
  pglock_free(lone);
  // Invented values, so that each shows up unmistakably. The count is printed twice in different
  // bases: 0x4002 in the state block and 16386 in the statistics.
  m->mcnf.framecount = 0x4002;
  m->mcnf.freehead = 0x17;
  std::string out = printed([] { mm_disp(0); });
  auto l = lines_of(out);
  std::vector<std::string> want = {
      "",
      "MM STATE",
      "mdata length: " + [] { char b[32]; snprintf(b, sizeof b, "%#14lx", static_cast<unsigned long>(mdata->mdata_len)); return std::string(b); }(),
      "cache length: " + [] { char b[32]; snprintf(b, sizeof b, "%#14lx", static_cast<unsigned long>(mdata->cache_len)); return std::string(b); }(),
      "MM started:                1",
      "MM mounted:                1",
      "mount state:               2",
      "checkpoint:                0",
      "rollback:                  0",
      "CC active:                 0",
      "SW active:                 0",
      "frame count:          0x4002",
      "free  head:             0x17",
      "",
      "CACHE CONTROL",
      "RAH  buffer:  " + ptr(m->rahbuf),
      "cache  hash:  " + ptr(m->cachehash),
      "cache  index: " + ptr(m->cachectl),
      "AGEing list:  " + ptr(m->agelist),
      "PPL listhead: " + ptr(m->pplheads),
      "PPL   arrays: " + ptr(m->pplarys),
      "pageaddr tbl: " + ptr(m->pagetable),
      "header table: " + ptr(m->hdrtable),
      "cache  pages: " + ptr(m->pagetable[1]),
      "header map:   " + ptr(m->hfrmmap),
      "header page:  " + ptr(m->hfrmpage),
      "hicache:      " + ptr(m->hicache),
      "page count:             0x40",
      "youngest: 0x3  oldest: 0x1  1st free: 0x4",
      "",
      "displaying cache from page 0x1 to page 0x40",
      "    pg  frame    x  s    yng    old       ptr_data pool#   avlm",
      "     1      1    1  3      2      0 " + ptr(m->pagetable[1]) + "   0   000000",
      "     2      2    1  3      3      1 " + ptr(m->pagetable[2]) + "   0   0fff80",
      "     3   4005    1  2      0      2 " + ptr(m->pagetable[3]) + "  ERROR: HFRM NOT RESIDENT",
      "",
      "malloc freeblocks",
      "         address  length (in paragraphs)",
  };
  // Fatal on purpose: the loop below indexes l without checking, so a short output must end the
  // test here.
  ASSERT_GE(l.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(l[i], want[i]) << "line " << i;
  size_t i = want.size();
  // The number of free blocks is not fixed, so the expected lines come from walking the live list;
  // i runs on from the fixed part and ends at the blank line after the list.
  for (FREEBLOCK* fb = m->firstfreeblock; fb; fb = fb->next, i++) {
    char b[64];
    snprintf(b, sizeof b, "  %14p  %#x", static_cast<void*>(fb), fb->length);
    ASSERT_LT(i, l.size());
    EXPECT_EQ(l[i], b);
  }
  ASSERT_LT(i + 1, l.size());
  EXPECT_EQ(l[i], "");
  EXPECT_EQ(l[i + 1], "FRAME statistics");
  // The statistics rows start at i + 2, after the blank line and the title, and an ST_ value is
  // the offset of its row. Creates is 1 although two frames came into being: the header frame made
  // along with the data frame is not counted.
  EXPECT_EQ(l[i + 2 + ST_CREATES], "   creates:       1");
  EXPECT_EQ(l[i + 2 + ST_HIWATER], "   hiwater:       2");
  EXPECT_EQ(l[i + 2 + 18], "framecount:   16386");
  EXPECT_EQ(l[i + 2 + 19], "rahbuf: 0 reads[1]: 0 reads[2]: 0");
  EXPECT_EQ(l.size(), i + 2 + 20);

  // With dispf set, unused pages are listed too.
  auto all = lines_of(printed([] { mm_disp(1); }));
  size_t rows = 0;
  for (auto& s : all) {
    unsigned pg, fr, x, st;
    char rest[8];
    // Only a cache row is over 40 characters long and starts with four hex numbers and a further
    // word; titles and free-block lines fail one of the two tests. The 64 rows are the 3 pages in
    // use and 61 unused ones.
    rows += s.size() > 40 && sscanf(s.c_str(), "%6x %6x %4x %2x %7s", &pg, &fr, &x, &st, rest) == 5 ? 1 : 0;
  }
  EXPECT_EQ(rows, 64u);
}

TEST_F(MmTest, CacheTableAndFreeListEdges) {
  // A start of 0 is raised to page 1 while the end stays 0, so the range is empty and just the
  // titles appear. Below, an end of 1000 is cut to the last page, 0x40.
  EXPECT_EQ(printed([] { disp_cache(0, 0); }),
            "displaying cache from page 0x1 to page 0\n"
            "    pg  frame    x  s    yng    old       ptr_data pool#   avlm\n");
  EXPECT_EQ(lines_of(printed([] { disp_cache(5, 1000); }))[0], "displaying cache from page 0x5 to page 0x40");
  FREEBLOCK* fb = mdata->firstfreeblock;
  ASSERT_NE(fb, nullptr);
  // The shortest possible cycle: the block must be listed once and then reported, not followed
  // forever.
  fb->next = fb;
  // The mounted flag alone is enough for the full report; startedf stays unset here.
  mdata->mountedf = 1;
  std::string out = printed([] { mm_disp(0); });
  EXPECT_NE(out.find("         address  length (in paragraphs)\n  " + ptr(fb) + "  "), std::string::npos);
  EXPECT_NE(out.find("corrupted malloc freeblock list\n\nFRAME statistics\n"), std::string::npos);
  const void* bad = nullptr;
  printed([&] { bad = disp_freelist_nl(); });
  EXPECT_EQ(bad, fb);
  // An address that is no free block: the walk has to reject it before reading through it, and
  // returns the bad pointer itself rather than the block that held it.
  fb->next = reinterpret_cast<FREEBLOCK*>(0x1000);
  printed([&] { bad = disp_freelist_nl(); });
  EXPECT_EQ(bad, reinterpret_cast<void*>(0x1000));
}

TEST_F(MmTest, FrameAnalysisLine) {
  PAGE p = newframe(VSBYTES_POOL);
  // The mask keeps the low 20 bits of the result, the block's byte offset in its 1 MiB page.
  UINT a = alloc_block(p, 5, 17) & 0xfffff;   // 256 bytes
  UINT b = alloc_block(p, 9, 9) & 0xfffff;    // 4096 bytes
  auto* w = reinterpret_cast<uint32_t*>(mdata->pagetable[p]);
  // The type goes above the low 20 bits of the block's first word; dividing the byte offset by 4
  // gives the index of that word. The analysis sums bytes by type, hence 0x100 and 0x1000 in
  // separate columns below.
  w[a / 4] |= 5u << 20;   // a map
  w[b / 4] |= 12u << 20;  // a connect vector
  pglock_free(p);
  std::string out = printed([&] { ana_frame('r', p); });
  // 1 MiB - 256 - 4096 bytes are free.
  EXPECT_EQ(out, " readframe(    2      2 3)     2:   " + std::string("fef00      0      0    100      0   1000 0fef00\n"));
  // Page 1 holds the header frame that newframe made first, so it gets a label instead of sums.
  // The letter picks the verb, and an unknown one prints question marks.
  EXPECT_EQ(printed([] { ana_frame('m', 1); }), " makeframe(    1     1 HEADERS)  \n");
  EXPECT_EQ(printed([] { ana_frame('x', 1); }).substr(0, 5), "?????");
}

}  // namespace

namespace {

TEST_F(MmTest, CrashReportCarriesThePageManagerSection) {
  TempDir dir;
  std::string env = "CP:64 DE:1 CDFPATH:" + dir.path();
  mdata->startedf = mdata->mountedf = 1;
  pglock_free(newframe(DEFAULT_POOL));
  EXPECT_FATAL(
      {
        harness_setenv(env.c_str());
        cor::error("mm_test(): report\n");
      },
      "report");
  harness_setenv("CP:64");
  std::string r = read_file(dir.file("noname.cdf"));
  // The row for page 0x40, an unused page, shows that the report lists the whole cache, as mm_disp
  // does with dispf set.
  for (const char* want : {"Cache pages:        64\n", "Page size:          0x100000\n",
                           "      MM:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n", "\nMM STATE\n",
                           "displaying cache from page 0x1 to page 0x40\n", "\n    40      0    0  4 ",
                           "\nFRAME statistics\n"})
    EXPECT_NE(r.find(want), std::string::npos) << want;
  EXPECT_EQ(r.find("CACHE DUMP"), std::string::npos);  // only with DC
}

}  // namespace
