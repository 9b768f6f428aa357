// Placeholders of the dispatch: the handlers other issues build, each named
// after the issue that points its rows at the real handler and deletes it
// here.
#include <cstdio>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/api/apistmt.h"
#include "server/jastrel/api/export.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

// A statement handler not built yet: adds "50000" and raises -64.
[[noreturn]] void notImplemented(envblock* env) {
  diagAddCond(env, "50000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
  excJump(env->exceptions, excError(env, -64, "Function not implemented"));
  excTerminate(nullptr, nullptr);
}

}  // namespace

// Statement handlers, each deleted by the issue named before it.
// S22: partitioned and linked targets.
int64_t XApiPartitionDelete(envblock* env, char*, int64_t) { notImplemented(env); }
int64_t XApiPartitionUpdate(envblock* env, char*, int64_t) { notImplemented(env); }
int64_t XApiPartitionInsSel(envblock* env, char*, int64_t) { notImplemented(env); }

