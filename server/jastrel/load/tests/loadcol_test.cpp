// The column-wise load over the real dictionary (the catalog's double), the
// real flush threads and the bridge's fake engine: connections joining by
// receipt, early flushes of a small buffer, a flush thread's error seen by
// every column, the refusals of a join and of a block, and the load's end.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/load/load.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xsem.h"

namespace {

using namespace dd_test;

constexpr int64_t kTable = 30;
constexpr AID kAttA = 1001, kAttB = 1002, kAttC = 1003;
constexpr int64_t kReceipt = 77, kOther = 78, kThird = 79;

struct Area {
  explicit Area(int n) : buf(SQLDASIZE(n)), names(static_cast<size_t>(n), std::string(32, '\0')) {
    d()->sqln = static_cast<int16_t>(n);
    d()->sqld = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) {
      var(i)->sqlname = names[static_cast<size_t>(i)].data();
      var(i)->sqlnamecap = 32;
    }
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  sqlvar* var(int i) { return sqlda_var(d(), i); }
  std::vector<char> buf;
  std::vector<std::string> names;
};

class ColumnLoad : public Dd {
 public:
  void SetUp() override {
    Dd::SetUp();
    catalog();
    addTable("T", kTable, 10, "B", 24);
    addColumn(kTable, 1, "A", 2, 4);   // integer
    addColumn(kTable, 2, "B", 9, 5);   // varchar(5)
    addColumn(kTable, 3, "C", 23, 0);  // binary without length
    catFakeDefine(1485, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow&) {
                           return CatFakeResult{{{catFakeInt(0)}}};
                         }});
    catFakeDefine(2030, {{integerT, integerT}, {integerT, integerT}, false,
                         select("defaults", {"TableId", "ColNo"}, {"Expr", "ExprSize"})});
    env_.defaultDomains = defaultBootDomains;
    strcpy(user_.achCurrentSqlid, "SALES");
    user_.dbid = 0;
    user_.hCtx = 12;
    user_.receipt = kReceipt;
    // Slot 0 begins the load; slots 1 and 2 are column connections of the
    // same user, slot 3 another user's.
    users_[0] = user_;
    for (int i = 1; i < 4; i++) {
      users_[i].receipt = kReceipt + i;
      users_[i].userID = i == 3 ? 43 : user_.userID;
      users_[i].pstDiag = user_.pstDiag;
      users_[i].hCtx = -1;
      users_[i].dbid = -1;
      users_[i].sLoadFlag = 90;  // loaders: load mode admits them
    }
    x_active = users_.data();
    savedUsers_ = x_startup.maxusers;
    x_startup.maxusers = 4;
    as(0);
    env_.secuoff = 1;
    users_[0].pvTempPool = TempPoolInitialize(&env_);
    x_hLoadCtxGlobal = -1;
    XSemMutexOpen(&env_, &x_InServerMutex, mtxBusy);
    fakeSetDictionary(nullptr, [](envblock*, const char*) { return true; });
    fakeSetRelInfo(kAttA, WHAT_ATT_BASECOL, 501);
    fakeSetRelInfo(kAttB, WHAT_ATT_BASECOL, 502);
    fakeSetRelInfo(kAttC, WHAT_ATT_BASECOL, 503);
  }
  void TearDown() override {
    as(0);
    if (users_[0].p2Phaze) run([&] { LoadEnd(&env_, 0); });
    TempPoolDestroy(&env_);
    LoadSetColumnBufferSize(0);
    LoadSetColumnThreads(true);
    fakeSetDictionary(nullptr, nullptr);
    thread_.plValueExtents[0] = nullptr;
    XSemMutexClose(&env_, &x_InServerMutex);
    x_active = nullptr;
    x_startup.maxusers = savedUsers_;
    x_hLoadCtxGlobal = -1;
    Dd::TearDown();
  }
  // The request's user, as the receipt binding makes it.
  void as(int slot) {
    userctrl* u = &users_[static_cast<size_t>(slot)];
    env_.curusr = slot;
    env_.xactive = u;
    env_.curdb = u->dbid;
    if (u->hCtx >= 0) col_setdbcnum(static_cast<uint32_t>(u->hCtx));
  }
  int64_t begin() {
    Area in(2), out(2);
    strcpy(in.names[0].data(), "A");
    strcpy(in.names[1].data(), "B");
    QueryValues q{};
    std::string text = "T";
    q.pcString1 = text.data();
    q.pstSqlda = in.d();
    q.pstSqlda2 = out.d();
    as(0);
    int64_t rc = 0;
    Raised r = run([&] { rc = XApiLoadBegin(&env_, 38, -1, &q); });
    return r.raised ? 1000 + r.code : rc;
  }
  // A block of column `position` from slot's connection: fields of width
  // bytes, or long binary items (width 0); no values ends the column.
  int64_t column(int slot, int64_t position, int32_t width, const std::vector<std::string>& values,
                 int64_t receipt = kReceipt) {
    std::string bytes;
    for (const std::string& v : values) {
      if (width == 0) {
        uint64_t len = v.size();
        bytes.append(reinterpret_cast<const char*>(&len), 8);
        bytes += v;
        bytes.append((8 - v.size() % 8) % 8, '\0');
      } else {
        std::string f = v.substr(0, static_cast<size_t>(width));
        f.resize(static_cast<size_t>(width), '\0');
        bytes += f;
      }
    }
    bytes.append(8, '\0');
    Area data(1);
    data.var(0)->sqllen = width;
    data.var(0)->sqldata = bytes.data();
    std::vector<int64_t> ext{0, static_cast<int64_t>(bytes.size()) - 8};
    thread_.plValueExtents[0] = ext.data();
    std::string text = std::to_string(receipt);
    QueryValues q{};
    q.pcString1 = text.data();
    q.iInteger1 = static_cast<int32_t>(position);
    q.lLong1 = static_cast<int64_t>(values.size());
    q.pstSqlda = data.d();
    as(slot);
    int64_t rc = 0;
    Raised r = run([&] { rc = XApiLoadColumn(&env_, 62, -1, &q); });
    thread_.plValueExtents[0] = nullptr;
    as(0);
    return r.raised ? 1000 + r.code : rc;
  }
  int64_t end() {
    as(0);
    int64_t rc = 0;
    Raised r = run([&] { rc = XApiLoadIndex(&env_, 40, -1, nullptr); });
    return r.raised ? 1000 + r.code : rc;
  }
  // Texts of 11 digits: 12 bytes copied of the 13 a field of 12 needs, so
  // five to a buffer of 64 bytes and 320 to a half of 64 buffers.
  static std::vector<std::string> numbers(int n) { return std::vector<std::string>(static_cast<size_t>(n), "12345678901"); }
  // Values each col_load of the load column col received.
  static std::vector<size_t> loads(CID col) {
    std::vector<size_t> n;
    for (const FakeLoad& l : fakeLoads())
      if (l.dst == col) n.push_back(l.vals.size());
    return n;
  }
  static int connectionOf(const std::string& name, CID first) {
    for (const FakeCall& c : fakeCalls())
      if (c.name == name && !c.args.empty() && c.args[0] == first) return c.dbcnum;
    return -1;
  }
  const StandinCond& cond() { return standinLastCond(); }
  std::array<userctrl, 4> users_{};
  int64_t savedUsers_ = 0;
};

