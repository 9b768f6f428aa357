// The driver's units that main calls step by step.
#pragma once

#include <stdint.h>
#include <time.h>

#include <memory>
#include <vector>

#include "client/library/engapi.h"
#include "loader/columnload/dclrecords.h"
#include "loader/driver/driver.h"
#include "loader/script/script.h"

namespace loader {

// Wall-clock milliseconds of the monotonic clock (Linux clock() is
// processor time): the run, its loads and its columns are timed by it.
inline int64_t LoaderNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t InitScriptModule();
int32_t ReadTempSettings(CDataLoader& l);
int32_t CheckTempDrives(CDataLoader& l);
int32_t LoadControlScript(CDataLoader& l);
int32_t ParseScriptFile(CDataLoader& l);
int32_t ReadPartitionSettings(CDataLoader& l, bool* defined);
int32_t GetPartInfoDCL(CDataLoader& l);
void PrintPartInfo(CDataLoader& l);
int64_t InputBufferSize(CDataLoader& l);
int32_t InitSession(CDataLoader& l, bool source);
int32_t ReadKeySettings(CDataLoader& l);
// KVFIMPORT: the script's files (each with its key) loaded through the
// column load engine; the rows loaded become the run's. 0, 12 or 102.
int32_t KvfImport(CDataLoader& l);
// The partitioned KVFIMPORT of one file: the destinations prepared, every
// row's destination worked out from the file, then the file loaded through
// the partitioner. 0, 12 or 102 (printed).
struct KVF_SOURCE;
int32_t KvfImportPartitioned(CDataLoader& l, const KVF_SOURCE& source);
// KVFEXPORT: 99 when the target exists (before any login); the script's
// query exported from the server into the new file. 0, 8, 12, 102, 107,
// 108 (no rows; no error line), 113 (a collation other than 2260).
int32_t KvfExport(CDataLoader& l);
// 107 above 2147483647 rows or -2, 108 for 0, else 0.
int32_t CheckKvfRowCount(int64_t rows);
// The chunks of zero tokens that fill a column short of missing rows
// (at most 9863168 rows each).
std::vector<int32_t> ZeroTokenChunks(int64_t missing);
// The key size of a key of this many bytes: 128 up to 16, 192 up to 24,
// 256 above; 0 for none.
int32_t KeyBitsOfBytes(int32_t bytes);
int32_t OpenExportTarget(CDataLoader& l);
int32_t OpenInput(CDataLoader& l);
int32_t TYLD_EngApiLogin(CDataLoader& l);
void TYLD_EngApiLogout(CDataLoader& l);
int32_t Import(CDataLoader& l);
// EXPORT's rules:
// The target: `open(O_WRONLY|O_CREAT|O_TRUNC, 0600)`, or a FIFO the loader
//   makes (with REVERSE_PIPE: connects to); 10 otherwise. Option refusals
//   first (-m and -v only when given on the command line).
// One row per `EngApiFetch`: VARCHAR and VARBINARY with their length,
//   others as CHAR of their display width. The client pads those texts with
//   blanks: for types other than CHAR the padding is dropped in delimited
//   fields; fixed fields right-align numbers (a narrower field loses only
//   blanks). CSV mode quotes values holding ",", '"', a line feed or
//   "\r\n"; its fields come from the columns, so widths are not compared.
// A short write is 13, 79 for a pipe.
int32_t Export(CDataLoader& l);
// EXECSQL's rules:
// Per row: `BuildStatementText` of the statement (a field inside quotes
//   has its quotes doubled; one outside quotes must be a number, else the row
//   is refused with 72 before anything is sent: data never becomes SQL); with ALTERNATESQL or
//   UPSERT, a statement that changed no row (the command's `nRows` 0) runs
//   the alternate text. A failure prints 72 (row, API text, SQL text) on the
//   console and the error log; a reading code prints 62. Failed rows go to
//   the reject file and count against the error limit (batch: 90 and 43;
//   otherwise the Y/N question, Y raises the limit by the increment,
//   default 1024).
// At the end: 0 commits; an error commits only with -c (never after an
//   interrupt), otherwise the work is rolled back and every row read after
//   the skip counts as not loaded.
int32_t ExecSql(CDataLoader& l);
int32_t FinishLoad(CDataLoader& l, int32_t status);
void PrintStatistics(CDataLoader& l, int32_t status);
void CloseInput(CDataLoader& l);

// The row-wise import (import.cpp). One table of the script while it loads:
// its column load session (whose Table is the table header), the script's
// columns with the table's types and their widths in the chunk, and the
// header's view per script column.
struct LoadColumn;
struct TableHeaderColumn;
struct ImportTable {
  TableEntry* entry = nullptr;
  SESSION_PARAMS session{};
  std::vector<LoadColumn> columns;
  std::vector<TableHeaderColumn> header;
  int64_t loaded = 0;  // rows loaded into this table
  int32_t loadFlags = 0;  // LoadTargetFlags, with the DDL file's bit
  ImportTable();
  ~ImportTable();  // ends an open session
  ImportTable(const ImportTable&) = delete;
  ImportTable& operator=(const ImportTable&) = delete;
};
// The begin flags of an import: 0x211 with [DCL] NOTARGET (after warning
// 105), 0x100219 without a KVF target file, 0x300219 with one and a [DCL]
// LOAD mode, 0x200219 with one only (the target block becomes the run's).
int32_t LoadTargetFlags(CDataLoader& l);
// The table header through the column load engine on the loader's session:
// 0, 102 (printed, with the session's text in the error log) or 113 (a KVF
// target and a collation the file cannot hold). Limits the rows to process
// by the rows the table holds.
int32_t BeginImport(CDataLoader& l, ImportTable* t, int32_t flags, const char* ddlFile);
// Each script column found by name (quotes removed, case ignored) in the
// header takes the table column's type, length and scale; the header keeps
// only the used domains and columns. 0, or -1 after the messages naming
// every column not found.
int32_t InitImpColInfo(CDataLoader& l, int32_t* count, ImportTable* t, bool useHeader);
// The header's view of each script column (domain type, precision, scale,
// nullable) for the load descriptors: 0, or 61 (printed) for a collation
// the three-phase load cannot use.
int32_t CheckImpDomCol(CDataLoader& l, ImportTable* t);
// EngApiLoadbegin with its retries while another connection is active
// (S0101): five 1 s apart (three without -uw), then with -uw once a minute
// while reconnection attempts remain. The result is printed and returned;
// 2 or more would start column-at-a-time loading, which is not built: the
// load goes on row-wise.
int32_t TYLD_EngApiLoadbegin(CDataLoader& l, ImportTable* t, sqlda* in, sqlda* out);
// Bytes of one row: each column's chunk width (set in t->columns) and the
// record's delimiters; 0 when nothing can be loaded (printed).
int64_t RowLength(CDataLoader& l, ImportTable* t);
// Rows per chunk from the read size (the read size grows to one row); the
// input buffer grows to the buffer rows. 0 or 8.
int32_t AdjustChunkAndBuffers(CDataLoader& l, int64_t rowLength, int64_t* rowsPerChunk, ImportTable* t);
// The row-wise load loop over the row buffer: each chunk sent with
// EngApiLoaddata, refused rows reported with their input record and written
// to their reject file. 0, 12, 43, 110, 114 or a row-buffer start code.
int32_t LoadRows(CDataLoader& l, ImportTable* t, int64_t rowsPerChunk);
// Column-at-a-time loading: one batch of column loads. CaatBegin sorts the
// columns, creates the spool files (19 when one cannot be made) and starts
// the memory-loaded columns; CaatHand gives every column a chunk's values
// (114 after a column's failure, printed; 13 on a short spool write);
// CaatFinish ends the memory columns, loads the spooled ones widest first
// in free slots, waits for all and gives the batch's first failure (26 for
// a spooled column of no width). Every column session is logged out. With
// emptyLoad (no row of the load reached the server) no column is ended.
struct CaatBatch;
struct CaatBatchDeleter {
  void operator()(CaatBatch* b) const;
};
using CaatBatchPtr = std::unique_ptr<CaatBatch, CaatBatchDeleter>;
CaatBatchPtr CaatBegin(CDataLoader& l, const sqlda* values, const std::vector<LoadColumn>& columns, int32_t* status);
int32_t CaatHand(CaatBatch& b, const sqlda* values, int32_t rows);
int32_t CaatFinish(CaatBatchPtr batch, bool emptyLoad);
// The load order of columns of these widths (indexes): the first *memory
// load from memory while rows arrive (threads / 4, 0 -> 1, 1 -> 2, the
// narrowest, at most a quarter of the columns), the rest widest first.
std::vector<int32_t> CaatOrder(const std::vector<int32_t>& widths, int32_t threads, int32_t* memory);
// EngApiLoadindex after a load that loaded rows (message 68 first): the
// status unchanged when interrupted, 110 or partitioned; else 12 for 12,
// 114 for a failed index, 0.
int32_t IndexStep(CDataLoader& l, ImportTable* t, int32_t status);
// The import's commit or rollback by status: 0 commits (102 when it fails);
// 8, 107-110, 114 unchanged; others commit with -c (115 when it fails),
// else roll back (116) with every row counted as not loaded; 12 always
// rolls back and stays 12.
int32_t FinishLoad(CDataLoader& l, ImportTable* t, int32_t status);
// The waits of the retries (milliseconds); tests replace it. Null restores
// the default (sleep).
using LoaderWaitFn = void (*)(int32_t milliseconds);
void SetLoaderWait(LoaderWaitFn wait);
// Waits seconds, one at a time, until the break flag is set; false when it
// was set.
bool WaitSeconds(CDataLoader& l, int32_t seconds);
// The three-phase load (-k) of one table through the column loader: the
// row buffer in column layout, phase 0 over the chunks, phase 1 and the
// loader's done call, which indexes and commits (server table, KVF target
// file or both, by t->loadFlags). 0; 12 interrupted (the column loader
// rolls back); 110 above 0x7FFFFFFF rows; -1 when the column loader cannot
// start; a row-buffer start code; a column loader failure (114 for a server
// error). An interrupted or failed load of no row clears m_nFuncCode, so
// the finish step treats it as two-phase. Sets m_pDCFBreak to the column
// loader's cancel flag.
int32_t ThreePhaseLoad(CDataLoader& l, ImportTable* t, int64_t rowsPerChunk);

// The script glue.
int32_t ParseLoaderScript(CDataLoader& l);  // 0 or 102
int32_t CheckImportOptions(CDataLoader& l);
// The single-threaded reader of the loader's input (created on first use,
// owned by the loader).
PreviewRows* RowReaderOf(CDataLoader& l);

// Settings.
bool TempSettingsValid(int64_t page, int64_t cache, int64_t async);
// A CRYPTOKEY text into its bytes (*bytes, when given, their count); false
// when it is not 32 to 64 digits (0-9, A-F) in pairs.
bool DecodeKeyText(const char* text, uint8_t key[32], int32_t* bytes = nullptr);
int32_t ReadingThreads(CDataLoader& l);
struct ChunkColumn {
  int32_t type;
  int32_t length;
};
int64_t CapChunkRows(CDataLoader& l, int64_t bufferSize, const std::vector<ChunkColumn>& columns,
                     int64_t rowLimit);
// Bytes one allocation may take: under overcommit, the smaller of 896 MiB
// and half the free memory and swap.
int64_t LargestAllocation();

// Input.
void DropMissingFiles(CDataLoader& l);
int32_t SkipIgnoredBytes(CDataLoader& l);
// One reject file per distinct reject name; 19 when one names an input.
int32_t OpenRejectFiles(CDataLoader& l);
InputFile* FindNamedItem(CDataLoader& l, const char* name);
bool WriteToNamedFile(CDataLoader& l, const void* data, size_t length, const char* name);
int32_t Preview(CDataLoader& l);
void ResetCounters(CDataLoader& l);

// The loader's server session: open between TYLD_EngApiLogin and the logout.
struct LoaderSession {
  engapica ca{};
  NETINFO net{};
  bool open = false;
  int32_t status = 0;
  // The script's TABLE and SQL lookups over this session while it is open.
  std::unique_ptr<LookupServerCalls> lookups;
  LoaderSession() = default;
  ~LoaderSession();  // wipes the login texts
  LoaderSession(const LoaderSession&) = delete;
  LoaderSession& operator=(const LoaderSession&) = delete;
};

// The single-threaded reader over the loader's input buffer and data files.
// One thread at a time. Its rules:
// Refills move the unread tail to the front and read blocks of
//   `m_nReadSize`, the last cut to the room left; a three-phase load reads
//   once. A short block ends the file.
// Cutter results: 0, 1 refill, 2 and 128 → 15, 16 → 37, 32 and 256 → 76,
//   64 flagged. A refused record is passed by one record length or to its
//   line end (refilling once) and kept as `RecordText` for the reject file.
// A record that still does not fit after a refill, or a partial record at
//   the end of the input, is 18 and the buffer is dropped. The next data file
//   continues the record numbers; one that cannot be opened is 66 with its
//   name in `m_CurrentInput`. Pipes, standard input, ODBC and the preview
//   have no next file (11).
// `ReadAcceptedRow` returns 18, 66 and 70 at once (a repeated fatal code
//   cannot make it read forever) and the per-row codes 15, 37, 76 with their
//   record; SKIPIF and PICTURE rejections are counted and passed over.
// `Rewind` (after the preview) seeks a file back (past IGNORE bytes); a
//   pipe or standard input reuses the buffer if it was filled once.
// SKIP suspends the filters; fixed-length records of the first file are
//   passed by one `lseek` (past the end: 11), others read and dropped; 11
//   becomes 32 ("Nothing to IMPORT..."). Skipped rows count as read.
class RowReader : public PreviewRows {
 public:
  explicit RowReader(CDataLoader& l);
  ~RowReader() override;
  int32_t PrepareRowReading() override;
  // 0 with an accepted row, with *endOfInput set at the end, or with a
  // per-row reading code (15, 37, 76; the record is RecordText); the fatal
  // codes 18, 66 and 70 at once.
  int32_t ReadAcceptedRow(bool* endOfInput) override;
  int32_t CurrentInput() override;
  int32_t FieldCount() override;
  const char* FieldName(int32_t i) override;
  const char* FieldText(int32_t i, int32_t* length) override;
  void DisableRowFilters() override;
  void EnableRowFilters() override;
  void SaveFieldState() override;
  void RestoreFieldState() override;
  void Rewind() override;

