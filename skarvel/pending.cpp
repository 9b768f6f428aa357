// Placeholders of layers not built yet, each naming the issue that deletes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "skarvel/llconnection.h"
#include "skarvel/executor.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/msgcon.h"
#include "skarvel/oddb.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarsapi.h"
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
#include "skarvel/strmsg.h"

// S35i: no update-exclusive mode, keep change or optimizer commands.
const char* SessGetUpdateLockUser() { return nullptr; }
int SessUpdateLockInProgress() { return 0; }
int SessKeepChangeInProgress(const Sess*) { return 0; }
int SessOwnUpdateCommand(Sess*, MsgCon*) { return 0; }

// S34i: no on-demand instance is ever attached.
int OddbConnectionShared(void*) { return 0; }
int OddbConnectionState(void*, int* updatable, int* serverId) {
  *updatable = 0;
  *serverId = -1;
  return 0;
}

// S35i: no SQL optimizer rewrites.
int StOptimizeSql(St*, MsgCon*) { return 0; }
void StUndoOptimize(St*, MsgCon*) {}

// S34i: no on-demand instances.
void InitDBInstance() {}
void* DBInstanceGetDBInstance(Con*, const char*, MsgCon*) { return nullptr; }
void DBInstanceEndDBInstance(Con*) {}
void DBInstanceCleaner() {}

// S34i: no on-demand instances; no cache booked with a port.
bool OddbInstanceGet(void*, OddbInstanceView*) { return false; }
void OddbReleaseCache(int) {}
int OddbReserveLocal(int, int, int) { return -1; }
int OddbSlotEnded(int) { return 0; }
const char* OddbSlotDatabase(int) { return ""; }
int OddbSlotShutdownText(int, const char**) { return 0; }

// S34i: no on-demand instances to stop, list or reserve for.
int DBInstanceShutdown(const char*) { return -1; }
int DBInstanceListODDB(StrMsg*) { return 0; }
int OddbReserveForConnection(Con*, int, int, int) { return 0; }
void DBInstanceSerialiseList(StrMsg* out, int) { StrMsgAddInt(out, 0); }
void OddbSignalWait() {}

// S34j: no service; the process was not started as one.
int ServiceInstallUninstall(int, char**) { return -1; }
int StartupServiceDispatch(int) { return -1; }
std::atomic<int> ServiceStopRequested{0};
