// The page manager: a cache of 1 MiB pages holding the database's frames,
// buddy blocks inside frames grouped by pool, and the engine's working memory
// lent from the cache. Cache set-up (minit2), pages (mpage), frames and page
// I/O (mframe, mio), blocks and pools (mmgr, mpool), memory (mmalloc),
// statistics and dumps (mtest).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fm/fconfig.h"
#include "engine/mm/mmblock.h"
#include "engine/mm/mmtypes.h"
#include "engine/sort/sort.h"
#include "engine/tst/tmem.h"
#include "engine/vm/vmtypes.h"

static_assert(std::endian::native == std::endian::little,
              "frame headers and blocks are stored in host order, which must be little-endian");

constexpr UINT MM_NPOOLS = 8;
constexpr UINT MM_NLISTPOOLS = 5;  // pools with a frame list and disk counts

constexpr UINT MM_PAGESIZE = 0x100000;
constexpr UINT MM_MINPAGES = 64;
constexpr UINT MM_MAXPAGES = 131072;
constexpr UINT MM_DEFPAGES = 128;
constexpr UINT MM_HDRFRAMES = FM_HDRFRAMES;  // frames described by one header frame
constexpr UINT MM_MAXHDRS = FM_MAXHDRS;      // header frames the header table can hold
constexpr UINT MM_NCLASS = 17;        // size classes 1..17

// pxrefs
constexpr UINT REFS_PXREFS = 0xffff;
constexpr UINT INTRANSIT_PXREFS = 0x10000;
constexpr UINT BIGMALLOC_PXREFS = 0xdd00;
constexpr UINT HEAP_PXREFS = 0xee00;
constexpr UINT BIGBUF_PXREFS = 0xfb00;
constexpr UINT LENT_PXREFS = 0xc000;  // bits every lent-out marker has
inline bool pxrefs_lent(UINT x) { return (x & LENT_PXREFS) == LENT_PXREFS; }

// pstate
constexpr UINT DIRTY_PSTATE = 0x1;
constexpr UINT AGED_PSTATE = 0x2;
constexpr UINT FREE_PSTATE = 0x4;
constexpr UINT HELD_PSTATE = 0x8;

// Numbered locks of the page manager.
constexpr UINT MM_MOUNTMUT = 7;
constexpr UINT MM_AGEMUT = 8;
constexpr UINT MM_FREEMUT = 9;
constexpr UINT MM_MALLOCMUT = 11;
constexpr UINT MM_FAULTMUT = 12;
constexpr UINT MM_FRAMEMUT = 13;
constexpr UINT MM_PDBMUT = 14;
constexpr UINT MM_POOLMUT = 15;
constexpr UINT MM_PPLMUT = 16;  // + pool
constexpr UINT MM_RAHMUT = 23;
constexpr UINT MM_RAHCV = 1;
constexpr UINT MM_MOUNTCV = 2;
constexpr UINT MM_HDRMUT = 24;
constexpr UINT MM_STATMUT = 28;
constexpr UINT MM_CACHERWL = 1;

// One cache line each: a lookup writes its page's reference count, and two
// pages sharing a line would make threads on disjoint frames contend.
struct alignas(64) CACHE {
  UINT pxrefs;
  UINT pstate;
  PAGE pnext;
  PAGE pprev;
  FRAME pframe;
  FRAME poframe;
  PAGE page;
  UINT thrnum;
  // A header page's mark, new at each binding and each write (hdr_written):
  // a thread that marked the page dirty under this mark need not mark it
  // again (dirty_hdrpage).
  UINT hdrmark;
  // The first page of a big buffer lent whole: the pages it keeps for its
  // borrower's work (bflend), given back with it.
  UINT pkeep;
};
static_assert(sizeof(CACHE) == 64);

