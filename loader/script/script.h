// The loader's control-script language: the script text with its includes,
// the script object and its parse driver, the parse results and error texts.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "loader/base/base.h"

namespace loader {

class CScriptLex;
struct ActionErrorArgs;
struct ExprParseState;
class CExprSpace;
class CSyntBlock;
class CRecordDesc;
struct CCutScratch;
struct CRowImage;
class CFieldExp;
class CEContext;
class CColumnList;
struct ScriptUserCode;

// ------------------------------------------------------------ evaluation
// The evaluation context of one reading thread: its own copy of the
// script's expressions, value records and memory. A family belongs to its
// thread; it goes when the thread ends through CThreadMan or when its script
// object goes.
class CEFamily {
 public:
  virtual ~CEFamily() = default;
  uint32_t GetNumber() const { return m_nNumber; }
  // "#" of the next row counted is n: stores n - 1.
  void SetRecNum(int32_t n) { m_nRecNum = n - 1; }
  int32_t GetRecNum() const { return m_nRecNum; }
  // "@@"; not copied: the caller keeps it alive while that file's rows are
  // evaluated.
  void SetCurFilePath(const char* path) { m_pszCurFilePath = path; }
  const char* GetCurFilePath() const { return m_pszCurFilePath; }

 protected:
  explicit CEFamily(uint32_t number) : m_nNumber(number) {}
  uint32_t m_nNumber;
  int32_t m_nRecNum = -1;
  const char* m_pszCurFilePath = nullptr;

