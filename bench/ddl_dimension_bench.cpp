// Dimension tables. CREATE TABLE ... DIMENSION OF v (a INTEGER) over 8
// connections whose scripted other servers each take 20 ms per command
// (the copy threads run them at once) against one such command issued
// directly: the statement's wall time should stay under 2x one command's.
// REFRESH DIMENSION TABLE of 100,000 local rows (the internal statements'
// double) to 2 copies (the load doubles, which record every row) against
// the same 100,000 XApiDimLoaddata calls issued directly over the same
// records: the refresh should add little (<= 1.2x). Over the table DDL's
// test fixture: the catalog's double, the fake engine, the real parser.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/tests/dimension_fixture.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr int64_t kCommandMillis = 20, kRows = 100000;

// The fixture with connections 7 to 14 in V's partition.
struct DimBench : dimension_test::Dimension {
  void TestBody() override {}
  DimBench() {
    SetUp();
    for (int64_t conn = 10; conn <= 14; conn++) {
      catFakeTable("connections").push_back(dd_test::row(
          "connections", {{"Name", catFakeBytes("C" + std::to_string(conn))}, {"ConnectionId", catFakeInt(conn)}}));
      const int64_t table = 914 + conn;  // 924 ... 928
      addTable(("R" + std::to_string(conn)).c_str(), table, table_test::kSchemaS, "L");
      addRemote(table, conn, "RS", "RT");
      catFakeTable("partitiontabs")
          .push_back(dd_test::row("partitiontabs", {{"PartitionId", catFakeInt(dimension_test::kPartition)},
                                           {"TableId", catFakeInt(table)},
                                           {"PartSeq", catFakeInt(conn)}}));
    }
  }
  ~DimBench() override { TearDown(); }
  using Dimension::exec;
  using Dimension::last_;
  using Dimension::plantCopy;
  using CrTable::queueIds;
  envblock* env() { return &env_; }
};

void BM_create_dimension_8_copies(benchmark::State& state) {
  DimBench b;
  rmtScript().commandMillis = kCommandMillis;
  int64_t n = 0, rel = 2000;
  for (auto _ : state) {
    state.PauseTiming();
    DimBench::queueIds(rel++, 5001 + 8 * n);
    const std::string sql = "CREATE TABLE t" + std::to_string(n++) + " DIMENSION OF s.v (a INTEGER)";
    rmtScript().received.clear();
    state.ResumeTiming();
    if (b.exec(sql) != 10006) {
      state.SkipWithError(b.last_.text.c_str());
      break;
    }
  }
}
BENCHMARK(BM_create_dimension_8_copies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_one_remote_command(benchmark::State& state) {
  DimBench b;
  rmtScript().commandMillis = kCommandMillis;
  EngApiCA ca{};
  ddUp().rmtConnect(b.env(), &ca, 7);
  for (auto _ : state) benchmark::DoNotOptimize(ddUp().EngApiCommand(&ca, "CREATE TABLE \"S\".\"T\" (a INTEGER)"));
}
BENCHMARK(BM_one_remote_command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// s.a with copies on 7 and 8, 100,000 local rows of one column.
struct RefreshBench : DimBench {
  RefreshBench() {
    ddlPlanReset();
    dimDoublesReset();
    for (int64_t conn : {7, 8}) plantCopy(dimension_test::kLocalA, conn, "A");
    ddlPlanRecord().describedColumns = 1;
    ddlPlanRecord().localRows = kRows;
  }
  void fresh() {
    ddlPlanRecord().fetched = 0;
    ddlPlanRecord().prepared.clear();
    ddlPlanRecord().frees.clear();
    dimDoubles() = DimDoubles{};
    env_.xactive->trncor = 0;
  }
};

void BM_refresh_dimension_100k_2_copies(benchmark::State& state) {
  RefreshBench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.fresh();
    state.ResumeTiming();
    if (b.exec("REFRESH DIMENSION TABLE s.a") != 10005) {
      state.SkipWithError(b.last_.text.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_refresh_dimension_100k_2_copies)->Unit(benchmark::kMillisecond);

void BM_dimloaddata_100k_direct(benchmark::State& state) {
  RefreshBench b;
  std::vector<qepDimensionArgs> recs(2);
  for (qepDimensionArgs& r : recs) memset(static_cast<void*>(&r), 0, sizeof r);
  recs[0].ConnId = 7;
  recs[1].ConnId = 8;
  std::vector<char> area(SQLDASIZE(1));
  auto* da = reinterpret_cast<sqlda*>(area.data());
  for (auto _ : state) {
    state.PauseTiming();
    b.fresh();
    state.ResumeTiming();
    for (int64_t i = 0; i < kRows; i++) {
      ddlPlanRecord().fetched++;
      ddUp().XApiDimLoaddata(b.env(), 2, recs.data(), da, 11);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_dimloaddata_100k_direct)->Unit(benchmark::kMillisecond);

}  // namespace


