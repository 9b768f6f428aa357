// SQL text through the real layers (parse, analysis, rewriting, optimizer,
// generator, mapper, executor) on a database made by the real creation,
// beside DuckDB's same queries on the same rows: t(id, g, v, d, s) of
// QEP_SQL_ROWS rows (10,000,000 unless set; a multiple of 1,000) with
// id = i, g = i mod 1000 (1,000 groups), v = 7919 i mod 1000003,
// d DECIMAL(12,2) of (37 k mod 100000 + 11 g mod 1000) cents and s
// VARCHAR(16) of k's letter and number (k = i div 1000: 10,000 texts,
// one in 26 starting with "a"), and dim(g, name, region) of 1,000 rows in 7
// regions. t is filled by SQL: a table of k with its parts crossed with a
// table of g with its parts, in two INSERT ... SELECT split by whether v's
// parts reach 1000003 (the same rows in another order; QEP_SQL_CASE set
// fills it by one INSERT with a CASE instead). The column layer's threads
// and x_CpuCount from QEP_SQL_MC (1 unless set: run once with 1, once with
// 4), DuckDB's threads the same (or QEP_SQL_DUCK_MC); the page cache from
// QEP_SQL_CS (MiB, the test sessions' 512 unless set). Each statement is
// prepared (prepare_ms, and its share of one execution; untimed in the
// iterations) and executed with every row fetched in each iteration, then
// ended as a client ends it, DuckDB's run after ours in each (the ratio,
// target 1x); the whole answer is checked against DuckDB's first. Q1Floor
// and Q5Floor time only the steps the stored format requires (below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/qep_duck.h"
#include "bench/real_session_main.h"
#include "engine/mm/mm.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cpu.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kP = 1000003;

int64_t rows() {
  const char* s = getenv("QEP_SQL_ROWS");
  return s ? strtoll(s, nullptr, 10) : 10000000;
}
int mc() {
  const char* s = getenv("QEP_SQL_MC");
  return s ? atoi(s) : 1;
}
// DuckDB's threads: QEP_SQL_DUCK_MC, else the same as ours.
int duckMc() {
  const char* s = getenv("QEP_SQL_DUCK_MC");
  return s ? atoi(s) : mc();
}

