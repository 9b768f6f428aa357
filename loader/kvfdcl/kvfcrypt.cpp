// The key context of a KVF file over OpenSSL's AES in CBC mode.
#include "loader/kvfdcl/kvfcrypt.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cstring>
#include <ctime>

#include "loader/kvfdcl/lrf.h"

namespace loader {

namespace {

// Holds one key and runs every cipher call of a KVF file through a single routine, which rounds
// lengths up to 16-byte blocks and falls back to a plain copy when no key is set. SetKey must run
// first, because the key decides both the bytes and the stored length of an area. The check area
// written at the start of use is what lets a reader refuse a wrong key: its key word is compared
// first, then its decrypted check block.
constexpr uint32_t kWrongKeyWordMs = 20;
constexpr uint32_t kWrongCheckBlockMs = 10;
constexpr const char* kInvalidKey = "Invalid Encryption Key specified";

// The default stands for 256 only because SetKey admits no other sizes.
const EVP_CIPHER* CipherOf(uint32_t bits) {
  switch (bits) {
    case 128: return EVP_aes_128_cbc();
    case 192: return EVP_aes_192_cbc();
    default: return EVP_aes_256_cbc();
  }
}

// Four bytes that only need to differ between files.
void CheckBytes(uint8_t* out) {
  if (getrandom(out, 4, 0) == 4) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  PutLE32(out, static_cast<uint32_t>(ts.tv_nsec) ^ static_cast<uint32_t>(ts.tv_sec) ^
                   GetProcessId() << 16);
}

}  // namespace

CKVFCrypt::CKVFCrypt() { Reset(); }

CKVFCrypt::~CKVFCrypt() { Reset(); }

void CKVFCrypt::Reset() {
  // The destructor ends here too, and a plain memset of a dying object could be optimized away,
  // leaving the key in memory.
  explicit_bzero(&m_Key, sizeof m_Key);
  memset(m_Tag, 0, sizeof m_Tag);
}

bool CKVFCrypt::SetKey(const KVF_KEY* key, bool forReading) {
  (void)forReading;
  // Wiping first means a refused size leaves no key behind, not the previous one.
  Reset();
  if (!key) return true;
  if (key->bits == 0) {  // no key; the level still goes into the key word
    m_Key.level = key->level;
    return true;
  }
  if (key->bits != 128 && key->bits != 192 && key->bits != 256) {
    PrintError("Unsupported encryption key size: %u bits (128, 192 or 256 are supported)",
               key->bits);
    return false;
  }
  m_Key = *key;
  memcpy(m_Tag, "AES", 4);
  return true;
}

void CKVFCrypt::RunCipher(void* output, const void* input, int32_t n, bool encrypt) const {
  if (n <= 0) return;
  int32_t padded = KVFCipherPadded(n);
  if (!HasKey()) {
    // Copies whole blocks, as the cipher would: n = 20 moves 32 bytes, so both buffers must hold
    // the padded length even without a key.
    memmove(output, input, static_cast<size_t>(padded));
    return;
  }
  static const uint8_t kZeroVector[kKVFCipherBlock] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int outLen = 0;
  bool ok = ctx &&
            EVP_CipherInit_ex(ctx, CipherOf(m_Key.bits), nullptr, m_Key.key, kZeroVector,
                              encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, static_cast<uint8_t*>(output), &outLen,
                             static_cast<const uint8_t*>(input), padded) == 1 &&
            outLen == padded;
  EVP_CIPHER_CTX_free(ctx);  // cleanses the round keys
  if (!ok) PrintFatal("%s", "The AES cipher could not be run");
}

void CKVFCrypt::EncryptBuffer(void* output, const void* input, int32_t n) const {
  RunCipher(output, input, n, true);
}

void CKVFCrypt::DecryptBuffer(void* output, const void* input, int32_t n) const {
  RunCipher(output, input, n, false);
}

bool CKVFCrypt::ReadArea(CIO* io, void* buffer, int32_t n) {
  if (n < 0) return false;
  if (!HasKey()) return io->Read(buffer, n) == n;
  int32_t padded = KVFCipherPadded(n);
  // For n = 20, the 32 cipher bytes land at offsets 32 to 63 and decrypt into 0 to 31.
  uint8_t* upper = static_cast<uint8_t*>(buffer) + padded;
  if (io->Read(upper, padded) != padded) return false;
  DecryptBuffer(buffer, upper, padded);
  return true;
}

bool CKVFCrypt::WriteArea(CIO* io, void* buffer, int32_t n) {
  if (n < 0) return false;
  if (!HasKey()) return io->Write(buffer, n) == n;
  int32_t padded = KVFCipherPadded(n);
  uint8_t* lower = static_cast<uint8_t*>(buffer);
  // Zeroes the tail of the last block, so leftover buffer contents don't reach the file.
  memset(lower + n, 0, static_cast<size_t>(padded - n));
  EncryptBuffer(lower + padded, lower, padded);
  return io->Write(lower + padded, padded) == padded;
}

bool CKVFCrypt::WriteKeyCheck(CIO* io, uint32_t rows, uint32_t domains) {
  uint8_t area[kKeyCheckSize];
  // A 256-bit key at level 3 gives 0x00030100.
  PutLE32(area, (m_Key.level << 16) + m_Key.bits);
  memcpy(area + 4, m_Tag, 4);
  uint8_t* check = area + 8;
  CheckBytes(check);
  // Mirrors the four bytes, a b c d d c b a, a pattern the reader can test without knowing their
  // values.
  for (int i = 0; i < 4; ++i) check[4 + i] = check[3 - i];
  PutLE32(check + 8, rows);
  PutLE32(check + 12, domains);
  if (HasKey()) EncryptBuffer(check, check, kKVFCipherBlock);
  if (io->Write(area, kKeyCheckSize) != kKeyCheckSize) {
    PrintError("%s", io->GetMessage());
    return false;
  }
  return true;
}

bool CKVFCrypt::ReadKeyCheck(CIO* io, uint32_t* rows, uint32_t* domains) {
  uint8_t word[4];
  if (io->Read(word, 4) != 4) {
    PrintError("%s", io->GetMessage());
    return false;
  }
  uint32_t keyWord = GetLE32(word);
  // Nine bits suffice for 256. Opening a keyless file with a key, or the reverse, also fails here.
  if ((keyWord & 0x1FF) != m_Key.bits) {
    SleepTicks(kWrongKeyWordMs);
    PrintError("%s", kInvalidKey);
    return false;
  }
  m_Key.level = keyWord >> 16;
  uint8_t check[kKVFCipherBlock];
  if (io->Read(m_Tag, 4) != 4 || io->Read(check, kKVFCipherBlock) != kKVFCipherBlock) {
    PrintError("%s", io->GetMessage());
    return false;
  }
  if (HasKey()) DecryptBuffer(check, check, kKVFCipherBlock);
  int32_t r = static_cast<int32_t>(GetLE32(check + 8));
  int32_t d = static_cast<int32_t>(GetLE32(check + 12));
  // A wrong key of the right size passes the key word, but decrypts to bytes that are unlikely to
  // mirror.
  bool mirrored = check[0] == check[7] && check[1] == check[6] && check[2] == check[5] &&
                  check[3] == check[4];
  // Zero rows are valid, zero domains are not; counts above 2^31 - 1 turn negative and are
  // refused.
  if (!mirrored || r < 0 || d <= 0) {
    SleepTicks(kWrongCheckBlockMs);
    PrintError("%s", kInvalidKey);
    return false;
  }
  *rows = static_cast<uint32_t>(r);
  *domains = static_cast<uint32_t>(d);
  return true;
}

}  // namespace loader
