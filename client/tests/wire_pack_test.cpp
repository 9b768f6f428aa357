#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/library/wire/cliwireio.h"
#include "client/tests/wire_helpers.h"

namespace {

std::vector<uint8_t> packet(const TestSession& t, int32_t length) {
  return std::vector<uint8_t>(t.buffer.begin(), t.buffer.begin() + length);
}

// Prepares, sizes and packs; the packet, or the negative result.
int32_t packRequest(TestSession* t, CliQueryValues* q, engapica* ca, const CliStatement* st = nullptr) {
  int32_t r = CliPrepareRequest(ca, t->get(), q);
  if (r < 0) return r;
  int32_t size = CliRequestSize(ca, t->get(), st, q);
  if (size < 0) return size;
  int32_t packed = CliPackRequest(ca, t->get(), st, q);
  if (packed >= 0) {
    EXPECT_EQ(packed, size);
  }
  return packed;
}

void expectFixture(TestSession* t, CliQueryValues* q, const CliStatement* st, const char* fixture) {
  engapica ca{};
  int32_t n = packRequest(t, q, &ca, st);
  ASSERT_GT(n, 0) << ca.szError;
  EXPECT_EQ(packet(*t, n), LoadHex(fixture));
}

TEST(WireEncoding, FieldFormsInBothOrders) {
  uint8_t buffer[16] = {};
  uint8_t* w = buffer;
  CliPutBe16(&w, 4);
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x04);
  w = buffer;
  CliPutLe16(&w, 4);
  EXPECT_EQ(buffer[0], 0x04);
  EXPECT_EQ(buffer[1], 0x00);

  const uint8_t be256[] = {0x00, 0x00, 0x01, 0x00};
  const uint8_t* r = be256;
  EXPECT_EQ(CliGetBe32(&r), 256);
  r = be256;
  EXPECT_EQ(CliGetLe32(&r), 0x10000);
  const uint8_t ff[] = {0xFF, 0xFF};
  r = ff;
  EXPECT_EQ(CliGetLe16(&r), -1);
  r = ff;
  EXPECT_EQ(CliGetBe8(&r), 255);
  EXPECT_EQ(r, ff + 1);

