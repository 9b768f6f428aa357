// The free-record structure: takes and frees, page boundaries, checkpoints,
// reopening, reclaim, and crashes at any record write.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/fm/tests/frs_model.h"
#include "engine/fs/pops.h"
#include "engine/tst/tmutex.h"

namespace {

using Frs = FmTest;

// Free records and the homes of the structure's pages.
std::vector<RECORD> everything_free() {
  std::vector<RECORD> v = fm_frs_list();
  FrsState st = fm_frs_state();
  if (st.ixflag == 1) v.push_back(st.ixrec0);
  if (st.pagehome) v.push_back(st.pagehome);
  for (UINT k = 0; k < st.numfrecs / fm_side().frs_cap; k++) v.push_back(fdata->fixpage[k]);
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Frs, TakesGrowAndFreesAtTheEndShrink) {
  mount(create());
  for (RECORD r = 1; r <= 10; r++) EXPECT_EQ(fm_newrecord(), r);  // nothing free: the database grows
  for (RECORD r = 5; r <= 9; r++) fm_freerecord(r);
  FrsState st = fm_frs_state();
  EXPECT_EQ(st.ixrec0, 5u);    // the first free becomes the index page's home,
  EXPECT_EQ(st.pagehome, 6u);  // the second the current page's
  EXPECT_EQ(st.numfrecs, 3u);
  fm_freerecord(10);  // the end: the database shrinks past 9, 8 and 7
  EXPECT_EQ(fm_fcnf().recordcount, 6u);
  EXPECT_EQ(fm_frs_state().numfrecs, 0u);
  EXPECT_FATAL(fm_freerecord(0), "fm_freerecord\\(\\): bad record: 0");
  EXPECT_FATAL(fm_freerecord(7), "fm_freerecord\\(\\): bad record: 7");
  fm_dismount();
}

TEST_F(Frs, Packable) {
  mount(create("acct", {{".", 1000}}, DB_INUSE, 100));  // 100 records, never written
  for (RECORD r = 2; r <= 18; r++) fm_freerecord(r);    // two homes, 15 free
  EXPECT_EQ(fm_frs_state().numfrecs, 15u);
  EXPECT_EQ(fm_dbpackable(), 0);
  fm_freerecord(19);
  EXPECT_EQ(fm_dbpackable(), 1);
  // Counts whose products pass 32 bits.
  UINT n = fdata->numfrecs, rc = fm_fcnf().recordcount;
  fdata->numfrecs = 700000000;
  fm_fcnf().recordcount = 2000000000;
  EXPECT_EQ(fm_dbpackable(), 1);
  fdata->numfrecs = 200000000;
  EXPECT_EQ(fm_dbpackable(), 0);
  fdata->numfrecs = n;
  fm_fcnf().recordcount = rc;
  fm_dismount();
}

// The production page: 262144 frees fill it; it is stored at its home and the
// next take loads it back. Sparse files keep this cheap.
TEST_F(Frs, FullPageAtProductionCapacity) {
  const UINT total = FM_FRS_CAPACITY + 10;
  mount(create("acct", {{".", total + 100}}, DB_INUSE, total));
  for (RECORD r = total - 1; r >= 8; r--) fm_freerecord(r);  // highest first: appends
  FrsState st = fm_frs_state();
  EXPECT_EQ(st.numfrecs, FM_FRS_CAPACITY);
  EXPECT_EQ(st.pageflag, 0u);  // stored: the next page has no home yet
  RECORD home = fdata->fixpage[0];
  EXPECT_EQ(home, 8u);  // the lowest number became the home
  std::vector<RECORD> page(FM_FRS_CAPACITY);
  ASSERT_EQ(fm_readrecord(home, page.data()), 0);
  // The first two frees became the homes; 8 took the page's home from
  // total - 2, which went into the page.
  EXPECT_EQ(page.front(), total - 2);
  EXPECT_EQ(page.back(), 9u);
  EXPECT_TRUE(std::is_sorted(page.begin(), page.end(), std::greater<RECORD>()));
  checkpoint(1);
  fm_crash();
  mount(dir.file("acct.N00"));
  EXPECT_EQ(fm_frs_list().size(), FM_FRS_CAPACITY);
  EXPECT_EQ(fm_newrecord(), 9u);  // the stored page is current again
  EXPECT_EQ(fm_frs_state().pageflag, 1u);
  fm_dismount();
}

// A checkpoint that finds the current page with a home and the index page
// without one gives the index a home of its own: never record 0.
TEST_F(Frs, IndexHomeIsNeverRecordZero) {
  fm_set_frs_capacity(8);
  std::string db = create();
  mount(db);
  for (RECORD r = 1; r <= 30; r++) fm_newrecord();
  for (RECORD r = 2; r <= 13; r++) fm_freerecord(r);  // page 0 stored at 3, page 1 at 12 with 13
  checkpoint(1);
  FrsState st = fm_frs_state();
  ASSERT_EQ(st.numfrecs, 9u);
  fm_newrecord();  // page 1 empties below the checkpoint: both homes given up
  st = fm_frs_state();
  EXPECT_EQ(st.pageflag, 2u);
  EXPECT_EQ(st.ixflag, 2u);
  EXPECT_EQ(st.ixrec0, 0u);
  fm_newrecord();  // page 0 is loaded: page state 1, index state 2
  st = fm_frs_state();
  EXPECT_EQ(st.pageflag, 1u);
  EXPECT_EQ(st.ixflag, 2u);
  std::vector<RECORD> want = fm_frs_list();
  checkpoint(2);
  const fileconfig& f = fm_fcnf();
  EXPECT_NE(f.ixval, 0u);
  EXPECT_EQ(f.ixrec[0], f.ixval);
  fm_crash();
  auto rec = record_of(db, 0);
  auto* c = reinterpret_cast<wdbconfig*>(rec.data());
  EXPECT_EQ(fm_checkconfig(c), 0);  // record 0 is still the CONFIG record
  EXPECT_EQ(c->mcnf.check, 2u);
  mount(db);
  std::vector<RECORD> got = fm_frs_list();
  // The checkpoint may take homes from the free records, never add any.
  EXPECT_TRUE(std::includes(want.begin(), want.end(), got.begin(), got.end()));
  fm_dismount();
}

// Takes below the checkpointed count change the current page in place; the
// next checkpoint writes it elsewhere, so a crash after any of its page
// writes but before its CONFIG record reopens the previous checkpoint.
TEST_F(Frs, CheckpointCrashKeepsThePreviousPages) {
  fm_set_frs_capacity(8);
  std::string db = create();
  mount(db);
  for (RECORD r = 1; r <= 40; r++) fm_newrecord();
  for (RECORD r = 2; r <= 30; r += 2) fm_freerecord(r);  // page 0 stored, 5 in page 1
  checkpoint(1);
  std::vector<RECORD> want = fm_frs_list();
  RECORD rc_want = fm_fcnf().recordcount;
  for (uint64_t at : {1, 2}) {
    int rc = crash_fork([at] {
      fm_newrecord();
      fm_newrecord();
      IoPlan plan;
      plan.at = at;
      plan.fault = IoFault::crash_after;
      iofault_arm(plan);
      memconfig m{};
      m.check = 2;
      fm_endcheckpoint(&m);
      _exit(0);
    });
    ASSERT_EQ(rc, IOF_CRASH_EXIT) << at;
    fm_crash();
    mount(db);
    EXPECT_EQ(mc.check, 1u);
    EXPECT_EQ(fm_fcnf().recordcount, rc_want);
    EXPECT_EQ(fm_frs_list(), want) << "crash after write " << at;
  }
  fm_dismount();
}

// A moved record's old home is freed after the next commit; freed at the
// end of the database it shrinks the database past free records that
// checkpoint stored. Dismount stores the structure once more, so the
// CONFIG record it writes agrees with it; a crash during that store finds
// the checkpoint intact.
TEST_F(Frs, DismountStoresFreesReleasedAfterTheLastCommit) {
  fm_set_frs_capacity(8);
  std::string db = create();
  auto setup = [&] {
    mount(db);
    for (RECORD r = 1; r <= 20; r++) fm_newrecord();
    for (RECORD r : {2, 3, 4, 5, 18, 19}) fm_freerecord(r);  // homes 2 and 3
    checkpoint(1);
    RECORD moved = 20;
    ASSERT_EQ(fm_updaterecord(&moved, stamped(20, 7).data()), 1);  // moved
    ASSERT_EQ(moved, 4u);
    // The new homes are 5 and 18, 19 is stored free; the commit frees 20 and
    // the database shrinks past 19.
    checkpoint(2);
    ASSERT_EQ(fm_fcnf().recordcount, 18u);
  };
  setup();
  std::vector<RECORD> want = fm_frs_list();
  fm_dismount();
  mount(db);
  EXPECT_EQ(fm_fcnf().recordcount, 18u);
  std::vector<RECORD> got = fm_frs_list();
  EXPECT_TRUE(std::includes(got.begin(), got.end(), want.begin(), want.end()));
  for (RECORD r : got) EXPECT_LE(r, 18u);
  std::vector<char> buf(FM_RECSIZE);
  while (fm_frs_state().numfrecs > 0) {
    RECORD r = fm_newrecord();
    ASSERT_EQ(fm_writerecord(r, stamped(r, 1).data()), 0) << r;
  }
  ASSERT_EQ(fm_readrecord(4, buf.data()), 0);
  EXPECT_TRUE(has_stamp(buf, 20, 7));
  fm_dismount();

  int clean_kills = 0;
  for (uint64_t at = 1;; at++) {
    std::remove(db.c_str());
    db = create();
    setup();
    int rc = crash_fork([at] {
      IoPlan plan;
      plan.at = at;
      plan.fault = IoFault::crash;
      iofault_arm(plan);
      fm_dismount();
      _exit(0);
    });
    fm_crash();
    mount(db);
    // The last write, the side copy's head blanked, follows the commit.
    if (rc == 0 || fm_fcnf().dbstate == DB_CLEAN) {
      EXPECT_EQ(fm_fcnf().dbstate, DB_CLEAN);
      fm_dismount();
      if (rc == 0) break;
      ASSERT_EQ(++clean_kills, 1) << at;
      continue;
    }
    ASSERT_EQ(rc, IOF_CRASH_EXIT) << at;
    EXPECT_EQ(mc.check, 2u) << at;
    EXPECT_EQ(fm_fcnf().dbstate, DB_INUSE) << at;
    ASSERT_EQ(fm_readrecord(4, buf.data()), 0);
    EXPECT_TRUE(has_stamp(buf, 20, 7)) << at;
    std::vector<RECORD> free = fm_frs_list();
    for (RECORD r : free) EXPECT_LE(r, fm_fcnf().recordcount) << at;
    fm_dismount();
    ASSERT_LT(at, 10u);
  }
}

TEST_F(Frs, GetAndFreeBatches) {
  fm_set_frs_capacity(8);
  mount(create());
  for (RECORD r = 1; r <= 40; r++) fm_newrecord();
  for (RECORD r = 2; r <= 30; r += 2) fm_freerecord(r);
  std::vector<RECORD> all = everything_free();
  std::vector<RECORD> got(64);
  UINT k = fm_getfrecs(got.data(), 5);
  EXPECT_EQ(k, 5u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.begin() + k, std::greater<RECORD>()));
  for (UINT i = 0; i < k; i++) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), got[i]));
  fm_freefrecs(got.data(), k);
  EXPECT_EQ(everything_free(), all);
  UINT n = fm_frs_state().numfrecs;
  k = fm_getfrecs(got.data(), 64);  // more than are free: every one, and a home
  EXPECT_EQ(k, n + 1);
  fm_freefrecs(got.data(), k);
  EXPECT_EQ(everything_free(), all);
  fm_dismount();
}

