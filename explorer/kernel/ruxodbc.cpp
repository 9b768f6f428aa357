#include "explorer/kernel/ruxodbc.h"

#include <sql.h>
#include <sqlext.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are 16 bits");
static_assert(RUX_HANDLE_ENV == SQL_HANDLE_ENV && RUX_HANDLE_DBC == SQL_HANDLE_DBC &&
              RUX_HANDLE_STMT == SQL_HANDLE_STMT);

std::vector<RuxDiagRecord> RuxReadDiagnostics(int16_t handleType, void* handle) {
  std::vector<RuxDiagRecord> out;
  if (handle == nullptr) return out;
  SQLWCHAR state[6];
  SQLWCHAR message[2048];
  for (SQLSMALLINT record = 1;; ++record) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message, 2048, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    state[5] = 0;
    if (length < 0) length = 0;
    if (length > 2047) length = 2047;  // the driver cut it to the buffer
    RuxDiagRecord r;
    r.state.assign(reinterpret_cast<const char16_t*>(state));
    r.native = native;
    r.message.assign(reinterpret_cast<const char16_t*>(message), static_cast<size_t>(length));
    out.push_back(std::move(r));
  }
  return out;
}

bool RuxAllocOdbcEnvironment(void** env, RuxAllocHandleFn allocate) {
  SQLHENV h = SQL_NULL_HENV;
  SQLRETURN rc = allocate != nullptr ? allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)
                                     : SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h);
  if (!SQL_SUCCEEDED(rc) || h == SQL_NULL_HENV) {
    *env = nullptr;
    return false;
  }
  SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  *env = h;
  return true;
}
