// The column export through the request entry over real plans: describe
// by columns and domains (both layouts), the run for export with its
// refusal of parameters, quasi-binary token blocks, the empty result, the
// keys and kinds refused, and the state freed with the plan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/api/export.h"
#include "server/jastrel/api/testing/realdb.h"

namespace {

using namespace api_test;

const std::vector<std::string>& fixtureStatements() {
  static const std::vector<std::string> s = {
      "CREATE DOMAIN dm INTEGER",
      "CREATE DOMAIN dq INTEGER",
      "CREATE TABLE g (a dm, b dm, c CHAR(8), q dq)",
      "INSERT INTO g VALUES (7, 3, 'x', 2000000000)",
      "INSERT INTO g VALUES (3, 7, 'yy', -3)",
      "INSERT INTO g VALUES (7, 7, 'x', 12)",
      "CREATE TABLE e (a INTEGER)",
      "CREATE TABLE n (v VARCHAR(6))",
      "INSERT INTO n VALUES ('five')",
      "INSERT INTO n VALUES (NULL)",
      "INSERT INTO n VALUES ('five')",
      "CREATE TABLE iv (d DATE)",
      "INSERT INTO iv VALUES (DATE('01/31/2020'))",
      "INSERT INTO iv VALUES (DATE('03/01/2021'))",
      "INSERT INTO iv VALUES (DATE('01/31/2020'))",
  };
  return s;
}

TEST(Seed, IsMadeOnce) { EXPECT_FALSE(seedFolder(fixtureStatements()).empty()); }

constexpr int32_t kLong = 8;   // the client's hello version between servers
constexpr int32_t kShort = 3;  // older clients and in-process calls

class Export : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure()) return;
    user_ = server_->login(kSeedUser, kSeedPassword);
    ASSERT_GE(user_, 0) << server_->hard();
    ASSERT_GE(server_->open(user_), 0) << server_->hard();
  }
  std::vector<std::string> seedStatements() const override { return fixtureStatements(); }

  int64_t request(int32_t cmd, int64_t qd, sqlda* d, int32_t layout, int64_t key = 0) {
    ApiRequest r(cmd, user_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
    r.q.pstSqlda = d;
    r.q.iInteger1 = layout;
    r.q.lLong1 = key;
    const int64_t rc = r.run();
    notices_ = r.q.engine_notices;
    return rc;
  }
  int64_t prepare(const std::string& sql) {
    Session u(user_);
    return u.prepare(sql);
  }
  std::string diag() { return Session(user_).diag(); }

  static constexpr int32_t kInside = 29;  // a command the dispatch does not serve
  int64_t user_ = -1;
  int64_t notices_ = 0;
};

struct Entry {
  int16_t flags, type;
  int32_t len;
  std::string name;
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& e, std::ostream* o) {
  *o << "{" << e.flags << ", " << e.type << ", " << e.len << ", \"" << e.name << "\"}";
}
std::vector<Entry> entries(Area& a) {
  std::vector<Entry> out;
  const int n = std::min<int>(a.d()->sqld, a.d()->sqln);
  for (int i = 0; i < n; i++) {
    sqlvar* v = a.var(i);
    out.push_back({v->sqlflags, v->sqltype, v->sqllen, v->sqlname ? v->sqlname : ""});
  }
  return out;
}

TEST_F(Export, DescribeSharesOneDomainEntryPerGroup) {
  const int64_t qd = prepare("SELECT a, b, c FROM g");
  ASSERT_GE(qd, 0) << diag();
  // Three columns and two domains; the short layout keys columns to their
  // domain entry and names them by label.
  Area s(5);
  EXPECT_EQ(request(48, qd, s.d(), kShort), 2) << diag();
  EXPECT_EQ(std::string(s.d()->sqldaid, 8), "SQLDC00 ");
  EXPECT_EQ(s.d()->sqld, 5);
  // Columns: flags 1 nullable, 2 updatable, 4 searchable, the group's
  // ordinal times 8; a domain: twice its collation (none: 0).
  const std::vector<Entry> shortForm = {
      {7, 3, 8, "a"}, {7, 3, 8, "b"}, {15, 4, 8, "c"}, {0, 2, 8, "DM\"PUBLIC"}, {4520, 6, 8, "_STRING\"SYSTEM"}};
  EXPECT_EQ(entries(s), shortForm);

  // The newer layout: the columns' own types and full names, domains as
  // type 6 with the domain id for length.
  Area l(5);
  EXPECT_EQ(request(48, qd, l.d(), kLong), 3) << diag();
  const std::vector<Entry> longForm = entries(l);
  ASSERT_EQ(longForm.size(), 5u);
  const std::vector<Entry> expected = {{7, 2, 8, "a\"A\"G\"PUBLIC"},
                                       {7, 2, 8, "b\"B\"G\"PUBLIC"},
                                       {15, 6, 8, "c\"C\"G\"PUBLIC"},
                                       {0, 6, longForm[3].len, "DM\"PUBLIC"},
                                       {4520, 6, longForm[4].len, "_STRING\"SYSTEM"}};
  EXPECT_EQ(longForm, expected);
  EXPECT_NE(longForm[3].len, longForm[4].len);
  EXPECT_EQ(notices_, 0);  // the owner's own table without constraints
}

