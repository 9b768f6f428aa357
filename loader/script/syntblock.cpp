// The script object and its parse driver.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "loader/script/expr.h"
#include "loader/script/grammar.h"
#include "loader/script/lexer.h"
#include "loader/script/messages.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/userlib.h"

namespace loader {
namespace {

constexpr size_t kParseStack = 0x4000000;  // 64 MiB: the list rules recurse per element

// Indexed by script type, so the type that HeadType returns is also the slot. A null slot makes
// ParseRule answer kParseBadRule. The entries are atomic because the parse thread reads them while
// another thread may be storing a procedure.
std::atomic<StatementProc> g_Statements[8] = {
    nullptr,
    ParseImportStatement,
    ParseExportStatement,
    ParseExecSqlStatement,
    ParseOdbcImportStatement,
    nullptr,
    ParseKvfImportStatement,
    ParseKvfExportStatement,
};
// Forces the failure path of StartScriptParsing. It is tested ahead of threads.Start, so no thread
// is created while it is set.
std::atomic<bool> g_FailThreadStart{false};

struct ParseCall {
  CSyntBlock* block;
  int result;
};

void ParseThreadMain(void* arg) {
  auto* call = static_cast<ParseCall*>(arg);
  call->result = call->block->ParseScript();
}

// The statement heads and the script types they set.
int HeadType(int kind) {
  switch (kind) {
    case kKwImport: return kScriptImport;
    case kKwExport: return kScriptExport;
    case kKwExecSql: return kScriptExecSql;
    case kKwOdbcImport: return kScriptOdbcImport;
    case kKwKvfImport: return kScriptKvfImport;
    case kKwKvfExport: return kScriptKvfExport;
    // 0 is no script type; ParseRule turns it into a syntax error.
    default: return 0;
  }
}

}  // namespace

void SetStatementProc(int scriptType, StatementProc proc) {
  if (scriptType > 0 && scriptType < 8) g_Statements[scriptType] = proc;
}

StatementProc GetStatementProc(int scriptType) {
  return scriptType > 0 && scriptType < 8 ? g_Statements[scriptType].load() : nullptr;
}

void RestoreStatementProcs() {
  SetStatementProc(kScriptImport, ParseImportStatement);
  SetStatementProc(kScriptExport, ParseExportStatement);
  SetStatementProc(kScriptExecSql, ParseExecSqlStatement);
  SetStatementProc(kScriptOdbcImport, ParseOdbcImportStatement);
  SetStatementProc(kScriptKvfImport, ParseKvfImportStatement);
  SetStatementProc(kScriptKvfExport, ParseKvfExportStatement);
}

void CSyntBlock::SetStatement(bool alternate, std::unique_ptr<CStatementTemplate> t, std::string text) {
  std::string& kept = alternate ? m_AlternateText : m_PrimaryText;
  // The text moves into the object before its address is taken, because pText has to point at the
  // string that lives on. A later call for the same side replaces that string and the template
  // together.
  kept = std::move(text);
  t->pText = kept.c_str();
  t->nTextLength = static_cast<int32_t>(kept.size());
  (alternate ? m_pAlternate : m_pPrimary) = std::move(t);
}

void SetParseThreadStartFailure(bool fail) { g_FailThreadStart = fail; }

// ------------------------------------------------------------ construction

CSyntBlock::CSyntBlock(const char* fieldSeparator, bool caseSensitiveNames, FILE* messageFile)
    : m_pUserCode(std::make_unique<ScriptUserCode>()),
      m_pLex(std::make_unique<CScriptLex>()),
      m_pErrorArgs(std::make_unique<ActionErrorArgs>()),
      m_pMessageFile(messageFile),
      m_bCaseSensitive(caseSensitiveNames),
      m_pRecord(std::make_unique<CRecordDesc>(caseSensitiveNames)),
      m_pColumns(std::make_unique<CColumnList>(caseSensitiveNames)),
      m_pExprState(std::make_unique<ExprParseState>()) {
  // snprintf cuts a separator that is too long and still ends it with a zero byte; null becomes an
  // empty string.
  snprintf(m_szFieldSeparator, sizeof m_szFieldSeparator, "%s", fieldSeparator ? fieldSeparator : "");
}

CSyntBlock::~CSyntBlock() = default;

void CSyntBlock::InitExpressions() {
  if (!m_pExprSpace) m_pExprSpace = std::make_unique<CExprSpace>();
}

CScript::CScript(const char* fieldSeparator, bool caseSensitiveNames)
    : CSyntBlock(fieldSeparator, caseSensitiveNames, nullptr) {}

// Prints nothing; the message stays in m_szErrorText for the caller to fetch.
void CScript::ReportError(FILE*) {}

// ------------------------------------------------------------ parse

int CSyntBlock::StartScriptParsing(const char* text, int64_t length, int64_t* queryPosition) {
  m_pText = text;
  m_nTextLength = length;
  InitExpressions();
  m_pLex->Init(text, length);
  ParseCall call{this, 0};
  CThreadMan threads;
  // On this path ParseScript does not run, so the error text and the last result keep their
  // earlier values.
  if (g_FailThreadStart || !threads.Start(ParseThreadMain, &call, "Parse", kParseStack)) {
    fputs("\nCannot start script parsing thread.\n", stdout);
    fflush(stdout);
    return kParseThreadFailed;
  }
  // The parse thread writes into call, which lives on this stack, so the wait has to come before
  // call.result is read and before the function returns.
  threads.WaitForAll();
  if (call.result == kParseOk && queryPosition) *queryPosition = m_nQueryPosition;
  return call.result;
}

int CSyntBlock::ParseScript() {
  // Error state from an earlier parse is cleared first. A stale m_nErrorRule would stick, since
  // later code sets it only while it is 0.
  m_nErrorCode = 0;
  *m_pErrorArgs = ActionErrorArgs{};
  m_bPreviousSymbol = false;
  m_nErrorRule = 0;
  m_nExpectedKind = 0;
  m_nFirstSourceKind = 0;
  m_bParsingExpression = false;
  m_pExprState = std::make_unique<ExprParseState>();
  // Rule 1 looks at the current symbol without advancing, so a scanner error left by Init has to
  // be caught before it.
  int result = m_pLex->LexError() ? kParseScannerError : ParseRule(1);
  if (result != kParseOk) {
    WriteErrorText(result);
    ReportError(m_pMessageFile);
  }
  m_nLastResult = result;
  return result;
}

int CSyntBlock::ParseRule(int rule) {
  int result;
  switch (rule) {
    case 1: {
      // A script is one statement; its head picks the form.
      int type = HeadType(m_pLex->Kind());
      if (!type) return SyntaxError(1, 0);
      // Stored before the procedure lookup, so the message file banner can say IMPORTING even when
      // the slot is null.
      m_nScriptType = type;
      StatementProc proc = GetStatementProc(type);
      if (!proc) return kParseBadRule;  // the statement's rules are not part of this build
      // The expected kind is the current one, so this cannot fail as a syntax error. It steps past
      // the head and passes on a scanner error from the next symbol.
      result = Expect(1, m_pLex->Kind());
      if (result == kParseOk) result = proc(*this);
      break;
    }
    default:
      result = ParseStatementRule(*this, rule);
      if (result == kParseBadRule) return result;
      break;
  }
  // The first rule noted stays, so when nested rules unwind with an error the innermost one is
  // reported.
  if ((result == kParseScannerError || result == kParseActionRefused ||
       result == kParseSyntaxError) &&
      m_nErrorRule == 0)
    m_nErrorRule = rule;
  return result;
}

int CSyntBlock::Expect(int rule, int kind) {
  m_nExpectedKind = kind;
  if (m_pLex->Kind() != kind) return SyntaxError(rule, kind);
  // Cleared once the symbol matches, so a later error does not name an expectation already met.
  m_nExpectedKind = 0;
  if (m_pLex->Advance() != 0) {
    if (m_nErrorRule == 0) m_nErrorRule = rule;
    return kParseScannerError;
  }
  return kParseOk;
}

int CSyntBlock::SyntaxError(int rule, int expectedKind) {
  m_nExpectedKind = expectedKind;
  if (m_nErrorRule == 0) m_nErrorRule = rule;
  return kParseSyntaxError;
}

int CSyntBlock::Refuse(int number, int argument, bool previousSymbol) {
  m_nErrorCode = MakeErrorCode(number, argument);
  m_bPreviousSymbol = previousSymbol;
  return kParseActionRefused;
}

void CSyntBlock::WriteErrorText(int result) {
  CScriptLex& lex = *m_pLex;
  int kind = m_bPreviousSymbol ? lex.PrevKind() : lex.Kind();
  const char* text = m_bPreviousSymbol ? lex.PrevText() : lex.Text();
  int line = m_bPreviousSymbol ? lex.PrevLine() : lex.SymbolLine();
  switch (result) {
    case kParseScannerError:
      FormatScannerMessage(m_szErrorText, sizeof m_szErrorText, lex.LexError(), lex.Kind(),
                           lex.Text(), lex.SymbolLine());
      break;
    case kParseActionRefused: {
      // Works on a copy, so the symbol text used as a fallback name is not left behind in
      // m_pErrorArgs.
      ActionErrorArgs args = *m_pErrorArgs;
      if (!args.name || !*args.name) args.name = text;
      FormatActionMessage(m_szErrorText, sizeof m_szErrorText, m_nErrorCode, args, line);
      break;
    }
    case kParseSyntaxError: {
      SyntaxContext c;
      c.rule = m_nErrorRule;
      c.expected = m_nExpectedKind;
      c.kind = kind;
      c.text = text;
      c.line = line;
      c.parsingExpression = m_bParsingExpression;
      FormatSyntaxMessage(m_szErrorText, sizeof m_szErrorText, c);
      break;
    }
    default:
      // kParseBadRule ends here, for example after an IMPORT head whose slot is null.
      FormatTyldError(m_szErrorText, sizeof m_szErrorText, MakeErrorCode(30, 0),
                      "Unknown program error during parsing.\n");
      break;
  }
}

void CSyntBlock::ReportError(FILE* messageFile) {
  fputs(m_szErrorText, stderr);
  fflush(stderr);
  if (!messageFile) return;
  // Asked after the null check, so an object without a message file does not use up the banner.
  if (TakeMessageFileBanner()) {
    char when[32] = "";
    if (!CTimeText(static_cast<int64_t>(time(nullptr)), when)) when[0] = 0;
    fprintf(messageFile, "\n==========================================\n\n%sPORTING DATA on %s",
            m_nScriptType == kScriptImport ? "IM" : "EX", when);
  }
  fputs(m_szErrorText, messageFile);
  fflush(messageFile);
}

int CSyntBlock::ParseForDriver(const char* text, int64_t length) {
  // A failed thread start writes no message, so an old one is dropped first.
  m_szErrorText[0] = 0;
  int result = StartScriptParsing(text, length);
  if (result == kParseOk) {
    int number = 0;
    const char* message = nullptr;
    // The first check that matches decides: an IMPORT from a pipe with two lookups gives
    // kDriverPipeSource, not kDriverHasLookup.
    if (m_nScriptType != kScriptImport && m_nScriptType != kScriptOdbcImport) {
      number = 256;
      message = "Invalid script operation. Only IMPORT and ODBCIMPORT allowed.";
      result = kDriverNotImport;
    } else if (m_nFirstSourceKind == kSourcePipe) {
      number = 768;
      message = "Cannot read from pipe.";
      result = kDriverPipeSource;
    } else if (m_nLookupCount > 0) {
      number = 512;
      message = "Cannot access the script containing LookUp function.";
      result = kDriverHasLookup;
    }
    if (message) {
      FormatTyldError(m_szErrorText, sizeof m_szErrorText, MakeErrorCode(number, 0), "%s", message);
      ReportError(nullptr);
    }
  }
  // Trailing carriage returns and line feeds are cut, so the text ends at its full stop; an empty
  // text stops the loop at n = 0.
  size_t n = strlen(m_szErrorText);
  while (n > 0 && (m_szErrorText[n - 1] == '\r' || m_szErrorText[n - 1] == '\n')) m_szErrorText[--n] = 0;
  return result;
}

}  // namespace loader
