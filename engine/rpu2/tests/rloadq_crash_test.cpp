// Crash safety of loads beside queries: a child loads round after round
// (type 180 inside a 481 bracket) while a second connection keeps reading
// and committing, one commit at least between each load and its indexing,
// so a checkpoint catches the load unindexed. It is killed at a record
// write or by SIGKILL, and the database is mounted again with 417 or 418:
// state 4, every load that committed before the kill whole, none in part,
// the texts readable, no load bit left and no domain in load form.
// Round r loads 300 * r rows holding r in the INTEGER attribute and one of
// three texts of round r in the NATIVE one.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"
#include "engine/tst/harness/iofault.h"

#ifndef RLOADQ_CRASH_ROUNDS
#define RLOADQ_CRASH_ROUNDS 2
#endif

namespace rloadq_crash_test {
namespace {

using rel_test::Pairs;
using rel_test::Vals;

// The objects the set-up makes, in the order the layer numbers them.
constexpr DID DI = 1, DS = 2;
constexpr RID R = 129, Q = 130;
constexpr AID AI = 1025, AS = 1026, QA = 1027;
constexpr ARG PERM = 51, NORMAL = 65, INTEGER = 164, NATIVE = 169, VERSIONED = 466;
constexpr ARG DOM_LOADFORM = 181;
constexpr EID INT_BIAS = 0x80000000;
constexpr EID ROUNDS = 6;
constexpr int TEXTS = 3;

TID rows_of(EID round) { return static_cast<TID>(300 * round); }
std::string text_of(EID round, TID row) {
  return "load " + std::to_string(round) + " text " + std::to_string(row % TEXTS);
}

std::string log_path(const std::string& dir) { return dir + "/loads"; }
void log_round(const std::string& dir, EID round) { rel_test_log(log_path(dir), round); }
EID last_logged(const std::string& dir) { return rel_test_log_last(log_path(dir)); }
void forget(const std::string& dir, uint32_t) { unlink(log_path(dir).c_str()); }

EID info(EID obj, ARG what) { return value_or0(rel_info_i(0, obj, what)); }
EID at(CID col, TID t) { return col == 0 ? 0 : value_or0(col_ent1(col, t)); }
std::vector<TID> members(CID sel) {
  std::vector<TID> v;
  if (sel == 0) return v;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
  return v;
}
// R's tuples in the connection's generation, counted by round.
std::map<EID, TID> rounds_in_r() {
  std::map<EID, TID> count;
  const CID ci = info(AI, WHAT_ATT_REL_COLS);
  for (TID t : members(info(R, WHAT_REL_REL_MASKS))) count[at(ci, t) - INT_BIAS]++;
  return count;
}

bool commit() {
  for (;;) {
    const int rc = rel_prepare();
    if (rc == 0) break;
    if (rc != RPU_E_OTHER_PREPARED) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return !rpu_is_status(rel_commit(209));
}
XID begin(ARG type) {
  return type == XTYPE_ORDINARY ? rel_create_tran(0, type, ISOLA_131, BASE_FIXED, PERM_READWRITE)
                                : rel_create_tran(0, type, ISOLA_129, BASE_FIXED, PERM_READWRITE);
}

// R (an INTEGER and a NATIVE attribute on domains of their own) and Q (one
// attribute without a domain), committed. In the child: a failure ends it.
void set_up() {
  if (rpu_is_status(begin(XTYPE_ORDINARY))) _exit(7);
  if (rel_create_dom(INTEGER, PERM) != DI || rel_create_dom(NATIVE, PERM) != DS) _exit(8);
  if (rel_create_rel(PERM) != R || rel_create_rel(PERM) != Q) _exit(8);
  if (rel_create_att(R, DI, NORMAL) != AI || rel_create_att(R, DS, NORMAL) != AS || rel_create_att(Q, 0, NORMAL) != QA)
    _exit(8);
  if (!commit()) _exit(9);
}

// The loader's steps of round r up to the indexing: the bracket, the load
// transaction and the load, each retried while the reader is in the way
// (its transaction keeps the database active, its read the relation busy)
// when `retry`. 0, or the step that failed.
int begin_and_load(EID round, bool retry = true) {
  for (int rc; (rc = rel_load_init(481)) != 0;) {
    if (rc != RPU_E_DB_ACTIVE || !retry) return 11;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (rpu_is_status(begin(XTYPE_LOAD_SHARED))) return 12;
  const TID n = rows_of(round);
  std::vector<uint64_t> ints(n, INT_BIAS + round);
  std::vector<std::string> texts;
  for (TID i = 0; i < n; i++) texts.push_back(text_of(round, i));
  const Vals a(ints), b(texts);
  const Pairs p(272, {{AI, 0}, {AS, 0}});
  const VALS* vals[2] = {a.get(), b.get()};
  for (int rc; (rc = rel_load(p.get(), vals, n)) != 0;) {
    if (rc != RPU_E_LOCKED || !retry) return 13;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return 0;
}

// A child's start: db mounted, the loader attached, the relations set up
// and the first round loaded, not yet indexed; the loader's connection, or
// the child ends with the step that failed.
int mount_and_load_first(const std::string& db) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  const int loader = rel_attach(0);
  if (loader < 0) _exit(6);
  set_up();
  if (const int r = begin_and_load(1); r != 0) _exit(r);
  return loader;
}

// The rest of the round but the end of the bracket: 0, or the step that
// failed.
int index_and_commit() {
  if (rel_index_doms(Pairs(274, {{DI, 0}, {DS, 0}}).get()) != 0) return 14;
  if (rel_index_rel(R) != 0) return 15;
  return commit() ? 0 : 16;
}

// One transaction of the reader adding tuple k to Q: 0 or the step that
// failed.
int add_to_q(EID k) {
  if (rpu_is_status(begin(XTYPE_ORDINARY))) return 21;
  const Pairs p(273, {{QA, k}});
  if (rel_assign(0, 0, p.get(), VERSIONED) != 0) return 23;
  return commit() ? 0 : 24;
}

// The second connection: transactions that read R where they may (the
// committed rounds, each whole) and add a tuple to Q, until told to stop.
void reader(std::atomic<uint64_t>* commits, const std::atomic<bool>* stop) {
  if (rel_attach(0) < 0) _exit(20);
  for (EID k = 1; !stop->load(); k++) {
    if (rpu_is_status(begin(XTYPE_ORDINARY))) _exit(21);
    if (rel_access(R, REL_ACC_REL, REL_ACC_SHARED) == 0) {
      EID expect = 1;
      for (const auto& [round, n] : rounds_in_r())
        if (round != expect++ || n != rows_of(round)) _exit(22);
    }
    const Pairs p(273, {{QA, k}});
    if (rel_assign(0, 0, p.get(), VERSIONED) != 0) _exit(23);
    if (!commit()) _exit(24);
    commits->fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  if (rel_detach() != 0) _exit(25);
}

// The child: the set-up, then the kill armed and the rounds loaded.
void work(const std::string& dir, const std::string& db, uint64_t) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  set_up();
  std::atomic<uint64_t> commits{0};
  std::atomic<bool> stop{false};
  std::thread q(reader, &commits, &stop);
  mm_crash_arm_planned();
  for (EID round = 1; round <= ROUNDS; round++) {
    if (const int rc = begin_and_load(round); rc != 0) _exit(rc);
    // A commit of the reader, with its checkpoint, before the indexing.
    for (const uint64_t seen = commits.load(); commits.load() == seen;)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (const int rc = index_and_commit(); rc != 0) _exit(rc);
    log_round(dir, round);
    if (rel_load_fini() != 0) _exit(17);
  }
  stop = true;
  q.join();
}

ARG g_how = 417;
int mount(const char* db) { return rel_mount(db, g_how); }

// The loaded state of R after a remount, on a connection in no transaction:
// the rounds up to `last` whole, at most the next one beside them and
// whole too, every text readable, no load bit, no domain in load form.
void check_loaded(EID last, const char* when) {
  rel_env_update(rel_get_CPG(), 1);
  std::map<EID, TID> count = rounds_in_r();
  for (EID r = 1; r <= last; r++) EXPECT_EQ(count[r], rows_of(r)) << when << " round " << r;
  for (const auto& [r, n] : count)
    if (n != 0) {
      EXPECT_LE(r, last + 1) << when;
      EXPECT_EQ(n, rows_of(r)) << when << " round " << r;
    }
  std::map<std::pair<EID, std::string>, TID> texts;
  const CID ci = info(AI, WHAT_ATT_REL_COLS), cs = info(AS, WHAT_ATT_REL_COLS);
  const CID dcol = info(DS, WHAT_DOM_REL_COLS);
  for (TID t : members(info(R, WHAT_REL_REL_MASKS))) {
    char buf[64] = {};
    const int n = dom_val1(dcol, at(cs, t), buf, sizeof buf);
    ASSERT_GE(n, 0) << when << " tuple " << t;
    texts[{at(ci, t) - INT_BIAS, std::string(buf, static_cast<size_t>(n))}]++;
  }
  for (const auto& [r, n] : count)
    for (TID i = 0; i < TEXTS && n != 0; i++)
      EXPECT_EQ((texts[{r, text_of(r, i)}]), rows_of(r) / TEXTS) << when << " round " << r << " text " << i;
  EXPECT_EQ(at(info(REL_REL_LOADBITS, WHAT_ATT_REL_COLS), R), 0u) << when;
  for (DID d : {DI, DS}) {
    EXPECT_EQ(at(DOM_REL_LOADBITS, d), 0u) << when << " domain " << d;
    EXPECT_EQ(value_or0(rdom_info(info(d, WHAT_DOM_REL_COLS), DOM_LOADFORM)), 0u) << when << " domain " << d;
  }
  rel_env_update(0, 1);
}

void check(const std::string& dir, uint32_t, const char* when) {
  const int c = rel_attach(0);
  ASSERT_GE(c, 0) << when;
  EXPECT_EQ(static_cast<UINT>(rpu_state(0)), 4u) << when;
  // 418 rolled back what the stop left open; after 417 it is still open.
  if (g_how == 418) {
    EXPECT_FALSE(rel_db_active(0)) << when;
  }
  rel_crash_roll_back_open(when);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_FALSE(rel_db_active(0)) << when;
  const CID rels = value_or0(rel_info_i(rel_get_CPG(), REL_REL, WHAT_REL_REL_MASKS));
  if (at(rels, R) == 0) {
    EXPECT_EQ(last_logged(dir), 0u) << when;
  } else {
    check_loaded(last_logged(dir), when);
  }
  EXPECT_EQ(rel_detach(), 0) << when;
}

// The kill falls after the set-up, among the rounds' record writes or within
// their time: the loader writes about 76 records, each of the reader's
// commits 6, and it commits at least once a round. A round's work takes
// 0.4 to 3 s in the sanitizer builds: a SIGKILL within 150 ms falls inside
// it.
const CrashUpperLoad load{mount, rel_crash_dismount, rel_crash_stop, work, check, forget, 100, 150'000};

class RelLoadQueryCrash : public RelTest {
 protected:
  void TearDown() override {
    g_how = 417;
    RelTest::TearDown();
  }
  void rounds(ARG how, CrashKill kill, uint64_t first_seed) {
    g_how = how;
    EXPECT_GT(mm_crash_rounds(dir_.path(), first_seed, RLOADQ_CRASH_ROUNDS, kill, CrashLoad::upper, &load), 0);
  }
};

// In the child: a checkpoint as another connection's commit takes it, and
// the stop right after it.
void checkpoint_and_stop() {
  rcol_checkpoint();
  _exit(0);
}

// A load cut by a stop right after a checkpoint caught it unindexed (its
// text domain in load form, its load bits set, its transaction open): the
// reader's commit between the load and its indexing, or one taken while the
// domains are being indexed. Either mount indexes the domains and clears the
// bits; 418 rolls the load back itself, after 417 it rolls back on request;
// the load is absent and a later one succeeds.
TEST_F(RelLoadQueryCrash, ALoadCutAfterACheckpointIsRepairedByEitherMount) {
  for (const bool in_indexing : {false, true})
    for (const ARG how : {417, 418}) {
      SCOPED_TRACE(std::string(in_indexing ? "cut in the indexing" : "cut after the reader's commit") +
                   ", mounted with " + std::to_string(how));
      RelDbBuilder::create_database(path_);
      const int rc = crash_fork([&] {
        mount_and_load_first(path_);
        if (value_or0(rdom_info(info(DS, WHAT_DOM_REL_COLS), DOM_LOADFORM)) == 0) _exit(31);
        if (at(DOM_REL_LOADBITS, DS) == 0 || at(info(REL_REL_LOADBITS, WHAT_ATT_REL_COLS), R) == 0) _exit(32);
        if (in_indexing) {
          rel_set_domindex_hook_for_test(checkpoint_and_stop);
          rel_index_doms(Pairs(274, {{DI, 0}, {DS, 0}}).get());
          _exit(33);
        }
        if (rel_attach(0) < 0) _exit(6);
        if (const int r = add_to_q(1); r != 0) _exit(r);
        _exit(0);  // no dismount
      });
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(rel_mount(path_.c_str(), how), 0);
      const int c = attach();
      ASSERT_GE(c, 0);
      EXPECT_EQ(static_cast<UINT>(rpu_state(0)), 4u);
      const std::vector<TID> open = tuples(rel_mask_col(TRAN_REL));
      if (how == 418) {
        EXPECT_TRUE(open.empty());
      } else {
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(value_or0(rcol_ent1(TRAN_REL_XTYPES, open[0])), static_cast<EID>(XTYPE_LOAD_SHARED));
      }
      rel_crash_roll_back_open("after the mount");
      EXPECT_FALSE(rel_db_active(0));
      check_loaded(0, "after the mount");
      ASSERT_EQ(begin_and_load(1, false), 0);
      EXPECT_EQ(index_and_commit(), 0);
      EXPECT_EQ(rel_load_fini(), 0);
      check_loaded(1, "after a later load");
      detach(c);
      ASSERT_EQ(rel_dismount(), 0);
      ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
      const int d = attach();
      check_loaded(1, "after a clean remount");
      detach(d);
      ASSERT_EQ(rel_dismount(), 0);
    }
}

// A reader's transaction begun beside a load and prepared after the load's
// commit takes the newest public columns by instantiation; stopped there
// (its prepare checkpointed), it is rolled back after 417, which must leave
// the committed load as it was (the rollback once deleted the newest public
// columns it had taken, and the load read empty).
TEST_F(RelLoadQueryCrash, AReaderPreparedAfterTheLoadRollsBackLeavingIt) {
  RelDbBuilder::create_database(path_);
  const int rc = crash_fork([&] {
    const int loader = mount_and_load_first(path_);
    const int reader = rel_attach(0);
    if (reader < 0 || rpu_is_status(begin(XTYPE_ORDINARY))) _exit(21);
    if (rel_assign(0, 0, Pairs(273, {{QA, 1}}).get(), VERSIONED) != 0) _exit(23);
    if (col_setdbcnum(static_cast<uint32_t>(loader)) != 0) _exit(30);
    if (const int r = index_and_commit(); r != 0) _exit(r);
    if (rel_load_fini() != 0) _exit(17);
    if (col_setdbcnum(static_cast<uint32_t>(reader)) != 0 || rel_prepare() != 0) _exit(24);
    rcol_checkpoint();
    _exit(0);  // no dismount
  });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  const int c = attach();
  ASSERT_GE(c, 0);
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)).size(), 1u);
  rel_crash_roll_back_open("after the mount");
  EXPECT_FALSE(rel_db_active(0));
  check_loaded(1, "after the rollback");
  detach(c);
}

TEST_F(RelLoadQueryCrash, KilledAtARecordWriteAndMountedWith417) { rounds(417, CrashKill::at_write, 51); }
TEST_F(RelLoadQueryCrash, KilledAtARecordWriteAndMountedWith418) { rounds(418, CrashKill::at_write, 61); }
TEST_F(RelLoadQueryCrash, KilledAtRandomAndMountedWith417) { rounds(417, CrashKill::sigkill, 7101); }
TEST_F(RelLoadQueryCrash, KilledAtRandomAndMountedWith418) { rounds(418, CrashKill::sigkill, 7201); }

}  // namespace
}  // namespace rloadq_crash_test
