// The SQL layer's request context, user state and start-up record.
//
// Only the fields the runtime support uses are declared here; the dispatch,
// the sessions and the server's start-up complete these records in this
// header as they arrive, so each is defined once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct excStack;
struct mobCB;
struct DefaultDomainStruct;
struct caCache;
struct ParallelCtrl;
struct LoadGlobals;
struct QueryValues;

constexpr int SEM_LIST_SLOTS = 30;  // engine mutexes one request may hold at once
constexpr int ERRVL_LEN = 144;      // longest error-value text
constexpr int MEM_EXC_RESERVE = 128;  // room for one memory exception record

// The user's diagnostics area (diagmng.h): the header and its chain of
// condition records, all in one memory object of the session heap; every
// text is a separate session-heap block of 129 bytes, or null.
struct diagCond {
  int64_t sConditionNumber;  // 1, 2, 3 ... in recording order
  char acReturnedSqlstate[6];
  char* pszConstraintSchema;
  char* pszConstraintName;
  char* pszDomainName;
  char* pszDomainSchema;
  char* pszTriggerSchema;
  char* pszTriggerName;
  char* pszAuthorization;
  char* pszSchemaName;
  char* pszTableName;
  char* pszColumnName;
  char* pszCursorName;
  char* pszRoutineSchema;
  char* pszRoutineName;
  char* pszMessageText;
  int64_t lMessageLength;
  char* pszParameterName;
  char* pszDatabaseName;
  diagCond* pstNext;  // next record of the chain, null after the last
};
static_assert(sizeof(diagCond) == 160 && offsetof(diagCond, pszConstraintSchema) == 16 &&
              offsetof(diagCond, lMessageLength) == 128 && offsetof(diagCond, pstNext) == 152);

struct diagHeader {
  mobCB* mobDiag;                // the object holding header and records; null: a caller's bare header
  int64_t sNumber;               // conditions recorded
  char acMore[2];                // "N" all fitted, "Y" one was dropped, "" after a reset
  char acCommandFunction[128];   // statement kind text
  int64_t lCommandFunctionCode;  // statement kind code
  int64_t lRowCount;
  int64_t lTransactionActive;
  diagCond* pstFirstCond;        // first record of the chain
  diagCond* pstLastCond;         // next free record; null when full or not opened
};
static_assert(sizeof(diagHeader) == 192 && offsetof(diagHeader, acMore) == 16 &&
              offsetof(diagHeader, lCommandFunctionCode) == 152 && offsetof(diagHeader, pstFirstCond) == 176);

// Object types of diagAddCond: which names a condition carries. Scoped by
// the struct (diagObjectTypes::Table), plain integers otherwise.
struct diagObjectTypes {
  enum : int64_t {
    Authorization = 0,
    Column = 1,
    Constraint = 2,
    Cursor = 3,
    Database = 4,
    Domain = 5,
    Message = 6,
    Parameter = 7,
    Routine = 8,
    Schema = 9,
    Table = 10,
    Trigger = 11,
  };
};

// The user's routine diagnostics area: the outcome of the latest statement a
// stored routine ran. It is the first block of its own memory object, which
// also holds its conditions (rtnCond) and their texts; the routine layer
// (rtndiag.h) creates, fills and frees it.
struct rtnCond;
struct rtnDiag {
  mobCB* mobDiag;                 // the memory object that holds the area itself
  int64_t sNumber;                // conditions in the list
  char acMore[2];                 // "N"
  char acCommandFunction[128];    // of the latest statement, zero-terminated
  int64_t lCommandFunctionCode;
  int64_t lRowCount;              // of the latest SQL statement
  int64_t lTransactionActive;     // nothing sets it
  rtnCond* pstCond;               // first condition, or null
};
static_assert(sizeof(rtnDiag) == 184);
static_assert(offsetof(rtnDiag, sNumber) == 8 && offsetof(rtnDiag, acMore) == 16 &&
              offsetof(rtnDiag, acCommandFunction) == 18 && offsetof(rtnDiag, lCommandFunctionCode) == 152 &&
              offsetof(rtnDiag, lRowCount) == 160 && offsetof(rtnDiag, lTransactionActive) == 168 &&
              offsetof(rtnDiag, pstCond) == 176);

