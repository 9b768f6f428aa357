// Debug switches per pair of category letters, and the debug trace line.
#include <sys/resource.h>
#include <sys/time.h>

#include <cctype>
#include <cstring>

#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tint.h"
#include "engine/tst/tnt.h"

const char debug_codes[27] = "VMBASNCRGHXZITFDYOEJKLPQUW";

namespace {

// Last sample per connection, replaced by each test_thrinfo call, so a delta covers the time since
// the previous call for that connection.
NCLK nclks[TST_NCONN];

int letter_index(int c) {
  c = toupper(static_cast<unsigned char>(c));
  // Zero is excluded because strchr would find the string's terminator and give index 26.
  const char* p = c ? strchr(debug_codes, c) : nullptr;
  return p ? static_cast<int>(p - debug_codes) : -1;
}

// Refreshes the quick per-letter test after a change to the row: debugary holds row + 1, or 0 when
// no print level in the row is set. For row 2 both 'B' and 'b' become 3.
void recompute_row(int row) {
  bool on = false;
  for (int col = 0; col < 26; col++) on |= tdata->debug_ctl[row][col].prt > 0;
  UINT v = on ? static_cast<UINT>(row + 1) : 0;
  unsigned char up = static_cast<unsigned char>(debug_codes[row]);
  tdata->debugary[up] = v;
  tdata->debugary[tolower(up)] = v;
}

bool is_sep(char c) { return c == ' ' || c == ','; }

}  // namespace

// Reads tokens of two letters and a decimal level, such as "BM3". A character that is not a letter
// stands for all 26, so "*M3" sets column M in every row. With leveltype 1 the print level is set,
// otherwise the second level and its counters.
void test_set_debug(const char* cp, UINT leveltype) {
  const char* p = cp;
  while (*p) {
    while (is_sep(*p)) p++;
    if (!*p) break;
    const char* tok = p;
    while (*p && !is_sep(*p)) p++;
    if (p - tok < 2) continue;
    int maj = letter_index(tok[0]);
    int min = letter_index(tok[1]);
    UINT level = 0;
    for (const char* d = tok + 2; d < p && isdigit(static_cast<unsigned char>(*d)); d++) level = level * 10 + (*d - '0');
    // Keeps the level within the 4-bit fields: 17 becomes 1. A token without digits has level 0,
    // which turns printing off.
    level %= 16;
    int r0 = maj < 0 ? 0 : maj, r1 = maj < 0 ? 25 : maj;
    int c0 = min < 0 ? 0 : min, c1 = min < 0 ? 25 : min;
    for (int r = r0; r <= r1; r++) {
      for (int c = c0; c <= c1; c++) {
        DBGCTL& e = tdata->debug_ctl[r][c];
        if (leveltype == 1) {
          e.prt = level;
        } else {
          e.bpl = level;
          e.max = 1;
          e.cnt = 1;
        }
      }
      recompute_row(r);
    }
  }
  // TU and TM do not print together: when both are on, TM is switched off and the row is worked
  // out again.
  int t = letter_index('T');
  DBGCTL& tu = tdata->debug_ctl[t][letter_index('U')];
  DBGCTL& tm = tdata->debug_ctl[t][letter_index('M')];
  if (tdata->debugary['T'] && tu.prt && tm.prt) {
    tm.prt = 0;
    recompute_row(t);
  }
}

int testd(int major, int minor, UINT level) {
  UINT row = tdata->debugary[static_cast<unsigned char>(major)];
  int col = letter_index(minor);
  if (row == 0 || col < 0) return 0;
  // Level 0 passes for any valid minor letter once the row is on.
  return tdata->debug_ctl[row - 1][col].prt >= level ? 1 : 0;
}

