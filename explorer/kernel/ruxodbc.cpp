/*
 * Wraps the ODBC driver manager and installer calls so that callers deal only in void pointers,
 * standard strings and bools. A connection is built in the order environment, connection handle,
 * connect, and RuxFreeOdbcHandles takes it down in reverse. The connect functions return only
 * success or failure; the reason stays on the handle until RuxReadDiagnostics collects it.
 */
#include "explorer/kernel/ruxodbc.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are 16 bits");
static_assert(RUX_HANDLE_ENV == SQL_HANDLE_ENV && RUX_HANDLE_DBC == SQL_HANDLE_DBC &&
              RUX_HANDLE_STMT == SQL_HANDLE_STMT);

std::vector<RuxDiagRecord> RuxReadDiagnostics(int16_t handleType, void* handle) {
  std::vector<RuxDiagRecord> out;
  if (handle == nullptr) return out;
  SQLWCHAR state[6];
  SQLWCHAR message[2048];
  // Records count from 1, and the loop ends at the first answer that is not a success, normally
  // SQL_NO_DATA. SQL_SUCCESS_WITH_INFO must continue, because it marks a message cut to the
  // buffer.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message, 2048, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    state[5] = 0;
    if (length < 0) length = 0;
    // The reported length is that of the full message: for 5000 characters the buffer holds 2047
    // and a terminator, so using 5000 would read past its end.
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
  // The version must be set before a connection handle is allocated, or the driver manager refuses
  // that allocation.
  SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  *env = h;
  return true;
}

namespace {
// The result points into the string's own buffer, so the string must outlive the call and stay
// unchanged. c_str supplies the terminator that SQL_NTS relies on.
const SQLWCHAR* wide(const std::u16string& s) { return reinterpret_cast<const SQLWCHAR*>(s.c_str()); }
}  // namespace

bool RuxAllocOdbcConnection(void* env, void** dbc) {
  SQLHDBC h = SQL_NULL_HDBC;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
  *dbc = SQL_SUCCEEDED(rc) ? h : nullptr;
  return *dbc != nullptr;
}

// The order matters: ODBC refuses to free a connection handle that is still connected, or an
// environment that still has connections.
void RuxFreeOdbcHandles(void* env, void* dbc, bool connected) {
  if (dbc != nullptr) {
    if (connected) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  if (env != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, env);
}

bool RuxOdbcConnect(void* dbc, const std::u16string& dsn, const std::u16string& user,
                    const std::u16string& password) {
  SQLRETURN rc = SQLConnectW(dbc, const_cast<SQLWCHAR*>(wide(dsn)), SQL_NTS, const_cast<SQLWCHAR*>(wide(user)),
                             SQL_NTS, const_cast<SQLWCHAR*>(wide(password)), SQL_NTS);
  return SQL_SUCCEEDED(rc);
}

bool RuxOdbcDriverConnect(void* dbc, intptr_t window, const std::u16string& connect) {
  SQLWCHAR out[2048];
  SQLSMALLINT length = 0;
  // The completed connection string in `out` is discarded. Truncating it still counts as success,
  // while a cancelled dialog returns SQL_NO_DATA and so gives false.
  SQLRETURN rc = SQLDriverConnectW(dbc, reinterpret_cast<SQLHWND>(window), const_cast<SQLWCHAR*>(wide(connect)),
                                   SQL_NTS, out, 2048, &length, SQL_DRIVER_COMPLETE);
  return SQL_SUCCEEDED(rc);
}

std::u16string RuxOdbcInfoText(void* dbc, int which) {
  SQLWCHAR buffer[129] = {};
  SQLSMALLINT length = 0;
  // SQLGetInfoW takes its size in bytes: 129 characters of 2 bytes are 258, leaving room for 128
  // and the terminator.
  SQLRETURN rc = SQLGetInfoW(dbc, which == 0 ? SQL_DATABASE_NAME : SQL_USER_NAME, buffer, 258, &length);
  if (!SQL_SUCCEEDED(rc)) return u"???";
  buffer[128] = 0;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

bool RuxOdbcConfigDataSource(intptr_t window, uint16_t request, const std::u16string& driver,
                             const std::u16string& attributes) {
  // The attributes are a list of texts ended by an empty one.
  std::u16string list = attributes;
  // This null ends the last text, and the one c_str adds ends the list: "DSN=a" is passed as
  // "DSN=a" followed by two nulls.
  list.push_back(u'\0');
  return SQLConfigDataSourceW(reinterpret_cast<HWND>(window), request, wide(driver), wide(list)) != 0;
}

std::u16string RuxOdbcDataSourceDriver(const std::u16string& dsn, bool system) {
  UWORD mode = ODBC_BOTH_DSN;
  // The configuration mode is shared by the process, so it is saved here and restored before
  // either return. Otherwise later installer calls would search the wrong list.
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
  SQLWCHAR buffer[513] = {};
  int n = SQLGetPrivateProfileStringW(wide(dsn), reinterpret_cast<const SQLWCHAR*>(u"Driver"),
                                      reinterpret_cast<const SQLWCHAR*>(u""), buffer, 513,
                                      reinterpret_cast<const SQLWCHAR*>(u"odbc.ini"));
  SQLSetConfigMode(mode);
  if (n <= 0) return {};
  buffer[512] = 0;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}
