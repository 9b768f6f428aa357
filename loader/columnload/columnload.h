// The column load engine's public face: the DCL load and export interface,
// the collation comparison every sorted-order test and merge uses, and the
// records and codes of both.
//
// Every DCL_ operation takes the caller's SESSION_PARAMS first and leaves
// its outcome in the session's error record (szError, szState, szMessage):
// "Successful completion" and "00000" after a success; after a failure the
// first failure of the call. A NULL session returns kDclFailure and touches
// nothing; a session without a Handle returns kDclFailure with "Invalid
// SESS_PARAMS". Results: kDclOk, kDclNoData (100, "02000"), kDclFailure
// (found by DCL, "HY000" unless said), kDclNoMemory ("HY001"),
// kDclVersionMismatch ("08S00"), or any other negative result of the server
// or client library, passed through. The trace dcl.trc (settings key
// "DCLTrace", section "Trace") opens at the first call of the process.
//
// Locks: DCL_Command, DCL_Commit, DCL_End, DCL_Execute, DCL_Index and
// DCL_Rollback hold the handle's mutex for the whole call; the chunk
// operations do not, so each domain and each column must be fed by one
// thread at a time. The trace has its own lock.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/columnload/dclrecords.h"

namespace loader {

constexpr int32_t kDclOk = 0;
constexpr int32_t kDclNoData = 100;
constexpr int32_t kDclFailure = -10000;
constexpr int32_t kDclNoMemory = -10001;
constexpr int32_t kDclVersionMismatch = -10510;

// Flags of DCL_PARAMS.
constexpr int32_t kDclUseReceipt = 0x1;        // use the client session of Receipt
constexpr int32_t kDclCallerTable = 0x2;       // Table is the caller's description
constexpr int32_t kDclDdlFile = 0x4;           // describe from szDDLFile
constexpr int32_t kDclQbd = 0x8;               // describe QBD and Cardinal domains
constexpr int32_t kDclBuildTable = 0x10;       // DCL builds the description
constexpr int32_t kDclExport = 0x100;
constexpr int32_t kDclImport = 0x200;
constexpr int32_t kDclRetryLogin = 0x1000;     // retry on -282 / -382
constexpr int32_t kDclExclusive = 0x10000;     // exclusive load transaction
constexpr int32_t kDclImmediate = 0x20000;     // with kDclExclusive
constexpr int32_t kDclServerTarget = 0x100000;
constexpr int32_t kDclKvfTarget = 0x200000;

// Kinds of column data and domain types.
constexpr int32_t kDclKindTokens = 0;
constexpr int32_t kDclKindQbd = 1;
constexpr int32_t kDclKindCardinal = 2;
constexpr int32_t kDclDomainBinary = 3;     // binary or large text
constexpr int32_t kDclDomainLargeText = 6;  // as 3

// Collation ids.
constexpr int32_t kCollBinary = 2260;
constexpr int32_t kCollBinaryUpcase = 2261;
constexpr int32_t kCollLatin01 = 2262;
constexpr int32_t kCollLatin01Upcase = 2263;
constexpr int32_t kCollLatin02 = 2268;
constexpr int32_t kCollLatin02Upcase = 2269;
constexpr int32_t kCollEncrypted = 2270;

struct DCL_COLUMN_LIST {
  int32_t count;  // 0 (or a NULL list): all columns
  const char** names;
};

struct DCL_PARAMS {
  int32_t Flags;
  int32_t BeginRetries;  // more load-begin attempts while the server answers S0101
  const char* szTable;
  const char* szCommand;
  const char* szKVFPath;
  const char* szDDLFile;
  uint8_t Key[32];
  int32_t KeyBits;  // 0: no key
  int32_t KVFKeyLevel;
  DCL_COLUMN_LIST* pColumnList;
};

// Opens the session: refuses, in this order, a NULL pParameters ("Invalid
// parameter"), import with export ("Cannot import and export at the same
// time"), kDclCallerTable with kDclBuildTable ("Cannot use and create
// TABLE_HEADER at the same time"), a KVF target with export ("Cannot export
// from KVF", "HYC00"), a KVF target without szKVFPath ("KVF path not
// provided"); then makes the handle, logs in where needed, takes or builds
// the description and makes one domain state per domain. On any failure
// Handle stays NULL and nothing is kept.
int32_t DCL_Begin(SESSION_PARAMS* session, const int32_t* pbCancel, const DCL_PARAMS* pParameters);
// Without a server target: nothing, 0.
int32_t DCL_Command(SESSION_PARAMS* session, const char* szSQL);
// Checks and counts a chunk of a domain's ascending values, then passes it to
// the targets. The chunk is never changed.
int32_t DCL_ImportDomain(SESSION_PARAMS* session, DOMAIN_HEADER* domain);
// Checks a chunk of tokens against the domain's values counted so far, then
// passes a copy of the record to the targets.
int32_t DCL_ImportColumn(SESSION_PARAMS* session, COLUMN_HEADER* column);
// 0 for a session with neither target.
int32_t DCL_ImportBlob(SESSION_PARAMS* session, DOMAIN_HEADER* domain, void* DataPtr,
                       int32_t ChunkSize, void* BID, int32_t cbBID);
// Resets the domain counters; phase 1 runs the targets' index phase.
int32_t DCL_Index(SESSION_PARAMS* session, int32_t phase);
int32_t DCL_Commit(SESSION_PARAMS* session);
int32_t DCL_Rollback(SESSION_PARAMS* session);
// The row count of the export (0 when negative) or a failure.
int32_t DCL_Execute(SESSION_PARAMS* session, void* SQLDA);
int32_t DCL_ExportDomain(SESSION_PARAMS* session, DOMAIN_HEADER* domain);
int32_t DCL_ExportColumn(SESSION_PARAMS* session, COLUMN_HEADER* column);
int32_t DCL_ExportBlob(SESSION_PARAMS* session, DOMAIN_HEADER* domain, void* BID, int32_t cbBID);
// Frees the handle and everything DCL made for it; Handle becomes NULL.
int32_t DCL_End(SESSION_PARAMS* session);

// ---------------------------------------------------------------- session wrappers
// One fixed way to run and report a session's phases. Each wrapper prints
// "<operation> - calling" at verbosity 4 (the file layer's, SetKVFVerbose),
// calls the operation, reports it with ReportDCLResult and prints the
// elapsed time at verbosity 2; it returns the negative result, else 0. No
// wrapper retries or ends the session on failure.
//
// SESSION_PARAMS::Init zeroes the whole record and copies the connection,
// database, user and password (NULL: empty) texts into NetInfo.
// Begin: DCL_Begin without a cancel flag; the target's key is passed when
// its key bits are above 0. With a trace value, "alter session set trace =
// %u" follows a successful begin and its result is Begin's (the session
// stays begun when it fails). End: with trace bit 0x1000, "alter session set
// enginetime = 0" first (its result ignored), then DCL_End. Index: DCL_Index
// with the argument (1 the index phase, 0 only the counters). Commit,
// RollBack: DCL_Commit, DCL_Rollback.
struct KVF_KEY;
struct DCL_TARGET {
  const char* Path;    // the compressed column file, or NULL
  const KVF_KEY* Key;  // or NULL
};

// Prints a result: -40 "ERROR: <state> <text>", other negative results
// "ERROR: <operation> returned <n>; state <state>; <text>" (standard error),
// 0 or more with a state other than "00000" and "02000" "WARNING:
// <operation> <text>" (standard output); otherwise nothing.
void ReportDCLResult(const SESSION_PARAMS* session, const char* operation, int32_t result);
// A result as a loader message: code 61 with "<state> <text>" (a failure with
// both), 102 with the text alone (a failure with a text only, "Unspecified
// API error" without either, or a success with another state than "00000"
// and "02000"), else 0 and an empty text. Returns the result. Serialised by
// one process-wide lock.
int32_t DCLResultToMessage(int32_t result, const SESSION_PARAMS* session, int32_t* code, std::string* text);

// Compares two zero-terminated texts over at most maxLength bytes by their
// weights; table NULL: like strncmp. Negative, 0 or positive.
int32_t CollateCompare(const char* left, const char* right, int32_t maxLength, const uint8_t* table);
// The 256-byte weight table of a collation id 2260 to 2270, NULL for ids
// without one (plain byte order).
const uint8_t* CollationTable(int32_t collationId);

// Closes the trace so that the next call opens it again from the settings
// (tests only: the trace otherwise lives as long as the process).
void DCL_TraceReset();

// ---------------------------------------------------------------- column loader
// One input column of a bound chunk: the driver's values one after another,
// Width bytes each.
struct BOUND_COLUMN {
  char Name[132];
  int32_t Width;
  const char* Values;
};
static_assert(sizeof(BOUND_COLUMN) == 144);

// The driver's chunk as the loader reads it. Columns is the caller's array
// of at least as many entries as the input description has columns.
struct BOUND_CHUNK {
  int32_t Count;
  int32_t Rows;  // the description's first field
  BOUND_COLUMN* Columns;
};

// ---------------------------------------------------------------- load timer
// The phase timers of a column-at-a-time load and its timing file. Times are
// whole seconds of the calendar clock. Timers: 0 initialization, 1
// accumulation, 2 domains processing, 3 invert, 4 total, 5 remote load. One
// thread (the driver's).
class CLoadTimer {
 public:
  static constexpr int32_t kTimers = 6;
  CLoadTimer();
  // The timing file (NULL: nothing is ever written), the table's name and
  // its counts.
  void Init(FILE* timingFile, const TABLE_HEADER* table, int32_t domains, int32_t columns);
  // Restarts timer n now, keeping its total (also when it runs).
  void Start(int32_t n);
  // Adds the running time to the total; a stopped timer keeps it. Returns
  // the total seconds of timer n.
  int64_t Stop(int32_t n);
  // Total 0, stopped.
  void Reset(int32_t n);
  void SetRows(int32_t rows) { m_nRows = rows; }
  int64_t GetTotal(int32_t n) const { return m_Timers[n].total; }
  void PrintTimeFile();
  // The satellite-partitioned load's file with the statistics texts.
  void PrintRemoteTimeFile();
  void addPartitionStatistics(const char* loader, const char* destination, const char* server, int32_t rowsSent,
                              int64_t bytes, int32_t seconds, int32_t exitCode);

