// Fetch through the request driver over the plan layer's double: the four
// orientations, the output conversion table, block fetch, select into,
// table description and super fetch.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/tests/qd_fixture.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

using namespace dd_test;
using namespace qd_test;

std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string i64(int64_t v) { return bytes(&v, 8); }
std::string f64(double v) { return bytes(&v, 8); }
std::string f32(float v) { return bytes(&v, 4); }
std::string i16(int16_t v) { return bytes(&v, 2); }
std::string i32(int32_t v) { return bytes(&v, 4); }
std::string vc(const std::string& t) { return i32(static_cast<int32_t>(t.size())) + t; }
std::string dateOf(int16_t y, int16_t m, int16_t d) {
  const int16_t v[3] = {y, m, d};
  return bytes(v, 6);
}
std::string packed(const char* text, int64_t len) {
  uint8_t dec[80] = {};
  EXPECT_EQ(xstodec(text, len, dec), 1) << text;
  return bytes(dec, static_cast<size_t>(xdecbytes(len)));
}
constexpr WdbDataType decT(int p, int s) { return decimalT | static_cast<WdbDataType>(p << 8 | s); }

class Fetch : public Qd {
 protected:
  // Maps the rows' plan, prepares and runs it: the descriptor.
  int64_t open(std::vector<WdbDataType> outs, std::vector<std::vector<std::string>> rows,
               std::vector<std::pair<size_t, size_t>> nulls = {}) {
    ApiPlanScript s;
    s.outs = std::move(outs);
    for (size_t i = 0; i < s.outs.size(); i++) s.names.push_back(std::string("SALES.T.") + char('A' + i));
    s.tables = {{kTableT, 0}};
    s.rows = std::move(rows);
    s.nulls = std::move(nulls);
    apiPlanScript(s);
    const int64_t qd = prepare("select a from t");
    EXPECT_GE(qd, 0);
    EXPECT_EQ(request(EngApiExecvarCmd, qd), qd);
    return qd;
  }
  int64_t fetch(int64_t qd, sqlda* d, int32_t orientation = -1, int64_t row = 0) {
    Req q(orientation < 0 ? EngApiFetchCmd : EngApiMovefetchCmd, qd);
    q.r.q.pstSqlda = d;
    q.r.q.iInteger1 = orientation;
    q.r.q.lLong1 = row;
    const int64_t rc = q.r.run();
    last_ = q.r.q;
    return rc;
  }
  int64_t block(int64_t qd, sqlda* d) {
    Req q(EngApiBlockfetchCmd, qd);
    q.r.q.pstSqlda2 = d;
    const int64_t rc = q.r.run();
    last_ = q.r.q;
    return rc;
  }
  int64_t selectInto(sqlda* out) {
    Req q(EngApiSelectintoCmd);
    std::string text = "select a from t";
    q.r.q.pvData2 = text.data();
    q.r.q.pstSqlda2 = out;
    return q.r.run();
  }
  int64_t describeTable(const std::string& name, sqlda* out) {
    Req q(EngApiDesctableCmd);
    Sqlda table(1);
    table.var(0)->sqltype = 6;
    table.var(0)->sqllen = static_cast<int32_t>(name.size());
    std::string buf = name;
    table.var(0)->sqldata = buf.data();
    q.r.q.pstSqlda = table.d();
    q.r.q.pstSqlda2 = out;
    return q.r.run();
  }
};

// One integer entry with its indicator.
struct IntOut {
  IntOut() : s(1) {
    s.var(0)->sqltype = 2;
    s.var(0)->sqllen = 8;
    s.var(0)->sqldata = reinterpret_cast<char*>(&v);
    s.var(0)->sqlind = &ind;
  }
  Sqlda s;
  int64_t v = 0;
  int16_t ind = 5;
};

