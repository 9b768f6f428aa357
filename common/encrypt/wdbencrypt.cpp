// Scrambling: XOR with a seed-derived 8-byte key, then bit exchanges inside
// each 8-byte block under a Park-Miller schedule. The final short block XORs
// only its own bytes, so nothing after the data changes; the seed derivation
// alone keeps the 8-byte XOR, because seeds depend on it.
#include "common/encrypt/wdbencrypt.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int kPairs = 32;                 // exchanges of a full block

struct Schedule {
  int n = 0;  // block length 1..8
  uint8_t first[kPairs], second[kPairs];
};

void build_schedule(Schedule& sch, int n, int32_t seed) {
  uint32_t state;
  xsetseed(&state, seed);
  sch.n = n;
  for (int i = 0; i < 4 * n; i++) {
    sch.first[i] = (uint8_t)xrandom(&state, 8 * n);
    sch.second[i] = (uint8_t)xrandom(&state, 8 * n);
  }
}

void exchange(uint8_t* b, int i, int j) {
  int bi = (b[i / 8] >> (i % 8)) & 1, bj = (b[j / 8] >> (j % 8)) & 1;
  if (bi == bj) return;
  b[i / 8] ^= (uint8_t)(1 << (i % 8));
  b[j / 8] ^= (uint8_t)(1 << (j % 8));
}

void put32(uint8_t* p, uint32_t v, bool big) {
  for (int k = 0; k < 4; k++) p[big ? 3 - k : k] = (uint8_t)(v >> (8 * k));
}

uint32_t get32(const uint8_t* p, bool big) {
  uint32_t v = 0;
  for (int k = 0; k < 4; k++) v |= (uint32_t)p[big ? 3 - k : k] << (8 * k);
  return v;
}

void xor_key(uint8_t key[8], int32_t seed, bool big) {
  put32(key, 0u - (uint32_t)seed, big);
  put32(key + 4, (uint32_t)seed, big);
}

// xorLen: bytes XORed, the block's own or 8 (seed derivation).
void encblock(uint8_t* b, const Schedule& sch, const uint8_t key[8], int xorLen) {
  for (int k = 0; k < xorLen; k++) b[k] ^= key[k];
  for (int i = 0; i < 4 * sch.n; i++) exchange(b, sch.first[i], sch.second[i]);
}

void decblock(uint8_t* b, const Schedule& sch, const uint8_t key[8]) {
  for (int i = 4 * sch.n - 1; i >= 0; i--) exchange(b, sch.second[i], sch.first[i]);
  for (int k = 0; k < sch.n; k++) b[k] ^= key[k];
}

void scramble(uint8_t* p, int64_t size, int32_t seed, bool big, bool wholeXor, bool decrypt) {
  if (size <= 0) return;
  uint8_t key[8];
  xor_key(key, seed, big);
  Schedule sch;
  int64_t full = size / 8;
  if (full > 0) {
    build_schedule(sch, 8, seed);
    for (int64_t i = 0; i < full; i++) {
      if (decrypt)
        decblock(p + 8 * i, sch, key);
      else
        encblock(p + 8 * i, sch, key, 8);
    }
  }
  int n = (int)(size % 8);
  if (n) {
    build_schedule(sch, n, seed);
    if (decrypt)
      decblock(p + 8 * full, sch, key);
    else
      encblock(p + 8 * full, sch, key, wholeXor ? 8 : n);
  }
  explicit_bzero(key, sizeof key);
}

int64_t key_len(int64_t len) { return std::clamp<int64_t>(len, 0, WDB_KEY_MAX); }

void transform(char* out, int64_t* outLen, const char* in, const int64_t* inLen, const WdbEncryptPermute* keys,
               bool big, bool decrypt) {
  int64_t n = inLen ? std::max<int64_t>(*inLen, 0) : 0;
  int32_t seed = xgetseed(keys, big);
  if (out != in && n > 0) memmove(out, in, n);
  scramble((uint8_t*)out, n, seed, big, false, decrypt);
  if (outLen) *outLen = n;
}

}  // namespace

void xsetseed(uint32_t* pState, int32_t lSeed) {
  *pState = lSeed == 0 ? WDB_SEED0_STATE : (lSeed < 0 ? 0u - (uint32_t)lSeed : (uint32_t)lSeed);
}

// Park and Miller's minimal standard generator by Schrage's method.
uint32_t xrandom(uint32_t* pState, uint32_t range) {
  int64_t s = *pState;
  int64_t hi = s / 127773, lo = s % 127773;
  int64_t t = 16807 * lo - 2836 * hi;
  if (t <= 0) t += kModulus;
  *pState = (uint32_t)t;
  return range ? (uint32_t)t % range : 0;
}

int32_t xgetseed(const WdbEncryptPermute* pKeys, bool bigEndian) {
  uint8_t work[WDB_KEY_MAX] = {};
  uint32_t sum = 0;
  int32_t seed = WDB_DERIVE_SEED;
  const char* key[2] = {pKeys->pcPublicKey, pKeys->pcPrivateKey};
  int64_t len[2] = {key_len(pKeys->lSizeOfPublicKey), key_len(pKeys->lSizeOfPrivateKey)};
  for (int k = 0; k < 2; k++) {
    if (len[k] > 0 && key[k]) memcpy(work, key[k], len[k]);
    scramble(work, key[k] ? len[k] : 0, seed, bigEndian, true, false);
    uint32_t x = get32(work, bigEndian) ^ get32(work + 4, bigEndian);
    sum += (x << 7) >> 4;
    seed = (int32_t)(x >> 16);
  }
  explicit_bzero(work, sizeof work);
  return (int32_t)(sum & ((1u << 27) - 1));
}

void xencvst(uint8_t* pData, int64_t size, int32_t lSeed, bool bigEndian) {
  scramble(pData, size, lSeed, bigEndian, false, false);
}

void xdecvst(uint8_t* pData, int64_t size, int32_t lSeed, bool bigEndian) {
  scramble(pData, size, lSeed, bigEndian, false, true);
}

int WdbEncrypt(int bNeedToSwap, char* pcEncrypted, int64_t* plSizeOfEncrypted, const char* pcDecrypted,
               const int64_t* plSizeOfDecrypted, const WdbEncryptPermute* pvData) {
  bool big = (std::endian::native == std::endian::big) != (bNeedToSwap != 0);
  transform(pcEncrypted, plSizeOfEncrypted, pcDecrypted, plSizeOfDecrypted, pvData, big, false);
  return 0;
}

int WdbDecrypt(const char* pcEncrypted, const int64_t* plSizeOfEncrypted, char* pcDecrypted,
               int64_t* plSizeOfDecrypted, const WdbEncryptPermute* pvData) {
  transform(pcDecrypted, plSizeOfDecrypted, pcEncrypted, plSizeOfEncrypted, pvData,
            std::endian::native == std::endian::big, true);
  return 0;
}

void WdbGenSecToken(char* pcToken, int iLen) {
  // Rejection above 234 = 9 * 26 keeps the letters uniform.
  int have = 0;
  uint8_t pool[64];
  while (have < iLen) {
    ssize_t got = getrandom(pool, sizeof pool, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // A predictable token would let anyone unscramble a login.
      perror("getrandom");
      abort();
    }
    for (ssize_t i = 0; i < got && have < iLen; i++)
      if (pool[i] < 234) pcToken[have++] = (char)('A' + pool[i] % 26);
  }
  explicit_bzero(pool, sizeof pool);
}
