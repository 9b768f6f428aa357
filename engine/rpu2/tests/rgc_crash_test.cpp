// Crash safety of collection beside writers: a writer inserts, deletes
// and updates tuples of one relation (savepoints undone, rollbacks, tuples
// inserted and deleted again) while another connection runs background
// passes of mode 433, which reclaim the committed deletions so their
// numbers are handed out again; the child is killed at a record write or
// by SIGKILL. After the remount and the roll back of what was open, every
// committed value is there once, nothing deleted or never committed is
// back, a reused number shows no old value, and the column check passes,
// before and after a full pass.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/rgcint.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"
#include "engine/tst/harness/iofault.h"

// Rounds a variant: one in the ordinary run; the long binary's tests run
// RGC_CRASH_ROUNDS (or CORVANE_ROUNDS) under CORVANE_LONG=1.
#ifndef RGC_CRASH_ROUNDS
#define RGC_CRASH_ROUNDS 1
#endif

namespace {

constexpr RID R = 129;
constexpr AID A = 1025, B = 1026;
constexpr ARG VERSIONED = 466;

// The log of the child's changes, by value: 'i', 'd', 'u' before a commit
// is asked for (it may or may not be there after a kill), 'I', 'D', 'U'
// once it has returned.
std::string log_path(const std::string& dir) { return dir + "/changes"; }
std::mutex log_mutex;
void log_lines(const std::string& dir, char op, const std::vector<EID>& vs) {
  if (vs.empty()) return;
  std::lock_guard<std::mutex> l(log_mutex);
  FILE* f = std::fopen(log_path(dir).c_str(), "a");
  if (f == nullptr) _exit(3);
  for (EID v : vs) std::fprintf(f, "%c %lu\n", op, static_cast<unsigned long>(v));
  if (std::fclose(f) != 0) _exit(3);
}
struct Logged {
  std::map<char, std::set<EID>> by_op;
  bool has(char op, EID v) const {
    const auto it = by_op.find(op);
    return it != by_op.end() && it->second.count(v) != 0;
  }
};
Logged read_log(const std::string& dir) {
  Logged l;
  std::ifstream in(log_path(dir));
  char op = 0;
  unsigned long v = 0;
  while (in >> op >> v) l.by_op[op].insert(v);
  return l;
}

// B as an insert leaves it: set on even values only, so an old value on a
// reused number shows on the odd ones.
EID first_b(EID v) { return v % 2 == 0 ? v + 1 : 0; }
EID updated_b(EID v) { return v + 2; }

EID in(GID g, EID obj, ARG what) { return value_or0(rel_info_i(g, obj, what)); }
std::vector<TID> members(CID c) {
  std::vector<TID> v;
  ITERCTX it{};
  if (c != 0)
    for (TID t = rcol_foreach_init(c, &it); t != 0; t = rcol_foreach_next(&it)) v.push_back(t);
  return v;
}
SID selection(TID t) {
  OCPAIR p{};
  if (rel_create_sel_and_info(&p) != 0) _exit(20);
  rcol_ass1(p.col, t, 1);
  return p.obj;
}

// Relation R with attributes A and B and no tuple in the first generation,
// written by a checkpoint.
void build_table() {
  rel_test_first_gen_rel(R, {A, B});
  rcol_checkpoint();
}

// In the child: a writer's calls, any failure ending the child.
TID insert(EID v) {
  const std::vector<TID> before = members(in(0, R, WHAT_REL_REL_MASKS));
  const rel_test::Pairs ps(273, first_b(v) != 0 ? std::vector<std::pair<EID, EID>>{{A, v}, {B, first_b(v)}}
                                                 : std::vector<std::pair<EID, EID>>{{A, v}});
  if (rel_assign(0, 0, ps.get(), VERSIONED) != 0) _exit(21);
  const std::vector<TID> after = members(in(0, R, WHAT_REL_REL_MASKS));
  std::vector<TID> fresh;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
  if (fresh.size() != 1) _exit(22);
  return fresh[0];
}
void erase(TID t) {
  const SID s = selection(t);
  if (rel_delete(R, s) != 0) _exit(23);
  if (rel_remove(s, 33) != 0) _exit(24);
}
void update_b(TID t, EID b) {
  const SID s = selection(t);
  if (rel_assign(s, 0, rel_test::Pairs(273, {{B, b}}).get(), VERSIONED) != 0) _exit(25);
  if (rel_remove(s, 33) != 0) _exit(24);
}
// Whether the commit returned; one whose changes were all undone may end
// read-only.
bool commit_or_retry(bool changed) {
  for (;;) {
    const int rc = rel_prepare();
    if (rc == 0) break;
    if (rc != RPU_E_OTHER_PREPARED) _exit(11);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const int rc = static_cast<int>(static_cast<int64_t>(rel_commit(209)));
  return rc == 0 || (!changed && rc == RPU_I_READONLY_COMMIT);
}

// One writer: transactions of one to three changes on its own tuples, now
// and then a savepoint undone, or a rollback. With undo_inserts the
// savepoint undoes an insert, a rollback may drop inserts, and now and then
// a tuple is inserted and deleted again in one transaction; without, only
// updates are undone and only transactions without inserts roll back.
void writer(const std::string& dir, int w, int transactions, uint64_t seed, bool undo_inserts) {
  if (rel_attach(0) < 0) _exit(6);
  std::mt19937_64 rng(seed * 31 + static_cast<uint64_t>(w));
  std::map<EID, TID> live;  // committed values of this writer and their tuples
  EID next = static_cast<EID>(w + 1) * 1'000'000;
  for (int round = 0; round < transactions; round++) {
    if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
    std::map<EID, TID> ins;
    std::vector<EID> dels, upds;
    std::set<EID> touched;
    const int ops = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < ops; k++) {
      const uint64_t r = rng() % 10;
      std::vector<EID> free;
      for (const auto& [v, t] : live)
        if (touched.count(v) == 0) free.push_back(v);
      if (r < 4 || free.empty()) {
        const EID v = ++next;
        ins[v] = insert(v);
      } else if (r < 7) {
        const EID v = free[rng() % free.size()];
        erase(live[v]);
        dels.push_back(v);
        touched.insert(v);
      } else if (r < 9) {
        const EID v = free[rng() % free.size()];
        update_b(live[v], updated_b(v));
        upds.push_back(v);
        touched.insert(v);
      } else {
        const GID sp = rel_create_sp(194);
        if (rpu_is_status(sp)) _exit(12);
        if (undo_inserts)
          insert(++next);
        else
          update_b(live[free[rng() % free.size()]], 7);
        if (rel_rollback(sp) != 0) _exit(13);
      }
    }
    if (undo_inserts && rng() % 4 == 0) erase(insert(++next));
    if (rng() % 8 == 0 && (undo_inserts || ins.empty())) {
      if (rel_rollback(0) < 0) _exit(14);
      continue;
    }
    std::vector<EID> iv;
    for (const auto& [v, t] : ins) iv.push_back(v);
    log_lines(dir, 'i', iv);
    log_lines(dir, 'd', dels);
    log_lines(dir, 'u', upds);
    if (!commit_or_retry(!iv.empty() || !dels.empty() || !upds.empty())) _exit(8);
    log_lines(dir, 'I', iv);
    log_lines(dir, 'D', dels);
    log_lines(dir, 'U', upds);
    for (const auto& [v, t] : ins) live[v] = t;
    for (EID v : dels) live.erase(v);
  }
}

// The collector: background passes up to Merge, one after another.
void collector(const std::atomic<bool>& stop) {
  if (rel_attach(0) < 0) _exit(6);
  while (!stop.load()) {
    GCB gc = nullptr;
    const int rc = rel_gc_init(&gc, 18, 433);
    if (rc == RPU_E_BUSY) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    if (rc != 0) _exit(30);
    for (int n = 0; n < 1000; n++) {
      const int u = rel_gc_unit(gc, 0, 0);
      if (u <= 0 && u != RPU_E_LOCKED && u != RGC_TIMEOUT) {
        if (u < 0) _exit(31);
        break;
      }
    }
    if (rel_gc_fini(gc) != 0) _exit(32);
    // Each pass ends with a checkpoint: the writers get most of the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void work(const std::string& dir, const std::string& db, uint64_t seed, CrashKill kill, int writers,
          bool undo_inserts) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  build_table();
  std::mt19937_64 rng(seed);
  // Armed once the table is on disk: a commit writes a few records.
  mm_crash_arm_kill(kill, 100 + rng() % 1400, 500000 + rng() % 2500000);
  std::atomic<bool> stop{false};
  std::thread gc(collector, std::cref(stop));
  std::vector<std::thread> ws;
  for (int w = 0; w < writers; w++) ws.emplace_back(writer, std::cref(dir), w, 240 / writers, seed, undo_inserts);
  for (auto& t : ws) t.join();
  stop = true;
  gc.join();
  if (kill == CrashKill::sigkill) pause();
  _exit(0);
}

class RelGcCrash : public RelTest {
 protected:
  // The newest generation against the log: its values, each once, and what
  // B holds.
  static void check_values(const Logged& log, const char* when) {
    SCOPED_TRACE(when);
    const GID g = rel_get_CPG();
    const CID acol = in(g, A, WHAT_ATT_REL_COLS), bcol = in(g, B, WHAT_ATT_REL_COLS);
    std::map<EID, int> seen;
    for (TID t : members(in(g, R, WHAT_REL_REL_MASKS))) {
      const EID v = value_or0(col_ent1(acol, t)), b = value_or0(col_ent1(bcol, t));
      ASSERT_NE(v, 0u) << "tuple " << t << " without a value";
      seen[v]++;
      EXPECT_TRUE(log.has('i', v)) << "value " << v << " never committed, at tuple " << t;
      EXPECT_FALSE(log.has('D', v)) << "value " << v << " deleted, back at tuple " << t;
      if (log.has('U', v)) {
        EXPECT_EQ(b, updated_b(v)) << "tuple " << t;
      } else if (log.has('u', v)) {
        EXPECT_TRUE(b == updated_b(v) || b == first_b(v)) << "tuple " << t << " B " << b;
      } else {
        EXPECT_EQ(b, first_b(v)) << "tuple " << t << " holds an old value";
      }
    }
    for (const auto& [v, n] : seen) EXPECT_EQ(n, 1) << "value " << v;
    const auto it = log.by_op.find('I');
    if (it != log.by_op.end())
      for (EID v : it->second)
        if (!log.has('d', v)) {
          EXPECT_EQ(seen.count(v), 1u) << "committed value " << v << " lost";
        }
  }