TEST_F(Fetch, OrientationsAndTheEndOfData) {
  const int64_t qd = open({integerT}, {{i64(1)}, {i64(2)}, {i64(3)}});
  IntOut out;
  for (int64_t want = 1; want <= 3; want++) {
    ASSERT_EQ(fetch(qd, out.s.d()), 0);
    EXPECT_EQ(out.v, want);
    EXPECT_EQ(out.ind, 0);
    EXPECT_EQ(out.s.d()->sqld, 1);
  }
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(fetch(qd, out.s.d()), 100);
    EXPECT_EQ(last_.engine_notices & NOTICE_END_OF_DATA, NOTICE_END_OF_DATA);
  }
  EXPECT_EQ(fetch(qd, out.s.d(), QEP_FETCH_CURRENT), 0);  // past the end: the first again
  EXPECT_EQ(out.v, 1);
  EXPECT_EQ(fetch(qd, out.s.d(), QEP_FETCH_CURRENT), 0);  // on a row: stays
  EXPECT_EQ(out.v, 1);
  EXPECT_EQ(fetch(qd, out.s.d(), QEP_FETCH_DIRECT, 3), 0);
  EXPECT_EQ(out.v, 3);
  EXPECT_EQ(fetch(qd, out.s.d(), QEP_FETCH_FIRST), 0);
  EXPECT_EQ(out.v, 1);
  EXPECT_EQ(fetch(qd, out.s.d(), 2), -234);
  EXPECT_EQ(x_qeps[qd]->nRowsFetched, 7);
  const void* list = x_qeps[qd]->astValuelst;
  EXPECT_EQ(fetch(qd, out.s.d()), 0);
  EXPECT_EQ(x_qeps[qd]->astValuelst, list);  // built once
}

TEST_F(Fetch, RawValuesForInternalCallers) {
  const int64_t qd = open({integerT, varcharT | 8, binaryT}, {{i64(7), vc("abc"), i64(3) + i64(0)}}, {{0, 2}});
  values row[3] = {};
  EXPECT_EQ(new_internal_xmoveget(&env_, qd, QEP_FETCH_NEXT, 3, row), 1);
  EXPECT_EQ(row[0].type, 2);
  EXPECT_EQ(bytes(row[0].data, 8), i64(7));
  EXPECT_EQ(row[1].type, 9);
  EXPECT_EQ(bytes(row[1].data, static_cast<size_t>(row[1].length)), "abc");
  EXPECT_EQ(row[2].type, 0);
  EXPECT_EQ(new_internal_xmoveget(&env_, qd, QEP_FETCH_NEXT, 3, row), 0);
  EXPECT_EQ(new_internal_xmoveget(&env_, qd, 7, 3, row), -234);
  // A plan without result columns (a catalog plan): its outputs in order.
  namelist* names = x_qeps[qd]->astSelListNames;
  x_qeps[qd]->astSelListNames = nullptr;
  values raw[2] = {};
  EXPECT_EQ(new_internal_xmoveget(&env_, qd, QEP_FETCH_FIRST, 2, raw), 1);
  EXPECT_EQ(bytes(raw[0].data, 8), i64(7));
  EXPECT_EQ(raw[1].type, 9);
  x_qeps[qd]->astSelListNames = names;
  values bad[1] = {};
  bad[0].fldnum = 4;
  EXPECT_EQ(new_internal_xgetrec(&env_, qd, 1, bad), -30);
}

