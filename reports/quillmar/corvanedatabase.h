// ClassCorvaneDatabase: the report wizard's one road to the database. One
// connection through the product's ODBC driver (the driver's own login
// window asks for the data source and the credentials); every statement of
// the wizard runs here and is written to the log list, every failure also
// to the error list. No method lets a failure out: each records it in
// m_szLastError and the lists and answers its failure value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/quillmar/adodb.h"

// The rows of a list view of the main form: per row the item text (which
// is also its icon's key) and the sub-items in column order.
struct CQuillmarList {
  std::vector<std::vector<std::string>> rows;
};

class ClassCorvaneDatabase {
 public:
  std::string m_szLastError;
  int32_t m_State = 0;  // 0 not connected, 2 connected and idle, 1 a statement runs
  std::string m_szCurrentDSN;
  std::string m_szCurrentSafeDSN;
  CQuillmarList* m_pListViewLog = nullptr;     // columns Type, Message
  CQuillmarList* m_pListViewErrors = nullptr;  // Type, Time, Statement, Debugger Error
  int32_t m_iMaxLogEntries = 0;

  // The driver's login window; the arguments play no part. True when
  // connected and the data-source name was read back.
  bool Connect(const std::string& szDSN, const std::string& szDBAPassword);
  bool Disconnect();
  // The first value of the first row (the caller clears it); VT_I4 0 when
  // there is no row, the value is NULL, or the statement failed.
  VARIANT ExecuteSimpleSQLQuery(const std::string& szStatement);
  bool ExecuteSQLStatement(const std::string& szStatement);
  // The first value as a 32-bit integer; -1 when NULL, no row or a failure.
  int32_t ExecuteSQLCountStatement(const std::string& szCountStatement);
  // Opens the caller's record set on the statement, on its first row.
  bool OpenRecordSet(CAdoRecordset& rsFoo, const std::string& szStatement);
  void WriteToLog(const std::string& szMessage, const std::string& szMessageType, const std::string& szErrDesc);

  // The connection string Connect opens.
  static constexpr const char* kConnectionString = "DRIVER={Corvane ODBC Driver};CORVANEAPP=1;";
  // The data-source name of a completed connection string (DSN=, else
  // DATABASE=, up to the next ";"); false when there is none.
  static bool DsnOfConnectionString(const std::string& completed, std::string* name);
  // The name with \ / : * ? " < > | and blank each made "_".
  static std::string SafeDsn(const std::string& name);

 private:
  void failed(const std::string& statement, const std::string& error);
  CAdoConnection m_connection;
};

// The time of day as the log and the task list show it ("hh:mm:ss").
std::string QuillmarTimeOfDay();
