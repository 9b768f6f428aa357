// Session commands and garbage collection through the statement front end
// (command 23 over the real parser and dispatch), the real dictionary over
// the catalog's double and the bridge's fake engine; the background
// collector on its own thread with the bridge's sleep hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/tests/qd_fixture.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace qd_test;

constexpr int64_t kNoSecurity = 0x4321;  // security on: rights come from the catalog

// Guards bggc_trace while captureTrace's hook is installed: the collector's thread appends to the
// string and the test reads it.
std::mutex trace_mutex;
std::string bggc_trace;

// The collector's progress as its engine calls show it (hook on its thread).
std::atomic<int> gc_inits{0}, gc_finis{0}, sleeps{0};

// The options under test are process-wide variables, so SetUp saves them and TearDown writes them
// back; a test may leave them changed. SetUp also puts the real stop, restart, commit and rollback
// entries into the bridge's table, so that commands reach the session layer's code.
class Psm : public Qd {
 protected:
  void SetUp() override {
    Qd::SetUp();
    user_.trncor = 0;
    // TearDown restores these by position, index 0 to 6. An option added here needs its own index
    // there, and a changed order would write values into the wrong variables.
    saved_ = {x_StartTransact_Num, x_lgcLevel, x_CommitGC, x_CommitGC_Cnt, xHeapCheckLevel, x_lLoadMaxValCount,
              x_lgcTimeout};
    savedJoin_ = x_lJoinOptimizations.load();
    savedRuntime_ = x_lRuntimeOptimizations.load();
    savedUse_ = x_UseJoinIndexes.load();
    savedPress_ = x_PressGroupBy.load();
    x_usernum = 1;
    XSemMutexOpen(&env_, &x_ReceiptMutex, mtxReceipt);
    // The session layer's own calls behind the bridge's table.
    services_ = alUp();
    // services_ starts as a copy of the current table, so the entries not replaced here keep
    // working. It is a fixture member because alSetServices is given its address, and it has to
    // last until TearDown installs the fake table again.
    services_.xStopBggc = xStopBggc;
    services_.xCheckRestartBggc = xCheckRestartBggc;
    services_.internal_xcommit = internal_xcommit;
    services_.internal_xrollbak = [](envblock* e, int64_t qd) { internal_xrollbak(e, qd); };
    alSetServices(&services_);
    // The answer reads dba_ through this at the time of the query, so a test changes the user's
    // rights between two commands by assigning dba_, without defining the statement again.
    catFakeDefine(1820, {{integerT}, {integerT}, false, [this](envblock*, const CatFakeRow&) {
                    return CatFakeResult{{{catFakeInt(dba_)}}};
                  }});
    gc_inits = gc_finis = sleeps = 0;
    bggc_trace.clear();
  }
  void TearDown() override {
    // The collector has to end first: its thread uses the services, hooks, mutex and globals that
    // the next lines take away. This also covers a test that left early on a failed ASSERT with
    // the collector still running.
    xStopBggc(&env_, 0);
    fakeInstallServices();
    fakeOnCall(nullptr);
    alSetSleep(nullptr);
    XSemMutexClose(&env_, &x_ReceiptMutex);
    x_usernum = 0;
    x_StartTransact_Num = saved_[0];
    x_lgcLevel = saved_[1];
    x_CommitGC = saved_[2];
    x_CommitGC_Cnt = saved_[3];
    xHeapCheckLevel = saved_[4];
    x_lLoadMaxValCount = saved_[5];
    x_lgcTimeout = saved_[6];
    // Set to 0 rather than restored, since SetUp does not save it; BackgroundCollector leaves it
    // raised.
    x_StartTransact_Cnt = 0;
    x_lJoinOptimizations = savedJoin_;
    x_lRuntimeOptimizations = savedRuntime_;
    x_UseJoinIndexes = savedUse_;
    x_PressGroupBy = savedPress_;
    xTraceLevel = 0;
    Qd::TearDown();
  }
  // Runs one statement as a request under the given receipt and returns its code. The session's
  // receipt is matched to the request for the run and then set to kReceipt again, so a kNoSecurity
  // call does not affect the next one. The answer block stays in last_ for filler().
  int64_t command(const char* sql, int64_t receipt = kReceipt) {
    ApiRequest r(EngApiCommandCmd, receipt);
    std::string text = sql;
    r.q.pcString1 = text.data();
    user_.receipt = receipt;
    const int64_t rc = r.run();
    user_.receipt = kReceipt;
    last_ = r.q;
    return rc;
  }
  // Gives the answer of the latest command() as text up to the first zero byte, so an option that
  // answers nothing compares equal to "".
  std::string filler() const { return reinterpret_cast<const char*>(last_.stApiCA.acFiller); }
  // The collector's trace goes to a capture of its own, safe across threads.
  static void captureTrace() {
    XTraceEngineHooks h{[](const char* t) {
                          std::lock_guard<std::mutex> g(trace_mutex);
                          bggc_trace += t;
                        },
                        [](const char*) {}, [](int fd) { return fd; }};
    XTraceSetEngineHooks(&h);
    xTraceLevel = 0x8000 | XTRC_ENGINE_ROUTE;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
  }
  // The sleep hook: counts, and gives the other thread a moment.
  static void shortSleeps() {
    // Stands in for the collector's sleep, so waits of seconds pass in about a millisecond. The
    // lengths asked for can still be read from fakeSleeps(), where BackgroundCollector finds its
    // 4000.
    fakeOnSleep([] {
      sleeps++;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Counts calls, not successes: a rel_gc_init that the queue makes fail still raises gc_inits.
    // The counters are atomic because the collector's thread raises them while the test polls.
    fakeOnCall([](const std::string& name) {
      if (name == "rel_gc_init") gc_inits++;
      if (name == "rel_gc_fini") gc_finis++;
    });
  }
  // Polls up to 5000 times, 1 ms apart, so a condition that stays false fails after roughly five
  // seconds instead of hanging. A failed ASSERT leaves just this helper; the test's following
  // lines still run.
  static void waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
  }
  // Lists the recorded engine calls whose names are asked for, in call order, from index from up
  // to but not including to. The default for to is cut down to the number of calls, so it means
  // the end of the record.
  std::vector<std::string> namesFrom(size_t from, std::initializer_list<const char*> names,
                                     size_t to = SIZE_MAX) const {
    std::vector<std::string> out;
    for (size_t i = from; i < std::min(to, fakeCalls().size()); i++)
      for (const char* n : names)
        if (fakeCalls()[i].name == n) out.push_back(n);
    return out;
  }
  int64_t dba_ = 1;
  alServices services_{};
  std::vector<int64_t> saved_;
  int64_t savedJoin_ = 0, savedRuntime_ = 0, savedUse_ = 0, savedPress_ = 0;
};

TEST_F(Psm, OptionRules) {
  struct Case {
    const char* sql;
    // Read after the command. Some cases pack two variables into one number: for commitgc, 300
    // means level 3 with the count reset from 7 to 0, as collection was off before; 407 means
    // level 4 with the count kept at 7, as it was already on.
    std::function<int64_t()> now;
    int64_t expect;
    const char* answer;
    // Prepares the state just before the command. Where it is null the case starts from what the
    // earlier ones left, so their order matters: set_optimization_bits = 9 turns 0x10 into 0x19,
    // and clr_optimization_bits = 1 then leaves 0x18.
    std::function<void()> before;
  };
  auto join = [] { return x_lJoinOptimizations.load(); };
  auto runtime = [] { return x_lRuntimeOptimizations.load(); };
  // Pairs of cases sit on the limits of a range. For bggclevel, 0 and 11 end at 97 while 10 gives
  // 50; for joinlimit, 16383 leaves 0 while 16384 is taken. The usejoinindexes pair checks the
  // value and bit 0x4000 together: 3 clears both to 0, 2 gives 0x24000.
  const Case cases[] = {
      {"alter session set bggclevel = 0", [] { return x_StartTransact_Num; }, 97, "", nullptr},
      {"alter session set bggclevel = 11", [] { return x_StartTransact_Num; }, 97, "", [] { x_StartTransact_Num = 1; }},
      {"alter session set bggclevel = 10", [] { return x_StartTransact_Num; }, 50, "", nullptr},
      {"alter session set dismountgc = 2", [] { return x_lgcLevel; }, 18, "", nullptr},
      {"alter session set DismountGC = 9", [] { return x_lgcLevel; }, 21, "", nullptr},
      {"alter session set commitgc = 1000001", [] { return x_CommitGC; }, 0, "", [] { x_CommitGC = 5; }},
      {"alter session set commitgc = 3", [] { return x_CommitGC * 100 + x_CommitGC_Cnt; }, 300, "",
       [] { x_CommitGC = 0, x_CommitGC_Cnt = 7; }},
      {"alter session set commitgc = 4", [] { return x_CommitGC * 100 + x_CommitGC_Cnt; }, 407, "",
       [] { x_CommitGC = 3, x_CommitGC_Cnt = 7; }},
      {"alter session set removegroups = 1", [=] { return join() & 0x400; }, 0x400, "",
       [] { x_lJoinOptimizations = 0; }},
      {"alter session set removegroups = 0", join, 0x8000, "", [] { x_lJoinOptimizations = 0x8400; }},
      {"alter session set joinlimit = 16383", [this] { return user_.JoinLimit; }, 0, "", [this] { user_.JoinLimit = 0; }},
      {"alter session set joinlimit = 16384", [this] { return user_.JoinLimit; }, 16384, "", nullptr},
      {"alter session set equigen = 3", [this] { return user_.CompoundJoin; }, 1, "",
       [this] { user_.CompoundJoin = 1; }},
      {"alter session set equigen = 2", [this] { return user_.CompoundJoin; }, 2, "", nullptr},
      {"alter session set loadcount = 0", [] { return x_lLoadMaxValCount; }, 16 << 20, "", nullptr},
      {"alter session set loadcount = 32", [] { return x_lLoadMaxValCount; }, 32 << 20, "", nullptr},
      {"alter session set heapcheck = 7", [] { return xHeapCheckLevel; }, 3, "", nullptr},
      {"alter session set usejoinindexes = 3", [=] { return x_UseJoinIndexes * 0x10000 + (join() & 0x4000); }, 0,
       "", [] { x_lJoinOptimizations = 0x4000; }},
      {"alter session set usejoinindexes = 2", [=] { return x_UseJoinIndexes * 0x10000 + (join() & 0x4000); },
       0x24000, "", nullptr},
      {"alter session set pressgroupby = 1", runtime, 0x01, "", [] { x_lRuntimeOptimizations = 0; }},
      {"alter session set pressgroupby = 5", [] { return x_PressGroupBy * 0x10 + x_lRuntimeOptimizations; }, 0, "",
       nullptr},
      {"alter session set parallelsubq = 1", runtime, 0x02, "", [] { x_lRuntimeOptimizations = 0; }},
      {"alter session set set_optimization_bits = 9", join, 0x19, "", [] { x_lJoinOptimizations = 0x10; }},
      {"alter session set clr_optimization_bits = 1", join, 0x18, "", nullptr},
      {"alter session set timeoutgc = 12", [] { return x_lgcTimeout; }, 12, "", nullptr},
      {"alter session set trace = 8", [] { return xTraceLevel; }, 8, "TRACE LEVEL: 8", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    if (c.before) c.before();
    // A value out of range is no error: the statement still answers 10059, and what shows the rule
    // is the variable's state. This is an ASSERT because later cases build on the state left here.
    ASSERT_EQ(command(c.sql), 10059);
    EXPECT_EQ(c.now(), c.expect);
    EXPECT_EQ(filler(), c.answer);
  }
  // Only the limit in range reached the engine.
  std::vector<uint64_t> limits;
  for (const FakeCall& f : fakeCalls())
    if (f.name == "col_join_lim") limits.push_back(f.args[0]);
  EXPECT_EQ(limits, std::vector<uint64_t>{16384});
}

TEST_F(Psm, Refusals) {
  struct Case {
    const char* sql;
    int64_t receipt;
    int64_t code;
    const char* state;
    const char* text;
  };
  const Case cases[] = {
      {"alter session set trace = 1", kNoSecurity, -91, "54500", "cannot set trace level - no dba priv."},
      {"alter session set trace = 'x'", kReceipt, -20, "0A000", "bad alter session command"},
      {"alter session set nosuchoption = 1", kReceipt, -20, "0A000", "bad alter session command"},
      {"alter session set printd = 1", kReceipt, -20, "0A000", "bad alter session command"},
      {"alter session set trace = -1", kReceipt, -20, "22003", "integer value must be positive"},
      {"alter session set authorization bob", kReceipt, -121, "42505", ""},  // no such user
      {"alter session start bggc", kNoSecurity, -91, "54500", "cannot start bgcc - no dba priv."},
      {"alter session stop bggc", kNoSecurity, -91, "54500", "cannot stop bggc - no dba priv."},
      {"alter session stop bggc", kReceipt, -169, "0H000", "Background GC is not active or is ending"},
  };
  // Stays 0 for the entire table, yet "stop bggc" under kReceipt gets as far as -169. Under
  // kNoSecurity the same statement ends at -91, which shows that the rights check comes before the
  // test for an active collector.
  dba_ = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(command(c.sql, c.receipt), c.code);
    EXPECT_EQ(standinLastCond().sqlstate, c.state);
    EXPECT_EQ(standinLastCond().text, c.text);
  }
  // A DBA passes the check with security on.
  dba_ = 1;
  EXPECT_EQ(command("alter session set trace = 2", kNoSecurity), 10059);
  EXPECT_EQ(filler(), "TRACE LEVEL: 2");
}

TEST_F(Psm, EngineTime) {
  // The counters hold thousandths of the printed unit: 1500 is answered as 1.50 and 2250 as 2.25.
  // The value 0 reports and leaves them standing, while 1 sets both to zero.
  user_.lCorvaneTime = 1500;
  user_.lServerTime = 2250;
  ASSERT_EQ(command("alter session set enginetime = 0"), 10059);
  EXPECT_EQ(filler(), "TIME 1.50 2.25");
  EXPECT_EQ(user_.lCorvaneTime, 1500);
  ASSERT_EQ(command("alter session set enginetime = 1"), 10059);
  EXPECT_EQ(user_.lCorvaneTime, 0);
  EXPECT_EQ(user_.lServerTime, 0);
}

TEST_F(Psm, DumpAnswers) {
  // The catalog knows domains 11 and 12 here, so domtrace = 13 finds no row and gets the "Unknown
  // DomainID" answer.
  catFakeDefine(2455, {{}, {varcharT | 128, integerT}, false, [](envblock*, const CatFakeRow&) {
                  return CatFakeResult{{{catFakeBytes("D1"), catFakeInt(11)}, {catFakeBytes("D2"), catFakeInt(12)}}};
                }});
  catFakeDefine(5235, {{}, {varcharT | 128, varcharT | 128, integerT}, false, [](envblock*, const CatFakeRow&) {
                  return CatFakeResult{{{catFakeBytes("SALES"), catFakeBytes("T"), catFakeInt(kTableT)}}};
                }});
  // The two settings form a chain: info 258 of domain 12 gives column 120, and info 180 of column
  // 120 gives 77, hence "CID: 120 UNIQUES: 77".
  fakeSetRelInfo(12, 258, 120);
  fakeSetDomInfo(120, 180, 77);
  // For a table, info 283 is the fragmentation and info 282 the cost in the renumcheck answer, so
  // 4 and 9 have to appear in that order.
  fakeSetRelInfo(kTableT, 283, 4);
  fakeSetRelInfo(kTableT, 282, 9);
  struct Case {
    const char* sql;
    const char* answer;
  };
  const Case cases[] = {
      {"alter session set domtrace = 12", "CID: 120 UNIQUES: 77"},
      {"alter session set domtrace = 13", "Unknown DomainID"},
      {"alter session set renumcheck = 30", "TID:       30\tfrag:  4\tcost:  9"},
      {"alter session set renumcheck = 31", "Unknown TableID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(command(c.sql), 10059);
    EXPECT_EQ(filler(), c.answer);
  }
}

// DOMINDEX under exclusive use while loading: the domains that ask for an
// index go to the engine in lists of 32; a failed list is traced and the
// work goes on.
TEST_F(Psm, DomainIndexesInListsOf32) {
  catFakeDefine(2455, {{}, {varcharT | 128, integerT}, false, [](envblock*, const CatFakeRow&) {
                  CatFakeResult r;
                  for (int64_t d = 1; d <= 34; d++) r.rows.push_back({catFakeBytes("D"), catFakeInt(d)});
                  return r;
                }});
  // Domains 1 to 34 get the columns 1001 to 1034. Column 1034 drops out below, which leaves 33:
  // one full list of 32 and a second with one entry. The queued -7 fails the first list, so the
  // second call shows that the work went on.
  for (int64_t d = 1; d <= 34; d++) fakeSetRelInfo(d, 258, 1000 + d);
  fakeSetDomInfo(1034, 181, 0);  // the last one asks for none
  fakeQueue("rel_index_doms", -7);
  fakeSetLoading(true);
  x_lDomIndex = 0;
  XSemMutexOpen(&env_, &x_DbDescMutex, mtxDbDesc);
  TempDir dir;  // the end of exclusive use reads StartBGGC
  std::ofstream(dir.file("corvane.ini")) << "[Database maindb]\n";
  harness_setenv(("SUPPORT:" + dir.path()).c_str());
  XTraceEngineHooks h{[](const char* t) { bggc_trace += t; }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&h);
  xTraceLevel = XTRC_ENGINE_ROUTE;
  XTraceReset();
  x_bTraceInitialized = true;
  x_TraceInfo.lTraceLevel = xTraceLevel;
  // Calls made before this point are left out of the count below.
  const size_t mark = fakeCalls().size();
  // The failed list does not change the statement's code; the trace is where it shows.
  EXPECT_EQ(command("alter session set domindex = 1"), 10059);
  EXPECT_EQ(namesFrom(mark, {"rel_index_doms"}).size(), 2u);
  EXPECT_NE(bggc_trace.find("\nDomain Index Error: rel_index_doms\n"), std::string::npos);
  EXPECT_EQ(x_lDomIndex, 1);
  EXPECT_EQ(dbLockOf(x_dbdesc[0]).load(), 0);  // exclusive use given back
  EXPECT_EQ(command("alter session set domindex = 0"), 10059);
  EXPECT_EQ(x_lDomIndex, 0);
  // The fixture does not save this variable, so the test itself leaves it at 1 for those that
  // follow.
  x_lDomIndex = 1;
  XSemMutexClose(&env_, &x_DbDescMutex);
  harness_setenv(nullptr);
  fakeSetLoading(false);
  XTraceSetEngineHooks(nullptr);
}

TEST_F(Psm, ForegroundRefusals) {
  struct Case {
    std::function<void()> setup;
    const char* text;
  };
  // Each setup breaks one condition, and the loop puts both back afterwards, so every text is tied
  // to its own cause.
  const Case cases[] = {
      {[] { x_usernum = 2; }, "Foreground GC not allowed with other users logged in"},
      {[this] { user_.trncor = 7; }, "Foreground GC not allowed with any started transactions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.setup();
    EXPECT_EQ(command("alter session execute gc"), -169);
    EXPECT_EQ(standinLastCond().sqlstate, "0H000");
    EXPECT_EQ(standinLastCond().text, c.text);
    x_usernum = 1;
    user_.trncor = 0;
  }
  // Alone: one collection at the session's level.
  x_lgcLevel = 19;
  const size_t mark = fakeCalls().size();
  EXPECT_EQ(command("alter session execute gc"), 10084);
  ASSERT_EQ(namesFrom(mark, {"rel_gc_init"}).size(), 1u);
  // The second argument of rel_gc_init is the level. The foreground collection passes the
  // session's own 19, where renumbering below uses a fixed 17.
  for (size_t i = mark; i < fakeCalls().size(); i++) {
    if (fakeCalls()[i].name == "rel_gc_init") {
      EXPECT_EQ(fakeCalls()[i].args[1], 19u);
    }
  }
  // An engine failure is the collection's error.
  fakeQueue("rel_gc_init", -5);
  // The statement's code is the same -169 as for a refusal; the engine's -5 is found just in the
  // text.
  EXPECT_EQ(command("alter session execute gc"), -169);
  EXPECT_EQ(standinLastCond().text, "Foreground GC or Renumber Error: -5\n");
}

TEST_F(Psm, RenumberCollectsTheMarkedTables) {
  catFakeDefine(5235, {{}, {varcharT | 128, varcharT | 128, integerT}, false, [](envblock*, const CatFakeRow&) {
                  return CatFakeResult{{{catFakeBytes("S"), catFakeBytes("A"), catFakeInt(40)},
                                        {catFakeBytes("S"), catFakeBytes("B"), catFakeInt(41)},
                                        {catFakeBytes("S"), catFakeBytes("C"), catFakeInt(42)}}};
                }});
  // Info 276 leads from a table to its column, 40 to 400 and so on, and info 39 of that column
  // decides: 3 and 1 mark tables 40 and 42, while 0 leaves table 41 out.
  fakeSetRelInfo(40, 276, 400);
  fakeSetRelInfo(41, 276, 410);
  fakeSetRelInfo(42, 276, 420);
  fakeSetInfo(400, 39, 3);
  fakeSetInfo(410, 39, 0);
  fakeSetInfo(420, 39, 1);
  const size_t mark = fakeCalls().size();
  EXPECT_EQ(command("alter session execute renumber"), 10085) << standinLastCond().text;
  std::vector<std::vector<uint64_t>> gc;
  for (size_t i = mark; i < fakeCalls().size(); i++) {
    const FakeCall& f = fakeCalls()[i];
    if (f.name == "rel_gc_init") gc.push_back({f.args[1]});
    // A unit call with relation 0 closes the list and is not recorded, so gc holds the level first
    // and then one entry for each relation collected. The third argument is kept in the entry but
    // not compared.
    if (f.name == "rel_gc_unit" && f.args[1] != 0) gc.push_back({f.args[1], f.args[2]});
  }
  // Level 17, then each listed relation (the list ends with 0).
  ASSERT_EQ(gc.size(), 3u);
  EXPECT_EQ(gc[0], std::vector<uint64_t>{17});
  EXPECT_EQ(gc[1][0], 40u);
  EXPECT_EQ(gc[2][0], 42u);
}

TEST_F(Psm, BackgroundCollector) {
  captureTrace();
  shortSleeps();
  // Queued results are used up in call order, and they are set before the start because the thread
  // begins calling at once. The first start fails with -1. The four unit results belong to the
  // second pass: 1 and even -803 let it go on, and 0 ends it.
  fakeQueue("rel_gc_init", -1);  // the first pass cannot start
  fakeQueue("rel_gc_unit", 1);
  fakeQueue("rel_gc_unit", -803);
  fakeQueue("rel_gc_unit", 1);
  fakeQueue("rel_gc_unit", 0);
  x_lgcTimeout = 6;
  // The next pass waits until x_StartTransact_Cnt reaches this number, which lets the test hold
  // the collector between two passes.
  x_StartTransact_Num = 97;
  ASSERT_EQ(command("alter session start bggc"), 10082);
  EXPECT_TRUE(psmBggcActive());
  EXPECT_EQ(command("alter session start bggc"), -169);
  EXPECT_EQ(standinLastCond().text, "Background GC is already active");
  // A foreground collection is refused meanwhile.
  EXPECT_EQ(command("alter session execute gc"), -169);
  EXPECT_EQ(standinLastCond().text, "Foreground GC not allowed when background GC is active");
  // The pass ends; the next waits for the transactions.
  waitFor([] { return gc_finis.load() == 1; });
  // More than five further sleeps without a new start show that the thread is waiting. The two
  // starts counted by then are the refused one and the one that ran.
  const int before = sleeps.load();
  waitFor([&] { return sleeps.load() > before + 5; });
  EXPECT_EQ(gc_inits.load(), 2);
  // Reaching the threshold of 97 releases the third start.
  x_StartTransact_Cnt = 97;
  waitFor([] { return gc_inits.load() >= 3; });
  user_.trncor = 7;  // the stop quiets the open transaction
  EXPECT_EQ(command("alter session stop bggc"), 10083);
  // Marks the end of the calls made up to the stop's return; the check of the stop's order below
  // looks no further.
  const size_t stopped = fakeCalls().size();
  user_.trncor = 0;
  EXPECT_FALSE(psmBggcActive());

  // The thread's calls: a refused start and a 4 s wait, four units, the
  // time-out handed before them and reset after the pass.
  std::vector<std::string> seq;
  // Stops after nine names, which is exactly the refused start and the first full pass: two
  // starts, the time-out, four units, the reset and the end. What follows depends on the timing of
  // the threads and could not be compared.
  for (const FakeCall& f : fakeCalls()) {
    if (f.name == "rel_gc_init" || f.name == "rel_gc_fini" || f.name == "rel_tran_quiet_init" ||
        f.name == "rel_tran_quiet_fini" || f.name == "rel_detach")
      seq.push_back(f.name);
    else if (f.name == "rel_gc_unit")
      seq.push_back("unit");
    else if (f.name == "rel_timeout")
      seq.push_back("timeout " + std::to_string(f.args[0]));
    if (seq.size() == 9) break;
  }
  EXPECT_EQ(seq, (std::vector<std::string>{"rel_gc_init", "rel_gc_init", "timeout 6", "unit", "unit", "unit", "unit",
                                           "timeout 0", "rel_gc_fini"}));
  EXPECT_EQ(fakeSleeps().at(0), 4000u);
  // The time-out set by the session serves one pass; the variable is 0 again afterwards.
  EXPECT_EQ(x_lgcTimeout, 0);
  // The stop: quiet period, the thread's detach, then the period's end (the
  // front end quiets again after the statement); no collection call after
  // the stop's return.
  auto tail = namesFrom(0, {"rel_tran_quiet_init", "rel_detach", "rel_tran_quiet_fini"}, stopped);
  // Keeps the first three names, so quiet calls made later by the front end do not matter. The min
  // keeps a shorter list from being filled up with empty strings.
  tail.resize(std::min<size_t>(tail.size(), 3));
  EXPECT_EQ(tail, (std::vector<std::string>{"rel_tran_quiet_init", "rel_detach", "rel_tran_quiet_fini"}));
  const size_t end = fakeCalls().size();
  // With sleeps cut to about 1 ms, a thread still running would wake many times in these 20 ms and
  // could add calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fakeCalls().size(), end);
  {
    std::lock_guard<std::mutex> g(trace_mutex);
    EXPECT_NE(bggc_trace.find("Background GC starting\n"), std::string::npos);
    EXPECT_NE(bggc_trace.find("Background Garbage Collected\n"), std::string::npos);
    EXPECT_NE(bggc_trace.find("Background GC Ending With Status: 0\n"), std::string::npos);
  }
  // Stopped twice: the statement is told, the internal stop is quiet.
  EXPECT_EQ(command("alter session stop bggc"), -169);
  EXPECT_EQ(standinLastCond().text, "Background GC is not active or is ending");
  xStopBggc(&env_, 0);
  XTraceSetEngineHooks(nullptr);
}

// A stop takes effect at once, whatever sleep the collector is in.
TEST_F(Psm, StopEndsTheRealSleep) {
  // No hook here, so the collector sleeps for real and the stop has to wake it.
  alSetSleep(nullptr);
  fakeOnCall([](const std::string& name) {
    if (name == "rel_gc_fini") gc_finis++;
  });
  // With no transactions counted the threshold is not reached, so after its first pass the
  // collector is waiting when the stop arrives.
  x_StartTransact_Num = 97;
  ASSERT_EQ(command("alter session start bggc"), 10082);
  waitFor([] { return gc_finis.load() == 1; });
  // A steady clock, so that a change of the system time cannot alter the measured span.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(command("alter session stop bggc"), 10083);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(Psm, RestartFollowsTheSetting) {
  TempDir dir;
  // The section name in the ini file has to equal the location name of the database that curdb
  // selects; the setting is looked up under it.
  strcpy(x_dbdesc[0].acLocationName, "DB1");
  env_.curdb = 0;
  shortSleeps();
  for (int64_t setting : {0, 1}) {
    SCOPED_TRACE(setting);
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // check below reads a complete file holding just this round's setting.
    std::ofstream(dir.file("corvane.ini")) << "[Database DB1]\nStartBGGC=" << setting << "\n";
    harness_setenv(("SUPPORT:" + dir.path()).c_str());
    env_.sysman = 0;
    env_.secuoff = 0;
    dba_ = 0;  // the system's own rights start it
    xCheckRestartBggc(&env_);
    EXPECT_EQ(psmBggcActive(), setting == 1);
    // The rights used for the start must not stay with the session: sysman is 0 again, whether or
    // not a collector was started.
    EXPECT_EQ(env_.sysman, 0);
    // Ends this round's collector, so the next round's result comes from its own setting.
    xStopBggc(&env_, 0);
  }
  harness_setenv(nullptr);
}

// The internal stop ends the background join-index refreshes first,
// through the dictionary's entry; the statement's stop does not.
int bgmjStops = 0;
TEST_F(Psm, TheInternalStopEndsTheJoinIndexRefreshesFirst) {
  const ddServices* before = &ddUp();
  // A copy with one entry replaced, so the dictionary's other services stay as they were.
  ddServices dd = *before;
  dd.xStopBgmj = [](envblock*) { bgmjStops++; };
  ddSetServices(&dd);
  bgmjStops = 0;
  // No collector is running, yet the count goes to 1: the refreshes are stopped whether or not
  // there is a collector to end.
  xStopBggc(&env_, 0);
  EXPECT_EQ(bgmjStops, 1);
  EXPECT_EQ(command("alter session stop bggc"), -169);  // not active
  EXPECT_EQ(bgmjStops, 1);
  // Put back before dd goes out of scope, because TearDown calls xStopBggc again and that call
  // goes through this table.
  ddSetServices(before);
}

}  // namespace
