// Load requests through the entries: per-row results, the index column of
// bIndex callers (left out of what is sent, NULL indicators kept), the
// cached send area, and column-load receipts that keep the session's TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/tests/api_peer_helpers.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/tls_helpers.h"

namespace {

class Load : public ApiPeerTest {
 protected:
  // Rows of INTEGER column A (the second NULL), behind an index entry when asked.
  void rows(Area& area, bool index, int32_t count = 3) {
    int32_t at = 0;
    if (index) {
      std::snprintf(area[0].sqlname, sizeof area[0].sqlname, ".index.");
      area[0].sqltype = CORVANE_TYPE_INTEGER;
      area[0].sqllen = 4;
      area[0].sqldata = results;
      at = 1;
    }
    area[at].sqltype = CORVANE_TYPE_INTEGER;
    area[at].sqllen = 4;
    area[at].sqldata = data;
    area[at].sqlind = nulls;
    area->sqld = at + 1;
    area->sqlrows = count;
  }
  int32_t data[3] = {10, 0, 30};
  int32_t nulls[3] = {0, -1, 0};
  int32_t results[3] = {};
};

TEST_F(Load, RowResultsReachTheAnswerAndTheIndexColumn) {
  FakePeer peer({script({StatusReply({0, 2, 32506}), SimpleReply(39, -3210, "disk full"),
                         StatusReply({0, 1, 32508})})});
  login(peer);
  Area in(1), answer(1);
  rows(in, false);
  int32_t answers[3] = {};
  answer->sqld = 1;
  answer[0].sqltype = CORVANE_TYPE_INTEGER;
  answer[0].sqllen = 4;
  answer[0].sqldata = answers;
  EXPECT_EQ(EngApiLoaddata(&ca, in.get(), answer.get()), 0) << ca.szError;
  EXPECT_EQ(std::vector<int32_t>(answers, answers + 3), (std::vector<int32_t>{1, -2, -5}));
  EXPECT_LT(EngApiLoaddata(&ca, in.get(), answer.get()), 0);
  EXPECT_STREQ(ca.szError, "disk full");
  EXPECT_EQ(std::vector<int32_t>(answers, answers + 3), (std::vector<int32_t>{0, 0, 0}));
  ca.bIndex = 1;
  Area indexed(2);
  rows(indexed, true);
  EXPECT_EQ(EngApiLoaddata(&ca, indexed.get(), nullptr), 0) << ca.szError;
  EXPECT_EQ(std::vector<int32_t>(results, results + 3), (std::vector<int32_t>{1, -4, -6}));
  EXPECT_EQ(session()->bUncommitted, 1);
  packets(peer);
}

TEST_F(Load, TheIndexColumnIsNotSentButTheIndicatorsAre) {
  FakePeer peer({script({StatusReply({0, 0, 0}), StatusReply({0, 0, 0}), StatusReply({0, 0}),
                         StatusReply({0, 0})})});
  login(peer);
  Area plain(1);
  rows(plain, false);
  EXPECT_EQ(EngApiLoaddata(&ca, plain.get(), nullptr), 0) << ca.szError;
  ca.bIndex = 1;
  Area indexed(2);
  rows(indexed, true);
  EXPECT_EQ(EngApiLoaddata(&ca, indexed.get(), nullptr), 0) << ca.szError;
  EXPECT_EQ(session()->LoadArea->sqln, 1);
  // Another shape of rows makes the cached send area anew.
  Area wider(3);
  rows(wider, true, 2);
  wider[2] = wider[1];
  wider->sqld = 3;
  EXPECT_EQ(EngApiLoaddata(&ca, wider.get(), nullptr), 0) << ca.szError;
  EXPECT_EQ(session()->LoadArea->sqln, 2);
  EXPECT_EQ(session()->LoadArea->sqlvar[0].sqldata, nullptr);  // no pointer into the caller's arrays stays
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 4u);
  // The same rows either way: values and NULL indicators, no index entry.
  EXPECT_EQ(sent[1].raw, sent[2].raw);
  // The row count travels in the 64-bit argument the server's block load reads.
  for (size_t i = 1; i < sent.size(); ++i) {
    const std::vector<uint8_t>& raw = sent[i].raw;
    ASSERT_GE(raw.size(), size_t(ENGAPI_HEADER_SIZE + 16));
    uint64_t argument = 0;
    for (int b = 7; b >= 0; --b) argument = argument << 8 | raw[ENGAPI_HEADER_SIZE + 8 + b];
    EXPECT_EQ(argument, i <= 2 ? 3u : 2u) << i;
  }
}

