#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/lib/cosi/cosi.h"
#include "skarvel/logger.h"
#include "skarvel/oddb.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/startupproc.h"

extern char** environ;

std::atomic<int> ProcStartingHandle{0};
std::atomic<int> VersionKnown{0};
std::atomic<int> ParkedStarters{0};



namespace {

constexpr size_t kErrorTextMax = 16384;

struct ChildList {
  llLink* head = nullptr;
  int count = 0;
};
ChildList& children() {
  static ChildList l;
  return l;
}

ChildProcessInfo* of(llLink* l) { return reinterpret_cast<ChildProcessInfo*>(l); }

int loadInt(int& v) { return std::atomic_ref<int>(v).load(); }
void storeInt(int& v, int x) { std::atomic_ref<int>(v).store(x); }

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Appends to the error text within its bound.
void appendError(std::string* error, const char* data, size_t n) {
  if (error->size() >= kErrorTextMax - 1) return;
  error->append(data, std::min(n, kErrorTextMax - 1 - error->size()));
}

ssize_t readRetry(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = read(fd, buf, n);
    if (r < 0 && errno == EINTR) {
      LogTrace(TRACE_PROCESS, "thStartServerProcess() Interrupted read from ProcessOutputpipe %s \n", strerror(errno));
      continue;
    }
    return r;
  }
}

void writeAllFd(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n) {
    ssize_t w = write(fd, c, n);
    if (w <= 0) return;
    c += w;
    n -= static_cast<size_t>(w);
  }
}

std::string readFile(int fd) {
  std::string out;
  char buf[8192];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

int openTempFile(const std::string& dir, std::string* error) {
  HandleLock hold;
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string tmpl = dir + "/PrcXXXXXX";
  fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    char text[512];
    std::snprintf(text, sizeof text, "OpenTempFile()::open failed: errno=%i:%s\n", errno, strerror(errno));
    appendError(error, text, std::strlen(text));
    return -1;
  }
  unlink(tmpl.c_str());
  return fd;
}

// The engine's environment: this one with CORVANE (and the engine's own
// named-object folder) replaced.
std::vector<std::string> engineEnvironment(const std::string& corvane, const std::string& ipcDir) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::strncmp(*e, "CORVANE=", 8) || !std::strncmp(*e, "CORVANE_IPCDIR=", 15)) continue;
    env.emplace_back(*e);
  }
  env.push_back("CORVANE=" + corvane);
  if (!ipcDir.empty()) env.push_back("CORVANE_IPCDIR=" + ipcDir);
  return env;
}

int portOf(const std::string& parameters) {
  return parameters.rfind("PORT:", 0) == 0 ? std::atoi(parameters.c_str() + 5) : 0;
}

int attemptOf(const std::string& parameters) {
  size_t colon = parameters.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(parameters.c_str() + colon + 1);
}

