// The parts the row buffer is built from: the load descriptors and the chunk
// layout, the wire texts of dates and times and the three-phase encodings,
// the work sources over the data files, and the row errors with the reject
// file and the pending-errors file.
//
// Row buffer parts:
// - Chunk: per column rows-per-chunk values of its layout width at
//   `DATA_DESC::offset`; row-wise the total rounded up to 4, then one 32-bit
//   indicator per value, then 4 bytes; column-wise total + 1. Binary: width
//   + 4 rounded up to 4, bound as type 23 with the width less 4.
// - Wire texts "+YYYYMMDD", "HHMMSS000000+ZZ00", "+YYYYMMDDHHMMSSffffff+ZZ00"
//   (zone hours of the session, the host's before login). The client's
//   parsers refuse 3-13 September 1752; a text that parses a year later as
//   one of those days gives 500, which the row buffer rejects like 89.
// - `CFileSplitter::Init` reads only each range's tail window by `pread`; a
//   range reaching the end of the input is not cut. Files open on first
//   read (one gone since is 66 from `ReadRow`). Item i numbers rows from
//   i x (0x7FFFFFFF / items) + 1; counts go to the segment a record starts
//   in; `Finish` merges them (1-based record numbers).
// - "pes%05d.tmp" in the first TEMPDRIVE folder, `O_CREAT|O_EXCL` 0600: an
//   existing name (a planted link too) passes to the next number. Record,
//   little-endian, no padding: u32 text bytes + 28, i32 code, row, value 1,
//   value 2, i64 0, three texts (u32 length, bytes). Read to a short record
//   or a negative number; rows through `ToRecordNumber`; removed at the end.
// - Reject marker (-g): blanks to the position, "|<-(row %ld)" (one reader)
//   or "|<-", the reason (else the message text from its 14th character).
//
// The row buffer:
// - One `CTyldBuffer` (`pGTyldBuffer`), from `TYLDMT_Init` (through
//   `TyldApiInit`: descriptors, one chunk per buffer) to `TYLDMT_Done`.
//   Mode 1 (planet, `PartitionState` with streams): buffers are filled as
//   in normal mode, every good row sent to its destination's stream, and
//   never handed to the load thread; the last reader closes the streams.
//   Mode 2 (satellite, -a): one reader fills buffers from the stream it
//   accepts; a broken record is the fatal code 120.
// - Readers (-j, 1..32) share the loader's `RowReader` under the reader lock
//   (ODBCIMPORT, one thread, a pipe without -j 0) or take one item each of
//   the work source; fewer items lower the count. -j 0 over more than 32
//   files is refused (114). Several items make a `CPendingErrors`.
// - Buffers (2 with one reader, else one per reader) travel as numbers
//   (index + 1, priority INT_MIN): `m_ReadQueue` -> a reader's fill ->
//   `m_LoadQueue` -> held by the load thread -> back on the next take; -1
//   from the last reader leaving ends it.
// - A fill cuts, filters (SKIPIF and PICTURE rows take no descriptor) and
//   converts each column into the good row's slot (IF ERROR tried once);
//   failed rows keep a descriptor and an error node; a fatal code is the
//   last descriptor and is never cut by the rows-to-process count.
// - `TYLDMT_LoadChunk` reports and rejects failed rows, applies the error
//   limit, prints 28/29 (queued with several readers) and 122, and passes a
//   fatal code through `SetStatus`. `TYLDMT_Done` stops the readers, merges
//   the counts and replays the pending errors in input-record order.
// - Values (`ConvertColumnValue`): zero-filled slots; null is 0x7F (binary
//   and value-coded columns: 4 zero bytes); number texts in row layout,
//   encoded decimals in column layout; binary with a 4-byte length; texts
//   trimmed, cut to the column (flagged), over the target 75; dates as wire
//   texts, the calendar gap 89.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/engapi.h"
#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"

