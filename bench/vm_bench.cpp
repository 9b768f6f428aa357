// The vector manager's hot paths against plain references, timed in the
// same iteration:
//   ChildFetch: a cached child fetch (vec_get1, holder released) against
//     std::unordered_map::find on the same (parent, element) keys; target
//     within 2x.
//   TempBlock: a 4-KiB temporary block created and removed through the
//     block cache against getblk and removeblks; target the cache at least
//     2x faster.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/mm/mm.h"
#include "engine/vm/vm.h"

namespace {

// Compares the vector manager's calls with a cheaper or lower-level route to the same result,
// adding up each side's time separately within every iteration. Both benchmarks share one mounted
// database and connection, built by vm() on first use and taken down at exit. Each fetch or block
// is given back before the next is asked for.
constexpr PELT kKids = 200;

struct Vm {
  UINT conn;
  VID parent;
};

Vm& vm() {
  // Allocated and not deleted, so the exit handler can still read conn through vm().
  static Vm* v = [] {
    BenchDb b = mm_bench_database("CP:64", "corvane-vm");
    static std::string dir = b.dir;
    if (vec_startup() != 0 || vec_mount(b.path.c_str()) != 0) std::abort();
    auto* s = new Vm;
    s->conn = vec_attach();
    corkey_set(0, s->conn + 1);
    s->parent = vec_get1(vec_getroot(s->conn), 2);
    s->parent->vflag |= ZERO_VFLAG;
    vec_create(s->parent, CMPND_TYPE, kKids, 8);
    freeaddr(s->parent);
    // dir was constructed before this registration, so it is destroyed only after the handler has
    // run. The folder goes last, once the connection and database are down.
    std::atexit([] {
      vec_detach(vm().conn);
      vec_crash();
      std::string cmd = "rm -rf " + dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return s;
  }();
  return *v;
}

void BM_ChildFetch(benchmark::State& st) {
  Vm& v = vm();
  std::unordered_map<uint64_t, VMREG*> map;
  for (PELT e = 1; e <= kKids; e++) {
    // Fetching each child once beforehand makes the timed fetches cached ones. The map keeps the
    // pointers after the hold is dropped, so they must stay valid throughout the run.
    VID k = vec_get1(v.parent, e);
    k->inuse--;
    // Parent in the upper 32 bits, element in the lower: regnum 3 with element 5 gives
    // 12884901893.
    map[uint64_t{v.parent->regnum} << 32 | e] = k;
  }
  double t_reg = 0, t_map = 0;
  uint64_t sink = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (PELT e = 1; e <= kKids; e++) {
      VID k = vec_get1(v.parent, e);
      sink += k->regnum;
      k->inuse--;
    }
    auto t1 = Clock::now();
    for (PELT e = 1; e <= kKids; e++) sink += map.find(uint64_t{v.parent->regnum} << 32 | e)->second->regnum;
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    t_reg += secs(t0, t1);
    t_map += secs(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  double n = static_cast<double>(st.iterations()) * kKids;
  st.counters["vec_get1 ns"] = t_reg / n * 1e9;
  st.counters["map find ns"] = t_map / n * 1e9;
  st.counters["ratio"] = t_reg / t_map;
}
BENCHMARK(BM_ChildFetch);

void BM_TempBlock(benchmark::State& st) {
  Vm& v = vm();
  VID t = vec_gettemp(v.conn);
  VMREG plain{};
  plain.vtype = MAP_TYPE;
  plain.eltsiz = 8;
  // 511 elements of 8 bytes are 4088, which leaves 8 of the 4096 bytes.
  plain.physlen = (4096 - 8) / 8;
  double t_cache = 0, t_page = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (int i = 0; i < 100; i++) {
      t->vflag |= NOADDR_VFLAG;
      vec_create(t, MAP_TYPE, (4096 - 8) / 8, 8);
      vec_remove(t, 2);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < 100; i++) {
      plain.vflag = NOADDR_VFLAG;
      getblk(&plain, TEMPVEC_POOL, 4096, 0);
      // Built only after getblk, since it copies the block's address from plain.
      SORTWORK4 one{plain.voffs, plain.vframe};
      removeblks(&one, 1);
    }
    auto t2 = Clock::now();
    t_cache += secs(t0, t1);
    t_page += secs(t1, t2);
  }
  double n = static_cast<double>(st.iterations()) * 100;
  st.counters["cache ns"] = t_cache / n * 1e9;
  st.counters["getblk ns"] = t_page / n * 1e9;
  // Inverted compared with ChildFetch's ratio: here a larger number favours the cache.
  st.counters["speedup"] = t_page / t_cache;
  vec_freetemp(t);
}
BENCHMARK(BM_TempBlock);

}  // namespace
