// The engine's side of the snapshot bridge; see pvdbfs.h.
#include "server/jastrel/dcl/pvdbfs.h"

#include <cstdio>

#include "engine/fs/pops.h"

// Converts between the plain types of pvdbfs.h and the engine's own record and snapshot numbers,
// so callers need no engine type; the engine's result codes are passed on as they are.
int dclFsInit(const DclFsSettings& s) {
  FSENV e{};
  e.mode = s.mode;
  e.master = s.master;
  e.mtfs = s.mtfs;
  e.mtfr = s.mtfr;
  e.pathf = s.pathf;
  e.dio = s.dio;
  e.deltmpf = s.deltmpf;
  snprintf(e.tfpath, sizeof e.tfpath, "%s", s.tfpath);
  snprintf(e.NFSlockpath, sizeof e.NFSlockpath, "%s", s.nfsLockPath);
  return fs_init(&e);
}

int dclFsUseSnapshot(const char* dbname, uint32_t major, uint32_t minor) { return fs_use_snapshot(dbname, major, minor); }

const char* dclFsRefusal() { return fs_refusal(); }

uint32_t dclFsGetVersion() {
  SNAPNUM s = 0;
  fs_getversion(&s);
  return fs_snap_major(s) << 16 | fs_snap_minor(s);
}

bool dclFsCreateUpdf(uint32_t* major, uint32_t* minor) {
  SNAPNUM maj = FS_NOSNAP;
  UINT min = 0;
  fs_createupdf(&maj, &min);
  // maj starts as FS_NOSNAP, so finding that value here means no update file was made, and the
  // outputs stay untouched.
  if (maj == FS_NOSNAP) return false;
  *major = fs_snap_major(maj);
  *minor = min;
  return true;
}

int dclFsCommitUpdate(const char* dbname, const char* changefile, uint32_t* version, uint32_t setCurrent) {
  SNAPNUM v = 0;
  const int rc = fs_commitupdate(dbname, changefile, &v, setCurrent);
  // Copied only on success, so a refusal cannot overwrite the caller's number with the initial 0.
  if (rc >= 0) *version = v;
  return rc;
}

int dclFsApplyUpdate(const char* dbname, const char* changefile) { return fs_applyupdate(dbname, changefile); }
