// The engine call frame: clocks, the result line, the time-out and cancel
// checks and the mapping of engine codes to conditions and exceptions.
#include <sys/resource.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Times engine calls and turns their results into conditions and exceptions. alOpenCall takes the
// clock and usage snapshots through alGetTime and alGetRusage, and alCloseCall hands them to
// al_corvane_time and al_trace_ret. Failures keep one order: alRecord stores the condition, then a
// jump raises the exception, because nothing after the jump runs. A cancel has two sides:
// al_interrupt stops the engine connections published in a ThreadInfo, and al_check_cancel raises
// the exception on the thread of the request.
void realClock(alTime* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  out->sec = ts.tv_sec;
  out->msec = ts.tv_nsec / 1000000;
}

std::atomic<alClockFn> clock_fn{realClock};

int64_t relaxed(int64_t& v) { return std::atomic_ref<int64_t>(v).load(std::memory_order_relaxed); }

struct ExprCode {
  int64_t code;
  const char* sqlstate;
  const char* text;
};
// Codes with a condition of their own; a code absent here goes on to al_check_retcode.
constexpr ExprCode kExprCodes[] = {
    {-435, SQLSTATE_OUT_OF_RANGE, "invalid number"},
    {-436, SQLSTATE_OUT_OF_RANGE, "invalid string length"},
    {-437, SQLSTATE_OUT_OF_RANGE, "invalid trim string length"},
    {-438, SQLSTATE_OUT_OF_RANGE, "integer overflow"},
    {-604, SQLSTATE_OUT_OF_RANGE, "integer overflow"},
    {-439, SQLSTATE_OUT_OF_RANGE, "numeric overflow"},
    {-440, SQLSTATE_OUT_OF_RANGE, "numeric underflow"},
    {-441, SQLSTATE_OUT_OF_RANGE, "numeric truncation"},
    {-442, SQLSTATE_DIVISION_BY_ZERO, "division by zero"},
    {-443, SQLSTATE_OUT_OF_RANGE, "negative result"},
    {-312, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, "invalid relevance search type"},
    {-313, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, "invalid relevance search string"},
};

}  // namespace

// A null fn puts realClock back, so alGetTime can call the stored pointer without a test.
void alSetClock(alClockFn fn) { clock_fn.store(fn ? fn : realClock, std::memory_order_relaxed); }
void alGetTime(alTime* out) { clock_fn.load(std::memory_order_relaxed)(out); }

void alGetRusage(alRusage* out) {
  rusage ru{};
  // RUSAGE_THREAD counts the calling thread alone, so both snapshots of a call must come from the
  // same thread for their difference to mean anything.
  getrusage(RUSAGE_THREAD, &ru);
  out->ru_utime = {static_cast<int32_t>(ru.ru_utime.tv_sec), static_cast<int32_t>(ru.ru_utime.tv_usec)};
  out->ru_stime = {static_cast<int32_t>(ru.ru_stime.tv_sec), static_cast<int32_t>(ru.ru_stime.tv_usec)};
  out->ru_inblock = static_cast<int32_t>(ru.ru_inblock);
  out->ru_oublock = static_cast<int32_t>(ru.ru_oublock);
}

bool alInfoOn() { return (alTraceLevel() & AL_TRC_INFO) && !relaxed(PCI_Enabled); }
bool alProtected() { return relaxed(PCI_Enabled) != 0; }

void alRecord(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
              const char* schema, const char* text) {
  // Without a user or a diagnostics area the condition is dropped silently; callers raise their
  // exception all the same.
  if (!env->xactive || !env->xactive->pstDiag) return;
  diagAddCond(env, sqlstate, objtype, objid, objname, schema, 0, text);
}

void al_corvane_time(envblock* env, const alTime* start) {
  if (!env || !env->xactive) return;
  alTime end{};
  alGetTime(&end);
  // Adds whole milliseconds to the user's total: from 10 s 900 ms to 12 s 100 ms gives 12100 -
  // 10900 = 1200.
  env->xactive->lCorvaneTime += (end.sec * 1000 + end.msec) - (start->sec * 1000 + start->msec);
}

