// Placeholders for the parts of DCL not built yet. Each names the issue that
// deletes it and answers kDclFailure with "... is not built yet".
#include "loader/columnload/dclint.h"

namespace loader {

namespace {

int32_t notBuilt(SESSION_PARAMS* s, const char* call) {
  return DclFailf(s, "%s is not built yet", call);
}

}  // namespace


// L4d deletes: the compressed column file target.
int32_t KVF_ImportDomain(SESSION_PARAMS* s, DCL_HANDLE*, DOMAIN_HEADER*) {
  return notBuilt(s, "KVF_ImportDomain");
}
int32_t KVF_ImportColumn(SESSION_PARAMS* s, DCL_HANDLE*, COLUMN_HEADER*) {
  return notBuilt(s, "KVF_ImportColumn");
}
int32_t KVF_ImportBlob(SESSION_PARAMS* s, DCL_HANDLE*, DOMAIN_HEADER*, void*, int32_t, void*, int32_t) {
  return notBuilt(s, "KVF_ImportBlob");
}
int32_t KVF_Finish(SESSION_PARAMS* s, DCL_HANDLE*) { return notBuilt(s, "KVF_Finish"); }
int32_t KVF_Rollback(SESSION_PARAMS* s, DCL_HANDLE*) { return notBuilt(s, "KVF_Rollback"); }
void KVF_Discard(SESSION_PARAMS*, DCL_HANDLE* h) { h->KvfStarted = 0; }

}  // namespace loader