TEST_F(Fetch, OutputConversionTable) {
  user_.defdate = 1;  // "dd.mm.yyyy"
  const std::string lob9m(9 * 1024 * 1024, 'x');
  struct Case {
    const char* what;
    int64_t type;         // the value's client type
    std::string value;    // its bytes
    int64_t length;
    int16_t target;
    int32_t sqllen;
    int64_t network;
    int64_t rc;
    std::string out;  // the entry's bytes after a success
  };
  const char* lobData = lob9m.data();
  const std::string lob = i64(static_cast<int64_t>(lob9m.size())) + bytes(&lobData, 8);
  const char* small = "xyz";
  const std::string lobSmall = i64(3) + bytes(&small, 8);
  const std::vector<Case> cases = {
      {"integer into smallint overflows", 2, i64(40000), 8, 1, 2, 0, -4, ""},
      {"-32767 fits a smallint", 2, i64(-32767), 8, 1, 2, 0, 0, i16(-32767)},
      {"smallint of length 4", 2, i64(1), 8, 1, 4, 0, -52, ""},
      {"2^31 into an 8-byte integer", 2, i64(2147483648), 8, 2, 8, 0, -4, ""},
      {"2^31 into a double", 2, i64(2147483648), 8, 3, 8, 0, 0, f64(2147483648.0)},
      {"integer into a 4-byte integer", 2, i64(-7), 8, 2, 4, 0, 0, i32(-7)},
      {"integer of length 3", 2, i64(7), 8, 2, 3, 0, -52, ""},
      {"double 1e39 into real", 3, f64(1e39), 8, 15, 4, 0, -4, ""},
      {"double 1e-39 into real", 3, f64(1e-39), 8, 15, 4, 0, 0, f32(0)},
      {"double truncated into integer", 3, f64(-2.9), 8, 2, 8, 0, 0, i64(-2)},
      {"decimal into double", 8, packed("12.34", 0x0A02), 0x0A02, 3, 8, 0, 0, f64(12.34)},
      {"decimal into real", 8, packed("12.34", 0x0A02), 0x0A02, 15, 4, 0, 0, f32(12.34f)},
      {"decimal rounded to the target", 8, packed("12.345", 0x0A03), 0x0A03, 8, 0x0502, 0, 0, "\x01\x23\x5C"},
      {"code 5 as 8", 8, packed("-1.5", 0x0A01), 0x0A01, 5, 0x0301, 0, 0, "\x01\x5D"},
      {"decimal into integer", 8, packed("-41.9", 0x0A01), 0x0A01, 2, 8, 0, 0, i64(-41)},
      {"integer into decimal", 2, i64(123), 8, 8, 0x0502, 0, 0, packed("123", 0x0502)},
      {"integer too large for the decimal", 2, i64(123456), 8, 8, 0x0502, 0, -4, ""},
      {"negative into unsigned", 2, i64(-5), 8, 21, 8, 0, -4, ""},
      {"unsigned", 21, i64(5), 8, 21, 8, 0, 0, i64(5)},
      {"date into char", 4, dateOf(2026, 12, 31), 6, 6, 12, 0, 0, "31.12.2026  "},
      {"date into date", 4, dateOf(2026, 12, 31), 6, 4, 6, 0, 0, dateOf(2026, 12, 31)},
      {"date into integer", 4, dateOf(2026, 12, 31), 6, 2, 8, 0, -12, ""},
      {"varchar into char", 9, "ab", 2, 6, 5, 0, 0, "ab   "},
      {"varchar into network varchar", 9, "ab", 2, 9, 6, 1, 0, std::string("\x02\x00" "ab\0\0\0\0", 8)},
      {"varchar into varchar", 9, "abc", 3, 9, 2, 0, 0, std::string("\x02\0\0\0" "ab", 6)},
      {"char into char", 6, "abc", 3, 6, 2, 0, 0, "ab"},
      {"char into varchar", 6, "abc", 3, 9, 4, 0, -12, ""},
      {"char into integer", 6, "12", 2, 2, 8, 0, -12, ""},
      {"large object into varchar", 23, lob, 16, 9, 100, 0, -52, ""},
      {"large object into char", 23, lobSmall, 16, 6, 5, 0, 0, std::string("xyz\0\0", 5)},
      {"large object into large object", 23, lobSmall, 16, 23, 16, 0, 0, lobSmall},
      {"unknown value type", 99, i64(1), 8, 2, 8, 0, -11, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string buf(64, '\xAA');
    Sqlda s(1);
    s.var(0)->sqltype = c.target;
    s.var(0)->sqllen = c.sqllen;
    s.var(0)->sqldata = buf.data();
    int16_t ind = 9;
    s.var(0)->sqlind = &ind;
    values v{c.type, c.length, c.value.data()};
    EXPECT_EQ(XFetchFillSqlda(&env_, s.d(), &v, 1, c.network), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(buf.substr(0, c.out.size()), c.out);
      EXPECT_EQ(ind, 0);
    } else if (c.rc == -4) {
      EXPECT_EQ(buf, std::string(64, '\xAA'));  // nothing written
    }
  }

  // NULL: an indicator is needed; an entry without data is skipped.
  Sqlda s(2);
  values v[2] = {{0, 0, nullptr}, {2, 8, nullptr}};
  s.var(0)->sqltype = s.var(1)->sqltype = 2;
  s.var(0)->sqllen = s.var(1)->sqllen = 8;
  EXPECT_EQ(XFetchFillSqlda(&env_, s.d(), v, 2, 0), -188);
  int16_t ind[2] = {0, 7};
  s.var(0)->sqlind = &ind[0];
  s.var(1)->sqlind = &ind[1];
  EXPECT_EQ(XFetchFillSqlda(&env_, s.d(), v, 2, 0), 0);
  EXPECT_EQ(ind[0], -1);
  EXPECT_EQ(ind[1], 0);
}

// A multi-row area of an integer, a varchar(5) and a decimal(7,2).
struct Block {
  explicit Block(int32_t rows) : s(3) {
    s.d()->sqlabc = rows;
    s.var(0)->sqltype = 2;
    s.var(0)->sqllen = 8;
    s.var(1)->sqltype = 9;
    s.var(1)->sqllen = 5;
    s.var(2)->sqltype = 8;
    s.var(2)->sqllen = 0x0702;
  }
  Sqlda s;
};

TEST_F(Fetch, BlockFetch) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 3; i++)
    rows.push_back({i64(i), vc(std::string(static_cast<size_t>(i), 'a')), packed(i == 2 ? "-2.5" : "1.25", 0x0702)});
  const int64_t qd = open({integerT, varcharT | 5, decT(7, 2)}, rows, {{1, 0}});
  Block b(10);
  ASSERT_EQ(block(qd, b.s.d()), 200);
  EXPECT_EQ(b.s.d()->sqlabc, 3);
  // Ten capped at the 3 rows + 1: each array of 4 elements, on 8 bytes.
  const char* base = static_cast<const char*>(x_qeps[qd]->pvBFetchBuff);
  EXPECT_EQ(x_qeps[qd]->cbBFetchBuff, (8 + 32) + (8 + 32) + (8 + 16));
  EXPECT_EQ(reinterpret_cast<const char*>(b.s.var(0)->sqlind), base);
  EXPECT_EQ(b.s.var(0)->sqldata, base + 8);
  EXPECT_EQ(reinterpret_cast<const char*>(b.s.var(1)->sqlind), base + 40);
  EXPECT_EQ(b.s.var(1)->sqldata, base + 48);
  EXPECT_EQ(reinterpret_cast<const char*>(b.s.var(2)->sqlind), base + 80);
  EXPECT_EQ(b.s.var(2)->sqldata, base + 88);
  EXPECT_EQ(bytes(base, 6), i16(0) + i16(-1) + i16(0));
  EXPECT_EQ(bytes(base + 8, 8), i64(1));
  EXPECT_EQ(bytes(base + 24, 8), i64(3));
  EXPECT_EQ(bytes(base + 48, 7), std::string("\x01\x00" "a\0\0\0\0", 7));
  EXPECT_EQ(bytes(base + 56, 7), std::string("\x02\x00" "aa\0\0\0", 7));
  EXPECT_EQ(bytes(base + 88, 12), packed("1.25", 0x0702) + packed("-2.5", 0x0702) + packed("1.25", 0x0702));

  Block again(10);
  EXPECT_EQ(block(qd, again.s.d()), 200);
  EXPECT_EQ(again.s.d()->sqlabc, 0);

  const int64_t empty = open({integerT, varcharT | 5, decT(7, 2)}, {});
  Block none(10);
  EXPECT_EQ(block(empty, none.s.d()), 200);
  EXPECT_EQ(none.s.d()->sqlabc, 0);
}

