// The relation layer's benchmarks.
//
// A connection's life without a transaction: rel_attach(0) + rel_detach (an
// environment and its two access columns made and removed) against
// sqlite3_open_v2 + sqlite3_close of an existing database file, timed in
// the same iteration. Target: at most 2x.
//
// The column of an attribute, rel_info_i(0, att, 306), cycling over 700
// cached attributes against std::unordered_map::find on the same keys in
// the same run. Target: at most 2x. Also (no target) the first lookup of
// each after a generation switch, read from the columns, against the cached
// one.
//
// rel_valid_att(0, att, 67) over the same 700 attributes, cached, against
// three std::unordered_map::find calls per attribute in the same run.
// Target: at most 2x. Medians of five runs.
//
// rcol_multi with what 113 (assignment), parallel form, over 8 permanent
// columns of 10^6 tuples onto 8 new ones, against copying the same 8 * 10^6
// entities between std::vector<uint64_t>s in the same run. Target: at most
// 5x. The one-at-a-time form beside it (no target). Medians of five runs.
//
// rel_assign_i with 4 pairs over 10^6 source tuples (the batch) against four
// copies between std::vector<uint64_t>s in the same run. Target: at most 5x.
// Medians of five runs.
//
// A savepoint (rel_create_sp 194) and the rollback to it of a transaction
// that inserted one tuple after it (no target). Medians of five runs.
// rel_join of two relations of 10^6 tuples on one equality pair whose right
// side is unique, both row lists written, against a hash join over two
// std::vector<uint64_t>s in the same run. Target: at most 2x. Medians of
// five runs.
//
// A small write transaction: rel_create_tran, one attribute of one tuple
// assigned, rel_prepare, rel_commit (its checkpoint included), against
// SQLite's BEGIN; UPDATE t SET a = ? WHERE rowid = ?; COMMIT on a file
// database with journal_mode=WAL and synchronous=FULL on the same disk, in
// the same iteration. Target: at most 10x. Also the records (1 MiB each)
// the commit's checkpoint writes.
//
// An exclusive load of 10^6 rows of four INTEGER attributes into a
// permanent relation, rel_load_init through rel_load_fini, against SQLite's
// prepared INSERT in one transaction into a file database with
// synchronous=FULL. Target: at most 1x. Medians of five runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/checkpoint_replay.h"
#include "bench/mm_benchdb.h"
#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/rpu2/rpuint.h"

namespace {

struct Mounted {
  BenchDb b;
  std::string lite;
};

const Mounted& mount_once() {
  // Made before m, so still alive when the exit handler registered while
  // making m runs (after m is gone).
  static std::string dir;
  static Mounted m = [] {
    Mounted r;
    setenv("CORVANE", "CP:512", 1);
    if (rel_startup() != 0) std::abort();
    r.b = mm_bench_dbfile("corvane-rpu");
    if (rel_mount(r.b.path.c_str(), 417) != 0) std::abort();
    // The reference's database exists and holds a table, as a mounted one does.
    r.lite = r.b.dir + "/lite.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(r.lite.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b TEXT)", nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_close(db);
    dir = r.b.dir;
    std::atexit([] {
      // The main thread's thread-locals (the layer's open iterations among
      // them) are gone before exit handlers run: dismount from a fresh thread.
      std::thread([] { rel_dismount(); }).join();
      std::string cmd = "rm -rf " + dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return r;
  }();
  return m;
}

void BM_AttachDetachVsSqliteOpen(benchmark::State& st) {
  const Mounted& m = mount_once();
  double t_rel = 0, t_lite = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    if (rel_attach(0) < 0 || rel_detach() != 0) std::abort();
    auto t1 = Clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m.lite.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(db);
    auto t2 = Clock::now();
    t_rel += secs(t0, t1);
    t_lite += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["attach+detach us"] = t_rel / n * 1e6;
  st.counters["open+close us"] = t_lite / n * 1e6;
  st.counters["ratio"] = t_rel / t_lite;
}
BENCHMARK(BM_AttachDetachVsSqliteOpen)->MinTime(1.0);

constexpr AID kFirstAtt = 1025;
constexpr int kAtts = 700;

// A connection in the first generation whose attributes 1025.. have columns.
std::unordered_map<uint64_t, uint64_t> attach_with_atts() {
  mount_once();
  if (rel_attach(0) < 0) std::abort();
  rel_env_update(RPU_FIRST_GEN, 1);
  const CID cols = rel_get_env()->ar_cols;
  std::unordered_map<uint64_t, uint64_t> map;
  map.reserve(kAtts);
  for (int i = 0; i < kAtts; i++) {
    rcol_ass1(cols, kFirstAtt + i, 5000 + i);
    map[kFirstAtt + i] = 5000 + i;
  }
  rel_env_update(RPU_FIRST_GEN, 1);
  return map;
}

void BM_CachedColumnVsUnorderedMap(benchmark::State& st) {
  const auto map = attach_with_atts();
  for (int i = 0; i < kAtts; i++)
    if (rel_info_i(0, kFirstAtt + i, 306) != 5000u + i) std::abort();
  double t_rel = 0, t_map = 0, t_env = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_info_i(0, kFirstAtt + i, 306));
    auto t1 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(map.find(kFirstAtt + i)->second);
    auto t2 = Clock::now();
    // What finding the calling connection's environment alone costs.
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_get_env());
    auto t3 = Clock::now();
    t_rel += secs(t0, t1);
    t_map += secs(t1, t2);
    t_env += secs(t2, t3);
  }
  const double n = static_cast<double>(st.iterations()) * kAtts;
  st.counters["rel_info_i ns"] = t_rel / n * 1e9;
  st.counters["map find ns"] = t_map / n * 1e9;
  st.counters["env ns"] = t_env / n * 1e9;
  st.counters["ratio"] = t_rel / t_map;
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_CachedColumnVsUnorderedMap)->MinTime(1.0);

void BM_FirstLookupVsCached(benchmark::State& st) {
  attach_with_atts();
  double t_first = 0, t_cached = 0;
  for (auto _ : st) {
    st.PauseTiming();
    rel_env_update(RPU_FIRST_GEN, 1);
    st.ResumeTiming();
    auto t0 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_info_i(0, kFirstAtt + i, 306));
    auto t1 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_info_i(0, kFirstAtt + i, 306));
    auto t2 = Clock::now();
    t_first += secs(t0, t1);
    t_cached += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations()) * kAtts;
  st.counters["first ns"] = t_first / n * 1e9;
  st.counters["cached ns"] = t_cached / n * 1e9;
  st.counters["ratio"] = t_first / t_cached;
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_FirstLookupVsCached)->MinTime(1.0);

// Validating an attribute for reading, rel_valid_att(0, att, 67), over the
// same 700 attributes made existing and permanent and cached, against three
// finds (existence, type, relation) in a reserved std::unordered_map per
// attribute in the same run.
void BM_ValidAttVsUnorderedMap(benchmark::State& st) {
  const auto map = attach_with_atts();
  RPU_ENV* e = rel_get_env();
  for (int i = 0; i < kAtts; i++) {
    rcol_ass1(e->ar_mask, kFirstAtt + i, 1);
    rcol_ass1(e->ar_otypes, kFirstAtt + i, OT_PERMANENT);
  }
  rel_env_update(RPU_FIRST_GEN, 1);
  for (int i = 0; i < kAtts; i++)
    if (rel_valid_att(0, kFirstAtt + i, 67) != OT_PERMANENT) std::abort();
  double t_rel = 0, t_map = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_valid_att(0, kFirstAtt + i, 67));
    auto t1 = Clock::now();
    for (int i = 0; i < kAtts; i++) {
      const uint64_t k = kFirstAtt + i;
      benchmark::DoNotOptimize(map.find(k)->second);
      benchmark::DoNotOptimize(map.find(k)->second);
      benchmark::DoNotOptimize(map.find(k)->second);
    }
    auto t2 = Clock::now();
    t_rel += secs(t0, t1);
    t_map += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations()) * kAtts;
  st.counters["rel_valid_att ns"] = t_rel / n * 1e9;
  st.counters["3 map finds ns"] = t_map / n * 1e9;
  st.counters["ratio"] = t_rel / t_map;
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_ValidAttVsUnorderedMap)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// Ends the program naming what failed.
void need(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "rpu_bench: %s\n", what);
  std::abort();
}

