// Debug trace and the engine's own formatted output.
//
// Three outputs: the console (standard output, can be silenced), a trace file
// handed over by the column layer, and during a fatal error the crash file.
// Debug tracing is switched per pair of category letters, each with a level
// 0..15.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using UINT = uint32_t;

constexpr UINT TST_NOCONN_ERR = 0xFFFFFFFF;  // errcnum when no crash file is routed to
constexpr size_t TST_LINE = 512;             // line buffer of printd and test_print

// One debug switch: print level, second level and two counters set with it.
struct DBGCTL {
  uint32_t prt : 4;
  uint32_t bpl : 4;
  uint32_t max : 12;
  uint32_t cnt : 12;
};
static_assert(sizeof(DBGCTL) == 4);

struct TSTDATA {
  UINT errcnum;
  UINT quietf;
  UINT debugary[256];
  DBGCTL debug_ctl[26][26];
  int32_t crashfd;
  int32_t debugfd;
};
extern TSTDATA tstdata;
extern TSTDATA* tdata;
extern UINT* cor_debugary;

// The 26 category letters; a letter's index is its row or column.
extern const char debug_codes[27];

// Per-connection resource sample, kept for the trace's second line.
struct NCLK {
  uint64_t tv_sec;
  uint64_t tv_usec;
  uint64_t u_secs;
  uint64_t u_usecs;
  uint64_t s_secs;
  uint64_t s_usecs;
  uint64_t reads;
  uint64_t writes;
};
constexpr UINT TST_NCONN = 127;

// Debug control.
void test_init();
void test_set_debug(const char* cp, UINT leveltype);
int testd(int major, int minor, UINT level);
void printd(UINT indmaj, int minor, UINT level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void test_thrinfo(UINT dbcnum, NCLK* delta);
int test_set_tfile(int tracefd);
void pde();
void pdq();

// Output.
void test_write(const char* buf, size_t len);
int test_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int cor_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// `buf` holds at least TST_LINE bytes; more than 511 characters are fatal.
int cor_sprintf(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cor_vsprintf(char* buf, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int test_logerr(const char* errmsg);

// Formats into buf of `cap` bytes (cap - 1 characters and a terminator) without
// ending the process on overflow; returns the length the whole text needs.
// Unsupported conversions are still fatal. The crash path and the bounded
// callers (printd, test_print) build on this.
size_t do_print_bounded(char* buf, size_t cap, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// Hex dumps through test_print.
void db(const void* addr, size_t length);
void dd(const void* addr, size_t length);
// Stack of the calling thread.
void stk();
void stk_find();
void stk_find2();
void cor_stkdump(UINT dbcnum);

// Crash-file routing state and name, for the crash report.
void tst_crashfile_name(char* buf, size_t bufsize);