TEST_F(Fetch, BlockBufferGrowsOnly) {
  std::vector<std::vector<std::string>> rows(6, {i64(1), vc("x"), packed("1", 0x0702)});
  const int64_t qd = open({integerT, varcharT | 5, decT(7, 2)}, rows);
  Block two(2);
  EXPECT_EQ(block(qd, two.s.d()), 0);
  EXPECT_EQ(two.s.d()->sqlabc, 2);
  const void* kept = x_qeps[qd]->pvBFetchBuff;
  const int64_t size = x_qeps[qd]->cbBFetchBuff;
  Block one(1);
  EXPECT_EQ(block(qd, one.s.d()), 0);
  EXPECT_EQ(x_qeps[qd]->pvBFetchBuff, kept);
  EXPECT_EQ(x_qeps[qd]->cbBFetchBuff, size);
  Block four(4);
  EXPECT_EQ(block(qd, four.s.d()), 200);  // rows 4 to 6, then the end
  EXPECT_EQ(four.s.d()->sqlabc, 3);
  EXPECT_GT(x_qeps[qd]->cbBFetchBuff, size);
}

TEST_F(Fetch, SelectIntoOneRowAndTheDescriptorReleased) {
  struct Case {
    size_t rows;
    int64_t rc;
  };
  for (const Case& c : {Case{0, 100}, Case{2, -811}, Case{1, 0}}) {
    SCOPED_TRACE(c.rows);
    ApiPlanScript s;
    s.outs = {integerT};
    s.names = {"A"};
    for (size_t i = 0; i < c.rows; i++) s.rows.push_back({i64(static_cast<int64_t>(40 + i))});
    apiPlanScript(s);
    IntOut out;
    EXPECT_EQ(selectInto(out.s.d()), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(out.v, 40);
    }
    EXPECT_EQ(masks_[0] | masks_[1], 0u);
    EXPECT_EQ(apiOpenQueries(&env_), 0);
  }
}

