// The life cycle: the state table, start-up, the first mount and its
// layout, refusals, the unclean stop, attach and detach, environments and
// the information lookup on the layout.
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rinit_test {
namespace {

using RelState = RelTest;
using RelMount = RelTest;
using RelAttach = RelTest;
using RelInfo = RelTest;

// Rows are the current state and columns the requested one. Column 0 is a plain query, allowed in
// states 1 to 6. As the tests below show, 1 is shut down, 2 started, 3 mounted and 4 attached, so
// row 4 permits 3 (last detach), 5 and 6.
constexpr bool kAllowed[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 0, 0},
    {1, 0, 0, 1, 0, 1, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
};

// Tries all 64 pairs against kAllowed. The state is forced anew before each request, because a
// granted change would otherwise become the start of the next pair.
TEST_F(RelState, EveryPairOfTheTable) {
  for (UINT cur = 0; cur < 8; cur++) {
    for (UINT req = 0; req < 8; req++) {
      SCOPED_TRACE(testing::Message() << cur << " -> " << req);
      rpu_state_set_for_test(cur);
      // A request for 5 while in 5 is the one pair that returns an error code; the other refusals
      // are fatal.
      if (cur == 5 && req == 5) {
        EXPECT_EQ(rpu_state(req), RPU_E_BUSY);
      } else if (req > 6) {
        // A request of 7 is fatal from any current state, and its message ends without the two
        // numbers, so this case is tested before the table.
        EXPECT_FATAL(rpu_state(req), "rpu_state\\(\\): bad state change\n");
      } else if (kAllowed[cur][req]) {
        // A query returns the current state and a real change returns the new one: 4 with request
        // 0 gives 4, 4 with request 3 gives 3.
        EXPECT_EQ(rpu_state(req), static_cast<int>(req == 0 ? cur : req));
      } else {
        const std::string msg = "rpu_state\\(\\): bad state change from " + std::to_string(cur) + " to " +
                                std::to_string(req);
        EXPECT_FATAL(rpu_state(req), msg);
      }
    }
  }
  // The last pair leaves the state at 7, where even a query is fatal. State 2, started and not
  // mounted, is where the other fixture tests begin.
  rpu_state_set_for_test(2);
}

// Exit code and standard error of the program that calls what before any
// start-up.
std::pair<int, std::string> before_startup(const std::string& what, const std::string& env = "") {
  // env goes straight before the program name, so a caller's setting must end in a space. Standard
  // error is merged into the pipe because popen reads standard output alone.
  const std::string cmd = env + std::string(RPU2_NOSTART) + " " + what + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  // No exit code is -1, so a pipe that could not be opened fails the caller's comparison.
  if (p == nullptr) return {-1, ""};
  std::string out;
  std::array<char, 512> buf{};
  while (fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  const int st = pclose(p);
  // Death by a signal is reported as 128 plus its number, for example 134 for signal 6, which
  // keeps it apart from the expected codes 0 and 1.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), out};
}

// Runs in a separate program, since the state of this process may already have left 0.
TEST(RelBeforeStartup, EveryEntryEndsInTheFatalRoutine) {
  for (const char* what : {"state", "attach", "mount", "tran", "detach"}) {
    SCOPED_TRACE(what);
    const auto [code, out] = before_startup(what);
    EXPECT_EQ(code, 1) << out;
    // The entries query the state with request 0, and row 0 of kAllowed permits nothing, not even
    // that query.
    EXPECT_NE(out.find("rpu_state(): bad state change from 0 to 0"), std::string::npos) << out;
  }
}

TEST_F(RelState, StartupAndShutdown) {
  // The fixture has already started the layer, so a second start is refused and the state stays 2.
  EXPECT_EQ(rel_startup(), RPU_E_STARTED);
  EXPECT_EQ(rpu_state(0), 2);
  EXPECT_EQ(rel_shutdown(), 0);
  EXPECT_EQ(rpu_state(0), 1);
  EXPECT_EQ(rel_shutdown(), RPU_E_NOT_STARTED);
  EXPECT_EQ(rel_mount(path_.c_str(), 417), RPU_E_NOT_STARTED);
  EXPECT_EQ(rel_startup(), 0);
  EXPECT_EQ(rpu_state(0), 2);
  // The column layer was started once and runs: a mount works.
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  // Shutdown needs state 2. The mount moved the state to 3, and the refusal is the same code as
  // after a shutdown.
  EXPECT_EQ(rel_shutdown(), RPU_E_NOT_STARTED);
}

TEST_F(RelMount, FirstMountBuildsTheLayoutOnce) {
  const int n = mount_attach();
  ASSERT_GE(n, 0);
  EXPECT_EQ(rpu_state(0), 4);
  // The third value is the running flag: 1 while mounted, 0 after a clean dismount. A mount that
  // finds 1 does the clean-up.
  EXPECT_EQ(values(STATE_REL_ATT, 3), (std::vector<EID>{4, 4, 1}));
  EXPECT_EQ(rel_layout_check(), 0);
  // Fixed ids: attribute a is column a, relation r's tuple-use r + 86, its mask r + 98.
  EXPECT_EQ(col_ent1(GEN_REL_SEEDCOLS, 1), ATT_REL_COLS);
  EXPECT_EQ(col_ent1(ATT_REL_COLS, ATT_REL_COLS), ATT_REL_COLS);
  // By the rule above, DOM_REL is relation 6 (6 + 98 = 104) and ATT_REL on the next line is
  // relation 5 (5 + 86 = 91).
  EXPECT_EQ(col_ent1(REL_REL_MASKS, DOM_REL), 104u);
  EXPECT_EQ(col_ent1(REL_REL_TUSCS, ATT_REL), 91u);
  EXPECT_EQ(col_ent1(GEN_REL_OTYPES, 1), OT_PUBLIC);
  EXPECT_EQ(col_info(rel_mask_col(ATT_REL), 39), 86u);
  EXPECT_EQ(col_info(rel_tusc_col(REL_REL), 39), 128u);
  // Kept for the second mount: an equal count there shows that the layout was not built again.
  const int64_t objects = col_obj_cnt();
  detach(n);
  EXPECT_EQ(rpu_state(0), 3);
  ASSERT_EQ(rel_dismount(), 0);

  // Cleanly stopped: the flag reads 0 to the column layer.
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // Only column layer calls are used here, because a mount through rel_mount would set the flag to
  // 1 before it could be read.
  ASSERT_GE(col_attach(), 0);
  EXPECT_EQ(values(STATE_REL_ATT, 3), (std::vector<EID>{4, 4, 0}));
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);

  const int m = mount_attach();
  ASSERT_GE(m, 0);
  EXPECT_EQ(rprof.mountofcrashedf, 0u);
  EXPECT_EQ(col_obj_cnt(), objects);
  EXPECT_EQ(rel_layout_check(), 0);
  // Creation's fixed first numbers.
  EXPECT_EQ(col_allocate1(rel_tusc_col(DOM_REL)), 1u);
  // rgen_fixture.h relies on this number and the next: its USER_REL is 129 and its USER_ATT 1025,
  // the first ids given out after creation.
  EXPECT_EQ(col_allocate1(rel_tusc_col(REL_REL)), 129u);
  EXPECT_EQ(col_allocate1(rel_tusc_col(ATT_REL)), 1025u);
}

TEST_F(RelMount, Refusals) {
  // The code is checked before anything is mounted, so the state stays 2 and a later mount with a
  // good code works.
  EXPECT_EQ(rel_mount(path_.c_str(), 419), RPU_E_BAD_CODE);
  EXPECT_EQ(col_attach(), COL_NOTMOUNTED);  // nothing reached the column layer
  EXPECT_EQ(rpu_state(0), 2);

  const int n = mount_attach();
  ASSERT_GE(n, 0);
  // The error names the state the call needs, not the one it found: mounting needs 2, dismount and
  // crash need 3, and the state is 4 here.
  EXPECT_EQ(rel_mount(path_.c_str(), 417), RPU_E_NOT_STARTED);
  EXPECT_EQ(rel_dismount(), RPU_E_NOT_MOUNTED);
  EXPECT_EQ(rel_crash(), RPU_E_NOT_MOUNTED);
  // The second value, 4 in a new database, is lowered to 2. The running mount does not mind; the
  // next one refuses the database and falls back to state 2.
  rcol_ass1(STATE_REL_ATT, 2, 2);
  detach(n);
  ASSERT_EQ(rel_dismount(), 0);
  EXPECT_EQ(rel_mount(path_.c_str(), 417), RPU_E_TOO_OLD);
  EXPECT_EQ(rpu_state(0), 2);
}

TEST_F(RelMount, UncleanStopGetsTheCleanUp) {
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  // Leaves the database without clearing the running flag, so the next mount finds 1 and sets
  // mountofcrashedf.
  ASSERT_EQ(rel_crash(), 0);
  EXPECT_EQ(rpu_state(0), 2);
  ASSERT_EQ(rel_mount(path_.c_str(), 418), 0);
  EXPECT_EQ(rprof.mountofcrashedf, 1u);
  const int n = attach();
  EXPECT_EQ(col_ent1(STATE_REL_ATT, 3), 1u);
  // An attached connection alone does not make the database active.
  EXPECT_EQ(rel_db_active(0), 0);
  EXPECT_EQ(rel_dismount(), RPU_E_NOT_MOUNTED);

  // The transaction unit: nothing ended, then an ended transaction and a
  // garbage generation made by hand.
  EXPECT_EQ(rel_gc_unit_trans(), 1);
  // A tuple made by hand needs both its mask and its tuple-use entry; the unit must clear both,
  // along with the attribute entries checked below.
  for (CID c : {rel_mask_col(TRAN_REL), rel_tusc_col(TRAN_REL)}) rcol_ass1(c, 5, 1);
  rcol_ass1(TRAN_REL_XTYPES, 5, XTYPE_ORDINARY);
  rcol_ass1(TRAN_REL_ATYPES, 5, AT_ENDED);
  for (CID c : {rel_mask_col(GEN_REL), rel_tusc_col(GEN_REL)}) rcol_ass1(c, 2, 1);
  rcol_ass1(GEN_REL_OTYPES, 2, OT_GARBAGE);
  EXPECT_EQ(rel_db_active(0), 0);  // an ended transaction is not open
  EXPECT_EQ(rel_gc_unit_trans(), 3);
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{});
  EXPECT_EQ(tuples(rel_tusc_col(GEN_REL)), std::vector<TID>{1});
  EXPECT_EQ(col_ent1(TRAN_REL_ATYPES, 5), 0u);
  EXPECT_EQ(col_ent1(GEN_REL_OTYPES, 2), 0u);
  EXPECT_EQ(rel_layout_check(), 0);

  // An open transaction and a running pass make the database active.
  rcol_ass1(rel_mask_col(TRAN_REL), 6, 1);
  EXPECT_EQ(rel_db_active(1), 1);
  rcol_ass1(rel_mask_col(TRAN_REL), 6, 0);
  rdata.bggc_dbc = n;
  EXPECT_EQ(rel_db_active(0), 1);
  // With argument 1 a running pass is left out of the answer, while an open transaction still
  // counts, as seen above.
  EXPECT_EQ(rel_db_active(1), 0);
  // -1 stands for no running pass; left at n, the database would still look active.
  rdata.bggc_dbc = -1;
}

TEST_F(RelAttach, ManyThreadsUpToTheLimit) {
  const int first = mount_attach();
  ASSERT_GE(first, 0);
  const int64_t objects = col_obj_cnt();
  constexpr int kThreads = 6;
  std::vector<std::vector<int>> got(kThreads);
  std::atomic<int> refused{0};
  {
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; i++)
      ts.emplace_back([&, i] {
        // Each thread attaches until it is refused, so the refusals add up to kThreads. Another
        // error also ends the loop but is not counted, and the check below then fails.
        for (;;) {
          const int n = rel_attach(0);
          if (n < 0) {
            if (n == COL_NOSESSION) refused++;
            break;
          }
          // Each thread writes its own vector, so no lock is needed; the vectors are read after
          // the joins.
          got[i].push_back(n);
        }
      });
    for (auto& t : ts) t.join();
  }
  std::set<int> all{first};
  size_t count = 1;
  for (auto& v : got) {
    all.insert(v.begin(), v.end());
    count += v.size();
  }
  EXPECT_EQ(refused.load(), kThreads);
  // A number handed out twice would merge in the set and make it smaller than the count.
  EXPECT_EQ(count, all.size());
  EXPECT_EQ(all.size(), 127u);
  EXPECT_EQ(rdata.attach_cnt, 127u);
  // Each connection owns two of these columns, 254 for 127 connections.
  EXPECT_EQ(col_info(rdata.conns_locking_cols, 39), 2u * 127u);
  {
    // Detach from other threads than attached, each connection moved over.
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; i++)
      ts.emplace_back([&, i] {
        // Thread i takes the list of its neighbour, and thread 5 wraps round to list 0, so each
        // connection is ended by a thread that did not attach it.
        for (int n : got[(i + 1) % kThreads]) {
          // rel_detach works on the thread's current connection, so the thread must be moved to n
          // first.
          ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(n)), 0);
          ASSERT_EQ(rel_detach(), 0);
        }
      });
    for (auto& t : ts) t.join();
  }
  EXPECT_EQ(rdata.attach_cnt, 1u);
  EXPECT_EQ(rpu_state(0), 4);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(first)), 0);
  EXPECT_EQ(col_obj_cnt(), objects);
  detach(first);
  EXPECT_EQ(rpu_state(0), 3);
  EXPECT_EQ(rdata.attach_cnt, 0u);
  // The last connection's columns went too.
  ASSERT_GE(col_attach(), 0);
  // The count was taken with the first connection attached, so its own two columns are missing
  // now. The plain column layer attach adds none.
  EXPECT_EQ(col_obj_cnt(), objects - 2);
  EXPECT_TRUE(rcol_empty(rdata.conns_locking_cols));
  ASSERT_EQ(col_detach(), 0);
}

