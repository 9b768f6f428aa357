#include "server/jastrel/util/security/testing/wexi_double.h"

#include <cstring>

namespace {
struct Double {
  bool installed = false;
  WexiErrorCode result = WEXI_FAILURE;
  uint32_t privileges = 0;
  std::vector<WexiDoubleRequest> requests;
  int64_t lookups = 0;
};
Double& dbl() {
  static Double d;
  return d;
}
// Any address: the double never dereferences a handle.
WexiInternalHandle* const kHandle = reinterpret_cast<WexiInternalHandle*>(&dbl);
}  // namespace

void wexiDoubleInstall(bool installed) {
  dbl() = Double{};
  dbl().installed = installed;
}
void wexiDoubleAnswer(WexiErrorCode result, uint32_t privileges) {
  dbl().result = result;
  dbl().privileges = privileges;
}
const std::vector<WexiDoubleRequest>& wexiDoubleRequests() { return dbl().requests; }
int64_t wexiDoubleLookups() { return dbl().lookups; }

WexiHandle WexiDbGet(envblock* /*env*/, const char* pszName) {
  dbl().lookups++;
  return dbl().installed && strcmp(pszName, "LOGIN") == 0 ? kHandle : nullptr;
}

WexiErrorCode WexiAuthentify(WexiHandle handle, WexiAuthentifyParams* params) {
  if (handle != kHandle) return WEXI_FAILURE;
  dbl().requests.push_back({params->pUserName, params->pPassword, params->nStructureSize, params->pDefaultSchema});
  if (dbl().result == WEXI_SUCCESS) params->nPrivileges = dbl().privileges;
  return dbl().result;
}