constexpr uint64_t kMultiRows = 1'000'000;
constexpr uint32_t kMultiCols = 8;
constexpr int kMultiRuns = 5;

// A permanent column of scope 1 listing ids at tuples 1.. (a batch's list).
CID list_of(const std::vector<CID>& ids) {
  const CID l = rcol_create(1, 20);
  for (size_t k = 0; k < ids.size(); k++) rcol_ass1(l, k + 1, ids[k]);
  return l;
}

struct MultiData {
  CID all;  // tuples 1..kMultiRows
  std::vector<CID> srcs;
  std::vector<std::vector<uint64_t>> vsrc, vdst;
  MultiData() {
    mount_once();
    need(rel_attach(0) >= 0, "rel_attach");
    // The batch's workers see only permanent columns.
    all = rcol_create(1, 18);
    rcol_mask(all, 1, kMultiRows);
    // One column of scattered entities, its copies the others.
    std::vector<uint64_t> ents(kMultiRows);
    uint64_t x = 88172645463325252ull;
    const CID first = rcol_create(1, 20);
    for (uint64_t t = 0; t < kMultiRows; t++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      ents[t] = 1 + x % (kMultiRows * 4);
      rcol_ass1(first, t + 1, ents[t]);
    }
    for (uint32_t c = 0; c < kMultiCols; c++) {
      const CID src = c == 0 ? first : rcol_create(1, 20);
      if (c != 0) need(rcol_assign_tok(src, all, first, 0) == 0, "copy");
      need(rcol_info(src, 39) == kMultiRows && rcol_ent1(src, kMultiRows / 2) == ents[kMultiRows / 2 - 1],
           "source column");
      srcs.push_back(src);
      vsrc.push_back(ents);
      vdst.emplace_back(kMultiRows);
    }
  }
};

// One run of the batch in mode 0 (parallel) or 433 (one at a time) onto new
// columns made and removed untimed; seconds.
double multi_run(MultiData& d, ARG mode) {
  std::vector<CID> dsts;
  for (uint32_t c = 0; c < kMultiCols; c++) dsts.push_back(rcol_create(1, 20));
  const CID dl = list_of(dsts), sl = list_of(d.srcs), fl = list_of(std::vector<CID>(kMultiCols, d.all));
  const auto t0 = Clock::now();
  const BINT rc = rcol_multi(dl, fl, sl, 0, kMultiRows, mode, 113, RCOL_MULTI_FIXED);
  const double t = secs(t0, Clock::now());
  need(rc == 0, "rcol_multi");
  need(rcol_info(dsts.back(), 39) == kMultiRows && rcol_ent1(dsts.back(), 7) == d.vsrc[0][6], "assigned column");
  for (CID c : dsts) col_remove(c);
  for (CID l : {dl, sl, fl}) col_remove(l);
  return t;
}

double vector_run(MultiData& d, uint32_t ncols = kMultiCols) {
  const auto t0 = Clock::now();
  for (uint32_t c = 0; c < ncols; c++) d.vdst[c] = d.vsrc[c];
  const double t = secs(t0, Clock::now());
  benchmark::DoNotOptimize(d.vdst.back().data());
  benchmark::ClobberMemory();
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_MultiAssignVsVectorCopy(benchmark::State& st) {
  MultiData d;
  for (auto _ : st) {
    std::vector<double> par, one, vec;
    for (int r = 0; r < kMultiRuns; r++) {
      par.push_back(multi_run(d, 0));
      vec.push_back(vector_run(d));
      one.push_back(multi_run(d, 433));
    }
    const double p = median(par), o = median(one), v = median(vec);
    st.counters["parallel ms"] = p * 1e3;
    st.counters["one at a time ms"] = o * 1e3;
    st.counters["vector copy ms"] = v * 1e3;
    st.counters["ratio"] = p / v;
    st.counters["one/vector"] = o / v;
  }
  for (CID c : d.srcs) col_remove(c);
  col_remove(d.all);
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_MultiAssignVsVectorCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr AID kAssignAtt = 3001;  // kAssignPairs sources, then as many destinations
constexpr uint32_t kAssignPairs = 4;

// One assignment of the sources' attributes onto new destination columns
// (made, entered and removed untimed); seconds.
double assign_run(MultiData& d, const RPAIRS* pairs, CID dsel) {
  std::vector<CID> dsts;
  const CID cols = rel_get_env()->ar_cols;
  for (uint32_t i = 0; i < kAssignPairs; i++) {
    dsts.push_back(rcol_create(1, 20));
    rcol_ass1(cols, kAssignAtt + kAssignPairs + i, dsts.back());
  }
  rel_env_update(RPU_FIRST_GEN, 1);
  const uint64_t batches = rel_assign_batches();
  const auto t0 = Clock::now();
  rel_assign_i(dsel, 0, d.all, pairs, 466, 0);
  const double t = secs(t0, Clock::now());
  need(rel_assign_batches() == batches + 1, "rel_assign_i took the batch");
  need(rcol_info(dsts.back(), 39) == kMultiRows && rcol_ent1(dsts.back(), 7) == d.vsrc[0][6], "assigned attribute");
  for (CID c : dsts) col_remove(c);
  return t;
}

void BM_AssignAttributesVsVectorCopy(benchmark::State& st) {
  MultiData d;
  rel_env_update(RPU_FIRST_GEN, 1);
  const CID cols = rel_get_env()->ar_cols;
  std::vector<std::byte> buf(rpairs_size(kAssignPairs));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = kAssignPairs;
  pairs->what = 273;
  for (uint32_t i = 0; i < kAssignPairs; i++) {
    rcol_ass1(cols, kAssignAtt + i, d.srcs[i]);
    pairs->pairs[i] = RPAIR{kAssignAtt + kAssignPairs + i, kAssignAtt + i, 0, 0, 0, 0};
  }
  // New tuples of a relation, as an insertion from a query assigns them.
  const CID dsel = rcol_create(1, 18);
  rcol_mask(dsel, 1, kMultiRows);
  for (auto _ : st) {
    std::vector<double> rel, vec;
    for (int r = 0; r < kMultiRuns; r++) {
      rel.push_back(assign_run(d, pairs, dsel));
      vec.push_back(vector_run(d, kAssignPairs));
    }
    const double a = median(rel), v = median(vec);
    st.counters["rel_assign_i ms"] = a * 1e3;
    st.counters["vector copy ms"] = v * 1e3;
    st.counters["ratio"] = a / v;
  }
  for (uint32_t i = 0; i < 2 * kAssignPairs; i++) rcol_ass1(cols, kAssignAtt + i, 0);
  col_remove(dsel);
  for (CID c : d.srcs) col_remove(c);
  col_remove(d.all);
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_AssignAttributesVsVectorCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// rel_create_tran of a read-write (arg 162) and of a read-only (161)
// transaction, fixed base, on the newest public generation of a new
// database (no target). A transaction cannot end yet: after each one, out
// of the timing, its tuple, its generation and the generation's columns are
// taken away by hand, so every iteration begins on the same database.
void end_tran_by_hand(XID tran) {
  const GID g = rel_get_env()->gen;
  const CID seed = col_ent1(GEN_REL_SEEDCOLS, g);
  {
    RelLockGuard l(37);
    rel_set_trans_gens(tran, 0, 0, REL_GEN_ROLLBACK);
  }
  const auto held = [](CID c, EID obj) {
    const EID v = col_ent1(c, obj);
    if (v != 0 && !rpu_is_status(v)) col_remove(v);
  };
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    const CID c = rel_att_init_in_pri(a) && a != ATT_REL_COLS ? col_ent1(seed, a) : 0;
    if (c == 0 || rpu_is_status(c)) continue;
    for (AID s = 1; s <= RPU_NSYSATTS; s++)
      if ((a == ATT_REL_TREADS && rel_sysatt_init_readset(s)) || (a == ATT_REL_CHANGES && rel_sysatt_init_change(s)))
        held(c, s);
    if (a == REL_REL_MASKS)
      for (RID r = 1; r <= RPU_NSYSRELS; r++)
        if (rel_init_in_pri(r)) held(c, r);
    col_remove(c);
  }
  col_remove(seed);
  for (CID c : {rel_mask_col(GEN_REL), rel_tusc_col(GEN_REL)}) rcol_ass1(c, g, 0);
  for (AID a = GEN_REL_SEEDCOLS; a <= GEN_REL_OTYPES; a++) rcol_ass1(a, g, 0);
  rel_tran_quiet_init_i();
  rel_env_update(0, 1);
}

void BM_CreateTran(benchmark::State& st) {
  mount_once();
  if (rel_attach(0) < 0) std::abort();
  const ARG perm = static_cast<ARG>(st.range(0));
  double t = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, perm);
    auto t1 = Clock::now();
    need(!rpu_is_status(x), "rel_create_tran");
    end_tran_by_hand(x);
    t += secs(t0, t1);
  }
  st.counters["create us"] = t / static_cast<double>(st.iterations()) * 1e6;
  need(rel_detach() == 0, "rel_detach after the transactions");
}
BENCHMARK(BM_CreateTran)->Arg(PERM_READWRITE)->Arg(PERM_READONLY)->MinTime(1.0);

