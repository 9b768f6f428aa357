// The engine thread pool over the scripted dispatch: the stack setting,
// thread names and records, the receipt check of the hand-off, the thread
// limit, many requests from many slots (also waiting for one thread), a
// cancel and a logout during a hand-off, in-process calls (also from an
// engine thread), growth failures, lookups, shutdown and the socket drop.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/cm/cmentry.h"
#include "server/comm/cm/testing/pooltesting.h"

namespace pool_test {
namespace {

using cmtest::Alloc;
using cmtest::DispatchCall;
using cmtest::Lines;
using cmtest::Request;
using cmtest::ScriptedDispatch;

class Pool : public cmtest::PoolTest {};

// Handlers that block until the test lets them go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, maxRunning = 0, started = 0, releases = 0;
  int64_t pass(ThreadInfo*) {
    std::unique_lock<std::mutex> g(mu);
    ++running;
    ++started;
    if (running > maxRunning) maxRunning = running;
    cv.notify_all();
    cv.wait(g, [&] { return releases > 0; });
    --releases;
    --running;
    return 0;
  }
  // Waits (at most 5 s) until `n` handlers have started.
  bool awaitStarted(int n) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, std::chrono::seconds(5), [&] { return started >= n; });
  }
  void release(int n) {
    std::lock_guard<std::mutex> g(mu);
    releases += n;
    cv.notify_all();
  }
};

// Every slot (receipt `receipt0` + its index) hands `each` requests at once
// with the others, each carrying its own long argument, which the handler
// answers: the answers that came back wrong.
int WrongAnswers(const std::vector<CmUser*>& slots, int64_t receipt0, int each) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (size_t i = 0; i < slots.size(); ++i)
    callers.emplace_back([&, i] {
      for (int k = 0; k < each; ++k) {
        QueryValues q = Request(23, receipt0 + static_cast<int64_t>(i));
        q.lLong1 = static_cast<int64_t>(i) * 1000 + k;
        if (GiveToEngineThread(&q, slots[i]) != q.lLong1) ++wrong;
      }
    });
  for (std::thread& t : callers) t.join();
  return wrong.load();
}

// Engine threads of this process still alive, by name.
int LiveEngineThreads() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* ent = readdir(d)) {
    if (ent->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + ent->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("EngineThread #", 0) == 0) ++n;
  }
  closedir(d);
  return n;
}

TEST(EngineStack, StackKeyGivesTheStackSize) {
  struct Case {
    int64_t stack;
    int64_t bytes;
  } cases[] = {{0, 4194304},       {500000, 1048576}, {2000000, 2002944}, {3000001, 3002368},
               {-3, 4194304},      {1, 1048576},      {1048575, 1048576}, {1048576, 1048576},
               {1048577, 1052672}, {4096 * 300, 4096 * 300}};
  for (const Case& c : cases) EXPECT_EQ(CmEngineStackSize(c.stack), c.bytes) << c.stack;
}

TEST_F(Pool, StartReadsStackAndTheThreadGetsTwiceIt) {
  char dir[] = "/tmp/cmpoolXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ini = std::string(dir) + "/corvane.ini";
  std::ofstream(ini) << "[Connection TEST]\nPort=1\nStack=2000000\n";
  const char* old = getenv("CORVANE");
  std::string saved = old ? old : "";
  setenv("CORVANE", (std::string("SUPPORT:") + dir).c_str(), 1);

  // In a process of its own: the C library hands a new thread a cached
  // stack of an ended one when that is large enough.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test from its start, folder included: it removes its own.
  auto startAndMeasure = [&] {
    auto end = [&](int code) {
      std::remove(ini.c_str());
      rmdir(dir);
      _exit(code);
    };
    size_t stack = 0;
    ScriptedDispatch::set(13, [&](ThreadInfo*) {
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      return 0;
    });
    x_lLimitEngineThreadsTo = 1;
    if (StartEngineThreads("Connection TEST") != 1 || x_lEngineStackSize != 2002944) end(2);
    if (!Lines::has({"Engine stack size is 2002944"})) end(3);
    CmUser* u = LoggedInSlot(0x77);
    QueryValues q = Request(13, 0x77);
    if (GiveToEngineThread(&q, u) != 0) end(4);
    std::fprintf(stderr, "stack %zu\n", stack);
    // Doubled once by the OS layer: not the bare request, not four times it.
    end(stack >= size_t{2} * 2002944 && stack < size_t{3} * 2002944 ? 0 : 5);
  };
  EXPECT_EXIT(startAndMeasure(), ::testing::ExitedWithCode(0), "stack 400");
  if (old) {
    setenv("CORVANE", saved.c_str(), 1);
  } else {
    unsetenv("CORVANE");
  }
  std::remove(ini.c_str());
  rmdir(dir);
}

