// Phase 1 of the column loader: the per-column, per-domain and per-table
// state and the job loop that merges every domain on up to two "MergeDom"
// agents and sends domains and columns to DCL (or a partitioner). Internal
// to the column load engine; failures are registered with the global error
// manager with the agent number as thread.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>

#include "loader/base/base.h"
#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/dclrecords.h"

namespace loader {

constexpr int32_t kTokensPerSend = 8388608;
constexpr int32_t kMergeMemory = 0x17c00000;
constexpr uint8_t kEmptyDomainValue = 0x80;  // the one value of a domain without non-null values

enum : int32_t { kJobMergeDomain = 1, kJobQbdDomain = 2, kJobColumn = 3, kJobQbdColumn = 4 };

class CDomainData;
class CColumnData;

struct JOB_ENTRY {
  int32_t kind;
  int32_t empty;  // kinds 3, 4: the domain's empty flag
  int32_t domIdx;
  CDomainData* domain;
  CColumnData* column;  // kinds 3, 4
  int32_t uniqueValues;  // kind 1 out; kinds 1, 2 start with -1
  int32_t tokenFile;     // kinds 3, 4: the REL file number
  int32_t jobNumber;
  int32_t error;  // the registered code of a failure
};
static_assert(sizeof(JOB_ENTRY) == 48);

// A fixed table of jobs.
class CJobDesc {
 public:
  // n entries: false with "%s - Failed to allocate - %d Bytes\n" printed.
  bool Init(int32_t n);
  // A copy in the next entry under the lock; NULL when the table is full.
  JOB_ENTRY* Add(const JOB_ENTRY& job);
  int32_t GetCount() {
    CCritSectGuard g(m_Lock);
    return m_nCount;
  }

 private:
  CCritSect m_Lock;
  std::unique_ptr<JOB_ENTRY[]> m_pJobs;
  int32_t m_nCount = 0;
  int32_t m_nCapacity = 0;
};

class CColumnData {
 public:
  CColumnData() = default;
  CColumnData(const CColumnData&) = delete;
  CColumnData& operator=(const CColumnData&) = delete;

  // Header, DomIdx, value width by DataType; empty chunk and run lists: 0,
  // or -1 after "CColumnData::GetTypeMaxLen ERROR: Unknown data type %d\n"
  // on standard output.
  int32_t Init(int32_t column, COLUMN_HEADER* header, int32_t qbdKind);
  // Value width of a DataType, -1 for an unknown one (nothing printed).
  static int32_t GetTypeMaxLen(int32_t dataType, int32_t dataLen);

  void SetSession(SESSION_PARAMS* session) { m_pSession = session; }
  void SetPartitioner(IDataPartitioner* p) { m_pPartitioner = p; }
  bool HasPartitioner() const { return m_pPartitioner != nullptr; }
  void SetChunkManager(CChunkManager* cm) { m_pChunkMgr = cm; }
  // The domain's collation, ColIdx (position in the domain), index and lock.
  void AttachToDomain(const uint8_t* collation, int32_t position, int32_t domain, CCritSect* lock, int32_t domainType);

  // Phase 0 appends its chunks here (AddChunk with ColIdx = the position in
  // the domain); the domain merge appends the column's runs.
  CChunkHeader& Chunks() { return m_Chunks; }
  bool AddTokenRun(const SUBCHUNK_DESC& run) { return m_Runs.AddRun(run); }
  // Every chunk numbered as its position, then runs created and arranged:
  // false with the failure registered.
  bool CreateTokenList();

  // Kind 3 body: every row's token sent in pieces of at most tokens-per-send
  // (all 0 with the empty flag), then the empty completion call. 0 or 102.
  int32_t CreateColRel(CMemorySlot* slot, int32_t empty, int32_t uniqueValues, int32_t agent);
  // Kind 4 body, one chunk: its stored integers sent as tokens of width 4
  // (8 for 64-bit QBD). 0 or 102.
  int32_t PutQuasiBinary(int32_t chunk, CMemorySlot* slot, int32_t largestChunk, int32_t width, int32_t agent);
  // n tokens in pieces of at most kTokensPerSend; n 0 sends one empty piece
  // (CloseColumn). 0 or 102.
  int32_t ImportColumn(const uint32_t* tokens, int32_t n, int32_t agent);
  int32_t CloseColumn(int32_t agent) { return ImportColumn(nullptr, 0, agent); }
  // Kind 2 body on the domain header: one empty DCL_ImportDomain (NbEle 0,
  // no data; both restored). n, the agent's count of such jobs, is not put
  // into DomIdx, which DCL checks. 0 or 102.
  int32_t PutEmptyDomain(DOMAIN_HEADER* domain, int32_t n, int32_t agent);
  // The buffered values of a domain sent: 0 or 114.
  int32_t ImportDomain(DOMAIN_HEADER* domain, int32_t maxLen, int32_t count, char* buffer, int32_t agent);