  friend int32_t ScriptRowCounterAdd(CEFamily* family, int32_t n);
  friend int32_t ScriptGlobalRowCounterAdd(CEFamily* family, int32_t n, bool serialized);
};

// The calling thread's family of the script's expressions, created on first
// use (InitExpressions must have run).
CEFamily* GetThreadFamily(CSyntBlock& script);
// Adds n to the family's record number; returns the sum.
int32_t ScriptRowCounterAdd(CEFamily* family, int32_t n);
// The process-wide record counter shared by all reading threads: set to
// start - 1; an add is atomic, stores the sum it produced as the family's
// record number and returns it. serialized: no other thread adds meanwhile
// (the one reader, under its lock), so the add needs no locked instruction.
void InitRecordCounter(int32_t start);
int32_t ScriptGlobalRowCounterAdd(CEFamily* family, int32_t n, bool serialized = false);

// ------------------------------------------------------------ script text
// One process-wide script text: the lines of a script file with its
// "#include @file" directives replaced by the lines of those files.
enum : int {
  kScriptTextFailed = 0,     // a file could not be opened or read (see the error record)
  kScriptTextDone = 1,
  kScriptTextRecursive = 2,  // an include of a file already being included, or deeper than 64
};
int LoadScriptText(const char* path);
int64_t GetScriptTextLength();
// Copies the whole text (no terminator); the caller gives length + 1 bytes.
int64_t CopyScriptText(char* buffer);
// The path of the file a line (0-based, of the expanded text) comes from and,
// in outLine, its 0-based number there; an unknown number gives the last
// line's origin; an empty text gives null.
const char* GetLineOrigin(int globalNumber, int* outLine);
// The origin of a line as the scanner counts it (1-based, one per line
// feed): the file and its 1-based line there; an empty text gives "" and the
// line as given. A physical line split for its length counts as two.
const char* GetScannerLineOrigin(int scannerLine, int* outLine);
// The error record of the last LoadScriptText: 0 none, 1 a file could not be
// opened, 2 it could not be read; the path concerned.
int GetScriptTextError(const char** path);
// "Error opening '%s'" or "Error reading '%s'" for the error record (empty
// when there is none); returns the length.
int FormatScriptTextError(char* buffer, size_t size);
void ClearScriptText();

// ------------------------------------------------------------ parse results
enum : int {
  kParseOk = 0,
  kParseScannerError = 1,
  kParseActionRefused = 2,
  kParseSyntaxError = 4,
  kParseBadRule = 5,
  kParseThreadFailed = 9,
};
// ParseForDriver's refusals.
enum : int {
  kDriverNotImport = 0x1000000,   // message 256
  kDriverHasLookup = 0x2000000,   // message 512
  kDriverPipeSource = 0x3000000,  // message 768
};
// Script types set by the statement heads.
enum : int {
  kScriptImport = 1,
  kScriptExport = 2,
  kScriptExecSql = 3,
  kScriptOdbcImport = 4,
  kScriptKvfImport = 6,
  kScriptKvfExport = 7,
};
// First source kinds.
enum : int { kSourceFile = 1, kSourcePipe = 2, kSourceStdin = 3 };

constexpr int kErrorTextSize = 2308;
constexpr uint32_t MakeErrorCode(int number, int argument) {
  return (static_cast<uint32_t>(number) << 16) | (static_cast<uint32_t>(argument) & 0xFFFF);
}

// ------------------------------------------------------------ row cutting
// Filled by every cut: the code (kCut*), a count, the field concerned, the
// offset of the byte that caused it from the row start (-1 none).
enum : int {
  kCutOk = 0,
  kCutIncomplete = 1,
  kCutMismatch = 2,
  kCutInvalidChar = 32,
  kCutTooWide = 128,
  kCutCsvInvalidChar = 256,
};
struct CRecordField;
struct CutStatus {
  int32_t nCode;
  int32_t nCount;
  const CRecordField* pField;
  int32_t nOffset;
  int64_t nReserved;
};
// ApplyFieldRules' answers besides 0 (and -1: a reject write failed).
enum : int { kRulesNoRow = 2, kRulesPicture = 4 };

// ------------------------------------------------------------ script columns
// Target kinds and type masks.
enum : uint32_t { kKindInt = 1, kKindFloat = 2, kKindChar = 4, kKindChar2 = 8, kKindBinary = 16 };

// The replacement of IF ERROR THEN SET TO.
struct ScriptErrorValue {
  uint32_t type = 0;  // kKindInt, kKindFloat, kKindChar, or 0 for NULL
  int32_t nInt = 0;
  double dFloat = 0;
  const char* pText = nullptr;  // the caller keeps it alive
  int32_t nLength = 0;
};

// Per reading thread: the family and the row of the column evaluation, with
// the value (or the status) of every column expression.
struct CColumnRow {
  CEFamily* family = nullptr;
  const CRowImage* row = nullptr;
  struct Result {
    const void* value;  // a CEValue, null when the expression gave none
    uint32_t code;
  };
  Result results[4096];
};

class CScriptColumn {
 public:
  // A COLUMN entry: its expression (a plain field reference keeps only the
  // field), the replacement or null, the name.
  void Init(CFieldExp* expression, const ScriptErrorValue* replacement, const char* name);
  bool BindType(int32_t slot, uint32_t kind, int32_t length, uint32_t* outMask);
  void SetTarget(int type, int32_t length, int32_t scale) {
    m_nTargetType = type;
    m_nTargetLength = length;
    m_nTargetScale = scale;
  }
  void GetTarget(int* type, int32_t* length, int32_t* scale) const {
    *type = m_nTargetType;
    *length = m_nTargetLength;
    *scale = m_nTargetScale;
  }
  // The column's text for the row (see the README): pointer and length;
  // code 0, 5 (a direct numeric value over 320 bytes) or the expression's.
  const char* GetText(CColumnRow& row, int32_t* outLength, uint32_t* outCode) const;
  // The replacement's text, or null when there is none.
  const char* GetErrorValue(CColumnRow& row, uint32_t* outCode, int32_t* outLength) const;
  const char* Name() const { return m_szName; }
  int32_t FieldOrdinal() const { return m_nField; }
  CFieldExp* Expression() const { return m_pExp; }
  int32_t Slot() const { return m_nSlot; }

