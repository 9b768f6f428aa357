#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/iofault.h"


namespace {

using CheckpointTest = DbTest;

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

TEST_F(CheckpointTest, CrashAtRecordWrites) {
  int killed = mm_crash_rounds(dir_.path(), 1, 12, CrashKill::at_write);
  EXPECT_GT(killed, 6);
}

TEST_F(CheckpointTest, CrashBySigkill) {
  int killed = mm_crash_rounds(dir_.path(), 1001, 8, CrashKill::sigkill);
  EXPECT_GT(killed, 0);
}

}  // namespace