  // Index and token readers of a column job (descriptors of the VFS).
  CVLFile& IndexReader() { return m_Index; }
  CVLFile& TokenReader() { return m_Tokens; }

  COLUMN_HEADER* Header() { return m_pHeader; }
  int32_t GetColumnIndex() const { return m_nColumn; }
  int32_t GetDomainNumber() const { return m_nDomNumber; }
  int32_t GetDomainIndex() const { return m_nDomainIndex; }
  int32_t GetValueWidth() const { return m_nWidth; }
  int32_t GetDomainType() const { return m_nDomainType; }
  const uint8_t* GetCollation() const { return m_pCollation; }
  CChunkManager* GetChunkManager() { return m_pChunkMgr; }
  int64_t GetTotalRows();
  int32_t GetTokensPerSend() const { return m_nTokensPerSend; }

  // Phase 0 (driver thread, except Accumulation on the "Accum" thread that
  // holds the column). Empty buffer; split when buffer rows < chunk rows.
  // With a spare buffer of the same size the driver fills one while the
  // other is sorted and written (HandOver swaps them).
  void StartAccumulation(int32_t bufferRows, int32_t chunkRows, CChunkManager* manager, char* buffer,
                         char* spare = nullptr);
  // Copies n values of width bytes into their slots (a zero byte after a
  // value narrower than the slot). Returns true when the buffer cannot take
  // another chunk; *error 102 (registered) when width is above the slot or
  // the rows do not fit, nothing copied.
  bool PutDataToBuffer(const char* values, int32_t n, int32_t width, int32_t* error);
  // Driver thread, before the column goes to its "Accum" thread: the
  // buffered rows become the ones Accumulation writes, and the driver's
  // buffer is the spare (empty) one when there is one.
  void HandOver();
  bool HasSpare() const { return m_pSpare != nullptr; }
  // Sorts and writes the handed-over rows as the next chunk: 0 or the code.
  int32_t Accumulation(int32_t thread);
  void StopAccumulation(int32_t thread);
  uint32_t GetAccumulatedRows() const { return m_nAccumRows; }
  int32_t GetBufferedRows() const { return m_nBuffered; }
  int32_t GetBufferRows() const { return m_nBuffRows; }
  const int32_t* GetSplitFlag() const { return &m_nSplit; }
  bool IsBusy() const { return m_bBusy != 0; }
  void SetBusy(bool busy) { m_bBusy = busy ? 1 : 0; }

 private:
  int32_t InitFlatRel(CMemorySlot* slot, int32_t agent);
  int32_t ReadChunk(int32_t k, int32_t agent);
  int32_t Gather(uint32_t token, int32_t* n, int32_t agent);
  int32_t ImportLocked(SESSION_PARAMS* s, COLUMN_HEADER* c);  // DCL_ImportColumn under the domain lock

  CMemorySlot* m_pSlot = nullptr;
  CChunkHeader m_Chunks;
  CSubChunkHeader m_Runs;
  COLUMN_HEADER* m_pHeader = nullptr;
  SESSION_PARAMS* m_pSession = nullptr;
  IDataPartitioner* m_pPartitioner = nullptr;
  CVLFile m_Index, m_Tokens;
  int32_t m_nColumn = 0;
  int32_t m_nDomNumber = 0;
  int32_t m_nWidth = 0;
  const uint8_t* m_pCollation = nullptr;
  int32_t m_nDomainType = 0;
  int32_t m_nQbdKind = 0;
  int32_t m_nLastResult = 0;
  int32_t m_nDomainIndex = 0;
  CChunkManager* m_pChunkMgr = nullptr;
  CCritSect* m_pDomainLock = nullptr;
  uint32_t* m_pChunkTokens = nullptr;  // from the slot
  uint32_t* m_pChunkIndex = nullptr;
  uint32_t* m_pOutput = nullptr;
  int32_t m_nTokensPerSend = 0;
  int32_t m_nLargestChunk = 0;
  // Phase 0.
  uint32_t m_nAccumRows = 0;  // flushed so far
  int32_t m_nBuffRows = 0;
  int32_t m_nSplit = 0;
  int32_t m_nChunksPerBuffer = 0;
  int32_t m_nBuffersPerChunk = 0;
  int32_t m_nRemainder = 0;
  int32_t m_nWriteOffset = 0;
  int32_t m_nChunkRows = 0;
  char* m_pBuffer = nullptr;  // the driver's
  int32_t m_nBuffered = 0;
  char* m_pSpare = nullptr;
  uint8_t m_bBusy = 0;  // handed over; the driver's only
  // The handed-over rows: set by the driver before the hand-over, read by
  // the "Accum" thread while the column is busy.
  const char* m_pFlushBuffer = nullptr;
  int32_t m_nFlushRows = 0;
};

class CDomainData {
 public:
  CDomainData() = default;
  CDomainData(const CDomainData&) = delete;
  CDomainData& operator=(const CDomainData&) = delete;

