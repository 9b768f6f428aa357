// The exported ODBC functions and the library's load and unload. Each export
// only picks its entry (with the ANSI/UTF-16 flag) or performs a mapping;
// mappings call the internal entries, never an exported name, which inside
// an application could bind to the driver manager's function of that name.
#include <dlfcn.h>
#include <openssl/crypto.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/odbc/odbcdriver.h"

namespace {

constexpr int32_t kModulePathSize = 2049;  // 2048 characters and a terminator

std::mutex gStartLock;
bool gStarted = false;
CliTraceFile gTrace;
char gModulePath[kModulePathSize];
void* gModuleHandle = nullptr;

__attribute__((constructor)) void odbcProcessAttach() {
  Dl_info info{};
  gModulePath[0] = 0;
  if (dladdr(reinterpret_cast<void*>(&odbcProcessAttach), &info) && info.dli_fname) {
    gModuleHandle = info.dli_fbase;
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) && std::strlen(resolved) < kModulePathSize)
      std::strcpy(gModulePath, resolved);
  }
}

// At process exit OpenSSL has already cleaned up (its exit handlers run
// before the libraries' destructors) and refuses to start again: the
// sessions left are then dropped, never logged out over TLS.
__attribute__((destructor)) void odbcProcessDetach() {
  RegistryRelease();
  std::lock_guard<std::mutex> held(gStartLock);
  if (!gStarted) return;
  CliTraceClose(&gTrace);
  if (OPENSSL_init_crypto(0, nullptr)) CliTerminate();
  gStarted = false;
}

}  // namespace

void OdbcStartUp() {
  std::lock_guard<std::mutex> held(gStartLock);
  if (gStarted) return;
  CliInitialize();
  CliTraceOpen(&gTrace, "ODBCTrace", "odbc.trc");
  gStarted = true;
}

CliTraceFile* OdbcTrace() { return &gTrace; }

const char* OdbcModulePath() { return gModulePath; }

// ---------------------------------------------------------------- exports

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                 SQLHANDLE* OutputHandle) {
  OdbcStartUp();
  return OdbcAllocHandle(HandleType, InputHandle, OutputHandle);
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
  OdbcStartUp();
  return OdbcAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, EnvironmentHandle);
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
  OdbcStartUp();
  return OdbcAllocHandle(SQL_HANDLE_DBC, EnvironmentHandle, ConnectionHandle);
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
  OdbcStartUp();
  return OdbcAllocHandle(SQL_HANDLE_STMT, ConnectionHandle, StatementHandle);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  return OdbcFreeHandle(HandleType, Handle);
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
  return OdbcFreeHandle(SQL_HANDLE_ENV, EnvironmentHandle);
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
  return OdbcFreeHandle(SQL_HANDLE_DBC, ConnectionHandle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER) {
  return OdbcSetEnvAttr(EnvironmentHandle, Attribute, Value);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return OdbcGetEnvAttr(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}

SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation) {
  return OdbcBulkOperations(StatementHandle, Operation);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText,
                                SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
  return OdbcGetDiagRec(0, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                        BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                 SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
  return OdbcGetDiagRec(1, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                        BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                  SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return OdbcGetDiagField(0, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                          StringLength);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return OdbcGetDiagField(1, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                          StringLength);
}

SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                           SQLHSTMT StatementHandle, SQLCHAR* Sqlstate, SQLINTEGER* NativeError,
                           SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                           SQLSMALLINT* TextLength) {
  return OdbcError(0, EnvironmentHandle, ConnectionHandle, StatementHandle, Sqlstate, NativeError,
                   MessageText, BufferLength, TextLength);
}

SQLRETURN SQL_API SQLErrorW(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                            SQLHSTMT StatementHandle, SQLWCHAR* Sqlstate, SQLINTEGER* NativeError,
                            SQLWCHAR* MessageText, SQLSMALLINT BufferLength,
                            SQLSMALLINT* TextLength) {
  return OdbcError(1, EnvironmentHandle, ConnectionHandle, StatementHandle, Sqlstate, NativeError,
                   MessageText, BufferLength, TextLength);
}

// The A forms are the plain entries under a second name.
SQLRETURN SQL_API SQLGetDiagRecA(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                 SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)
    __attribute__((alias("SQLGetDiagRec")));
SQLRETURN SQL_API SQLGetDiagFieldA(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER,
                                   SQLSMALLINT, SQLSMALLINT*) __attribute__((alias("SQLGetDiagField")));
SQLRETURN SQL_API SQLErrorA(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                            SQLSMALLINT, SQLSMALLINT*) __attribute__((alias("SQLError")));

}  // extern "C"
