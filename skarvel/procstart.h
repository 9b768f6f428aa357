// Engine processes: the parameter string and command line of a server
// slot's engine, its start (output captured, the ready line and snapshot
// read, one watching thread per engine), the child list, stopping, and the
// engine port pool.
//
// An engine is `<SupportDir>/<first word of the command line>` (the build's
// `support/SkarEng` is a link to `corvaned`), started with CORVANE =
// "SUPPORT:<dir> <parameter string>", CORVANE_IPCDIR = "<this manager's IPC
// folder>/eng-<port>", the database folder as working directory, in a
// process group of its own, its standard output and error captured into a
// private deleted file. Stopping an engine sends SIGTERM to its group,
// waits up to 5 s for its watching thread to see the end, then SIGKILL.
//
// An engine is `<SUPPORT>/SkarEng`, started with the command line split at
// blanks (never a shell): "SkarEng <Connection> <database> [-snapshot M[.m]]".
// Point the link at a build's server: `ln -s <build>/server/comm/corvaned
// <SUPPORT>/SkarEng` (the build does not lay it in `build/<flavour>/support`:
// several test programs copy that folder whole, and the link would copy the
// server each time; the tests' harness makes its own). Its environment is the
// manager's with CORVANE = "SUPPORT:<dir> <parameter string>" and
// CORVANE_IPCDIR = "<manager's IPC folder>/eng-<port>" (0700: every engine of
// a section has the same connection name, which the server refuses twice in
// one folder); its working folder is the database folder; it runs in a
// process group of its own with the default signal mask. Its standard output
// and error go to a pipe read by its watching thread, echoed on the
// manager's standard output and kept in a private deleted file
// (`O_TMPFILE` in the database folder) for the report of an unexpected end.
// The ready wait has no limit (STARTSKARENGTIMEOUT is echoed only). Stopping
// an engine: SIGTERM to its group, up to 50 x 100 ms for its watching thread
// to see the end, then SIGKILL. A manager killed with SIGKILL leaves its
// engines running: stop them with `kill -TERM -<pgid>` (each engine's pid is
// its group). Engines of a section share their connection section's TraceFile and
// SqlTmpPath.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "skarvel/lllist.h"

// Result words of a start.
constexpr uint32_t kSnapshotNone = 0x80000000u;
constexpr uint32_t kPortInUse = 0xF0000000u;
constexpr uint32_t kInvalidSnapshot = 0xFFFFFFFFu;

// One started engine process (list guarded by `ChildListMutex`).
struct ChildProcessInfo {
  llLink link;
  int bIsStopped;     // the manager stops it: its end is neither reported nor restarted
  int bIsTerminated;  // the watching thread saw it end (and reaped it)
  uint32_t GroupId;   // thread that asked for the start
  int hChildId;       // process handle (pidfd, or the pid); 0 when it never became ready
  int ProcessId;      // 0 when it never became ready
  int hPipeWrite;
  int hPipeRead;
  int hFileOutput;
  int Mgmtport;
  uint32_t mserveraddr;
  int srvid;
  int FileByteWriten;
  int ReapPid;  // the child to reap, whatever became of ProcessId
};

// Kind of slot an engine is started for.
enum class EngineKind { Configured, Update, OnDemand };

// Everything the parameter string and the command line are built from, the
// paths resolved (`doexec` fills it from the slot).
struct EngineStart {
  EngineKind kind;
  int port;
  int cache;
  bool localNode;
  std::string host;  // the node's host (other nodes)
  std::string databasePath, deltaPath;
  int maxDeltaFileSize, maxDeltaFileRatio;
  std::string primaryDb;
  std::string instancePassEnv, subclassPassEnv, nodePassEnv, sectionPassEnv;
  bool recover, tmpAutoDel;
  bool pciFeature, sslFeature;
  std::string pciHost;
  int pciPort;
  std::string auditFolder, auditDatabase, auditHost, className;
  int slot;
  int integerDivisionScale;
  int maxVMem;
  int attempt;
  std::string connection, databaseName;
  int version;  // the control table's, -1 newest
};
std::string EngineParameters(const EngineStart& e);
std::string EngineCommandLine(const EngineStart& e);
// The text shown in traces: the values of LDAPSERVICEPASSWORD tokens
// (plain or quoted) become "**".
std::string MaskEngineSecrets(const std::string& parameters);

// One start attempt for slot `slot`: the engine's handle, 0 when it did not
// start (`*portInUse` set when its port was taken).
int doexec(int slot, int* processId, int attempt, int* portInUse);
// Starts an engine and waits for its ready line or its end: the handle, 0
// on failure; `*result` the snapshot word.
int StartServerProcess(const char* parameters, const char* commandLine, const char* workingDir, int* processId,
                       int mgmtPort, int srvid, uint32_t mserveraddr, uint32_t* result);
// The snapshot word from an output file's first `length` bytes.
uint32_t GetStartedSnapshot(int fd, int length);
// Marks the record of `handle` stopped by the manager. 1 when found.
int RemoveKilledItem(int handle);
int api_dokill_ex(int hProcess, int processId, int unused, int lockHeld);
int api_dokill(int hProcess, int processId, int unused);
// Stops every engine child (`all` 0: those the calling thread started that
// still run).
void KillChildProcesses(int all);
// Running engine children (for tests and status).
int ChildProcessCount();

// The engine in its ready wait at this moment (its pid, also its handle
// for `api_dokill`), 0 none.
extern std::atomic<int> ProcStartingHandle;
// Starting threads parked for good because the manager ends.
extern std::atomic<int> ParkedStarters;
// An engine reported its snapshot at least once.
extern std::atomic<int> VersionKnown;

// The port pool (ascending reservations).
void PortPoolInit();
int PortReserveEx(uint32_t owner, int startPort, int cache);
int PortReserve(uint32_t owner, int startPort);
// The pool's lock (recursive), which the on-demand cache accounting shares.
void PortPoolLock();
void PortPoolUnlock();
void PortFree(int port);
// Releases every reservation of `owner` (-1: every owner).
void PortFreeAll(int owner);
// The calling thread's owner id.
uint32_t PortOwnerSelf();