  const uint8_t presence[] = {0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0};
  r = presence;
  EXPECT_EQ(CliGetPresence(&r), -1);
  EXPECT_EQ(CliGetPresence(&r), 0);
  w = buffer;
  int dummy;
  CliPutPresence(&w, &dummy);
  CliPutPresence(&w, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

  w = buffer;
  CliPutBe64(&w, -2);
  r = buffer;
  EXPECT_EQ(CliGetBe64(&r), -2);
  EXPECT_EQ(CliSwap32If(0x01020304u, 1), 0x04030201u);
  EXPECT_EQ(CliSwap32If(0x01020304u, 0), 0x01020304u);

  struct {
    int bits, size;
  } longs[] = {{0, 8}, {32, 4}, {40, 8}, {64, 8}, {255, 8}};
  for (auto c : longs) EXPECT_EQ(CliLongSizeFromBits(c.bits), c.size) << c.bits;
  EXPECT_EQ(CliByteOrderIsBig('B'), 1);
  EXPECT_EQ(CliByteOrderIsBig('L'), 0);
}

TEST(WireEncoding, HeaderLengthsAndTheEndOfConnectionFlag) {
  struct Case {
    bool big;
    std::vector<uint8_t> bytes;
    int32_t total;
  } cases[] = {
      {true, {0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}, 266},
      {false, {0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0}, 266},
      {false, {0x03, 0x00, 0x20, 0x00, 0x00, 0x00, 1, 0, 0, 0}, 0},   // version 3, flag 1
      {false, {0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 1, 0, 0, 0}, 42},  // version 2, flag 1
      {false, {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0},   // no buffer holds it
  };
  for (const Case& c : cases) {
    TestSession t(4, c.big);
    EXPECT_EQ(CliUnpackHeader(t.get(), c.bytes.data()), c.total);
  }
  TestSession big(4, true);
  uint8_t header[10];
  CliPackHeader(big.get(), header, 266);
  EXPECT_EQ(std::vector<uint8_t>(header, header + 10), cases[0].bytes);
}

TEST(WirePack, FixturesOfSimpleRequests) {
  engapica ca{};
  for (int protocol : {3, 2}) {
    TestSession t(protocol, false);
    char ab[] = "ab";
    CliQueryValues q{};
    q.Command = EngApiCommandCmd;
    q.szString1 = ab;
    int32_t n = packRequest(&t, &q, &ca);
    ASSERT_EQ(n, protocol == 3 ? 118 : 114);
    EXPECT_EQ(packet(t, n), LoadHex(protocol == 3 ? "request_ab_v3.hex" : "request_ab_v2.hex"));
  }
}

TEST(WirePack, FetchBlockFetchAndLoginFixtures) {
  {
    TestSession t(4, true);
    Area area(2);
    int32_t ind = 0, value = 0;
    area[0] = sqlvar{};
    area[0].sqltype = CORVANE_TYPE_INTEGER;
    area[0].sqlind = &ind;
    area[0].sqldata = &value;
    area[1].sqltype = CORVANE_TYPE_VARCHAR;
    area[1].sqllen = 5;
    area->sqld = 2;
    area->sqlrows = 1;
    CliQueryValues q{};
    q.Command = EngApiFetchCmd;
    q.sqlda1 = area.get();
    q.iInteger2 = 5;
    q.lLong1 = 5;
    CliStatement st;
    st.QueryID = 42;
    expectFixture(&t, &q, &st, "request_fetch_v4_be.hex");
  }
  {
    TestSession t(3, false);
    Area area(1);
    area[0].sqltype = CORVANE_TYPE_SMALLINT;
    std::vector<int32_t> inds(100);
    std::vector<int16_t> values(100);
    area[0].sqlind = inds.data();
    area[0].sqldata = values.data();
    area->sqld = 1;
    area->sqlrows = 100;
    CliQueryValues q{};
    q.Command = EngApiBlockfetchCmd;
    q.sqlda2 = area.get();
    q.Integer1 = 100;
    q.iInteger2 = 100;
    q.lLong1 = 201;
    CliStatement st;
    st.QueryID = 9;
    expectFixture(&t, &q, &st, "request_blockfetch_v3.hex");
  }
  {
    TestSession t(4, false);
    t->ServerReceipt = 0;
    char db[] = "db", user[] = "user", client[] = "cli", picture[] = "P";
    std::vector<uint8_t> block(16, 0xAA);
    CliQueryValues q{};
    q.Command = EngApiLoginCmd;
    q.szString1 = db;
    q.szString2 = user;
    q.szString3 = client;
    q.Data1 = picture;
    q.cbData1 = 2;
    q.Data2 = block.data();
    q.cbData2 = 16;
    q.iInteger2 = 60;
    q.EngineNotices = 1;
    expectFixture(&t, &q, nullptr, "request_login_v4.hex");
  }
}

TEST(WirePack, DataBlocksStartOnMultiplesOfEight) {
  engapica ca{};
  // "abcde" leaves the cursor at 121, "abcdefghijkl" at 128; both blocks start at 128.
  for (const char* text : {"abcde", "abcdefghijkl"}) {
    TestSession t(3, false);
    std::string s = text;
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CliQueryValues q{};
    q.Command = EngApiCommandCmd;
    q.szString1 = s.data();
    q.Data1 = block;
    q.cbData1 = 8;
    ASSERT_EQ(packRequest(&t, &q, &ca), 136);
    EXPECT_EQ(0, std::memcmp(t.buffer.data() + 128, block, 8));
    for (size_t i = 115 + s.size() + 1; i < 128; ++i) EXPECT_EQ(t.buffer[i], 0) << i;
  }
}

TEST(WirePack, CommandSupportTable) {
  struct Case {
    int32_t command, protocol, type, major, minor, release;
    int32_t result;
  } cases[] = {
      {28, 4, 1, 3, 2, 0, -10002}, {28, 4, 1, 3, 2, 1, 0},      {28, 4, 1, 3, 2, 2, -10002},
      {28, 4, 1, 3, 3, 0, 0},      {28, 4, 4, 9, 0, 0, -10002}, {48, 2, 1, 9, 9, 9, -10002},
      {48, 3, 1, 4, 0, 0, 0},      {48, 3, 4, 2, 2, 0, -10002}, {59, 4, 1, 9, 0, 0, -10002},
      {59, 4, 2, 9, 0, 0, -10002}, {59, 4, 4, 9, 0, 0, -10002}, {19, 4, 1, 9, 0, 0, -10002},
      {19, 4, 4, 9, 0, 0, -10002}, {45, 4, 2, 9, 0, 0, -10002}, {61, 4, 4, 3, 1, 0, 0},
      {61, 4, 4, 3, 0, 0, -10002}, {61, 4, 1, 9, 0, 0, -10002}, {23, 4, 3, 4, 0, 0, -10510},
      {100, 4, 2, 1, 0, 0, 0},     {100, 4, 1, 9, 0, 0, -10002}, {57, 4, 2, 9, 0, 0, -10002},
      {58, 4, 1, 4, 2, 0, -10002}, {58, 4, 1, 4, 3, 0, 0},      {49, 1, 1, 4, 0, 0, -10002},
      {999, 4, 1, 4, 0, 0, -10002},
  };
  for (const Case& c : cases) {
    TestSession t(c.protocol, false, c.type, c.major, c.minor, c.release);
    EXPECT_EQ(CliCommandSupported(t.get(), c.command), c.result)
        << c.command << " type " << c.type << " " << c.major << "." << c.minor << "." << c.release;
  }
  TestSession t(4, false, 1, 4, 0);
  t->features = kCliFeaturePrepareFetch;
  EXPECT_EQ(CliCommandSupported(t.get(), 61), 0);
}

TEST(WirePack, RequiredItemsAndControlWords) {
  Area one(1), many(100);
  one->sqld = 1;
  one[0].sqlflags = NATURAL;
  many->sqld = 100;
  char text[] = "x";
  int block = 0;
  // A request with every item set, and one with none.
  struct Case {
    int32_t command;
    const char* refusal;  // with nothing set
    std::vector<int32_t> controls;  // the seven words with everything set
  } cases[] = {
      {1, nullptr, {0, 0, 0, 0, 0, 0, 0}},
      {3, nullptr, {0x18, 0x18, 0, 0, 0, 0, 0}},
      {4, "No SQLDA for EngApiFetch or EngApiMovefetch", {0, 0, 0, 0, 0, 0x33, 0}},
      {6, nullptr, {0x18, 0x18, 0, 0x18, 0x18, 0, 0}},
      {18, "No data for EngApiGetstat of EngApiStates", {0, 0, 0, 0x07, 0, 0, 0}},
      {20, "No data for EngApiStatus", {0, 0, 0, 0x18, 0, 0, 0}},
      {23, "No string for EngApiCommand or EngApiPrepare", {0x18, 0, 0, 0x18, 0x18, 0, 0}},
      {24, nullptr, {0, 0, 0, 0x18, 0, 0x18, 0}},
      {27, "No SQLDA for EngApiDescribeColumns or EngApiDescribeParameters", {0, 0, 0, 0, 0, 0x12, 0}},
      {32, "No string for EngApiRDBAFunction or EngApiSyntax", {0x18, 0, 0, 0, 0, 0, 0}},
      {35, "No SQLDA for EngApiBlockFetch", {0, 0, 0, 0, 0, 0, 0x53}},
      {38, "No table name for EngApiLoadBegin", {0x18, 0, 0, 0, 0, 0x18, 0x12}},
      {39, "No Input SQLDA for EngApiLoadData", {0, 0, 0, 0, 0, 0x58, 0x5B}},
      {41, "No table name for EngApiLoadBegin3", {0x18, 0, 0, 0, 0, 0x18, 0x5B}},
      {42, "Missing or invalid SQLDA for EngApiLoadDomain3", {0, 0, 0, 0, 0, 0x58, 0}},
      {43, "Missing or invalid SQLDA for EngApiLoadToken3", {0, 0, 0, 0, 0, 0x58, 0}},
      {46, "No SQLDA for EngApiLoadError3", {0, 0, 0, 0, 0, 0x53, 0}},
      {48, "No SQLDA for EngApiDCDescribe", {0, 0, 0, 0, 0, 0x12, 0}},
      {49, nullptr, {0, 0, 0, 0, 0, 0x18, 0}},
      {50, "No SQLDA for EngApiDCTokens or EngApiDCValues", {0, 0, 0, 0, 0, 0x53, 0}},
      {52, "No SQL string for EngApiPreparVar", {0x18, 0, 0, 0x18, 0x18, 0x12, 0}},
      {55, nullptr, {0x18, 0x18, 0x18, 0x18, 0x18, 0, 0}},
      {58, nullptr, {0x18, 0, 0, 0, 0, 0, 0}},
      {62, "missing receipt", {0x18, 0, 0, 0, 0, 0x58, 0}},
  };
  for (const Case& c : cases) {
    TestSession t(4, false, 1, 9, 9);
    engapica ca{};
    CliQueryValues none{};
    none.Command = c.command;
    int32_t r = CliPrepareRequest(&ca, t.get(), &none);
    if (c.refusal) {
      EXPECT_EQ(r, -10000) << c.command;
      EXPECT_STREQ(ca.szError, c.refusal);
    } else {
      EXPECT_EQ(r, 0) << c.command;
    }
    CliQueryValues all{};
    all.Command = c.command;
    all.szString1 = all.szString2 = all.szString3 = text;
    all.Data1 = all.Data2 = &block;
    all.sqlda1 = one.get();
    all.sqlda2 = one.get();
    ASSERT_EQ(CliPrepareRequest(&ca, t.get(), &all), 0) << c.command;
    std::vector<int32_t> got = {all.ControlString1, all.ControlString2, all.ControlString3, all.ControlData1,
                                all.ControlData2, all.ControlSqlda, all.ControlSqlda2};
    EXPECT_EQ(got, c.controls) << c.command;
    if (c.command == 43) {
      EXPECT_EQ(all.iInteger2, 1u);
    }
    if (c.command == 48) {
      EXPECT_EQ(all.Integer1, 1u);
    }
  }
  TestSession t(4, false, 1, 9, 9);
  engapica ca{};
  CliQueryValues fetch{};
  fetch.Command = 4;
  fetch.sqlda1 = many.get();
  many->sqld = 99;
  ASSERT_EQ(CliPrepareRequest(&ca, t.get(), &fetch), 0);
  EXPECT_EQ(fetch.ControlSqlda, 0x33);
  many->sqld = 100;
  ASSERT_EQ(CliPrepareRequest(&ca, t.get(), &fetch), 0);
  EXPECT_EQ(fetch.ControlSqlda, 0x1B);
  EXPECT_EQ(fetch.bUseLong1, 1);
}

// One single-row VARCHAR parameter of EXECVAR.
struct VarcharCall {
  std::vector<uint8_t> data;
  Area area{1};
  CliQueryValues q{};
  VarcharCall(int32_t sqllen, int32_t length) : data(4 + (sqllen > 0 ? sqllen : 0) + 4096, 'x') {
    std::memcpy(data.data(), &length, 4);
    area[0].sqltype = CORVANE_TYPE_VARCHAR;
    area[0].sqllen = sqllen;
    area[0].sqldata = data.data();
    area->sqld = 1;
    q.Command = EngApiExecvarCmd;
    q.sqlda1 = area.get();
  }
};

TEST(WirePack, VarcharLimits) {
  struct Case {
    int32_t sqllen, length;
    int32_t result;
    const char* text;
  } cases[] = {
      {4050, 4050, 0, ""},
      {5000, 4051, -10000, "CHAR data is too large -- Maximum 4050 (column 0)"},
      {8, 10, -10000, "VARCHAR data is too large -- Maximum 4050 (column 0)"},
      {8, -1, -10000, "CHAR data is too large -- Maximum 4050 (column 0)"},
  };
  for (const Case& c : cases) {
    TestSession t(4, false);
    engapica ca{};
    VarcharCall call(c.sqllen, c.length);
    int32_t r = packRequest(&t, &call.q, &ca);
    if (c.result == 0) {
      EXPECT_EQ(r, 144 + 2 + c.length) << ca.szError;  // area at 115, value at 144
    } else {
      EXPECT_EQ(r, c.result);
    }
    EXPECT_STREQ(ca.szError, c.text);
  }
  // Multi-row: the row is named.
  TestSession t(4, false);
  engapica ca{};
  Area area(1);
  std::vector<uint8_t> rows(3 * 12, 0);
  int32_t lengths[3] = {2, 9, 1};
  for (int r = 0; r < 3; ++r) std::memcpy(rows.data() + 12 * r, &lengths[r], 4);
  area[0].sqltype = CORVANE_TYPE_VARCHAR;
  area[0].sqllen = 5;  // rows 12 bytes apart
  area[0].sqldata = rows.data();
  area->sqld = 1;
  area->sqlrows = 3;
  CliQueryValues q{};
  q.Command = EngApiLoaddataCmd;
  q.sqlda1 = area.get();
  Area out(1);
  q.sqlda2 = out.get();
  EXPECT_EQ(packRequest(&t, &q, &ca), -10000);
  EXPECT_STREQ(ca.szError, "VARCHAR data is too large -- Maximum 4050 (column 0, row: 1)");
}

TEST(WirePack, BadDecimalIsRefusedBeforeSending) {
  TestSession t(4, false, 1);
  engapica ca{};
  Area area(2);
  int32_t sqllen = (5 << 8) | 2;  // text width 7
  char texts[2 * 7 + 1] = "12.34\0\0" "1x.00\0";
  area[0].sqltype = CORVANE_TYPE_INTEGER;
  int32_t i = 1;
  area[0].sqldata = &i;
  area[1].sqltype = CORVANE_TYPE_DECIMAL;
  area[1].sqllen = sqllen;
  area[1].sqldata = texts;
  area->sqld = 2;
  area->sqlrows = 2;
  CliQueryValues q{};
  q.Command = EngApiLoaddataCmd;
  q.sqlda1 = area.get();
  Area out(1);
  q.sqlda2 = out.get();
  std::vector<int32_t> ints(2, 7);
  area[0].sqldata = ints.data();
  EXPECT_EQ(packRequest(&t, &q, &ca), -10000);
  EXPECT_STREQ(ca.szError, "Invalid DECIMAL value (column 1, row 1)");
  EXPECT_STREQ(ca.szSQLState, "22018");
}

TEST(WirePack, MultiRowVarbinaryLengthsAreMended) {
  TestSession t(4, false);
  engapica ca{};
  Area area(1);
  std::vector<uint8_t> rows(2 * 12, 0x5A);  // sqllen 6: rows 12 bytes apart
  int32_t lengths[2] = {-5, 3};
  for (int r = 0; r < 2; ++r) std::memcpy(rows.data() + 12 * r, &lengths[r], 4);
  area[0].sqltype = CORVANE_TYPE_VARBINARY;
  area[0].sqllen = 6;
  area[0].sqldata = rows.data();
  area->sqld = 1;
  area->sqlrows = 2;
  CliQueryValues q{};
  q.Command = EngApiLoaddataCmd;
  q.sqlda1 = area.get();
  Area out(1);
  q.sqlda2 = out.get();
  int32_t n = packRequest(&t, &q, &ca);
  ASSERT_GT(n, 0) << ca.szError;
  int32_t first;
  std::memcpy(&first, rows.data(), 4);
  EXPECT_EQ(first, 6);
  // Values at 144: 8 + 6 rounded to 16, then 8 + 3 rounded to 16.
  EXPECT_EQ(t.buffer[144], 6);
  EXPECT_EQ(t.buffer[160], 3);
}

TEST(WirePack, StatusBlockTravelsAs720Bytes) {
  for (bool big : {false, true}) {
    TestSession t(4, big);
    engapica ca{};
    std::vector<uint8_t> client(768, 0);
    auto put32 = [&](int at, int32_t v) { std::memcpy(client.data() + at, &v, 4); };
    int offsets[] = {24, 28, 32, 300, 304, 308, 320, 324, 328, 332, 592};
    for (int k = 0; k < 11; ++k) put32(offsets[k], 100 + k);
    put32(312, 768);
    for (int k = 0; k < 8; ++k) {
      int16_t a = static_cast<int16_t>(-k), b = static_cast<int16_t>(k + 50);
      std::memcpy(client.data() + 596 + 2 * k, &a, 2);
      std::memcpy(client.data() + 612 + 2 * k, &b, 2);
    }
    std::memset(client.data() + 37, 'D', 130);
    std::memset(client.data() + 167, 'T', 130);
    std::memset(client.data() + 336, 'Z', 256);
    std::memset(client.data() + 636, 'N', 129);
    CliQueryValues q{};
    q.Command = EngApiStatusCmd;
    q.Data1 = client.data();
    q.cbData1 = 768;
    ASSERT_EQ(packRequest(&t, &q, &ca), 120 + 720);
    const uint8_t* w = t.buffer.data() + 120;
    auto get16 = [&](int at) {
      return static_cast<int16_t>(big ? (w[at] << 8) | w[at + 1] : w[at] | (w[at + 1] << 8));
    };
    int wire[] = {12, 14, 16, 280, 282, 284, 290, 292, 294, 296, 554};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(get16(wire[k]), 100 + k) << wire[k];
    EXPECT_EQ(get16(286), 720);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(get16(556 + 2 * k), -k);
      EXPECT_EQ(get16(572 + 2 * k), k + 50);
    }
    EXPECT_EQ(w[19], 'D');
    EXPECT_EQ(w[148], 'D');
    EXPECT_EQ(w[149], 'T');
    EXPECT_EQ(w[298], 'Z');
    EXPECT_EQ(w[590], 'N');
    EXPECT_EQ(w[718], 'N');
    EXPECT_EQ(w[719], 0);
    EXPECT_EQ(w[18], 0);
    EXPECT_EQ(w[288], 0);

    // And back: the reply form of the same block.
    CliWireReader r = CliReaderOver(w, 720, big);
    std::vector<uint8_t> back(768, 0xEE);
    CliQueryValues reply{};
    reply.Data1 = back.data();
    ASSERT_EQ(CliUnpackStatus(t.get(), &reply, &r, 768), 0);
    EXPECT_EQ(back, client);
    EXPECT_EQ(reply.cbData1, 768u);
  }
}

TEST(WirePack, CatalogRequestLength) {
  for (int32_t longSize : {4, 8}) {
    TestSession t(4, false);
    t->LongSize = longSize;
    CliCatalogInfo info{};
    info.szParam[0] = "abc";
    info.szParam[3] = "de";
    EXPECT_EQ(CliPackCatalogInfo(t.get(), &info, nullptr), 24 + 6 * longSize + 4 + 1 + 1 + 3 + 1 + 1);
  }
}

}  // namespace