TEST_F(Export, RankedTokensAndValueStreams) {
  const int64_t qd = prepare("SELECT c, a FROM g");
  ASSERT_GE(qd, 0) << diag();
  Area s(4);
  ASSERT_EQ(request(48, qd, s.d(), kLong), 2) << diag();
  const int64_t charDomain = s.var(2)->sqllen, intDomain = s.var(3)->sqllen;
  ASSERT_EQ(request(49, qd, nullptr, kLong), 0) << diag();
  Area t(1);
  auto tokens = [&](int64_t col) {
    std::vector<uint32_t> out;
    EXPECT_EQ(request(51, qd, t.d(), kLong, col), 0) << diag();
    EXPECT_EQ(t.var(0)->sqltype, 2);
    EXPECT_EQ(t.var(0)->sqllen, 4);
    out.resize(static_cast<size_t>(t.d()->sqlabc));
    memcpy(out.data(), t.var(0)->sqldata, out.size() * 4);
    EXPECT_EQ(request(51, qd, t.d(), kLong, col), 100);
    return out;
  };
  // Rows x, yy, x and 7, 3, 7: ranks in each group's value stream, which
  // holds only the values the rows use (the character domain is shared
  // with the catalog's strings).
  EXPECT_EQ(tokens(0), (std::vector<uint32_t>{1, 2, 1}));
  ASSERT_EQ(request(50, qd, t.d(), kLong, charDomain), 0) << diag();
  EXPECT_EQ(t.var(0)->sqltype, 6);
  const int32_t width = t.var(0)->sqllen;
  ASSERT_EQ(t.d()->sqlabc, 2);
  EXPECT_EQ(std::string(t.var(0)->sqldata, static_cast<size_t>(width) * 2),
            std::string("x") + std::string(static_cast<size_t>(width) - 1, '\0') + "yy" +
                std::string(static_cast<size_t>(width) - 2, '\0'));
  EXPECT_EQ(request(50, qd, t.d(), kLong, charDomain), 100);

  EXPECT_EQ(tokens(1), (std::vector<uint32_t>{2, 1, 2}));
  ASSERT_EQ(request(50, qd, t.d(), kLong, intDomain), 0) << diag();
  EXPECT_EQ(t.var(0)->sqllen, 28);
  ASSERT_EQ(t.d()->sqlabc, 2);
  std::vector<std::string> values;
  for (int i = 0; i < 2; i++) {
    char text[64] = {};
    ctml2asc(text, reinterpret_cast<const CNUM*>(t.var(0)->sqldata + 28 * i), 40, 0);
    std::string v(text);
    v.erase(0, v.find_first_not_of(' '));
    values.push_back(v);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"3", "7"}));
  Session(user_).onQuery(1, qd);
}

