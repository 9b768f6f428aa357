// Hooks, start-up and banner of the offline utilities.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/fs/pops.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tmutex.h"
#include "tools/dbutil/common/dbutil.h"

namespace {

UtilKind util_kind = UtilKind::config;
coralloc* util_bmem;
void (*fatal_cleanup)() = nullptr;

// corvmerge keeps two debug-level settings, the others one; none is changed
// by an option.
constexpr UINT MERGE_DEBUG_LEVELS[2] = {9, 9};
constexpr UINT OTHER_DEBUG_LEVEL = 0;

[[noreturn]] void vfatal(const char* fmt, va_list ap) {
  // Large enough for any message with file names of 260 characters.
  char msg[2048];
  vsnprintf(msg, sizeof msg, fmt, ap);
  fflush(stdout);
  fprintf(stderr, "FATAL ERROR: %s", msg);
  fprintf(stderr, "exiting\n");
  fflush(stderr);
  // Once only: a fatal error inside the cleanup ends the run plainly.
  if (void (*cleanup)() = fatal_cleanup) {
    fatal_cleanup = nullptr;
    cleanup();
  }
  exit(1);
}

void vprintd(int major, int minor, UINT level, const char* fmt, va_list ap) {
  if (util_kind == UtilKind::merge) {
    if (major == 0) major = ' ';
    if (minor == 0) minor = ' ';
    UINT eff = level == 0 ? 32 : level;
    if (eff > MERGE_DEBUG_LEVELS[0] && eff > MERGE_DEBUG_LEVELS[1]) return;
  } else if (level > OTHER_DEBUG_LEVEL) {
    return;
  }
  printf("%c%c%u ", major, minor, level);
  vprintf(fmt, ap);
}

int vprint_out(const char* fmt, va_list ap) { return vprintf(fmt, ap); }

int vsprint_line(char* buf, const char* fmt, va_list ap) {
  int n = vsnprintf(buf, TST_LINE, fmt, ap);
  if (n < 0 || static_cast<size_t>(n) >= TST_LINE) util_fatal("util_sprintf(): internal buffer overflow\n");
  return n;
}

}  // namespace

void util_install_hooks(UtilKind kind) {
  util_kind = kind;
  tst_support = support_hooks{vfatal, vprintd, vprint_out, vprint_out, vsprint_line};
}

void util_set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }

void util_fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(fmt, ap);
}

void util_printd(int major, int minor, UINT level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintd(major, minor, level, fmt, ap);
  va_end(ap);
}

int util_test_print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vprintf(fmt, ap);
  va_end(ap);
  return n;
}

int util_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vprintf(fmt, ap);
  va_end(ap);
  return n;
}

int util_sprintf(char* buf, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsprint_line(buf, fmt, ap);
  va_end(ap);
  return n;
}

UINT util_support_startup(bool fm_fatal) {
  cor_mapmem_setlimit_nt();
  cor_initbmem(&util_bmem, 65536, 0);
  // The engine's own lock numbering; no page cache, so no page locks.
  cor_tables_standalone(16, 0);
  UINT slot = corthr_bind();
  if (fm_startup() == 0) {
    if (fm_fatal) util_fatal("FM startup failure\n");
    return 0;
  }
  return slot;
}

void util_support_shutdown(UINT slot) {
  fm_shutdown();
  corthr_free(slot);
  cor_freebmem(&util_bmem);
}

void util_support_abandon(UINT slot) {
  if (slot == 0) return;
  // The utility's only thread may hold any of the layers' mutexes when a
  // fatal error strikes: each is free afterwards, whether it was held or not.
  for (UINT n : {FS_SNAP_MUTEX, FM_MUTEX, FM_TMPMUTEX, FM_BKMUTEX}) {
    cormut_trylock(n);
    cormut_unlock(n);
  }
  if (fdata && fdata->fm_mounted) fm_crash();
  if (fsdata) fs_crash();
  util_support_shutdown(slot);
}

void util_banner(const char* title) {
  fprintf(stderr, "Corvane Version %.3s.%s\n", COR_REVISION, "3498");
  fprintf(stderr, "%s\n", title);
  fprintf(stderr,
          "Copyright (c) the Corvane developers. All rights reserved.\n"
          "This program is protected by copyright law and international treaties.\n"
          "Unauthorized reproduction or distribution of this program, or any portion\n"
          "of it, may result in civil and criminal penalties.\n\n");
}