TEST_F(RelAttach, RefusalsAndEnvironmentCopy) {
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  EXPECT_EQ(rel_attach_parallel(0, 5), RPU_E_NOT_ATTACHED);
  EXPECT_EQ(rel_detach(), RPU_E_NOT_ATTACHED);
  const int n = attach();
  EXPECT_EQ(rel_attach(999), RPU_E_NO_TRAN_ATTACH);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(n)), 0);  // the refused attach took the thread
  EXPECT_EQ(rel_attach_parallel(n, 0), RPU_E_NO_TRAN_ATTACH);
  EXPECT_EQ(rdata.attach_cnt, 1u);

  RPU_ENV* old_env = rel_get_env();
  ASSERT_NE(old_env, nullptr);
  EXPECT_EQ(rel_env_connid(), static_cast<UINT>(n));
  rel_env_update(RPU_FIRST_GEN, 1);
  // The copy below must clear the first, second and fourth of these marks, which belong to one
  // connection, and carry over conn_toeval, tran and tran_atype.
  old_env->conn_init_loading_f = 1;
  old_env->conn_gcing_mode = 436;
  old_env->conn_toeval = 12345;
  old_env->conn_intoe_f = 1;
  old_env->tran = 7;
  old_env->tran_atype = AT_PARALLEL;
  // Both marks are set and the collector's is reported first; once it is cleared, the loading mark
  // refuses the detach in its turn.
  EXPECT_EQ(rel_detach(), RPU_E_GCING);
  old_env->conn_gcing_mode = 0;
  EXPECT_EQ(rel_detach(), RPU_E_LOADING);
  // Set again so that the copy has a nonzero value to clear.
  old_env->conn_gcing_mode = 436;

  std::thread([&] {
    // Attached at the column layer and given its environment by hand, so that rel_env_copy is
    // tested alone; the environment is ended before the connection, in the reverse order.
    const int w = col_attach();
    ASSERT_GE(w, 0);
    ASSERT_EQ(rel_env_init(static_cast<UINT>(w)), 0);
    rel_env_copy(old_env);
    RPU_ENV* e = rel_get_env();
    EXPECT_EQ(e->conn_init_loading_f, 0u);
    EXPECT_EQ(e->conn_gcing_mode, 0u);
    EXPECT_EQ(e->conn_intoe_f, 0u);
    EXPECT_EQ(e->dbc, static_cast<UINT>(w));
    EXPECT_NE(e->conn_rels_access, old_env->conn_rels_access);
    EXPECT_EQ(e->gen, RPU_FIRST_GEN);
    EXPECT_EQ(e->tran, 7u);
    EXPECT_EQ(e->tran_atype, AT_PARALLEL);
    EXPECT_EQ(e->conn_toeval, 12345u);
    EXPECT_EQ(e->gen_otype, OT_PUBLIC);
    EXPECT_EQ(e->ar_cols, ATT_REL_COLS);
    EXPECT_EQ(e->rr_masks, REL_REL_MASKS);
    EXPECT_EQ(e->dr_mask, rel_mask_col(DOM_REL));
    EXPECT_EQ(e->kr_empty_mask, 1u);
    rel_env_fini();
    ASSERT_EQ(col_detach(), 0);
  }).join();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(n)), 0);
  // While these marks are set rel_detach refuses the connection, and transaction 7 does not exist,
  // so all are cleared before the test ends.
  old_env->conn_gcing_mode = old_env->conn_init_loading_f = 0;
  old_env->tran = 0;
}

