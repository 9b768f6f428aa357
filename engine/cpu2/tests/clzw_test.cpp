// The large-object LZW coder: the golden stream, round trips over every
// hash-size class and through CLEAR, a decoder written here from the stream
// format alone, and damaged streams.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cpu2/clob.h"

namespace {

struct Buffers {
  std::vector<uint8_t> stream;
  size_t at = 0;
  size_t piece = 7;  // reads come in small pieces, as from chunks
};

void Write(void* ctx, const uint8_t* p, uint32_t n) {
  auto* b = static_cast<Buffers*>(ctx);
  b->stream.insert(b->stream.end(), p, p + n);
}

uint32_t Read(void* ctx, uint8_t* p, uint32_t n) {
  auto* b = static_cast<Buffers*>(ctx);
  size_t k = std::min({static_cast<size_t>(n), b->piece, b->stream.size() - b->at});
  memcpy(p, b->stream.data() + b->at, k);
  b->at += k;
  return static_cast<uint32_t>(k);
}

std::unique_ptr<LGEN> NewLgen(Buffers* b) {
  auto g = std::make_unique<LGEN>();
  g->io = LzwIo{b, Write, Read};
  return g;
}

std::vector<uint8_t> Compress(LGEN* g, Buffers* b, const std::vector<uint8_t>& in) {
  b->stream.clear();
  b->at = 0;
  uint64_t n = lobs_lzw_compress(g, in.data(), in.size());
  EXPECT_EQ(n, b->stream.size());
  return b->stream;
}

std::vector<uint8_t> Decode(LGEN* g, Buffers* b, const std::vector<uint8_t>& stream, size_t outlen,
                            bool* damaged) {
  b->stream = stream;
  b->at = 0;
  std::vector<uint8_t> out(outlen + 1, 0xEE);
  uint64_t n = lobs_lzw_decode(g, out.data(), outlen, damaged);
  EXPECT_EQ(out[outlen], 0xEE);  // nothing past outlen
  out.resize(n);
  return out;
}

// A decoder from the stream format alone: code j of an epoch (since the
// start or a CLEAR) has the least width of 9 to 16 bits that holds 255 + j;
// codes fill blocks of w bytes, eight at a time, least significant bit
// first, and a width change or a CLEAR ends its block; strings as a table
// of byte strings.
std::vector<uint8_t> ModelDecode(const std::vector<uint8_t>& s, int* clears = nullptr) {
  size_t blockStart = 0;
  int inBlock = 0;
  uint32_t w = 9;
  uint64_t j = 0;
  auto width = [](uint64_t k) {
    uint32_t bits = 9;
    while (bits < 16 && 255 + k > (1u << bits) - 1) ++bits;
    return bits;
  };
  auto next = [&](uint32_t* code) {
    ++j;
    if (inBlock == 8) {
      blockStart += w;
      inBlock = 0;
    }
    if (width(j) != w) {
      if (inBlock) blockStart += w;
      inBlock = 0;
      w = width(j);
    }
    size_t bit = blockStart * 8 + static_cast<size_t>(inBlock) * w;
    if (bit + w > s.size() * 8) return false;
    uint32_t c = 0;
    for (uint32_t k = 0; k < w; ++k, ++bit) c |= static_cast<uint32_t>(s[bit / 8] >> (bit % 8) & 1) << k;
    ++inBlock;
    *code = c;
    return true;
  };
  std::vector<std::string> dict;
  auto reset = [&] {
    dict.assign(257, "");
    for (int b = 0; b < 256; ++b) dict[static_cast<size_t>(b)] = std::string(1, static_cast<char>(b));
  };
  reset();
  std::string out, prev;
  uint32_t code;
  bool first = true;
  while (next(&code)) {
    if (code == 256) {  // CLEAR: a new epoch in a new block
      if (clears) ++*clears;
      blockStart += w;
      inBlock = 0;
      w = 9;
      j = 0;
      reset();
      first = true;
      continue;
    }
    if (first) {
      prev = dict[code];
      out += prev;
      first = false;
      continue;
    }
    std::string cur = code < dict.size() ? dict[code] : prev + prev[0];
    out += cur;
    if (dict.size() < 65536) dict.push_back(prev + cur[0]);
    prev = cur;
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(r());
  return v;
}

// Words of a small vocabulary: text that compresses.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "column ", "store ", "keeps ", "values ", "in ",
                                "domains ", "and ", "tokens ", "of ", "bits\n"};
  std::mt19937 r(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = words[r() % 11];
    v.insert(v.end(), w, w + strlen(w));
  }
  v.resize(n);
  return v;
}

}  // namespace