// The cursors of the user's stored routines (exec/psm/crs.h): one record per
// (routine invocation, plan id). The table's memory object is made on first
// use; the session layer closes the cursors and frees it at logout.
struct crsCursorTo {
  int64_t QepId;       // plan id of the cursor's query
  int64_t Qd;          // query descriptor while open, -1 after close
  void* RoutineId;     // the invocation: the address of its rtnTso
  int64_t sState;      // crsOPEN, crsCLOSED, crsFETCHED, crsNO_ROW
  int64_t sOp;         // operation of the latest call
  crsCursorTo* pstNext;
  // Kept by the fetch while open: the descriptor, and the output list last
  // checked against the plan's outputs (a routine's blob does not change
  // while it runs, so each fetch instruction's list is checked once).
  struct qepSo* pstQep;
  const char* pcOutsChecked;
};
static_assert(sizeof(crsCursorTo) == 64);
struct crsCursorInfo {
  mobCB* Mob;              // the records; null until the first cursor
  crsCursorTo stCursor;    // list head: stCursor.pstNext is the first record in use
  crsCursorTo* pstUnused;  // released records, reused before new ones
};

// A session's logon record.
struct monitor {
  char acLocationName[37];  // the open database's name
  char logontm[3];          // hour, minute, second of the logon
  int16_t logondt[3];       // year, month, day
  int64_t logtrys;          // tries minus 1
  double recsacc;
  int64_t tabsacc, illrecs, illtabs;
};

// Per-user state.
struct userctrl {
  int64_t receipt;
  int64_t userID;     // current authorization id (1: the system)
  int64_t lDuration;  // statement time limit in seconds; 0 = none
  rtnDiag* pstRtnDiag;  // null when no stored routine's area is attached
  crsCursorInfo stCursorInfo;  // the routines' cursors
  diagHeader* pstDiag;  // null when the request has no diagnostics area
  int8_t compatflg;     // SQL dialect: 0 the system's own, 2 and 3 the two others
  int64_t pivotYear;    // century added to two-digit years (see the lexer's dates)
  int64_t PartnView;    // positive: CREATE TABLE without LOCAL makes a dimension table
  char achCurrentSqlid[129];  // schema of one-part table names; empty: none
  char achUserName[129];      // the session's user name
  // The session's date and time formats; 4 means the session's own picture,
  // compiled (8 words, the pictures' wire layout) in datepic or timepic.
  int64_t defdate;
  int64_t deftime;
  uint16_t datepic[8];
  uint16_t timepic[8];