// A relation of its own (numbers no other benchmark uses) with 1000 tuples
// and one attribute, made in the first generation and written by a
// checkpoint.
constexpr RID kCommitRel = 200;
constexpr AID kCommitAtt = 4000;
constexpr TID kCommitRows = 1000;

void make_commit_table() {
  RPU_ENV* e = rel_get_env();
  rel_env_update(RPU_FIRST_GEN, 1);
  const auto rows = [] {
    const CID s = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
    for (TID t = 1; t <= kCommitRows; t++) rcol_ass1(s, t, 1);
    return s;
  };
  rcol_ass1(e->rr_mask, kCommitRel, 1);
  rcol_ass1(rel_tusc_col(REL_REL), kCommitRel, 1);
  rel_att_ass1(REL_REL_OTYPES, kCommitRel, OT_USER | OT_PERMANENT);
  rel_att_ass1(REL_REL_MASKS, kCommitRel, rows());
  rel_att_ass1(REL_REL_TUSCS, kCommitRel, rows());
  const CID col = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_VAL20);
  for (TID t = 1; t <= kCommitRows; t++) rcol_ass1(col, t, t);
  rcol_ass1(rel_tusc_col(ATT_REL), kCommitAtt, 1);
  rcol_ass1(e->ar_mask, kCommitAtt, 1);
  rel_att_ass1(ATT_REL_RELS, kCommitAtt, kCommitRel);
  rel_att_ass1(ATT_REL_COLS, kCommitAtt, col);
  rel_att_ass1(ATT_REL_OTYPES, kCommitAtt, OT_PERMANENT);
  rel_env_update(0, 1);
  rcol_checkpoint();
}

void lite_exec(sqlite3* db, const char* sql) { need(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

void BM_SmallCommitVsSqlite(benchmark::State& st) {
  const Mounted& m = mount_once();
  need(rel_attach(0) >= 0, "rel_attach");
  // Made once for every repetition.
  static sqlite3* db = [&m] {
    make_commit_table();
    sqlite3* lite = nullptr;
    const std::string path = m.b.dir + "/commit.db";
    need(sqlite3_open(path.c_str(), &lite) == SQLITE_OK, "sqlite3_open");
    lite_exec(lite, "PRAGMA journal_mode=WAL");
    lite_exec(lite, "PRAGMA synchronous=FULL");
    lite_exec(lite, "CREATE TABLE t(a INTEGER)");
    lite_exec(lite, "BEGIN");
    for (TID t = 1; t <= kCommitRows; t++)
      lite_exec(lite, ("INSERT INTO t VALUES (" + std::to_string(t) + ")").c_str());
    lite_exec(lite, "COMMIT");
    return lite;
  }();
  sqlite3_stmt* upd = nullptr;
  need(sqlite3_prepare_v2(db, "UPDATE t SET a = ? WHERE rowid = ?", -1, &upd, nullptr) == SQLITE_OK, "prepare");
  alignas(RPAIRS) unsigned char buf[rpairs_size(1)];
  auto* pairs = reinterpret_cast<RPAIRS*>(buf);
  pairs->argc = 1;
  pairs->what = 273;
  const CID one = rcol_get_temp(RPU_ETYPE_SEL);
  double t_rel = 0, t_lite = 0, t_change = 0, t_prepare = 0;
  uint64_t records = 0;
  static uint64_t i = 0;
  const MmCheckpointFigures m0 = mm_checkpoint_figures();
  const FmCommitFigures f0 = fm_commit_figures();
  for (auto _ : st) {
    const TID tup = 1 + i % kCommitRows;
    const EID v = 100000 + i++;
    auto t0 = Clock::now();
    need(!rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)), "begin");
    rcol_ass1(one, tup, 1);
    pairs->pairs[0] = RPAIR{kCommitAtt, v, 0, 0, 0, 0};
    need(rel_assign_and_change(kCommitRel, one, 0, pairs, 466, 1) == 0, "assign");
    const auto tc = Clock::now();
    need(rel_prepare() == 0, "rel_prepare");
    const auto tp = Clock::now();
    records += static_cast<uint64_t>(std::max<int64_t>(col_checkpoint_iocount(), 0));
    need(rel_commit(209) == 0, "rel_commit");
    auto t1 = Clock::now();
    t_change += secs(t0, tc);
    t_prepare += secs(tc, tp);
    rcol_ass1(one, tup, 0);
    lite_exec(db, "BEGIN");
    sqlite3_bind_int64(upd, 1, static_cast<sqlite3_int64>(v));
    sqlite3_bind_int64(upd, 2, static_cast<sqlite3_int64>(tup));
    need(sqlite3_step(upd) == SQLITE_DONE, "update");
    sqlite3_reset(upd);
    lite_exec(db, "COMMIT");
    auto t2 = Clock::now();
    t_rel += secs(t0, t1);
    t_lite += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["commit us"] = t_rel / n * 1e6;
  st.counters["sqlite us"] = t_lite / n * 1e6;
  st.counters["ratio"] = t_rel / t_lite;
  st.counters["records/commit"] = static_cast<double>(records) / n;
  // The commit's split: the transaction's change, prepare, the
  // checkpoint's image, its records' writes, the data files' flush, the
  // CONFIG record, and the commit's own work in the relation layer (the
  // rest); the bytes of its records.
  const MmCheckpointFigures m1 = mm_checkpoint_figures();
  const FmCommitFigures f1 = fm_commit_figures();
  const double image = static_cast<double>(m1.image_ns - m0.image_ns) / n / 1e3,
               writes = static_cast<double>(m1.write_ns - m0.write_ns) / n / 1e3,
               flush = static_cast<double>(f1.flush_ns - f0.flush_ns) / n / 1e3,
               config = static_cast<double>(f1.config_ns - f0.config_ns) / n / 1e3;
  st.counters["change us"] = t_change / n * 1e6;
  st.counters["prepare us"] = t_prepare / n * 1e6;
  st.counters["image us"] = image;
  st.counters["writes us"] = writes;
  st.counters["flush us"] = flush;
  st.counters["config us"] = config;
  st.counters["commit work us"] = (t_rel - t_change - t_prepare) / n * 1e6 - image - writes - flush - config;
  st.counters["page KiB/commit"] = static_cast<double>(f1.page_bytes - f0.page_bytes) / n / 1024;
  st.counters["whole KiB/commit"] = static_cast<double>(f1.whole_bytes - f0.whole_bytes) / n / 1024;
  sqlite3_finalize(upd);
  rcol_free_temp(one);
  need(rel_detach() == 0, "rel_detach after the commits");
}
BENCHMARK(BM_SmallCommitVsSqlite)->MinTime(2.0);

}  // namespace

