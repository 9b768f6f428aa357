// Bounded field access in the session's byte order, shared by the packer and
// the unpacker. Not for the library's callers.
#pragma once

#include <cstring>

#include "client/library/wire/cliwire.h"

inline CliWireReader CliReaderOver(const uint8_t* base, int32_t length, int32_t bigEndian) {
  return CliWireReader{base, 0, length, bigEndian, 0};
}

// True when n more bytes are there; else marks the reader failed.
inline bool CliReaderHas(CliWireReader* r, int64_t n) {
  if (r->failed || n < 0 || n > static_cast<int64_t>(r->end) - r->position) {
    r->failed = 1;
    return false;
  }
  return true;
}
inline uint64_t CliReaderUnsigned(CliWireReader* r, int32_t width) {
  if (!CliReaderHas(r, width)) return 0;
  const uint8_t* p = r->base + r->position;
  uint64_t v = 0;
  for (int32_t i = 0; i < width; ++i) {
    v = r->bigEndian ? (v << 8) | p[i] : v | (static_cast<uint64_t>(p[i]) << (8 * i));
  }
  r->position += width;
  return v;
}
inline int32_t CliRead8(CliWireReader* r) { return static_cast<int32_t>(CliReaderUnsigned(r, 1)); }
inline int32_t CliRead16(CliWireReader* r) {
  return static_cast<int16_t>(CliReaderUnsigned(r, 2));
}
inline uint32_t CliReadU16(CliWireReader* r) {
  return static_cast<uint32_t>(CliReaderUnsigned(r, 2));
}
inline uint32_t CliRead32(CliWireReader* r) {
  return static_cast<uint32_t>(CliReaderUnsigned(r, 4));
}
inline int64_t CliRead64(CliWireReader* r) { return static_cast<int64_t>(CliReaderUnsigned(r, 8)); }
inline int32_t CliReadPresence(CliWireReader* r) {
  if (!CliReaderHas(r, 4)) return 0;
  const uint8_t* p = r->base + r->position;
  r->position += 4;
  return (p[0] | p[1] | p[2] | p[3]) ? -1 : 0;
}
inline const uint8_t* CliReadBytes(CliWireReader* r, int64_t n) {
  if (!CliReaderHas(r, n)) return nullptr;
  const uint8_t* p = r->base + r->position;
  r->position += static_cast<int32_t>(n);
  return p;
}
// A NUL-ended text inside the packet; null (and failed) when no NUL is left.
inline const char* CliReadText(CliWireReader* r) {
  if (r->failed) return nullptr;
  const void* nul = std::memchr(r->base + r->position, 0, r->end - r->position);
  if (!nul) {
    r->failed = 1;
    return nullptr;
  }
  const char* text = reinterpret_cast<const char*>(r->base + r->position);
  r->position = static_cast<int32_t>(static_cast<const uint8_t*>(nul) - r->base) + 1;
  return text;
}
inline void CliReaderAlign(CliWireReader* r) {
  int32_t aligned = (r->position + 7) & ~7;
  if (aligned > r->end) {
    r->failed = 1;
    return;
  }
  r->position = aligned;
}

