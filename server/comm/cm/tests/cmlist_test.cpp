// The connection table: growth and shrinking, lookups, registration, the
// query-descriptor map, the packet buffers, the lock order and concurrent use.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/cmtesting.h"
#include "server/comm/cm/testing/pooltesting.h"

namespace cmlist_test {
namespace {

using cmtest::Alloc;
using cmtest::Lines;
using CmList = cmtest::TableTest;
// A stale session is logged out through the engine: a pool ends it.
using CmListPool = cmtest::PoolTest;

// A failed lookup is reported but does not stop the test, and the caller then gets null. The 0
// says that the table lock is not held by the caller.
CmUser* slot(int64_t i) {
  CmUser* p = nullptr;
  EXPECT_TRUE(GetCmUserById(&p, i, 0));
  return p;
}

// The record keeps the user pointer without copying the text, so the string must outlive the
// record. The node name is copied and cut to its field.
mpasswd login(const char* user, const char* node, int64_t receipt, int64_t protocol = CM_PROTOCOL_TCP) {
  mpasswd m{};
  m.username = const_cast<char*>(user);
  std::snprintf(m.nodename, sizeof m.nodename, "%s", node);
  m.receipt = receipt;
  m.protocol = protocol;
  return m;
}

// Whether the event is signalled: a waiter that has not come back within
// 100 ms found it not posted; the test then posts it to let the waiter go.
bool posted(EVENTHANDLE h) {
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    WdbEventWait(h, WDB_INFINITE);
    woke = true;
  });
  for (int i = 0; i < 100 && !woke; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The result is taken before the helper's own post, which would otherwise count as the event
  // having been signalled. The join is needed because the waiter writes to a local of this
  // function.
  bool was = woke;
  if (!was) WdbEventPost(h);
  waiter.join();
  return was;
}

void expectFreshSlot(CmUser* p, int64_t index) {
  EXPECT_EQ(p->iArrayIndex, index);
  EXPECT_EQ(CmGet(p->bOccupied), 0);
  EXPECT_EQ(CmGet(p->bInUse), 0);
  EXPECT_EQ(CmGet(p->ulSession), CM_NO_SOCKET);
  EXPECT_EQ(p->lReceipt, 0);
  EXPECT_NE(p->hEventThisCmUser, 0u);
  EXPECT_NE(p->hMutexThisCmUser, 0u);
  EXPECT_EQ(p->usNumQdMaps, 10);
  // A fatal assertion in a helper leaves only the helper. It protects the loop below from a null
  // map, while the calling test goes on.
  ASSERT_NE(p->pastQdMap, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p->pastQdMap[i].bOccupied, 0);
  EXPECT_EQ(p->bPacketBuffersInitialized, 0);
}

TEST_F(CmList, SixthSimultaneousAssignGrowsTheTableByFive) {
  ASSERT_EQ(g_iMaxNumUsersInCmUserChunks, 5);
  for (int64_t i = 0; i < 5; ++i) expectFreshSlot(slot(i), i);
  std::vector<CmUser*> taken(6, nullptr);
  std::vector<int64_t> rc(6, 0);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of rc and taken, so the vectors need no lock. Five
  // slots for six threads force one growth from 5 to 10, whichever thread comes last.
  for (int t = 0; t < 6; ++t) threads.emplace_back([&, t] { rc[t] = AssignFreeCmListEntry(&taken[t]); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_iMaxNumUsersInCmUserChunks, 10);
  std::vector<int64_t> indexes;
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(rc[t], 0) << "buffers created on first use";
    ASSERT_NE(taken[t], nullptr);
    EXPECT_EQ(CmGet(taken[t]->bOccupied), 1);
    EXPECT_EQ(taken[t]->packetRecv.ulMax, CM_RECV_BASE);
    EXPECT_EQ(taken[t]->packetSend.ulMax, CM_SEND_BASE);
    indexes.push_back(taken[t]->iArrayIndex);
  }
  // The threads may take the slots in any order, so the indexes are sorted before comparing. A
  // slot handed out twice would show as a repeated index.
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  for (int64_t i = 6; i < 10; ++i) expectFreshSlot(slot(i), i);
  CmUser* p = nullptr;
  // The indexes just outside the table, 10 and -1, must be refused and not read past the array.
  EXPECT_FALSE(GetCmUserById(&p, 10, 0));
  EXPECT_FALSE(GetCmUserById(&p, -1, 0));

  // A slot given back keeps its buffers: the next assignment answers 1.
  CmSet(taken[0]->bOccupied, 0);
  CmUser* again = nullptr;
  EXPECT_EQ(AssignFreeCmListEntry(&again), 1);
  EXPECT_EQ(again, taken[0]);
}

// The comparison uses the mask 0x1FFFFFFF: 0x20000005 and 0x40000005 both reduce to 5 and find
// slot 3, while 0x20000006 reduces to 6 and finds nothing. A value that reduces to 0, such as
// 0x20000000, must not match either, although unregistered slots hold receipt 0.
TEST_F(CmList, ReceiptsMatchOnTheirLow29Bits) {
  SetCmUserToNeutral(slot(0));
  mpasswd m = login("ANNA", "node1", 5);
  CmRegisterUser(slot(3), &m, "");
  struct Case {
    int64_t receipt;
    bool found;
  } cases[] = {{5, true}, {0x20000005, true}, {0x40000005, true}, {0x7FFFFFFF00000005, true},
               {6, false}, {0x20000006, false}, {0, false}, {0x20000000, false}};
  for (const Case& c : cases) {
    CmUser* p = nullptr;
    EXPECT_EQ(GetCmUserByReceipt(&p, c.receipt, 0), c.found ? 1 : 0) << std::hex << c.receipt;
    if (c.found) {
      EXPECT_EQ(p, slot(3));
    }
  }
  // The first match in index order wins, occupied or not.
  CmRegisterUser(slot(1), &m, "");
  CmUser* p = nullptr;
  // The lookup gets 1 as its last argument because this thread already holds the table lock. The
  // other lookups pass 0 and are called without it.
  CmListLock();
  EXPECT_TRUE(GetCmUserByReceipt(&p, 0x40000005, 1));
  CmListUnlock();
  EXPECT_EQ(p, slot(1));
}

TEST_F(CmList, RegisterUserCopiesTheLoginAndCutsThePriority) {
  // The priority ends at the first blank or after 8 characters, whichever comes first: "LOW PRIO"
  // gives "LOW", "ABCDEFGHIJKL" gives "ABCDEFGH", and a leading blank gives an empty name. A null
  // priority is stored as empty too.
  struct Case {
    const char* priority;
    const char* stored;
  } cases[] = {{"LOW PRIO", "LOW"},        {"ABCDEFGHIJKL", "ABCDEFGH"}, {"HIGH", "HIGH"},
               {"", ""},                   {nullptr, ""},                {"12345678", "12345678"},
               {" LEADING", ""}};
  CmUser* p = slot(2);
  for (const Case& c : cases) {
    // The counters and the priority index start from values other than 0, so the checks below
    // prove that registering resets them and does not merely find them at 0.
    p->lTotalApiCalls = p->lTotalFetches = p->lTimeQueryStart = 7;
    p->PriorityIdx = -1;
    char name[] = "Scott";
    mpasswd m = login(name, "WorkStation-7", 0x20000042, 3);
    int64_t before = static_cast<int64_t>(time(nullptr));
    EXPECT_EQ(CmRegisterUser(p, &m, c.priority), 1);
    EXPECT_STREQ(p->acPriority, c.stored) << (c.priority ? c.priority : "null");
    EXPECT_EQ(p->PriorityIdx, 0);
    EXPECT_EQ(p->lReceipt, 0x20000042);
    EXPECT_EQ(p->ulProtocol, 3);
    EXPECT_STREQ(p->acUserName, "Scott");
    EXPECT_STREQ(p->acNodeName, "WorkStation-7");
    EXPECT_GE(p->lTimeLoggedIn, before);
    EXPECT_EQ(p->lTotalApiCalls + p->lTotalFetches + p->lTimeQueryStart, 0);
  }
  // Names at and over their sizes are cut, never overrun.
  std::string longUser(300, 'u');
  // 300 characters are cut to 128. The node field is filled to its last byte, so a copy that
  // relied on a terminator would run on; 31 characters are kept.
  mpasswd m = login(longUser.c_str(), "", 9);
  std::memset(m.nodename, 'n', sizeof m.nodename);  // no terminator
  CmRegisterUser(p, &m, "X");
  EXPECT_EQ(std::strlen(p->acUserName), 128u);
  EXPECT_EQ(std::string(p->acNodeName), std::string(31, 'n'));

  SetCmUserToNeutral(p);
  EXPECT_EQ(p->lReceipt, 0);
  EXPECT_STREQ(p->acUserName, "");
  EXPECT_STREQ(p->acNodeName, "");
}

TEST_F(CmList, CountsAndNodeLookups) {
  CmUser* a = nullptr;
  CmUser* b = nullptr;
  CmUser* c = nullptr;
  ASSERT_GE(AssignFreeCmListEntry(&a), 0);
  ASSERT_GE(AssignFreeCmListEntry(&b), 0);
  ASSERT_GE(AssignFreeCmListEntry(&c), 0);
  CmRegisterSession(a, 17, CM_PROTOCOL_TCP);
  CmRegisterSession(b, 18, CM_PROTOCOL_TCP);
  CmRegisterSession(c, 0, 2);  // an in-process session
  // Slot a is marked in use before anyone logs in: CmNumRegisteredUsers already counts it, while
  // CheckForUsers stays false until CmRegisterUser gives the slot a user.
  CmSet(a->bInUse, 1);
  EXPECT_EQ(CmNumRegisteredUsers(), 1);
  EXPECT_FALSE(CheckForUsers());

  CmUser* idle = nullptr;
  // Slot a has the wanted protocol but is in use, so the search passes over it and answers b.
  ASSERT_TRUE(GetCmUserNotInUseByProtocol(&idle, CM_PROTOCOL_TCP));
  EXPECT_EQ(idle, b);
  ASSERT_TRUE(GetCmUserNotInUseByProtocol(&idle, 2));
  EXPECT_EQ(idle, c);
  EXPECT_FALSE(GetCmUserNotInUseByProtocol(&idle, 5));

  mpasswd m = login("Anna", "Node-A", 0x101);
  CmRegisterUser(a, &m, "");
  EXPECT_TRUE(CheckForUsers());
  // User and node are compared without regard to case but over their whole length, so "Ann" does
  // not match "Anna". A null user matches nobody.
  struct Case {
    const char *user, *node;
    int64_t found;
  } cases[] = {{"ANNA", "node-a", 1}, {"anna", "NODE-A", 1}, {"Anna", "Node-B", 0},
               {"Ann", "Node-A", 0},  {nullptr, "Node-A", 0}};
  for (const Case& k : cases) {
    mpasswd q = login(k.user, k.node, 0);
    int64_t receipt = -1;
    EXPECT_EQ(CmUserAtNodeRegistered(&q, &receipt, 0), k.found) << (k.user ? k.user : "null") << " " << k.node;
    // The receipt is written only on a match; on a miss the caller's -1 must survive.
    EXPECT_EQ(receipt, k.found ? 0x101 : -1);
  }
  // A slot that is no longer occupied is not a registered user.
  CmSet(a->bOccupied, 0);
  mpasswd q = login("anna", "node-a", 0);
  int64_t receipt = -1;
  EXPECT_EQ(CmUserAtNodeRegistered(&q, &receipt, 0), 0);
  EXPECT_FALSE(CheckForUsers());
}

TEST_F(CmListPool, StaleSessionOnTheSameSocketIsLoggedOut) {
  StartPool(1);
  std::vector<CmUser*> s(5);
  for (auto& p : s) ASSERT_GE(AssignFreeCmListEntry(&p), 0);
  // slot 0: this connection; 1: stale on the same socket; 2: same socket,
  // other protocol; 3: same socket but logged off by request; 4: other socket.
  int64_t sessions[] = {40, 40, 40, 40, 41};
  int64_t protocols[] = {8, 8, 2, 8, 8};
  for (int i = 0; i < 5; ++i) {
    CmRegisterSession(s[i], sessions[i], protocols[i]);
    mpasswd m = login("U", "N", 100 + i, protocols[i]);
    CmRegisterUser(s[i], &m, "");
  }
  // A slot with this flag is left alone even though its socket and protocol match, which is why
  // slot 3 keeps receipt 103 below.
  CmSet(s[3]->bIssuedLogoff, 1);
  EXPECT_EQ(CmIsSessionRegistered(40, 8, 0), 0);
  // Only slot 1 loses its receipt. Slots 2 and 4 each differ from the connection in one respect,
  // protocol or socket, and one difference is enough to be kept.
  int64_t want[] = {100, 0, 102, 103, 104};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i]->lReceipt, want[i]) << i;
  // Without a socket nothing is stale.
  CmRegisterSession(s[2], 0, 8);
  CmRegisterSession(s[4], 0, 8);
  EXPECT_EQ(CmIsSessionRegistered(0, 8, 0), 0);
  EXPECT_EQ(s[2]->lReceipt, 102);
  EXPECT_EQ(s[4]->lReceipt, 104);
}