namespace loader {

class CDataLoader;
struct InputFile;

// ------------------------------------------------------------ descriptors
// Client type codes of the load descriptors.
enum : int32_t {
  kSqlSmallint = 1,
  kSqlInteger = 2,
  kSqlDouble = 3,
  kSqlDate = 4,
  kSqlChar = 6,
  kSqlTime = 7,
  kSqlDecimal = 8,
  kSqlTimestamp = 11,
  kSqlReal = 15,
  kSqlUnsigned = 21,
  kSqlBinary = 23,
};

// One column of a load (server side or chunk layout), 52 bytes.
struct DATA_DESC {
  char name[32];        // cut at 32, zero-padded
  uint16_t alignment;   // class by type (AlignmentClassOfType)
  uint16_t width;       // bytes of one value in the chunk
  uint16_t precision;   // precision * 256 + scale; bit 15 the table's flag
  uint16_t domainType;  // the table column's, passed through
  uint32_t reserved1;
  uint32_t offset;      // of the column's block in the chunk
  uint32_t reserved2;
};
static_assert(sizeof(DATA_DESC) == 52);
static_assert(offsetof(DATA_DESC, alignment) == 32);
static_assert(offsetof(DATA_DESC, width) == 34);
static_assert(offsetof(DATA_DESC, precision) == 36);
static_assert(offsetof(DATA_DESC, domainType) == 38);
static_assert(offsetof(DATA_DESC, reserved1) == 40);
static_assert(offsetof(DATA_DESC, offset) == 44);
static_assert(offsetof(DATA_DESC, reserved2) == 48);

uint16_t AlignmentClassOfType(int32_t type);

// A script column as the descriptors see it: its target type and length,
// and the record field it reads (when the layout asks for field widths).
struct LoadColumn {
  std::string name;
  int32_t type = kSqlChar;
  int32_t length = 0;
  bool hasField = false;
  int32_t fieldLength = 0;
  int32_t fieldFlags = 0;  // the field's flags value (used for domain type 1)
  int32_t targetLength = 0;  // the table column's length (0: length); longer values are refused
};
// A column of the table header: matched by name, case ignored.
struct TableHeaderColumn {
  std::string name;
  int32_t domainType = 0;
  int32_t precision = -1;  // -1: none given
  int32_t scale = 0;
  bool flag = false;
};

// The descriptor arrays and chunk memory of one load; built before the
// reading threads start, read-only afterwards.
struct LoadDescriptors {
  std::vector<DATA_DESC> server;
  std::vector<DATA_DESC> layout;
  int64_t rowsPerChunk = 0;
  int64_t chunkSize = 0;
  std::vector<char*> chunks;
  LoadDescriptors() = default;
  ~LoadDescriptors();
  LoadDescriptors(const LoadDescriptors&) = delete;
  LoadDescriptors& operator=(const LoadDescriptors&) = delete;
};

// A zeroed area with one entry per column (room for one at least); with
// fewer than 2 columns both counts are 0. Free with CliSqldaFree(area, 0).
sqlda* AllocSqlda(int32_t columns);
void SetSqldaCounts(sqlda* area, int32_t columns);
void InitSqlvar(sqlvar* variable, int32_t type, void* data, int32_t length);
// Names: type 6, the name as data, its length + 1; values: cleared. The
// names point into columns, which outlive the areas. 0 or 9 (no memory).
int32_t BuildNameSqldas(const std::vector<LoadColumn>& columns, sqlda** names, sqlda** values);
// Both arrays, the offsets and bufferCount chunks (rowWise: with the
// indicator area). table may be null. 0 or 9.
int32_t BuildLoadDescriptors(LoadDescriptors* d, const std::vector<LoadColumn>& columns,
                             const std::vector<TableHeaderColumn>* table, bool layoutFlag, bool rowWise,
                             int64_t rowsPerChunk, int32_t bufferCount);
// Points the value area's variables into chunk.
void BindChunk(const LoadDescriptors& d, char* chunk, sqlda* values);

// ------------------------------------------------------------ wire texts
// The session's pictures and zone the conversions use (the loader's own
// pictures; the zone by GetSessionTimeZone). Also sets GENKEYCOL's key texts
// hook. Call before the reading threads start.
void BindWireSession(CDataLoader& l);
// The session's zone hours after login; before it the host's, whole hours.
int32_t GetSessionTimeZone(CDataLoader& l);
void CopyClientDatePicture(CliDatePicture* out);
void CopyClientTimePicture(CliTimePicture* out);
void CopyEngApiCA(CDataLoader& l, engapica* out);

constexpr int32_t kWireTextSize = 32;  // the longest wire text and its NUL
// 0, 89 (not parsable) or 500 (3 to 13 September 1752). out: kWireTextSize.
int32_t DateToWire(const char* text, int32_t length, char* out);
int32_t TimeToWire(const char* text, int32_t length, char* out);
int32_t TimestampToWire(const char* text, int32_t length, char* out);
// By the column's variable type: 0, 89, 500, or -1 (not a date or time).
int32_t ConvertDateTimeField(int32_t column, const char* text, int32_t length, char* out, int32_t* outLength,
                             const sqlda* columns);
// Three-phase encodings of the text (*length bytes) into out (64 bytes; may
// be text). A first byte 127 (null) is left alone. 0 or -1.
int32_t ConvertToEnf(char* out, const char* text, int32_t* length);
int32_t ConvertWireDateTime(char* out, const char* text, int32_t* length);
// The length of the type's text form.
void TextWidthOfType(sqlvar* variable);

// ------------------------------------------------------------ text arena
// Bump allocation in a chain of blocks; one thread at a time.
class CTextArena {
 public:
  CTextArena(size_t firstBlock, size_t growth) : m_nFirst(firstBlock), m_nGrowth(growth) {}
  ~CTextArena();
  CTextArena(const CTextArena&) = delete;
  CTextArena& operator=(const CTextArena&) = delete;
  char* Alloc(size_t n);  // null when out of memory
  void ReleaseLast();     // back to before the last Alloc
  void Reset();           // every block empty
  size_t BlockCount() const;

