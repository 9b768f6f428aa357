// The relation-layer wrappers, generated from the member table in
// relwrap.def; what a member does beyond its row is in the member hooks.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <tuple>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Turns each row of AL_REL_MEMBERS into an al_ wrapper around a relation-layer entry point.
// runFrame is the common path: preCheck may answer at once, otherwise the row's flags choose the
// transaction, cancel, time-out and trace steps around engineCall. The answer then passes through
// adjust, the retry test, specialCodes, the row's check and followUp, in that order. The hooks are
// templates on this enum, so a member without a branch in a hook passes straight through it. The
// enum, the wrappers and al_rel_members expand from one table and so share its order. db_dom_check
// is written by hand outside that path.
enum alRelId : int {
#define AL_ID(name, ...) REL_##name,
  AL_REL_MEMBERS(AL_ID)
#undef AL_ID
};

constexpr uint64_t kRetryMs = 4000;
constexpr int64_t kLockedMs = kRetryMs / 1000;  // a wait charged to the time-out, in seconds
constexpr int64_t kNoRemovals = 0x100;          // lFlagsMask: plans are releasing objects
constexpr int64_t kReceipt = 0x40;              // lFlagsMask: a receipt is being issued
constexpr ARG kNdxOutdated = 280;
constexpr ARG kNdxInfo = 281;
constexpr int64_t kTooLarge = -806;
constexpr int64_t kKindAtt = 34, kKindDom = 35, kKindSel = 37;

// Identifiers and failures share one return value; whatever lies above AL_EID_MAX is a failure.
bool isError(EID id) { return id > AL_EID_MAX; }

// Step 1: members that answer at once (or do their own first step).
template <alRelId I, class Args>
std::optional<int64_t> preCheck(envblock* env, const Args& a) {
  // May be null, so the quiet branches test it before reading a field.
  userctrl* u = env->xactive;
  if constexpr (I == REL_rel_remove) {
    // While the flag is set, a removal reports success without reaching the engine.
    if (env->lFlagsMask & kNoRemovals) return 0;
  } else if constexpr (I == REL_rel_info) {
    if (std::get<1>(a) == WHAT_DOM_REL_COLS && std::get<0>(a) == 0) return 0;
  } else if constexpr (I == REL_rel_end_statement) {
    // Clears the pool before the engine ends the statement, then falls through to nullopt so that
    // the call still goes ahead.
    TempPoolClear(env);
  } else if constexpr (I == REL_rel_begin_sql_statement) {
    TempPoolRemove(env);
  } else if constexpr (I == REL_rel_tran_quiet_init) {
    // bQuietInit makes the pair idempotent: a second init, or a fini without an init, answers 0
    // with no engine call.
    if ((env->lFlagsMask & kReceipt) || !u || u->trncor == 0 || utlServerIsLoading(env) || u->bQuietInit == 1)
      return 0;
  } else if constexpr (I == REL_rel_tran_quiet_fini) {
    if (!u || u->trncor == 0 || u->bQuietInit == 0) return 0;
  }
  (void)u;
  (void)a;
  // Empty means go on. A plain 0 could not say that, because 0 is itself an early answer.
  return std::nullopt;
}

// The engine operation with the member's arguments.
template <alRelId I, class Args, class Direct>
auto engineCall(envblock* env, const Args& a, Direct&& direct) {
  if constexpr (I == REL_rel_update_index) {
    return rel_update_index(std::get<0>(a), 0);
  } else if constexpr (I == REL_rel_end_statement) {
    // Passes just the first argument; the second is the opcode that specialCodes hands to
    // diagConflict.
    return rel_end_statement(std::get<0>(a));
  } else if constexpr (I == REL_rel_end_parallel) {
    // The connection comes from env, not from the caller's arguments.
    return rel_end_parallel(alUserConn(env));
  } else {
    (void)env;
    return std::apply(direct, a);
  }
}

