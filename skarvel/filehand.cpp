#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "skarvel/logger.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"
#include "skarvel/srvcfg.h"

namespace {

std::string sectionHeader() { return std::string("SKARVEL ") + cvt->Section; }

bool isAbsolute(const char* p) {
  return p[0] == '/' || p[0] == '\\' ||
         (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\');
}

// Opens for appending (created when missing) under the handle lock; -1 on
// failure. `created` tells whether the file is new.
int openAppend(const char* path, bool* created) {
  HandleLock hold;
  *created = access(path, F_OK) != 0;
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
}

void closeFile(std::atomic<int>* fd) {
  int old = fd->exchange(-1);
  if (old >= 0) close(old);
}

}  // namespace

void FileName(char* out, const char* key, const char* extension) {
  const std::string header = sectionHeader();
  const char* ini = cvt->IniFile;
  char name[256];
  ProfileGetString(header.c_str(), key, cvt->DatabaseName, name, sizeof name, ini);
  // A name that does not fit names no file rather than a cut one.
  if (std::snprintf(out, 256, "%s.%s", name, extension) >= 256) {
    out[0] = '\0';
    return;
  }
  if (isAbsolute(out)) return;
  char folder[256];
  ProfileGetString(header.c_str(), "DATABASEPATH", "", folder, sizeof folder, ini);
  if (!*folder) {
    out[0] = '\0';
    return;
  }
  std::string joined = std::string(folder) + "/" + out;
  if (std::snprintf(out, 256, "%s", joined.c_str()) >= 256 || !isAbsolute(out)) out[0] = '\0';
}

int FilesOpen(int openLog) {
  TRACE_IN("FilesOpen(%d) Start:\n", openLog);
  char folder[1025];
  if (!GetIniFilePath(folder, sizeof folder, "corvane.ini")) return -2;
  std::string ini = std::string(folder) + "/corvane.ini";
  const std::string header = sectionHeader();
  if (cvt->IsAgent) std::snprintf(cvt->DatabaseName, sizeof cvt->DatabaseName, "%s", header.c_str());
  if (!SectionExists(header.c_str(), ini.c_str())) {
    LogWriteF("O0111E Unable to find section ->%s<- in file %s", header.c_str(), ini.c_str());
    return -2;
  }
  if (cvt->IsManager) {
    const char* def = cvt->Section;
    while (*def == ' ') ++def;
    ProfileGetString(header.c_str(), "DATABASENAME", def, cvt->DatabaseName, sizeof cvt->DatabaseName, ini.c_str());
    if (!cvt->DatabaseName[0]) std::snprintf(cvt->DatabaseName, sizeof cvt->DatabaseName, "Error");
  }
  bool created = false;
  if (openLog) {
    cvt->LogHandle = cvt->TraceHandle = cvt->StatHandle = -1;
    std::snprintf(cvt->IniFile, sizeof cvt->IniFile, "%s", ini.c_str());
    char eventLog[16];
    ProfileGetString(header.c_str(), "EVENTLOG", "TRUE", eventLog, sizeof eventLog, ini.c_str());
    EventLogEnabled = strcasecmp(eventLog, "FALSE") != 0 && strcasecmp(eventLog, "NO") != 0;
    FileName(cvt->LogFile, "LOGFILE", "otl");
    if (!cvt->LogFile[0]) {
      std::fprintf(stderr, "O0095E Invalid LOGFILE: %s\n", cvt->LogFile);
      return -1;
    }
    int fd = openAppend(cvt->LogFile, &created);
    if (fd < 0) {
      std::fprintf(stderr, "O0096E Error: Unable to open log file: %s\n", cvt->LogFile);
      return -1;
    }
    cvt->LogHandle = fd;
    return 0;
  }
  if (cvt->IsManager && !std::strcmp(cvt->DatabaseName, "Error")) {
    LogWrite("O0121E DatabaseName not specified");
    return -1;
  }
  FileName(cvt->TraceFile, "TRACEFILE", "otc");
  if (!cvt->TraceFile[0]) {
    if (cvt->IsAgent) return 0;
    LogWriteF("O0100E Invalid TRACEFILE: %s", cvt->TraceFile);
    return -1;
  }
  int fd = openAppend(cvt->TraceFile, &created);
  if (fd < 0) {
    LogWriteF("O0101E Unable to open trace file: %s", cvt->TraceFile);
    return -1;
  }
  cvt->TraceHandle = fd;
  if (cvt->IsAgent) return 0;

  FileName(cvt->StatFile, "STATFILE", "sta");
  if (!cvt->StatFile[0]) {
    LogWriteF("O0102E Invalid STATFILE: %s", cvt->StatFile);
    return -1;
  }
  fd = openAppend(cvt->StatFile, &created);
  if (fd < 0) {
    LogWriteF("O0103E Unable to open stat file: %s", cvt->StatFile);
  } else {
    cvt->StatHandle = fd;
    if (created) WriteStatHeader(0);
  }

  FileName(cvt->CstatFile, "CSTATFILE", "ost");
  if (!cvt->CstatFile[0]) {
    LogWriteF("O0104E Invalid CSTATFILE file: %s", cvt->CstatFile);
    return -1;
  }
  fd = openAppend(cvt->CstatFile, &created);
  if (fd < 0) {
    LogWriteF("O0105E Unable to open cstat file: %s", cvt->CstatFile);
    return -1;
  }
  cvt->CstatHandle = fd;
  if (created) WriteCstatHeader(0);

  cvt->OptimizeLog = 0;
  char optimize[16];
  ProfileGetString(header.c_str(), "OPTIMIZELOG", "FALSE", optimize, sizeof optimize, ini.c_str());
  if (!strcasecmp(optimize, "TRUE") || !strcasecmp(optimize, "YES")) {
    FileName(cvt->OptimizerFile, "OPTIMIZEDFILE", "zer");
    if (!cvt->OptimizerFile[0]) {
      LogWriteF("O0118E Invalid OPTIMIZEDFILE file: %s", cvt->OptimizerFile);
      return -1;
    }
    fd = openAppend(cvt->OptimizerFile, &created);
    if (fd < 0) {
      LogWriteF("O0119E Unable to open SqlOptimizer file: %s", cvt->OptimizerFile);
      return -1;
    }
    cvt->OptimizerHandle = fd;
    cvt->OptimizeLog = 1;
    if (created) WriteOptimizerHeader(0);
  }
  TRACE_OUT("FilesOpen() End: rc = 0\n");
  return 0;
}

void FilesClose() {
  if (!CvtAllocated || !cvt) return;
  // Under the log lock: no log, stat or optimizer line is being written.
  MutexGuard hold(&cvt->LogMutex);
  LogTraceHold();
  for (std::atomic<int>* fd : {&cvt->LogHandle, &cvt->TraceHandle, &cvt->StatHandle, &cvt->CstatHandle, &cvt->OptimizerHandle})
    closeFile(fd);
  LogTraceRelease();
}
