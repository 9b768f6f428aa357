// Two costs of the parser that grow with the statement: GREATEST at its
// argument limit, and reading back the chunks of a long routine.
//
// Times are the thread's processor time (the machine is shared).
//
// BM_Greatest/n: "select greatest(a0, ..., a{n-1}) from t" from fresh call
// heap memory; "ms_per_stmt" its time, "parse_MiB" the parse memory object's
// capacity and "heap_MiB" everything the call heap gave the statement.
// The last argument is prsExtremumMaxArgs, the largest that parses.
//
// BM_ChunkReadBack/n: a procedure of n "set x = 1;" statements is parsed
// once; each iteration reads its chunks back (memBeginReadingChunks, then
// prsReadChunk until none is left). "ns_per_chunk" is the time of one chunk;
// "x_1e5" of the larger routine is its ns_per_chunk over the 10^5 routine's,
// measured in the same run (1 is flat).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/prs_request.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/grammar.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// The call heap is given back before the global heaps go.
struct Request : PrsBenchRequest {
  ~Request() { hpFreeAll(&env, x_CallHeap); }
  // Parses text into a fresh parse control block; stops the run when the
  // statement is refused (there is no frame to catch it here).
  parsecb parse(std::string& text) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    excStatus_t st;
    excTry(
        env.exceptions, st, [&] { xparser(&env, text.data(), &pcb); },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
          std::abort();
        },
        excNoFinally);
    return pcb;
  }
};

// The thread's processor time: the machine is shared, and wall time would
// count the time the thread waits for a processor.
double threadSecs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string greatestCall(int64_t n) {
  std::string text = "select greatest(a0";
  for (int64_t i = 1; i < n; ++i) text += ", a" + std::to_string(i);
  return text + ") from t";
}

void BM_Greatest(benchmark::State& state) {
  Request rq;
  std::string text = greatestCall(state.range(0));
  double parseBytes = 0, heapBytes = 0, total = 0;
  for (auto _ : state) {
    uint64_t before = x_CallHeap->stats.msTotalAllocd;
    double t0 = threadSecs();
    parsecb pcb = rq.parse(text);
    double t = threadSecs() - t0;
    state.SetIterationTime(t);
    total += t;
    parseBytes = static_cast<double>(pcb.Mob->TotalAllocd);
    heapBytes = static_cast<double>(x_CallHeap->stats.msTotalAllocd - before);
    hpFreeAll(&rq.env, x_CallHeap);
  }
  state.counters["ms_per_stmt"] = total * 1e3 / static_cast<double>(state.iterations());
  state.counters["parse_MiB"] = parseBytes / (1 << 20);
  state.counters["heap_MiB"] = heapBytes / (1 << 20);
}
BENCHMARK(BM_Greatest)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Arg(prsExtremumMaxArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string routine(int64_t n) {
  std::string text = "create procedure p () begin ";
  text.reserve(static_cast<size_t>(n) * 11 + 40);
  for (int64_t i = 0; i < n; ++i) text += "set x = 1; ";
  return text + "end";
}

// Processor seconds of one read-back of every chunk.
double readBack(Request& rq, parsecb& pcb, int64_t* chunks) {
  double t0 = threadSecs();
  memBeginReadingChunks(&rq.env, pcb.Chunkmgr);
  void* b;
  prsChunkHdr* h;
  int64_t n = 0;
  while (prsReadChunk(&rq.env, pcb.Chunkmgr, &b, &h)) {
    benchmark::DoNotOptimize(h);
    ++n;
  }
  memEndReadingChunks(&rq.env, pcb.Chunkmgr);
  *chunks = n;
  return threadSecs() - t0;
}

// The 10^5 routine's best ns per chunk over a few read-backs, measured once.
double smallNs() {
  static const double ns = [] {
    Request rq;
    std::string text = routine(100000);
    parsecb pcb = rq.parse(text);
    double best = 1e30;
    int64_t chunks = 0;
    for (int i = 0; i < 5; ++i) best = std::min(best, readBack(rq, pcb, &chunks));
    return best * 1e9 / static_cast<double>(chunks);
  }();
  return ns;
}

void BM_ChunkReadBack(benchmark::State& state) {
  double reference = smallNs();
  Request rq;
  std::string text = routine(state.range(0));
  parsecb pcb = rq.parse(text);
  int64_t chunks = 0;
  double total = 0;
  for (auto _ : state) {
    double t = readBack(rq, pcb, &chunks);
    state.SetIterationTime(t);
    total += t;
  }
  double ns = total * 1e9 / static_cast<double>(state.iterations() * chunks);
  state.counters["chunks"] = static_cast<double>(chunks);
  state.counters["dir_blocks"] = static_cast<double>(mobFragments(pcb.Chunkmgr->Mob));
  state.counters["ns_per_chunk"] = ns;
  state.counters["x_1e5"] = ns / reference;
}
BENCHMARK(BM_ChunkReadBack)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
