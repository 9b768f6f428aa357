// CREATE TRIGGER: refused in this system.
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"

// Refuses every CREATE TRIGGER by raising -64 before its source or text is read; it never returns
// a value.
int64_t ddlCreateTrigger(envblock* envptr, memChunkSource*, const char*) {
  static constexpr const char* kText = "Triggers are not yet supported.";
  excRaiseState(envptr, SQLSTATE_NOT_SUPPORTED, -64, kText);
}
