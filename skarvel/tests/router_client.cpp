// Only the client library's headers are included here.
#include "skarvel/tests/router_client.h"

#include <cstdio>

#include "client/library/engapi.h"

namespace skt {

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

}  // namespace skt
