// Fetch over a real plan on a database made in a temporary folder (a
// table of 10,000 rows of 10 columns: integers, a smallint, a double,
// decimal(15,2), char(20), varchar(40), date, timestamp, inserted through
// prepare and execute), each against its anchor:
// - XFetchFillSqlda per row against a hand-written switch that copies and
//   pads the same values into the same entries;
// - command 4 through xeng_wdbres against new_xfetch called directly;
// - command 35 for 1,000 rows against a loop of new_xfetch into the same
//   arrays;
// - super fetch of the 10,000 rows (a callback that counts bytes) against a
//   loop that formats the same values with std::to_chars into one buffer.
// mallocs during the measured calls are counted ("allocs_per_row").
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/malloc_count.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

// setUp inserts rows 0 to 9999, and the per-row counters of super fetch divide by this number.
constexpr int64_t kRows = 10000;
constexpr int kCols = 10;
// Set by setUp, as is gQd; a benchmark that sends requests must call setUp first.
int64_t gReceipt = -1;  // the DBA's session

std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
template <class T>
std::string of(T v) {
  return bytes(&v, sizeof v);
}

// The column order here is shared by the CREATE TABLE text, rowOf, the type codes in setUp and
// ClientRow, and the column numbers tested in the loops (5 is the decimal, 7 the varchar). A
// changed column has to change in all of them.
const std::vector<WdbDataType> kOuts = {integerT, integerT, integerT, smallintT, double_floatT,
                                        decimalT | 0x0F02, characterT | 20, varcharT | 40, dateT, timestampT};

// Gives the values of row i as raw bytes in column order, the varchar led by a 4-byte length. Row
// 1234 has the decimal 8638.34, the char "name 1234" padded to 20 and the date 2026-11-03 (1 +
// 1234 % 12 and 1 + 1234 % 28).
std::vector<std::string> rowOf(int64_t i) {
  uint8_t dec[8] = {};
  char text[32];
  snprintf(text, sizeof text, "%ld.%02ld", static_cast<long>(i * 7), static_cast<long>(i % 100));
  xstodec(text, 0x0F02, dec);
  std::string chr = "name " + std::to_string(i);
  chr.resize(20, ' ');
  const std::string vc = "a varying text of row " + std::to_string(i);
  const int16_t date[3] = {2026, static_cast<int16_t>(1 + i % 12), static_cast<int16_t>(1 + i % 28)};
  const WdbTimestamp ts{2026, 1, 2, 3, 4, 5, 0, 60708};
  return {of<int64_t>(i), of<int64_t>(-i), of<int64_t>(i * 1000), of<int16_t>(static_cast<int16_t>(i % 30000)),
          of<double>(static_cast<double>(i) / 3), bytes(dec, 8), chr, of<int32_t>(static_cast<int32_t>(vc.size())) + vc,
          bytes(date, 6), bytes(&ts, sizeof ts)};
}

// Runs fn inside a request of command 36, which has a context of its own.
std::function<int64_t(envblock*)> gInside;
// The handler is a plain function and cannot capture anything, so it reaches the caller's lambda
// through gInside.
int64_t inside(envblock* env, int64_t, int64_t, QueryValues*) { return gInside(env); }

// The handler object is made before the request that needs it. gInside holds one function at a
// time, so run must not be called from within fn.
int64_t run(std::function<int64_t(envblock*)> fn) {
  gInside = std::move(fn);
  ApiTestHandler h(36, inside);
  ApiRequest r(36, gReceipt);
  return r.run();
}

// The one open query that all fetching benchmarks share. Its position outlives a benchmark, so the
// row-by-row ones rewind at end of data and the block ones call restart first.
int64_t gQd = -1;

// Aborts the process, since no fetch can be measured without the table and the query.
[[noreturn]] void fail(const char* what, api_test::Session& u) {
  fprintf(stderr, "fetch bench set-up: %s: %s\n", what, u.diag().c_str());
  abort();
}