TEST_F(CmList, DeregisterPostsTheExitOnlyForTheLastUserOfADeferredShutdown) {
  // The first case meets all the conditions for the post; each later one changes a single
  // condition, so a failure points to the check that is missing. The second case expects no event
  // right after the first one posted it, so the wait in posted() has to consume the post.
  struct Case {
    int32_t deferred;
    int64_t shutdownSocket;
    bool otherUser;
    bool posts;
  } cases[] = {{1, -1, false, true}, {0, -1, false, false}, {1, 12, false, false}, {1, -1, true, false}};
  CmUser* me = nullptr;
  CmUser* other = nullptr;
  ASSERT_GE(AssignFreeCmListEntry(&me), 0);
  ASSERT_GE(AssignFreeCmListEntry(&other), 0);
  for (const Case& c : cases) {
    mpasswd m = login("A", "N", 0x11);
    CmRegisterUser(me, &m, "");
    mpasswd o = login("B", "N", 0x12);
    if (c.otherUser) CmRegisterUser(other, &o, "");
    x_bShutDownOnLastDisconnect = c.deferred;
    x_ShutdownSocket = c.shutdownSocket;
    CmDeRegisterUser(me);
    EXPECT_EQ(me->lReceipt, 0);
    EXPECT_EQ(posted(x_hEventServerExit), c.posts) << c.deferred << " " << c.shutdownSocket << " " << c.otherUser;
    // The other user is removed after each case, so that a case without one does not inherit it
    // from the case before.
    SetCmUserToNeutral(other);
  }
}

