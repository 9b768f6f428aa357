// Rows a second through the provider (OpenRowset and GetNextRows in blocks
// of 1,000 handles, released after each block) against the client library
// called directly (EngApiCommand and EngApiFetch of blocks into one SQLDA),
// INTEGER, INTEGER (the server has no BIGINT domain), VARCHAR(20), DECIMAL(12,2), TIMESTAMP:
// the same rows of a real corvaned in the same run; and the row list's
// memory, a small record kept for every row read.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "bench/oledb_bench_util.h"

namespace {

// Loads a table of a million rows once, then reads it through the provider and through the client
// library, each with and without copying the rows out. Both sides ask for 1,000 rows a call and
// count what arrives, so their items per second compare directly. World, shared by the four
// benchmarks, must be ok before a session or login is opened. The 1000 in the INSERT's a.k * 1000
// + c.k is written apart from kSide: change the two together, or the values of i repeat or leave
// gaps.
constexpr int kSide = 1000;  // kSide * kSide rows

struct World : oledbbench::Server {
  World() {
    if (!ok) return;
    std::vector<std::string> statements = {"CREATE TABLE h (k INTEGER)"};
    for (int i = 0; i < kSide; ++i) statements.push_back("INSERT INTO h VALUES (" + std::to_string(i) + ")");
    statements.push_back("CREATE TABLE big (i INTEGER, b INTEGER, v VARCHAR(20), d DECIMAL(12,2), t TIMESTAMP)");
    // The cross join of h with itself gives kSide * kSide rows: a.k = 2 and c.k = 3 make i = 2003,
    // b = 17, d = 2.25.
    statements.push_back(
        "INSERT INTO big SELECT a.k * 1000 + c.k, a.k * 7 + c.k, 'text row', a.k + 0.25, "
        "'2024-01-02-03.04.05.000250' FROM h a, h c");
    run(statements);
  }
};

// Built on the first call, which each benchmark makes before its loop, so loading stays out of the
// timings.
World& world() {
  static World w;
  return w;
}

// The consumer's layout of one row.
struct Row {
  int32_t i;
  int32_t b;
  char v[24];
  DB_NUMERIC d;
  // d takes 19 bytes from offset 32 and ends at 51; five more bring t to 56.
  BYTE pad[5];
  DBTIMESTAMP t;
};

// Precision and scale match DECIMAL(12,2) and are set on all five bindings, though they matter for
// column d.
DBBINDING Bind(DBORDINAL ordinal, DBTYPE type, DBLENGTH maxLen, DBBYTEOFFSET at) {
  DBBINDING b = oledbbench::Bind(ordinal, type, maxLen, at);
  b.bPrecision = 12;
  b.bScale = 2;
  return b;
}

void ProviderFetch(benchmark::State& state, bool getData) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(("no server or no table: " + w.why).c_str());
    return;
  }
  oledbbench::Session opened;
  IOpenRowset* session = opened.session.get();
  int64_t rows = 0;
  for (auto _ : state) {
    DBID id{};
    id.eKind = DBKIND_NAME;
    id.uName.pwszName = const_cast<LPOLESTR>(u"big");
    ComPtr<IRowset> rowset;
    session->OpenRowset(nullptr, &id, nullptr, IID_IRowset, 0, nullptr, reinterpret_cast<IUnknown**>(rowset.out()));
    // The accessor is created on this iteration's rowset, so it has to be made again for each one.
    HACCESSOR accessor = 0;
    if (getData) {
      ComPtr<IAccessor> a;
      rowset->QueryInterface(IID_IAccessor, a.outVoid());
      DBBINDING bindings[] = {Bind(1, DBTYPE_I4, 4, offsetof(Row, i)), Bind(2, DBTYPE_I4, 4, offsetof(Row, b)),
                              Bind(3, DBTYPE_STR, 24, offsetof(Row, v)), Bind(4, DBTYPE_NUMERIC, 19, offsetof(Row, d)),
                              Bind(5, DBTYPE_DBTIMESTAMP, 16, offsetof(Row, t))};
      a->CreateAccessor(DBACCESSOR_ROWDATA, 5, bindings, sizeof(Row), &accessor, nullptr);
    }
    // Null makes the first GetNextRows allocate the array; later calls refill that same array,
    // hence the single CoTaskMemFree after the loop.
    HROW* handles = nullptr;
    Row row;
    for (;;) {
      DBCOUNTITEM got = 0;
      HRESULT hr = rowset->GetNextRows(0, 0, 1000, &got, &handles);
      for (DBCOUNTITEM k = 0; getData && k < got; ++k) {
        rowset->GetData(handles[k], accessor, &row);
        benchmark::DoNotOptimize(row);
      }
      // Handles go back before the next fetch: a rowset without DBPROP_CANHOLDROWS refuses to
      // fetch more while rows are held.
      rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
      rows += int64_t(got);
      // The end of the rowset is a success code other than S_OK and may come with rows, so the
      // test follows the counting and the release.
      if (hr != S_OK) break;
    }
    CoTaskMemFree(handles);
  }
  state.SetItemsProcessed(rows);
  // Computed from the record's size, not measured: bytes a row times a million rows, over a
  // million bytes a megabyte.
  state.counters["rowlist_MB_per_million_rows"] = double(sizeof(RowRecord)) * 1e6 / 1e6;
}

