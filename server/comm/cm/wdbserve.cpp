// The server program: command line, settings, the start and stop sequences,
// signals and the memory report at exit.
#include <clocale>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <dirent.h>
#include <pthread.h>
#include <cctype>
#include <cerrno>
#include <string>

#include "server/comm/cm/cm.h"
#include "server/comm/memres/memres.h"
#include "server/lib/cosi/wdbini.h"

// Runs the server process from its command line to its exit status. wdbserve_main blocks the
// signals, parses the arguments, creates the events and starts the signal thread, then hands over
// to WdbServerMain, which fills sconfig, takes the single-server lock, brings up engine and
// network in turn and rests in mainWait. A signal, another post of the exit event or the
// count-down ends that wait, and stopSequence undoes the steps that Started marks as done, also
// after a start that failed halfway. Failures under CM_EXIT_START leave their text in
// g_startFailure for one message at the end; other exit codes are printed where they arise.
srvconfig sconfig{};
std::atomic<int32_t> x_bCompileAll{0};
int64_t x_uiMajor = CM_WAIT_FOREVER, x_uiMinor = 0;
std::atomic<int32_t> x_bGovernorLoaded{0};
char x_szInstallPlugIn[1025] = {};

namespace {

constexpr const char* kWdbserveIni = "corvane.ini";
constexpr int64_t kProtoTcp = 8;

// Held from wdbserve_init until late in stopSequence; 0 means the lock is not held and there is
// nothing to close.
MUTEXHANDLE g_hServerStartedSem = 0;
startinfo g_startinfo{};
char g_szProgram[260] = {};
// Static storage, because fillStartInfo passes the engine a pointer to this buffer instead of a
// copy.
char g_szApplyChng[256] = {};
bool g_bApply = false;
std::string g_startFailure;  // the text of a start that never reached the main wait

uint64_t level() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

// Cuts to size - 1 characters and always terminates: "abcdef" into 4 bytes gives "abc". size must
// be at least 1, since size - 1 would wrap at 0.
void copyCut(char* dst, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "Exit code %d\n", CM_EXIT_USAGE);
  std::fprintf(stderr, "usage for real mode:\n\t%s <connection> <database>\n", g_szProgram);
  std::fprintf(stderr, "usage for virtual mode:\n\t%s <connection> <database> [-apply <delta file>]\n", g_szProgram);
  std::fprintf(stderr, "usage for persistent mode:\n\t%s <connection> <database> [-s[napshot] <number>]\n",
               g_szProgram);
  std::exit(CM_EXIT_USAGE);
}

[[noreturn]] void exitWith(int code, const std::string& text) {
  std::fprintf(stderr, "Exit code %d: %s\n", code, text.c_str());
  std::exit(code);
}

// A start step failed: traced, and told at exit unless an earlier one was.
void startFailed(const char* text) {
  WdbTrace(level() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "Startup", "%s", text);
  if (g_startFailure.empty()) g_startFailure = text;
}

void parseCommandLine(int argc, char** argv, char* conn, char* db) {
  const char* slash = std::strrchr(argv[0], '/');
  copyCut(g_szProgram, sizeof g_szProgram, slash ? slash + 1 : argv[0]);
  if (argc < 3) usage();
  // The flag counts only as the last argument and is then dropped, so the checks below see the
  // rest: six arguments ending in it become five and still leave room for one option with its
  // value.
  if (argc >= 4 && strcasecmp(argv[argc - 1], "-recompile") == 0) {
    x_bCompileAll = 1;
    --argc;
  }
  if (argc >= 6) usage();
  if (argc >= 4) {
    // An option always comes with a value, so after the flag is removed only a count of 3 or 5 is
    // valid.
    if (argc != 5) usage();
    const char* opt = argv[3];
    const char* value = argv[4];
    if (strcasecmp(opt, "-apply") == 0) {
      copyCut(g_szApplyChng, sizeof g_szApplyChng, value);
      g_bApply = true;
    } else if (strcasecmp(opt, "-snapshot") == 0 || strcasecmp(opt, "-s") == 0) {
      if (parseSnapshot(value, &x_uiMajor, &x_uiMinor) != 0) exitWith(CM_EXIT_USAGE, "Invalid snapshot format");
    } else if (strcasecmp(opt, "-install") == 0) {
      char full[PATH_MAX];
      // realpath fails for a path that does not exist; the text is then kept as it was typed.
      copyCut(x_szInstallPlugIn, sizeof x_szInstallPlugIn, realpath(value, full) ? full : value);
    } else {
      usage();
    }
  }
  // The caller's buffers must hold 32 and 37 bytes: at most 31 and 36 characters are copied, then
  // the terminator. The connection goes to upper case and the database to lower case, and the
  // section names are built from these forms: "main" and "Sales" lead to "Connection MAIN" and
  // "Database sales".
  size_t i = 0;
  for (; i < 31 && argv[1][i]; ++i) conn[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[1][i])));
  conn[i] = '\0';
  for (i = 0; i < 36 && argv[2][i]; ++i) db[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(argv[2][i])));
  db[i] = '\0';
}

