// Long crash runs of a master that freezes versions: label "long", run with
// CORVANE_LONG=1 (CORVANE_SEED picks the seed, CORVANE_ROUNDS the kills).
#include <random>

#include "engine/fs/tests/pversions.h"
#include "engine/tst/harness/harness.h"

namespace {

TEST_F(FsTest, MasterKilledAtRandomComesBackAtAVersion) {
  LONG_RUN_ROUNDS(n, 120);
  std::mt19937_64 rng(long_seed(16));
  std::string db = make_db(dir, "db", kRecs + 1, kRecs);
  // Kinds and how many of each a run of twelve versions surely reaches.
  const Kill range[] = {{IOF_WRITE, 40}, {IOF_FLUSH, 15}, {IOF_SYNCDIR, 6}, {IOF_KINDS, 40}};
  std::vector<Kill> kills;
  for (int i = 0; i < n; i++) {
    const Kill& k = range[rng() % 4];
    kills.push_back({k.kind, 1 + rng() % k.at});
  }
  master_kill_rounds(db, kills);
}

}  // namespace
