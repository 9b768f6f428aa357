#include "skarvel/startupproc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "server/lib/cosi/cosi.h"
#include "skarvel/logger.h"
#include "skarvel/sem.h"
#include "skarvel/skarvel.h"

namespace {

constexpr const char* kListMutex = "SKARVELMASTERINFOMUTEX_456";
constexpr const char* kMasterName = "SKARVELMASTERINFOMEM_456_V5";

struct ProcessList {
  MutexSlot listMutex{};
  int master = -1;
  int own = -1;
  std::string ownName;
  bool started = false;
  // Plain storage: the handles must outlive static destruction (the exit
  // paths still hold them).
  MUTEXHANDLE unique[8] = {};
  int uniqueCount = 0;
};
ProcessList& list() {
  static ProcessList l;
  return l;
}

std::string ipcPath(const char* name) {
  char dir[4096];
  if (CosiIpcDir(dir, sizeof dir) != COSI_OK) return "";
  return std::string(dir) + "/" + name;
}

void copyText(char* out, size_t size, const char* s) { std::snprintf(out, size, "%s", s ? s : ""); }

// An information block's content when its process still lives; a block of
// an ended process is removed when `clean`.
bool liveBlock(const char* name, InfoBlock* out, bool clean) {
  std::string path = ipcPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (clean) unlink(path.c_str());
    close(fd);
    return false;
  }
  bool ok = pread(fd, out, sizeof *out, 0) == static_cast<ssize_t>(sizeof *out);
  close(fd);
  return ok;
}

bool listMutexReady() {
  ProcessList& l = list();
  if (!l.listMutex.Created) MutexCreateNamed(&l.listMutex, kListMutex);
  return l.listMutex.Created != 0;
}

}  // namespace

bool StartupPortsConflict(int port, int startPort, int theirPort, int theirStartPort) {
  if (theirPort == port) return true;
  if (theirStartPort == 0 && port >= theirPort && port <= theirPort + 49) return true;
  if (startPort == 0 && theirPort > port && theirPort < port + 50) return true;
  return false;
}

const char* StartupOwnBlockName() { return list().ownName.c_str(); }

int SharedMemOpen(const char* name, size_t size, int create, int* existed) {
  std::string path = ipcPath(name);
  *existed = 0;
  int fd = -1;
  if (!path.empty()) {
    HandleLock hold;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      *existed = 1;
    } else if (create) {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        fd = -1;
      }
    }
  }
  if (fd < 0 && create) {
    char dir[4096] = "";
    CosiIpcDir(dir, sizeof dir);
    LogWriteF("O3005E Unable to create a Shared memory block named %s. GetLastError:%i", name, errno);
    LogWriteF("O3017E The folder %s must be a folder of this user with mode 0700 (set CORVANE_IPCDIR to use another).",
              dir);
    std::exit(1);
  }
  return fd;
}

int SharedMemWrite(int handle, const void* source, size_t size) {
  if (pwrite(handle, source, size, 0) != static_cast<ssize_t>(size)) {
    LogWriteF("O3006E SharedMemWrite()::MapViewOfFile(HANDLE=%i) failed: GetLastError=%i", handle, errno);
    return 0;
  }
  return static_cast<int>(size);
}

int SharedMemRead(int handle, void* target, size_t size) {
  return pread(handle, target, size, 0) == static_cast<ssize_t>(size) ? static_cast<int>(size) : 0;
}

int UniqueIdentCheck(const char* section) {
  TRACE_IN("UniqueIdentCheck(%s) Start:\n", section);
  std::string name = std::string("SKARVEL_UNIQ_IDENT_") + section;
  MUTEXHANDLE h = 0;
  XOSRET rc = WdbMutexCreate(&h, name.c_str(), true);
  if (rc == COSI_EXISTS) WdbMutexClose(&h);
  // The handle stays open for the process's life.
  if (rc == COSI_OK && list().uniqueCount < 8) list().unique[list().uniqueCount++] = h;
  TRACE_OUT("UniqueIdentCheck() End: rc = %d\n", rc == COSI_OK ? 1 : 0);
  return rc == COSI_OK ? 1 : 0;
}