  // The user's engine transaction and engine time (engine bridge).
  uint64_t trncor;        // open engine transaction; 0 = none
  int64_t lIsoLevel;      // isolation code, 1001 to 1009
  int64_t lCorvaneTime;   // milliseconds spent in timed engine calls
  int64_t lServerTime;    // user time the connection manager counted for the user's requests (timing trace)
  int64_t lAlterDivision;  // non-zero: division by zero in expressions is no error
  int64_t hCtx;            // the user's engine connection number; negative: not attached
  int64_t bQuietInit;      // 1 while the user's engine transaction is in a quiet period
  int64_t ulParaCount;     // nesting depth of the request's parallel sections, 0 to 32
  caCache* pQepCache;      // the user's plan cache, or null
  caCache* pDictCache;     // the user's own dictionary cache, or null
  // The dictionary cache outlives transactions while no committed transaction
  // changed the catalog (util/corvane tran.cpp): ulDictGen is the catalog
  // generation plus 1 the cache was last found current at (0: never, flush),
  // ulDictTran counts the user's transactions begun (the stamp of the cached
  // row counts and statistics), lCatStmts the catalog-changing statements
  // running, bCatWrite marks the open (or next) transaction as changing the
  // catalog, bDictFlushDue a flush owed at the next transaction's begin.
  uint64_t ulDictGen;
  uint64_t ulDictTran;
  int64_t lCatStmts;
  int8_t bCatWrite;
  int8_t bDictFlushDue;
  int8_t bDictFresh;  // the cache was empty when last asked without a transaction
  int64_t supper;          // 1 for a superuser
  void* pvTempPool;        // the user's temporary object pool (login to logout), or null
  int64_t sLoadFlag;       // 90: a loader session
  LoadGlobals* p2Phaze;    // the connection's open bulk load (load/load.h), or null
  int64_t bInServer;       // non-zero while the user has a request in the server (x_InServerMutex)
  int64_t timezone;        // the session's time zone in hours, signed (engine time and timestamp texts)
  int64_t precision;       // float comparison tolerance index, 0 (1.0) to 15 (exact); the evaluator clamps it
  int64_t dbid;            // slot of the user's open database in x_dbdesc; -1 none
  char achNodeName[32];    // the client's node name, as the login recorded it
  int64_t exclusive;       // non-zero: the session may take exclusive use without DBA rights
  int64_t timesopen;       // how often the session opened its database (dbid)
  monitor auditor;         // the logon record
  // Written by the login (session/security env.cpp).
  char achOriginalAuthId[129];  // the user name as the login record gave it
  char acPassword[129];         // always empty: a session keeps no password
  char sortseq;                 // sort sequence of the session
  char ebcdic;                  // character-set flag
  int64_t autocom;              // autocommit flag
  char datetime[22];            // logon time, "MM/DD/YY  hh:mm:ss"
  int64_t n_lsn;                // session number of the login record
  int64_t protocol;             // the client's protocol version
  int64_t lOpenQueries;
  char acUserPriority[9];       // governor priority name (empty)
  uint64_t* pulQueryIdBitMask;  // the slot's row of the descriptors' masks (qepQdUserMask)
  void* p3Phaze;                // three-phase load state, or null
  void* pRemoteConnect;         // remote connections, or null
  uint8_t EncryptKey[32];       // column keys, scrambled; all zero = none
  uint8_t DecryptKey[32];
  int64_t JoinLimit;
  int64_t CompoundJoin;
};

// Per-thread information for distributed work; the pool only clears it.
struct LocationInfo {
  char acLocationName[37] = {};
  char acLuName[9] = {};  // logical-unit name
  int64_t lPaceLimit = 0;
};
struct ConnectInfo {
  char acUserName[129] = {};
  char acPassword[129] = {};
  char acSourceLuName[9] = {};
  int64_t lProtocol = 0;
  char acNodeName[32] = {};
  int64_t lSession = 0;
};
struct DistributedInfo {
  LocationInfo stLocationInfo;
  ConnectInfo stConnectInfo;
};

// An engine thread's record, passed to the dispatch. The pool writes iState
// under its lock; the connection manager's threads write iUserState while
// the request's thread reads and resets it; the dispatch sets bCancellable.
struct ThreadInfo {
  int64_t shStructVersion = -1;
  std::atomic<int64_t> iState{3};  // 2 waiting for work, 3 assigned or running
  int64_t iThreadNum = 0;          // index in the pool
  uint64_t ReceiveSem = 0;         // event (cosi handle): a request was assigned
  int64_t iCmArrayIndex = 0;       // connection slot whose request runs
  std::atomic<int32_t> iUserState{0};  // 2 or 3: cancel or kill asked; 1 once honoured
  std::atomic<int32_t> bCancellable{0};  // the running request may be cancelled
  // The engine connections (bit n: connection n) of the bridge's data calls
  // in progress for the request, its parallel members' included, and
  // whether a cancel interrupted the engine there (al_interrupt).
  std::atomic<uint64_t> aulEngineConns[2] = {};
  std::atomic<int32_t> bEngineInterrupted{0};
  QueryValues* pstQueryValues = nullptr;  // the request the thread runs, or null
  DistributedInfo stDistributedInfo;
  uint32_t tUserDelta = 0;         // copied from the connection slot for each request
  int32_t bFromClient = 0;         // the request came over a TCP connection
  // Per variable of the request's descriptor areas 1 and 2, the (offset,
  // bytes) of its values in the packet, as the decoder found them; null when
  // the values lie in the caller's own memory.
  const int64_t* plValueExtents[2] = {};
};

constexpr int PARA_MAX_LEVELS = 32;  // nested parallel sections of one request

// lFlagsMask: the catalog of a new database is being created.
constexpr int64_t ENV_CATALOG_BUILD = 0x1;

