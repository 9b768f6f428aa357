// The floor of a row-wise load of the loader end to end's file into one
// server (bench_loader_e2e), measured in the engine alone: no server, no
// wire, no loader. The seven numeric columns of each block of rows share
// the one decimal domain, and each column's batch of a block goes into it
// in turn, in the batch's sorted order (the entities follow that order), so
// those insertions are serial whatever the server does. Per block, in
// table order, each column's texts are converted and sorted beforehand
// (untimed: a load does it while the column before holds the domain), then
// timed: the domain taken and opened, the batch put in (trie pass, value
// store, value ids, the column's entities), closed and given back. Beside
// it, the same blocks through the engine's many-column load (every step of
// the server's call but the wire, 8 workers), the domain's index step, and
// DuckDB's read_csv CREATE TABLE AS of the same file in the same run.
// CORVANE_LOADER_E2E_ROWS sets the rows (default 12,000,000), and
// CORVANE_DOMAIN_FLOOR_BLOCK the rows of a block (default 468,834: what
// corvload sends a request, its 67,043,328-byte read size over the file's
// 143-byte row of column widths); CORVANE_DOMAIN_FLOOR_CACHE the cache's
// pages (default the server's).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "bench/duckdb_anchor.h"
#include "bench/loader_e2e_rows.h"
#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cpuint.h"
#include "engine/cpu2/cvalues.h"

namespace {

// This thread's CPU seconds: steadier than the wall on a shared machine.
double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

[[noreturn]] void fail(const char* what, int64_t rc) {
  std::fprintf(stderr, "loader_domain_floor_bench: %s (%lld)\n", what, static_cast<long long>(rc));
  std::abort();
}

int64_t env_or(const char* name, int64_t dflt) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : dflt;
}
const int64_t kRows = env_or("CORVANE_LOADER_E2E_ROWS", 12000000);
const int64_t kBlock = env_or("CORVANE_DOMAIN_FLOOR_BLOCK", 468834);
// The cache's pages: the server's default unless CORVANE_DOMAIN_FLOOR_CACHE.
const int64_t kCache = env_or("CORVANE_DOMAIN_FLOOR_CACHE", MM_DEFPAGES);
constexpr uint32_t kNumeric = 7;  // k, a, b, c, v, w, x: the file's first seven fields

// One block's numeric texts as the server hands them to the engine: a
// value array of texts per column.
struct Block {
  std::vector<char> bytes;
  std::vector<std::vector<uint64_t>> mem;  // VALS per column
  std::vector<VALS*> vals;
  void make(int64_t first, int64_t rows) {
    bytes.resize(static_cast<size_t>(rows) * 160);
    mem.assign(kNumeric, std::vector<uint64_t>(2 + 2 * static_cast<size_t>(rows)));
    vals.clear();
    for (auto& m : mem) {
      VALS* v = reinterpret_cast<VALS*>(m.data());
      v->argc = static_cast<uint32_t>(rows);
      v->arytype = 257;
      v->coldom = 0;
      vals.push_back(v);
    }
    char* p = bytes.data();
    for (int64_t r = 0; r < rows; r++) {
      const int n = loader_e2e_row(first + r, p, 160);
      char* f = p;
      for (uint32_t c = 0; c < kNumeric; c++) {
        char* e = static_cast<char*>(std::memchr(f, ',', static_cast<size_t>(p + n - f)));
        vals[c]->u.vals[r] = VAL{static_cast<uint64_t>(e - f), reinterpret_cast<const uint8_t*>(f)};
        f = e + 1;
      }
      p += n;
    }
  }
};

// Tuples from .. to.
CID logical(uint32_t db, int64_t from, int64_t to) {
  const CID id = col_create_i(db, OBJ_COLUMN, CT_LOGICAL, 1);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x01);
  bit_mask(cs.RSV, static_cast<POSN>(from), static_cast<BITS>(to - from + 1));
  col_stats_free(&cs);
  return id;
}

uint64_t stored_values(uint32_t db, CID dom) {
  if (const int rc = col_lockcol_i(db, dom, LK_READ); rc != 0) fail("read lock", rc);
  uint64_t n;
  {
    ColOpen d(db, dom, 0x7F);
    n = map_length(d.cs.RUS);
  }
  col_lockcol_i(db, dom, LK_RELEASE);
  return n;
}

