// Placeholders of layers not built yet, each naming the issue that deletes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/mgtm.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"
#include "skarvel/startup.h"
#include "skarvel/startupproc.h"

// S35c: no connection layer; an accepted client is closed at once.
SockCon ShutdownSockCon;
void ConInitConnection() {}
Con* ConGetNew(int socket) {
  close(socket);
  return nullptr;
}
void ConProcessConnection(void*) {}

// S34h: the agent's remote engine start and end report.
int SkarApiStartServer(int, const char*, const char*, const char*, int* processId, int, int, uint32_t* result) {
  *processId = 0;
  *result = 0x80000000u;
  return 0;
}
void SkarApiReportEnd(uint32_t, int, int, const char*, int) {}

// S34i: no on-demand instances; no cache booked with a port.
struct OddbInstanceView;
bool OddbInstanceGet(void*, OddbInstanceView*) { return false; }
void OddbReleaseCache(int) {}
int OddbReserveLocal(int, int, int) { return -1; }
int OddbSlotEnded(int) { return 0; }
const char* OddbSlotDatabase(int) { return ""; }
int OddbSlotShutdownText(int, const char**) { return 0; }

// S35d, S35f: no executors and no sessions yet: every slot is idle.
void ExecutorMarkServer(int, int) {}
int ExecutorNewestSessionActivity(int, time_t*) { return 0; }
int BoundSessionNewestActivity(int, time_t*) { return 0; }

// S35g: no bound sessions, committed statements or contexts on a slot.
void SlotClearSessionBindings(int) {}

// S34f: statistics records stay zero; no statistics thread.
void StatInit(Stats*) {}
void StatStart() {}
void WriteStatHeader(int) {}
void WriteCstatHeader(int) {}
void WriteOptimizerHeader(int) {}

// S35g: no engine holds non-persistent changes yet.
void RemoveServerContexts(const char*, int, int) {}

// S34h: no agent client.
int MgtmNodeConnect(int) { return -1; }
void MgtmCheckAgents() {}
int SkarApiKillServer(int, int, int) { return 0; }
int SkarApiGetPort(int) { return 0; }
void SkarApiFreePort(int, int) {}
int SkarApiReservePort(int, int, int, int) { return -1; }

// S34j: no service; the process was not started as one.
int ServiceInstallUninstall(int, char**) { return -1; }
int StartupServiceDispatch(int) { return -1; }
std::atomic<int> ServiceStopRequested{0};
