// Placeholders of the runtime support until their owners land.
#include <cstring>

#include "server/jastrel/util/except.h"

// The default SQLSTATE record; the dictionary's reader (excSetSqlstateReader)
// gives the texts. S18b moves this into excRunErr's hook.
void utlSqlstateOfCode(envblock* /*env*/, int64_t code, errSqlstate* out) {
  out->sqlcode = code;
  memcpy(out->sqlstate, "HY000", 6);
  out->text[0] = '\0';
}

// A stored routine's diagnostics area is not kept yet: removed by S18b.
void utlRtnLinkInArea(envblock* /*env*/, void* /*rtndesc*/, errSqlstate* /*rec*/) {}
