// The block codecs: round trips, the "PPM RC" fallback, pinned streams (made
// once by this implementation: no coded block from elsewhere exists to test
// against), the "RC1" coder's framing and model, damaged streams, the arena
// pool and the codec factory.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/kvfdcl.h"
#include "loader/kvfdcl/model.h"

namespace model_tests {

using namespace loader;

namespace {

// Decode uses this as its default output limit, so no input meant for a full round trip may be
// longer. The largest inputs, such as Tokens(4, 262144) with 4 * 262,144 = 1,048,576 bytes, fill
// it exactly.
constexpr int32_t kBlock = 1 << 20;
using Bytes = std::vector<uint8_t>;

// Holds the mode next to the bytes because the bytes alone do not say how to decode them: a
// decoder needs SetMode(mode) first when the encoder may have switched coders.
struct Coded {
  Bytes bytes;
  int32_t mode = 0;
  bool ok = false;
};

// Encodes into a buffer of twice the input so that incompressible input can
// still be decoded again.
Coded Encode(CAbstractCodec* c, const Bytes& in) {
  Coded r;
  // The fixed 1024 leaves room for framing when the input is empty or tiny, where twice the size
  // would be nothing or a few bytes.
  r.bytes.resize(2 * in.size() + 1024);
  CCodecStream out = CCodecStream::Output(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
  CCodecStream src = CCodecStream::Input(in.data(), static_cast<int32_t>(in.size()));
  r.ok = c->Encode(&out, &src);
  EXPECT_FALSE(out.Overflowed());
  r.bytes.resize(static_cast<size_t>(out.Length()));
  // Read after encoding, not before, because a "PPM RC" codec can change its mode while it codes
  // this very block.
  r.mode = c->GetMode();
  return r;
}

// Decodes into exactly one block; false when the codec reports damage.
bool Decode(CAbstractCodec* c, const Bytes& coded, Bytes* plain, int32_t limit = kBlock) {
  // The buffer is sized to the limit first and cut to the produced length afterwards, so a damaged
  // stream still leaves its partial output for the caller to measure.
  plain->assign(static_cast<size_t>(limit), 0);
  CCodecStream out = CCodecStream::Output(plain->data(), limit);
  CCodecStream src = CCodecStream::Input(coded.data(), static_cast<int32_t>(coded.size()));
  bool ok = c->Decode(&out, &src);
  EXPECT_LE(out.Length(), limit);
  plain->resize(static_cast<size_t>(out.Length()));
  return ok;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Words from a fixed vocabulary with a skewed choice: compressible text.
Bytes Text(size_t n, uint32_t seed = 7) {
  // The geometric pick favours the low indices, so "the " is the commonest word; a draw of 25 or
  // more wraps around through the modulo. The last word or number is cut off where the text
  // reaches n bytes.
  static const char* const kWords[] = {
      "the ", "column ", "of ", "values ", "and ", "a ", "block ", "is ", "sorted ",
      "token ", "file ", "domain ", "to ", "in ", "load ", "with ", "table. ", "key, ",
      "range ", "coder\n", "model ", "order ", "memory ", "stream ", "units "};
  std::mt19937 rng(seed);
  std::geometric_distribution<int> pick(0.18);
  Bytes b;
  while (b.size() < n) {
    const char* w = kWords[pick(rng) % 25];
    b.insert(b.end(), w, w + strlen(w));
    if (rng() % 17 == 0) {
      std::string num = std::to_string(rng() % 100000) + " ";
      b.insert(b.end(), num.begin(), num.end());
    }
  }
  b.resize(n);
  return b;
}

// Lines of 76 random base64 characters: 4,096 order-2 contexts of up to 64
// symbols each outgrow a 5 MiB arena.
Bytes Base64Text(size_t n) {
  const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  Bytes b;
  while (b.size() < n) {
    b.push_back(static_cast<uint8_t>(b64[rng() % 64]));
    // After 76 characters the size is 76 and a newline makes it 77; the next line fills up at 153,
    // and 153 % 77 is 76 again.
    if (b.size() % 77 == 76) b.push_back('\n');
  }
  b.resize(n);
  return b;
}

// Tokens of a low-cardinality column packed to width w, low byte first.
Bytes Tokens(int w, size_t count) {
  std::mt19937 rng(11 + w);
  // Width 4 is a case of its own because shifting a 32-bit value by 32 bits is undefined. For
  // width 1 the result is 255.
  uint32_t top = w == 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1;
  std::geometric_distribution<uint32_t> pick(0.05);
  Bytes b;
  uint32_t t = 1;
  for (size_t i = 0; i < count; ++i) {
    // A new token is drawn about one time in four, so values come in runs. The product wraps in 32
    // bits, the remainder is 0 to top - 1, and adding 1 gives 1 to top: a token is never zero and
    // fits its width.
    if (rng() % 4 == 0) t = 1 + static_cast<uint32_t>(pick(rng) * 2654435761u % top);
    for (int k = 0; k < w; ++k) b.push_back(static_cast<uint8_t>(t >> (8 * k)));
  }
  return b;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char x[4];
  for (uint8_t v : b) {
    snprintf(x, sizeof x, "%02x", v);
    s += x;
  }
  return s;
}

struct CodecName {
  const char* name;
  bool rcFirst;
};
[[maybe_unused]] void PrintTo(const CodecName& c, std::ostream* os) {
  *os << '"' << c.name << '"' << (c.rcFirst ? " RC first" : "");
}
const CodecName kCodecs[] = {{"PPM RC", false}, {"PPM RC", true}, {"PPM2,5", false},
                             {"PPM3,10", false}, {"", false},     {"RC1", false}};

// Gives 0 both for a codec that is not a CPPMD and for one without a model, so callers can ask it
// of any codec in the table.
int32_t Restarts(CAbstractCodec* c) {
  auto* p = dynamic_cast<CPPMD*>(c);
  return p && p->Model() ? p->Model()->Restarts() : 0;
}

}  // namespace

// Covers the edges of a block: nothing, one byte, a full block that compresses extremely well and
// one that does not compress. The token inputs vary the period of the data from 1 to 4 bytes.
std::vector<std::pair<std::string, Bytes>> RoundTripInputs() {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"zeros", Bytes(kBlock, 0)},
      {"random", RandomBytes(kBlock, 1)},
      {"text", Text(300000)},
  };
  for (int w = 1; w <= 4; ++w) inputs.push_back({"tokens " + std::to_string(w), Tokens(w, 262144)});
  std::mt19937 rng(5);
  for (int i = 0; i < 4; ++i) {
    // The last length gets kBlock - 5000 added to a value below 5000, so it comes close to a full
    // block but stays at most kBlock - 1.
    size_t n = rng() % 5000 + (i == 3 ? kBlock - 5000 : 0);
    inputs.push_back({"random length " + std::to_string(n), Text(n, 100 + i)});
  }
  return inputs;
}

class KVFCodecRoundTrip : public testing::TestWithParam<CodecName> {};

TEST_P(KVFCodecRoundTrip, DecodesWhatItEncoded) {
  const CodecName cn = GetParam();
  // One decoder serves all blocks below, while encoders are replaced between inputs. Whatever an
  // earlier block left in the decoder must therefore not affect the next one. It is created
  // without rcFirst and learns the coder from SetMode alone.
  auto dec = CreateCodecByName(cn.name, false, false, nullptr);
  ASSERT_TRUE(dec);
  {
    // every single byte value, each a block of its own, one encoder
    auto enc = CreateCodecByName(cn.name, cn.rcFirst, true, nullptr);
    for (int v = 0; v < 256; ++v) {
      Coded c = Encode(enc.get(), Bytes{static_cast<uint8_t>(v)});
      dec->SetMode(c.mode);
      Bytes plain;
      ASSERT_TRUE(Decode(dec.get(), c.bytes, &plain)) << v;
      ASSERT_EQ(plain, Bytes{static_cast<uint8_t>(v)});
    }
  }
  for (const auto& [what, in] : RoundTripInputs()) {
    SCOPED_TRACE(what);
    auto enc = CreateCodecByName(cn.name, cn.rcFirst, true, nullptr);
    Coded c = Encode(enc.get(), in);
    ASSERT_TRUE(c.ok);
    dec->SetMode(c.mode);
    Bytes plain;
    bool ok = Decode(dec.get(), c.bytes, &plain);
    // For such a stream only a mismatch is checked. Whether the decoder noticed the difference is
    // left open, so ok is not looked at. With "PPM2,5", for example, the encoder works in
    // 5,242,880 bytes and the decoder in 13,981,184.
    if (Restarts(enc.get())) {
      // a "PPMo,m" encoder that restarted its model: the decoder's larger
      // arena does not restart at the same symbol
      EXPECT_NE(plain, in);
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(plain.size(), in.size());
    EXPECT_TRUE(plain == in);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, KVFCodecRoundTrip, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<CodecName>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique. "PPM2,5" becomes PPM25, the empty
                           // name becomes Default, and the RcFirst suffix keeps the two "PPM RC"
                           // entries apart.
                           std::string n = info.param.name;
                           std::string out = n.empty() ? "Default" : "";
                           for (char ch : n)
                             if (isalnum(static_cast<unsigned char>(ch))) out += ch;
                           return out + (info.param.rcFirst ? "RcFirst" : "");
                         });

// Text goes first to show that the codec starts in mode 0, then a block of random bytes forces the
// switch. The order matters: after the switch the same text is coded in mode 1.
TEST(KVFCodec, PpmRcFallsBackToRcForGood) {
  Bytes random = RandomBytes(kBlock, 2);
  Bytes text = Text(200000);
  auto enc = CreateCodecByName("PPM RC", false, true, nullptr);
  Coded t = Encode(enc.get(), text);
  EXPECT_EQ(t.mode, 0);
  // The switch message is printed only at a raised verbosity, so the level goes up just for this
  // block and back to 0 before the remaining encodes.
  SetKVFVerbose(4);
  testing::internal::CaptureStdout();
  Coded r = Encode(enc.get(), random);
  std::string said = testing::internal::GetCapturedStdout();
  SetKVFVerbose(0);
  EXPECT_EQ(said, "Switch coder from PPMd to RC.\n");
  EXPECT_EQ(r.mode, 1);
  // the RC stream is the whole block coded again from its start
  auto rc1 = CreateCodecByName("RC1", false, true, nullptr);
  EXPECT_EQ(r.bytes, Encode(rc1.get(), random).bytes);
  // and the codec stays in RC mode for the next block
  EXPECT_EQ(Encode(enc.get(), text).mode, 1);

  auto dec = CreateCodecByName("PPM RC", false, false, nullptr);
  auto* inner = dynamic_cast<CPPMD*>(static_cast<CPPMDRC*>(dec.get())->Inner());
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Model()->ArenaSize(), 13981184u);  // the larger decoder arena
  Bytes plain;
  ASSERT_TRUE(Decode(dec.get(), t.bytes, &plain));
  EXPECT_TRUE(plain == text);
  // The same decoder that has just used its PPM model is moved to RC here, since the mode comes
  // from outside the stream.
  dec->SetMode(1);
  ASSERT_TRUE(Decode(dec.get(), r.bytes, &plain));
  EXPECT_TRUE(plain == random);
}

// Where the 5 MiB order-2 model runs out in a fixed text, and the coded
// bytes of small fixed inputs: a change to the unit accounting, the
// allocator or the coders moves them.
TEST(KVFCodec, PinnedStreams) {
  {
    Bytes text = Base64Text(kBlock);
    CPPMD2 c(2, 5, 0);
    ASSERT_TRUE(c.Init(true));
    Bytes out(2 * kBlock);
    CCodecStream o = CCodecStream::Output(out.data(), static_cast<int32_t>(out.size()));
    CCodecStream i = CCodecStream::Input(text.data(), static_cast<int32_t>(text.size()));
    // Encode returns true even though the model runs out of memory partway; RanOutOfMemory tells
    // the two endings apart. The input position then shows how far it got: 183,150 of 1,048,576
    // bytes.
    ASSERT_TRUE(c.Encode(&o, &i));
    EXPECT_TRUE(c.RanOutOfMemory());
    EXPECT_EQ(i.count, 183150);
  }
  const Bytes abra = {'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a'};
  Bytes ramp;
  // Squares modulo 251 give values from 0 to 250 in a pattern that repeats every 251 bytes, so the
  // 600 bytes hold a little over two periods without needing a random generator.
  for (int k = 0; k < 600; ++k) ramp.push_back(static_cast<uint8_t>(k * k % 251));
  struct Pin {
    const char* name;
    bool rcFirst;
    const Bytes* in;
    const char* hex;
  };
  const Bytes empty, words = Text(200, 3);
  const char* kRampOrder2 =
         "0004edfe69dc120bd681a9aec7302cb8d887d7fe940d2e656fd5625cab8b0dc0f4f46440e2eaa99e"
         "bb98488b446596d1631bb6dd5192a6fe40aab808ab7c4d6b327cf0412a41171314de349d2e576469"
         "18dae12ff8fa8aa12d4619d3701b05f0aae2751d20632df70b823fa15a96a7b766217cdf583c3133"
         "d88676708478a31f2883f6dd7af41ce5a58457f28a0a7bbffe2b7150c69b0a20a3443db638470916"
         "718c2f8056483d4ae4884dd7ac602757eeb682223d9db67ddabeafcef07671a3eda40adc5b1f31ae"
         "fb7f298f50ed55ce160a9daf785f5be29bf4d1e00e030cc6cd21b3e81f3115a385352b4571759da7"
         "2810be00394c2f70264a1034685f7d2e8121515cc5fa4a6a677ce000000000000000000000000000"
         "000000000000000000000000000000000183b559d200";
  // The RC streams can be checked by eye, as they end in their own length: the empty one is 6
  // bytes and ends in 000006, "abracadabra" takes 17 and ends in 000011, the ramp takes 570 and
  // ends in 00023a. RC1 and "PPM RC" with rcFirst must agree on "abracadabra".
  const Pin pins[] = {
      {"PPM RC", false, &empty,
         "ff00ff0000"},
      {"PPM RC", false, &abra,
         "61037c120ce513af492fb900"},
      {"PPM RC", false, &ramp, kRampOrder2},
      {"PPM RC", true, &abra,
         "006101ae6cc192a685ac9ffa5966000011"},
      {"PPM2,5", false, &ramp, kRampOrder2},  // the same model
      {"", false, &abra,
         "61037c120ce513af4ad8e300"},
      {"", false, &words,
         "73f26f2cd0442d05f9af06ab32085e8a4902e7c77df71373ab3485d23713b818d2a620420b1a855b"
         "0a4cba4b8044e705f3ba70d4f5771a3b3a05563c440cabafdcec7af26f9e75c95c22b39121dc22c49674742c00"},
      {"RC1", false, &empty,
         "00ff01000006"},
      {"RC1", false, &abra,
         "006101ae6cc192a685ac9ffa5966000011"},
      {"RC1", false, &ramp,
         "000001028085e5cfb391693b09f10a4dba67118d35c085a43966ade6c92dbe94842a9ff22c003a68"
         "423cd5b72f64612c8640698155d397ac15f1c3e81aa2a285f735afde1b13a91024fe7b3c2d16eb0b"
         "1c0f266ecf8c3d9a7cafd0f04a1d48e393ccf992fd5492749ae634ccbe1de5ea7051dda08c513d2c"
         "1d1f82cf4c6702d3a42ac845bae081fef63ade5e9dc3edeb705eff88c75e4b59593da064273681eb"
         "93c696055dc4721d567d5cb100b4014a27c6fc7e60370c62e7d987c5eb537ca1ec66485fa3a63a13"
         "3f50eccb9b2344cd324c26eaf92bd26b1a208f9e272e435b0b78ea72c79c3907a06fdcc41d3b1606"
         "04140f4d5c9da92f870fdb190c6402a04e7d5ee03e75f27d24f06f5c31f7a238ba81b0f277335b7c"
         "55c7fe414cf59f412dfcb4b47e1f9876ba047a710fb5057452584243272c577753b38dc84975909a"
         "ebcae344db65db0035a3e83fb9f00e73f692371230c480ca49fea7d468e8de8f82b006523dbf939e"
         "de6678bda667a08b8d4dd88104edfa0f8f8c8da0320f852d827dd6434e2e2eb90aea0b915071b531"
         "62ea8eff288fc30b6534d6e1d5ce9ec84d4131e32e97fcc9eaf1b3a3e257e2e34539a075d04c8ce3"
         "94aeaabb5c806f6a343cc4317309e9ede7a5d74cdd931b0fb707188919062e225ccf071699b9ea2f"
         "7ec5c15239e4fbde1792f6e01863cbfa7792d49ec32ece95b586008e8517cc71255de101dac962c2"
         "c26c685a89012b1074fb84409cb875ecff39046ee52f3574715e965e04dc26f9045bb220f02345bb"
         "2619ad025132bc00023a"},
  };
  for (const Pin& p : pins) {
    // A fresh encoder for each pin keeps the expected bytes independent of the order of the table.
    auto enc = CreateCodecByName(p.name, p.rcFirst, true, nullptr);
    EXPECT_EQ(Hex(Encode(enc.get(), *p.in).bytes), p.hex) << p.name << " " << p.in->size();
  }
}

TEST(KVFCodec, Rc1Framing) {
  auto enc = CreateCodecByName("RC1", false, true, nullptr);
  auto dec = CreateCodecByName("RC1", false, false, nullptr);
  std::mt19937 rng(3);
  for (size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{70000}}) {
    SCOPED_TRACE(n);
    Bytes in = Text(n, static_cast<uint32_t>(n));
    Bytes coded = Encode(enc.get(), in).bytes;
    // Six bytes is the size of the coded empty block, pinned above as 00ff01000006. The check also
    // guards the index len - 3 below.
    ASSERT_GE(coded.size(), 6u);
    EXPECT_EQ(coded[0], 0);  // the start character
    // the count bytes, high first: the stream's own length
    size_t len = coded.size();
    EXPECT_EQ(static_cast<size_t>(coded[len - 3]) << 16 | coded[len - 2] << 8 | coded[len - 1], len);
    Bytes plain;
    coded[0] = 0x5A;  // dropped by the decoder
    coded.insert(coded.end(), 50, 0xC3);  // nothing is read past the end symbol
    ASSERT_TRUE(Decode(dec.get(), coded, &plain));
    EXPECT_TRUE(plain == in);
  }
  // short blocks end in every state of the coder's tail: a carry into the
  // last byte, pending 0xFF bytes, the top byte rounded up or not
  for (int k = 0; k < 3000; ++k) {
    Bytes in = RandomBytes(rng() % 40, static_cast<uint32_t>(rng()));
    // The alphabet grows from 1 to 9 values as k advances: k = 0 leaves only zero bytes, k = 8
    // leaves 0 to 8. Together with lengths of 0 to 39 this varies how the final interval falls.
    for (auto& x : in) x = static_cast<uint8_t>(x % (1 + k % 9));
    Bytes coded = Encode(enc.get(), in).bytes, plain;
    size_t len = coded.size();
    // Two count bytes are enough here because blocks of at most 39 bytes code to far fewer than
    // 65,536.
    ASSERT_EQ(static_cast<size_t>(coded[len - 2]) << 8 | coded[len - 1], len);
    // The limit equals the plain size, so the decoder must still accept the end symbol when the
    // output is already full, even with a limit of 0 for an empty block.
    ASSERT_TRUE(Decode(dec.get(), coded, &plain, static_cast<int32_t>(in.size())));
    ASSERT_TRUE(plain == in) << k;
  }
}

