// The client library's packer and unpacker behind the peer records. Only
// the client's headers are included here.
#include "server/comm/cm/testing/client_peer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/library/wire/cliwire.h"

namespace peer {
namespace {

int32_t numberWidth(int32_t type) {
  switch (type) {
    case CORVANE_TYPE_SMALLINT: return 2;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: return 4;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: return 8;
    default: return 0;
  }
}
bool isCounted(int32_t type) { return type == CORVANE_TYPE_VARCHAR || type == CORVANE_TYPE_VARBINARY; }
// Bytes of one row in the client's area.
int64_t rowBytes(const Column& c) {
  if (int32_t w = numberWidth(c.type)) return w;
  if (isCounted(c.type)) return (int64_t{c.len} + 7) & ~int64_t{3};
  return c.len;
}

// A client descriptor area with its data and indicator arrays.
struct ClientArea {
  std::vector<uint64_t> storage;
  std::vector<std::vector<uint64_t>> data;
  std::vector<std::vector<int32_t>> indicators;

  sqlda* get() { return reinterpret_cast<sqlda*>(storage.data()); }

  void build(const Area& a) {
    int32_t n = static_cast<int32_t>(a.columns.size());
    storage.assign((SQLDASIZE(n) + 7) / 8, 0);
    sqlda* d = get();
    d->sqln = n;
    d->sqld = a.sqld < 0 ? n : a.sqld;
    d->sqlrows = a.rows;
    data.resize(n);
    indicators.resize(n);
    for (int32_t i = 0; i < n; ++i) {
      const Column& c = a.columns[i];
      sqlvar& v = d->sqlvar[i];
      v.sqltype = c.type;
      v.sqllen = c.len;
      int64_t stride = rowBytes(c);
      data[i].assign(static_cast<size_t>((stride * (a.rows > 0 ? a.rows : 1) + 7) / 8 + 1), 0);
      v.sqldata = data[i].data();
      if (c.indicator) {
        indicators[i].assign(static_cast<size_t>(a.rows > 0 ? a.rows : 1), 0);
        v.sqlind = indicators[i].data();
      }
      if (a.values.empty()) continue;
      auto* bytes = reinterpret_cast<uint8_t*>(data[i].data());
      for (size_t r = 0; r < a.values[i].size(); ++r) {
        const Value& value = a.values[i][r];
        if (c.indicator) indicators[i][r] = value.null ? -1 : 0;
        uint8_t* row = bytes + static_cast<int64_t>(r) * stride;
        if (isCounted(c.type)) {
          int32_t len = static_cast<int32_t>(value.bytes.size());
          std::memcpy(row, &len, 4);
          std::memcpy(row + 4, value.bytes.data(), value.bytes.size());
        } else {
          std::memcpy(row, value.bytes.data(), value.bytes.size());
        }
      }
    }
  }
};

struct ClientCall {
  CliSession session{};
  engapica ca{};
  CliQueryValues q{};
  ClientArea areas[2];
  std::vector<uint64_t> data1, data2, packet;
  CliCatalogInfo info{};