 private:
  char* Slot(CColumnRow& row) const;
  char m_szName[257] = {};
  int32_t m_nField = -1;
  CFieldExp* m_pExp = nullptr;
  uint32_t m_nMask = 0;
  bool m_bHasReplacement = false;
  ScriptErrorValue m_Replacement{};
  int32_t m_nSlot = -1;
  uint32_t m_nKind = 0;
  int32_t m_nLength = 0;
  int m_nTargetType = 0;
  int32_t m_nTargetLength = 0;
  int32_t m_nTargetScale = 0;
};

// The normalised form of a numeric field text, into out (length bytes at
// most); returns its length. A text whose only number is a point (".",
// " -.") is kept as it is, for the conversion to refuse.
int32_t NormaliseNumberText(const char* text, int32_t length, char* out);

// ------------------------------------------------------------ row images
// One thread's pool of row images of one shape.
class CBufferImage {
 public:
  CBufferImage() = default;
  virtual ~CBufferImage();
  CBufferImage(const CBufferImage&) = delete;
  CBufferImage& operator=(const CBufferImage&) = delete;
  virtual bool Allocate(int32_t fields, int32_t rows);
  virtual void FreeStorage();
  virtual CRowImage* TakeFromStorage();

  // Same shape: every image in use is free again; else new storage. False
  // when it cannot be allocated.
  bool Init(int32_t fields, int32_t rows);
  CRowImage* NewRow();  // null when the storage is used up
  void ReleaseRow(CRowImage* image);
  void RecycleAll();
  void FreeAll();
  int32_t AllocationCount() const { return m_nAllocations; }

 protected:
  int32_t m_nFields = -1;
  int32_t m_nRows = 0;
  char* m_pStorage = nullptr;
  char* m_pFill = nullptr;
  CRowImage* m_pFree = nullptr;
  CRowImage* m_pFirst = nullptr;
  CRowImage* m_pLast = nullptr;
  int32_t m_nAllocations = 0;
};

// ------------------------------------------------------------ EXECSQL text
constexpr int32_t kMaxStatementSegments = 1024;
constexpr int32_t kStatementBufferSize = 16613376;
// A field segment inside a single-quoted literal doubles the quotes of its
// value; one that is a whole literal ('NAME', its quotes in the segment)
// gives NULL without quotes for a null value.
enum : uint8_t { kSegInsideQuotes = 1, kSegWholeLiteral = 2 };
struct CStatementSegment {
  int32_t nField;  // -1: literal text
  int32_t nStart;
  int32_t nLength;
  uint8_t nFlags;
};
struct CStatementTemplate {
  const char* pText = nullptr;
  int32_t nTextLength = 0;
  char szTable[257] = {};
  int32_t nSegments = 0;
  CStatementSegment segments[kMaxStatementSegments];
  const char* pszNullText = "NULL";
  int32_t nNullLength = 4;
};
// The row's SQL text, NUL-terminated, into output of size bytes; its length,
// -1 when it does not fit, or -2 when a field outside quotes holds anything
// but a number (the row is refused: data never becomes SQL).
int64_t BuildStatementText(const CStatementTemplate& statement, const CRowImage* row, char* output,
                           int64_t size);

// ------------------------------------------------------------ parsed settings
// A key slot of a compressed column file: its state is never read from the
// key bytes.
enum : int { kKeyNone = 0, kKeyNoEncryption = 1, kKeyGiven = 2 };
struct KeySlot {
  int state = kKeyNone;
  uint8_t key[32] = {};
  int bytes = 0;  // the key's length (16 to 32 when given)
};
struct InputName {
  std::string name;
  KeySlot key;
};
// Everything a statement records up to its target, for the loader.
struct ScriptSettings {
  std::string firstDataFile;      // data file, pipe, or the first KVF file of KVFIMPORT
  KeySlot firstKey;               // slot 0
  std::vector<InputName> further;  // data or KVF names after the first
  std::string outputFile;         // EXPORT
  std::string kvfFile;            // KVFFILE, KVFEXPORT's output
  std::string ddlFile;
  std::string pmmlFile;
  int loadFlag = 0;
  int cryptoLevel = -1;
  bool keyGiven = false;
  int kvfHead = -1;
  int32_t maxErr = -1, errInc = -1, process = -1;
  int32_t skip = 0;
  int32_t ignore = 0;
  bool selfRef = false;
  bool nullGiven = false;
  std::string nullIndicator;  // bytes; its size is the length
  uint32_t flags = 0;         // 1 SKIPIF, 2 MISSINGIF, 4 NULL/NULLIF, 8 PICTURE, 16/32 templates
  bool csv = false;
  int fieldNamesInFile = 0;
  int32_t numberOfFields = 0;
  std::string csvFieldSeparator, csvRecordSeparator;
  int64_t totalDelimiterLength = 0;
  std::string dsnText;
  bool dsnTextGiven = false;
  std::string dsnFile;
  std::string odbcStatement;  // ODBCIMPORT's query as it is run
  std::string tableName;
  // The names a CRYPTOKEY clause applies to: the first key when keyFirst,
  // and further[keyFrom, keyTo) (the last name or pattern written).
  bool keyFirst = true;
  size_t keyFrom = 0, keyTo = 0;
  bool errIncGiven = false;
  std::deque<std::string> errorNames;  // what error arguments point at (never moved)
};

// ------------------------------------------------------------ script object
// Constructed, given its settings, parsed once, read and deleted. The parse
// runs on a thread named "Parse" with a 64 MiB stack while the caller waits.
class CSyntBlock {
 public:
  CSyntBlock(const char* fieldSeparator, bool caseSensitiveNames, FILE* messageFile);
  CSyntBlock(const CSyntBlock&) = delete;
  CSyntBlock& operator=(const CSyntBlock&) = delete;
  virtual ~CSyntBlock();

