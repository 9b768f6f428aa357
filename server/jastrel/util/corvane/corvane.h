// The engine bridge: every call of the SQL layer into the engine's column and
// domain layers goes through an al_ wrapper of the same name, which checks
// for a cancel, hands the statement time-out to the engine and charges the
// call to it, traces and times the call, and turns every engine failure into
// a diagnostics condition and an exception. A caller sees a usable result or
// no return.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "server/jastrel/util/envblock.h"

// Wall-clock time of a call: whole seconds and milliseconds.
struct alTime {
  int64_t sec;
  int64_t msec;
};

// Resource usage snapshot of the calling thread.
struct alTimeval {
  int32_t tv_sec;
  int32_t tv_usec;
};
struct alRusage {
  alTimeval ru_utime;  // user CPU time
  alTimeval ru_stime;  // system CPU time
  int32_t ru_inblock;  // blocks read
  int32_t ru_oublock;  // blocks written
};

// Clock of the frame; tests install their own (null restores the real one).
using alClockFn = void (*)(alTime* out);
void alSetClock(alClockFn fn);
void alGetTime(alTime* out);
// The calling thread's usage (getrusage of the thread).
void alGetRusage(alRusage* out);

// ---- Frame operations ----------------------------------------------------

// Adds the milliseconds since start to the user's lCorvaneTime.
void al_corvane_time(envblock* env, const alTime* start);
// Result line: "<-" with the engine connection when conn is set, else "<<"
// with the user number; elapsed, CPU and block counts since start/usage.
void al_trace_ret(envblock* env, const alTime* start, const alRusage* usage, int64_t result, int conn);
// Switches the column layer's time-out off and charges the whole seconds
// since start to lTimeout; raises T0803 when it is used up.
void al_check_duration(envblock* env, const alTime* start);
// Raises P0400 when the connection manager asked to cancel the statement.
void al_check_cancel(envblock* env);
// Raises the engine error exception (-169) with the text.
void al_corvane_error(envblock* env, const char* text);
// A negative code is recorded ("T" or "S" SQLSTATE) and raised; a positive
// one is written as an information line; the code is returned.
int64_t al_check_retcode(envblock* env, int64_t code, const char* name);
// The arithmetic and string codes of expressions raise their own
// SQLSTATE; other codes go to al_check_retcode.
int64_t al_check_exprcode(envblock* env, int64_t code, const char* name);
// Raises when the identifier carries an error.
EID al_check_entity(envblock* env, EID id, const char* name);
// Prepare or commit failed: ends the transaction and raises 40001.
void al_forced_rollback(envblock* env, int64_t code);

// ---- Argument dumps (under trace bit 0x8) --------------------------------

void al_dumpVALS(envblock* env, const VALS* vals);
void al_dumpCEX(envblock* env, const CEX* src, ARG exprop);

// ---- Column and domain wrappers --------------------------------------------
// Each takes the engine operation's arguments (al_col_sample without the
// sampling method, the multi calls without the callback) and answers its
// result; the member table colwrap.def lists the frame steps of each.

#define AL_DECLARE_CODE int
#define AL_DECLARE_IDENT EID
#define AL_UNPAREN(...) __VA_ARGS__
#define AL_DECLARE(name, kind, params, eargs, fmt, fargs, flags, dump, check) \
  AL_DECLARE_##kind al_##name(envblock* env, AL_UNPAREN params);
#include "server/jastrel/util/corvane/colwrap.def"
AL_COL_MEMBERS(AL_DECLARE)
#undef AL_DECLARE

// The member table as data (tests walk it).
constexpr unsigned AL_C = 1;      // cancel check, time-out handed over
constexpr unsigned AL_D = 2;      // duration check and second cancel check
constexpr unsigned AL_ENT = 4;    // result statistics line of the destination
constexpr unsigned AL_CTL = 8;    // control call (">>" head line)
constexpr unsigned AL_MULTI = 16;  // multi call: -901 resolved through the units
enum alDump { DUMP_NONE, DUMP_VALS, DUMP_VAL, DUMP_QUERY, DUMP_EXPR, DUMP_UNITS };
enum alCheck { CHECK_NONE, CHECK_CODE, CHECK_IDENT, CHECK_EXPR, CHECK_NEGATIVE };
struct alMember {
  const char* name;
  const char* headfmt;
  unsigned flags;
  alDump dump;
  alCheck check;
};
extern const alMember al_col_members[];
extern const int al_col_member_count;
