// The page manager's reports: version line, state display, cache table, heap
// free list, frame statistics, page dump and frame analysis.
#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

// Prints the page manager's state as text through test_print and hands out a few values and
// pointers from mdata. mm_disp gives the widest report: after the scalar state and table addresses
// it runs disp_cache over the whole cache, then disp_freelist_nl, then framestats. dump_cache and
// ana_frame look inside the pages themselves, the first as raw bytes, the second by walking the
// blocks. The one lock taken here is the statistics mutex in framestats; the other reports read
// mdata as it stands at that moment.
const char* const framestatname[MM_NSTATS + 1] = {
    "hdrreads",   "hdrswaps", "hdrwrites", "datafinds", "creates",  "deletes",  "datareads",
    "tmpreads",   "dataswaps", "datawrites", "swapwrites", "tmpwrites", "rahissues", "rahnoque",
    "rahreads",   "rahskips", "rahdeads",  "hiwater",   "framecount"};

UINT datasize() { return MM_PAGESIZE; }
PAGE pagecount() { return mdata->pagecount; }
FRAME framecount() { return mdata->mcnf.framecount; }
// Pages count from 1 and 0 stands for no page. The index is not checked, so the caller passes a
// number from 1 to pagecount().
BYTE* pageaddr(PAGE page) { return mdata->pagetable[page]; }
// Hands out the live configuration, not a copy: a write through the pointer changes what the pools
// and counts work from.
memconfig* mm_mcnf() { return &mdata->mcnf; }

void mm_ver() { tst_verline("MM"); }

// Bounds are clamped to 1..pagecount, so (0, 0xffffffff) shows the whole cache; a start past stopp
// prints just the headings.
void disp_cache(PAGE start, PAGE stopp) {
  MMDATA* m = mdata;
  if (start == 0) start = 1;
  if (stopp > m->pagecount) stopp = m->pagecount;
  test_print("displaying cache from page %#x to page %#x\n", start, stopp);
  test_print("    pg  frame    x  s    yng    old       ptr_data pool#   avlm\n");
  for (PAGE p = start; p <= stopp; p++) {
    const CACHE& c = m->cachectl[p];
    // disp_empty keeps the value of the last mm_disp that got past its mount check, so it also
    // decides what a direct call shows.
    if (!c.pframe && !c.pxrefs && !m->disp_empty) continue;
    char line[TST_LINE];
    int n = cor_sprintf(line, "%6x %6x %4x %2x %6x %6x %14p ", p, c.pframe, c.pxrefs, c.pstate, m->agelist[p].pyoung,
                        m->agelist[p].pold, static_cast<void*>(m->pagetable[p]));
    if (c.pframe) {
      const FHDR* fh = m->hdrtable[hdrndx(c.pframe)];
      if (fh) {
        // Frames count from 1, so frame 1 is entry 0 of its header page and frame MM_HDRFRAMES the
        // last entry; the mask needs MM_HDRFRAMES to be a power of two.
        fh += (c.pframe - 1) & (MM_HDRFRAMES - 1);
        n += cor_sprintf(line + n, "  %1u   ", UINT{fh->m.boffs[0]});
        n += cor_sprintf(line + n, "%06x", fh->m.availmap);
      } else {
        n += cor_sprintf(line + n, " ERROR: HFRM NOT RESIDENT");
      }
    }
    test_print("%s\n", line);
  }
}

// Returns null when the walk reaches the end of the list, otherwise the block at which it stopped.
const void* disp_freelist_nl() {
  MMDATA* m = mdata;
  for (const FREEBLOCK* fb = m->firstfreeblock; fb;) {
    const char* a = reinterpret_cast<const char*>(fb);
    // The range test comes before any field is read, so a stray link is returned without being
    // dereferenced.
    if (a < m->locache || a >= m->hicache) return fb;
    test_print("  %14p  %#x\n", static_cast<const void*>(fb), fb->length);
    // A block linked to itself would keep the walk here forever.
    if (fb->next == fb) return fb;
    fb = fb->next;
  }
  return nullptr;
}

void framestats() {
  CorMutexGuard g(MM_STATMUT);
  MMDATA* m = mdata;
  test_print("\nFRAME statistics\n");
  for (UINT i = 0; i < MM_NSTATS; i++)
    test_print("%10s: %7lu\n", framestatname[i], static_cast<unsigned long>(m->framestats[i]));
  // The name table has one entry more than the counters: the last labels the frame count, which is
  // kept in mcnf.
  test_print("%10s: %7u\n", framestatname[MM_NSTATS], m->mcnf.framecount);
  test_print("rahbuf: %u ", m->rahbuf->cnt);
  for (UINT i = 0; i < 2; i++) test_print("reads[%u]: %u%c", i + 1, m->reads[i], i == 0 ? ' ' : '\n');
}

