// What the bridge's units share: trace switches, condition recording and
// the constants of the frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

constexpr int64_t AL_TRC_REL = 0x2;
constexpr int64_t AL_TRC_DUMP = 0x8;
constexpr int64_t AL_TRC_COL = 0x80;
constexpr int64_t AL_TRC_TIMING = 0x1000;
constexpr int64_t AL_TRC_INFO = 0x8000;

constexpr int64_t AL_ENGINE_ERROR = -169;
constexpr int64_t AL_FORCED_ROLLBACK = -156;
constexpr uint64_t AL_EID_MAX = 0x7FFFFFFFFFFFFFFEull;

constexpr int64_t AL_OBJ_ROUTINE = 8;
constexpr int64_t AL_OBJ_MESSAGE = 6;
constexpr int64_t AL_OBJ_NONE = -1;

// xTraceLevel, or 0 while xSuppressTrace is set (relaxed reads).
inline int64_t alTraceLevel() {
  if (std::atomic_ref<int64_t>(xSuppressTrace).load(std::memory_order_relaxed)) return 0;
  return std::atomic_ref<int64_t>(xTraceLevel).load(std::memory_order_relaxed);
}
// The checks every wrapper runs, with their common case inline.
inline void alCancelCheck(envblock* env) {
  if (ThreadInfo* t = env->pstThisThread) {
    int32_t s = t->iUserState.load(std::memory_order_relaxed);
    if (s == 2 || s == 3) al_check_cancel(env);
  }
}
// The user's engine connection (0 without a user).
inline int alUserConn(envblock* env) { return env->xactive ? static_cast<int>(env->xactive->hCtx) : 0; }
// Publishes the calling thread's engine connection for one data call of
// the request (its parallel members' on connections of their own), so that
// a cancel can interrupt the engine inside it (al_interrupt). Opened before
// the first cancel check: a cancel is then either seen by the check or finds
// the connection.
class alEngineCall {
 public:
  // With on false it publishes nothing (a plain object rather than an
  // optional one, which the optimizer misreads as used uninitialized).
  alEngineCall(envblock* env, bool on) : t_(on ? env->pstThisThread : nullptr) {
    const int conn = t_ ? col_dbcnum() : -1;
    if (conn < 0 || conn >= 128) {
      t_ = nullptr;
      return;
    }
    bit_ = uint64_t{1} << (conn % 64);
    word_ = conn / 64;
    t_->aulEngineConns[word_].fetch_or(bit_);
  }
  ~alEngineCall() { end(); }
  // Withdraws the connection before the object's end.
  void end() {
    if (t_) t_->aulEngineConns[word_].fetch_and(~bit_);
    t_ = nullptr;
  }
  alEngineCall(const alEngineCall&) = delete;
  alEngineCall& operator=(const alEngineCall&) = delete;

 private:
  ThreadInfo* t_;
  uint64_t bit_ = 0;
  int word_ = 0;
};
// The clock, head line and usage snapshot that open a call (frame steps 5
// and 6): the clock runs under the layer's trace bit, timing, or a watched
// time-out; head(who, name) writes the head line with the connection number,
// or the user number for a control call.
struct alCall {
  int64_t level;  // the trace bits in force
  bool trace;
  bool timing;
  bool clock;
  alTime start{};
  alRusage usage{};
};
template <class Head>
alCall alOpenCall(envblock* env, int64_t traceBit, bool watch, bool ctl, const char* name, Head&& head) {
  alCall c{alTraceLevel(), false, false, false};
  c.trace = c.level & traceBit;
  c.timing = c.level & AL_TRC_TIMING;
  c.clock = c.trace || c.timing || (watch && env->lTimeout);
  if (c.clock) alGetTime(&c.start);
  if (c.trace) {
    head(ctl ? static_cast<long>(env->curusr) : static_cast<long>(col_dbcnum()), name);
    alGetRusage(&c.usage);
  }
  return c;
}
// Timing and the result line (frame steps 11 and 12).
inline void alCloseCall(envblock* env, alCall& c, int64_t result, bool ctl) {
  if (c.timing) al_corvane_time(env, &c.start);
  if (c.trace) al_trace_ret(env, &c.start, &c.usage, result, !ctl);
}

// Information lines: bit 0x8000 and no data protection.
bool alInfoOn();
// Values stay out of dumps while the data-protection service is on.
bool alProtected();

// Records a condition when the request has a diagnostics area.
void alRecord(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
              const char* schema, const char* text);
// Records a message condition with the text and raises -169 with it.
void alRaiseMessage(envblock* env, const char* sqlstate, int64_t objid, const char* text);
// Records the condition (object kind AL_OBJ_MESSAGE with the text as its
// message, or AL_OBJ_NONE) and raises the exception code with the text.
[[noreturn]] void alRaiseCode(envblock* env, const char* sqlstate, int64_t objtype, int64_t code, const char* text);
// Records T0803 and raises " Statement timed out".
[[noreturn]] void alTimedOut(envblock* env);

// The transaction a relation-layer data call needs: opened when the user
// has none.
inline void alEnsureTran(envblock* env) {
  if (env->xactive && env->xactive->trncor == 0) al_rel_create_tran(env, 0, env->xactive->lIsoLevel);
}
// Sleeps through the hook.
void alSleep(uint64_t ms);

// "      <what>.len: ..." and "      <what>.val: '...'" of one value.
void alDumpValue(envblock* env, const char* what, const VAL* v);

// The request's database mutex; null while no database is current or
// mounted.
inline WdbEngMutex_t* alDatabaseMutex(envblock* env) {
  return env->curdb >= 0 ? x_dbdesc[env->curdb].pMutex : nullptr;
}
// Holds an engine mutex for a scope; a null mutex is not taken.
class alHeld {
 public:
  alHeld(envblock* env, WdbEngMutex_t* m) : env_(env), m_(m) {
    if (m_) XSemMutexGet(env_, m_, WDB_INFINITE);
  }
  ~alHeld() { release(); }
  // Lets go before the end of the scope.
  void release() {
    if (m_) XSemMutexRelease(env_, m_);
    m_ = nullptr;
  }
  alHeld(const alHeld&) = delete;
  alHeld& operator=(const alHeld&) = delete;

 private:
  envblock* env_;
  WdbEngMutex_t* m_;
};

// Threads asleep in the admission or wait of the request's parallel section
// (tests wait for a blocked thread with it).
int64_t alParaWaiting(envblock* env);

// Runs body(rel) over a temporary relation from the pool, which goes back to
// it on every path; handler as excTry's.
template <class Body, class Handler>
void alWithTempRel(envblock* env, Body&& body, Handler&& handler) {
  RID rel = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        rel = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
        body(rel);
      },
      handler,
      [&](excStatus_t&) {
        if (rel) qep_rel_remove(env, rel, 33);
      });
}
