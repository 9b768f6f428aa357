// The session layer's column keys and column cipher, as the SQL functions
// that encipher and decipher single values call them. Keys are 32 bytes in
// the clear form the cipher needs; callers hold them in a local buffer for
// one evaluation and wipe it on every way out.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Copies the current user's column encryption key into key (32 bytes). A user
// without one (all 32 bytes zero) raises "54500" -91 "This user does not
// have an encryption key.".
void GetEncryptKey(envblock* envptr, uint8_t* key);
// The same for the decryption key: "54500" -91 "This user does not have a
// decryption key.".
void GetDecryptKey(envblock* envptr, uint8_t* key);
// Enciphers lInLen characters of in into out (capacity lOutLen). Without the
// data-protection library: "0A000" -136 "Encryption libraries not found.".
void DataEncrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen);
// Deciphers into out (capacity lOutLen), the plain text NUL-terminated;
// *pbIsNull is set when the value is NULL, else cleared. Without the
// library as DataEncrypt.
void DataDecrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                 int64_t* pbIsNull);

// The entries behind the four calls. Until the session layer builds its
// own, the calls answer "0A000" -64 "column encryption is not built yet";
// tests install a double (null restores that answer).
struct secServices {
  void (*GetEncryptKey)(envblock* envptr, uint8_t* key);
  void (*GetDecryptKey)(envblock* envptr, uint8_t* key);
  void (*DataEncrypt)(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen);
  void (*DataDecrypt)(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                      int64_t* pbIsNull);
};
void secSetServices(const secServices* services);

// ---- Sessions ----------------------------------------------------------------------

// Binds the request to the user slot whose receipt has the low 29 bits of
// receipt (curusr, curdb, xactive, the dictionary cache, the engine
// connection); bit 30 turns security off for the request, bit 29 or the
// slot's superuser mark gives system rights; the time-out and statement-block
// flag are cleared. 1, or -95 with "Invalid receipt. (Should register first)"
// in the hard-error text of the request.
int64_t stusrenv(envblock* env, int64_t receipt);
