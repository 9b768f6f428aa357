// The decoder against the client library's packer and the packer against
// its unpacker, for protocol versions 1 to 3, and a seeded round trip that
// also feeds cut and changed packets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/comm/cm/testing/client_peer.h"
#include "server/comm/cm/tests/cm_test_helpers.h"

namespace differential_test {
namespace {

using peer::Column;
using peer::Value;

std::string le(uint64_t v, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}
Value num(uint64_t v, int width) { return Value{false, le(v, width)}; }
Value text(const std::string& t) { return Value{false, t}; }
Value null() { return Value{true, ""}; }

// A single-row binary value (and a multi-row one without a declared
// length) as the decoder leaves it: a CapBlobData.
struct CapBlobView {
  int64_t length;
  const char* bytes;
};

int numberWidth(int type) {
  switch (type) {
    case 1: return 2;
    case 2: case 15: return 4;
    case 3: case 21: return 8;
    default: return 0;
  }
}

// The wire length of a client column in a request entry.
int wireLength(const Column& c, int version) {
  if (int w = numberWidth(c.type)) return w;
  if (c.type == 23 && version >= 3) return 0;
  return c.len;
}

// What the decoded variable must hold, from the client's value and the
// control byte: the bytes of sqldata's sent form (or, for binary, the
// memory form), "" with *none set when no value travels.
std::string expectedSqldata(const Column& c, const std::vector<Value>& rows, uint8_t control, int version,
                            bool* none) {
  const bool multi = control & 0x40, full = control & 0x01;
  *none = false;
  std::string out;
  if (!multi && c.indicator && rows[0].null && !full) {
    *none = true;
    return out;
  }
  for (const Value& v : rows) {
    if (int w = numberWidth(c.type)) {
      out += full || v.null ? std::string(w, '\0') : v.bytes;
    } else if (c.type == 9) {
      const size_t padTo = multi ? static_cast<size_t>((c.len + 1) & ~1) : v.bytes.size();
      out += full ? std::string(multi ? padTo + 2 : c.len + 2, '\0') : le(v.bytes.size(), 2) + v.bytes +
                                                                          std::string(padTo - v.bytes.size(), '\0');
    } else if (c.type == 23) {
      const int len = wireLength(c, version);
      if (multi && len > 0) {
        std::string bytes = full ? "" : v.bytes.substr(0, len);
        out += le(bytes.size(), 8) + bytes + std::string(static_cast<size_t>(len) - bytes.size(), '\0');
        out += std::string((8 - out.size() % 8) % 8, '\0');
      }  // else CapBlobData rows, checked apart
    } else {
      out += full ? std::string(c.len, '\0') : v.bytes + std::string(c.len - v.bytes.size(), '\0');
    }
  }
  return out;
}

void expectDecoded(const peer::Request& r, Decoded* d, const uint8_t controls[7]) {
  ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
  QueryValues& q = d->q;
  EXPECT_EQ(q.iCommand, r.command);
  EXPECT_EQ(q.stApiCA.receipt, r.receipt);
  EXPECT_EQ(q.stApiCA.sBulkFlag, r.loadFlags);
  EXPECT_EQ(q.iInteger1, r.integer2);
  if (r.protocol <= 2) {
    EXPECT_EQ(q.lLong1, static_cast<int32_t>(r.integer1));
  } else {
    EXPECT_EQ(q.lLong1, r.integer1);
  }
  const char* strings[3] = {q.pcString1, q.pcString2, q.pcString3};
  for (int i = 0; i < 3; ++i) {
    if (!(controls[i] & 0x18)) {
      EXPECT_EQ(strings[i], nullptr);
      continue;
    }
    ASSERT_NE(strings[i], nullptr) << i;
    EXPECT_EQ(std::string(strings[i]), r.strings[i]);
  }
  if (!r.data1.empty() && !r.catalog && (controls[3] & 0x18)) {
    EXPECT_EQ(BytesAt(q.pvData1, q.iData1Size), r.data1);
  }
  if (!r.data2.empty() && (controls[4] & 0x18)) {
    EXPECT_EQ(BytesAt(q.pvData2, q.iData2Size), r.data2);
  }
  if (r.catalog) {
    ASSERT_NE(q.pvData1, nullptr);
    for (int k = 0; k < 6; ++k) {
      char* address;
      std::memcpy(&address, static_cast<uint8_t*>(q.pvData1) + 24 + 8 * k, 8);
      EXPECT_EQ(std::string(address), r.catalogTexts[k]);
    }
  }
  sqlda* areas[2] = {q.pstSqlda, q.pstSqlda2};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("area " + std::to_string(k + 1));
    const uint8_t control = controls[5 + k];
    if (!r.hasArea[k] || !(control & 0x10)) {
      EXPECT_EQ(areas[k], nullptr);
      continue;
    }
    ASSERT_NE(areas[k], nullptr);
    const peer::Area& a = r.areas[k];
    const bool multi = control & 0x40;
    EXPECT_EQ(areas[k]->sqln, static_cast<int>(a.columns.size()));
    EXPECT_EQ(areas[k]->sqld, a.sqld < 0 ? static_cast<int>(a.columns.size()) : a.sqld);
    EXPECT_EQ(areas[k]->sqlabc, multi ? a.rows : std::min(a.rows, 1));
    for (size_t i = 0; i < a.columns.size(); ++i) {
      SCOPED_TRACE("column " + std::to_string(i));
      const Column& c = a.columns[i];
      const sqlvar* v = sqlda_var(areas[k], static_cast<int>(i));
      EXPECT_EQ(v->sqltype, c.type);
      EXPECT_EQ(v->sqllen, wireLength(c, r.protocol));
      if (!(control & 0x08)) {
        if (control & 0x20) {
          EXPECT_NE(v->sqldata, nullptr);
        } else {
          EXPECT_EQ(v->sqldata, nullptr);
        }
        continue;
      }
      ASSERT_EQ(v->sqlind != nullptr, c.indicator);
      const int rows = multi ? a.rows : 1;
      for (int row = 0; row < rows && c.indicator; ++row) EXPECT_EQ(v->sqlind[row], a.values[i][row].null ? -1 : 0);
      bool none = false;
      std::vector<Value> values(a.values[i].begin(), a.values[i].begin() + rows);
      std::string want = expectedSqldata(c, values, control, r.protocol, &none);
      if (none) {
        EXPECT_EQ(v->sqldata, nullptr);
        continue;
      }
      EXPECT_EQ(BytesAt(v->sqldata, static_cast<int64_t>(want.size())), want);
      ASSERT_NE(v->sqldata, nullptr);
      if (c.type == 23 && !(multi && wireLength(c, r.protocol) > 0)) {
        for (int row = 0; row < rows; ++row) {
          CapBlobView blob;
          std::memcpy(&blob, v->sqldata + 16 * row, 16);
          EXPECT_EQ(std::string(blob.bytes, static_cast<size_t>(blob.length)),
                    control & 0x01 ? std::string() : values[row].bytes);
        }
      }
    }
  }
}

peer::Request command(int version, const std::string& sql) {
  peer::Request r;
  r.protocol = version;
  r.command = 23;
  r.hasString[0] = true;
  r.strings[0] = sql;
  return r;
}

peer::Area singleRowValues() {
  peer::Area a;
  a.columns = {{2, 4, true}, {9, 10, true}, {9, 10, true}, {21, 8, false}, {3, 8, false},
               {1, 2, false}, {6, 3, false}, {23, 8, true}};
  a.values = {{num(42, 4)}, {text("hello")}, {null()}, {num(0x0102030405060708, 8)},
              {num(0x3ff8000000000000, 8)}, {num(0xfffe, 2)}, {text("abc")}, {text(std::string("\x01\x00\x02", 3))}};
  return a;
}

peer::Area multiRowValues(int rows) {
  peer::Area a;
  a.rows = rows;
  a.columns = {{2, 4, true}, {9, 7, true}, {21, 8, false}, {23, 6, false}};
  a.values.resize(4);
  for (int r = 0; r < rows; ++r) {
    a.values[0].push_back(r % 3 == 1 ? null() : num(static_cast<uint64_t>(r * 7), 4));
    a.values[1].push_back(r % 4 == 2 ? null() : text(std::string(static_cast<size_t>(r % 8), static_cast<char>('a' + r % 26))));
    a.values[2].push_back(num(static_cast<uint64_t>(r) << 33, 8));
    a.values[3].push_back(text(std::string(static_cast<size_t>(r % 7), static_cast<char>(r))));
  }
  return a;
}

std::vector<peer::Request> requestKinds(int version) {
  std::vector<peer::Request> kinds;
  kinds.push_back(command(version, "SELECT 1"));
  peer::Request withBlocks = command(version, "INSERT INTO T VALUES (?)");
  withBlocks.data1 = std::string("\x01\x02\x03", 3);
  withBlocks.data2 = std::string(17, 'z');
  kinds.push_back(withBlocks);
  peer::Request login;
  login.protocol = version;
  login.command = 55;
  login.integer1 = 9;
  for (int i = 0; i < 3; ++i) {
    login.hasString[i] = true;
    login.strings[i] = std::string("text") + std::to_string(i);
  }
  login.data1 = std::string(33, '\x05');
  login.data2 = "secret";
  login.loadFlags = 3;
  kinds.push_back(login);
  peer::Request execute;
  execute.protocol = version;
  execute.command = 24;
  execute.integer1 = 12;
  execute.hasArea[0] = true;
  execute.areas[0] = singleRowValues();
  kinds.push_back(execute);
  peer::Request fetch;
  fetch.protocol = version;
  fetch.command = 4;
  fetch.integer1 = -1;
  fetch.hasArea[0] = true;
  fetch.areas[0].columns = {{2, 4, true}, {9, 30, true}, {23, 100, false}, {8, 0x0a02, false}};
  kinds.push_back(fetch);
  peer::Request blockFetch;
  blockFetch.protocol = version;
  blockFetch.command = 35;
  blockFetch.integer1 = 201;
  blockFetch.integer2 = 100;
  blockFetch.hasArea[1] = true;
  blockFetch.areas[1].rows = 100;
  blockFetch.areas[1].columns = {{1, 2, true}, {9, 12, false}};
  kinds.push_back(blockFetch);
  peer::Request load;
  load.protocol = version;
  load.command = 39;
  load.hasArea[0] = load.hasArea[1] = true;
  load.areas[0] = multiRowValues(9);
  load.areas[1] = multiRowValues(3);
  load.areas[1].columns.pop_back();  // the full-size error area: no binary column (see README)
  load.areas[1].values.pop_back();
  kinds.push_back(load);
  peer::Request catalog;
  catalog.protocol = version;
  catalog.command = 59;
  catalog.catalog = true;
  catalog.catalogFunction = 4;
  catalog.hasString[0] = true;
  catalog.strings[0] = "CATALOG";
  catalog.catalogTexts[0] = "SYSTEM";
  catalog.catalogTexts[1] = "TAB%";
  catalog.catalogTexts[5] = "x";
  kinds.push_back(catalog);
  return kinds;
}

const uint8_t* controlsOf(const std::vector<uint8_t>& packet, int version) {
  return packet.data() + CmFieldOffset(kCmFixedFields[17], version);
}

TEST(CmDifferential, EveryRequestTheClientPacksDecodes) {
  for (int version : {1, 2, 3}) {
    for (const peer::Request& r : requestKinds(version)) {
      SCOPED_TRACE("command " + std::to_string(r.command) + " v" + std::to_string(version));
      std::string error;
      std::vector<uint8_t> packet = peer::PackWithClient(r, &error);
      ASSERT_FALSE(packet.empty()) << error;
      auto d = Decode(packet, version);
      expectDecoded(r, d.get(), controlsOf(packet, version));
    }
  }
}

// Decodes what the client sends for r; the engine's part is done by the caller.
std::unique_ptr<Decoded> received(const peer::Request& r) {
  std::string error;
  std::vector<uint8_t> packet = peer::PackWithClient(r, &error);
  EXPECT_FALSE(packet.empty()) << error;
  auto d = Decode(packet, r.protocol);
  EXPECT_EQ(d->rc, 0);
  d->q.iReturnCode = 0;  // the request's -10511 until the engine answers
  return d;
}

TEST(CmDifferential, RepliesTheClientReadsBack) {
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    // A command's reply: the communication area.
    {
      peer::Request r = command(version, "UPDATE T SET A = 1");
      auto d = received(r);
      d->q.stApiCA.lRowCount = 123456;
      d->q.stApiCA.sMore = 3;
      d->q.stApiCA.lTransactionActive = 0;
      d->q.engine_notices = 0x02;
      peer::Reply got = peer::UnpackWithClient(r, Pack(&d->q, version));
      EXPECT_GT(got.result, 0) << got.clientError;
      EXPECT_EQ(got.retcode, 0);
      EXPECT_EQ(got.rows, 123456);
      EXPECT_EQ(got.columns, 3);
      EXPECT_EQ(got.notices, 0x02u);
      EXPECT_EQ(got.queryId, 10000);
      EXPECT_EQ(got.error, "");
    }
    // A fetch into the server's output areas.
    {
      peer::Request r = requestKinds(version)[4];
      auto d = received(r);
      sqlda* a = d->q.pstSqlda;
      ASSERT_NE(a, nullptr);
      std::memcpy(sqlda_var(a, 0)->sqldata, "\x2a\0\0\0", 4);
      std::memcpy(sqlda_var(a, 1)->sqldata, "\x05\0fetch", 7);
      sqlda_var(a, 1)->sqlind[0] = 0;
      static const char kBinary[] = "\x01\x02\x03";
      CapBlobView blob{3, kBinary};
      std::memcpy(sqlda_var(a, 2)->sqldata, &blob, sizeof blob);
      std::memcpy(sqlda_var(a, 3)->sqldata, "\x00\x00\x12\x34\x5c", 5);
      for (int rc : {0, 100}) {
        SCOPED_TRACE(rc);
        d->q.iReturnCode = rc;
        peer::Reply got = peer::UnpackWithClient(r, Pack(&d->q, version));
        ASSERT_GT(got.result, 0) << got.clientError;
        EXPECT_EQ(got.retcode, rc);
        const peer::ReplyArea& out = got.areas[0];
        ASSERT_EQ(out.values.size(), 4u);
        ASSERT_EQ(out.rows, 1);
        if (rc == 100) {
          EXPECT_EQ(out.values[0][0].bytes, std::string(4, '\0'));  // untouched
          continue;
        }
        EXPECT_EQ(out.values[0][0].bytes, std::string("\x2a\0\0\0", 4));
        EXPECT_FALSE(out.values[0][0].null);
        EXPECT_EQ(out.values[1][0].bytes, "fetch");
        EXPECT_EQ(out.values[2][0].bytes, std::string(kBinary, 3));
      }
    }
    // A block fetch of 3 rows into areas the engine provides.
    {
      peer::Request r = requestKinds(version)[5];
      auto d = received(r);
      sqlda* a = d->q.pstSqlda2;
      ASSERT_NE(a, nullptr);
      a->sqlabc = 3;
      int16_t smallInd[3] = {0, -1, 0};
      alignas(8) char small[6] = {1, 0, 0, 0, 3, 0};
      alignas(8) char text[3 * 14] = {};
      const char* words[3] = {"one", "", "twelve chars"};
      for (int row = 0; row < 3; ++row) {
        text[row * 14] = static_cast<char>(std::strlen(words[row]));
        std::memcpy(text + row * 14 + 2, words[row], std::strlen(words[row]));
      }
      text[14] = static_cast<char>(0xf0);  // length word out of range: sent as sqllen
      text[15] = static_cast<char>(0xff);
      sqlda_var(a, 0)->sqlind = smallInd;
      sqlda_var(a, 0)->sqldata = small;
      sqlda_var(a, 1)->sqldata = text;
      d->q.iReturnCode = 200;
      d->q.stApiCA.lRowCount = 3;
      peer::Reply got = peer::UnpackWithClient(r, Pack(&d->q, version));
      ASSERT_GT(got.result, 0) << got.clientError;
      const peer::ReplyArea& out = got.areas[1];
      ASSERT_EQ(out.rows, 3);
      EXPECT_EQ(out.values[0][0].bytes, le(1, 2));
      EXPECT_TRUE(out.values[0][1].null);
      EXPECT_EQ(out.values[0][2].bytes, le(3, 2));
      EXPECT_EQ(out.values[1][0].bytes, "one");
      EXPECT_EQ(out.values[1][1].bytes, std::string(12, '\0'));
      EXPECT_EQ(out.values[1][2].bytes, "twelve chars");
    }
    // The conditions of command 18.
    {
      peer::Request r;
      r.protocol = version;
      r.command = 18;
      r.data1 = std::string(4096, '\0');
      auto d = received(r);
      EXPECT_EQ(d->q.pvData1, nullptr);  // asked back, not sent
      EngApiCond conds[2] = {};
      conds[0].sConditionNumber = 1;
      conds[0].pcReturnedSqlstate = "42S02";
      conds[0].pszMessageText = "Table T not found.";
      conds[0].lMessageLength = 18;
      conds[0].pszTableName = "T";
      conds[0].pszDomainSchema = "DS";
      conds[0].pszDomainName = "DN";
      conds[1].sConditionNumber = 2;
      conds[1].pcReturnedSqlstate = "01000";
      conds[1].pszParameterName = "P";
      conds[1].pszDatabaseName = "DB";
      CmCondSource source = CmCondsOverEngApi(conds, 2);
      CmReplyLists lists{&source, nullptr};
      peer::Reply got = peer::UnpackWithClient(r, Pack(&d->q, version, &lists));
      ASSERT_GT(got.result, 0) << got.clientError;
      ASSERT_EQ(got.conditions.size(), 2u);
      EXPECT_EQ(got.conditions[0].number, 1);
      EXPECT_EQ(got.conditions[0].sqlstate, "42S02");
      EXPECT_EQ(got.conditions[0].texts[2], "DS");
      EXPECT_EQ(got.conditions[0].texts[3], "DN");
      EXPECT_EQ(got.conditions[0].texts[8], "T");
      EXPECT_EQ(got.conditions[0].texts[13], "Table T not found.");
      EXPECT_EQ(got.conditions[0].messageLength, 18);
      EXPECT_EQ(got.conditions[1].texts[14], "P");
      EXPECT_EQ(got.conditions[1].texts[15], "DB");
      EXPECT_EQ(got.conditions[1].texts[13], "");
    }
    // A malformed request and a reply too large: rc and text, nothing else read.
    for (int rc : {-213, -245}) {
      peer::Request r = requestKinds(version)[4];
      auto d = received(r);
      CmFailRequest(&d->q, rc, rc == -213 ? CM_TEXT_MALFORMED : CM_TEXT_TOO_LARGE);
      peer::Reply got = peer::UnpackWithClient(r, Pack(&d->q, version));
      ASSERT_GT(got.result, 0) << got.clientError;
      EXPECT_EQ(got.retcode, rc);
      EXPECT_EQ(got.error, rc == -213 ? "Request packet is malformed." : "Requested packet is larger than max buffer size");
    }
  }
}

