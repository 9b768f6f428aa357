// The network calls of the server program: open (listening socket and TLS
// context), start (the listener), stop (the listener leaves) and close.
#include "server/comm/cm/cm.h"

namespace {

uint64_t netutilTraceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

}  // namespace

int64_t open_network(int64_t /*protocolflags*/, const srvconfig* sconfig) {
  int64_t rc = SocketStartUp(sconfig);
  WdbTrace(netutilTraceLevel(), WDBTRACE_INFO, "CommsX", "GenCom", "TCP initialized with %ld", static_cast<long>(rc));
  return rc < 0 ? rc : 0;
}

int64_t start_network(int64_t /*protocolflags*/) {
  int64_t rc = SocketThreadStart();
  WdbTrace(netutilTraceLevel(), WDBTRACE_INFO, "CommsX", "GenCom", "TCP thread started with %ld", static_cast<long>(rc));
  return rc;
}

int64_t stop_network(int64_t /*protocolflags*/) {
  int64_t rc = SocketThreadStop();
  WdbTrace(netutilTraceLevel(), WDBTRACE_INFO, "CommsX", "GenCom", "TCP thread stopped with %ld", static_cast<long>(rc));
  return rc;
}

int64_t close_network(int64_t /*protocolflags*/, const srvconfig* /*sconfig*/) {
  SocketShutDown();
  WaitCommThreadExit();
  CmFreeTlsContext();
  return 1;
}