  // Tests: the clock every timer reads (NULL: the calendar clock).
  using ClockFn = int64_t (*)();
  static void SetClock(ClockFn clock);
  // Seconds of that clock.
  static int64_t Now();

 private:
  struct Timer {
    int64_t start;
    int64_t total;
    bool running;
  };
  void PrintHead(int64_t t0);
  char m_szTable[256] = {};
  int32_t m_nDomains = 0, m_nColumns = 0, m_nRows = 0;
  FILE* m_pFile = nullptr;
  int64_t m_nStartTime = 0;
  std::vector<std::string> m_Statistics;
  Timer m_Timers[kTimers] = {};
};

// ---------------------------------------------------------------- three-phase loader
class CTPL;
class IDataPartitioner;

// The login and table of a load. Texts of up to 128 characters.
struct LOAD_CONNECTION {
  char Connection[129];
  char Database[129];
  char User[129];
  char Password[129];
  int32_t Receipt;      // the driver's client session, -1 for none
  TABLE_HEADER* Table;  // the table to load
  sqlda* Input;         // names and describes the input columns
};

// What the driver passes to CDLoader::Init.
struct LOAD_PARAMS {
  LOAD_CONNECTION* Connection;  // or NULL
  uint8_t Reserved[8];
  const char* TargetPath;    // compressed column file for DCL, or NULL
  const char* TempLocation;  // TEMPDRIVE; NULL or "." the working directory
  FILE* TimingFile;          // option -t, or NULL
  uint32_t DclFlags;
  int32_t ChunkRows;  // the most rows of one input chunk
  int32_t Threads;    // -1 one per column, else 1 to 32
  int32_t QbdKind;    // 0 text, 1 encoded decimal, 2 binary int32 (127 null)
  void* SessionHandle;
  uint8_t Key[32];
  int32_t KeyBits;
  int32_t KeyLevel;
};

// The three-phase column loader, driven from one thread: Init, Start, per
// chunk BindChunk / Accumulate / AddInputRows, Stop, MergeDomains, Done.
// Results are loader message numbers (12 interrupted, 102, 114, ...) or a
// DCL result. A session begun and not ended when the object is destroyed
// is rolled back and ended.
class CDLoader {
 public:
  // Also installs the process-wide allocation-failure handler (fatal).
  CDLoader();
  ~CDLoader();
  CDLoader(const CDLoader&) = delete;
  CDLoader& operator=(const CDLoader&) = delete;

