// The first diagnostic record of an ODBC handle.
#include "worksheet/app/wsodbc.h"

#include <sql.h>
#include <sqlext.h>

bool FirstDiagnostic(short handleType, void* handle, std::string* text) {
  if (handle == nullptr) return false;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[2048] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRecA(handleType, handle, 1, state, &native, message, sizeof message, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
  *text = reinterpret_cast<const char*>(message);
  return true;
}
