// Giving back exclusive use from a session that does not hold it (what every
// commit and rollback does) against the bare comparison of dblock with the
// session number plus 1.
#include <benchmark/benchmark.h>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/envblock.h"

namespace {

dbdesc slots[1] = {};
userctrl user{};

envblock session() {
  envblock env{};
  env.curusr = 7;
  env.curdb = 0;
  env.xactive = &user;
  x_dbdesc = slots;
  slots[0].dblock = 3;  // another session holds it
  return env;
}

void BM_ddlRelExclusiveUse(benchmark::State& state) {
  envblock env = session();
  for (auto _ : state) {
    ddlRelExclusiveUse(&env);
    benchmark::ClobberMemory();
  }
  x_dbdesc = nullptr;
}
BENCHMARK(BM_ddlRelExclusiveUse);

void BM_PlainComparison(benchmark::State& state) {
  envblock env = session();
  for (auto _ : state) {
    envblock* e = &env;
    benchmark::DoNotOptimize(e);
    bool holds = x_dbdesc[e->curdb].dblock == e->curusr + 1;
    benchmark::DoNotOptimize(holds);
    benchmark::ClobberMemory();
  }
  x_dbdesc = nullptr;
}
BENCHMARK(BM_PlainComparison);

}  // namespace
