// Password scrambler and connection tokens, shared by the server, the
// server-to-server client and the client library: the bytes it produces are
// a wire format (login password blocks) and a stored one (catalog
// passwords), so every constant here is part of those formats.
//
// This is obfuscation, not encryption: whoever sees the token of a login
// without TLS can unscramble its password blocks.
//
// Needs nothing but the C library.
#pragma once

#include <cstddef>
#include <cstdint>

// Key pair of one scrambling; only the first 128 bytes of a key count, a
// negative length counts as 0. Keys need no terminator.
struct WdbEncryptPermute {
  const char* pcPublicKey;
  int64_t lSizeOfPublicKey;
  const char* pcPrivateKey;
  int64_t lSizeOfPrivateKey;
};

constexpr int64_t WDB_KEY_MAX = 128;
// The generator's state for seed 0, and the first scrambling seed of the
// seed derivation. Both are fixed by the formats above.
constexpr uint32_t WDB_SEED0_STATE = 0x2F3B9A1D;
constexpr int32_t WDB_DERIVE_SEED = 0x4C2B;
// Letters of a connection token in the handshake.
constexpr int WDB_TOKEN_LEN = 16;

// A login's key pair: the connection token is the public key and the key
// text (connection name or fixed key) the private one. Both ends build it
// here, since the seed depends on the order.
inline WdbEncryptPermute WdbLoginKeys(const char* pcToken, int64_t lTokenLen, const char* pcKeyText,
                                      int64_t lKeyTextLen) {
  return WdbEncryptPermute{pcToken, lTokenLen, pcKeyText, lKeyTextLen};
}

// Scrambles *plSizeOfDecrypted bytes of pcDecrypted into pcEncrypted (the
// same buffer or another of that size); with bNeedToSwap for a peer of the
// other byte order. Nothing after the data is written. Returns 0.
int WdbEncrypt(int bNeedToSwap, char* pcEncrypted, int64_t* plSizeOfEncrypted, const char* pcDecrypted,
               const int64_t* plSizeOfDecrypted, const WdbEncryptPermute* pvData);
// Restores what the peer scrambled (always the plain variant). Returns 0.
int WdbDecrypt(const char* pcEncrypted, const int64_t* plSizeOfEncrypted, char* pcDecrypted,
               int64_t* plSizeOfDecrypted, const WdbEncryptPermute* pvData);

// iLen upper-case letters from the system's random source, not terminated.
void WdbGenSecToken(char* pcToken, int iLen);

// The building blocks, for the tests and for peers of the other byte order:
// `bigEndian` names the order of the words that are XORed and read.
void xsetseed(uint32_t* pState, int32_t lSeed);
uint32_t xrandom(uint32_t* pState, uint32_t range);
int32_t xgetseed(const WdbEncryptPermute* pKeys, bool bigEndian);
void xencvst(uint8_t* pData, int64_t size, int32_t lSeed, bool bigEndian);
void xdecvst(uint8_t* pData, int64_t size, int32_t lSeed, bool bigEndian);