  void SetMessageFile(FILE* file) { m_pMessageFile = file; }
  void SetInteractiveOdbcLogin(bool on) { m_bInteractiveLogin = on; }
  // A satellite loader's script names its record stream ("|host:port")
  // where a named pipe would stand: the name is not checked as a pipe's.
  void SetStreamSource(bool on) { m_bStreamSource = on; }
  bool StreamSource() const { return m_bStreamSource; }
  bool InteractiveOdbcLogin() const { return m_bInteractiveLogin; }
  void SetCutterBufferSize(int32_t size) { m_nCutterBufferSize = size; }
  void SetCutterValues(int caseConversion, int trimLeading, int unprintable) {
    m_nCaseConversion = caseConversion;
    m_nTrimLeading = trimLeading;
    m_nUnprintable = unprintable;
  }

  // Parses the whole text (which must outlive the object); 0 or the parse
  // result (kParse*). On success a place given receives the export query's
  // position (0 when none was recorded).
  int StartScriptParsing(const char* text, int64_t length, int64_t* queryPosition = nullptr);
  // The script driver's parse: StartScriptParsing, then its three refusals;
  // the error text loses its trailing line breaks.
  int ParseForDriver(const char* text, int64_t length);
  // The body run on the parse thread.
  int ParseScript();
  // Writes the error text to standard error and, when a file is given, to it
  // (after the banner, once per process).
  virtual void ReportError(FILE* messageFile);
  const char* GetErrorText() const { return m_szErrorText; }

  // Makes the object's expression space (once; the parse calls it).
  void InitExpressions();
  CExprSpace* ExprSpace() { return m_pExprSpace.get(); }

