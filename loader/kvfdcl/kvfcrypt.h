// The key context of one open KVF file: AES (128, 192 or 256 bits) in CBC
// mode with an all-zero vector restarted at every call, no padding. The
// stored form has no integrity check: equal plaintext blocks give equal
// ciphertext, and a changed block decrypts to garbage without an error.
#pragma once

#include <stdint.h>

#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

constexpr int32_t kKVFCipherBlock = 16;
constexpr int32_t kKeyCheckSize = 24;  // key word, tag, check block

// n rounded up to whole cipher blocks.
inline int32_t KVFCipherPadded(int32_t n) { return (n + kKVFCipherBlock - 1) & ~(kKVFCipherBlock - 1); }

class CKVFCrypt {
 public:
  CKVFCrypt();
  ~CKVFCrypt();
  CKVFCrypt(const CKVFCrypt&) = delete;
  CKVFCrypt& operator=(const CKVFCrypt&) = delete;

  // A record with key bits 128, 192 or 256 sets that key; null or bits 0
  // goes back to no key (bits 0 keeps the record's level). Other sizes are refused with a message (false, no
  // key). The direction is the caller's intent; both directions work.
  bool SetKey(const KVF_KEY* key, bool forReading);
  bool HasKey() const { return m_Key.bits != 0; }
  uint32_t KeyBits() const { return m_Key.bits; }
  uint32_t KeyLevel() const { return m_Key.level; }
  const char* Tag() const { return m_Tag; }  // 4 bytes: "AES\0" or zeros

  // ceil(n / 16) blocks from input to output (the caller pads the input);
  // input and output may be the same buffer. Without a key the bytes are
  // copied. Any thread may call these once SetKey has run.
  void EncryptBuffer(void* output, const void* input, int32_t n) const;
  void DecryptBuffer(void* output, const void* input, int32_t n) const;

  // An area of n bytes; with a key it is stored as KVFCipherPadded(n) bytes,
  // and the buffer must hold twice that (the upper half is the cipher side).
  bool ReadArea(CIO* io, void* buffer, int32_t n);
  bool WriteArea(CIO* io, void* buffer, int32_t n);

  // The 24-byte check area at the current position: the key word
  // (level << 16) + bits, the tag and the check block (encrypted with a key).
  bool WriteKeyCheck(CIO* io, uint32_t rows, uint32_t domains);
  // Refuses a wrong or missing key ("Invalid Encryption Key specified")
  // before anything else is decrypted; takes the file's key level.
  bool ReadKeyCheck(CIO* io, uint32_t* rows, uint32_t* domains);

 private:
  void Reset();
  void RunCipher(void* output, const void* input, int32_t n, bool encrypt) const;

  KVF_KEY m_Key;
  char m_Tag[4];
};

}  // namespace loader