TEST_F(CmList, QueryDescriptorMapGrowsByTenUpTo9990Entries) {
  CmUser* p = slot(0);
  std::strcpy(p->acNodeName, "nodeQ");
  // The map starts at 10 entries and each call adds 10, so two calls give 30.
  ASSERT_EQ(IncreaseQdMaps(p), 1);
  ASSERT_EQ(IncreaseQdMaps(p), 1);
  EXPECT_EQ(p->usNumQdMaps, 30);
  EXPECT_TRUE(Lines::has({"Increasing QDs to 30 for node name nodeQ."}));
  // All 30 entries are filled, so the check after ZeroCmUser shows that the 10 remaining ones were
  // cleared and not just kept by the shrinking. The third value is iEngineQd.
  for (int i = 0; i < 30; ++i) p->pastQdMap[i] = {i + 1, 2, 100 + i, 1};
  p->acPriority[0] = 'P';
  p->PriorityIdx = 3;
  p->lTimeLoggedIn = p->lTotalFetches = p->GovernorKillCode = 9;
  ZeroCmUser(p);
  EXPECT_EQ(p->usNumQdMaps, 10);
  for (int i = 0; i < 10; ++i) {
    const CmQdMap& e = p->pastQdMap[i];
    EXPECT_EQ(e.ulQdFetches + e.ulBulkFetchWidthList + e.iEngineQd + e.bOccupied, 0) << i;
  }
  EXPECT_STREQ(p->acPriority, "");
  EXPECT_EQ(p->PriorityIdx + p->lTimeLoggedIn + p->lTotalFetches + p->GovernorKillCode, 0);
  EXPECT_TRUE(Lines::has({"Decreasing QDs to 10 for node name nodeQ."}));

  x_ulGeneralTraceLevel = WDBTRACE_ERRS;  // a thousand level-4 lines are not the point
  while (p->usNumQdMaps < 9990) ASSERT_EQ(IncreaseQdMaps(p), 1);
  p->pastQdMap[9989] = {1, 2, 3, 1};
  // The next step would make 10000 entries and is refused. The unchanged address and the mark in
  // the last entry, 9989, show that the refusal leaves the map itself untouched.
  CmQdMap* before = p->pastQdMap;
  EXPECT_EQ(IncreaseQdMaps(p), CM_RC_TOO_MANY_QDS);
  EXPECT_EQ(p->usNumQdMaps, 9990);
  EXPECT_EQ(p->pastQdMap, before);
  EXPECT_EQ(p->pastQdMap[9989].iEngineQd, 3);

  // Shrinking keeps the entries below the new end.
  p->pastQdMap[5] = {0, 0, 77, 1};
  // One call gives back one step of 10, from 9990 to 9980 entries, unlike ZeroCmUser, which goes
  // down to 10.
  ASSERT_EQ(DecreaseQdMaps(p), 1);
  EXPECT_EQ(p->usNumQdMaps, 9980);
  EXPECT_EQ(p->pastQdMap[5].iEngineQd, 77);
}

