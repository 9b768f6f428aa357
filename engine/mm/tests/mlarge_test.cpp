// Databases of more than one header range and past the packing limits, and
// restore of a backup image as a restoring tool completes it. Such databases
// stay cheap: frames without a block are never written, frames filled by one
// block are deleted without being read, and sparse transfers store only what
// precedes a record's trailing zeros.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "engine/fs/pops.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/iofault.h"

namespace {

// Scans every transferred record: kept out of the sanitizers' checks, which
// would cost more than the scan itself.
__attribute__((no_sanitize("address", "undefined"))) bool all_zero(const BYTE* b, size_t n) {
  using vec = uint64_t __attribute__((vector_size(16)));
  // Unaligned loads: not every compiler lowers a vector type's alignment.
  const auto at = [b](size_t k) {
    vec v;
    __builtin_memcpy(&v, b + k, sizeof v);
    return v;
  };
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    vec x = (at(i) | at(i + 16)) | (at(i + 32) | at(i + 48)) |
            ((at(i + 64) | at(i + 80)) | (at(i + 96) | at(i + 112)));
    if ((x[0] | x[1]) != 0) return false;
  }
  for (; i < n; i++)
    if (b[i]) return false;
  return true;
}

std::mutex& sparse_mutex() {
  static std::mutex m;
  return m;
}

// Reads a file's holes as zeros without reading them (the kernel would fill
// its page cache with zero pages) and reads its data where there is some.
bool sparse_read(int fd, BYTE* out, size_t n, int64_t off, ssize_t* result) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  int64_t end = std::min<int64_t>(off + static_cast<int64_t>(n), st.st_size);
  int64_t pos = off;
  while (pos < end) {
    off_t data = lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
    if (data < 0 && errno != ENXIO) return false;
    int64_t to = data < 0 ? end : std::min<int64_t>(data, end);
    std::memset(out + (pos - off), 0, static_cast<size_t>(to - pos));
    pos = to;
    if (pos >= end) break;
    off_t hole = lseek(fd, static_cast<off_t>(pos), SEEK_HOLE);
    if (hole < 0) return false;
    to = std::min<int64_t>(hole, end);
    auto len = static_cast<size_t>(to - pos);
    if (::pread(fd, out + (pos - off), len, static_cast<off_t>(pos)) != static_cast<ssize_t>(len)) return false;
    pos = to;
  }
  *result = static_cast<ssize_t>(std::max<int64_t>(end - off, 0));
  return true;
}

// A write that leaves its trailing zero blocks as holes.
bool sparse_write(int fd, const BYTE* b, size_t n, int64_t off, ssize_t* result) {
  constexpr size_t BLK = 4096;
  size_t used = n;
  while (used > 0) {
    size_t from = (used - 1) / BLK * BLK;
    if (!all_zero(b + from, used - from)) break;
    used = from;
  }
  if (used == n) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  auto end = static_cast<off_t>(off + static_cast<int64_t>(n));
  if (st.st_size < end && ftruncate(fd, end) != 0) return false;
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(off + static_cast<int64_t>(used)),
                static_cast<off_t>(n - used)) != 0)
    return false;
  if (used > 0 && ::pwrite(fd, b, used, static_cast<off_t>(off)) != static_cast<ssize_t>(used)) return false;
  *result = static_cast<ssize_t>(n);
  return true;
}

// Record transfers of databases that are mostly holes, and no flushes: what
// a file then holds and reads back is byte for byte what plain transfers
// give; only durability, not checked here, is given up.
bool sparse_io(int op, int fd, const void* buf, size_t n, int64_t off, ssize_t* result) {
  if (op == IOF_FLUSH) {
    *result = 0;
    return true;
  }
  if (n == 0 || (op != IOF_READ && op != IOF_WRITE)) return false;
  // Growing a file and punching its old contents must not interleave with
  // another thread's transfers on the same file.
  std::lock_guard<std::mutex> g(sparse_mutex());
  if (op == IOF_READ) return sparse_read(fd, static_cast<BYTE*>(const_cast<void*>(buf)), n, off, result);
  return sparse_write(fd, static_cast<const BYTE*>(buf), n, off, result);
}