  // ---- the record and the rows (the description is built through Record())
  CRecordDesc& Record() { return *m_pRecord; }
  const CRecordDesc& Record() const { return *m_pRecord; }
  CColumnList& Columns() { return *m_pColumns; }
  void SetFieldBufferSize(int32_t width);
  void SetTrailingBlankTable(const uint8_t table[256]);
  void SetNullString(const char* text, int32_t length);
  // The cutter's settings and scratch; once before rows are read.
  void FieldCutterInit();
  // One set of per-thread scratch buffers.
  std::unique_ptr<CCutScratch> NewCutScratch() const;
  char* CutRowFields(char* begin, char* end, CRowImage* row, CutStatus* status, CCutScratch& scratch);
  int ApplySkipIf(CEFamily* family, CRowImage* row);
  int ApplyFieldRules(CEFamily* family, CRowImage* row, CutStatus* status, CCutScratch& scratch);
  static const char* FindLineEnd(const char* begin, const char* end);
  // The rule switches: the preview rows and the skipped rows turn them off.
  void DisableRowFilters() { m_bRowFilters = false; }
  void EnableRowFilters() { m_bRowFilters = true; }
  void DisableSkipRowFilters() { m_bSkipRowFilters = false; }
  void EnableSkipRowFilters() { m_bSkipRowFilters = true; }
  // The COLUMN expressions' context (the parser sets it).
  void SetColumnExpressions(CEContext* context) { m_pColumnContext = context; }
  // False when an operand of the expressions cannot be computed; *failed,
  // when given, is then the first column whose expression reads it (0 when
  // none does).
  bool EvaluateRowColumns(CColumnRow& row, const CRowImage* image, int32_t* failed = nullptr);
  void EndRowColumns(CColumnRow& row);

  // Read after the parse.
  const ScriptSettings& Settings() const { return m_Settings; }
  ScriptSettings& EditSettings() { return m_Settings; }  // the grammar
  int64_t GetQueryPosition() const { return m_nQueryPosition; }
  const char* ScriptText() const { return m_pText; }
  int64_t ScriptTextLength() const { return m_nTextLength; }
  void SetQueryPosition(int64_t position) { m_nQueryPosition = position; }
  // EXECSQL's templates (null when not given).
  const CStatementTemplate* PrimaryStatement() const { return m_pPrimary.get(); }
  const CStatementTemplate* AlternateStatement() const { return m_pAlternate.get(); }
  void SetStatement(bool alternate, std::unique_ptr<CStatementTemplate> t, std::string text);
  int GetScriptType() const { return m_nScriptType; }
  int GetFirstSourceKind() const { return m_nFirstSourceKind; }
  int GetLookupCount() const { return m_nLookupCount; }
  uint32_t GetErrorCode() const { return m_nErrorCode; }
  int GetErrorRule() const { return m_nErrorRule; }
  int GetExpectedKind() const { return m_nExpectedKind; }
  int GetLastResult() const { return m_nLastResult; }
  const char* GetFieldSeparator() const { return m_szFieldSeparator; }
  bool CaseSensitiveNames() const { return m_bCaseSensitive; }

  // ---- the grammar's interface (used by the rule procedures)
  CScriptLex& Lex() { return *m_pLex; }
  // Rule procedure by number: 0, or kParseScannerError, kParseActionRefused,
  // kParseSyntaxError (recording the innermost failing rule), kParseBadRule.
  int ParseRule(int rule);
  // Expects a symbol of the kind: on match reads the next one.
  int Expect(int rule, int kind);
  // An action refuses the script with this message number and argument;
  // the names its message shows go into ErrorArgs first (the reported
  // symbol's text stands for an empty name).
  int Refuse(int number, int argument, bool previousSymbol = false);
  ActionErrorArgs& ErrorArgs() { return *m_pErrorArgs; }
  int SyntaxError(int rule, int expectedKind);
  void SetScriptType(int type) { m_nScriptType = type; }
  void SetFirstSourceKind(int kind) { m_nFirstSourceKind = kind; }
  void SetLookupCount(int n) { m_nLookupCount = n; }
  void SetParsingExpression(bool on) { m_bParsingExpression = on; }
  bool ParsingExpression() const { return m_bParsingExpression; }
  // What the rules of one parse share about its expressions.
  ExprParseState& ExprState() { return *m_pExprState; }
  // The LIBRARY and INIT sections' libraries, user functions and lookups.
  ScriptUserCode& UserCode() { return *m_pUserCode; }
  const ScriptUserCode& UserCode() const { return *m_pUserCode; }