int traceToStderr(const char* line, int64_t len) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(len), line);
  std::fflush(stderr);
  return 0;
}

void traceSetUp(const char* servSect) {
  char pci[260];
  const bool pciHost = WdbIniStringGet(kWdbserveIni, servSect, "PCIHost", pci, sizeof pci) > 0;
  const bool pciPort = WdbIniStringGet(kWdbserveIni, servSect, "PCIPort", pci, sizeof pci) > 0;
  uint64_t type = 0;
  // With either PCI item set, TraceType is not read and type stays 0, which leaves only the error
  // level on. A TraceType outside 1 to 4294967295 also counts as 0.
  if (!pciHost && !pciPort) {
    const int64_t t = WdbIniIntegerGet(kWdbserveIni, servSect, "TraceType");
    type = t > 0 && t <= 4294967295 ? static_cast<uint64_t>(t) : 0;
  }
  x_ulGeneralTraceLevel = type | WDBTRACE_ERRS;
  TraceStartInfo info{};
  info.lVersion = 1;
  info.pfcAlternateOutput = traceToStderr;
  info.cFlush = 1;
  info.cAppend = 1;
  info.sNumFiles = -1;
  info.lMaxFileSize = -1;
  info.ulTraceLevelsToAlternateOutput = 0;
  info.ulTraceLevelsToFile = type;
  if (WdbIniStringGet(kWdbserveIni, servSect, "TraceFile", info.szFileName, sizeof info.szFileName) <= 0)
    copyCut(info.szFileName, sizeof info.szFileName, "server.trc");
  WdbTraceInit(&info);
}

// ---------------------------------------------------------------- signals
// Blocked in every thread; one thread takes them. SIGUSR2 ends it.
sigset_t g_signals;
pthread_t g_signalThread;
bool g_signalThreadStarted = false;

void* signalThread(void*) {
  for (;;) {
    int sig = 0;
    // sigwait takes a signal that is pending and blocked, so this code runs as an ordinary thread
    // and may trace and post events, which a signal handler could not do freely.
    if (sigwait(&g_signals, &sig) != 0) continue;
    if (sig == SIGUSR2) return nullptr;
    // The close of the terminal is taken as handled without a post.
    if (sig == SIGHUP) continue;
    WdbTrace(level(), WDBTRACE_WARN, "CommsX", "GenCom", "Signal %d: shutdown requested", sig);
    WdbEventPost(x_hEventServerExit);
  }
}

