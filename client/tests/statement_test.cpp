// Statements against the fake peer: descriptions and fetch-block sizing,
// parameter arrays row by row, and the client files a server asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/support_helpers.h"
#include "client/tests/wire_helpers.h"

namespace {

struct Column {
  int type;
  int len;
  const char* name;
};

// A DESCRIBECOLUMNS (or DESCRIBEPARAMETERS) reply describing `columns`.
std::vector<uint8_t> describeReply(int32_t protocol, int32_t command, const std::vector<Column>& columns,
                                   int32_t reported = -1) {
  ReplyFixed f;
  f.command = command;
  f.present[3] = true;
  f.controls[5] = 0x12;
  WireBuilder b = StartReply(protocol, false, f);
  auto n = static_cast<uint16_t>(columns.size());
  ReplyResults(&b, protocol, "", 0, n, 0, 0, 0);
  b.zeros(8).u32(0).u16(n).u16(reported < 0 ? n : static_cast<uint16_t>(reported));
  for (const Column& c : columns) {
    if (protocol >= 3) b.u16(0).u16(c.type).u32(c.len); else b.u16(c.type).u16(c.len);
    b.text(c.name);
  }
  return b.finish(protocol);
}

// The iInteger2 a request carried (protocol 4, little-endian).
int16_t integer2(const FakePacket& p) { return static_cast<int16_t>(PacketField(p.raw, 32, 2)); }

using Statement = StatementPeerTest;

TEST_F(Statement, DescribeSizesTheFetchBuffer) {
  std::vector<Column> columns = {{8, 0x502, "D52"}, {8, 0x505, "D55"}, {9, 10, "V"}, {11, 28, "TS"}};
  FakePeer peer({Serving({describeReply(4, 27, columns)})});
  connect(peer);
  ASSERT_EQ(CliDescribe(&ca, session, statement, 0, 4, 0), 0);
  EXPECT_EQ(statement->RowSize, 7 + 8 + 16 + 28);
  EXPECT_EQ(statement->RowsPerBlock, 524288 / 59);
  ASSERT_NE(statement->Output, nullptr);
  EXPECT_EQ(statement->Output->sqld, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(statement->Output->sqlvar[i].sqldata, nullptr);
    EXPECT_NE(statement->Output->sqlvar[i].sqlind, nullptr);
  }
  EXPECT_EQ(statement->Parameters, nullptr);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 27);
  EXPECT_EQ(sent[0].queryId, 5);
}

TEST_F(Statement, RowsPerBlockFollowBufferLimitsAndOldProtocols) {
  struct Case {
    int32_t protocol;
    Column column;
    int32_t fetchBuffer, fetchRows;
    int64_t rowLimit;
    int32_t rows;
  } cases[] = {
      {4, {6, 300, "C"}, 1000, 0, 0, 3},
      {4, {6, 300, "C"}, 1000, 0, 2, 2},
      {4, {2, 4, "I"}, 524288, 100000, 0, 65535},
      {3, {23, 20, "B"}, 524288, 0, 0, 1},
      {4, {23, 20, "B"}, 524288, 0, 0, 524288 / 24},
  };
  for (const Case& c : cases) {
    FakeScript script = Serving({describeReply(c.protocol, 27, {c.column})});
    script.greeting.version = static_cast<uint8_t>(c.protocol);
    FakePeer peer({script});
    connect(peer);
    session->FetchBufferSize = c.fetchBuffer;
    session->FetchRows = c.fetchRows;
    ASSERT_EQ(CliDescribe(&ca, session, statement, 0, 1, c.rowLimit), 0) << ca.szError;
    EXPECT_EQ(statement->RowsPerBlock, c.rows) << c.column.name << " " << c.protocol;
    packets(peer);
    CliSessionFree(session);
    session = nullptr;
  }
}

TEST_F(Statement, DescribeRefusals) {
  {
    FakePeer peer({Serving({describeReply(4, 27, {{99, 4, "X"}})})});
    connect(peer);
    EXPECT_EQ(CliDescribe(&ca, session, statement, 0, 1, 0), -10000);
    EXPECT_STREQ(ca.szError, "Invalid server datatype (column 0)");
    packets(peer);
  }
  // DESCRIBE FORCE without DESCRIBE: never asks.
  session->bDescribeForce = 1;
  EXPECT_EQ(CliDescribe(&ca, session, statement, 0, 2, 0), -10002);
}

TEST_F(Statement, DescribeAsksForParameters) {
  // The count asked with room for one entry, then both entries.
  FakePeer peer({Serving({describeReply(4, 53, {{2, 4, "P"}}, 2),
                          describeReply(4, 53, {{2, 4, "P"}, {1, 2, "Q"}})})});
  connect(peer);
  ASSERT_EQ(CliDescribe(&ca, session, statement, -1, 0, 0), 0) << ca.szError;
  ASSERT_NE(statement->Parameters, nullptr);
  EXPECT_EQ(statement->PreparedParameters, 2);
  EXPECT_EQ(statement->Parameters->sqlvar[1].sqltype, 1);
  EXPECT_EQ(statement->Output, nullptr);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, 53);
  EXPECT_EQ(sent[1].command, 53);
}

