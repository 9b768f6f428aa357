// The API trace "api.trc": the level-1 line, the level-2 and level-3 blocks
// of a session's calls against a golden text (times from the replaced
// clock, addresses and the peer's port masked), value lines, and what the
// trace never shows.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "client/tests/api_peer_helpers.h"

namespace {

class ApiTrace : public ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    tz = std::make_unique<EnvScope>("TZ", "UTC");
    tzset();
  }
  void TearDown() override {
    ApiPeerTest::TearDown();
    tz.reset();
    tzset();
  }
  // The trace with addresses and the peer's port masked.
  std::string masked() {
    std::string text = trace(), out;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (size_t i = 0; i < text.size();) {
      size_t n = 0;
      while (i + n < text.size() && hex(text[i + n])) ++n;
      if (n == 16) {
        out += "<address>";
        i += n;
      } else if (text.compare(i, 6, "Port: ") == 0) {
        out += "Port: <port>";
        i += 6;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      } else {
        out.append(text, i, std::max<size_t>(n, 1));
        i += std::max<size_t>(n, 1);
      }
    }
    return out;
  }
  std::unique_ptr<EnvScope> tz;
  FakeClockScope clock;
};

TEST_F(ApiTrace, LevelOneIsOneLinePerCall) {
  settings("APITrace=1\n");
  engapica ca{};
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  EXPECT_EQ(EngApiFetch(&ca, 100, nullptr, 0, 0, 1), -10000);
  EXPECT_EQ(EngApiDescribeColumns(&ca, 100, nullptr), -10000);
  EXPECT_EQ(trace(),
            "Tracing started on 1970-01-01 00:16:40.000\n\n"
            "1970-01-01 00.16.40.000 EngApiFreeCatal (    0.000s)      0.000s elapsed\n"
            "1970-01-01 00.16.40.000 EngApiFetch     (    0.000s)      0.000s elapsed\n"
            "\tRetcode = -10000\n\tState: " + std::string(ca.szSQLState) + "\n\tError: Invalid receipt\n"
            "1970-01-01 00.16.40.000 EngApiDescribeC (    0.000s)      0.000s elapsed\n"
            "\tRetcode = -10000\n\tState: " + std::string(ca.szSQLState) + "\n\tError: Invalid receipt\n");
}

TEST_F(ApiTrace, SessionBlocksAtLevelThree) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, 3), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         MultiRowReply(35, CORVANE_TYPE_INTEGER, Range(41, 3), 200), SimpleReply(1, 0),
                         SimpleReply(38, 0), StatusReply({0, 2})})});
  login(peer, "APITrace=3\n");
  int32_t query = EngApiCommand(&ca, "SELECT a FROM t");
  ASSERT_GE(query, 100) << ca.szError;
  Area target(1);
  int32_t values[2] = {};
  int32_t indicators[2] = {};
  target->sqln = 1;
  target[0].sqltype = CORVANE_TYPE_INTEGER;
  target[0].sqllen = 4;
  target[0].sqldata = values;
  target[0].sqlind = indicators;
  EXPECT_EQ(EngApiFetch(&ca, static_cast<uint32_t>(query), target.get(), 0, 0, 2), 0) << ca.szError;
  EXPECT_EQ(EngApiQend(&ca, static_cast<uint32_t>(query)), 0) << ca.szError;
  // A load of two rows, the second NULL; the answer column gets the row results.
  Area rows(1), answer(1);
  std::snprintf(rows[0].sqlname, sizeof rows[0].sqlname, "A");
  rows[0].sqltype = CORVANE_TYPE_INTEGER;
  rows[0].sqllen = 4;
  int32_t data[2] = {7, 0};
  int32_t nulls[2] = {0, -1};
  rows->sqld = 1;
  EXPECT_EQ(EngApiLoadbegin(&ca, "T", rows.get(), nullptr), 0) << ca.szError;
  rows[0].sqldata = data;
  rows[0].sqlind = nulls;
  rows->sqlrows = 2;
  int16_t results[2] = {};
  answer->sqld = 1;
  answer[0].sqltype = CORVANE_TYPE_SMALLINT;
  answer[0].sqllen = 2;
  answer[0].sqldata = results;
  EXPECT_EQ(EngApiLoaddata(&ca, rows.get(), answer.get()), 0) << ca.szError;
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], -2);
  packets(peer);
  std::string text = masked();
  const std::string file = std::string(CLIENT_FIXTURES) + "/api_trace_session.txt";
  if (std::getenv("CLIENT_WRITE_GOLDEN")) std::ofstream(file) << text;
  EXPECT_EQ(text, ReadFile(file));
}

TEST_F(ApiTrace, ValueLines) {
  settings("APITrace=3\n");
  CliInitialize();
  std::vector<char> chars(300, 'c');
  std::vector<uint8_t> blob(1000, 0xAB);
  int32_t number = 77;
  Area area(5);
  area->sqld = 3;
  area->sqlrows = 1;
  area[0].sqltype = CORVANE_TYPE_CHAR;
  area[0].sqllen = 300;
  area[0].sqldata = chars.data();
  area[1].sqltype = CORVANE_TYPE_BLOB;
  area[1].sqllen = 1000;
  area[1].sqldata = blob.data();
  area[2].sqltype = CORVANE_TYPE_INTEGER;
  area[2].sqllen = 4;
  area[2].sqldata = &number;
  area[2].sqlflags = NULLABLE | SEARCHABLE;
  area[3].sqltype = CORVANE_TYPE_INTEGER;
  area[3].sqldata = &number;
  auto dump = [&] {
    CliTraceLock(CliApiTrace());
    CliApiTraceSqlda(3, area.get(), CORVANE_API_FETCH);
    CliTraceUnlock(CliApiTrace());
  };
  dump();
  CliApiTraceHideDataSet();
  dump();
  std::string text = trace();
  EXPECT_NE(text.find("\t\t" + std::string(256, 'c') + "\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(257, 'c')), std::string::npos);
  std::string hex;
  for (int i = 0; i < 200; ++i) hex += "ab";
  EXPECT_NE(text.find("\t\t" + hex + "\n"), std::string::npos);
  EXPECT_EQ(text.find(hex + "ab"), std::string::npos);
  EXPECT_NE(text.find("\tsqlflags: NULLABLE | SEARCHABLE\n"), std::string::npos);
  EXPECT_EQ(text.find("sqlvar: 3"), std::string::npos);  // sqld 3 of sqln 5: three entries
  EXPECT_NE(text.find("sqlvar: 2"), std::string::npos);
  // After a TLS login character values are hidden, numbers are not.
  size_t second = text.rfind("sqlvar: 0");
  EXPECT_NE(text.find("\t\t******\n", second), std::string::npos);
  EXPECT_NE(text.find("\t\t77\n", second), std::string::npos);
}

TEST_F(ApiTrace, NoPasswordLiteralReachesATrace) {
  FakePeer peer({script({StatementReply(23, 0, 0, 0, 0)})});
  login(peer, "APITrace=3\nCOMMTrace=3\n");
  EXPECT_EQ(EngApiCommand(&ca, "CREATE USER u PASSWORD 'Sekr3t-literal'"), 0) << ca.szError;
  packets(peer);
  for (const char* name : {"api.trc", "comm.trc"}) {
    std::string text = trace(name);
    EXPECT_EQ(text.find("Sekr3t-literal"), std::string::npos) << name;
    EXPECT_EQ(text.find("pw-Distinct9"), std::string::npos) << name;
    EXPECT_NE(text.find("PASSWORD '******'"), std::string::npos) << name;
  }
}

}  // namespace