// ---------------------------------------------------------------- round trip

peer::Request randomRequest(std::mt19937* rng) {
  auto pick = [rng](int n) { return static_cast<int>((*rng)() % static_cast<unsigned>(n)); };
  peer::Request r;
  r.protocol = 1 + pick(3);
  r.command = pick(2) ? 24 : 39;
  r.hasArea[0] = true;
  peer::Area& a = r.areas[0];
  const bool multi = r.command == 39;
  a.rows = multi ? 1 + pick(6) : 1;
  const Column kinds[] = {{1, 2, false}, {2, 4, true}, {3, 8, false}, {21, 8, true},
                          {6, 5, false}, {9, 9, true}, {23, 12, true}};
  const int columns = 1 + pick(5);
  a.values.resize(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    Column c = kinds[pick(7)];
    a.columns.push_back(c);
    for (int row = 0; row < a.rows; ++row) {
      if (c.indicator && pick(4) == 0) {
        a.values[static_cast<size_t>(i)].push_back(null());
      } else if (int w = numberWidth(c.type)) {
        a.values[static_cast<size_t>(i)].push_back(num((*rng)(), w));
      } else {
        int len = c.type == 6 ? c.len : pick(c.len + 1);
        std::string bytes;
        for (int k = 0; k < len; ++k) bytes += static_cast<char>('A' + pick(26));
        a.values[static_cast<size_t>(i)].push_back(text(bytes));
      }
    }
  }
  if (multi) {
    // The load's second area, asked back.
    r.hasArea[1] = true;
    r.areas[1].rows = 2;
    r.areas[1].columns = {{2, 4, true}};
    r.areas[1].values = {{num(0, 4), num(0, 4)}};
  }
  return r;
}