// Constant answers first, then the columns of the first generation.
TEST_F(RelInfo, LookupOnTheLayout) {
  ASSERT_GE(mount_attach(), 0);
  rel_env_update(RPU_FIRST_GEN, 1);
  struct Case {
    EID obj;
    ARG what;
    EID want;
  };
  // Codes 275 and 276 follow the fixed id rule: DOM_REL gives 6 + 86 = 92 and TRAN_REL 3 + 98 =
  // 101. Several rows expect 0, the answer when there is nothing to name.
  const Case cases[] = {
      {GEN_REL, 273, 1},  {VER_REL, 273, 1},  {DOM_REL, 275, 92},    {TRAN_REL, 276, 101}, {STATE_REL, 277, 0},
      {1, 305, 1},        {17, 306, 17},      {30, 309, ATT_REL},    {2, 311, 0},          {REL_REL, 273, 2},
      {ATT_REL, 276, 103}, {NDX_REL, 276, 110}, {ATT_REL_COLS, 306, ATT_REL_COLS},            {ATT_REL_OTYPES, 305, 2},
      {REL_REL_MASKCHS, 306, 0}, {ATT_REL_DEFAULTS, 306, 0}, {1, 241, OT_PUBLIC}, {1, 246, ATT_REL_COLS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.obj << " " << c.what);
    EXPECT_EQ(rel_lookup_info(0, c.obj, c.what), c.want);
  }
  // Every code of every system object answers from the constants or the
  // columns, as the columns hold it.
  for (ARG what = 225; what <= 402; what++) {
    const BINT rel = rel_info_what_rel(what, 1);
    const AID a = rel_info_what_att(what);
    if (rel <= 0 || a == 0 || rel_info_is_exist(what)) continue;
    // Only relations and attributes have system objects to ask about; for other relations last is
    // 0 and the inner loop does not run.
    const EID last = rel == REL_REL ? RPU_NSYSRELS : rel == ATT_REL ? RPU_NSYSATTS : 0;
    for (EID obj = 1; obj <= last; obj++) {
      // A global attribute is its own column; the column of any other is found through the first
      // generation's ATT_REL_COLS. Where that gives 0, the expected answer is 0.
      const CID col = rel_sysatt_otype(a) == 1 ? a : col_ent1(ATT_REL_COLS, a);
      const EID want = col == 0 ? 0 : col_ent1(col, obj);
      // Asked before the exceptions are skipped, so the lookup at least runs for them too.
      const EID got = rel_lookup_info(0, obj, what);
      if (what == 275 || (rel == REL_REL && rel_sysrel_otype(obj) == 1) || (rel == ATT_REL && what == 309) ||
          (rel == ATT_REL && rel_sysatt_otype(obj) == 1))
        continue;  // the constants, checked above
      EXPECT_EQ(got, want) << what << " of " << obj;
    }
  }
}

}  // namespace
}  // namespace rinit_test

