// The fake dictionary's servers: it knows no remote tables, so a connection
// to one is refused. A unit of its own, like the remote look-ups.
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/except.h"

int64_t rmtConnect(envblock* env, EngApiCA* /*ca*/, int64_t /*connId*/) {
  excJump(env->exceptions, excError(env, -1, "the fake dictionary has no remote servers"));
  __builtin_unreachable();
}