void al_trace_ret(envblock* env, const alTime* start, const alRusage* usage, int64_t result, int conn) {
  alTime end{};
  alGetTime(&end);
  alRusage now{};
  alGetRusage(&now);
  char prefix[32];
  if (conn)
    snprintf(prefix, sizeof prefix, "<- %2.2ld", static_cast<long>(col_dbcnum()));
  else
    snprintf(prefix, sizeof prefix, "<< %2.2ld", static_cast<long>(env ? env->curusr : 0));
  // Seconds and microseconds are subtracted separately, and a negative part evens out: from 1 s
  // 900000 us to 2 s 100000 us gives 1000 - 800 = 200 ms.
  auto ms = [](const alTimeval& a, const alTimeval& b) {
    return static_cast<long>(b.tv_sec - a.tv_sec) * 1000 + static_cast<long>(b.tv_usec - a.tv_usec) / 1000;
  };
  XTracePrintf(env, "%s (%03ld:%03ld:%03ld) (%ld:%ld) %ld\n", prefix,
               static_cast<long>((end.sec - start->sec) * 1000 + (end.msec - start->msec)),
               ms(usage->ru_utime, now.ru_utime), ms(usage->ru_stime, now.ru_stime),
               static_cast<long>(now.ru_inblock - usage->ru_inblock),
               static_cast<long>(now.ru_oublock - usage->ru_oublock), static_cast<long>(result));
}

void al_check_duration(envblock* env, const alTime* start) {
  alTime now{};
  alGetTime(&now);
  al_col_timeout(env, 0);
  // Only the seconds fields count. With lTimeout 5 and a start of 100, a now of 103 leaves 2 for
  // later calls, while 106 gives -1, is lifted to 0 and times out. An lTimeout of 0 on entry
  // raises too, so call this only while a limit is set.
  env->lTimeout -= now.sec - start->sec;
  if (env->lTimeout < 0) env->lTimeout = 0;
  if (env->lTimeout == 0) alTimedOut(env);
}

void alTimedOut(envblock* env) {
  env->lTimeout = 0;
  alRecord(env, SQLSTATE_TIMED_OUT, AL_OBJ_ROUTINE, 0, "col_timeout", "CPU2", nullptr);
  al_corvane_error(env, " Statement timed out");
  __builtin_unreachable();
}

void alRaiseCode(envblock* env, const char* sqlstate, int64_t objtype, int64_t code, const char* text) {
  alRecord(env, sqlstate, objtype, 0, nullptr, nullptr, objtype == AL_OBJ_MESSAGE ? text : nullptr);
  excJump(env->exceptions, excError(env, code, text));
  __builtin_unreachable();
}

void al_check_cancel(envblock* env) {
  ThreadInfo* t = env->pstThisThread;
  if (!t) return;
  int32_t s = t->iUserState.load();
  if (s != 2 && s != 3) return;
  // Back to 1 before the raise, so the next check does not raise the same cancel again.
  t->iUserState.store(1);
  // The interrupt's deadline would stop the session's next statement.
  if (t->bEngineInterrupted.exchange(0)) col_timeout(0);
  alRecord(env, SQLSTATE_CANCELLED, AL_OBJ_NONE, 0, nullptr, nullptr, nullptr);
  al_corvane_error(env, "Statement Canceled");
}

bool al_interrupt(ThreadInfo* t) {
  if (!t) return false;
  const int32_t s = t->iUserState.load();
  if (s != 2 && s != 3) return false;
  bool any = false;
  for (int word = 0; word < 2; word++) {
    const uint64_t conns = t->aulEngineConns[word].load();
    for (int bit = 0; bit < 64; bit++) {
      if (!(conns & (uint64_t{1} << bit))) continue;
      // Reverses the split made by alEngineCall: connection 70 was published as word 70 / 64 = 1,
      // bit 70 % 64 = 6, and comes back as 1 * 64 + 6.
      const auto conn = static_cast<uint32_t>(word * 64 + bit);
      // Set before col_interrupt, so a thread that wakes at once already finds the flag in
      // al_check_cancel and clears the deadline.
      t->bEngineInterrupted.store(1);
      // col_interrupt reaches the partition workers and wakes sleepers and
      // lock waiters, with a deadline a second or two away; the limit in
      // the past stops the connection's own loops at their next poll.
      if (col_interrupt(conn) != 0) continue;
      col_set_timelimit(conn, 1);
      any = true;
    }
  }
  return any;
}

void al_corvane_error(envblock* env, const char* text) {
  excJump(env->exceptions, excError(env, AL_ENGINE_ERROR, text));
}

