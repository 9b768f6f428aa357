// The catalog double's plan generator; see catfake.h.
#include <cstring>

#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/heap.h"

char* catFakeGenerateQep(envblock* env, char* pcRoot, int64_t qepid, int64_t* size, int64_t /*bCatalogPlan*/) {
  int64_t id;
  memcpy(&id, pcRoot, sizeof id);
  std::vector<int64_t> words = catFakePlanWords(id, qepid);
  catFakeCountCompile(id);
  auto bytes = static_cast<int64_t>(words.size() * sizeof(int64_t));
  auto* blob = static_cast<char*>(hpAlloc(env, x_CallHeap, bytes));
  memcpy(blob, words.data(), static_cast<size_t>(bytes));
  *size = bytes;
  return blob;
}
