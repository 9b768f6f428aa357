// The kernel's calls into the ODBC driver manager, behind a header that
// names no Windows type: unixODBC's headers define DWORD, HWND, ULONG and
// BOOL their own way, so only ruxodbc.cpp includes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int16_t RUX_HANDLE_ENV = 1, RUX_HANDLE_DBC = 2, RUX_HANDLE_STMT = 3;

// One diagnostic record.
struct RuxDiagRecord {
  std::u16string state;
  int32_t native;
  std::u16string message;  // at most 2,047 characters
};
// The records of a handle (SQLGetDiagRecW, records 1, 2, ... while they answer).
std::vector<RuxDiagRecord> RuxReadDiagnostics(int16_t handleType, void* handle);

// SQLAllocHandle's shape, for tests that refuse an allocation.
using RuxAllocHandleFn = int16_t (*)(int16_t type, void* input, void** out);
// An ODBC 3 environment (SQLAllocHandle, or `allocate`); false when none.
bool RuxAllocOdbcEnvironment(void** env, RuxAllocHandleFn allocate);

// A connection handle on the environment; false when none (the
// environment's diagnostics stay on it).
bool RuxAllocOdbcConnection(void* env, void** dbc);
// Frees a connection (disconnected first when connected) and its environment; nulls skipped.
void RuxFreeOdbcHandles(void* env, void* dbc, bool connected);
// SQLConnectW with every text null-terminated; false on a failure.
bool RuxOdbcConnect(void* dbc, const std::u16string& dsn, const std::u16string& user, const std::u16string& password);
// SQLDriverConnectW, SQL_DRIVER_COMPLETE, an output buffer of 2,048
// characters; false on a failure.
bool RuxOdbcDriverConnect(void* dbc, intptr_t window, const std::u16string& connect);
// SQLGetInfoW of the database name (which 0) or the user name (which 1)
// into 258 bytes; "???" when it fails.
std::u16string RuxOdbcInfoText(void* dbc, int which);
// The installer's SQLConfigDataSourceW; true when it answered TRUE.
bool RuxOdbcConfigDataSource(intptr_t window, uint16_t request, const std::u16string& driver,
                             const std::u16string& attributes);
// Installer requests.
constexpr uint16_t RUX_CONFIG_DSN = 2, RUX_REMOVE_DSN = 3, RUX_CONFIG_SYS_DSN = 5, RUX_REMOVE_SYS_DSN = 6;
// The driver the installer names for a data source: its "Driver" entry in
// the system's or the user's data source list (at most 512 characters);
// empty when none.
std::u16string RuxOdbcDataSourceDriver(const std::u16string& dsn, bool system);
