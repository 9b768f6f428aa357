// Writing the CONFIG record as record 0 of data file 0.
#include "engine/fm/fconfig.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {
constexpr UINT FM_MUTEX = 3;
constexpr UINT IO_RWLOCK = 0;
}  // namespace

void fm_writeconfig() {
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_writeconfig(): no CONFIG record\n");
  corthr_record(0, IO_WC);
  int rc = fs_write(0, 0, cnf);
  corthr_errcode(0, static_cast<UINT>(rc));
  if (rc != 0) cor::error("fm_writeconfig(): write error: %d\n", rc);
  fs_dbflush(0);
  fs_flush();
}

void fm_setdbstate(UINT state) {
  CorMutexGuard g(FM_MUTEX);
  wdbconfig* cnf = fm_config();
  if (!cnf) cor::error("fm_setdbstate(): no CONFIG record\n");
  cnf->fcnf.dbstate = state;
  corrwl_rdlock(IO_RWLOCK);
  fm_writeconfig();
  corrwl_unlock(IO_RWLOCK);
}
