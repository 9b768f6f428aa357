// Crash safety of a join index refresh: over committed bases and a
// committed base change, a child refreshes the index in a transaction and
// is killed mid-refresh, at a record write or by SIGKILL. Checkpoints taken
// while the refresh runs (as another connection's commit would take them)
// make the held version lock and the open transaction durable. After the
// remount the version is outdated and forced full, and the next automatic
// refresh rebuilds exactly the rows of the committed join.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "engine/cpu2/cpu_abort.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/tests/rel_tran_fixture.h"
#include "engine/rpu2/tests/rndx_model.h"
#include "engine/tst/harness/iofault.h"

#ifndef RNDX_CRASH_ROUNDS
#define RNDX_CRASH_ROUNDS 3
#endif

namespace rndx_crash_test {
namespace {

constexpr ARG VERSIONED = 466, EQ = 1281, HOW_INCR = 545, HOW_FULL = 546;
constexpr TID N = 40;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

// In the child: every clock reading of the refreshing thread while the
// refresh runs takes a checkpoint first. A kill by SIGKILL is timed from
// the first, which holds the version locked.
std::atomic<bool> refreshing{false};
std::atomic<int64_t> sigkill_after_us{-1};
thread_local bool in_checkpoint = false;
int64_t checkpointing_clock() {
  if (refreshing.load() && !in_checkpoint) {
    in_checkpoint = true;
    rcol_checkpoint();
    in_checkpoint = false;
    if (const int64_t d = sigkill_after_us.exchange(-1); d >= 0)
      mm_crash_arm_kill(CrashKill::sigkill, 0, static_cast<uint64_t>(d));
  }
  return 1000;
}

class RelIndexCrash : public RelInTran {
 protected:
  using Base = JoinBase;

  static std::vector<std::byte> pairs(AID att, EID v) {
    std::vector<std::byte> buf(rpairs_size(1));
    auto* p = reinterpret_cast<RPAIRS*>(buf.data());
    p->argc = 1;
    p->what = 273;
    p->pairs[0] = RPAIR{att, v, 0, 0, 0, 0};
    return buf;
  }
  static const RPAIRS* rp(const std::vector<std::byte>& b) { return reinterpret_cast<const RPAIRS*>(b.data()); }
  static std::vector<TID> mask(RID r) { return set(value_or0(rel_info_i(0, r, WHAT_REL_REL_MASKS))); }
  static EID value(AID a, TID t) { return value_or0(col_ent1(value_or0(rel_info_i(0, a, WHAT_ATT_REL_COLS)), t)); }
  static void begin() {
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  }
  static void commit() {
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_EQ(st(rel_commit(209)), 0);
  }
  static Base make(std::mt19937& rng) {
    Base b;
    b.rel = rel_create_rel(51);
    b.att = rel_create_att(b.rel, 0, 65);
    EXPECT_FALSE(rpu_is_status(b.rel) || rpu_is_status(b.att));
    for (TID k = 0; k < N; k++) {
      const std::vector<TID> before = mask(b.rel);
      const EID v = 1 + rng() % 6;
      EXPECT_EQ(rel_assign(0, 0, rp(pairs(b.att, v)), VERSIONED), 0);
      const std::vector<TID> after = mask(b.rel);
      EXPECT_EQ(after.size(), before.size() + 1);
      const TID t = after.empty() ? 0 : after.back();
      if (b.v.size() < t) b.v.resize(t, 0);
      if (t != 0) b.v[t - 1] = v;
    }
    return b;
  }
  static void update(Base& b, TID t, EID v) {
    OCPAIR p{};
    ASSERT_EQ(rel_create_sel_and_info(&p), 0);
    rcol_ass1(p.col, t, 1);
    EXPECT_EQ(rel_assign(p.obj, 0, rp(pairs(b.att, v)), VERSIONED), 0);
    EXPECT_EQ(rel_remove(p.obj, 33), 0);
    b.v[t - 1] = v;
  }


  static EID ver_flag(RID ndx, AID att) { return value_or0(col_ent1(att, value_or0(rel_info_i(0, ndx, WHAT_REL_REL_VERS)))); }

  // A new database holding two committed bases, an index over their
  // equal values and a committed change of a few tuples of one base (a
  // share the automatic choice refreshes incrementally); dismounted.
  void build(std::mt19937& rng) {
    ASSERT_GE(open_new(), 0);
    begin();
    a_ = make(rng);
    b_ = make(rng);
    std::vector<std::byte> step(rpairs_size(1)), head(mtjcond_size(1));
    auto* p = reinterpret_cast<RPAIRS*>(step.data());
    p->argc = 1;
    p->what = 513;
    p->pairs[0] = RPAIR{a_.att, b_.att, 1, 2, EQ, 0};
    auto* c = reinterpret_cast<MTJCOND*>(head.data());
    c->argc = 1;
    c->rpairs[0] = p;
    ndx_ = rel_create_index(c);
    ASSERT_FALSE(rpu_is_status(ndx_)) << st(ndx_);
    commit();
    begin();
    for (TID t : {3u, 11u, 19u, 27u}) update(a_, t, 1 + rng() % 6);
    commit();
    for (int n : std::vector<int>(attached_)) detach(n);
    ASSERT_EQ(rel_dismount(), 0);
  }

