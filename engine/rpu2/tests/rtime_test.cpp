// The deadline clock (rel_abort's modes, rel_timeout) and the batches of
// rcol_multi in both forms, on the column layer's replaced clock.
#include <atomic>
#include <thread>

#include "engine/cpu2/cpu_abort.h"
#include "engine/rpu2/tests/rel_fixture.h"

namespace rtime_test {
namespace {

class RelTime : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    rel_test_now = 1000;
    col_set_clock(rel_test_clock);
    dbc_ = static_cast<uint32_t>(mount_attach());
  }
  void TearDown() override {
    {
      CorMutexGuard g(34);
      rdata.bggc_dbc = -1;
      rdata.bggc_env = nullptr;
      rdata.bggc_interrupted_f = 0;
      rdata.bggc_old_toeval = 0;
    }
    col_set_clock(nullptr);
    RelTest::TearDown();
  }
  static CID list_of(std::vector<CID> cs) {
    const CID l = rcol_get_temp(20);
    for (size_t k = 0; k < cs.size(); k++) rcol_ass1(l, k + 1, cs[k]);
    return l;
  }
  uint32_t dbc_ = 0;
};

constexpr ARG NEG = 0xFFFFFFFFu;  // -1 as the caller's signed seconds

TEST_F(RelTime, ModesAsOneTable) {
  RPU_ENV* e = rel_get_env();
  struct Step {
    const char* name;
    int64_t now;
    ARG delta, mode;
    BOOL answer;
    EID toeval, intoe;
    int col_stopped;  // col_abort of the session after the step, two seconds on
  };
  const Step steps[] = {
      {"no deadline: check", 1000, 0, 33, 0, 0, 0, 0},
      {"no deadline: clear", 1000, 0, 35, 0, 0, 0, 0},
      {"start 5 seconds ahead", 1000, 5, 34, 0, 1005, 0, 0},
      {"enter: the column layer gets 5 seconds", 1000, 0, 37, 0, 1005, 1, 0},
      {"still inside at 1004", 1004, 0, 33, 0, 1005, 1, 1},
      {"leave after the deadline", 1006, 0, 38, 1, 1005, 0, 0},
      {"enter after the deadline", 1006, 0, 37, 1, 1005, 0, 0},
      {"unknown mode checks", 1006, 0, 99, 1, 1005, 0, 0},
      {"clear", 1006, 0, 35, 0, 0, 0, 0},
      {"negative delta: far ahead", 1006, NEG, 34, 0, 1006 + 2147483647ull, 0, 0},
      {"enter with the far deadline", 1006, 0, 37, 0, 1006 + 2147483647ull, 1, 0},
      {"start 0 inside: the column layer gets 1 second", 1010, 0, 34, 1, 1010, 1, 1},
      {"clear inside clears the column layer", 1010, 0, 35, 0, 0, 1, 0},
      {"leave", 1010, 0, 38, 0, 0, 0, 0},
      {"interrupt without a running unit", 1010, 0, 36, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    rel_test_now = s.now;
    // Start answers 0; the row's answer is the check that follows it.
    const BOOL a = rel_abort(s.delta, s.mode);
    EXPECT_EQ(s.mode == 34 ? rel_abort(0, 33) : a, s.answer);
    EXPECT_EQ(e->conn_toeval, s.toeval);
    EXPECT_EQ(e->conn_intoe_f, s.intoe);
    rel_test_now = s.now + 2;
    EXPECT_EQ(col_abort(dbc_), s.col_stopped);
    rel_test_now = s.now;
  }
  // The column layer's deadline follows the remaining seconds exactly.
  rel_test_now = 2000;
  rel_abort(3, 34);
  rel_test_now = 2001;
  EXPECT_EQ(rel_abort(0, 37), 0);
  rel_test_now = 2003;
  EXPECT_EQ(col_abort(dbc_), 0);
  rel_test_now = 2004;
  EXPECT_EQ(col_abort(dbc_), 1);
  EXPECT_EQ(rel_abort(0, 38), 1);
  EXPECT_EQ(col_abort(dbc_), 0);
}

TEST_F(RelTime, InterruptingTheCollector) {
  RPU_ENV* gc = rel_get_env();
  const uint32_t other = static_cast<uint32_t>(attach());
  RPU_ENV* me = rel_get_env();
  ASSERT_NE(gc, me);
  ASSERT_EQ(col_setdbcnum(dbc_), 0);
  rel_abort(50, 34);  // the collector's deadline, 1050
  {
    CorMutexGuard g(34);
    rdata.bggc_dbc = static_cast<int>(dbc_);
    rdata.bggc_env = gc;
  }
  // On the collecting connection a start only saves the deadline.
  rel_abort(7, 34);
  EXPECT_EQ(gc->conn_toeval, 1050u);
  EXPECT_EQ(rdata.bggc_old_toeval, 1050u);
  EXPECT_EQ(rel_timeout(9), 0);
  EXPECT_EQ(gc->conn_toeval, 1050u);
  ASSERT_EQ(rel_abort(0, 37), 0);  // the unit runs a column operation

  ASSERT_EQ(col_setdbcnum(other), 0);
  rel_test_now = 1020;
  rdata.bggc_old_toeval = 0;
  EXPECT_EQ(rel_abort(0, 36), 0);
  EXPECT_EQ(rdata.bggc_old_toeval, 1050u);
  EXPECT_EQ(rdata.bggc_interrupted_f, 1u);
  EXPECT_EQ(gc->conn_toeval, 1020u);
  rel_test_now = 1022;
  EXPECT_EQ(col_abort(dbc_), 1);  // its column operation is stopped
  EXPECT_EQ(col_abort(other), 0);
  // Already interrupted: nothing changes.
  gc->conn_toeval = 1030;
  EXPECT_EQ(rel_abort(0, 36), 0);
  EXPECT_EQ(gc->conn_toeval, 1030u);
  EXPECT_EQ(rdata.bggc_old_toeval, 1050u);
  EXPECT_EQ(me->conn_toeval, 0u);

  ASSERT_EQ(col_setdbcnum(dbc_), 0);
  rel_test_now = 1031;
  EXPECT_EQ(rel_abort(0, 38), 1);
}

TEST_F(RelTime, Timeout) {
  RPU_ENV* e = rel_get_env();
  EXPECT_EQ(rel_timeout(30), 0);
  EXPECT_EQ(e->conn_toeval, 1030u);
  EXPECT_EQ(rel_timeout(NEG), 0);
  EXPECT_EQ(e->conn_toeval, 1000 + 2147483647ull);
  ASSERT_EQ(rel_abort(0, 37), 0);
  EXPECT_EQ(rel_timeout(4), 0);  // inside: the column layer follows
  rel_test_now = 1005;
  EXPECT_EQ(col_abort(dbc_), 1);
  EXPECT_EQ(rel_timeout(0), 0);
  EXPECT_EQ(e->conn_toeval, 0u);
  EXPECT_EQ(col_abort(dbc_), 0);
  rel_abort(0, 38);
  int rc = 0;
  std::thread([&] { rc = rel_timeout(5); }).join();  // a thread without an environment
  EXPECT_EQ(rc, RPU_E_NOT_ATTACHED);
  detach(static_cast<int>(dbc_));
  EXPECT_EQ(rel_timeout(5), RPU_E_NOT_ATTACHED);
}

// ---- batches ----
struct Batch {
  std::vector<CID> cols;  // three value columns
  std::vector<CID> srcs;  // three sources (assignment)
  std::vector<CID> sels;   // a selection per column
  std::vector<CID> ssels;  // a copy of each (a source selection may not be the target's)
};

// Permanent columns: the parallel form's worker sessions do not see the
// caller's temporaries.
Batch make_batch() {
  Batch b;
  for (EID base : {10, 20, 30}) {
    const CID c = rcol_create(1, 20);
    for (TID t = 1; t <= 4; t++) rcol_ass1(c, t, base + t);
    b.cols.push_back(c);
    const CID s = rcol_create(1, 20);
    for (TID t = 1; t <= 4; t++) rcol_ass1(s, t, base + 100 + t);
    b.srcs.push_back(s);
  }
  for (std::vector<TID> ts : {std::vector<TID>{1, 2}, {2, 3}, {4}}) {
    const CID s = rcol_create(1, 18);
    const CID s2 = rcol_create(1, 18);
    for (TID t : ts) rcol_ass1(s, t, 1), rcol_ass1(s2, t, 1);
    b.sels.push_back(s);
    b.ssels.push_back(s2);
  }
  return b;
}

TEST_F(RelTime, MultiInBothForms) {
  struct Case {
    ARG what;
    BINT rc;
    std::vector<std::vector<EID>> want;  // tuples 1-4 of each column after
  };
  const Case cases[] = {
      {113, 0, {{111, 112, 13, 14}, {21, 122, 123, 24}, {31, 32, 33, 134}}},
      {118, 0, {{11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}}},
      // Reclaiming needs the leading positions free: in every mode one column
      // at a time, the first failure is the answer.
      {120, -804, {{11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}}},
  };
  for (const Case& c : cases)
    for (ARG mode : {0u, 434u, 436u, 433u, 435u}) {
      SCOPED_TRACE(testing::Message() << "what " << c.what << " mode " << mode);
      Batch b = make_batch();
      const CID dsts = list_of(b.cols), dsels = list_of(b.sels), srcs = list_of(b.srcs), ssels = list_of(b.ssels);
      const BINT rc = c.what == 113 ? rcol_multi(dsts, dsels, srcs, ssels, 3, mode, 113, 123)
                                    : rcol_multi(dsts, 0, 0, 0, 4, mode, c.what, 124);
      EXPECT_EQ(rc, c.rc);
      for (size_t k = 0; k < 3; k++) EXPECT_EQ(values(b.cols[k], 4), c.want[k]) << k;
    }
  // Deletion keeps what each column's selection does not name, the same in
  // both forms and as the plain call.
  std::vector<std::vector<EID>> want;
  {
    Batch b = make_batch();
    for (size_t k = 0; k < 3; k++) {
      ASSERT_EQ(col_subset(b.cols[k], b.cols[k], b.sels[k]), 0);
      want.push_back(values(b.cols[k], 4));
    }
  }
  for (ARG mode : {0u, 433u}) {
    Batch b = make_batch();
    EXPECT_EQ(rcol_multi(list_of(b.cols), list_of(b.sels), 0, 0, 3, mode, 114, 124), 0);
    for (size_t k = 0; k < 3; k++) EXPECT_EQ(values(b.cols[k], 4), want[k]) << mode;
  }
  // The one-at-a-time form over a selection of columns: each set tuple is
  // the column itself.
  Batch b = make_batch();
  const CID set = sel_of({b.cols[0], b.cols[2]});
  const CID sels = rcol_get_temp(20);
  rcol_ass1(sels, b.cols[0], b.sels[0]);
  rcol_ass1(sels, b.cols[2], b.sels[2]);
  EXPECT_EQ(rcol_multi(0, 0, set, sels, 2, 433, 114, 123), 0);
  Batch plain = make_batch();
  col_subset(plain.cols[0], plain.cols[0], plain.sels[0]);
  col_subset(plain.cols[2], plain.cols[2], plain.sels[2]);
  EXPECT_EQ(values(b.cols[0], 4), values(plain.cols[0], 4));
  EXPECT_EQ(values(b.cols[1], 4), (std::vector<EID>{21, 22, 23, 24}));
  EXPECT_EQ(values(b.cols[2], 4), values(plain.cols[2], 4));
}

TEST_F(RelTime, InterruptedBatchAnswers803) {
  for (ARG mode : {0u, 433u}) {
    for (ARG what : {113u, 114u, 118u}) {
      SCOPED_TRACE(testing::Message() << "what " << what << " mode " << mode);
      Batch b = make_batch();
      rel_test_now = 1000;
      ASSERT_EQ(rel_timeout(5), 0);
      rel_test_now = 1006;
      const CID dsts = list_of(b.cols), dsels = list_of(b.sels);
      EXPECT_EQ(rcol_multi(dsts, dsels, what == 113 ? list_of(b.srcs) : 0, 0, 3, mode, what, 124), -803);
      EXPECT_EQ(values(b.cols[0], 4), (std::vector<EID>{11, 12, 13, 14}));  // nothing ran
      EXPECT_EQ(rel_get_env()->conn_intoe_f, 0u);
      // Not abortable: the deadline does not stop it.
      EXPECT_EQ(rcol_multi(dsts, dsels, what == 113 ? list_of(b.srcs) : 0, 0, 3, mode, what, 123), 0);
      ASSERT_EQ(rel_timeout(0), 0);
    }
  }
}

TEST_F(RelTime, RemovalBatchesWhileAnotherConnectionCollects) {
  rdata.bggc_dbc = 126;  // another connection runs a pass
  const CID t1 = rcol_get_temp(18), t2 = rcol_get_temp(20);
  const CID p1 = rcol_create(1, 18), p2 = rcol_create(1, 20);
  EXPECT_EQ(rcol_multi(sel_of({t1, t2}), 0, 0, 0, 0, 0, 117, 123), 0);
  EXPECT_TRUE(rpu_is_status(col_info(t1, 33)));
  EXPECT_TRUE(rpu_is_status(col_info(t2, 33)));
  EXPECT_EQ(rcol_multi(sel_of({p1, p2}), 0, 0, 0, 0, 0, 116, 123), 0);
  EXPECT_EQ(col_info(p1, 33), 1u);
  EXPECT_EQ(rdata.garb_cols_perm_count, 2u);
  EXPECT_EQ(tuples(rdata.garb_cols), (std::vector<TID>{p1, p2}));
  rdata.bggc_dbc = -1;
  const CID p3 = rcol_create(1, 18);
  EXPECT_EQ(rcol_multi(sel_of({p3}), 0, 0, 0, 0, 0, 116, 123), 0);  // the waiting ones go too
  for (CID c : {p1, p2, p3}) EXPECT_TRUE(rpu_is_status(col_info(c, 33))) << c;
  EXPECT_EQ(rdata.garb_cols_perm_count, 0u);
  // The paranoid level holds temporaries back as well, counted apart.
  harness_setenv("CP:512 PGC:3");
  const CID t3 = rcol_get_temp(18);
  EXPECT_EQ(rcol_multi(sel_of({t3}), 0, 0, 0, 0, 0, 117, 123), 0);
  EXPECT_FALSE(rpu_is_status(col_info(t3, 33)));
  EXPECT_EQ(rdata.garb_cols_temp_count, 1u);
  harness_setenv("CP:512");
  EXPECT_TRUE(rcol_can_remove_garb_cols(0));
}

TEST_F(RelTime, BatchFailuresAreFatal) {
  Batch b = make_batch();
  const CID gone = rcol_create(1, 20);
  col_remove(gone);
  const CID dsts = list_of({b.cols[0], gone});
  const CID srcs = list_of({b.srcs[0], b.srcs[1]});
  EXPECT_FATAL(rcol_multi(dsts, 0, list_of({b.srcs[0]}), 0, 3, 0, 113, 123),
               "rcol_check_multi\\([0-9]+ 113 123\\): error: -[0-9]+");
  // The one-at-a-time form answers the first failure.
  EXPECT_LT(rcol_multi(dsts, 0, srcs, 0, 3, 433, 113, 123), 0);
}

}  // namespace
}  // namespace rtime_test
