// The CONFIG record: creation values, validation at mount, and the
// record-file manager's in-memory copy with its SQL fields. Nothing here does
// I/O: the snapshot file system below uses this layout too.
#include "engine/fm/fconfig.h"

#include <string.h>

#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT FM_MUTEX = 3;

wdbconfig* fm_cnf;  // mounted database's record (mutex 3); null: none

wdbconfig* need_config(const char* who) {
  if (!fm_cnf) cor::error("%s(): no CONFIG record\n", who);
  return fm_cnf;
}

}  // namespace

const char* fm_drivename_of(const wdbconfig* cnf, const DRIVE& drv) {
  if (drv.name >= FM_NAMES_LEN) return nullptr;
  const char* name = fm_names(cnf) + drv.name;
  if (!memchr(name, 0, FM_NAMES_LEN - drv.name)) return nullptr;
  return name;
}

const char* fm_drivename(const wdbconfig* cnf, UINT d) {
  if (d >= FM_MAXDRIVES || d >= cnf->fcnf.drivecount) return nullptr;
  return fm_drivename_of(cnf, cnf->fcnf.drive[d]);
}

void fm_initconfig(wdbconfig* cnf, UINT created, UINT avail) {
  memset(cnf, 0, FM_RECSIZE);
  memconfig& m = cnf->mcnf;
  fileconfig& f = cnf->fcnf;
  m.check_time = created;
  memset(f.byte_order, FM_BYTEORDER, sizeof(f.byte_order));
  strcpy(f.revision, COR_REVISION);
  f.comp_id = FM_COMPID;
  f.serial_no = 1;
  f.created = created;
  f.dbstate = DB_CREATED;
  f.pagesize = FM_RECSIZE;
  f.jrnl_max = 102400;
  f.filecount = 1;
  f.drivecount = 1;
  f.drive[0].avail = avail;
  strcpy(fm_names(cnf), ".");
  f.endptr = 2;
}

int fm_checkconfig(wdbconfig* cnf) {
  fileconfig& f = cnf->fcnf;
  if (f.max_record == 0) f.max_record = FM_MAXRECORD;
  if (f.recordcount < f.numfrecs)
    cor::error("fm_mount(): FRS out-of-sync: NUMFRECS: %u RECORDCOUNT: %u\n", f.numfrecs, f.recordcount);
  if (f.byte_order[0] != FM_BYTEORDER) return FM_BADBYTEORDER;
  if (f.comp_id != FM_COMPID || f.pagesize != FM_RECSIZE) return FM_BADFORMAT;
  if (f.dbstate == DB_BACKUP) return FM_ISBACKUP;
  if (f.filecount == 0 || f.filecount > FM_MAXFILES - 1) return FM_BADFILECOUNT;
  return 0;
}

void fm_set_config(wdbconfig* cnf) {
  CorMutexGuard g(FM_MUTEX);
  fm_cnf = cnf;
}

wdbconfig* fm_config() { return fm_cnf; }

UINT fm_getdbstate() {
  CorMutexGuard g(FM_MUTEX);
  return need_config("fm_getdbstate")->fcnf.dbstate;
}

UINT fm_SQLidcase() {
  CorMutexGuard g(FM_MUTEX);
  return need_config("fm_SQLidcase")->fcnf.SQLidcase;
}

UINT fm_SQLcollation() {
  CorMutexGuard g(FM_MUTEX);
  return need_config("fm_SQLcollation")->fcnf.SQLcollate;
}