// A page's frame number and chain link, which findpage's walk without the
// chain lock reads: once the cache is laid out they are written only through
// these (relaxed atomic stores, under the locks that own the fields) and read
// there with the loads.
inline void set_pframe(CACHE& c, FRAME f) { std::atomic_ref<FRAME>(c.pframe).store(f, std::memory_order_relaxed); }
inline void set_pnext(CACHE& c, PAGE p) { std::atomic_ref<PAGE>(c.pnext).store(p, std::memory_order_relaxed); }
inline FRAME load_pframe(CACHE& c) { return std::atomic_ref<FRAME>(c.pframe).load(std::memory_order_relaxed); }
inline PAGE load_pnext(CACHE& c) { return std::atomic_ref<PAGE>(c.pnext).load(std::memory_order_relaxed); }

struct AGEARY {
  PAGE pyoung;
  PAGE pold;
};

using BLKARY = PAGE[16];

// Eight-byte aligned: the page table's pointers follow the array.
struct alignas(8) PPL {
  PAGE ppnext[16];
  PAGE ppprev[16];
  // The map whose class bits the lists show: the frame's own, or an older
  // one while its thread places blocks in it without the lists' mutex
  // (getblk).
  UINT listed;
  // The classes the map lost meanwhile: a class lost and found again goes
  // to the head of its list when the lists catch up, as it would have.
  UINT gone;
};

// Frame header, stored in header frames as it is held in memory.
struct DHDR {
  UINT check;
  RECORD after;
  RECORD before;
  RECORD garbage;
};
struct MHDR {
  UINT availmap;
  uint16_t boffs[18];  // [0]: pool; [k]: first free block of class k, 0xffff none
};
struct FHDR {
  DHDR d;
  MHDR m;
  FRAME fnext;
  FRAME fprev;
};
static_assert(sizeof(DHDR) == 16);
static_assert(sizeof(MHDR) == 40);
static_assert(sizeof(FHDR) == 64);
static_assert(offsetof(FHDR, m.availmap) == 16);
static_assert(offsetof(FHDR, m.boffs) == 20);
static_assert(offsetof(FHDR, fnext) == 56);
static_assert(offsetof(FHDR, fprev) == 60);

constexpr UINT MM_EMPTYMAP = 0x100000;
constexpr UINT MM_AVAILMASK = 0x1ffff0;
constexpr uint16_t MM_NOBLK = 0xffff;
extern const MHDR freeMHDR;

// Read-ahead queue.
struct CIRBUF {
  UINT curr;
  UINT next;
  UINT end;
  UINT cnt;
  FRAME* bufp;
};

// Engine memory heap blocks; lengths in 16-byte paragraphs.
struct MEMBLOCK {
  UINT length;
  BYTE unused[12];
};
struct FREEBLOCK {
  UINT length;
  BYTE unused[20];
  FREEBLOCK* next;
};
static_assert(sizeof(MEMBLOCK) == 16);
static_assert(offsetof(FREEBLOCK, next) == 24);

constexpr UINT MM_NSTATS = 18;
enum : UINT {
  ST_HDRREADS = 0, ST_HDRSWAPS, ST_HDRWRITES, ST_DATAFINDS, ST_CREATES, ST_DELETES, ST_DATAREADS,
  ST_TMPREADS, ST_DATASWAPS, ST_DATAWRITES, ST_SWAPWRITES, ST_TMPWRITES, ST_RAHISSUES, ST_RAHNOQUE,
  ST_RAHREADS, ST_RAHSKIPS, ST_RAHDEADS, ST_HIWATER,
};
extern const char* const framestatname[MM_NSTATS + 1];

