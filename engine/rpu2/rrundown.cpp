// Running a transaction down (rollback, rollback to a savepoint, commit) and
// the write access it needs first.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

int rel_rundown_tran(GID fin_gen, ARG what) {
  cor::error("rel_rundown_tran(%lu %u): not built yet\n", static_cast<unsigned long>(fin_gen), what);
}

int rel_access_tran_rundown() { cor::error("rel_access_tran_rundown: not built yet\n"); }
