#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/tests/rmt_fixture.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

// A field as the result buffer holds it, prepared in place.
std::string prepared(const char* text, size_t width, int64_t type, bool isNull) {
  std::string field(width, '\xEE');
  memcpy(field.data(), text, std::min(strlen(text) + 1, width));
  dimLoadPrepareField(field.data(), width, type, isNull);
  return field;
}

TEST(DimLoadBlock, FieldsTakeTheLoadFormInPlace) {
  struct Case {
    const char* text;
    size_t width;
    int64_t type;
    bool isNull;
    std::string want;
  };
  const Case cases[] = {
      {"1.5", 16, floatT, false, std::string("  1.50000e+00") + std::string(3, '\0')},
      {"-0.125", 24, double_floatT, false, std::string(" -1.25000000000000e-01") + std::string(2, '\0')},
      {"7", 12, integerT, false, std::string("7") + std::string(11, '\0')},
      {"abc", 4, static_cast<int64_t>(varcharT | 3), false, std::string("abc") + std::string(1, '\0')},
      // The text's last byte is always 0, also when it filled the field.
      {"abcd", 4, static_cast<int64_t>(characterT | 4), false, std::string("abc") + std::string(1, '\0')},
  };
  for (const Case& c : cases) EXPECT_EQ(prepared(c.text, c.width, c.type, c.isNull), c.want) << c.text;
  // A NULL: only the first byte is set.
  const std::string null = prepared("", 4, double_floatT, true);
  EXPECT_EQ(null[0], '\x7F');
  EXPECT_EQ(null.substr(1), std::string(3, '\xEE'));
}

TEST(DimLoadBlock, RowsPerBlockStayWithin8MiB) {
  EXPECT_EQ(dimLoadBlockRows(100, 1000), 1000u);
  EXPECT_EQ(dimLoadBlockRows(1000, 1000000), 8388u);
  EXPECT_EQ(dimLoadBlockRows(8388609, 5), 1u) << "a row wider than a block is still sent alone";
}

}  // namespace