// Per-request context, passed to every SQL-layer function.
struct envblock {
  int64_t curusr;                       // user the request's heap allocations belong to; -1 system
  int64_t ulThreadId;                   // thread running the request; makes engine mutexes re-entrant
  void* apvSemList[SEM_LIST_SLOTS];     // engine mutexes held (null when free)
  excStack* exceptions;                 // the request's exception stack
  userctrl* xactive;                    // the user state
  char errvl1[ERRVL_LEN + 1];           // first error-value text, inserted into the message
  char errvl2[ERRVL_LEN + 1];           // second error-value text
  int64_t error;                        // abort code of the statement in work; the first one set wins
  int64_t errpos;                       // position of a syntax error in the statement text
  int64_t x_symbtype;                   // keyword context of the lexer (-1: before the first word)
  int64_t x_listp;                      // list tail of the grammar
  int64_t shUseNewEngine;               // bit 0: hexadecimal literals are binary constants; 0x8: a plan is executing (node row counts)
  int64_t shCompileFile;                // non-zero while routines are compiled from a file
  int64_t lLineNumber;                  // line of that file
  int64_t lNumberErrors;                // syntax errors counted in that file
  char acRoutineName[129];              // routine being compiled, or empty
  char acFileName[260];                 // file being compiled, or empty
  // The record of a memory exception of the call heap itself: taking it from
  // that heap would raise again without end.
  alignas(8) unsigned char acMemExcReserve[MEM_EXC_RESERVE];

  // Engine bridge.
  ThreadInfo* pstThisThread;  // the engine thread's state, or null
  int64_t lTimeout;           // remaining whole seconds of the statement time-out; 0 = none
  int64_t lFlagsMask;         // request flags: 0x1 the catalog is being created (ENV_CATALOG_BUILD), 0x40 a receipt is being issued, 0x100 no engine removals
  int64_t curdb;              // the request's database: its index in x_dbdesc; negative: none
  caCache* pDDCache;          // the request's dictionary cache, or null
  int64_t sysman;             // non-zero: a system request (catalog access without privilege checks)
  int64_t secuoff;            // non-zero: security is off (no privilege checks for any request)
  // Parallel sections: the control record while one is open (shared by the
  // request's workers), and the engine connection each level this context
  // opened binds its thread back to when it closes (innermost in hParaCtx).
  ParallelCtrl* pParaCtrl;
  int64_t hParaCtx;
  int64_t ahParaCtxOuter[PARA_MAX_LEVELS];
  int64_t lParaOpened;  // levels this context opened and has not closed
  int64_t bInStmtBlock;  // non-zero inside a compound statement block
  int64_t bFromClient;   // non-zero: the request came over a client connection

  // Catalog queries.
  uint64_t rows;                               // row count of the last statement or plan run
  int64_t cols;                                // result columns of the statement last prepared
  int64_t nofhostvars;                         // parameter markers of the statement last parsed
  int64_t querno;                              // running query number of the parser and analysis
  const DefaultDomainStruct* defaultDomains;   // default-domain table in force (null: none yet)
};

// Login credentials: filled by the connection manager, read by the login,
// which may swap the texts for the time of the login and restores them. The
// texts belong to the filler; null stands for absent.
struct mpasswd {
  char* username;
  char* password;   // null when the client sent none
  char* username2;  // the wanted role, or the database user of a direct directory login
  char* password2;  // new password
  int32_t bHashed;  // password already scrambled
  int64_t receipt;  // in: 0, the internal login marker or the internal receipt; out: the new receipt
  int64_t protocol;  // client protocol version
  int32_t bGetUID;   // log in as the client's operating-system user
  char* domain;
  char* realm;
  char* keycode;     // key code for the data-protection library
  char nodename[32];
  int64_t session;   // session number
  // Set only by a login whose person a directory or the data-protection
  // library authenticated: a record without a password then passes.
  int32_t bPreAuthenticated;
};

struct WdbEngMutex;

