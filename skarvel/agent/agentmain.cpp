// The agent's start-up, termination watcher, exit handler and shutdown.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "server/lib/cosi/cosi.h"
#include "skarvel/agent/agent.h"
#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/procstart.h"
#include "skarvel/sem.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"
#include "skarvel/startup.h"
#include "skarvel/startupproc.h"

namespace {

// The control table as the exit routine may use it: published once it is
// allocated, withdrawn before a fatal path frees it (a termination during
// start-up must not meet a missing or freed table).
std::mutex tableLock;
bool tableReady = false;

void publishTable(bool ready) {
  std::lock_guard<std::mutex> hold(tableLock);
  tableReady = ready;
}

// The exit handler (-1, returns) and the termination watcher (-2, ends the
// process with -1) share one routine. The watcher ends the process with the
// lock held: the status it sets ends the main loop, whose exit would
// otherwise end the process with 0 once its own call here got the lock.
void endRoutine(int code) {
  std::lock_guard<std::mutex> hold(tableLock);
  if (tableReady) {
    SETCVTSTATUS(STATUS_PANIC, -1, 0, 1);
    KillChildProcesses(1);  // the engine being started first
  }
  if (code == -2) _exit(255);
}

void exitHandler() { endRoutine(-1); }

// The termination event, open for the process's life.
EVENTHANDLE terminationEvent = 0;

void terminationWatcher(void*) {
  char name[64];
  std::snprintf(name, sizeof name, "PID_%i_SIGTERM", static_cast<int>(getpid()));
  if (WdbEventCreate(&terminationEvent, name, false) != COSI_OK || !terminationEvent) return;
  if (WdbEventWait(terminationEvent, WDB_INFINITE) == 1) endRoutine(-2);
}

// SIGTERM and SIGINT, as a supervisor stops a process on Linux.
void signalWatcher(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  endRoutine(-2);
}

[[noreturn]] void fatal(const char* text, bool closeFiles) {
  if (closeFiles) FilesClose();
  LogWrite(text);
  publishTable(false);
  CvtFree();
  std::exit(-1);
}

void sleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

}  // namespace

int AgentMain(int argc, char**) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  StopSignalsBlock();
  InitProcessLocks();
  if (argc > 1) {
    LogWrite("O0113E Skaragent usage: skaragent");
    return -1;
  }
  const char* env = std::getenv("UNIQ_AGENT_NAME");
  const std::string name = env && *env ? env : "AGENT";
  if (UniqueIdentCheck(name.c_str()) != 1) {
    StartupInfo* info = StartupGetInfo(name.c_str());
    LogWriteF("O0110E Unable to start this process, there is an Skarvel/Skaragent (pid=%i) running with section named %s.",
              info ? info->Pid : -1, name.c_str());
    std::free(info);
    return -2;
  }
  ThreadCreate(terminationWatcher, nullptr);
  ThreadCreate(signalWatcher, nullptr);
  if (CvtAlloc() != 0) {
    LogWrite("Fatal error :CVT Alloc\n");
    return -1;
  }
  cvt->IsManager = 0;
  cvt->IsAgent = 1;
  cvt->Status = STATUS_NORMAL;
  publishTable(true);
  ConInitConnection();
  ConApiDispatch = ConKeepAlive;
  std::snprintf(cvt->Section, sizeof cvt->Section, "%s", name.c_str());
  const int logResult = FilesOpen(1);
  if (logResult == -2) fatal("Fatal error :Skarvel Configuration Invalid ( See Log for more detail )\n", false);
  if (logResult == 0 && FilesOpen(0) == -1) fatal("Fatal error :Unable to Open Skarvel Files\n", true);
  SockInitSSL();
  char folder[1025];
  if (!GetIniFilePath(folder, sizeof folder, "corvane.ini"))
    fatal("Fatal error :Skarvel Configuration Invalid ( See Log for more detail )\n", true);
  const std::string ini = std::string(folder) + "/corvane.ini";
  ReadAgentSection(name.c_str(), ini.c_str());
  char support[260] = "";
  GetConnectionItem("NONE", "SUPPORT:%s", support);
  size_t n = std::strlen(support);
  if (n && (support[n - 1] == '/' || support[n - 1] == '\\')) support[n - 1] = '\0';
  std::snprintf(cvt->SupportDir, sizeof cvt->SupportDir, "%s", support);
  if (StartupRegister(name.c_str(), cvt->Port, cvt->StartPort, "Skarvel Agent", 0) < 0)
    fatal("Fatal error :Skarvel Startup Management Failed\n", true);
  if (logResult == -1) {
    // No entry left behind: an entry whose block is gone is an ended process's.
    char dir[4096];
    if (CosiIpcDir(dir, sizeof dir) == COSI_OK) unlink((std::string(dir) + "/" + StartupOwnBlockName()).c_str());
    fatal("Fatal error :Unable to Open Log File\n", true);
  }
  LogWrite("S0000I *** Log Startup ***");
  std::atexit(exitHandler);
  LogWrite("O0001I Agent Startup in progress");
  StartMaster();
  while (cvt->Status != STATUS_SHUTDOWN && cvt->Status != STATUS_PANIC) sleepMs(250);
  LogTrace(8, "AgentMain() Detected Shutdown\n");
  LogWrite("O0002I Agent Shutdown in progress");
  LogWrite("S0000I *** Log shutdown ***");
  FilesClose();
  PortFreeAll(-1);
  return 0;
}