  static void full_pass() {
    GCB gc = nullptr;
    ASSERT_EQ(rel_gc_init(&gc, 21, 436), 0);
    int rc = 0;
    for (int n = 0; n < 1000 && (rc = rel_gc_unit(gc, 0, 0)) > 0; n++) {
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rel_gc_fini(gc), 0);
  }

  // CORVANE_SEED shifts every variant's seeds, so repeated runs cover others.
  void rounds(int n, CrashKill kill, uint64_t first_seed, int writers, bool undo_inserts) {
    int killed = 0;
    const std::string db = dir_.file("gc.N00");
    first_seed += long_seed(0);
    for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(n); seed++) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (kill == CrashKill::sigkill ? ", SIGKILL" : ", at a write") +
                   ", writers " + std::to_string(writers) + (undo_inserts ? ", inserts undone" : ""));
      RelDbBuilder::create_database(db);
      unlink(log_path(dir_.path()).c_str());
      const int rc = crash_fork([&] { work(dir_.path(), db, seed, kill, writers, undo_inserts); });
      if (rc != 0 && rc != IOF_CRASH_EXIT && rc != 128 + SIGKILL) ADD_FAILURE() << "child ended with " << rc;
      if (rc != 0) killed++;
      ASSERT_EQ(rel_mount(db.c_str(), 417), 0);
      const int c = rel_attach(0);
      ASSERT_GE(c, 0);
      rel_crash_roll_back_open("after the kill");
      if (HasFatalFailure()) return;
      const Logged log = read_log(dir_.path());
      rel_env_update(rel_get_CPG(), 1);
      rel_check_cols(0, 0, "after the remount");
      check_values(log, "after the remount");
      rel_env_update(0, 1);
      full_pass();
      rel_env_update(rel_get_CPG(), 1);
      rel_check_cols(0, 0, "after a full pass");
      check_values(log, "after a full pass");
      // The full pass leaves in use exactly the live tuples.
      EXPECT_EQ(members(in(0, R, WHAT_REL_REL_TUSCS)), members(in(0, R, WHAT_REL_REL_MASKS)));
      rel_env_update(0, 1);
      EXPECT_EQ(rel_detach(), 0);
      EXPECT_EQ(rel_dismount(), 0);
      if (HasFailure()) return;
    }
    EXPECT_GT(killed, 0);
  }
};

