// Database naming.
#include "engine/fm/fenv.h"

#include <cstring>

#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

char fm_basename[FM_PATHLEN];  // mounted database; "" = none (mutex 3)

bool copy_to(char* dst, const char* src, size_t n) {
  if (n >= FM_PATHLEN) return false;
  memcpy(dst, src, n);
  dst[n] = 0;
  return true;
}

}  // namespace

int fm_parse_dbname(char* pathnamp, char* basenamp, const char* dbname) {
  const char* slash = strrchr(dbname, '/');
  const char* base = slash ? slash + 1 : dbname;
  const char* dot = strrchr(base, '.');
  size_t stem = static_cast<size_t>((dot ? dot : base + strlen(base)) - dbname);
  size_t baselen = static_cast<size_t>(dbname + stem - base);
  bool ok = true;
  if (pathnamp) {
    ok = stem + 4 < FM_PATHLEN && copy_to(pathnamp, dbname, stem);
    if (ok) memcpy(pathnamp + stem, ".N00", 5);
  }
  if (basenamp && ok) ok = copy_to(basenamp, base, baselen);
  if (!ok) {
    if (pathnamp) pathnamp[0] = 0;
    if (basenamp) basenamp[0] = 0;
    return -1;
  }
  return 0;
}

// Cut at the last separator, not at the last occurrence of the base name:
// names such as "0" or "N0" also occur in the ".N00" extension.
void fm_parse_dbpath(char* dbpath, const char*) {
  char* slash = strrchr(dbpath, '/');
  if (!slash)
    dbpath[0] = 0;
  else if (slash == dbpath)
    dbpath[1] = 0;  // the root folder
  else
    *slash = 0;
}

void fm_dbname(char* buf) {
  CorMutexGuard g(3);
  strcpy(buf, fm_basename[0] ? fm_basename : "noname");
}

void fm_set_dbname(const char* basename) {
  {
    CorMutexGuard g(3);
    if (!basename || !copy_to(fm_basename, basename, strlen(basename))) fm_basename[0] = 0;
  }
  tst_set_crashname(basename);
}
