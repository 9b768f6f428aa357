// The parsed control script handed to the loader: operation, inputs, the
// script's settings where the command line gave none.
#include <string.h>

#include <new>

#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {

int32_t InitScriptModule() {
  SetAbortOnNoMemory(true);
  // operator new does not tell its handler the size it wanted.
  std::set_new_handler([] {
    // The size is given as 0. A new handler that returns makes operator new try again, so the
    // throw below is needed to end that loop should the report return.
    ReportNoMemory(0);
    throw std::bad_alloc();
  });
  return 0;
}

// Parses the script text from m_nParsePos on and copies its results into the loader. Returns 102
// when the parse fails, with m_pScript left null; -1 when the script's libraries are not accepted,
// with the new script installed all the same; else 0.
int32_t ParseLoaderScript(CDataLoader& l) {
  // The reader reads through the old script.
  if (l.m_pReader && l.m_pPreviewRows == l.m_pReader.get()) l.m_pPreviewRows = nullptr;
  l.m_pReader.reset();
  // The libraries are released through the script that named them, so this must come before that
  // script is destroyed.
  if (l.m_pScript) DoneUserLibraries(*l.m_pScript);
  l.m_pScript.reset();
  auto script = std::make_unique<CSyntBlock>("", l.m_bCaseSensitive, l.m_pErrorLog);
  script->SetCutterValues(l.m_nCaseConversion, l.m_bTrimLeading ? 1 : 0, l.m_nUnprintable);
  script->SetFieldBufferSize(8192);
  // An ODBC source is asked for at the terminal only outside batch mode.
  script->SetInteractiveOdbcLogin(!l.m_bBatch);
  script->SetStreamSource(l.m_bSatellite);
  script->SetTrailingBlankTable(l.m_CharClass);
  // With 500 bytes of text and m_nParsePos 120 the parser gets the last 380.
  const char* text = l.m_ScriptText.c_str() + l.m_nParsePos;
  int64_t length = static_cast<int64_t>(l.m_ScriptText.size()) - l.m_nParsePos;
  if (script->StartScriptParsing(text, length) != kParseOk) return 102;  // reported by the parse
  CSyntBlock& s = *script;
  const ScriptSettings& set = s.Settings();
  l.m_op_code = LoaderOperation(s.GetScriptType());
  l.m_bInputPipe = s.GetFirstSourceKind() == kSourcePipe;
  l.m_bInputStdin = s.GetFirstSourceKind() == kSourceStdin;
  l.m_Inputs.clear();
  const bool exporting = l.m_op_code == A_EXPORT;
  // EXPORT's single entry is its output file. A_ODBCIMPORT keeps m_desc_name even when the script
  // names a data file; the others use it only when none is named.
  std::string first = exporting ? set.outputFile
                      : l.m_op_code == A_ODBCIMPORT || set.firstDataFile.empty() ? l.m_desc_name
                                                                                : set.firstDataFile;
  l.m_Inputs.push_back(InputFile{first});
  if (l.m_op_code != A_ODBCIMPORT && !exporting)
    for (const InputName& n : set.further) l.m_Inputs.push_back(InputFile{n.name});
  l.m_TableName = set.tableName;
  // From here to the process count a value already set wins and the script fills the gaps. Unset
  // means empty for names, 0 for the skip counts and negative for the limits, so a given
  // m_nMaxErrors of 0 survives while a given m_nSkipRows of 0 does not.
  if (l.m_target_filename.empty()) l.m_target_filename = set.kvfFile;
  if (l.m_ddl_filename.empty()) l.m_ddl_filename = set.ddlFile;
  if (l.m_nIgnoreBytes == 0) l.m_nIgnoreBytes = set.ignore;
  if (l.m_nSkipRows == 0) l.m_nSkipRows = set.skip;
  // A satellite's rows were skipped by its planet, which passed its options on.
  if (l.m_bSatellite) l.m_nSkipRows = l.m_nIgnoreBytes = 0;
  if (l.m_nMaxErrors < 0) l.m_nMaxErrors = set.maxErr;
  if (l.m_nErrorIncrement < 0) l.m_nErrorIncrement = set.errInc;
  if (l.m_nProcessRows < 0 && set.process >= 0) l.m_nProcessRows = set.process;
  if (set.firstKey.state != kKeyNone) {
    // With this flag ReadKeySettings leaves m_Key alone instead of decoding the configured key.
    // Any state but kKeyGiven makes the size 0.
    l.m_bScriptKey = true;
    l.m_nKeySize = set.firstKey.state == kKeyGiven ? KeyBitsOfBytes(set.firstKey.bytes) : 0;
    memcpy(l.m_Key, set.firstKey.key, sizeof l.m_Key);
  }
  // Unlike the settings above, a level in the script replaces one that was already set.
  if (set.cryptoLevel >= 0) l.m_nKeyLevel = set.cryptoLevel;
  l.m_nRecordLength = !set.csv && s.Record().FixedLength() > 0 ? s.Record().FixedLength() : 0;
  l.m_nScriptColumns = s.Columns().Count();
  l.m_bCsv = set.csv;
  // The NULL text: -n decoded, else the script's.
  l.m_bNullIndicator = false;
  l.m_NullIndicator.clear();
  if (l.m_bNullText) {
    // The decoding works in place, so it gets a copy and m_NullText stays undecoded for the next
    // parse. n goes in as the text's length and is used afterwards as the decoded length.
    std::vector<char> text(l.m_NullText.begin(), l.m_NullText.end());
    text.push_back(0);
    int32_t n = static_cast<int32_t>(l.m_NullText.size());
    DecodeNullIndicator(text.data(), &n);
    l.m_NullIndicator.assign(text.data(), static_cast<size_t>(n));
    l.m_bNullIndicator = true;
    // The script would otherwise keep its own NULL text; in the other branch it already holds the
    // right one.
    s.SetNullString(l.m_NullIndicator.data(), n);
  } else if (set.nullGiven) {
    l.m_NullIndicator = set.nullIndicator;
    l.m_bNullIndicator = true;
  }
  // The record's fields; EXPORT's program, the others' table.
  const CRecordDesc& rec = s.Record();
  l.m_ExportFields.clear();
  for (int32_t i = 0; i < rec.FieldCount(); ++i) {
    const CRecordField* f = rec.Field(i);
    l.m_ExportFields.push_back({f->name, f->nLength > 0 ? f->nLength : 0, -1});
  }
  l.m_Tables.clear();
  l.m_ExportProgram.clear();
  if (exporting) {
    LoaderInputSettings map;
    BuildLoaderColumnMap(s, map);
    l.m_ExportProgram = map.exportMap;
  } else if (l.m_op_code != A_KVFIMPORT && l.m_op_code != A_KVFEXPORT) {
    TableEntry t;
    t.name = l.m_op_code == A_EXECSQL && s.PrimaryStatement() ? s.PrimaryStatement()->szTable : set.tableName;
    for (int32_t i = 0; i < s.Columns().Count(); ++i) {
      const CScriptColumn* c = s.Columns().Column(i);
      const CRecordField* f = rec.FindField(c->Name());
      // Columns are matched to record fields by name; -1 marks a column without a field.
      t.columns.push_back({c->Name(), f ? f->nOrdinal : -1});
    }
    // Matters for A_EXECSQL, where the name can come from the primary statement while the script's
    // table name is empty.
    if (l.m_TableName.empty()) l.m_TableName = t.name;
    l.m_Tables.push_back(std::move(t));
  }
  // The login for the script's libraries.
  UserConnection conn{};
  auto copy = [](char* out, size_t size, const char* text) {
    // Longer text is cut so that the closing zero fits: a size of 8 keeps at most 7 bytes. A size
    // of 0 would wrap around and is not allowed.
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = 0;
  };
  copy(conn.szUser, sizeof conn.szUser, l.m_UserName);
  copy(conn.szPassword, sizeof conn.szPassword, l.m_Password);
  copy(conn.szConnection, sizeof conn.szConnection, l.m_ConnectionName.c_str());
  copy(conn.szDatabase, sizeof conn.szDatabase, l.m_DatabaseName.c_str());
  bool accepted = InitUserLibraries(s, &conn);
  // Clears the local copy of the password. A plain memset could be optimized away because conn is
  // not read again.
  explicit_bzero(&conn, sizeof conn);
  // Installed even when the libraries were refused, so that the next parse can pass this script to
  // DoneUserLibraries.
  l.m_pScript = std::move(script);
  return accepted ? 0 : -1;
}

}  // namespace loader