namespace {

// Enabling keys, in a transaction left open (taken away by hand at the
// end): a two-attribute unique key over 4,000,000 tuples, every pair
// distinct, against std::sort of the 4,000,000 (a, b) pairs in a
// std::vector and a scan for equal neighbours (target at most 3x); a
// foreign key over 1,000,000 referencing tuples against looking each
// referencing value up in a std::unordered_set of the 1,000,000 referenced
// values (target at most 3x). Each run disables the key untimed first;
// medians of five runs.
constexpr int kKeyRuns = 5;

KID make_key(std::vector<std::pair<AID, AID>> pairs, ARG what) {
  std::vector<std::byte> buf(rpairs_size(static_cast<ARG>(pairs.size())));
  auto* p = reinterpret_cast<RPAIRS*>(buf.data());
  p->argc = static_cast<ARG>(pairs.size());
  p->what = 272;
  for (size_t i = 0; i < pairs.size(); i++) p->pairs[i] = RPAIR{pairs[i].first, pairs[i].second, 0, 0, 1281, 0};
  const KID k = rel_create_key(p, what, 0, 0, 0, 0);
  need(!rpu_is_status(k), "rel_create_key");
  return k;
}

// A relation of rows tuples whose attributes hold vals[i][t] at tuple t.
std::pair<RID, std::vector<AID>> key_relation(const std::vector<std::vector<uint64_t>>& vals) {
  const RID r = rel_create_rel(51);
  std::vector<AID> atts;
  for (size_t i = 0; i < vals.size(); i++) atts.push_back(rel_create_att(r, 0, 65));
  const CID all = rcol_get_temp(18);
  need(rel_allocate_and_change(r, all, vals[0].size(), 466) == 0, "rel_allocate_and_change");
  // Entry by entry into a plain column, then assigned in one call.
  for (size_t i = 0; i < vals.size(); i++) {
    const CID src = rcol_get_temp(20);
    for (size_t t = 0; t < vals[i].size(); t++) rcol_ass1(src, t + 1, vals[i][t]);
    need(rcol_assign_tok(rel_info_i(0, atts[i], WHAT_ATT_REL_COLS), all, src, 0) >= 0, "assign");
    rcol_free_temp(src);
  }
  rcol_free_temp(all);
  return {r, atts};
}

// A connection with a read-write transaction of its own.
XID key_tran() {
  mount_once();
  need(rel_attach(0) >= 0, "rel_attach");
  rel_env_update(0, 1);
  const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
  need(!rpu_is_status(x), "rel_create_tran");
  return x;
}

void report(benchmark::State& st, double key, double ref, const char* refname) {
  st.counters["enable ms"] = key * 1e3;
  st.counters[refname] = ref * 1e3;
  st.counters["ratio"] = key / ref;
}

double enable_run(KID k) {
  need(rel_set_key(k, 93, 0) == 0, "disable");
  const auto t0 = Clock::now();
  const int rc = rel_set_key(k, 92, 0);
  const double t = secs(t0, Clock::now());
  need(rc == 0, "enable");
  return t;
}

void BM_EnableUniqueKeyVsSort(benchmark::State& st) {
  const XID x = key_tran();
  constexpr uint64_t rows = 4'000'000, width = 2000;
  std::vector<std::vector<uint64_t>> vals(2, std::vector<uint64_t>(rows));
  for (uint64_t t = 0; t < rows; t++) {
    // A scattered permutation of the grid width x rows / width.
    const uint64_t g = (t * 2654435761ull) % rows;
    vals[0][t] = g % width + 1;
    vals[1][t] = g / width + 1;
  }
  auto [r, atts] = key_relation(vals);
  const KID k = make_key({{atts[0], 0}, {atts[1], 0}}, 81);
  std::vector<std::pair<uint64_t, uint64_t>> src(rows), work;
  for (uint64_t t = 0; t < rows; t++) src[t] = {vals[0][t], vals[1][t]};
  for (auto _ : st) {
    std::vector<double> key, ref;
    for (int n = 0; n < kKeyRuns; n++) {
      key.push_back(enable_run(k));
      work = src;
      const auto t0 = Clock::now();
      std::sort(work.begin(), work.end());
      const bool dup = std::adjacent_find(work.begin(), work.end()) != work.end();
      ref.push_back(secs(t0, Clock::now()));
      need(!dup, "distinct pairs");
    }
    report(st, median(key), median(ref), "sort ms");
  }
  end_tran_by_hand(x);
  need(rel_detach() == 0, "rel_detach");
}
BENCHMARK(BM_EnableUniqueKeyVsSort)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EnableForeignKeyVsUnorderedSet(benchmark::State& st) {
  const XID x = key_tran();
  constexpr uint64_t rows = 1'000'000;
  std::vector<std::vector<uint64_t>> pv(1, std::vector<uint64_t>(rows)), fv(1, std::vector<uint64_t>(rows));
  for (uint64_t t = 0; t < rows; t++) {
    pv[0][t] = t + 1;
    fv[0][t] = (t * 2654435761ull) % rows + 1;
  }
  auto [p, patts] = key_relation(pv);
  auto [f, fatts] = key_relation(fv);
  const KID pk = make_key({{patts[0], 0}}, 81);
  need(rel_set_key(pk, 92, 0) == 0, "enable the referenced key");
  const KID fk = make_key({{patts[0], fatts[0]}}, 83);
  need(rel_set_key(fk, 92, 0) == 0, "enable the foreign key");
  for (auto _ : st) {
    std::vector<double> key, ref;
    for (int n = 0; n < kKeyRuns; n++) {
      key.push_back(enable_run(fk));
      const std::unordered_set<uint64_t> set(pv[0].begin(), pv[0].end());
      const auto t0 = Clock::now();
      uint64_t found = 0;
      for (uint64_t v : fv[0]) found += set.count(v);
      ref.push_back(secs(t0, Clock::now()));
      need(found == rows, "every value referenced");
    }
    report(st, median(key), median(ref), "lookup ms");
  }
  end_tran_by_hand(x);
  need(rel_detach() == 0, "rel_detach");
}
BENCHMARK(BM_EnableForeignKeyVsUnorderedSet)->Iterations(1)->Unit(benchmark::kMillisecond);
// A savepoint without a checkpoint (rel_create_sp 194), and the rollback to
// it (rel_rollback) of a read-write transaction that inserted one tuple
// into a relation of its own after it, each timed alone (no target). The
// rollback leaves the savepoint current, so every iteration starts alike.
void BM_SavepointAndRollback(benchmark::State& st) {
  mount_once();
  if (rel_attach(0) < 0) std::abort();
  const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
  need(!rpu_is_status(x), "rel_create_tran");
  const RID rel = rel_create_rel(51);
  need(!rpu_is_status(rel), "rel_create_rel");
  need(!rpu_is_status(rel_allocate_and_change(rel, 0, 1, 466)), "the first tuple");
  double tsp = 0, trb = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    const GID sp = rel_create_sp(194);
    auto t1 = Clock::now();
    need(!rpu_is_status(sp) && sp != 0, "rel_create_sp");
    need(!rpu_is_status(rel_allocate_and_change(rel, 0, 1, 466)), "a tuple after the savepoint");
    auto t2 = Clock::now();
    const int rc = rel_rollback(sp);
    auto t3 = Clock::now();
    need(rc == 0, "rel_rollback to the savepoint");
    tsp += secs(t0, t1);
    trb += secs(t2, t3);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["savepoint us"] = tsp / n * 1e6;
  st.counters["rollback us"] = trb / n * 1e6;
  need(rel_rollback(0) >= 0, "rel_rollback of the transaction");
  need(rel_detach() == 0, "rel_detach after the transaction");
}
BENCHMARK(BM_SavepointAndRollback)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// rel_join of two relations of 10^6 tuples on one equality pair whose right
// side is unique (keys do not exist yet: the planner's key lookup takes a
// side whose values are all distinct), complete result (mode 548: both row
// lists written), against a hash join over two std::vector<uint64_t>s:
// std::unordered_map of the right side, probed with the left, writing both
// row lists. Target: at most 2x. Medians of five runs.
constexpr uint64_t kJoinRows = 1'000'000;
constexpr int kJoinRuns = 5;

std::vector<std::byte> join_spec(AID l, AID r) {
  std::vector<std::byte> b(rpairs_size(1));
  auto* p = reinterpret_cast<RPAIRS*>(b.data());
  p->argc = 1;
  p->what = 272;
  p->pairs[0] = RPAIR{l, r, 0, 0, 1281, 0};
  return b;
}

void BM_JoinOnKeyVsHashJoin(benchmark::State& st) {
  mount_once();
  need(rel_attach(0) >= 0, "rel_attach");
  const XID x0 = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
  need(!rpu_is_status(x0), "transaction");
  const RID lrel = rel_create_rel(REL_CREATE_TEMPORARY), rrel = rel_create_rel(REL_CREATE_TEMPORARY);
  const AID la = rel_create_att(lrel, 0, REL_ATT_NORMAL), ra = rel_create_att(rrel, 0, REL_ATT_NORMAL);
  const AID jl = rel_create_att(0, 0, 66), jr = rel_create_att(0, 0, 66);
  const SID jm = rel_create_sel();
  for (EID o : {lrel, rrel, la, ra, jl, jr, jm}) need(!rpu_is_status(o), "join objects");
  // The left side holds values with repeats, the right side each value once.
  std::vector<uint64_t> lv(kJoinRows), rv(kJoinRows);
  uint64_t x = 88172645463325252ull;
  for (uint64_t t = 0; t < kJoinRows; t++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    lv[t] = 1 + x % kJoinRows;
    rv[t] = t + 1;
  }
  for (uint64_t t = kJoinRows; t > 1; t--) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::swap(rv[t - 1], rv[x % t]);
  }
  const CID lc = rel_info_i(0, la, WHAT_ATT_REL_COLS), rc = rel_info_i(0, ra, WHAT_ATT_REL_COLS);
  // Written as function columns, then assigned whole and indexed, as a
  // load leaves a relation's columns.
  const CID all = rcol_create(3, 18);
  rcol_mask(all, 1, kJoinRows);
  for (auto [dst, v] : {std::pair{lc, &lv}, std::pair{rc, &rv}}) {
    const CID f = rcol_create(3, 20);
    for (uint64_t t = 0; t < kJoinRows; t++) rcol_ass1(f, t + 1, (*v)[t]);
    need(rcol_assign_tok(dst, all, f, 0) == 0, "assign");
    col_remove(f);
    // Two index steps: the first ends the load form, the second builds the lists.
    need(col_index(dst) >= 0 && col_index(dst) >= 0 && rcol_info(dst, 39) == kJoinRows, "col_index");
  }
  col_remove(all);
  auto sp = join_spec(la, ra);
  const CID jlc = rel_info_i(0, jl, WHAT_ATT_REL_COLS), jrc = rel_info_i(0, jr, WHAT_ATT_REL_COLS);
  const CID jmc = rel_info_i(0, jm, WHAT_SEL_MASK);
  std::vector<uint64_t> lrows, rrows;
  for (auto _ : st) {
    std::vector<double> rel, hash;
    for (int r = 0; r < kJoinRuns; r++) {
      auto t0 = Clock::now();
      const int form = rel_join(jl, jr, jm, reinterpret_cast<RPAIRS*>(sp.data()), 0, 0, 513, 548);
      rel.push_back(secs(t0, Clock::now()));
      need(form == 529, "rel_join");
      need(rcol_info(jmc, 39) == kJoinRows, "rel_join rows");
      const TID row = rcol_first(jmc);
      need(rv[rcol_ent1(jrc, row) - 1] == lv[rcol_ent1(jlc, row) - 1], "rel_join pair");
      t0 = Clock::now();
      std::unordered_map<uint64_t, uint64_t> index;
      index.reserve(kJoinRows);
      for (uint64_t t = 0; t < kJoinRows; t++) index.emplace(rv[t], t + 1);
      lrows.clear();
      rrows.clear();
      for (uint64_t t = 0; t < kJoinRows; t++) {
        const auto it = index.find(lv[t]);
        if (it == index.end()) continue;
        lrows.push_back(t + 1);
        rrows.push_back(it->second);
      }
      benchmark::DoNotOptimize(lrows.data());
      benchmark::DoNotOptimize(rrows.data());
      benchmark::ClobberMemory();
      hash.push_back(secs(t0, Clock::now()));
      need(lrows.size() == kJoinRows, "hash join rows");
    }
    const double a = median(rel), h = median(hash);
    st.counters["rel_join ms"] = a * 1e3;
    st.counters["hash join ms"] = h * 1e3;
    st.counters["ratio"] = a / h;
  }
  // Later benchmarks start on a connection of their own.
  end_tran_by_hand(x0);
  need(rel_detach() == 0, "rel_detach");
}
BENCHMARK(BM_JoinOnKeyVsHashJoin)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// rel_load of 10^6 rows into a temporary relation of four INTEGER
// attributes (value arrays of entities, the value-coded domains' own
// form), then rel_index_rel, against SQLite inserting the same rows through
// one prepared INSERT in one transaction into an in-memory database, timed
// in the same run. Target: at most 1x. Medians of five runs. The relation,
// its domains and attributes (and SQLite's table) are made and removed
// untimed.
constexpr uint64_t kLoadRows = 1000000;
constexpr ARG kLoadAtts = 4;
constexpr int kLoadRuns = 5;
constexpr EID kIntBias = 0x80000000;

