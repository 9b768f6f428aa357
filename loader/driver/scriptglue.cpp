// The parsed control script handed to the loader: operation, inputs, the
// script's settings where the command line gave none.
#include <string.h>

#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {

int32_t ParseLoaderScript(CDataLoader& l) {
  l.m_pScript.reset();
  auto script = std::make_unique<CSyntBlock>("", l.m_bCaseSensitive, l.m_pErrorLog);
  script->SetCutterValues(l.m_nCaseConversion, l.m_bTrimLeading ? 1 : 0, l.m_nUnprintable);
  const char* text = l.m_ScriptText.c_str() + l.m_nParsePos;
  int64_t length = static_cast<int64_t>(l.m_ScriptText.size()) - l.m_nParsePos;
  if (script->StartScriptParsing(text, length) != kParseOk) return 102;  // reported by the parse
  CSyntBlock& s = *script;
  const ScriptSettings& set = s.Settings();
  l.m_op_code = LoaderOperation(s.GetScriptType());
  l.m_bInputPipe = s.GetFirstSourceKind() == kSourcePipe;
  l.m_bInputStdin = s.GetFirstSourceKind() == kSourceStdin;
  l.m_Inputs.clear();
  std::string first = l.m_op_code == A_ODBCIMPORT || set.firstDataFile.empty() ? l.m_desc_name : set.firstDataFile;
  l.m_Inputs.push_back(InputFile{first});
  if (l.m_op_code != A_ODBCIMPORT)
    for (const InputName& n : set.further) l.m_Inputs.push_back(InputFile{n.name});
  l.m_TableName = set.tableName;
  if (l.m_target_filename.empty()) l.m_target_filename = set.kvfFile;
  if (l.m_ddl_filename.empty()) l.m_ddl_filename = set.ddlFile;
  if (l.m_nIgnoreBytes == 0) l.m_nIgnoreBytes = set.ignore;
  if (l.m_nSkipRows == 0) l.m_nSkipRows = set.skip;
  if (l.m_nMaxErrors < 0) l.m_nMaxErrors = set.maxErr;
  if (l.m_nErrorIncrement < 0) l.m_nErrorIncrement = set.errInc;
  if (l.m_nProcessRows < 0 && set.process >= 0) l.m_nProcessRows = set.process;
  if (set.firstKey.state != kKeyNone) {
    l.m_bScriptKey = true;
    l.m_nKeySize = set.firstKey.state == kKeyGiven ? 128 : 0;
    memcpy(l.m_Key, set.firstKey.key, sizeof l.m_Key);
  }
  if (set.cryptoLevel >= 0) l.m_nKeyLevel = set.cryptoLevel;
  l.m_nRecordLength = !set.csv && s.Record().FixedLength() > 0 ? s.Record().FixedLength() : 0;
  l.m_nScriptColumns = s.Columns().Count();
  l.m_pScript = std::move(script);
  return 0;
}

}  // namespace loader