  // The error manager, the timers (timer NULL: one of its own on the
  // parameters' timing file; timers 4 and 0 started), the table-to-load and
  // the DCL session begun (or the partitioner's): false after a failure,
  // with its text in GetMessage or an "ERROR: " line.
  bool Init(const LOAD_PARAMS* params, FILE* errorLog, IDataPartitioner* partitioner, CLoadTimer* timer);
  // The process-wide cancel flag (NULL before a successful Init); the
  // driver's Ctrl-C handler sets it from another thread.
  std::atomic<int32_t>* GetCancelFlag() { return m_pCancel; }
  void SetQuiet(int32_t quiet);
  int32_t IsQuiet() const { return m_nQuiet; }
  int32_t Start();
  void BindChunk(const sqlda* input, BOUND_CHUNK* chunk);
  // Non-zero when the rows were taken.
  int32_t Accumulate(const BOUND_CHUNK* chunk, int32_t rows);
  void AddInputRows(uint32_t rows);
  int32_t Stop();
  int32_t MergeDomains();
  // Index and commit (rollback after a failed index, or on a cancel, which
  // returns 12), end, the timing file.
  int32_t Done(IDataPartitioner* partitioner);

  const char* GetMessage() const { return m_szMsg; }
  CLoadTimer* GetTimer() { return m_pTimer; }
  SESSION_PARAMS* GetSession() { return m_pSession; }
  CTPL* GetTPL() { return m_pTPL; }
  uint32_t GetInputRows() const { return m_nInputRows; }
  // The login of the session: connection, database, user (0 to 2).
  const char* GetLogin(int32_t i) const { return i == 0 ? m_szConnection : i == 1 ? m_szDatabase : m_szUser; }