// More than a fifth of the database free: the mount rebuilds the structure,
// the lowest numbers becoming its homes and the end of the database emptied.
TEST_F(Frs, ReclaimAtMount) {
  fm_set_frs_capacity(16);
  std::string db = create();
  mount(db);
  for (RECORD r = 1; r <= 400; r++) fm_newrecord();
  std::mt19937 rng(7);
  std::vector<RECORD> held;
  for (RECORD r = 1; r < 400; r++)
    if (rng() % 3 == 0) held.push_back(r);
    else fm_freerecord(r);
  held.push_back(400);
  checkpoint(1);
  std::vector<RECORD> before = fm_frs_list();
  fm_dismount();
  ASSERT_EQ(fm_mount(db.c_str(), &mc, 1), 0);
  std::vector<RECORD> after = fm_frs_list();
  for (RECORD r : held) EXPECT_FALSE(std::binary_search(after.begin(), after.end(), r)) << r;
  FrsState st = fm_frs_state();
  RECORD lowest_free = *std::min_element(before.begin(), before.end());
  EXPECT_EQ(st.ixrec0, lowest_free);
  EXPECT_LE(after.size(), before.size());
  checkpoint(2);
  fm_crash();
  mount(db);
  EXPECT_EQ(fm_frs_list(), after);
  fm_dismount();
}

TEST_F(Frs, CrashAtAnyWriteReopensTheLastCheckpoint) {
  std::string db = create();
  frs_crash_rounds(db, dir.path(), 12, 150, 8, 12345);
}

// The same operations in-process reach every page and index state and the
// page boundaries both ways.
TEST_F(Frs, ModelRunReachesEveryState) {
  fm_set_frs_capacity(8);
  mount(create());
  FrsModel model(dir.path());
  frs_model_hook(dir.path());
  model.mc = mc;
  FrsCoverage cov;
  ASSERT_TRUE(model.run(99, 2000, 0, &cov)) << model.why;
  EXPECT_EQ(cov.pageflags, (std::set<UINT>{0, 1, 2}));
  EXPECT_EQ(cov.ixflags, (std::set<UINT>{0, 1, 2}));
  EXPECT_GT(cov.page_loads, 0u);
  EXPECT_GT(cov.page_stores, 0u);
  EXPECT_GT(cov.checkpoints, 10u);
  UINT check = fm_cnf()->mcnf.check;
  fm_crash();
  mount(dir.file("acct.N00"));
  model.verify_mounted(check);
  fm_dismount();
}

}  // namespace
