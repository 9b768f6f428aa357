/*
 * Runs SQL through ODBC behind a connection and a forward-moving record set. The connection's Open
 * makes the handles that Execute and the record set's Open work on, so it has to come first. The
 * record set's Open runs the query, reads the column names and kinds and fetches the first row;
 * MoveNext replaces that row with the next, and Value reads from the row held. A failure returns
 * E_FAIL, leaves its text in the object's own m_error and sets the thread's COM error object.
 */
#include "reports/quillmar/adodb.h"

#include <strings.h>

namespace {

// The thread's error object, as an ADO failure leaves it.
void setErrorObject(const std::string& text) {
  // If the error object cannot be made, the caller still has E_FAIL and the stored text.
  ComPtr<ICreateErrorInfo> made;
  if (FAILED(CreateErrorInfo(made.out()))) return;
  BSTR d = AfxBstrFromUtf8(text.c_str());
  made->SetDescription(d);
  SysFreeString(d);
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, info.outVoid()))) SetErrorInfo(0, info.get());
}

// The fixed text in what is used when the driver gave none.
HRESULT failWith(std::string* slot, const std::string& error, const char* what) {
  *slot = error.empty() ? what : error;
  setErrorObject(*slot);
  return E_FAIL;
}

}  // namespace

CAdoConnection::CAdoConnection() = default;

CAdoConnection::~CAdoConnection() { Close(); }

HRESULT CAdoConnection::fail(const std::string& error, const char* what) { return failWith(&m_error, error, what); }

HRESULT CAdoConnection::Open(const std::string& connectionString, const std::string& user,
                             const std::string& password) {
  // An open connection is refused, not replaced; it has to be closed first.
  if (m_dbc != nullptr) return fail("", "The connection is already open.");
  std::string in = connectionString;
  if (!user.empty()) in += "UID=" + user + ";";
  if (!password.empty()) in += "PWD=" + password + ";";
  std::string error;
  bool cancelled = false;
  bool ok = ado_odbc::Connect(&m_env, &m_dbc, in, &m_completed, &error, &cancelled);
  std::fill(in.begin(), in.end(), '\0');
  if (!ok) return fail(error, cancelled ? "The login was cancelled." : "The connection failed.");
  return S_OK;
}

HRESULT CAdoConnection::Close() {
  std::string error;
  if (!ado_odbc::Disconnect(&m_env, &m_dbc, &error)) return fail(error, "The disconnection failed.");
  return S_OK;
}

HRESULT CAdoConnection::Execute(const std::string& commandText) {
  if (m_dbc == nullptr) return fail("", "The connection is not open.");
  std::string error;
  if (!ado_odbc::Execute(m_dbc, commandText, nullptr, &error)) return fail(error, "The statement failed.");
  return S_OK;
}

CAdoRecordset::~CAdoRecordset() { Close(); }

HRESULT CAdoRecordset::Open(const std::string& source, CAdoConnection* connection) {
  // Drops the former statement first, so a failed query leaves an empty record set at its end, not
  // the old rows.
  Close();
  if (connection == nullptr || connection->m_dbc == nullptr)
    return failWith(&m_error, "", "The connection is not open.");
  std::string error;
  if (!ado_odbc::Execute(connection->m_dbc, source, &m_stmt, &error))
    return failWith(&m_error, error, "The query failed.");
  ado_odbc::Describe(m_stmt, &m_names, &m_kinds);
  m_conn = connection;
  // A query without rows succeeds too, with m_eof set.
  return fetch();
}

HRESULT CAdoRecordset::fetch() {
  std::string error;
  int got = ado_odbc::Fetch(m_stmt, m_names.size(), &m_row, &error);
  // The end of the rows and a failed fetch both set m_eof, so MoveNext refuses after either.
  m_eof = got != 1;
  if (got < 0) return failWith(&m_error, error, "The fetch failed.");
  return S_OK;
}

HRESULT CAdoRecordset::MoveNext() {
  if (m_stmt == nullptr || m_eof) return failWith(&m_error, "", "The record set is at its end.");
  return fetch();
}

HRESULT CAdoRecordset::Close() {
  ado_odbc::FreeStatement(m_stmt);
  m_stmt = nullptr;
  m_names.clear();
  m_kinds.clear();
  m_row.clear();
  m_eof = true;
  m_conn = nullptr;
  return S_OK;
}

int32_t CAdoRecordset::FieldIndex(const std::string& name) const {
  // Case is ignored, and the first of several equal names wins.
  for (size_t i = 0; i < m_names.size(); ++i)
    if (strcasecmp(m_names[i].c_str(), name.c_str()) == 0) return static_cast<int32_t>(i);
  return -1;
}

VARIANT CAdoRecordset::Value(int32_t index) const {
  VARIANT v;
  VariantInit(&v);
  // No current row or a bad index, such as -1 from FieldIndex, gives VT_EMPTY; a database null
  // gives VT_NULL.
  if (m_eof || index < 0 || static_cast<size_t>(index) >= m_row.size()) return v;
  const ado_odbc::Cell& cell = m_row[static_cast<size_t>(index)];
  if (cell.null) {
    v.vt = VT_NULL;
    return v;
  }
  // Text that does not parse falls through to a string: "42" in an Int32 column gives VT_I4, "abc"
  // a BSTR.
  try {
    switch (m_kinds[static_cast<size_t>(index)]) {
      case ado_odbc::Kind::Int32:
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(std::stol(cell.text));
        return v;
      case ado_odbc::Kind::Int64:
        v.vt = VT_I8;
        v.llVal = std::stoll(cell.text);
        return v;
      case ado_odbc::Kind::Double:
        v.vt = VT_R8;
        v.dblVal = std::stod(cell.text);
        return v;
      case ado_odbc::Kind::Text:
        break;
    }
  } catch (const std::exception&) {
  }
  v.vt = VT_BSTR;
  v.bstrVal = AfxBstrFromUtf8(cell.text.c_str(), cell.text.size());
  return v;
}

int32_t CAdoRecordset::ActualSize(int32_t index) const {
  if (m_eof || index < 0 || static_cast<size_t>(index) >= m_row.size()) return 0;
  const ado_odbc::Cell& cell = m_row[static_cast<size_t>(index)];
  // Counts the bytes of the cell's text, so the integer 1234 has size 4.
  return cell.null ? 0 : static_cast<int32_t>(cell.text.size());
}