 private:
  struct Block {
    Block* next;
    char* cursor;
    char* end;
    char data[1];
  };
  Block* NewBlock(size_t n);
  size_t m_nFirst, m_nGrowth;
  Block* m_pFirst = nullptr;
  Block* m_pCurrent = nullptr;
  Block* m_pMarkBlock = nullptr;
  char* m_pMarkCursor = nullptr;
};

// A NUL-terminated copy in the arena, or null.
struct TextPair {
  const char* text = nullptr;
  int32_t length = 0;
};
const char* CopyRowText(TextPair* pair, CTextArena* arena, const char* text, int32_t length);

// ------------------------------------------------------------ work sources
// Counts of the rows read from one file (or one file's segment).
struct ReadStatistics {
  int64_t rowsRead = 0, rejected = 0, skipIf = 0, picture = 0;
};

// The bytes one reading thread reads: a range of the concatenated data
// files, cut at a line feed (or a record length). One thread at a time.
class CInputRange {
 public:
  struct Part {
    int64_t size = 0;
    std::string path;
    int fd = -1;
    int32_t file = 0;   // index in the loader's list
    int64_t begin = 0;  // of the part in the concatenated input
  };
  struct Segment {
    int32_t file = 0;
    int64_t start = 0, length = 0;  // in the file
    ReadStatistics stats;
  };
  CInputRange() = default;
  ~CInputRange();
  CInputRange(const CInputRange&) = delete;
  CInputRange& operator=(const CInputRange&) = delete;
  // Positions at offset (of the concatenated input): 0, 66 or 70.
  int32_t SeekTo(int64_t offset);
  // Up to n bytes, never past the range's end: the count, -1 on a read
  // failure, -2 when a file cannot be opened.
  int64_t Read(char* out, int64_t n);