int StartupRegister(const char* section, uint16_t port, uint16_t startPort, const char* databaseName, int version) {
  TRACE_IN("StartupRegister(%s, %u, %u, %s, %d) Start:\n", section, port, startPort, databaseName, version);
  ProcessList& l = list();
  if (!l.started) {
    if (!listMutexReady() || !MUTEX_LOCK(&l.listMutex)) return 0;
    int existed = 0;
    l.master = SharedMemOpen(kMasterName, sizeof(MasterBlock), 1, &existed);
    if (!existed) {
      MasterBlock zero{};
      SharedMemWrite(l.master, &zero, sizeof zero);
    }
    // The own block: made under a temporary name, locked, then renamed, so
    // no prober ever finds it unlocked.
    char name[128];
    std::snprintf(name, sizeof name, "SkarvelInformation_PID_%i_UNIQ_%ld", static_cast<int>(getpid()),
                  static_cast<long>(std::time(nullptr)));
    std::string path = ipcPath(name);
    std::string temp = path + ".new";
    {
      HandleLock hold;
      l.own = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (l.own >= 0) {
      flock(l.own, LOCK_SH);
      if (ftruncate(l.own, sizeof(InfoBlock)) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        close(l.own);
        l.own = -1;
        unlink(temp.c_str());
      }
    }
    MUTEX_UNLOCK(&l.listMutex);
    if (l.own < 0) return 0;
    l.ownName = name;
    l.started = true;
  }
  if (!MUTEX_LOCK(&l.listMutex)) return -1;
  MasterBlock master{};
  if (!SharedMemRead(l.master, &master, sizeof master)) {
    MUTEX_UNLOCK(&l.listMutex);
    return -1;
  }
  int mine = -1;
  bool conflict = false;
  for (int i = 0; i < 16; ++i) {
    MasterEntry& e = master.Entries[i];
    if (!e.Section[0]) continue;
    e.BlockName[sizeof e.BlockName - 1] = '\0';
    InfoBlock info{};
    if (!liveBlock(e.BlockName, &info, true)) {
      std::memset(&e, 0, sizeof e);
      continue;
    }
    info.Section[sizeof info.Section - 1] = info.DatabaseName[sizeof info.DatabaseName - 1] = '\0';
    if (!std::strcmp(e.Section, section) || !std::strcmp(e.BlockName, l.ownName.c_str())) {
      if (mine < 0) mine = i;
      continue;
    }
    if (StartupPortsConflict(port, startPort, info.Port, info.StartPort)) {
      if (!info.DatabaseName[0])
        LogWriteF("O0106E Unable to start this process: There is an skaragent (pid=%i) using the port %i", info.Pid,
                  info.Port);
      else
        LogWriteF("O0107E Unable to start this process: There is an Skarvel (pid=%i) DB=%s using the port %i",
                  info.Pid, info.DatabaseName, info.Port);
      LogWriteF("O0108E The corvane.ini section that it was started from is %s.\nCheck your settings and retry",
                info.Section);
      conflict = true;
      break;
    }
  }
  if (conflict) {
    SharedMemWrite(l.master, &master, sizeof master);
    MUTEX_UNLOCK(&l.listMutex);
    std::exit(-1);
  }
  InfoBlock own{};
  own.Pid = static_cast<int32_t>(getpid());
  copyText(own.Section, sizeof own.Section, section);
  own.Port = port;
  own.StartPort = startPort;
  copyText(own.DatabaseName, sizeof own.DatabaseName, databaseName);
  own.Version = version;
  if (pwrite(l.own, &own, sizeof own, 0) != static_cast<ssize_t>(sizeof own))
    LogWriteF("O3006E SharedMemWrite()::MapViewOfFile(HANDLE=%i) failed: GetLastError=%i", l.own, errno);
  if (mine < 0) {
    for (int i = 0; i < 16 && mine < 0; ++i)
      if (!master.Entries[i].Section[0]) mine = i;
    if (mine < 0) {
      LogWrite("O0109E Maximum number of Skarvel/skaragent processes reached for this machine");
      SharedMemWrite(l.master, &master, sizeof master);
      MUTEX_UNLOCK(&l.listMutex);
      std::exit(-1);
    }
    copyText(master.Entries[mine].Section, sizeof master.Entries[mine].Section, section);
    copyText(master.Entries[mine].BlockName, sizeof master.Entries[mine].BlockName, l.ownName.c_str());
  }
  if (!(CvtAllocated && cvt && cvt->IsStartupService)) EventCategory = 2 * mine + 5;
  SharedMemWrite(l.master, &master, sizeof master);
  MUTEX_UNLOCK(&l.listMutex);
  TRACE_OUT("StartupRegister() End: rc = %d\n", mine);
  return mine;
}

namespace {

// The master block as it stands, its texts ended; false when there is none.
bool readMaster(MasterBlock* master) {
  ProcessList& l = list();
  if (l.master < 0) {
    if (!listMutexReady() || !MUTEX_LOCK(&l.listMutex)) return false;
    int existed = 0;
    l.master = SharedMemOpen(kMasterName, sizeof(MasterBlock), 0, &existed);
    MUTEX_UNLOCK(&l.listMutex);
    if (l.master < 0) return false;
  }
  if (!SharedMemRead(l.master, master, sizeof *master)) return false;
  for (MasterEntry& e : master->Entries) e.Section[sizeof e.Section - 1] = e.BlockName[sizeof e.BlockName - 1] = '\0';
  return true;
}

}  // namespace

int StartupListSections(char sections[16][128]) {
  for (int i = 0; i < 16; ++i) sections[i][0] = '\0';
  MasterBlock master{};
  if (!readMaster(&master)) return 0;
  for (int i = 0; i < 16; ++i) {
    const MasterEntry& e = master.Entries[i];
    InfoBlock info{};
    if (e.Section[0] && liveBlock(e.BlockName, &info, false)) copyText(sections[i], 128, e.Section);
  }
  return 1;
}

StartupInfo* StartupGetInfo(const char* section) {
  MasterBlock master{};
  if (!readMaster(&master)) return nullptr;
  for (MasterEntry& e : master.Entries) {
    if (!e.Section[0] || std::strcmp(e.Section, section) != 0) continue;
    InfoBlock info{};
    if (!liveBlock(e.BlockName, &info, false)) continue;
    auto* out = static_cast<StartupInfo*>(std::calloc(1, sizeof(StartupInfo)));
    if (!out) return nullptr;
    out->Pid = info.Pid;
    info.Section[sizeof info.Section - 1] = info.DatabaseName[sizeof info.DatabaseName - 1] = '\0';
    copyText(out->Section, sizeof out->Section, info.Section);
    out->Port = static_cast<uint16_t>(info.Port);
    out->StartPort = static_cast<uint16_t>(info.StartPort);
    out->Version = info.Version;
    copyText(out->DatabaseName, sizeof out->DatabaseName, info.DatabaseName);
    return out;
  }
  return nullptr;
}

void StartupReset() {
  ProcessList& l = list();
  if (l.own >= 0) {
    close(l.own);
    unlink(ipcPath(l.ownName.c_str()).c_str());
  }
  if (l.master >= 0) close(l.master);
  MutexClose(&l.listMutex);
  for (int i = 0; i < l.uniqueCount; ++i) WdbMutexClose(&l.unique[i]);
  l.own = l.master = -1;
  l.ownName.clear();
  l.started = false;
  l.uniqueCount = 0;
}
