// Placeholders of the runtime support until their owners land.
#include <cstring>

#include "server/jastrel/util/except.h"

// The default SQLSTATE record; the dictionary's reader (excSetSqlstateReader)
// gives the texts. Removed by S18b.
void utlSqlstateOfCode(envblock* /*env*/, int64_t code, errSqlstate* out) {
  out->sqlcode = code;
  memcpy(out->sqlstate, "HY000", 6);
  out->text[0] = '\0';
}
