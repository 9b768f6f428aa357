// Placeholders of the session layer, each named after the issue that builds
// the real call and deletes it here.
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// S18y: nothing maintains materialized joins in the background yet.
void xStopBgmj(envblock*) {}

// S20k: the switch of user is not built; the statement is refused.
int64_t ddlSetAuthorization(envblock* env, const char* const*) {
  diagAddCond(env, "50000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
  excJump(env->exceptions, excError(env, -64, "Function not implemented"));
  excTerminate(nullptr, nullptr);
}
