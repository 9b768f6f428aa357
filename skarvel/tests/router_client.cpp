// Only the client library's headers are included here.
#include "skarvel/tests/router_client.h"

#include <cstdio>

#include <memory>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace skt {

// The receipt alone ties the zeroed block to a session. *error is filled on success too, so
// callers judge by the returned code.
int32_t ClientSyntax(uint32_t receipt, const char* sql, std::string* error) {
  engapica ca{};
  ca.Receipt = receipt;
  int32_t rc = EngApiSyntax(&ca, sql);
  if (error) *error = std::string(ca.szSQLState) + " " + ca.szError;
  return rc;
}

uint32_t ClientLoginChangingPassword(const std::string& user, const std::string& password,
                                     const std::string& newPassword, std::string* why) {
  NETINFO n{};
  std::snprintf(n.szConnection, sizeof n.szConnection, "CORVANE");
  std::snprintf(n.szCatalog, sizeof n.szCatalog, "corvane");
  std::snprintf(n.szUID, sizeof n.szUID, "%s", user.c_str());
  std::snprintf(n.szPWD, sizeof n.szPWD, "%s", password.c_str());
  std::snprintf(n.szNewPWD, sizeof n.szNewPWD, "%s", newPassword.c_str());
  n.bUTF8 = 1;
  engapica ca{};
  // Only a negative code counts as failure. A receipt returned here serves ClientSyntax and
  // ClientLogout, which build a new block around it.
  if (EngApiLogin(&ca, &n, 30, nullptr) < 0) {
    if (why) *why = std::string(ca.szSQLState) + " " + ca.szError;
    return 0;
  }
  return ca.Receipt;
}

void ClientLogout(uint32_t receipt) {
  engapica ca{};
  ca.Receipt = receipt;
  EngApiLogout(&ca);
}

int32_t ClientRawCancel(int port, uint32_t receipt, uint32_t queryId) {
  auto link = std::make_unique<CliSession>();
  // 0 is a valid descriptor, so a session without a connection has to say -1.
  link->Connection.Socket = -1;
  std::snprintf(link->szHost, sizeof link->szHost, "127.0.0.1");
  link->Port = port;
  link->FetchBufferSize = 524288;
  engapica ca{};
  uint8_t token[16];
  // The greeting opens the connection's exchange; if it fails, no cancel is sent and its code is
  // the one returned.
  int32_t rc = CliHello(&ca, link.get(), 10, nullptr, token);
  if (rc == 0) {
    CliQueryValues q{};
    q.Command = SkarApiCancelCmd;
    q.Integer1 = receipt;
    q.iInteger2 = queryId;
    rc = CliRequest(&ca, link.get(), nullptr, &q);
  }
  // Reached after a failed greeting as well as after the request, while link still owns the
  // session record that both calls work on.
  CliSessionDropConnection(link.get());
  CliSessionFreePacket(link.get());
  return rc;
}

}  // namespace skt
