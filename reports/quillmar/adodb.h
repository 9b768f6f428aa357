// The report wizard's data-access layer: the few ADO objects it uses
// (connection, recordset, field), over unixODBC's driver manager. Values
// are variants of the component object layer (VT_EMPTY for NULL is not
// used: NULL is VT_NULL). Every operation answers an HRESULT; a failure
// keeps the driver's diagnostic ("SQLSTATE text") in the object's Error()
// and also sets the thread's error object, as an ADO error would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "reports/quillmar/adoodbc.h"

class CAdoRecordset;

// adStateClosed, adStateOpen.
enum : int32_t { adStateClosed = 0, adStateOpen = 1 };

class CAdoConnection {
 public:
  CAdoConnection();
  ~CAdoConnection();
  CAdoConnection(const CAdoConnection&) = delete;
  CAdoConnection& operator=(const CAdoConnection&) = delete;

  // SQLDriverConnect with the string (the driver may complete it, showing
  // its own login window); user and password join it as UID and PWD when
  // not empty. ConnectionString() is then the completed string.
  HRESULT Open(const std::string& connectionString, const std::string& user, const std::string& password);
  HRESULT Close();
  int32_t State() const { return m_dbc != nullptr ? adStateOpen : adStateClosed; }
  const std::string& ConnectionString() const { return m_completed; }
  // A statement that returns no rows.
  HRESULT Execute(const std::string& commandText);
  const std::string& Error() const { return m_error; }

 private:
  friend class CAdoRecordset;
  HRESULT fail(const std::string& error, const char* what);
  void* m_env = nullptr;
  void* m_dbc = nullptr;
  std::string m_completed;
  std::string m_error;
};

// A forward-only, read-only result. Open positions it on the first row.
class CAdoRecordset {
 public:
  CAdoRecordset() = default;
  ~CAdoRecordset();
  CAdoRecordset(const CAdoRecordset&) = delete;
  CAdoRecordset& operator=(const CAdoRecordset&) = delete;

  HRESULT Open(const std::string& source, CAdoConnection* connection);
  HRESULT Close();
  int32_t State() const { return m_stmt != nullptr ? adStateOpen : adStateClosed; }
  bool IsEOF() const { return m_eof; }
  HRESULT MoveNext();
  int32_t FieldCount() const { return static_cast<int32_t>(m_names.size()); }
  // -1 for no field of that name (names compare without regard to case).
  int32_t FieldIndex(const std::string& name) const;
  const std::string& FieldName(int32_t index) const { return m_names.at(static_cast<size_t>(index)); }
  // The current row's value (a copy the caller clears): VT_NULL, VT_I4,
  // VT_I8, VT_R8, VT_BSTR (texts, decimals and times as the driver gives
  // them as text). VT_EMPTY for no such field or no current row.
  VARIANT Value(int32_t index) const;
  // The current value's size in bytes as fetched (the length indicator);
  // 0 for NULL.
  int32_t ActualSize(int32_t index) const;
  const std::string& Error() const { return m_error; }

 private:
  HRESULT fetch();
  CAdoConnection* m_conn = nullptr;
  void* m_stmt = nullptr;
  std::vector<std::string> m_names;
  std::vector<ado_odbc::Kind> m_kinds;
  std::vector<ado_odbc::Cell> m_row;
  bool m_eof = true;
  std::string m_error;
};