TEST_F(Fetch, DescribeTableRunsOnlyATableReference) {
  DdNeighbours& n = ddNeighbours();
  n.dispatch = [this](envblock* env, const char* text) {
    script({}, {integerT, characterT | 10});
    // The real parser and analysis read the statement of the existing table.
    const bool real = strcmp(text, "select * from \"SALES\".\"T\"") == 0;
    const int64_t qd = new_internal_WdbPrepareVar(env, real ? text : "select a from t", nullptr);
    new_internal_xexecvar(env, qd, nullptr, 0);
    return qd;
  };
  user_.lDuration = 30;
  const std::string longName = std::string(128, 'S') + "." + std::string(128, 'T') + std::string(43, 'X');
  struct Case {
    std::string name;
    std::string statement;
  };
  const std::vector<Case> good = {
      {"SALES.T", "select * from \"SALES\".\"T\""},
      {"\"sales\".\"T x\"", "select * from \"sales\".\"T x\""},
      {"  T  ", "select * from \"T\""},
      {"\"a\"\"b\"", "select * from \"a\"\"b\""},
      {longName, "select * from \"" + std::string(128, 'S') + "\".\"" + std::string(128, 'T') + "\""},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.name);
    n.statements.clear();
    Sqlda out(4);
    EXPECT_EQ(describeTable(c.name, out.d()), 2);
    EXPECT_EQ(out.d()->sqld, 2);
    EXPECT_STREQ(out.var(1)->sqlname, "B");
    ASSERT_EQ(n.statements.size(), 1u);
    EXPECT_EQ(n.statements[0].text, c.statement);
    EXPECT_EQ(n.statements[0].sysman, 0);  // the session's own rights
    EXPECT_EQ(n.statements[0].lDuration, 0);
    EXPECT_EQ(n.statements[0].explainOnly, 0);
    EXPECT_EQ(n.statements[0].quiet, 1);
    EXPECT_EQ(user_.lDuration, 30);
    EXPECT_EQ(masks_[0] | masks_[1], 0u);
  }
  {
    // A varchar name: its length word, never past the entry.
    n.statements.clear();
    std::string buf = i32(1000) + "SALES.T";
    Sqlda table(1), out(4);
    table.var(0)->sqltype = 9;
    table.var(0)->sqllen = 7;
    table.var(0)->sqldata = buf.data();
    Req q(EngApiDesctableCmd);
    q.r.q.pstSqlda = table.d();
    q.r.q.pstSqlda2 = out.d();
    EXPECT_EQ(q.r.run(), 2);
    ASSERT_EQ(n.statements.size(), 1u);
    EXPECT_EQ(n.statements[0].text, "select * from \"SALES\".\"T\"");
  }
  {
    // With security on, a user holding nothing on the table: the analysis's
    // privilege error, and no descriptor left.
    n.statements.clear();
    n.dispatch = [](envblock* env, const char* text) {
      env->secuoff = 0;
      return new_internal_WdbPrepareVar(env, text, nullptr);
    };
    const int64_t savedId = user_.userID;
    user_.userID = 7;
    Sqlda out(4);
    EXPECT_EQ(describeTable("SALES.T", out.d()), -91);
    EXPECT_EQ(n.statements.size(), 1u);
    EXPECT_EQ(masks_[0] | masks_[1], 0u);
    user_.userID = 5;  // the schema's owner
    EXPECT_EQ(describeTable("SALES.T", out.d()), 2);
    user_.userID = savedId;
  }
  for (const char* bad : {"T where 1=(select count(*) from system.authorizations)", "T; drop table T", "a.b.c",
                          "\"open", "", "1T", "S.", "\"\""}) {
    SCOPED_TRACE(bad);
    n.statements.clear();
    Sqlda out(4);
    EXPECT_EQ(describeTable(bad, out.d()), -20);
    EXPECT_EQ(standinLastCond().sqlstate, "42000");
    EXPECT_TRUE(n.statements.empty());
  }
  n.dispatch = nullptr;
}

