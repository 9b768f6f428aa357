// The client's fetch path without the network: one BLOCKFETCH reply of
// 4,096 rows (INTEGER, BIGINT, DOUBLE, DECIMAL(12,2), DATE, TIMESTAMP,
// VARCHAR(40), CHAR(8), one value in ten NULL) built once in memory,
// unpacked into the fetch buffer and served row by row with CliFetchRow,
// into a caller area of the same types or with every column as CHAR through
// the session's pictures; both byte orders. A memcpy of the reply bytes is
// timed alongside as context (counter "x_memcpy": times slower than it),
// and mallocs during the serving are counted ("allocs_per_row").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/malloc_count.h"
#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/wire_helpers.h"


namespace {

// The reply header, each column's indicators and values, the fetch buffer and the statement's row
// counters all use this one count, so a block is always exactly full.
constexpr int32_t kRows = 4096;

struct Column {
  int32_t type;
  int32_t len;
  int32_t charLen;  // width of the CHAR target
};
// The DECIMAL length holds the precision in its high byte and the scale in its low one: 12 * 256 +
// 2 = 3074 for DECIMAL(12,2). With text targets this length is replaced by the CHAR width.
const Column kColumns[] = {{CORVANE_TYPE_INTEGER, 4, 11},        {CORVANE_TYPE_BIGINT, 8, 20},
                           {CORVANE_TYPE_DOUBLE, 8, 22},         {CORVANE_TYPE_DECIMAL, 12 * 256 + 2, 15},
                           {CORVANE_TYPE_DATE, 12, 20},          {CORVANE_TYPE_TIMESTAMP, 28, 32},
                           {CORVANE_TYPE_VARCHAR, 40, 40},       {CORVANE_TYPE_CHAR, 8, 8}};
// Must equal the number of entries in kColumns: buildReply writes the column descriptions by
// walking the array, but the values by counting to this.
constexpr int32_t kColumnCount = 8;

// Column c is NULL in the rows whose last digit is c, since 7c + 3c is a multiple of ten: column 2
// in rows 2, 12, 22. With eight columns, rows ending in 8 or 9 have no NULL and each other row has
// exactly one.
bool isNull(int32_t row, int32_t column) { return (row * 7 + column * 3) % 10 == 0; }

// Writes the reply column by column: first all the descriptions, then for each column its
// indicators for all rows followed by its values for all rows. The unpacker has to find the same
// order and the same alignment steps.
std::vector<uint8_t> buildReply(bool big) {
  WireBuilder b = StartBlockFetchReply(big, kColumnCount, kRows);
  for (const Column& c : kColumns) b.u16(0).u16(c.type).u32(c.len).text("C");
  for (int32_t c = 0; c < kColumnCount; ++c) {
    b.align();
    // 0xFFFF is -1 as a 16-bit indicator and marks NULL. The value loop below still writes an
    // entry for a NULL row, so fixed-width columns keep their stride.
    for (int32_t r = 0; r < kRows; ++r) b.u16(isNull(r, c) ? 0xFFFF : 0);
    b.align();
    for (int32_t r = 0; r < kRows; ++r) {
      switch (kColumns[c].type) {
        // Negative up to row 135 (135 * 37 - 5000 = -5), so both signs are covered; the cast keeps
        // the two's complement bits.
        case CORVANE_TYPE_INTEGER: b.u32(static_cast<uint32_t>(r * 37 - 5000)); break;
        case CORVANE_TYPE_BIGINT: b.u64(static_cast<uint64_t>(r) * 1000003ULL); break;
        case CORVANE_TYPE_DOUBLE: {
          double d = r * 1.25 - 17.5;
          uint64_t bits;
          // The bits go through an integer so that the double is written by the same 64-bit writer
          // as BIGINT.
          std::memcpy(&bits, &d, 8);
          b.u64(bits);
          break;
        }
        case CORVANE_TYPE_DECIMAL: {
          uint8_t packed[16] = {};
          std::string text = std::to_string(r * 13) + "." + std::to_string(r % 100);
          CliTextToPacked(text.c_str(), kColumns[c].len, packed);
          // Twelve digits and a sign take 13 half-bytes, so the packed value fills 7 bytes of the
          // larger scratch array.
          b.raw(std::vector<uint8_t>(packed, packed + 7));
          break;
        }
        // Days stop at 28, so each month gets a valid date: row 40 gives 2015-05-13.
        case CORVANE_TYPE_DATE: b.u16(2000 + r % 25).u16(1 + r % 12).u16(1 + r % 28); break;
        case CORVANE_TYPE_TIMESTAMP:
          // The year, five one-byte parts and a zero byte make 8 bytes, then the fraction takes 4:
          // 12 bytes per value.
          b.u16(2020).u8(1 + r % 12).u8(1 + r % 28).u8(r % 24).u8(r % 60).u8(r % 60).u8(0).u32(r * 11);
          break;
        case CORVANE_TYPE_VARCHAR: {
          // Only the used bytes are written, so the rows differ in length: a NULL takes 2 bytes,
          // "customer name 11" takes 18. A value's place is known only by walking the ones before
          // it.
          if (isNull(r, c)) {
            b.u16(0);
            break;
          }
          std::string text = "customer name " + std::to_string(r);
          b.u16(text.size()).raw(std::vector<uint8_t>(text.begin(), text.end()));
          break;
        }
        default: b.raw({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}); break;
      }
    }
  }
  return b.finish(4);
}

// A session that has just received the reply, a statement whose fetch
// buffer takes it, and the caller's one-row area.
struct Fixture {
  CliSession session{};
  CliStatement statement;
  std::vector<uint8_t> reply;
  sqlda* target = nullptr;
  std::vector<std::vector<uint8_t>> targetData;
  // Sized before any sqlind is taken from it; growing it later would leave those pointers
  // dangling.
  std::vector<int32_t> targetIndicators = std::vector<int32_t>(kColumnCount);
  engapica ca{};

