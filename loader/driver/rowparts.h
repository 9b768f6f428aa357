// The parts the row buffer is built from: the load descriptors and the chunk
// layout, the wire texts of dates and times and the three-phase encodings,
// the work sources over the data files, and the row errors with the reject
// file and the pending-errors file.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/engapi.h"
#include "loader/base/base.h"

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
  kSqlBigint = 15,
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
    InputFile* file = nullptr;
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

  class CIORowMan;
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

}  // namespace loader