TEST_F(Pool, EngineThreadIsNamedAndMarkedAndSeesItsRecord) {
  StartPool(1);
  struct Seen {
    std::string name;
    bool marked;
    int64_t version, state, num;
  } seen{};
  ScriptedDispatch::set(13, [&](ThreadInfo* t) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = {name, CmThisEngineThread() == t, t->shStructVersion, CmGet(t->iState), t->iThreadNum};
    return 0;
  });
  struct Case {
    int64_t session, protocol;
    int32_t fromClient;
  } cases[] = {{77, CM_PROTOCOL_TCP, 1}, {0, CM_PROTOCOL_INPROCESS, 0}, {CM_NO_SOCKET, CM_PROTOCOL_TCP, 0}};
  for (const Case& c : cases) {
    CmUser* u = LoggedInSlot(0x100 + c.session + 2);
    CmRegisterSession(u, c.session, c.protocol);
    QueryValues q = Request(13, 0x100 + c.session + 2);
    EXPECT_EQ(GiveToEngineThread(&q, u), 0);
    DispatchCall call = ScriptedDispatch::calls().back();
    EXPECT_EQ(call.bFromClient, c.fromClient) << c.session;
    EXPECT_EQ(call.iCmArrayIndex, u->iArrayIndex);
    EXPECT_EQ(CmGet(u->pstEngThreadControl), nullptr);
    CmRegisterSession(u, CM_NO_SOCKET, CM_PROTOCOL_TCP);
  }
  EXPECT_EQ(seen.name, "EngineThread #0");
  EXPECT_TRUE(seen.marked);
  EXPECT_EQ(seen.version, -1);
  EXPECT_EQ(seen.state, CM_ENGINE_BUSY);
  EXPECT_EQ(seen.num, 0);
  EXPECT_EQ(CmThisEngineThread(), nullptr);
  // Back to neutral once the request is answered.
  ThreadInfo* t = nullptr;
  ASSERT_TRUE(GetEngineThreadInfoById(&t, 0, 0, __FILE__, __LINE__));
  EXPECT_EQ(t->pstQueryValues, nullptr);
  EXPECT_EQ(CmGet(t->iUserState), 0);
}

TEST_F(Pool, ReceiptMustEqualTheSlotsInAll64Bits) {
  StartPool(1);
  for (int32_t cmd : {5, 6, 7, 23}) ScriptedDispatch::set(cmd, [](ThreadInfo*) { return 0; });
  const int64_t receipt = 0x12345 | (int64_t{1} << 29);
  CmUser* u = LoggedInSlot(receipt);
  struct Case {
    int32_t cmd;
    int64_t receipt;
    int64_t rc;
  } cases[] = {
      {23, receipt, 0},
      {23, receipt ^ (int64_t{1} << 30), CM_RC_INVALID_RECEIPT},
      {23, receipt ^ (int64_t{1} << 29), CM_RC_INVALID_RECEIPT},
      {23, receipt | (int64_t{1} << 40), CM_RC_INVALID_RECEIPT},
      {23, 0, CM_RC_INVALID_RECEIPT},
      {5, 0, 0},
      {6, 0, 0},
      {7, 0, 0},
  };
  for (const Case& c : cases) {
    size_t before = ScriptedDispatch::calls().size();
    QueryValues q = Request(c.cmd, c.receipt);
    EXPECT_EQ(GiveToEngineThread(&q, u), c.rc) << c.cmd << " " << std::hex << c.receipt;
    EXPECT_EQ(q.iReturnCode, c.rc);
    // A refused request never reaches an engine thread.
    EXPECT_EQ(ScriptedDispatch::calls().size(), before + (c.rc == 0 ? 1 : 0));
    EXPECT_EQ(CmGet(u->pstEngThreadControl), nullptr);
  }
}