 protected:
  // First: the libraries are unloaded after everything that calls them.
  std::unique_ptr<ScriptUserCode> m_pUserCode;
  std::unique_ptr<CScriptLex> m_pLex;
  std::unique_ptr<ActionErrorArgs> m_pErrorArgs;
  std::unique_ptr<CExprSpace> m_pExprSpace;
  FILE* m_pMessageFile = nullptr;
  char m_szFieldSeparator[256] = {};
  bool m_bCaseSensitive = false;
  bool m_bStreamSource = false;
  bool m_bInteractiveLogin = true;
  int32_t m_nCutterBufferSize = 0;
  int m_nCaseConversion = 0;
  int m_nTrimLeading = 0;
  int m_nUnprintable = 0;

  uint32_t m_nErrorCode = 0;
  bool m_bPreviousSymbol = false;
  int m_nErrorRule = 0;
  int m_nExpectedKind = 0;
  int m_nLastResult = 0;
  char m_szErrorText[kErrorTextSize] = {};

  int m_nScriptType = 0;
  int m_nFirstSourceKind = 0;
  int m_nLookupCount = 0;
  bool m_bParsingExpression = false;
  int64_t m_nQueryPosition = 0;

  std::unique_ptr<CRecordDesc> m_pRecord;
  std::unique_ptr<CColumnList> m_pColumns;
  std::unique_ptr<ExprParseState> m_pExprState;
  CEContext* m_pColumnContext = nullptr;
  bool m_bRowFilters = true;
  bool m_bSkipRowFilters = true;

  const char* m_pText = nullptr;
  int64_t m_nTextLength = 0;

  ScriptSettings m_Settings;
  std::unique_ptr<CStatementTemplate> m_pPrimary, m_pAlternate;
  std::string m_PrimaryText, m_AlternateText;