struct MMDATA {
  PAGE* cachehash;
  CACHE* cachectl;
  AGEARY* agelist;
  BLKARY* pplheads;
  PPL* pplarys;
  BYTE** pagetable;
  FHDR** hdrtable;
  RECORD* hfrmmap;
  BYTE* hfrmpage;
  char* locache;
  char* hicache;
  CIRBUF* rahbuf;
  corblk* mm_heap;
  FREEBLOCK* firstfreeblock;
  UBINT mdata_len;
  UBINT cache_len;
  UINT hashcount;
  UINT pagecount;
  UINT startedf;
  UINT mountedf;
  UINT checkpointing;
  UINT rollingback;
  UINT cc_thrnum;
  UINT cc_activef;
  UINT sw_thrnum;
  UINT sw_activef;
  UINT ranum[2];
  UINT ra_activef[2];  // a read-ahead thread has started its loop
  UINT mountstate;
  UINT mapstate[64];
  PAGE firstfreepage;
  memconfig mcnf;
  UBINT framestats[MM_NSTATS];
  UINT reads[2];
  UINT disp_empty;
  // Pages mm_malloc holds for the heap and whole-page requests (read and
  // changed through std::atomic_ref).
  UINT malloc_pages;
  // Pages of the big buffers lent out, and the pages those lent whole keep
  // for their borrowers' work (read and changed through std::atomic_ref).
  UINT lent_pages;
  UINT lent_keep;
};

// The page-manager state; null before cacheinit.
extern MMDATA* mdata;

// ---- cache set-up (minit2) ----
struct cachesizing {
  UINT pagecount;
  UINT hashcount;
  UINT chlcount;
};
// Clamps a page count and derives the hash and chain-lock counts.
cachesizing cache_sizing(UINT pages);
// Page count from the settings CP and CS (CS wins), clamped.
UINT cache_pages_setting();
void cacheinit();
void cachefini();
// Puts every page back on the free list and clears the hash, the ageing and
// PP-lists, the header table, the heap and the frame state, as right after
// cacheinit; for tests (lent pages and cached frames are forgotten).
void cache_reset();

// ---- life cycle and service threads (minit2) ----
UINT mm_startup();
void mm_shutdown();
// Frame count, 1 for a new database without frames, or fm_mount's code.
int mm_mount(const char* dbname);
void mm_dismount();
void mm_crash();
void emptycache(UINT crashf);
void mm_threadfini();
void* mm_readahead_thread(void* arg);
void* mm_cleaner_thread(void* arg);
void* mm_swapper_thread(void* arg);
// Test hooks: the cleaner's and the swapper's periods in microseconds (0:
// 60 seconds and 1 second), and a call at the end of each cleaner round with
// the pages written and the round's limit (null: none).
void mm_set_thread_periods(uint64_t cleaner_usec, uint64_t swapper_usec);
void mm_set_cleaner_hook(void (*fn)(UINT written, UINT writemax));

// ---- checkpoints and rollback (mchkpt) ----
UINT snapshot(UINT syncf);
// A synchronous checkpoint in two steps, so that changes go on while it
// writes. snapshot_begin takes the locks snapshot takes, and under them
// chooses the records, copies the pages and makes the commit image (a
// checkpoint of more pages than it copies is written and committed there
// and then, as snapshot(1) does); it returns the checkpoint's number with
// the record-file manager held (fm_hold), so no record is taken or freed
// and no frame read until snapshot_end, on the same thread, has written
// the copies and committed. Between the two that thread takes no lock.
// Changes made after snapshot_begin are not in the checkpoint; a further
// checkpoint, a dismount and an emergency stop wait for snapshot_end.
UINT snapshot_begin();
void snapshot_end();
UINT end_checkpoint();
// Brings a resident header frame's entries forward past the last commit;
// the records they leave are freed now, or, with deferred, appended to it.
void checkhdr(FHDR* hhdr, FRAME hdr, std::vector<RECORD>* deferred = nullptr);
// Waits until no checkpoint is between snapshot_begin and snapshot_end.
void mm_checkpoint_settle();
// The most pages (data, header frames, the header map) snapshot_begin
// copies; a larger checkpoint is written under its locks. Tests set it.
inline constexpr size_t MM_CHECKPOINT_COPIES = 16;
void mm_set_checkpoint_copies(size_t pages);
void updatehdrs();
void rollback();
UINT checkptnum();
UINT checkpoint_in_progress();
UINT checkpt_iocount();
void dismount_checkpoint();
// Writes a backup image of the frames; consistent right after snapshot(1).
UINT backupdb();
// A committed record given up before the next commit; freed once it commits.
void mm_free_after_commit(RECORD record);
size_t mm_held_back_count();
void mm_held_back_clear();