TEST_F(Pool, LimitTwoRunsTwoAndTheThirdWhenOneEnds) {
  StartPool(2);
  Gate gate;
  ScriptedDispatch::set(23, [&](ThreadInfo* t) { return gate.pass(t); });
  std::vector<CmUser*> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(LoggedInSlot(0x200 + i));
  std::vector<std::thread> callers;
  std::vector<int64_t> rcs(3, 1);
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&, i] {
      QueryValues q = Request(23, 0x200 + i);
      rcs[i] = GiveToEngineThread(&q, slots[i]);
    });
  ASSERT_TRUE(gate.awaitStarted(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> g(gate.mu);
    EXPECT_EQ(gate.started, 2);
  }
  EXPECT_EQ(x_lNumEngineThreads.load(), 2);
  gate.release(1);
  ASSERT_TRUE(gate.awaitStarted(3));
  gate.release(2);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(rcs, std::vector<int64_t>(3, 0));
  EXPECT_EQ(gate.maxRunning, 2);
  EXPECT_EQ(x_lNumEngineThreads.load(), 2);
  EXPECT_EQ(g_usMaxEngineThreadControlsInChunks, 2);
}

TEST_F(Pool, ManyRequestsFromManySlotsEachGetTheirOwnAnswer) {
  StartPool(4);
  constexpr int kSlots = 12, kEach = 150;
  // The answer is the request's own long argument: any crossing shows.
  ScriptedDispatch::set(23, [](ThreadInfo* t) {
    std::this_thread::yield();
    return t->pstQueryValues->lLong1;
  });
  std::vector<CmUser*> slots;
  for (int i = 0; i < kSlots; ++i) slots.push_back(LoggedInSlot(0x300 + i));
  EXPECT_EQ(WrongAnswers(slots, 0x300, kEach), 0);
  EXPECT_LE(x_lNumEngineThreads.load(), 4);
  std::map<int64_t, int64_t> receiptOf;
  for (int i = 0; i < kSlots; ++i) receiptOf[slots[i]->iArrayIndex] = 0x300 + i;
  std::vector<DispatchCall> calls = ScriptedDispatch::calls();
  ASSERT_EQ(calls.size(), size_t{kSlots * kEach});
  for (const DispatchCall& c : calls) {
    EXPECT_EQ(c.lReceipt, receiptOf[c.iCmArrayIndex]);
    EXPECT_LT(c.iThreadNum, 4);
  }
}

TEST_F(Pool, InProcessCallOfAnEngineThreadGetsASecondThreadBeyondTheLimit) {
  StartPool(1);
  ScriptedDispatch::set(7, [](ThreadInfo*) { return 0; });
  int64_t inner = 1;
  ScriptedDispatch::set(23, [&](ThreadInfo*) {
    QueryValues q = Request(7);
    inner = EngineApiCall(&q);
    return 5;
  });
  CmUser* u = LoggedInSlot(0x400);
  QueryValues q = Request(23, 0x400);
  EXPECT_EQ(GiveToEngineThread(&q, u), 5);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(x_lNumEngineThreads.load(), 2);
  std::vector<DispatchCall> calls = ScriptedDispatch::calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].iCommand, 23);
  EXPECT_EQ(calls[1].iCommand, 7);
  EXPECT_NE(calls[0].iThreadNum, calls[1].iThreadNum);
  // Other callers keep the limit of 1.
  CmUser* w = LoggedInSlot(0x401);
  ScriptedDispatch::set(23, [](ThreadInfo*) { return 0; });
  QueryValues r = Request(23, 0x401);
  EXPECT_EQ(GiveToEngineThread(&r, w), 0);
  EXPECT_EQ(x_lNumEngineThreads.load(), 2);
  EXPECT_EQ(IncreaseEngineThreads(), 0);
}

