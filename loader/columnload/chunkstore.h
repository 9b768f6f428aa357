// The column loader's temporary files between its phases, and the objects
// that write and read them: per column "%06d.SRC" (a chunk's distinct values
// in collation order, each ended by a zero byte, or its QBD values as
// integers) and "%06d.NDX" (per row the ordinal of its value, uint32), per
// domain "%06d.REL" (token runs). All integers in the machine's order.
// Internal to the column load engine; every failure is registered with the
// global error manager (thread 0 unless a thread is given) unless its
// comment says it is printed.
#pragma once

#include <bit>
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "loader/base/base.h"
#include "loader/columnload/engine.h"
#include "loader/columnload/vfs.h"

namespace loader {

static_assert(std::endian::native == std::endian::little, "the temporary files are little-endian");

// Result codes of the store besides engine.h's.
enum : int32_t {
  kLoadIncompatible = 48,
  kLoadEmptyChunk = 118,
  kLoadUnsorted = 119,
};

// Open flags of the units: phase 0 writers and the REL writer, phase 1 readers.
constexpr int32_t kUnitCreate = kVfsBinary | kVfsTruncate | kVfsCreate | kVfsReadWrite;  // 0x8302
constexpr int32_t kUnitRead = kVfsBinary;                                                // 0x8000
constexpr int32_t kUnitOpenLimit = 1024;
constexpr int32_t kChunkCacheBytes = 0x8000;
constexpr int64_t kTempCapacity = 0x4000000000;  // what the column loader passes

// One chunk of a column.
struct CHUNK_DESC {
  int32_t ColIdx;      // 0: position of the column in its domain
  int32_t DomIdx;      // 4
  int32_t ColIdx2;     // 8: position in the domain again
  int32_t ChunkIdx;    // 12: 0 for the column's first chunk
  int32_t MaxLen;      // 16: longest value written so far through the cache
  int32_t pad20;
  int32_t Zero24;
  int32_t pad28;
  int64_t SrcPos;      // 32: the chunk's values in the SRC file
  int32_t Values;      // 40: distinct values, or rows of a QBD chunk
  int32_t TabColIdx;   // 44: table column index
  int32_t ColIdx3;     // 48
  int32_t ChunkIdx2;   // 52
  int32_t pad56[2];
  int32_t Zero64;
  int32_t pad68;
  int64_t NdxPos;      // 72: the row index in the NDX file, 0 for QBD
  int32_t Rows;        // 80
  int32_t TabColIdx2;  // 84
  int32_t Rows2;       // 88
  int32_t pad92;
};
static_assert(sizeof(CHUNK_DESC) == 96);
static_assert(offsetof(CHUNK_DESC, MaxLen) == 16 && offsetof(CHUNK_DESC, SrcPos) == 32 &&
              offsetof(CHUNK_DESC, Values) == 40 && offsetof(CHUNK_DESC, ColIdx3) == 48 &&
              offsetof(CHUNK_DESC, NdxPos) == 72 && offsetof(CHUNK_DESC, Rows) == 80 &&
              offsetof(CHUNK_DESC, Rows2) == 88);

// One token run in a REL file.
struct SUBCHUNK_DESC {
  int32_t ColIdx;     // 0: the column that receives the run
  int32_t Source;     // 4: the chunk's index among all chunks of the domain
  int32_t ColIdx2;    // 8
  int32_t ChunkIdx;   // 12: within the column
  int64_t ValsRead;   // 16: the chunk's values read when the run was written
  int64_t RelPos;     // 24
  int32_t Tokens;     // 32
  int32_t Agent;      // 36
};
static_assert(sizeof(SUBCHUNK_DESC) == 40);
static_assert(offsetof(SUBCHUNK_DESC, ValsRead) == 16 && offsetof(SUBCHUNK_DESC, RelPos) == 24 &&
              offsetof(SUBCHUNK_DESC, Tokens) == 32 && offsetof(SUBCHUNK_DESC, Agent) == 36);

// Growable array of fixed-size records (GrowRecords' rule).
class CChunkHeader {
 public:
  explicit CChunkHeader(int32_t recordSize = sizeof(CHUNK_DESC), int32_t growBy = 0)
      : m_nRecSize(recordSize), m_nGrowBy(growBy) {}
  ~CChunkHeader() { free(m_pData); }
  CChunkHeader(const CChunkHeader&) = delete;
  CChunkHeader& operator=(const CChunkHeader&) = delete;