// An open database (request dispatch; the bridge creates the mutex at mount).
struct dbdesc {
  int64_t LocId;        // location id of the database
  WdbEngMutex* pMutex;  // the database mutex
  // User number plus 1 of the user holding the database exclusively; 0
  // none. Only the holder changes it (under x_DbDescMutex) and anyone may
  // read it without the mutex: every access goes through dbLockOf.
  int64_t dblock;
  int64_t opennum;      // current opens of the database by all sessions
  char acLocationName[129] = {};  // the database's location name
  // Filled when the open is resolved (the database location code).
  char acDDFileName[37] = {};      // the database's file name (the caller's, for a path)
  char dbpath[130] = {};           // its folder, ending in '/'
  char acSystemAuthId[129] = {};   // "SYSTEM"
  char acForwardLogName[37] = {};
  char fwdpath[130] = {};
  int64_t iSortSequence = 0;       // collation code 0 to 3
  uint8_t abSortArray[256] = {};   // collation rank of every byte value
  int64_t relfd = 0;               // 1 while a database is mounted in this slot
};
// Open databases, indexed by envblock::curdb: x_startup.maxdbs slots made by
// the global allocation (null before it and after the global free).
extern dbdesc* x_dbdesc;
// Guards dblock and opennum of every slot (id mtxDbDesc; opened by the
// global allocation).
extern WdbEngMutex x_DbDescMutex;
// The relaxed view of a slot's dblock.
inline std::atomic_ref<int64_t> dbLockOf(dbdesc& db) { return std::atomic_ref<int64_t>(db.dblock); }

// The user states, x_startup.maxusers slots (a slot with a non-zero receipt
// is occupied) and one last slot that never takes a user, and the mutex that
// guards their in-server flags; it is taken before any database's mutex. The
// global allocation points x_active at its table (null before).
extern userctrl* x_active;
extern WdbEngMutex x_InServerMutex;
// A receipt is read without a lock by every request's binding and written
// by the login and the end of a session (under mtxReceipt): both go through
// this view.
inline std::atomic_ref<int64_t> receiptOf(userctrl& u) { return std::atomic_ref<int64_t>(u.receipt); }

// The server's settings record and start record. The settings record is
// filled by the server program from corvane.ini (fields in their documented
// order; 16-bit fields signed); in-process only, so its size is not fixed.
struct srvconfig {
  uint8_t color[8];
  uint8_t sys_ver[4];
  uint8_t con_ver[4];
  char tmppath[130];   // SqlTmpPath
  char wdbpath[130];   // DatabasePath with its trailing separator
  int16_t sysusage, recovery;
  int16_t sortsize;
  int16_t maxusers;    // MaxUsers: the network starts at most maxusers + 1 connection threads
  int16_t maxlocks;
  int16_t maxdbs;
  int16_t maxquery;    // MaxQueries, capped at 9999
  int16_t ninterrupt, netinit;
  char servename[32];  // connection name the server was started for
  int16_t videowrite;
  int16_t maxfiles;
  int16_t maxbufsize;
  int16_t backwardlog;
  int16_t security;    // Security 0 or 1
  int16_t minblock, v8086, closefd;
  int32_t protoflags;  // 8: TCP/IP
  int32_t cacheflags;
  int32_t lMaxLocks2;
  int32_t cache2, cache3, cache4;
  int16_t netbthreads, npipethreads, spxthreads, wEngineThreads;
  int32_t refreshrate;
  int16_t netbioscompat;
  uint8_t reserved1[6];
  char acTempPath2[130];
  uint8_t debugfcn[48];
  int16_t memsize;
  int16_t idx_cache, idx_depth, memmode, dict_cache, ptr_cache;
  int16_t tab_cache;
  int16_t raw_io;
  int32_t lMaxRBLength;
  int16_t wRBCacheSize;
  int16_t wDefaultEngine;
  int16_t wRemoteServerThreads;
  int16_t bIsGlobalSecurity;  // SSL above 0: TLS on every connection
  char acDbName[37];   // the configured system database's name
  uint8_t ucGovernorCycle;  // GovernorCycle seconds, 0 none
  int16_t usTcpThreads;     // MaxUsers + 1
  int32_t utf8;             // the hello announces UTF-8 (nothing sets it)
  uint8_t reserved[18];
  uint8_t signature;        // 0xFF
};
// Built by the server program and handed to the global allocation, which
// copies at most min(wSize, sizeof(startinfo)) bytes of it.
struct startinfo {
  int64_t wSize;      // the record's size as its sender built it
  int64_t maxmemory;
  int64_t memmode;    // 0 once the global allocation has the record
  int64_t maxusers;   // user numbers 0 to maxusers - 1 (at most 511)
  int64_t maxdbs;     // database slots
  int64_t maxquery;   // query descriptors 0 to maxquery - 1 (at most 9999)
  char tmppath[130];  // folder of the chunk files
  char wdbpath[130];  // folder of the databases
  int8_t sysusage;    // audit switch (signed)
  srvconfig sconfig;
  int64_t wDefaultDll;  // 1
  const char* pcApplyChng;  // change file of "-apply", or null
  int64_t uiMajor;          // snapshot of "-snapshot": major, 0xFFFFFFFF none (x_startup's start)
  int64_t uiMinor;
  int64_t uiMasterMode;     // this instance may keep changes (x_startup's start: 1)
  int64_t bCompileAll;  // recompile switch: the start-up rebuilds catalog plans and views
  char acHostName[65];  // this server's host name, as other servers' remote links name it
};
extern startinfo x_startup;
// x_startup.wdbpath once command 5 has run (session/misc sets it), else null.
extern char* x_syspth;

