// The bridge's dictionary entries over the fake dictionary, each lookup
// unpinned as the start-up's will; a test installs them with
// fakeSetDictionary(dictionaryDomain, dictionarySchema).
#pragma once

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/util/cache.h"

namespace bridge_test {

inline int64_t dictionaryDomain(envblock* env, const char* schema, const char* name) {
  ddDomain* d = ddLookupDomainByName(env, nullptr, schema, name);
  if (!d) return -1;
  const int64_t id = d->DomId;
  caUnpin(env, d, false);
  return id;
}
inline bool dictionarySchema(envblock* env, const char* name) {
  ddSchema* s = ddLookupSchemaByName(env, name);
  if (s) caUnpin(env, s, false);
  return s != nullptr;
}

}  // namespace bridge_test
