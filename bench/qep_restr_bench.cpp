// The restriction node over the real engine on a fresh database, one
// column-layer thread (MC:1): a stored table t of 10,000,000 rows, g = i mod
// 1000, v = 7919 i mod 1000003, s CHAR(20) = two letters of i (i mod 26, i /
// 26 mod 26) and i's digits. Each case opens the plan once; an iteration is
// one fetch and the count of the result selector (al_col_info 39).
// - v < 500000 through the node against the same relation, al_dom_find_cc
//   and al_col_select made directly (target at most 1.05x), and beside
//   DuckDB's SELECT count(*) FROM t WHERE v < 500000 on one thread (goal 1x);
// - s LIKE 'ab%' and s IN a list of 100 values beside DuckDB's same queries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/opt/optcodes.h"

namespace {

constexpr int64_t kRows = 10000000, kListed = 100, kListStep = 99991;
constexpr ARG kIntegers = 164, kCharacters = 169, kSqlStorage = 51, kColumnKind = 65, kTempRel = 49, kNormal = 65;
constexpr ARG kAttColumn = 306, kAttDomain = 308, kDomColumn = 258, kSelColumn = 353, kSelRows = 39;
constexpr WdbDataType kVar20 = varcharT | 20;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }
int sOf(int64_t i, char* out) {
  return snprintf(out, 32, "%c%c%ld", static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26), static_cast<long>(i));
}
const char kDuckS[] = "chr(CAST(97 + i % 26 AS INTEGER)) || chr(CAST(97 + i // 26 % 26 AS INTEGER)) || CAST(i AS VARCHAR)";

struct Db : QepBenchEngine {
  AID g = 0, v = 0, s = 0;
  int64_t below = 0, like = 0;

  Db() {
    guarded([&] {
      const DID ints = al_rel_create_dom(&env, kIntegers, kSqlStorage);
      const DID chars = al_rel_create_dom(&env, kCharacters, kSqlStorage);
      const RID t = al_rel_create_rel(&env, kSqlStorage);
      g = al_rel_create_att(&env, t, ints, kColumnKind);
      v = al_rel_create_att(&env, t, ints, kColumnKind);
      s = al_rel_create_att(&env, t, chars, kColumnKind);
      loadColumn(g, kRows, gOf);
      loadColumn(v, kRows, vOf);
      loadTexts(s, kRows, sOf);
    });
    for (int64_t i = 0; i < kRows; i++) {
      below += vOf(i) < 500000;
      like += i % 26 == 0 && i / 26 % 26 == 1;
    }
  }
};

Db& db() {
  static Db* d = new Db();  // lives to the process's end
  return *d;
}

// DuckDB's t with the same three columns, one thread; null without DuckDB.
duckanchor::DuckDb* duck() {
  return qepduck::duck(1, kRows, std::string(", CAST(") + kDuckS + " AS VARCHAR(20)) AS s");
}

std::string varSlot(const std::string& text) {
  std::string slot(static_cast<size_t>(qepValueSlotSize(kVar20)), '\0');
  const auto n = static_cast<int32_t>(text.size());
  memcpy(slot.data() + 8, &n, 4);
  memcpy(slot.data() + 12, text.data(), text.size());
  return slot;
}

std::string listedText(int64_t k) {
  char t[32];
  sOf(k * kListStep, t);
  return t;
}

// A restriction of att by oper against the constants, into a fresh slot.
qepNode* restriction(QepKit& kit, AID att, int64_t oper, WdbDataType type, const std::vector<std::string>& slots) {
  const auto n = static_cast<int64_t>(slots.size());
  qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + n * sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = oper;
  r->sFlag = '\\' << 8;
  r->lThread = kit.state(14, 0);
  r->lAttOff = kit.word(att);
  r->lResSel = kit.word();
  r->sNumVals = n;
  for (int64_t i = 0; i < n; i++) r->astVals()[i] = {QEP_NRV_CONSTANT, type, kit.constant(type, slots[static_cast<size_t>(i)])};
  return node;
}

int64_t selRows(SID sel) {
  Db& d = db();
  return al_col_info(&d.env, qep_rel_info(&d.env, sel, kSelColumn), kSelRows);
}