// Must run before the first thread is created: a new thread inherits the mask, and a thread
// without it could take SIGTERM with the default action and end the process. SIGPIPE is ignored so
// that a write to a connection closed by its peer returns an error and does not kill the server.
void blockSignals() {
  sigemptyset(&g_signals);
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR2}) sigaddset(&g_signals, s);
  pthread_sigmask(SIG_BLOCK, &g_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void startSignalThread() {
  g_signalThreadStarted = pthread_create(&g_signalThread, nullptr, signalThread, nullptr) == 0;
}

void stopSignalThread() {
  if (!g_signalThreadStarted) return;
  // The signal is blocked in that thread too, so it stays pending until the next sigwait picks it
  // up; it is not lost if the thread is busy with another signal. The join makes sure the thread
  // posts no event after this returns.
  pthread_kill(g_signalThread, SIGUSR2);
  pthread_join(g_signalThread, nullptr);
  g_signalThreadStarted = false;
}

// ---------------------------------------------------------------- memory report
// The number after "key:" in a /proc file of "key: value" lines, 0 without.
int64_t procKb(const char* file, const char* key) {
  FILE* f = std::fopen(file, "r");
  if (!f) return 0;
  char line[256];
  int64_t kb = 0;
  const size_t n = std::strlen(key);
  // The colon test refuses a longer name that merely begins with the key. strtoll skips the blanks
  // and stops at the unit: "VmRSS:   5120 kB" gives 5120, which the report multiplies by 1024 to
  // 5242880 bytes.
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::strtoll(line + n + 1, nullptr, 10);
  std::fclose(f);
  return kb;
}
int64_t procStatusKb(const char* key) { return procKb("/proc/self/status", key); }
int64_t meminfoKb(const char* key) { return procKb("/proc/meminfo", key); }

int64_t countEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return 0;
  int64_t n = 0;
  // Names with a leading dot are skipped, which drops the "." and ".." entries.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

int64_t majorFaults() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char buf[1024];
  size_t got = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[got] = '\0';
  // The process name stands in parentheses and may itself hold blanks or a ')', so the fields are
  // counted from the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  // After the name: state is field 3; minflt 10, majflt 12.
  long long field[16] = {};
  int k = 3;
  // p + 2 steps over ") " to the state letter, which strtoll reads as 0. The loop stops at field
  // 15, inside the array; fields missing from a short line stay 0.
  for (const char* q = p + 2; *q && k < 16; ++k) {
    field[k] = std::strtoll(q, nullptr, 10);
    while (*q && *q != ' ') ++q;
    while (*q == ' ') ++q;
  }
  // Minor and major faults are added, so the PageFaultCount row shows both kinds.
  return field[10] + field[12];
}

void memoryReport() {
  auto row = [](const char* label, int64_t value, const char* unit) {
    std::string l = std::string(label) + ":";
    std::fprintf(stderr, "\t%-28s%10d%s\n", l.c_str(), static_cast<int>(value), unit);
  };
  const char* bytes = " (bytes)";
  const char* pages = " (pages)";
  std::fprintf(stderr, "PROCESS\n");
  row("errno", errno, bytes);
  row("GetLastError", 0, bytes);
  row("PageFaultCount", majorFaults(), bytes);
  row("PeakWorkingSetSize", procStatusKb("VmHWM") * 1024, bytes);
  row("WorkingSetSize", procStatusKb("VmRSS") * 1024, bytes);
  row("QuotaPeakPagedPoolUsage", 0, bytes);
  row("QuotaPagedPoolUsage", procStatusKb("VmData") * 1024, bytes);
  row("QuotaPeakNonPagedPoolUsage", 0, bytes);
  row("QuotaNonPagedPoolUsage", 0, bytes);
  row("PagefileUsage", procStatusKb("VmSwap") * 1024, bytes);
  row("PeakPagefileUsage", 0, bytes);
  struct sysinfo si {};
  sysinfo(&si);
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t unit = si.mem_unit ? si.mem_unit : 1;
  // sysconf returns -1 on failure, and the test then gives 0 pages. With a page of 4096, 8 kB
  // arrive as 8192 bytes and give 2.
  auto toPages = [&](int64_t b) { return page > 0 ? b / page : 0; };
  std::fprintf(stderr, "SYSTEM\n");
  row("CommitTotal", toPages(meminfoKb("Committed_AS") * 1024), pages);
  row("CommitLimit", toPages(meminfoKb("CommitLimit") * 1024), pages);
  row("CommitPeak", 0, pages);
  row("PhysicalTotal", toPages(static_cast<int64_t>(si.totalram) * unit), pages);
  row("PhysicalAvailable", toPages(static_cast<int64_t>(si.freeram) * unit), pages);
  row("KernelTotal", toPages((meminfoKb("Slab")) * 1024), pages);
  row("KernelPaged", toPages(meminfoKb("SReclaimable") * 1024), pages);
  row("KernelNonpaged", toPages(meminfoKb("SUnreclaim") * 1024), pages);
  row("PageSize", page, bytes);
  row("HandleCount", countEntries("/proc/self/fd"), "");
  row("ProcessCount", si.procs, "");
  row("ThreadCount", countEntries("/proc/self/task"), "");
}

// ---------------------------------------------------------------- start and stop
constexpr int64_t kStartLockRetryMs = 1000;
constexpr int64_t kStartLockStepMs = 20;
// Records how far the start came. stopSequence reads it to undo just those steps, so each flag is
// set right after its step succeeds.
struct Started {
  bool mutexes = false, table = false, engine = false, network = false;
};

