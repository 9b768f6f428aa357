// Phonetic codes: the rule examples, packed codes, and any byte string into
// 5-byte buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/str2/scheck.h"

namespace {

// The result only points into s, so s must outlive it; that is why the tests keep a named string
// instead of passing a temporary. The length travels with the pointer, so zero bytes inside s
// still count.
VSVAL V(const std::string& s) { return VSVAL{(const uint8_t*)s.data(), (uint32_t)s.size()}; }

TEST(Phonetic, Examples) {
  struct {
    const char* value;
    const char* primary;
    // Empty when the value has no alternate code. A space is a real code character: "Raj" gives "R
    // ", length 2.
    const char* alternate;
  } cases[] = {
      {"Smith", "SM0", "XMT"},        {"Schmidt", "XMT", "SMT"},     {"Caesar", "SSR", ""},
      {"Xavier", "SF", "SFR"},        {"Jankelowicz", "JNKL", "ANKL"}, {"Thumb", "0M", "TM"},
      {"Rogier", "RJ", "RJR"},        {"Gallegos", "KLKS", "K KS"},  {"Raj", "RJ", "R "},
      {"Get", "KT", ""},              {"Biggest", "PKST", ""},       {"Charisma", "KRSM", ""},
      {"McCh", "MK", ""},             {"Gallea", "KL", "K "},        {"1234", "", ""},
      {"Thompson", "TMPS", ""},       {"", "", ""},                  {"smith", "SM0", "XMT"},
      {"Jose", "JS", "HS"},           {"Jose Garcia", "HSKR", ""},   {"Rogier x", "RJRK", ""},
      {"Van Ach", "FNK", ""},         {"Bach", "PK", ""},            {"Czerny", "SRN", "XRN"},
  };
  for (auto& c : cases) {
    char p[STR_CODE_LEN], a[STR_CODE_LEN];
    std::string v = c.value;
    VSVAL val = V(v);
    // The return value is the alternate's length, not the primary's: 3 for "Smith" (XMT), 0 for
    // "Get".
    int n = str_encode1(p, a, &val);
    EXPECT_STREQ(p, c.primary) << c.value;
    EXPECT_STREQ(a, c.alternate) << c.value;
    EXPECT_EQ(n, (int)strlen(c.alternate)) << c.value;
  }
}

TEST(Phonetic, PackedCodes) {
  struct {
    const char* value;
    // The primary code, first character in the highest byte, zero bytes after a short one: KT
    // becomes 4B 54 00 00. The character 0 packs as 51, not its ASCII 30, so SM0 becomes 53 4D 51
    // 00.
    uint32_t packed;
  } cases[] = {{"Smith", 0x534D5100u}, {"Thompson", 0x544D5053u}, {"1234", 0}, {"", 0}, {"Get", 0x4B540000u}};
  for (auto& c : cases) {
    std::string v = c.value;
    VSVAL val = V(v);
    EXPECT_EQ(str_encode(&val), c.packed) << c.value;
  }
}

// Any bytes, up to 1 MiB, into heap buffers of exactly 5 bytes: at most four
// characters each, nothing written past them (sanitizers).
TEST(Phonetic, AnyBytesFitFiveByteBuffers) {
  // The fixed seed makes a failing value reproducible.
  std::mt19937 g(8);
  std::vector<std::string> values = {"SCH" + std::string(300000, 'W'), std::string(1 << 20, 'W'),
                                     "SCHW" + std::string(1000, 'J')};
  const char alpha[] = "ACEGHIJLMNORSTUWXYZ ";
  for (int i = 0; i < 400; i++) {
    size_t len = i < 6 ? (size_t)(g() % (1 << 20)) : (size_t)(g() % 64);
    std::string s(len, ' ');
    // About two thirds of the bytes come from alpha, without its terminator; the rest can be any
    // byte, zero included.
    for (char& c : s) c = g() % 3 ? alpha[g() % (sizeof alpha - 1)] : (char)(g() % 256);
    values.push_back(s);
  }
  for (const std::string& s : values) {
    std::vector<char> p(STR_CODE_LEN), a(STR_CODE_LEN);
    VSVAL val = V(s);
    int n = str_encode1(p.data(), a.data(), &val);
    // strlen also relies on the terminator: four characters plus the zero fill the buffer exactly.
    ASSERT_LE(strlen(p.data()), 4u);
    ASSERT_LE(strlen(a.data()), 4u);
    ASSERT_EQ(n, (int)strlen(a.data()));
    // the primary code does not depend on whether an alternate is built
    std::vector<char> p2(STR_CODE_LEN);
    str_encode1(p2.data(), nullptr, &val);
    ASSERT_STREQ(p2.data(), p.data());
  }
}

}  // namespace
