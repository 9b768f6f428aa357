// Only the client library's headers are included here.
#include "bench/skarvel_bench_client.h"

#include <cstdio>

#include "client/library/engapi.h"

namespace skbench {

uint32_t ClientLogin(const std::string& user, std::string* why) {
  NETINFO n{};
  std::snprintf(n.szConnection, sizeof n.szConnection, "CORVANE");
  std::snprintf(n.szCatalog, sizeof n.szCatalog, "corvane");
  std::snprintf(n.szUID, sizeof n.szUID, "%s", user.c_str());
  engapica ca{};
  if (EngApiLogin(&ca, &n, 30, nullptr) < 0) {
    if (why) *why = ca.szError;
    return 0;
  }
  return ca.Receipt;
}

void ClientLogout(uint32_t receipt) {
  engapica ca{};
  ca.Receipt = receipt;
  EngApiLogout(&ca);
}

int32_t ClientSyntax(uint32_t receipt, const char* sql) {
  engapica ca{};
  ca.Receipt = receipt;
  return EngApiSyntax(&ca, sql);
}

}  // namespace skbench