void fillStartInfo() {
  g_startinfo = startinfo{};
  startinfo& s = g_startinfo;
  s.wSize = sizeof(startinfo);
  s.maxusers = sconfig.maxusers;
  s.maxdbs = sconfig.maxdbs;
  s.maxquery = sconfig.maxquery;
  copyCut(s.tmppath, sizeof s.tmppath, sconfig.tmppath);
  copyCut(s.wdbpath, sizeof s.wdbpath, sconfig.wdbpath);
  // Copies the settings as they stand, so this must run after maxquery is capped and before
  // EngApiGblalloc receives the structure.
  s.sconfig = sconfig;
  s.wDefaultDll = 1;
  s.pcApplyChng = g_bApply ? g_szApplyChng : nullptr;
  s.uiMajor = x_uiMajor;
  s.uiMinor = x_uiMinor;
  s.uiMasterMode = 0;
  s.bCompileAll = x_bCompileAll.load();
  // The structure was zeroed above and the last byte is withheld from gethostname, so the name is
  // terminated even when it is cut.
  gethostname(s.acHostName, sizeof s.acHostName - 1);
}

// 0, or the exit code of a failed step (-1 traced and kept in g_startFailure).
int64_t wdbserve_init(const char* servSect, const char* dbSect, Started* st) {
  // srvsysinit prints its own message for each code it returns, so the failure is only traced here
  // and g_startFailure stays empty.
  const int64_t rc = srvsysinit(servSect, dbSect, &sconfig);
  if (rc != 0) {
    WdbTrace(level() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "Startup", "SysInit failed with %d.",
             static_cast<int>(rc));
    return rc;
  }
  if (sconfig.maxusers > CM_ENGINE_CONNECTIONS) {
    // Logins past the engine's connections would fail one by one (-388).
    char text[256];
    std::snprintf(text, sizeof text,
                  "MaxUsers %d is more than the engine serves: it attaches at most %d connections, and each session "
                  "takes about 4 MiB of its cache.",
                  static_cast<int>(sconfig.maxusers), static_cast<int>(CM_ENGINE_CONNECTIONS));
    startFailed(text);
    return CM_EXIT_START;
  }
  // A server killed just before lets its lock go a little after its end:
  // the lock is tried again for a short time before a live one is assumed.
  XOSRET m = WdbServerMutexCreate(&g_hServerStartedSem, sconfig.servename);
  // At most 1000 / 20 = 50 further tries, about one second. Each try closes the handle of the last
  // one first. Any result other than COSI_EXISTS ends the loop at once.
  for (int64_t waited = 0; m == COSI_EXISTS && waited < kStartLockRetryMs; waited += kStartLockStepMs) {
    WdbMutexClose(&g_hServerStartedSem);
    WdbSleep(kStartLockStepMs);
    m = WdbServerMutexCreate(&g_hServerStartedSem, sconfig.servename);
  }
  if (m != COSI_OK) {
    if (m == COSI_EXISTS) {
      WdbMutexClose(&g_hServerStartedSem);
      // Read before startFailed, which fills the text if it is empty. The advice below is appended
      // only when this failure is the one that will be reported.
      const bool first = g_startFailure.empty();
      startFailed("Attempting to load a second server.");
      // The lock is per user and folder, not per port: say which and how out.
      char dir[1024] = "";
      if (CosiIpcDir(dir, sizeof dir) != COSI_OK) dir[0] = 0;
      if (first)
        g_startFailure += std::string(" A server named ") + sconfig.servename +
                          " already runs under this user with its lock in " + dir +
                          ". Stop it, or give this server a lock folder of its own: CORVANE_IPCDIR names one "
                          "(a folder of mode 0700; scripts/run keeps one in each checkout's var/ipc).";
    } else {
      startFailed("Could not create the single-server mutex.");
    }
    // Cleared so that stopSequence does not close the handle a second time.
    g_hServerStartedSem = 0;
    return CM_EXIT_START;
  }
  // srvsysinit accepts up to 32767 queries; the table's last index is the real limit, and it must
  // be applied before fillStartInfo copies the value.
  if (sconfig.maxquery > CM_QD_LAST) sconfig.maxquery = CM_QD_LAST;
  fillStartInfo();
  if (CreateCmUserList() < 0) {
    startFailed("Could not create the connection table.");
    return CM_EXIT_START;
  }
  st->table = true;
  return 0;
}

