// A cached single-row catalog query over real plans (query 5820: one integer
// input, two integer outputs over system.viewsem, 4096 rows) on a database
// made by the real creation, against SQLite's prepared statement for the
// same lookup on an in-memory table of the same rows. BM_planCalls_direct:
// the column-layer calls the plan's nodes must make for that row, made
// directly on the same columns with nothing else (the bound of any plan).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/cat_sqlite_anchor.h"
#include "bench/real_session_main.h"
#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kRows = 4096;
constexpr int64_t kQuery = 5820;   // select exec, execsize from system.viewsem where viewId = :obid
constexpr int64_t kInsert = 5810;  // (viewId, exec, execsize)

// The session, started at its first use and ended after the benchmarks (in
// main, before any static of the layers goes).
std::unique_ptr<RealSession> held;

RealSession& session() {
  if (held) return *held;
  held = std::make_unique<RealSession>();
  std::string up = held->start();
  if (up.empty()) {
    up = held->run([](envblock* env) {
      for (int64_t k = 1; k <= kRows; k++) {
        int64_t a = k * 3, b = k * 7;
        catRunQuery(env, kInsert, 3, integerT, &k, 8, integerT, &a, 8, integerT, &b, 8);
        hpFreeAll(env, x_CallHeap);
      }
    });
  }
  if (up.empty()) up = held->commit();
  if (!up.empty()) fprintf(stderr, "session: %s\n", up.c_str());
  return *held;
}

