#include "skarvel/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/mgtm.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"
#include "skarvel/startupproc.h"

const char kSkarvelUsage[] =
    "O0112E Skarvel usage: skarvel SkarvelSection\n\t\twhere SkarvelSection is a valid section from corvane.ini";

namespace {

// Listening sockets of the accept loops: each loop keeps its own, and
// StopMaster closes them all.
struct Listeners {
  std::mutex lock;
  std::vector<int> sockets;  // -1 once closed
  std::vector<int> ports;    // bound port of each, 0 before the bind
  bool stopped = false;      // StopMaster ran: a loop that comes later ends at once
};
// Never destroyed: a process ending by exit() while its accept loops still
// run must not free what they use.
Listeners& listeners() {
  static Listeners& l = *new Listeners;
  return l;
}
std::atomic<int> loopsRunning{0};
// Set by the stop thread; the start-up's end (step 10) publishes the table.
std::atomic<int> StopSignalled{0};
std::atomic<int> StartupDone{0};
// The section of this process, as the command line gave it.
std::string SkarvelSectionName;

[[noreturn]] void fatal(const char* message, bool closeFiles) {
  if (closeFiles) FilesClose();
  LogWrite(message);
  CvtFree();
  std::exit(-1);
}

void exitHandler() {
  Exiting = 1;
  if (CvtAllocated && cvt && cvt->StartTime) SetCvtStatusVersion(STATUS_PANIC, -1);
}

int sleepMs(int ms) { return usleep(static_cast<useconds_t>(ms) * 1000); }

bool listenerClosed(size_t index) {
  std::lock_guard<std::mutex> g(listeners().lock);
  return listeners().sockets[index] < 0;
}

[[noreturn]] void orderlyEnd() {
  LogTrace(TRACE_PROCESS, "SkarvelMain() Detected Shutdown will break\n");
  bool normal = cvt->Status == STATUS_SHUTDOWN;
  LogWrite(normal ? "O0050I Normal Shutdown in progress" : "O0051I Panic Shutdown in progress");
  // An end through StopRequested: the other threads see the panic too.
  if (!normal) SetCvtStatus(STATUS_PANIC);
  LogWrite("O0052I Client Session closed");
  LogWrite("O0053I SQL Engine Stopped");
  LogWrite("O0054I Management services stopped");
  LogWrite("O0055I Master services stopped");
  if (int h = ProcStartingHandle.load()) api_dokill(h, h, 0);
  // The start-up thread (which allocates slots without the server-list
  // lock) and the process-management loop end before the slots are walked:
  // each stops at its next step, and starts no engine meanwhile.
  for (int i = 0; i < 100 && ProcStartAllRunning() + ProcMgmtRunning() > ParkedStarters; ++i) {
    if (int h = ProcStartingHandle.load()) api_dokill(h, h, 0);
    sleepMs(100);
  }
  KillChildProcesses(1);
  ProcStopLocalServers();
  PortFreeAll(-1);
  {
    MutexGuard barrier(&cvt->StatusMutex);  // a status change in progress ends its trace first
  }
  FilesClose();
  if (ShutdownSockCon.Socket >= 0) SockCloseSock(&ShutdownSockCon);
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

void StopSignalsBlock() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopEventThread(void*) {
  ThreadName("skarvel-stop");
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) sigaddset(&set, s);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    if (sig != SIGTERM && sig != SIGINT) continue;  // reload and broken pipes are not stops
    Exiting = 1;
    StopSignalled = 1;
    // Before the start-up is done the main thread still writes the table:
    // its wait makes the move itself.
    if (StartupDone.load(std::memory_order_acquire) && CvtAllocated && cvt && cvt->StartTime)
      SetCvtStatusVersion(STATUS_PANIC, -1);
    return;
  }
}