// ---- pages (mpage) ----
inline bool is_hdrframe(FRAME f) { return f != 0 && ((f - 1) & (MM_HDRFRAMES - 1)) == 0; }
inline UINT hdrndx(FRAME f) { return (f - 1) / MM_HDRFRAMES; }
inline FRAME hdrframe_of(FRAME f) { return ((f - 1) & ~(MM_HDRFRAMES - 1)) + 1; }
inline UINT frame_bucket(FRAME f) { return f & (mdata->hashcount - 1); }
inline UINT frame_chlock(FRAME f) { return frame_bucket(f) / 16; }

PAGE getpage(FRAME frame);
// As getpage, 0 where no page can be had.
PAGE trygetpage(FRAME frame);
// The pages no one references now (free, or bound and unreferenced): those
// getpage could still hand out. A snapshot; a page whose lock is held at the
// moment counts as referenced.
UINT mm_idle_pages();
PAGE findpage(FRAME frame);
PAGE youthpage(FRAME frame);
void oldpage(PAGE page);
void agepage(PAGE page);
void deagepage(PAGE page);
void delinkpage(PAGE page);
PAGE getfreepage(PAGE page);
void putfreepage(PAGE page);
// Page holding an address inside the pages (0 outside them).
PAGE page_of(const void* addr);

// ---- frames (mframe) ----
FHDR* faulthdr(FRAME frame);
PAGE findframe(FRAME frame, UINT errokf);
PAGE readframe(FRAME frame, UINT errokf);
void waitpage(const CACHE* cp);
// A page's bytes taken for a later write (a checkpoint's image), in a
// buffer the record-file manager lends for the record (fm_image_lend).
struct PageCopy {
  BYTE* buf = nullptr;  // MM_PAGESIZE bytes
  RECORD record = 0;    // where they go; 0: nothing to write
  bool known = false;   // buf held the record's bytes on disk before the copy
  uint64_t pages[MM_PAGESIZE / 4096 / 64] = {};  // with known: the 4 KiB pages the copy changed
  uint64_t tag = 0;     // the image's: the frame copied, the checkpoint (mm_copy_page)
};
// Takes the bytes of `page` (a cache page, or the header map), which holds
// `frame`, into copy for `record` at checkpoint `check`: into the record's
// image when one is kept, only the 4 KiB pages that differ from it (of
// those the write watch names, when the image was this frame's copy of the
// page at one of the page's last two checkpoints), else whole.
void mm_copy_page(PageCopy* copy, RECORD record, const BYTE* page, FRAME frame, UINT check);

// What the two-step checkpoints since start-up took (benchmarks): their
// images under the locks, and the writes of their records after them.
struct MmCheckpointFigures {
  uint64_t checkpoints = 0, image_ns = 0, write_ns = 0;
};
MmCheckpointFigures mm_checkpoint_figures();

// ---- the write watch of the cache pages (mwatch) ----
// Watches [base, base + len) (whole cache pages) for writes; without the
// kernel's help every page counts as written (nothing else changes).
void mm_watch_start(BYTE* base, size_t len);
void mm_watch_stop();
// A checkpoint copies `page` (holding `frame`) at checkpoint `check` for a
// record whose image is the copy of frame `tag_frame` at `tag_check`:
// `candidates` gets the 4 KiB pages that may differ from that image (all
// unless the image is this page's copy of the frame at one of its last two
// copies), and the watch starts afresh from this copy.
void mm_watch_copied(const BYTE* page, FRAME frame, UINT check, uint64_t tag_frame, UINT tag_check,
                     uint64_t candidates[MM_PAGESIZE / 4096 / 64]);
