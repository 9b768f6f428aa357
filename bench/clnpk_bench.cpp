// The server-to-server client's packer and unpacker against the client
// library's (an independent implementation of the same bytes) on the same
// rows in the same run, towards a peer of this machine's order and a
// big-endian one:
//   pack:   a load-data request of 65,536 rows of INTEGER, BIGINT, DOUBLE and
//           SMALLINT with indicators (area 1 multi-row, control 0x58);
//   unpack: a block-fetch reply of 4,096 rows of the same columns (area 2,
//           control 0x53), the reply copied into the packet buffer each time
//           (a swapping unpack reverses values in place).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/clnpk_bench_client.h"
#include "server/comm/clnpk/clnpk.h"

namespace {

using namespace clnpkbench;

// A connection block without a socket. Swapping equals "big" only on a little-endian machine,
// which these benchmarks take for granted. The function setup comes last, so that it sees the
// finished block.
clientblock connection(bool big) {
  clientblock cb{};
  cb.cCommVer = 3;
  cb.bNeedToSwap = big;
  cb.cSrvType = 1;
  cb.uiMaxrbuf = 61200;
  SetEndianDependentFunctions(&cb);
  return cb;
}

// Owns a descriptor and the column buffers it points to. The descriptor lives in 64-bit words so
// that its pointers are aligned; the object must outlive every request that refers to it.
struct Columns {
  std::vector<uint64_t> area;
  std::vector<std::vector<uint64_t>> data;
  std::vector<std::vector<int16_t>> indicators;
  sqlda* get() { return reinterpret_cast<sqlda*>(area.data()); }
  void build(int columns, int rows, bool filled) {
    area.assign((SQLDASIZE(columns) + 7) / 8, 0);
    sqlda* d = get();
    std::memcpy(d->sqldaid, "SQLDA   ", 8);
    d->sqln = d->sqld = static_cast<int16_t>(columns);
    d->sqlabc = rows;
    // Both outer vectors get their final size before any pointer into the inner ones is stored in
    // the descriptor.
    data.resize(static_cast<size_t>(columns));
    indicators.resize(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The extra word covers the remainder of the division: one INTEGER row gives 4 / 8 = 0
      // words, plus 1.
      data[c].assign(static_cast<size_t>(int64_t{kWidths[c]} * rows / 8 + 1), 0);
      indicators[c].assign(static_cast<size_t>(rows), 0);
      *sqlda_var(d, c) = sqlvar{0, kTypes[c], kWidths[c], reinterpret_cast<char*>(data[c].data()),
                                indicators[c].data(), nullptr, 0};
      if (!filled) continue;
      auto* bytes = reinterpret_cast<uint8_t*>(data[c].data());
      for (int r = 0; r < rows; ++r) {
        const int64_t value = int64_t{r} * (c + 1);
        // Copies the low bytes of the integer, which assumes a little-endian machine. A DOUBLE
        // therefore holds an integer's bit pattern, and a SMALLINT wraps: row 20000 of the fourth
        // column stores 80000 - 65536 = 14464. Area::build in the client's unit uses the same
        // formula, so both packers get the same rows.
        std::memcpy(bytes + int64_t{r} * kWidths[c], &value, static_cast<size_t>(kWidths[c]));
      }
    }
  }
};

void BM_ClntPackLoad(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  Columns in, errors;
  in.build(kColumns, kLoadRows, true);
  errors.build(1, 1, false);
  // The area has storage for one column but describes none, so it adds no column data to the
  // request.
  errors.get()->sqld = 0;
  QueryValues q{};
  q.iStructVersion = 4;
  q.iCommand = 39;
  q.iQueryId = q.iRealQueryId = 10000;
  q.lLong1 = kLoadRows;
  q.pstSqlda = in.get();
  q.pstSqlda2 = errors.get();
  q.byControlSqlda = 0x58;
  q.byControlSqlda2 = 0x5B;
  q.stApiCA.receipt = 7;
  clientblock cb = connection(big);
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t status = 0;
    if (!WdbClientPack(&cb, &q, &status, &bytes)) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(cb.pPacketptr.get());
  }
  // bytes is the size of the last packet; the request never changes, so it stands for every
  // iteration.
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ClntPackLoad)->Arg(0)->Arg(1);

