// The engine API end to end against the fake peer: a query with a client
// row limit fetched in every direction, the entry frame's rules for the
// communication area, and what the entries refuse before sending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/tests/api_peer_helpers.h"

namespace {

class EngApi : public ApiPeerTest {
 protected:
  // Fetches into the target's rows; the values delivered.
  int32_t fetch(uint32_t query, uint32_t direction, int64_t row, uint32_t rows, std::vector<int32_t>* got) {
    got->clear();
    int32_t result = EngApiFetch(&ca, query, target.get(), direction, row, rows);
    for (int32_t i = 0; i < target->sqlrows; ++i) got->push_back(values[i]);
    return result;
  }
  void SetUp() override {
    ApiPeerTest::SetUp();
    target->sqln = 1;
    target[0].sqltype = CORVANE_TYPE_INTEGER;
    target[0].sqllen = 4;
    target[0].sqldata = values;
    target[0].sqlind = indicators;
  }
  Area target{1};
  int32_t values[32] = {};
  int32_t indicators[32] = {};
};

// What a streamed fetch's callback saw; each stream test resets it.
struct Streamed {
  int32_t calls = 0;
  int32_t stopAt = -1;  // the call that answers stop
  int32_t session = 0;
  int32_t statement = 0;
  int32_t running = 0;  // the session's running command during the stream
  std::vector<std::string> values;
};
Streamed streamed;

int32_t collect(int32_t session, int32_t statement, int32_t columns, int32_t rows, const char* first) {
  ++streamed.calls;
  streamed.session = session;
  streamed.statement = statement;
  if (CliSession* s = CliSessionFind(session)) streamed.running = s->RunningCommand.load();
  for (int32_t i = 0; i < rows * columns; ++i, first += std::strlen(first) + 1) streamed.values.emplace_back(first);
  return streamed.calls == streamed.stopAt ? 0 : 1;
}

// A server that streams (4.3), a two-column query 5, then `more`.
FakeScript streamingQuery(std::vector<std::vector<uint8_t>> more) {
  std::vector<std::vector<uint8_t>> answers = {
      StatementReply(23, 5, 0, 2, -1),
      DescriptionReply(27, {{CORVANE_TYPE_VARCHAR, 20, "A"}, {CORVANE_TYPE_VARCHAR, 20, "B"}})};
  answers.insert(answers.end(), more.begin(), more.end());
  answers.insert(answers.begin(), SimpleReply(EngApiLoginCmd, 0, "", 4242));
  FakeScript s = Serving(answers);
  s.greeting.numbers[1] = 3;
  return s;
}

std::string Texts(std::initializer_list<const char*> texts) {
  std::string body;
  for (const char* t : texts) body += std::string(t) + '\0';
  return body;
}

TEST_F(EngApi, QueryWithClientLimitInEveryDirection) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, -1), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         MultiRowReply(35, CORVANE_TYPE_INTEGER, Range(1, 10), 200), SimpleReply(1, 0),
                         SimpleReply(8, 0), SimpleReply(56, 0)})});
  login(peer, "APITrace=3\nCOMMTrace=3\n");
  int32_t query = EngApiCommand(&ca, "SELECT * FROM t LIMIT 10");
  ASSERT_GE(query, 100) << ca.szError;
  EXPECT_EQ(ca.nColumns, 1);
  EXPECT_EQ(ca.Function, 1);
  EXPECT_EQ(ca.Autocommit, 2);
  std::vector<int32_t> got;
  auto q = static_cast<uint32_t>(query);
  EXPECT_EQ(fetch(q, 3, 0, 1, &got), -10000);
  EXPECT_STREQ(ca.szError, "Unknown number of rows in resultset");
  EXPECT_EQ(fetch(q, 4, 0, 1, &got), -10000);
  EXPECT_STREQ(ca.szError, "Position starts at 1");
  struct Step {
    uint32_t direction;
    int64_t row;
    uint32_t rows;
    int32_t result;
    std::vector<int32_t> values;
  } steps[] = {
      {0, 0, 3, 0, {1, 2, 3}}, {1, 0, 1, 0, {2}},  {2, 0, 1, 0, {1}},           {3, 0, 1, 0, {10}},
      {4, 7, 1, 0, {7}},       {5, -2, 1, 0, {5}}, {0, 0, 20, 0, {6, 7, 8, 9, 10}}, {0, 0, 1, 100, {}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(fetch(q, s.direction, s.row, s.rows, &got), s.result) << s.direction << " " << ca.szError;
    EXPECT_EQ(got, s.values) << s.direction << " " << s.row;
  }
  // Commands of the archive server only never leave the client.
  EXPECT_EQ(EngApiPrepareFetch(&ca, q), -10002);
  char buffer[16];
  EXPECT_EQ(EngApiGetData(&ca, query, "id", 2, 0, buffer, sizeof buffer), -10002);
  EXPECT_EQ(EngApiQend(&ca, q), 0) << ca.szError;
  EXPECT_EQ(EngApiCommit(&ca), 0) << ca.szError;
  EXPECT_EQ(EngApiLogout(&ca), 0) << ca.szError;
  EXPECT_EQ(EngApiCommit(&ca), -10000);
  EXPECT_STREQ(ca.szError, "Invalid receipt");
  auto sent = packets(peer);
  EXPECT_EQ(Commands(sent), (std::vector<int>{55, 23, 27, 35, 1, 8, 56}));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(PacketHas(sent[1], std::string("SELECT * FROM t ") + '\0'));
  EXPECT_FALSE(PacketHas(sent[1], "LIMIT"));
  EXPECT_EQ(PacketField(sent[3].raw, 32, 2), 10u);  // the block never asks past the limit
  EXPECT_EQ(PacketField(sent[3].raw, 18, 8), 0u);   // from the next row
  for (const char* name : {"api.trc", "comm.trc"}) {
    std::string text = trace(name);
    EXPECT_NE(text.find("SELECT * FROM t"), std::string::npos) << name;
    EXPECT_EQ(text.find("pw-Distinct9"), std::string::npos) << name;
  }
}