namespace rinit_test {
namespace {

// A transaction made by hand: tuple 5 of TRAN_REL, working in generation 2
// (a copy of the first generation's seed), with the given attach type.
void make_transaction(EID atype) {
  for (CID c : {rel_mask_col(TRAN_REL), rel_tusc_col(TRAN_REL)}) rcol_ass1(c, 5, 1);
  rcol_ass1(TRAN_REL_XTYPES, 5, XTYPE_ORDINARY);
  rcol_ass1(TRAN_REL_ATYPES, 5, atype);
  rcol_ass1(TRAN_REL_CURRENTS, 5, 2);
  for (CID c : {rel_mask_col(GEN_REL), rel_tusc_col(GEN_REL)}) rcol_ass1(c, 2, 1);
  // Sharing the first generation's seed means no new columns, so the layout check still holds once
  // the unit has removed generation 2.
  rcol_ass1(GEN_REL_SEEDCOLS, 2, ATT_REL_COLS);
  // Transaction and generation name each other: TRAN_REL_CURRENTS leads from 5 to 2, this entry
  // from 2 back to 5.
  rcol_ass1(GEN_REL_TRANS, 2, 5);
  rcol_ass1(GEN_REL_OTYPES, 2, OT_PERMANENT);
}

TEST_F(RelAttach, TransactionsAndParallelWorkers) {
  const int first = mount_attach();
  ASSERT_GE(first, 0);
  make_transaction(AT_PARALLEL);
  EXPECT_EQ(rel_db_active(1), 1);
  const int owner = attach_tran(5);
  ASSERT_GE(owner, 0);
  RPU_ENV* e = rel_get_env();
  EXPECT_EQ(e->tran, 5u);
  // Taken from the transaction's TRAN_REL_CURRENTS entry.
  EXPECT_EQ(e->gen, 2u);
  EXPECT_EQ(e->tran_atype, 0u);  // the parallel phase ended
  EXPECT_EQ(col_ent1(TRAN_REL_ATYPES, 5), 0u);
  EXPECT_EQ(col_ent1(TRAN_REL_CONCOUNT, 5), 1u);
  EXPECT_EQ(e->conn_quiet_f, 0u);
  EXPECT_EQ(rel_attach(5), RPU_E_NO_TRAN_ATTACH);  // it has its connection
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(owner)), 0);
  // The only connection of an open transaction may not leave it.
  EXPECT_EQ(rel_detach(), RPU_E_HAS_TRAN);
  EXPECT_EQ(rel_attach_parallel(owner, 5), RPU_E_NOT_PARALLEL);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(owner)), 0);
  EXPECT_EQ(rel_attach_parallel(owner, 6), RPU_E_NO_TRAN_ATTACH);

  // The parallel phase begins (by hand); a worker thread joins and leaves.
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(owner)), 0);
  // Only the owner's environment is changed; TRAN_REL_ATYPES still holds 0. That is enough for the
  // worker, which the same call refused before.
  e->tran_atype = AT_PARALLEL;
  std::thread([&] {
    const int w = rel_attach_parallel(owner, 5);
    ASSERT_GE(w, 0);
    EXPECT_NE(w, owner);
    EXPECT_EQ(rel_get_env()->tran, 5u);
    EXPECT_EQ(col_ent1(TRAN_REL_CONCOUNT, 5), 2u);
    // The first connection, the owner and the worker. The worker may detach because the
    // transaction's count is 2; the owner, left at 1, is refused again.
    EXPECT_EQ(rdata.attach_cnt, 3u);
    EXPECT_EQ(rel_detach(), 0);
  }).join();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(owner)), 0);
  EXPECT_EQ(col_ent1(TRAN_REL_CONCOUNT, 5), 1u);
  EXPECT_EQ(rdata.attach_cnt, 2u);
  EXPECT_EQ(rel_detach(), RPU_E_HAS_TRAN);

  // The transaction ends (by hand) and the unit removes it.
  rcol_ass1(TRAN_REL_CONCOUNT, 5, 2);
  EXPECT_EQ(rel_detach(), 0);
  // The owner was detached directly, so its number is taken off the fixture's list by hand.
  std::erase(attached_, owner);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(first)), 0);
  rcol_ass1(TRAN_REL_ATYPES, 5, AT_ENDED);
  rcol_ass1(GEN_REL_OTYPES, 2, OT_GARBAGE);
  EXPECT_EQ(rel_db_active(0), 0);
  EXPECT_EQ(rel_gc_unit_trans(), 3);
  EXPECT_EQ(rel_layout_check(), 0);
}

}  // namespace
}  // namespace rinit_test

