// The relation layer's test fixture: a fresh database in a private folder,
// the layer started by the test main and brought back to state 2 after
// every test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/mm/tests/mdb_fixture.h"
#include "engine/rpu2/rpuint.h"
#include "engine/tst/harness/harness.h"

struct RelDbBuilder : DbTest {
  using DbTest::create_database;
};

// The column layer's clock as tests replace it: they set the time, and no
// sleeper waits for it.
inline std::atomic<int64_t> rel_test_now{1000};
inline int64_t rel_test_clock() { return rel_test_now.load(); }

// A crash round's child logs each number it finished, one a line, appended
// and closed each time so that a kill leaves whole lines; the parent reads
// the highest.
inline void rel_test_log(const std::string& path, EID n) {
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) _exit(3);
  std::fprintf(f, "%lu\n", static_cast<unsigned long>(n));
  if (std::fclose(f) != 0) _exit(3);
}
inline EID rel_test_log_last(const std::string& path) {
  std::ifstream in(path);
  unsigned long n = 0, last = 0;
  while (in >> n) last = std::max(last, n);
  return last;
}

// A permanent user relation rel made by hand in the first generation with
// the attributes atts (stored-value columns of no domain) and the tuples
// 1 .. tuples in its mask and tuple use; the connection is left in its own
// generation.
inline void rel_test_first_gen_rel(RID rel, std::initializer_list<AID> atts, TID tuples = 0) {
  RPU_ENV* e = rel_get_env();
  rel_env_update(RPU_FIRST_GEN, 1);
  const auto sel = [tuples] {
    const CID s = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
    for (TID t = 1; t <= tuples; t++) rcol_ass1(s, t, 1);
    return s;
  };
  rcol_ass1(e->rr_mask, rel, 1);
  rcol_ass1(rel_tusc_col(REL_REL), rel, 1);
  rel_att_ass1(REL_REL_OTYPES, rel, OT_USER | OT_PERMANENT);
  rel_att_ass1(REL_REL_MASKS, rel, sel());
  rel_att_ass1(REL_REL_TUSCS, rel, sel());
  for (AID a : atts) {
    rcol_ass1(rel_tusc_col(ATT_REL), a, 1);
    rcol_ass1(e->ar_mask, a, 1);
    rel_att_ass1(ATT_REL_RELS, a, rel);
    rel_att_ass1(ATT_REL_COLS, a, rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_VAL20));
    rel_att_ass1(ATT_REL_OTYPES, a, OT_PERMANENT);
    rel_att_ass1(ATT_REL_DOMS, a, 0);
  }
  rel_env_update(0, 1);
}

// A layer answer as a value: 0 for a status or no value.
inline EID value_or0(EID v) { return rpu_is_status(v) || v == RPU_UNSET ? 0 : v; }

// Value val of att onto tuple tup of rel through the change recording (a
// one-row update as the layer records it): 0 or the recording's code.
inline int rel_test_assign1(RID rel, AID att, TID tup, EID val) {
  std::vector<std::byte> buf(rpairs_size(1));
  auto* p = reinterpret_cast<RPAIRS*>(buf.data());
  p->argc = 1;
  p->what = 273;
  p->pairs[0] = RPAIR{att, val, 0, 0, 0, 0};
  const CID s = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_ass1(s, tup, 1);
  const int rc = rel_assign_and_change(rel, s, 0, p, 466, 1);
  rcol_free_temp(s);
  return rc;
}

class RelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rpu_state(0), 2);
    path_ = dir_.file("db.N00");
    RelDbBuilder::create_database(path_);
  }
  void TearDown() override {
    harness_setenv("CP:512");
    for (int n : attached_)
      if (col_setdbcnum(static_cast<uint32_t>(n)) == 0) rel_detach();
    if (rpu_state(0) == 3) {
      EXPECT_EQ(rel_dismount(), 0);
    }
    EXPECT_EQ(rpu_state(0), 2);
  }

  // Mounted, with a connection on the test thread.
  int mount_attach() {
    EXPECT_EQ(rel_mount(path_.c_str(), 417), 0);
    return attach();
  }
  int attach() { return attach_tran(0); }
  // Mounted, attached, in the first generation.
  RPU_ENV* start_in_first_gen() {
    EXPECT_GE(mount_attach(), 0);
    rel_env_update(RPU_FIRST_GEN, 1);
    return rel_get_env();
  }
  // Attribute att of relation rel, held in col: its ATT_REL tuple in the
  // connection's generation.
  // A permanent selection of the tuples ts, as a system attribute holds one.
  static CID sys_sel(std::vector<TID> ts) {
    const CID s = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
    for (TID t : ts) rcol_ass1(s, t, 1);
    return s;
  }
  static void user_att(AID att, RID rel, CID col, EID otype, DID dom = 0) {
    rcol_ass1(rel_get_env()->ar_mask, att, 1);
    rel_att_ass1(ATT_REL_RELS, att, rel);
    rel_att_ass1(ATT_REL_COLS, att, col);
    rel_att_ass1(ATT_REL_OTYPES, att, otype);
    rel_att_ass1(ATT_REL_DOMS, att, dom);
  }
  // Transactions cannot end yet: every connection ends and the column layer
  // stops as in a crash.
  void crash_close() {
    if (rpu_state(0) < 3) return;
    for (int n : attached_) {
      if (col_setdbcnum(static_cast<uint32_t>(n)) != 0) continue;
      rel_release_hold10(rel_get_env());
      rel_env_fini();
      col_detach();
    }
    attached_.clear();
    EXPECT_EQ(col_crash(), 0);
    rpu_state_set_for_test(2);
    RelLockGuard g(34);
    rdata.attach_cnt = 0;
  }
  // A database of its own, mounted, with a connection in no generation.
  int open_new() {
    crash_close();
    path_ = dir_.file("db" + std::to_string(++dbs_) + ".N00");
    RelDbBuilder::create_database(path_);
    return mount_attach();
  }
  // The first-generation column of a per-generation system attribute.
  static CID col_of(AID a) { return col_ent1(rel_get_env()->ar_cols, a); }
  int attach_tran(XID tran) {
    const int n = rel_attach(tran);
    EXPECT_GE(n, 0);
    if (n >= 0) attached_.push_back(n);
    return n;
  }
  void detach(int n) {
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(n)), 0);
    ASSERT_EQ(rel_detach(), 0);
    std::erase(attached_, n);
  }
  // The values of col at tuples 1..n.
  static std::vector<EID> values(CID col, TID n) {
    std::vector<EID> v;
    for (TID t = 1; t <= n; t++) v.push_back(col_ent1(col, t));
    return v;
  }
  // A temporary selection of the given tuples.
  static CID sel_of(std::vector<TID> ts) {
    const CID s = rcol_get_temp(18);
    for (TID t : ts) rcol_ass1(s, t, 1);
    return s;
  }
  // The set tuples of a selection.
  static std::vector<TID> tuples(CID sel) {
    std::vector<TID> v;
    ITERCTX c{};
    for (TID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
    return v;
  }

  TempDir dir_;
  std::string path_;
  std::vector<int> attached_;
  int dbs_ = 0;
};

// The layer's life-cycle calls as crash rounds (engine/mm/tests/mcrash.h)
// take them for a load of a layer above.
inline int rel_crash_mount(const char* db) { return rel_mount(db, 417); }
inline void rel_crash_dismount() { EXPECT_EQ(rel_dismount(), 0); }
inline void rel_crash_stop() { EXPECT_EQ(rel_crash(), 0); }
inline void rel_crash_forget(const std::string&, uint32_t) {}
// After a remount: every transaction left open attached again and rolled
// back; the calling thread keeps its connection.
inline void rel_crash_roll_back_open(const char* when) {
  const int self = col_dbcnum();
  std::vector<XID> open;
  const CID trans = rel_mask_col(TRAN_REL);
  ITERCTX it{};
  for (TID t = rcol_foreach_init(trans, &it); t != 0; t = rcol_foreach_next(&it)) open.push_back(t);
  for (XID x : open) {
    ASSERT_GE(rel_attach(x), 0) << when << " tran " << x;
    if (rel_get_env()->conn_quiet_f) {
      ASSERT_EQ(rel_tran_quiet_fini(), 0) << when;
    }
    EXPECT_GE(rel_rollback(0), 0) << when << " tran " << x;
    EXPECT_EQ(rel_detach(), 0) << when;
  }
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(self)), 0);
}