  bool SetSize(int32_t n) {
    void* d = m_pData;
    bool ok = GrowRecords(&d, &m_nCount, &m_nCapacity, m_nGrowBy, n, static_cast<size_t>(m_nRecSize));
    m_pData = static_cast<char*>(d);
    return ok;
  }
  // Appends a copy of the record; false when memory cannot be had.
  bool Add(const void* record);
  // A column's chunk: appended with ChunkIdx = the count, ColIdx2 and
  // ColIdx3 = its ColIdx, ChunkIdx2 = ChunkIdx.
  bool AddChunk(const CHUNK_DESC& chunk);
  int32_t GetCount() const { return m_nCount; }
  void* At(int32_t i) { return m_pData + static_cast<size_t>(i) * static_cast<size_t>(m_nRecSize); }
  CHUNK_DESC* Chunk(int32_t i) { return static_cast<CHUNK_DESC*>(At(i)); }
  SUBCHUNK_DESC* Run(int32_t i) { return static_cast<SUBCHUNK_DESC*>(At(i)); }

 private:
  int32_t m_nRecSize;
  int32_t m_nGrowBy;
  char* m_pData = nullptr;  // malloc
  int32_t m_nCount = 0;
  int32_t m_nCapacity = 0;
};

// A column's token runs, arranged per chunk.
class CSubChunkHeader {
 public:
  CSubChunkHeader() : m_Runs(sizeof(SUBCHUNK_DESC), 1024) {}
  bool AddRun(const SUBCHUNK_DESC& run) { return m_Runs.Add(&run); }
  // n chunks with their distinct-value counts: 0 or 8 ("CSubChunkHeader::Create").
  int32_t Create(int32_t n, const int32_t* distinct);
  // Runs by merge source, then within a source by ValsRead; group g is chunk
  // g. 0, −1 with "...: The MAP is corrupted" when the groups do not cover
  // every run, or 8.
  int32_t ArrangeSubChunks();
  int32_t GetRunCount(int32_t chunk) const { return m_pCount[chunk]; }
  const SUBCHUNK_DESC* GetRun(int32_t chunk, int32_t j) { return m_Runs.Run(m_pFirst[chunk] + j); }
  int32_t GetChunkCount() const { return m_nChunks; }
  int32_t GetDistinct(int32_t chunk) const { return m_pDistinct[chunk]; }
  CChunkHeader& Runs() { return m_Runs; }

 private:
  CChunkHeader m_Runs;
  int32_t m_nChunks = 0;
  std::unique_ptr<int32_t[]> m_pFirst, m_pCount, m_pDistinct;
};

// The tokens of a column's chunks after its domain's merge: every chunk
// numbered as its position, then runs created and arranged. False with the
// failure registered (102 for a wrong number or no memory). The column
// data's CreateTokenList (tabledata.h) runs it on its own lists.
bool CreateTokenList(CChunkHeader& chunks, CSubChunkHeader& runs);

// A descriptor of the VFS with checked calls; each failure registers (Read
// and LSeek 102, Write 13, with the VFS's error number) and returns −1.
class CVLFile {
 public:
  void Bind(CVFS* vfs) { m_pVFS = vfs; }
  void SetHandle(int32_t fd) { m_hFile = fd; }
  void SetName(const char* name);
  int32_t GetHandle() const { return m_hFile; }
  int32_t Error() { return m_pVFS->GetError(); }
  int32_t LastBytes() const { return m_nLastBytes; }  // of the last Write
  // Exact: fewer than n bytes is a failure.
  int32_t Read(void* buffer, int32_t n, bool exact);
  int32_t Write(const void* buffer, int32_t n);
  // Origin 0 start, 1 current.
  int64_t LSeek(int64_t offset, int32_t origin);
  int64_t Tell() { return LSeek(0, 1); }

