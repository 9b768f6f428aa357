// The service manager's door: the control table `CVT` of one manager process,
// its tables and value sets, and the few shared records every unit names.
//
// The table is allocated once (`CvtAlloc`), filled by the configuration
// reader and then shared by every thread; it is never freed while the
// process runs. Readers that may run before it exists (logging, tracing)
// test `CvtAllocated` and `cvt` first.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "skarvel/lllist.h"
#include "skarvel/sem.h"

struct ssl_st;       // OpenSSL's session
struct ssl_ctx_st;   // OpenSSL's context

// A connected or listening socket and its TLS session (null without TLS).
// A closed socket is -1.
struct SockCon {
  int Socket = -1;
  ssl_st* pSSL = nullptr;
};

// Statistics record of the manager, a node, a class, a subclass or a slot:
// the interval part (zeroed after each interval line) and the cumulative
// part, guarded by `StatsMutex`.
struct StatsPart {
  int32_t NbReq;
  int32_t NbReqReschedul;
  uint64_t ReqErows;
  uint64_t ReqFrows;
  double TotTimeWait;
  double TotTimeExec;
  double TotTimeFetch;
  double MaxTimeWait;
  double MaxTimeExec;
  double MaxTimeFetch;
};
struct Stats {
  StatsPart Interval;
  StatsPart Cumulative;
};
static_assert(sizeof(Stats) == 144);

// Table capacities.
constexpr int kMaxNodes = 150;
constexpr int kMaxClasses = 8;
constexpr int kMaxSubClasses = 250;
constexpr int kMaxServers = 250;
constexpr int kMaxAgentCons = 150;
constexpr int kSectionMax = 255;  // characters of a section name

// Manager state `Status`.
constexpr int STATUS_NORMAL = 0;
constexpr int STATUS_QUIESCE = 1;
constexpr int STATUS_BLOCK = 2;
constexpr int STATUS_REFRESH = 3;
constexpr int STATUS_SINGLE = 4;
constexpr int STATUS_SHUTDOWN = 8;
constexpr int STATUS_PANIC = 9;
constexpr int STATUS_STOP = 99;

// Run mode `RunMode`.
constexpr int RUNMODE_READONLY = 0;
constexpr int RUNMODE_PRIVATEUPDATE = 1;
constexpr int RUNMODE_PUBLICUPDATE = 2;
constexpr int RUNMODE_ODDB = 3;

// Server slot state `Svr_Status`.
constexpr int SVR_STOP = 0;
constexpr int SVR_IDLE = 1;
constexpr int SVR_BUSY = 2;
constexpr int SVR_MASTER = 3;
constexpr int SVR_STARTUP = 4;
constexpr int SVR_REFRESH = 5;
constexpr int SVR_QUIESCE = 6;
constexpr int SVR_CRASH = 7;
constexpr int SVR_FETCH = 8;

// Node state `NodeState`.
constexpr int NODE_STOP = 0;
constexpr int NODE_CONNECT = 1;
constexpr int NODE_QUIESCE = 2;
constexpr int NODE_UNREACHABLE = 3;

// Statistics type `StatType` (bits).
constexpr int STATTYPE_DETAILED = 1;
constexpr int STATTYPE_CUMULATIVE = 2;

// Trace mask bits of `TraceLevel`.
constexpr int TRACE_ENTRY = 1;
constexpr int TRACE_EXIT = 2;
constexpr int TRACE_DETAIL = 4;
constexpr int TRACE_PROCESS = 8;
constexpr int TRACE_SOCKET = 16;
constexpr int TRACE_CHOICE = 32;
constexpr int TRACE_STATEMENT = 64;
constexpr int TRACE_MESSAGE = 128;