  std::vector<Part> parts;
  int64_t total = 0;
  int64_t position = 0;
  size_t part = 0;
  int64_t start = 0, length = 0;
  std::vector<char> buffer;  // bufferSize bytes from the first read
  int64_t bufferSize = 0;
  int64_t cur = 0, end = 0, bytesRead = 0;
  bool done = false;
  std::vector<Segment> segments;
  size_t segment = 0;
  int64_t segmentOffset = 0;
  ReadStatistics totals;
};

class CFileSplitter {
 public:
  // Cuts the loader's data files, from what the loader already consumed,
  // into up to requested ranges: 0 with *items (1: the loader's own reader
  // reads everything, no range is made), or 11, 18, 66, 70.
  int32_t Init(CDataLoader& l, int32_t requested, int32_t* items);
  // The next range positioned at its start, its row-number base; null.
  CInputRange* Next(int32_t* base);
  // Adds the ranges' counts to the files and the loader's totals.
  void Finish(CDataLoader& l);
  void Free();
  int32_t Count() const { return static_cast<int32_t>(m_Ranges.size()); }
  CInputRange* Range(int32_t i) { return m_Ranges[static_cast<size_t>(i)].get(); }
  // The loader's data-file offset when the ranges were made (-1 none).
  int64_t SavedOffset() const { return m_nSavedOffset; }
  int64_t BytesProbed() const { return m_nProbed; }

 private:
  CCritSect m_Lock;
  std::vector<std::unique_ptr<CInputRange>> m_Ranges;
  int32_t m_nNext = 0;
  int32_t m_nSpacing = 0;
  int64_t m_nSavedOffset = -1;
  int32_t m_nStartFile = 0;
  int64_t m_nProbed = 0;
};

// Each data file whole to one reading thread.
class CWholeFileSource {
 public:
  struct Entry {
    int32_t file = 0;
    int fd = -1;
    PipeHandle pipe;
    bool isPipe = false;
    std::vector<char> buffer;  // bufferSize bytes from the first read
    int64_t bufferSize = 0;
    int64_t cur = 0, end = 0;
    bool done = false;
    ReadStatistics stats;
  };
  ~CWholeFileSource();
  int32_t Init(CDataLoader& l, int32_t requested, int32_t* items);  // 0 or 66
  Entry* Next(int32_t* base);
  void Finish(CDataLoader& l);
  int32_t Count() const { return static_cast<int32_t>(m_Entries.size()); }

 private:
  CCritSect m_Lock;
  std::vector<std::unique_ptr<Entry>> m_Entries;
  int32_t m_nNext = 0;
  int32_t m_nSpacing = 0;
};

// ------------------------------------------------------------ value conversion
// The checks and layout of one column of the row buffer, from its layout
// descriptor: class (the descriptor's alignment class), nullable (bit 15 of
// the precision word), limit (the column length for the character,
// date/time and binary classes, the precision for the numeric ones), scale
// (the low byte of the precision word; 0 for non-numeric classes), the
// descriptor's last word.
struct RowColumn {
  ColumnCheck check;
  int32_t type = kSqlChar;  // the variable type (date and time conversions)
  int32_t length = 0;       // the script column's length: longer values are cut
  int32_t width = 0;        // bytes of one value in the chunk
  std::string name;
};
RowColumn RowColumnOf(const DATA_DESC& layout, int32_t type, int32_t columnLength, int32_t targetLength);

// What one conversion did besides its code.
struct ValueResult {
  int32_t stored = 0;      // bytes written to the slot
  bool cut = false;        // cut to the column length
  int32_t fullLength = 0;  // the value's length before the cut
  int32_t roundedFrom = -1;  // warning 122: the value's scale (-1 none)
};
// One column value into its slot (width bytes, zeroed first): 0 or the
// row's code (75, 76, 89, 94, 95, 96, 98). columnLayout: numbers as encoded
// decimals (a non-zero last word: the 4-byte value-coded integer); else
// number texts. trim: the script's trailing set (256 flags) or null.
int32_t ConvertColumnValue(const RowColumn& c, bool columnLayout, const char* text, int32_t length,
                           const uint8_t* trim, char* slot, ValueResult* r);

class CPendingErrors;
class CSyntBlock;
struct CCutScratch;
class CEFamily;
struct CRowImage;
struct CutStatus;

// ------------------------------------------------------------ row buffer parts
class CTyldBuffer {
 public:
  struct CRowDesc {
    int32_t row = 0;         // within the work item
    uint32_t status = 0;     // low 24 bits the loader code; bit 24 a value was cut
    int32_t cutColumn = -1;  // -1: the whole record was too long
    int32_t cutLength = 0;   // the full length of that value
    int32_t columnLength = 0;
    int64_t record = 0;      // input record number
    ReadStatistics* file = nullptr;  // of the source file (or segment); null for the single reader
    int32_t fileIndex = -1;          // in the loader's list of data files
    static constexpr uint32_t kCut = 1u << 24;
    int32_t Code() const { return static_cast<int32_t>(status & 0xFFFFFF); }
  };

