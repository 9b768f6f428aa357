// Where the evaluator's ENCRYPT and DECRYPT and the executor's column
// ciphers (exec/qep/qeptoexpr.h's expNcrypt) take the user's column keys and
// the cipher: the session layer lies above both. Programs install
// session/security's GetEncryptKey, GetDecryptKey, DataEncrypt and
// DataDecrypt (apiInstallServices); unset, a use raises -1
// "qepCipherServices not set up".
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct qepCipherServices {
  void (*GetEncryptKey)(envblock* env, uint8_t* key);
  void (*GetDecryptKey)(envblock* env, uint8_t* key);
  void (*DataEncrypt)(envblock* env, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen);
  void (*DataDecrypt)(envblock* env, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                      int64_t* pbIsNull);
};
// Installs the table (kept by address); null removes it.
void qepSetCipherServices(const qepCipherServices* services);
// The installed table, or null.
const qepCipherServices* qepCipher();
