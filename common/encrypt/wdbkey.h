// The private key of stored passwords (user passwords and the passwords of
// remote connections): the item "StoredPasswordKey" of the database's section
// of corvane.ini, overridable through CORVANE, "VOLTRIM" when absent or empty.
// Changing it makes every stored password unreadable. It never reaches a
// trace.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* WDB_STORED_KEY_ITEM = "StoredPasswordKey";
constexpr const char* WDB_STORED_KEY_DEFAULT = "VOLTRIM";

// Writes the key of database `pszDatabase` (cut at 128 bytes, terminated)
// into pszKey (at least 129 bytes); returns its length.
int64_t WdbStoredPasswordKey(const char* pszDatabase, char* pszKey, size_t size);