  // The child: a refresh in a transaction, killed while it runs (or, with
  // the write planned past its last checkpoint, ending unclean after it).
  void refresh_killed(CrashKill mode, ARG how, uint64_t at, uint64_t delay_us) {
    const int rc = crash_fork([&] {
      if (rel_mount(path_.c_str(), 417) != 0) _exit(5);
      if (rel_attach(0) < 0) _exit(6);
      if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
      col_set_clock(checkpointing_clock);
      if (mode == CrashKill::at_write)
        mm_crash_arm_kill(mode, at, 0);
      else
        sigkill_after_us = static_cast<int64_t>(delay_us);
      refreshing = true;
      if (rel_update_index(ndx_, how) != 0) _exit(8);
      refreshing = false;
      if (sigkill_after_us.load() >= 0) _exit(9);  // no checkpoint: the kill was never armed
      if (mode == CrashKill::sigkill) pause();
      _exit(0);
    });
    if (rc != 0 && rc != IOF_CRASH_EXIT && rc != 128 + SIGKILL) ADD_FAILURE() << "child ended with " << rc;
    if (rc != 0) killed_++;
  }

  // After the remount: a transaction still open held the version, which
  // the clean-up released and forced full; with none the checkpoint before
  // the refresh holds. The open ones roll back, and the automatic refresh
  // rebuilds (or, not forced, refreshes incrementally) to the model.
  void check_after_remount(const char* when) {
    ASSERT_EQ(rel_mount(path_.c_str(), 417), 0) << when;
    const int c = attach();
    ASSERT_GE(c, 0);
    const std::vector<TID> open = tuples(rel_mask_col(TRAN_REL));
    rel_env_update(rel_get_CPG(), 1);
    const bool held = !open.empty();
    EXPECT_NE(ver_flag(ndx_, VER_REL_OUTDATEBITS), 0u) << when;
    EXPECT_EQ(ver_flag(ndx_, VER_REL_FORCEFULLBITS) != 0, held) << when;
    EXPECT_EQ(ver_flag(ndx_, VER_REL_LOCKCONNP1S), 0u) << when;
    rel_env_update(0, 1);
    for (XID x : open) {
      const int n = attach_tran(x);
      ASSERT_GE(n, 0) << when;
      if (rel_get_env()->conn_quiet_f) {
        ASSERT_EQ(rel_tran_quiet_fini(), 0) << when;
      }
      EXPECT_GE(rel_rollback(0), 0) << when;
      detach(n);
    }
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0);
    begin();
    const uint64_t before = rel_index_rebuilds();
    EXPECT_EQ(rel_update_index(ndx_, 0), 0) << when;
    EXPECT_EQ(rel_index_rebuilds() - before, held ? 1u : 0u) << when;
    EXPECT_EQ(index_rows(ndx_), join_model(a_, b_)) << when;
    EXPECT_EQ(ver_flag(ndx_, VER_REL_OUTDATEBITS), 0u) << when;
    held_ += held ? 1 : 0;
    crash_close();
  }

  void rounds(CrashKill kill, uint64_t first_seed) {
    for (uint64_t seed = first_seed; seed < first_seed + RNDX_CRASH_ROUNDS; seed++) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::mt19937 rng(static_cast<uint32_t>(seed));
      build(rng);
      if (HasFatalFailure()) return;
      const ARG how = seed % 2 == 0 ? HOW_INCR : HOW_FULL;
      refresh_killed(kill, how, 1 + rng() % 40, rng() % 100'000);
      check_after_remount(how == HOW_INCR ? "after an incremental refresh" : "after a rebuild");
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed_, 0);
    // A SIGKILL comes only after a checkpoint of the locked version.
    if (kill == CrashKill::sigkill)
      EXPECT_EQ(held_, RNDX_CRASH_ROUNDS);
    else
      EXPECT_GT(held_, 0);
  }

  Base a_, b_;
  RID ndx_ = 0;
  int killed_ = 0, held_ = 0;
};

TEST_F(RelIndexCrash, ARefreshKilledAtARecordWriteIsRebuiltAfterTheRemount) { rounds(CrashKill::at_write, 41); }

TEST_F(RelIndexCrash, ARefreshKilledAtRandomIsRebuiltAfterTheRemount) { rounds(CrashKill::sigkill, 9001); }

}  // namespace
}  // namespace rndx_crash_test
