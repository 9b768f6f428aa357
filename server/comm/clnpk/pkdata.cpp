// The primitives in both byte orders over the connection manager's cursor:
// the cursor's swap flag says big-endian, so "this machine's order" is the
// flag's opposite on a big-endian machine.
#include <bit>
#include <cstring>
#include <new>

#include "server/comm/clnpk/clnpk.h"

namespace {

constexpr bool kNativeBig = std::endian::native == std::endian::big;

// The cursor's own swap flag is put back afterwards, so one call in a forced order doesn't disturb
// later reads or writes through the same cursor. On a little-endian machine Reversed=true gives
// true != false, so the flag says big-endian; on a big-endian machine the same call gives false.
template <int Width, bool Reversed>
void pk(PkCursor* c, int64_t v) {
  const bool saved = c->swap;
  c->swap = Reversed != kNativeBig;
  PkUnsigned(c, static_cast<uint64_t>(v), Width);
  c->swap = saved;
}

template <typename T, bool Reversed>
int64_t depk(PkCursor* c) {
  const bool saved = c->swap;
  c->swap = Reversed != kNativeBig;
  // The cast to the signed T restores the sign: the two bytes of 0xFFFE read as int16_t become -2,
  // which then widens to int64_t unchanged.
  const auto v = static_cast<T>(DePkUnsigned(c, sizeof(T)));
  c->swap = saved;
  return v;
}

}  // namespace

void PkSiNoSwap(PkCursor* c, int64_t v) { pk<2, false>(c, v); }
void PkSiSwap(PkCursor* c, int64_t v) { pk<2, true>(c, v); }
void PkLiNoSwap(PkCursor* c, int64_t v) { pk<4, false>(c, v); }
void PkLiSwap(PkCursor* c, int64_t v) { pk<4, true>(c, v); }
void Pk64NoSwap(PkCursor* c, int64_t v) { pk<8, false>(c, v); }
void Pk64Swap(PkCursor* c, int64_t v) { pk<8, true>(c, v); }
int64_t DePkSiNoSwap(PkCursor* c) { return depk<int16_t, false>(c); }
int64_t DePkSiSwap(PkCursor* c) { return depk<int16_t, true>(c); }
int64_t DePkLiNoSwap(PkCursor* c) { return depk<int32_t, false>(c); }
int64_t DePkLiSwap(PkCursor* c) { return depk<int32_t, true>(c); }
int64_t DePk64NoSwap(PkCursor* c) { return depk<int64_t, false>(c); }
int64_t DePk64Swap(PkCursor* c) { return depk<int64_t, true>(c); }

// Works in place from both ends; for an odd n the middle byte stays, and n of 0 or 1 changes
// nothing.
void swapBytes(void* bytes, int64_t n) {
  auto* p = static_cast<uint8_t*>(bytes);
  for (int64_t i = 0, j = n - 1; i < j; ++i, --j) {
    const uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

// Running out of memory comes back as null instead of an exception, so callers must test the
// result. The bytes are uninitialised.
std::unique_ptr<uint8_t[]> ClntAllocate(int64_t n) {
  try {
    return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Must run again whenever bNeedToSwap changes, since the pointers are picked once here and don't
// follow the flag.
void SetEndianDependentFunctions(clientblock* pCB) {
  const bool s = pCB->bNeedToSwap;
  pCB->pfPkSi = s ? PkSiSwap : PkSiNoSwap;
  pCB->pfPkLi = s ? PkLiSwap : PkLiNoSwap;
  pCB->pfPk64 = s ? Pk64Swap : Pk64NoSwap;
  pCB->pfDePkSi = s ? DePkSiSwap : DePkSiNoSwap;
  pCB->pfDePkLi = s ? DePkLiSwap : DePkLiNoSwap;
  pCB->pfDePk64 = s ? DePk64Swap : DePk64NoSwap;
}

PkCursor ClntCursor(const clientblock* pCB, int64_t length, int64_t pos) {
  PkCursor c = PkOver(pCB->pPacketptr.get(), length, pos);
  // Turns "the peer differs from us" into "the peer is big-endian": a little-endian client with a
  // differing server gives true != false, so true.
  c.swap = pCB->bNeedToSwap != kNativeBig;
  return c;
}

namespace {

// Every value of a run reversed, written so that the compiler vectorises it.
template <typename T>
void reverseEach(uint8_t* p, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r) {
    T v;
    // memcpy because a column inside a packet need not be aligned for T.
    std::memcpy(&v, p + r * static_cast<int64_t>(sizeof v), sizeof v);
    if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
    if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof v == 8) v = __builtin_bswap64(v);
    std::memcpy(p + r * static_cast<int64_t>(sizeof v), &v, sizeof v);
  }
}

}  // namespace

// Converts a column in place, with rows packed width bytes apart. A type or width not handled here
// is left as it is, and a second call undoes the first.
void swapData(void* data, int32_t sqltype, int64_t width, int64_t rows) {
  auto* p = static_cast<uint8_t*>(data);
  switch (sqltype) {
    case 1:
    case 2:
    case 3:
    case 15:
    case 21:
      if (width == 2) reverseEach<uint16_t>(p, rows);
      if (width == 4) reverseEach<uint32_t>(p, rows);
      if (width == 8) reverseEach<uint64_t>(p, rows);
      break;
    case 4:
      // Three separate 2-byte fields at offsets 0, 2 and 4 of each row; reversing the six bytes as
      // one would also exchange the fields.
      if (width >= 6)
        for (int64_t r = 0; r < rows; ++r)
          for (int k = 0; k < 3; ++k) swapBytes(p + r * width + 2 * k, 2);
      break;
    case 11:
      // A 2-byte field at offset 0 and a 4-byte field at offset 8 are reversed; the bytes between
      // them stay untouched.
      if (width >= 12)
        for (int64_t r = 0; r < rows; ++r) {
          swapBytes(p + r * width, 2);
          swapBytes(p + r * width + 8, 4);
        }
      break;
    default:
      break;
  }
}
