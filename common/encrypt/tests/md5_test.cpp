// The key digest: golden digests pinned from an independent implementation,
// piecewise feeding, and the compression checked against OpenSSL's MD5 under
// RFC 1321's own finalisation.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "common/encrypt/wdbmd5.h"

namespace {

using namespace wdbmd5;

std::string hex(const uint8_t* d, int n) {
  std::string s;
  char t[3];
  for (int i = 0; i < n; i++) {
    snprintf(t, sizeof t, "%02x", d[i]);
    s += t;
  }
  return s;
}

std::vector<uint8_t> data(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 7 + 3);
  return v;
}

std::string digest(const std::vector<uint8_t>& in) {
  MD5_CTX c;
  MD5_open(&c);
  MD5_next(&c, in.data(), (uint32_t)in.size());
  uint8_t d[16];
  MD5_close(&c, d);
  return hex(d, 16);
}

// RFC 1321's own finalisation on our context (the 64-bit count after
// padding to 56 bytes), to compare the compression with OpenSSL.
std::string rfc_close(MD5_CTX* c) {
  uint64_t bits = c->count;
  uint32_t index = (c->count / 8) % 64;
  uint8_t pad[64] = {0x80};
  MD5_next(c, pad, index < 56 ? 56 - index : 120 - index);
  uint8_t len[8];
  for (int k = 0; k < 8; k++) len[k] = (uint8_t)(bits >> (8 * k));
  MD5_next(c, len, 8);
  uint8_t d[16];
  for (int w = 0; w < 4; w++)
    for (int k = 0; k < 4; k++) d[4 * w + k] = (uint8_t)(c->state[w] >> (8 * k));
  return hex(d, 16);
}

std::string evp_md5(const std::string& s) {
  uint8_t d[16];
  unsigned n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  return hex(d, 16);
}

TEST(KeyDigest, GoldenDigests) {
  // Byte i of an input of n bytes is i * 7 + 3; pinned once from an
  // independent implementation.
  struct Case {
    size_t n;
    const char* hex;
  } cases[] = {
      {0, "d41d8cd98f00b204e9800998ecf8427e"},   {3, "7eef749aeb6935d077c492d50fc0834c"},
      {55, "5f7f17e071e466b2881281c770fd88f8"},  {56, "9c5985c236aa2e8ff1f3ce3d6738cbfa"},
      {57, "11cad2be78f78c9f6d1476e665a2dbc7"},  {58, "3d24692b47a635a5da3f829a19480646"},
      {59, "dc2d9a748c094d6d9ff109c03a1dd9cc"},  {60, "c6c77106c6772dcdbfde7e9f6f1955b3"},
      {61, "a73a219ad36023b609bf62520f748658"},  {62, "fb65013453cc906677bb67aa8ef8554d"},
      {63, "6b1b68b2fb37b209f00aa700abf8cd21"},  {64, "6c9a9dc1f557e729a8947ac3aa26e851"},
      {119, "1d0d421f3ecee14aa206b2f1d427b966"}, {120, "73458d990d1476e9bc421afdb65dc6c2"},
      {121, "62552d87f2ab10b27ecc0c3522766c3b"}, {122, "74d7a2ae6daa8ea0abe7f7a283446947"},
      {123, "dfaff5ece80e4a32a45310a1ffa1cc73"}, {124, "bdea2d0655f04fede8e618779e85dc15"},
      {125, "85262a5f742442b47e0cf61843886273"}, {126, "b7a0af87c5c34dcce2bda8014efd62a4"},
      {127, "6c92a193e520741af6d198d79a0fb2e0"}, {128, "059398c8f906ea01c63be1e00857947c"},
  };
  for (const Case& c : cases) EXPECT_EQ(digest(data(c.n)), c.hex) << c.n;
  // A generated key's input: the text and the delimiter byte.
  std::string k = "CORVANE\xff";
  EXPECT_EQ(digest(std::vector<uint8_t>(k.begin(), k.end())), "f40b6f2d06243648cba408a8a6a9db0c");
  // Every non-empty input differs from standard MD5.
  EXPECT_NE(digest(data(3)), evp_md5(std::string((const char*)data(3).data(), 3)));
}

TEST(KeyDigest, PiecesAndCompressionAgainstOpenSSL) {
  const char* suite[] = {"", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                         "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  const char* rfc[] = {"d41d8cd98f00b204e9800998ecf8427e", "0cc175b9c0f1b6a831c399e269772661",
                       "900150983cd24fb0d6963f7d28e17f72", "f96b697d7cb7938d525a2f31aaf161d0",
                       "c3fcd3d76192e4007dfb496cca67e13b", "d174ab98d277d9f5a5611c2c9f419d9f",
                       "57edf4a22be3c955ac49da2e2107b67a"};
  for (int i = 0; i < 7; i++) {
    MD5_CTX c;
    MD5_open(&c);
    MD5_next(&c, suite[i], (uint32_t)strlen(suite[i]));
    EXPECT_EQ(rfc_close(&c), rfc[i]);
    EXPECT_EQ(evp_md5(suite[i]), rfc[i]);
  }
  std::mt19937 rng(5);
  for (int iter = 0; iter < 300; iter++) {
    std::string s(rng() % 700, 0);
    for (char& ch : s) ch = (char)rng();
    MD5_CTX whole, parts, rparts;
    MD5_open(&whole);
    MD5_open(&parts);
    MD5_open(&rparts);
    MD5_next(&whole, s.data(), (uint32_t)s.size());
    for (size_t at = 0; at < s.size();) {
      size_t n = std::min<size_t>(s.size() - at, rng() % 150);
      MD5_next(&parts, s.data() + at, (uint32_t)n);
      MD5_next(&rparts, s.data() + at, (uint32_t)n);
      at += n;
    }
    uint8_t d1[16], d2[16];
    MD5_close(&whole, d1);
    MD5_close(&parts, d2);
    ASSERT_EQ(hex(d1, 16), hex(d2, 16));
    ASSERT_EQ(rfc_close(&rparts), evp_md5(s));
  }
}

}  // namespace