TEST(CmDifferential, SeededRoundTripWithCutAndChangedPackets) {
  std::mt19937 rng(20260517);
  int outcomes[3] = {};  // 0, -245, -213
  for (int iteration = 0; iteration < 150; ++iteration) {
    peer::Request r = randomRequest(&rng);
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    std::string error;
    std::vector<uint8_t> packet = peer::PackWithClient(r, &error);
    ASSERT_FALSE(packet.empty()) << error;
    auto d = Decode(packet, r.protocol);
    expectDecoded(r, d.get(), controlsOf(packet, r.protocol));
    // Its reply packs and the client reads it.
    QueryValues& q = d->q;
    q.iReturnCode = 0;
    std::vector<uint8_t> reply = Pack(&q, r.protocol);
    EXPECT_GE(peer::UnpackWithClient(r, reply).result, 0);

    for (int k = 0; k < 8; ++k) {
      std::vector<uint8_t> bad = packet;
      if (k < 3) {
        bad.resize(static_cast<size_t>(rng() % bad.size()));
        if (k == 1 && bad.size() >= 10) bad = Bytes{bad}.finish(r.protocol);  // header agrees with the cut
      } else {
        for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips)
          bad[18 + rng() % (bad.size() - 18)] ^= static_cast<uint8_t>(1 + rng() % 255);
      }
      auto broken = Decode(bad, r.protocol, 1 << 12);
      EXPECT_TRUE(broken->rc == 0 || broken->rc == -245 || broken->rc == -213) << broken->rc;
      ++outcomes[broken->rc == 0 ? 0 : broken->rc == -245 ? 1 : 2];
      // Whatever decoded packs into a reply the client can read or refuse.
      if (broken->rc == 0) {
        broken->q.iReturnCode = 0;
        int64_t size = SizeForPacket(&broken->q, r.protocol, nullptr);
        if (size > 0 && size < (1 << 22)) peer::UnpackWithClient(r, Pack(&broken->q, r.protocol));
      }
    }
  }
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[2], 100);
}

}  // namespace
}  // namespace differential_test