 private:
  CVFS* m_pVFS = nullptr;
  int32_t m_hFile = -1;
  int32_t m_nLastBytes = 0;
  char m_szMsg[256] = {};
  char m_szName[64] = {};
};

// Record cache over one descriptor (or one chosen of several).
class CCache {
 public:
  struct HandlePair {
    int32_t fd;
    int32_t column;
  };
  CCache() = default;
  ~CCache() { free(m_pBuffer); }
  CCache(const CCache&) = delete;
  CCache& operator=(const CCache&) = delete;

  void Bind(CVFS* vfs) { m_File.Bind(vfs); }
  // The buffer: 0 or 102 ("CCache::Init: ERROR - Failed to allocate cache
  // buffer=%d BYTES\n").
  int32_t Init(int32_t size);
  void SetHandle(int32_t fd) { m_File.SetHandle(fd); }
  int32_t SetMultiHandles(int32_t n, const HandlePair* pairs);  // 0 or 8
  // The descriptor of the pair with that column becomes current.
  bool SelectHandle(int32_t column);
  void SetMaxRecLen(int32_t n) { m_nMaxRecLen = n; }
  CVLFile& File() { return m_File; }
  int32_t GetLongest() const { return m_nLongest; }

  // Up to n zero-ended records from *position into slots of stride bytes
  // (each zero-ended when shorter than the slot); *position moves past
  // them. Records read (fewer at the end of the data), or −1.
  int32_t Read(char* out, int32_t stride, int32_t n, int64_t* position);
  // n values from *position; values read or −1.
  int32_t ReadQBD32(int32_t* out, int32_t n, int64_t* position);
  int32_t ReadQBD64(int64_t* out, int32_t n, int64_t* position);
  int32_t ReadQBD(int32_t width, void* out, int32_t n, int64_t* position);  // width 1 or 2

  // n slots of stride bytes as biased integers (kind 0 number text, 1
  // encoded decimal, 2 binary; null 0). 0, 118 for no rows, 102 for an
  // unknown kind, 13, or 8.
  int32_t WriteQBD32(const char* values, int32_t stride, int32_t n, int32_t kind, int32_t* written);
  int32_t WriteQBD64(const char* values, int32_t stride, int32_t n, int32_t kind, int32_t* written);
  // The rows in order's sequence (ascending, from SortVals) written once per
  // distinct value (equal weight and length); order[row] becomes the row's
  // ordinal. 0, 118, 119 (not sorted), 102 (a value that cannot fit the
  // buffer; nothing written), 13, or 8 (printed).
  int32_t WriteInSortedOrder(const char* values, uint32_t* order, const uint32_t* lengths, int32_t stride,
                             int32_t n, int32_t* distinct, const uint8_t* collation);

 private:
  int32_t Flush(int32_t bytes);
  int32_t m_nMaxRecLen = 0;
  char m_szMsg[256] = {};
  CVLFile m_File;
  std::unique_ptr<HandlePair[]> m_pPairs;
  int32_t m_nPairs = 0;
  char* m_pBuffer = nullptr;  // malloc
  int32_t m_nSize = 0;
  int32_t m_nLongest = 0;
};

// A file unit: one numbered file and its open descriptors.
class CFileUnit {
 public:
  CFileUnit() = default;
  CFileUnit(const CFileUnit&) = delete;
  CFileUnit& operator=(const CFileUnit&) = delete;
  // Name "%06d.%s"; false (printed) when the slot table cannot be had.
  bool Init(int32_t number, int32_t limit, const char* extension, CVFS* vfs);
  // Opened with deny none and read-write permission, at its start; false
  // with the open-limit or open message printed.
  bool OpenRO(int32_t* fd, int32_t flags);
  bool Close(int32_t fd);
  const char* Name() const { return m_szName; }
  int32_t OpenCount() const { return m_nOpen; }