namespace rinit_test {
namespace {

// Lock 10: a waiting writer goes before readers that come after it, and a
// hold may end on another thread than took it.
TEST(RelLock, WritersFirstAndReleasableByAnyThread) {
  RelLock l;
  l.rdlock();
  std::atomic<int> order{0}, writer_at{0}, reader_at{0};
  std::thread w([&] {
    l.wrlock();
    writer_at = ++order;
  });
  // Waits until the writer is registered. Without this the new reader could arrive first and share
  // the lock with the first one, and the order would be left to chance.
  while (true) {
    std::lock_guard<std::mutex> g(l.m);
    if (l.writers_waiting == 1) break;
  }
  std::thread r([&] {
    l.rdlock();
    reader_at = ++order;
    l.unlock();
  });
  std::thread([&] { l.unlock(); }).join();  // the first reader's hold, ended elsewhere
  // The writer's thread has ended but its hold has not, so the reader still waits and writer_at is
  // 1 whenever the reader started.
  w.join();
  EXPECT_EQ(writer_at.load(), 1);
  std::thread([&] { l.unlock(); }).join();  // the writer's, likewise
  r.join();
  EXPECT_EQ(reader_at.load(), 2);
}

}  // namespace
}  // namespace rinit_test

namespace rinit_test {
namespace {
// Runs in a separate program so that the small cache setting reaches that process alone. Exit code
// 0 with a refusal in the output means the failed attach was reported, not fatal.
TEST_F(RelAttach, ASmallCacheRefusesTheAttachesItCannotHold) {
  const auto [code, out] = before_startup("attach-many " + path_, "CORVANE=CP:128 ");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("refused"), std::string::npos) << out;
}
}  // namespace
}  // namespace rinit_test
