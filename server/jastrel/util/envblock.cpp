/*
 * Defines the state shared across the server process with its startup values, and beside it reads
 * settings from the corvane.ini section named after the server in x_startup and runs a replaceable
 * command hook.
 */
#include "server/jastrel/util/envblock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "server/jastrel/util/xsem.h"
#include "server/lib/cosi/wdbini.h"

// No snapshot named, and an instance that may keep changes.
startinfo x_startup = [] {
  startinfo s{};
  s.uiMajor = 0xFFFFFFFF;
  s.uiMasterMode = 1;
  return s;
}();
char* x_syspth = nullptr;
int64_t x_lgcLevel = 20;
int64_t x_CpuCount = 1;
int64_t x_lLoadMaxValCount = 16 << 20;
dbdesc* x_dbdesc = nullptr;
userctrl* x_active = nullptr;
WdbEngMutex x_InServerMutex;
WdbEngMutex x_DbDescMutex;
uint8_t x_sortarray[256] = {};

void utlConnectionSection(char* buf, uint64_t size) {
  // The precision bounds the read, so servename needs no NUL when it fills its array.
  snprintf(buf, size, "Connection %.*s", static_cast<int>(sizeof x_startup.sconfig.servename),
           x_startup.sconfig.servename);
}

int XGetEnvironString(const char* item, char* buf) {
  char section[64];
  utlConnectionSection(section, sizeof section);
  char value[260];
  int64_t rc = WdbIniStringGet("corvane.ini", section, item, value, sizeof value);
  if (rc <= 0) {
    buf[0] = '\0';
    return 0;
  }
  // The extra byte is the NUL; buf must have room for as much as value can hold, 260 bytes.
  memcpy(buf, value, static_cast<size_t>(rc) + 1);
  return 1;
}

namespace {
std::atomic<utlCommandHook> commandHook{nullptr};
}  // namespace

void utlSetCommandHook(utlCommandHook hook) { commandHook.store(hook, std::memory_order_release); }

void utlRunCommandHook(envblock* env, int64_t cmd) {
  if (utlCommandHook hook = commandHook.load(std::memory_order_acquire)) hook(env, cmd);
}