  int32_t prepare(const Request& r) {
    session.ProtocolVersion = r.protocol;
    session.ServerType = 1;
    session.ServerVersion[0] = 4;
    session.ServerVersion[1] = 3;
    session.LongSize = 8;
    session.Connection.Socket = -1;
    session.ServerReceipt = r.receipt;
    session.LoadFlags = r.loadFlags;
    q.Command = static_cast<uint32_t>(r.command);
    q.Integer1 = static_cast<uint32_t>(r.integer1);
    q.lLong1 = r.integer1;
    q.iInteger2 = static_cast<uint32_t>(r.integer2);
    char** strings[3] = {&q.szString1, &q.szString2, &q.szString3};
    for (int i = 0; i < 3; ++i)
      if (r.hasString[i]) *strings[i] = const_cast<char*>(r.strings[i].c_str());
    auto block = [](std::vector<uint64_t>* storage, const std::string& bytes, void** out, uint32_t* size) {
      if (bytes.empty()) return;
      storage->assign((bytes.size() + 7) / 8, 0);
      std::memcpy(storage->data(), bytes.data(), bytes.size());
      *out = storage->data();
      *size = static_cast<uint32_t>(bytes.size());
    };
    block(&data1, r.data1, &q.Data1, &q.cbData1);
    block(&data2, r.data2, &q.Data2, &q.cbData2);
    sqlda** targets[2] = {&q.sqlda1, &q.sqlda2};
    for (int k = 0; k < 2; ++k) {
      if (!r.hasArea[k]) continue;
      areas[k].build(r.areas[k]);
      *targets[k] = areas[k].get();
    }
    if (!r.catalog) return CliPrepareRequest(&ca, &session, &q);
    // The client offers no catalog command to its callers; its record and
    // control words are set here as its packer expects them.
    info.Function = r.catalogFunction;
    for (int i = 0; i < 6; ++i) info.szParam[i] = r.catalogTexts[i].c_str();
    q.Data1 = &info;
    q.ControlData1 = CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR;
    q.ControlString1 = q.szString1 ? CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR : 0;
    q.cbData1 = static_cast<uint32_t>(CliPackCatalogInfo(&session, &info, nullptr));
    return 0;
  }
};

std::string valueOf(const sqlvar& v, int32_t row, bool* null) {
  *null = v.sqlind && v.sqlind[row] == -1;
  const auto* bytes = static_cast<const uint8_t*>(v.sqldata);
  if (!bytes) return {};
  Column c{v.sqltype, v.sqllen, false};
  const uint8_t* at = bytes + rowBytes(c) * row;
  if (int32_t w = numberWidth(v.sqltype)) return std::string(reinterpret_cast<const char*>(at), w);
  if (isCounted(v.sqltype)) {
    int32_t len;
    std::memcpy(&len, at, 4);
    return std::string(reinterpret_cast<const char*>(at + 4), len > 0 ? len : 0);
  }
  return std::string(reinterpret_cast<const char*>(at), v.sqllen > 0 ? v.sqllen : 0);
}

}  // namespace

std::vector<uint8_t> PackWithClient(const Request& r, std::string* error) {
  auto call = std::make_unique<ClientCall>();
  if (call->prepare(r) < 0) {
    *error = call->ca.szError;
    return {};
  }
  int32_t size = CliRequestSize(&call->ca, &call->session, nullptr, &call->q);
  if (size < 0) {
    *error = call->ca.szError;
    return {};
  }
  call->packet.assign(static_cast<size_t>(size) / 8 + 1, 0);
  call->session.packet = reinterpret_cast<uint8_t*>(call->packet.data());
  call->session.packetSize = size;
  int32_t packed = CliPackRequest(&call->ca, &call->session, nullptr, &call->q);
  if (packed < 0) {
    *error = call->ca.szError;
    return {};
  }
  return std::vector<uint8_t>(call->session.packet, call->session.packet + packed);
}

Reply UnpackWithClient(const Request& r, const std::vector<uint8_t>& bytes) {
  Reply out;
  auto call = std::make_unique<ClientCall>();
  if (call->prepare(r) < 0) {
    out.result = -1;
    out.clientError = call->ca.szError;
    return out;
  }
  call->packet.assign(bytes.size() / 8 + 1, 0);
  std::memcpy(call->packet.data(), bytes.data(), bytes.size());
  CliSession& s = call->session;
  s.packet = reinterpret_cast<uint8_t*>(call->packet.data());
  s.packetSize = static_cast<int32_t>(bytes.size());
  CliUnpackHeader(&s, nullptr);
  s.ReplyLength = static_cast<int32_t>(bytes.size());
  CliQueryValues& q = call->q;
  void* given = q.Data1;
  out.result = CliUnpackReply(&call->ca, &s, nullptr, &q);
  out.clientError = call->ca.szError;
  out.retcode = q.Retcode;
  out.queryId = static_cast<int32_t>(q.QueryID);
  out.integer1 = q.bUseLong1 ? q.lLong1 : static_cast<int32_t>(q.Integer1);
  out.integer2 = static_cast<int16_t>(q.iInteger2);
  out.notices = q.EngineNotices;
  out.rows = q.nRows;
  out.columns = q.nColumns;
  out.error = q.szError;
  out.message = q.szMessage;
  const char* strings[3] = {q.szString1, q.szString2, q.szString3};
  for (int i = 0; i < 3; ++i) {
    out.hasString[i] = strings[i] != nullptr;
    if (strings[i]) out.strings[i] = strings[i];
  }
  if (out.result >= 0 && q.Command == EngApiSqlstatesCmd && q.Data1) {
    const auto* slots = static_cast<const uintptr_t*>(q.Data1);
    for (int32_t e = 0; e < static_cast<int16_t>(q.iInteger2); ++e) {
      const uintptr_t* slot = slots + static_cast<int64_t>(e) * kCliDiagnosticSlots;
      Condition c;
      c.number = static_cast<int32_t>(static_cast<intptr_t>(slot[0]));
      c.sqlstate = reinterpret_cast<const char*>(slot[1]);
      for (int t = 0; t < 14; ++t) c.texts[t] = reinterpret_cast<const char*>(slot[2 + t]);
      c.messageLength = static_cast<int64_t>(slot[16]);
      c.texts[14] = reinterpret_cast<const char*>(slot[17]);
      c.texts[15] = reinterpret_cast<const char*>(slot[18]);
      out.conditions.push_back(c);
    }
  } else if (out.result >= 0 && q.Data1 && (q.ControlData1 & (CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR))) {
    out.data1.assign(static_cast<const char*>(q.Data1), q.cbData1);
  }
  if (q.Data1 != given) CliMemFree(q.Data1);
  for (int k = 0; k < 2; ++k) {
    if (!r.hasArea[k]) continue;
    const sqlda* d = call->areas[k].get();
    ReplyArea& a = out.areas[k];
    a.rows = d->sqlrows;
    a.sqld = d->sqld;
    int32_t n = d->sqld < d->sqln ? d->sqld : d->sqln;
    for (int32_t i = 0; i < n; ++i) {
      const sqlvar& v = d->sqlvar[i];
      a.types.push_back(v.sqltype);
      a.lens.push_back(v.sqllen);
      std::vector<Value> column;
      for (int32_t row = 0; row < d->sqlrows; ++row) {
        Value value;
        value.bytes = valueOf(v, row, &value.null);
        column.push_back(value);
      }
      a.values.push_back(column);
    }
  }
  return out;
}

std::string PasswordBlock(const std::string& token, const std::string& password, const std::string& connection,
                          bool fixedKey) {
  auto session = std::make_unique<CliSession>();
  std::snprintf(session->szConnection, sizeof session->szConnection, "%s", connection.c_str());
  session->ServerType = 1;
  if (fixedKey) session->features = kCliFeatureFixedKey;
  uint8_t block[128];
  engapica ca{};
  CliPasswordBlock(&ca, session.get(), reinterpret_cast<const uint8_t*>(token.data()),
                   static_cast<int32_t>(token.size()), block, 128, password.c_str(), 129);
  return std::string(reinterpret_cast<char*>(block), 128);
}

void ReloadClientSettings() { CliConfigCacheReset(); }

Request LoginRequest(const std::string& token, const std::string& user, const std::string& node,
                     const std::string& password, const std::string& connection) {
  Request r;
  r.command = 55;
  r.receipt = 0;
  r.hasString[0] = r.hasString[1] = r.hasString[2] = true;
  r.strings[0] = "DB1";
  r.strings[1] = user;
  r.strings[2] = node;
  r.data2 = PasswordBlock(token, password, connection, false);
  return r;
}

Greeting HelloWithClient(int port, bool wantTls, const std::string& caFile, bool verify) {
  auto session = std::make_unique<CliSession>();
  engapica ca{};
  std::snprintf(session->szHost, sizeof session->szHost, "127.0.0.1");
  session->Port = port;
  session->bSSL = wantTls;
  std::snprintf(session->Connection.tlsSettings.caFile, sizeof session->Connection.tlsSettings.caFile, "%s",
                caFile.c_str());
  session->Connection.tlsSettings.verify = verify ? 1 : 0;
  uint8_t token[16] = {};
  Greeting g;
  g.rc = CliHello(&ca, session.get(), 5, nullptr, token);
  g.error = ca.szError;
  if (g.rc == 0) {
    g.protocol = session->ProtocolVersion;
    g.features = session->features;
    g.tls = session->bSSL != 0;
    g.token.assign(reinterpret_cast<const char*>(token), 16);
  }
  CliSockDisconnect(&session->Connection);
  CliSessionFreePacket(session.get());
  return g;
}

Call Login(const std::string& connection, const std::string& user, const std::string& password) {
  NETINFO n;
  std::memset(&n, 0, sizeof n);
  std::snprintf(n.szConnection, sizeof n.szConnection, "%s", connection.c_str());
  std::snprintf(n.szCatalog, sizeof n.szCatalog, "%s", "sales");
  std::snprintf(n.szUID, sizeof n.szUID, "%s", user.c_str());
  std::snprintf(n.szPWD, sizeof n.szPWD, "%s", password.c_str());
  engapica ca{};
  Call c;
  c.rc = EngApiLogin(&ca, &n, 5, nullptr);
  c.error = ca.szError;
  c.receipt = ca.Receipt;
  return c;
}

Call Command(uint32_t receipt, const std::string& sql) {
  engapica ca{};
  ca.Receipt = receipt;
  Call c;
  c.rc = EngApiCommand(&ca, sql.c_str());
  c.error = ca.szError;
  c.receipt = receipt;
  return c;
}

Call Cancel(uint32_t receipt) {
  engapica ca{};
  ca.Receipt = receipt;
  Call c;
  c.rc = EngApiCancel(&ca, 0xFFFFFFFFu);
  c.error = ca.szError;
  c.receipt = receipt;
  return c;
}

Call Logout(uint32_t receipt) {
  engapica ca{};
  ca.Receipt = receipt;
  Call c;
  c.rc = EngApiLogout(&ca);
  c.error = ca.szError;
  c.receipt = receipt;
  return c;
}

namespace {
// The callback has no argument of its own: one stream at a time.
std::mutex g_streamLock;
Stream* g_stream = nullptr;

int32_t collectRows(int32_t, int32_t, int32_t columns, int32_t rows, const char* first) {
  std::lock_guard<std::mutex> g(g_streamLock);
  ++g_stream->calls;
  for (int32_t i = 0; i < columns * rows; ++i) {
    g_stream->values.emplace_back(first);
    first += std::strlen(first) + 1;
  }
  return 1;
}
}  // namespace

Stream SuperFetch(uint32_t receipt, const std::string& sql, const std::string& text) {
  Stream s;
  engapica ca{};
  ca.Receipt = receipt;
  s.prepared = EngApiPrepare(&ca, sql.c_str());
  if (s.prepared < 0) {
    s.rc = s.prepared;
    s.error = ca.szError;
    return s;
  }
  {
    std::lock_guard<std::mutex> g(g_streamLock);
    g_stream = &s;
  }
  s.rc = EngApiSuperFetch(&ca, s.prepared, text.c_str(), collectRows);
  s.error = ca.szError;
  std::lock_guard<std::mutex> g(g_streamLock);
  g_stream = nullptr;
  return s;
}

void DropClientSessions() { CliSessionTableResetForTests(); }

}  // namespace peer
