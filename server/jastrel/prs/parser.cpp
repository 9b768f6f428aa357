/*
 * Runs the installed grammar over one statement while holding a process-wide mutex, then either
 * returns the statement kind or turns the abort code into a diagnostics condition and raises it.
 * The lexer state lives on xparser's stack and is detached from the control block when the call
 * ends. Statement text written to the trace goes through the masking function first.
 */
#include "server/jastrel/prs/parser.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "server/jastrel/prs/cgrutil.h"
#include "server/jastrel/prs/grammar.h"
#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

int64_t x_bAllNewEngine = 0;

namespace {

// Never null, because prsSetGrammar replaces null with the statement grammar; xparser calls it
// unchecked.
prsGrammarFn g_grammar = prsStatementGrammar;

// The first caller opens the mutex, and call_once makes concurrent first callers wait until it is
// open.
WdbEngMutex_t* parserMutex(envblock* env) {
  static WdbEngMutex_t mutex;
  static std::once_flag opened;
  std::call_once(opened, [&] { XSemMutexOpen(env, &mutex, mtxParser); });
  return &mutex;
}

bool traceOn() { return (xTraceLevel & XTRC_PARSER) && !xSuppressTrace && !PCI_Enabled; }

// The diagnostics condition of a failed parse.
void reportFailure(envblock* env, const prsState& state, const char* text, int64_t pos) {
  int64_t code = env->error;
  // The lexer's position may lie past the text, so it is clamped: position 9 in an 8-byte text
  // gives an empty rest instead of a pointer beyond the NUL.
  const char* rest = text + std::min<int64_t>(pos, static_cast<int64_t>(std::strlen(text)));
  switch (code) {
    case 4:
    case 267:
      diagAddCond(env, SQLSTATE_OUT_OF_RANGE, 6, -1, nullptr, nullptr, -1, "numeric syntax error");
      break;
    case 178: diagAddCond(env, SQLSTATE_OUT_OF_RANGE, 6, -1, nullptr, nullptr, -1, "precision overflow error"); break;
    case 213: diagAddCond(env, SQLSTATE_TOO_COMPLEX, 6, -1, nullptr, nullptr, -1, nullptr); break;
    case 81: diagAddCond(env, SQLSTATE_NAME_NOT_FOUND, 6, -1, nullptr, nullptr, -1, nullptr); break;
    case 78:
      diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, "Unsupported use of an OLAP expression");
      break;
    case 77:
      diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1,
                  "An OLAP expression is nested in an aggregate function");
      break;
    case 72:
      diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, "An expression contains nested aggregates");
      break;
    case 67:
      diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, "Unsupported use of an aggregate function");
      break;
    // Here the message is whatever the code that set the error left in errvl1.
    case 65: diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, env->errvl1); break;
    default:
      // a refusal that names its reason says it in place of the statement
      diagAddCond(env, SQLSTATE_SYNTAX_OR_ACCESS, -1, -1, rest, nullptr, -1,
                  code == 20 && state.acRefusal[0] ? state.acRefusal : text);
      break;
  }
}

}  // namespace

void prsSetGrammar(prsGrammarFn fn) { g_grammar = fn ? fn : prsStatementGrammar; }

// The whole text is scanned even when from is not 0, as a secret that began earlier could not be
// recognised from its tail. With the secret at bytes 9 to 12 of "PASSWORD abc x", from 0 gives
// "PASSWORD ****** x" and from 10 gives "****** x". The mask's fixed width does not show the
// length.
std::string prsMaskSecrets(const char* text, int64_t from) {
  int64_t n = static_cast<int64_t>(std::strlen(text));
  from = std::clamp<int64_t>(from, 0, n);
  std::string out;
  int64_t at = from;
  for (const prsSecretSpan& s : prsSecretSpans(text)) {
    if (s.end <= from) continue;
    if (s.begin > at) out.append(text + at, text + s.begin);
    out += "******";
    at = s.end;
  }
  out.append(text + at, text + n);
  return out;
}

int64_t xparser(envblock* env, char* cmdstr, parsecb* ptrparse) {
  if (traceOn()) XTraceStmtPrintf(env, "\n%s\n", prsMaskSecrets(cmdstr).c_str());
  ptrparse->nofhostvars = 0;
  prsState state{};
  // Tells the finally part whether the mutex was obtained, so a failure while waiting for it does
  // not release it.
  bool held = false;
  // The frame is open before the mutex is taken, so its finally part always
  // gives the mutex back.
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        XSemMutexGet(env, parserMutex(env), -1);
        held = true;
        ptrparse->cmdstr = cmdstr;
        prsLexReset(env, ptrparse, &state, cmdstr);
        if (x_bAllNewEngine) env->shUseNewEngine |= 1;
        ptrparse->cmdtype = 0;
        if (!cmdstr[0])
          env->error = -2;
        else if (g_grammar(env, ptrparse) != 0 && env->error == 0)
          env->error = 20;  // a refusal never passes as success
        // The error field decides, not the grammar's return value: a grammar that returns 0 but
        // left a code set is treated as failed.
        if (env->error == 0) {
          diagInit(env, ptrparse->cmdtype);
          return;
        }
        diagInit(env, -1);
        // x_curp stands after the look-ahead, so the position is one past the first character not
        // consumed.
        env->errpos = state.x_curp - cmdstr;
        if (traceOn()) {
          std::string rest = prsMaskSecrets(cmdstr, env->errpos);
          XTraceStmtPrintf(env, "x_symbtype=%d errpos=%d\n %s\n\n", static_cast<int>(env->x_symbtype),
                           static_cast<int>(env->errpos), rest.c_str());
        }
        reportFailure(env, state, cmdstr, env->errpos);
        excJump(env->exceptions, excError(env, -env->error, env->error == 213 ? "statement too complex" : "syntax error"));
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The engine flag lasts no longer than the parse, and pstState is cleared because state
        // dies with this frame.
        env->shUseNewEngine = 0;
        ptrparse->pstState = nullptr;
        if (held) XSemMutexRelease(env, parserMutex(env));
      });
  return ptrparse->cmdtype;
}
