// Broken and hostile replies: every golden reply cut at every length, its
// length, count and presence fields set to edge values, and seeded random
// byte changes. Each run must end in success or a negative code, with the
// sanitizers watching every read and write. The long run (label "long")
// takes its seed from CORVANE_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "client/tests/wire_cases.h"

namespace {

void expectSane(ReplyCall* c, const std::vector<uint8_t>& bytes, const char* what, size_t detail) {
  int32_t r = c->run(bytes);
  EXPECT_TRUE(r < 0 || r <= static_cast<int32_t>(bytes.size())) << what << " " << detail << " gave " << r;
}

// Offsets of the fixed part's size, count and presence fields (protocol 3 and 4).
const size_t kFields[] = {2, 30, 32, 34, 38, 42, 46, 50, 54, 58, 76};

#ifndef CLIENT_LONG_RUN

TEST(WireFuzz, TruncatedRepliesAtEveryLength) {
  for (auto& c : AllGoldenCalls()) {
    for (size_t n = 0; n < c->reply.size(); ++n) {
      std::vector<uint8_t> cut(c->reply.begin(), c->reply.begin() + n);
      expectSane(c.get(), cut, "cut at", n);
    }
  }
}

TEST(WireFuzz, EdgeValuesInLengthCountAndPresenceFields) {
  const uint64_t values[] = {0, 1, 0x7F, 0xFF, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 1000000};
  for (auto& c : AllGoldenCalls()) {
    std::vector<size_t> offsets(std::begin(kFields), std::end(kFields));
    // The descriptor area's row and entry counts, wherever the area starts.
    for (size_t at = 115; at + 16 <= c->reply.size(); ++at) {
      if (std::all_of(c->reply.begin() + at, c->reply.begin() + at + 8, [](uint8_t b) { return b == 0; }) &&
          offsets.size() < 16) {
        offsets.push_back(at + 8);
        offsets.push_back(at + 14);
      }
    }
    bool big = c->t->bBigEndian;
    for (size_t at : offsets) {
      for (uint64_t v : values) {
        for (int width : {2, 4}) {
          if (at + width > c->reply.size()) continue;
          std::vector<uint8_t> bytes = c->reply;
          for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * (big ? width - 1 - i : i)));
          expectSane(c.get(), bytes, "field at", at);
        }
      }
    }
  }
}

TEST(WireFuzz, SeededRandomChanges) {
  std::mt19937 random(20261217);
  auto calls = AllGoldenCalls();
  for (int run = 0; run < 10000; ++run) {
    ReplyCall* c = calls[run % calls.size()].get();
    std::vector<uint8_t> bytes = c->reply;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) bytes[10 + random() % (bytes.size() - 10)] = static_cast<uint8_t>(random());
    expectSane(c, bytes, "run", run);
  }
}

#else

TEST(WireFuzzLong, SeededRandomChanges) {
  const char* on = getenv("CORVANE_LONG");
  if (!on || !*on) GTEST_SKIP() << "set CORVANE_LONG=1";
  const char* seedText = getenv("CORVANE_SEED");
  uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 1;
  std::mt19937 random(seed);
  auto calls = AllGoldenCalls();
  for (int run = 0; run < 2000000; ++run) {
    ReplyCall* c = calls[run % calls.size()].get();
    std::vector<uint8_t> bytes = c->reply;
    int changes = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    expectSane(c, bytes, "seed/run", run);
  }
}

#endif

}  // namespace
