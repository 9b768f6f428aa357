// The column layer's lifecycle: start-up, mount (a new database gets its
// column root, a version-3 root is converted), dismount, crash, shutdown,
// the database sizes and the trace controls.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpuint.h"
#include "engine/fm/fm.h"
#include "engine/math/math_ver.h"
#include "engine/mm/mm.h"
#include "engine/str2/str_ver.h"
#include "engine/tpu/tpu_ver.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tnt.h"

CDATA cdata;

namespace {

std::atomic<uint32_t> CPU_INIT{0};
int (*g_mount_hook)(const char*) = nullptr;

// The layers' version lines this layer plugs, and what they replaced.
constexpr UINT kPlugged[] = {VER_CPU, VER_TPU, VER_STR, VER_MATH, VER_BIT, VER_CMP};
void (*const kVerFns[])() = {cpu_ver, tpu_ver, str_ver, math_ver, bit_ver, cmp_ver};
void (*saved_ver[VER_NLAYERS])() = {};

// Longest database name the mount trace prints (the record-file manager's
// path limit); the name's own check stays with the layers below.
constexpr int kTraceNameMax = 260;

int map_mount_code(int vm) {
  switch (vm) {
    case -1009: return -206;
    case -1007: return -201;
    case -1006: return -202;
    case -1005: return -204;
    case -1004: return -203;
    case -1003: return -205;
    default: return -207;
  }
}

// The calling thread on a connection of its own for the mount's work on
// the column root; released in reverse order.
struct MountConn {
  UINT dbcnum;
  MountConn() : dbcnum(vec_attach()) {
    if (dbcnum >= VM_MAXCONN) cor::error("col_mount(): no CONNECTION\n");
    corkey_set(0, dbcnum + 1);
  }
  ~MountConn() {
    vec_detach(dbcnum);
    corkey_set(0, COR_NOCONN_KEY);
  }
  MountConn(const MountConn&) = delete;
  MountConn& operator=(const MountConn&) = delete;
};

uint32_t* root_words(VHDR* h) { return reinterpret_cast<uint32_t*>(h); }

// A column root of five empty children (free list, lock map, attribute
// map, objects, deltas) with the current version, committed at once: a
// crash before the next checkpoint must not leave a database without one.
void create_colroot(CVID db) {
  c_create(db, DBR_CHILDREN);
  VID k = vec_get(db, DBR_LOCKS);
  map_create(k, 0, 2);
  vec_release(k);
  k = vec_get(db, DBR_ATTRS);
  map_create(k, 0, 4);
  vec_release(k);
  k = vec_get(db, DBR_OBJECTS);
  c_create(k, 0);
  vec_release(k);
  k = vec_get(db, DBR_DELTAS);
  c_create(k, 0);
  vec_release(k);
  VHDR* h = getaddr(db);
  root_words(h)[1] = COL_ROOTVER;
  db->vflag |= DIRTY_VFLAG;
  freeaddr(db);
  snapshot(1);
}

uint32_t colroot_version(CVID db) {
  VHDR* h = getaddr(db);
  const uint32_t v = root_words(h)[1];
  freeaddr(db);
  return v;
}

// Version 3 to 4: domains lose flag 0x02, columns of prototype 3 get 2.
void convert_v3(CVID db) {
  VID objs = vec_get(db, DBR_OBJECTS);
  const ELT n = c_length(objs);
  vec_release(objs);
  VID attrs = vec_get(db, DBR_ATTRS);
  const ELT na = std::min<ELT>(n, map_length(attrs));
  for (ELT id = 1; id <= na; id++) {
    const uint64_t a = map_get(attrs, id);
    uint64_t b = a;
    if ((a & ATTR_TYPE_MASK) == OBJ_DOMAIN) b &= ~ATTR_FLAG02;
    if ((a & ATTR_TYPE_MASK) == OBJ_COLUMN && (a & ATTR_PROTO_MASK) == ATTR_PROTO_MASK)
      b = (b & ~ATTR_PROTO_MASK) | (2ull << ATTR_PROTO_SHIFT);
    if (b != a) map_put(attrs, id, b);
  }
  vec_release(attrs);
  VHDR* h = getaddr(db);
  root_words(h)[1] = COL_ROOTVER;
  db->vflag |= DIRTY_VFLAG;
  freeaddr(db);
}

int mount_locked(const char* cordb, UINT thr);

}  // namespace