// A statement prepared with one INTEGER parameter.
void prepareInteger(CliStatement* statement) {
  statement->Parameters = CliSqldaAlloc(1);
  statement->Parameters->sqld = 1;
  statement->Parameters->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
  statement->Parameters->sqlvar[0].sqllen = 4;
  statement->PreparedParameters = 1;
}

TEST_F(Statement, ParameterRowsReportEveryFailedRow) {
  FakePeer peer({Serving({SimpleReply(24, 0), SimpleReply(24, -204, "no such table"), SimpleReply(24, 0)})});
  connect(peer);
  prepareInteger(statement);
  Area given(1);
  int32_t values[3] = {11, 22, 33};
  int32_t indicators[3] = {0, 0, 0};
  int32_t statuses[3] = {9, 9, 9};
  given->sqld = 1;
  given->sqlrows = 3;
  given[0].sqltype = CORVANE_TYPE_INTEGER;
  given[0].sqllen = 4;
  given[0].sqldata = values;
  given[0].sqlind = indicators;
  EXPECT_EQ(CliExecuteParamSets(&ca, session, statement, EngApiExecvarCmd, given.get(), statuses), 0);
  EXPECT_EQ(std::vector<int32_t>(statuses, statuses + 3), (std::vector<int32_t>{1, -1, 1}));
  EXPECT_STREQ(ca.szSQLState, "01S01");
  EXPECT_NE(std::strstr(ca.szError, "1 of 3 rows failed"), nullptr) << ca.szError;
  EXPECT_NE(std::strstr(ca.szError, "no such table"), nullptr) << ca.szError;
  EXPECT_EQ(statement->Parameters->sqlvar[0].sqldata, nullptr);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].command, 24);
    const std::string value(reinterpret_cast<const char*>(&values[i]), 4);
    EXPECT_NE(std::search(sent[i].raw.begin(), sent[i].raw.end(), value.begin(), value.end()), sent[i].raw.end());
  }
}

TEST_F(Statement, ParameterRowsRefusedBeforeSending) {
  ASSERT_EQ(CliSessionCreate(&session), 0);
  ASSERT_EQ(CliStatementCreate(session, &statement), 0);
  prepareInteger(statement);
  int32_t values[2] = {1, 2};
  struct Case {
    int type, len, rows;
    bool columns;
    const char* message;
  } cases[] = {
      {CORVANE_TYPE_SMALLINT, 2, 1, false, "Wrong datatype for parameter 0"},
      {CORVANE_TYPE_INTEGER, 8, 1, false, "Wrong length for parameter 0"},
      {CORVANE_TYPE_INTEGER, 4, 2, true, "Single resultset supported only"},
      {CORVANE_TYPE_INTEGER, 4, 0, false, "Invalid number of rows"},
  };
  for (const Case& c : cases) {
    Area given(1);
    given->sqld = 1;
    given->sqlrows = c.rows;
    given[0].sqltype = c.type;
    given[0].sqllen = c.len;
    given[0].sqldata = values;
    if (c.columns) {
      statement->Output = CliSqldaAlloc(1);
      statement->Output->sqld = 1;
    }
    engapica own{};
    EXPECT_EQ(CliExecuteParamSets(&own, session, statement, EngApiExecvarCmd, given.get(), nullptr), -10000);
    EXPECT_STREQ(own.szError, c.message);
    CliSqldaFree(statement->Output, 1);
    statement->Output = nullptr;
  }
  Area two(2);
  two->sqld = 2;
  two->sqlrows = 1;
  EXPECT_EQ(CliExecuteParamSets(&ca, session, statement, EngApiExecvarCmd, two.get(), nullptr), -10000);
  EXPECT_STREQ(ca.szError, "Parameters don't match");
}

class FileSend : public Statement {
 protected:
  // The server's request for `path` after a COMMAND.
  int32_t answer(const std::string& path) {
    request = CliQueryValues{};
    request.Command = EngApiCommandCmd;
    request.iInteger2 = 10;
    requested = path;
    request.szString2 = requested.data();
    return CliFileSend(&ca, session, statement, &request, 0);
  }
  TempDir dir;
  CliQueryValues request{};
  std::string requested;
};