// A session's status record, as the status commands read and write it:
// packed, 834 bytes; an older client's record is shorter (its `size` tells).
#pragma pack(push, 1)
struct statinfo {
  int64_t statflg;
  int64_t statline;
  int64_t promtln;
  char promcolr;
  char errcolr;
  int64_t color;
  int64_t address;
  int64_t precision;
  int64_t auditon;
  int64_t flogon;
  char sortseq;  // 3: the client's own sort table
  char syspath[130];
  char tmpath[130];
  char cPadding;
  int64_t ilevel;
  int64_t autocom;
  int64_t time_out;
  int64_t size;  // 834 for the full record
  int64_t abortkey;
  int64_t ebcdic;
  int64_t compatflg;
  int64_t defdate;
  int64_t deftime;
  uint8_t sortarray[256];
  int64_t timezone;
  int16_t p_date[8];
  int16_t p_time[8];
  int32_t bAuthSystemOn;
  int32_t bBackwardLogOn;
  char acSystemAuthId[129];
  char cPadding2;
};
#pragma pack(pop)
static_assert(sizeof(statinfo) == 834);
static_assert(offsetof(statinfo, color) == 26 && offsetof(statinfo, syspath) == 67 &&
              offsetof(statinfo, ilevel) == 328 && offsetof(statinfo, size) == 352 &&
              offsetof(statinfo, sortarray) == 400 && offsetof(statinfo, p_date) == 664 &&
              offsetof(statinfo, bAuthSystemOn) == 696 && offsetof(statinfo, acSystemAuthId) == 704);
// Processors the executors may use for worker threads, 1 to 32 (the
// CpuCount setting at start-up; ALTER SESSION changes it). Read relaxed.
extern int64_t x_CpuCount;
// LOADCOUNT: values a load may hand the engine at once, 1 to 32 times 2^20
// (16 << 20 by default). Read relaxed.
extern int64_t x_lLoadMaxValCount;
// Garbage-collection level of the engine's dismount (ALTER SESSION changes it).
extern int64_t x_lgcLevel;
// The configured collation table (collation code 3).
extern uint8_t x_sortarray[256];

// "Connection <servename>": the section that holds this server's settings.
void utlConnectionSection(char* buf, uint64_t size);

// Reads the item of this server's connection section (value at most 259
// characters, environment override on) into buf (at least 260 bytes): 1, or
// 0 with buf empty when the item is missing, empty or too long.
int XGetEnvironString(const char* item, char* buf);

// What a layer below the dispatch needs done before a command runs on a
// session's engine thread (the three-phase load takes its engine context
// back from its load thread): the layer installs its hook once, the
// dispatch calls it with the command number before every handler. Null
// (the start) calls nothing; a test resets it with null.
using utlCommandHook = void (*)(envblock* env, int64_t cmd);
void utlSetCommandHook(utlCommandHook hook);
void utlRunCommandHook(envblock* env, int64_t cmd);
