#include "server/jastrel/util/misc/testing/xclose_double.h"

#include "server/jastrel/dcl/dcl.h"

namespace {
std::vector<XcloseCall> calls;
std::vector<int64_t> script;
}  // namespace

const std::vector<XcloseCall>& xcloseCalls() { return calls; }
void xcloseReset(std::vector<int64_t> results) {
  calls.clear();
  script = std::move(results);
}

int64_t xclose00(envblock* envptr, int64_t curdb, const char* pcKeepChange, int64_t SetCurrent) {
  calls.push_back({curdb, envptr->curdb, pcKeepChange ? pcKeepChange : "", pcKeepChange != nullptr, SetCurrent});
  x_dbdesc[curdb].relfd = 0;
  const size_t i = calls.size() - 1;
  return i < script.size() ? script[i] : 0;
}