// Drives the model directly and checks its fields at each rescale: the old counts move into the
// cumulative table, are halved, and the freed share is handed out over a longer interval.
TEST(KVFCodec, Rc1ModelRescales) {
  CQsModel m;
  m.Init(true);
  m.Reset();
  EXPECT_EQ(m.rescale, 36);  // 257 >> 4 | 2, doubled once by the reset
  std::mt19937 rng(4);
  std::vector<int32_t> intervals;
  while (intervals.size() < 16) {
    // Mostly symbols 0 to 2, with one draw in seven from the full range of 257, so a few counts
    // grow large while the others stay near their minimum.
    int32_t sym = static_cast<int32_t>(rng() % 7 == 0 ? rng() % 257 : rng() % 3);
    // Must be worked out before Update, which changes both fields. An interval has two parts, so
    // left running out with nextLeft still above zero is not yet a rescale.
    bool full = m.left <= 0 && m.nextLeft == 0;  // this update rescales
    // Copied because Update overwrites the counts in place, and both the new cumulative table and
    // the halved values are compared with the old ones.
    std::vector<uint32_t> before(m.newf.get(), m.newf.get() + CQsModel::kSymbols);
    m.Update(sym);
    if (!full) continue;
    intervals.push_back(m.rescale);
    uint32_t total = 0;
    for (int32_t i = 0; i < CQsModel::kSymbols; ++i) {
      ASSERT_EQ(m.cf[i + 1] - m.cf[i], before[i]) << i;
      // Setting the low bit keeps every count above zero: 1 becomes 1, 4 becomes 3 and 5 becomes
      // 3. A zero count would give its symbol an empty range that could not be coded.
      uint32_t halved = before[i] >> 1 | 1;
      // The symbol of this update is added after the halving, so it appears in the new counts but
      // not yet in the cumulative table.
      ASSERT_EQ(m.newf[i], halved + (i == sym ? m.incr : 0)) << i;
      total += halved;
    }
    // what the halving left is spread over the next interval
    EXPECT_EQ(total + m.incr * (m.rescale - m.nextLeft) + (m.incr + 1) * m.nextLeft, 1u << 18);
    // One less than the first part of the interval, because the update that rescaled has already
    // used a step.
    EXPECT_EQ(m.left, m.rescale - m.nextLeft - 1);
    for (int32_t k = 0; k < CQsModel::kSymbols; ++k) {
      // Both ends of each symbol's range must look up to that symbol, which catches an off-by-one
      // in the search.
      ASSERT_EQ(m.GetSymbol(m.cf[k]), k);
      ASSERT_EQ(m.GetSymbol(m.cf[k + 1] - 1), k);
    }
  }
  std::vector<int32_t> want;
  // The interval doubles from 72 up to 73,728 in eleven values; the next doubling, 147,456, is
  // capped at 131,072, which fills the other five.
  for (int32_t r = 72; want.size() < intervals.size(); r = std::min(r * 2, 1 << 17)) want.push_back(r);
  EXPECT_EQ(intervals, want);
}

