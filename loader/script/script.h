// The loader's control-script language: the script text with its includes,
// the script object and its parse driver, the parse results and error texts.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <memory>

#include "loader/base/base.h"

namespace loader {

class CScriptLex;
struct ActionErrorArgs;
class CExprSpace;
class CSyntBlock;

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
  friend int32_t ScriptGlobalRowCounterAdd(CEFamily* family, int32_t n);
};

// The calling thread's family of the script's expressions, created on first
// use (InitExpressions must have run).
CEFamily* GetThreadFamily(CSyntBlock& script);
// Adds n to the family's record number; returns the sum.
int32_t ScriptRowCounterAdd(CEFamily* family, int32_t n);
// The process-wide record counter shared by all reading threads: set to
// start - 1; an add is atomic, stores the sum it produced as the family's
// record number and returns it.
void InitRecordCounter(int32_t start);
int32_t ScriptGlobalRowCounterAdd(CEFamily* family, int32_t n);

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

  // Read after the parse.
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

 protected:
  std::unique_ptr<CScriptLex> m_pLex;
  std::unique_ptr<ActionErrorArgs> m_pErrorArgs;
  std::unique_ptr<CExprSpace> m_pExprSpace;
  FILE* m_pMessageFile = nullptr;
  char m_szFieldSeparator[256] = {};
  bool m_bCaseSensitive = false;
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

  const char* m_pText = nullptr;
  int64_t m_nTextLength = 0;

 private:
  void WriteErrorText(int result);
};

// The script driver's object: its ReportError prints nothing, the caller
// takes the text from GetErrorText.
class CScript : public CSyntBlock {
 public:
  CScript(const char* fieldSeparator, bool caseSensitiveNames);
  void ReportError(FILE* messageFile) override;
};

}  // namespace loader
