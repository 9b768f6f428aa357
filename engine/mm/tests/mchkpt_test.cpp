#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/iofault.h"


namespace {

void quiet_threads();

class CheckpointTest : public DbTest {
 protected:
  // A new database `db` mounted on a cache as fresh as the process's first
  // (the page manager started afresh), checkpoints copied or not, its
  // service threads stopped: runs of it store the same bytes whatever ran
  // before.
  void mount_fresh(const std::string& db, bool copies) {
    create_database(db);
    cache_reset();
    for (PAGE p = 1; p <= mdata->pagecount; p++)
      if (ctl(p).pframe == 0 && !pxrefs_lent(ctl(p).pxrefs)) std::memset(mdata->pagetable[p], 0, MM_PAGESIZE);
    ASSERT_EQ(mm_startup(), 1u);
    mm_set_checkpoint_copies(copies ? MM_CHECKPOINT_COPIES : 0);
    ASSERT_EQ(mm_mount(db.c_str()), 1);
    quiet_threads();
  }
};

TEST_F(CheckpointTest, AFrameWrittenTwiceGetsOneNewRecordReleasedLater) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  FRAME f = make_frame(1);
  snapshot(1);
  FHDR e1 = entry_of(f);
  EXPECT_EQ(e1.d.after, e1.d.before);  // brought forward at the checkpoint
  rewrite_frame(f, 2);
  snapshot(1);
  FHDR e2 = entry_of(f);
  EXPECT_NE(e2.d.after, e1.d.after);
  EXPECT_EQ(e2.d.before, e2.d.after);
  EXPECT_EQ(e2.d.garbage, e1.d.after);  // released, kept for a rollback to this checkpoint
  mm_dismount();
}

TEST_F(CheckpointTest, IoCountNamesTheRecordsACheckpointTakes) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  make_frame(1);
  make_frame(1);
  // Two frames, the header frame and the header map.
  EXPECT_EQ(checkpt_iocount(), 4u);
  snapshot(1);
  EXPECT_EQ(checkpt_iocount(), 0u);
  rewrite_frame(2, 2);
  EXPECT_EQ(checkpt_iocount(), 1u);
  mm_dismount();
}

// A crash child: mounts, makes frames, checkpoints, then changes, creates
// and deletes frames and dies without dismounting.
TEST_F(CheckpointTest, RollbackReturnsToTheLastCheckpoint) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 6; i++) model[make_frame(1)] = 1;  // frames 2..7
  mm_dismount();
  ASSERT_EQ(mm_mount(path_.c_str()), 7);
  FHDR before3 = entry_of(3);
  int rc = crash_fork([&] {
    rewrite_frame(3, 9);    // changed after the checkpoint
    delete_frame(4);        // deleted after it
    make_frame(9);          // frame 8: created after it
    make_frame(9, TEMPVEC_POOL);
    snapshot(0);            // requested, never completed
    for (FRAME f = 2; f <= 7; f++)
      if (f != 4) rewrite_frame(f, 9);
    // Steal everything: the changes reach new records and header frames.
    corrwl_wrlock(MM_CACHERWL);
    for (PAGE p = 1; p <= mdata->pagecount; p++) {
      pglock_get(p);
      CACHE& c = ctl(p);
      if (c.pframe && !is_hdrframe(c.pframe) && !(c.pxrefs & REFS_PXREFS)) {
        FHDR* fh = resident_fhdr(c.pframe);
        if (writeframe(&c, fh, 0)) dirty_hdrpage(c.pframe);
      }
      pglock_free(p);
    }
    corrwl_unlock(MM_CACHERWL);
    _exit(0);
  });
  ASSERT_EQ(rc, 0);
  // The parent's own cache is no longer what is on disk.
  cormut_lock(MM_MOUNTMUT);
  mdata->mountedf = 0;
  mm_threadfini();
  emptycache(1);
  fm_crash();
  // Frames made after the checkpoint were never committed: they are gone.
  ASSERT_EQ(mm_mount(path_.c_str()), 7);
  EXPECT_EQ(checkptnum(), 1u);
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), 1) << "frame " << f;
  EXPECT_EQ(entry_of(3).d.after, before3.d.after);
  EXPECT_EQ(entry_of(4).d.after, before3.d.after + 1);
  EXPECT_EQ(mdata->mcnf.freehead, 0u);
  PAGE p = newframe(DEFAULT_POOL);
  EXPECT_EQ(ctl(p).pframe, 8u);
  unpin(p);
  mm_dismount();
}

