// The diagnostics area against a plain record list: XResInitDiag of an area
// holding no condition (it runs before nearly every command) against a
// memset of a 64-byte header, and diagAddCond of a "0A000" condition with a
// Message text (the message reader answering from an unordered_map) with the
// reset that frees it, against appending one record of three std::string
// copies (SQLSTATE, message, text) to a std::vector and clearing it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/prs_request.h"
#include "server/jastrel/util/diagmng.h"

namespace {

const std::unordered_map<std::string, std::string> kMessages = {
    {"0A000", "Feature not supported"}, {"23500", "Unique constraint violated"}, {"42100", "Name not found"}};

void message(envblock*, const char* sqlstate, char* out, size_t size) {
  static const std::string none;
  auto it = kMessages.find(sqlstate);
  const std::string& m = it == kMessages.end() ? none : it->second;
  const size_t len = std::min(m.size(), size - 1);
  memcpy(out, m.data(), len);
  out[len] = '\0';
}
constexpr diagServices kReaders{message, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr char kText[] = "the cursor is not updatable";

// A request with its user's one-record area on the session heap.
struct Request {
  Request() {
    diagSetServices(&kReaders);
    diagStart(&r.env, 1);
  }
  ~Request() {
    diagSetServices(nullptr);
    r.user.pstDiag = nullptr;
  }
  PrsBenchRequest r;
  envblock& env = r.env;
  userctrl& user = r.user;
};

void BM_XResInitDiag_empty(benchmark::State& state) {
  Request r;
  for (auto _ : state) {
    XResInitDiag(&r.env);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_XResInitDiag_empty);

void BM_Anchor_memset(benchmark::State& state) {
  alignas(64) unsigned char header[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(header);
    memset(header, 0, sizeof header);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Anchor_memset);

void BM_diagAddCond(benchmark::State& state) {
  Request r;
  for (auto _ : state) {
    diagAddCond(&r.env, "0A000", diagObjectTypes::Message, 0, nullptr, nullptr, 0, kText);
    benchmark::DoNotOptimize(r.user.pstDiag->pstFirstCond->pszMessageText);
    XResInitDiag(&r.env);
  }
  if (r.user.pstDiag->sNumber != 0) state.SkipWithError("area not reset");
}
BENCHMARK(BM_diagAddCond);

struct Record {
  std::string sqlstate, message, text;
};

void BM_Anchor_vector(benchmark::State& state) {
  std::vector<Record> records;
  records.reserve(1);
  const std::string sqlstate = "0A000", msg = "Feature not supported", text = kText;
  for (auto _ : state) {
    records.push_back(Record{sqlstate, msg, text});
    benchmark::DoNotOptimize(records.back().message.data());
    records.clear();
  }
}
BENCHMARK(BM_Anchor_vector);

}  // namespace