TEST_F(CmList, PacketBuffersGrowInKibStepsAndReset) {
  CmUser* p = nullptr;
  ASSERT_EQ(AssignFreeCmListEntry(&p), 0);
  ASSERT_EQ(p->bPacketBuffersInitialized, 1);
  EXPECT_EQ(p->packetRecv.ulMax, 262144);
  EXPECT_EQ(p->packetSend.ulMax, 8192);
  EXPECT_EQ(CreatePacketBuffers(p), 0);  // they exist: nothing changes
  EXPECT_EQ(p->packetRecv.ulMax, 262144);

  // Sizes are rounded up to a multiple of 1024: 1000001 becomes 977 * 1024 = 1000448, and 8193
  // becomes 9216. A request at or below the current size changes nothing, so the buffer never
  // shrinks here.
  struct Case {
    int64_t from, to, want;
  } cases[] = {{8192, 1000001, 1000448}, {8192, 8193, 9216}, {8192, 8192, 8192}, {8192, 100, 8192},
               {1024, 2048, 2048}};
  for (const Case& c : cases) {
    int64_t size = c.from;
    auto* bytes = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
    std::memset(bytes, 0xAB, static_cast<size_t>(size));
    uint8_t* old = bytes;
    ASSERT_EQ(GrowBuffer(&bytes, &size, c.to, __FILE__, __LINE__), 0);
    EXPECT_EQ(size, c.want) << c.to;
    // Growth must give a different block; without growth the address must stay the same.
    EXPECT_EQ(bytes == old, c.want == c.from);
    // The old content is sampled at every 997th byte, but the added part is checked in full: it
    // must be zero.
    for (int64_t i = 0; i < c.from; i += 997) EXPECT_EQ(bytes[i], 0xAB);
    for (int64_t i = c.from; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::free(bytes);
  }

  // Both buffers are grown past their base sizes first, 262144 and 8192, so the reset has
  // something to undo on each side. It must clear the lengths too.
  ASSERT_EQ(GrowBuffer(&p->packetRecv.pbyAddr, &p->packetRecv.ulMax, 1000001, __FILE__, __LINE__), 0);
  ASSERT_EQ(GrowBuffer(&p->packetSend.pbyAddr, &p->packetSend.ulMax, 70000, __FILE__, __LINE__), 0);
  p->packetRecv.ulLen = 50;
  p->packetSend.ulLen = 60;
  EXPECT_EQ(ResetPacketBuffers(p), 0);
  EXPECT_EQ(p->packetRecv.ulMax, 262144);
  EXPECT_EQ(p->packetSend.ulMax, 8192);
  EXPECT_EQ(p->packetRecv.ulLen + p->packetSend.ulLen, 0);
}

TEST_F(CmList, MemoryFailuresKeepThePreviousState) {
  Alloc::arm();
  // A buffer that cannot grow stays as it was.
  CmUser* p = nullptr;
  ASSERT_EQ(AssignFreeCmListEntry(&p), 0);
  uint8_t* recv = p->packetRecv.pbyAddr;
  // The hook fails one exact size, so this has to be the rounded size that GrowBuffer asks for,
  // not the 1000001 passed to it.
  Alloc::failSize = 1000448;
  EXPECT_EQ(GrowBuffer(&p->packetRecv.pbyAddr, &p->packetRecv.ulMax, 1000001, "x.cpp", 7), CM_RC_MEMORY);
  EXPECT_TRUE(Lines::has({"GrowBuffer", "Buffer", "Memory failure."}));
  EXPECT_EQ(p->packetRecv.pbyAddr, recv);
  EXPECT_EQ(p->packetRecv.ulMax, 262144);

  // A reset that cannot have the base size keeps the larger buffer.
  Alloc::failSize = 0;
  ASSERT_EQ(GrowBuffer(&p->packetSend.pbyAddr, &p->packetSend.ulMax, 9000, "x.cpp", 8), 0);
  // The send buffer has grown to 9216, so the reset asks for a new block of 8192 and is refused.
  // The receive buffer is still at its base size.
  Alloc::failSize = 8192;
  EXPECT_EQ(ResetPacketBuffers(p), CM_RC_MEMORY);
  EXPECT_EQ(p->packetSend.ulMax, 9216);
  EXPECT_TRUE(Lines::has({"ResetPacketBuffers", "Send Buffer", "Memory failure."}));

  // Table growth: the array, a slot or a slot's map; the table stays at 5.
  Alloc::failSize = 0;
  // With slots 1 to 4 taken as well, the table is full, and each assignment below has to grow it.
  for (int64_t i = 1; i < 5; ++i) ASSERT_GE(AssignFreeCmListEntry(&p), 0);
  // The size selects the allocation that fails: the array of 10 pointers for the grown table, one
  // slot, or the first 10 map entries of a new slot. After each failure the length must still be
  // 5, so the next case starts from the same full table.
  struct Case {
    size_t size;
    const char *where, *what;
  } cases[] = {{10 * sizeof(CmUser*), "IncreaseUsers", "New Array"},
               {sizeof(CmUser), "IncreaseUsers", "CmUser"},
               {10 * sizeof(CmQdMap), "IncreaseQdMaps", "QD Map"}};
  for (const Case& c : cases) {
    Lines::clear();
    Alloc::failSize = c.size;
    EXPECT_EQ(AssignFreeCmListEntry(&p), CM_RC_MEMORY) << c.what;
    EXPECT_EQ(g_iMaxNumUsersInCmUserChunks, 5);
    EXPECT_TRUE(Lines::has({c.where, c.what, "Memory failure."})) << c.what;
  }
  // The slot's buffers: the slot taken stays free.
  Alloc::failSize = 0;
  CmSet(slot(4)->bOccupied, 0);
  CmUser* s4 = slot(4);
  // The slot is put back by hand to its state before first use. The pointers and the flag must be
  // cleared along with the memory, or the next assignment would take the freed buffers as existing
  // ones.
  std::free(s4->packetSend.pbyAddr);
  std::free(s4->packetRecv.pbyAddr);
  s4->packetRecv = s4->packetSend = {};
  s4->bPacketBuffersInitialized = 0;
  Alloc::failSize = CM_SEND_BASE;
  EXPECT_EQ(AssignFreeCmListEntry(&p), CM_RC_MEMORY);
  EXPECT_EQ(CmGet(s4->bOccupied), 0);
  // When the send buffer fails, no receive buffer may be left behind in the slot, so the retry
  // below can create both and answer 0.
  EXPECT_EQ(s4->packetRecv.pbyAddr, nullptr);
  EXPECT_TRUE(Lines::has({"CreatePacketBuffers", "Send Buffer", "Memory failure."}));
  Alloc::failSize = 0;
  EXPECT_EQ(AssignFreeCmListEntry(&p), 0);
  EXPECT_EQ(p, s4);
}

TEST_F(CmList, ShrinkingWithoutMemoryStillDropsTheLength) {
  CmUser* p = nullptr;
  // Eleven assignments grow the table twice, from 5 to 10 and then to 15, so destroying it has
  // several steps to go through.
  for (int i = 0; i < 11; ++i) ASSERT_GE(AssignFreeCmListEntry(&p), 0);
  ASSERT_EQ(g_iMaxNumUsersInCmUserChunks, 15);
  Alloc::arm();
  Alloc::failAll = true;
  DestroyCmList();  // every shorter array fails; nothing leaks (ASan)
  EXPECT_EQ(g_iMaxNumUsersInCmUserChunks, 0);
  EXPECT_EQ(x_papstCmUser, nullptr);
  EXPECT_TRUE(Lines::has({"DecreaseUsers", "New Array", "Memory failure."}));
  EXPECT_FALSE(GetCmUserById(&p, 0, 0));
  // Allocation has to work again before the table is rebuilt, which also shows that a list
  // destroyed without memory can be created anew.
  Alloc::failAll = false;
  ASSERT_EQ(CreateCmUserList(), 1);
  EXPECT_EQ(g_iMaxNumUsersInCmUserChunks, 5);
}

#ifndef NDEBUG
TEST_F(CmList, LockOrderIsTableThenSlotThenEngineControl) {
  // In this style the child process starts the test program afresh and runs up to the death
  // statement, which is more reliable than a plain fork when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CmUser* p = slot(0);
  {
    // The permitted order is taken first, in its own block, so that the guards have released their
    // locks before the death tests start.
    CmListGuard g;
    CmUserGuard u(p);
    CmEngineControlLock();
    CmListGuard again;  // recursive: already held
    CmEngineControlUnlock();
  }
  // The statement runs in the child process only, so the locks it takes are not held in this
  // process afterwards.
  EXPECT_DEATH(
      {
        CmUserGuard u(p);
        CmListGuard g;
      },
      "lock order broken: the table lock requested holding a slot's lock");
  EXPECT_DEATH(
      {
        CmEngineControlLock();
        CmListGuard g;
      },
      "lock order broken: the table lock requested holding the engine-control lock");
  // Every table operation taken under a slot's lock breaks the order.
  EXPECT_DEATH(
      {
        CmUserGuard u(p);
        SetCmUserToNeutral(p);
      },
      "lock order broken");
}
#endif

// Connection threads register, look up and deregister while a governor-like
// reader sweeps the table.
TEST_F(CmList, ConcurrentRegistrationAndLookups) {
  // Eight threads each keep a slot, so the table has to grow from 5 to 10 while the reader is
  // sweeping it.
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (!stop) {
      CmUser* p = nullptr;
      for (int t = 0; t < kThreads; ++t) GetCmUserByReceipt(&p, 0x1000 + t, 0);
      CheckForUsers();
      CmNumRegisteredUsers();
      GetCmUserNotInUseByProtocol(&p, CM_PROTOCOL_TCP);
      if (GetCmUserById(&p, 3, 0)) {
        CmUserGuard u(p);
        // The volatile target keeps the compiler from dropping the read, so the slot really is
        // read under its lock while another thread may be registering in it.
        volatile char c = p->acUserName[0];
        (void)c;
      }
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CmUser* mine = nullptr;
      if (AssignFreeCmListEntry(&mine) < 0) {
        // The worker threads count their failures in an atomic and leave the verdict to the main
        // thread after the joins.
        ++failures;
        return;
      }
      CmRegisterSession(mine, 100 + t, CM_PROTOCOL_TCP);
      CmSet(mine->bInUse, 1);
      std::string name = "user" + std::to_string(t);
      for (int r = 0; r < kRounds; ++r) {
        mpasswd m = login(name.c_str(), "node", 0x1000 + t);
        CmRegisterUser(mine, &m, "LOW PRIO");
        CmUser* found = nullptr;
        // 0x20001000 + t has the same low 29 bits as the registered 0x1000 + t, so each thread
        // must find its own slot and no other.
        if (!GetCmUserByReceipt(&found, 0x20001000 + t, 0) || found != mine) ++failures;
        int64_t receipt = 0;
        mpasswd q = login(name.c_str(), "NODE", 0);
        if (CmUserAtNodeRegistered(&q, &receipt, 0) != 1 || receipt != 0x1000 + t) ++failures;
        if (IncreaseQdMaps(mine) != 1) ++failures;
        // This brings the map back from 20 entries to 10, so growth does not add up over the 40
        // rounds.
        ZeroCmUser(mine);
        CmDeRegisterUser(mine);
      }
      CmSet(mine->bInUse, 0);
    });
  }
  for (auto& t : threads) t.join();
  // The reader is stopped only after the workers have finished, so it overlaps their whole run.
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  // The workers clear bInUse but not bOccupied, so their 8 slots stay assigned and the table stays
  // at 10. No user is left, because each round ends with a deregistration.
  EXPECT_EQ(g_iMaxNumUsersInCmUserChunks, 10);
  EXPECT_FALSE(CheckForUsers());
}

}  // namespace
}  // namespace cmlist_test