  // One record: 0, 11 (no more input), 15, 18, 37, 64, 66, 70, 76.
  int32_t ReadNextRow();
  // The unread tail to the front, then reads; 0 or 70. *read gets the bytes.
  int32_t RefillInputBuffer(int64_t* read);
  void SuspendRowFilters();
  void ResumeRowFilters();
  // Empties the buffer (a seek made it stale).
  void DropBuffer();
  // The last record as read (for the reject file).
  const char* RecordText(int64_t* length) const;
  CRowImage* Row() { return reinterpret_cast<CRowImage*>(m_Image.data()); }
  CEFamily* Family() const { return m_pFamily; }
  int64_t BufferedBytes() const { return m_nEnd - m_nCur; }
  int64_t Refills() const { return m_nRefills; }
  // SKIP by seek: n records of the first file passed; 0 or 11.
  int32_t SeekPastRecords(int64_t n);

 private:
  int32_t NextFile();
  int32_t PassOverRecord(int64_t* start, int64_t* end);
  CDataLoader& m_L;
  CSyntBlock* m_pScript = nullptr;
  CEFamily* m_pFamily = nullptr;
  std::unique_ptr<CCutScratch> m_pScratch;
  std::vector<uint64_t> m_Image;
  int64_t m_nCur = 0, m_nEnd = 0, m_nRecordStart = 0, m_nRecordEnd = 0;
  int64_t m_nRefills = 0;
  bool m_bInputDone = false;  // the current file gave its last byte
  int64_t m_nSavedRead = 0;
};

// Bytes from the loader's input (file, standard input, pipe or the ODBC
// import): n, fewer at the end, or -1.
int64_t ReadInput(CDataLoader& l, char* buffer, int64_t n);

// The ODBC import helper (ODBCIMPORT's input): its buffer of rows with the
// run's NULL text; 0 when it refuses.
int32_t TyldOdbcImportInit(CDataLoader& l, int32_t bufferSize);
void TyldOdbcImportDone();
void TyldOdbcDisconnect();

// The checks a target column puts on a value (the row buffer keeps one per
// column). Classes by type: 1 character, 2 SMALLINT and INTEGER, 4 DECIMAL,
// 8 DOUBLE, REAL and BIGINT, 16 UNSIGNED, 32 DATE, TIME and TIMESTAMP,
// 64 binary.
struct ColumnCheck {
  uint32_t typeClass = 1;
  bool nullable = true;
  int32_t limit = 0;  // the length; the precision for the numeric classes
  int32_t scale = 0;
  uint32_t lastWord = 0;
};
constexpr int32_t kEncodedTextSize = 64;
// An encoded decimal (or, for the other classes, a text of length bytes)
// against the column: 0; 32504 text too long, 32505 the number does not fit
// the precision and scale, 32506 outside the integer range (the one SQL
// INSERT accepts: SMALLINT -32767..32767, INTEGER -2147483647..2147483647,
// UNSIGNED 0..2^63-3), 32507 NULL
// (byte 0x7F first) where the column allows none.
int32_t CheckEncodedValue(const char* text, int32_t length, const ColumnCheck& column);
// A field's number text (*length bytes) into its encoded decimal (out holds
// kEncodedTextSize bytes, NUL-terminated; *length its length): 0, 95 not a
// number, 96 does not fit, 97 outside the range.
int32_t ConvertNumericField(const ColumnCheck& column, char* out, const char* text, int32_t* length);
// A float column's number text as SQL INSERT stores it, into out (room
// bytes, ended): rounded half away from zero to 16 significant digits, then
// to 15 for DOUBLE PRECISION and FLOAT (digits 0), once to n for FLOAT(n)
// (digits 1 to 50; any other reads as 0), or from 16 through a
// single-precision float to 6 (ties to even) for REAL (single), whose
// magnitudes below its least normal value are 0. An exponent's leading
// zeros are read past. 0 and *outLength; 95 not a number (NaN and infinity
// texts included); 96 outside the range SQL accepts (a decimal exponent
// beyond -123..123, a REAL beyond its largest value).
int32_t FitFloatText(bool single, int32_t digits, const char* text, int32_t length, char* out, int32_t room,
                     int32_t* outLength);
// Removes an exponent's leading zeros ("1e-0005" is "1e-5"), which SQL
// reads past; number is NUL-terminated.
void DropExponentZeros(char* number);
int NormalizeNumber(char* text, int length, int width);  // FitNumberText

// The operations' checks and skipping.
int32_t CheckExportOptions(CDataLoader& l);  // 0, 20 or 21 (printed)
// Passes over the first m_nSkipRows rows: 0, 12, 18, 32 (printed), 66, 70.
int32_t SkipRows(CDataLoader& l);
int32_t RunExecSql(CDataLoader& l);
// EXPORT's SELECT from the script text at from: 0 with the text, 3 (1 MiB
// reached), 4 (empty) or 5 (no end before the end of the text).
int32_t ExtractSelectText(const char* text, int64_t length, int64_t from, std::string* out);

}  // namespace loader
