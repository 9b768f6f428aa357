// The result-row node over a projection, over the real engine on a fresh
// database, one column-layer thread (MC:1, x_CpuCount 1): a table of
// 1,000,000 rows (INTEGER g = i mod 1000, INTEGER v = 7919 i mod 1000003,
// CHAR(20) s = the text of i). One iteration opens the plan, fetches every
// row (NEXT, each value converted into its slot) and closes it. In the same
// iteration, beside it:
// - the same per-block al_col_count, al_col_dump and al_dom_retrieve calls
//   and the same conversions written directly (target: the node within
//   1.1x of them);
// - SQLite's prepared SELECT g, v, s FROM t stepped over the same rows in an
//   in-memory database, each value read with sqlite3_column_* into a slot
//   (target: at most 1x SQLite per row).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr ARG kIntegers = 164, kCharacters = 169, kSqlStorage = 51, kColumnKind = 65;
constexpr ARG kAttColumn = 306, kAttDomain = 308, kDomColumn = 258, kSelColumn = 353;
constexpr WdbDataType kChar20 = characterT | 20;
constexpr int64_t kIntDisp = 12, kCharDisp = 21;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }
int sOf(int64_t i, char* out) { return snprintf(out, 32, "%ld", static_cast<long>(i)); }

[[noreturn]] void die(const char* what) {
  fprintf(stderr, "qep_n2ql_bench: %s\n", what);
  std::abort();
}

struct Db : QepBenchEngine {
  AID att[3] = {};
  sqlite3* lite = nullptr;
  sqlite3_stmt* select = nullptr;

