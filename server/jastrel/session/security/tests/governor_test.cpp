// The governor's limit table over the catalog's double: the system
// database's open and close and the statement through the dictionary's
// service table (recorded here), the rows from the double's fetch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/session/security/remtsec.h"

namespace {

using bridge_test::Bridge;

// Runs XFillGovernorStruct against scripted catalog rows and compares the records it fills. The
// fixture puts open0, close0 and statement into a copy of the default service table; they log into
// the shared seen, which also scripts their failures. A test sets the rows, calls read(), then
// checks the records, the order of calls, curdb and the slots still open. The last test needs no
// fixture and asks for a user's priority directly.
struct Seen {
  std::vector<std::string> calls;
  int64_t openResult = 0;
  int64_t statementResult = 0;  // 0: a descriptor of the double
  int64_t slot = -1;
} seen;

// Logs before it can fail, so a refused open shows in calls too. Success moves curdb from the
// fixture's 1 to 2, which lets the tests see which database is closed and that 1 comes back.
int64_t open0(envblock* env, const char* name) {
  seen.calls.push_back(std::string("open ") + name);
  if (seen.openResult < 0) return seen.openResult;
  env->curdb = 2;
  return 0;
}
// Leaves curdb alone: the return to 1 has to come from the code under test.
int64_t close0(envblock*, int64_t db) {
  seen.calls.push_back("close " + std::to_string(db));
  return 0;
}
// Takes a real slot of the double, so the openSlots checks show whether the caller gave it back.
// sysman is recorded as it stands during the call.
int64_t statement(envblock* env, const char* text) {
  seen.calls.push_back(std::string("run ") + text + " sysman " + std::to_string(env->sysman));
  if (seen.statementResult < 0) return seen.statementResult;
  catUp().qepQdGetAvailSlot(env, &seen.slot);
  return seen.slot;
}

std::string number(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }
// Three raw bytes, not digits: clock(22, 0, 0) is 16 00 00 in hex. The brace list keeps the zero
// bytes, where a C string would end.
std::string clock(uint8_t h, uint8_t m, uint8_t s) { return std::string{static_cast<char>(h), static_cast<char>(m), static_cast<char>(s)}; }

class Governor : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    seen = Seen{};
    catFakeInit(&env_);
    services_ = ddDefaultServices();
    services_.xopen0 = open0;
    services_.xclose0 = close0;
    services_.ProcCmd = statement;
    ddSetServices(&services_);
    pszSystemDatabaseName = "sysdb";
    env_.curdb = 1;
  }
  void TearDown() override {
    // services_ is a member, so its address is withdrawn before the fixture goes away.
    ddSetServices(nullptr);
    pszSystemDatabaseName = nullptr;
    catFakeFini(&env_);
    Bridge::TearDown();
  }
  int64_t read(std::vector<stSysGovernor>& out, int64_t* count) {
    return XFillGovernorStruct(&env_, out.data(), static_cast<int64_t>(out.size()), count);
  }
  ddServices services_{};
};

TEST_F(Governor, RowsBecomeRecords) {
  catFakeSetInternalRows({{"ABC", number(10), number(20), number(30), number(40), number(50), clock(22, 0, 0),
                           clock(6, 0, 0), "x"},
                          {" X", number(1)},
                          {"LONGERNAME"}});
  std::vector<stSysGovernor> out(4);
  // The fill makes a field that the call skips differ from an expected 0.
  memset(out.data(), 0x5A, out.size() * sizeof out[0]);
  int64_t count = -1;
  EXPECT_EQ(read(out, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::string(out[0].acPriority, 9), std::string("ABC     \0", 9));
  EXPECT_EQ(out[0].lMaxNoApiCalls, 10);
  EXPECT_EQ(out[0].lMaxTotalTmInEng, 20);
  EXPECT_EQ(out[0].iMaxTmPerApi, 30);
  EXPECT_EQ(out[0].lMaxIdleTime, 40);
  EXPECT_EQ(out[0].lMaxFetches, 50);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out[0].acStartFreeTime), 3), clock(22, 0, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out[0].acEndFreeTime), 3), clock(6, 0, 0));
  EXPECT_EQ(out[1].acPriority[0], 0);  // a blank-led name is none
  EXPECT_EQ(out[1].lMaxNoApiCalls, 1);
  EXPECT_EQ(out[1].lMaxFetches, 0);    // NULL: no limit
  EXPECT_EQ(std::string(out[2].acPriority), "LONGERNA");
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"open sysdb",
                                                   "run SELECT * FROM system.governor ORDER BY Priority sysman 1",
                                                   "close 2"}));
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(catFakeCounts().openSlots, 0);  // the query ended
}

TEST_F(Governor, EmptyTableFullBlockAndFailures) {
  std::vector<stSysGovernor> out(3);
  int64_t count = -1;
  EXPECT_EQ(read(out, &count), 0);  // no row
  EXPECT_EQ(count, 0);

  catFakeSetInternalRows(std::vector<std::vector<std::string>>(5, {"P"}));
  EXPECT_EQ(read(out, &count), 0);
  EXPECT_EQ(count, 3);  // no more than the block holds
  EXPECT_EQ(catFakeCounts().openSlots, 0);
  // Both the block (2100) and the rows (2500) exceed 2000, so neither explains the count.
  std::vector<stSysGovernor> big(2100);
  catFakeSetInternalRows(std::vector<std::vector<std::string>>(2500, {"P"}));
  EXPECT_EQ(read(big, &count), 0);
  EXPECT_EQ(count, 2000);  // never more than 2000
  EXPECT_EQ(catFakeCounts().openSlots, 0);

  struct Case {
    // One of the two is nonzero in each case; it is both the expected result and the trace label.
    int64_t open, statement;
    std::vector<std::string> calls;
  };
  // A failed open is followed by neither statement nor close; a failed statement still closes
  // database 2.
  for (const Case& c : {Case{-117, 0, {"open sysdb"}}, Case{0, -76, {"open sysdb", "run", "close 2"}}}) {
    SCOPED_TRACE(c.open + c.statement);
    seen = Seen{};
    seen.openResult = c.open;
    seen.statementResult = c.statement;
    EXPECT_EQ(read(out, &count), c.open ? c.open : c.statement);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(seen.calls.size(), c.calls.size());
    // Compares prefixes, so "run" stands for the whole statement line.
    for (size_t i = 0; i < c.calls.size(); i++) EXPECT_EQ(seen.calls[i].substr(0, c.calls[i].size()), c.calls[i]);
    EXPECT_EQ(env_.curdb, 1);
  }
}

TEST(GovernorLimits, EveryUserHasTheEmptyPriority) {
  char priority[9] = "x";
  EXPECT_EQ(XGetUserPriority(nullptr, priority, "BOB"), 0);
  EXPECT_EQ(priority[0], 0);
}

}  // namespace
