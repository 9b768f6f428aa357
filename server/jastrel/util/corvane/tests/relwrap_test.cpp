/*
 * Drives the relation wrappers against a fake engine and checks which calls get through, in what
 * order, and what becomes of each engine answer. A test queues a code under an operation's name,
 * calls a wrapper, usually inside run() to catch what is raised, and then reads back the recorded
 * calls, sleeps and trace text. Queued answers, call records, env_, user_ and traced are shared by
 * the steps of a test, so many steps start with fakeReset or traced.clear() and depend on the
 * state the step before has left. The last test walks the member table and derives the expected
 * calls from each row's flags.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/util/corvane/tests/rel_fixture.h"

namespace bridge_test {
namespace relwrap_test {
namespace {

using Rel = RelBridge;

// Object 71 is made before the statement and 72 inside it, so the removal expected at the end is
// of 72 alone. The failing begin comes first to show that its code is raised and that a second
// begin still works.
TEST_F(Rel, StatementBrackets) {
  // Begin: the pool keeps its objects apart after the code check only; the
  // end removes what the statement made and nothing from before.
  withPool();
  fakeQueue("rel_create_sel_and_info", 0);
  fakeSetPair(71, 710);
  qep_rel_create_sel(&env_);
  fakeQueue("rel_begin_statement", -10132);
  // An ordinary failure is named by its code less 10000, as four digits after an S: -10132 gives
  // S0132. The later tests read their S texts the same way.
  EXPECT_EQ(run([&] { al_rel_begin_statement(&env_); }).text, "S0132");
  al_rel_begin_statement(&env_);
  fakeSetPair(72, 720);
  qep_rel_create_sel(&env_);
  fakeReset();
  fakeQueue("rel_end_statement", REL_CONFLICT);
  // The two numbers go different ways: 497 is handed to the engine, while 279 is the statement
  // kind and is seen only by diagConflict.
  Raised r = run([&] { al_rel_end_statement(&env_, 497, 279); });
  EXPECT_TRUE(r.raised);
  // End: the pool is cleared first; a conflict is reported with the
  // statement kind.
  EXPECT_EQ(callsOf({"rel_remove", "rel_end_statement", "diagConflict"}),
            (std::vector<std::string>{"rel_remove", "rel_end_statement", "diagConflict"}));
  EXPECT_EQ(argsOf("rel_remove"), (std::vector<uint64_t>{72, 37}));
  EXPECT_EQ(argsOf("rel_end_statement"), (std::vector<uint64_t>{497}));
  EXPECT_EQ(argsOf("diagConflict"), (std::vector<uint64_t>{279}));
  fakeReset();
  // Any code but a conflict takes the ordinary check, so -10131 is raised as S0131 and
  // diagConflict stays uncalled.
  fakeQueue("rel_end_statement", -10131);
  EXPECT_EQ(run([&] { al_rel_end_statement(&env_, 498, 279); }).text, "S0131");
  EXPECT_EQ(countOf("diagConflict"), 0u);

  // The start of an SQL statement ignores a conflict and warns of a re-base.
  fakeReset();
  level(0x8000);
  fakeQueue("rel_begin_sql_statement", REL_CONFLICT);
  EXPECT_EQ(al_rel_begin_sql_statement(&env_), 0);
  // front() proves the order: removal is the first call since the reset, so it came before the
  // engine was told of the new statement.
  EXPECT_EQ(fakeCallNames().front(), "rel_remove");
  EXPECT_EQ(traced, "Ignoring REL_CONFLICT error in rel_begin_sql_statement\n");
  traced.clear();
  fakeQueue("rel_begin_sql_statement", 10501);
  EXPECT_EQ(al_rel_begin_sql_statement(&env_), 10501);
  EXPECT_EQ(traced, "Relation Subsystem Warning: 10501\nRoutine: RPU2.rel_begin_sql_statement\n");

  // A savepoint opens a transaction, then empties the pool.
  fakeReset();
  // A trncor of 0 means that the user has no engine transaction, which makes the wrapper call
  // rel_create_tran first.
  user_.trncor = 0;
  fakeQueue("rel_create_sp", 8);
  EXPECT_EQ(al_rel_create_sp(&env_, 194), 8u);
  EXPECT_EQ(callsOf({"rel_create_tran", "rel_remove", "rel_create_sp"}),
            (std::vector<std::string>{"rel_create_tran", "rel_remove", "rel_create_sp"}));

  // Parallel reading ends on the user's own connection.
  fakeReset();
  al_rel_end_parallel(&env_);
  // 12 is the hCtx that SetUp gives the user.
  EXPECT_EQ(argsOf("rel_end_parallel"), (std::vector<uint64_t>{12}));
}

// bQuietInit makes the two calls a pair: the start sets it, the end clears it, and a call that
// finds it already in the wanted state returns 0 without the engine.
TEST_F(Rel, QuietPeriods) {
  fakeQueue("rel_tran_quiet_init", -10615);
  EXPECT_EQ(al_rel_tran_quiet_init(&env_), -10615);  // unchecked
  // The failed call before this one has set the flag too, so this one answers 0 and the engine
  // count stays at 1.
  EXPECT_EQ(al_rel_tran_quiet_init(&env_), 0);
  EXPECT_EQ(countOf("rel_tran_quiet_init"), 1u);
  EXPECT_EQ(user_.bQuietInit, 1);
  EXPECT_EQ(al_rel_tran_quiet_fini(&env_), 0);
  EXPECT_EQ(al_rel_tran_quiet_fini(&env_), 0);
  EXPECT_EQ(countOf("rel_tran_quiet_fini"), 1u);
  EXPECT_EQ(user_.bQuietInit, 0);

  // The five conditions that answer at once.
  struct Row {
    const char* what;
    // Each row makes one condition true and then takes it back, so that the next row is tested
    // with that condition alone.
    std::function<void()> set, undo;
  };
  // The row without a user sets env_.xactive to null, so the pointer to put back is kept here.
  userctrl* user = &user_;
  const Row rows[] = {
      {"receipt", [&] { env_.lFlagsMask = 0x40; }, [&] { env_.lFlagsMask = 0; }},
      {"no user", [&] { env_.xactive = nullptr; }, [&] { env_.xactive = user; }},
      {"no transaction", [&] { user_.trncor = 0; }, [&] { user_.trncor = kTran; }},
      {"loading", [&] { fakeSetLoading(true); }, [&] { fakeSetLoading(false); }},
      {"already quiet", [&] { user_.bQuietInit = 1; }, [&] { user_.bQuietInit = 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fakeReset();
    row.set();
    EXPECT_EQ(al_rel_tran_quiet_init(&env_), 0);
    row.undo();
    EXPECT_EQ(countOf("rel_tran_quiet_init"), 0u);
  }
  // Without a transaction the end also answers 0, but it leaves the flag at 1: the quiet period
  // still counts as open.
  user_.bQuietInit = 1;
  user_.trncor = 0;
  EXPECT_EQ(al_rel_tran_quiet_fini(&env_), 0);
  EXPECT_EQ(user_.bQuietInit, 1);
}

// The special codes of the data calls.
TEST_F(Rel, SpecialCodes) {
  // Each row queues one code for one operation and gives the whole outcome: the recorded
  // condition, the exception code and the text. The meaning of a code depends on the operation:
  // -10513 is a domain translation error for rel_xlate, but for rel_join it falls to the ordinary
  // check and becomes S0513.
  struct Row {
    // Has to be the name under which the wrapper calls the engine, as the answer is queued under
    // it.
    const char* op;
    int64_t code;
    std::function<int64_t(envblock*)> call;
    const char* state;  // condition recorded
    int64_t raised;     // exception code
    const char* text;
  };
  Pairs pairs(1, 273);
  MTJCOND cond{0, 0};
  // A lambda cannot hold an object with a flexible array member, even by reference.
  MTJCOND* const pcond = &cond;
  const Row rows[] = {
      {"rel_create_key", -10511, [&](envblock* e) { return int64_t(al_rel_create_key(e, pairs.get(), 1, 2, 3, 4, 5)); },
       "J0115", -170, "domains don't match"},
      {"rel_create_key", -10512, [&](envblock* e) { return int64_t(al_rel_create_key(e, pairs.get(), 1, 2, 3, 4, 5)); },
       "S0512", -169, "S0512"},
      {"rel_create_index", -806, [&](envblock* e) { return int64_t(al_rel_create_index(e, pcond)); }, "P0300", -169,
       "join intermediate too large"},
      {"rel_update_index", -806, [&](envblock* e) { return int64_t(al_rel_update_index(e, 4)); }, "P0300", -169,
       "join intermediate too large"},
      {"rel_create_index", -10513, [&](envblock* e) { return int64_t(al_rel_create_index(e, pcond)); }, "22500", -11,
       "   Incompatible domain translation"},
      {"rel_find_index", -10513, [&](envblock* e) { return int64_t(al_rel_find_index(e, pcond)); }, "22500", -11,
       "   Incompatible domain translation"},
      {"rel_xlate", -10513, [&](envblock* e) { return int64_t(al_rel_xlate(e, 1, 2, 3, 4, 5, 769)); }, "22500", -11,
       "   Incompatible domain translation"},
      {"rel_xlate", -443, [&](envblock* e) { return int64_t(al_rel_xlate(e, 1, 2, 3, 4, 5, 769)); }, "22003", -169,
       "negative result"},
      {"rel_xlate", -441, [&](envblock* e) { return int64_t(al_rel_xlate(e, 1, 2, 3, 4, 5, 769)); }, "22003", -169,
       "numeric truncation"},
      {"rel_assign", -10101, [&](envblock* e) { return int64_t(al_rel_assign(e, 1, 2, pairs.get(), 0x111)); }, "50111",
       -128, "cannot insert into table selected from"},
      {"rel_join", -10513, [&](envblock* e) { return int64_t(al_rel_join(e, 1, 2, 3, pairs.get(), 4, 5, 513, 0)); },
       "S0513", -169, "S0513"},
      {"rel_xlate", -10301, [&](envblock* e) { return int64_t(al_rel_xlate(e, 1, 2, 3, 4, 5, 769)); }, "S0301", -169,
       "S0301"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.op) + " " + std::to_string(row.code));
    fakeReset();
    fakeQueue(row.op, row.code);
    Raised r = run([&] { row.call(&env_); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, row.raised);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(standinLastCond().sqlstate, row.state);
  }
  // Reads the condition left by the last row, so that row has to stay one that ends in the
  // ordinary code check. The -441 below is a special code and records object type 6 instead.
  EXPECT_EQ(standinLastCond().objtype, 8);  // a code check names the routine
  fakeQueue("rel_xlate", -441);
  run([&] { al_rel_xlate(&env_, 1, 2, 3, 4, 5, 769); });
  EXPECT_EQ(standinLastCond().objtype, 6);
  EXPECT_EQ(standinLastCond().text, "numeric truncation");

  // Conflicts go to diagConflict with the statement kind.
  struct Conflict {
    std::function<void()> call;
    uint64_t kind;
    const char* op;
  };
  // The kind for an assignment depends on its first argument: 0 gives 277 and 1 gives 279.
  // Deleting and setting a key have a fixed kind here, 278 and 2026.
  const Conflict conflicts[] = {
      {[&] { al_rel_assign(&env_, 0, 2, pairs.get(), 0x111); }, 277, "rel_assign"},
      {[&] { al_rel_assign(&env_, 1, 2, pairs.get(), 0x111); }, 279, "rel_assign"},
      {[&] { al_rel_delete(&env_, 1, 2); }, 278, "rel_delete"},
      {[&] { al_rel_set_key(&env_, 9, 1, 0); }, 2026, "rel_set_key"},
  };
  for (const Conflict& c : conflicts) {
    fakeReset();
    fakeQueue(c.op, REL_CONFLICT);
    EXPECT_TRUE(run(c.call).raised);
    EXPECT_EQ(argsOf("diagConflict"), (std::vector<uint64_t>{c.kind})) << c.op;
  }
}

// Engine codes that a caller sees as a plain result, and calls that are answered before the engine
// is reached. Nothing here goes through run(), since none of these codes may raise.
TEST_F(Rel, CodesThatAreNoFailure) {
  level(0x8000);
  // A materialized join that is not outdated.
  fakeQueue("rel_update_index", -10635);
  EXPECT_EQ(al_rel_update_index(&env_, 44), 0);
  // The second argument, 0, is added by the wrapper; the caller passes 44 only.
  EXPECT_EQ(argsOf("rel_update_index"), (std::vector<uint64_t>{44, 0}));
  EXPECT_EQ(traced, "Materialized join: 44 is not outdated.\n");
  // A relation removed already.
  traced.clear();
  fakeQueue("rel_remove", -10301);
  EXPECT_EQ(al_rel_remove(&env_, 5, 33), 0);
  EXPECT_EQ(traced, "Relation already removed!\n");
  // While plans release objects nothing reaches the engine.
  fakeReset();
  // With no transaction at hand, the empty call list shows that the early answer also comes before
  // the step that would open one.
  user_.trncor = 0;
  env_.lFlagsMask = 0x100;
  EXPECT_EQ(al_rel_remove(&env_, 5, 33), 0);
  EXPECT_TRUE(fakeCalls().empty());
  env_.lFlagsMask = 0;
  // The column of no domain, without a transaction.
  EXPECT_EQ(al_rel_info(&env_, 0, 258), 0u);
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_EQ(user_.trncor, 0u);
  al_rel_info(&env_, 0, 259);
  EXPECT_EQ(callsOf({"rel_create_tran", "rel_info"}), (std::vector<std::string>{"rel_create_tran", "rel_info"}));
  // A join too large for the limit goes back to the plan executor; positive
  // codes are answers.
  traced.clear();
  // For a join -806 is handed back as it is, whereas the index calls in SpecialCodes raise P0300
  // for the same code.
  fakeQueue("rel_join", -806);
  EXPECT_EQ(al_rel_join(&env_, 1, 2, 3, nullptr, 4, 5, 513, 0), -806);
  fakeQueue("rel_join", 529);
  EXPECT_EQ(al_rel_join(&env_, 1, 2, 3, nullptr, 4, 5, 513, 0), 529);
  EXPECT_EQ(traced, "");
}

// Codes 280 and 281 turn engine failures into answers, in opposite senses. 280 gives 0 only for an
// engine 0 and 1 for the rest, failures included; 281 passes 7 through but turns -10301 into 0.
TEST_F(Rel, JoinIndexInformation) {
  struct Row {
    ARG what;
    int64_t engine;
    int64_t answer;
  };
  const Row rows[] = {{280, 0, 0},      {280, 5, 1}, {280, -10301, 1}, {280, -10642, 1},
                      {281, -10301, 0}, {281, 7, 7}, {281, 0, 0},      {281, -10642, 0}};
  for (const Row& row : rows) {
    fakeReset();
    fakeQueue("rel_info", row.engine);
    EXPECT_EQ(static_cast<int64_t>(al_rel_ndx_info(&env_, 9, row.what)), row.answer) << row.what << " " << row.engine;
    // Even the locked-version code -10642 is answered at once for 280 and 281, so no wait may be
    // recorded.
    EXPECT_TRUE(fakeSleeps().empty());
  }
  // Other codes wait out a locked version, then check.
  fakeReset();
  // The first answer costs one wait of 4000 ms; the retry then gets -10301, which is raised as
  // S0301.
  fakeQueue("rel_info", -10642);
  fakeQueue("rel_info", -10301);
  EXPECT_EQ(run([&] { al_rel_ndx_info(&env_, 9, 282); }).text, "S0301");
  EXPECT_EQ(fakeSleeps(), (std::vector<uint64_t>{4000}));
  EXPECT_EQ(argsOf("rel_info"), (std::vector<uint64_t>{9, 282}));
}

// The pool remembers what an object's column is and answers qep_rel_info from that. When the
// engine hands out the same id again, the remembered answer would belong to an object that is
// gone, so every create wrapper has to drop it.
TEST_F(Rel, CreateNoticesThePool) {
  // Every pool entry of the new ids answers, until the wrappers make the
  // same ids again.
  withPool();
  fakeSetRelInfo(61, 258, 610);
  fakeQueue("rel_create_dom", 61);
  const DID dom = qep_rel_create_dom(&env_, 169, 49);
  fakeQueue("rel_create_rel", 1);
  qep_rel_create_rel(&env_, 49);
  fakeSetPair(62, 620);
  qep_rel_create_att(&env_, 1, 2, 65);
  fakeSetPair(63, 630);
  qep_rel_create_sel(&env_);
  fakeSetPair(64, 640);
  qep_rel_create_att(&env_, 1, 2, 65);
  fakeSetPair(65, 650);
  qep_rel_create_sel(&env_);
  // Each id goes with the information code its pool entry can answer: 258 for the domain, 306 for
  // the attributes and 353 for the selections.
  const std::vector<std::pair<EID, ARG>> asked{{dom, 258}, {62, 306}, {63, 353}, {64, 306}, {65, 353}};
  // The reset keeps calls made while the pool was filled out of the count, so that 0 speaks for
  // the loop alone.
  fakeReset();
  for (auto [obj, what] : asked) qep_rel_info(&env_, obj, what);
  EXPECT_EQ(countOf("rel_info"), 0u);
  // The queued answers are the new ids. Two attributes and two selections are needed because the
  // plain create and the create with information are separate wrappers: 62 and 63 go through the
  // first, 64 and 65 through the second.
  fakeQueue("rel_create_dom", 61);
  al_rel_create_dom(&env_, 169, 49);
  fakeQueue("rel_create_att", 62);
  al_rel_create_att(&env_, 1, 2, 65);
  fakeQueue("rel_create_sel", 63);
  al_rel_create_sel(&env_);
  OCPAIR pair{};
  fakeSetPair(64, 640);
  al_rel_create_att_and_info(&env_, &pair, 1, 2, 65);
  fakeSetPair(65, 650);
  al_rel_create_sel_and_info(&env_, &pair);
  EXPECT_EQ(pair.col, 650u);
  fakeReset();
  for (auto [obj, what] : asked) qep_rel_info(&env_, obj, what);
  // All five questions now reach the engine, one for each id that was made again.
  EXPECT_EQ(countOf("rel_info"), asked.size());
  // A failure forgets nothing.
  fakeSetPair(62, 620);
  qep_rel_create_att(&env_, 1, 2, 65);
  fakeQueue("rel_create_att", code(-10201));
  EXPECT_EQ(run([&] { al_rel_create_att(&env_, 1, 2, 65); }).text, "S0201");
  fakeReset();
  qep_rel_info(&env_, 62, 306);
  EXPECT_EQ(countOf("rel_info"), 0u);
}

// Locks are waited out in steps of 4000 ms until the engine answers otherwise.
TEST_F(Rel, LockRetries) {
  Pairs pairs(1, 273);
  // Three locked answers take three waits and a fourth attempt, which finds the queue empty and
  // gets 0.
  for (int i = 0; i < 3; i++) fakeQueue("rel_assign", RPU_E_LOCKED);
  EXPECT_EQ(al_rel_assign(&env_, 1, 2, pairs.get(), 0x111), 0);
  EXPECT_EQ(countOf("rel_assign"), 4u);
  EXPECT_EQ(fakeSleeps(), (std::vector<uint64_t>{4000, 4000, 4000}));

  // The two sleeps counted below are those of the delete and the index update only, so the three
  // recorded before must be gone from the list by then.
  fakeOnSleep(nullptr);
  fakeQueue("rel_delete", RPU_E_LOCKED);
  // The index update waits on the version lock code, while assignment and deletion wait on the
  // plain one.
  fakeQueue("rel_update_index", RPU_E_VER_LOCKED);
  EXPECT_EQ(al_rel_delete(&env_, 1, 2), 0);
  EXPECT_EQ(al_rel_update_index(&env_, 3), 0);
  EXPECT_EQ(fakeSleeps().size(), 2u);

  // Each attempt opens a transaction when the user has none.
  fakeReset();
  user_.trncor = 0;
  fakeQueue("rel_create_tran", 70);
  fakeQueue("rel_delete", RPU_E_LOCKED);
  // Drops the transaction during the wait. The second attempt must notice this and open a new one
  // instead of going on without.
  fakeOnSleep([&] { user_.trncor = 0; });
  al_rel_delete(&env_, 1, 2);
  EXPECT_EQ(callsOf({"rel_create_tran", "rel_delete"}),
            (std::vector<std::string>{"rel_create_tran", "rel_delete", "rel_create_tran", "rel_delete"}));

  // A cancel during the wait ends it.
  fakeReset();
  // The state set during the sleep is looked at before the next attempt, so one engine call is
  // made although five locked answers are queued.
  fakeOnSleep([&] { thread_.iUserState = 2; });
  for (int i = 0; i < 5; i++) fakeQueue("rel_update_index", RPU_E_VER_LOCKED);
  Raised r = run([&] { al_rel_update_index(&env_, 3); });
  EXPECT_EQ(r.text, "Statement Canceled");
  EXPECT_EQ(standinLastCond().sqlstate, "P0400");
  EXPECT_EQ(countOf("rel_update_index"), 1u);
}

// A statement time-out ends the wait on a lock that is never freed.
TEST_F(Rel, LockWaitsUseTheTimeout) {
  Pairs pairs(1, 273);
  const std::vector<std::function<void()>> calls = {
      [&] { al_rel_assign(&env_, 1, 2, pairs.get(), 0x111); },
      [&] { al_rel_delete(&env_, 1, 2); },
  };
  for (const auto& call : calls) {
    fakeReset();
    fakeOnSleep(nullptr);
    // Both operations get codes from both loops, five from each, so either one has ten locked
    // answers waiting. That is more than the waits allowed below can use up, and the lock never
    // seems to be freed.
    for (int i = 0; i < 10; i++) fakeQueue(i % 2 ? "rel_assign" : "rel_delete", RPU_E_LOCKED);
    for (int i = 0; i < 10; i++) fakeQueue(i % 2 ? "rel_delete" : "rel_assign", RPU_E_LOCKED);
    // Set again in every round, because running out of time leaves the field at 0.
    env_.lTimeout = 10;
    Raised r = run(call);
    EXPECT_EQ(r.text, " Statement timed out");
    EXPECT_EQ(standinLastCond().sqlstate, "T0803");
    // Read as seconds, the limit of 10 falls between two waits (8) and three (12), so a fourth
    // wait would mean that the limit is not looked at.
    EXPECT_LE(fakeSleeps().size(), 3u);
    EXPECT_EQ(env_.lTimeout, 0);
  }
}

// Under bit 0x8 a join dumps its pairs and then the figures of its operands. The time-out is set
// in the column layer first and the relation layer second, and taken back in reverse order.
TEST_F(Rel, JoinStatisticsAndTimeout) {
  // Operand 1 leads to column 101 through code 306, and operand 3 to column 303 through 353.
  // Column 303 has only its third figure set, so E and N print as 0. The second operand is 0 and
  // gets no line.
  fakeSetRelInfo(1, 306, 101);
  fakeSetRelInfo(3, 353, 303);
  fakeSetInfo(101, 37, 4);
  fakeSetInfo(101, 38, 5);
  fakeSetInfo(101, 39, 6);
  fakeSetInfo(303, 39, 9);
  Pairs pairs(1, 513);
  pairs.at(0) = RPAIR{7, 8, 1, 2, 1281, 0x10};
  level(0x8);
  env_.lTimeout = 30;
  user_.trncor = 0;
  al_rel_join(&env_, 1, 0, 3, pairs.get(), 4, 5, 513, 0);
  EXPECT_EQ(traced,
            "      pairs.argc: 1\n      pairs.what: 0x201\n      pairs.lndxatt: 0\n      pairs.rndxatt: 0\n"
            "      pairs[0].fst: 7\n      pairs[0].snd: 8\n      pairs[0].linst: 1\n      pairs[0].rinst: 2\n"
            "      pairs[0].what: 0x501\n      pairs[0].flag: 0x0010\n"
            "      L (E:4, N:5, T:6)\n"
            "      S (E:0, N:0, T:9)\n");
  // No transaction step; the time-out handed to both layers around the call.
  EXPECT_EQ(callsOf({"rel_create_tran", "col_timeout", "rel_timeout", "rel_join"}),
            (std::vector<std::string>{"col_timeout", "rel_timeout", "rel_join", "rel_timeout", "col_timeout"}));
  EXPECT_EQ(argsOf("col_timeout", 0), (std::vector<uint64_t>{30}));
  EXPECT_EQ(argsOf("rel_timeout", 0), (std::vector<uint64_t>{30}));
  // The second call of the pair lifts the limit again by passing 0.
  EXPECT_EQ(argsOf("rel_timeout", 1), (std::vector<uint64_t>{0}));
}

// Bit 0x2 brings the head and foot lines and bit 0x8 the record dump between them. For pairs of
// kind 0x111 the dump stops at fst and snd; the join kinds 0x201 and 0x202 print the instance,
// what and flag fields as well.
TEST_F(Rel, GoldenTraceOfAnAssignment) {
  Pairs pairs(2, 273);
  pairs.at(0) = RPAIR{1025, 2049, 0, 0, 0, 0};
  pairs.at(1) = RPAIR{1026, 2050, 0, 0, 0, 0};
  level(0x2 | 0x8);
  // The head line prints the pairs argument as a pointer, so the expected text has to be built
  // from this run's address.
  const std::string addr = [&] {
    char b[32];
    snprintf(b, sizeof b, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pairs.get()));
    return std::string(b);
  }();
  al_rel_assign(&env_, 0, 14, pairs.get(), 0x111);
  EXPECT_EQ(masked(traced), "-> 05 rel_assign(0, 14, " + addr + ", 0x111)\n"
                            "      pairs.argc: 2\n      pairs.what: 0x111\n"
                            "      pairs[0].fst: 1025\n      pairs[0].snd: 2049\n"
                            "      pairs[1].fst: 1026\n      pairs[1].snd: 2050\n"
                            "<- 05 (000:u:s) (i:o) 0\n");
  // Control calls name the user.
  traced.clear();
  al_rel_load_init(&env_, 481);
  EXPECT_EQ(masked(traced), ">> 07 rel_load_init(0x1e1)\n<< 07 (000:u:s) (i:o) 0\n");
}

// One value array belongs to each pair, and the dump heads each with its index. The failure code
// comes back as a value, since the load calls leave checking to their caller.
TEST_F(Rel, LoadDumpsEachValueArray) {
  Pairs pairs(2, 273);
  pairs.at(0) = RPAIR{1, 2, 0, 0, 0, 0};
  pairs.at(1) = RPAIR{3, 4, 0, 0, 0, 0};
  // Words of 64 bits give the records aligned storage with room for the token that follows the
  // header.
  std::vector<uint64_t> a(4), b(4);
  auto* va = reinterpret_cast<VALS*>(a.data());
  auto* vb = reinterpret_cast<VALS*>(b.data());
  *va = VALS{1, 264, 0, {}};
  va->u.toks[0] = 11;
  *vb = VALS{1, 264, 0, {}};
  vb->u.toks[0] = 22;
  const VALS* vals[] = {va, vb};
  level(0x8);
  fakeQueue("rel_load", -10528);
  EXPECT_EQ(al_rel_load(&env_, pairs.get(), vals, 100), -10528);  // unchecked
  EXPECT_EQ(traced,
            "      pairs.argc: 2\n      pairs.what: 0x111\n"
            "      pairs[0].fst: 1\n      pairs[0].snd: 2\n      pairs[1].fst: 3\n      pairs[1].snd: 4\n"
            "vals[0]\n      vals.argc: 1\n      vals.arytype: 0x108\n      toks[0]: 11\n"
            "vals[1]\n      vals.argc: 1\n      vals.arytype: 0x108\n      toks[0]: 22\n");
  // No transaction, cancel or check for the load calls.
  EXPECT_EQ(countOf("rel_create_tran"), 0u);
}

TEST_F(Rel, JoinConditionDump) {
  // Pairs fills in only argc and what. The rest is zero from its vector, which is why the second
  // dump shows 0 for lndxatt and rndxatt.
  Pairs first(1, 513), second(2, 514);
  first.get()->lndxatt = 1100;
  first.get()->rndxatt = 1200;
  first.at(0) = RPAIR{1, 2, 0, 1, 1281, 0};
  second.at(0) = RPAIR{3, 4, 1, 2, 1282, 1};
  second.at(1) = RPAIR{5, 6, 1, 2, 1286, 0x8000};
  std::vector<uint64_t> store(mtjcond_size(2) / 8);
  auto* cond = reinterpret_cast<MTJCOND*>(store.data());
  cond->argc = 2;
  // The condition holds pointers only, so both Pairs must live as long as it is used.
  cond->rpairs[0] = first.get();
  cond->rpairs[1] = second.get();
  level(0x8);
  al_dumpMTJCOND(&env_, cond);
  EXPECT_EQ(traced,
            "      cond.argc: 2\n"
            "      cond.rpairs[0]\n"
            "      pairs.argc: 1\n      pairs.what: 0x201\n      pairs.lndxatt: 1100\n      pairs.rndxatt: 1200\n"
            "      pairs[0].fst: 1\n      pairs[0].snd: 2\n      pairs[0].linst: 0\n      pairs[0].rinst: 1\n"
            "      pairs[0].what: 0x501\n      pairs[0].flag: 0x0000\n"
            "      cond.rpairs[1]\n"
            "      pairs.argc: 2\n      pairs.what: 0x202\n      pairs.lndxatt: 0\n      pairs.rndxatt: 0\n"
            "      pairs[0].fst: 3\n      pairs[0].snd: 4\n      pairs[0].linst: 1\n      pairs[0].rinst: 2\n"
            "      pairs[0].what: 0x502\n      pairs[0].flag: 0x0001\n"
            "      pairs[1].fst: 5\n      pairs[1].snd: 6\n      pairs[1].linst: 1\n      pairs[1].rinst: 2\n"
            "      pairs[1].what: 0x506\n      pairs[1].flag: 0x8000\n");
  // The index lookup dumps after the call, creation before it.
  traced.clear();
  fakeQueue("rel_find_index", 0);
  // Marks the moment of the engine call in the trace, so that the place of the dump shows as text
  // before or after the marker.
  fakeOnCall([](const std::string& name) {
    if (name == "rel_find_index" || name == "rel_create_index") traced += "<call>\n";
  });
  al_rel_find_index(&env_, cond);
  EXPECT_EQ(traced.rfind("<call>\n", 0), 0u);
  traced.clear();
  al_rel_create_index(&env_, cond);
  // The marker is 7 characters long with its line end, so this compares the very end of the trace.
  EXPECT_EQ(traced.substr(traced.size() - 7), "<call>\n");
  fakeOnCall(nullptr);
}

// The domain id is first turned into its column with code 258; mode 1 then runs dom_check on it,
// mode 2 dom_c0_check and mode 3 neither.
TEST_F(Rel, DomainCheck) {
  fakeSetRelInfo(40, 258, 400);
  fakeQueue("rel_info", code(-10303));
  testing::internal::CaptureStderr();
  // This call must come first, as it uses up the queued failure. The failure is reported on stderr
  // and as -1, not raised.
  EXPECT_EQ(db_dom_check(&env_, 41, 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Invalid DomainID.\n");
  EXPECT_EQ(callsOf({"dom_check", "dom_c0_check"}), (std::vector<std::string>{}));
  EXPECT_EQ(db_dom_check(&env_, 40, 1), 0);
  EXPECT_EQ(argsOf("dom_check"), (std::vector<uint64_t>{400}));
  EXPECT_EQ(db_dom_check(&env_, 40, 2), 0);
  EXPECT_EQ(argsOf("dom_c0_check"), (std::vector<uint64_t>{400}));
  fakeReset();
  fakeSetRelInfo(40, 258, 400);
  level(0x80);
  EXPECT_EQ(db_dom_check(&env_, 40, 3), 0);
  EXPECT_EQ(callsOf({"dom_check", "dom_c0_check"}), (std::vector<std::string>{}));
  EXPECT_EQ(masked(traced), "-> 05 db_dom_check(40, 3)\n<- 05 (000:u:s) (i:o) 0\n");
}

// With code 194 the wrapper asks for the domain's type. 162 sends the value to dom_put1_txt,
// together with the names column, and 169 leaves it to dom_ent1.
TEST_F(Rel, TextDomainEntry) {
  VAL v{3, reinterpret_cast<const uint8_t*>("abc")};
  // Not a text domain: the plain frame.
  fakeQueue("dom_info", 169);
  al_dom_ent1(&env_, 5, 194, &v);
  EXPECT_EQ(countOf("dom_ent1"), 1u);
  // A text domain without "_NAMES": names column 0.
  fakeReset();
  fakeQueue("dom_info", 162);
  fakeQueue("dom_put1_txt", 88);
  EXPECT_EQ(al_dom_ent1(&env_, 5, 194, &v), 88u);
  EXPECT_EQ(countOf("dom_ent1"), 0u);
  EXPECT_EQ(argsOf("dom_put1_txt"), (std::vector<uint64_t>{5, 0, reinterpret_cast<uintptr_t>(&v)}));
  // With it: its column through the relation layer, the entry unpinned.
  ddFakeAddDomain(&env_, "system", "_names", 31);
  fakeSetRelInfo(31, 258, 310);
  fakeReset();
  fakeSetRelInfo(31, 258, 310);
  fakeQueue("dom_info", 162);
  al_dom_ent1(&env_, 5, 194, &v);
  EXPECT_EQ(argsOf("rel_info"), (std::vector<uint64_t>{31, 258}));
  EXPECT_EQ(argsOf("dom_put1_txt"), (std::vector<uint64_t>{5, 310, reinterpret_cast<uintptr_t>(&v)}));
  EXPECT_EQ(countOf("dom_ent1"), 0u);
  // The dictionary lookup pins the entry it finds; a count above 0 here would be a pin that was
  // never given back.
  EXPECT_EQ(ddFakePins(), 0);
  // Other codes never ask.
  fakeReset();
  al_dom_ent1(&env_, 5, 193, &v);
  EXPECT_EQ(callsOf({"dom_info", "dom_ent1"}), (std::vector<std::string>{"dom_ent1"}));
}

const Wrapper kWrappers[] = {AL_REL_MEMBERS(WRAPPER_ROW)};

// Every row of the member table against the fake: the head line, the frame
// steps that ran (transaction, time-out bracket, duration check), the cancel
// check and the check applied to an engine failure.
TEST_F(Rel, EveryRowOfTheMemberTable) {
  ASSERT_EQ(al_rel_member_count, static_cast<int>(std::size(kWrappers)));
  for (int i = 0; i < al_rel_member_count; i++) {
    const alRelMember& m = al_rel_members[i];
    SCOPED_TRACE(m.wrapper);
    // Both tables are walked with one index, so the names must agree before a row's flags are
    // applied to the call.
    ASSERT_STREQ(m.wrapper, kWrappers[i].name);
    const std::string op = m.name;
    const bool quiet = op == "rel_tran_quiet_init" || op == "rel_tran_quiet_fini";
    auto prepare = [&] {
      fakeReset();
      // Most operations start without a transaction, so that a row with AL_T has to show
      // rel_create_tran. The quiet calls would answer at once in that state; they get a
      // transaction and the flag value that lets them through to the engine.
      user_.trncor = quiet ? kTran : 0;
      user_.bQuietInit = op == "rel_tran_quiet_fini";
    };

    prepare();
    env_.lTimeout = 9;
    level(0x2);
    kWrappers[i].call(&env_);
    const std::string head = ((m.flags & AL_CTL) ? ">> 07 " : "-> 05 ") + op + "(";
    // The added line break lets the head line match at the very start of the trace too, while
    // still requiring that it begins a line.
    EXPECT_NE(("\n" + traced).find("\n" + head), std::string::npos) << traced;
    std::vector<std::string> expect;
    if (m.flags & AL_T) expect.push_back("rel_create_tran");
    if (m.flags & AL_J) expect.push_back("col_timeout");
    if (m.flags & AL_R) expect.push_back("rel_timeout");
    expect.push_back(op);
    if (m.flags & AL_R) expect.push_back("rel_timeout");
    if (m.flags & AL_D) expect.push_back("col_timeout");
    // For rel_timeout itself the operation and the bracket step share one name, so a list of names
    // could not tell them apart.
    if (op != "rel_timeout") {
      EXPECT_EQ(callsOf({"rel_create_tran", "col_timeout", "rel_timeout", op}), expect);
    }
    // A call that ends in time leaves the limit in place, unlike one that runs out of time.
    EXPECT_EQ(env_.lTimeout, 9);
    env_.lTimeout = 0;
    level(0);

    // The dump kind: something is dumped under bit 0x8 exactly for the
    // members with one (record arguments are null here: their dumps print
    // nothing but the join's statistics ask nothing either).
    prepare();
    thread_.iUserState = 2;
    Raised c = run([&] { kWrappers[i].call(&env_); });
    // A cancel that is already pending is raised by members with AL_C or AL_D. Only AL_C promises
    // that the engine was not called, so only there is the count checked.
    EXPECT_EQ(c.raised, (m.flags & (AL_C | AL_D)) != 0);
    if (m.flags & AL_C) {
      EXPECT_EQ(countOf(op), 0u);
    }
    thread_.iUserState = 0;

    prepare();
    fakeQueue(op, -10303);
    int64_t got = 0;
    Raised r = run([&] { got = kWrappers[i].call(&env_); });
    // An unchecked member hands -10303 to its caller. Any other must raise it as S0303 and name
    // its own operation in the condition.
    if (m.check == CHECK_NONE) {
      EXPECT_FALSE(r.raised);
      EXPECT_EQ(got, -10303);
    } else {
      EXPECT_TRUE(r.raised);
      EXPECT_EQ(r.text, "S0303");
      EXPECT_EQ(standinLastCondObjname(), op);
    }
  }
}

}  // namespace
}  // namespace relwrap_test
}  // namespace bridge_test