// Waits on the exit event until a post without a restart, or the count-down.
void mainWait() {
  x_lResetTime = 1;
  // The first pass is forced by the 1 stored above, and exchange clears it. Whoever wants a new
  // count-down sets x_lResetTime to 1 before posting the event: the loop then reads the count-down
  // again and goes on waiting. With the flag still 0, a post or a timeout ends the wait. A
  // count-down of 5000 waits five seconds; a negative one, or CM_WAIT_FOREVER and above, waits for
  // a post alone.
  while (x_lResetTime.exchange(0) == 1) {
    int64_t countDown = 0;
    {
      CmListGuard g;
      countDown = x_lShutDownCountDown;
    }
    const uint32_t ms = countDown >= CM_WAIT_FOREVER || countDown < 0 ? WDB_INFINITE : static_cast<uint32_t>(countDown);
    WdbEventWait(x_hEventServerExit, ms);
    WdbEventReset(x_hEventServerExit);
    WdbTrace(level(), WDBTRACE_WARN, "CommsX", "Startup", "Shutdown event tripped");
  }
  WdbTrace(level(), WDBTRACE_WARN, "CommsX", "GenCom", "Shutdown started");
}

// Also runs after a partial start, so each step is tied to a flag or a handle. The governor, the
// load balancer and the network stop before the engine's memory is released, and the engine
// threads end after that.
void stopSequence(const Started& st) {
  if (x_bGovernorLoaded.load()) {
    CmStopGovernor();
    x_bGovernorLoaded = 0;
  }
  if (x_hEventGovShutDown) WdbEventClose(&x_hEventGovShutDown);
  WdbTrace(level(), WDBTRACE_INFO, "CommsX", "GenCom", "Stopping load balancer");
  LoadBalanceTerm();
  x_bLoadBalanceActive = 0;
  if (st.network) {
    WdbTrace(level(), WDBTRACE_WARN, "CommsX", "GenCom", "Closing network");
    close_network(kProtoTcp, &sconfig);
  }
  if (g_bGblMemoryAllocated.load()) {
    WdbTrace(level(), WDBTRACE_WARN, "CommsX", "GenCom", "Issuing gbl_free");
    EngApiCA ca{};
    const char* keep = nullptr;
    {
      CmListGuard g;
      keep = x_pszChangeFile;
    }
    // A negative result is kept in g_lGblExit and becomes the exit status when the run itself had
    // no error.
    g_lGblExit = EngApiGblfree(&ca, keep);
    g_bGblMemoryAllocated = 0;
    // The exit status alone does not say which close failed.
    if (g_lGblExit < 0)
      WdbTrace(level() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "GenCom", "gbl_free failed with %d: %s",
               static_cast<int>(g_lGblExit), ca.acHardError);
  }
  // Every engine thread is ended whether or not the network opened.
  if (st.engine || st.table) ServerShutdown();
  WdbTrace(level(), WDBTRACE_INFO, "CommsX", "GenCom", "Destroy mutexes");
  // Comes after ServerShutdown, which still takes the pool lock while it frees the threads'
  // entries. The single-server lock goes later still, so a successor cannot start under this name
  // while the engine is closing.
  if (st.mutexes) XDestroyOSMutexSems();
  if (g_hServerStartedSem) WdbMutexClose(&g_hServerStartedSem);
  int64_t s = x_ShutdownSocket.load();
  if (s != CM_NO_SOCKET) {
    int fd = static_cast<int>(s);
    SocketClose(&fd);
    x_ShutdownSocket = CM_NO_SOCKET;
  }
}

