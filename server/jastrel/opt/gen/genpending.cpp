// The refusal of what plan generation does not have yet: the SQL error -64
// ("0A000") naming what is missing; the optimizer's placeholders answer it.
#include <cstdio>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

void optNotBuilt(envblock* env, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "plan generation of %s is not built yet", what);
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}