struct LoadData {
  std::vector<std::vector<int32_t>> ints;
  std::vector<std::vector<uint64_t>> mem;
  std::vector<const VALS*> vals;
  LoadData() {
    uint64_t x = 2463534242ull;
    for (ARG a = 0; a < kLoadAtts; a++) {
      std::vector<int32_t>& v = ints.emplace_back(kLoadRows);
      std::vector<uint64_t>& m = mem.emplace_back(2 + kLoadRows);
      auto* vs = reinterpret_cast<VALS*>(m.data());
      vs->argc = static_cast<uint32_t>(kLoadRows);
      vs->arytype = 265;
      for (uint64_t i = 0; i < kLoadRows; i++) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v[i] = static_cast<int32_t>(x % 1000000) - 500000;
        vs->u.eids[i] = kIntBias + static_cast<uint64_t>(static_cast<int64_t>(v[i]));
      }
      vals.push_back(vs);
    }
  }
};

struct LoadTimes {
  double load, index;
};

LoadTimes load_run(const LoadData& d) {
  const RID rel = rel_create_rel(REL_CREATE_TEMPORARY);
  need(!rpu_is_status(rel), "temporary relation");
  std::vector<std::byte> buf(rpairs_size(kLoadAtts));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = kLoadAtts;
  pairs->what = 272;
  std::vector<DID> doms;
  for (ARG a = 0; a < kLoadAtts; a++) {
    doms.push_back(rel_create_dom(164, REL_CREATE_TEMPORARY));
    pairs->pairs[a] = RPAIR{rel_create_att(rel, doms.back(), REL_ATT_NORMAL), 0, 0, 0, 0, 0};
  }
  need(rel_allocate(rel, 0, 0) == 0, "a mask");
  const auto t0 = Clock::now();
  const int lrc = rel_load(pairs, const_cast<const VALS**>(d.vals.data()), kLoadRows);
  const auto t1 = Clock::now();
  const int irc = rel_index_rel(rel);
  const LoadTimes t{secs(t0, t1), secs(t1, Clock::now())};
  need(lrc == 0 && irc == 0, "rel_load and rel_index_rel");
  const CID last = rel_info_i(0, pairs->pairs[kLoadAtts - 1].fst, WHAT_ATT_REL_COLS);
  need(rcol_info(last, 39) == kLoadRows && rcol_info(last, 48) == 0, "loaded and indexed");
  need(rcol_ent1(last, 7) == kIntBias + static_cast<uint64_t>(static_cast<int64_t>(d.ints.back()[6])), "a value");
  need(rel_remove(rel, 33) == 0, "removing the relation");
  for (DID dom : doms) need(rel_remove(dom, 35) == 0, "removing a domain");
  return t;
}