// Whether the kernel watches (tests); mm_set_write_watch(false) makes every
// page count as written, answering the old setting.
bool mm_write_watched();
bool mm_set_write_watch(bool on);

// Writes a dirty frame to the record its entry chooses (pglf: entered with
// the page lock, released around the transfer); with copy, copies the page
// into copy->buf and names the record instead of writing. 1 when the
// entry changed. A temporary frame that finds its file system full (or the
// temporary drive's limit reached) stays dirty and keeps the record it had;
// *status (when given) is then the error number, else 0.
UINT writeframe(const CACHE* cp, FHDR* fhdr, UINT pglf, PageCopy* copy = nullptr, int* status = nullptr);
void swapframe(const CACHE* cp);
// Writes the dirty temporary data frame of a page about to be stolen (under
// its page lock), before anything of the page changes: false when the write
// found no room, and the page must be passed over. True for every other page.
bool prewrite_temporary(const CACHE* cp);
PAGE newframe(POOL pool);
void oldframe(FRAME frame, PAGE page);
void freeframe(FRAME frame);
void deadframes(FRAME maxframe, UINT cnt);
UINT enqueframe(FRAME frame);
FRAME dequeframe();
UINT rah_max();
// Entry of a frame whose header frame is resident (null when it is not).
FHDR* resident_fhdr(FRAME frame);
// Marks the page of a resident header frame dirty under its page lock,
// unless this thread marked it since it was last written.
void dirty_hdrpage(FRAME frame);
// A header page is bound or is about to be written: the next change of an
// entry in it marks it again. Called under its page lock (or while no one
// changes it) before its contents are read for the write.
void hdr_written(PAGE hp);
void mm_count(UINT stat);
// The page manager's debug switch M with `minor` is at level 1 or more.
bool mm_traced(int minor);

// ---- record I/O (mio) ----
UINT mm_readrecord(RECORD record, void* buf);
void mm_writerecord(RECORD record, const void* buf);
// Writes a header frame or the header map: in place when the record was
// written since the last commit, else into a new record (the old one is
// freed once the next checkpoint has committed); 1 when *record changed.
UINT mm_updaterecord(RECORD* record, const void* buf);
// The record choice of mm_updaterecord without the write.
UINT mm_updatetarget(RECORD* record);
// The last checkpoint has committed (or a database was mounted).
void mm_commit_done();
void readpage(const CACHE* cp, POOL pool, RECORD record);
// 0, or for a temporary pool the error number of a file system without
// room (fm_disk_full): the calling thread's session is then marked disk
// full (col_note_diskfull). Every other failure ends the process.
int writepage(const CACHE* cp, POOL pool, RECORD record);

