// The data conversion library against hand-written copies of the same
// values: I4 to I4 and STR to STR (20 bytes) against memcpy, NUMERIC(18,2)
// to STR against snprintf of the digits with the point placed by hand, and
// UInt128ToDecimal of 38-digit magnitudes against an __int128 division loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/com/comimpl.h"
#include "platform/oledb/oledbconvert.h"
#include "platform/oledb/oledbnumeric.h"

namespace {

// Times conversions through an IDataConvert, and UInt128ToDecimal, each beside a plain loop doing
// the same work on the same input. The converter is created on the first call and kept for the
// process, so later calls pay only for the check of the static. Inputs are fixed or come from a
// fixed seed, which keeps runs comparable.
IDataConvert* Converter() {
  static IDataConvert* c = [] {
    IDataConvert* made = nullptr;
    OleDbCreateDataConvert(nullptr, nullptr, IID_IDataConvert, reinterpret_cast<void**>(&made));
    return made;
  }();
  return c;
}

void BM_ConvertI4(benchmark::State& state) {
  int32_t in = 123456, out = 0;
  DBLENGTH length;
  DBSTATUS status;
  for (auto _ : state) {
    Converter()->DataConvert(DBTYPE_I4, DBTYPE_I4, 4, &length, &in, &out, 4, DBSTATUS_S_OK, &status, 0, 0, 0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ConvertI4);

void BM_CopyI4(benchmark::State& state) {
  int32_t in = 123456, out = 0;
  for (auto _ : state) {
    // Makes the compiler assume that `in` may have changed; otherwise the copy could fold into a
    // constant.
    benchmark::DoNotOptimize(in);
    memcpy(&out, &in, 4);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CopyI4);

void BM_ConvertStr20(benchmark::State& state) {
  char in[21] = "abcdefghijklmnopqrst", out[32];
  DBLENGTH length;
  DBSTATUS status;
  for (auto _ : state) {
    // With DBDATACONVERT_LENGTHFROMNTS the source length is found from the terminator, which is
    // why the copy below runs strnlen in its loop.
    Converter()->DataConvert(DBTYPE_STR, DBTYPE_STR, 21, &length, in, out, sizeof out, DBSTATUS_S_OK, &status, 0, 0,
                             DBDATACONVERT_LENGTHFROMNTS);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ConvertStr20);

void BM_CopyStr20(benchmark::State& state) {
  char in[21] = "abcdefghijklmnopqrst", out[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(in);
    size_t n = strnlen(in, 21);
    memcpy(out, in, n);
    out[n] = 0;
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CopyStr20);

// 18 digits at scale 2, that is 1234567890123456.78, with the magnitude stored low byte first.
DB_NUMERIC Numeric182() {
  DB_NUMERIC n{18, 2, 1, {}};
  unsigned __int128 m = 123456789012345678ull;
  for (int i = 0; i < 16; ++i) n.val[i] = BYTE(m >> (8 * i));
  return n;
}

void BM_ConvertNumericToStr(benchmark::State& state) {
  DB_NUMERIC n = Numeric182();
  char out[64];
  DBLENGTH length;
  DBSTATUS status;
  for (auto _ : state) {
    Converter()->DataConvert(DBTYPE_NUMERIC, DBTYPE_STR, 19, &length, &n, out, sizeof out, DBSTATUS_S_OK, &status, 0,
                             0, 0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ConvertNumericToStr);

void BM_HandNumericToStr(benchmark::State& state) {
  DB_NUMERIC n = Numeric182();
  char out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    unsigned __int128 m = 0;
    // Starts at the highest byte, the reverse of how Numeric182 stored them.
    for (int i = 15; i >= 0; --i) m = m << 8 | n.val[i];
    // Dividing by 100 matches scale 2, and %02llu keeps a leading zero: a remainder of 5 prints as
    // "05". The casts lose nothing, since the magnitude has only 18 digits.
    unsigned long long whole = (unsigned long long)(m / 100), frac = (unsigned long long)(m % 100);
    snprintf(out, sizeof out, "%s%llu.%02llu", n.sign ? "" : "-", whole, frac);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_HandNumericToStr);

std::vector<unsigned __int128> Magnitudes() {
  // The fixed seed gives both benchmarks the same values. The limit 10^38 still fits in 128 bits
  // and keeps each value to at most 38 digits.
  std::mt19937_64 rng(7);
  unsigned __int128 limit = 1;
  for (int i = 0; i < 38; ++i) limit *= 10;
  std::vector<unsigned __int128> v(1024);
  for (auto& m : v) m = ((unsigned __int128)rng() << 64 | rng()) % limit;
  return v;
}

void BM_UInt128ToDecimal(benchmark::State& state) {
  auto mags = Magnitudes();
  char text[80];
  size_t i = 0;
  for (auto _ : state) {
    BYTE bytes[16];
    // The mask wraps the index and works only while the vector's size, 1024, is a power of two.
    memcpy(bytes, &mags[i++ & 1023], 16);
    benchmark::DoNotOptimize(UInt128ToDecimal(bytes, text));
  }
}
BENCHMARK(BM_UInt128ToDecimal);

void BM_Int128Division(benchmark::State& state) {
  auto mags = Magnitudes();
  char text[80];
  size_t i = 0;
  for (auto _ : state) {
    unsigned __int128 m = mags[i++ & 1023];
    int n = 0;
    char rev[48];
    // Tests after the division so that zero still yields one digit. Digits come out lowest first,
    // 120 as '0', '2', '1', hence the reversed copy below.
    do {
      rev[n++] = char('0' + int(m % 10));
      m /= 10;
    } while (m != 0);
    for (int k = 0; k < n; ++k) text[k] = rev[n - 1 - k];
    text[n] = 0;
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Int128Division);

}  // namespace