TEST_F(Export, ColumnsOfOneDomainShareTheValueStream) {
  // Rows (7, 3) and (7, 7): a alone uses 7, the group 3 and 7.
  const int64_t qd = prepare("SELECT a, b FROM g WHERE c = 'x'");
  ASSERT_GE(qd, 0) << diag();
  Area s(3);
  ASSERT_EQ(request(48, qd, s.d(), kShort), 1) << diag();
  ASSERT_EQ(request(49, qd, nullptr, kShort), 0) << diag();
  Area t(1);
  auto tokens = [&](int64_t col) {
    std::vector<uint32_t> out;
    EXPECT_EQ(request(51, qd, t.d(), kShort, col), 0) << diag();
    out.resize(static_cast<size_t>(t.d()->sqlabc));
    memcpy(out.data(), t.var(0)->sqldata, out.size() * 4);
    return out;
  };
  EXPECT_EQ(tokens(0), (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(tokens(1), (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(request(50, qd, t.d(), kShort, 2), 0) << diag();  // the domain entry index
  ASSERT_EQ(t.d()->sqlabc, 2);
  std::vector<std::string> values;
  for (int i = 0; i < 2; i++) {
    char text[64] = {};
    ctml2asc(text, reinterpret_cast<const CNUM*>(t.var(0)->sqldata + 28 * i), 40, 0);
    std::string v(text);
    v.erase(0, v.find_first_not_of(' '));
    values.push_back(v);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"3", "7"}));
  EXPECT_EQ(request(50, qd, t.d(), kShort, 2), 100);
  Session(user_).onQuery(1, qd);
}

TEST_F(Export, NullRowsHaveNoPlaceInTheStream) {
  const int64_t qd = prepare("SELECT v FROM n");
  ASSERT_GE(qd, 0) << diag();
  Area s(2);
  ASSERT_EQ(request(48, qd, s.d(), kShort), 1) << diag();
  ASSERT_EQ(request(49, qd, nullptr, kShort), 0) << diag();
  Area t(1);
  ASSERT_EQ(request(51, qd, t.d(), kShort, 0), 0) << diag();
  std::vector<uint32_t> tokens(static_cast<size_t>(t.d()->sqlabc));
  memcpy(tokens.data(), t.var(0)->sqldata, tokens.size() * 4);
  EXPECT_EQ(tokens, (std::vector<uint32_t>{1, 0, 1}));
  ASSERT_EQ(request(50, qd, t.d(), kShort, 1), 0) << diag();
  EXPECT_EQ(t.d()->sqlabc, 1);
  EXPECT_STREQ(t.var(0)->sqldata, "five");
}

TEST_F(Export, AShortAreaDescribesColumnsOnly) {
  const int64_t qd = prepare("SELECT a, c, q FROM g");
  ASSERT_GE(qd, 0) << diag();
  Area s(2);
  EXPECT_EQ(request(48, qd, s.d(), kLong), 2) << diag();
  // Two columns described, no domain entry; their two domains counted.
  EXPECT_EQ(s.d()->sqld, 3 + 2);
  EXPECT_EQ(s.var(0)->sqlflags >> 3, 0);
  EXPECT_EQ(s.var(1)->sqlflags >> 3, 1);
}

TEST_F(Export, ParametersAreRefusedAtTheRun) {
  const int64_t qd = prepare("SELECT a FROM g WHERE b = ?");
  ASSERT_GE(qd, 0) << diag();
  Area s(2);
  ASSERT_GE(request(48, qd, s.d(), kLong), 0) << diag();
  Area t(1);
  EXPECT_EQ(request(51, qd, t.d(), kLong, 0), -267);  // described, not run
  EXPECT_EQ(request(49, qd, nullptr, kLong), -267);
  EXPECT_NE(diag().find("0H000: The operation failed\nExecution failed - Not enough input parameters"), std::string::npos);
}

TEST_F(Export, QuasiBinaryTokensAreTheEntitiesUnchanged) {
  const int64_t qd = prepare("SELECT q FROM g");
  ASSERT_GE(qd, 0) << diag();
  Area s(2);
  {
    ApiRequest r(48, user_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
    r.q.pstSqlda = s.d();
    r.q.iInteger1 = kLong;
    r.q.lLong1 = 1;  // quasi-binary domains allowed
    ASSERT_EQ(r.run(), 1) << diag();
  }
  EXPECT_EQ(s.var(1)->sqlflags & 1, 1);
  ASSERT_EQ(request(49, qd, nullptr, kLong), 0) << diag();
  Area t(1);
  ASSERT_EQ(request(51, qd, t.d(), kLong, 0), 0) << diag();
  EXPECT_EQ(t.d()->sqld, 1);
  EXPECT_EQ(t.d()->sqlabc, 3);
  EXPECT_EQ(t.var(0)->sqltype, 2);
  EXPECT_EQ(t.var(0)->sqllen, 8);
  std::vector<int64_t> tokens(3);
  memcpy(tokens.data(), t.var(0)->sqldata, 24);
  // The rows a plain SELECT returns, as the entities of the value-coded
  // domain (the value plus 2^31): the first needs all 32 bits.
  std::vector<std::string> rows = Session(user_).rows("SELECT q FROM g");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(tokens[i] - 0x80000000LL, std::stoll(rows[i]));
  EXPECT_EQ(tokens[0], 4147483648LL);
  EXPECT_EQ(request(51, qd, t.d(), kLong, 0), 100);
  // No value list: the value request ends at once.
  EXPECT_EQ(request(50, qd, t.d(), kLong, s.var(1)->sqllen), 100);
  Session(user_).onQuery(1, qd);  // freed with the plan (ASan's leak check)
}

// An interval's values travel as its result slots (a word, then the
// value as a decimal), in domain order: 30 and 425 days.
TEST_F(Export, IntervalValuesAreTheirResultSlots) {
  const int64_t qd = prepare("SELECT d - DATE('01/01/2020') FROM iv");
  ASSERT_GE(qd, 0) << diag();
  Area s(2);
  ASSERT_EQ(request(48, qd, s.d(), kLong), 1) << diag();
  const int64_t domain = s.var(1)->sqllen;
  ASSERT_EQ(request(49, qd, nullptr, kLong), 0) << diag();
  Area t(1);
  ASSERT_EQ(request(51, qd, t.d(), kLong, 0), 0) << diag();
  std::vector<uint32_t> tokens(static_cast<size_t>(t.d()->sqlabc));
  memcpy(tokens.data(), t.var(0)->sqldata, tokens.size() * 4);
  EXPECT_EQ(tokens, (std::vector<uint32_t>{1, 2, 1}));
  ASSERT_EQ(request(50, qd, t.d(), kLong, domain), 0) << diag();
  ASSERT_EQ(t.var(0)->sqllen, 28);
  ASSERT_EQ(t.d()->sqlabc, 2);
  std::vector<std::string> values;
  for (int i = 0; i < 2; i++) {
    const char* item = t.var(0)->sqldata + 28 * i;
    EXPECT_EQ(std::string(item, 8), std::string(8, '\0'));
    char text[64] = {};
    ctml2asc(text, reinterpret_cast<const CNUM*>(item + 8), 40, 0);
    std::string v(text);
    values.push_back(v.substr(v.find_first_not_of(' ')));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"30", "425"}));
  EXPECT_EQ(request(50, qd, t.d(), kLong, domain), 100);
  Session(user_).onQuery(1, qd);
}

TEST_F(Export, EmptyResultsAndRefusedKeys) {
  const int64_t qd = prepare("SELECT a FROM e");
  ASSERT_GE(qd, 0) << diag();
  Area s(2);
  ASSERT_EQ(request(48, qd, s.d(), kShort), 1) << diag();
  ASSERT_EQ(request(49, qd, nullptr, kShort), 0) << diag();
  Area t(1);
  EXPECT_EQ(request(51, qd, t.d(), kShort, 0), 100);
  EXPECT_EQ(request(50, qd, t.d(), kShort, 1), 100);
  EXPECT_EQ(request(51, qd, t.d(), kShort, 1), -267);
  EXPECT_NE(diag().find("not a column"), std::string::npos);
  EXPECT_EQ(request(50, qd, t.d(), kShort, 5), -267);
  EXPECT_NE(diag().find("not a domain"), std::string::npos);
  // A kind other than values or tokens, through the handler's own call.
  static int64_t query;
  query = qd;
  ApiTestHandler h(kInside, [](envblock* env, int64_t, int64_t, QueryValues* q) {
    return DCFetch(env, query, q->pstSqlda, 0, 3, kShort);
  });
  EXPECT_EQ(request(kInside, ENGAPI_NO_QUERY, t.d(), kShort), -267);
  EXPECT_NE(diag().find("Invalid operation"), std::string::npos);

  // A data change has no result to describe.
  const int64_t change = prepare("DELETE FROM e");
  ASSERT_GE(change, 0) << diag();
  EXPECT_EQ(request(48, change, s.d(), kLong), 0) << diag();
  EXPECT_EQ(s.d()->sqld, 0);
}

}  // namespace
namespace {
// A computed column has no catalog domain: the describe answers it with
// its type and no domain name, beside a column's.
TEST_F(Export, AComputedColumnIsDescribedWithoutADomainName) {
  const int64_t qd = prepare("SELECT a + 1, LENGTH(c) FROM g");
  ASSERT_GE(qd, 0) << diag();
  Area l(4);
  EXPECT_EQ(request(48, qd, l.d(), kLong), 2) << diag();
  const std::vector<Entry> e = entries(l);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (Entry{0, 2, 8, "1"}));
  EXPECT_EQ(e[1], (Entry{0, 2, 8, "2"}));
  EXPECT_EQ(e[2].name, "");  // the one pseudo-domain both share
}
}  // namespace