inline bool CliWriterHas(CliWireWriter* w, int64_t n) {
  if (w->failed || n < 0 || n > static_cast<int64_t>(w->end) - w->position) {
    w->failed = 1;
    return false;
  }
  return true;
}
inline void CliWriteUnsigned(CliWireWriter* w, uint64_t v, int32_t width) {
  if (!CliWriterHas(w, width)) return;
  uint8_t* p = w->base + w->position;
  for (int32_t i = 0; i < width; ++i) {
    int32_t shift = 8 * (w->bigEndian ? width - 1 - i : i);
    p[i] = static_cast<uint8_t>(v >> shift);
  }
  w->position += width;
}
inline void CliWrite8(CliWireWriter* w, int64_t v) { CliWriteUnsigned(w, static_cast<uint64_t>(v), 1); }
inline void CliWrite16(CliWireWriter* w, int64_t v) { CliWriteUnsigned(w, static_cast<uint64_t>(v), 2); }
inline void CliWrite32(CliWireWriter* w, int64_t v) { CliWriteUnsigned(w, static_cast<uint64_t>(v), 4); }
inline void CliWrite64(CliWireWriter* w, int64_t v) { CliWriteUnsigned(w, static_cast<uint64_t>(v), 8); }
inline void CliWritePresence(CliWireWriter* w, const void* item) {
  CliWriteUnsigned(w, item ? 0xFFFFFFFFu : 0u, 4);
}
inline void CliWriteBytes(CliWireWriter* w, const void* source, int64_t n) {
  if (!CliWriterHas(w, n)) return;
  // A caller's entry without data travels as zeros, never as a read of nothing.
  if (n > 0 && source) std::memcpy(w->base + w->position, source, static_cast<size_t>(n));
  if (n > 0 && !source) std::memset(w->base + w->position, 0, static_cast<size_t>(n));
  w->position += static_cast<int32_t>(n);
}
// A run of the caller's bytes: a large one is only recorded and sent from
// where it lies (a load's tokens would otherwise be copied once more).
inline void CliWriteBytesInPlace(CliWireWriter* w, const void* source, int64_t n) {
  constexpr int64_t kInPlaceMin = 64 * 1024;
  CliSession* s = w->spans;
  if (!s || !source || n < kInPlaceMin || s->sendSpanCount == CliSession::kSendSpans) return CliWriteBytes(w, source, n);
  if (!CliWriterHas(w, n)) return;
  s->sendSpans[s->sendSpanCount++] = {w->position, static_cast<int32_t>(n), static_cast<const uint8_t*>(source)};
  w->position += static_cast<int32_t>(n);
}
inline void CliWriteZeros(CliWireWriter* w, int64_t n) {
  if (!CliWriterHas(w, n)) return;
  std::memset(w->base + w->position, 0, static_cast<size_t>(n));
  w->position += static_cast<int32_t>(n);
}
// The skipped bytes carry no meaning; they are zeroed so packets are repeatable.
inline void CliWriterAlign(CliWireWriter* w) { CliWriteZeros(w, ((w->position + 7) & ~7) - w->position); }

inline int64_t CliRoundUp8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// DECIMAL widths from sqllen = p * 256 + s.
inline int32_t CliDecimalTextWidth(int32_t sqllen) {
  int32_t p = (sqllen >> 8) & 0xFF, s = sqllen & 0xFF;
  return p == s ? p + 3 : p + 2;
}
inline int32_t CliDecimalPackedWidth(int32_t sqllen) { return ((sqllen >> 8) & 0xFF) / 2 + 1; }
// Bytes of one element of a fixed-width type in a multi-row area; 0 for the others.
inline int32_t CliFixedElementSize(int32_t type) {
  switch (type) {
    case CORVANE_TYPE_SMALLINT: return 2;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: return 4;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: return 8;
    case CORVANE_TYPE_DATE: case CORVANE_TYPE_TIME: return 12;
    case CORVANE_TYPE_TIMESTAMP: return 28;
    case CORVANE_TYPE_QELTIMESTAMP: return 32;
    default: return 0;
  }
}
// Client rows of VARCHAR and VARBINARY: a 32-bit length and sqllen bytes.
inline int64_t CliVarRowStride(int32_t sqllen) { return (static_cast<int64_t>(sqllen) + 7) & ~int64_t{3}; }
inline int32_t CliTimestampWireSize(const CliSession* s) { return s->bQELTimestamp ? 16 : 12; }
inline bool CliSessionIsHostOrder(const CliSession* s) {
  return s->bBigEndian == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
}

// The status block's fields: 32-bit client words travel as u16 (kind 0),
// byte runs as they stand (1), 16-bit client words as u16 (2). The wire's
// size word at 286 (720) and the client's at 312 (768) are set apart.
struct CliStatusField {
  int16_t kind, wire, client, count;
};
inline constexpr CliStatusField kCliStatusFields[] = {
    {0, 12, 24, 3},  {1, 19, 37, 130},   {1, 149, 167, 130}, {0, 280, 300, 3},  {0, 290, 320, 4},
    {1, 298, 336, 256}, {0, 554, 592, 1}, {2, 556, 596, 8},   {2, 572, 612, 8}, {1, 590, 636, 129}};

// The refusal text (translated, with up to two numbers) into ca->szError.
void CliWireRefuse(engapica* ca, const char* text, int64_t a = 0, int64_t b = 0);
