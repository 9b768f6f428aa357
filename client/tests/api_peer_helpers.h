// Replies and a logged-in session for the tests that drive the engine API
// entries against the fake peer (protocol 4, little-endian).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "client/tests/api_helpers.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/wire_helpers.h"

struct PeerColumn {
  int type;
  int len;
  const char* name;
};

// A COMMAND, PREPARE or EXECVAR reply: a query id and counts.
inline std::vector<uint8_t> StatementReply(int32_t command, int32_t queryId, int32_t retcode, int32_t columns,
                                           int64_t rows, int32_t parameters = 0, const std::string& error = "") {
  ReplyFixed f;
  f.queryId = queryId;
  f.command = command;
  f.retcode = retcode;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, error, parameters, columns, 0, rows, 0);
  return b.finish(4);
}

// A reply that describes `entries` into sqlda1 (slot 3) or sqlda2 (slot 4),
// with the counts the reply reports.
inline std::vector<uint8_t> DescribedReply(int32_t command, int32_t queryId, int32_t columns, int32_t parameters,
                                           const std::vector<PeerColumn>& entries, int slot) {
  ReplyFixed f;
  f.queryId = queryId;
  f.command = command;
  f.present[slot] = true;
  f.controls[slot + 2] = 0x12;
  WireBuilder b = StartReply(4, false, f);
  auto n = static_cast<uint16_t>(entries.size());
  ReplyResults(&b, 4, "", parameters, columns, 0, 0, 0);
  b.zeros(8).u32(0).u16(n).u16(n);
  for (const PeerColumn& c : entries) b.u16(0).u16(c.type).u32(c.len).text(c.name);
  return b.finish(4);
}

inline std::vector<uint8_t> DescriptionReply(int32_t command, const std::vector<PeerColumn>& columns, int slot = 3) {
  return DescribedReply(command, 0, static_cast<int32_t>(columns.size()), 0, columns, slot);
}

// PREPAREVAR's reply: a query id, the result column count and the
// parameters described into the request's sqlda1.
inline std::vector<uint8_t> PrepareVarReply(int32_t queryId, int32_t columns,
                                            const std::vector<PeerColumn>& parameters) {
  return DescribedReply(EngApiPrepvarCmd, queryId, columns, static_cast<int32_t>(parameters.size()),
                        parameters, 3);
}

// Rows of one column into sqlda2 (BLOCKFETCH, LOADDATA's statuses): INTEGER
// or SMALLINT values, with indicators where the receiving entry has them.
inline std::vector<uint8_t> MultiRowReply(int32_t command, int32_t type, const std::vector<int32_t>& values,
                                          int32_t retcode = 0, const std::string& error = "",
                                          bool indicators = true) {
  auto rows = static_cast<uint32_t>(values.size());
  WireBuilder b = StartRowsReply(command, false, 1, rows, retcode, error);
  int len = type == CORVANE_TYPE_SMALLINT ? 2 : 4;
  b.u16(0).u16(static_cast<uint16_t>(type)).u32(static_cast<uint32_t>(len)).text("N");
  b.align();
  for (uint32_t i = 0; indicators && i < rows; ++i) b.u16(0);
  b.align();
  for (int32_t v : values) b.n(static_cast<uint32_t>(v), len);
  return b.finish(4);
}

// GETDATA's answer: the next bytes of a large value into the caller's
// buffer; none (retcode 100) when the value is exhausted.
inline std::vector<uint8_t> GetDataReply(const std::string& bytes) {
  ReplyFixed f;
  f.command = EngApiGetDataCmd;
  f.retcode = bytes.empty() ? 100 : 0;
  f.present[0] = true;  // the request's szString1 comes back
  f.controls[0] = 0x02;
  f.cbData2 = static_cast<uint32_t>(bytes.size());
  f.controls[4] = 0x07;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4);
  b.text("");
  if (!bytes.empty()) b.align().raw(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return b.finish(4);
}

// A server of on-demand databases (greeting type 2, feature bit 0x01) that
// answers one ODDB request with these texts, the first being the header.
inline FakeScript OnDemandDatabases(const std::vector<std::string>& texts) {
  WireBuilder d(false);
  for (const std::string& t : texts) d.text(t);
  d.text("");
  ReplyFixed f;
  f.command = SkarApiOddbCmd;
  f.cbData1 = static_cast<uint32_t>(d.bytes.size());
  f.controls[3] = 0x07;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4);
  b.align().raw(d.bytes);
  FakeScript script = Serving({b.finish(4)});
  script.greeting.type = 2;
  script.greeting.features13 |= 0x01;
  return script;
}

inline std::vector<int32_t> Range(int32_t first, int32_t count) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < count; ++i) v.push_back(first + i);
  return v;
}

inline std::vector<int> Commands(const std::vector<FakePacket>& packets) {
  std::vector<int> out;
  for (const FakePacket& p : packets) out.push_back(p.command);
  return out;
}

// A login through EngApiLogin to the peer's first connection, whose first
// answer is the login reply; `more` answer the packets after it.
class ApiPeerTest : public ApiTest {
 protected:
  void login(FakePeer& peer, const std::string& extra = "") {
    settings(extra + "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n" + connection);
    NETINFO n = LoginRecord("main", "bob", "pw-Distinct9");
    ASSERT_EQ(EngApiLogin(&ca, &n, 5, nullptr), 0) << ca.szError;
    ASSERT_EQ(ca.Receipt, 100u);
  }
  static FakeScript script(std::vector<std::vector<uint8_t>> answers) {
    answers.insert(answers.begin(), SimpleReply(EngApiLoginCmd, 0, "", 4242));
    return Serving(answers);
  }
  // What the peer read, once the client side is closed.
  std::vector<FakePacket> packets(FakePeer& peer) {
    if (CliSession* s = CliSessionFind(100)) CliSessionDropConnection(s);
    peer.finish();
    return peer.packets;
  }
  CliSession* session() { return CliSessionFind(static_cast<int32_t>(ca.Receipt)); }
  engapica ca{};
  std::string connection;
};

// LOADDATA's answer: one SMALLINT status per row.
inline std::vector<uint8_t> StatusReply(const std::vector<int32_t>& statuses, int32_t retcode = 0,
                                        const std::string& error = "") {
  return MultiRowReply(EngApiLoaddataCmd, CORVANE_TYPE_SMALLINT, statuses, retcode, error, false);
}