// ---- Super fetch ----

struct Stream {
  std::vector<std::string> packets;  // each without its 10 free bytes
  int64_t stopAfter = 0;             // answer -1 on this call (from 1)
  std::atomic<int64_t> calls{0};
  int64_t writers = 0;  // writer threads alive at the first call
};

int64_t threads();

int64_t collect(void* caller, int64_t, int64_t bytes, char* buffer) {
  auto* s = static_cast<Stream*>(caller);
  if (s->calls == 0) s->writers = threads();
  s->packets.emplace_back(buffer + SUPERFETCH_HEADER, static_cast<size_t>(bytes - SUPERFETCH_HEADER));
  return ++s->calls == s->stopAfter ? -1 : 0;
}

// Live writer threads (by their name).
int64_t threads() {
  int64_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
      if (FILE* f = fopen(path.c_str(), "r")) {
        char name[32] = {};
        if (fgets(name, sizeof name, f) && strncmp(name, "SuperFetch", 10) == 0) n++;
        fclose(f);
      }
    }
    closedir(d);
  }
  return n;
}

TEST_F(Fetch, SuperFetchTexts) {
  const std::vector<WdbDataType> outs = {integerT, double_floatT, floatT, decT(7, 3), characterT | 5,
                                         varcharT | 4, smallintT, integerT};
  std::vector<std::vector<std::string>> rows = {
      {i64(-42), f64(1.5), f32(0.25f), packed("12.500", 0x0703), "ab   ", vc("xy"), i16(7), i64(0)},
      {i64(1), f64(2), f32(1), packed("3.000", 0x0703), "     ", vc(""), i16(-1), i64(0)},
      {i64(2), f64(0), f32(0), packed("0.000", 0x0703), "a b  ", vc("z"), i16(0), i64(0)},
  };
  const int64_t before = threads();
  ASSERT_EQ(before, 0);
  for (const char* nullText : {static_cast<const char*>(nullptr), "NULL"}) {
    const int64_t qd = open(outs, rows, {{0, 7}, {1, 7}, {2, 7}});
    Stream s;
    EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullText, &s, collect), 0);
    ASSERT_EQ(s.packets.size(), 1u);
    const std::string null = nullText ? std::string("NULL") + '\0' : std::string("\x7F\0", 2);
    const std::string want = std::string("-42\0", 4) + std::string(20, ' ') + "1.5" + '\0' + std::string(10, ' ') +
                             "0.25" + '\0' + "12.5" + '\0' + "ab" + '\0' + "xy" + '\0' + "7" + '\0' + null +  //
                             "1" + '\0' + std::string(22, ' ') + "2" + '\0' + std::string(13, ' ') + "1" + '\0' +
                             "3" + '\0' + " " + '\0' + '\0' + "-1" + '\0' + null +  //
                             "2" + '\0' + std::string(22, ' ') + "0" + '\0' + std::string(13, ' ') + "0" + '\0' +
                             "0" + '\0' + "a b" + '\0' + "z" + '\0' + "0" + '\0' + null;
    EXPECT_EQ(s.packets[0], want);
    EXPECT_EQ(s.writers, 1);
    EXPECT_EQ(threads(), before);
  }
  // The maximum rows.
  const int64_t qd = open(outs, rows, {{0, 7}, {1, 7}, {2, 7}});
  Stream s;
  EXPECT_EQ(XApiSuperFetch(&env_, qd, 1, nullptr, &s, collect), 0);
  ASSERT_EQ(s.packets.size(), 1u);
  EXPECT_EQ(s.packets[0].substr(0, 4), std::string("-42\0", 4));
  EXPECT_EQ(std::count(s.packets[0].begin(), s.packets[0].end(), '\0'), 8);
}