 private:
  void EndSession(bool rollBack);

  CLoadTimer* m_pTimer = nullptr;
  CTPL* m_pTPL = nullptr;
  SESSION_PARAMS* m_pSession = nullptr;
  int32_t m_nCommitted = 0;
  int32_t m_nTraceLevel = 0;
  TABLE_HEADER* m_pTable = nullptr;
  uint32_t m_nInputRows = 0;
  std::atomic<int32_t>* m_pCancel = nullptr;
  FILE* m_pTimingFile = nullptr;
  char m_szConnection[129] = {};
  char m_szDatabase[129] = {};
  char m_szUser[129] = {};
  char m_szPassword[129] = {};
  char m_szTableName[264] = {};
  char m_szTargetPath[4097] = {};
  char m_szMsg[256] = {};
  CLoadTimer* m_pOwnTimer = nullptr;
  IDataPartitioner* m_pPartitioner = nullptr;  // Init's, or null
  int32_t m_nQuiet = 0;
  bool m_bBegun = false;  // the DCL session is begun and not ended
  bool m_bErrorManager = false;
};


// ---------------------------------------------------------------- partition rules
// The destination of every row of a partitioned load, kept one byte per row
// in a temporary index file. One thread writes it (rows in order); after
// StopSetIdx any number of threads read it, each through a cache of its own.
constexpr int32_t kPartRuleRoundRobin = 0;
constexpr int32_t kPartRuleRange = 1;
constexpr int32_t kPartRuleHash = 2;

// The partitioning parameters: the driver sets m_nRule and m_nDestinations
// (2 to 256), then one setter; SetPartColIdx once the input columns are known.
struct CPartitonParams {
  int32_t m_nRule = 0;
  int32_t m_nDestinations = 0;
  int32_t m_nPartCols = 0;
  std::vector<std::string> m_pColNames;
  // RANGE: n - 1 ascending boundaries. Each holds at least 4 bytes: for a QBD
  // column of row input the driver puts the binary 32-bit value there.
  std::vector<std::string> m_pRangeVals;
  std::vector<int32_t> m_pColIdx;  // input position of each partitioning column
  std::vector<uint8_t> m_pColQBD;  // 1: a binary 32-bit integer column