template <alRelId I, class Args>
void dumpArgs(envblock* env, alDump dump, const Args& a) {
  if constexpr (I == REL_rel_create_key || I == REL_rel_index_doms) {
    al_dumpRPAIRS(env, std::get<0>(a), 0);
  } else if constexpr (I == REL_rel_assign) {
    al_dumpRPAIRS(env, std::get<2>(a), 0);
  } else if constexpr (I == REL_rel_join) {
    al_dumpRPAIRS(env, std::get<3>(a), 1);
  } else if constexpr (I == REL_rel_create_index || I == REL_rel_find_index) {
    al_dumpMTJCOND(env, std::get<0>(a));
  } else if constexpr (I == REL_rel_load) {
    const RPAIRS* pairs = std::get<0>(a);
    const VALS** vals = std::get<1>(a);
    al_dumpRPAIRS(env, pairs, 0);
    // vals runs parallel to pairs, one entry per pair, so pairs->argc bounds both; if either
    // pointer is null the loop doesn't run.
    for (uint32_t i = 0; pairs && vals && i < pairs->argc; i++) {
      XTracePrintf(env, "vals[%u]\n", i);
      al_dumpVALS(env, vals[i]);
    }
  }
  (void)env;
  (void)dump;
  (void)a;
}

// The join's statistics lines: counts of the column behind each side.
void joinStats(envblock* env, const char* line, EID obj, ARG what) {
  // Object 0 means that side of the join is absent, so it gets no line.
  if (!obj) return;
  const CID col = rel_info(obj, what);
  XTracePrintf(env, line, static_cast<int64_t>(col_info(col, 37)), static_cast<int64_t>(col_info(col, 38)),
               static_cast<int64_t>(col_info(col, 39)));
}

// Written after the result line.
template <alRelId I, class Args>
void afterCall(envblock* env, int64_t level, const Args& a) {
  // The level is the one read when this attempt was opened, and the hook runs once per attempt, so
  // a repeated call prints its lines again.
  if (!(level & AL_TRC_DUMP)) return;
  if constexpr (I == REL_rel_find_index) {
    al_dumpMTJCOND(env, std::get<0>(a));
  } else if constexpr (I == REL_rel_join) {
    joinStats(env, "      L (E:%" PRId64 ", N:%" PRId64 ", T:%" PRId64 ")\n", std::get<0>(a), WHAT_ATT_REL_COLS);
    joinStats(env, "      R (E:%" PRId64 ", N:%" PRId64 ", T:%" PRId64 ")\n", std::get<1>(a), WHAT_ATT_REL_COLS);
    joinStats(env, "      S (E:%" PRId64 ", N:%" PRId64 ", T:%" PRId64 ")\n", std::get<2>(a), WHAT_SEL_MASK);
  }
  (void)env;
  (void)a;
}

// Answers adjusted before the retry test.
template <alRelId I, class Args>
int64_t adjust(int64_t code, const Args& a) {
  if constexpr (I == REL_rel_ndx_info) {
    const ARG what = std::get<1>(a);
    // Folds every nonzero answer, failure codes included, into 1 before the retry test sees it.
    if (what == kNdxOutdated && code != 0) return 1;
    if (what == kNdxInfo && isError(static_cast<EID>(code))) return 0;
  }
  (void)a;
  return code;
}

// The code an attempt is repeated on, 4000 ms later; 0 for none.
template <alRelId I>
constexpr int64_t retryCode() {
  if constexpr (I == REL_rel_assign || I == REL_rel_delete) return RPU_E_LOCKED;
  if constexpr (I == REL_rel_update_index || I == REL_rel_ndx_info) return RPU_E_VER_LOCKED;
  return 0;
}

// A lock wait is charged to the statement time-out where the member watches
// it: without that, a lock never freed would hold the statement for ever.
template <alRelId I>
constexpr bool chargesWaits() {
  // The two index members also retry, but their waits leave lTimeout as it is.
  return I == REL_rel_assign || I == REL_rel_delete;
}