TEST_F(Fetch, SuperFetchRealsAsPrintfFormatsThem) {
  const std::vector<double> ds = {1.0 / 3, -1e300, 123456789012345678.0, 0.0001234, -0.0, 1e-310, 42, 1e15, 1e16};
  std::vector<std::vector<std::string>> rows;
  std::string want;
  char text[64];
  for (double d : ds) {
    const float f = std::fabs(d) < 1e38 ? static_cast<float>(d) : 1.5f;
    rows.push_back({f64(d), f32(f)});
    snprintf(text, sizeof text, "%23.15g", d);
    want += std::string(text) + '\0';
    snprintf(text, sizeof text, "%14.6g", static_cast<double>(f));
    want += std::string(text) + '\0';
  }
  const int64_t qd = open({double_floatT, floatT}, rows);
  Stream s;
  EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullptr, &s, collect), 0);
  ASSERT_EQ(s.packets.size(), 1u);
  EXPECT_EQ(s.packets[0], want);
}

TEST_F(Fetch, SuperFetchLargeRowsStopAndCancel) {
  // Nine rows of 4 MiB fill more than one buffer.
  const std::string big(4 * 1024 * 1024, 'q');
  const WdbDataType bigT = characterT | static_cast<WdbDataType>(big.size());
  const std::vector<std::vector<std::string>> rows(9, {big});
  const int64_t before = threads();
  ASSERT_EQ(before, 0);
  {
    const int64_t qd = open({bigT}, rows);
    Stream s;
    EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullptr, &s, collect), 0);
    ASSERT_EQ(s.packets.size(), 2u);
    EXPECT_EQ(s.packets[0].size() + s.packets[1].size(), 9 * (big.size() + 1));
    apiFreeQep(&env_, qd, 0);
  }
  {
    const int64_t qd = open({bigT}, rows);
    Stream s;
    s.stopAfter = 1;
    EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullptr, &s, collect), 0);
    EXPECT_EQ(s.packets.size(), 1u);
    apiFreeQep(&env_, qd, 0);
  }
  {
    // A row longer than a buffer (nine columns of the one 4 MiB output): the
    // fill buffer doubles and the row arrives whole.
    ApiPlanScript p;
    p.outs = {bigT, integerT};
    p.columns = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    p.rows = {{big, i64(5)}};
    apiPlanScript(p);
    const int64_t qd = prepare("select a from t");
    ASSERT_GE(qd, 0);
    ASSERT_EQ(request(EngApiExecvarCmd, qd), qd);
    Stream s;
    EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullptr, &s, collect), 0);
    ASSERT_EQ(s.packets.size(), 1u);
    std::string want;
    for (int i = 0; i < 9; i++) want += big + '\0';
    EXPECT_TRUE(s.packets[0] == want + "5" + '\0');
    apiFreeQep(&env_, qd, 0);
  }
  {
    ThreadInfo t{};
    env_.pstThisThread = &t;
    t.iUserState.store(2);
    const int64_t qd = open({integerT}, {{i64(1)}});
    Stream s;
    EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullptr, &s, collect), 0);
    EXPECT_TRUE(s.packets.empty());
    env_.pstThisThread = nullptr;
  }
  EXPECT_EQ(threads(), before);
}