  class CRowDescArray {
   public:
    bool Allocate(int32_t rows);
    void Free();
    void Clear() { m_nCount = 0; }
    CRowDesc* Append();  // null when full
    CRowDesc* First();
    CRowDesc* Next();    // null after the last
    void SetCount(int32_t n) { m_nCount = n; }
    int32_t Count() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    CRowDesc* NthGood(int32_t n);  // the n-th (0-based) with code 0
    CRowDesc* NthAt(int32_t i) { return &m_Rows[static_cast<size_t>(i)]; }

   private:
    std::vector<CRowDesc> m_Rows;
    int32_t m_nCount = 0;
    int32_t m_nCursor = 0;
  };

  // One node per failed row, in placing order.
  struct RowError {
    int32_t code = 0;      // the cutter's code for an uncut record, else the loader's
    int32_t position = -1; // of the bad data in the record
    int32_t column = -1;
    std::string columnName;
  };
  class CRowErrorList {
   public:
    void Add(const RowError& e) { m_Errors.push_back(e); }
    const RowError* Take();  // the oldest, null when empty (valid until the next Take)
    bool IsEmpty() const { return m_nHead >= m_Errors.size(); }
    void Clear() {
      m_Errors.clear();
      m_nHead = 0;
    }

   private:
    std::vector<RowError> m_Errors;
    size_t m_nHead = 0;
  };

  // A reading thread's work item: a byte range or a whole file.
  class CIORowMan {
   public:
    CIORowMan(CDataLoader& l, CInputRange* range) : m_L(l), m_nKind(1), m_pRange(range) {}
    CIORowMan(CDataLoader& l, CWholeFileSource::Entry* entry) : m_L(l), m_nKind(0), m_pEntry(entry) {}
    int32_t Kind() const { return m_nKind; }
    // Numbers the item's rows from base (the family counts them).
    void Start(CEFamily* family, int32_t base);
    // One record cut into row: 0, 11 (the item is read), 15, 18, 37, 64, 66,
    // 70, 76; *record gets the record's bytes (valid until the next call).
    int32_t ReadRow(CSyntBlock& script, CCutScratch& scratch, CEFamily* family, CRowImage* row,
                    CutStatus* cut, const char** record, int64_t* recordLength);
    void CountSkipIf() { ++GetFileInfo()->skipIf; }
    void CountPictureReject() { ++GetFileInfo()->picture; }
    ReadStatistics* GetFileInfo();
    int32_t FileIndex();  // of the file now being read

   private:
    int32_t Refill(int64_t* read);
    int64_t ReadBytes(char* out, int64_t n);
    void Consumed(int64_t bytes);
    std::vector<char>& Buffer() { return m_nKind == 1 ? m_pRange->buffer : m_pEntry->buffer; }
    int64_t& Cur() { return m_nKind == 1 ? m_pRange->cur : m_pEntry->cur; }
    int64_t& End() { return m_nKind == 1 ? m_pRange->end : m_pEntry->end; }
    bool& Done() { return m_nKind == 1 ? m_pRange->done : m_pEntry->done; }
    CDataLoader& m_L;
    int32_t m_nKind;
    CInputRange* m_pRange = nullptr;
    CWholeFileSource::Entry* m_pEntry = nullptr;
  };