 private:
  void WriteErrorText(int result);
  int32_t FirstColumnReading(int32_t entry) const;
};

// ------------------------------------------------------------ user libraries
// What LibInit receives besides its text: the load's login (never logged).
struct UserConnection {
  char szUser[128];
  char szPassword[128];
  char szConnection[256];
  char szDatabase[256];
};
static_assert(sizeof(UserConnection) == 768);
// LibInit of every declared library that has one, in declaration order, with
// its INIT text (or none) and the connection (or none); false at the first
// that returns 0. Once, on one thread, before the first row.
bool InitUserLibraries(CSyntBlock& script, const UserConnection* connection);
// LibDone of every library that has one, in declaration order.
void DoneUserLibraries(CSyntBlock& script);

// The script driver's object: its ReportError prints nothing, the caller
// takes the text from GetErrorText.
class CScript : public CSyntBlock {
 public:
  CScript(const char* fieldSeparator, bool caseSensitiveNames);
  void ReportError(FILE* messageFile) override;
};

// ------------------------------------------------------------ ODBC import library
// The library that reads an ODBC source as record text (tyldodbc64): its
// exports, looked up in this order. Rows are column values separated by
// byte 127 and ended by a newline; a null value is the NULL indicator.
using TYLDODBC_ConnectFn = int (*)(const char* connection, const char* statement, int prompt);
using TYLDODBC_GetColsNumbFn = int (*)();
using TYLDODBC_GetColInfoFn = const char* (*)(int column);  // the column's name
using TYLDODBC_ImportInitFn = int (*)(int32_t bufferSize, const char* nullIndicator, int32_t length);
using TYLDODBC_ImportBufferFn = int32_t (*)(char* buffer, int32_t size, int32_t capacity);
using TYLDODBC_ImportDoneFn = void (*)();
using TYLDODBC_DisconnectFn = void (*)();
// Loads it once per process: 1, or -1 when it cannot be loaded, or the
// position (0 to 6) of a missing export in outIndex and 0.
int LoadOdbcLibrary(int* outIndex);
const char* OdbcExportName(int index);
// Tests: where the library is loaded from (null: next to the program,
// then the system's search).
void SetOdbcLibraryPath(const char* path);
int CallTYLDODBC_ImportInit(int32_t bufferSize, const char* nullIndicator, int32_t length);
int32_t CallTYLDODBC_ImportBuffer(char* buffer, int32_t size, int32_t capacity);
void CallTYLDODBC_ImportDone();
void CallTYLDODBC_Disconnect();
// The DSN file a DSNFILE name stands for: with a folder the name itself; a
// bare name through the registry value of that name under
// HKEY_LOCAL_MACHINE "SOFTWARE\ODBC\ODBC.INI", else in the file-DSN folder
// (odbcinst.ini's FileDSNPath, /etc/ODBCDataSources) with ".dsn" when it has
// no extension. Empty when that file does not exist.
std::string ResolveDsnFile(const std::string& name);

// ------------------------------------------------------------ script driver
// A data file read the way a control script describes it, one converted
// row at a time; one driver per process, called from one thread.
extern "C" {
struct SD_PARAMS {
  const char* pszFieldSeparator;  // also the null marker of numeric values (its first byte)
  const char* pszNullIndicator;   // null: the script's
  int32_t nCaseSensitive;
  FILE* pMessageFile;
  int32_t nUnprintable;     // 0 the cutter's default, 1 reject, 2 replace, 3 allow any
  int32_t nTrimLeading;
  int32_t nCaseConversion;  // 0 none, 1 lower, 2 upper
  int32_t nInteractiveLogin;
  int32_t nReadBufferSize;
  int32_t nIgnore;          // 0: the script's IGNORE
  int32_t nSkip;            // 0: the script's SKIP
  int32_t nProcess;         // negative: the script's PROCESS, else all rows
  int32_t nOdbcBufferRows;
  int32_t nColumnMode;      // 1 the COLUMN values, 0 the RECORD fields
};
static_assert(sizeof(SD_PARAMS) == 72 && offsetof(SD_PARAMS, pszNullIndicator) == 8 &&
              offsetof(SD_PARAMS, nCaseSensitive) == 16 && offsetof(SD_PARAMS, pMessageFile) == 24 &&
              offsetof(SD_PARAMS, nUnprintable) == 32 && offsetof(SD_PARAMS, nInteractiveLogin) == 44 &&
              offsetof(SD_PARAMS, nReadBufferSize) == 48 && offsetof(SD_PARAMS, nProcess) == 60 &&
              offsetof(SD_PARAMS, nColumnMode) == 68);
struct SD_COLUMN {
  const char* pszName;
  int32_t nType;  // 1 text, 2 integer, 3 float
  const char* pData;
  int32_t nLength;
};
static_assert(sizeof(SD_COLUMN) == 32 && offsetof(SD_COLUMN, nType) == 8 && offsetof(SD_COLUMN, pData) == 16 &&
              offsetof(SD_COLUMN, nLength) == 24);
// 0 or 100 (a driver exists), 101 and 102 (the script file), 103 (the
// script's error), 106 (the ODBC import), 107 (no input), 108 (IGNORE),
// 114 (SKIP not below PROCESS), 115 (IGNORE with several files), 122
// (a LibInit refused), or the status of the last row skipped.
int sdInit(const char* scriptPath, const SD_PARAMS* params);
SD_COLUMN* sdGetColumns(int32_t* count);
// 0 a row, 107 to 110 the end (repeated by every later call), 111 to 113 a
// rejected row, 117 to 121 a column that failed, when the last row to
// process was not delivered.
int sdGetRow();
// The script's result; the error text into buffer (16,384 bytes).
int sdGetScriptError(char* buffer);
void sdDone();
}

// ------------------------------------------------------------ lookups
// The loader's connection for TABLE and SQL lookup sources: prepare,
// describe, execute, fetch (one row: 1, the end: 0, negative an error;
// values as text, a null by its flag) and close the query. The driver sets
// it; without it a server source fails with 113.
struct LookupServerColumn {
  std::string name;
  int clientType = 0;
  int32_t length = 0;
  int32_t precision = 0, scale = 0;
};
class LookupServerCalls {
 public:
  virtual ~LookupServerCalls() = default;
  virtual int Prepare(const char* sql) = 0;
  virtual int Describe(std::vector<LookupServerColumn>* columns) = 0;
  virtual int64_t Execute() = 0;
  virtual int Fetch(std::vector<std::string>* values, std::vector<bool>* nulls) = 0;
  virtual void Qend() = 0;
};
void SetLookupServerCalls(LookupServerCalls* calls);
// The text length a server column is fetched and stored with.
int32_t LookupFetchLength(const LookupServerColumn& column);
// Chooses the lookup directory (the first existing folder of the
// semicolon-separated list, else its last entry) and loads every lookup the
// script calls; 0 or the message code of the first failure (printed).
int LoadLookUp(CSyntBlock& script, const char* directoryList);
std::string GetLookupDirectory();
// Whether a loaded lookup's store is in memory (else in its file).
bool LookupInMemory(const CSyntBlock& script, const char* name);

// ------------------------------------------------------------ hand-over
// The loader's input settings that a parsed script fills. Command-line
// values are set before ApplyScriptToLoader; -1 (or nullGiven false) means
// the command line gave none.
struct LoaderInput {
  std::string name;
  KeySlot key;
  FILE* badFile = nullptr;  // shared by every input; owned by the record
  int64_t position = -1;
};
struct LoaderInputSettings {
  ~LoaderInputSettings();
  int operation = 0;
  std::string scriptFile;  // the preset name of the first input
  std::string dsn;
  std::vector<LoaderInput> inputs;
  int32_t inputCount = 0;
  int32_t current = -1;
  std::string badFileName;
  FILE* badFile = nullptr;
  std::string kvfExportFile;
  std::string ddlFile;
  int cryptoLevel = -1;
  KeySlot firstKey;
  int loadFlag = 0;
  bool pipeMode = false;
  bool singleReader = false;
  bool stdinMode = false;
  int32_t fixedLength = 0;
  bool fixedKnown = false;
  bool csv = false;
  int32_t ignore = -1, skip = -1, process = -1, maxErr = -1, errInc = -1;  // -i -s -p -m -v
  int selfRef = -1;
  bool nullGiven = false;  // -n
  std::string nullIndicator;
  int64_t delimiterTotal = 0;
  std::vector<uint32_t> exportMap;  // ends with 255
  int32_t inputBufferSize = 0;      // -f
};
// The loader's operation code of a script type (0 for none).
int LoaderOperation(int scriptType);
// The inputs with their key slots and the shared rejected-rows file.
void CreateInputFileList(const CSyntBlock& script, LoaderInputSettings& loader);
// The script's settings where the command line gave none; -n is decoded and
// set on the script object.
void ApplyScriptToLoader(CSyntBlock& script, LoaderInputSettings& loader);
// EXPORT's record map: the layout program with skips dropped, ended by 255.
void BuildLoaderColumnMap(const CSyntBlock& script, LoaderInputSettings& loader);

// ------------------------------------------------------------ input sources
// A valid pipe name: "\\.\pipe\" (any case), at least one character after
// it, shorter than 260, no control byte, blank, quote, * / : < > ? \ |, byte
// 127 or above, at most one point.
bool IsPipeName(const char* text);
// The protected targets; the whole name normalised (an unquoted part in
// upper case, a quoted one as written without its quotes).
bool IsSystemTable(const char* name);
// The hexadecimal NULL indicator form ("0x..." or "\x..."): text is
// rewritten in place (lower-case digits made upper case) and, when decoded,
// replaced by its bytes up to the first zero byte; *length is updated.
void DecodeNullIndicator(char* text, int32_t* length);
// The offset just behind the count-th occurrence of the text in the file's
// first count x (length + 16,613,376) bytes (behind the last found; 0 none).
int64_t HeaderSkipLength(const char* path, const char* text, int32_t length, int32_t count);
// The CSV header row of a file (null path: standard input): its field count
// (0 on failure), the names appended when collecting.
int32_t ReadCsvHeaderRow(const char* path, const std::string& fieldSeparator,
                         const std::string& recordSeparator, bool collect,
                         std::vector<std::string>* names);

}  // namespace loader
