// Placeholders of the domain statements, each named after the issue that
// replaces it.
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// S19l: the copies of a dimension domain on its partition's servers.
void ddlCreateDimDomain(envblock* env, const char*, const char*, const char*, int64_t, int64_t) {
  static constexpr const char* kText = "dimension domains not built yet";
  diagAddCond(env, "0A000", diagObjectTypes::Message, -1, nullptr, nullptr, -1, kText);
  excJump(env->exceptions, excError(env, -64, kText));
  excTerminate(nullptr, nullptr);
}