int64_t al_check_retcode(envblock* env, int64_t code, const char* name) {
  if (code < 0) {
    // An operation stopped by a full disk under its temporary records ends
    // with the disk, not with the time-out its stop looks like.
    char path[512];
    if (col_take_diskfull(static_cast<uint32_t>(col_dbcnum()), path, sizeof path)) {
      char text[600];
      snprintf(text, sizeof text, "disk full: %s", path);
      alRaiseMessage(env, SQLSTATE_DISK_FULL, 0, text);
    }
    // Six characters for -10000 and -20000: kept whole, never cut to a
    // five-character field here.
    char state[24];
    const char* schema;
    // The boundary splits the two layers: -10101 becomes S0101 with schema RPU2, and -805 becomes
    // T0805 with CPU2. The same string serves as the condition's SQLSTATE and the exception's
    // text.
    if (code < -10000) {
      snprintf(state, sizeof state, "S%4.4" PRId64, -code - 10000);
      schema = "RPU2";
    } else {
      snprintf(state, sizeof state, "T%4.4" PRId64, -code);
      schema = "CPU2";
    }
    alRecord(env, state, AL_OBJ_ROUTINE, 0, name, schema, nullptr);
    al_corvane_error(env, state);
  } else if (code > 0 && alInfoOn()) {
    if (code > 10000) {
      XTracePrintf(env, "Relation Subsystem Warning: %" PRId64 "\n", code);
      XTracePrintf(env, "Routine: RPU2.%s\n", name);
    } else {
      XTracePrintf(env, "Column Subsystem Warning: %" PRId64 "\n", code);
      XTracePrintf(env, "Routine: CPU2.%s\n", name);
    }
  }
  return code;
}

void alRaiseMessage(envblock* env, const char* sqlstate, int64_t objid, const char* text) {
  alRecord(env, sqlstate, AL_OBJ_MESSAGE, objid, nullptr, nullptr, text);
  al_corvane_error(env, text);
}

int64_t al_check_exprcode(envblock* env, int64_t code, const char* name) {
  for (const ExprCode& e : kExprCodes) {
    if (e.code != code) continue;
    // Compared by content, since equal literals need not share an address. al_corvane_error jumps
    // away, so the raise further down is not reached for this code.
    if (strcmp(e.sqlstate, SQLSTATE_DIVISION_BY_ZERO) == 0) {  // recorded without object and text
      alRecord(env, e.sqlstate, AL_OBJ_NONE, 0, nullptr, nullptr, nullptr);
      al_corvane_error(env, e.text);
    }
    alRaiseMessage(env, e.sqlstate, strcmp(e.sqlstate, SQLSTATE_DOMAIN_NO_TEXT_SEARCH) == 0 ? -1 : 0, e.text);
  }
  return al_check_retcode(env, code, name);
}

EID al_check_entity(envblock* env, EID id, const char* name) {
  // A failure arrives as a negative code in an unsigned id: -106 reads as 0xFFFFFFFFFFFFFF96, far
  // above AL_EID_MAX, and the cast below brings -106 back.
  if (id <= AL_EID_MAX) return id;
  auto code = static_cast<int64_t>(id);
  // The code ranges map to their own SQLSTATE whether or not an area
  // records it, so a caller without one sees the same exception.
  if ((code >= -901 && code <= -101) || (code >= -10801 && code <= -10101)) al_check_retcode(env, code, name);
  // Reached by values outside both ranges, such as -950, which get one general condition instead
  // of a SQLSTATE built from the number.
  alRecord(env, SQLSTATE_ENGINE_FAILED, AL_OBJ_ROUTINE, 0, name, "RPU2/CPU2", nullptr);
  al_corvane_error(env, "EID out of range");
  return id;
}

void al_forced_rollback(envblock* env, int64_t /*code*/) {
  // Cleared before internal_xrollbak, so the rollback meets a user with no engine transaction;
  // zero is also what makes alEnsureTran open a new one.
  if (env->xactive) env->xactive->trncor = 0;
  alRecord(env, SQLSTATE_ROLLED_BACK, AL_OBJ_MESSAGE, 0, nullptr, nullptr, nullptr);
  alUp().internal_xrollbak(env, -1);
  excJump(env->exceptions, excError(env, AL_FORCED_ROLLBACK, "Forced Rollback"));
}
