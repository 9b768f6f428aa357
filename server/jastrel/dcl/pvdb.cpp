// The snapshot bridge: choosing, applying and keeping snapshots, the
// version cache and the snapshot error texts.
#include <cstdio>
#include <cstring>

#include "server/jastrel/dcl/dclint.h"
#include "server/jastrel/dcl/pvdbfs.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

// Hands snapshot work to the dclFs calls and keeps the current snapshot's number in FS_Major and
// FS_Minor, a cache for the whole process. Both hold 0xFFFFFFFF while nothing is known: choosing a
// snapshot empties them, the next al_fs_getversion refills them, and a new update file can raise
// them. Those three paths touch the cache under VersionLock; UpdateFSVersion takes no lock itself,
// so its caller must see to that. A refused selection or application ends the process with its
// message, while a refused commit just returns its code.
uint32_t FS_Major = 0xFFFFFFFF;
uint32_t FS_Minor = 0xFFFFFFFF;

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFF;
constexpr int kExitSnapshot = 31;
constexpr int kExitApply = 32;
constexpr size_t kMessageSize = 128;

struct PvdbError {
  int64_t code;
  const char* text;
};
// The codes run in blocks, -3000 to -3013, -3210 to -3231 and -3240 to -3249, with gaps between
// them; 14 + 22 + 10 makes the 46 the assertion checks. Each text starts with its own code, which
// the tests rely on.
constexpr PvdbError kErrors[] = {
    {-3000, "ERROR 3000: cannot open temporary file"},
    {-3001, "ERROR 3001: SNAPSHOT PACK failed; cannot open snapshot"},
    {-3002, "ERROR 3002: SNAPSHOT PACK failed; cannot open database"},
    {-3003, "ERROR 3003: SNAPSHOT PACK failed; cannot read database"},
    {-3004, "ERROR 3004: SNAPSHOT PACK failed; database not dismounted"},
    {-3005, "ERROR 3005: SNAPSHOT PACK failed; cannot open tree file"},
    {-3006, "ERROR 3006: SNAPSHOT PACK failed; cannot read tree file"},
    {-3007, "ERROR 3007: SNAPSHOT PACK failed; cannot read snapshot from tree file"},
    {-3008, "ERROR 3008: SNAPSHOT PACK failed; cannot mount database"},
    {-3009, "ERROR 3009: SNAPSHOT PACK failed; startup failure"},
    {-3010, "ERROR 3010: SNAPSHOT PACK failed; insufficient memory"},
    {-3011, "ERROR 3011: SNAPSHOT PACK failed; cannot create temporary file"},
    {-3012, "ERROR 3012: DATABASE PACK failed; snapshots exist"},
    {-3013, "ERROR 3013: SNAPSHOT PACK failed; read-write error"},
    {-3210, "ERROR 3210: KEEP CHANGE cannot be used in Real Mode"},
    {-3211, "ERROR 3211: KEEP CHANGE not executed; incorrect database name"},
    {-3212, "ERROR 3212: Cannot execute KEEP CHANGE for a non-master instance"},
    {-3213, "ERROR 3213: KEEP CHANGE has already been applied to this snapshot"},
    {-3214, "ERROR 3214: KEEP CHANGE not executed, no changes were made"},
    {-3215, "ERROR 3215: KEEP CHANGE failed; unable to lock db.tree file"},
    {-3216, "ERROR 3216: KEEP CHANGE failed; invalid snapshot"},
    {-3217, "ERROR 3217: KEEP CHANGE failed; unable to allocate change file"},
    {-3218, "ERROR 3218: KEEP CHANGE failed; unable to rename change file"},
    {-3219, "ERROR 3219: KEEP CHANGE failed; unable to pack snapshot"},
    {-3220, "ERROR 3220: APPLY CHANGE cannot be used in Real or Persistent Mode"},
    {-3221, "ERROR 3221: APPLY CHANGE failed; no change file specified"},
    {-3222, "ERROR 3222: APPLY CHANGE failed; incorrect database name"},
    {-3223, "ERROR 3223: Cannot execute APPLY CHANGE for a non-master instance"},
    {-3224, "ERROR 3224: APPLY CHANGE failed; unable to access primary db file"},
    {-3225, "ERROR 3225: APPLY CHANGE failed; unable to open change file"},
    {-3226, "ERROR 3226: APPLY CHANGE failed; change file read error"},
    {-3227, "ERROR 3227: APPLY CHANGE failed; error allocating memory"},
    {-3228, "ERROR 3228: APPLY CHANGE failed; config record read error"},
    {-3229, "ERROR 3229: APPLY CHANGE failed; invalid database checkpoint"},
    {-3230, "ERROR 3230: APPLY CHANGE failed; database write error"},
    {-3231, "ERROR 3231: APPLY CHANGE failed; unable to open database"},
    {-3240, "ERROR 3240: cannot load tree file"},
    {-3241, "ERROR 3241: invalid snapshot number"},
    {-3242, "ERROR 3242: cannot open update file"},
    {-3243, "ERROR 3243: incompatible update file"},
    {-3244, "ERROR 3244: cannot access master file"},
    {-3245, "ERROR 3245: cannot open master temp file"},
    {-3246, "ERROR 3246: cannot read master temp file"},
    {-3247, "ERROR 3247: KEEP CHANGE failed; cannot write update file"},
    {-3248, "ERROR 3248: cannot write update file"},
    {-3249, "ERROR 3249: invalid RunMode"},
};
static_assert(sizeof kErrors / sizeof kErrors[0] == 46);

