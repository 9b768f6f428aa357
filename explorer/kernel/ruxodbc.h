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