int64_t WdbServerMain(const char* conn, const char* db) {
  Started st;
  int64_t exitCode = 0;
  char servSect[64], dbSect[64];
  std::snprintf(servSect, sizeof servSect, "Connection %s", conn);
  std::snprintf(dbSect, sizeof dbSect, "Database %s", db);

  if (XCreateOSMutexSems() != 0) {
    // Creation may have stopped halfway, so what exists is destroyed here. Nothing else has been
    // started, hence the return without stopSequence.
    XDestroyOSMutexSems();
    startFailed("Could not create the server's mutexes.");
    return CM_EXIT_START;
  }
  st.mutexes = true;
  // The start steps sit in a lambda so that a failed one can return at once and control still
  // reaches stopSequence below.
  [&] {
    char path[260];
    // Only the section is tested here. A section that exists without a usable DatabasePath goes on
    // to srvsysinit, which has exit codes of its own for that.
    if (WdbIniStringGet(kWdbserveIni, dbSect, "DatabasePath", path, sizeof path) == INI_SECTION_NOT_FOUND) {
      std::fprintf(stderr, "Exit code %d: Could not find a section '%s' in the initialization file\n",
                   CM_EXIT_NO_DATABASE, dbSect);
      exitCode = CM_EXIT_NO_DATABASE;
      return;
    }
    copyCut(sconfig.servename, sizeof sconfig.servename, conn);
    copyCut(sconfig.acDbName, sizeof sconfig.acDbName, db);
    if ((exitCode = wdbserve_init(servSect, dbSect, &st)) != 0) return;
    ReadShutdownInfo(servSect);
    x_lLimitEngineThreadsTo = CmReadThreadLimit(servSect, sconfig.maxusers);
    // Exactly 1 means a thread was added. The pool is empty at this point, so the limit cannot
    // hold back the first thread; other results are failures.
    if (StartEngineThreads(servSect) != 1) {
      std::fprintf(stderr, "Exit code %d: Could not start a thread of execution\n", CM_EXIT_THREAD);
      exitCode = CM_EXIT_THREAD;
      return;
    }
    st.engine = true;
    EngApiCA ca{};
    const int64_t rc = EngApiGblalloc(&ca, &g_startinfo);
    // Only a positive result is success: 0 and negative values are two different failures. The
    // flag below is set after both tests, so stopSequence frees the engine's memory only if it was
    // allocated.
    if (rc == 0) {
      startFailed("FILES= in CONFIG.SYS must exceed max. databases + 10.");
      exitCode = CM_EXIT_START;
      return;
    }
    if (rc < 0) {
      startFailed("Memory allocation error in global alloc.");
      exitCode = CM_EXIT_START;
      return;
    }
    g_bGblMemoryAllocated = 1;
    if (open_network(kProtoTcp, &sconfig) < 0) {
      startFailed("Open network failed.");
      exitCode = CM_EXIT_START;
      return;
    }
    st.network = true;
    // Sets x_bGovernorLoaded when a governor runs.
    startGovernor();
    if (LoadBalanceInit(dbSect) != CM_START_SESSION_OK) {
      startFailed("The start-up session could not log in or open the database.");
      exitCode = CM_EXIT_START;
      return;
    }
    x_bLoadBalanceActive = 1;
    // Comes after the start-up session has logged in and opened the database; if that failed, the
    // network would be closed again without having been started.
    if (start_network(kProtoTcp) < 0) {
      startFailed("Start network failed.");
      exitCode = CM_EXIT_START;
      return;
    }
    EVENTHANDLE load = 0;
    // The event is optional: if it cannot be opened, nobody is told and the server runs on.
    if (WdbEventOpen(&load, "ServLoad") == COSI_OK && load) {
      WdbEventPost(load);
      WdbEventClose(&load);
    }
    WdbTrace(level(), WDBTRACE_DETL, "CommsX", "Startup", "********** @@ Server is running @@ **********");
    mainWait();
  }();
  stopSequence(st);
  return exitCode != 0 ? exitCode : g_lGblExit.load();
}

// Lets wdbserve_main run again in the same process without settings from an earlier run. It must
// come before parseCommandLine, which writes several of these variables.
void resetProgramState() {
  sconfig = srvconfig{};
  x_bCompileAll = 0;
  x_uiMajor = CM_WAIT_FOREVER;
  x_uiMinor = 0;
  x_bGovernorLoaded = 0;
  x_bLoadBalanceActive = 0;
  x_bLDAP_Mode = 0;
  x_szInstallPlugIn[0] = '\0';
  g_szApplyChng[0] = '\0';
  g_bApply = false;
  g_startFailure.clear();
  x_lShutDownCountDown = CM_WAIT_FOREVER;
}

}  // namespace

// ---------------------------------------------------------------- settings
bool IsValidUInt(const char* pszText, size_t len) {
  if (len < 1 || len > 5) return false;
  for (size_t i = 0; i < len; ++i)
    if (!std::isdigit(static_cast<unsigned char>(pszText[i]))) return false;
  // Both texts have five digits here, so comparing them as text orders them like numbers: 65535
  // passes and 70000 is refused. Shorter numbers are always small enough.
  return len < 5 || std::strncmp(pszText, "65536", 5) <= 0;
}