 private:
  int32_t m_nNumber = 0;
  int32_t m_nLimit = 0;
  char m_szExt[8] = {};
  char m_szName[32] = {};
  std::unique_ptr<int32_t[]> m_pSlots;  // −1 free
  int32_t m_nOpen = 0;
  CVFS* m_pVFS = nullptr;
};

class CFileManager {
 public:
  CFileManager() = default;
  CFileManager(const CFileManager&) = delete;
  CFileManager& operator=(const CFileManager&) = delete;
  // The VFS on the location (missing or ".": the working directory): 0, or
  // −1 with "Error in file creation at TEMPDRIVE location: %s".
  int32_t Init(int64_t capacity, const char* location);
  int32_t CreateReadTable(int32_t columns);  // 0 or 8
  int32_t CreateRelTable(int32_t domains);   // 0 or 8
  // Every column's SRC then NDX for writing; false at the first failure.
  bool OpenReadFiles(int32_t* src, int32_t* ndx);
  bool OpenSrcForRead(int32_t* src);
  bool CloseWriteFiles(const int32_t* src, const int32_t* ndx);
  bool CloseSrcRead(const int32_t* src);
  // One unit under the manager's lock.
  bool OpenRel(int32_t domain, int32_t* fd, int32_t flags);
  bool CloseRel(int32_t domain, int32_t fd);
  bool OpenNdx(int32_t column, int32_t* fd, int32_t flags);
  bool CloseNdx(int32_t column, int32_t fd);

  CVFS* GetVFS() { return m_pVFS.get(); }
  int32_t GetColumnCount() const { return m_nColumns; }
  CFileUnit& SrcUnit(int32_t i) { return m_pSrc[i]; }
  CFileUnit& NdxUnit(int32_t i) { return m_pNdx[i]; }
  CFileUnit& RelUnit(int32_t i) { return m_pRel[i]; }

 private:
  std::unique_ptr<CVFS> m_pVFS;
  int32_t m_nLastResult = 0;
  int32_t m_nColumns = 0;
  std::unique_ptr<CFileUnit[]> m_pSrc, m_pNdx, m_pRel;
  int32_t m_nDomains = 0;
  CCache m_Cache;
  CVLFile m_File;
  CCritSect m_Lock;
  char m_szMsg[256] = {};
};

// What a column hands to its chunk manager.
struct CHUNK_SOURCE {
  int32_t ColIdx;  // table column index
  int32_t DomIdx;
  int32_t Width;   // the value slot
  const char* Buffer;
  int32_t Rows;
  const uint8_t* Collation;  // NULL: byte order
  int32_t DomainType;        // 0 values, 1 QBD 32-bit, 2 QBD 64-bit
  int32_t QbdKind;
};

// One column's chunk writer. One thread at a time.
class CChunkManager {
 public:
  // Binds cache and NDX file to the manager's VFS, cache of 32 KiB: 0 or 102.
  int32_t Init(CFileManager* files, int32_t column);
  // The cache's and the NDX file's descriptors.
  void SetReadHandles(int32_t a, int32_t b) {
    m_Cache.SetHandle(a);
    m_Ndx.SetHandle(b);
  }
  void SetBuffers(int32_t rows, char* work, uint32_t* order, uint32_t* lengths) {
    m_nBuffRows = rows;
    m_pWork = work;
    m_pOrder = order;
    m_pLengths = lengths;
  }
  // Sorts (value domains) and appends the buffered rows as one chunk into
  // *chunk: 0, −1 for more rows than the buffers hold (thread t), or
  // AppendChunk's code.
  int32_t FlushAccumulatedRows(CHUNK_DESC* chunk, const CHUNK_SOURCE& source, int32_t thread);
  // 0, −1, 48 for an unknown DomainType, 13, or the cache's code.
  int32_t AppendChunk(CHUNK_DESC* chunk, const CHUNK_SOURCE& source, uint32_t* order, uint32_t* lengths);
  int32_t GetMaxFlushed() const { return m_nMaxFlushed; }
  CCache& Cache() { return m_Cache; }