// The plan opened once; each iteration one fetch and the count (which must
// be want); with sql beside DuckDB's query.
void counted(benchmark::State& state, QepKit& kit, qepNode* node, int64_t want, const char* sql) {
  Db& d = db();
  {
    QepRun run(&d.env, kit, node);
    d.guarded([&] { run.open(); });
    auto ours = [&] {
      int64_t rows = 0;
      const double secs = qepduck::seconds([&] {
        d.guarded([&] {
          run.so()->sOp = QEPFETCH;
          run.so()->pstCurNode = run.so()->pstRoot;
          qepTraverse(&d.env, run.so());
          uint64_t sel;
          memcpy(&sel, run.thr() + node->op.pstNrso->lResSel, 8);
          rows = selRows(sel);
        });
      });
      if (rows != want) {
        fprintf(stderr, "%ld rows, not %ld\n", static_cast<long>(rows), static_cast<long>(want));
        std::abort();
      }
      return secs;
    };
    if (sql == nullptr) {
      for (auto _ : state) state.SetIterationTime(ours());
    } else {
      qepduck::versus(state, duck(), ours, [&] { return qepduck::countQuery(duck(), sql, want); });
    }
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

std::string intSlot(int64_t v) {
  std::string slot(16, '\0');
  memcpy(slot.data() + 8, &v, 8);
  return slot;
}

void lessThan(benchmark::State& state, const char* sql) {
  Db& d = db();
  QepKit kit;
  counted(state, kit, restriction(kit, d.v, QEP_NR_LT, integerT, {intSlot(500000)}), d.below, sql);
}
void BM_LessThanNode(benchmark::State& state) { lessThan(state, nullptr); }
void BM_LessThanVsDuckDB(benchmark::State& state) { lessThan(state, "SELECT count(*) FROM t WHERE v < 500000"); }

// What the node asks of the engine for v < 500000 made directly: its
// relation, the result selector, the domain values found and the selection.
void BM_LessThanDirect(benchmark::State& state) {
  Db& d = db();
  std::vector<uint64_t> mem((sizeof(VALS) + sizeof(VAL)) / 8 + 1);
  auto* vals = reinterpret_cast<VALS*>(mem.data());
  vals->arytype = 257;
  vals->coldom = 0;
  vals->argc = 1;
  const char bound[] = "500000";
  vals->u.vals[0] = VAL{6, reinterpret_cast<const uint8_t*>(bound)};
  for (auto _ : state) {
    int64_t rows = 0;
    const double secs = qepduck::seconds([&] {
      d.guarded([&] {
        envblock* env = &d.env;
        const RID rel = qep_rel_create_rel(env, kTempRel);
        const CID attCol = qep_rel_info(env, d.v, kAttColumn);
        const CID domCol = qep_rel_info(env, qep_rel_info(env, d.v, kAttDomain), kDomColumn);
        const SID sel = qep_rel_create_sel(env);
        const CID selCol = qep_rel_info(env, sel, kSelColumn);
        const CID found = qep_rel_info(env, qep_rel_create_att(env, rel, 0, kNormal), kAttColumn);
        al_dom_find_cc(env, found, domCol, 0, QEP_NR_LT, vals);
        al_col_select(env, selCol, attCol, 0, found, 65);
        rows = selRows(sel);
        qep_rel_remove(env, rel, 33);
        qep_rel_remove(env, sel, 37);
      });
    });
    if (rows != d.below) std::abort();
    state.SetIterationTime(secs);
  }
  TempPoolReset(&d.env);
}

void BM_LikePrefixVsDuckDB(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  // The pattern as the plan generator stores a constant one: its wild cards mapped.
  const std::string pattern{'a', 'b', OPT_LIKE_ANY_RUN};
  counted(state, kit, restriction(kit, d.s, QEP_NR_LIKE, kVar20, {varSlot(pattern)}), d.like,
          "SELECT count(*) FROM t WHERE s LIKE 'ab%'");
}

void BM_InListOf100VsDuckDB(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  std::vector<std::string> slots;
  std::string sql = "SELECT count(*) FROM t WHERE s IN (";
  for (int64_t k = 0; k < kListed; k++) {
    slots.push_back(varSlot(listedText(k)));
    sql += (k ? ", '" : "'") + listedText(k) + "'";
  }
  sql += ")";
  counted(state, kit, restriction(kit, d.s, QEP_NR_IN, kVar20, slots), kListed, sql.c_str());
}

}  // namespace

BENCHMARK(BM_LessThanNode)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LessThanDirect)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LessThanVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LikePrefixVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_InListOf100VsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