int StartMaster() {
  TRACE_IN("StartMaster() Start:\n");
  {
    std::lock_guard<std::mutex> g(listeners().lock);
    listeners().stopped = false;
  }
  std::string all = cvt->BindToAdapters;
  size_t from = 0;
  for (;;) {
    size_t comma = all.find(',', from);
    std::string piece = all.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    char* copy = strdup(piece.c_str());
    ++loopsRunning;
    if (!copy || ThreadCreate(master_loop, copy) != 0) {
      --loopsRunning;
      std::free(copy);
      TRACE_OUT("StartMaster() End: rc = -1\n");
      return -1;
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  TRACE_OUT("StartMaster() End: rc = 0\n");
  return 0;
}

void master_loop(void* arg) {
  ThreadName("skarvel-accept");
  std::string adapter = static_cast<char*>(arg);
  std::free(arg);
  TRACE_IN("master_loop(%s) Start:\n", adapter.c_str());
  int sock = SockOpenSocket();
  if (sock < 0) {
    cvt->StopRequested = 1;
    --loopsRunning;
    return;
  }
  size_t index;
  {
    std::lock_guard<std::mutex> g(listeners().lock);
    if (listeners().stopped) {
      SockCon con;
      con.Socket = sock;
      SockCloseSock(&con);
      --loopsRunning;
      return;
    }
    index = listeners().sockets.size();
    listeners().sockets.push_back(sock);
    listeners().ports.push_back(0);
  }
  if (SockBindSocket(&sock, cvt->Port, adapter.c_str()) != 0) {
    cvt->StopRequested = 1;
    std::lock_guard<std::mutex> g(listeners().lock);
    if (listeners().sockets[index] >= 0) {
      listeners().sockets[index] = -1;
      SockCon con;
      con.Socket = sock;
      SockCloseSock(&con);
    }
    --loopsRunning;
    return;
  }
  const int clearRefused = ConClearLoginRefusedFor(adapter.c_str());
  {
    std::lock_guard<std::mutex> g(listeners().lock);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
      listeners().ports[index] = ntohs(bound.sin_port);
  }
  for (;;) {
    int accepted = SockAccept(sock);
    while (cvt->Status == STATUS_QUIESCE) sleepMs(250);
    int status = cvt->Status;
    if (status == STATUS_SHUTDOWN || status == STATUS_PANIC || listenerClosed(index)) {
      LogTrace(TRACE_PROCESS, "master_loop() Detected Shutdown will break\n");
      if (accepted >= 0) close(accepted);
      break;
    }
    if (accepted < 0) {
      LogWrite("O3002E Skarvel Socket: accept error");
      continue;
    }
    SockCon con;
    con.Socket = accepted;
    SockSetSockopt(&con);
    Con* c = ConGetNew(accepted);
    if (!c) {
      close(accepted);
      continue;
    }
    c->ClearLoginRefused = clearRefused;
    if (ThreadCreate(ConProcessConnection, c) != 0) ConDiscard(c);
  }
  TRACE_OUT("master_loop() End:\n");
  --loopsRunning;
}

void StopMaster() {
  std::lock_guard<std::mutex> g(listeners().lock);
  listeners().stopped = true;
  for (int& s : listeners().sockets) {
    if (s < 0) continue;
    int fd = s;
    s = -1;
    SockCon con;
    con.Socket = fd;
    shutdown(fd, SHUT_RDWR);  // wakes the loop's accept
    SockCloseSock(&con);
  }
}

int MasterLoopsRunning() { return loopsRunning.load(); }

int MasterListenerPort() {
  std::lock_guard<std::mutex> g(listeners().lock);
  for (size_t i = listeners().sockets.size(); i-- > 0;)
    if (listeners().sockets[i] >= 0 && listeners().ports[i]) return listeners().ports[i];
  return 0;
}

void AgentCheck() {
  TRACE_IN("AgentCheck() Start:\n");
  for (int n = 1; n < kMaxNodes && cvt->Nodelst[n].NodeId != -1; ++n) {
    if (MgtmNodeConnect(n) != 0)
      LogWriteF("O0302W The remote agent on machine %s is not responding and will be marked as STOPPED.",
                cvt->Nodelst[n].NodeName);
  }
  TRACE_OUT("AgentCheck() End:\n");
}

void SkarvelMain() {
  ThreadCreate(StopEventThread, nullptr);
  if (CvtAlloc() != 0) {
    LogWrite("Unable to Allocate CVT\n");
    std::exit(-1);
  }
  std::snprintf(cvt->Section, sizeof cvt->Section, "%s", SkarvelSectionName.c_str());
  int logResult = FilesOpen(1);
  if (logResult == -2) fatal("Fatal error :Skarvel Configuration Invalid ( See Log for more detail )\n", false);
  if (logResult == 0 && FilesOpen(0) == -1)
    fatal("Fatal error :Unable to Open Skarvel Files ( See Log for more detail )\n", false);
  SockInitSSL();
  if (ConfigRead() == -1) fatal("Fatal error :Skarvel Configuration Invalid ( See Log for more detail )\n", true);
  if (StartupRegister(cvt->Section, cvt->Port, cvt->StartPort, cvt->DatabaseName, cvt->Version) < 0)
    fatal("Fatal error :Skarvel Startup Management Failed ( See Log for more detail )\n", true);
  if (logResult == -1) fatal("Fatal error :Unable to Open Log File\n", true);
  std::atexit(exitHandler);
  cvt->StopRequested = 0;
  StartupDone.store(1, std::memory_order_release);
  if (StartMaster() == -1) {
    StopMaster();
    FilesClose();
    LogWrite("Fatal error :Startup Master Skarvel ( See Log for more detail )\n");
    std::exit(-1);
  }
  AgentCheck();
  LogWrite("O0002I Startup Skarvel Agent");
  if (ProcStartAll() == -1) {
    StopMaster();
    FilesClose();
    LogWrite("Fatal Error: corvaned Startup ( See Log for more detail )\n");
    std::exit(-1);
  }
  LogWrite("O0003I SQL Engine Initial Configuration Started");
  LogWrite("O0005I Master Services Started");
  if (ProcMgmtStart() == -1) {
    StopMaster();
    KillChildProcesses(1);
    FilesClose();
    LogWrite("Fatal error :Startup Procedure Management ( See Log for more detail )\n");
    std::exit(-1);
  }
  LogWrite("O0006I Process Services Started");
  StatStart();
  LogWrite("O0007I Statistic Services Started");
  while (!cvt->StopRequested && cvt->Status != STATUS_SHUTDOWN && cvt->Status != STATUS_PANIC) {
    if (StopSignalled) {
      SetCvtStatusVersion(STATUS_PANIC, -1);
      break;
    }
    sleepMs(250);
  }
  orderlyEnd();
}

int SkarvelEntry(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // doubles of the statistics and status answers in the C form
  StopSignalsBlock();
  InitProcessLocks();
  if (argc < 2) {
    if (StartupServiceDispatch(0) == -1) {
      LogWrite(kSkarvelUsage);
      return -1;
    }
    return 0;
  }
  const char* first = argv[1];
  if (!std::strcmp(first, "--help") || !std::strcmp(first, "-h")) {
    std::printf("%s\n", kSkarvelUsage);
    return 0;
  }
  if (!strcasecmp(first, "Install") || !strcasecmp(first, "UnInstall")) return ServiceInstallUninstall(argc - 1, argv + 1);
  if (!strcasecmp(first, "-D")) return StartupServiceDispatch(1);
  if (std::strlen(first) > kSectionMax) {
    LogWrite("Fatal error :Section name too long\n");
    return -1;
  }
  SkarvelSectionName = first;
  if (UniqueIdentCheck(first) != 1) {
    StartupInfo* info = StartupGetInfo(first);
    LogWriteF("O0110E Unable to start this process, there is an Skarvel/skaragent (pid=%i) running with section named %s.",
              info ? info->Pid : -1, first);
    std::free(info);
    return -2;
  }
  SkarvelMain();
}