// The same load request through the client library. The request is built once before the loop, and
// each iteration packs it again into the same buffer.
void BM_CliPackLoad(benchmark::State& state) {
  ClientLoad* load = ClientLoadMake(state.range(0) != 0);
  if (!load) {
    state.SkipWithError("client refused the request");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = ClientLoadPack(load);
    if (bytes < 0) state.SkipWithError("pack failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  ClientLoadFree(load);
}
BENCHMARK(BM_CliPackLoad)->Arg(0)->Arg(1);

// The block-fetch reply as a server of either order writes it.
std::vector<uint8_t> fetchReply(bool big) {
  // A row takes 22 bytes of values and 8 of indicators, 30 in all, so 40 per row and 4096 more
  // leave room for the headers and the padding.
  std::vector<uint8_t> b(static_cast<size_t>(kFetchRows) * 40 + 4096, 0);
  PkCursor c = PkOver(b.data(), static_cast<int64_t>(b.size()));
  c.swap = big;
  // Space for the message header, which is filled in at the end once the length is known.
  PkZero(&c, ENGAPI_HEADER_SIZE);
  Pk16(&c, 4);
  Pk16(&c, 1);
  Pk16(&c, 1);
  Pk16(&c, 35);
  Pk64(&c, kFetchRows);
  Pk32(&c, 0);
  Pk16(&c, 0);
  Pk16(&c, 0);
  // Only the fifth pointer is non-null; the cursor's address merely serves as some non-null value.
  for (int i = 0; i < 5; ++i) PkPtr(&c, i == 4 ? &c : nullptr);
  Pk32(&c, 0);
  Pk32(&c, 0);
  PkPtr(&c, nullptr);
  PkPtr(&c, nullptr);
  // The seventh control byte is the same 0x53 that BM_ClntUnpackFetch sets for its second area.
  for (int i = 0; i < 7; ++i) Pk8(&c, i == 6 ? 0x53 : 0);
  Pk32(&c, 7);
  Pk16(&c, 0);
  PkZero(&c, 32);
  PkStr(&c, "");
  Pk16(&c, 0);
  Pk16(&c, kColumns);
  PkStr(&c, "");
  Pk32(&c, 0);
  Pk64(&c, kFetchRows);
  Pk32(&c, 0);
  PkMem(&c, "SQLDA   ", 8);
  Pk32(&c, kFetchRows);
  Pk16(&c, kColumns);
  Pk16(&c, kColumns);
  for (int k = 0; k < kColumns; ++k) {
    Pk16(&c, 0);
    Pk16(&c, kTypes[k]);
    Pk32(&c, kWidths[k]);
    PkStr(&c, "");
  }
  for (int k = 0; k < kColumns; ++k) {
    PkAlign8(&c);
    // Rows 3, 10, 17 and so on are NULL, yet their values are written too, which keeps the columns
    // at a fixed stride.
    for (int r = 0; r < kFetchRows; ++r) Pk16(&c, r % 7 == 3 ? -1 : 0);
    PkAlign8(&c);
    // The second column (k = 1) holds row * 6, which both unpack benchmarks check. In the SMALLINT
    // column the largest value is 4095 * 8 = 32760, just inside 16 bits; more rows would make it
    // wrap.
    for (int r = 0; r < kFetchRows; ++r) PkUnsigned(&c, static_cast<uint64_t>(int64_t{r} * (k + 5)), kWidths[k]);
  }
  b.resize(static_cast<size_t>(c.pos));
  // The length in the header counts the bytes after the header only.
  xmsghdr_t h{3, static_cast<int32_t>(c.pos - ENGAPI_HEADER_SIZE), 0};
  xmsghdr_encode(&h, b.data(), big);
  return b;
}

// Unpacks the same reply over and over into one set of columns, then checks a value once after the
// loop, outside the measured time.
void BM_ClntUnpackFetch(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  const std::vector<uint8_t> reply = fetchReply(big);
  Columns out;
  out.build(kColumns, kFetchRows, false);
  clientblock cb = connection(big);
  cb.pPacketptr = ClntAllocate(static_cast<int64_t>(reply.size()) + 1);
  cb.uiMallocSize = static_cast<int64_t>(reply.size()) + 1;
  cb.lReceived = static_cast<int64_t>(reply.size());
  QueryValues q{};
  for (auto _ : state) {
    std::memcpy(cb.pPacketptr.get(), reply.data(), reply.size());
    // The request fields and the row count are set anew each time, so no iteration depends on what
    // the previous unpack left in them.
    q.iCommand = 35;
    q.pstSqlda2 = out.get();
    q.byControlSqlda2 = 0x53;
    out.get()->sqlabc = kFetchRows;
    if (WdbClientUnPack(&cb, &q) != 0) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out.data[0].data());
  }
  int64_t last = 0;
  // The last row of the BIGINT column, expected to be 4095 * 6 = 24570. That row is not NULL,
  // since 4095 is a multiple of 7 and the NULL rows leave remainder 3.
  std::memcpy(&last, reinterpret_cast<uint8_t*>(out.data[1].data()) + 8 * (kFetchRows - 1), 8);
  if (last != int64_t{kFetchRows - 1} * 6) state.SkipWithError("wrong value");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ClntUnpackFetch)->Arg(0)->Arg(1);

// Counterpart of BM_ClntUnpackFetch on identical bytes. ClientFetchUnpack restores the packet
// itself, so the copy is part of the measured time on both sides.
void BM_CliUnpackFetch(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  const std::vector<uint8_t> reply = fetchReply(big);
  ClientFetch* fetch = ClientFetchMake(big, reply.data(), static_cast<int64_t>(reply.size()));
  if (!fetch) {
    state.SkipWithError("client refused the request");
    return;
  }
  for (auto _ : state)
    if (ClientFetchUnpack(fetch) < 0) state.SkipWithError("unpack failed");
  if (ClientFetchValue(fetch, 1, kFetchRows - 1) != int64_t{kFetchRows - 1} * 6) state.SkipWithError("wrong value");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
  ClientFetchFree(fetch);
}
BENCHMARK(BM_CliUnpackFetch)->Arg(0)->Arg(1);

}  // namespace
