// The container's decode of a direct command (decode plus classification)
// against the codec's decode alone on the same packet.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"

namespace {

std::string select200() {
  std::string sql = "SELECT a, b, c FROM sales s JOIN region r ON s.region = r.id WHERE s.amount > 100";
  while (sql.size() < 200) sql += " AND s.flag <> 'x'";
  return sql.substr(0, 200);
}

struct Packet {
  uint8_t* bytes;
  int length;
};

Packet build() {
  QueryValues prev{};
  Packet p{nullptr, 0};
  std::string sql = select200();
  p.bytes = MsgBuildExecCommand(&p.length, sql.c_str(), &prev, 0, 3);
  return p;
}

void BM_SetClientMsg(benchmark::State& state) {
  Packet p = build();
  MsgCon* c = MsgConNew(3, 0);
  for (auto _ : state) {
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(p.length)));
    std::memcpy(copy, p.bytes, static_cast<size_t>(p.length));
    MsgConSetClientMsg(c, copy, p.length, 1);
    benchmark::DoNotOptimize(c->SqlType);
    MsgConClear(c);
  }
  MsgConFreeThis(c);
  std::free(p.bytes);
}
BENCHMARK(BM_SetClientMsg);

void BM_UnpackAnchor(benchmark::State& state) {
  Packet p = build();
  QueryValues qv;
  MsgHdr hdr;
  for (auto _ : state) {
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(p.length)));
    std::memcpy(copy, p.bytes, static_cast<size_t>(p.length));
    MsgUnpackQv(copy, static_cast<size_t>(p.length), &qv, &hdr, 0, nullptr, 0, 3);
    benchmark::DoNotOptimize(qv.pcString1);
    std::free(copy);
  }
  std::free(p.bytes);
}
BENCHMARK(BM_UnpackAnchor);

}  // namespace