  // ---- the buffer object (one per process, pGTyldBuffer)
  CTyldBuffer(CDataLoader& l, int32_t funcCode, int64_t rowsPerBuffer, LoadDescriptors* d,
              std::vector<RowColumn> columns);
  ~CTyldBuffer();
  CTyldBuffer(const CTyldBuffer&) = delete;
  CTyldBuffer& operator=(const CTyldBuffer&) = delete;
  // 0, 8 (out of memory), 114 (refused, printed) or the work source's code.
  int32_t StartThread(int32_t threads, int64_t rowsToProcess);
  // The next filled buffer held by the load thread; negative at the end.
  int32_t GetLoadBuffer();
  // Good rows of the next buffer: their record texts into rows, *status 0,
  // 43 or a fatal reading code; 0 rows with status 0 at the end.
  int32_t LoadChunk(std::vector<const char*>* rows, int32_t* status);
  // Of the n-th good row of the held buffer: -1 / null when unknown.
  int64_t GetRowRecordNumber(int32_t n);
  ReadStatistics* GetRowFileInfo(int32_t n);
  // The descriptor of the n-th good row of the held buffer, or null.
  const CRowDesc* HeldGoodRow(int32_t n) { return HeldGood(n); }
  char* HeldData();  // the held buffer's data area (the chunk)
  // Column layout: per column, the record numbers and stored lengths of the
  // held buffer's good rows.
  const int32_t* HeldRecordNumbers(int32_t column);
  const int32_t* HeldLengths(int32_t column);
  // Stops the readers, merges the work source's counts, replays the
  // pending errors.
  void Stop();
  int32_t Threads() const { return m_nThreads; }
  // 0 normal, 1 planet, 2 satellite (set before StartThread).
  void SetMode(int32_t mode) { m_nMode = mode; }
  int32_t Mode() const { return m_nMode; }
  int32_t BufferCount() const { return m_nBuffers; }
  bool SingleReader() const { return m_bSingleReader; }
  CPendingErrors* Pending() { return m_pPending.get(); }
  int32_t Fills(int32_t buffer) const;  // test view: fills of a buffer so far

  struct Buffer;
  struct Reader;

 private:
  static void ThreadEntry(void* arg);
  void ThreadDealing(Reader* r);
  int32_t ReadInBuffer(Reader* r, Buffer& b, int64_t rowsLeft);
  // Planet: filled as in normal mode, every good row sent to its
  // destination's satellite; all streams flushed when the fill ends.
  int32_t ReadInBufferAndSendToAnotherTYLD(Reader* r, Buffer& b, int64_t rowsLeft);
  // Satellite: rows from the stream; 11 at its end, 120 on a broken record.
  int32_t ReceiveInBufferFromAnotherTYLD(Reader* r, Buffer& b, int64_t rowsLeft);
  bool OpenSatelliteInput(Reader* r);
  void SizeInternalBuffer(Reader* r, const char* who);
  int32_t FillBuffer(Reader* r, Buffer& b, int64_t rowsLeft);
  int32_t CutRecord(Reader* r, Buffer& b, const char** record, int64_t* length, int32_t* skipped, CutStatus* cut);
  int32_t ConvertRow(Reader* r, Buffer& b, int32_t good, CRowDesc* d, RowError* e);
  void ReplayPending();
  CRowDesc* HeldGood(int32_t n);

  CDataLoader& m_L;
  int32_t m_nMode = 0;
  int32_t m_nFuncCode;
  int64_t m_nRowsPerBuffer;
  LoadDescriptors* m_pDesc;
  std::vector<RowColumn> m_Columns;
  std::vector<uint8_t> m_Trim;
  int32_t m_nThreads = 1;
  int32_t m_nBuffers = 2;
  bool m_bSingleReader = true;
  std::vector<std::unique_ptr<Buffer>> m_Buffers;
  std::vector<std::unique_ptr<Reader>> m_Readers;
  int32_t m_nHeld = -1;
  CMsgQueue m_ReadQueue;
  CMsgQueue m_LoadQueue;
  std::unique_ptr<CFileSplitter> m_pSplitter;
  std::unique_ptr<CWholeFileSource> m_pWhole;
  std::unique_ptr<CPendingErrors> m_pPending;
  CCritSect m_ReaderLock;
  CCritSect m_StatsLock;
  // The state lock: running count, start barrier, rows still to deliver.
  std::mutex m_State;
  std::condition_variable m_Started;
  int32_t m_nRunning = 0;
  int32_t m_nBarrier = 0;
  int64_t m_nRowsLeft = 0;
  std::atomic<int32_t> m_nFatal{0};  // a reader's code that never reached a buffer
  CThreadMan m_Threads;
  bool m_bStopped = false;
  // Counted by the load thread for every row: on a line of its own, away
  // from what the readers read for every value.
  alignas(64) int64_t m_nDelivered = 0;
  int64_t m_nRecordBase = 0;  // records the loader consumed before the readers started
  int32_t m_nSingleFile = -1;  // the single reader's file of the last record (reader lock)
  bool m_bEnded = false;
};

// ------------------------------------------------------------ pending errors
struct PendingError {
  int32_t code = 0;
  int32_t row = 0;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int64_t reserved = 0;
  const char* text[3] = {nullptr, nullptr, nullptr};  // null when absent
  int32_t length[3] = {0, 0, 0};
};

// The row errors of a multi-threaded read, replayed in input order. The
// file is written by the load thread only; ranges come from the readers.
class CPendingErrors {
 public:
  CPendingErrors() : m_Arena(512, 256) {}
  ~CPendingErrors();  // closes and removes the file
  CPendingErrors(const CPendingErrors&) = delete;
  CPendingErrors& operator=(const CPendingErrors&) = delete;
  // Creates the file in the TEMPDRIVE folder ("" is "."); false with the
  // path tried last when none could be made. Open ends the program on it.
  bool Create(const std::string& tempDrive);
  void Open(const std::string& tempDrive);
  const std::string& Path() const { return m_Path; }