// Marked noreturn because the raise leaves the function; callers in specialCodes rely on not
// coming back.
[[noreturn]] void incompatibleTranslation(envblock* env) {
  alRaiseCode(env, SQLSTATE_BAD_PICTURE, AL_OBJ_MESSAGE, -11, "   Incompatible domain translation");
}
[[noreturn]] void tooLarge(envblock* env) {
  alRaiseCode(env, SQLSTATE_ENGINE_INCOMPLETE, AL_OBJ_NONE, -169, "join intermediate too large");
}

// Step 15: special codes; answers the code to check. `done` skips the check.
template <alRelId I, class Args>
int64_t specialCodes(envblock* env, int64_t code, const Args& a, bool& done) {
  if constexpr (I == REL_rel_create_key) {
    if (code == RPU_E_DOMAINS)
      alRaiseCode(env, SQLSTATE_FOREIGN_DOMAIN_MISMATCH, AL_OBJ_NONE, -170, "domains don't match");
  } else if constexpr (I == REL_rel_set_key) {
    if (code == REL_CONFLICT) diagConflict(env, 2026);
  } else if constexpr (I == REL_rel_create_index) {
    if (code == kTooLarge) tooLarge(env);
    if (code == RPU_E_XLATE) incompatibleTranslation(env);
  } else if constexpr (I == REL_rel_find_index) {
    if (code == RPU_E_XLATE) incompatibleTranslation(env);
  } else if constexpr (I == REL_rel_update_index) {
    if (code == kTooLarge) tooLarge(env);
    if (code == RPU_E_NOT_OUTDATED) {
      if (alInfoOn()) XTracePrintf(env, "Materialized join: %" PRIu64 " is not outdated.\n", std::get<0>(a));
      // Answering 0 turns the engine's code into success, so the check in runFrame lets it pass;
      // the same is done for a relation that is already gone.
      return 0;
    }
  } else if constexpr (I == REL_rel_remove) {
    if (code == RPU_E_NO_REL) {
      if (alInfoOn()) XTracePrintf(env, "Relation already removed!\n");
      return 0;
    }
  } else if constexpr (I == REL_rel_delete) {
    if (code == REL_CONFLICT) diagConflict(env, 278);
  } else if constexpr (I == REL_rel_assign) {
    if (code == RPU_E_NOT_ALLOWED)
      alRaiseCode(env, SQLSTATE_INSERT_WHILE_SELECTED, AL_OBJ_MESSAGE, -128, "cannot insert into table selected from");
    // The first argument tells the two conflicts apart: 0 reports opcode 277, any other value 279.
    if (code == REL_CONFLICT) diagConflict(env, std::get<0>(a) == 0 ? 277 : 279);
  } else if constexpr (I == REL_rel_join) {
    // The plan executor chooses another way on -806; positive codes are
    // answers, not warnings.
    if (code == kTooLarge || code > 0) done = true;
  } else if constexpr (I == REL_rel_xlate) {
    if (code == RPU_E_XLATE) incompatibleTranslation(env);
    if (code == -443) alRaiseMessage(env, SQLSTATE_OUT_OF_RANGE, 0, "negative result");
    if (code == -441) alRaiseMessage(env, SQLSTATE_OUT_OF_RANGE, 0, "numeric truncation");
  } else if constexpr (I == REL_rel_end_statement) {
    if (code == REL_CONFLICT) diagConflict(env, std::get<1>(a));
  } else if constexpr (I == REL_rel_begin_sql_statement) {
    if (code == REL_CONFLICT) {
      if (alInfoOn()) XTracePrintf(env, "Ignoring REL_CONFLICT error in rel_begin_sql_statement\n");
      return 0;
    }
  }
  (void)env;
  (void)a;
  (void)done;
  return code;
}