// The page manager's service threads stopped, so that only the test writes.
void quiet_threads() {
  cormut_lock(MM_MOUNTMUT);
  mdata->mountedf = 0;
  mm_threadfini();
  mdata->mountedf = 1;
}

// A checkpoint of few pages copies them and writes them once its locks are
// released; one of more pages writes them under its locks. Either stores the
// same bytes: the same seeded frames, made, rewritten and deleted with
// checkpoints between (one of more pages than are copied), store the same
// database whether every checkpoint copies or none does.
TEST_F(CheckpointTest, CheckpointsWrittenAfterTheirLocksStoreTheSameBytes) {
  mm_shutdown();
  for (uint32_t seed = 1; seed <= 2; seed++) {
    std::string stored[2][2];  // [copies][after the last checkpoint, after the dismount]
    for (int copies = 0; copies < 2; copies++) {
      const std::string db = dir_.file("s" + std::to_string(seed) + "c" + std::to_string(copies) + ".N00");
      ASSERT_NO_FATAL_FAILURE(mount_fresh(db, copies != 0));
      std::mt19937 rng(seed);
      std::vector<FRAME> live;
      for (UINT op = 1; op <= 60; op++) {
        const UINT k = rng() % 10;
        if (op == 30)
          for (UINT i = 0; i < MM_CHECKPOINT_COPIES + 4; i++) live.push_back(make_frame(op));
        if (k < 4 || live.size() < 3) {
          live.push_back(make_frame(op));
        } else if (k < 8) {
          rewrite_frame(live[rng() % live.size()], op);
        } else {
          const size_t i = rng() % live.size();
          delete_frame(live[i]);
          live.erase(live.begin() + static_cast<long>(i));
        }
        if (op % 5 == 0) snapshot(1);
      }
      snapshot(1);
      stored[copies][0] = read_file(db);
      mm_dismount();
      stored[copies][1] = read_file(db);
      mm_shutdown();
    }
    mm_set_checkpoint_copies(MM_CHECKPOINT_COPIES);
    for (int when = 0; when < 2; when++) {
      ASSERT_FALSE(stored[0][when].empty());
      EXPECT_TRUE(stored[0][when] == stored[1][when])
          << "seed " << seed << (when ? ": after the dismount" : ": after the last checkpoint");
    }
  }
  ASSERT_EQ(mm_startup(), 1u);
}