// The copies' operations over the real in-process engine call interface,
// the scripted dispatch answering for the copies' servers (a receipt each)
// and the catalog's double serving system.connections and system.dimensions.
namespace copies {

constexpr int64_t kTable = 77;

// Per copy (its receipt): the answer of each command, and every request seen.
std::map<std::pair<int64_t, int32_t>, int64_t> g_rc;
struct Seen {
  int64_t receipt;
  int32_t command;
  int64_t qd;
  std::string text, area;
};
std::vector<Seen> g_seen;
std::mutex g_lock;
int g_starts = 0, g_failStartAt = -1;

int64_t countingStart(uint64_t* h, void* (*fn)(void*), uint64_t stack, void* pv, void* arg, const char* name) {
  if (g_starts++ == g_failStartAt) return -1;
  return WdbNamedThreadBegin(h, fn, stack, pv, arg, name);
}

// The copies' servers in login order: receipts 0x100, 0x200.
int64_t byLogin(EngApiCA* ca, xnetinfo* net, const char* db, mpasswd* pw) {
  g_logins.push_back({*ca, *net, db, pw->username, ""});
  ca->lServerId = 0;
  ca->lTransactionActive = 1;
  pw->receipt = 0x100 * static_cast<int64_t>(g_logins.size());
  return 0;
}

class Copies : public Open {
 protected:
  void SetUp() override {
    Open::SetUp();
    g_rc.clear();
    g_seen.clear();
    g_starts = 0;
    g_failStartAt = -1;
    ddlSetThreadStart(countingStart);
    for (int64_t conn : {9, 10}) {
      catFakeTable("connections")
          .push_back({catFakeBytes("C" + std::to_string(conn)), catFakeInt(conn), catFakeBytes("other"),
                      catFakeBytes("DB"), catFakeBytes("BOB"), catFakeBytes(stored("pw")),
                      catFakeBytes(std::string(reinterpret_cast<char*>(created_), 12))});
      CmUser* slot = nullptr;
      ASSERT_GE(AssignFreeCmListEntry(&slot), 0);
      mpasswd pw{};
      pw.username = const_cast<char*>("BOB");
      pw.receipt = 0x100 * (conn - 8);
      pw.protocol = CM_PROTOCOL_TCP;
      CmRegisterUser(slot, &pw, "");
    }
    rmtSetLoginForTest(byLogin);
    for (int32_t cmd : {1, 8, 23, 24, 25, 38, 39, 40})
      ScriptedDispatch::set(cmd, [cmd](ThreadInfo* t) {
        QueryValues* q = t->pstQueryValues;
        const int64_t receipt = q->stApiCA.receipt;
        Seen s{receipt, cmd, q->iQueryId, q->pcString1 ? q->pcString1 : "", ""};
        if (q->pstSqlda) s.area.assign(q->pstSqlda->sqldaid, 8), s.area += "/" + std::to_string(q->pstSqlda->sqlabc);
        if (cmd == 38 && q->pstSqlda2) {
          // The copy's types: the local ones, the second differing on copy 2.
          q->pstSqlda2->sqld = q->pstSqlda->sqld;
          for (int i = 0; i < q->pstSqlda->sqld; i++) {
            sqlda_var(q->pstSqlda2, i)->sqltype = static_cast<int16_t>(i == 1 && receipt == 0x200 && g_rc.count({0, 38}) ? 9 : 4);
            sqlda_var(q->pstSqlda2, i)->sqllen = 4;
          }
        }
        if (cmd == 39) {
          for (int r = 0; r < q->pstSqlda->sqlabc; r++) {
            s.area += "|" + std::string(sqlda_var(q->pstSqlda, 0)->sqldata + r * sqlda_var(q->pstSqlda, 0)->sqllen,
                                        static_cast<size_t>(sqlda_var(q->pstSqlda, 0)->sqllen));
            const int16_t status = (receipt == 0x200 && r == 1 && g_rc.count({0, 39})) ? 32505 : 0;
            memcpy(sqlda_var(q->pstSqlda2, 0)->sqldata + 2 * r, &status, 2);
          }
        }
        int64_t rc = 0;
        if (auto it = g_rc.find({receipt, cmd}); it != g_rc.end()) rc = it->second;
        else if (cmd == 25) rc = receipt / 0x100 + 4;  // the copy's descriptor: 5, 6
        if (rc < 0) snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError, "copy %lx refused %d", static_cast<long>(receipt), cmd);
        std::lock_guard<std::mutex> g(g_lock);
        g_seen.push_back(s);
        return rc;
      });
    static constexpr qepQdServices kRelease{[](envblock*, qepSo*) {}, XApiDimensionQend};
    qepQdSetServices(&kRelease);
    savedMax_ = x_startup.maxquery;
    qepQdAlloc(0, 4);
    x_startup.maxquery = 4;
    xTraceLevel = 1;
  }
  void TearDown() override {
    for (int64_t i = 0; i < 4; i++)
      if (qepQdGet(i)) qepQdFreeQep(&env_, i, 0);
    qepQdFree();
    x_startup.maxquery = savedMax_;
    qepQdSetServices(nullptr);
    ddlSetThreadStart(nullptr);
    Open::TearDown();
  }
  void copiesOf(int64_t table, std::initializer_list<int64_t> conns) {
    for (int64_t c : conns)
      catFakeTable("dimensions").push_back({catFakeInt(table), catFakeInt(c), catFakeBytes("S"), catFakeBytes("T")});
  }
  // (receipt, command, descriptor) seen, in receipt order per command.
  std::vector<std::tuple<int64_t, int32_t, int64_t>> seen(int32_t cmd) {
    std::vector<std::tuple<int64_t, int32_t, int64_t>> out;
    for (const Seen& s : g_seen)
      if (s.command == cmd) out.emplace_back(s.receipt, s.command, s.qd);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A descriptor with no plan of its own (the copies' operations read none).
  int64_t descriptor(int64_t copies) {
    const int64_t qd = 1;
    auto* so = static_cast<qepSo*>(hpAlloc(&env_, x_SessHeap, sizeof(qepSo)));
    memset(static_cast<void*>(so), 0, sizeof(qepSo));
    qepQdSetEntry(qd, so);
    root_.assign(semQUERY_Size, 0);
    root_[semQUERY_nDimensions] = copies;
    root_[semQUERY_dimensionTab] = kTable;
    return qd;
  }
  std::vector<XLONG> root_;
  int64_t savedMax_ = 0;
};

TEST_F(Copies, APreparedStatementRunsOnEveryCopyAndItsReleaseEndsThem) {
  copiesOf(kTable, {9, 10});
  const int64_t qd = descriptor(2);
  Raised r = run([&] { XApiDimensionPrep(&env_, "update t set a = 1", reinterpret_cast<char*>(root_.data()), qd); });
  ASSERT_FALSE(r.raised) << r.text;
  EXPECT_EQ(g_starts, 2);
  auto* a = static_cast<qepDimensionArgs*>(qepQdGet(qd)->pDimArgs);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(qepQdGet(qd)->DimCount, 2);
  EXPECT_EQ(a[0].RemoteQd, 5);
  EXPECT_EQ(a[1].RemoteQd, 6);
  for (const Seen& s : g_seen) EXPECT_EQ(s.text, "update t set a = 1");
  // The release ends each copy's own query.
  qepQdFreeQep(&env_, qd, 1);
  EXPECT_EQ(seen(1), (std::vector<std::tuple<int64_t, int32_t, int64_t>>{{0x100, 1, 5}, {0x200, 1, 6}}));
  EXPECT_NE(traced.find("Dimension Prepare\n    Dimension Table: 77\n    update t set a = 1\n"), std::string::npos);
  EXPECT_NE(traced.find("Dimension Query End\n"), std::string::npos);
}

// Both copies refuse: one "Q0200" (the first's text), both traced; the
// descriptor is released, the query end runs on both (-1), nothing raised there.
TEST_F(Copies, TwoFailedPreparesGiveTheFirstsConditionAndReleaseTheDescriptor) {
  copiesOf(kTable, {9, 10});
  g_rc[{0x100, 25}] = -51;
  g_rc[{0x200, 25}] = -52;
  const int64_t qd = descriptor(2);
  Raised r = run([&] { XApiDimensionPrep(&env_, "delete from t", reinterpret_cast<char*>(root_.data()), qd); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "Dimension Prepare error");
  EXPECT_EQ(qepQdGet(qd), nullptr);
  EXPECT_EQ(seen(1), (std::vector<std::tuple<int64_t, int32_t, int64_t>>{{0x100, 1, -1}, {0x200, 1, -1}}));
  // The query end's own failures (no query -1) come after; the prepare's
  // condition is the first copy's.
  EXPECT_NE(traced.find("00  Ret: -51\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("01  Ret: -52\n"), std::string::npos) << traced;
  const size_t first = traced.find("refused 25");
  EXPECT_NE(first, std::string::npos);
}

TEST_F(Copies, ACommandReachesEveryCopyAndAStartFailureStopsTheStarts) {
  copiesOf(kTable, {9, 10});
  Raised r = run([&] { XApiDimensionCommand(&env_, kTable, 2, "ALTER TABLE \"S\".\"T\" ADD COLUMN c INTEGER"); });
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_EQ(seen(23).size(), 2u);
  for (const Seen& s : g_seen) EXPECT_EQ(s.text, "ALTER TABLE \"S\".\"T\" ADD COLUMN c INTEGER");

  g_seen.clear();
  g_rc[{0x200, 23}] = -3;
  r = run([&] { XApiDimensionCommand(&env_, kTable, 2, "DROP TABLE \"S\".\"T\""); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "Dimension Command error");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_NE(standinLastCond().text.find("refused 23"), std::string::npos) << standinLastCond().text;

  // The second thread does not start: "Q0300" with its position, the first
  // still joined.
  g_seen.clear();
  g_starts = 0;
  g_failStartAt = 1;
  r = run([&] { XApiDimensionCommand(&env_, kTable, 2, "DROP TABLE \"S\".\"T\""); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(standinLastCond().sqlstate, "Q0300");
  EXPECT_EQ(standinLastCond().text, "Dimension Command Subordinate 1 did not start");
  EXPECT_EQ(seen(23).size(), 1u);
}

// A load: the copy whose second column type differs fails the begin with
// "22500" before any data; a refused row fails the data with "22003"; a load
// that took no rows ends without failing though its server refuses to index
// nothing, and commits.
TEST_F(Copies, LoadsCheckTypesAndStatusesAndAnEmptyLoadEnds) {
  copiesOf(kTable, {9, 10});
  std::vector<qepDimensionArgs> recs(2);
  for (qepDimensionArgs& a : recs) memset(static_cast<void*>(&a), 0, sizeof a);
  recs[0].ConnId = 9;
  recs[1].ConnId = 10;
  ASSERT_FALSE(run([&] {
                 for (qepDimensionArgs& a : recs) rmtConnect(&env_, &a.stCA, a.ConnId);
               }).raised);
  std::vector<char> area(SQLDASIZE(2));
  auto* da = reinterpret_cast<sqlda*>(area.data());
  da->sqln = 2;
  da->sqld = 2;
  char n0[] = "K", n1[] = "N";
  sqlda_var(da, 0)->sqlname = n0;
  sqlda_var(da, 1)->sqlname = n1;
  sqlda_var(da, 0)->sqltype = 4;
  sqlda_var(da, 1)->sqltype = 4;

  Raised r = run([&] { XApiDimLoadbegin(&env_, 2, recs.data(), "\"S\".\"a\"\"b\"", da, true); });
  ASSERT_FALSE(r.raised) << r.text;
  std::vector<std::string> deletes;
  for (const Seen& s : g_seen)
    if (s.command == 23) deletes.push_back(s.text);
  EXPECT_EQ(deletes, (std::vector<std::string>{"DELETE FROM \"S\".\"a\"\"b\"", "DELETE FROM \"S\".\"a\"\"b\""}));
  EXPECT_EQ(seen(8).size(), 2u) << "each copy committed before its load";
  for (const Seen& s : g_seen)
    if (s.command == 38) {
      EXPECT_EQ(s.area, "SQLDA   /128");
    }

  // An empty load: the servers refuse to index nothing; the end is good.
  g_rc[{0x100, 40}] = -112;
  g_rc[{0x200, 40}] = -112;
  g_seen.clear();
  EXPECT_EQ(XApiDimLoadindex(&env_, 2, recs.data()), 1);
  EXPECT_EQ(seen(8).size(), 2u);

  // One block of two rows of a 4-byte field: the second copy refuses row 2.
  char fields[] = "1\0\0\0002\0\0\0";
  std::vector<char> block(SQLDASIZE(1));
  auto* bd = reinterpret_cast<sqlda*>(block.data());
  memcpy(bd->sqldaid, "SQLDA   ", 8);
  bd->sqln = bd->sqld = 1;
  sqlda_var(bd, 0)->sqltype = 6;
  sqlda_var(bd, 0)->sqllen = 4;
  sqlda_var(bd, 0)->sqldata = fields;
  bd->sqlabc = 2;
  g_seen.clear();
  g_rc[{0, 39}] = 0;  // marks the refusal on
  r = run([&] { DimLoaddata(&env_, 2, recs.data(), bd); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "Dimension Load Data error");
  EXPECT_EQ(standinLastCond().sqlstate, "22003");
  EXPECT_NE(traced.find("01  Ret: -4\n    numeric truncation (2)\n"), std::string::npos) << traced;
  for (const Seen& s : g_seen)
    if (s.command == 39) {
      EXPECT_EQ(s.area, std::string("SQLDA   /2|1\0\0\0|2\0\0\0", 20));
    }

  // The second copy's column type differs: "22500", no data sent after.
  g_seen.clear();
  g_rc[{0, 38}] = 0;
  r = run([&] { XApiDimLoadbegin(&env_, 2, recs.data(), "\"S\".\"T\"", da, false); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "Dimension Load Begin error");
  EXPECT_EQ(standinLastCond().sqlstate, "22500");
  EXPECT_NE(traced.find("01  Ret: -11\n    a remote datatype does not match a local datatype\n"), std::string::npos);
  EXPECT_TRUE(seen(39).empty());
  EXPECT_TRUE(seen(23).empty()) << "no delete without the flag";
}

}  // namespace copies