TEST_F(Pool, InProcessLoginRegistersTheSlotAndLaterCallsFindIt) {
  StartPool(1);
  std::string user, password;
  ScriptedDispatch::set(6, [&](ThreadInfo* t) {
    auto* pw = static_cast<mpasswd*>(t->pstQueryValues->pvData1);
    user = pw->username ? pw->username : "";
    password = pw->password ? pw->password : "";
    return ScriptedDispatch::login(t);
  });
  ScriptedDispatch::set(23, [](ThreadInfo*) { return 0; });
  ScriptedDispatch::set(9, [](ThreadInfo*) { return 0; });

  char block[8] = "block1";
  char name[] = "PUBLIC", secret[] = "pw";
  QueryValues login = Request(6);
  login.pcString2 = name;
  login.pcString3 = secret;
  login.pvData1 = block;
  login.iData1Size = 8;
  EXPECT_EQ(EngineApiCall(&login), 0);
  EXPECT_EQ(user, "PUBLIC");
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(login.pvData1, block);
  EXPECT_EQ(login.iData1Size, 8);
  const int64_t receipt = login.lLong1;
  ASSERT_NE(receipt & CM_RECEIPT_MASK, 0);
  CmUser* u = nullptr;
  ASSERT_TRUE(GetCmUserByReceipt(&u, receipt, 0));
  EXPECT_EQ(u->lReceipt, receipt);
  EXPECT_EQ(CmGet(u->ulSession), 0);
  EXPECT_EQ(u->ulProtocol, CM_PROTOCOL_INPROCESS);
  EXPECT_STREQ(u->acUserName, "PUBLIC");
  EXPECT_STREQ(u->acPriority, "HIGH");
  EXPECT_EQ(CmGet(u->bOccupied), 1);
  EXPECT_EQ(CmGet(u->bInUse), 0);

  struct Case {
    int64_t receipt;
    int64_t rc;
    const char* hardError;
    bool dispatched;
  } cases[] = {
      {receipt, 0, "", true},
      // Found by its low 29 bits, refused by the hand-off's full compare.
      {receipt ^ (int64_t{1} << 30), CM_RC_INVALID_RECEIPT, "", false},
      {receipt ^ 1, CM_RC_INVALID_RECEIPT, "Invalid receipt. (Should register first)", false},
      {0, CM_RC_INVALID_RECEIPT, "Invalid receipt. (Should register first)", false},
  };
  for (const Case& c : cases) {
    size_t before = ScriptedDispatch::calls().size();
    QueryValues q = Request(23, c.receipt);
    EXPECT_EQ(EngineApiCall(&q), c.rc) << std::hex << c.receipt;
    EXPECT_STREQ(q.stApiCA.acHardError, c.hardError);
    ASSERT_EQ(ScriptedDispatch::calls().size(), before + (c.dispatched ? 1 : 0));
    if (c.dispatched) {
      EXPECT_EQ(ScriptedDispatch::calls().back().iCmArrayIndex, u->iArrayIndex);
    }
  }

  // Releasing the receipt frees the slot; the receipt then names nothing.
  QueryValues quit = Request(9, receipt);
  quit.lLong1 = receipt;
  EXPECT_EQ(EngineApiCall(&quit), 0);
  EXPECT_EQ(CmGet(u->bOccupied), 0);
  EXPECT_EQ(u->lReceipt, 0);
  QueryValues after = Request(23, receipt);
  EXPECT_EQ(EngineApiCall(&after), CM_RC_INVALID_RECEIPT);
}

// The start-up session takes the modes from its login's bulk-flag word, as
// the login writes it: 1 directory roles, 2 the data-protection library.
TEST_F(Pool, TheStartUpSessionTakesTheModesOfTheBulkFlag) {
  StartPool(1);
  static int16_t bulk = 0;
  ScriptedDispatch::set(6, [](ThreadInfo* t) {
    t->pstQueryValues->stApiCA.sBulkFlag = bulk;
    return ScriptedDispatch::login(t);
  });
  const struct {
    int16_t bulk;
    int32_t ldap, pci;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bulk);
    bulk = c.bulk;
    x_bLDAP_Mode = 0;
    x_bPciMode = 0;
    LoadBalanceInit("Database MAINDB");  // the open is not scripted: the session ends there
    EXPECT_EQ(x_bLDAP_Mode.load(), c.ldap);
    EXPECT_EQ(x_bPciMode.load(), c.pci);
  }
  x_bLDAP_Mode = 0;
  x_bPciMode = 0;
}