// Sparse transfers that end the process at the record write iofault_arm
// plans (a killed process leaves its writes to the kernel: no flush needed).
bool sparse_io_until_killed(int op, int fd, const void* buf, size_t n, int64_t off, ssize_t* result) {
  if (op == IOF_WRITE && iofault_hook(op, fd, buf, n, off, result)) return true;
  return sparse_io(op, fd, buf, n, off, result);
}

off_t file_size(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

UINT record_count() {
  UINT pagesiz, records, frees, frames;
  fm_db_sizes(&pagesiz, &records, &frees, &frames);
  return records;
}

class LargeDbTest : public DbTest {
 protected:
  // The packing's limits as given: the frames in the `frecs` highest
  // records move, of more candidates than `pairs`.
  void packing_moves_highest(UINT frecs, UINT pairs);
  void SetUp() override {
    DbTest::SetUp();
    fs_set_io_hook(sparse_io);
    // The swapper stays idle: it may write the page of a frame without a
    // block (grow_empty), which leaves it clean without a record, and a
    // steal then refuses such a frame. The system never leaves a frame
    // without a block unpinned.
    mm_set_thread_periods(0, uint64_t{3600} * 1'000'000);
  }
  void TearDown() override {
    DbTest::TearDown();
    fs_set_io_hook(nullptr);
    mm_set_pack_limits(0, 0);
  }

  // Frames without a block up to frame `upto`: empty, so neither a steal
  // nor a checkpoint writes them. A checkpoint takes an empty frame without
  // a record for a free one: they are deleted before the next checkpoint
  // (drop_empty), as the system deletes a frame whose last block goes.
  static void grow_empty(FRAME upto) {
    while (framecount() < upto) unpin(newframe(DEFAULT_POOL));
  }
  static void drop_empty(FRAME from, FRAME to) {
    for (FRAME f = to; f >= from; f--) {
      if (is_hdrframe(f)) continue;
      FHDR e = entry_of(f);
      if (e.m.boffs[0] != FREE_POOL && (e.m.availmap & MM_AVAILMASK) == MM_EMPTYMAP && e.d.after == 0) remove_frame(f);
    }
  }
  // A frame filled by one block, (frame, ver) at its start and zeros after.
  static FRAME make_whole(UINT ver) {
    PAGE p = newframe(DEFAULT_POOL);
    FRAME f = ctl(p).pframe;
    EXPECT_EQ(alloc_block(p, MM_NCLASS, MM_NCLASS), 0u);
    BYTE* b = mdata->pagetable[p];
    std::memset(b + 4, 0, MM_PAGESIZE - 4);
    std::memcpy(b + 4, &f, sizeof f);
    std::memcpy(b + 8, &ver, sizeof ver);
    unpin(p);
    return f;
  }
  // The version stamped in a frame made by make_whole, or -1.
  static int whole_version(FRAME f) {
    PAGE p = findframe(f, 0);
    const BYTE* b = mdata->pagetable[p];
    FRAME got;
    UINT ver;
    std::memcpy(&got, b + 4, sizeof got);
    std::memcpy(&ver, b + 8, sizeof ver);
    bool rest = all_zero(b + 12, 4096 - 12) && all_zero(b + MM_PAGESIZE - 4096, 4096);
    unpin(p);
    return got == f && rest ? static_cast<int>(ver) : -1;
  }
  // Deletes a frame as the vector layer does once its blocks are free: a
  // cached one after freeing its block, an uncached one that is empty or
  // filled by one block without reading it, any other after reading it.
  static void remove_frame(FRAME f) {
    FHDR e = entry_of(f);
    bool empty = (e.m.availmap & MM_AVAILMASK) == MM_EMPTYMAP;
    cormut_lock(MM_FAULTMUT);
    PAGE p = findpage(f);
    if (p) {
      cormut_unlock(MM_FAULTMUT);
      if (!empty) {
        ASSERT_EQ(free_block(p, 0), 1u);
      }
      pglock_free(p);
      oldframe(f, p);
      return;
    }
    if (empty || (e.m.availmap & 1)) {
      cormut_lock(MM_FRAMEMUT);
      pglock_free(page_of(faulthdr(f)));  // oldframe drops the reference
      cormut_unlock(MM_FRAMEMUT);
      oldframe(f, 0);
      cormut_unlock(MM_FAULTMUT);
      return;
    }
    cormut_unlock(MM_FAULTMUT);
    delete_frame(f);
  }

  // Records named by frames, header frames and the header map.
  static std::vector<RECORD> named_records() {
    std::vector<RECORD> named;
    FRAME fc = framecount();
    for (FRAME f = 2; f <= fc; f++) {
      if (is_hdrframe(f)) continue;
      FHDR e = entry_of(f);
      if (e.d.after) named.push_back(e.d.after);
      if (e.d.before && e.d.before != e.d.after) named.push_back(e.d.before);
    }
    for (UINT r = 0; fc && r <= hdrndx(fc); r++) named.push_back(mdata->hfrmmap[r]);
    if (mdata->mcnf.hfrmmap[0]) named.push_back(mdata->mcnf.hfrmmap[0]);
    std::sort(named.begin(), named.end());
    return named;
  }
  // No record is named twice, named and free, or beyond the database. Given
  // the database's data file 0 (`db`), right after a clean mount: every
  // record is also named, free or a home of the free-record structure, the
  // current one or the one the CONFIG record on disk names (until the next
  // commit); the structure's list fits one page here.
  static void expect_records_sound(const char* when, const std::string& db = "") {
    std::vector<RECORD> named = named_records();
    auto dup = std::adjacent_find(named.begin(), named.end());
    EXPECT_EQ(dup, named.end()) << when << ": record " << (dup == named.end() ? 0 : *dup) << " named twice";
    EXPECT_EQ(std::count(named.begin(), named.end(), 0u), 0) << when << ": a header frame without a record";
    std::vector<RECORD> frees = fm_frs_list();
    std::vector<RECORD> both;
    std::set_intersection(named.begin(), named.end(), frees.begin(), frees.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << when << ": record " << both.front() << " named and free";
    UINT rc = record_count();
    EXPECT_TRUE(named.empty() || named.back() <= rc) << when << ": record " << named.back() << " beyond " << rc;
    EXPECT_TRUE(frees.empty() || frees.back() <= rc) << when << ": free record " << frees.back() << " beyond " << rc;
    if (db.empty()) return;
    FrsState st = fm_frs_state();
    ASSERT_LT(st.numfrecs, FM_FRS_CAPACITY);
    std::vector<RECORD> all = named;
    all.insert(all.end(), frees.begin(), frees.end());
    if (st.ixflag == 1) all.push_back(st.ixrec0);
    all.push_back(st.pagehome);
    std::vector<uint64_t> cnf(FM_RECSIZE / 8);
    int fd = open(db.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, cnf.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
    const fileconfig& stored = reinterpret_cast<const wdbconfig*>(cnf.data())->fcnf;
    all.push_back(stored.ixval);
    all.push_back(stored.pageval);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (!all.empty() && all.front() == 0) all.erase(all.begin());
    std::vector<RECORD> lost;
    for (RECORD r = 1, i = 0; r <= rc; r++) {
      if (i < all.size() && all[i] == r)
        i++;
      else
        lost.push_back(r);
    }
    EXPECT_TRUE(lost.empty()) << when << ": " << lost.size() << " records neither named, free nor homes, from "
                              << lost.front();
  }
};

constexpr FRAME HDR1 = MM_HDRFRAMES + 1;  // header frame of the second range

class TrimTest : public LargeDbTest {
 protected:
  // Frames 2..6 in use; the rest of the first range and the whole second
  // range (up to HDR1 + 48) free. The second range's 40 data frames and its
  // header frame had records at a checkpoint; the data frames keep theirs
  // until two more checkpoints have passed. Returns the record count at the
  // first checkpoint.
  UINT build() {
    EXPECT_EQ(mm_mount(path_.c_str()), 1);
    for (UINT i = 0; i < 5; i++) model_[make_frame(1)] = 1;
    grow_empty(MM_HDRFRAMES);
    for (UINT i = 0; i < 40; i++) range1_.push_back(make_whole(2));  // the first makes header frame HDR1
    EXPECT_EQ(range1_.front(), HDR1 + 1);
    grow_empty(HDR1 + 48);
    drop_empty(7, HDR1 + 48);
    snapshot(1);
    EXPECT_NE(mdata->hfrmmap[1], 0u);
    for (FRAME f : range1_) EXPECT_NE(entry_of(f).d.after, 0u);
    UINT records = record_count();
    for (FRAME f : range1_) remove_frame(f);
    snapshot(1);
    snapshot(1);
    for (FRAME f : {FRAME{7}, FRAME{MM_HDRFRAMES}, HDR1 + 1, HDR1 + 48}) EXPECT_EQ(pool_of(f), UINT{FREE_POOL}) << f;
    return records;
  }
  void expect_model() {
    for (auto [f, v] : model_) ASSERT_EQ(version_of(f, model_), static_cast<int>(v)) << "frame " << f;
  }
  void killedDismounts(uint64_t stride);

  std::map<FRAME, UINT> model_;
  std::vector<FRAME> range1_;
};

// The dismount drops the free second range (header frame, map entry,
// records) and the free frames of the first range above frame 6; the range
// grows back later from a fresh header frame.
TEST_F(TrimTest, DismountDropsAWholeFreeHeaderRange) {
  UINT records_full = build();
  ASSERT_FALSE(HasFailure());
  RECORD hdr1rec = mdata->hfrmmap[1];
  RECORD maprec = mdata->mcnf.hfrmmap[0];
  expect_records_sound("before the dismount");
  mm_dismount();

  // The second range's header frame and map entry are gone, its records
  // were released and the database shrank past them.
  ASSERT_EQ(mm_mount(path_.c_str()), 6);
  EXPECT_EQ(mdata->hfrmmap[1], 0u);
  EXPECT_NE(mdata->mcnf.hfrmmap[0], maprec);
  EXPECT_EQ(mdata->hdrtable[1], nullptr);
  EXPECT_EQ(mdata->mcnf.freehead, 0u);
  UINT records_trimmed = record_count();
  EXPECT_LT(records_trimmed + 30, records_full);
  EXPECT_EQ(file_size(path_), off_t{records_trimmed + 1} * FM_RECSIZE);
  std::vector<RECORD> named = named_records();
  EXPECT_FALSE(std::binary_search(named.begin(), named.end(), hdr1rec));
  expect_model();
  expect_records_sound("after the remount", path_);

  // The range grows back from a fresh header frame.
  PAGE p = newframe(DEFAULT_POOL);
  EXPECT_EQ(ctl(p).pframe, 7u);
  unpin(p);
  grow_empty(MM_HDRFRAMES);
  FRAME back = make_whole(3);
  ASSERT_EQ(back, HDR1 + 1);
  drop_empty(7, MM_HDRFRAMES);
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(HDR1 + 1));
  EXPECT_NE(mdata->hfrmmap[1], 0u);
  EXPECT_EQ(whole_version(back), 3);
  expect_model();
  expect_records_sound("after the range grew back", path_);
  mm_dismount();
}

// The same dismount killed at every third of its record writes (the twin:
// at each in turn; 24 in all, 7 before the commit): the remount rolls back
// to the last commit, before or after the trimming, and finds the same
// contents; a header record is never reused before the commit that drops
// its range.
TEST_F(TrimTest, DismountTrimmingARangeKilledAtEachWrite) { killedDismounts(3); }

TEST_F(TrimTest, DismountTrimmingARangeKilledAtEachWriteLong) {
  SKIP_UNLESS_LONG();
  killedDismounts(1);
}

// Kills at writes 1, 1 + stride, ...: a kill before the write at odd
// counts, after it at even ones.
void TrimTest::killedDismounts(uint64_t stride) {
  build();
  ASSERT_FALSE(HasFailure());
  mm_crash();  // on disk: the last checkpoint, not dismounted
  std::string saved = dir_.file("saved");
  std::filesystem::copy_file(path_, saved);
  bool finished = false;
  int before_commit = 0, after_commit = 0;
  for (uint64_t at = 1; !finished && at < 100; at += stride) {
    SCOPED_TRACE("killed at write " + std::to_string(at));
    std::filesystem::copy_file(saved, path_, std::filesystem::copy_options::overwrite_existing);
    int rc = crash_fork([&] {
      fs_set_io_hook(sparse_io_until_killed);
      if (mm_mount(path_.c_str()) < 0) _exit(4);
      IoPlan plan;
      plan.at = at;
      plan.fault = (at & 1) ? IoFault::crash : IoFault::crash_after;
      iofault_arm(plan);
      mm_dismount();
      _exit(0);
    });
    ASSERT_TRUE(rc == 0 || rc == IOF_CRASH_EXIT) << "child ended with " << rc;
    finished = rc == 0;
    int fc = mm_mount(path_.c_str());
    ASSERT_TRUE(fc == 6 || fc == static_cast<int>(HDR1 + 48)) << "frame count " << fc;
    expect_model();
    if (fc > 6) {
      before_commit++;
      EXPECT_NE(mdata->hfrmmap[1], 0u);
      for (FRAME f : range1_) ASSERT_EQ(pool_of(f), UINT{FREE_POOL}) << "frame " << f;
    } else {
      EXPECT_EQ(mdata->hfrmmap[1], 0u);
      after_commit += !finished;
    }
    expect_records_sound("after the crash");
    mm_dismount();
    ASSERT_EQ(mm_mount(path_.c_str()), 6);
    expect_model();
    EXPECT_EQ(mdata->hfrmmap[1], 0u);
    expect_records_sound("after a clean dismount");  // a crash may lose space, never data
    mm_dismount();
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(before_commit, 0);
  EXPECT_GT(after_commit, 0);
}

// The thread that a lock-order test watches, and the first lock it found
// taken (kind * 1,000,000 + number; -1: none yet).
thread_local bool t_watched;
std::atomic<long> watched_wait{-1};
void note_watched_wait(UINT kind, UINT n) {
  long none = -1;
  if (t_watched) watched_wait.compare_exchange_strong(none, long{kind} * 1000000 + n);
}

// A header page that no cached frame holds may be taken for another use
// while a thread linking a frame into a pool list waits to change the list
// head's entry in it (free_block, pool_add, change_fhdr): that thread read
// the header table before the steal. The steal writes the dirty header page;
// at that write a second thread frees a block of a full frame of the first
// range, whose pool_add puts it before the head in the second range. The
// page the steal handed out must read back as its new owner wrote it, and
// the head's stored entry must name its new neighbour.
TEST_F(LargeDbTest, AHeaderPageTakenWhileAPoolNeighbourWaitsForIt) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "needs the lock checker's wait hook";
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  PAGE p = newframe(DEFAULT_POOL);
  FRAME full = ctl(p).pframe;
  ASSERT_EQ(alloc_block(p, 16, 17) & 0xfffff, 0u);
  ASSERT_EQ(alloc_block(p, 16, 16), 0x80000u);  // no room left: off the pool list
  unpin(p);
  grow_empty(HDR1);
  FRAME head = make_frame(1);
  ASSERT_EQ(hdrndx(head), 1u);
  drop_empty(full + 1, head - 1);
  mm_dismount();

  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(head));
  ASSERT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], head);
  PAGE fp = findframe(full, 0);  // pinned, as a register holds its page
  pglock_free(fp);
  EXPECT_EQ(entry_of(head).fprev, 0u);
  PAGE hp1 = page_of(mdata->hdrtable[1]);
  ASSERT_NE(hp1, 0u);
  pglock_get(hp1);
  ctl(hp1).pstate |= DIRTY_PSTATE;
  pglock_free(hp1);
  std::vector<PAGE> lent;
  while (mdata->firstfreepage) {
    lent.push_back(getpage(0));
    pglock_free(lent.back());
  }
  for (PAGE a : aged_pages()) ASSERT_TRUE(a == hp1 || ctl(a).pxrefs != 0) << "page " << a;

  std::thread waiter;
  watched_wait = -1;
  cor_lockcheck_set_wait_hook(note_watched_wait);
  IoPlan plan;
  plan.at = 1;
  plan.action = [&] {
    waiter = std::thread([&] {
      t_watched = true;
      UINT slot = corthr_bind();
      pglock_get(fp);
      EXPECT_EQ(free_block(fp, 0x80000), 0u);
      pglock_free(fp);
      corthr_free(slot);
    });
    while (watched_wait.load() < 0) sched_yield();  // it waits for a lock the steal holds
  };
  fs_set_io_hook(sparse_io_until_killed);
  iofault_arm(plan);
  PAGE stolen = getpage(0);
  iofault_disarm();
  EXPECT_EQ(stolen, hp1);
  std::memset(mdata->pagetable[stolen], 0x5a, MM_PAGESIZE);
  pglock_free(stolen);
  waiter.join();
  fs_set_io_hook(sparse_io);  // not while the waiter reads the header through it
  cor_lockcheck_set_wait_hook(nullptr);
  EXPECT_EQ(watched_wait.load(), long{CORLK_MUTEX} * 1000000 + MM_HDRMUT);

  const BYTE* b = mdata->pagetable[stolen];
  size_t changed = 0;
  for (size_t i = 0; i < MM_PAGESIZE; i++) changed += b[i] != 0x5a;
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(mdata->mcnf.poolheads[DEFAULT_POOL], full);
  EXPECT_EQ(entry_of(head).fprev, full);
  EXPECT_EQ(entry_of(full).fnext, head);
  lent.push_back(stolen);
  for (PAGE q : lent) oldpage(q);
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(head));
  EXPECT_EQ(entry_of(head).fprev, full);
  mm_dismount();
}