// ---- blocks (mmgr) and pools (mpool) ----
UINT size(UINT bytes);
extern const BYTE paras2siz[256];
extern const UINT siz2bytes[25];
// With `unlisted`, a thread-bound pool's PP-lists are left behind the map
// (ppl_may_lag); ppl_adjust brings them up to date later.
UINT alloc_block(PAGE page, UINT demand, UINT supply, bool unlisted = false);
UINT free_block(PAGE page, UINT offs);
void build_mhdr(const CACHE* cp, MHDR* mhdrp);
// A pool list's head: changed under mutex 15 with an atomic store, which a
// checkpoint's CONFIG image loads without 15 (end_checkpoint).
inline void set_poolhead(memconfig& mc, POOL pool, FRAME f) {
  std::atomic_ref<FRAME>(mc.poolheads[pool]).store(f, std::memory_order_relaxed);
}
inline FRAME load_poolhead(memconfig& mc, POOL pool) {
  return std::atomic_ref<FRAME>(mc.poolheads[pool]).load(std::memory_order_relaxed);
}
void pool_add(POOL pool, FRAME frame);
void pool_rem(POOL pool, FRAME frame);
void ppl_init();
// Puts the page on the PP-lists of the classes of `avail`, off the others.
void ppl_adjust(POOL pool, PAGE page, UINT avail);
// The page's PP-lists differ from the map `avail` (read under the page's lock).
bool ppl_behind(PAGE page, UINT avail);
PAGE ppl_scan(POOL pool, UINT blksiz);
// Asks the cache for the block at offs of frame where the frame's page is
// found in the page hash without a lock; nothing else.
void mm_prefetch_block(FRAME frame, UINT offs);
// A worker of a parallel batch (on) places its blocks of a shared pool in
// pages of its own while it can; off at its end.
void mm_spread_placements(bool on);
// Another such worker keeps the page (false for a thread that is none).
bool mm_spread_taken(PAGE page);
// The locked page is on a PP-list of the pool, class blksiz … 16, that
// neither its own lists nor its frame account for: a scan would offer it
// for ever.
bool ppl_astray(POOL pool, PAGE page, UINT blksiz);
// Placements in the pool may leave the page's lists behind its map.
bool ppl_may_lag(UINT pool);
// alloc_block left the page's lists behind its map (under the page's lock).
void ppl_left_behind(POOL pool, PAGE page, UINT oldavail, UINT newavail);
// For tests: false keeps the permanent pool's lists up to date at every
// placement, as before they could lag (the stored bytes are the same).
void mm_set_lagging_lists(bool on);
// For tests: the free records a dismount's packing takes and the candidate
// frames it holds at once (0, 0: 16,384 and 32,768).
void mm_set_pack_limits(UINT frecs, UINT pairs);
void pdb_adjust(POOL pool, UINT avail, int incr);
FRAME pdb_scan(POOL pool, UINT blksiz);
void pdb_update();
inline bool pool_temporary(UINT pool) { return pool == TEMPVEC_POOL || pool == FLATREL_POOL; }
inline bool pool_threadbound(UINT pool) { return pool >= CPUVECS_POOL && pool <= FLATREL_POOL; }

// ---- vector storage in frames (maccess): engine/mm/mmblock.h ----

// ---- engine memory (mmalloc) ----
void* mm_malloc(UINT msize);
// As mm_malloc, for memory a caller can do without (a new session's): null
// where no page can be had, or where taking one would leave fewer than
// `reserve` pages to what the engine binds and steals beside the pages
// lent buffers hold and keep.
void* mm_trymalloc(UINT msize, UINT reserve);
void mm_free(void* x);
void freemblock(FREEBLOCK* where, UINT psize);
UINT mm_maxbuf();
void* bfalloc(size_t req, size_t* act);
// A big buffer of all req bytes lent only while the cache keeps `keep`
// unreferenced pages beside it and beside those every buffer lent so keeps
// (counted under mutex 8, so two lends never share them; a new session's
// memory leaves them too, mm_trymalloc), else null: the caller takes
// ordinary memory and the cache keeps what the borrowers' own work binds.
// Freed with mm_free.
void* bflend(size_t req, UINT keep);
// Locks a run of up to *pages unreferenced pages (header pages only with
// `hdrs`: the caller holds mutex 24); *pages becomes its length.
PAGE get_contig_pages(UINT* pages, bool hdrs);

// ---- statistics and dumps (mtest) ----
UINT datasize();
PAGE pagecount();
FRAME framecount();
BYTE* pageaddr(PAGE page);
memconfig* mm_mcnf();
void mm_ver();
void mm_disp(UINT dispf);
void disp_cache(PAGE start, PAGE stopp);
const void* disp_freelist_nl();
void framestats();
void dump_cache();
void ana_frame(UINT ch, PAGE page);
