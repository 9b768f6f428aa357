// Placeholders of the executor library until their layer lands; each names
// the issue that deletes it.
#include <cstdio>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDiagMessage = 6;
constexpr int64_t kNotBuiltCode = -64;

// A function of the column-expression node not built yet.
[[noreturn]] void exprNotBuilt(envblock* env, int64_t op) {
  char text[64];
  snprintf(text, sizeof text, "column expression %ld is not built yet", static_cast<long>(op));
  diagAddCond(env, "0A000", kDiagMessage, -1, nullptr, nullptr, -1, text);
  excHead* rec = excError(env, kNotBuiltCode, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

}  // namespace

// The column-expression node's own functions, each raising "0A000" -64
// "column expression <operator> is not built yet": keys and encryption
// S17i.
void expGenKey(envblock* env, qepNexprso* s, qepNexprto*) { exprNotBuilt(env, s->lOper); }                // S17i
void expNcrypt(envblock* env, qepNexprso*, qepNexprto*, int64_t Op) { exprNotBuilt(env, Op); }            // S17i
