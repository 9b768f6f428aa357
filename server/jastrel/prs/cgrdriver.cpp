/*
 * Supports a byacc-generated parser with fixed stacks, a second try for rejected keywords, error
 * reporting and trace output. Each thread owns one pair of stack areas, so two parses cannot
 * overlap on a thread. A rejected keyword token can be turned into an identifier in place, letting
 * the parser carry on from the same state. Trace text goes to stdout whatever stream the caller
 * passes.
 */
#include "server/jastrel/prs/cgrdriver.h"

#include <cstring>
#include <string>

#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/prs/prstokens.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

namespace {
// The state stack (4-byte entries) and the value stack (8-byte entries).
struct StackAreas {
  alignas(16) unsigned char states[YYMAXDEPTH * 4];
  alignas(16) unsigned char values[YYMAXDEPTH * sizeof(YYSTYPE)];
};
thread_local StackAreas t_stacks;
}  // namespace

// The byte size alone tells the stacks apart: exactly YYMAXDEPTH values selects the value area,
// anything else must fit the state area. A non-null old pointer, meaning a request to grow, fails
// the assertion.
void* prsStackArea(void* old, size_t size) {
  XASSERT(old == nullptr);
  if (size == sizeof t_stacks.values) return t_stacks.values;
  XASSERT(size <= sizeof t_stacks.states);
  return t_stacks.states;
}

void prsStackRelease(void*) {}

bool prsRetryAsName(envblock* env, parsecb* pcb, const char* msg, int* yychar, int64_t* yylval) {
  if (std::strcmp(msg, "syntax error") != 0) return false;
  int64_t t = *yychar;
  if (t <= 270 || t == tok::IDENTIFIER || t == tok::WDBTYPE || t == tok::QUOTED_STRING ||
      t == tok::OPTIMIZER_COMMENT || t == tok::END_COMMENT || t == tok::LABEL)
    return false;
  if (!pcb) {
    prsSyntaxError(env, pcb, msg);
  } else {
    // The scan stops one byte short of the buffer, so an unterminated word is still bounded.
    size_t n = strnlen(pcb->acReservedWord, sizeof pcb->acReservedWord - 1);
    auto* name = static_cast<char*>(mobAlloc(env, pcb->Mob, static_cast<int64_t>(n + 1)));
    std::memcpy(name, pcb->acReservedWord, n);
    name[n] = 0;
    *yylval = reinterpret_cast<int64_t>(name);
    if (pcb->pstState) pcb->pstState->x_prevsymb = 0;
    xass(env, name, pcb);
  }
  *yychar = static_cast<int>(tok::IDENTIFIER);
  return true;
}

int prsSyntaxError(envblock* env, parsecb* pcb, const char* msg) {
  // Read before yyerror runs, so 213 never replaces an error that was already set.
  const bool first = env->error == 0;
  const int rc = yyerror(env, pcb, msg);
  // Nesting deeper than the stack holds is not a fault of the text: the
  // statement is too complex.
  if (first && std::strcmp(msg, "yacc stack overflow") == 0) env->error = 213;
  return rc;
}

#undef fprintf
#undef fputc
#undef fputs

int prsYyTraceChar(int c, FILE*) { return std::fputc(c, stdout); }
int prsYyTraceText(const char* text, FILE*) { return std::fputs(text, stdout); }

int prsYyTrace(FILE*, const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  std::string s(line);
  // byacc's legend and stack-growth lines are not part of the trace.
  if (s.rfind("yydebug[<", 0) == 0 || s.find("stack size increased") != std::string::npos) return n;
  if (s.rfind("yydebug[", 0) == 0) {
    size_t close = s.find("]: ");
    if (close != std::string::npos) s = "yydebug: " + s.substr(close + 3);
  }
  // Cuts "token " out: "reading token 257" prints as "reading 257".
  size_t token = s.find("reading token ");
  if (token != std::string::npos) s.erase(token + 8, 6);
  std::fputs(s.c_str(), stdout);
  return n;
}