// Step 17: notices after the check.
template <alRelId I, class Args>
void followUp(envblock* env, int64_t code, const Args& a) {
  // Uses the code as the new object's identifier, so it has to run after the check has dealt with
  // failures.
  if constexpr (I == REL_rel_create_dom) {
    TempPoolResetLookup(env, static_cast<EID>(code), kKindDom);
  } else if constexpr (I == REL_rel_create_att) {
    TempPoolResetLookup(env, static_cast<EID>(code), kKindAtt);
  } else if constexpr (I == REL_rel_create_att_and_info) {
    // The new identifier is in the caller's pair here, since the return value is only a status; a
    // null pair leaves nothing to look up.
    if (const OCPAIR* p = std::get<0>(a)) TempPoolResetLookup(env, p->obj, kKindAtt);
  } else if constexpr (I == REL_rel_create_sel) {
    TempPoolResetLookup(env, static_cast<EID>(code), kKindSel);
  } else if constexpr (I == REL_rel_create_sel_and_info) {
    if (const OCPAIR* p = std::get<0>(a)) TempPoolResetLookup(env, p->obj, kKindSel);
  } else if constexpr (I == REL_rel_begin_statement) {
    TempPoolSetSave(env);
  } else if constexpr (I == REL_rel_tran_quiet_init) {
    // xactive needs no null test here: preCheck has already returned for a null one.
    env->xactive->bQuietInit = 1;
  } else if constexpr (I == REL_rel_tran_quiet_fini) {
    env->xactive->bQuietInit = 0;
  }
  (void)env;
  (void)code;
  (void)a;
}

template <alRelId I, class Result, class Args, class Head, class Direct>
Result runFrame(envblock* env, const char* name, unsigned flags, alDump dump, alCheck check, const Args& args,
                Head&& head, Direct&& direct) {
  if (std::optional<int64_t> early = preCheck<I>(env, args)) return static_cast<Result>(*early);
  int64_t code = 0;
  // One pass is one complete attempt. A retry opens a new trace call and repeats the transaction,
  // cancel and time-out steps, because each pass also closes what it opened.
  for (;;) {
    if (flags & AL_T) alEnsureTran(env);
    if constexpr (I == REL_rel_create_sp) TempPoolRemove(env);
    alEngineCall inCall(env, flags & AL_C);
    if (flags & AL_C) alCancelCheck(env);
    if ((flags & AL_J) && env->lTimeout) al_col_timeout(env, static_cast<uint32_t>(env->lTimeout));
    alCall c = alOpenCall(env, AL_TRC_REL, flags & AL_C, flags & AL_CTL, name, head);
    // Whoever sets the relation time-out must reset it to 0 after the call, so that the limit
    // doesn't outlast this call; the flag is kept because both places must agree.
    const bool bracket = (flags & AL_R) && env->lTimeout;
    if (bracket) {
      al_rel_timeout(env, static_cast<ARG>(env->lTimeout));
      // Restarts the clock so the set-up isn't counted. al_check_duration below measures from the
      // same start.
      if (c.clock) alGetTime(&c.start);
    }
    // DUMP_COND_AFTER is left to afterCall, as the condition is of interest once the engine has
    // filled it.
    if (dump != DUMP_NONE && dump != DUMP_COND_AFTER && (c.level & AL_TRC_DUMP)) {
      dumpArgs<I>(env, dump, args);
      // Printing the arguments takes time and CPU, so both the clock and the usage baseline are
      // taken again.
      if (c.clock) alGetTime(&c.start);
      if (c.trace) alGetRusage(&c.usage);
    }
    code = static_cast<int64_t>(engineCall<I>(env, args, direct));
    if (bracket) al_rel_timeout(env, 0);
    // The trace gets the engine's raw code, before adjust or specialCodes can change it.
    alCloseCall(env, c, code, flags & AL_CTL);
    afterCall<I>(env, c.level, args);
    if ((flags & AL_D) && env->lTimeout) al_check_duration(env, &c.start);
    if (flags & AL_D) alCancelCheck(env);
    // Ended before the sleep, so a waiting thread doesn't count as being inside the engine, and
    // before the steps that may raise.
    inCall.end();
    code = adjust<I>(code, args);
    // The test for 0 is essential: 0 means no retry code, and without it a successful 0 would
    // match and loop for ever.
    if (retryCode<I>() == 0 || code != retryCode<I>()) break;
    if constexpr (chargesWaits<I>()) {
      if (env->lTimeout) {
        // Each wait takes 4 seconds from the statement's own allowance: 10 goes to 6, then 2, then
        // -2, and the third locked answer ends in alTimedOut. The reduced value stays in env for
        // the calls that follow.
        env->lTimeout -= kLockedMs;
        if (env->lTimeout <= 0) alTimedOut(env);
      }
    }
    alSleep(kRetryMs);
  }
  bool done = false;
  code = specialCodes<I>(env, code, args, done);
  if (!done) {
    // The member's row says whether the answer is a status, where any nonzero code is checked, or
    // an identifier, where only values above AL_EID_MAX are. Other rows hand the code back
    // unchecked.
    switch (check) {
      case CHECK_CODE:
        if (code) al_check_retcode(env, code, name);
        break;
      case CHECK_IDENT:
        if (isError(static_cast<EID>(code))) al_check_entity(env, static_cast<EID>(code), name);
        break;
      default:
        break;
    }
  }
  // Runs with the code as specialCodes left it, also when done skipped the check.
  followUp<I>(env, code, args);
  return static_cast<Result>(code);
}

}  // namespace