void col_set_mount_hook(int (*hook)(const char*)) { g_mount_hook = hook; }

int col_startup() {
  if (CPU_INIT.exchange(1) == 0) {
    cdata.cpu_state = CPU_DOWN;
    cor_vmemlim = cor_mapmem_setlimit_nt();
    cacheinit();
    test_init();
  }
  COL_TRACE(3, "col_startup(): enter: sizeof(CDATA): %lu\n", static_cast<unsigned long>(sizeof(CDATA)));
  corkey_set(0, COR_NOCONN_KEY);
  int rc = 0;
  {
    CorMutexGuard g(CPU_STATEMUT);
    if (cdata.cpu_state != CPU_DOWN) {
      rc = COL_STARTED;
    } else if (vec_startup() != 0) {
      COL_TRACE(1, "col_startup(): STARTUP ERROR: %d\n", COL_STARTFAIL);
      rc = COL_STARTFAIL;
    } else {
      cdata.cpu_state = CPU_STARTED;
      cdata.cpu_cnt = cor_cpucnt_nt();
      cdata.mop_cnt = cdata.cpu_cnt;
      UINT mc = 0;
      if (get_parm("MC:%u", &mc) > 0) cdata.mop_cnt = mc;
      cdata.mop_cnt = cdata.mop_cnt ? std::min({cdata.mop_cnt, cdata.cpu_cnt, 8u}) : 1;
      for (size_t i = 0; i < std::size(kPlugged); i++) {
        saved_ver[kPlugged[i]] = tst_hooks.ver[kPlugged[i]];
        tst_hooks.ver[kPlugged[i]] = kVerFns[i];
      }
    }
  }
  COL_TRACE(4, "col_startup(): return %d\n", rc);
  return rc;
}

int col_shutdown() {
  return col_locked_call("col_shutdown", [] {
    if (cdata.cpu_state != CPU_STARTED) return COL_NOTSTARTED;
    vec_shutdown();
    for (UINT l : kPlugged) tst_hooks.ver[l] = saved_ver[l];
    cdata.cpu_state = CPU_DOWN;
    return 0;
  });
}

// Mutex 30 is held from the state check to the end: no attach, dismount or
// crash can run while the column root is created, converted or read.
int col_mount(const char* cordb) {
  COL_TRACE(3, "col_mount(%.*s): enter\n", kTraceNameMax, cordb ? cordb : "(null)");
  CorMutexGuard g(CPU_STATEMUT);
  ThreadSlot slot;
  int rc = 0;
  if (cdata.cpu_state != CPU_STARTED)
    rc = COL_NOTSTARTED;
  else if (!cordb)
    rc = COL_NULLARG;
  else
    rc = mount_locked(cordb, slot.thr());
  COL_TRACE(4, rc == COL_OLDROOT ? "col_mount(): early return %d\n" : "col_mount(): return %d\n", rc);
  return rc;
}