// More candidates than the packing work area holds (32,768) and more free
// records than one dismount takes (16,384): the frames in the 16,384 highest
// records move into the 16,384 lowest free records, the others stay. The
// ordinary run lowers the limits to 1,024 and 2,048; its Long twin keeps
// them.
TEST_F(LargeDbTest, PackingMovesAtMostTheHighestSixteenThousand) {
  mm_set_pack_limits(1024, 2048);
  packing_moves_highest(1024, 2048);
}

TEST_F(LargeDbTest, PackingMovesAtMostTheHighestSixteenThousandLong) {
  SKIP_UNLESS_LONG();
  packing_moves_highest(16384, 32768);
}

void LargeDbTest::packing_moves_highest(UINT frecs, UINT pairs) {
  const UINT PACK_FRECS = frecs;
  const UINT PACK_PAIRS = pairs;
  const UINT GONE = PACK_FRECS + 600;  // their records become the free ones
  const UINT KEPT = PACK_PAIRS + 500;
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::vector<FRAME> gone, kept;
  for (UINT i = 0; i < GONE; i++) gone.push_back(make_whole(1));
  for (UINT i = 0; i < KEPT; i++) kept.push_back(make_whole(2));
  snapshot(1);
  for (FRAME f : gone) remove_frame(f);
  snapshot(1);
  snapshot(1);
  FRAME fc = framecount();
  std::map<FRAME, RECORD> where;
  for (FRAME f : kept) {
    FHDR e = entry_of(f);
    ASSERT_EQ(e.d.after, e.d.before) << "frame " << f;
    where[f] = e.d.after;
  }
  std::vector<RECORD> frees = fm_frs_list();
  ASSERT_GE(frees.size(), size_t{PACK_FRECS + 200});
  std::vector<std::pair<RECORD, FRAME>> by_record;
  for (auto [f, r] : where) by_record.emplace_back(r, f);
  std::sort(by_record.rbegin(), by_record.rend());
  RECORD lowest_kept = by_record.back().first;
  ASSERT_LT(frees[PACK_FRECS + 100], lowest_kept);
  std::set<FRAME> highest;
  for (UINT i = 0; i < PACK_FRECS; i++) highest.insert(by_record[i].second);
  UINT records_before = record_count();
  expect_records_sound("before the dismount");
  mm_dismount();

  // A moved frame keeps its old record as `before` until its header frame
  // is brought forward: at this mount.
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(fc));
  std::map<FRAME, RECORD> moved;
  for (auto [f, r] : where) {
    FHDR e = entry_of(f);
    EXPECT_EQ(e.d.after, e.d.before) << "frame " << f;
    if (e.d.after != r) moved[f] = e.d.after;
  }
  ASSERT_EQ(moved.size(), size_t{PACK_FRECS});
  std::set<FRAME> moved_frames;
  std::set<RECORD> to;
  for (auto [f, r] : moved) {
    moved_frames.insert(f);
    to.insert(r);
  }
  EXPECT_TRUE(moved_frames == highest) << "the moved frames are not those in the highest records";
  EXPECT_EQ(to.size(), size_t{PACK_FRECS});
  EXPECT_LT(*to.rbegin(), frees[PACK_FRECS + 100]);  // the lowest free records
  expect_records_sound("after the packing dismount", path_);
  for (auto [f, r] : moved) ASSERT_EQ(whole_version(f), 2) << "frame " << f;
  for (size_t i = PACK_FRECS; i < by_record.size(); i += 7) ASSERT_EQ(whole_version(by_record[i].second), 2);
  mm_dismount();

  // Still more than 15 % free (the old records, at the end of the
  // database): the next dismount packs the highest of the frames left into
  // the low free records that remain.
  ASSERT_EQ(mm_mount(path_.c_str()), static_cast<int>(fc));
  std::vector<std::pair<RECORD, FRAME>> second;
  for (auto [r, f] : by_record) {
    RECORD now = entry_of(f).d.after;
    auto it = moved.find(f);
    if (it != moved.end())
      EXPECT_EQ(now, it->second) << "frame " << f;
    else if (now != r)
      second.emplace_back(r, f);
  }
  ASSERT_FALSE(second.empty());
  EXPECT_LT(second.size(), GONE - PACK_FRECS);
  for (size_t i = 0; i < second.size(); i++)
    EXPECT_EQ(second[i].second, by_record[PACK_FRECS + i].second) << "not among the highest: frame " << second[i].second;
  expect_records_sound("after the second packing", path_);
  for (size_t i = 0; i < kept.size(); i += 11) ASSERT_EQ(whole_version(kept[i]), 2) << "frame " << kept[i];
  // The old records of the first packing were released at the end of the
  // database: it has shrunk past them.
  EXPECT_LE(record_count() + PACK_FRECS, records_before);
  mm_dismount();
  EXPECT_LE(file_size(path_), off_t{records_before - PACK_FRECS + 1} * FM_RECSIZE);
}