// A chunk of tokens large enough to go out from the caller's array arrives
// whole and in place, and the packet buffer never held it.
TEST_F(Load, LargeTokenChunkArrivesFromTheCallersArray) {
  FakePeer peer({script({SimpleReply(EngApi3PhazeTokensCmd, 0), SimpleReply(EngApi3PhazeTokensCmd, 0)})});
  login(peer);
  std::vector<int32_t> tokens(40000);
  for (size_t i = 0; i < tokens.size(); ++i) tokens[i] = static_cast<int32_t>(i * 7 + 1);
  Area area(1);
  area[0].sqltype = CORVANE_TYPE_INTEGER;
  area[0].sqllen = 4;
  area[0].sqldata = reinterpret_cast<char*>(tokens.data());
  area->sqld = 1;
  area->sqlrows = static_cast<int32_t>(tokens.size());
  EXPECT_EQ(EngApiLoadtoken3(&ca, 1, area.get()), 0) << ca.szError;
  area->sqlrows = 2;  // the same request, small enough to be copied
  EXPECT_EQ(EngApiLoadtoken3(&ca, 1, area.get()), 0) << ca.szError;
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 3u);
  const std::vector<uint8_t>& big = sent[1].raw;
  const std::vector<uint8_t>& small = sent[2].raw;
  uint32_t body = 0;
  std::memcpy(&body, big.data() + 2, 4);
  EXPECT_EQ(body + ENGAPI_HEADER_SIZE, big.size());
  const auto* first = reinterpret_cast<const uint8_t*>(tokens.data());
  const size_t bytes = tokens.size() * 4;
  auto at = std::search(big.begin(), big.end(), first, first + bytes);
  ASSERT_NE(at, big.end());
  // Both requests lay the tokens out at the same place after the same fields.
  const size_t offset = static_cast<size_t>(at - big.begin());
  ASSERT_EQ(small.size(), offset + 8);
  EXPECT_EQ(0, std::memcmp(small.data() + offset, first, 8));
  EXPECT_EQ(big.size(), offset + bytes);
  const uint8_t* packet = session()->packet;
  EXPECT_EQ(std::search(packet, packet + session()->packetSize, first + 4000, first + 4064),
            packet + session()->packetSize);
}

TEST_F(Load, BeginWithAnIndexSendsTheColumnNames) {
  FakePeer peer({script({DescriptionReply(38, {{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_CHAR, 10, "B"}}, 4)})});
  login(peer, "COMMTrace=3\n");
  ca.bIndex = 1;
  Area in(3), out(4);
  const char* names[] = {".index.", "A", "B"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(in[i].sqlname, sizeof in[i].sqlname, "%s", names[i]);
    in[i].sqltype = CORVANE_TYPE_INTEGER;
    in[i].sqllen = 4;
  }
  in->sqld = 3;
  EXPECT_EQ(EngApiLoadbegin(&ca, "T", in.get(), out.get()), 0) << ca.szError;
  ASSERT_EQ(out->sqld, 3);
  EXPECT_STREQ(out[0].sqlname, ".index.");
  EXPECT_EQ(out[0].sqltype, CORVANE_TYPE_INTEGER);
  EXPECT_STREQ(out[1].sqlname, "A");
  EXPECT_STREQ(out[2].sqlname, "B");
  EXPECT_EQ(out[2].sqltype, CORVANE_TYPE_CHAR);
  EXPECT_EQ(out[2].sqllen, 10);
  EXPECT_EQ(session()->bLoadActive, 1);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(PacketHas(sent[1], std::string("A\0", 2)));
  EXPECT_FALSE(PacketHas(sent[1], ".index."));
  std::string comm = trace("comm.trc");
  EXPECT_NE(comm.find("CORVANE_TYPE_CHAR"), std::string::npos) << comm;
}

// However the caller names the columns (only sqlname, index column or not,
// or the name already as a CHAR value), the server reads the same names:
// each column name as its entry's CHAR value.
TEST_F(Load, BeginSendsTheColumnNamesAsValuesForEveryCaller) {
  const std::vector<uint8_t> answer = DescriptionReply(38, {{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_CHAR, 10, "B"}}, 4);
  static char values[2][2] = {"A", "B"};
  const struct {
    const char* name;
    bool index;
    bool asValues;  // names only as CHAR values, sqlname empty
  } cases[] = {
      {"names only", false, false},
      {"index column", true, false},
      {"names as values", false, true},
  };
  FakePeer peer({script({answer, answer, answer})});
  login(peer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ca.bIndex = c.index;
    // Entries from the index column on, or from A.
    const int32_t first = c.index ? 0 : 1;
    Area in(3 - first), out(3 - first);
    const char* names[] = {".index.", "A", "B"};
    for (int32_t i = first; i < 3; ++i) {
      sqlvar& e = in[i - first];
      if (c.asValues) {
        e.sqltype = CORVANE_TYPE_CHAR;
        e.sqllen = 2;
        e.sqldata = values[i - 1];
      } else {
        std::snprintf(e.sqlname, sizeof e.sqlname, "%s", names[i]);
        e.sqltype = CORVANE_TYPE_INTEGER;
        e.sqllen = 4;
      }
    }
    in->sqld = 3 - first;
    out->sqld = 2;  // as the area the library makes for an index caller's answer
    EXPECT_EQ(EngApiLoadbegin(&ca, "T", in.get(), out.get()), 0) << ca.szError;
    EXPECT_STREQ(out[c.index ? 2 : 1].sqlname, "B");
  }
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(PacketHas(sent[1], std::string("A\0", 2)));
  EXPECT_TRUE(PacketHas(sent[1], std::string("B\0", 2)));
  EXPECT_EQ(sent[1].raw, sent[2].raw);
  EXPECT_EQ(sent[1].raw, sent[3].raw);
}