TEST_F(EngApi, PreparedQueryExecutedWithAParameterRow) {
  FakePeer peer({script({PrepareVarReply(5, 1, {{CORVANE_TYPE_INTEGER, 4, ""}}),
                         DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}), StatementReply(24, 5, 0, 1, 2),
                         MultiRowReply(35, CORVANE_TYPE_INTEGER, {7, 8}, 200)})});
  login(peer);
  int32_t query = EngApiPrepare(&ca, "SELECT a FROM t WHERE b = ?");
  ASSERT_GE(query, 100) << ca.szError;
  EXPECT_EQ(ca.nParameters, 1);
  EXPECT_EQ(ca.nColumns, 1);
  Area parameters(1);
  int32_t value = 5;
  parameters->sqld = 1;
  parameters->sqlrows = 1;
  parameters[0].sqltype = CORVANE_TYPE_INTEGER;
  parameters[0].sqllen = 4;
  parameters[0].sqldata = &value;
  auto q = static_cast<uint32_t>(query);
  EXPECT_EQ(EngApiExecute(&ca, q, parameters.get()), 0) << ca.szError;
  std::vector<int32_t> got;
  EXPECT_EQ(fetch(q, 0, 0, 5, &got), 0) << ca.szError;
  EXPECT_EQ(got, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 52, 27, 24, 35}));
}

TEST_F(EngApi, AFetchAfterANewLoginRunsTheQueryAgain) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, -1), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}})}),
                 script({StatementReply(23, 0, 0, 0, 0), StatementReply(23, 6, 0, 1, -1),
                         DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         MultiRowReply(35, CORVANE_TYPE_INTEGER, Range(1, 3), 200)})});
  connection = "SessionFailOverMode=session\n";
  login(peer);
  int32_t query = EngApiCommand(&ca, "SELECT a FROM t");
  ASSERT_GE(query, 100) << ca.szError;
  std::vector<int32_t> got;
  // The first connection closes when the block is asked for.
  EXPECT_EQ(fetch(static_cast<uint32_t>(query), 0, 0, 3, &got), 0) << ca.szError;
  EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));
  // The new login replays the time-out the server reported (none) first.
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 23, 27, 55, 23, 23, 27, 35}));
}