TEST_F(Pool, InProcessSlotsOfAllocationFreeAndFailedLoginAreGivenBack) {
  StartPool(1);
  ScriptedDispatch::set(5, [](ThreadInfo*) { return 0; });
  ScriptedDispatch::set(7, [](ThreadInfo*) { return 0; });
  ScriptedDispatch::set(6, [](ThreadInfo*) { return -1; });
  for (int32_t cmd : {5, 7, 6}) {
    QueryValues q = Request(cmd);
    EngineApiCall(&q);
    for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
      CmUser* u = nullptr;
      ASSERT_TRUE(GetCmUserById(&u, i, 0));
      EXPECT_EQ(CmGet(u->bOccupied), 0) << cmd << " slot " << i;
      EXPECT_EQ(u->lReceipt, 0);
    }
  }
  // Each took the lowest free slot.
  for (const DispatchCall& c : ScriptedDispatch::calls()) EXPECT_EQ(c.iCmArrayIndex, 0);
}

// A post left on a slot's event (the shutdown wakes every occupied slot)
// does not end the wait for an answer: the request's own result comes back,
// after its handler ran.
TEST_F(Pool, AStalePostOnTheSlotDoesNotEndTheWait) {
  StartPool(1);
  Gate gate;
  ScriptedDispatch::set(7, [&](ThreadInfo* t) {
    gate.pass(t);
    t->pstQueryValues->iReturnCode = 0;
    return 0;
  });
  QueryValues q = Request(7);
  q.iReturnCode = -363;
  int64_t rc = 1;
  std::thread caller([&] { rc = EngineApiCall(&q); });
  ASSERT_TRUE(gate.awaitStarted(1));
  CmUser* u = nullptr;
  ASSERT_TRUE(GetCmUserById(&u, 0, 0));
  WdbEventPost(u->hEventThisCmUser);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(q.iReturnCode, -363);  // still waiting
  gate.release(1);
  caller.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(q.iReturnCode, 0);
}

// Every thread busy: callers beyond the pool wait for the free event and
// each is served in turn, with its own answer; nobody is left asleep beside
// a free thread.
TEST_F(Pool, OneThreadServesManyWaitingCallersInTurn) {
  StartPool(1);
  constexpr int kSlots = 8, kEach = 200;
  ScriptedDispatch::set(23, [](ThreadInfo* t) { return t->pstQueryValues->lLong1; });
  std::vector<CmUser*> slots;
  for (int i = 0; i < kSlots; ++i) slots.push_back(LoggedInSlot(0x900 + i));
  EXPECT_EQ(WrongAnswers(slots, 0x900, kEach), 0);
  EXPECT_EQ(x_lNumEngineThreads.load(), 1);
  EXPECT_EQ(x_lFreeEngineWaiters.load(), 0);
  EXPECT_EQ(ScriptedDispatch::calls().size(), size_t{kSlots * kEach});
}

// Requests and logins or logouts on one slot from two threads: the hand-off
// reads the slot's receipt under the slot's lock (the thread sanitizer's
// run sees a read without it), and a request never runs under a receipt
// the slot no longer holds.
// Command 23 counted in *ran as it runs, answering 0.
void CountCommand23(std::atomic<int64_t>* ran) {
  ScriptedDispatch::set(23, [ran](ThreadInfo*) -> int64_t {
    ran->fetch_add(1);
    return 0;
  });
}

TEST_F(Pool, RequestsAndLogoutsOnOneSlotFromTwoThreads) {
  StartPool(2);
  std::atomic<int64_t> ran{0};
  CountCommand23(&ran);
  CmUser* u = LoggedInSlot(0xC00);
  std::atomic<bool> stop{false};
  std::thread logins([&] {
    mpasswd pw{};
    pw.username = const_cast<char*>("ALICE");
    pw.receipt = 0xC00;
    pw.protocol = CM_PROTOCOL_TCP;
    while (!stop.load()) {
      CmDeRegisterUser(u);
      CmRegisterUser(u, &pw, "");
    }
  });
  int64_t served = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    QueryValues q = Request(23, 0xC00);
    const int64_t rc = GiveToEngineThread(&q, u);
    if (rc == 0) ++served;
    if (rc == CM_RC_INVALID_RECEIPT) ++refused;
  }
  stop = true;
  logins.join();
  EXPECT_EQ(served + refused, 400);
  EXPECT_EQ(ran.load(), served);
}