 private:
  CCache m_Cache;
  CVLFile m_Ndx;
  CFileManager* m_pFiles = nullptr;
  int32_t m_nColumn = 0;
  int32_t m_nBuffRows = 0;
  int32_t m_nMaxFlushed = 0;
  char* m_pWork = nullptr;  // 16-byte entries, not read
  uint32_t* m_pOrder = nullptr;
  uint32_t* m_pLengths = nullptr;
  char m_szMsg[256] = {};
};

// ------------------------------------------------------------ domain merge
// The merge record of a token page is a SUBCHUNK_DESC: ColIdx and Source
// are the chunk's column and merge number, ColIdx2 and ChunkIdx the chunk
// descriptor's bytes 8 to 15.

// One domain's k-way merge: a page of R values per chunk read from its SRC
// file, a token page per chunk written to the REL file when it is replaced.
// One merge agent; no lock. Failures are registered (codes given) and, where
// the driver adds its own, answered false or −1.
class CMergeBuffers {
 public:
  CMergeBuffers() = default;
  CMergeBuffers(const CMergeBuffers&) = delete;
  CMergeBuffers& operator=(const CMergeBuffers&) = delete;
  // L, N chunks, the longest chunk M, the agent's slot, the list that
  // receives the merge records: 0 or 8.
  int32_t Init(int32_t recLen, int32_t chunks, int32_t maxRecs, CMemorySlot* slot, CChunkHeader* records);
  // The chunk descriptors, in merge order, added by the driver after Init.
  CChunkHeader& Chunks() { return *m_pChunks; }
  void SetCollation(const uint8_t* table) { m_pCollation = table; }
  // The cache holds one (SRC descriptor, table column) pair per column.
  void SetIO(CCache* cache, CVLFile* rel, int32_t agent) {
    m_pCache = cache;
    m_pRel = rel;
    m_nAgent = agent;
  }
  // The slot carved by CMemAjust; *outRecs the output buffer's records.
  bool AllocateForMerge(int32_t* outRecs);
  bool ReadAllBuffers();
  // Values read into chunk i's page, 0 when it is used up, −1 (*err set
  // when the token page could not be written).
  int32_t ReadNextPage(int32_t i, int32_t* err);
  // Chunk i's next value into dest (L + 1 bytes, zero-ended) and its index
  // in the page; false when the chunk is used up (*err 0) or on a failure.
  bool GetNextValue(int32_t i, char* dest, int32_t* index, int32_t* err);
  void SetToken(bool nonNull, uint32_t token, int32_t i, int32_t j) {
    m_pTokCount[i]++;
    m_pTokens[static_cast<size_t>(i) * static_cast<size_t>(m_nPageRecs) + static_cast<size_t>(j)] =
        nonNull ? token : 0;
  }
  // Chunk i's token page to the REL file with its merge record: 0 or 13.
  int32_t WriteChunkTokens(int32_t i);
  bool FlushTokens();
  // The slot checked and reset.
  bool FreeMemory();
  char* Output() { return m_pOutput; }
  int32_t GetPageRecs() const { return m_nPageRecs; }
  int32_t GetChunkCount() const { return m_nChunks; }
  int32_t GetRecLen() const { return m_nRecLen; }

