/*
 * Builds a manager's state inside the test process and takes it down again. The constructor writes
 * the ini, allocates cvt, opens the files and reads the configuration, and any failing step
 * returns early with ok_ still false, so a test checks ok() first. slot() then fills entries of
 * the server table from the limits that ConfigRead left in the class table. All of this goes
 * through the global cvt, so only one table can be in use at a time.
 */
#include "skarvel/tests/harness/engine_table.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/logger.h"
#include "skarvel/procstart.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"
#include "skarvel/startupproc.h"

namespace skh {

EngineTable::EngineTable(Site& site, const std::string& mainLines, const std::string& classes,
                         const std::string& connectionLines)
    : site_(site) {
  site.apply();
  // connectionLines stand before the first header, which keeps them out of the manager section.
  // This CLASSES line comes ahead of managerIni's own CLASSES=Q, and the first key wins.
  std::string ini = connectionLines + "\n" + site.managerIni("TEST", e2e::FreeLoopbackPort(), "CLASSES=" + classes + "\n" + mainLines);
  for (size_t from = 0; from < classes.size();) {
    size_t comma = classes.find(',', from);
    std::string c = classes.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // managerIni already writes the section for Q. With "Q,B" only [SUBCLASS B] is added.
    if (c != "Q") ini += "[SUBCLASS " + c + "]\nNUMBEROFENGINES=1\n";
    from = comma == std::string::npos ? classes.size() : comma + 1;
  }
  site.writeIni(ini);
  InitProcessLocks();
  if (CvtAlloc() != 0) return;
  std::snprintf(cvt->Section, sizeof cvt->Section, "TEST");
  std::fflush(stderr);
  if (FilesOpen(1) != 0 || FilesOpen(0) != 0) return;
  SockInitSSL();  // before the section's checks, as the program does
  if (ConfigRead() < 0) return;
  cvt->TraceLevel = 255;
  cvt->Status = STATUS_NORMAL;
  ok_ = true;
}

EngineTable::~EngineTable() {
  // The children go first, then their ports, then the files, and cvt last, since the steps before
  // it work on it.
  if (CvtAllocated) {
    KillChildProcesses(1);
    waitNoChildren();
    PortFreeAll(-1);
    FilesClose();
    CvtFree();
  }
  StartupReset();
}

// `cls` serves as class, subclass and type alike, and as the index of the limits copied below.
void EngineTable::slot(int n, int port, int cls) {
  Svrlst& s = cvt->Svrlst[n];
  s.Svr_Id = n;
  s.NodeId = 0;
  s.ClassId = cls;
  s.SubClassId = cls;
  s.Svr_Type = cls;
  s.Port = static_cast<uint16_t>(port);
  const SubClasslst& sub = cvt->SubClasslst[cls];
  s.Cache = sub.Cache;
  s.MaxVMem = sub.MaxVMem;
  s.MaxDeltaFileSize = sub.MaxDeltaFileSize;
  s.MaxDeltaFileRatio = sub.MaxDeltaFileRatio;
  std::snprintf(s.DeltaPath, sizeof s.DeltaPath, "%s", sub.DeltaPath);
  s.Svr_Version = -1;
}

std::string EngineTable::trace() const { return e2e::ReadText(cvt->TraceFile); }
std::string EngineTable::log() const { return e2e::ReadText(cvt->LogFile); }

bool EngineTable::waitNoChildren(int seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (ChildProcessCount() != 0) {
    // The deadline is looked at only after a count that is not zero, so children already gone
    // succeed even with 0 seconds.
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(10 * 1000);
  }
  return true;
}

}  // namespace skh