// Frames changed in a few bytes at each checkpoint come back to the records
// they held two checkpoints before, whose images differ from them in those
// bytes' pages alone: the records a copied checkpoint writes take a few 4
// KiB transfers, and the database is byte for byte the one stored when
// every checkpoint writes its records whole under its locks, with the
// write watch naming the pages to compare or without it.
TEST_F(CheckpointTest, FewChangedBytesWriteTheirPagesAloneAndStoreTheSameBytes) {
  mm_shutdown();
  // [none copied, copied, copied unwatched][after the last checkpoint, after the dismount]
  std::string stored[3][2];
  uint64_t late_bytes = 0;
  for (int copies = 0; copies < 3; copies++) {
    const std::string db = dir_.file("few" + std::to_string(copies) + ".N00");
    const bool watched = mm_set_write_watch(copies != 2);
    ASSERT_NO_FATAL_FAILURE(mount_fresh(db, copies != 0));
    // Free records beyond the structure's own homes, which a short list
    // hands out in an order of their own.
    std::vector<FRAME> gone;
    for (UINT i = 0; i < 12; i++) gone.push_back(make_frame(1));
    std::vector<FRAME> frames;
    for (UINT i = 0; i < 5; i++) frames.push_back(make_frame(1));
    snapshot(1);
    for (FRAME f : gone) delete_frame(f);
    snapshot(1);
    snapshot(1);
    fs_set_io_hook(iofault_hook);
    for (UINT op = 1; op <= 24; op++) {
      for (UINT k = 0; k < 3; k++) {
        const FRAME f = frames[k];
        PAGE p = findframe(f, 0);
        mdata->pagetable[p][4 + (op * 40961 + k * 9973) % (0x80000 - 4)] ^= static_cast<BYTE>(op);
        ctl(p).pstate |= DIRTY_PSTATE;
        unpin(p);
      }
      iofault_arm(IoPlan{}, true);
      snapshot(1);
      // Past the first rounds every record comes back with its image.
      if (copies == 1 && op > 4)
        for (const IoEvent& e : iofault_log())
          if (e.op == IOF_WRITE && e.offset >= int64_t{FM_RECSIZE}) late_bytes += e.nbytes;
      iofault_disarm();
    }
    fs_set_io_hook(nullptr);
    stored[copies][0] = read_file(db);
    if (copies) EXPECT_GT(fm_image_count(), 0u);
    mm_dismount();
    stored[copies][1] = read_file(db);
    mm_shutdown();
    mm_set_write_watch(watched);
  }
  mm_set_checkpoint_copies(MM_CHECKPOINT_COPIES);
  for (int copies = 1; copies < 3; copies++) {
    EXPECT_TRUE(stored[0][0] == stored[copies][0]) << copies << " after the last checkpoint";
    EXPECT_TRUE(stored[0][1] == stored[copies][1]) << copies << " after the dismount";
  }
  // 20 checkpoints of three data frames changed in two pages each, the
  // header frame and the header map: whole, 100 MiB.
  EXPECT_LE(late_bytes, uint64_t{20} * 8 * 4096) << late_bytes;
  ASSERT_EQ(mm_startup(), 1u);
}

// The write watch names the 4 KiB pages written since the copy an image
// was taken from: the last copy of the page, or the one before it, of the
// same frame; any other image gets every page. Without the kernel's watch
// every page is named.
TEST_F(CheckpointTest, TheWriteWatchNamesThePagesWrittenSinceTheImagesCopy) {
  BYTE* page = mdata->pagetable[mdata->pagecount];
  const auto named = [&](UINT check, FRAME tag_frame, UINT tag_check) {
    uint64_t c[MM_PAGESIZE / 4096 / 64];
    mm_watch_copied(page, 7, check, tag_frame, tag_check, c);
    std::set<size_t> pages;
    for (size_t i = 0; i < MM_PAGESIZE / 4096; i++)
      if (c[i / 64] >> (i % 64) & 1) pages.insert(i);
    return pages;
  };
  std::set<size_t> all;
  for (size_t i = 0; i < MM_PAGESIZE / 4096; i++) all.insert(i);
  const bool w = mm_write_watched();
  EXPECT_EQ(named(5, 0, 0), all);  // no image yet
  page[3 * 4096 + 17] ^= 1;
  page[200 * 4096] ^= 1;
  const std::set<size_t> first{3, 200}, both{3, 7, 200};
  EXPECT_EQ(named(6, 7, 5), w ? first : all);
  page[7 * 4096 + 4095] ^= 1;
  EXPECT_EQ(named(7, 7, 5), w ? both : all);  // two copies back
  EXPECT_EQ(named(8, 7, 6), w ? std::set<size_t>{7} : all);
  EXPECT_EQ(named(9, 7, 8), w ? std::set<size_t>{} : all);
  EXPECT_EQ(named(10, 8, 9), all);  // another frame's image
  EXPECT_EQ(named(11, 7, 3), all);  // older than the page's last two copies
  const bool before = mm_set_write_watch(false);
  EXPECT_EQ(named(12, 7, 11), all);
  mm_set_write_watch(before);
}

