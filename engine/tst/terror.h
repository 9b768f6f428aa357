// The engine's fatal error routine and its crash report.
//
// cor::error formats its message, writes a crash report describing every
// engine layer to "<database>.cdf" and ends the process with exit code 1.
// Layers above the support layer plug their report sections in here; a layer
// that has not plugged in reports itself as not started.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace cor {

[[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cor

constexpr const char* COR_REVISION = "8.1.3498";
constexpr uint32_t COR_PAGESIZE = 0x100000;
constexpr uint32_t COR_BYTEORDER = 0xe4;
constexpr uint32_t COR_NOCONN = 127;  // connection number of a thread that serves none

// Version lines of the layers, in the order the report prints them.
enum : unsigned { VER_RPU = 0, VER_CPU, VER_TPU, VER_STR, VER_MATH, VER_BIT, VER_CMP, VER_VM, VER_MM, VER_NLAYERS };

// What the crash report asks of the layers above it. Null entries are layers
// that are not started; the report prints their "not started" lines.
struct crash_hooks {
  void (*ver[VER_NLAYERS])();
  void (*rpu_dump)();
  void (*fm_dump)();
  void (*mm_disp)(uint32_t dispf);
  void (*dump_cache)();
  void (*vm_dump)();
  uint32_t (*getdbcnum)();
  uint32_t (*pagecount)();
  uint32_t (*datasize)();
};
extern crash_hooks tst_hooks;
void tst_hooks_reset();

// Connection number of the calling thread, COR_NOCONN when the vector manager
// has not plugged in or the thread serves no connection.
uint32_t tst_getdbcnum();

// Prints one version line "%8.8s:%-15.15s DEVEL:%s DEBUG:%s PROBE:%s\n" for tag.
void tst_verline(const char* tag);

// The base name the crash file is named after. The record-file manager sets it
// at mount and clears it (null) at dismount; the crash path reads this copy
// without taking a lock.
void tst_set_crashname(const char* dbname);
void tst_crashname(char* buf, uint32_t bufsize);

// Routines an offline utility puts in place of the engine's own: the fatal
// exit, the debug print (major and minor as letters), the dump print, and the
// formatted prints to standard output and into a TST_LINE buffer. Null
// entries (the default, and what the server keeps) leave the engine's own.
struct support_hooks {
  void (*vfatal)(const char* fmt, va_list ap);  // must not return
  void (*vprintd)(int major, int minor, uint32_t level, const char* fmt, va_list ap);
  int (*vtest_print)(const char* fmt, va_list ap);
  int (*vprintf)(const char* fmt, va_list ap);
  int (*vsprintf)(char* buf, const char* fmt, va_list ap);
};
extern support_hooks tst_support;