TEST_F(EngApi, AStreamedResultReachesTheCallbackThroughTheEntry) {
  streamed = {};
  FakePeer peer({streamingQuery({Joined({DataPacket(Texts({"a1", "b1", "a2", "b2"})), DataPacket(Texts({"a3", "b3"})),
                                         DataPacket(""), SimpleReply(58, 0)})})});
  login(peer, "APITrace=2\n");
  int32_t query = EngApiCommand(&ca, "SELECT a, b FROM t");
  ASSERT_GE(query, 100) << ca.szError;
  EXPECT_EQ(EngApiSuperFetch(&ca, query, "rows", collect), 3) << ca.szError;
  EXPECT_EQ(streamed.values, (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3", "b3"}));
  EXPECT_EQ(streamed.session, 100);
  EXPECT_EQ(streamed.statement, query);
  EXPECT_EQ(ca.Autocommit, 2);
  EXPECT_EQ(streamed.running, EngApiSuperFetchCmd);
  EXPECT_EQ(CliSessionFind(100)->RunningCommand.load(), 0);
  // Refused before anything is sent: an unknown query, a missing callback.
  EXPECT_EQ(EngApiSuperFetch(&ca, query + 1, "rows", collect), -10000);
  EXPECT_STREQ(ca.szError, "Invalid query");
  EXPECT_EQ(EngApiSuperFetch(&ca, query, "rows", nullptr), -10000);
  EXPECT_EQ(EngApiSuperFetch(nullptr, query, "rows", collect), -10000);
  auto sent = packets(peer);
  EXPECT_EQ(Commands(sent), (std::vector<int>{55, 23, 27, 58}));
  EXPECT_TRUE(PacketHas(sent[3], std::string("rows") + '\0'));
  std::string text = trace();
  EXPECT_NE(text.find("Entering EngApiSuperFetch"), std::string::npos);
  EXPECT_NE(text.find("Returning from EngApiSuperFetch\n===========================\n\n\tbExportFetch: 0\n"),
            std::string::npos);
  EXPECT_NE(text.find("- Retcode 3 ("), std::string::npos);
  EXPECT_NE(text.find("- Retcode -10000 (") , std::string::npos);
}

TEST_F(EngApi, ACallbackThatStopsEndsTheStreamAndTheSessionGoesOn) {
  streamed = {};
  streamed.stopAt = 2;
  FakePeer peer({streamingQuery({Joined({DataPacket(Texts({"a1", "b1"})), DataPacket(Texts({"a2", "b2"})),
                                         DataPacket(Texts({"a3", "b3"})), DataPacket(""), SimpleReply(58, 0)}),
                                 SimpleReply(1, 0)})});
  login(peer, "APITrace=1\n");
  int32_t query = EngApiCommand(&ca, "SELECT a, b FROM t");
  ASSERT_GE(query, 100) << ca.szError;
  // The rows of the call that stopped are not counted.
  EXPECT_EQ(EngApiSuperFetch(&ca, query, "rows", collect), 1) << ca.szError;
  EXPECT_EQ(streamed.calls, 2);
  EXPECT_EQ(streamed.values, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
  EXPECT_EQ(EngApiQend(&ca, static_cast<uint32_t>(query)), 0) << ca.szError;
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 23, 27, 58, 1}));
  // The level-1 line keeps 15 characters of the name.
  EXPECT_NE(trace().find(" EngApiSuperFetc ("), std::string::npos);
}

TEST_F(EngApi, CatalogQueryRunsAsAStatement) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, -1), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "N"}}),
                         MultiRowReply(35, CORVANE_TYPE_INTEGER, {3}, 200)})});
  login(peer);
  int32_t query = EngApiCatalog(&ca, 6, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GE(query, 100) << ca.szError;
  std::vector<int32_t> got;
  EXPECT_EQ(fetch(static_cast<uint32_t>(query), 0, 0, 2, &got), 0) << ca.szError;
  EXPECT_EQ(got, (std::vector<int32_t>{3}));
  auto sent = packets(peer);
  EXPECT_EQ(Commands(sent), (std::vector<int>{55, 23, 27, 35}));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(PacketHas(sent[1], "AS PROCEDURE_NAME"));  // the generated text over the catalog tables
}