  // The header and its position; the column slots (NbColumns): 0 or 8.
  int32_t CreateDomain(DOMAIN_HEADER* header, int32_t index);
  // Column k of the domain: it takes the collation, position k, the index
  // and the lock.
  void AttachColumn(int32_t k, CColumnData* column);
  void SetSession(SESSION_PARAMS* session) { m_pSession = session; }
  void SetPartitioner(IDataPartitioner* p) { m_pPartitioner = p; }
  bool HasPartitioner() const { return m_pPartitioner != nullptr; }

  // Kind 1 body: the domain's chunks merged, its values sent in buffers of
  // the merge's output size (each slot the longest width, zero-filled; the
  // last full buffer inside the loop, then the empty completion call), the
  // runs handed to the columns. No non-null value: the one value 0x80 and
  // the empty flag. 0 or 102.
  int32_t MergeDomainMT(CMemorySlot* slot, int32_t* uniqueValues, CCache* cache, CVLFile* rel, int32_t agent);

  DOMAIN_HEADER* Header() { return m_pHeader; }
  int32_t GetColumnCount() const { return m_nColumns; }
  CColumnData* Column(int32_t k) { return m_pColumns[k]; }
  int32_t GetEmpty() const { return m_nEmpty; }
  int32_t GetIndex() const { return m_nIndex; }
  int32_t GetLargestChunk();  // most rows of one chunk of its columns (QBD)
  uint32_t GetUniqueValues() const { return m_nUnique; }
  CCritSect& Lock() { return m_Lock; }

 private:
  friend struct DomainSink;
  friend struct DomainSender;
  int32_t Fail(int32_t agent, const char* text);
  int32_t Flush(int32_t agent);

  SESSION_PARAMS* m_pSession = nullptr;
  DOMAIN_HEADER* m_pHeader = nullptr;
  uint32_t m_nCapacity = 0;
  char* m_pBuffer = nullptr;
  int32_t m_nEmpty = 0;
  std::unique_ptr<CColumnData*[]> m_pColumns;
  int32_t m_nColumns = 0;
  CChunkHeader m_Runs{sizeof(SUBCHUNK_DESC), 1024};
  IDataPartitioner* m_pPartitioner = nullptr;
  CCritSect m_Lock;
  int32_t m_nChunks = 0;
  int32_t m_nLongest = 1;
  int32_t m_nLargest = 0;
  int32_t m_nAgent = 0;
  int32_t m_nIndex = 0;
  uint32_t m_nUnique = 0;
  uint32_t m_nBuffered = 0;
  int32_t m_nLastResult = 0;
};

struct MERGE_AGENT {
  CMsgQueue* qJob;
  CMsgQueue* qDone;
  int32_t agent;
  CFileManager* files;
};
static_assert(sizeof(MERGE_AGENT) == 32);

struct DOMAIN_PROGRESS {
  DOMAIN_HEADER* domain;
  int32_t columns;  // finished
  int32_t uniqueValues;
};
static_assert(sizeof(DOMAIN_PROGRESS) == 16);

class CTableData {
 public:
  CTableData() = default;
  ~CTableData();
  CTableData(const CTableData&) = delete;
  CTableData& operator=(const CTableData&) = delete;

  // The job table (NbDomains + NbColumns + 2) and every column's Init and
  // session; "Accum" threads = threads (columns when -1), at most 16. 0 or
  // the first code. The columns (NbColumns) stay the caller's.
  int32_t Init(TABLE_HEADER* table, SESSION_PARAMS* session, CColumnData* columns, CFileManager* files,
               int32_t qbdKind, int32_t threads);
  // One CDomainData per domain with its columns attached: 0 or 8.
  int32_t CreateDomains(IDataPartitioner* partitioner);
  // Rows of the table; 0 or less marks it empty.
  void SetRows(int64_t rows);
  void SetQuiet(int32_t quiet) { m_nQuiet = quiet; }
  // Read by the loop after every finished job; written by another thread.
  void SetCancelFlag(const std::atomic<int32_t>* flag) { m_pCancel = flag; }
  // Phase 1: 0 (also after a cancel, which stops at the next finished job),
  // or the first fatal code.
  int32_t MergeDomains();

