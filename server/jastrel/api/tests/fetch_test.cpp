// Fetch's rules that need no plan: the output conversion table, and the
// statement a table description runs (the fetch paths over real plans are
// plan_test.cpp's).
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
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

using namespace dd_test;
using namespace qd_test;

// Covers two things: XFetchFillSqlda is called directly on hand-built values, and the
// describe-table command is run through the request driver. The conversion test walks a table of
// cases and compares the return code, the bytes written and the indicator. The describe test sets
// the dispatch hook of the shared ddNeighbours() object, so the statement made from a table name
// is recorded and can be compared as text. That hook stays set until the test clears it at its
// end.
std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string i64(int64_t v) { return bytes(&v, 8); }
std::string f64(double v) { return bytes(&v, 8); }
std::string f32(float v) { return bytes(&v, 4); }
std::string i16(int16_t v) { return bytes(&v, 2); }
std::string i32(int32_t v) { return bytes(&v, 4); }
std::string dateOf(int16_t y, int16_t m, int16_t d) {
  const int16_t v[3] = {y, m, d};
  return bytes(v, 6);
}
// The length word holds the digits in its high byte and the decimals in its low byte, so 0x0A02
// means 10 digits, 2 of them decimals. The scratch array is larger than needed; xdecbytes cuts the
// result to the bytes this length takes.
std::string packed(const char* text, int64_t len) {
  uint8_t dec[80] = {};
  EXPECT_EQ(xstodec(text, len, dec), 1) << text;
  return bytes(dec, static_cast<size_t>(xdecbytes(len)));
}

class Fetch : public Qd {
 protected:
  // Passes the name as a char entry, so sqllen alone bounds it and no terminator counts. The
  // request holds only pointers to table and buf, so both must live until run() has returned.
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

TEST_F(Fetch, OutputConversionTable) {
  user_.defdate = 1;  // "dd.mm.yyyy"
  const std::string lob9m(9 * 1024 * 1024, 'x');
  struct Case {
    const char* what;
    int64_t type;         // the value's client type
    std::string value;    // its bytes
    // For a decimal this is the digits-and-decimals word, not a byte count; sqllen below follows
    // the same rule when the target is a decimal.
    int64_t length;
    int16_t target;
    int32_t sqllen;
    int64_t network;
    int64_t rc;
    std::string out;  // the entry's bytes after a success
  };
  const char* lobData = lob9m.data();
  // A large object's value is 16 bytes: the length, then the address of the data. The bytes
  // themselves are not copied, so lob9m has to outlive the loop.
  const std::string lob = i64(static_cast<int64_t>(lob9m.size())) + bytes(&lobData, 8);
  const char* small = "xyz";
  const std::string lobSmall = i64(3) + bytes(&small, 8);
  const char* none = nullptr;
  const std::string lobEmpty = i64(0) + bytes(&none, 8);
  // Four refusals are told apart: -4 for a value out of the target's range, -52 for a length that
  // does not suit, -12 for a pair of types with no conversion, -11 for an unknown value type. Cut
  // text is no error: "abc" into a varchar of 2 gives the length word 2 and "ab". The length word
  // has 4 bytes, or 2 when network is 1. 12.345 into 0x0502 rounds to 12.35, packed as the digits
  // 01235 and the sign nibble C.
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
      {"empty large object into varchar", 23, lobEmpty, 16, 9, 4, 0, 0, std::string(8, '\0')},
      {"unknown value type", 99, i64(1), 8, 2, 8, 0, -11, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 0xAA fill makes untouched bytes visible, and the indicator starts at 9 so that a 0
    // afterwards proves it was written.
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
      // Only the expected bytes are compared, so a case says nothing about what follows them in
      // the buffer.
      EXPECT_EQ(buf.substr(0, c.out.size()), c.out);
      EXPECT_EQ(ind, 0);
    } else if (c.rc == -4) {
      EXPECT_EQ(buf, std::string(64, '\xAA'));  // nothing written
    }
  }

