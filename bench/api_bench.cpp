// Ten client parameters (integers of 4 and 8 bytes, double, decimal(15,2),
// char(20), varchar(40), date, time, timestamp, binary) converted into their
// input slots by utlConvertHost, against a hand-written copy of the same
// values: memcpy, the 4-byte integer widened, the decimal through the same
// packed-decimal text calls, the character values padded and terminated.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int kParams = 10;

struct Params {
  int32_t i4 = 42;
  int64_t i8 = 5000000000;
  double d = 3.25;
  uint8_t dec[8] = {};
  char ch[20];
  char vc[2 + 40];
  char date[6];
  char time[3];
  char ts[12];
  char bin[8 + 16];
  sqlvar vars[kParams] = {};
  WdbDataType targets[kParams] = {integerT,   integerT, double_floatT, decimalT | 0x0F02, characterT | 20,
                                  varcharT | 40, dateT, timeT,      timestampT,          binaryT | 16};
  std::vector<int64_t> offsets;
  std::vector<char> slots;
  Params() {
    xstodec("12345.67", xdeclen(15, 2), dec);
    memcpy(ch, "ABCDEFGHIJKLMNOPQRST", 20);
    memcpy(date, "\xE8\x07\x01\x00\x1F\x00", 6);
    memcpy(time, "\x0C\x1E\x0F", 3);
    memcpy(ts, "\xE8\x07\x01\x1F\x0C\x1E\x0F\x00\x00\x00\x00\x00", 12);
    // Network form: a 2-byte varchar length, binary data behind their length.
    const int16_t n = 26;
    memcpy(vc, &n, 2);
    memcpy(vc + 2, "abcdefghijklmnopqrstuvwxyz", 26);
    const int64_t blen = 16;
    memcpy(bin, &blen, 8);
    memset(bin + 8, 0x5A, 16);
    const struct {
      int16_t type;
      int32_t len;
      void* data;
    } v[kParams] = {{2, 4, &i4},   {2, 8, &i8},  {3, 8, &d},   {8, 0x0F02, dec}, {6, 20, ch},
                    {9, 40, vc},   {4, 6, date}, {7, 3, time}, {11, 12, ts},     {23, 16, bin}};
    int64_t off = 0;
    for (int i = 0; i < kParams; i++) {
      vars[i].sqltype = v[i].type;
      vars[i].sqllen = v[i].len;
      vars[i].sqldata = static_cast<char*>(v[i].data);
      offsets.push_back(off);
      off += (expSlotSize(targets[i]) + 7) & ~int64_t{7};
    }
    slots.assign(static_cast<size_t>(off), 0);
  }
};

void BM_ConvertHost(benchmark::State& state) {
  Params p;
  envblock env{};  // the conversion reads the context's error word only
  for (auto _ : state) {
    for (int i = 0; i < kParams; i++)
      benchmark::DoNotOptimize(utlConvertHost(&env, &p.vars[i], p.slots.data() + p.offsets[i], p.targets[i], 1));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertHost);

void BM_ConvertAnchor(benchmark::State& state) {
  Params p;
  for (auto _ : state) {
    char* s = p.slots.data();
    auto slot = [&](int i) {
      char* at = s + p.offsets[static_cast<size_t>(i)];
      memset(at, 0, 8);
      return at + 8;
    };
    const int64_t wide = p.i4;
    memcpy(slot(0), &wide, 8);
    memcpy(slot(1), &p.i8, 8);
    memcpy(slot(2), &p.d, 8);
    char text[XDEC_MAXPREC + 8];
    uint8_t dec[WDB_DECIMAL_BYTES] = {};
    xdectos(p.dec, xdeclen(15, 2), text);
    xstodec(text, xdeclen(15, 2), dec);
    memcpy(slot(3), dec, sizeof dec);
    char* c = slot(4);
    memcpy(c, p.ch, 20);
    c[20] = 0;
    int16_t n16;
    memcpy(&n16, p.vc, 2);
    const int32_t n = n16;
    char* v = slot(5);
    memcpy(v, &n, 4);
    memcpy(v + 4, p.vc + 2, static_cast<size_t>(n));
    v[4 + n] = 0;
    memcpy(slot(6), p.date, 6);
    memcpy(slot(7), p.time, 3);
    memcpy(slot(8), p.ts, 12);
    char* b = slot(9);
    const char* data = p.bin + 8;
    memcpy(b, p.bin, 8);
    memcpy(b + 8, &data, 8);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertAnchor);

}  // namespace