// Between snapshot_begin and snapshot_end other threads change, make and
// delete frames without waiting for the writes; killed at each write of
// that checkpoint and of a page written after it, a remount finds the
// checkpoint before it or this one, whole, and never a change made while
// it wrote.
TEST_F(CheckpointTest, AKillWhileACheckpointWritesFindsNoLaterChange) {
  constexpr FRAME FIRST = 2, LAST = 6;  // committed at version 1
  constexpr UINT c = 1;                  // by the first checkpoint
  bool committed = false, rolled_back = false;
  for (uint64_t at = 1; at <= 12; at++) {
    SCOPED_TRACE("killed at write " + std::to_string(at));
    create_database(path_);
    // All in the child: a fork of a process whose service threads run
    // could not start threads under the thread sanitizer.
    const int rc = crash_fork([&] {
      if (mm_mount(path_.c_str()) != 1) _exit(22);
      for (FRAME f = FIRST; f <= LAST; f++)
        if (make_frame(1) != f) _exit(22);
      if (snapshot(1) != c) _exit(22);
      for (FRAME f = FIRST; f <= 4; f++) rewrite_frame(f, 2);
      mm_crash_arm_kill(CrashKill::at_write, at, 0);
      if (snapshot_begin() != c + 1) _exit(21);
      std::atomic<bool> changed{false};
      std::thread changes([&changed] {
        UINT slot = corthr_bind();
        rewrite_frame(2, 3);
        rewrite_frame(5, 3);
        make_frame(3);
        delete_frame(6);
        corthr_free(slot);
        changed = true;
      });
      for (int ms = 0; !changed && ms < 5000; ms++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!changed) _exit(20);
      changes.join();
      // A write of a changed page (as the cleaner's) waits for the commit
      // and then leaves the records it names alone.
      std::thread cleaner([] {
        UINT slot = corthr_bind();
        corrwl_rdlock(MM_CACHERWL);
        PAGE p = findframe(2, 0);
        if (writeframe(&ctl(p), resident_fhdr(2), 0)) dirty_hdrpage(2);
        unpin(p);
        corrwl_unlock(MM_CACHERWL);
        corthr_free(slot);
      });
      snapshot_end();
      cleaner.join();
      _exit(0);
    });
    ASSERT_TRUE(rc == 0 || rc == IOF_CRASH_EXIT) << "child ended with " << rc;
    ASSERT_EQ(mm_mount(path_.c_str()), LAST);
    const UINT found = checkptnum();
    ASSERT_TRUE(found == c || found == c + 1) << found;
    if (rc == 0) {
      EXPECT_EQ(found, c + 1);
    }
    (found == c ? rolled_back : committed) = true;
    std::map<FRAME, UINT> model;
    for (FRAME f = FIRST; f <= LAST; f++) model[f] = found == c || f > 4 ? 1 : 2;
    for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
    mm_dismount();
  }
  EXPECT_TRUE(committed);
  EXPECT_TRUE(rolled_back);
}

TEST_F(CheckpointTest, CrashAtRecordWrites) {
  int killed = mm_crash_rounds(dir_.path(), 1, 12, CrashKill::at_write);
  EXPECT_GT(killed, 6);
}

TEST_F(CheckpointTest, CrashBySigkill) {
  int killed = mm_crash_rounds(dir_.path(), 1001, 8, CrashKill::sigkill);
  EXPECT_GT(killed, 0);
}

