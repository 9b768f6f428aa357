/*
 * Sends numbered commands through the request entry and checks what comes back: the return code,
 * the diagnostics and the server globals such as x_active and x_usernum. The fixture allocates a
 * server with two users of different standing, and most tests swap one command's handler for a
 * stub, so that the entry's own work shows apart from the command's. A request has to get past the
 * allocation check, then the receipt, then the database and descriptor checks, before its handler
 * runs and its code is mapped to an SQLSTATE. Because the globals outlive a test, each one ends by
 * tearing them down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/exec/misc/xstatus.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kAlice = 0x1234;  // slot 0, a database open
constexpr int64_t kBob = 0x555;     // slot 1, no database
// Bits 29 and 30 ride on top of a receipt as rights: kAlice | kBit29 still names alice but gives
// the request sysman 1, and kBit30 gives it secuoff 1.
constexpr int64_t kBit29 = int64_t{1} << 29;
constexpr int64_t kBit30 = int64_t{1} << 30;
// Handed to the server as maxquery, so descriptors run from 0 to 127 and 128 is the first one out
// of range.
constexpr int64_t kMaxQuery = 128;

// A startup record with room for the given number of users. Fields not set here stay zero, and
// servename matches the section that the tests write into corvane.ini.
startinfo record(int64_t users) {
  startinfo s{};
  s.wSize = sizeof s;
  s.maxusers = users;
  s.maxdbs = 4;
  s.maxquery = kMaxQuery;
  strcpy(s.tmppath, "/tmp/");
  strcpy(s.wdbpath, "/db/");
  strcpy(s.sconfig.servename, "CORV1");
  return s;
}

// Runs command 5 and returns its code, 256 on success. The record is taken by value, so the
// pointer in the request refers to this function's own copy, which lives until run() returns.
int64_t allocate(startinfo s, bool fromClient = false) {
  ApiRequest r(5);
  r.q.pvData1 = &s;
  r.q.iData1Size = sizeof s;
  r.thread.bFromClient = fromClient;
  return r.run();
}

// Undoes all that a test left in the process. Command 7 frees the server first; the audit,
// dictionary, catalog and global heaps are then released through a context made here, which needs
// an exception stack of its own. The globals are zeroed last, so the next test can allocate from
// scratch.
void cleanUp() {
  ApiRequest(7).run();
  envblock env;
  xinitenv(&env);
  excStack_t stack;
  excStackInit(&stack);
  env.exceptions = &stack;
  AuditFinalize(&env);
  ddGlobalFree(&env);
  catGlobalFree(&env);
  utlDestroyGlobalHeaps(&env);
  harness_setenv(nullptr);
  xTraceLevel = 0;
  XTraceReset();
  memset(&x_startup, 0, sizeof x_startup);
  x_usernum = 0;
}

// Starts each test with a server for 8 users: alice in slot 0 on node NODE1 and bob in slot 1 on
// node NODE7.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\n";
    harness_setenv(("SUPPORT:" + dir_.path()).c_str());
    dclFakesReset();
    ASSERT_EQ(allocate(record(8)), 256);
    apiTestUser(0, kAlice, "ALICE", 0, "NODE1");
    // Only alice gets a database; bob's slot keeps dbid -1, which is what the checks for an open
    // database are tried against.
    x_active[0].dbid = 0;
    apiTestUser(1, kBob, "bob", 0, "NODE7");
  }
  void TearDown() override { cleanUp(); }
  // The first condition the user's area holds after the last request.
  static std::string firstState(int64_t slot = 0) {
    // Gives "" both when the slot has no diagnostics area and when the area holds no condition, so
    // a comparison fails instead of reading through null.
    const diagHeader* d = x_active[slot].pstDiag;
    return d && d->sNumber > 0 ? d->pstFirstCond->acReturnedSqlstate : "";
  }
  TempDir dir_;
};

// What the last test handler saw of its request.
struct Seen {
  // The defaults are values that a run of the handler does not leave behind, so a handler that was
  // never reached shows up in the checks.
  int64_t secuoff = -1, sysman = -1, busy = -1, userState = -1, frames = -9, flags = 0;
};
Seen seen;

// Notes the state the entry set up for the request. Its result 7 is not a code the entry gives for
// a refusal, so a 7 proves that the request reached its handler.
int64_t recordingHandler(envblock* env, int64_t, int64_t, QueryValues*) {
  seen.secuoff = env->secuoff;
  seen.sysman = env->sysman;
  seen.busy = env->xactive ? env->xactive->bInServer : -1;
  seen.userState = env->pstThisThread->iUserState.load();
  seen.frames = env->exceptions->shTop;
  seen.flags = env->lFlagsMask;
  hpAlloc(env, x_CallHeap, 100);  // request memory the entry must give back
  return 7;
}

// Counts the blocks in the request heap by asking command 15. The asking is itself a request, so
// compare two of these counts with each other, not with zero.
uint64_t callHeapBlocks() {
  servermemout out{};
  ApiRequest r(15);
  r.q.pvData1 = &out;
  r.q.iData1Size = sizeof out;
  EXPECT_GE(r.run(), 0);
  return out.stCallStats.ulNumAllocs;
}

// Before the allocation, command 23 gets -1 and its QueryValues stay as they were, byte for byte;
// not even iReturnCode is written.
TEST(DispatchBeforeAllocation, EveryCommandButFiveIsRefusedUntouched) {
  TempDir dir;
  std::ofstream(dir.file("corvane.ini")) << "[Connection CORV1]\n";
  harness_setenv(("SUPPORT:" + dir.path()).c_str());
  ApiRequest r(23, kAlice);
  char text[] = "select 1";
  r.q.pcString1 = text;
  QueryValues before;
  // Taken after pcString1 is set, so that the only differences memcmp can find are writes made by
  // the run.
  memcpy(&before, &r.q, sizeof before);
  EXPECT_EQ(r.run(), -1);
  EXPECT_EQ(memcmp(&before, &r.q, sizeof before), 0);

  // A failed allocation must not count as one: the flag stays false and the same request is still
  // turned away with -1, not with -95.
  EXPECT_LT(allocate(record(0)), 0);  // no user slots: the allocation fails
  EXPECT_FALSE(XResGlobalAllocated());
  EXPECT_EQ(r.run(), -1);

  ASSERT_EQ(allocate(record(8)), 256);
  EXPECT_TRUE(XResGlobalAllocated());
  EXPECT_EQ(r.run(), -95);  // now checked normally: nobody holds the receipt
  EXPECT_EQ(r.q.iReturnCode, -95);
  cleanUp();
  EXPECT_FALSE(XResGlobalAllocated());
}

// Checks which commands need a receipt and how the high bits of one become rights.
TEST_F(Dispatch, Receipts) {
  // Puts both rights into one number: 1 is sysman alone, 10 is secuoff alone and 0 is neither.
  ApiTestHandler h(13, [](envblock* env, int64_t, int64_t, QueryValues*) -> int64_t {
    return env->secuoff * 10 + env->sysman;
  });
  struct Case {
    int64_t cmd, receipt, rc;
  } cases[] = {
      {23, 0, -95},
      {13, 0x999, -95},
      {13, 0x999 | kBit29 | kBit30, -95},
      {13, kBit29, -95},  // low bits 0: nobody, whatever the high bits
      {13, kAlice, 0},
      {13, kAlice | kBit29, 1},
      {13, kAlice | kBit30, 10},
      {12, 0, -101},  // runs without a receipt
      {11, 0, -95},
      {16, 0, -95},
      {17, 0, -95},
      {31, 0, -95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.cmd) + " receipt " + std::to_string(c.receipt));
    ApiRequest r(static_cast<int32_t>(c.cmd), c.receipt);
    char block[64];
    // Fills the output block with a known byte, so that a refused listing command that wrote to it
    // anyway is noticed.
    memset(block, 0xAB, sizeof block);
    r.q.pvData1 = block;
    r.q.iData1Size = sizeof block;
    EXPECT_EQ(r.run(), c.rc);
    if (c.rc == -95) {
      EXPECT_STREQ(r.q.stApiCA.acHardError, "Invalid receipt. (Should register first)");
      EXPECT_EQ(block[0], static_cast<char>(0xAB));  // lists nothing
    }
  }
  // The real command 13 answers the request's system rights; 15 needs no receipt.
  ApiTestHandler none(13, nullptr);
  ApiRequest sys(13, kAlice | kBit29);
  EXPECT_EQ(sys.run(), 1);
  ApiRequest plain(13, kAlice);
  EXPECT_EQ(plain.run(), 0);
  // The count is dropped here; the check inside the helper shows that command 15 succeeds without
  // a receipt.
  callHeapBlocks();
}

// Command 23 needs an open database but no descriptor, command 3 needs neither, and command 1
// needs a descriptor. A descriptor that is given must be in range and belong to the caller: 5 is
// in range, yet alice is refused because it is bob's. The hard-error text is expected only for
// bob's first request, made while he has no diagnostics area to hold the error.
TEST_F(Dispatch, DatabaseAndDescriptors) {
  ApiTestHandler h23(23, recordingHandler);
  ApiTestHandler h3(3, recordingHandler);
  ApiTestHandler h5(5, recordingHandler);
  ApiTestHandler h1(1, recordingHandler);
  qepQdSetOpen(1, 5, true);   // descriptor 5 is bob's
  qepQdSetOpen(0, 66, true);  // descriptor 66 is alice's
  struct Case {
    int64_t cmd, receipt, qd, rc;
    const char* hardError;
  } cases[] = {
      {23, kBob, ENGAPI_NO_QUERY, -16, "Undefined query identifier or database not open."},
      {3, kBob, ENGAPI_NO_QUERY, 7, ""},
      {23, kAlice, ENGAPI_NO_QUERY, 7, ""},
      {23, kAlice, kMaxQuery, -16, ""},
      {23, kAlice, 9999, -16, ""},
      {23, kAlice, 5, -16, ""},
      {23, kAlice, -3, -16, ""},
      {23, kAlice, 66, 7, ""},
      {1, kAlice, ENGAPI_NO_QUERY, -16, ""},
      {1, kAlice, 66, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.cmd) + " qd " + std::to_string(c.qd));
    ApiRequest r(static_cast<int32_t>(c.cmd), c.receipt);
    r.q.iRealQueryId = static_cast<int32_t>(c.qd);
    EXPECT_EQ(r.run(), c.rc);
    EXPECT_STREQ(r.q.stApiCA.acHardError, c.hardError);
  }
}

// An unmapped negative code becomes "35" and its three digits, so -5 gives 35005 and -999 gives
// 35999. A code with more digits than fit, such as -1000, gives 35000. Large positive codes such
// as 10007 count as success, and 100 means no data.
TEST_F(Dispatch, ReturnCodesMapToSqlstates) {
  // Static, because the handler is a lambda without captures and can read only what outlives this
  // scope.
  static int64_t code;
  ApiTestHandler h(23, [](envblock*, int64_t, int64_t, QueryValues*) { return code; });
  struct Case {
    int64_t rc;
    const char* state;
  } cases[] = {{100, "02000"}, {0, "00000"}, {10007, "00000"}, {-5, "35005"},
               {-101, "35101"}, {-999, "35999"}, {-1000, "35000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rc);
    code = c.rc;
    ApiRequest r(23, kAlice);
    EXPECT_EQ(r.run(), c.rc);
    EXPECT_EQ(firstState(), c.state);
    EXPECT_EQ(r.q.stApiCA.sNumber, 1);
    EXPECT_STREQ(r.q.stApiCA.pszCommandFunction, "EngApiCommand");
    // 100 is also a query descriptor for command 23
    const int64_t notices = (c.rc == 100 ? NOTICE_END_OF_DATA : 0) | (c.rc >= 0 && c.rc <= 9999 ? NOTICE_OPEN_QUERY : 0);
    // Code 0 raises the open-query notice alone and 100 raises both. 10007 lies above the
    // descriptor range and raises none, like the negative codes.
    EXPECT_EQ(r.q.engine_notices, notices);
  }
  // Still holds the condition of the last case, -1000, so that case has to stay last in the table.
  const diagCond* c = x_active[0].pstDiag->pstFirstCond;
  EXPECT_STREQ(c->pszMessageText, "Function EngApiCommand returned unmapped error condition -1000.");
  // The stored length leaves out the closing zero byte.
  EXPECT_EQ(c->lMessageLength, static_cast<int64_t>(strlen(c->pszMessageText)));

  ApiRequest none(12);  // no user, no area: the hard-error text
  EXPECT_EQ(none.run(), -101);
  EXPECT_STREQ(none.q.stApiCA.acHardError, "Function EngApiCachestats returned unmapped error condition -101.");
}

// The word joins two parts. The high one is 0x200 with supper 0 and 0x100 with supper 1. The low
// one follows the isolation level, 1003 giving 6, unless the user holds the database exclusively:
// then 1003 gives 8 instead of 6, and 1001 gives 1 instead of 2.
TEST_F(Dispatch, TransactionWord) {
  struct Case {
    int64_t supper, iso, dblock, word;
  } cases[] = {{0, 1001, 0, 0x202}, {1, 1003, 0, 0x106}, {0, 1004, 0, 0x204}, {0, 1006, 0, 0x205},
               {0, 1007, 0, 0x203}, {0, 1002, 0, 0x200}, {0, 1003, 1, 0x208}, {1, 1001, 1, 0x101}};
  for (const Case& c : cases) {
    x_active[0].supper = c.supper;
    x_active[0].lIsoLevel = c.iso;
    // Entry 0 is the database that alice's dbid names, so this lock is the one her request looks
    // at.
    x_dbdesc[0].dblock = c.dblock;  // user 0 holds it exclusively when 1
    ApiRequest r(13, kAlice);
    r.run();
    EXPECT_EQ(r.q.stApiCA.lTransactionActive, c.word) << c.iso;
  }
  x_dbdesc[0].dblock = 0;
}

// Whatever a handler throws must end as a return code. SQL, error and run-time exceptions keep the
// code they carry; memory, data and catalog ones get the fixed codes -10, -213 and -76. An
// ordinary C++ exception also ends as -213 and does not leave run().
TEST_F(Dispatch, ExceptionsBecomeCodes) {
  using Raise = std::function<void(envblock*)>;
  static Raise raise;
  ApiTestHandler h(23, [](envblock* env, int64_t, int64_t, QueryValues*) -> int64_t {
    seen.frames = env->exceptions->shTop;
    raise(env);
    return 0;
  });
  // Static so that the lambda in the table can take its address without capturing it.
  static int mem;
  struct Case {
    const char* kind;
    Raise r;
    int64_t rc;
  } cases[] = {
      {"memory", [](envblock* e) { excJump(e->exceptions, excMemory(e, nullptr, 64, "out")); }, -10},
      {"sql", [](envblock* e) { excJump(e->exceptions, excSql(e, nullptr, -44, "bad")); }, -44},
      {"data", [](envblock* e) { excJump(e->exceptions, excData(e, &mem, -1, "odd", nullptr, nullptr, nullptr)); }, -213},
      {"error", [](envblock* e) { excJump(e->exceptions, excError(e, -77, "no")); }, -77},
      {"catalog", [](envblock* e) { excJump(e->exceptions, excCatalog(e, 99, "SYSTEM.TABLES", "gone")); }, -76},
      {"run-time", [](envblock* e) { excJump(e->exceptions, excRunErr(e, -55, nullptr, "rt")); }, -55},
      {"foreign", [](envblock*) { throw std::runtime_error("not ours"); }, -213},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    raise = c.r;
    // Reset for each case, so that a count left by the case before cannot pass for this one's.
    seen.frames = -9;
    ApiRequest r(23, kAlice);
    EXPECT_EQ(r.run(), c.rc);
    // shTop is the index of the top frame, so 0 means exactly one frame.
    EXPECT_EQ(seen.frames, 0);  // the dispatch's own frame only
  }
  envblock env;
  xinitenv(&env);
  excStack_t stack;
  excStackInit(&stack);
  env.exceptions = &stack;
  // The word struct is needed: an enumerator of the same name, used two lines down, hides the type
  // otherwise.
  struct excCATALOG rec{};
  rec.head.eType = excCATALOG;
  // Too large for 32 bits, so an object id cut on its way into the error text would show.
  rec.Obid = 123456789012;
  rec.pszSysTable = "SYSTEM.COLUMNS";
  EXPECT_EQ(XResExceptionCode(&env, &rec.head), -76);
  EXPECT_STREQ(env.errvl1, "SYSTEM.COLUMNS");
  EXPECT_STREQ(env.errvl2, "123456789012");
}

// A layer's hook sees every command, before its handler, on the request's
// context; none installed, nothing is called.
TEST_F(Dispatch, TheCommandHookRunsBeforeEachHandler) {
  static std::vector<std::string> order;
  // The list is static and would still hold the old entries if the test ran again in the same
  // process.
  order.clear();
  utlSetCommandHook([](envblock*, int64_t cmd) { order.push_back("hook " + std::to_string(cmd)); });
  ApiTestHandler h(23, [](envblock*, int64_t, int64_t, QueryValues*) -> int64_t {
    order.push_back("handler");
    return 0;
  });
  ApiRequest command(23, kAlice);
  EXPECT_EQ(command.run(), 0);
  ApiRequest other(13, kAlice);
  other.run();
  // The hook is global to the process; left in place it would go on writing into this test's list
  // during later tests.
  utlSetCommandHook(nullptr);
  ApiRequest after(23, kAlice);
  EXPECT_EQ(after.run(), 0);
  // The second "handler" comes from the last request, which ran with the hook gone. Command 13
  // runs its real handler, which writes nothing here, so "hook 13" stands alone.
  EXPECT_EQ(order, (std::vector<std::string>{"hook 23", "handler", "hook 13", "handler"}));
}

// Command 18 hands out the diagnostics of the request before it and does not start new ones. Its
// return code and iInteger1 both give the number of conditions.
TEST_F(Dispatch, CommandEighteenReadsThePreviousCommand) {
  ApiRequest first(18, kBob);  // bob's first request: no area yet
  EXPECT_EQ(first.run(), -16);
  EXPECT_STREQ(first.q.stApiCA.acHardError, "Missing diagnostic area.");
  EXPECT_EQ(first.q.pvData1, nullptr);

  // Leaves two conditions and fails. The count read later is still 2, so the entry adds no
  // condition for the -55 when the handler has left its own.
  ApiTestHandler h(23, [](envblock* env, int64_t, int64_t, QueryValues*) -> int64_t {
    diagStart(env, 4);
    diagAddCond(env, "22012", diagObjectTypes::Message, -1, nullptr, nullptr, -1, "division by zero");
    diagAddCond(env, "01004", diagObjectTypes::Message, -1, nullptr, nullptr, -1, "cut");
    return -55;
  });
  ApiRequest fail(23, kAlice);
  EXPECT_EQ(fail.run(), -55);
  ApiRequest after(18, kAlice);
  EXPECT_EQ(after.run(), 2);
  EXPECT_EQ(after.q.iInteger1, 2);
  // Points at the conditions of the failed command; they are read before the next request, which
  // replaces them with a single "00000".
  const auto* d = static_cast<const diagHeader*>(after.q.pvData1);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->pstFirstCond->acReturnedSqlstate, "22012");
  EXPECT_STREQ(d->pstFirstCond->pstNext->acReturnedSqlstate, "01004");

  ApiRequest ok(13, kAlice);
  EXPECT_EQ(ok.run(), 0);
  ApiRequest again(18, kAlice);
  EXPECT_EQ(again.run(), 1);
  EXPECT_STREQ(static_cast<const diagHeader*>(again.q.pvData1)->pstFirstCond->acReturnedSqlstate, "00000");
}

// Command 32 under its rights check, its ways to name a target and the load-mode rule.
TEST_F(Dispatch, RemoteAdministration) {
  static char errvl[2][ERRVL_LEN + 1];
  // Wraps the real operation in order to copy the two error values out of the context into
  // statics, where the test can compare them after the request has ended.
  ApiTestHandler h(32, [](envblock* env, int64_t cmd, int64_t qd, QueryValues* q) -> int64_t {
    int64_t rc = 0;
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { rc = XRdbaClientOperation(env, cmd, qd, q); }, excNoHandler,
        [&](excStatus_t&) {
          memcpy(errvl[0], env->errvl1, sizeof errvl[0]);
          memcpy(errvl[1], env->errvl2, sizeof errvl[1]);
        });
    return rc;
  });
  struct Refusal {
    int32_t op;
    const char* v1;
    const char* v2;
  } refusals[] = {{1, "KILL", "USER"}, {2, "HALT", "QUERY"}, {4, "FORCE", "EXCLUSIVE"}};
  ApiRequest(13, kBob).run();  // gives bob an area, as a login does
  for (const Refusal& c : refusals) {
    ApiRequest r(32, kBob);
    r.q.iInteger1 = c.op;
    // Names a valid target, so the refusal comes from bob's missing right alone. The checks below
    // want the receipt and the operation both cleared to 0.
    r.q.lLong1 = kAlice;
    EXPECT_EQ(r.run(), -91);
    EXPECT_EQ(firstState(1), "42400");
    EXPECT_STREQ(errvl[0], c.v1);
    EXPECT_STREQ(errvl[1], c.v2);
    EXPECT_EQ(r.q.lLong1, 0);
    EXPECT_EQ(r.q.iInteger1, 0);
  }
  char bob[] = "BOB@node7", carol[] = "carol@node7", bobElsewhere[] = "bob@node8";
  // A target is found by name and node together, without regard to case: "BOB@node7" finds bob on
  // NODE7, while "bob@node8" finds nobody. A target not found is no error; the call returns 0 with
  // the receipt and the operation set to 0.
  struct Kill {
    char* target;
    int64_t receipt;
    int32_t op;
  } kills[] = {{bob, kBob, 1}, {carol, 0, 0}, {bobElsewhere, 0, 0}};
  for (const Kill& k : kills) {
    ApiRequest r(32, kAlice | kBit29);  // without a database: 32 needs none
    r.q.iInteger1 = 1;
    r.q.pcString1 = k.target;
    EXPECT_EQ(r.run(), 0) << k.target;
    EXPECT_EQ(r.q.lLong1, k.receipt) << k.target;
    EXPECT_EQ(r.q.iInteger1, k.op) << k.target;
  }
  // Forced exclusive use is refused while the server is in load mode.
  for (const int64_t loadCtx : {int64_t{-1}, int64_t{0}}) {
    // -1 stands for no load; 0 already counts as a running one, which is why the check below tests
    // for less than zero.
    x_hLoadCtxGlobal = loadCtx;
    ApiRequest r(32, kAlice | kBit29);
    r.q.iInteger1 = 3;
    EXPECT_EQ(r.run(), loadCtx < 0 ? 0 : -169);
    if (loadCtx >= 0) {
      EXPECT_EQ(firstState(0), "0A000");
    }
    x_hLoadCtxGlobal = -1;
  }
  // A target may also be given by receipt, with no name. The receipt and the operation then come
  // back unchanged.
  ApiRequest byReceipt(32, kAlice | kBit29);
  byReceipt.q.iInteger1 = 2;
  byReceipt.q.lLong1 = kBob;
  EXPECT_EQ(byReceipt.run(), 0);
  EXPECT_EQ(byReceipt.q.lLong1, kBob);
  EXPECT_EQ(byReceipt.q.iInteger1, 2);
}

// Commands 5 and 7 need no receipt, so the client flag on the thread is what stops them. After the
// refusal alice's slot must be as it was.
TEST_F(Dispatch, ClientConnectionsCannotAllocateOrFree) {
  for (int32_t cmd : {5, 7}) {
    ApiRequest r(cmd);
    startinfo s = record(8);
    r.q.pvData1 = &s;
    r.q.iData1Size = sizeof s;
    r.thread.bFromClient = 1;
    EXPECT_EQ(r.run(), -101) << cmd;
    EXPECT_NE(x_active, nullptr);
    EXPECT_EQ(x_active[0].receipt, kAlice);
    EXPECT_TRUE(XResGlobalAllocated());
  }
  ApiRequest free(7);  // the in-process shutdown
  EXPECT_EQ(free.run(), 0);
  EXPECT_EQ(x_active, nullptr);
  EXPECT_FALSE(XResGlobalAllocated());
  // Once freed, the server can be allocated again in the same process, and the fixture's tear-down
  // finds one to free.
  ASSERT_EQ(allocate(record(8)), 256);
}

// Commands 3, 14 and 10 reach the database open and close.
TEST_F(Dispatch, OpenAndCloseRows) {
  ApiRequest open(3, kBob);
  char name[] = "sales";
  open.q.pcString1 = name;
  EXPECT_EQ(open.run(), -123);  // no system database to read the defaults from
  // The failed open leaves bob without a database, not with one half open.
  EXPECT_EQ(x_active[1].dbid, -1);

  // Set by hand to stand for two opens. Command 14 counts down and gives up the database only at
  // zero: 2 goes to 1 with dbid still 0, 1 goes to 0 with dbid -1, and a third close gets -16.
  x_active[0].timesopen = 2;
  EXPECT_EQ(ApiRequest(14, kAlice).run(), 0);  // one of two opens closed
  EXPECT_EQ(x_active[0].dbid, 0);
  EXPECT_EQ(x_active[0].timesopen, 1);
  EXPECT_EQ(ApiRequest(14, kAlice).run(), 0);
  EXPECT_EQ(x_active[0].dbid, -1);
  EXPECT_EQ(ApiRequest(14, kAlice).run(), -16);

  x_active[0].dbid = 0;
  x_active[0].timesopen = 3;
  ApiRequest(10, kAlice).run();  // the end of the user closes however often it was opened
  EXPECT_EQ(x_active[0].dbid, -1);
  EXPECT_EQ(x_active[0].timesopen, 0);
}

// Runs commands 1 to 62 and compares the number of audit records after each one, so that both a
// missing line and an extra one are pinned to their command.
TEST_F(Dispatch, AuditLines) {
  envblock env;
  xinitenv(&env);
  excStack_t stack;
  excStackInit(&stack);
  env.exceptions = &stack;
  const std::string file = dir_.file("audit.csv");
  ASSERT_EQ(AuditInitialize(&env, file.c_str()), 0);
  AuditStart(&env);
  // Reads the whole file afresh at each call and returns the number of records with the full text,
  // which also serves as the failure message.
  auto lines = [&] {
    std::ifstream in(file);
    std::string line, all;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("20", 0) == 0) n++;  // a record (a quoted message may hold a line break)
      all += line + "\n";
    }
    return std::make_pair(n, all);
  };
  ApiTestHandler h23(23, [](envblock* env, int64_t, int64_t, QueryValues*) -> int64_t {
    env->rows = 3;
    return 10001;
  });
  char secret[] = "create authorization bob password 'secret'";
  int expected = 0;
  for (int32_t cmd = 1; cmd <= 62; cmd++) {
    // These would allocate or free the server in the middle of the loop.
    if (cmd == 5 || cmd == 7) continue;
    if (cmd == 9 || cmd == 10) continue;  // they end the session (the login's tests write their lines)
    ApiRequest r(cmd, kAlice);
    // Only these two commands are given the statement with the password; the text must reach the
    // log with the password masked.
    if (cmd == 23 || cmd == 25) r.q.pcString1 = secret;
    r.run();
    x_active[0].dbid = 0;  // commands 10 and 14 close the session's database
    const bool audited = cmd == 1 || cmd == 2 || cmd == 8 || cmd == 23 || cmd == 24 || cmd == 25 || cmd == 61;
    if (audited) expected++;
    EXPECT_EQ(lines().first, expected) << cmd << lines().second;
  }
  const std::string all = lines().second;
  EXPECT_EQ(all.find("secret"), std::string::npos);
  EXPECT_NE(all.find("******"), std::string::npos);
  EXPECT_NE(all.find(",command,10001,"), std::string::npos) << all;
  EXPECT_NE(all.find(",rollback,0,0,,,ALICE,,"), std::string::npos) << all;  // nothing to roll back
  // A request refused with -16 still gets its audit line.
  EXPECT_NE(all.find(",qend,-16,"), std::string::npos) << all;  // command 1 names no descriptor
  AuditFinalize(&env);
}

// The status commands through the dispatch over the real global tables: 25
// users (Alice and Bob among them), the client library's block of 20 entries.
TEST_F(Dispatch, StatusCommandsServeTheirBlocks) {
  // The fixture's server has only 8 slots, too few for 25 users, so it is taken down and a larger
  // one allocated.
  cleanUp();
  std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\n";
  harness_setenv(("SUPPORT:" + dir_.path()).c_str());
  ASSERT_EQ(allocate(record(32)), 256);
  apiTestUser(0, kAlice, "ALICE", 0, "NODE1");
  for (int64_t slot = 1; slot < 25; slot++)
    apiTestUser(slot, 0x2000 + slot, ("U" + std::to_string(slot)).c_str(), 0, "NODE2");
  for (int64_t qd : {0, 1, 2}) qepQdSetOpen(3, qd, true);  // U3 holds three descriptors

  auto run = [](int32_t cmd, void* block, int32_t size) {
    ApiRequest r(cmd, kAlice);
    r.q.pvData1 = block;
    r.q.iData1Size = size;
    return r.run();
  };
  std::vector<usrstat> users(20);
  // 4960 bytes hold 20 entries of 248 bytes each. The 25 users do not fit, so the list stops after
  // ALICE and U1 to U19, and that is not an error.
  EXPECT_EQ(run(EngApiAllusrCmd, users.data(), 4960), 0);
  EXPECT_STREQ(users[0].name, "ALICE");
  EXPECT_STREQ(users[19].name, "U19");
  EXPECT_STREQ(users[0].node, "NODE1");
  EXPECT_EQ(run(EngApiNumuserCmd, nullptr, 0), 25);

  std::vector<userresources> res(25);
  EXPECT_EQ(run(EngApiResourcesCmd, res.data(), static_cast<int32_t>(25 * sizeof(userresources))), 0);
  EXPECT_STREQ(res[24].acUserName, "U24");
  EXPECT_EQ(res[3].wQds, 3);
  srvinfout totals{};
  EXPECT_EQ(run(EngApiSinfoutCmd, &totals, sizeof totals), 0);
  EXPECT_EQ(totals.totusers, 25);
  EXPECT_EQ(totals.totquery, 3);
  EXPECT_EQ(run(EngApiSinfoutCmd, &totals, 16), -16);  // a block too small

  // The status record: written, then read back.
  statinfo st{};
  st.size = 834;
  st.precision = 6;
  st.timezone = 3;
  const int16_t date[8] = {4, 9}, time[8] = {7, 8};
  // Copies raw bytes to the members' offsets, so that it does not depend on how the members are
  // typed.
  memcpy(reinterpret_cast<char*>(&st) + offsetof(statinfo, p_date), date, sizeof date);
  memcpy(reinterpret_cast<char*>(&st) + offsetof(statinfo, p_time), time, sizeof time);
  EXPECT_EQ(run(EngApiStatusCmd, &st, sizeof st), 0);
  statinfo back{};
  back.size = 834;
  EXPECT_EQ(run(EngApiGetstatCmd, &back, sizeof back), 0);
  // The conversion makes a copy, so that EXPECT_EQ binds its reference to that and not to the
  // member.
  EXPECT_EQ(int64_t(back.precision), 6);
  EXPECT_EQ(int64_t(back.timezone), 3);
  // The record written above left this field empty; the path comes from the startup record.
  EXPECT_EQ(std::string(back.tmpath), "/tmp/");
  EXPECT_EQ(run(EngApiGetstatCmd, &back, 700), -16);  // a full record in a short block
}

// Of these commands only 23 marks the user and the thread busy while its handler runs, and both
// marks are off again afterwards. The 100 bytes that the handler takes and does not free must be
// gone from the request heap each time.
TEST_F(Dispatch, BusyMarksAndRequestMemory) {
  const uint64_t blocks = callHeapBlocks();
  for (int32_t cmd : {23, 11, 16, 17, 31}) {
    ApiTestHandler h(cmd, recordingHandler);
    seen = Seen{};
    ApiRequest r(cmd, kAlice);
    r.q.lLong1 = 1;
    EXPECT_EQ(r.run(), 7) << cmd;
    const bool busy = cmd == 23;
    EXPECT_EQ(seen.busy, busy ? 1 : 0) << cmd;
    EXPECT_EQ(seen.userState, busy ? 1 : 0) << cmd;
    EXPECT_EQ(seen.flags & 0x80, cmd == 23 ? 0x80 : 0) << cmd;
    EXPECT_EQ(x_active[0].bInServer, 0);
    EXPECT_EQ(r.thread.iUserState.load(), 0);
    EXPECT_EQ(callHeapBlocks(), blocks) << cmd;
  }
}

// The stub handler does none of the freeing, so it is the entry that clears the slot after command
// 9, drops the diagnostics area and lowers the user count. The old receipt is then worth nothing
// and gets -95.
TEST_F(Dispatch, EndOfReceiptFreesTheUser) {
  ApiTestHandler h(9, [](envblock* env, int64_t, int64_t, QueryValues*) -> int64_t {
    hpAlloc(env, x_SessHeap, 64);
    return 0;
  });
  const int64_t users = x_usernum;
  ApiRequest r(9, kBob);
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(x_active[1].receipt, 0);
  EXPECT_EQ(x_active[1].pstDiag, nullptr);
  EXPECT_EQ(x_usernum, users - 1);
  ApiRequest again(13, kBob);
  EXPECT_EQ(again.run(), -95);
}

// Names exist for commands 1 to 62, and the numbers on either side give "NONE".
TEST(DispatchTable, NamesAndRows) {
  EXPECT_STREQ(GetFuncNameByNum(1), "EngApiQend");
  EXPECT_STREQ(GetFuncNameByNum(32), "EngApiRdbaFunction");
  EXPECT_STREQ(GetFuncNameByNum(62), "EngApiLoadcolumn");
  EXPECT_STREQ(GetFuncNameByNum(0), "NONE");
  EXPECT_STREQ(GetFuncNameByNum(63), "NONE");
  // With null for the other arguments the check answers from the command number alone: 0 where no
  // receipt is needed, 1 where one is.
  for (int64_t cmd : {5, 6, 7, 12, 15}) EXPECT_EQ(XResReceiptCheck(nullptr, cmd, nullptr), 0) << cmd;
  for (int64_t cmd : {1, 11, 16, 17, 18, 23, 31, 32, 62}) EXPECT_EQ(XResReceiptCheck(nullptr, cmd, nullptr), 1) << cmd;
}

}  // namespace