#define AL_RESULT_CODE int
#define AL_RESULT_IDENT EID
// __VA_OPT__ drops the comma for a member without format arguments.
#define AL_HEAD(fmt, who, op, ...) XTracePrintf(env, fmt, who, op __VA_OPT__(, ) __VA_ARGS__)
// The extra step strips the parentheses from fargs first, so that AL_HEAD receives them as
// separate arguments.
#define AL_HEAD_OF(fmt, who, op, fargs) AL_HEAD(fmt, who, op, AL_UNPAREN fargs)
// head prints the trace line from the wrapper's own parameters, which it captures by reference;
// direct gives the engine function a callable form that std::apply can unpack the argument tuple
// into.
#define AL_DEFINE_REL(name, op, kind, params, names, fmt, fargs, flags, dump, check)                             \
  AL_RESULT_##kind al_##name(AL_ENV_PARAMS_OF(params)) {                                                          \
    auto head = [&](long who, const char* opname) { AL_HEAD_OF(fmt, who, opname, fargs); };                     \
    auto direct = [](auto... a) { return op(a...); };                                                            \
    return runFrame<REL_##name, AL_RESULT_##kind>(env, #op, flags, dump, check, std::make_tuple names, head, direct); \
  }
AL_REL_MEMBERS(AL_DEFINE_REL)
#undef AL_DEFINE_REL

#define AL_ROW(name, op, kind, params, names, fmt, fargs, flags, dump, check) {#name, #op, fmt, flags, dump, check},
const alRelMember al_rel_members[] = {AL_REL_MEMBERS(AL_ROW)};
#undef AL_ROW
const int al_rel_member_count = sizeof al_rel_members / sizeof al_rel_members[0];

// ---- Domain check --------------------------------------------------------------

int db_dom_check(envblock* env, DID dom, ARG what) {
  alEnsureTran(env);
  alCancelCheck(env);
  alCall c = alOpenCall(env, AL_TRC_COL, true, false, "db_dom_check", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", %d)\n", who, name, dom, static_cast<int>(what));
  });
  int result = 0;
  const CID col = rel_info(dom, WHAT_DOM_REL_COLS);
  // An unknown domain is reported on stderr and answered with -1 rather than raised, so the trace
  // call below is still closed.
  if (isError(col)) {
    fprintf(stderr, "ERROR: Invalid DomainID.\n");
    result = -1;
  } else if (what == 1) {
    dom_check(col);
  } else if (what == 2) {
    // Other values of what check nothing and answer 0.
    dom_c0_check(col);
  }
  alCloseCall(env, c, result, false);
  if (env->lTimeout) al_check_duration(env, &c.start);
  alCancelCheck(env);
  return result;
}