  // NULL: an indicator is needed; an entry without data is skipped.
  Sqlda s(2);
  // Type 0 is the NULL value. Neither entry gets an sqldata, and the first call fails with -188
  // because the NULL has no indicator to go to.
  values v[2] = {{0, 0, nullptr}, {2, 8, nullptr}};
  s.var(0)->sqltype = s.var(1)->sqltype = 2;
  s.var(0)->sqllen = s.var(1)->sqllen = 8;
  EXPECT_EQ(XFetchFillSqlda(&env_, s.d(), v, 2, 0), -188);
  // The second indicator starts at 7: the 0 expected below shows that it is set even though its
  // entry has no data.
  int16_t ind[2] = {0, 7};
  s.var(0)->sqlind = &ind[0];
  s.var(1)->sqlind = &ind[1];
  EXPECT_EQ(XFetchFillSqlda(&env_, s.d(), v, 2, 0), 0);
  EXPECT_EQ(ind[0], -1);
  EXPECT_EQ(ind[1], 0);
}

TEST_F(Fetch, DescribeTableRunsOnlyATableReference) {
  DdNeighbours& n = ddNeighbours();
  // The statement's own answer comes back (its description over a real
  // plan is plan_test.cpp's).
  n.dispatch = [](envblock*, const char*) { return int64_t{-28}; };
  // A limit other than 0, so that the 0 seen inside the statement and the 30 found afterwards
  // prove it was put aside and restored.
  user_.lDuration = 30;
  // The second part has 128 + 43 = 171 characters. The expected statement keeps its first 128, so
  // the X's are dropped without an error, while the first part fits exactly.
  const std::string longName = std::string(128, 'S') + "." + std::string(128, 'T') + std::string(43, 'X');
  struct Case {
    std::string name;
    std::string statement;
  };
  // Each part comes out in double quotes. A quoted name keeps its case, its inner blanks and its
  // doubled quotes; blanks around a plain name go.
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
    EXPECT_EQ(describeTable(c.name, out.d()), -28);
    ASSERT_EQ(n.statements.size(), 1u);
    EXPECT_EQ(n.statements[0].text, c.statement);
    EXPECT_EQ(n.statements[0].sysman, 0);  // the session's own rights
    EXPECT_EQ(n.statements[0].lDuration, 0);
    EXPECT_EQ(n.statements[0].explainOnly, 0);
    EXPECT_EQ(n.statements[0].quiet, 1);
    EXPECT_EQ(user_.lDuration, 30);
    EXPECT_TRUE(qepQdOpenOf(0).empty());
  }
  {
    // A varchar name: its length word, never past the entry.
    n.statements.clear();
    // The length word claims 1000 bytes but sqllen is 7, just the size of "SALES.T"; the statement
    // must therefore be the same as for the plain name.
    std::string buf = i32(1000) + "SALES.T";
    Sqlda table(1), out(4);
    table.var(0)->sqltype = 9;
    table.var(0)->sqllen = 7;
    table.var(0)->sqldata = buf.data();
    Req q(EngApiDesctableCmd);
    q.r.q.pstSqlda = table.d();
    q.r.q.pstSqlda2 = out.d();
    EXPECT_EQ(q.r.run(), -28);
    ASSERT_EQ(n.statements.size(), 1u);
    EXPECT_EQ(n.statements[0].text, "select * from \"SALES\".\"T\"");
  }
  {
    // With security on, a user holding nothing on the table: the analysis's
    // privilege error, and no descriptor left.
    n.statements.clear();
    // This hook hands the statement to the real preparation instead of answering a fixed code, and
    // turns security on just before it.
    n.dispatch = [](envblock* env, const char* text) {
      env->secuoff = 0;
      return new_internal_WdbPrepareVar(env, text, nullptr);
    };
    const int64_t savedId = user_.userID;
    user_.userID = 7;
    Sqlda out(4);
    EXPECT_EQ(describeTable("SALES.T", out.d()), -91);
    EXPECT_EQ(n.statements.size(), 1u);
    EXPECT_TRUE(qepQdOpenOf(0).empty());
    user_.userID = savedId;
  }
  // The name becomes part of a select's text, so whatever is not one or two identifiers has to be
  // refused before a statement is made. The empty statement list below proves that order, not just
  // the code -20.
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

}  // namespace