#ifdef RGC_CRASH_LONG
#define RGC_CRASH_TEST(name) TEST_F(RelGcCrash, name##OverManyRounds)
#define RGC_CRASH_N(var) LONG_RUN_ROUNDS(var, RGC_CRASH_ROUNDS)
#else
#define RGC_CRASH_TEST(name) TEST_F(RelGcCrash, name)
#define RGC_CRASH_N(var) const int var = RGC_CRASH_ROUNDS
#endif

RGC_CRASH_TEST(CommittedTuplesSurviveAKillAtARecordWrite) {
  RGC_CRASH_N(n);
  rounds(n, CrashKill::at_write, 9001, 1, true);
}

RGC_CRASH_TEST(CommittedTuplesSurviveAKillAtRandom) {
  RGC_CRASH_N(n);
  rounds(n, CrashKill::sigkill, 9101, 1, true);
}

// The ordinary run undoes the inserts beside one kind of kill each; its
// Long twin beside both.
RGC_CRASH_TEST(CommittedTuplesOfThreeWritersSurviveAKill) {
  RGC_CRASH_N(n);
#ifdef RGC_CRASH_LONG
  for (bool undo_inserts : {false, true}) {
    rounds(n, CrashKill::at_write, 9201, 3, undo_inserts);
    rounds(n, CrashKill::sigkill, 9301, 3, undo_inserts);
  }
#else
  rounds(n, CrashKill::at_write, 9201, 3, false);
  rounds(n, CrashKill::sigkill, 9301, 3, true);
#endif
}

#ifndef RGC_CRASH_LONG
TEST_F(RelGcCrash, CommittedTuplesOfThreeWritersSurviveAKillLong) {
  SKIP_UNLESS_LONG();
  for (bool undo_inserts : {false, true}) {
    rounds(RGC_CRASH_ROUNDS, CrashKill::at_write, 9201, 3, undo_inserts);
    rounds(RGC_CRASH_ROUNDS, CrashKill::sigkill, 9301, 3, undo_inserts);
  }
}
#endif

}  // namespace