void setUp() {
  // The library may call a benchmark function several times while it looks for an iteration count.
  // The static's initializer runs once per process, so the table is built and filled a single
  // time.
  static bool done = [] {
    gReceipt = api_test::Server::dbaOnFreshServer();
    api_test::Session u(gReceipt);
    if (u.command("CREATE TABLE big (ca INTEGER, cb INTEGER, cc INTEGER, cd SMALLINT, ce DOUBLE PRECISION, "
                  "cf DECIMAL(15,2), cg CHAR(20), ch VARCHAR(40), ci DATE, cj TIMESTAMP)") < 0)
      fail("create", u);
    const int64_t ins = u.prepare("INSERT INTO big VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (ins < 0) fail("prepare", u);
    const int16_t types[kCols] = {2, 2, 2, 1, 3, 8, 6, 9, 4, 11};
    for (int64_t i = 0; i < kRows; i++) {
      const std::vector<std::string> row = rowOf(i);
      std::vector<api_test::Param> params;
      // Only the decimal needs the last field, its precision and scale (15 and 2); the other types
      // pass 0.
      for (int c = 0; c < kCols; c++) params.push_back({types[c], row[static_cast<size_t>(c)], false, c == 5 ? 0x0F02 : 0});
      if (u.execute(ins, params) < 0) fail("insert", u);
    }
    // The insert is closed and committed before the query over the table is opened.
    if (u.onQuery(EngApiQendCmd, ins) < 0 || u.commit() < 0) fail("commit", u);
    gQd = u.command("SELECT * FROM big");
    if (gQd < 0) fail("query", u);
    return true;
  }();
  (void)done;
}

// The client's row: the same types, each entry with an indicator.
struct ClientRow {
  // The entries set up here point into this object's own data and inds, so a ClientRow must not be
  // copied or moved.
  ClientRow() : buf(SQLDASIZE(kCols)) {
    d()->sqln = kCols;
    const int16_t types[kCols] = {2, 2, 2, 1, 3, 8, 6, 9, 4, 11};
    // For the decimal this is precision and scale rather than a byte count, and for the char and
    // varchar it is the number of characters; the rest are sizes in bytes.
    const int32_t lens[kCols] = {8, 8, 8, 2, 8, 0x0F02, 20, 40, 6, 12};
    char* at = data;
    for (int c = 0; c < kCols; c++) {
      sqlvar* v = sqlda_var(d(), c);
      v->sqltype = types[c];
      v->sqllen = lens[c];
      v->sqldata = at;
      v->sqlind = &inds[c];
      // One fixed step for every column. The widest value is the varchar, 2 length bytes and 40
      // characters, and its 42 bytes fit in 48.
      at += 48;
    }
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  std::vector<char> buf;
  char data[48 * kCols] = {};
  int16_t inds[kCols] = {};
};

// ---- XFetchFillSqlda against a hand-written switch ----

struct RowValues {
  // vals point into the strings of row, so row has to be filled first and left alone afterwards,
  // and the object must stay in place.
  RowValues() {
    row = rowOf(1234);
    for (int c = 0; c < kCols; c++) {
      int64_t len = 0;
      const int64_t type = utlEngToUserType(nullptr, kOuts[static_cast<size_t>(c)], &len);
      const char* data = row[static_cast<size_t>(c)].data();
      // A values entry carries the length apart from the data, so the varchar's 4-byte prefix is
      // stepped over: row 1234 has 30 bytes, of which 26 are text.
      if (c == 7) {
        len = static_cast<int64_t>(row[7].size()) - 4;
        data += 4;
      }
      vals[c] = values{type, len, data};
    }
  }
  std::vector<std::string> row;
  values vals[kCols];
};

void BM_FillSqlda(benchmark::State& state) {
  setUp();
  RowValues r;
  ClientRow out;
  // All iterations run inside one request, because the call needs an envblock. The cost of the
  // request itself stays outside the timed loop.
  run([&](envblock* env) {
    for (auto _ : state) {
      benchmark::DoNotOptimize(XFetchFillSqlda(env, out.d(), r.vals, kCols, 1));
      benchmark::ClobberMemory();
    }
    return 0;
  });
}
BENCHMARK(BM_FillSqlda);

// Works from the entry's type code as the real function must, but handles neither nulls nor
// conversions: each indicator becomes 0 and source and target types are taken as equal.
void anchorFill(sqlda* d, const values* vals) {
  for (int c = 0; c < kCols; c++) {
    sqlvar* e = sqlda_var(d, c);
    const values& v = vals[c];
    int16_t zero = 0;
    memcpy(e->sqlind, &zero, 2);
    switch (e->sqltype) {
      case 2: memcpy(e->sqldata, v.data, 8); break;
      case 1: memcpy(e->sqldata, v.data, 2); break;
      case 3: memcpy(e->sqldata, v.data, 8); break;
      case 8: memcpy(e->sqldata, v.data, static_cast<size_t>(xdecbytes(e->sqllen))); break;
      case 6: {
        // Copies no more than the entry holds and blanks the remainder. The char value here
        // already has 20 bytes, so the padding length is 0.
        const int64_t n = v.length < e->sqllen ? v.length : e->sqllen;
        memcpy(e->sqldata, v.data, static_cast<size_t>(n));
        memset(e->sqldata + n, ' ', static_cast<size_t>(e->sqllen - n));
        break;
      }
      case 9: {
        // Layout is a 2-byte length, the text, then zeros up to the full capacity. With 26
        // characters of 40, the last 14 bytes are cleared.
        const int64_t n = v.length < e->sqllen ? v.length : e->sqllen;
        const int16_t l = static_cast<int16_t>(n);
        memcpy(e->sqldata, &l, 2);
        memcpy(e->sqldata + 2, v.data, static_cast<size_t>(n));
        memset(e->sqldata + 2 + n, 0, static_cast<size_t>(e->sqllen - n));
        break;
      }
      case 4: memcpy(e->sqldata, v.data, 6); break;
      case 11: memcpy(e->sqldata, v.data, 12); break;
      default: break;
    }
  }
}

void BM_FillAnchor(benchmark::State& state) {
  RowValues r;
  ClientRow out;
  for (auto _ : state) {
    anchorFill(out.d(), r.vals);
    // Makes the compiler treat the copied bytes as read; otherwise it could drop stores that the
    // next round overwrites.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillAnchor);

// ---- Command 4 against new_xfetch ----

void BM_Command4(benchmark::State& state) {
  setUp();
  ClientRow out;
  uint64_t mallocs = 0;
  for (auto _ : state) {
    // A new request per row, built within the timed part, as a client fetching row by row would
    // cause. The malloc count starts after this and covers r.run() alone.
    ApiRequest r(EngApiFetchCmd, gReceipt);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(gQd);
    r.q.pstSqlda = out.d();
    const uint64_t before = gMallocs.load(std::memory_order_relaxed);
    int64_t rc = r.run();
    mallocs += gMallocs.load(std::memory_order_relaxed) - before;
    // Comes once the query has run through its rows. The rewind is neither timed nor counted, and
    // it takes the first row itself, so the next timed fetch goes on from the second.
    if (rc == API_END_OF_DATA) {
      state.PauseTiming();
      run([&](envblock* env) { return new_xfetch(env, gQd, out.d(), QEP_FETCH_FIRST, nullptr, 0, 1); });
      state.ResumeTiming();
    } else if (rc != 0) {
      state.SkipWithError("fetch failed");
      break;
    }
  }
  state.counters["allocs_per_row"] = static_cast<double>(mallocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Command4);

void BM_XFetchDirect(benchmark::State& state) {
  setUp();
  ClientRow out;
  // One request holds the whole loop, so the gap between this and BM_Command4 is the cost of
  // sending each fetch as a command.
  run([&](envblock* env) {
    for (auto _ : state) {
      // The rewind is timed here, but it happens only once per pass over the table.
      if (new_xfetch(env, gQd, out.d(), QEP_FETCH_NEXT, nullptr, 0, 1) == API_END_OF_DATA)
        new_xfetch(env, gQd, out.d(), QEP_FETCH_FIRST, nullptr, 0, 1);
    }
    return 0;
  });
}
BENCHMARK(BM_XFetchDirect);

// ---- Command 35 against a loop of new_xfetch ----

constexpr int32_t kBlock = 1000;

// Puts the shared query on its first row. No row area is passed, so the values are left for the
// fetch that follows.
void restart() {
  run([](envblock* env) { return new_xfetch(env, gQd, nullptr, QEP_FETCH_FIRST, nullptr, 0, 1) == 0 ? 1 : 0; });
}

void BM_Command35(benchmark::State& state) {
  setUp();
  ClientRow out;
  uint64_t mallocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    restart();
    ApiRequest r(EngApiBlockfetchCmd, gReceipt);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(gQd);
    // Carries the number of rows wanted in the block, set again for every request.
    out.d()->sqlabc = kBlock;
    r.q.pstSqlda2 = out.d();
    state.ResumeTiming();
    const uint64_t before = gMallocs.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(r.run());
    mallocs += gMallocs.load(std::memory_order_relaxed) - before;
  }
  // An iteration is a block, so the rows are iterations times 1000.
  state.counters["allocs_per_row"] = static_cast<double>(mallocs) / static_cast<double>(state.iterations() * kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Command35);

void BM_XFetchLoop1000(benchmark::State& state) {
  setUp();
  ClientRow out;
  // Each value takes 48 bytes and its indicator 2, so 500,000 of these 640,000 bytes are used.
  std::vector<char> arrays(static_cast<size_t>(kBlock) * 64 * kCols);
  for (auto _ : state) {
    state.PauseTiming();
    restart();
    state.ResumeTiming();
    // One request per block, so this loop bears the same kind of request cost as command 35 does.
    run([&](envblock* env) {
      // The same arrays: each entry's values and indicators side by side.
      char* base = arrays.data();
      for (int64_t r = 0; r < kBlock; r++) {
        for (int c = 0; c < kCols; c++) {
          sqlvar* v = sqlda_var(out.d(), c);
          // Arrays run column by column, with all indicators after all values. Column 2 of row 5
          // has index 2005: its value is at 2005 * 48 = 96,240 and its indicator at 480,000 +
          // 4,010 = 484,010.
          v->sqldata = base + (static_cast<size_t>(c) * kBlock + static_cast<size_t>(r)) * 48;
          v->sqlind = reinterpret_cast<int16_t*>(base + static_cast<size_t>(kBlock) * 48 * kCols +
                                                 (static_cast<size_t>(c) * kBlock + static_cast<size_t>(r)) * 2);
        }
        // The first row of each block: the plan was put before it.
        new_xfetch(env, gQd, out.d(), r == 0 ? QEP_FETCH_CURRENT : QEP_FETCH_NEXT, nullptr, 0, 1);
      }
      return 0;
    });
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_XFetchLoop1000);

// ---- Super fetch against std::to_chars ----

int64_t countBytes(void* caller, int64_t, int64_t n, char*) {
  *static_cast<int64_t*>(caller) += n;
  return 0;
}

void BM_SuperFetch(benchmark::State& state) {
  setUp();
  int64_t total = 0;
  uint64_t mallocs = 0;
  for (auto _ : state) {
    run([&](envblock* env) {
      // Read inside the request, so that allocations made in starting it are left out of the
      // count.
      const uint64_t before = gMallocs.load(std::memory_order_relaxed);
      // &total comes back to countBytes as its caller argument, and the length of every piece
      // delivered is added to it.
      const int64_t rc = XApiSuperFetch(env, gQd, 0, nullptr, &total, countBytes);
      mallocs += gMallocs.load(std::memory_order_relaxed) - before;
      return rc;
    });
  }
  state.counters["bytes"] = static_cast<double>(total) / static_cast<double>(state.iterations());
  state.counters["allocs_per_row"] = static_cast<double>(mallocs) / static_cast<double>(state.iterations() * kRows);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SuperFetch)->Unit(benchmark::kMillisecond);

void BM_ToCharsAnchor(benchmark::State& state) {
  std::vector<std::vector<std::string>> rows;
  // The rows are made before the loop, so only the formatting is timed.
  for (int64_t i = 0; i < kRows; i++) rows.push_back(rowOf(i));
  std::vector<char> buf(SUPERFETCH_BUFFER + SUPERFETCH_HEADER);
  for (auto _ : state) {
    // Set back once per pass and not per row, so the buffer has to take the text of all the rows.
    // Each value is closed by a zero byte.
    char* at = buf.data() + SUPERFETCH_HEADER;
    char* end = buf.data() + buf.size();
    for (const auto& row : rows) {
      for (int c = 0; c < 3; c++) {
        int64_t v;
        // The strings hold raw bytes with no promise of alignment, so each number is copied out
        // before use.
        memcpy(&v, row[static_cast<size_t>(c)].data(), 8);
        at = std::to_chars(at, end, v).ptr;
        *at++ = 0;
      }
      int16_t s;
      memcpy(&s, row[3].data(), 2);
      at = std::to_chars(at, end, s).ptr;
      *at++ = 0;
      double d;
      memcpy(&d, row[4].data(), 8);
      // At most 15 significant digits: row 1 gives 0.333333333333333.
      at = std::to_chars(at, end, d, std::chars_format::general, 15).ptr;
      *at++ = 0;
      char text[32];
      xdectos(reinterpret_cast<const uint8_t*>(row[5].data()), 0x0F02, text);
      const size_t tl = strlen(text);
      memcpy(at, text, tl);
      at += tl;
      *at++ = 0;
      // Cuts the trailing blanks but keeps at least one character, so an all-blank value would
      // give a single blank. "name 7" leaves 6 of 20.
      size_t k = 20;
      while (k > 1 && row[6][k - 1] == ' ') k--;
      memcpy(at, row[6].data(), k);
      at += k;
      *at++ = 0;
      memcpy(at, row[7].data() + 4, row[7].size() - 4);
      at += row[7].size() - 4;
      *at++ = 0;
      int16_t dt[3];
      memcpy(dt, row[8].data(), 6);
      // Month and day get no leading zeros; row 0 gives 2026-1-1.
      at = std::to_chars(at, end, dt[0]).ptr;
      *at++ = '-';
      at = std::to_chars(at, end, dt[1]).ptr;
      *at++ = '-';
      at = std::to_chars(at, end, dt[2]).ptr;
      *at++ = 0;
      // The timestamp is the same in every row of rowOf, so its 26 characters are copied as a
      // constant; this column costs the anchor no number formatting.
      memcpy(at, "2026-01-02-03.04.05.060708", 26);
      at += 26;
      *at++ = 0;
    }
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ToCharsAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