  void AddRowError(int32_t code, int32_t row);
  void AddWidthWarning(int32_t code, int32_t row, int32_t fullLength, const char* column, int32_t columnLength);
  void AddReadError(int32_t code, int32_t row, const char* fileName, const char* text);
  void AddRowRange(int32_t first, int32_t count);
  int32_t ToRecordNumber(int32_t row);
  // Rewinds and reads the first record; false at the end.
  bool First(PendingError* out);
  bool Next(PendingError* out);

 private:
  void Write(const PendingError& e);
  bool Read(PendingError* out);
  CCritSect m_Lock;
  struct Range {
    int32_t first, count;
  };
  Range m_Ranges[33] = {};
  int32_t m_nRanges = 0;
  std::string m_Path;
  FILE* m_pFile = nullptr;
  CTextArena m_Arena;
};

// With pending errors the row's error is kept; else printed at once.
void ReportRowError(CDataLoader& l, CPendingErrors* pending, char code, int32_t record);
// A rejected record into the reject file of its data file (-g: with the
// marker line). singleReader: the marker carries the row number.
void WriteRejectedRow(CDataLoader& l, int64_t row, const CTyldBuffer::RowError* error, const char* text,
                      int64_t length, const char* dataFile, bool singleReader);

// ------------------------------------------------------------ row reading API
// The process's row buffer while a load reads (null otherwise).
extern CTyldBuffer* pGTyldBuffer;
// Binds the script's columns to their layout descriptors (a refused type:
// the script error message, -1), creates the buffer and starts its readers.
int32_t TYLDMT_Init(CDataLoader& l, int32_t funcCode, int64_t rowsPerBuffer, LoadDescriptors* d,
                    const std::vector<LoadColumn>& columns);
int32_t TYLDMT_LoadChunk(CDataLoader& l, std::vector<const char*>* rows, int32_t* status);
int64_t GetRowRecordNumber(int32_t n);
ReadStatistics* GetRowFileInfo(int32_t n);
void TYLDMT_Done(CDataLoader& l);

// The load's descriptors, chunks and row buffer: built and started (0 or a
// code); each GetChunk binds the next chunk into values and gives its good
// rows' record texts: the row count, 0 at the end, or -status (*status 120
// at the end when a satellite's stream could not be opened).
int32_t TyldApiInit(CDataLoader& l, int64_t rowsPerChunk, const std::vector<LoadColumn>& columns,
                    const std::vector<TableHeaderColumn>* table, bool layoutFlag, bool rowWise);
int32_t TyldApiGetChunk(CDataLoader& l, sqlda* values, std::vector<const char*>* rows, int32_t* status);
void TyldDriverDone(CDataLoader& l);
// The descriptors TyldApiInit built (null outside a load).
LoadDescriptors* TyldApiDescriptors();

}  // namespace loader