// Takes the major category as a row index, where testd takes its letter. An installed vprintd
// receives the call before any level is checked.
void printd(UINT indmaj, int minor, UINT level, const char* format, ...) {
  if (tst_support.vprintd) {
    va_list ap;
    va_start(ap, format);
    tst_support.vprintd(indmaj < 26 ? debug_codes[indmaj] : 0, minor, level, format, ap);
    va_end(ap);
    return;
  }
  // A trace row that is off (the common case) costs no letter lookup.
  if (indmaj >= 26) return;
  int col = letter_index(minor);
  if (col < 0 || tdata->debug_ctl[indmaj][col].prt < level) return;
  UINT dbcnum = tst_getdbcnum();
  char line[TST_LINE];
  // Row 2, minor 'M', level 3 and connection 5 give "BM3 005 ".
  size_t hdr = static_cast<size_t>(cor_sprintf(line, "%c%c%u %03u ", debug_codes[indmaj], debug_codes[col], level, dbcnum));
  va_list ap;
  va_start(ap, format);
  size_t n = do_print_bounded(line + hdr, sizeof line - hdr, format, ap);
  va_end(ap);
  // n is the length the whole text needs. After an 8-character header 504 bytes remain, so 503
  // characters fit and a longer text is fatal.
  if (n > sizeof line - hdr - 1) cor::error("printd(): internal buffer overflow\n");
  if (n == 0) return;
  // Held to the end so that no other thread's output comes between the message and its resource
  // line.
  TstOutputLock lock;
  test_write(line, hdr + n);
  if (dbcnum < TST_NCONN) {
    NCLK d;
    test_thrinfo(dbcnum, &d);
    struct timeval now;
    cor::gettimeofday(&now, nullptr);
    char tail[TST_LINE];
    // Dividing by 1024 approximates milliseconds and keeps to three digits: 999999 gives 976.
    int tl = cor_sprintf(tail, "%u (%u.%03u:%u.%03u) (%u:%u)\n", static_cast<UINT>(now.tv_sec), static_cast<UINT>(d.u_secs),
                         static_cast<UINT>(d.u_usecs / 1024), static_cast<UINT>(d.s_secs),
                         static_cast<UINT>(d.s_usecs / 1024), static_cast<UINT>(d.reads), static_cast<UINT>(d.writes));
    test_write(tail, static_cast<size_t>(tl));
  }
}

namespace {

// A sample older than the stored one (the connection moved to another thread)
// counts as no time spent.
void sub_time(uint64_t& s, uint64_t& us, uint64_t s0, uint64_t us0) {
  if (s < s0 || (s == s0 && us < us0)) {
    s = us = 0;
    return;
  }
  // Borrows a second: 5 s 100 us less 3 s 900 us becomes 4 s 1000100 us, then 1 s 999200 us.
  if (us < us0) {
    us += 1000000;
    s -= 1;
  }
  s -= s0;
  us -= us0;
}

}  // namespace

// The connection is served by the calling thread, so the thread's own CPU
// times and block I/O counts are the connection's.
void test_thrinfo(UINT dbcnum, NCLK* delta) {
  NCLK now{};
  struct timeval tv;
  cor::gettimeofday(&tv, nullptr);
  now.tv_sec = static_cast<uint64_t>(tv.tv_sec);
  now.tv_usec = static_cast<uint64_t>(tv.tv_usec);
  struct rusage ru;
  if (getrusage(RUSAGE_THREAD, &ru) == 0) {
    now.u_secs = static_cast<uint64_t>(ru.ru_utime.tv_sec);
    now.u_usecs = static_cast<uint64_t>(ru.ru_utime.tv_usec);
    now.s_secs = static_cast<uint64_t>(ru.ru_stime.tv_sec);
    now.s_usecs = static_cast<uint64_t>(ru.ru_stime.tv_usec);
    now.reads = static_cast<uint64_t>(ru.ru_inblock);
    now.writes = static_cast<uint64_t>(ru.ru_oublock);
  }
  // A number outside the table gets a zero delta and leaves the stored samples alone.
  if (dbcnum >= TST_NCONN) {
    *delta = NCLK{};
    return;
  }
  NCLK& old = nclks[dbcnum];
  NCLK d = now;
  sub_time(d.tv_sec, d.tv_usec, old.tv_sec, old.tv_usec);
  sub_time(d.u_secs, d.u_usecs, old.u_secs, old.u_usecs);
  sub_time(d.s_secs, d.s_usecs, old.s_secs, old.s_usecs);
  d.reads = d.reads >= old.reads ? d.reads - old.reads : 0;
  d.writes = d.writes >= old.writes ? d.writes - old.writes : 0;
  *delta = d;
  // Stored last, since the subtractions above read the previous sample through `old`.
  old = now;
}
