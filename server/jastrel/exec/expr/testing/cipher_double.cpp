/*
 * Enciphers by xor with a fixed 32-byte key and writes the result as hexadecimal text, which
 * deciphering reverses with the same key. Calls enter through the session layer's forwarders in
 * one table and reach these functions through the security service table. Three switches and a
 * call counter are shared by the functions and stay in force until the next install resets them.
 */
#include "server/jastrel/exec/expr/testing/cipher_double.h"

#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/expr/expcipher.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/session/security/security.h"

namespace {

bool g_withoutKeys = false, g_withoutLibrary = false, g_unterminated = false;
int64_t g_calls = 0;

// Both directions get the bytes 0x40 to 0x5F, since the xor that enciphers also deciphers.
void key_of(envblock* env, uint8_t* key, const char* message) {
  if (g_withoutKeys) excRaiseState(env, SQLSTATE_BAD_PRIVILEGE, -91, message);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0x40 + i);
}
void encrypt_key(envblock* env, uint8_t* key) { key_of(env, key, "This user does not have an encryption key."); }
void decrypt_key(envblock* env, uint8_t* key) { key_of(env, key, "This user does not have a decryption key."); }

void encrypt(envblock* env, const uint8_t* key, const char* in, int64_t n, char* out, int64_t cap) {
  ++g_calls;
  if (g_withoutLibrary) excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Encryption libraries not found.");
  // The rounding leaves room for the digits of n and the bytes: n = 28 gives 2 * (32 + 2) = 68
  // characters, n = 29 gives 2 * (64 + 2) = 132.
  const int64_t length = 2 * (((n + 35) & ~int64_t{31}) + 2);
  if (cap < length + 1) excRaiseState(env, SQLSTATE_GENERAL, -1, "cipher buffer too small");
  snprintf(out, 5, "%04X", static_cast<unsigned>(n));
  // A first byte 'A' (0x41) xor 0x40 becomes "01". The NUL that snprintf adds is overwritten by
  // the next pair or by the fill.
  for (int64_t i = 0; i < n; ++i)
    snprintf(out + 4 + 2 * i, 3, "%02X", static_cast<unsigned>(static_cast<uint8_t>(in[i]) ^ key[i % 32]));
  memset(out + 4 + 2 * n, '0', static_cast<size_t>(length - 4 - 2 * n));
  out[length] = 0;
}

void decrypt(envblock* env, const uint8_t* key, const char* in, int64_t n, char* out, int64_t cap, int64_t* isNull) {
  ++g_calls;
  if (g_withoutLibrary) excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Encryption libraries not found.");
  *isNull = 0;
  unsigned plain = 0;
  // The length is checked before the digits are read, and the output must have room for a NUL even
  // when none will be written.
  if (n < 4 || sscanf(in, "%4X", &plain) != 1 || static_cast<int64_t>(plain) + 1 > cap || 4 + 2 * plain > n)
    excRaiseState(env, SQLSTATE_GENERAL, -1, "not a cipher text");
  for (unsigned i = 0; i < plain; ++i) {
    unsigned b = 0;
    sscanf(in + 4 + 2 * i, "%2X", &b);
    out[i] = static_cast<char>(b ^ key[i % 32]);
  }
  if (!g_unterminated) out[plain] = 0;
}

const secServices kDouble{encrypt_key, decrypt_key, encrypt, decrypt};
// The session layer's forwarders, as the program's start-up installs them.
const qepCipherServices kSession{GetEncryptKey, GetDecryptKey, DataEncrypt, DataDecrypt};

}  // namespace

void cipherDoubleInstall() {
  g_withoutKeys = g_withoutLibrary = g_unterminated = false;
  g_calls = 0;
  secSetServices(&kDouble);
  qepSetCipherServices(&kSession);
}
void cipherDoubleRemove() { secSetServices(nullptr); }
void cipherDoubleWithoutKeys(bool without) { g_withoutKeys = without; }
void cipherDoubleWithoutLibrary(bool without) { g_withoutLibrary = without; }
void cipherDoubleUnterminated(bool unterminated) { g_unterminated = unterminated; }
int64_t cipherDoubleCalls() { return g_calls; }