TEST(Lzw, GoldenStreamOfOneRepeatedByte) {
  Buffers b;
  auto g = NewLgen(&b);
  std::vector<uint8_t> in(128, 0x41);
  std::vector<uint8_t> expected = {0x41, 0x02, 0x0a, 0x1c, 0x48, 0xb0, 0xa0, 0xc1, 0x83,
                                   0x08, 0x13, 0x2a, 0x5c, 0xc8, 0xb0, 0xa1, 0xc3, 0x83};
  EXPECT_EQ(Compress(g.get(), &b, in), expected);
  bool damaged = true;
  EXPECT_EQ(Decode(g.get(), &b, expected, 128, &damaged), in);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(ModelDecode(expected), in);
}

TEST(Lzw, RoundTripsAcrossSizeClassesWidthsAndClears) {
  Buffers b;
  auto g = NewLgen(&b);  // one state for every object, as in a session
  std::vector<size_t> sizes = {128, 129, 4095, 4096, 8191, 8192, 16383, 16384,
                               32767, 32768, 46999, 47000, 200000};
  uint32_t seed = 1;
  for (size_t n : sizes)
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> in = kind == 0   ? Random(n, seed++)
                                : kind == 1 ? Text(n, seed++)
                                            : std::vector<uint8_t>(n, static_cast<uint8_t>(seed++));
      std::vector<uint8_t> s = Compress(g.get(), &b, in);
      bool damaged = true;
      EXPECT_EQ(Decode(g.get(), &b, s, n, &damaged), in) << n << " kind " << kind;
      EXPECT_FALSE(damaged);
      EXPECT_EQ(ModelDecode(s), in) << n << " kind " << kind;
      if (kind == 1 && n >= 4096) {
        EXPECT_LT(s.size(), n / 2) << n;
      }
    }
  // Random bytes fill the table, the ratio falls and CLEAR restarts it; a
  // megabyte of one value makes the longest strings.
  int clears = 0;
  for (std::vector<uint8_t> in : {Random(1500000, 99), std::vector<uint8_t>(3 << 20, 0x5A)}) {
    std::vector<uint8_t> s = Compress(g.get(), &b, in);
    bool damaged = true;
    EXPECT_EQ(Decode(g.get(), &b, s, in.size(), &damaged), in);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(ModelDecode(s, &clears), in);
  }
  EXPECT_GT(clears, 0);
}

TEST(Lzw, ShortBuffersStopAtTheirLength) {
  Buffers b;
  auto g = NewLgen(&b);
  std::vector<uint8_t> in = Text(5000, 4);
  std::vector<uint8_t> s = Compress(g.get(), &b, in);
  bool damaged = true;
  for (size_t len : {size_t{0}, size_t{1}, size_t{100}, size_t{4999}, size_t{5000}}) {
    std::vector<uint8_t> out = Decode(g.get(), &b, s, len, &damaged);
    EXPECT_EQ(out, std::vector<uint8_t>(in.begin(), in.begin() + static_cast<long>(len)));
    EXPECT_FALSE(damaged);
  }
}

TEST(Lzw, DamagedStreamsReadBackShorterAndNeverStop) {
  Buffers b;
  auto g = NewLgen(&b);
  std::vector<uint8_t> in = Text(20000, 5);
  std::vector<uint8_t> s = Compress(g.get(), &b, in);
  bool damaged = false;

  // Cut short: the bytes up to the cut, no more.
  std::vector<uint8_t> cut(s.begin(), s.begin() + static_cast<long>(s.size() / 2));
  std::vector<uint8_t> out = Decode(g.get(), &b, cut, in.size(), &damaged);
  EXPECT_LT(out.size(), in.size());
  EXPECT_EQ(out, std::vector<uint8_t>(in.begin(), in.begin() + static_cast<long>(out.size())));

  // A second code far above the next free one.
  std::vector<uint8_t> bad = s;
  bad[1] |= 0xFE;
  bad[2] |= 0x03;
  out = Decode(g.get(), &b, bad, in.size(), &damaged);
  EXPECT_TRUE(damaged);
  EXPECT_EQ(out.size(), 1u);

  // A first code that is no byte.
  bad = s;
  bad[1] |= 0x01;
  out = Decode(g.get(), &b, bad, in.size(), &damaged);
  EXPECT_TRUE(damaged);
  EXPECT_TRUE(out.empty());

  // Random bytes: whatever they decode to, within the buffer.
  for (uint32_t seed = 0; seed < 50; ++seed) {
    out = Decode(g.get(), &b, Random(3000, seed), 10000, &damaged);
    EXPECT_LE(out.size(), 10000u);
  }
}