// The rows through one prepared INSERT in one transaction into db, timed.
double sqlite_insert_rows(sqlite3* db, const LoadData& d) {
  need(sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b INTEGER, c INTEGER, d INTEGER)", nullptr, nullptr, nullptr) ==
           SQLITE_OK,
       "CREATE TABLE");
  const auto t0 = Clock::now();
  need(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  need(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK, "prepare");
  for (uint64_t i = 0; i < kLoadRows; i++) {
    for (ARG a = 0; a < kLoadAtts; a++) sqlite3_bind_int64(ins, static_cast<int>(a) + 1, d.ints[a][i]);
    need(sqlite3_step(ins) == SQLITE_DONE, "INSERT");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  need(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "COMMIT");
  return secs(t0, Clock::now());
}

double sqlite_load_run(const LoadData& d) {
  sqlite3* db = nullptr;
  need(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite3_open");
  const double t = sqlite_insert_rows(db, d);
  sqlite3_close(db);
  return t;
}

void BM_LoadIndexVsSqliteInsert(benchmark::State& st) {
  mount_once();
  const LoadData d;
  need(rel_attach(0) >= 0, "rel_attach");
  const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
  need(!rpu_is_status(x), "rel_create_tran");
  for (auto _ : st) {
    std::vector<double> rel, loads, indexes, lite;
    for (int r = 0; r < kLoadRuns; r++) {
      const LoadTimes t = load_run(d);
      rel.push_back(t.load + t.index);
      loads.push_back(t.load);
      indexes.push_back(t.index);
      lite.push_back(sqlite_load_run(d));
    }
    const double a = median(rel), b = median(lite);
    st.counters["load+index ms"] = a * 1e3;
    st.counters["load ms"] = median(loads) * 1e3;
    st.counters["index ms"] = median(indexes) * 1e3;
    st.counters["sqlite insert ms"] = b * 1e3;
    st.counters["ratio"] = a / b;
  }
  need(rel_rollback(0) >= 0, "rel_rollback after the loads");
  need(rel_detach() == 0, "rel_detach after the loads");
}
BENCHMARK(BM_LoadIndexVsSqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A join index over three relations of 10^6 tuples in two equality steps
// (R1.a = R2.a, R2.b = R3.b; the right sides unique, so 10^6 rows):
// - its full rebuild (rel_update_index with 546) against the same join done
//   by two hash joins over std::vector<uint64_t> columns (std::unordered_map
//   of each right side, probed by the left, writing the three row lists).
//   Target: at most 3x.
// - its incremental refresh (545) after 1 % of R1's tuples changed their
//   join value, against the rebuild. Target: at least 10x faster.
// Medians of five runs; the changes are made untimed before each refresh.
constexpr uint64_t kNdxRows = 1'000'000;
constexpr int kNdxRuns = 5;

uint64_t xs(uint64_t& x) {
  x ^= x << 13, x ^= x >> 7, x ^= x << 17;
  return x;
}

// A permanent relation of kNdxRows tuples whose attributes hold vals.
RID ndx_base(const std::vector<const std::vector<uint64_t>*>& vals, std::vector<AID>* atts) {
  const RID rel = rel_create_rel(51);
  need(!rpu_is_status(rel), "base relation");
  const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
  need(rel_allocate_and_change(rel, sel, kNdxRows, 466) == 0, "base tuples");
  rcol_free_temp(sel);
  const CID all = rcol_create(3, 18);
  rcol_mask(all, 1, kNdxRows);
  for (const auto* v : vals) {
    const AID a = rel_create_att(rel, 0, REL_ATT_NORMAL);
    need(!rpu_is_status(a), "base attribute");
    const CID c = rel_info_i(0, a, WHAT_ATT_REL_COLS), f = rcol_create(3, 20);
    for (uint64_t t = 0; t < kNdxRows; t++) rcol_ass1(f, t + 1, (*v)[t]);
    need(rcol_assign_tok(c, all, f, 0) == 0, "assign");
    col_remove(f);
    need(col_index(c) >= 0 && col_index(c) >= 0, "col_index");
    atts->push_back(a);
  }
  col_remove(all);
  return rel;
}

void BM_JoinIndexRebuildAndRefresh(benchmark::State& st) {
  mount_once();
  need(rel_attach(0) >= 0, "rel_attach");
  const XID x0 = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
  need(!rpu_is_status(x0), "transaction");
  uint64_t x = 88172645463325252ull;
  std::vector<uint64_t> r1a(kNdxRows), r2a(kNdxRows), r2b(kNdxRows), r3b(kNdxRows);
  for (uint64_t t = 0; t < kNdxRows; t++) {
    r1a[t] = 1 + xs(x) % kNdxRows;
    r2a[t] = r3b[t] = t + 1;
    r2b[t] = 1 + xs(x) % kNdxRows;
  }
  for (auto* v : {&r2a, &r3b})
    for (uint64_t t = kNdxRows; t > 1; t--) std::swap((*v)[t - 1], (*v)[xs(x) % t]);
  std::vector<AID> a1, a2, a3;
  ndx_base({&r1a}, &a1);
  ndx_base({&r2a, &r2b}, &a2);
  ndx_base({&r3b}, &a3);
  std::vector<std::byte> s1(rpairs_size(1)), s2(rpairs_size(1)), head(mtjcond_size(2));
  auto* p1 = reinterpret_cast<RPAIRS*>(s1.data());
  auto* p2 = reinterpret_cast<RPAIRS*>(s2.data());
  *p1 = RPAIRS{1, 513, 0, 0};
  p1->pairs[0] = RPAIR{a1[0], a2[0], 1, 2, 1281, 0};
  *p2 = RPAIRS{1, 513, 0, 0};
  p2->pairs[0] = RPAIR{a2[1], a3[0], 2, 3, 1281, 0};
  auto* cond = reinterpret_cast<MTJCOND*>(head.data());
  cond->argc = 2;
  cond->rpairs[0] = p1;
  cond->rpairs[1] = p2;
  const RID ndx = rel_create_index(cond);
  need(!rpu_is_status(ndx), "rel_create_index");
  const auto rows = [&] { return static_cast<uint64_t>(rcol_info(rel_info_i(0, ndx, WHAT_REL_REL_MASKS), 39)); };
  need(rows() == kNdxRows, "index rows");
  const CID c1 = rel_info_i(0, a1[0], WHAT_ATT_REL_COLS);
  std::vector<std::byte> chb(rpairs_size(1));
  auto* ch = reinterpret_cast<RPAIRS*>(chb.data());
  *ch = RPAIRS{1, 273, 0, 0};
  ch->pairs[0] = RPAIR{a1[0], 0, 0, 0, 0, 0};
  std::vector<uint64_t> l1, l2, l3;
  for (auto _ : st) {
    std::vector<double> full, hash, incr;
    for (int r = 0; r < kNdxRuns; r++) {
      rel_mark_mvs_forcefull(0, 0, ndx, 0);
      auto t0 = Clock::now();
      need(rel_update_index(ndx, 546) == 0, "rebuild");
      full.push_back(secs(t0, Clock::now()));
      need(rows() == kNdxRows, "rebuilt rows");
      t0 = Clock::now();
      std::unordered_map<uint64_t, uint64_t> i2, i3;
      i2.reserve(kNdxRows);
      i3.reserve(kNdxRows);
      for (uint64_t t = 0; t < kNdxRows; t++) i2.emplace(r2a[t], t + 1);
      for (uint64_t t = 0; t < kNdxRows; t++) i3.emplace(r3b[t], t + 1);
      l1.clear(), l2.clear(), l3.clear();
      for (uint64_t t = 0; t < kNdxRows; t++) {
        const auto m2 = i2.find(r1a[t]);
        if (m2 == i2.end()) continue;
        const auto m3 = i3.find(r2b[m2->second - 1]);
        if (m3 == i3.end()) continue;
        l1.push_back(t + 1);
        l2.push_back(m2->second);
        l3.push_back(m3->second);
      }
      benchmark::DoNotOptimize(l1.data());
      benchmark::DoNotOptimize(l2.data());
      benchmark::DoNotOptimize(l3.data());
      benchmark::ClobberMemory();
      hash.push_back(secs(t0, Clock::now()));
      need(l1.size() == kNdxRows, "hash join rows");
      // 1 % of R1 gets new join values, recorded as an update records them.
      const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
      for (uint64_t k = 0; k < kNdxRows / 100; k++) {
        const TID t = 1 + xs(x) % kNdxRows;
        rcol_ass1(sel, t, 1);
        rcol_assign1_user(c1, 0, t, 1 + xs(x) % kNdxRows);
      }
      rel_maintain_mv_meta(0, sel, ch, 0, 0, 98);
      rcol_free_temp(sel);
      t0 = Clock::now();
      need(rel_update_index(ndx, 545) == 0, "incremental refresh");
      incr.push_back(secs(t0, Clock::now()));
      need(rows() == kNdxRows, "refreshed rows");
    }
    const double f = median(full), h = median(hash), i = median(incr);
    st.counters["rebuild ms"] = f * 1e3;
    st.counters["hash joins ms"] = h * 1e3;
    st.counters["rebuild/hash"] = f / h;
    st.counters["incremental ms"] = i * 1e3;
    st.counters["rebuild/incremental"] = f / i;
  }
  // Later benchmarks start on a connection of their own.
  end_tran_by_hand(x0);
  need(rel_detach() == 0, "rel_detach");
}
BENCHMARK(BM_JoinIndexRebuildAndRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// An exclusive load of the same 10^6 rows into a permanent relation of four
// INTEGER attributes, the whole bracket timed (rel_load_init 482, a load
// transaction, rel_load, rel_index_rel, rel_prepare, rel_commit 209 with its
// checkpoint, rel_load_fini), against SQLite inserting them through one
// prepared INSERT in one transaction into a file database with
// synchronous=FULL on the same disk, timed in the same run. Target: at most
// 1x. Medians of five runs; each run a fresh relation (made and committed
// untimed), SQLite a fresh file.
constexpr ARG kPermanent = 51;
int lite_load_runs = 0;

double sqlite_file_load_run(const LoadData& d, const std::string& dir) {
  const std::string path = dir + "/load" + std::to_string(++lite_load_runs) + ".db";
  sqlite3* db = nullptr;
  need(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
  lite_exec(db, "PRAGMA synchronous=FULL");
  const double t = sqlite_insert_rows(db, d);
  sqlite3_close(db);
  std::remove(path.c_str());
  return t;
}

// The bracket's whole time and, inside it, the index step and prepare
// with commit.
struct BracketTimes {
  double all, index, commit;
};

BracketTimes exclusive_load_run(const LoadData& d) {
  need(!rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)), "begin");
  const RID rel = rel_create_rel(kPermanent);
  need(!rpu_is_status(rel), "permanent relation");
  std::vector<std::byte> buf(rpairs_size(kLoadAtts));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = kLoadAtts;
  pairs->what = 272;
  for (ARG a = 0; a < kLoadAtts; a++)
    pairs->pairs[a] = RPAIR{rel_create_att(rel, rel_create_dom(164, kPermanent), REL_ATT_NORMAL), 0, 0, 0, 0, 0};
  need(rel_prepare() == 0 && !rpu_is_status(rel_commit(209)), "the relation committed");
  const auto t0 = Clock::now();
  need(rel_load_init(482) == 0, "rel_load_init");
  need(!rpu_is_status(rel_create_tran(0, XTYPE_LOAD, ISOLA_129, BASE_FIXED, PERM_READWRITE)), "load transaction");
  need(rel_load(pairs, const_cast<const VALS**>(d.vals.data()), kLoadRows) == 0, "rel_load");
  const auto t1 = Clock::now();
  need(rel_index_rel(rel) == 0, "rel_index_rel");
  const auto t2 = Clock::now();
  need(rel_prepare() == 0 && !rpu_is_status(rel_commit(209)), "the load committed");
  const auto t3 = Clock::now();
  need(rel_load_fini() == 0, "rel_load_fini");
  const BracketTimes t{secs(t0, Clock::now()), secs(t1, t2), secs(t2, t3)};
  const CID last = rel_info_i(0, pairs->pairs[kLoadAtts - 1].fst, WHAT_ATT_REL_COLS);
  need(rcol_info(last, 39) == kLoadRows && rcol_info(last, 48) == 0, "loaded and indexed");
  need(rcol_ent1(last, 7) == kIntBias + static_cast<uint64_t>(static_cast<int64_t>(d.ints.back()[6])), "a value");
  return t;
}

void BM_ExclusiveLoadVsSqliteFile(benchmark::State& st) {
  const Mounted& m = mount_once();
  const LoadData d;
  need(rel_attach(0) >= 0, "rel_attach");
  for (auto _ : st) {
    std::vector<double> rel, index, commit, lite;
    for (int r = 0; r < kLoadRuns; r++) {
      const BracketTimes t = exclusive_load_run(d);
      rel.push_back(t.all);
      index.push_back(t.index);
      commit.push_back(t.commit);
      lite.push_back(sqlite_file_load_run(d, m.b.dir));
    }
    const double a = median(rel), b = median(lite);
    st.counters["exclusive load ms"] = a * 1e3;
    st.counters["index ms"] = median(index) * 1e3;
    st.counters["prepare+commit ms"] = median(commit) * 1e3;
    st.counters["sqlite file insert ms"] = b * 1e3;
    st.counters["ratio"] = a / b;
  }
  need(rel_detach() == 0, "rel_detach after the loads");
}
BENCHMARK(BM_ExclusiveLoadVsSqliteFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Row-by-row inserts in one transaction, as INSERT ... VALUES in a loop
// makes them: rel_assign of two values onto a new tuple of a permanent
// relation, one call per row, then prepare and commit; against SQLite's
// prepared INSERT of the same rows in one transaction into a file database
// (WAL, synchronous=FULL, the same disk). Target: the cost per row of
// 100,000 rows at most 1.2x that of 10,000.
void BM_RowByRowInsertVsSqlite(benchmark::State& st) {
  const Mounted& m = mount_once();
  const auto rows = static_cast<uint64_t>(st.range(0));
  need(rel_attach(0) >= 0, "rel_attach");
  alignas(RPAIRS) unsigned char buf[rpairs_size(2)];
  auto* pairs = reinterpret_cast<RPAIRS*>(buf);
  static int run = 0;
  for (auto _ : st) {
    need(!rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)), "begin");
    const RID rel = rel_create_rel(51);
    need(!rpu_is_status(rel), "relation");
    const AID a = rel_create_att(rel, 0, REL_ATT_NORMAL), b = rel_create_att(rel, 0, REL_ATT_NORMAL);
    need(!rpu_is_status(a) && !rpu_is_status(b), "attributes");
    need(rel_prepare() == 0 && rel_commit(209) == 0, "the relation committed");
    const auto t0 = Clock::now();
    need(!rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)), "begin");
    for (uint64_t i = 0; i < rows; i++) {
      pairs->argc = 2;
      pairs->what = 273;
      pairs->pairs[0] = RPAIR{a, 1 + i, 0, 0, 0, 0};
      pairs->pairs[1] = RPAIR{b, 1 + i * 7 % rows, 0, 0, 0, 0};
      need(rel_assign(0, 0, pairs, 466) == 0, "rel_assign");
    }
    const auto ta = Clock::now();
    need(rcol_info(rel_info_i(0, rel, WHAT_REL_REL_MASKS), 39) == rows, "rows");
    const auto tb = Clock::now();
    need(rel_prepare() == 0 && rel_commit(209) == 0, "commit");
    const double t_rel = secs(t0, Clock::now()) - secs(ta, tb);

    sqlite3* db = nullptr;
    const std::string path = m.b.dir + "/rows" + std::to_string(run++) + ".db";
    need(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
    lite_exec(db, "PRAGMA journal_mode=WAL");
    lite_exec(db, "PRAGMA synchronous=FULL");
    lite_exec(db, "CREATE TABLE t(a INTEGER, b INTEGER)");
    const auto t1 = Clock::now();
    lite_exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    need(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr) == SQLITE_OK, "prepare");
    for (uint64_t i = 0; i < rows; i++) {
      sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(1 + i));
      sqlite3_bind_int64(ins, 2, static_cast<sqlite3_int64>(1 + i * 7 % rows));
      need(sqlite3_step(ins) == SQLITE_DONE, "INSERT");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    lite_exec(db, "COMMIT");
    const double t_lite = secs(t1, Clock::now());
    sqlite3_close(db);
    const double n = static_cast<double>(rows);
    st.counters["us/row"] = t_rel / n * 1e6;
    st.counters["sqlite us/row"] = t_lite / n * 1e6;
    st.counters["ratio"] = t_rel / t_lite;
  }
  need(rel_detach() == 0, "rel_detach after the inserts");
}
BENCHMARK(BM_RowByRowInsertVsSqlite)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Small commits on 1, 2, 4 and 8 connections: each connection, on its own
// thread, begins, inserts one tuple into a relation of its own, prepares
// and commits, for kGroupSecs; against SQLite on as many connections (its
// own thread each, one table each in one file database, WAL,
// synchronous=FULL, the same disk), each inserting one row per BEGIN
// IMMEDIATE ... COMMIT. Commits a second in all. Targets: at least SQLite's
// rate on one connection; on four at least twice the layer's own rate on
// one. The second argument 0 has every checkpoint write and sync under its
// locks (mutex 40 among them), as before the page manager copied a small
// checkpoint's pages to write them after: what the copies gain. Right
// after each run the bound: the bytes its checkpoints wrote, one
// checkpoint's worth at a time, written and flushed in the checkpoint's two
// flushes on the same disk (replay_checkpoints), and from that time the
// least median a commit can have (at 2 connections or more it may publish
// while a checkpoint writes, and waits for the rest of it and its own).
// Target: median under 10 ms at 8.
constexpr double kGroupSecs = 2.0;

