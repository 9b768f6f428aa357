// The import task's relations and their checks, its loader script and its
// table's DDL.
#include <algorithm>
#include <string>
#include <vector>

#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/FFImportTask.h"

namespace {
constexpr const char* kFFImportTYLDUnit = "FFImportTYLD";

// A name as the loader's script takes it: the loader reads a part in double
// quotes exactly as written (no bracket form; a quote inside cannot be
// written). False for a name holding a double quote or a line break.
bool QuotedForTYLD(const CString& name, CString& out) {
  if (name.FindOneOf("\"\r\n") != -1) return false;
  out = "\"" + name + "\"";
  return true;
}

}  // namespace

// --- Relations -------------------------------------------------------------

bool CFFImportTask::GetTableSFullInfo(CTableFullInfoWAlias* info) const {
  if (info == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  info->m_arrColumns.RemoveAll();
  const CFlatFileColumns& columns = m_FlatFileInfo.m_columns;
  for (INT_PTR i = 0; i < columns.GetSize(); ++i) {
    CColumnInfo column;
    column.m_strName = columns[i].m_nameID.GetName();
    column.m_strTypeName = "CHAR";
    column.m_DomainLink.Clear();
    // GetSourceStrType accepts this type number alone, so the two must change together.
    column.m_nSQLType = 1;
    column.m_nPrecision = 1024;
    column.m_nScale = -1;
    column.m_nNullable = 1;
    info->m_arrColumns.Add(CColumnInfoWAlias(column));
  }
  return true;
}

bool CFFImportTask::InitRelateArrColumns(CColumnRelateArray* relates, const CColumnArrayWAlias* source) {
  // The null tests come first, so Init is not reached with a missing argument.
  if (relates == nullptr || source == nullptr || !relates->Init(source)) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  // A mapping that has just been built holds no edits yet. The flag is cleared after success only,
  // so a failed Init leaves it as it was.
  m_bColumnMappingWasChanged = false;
  return true;
}

// Counterpart of InitRelateArrColumns for a destination whose columns are already known. The
// relations refer to both column lists by index, so replacing either list later calls for building
// them again.
bool CFFImportTask::InitRelateArrColumnsForExistedTable(CColumnRelateArray* relates, const CColumnArrayWAlias* source,
                                                        const CColumnArray* destination) {
  if (relates == nullptr || source == nullptr || destination == nullptr ||
      !relates->InitForExistedTable(source, destination)) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  m_bColumnMappingWasChanged = false;
  return true;
}

// Rebuilds the relations from scratch, in one of two ways chosen by m_bDestTableExist. For an
// existing table the destination columns are read from the database; otherwise they are derived
// from the file's fields. The flag must therefore be up to date before the call, which
// CheckDestinationTable sees to.
bool CFFImportTask::InitColumnRelates() {
  m_Errors.ResetError();
  CTableFullInfoWAlias source;
  if (m_bDestTableExist) {
    const CTables* tables = m_pDBClientD->GetTables();
    CTableKey key;
    // The key is filled by the search and then used by the property read, so the order of these
    // operands matters. A failure of either one falls through to the error handling below.
    if (tables != nullptr && tables->SearchTableByFullName(m_TableD.GetSchemaName(), m_TableD.GetName(), key) &&
        m_pDBClientD->GetTableProperties(key, &m_TableDFullInfo)) {
      if (!GetTableSFullInfo(&source) ||
          !InitRelateArrColumnsForExistedTable(&m_arrColumnRelates, &source.m_arrColumns,
                                               &m_TableDFullInfo.m_arrColumns)) {
        FF_INTERNAL_ERROR(kFFImportTYLDUnit);
        return false;
      }
      return true;
    }
    // Getting here means that the lookup or the property read failed. A table that can still be
    // found has a state to show to the user; one that cannot is treated as an internal error.
    const CTable* table = tables != nullptr && key.IsValid() ? tables->Find(key) : nullptr;
    if (table == nullptr) {
      FF_INTERNAL_ERROR(kFFImportTYLDUnit);
      return false;
    }
    CValidState state = table->GetValidState();
    // The catalogue may call the table valid although its properties could not be read. The
    // client's last error then supplies the reason, so that the table is not left marked valid.
    if (state.IsValid()) {
      CString reason;
      m_pDBClientD->GetLastError(reason);
      state = CValidState(false, reason);
    }
    m_TableD.SetValidState(state);
    // Sends the task back to choosing a destination, with the reason in m_Errors.
    m_nState = TO_STATE_CHOOSE_DESTINATION;
    m_Errors.AddError(state.GetReason(), TEM_ERROR);
    return false;
  }
  if (!GetTableSFullInfo(&source)) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  // With no table to read, the planned destination starts as a copy of the source columns without
  // domain information. It is the list from which aGetSQLStatementToCreateTableD later writes the
  // CREATE TABLE statement.
  m_TableDFullInfo.m_arrColumns.RemoveAll();
  source.m_arrColumns.CopyTo(m_TableDFullInfo.m_arrColumns);
  m_TableDFullInfo.m_arrColumns.ClearDomainInfo();
  if (!InitRelateArrColumns(&m_arrColumnRelates, &source.m_arrColumns)) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  return true;
}

// Finds the relation by address, so the argument must point into m_arrColumnRelates; a copy gives
// -1. The number in the text counts from one: the element at index 0 is reported as 1.
CString CFFImportTask::RelationNumber(const CColumnRelate* relate) const {
  for (INT_PTR i = 0; i < m_arrColumnRelates.GetSize(); ++i)
    if (&m_arrColumnRelates[i] == relate) return StringFormat(kFFNoDestinationColumn, static_cast<int>(i) + 1);
  return StringFormat(kFFNoDestinationColumn, -1);
}

// Runs the checks in a fixed order and stops at the first error: destination index, source name,
// repeated source name, destination column, repeated destination name. Errors set kind 1 and
// return false. A type mismatch comes last, sets kind 2 or 3 and still returns true, so it does
// not block the import. The m_bSource flag tells the caller which side has to be corrected.
bool CFFImportTask::GetStatusColumnRelate(const CTableFullInfoWAlias& source, const CColumnRelate* relate,
                                          CColumnRelateStatus* status) const {
  if (relate == nullptr || status == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  const CColumnArray& destinations = m_TableDFullInfo.m_arrColumns;
  // A project file may hold a relation that names no destination column:
  // an error to fix, not an exception out of loading.
  if (relate->m_nDestination < 0 || relate->m_nDestination >= destinations.GetSize()) {
    status->m_nKind = 1;
    status->m_bSource = false;
    status->m_strExplanation = RelationNumber(relate);
    return false;
  }
  const CColumnInfo& destination = destinations[relate->m_nDestination];
  const CColumnInfoWAlias* sourceColumn = nullptr;
  // A relation without a source, such as one filled by an expression, skips the source checks and,
  // further down, the type comparison.
  if (relate->IsValidS()) {
    sourceColumn = &source.m_arrColumns[relate->m_nSource];
    const CString name = sourceColumn->GetNameForTYLD();
    CCheckDBNames names;
    if (!names.IsValidDBName(name, CCheckDBNames::ntColumn)) {
      status->m_nKind = 1;
      status->m_bSource = true;
      status->m_strExplanation =
          StringFormat(GetFFImportMsg(60),
                       StringFormat(GetFFImportMsg(51), name.GetString(), names.GetLastError().GetString()).GetString());
      return false;
    }
    for (INT_PTR i = 0; i < source.m_arrColumns.GetSize(); ++i) {
      if (i == relate->m_nSource) continue;
      // The comparison ignores case and uses the loader's form of the names, so fields called Id
      // and ID clash. The column's own index is skipped above, or it would clash with itself.
      if (source.m_arrColumns[i].GetNameForTYLD().CompareNoCase(name) == 0) {
        status->m_nKind = 1;
        status->m_bSource = true;
        status->m_strExplanation = StringFormat(GetFFImportMsg(61), name.GetString());
        return false;
      }
    }
  }
  CString reason;
  // With a database, the client judges the column. Without one, the task's own domain and type
  // lists are used, which SetDestination fills for a KVF destination.
  const bool valid = IsDestDBPresent() ? m_pDBClientD->IsValidColumn(destination, &reason)
                                       : CDBClient::IsValidColumn(&m_DomainsD, &m_TypeInfosD, destination, &reason);
  if (!valid) {
    status->m_nKind = 1;
    status->m_bSource = false;
    status->m_strExplanation = reason;
    return false;
  }
  if (!IsNotRepeatColumnName(&destination, &destinations)) {
    status->m_nKind = 1;
    status->m_bSource = false;
    status->m_strExplanation = GetFFImportMsg(52);
    return false;
  }
  if (sourceColumn != nullptr && !IsValidTypesToTransfer(sourceColumn, &destination)) {
    // An accepted warning keeps its explanation but gets kind 3 instead of 2, and the message
    // changes with it.
    status->m_nKind = relate->m_bWarningAccepted ? 3 : 2;
    status->m_bSource = false;
    status->m_strExplanation = GetFFImportMsg(relate->m_bWarningAccepted ? 54 : 55);
  }
  return true;
}

// Stops at the first relation with an error and leaves its details in status. The source columns
// are built once here and passed down, which avoids rebuilding them for every relation.
bool CFFImportTask::CheckColumnRelates(CColumnRelateStatus* status) const {
  if (status == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  CTableFullInfoWAlias source;
  if (!GetTableSFullInfo(&source)) return false;
  for (INT_PTR i = 0; i < m_arrColumnRelates.GetSize(); ++i)
    if (!GetStatusColumnRelate(source, &m_arrColumnRelates[i], status)) return false;
  return true;
}

// The result says whether there is an error to explain, not whether the relation is good: true
// comes with the explanation, false with the text OK. A type warning counts as OK here, because
// GetStatusColumnRelate returns true for it.
bool CFFImportTask::GetExplanationAboutColumnRelate(const CColumnRelate* relate, CString& text) const {
  CTableFullInfoWAlias source;
  CColumnRelateStatus status;
  if (GetTableSFullInfo(&source) && !GetStatusColumnRelate(source, relate, &status)) {
    text = status.m_strExplanation;
    return true;
  }
  text = "OK";
  return false;
}

// The column is told apart from the others by its address, so it must be an element of the array
// itself. A copy would meet its original, match its name and be reported as repeated. Names are
// compared without regard to case.
bool CFFImportTask::IsNotRepeatColumnName(const CColumnInfo* column, const CColumnArray* columns) const {
  if (column == nullptr || columns == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  for (INT_PTR i = 0; i < columns->GetSize(); ++i) {
    const CColumnInfo& other = (*columns)[i];
    if (&other != column && other.m_strName.CompareNoCase(column->m_strName) == 0) return false;
  }
  return true;
}

// Since GetTableSFullInfo gives source columns as CHAR, this in effect asks whether the
// destination column has a type equal to that CHAR description.
bool CFFImportTask::IsValidTypesToTransfer(const CColumnInfo* source, const CColumnInfo* destination) const {
  if (source == nullptr || destination == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  return source->IsEqualType(*destination);
}

// Meant for columns made by GetTableSFullInfo. Another type number is an internal error, and the
// returned text then says so instead of naming a type.
CString CFFImportTask::GetSourceStrType(const CColumnInfo* column) const {
  if (column == nullptr || column->m_nSQLType != 1) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return FFImportInternalErrorText();
  }
  return "CHAR" + StringFormat("(%s)", column->GetStrPrecision().GetString());
}

CString CFFImportTask::GetSourceColumnTypeDescription(const CColumnInfo* column) const {
  if (column == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return FFImportInternalErrorText();
  }
  return StringFormat("%s %s", column->m_strName.GetString(), GetSourceStrType(column).GetString()) + " " +
         column->GetStrNullable();
}

// --- Loader script ---------------------------------------------------------

void CFFImportTask::Refuse(const CString& text) { m_Errors.AddError(text, TEM_ERROR); }

// Covers text placed between double quotes in the script. A quote would end the string early and a
// line break would split it, so both are refused rather than escaped.
bool CFFImportTask::IsQuotable(const CString& text) { return text.FindOneOf("\"\r\n") == -1; }

// The import script uses the relations, while the other form loads all source fields; hence the
// negated argument. The script is built in a local string, so a refusal leaves the stored one
// unchanged.
bool CFFImportTask::InitTYLDScript(bool forImport) {
  CString script;
  if (!GetTYLDScriptEx(script, !forImport, false)) return false;
  m_strTYLDScript = script;
  return true;
}

// Writes the script as last stored and does not rebuild it, so InitTYLDScript has to run first
// after a change to the task. A write failure is shown to the user here as well as returned.
bool CFFImportTask::StoreTYLDScriptToFile(const CString& path) const {
  CError errors;
  if (!StoreStringToTextFile(m_strTYLDScript, path, &errors)) {
    errors.ShowError(nullptr, nullptr);
    return false;
  }
  return true;
}

// Collects the options apart, so that the blank line before them appears only when there is at
// least one. For a first-row script SKIP and NULL are left out, and a row limit, if switched on,
// becomes PROCESS 1 whatever count is stored.
bool CFFImportTask::AppendOptionLines(CGrowString& out, bool firstRow) {
  CString options;
  if (m_FlatFileInfo.m_nIgnoreCount > 0) options += StringFormat("IGNORE %i", m_FlatFileInfo.m_nIgnoreCount);
  if (m_FlatFileInfo.m_nMaxErrors > 0) options += StringFormat("MAXERR %i", m_FlatFileInfo.m_nMaxErrors);
  if (m_Setup.m_bSkipRows && !firstRow) {
    // A negative count is reported, but it only drops this option; the rest of the script is still
    // built. The row limit below is treated the same way.
    if (m_Setup.m_nRowsToSkip < 0)
      FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    else
      options += StringFormat("SKIP %i\n", m_Setup.m_nRowsToSkip);
  }
  if (m_Setup.m_bRowsToProcess) {
    if (firstRow)
      options += "PROCESS 1\n";
    else if (m_Setup.m_nRowsToProcess < 0)
      FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    else
      options += StringFormat("PROCESS %i\n", m_Setup.m_nRowsToProcess);
  }
  if (m_Setup.m_bNullString && !firstRow && !m_Setup.m_NullValue.IsEmpty()) {
    const CString nullText = m_Setup.m_NullValue.GetStr();
    // Unlike a bad count, a null text that cannot be quoted stops the whole script, with the
    // reason recorded through Refuse.
    if (!IsQuotable(nullText)) {
      Refuse(kFFNullTextRefused);
      return false;
    }
    options += "NULL \"" + nullText + "\"\n";
  }
  if (!options.IsEmpty()) {
    out += "\n";
    out += options;
  }
  return true;
}

// Writes one line per field, in file order: name, start delimiter, position or width, end
// delimiter. Field names go out unquoted here, so a name that fails the check ends the script
// instead of being quoted.
bool CFFImportTask::AppendRecordSection(CGrowString& out) {
  const CFlatFileColumns& columns = m_FlatFileInfo.m_columns;
  CCheckDBNames names;
  // Most fields share their delimiters: the script form of the last one is kept.
  CFFStrItem lastDelimiter;
  CString lastForm;
  // Returns a reference to the cached form, which the next call may overwrite. Both uses below
  // append it to the line at once. The emptiness test covers the first call, when there is no
  // previous delimiter to compare with.
  auto delimiter = [&](const CStrItem& d) -> const CString& {
    if (lastForm.IsEmpty() || d != lastDelimiter) {
      lastDelimiter.Set(d);
      lastForm = lastDelimiter.GetASCIIStr();
    }
    return lastForm;
  };
  // Each line is made apart and added once: the buffer's add is the
  // costly step for the short pieces.
  std::string line;
  // Large enough for the longest text printed into it: two integers of up to 11 characters with
  // the colon, blank and bracket make 25, plus the terminator.
  char number[32];
  for (INT_PTR i = 0; i < columns.GetSize(); ++i) {
    const CFlatFileColumn& column = columns[i];
    const CString name = column.m_nameID.GetName();
    if (!names.IsValidDBName(name, CCheckDBNames::ntColumn)) {
      Refuse(StringFormat(GetFFImportMsg(51), name.GetString(), names.GetLastError().GetString()));
      return false;
    }
    line = '\t';
    line += name.str();
    if (!column.m_startDelimiter.IsEmpty()) {
      line += ' ';
      line += delimiter(column.m_startDelimiter).str();
    }
    // A field that is not relative is written by width: 12 gives " 12", and zero or less gives "
    // *". A relative one is written by position: start 1 and end 10 counted from field F1 give " (
    // F1:1:10 )". The name and its colon drop out when the referenced field has no name.
    if (column.m_nRelative == 0) {
      if (column.m_nWidth > 0)
        line.append(number, static_cast<size_t>(snprintf(number, sizeof number, " %i", column.m_nWidth)));
      else
        line += " *";
    } else {
      const CString reference = columns[column.m_nRefColumn].m_nameID.GetName();
      line += " ( ";
      if (!reference.IsEmpty()) {
        line += reference.str();
        line += ':';
      }
      line.append(number,
                  static_cast<size_t>(snprintf(number, sizeof number, "%i:%i )", column.m_nStart, column.m_nEnd)));
    }
    if (!column.m_endDelimiter.IsEmpty()) {
      line += ' ';
      line += delimiter(column.m_endDelimiter).str();
    }
    line += '\n';
    out.Add(line.data(), static_cast<int>(line.size()));
  }
  return true;
}

// Assembles the script in the order file list, options, RECORD section, TABLE section. Each step
// that can refuse returns at once, having recorded the reason in m_Errors, and out is assigned at
// the very end, so a failed call leaves the caller's string as it was.
bool CFFImportTask::GetTYLDScriptEx(CString& out, bool allSourceFields, bool firstRow) {
  // The table as the loader names it exactly: each part quoted.
  CString table = "PREVIEW_TABLE";
  if (!m_TableD.GetName().IsEmpty()) {
    CString schema, name;
    if (!QuotedForTYLD(m_TableD.GetSchemaName(), schema) || !QuotedForTYLD(m_TableD.GetName(), name)) {
      Refuse(StringFormat(kFFTableNameRefused, m_TableD.GetFullNameWODB().GetString()));
      return false;
    }
    // Schema S and table T give "S"."T" with the quotes. An empty schema is dropped together with
    // its dot, because its quoted form would be an empty pair of quotes.
    table = m_TableD.GetSchemaName().IsEmpty() ? name : schema + "." + name;
  }
  // Sizes the buffer by the number of fields, with a floor of ten: 3 fields reserve 2000, 40
  // fields reserve 8000.
  const int columns = std::max<int>(10, static_cast<int>(m_FlatFileInfo.m_columns.GetSize()));
  CGrowString text;
  text.Init(200 * columns, 100 * columns);
  text += "IMPORT\n";
  const CStringArray& files = m_FlatFileInfo.GetFileNames();
  for (INT_PTR i = 0; i < files.GetSize(); ++i) {
    if (!IsQuotable(files[i])) {
      Refuse(StringFormat(kFFFileNameRefused, files[i].GetString()));
      return false;
    }
    text += "\t@\"" + files[i] + "\"\n";
  }
  text += "{\n";
  // The KVF file is named only in a real import script; the form that loads all source fields
  // leaves it out.
  if (!allSourceFields && m_bKVFDestination) {
    if (!IsQuotable(m_strDFileName)) {
      Refuse(StringFormat(kFFKVFFileNameRefused, m_strDFileName.GetString()));
      return false;
    }
    text += "\nKVFFile: @\"" + m_strDFileName + "\"\nLoad: 0\n";
  }
  if (!AppendOptionLines(text, firstRow)) return false;
  text += "\nRECORD\n{\n";
  if (!AppendRecordSection(text)) return false;
  text += "}\n\nTABLE " + table + "\n{\n";
  // Passing true for the checked source names relies on AppendRecordSection having just run over
  // the same fields. If the two calls were swapped, that promise would no longer hold.
  if (!AppendTableSection(text, allSourceFields, true, true)) return false;
  text += "}\n\n}\n";
  text.Done();
  out = text.GetString();
  return true;
}

// Produces the TABLE lines alone, without the surrounding braces. AppendRecordSection has not run
// in this case, so the source names are passed as unchecked and the destination names are all
// examined.
bool CFFImportTask::GetTYLDScriptTableSection(CString& out, bool allSourceFields, bool tabs) {
  const INT_PTR rows = allSourceFields ? m_FlatFileInfo.m_columns.GetSize() : m_arrColumnRelates.GetSize();
  const int count = std::max<int>(10, static_cast<int>(rows));
  if (!allSourceFields) {
    for (INT_PTR i = 0; i < m_arrColumnRelates.GetSize(); ++i) {
      // A relation with neither side cannot be written. AppendTableSection tests this too, but
      // here the caller also gets the error text in out.
      if (!m_arrColumnRelates[i].IsValidS() && !m_arrColumnRelates[i].IsValidD()) {
        FF_INTERNAL_ERROR(kFFImportTYLDUnit);
        out = FFImportInternalErrorText();
        return false;
      }
    }
  }
  CGrowString text;
  text.Init(100 * count, 50 * count);
  if (!AppendTableSection(text, allSourceFields, tabs, false)) return false;
  text.Done();
  out = text.GetString();
  return true;
}

// Works in two passes: the first collects the rows and the widest target name, the second writes
// them with the values aligned. Nothing is added to out until all rows have been accepted.
bool CFFImportTask::AppendTableSection(CGrowString& out, bool allSourceFields, bool tabs, bool sourceNamesChecked) {
  // The source columns' loader names, as the source table information
  // gives them (GetTableSFullInfo), without building the whole table.
  const CFlatFileColumns& flat = m_FlatFileInfo.m_columns;
  std::vector<CString> sourceNames;
  sourceNames.reserve(static_cast<size_t>(flat.GetSize()));
  CColumnInfoWAlias scratch;
  for (INT_PTR i = 0; i < flat.GetSize(); ++i) {
    scratch.m_strName = flat[i].m_nameID.GetName();
    sourceNames.push_back(scratch.GetNameForTYLD());
  }
  const CColumnArray& destinations = m_TableDFullInfo.m_arrColumns;
  auto sourceName = [&](int index) -> const CString& {
    // A source index from a relation may be out of range, and a vector would not check it. The
    // exception stops the build before a wrong element is read.
    if (index < 0 || static_cast<size_t>(index) >= sourceNames.size()) AfxThrowInvalidArgException();
    return sourceNames[static_cast<size_t>(index)];
  };
  struct Row {
    CString target;
    // Points into sourceNames or at an expression inside m_arrColumnRelates. Neither may be
    // changed between collecting the rows and writing them.
    const CString* value;  // null: the column is not loaded
  };
  std::vector<Row> rows;
  int width = 0;
  if (allSourceFields) {
    for (INT_PTR i = 0; i < flat.GetSize(); ++i) {
      width = std::max(width, flat[i].m_nameID.GetName().GetLength());
      rows.push_back({sourceNames[static_cast<size_t>(i)], &sourceNames[static_cast<size_t>(i)]});
    }
  } else {
    for (INT_PTR i = 0; i < m_arrColumnRelates.GetSize(); ++i) {
      if (!m_arrColumnRelates[i].IsValidS() && !m_arrColumnRelates[i].IsValidD()) {
        FF_INTERNAL_ERROR(kFFImportTYLDUnit);
        return false;
      }
    }
    CCheckDBNames names;
    rows.reserve(static_cast<size_t>(m_arrColumnRelates.GetSize()));
    for (INT_PTR i = 0; i < m_arrColumnRelates.GetSize(); ++i) {
      const CColumnRelate& relate = m_arrColumnRelates[i];
      // A name that is no plain column name is written quoted.
      const CString& column = destinations[relate.m_nDestination].m_strName;
      CString target = column;
      // A destination named as its checked source field needs no check.
      const bool checked = sourceNamesChecked && relate.IsValidS() && column == sourceName(relate.m_nSource);
      if (!checked && !names.IsValidDBName(column, CCheckDBNames::ntColumn) && !QuotedForTYLD(column, target)) {
        Refuse(StringFormat(kFFColumnNameRefused, column.GetString()));
        return false;
      }
      width = std::max(width, target.GetLength());
      if (relate.IsValidS()) {
        rows.push_back({target, &sourceName(relate.m_nSource)});
      } else if (relate.IsExpressionExist()) {
        CTYLDError error;
        // The expression goes into the script as written, so it is checked here, where the message
        // can still name the column concerned.
        if (!TYLD_CheckExpression(relate.m_strExpression, &error)) {
          Refuse(StringFormat(kFFExpressionRefused, target.GetString(), error.GetExplanation().GetString()));
          return false;
        }
        rows.push_back({target, &relate.m_strExpression});
      } else {
        // The row is kept without a value. It is skipped when writing, yet its name has already
        // counted towards the width.
        rows.push_back({target, nullptr});
      }
    }
  }
  std::string line;
  for (const Row& row : rows) {
    if (row.value == nullptr) continue;
    line.clear();
    if (tabs) line += '\t';
    line += row.target.str();
    // Targets ID and AMOUNT give width 6, so ID is followed by 5 blanks and AMOUNT by 1. The test
    // below keeps a negative count from being converted to a huge unsigned one.
    const int blanks = width + 1 - row.target.GetLength();
    if (blanks > 0) line.append(static_cast<size_t>(blanks), ' ');
    line += row.value->str();
    line += '\n';
    out.Add(line.data(), static_cast<int>(line.size()));
  }
  return true;
}

// --- DDL -------------------------------------------------------------------

bool CFFImportTask::aGetSQLStatementToCreateTableD(CDDLScript& script, const CDomains* domains, const CTypeInfos* types,
                                                   bool withDomains, bool formatted) {
  script.Reset();
  const CColumnArray& columns = m_TableDFullInfo.m_arrColumns;
  if (columns.GetSize() == 0) {
    FF_INTERNAL_ERROR(kFFImportTYLDUnit);
    return false;
  }
  const char* separator = formatted ? "\n" : " ";
  const CString schema = m_TableD.GetSchemaName();
  if (!schema.IsEmpty()) {
    // The statement names the schema unquoted.
    CCheckDBNames names;
    if (!names.IsValidDBName(schema, CCheckDBNames::ntSchema)) {
      Refuse(StringFormat(kFFSchemaNameRefused, schema.GetString(), names.GetLastError().GetString()));
      return false;
    }
    script.AddPrepareSQL(StringFormat("CREATE SCHEMA %s;", schema.GetString()));
  }
  if (withDomains) {
    std::vector<CDomain> made;
    for (INT_PTR i = 0; i < columns.GetSize(); ++i) {
      if (!columns[i].IsDomain()) continue;
      CDomain domain;
      if (domains == nullptr || !domains->GetItem(columns[i].m_DomainLink, domain)) {
        FF_INTERNAL_ERROR(kFFImportTYLDUnit);
        continue;
      }
      // Columns may share a domain: two columns of the same one yield a single CREATE DOMAIN,
      // placed where the first is met.
      if (std::find(made.begin(), made.end(), domain) != made.end()) continue;
      made.push_back(domain);
      script.AddPrepareSQL(StringFormat("CREATE DOMAIN %s %s;", domain.m_Link.GetFullName().GetString(),
                                        CDBClient::aGetStrType(types, columns[i]).GetString()));
    }
  }
  // A name that is no plain identifier is written bracketed, so the names
  // are measured as written.
  std::vector<CString> definitions;
  std::vector<int> nameLengths;
  int longest = 0;
  for (INT_PTR i = 0; i < columns.GetSize(); ++i) {
    const CString definition = CDBClient::GetFullDescColumnType(types, columns[i], false);
    CColumnInfo plain = columns[i];
    // Finds the written length of the name by describing the same column under a one-letter name.
    // If the texts are "ID INTEGER" and "X INTEGER", the lengths are 10 and 9, the rest is 8 and
    // the name takes 2. Brackets are counted in the same way.
    plain.m_strName = "X";
    const int rest = CDBClient::GetFullDescColumnType(types, plain, false).GetLength() - 1;
    definitions.push_back(definition);
    nameLengths.push_back(definition.GetLength() - rest);
    longest = std::max(longest, nameLengths.back());
  }
  CString body;
  for (size_t i = 0; i < definitions.size(); ++i) {
    CString definition = definitions[i];
    if (formatted) {
      // Pads right after the name so that the types line up: with a longest name of 6, a name of 2
      // gets 4 more blanks. A definition without a blank has no type part to align.
      if (definition.Find(' ') != -1 && longest > nameLengths[i])
        definition.Insert(nameLengths[i], CString(' ', longest - nameLengths[i]));
      definition = "\t" + definition;
    }
    if (i > 0) body += CString(",") + separator;
    body += definition;
  }
  // Unformatted, the result is one line such as CREATE TABLE T ( A CHAR, B CHAR ); while the
  // formatted form puts a line break at each separator.
  const CString ddl = "CREATE TABLE " + m_TableD.GetFullNameWODBAndBrackets() + separator + "(" + separator + body +
                      separator + ");";
  script.SetDDL(ddl);
  return true;
}

// Takes domains and types from the connected database if there is one, and otherwise from the
// task's own lists, the same choice that GetStatusColumnRelate makes.
bool CFFImportTask::GetSQLStatementToCreateTableD(CDDLScript& script, bool withDomains, bool formatted) {
  if (IsDestDBPresent())
    return aGetSQLStatementToCreateTableD(script, m_pDBClientD->GetDomains(), m_pDBClientD->GetTypeInfos(),
                                          withDomains, formatted);
  return aGetSQLStatementToCreateTableD(script, &m_DomainsD, &m_TypeInfosD, withDomains, formatted);
}

// On failure the returned text is an error message and not SQL, so a caller that means to run the
// statement should use the overload with a result.
CString CFFImportTask::GetSQLStatementToCreateTableD(bool withDomains, bool formatted) {
  CDDLScript script;
  if (!GetSQLStatementToCreateTableD(script, withDomains, formatted)) return FFImportInternalErrorText();
  return script.GetAsText();
}

CString CFFImportTask::GetSQLStatementToDeleteAllRowsTableD() const {
  return StringFormat("DELETE FROM %s;", m_TableD.GetFullNameWODBAndBrackets().GetString());
}
