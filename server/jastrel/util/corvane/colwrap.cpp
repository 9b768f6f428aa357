// The column and domain wrappers, generated from the member table in
// colwrap.def; what a member does beyond its row is in the member hooks.
#include <cinttypes>
#include <cstring>
#include <optional>
#include <tuple>

#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"

namespace {

enum alId : int {
#define AL_ID(name, ...) ID_##name,
  AL_COL_MEMBERS(AL_ID)
#undef AL_ID
};

constexpr ARG kDivision = 581;
constexpr ARG kDbzError = 225;
constexpr ARG kDbzNoError = 226;

// Units of a multi call: the tuple count of its first column argument.
uint64_t unitCount(envblock* env, CID first) { return al_col_info(env, first, COL_INFO_SET); }

// Whether the call runs with division by zero allowed (step 1 of the frame).
template <alId I, class Args>
bool divisionOff(envblock* env, const Args& a) {
  if (!env->xactive || !env->xactive->lAlterDivision) return false;
  if constexpr (I == ID_col_expr) {
    return std::get<4>(a) == kDivision;
  } else if constexpr (I == ID_col_expr_multi) {
    const ARG* ops = std::get<4>(a);
    uint64_t n = unitCount(env, std::get<0>(a));
    for (uint64_t t = 0; ops && t < n; t++)
      if (ops[t] == kDivision) return true;
    return false;
  } else {
    return false;
  }
}

void unitLine(envblock* env, const char* head, CID col, TID t) {
  XTracePrintf(env, "%s: %" PRIu64 "\n", head, col_ent1(col, t));
}

template <alId I, class Args>
void dumpUnits(envblock* env, const Args& a) {
  const uint64_t n = unitCount(env, std::get<0>(a));
  for (uint64_t t = 1; t <= n; t++) {
    XTracePrintf(env, "      Multi TID: %ld\n", static_cast<long>(t));
    if constexpr (I == ID_col_assign_multi) {
      unitLine(env, "       dst", std::get<0>(a), t);
      unitLine(env, "      dsel", std::get<1>(a), t);
      unitLine(env, "       src", std::get<2>(a), t);
      unitLine(env, "      ssel", std::get<3>(a), t);
    } else if constexpr (I == ID_col_compose_multi) {
      unitLine(env, "       dst", std::get<0>(a), t);
      unitLine(env, "      tcol", std::get<1>(a), t);
      unitLine(env, "      ecol", std::get<2>(a), t);
      unitLine(env, "       sel", std::get<3>(a), t);
    } else if constexpr (I == ID_col_aggr_multi) {
      unitLine(env, "       dst", std::get<0>(a), t);
      unitLine(env, "      ddom", std::get<1>(a), t);
      unitLine(env, "       src", std::get<2>(a), t);
      unitLine(env, "       grp", std::get<3>(a), t);
      unitLine(env, "      sdom", std::get<4>(a), t);
      if (const ARG* ops = std::get<5>(a)) XTracePrintf(env, "      aggrop: 0x%3.3x\n", ops[t - 1]);
    } else if constexpr (I == ID_col_expr_multi) {
      unitLine(env, "       dst", std::get<0>(a), t);
      unitLine(env, "      ddom", std::get<1>(a), t);
      const ARG* ops = std::get<4>(a);
      if (CEX* const* srcs = std::get<2>(a)) al_dumpCEX(env, srcs[t - 1], ops ? ops[t - 1] : 0);
      if (VAL* const* sels = std::get<3>(a)) alDumpValue(env, "sel", sels[t - 1]);
      if (ops) XTracePrintf(env, "      exprop: 0x%3.3x\n", ops[t - 1]);
    } else if constexpr (I == ID_col_load_multi) {
      unitLine(env, "       col", std::get<0>(a), t);
      unitLine(env, "       sel", std::get<1>(a), t);
      unitLine(env, "       dom", std::get<2>(a), t);
      if (VALS* const* vals = std::get<3>(a)) al_dumpVALS(env, vals[t - 1]);
    } else if constexpr (I == ID_col_index_multi) {
      unitLine(env, "       col", std::get<0>(a), t);
    }
  }
}

template <alId I, class Args>
void dumpArgs(envblock* env, const Args& a) {
  if constexpr (I == ID_col_expr) {
    al_dumpCEX(env, std::get<2>(a), std::get<4>(a));
    alDumpValue(env, "sel", std::get<3>(a));
  } else if constexpr (I == ID_dom_put1_txt || I == ID_dom_ent1) {
    alDumpValue(env, "val", std::get<2>(a));
  } else if constexpr (I == ID_dom_query_txt) {
    alDumpValue(env, "txtquery", std::get<5>(a));
  } else if constexpr (I == ID_dom_find_cc) {
    al_dumpVALS(env, std::get<4>(a));
  } else if constexpr (I == ID_dom_load) {
    al_dumpVALS(env, std::get<2>(a));
  } else if constexpr (I == ID_col_load) {
    al_dumpVALS(env, std::get<3>(a));
  } else if constexpr (I == ID_col_compose_multi || I == ID_col_assign_multi || I == ID_col_aggr_multi ||
                       I == ID_col_expr_multi || I == ID_col_load_multi || I == ID_col_index_multi) {
    dumpUnits<I>(env, a);
  }
}

// -901 of a multi call: the first unit entry that holds an error raises it
// through the identifier check; otherwise -901 stays.
void resolveUnits(envblock* env, CID first) {
  const uint64_t n = unitCount(env, first);
  for (uint64_t t = 1; t <= n; t++) al_col_ent1(env, first, t);
}

constexpr EID kTextDomain = 162;

// A value entered into a text domain goes in through the names domain
// "_NAMES" of the system schema (column 0 when the catalog has none).
std::optional<EID> textEntry(envblock* env, CID dom, ARG what, VAL* val) {
  if (what != DOM_ENT_ENTER || al_dom_info(env, dom, DOM_INFO_TYPE) != kTextDomain) return std::nullopt;
  CID names = 0;
  const int64_t id = alUp().ddDomainIdByName(env, "SYSTEM", "_NAMES");
  if (id >= 0) names = al_rel_info(env, static_cast<EID>(id), WHAT_DOM_REL_COLS);
  return al_dom_put1_txt(env, dom, names, val);
}

// Member special codes (step 15); answers the code to check.
template <alId I>
int64_t specialCodes(envblock* env, int64_t code) {
  if constexpr (I == ID_col_subset) {
    if (code == 802) return 0;
  } else if constexpr (I == ID_col_dump) {
    if (code > 0) return 0;
  } else if constexpr (I == ID_dom_subset) {
    if (code == -443) alRaiseMessage(env, SQLSTATE_OUT_OF_RANGE, 0, "negative result");
    if (code == -441) alRaiseMessage(env, SQLSTATE_OUT_OF_RANGE, 0, "numeric truncation");
  } else if constexpr (I == ID_dom_find_cc) {
    if (code == -825) alRaiseMessage(env, SQLSTATE_REGEXP_FAILED, -1, "search runtime error");
    if (code == -824) alRaiseMessage(env, SQLSTATE_REGEXP_FAILED, -1, "invalid search string");
  } else if constexpr (I == ID_dom_query_txt) {
    if (code == -702 || code == -313) alRaiseMessage(env, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, -1, "invalid search string");
    if (code == -312) alRaiseMessage(env, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, -1, "invalid search type");
  }
  (void)env;
  return code;
}

template <alId I, class Result, class Args, class Head, class Call>
Result runFrame(envblock* env, const char* name, unsigned flags, alDump dump, alCheck check, const Args& args,
                Head&& head, Call&& call) {
  if constexpr (I == ID_dom_ent1) {
    if (std::optional<EID> r = textEntry(env, std::get<0>(args), std::get<1>(args), std::get<2>(args)))
      return static_cast<Result>(*r);
  }
  const bool dbz = divisionOff<I>(env, args);
  alEngineCall inCall(env, flags & AL_C);
  if (flags & AL_C) {
    alCancelCheck(env);
    if (env->lTimeout) al_col_timeout(env, static_cast<uint32_t>(env->lTimeout));
  }
  alCall c = alOpenCall(env, AL_TRC_COL, flags & AL_C, flags & AL_CTL, name, head);
  if (dump != DUMP_NONE && (c.level & AL_TRC_DUMP)) {
    dumpArgs<I>(env, args);
    if (c.clock) alGetTime(&c.start);
    if (c.trace) alGetRusage(&c.usage);
  }
  if (dbz) col_dbz_mode(kDbzNoError);
  const Result result = call();
  if (dbz) col_dbz_mode(kDbzError);
  int64_t code = static_cast<int64_t>(result);
  const bool multi = flags & AL_MULTI;
  const bool early = multi && check == CHECK_NONE;  // loads and index builds
  if (early && code == -901) resolveUnits(env, std::get<0>(args));
  alCloseCall(env, c, code, flags & AL_CTL);
  if (c.trace) {
    if ((flags & AL_ENT) && (c.level & AL_TRC_DUMP)) {
      const CID dst = std::get<0>(args);
      XTracePrintf(env, "      (E:%" PRId64 ", N:%" PRId64 ", T:%" PRId64 ")\n", static_cast<int64_t>(col_info(dst, 37)),
                   static_cast<int64_t>(col_info(dst, 38)), static_cast<int64_t>(col_info(dst, 39)));
    }
  }
  if ((flags & AL_D) && env->lTimeout) al_check_duration(env, &c.start);
  if (flags & AL_D) alCancelCheck(env);
  inCall.end();
  if (multi && !early && code == -901) resolveUnits(env, std::get<0>(args));
  code = specialCodes<I>(env, code);
  switch (check) {
    case CHECK_NONE:
      break;
    case CHECK_CODE:
      if (code) al_check_retcode(env, code, name);
      break;
    case CHECK_IDENT:
      if (static_cast<EID>(code) > AL_EID_MAX) al_check_entity(env, static_cast<EID>(code), name);
      break;
    case CHECK_EXPR:
      if (code) al_check_exprcode(env, code, name);
      break;
    case CHECK_NEGATIVE:
      if (code < 0) al_check_retcode(env, code, name);
      break;
  }
  return static_cast<Result>(code);
}

}  // namespace

#define AL_RESULT_CODE int
#define AL_RESULT_IDENT EID
#define AL_DEFINE(name, kind, params, eargs, fmt, fargs, flags, dump, check)                               \
  AL_RESULT_##kind al_##name(envblock* env, AL_UNPAREN params) {                                            \
    auto head = [&](long who, const char* op) { XTracePrintf(env, fmt, who, op, AL_UNPAREN fargs); };      \
    return runFrame<ID_##name, AL_RESULT_##kind>(env, #name, flags, dump, check, std::make_tuple eargs, head, \
                                                 [&] { return name eargs; });                               \
  }
AL_COL_MEMBERS(AL_DEFINE)
#undef AL_DEFINE

#define AL_ROW(name, kind, params, eargs, fmt, fargs, flags, dump, check) {#name, fmt, flags, dump, check},
const alMember al_col_members[] = {AL_COL_MEMBERS(AL_ROW)};
#undef AL_ROW
const int al_col_member_count = sizeof al_col_members / sizeof al_col_members[0];
