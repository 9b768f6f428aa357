// The server's reader of corvane.ini and of the CORVANE environment variable.
//
// CORVANE is a line of "KEY:value" tokens; SUPPORT names the folder that holds
// the file, every other key overrides the item of that name in any section.
// Each lookup loads and scans the file anew; nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t WDB_ENVLINE_MAX = 1023;      // longest CORVANE line
constexpr size_t WDB_SUPPORT_MAX = 260;       // longest support folder
constexpr int64_t WDB_INIFILE_MAX = 16777216;  // largest corvane.ini accepted

// Result codes of the lookups.
constexpr int64_t INI_SECTION_NOT_FOUND = -2;
constexpr int64_t INI_ITEM_NOT_FOUND = -3;
constexpr int64_t INI_TOO_LONG = -4;
constexpr int64_t INI_INVALID_DATA = -5;
constexpr int64_t INI_LOAD_FAILED = -6;

// Length of the value (in the buffer), 0 for an empty value or a "-" override,
// or a negative code. The buffer is cleared first.
int64_t WdbIniStringGet(const char* pszFile, const char* pszSection, const char* pszItem, char* pszBuffer,
                        size_t size);
int64_t WdbIniStringGetEx(const char* pszFile, const char* pszSection, const char* pszItem, char* pszBuffer,
                          size_t size, bool bEnvOverride);

// The value as a non-negative integer of at most 11 digits, or a negative code.
int64_t WdbIniIntegerGet(const char* pszFile, const char* pszSection, const char* pszItem);
int64_t WdbIniIntegerGetEx(const char* pszFile, const char* pszSection, const char* pszItem, bool bEnvOverride);

// The process environment variable: its length, or the size it needs
// (above size - 1) with the buffer left empty when it does not fit; 0 when unset.
int64_t WdbEnvVarGet(const char* pszName, char* pszBuffer, size_t size);

// Value of the token `key` of a CORVANE line: its length, 0 when absent or empty.
int64_t GetCorvaneParamter(const char* pszLine, const char* pszKey, char* pszBuffer, size_t size);

// Text for a failed lookup, cut to the buffer and terminated.
void IniErrorHandler(int64_t code, const char* pszFile, const char* pszSection, const char* pszItem,
                     char* pszBuffer, size_t size);