TEST(KVFCodec, DamagedStreamsStopWithinTheLimit) {
  // The clock makes each run try other damage, so the seed is printed and repeated in the failure
  // message.
  uint32_t seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  printf("damaged-stream seed %u\n", seed);
  std::mt19937 rng(seed);
  Bytes text = Text(120000);
  const CodecName codecs[] = {{"PPM RC", false}, {"PPM RC", true}, {"PPM2,5", false}, {"RC1", false}};
  for (const CodecName& cn : codecs) {
    SCOPED_TRACE(std::string(cn.name) + (cn.rcFirst ? " rc" : ""));
    auto enc = CreateCodecByName(cn.name, cn.rcFirst, true, nullptr);
    Coded good = Encode(enc.get(), text);
    // The decoder is kept for all rounds, so it also has to start cleanly on a stream after
    // stopping in the middle of a damaged one.
    auto dec = CreateCodecByName(cn.name, false, false, nullptr);
    dec->SetMode(good.mode);
    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(700)) {
      Bytes bad;
      int kind = static_cast<int>(rng() % 3);
      // Kind 0 is pure noise, kind 1 overwrites one to three bytes of a good stream, and kind 2
      // cuts it to a shorter length, possibly to nothing.
      if (kind == 0) {
        bad = RandomBytes(rng() % 3000, static_cast<uint32_t>(rng()));
      } else {
        bad = good.bytes;
        if (kind == 1) {
          for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k)
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        } else {
          bad.resize(rng() % bad.size());
        }
      }
      // mostly a small limit, so that many rounds fit; now and then a block
      int32_t limit = rounds % 8 == 7 ? kBlock : 4096 + static_cast<int32_t>(rng() % 60000);
      Bytes plain;
      Decode(dec.get(), bad, &plain, limit);  // damage reported or not, it ends
      EXPECT_LE(plain.size(), static_cast<size_t>(limit)) << "seed " << seed;
      ++rounds;
    }
    // More than five rounds in 700 ms also bounds the time: a decoder that ran on long after the
    // damage would not get there.
    EXPECT_GT(rounds, 5);
  }
}

