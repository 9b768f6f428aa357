// Packing primitives and the packet header: little-endian fields (or
// big-endian on a swapping cursor) on a bounded cursor, written byte by byte so that no access is unaligned.
#include <cstring>

#include "server/comm/wire/cmwire.h"

namespace {

int64_t alignedUp(int64_t pos) { return (pos + 7) & ~int64_t{7}; }

}  // namespace

void Pk32f(PkCursor* c, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PkUnsigned(c, bits, 4);
}
void Pk64f(PkCursor* c, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PkUnsigned(c, bits, 8);
}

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
void PkStr(PkCursor* c, const char* text) { PkMem(c, text ? text : "", text ? static_cast<int64_t>(std::strlen(text)) + 1 : 1); }
void PkAlign8(PkCursor* c) { PkZero(c, alignedUp(c->pos) - c->pos); }


char* DePkStr(PkCursor* c) {
  if (c->failed || c->pos >= c->end) {
    c->failed = true;
    return nullptr;
  }
  uint8_t* start = c->base + c->pos;
  const void* nul = std::memchr(start, 0, static_cast<size_t>(c->end - c->pos));
  if (!nul) {
    c->failed = true;
    return nullptr;
  }
  c->pos += static_cast<const uint8_t*>(nul) - start + 1;
  return reinterpret_cast<char*>(start);
}


void xmsghdr_encode(const xmsghdr_t* header, uint8_t out[ENGAPI_HEADER_SIZE], bool swap) {
  PkCursor c = PkOver(out, ENGAPI_HEADER_SIZE);
  c.swap = swap;
  Pk16(&c, header->version);
  Pk32(&c, header->pktsize);
  Pk32(&c, header->msgflags);
}

xmsghdr_t xmsghdr_decode(const uint8_t in[ENGAPI_HEADER_SIZE], bool swap) {
  // The cursor only reads; it takes a mutable base for the readers that
  // hand out addresses inside the packet.
  PkCursor c = PkOver(const_cast<uint8_t*>(in), ENGAPI_HEADER_SIZE);
  c.swap = swap;
  xmsghdr_t h;
  h.version = DePk16(&c);
  h.pktsize = DePk32(&c);
  h.msgflags = DePk32(&c);
  return h;
}

int64_t GetPacketLength(const uint8_t* start) { return int64_t{xmsghdr_decode(start).pktsize} + ENGAPI_HEADER_SIZE; }