void BM_DomainFloor(benchmark::State& st) {
  static const std::string cache = "CP:" + std::to_string(kCache);
  const uint32_t db = cpu_bench_session("corvane-domfloor", cache.c_str());
  cdata.mop_cnt = 8;
  const std::string dir = "/tmp/corvane-domfloor-" + std::to_string(getpid());
  std::filesystem::create_directory(dir);
  const std::string csv = dir + "/f.csv";
  {
    std::FILE* out = std::fopen(csv.c_str(), "w");
    if (out == nullptr) fail("cannot write the file", 0);
    char line[256];
    for (int64_t i = 1; i <= kRows; i++)
      std::fwrite(line, 1, static_cast<size_t>(loader_e2e_row(i, line, sizeof line)), out);
    std::fclose(out);
  }
  Block b;
  for (auto _ : st) {
    // The floor: each batch's insertion alone, one domain, in load order.
    const CID dom = col_create_i(db, OBJ_DOMAIN, DT_NUMSTR, 1);
    double insert = 0, insert_cpu = 0, first_block = 0, last_block = 0, stage = 0, head_stage = 0;
    UINT coll = 0;
    bool known = false;
    for (int64_t at = 1; at <= kRows; at += kBlock) {
      const int64_t rows = std::min<int64_t>(kBlock, kRows - at + 1);
      b.make(at, rows);
      double block = 0;
      for (uint32_t c = 0; c < kNumeric; c++) {
        const auto s0 = Clock::now();
        LoadPrepPtr prep = known ? col_loaddom_prepare(db, DT_NUMSTR, coll, b.vals[c]) : nullptr;
        const double staged = secs(s0, Clock::now());
        stage += staged;
        if (c == 0) head_stage += staged;
        ColTemp E(db);
        map_create(E, 0, 1);
        const double c0 = thread_cpu();
        const auto t0 = Clock::now();
        if (const int lk = col_lockcol_i(db, dom, LK_WRITE); lk != 0) fail("write lock", lk);
        int64_t rc;
        {
          ColChange ch(attr_scope(col_get_attrval(db, dom)));
          ColOpen d(db, dom, 0x7F);
          known = col_stored_collation(&d.cs, &coll);
          rc = col_loaddom(db, E, &d.cs, b.vals[c], prep.get());
        }
        col_lockcol_i(db, dom, LK_RELEASE);
        const double t = secs(t0, Clock::now());
        insert_cpu += thread_cpu() - c0;
        if (rc < 0 || map_length(E) != static_cast<ELT>(rows)) fail("the insertion", rc);
        block += t;
      }
      insert += block;
      if (at == 1) first_block = block;
      last_block = block;
    }
    auto t0 = Clock::now();
    if (const int rc = dom_index(dom); rc != 0) fail("dom_index", rc);
    const double index = secs(t0, Clock::now());
    const uint64_t distinct = stored_values(db, dom);

    // The same blocks through the many-column load, into columns (left out
    // with CORVANE_DOMAIN_FLOOR_ONLY, for a profile of the floor).
    const bool only = std::getenv("CORVANE_DOMAIN_FLOOR_ONLY") != nullptr;
    const CID mdom = col_create_i(db, OBJ_DOMAIN, DT_NUMSTR, 1);
    std::vector<CID> cols;
    for (uint32_t c = 0; c < kNumeric; c++) cols.push_back(col_create(1));
    const CID dl = list_of(db, std::vector<CID>(kNumeric, mdom), 1);
    double multi = 0;
    for (int64_t at = 1; !only && at <= kRows; at += kBlock) {
      const int64_t rows = std::min<int64_t>(kBlock, kRows - at + 1);
      b.make(at, rows);
      std::vector<CID> sels;
      for (uint32_t c = 0; c < kNumeric; c++) sels.push_back(logical(db, at, at + rows - 1));
      // The call leaves each entry's status in the destination list.
      const CID sl = list_of(db, sels, 1), cl = list_of(db, cols, 1);
      t0 = Clock::now();
      if (const int rc = col_load_multi(cl, sl, dl, b.vals.data(), static_cast<uint64_t>(rows), nullptr); rc != 0) {
        ColOpen l(db, cl, 0x05);
        for (MVAL v : map_values(l.cs.EUV)) std::fprintf(stderr, " %d", static_cast<int32_t>(static_cast<uint32_t>(v)));
        fail("col_load_multi", rc);
      }
      multi += secs(t0, Clock::now());
      for (CID s : sels) col_remove(s);
      col_remove(sl);
      col_remove(cl);
    }
    if (!only && stored_values(db, mdom) != distinct) fail("the two loads stored other values", 0);
    for (CID c : cols) col_remove(c);
    for (CID c : {dl, mdom, dom}) col_remove(c);

    double duck = -1;
    if (auto d = only ? nullptr : duckanchor::duckOpen(nullptr, 0)) {
      std::string err;
      t0 = Clock::now();
      if (!d->exec("CREATE TABLE t AS SELECT * FROM read_csv('" + csv + "')", &err)) fail(err.c_str(), 0);
      duck = secs(t0, Clock::now());
    } else if (!only) {
      std::fprintf(stderr, "loader_domain_floor_bench: DuckDB left out: %s\n", duckanchor::duckWhy().c_str());
    }
    st.counters["rows"] = static_cast<double>(kRows);
    st.counters["cache pages"] = static_cast<double>(kCache);
    st.counters["block rows"] = static_cast<double>(kBlock);
    st.counters["distinct"] = static_cast<double>(distinct);
    st.counters["floor insert s"] = insert;
    st.counters["floor insert cpu s"] = insert_cpu;
    st.counters["floor first block s"] = first_block;
    st.counters["floor last block s"] = last_block;
    st.counters["floor index s"] = index;
    // The conversions and sorts done beforehand, and those of each block's
    // first column, which a load does while it holds the domain (nothing
    // goes on beside the domain's first column).
    st.counters["stage s"] = stage;
    st.counters["stage first column s"] = head_stage;
    st.counters["engine multi-load s"] = multi;
    if (duck > 0) {
      st.counters["DuckDB read_csv CTAS s"] = duck;
      st.counters["floor x_duckdb"] = (insert + index) / duck;
      st.counters["floor cpu x_duckdb"] = (insert_cpu + index) / duck;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DomainFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
