// The password scrambler: round trips at every size without touching a byte
// after the data, key rules, the byte-swapped variant, golden blocks of the
// wire and the catalog, and the connection tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/encrypt/wdbencrypt.h"

namespace {

std::string hex(const char* d, size_t n) {
  std::string s;
  char t[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(t, sizeof t, "%02x", (uint8_t)d[i]);
    s += t;
  }
  return s;
}

const char kToken[] = "QWERTZUIOPASDFGH";
const char kConn[] = "CORV1";

TEST(Scrambler, EverySizeRoundTripsInsideItsBytes) {
  WdbEncryptPermute keys = WdbLoginKeys(kToken, 16, kConn, 5);
  std::mt19937 rng(11);
  for (int64_t n = 1; n <= 200; n++) {
    std::vector<char> plain(n);
    for (char& c : plain) c = (char)rng();
    // Separate exact-size buffers, each followed by guard bytes.
    std::vector<char> enc(n + 8, '\x5A'), dec(n + 8, '\x5A');
    int64_t encLen = -1, decLen = -1;
    ASSERT_EQ(WdbEncrypt(0, enc.data(), &encLen, plain.data(), &n, &keys), 0);
    EXPECT_EQ(encLen, n);
    EXPECT_NE(memcmp(enc.data(), plain.data(), n), 0) << n;
    ASSERT_EQ(WdbDecrypt(enc.data(), &encLen, dec.data(), &decLen, &keys), 0);
    EXPECT_EQ(decLen, n);
    EXPECT_EQ(memcmp(dec.data(), plain.data(), n), 0) << n;
    for (int g = 0; g < 8; g++) ASSERT_EQ(enc[n + g], '\x5A') << n;
    for (int g = 0; g < 8; g++) ASSERT_EQ(dec[n + g], '\x5A') << n;
    // The same buffer in place.
    std::vector<char> inplace(plain);
    inplace.resize(n + 8, '\x5A');
    int64_t len = n;
    WdbEncrypt(0, inplace.data(), &len, inplace.data(), &len, &keys);
    EXPECT_EQ(memcmp(inplace.data(), enc.data(), n), 0) << n;
    WdbDecrypt(inplace.data(), &len, inplace.data(), &len, &keys);
    EXPECT_EQ(memcmp(inplace.data(), plain.data(), n), 0) << n;
    for (int g = 0; g < 8; g++) ASSERT_EQ(inplace[n + g], '\x5A') << n;
  }
}

TEST(Scrambler, KeyRules) {
  std::string longKey(300, 'k');
  for (int i = 0; i < 300; i++) longKey[i] = (char)('a' + i % 26);
  WdbEncryptPermute cut{kToken, 16, longKey.c_str(), 128}, whole{kToken, 16, longKey.c_str(), 300};
  EXPECT_EQ(xgetseed(&cut, false), xgetseed(&whole, false));
  // Empty and negative lengths are empty keys; the key is never read.
  WdbEncryptPermute empty{nullptr, 0, nullptr, 0}, negative{nullptr, -5, nullptr, INT64_MIN};
  EXPECT_EQ(xgetseed(&empty, false), xgetseed(&negative, false));
  // The order of the keys counts.
  WdbEncryptPermute swapped{kConn, 5, kToken, 16}, login = WdbLoginKeys(kToken, 16, kConn, 5);
  EXPECT_NE(xgetseed(&swapped, false), xgetseed(&login, false));
  int32_t s = xgetseed(&login, false);
  EXPECT_GE(s, 0);
  EXPECT_LT(s, 1 << 27);
  char block[20] = "secret";
  int64_t n = sizeof block;
  WdbEncrypt(0, block, &n, block, &n, &empty);
  WdbDecrypt(block, &n, block, &n, &empty);
  EXPECT_STREQ(block, "secret");

  // Generator: seed 0 starts at the default state, a negative seed at its
  // absolute value; the minimal standard generator's 10,000th state from 1.
  uint32_t a, b;
  xsetseed(&a, 0);
  EXPECT_EQ(a, WDB_SEED0_STATE);
  xsetseed(&a, -12345);
  xsetseed(&b, 12345);
  EXPECT_EQ(xrandom(&a, 1000), xrandom(&b, 1000));
  xsetseed(&a, 1);
  for (int i = 0; i < 10000; i++) xrandom(&a, 26);
  EXPECT_EQ(a, 1043618065u);
}

TEST(Scrambler, SwappedVariantIsThePlainOneInBigEndianWords) {
  WdbEncryptPermute keys = WdbLoginKeys(kToken, 16, kConn, 5);
  std::mt19937 rng(3);
  for (int64_t n : {1, 7, 8, 13, 16, 128, 131}) {
    std::vector<char> plain(n);
    for (char& c : plain) c = (char)rng();
    std::vector<char> swapped(n), big(plain);
    int64_t len = n;
    WdbEncrypt(1, swapped.data(), &len, plain.data(), &len, &keys);
    // What a big-endian peer computes with its plain variant.
    xencvst((uint8_t*)big.data(), n, xgetseed(&keys, true), true);
    EXPECT_EQ(swapped, big) << n;
    xdecvst((uint8_t*)big.data(), n, xgetseed(&keys, true), true);
    EXPECT_EQ(big, plain) << n;
    std::vector<char> little(n);
    WdbEncrypt(0, little.data(), &len, plain.data(), &len, &keys);
    EXPECT_NE(little, swapped) << n;
  }
}

TEST(Scrambler, GoldenBlocks) {
  // A login password block: the password, NUL, then byte i holding i.
  char block[128];
  strcpy(block, "Secret#1");
  for (int i = 9; i < 128; i++) block[i] = (char)i;
  int64_t n = 128;
  char out[128];
  WdbEncryptPermute login = WdbLoginKeys(kToken, 16, kConn, 5);
  WdbEncrypt(0, out, &n, block, &n, &login);
  EXPECT_EQ(hex(out, 128),
            "834354cef3b9741df4ce3dbfd0c45183c0c73dae4bd41193ecce3daf48d41193"
            "d047159ed3e47d83fc4e159fd0e47d83c047158e4bf43d93ec4e158f48f43d93"
            "90c77dfed38841c3bcce7dffd08841c380c77dee4b9801d3acce7def489801d3"
            "904755ded3a86dc3bc4e55dfd0a86dc3804755ce4bb82dd3ac4e55cf48b82dd3");
  WdbEncrypt(1, out, &n, block, &n, &login);
  EXPECT_EQ(hex(out, 128),
            "a57e1a7a21828131f620124bc97c6c4be621325bd1c47053e6213253d96c7c5b"
            "d6301a6be1d62143d6301a63e97e2d4bc6313a7bf1c63153c6313a73f96e3d5b"
            "bc66024bc1946043bc660243c93c6c4bac67225bd1847053ac672253d92c7c5b"
            "9c760a6be19621439c760a63e93e2d4b8c772a7bf18631538c772a73f92e3d5b");
  // A stored password: the timestamp text and the default stored key.
  const char ts[] = "2026-12-17-15.37.33.123456";
  WdbEncryptPermute stored{ts, (int64_t)strlen(ts), "VOLTRIM", 7};
  WdbEncrypt(0, out, &n, block, &n, &stored);
  EXPECT_EQ(hex(out, 128),
            "3316ce9be51cb0d7707a23a5a4a5dd6b706237f5e42cd5b3786a37f5a425ddab"
            "71722385e588b553797a2385a581bd4b716237d5e508b593796a37d5a501bd8b"
            "30326aadd4acd573383a6aad94a5dd6b30227efdd42cd5b3382a7efd9425ddab"
            "31326a8dd588b553393a6a8d9581bd4b31227eddd508b593392a7edd9501bd8b");
}

TEST(Tokens, LettersWithoutRepeats) {
  std::unordered_set<std::string> seen;
  char t[WDB_TOKEN_LEN + 1];
  t[WDB_TOKEN_LEN] = '#';
  for (int i = 0; i < 100000; i++) {
    WdbGenSecToken(t, WDB_TOKEN_LEN);
    ASSERT_EQ(t[WDB_TOKEN_LEN], '#');
    for (int k = 0; k < WDB_TOKEN_LEN; k++) ASSERT_TRUE(t[k] >= 'A' && t[k] <= 'Z');
    ASSERT_TRUE(seen.insert(std::string(t, WDB_TOKEN_LEN)).second);
  }
}

}  // namespace