  // One column with the n - 1 boundaries (m_nDestinations set first): true.
  bool SetRange(const char* column, const char* const* values);
  bool SetHash(int32_t nHashCols, const char* const* names);
  // Binds the partitioning columns to input positions by name (ASCII case
  // ignored): true when at least one matched, or when there are none.
  bool SetPartColIdx(const char* const* pTabColNames, int32_t nTabCols, const uint8_t* pColQBD);
};

// The destination index. Implementations are destroyed through this type.
class IPartDestIdx {
 public:
  virtual ~IPartDestIdx() = default;
  // The row's destination 0 to 255, or -1.
  virtual int32_t GetIdx(int32_t row) = 0;
  // Appends one row's destination: the count written, 0 when a write failed.
  virtual int32_t SetIdx(int32_t value) = 0;
  virtual bool StartSetIdx(const char* path) = 0;
  // Writes what is pending and closes the writer: the bytes of that last
  // write, or -1 when it failed.
  virtual int32_t StopSetIdx() = 0;
  // Rows indexed so far.
  virtual int32_t GetCount() const = 0;
};

// One reading thread's window on the index file: 64 KiB read at a time.
class CIndexCache {
 public:
  CIndexCache() = default;
  ~CIndexCache();
  CIndexCache(const CIndexCache&) = delete;
  CIndexCache& operator=(const CIndexCache&) = delete;
  // Opens the file read-only and reads its first window: false when it
  // cannot be opened (a failed first read leaves an empty window).
  bool Init(const char* path);
  // The row's byte 0 to 255, or -1 when the window cannot be moved there.
  int32_t GetValue(int32_t row);
  bool IsOpen() const { return m_rfh >= 0; }
  int32_t CacheStart() const { return m_nCacheStart; }
  int32_t CachedElems() const { return m_nCachedElems; }

 private:
  int m_rfh = -1;
  std::unique_ptr<uint8_t[]> m_pRBuf;
  int64_t m_nFileSize = 0;
  int32_t m_nCacheStart = 0;
  int32_t m_nCachedElems = 0;
};

// The index file: created 0600 and exclusive (O_EXCL) under the driver's
// unique name, removed when the object is destroyed.
class CPartDestIdx : public IPartDestIdx {
 public:
  static constexpr int32_t kBufferSize = 65536;
  CPartDestIdx() = default;
  ~CPartDestIdx() override;
  CPartDestIdx(const CPartDestIdx&) = delete;
  CPartDestIdx& operator=(const CPartDestIdx&) = delete;
  int32_t GetIdx(int32_t row) override;
  int32_t SetIdx(int32_t value) override;
  bool StartSetIdx(const char* path) override;
  int32_t StopSetIdx() override;
  int32_t GetCount() const override { return m_nWritten; }
  const char* Path() const { return m_szPath; }

  // Tests: the step every buffer write goes through (NULL: pwrite).
  static void SetWriteStep(TransferFn step);

 private:
  bool Flush(int32_t bytes);
  int m_fh = -1;
  CTlsObj<CIndexCache> m_Caches;
  char m_szPath[kMaxPath] = {};
  std::unique_ptr<uint8_t[]> m_pWBuf;
  int32_t m_iWBufPos = 0;
  int32_t m_nWritten = 0;
  int64_t m_nFileBytes = 0;
};

// Evaluates the rules over the parameters and writes the index. A failed
// index write makes ApplyRule2Row and ApplyRule2KVF fail: the rows after it
// would be sent to the wrong destinations.
class CDestIndexer {
 public:
  bool Init(IPartDestIdx* index, CPartitonParams* params);
  // A row's destination without writing it; fields and lengths by input
  // position, row 0-based. -1 for an unknown rule or without parameters.
  int32_t getPartitionIndexForRow(const char* const* fields, const int32_t* lengths, int32_t row);
  bool ApplyRule2Row(const char* const* fields, const int32_t* lengths);
  // Every row of the file (RANGE, HASH), then StopSetIdx; ROUND ROBIN writes
  // nothing. On failure GetMessage says why.
  bool ApplyRule2KVF(const char* path, const KVF_KEY* key);
  const char* GetMessage() const { return m_szMsg; }
  bool Failed() const { return m_bError; }