void BM_catRunQuery_real(benchmark::State& state) {
  RealSession& s = session();
  const std::string failed = s.run([&](envblock* env) {
    int64_t key = 1, a = 0, b = 0;
    catRunQuery(env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8);  // maps the plan
    for (auto _ : state) {
      benchmark::DoNotOptimize(catRunQuery(env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8));
      benchmark::DoNotOptimize(a + b);
      key = key % kRows + 1;
      hpFreeAll(env, x_CallHeap);
    }
    key = 5;
    if (catRunQuery(env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8) != 1 || a != 15 || b != 35)
      state.SkipWithError("wrong row");
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}
// One request each: the auto-sized run, then 500 and 40,000 runs (a
// catalog creation or a DDL statement makes thousands in one request).
BENCHMARK(BM_catRunQuery_real);
BENCHMARK(BM_catRunQuery_real)->Iterations(500);
BENCHMARK(BM_catRunQuery_real)->Iterations(40000);

// The fixed share: the bootstrap query 4 over system.catalogqeps (one row
// per stored catalog plan, about 300), found on its first row.
void BM_catRunQuery_real_bootstrap(benchmark::State& state) {
  RealSession& s = session();
  const std::string failed = s.run([&](envblock* env) {
    int64_t id = 1, qep = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(catRunQuery(env, 4, 1, integerT, &id, 8, 1, integerT, &qep, 8));
      hpFreeAll(env, x_CallHeap);
    }
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}
BENCHMARK(BM_catRunQuery_real_bootstrap);
BENCHMARK(BM_catRunQuery_real_bootstrap)->Iterations(500);
BENCHMARK(BM_catRunQuery_real_bootstrap)->Iterations(40000);

// The calls of query 5820's run, as its nodes make them: the restriction's
// search of the key's value in the domain (dom_find_cc, equality) and its
// selection of the table's rows holding it (col_select); the result row's
// refill, one iterator over the selection (col_count) and per output column
// its entities (col_dump) and values (dom_retrieve). The columns come from
// the catalog's attributes of system.viewsem; the three result columns are
// the pool's temporaries, as the plan's are. Range 0 makes all seven calls;
// 1 to 5 each call alone (the two columns' dump and retrieve together); 6
// every engine call of the run in its order, the seven with the nodes'
// lookups (attribute to column and domain, domain to column, the column
// kind and the domain's value type and index) and the three temporaries
// emptied for reuse.
void BM_planCalls_direct(benchmark::State& state) {
  RealSession& s = session();
  const int64_t only = state.range(0);
  const std::string failed = s.run([&](envblock* env) {
    char schema[8] = "SYSTEM", table[8] = "VIEWSEM";
    ddTable* t = ddLookupTableByName(env, nullptr, schema, table);
    if (t == nullptr) return state.SkipWithError("no system.viewsem");
    AID atts[3] = {};
    CID cols[3] = {};
    const char* names[3] = {"VIEWID", "EXEC", "EXECSIZE"};
    for (int i = 0; i < 3; i++) {
      char name[136] = {};
      std::strncpy(name, names[i], sizeof name - 1);
      ddColumn* c = ddLookupColumnByName(env, t->Obid, name);
      if (c == nullptr) return state.SkipWithError(names[i]);
      atts[i] = c->lAid;
      cols[i] = qep_rel_info(env, atts[i], 306);
      caUnpin(env, c, false);
    }
    caUnpin(env, t, false);
    const DID domId = qep_rel_info(env, atts[0], 308);
    const CID dom = qep_rel_info(env, domId, 258);
    const RID rel = qep_rel_info(env, atts[0], 309);
    const CID rows = qep_rel_info(env, rel, 353);
    const CID vals = qep_rel_info(env, qep_rel_create_sel(env), 353);
    const CID sel = qep_rel_info(env, qep_rel_create_sel(env), 353);
    const CID iter = qep_rel_info(env, qep_rel_create_sel(env), 353);
    int64_t key = 1;
    char text[32];
    struct {
      VALS head;
    } list{};
    list.head.argc = 1;
    list.head.arytype = 257;
    EID ents[2];
    char out[2][12];
    const auto search = [&] {
      const int n = snprintf(text, sizeof text, "%lld", static_cast<long long>(key));
      list.head.u.vals[0] = VAL{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
      return dom_find_cc(vals, dom, 0, 1281, &list.head);
    };
    const auto select = [&] { return col_select(sel, cols[0], rows, vals, 65); };
    const auto count = [&] { return col_count(iter, sel, 1, 1); };
    const auto dump = [&](int i) { return col_dump(cols[1 + i], iter, &ents[i], 1); };
    const auto values = [&](int i) { return dom_retrieve(dom, cols[1 + i], iter, out[i], sizeof out[i], sizeof out[i] - 1); };
    search(), select(), count(), dump(0), dump(1), values(0), values(1);
    for (auto _ : state) {
      int rc = 0;
      switch (only) {
        case 0:
          rc |= search();
          rc |= select();
          rc |= count();
          for (int i = 0; i < 2; i++) rc |= dump(i) < 0 ? -1 : 0, rc |= values(i);
          key = key % kRows + 1;
          break;
        case 1: rc = search(); break;
        case 2: rc = select(); break;
        case 3: rc = count(); break;
        case 4: rc = (dump(0) < 0 ? -1 : 0) | (dump(1) < 0 ? -1 : 0); break;
        case 5: rc = values(0) | values(1); break;
        case 6: {
          // The run's order: the restriction, the result row's refill,
          // then the temporaries emptied.
          EID got = rel_info(rel, 353) | col_info(rows, 34);
          got |= rel_info(atts[0], 308) | rel_info(domId, 258) | dom_info(dom, 183);
          got |= rel_info(atts[0], 306) | rel_info(atts[0], 308) | rel_info(domId, 258) | dom_info(dom, 178);
          rc |= search();
          rc |= select();
          got |= col_info(sel, 39);
          for (int i = 0; i < 2; i++) {
            got |= rel_info(atts[1 + i], 306) | rel_info(atts[1 + i], 308) | rel_info(domId, 258);
            if (i == 0) rc |= count();
            rc |= dump(i) < 0 ? -1 : 0;
            rc |= values(i);
          }
          for (CID c : {vals, iter, sel}) rc |= col_subset(c, c, 0);
          benchmark::DoNotOptimize(got);
          key = key % kRows + 1;
          break;
        }
      }
      if (rc < 0) return state.SkipWithError("engine call failed");
      benchmark::DoNotOptimize(out);
    }
    key = 5;
    search(), select(), count(), values(0), values(1);
    if (strcmp(out[0], "15") != 0 || strcmp(out[1], "35") != 0) state.SkipWithError("wrong row");
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}
BENCHMARK(BM_planCalls_direct)->DenseRange(0, 6);

void BM_sqlite_step(benchmark::State& state) { catSqliteLookup(state, kRows); }
BENCHMARK(BM_sqlite_step);

}  // namespace

int main(int argc, char** argv) { return realSessionBenchMain(argc, argv, held); }
