// The connection manager's request decoder and reply packer against a
// hand-written walk of the same items with memcpy into a preallocated record.
//   decode: a 1 MiB load-data request, one multi-row area of 65,536 rows of
//           four 4-byte columns, values in place.
//   pack:   a block-fetch reply of 4,096 rows of INTEGER, BIGINT, DOUBLE and
//           VARCHAR(32), size pass and packing pass.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "server/comm/wire/cmwire.h"

namespace {

constexpr int kLoadRows = 65536;
constexpr int kLoadColumns = 4;
constexpr int kFetchRows = 4096;
constexpr int kVarLen = 32;
constexpr int kVarStride = (kVarLen + 3) & ~1;

struct Writer {
  std::vector<uint8_t> b;
  void n(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void align() { b.resize((b.size() + 7) & ~size_t{7}, 0); }
};

std::vector<uint64_t> loadPacket(int64_t* length) {
  Writer w;
  w.b.resize(10, 0);
  w.n(4, 2), w.n(10000, 2), w.n(10000, 2), w.n(39, 2), w.n(0, 8), w.n(0, 4), w.n(0xd6f1, 2), w.n(0, 2);
  for (int i = 0; i < 5; ++i) w.n(i == 3 ? 0xFFFFFFFF : 0, 4);
  w.n(0, 4), w.n(0, 4), w.n(0, 4), w.n(0, 4);
  for (int i = 0; i < 7; ++i) w.n(i == 5 ? 0x58 : 0, 1);
  w.n(7, 4), w.n(0, 2);
  w.b.resize(w.b.size() + 32, 0);
  w.b.resize(w.b.size() + 8, 0);
  w.n(kLoadRows, 4), w.n(kLoadColumns, 2), w.n(kLoadColumns, 2);
  for (int c = 0; c < kLoadColumns; ++c) w.n(c == 2 ? 15 : 2, 2), w.n(4, 4), w.n(0, 4);
  for (int c = 0; c < kLoadColumns; ++c) {
    w.align();
    for (int r = 0; r < kLoadRows; ++r) w.n(static_cast<uint32_t>(r * (c + 1)), 4);
  }
  uint32_t body = static_cast<uint32_t>(w.b.size() - 10);
  std::memcpy(w.b.data() + 2, &body, 4);
  *length = static_cast<int64_t>(w.b.size());
  std::vector<uint64_t> store(w.b.size() / 8 + 1);
  std::memcpy(store.data(), w.b.data(), w.b.size());
  return store;
}

void BM_DecodeLoadRequest(benchmark::State& state) {
  int64_t length;
  std::vector<uint64_t> packet = loadPacket(&length);
  std::vector<uint64_t> space(8192);
  auto* bytes = reinterpret_cast<uint8_t*>(packet.data());
  // The connection slot's record, reused from request to request.
  QueryValues q{};
  for (auto _ : state) {
    CmRequestWire wire;
    CmDecodeSpace room{reinterpret_cast<uint8_t*>(space.data()), 8 * 8192, 0, {}};
    if (DePkFixedPart(&q, &wire, bytes, length, 3) != 0 || unpackxputu_i(&q, &wire, &room) != 0)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(q.pstSqlda);
  }
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_DecodeLoadRequest);

// What a user of a fixed layout writes: the fixed part, the area's header and
// entries copied into a preallocated record, each column's values found in place.
struct FixedRecord {
  int16_t head[4];
  int64_t long1;
  int32_t notices;
  int16_t rc, integer1;
  int32_t presence[5], sizes[2], blocks[2];
  uint8_t controls[7];
  int32_t receipt;
  int16_t bulk;
  uint8_t filler[32];
  uint8_t id[8];
  int32_t rows;
  int16_t n, d;
  struct {
    int16_t type;
    int32_t len, ind;
    const uint8_t* data;
  } vars[kLoadColumns];
};

// The fixed part, the area's header and entries copied field by field; the
// bytes after the entries.
inline const uint8_t* copyFixed(const uint8_t* p, FixedRecord* r) {
  const uint8_t* at = p + 10;
  auto take = [&at](void* out, size_t n) {
    std::memcpy(out, at, n);
    at += n;
  };
  take(r->head, 8), take(&r->long1, 8), take(&r->notices, 4), take(&r->rc, 2), take(&r->integer1, 2);
  take(r->presence, 20), take(r->sizes, 8), take(r->blocks, 8), take(r->controls, 7), take(&r->receipt, 4);
  take(&r->bulk, 2), take(r->filler, 32), take(r->id, 8), take(&r->rows, 4), take(&r->n, 2), take(&r->d, 2);
  for (auto& v : r->vars) take(&v.type, 2), take(&v.len, 4), take(&v.ind, 4);
  return at;
}

void BM_DecodeLoadAnchor(benchmark::State& state) {
  int64_t length;
  std::vector<uint64_t> packet = loadPacket(&length);
  const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
  FixedRecord rec;
  for (auto _ : state) {
    const uint8_t* at = copyFixed(p, &rec);
    int64_t pos = at - p;
    for (auto& v : rec.vars) {
      pos = (pos + 7) & ~int64_t{7};
      if (pos + int64_t{rec.rows} * v.len > length) state.SkipWithError("short");
      v.data = p + pos;
      pos += int64_t{rec.rows} * v.len;
    }
    benchmark::DoNotOptimize(rec);
  }
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_DecodeLoadAnchor);

// The anchor plus the output the decoder hands on and the anchor does not
// make, written for this one request shape: the cleared communication area,
// the descriptor area (header and four whole entries) and the extents in the
// decode space, each column's value bytes found from its type. No general
// walk: the floor a decoder of this output can reach.
void BM_DecodeLoadOutputOnly(benchmark::State& state) {
  int64_t length;
  std::vector<uint64_t> packet = loadPacket(&length);
  const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
  std::vector<uint64_t> space(8192);
  FixedRecord rec;
  EngApiCA ca{};
  for (auto _ : state) {
    const uint8_t* at = copyFixed(p, &rec);
    std::memset(ca.acHardError, 0, sizeof ca.acHardError);
    ca.sNumber = ca.sMore = 0;
    ca.pszCommandFunction = nullptr;
    ca.lCommandFunctionCode = ca.lRowCount = ca.lTransactionActive = 0;
    auto* area = reinterpret_cast<sqlda*>(space.data());
    auto* extents = reinterpret_cast<CmValueExtent*>(reinterpret_cast<uint8_t*>(space.data()) + SQLDASIZE(kLoadColumns));
    std::memcpy(area->sqldaid, rec.id, 8);
    area->sqlabc = rec.rows;
    area->sqln = rec.n;
    area->sqld = rec.d;
    int64_t pos = at - p;
    for (int i = 0; i < kLoadColumns; ++i) {
      const auto& f = rec.vars[i];
      pos = (pos + 7) & ~int64_t{7};
      int64_t bytes;
      if (f.type == 5 || f.type == 8) bytes = int64_t{rec.rows} * (((f.len >> 9) & 0x7F) + 1);
      else if (f.type == 9 || f.type == 10) bytes = int64_t{rec.rows} * ((int64_t{f.len} + 3) & ~int64_t{1});
      else bytes = int64_t{rec.rows} * f.len;
      if (f.len < 0 || bytes > length - pos) state.SkipWithError("short");
      *sqlda_var(area, i) = sqlvar{0, f.type, f.len, reinterpret_cast<char*>(const_cast<uint8_t*>(p + pos)), nullptr,
                                   nullptr, 0};
      extents[i] = CmValueExtent{pos, bytes};
      pos += bytes;
    }
    benchmark::DoNotOptimize(rec);
    benchmark::DoNotOptimize(ca);
    benchmark::DoNotOptimize(space.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_DecodeLoadOutputOnly);

struct FetchReply {
  QueryValues q{};
  std::vector<uint64_t> area;
  std::vector<int32_t> ints;
  std::vector<int64_t> longs;
  std::vector<double> doubles;
  std::vector<uint8_t> texts;
  FetchReply() : area(64), ints(kFetchRows), longs(kFetchRows), doubles(kFetchRows), texts(kFetchRows * kVarStride) {
    auto* a = reinterpret_cast<sqlda*>(area.data());
    a->sqlabc = kFetchRows;
    a->sqln = a->sqld = 4;
    const int16_t types[4] = {2, 21, 3, 9};
    const int32_t lens[4] = {4, 8, 8, kVarLen};
    char* data[4] = {reinterpret_cast<char*>(ints.data()), reinterpret_cast<char*>(longs.data()),
                     reinterpret_cast<char*>(doubles.data()), reinterpret_cast<char*>(texts.data())};
    for (int i = 0; i < 4; ++i) {
      sqlvar* v = sqlda_var(a, i);
      v->sqltype = types[i];
      v->sqllen = lens[i];
      v->sqldata = data[i];
    }
    for (int r = 0; r < kFetchRows; ++r) {
      ints[r] = r;
      longs[r] = int64_t{r} << 20;
      doubles[r] = r * 0.5;
      int16_t len = static_cast<int16_t>(r % (kVarLen + 1));
      std::memcpy(&texts[static_cast<size_t>(r) * kVarStride], &len, 2);
      std::memset(&texts[static_cast<size_t>(r) * kVarStride + 2], 'a' + r % 26, len);
    }
    q.iCommand = 35;
    q.iReturnCode = 200;
    q.byControlSqlda2 = 0x53;
    q.pstSqlda2 = a;
  }
};

void BM_PackBlockFetchReply(benchmark::State& state) {
  FetchReply f;
  std::vector<uint64_t> buffer(1 << 17);
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t size = SizeForPacket(&f.q, 3, nullptr);
    bytes = PackReplyPacket(&f.q, 3, nullptr, reinterpret_cast<uint8_t*>(buffer.data()), size);
    if (bytes != size) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PackBlockFetchReply);

// The same bytes written by a loop that knows the layout: one memcpy per
// field, per fixed column and per text row (its length kept in range).
void BM_PackBlockFetchAnchor(benchmark::State& state) {
  FetchReply f;
  std::vector<uint64_t> buffer(1 << 17);
  auto* out = reinterpret_cast<uint8_t*>(buffer.data());
  const sqlda* a = f.q.pstSqlda2;
  int64_t bytes = 0;
  for (auto _ : state) {
    uint8_t* at = out;
    auto put = [&at](const void* p, size_t n) {
      std::memcpy(at, p, n);
      at += n;
    };
    auto align = [&at, out] {
      size_t pad = (8 - static_cast<size_t>(at - out) % 8) % 8;
      std::memset(at, 0, pad);
      at += pad;
    };
    std::memset(at, 0, 137);  // header, fixed part and communication area
    at += 137;
    put(a->sqldaid, 8), put(&a->sqlabc, 4), put(&a->sqln, 2), put(&a->sqld, 2);
    for (int i = 0; i < 4; ++i) {
      const sqlvar* v = sqlda_var(a, i);
      put(&v->sqlflags, 2), put(&v->sqltype, 2), put(&v->sqllen, 4);
      *at++ = 0;
    }
    for (int i = 0; i < 3; ++i) {
      const sqlvar* v = sqlda_var(a, i);
      align();
      put(v->sqldata, static_cast<size_t>(v->sqllen) * kFetchRows);
    }
    align();
    const char* rows = sqlda_var(a, 3)->sqldata;
    for (int r = 0; r < kFetchRows; ++r) {
      int16_t len;
      std::memcpy(&len, rows + r * kVarStride, 2);
      if (len < 0 || len > kVarLen) len = kVarLen;
      put(&len, 2);
      put(rows + r * kVarStride + 2, kVarStride - 2);
    }
    bytes = at - out;
    uint32_t body = static_cast<uint32_t>(bytes - 10);
    std::memcpy(out + 2, &body, 4);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PackBlockFetchAnchor);

}  // namespace
