/*
 * Checks import scripts, expressions and pictures, and keeps the contents of the last accepted
 * script for later questions. CheckScript loads a file, parses it with the loader's own parser and
 * has Fill copy the settings, definitions, fields and columns into a fixed-size result, which
 * replaces g_Result only if everything fits. The GetScript functions read g_Result through member
 * pointers, so they describe the last script that passed, even after a later one has failed.
 * CheckExpr and CheckPict neither read nor change that result.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loader/script/grammar.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "tasks/scriptgram/ExpParser.h"
#include "tasks/scriptgram/scriptgram.h"

namespace {

// Bounds the writes to the caller's error buffer, which therefore has to be at least this large.
constexpr size_t kErrorTextSize = 10240;

// The settings of the last accepted script. Made afresh by each check and
// swapped in only when the check succeeds, so a failed one leaves the last.
struct ScriptCheckResult {
  int32_t nType = 0;
  // The extra byte is for the closing zero, so a text of exactly kScriptFilesListSize characters
  // still fits.
  char szFiles[kScriptFilesListSize + 1] = {};
  int32_t nMaxErr = 0, nErrInc = 0, nSelfRef = 0, nSkipBytes = 0, nSkipRows = 0, nProcRows = 0;
  char szNulStr[kScriptNulStrSize + 1] = {};
  int32_t nTypes = 0, nVars = 0, nFields = 0, nColumns = 0;
  ScriptTypeInfo types[kScriptMaxTypes] = {};
  ScriptVarInfo vars[kScriptMaxVars] = {};
  ScriptFieldInfo fields[kScriptMaxFields] = {};
  char szSkipIf[kScriptSkipIfSize + 1] = {};
  char szTable[kScriptTableNameSize + 1] = {};
  ScriptColumnInfo columns[kScriptMaxColumns] = {};
};

// Null before the first accepted script: the accessors answer 0 or "".
std::unique_ptr<ScriptCheckResult> g_Result;

void WriteError(char* buffer, const char* format, const char* argument) {
  if (buffer != nullptr) std::snprintf(buffer, kErrorTextSize, format, argument);
}

// Copies a text into a field of `size` bytes; false (naming what) when it
// does not fit.
class CFiller {
 public:
  bool Put(char* target, size_t size, const std::string& text, const char* what) {
    // The closing zero needs a byte too: a field of 5 bytes takes 4 characters. A text that is too
    // long leaves the target as it was, and the first failure keeps its name for the message.
    if (text.size() >= size) {
      if (m_Failed.empty()) m_Failed = what;
      return false;
    }
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = 0;
    return true;
  }
  bool Count(size_t n, size_t limit, const char* what) {
    // A count equal to the limit still fits, since these are numbers of entries and need no
    // closing zero.
    if (n <= limit) return true;
    if (m_Failed.empty()) m_Failed = what;
    return false;
  }
  const std::string& Failed() const { return m_Failed; }

 private:
  std::string m_Failed;
};

// An absent optional expression, such as a field without NULLIF, becomes an empty text.
std::string SourceOf(const loader::CFieldExp* e) { return e != nullptr ? e->SourceText() : ""; }

// Put and Count stand to the left of "&& ok" so that they run even after an earlier failure. The
// target is a fresh result, and the caller throws it away when this returns false.
bool Fill(loader::CSyntBlock& script, ScriptCheckResult& out, CFiller& f) {
  const loader::ScriptSettings& s = script.Settings();
  const loader::ExprParseState& ex = script.ExprState();
  loader::CRecordDesc& record = script.Record();
  loader::CColumnList& columns = script.Columns();
  out.nType = 1;
  std::string files = s.firstDataFile;
  // Two files a.csv and b.csv become "a.csv|b.csv".
  for (const loader::InputName& in : s.further) files += "|" + in.name;
  bool ok = f.Put(out.szFiles, sizeof out.szFiles, files, "the file list");
  out.nMaxErr = s.maxErr;
  out.nErrInc = s.errInc;
  out.nSelfRef = s.selfRef ? 1 : 0;
  out.nSkipBytes = s.ignore;
  out.nSkipRows = s.skip;
  out.nProcRows = s.process;
  ok = f.Put(out.szNulStr, sizeof out.szNulStr, s.nullIndicator, "the NULL text") && ok;

  ok = f.Count(ex.types.size(), kScriptMaxTypes, "TYPE definitions") && ok;
  ok = f.Count(ex.variables.size(), kScriptMaxVars, "VAR definitions") && ok;
  ok = f.Count(static_cast<size_t>(record.FieldCount()), kScriptMaxFields, "RECORD fields") && ok;
  ok = f.Count(static_cast<size_t>(columns.Count()), kScriptMaxColumns, "TABLE columns") && ok;
  // Has to come before the loops below, which index the fixed arrays with these counts.
  if (!ok) return false;
  // Most recently defined first.
  for (size_t i = 0; i < ex.types.size(); ++i) {
    // With three types, i = 0 reads element 2 and i = 2 reads element 0. The variables below are
    // copied in the order their list holds them.
    const auto& t = ex.types[ex.types.size() - 1 - i];
    ScriptTypeInfo& info = out.types[i];
    ok = f.Put(info.szName, sizeof info.szName, t.first, "a TYPE name") && ok;
    info.nType = static_cast<int32_t>(t.second);
  }
  out.nTypes = static_cast<int32_t>(ex.types.size());
  for (size_t i = 0; i < ex.variables.size(); ++i) {
    ScriptVarInfo& info = out.vars[i];
    ok = f.Put(info.szName, sizeof info.szName, ex.variables[i].first, "a VAR name") && ok;
    const loader::CEExpOpr* v = ex.variables[i].second;
    ok = f.Put(info.szExpression, sizeof info.szExpression, SourceOf(v != nullptr ? v->Expression() : nullptr),
               "a VAR expression") &&
         ok;
  }
  out.nVars = static_cast<int32_t>(ex.variables.size());
  for (int32_t i = 0; i < record.FieldCount(); ++i) {
    const loader::CRecordField* rf = record.Field(i);
    ScriptFieldInfo& info = out.fields[i];
    ok = f.Put(info.szName, sizeof info.szName, rf->name, "a field name") && ok;
    // A sub-field is described by its base field's ordinal and its place within that field; other
    // fields get their own position, length and delimiters. The members of the form not used stay
    // zero or empty from the initialisation.
    if (rf->bSubField && rf->pBase != nullptr) {
      info.nKind = 2;
      info.nBase = rf->pBase->nOrdinal;
      info.nBasePos = rf->nStart;
      info.nBaseLen = rf->nLength;
    } else {
      info.nKind = 1;
      info.nPos = rf->nStart;
      info.nLen = rf->nLength;
      ok = f.Put(info.szDelim1, sizeof info.szDelim1, rf->lead, "a field delimiter") && ok;
      ok = f.Put(info.szDelim2, sizeof info.szDelim2, rf->trail, "a field delimiter") && ok;
    }
    ok = f.Put(info.szNullIf, sizeof info.szNullIf, SourceOf(rf->pNullIf), "a NULLIF expression") && ok;
    ok = f.Put(info.szMissingIf, sizeof info.szMissingIf, SourceOf(rf->pMissingIf), "a MISSINGIF expression") && ok;
    ok = f.Put(info.szPicture, sizeof info.szPicture, rf->pictureText, "a PICTURE") && ok;
  }
  out.nFields = record.FieldCount();
  std::string skipIf;
  // Conditions are joined by ";", and within one its text and its expression by "|": X with a and
  // Y with b give "X|a;Y|b".
  for (size_t i = 0; i < ex.skipIfs.size(); ++i) {
    if (i > 0) skipIf += ";";
    skipIf += ex.skipIfs[i].second + "|" + SourceOf(ex.skipIfs[i].first);
  }
  ok = f.Put(out.szSkipIf, sizeof out.szSkipIf, skipIf, "the SKIPIF conditions") && ok;
  ok = f.Put(out.szTable, sizeof out.szTable, columns.TableName(), "the TABLE name") && ok;
  for (int32_t i = 0; i < columns.Count(); ++i) {
    const loader::CScriptColumn* c = columns.Column(i);
    ScriptColumnInfo& info = out.columns[i];
    ok = f.Put(info.szName, sizeof info.szName, c->Name(), "a column name") && ok;
    std::string text;
    // A column's own expression comes first, then the name of the field it refers to. An ordinal
    // outside the record leaves the text empty.
    if (c->Expression() != nullptr) text = c->Expression()->SourceText();
    else if (c->FieldOrdinal() >= 0 && c->FieldOrdinal() < record.FieldCount())
      text = record.Field(c->FieldOrdinal())->name;
    ok = f.Put(info.szExpression, sizeof info.szExpression, text, "a column expression") && ok;
  }
  out.nColumns = columns.Count();
  return ok;
}

// Serves the refusal message in CheckScript, which handles the two accepted import types before it
// gets here.
const char* OperationName(int type) {
  switch (type) {
    case loader::kScriptExport: return "EXPORT";
    case loader::kScriptExecSql: return "EXECSQL";
    case loader::kScriptKvfImport: return "KVFIMPORT";
    case loader::kScriptKvfExport: return "KVFEXPORT";
    default: return "UNKNOWN";
  }
}

// Copies the closing zero as well. No size is passed, so the buffer has to be as large as the
// matching member of ScriptCheckResult.
void CopyText(char* buffer, const char* text) {
  if (buffer != nullptr) std::memcpy(buffer, text, std::strlen(text) + 1);
}

template <typename T>
int Int(T ScriptCheckResult::*member) {
  // The member pointer lets one template serve all the numeric accessors, with the test for a
  // missing result in a single place.
  return g_Result != nullptr ? (*g_Result).*member : 0;
}
template <size_t N>
void Text(char (ScriptCheckResult::*member)[N], char* buffer) {
  CopyText(buffer, g_Result != nullptr ? (*g_Result).*member : "");
}
template <typename Info, size_t N>
void Entry(Info (ScriptCheckResult::*member)[N], int index, Info* info) {
  // The index counts from zero. Slots of the array past the stored amount hold zeros and empty
  // texts, the same as the answer without a result.
  if (g_Result != nullptr) *info = ((*g_Result).*member)[index];
  else *info = Info{};
}

}  // namespace

extern "C" {

int CheckScript(const char* path, const char* sourceName, int caseSensitive, char* errorText) {
  if (errorText != nullptr) errorText[0] = 0;
  // Gives the messages below a valid text to print for the path.
  if (path == nullptr) path = "";
  if (loader::LoadScriptText(path) != loader::kScriptTextDone) {
    WriteError(errorText, "Script file %s opening error.\n", path);
    return 0;
  }
  // One byte more than the length, filled with zero, so the text is terminated however much is
  // copied. The length and the copy refer to the script that LoadScriptText has just read, so this
  // order matters.
  std::vector<char> text(static_cast<size_t>(loader::GetScriptTextLength()) + 1, 0);
  const int64_t read = loader::CopyScriptText(text.data());
  // An empty file ends here too and is answered as a reading error.
  if (read <= 0) {
    WriteError(errorText, "Script file %s reading error.\n", path);
    return 0;
  }
  // The script driver's block: reporting prints nothing.
  auto script = std::make_unique<loader::CScript>(sourceName != nullptr ? sourceName : "", caseSensitive != 0);
  script->SetMessageFile(nullptr);
  script->SetInteractiveOdbcLogin(false);
  int result = 0;
  if (script->StartScriptParsing(text.data(), read) != loader::kParseOk) {
    // The parser's text goes in as an argument, not as the format, so a percent sign in it is
    // printed as it stands.
    WriteError(errorText, "%s", script->GetErrorText());
  } else if (script->GetScriptType() == loader::kScriptImport ||
             script->GetScriptType() == loader::kScriptOdbcImport) {
    // Made on the heap because the full arrays are part of the object. It becomes g_Result only
    // after Fill succeeds; otherwise it is freed and the earlier result stays.
    auto fresh = std::make_unique<ScriptCheckResult>();
    CFiller filler;
    if (Fill(*script, *fresh, filler)) {
      g_Result = std::move(fresh);
      result = 1;
    } else if (errorText != nullptr) {
      // Written directly because this message has two arguments and WriteError takes one.
      std::snprintf(errorText, kErrorTextSize, "Script file %s exceeds what a check can hold (%s).\n", path,
                    filler.Failed().c_str());
    }
  } else {
    WriteError(errorText, "%s operation not supported. IMPORT expected.\n", OperationName(script->GetScriptType()));
  }
  // Parsing an ODBC import opened it.
  if (script->GetScriptType() == loader::kScriptOdbcImport) loader::CallTYLDODBC_ImportDone();
  return result;
}

// Returns 1 for a well-formed expression and leaves both outputs untouched then. A null or empty
// expression gives 0.
int CheckExpr(const char* expression, int* errorPosition, int* errorLength) {
  CExpParser parser(expression);
  return parser.Check(errorPosition, errorLength) ? 1 : 0;
}

int CheckPict(const char* picture) {
  if (picture == nullptr) return 0;
  const char* p = picture;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool alternative = false;
  // The mark counts only as the first character after the blanks: "  ~9" compiles "9" with the
  // alternative flag set. It is removed before compiling.
  if (*p == '~') {
    alternative = true;
    ++p;
  }
  // Needed to receive the compiled form, which is dropped; the answer is just whether compiling
  // succeeded.
  loader::CPicture compiled;
  return loader::CompilePicture(p, static_cast<int32_t>(std::strlen(p)), alternative, &compiled) ? 1 : 0;
}

// 1 once a script has been accepted and 0 before that, which tells an empty answer of the other
// accessors from a missing result.
int GetScriptType() { return Int(&ScriptCheckResult::nType); }
void GetScriptFilesList(char* buffer) { Text(&ScriptCheckResult::szFiles, buffer); }
int GetScriptMaxErr() { return Int(&ScriptCheckResult::nMaxErr); }
int GetScriptErrInc() { return Int(&ScriptCheckResult::nErrInc); }
int GetScriptSelfRef() { return Int(&ScriptCheckResult::nSelfRef); }
int GetScriptSkipBytes() { return Int(&ScriptCheckResult::nSkipBytes); }
int GetScriptSkipRows() { return Int(&ScriptCheckResult::nSkipRows); }
int GetScriptProcRows() { return Int(&ScriptCheckResult::nProcRows); }
void GetScriptNulStr(char* buffer) { Text(&ScriptCheckResult::szNulStr, buffer); }
int GetScriptTypesAmount() { return Int(&ScriptCheckResult::nTypes); }
int GetScriptVarsAmount() { return Int(&ScriptCheckResult::nVars); }
int GetScriptFieldsAmount() { return Int(&ScriptCheckResult::nFields); }
int GetScriptColumnsAmount() { return Int(&ScriptCheckResult::nColumns); }
void GetScriptTypeInfo(int index, ScriptTypeInfo* info) { Entry(&ScriptCheckResult::types, index, info); }
void GetScriptVarInfo(int index, ScriptVarInfo* info) { Entry(&ScriptCheckResult::vars, index, info); }
void GetScriptFieldInfo(int index, ScriptFieldInfo* info) { Entry(&ScriptCheckResult::fields, index, info); }
void GetScriptColumnInfo(int index, ScriptColumnInfo* info) { Entry(&ScriptCheckResult::columns, index, info); }
void GetScriptSkipIfStr(char* buffer) { Text(&ScriptCheckResult::szSkipIf, buffer); }
void GetScriptTableName(char* buffer) { Text(&ScriptCheckResult::szTable, buffer); }

}  // extern "C"