bool processAlive(int pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

ChildProcessInfo* addChildProcess(uint32_t groupId, int handle, int processId, int pipeRead, int pipeWrite,
                                  int fileOutput, int mgmtPort, int srvid, uint32_t address, int written,
                                  int reapPid) {
  auto* c = static_cast<ChildProcessInfo*>(std::malloc(sizeof(ChildProcessInfo)));
  if (!c) {
    LogWrite("Fatal error :Out of memory recording an engine process\n");
    std::exit(-1);
  }
  llInitLink(c, sizeof *c);
  c->GroupId = groupId;
  c->hChildId = handle;
  c->ProcessId = processId;
  c->hPipeRead = pipeRead;
  c->hPipeWrite = pipeWrite;
  c->hFileOutput = fileOutput;
  c->Mgmtport = mgmtPort;
  c->srvid = srvid;
  c->mserveraddr = address;
  c->FileByteWriten = written;
  c->ReapPid = reapPid;
  MutexGuard hold(&ChildListMutex);
  llAddLink(&children().head, &c->link);
  ++children().count;
  return c;
}

ChildProcessInfo* apidoexec(const std::string& parameters, const std::string& commandLine,
                            const std::string& workingDir, int* processId, int mgmtPort, int srvid, uint32_t address,
                            uint32_t* result, uint32_t groupId, std::string* error) {
  *result = kSnapshotNone;
  std::string corvane = std::string("SUPPORT:") + cvt->SupportDir + " " + parameters;
  std::string first = commandLine.substr(0, commandLine.find(' '));
  if (first.size() > 4 && !strcasecmp(first.c_str() + first.size() - 4, ".exe")) first.resize(first.size() - 4);
  std::string program = std::string(cvt->SupportDir) + "/" + first;
  std::string ipcDir;
  char dir[4096];
  if (CosiIpcDir(dir, sizeof dir) == COSI_OK) {
    ipcDir = std::string(dir) + "/eng-" + std::to_string(portOf(parameters));
    mkdir(ipcDir.c_str(), 0700);
  }
  std::vector<std::string> env = engineEnvironment(corvane, ipcDir);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words;
  for (size_t from = 0; from < commandLine.size();) {
    size_t blank = commandLine.find(' ', from);
    if (blank == std::string::npos) blank = commandLine.size();
    if (blank > from) words.push_back(commandLine.substr(from, blank - from));
    from = blank + 1;
  }
  if (words.empty()) words.push_back(first);
  words[0] = program;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int fds[2] = {-1, -1};
  pid_t pid = -1;
  int spawnError = 0;
  {
    HandleLock hold;
    if (pipe2(fds, O_CLOEXEC) != 0) {
      appendError(error, "apidoexec()::pipe failed\n", 25);
      return nullptr;
    }
    LogTrace(TRACE_ENTRY, "apidoexec CreateProcess(%s)CORVANE=%s   dbpath=%s\n", program.c_str(),
             MaskEngineSecrets(corvane).c_str(), workingDir.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    spawnError = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  int file = openTempFile(workingDir, error);
  if (spawnError != 0) {
    pid = -1;
    char text[1024];
    std::snprintf(text, sizeof text, "\r\nThe Startup of \"%s\" failed\r\n%s", commandLine.c_str(),
                  strerror(spawnError));
    std::fputs(text, stdout);
    writeAllFd(fds[1], text, std::strlen(text));
  }
  close(fds[1]);
  *processId = pid > 0 ? pid : 0;
  if (pid > 0) ProcStartingHandle = pid;
  int written = 0;
  bool alive = pid > 0;
  if (alive) {
    std::string seen;
    char buf[2048];
    for (;;) {
      alive = processAlive(pid);
      if (!PipeIsEmpty(fds[0])) {
        ssize_t n = readRetry(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
        if (file >= 0) {
          writeAllFd(file, buf, static_cast<size_t>(n));
          written += static_cast<int>(n);
        } else {
          appendError(error, buf, static_cast<size_t>(n));
        }
        seen.append(buf, static_cast<size_t>(n));
        if (has(seen, "Accepting connections")) {
          error->clear();
          break;
        }
        continue;
      }
      if (!alive) break;
      usleep(100 * 1000);
    }
    alive = processAlive(pid);
  }
  if (pid > 0) ProcStartingHandle.compare_exchange_strong(pid, 0);
  if (file >= 0) {
    fdatasync(file);
    *result = GetStartedSnapshot(file, written);
  }
  int handle = 0;
  if (alive) {
    if (cvt->Status == STATUS_SHUTDOWN || cvt->Status == STATUS_PANIC) {
      // The orderly end may have walked the child list already: this engine
      // is not on it, so it is stopped here, or it would outlive the manager.
      LogTrace(TRACE_PROCESS, "apidoexec() Detected Shutdown will sleep\n");
      kill(-pid, SIGTERM);
      for (int i = 0; i < 50 && processAlive(pid); ++i) usleep(100 * 1000);
      if (processAlive(pid)) kill(-pid, SIGKILL);
      ++ParkedStarters;
      for (;;) pause();
    }
    handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) handle = pid;
    else fcntl(handle, F_SETFD, FD_CLOEXEC);
  } else {
    *processId = 0;
  }
  return addChildProcess(groupId, handle, alive ? pid : 0, fds[0], fds[1], file, mgmtPort, srvid, address, written,
                         pid > 0 ? pid : 0);
}

struct StartRequest {
  std::string parameters, commandLine, workingDir;
  int* processId;
  int mgmtPort;
  int srvid;
  uint32_t address;
  uint32_t* result;
  int replyPipe;
  uint32_t groupId;
};

void reply(StartRequest* r, int handle) {
  int rc = static_cast<int>(write(r->replyPipe, &handle, sizeof handle));
  LogTrace(TRACE_PROCESS, "thStartServerProcess() write on pipereturned %d, errno = %d\n", rc, errno);
  rc = close(r->replyPipe);
  LogTrace(TRACE_PROCESS, "thStartServerProcess() close on pipe returned %d, errno = %d\n", rc, errno);
  r->replyPipe = -1;
}

void report(StartRequest* r, const std::string& text, bool started, int srvid) {
  if (cvt->IsAgent)
    SkarApiReportEnd(r->address, r->mgmtPort, srvid, text.c_str(), started ? 1 : 0);
  else
    ReportServerTermination(text.c_str(), static_cast<int>(text.size()), srvid);
}

void thStartServerProcess(void* arg) {
  std::unique_ptr<StartRequest> r(static_cast<StartRequest*>(arg));
  ThreadName("skarvel-engine");
  std::string error;
  ChildProcessInfo* c = apidoexec(r->parameters, r->commandLine, r->workingDir, r->processId, r->mgmtPort, r->srvid,
                                  r->address, r->result, r->groupId, &error);
  bool started = c && c->hChildId != 0;
  if (started) {
    reply(r.get(), c->hChildId);
    LogTrace(TRACE_PROCESS, "thStartServerProcess() SkarEng for svrid %d started\n", r->srvid);
  }
  if (c) {
    char buf[1024];
    for (;;) {
      ssize_t n = readRetry(c->hPipeRead, buf, 1023);
      if (n <= 0) break;
      buf[n] = '\0';
      std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
      LogTrace(TRACE_PROCESS, "thStartServerProcess() SkarEng for svrid %d outputed %s\n", r->srvid, buf);
      if (c->hFileOutput >= 0) {
        writeAllFd(c->hFileOutput, buf, static_cast<size_t>(n));
        c->FileByteWriten += static_cast<int>(n);
      } else {
        appendError(&error, buf, static_cast<size_t>(n));
      }
    }
    if (c->ReapPid > 0) waitpid(c->ReapPid, nullptr, 0);
    LogTrace(TRACE_PROCESS,
             "thStartServerProcess() SkarEng for svrid %d just died ;pChildProcessInfo = %p "
             "pChildProcessInfo->bIsStopped = %d\n",
             r->srvid, static_cast<void*>(c), loadInt(c->bIsStopped));
    storeInt(c->bIsTerminated, 1);
    int status = cvt->Status;
    if (!loadInt(c->bIsStopped) && status != STATUS_SHUTDOWN && status != STATUS_PANIC) {
      std::string text = error;
      if (c->hFileOutput >= 0) {
        fdatasync(c->hFileOutput);
        text = readFile(c->hFileOutput);
        LogTrace(TRACE_PROCESS, "thStartServerProcess() SkarEng for svrid %d terminated echoing %s\n", r->srvid,
                 text.c_str());
      }
      if (!text.empty()) {
        bool skip = false;
        if (!started && has(text, "The port may be in use.")) {
          *r->result = kPortInUse;
          skip = attemptOf(r->parameters) == 0;
        }
        if (!skip) report(r.get(), text, started, r->srvid);
      }
      if (cvt->IsManager && started) RESTARTCORVANED(r->srvid);
    }
    if (c->hChildId > 0 && c->hChildId != c->ProcessId) close(c->hChildId);
    close(c->hPipeRead);
    if (c->hFileOutput >= 0) close(c->hFileOutput);
  } else if (!error.empty()) {
    report(r.get(), error, false, r->srvid);
  }
  if (r->replyPipe >= 0) reply(r.get(), 0);
  LogTrace(TRACE_PROCESS, "thStartServerProcess() Cleanup for SkarEng for svrid %d DONE\n", r->srvid);
  // Last: once the record is gone nothing here touches the table.
  if (c) {
    MutexGuard hold(&ChildListMutex);
    llRemoveLink(&children().head, &c->link);
    --children().count;
  }
}

// The parameter string's rows: each placeholder's value by kind of slot.
using Rule = std::string (*)(const EngineStart&);
struct ParamRow {
  const char* before;  // literal text in front of the value
  Rule value;
};

std::string onDemand(const EngineStart& e, const char* yes, const char* no) {
  return e.kind == EngineKind::OnDemand ? yes : no;
}

const ParamRow kParamRows[] = {
    {"PORT:", [](const EngineStart& e) { return std::to_string(e.port); }},
    {" ", [](const EngineStart& e) { return e.kind == EngineKind::Update ? e.sectionPassEnv : std::string(" "); }},
    {" ",
     [](const EngineStart& e) {
       if (e.kind == EngineKind::OnDemand) return std::string("RUNMODE:Persistent");
       return std::string(e.kind == EngineKind::Update && e.recover ? "RUNMODE:5" : "RUNMODE:4");
     }},
    {" ",
     [](const EngineStart& e) {
       return std::string(e.kind == EngineKind::OnDemand ? "NotUsed:NotUsed"
                          : e.kind == EngineKind::Update ? "MASTER:1"
                                                          : "MASTER:0");
     }},
    {" CS:", [](const EngineStart& e) { return std::to_string(e.cache); }},
    {" Host:", [](const EngineStart& e) { return e.localNode ? std::string("127.0.0.1 BindAll:NO") : e.host; }},
    {" DatabasePath:", [](const EngineStart& e) { return e.databasePath; }},
    {" DeltaPath:", [](const EngineStart& e) { return e.deltaPath; }},
    {" MaxDeltaFileSize:", [](const EngineStart& e) { return std::to_string(e.maxDeltaFileSize); }},
    {" MaxDeltaFileRatio:", [](const EngineStart& e) { return std::to_string(e.maxDeltaFileRatio); }},
    {" ", [](const EngineStart& e) { return e.primaryDb.empty() ? std::string("NotUsed:NotUsed") : "PRIMARYDB:" + e.primaryDb; }},
    {" ", [](const EngineStart& e) { return e.kind == EngineKind::OnDemand ? e.instancePassEnv : std::string("NotUsed"); }},
    {" ", [](const EngineStart& e) { return e.subclassPassEnv; }},
    {" ", [](const EngineStart& e) { return e.nodePassEnv; }},
    {" ", [](const EngineStart& e) { return e.kind != EngineKind::Update ? e.sectionPassEnv : std::string(" "); }},
    {" ", [](const EngineStart& e) { return onDemand(e, e.tmpAutoDel ? "TMPDEL:1" : " ", " "); }},
    {" ",
     [](const EngineStart& e) {
       std::string extra;
       if (e.pciFeature) extra += "PCIHOST:" + e.pciHost + " PCIPORT:" + std::to_string(e.pciPort) + " ";
       if (e.sslFeature) extra += "PCI:1 ";
       if (!e.auditFolder.empty()) {
         char slot[16];
         std::snprintf(slot, sizeof slot, "%02d", e.slot);
         extra += "AUDITLOGFILE:" + e.auditFolder + e.auditDatabase + "_" + e.auditHost + "_" + e.className + "_" + slot +
                  ".auditlog";
       }
       return extra;
     }},
    {" IntegerDivisionScale:", [](const EngineStart& e) { return std::to_string(e.integerDivisionScale); }},
    {" MAXVMEM:", [](const EngineStart& e) { return std::to_string(e.maxVMem); }},
    {" SkarvelAttempt:", [](const EngineStart& e) { return std::to_string(e.attempt); }},
};

}  // namespace

std::string EngineParameters(const EngineStart& e) {
  std::string out;
  for (const ParamRow& r : kParamRows) {
    out += r.before;
    out += r.value(e);
  }
  return out;
}

std::string EngineCommandLine(const EngineStart& e) {
  std::string line = "SkarEng " + e.connection + " " + e.databaseName;
  if (e.kind == EngineKind::OnDemand) return line;
  line += " ";
  if (e.version != -1) {
    int major = static_cast<int>(static_cast<uint32_t>(e.version) >> 16), minor = e.version & 0xFFFF;
    line += minor ? "-snapshot " + std::to_string(major) + "." + std::to_string(minor)
                  : "-snapshot " + std::to_string(major);
  }
  return line;
}

std::string MaskEngineSecrets(const std::string& parameters) {
  static constexpr std::string_view key = "LDAPSERVICEPASSWORD:";  // nothing to destroy at exit
  std::string out = parameters;
  size_t at = 0;
  while ((at = out.find(key, at)) != std::string::npos) {
    size_t v = at + key.size();
    size_t end;
    if (v < out.size() && (out[v] == '"' || out[v] == '\'')) {
      end = out.find(out[v], v + 1);
      end = end == std::string::npos ? out.size() : end + 1;
    } else {
      end = out.find_first_of(" \t", v);
      if (end == std::string::npos) end = out.size();
    }
    out.replace(v, end - v, "**");
    at = v + 2;
  }
  return out;
}

uint32_t GetStartedSnapshot(int fd, int length) {
  std::string text = readFile(fd);
  if (length >= 0 && static_cast<size_t>(length) < text.size()) text.resize(static_cast<size_t>(length));
  size_t at = text.find("Using snapshot");
  int major = 0;
  if (at != std::string::npos && std::sscanf(text.c_str() + at, "Using snapshot %d", &major) == 1) {
    std::string lead = "Using snapshot " + std::to_string(major) + ".";
    size_t m = text.find(lead, at);
    int minor = 0;
    if (m != std::string::npos) std::sscanf(text.c_str() + m + lead.size(), "%d", &minor);
    return (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) & 0xFFFF);
  }
  return has(text, "ERROR 3241: invalid snapshot number") ? kInvalidSnapshot : kSnapshotNone;
}

int StartServerProcess(const char* parameters, const char* commandLine, const char* workingDir, int* processId,
                       int mgmtPort, int srvid, uint32_t mserveraddr, uint32_t* result) {
  int fds[2];
  {
    HandleLock hold;
    if (pipe2(fds, O_CLOEXEC) != 0) {
      std::fputs("In StartServerProcess: BAD PIPE() fnc please check memory!!! \n", stderr);
      return 0;
    }
  }
  auto r = std::make_unique<StartRequest>();
  r->parameters = parameters;
  r->commandLine = commandLine;
  r->workingDir = workingDir;
  r->processId = processId;
  r->mgmtPort = mgmtPort;
  r->srvid = srvid;
  r->address = mserveraddr;
  r->result = result;
  r->replyPipe = fds[1];
  r->groupId = PortOwnerSelf();
  if (ThreadCreate(thStartServerProcess, r.get()) != 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  r.release();  // the watching thread owns it
  int handle = 0;
  if (readRetry(fds[0], &handle, sizeof handle) != static_cast<ssize_t>(sizeof handle)) handle = 0;
  close(fds[0]);
  return handle;
}

int doexec(int slot, int* processId, int attempt, int* portInUse) {
  TRACE_IN("doexec(%d, %d) Start:\n", slot, attempt);
  Svrlst& s = cvt->Svrlst[slot];
  const Nodelst& node = cvt->Nodelst[s.NodeId];
  const Classlst& cls = cvt->Classlst[s.ClassId];
  const SubClasslst& sub = cvt->SubClasslst[s.SubClassId];
  OddbInstanceView inst;
  bool onDemand = s.pDBInstance && OddbInstanceGet(s.pDBInstance, &inst);
  EngineStart e{};
  e.kind = onDemand ? EngineKind::OnDemand : cls.IsUpdateClass ? EngineKind::Update : EngineKind::Configured;
  e.port = s.Port;
  e.cache = s.Cache;
  e.localNode = s.NodeId == 0;
  e.host = node.Host;
  e.databasePath = onDemand ? inst.DatabasePath : node.DatabasePath;
  e.deltaPath = onDemand ? inst.DeltaPath : s.DeltaPath;
  e.maxDeltaFileSize = s.MaxDeltaFileSize;
  e.maxDeltaFileRatio = s.MaxDeltaFileRatio;
  e.primaryDb = onDemand ? inst.PrimaryDb : cvt->PrimaryDB;
  e.instancePassEnv = inst.PassEnv;
  e.subclassPassEnv = sub.PassEnv;
  e.nodePassEnv = node.PassEnv;
  e.sectionPassEnv = cvt->PassEnv;
  e.recover = cvt->Recover;
  e.tmpAutoDel = cvt->TmpAutoDel;
  e.pciFeature = cvt->PCIFeature;
  e.sslFeature = cvt->SSLFeature;
  e.pciHost = cvt->PCIHost;
  e.pciPort = cvt->PCIPort;
  std::string audit = node.AuditLogPath[0] ? node.AuditLogPath : cvt->Nodelst[0].AuditLogPath;
  if (!audit.empty()) audit += audit[0] == '/' ? "/" : "\\";
  e.auditFolder = audit;
  e.auditDatabase = onDemand ? inst.DatabaseName : cvt->DatabaseName;
  e.auditHost = node.Host;
  e.className = cls.ClassName;
  e.slot = slot;
  e.integerDivisionScale = cvt->IntegerDivisionScale;
  e.maxVMem = s.MaxVMem;
  e.attempt = attempt;
  e.connection = cvt->Connection;
  e.databaseName = onDemand ? inst.DatabaseName : cvt->DatabaseName;
  e.version = cvt->Version;
  std::string parameters = EngineParameters(e);
  std::string commandLine = EngineCommandLine(e);
  LogTrace(TRACE_PROCESS, "doexec() Starting %s CORVANE=%s", commandLine.c_str(), MaskEngineSecrets(parameters).c_str());
  uint32_t r = kSnapshotNone;
  int handle;
  if (s.NodeId == 0)
    handle = StartServerProcess(parameters.c_str(), commandLine.c_str(), e.databasePath.c_str(), processId, 0, slot, 0, &r);
  else
    handle = SkarApiStartServer(node.AgentLink, parameters.c_str(), commandLine.c_str(), e.databasePath.c_str(),
                                processId, cvt->MgmtPort, slot, &r);
  if (!handle) {
    if (!onDemand && r == kInvalidSnapshot) SETCVTSTATUS(STATUS_REFRESH, -1, 1, 1);
    if (r == kPortInUse) *portInUse = 1;
    TRACE_OUT("doexec() End: rc = 0\n");
    return 0;
  }
  if (r != kSnapshotNone) {
    VersionKnown = 1;
    s.Svr_Version = static_cast<int>(r);
    if (!onDemand) {
      StartupRegister(cvt->Section, cvt->Port, cvt->StartPort, cvt->DatabaseName, static_cast<int>(r));
      SETCVTSTATUS(STATUS_NORMAL, static_cast<int>(r), 1, 1);
    }
  }
  TRACE_OUT("doexec() End: rc = %d\n", handle);
  return handle;
}

int RemoveKilledItem(int handle) {
  MutexGuard hold(&ChildListMutex);
  for (llLink* l = children().head; l; l = l->Next) {
    if (of(l)->hChildId == handle) {
      storeInt(of(l)->bIsStopped, 1);
      return 1;
    }
  }
  return 0;
}

int api_dokill_ex(int hProcess, int processId, int /*unused*/, int lockHeld) {
  if (!lockHeld) MUTEX_LOCK(&ChildListMutex);
  ChildProcessInfo* found = nullptr;
  for (llLink* l = children().head; l && !found; l = l->Next)
    if (of(l)->hChildId == hProcess && of(l)->ProcessId == processId) found = of(l);
  int rc = 0;
  if (found) {
    // The watching thread marks the end without the list lock and removes
    // the record under it: held here, the record stays.
    LogTrace(TRACE_PROCESS, "api_dokill_ex() found child %d will for waitpid on it\n", processId);
    rc = kill(-found->ReapPid, SIGTERM) == 0 ? 1 : 0;
    bool ended = false;
    for (int i = 0; i < 50; ++i) {
      if ((ended = loadInt(found->bIsTerminated) != 0)) {
        LogTrace(TRACE_PROCESS, "api_dokill_ex() child %d was waitpided() and is terminated\n", processId);
        break;
      }
      LogTrace(TRACE_PROCESS, "api_dokill_ex() child %d still not terminated...\n", processId);
      usleep(100 * 1000);
    }
    if (!ended) {
      kill(-found->ReapPid, SIGKILL);
      for (int i = 0; i < 20 && !loadInt(found->bIsTerminated); ++i) usleep(100 * 1000);
    }
  } else if (processId > 0 && processId == hProcess) {
    // An engine still in its ready wait has no record yet.
    rc = kill(-processId, SIGTERM) == 0 ? 1 : 0;
    for (int i = 0; i < 50 && processAlive(processId); ++i) usleep(100 * 1000);
    if (processAlive(processId)) kill(-processId, SIGKILL);
  }
  if (!lockHeld) MUTEX_UNLOCK(&ChildListMutex);
  return rc;
}

int api_dokill(int hProcess, int processId, int unused) { return api_dokill_ex(hProcess, processId, unused, 0); }

void KillChildProcesses(int all) {
  uint32_t self = PortOwnerSelf();
  MutexGuard hold(&ChildListMutex);
  for (llLink* l = children().head; l; l = l->Next) {
    ChildProcessInfo* c = of(l);
    if (!c->ProcessId || (!all && (c->GroupId != self || loadInt(c->bIsTerminated)))) continue;
    storeInt(c->bIsStopped, 1);
    api_dokill_ex(c->hChildId, c->ProcessId, 0, 1);
  }
}

int ChildProcessCount() {
  MutexGuard hold(&ChildListMutex);
  return children().count;
}