struct Nodelst {
  char Host[64];
  char NodeName[64];
  char DatabasePath[256];
  char AuditLogPath[256];
  char PassEnv[1024];
  int NodeId;
  uint16_t Port;
  int NodeState;
  int IsSqlOptimizer;
  int CommLost;
  int NbSvr;
  int OddbGroupsOn;
  int NbOddb;
  int ODDBMaxServer;
  int OddbCacheUsed;
  int ODDBMaxCache;
  char* AgentBanner;
  double Busyness;
  int IsAvail;
  int NodeIdentity;
  int NbErrors;
  int AgentLink;
  int StatType;
  struct Stats Stats;
};

struct Classlst {
  char ClassName[32];
  int ClassId;
  int IsUpdateClass;
  int ClassState;
  int NbSvr;
  int StatType;
  struct Stats Stats;
};

struct SubClasslst {
  int ClassId;
  int NodeId;
  int SvrType;
  int IsODDB;
  int SubClassId;
  int NumberOfEngines;
  int ConfiguredEngines;
  int NbSvr;
  int MaxDeltaFileSize;
  int MaxDeltaFileRatio;
  int Cache;
  std::atomic<int> CacheCurrent;  // changed by administration while engines start
  int SubClassState;
  int RescheduleTimeOut;
  char DeltaPath[256];
  char PassEnv[1024];
  int MaxVMem;
  int StatType;
  struct Stats Stats;
  char LDAPHOST[256];
  char LDAPBASEDN[256];
  char LDAPROLE[256];
  char LDAPBINDINGS[256];
  char LDAPMODE[256];
  char LDAPSERVICEUSER[256];
  char LDAPSERVICEPASSWORD[256];
  char LDAPDOMAIN[256];
  char LDAPCNALIAS[256];
  char LDAPPATH[256];
};

struct Svrlst {
  int Svr_Id;
  int hProcess;  // pidfd, or the pid where the kernel has none; 0 none
  int ProcessId;
  int Svr_Type;
  int SubClassId;
  int ClassId;
  int NodeId;
  void* pDBInstance;
  int IsOddb;
  int StopOnRefresh;
  std::atomic<int> Svr_Status;  // read by the router and tests while watching threads change it
  int LastFecth;
  int SvrExecFetch;
  MutexSlot SvrMutex;
  int Ses_id;
  char Host[64];
  uint16_t Port;
  int RescheduleTimeOut;
  int Cache;
  int MaxVMem;
  int MaxDeltaFileSize;
  int MaxDeltaFileRatio;
  char DeltaPath[256];
  std::atomic<int> Svr_Version;  // written by commits and keep changes while the loop reads it
  time_t StartTime;
  time_t AllocTime;
  std::atomic<time_t> LastRequestTime;  // set by every exchange on the slot
  int StatType;
  struct Stats Stats;
  struct ExecTx* ExecList;          // newest first
  struct St* CommittedNpList;       // committed non-persistent change statements
  struct Sess* BoundSessList;       // sessions whose changes the engine holds
  struct SlotContext* ContextList;  // users and contexts bound to the engine
  int Generation;
};

// A user (kind 0) or context (1) whose committed non-persistent changes a
// slot's engine holds.
struct SlotContext {
  SlotContext* next;
  char* Name;
  int Kind;
  time_t LastUse;
};

struct AgentCon {
  int AgentNodeId;
  int AgentInUse;  // own index while open, -1 free
  SockCon AgentSock;
  MutexSlot AgentMutex;
  int AgentSwap;
};

// One non-persistent change user (IsContext 0) or run-time context (1).
struct BoundUser {
  BoundUser* Next;
  char* Name;
  int IsContext;
  int Word;
};