namespace {

int mount_locked(const char* cordb, UINT thr) {
  const int vm = g_mount_hook ? g_mount_hook(cordb) : vec_mount(cordb);
  if (vm < 0) {
    const int rc = map_mount_code(vm);
    COL_TRACE(1, "col_mount(%.*s): MOUNT ERROR: %d\n", kTraceNameMax, cordb, rc);
    return rc;
  }
  cdata.dbver = 0;
  cdata.cpu_state = CPU_MOUNTED;
  std::fill(std::begin(cdata.mut_busyf), std::end(cdata.mut_busyf), 0u);
  cdata.attach_cnt = 0;
  cdata.col_maxcid = 0;
  col_dom_lives_reset();  // no session, hence no key, outlives a mount

  uint32_t dbver = 0;
  bool refused = false;
  {
    MountConn conn;
    VID db = vec_get(vec_getroot(conn.dbcnum), VM_COLROOT_ELT);
    // Empty when this mount made the database, or when its first mount
    // died before the first checkpoint.
    if (db->vtype == ATOMIC_TYPE) {
      if (db->vvalue != 0)
        cor::error("col_mount(): column ROOT is atomic: %llu\n", static_cast<unsigned long long>(db->vvalue));
      create_colroot(db);
    } else {
      dbver = colroot_version(db);
      if (dbver < 3) {
        refused = true;
      } else if (dbver == 3) {
        convert_v3(db);
        dbver = COL_ROOTVER;
      }
    }
    vec_release(db);
  }
  if (refused) {
    // Undone without writing: the layer stays unmounted, and another
    // database can be mounted.
    vec_crash();
    cdata.cpu_state = CPU_STARTED;
    return COL_OLDROOT;
  }
  cdata.dbver = dbver;

  // Tidy the column root in a session of its own.
  const int n = col_attach_locked(thr);
  if (n < 0) cor::error("col_mount(): attach failure: %d\n", n);
  CPU_ENV* env = cdata.sesstbl[n].load();
  {
    // As in dismount: nobody else is attached while the root is tidied.
    CorLockOrderWaiver waiver;
    col_mount_tidy(env, static_cast<uint32_t>(n));
  }
  col_aggr_kept_drop();
  col_detach_locked(static_cast<uint32_t>(n), env);
  return 0;
}

}  // namespace

int col_dismount() {
  return col_locked_call("col_dismount", [] {
    if (cdata.cpu_state != CPU_MOUNTED || cdata.dismountf) return COL_NOTMOUNTED;
    // Marked for the removals that may release mutex 30: an attach meanwhile
    // is refused rather than left attached to a dismounted database.
    cdata.dismountf = 1;
    ThreadSlot slot;
    const int n = col_attach_locked(slot.thr());
    if (n < 0) cor::error("col_dismount(): attach failure: %d\n", n);
    CPU_ENV* env = cdata.sesstbl[n].load();
    col_attr_reload(env);
    std::vector<CID> temps;
    col_get_temps(env, nullptr, &temps);
    {
      // No session is attached and attaches are refused: the object
      // model's locks, ranked before mutex 30, cannot be contended here.
      CorLockOrderWaiver waiver;
      cdata.col_maxcid = std::max<CID>(cdata.col_maxcid, col_used_max(env));
      for (CID id : temps) col_remove_i(static_cast<uint32_t>(n), id, 0);
    }
    const CID maxcol = col_used_max(env);
    COL_TRACE(2, "col_dismount(): maxcol: %lu colcnt: %lu\n", static_cast<unsigned long>(maxcol),
              static_cast<unsigned long>(c_length(env->COL_ROOTVEC)));
    col_dismount_shrink(env, static_cast<uint32_t>(n), maxcol);
    col_detach_locked(static_cast<uint32_t>(n), env);
    snapshot(1);
    vec_dismount();
    col_aggr_kept_drop();
    cdata.cpu_state = CPU_STARTED;
    cdata.dismountf = 0;
    return 0;
  });
}

int col_crash() {
  return col_locked_call("col_crash", [] {
    if (cdata.cpu_state != CPU_MOUNTED || cdata.dismountf) return COL_NOTMOUNTED;
    vec_crash();
    col_aggr_kept_drop();
    cdata.cpu_state = CPU_STARTED;
    return 0;
  });
}

int col_db_sizes(DBSIZE* ds) {
  CorMutexGuard g(CPU_STATEMUT);
  const uint32_t st = cdata.cpu_state;
  if (st != CPU_MOUNTED && st != CPU_ATTACHED) return COL_NOTMOUNTED;
  if (!ds) return COL_NULLARG;
  fm_db_sizes(&ds->pagesize, &ds->recordcnt, &ds->freecnt, &ds->framecnt);
  return 0;
}

int col_test(const char* command, const char* prompt) {
  if (command || prompt) cor_printf("TEST-mode not available in MKT builds\n");
  return 0;
}

void col_trace(const char*) {}

void col_trace_echo(int onoff) {
  if (onoff)
    pde();
  else
    pdq();
}

int col_set_tracefile(int tfd) { return tfd < 0 ? -1 : test_set_tfile(tfd); }

void col_set_trace(const char* tracestr) { test_set_debug(tracestr, 1); }