 private:
  int32_t m_nRecLen = 0;
  int32_t m_nChunks = 0;
  int32_t m_nMaxRecs = 0;
  int32_t m_nPageRecs = 0;
  int32_t m_nOutRecs = 0;
  CMemorySlot* m_pSlot = nullptr;
  CMemAjust m_Ajust;
  std::unique_ptr<CChunkHeader> m_pChunks;
  char* m_pPages = nullptr;  // from the slot: N × R × L + 8
  std::unique_ptr<int64_t[]> m_pNextPos, m_pRead, m_pUnread;
  std::unique_ptr<int32_t[]> m_pNextIdx, m_pInPage;
  std::unique_ptr<char*[]> m_pPage;
  uint32_t* m_pTokens = nullptr;    // from the slot: N × R
  int32_t* m_pTokCount = nullptr;   // from the slot: N
  char* m_pOutput = nullptr;        // from the slot: O × L + 8
  CCache* m_pCache = nullptr;
  CVLFile* m_pRel = nullptr;
  int32_t m_nAgent = 0;
  CChunkHeader* m_pRecords = nullptr;
  const uint8_t* m_pCollation = nullptr;
  int32_t m_nLastResult = 0;
  char m_szMsg[256] = {};
};

// The chunks' current values in value order (a binary min-heap of items).
class CPQueue {
 public:
  struct ITEM {
    int32_t chunk;
    const char* value;  // the chunk's CDataPool string
    int32_t length;
    int32_t index;      // in the chunk's page
  };
  static_assert(sizeof(ITEM) == 24);
  CPQueue(int32_t capacity, int32_t recLen, const uint8_t* table)
      : m_nCapacity(capacity), m_nMaxLen(recLen + 1), m_pCollation(table) {}
  // 0 or 8 ("CPQueue::Create 1", "CPQueue::Create 2"); nothing handed out yet.
  int32_t Create();
  void Insert(int32_t chunk, const char* value, int32_t index);
  // The head (left in the heap) and whether it is a new domain value: 1, or
  // 0 with −1 registered (range error, too long, unsorted data).
  int32_t RemoveHead(ITEM* head, int32_t* isNew);
  // The head's chunk's next value in the root's place (value NULL: the
  // chunk is used up), then sifted down.
  void Next(const char* value, int32_t index);
  int32_t GetCount() const { return m_nCount; }

 private:
  int Order(const ITEM& a, const ITEM& b) const;
  int32_t m_nCapacity;
  int32_t m_nCount = 0;
  int32_t m_nCursor = 0;
  std::unique_ptr<ITEM[]> m_pItems;
  std::unique_ptr<char[]> m_pLast;
  int32_t m_nLastLen = 0xffff;
  int32_t m_nLastChunk = -1;
  int32_t m_nMaxLen;
  const uint8_t* m_pCollation;
  char m_szMsg[512] = {};
};

// Steps 4 and 5 of a domain merge after ReadAllBuffers: the queue filled
// from the pool (N strings of L + 1), then every value of every chunk taken
// in order, each given its token (new non-null values count from 1, the
// null marker 0); onValue (may be NULL) sees every new non-null value. 0,
// or the first failure's code (−1 from the queue, the page read's code).
int32_t MergeValues(CMergeBuffers& buffers, CDataPool& pool, CPQueue& queue, int64_t totalValues,
                    void (*onValue)(void* context, const char* value, int32_t length), void* context,
                    uint32_t* lastToken);

// A QBD number text as an integer: with ".", "e" or "E" read as a floating
// point number rounded half away from zero, else as a decimal integer (32
// bits wrapping).
int32_t QbdTextToInt32(const char* text);
int64_t QbdTextToInt64(const char* text);

// The value order of count records of width bytes (each ending at its
// first zero or at its end): order[i] the row of the i-th smallest,
// lengths[i] row i's length. Not stable. Without memory nothing is set
// ("SortVals - ERROR: Failed to allocate VAL[%d]\n" printed).
void SortVals(const char* records, uint32_t* order, uint32_t* lengths, int32_t count, int32_t width,
              const uint8_t* table);

}  // namespace loader