  int32_t GetAccumThreads() const { return m_nAccumThreads; }
  int32_t GetAgents() const { return m_nAgents; }
  CDomainData* Domain(int32_t i) { return &m_pDomains[i]; }
  const DOMAIN_PROGRESS* Progress(int32_t i) const { return &m_pProgress[i]; }
  CMemoryManagerMT* GetMergeMemory() { return m_pMemory.get(); }

 private:
  int32_t CreateMT();
  int32_t SetDomainJob(int32_t i);
  int32_t SetColumnJob(CDomainData* domain, CColumnData* column, int32_t unique, int32_t tokenFile, int32_t empty,
                       int32_t domIdx);
  int32_t JobDone(JOB_ENTRY* job);
  void RunJob(MERGE_AGENT* agent, JOB_ENTRY* job, int32_t* qbdCount, bool* stop);
  static void AgentMT(void* context);
  void Teardown();

  CFileManager* m_pFiles = nullptr;
  std::unique_ptr<DOMAIN_PROGRESS[]> m_pProgress;
  std::unique_ptr<int32_t[]> m_pSrc;
  struct AgentStart {
    MERGE_AGENT agent;
    CTableData* table;
  };
  AgentStart m_Agents[2] = {};
  int32_t m_nNextJob = 1;
  int32_t m_nQuiet = 0;
  int32_t m_nLastResult = 0;
  SESSION_PARAMS* m_pSession = nullptr;
  CColumnData* m_pColumns = nullptr;
  int32_t m_nDomJobs = 0;
  int32_t m_nColJobs = 0;
  TABLE_HEADER* m_pTable = nullptr;
  int32_t m_nEmpty = 0;
  std::unique_ptr<CDomainData[]> m_pDomains;
  CJobDesc m_Jobs;
  std::unique_ptr<CMsgQueue> m_pQJob, m_pQDone;
  std::unique_ptr<CMemoryManagerMT> m_pMemory;
  int32_t m_nAgents = 0;
  int32_t m_nAccumThreads = 0;
  const std::atomic<int32_t>* m_pCancel = nullptr;
};

// ------------------------------------------------------------------ phase 0
struct COLUMN_INFO {
  COLUMN_HEADER* header;
  int32_t column;    // ColId
  int32_t position;  // in its domain
  int32_t domain;
  int32_t domainType;
};
static_assert(sizeof(COLUMN_INFO) == 24);

struct ACCUM_AGENT {
  CMsgQueue* qRead;
  CMsgQueue* qLoad;
  int32_t thread;
  std::atomic<int32_t>* sharedError;
};
static_assert(sizeof(ACCUM_AGENT) == 32);

// A column slot: the column and the error of its last flush (written by the
// flushing thread before it hands the column back).
struct CHDR {
  CColumnData* column;
  int32_t error;
};

// Phase 0: the driver copies chunks into the column buffers; full columns go
// through QREAD to the "Accum" threads, which sort and write them and hand
// them back through QLOAD. A column is touched only by its holder: the
// driver from its return until it queues it again.
class CAccumulator {
 public:
  CAccumulator();
  ~CAccumulator();
  CAccumulator(const CAccumulator&) = delete;
  CAccumulator& operator=(const CAccumulator&) = delete;

  int32_t Init(CTableData* table, CColumnData* columns, int32_t columnCount, int32_t chunkRows, CFileManager* files,
               const int32_t* translation);
  // The phase 0 block, the column buffers and the threads: 0 or 102.
  int32_t AccumulationStart();
  void BindChunk(const sqlda* input, BOUND_CHUNK* chunk);
  // 0, or -1 when a column reported an error.
  int32_t Accumulate(const BOUND_CHUNK* chunk, int32_t n);
  // Every buffered column flushed and taken back, the row counts checked.
  int32_t AccumulationStop();
  // Closes the queues, waits for the threads, frees the phase 0 memory.
  void EndThreads();
  int32_t GetRows() const { return m_nRows; }
  int32_t GetThreads() const { return m_nThreads; }
  int32_t GetBufferRows() const { return m_nBuffRows; }
  CChunkManager* ChunkManager(int32_t i) { return &m_pManagers[i]; }