struct CVT {
  int IsManager;
  int IsAgent;
  int IsApiClient;
  int IsStartupService;
  int NoWatchDog;
  int NbNode;
  int Recover;
  int TmpAutoDel;
  int ShareServer;
  char IniFile[256];
  std::atomic<int> LogHandle;  // descriptors: -1 closed
  char LogFile[256];
  std::atomic<int> TraceHandle;
  char TraceFile[256];
  time_t StartTime;
  std::atomic<int> CstatHandle;
  char CstatFile[256];
  std::atomic<int> StatHandle;
  char StatFile[256];
  std::atomic<int> OptimizerHandle;
  char OptimizerFile[256];
  SockCon Listener;
  uint16_t Port;
  uint16_t MgmtPort;
  uint16_t StartPort;
  int NbSvr;
  int NbClass;
  int NbSubClass;
  int Pid;
  char Connection[256];
  char DatabaseName[256];
  char PrimaryDB[256];
  char DatabasePath[256];
  char HostName[64];
  char BindToAdapters[1024];
  char PassEnv[1024];
  std::atomic<int> TraceLevel;  // changed by administration while others read
  std::atomic<int> StatType;
  int MaxVMem;
  int Object2GarbageDelay;
  int SessionObjectsMaxSize;
  int SQLHardKillGracePeriod;
  int IntegerDivisionScale;
  int StatInterval;
  int FetchTimeOut;
  int FetchExclusiveTimeOut;
  int BoundUserTimeOut;
  int BoundUserExclusiveTimeOut;
  int StartupNbRetry;
  int StartupDelay;
  int PrivateUpdateTimeOut;
  int PrivateUpdateExclusiveTimeOut;
  int StartupTimeRetry;
  std::atomic<int> Version;
  int RunMode;
  std::atomic<int> Status;
  struct Stats Stats;
  int CorvanedUpdateId;
  int InKeepChange;
  std::atomic<int> StopRequested;
  int LoginClassEnabled;
  int NPUOnHeaviestOnly;
  int TUOnHeaviestOnly;
  int KeepDMLStatementHistory;
  int SecurityLevel;
  int SqlOptimizerNodeId;
  int OptimizeSQL;
  int SqlOptimizerActive;
  std::atomic<int> OptimizeLog;
  int PCIFeature;
  int SSLFeature;
  int OddbWaitForCacheFit;
  int OddbPriorityMode;
  int ODDBMaxCache;
  int OddbCount;
  int OddbCacheUsed;
  char ODDBPriorityGroup[512];
  void* OddbPriorityList;
  void* OddbNextRequester;
  char* SessionAdmin;
  char SupportDir[256];
  char Section[256];
  char PCIHost[64];
  uint16_t PCIPort;
  BoundUser* BoundUsers;
  struct Svrlst Svrlst[kMaxServers];
  struct Nodelst Nodelst[kMaxNodes];
  struct SubClasslst SubClasslst[kMaxSubClasses];
  struct Classlst Classlst[kMaxClasses];
  MutexSlot ClassMutex[kMaxClasses];
  MutexSlot StatsMutex;
  MutexSlot StatusMutex;
  MutexSlot LogMutex;
  MutexSlot BoundUsersMutex;
  MutexSlot SvrlstMutex;
  MutexSlot KeepChangeMutex;
  ssl_ctx_st* SslClientCtx;
  ssl_ctx_st* SslServerCtx;
  MutexSlot SqlOptimizerMutex;
  struct AgentCon AgentCon[kMaxAgentCons];
};

// The process's table and the flag that tells it is allocated.
extern CVT* cvt;
extern std::atomic<int> CvtAllocated;
// Set by the stop signal and the exit handler; read by the loops.
extern std::atomic<int> Exiting;

// Allocates and initialises the table (every table's ids -1, every mutex
// created, `Status` 99, `Version` -1, `CorvanedUpdateId` -1, `StartTime`
// now, `Pid`), then the engine port pool and the connection layer. 0, or -1
// when the memory cannot be had (nothing else done).
int CvtAlloc();
// Frees the table and clears the flag and the pointer (fatal start-up paths
// and tests; a running manager never frees it).
void CvtFree();

// `Status` and `Version` under `StatusMutex`: with `update` `Version`
// becomes `version` unless `check` is on and `Status` is neither 0 nor 2;
// `Status` becomes `status` unless it is 8 or 9 (8 may become 9) or it is 2
// and `check` is on. 0, or -1 when the lock cannot be taken.
int SETCVTSTATUS(int status, int version, int check, int update);
int SetCvtStatus(int status);
int SetCvtStatusVersion(int status, int version);
