// Stored records of KVF files: little-endian encoders, the record buffer that
// descriptors and name blocks go through, block descriptors, and the value
// and token helpers of the coders, the file object and the checker.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/kvfcrypt.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

// Stored sizes. Each record is encoded field by field, so only these and the
// field offsets below are the layout.
constexpr int32_t kKVFFormatSize = 32;
constexpr int32_t kKVFDomRefSize = 24;
constexpr int32_t kKVFDomainDescSize = 16;
constexpr int32_t kKVFColumnDescSize = 48;
constexpr int32_t kKVFColumnDescSizeOld = 52;  // before version 7
constexpr int32_t kKVFBlockDescSize = 32;
constexpr int32_t kKVFBlockDescSizeOld = 20;  // versions 4 and 5
constexpr int32_t kKVFBlobRefSize = 30;

static_assert(sizeof(KVF_FORMAT::magic) + sizeof(KVF_FORMAT::domainCoder) +
                  sizeof(KVF_FORMAT::tokenCoder) == kKVFFormatSize);
static_assert(kKeyCheckSize == 4 + 4 + 16);
static_assert(kKVFDomRefSize == 3 * 8);
static_assert(kKVFDomainDescSize == 4 * 4);
// type, length, scale, precision, nullable, position, min, max, nullKind, zeros
static_assert(kKVFColumnDescSize == 5 * 4 + 8 + 3 * 4 + 8);
static_assert(kKVFColumnDescSizeOld == 5 * 4 + 8 + 3 * 4 + 12);
// position, size, first, count, flags, plain sum, stored sum
static_assert(kKVFBlockDescSize == 8 + 6 * 4);
// position, size, first, count with flags 1 and 2 in bits 24 and 25
static_assert(kKVFBlockDescSizeOld == 8 + 3 * 4);
static_assert(kKVFBlobRefSize == 8 + 8 + 2 + 4 + 8);

inline uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ByteSwap64(uint64_t v) { return __builtin_bswap64(v); }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetLE64(const uint8_t* p) {
  return uint64_t{GetLE32(p)} | uint64_t{GetLE32(p + 4)} << 32;
}
// The plain sum of the bytes, modulo 2^32. Eight bytes at a time in four
// 16-bit lanes, folded every 128 words before a lane can overflow.
inline uint32_t ByteSum(const void* data, int64_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  uint64_t total = 0;
  int64_t i = 0;
  while (n - i >= 8) {
    uint64_t lanes = 0;
    int64_t end = std::min(n - 7, i + 8 * 128);
    for (; i < end; i += 8) {
      uint64_t x;
      memcpy(&x, p + i, 8);
      lanes += (x & kLow) + ((x >> 8) & kLow);
    }
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  for (; i < n; ++i) total += p[i];
  return static_cast<uint32_t>(total);
}

// One integer straight from the file (little-endian, swapped on request).
bool ReadU32(CIO* io, uint32_t* out, bool swap);
bool ReadU64Swapped(CIO* io, uint64_t* out, bool swap);

// A descriptor or name block on its way through the key context: twice the
// padded size, so an encrypted read lands in the upper half.
class KVFRecordBuf {
 public:
  void Init(int32_t n);
  void Free();
  void PutU32(uint32_t v);
  void PutU64(uint64_t v);
  void PutBytes(const void* p, int32_t n);
  uint32_t GetU32(bool swap);
  uint64_t GetU64(bool swap);
  bool Read(CKVFCrypt* key, CIO* io) { return key->ReadArea(io, data.data(), size); }
  bool Write(CKVFCrypt* key, CIO* io) { return key->WriteArea(io, data.data(), size); }
  bool Overrun() const { return overrun; }

  int32_t size = 0;
  std::vector<uint8_t> data;
  int32_t cursor = 0;
  bool overrun = false;  // a Put or Get past the size
};

struct KVF_BLOCK_DESC {
  int64_t pos = 0;
  uint32_t size = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t flags = 0;  // 1 plain, 2 RC mode, 4 encrypted
  uint32_t plainSum = 0;
  uint32_t storedSum = 0;

  void Encode(uint8_t* out) const;  // 32 bytes
  void Decode(const uint8_t* in, bool swap);
  void EncodeOld(uint8_t* out) const;  // 20 bytes, the count without flag bits
  void DecodeOld(const uint8_t* in, bool swap);
  bool Read(CIO* io, bool swap);
  bool Write(CIO* io) const;
  bool ReadOld(CIO* io, bool swap);
  bool WriteOld(CIO* io) const;
  void Print() const;
};
static_assert(sizeof(KVF_BLOCK_DESC) == kKVFBlockDescSize);

// 0 when in order, the length of a value longer than limit, -1 for a value
// not above its predecessor; previous (limit + 1 bytes, empty at the start)
// carries the last value between calls, a failing one included.
int32_t CheckPackedOrder(char* previous, int32_t limit, const char* packed, int32_t bytes);

// Packed tokens of width 1 to 4 to 4-byte tokens; returns the output bytes.
int32_t ExpandTokens(uint32_t* destination, const void* packed, int32_t bytes, int32_t width,
                     bool swap);
int32_t ExpandTokensV4(uint32_t* destination, const void* packed, int32_t bytes, int32_t width,
                       bool swap);
// 4-byte tokens narrowed in place; returns count × width.
int32_t PackTokens(void* tokens, int32_t bytes, int32_t width, bool swap);

struct KVF_BLOB_REF {
  uint64_t a;
  uint64_t b;
  uint16_t c;
  uint32_t number;
  uint64_t e;
};
void ParseBlobRef(const void* reference, KVF_BLOB_REF* out);

}  // namespace loader