// The current slot's version lock, when the slot has one.
struct VersionLock {
  envblock* env;
  WdbEngMutex* mutex = nullptr;
  explicit VersionLock(envblock* e) : env(e) {
    // With curdb at -1, no table or no mutex in the slot, the scope runs unlocked. The pointer is
    // kept so that the destructor releases the very mutex taken here, even if curdb or the slot
    // changes meanwhile.
    if (env->curdb >= 0 && x_dbdesc && x_dbdesc[env->curdb].pMutex) mutex = x_dbdesc[env->curdb].pMutex;
    if (mutex) XSemMutexGet(env, mutex, 1);
  }
  ~VersionLock() {
    if (mutex) XSemMutexRelease(env, mutex);
  }
  VersionLock(const VersionLock&) = delete;
  VersionLock& operator=(const VersionLock&) = delete;
};

// The message line of a failed selection or application, then the end of
// the process: no static destructor may run under live engine threads.
[[noreturn]] void endWith(envblock* env, int64_t code, int status) {
  char* text = nullptr;
  dclGetPvdbErrMsg(env, code, &text);
  XTracePrintf(env, "%s\n", text);
  // The engine's reason makes a second line and is left out when null or empty.
  const char* why = dclFsRefusal();
  if (why && *why) XTracePrintf(env, "%s\n", why);
  exitProcess(status);
}

}  // namespace

void UpdateFSVersion(uint32_t uiMajor, uint32_t uiMinor) {
  // A higher major starts its minors again from 0, so 6.0 after 5.2 gives 6.0 and not 6.2. Under
  // the same major the minor only rises: 5.1 after 5.2 leaves 5.2.
  if (FS_Major == kUnknown || FS_Major < uiMajor) {
    FS_Major = uiMajor;
    FS_Minor = 0;
  }
  if (FS_Minor == kUnknown || FS_Minor < uiMinor) FS_Minor = uiMinor;
}

void dclGetPvdbErrMsg(envblock* envptr, int64_t lErrorCode, char** ppcMsg) {
  // A code outside the table keeps this default text. The copy comes from x_CallHeap and is the
  // caller's to free.
  const char* text = "Unknown error";
  for (const PvdbError& e : kErrors)
    if (e.code == lErrorCode) text = e.text;
  *ppcMsg = static_cast<char*>(hpAlloc(envptr, x_CallHeap, kMessageSize));
  snprintf(*ppcMsg, kMessageSize, "%s", text);
}

int64_t al_fs_init(envblock* /*envptr*/, const FSENV* pfsenv) {
  // The initialiser goes by position, so its order must match the fields of DclFsSettings. The two
  // paths are borrowed from pfsenv, which has to outlive the call.
  const DclFsSettings s{pfsenv->mode, pfsenv->master, pfsenv->mtfs,   pfsenv->mtfr,       pfsenv->pathf,
                        pfsenv->dio,  pfsenv->deltmpflag, pfsenv->tfpath, pfsenv->NfsLockPath};
  return dclFsInit(s);
}

int64_t al_fs_use_snapshot(envblock* envptr, const char* pcDbFileName, uint32_t uiMajor, uint32_t uiMinor) {
  const int64_t rc = dclFsUseSnapshot(pcDbFileName, uiMajor, uiMinor);
  if (rc < 0) endWith(envptr, rc, kExitSnapshot);
  // The cache follows the snapshot chosen: a database mounted again in this
  // process (a remount, a restart inside it) may run on a newer one.
  VersionLock lock(envptr);
  FS_Major = FS_Minor = kUnknown;
  return rc;
}

int64_t al_fs_applyupdate(envblock* envptr, const char* pcDbFileName, const char* pcApplyChng) {
  const int64_t rc = dclFsApplyUpdate(pcDbFileName, pcApplyChng);
  if (rc < 0) endWith(envptr, rc, kExitApply);
  return rc;
}

// A refusal comes back as a negative code for the caller to report, and puiMajor is then left as
// it was.
int64_t al_fs_commitupdate(envblock* /*envptr*/, const char* pcDbFileName, const char* pcKeepChange,
                           uint32_t* puiMajor, int64_t SetCurrent) {
  return dclFsCommitUpdate(pcDbFileName, pcKeepChange, puiMajor, static_cast<uint32_t>(SetCurrent));
}

void al_fs_createupdf(envblock* envptr, uint32_t* pui1, uint32_t* pui2) {
  VersionLock lock(envptr);
  // The lock covers the creation as well as the cache update, so another session on the slot
  // cannot read the version between the two. When no file is made, the cache and both numbers stay
  // as they were.
  if (dclFsCreateUpdf(pui1, pui2)) UpdateFSVersion(*pui1, *pui2);
}

void al_fs_getversion(envblock* envptr, uint32_t* puiMajor) {
  VersionLock lock(envptr);
  // The engine is asked only while the cache is empty. Its answer is packed, so 0x00050002 splits
  // into major 5 and minor 2, and the result is packed the same way: puiMajor receives both
  // halves, not the major alone.
  if (FS_Major == kUnknown) {
    const uint32_t v = dclFsGetVersion();
    UpdateFSVersion(v >> 16, v & 0xFFFF);
  }
  *puiMajor = (FS_Major & 0xFFFF) << 16 | (FS_Minor & 0xFFFF);
}
