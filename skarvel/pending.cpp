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

// S34j: the start-up service is not built: the process was not started as one.
int StartupServiceDispatch(int) { return -1; }
std::atomic<int> ServiceStopRequested{0};
