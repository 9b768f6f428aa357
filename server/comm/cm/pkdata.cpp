// Packing primitives and the packet header: little-endian fields on a
// bounded cursor, written byte by byte so that no access is unaligned.
#include <cstring>

#include "server/comm/cm/cmwire.h"

namespace {

// Writes and reads integers, floats, strings and raw bytes at a cursor's position, lowest byte
// first, and builds the packet header from them. Each step asks for room before it moves the
// position, so a refused step leaves the position where it was. With a null base the packers store
// nothing but still advance, which measures a packet before its buffer exists. Readers need a real
// base.
void putUnsigned(PkCursor* c, uint64_t v, int width) {
  if (!PkRoom(c, width)) return;
  if (c->base) {
    uint8_t* p = c->base + c->pos;
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  c->pos += width;
}

uint64_t getUnsigned(PkCursor* c, int width) {
  if (!PkRoom(c, width)) return 0;
  const uint8_t* p = c->base + c->pos;
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  c->pos += width;
  return v;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. It works on the cursor position,
// not the memory address.
int64_t alignedUp(int64_t pos) { return (pos + 7) & ~int64_t{7}; }

}  // namespace

void Pk8(PkCursor* c, int64_t v) { putUnsigned(c, static_cast<uint64_t>(v), 1); }
void Pk16(PkCursor* c, int64_t v) { putUnsigned(c, static_cast<uint64_t>(v), 2); }
void Pk32(PkCursor* c, int64_t v) { putUnsigned(c, static_cast<uint64_t>(v), 4); }
void Pk64(PkCursor* c, int64_t v) { putUnsigned(c, static_cast<uint64_t>(v), 8); }
void Pk32f(PkCursor* c, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  putUnsigned(c, bits, 4);
}
void Pk64f(PkCursor* c, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  putUnsigned(c, bits, 8);
}

// A null source writes n zero bytes, which PkZero relies on; n of zero or less does nothing.
void PkMem(PkCursor* c, const void* bytes, int64_t n) {
  if (n <= 0 || !PkRoom(c, n)) return;
  if (c->base) {
    if (bytes) {
      std::memcpy(c->base + c->pos, bytes, static_cast<size_t>(n));
    } else {
      std::memset(c->base + c->pos, 0, static_cast<size_t>(n));
    }
  }
  c->pos += n;
}

void PkZero(PkCursor* c, int64_t n) { PkMem(c, nullptr, n); }
// Only whether the pointer is set travels, never its address; DePkPtr turns the mark into -1 or 0.
void PkPtr(PkCursor* c, const void* p) { putUnsigned(c, p ? 0xFFFFFFFFu : 0u, 4); }
// Null text packs as a lone terminator, so the reader cannot tell it from an empty string.
void PkStr(PkCursor* c, const char* text) { PkMem(c, text ? text : "", text ? static_cast<int64_t>(std::strlen(text)) + 1 : 1); }
void PkAlign8(PkCursor* c) { PkZero(c, alignedUp(c->pos) - c->pos); }

int8_t DePk8(PkCursor* c) { return static_cast<int8_t>(getUnsigned(c, 1)); }
int16_t DePk16(PkCursor* c) { return static_cast<int16_t>(getUnsigned(c, 2)); }
int32_t DePk32(PkCursor* c) { return static_cast<int32_t>(getUnsigned(c, 4)); }
int64_t DePk64(PkCursor* c) { return static_cast<int64_t>(getUnsigned(c, 8)); }

// Returns an address inside the packet, not a copy, so it lasts only as long as the buffer.
uint8_t* DePkMem(PkCursor* c, int64_t n) {
  if (!PkRoom(c, n)) return nullptr;
  uint8_t* p = c->base + c->pos;
  c->pos += n;
  return p;
}

int32_t DePkPtr(PkCursor* c) { return getUnsigned(c, 4) != 0 ? -1 : 0; }

char* DePkStr(PkCursor* c) {
  if (c->failed || c->pos >= c->end) {
    c->failed = true;
    return nullptr;
  }
  uint8_t* start = c->base + c->pos;
  // The search stops at the cursor's end, so a string without a terminator fails instead of
  // running into later memory.
  const void* nul = std::memchr(start, 0, static_cast<size_t>(c->end - c->pos));
  if (!nul) {
    c->failed = true;
    return nullptr;
  }
  c->pos += static_cast<const uint8_t*>(nul) - start + 1;
  return reinterpret_cast<char*>(start);
}

void DePkAlign8(PkCursor* c) {
  int64_t to = alignedUp(c->pos);
  if (c->failed || to > c->end) {
    c->failed = true;
    return;
  }
  c->pos = to;
}

void xmsghdr_encode(const xmsghdr_t* header, uint8_t out[CM_HEADER_SIZE]) {
  PkCursor c = PkOver(out, CM_HEADER_SIZE);
  Pk16(&c, header->version);
  Pk32(&c, header->pktsize);
  Pk32(&c, header->msgflags);
}

xmsghdr_t xmsghdr_decode(const uint8_t in[CM_HEADER_SIZE]) {
  // The cursor only reads; it takes a mutable base for the readers that
  // hand out addresses inside the packet.
  PkCursor c = PkOver(const_cast<uint8_t*>(in), CM_HEADER_SIZE);
  xmsghdr_t h;
  h.version = DePk16(&c);
  h.pktsize = DePk32(&c);
  h.msgflags = DePk32(&c);
  return h;
}

// The size field excludes the header. Widening it before the addition keeps a large 32-bit size
// from overflowing.
int64_t GetPacketLength(const uint8_t* start) { return int64_t{xmsghdr_decode(start).pktsize} + CM_HEADER_SIZE; }
