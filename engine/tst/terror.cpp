// The fatal error routine and the crash report.
#include "engine/tst/terror.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/tst/tdebug.h"
#include "engine/tst/tenv.h"
#include "engine/tst/tint.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tmutex.h"

crash_hooks tst_hooks;
support_hooks tst_support;

namespace {

thread_local bool t_reporting;  // this thread is writing a crash report

// The crash file's base name, set at mount. Read by the crash path without a
// lock: it never takes the record-file manager's mutex, which the failing
// thread may hold.
char crashname[256];
std::atomic<bool> crashname_set;

void emergency_exit(const char* msg) {
  static const char head[] = "FATAL ERROR (during crash report): ";
  for (int fd : {2, static_cast<int>(tdata->crashfd)}) {
    if (fd < 0) continue;
    tst_write_all(fd, head, sizeof head - 1);
    tst_write_all(fd, msg, strlen(msg));
  }
  _exit(1);
}

}  // namespace

void tst_hooks_reset() { tst_hooks = crash_hooks{}; }

uint32_t tst_getdbcnum() { return tst_hooks.getdbcnum ? tst_hooks.getdbcnum() : COR_NOCONN; }

void tst_verline(const char* tag) {
  test_print("%8.8s:%-15.15s DEVEL:%s DEBUG:%s PROBE:%s\n", tag, COR_REVISION, "OFF", "OFF", "OFF");
}

void tst_set_crashname(const char* dbname) {
  if (!dbname) {
    crashname_set.store(false, std::memory_order_release);
    return;
  }
  crashname_set.store(false, std::memory_order_release);
  snprintf(crashname, sizeof crashname, "%s", dbname);
  crashname_set.store(true, std::memory_order_release);
}

void tst_crashname(char* buf, uint32_t bufsize) {
  snprintf(buf, bufsize, "%s", crashname_set.load(std::memory_order_acquire) ? crashname : "noname");
}

namespace cor {

void error(const char* fmt, ...) {
  char msg[TST_LINE];
  va_list ap;
  va_start(ap, fmt);
  if (tst_support.vfatal) {
    tst_support.vfatal(fmt, ap);
    _exit(1);
  }
  if (t_reporting) {
    // A fatal error inside this thread's own report: it holds mutex 0, so it
    // cannot start another; say what happened and stop.
    do_print_bounded(msg, 256, fmt, ap);
    emergency_exit(msg);
  }
  t_reporting = true;
  do_print_bounded(msg, 256, fmt, ap);
  va_end(ap);

  bool tables = cor_tables_ready();
  if (tables) cormut_lock(0);
  test_logerr(msg);
  UINT dbcnum = tst_getdbcnum();
  tdata->errcnum = dbcnum;

  test_print("===== BEGIN CRASH DUMP RECORD =====\n");
  time_t now = time(nullptr);
  struct tm tmv;
  char when[64];
  asctime_r(localtime_r(&now, &tmv), when);
  test_print("%-20.20s%s", "Time of crash:", when);
  test_print("%-20.20s%s", "Error message:", msg);
  test_print("%-20.20s%lu\n", "Virtual memory MB:", static_cast<unsigned long>(cor_vmemlim >> 20));
  test_print("%-20.20s%lu\n", "Mapped  memory MB:", static_cast<unsigned long>(cor_maptot.load() >> 20));
  {
    // The whole value: it can be longer than one formatted line.
    const char* env = getenv("CORVANE");
    char label[32];
    int n = cor_sprintf(label, "%-20.20s", "Environment:");
    TstOutputLock lock;
    test_write(label, static_cast<size_t>(n));
    if (env) test_write(env, strlen(env));
    test_write("\n", 1);
  }
  test_print("%-20.20s%u\n", "Cache pages:", tst_hooks.pagecount ? tst_hooks.pagecount() : 0);
  test_print("%-20.20s%#x\n", "Page size:", tst_hooks.datasize ? tst_hooks.datasize() : COR_PAGESIZE);
  test_print("%-20.20s%u\n", "PID:  ", static_cast<UINT>(getpid()));
  test_print("%-20.20s%u\n", "DBCNUM: ", dbcnum);
  test_print("%-20.20s%s\n", "Revision:", COR_REVISION);
  test_print("%-20.20s%#x\n", "Byte order:", COR_BYTEORDER);

  // From here on no database write may start. Our own shared holds are given
  // up first: waiting for them would wait forever.
  if (tables) {
    for (UINT own = corrwl0_own_shared(); own > 0; own--) corrwl_unlock(0);
    if (!corrwl_trywrlock(0)) {
      test_print("waiting for I/O's to complete\n");
      corrwl_wrlock(0);
    }
  }

  test_print("\nLIBRARY CONFIGURATION\n");
  for (auto* ver : tst_hooks.ver)
    if (ver) ver();
  tst_verline("TEST");

  test_print("\n");
  if (tst_hooks.rpu_dump)
    tst_hooks.rpu_dump();
  else
    test_print("RPU not attached\n");
  if (tables) corthr_io_dump();
  test_print("\n");
  if (tables) cormut_dump();
  if (tables) cor_lockcheck_dump();
  if (tst_hooks.fm_dump)
    tst_hooks.fm_dump();
  else
    test_print("FM not mounted\n");

  UINT de = 0;
  get_parm_quiet("DE:%u", &de);
  if (tst_hooks.mm_disp)
    tst_hooks.mm_disp(de);
  else
    test_print("MM not started\n");

  if (tst_hooks.vm_dump)
    tst_hooks.vm_dump();
  else
    test_print("VM not attached\n");
  cor_stkdump(dbcnum);

  UINT dc = 0;
  if (get_parm_quiet("DC:%u", &dc) > 0 && tst_hooks.dump_cache) tst_hooks.dump_cache();

  test_print("===== END CRASH DUMP RECORD =====\n");
  test_logerr(nullptr);
  tdata->errcnum = TST_NOCONN_ERR;
  fflush(stdout);
  if (tables) {
    corrwl_unlock(0);
    cormut_unlock(0);
  }
  _exit(1);
}

}  // namespace cor