template <typename F>
double commits_per_sec(int conns, F&& commit_loop) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> total{0};
  std::vector<std::thread> ts;
  const auto t0 = Clock::now();
  for (int c = 0; c < conns; c++) ts.emplace_back([&, c] { total += commit_loop(c, stop); });
  std::this_thread::sleep_for(std::chrono::duration<double>(kGroupSecs));
  stop = true;
  for (auto& t : ts) t.join();
  return static_cast<double>(total.load()) / secs(t0, Clock::now());
}


void BM_GroupCommitVsSqlite(benchmark::State& st) {
  const Mounted& m = mount_once();
  const int conns = static_cast<int>(st.range(0));
  mm_set_checkpoint_copies(st.range(1) ? MM_CHECKPOINT_COPIES : 0);
  // One relation of one attribute per connection, made once.
  static std::vector<std::pair<RID, AID>> rels = [] {
    need(rel_attach(0) >= 0, "rel_attach");
    need(!rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)), "begin");
    std::vector<std::pair<RID, AID>> v;
    for (int c = 0; c < 8; c++) {
      const RID r = rel_create_rel(51);
      v.emplace_back(r, rel_create_att(r, 0, REL_ATT_NORMAL));
    }
    need(rel_prepare() == 0 && rel_commit(209) == 0, "the relations committed");
    need(rel_detach() == 0, "rel_detach");
    return v;
  }();
  static const std::string lite = [&m] {
    const std::string path = m.b.dir + "/group.db";
    sqlite3* db = nullptr;
    need(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
    lite_exec(db, "PRAGMA journal_mode=WAL");
    for (int c = 0; c < 8; c++) lite_exec(db, ("CREATE TABLE t" + std::to_string(c) + "(a INTEGER)").c_str());
    sqlite3_close(db);
    return path;
  }();
  static std::atomic<uint64_t> value{1};
  for (auto _ : st) {
    const UINT checkpoints0 = checkptnum();
    const int64_t bytes0 = checkpoint_replay::written_bytes();
    uint64_t commits = 0;
    std::vector<double> lat;  // each commit's time from begin to its return, seconds
    const double rel = commits_per_sec(conns, [&commits, &lat](int c, const std::atomic<bool>& stop) {
      std::vector<double> mine;
      need(rel_attach(0) >= 0, "rel_attach");
      alignas(RPAIRS) unsigned char buf[rpairs_size(1)];
      auto* pairs = reinterpret_cast<RPAIRS*>(buf);
      uint64_t n = 0;
      while (!stop.load()) {
        const auto b = Clock::now();
        need(!rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)), "begin");
        pairs->argc = 1;
        pairs->what = 273;
        pairs->pairs[0] = RPAIR{rels[static_cast<size_t>(c)].second, value++, 0, 0, 0, 0};
        need(rel_assign(0, 0, pairs, 466) == 0, "rel_assign");
        int rc;
        // Another connection's commit is under way: retry shortly.
        while ((rc = rel_prepare()) == RPU_E_OTHER_PREPARED) std::this_thread::sleep_for(std::chrono::microseconds(100));
        need(rc == 0 && rel_commit(209) == 0, "commit");
        mine.push_back(secs(b, Clock::now()));
        n++;
      }
      need(rel_detach() == 0, "rel_detach");
      static std::mutex m;
      std::lock_guard<std::mutex> l(m);
      commits += n;
      lat.insert(lat.end(), mine.begin(), mine.end());
      return n;
    });
    const UINT checkpoints = checkptnum() - checkpoints0;
    const double per_checkpoint = checkpoints ? static_cast<double>(checkpoint_replay::written_bytes() - bytes0) / checkpoints : 0.0;
    // The bound, right after: the bytes of one of these checkpoints written
    // and flushed as it does, and the least median of a commit that waits
    // for the rest of the checkpoint writing when it published (half of one,
    // arriving at a uniform moment) and then its own.
    const double bound = checkpoint_replay::median_of(
        checkpoint_replay::replay_checkpoints(m.b.dir, checkpoint_replay::records_of(per_checkpoint), kGroupSecs / 2));
    const double sq = commits_per_sec(conns, [](int c, const std::atomic<bool>& stop) {
      sqlite3* db = nullptr;
      need(sqlite3_open(lite.c_str(), &db) == SQLITE_OK, "sqlite3_open");
      sqlite3_busy_timeout(db, 10000);
      lite_exec(db, "PRAGMA synchronous=FULL");
      sqlite3_stmt* ins = nullptr;
      need(sqlite3_prepare_v2(db, ("INSERT INTO t" + std::to_string(c) + " VALUES(?)").c_str(), -1, &ins, nullptr) ==
               SQLITE_OK,
           "prepare");
      uint64_t n = 0;
      while (!stop.load()) {
        lite_exec(db, "BEGIN IMMEDIATE");
        sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(value++));
        need(sqlite3_step(ins) == SQLITE_DONE, "INSERT");
        sqlite3_reset(ins);
        lite_exec(db, "COMMIT");
        n++;
      }
      sqlite3_finalize(ins);
      sqlite3_close(db);
      return n;
    });
    st.counters["commits/s"] = rel;
    st.counters["sqlite commits/s"] = sq;
    st.counters["ratio"] = sq / rel;
    st.counters["commits/checkpoint"] = checkpoints ? static_cast<double>(commits) / checkpoints : 0.0;
    st.counters["MiB/checkpoint"] = per_checkpoint / double(1 << 20);
    st.counters["bound checkpoint ms"] = bound * 1e3;
    st.counters["bound median ms"] = (conns > 1 ? 1.5 : 1.0) * bound * 1e3;
    if (!lat.empty()) {
      std::nth_element(lat.begin(), lat.begin() + static_cast<std::ptrdiff_t>(lat.size() / 2), lat.end());
      st.counters["median ms"] = lat[lat.size() / 2] * 1e3;
    }
  }
  mm_set_checkpoint_copies(MM_CHECKPOINT_COPIES);
}
BENCHMARK(BM_GroupCommitVsSqlite)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