// A nonzero dispf also lists pages that have neither a frame nor references.
void mm_disp(UINT dispf) {
  MMDATA* m = mdata;
  if (!m->mountedf) {
    test_print("MM not %s\n", m->startedf ? "mounted" : "started");
    return;
  }
  m->disp_empty = dispf;
  test_print("\nMM STATE\n");
  test_print("mdata length: %#14lx\n", static_cast<unsigned long>(m->mdata_len));
  test_print("cache length: %#14lx\n", static_cast<unsigned long>(m->cache_len));
  test_print("MM started:   %14u\n", m->startedf);
  test_print("MM mounted:   %14u\n", m->mountedf);
  test_print("mount state:  %14u\n", m->mountstate);
  test_print("checkpoint:   %14u\n", m->checkpointing);
  test_print("rollback:     %14u\n", m->rollingback);
  test_print("CC active:    %14u\n", m->cc_activef);
  test_print("SW active:    %14u\n", m->sw_activef);
  test_print("frame count:  %#14x\n", m->mcnf.framecount);
  test_print("free  head:   %#14x\n", m->mcnf.freehead);
  test_print("\nCACHE CONTROL\n");
  test_print("RAH  buffer:  %14p\n", static_cast<void*>(m->rahbuf));
  test_print("cache  hash:  %14p\n", static_cast<void*>(m->cachehash));
  test_print("cache  index: %14p\n", static_cast<void*>(m->cachectl));
  test_print("AGEing list:  %14p\n", static_cast<void*>(m->agelist));
  test_print("PPL listhead: %14p\n", static_cast<void*>(m->pplheads));
  test_print("PPL   arrays: %14p\n", static_cast<void*>(m->pplarys));
  test_print("pageaddr tbl: %14p\n", static_cast<void*>(m->pagetable));
  test_print("header table: %14p\n", static_cast<void*>(m->hdrtable));
  // Entry 1 is the start of the page area, the base from which page_of computes page numbers.
  test_print("cache  pages: %14p\n", static_cast<void*>(m->pagetable[1]));
  test_print("header map:   %14p\n", static_cast<void*>(m->hfrmmap));
  test_print("header page:  %14p\n", static_cast<void*>(m->hfrmpage));
  test_print("hicache:      %14p\n", static_cast<void*>(m->hicache));
  test_print("page count: %#16x\n", m->pagecount);
  test_print("youngest: %#x  oldest: %#x  1st free: %#x\n", m->agelist[0].pyoung, m->agelist[0].pold,
             m->firstfreepage);
  test_print("\n");
  disp_cache(1, m->pagecount);
  test_print("\n");
  test_print("malloc freeblocks\n         address  length (in paragraphs)\n");
  if (disp_freelist_nl()) test_print("corrupted malloc freeblock list\n");
  framestats();
}

void dump_cache() {
  MMDATA* m = mdata;
  test_print("\nCACHE DUMP");
  for (PAGE p = 1; p <= m->pagecount; p++) {
    test_print("\nPAGE %u\n", p);
    db(m->pagetable[p], MM_PAGESIZE);
  }
}

void ana_frame(UINT ch, PAGE page) {
  MMDATA* m = mdata;
  const char* start = ch == 'r' ? " read" : ch == 'w' ? "write" : ch == 'm' ? " make" : "?????";
  if (page > m->pagecount) page = m->pagecount;
  const CACHE& c = m->cachectl[page];
  char line[TST_LINE];
  // Header frames hold an array of FHDR, not blocks, so the walk below would misread them.
  if (is_hdrframe(c.pframe)) {
    cor_sprintf(line, "%sframe(%5x %5x HEADERS)  ", start, page, c.pframe);
    test_print("%s\n", line);
    return;
  }
  // 8 lies outside the POOL values; together with an all-ones map it shows that no header was
  // resident for the frame.
  UINT pool = 8, avail = 0xffffffff;
  if (const FHDR* fh = resident_fhdr(c.pframe)) {
    pool = fh->m.boffs[0];
    avail = fh->m.availmap;
  }
  // Sums: free and other kinds, bit vectors, byte vectors, maps, compound,
  // connect; the kind is the type field of the block's vector header.
  UINT sums[6] = {};
  UINT allocated = 0;
  const BYTE* pg = m->pagetable[page];
  // Blocks lie back to back, each giving its own size in its first word. For 0x18200000 the top
  // five bits give k = 3, so 1 << 6 = 64 bytes; the type field is 2, so 64 is added to sums[2] and
  // the walk moves on 64 bytes.
  for (UINT off = 0; off < MM_PAGESIZE;) {
    uint32_t w = *reinterpret_cast<const uint32_t*>(pg + off);
    UINT k = w >> 27;
    // Without a valid class there is no size to step by, so the walk ends and the sums cover just
    // the blocks before this one.
    if (k < 1 || k > MM_NCLASS) break;
    UINT bytes = 1u << (k + 3);
    UINT slot = 0;
    if (!(w & 0x01000000)) {
      allocated++;
      switch ((w >> 20) & 0xf) {
        case 1: slot = 1; break;   // bit vector
        case 2: slot = 2; break;   // byte vector
        case 5: slot = 3; break;   // map
        case 9: slot = 4; break;   // compound
        case 12: slot = 5; break;  // connect
        // Still counted as allocated, but its bytes join the free ones in sums[0].
        default: break;
      }
    }
    sums[slot] += bytes;
    off += bytes;
  }
  cor_sprintf(line, "%sframe(%5x %6x %1u) %5u:  ", start, page, c.pframe, pool, allocated);
  test_print("%s%6x %6x %6x %6x %6x %6x %06x\n", line, sums[0], sums[1], sums[2], sums[3], sums[4], sums[5], avail);
}