std::atomic<int> allocCalls{0};
std::atomic<int> failAt{0};
void* failingAlloc(size_t n) { return ++allocCalls == failAt ? nullptr : malloc(n); }

TEST_F(Fetch, SuperFetchAllocationFailures) {
  struct Case {
    int failAt;
    int64_t rc;
  };
  const int64_t before = threads();
  ASSERT_EQ(before, 0);
  // The descriptor, the indicators, the data area, the first and second buffer.
  for (const Case& c : {Case{1, -10}, Case{2, -10}, Case{3, -10}, Case{4, -50}, Case{5, -50}}) {
    SCOPED_TRACE(c.failAt);
    const int64_t qd = open({integerT}, {{i64(1)}});
    allocCalls = 0;
    failAt = c.failAt;
    XApiSuperFetchSetAlloc(failingAlloc);
    Stream s;
    EXPECT_EQ(XApiSuperFetch(&env_, qd, 0, nullptr, &s, collect), c.rc);
    XApiSuperFetchSetAlloc(nullptr);
    EXPECT_TRUE(s.packets.empty());
    EXPECT_EQ(threads(), before);
  }
}

TEST_F(Fetch, SuperFetchThroughTheDispatch) {
  const int64_t qd = open({integerT}, {{i64(9)}, {i64(10)}});
  Stream s;
  Req q(EngApiSuperFetchCmd, qd);
  q.r.q.pvData1 = reinterpret_cast<void*>(&collect);
  q.r.q.pvData2 = &s;
  EXPECT_EQ(q.r.run(), 0);
  ASSERT_EQ(s.packets.size(), 1u);
  EXPECT_EQ(s.packets[0], std::string("9\0" "10\0", 5));

  // A fetch that raises ends the stream with -1.
  ApiPlanScript p;
  p.outs = {integerT};
  p.rows = {{i64(1)}};
  p.failRun = -77;
  apiPlanScript(p);
  const int64_t failing = prepare("select a from t");
  ASSERT_GE(failing, 0);
  x_qeps[failing]->sFlags |= QEP_FLAG_OPENED;  // as a run would leave it
  Stream f;
  EXPECT_EQ(XApiSuperFetch(&env_, failing, 0, nullptr, &f, collect), -1);
  EXPECT_TRUE(f.packets.empty());
  EXPECT_EQ(threads(), 0);
}

}  // namespace
