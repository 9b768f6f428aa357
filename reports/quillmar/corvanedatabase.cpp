/*
 * Wraps one ADO connection so that each statement is logged before it runs and a failure ends up
 * in m_szLastError and the lists. Connect opens the connection and reads the data-source name out
 * of the completed string. The four statement methods share one pattern: log the text, set m_State
 * to 1, run, put the former state back. Callers learn of trouble from the return value alone:
 * false, -1 or a VT_I4 0.
 */
#include "reports/quillmar/corvanedatabase.h"

#include <strings.h>

#include <ctime>

namespace {

// A null list is skipped, so logging works without a form. The limit is tested before the new row
// goes in and empties the whole list, not just its oldest row: with a limit of 100 the list grows
// to 101 rows, and the next row then stands alone. A limit of 0 means no bound.
void addRow(CQuillmarList* list, int32_t limit, std::vector<std::string> row) {
  if (list == nullptr) return;
  if (limit != 0 && static_cast<int32_t>(list->rows.size()) > limit) list->rows.clear();
  list->rows.push_back(std::move(row));
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string QuillmarTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

void ClassCorvaneDatabase::WriteToLog(const std::string& szMessage, const std::string& szMessageType,
                                      const std::string& szErrDesc) {
  addRow(m_pListViewLog, m_iMaxLogEntries, {szMessageType, szMessage});
  // Only the exact type "Error" reaches the second list; a "Warning" stays in the log.
  if (szMessageType == "Error")
    addRow(m_pListViewErrors, m_iMaxLogEntries, {szMessageType, QuillmarTimeOfDay(), szMessage, szErrDesc});
}

bool ClassCorvaneDatabase::DsnOfConnectionString(const std::string& completed, std::string* name) {
  // The first keyword is sought through the whole string before the second, so "DATABASE=a;DSN=b;"
  // gives b.
  for (const char* keyword : {"DSN=", "DATABASE="}) {
    const size_t n = std::strlen(keyword);
    for (size_t at = 0; at + n <= completed.size(); ++at) {
      if (strncasecmp(completed.c_str() + at, keyword, n) != 0) continue;
      size_t end = completed.find(';', at + n);
      if (end == std::string::npos) return false;
      *name = completed.substr(at + n, end - at - n);
      return true;
    }
  }
  return false;
}

// Each character is replaced in place, so the length stays: "Sales: 2/3" becomes "Sales__2_3". The
// result begins the report pages' file names.
std::string ClassCorvaneDatabase::SafeDsn(const std::string& name) {
  std::string safe = name;
  for (char c : std::string("\\/:*?\"<>| "))
    for (char& s : safe)
      if (s == c) s = '_';
  return safe;
}

bool ClassCorvaneDatabase::Connect(const std::string&, const std::string&) {
  WriteToLog("Attempting connection with a datasource", "Information", "");
  if (m_State != 0) {
    m_szLastError = "already connected";
    WriteToLog("Failed to connect; a connection is already open with a datasource", "Error", "n/a");
    return false;
  }
  std::string error;
  if (FAILED(m_connection.Open(kConnectionString, "", ""))) {
    error = m_connection.Error();
  } else {
    m_State = 2;
    std::string name;
    if (DsnOfConnectionString(m_connection.ConnectionString(), &name)) {
      m_szCurrentDSN = name;
      m_szCurrentSafeDSN = SafeDsn(name);
      WriteToLog("Connected to " + quoted(name), "Information", "");
      return true;
    }
    error = "The connection string names no data source.";
    // Closed again so that the state of 0 set below is true: a failed Connect keeps no connection
    // open.
    m_connection.Close();
  }
  m_State = 0;
  m_szLastError = error;
  WriteToLog("Failed to connect", "Error", error);
  return false;
}

bool ClassCorvaneDatabase::Disconnect() {
  if (m_State == 0) {
    WriteToLog("Attempted to disconnect from no datasource :)", "Information", "");
    return false;
  }
  // Set before the close, so the object counts as disconnected even if the driver reports a
  // failure. m_szCurrentDSN is kept because the messages below still name it.
  m_State = 0;
  WriteToLog("Attempting to disconnect from " + quoted(m_szCurrentDSN), "Information", "");
  if (FAILED(m_connection.Close())) {
    m_szLastError = m_connection.Error();
    WriteToLog("Failed to disconnect from " + quoted(m_szCurrentDSN), "Error", m_szLastError);
    return false;
  }
  WriteToLog("Successfully disconnected from " + quoted(m_szCurrentDSN), "Information", "");
  return true;
}

void ClassCorvaneDatabase::failed(const std::string& statement, const std::string& error) {
  m_szLastError = error;
  WriteToLog("Failed to execute SQL: " + quoted(statement), "Error", error);
}

VARIANT ClassCorvaneDatabase::ExecuteSimpleSQLQuery(const std::string& szStatement) {
  WriteToLog(szStatement, "SQL", "");
  // The former value is restored rather than a fixed 2, so a statement tried without a connection
  // leaves the state at 0.
  const int32_t was = m_State;
  m_State = 1;
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_I4;
  result.lVal = 0;
  CAdoRecordset rs;
  if (FAILED(rs.Open(szStatement, &m_connection))) {
    failed(szStatement, rs.Error());
  } else if (rs.IsEOF()) {
    WriteToLog("The last SQL Query did not return any results... returned 0", "Warning", "");
  } else {
    VARIANT v = rs.Value(0);
    // The plain assignment hands v's string, if it has one, to result. Only the other branch
    // clears v; clearing it here too would free the text the caller receives.
    if (v.vt != VT_NULL && v.vt != VT_EMPTY)
      result = v;
    else
      VariantClear(&v);
  }
  m_State = was;
  return result;
}

bool ClassCorvaneDatabase::ExecuteSQLStatement(const std::string& szStatement) {
  WriteToLog(szStatement, "SQL", "");
  const int32_t was = m_State;
  m_State = 1;
  bool ok = SUCCEEDED(m_connection.Execute(szStatement));
  if (!ok) failed(szStatement, m_connection.Error());
  m_State = was;
  return ok;
}

int32_t ClassCorvaneDatabase::ExecuteSQLCountStatement(const std::string& szCountStatement) {
  WriteToLog(szCountStatement, "SQL", "");
  const int32_t was = m_State;
  m_State = 1;
  int32_t count = -1;
  CAdoRecordset rs;
  if (FAILED(rs.Open(szCountStatement, &m_connection))) {
    failed(szCountStatement, rs.Error());
  } else if (rs.IsEOF()) {
    failed(szCountStatement, "The count query returned no row.");
  } else {
    VARIANT v = rs.Value(0);
    VARIANT n;
    VariantInit(&n);
    // A NULL leaves count at -1 without an error entry, unlike a missing row or a value that does
    // not convert, which both go through failed().
    if (v.vt != VT_NULL && v.vt != VT_EMPTY) {
      if (SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I4)))
        count = n.lVal;
      else
        failed(szCountStatement, "The count is no 32-bit integer.");
    }
    VariantClear(&v);
    VariantClear(&n);
  }
  m_State = was;
  return count;
}

bool ClassCorvaneDatabase::OpenRecordSet(CAdoRecordset& rsFoo, const std::string& szStatement) {
  WriteToLog(szStatement, "SQL", "");
  const int32_t was = m_State;
  m_State = 1;
  // The state is idle again when this returns, although the caller still has the rows to read from
  // rsFoo and owns it.
  bool ok = SUCCEEDED(rsFoo.Open(szStatement, &m_connection));
  if (!ok) failed(szStatement, rsFoo.Error());
  m_State = was;
  return ok;
}