// The three-phase start sends the column names as the row-wise start does:
// each as its entry's CHAR value.
TEST_F(Load, ThreePhaseBeginSendsTheColumnNamesAsValues) {
  FakePeer peer({script({SimpleReply(41, 0, "")})});
  login(peer);
  Area in(2), out(5);
  const char* names[] = {"A", "BB"};
  for (int i = 0; i < 2; ++i) {
    std::snprintf(in[i].sqlname, sizeof in[i].sqlname, "%s", names[i]);
    in[i].sqltype = CORVANE_TYPE_INTEGER;
    in[i].sqllen = 4;
  }
  in->sqld = 2;
  int32_t arrays[5][2] = {};
  for (int v = 0; v < 5; ++v) {
    out[v].sqltype = CORVANE_TYPE_INTEGER;
    out[v].sqllen = 4;
    out[v].sqldata = arrays[v];
  }
  out->sqld = 5;
  out->sqlrows = 2;
  EXPECT_EQ(EngApiLoadbegin3(&ca, "T", in.get(), out.get()), 0) << ca.szError;
  EXPECT_EQ(session()->bLoad3Active, 1);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(PacketHas(sent[1], std::string("A\0", 2)));
  EXPECT_TRUE(PacketHas(sent[1], std::string("BB\0", 3)));
}

class ColumnLoad : public Load {
 protected:
  void SetUp() override {
    Load::SetUp();
    MakeCertificate(&authority, "Test CA", nullptr, nullptr);
    MakeCertificate(&server, "server", &authority, "IP:127.0.0.1");
    WritePem(dir.file("ca.pem"), authority, false);
  }
  FakeScript tls(std::vector<std::vector<uint8_t>> answers) {
    FakeScript s = Serving(std::move(answers));
    s.greeting.tls = 1;
    s.greeting.features13 = 0x6C;
    s.cert = server.cert;
    s.key = server.key;
    return s;
  }
  TestKeyPair authority, server;
};

TEST_F(ColumnLoad, ATlsSessionLoadsColumnsOverVerifiedTlsOnly) {
  FakeScript first = tls({SimpleReply(55, 0, "", 4242)});
  first.parallel = true;
  FakeScript plain = Serving({SimpleReply(6, 0, "", 78)});
  FakePeer peer({first, tls({SimpleReply(6, 0, "", 77), SimpleReply(62, 0), SimpleReply(9, 0)}), plain});
  settings("[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\nSSL=1\nSSLCAFILE=" +
           dir.file("ca.pem") + "\n");
  NETINFO n = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(EngApiLogin(&ca, &n, 5, nullptr), 0) << ca.szError;
  // Only where the server is: the TLS wish and its checks come from the session.
  NETINFO where = LoginRecord("", "eve", "");
  std::snprintf(where.szHost, sizeof where.szHost, "127.0.0.1");
  where.Port = peer.port();
  engapica column{};
  column.Receipt = ca.Receipt;
  ASSERT_EQ(CliColumnLoadOpen(&column, &where), 0) << column.szError;
  EXPECT_GT(column.Receipt, ca.Receipt);
  Area values(1);
  values->sqld = 1;
  values->sqlrows = 3;
  values[0].sqltype = CORVANE_TYPE_INTEGER;
  values[0].sqllen = 4;
  values[0].sqldata = data;
  // The column connection sends the column, naming the loading session.
  EXPECT_EQ(EngApiLoadcolumn(&column, 2, values.get(), static_cast<int32_t>(ca.Receipt)), 0) << column.szError;
  EXPECT_EQ(CliColumnLoadClose(&column), 0);
  EXPECT_EQ(CliColumnLoadClose(&column), -10000);
  EXPECT_STREQ(column.szError, "Invalid receipt");
  // A server that answers without TLS never hears the user name.
  engapica refused{};
  refused.Receipt = ca.Receipt;
  EXPECT_LT(CliColumnLoadOpen(&refused, &where), 0);
  auto sent = packets(peer);
  ASSERT_EQ(peer.greetings.size(), 3u);
  for (const auto& greeting : peer.greetings) EXPECT_EQ(greeting[16], 1);
  EXPECT_EQ(Commands(sent), (std::vector<int>{55, 6, 62, 9}));
  EXPECT_TRUE(PacketHas(sent[1], std::string("Column Load") + '\0'));
  // The login names the loading session's receipt as the user it logged in
  // as, with that session's password: never the internal marker.
  const std::vector<uint8_t>& raw = sent[1].raw;
  ASSERT_GE(raw.size(), size_t(ENGAPI_HEADER_SIZE + 16));
  uint64_t argument = 0;
  for (int b = 7; b >= 0; --b) argument = argument << 8 | raw[ENGAPI_HEADER_SIZE + 8 + b];
  EXPECT_EQ(argument, 4242u);
  EXPECT_TRUE(PacketHas(sent[1], std::string("bob") + '\0'));
  EXPECT_TRUE(PacketHas(sent[2], std::string("4242") + '\0'));
}

}  // namespace