namespace {
std::atomic<int> g_Allocs{0};
std::atomic<bool> g_FailAllocs{false};
void* CountingAlloc(size_t n) {
  // A refused request is not counted, so g_Allocs holds only calls passed on to malloc.
  if (g_FailAllocs) return nullptr;
  ++g_Allocs;
  return malloc(n);
}
}  // namespace

TEST(KVFCodec, ArenaPool) {
  // The hook belongs to the whole process, hence the reset to nullptr at the end of the test.
  SetArenaAllocator(CountingAlloc);
  CDiffArraySizePool& pool = CDiffArraySizePool::Get();
  Bytes text = Text(20000);
  Coded coded;
  {
    auto a = CreateCodecByName("PPM4,3", false, true, nullptr);
    coded = Encode(a.get(), text);
    int afterFirst = g_Allocs;
    // Zero is allowed as well as one, since an earlier test in the same process may have left a
    // fitting arena in the pool.
    EXPECT_LE(afterFirst, 1);
    int pooled = pool.Count();
    a->Done();
    EXPECT_EQ(pool.Count(), pooled + 1);
    auto b = CreateCodecByName("PPM4,3", false, true, nullptr);
    EXPECT_EQ(g_Allocs, afterFirst);  // the same arena again
    EXPECT_EQ(pool.Count(), pooled);
    // The second encoder works in an arena full of the first one's data, so equal bytes show that
    // nothing left there influences the coding.
    EXPECT_EQ(Encode(b.get(), text).bytes, coded.bytes);
  }
  {
    // caller memory is worked in and never pooled
    Bytes mem(CPPMD::MemoryBytes(4, false) + 0);
    int allocs = g_Allocs, pooled = pool.Count();
    auto d = CreateCodecByName("PPM4,3", false, false, mem.data());
    Bytes plain;
    ASSERT_TRUE(Decode(d.get(), coded.bytes, &plain));
    EXPECT_TRUE(plain == text);
    d->Done();
    EXPECT_EQ(g_Allocs, allocs);
    EXPECT_EQ(pool.Count(), pooled);
  }
  {
    // "PPM RC" in caller memory until a switch to RC and back
    Bytes mem(CPPMD::MemoryBytes(5, false));
    auto d = CreateCodecByName("PPM RC", false, false, mem.data());
    auto* inner = static_cast<CPPMD*>(static_cast<CPPMDRC*>(d.get())->Inner());
    EXPECT_EQ(inner->Model()->ArenaSize(), 13981184u);
    int pooled = pool.Count();
    d->SetMode(1);
    EXPECT_EQ(pool.Count(), pooled);  // the caller's memory is not the pool's
    // Going back to PPM does not take up the caller's memory again: the codec gets an arena of its
    // own, which is why Done adds one to the pool below.
    d->SetMode(0);
    // An arena of that size left by an earlier codec of the process may
    // serve the switch: count from after it.
    const int32_t afterSwitch = pool.Count();
    inner = static_cast<CPPMD*>(static_cast<CPPMDRC*>(d.get())->Inner());
    ASSERT_TRUE(inner->Model()->HasArena());
    d->Done();
    EXPECT_EQ(pool.Count(), afterSwitch + 1);  // its own arena this time, given back
  }
  {
    g_FailAllocs = true;
    testing::internal::CaptureStderr();
    // No other test here asks for a 7 MiB encoder, so no pooled arena can stand in for the refused
    // allocation. The size in the message is 7 * 1,048,576 = 7,340,032 plus 256.
    auto f = CreateCodecByName("PPM4,7", false, true, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot allocate 7340288 bytes of memory\n");
    g_FailAllocs = false;
    // Creation still yields a codec when its arena is refused; the failure shows only when Encode
    // and Decode return false.
    ASSERT_TRUE(f);
    Bytes out(100), plain;
    CCodecStream o = CCodecStream::Output(out.data(), 100);
    CCodecStream i = CCodecStream::Input(text.data(), 100);
    EXPECT_FALSE(f->Encode(&o, &i));
    EXPECT_FALSE(Decode(f.get(), coded.bytes, &plain));
  }
  SetArenaAllocator(nullptr);
}

TEST(KVFCodec, CreateCodecByName) {
  struct Case {
    const char* name;
    bool rcFirst;
    const char* kind;  // "PPMD", "PPMRC", "RC", or null: refused
    int32_t order, mib, mode;
  };
  // Names match by prefix, so "RC1x" is taken as RC1. A null or empty name means order 3 with 10
  // MiB, sizes from 1 to 63 are the accepted range, and rcFirst changes only "PPM RC". The order
  // and size of RC rows are not compared.
  const Case cases[] = {
      {nullptr, false, "PPMD", 3, 10, 0}, {"", false, "PPMD", 3, 10, 0},
      {"PPM RC", false, "PPMRC", 2, 5, 0}, {"PPM RC", true, "PPMRC", 0, 0, 1},
      {"PPM RC and more", false, "PPMRC", 2, 5, 0}, {"PPM2,5", false, "PPMD", 2, 5, 0},
      {"PPM3,10", true, "PPMD", 3, 10, 0}, {"PPM9,63", false, "PPMD", 9, 63, 0},
      {"RC1", false, "RC", 0, 0, 0}, {"RC1x", false, "RC", 0, 0, 0},
      {"PPM2,64", false, nullptr, 0, 0, 0}, {"PPM2,0", false, nullptr, 0, 0, 0},
      {"PPM2", false, nullptr, 0, 0, 0}, {"PPMx,5", false, nullptr, 0, 0, 0},
      {"XYZ", false, nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    testing::internal::CaptureStderr();
    // decoders, so that no arena above the 63 MiB encoder's is taken
    auto codec = CreateCodecByName(c.name, c.rcFirst, c.mib == 63, nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    if (!c.kind) {
      EXPECT_FALSE(codec);
      EXPECT_NE(said.find("Undefined coder type"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->GetMode(), c.mode);
    std::string kind = dynamic_cast<CPPMDRC*>(codec.get()) ? "PPMRC"
                       : dynamic_cast<CPPMD*>(codec.get()) ? "PPMD"
                       : dynamic_cast<CRC*>(codec.get())   ? "RC"
                                                           : "?";
    EXPECT_EQ(kind, c.kind);
    CAbstractCodec* inner = codec.get();
    if (kind == "PPMRC") inner = static_cast<CPPMDRC*>(codec.get())->Inner();
    // Skipped when the codec, or the one inside a "PPM RC", is an RC coder, which has no order or
    // arena to compare.
    if (auto* p = dynamic_cast<CPPMD*>(inner)) {
      EXPECT_EQ(p->Order(), c.order);
      EXPECT_EQ(p->MiB(), c.mib);
      EXPECT_EQ(p->Model()->ArenaSize(), CPPMD::ArenaBytes(c.mib, c.mib == 63));
    }
  }
  // The decoder sizes follow eight thirds of the encoder's arena, rounded down to a multiple of
  // 256, plus 256. For 63 MiB, 66,060,288 * 8 / 3 is exactly 176,160,768, and the 256 is still
  // added.
  EXPECT_EQ(CPPMD::ArenaBytes(5, false), 13981184u);
  EXPECT_EQ(CPPMD::ArenaBytes(10, false), 27962112u);
  EXPECT_EQ(CPPMD::ArenaBytes(5, true), 5242880u);
  EXPECT_EQ(CPPMD::ArenaBytes(63, false), 176160768u + 256);
}

TEST(KVFCodec, CodecsOfManyThreadsShareThePool) {
  Bytes text = Text(30000);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        auto enc = CreateCodecByName(t % 2 ? "PPM RC" : "PPM2,3", false, true, nullptr);
        auto dec = CreateCodecByName(t % 2 ? "PPM RC" : "PPM2,3", false, false, nullptr);
        Bytes coded(kBlock), plain(kBlock);
        CCodecStream o = CCodecStream::Output(coded.data(), kBlock);
        CCodecStream i = CCodecStream::Input(text.data(), static_cast<int32_t>(text.size()));
        // The result is not checked here because a failed encode shows up in the comparison below.
        // No mode is passed on either, so the text has to stay compressible enough for "PPM RC" to
        // remain in mode 0.
        enc->Encode(&o, &i);
        CCodecStream p = CCodecStream::Output(plain.data(), kBlock);
        CCodecStream c = CCodecStream::Input(coded.data(), o.Length());
        if (!dec->Decode(&p, &c) || p.Length() != static_cast<int32_t>(text.size()) ||
            memcmp(plain.data(), text.data(), text.size()))
          ++wrong;
        // Done hands the arenas back each round, so the threads keep giving to and taking from the
        // pool at the same time.
        enc->Done();
        dec->Done();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

// Models that run out of memory again and again (gluing free blocks, taking
// units from the text area, restarting) decode in an arena of the same size.
TEST(KVFCodec, RestartingModelsDecodeInTheSameArena) {
  struct Case {
    int32_t order;
    uint32_t arena;
    Bytes in;
  };
  Bytes mixed = Text(100000, 9);
  Bytes rnd = RandomBytes(60000, 8);
  mixed.insert(mixed.end(), rnd.begin(), rnd.end());
  Bytes more = Base64Text(120000);
  mixed.insert(mixed.end(), more.begin(), more.end());
  // The arenas, 1 MiB and 1.5 MiB, are small enough for these inputs to cause at least two
  // restarts. The mixed input moves from words to noise to base64, so the model must adapt to new
  // statistics midway.
  const Case cases[] = {{2, 1u << 20, RandomBytes(200000, 6)},
                        {4, 1u << 20, mixed},
                        {8, 3u << 19, mixed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    CPPM enc(c.order, 0), dec(c.order, 0);
    ASSERT_TRUE(enc.StartSubAllocator(c.arena));
    ASSERT_TRUE(dec.StartSubAllocator(c.arena));
    Bytes coded(2 * c.in.size() + 64), plain(c.in.size());
    CCodecStream o = CCodecStream::Output(coded.data(), static_cast<int32_t>(coded.size()));
    CCodecStream i = CCodecStream::Input(c.in.data(), static_cast<int32_t>(c.in.size()));
    enc.EncodeFile(&o, &i);
    EXPECT_GT(enc.Restarts(), 1);
    CCodecStream p = CCodecStream::Output(plain.data(), static_cast<int32_t>(plain.size()));
    CCodecStream d = CCodecStream::Input(coded.data(), o.Length());
    EXPECT_TRUE(dec.DecodeFile(&p, &d));
    EXPECT_EQ(dec.Restarts(), enc.Restarts());
    EXPECT_EQ(p.Length(), static_cast<int32_t>(c.in.size()));
    EXPECT_TRUE(plain == c.in);
  }
}

}  // namespace model_tests