// The same in the ordinary build, in a fixed order: while another thread
// holds the slot's lock in the middle of a logout, the hand-off waits for
// it and then reads the receipt the logout left, so the request is refused
// and never runs.
TEST_F(Pool, AHandOffWaitsForTheSlotsLockAndReadsTheReceiptAfterIt) {
  StartPool(1);
  std::atomic<int64_t> ran{0};
  CountCommand23(&ran);
  CmUser* u = LoggedInSlot(0xC01);
  std::atomic<bool> answered{false};
  int64_t rc = 1;
  std::thread request;
  {
    CmUserGuard held(u);
    request = std::thread([&] {
      QueryValues q = Request(23, 0xC01);
      rc = GiveToEngineThread(&q, u);
      answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered.load()) << "the hand-off did not wait for the slot's lock";
    u->lReceipt = 0;
  }
  request.join();
  EXPECT_EQ(rc, CM_RC_INVALID_RECEIPT);
  EXPECT_EQ(ran.load(), 0);
}

// A cancel marks a request only while it runs for the slot named: not one
// still waiting for a thread, nor the request of another slot that the
// thread went on to while the first slot still names it.
TEST_F(Pool, ACancelMarksOnlyTheRunningRequestOfItsSlot) {
  StartPool(1);
  Gate gate;
  std::mutex mu;
  std::map<int64_t, int32_t> markSeen;  // by receipt, at the handler's end
  ScriptedDispatch::set(23, [&](ThreadInfo* t) {
    CmSet(t->bCancellable, 1);
    gate.pass(t);
    std::lock_guard<std::mutex> g(mu);
    markSeen[t->pstQueryValues->stApiCA.receipt] = CmGet(t->iUserState);
    return int64_t{0};
  });
  CmUser* a = LoggedInSlot(0xA00);
  CmUser* b = LoggedInSlot(0xA01);
  int64_t rcA = 1, rcB = 1;
  std::thread runA([&] {
    QueryValues q = Request(23, 0xA00);
    rcA = GiveToEngineThread(&q, a);
  });
  ASSERT_TRUE(gate.awaitStarted(1));
  std::thread runB([&] {
    QueryValues q = Request(23, 0xA01);
    rcB = GiveToEngineThread(&q, b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EngineThreadControl* e = CmGet(a->pstEngThreadControl);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(CmGet(b->pstEngThreadControl), nullptr);  // still waiting for the thread
  EXPECT_EQ(NotifyEngineOfKillMode(2, b), CM_RC_NO_REQUEST);
  // B naming the thread that serves A (as a slot does for a moment after
  // its answer): still not B's request.
  CmSet(b->pstEngThreadControl, e);
  EXPECT_EQ(NotifyEngineOfKillMode(2, b), CM_RC_NO_REQUEST);
  CmSet(b->pstEngThreadControl, nullptr);
  EXPECT_EQ(CmGet(e->pstThreadInfo->iUserState), 0);
  EXPECT_EQ(NotifyEngineOfKillMode(2, a), 0);
  gate.release(1);
  runA.join();
  ASSERT_TRUE(gate.awaitStarted(2));
  gate.release(1);
  runB.join();
  EXPECT_EQ(rcA, 0);
  EXPECT_EQ(rcB, 0);
  EXPECT_EQ(markSeen[0xA00], 2);
  EXPECT_EQ(markSeen[0xA01], 0);  // the mark went with A's request
}

// A logout while the slot's request runs marks the kill; the request's own
// answer still comes back, and the thread returns neutral and free.
TEST_F(Pool, ALogoutDuringAHandOffMarksTheKillAndTheAnswerStillComes) {
  StartPool(1);
  Gate gate;
  std::atomic<int32_t> markSeen{-1};
  ScriptedDispatch::set(23, [&](ThreadInfo* t) {
    CmSet(t->bCancellable, 1);
    gate.pass(t);
    markSeen = CmGet(t->iUserState);
    return int64_t{7};
  });
  CmUser* u = LoggedInSlot(0xB00);
  int64_t rc = 1;
  std::thread caller([&] {
    QueryValues q = Request(23, 0xB00);
    rc = GiveToEngineThread(&q, u);
  });
  ASSERT_TRUE(gate.awaitStarted(1));
  EngineThreadControl* e = CmGet(u->pstEngThreadControl);
  ASSERT_NE(e, nullptr);
  CmLogoutUser(0xB00, 0);
  EXPECT_EQ(CmGet(e->pstThreadInfo->iUserState), 3);
  gate.release(1);
  caller.join();
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(markSeen.load(), 3);
  EXPECT_EQ(CmGet(u->pstEngThreadControl), nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (CmGet(e->pstThreadInfo->iState) != CM_ENGINE_WAITING && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(CmGet(e->pstThreadInfo->iState), CM_ENGINE_WAITING);
  EXPECT_EQ(CmGet(e->pstThreadInfo->iUserState), 0);
  EXPECT_EQ(e->pstThreadInfo->pstQueryValues, nullptr);
  // The next slot's request runs unmarked on the same thread.
  CmUser* w = LoggedInSlot(0xB01);
  gate.release(1);
  QueryValues q = Request(23, 0xB01);
  EXPECT_EQ(GiveToEngineThread(&q, w), 7);
  EXPECT_EQ(markSeen.load(), 0);
}

// An area of server 3 goes to the server-to-server client, which knows no
// login of that receipt.
TEST_F(Pool, ServerThreeNeverReachesAnEngineThread) {
  char dir[] = "/tmp/cmpoolXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ini = std::string(dir) + "/corvane.ini";
  std::ofstream(ini) << "[client]\n";
  const char* old = getenv("CORVANE");
  std::string saved = old ? old : "";
  setenv("CORVANE", (std::string("SUPPORT:") + dir).c_str(), 1);
  QueryValues q = Request(23, 0x500);
  q.stApiCA.lServerId = 3;
  EXPECT_EQ(EngineApiCall(&q), -95);
  EXPECT_EQ(q.iReturnCode, -95);
  EXPECT_STREQ(q.stApiCA.acHardError, "Invalid receipt. (Should register first)");
  EXPECT_TRUE(ScriptedDispatch::calls().empty());
  EXPECT_EQ(x_lNumEngineThreads.load(), 0);
  if (old) {
    setenv("CORVANE", saved.c_str(), 1);
  } else {
    unsetenv("CORVANE");
  }
  std::remove(ini.c_str());
  rmdir(dir);
}

TEST_F(Pool, GrowthFailuresKeepThePoolAsItWas) {
  Alloc::arm();
  x_lLimitEngineThreadsTo = 5;
  struct Case {
    size_t failSize;
    bool failAll;
    int64_t stack;
    int64_t rc;
    const char* place;
  } cases[] = {
      {0, true, 4194304, CM_RC_MEMORY, "New Array: Memory failure."},
      {sizeof(EngineThreadControl), false, 4194304, CM_RC_MEMORY, "Engine Control: Memory failure."},
      {sizeof(ThreadInfo), false, 4194304, CM_RC_MEMORY, "ThreadInfo: Memory failure."},
      // No address space for such a stack: the thread cannot start.
      {0, false, int64_t{1} << 46, CM_RC_THREAD, "Create Thread: Memory failure."},
  };
  for (const Case& c : cases) {
    Lines::clear();
    Alloc::failSize = c.failSize;
    Alloc::failAll = c.failAll;
    x_lEngineStackSize = c.stack;
    EXPECT_EQ(IncreaseEngineThreads(), c.rc) << c.place;
    EXPECT_TRUE(Lines::has({"IncreaseEngineThreads", c.place})) << c.place;
    EXPECT_EQ(x_lNumEngineThreads.load(), 0);
    EXPECT_EQ(g_usMaxEngineThreadControlsInChunks, 0);
  }
  Alloc::failSize = 0;
  Alloc::failAll = false;
  x_lEngineStackSize = 4194304;
  EXPECT_EQ(IncreaseEngineThreads(), 1);
  EXPECT_EQ(IncreaseEngineThreads(), 1);
  EXPECT_EQ(x_lNumEngineThreads.load(), 2);
  EngineThreadControl* e = nullptr;
  ASSERT_TRUE(GetEngineThreadControlById(&e, 1, 0, "pool_test.cpp", 1));
  EXPECT_EQ(e->iId, 1);
  EXPECT_EQ(e->pstThreadInfo->iThreadNum, 1);
  Lines::clear();
  EXPECT_FALSE(GetEngineThreadControlById(&e, 2, 0, "caller.cpp", 12));
  EXPECT_FALSE(GetEngineThreadControlById(&e, -1, 0, "caller.cpp", 13));
  EXPECT_TRUE(Lines::has({"Engine Thread ID not found.  Called from file caller.cpp line 12 for id 2"}));
  ThreadInfo* t = nullptr;
  EXPECT_FALSE(GetEngineThreadInfoById(&t, 7, 0, "caller.cpp", 14));
  EXPECT_TRUE(Lines::has({"Called from file caller.cpp line 14 for id 7"}));

  CmUser* u = LoggedInSlot(0x600);
  ScriptedDispatch::set(23, [](ThreadInfo*) { return 3; });
  QueryValues q = Request(23, 0x600);
  EXPECT_EQ(GiveToEngineThread(&q, u), 3);
}

TEST_F(Pool, ShutdownEndsEveryThreadAndFreesThePool) {
  StartPool(3);
  Gate gate;
  ScriptedDispatch::set(23, [&](ThreadInfo* t) { return gate.pass(t); });
  std::vector<CmUser*> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(LoggedInSlot(0x700 + i));
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&, i] {
      QueryValues q = Request(23, 0x700 + i);
      GiveToEngineThread(&q, slots[i]);
    });
  ASSERT_TRUE(gate.awaitStarted(3));
  gate.release(3);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(x_lNumEngineThreads.load(), 3);
  EXPECT_EQ(LiveEngineThreads(), 3);

  // A failed shorter array on the way down keeps the old one.
  Alloc::arm();
  Alloc::failAll = true;
  cmtest::StopEnginePool();
  Alloc::failAll = false;
  EXPECT_TRUE(Lines::has({"DecreaseEngineThreads", "New Array: Memory failure."}));
  EXPECT_EQ(g_usMaxEngineThreadControlsInChunks, 0);
  EXPECT_EQ(x_papstEngineThreadControl, nullptr);
  EXPECT_EQ(x_lNumEngineThreads.load(), 0);
  // The threads are gone (each ends right after its last post).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (LiveEngineThreads() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LiveEngineThreads(), 0);
}

TEST_F(Pool, DropClosesTheSocketUnlessItIsTheShutdownSocket) {
  static int freed = 0;
  static void* freedHandle = nullptr;
  CmSetTlsFree([](void* ssl) {
    ++freed;
    freedHandle = ssl;
  });
  int handle = 0;
  for (bool isShutdownSocket : {true, false}) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    CmUser* u = LoggedInSlot(0x800 + isShutdownSocket);
    CmRegisterSession(u, fds[0], CM_PROTOCOL_TCP);
    std::snprintf(u->acNodeName, sizeof u->acNodeName, "NODE%d", isShutdownSocket);
    u->pSSL = &handle;
    x_ShutdownSocket = isShutdownSocket ? fds[0] : CM_NO_SOCKET;
    Lines::clear();
    freed = 0;
    DropPhysicalConnection(u);
    char byte = 0;
    if (isShutdownSocket) {
      EXPECT_FALSE(Lines::has({"Dropping physical connection"}));
      EXPECT_EQ(freed, 0);
      EXPECT_EQ(CmGet(u->ulSession), fds[0]);
      EXPECT_EQ(write(fds[0], "x", 1), 1);
      EXPECT_EQ(read(fds[1], &byte, 1), 1);
      close(fds[0]);
      CmRegisterSession(u, CM_NO_SOCKET, CM_PROTOCOL_TCP);
      u->pSSL = nullptr;
    } else {
      EXPECT_TRUE(Lines::has({"Dropping physical connection for node NODE0."}));
      EXPECT_EQ(freed, 1);
      EXPECT_EQ(freedHandle, &handle);
      EXPECT_EQ(u->pSSL, nullptr);
      EXPECT_EQ(CmGet(u->ulSession), CM_NO_SOCKET);
      EXPECT_EQ(read(fds[1], &byte, 1), 0);  // the peer sees the end
    }
    close(fds[1]);
  }
  x_ShutdownSocket = CM_NO_SOCKET;
}

}  // namespace
}  // namespace pool_test