  // Tests: the phase 0 block size (0: 0x1e000000).
  static void SetBlockSizeForTests(int32_t bytes);

 private:
  struct AgentStart {
    ACCUM_AGENT agent;
    CAccumulator* self;
  };
  int32_t InitColumns();
  int32_t PutColumn(const char* values, int32_t input, int32_t n, int32_t width);
  int32_t TakeBack(int32_t until);
  int32_t QueueColumn(int32_t c);
  int32_t GetChunk(int32_t c, int32_t thread);
  static void AccumThreadFunction(void* context);

  int32_t m_nRows = 0;
  std::unique_ptr<CThreadMan> m_pThreads;
  CMsgQueue m_QRead{"QREAD"};
  CMsgQueue m_QLoad{"QLOAD"};
  std::unique_ptr<CLMemoryManager> m_pMemory;
  std::unique_ptr<AgentStart[]> m_pAgents;
  const int32_t* m_pSplit = nullptr;
  std::atomic<int32_t> m_nSharedError{0};
  int32_t m_nBuffRows = 0;
  const int32_t* m_pTranslation = nullptr;
  CColumnData* m_pColumns = nullptr;
  CTableData* m_pTable = nullptr;
  int32_t m_nThreads = 0;
  int32_t m_nWidths = 0;
  int32_t m_nState = 0;
  int32_t m_nColumns = 0;
  int32_t m_nChunkRows = 0;
  int32_t m_nLastError = 0;
  int32_t m_nStopResult = 0;
  std::unique_ptr<CHDR[]> m_pSlots;
  std::unique_ptr<CChunkManager[]> m_pManagers;
  std::unique_ptr<std::unique_ptr<char[]>[]> m_pSpares;  // a second buffer per column
  int32_t m_nInFlight = 0;  // driver thread only
};

// The table to load: builds every part of a load and runs phase 0.
class CTPL {
 public:
  CTPL() = default;
  ~CTPL();
  CTPL(const CTPL&) = delete;
  CTPL& operator=(const CTPL&) = delete;

  // The column infos and the translation table (input position -> table
  // column; by name when reorder is set): false after a failure printed.
  bool AssignColumns(TABLE_HEADER* table, const sqlda* input, bool reorder);
  int32_t Init(TABLE_HEADER* table, int32_t chunkRows, int32_t qbdKind, int32_t threads, const char* tempLocation,
               IDataPartitioner* partitioner);
  int32_t Start() { return m_pAccum->AccumulationStart(); }
  void BindChunk(const sqlda* input, BOUND_CHUNK* chunk) { m_pAccum->BindChunk(input, chunk); }
  bool Accumulate(const BOUND_CHUNK* chunk, int32_t n) { return m_pAccum->Accumulate(chunk, n) == 0; }
  int32_t Stop();
  int32_t MergeDomains() { return m_pTable->MergeDomains(); }
  int32_t CreateDomains(IDataPartitioner* p) { return m_pTable->CreateDomains(p); }
  void SetQuiet(int32_t quiet) {
    m_nQuiet = quiet;
    if (m_pTable) m_pTable->SetQuiet(quiet);
  }
  int32_t IsQuiet() const { return m_nQuiet; }
  void SetSession(SESSION_PARAMS* s) { m_pSession = s; }
  void SetCancelFlag(const std::atomic<int32_t>* flag) {
    if (m_pTable) m_pTable->SetCancelFlag(flag);
  }
  const int32_t* Translation() const { return m_pTranslation.get(); }
  const COLUMN_INFO* ColumnInfo() const { return m_pInfo.get(); }
  CAccumulator* Accumulator() { return m_pAccum.get(); }
  CTableData* TableData() { return m_pTable.get(); }
  const char* Message() const { return m_szMsg; }

 private:
  std::unique_ptr<CTableData> m_pTable;
  std::unique_ptr<CFileManager> m_pFiles;
  std::unique_ptr<COLUMN_INFO[]> m_pInfo;
  SESSION_PARAMS* m_pSession = nullptr;
  int32_t m_nLastResult = 0;
  std::unique_ptr<CAccumulator> m_pAccum;
  std::unique_ptr<CColumnData[]> m_pColumns;
  std::unique_ptr<int32_t[]> m_pSrc, m_pNdx;
  int32_t m_nColumns = 0;
  int32_t m_nChunkRows = 0;
  std::unique_ptr<int32_t[]> m_pTranslation;
  int32_t m_nQuiet = 0;
  bool m_bFilesOpen = false;
  char m_szMsg[256] = {};
};

}  // namespace loader