TEST(ColumnLoadThreshold, ByTypeAndLoadCount) {
  const int64_t cpus = x_CpuCount, count = x_lLoadMaxValCount;
  x_CpuCount = 4;
  x_lLoadMaxValCount = 16 << 20;
  struct Case {
    int64_t type, len, values;
  } cases[] = {{1, 0, 1048576},      {2, 0, 1048576},          {4, 0, 1048576},  {7, 0, 1048576},
               {15, 0, 1048576},     {5, 7 << 8 | 2, 1048576}, {8, 8 << 8, 4194304}, {3, 0, 4194304},
               {11, 0, 4194304},     {21, 0, 4194304},         {9, 5, 1048576},  {9, 6, 4194304}};
  for (const Case& c : cases) {
    LoadColInfo info{};
    info.siSqlType = c.type;
    info.siSqlLen = c.len;
    EXPECT_EQ(SelectValCount(&info), c.values) << c.type << " " << c.len;
  }
  x_CpuCount = 32;  // never below 2^20
  LoadColInfo wide{};
  wide.siSqlType = 3;
  EXPECT_EQ(SelectValCount(&wide), 1048576);
  x_CpuCount = cpus;
  x_lLoadMaxValCount = count;
}

// Two connections load a column each; a half whose 64 buffers fill before
// the threshold is loaded early by the column's thread on the connection's
// own engine context while the connection fills the other half; the end
// flushes what is left, indexes the column and leaves the load; 40 commits.
TEST_F(ColumnLoad, TwoConnectionsFlushEarlyAndCommit) {
  LoadSetColumnBufferSize(64);
  ASSERT_GE(begin(), 0);
  EXPECT_EQ(column(1, 1, 12, numbers(400)), 0);
  EXPECT_EQ(column(1, 1, 12, numbers(240)), 0);
  ASSERT_NE(users_[1].p2Phaze, nullptr);
  const int64_t ctx = users_[1].hCtx;
  EXPECT_EQ(ctx, -1);  // the thread holds it
  EXPECT_EQ(column(1, 1, 12, {}), 0);
  EXPECT_EQ(users_[1].p2Phaze, nullptr);
  EXPECT_EQ(loads(501), (std::vector<size_t>{320, 320}));
  // Copies of 3 bytes: 640 fit one half, loaded at the end.
  EXPECT_EQ(column(2, 2, 12, std::vector<std::string>(640, "ab")), 0);
  EXPECT_EQ(column(2, 2, 12, {}), 0);
  EXPECT_EQ(loads(502), (std::vector<size_t>{640}));
  EXPECT_NE(connectionOf("col_load", 501), connectionOf("col_load", 502));
  EXPECT_NE(connectionOf("col_load", 501), 12);
  EXPECT_EQ(end(), 0) << env_.errvl1;
  EXPECT_EQ(users_[0].p2Phaze, nullptr);
}