std::vector<uint64_t> read_record(int fd, RECORD r) {
  std::vector<uint64_t> b(FM_RECSIZE / 8);
  EXPECT_EQ(pread(fd, b.data(), FM_RECSIZE, off_t{r} * FM_RECSIZE), static_cast<ssize_t>(FM_RECSIZE)) << "record " << r;
  return b;
}

// A restore as a restoring tool completes it: fm_restore makes the data
// files and copies the image's first record (result 4); the tool writes the
// image's CONFIG record, marked restored, as the database's and copies the
// remaining records to the same numbers through the record-file manager.
void restore_database(const std::string& db, const std::string& image) {
  ASSERT_EQ(fm_restore(db.c_str(), image.c_str()), 4);
  int img = open(image.c_str(), O_RDONLY);
  ASSERT_GE(img, 0);
  std::vector<uint64_t> cnf = read_record(img, 0);
  auto* c = reinterpret_cast<wdbconfig*>(cnf.data());
  RECORD last = c->fcnf.recordcount;
  c->fcnf.dbstate = DB_RESTORED;
  int fd = open(db.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, cnf.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
  close(fd);
  ASSERT_EQ(fm_mount(db.c_str(), nullptr, 0), 0);
  EXPECT_EQ(fm_getdbstate(), UINT{DB_RESTORED});
  for (RECORD r = 2; r <= last; r++) EXPECT_EQ(fm_writerecord(r, read_record(img, r).data()), 0) << "record " << r;
  fm_dismount();
  close(img);
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> s;
  for (const auto& e : std::filesystem::directory_iterator(dir)) s.insert(e.path().filename().string());
  return s;
}

// With plain transfers and flushes.
class RestoreTest : public LargeDbTest {
 protected:
  void SetUp() override {
    LargeDbTest::SetUp();
    fs_set_io_hook(nullptr);
  }
};

// A backup of a database of two header ranges, restored through
// fm_restore, mounts with the same frames; the image's free frames (empty,
// deleted and temporary ones) are the restored database's free frames.
TEST_F(RestoreTest, BackupOfTwoHeaderRangesRestoresThroughTheRecordFileManager) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 6; i++) model[make_frame(1)] = 1;  // frames 2..7
  FRAME temp = make_frame(1, TEMPVEC_POOL);                // frame 8
  model[make_frame(1)] = 1;                                // frame 9
  FRAME gone = make_frame(1);                              // frame 10
  grow_empty(MM_HDRFRAMES);
  std::vector<FRAME> range1;
  for (UINT i = 0; i < 3; i++) range1.push_back(make_whole(3));
  drop_empty(11, MM_HDRFRAMES);
  snapshot(1);
  rewrite_frame(9, model[9] = 2);
  remove_frame(gone);
  UINT c = snapshot(1);
  auto before = files_in(dir_.path());
  EXPECT_EQ(backupdb(), 0u);
  std::vector<std::string> added;
  for (const auto& n : files_in(dir_.path()))
    if (!before.count(n)) added.push_back(n);
  ASSERT_EQ(added.size(), 1u);
  std::string image = dir_.file(added[0]);
  remove_frame(temp);  // temporary frames are gone before a dismount
  mm_dismount();

  std::string rest = dir_.file("rest.N00");
  ASSERT_NO_FATAL_FAILURE(restore_database(rest, image));
  ASSERT_EQ(mm_mount(rest.c_str()), static_cast<int>(range1.back()));
  EXPECT_EQ(checkptnum(), c);
  EXPECT_NE(mdata->hfrmmap[0], 0u);
  EXPECT_NE(mdata->hfrmmap[1], 0u);
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  for (FRAME f : range1) EXPECT_EQ(whole_version(f), 3) << "frame " << f;
  for (FRAME f : {temp, gone, FRAME{11}, FRAME{MM_HDRFRAMES}}) EXPECT_EQ(pool_of(f), UINT{FREE_POOL}) << "frame " << f;
  // Every record of the restored database is named by a frame, a header
  // frame or the map: the image held nothing else.
  expect_records_sound("restored", rest);
  EXPECT_EQ(named_records().size(), size_t{record_count()});
  PAGE p = newframe(DEFAULT_POOL);
  EXPECT_EQ(ctl(p).pframe, FRAME{MM_HDRFRAMES});  // the last free frame the backup met
  unpin(p);
  drop_empty(MM_HDRFRAMES, MM_HDRFRAMES);
  mm_dismount();
  ASSERT_EQ(mm_mount(rest.c_str()), static_cast<int>(range1.back()));
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  for (FRAME f : range1) EXPECT_EQ(whole_version(f), 3) << "frame " << f;
  mm_dismount();
}

}  // namespace