// A kill part way through writing the CONFIG record in place: the remount
// finds the checkpoint before it or the one it committed, never a mixture.
TEST_F(CheckpointTest, CrashInsideAConfigWrite) {
  int killed = mm_crash_rounds(dir_.path(), 3013, 8, CrashKill::torn_config);
  EXPECT_GT(killed, 6);
}

}  // namespace

namespace {

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> s;
  for (const auto& e : std::filesystem::directory_iterator(dir)) s.insert(e.path().filename().string());
  return s;
}

std::vector<BYTE> record_of(const std::string& path, RECORD r) {
  std::vector<BYTE> b(FM_RECSIZE);
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, b.data(), FM_RECSIZE, off_t{r} * FM_RECSIZE), static_cast<ssize_t>(FM_RECSIZE));
  close(fd);
  return b;
}

TEST_F(CheckpointTest, BackupImageMountsWithTheSameContents) {
  ASSERT_EQ(mm_mount(path_.c_str()), 1);
  std::map<FRAME, UINT> model;
  for (UINT i = 0; i < 12; i++) model[make_frame(1)] = 1;  // frames 2..13
  make_frame(1, TEMPVEC_POOL);                              // frame 14
  model[make_frame(1)] = 1;                                 // frame 15
  rewrite_frame(3, 2);
  model[3] = 2;
  delete_frame(5);
  model.erase(5);
  UINT c = snapshot(1);
  auto before = files_in(dir_.path());
  EXPECT_EQ(backupdb(), 0u);
  EXPECT_EQ(mdata->mcnf.check, c);
  std::vector<std::string> added;
  for (const auto& n : files_in(dir_.path()))
    if (!before.count(n)) added.push_back(n);
  ASSERT_EQ(added.size(), 1u);
  std::string image = dir_.file(added[0]);
  delete_frame(14);  // temporary frames are gone before a dismount
  mm_dismount();

  // Image: the 12 copied frames in frame order, the header frame, the map.
  auto hdr = record_of(image, 13);
  const auto* e = reinterpret_cast<const FHDR*>(hdr.data());
  EXPECT_EQ(e[0].d.check, c);
  RECORD want = 1;
  for (FRAME f = 2; f <= 15; f++) {
    if (f == 5 || f == 14) {
      EXPECT_EQ(e[f - 1].m.boffs[0], UINT{FREE_POOL}) << "frame " << f;
      EXPECT_EQ(e[f - 1].d.after, 0u);
      continue;
    }
    EXPECT_EQ(e[f - 1].d.after, want) << "frame " << f;
    EXPECT_EQ(e[f - 1].d.before, want);
    auto data = record_of(image, want++);
    EXPECT_EQ(data[100], fill_of(f, model[f])) << "frame " << f;
  }
  EXPECT_EQ(e[14 - 1].fnext, 5u);  // newest first
  auto map = record_of(image, 14);
  EXPECT_EQ(reinterpret_cast<const RECORD*>(map.data())[0], 13u);
  auto rec0 = record_of(image, 0);
  const auto* cnf = reinterpret_cast<const wdbconfig*>(rec0.data());
  EXPECT_EQ(cnf->mcnf.freehead, 14u);
  EXPECT_EQ(cnf->mcnf.hfrmmap[0], 14u);

  // As a database of its own (the image's state says backup; a restore
  // marks it restored).
  std::string rest = dir_.file("rest.N00");
  std::filesystem::copy_file(image, rest);
  {
    auto r0 = record_of(rest, 0);
    reinterpret_cast<wdbconfig*>(r0.data())->fcnf.dbstate = DB_RESTORED;
    int fd = open(rest.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, r0.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
  }
  ASSERT_EQ(mm_mount(rest.c_str()), 15);
  for (auto [f, v] : model) EXPECT_EQ(version_of(f, model), static_cast<int>(v)) << "frame " << f;
  PAGE p = newframe(DEFAULT_POOL);
  EXPECT_EQ(ctl(p).pframe, 14u);
  unpin(p);
  mm_dismount();
}

}  // namespace