TEST_F(FileSend, NamedFileTravelsInPieces) {
  std::string path = dir.file("data.txt");
  std::string content(2 * 1048576 + 12345, 0);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  std::ofstream(path, std::ios::binary) << content;
  FakePeer peer({Serving({SimpleReply(23, 0), SimpleReply(23, 0), SimpleReply(23, 0), SimpleReply(23, 0)})});
  connect(peer);
  statement->text = "COPY t FROM '" + path + "'";
  EXPECT_EQ(answer(path), 0);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 4u);
  std::string arrived;
  size_t pieces[3] = {1048576, 1048576, 12345};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PacketField(sent[i].raw, 58, 4), pieces[i]);  // cbData2
    arrived.append(sent[i].raw.end() - static_cast<long>(pieces[i]), sent[i].raw.end());
  }
  EXPECT_TRUE(arrived == content);
  EXPECT_EQ(integer2(sent[3]), 0);
  EXPECT_EQ(PacketField(sent[3].raw, 58, 4), 0u);
}

TEST_F(FileSend, MissingAndUnnamedFiles) {
  std::string secret = dir.file("secret.key");
  std::ofstream(secret) << "key";
  std::string missing = dir.file("missing.txt");
  FakePeer peer({Serving({SimpleReply(23, 0), SimpleReply(23, 0), SimpleReply(23, 0)})});
  connect(peer);
  statement->text = "COPY t FROM '" + missing + "'";
  EXPECT_EQ(answer(missing), 0);
  EXPECT_EQ(answer(secret), 0);
  EXPECT_NE(std::strstr(ca.szMessage, "refused"), nullptr);
  session->bNoFileSend = 1;
  statement->text = "COPY t FROM '" + secret + "'";
  EXPECT_EQ(answer(secret), 0);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(integer2(sent[0]), -2);
  EXPECT_EQ(integer2(sent[1]), -3);
  EXPECT_EQ(integer2(sent[2]), -3);
  for (const FakePacket& p : sent) EXPECT_EQ(PacketField(p.raw, 58, 4), 0u);
}

}  // namespace

namespace {

TEST_F(Statement, CatalogQueriesRunAsCommands) {
  struct Case {
    const char* user;
    int32_t function, param1;
    const char* expected;
    int32_t view;
  } cases[] = {
      {"dba", 9, 0x10, "FROM system.schemas S, system.tables T", 2},
      {"ann", 9, 0x10, "FROM public.schemas S, public.tables T", 1},
      {"ann", 3, 0, "WHERE t.tableid <> t.tableid", 1},
  };
  for (const Case& c : cases) {
    FakePeer peer({Serving({SimpleReply(23, 0)})});
    connect(peer);
    std::strcpy(session->szUID, c.user);
    std::strcpy(session->szCatalog, "sales");
    CliCatalogInfo info{};
    info.Function = c.function;
    info.iParam1 = c.param1;
    info.szParam[2] = "orders";
    EXPECT_EQ(CliCatalogQuery(&ca, session, statement, &info), 0) << ca.szError;
    EXPECT_EQ(statement->CatalogKind, c.function);
    EXPECT_EQ(session->CatalogView, c.view);
    auto sent = packets(peer);
    // CATALOG is served by no server: only the COMMAND travels, Integer1 = 1.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 23);
    EXPECT_EQ(PacketField(sent[0].raw, 18, 8), 1u);
    EXPECT_TRUE(PacketHas(sent[0], c.expected)) << c.expected;
    EXPECT_TRUE(PacketHas(sent[0], "'sales'"));
    CliSessionFree(session);
    session = nullptr;
  }
}

}  // namespace

namespace {

TEST_F(Statement, DescribeOptionAsksDcDescribe) {
  // Protocol 2 has no DCDESCRIBE; a later server may refuse it (-101).
  struct Case {
    int32_t protocol;
    int32_t force;
    bool refused;
    int32_t result;
    std::vector<int> sent;
  } cases[] = {
      {4, 0, false, 0, {48}},
      {4, 1, false, 0, {48}},
      {2, 0, false, 0, {27}},
      {2, 1, false, -10002, {}},
      {4, 0, true, 0, {48, 27}},
      {4, 1, true, -10002, {48}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> answers;
    if (c.refused) answers.push_back(SimpleReply(48, -101));
    answers.push_back(describeReply(c.protocol, c.sent.empty() ? 27 : c.sent.back(), {{2, 4, "N"}}));
    FakeScript script = Serving(answers);
    script.greeting.version = static_cast<uint8_t>(c.protocol);
    FakePeer peer({script});
    connect(peer);
    session->bDescribe = 1;
    session->bDescribeForce = c.force;
    session->bReturnFetchRows = 1;
    ca.szMessage[0] = 0;
    EXPECT_EQ(CliDescribe(&ca, session, statement, 0, 1, 0), c.result) << ca.szError;
    if (c.result == 0) {
      EXPECT_STREQ(ca.szMessage, "FetchRowSize: 4, Rows: 65535");
    }
    std::vector<int> sent;
    for (const FakePacket& p : packets(peer)) sent.push_back(p.command);
    EXPECT_EQ(sent, c.sent) << c.protocol << " " << c.force << " " << c.refused;
    CliSessionFree(session);
    session = nullptr;
  }
}

}  // namespace