TEST_F(EngApi, OnlyAQueryLosesItsTrailingLimit) {
  FakePeer peer({script({StatementReply(23, 0, 10002, 0, 7), StatementReply(23, 0, 10002, 0, 0)})});
  login(peer);
  EXPECT_EQ(EngApiCommand(&ca, "DELETE FROM t WHERE a > 0 LIMIT 10"), 0) << ca.szError;
  EXPECT_EQ(ca.nRows, 7);
  EXPECT_EQ(ca.Function, 3);
  EXPECT_EQ(EngApiCommand(&ca, "SELECT * FROM t WHERE a = 'LIMIT 10'"), 0) << ca.szError;
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(PacketHas(sent[1], std::string("DELETE FROM t WHERE a > 0 LIMIT 10") + '\0'));
  EXPECT_TRUE(PacketHas(sent[2], std::string("SELECT * FROM t WHERE a = 'LIMIT 10'") + '\0'));
}

TEST_F(EngApi, TheAreaKeepsItsInputsAndExportFetchOnlyWhereItMeansSomething) {
  settings("APITrace=2\n");
  EXPECT_EQ(EngApiCommit(nullptr), -10000);
  EXPECT_EQ(CliIsInitialized(), 0);
  engapica area{};
  area.bExportFetch = 1;
  area.bLimitTrace = 1;
  area.MaxRows = 9;
  area.Function = 4;
  EXPECT_EQ(EngApiExecute(&area, 100, nullptr), -10000);
  EXPECT_EQ(area.bExportFetch, 0);
  EXPECT_EQ(area.bLimitTrace, 1);
  EXPECT_EQ(area.MaxRows, 9);
  EXPECT_EQ(area.Function, 0);
  area.bExportFetch = 1;
  for (int32_t result : {EngApiCommand(&area, "SELECT 1"), EngApiPrepare(&area, "SELECT 1"),
                         EngApiFetch(&area, 100, nullptr, 0, 0, 1)}) {
    EXPECT_EQ(result, -10000);
    EXPECT_EQ(area.bExportFetch, 1);
  }
  EXPECT_EQ(trace().find("EngApiCommit"), std::string::npos);
  EXPECT_EQ(trace().find("SELECT 1"), std::string::npos);  // bLimitTrace
}

TEST_F(EngApi, AFailedCatalogListIsLeftEmpty) {
  settings("");
  CatalogList list{3, reinterpret_cast<CatalogNode*>(&list)};  // stale content is cleared first
  int32_t odd = 7;
  EXPECT_LT(EngApiGetCatalogs(&ca, "NOSUCH", 0, &list, &odd), 0);
  EXPECT_EQ(list.nCatalogs, 0);
  EXPECT_EQ(list.pFirst, nullptr);
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
}

TEST_F(EngApi, CatalogListOfAnOnDemandServer) {
  FakePeer peer({OnDemandDatabases({"header", "beta", "Alpha", "gamma"})});
  settings("[CONNECTION ODDB]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n");
  CatalogList list{};
  int32_t onDemandFlag = 0;
  EXPECT_EQ(EngApiGetCatalogs(&ca, "oddb", 0, &list, &onDemandFlag), 0) << ca.szError;
  EXPECT_EQ(onDemandFlag, 1);
  ASSERT_EQ(list.nCatalogs, 3);
  std::vector<std::string> names;
  for (CatalogNode* n = list.pFirst; n; n = n->pNext) names.push_back(n->szCatalog);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(EngApiFreeCatalogs(&ca, &list), 0);
  EXPECT_EQ(list.nCatalogs, 0);
  EXPECT_EQ(list.pFirst, nullptr);
  peer.finish();
  EXPECT_EQ(Commands(peer.packets), (std::vector<int>{SkarApiOddbCmd}));
}

TEST_F(EngApi, AfterATlsLoginStatementTextsLeaveTheTrace) {
  FakePeer peer({script({})});
  settings("APITrace=2\n[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n");
  EXPECT_EQ(EngApiCommand(&ca, "SELECT 'before'"), -10000);
  NETINFO n = LoginRecord("main", "bob", "pw");
  n.bSSL = 1;
  EXPECT_LT(EngApiLogin(&ca, &n, 2, nullptr), 0);  // the peer offers no TLS
  peer.stop();
  EXPECT_EQ(EngApiCommand(&ca, "SELECT 'after'"), -10000);
  EXPECT_EQ(EngApiPrepare(&ca, "SELECT 'prepared'"), -10000);
  std::string text = trace();
  EXPECT_NE(text.find("szSQL: SELECT 'before'"), std::string::npos) << text;
  EXPECT_EQ(text.find("after"), std::string::npos);
  EXPECT_EQ(text.find("prepared"), std::string::npos);
}

}  // namespace
