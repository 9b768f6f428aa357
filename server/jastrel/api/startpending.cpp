// Placeholders of the program's stack that no layer defines yet, each named
// after the issue that replaces it.
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// S20f: the system objects an older catalog lacks. Only an upgrade calls it;
// a fresh catalog is made at the current version.
void ddlCrtNewSystemObjects(envblock* env, int64_t) {
  static constexpr const char* kText = "catalog upgrade not built yet";
  diagAddCond(env, "0A000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, kText);
  excJump(env->exceptions, excError(env, -64, kText));
  excTerminate(nullptr, nullptr);
}
