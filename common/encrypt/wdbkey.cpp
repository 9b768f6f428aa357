/*
 * Looks up a database's key in corvane.ini, falls back to the default when none is found and
 * copies it, terminated, to the caller.
 */
#include "common/encrypt/wdbkey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "server/lib/cosi/wdbini.h"
#include "common/encrypt/wdbencrypt.h"

int64_t WdbStoredPasswordKey(const char* pszDatabase, char* pszKey, size_t size) {
  if (!pszKey || size == 0) return 0;
  char section[300];
  snprintf(section, sizeof section, "Database %s", pszDatabase ? pszDatabase : "");
  char value[WDB_ENVLINE_MAX + 1];
  int64_t rc = WdbIniStringGet("corvane.ini", section, WDB_STORED_KEY_ITEM, value, sizeof value);
  const char* key = rc > 0 ? value : WDB_STORED_KEY_DEFAULT;
  // One byte is kept for the NUL; a longer key is cut and the cut length returned.
  size_t n = std::min({strlen(key), (size_t)WDB_KEY_MAX, size - 1});
  memcpy(pszKey, key, n);
  pszKey[n] = 0;
  explicit_bzero(value, sizeof value);
  return (int64_t)n;
}
