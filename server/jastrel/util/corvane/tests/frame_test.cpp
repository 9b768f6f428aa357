/*
 * Drives the al_ wrappers and their result checks over a scripted engine and compares what they
 * raise, trace and charge. A test queues results or hooks a callback into the engine call, which
 * may move the test's clock or change the user state as if time passed or a cancel came meanwhile.
 * run() catches what the wrapper raises as a code and a text, while standinLastCond() shows the
 * condition left for the client; the two can differ and are checked apart. The recorded calls
 * prove which engine routines ran, and in which order. Trace output collects in traced and depends
 * on the bits given to level().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace bridge_test {
namespace {

using Frame = Bridge;

TEST_F(Frame, ReturnCodesRaiseTheirSqlstate) {
  struct Row {
    int64_t code;
    const char* state;
    const char* schema;
  };
  // The layer is chosen at -10000. Codes below it belong to the relation layer and lose 10000
  // before printing, so -10121 becomes S0121 and -20000 becomes S10000. Codes from -10000 up stay
  // with the column layer, padded to four digits: -1 becomes T0001. The neighbours -10000 and
  // -10001 pin the edge.
  const Row rows[] = {{-10000, "T10000", "CPU2"}, {-10001, "S0001", "RPU2"}, {-10121, "S0121", "RPU2"},
                      {-803, "T0803", "CPU2"},    {-1, "T0001", "CPU2"},     {-20000, "S10000", "RPU2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Raised r = run([&] { al_check_retcode(&env_, row.code, "col_subset"); });
    EXPECT_TRUE(r.raised);
    // The exception code is the same for both layers; only the text, which repeats the SQLSTATE,
    // tells the failures apart.
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, row.state);
    EXPECT_EQ(standinLastCond().sqlstate, row.state);
    EXPECT_EQ(standinLastCond().objtype, 8);
    EXPECT_EQ(standinLastCondObjname(), "col_subset");
    EXPECT_EQ(standinLastCond().schema, row.schema);
  }
}

TEST_F(Frame, PositiveCodesAreInformationLines) {
  level(0x8000);
  // Positive codes split at the same edge, 10000 for columns and 10001 for relations, but are
  // handed back to the caller and printed whole, without taking 10000 off. Zero writes nothing.
  EXPECT_EQ(al_check_retcode(&env_, 10000, "col_subset"), 10000);
  EXPECT_EQ(al_check_retcode(&env_, 10001, "rel_info"), 10001);
  EXPECT_EQ(al_check_retcode(&env_, 0, "rel_info"), 0);
  EXPECT_EQ(traced,
            "Column Subsystem Warning: 10000\nRoutine: CPU2.col_subset\n"
            "Relation Subsystem Warning: 10001\nRoutine: RPU2.rel_info\n");
  traced.clear();
  PCI_Enabled = 1;  // information lines honour the data-protection mode
  EXPECT_EQ(al_check_retcode(&env_, 5, "col_subset"), 5);
  // Cleared before the next call, so that its silence can only come from the missing trace bit.
  // The one check at the end covers both silent calls.
  PCI_Enabled = 0;
  level(0x80);  // no information bit
  EXPECT_EQ(al_check_retcode(&env_, 5, "col_subset"), 5);
  EXPECT_EQ(traced, "");
}

TEST_F(Frame, IdentifierErrors) {
  struct Row {
    uint64_t id;
    const char* state;
    const char* text;
    const char* schema;
  };
  // An identifier and an error code share one 64-bit value, so codes arrive as huge unsigned
  // numbers. Only certain negative ranges count as codes: -101 is one and -100 is not, -10101 is
  // one and -10100 is not, -10801 is one and -10802 is not. What falls outside them is reported as
  // an EID out of range, naming both layers.
  const Row rows[] = {
      {0x7FFFFFFFFFFFFFFFull, "P0200", "EID out of range", "RPU2/CPU2"},
      {static_cast<uint64_t>(-50), "P0200", "EID out of range", "RPU2/CPU2"},
      {static_cast<uint64_t>(-100), "P0200", "EID out of range", "RPU2/CPU2"},
      {static_cast<uint64_t>(-10100), "P0200", "EID out of range", "RPU2/CPU2"},
      {static_cast<uint64_t>(-10802), "P0200", "EID out of range", "RPU2/CPU2"},
      {static_cast<uint64_t>(-101), "T0101", "T0101", "CPU2"},
      {static_cast<uint64_t>(-901), "T0901", "T0901", "CPU2"},
      {static_cast<uint64_t>(-10101), "S0101", "S0101", "RPU2"},
      {static_cast<uint64_t>(-10801), "S0801", "S0801", "RPU2"},
  };
  // The largest identifier accepted, returned unchanged; one more is the first row above.
  EXPECT_EQ(al_check_entity(&env_, 0x7FFFFFFFFFFFFFFEull, "col_info"), 0x7FFFFFFFFFFFFFFEull);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    Raised r = run([&] { al_check_entity(&env_, row.id, "dom_ent1"); });
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(standinLastCond().sqlstate, row.state);
    EXPECT_EQ(standinLastCond().schema, row.schema);
    EXPECT_EQ(standinLastCondObjname(), "dom_ent1");
  }
  // Without a diagnostics area: the same exceptions, no condition.
  user_.pstDiag = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    // Wipes the condition left by the loop above, so the empty SQLSTATE checked below means that
    // none was recorded.
    standinBlobReset();
    Raised r = run([&] { al_check_entity(&env_, row.id, "dom_ent1"); });
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, row.text);
    // Rows that are real codes must read the same through the plain return code check: -10101
    // gives S0101 either way. The out-of-range rows have a text of their own and are left out.
    if (row.state[0] != 'P') {
      Raised c = run([&] { al_check_retcode(&env_, static_cast<int64_t>(row.id), "dom_ent1"); });
      EXPECT_EQ(c.text, row.state);
    }
    EXPECT_EQ(standinLastCond().sqlstate, "");
  }
}

TEST_F(Frame, ExpressionCodes) {
  struct Row {
    int64_t code;
    const char* state;
    int64_t objtype;
    int64_t objid;
    const char* text;
  };
  // Several codes share a SQLSTATE and differ only in text; -438 and -604 share even that. The
  // 80700 rows carry objid -1 instead of 0.
  const Row rows[] = {
      {-435, "22003", 6, 0, "invalid number"},
      {-436, "22003", 6, 0, "invalid string length"},
      {-437, "22003", 6, 0, "invalid trim string length"},
      {-438, "22003", 6, 0, "integer overflow"},
      {-604, "22003", 6, 0, "integer overflow"},
      {-439, "22003", 6, 0, "numeric overflow"},
      {-440, "22003", 6, 0, "numeric underflow"},
      {-441, "22003", 6, 0, "numeric truncation"},
      {-442, "22012", -1, 0, ""},
      {-443, "22003", 6, 0, "negative result"},
      {-312, "80700", 6, -1, "invalid relevance search type"},
      {-313, "80700", 6, -1, "invalid relevance search string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Raised r = run([&] { al_check_exprcode(&env_, row.code, "col_expr"); });
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(standinLastCond().sqlstate, row.state);
    EXPECT_EQ(standinLastCond().objtype, row.objtype);
    EXPECT_EQ(standinLastCond().objid, row.objid);
    EXPECT_EQ(standinLastCond().text, row.text);
    // Division by zero is the one row whose condition has no text and no object type, while the
    // exception still carries words.
    EXPECT_EQ(r.text, row.code == -442 ? "division by zero" : row.text);
  }
  // A code without an expression meaning falls back to the plain column layer SQLSTATE.
  Raised other = run([&] { al_check_exprcode(&env_, -803, "col_expr"); });
  EXPECT_EQ(other.text, "T0803");
  EXPECT_EQ(al_check_exprcode(&env_, 0, "col_expr"), 0);
}

TEST_F(Frame, ForcedRollback) {
  user_.trncor = 44;
  // The rollback counter is compared with its value before the call, so exactly one engine
  // rollback must come from this call.
  int64_t before = fakeRollbackCount();
  Raised r = run([&] { al_forced_rollback(&env_, -10401); });
  EXPECT_EQ(r.code, -156);
  EXPECT_EQ(r.text, "Forced Rollback");
  // The transaction number must be dropped along with the rollback, or the user would go on under
  // a transaction that has ended.
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_EQ(standinLastCond().sqlstate, "40001");
  EXPECT_EQ(standinLastCond().objtype, 6);
  EXPECT_EQ(fakeRollbackCount(), before + 1);
}

TEST_F(Frame, TimeoutChargesWholeSeconds) {
  env_.lTimeout = 5;
  fakeOnCall([](const std::string& name) {
    if (name == "col_subset") advance(200);  // 10.900 to 11.100
  });
  // Only the change in the seconds part is charged: 10.900 to 11.100 lasts 200 ms but crosses into
  // a new second, so 5 becomes 4.
  EXPECT_EQ(al_col_subset(&env_, 1, 2, 3), 0);
  EXPECT_EQ(env_.lTimeout, 4);
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"col_timeout", "col_subset", "col_timeout"}));
  // The engine gets the remaining seconds before the call and 0 after it, so the limit does not
  // carry over to later calls.
  EXPECT_EQ(fakeCalls()[0].args[0], 5u);
  EXPECT_EQ(fakeCalls()[2].args[0], 0u);

  // From 20.050 to 20.950 the seconds part stays 20, so 900 ms cost nothing and 4 remains.
  now = {20, 50};
  fakeOnCall([](const std::string& name) {
    if (name == "col_subset") advance(900);  // within one second
  });
  al_col_subset(&env_, 1, 2, 3);
  EXPECT_EQ(env_.lTimeout, 4);
}

TEST_F(Frame, TimeoutUsedUpRaisesAfterTheCall) {
  env_.lTimeout = 1;
  fakeOnCall([](const std::string& name) {
    // 1200 ms crosses at least one second boundary from any starting point, which uses up the
    // single second. The remainder must end at 0, not below.
    if (name == "col_subset") advance(1200);
  });
  Raised r = run([&] { al_col_subset(&env_, 1, 2, 3); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, " Statement timed out");
  EXPECT_EQ(env_.lTimeout, 0);
  EXPECT_EQ(standinLastCond().sqlstate, "T0803");
  // The condition names col_timeout, not the routine that ran too long.
  EXPECT_EQ(standinLastCondObjname(), "col_timeout");
  EXPECT_EQ(standinLastCond().schema, "CPU2");
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"col_timeout", "col_subset", "col_timeout"}));
}

TEST_F(Frame, CancelBeforeTheCallSkipsTheEngine) {
  // Both cancel states are honoured alike, and raising puts the state back to 1 so that the same
  // cancel is not raised twice.
  for (int state : {2, 3}) {
    fakeReset();
    thread_.iUserState = state;
    Raised r = run([&] { al_col_subset(&env_, 1, 2, 3); });
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, "Statement Canceled");
    EXPECT_EQ(standinLastCond().sqlstate, "P0400");
    EXPECT_EQ(standinLastCond().objtype, -1);
    EXPECT_EQ(thread_.iUserState, 1);
    EXPECT_TRUE(fakeCalls().empty());
  }
  thread_.iUserState = 1;  // honoured already: nothing
  EXPECT_EQ(al_col_subset(&env_, 1, 2, 3), 0);
}

TEST_F(Frame, CancelDuringTheCallDiscardsTheResult) {
  // The engine does answer 42, but the state is looked at again after the call and the exception
  // leaves before got is assigned.
  fakeQueue("col_info", 42);
  fakeOnCall([this](const std::string&) { thread_.iUserState = 3; });
  EID got = 0;
  Raised r = run([&] { got = al_col_info(&env_, 1, 36); });
  EXPECT_EQ(r.text, "Statement Canceled");
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(thread_.iUserState, 1);
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"col_info"}));
}

// The connection manager's thread asks for the cancel while the request's
// thread keeps calling; each thread's calls carry its own engine connection.
TEST_F(Frame, CancelFromAnotherThread) {
  // Holds the cancel back until one call has completed, so it lands while the loop is running.
  std::atomic<bool> started{false};
  std::thread manager([&] {
    while (!started.load()) std::this_thread::yield();
    thread_.iUserState.store(2);
  });
  Raised r;
  // The bound makes a lost cancel fail the test instead of hanging it.
  for (int i = 0; i < 1000000 && !r.raised; i++) {
    r = run([&] { al_col_subset(&env_, 1, 2, 3); });
    started = true;
    // Empties the record of calls now and then, since the loop may run very many of them.
    if (i % 64 == 0) fakeReset();
  }
  manager.join();
  EXPECT_EQ(r.text, "Statement Canceled");
  EXPECT_EQ(thread_.iUserState.load(), 1);

  fakeReset();
  std::thread worker([] {
    col_setdbcnum(9);
    ThreadRequest req(RequestTest::kUser);
    al_col_info(&req.env, 1, 36);
  });
  // Joining before this thread's own call fixes the order of the two records, 9 first.
  worker.join();
  al_col_info(&env_, 1, 36);
  std::vector<int> conns;
  for (const FakeCall& c : fakeCalls())
    if (c.name == "col_info") conns.push_back(c.dbcnum);
  EXPECT_EQ(conns, (std::vector<int>{9, kConn}));
}

TEST_F(Frame, HeadAndResultLines) {
  level(0x80);
  fakeOnCall([](const std::string& name) {
    if (name == "col_subset") advance(200);
  });
  al_col_subset(&env_, 1, 2, 3);
  al_col_timeout(&env_, 7);
  EXPECT_EQ(masked(traced),
            "-> 05 col_subset(1, 2, 3)\n"
            "<- 05 (200:u:s) (i:o) 0\n"
            ">> 07 col_timeout(7)\n"
            "<< 07 (000:u:s) (i:o) 0\n");
  // A code the result check turns into an exception still gets its line.
  traced.clear();
  fakeQueue("col_info", -803);
  Raised r = run([&] { al_col_info(&env_, 9, 0x21); });
  EXPECT_EQ(r.text, "T0803");
  EXPECT_EQ(masked(traced), "-> 05 col_info(9, 0x21)\n<- 05 (000:u:s) (i:o) -803\n");
}

TEST_F(Frame, ResultStatisticsLineUnderTheDumpBit) {
  // Infos 37, 38 and 39 of the first argument, column 11, supply E, N and T in the line.
  fakeSetInfo(11, 37, 3);
  fakeSetInfo(11, 38, 1);
  fakeSetInfo(11, 39, 4);
  level(0x88);
  al_col_exist(&env_, 11, 12, 0x32);
  EXPECT_EQ(masked(traced),
            "-> 05 col_exist(11, 12, 0x32)\n<- 05 (000:u:s) (i:o) 0\n      (E:3, N:1, T:4)\n");
  level(0x80);
  al_col_exist(&env_, 11, 12, 0x32);
  EXPECT_EQ(traced.find("(E:"), std::string::npos);
}

TEST_F(Frame, SuppressedTraceReadsNoClock) {
  xSuppressTrace = 1;
  // The timing and dump bits are on here, so the silence and the untouched clock must come from
  // xSuppressTrace.
  level(0xFFFF & ~XTRC_ENGINE_ROUTE);
  VAL v{3, reinterpret_cast<const uint8_t*>("abc")};
  al_dom_ent1(&env_, 4, 193, &v);
  al_col_subset(&env_, 1, 2, 3);
  EXPECT_EQ(clock_reads, 0);
  EXPECT_EQ(traced, "");
  EXPECT_EQ(user_.lCorvaneTime, 0);
}

TEST_F(Frame, DumpTimeIsNotCharged) {
  level(0x1008);
  // Writing the value dump moves the clock by 500 ms and the engine call by 30; only the 30 may
  // reach the user's total.
  dump_cost_ms = 500;
  fakeOnCall([](const std::string& name) {
    if (name == "dom_ent1") advance(30);
  });
  VAL v{3, reinterpret_cast<const uint8_t*>("abc")};
  al_dom_ent1(&env_, 4, 193, &v);
  EXPECT_EQ(traced, "      val.len: 3\n      val.val: 'abc'\n");
  EXPECT_EQ(user_.lCorvaneTime, 30);
}

TEST_F(Frame, TimingOnlyUnderItsBit) {
  fakeOnCall([](const std::string&) { advance(250); });
  level(0x80);
  al_col_subset(&env_, 1, 2, 3);
  EXPECT_EQ(user_.lCorvaneTime, 0);
  level(0x1000);
  al_col_subset(&env_, 1, 2, 3);
  // Both calls took 250 ms, but only the one made under 0x1000 is added; 500 would mean the first
  // was charged too.
  EXPECT_EQ(user_.lCorvaneTime, 250);
  EXPECT_EQ(traced, "");
  env_.xactive = nullptr;  // no user state: nothing to add to
  al_corvane_time(&env_, &now);
}

}  // namespace
}  // namespace bridge_test