 private:
  int32_t RangeDestination(const char* value, int32_t length) const;
  int32_t HashDestination(const char* const* fields, const int32_t* lengths) const;
  bool ApplyRangeRuleKVF(const char* path, const KVF_KEY* key);
  bool ApplyHashRuleKVF(const char* path, const KVF_KEY* key);
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  IPartDestIdx* m_pIndex = nullptr;
  CPartitonParams* m_pParams = nullptr;
  bool m_bError = false;
  char m_szMsg[512] = {};
};

// The rules' hashes, exact: Wang's hash32shiftmult of an integer, and
// h = h x 113 + signed byte over a text of `length` bytes.
uint32_t PartHashInt(uint32_t k);
uint32_t PartHashText(const char* text, size_t length);

// ---------------------------------------------------------------- partitioned load
constexpr int32_t kPartDestServer = 1;  // a table over a DCL session of its own
constexpr int32_t kPartDestKvf = 2;     // a compressed column file written through DCL

// One destination, made by the driver (zeroed, the session's Table its own
// zeroed TABLE_HEADER, the report flag 1), then owned by the partitioner.
struct CPartDestination {
  CPartDestination();
  CPartDestination(const CPartDestination&) = delete;
  CPartDestination& operator=(const CPartDestination&) = delete;
  int32_t m_nDest = 0;
  int32_t m_nResult = 0;  // of the last Begin, Commit or Rollback
  int32_t m_nKind = 0;
  char m_szError[512] = {};
  int32_t m_nDclResult = 0;  // of the send thread's last DCL call
  uint8_t m_bReport = 1;
  SESSION_PARAMS m_Session{};
  TABLE_HEADER m_Table{};
  DCL_PARAMS m_Params{};
  std::unique_ptr<CMsgQueue> m_pQueue;  // "SendQueue_%d", made by Begin
  // The connection (kind 1) or the file path (kind 2) in messages.
  const char* DisplayName() const;
};

// Takes the domain and column chunks of one table load in place of
// DCL_ImportDomain and DCL_ImportColumn and sends them to every destination:
// each domain whole, each column split by the destination index. Calling
// order: SetDestinations, GetTableHeader, Begin, the imports (every domain
// and column ends with an empty chunk), IndexAndCommit or Rollback, End.
// The imports may be called from several threads, one per domain or column.
class IDataPartitioner {
 public:
  virtual ~IDataPartitioner() = default;
  // Keeps the n destinations and the index (either may be null for tests of
  // the interface), publishes the index's row count: n.
  virtual int32_t SetDestinations(std::unique_ptr<CPartDestination[]> destinations, int32_t n,
                                  std::unique_ptr<IPartDestIdx> index) = 0;
  // Begins every destination's session in order: 0, or the first failure
  // (the later ones not begun, no send thread started).
  virtual int32_t Begin(int32_t ignored, const char* ddlFile, const char* table) = 0;
  // 0, or -1 once the transfer failed (every destination then stops).
  virtual int32_t ImportDom(DOMAIN_HEADER* domain) = 0;
  virtual int32_t ImportCol(COLUMN_HEADER* column) = 0;
  // Indexes (DCL_Index argument) and commits every destination: 0 or a
  // failure; after a failed transfer everything is rolled back. A commit
  // that fails rolls back that destination and the ones after it and names
  // the committed ones: there is no two-phase commit. A file destination
  // that received no row is rolled back instead of indexed: it gets no file
  // (a file at its path is removed), as a file cannot hold zero rows.
  virtual int32_t IndexAndCommit(int32_t argument) = 0;
  // 0, -1 when a destination had failed, or the first failing rollback.
  virtual int32_t Rollback() = 0;
  virtual int32_t End() = 0;
  // A destination's session; its Table describes the target table.
  virtual SESSION_PARAMS* GetTableHeader(int32_t destination) = 0;
};

class CJobCtx;
class CActiveJobsList;
struct CSendMsg;

// The partitioner: one "SendThread" and one queue of at most 200 messages
// per destination, at most one job (a domain or column in flight) per
// processor, 2 MiB buffers from its pool. Tokens must be 4 bytes wide.
// Locks: the partitioner's (row distribution), then the jobs list's, then a
// job's; a queue's own lock; nothing is held across a DCL call.
class CDataPartitioner : public IDataPartitioner {
 public:
  static constexpr int32_t kBlockSize = 0x200000;
  static constexpr int32_t kQueueLimit = 200;
  static constexpr int32_t kChunkIndexes = 262144;
  explicit CDataPartitioner(int32_t processors);
  ~CDataPartitioner() override;
  CDataPartitioner(const CDataPartitioner&) = delete;
  CDataPartitioner& operator=(const CDataPartitioner&) = delete;