void BM_ProviderFetch(benchmark::State& state) { ProviderFetch(state, false); }
BENCHMARK(BM_ProviderFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_ProviderFetchGetData(benchmark::State& state) { ProviderFetch(state, true); }
BENCHMARK(BM_ProviderFetchGetData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The client library's fetch buffers copied by hand into the same layout.
void CopyRow(const sqlda* area, int r, Row* row) {
  // Each sqlvar holds one column's values for the whole block, so row r is found by that column's
  // own stride.
  const sqlvar* v = area->sqlvar;
  memcpy(&row->i, static_cast<const char*>(v[0].sqldata) + 4 * r, 4);
  memcpy(&row->b, static_cast<const char*>(v[1].sqldata) + 4 * r, 4);
  // A slot is a 4-byte length plus the text, rounded up to a multiple of 4: for sqllen 20, 27 & ~3
  // = 24.
  const char* text = static_cast<const char*>(v[2].sqldata) + r * ((v[2].sqllen + 7) & ~3);
  int32_t n;
  memcpy(&n, text, 4);
  memcpy(row->v, text + 4, size_t(n));
  row->v[n] = 0;
  // The precision sits in bits 8 to 15 of sqllen; 12 gives slots of 14 bytes.
  int stride = ((v[3].sqllen >> 8) & 0xFF) + 2;
  const char* dec = static_cast<const char*>(v[3].sqldata) + r * stride;
  unsigned __int128 m = 0;
  bool negative = false;
  // The point is skipped, so "2.25" becomes 225 and the scale of 2 restores it. The stride bounds
  // the scan when no zero byte ends the text.
  for (int k = 0; k < stride && dec[k] != 0; ++k) {
    if (dec[k] == '-') negative = true;
    if (dec[k] >= '0' && dec[k] <= '9') m = m * 10 + unsigned(dec[k] - '0');
  }
  row->d = DB_NUMERIC{12, 2, BYTE(negative ? 0 : 1), {}};
  // Least significant byte first, as DB_NUMERIC wants: 225 puts 0xE1 in val[0].
  for (int k = 0; k < 16; ++k) row->d.val[k] = BYTE(m >> (8 * k));
  // Seven 32-bit integers a timestamp, 28 bytes; the last is microseconds, so 250 becomes 250,000
  // nanoseconds.
  const int32_t* ts = reinterpret_cast<const int32_t*>(static_cast<const char*>(v[4].sqldata) + 28 * r);
  row->t = DBTIMESTAMP{SHORT(ts[0]), USHORT(ts[1]), USHORT(ts[2]), USHORT(ts[3]), USHORT(ts[4]), USHORT(ts[5]),
                       ULONG(ts[6]) * 1000u};
}

void ClientLibraryFetch(benchmark::State& state, bool copy) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(("no server or no table: " + w.why).c_str());
    return;
  }
  engapica ca{};
  NETINFO net{};
  SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net);
  int64_t rows = 0;
  for (auto _ : state) {
    int32_t q = EngApiCommand(&ca, "select * from big");
    // Room for the 1,000 rows asked of each fetch, whatever the server suggested.
    sqlda* area = oledbbench::BlockArea(&ca, uint32_t(q), 1000);
    for (;;) {
      int32_t rc = EngApiFetch(&ca, uint32_t(q), area, 0, 0, 1000);
      if (rc < 0) break;
      // Counted before the test for 100, so rows that arrive with the end-of-data code are
      // included.
      rows += area->sqlrows;
      Row row;
      for (int r = 0; copy && r < area->sqlrows; ++r) {
        CopyRow(area, r, &row);
        benchmark::DoNotOptimize(row);
      }
      benchmark::DoNotOptimize(area->sqlvar[0].sqldata);
      if (rc == 100) break;
    }
    DescribeResultSetFree(area);
    EngApiQend(&ca, uint32_t(q));
  }
  state.SetItemsProcessed(rows);
  EngApiLogout(&ca);
}

void BM_ClientLibraryFetch(benchmark::State& state) { ClientLibraryFetch(state, false); }
BENCHMARK(BM_ClientLibraryFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_ClientLibraryFetchCopy(benchmark::State& state) { ClientLibraryFetch(state, true); }
BENCHMARK(BM_ClientLibraryFetchCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
