/*
 * Routes commands 0 to 63 of the scripted dispatch to one function, answer(), so that a server
 * process can start and take logins without a real engine. Environment variables steer it from
 * outside the process: a log path, a failure for command 7 and a fixed clock time. The log and
 * failure variables are read again on each request, the clock only once at installation.
 */
#include "server/comm/cm/testing/startable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"

namespace cmtest {
namespace {

std::mutex g_logMu;
struct tm g_clock {};

void logLine(const char* text) {
  const char* path = std::getenv("CORVANED_TEST_LOG");
  if (!path) return;
  std::lock_guard<std::mutex> g(g_logMu);
  // The file is opened and closed for each line, so another process can read the line as soon as
  // this returns.
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
}

void fixedClock(struct tm* local) { *local = g_clock; }

int64_t answer(ThreadInfo* t) {
  QueryValues* q = t->pstQueryValues;
  char line[512];
  std::snprintf(line, sizeof line, "cmd %d", static_cast<int>(q->iCommand));
  logLine(line);
  switch (q->iCommand) {
    case 5: {
      const auto* s = static_cast<const startinfo*>(q->pvData1);
      std::snprintf(line, sizeof line,
                    "startinfo maxusers=%ld maxquery=%ld security=%d governor=%d ssl=%d limit=%ld compile=%ld "
                    "major=%ld minor=%ld tmppath=%s wdbpath=%s servename=%s db=%s",
                    static_cast<long>(s->maxusers), static_cast<long>(s->maxquery), s->sconfig.security,
                    s->sconfig.ucGovernorCycle, s->sconfig.bIsGlobalSecurity,
                    static_cast<long>(x_lLimitEngineThreadsTo.load()), static_cast<long>(s->bCompileAll),
                    static_cast<long>(s->uiMajor), static_cast<long>(s->uiMinor), s->tmppath, s->wdbpath,
                    s->sconfig.servename, s->sconfig.acDbName);
      logLine(line);
      return 256;
    }
    case 6: {
      // The login must run first: it writes the receipt into data block 1, from which the next
      // line copies it to lLong1.
      const int64_t rc = ScriptedDispatch::login(t);
      q->lLong1 = static_cast<mpasswd*>(q->pvData1)->receipt;
      return rc;
    }
    case 7:
      // CORVANED_TEST_GBLFREE "code:text": the global free fails so.
      if (const char* failure = std::getenv("CORVANED_TEST_GBLFREE")) {
        const char* text = std::strchr(failure, ':');
        CmSetHardError(q, text ? text + 1 : "");
        // atoi stops at the colon, so "-5:disk" answers -5 with the text "disk".
        return std::atoi(failure);
      }
      return 0;
    case 3: case 14: case 19: case 20: return 0;
    case 9: case 10: return 1;
    case 23: return 10027;
    default: return ScriptedDispatch::unmapped(t);
  }
}

}  // namespace

void InstallStartableDispatch() {
  ScriptedDispatch::reset();
  // This must follow reset(), which turns recording on; otherwise the record would grow with each
  // request while the program runs.
  ScriptedDispatch::record(false);
  for (int32_t c = 0; c < 64; ++c) ScriptedDispatch::set(c, answer);
  if (const char* at = std::getenv("CORVANED_TEST_CLOCK")) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(at, "%d:%d:%d", &h, &m, &s) == 3) {
      // The hook is set only after all three numbers were read and stored; a malformed time leaves
      // the clock as it was.
      g_clock.tm_hour = h;
      g_clock.tm_min = m;
      g_clock.tm_sec = s;
      CmSetClockHook(fixedClock);
    }
  }
}

}  // namespace cmtest