  // Sets up by hand what a login and a prepare would leave behind. session.packet borrows the
  // storage of reply, and target is a raw pointer freed by the destructor, so a Fixture must not
  // be copied.
  Fixture(bool big, bool asText) : reply(buildReply(big)) {
    session.ProtocolVersion = 4;
    session.bBigEndian = big;
    session.LongSize = 8;
    session.ServerType = 1;
    session.ServerVersion[0] = 4;
    // No connection exists; every row has to come from the packet already in memory.
    session.Connection.Socket = -1;
    session.packet = reply.data();
    session.packetSize = static_cast<int32_t>(reply.size());
    session.ReplyLength = session.packetSize;
    CliDatePictureSet(&session.stDatePicture, "iso");
    CliTimePictureSet(&session.stTimePicture, "iso");
    CliDecimalPictureSet(&session.stDecimalPicture, "system");
    statement.QueryID = 5;
    statement.Output = CliSqldaAlloc(kColumnCount);
    statement.Output->sqld = kColumnCount;
    target = CliSqldaAlloc(kColumnCount);
    target->sqld = kColumnCount;
    for (int32_t i = 0; i < kColumnCount; ++i) {
      statement.Output->sqlvar[i].sqltype = kColumns[i].type;
      statement.Output->sqlvar[i].sqllen = kColumns[i].len;
      sqlvar* t = &target->sqlvar[i];
      t->sqltype = asText ? CORVANE_TYPE_CHAR : kColumns[i].type;
      t->sqllen = asText ? kColumns[i].charLen : kColumns[i].len;
      targetData.emplace_back(static_cast<size_t>(CliRowElementSize(t->sqltype, t->sqllen)));
      // Stays valid when targetData grows, because moving an inner vector keeps its heap buffer.
      t->sqldata = targetData.back().data();
      t->sqlind = &targetIndicators[static_cast<size_t>(i)];
    }
    // Has to follow the loop above, since the buffer is allocated from the column types and
    // lengths filled in there.
    CliRowBufferAlloc(&ca, statement.Output, kRows);
  }
  // The target's data areas belong to targetData, not to the descriptor. Output is cleared so that
  // the statement holds no freed pointer when it is destroyed afterwards.
  ~Fixture() {
    CliSqldaFree(statement.Output, 1);
    statement.Output = nullptr;
    CliSqldaFree(target, 0);
  }
  // Unpacks the whole block and rewinds the statement, so that serve can start at the first row in
  // every iteration. It succeeds only if the unpacker consumed exactly ReplyLength bytes and
  // reported kRows rows.
  bool unpack() {
    CliQueryValues q{};
    q.Command = EngApiBlockfetchCmd;
    q.Integer1 = kRows;
    q.sqlda2 = statement.Output;
    // Carries the row count in both directions: the rows there is room for going in, the rows
    // unpacked coming out, as read back below.
    statement.Output->sqlrows = kRows;
    CliPrepareRequest(&ca, &session, &q);
    if (CliUnpackReply(&ca, &session, &statement, &q) != session.ReplyLength) return false;
    statement.RowsFetched = kRows;
    statement.TotalRows = kRows;
    statement.RowsInBuffer = statement.Output->sqlrows;
    statement.CurrentRow = 0;
    return statement.RowsInBuffer == kRows;
  }
  // Serves every row: false on any failure.
  bool serve() {
    for (int32_t r = 0; r < kRows; ++r)
      if (CliFetchRow(&ca, &session, &statement, target, 0, 0) != 0) return false;
    // One call more than there are rows must answer 100, the end of the data; any other code
    // counts as a failure.
    return CliFetchRow(&ca, &session, &statement, target, 0, 0) == 100;
  }
};

// Mean time of one copy over 64 rounds. The vector's constructor has already written the
// destination, so its first page touches fall outside the clock.
double memcpySeconds(const std::vector<uint8_t>& reply) {
  std::vector<uint8_t> copy(reply.size());
  auto start = Clock::now();
  constexpr int kRounds = 64;
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(copy.data(), reply.data(), reply.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  return secs(start, Clock::now()) / kRounds;
}

// Times unpacking and serving together, but counts allocations for the serving alone. The fixture
// and the memcpy reference are made before the loop and cost no measured time.
void runFetch(benchmark::State& state, bool asText) {
  bool big = state.range(0) != 0;
  Fixture f(big, asText);
  double copySeconds = memcpySeconds(f.reply);
  uint64_t mallocs = 0;
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!f.unpack()) {
      state.SkipWithError(f.ca.szError);
      return;
    }
    // Read after the unpack, so that whatever the unpacker allocates is left out of
    // allocs_per_row.
    uint64_t before = gMallocs.load(std::memory_order_relaxed);
    if (!f.serve()) {
      state.SkipWithError(f.ca.szError);
      return;
    }
    mallocs += gMallocs.load(std::memory_order_relaxed) - before;
    double elapsed = secs(start, Clock::now());
    total += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["allocs_per_row"] = static_cast<double>(mallocs) / (static_cast<double>(state.iterations()) * kRows);
  // Mean iteration time over the time of one copy: 600 microseconds against 20 would show as 30.
  state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / copySeconds;
  state.SetLabel(big ? "big-endian" : "little-endian");
}

void BM_FetchSameTypes(benchmark::State& state) { runFetch(state, false); }
void BM_FetchAsChar(benchmark::State& state) { runFetch(state, true); }

// Argument 0 is the little-endian reply, 1 the big-endian one. UseManualTime is needed for the
// times given to SetIterationTime to be the ones reported.
BENCHMARK(BM_FetchSameTypes)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchAsChar)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