// Returns 0, or -1 with both outputs untouched, since they are written after both parts have
// passed. "12.3" gives 12 and 3, "12" gives 12 and 0; "12." fails on its empty minor part and
// "1.2.3" on the second dot.
int64_t parseSnapshot(const char* pszText, int64_t* puiMajor, int64_t* puiMinor) {
  const char* dot = std::strchr(pszText, '.');
  const size_t majorLen = dot ? static_cast<size_t>(dot - pszText) : std::strlen(pszText);
  if (!IsValidUInt(pszText, majorLen)) return -1;
  int64_t minor = 0;
  if (dot) {
    if (!IsValidUInt(dot + 1, std::strlen(dot + 1))) return -1;
    minor = std::atoll(dot + 1);
  }
  *puiMajor = std::atoll(std::string(pszText, majorLen).c_str());
  *puiMinor = minor;
  return 0;
}

int64_t srvsysinit(const char* pcServSect, const char* pcDbSect, srvconfig* c) {
  static constexpr uint8_t kColor[8] = {0x42, 0x62, 0x07, 0x70, 0x08, 0x09, 0x20, 0x20};
  static constexpr uint8_t kSys[4] = {0x0A, 0x09, 0x60, 0x00}, kCon[4] = {0x1B, 0x09, 0x5B, 0x00};
  std::memcpy(c->color, kColor, sizeof kColor);
  std::memcpy(c->sys_ver, kSys, sizeof kSys);
  std::memcpy(c->con_ver, kCon, sizeof kCon);

  char tmp[129];
  if (WdbIniStringGet(kWdbserveIni, pcServSect, "SqlTmpPath", tmp, sizeof tmp) <= 0) copyCut(tmp, sizeof tmp, ".");
  struct stat sb {};
  if (stat(tmp, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    std::fprintf(stderr, "Exit code %d: Could not access temporary file path '%s'.\n", CM_EXIT_TMPPATH, tmp);
    return CM_EXIT_TMPPATH;
  }
  copyCut(c->tmppath, sizeof c->tmppath, tmp);

  char path[129];
  const int64_t len = WdbIniStringGet(kWdbserveIni, pcDbSect, "DatabasePath", path, sizeof path);
  // Tested ahead of the general case below so that a path that is too long keeps its own exit
  // code.
  if (len == INI_TOO_LONG) {
    std::fprintf(stderr, "Exit code %d: The database path in the initialization file is too long\n",
                 CM_EXIT_DBPATH_LONG);
    return CM_EXIT_DBPATH_LONG;
  }
  if (len <= 0) {
    std::fprintf(stderr, "Exit code %d: Could not find a database path in the initialization file\n",
                 CM_EXIT_NO_DBPATH);
    return CM_EXIT_NO_DBPATH;
  }
  copyCut(c->wdbpath, sizeof c->wdbpath, path);
  // len is at least 1 here, so the index is valid. The slash is added only below 128 characters,
  // so the result never exceeds 128 plus the terminator: "/data/db" becomes "/data/db/".
  if (len < 128 && path[len - 1] != '/') std::strcat(c->wdbpath, "/");

  auto integer = [&](const char* item) { return WdbIniIntegerGet(kWdbserveIni, pcServSect, item); };
  int64_t v = integer("MaxUsers");
  // A value out of range is replaced by the default, not moved to the nearest bound: 600 users
  // become 10, and 16 queries below become 128. Missing items take the same path.
  c->maxusers = static_cast<int16_t>(v >= 1 && v <= 512 ? v : 10);
  v = integer("MaxQueries");
  c->maxquery = static_cast<int16_t>(v >= 32 && v <= 32767 ? v : 128);
  v = integer("Security");
  // Anything but an explicit 0 or 1 turns into 1.
  c->security = static_cast<int16_t>(v == 0 || v == 1 ? v : 1);
  v = integer("GovernorCycle");
  c->ucGovernorCycle = static_cast<uint8_t>(v >= 1 && v <= 255 ? v : 0);
  v = integer("SSL");
  c->bIsGlobalSecurity = v > 0 ? 1 : 0;

  c->sortsize = 32;
  c->maxlocks = 2000;
  c->maxdbs = 10;
  c->videowrite = 1;
  c->maxfiles = 256;
  c->maxbufsize = 60;
  c->protoflags = kProtoTcp;
  c->lMaxLocks2 = 2000;
  c->refreshrate = 1;
  c->memsize = 250;
  c->tab_cache = 1024;
  c->wDefaultEngine = 1;
  c->usTcpThreads = static_cast<int16_t>(c->maxusers + 1);
  c->signature = 0xFF;
  return 0;
}

int64_t CmReadThreadLimit(const char* pcServSect, int64_t lMaxUsers) {
  const int64_t v = WdbIniIntegerGet(kWdbserveIni, pcServSect, "ThreadLimit");
  // The limit may not exceed the number of users. Otherwise it is a quarter of them plus one,
  // which is never 0: 40 users give 11, and so does a ThreadLimit of 50 with 40 users.
  return v >= 1 && v <= lMaxUsers ? v : lMaxUsers / 4 + 1;
}

// The mode is set before any wake because an engine thread tests it right after its wait and
// leaves its loop only if it is 1. The event must exist before the first wake too, since the
// ending thread posts it.
void CmEndEngineThreads() {
  x_bServerShutDownMode = 1;
  if (WdbEventCreate(&x_hEventEngineShutDown, nullptr, false) == COSI_OK) {
    for (int64_t i = 0; i < x_lNumEngineThreads.load(); ++i) {
      EngineThreadControl* e = nullptr;
      if (!GetEngineThreadControlById(&e, i, 0, __FILE__, __LINE__)) break;
      // Such a thread is neither woken nor waited for, so the endless wait below does not depend
      // on its post.
      if (e->bExcepted) continue;
      CmWakeEngineThread(e);
      // Threads are ended one by one because they share this event. The post is a thread's last
      // touch of its entry, so its event can be closed next and the entry freed after the loop.
      WdbEventWait(x_hEventEngineShutDown, WDB_INFINITE);
      WdbEventReset(x_hEventEngineShutDown);
      WdbEventClose(&e->pstThreadInfo->ReceiveSem);
    }
    WdbEventClose(&x_hEventEngineShutDown);
  }
  DestroyEngineThreadControl();
}

// The engine threads go first: they work on the connections handed to them, so the connection list
// must outlast them.
void ServerShutdown() {
  CmEndEngineThreads();
  CmFreeRetiredGovernorTables();
  DestroyCmList();
}

// ---------------------------------------------------------------- the program
int wdbserve_main(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::setlocale(LC_ALL, "");
  // Set after LC_ALL so that numbers are read and printed with a decimal point whatever the user's
  // locale.
  std::setlocale(LC_NUMERIC, "C");
  blockSignals();
  resetProgramState();

  char conn[32], db[37];
  parseCommandLine(argc, argv, conn, db);
  copyCut(x_szConnectionName, sizeof x_szConnectionName, conn);

  char servSect[64];
  std::snprintf(servSect, sizeof servSect, "Connection %s", conn);
  // The port's value is not used here; the call only shows whether the connection has a section. A
  // missing one ends the program before tracing is set up.
  if (WdbIniIntegerGet(kWdbserveIni, servSect, "Port") == INI_SECTION_NOT_FOUND) {
    std::fprintf(stderr, "Exit code %d: Could not find a section '%s' in the initialization file\n",
                 CM_EXIT_NO_CONNECTION, servSect);
    return CM_EXIT_NO_CONNECTION;
  }
  traceSetUp(servSect);

  int64_t status = CM_EXIT_START;
  if (XCreateOSEventSems() != 0) {
    startFailed("Could not create the server's events.");
  } else {
    startSignalThread();
    status = WdbServerMain(conn, db);
    // The signal thread posts x_hEventServerExit, so it is joined before the events are destroyed.
    stopSignalThread();
  }
  XDestroyOSEventSems();
  // The other exit codes have already printed their message where they arose; this test keeps them
  // from being reported twice.
  if (!g_startFailure.empty() && status == CM_EXIT_START)
    std::fprintf(stderr, "Exit code %d: %s\n", CM_EXIT_START, g_startFailure.c_str());
  WdbTraceClose();
  if (std::getenv("print_memoryusage_information")) memoryReport();
  return static_cast<int>(status);
}