  int32_t SetDestinations(std::unique_ptr<CPartDestination[]> destinations, int32_t n,
                          std::unique_ptr<IPartDestIdx> index) override;
  int32_t Begin(int32_t ignored, const char* ddlFile, const char* table) override;
  int32_t ImportDom(DOMAIN_HEADER* domain) override;
  int32_t ImportCol(COLUMN_HEADER* column) override;
  int32_t IndexAndCommit(int32_t argument) override;
  int32_t Rollback() override;
  int32_t End() override;
  SESSION_PARAMS* GetTableHeader(int32_t destination) override;

  // The rows of the destination index (again once it is complete).
  void SetRowCount(int32_t rows) { m_nRowCount.store(rows); }
  void SetRoundRobin(bool on) { m_bRoundRobin = on; }
  // Flags for every destination's DCL_Begin; 0 keeps each one's own.
  void SetDclFlags(int32_t flags) { m_nDclFlags = flags; }
  int32_t GetDestinationCount() const { return m_nDest; }
  CPartDestination* GetDestination(int32_t i) { return i >= 0 && i < m_nDest ? &m_pDest[i] : nullptr; }
  bool TransferFailed() const { return m_bFailed.load(); }
  // Blocks of the pool in use (tests).
  int32_t LiveBlocks() const { return m_Pool.LiveCount(); }

 private:
  struct SendArg {
    CDataPartitioner* self;
    int32_t dest;
  };
  static void SendThreadFunc(void* arg);
  void SendLoop(int32_t dest);
  CJobCtx* FindOrMakeJob(int32_t type, int32_t id, int32_t elemSize, int32_t buffers, int32_t stageTokens);
  int32_t SendDomData(CJobCtx* job, const DOMAIN_HEADER* domain);
  int32_t SendColData(CJobCtx* job, const COLUMN_HEADER* column, int32_t dest);
  int32_t DoPartitioning(CJobCtx* job, int32_t rows, const uint32_t* tokens);
  void Post(int32_t dest, std::unique_ptr<CSendMsg> msg);
  void Discard(CSendMsg* msg);
  void SetFailed();
  void CloseQueues();
  void StopThreads();
  void DrainQueues();
  int32_t CommitAll();
  int32_t SkipEmptyFile(int32_t dest);

  int32_t m_nDest = 0;
  int32_t m_nKind = 0;
  std::unique_ptr<CPartDestination[]> m_pDest;
  std::unique_ptr<SendArg[]> m_pArgs;
  CThreadMan m_Threads;
  int32_t m_nMaxJobsAmnt;
  bool m_bRoundRobin = false;
  int32_t m_nDclFlags = 0;
  std::unique_ptr<IPartDestIdx> m_pIndex;
  std::unique_ptr<uint8_t[]> m_pGotRows;  // per destination, its send thread's alone
  std::mutex m_Lock;  // DoPartitioning
  std::atomic<int32_t> m_nRowCount{0};
  std::atomic<bool> m_bFailed{false};
  std::unique_ptr<CActiveJobsList> m_pJobs;
  CLFMem1Pool m_Pool;
  int32_t m_nCancel = 0;  // DCL_Begin's cancel flag, never set
  bool m_bThreads = false;
};

// ---------------------------------------------------------------- KVF import
// One source file of KVFIMPORT: its path and its key record (the layout of
// KVF_KEY: 32 key bytes, the key bits, 0 without a key, and the level).
struct KVF_SOURCE {
  const char* Path;
  uint8_t Key[32];
  uint32_t KeyBits;
  uint32_t KeyLevel;
};

// Loads one table from the files through one DCL transaction: per file
// open, map and check its columns, load, index; then commit or roll back
// and end. timing: the phase timing file or NULL. readers < 1: one per
// processor. rows: the rows committed (0 after a failure or a cancel).
// 0, or -1 after a failure (a refused begin included) or a cancel.
int32_t LoadKVFFiles(const KVF_SOURCE* sources, int32_t count, const char* connection, const char* database,
                     const char* user, const char* password, const char* table, FILE* timing, int32_t immediate,
                     uint32_t traceValue, int32_t loadFlags, const char* kvfTarget, int32_t readers, int64_t* rows);
// Loads one file through the partitioner (its destinations set, the index
// written): Begin, load, IndexAndCommit or Rollback, End. 0 or -1.
int32_t LoadKVFPartitioned(const KVF_SOURCE* source, FILE* timing, int32_t readers, int64_t* rows,
                           IDataPartitioner* partitioner);

}  // namespace loader