  Db() {
    std::atomic_ref<int64_t>(x_CpuCount).store(1);
    guarded([&] {
      const DID ints = al_rel_create_dom(&env, kIntegers, kSqlStorage);
      const DID chars = al_rel_create_dom(&env, kCharacters, kSqlStorage);
      const RID t = al_rel_create_rel(&env, kSqlStorage);
      att[0] = al_rel_create_att(&env, t, ints, kColumnKind);
      att[1] = al_rel_create_att(&env, t, ints, kColumnKind);
      att[2] = al_rel_create_att(&env, t, chars, kColumnKind);
      loadColumn(att[0], kRows, gOf);
      loadColumn(att[1], kRows, vOf);
      loadTexts(att[2], kRows, sOf);
    });
    sqlite3_stmt* ins = nullptr;
    if (sqlite3_open(":memory:", &lite) != SQLITE_OK ||
        sqlite3_exec(lite, "CREATE TABLE t(g INTEGER, v INTEGER, s CHAR(20)); BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(lite, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr) != SQLITE_OK)
      die("sqlite");
    for (int64_t i = 0; i < kRows; i++) {
      char s[32];
      const int n = sOf(i, s);
      sqlite3_bind_int64(ins, 1, gOf(i));
      sqlite3_bind_int64(ins, 2, vOf(i));
      sqlite3_bind_text(ins, 3, s, n, SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) die("insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    if (sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(lite, "SELECT g, v, s FROM t", -1, &select, nullptr) != SQLITE_OK)
      die("sqlite select");
  }
};

Db& db() {
  static Db* d = new Db();  // lives to the process's end
  return *d;
}

// The values of a row, summed so no conversion can be dropped.
struct Sink {
  int64_t sum = 0, rows = 0;
  void add(int32_t g, int32_t v, const char* s) {
    sum += g + v + s[0];
    rows++;
  }
};

struct Plan {
  QepKit kit;
  qepNode* root = nullptr;
  int64_t res[3] = {};
  Plan() {
    Db& d = db();
    qepNode* q = kit.nqry(3);
    root = kit.n2ql(3, q);
    const int64_t types[3] = {integerT, integerT, kChar20}, disps[3] = {kIntDisp, kIntDisp, kCharDisp};
    for (int i = 0; i < 3; i++) {
      qepNqryColso& c = q->op.pstNqryso->astCols()[i];
      c.sFlags = 0x10;  // stored
      c.lDataType = types[i];
      c.lAttOff = kit.word(d.att[i]);
      c.lSelOff = kit.word();
      qepN2QLColso& r = root->op.pstN2qlso->astCols()[i];
      r.lDataType = types[i];
      r.lDispSize = disps[i];
      r.lAttOff = c.lAttOff;
      r.lSelOff = c.lSelOff;
      r.lResOff = res[i] = kit.buffer(qepValueSlotSize(types[i]) + 2);
    }
  }
};

double nodeRun(Sink& sink) {
  Db& d = db();
  Plan p;
  QepRun run(&d.env, p.kit, p.root);
  const char* thr = run.thr();
  const double secs = qepduck::seconds([&] {
    d.guarded([&] {
      run.open();
      while (run.fetch()) {
        int32_t g, v;
        memcpy(&g, thr + p.res[0] + 8, 4);
        memcpy(&v, thr + p.res[1] + 8, 4);
        sink.add(g, v, thr + p.res[2] + 8);
      }
      run.close();
    });
  });
  return secs;
}

// The node's engine calls and conversions written out: blocks of the same
// sizes, per column one count, one identifier dump and one value retrieve,
// then per row the NULL test and the conversion into the slot.
double directRun(Sink& sink) {
  Db& d = db();
  envblock* env = &d.env;
  const WdbDataType types[3] = {integerT, integerT, kChar20};
  const uint64_t disps[3] = {kIntDisp, kIntDisp, kCharDisp};
  uint64_t rowSize = 0;
  for (int i = 0; i < 3; i++) rowSize += qepN2QLColRowSize({0, types[i], static_cast<int64_t>(disps[i]), 0, 0, 0, 0});
  char slots[3][40] = {};
  const double secs = qepduck::seconds([&] {
    d.guarded([&] {
      CID col[3], dom[3];
      for (int i = 0; i < 3; i++) {
        col[i] = qep_rel_info(env, d.att[i], kAttColumn);
        dom[i] = qep_rel_info(env, qep_rel_info(env, d.att[i], kAttDomain), kDomColumn);
      }
      const auto n = static_cast<uint64_t>(al_col_info(env, col[2], 36));
      uint64_t block = qepN2QLBlockRows(rowSize, n, false);
      std::vector<char> buf(block * rowSize);
      const SID iterSel = qep_rel_create_sel(env);
      const CID iter = qep_rel_info(env, iterSel, kSelColumn);
      int blocks = 0;
      for (uint64_t start = 1; start <= n; start += block) {
        if (blocks == 3 && block == 10000) {
          block = qepN2QLGrowRows(rowSize, n);
          buf.assign(block * rowSize, 0);
        }
        blocks++;
        char* area[3];
        uint64_t at = 0;
        for (int i = 0; i < 3; i++) {
          area[i] = buf.data() + block * at;
          at += qepN2QLColRowSize({0, types[i], static_cast<int64_t>(disps[i]), 0, 0, 0, 0});
          al_col_count(env, iter, col[i], start, static_cast<uint32_t>(block));
          al_col_dump(env, col[i], iter, reinterpret_cast<EID*>(area[i]), static_cast<uint32_t>(block));
          al_dom_retrieve(env, dom[i], col[i], iter, area[i] + block * sizeof(EID), disps[i], disps[i] - 1);
        }
        const uint64_t rows = std::min<uint64_t>(block, n - start + 1);
        for (uint64_t r = 0; r < rows; r++) {
          for (int i = 0; i < 3; i++) {
            EID e;
            memcpy(&e, area[i] + r * sizeof(EID), sizeof e);
            const int64_t indicator = e == 0;
            memcpy(slots[i], &indicator, 8);
            if (e == 0) continue;
            char* value = area[i] + block * sizeof(EID) + r * disps[i];
            value[disps[i] - 1] = 0;
            utlNVal2Ql(env, types[i], slots[i], value, 0);
          }
          int32_t g, v;
          memcpy(&g, slots[0] + 8, 4);
          memcpy(&v, slots[1] + 8, 4);
          sink.add(g, v, slots[2] + 8);
        }
      }
      qep_rel_remove(env, iterSel, 37);
    });
  });
  return secs;
}

double sqliteRun(Sink& sink) {
  Db& d = db();
  char s[24];
  return qepduck::seconds([&] {
    while (sqlite3_step(d.select) == SQLITE_ROW) {
      const auto g = static_cast<int32_t>(sqlite3_column_int(d.select, 0));
      const auto v = static_cast<int32_t>(sqlite3_column_int(d.select, 1));
      const unsigned char* t = sqlite3_column_text(d.select, 2);
      const int n = sqlite3_column_bytes(d.select, 2);
      memcpy(s, t, static_cast<size_t>(n));
      memset(s + n, ' ', static_cast<size_t>(20 - n));  // CHAR(20) as our slot holds it
      s[20] = 0;
      sink.add(g, v, s);
    }
    sqlite3_reset(d.select);
  });
}

void BM_ResultRowsVsDirectAndSqlite(benchmark::State& state) {
  db();
  double node = 0, direct = 0, lite = 0;
  for (auto _ : state) {
    Sink a, b, c;
    const double x = nodeRun(a);
    direct += directRun(b);
    lite += sqliteRun(c);
    node += x;
    if (a.rows != kRows || b.rows != kRows || c.rows != kRows || a.sum != b.sum || a.sum != c.sum) {
      fprintf(stderr, "rows %ld %ld %ld, sums %ld %ld %ld\n", static_cast<long>(a.rows), static_cast<long>(b.rows),
              static_cast<long>(c.rows), static_cast<long>(a.sum), static_cast<long>(b.sum), static_cast<long>(c.sum));
      std::abort();
    }
    state.SetIterationTime(x);
  }
  const double rows = static_cast<double>(state.iterations()) * kRows;
  state.counters["node_ns_row"] = node / rows * 1e9;
  state.counters["direct_ns_row"] = direct / rows * 1e9;
  state.counters["sqlite_ns_row"] = lite / rows * 1e9;
  state.counters["vs_direct"] = node / direct;
  state.counters["vs_sqlite"] = node / lite;
}

}  // namespace

BENCHMARK(BM_ResultRowsVsDirectAndSqlite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