// With the thread switched off the connection loads each half itself, and
// the early flush traces its reason.
TEST_F(ColumnLoad, AnEarlyFlushTracesItsReason) {
  LoadSetColumnBufferSize(64);
  LoadSetColumnThreads(false);
  ASSERT_GE(begin(), 0);
  level(0x400);
  EXPECT_EQ(column(1, 1, 12, numbers(400)), 0);
  EXPECT_NE(bridge_test::traced.find("Early Flush: Max Buffers - Value Count: 320\n"), std::string::npos)
      << bridge_test::traced;
  level(0);
  EXPECT_EQ(column(1, 1, 12, {}), 0);
  EXPECT_EQ(loads(501), (std::vector<size_t>{320, 80}));
}

// A column whose half reaches the threshold flushes it at once: ended then
// with an empty current half, it skips the last flush.
TEST_F(ColumnLoad, AColumnEndedWithAnEmptyHalfSkipsTheLastFlush) {
  ASSERT_GE(begin(), 0);
  EXPECT_EQ(column(1, 1, 2, std::vector<std::string>(1048576, "7")), 0);
  EXPECT_EQ(column(1, 1, 2, {}), 0);
  EXPECT_EQ(loads(501), (std::vector<size_t>{1048576}));
}

// A failed load in one column's thread makes the next block of every column
// fail with "Detected - " and that text; the end reports it and rolls back.
TEST_F(ColumnLoad, AFlushErrorIsDetectedByEveryColumn) {
  LoadSetColumnBufferSize(64);
  ASSERT_GE(begin(), 0);
  EXPECT_EQ(column(2, 2, 12, {"ab"}), 0);
  fakeQueue("col_load", -7);
  EXPECT_EQ(column(1, 1, 12, numbers(400)), 0);  // the first half goes to the thread
  const LoadColInfo& first = users_[0].p2Phaze->pstLoadInfo[0];
  for (int i = 0; i < 5000 && std::atomic_ref<const int64_t>(first.ThreadRet).load() == 0; i++) WdbSleep(1);
  EXPECT_EQ(column(2, 2, 12, {"cd"}), -292);
  EXPECT_STREQ(env_.errvl1, "Detected - col_load (-7)");
  EXPECT_EQ(cond().sqlstate, "P0200");
  EXPECT_EQ(users_[2].p2Phaze, nullptr);  // it left the load
  EXPECT_EQ(column(1, 1, 12, {"1"}), -292);
  EXPECT_EQ(end(), -292);
  EXPECT_STREQ(env_.errvl1, "col_load (-7)");
}

// Joins and blocks that are refused: another user naming the receipt
// ("54500", nothing taken over), the beginning connection's own column, a
// NULL in a NOT NULL column and a binary value larger than a buffer (both
// recorded, so the end fails); a column ended before any rows.
TEST_F(ColumnLoad, RefusedJoinsAndBlocks) {
  LoadSetColumnBufferSize(4096);
  ASSERT_GE(begin(), 0);
  EXPECT_EQ(column(3, 1, 12, {"1"}), -91);
  EXPECT_EQ(cond().sqlstate, "54500");
  EXPECT_EQ(users_[3].p2Phaze, nullptr);
  EXPECT_EQ(users_[3].hCtx, -1);
  EXPECT_EQ(column(0, 1, 12, {"1"}), -16);
  EXPECT_NE(users_[0].p2Phaze, nullptr);
  EXPECT_EQ(column(1, 1, 12, {"1"}, 12345), -16);  // no such load
  EXPECT_EQ(column(1, 3, 0, {"x", std::string(5000, 'y')}), -292);
  EXPECT_STREQ(env_.errvl1, "value does not fit a load buffer (Column 1003)");
  EXPECT_EQ(end(), -292);
  EXPECT_STREQ(env_.errvl1, "value does not fit a load buffer (Column 1003)");

  ASSERT_GE(begin(), 0);
  EXPECT_EQ(column(2, 2, 5, {}), -16);
  EXPECT_STREQ(env_.errvl1, "No rows loaded");
  EXPECT_EQ(end(), -16);
}

}  // namespace