// A DECIMAL(12,2) literal of c cents (c >= 0).
std::string cents(int64_t c) {
  char b[32];
  snprintf(b, sizeof b, "%lld.%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
  return b;
}
// s of row block k: a letter and k.
std::string text(int64_t k) { return std::string(1, static_cast<char>('a' + k * 7 % 26)) + std::to_string(k); }

// DuckDB's connection with the same t and dim.
duckanchor::DuckDb* duckSide() {
  static bool dimMade = false;
  duckanchor::DuckDb* d = qepduck::duck(
      duckMc(), rows(),
      ", CAST(i AS INTEGER) AS id, "
      "CAST((((i // 1000) * 37) % 100000 + ((i % 1000) * 11) % 1000) / 100.0 AS DECIMAL(12,2)) AS d, "
      "CAST(chr(CAST(97 + ((i // 1000) * 7) % 26 AS INTEGER)) || CAST(i // 1000 AS VARCHAR) AS VARCHAR(16)) AS s");
  std::string err;
  if (d && !dimMade &&
      !d->exec("CREATE TABLE dim AS SELECT CAST(i AS INTEGER) AS g, 'name ' || i AS name, 'region ' || (i % 7) AS region "
               "FROM range(1000) r(i)",
               &err)) {
    fprintf(stderr, "duckdb: %s\n", err.c_str());
    abort();
  }
  dimMade = true;
  return d;
}

std::unique_ptr<RealSession> held;
std::string heldWhy;

// The session with t filled and committed, or null (heldWhy says why).
RealSession* session() {
  if (held || !heldWhy.empty()) return held.get();
  auto s = std::make_unique<RealSession>();
  s->settings_ = "MC:" + std::to_string(mc());
  if (const char* cs = getenv("QEP_SQL_CS")) s->settings_ += std::string(" CS:") + cs;
  std::string why = s->start();
  x_CpuCount = mc();
  const int64_t hi = rows() / 1000;
  auto run = [&](const std::string& sql, bool ddl) {
    if (why.empty()) {
      why = ddl ? s->command(sql) : s->exec(sql);
      if (!why.empty()) why = sql + ": " + why;
    }
  };
  auto exec = [&](const std::string& sql) { run(sql, false); };
  run("CREATE TABLE a (i INTEGER, va INTEGER, da DECIMAL(12,2), sa VARCHAR(16))", true);
  run("CREATE TABLE b (j INTEGER, vb INTEGER, db DECIMAL(12,2))", true);
  run("CREATE TABLE t (id INTEGER, g INTEGER, v INTEGER, d DECIMAL(12,2), s VARCHAR(16))", true);
  run("CREATE TABLE dim (g INTEGER, name VARCHAR(20), region VARCHAR(10))", true);
  // i = 1000 a.i + b.j: g = b.j, v = (va + vb) mod P with both parts below P.
  for (int64_t k = 0; k < hi && why.empty(); k++)
    exec("INSERT INTO a VALUES (" + std::to_string(k) + ", " + std::to_string(k * 7919000 % kP) + ", " +
         cents(k * 37 % 100000) + ", '" + text(k) + "')");
  for (int64_t j = 0; j < 1000 && why.empty(); j++) {
    exec("INSERT INTO b VALUES (" + std::to_string(j) + ", " + std::to_string(j * 7919 % kP) + ", " +
         cents(j * 11 % 1000) + ")");
    exec("INSERT INTO dim VALUES (" + std::to_string(j) + ", 'name " + std::to_string(j) + "', 'region " +
         std::to_string(j % 7) + "')");
  }
  const std::string cols = "1000 * a.i + b.j, b.j, ";
  const std::string rest = ", a.da + b.db, a.sa FROM a, b";
  if (getenv("QEP_SQL_CASE")) {
    exec("INSERT INTO t SELECT " + cols +
         "CASE WHEN a.va + b.vb >= 1000003 THEN a.va + b.vb - 1000003 ELSE a.va + b.vb END" + rest);
  } else {
    exec("INSERT INTO t SELECT " + cols + "a.va + b.vb" + rest + " WHERE a.va + b.vb < 1000003");
    exec("INSERT INTO t SELECT " + cols + "a.va + b.vb - 1000003" + rest + " WHERE a.va + b.vb >= 1000003");
  }
  if (why.empty()) why = s->commit();
  if (!why.empty()) {
    heldWhy = why;
    fprintf(stderr, "session: %s\n", why.c_str());
    return nullptr;
  }
  held = std::move(s);
  return held.get();
}

// Executes the prepared statement qd and fetches every row; the rows.
int64_t executeAll(envblock* env, int64_t qd) {
  env->rows = 0;
  new_internal_xexecvar(env, qd, nullptr, 0);
  const qepSo* so = qepQdGet(qd);
  const int64_t n = so->nProjCount;
  std::vector<values> row(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++) row[static_cast<size_t>(i)].fldnum = i + 1;
  int64_t got = 0;
  for (;;) {
    const int64_t r = new_internal_xmoveget(env, qd, QEP_FETCH_NEXT, n, row.data());
    if (r < 0) excJump(env->exceptions, excError(env, r, "fetch failed"));
    if (r != 1) break;
    got++;
  }
  return got;
}

// The rows as "v|v" lines, each number as its value (ours prints 12.50
// where DuckDB may print 12.5); only the first `keep` values of each row
// (all when 0), sorted unless ordered.
std::vector<std::string> normal(const std::vector<std::vector<std::string>>& rs, size_t keep, bool ordered) {
  std::vector<std::string> out;
  for (const auto& r : rs) {
    std::string line;
    for (size_t i = 0; i < r.size() && (keep == 0 || i < keep); i++) {
      std::string v = r[i];
      char* end = nullptr;
      const long double x = strtold(v.c_str(), &end);
      if (!v.empty() && end == v.c_str() + v.size()) {
        char b[64];
        snprintf(b, sizeof b, "%.2Lf", x);
        v = b;
      }
      line += (i ? "|" : "") + v;
    }
    out.push_back(line);
  }
  if (!ordered) std::sort(out.begin(), out.end());
  return out;
}

// Ends qd as a client's query end does (the server's Qend): the
// connection's temporary objects go back to its pool (a re-execution gives
// back only the earlier run's; rerunSql below). The quiet period that end
// enters is left as the dispatcher leaves it at the next command.
void endAsClient(envblock* env, int64_t qd) {
  qepQdFreeQep(env, qd, 1);
  if (env->xactive && env->xactive->bQuietInit) al_rel_tran_quiet_fini(env);
}

// Ours against DuckDB's text of the same query (duckSql), both with every
// row fetched: want rows each; the whole answer (the first `keep` columns
// when not 0) must agree with DuckDB's.
void versusSql(benchmark::State& state, const char* sql, const char* duckSql, uint64_t want, size_t keep = 0,
               bool ordered = false) {
  RealSession* s = session();
  if (s == nullptr) return state.SkipWithError(("session: " + heldWhy).c_str());
  duckanchor::DuckDb* duck = duckSide();
  if (duck) {
    std::vector<std::vector<std::string>> ours, theirs;
    for (const std::string& line : s->textRows(sql, true)) {
      ours.emplace_back();
      for (size_t a = 0;;) {
        const size_t b = line.find('|', a);
        ours.back().push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
      }
    }
    duckanchor::Rows d;
    std::string err;
    if (!duck->rows(duckSql, &d, &err)) return state.SkipWithError(("DuckDB: " + err).c_str());
    for (const auto& r : d) {
      theirs.emplace_back();
      for (const auto& v : r) theirs.back().push_back(v ? *v : "NULL");
    }
    const auto a = normal(ours, keep, ordered), b = normal(theirs, keep, ordered);
    if (a != b) {
      fprintf(stderr, "%s: ours %zu rows (first %s), DuckDB's %zu (first %s)\n", sql, a.size(),
              a.empty() ? "" : a[0].c_str(), b.size(), b.empty() ? "" : b[0].c_str());
      return state.SkipWithError("answer differs from DuckDB's");
    }
  }
  std::string failed = s->run([&](envblock* env) {
    int64_t qd = -1;
    const double prepare = qepduck::seconds([&] { qd = new_internal_WdbPrepareVar(env, sql, nullptr); });
    if (executeAll(env, qd) != static_cast<int64_t>(want)) state.SkipWithError("wrong row count");
    endAsClient(env, qd);
    double executed = 0;
    qepduck::versus(
        state, duck,
        [&] {
          qd = new_internal_WdbPrepareVar(env, sql, nullptr);
          int64_t got = 0;
          const double x = qepduck::seconds([&] { got = executeAll(env, qd); });
          endAsClient(env, qd);
          if (got != static_cast<int64_t>(want)) state.SkipWithError("wrong row count");
          executed += x;
          return x;
        },
        [&] { return qepduck::rowsQuery(duck, duckSql, want); });
    state.counters["prepare_ms"] = prepare * 1e3;
    if (executed > 0) state.counters["prepare_share"] = prepare / (executed / static_cast<double>(state.iterations()));
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}

// A statement prepared once and executed kReruns times while it stays open,
// every row fetched each time, as a client re-executing a prepared
// statement does; ended as a client ends it after the last run, untimed.
// The cache's frames of the runs: made less deleted by the end of the last
// run (frames_live), written to the temporary file (tmp_writes), the
// highest frame number's growth (hiwater_grew); the pool's objects in use
// at the last run (pool_in_use).
constexpr int kReruns = 10;
void rerunSql(benchmark::State& state, const char* sql, uint64_t want) {
  RealSession* s = session();
  if (s == nullptr) return state.SkipWithError(("session: " + heldWhy).c_str());
  duckanchor::DuckDb* duck = duckSide();
  std::string failed = s->run([&](envblock* env) {
    const auto stat = [](UINT k) { return static_cast<double>(mdata->framestats[k]); };
    double live = 0, writes = 0, grew = 0, pool = 0;
    qepduck::versus(
        state, duck,
        [&] {
          const int64_t qd = new_internal_WdbPrepareVar(env, sql, nullptr);
          const double made = stat(ST_CREATES) - stat(ST_DELETES), wrote = stat(ST_TMPWRITES), high = stat(ST_HIWATER);
          const double x = qepduck::seconds([&] {
            for (int r = 0; r < kReruns; r++)
              if (executeAll(env, qd) != static_cast<int64_t>(want)) state.SkipWithError("wrong row count");
          });
          live = stat(ST_CREATES) - stat(ST_DELETES) - made;
          writes = stat(ST_TMPWRITES) - wrote;
          grew = stat(ST_HIWATER) - high;
          const TempPoolCounts c = TempPoolCount(env);
          pool = static_cast<double>(c.domsInUse + c.relsInUse + c.attsInUse + c.selsInUse);
          endAsClient(env, qd);
          return x / kReruns;
        },
        [&] { return qepduck::rowsQuery(duck, sql, want); });
    state.counters["frames_live"] = live;
    state.counters["tmp_writes"] = writes;
    state.counters["hiwater_grew"] = grew;
    state.counters["pool_in_use"] = pool;
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}


// The floor of Q1 and Q5 on one thread over this stored format: only the
// steps it requires, on the same rows. Each tuple's entity of g and of v is
// read from their entity maps as stored (up to four bytes an entry), g's
// entity mapped to a dense group number by a table over g's entity set (Q5:
// over dim's g and region maps, the join's unmatched entities to a slot
// dropped), v's entity to its value by the 32-bit table of v's entities
// (converted before, untimed: the conversion's own cost is not counted),
// and each value added into the group's count and 64-bit sum (10^7 values
// below 2^31 cannot overflow it, so no check). No group column, no lists,
// no positions. maps_ms: the two maps' reads alone, in the same iterations.
constexpr ARG kAttColumn = 306, kAttDomain = 308, kDomColumn = 258;

// The attribute (its store number) of table.column, or -1.
int64_t storeNo(RealSession* s, const char* table, const char* column) {
  const auto r = s->textRows(std::string("SELECT c.Storeno FROM system.columns c JOIN system.tables tb ON c.TableId = "
                                         "tb.TableId WHERE tb.Name = '") + table + "' AND c.Name = '" + column + "'");
  return r.size() == 1 && r[0].rfind("error", 0) != 0 ? strtoll(r[0].c_str(), nullptr, 10) : -1;
}

// Elements 1..n of map m in blocks: f(first ordinal - 1, entities, count).
template <class F>
void readMap(CVID m, ELT n, F&& f) {
  constexpr UINT kBatch = 4096;
  UINT b4[kBatch];
  UBINT b8[kBatch];
  CCTX c = m->ctxreg;
  mreg_open(c);
  for (ELT a = 0; a < n; a += kBatch) {
    const UINT N = static_cast<UINT>(std::min<ELT>(kBatch, n - a));
    if (!mreg_get_range_u4(c, a + 1, b4, N)) {
      mreg_get_range_u8(c, a + 1, b8, N);
      for (UINT i = 0; i < N; i++) b4[i] = static_cast<UINT>(b8[i]);
    }
    f(a, b4, N);
  }
  mreg_close(c);
}

void floorCase(benchmark::State& state, bool join) {
  RealSession* s = session();
  if (s == nullptr) return state.SkipWithError(("session: " + heldWhy).c_str());
  duckanchor::DuckDb* duck = duckSide();
  const int64_t ag = storeNo(s, "T", "G"), av = storeNo(s, "T", "V"), adg = storeNo(s, "DIM", "G"),
                adr = storeNo(s, "DIM", "REGION");
  if (ag < 0 || av < 0 || adg < 0 || adr < 0) return state.SkipWithError("columns not found");
  const char* sql = join ? "SELECT dim.region, COUNT(*), SUM(t.v) FROM t JOIN dim ON t.g = dim.g GROUP BY dim.region"
                         : "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g";
  std::string wrong;
  std::vector<int64_t> sum, cnt;
  std::string failed = s->run([&](envblock* env) {
    const uint32_t db = col_getdbcnum();
    const CID cg = qep_rel_info(env, ag, kAttColumn), cv = qep_rel_info(env, av, kAttColumn);
    const CID cdg = qep_rel_info(env, adg, kAttColumn), cdr = qep_rel_info(env, adr, kAttColumn);
    const CID vdom = qep_rel_info(env, qep_rel_info(env, av, kAttDomain), kDomColumn);
    DecInts ints;
    if (!col_aggr_dec_ints(db, vdom, cv, static_cast<uint64_t>(rows()), &ints) || !ints.narrow) {
      wrong = "v's values not 32-bit integers";
      return;
    }
    const int32_t* val = ints.narrow;
    double maps = 0;
    // One floor pass (timed from the columns' opening to the last sum),
    // then the maps' reads alone (untimed here, counted in maps).
    auto once = [&] {
      ColOpen g(db, cg, 0x06), v(db, cv, 0x04);
      const ELT n = map_length(g.cs.EUV);
      std::vector<UINT> gb(4096);
      CCTX gc = g.cs.EUV->ctxreg;
      const double t = qepduck::seconds([&] {
        // Group numbers by g's entity: its entity set (Q1), or dim's g and
        // region maps of 1,000 tuples (Q5; the last slot takes the unmatched).
        const POSN top = bit_final(g.cs.ESV);
        std::vector<uint16_t> tab;
        size_t groups = 0;
        if (!join) {
          tab.resize(static_cast<size_t>(top) + 1);
          set_runs(g.cs.ESV, [&](POSN a, ELT len) {
            for (ELT i = 0; i < len; i++) tab[static_cast<size_t>(a + i)] = static_cast<uint16_t>(groups++);
          });
        } else {
          ColOpen dg(db, cdg, 0x04), dr(db, cdr, 0x04);
          const ELT m = map_length(dg.cs.EUV);
          std::vector<UINT> de, re;
          readMap(dg.cs.EUV, m, [&](ELT, const UINT* e, UINT N) { de.insert(de.end(), e, e + N); });
          readMap(dr.cs.EUV, m, [&](ELT, const UINT* e, UINT N) { re.insert(re.end(), e, e + N); });
          std::vector<UINT> regions = re;
          std::sort(regions.begin(), regions.end());
          regions.erase(std::unique(regions.begin(), regions.end()), regions.end());
          groups = regions.size();
          UINT most = static_cast<UINT>(top);
          for (UINT e : de) most = std::max(most, e);
          tab.assign(static_cast<size_t>(most) + 1, static_cast<uint16_t>(groups));
          for (size_t i = 0; i < de.size(); i++)
            tab[de[i]] = static_cast<uint16_t>(std::lower_bound(regions.begin(), regions.end(), re[i]) - regions.begin());
        }
        sum.assign(groups + 1, 0);
        cnt.assign(groups + 1, 0);
        const uint16_t* gt = tab.data();
        mreg_open(gc);
        readMap(v.cs.EUV, n, [&](ELT a, const UINT* ve, UINT N) {
          if (!mreg_get_range_u4(gc, a + 1, gb.data(), N)) wrong = "g's map wider than four bytes";
          constexpr UINT kAhead = 48;
          for (UINT i = 0; i < N; i++) {
            if (i + kAhead < N) __builtin_prefetch(val + ve[i + kAhead]);
            const size_t k = gt[gb[i]];
            cnt[k]++;
            sum[k] += val[ve[i]];
          }
        });
        mreg_close(gc);
      });
      maps += qepduck::seconds([&] {
        UBINT x = 0;
        mreg_open(gc);
        readMap(v.cs.EUV, n, [&](ELT a, const UINT* ve, UINT N) {
          mreg_get_range_u4(gc, a + 1, gb.data(), N);
          x += ve[N - 1] + gb[N - 1];
        });
        mreg_close(gc);
        benchmark::DoNotOptimize(x);
      });
      return t;
    };
    once();
    qepduck::versus(state, duck, once, [&] { return qepduck::rowsQuery(duck, sql, join ? 7 : 1000); });
    state.counters["maps_ms"] = maps / static_cast<double>(state.iterations() + 1) * 1e3;
  });
  if (!failed.empty()) return state.SkipWithError(failed.c_str());
  if (!wrong.empty()) return state.SkipWithError(wrong.c_str());
  // The floor's groups (count and sum, the unmatched slot left out) against
  // DuckDB's answer.
  if (duck) {
    duckanchor::Rows d;
    std::string err;
    const char* q = join ? "SELECT COUNT(*), SUM(t.v) FROM t JOIN dim ON t.g = dim.g GROUP BY dim.region"
                         : "SELECT COUNT(*), SUM(v) FROM t GROUP BY g";
    if (!duck->rows(q, &d, &err)) return state.SkipWithError(("DuckDB: " + err).c_str());
    std::vector<std::pair<int64_t, int64_t>> ours, theirs;
    for (size_t k = 0; k + 1 < sum.size(); k++) ours.emplace_back(cnt[k], sum[k]);
    for (const auto& r : d) theirs.emplace_back(strtoll(r[0]->c_str(), nullptr, 10), strtoll(r[1]->c_str(), nullptr, 10));
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    if (ours != theirs) return state.SkipWithError("the floor's groups differ from DuckDB's");
  }
}

void BM_Q1Floor(benchmark::State& state) { floorCase(state, false); }
void BM_Q5Floor(benchmark::State& state) { floorCase(state, true); }

void BM_Q1GroupCountSum(benchmark::State& state) {
  versusSql(state, "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", 1000);
}
void BM_Q2CountRange(benchmark::State& state) {
  versusSql(state, "SELECT COUNT(*) FROM t WHERE v < 10000", "SELECT COUNT(*) FROM t WHERE v < 10000", 1);
}
void BM_Q3TopTen(benchmark::State& state) {
  // v repeats, so only the values (not which ids carry them) are checked.
  versusSql(state, "SELECT v, id FROM t ORDER BY v DESC FETCH FIRST 10 ONLY",
            "SELECT v, id FROM t ORDER BY v DESC LIMIT 10", 10, 1, true);
}
// The fixed cost of a statement on t (execution, the plan's nodes, one
// row's columns fetched), beside the short queries above.
void BM_Q0FirstRow(benchmark::State& state) {
  versusSql(state, "SELECT id FROM t FETCH FIRST 1 ONLY", "SELECT id FROM t LIMIT 1", 1);
}
void BM_Q5JoinGroup(benchmark::State& state) {
  const char* q = "SELECT dim.region, COUNT(*), SUM(t.v) FROM t JOIN dim ON t.g = dim.g GROUP BY dim.region";
  versusSql(state, q, q, 7);
}
void BM_Q6SumLike(benchmark::State& state) {
  versusSql(state, "SELECT SUM(d) FROM t WHERE s LIKE 'a%'", "SELECT SUM(d) FROM t WHERE s LIKE 'a%'", 1);
}
// Window functions over 1,000 partitions ordered by v (no ties inside a
// partition, so a running frame of rows is SQL's default frame), summed.
void BM_W1RowNumber(benchmark::State& state) {
  const char* q = "SELECT SUM(rn) FROM (SELECT ROW_NUMBER() OVER (PARTITION BY g ORDER BY v) rn FROM t) x";
  versusSql(state, q, q, 1);
}
void BM_W2RunningSum(benchmark::State& state) {
  const char* q = "SELECT SUM(s) FROM (SELECT SUM(v) OVER (PARTITION BY g ORDER BY v) s FROM t) x";
  versusSql(state, q, q, 1);
}
void BM_Q1Rerun(benchmark::State& state) { rerunSql(state, "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", 1000); }
void BM_Q5Rerun(benchmark::State& state) {
  rerunSql(state, "SELECT dim.region, COUNT(*), SUM(t.v) FROM t JOIN dim ON t.g = dim.g GROUP BY dim.region", 7);
}
BENCHMARK(BM_Q1Rerun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Q5Rerun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Q1GroupCountSum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q1Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q5JoinGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q5Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q3TopTen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q2CountRange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q0FirstRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Q6SumLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_W1RowNumber)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_W2RunningSum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return realSessionBenchMain(argc, argv, held); }

