// The whole prepare of one grouped join, parse to mapped query descriptor:
// the parser, semQuery (analysis with rewriting, compaction, expression
// matching) as a prepare calls it, the optimizer, the plan
// generator (EmitQep, header and blob) and the executors' mapper
// (optBuildAndMapQep into a descriptor of the plan double, freed again);
// then the same statement with each step timed alone, the generator's share
// (EmitQep plus FillQepHeader and BuildQepBlob) over the whole.
// BM_prepare: "prepare_us" a whole prepare; BM_prepareSteps: "parse_us",
// "analyse_us" (semQuery), "optimize_us", "generate_us", "map_us" and
// "generate_share" (target at most 0.25).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr const char* kStatement = "select a, sum(b) from t join u on t.k = u.k where c > 5 group by a order by a";
constexpr int64_t kRewriteWithHostVars = 3;  // as a prepare analyses

// The database slots exist before the request sets slot 0 up.
struct Slots {
  Slots() { standinTables(); }
};

// T (A, B, C, K) and U (K, D) in schema BENCH of MAINDB, beside the
// analysis benchmarks' tables.
struct Request : Slots, SemBenchRequest {
  Request() {
    ddFakeAddSchema(&env, "BENCH", 2, 1);
    std::snprintf(user.achCurrentSqlid, sizeof user.achCurrentSqlid, "BENCH");
    user.trncor = 1;
    ddFakeAddTable(&env, "BENCH", "T", 'B', 20, 0);
    for (const char* c : {"A", "B", "C", "K"}) col(20, c, integerT);
    ddFakeAddTable(&env, "BENCH", "U", 'B', 21, 0);
    for (const char* c : {"K", "D"}) col(21, c, integerT);
    qepFakeReset();
  }
  ~Request() { qepFakeReset(); }

  // What one prepare leaves: the analysed, compacted root.
  struct Parsed {
    parsecb pcb{};
    char* root = nullptr;
    MOB mob = nullptr;
  };
  void parse(Parsed& p, std::string& text) {
    p.pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    p.pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    p.pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), &p.pcb);
  }
  void analyse(Parsed& p) {
    p.root = semQuery(&env, p.pcb.Chunkmgr, nullptr, kRewriteWithHostVars, &p.mob, nullptr);
  }
  void finish(Parsed& p) {
    memDestroyChunkSource(&env, p.pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
  }
};

// Rounds while the state runs, each over a parse of its own (round(p) from
// the parse on), freed after it; a raised error skips the benchmark. The
// rounds run.
template <class F>
int64_t runRounds(benchmark::State& state, Request& r, F round) {
  int64_t n = 0;
  std::string text = kStatement;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          Request::Parsed p;
          const Clock::time_point t0 = Clock::now();
          r.parse(p, text);
          round(p, t0);
          r.finish(p);
          ++n;
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  return n;
}

void BM_prepare(benchmark::State& state) {
  Request r;
  double total = 0;
  const int64_t n = runRounds(state, r, [&](Request::Parsed& p, Clock::time_point t0) {
    r.analyse(p);
    const int64_t qd = optBuildAndMapQep(&r.env, p.root);
    total += secs(t0, Clock::now());
    // The descriptor's lists are the dispatch's to free; the plan double's release leaves them.
    qepSo* so = qepQdGet(qd);
    if (so->astSelListNames) hpFree(&r.env, x_SessHeap, so->astSelListNames);
    if (so->astTableIds) hpFree(&r.env, x_SessHeap, so->astTableIds);
    qepQdFreeQep(&r.env, qd, 0);
  });
  if (n) state.counters["prepare_us"] = total / static_cast<double>(n) * 1e6;
}

// The driver's steps one by one, as GenerateQEP runs them for a transient
// plan, then the mapping.
void BM_prepareSteps(benchmark::State& state) {
  Request r;
  envblock* env = &r.env;
  double parse = 0, analyse = 0, optimize = 0, generate = 0, map = 0;
  const int64_t rounds = runRounds(state, r, [&](Request::Parsed& p, Clock::time_point t0) {
    const Clock::time_point t1 = Clock::now();
    r.analyse(p);
    const Clock::time_point t2 = Clock::now();
    char* q = p.root;
    optPlanInfo_t st{};
    const int64_t nIn = opt::word(q, semQUERY_nVars), nOut = opt::word(q, semQUERY_nProjFields);
    st.nVariables = nIn;
    st.nColumns = opt::word(q, semQUERY_nCols);
    st.nTables = opt::word(q, semQUERY_nTins);
    st.nSubqueries = opt::word(q, semQUERY_nSubqueries);
    st.astColSymTab = reinterpret_cast<semCST_t*>(opt::linked(q, semQUERY_rpCST));
    st.astVarSymTab = opt::linked(q, semQUERY_rpVST);
    st.astAggTab = reinterpret_cast<optAST_t*>(opt::linked(q, semQUERY_rpAST));
    st.astSubQTab = reinterpret_cast<semQST_t*>(opt::linked(q, semQUERY_rpQST));
    st.lHdrSize = qepHeaderSize(nIn, nOut, st.nColumns, st.nTables);
    st.bUseMatJoins = 1;
    st.mobMemSrc = mobInstantiate(env, st.lHdrSize + 440 * st.nTables + 4000, 4096, x_CallHeap);
    st.pstHeader = static_cast<optQepHeader_t*>(mobAlloc(env, st.mobMemSrc, st.lHdrSize));
    memset(st.pstHeader, 0, static_cast<size_t>(st.lHdrSize));
    psmInitSegment(env, &st.Code, SEG_QEP_CODE, st.lHdrSize);
    psmInitSegment(env, &st.Data, SEG_QEP_DATA, 0);
    psmInitSegment(env, &st.Thread, SEG_QEP_THREAD, 0);
    char* result = nullptr;
    QEP_t* plan = optOptimizeKind(env, &st, q, &result);
    Clock::time_point t4 = Clock::now();
    st.pstHeader->QEPId = QEP_TRANSIENT_ID;
    st.pstHeader->lVersion = QEP_VERSION;
    st.bCollectMultiOps = 1;
    EmitQep(env, &st, plan, q);
    FillQepHeader(env, &st, nIn, st.astVarSymTab, nOut, result);
    int64_t size = 0;
    char* blob = BuildQepBlob(env, &st, &size, st.lHdrSize);
    Clock::time_point t5 = Clock::now();
    const int64_t ids[2] = {QEP_TRANSIENT_ID, 0};
    const int64_t qd = qepMapQep(env, blob, ids);
    Clock::time_point t6 = Clock::now();
    qepQdFreeQep(env, qd, 0);
    mobFree(env, st.mobMemSrc, false);
    parse += secs(t0, t1);
    analyse += secs(t1, t2);
    optimize += secs(t2, t4);
    generate += secs(t4, t5);
    map += secs(t5, t6);
  });
  if (!rounds) return;
  const double n = static_cast<double>(rounds), all = parse + analyse + optimize + generate + map;
  state.counters["parse_us"] = parse / n * 1e6;
  state.counters["analyse_us"] = analyse / n * 1e6;
  state.counters["optimize_us"] = optimize / n * 1e6;
  state.counters["generate_us"] = generate / n * 1e6;
  state.counters["map_us"] = map / n * 1e6;
  state.counters["generate_share"] = generate / all;
}

BENCHMARK(BM_prepare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_prepareSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
