/*
 * Swaps the compiler's plan builder for a counter and builds its chunk and "vst" inputs.
 * psmFakePlans sets the next id, empties the tag list and installs the double, so call it before
 * the compile whose tags a test reads.
 */
#include "server/jastrel/psm/testing/psmcompfakes.h"

#include <cstdio>
#include <cstring>

#include "server/jastrel/psm/psmcomp.h"

namespace {
int64_t next_plan = 1;
int64_t fakePlan(envblock*, char* root) {
  // The tag is the tree's first eight bytes, copied with memcpy because a char pointer promises no
  // alignment.
  int64_t tag = 0;
  memcpy(&tag, root, sizeof tag);
  psmFakePlanTags().push_back(tag);
  return next_plan++;
}
}  // namespace

std::vector<int64_t>& psmFakePlanTags() {
  static std::vector<int64_t> v;
  return v;
}

void psmFakePlans(int64_t lFirst) {
  next_plan = lFirst;
  psmFakePlanTags().clear();
  psmSetQepBuilder(fakePlan);
}

CHUNK psmFakeChunks(envblock* env, const std::vector<std::vector<int64_t>>& chunks) {
  CHUNK src = memCreateChunkSource(env, nullptr, nullptr, static_cast<int64_t>(chunks.size()));
  for (const auto& c : chunks) memWriteChunk(env, src, c.data(), static_cast<int64_t>(c.size() * sizeof(int64_t)));
  memEndWritingChunks(env, src);
  return src;
}

void psmFakeVst(envblock* env, const std::vector<int64_t>& words) {
  char path[CHUNK_PATH_MAX];
  FILE* f = memOpenPrivateFile(env, "inmemory", "vst", path, sizeof path);
  if (!f) return;
  fwrite(words.data(), sizeof(int64_t), words.size(), f);
  fclose(f);
}
