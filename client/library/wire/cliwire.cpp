// Field forms of the request protocol: byte order, presence words, the
// packet header, and the refusal texts shared by the packer and unpacker.
#include "client/library/wire/cliwire.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "client/library/wire/cliwireio.h"

namespace {

// Builds the value with shifts, so neither the host's byte order nor the field's alignment
// matters. Bytes 01 02 give 0x0102 = 258 when big and 0x0201 = 513 when not. There is no end check
// here: the caller must know that width bytes remain.
uint64_t getOrdered(const uint8_t** cursor, int32_t width, bool big) {
  const uint8_t* p = *cursor;
  uint64_t v = 0;
  for (int32_t i = 0; i < width; ++i) {
    v = big ? (v << 8) | p[i] : v | (static_cast<uint64_t>(p[i]) << (8 * i));
  }
  *cursor += width;
  return v;
}

// Keeps the low width bytes of v and drops the rest, so a negative number travels in two's
// complement. Big order starts at shift 8 * (width - 1), little order at 0.
uint8_t* putOrdered(uint8_t** cursor, uint64_t v, int32_t width, bool big) {
  uint8_t* at = *cursor;
  for (int32_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(v >> (8 * (big ? width - 1 - i : i)));
  *cursor += width;
  return at;
}

}  // namespace

int32_t CliGetLe8(const uint8_t** c) { return static_cast<int32_t>(getOrdered(c, 1, false)); }
int32_t CliGetBe8(const uint8_t** c) { return static_cast<int32_t>(getOrdered(c, 1, true)); }
// The cast through int16_t carries the sign: bytes FE FF read as -2, while a single byte FE stays
// 254.
int32_t CliGetLe16(const uint8_t** c) { return static_cast<int16_t>(getOrdered(c, 2, false)); }
int32_t CliGetBe16(const uint8_t** c) { return static_cast<int16_t>(getOrdered(c, 2, true)); }
int32_t CliGetLe32(const uint8_t** c) { return static_cast<int32_t>(getOrdered(c, 4, false)); }
int32_t CliGetBe32(const uint8_t** c) { return static_cast<int32_t>(getOrdered(c, 4, true)); }
int64_t CliGetLe64(const uint8_t** c) { return static_cast<int64_t>(getOrdered(c, 8, false)); }
int64_t CliGetBe64(const uint8_t** c) { return static_cast<int64_t>(getOrdered(c, 8, true)); }
uint8_t* CliPutLe8(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 1, false); }
uint8_t* CliPutBe8(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 1, true); }
uint8_t* CliPutLe16(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 2, false); }
uint8_t* CliPutBe16(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 2, true); }
uint8_t* CliPutLe32(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 4, false); }
uint8_t* CliPutBe32(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 4, true); }
uint8_t* CliPutLe64(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 8, false); }
uint8_t* CliPutBe64(uint8_t** c, int64_t v) { return putOrdered(c, static_cast<uint64_t>(v), 8, true); }

void CliGetBytes(const uint8_t** cursor, void* destination, int32_t n) {
  // Stops a negative n from turning into a huge size_t; with n of 0 or less, neither the cursor
  // nor the other pointer is touched.
  if (n <= 0) return;
  std::memcpy(destination, *cursor, static_cast<size_t>(n));
  *cursor += n;
}

void CliPutBytes(uint8_t** cursor, const void* source, int32_t n) {
  if (n <= 0) return;
  std::memcpy(*cursor, source, static_cast<size_t>(n));
  *cursor += n;
}

int32_t CliGetPresence(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  *cursor += 4;
  // One non-zero bit in the four bytes is enough for present, so the word reads alike in both byte
  // orders.
  return (p[0] | p[1] | p[2] | p[3]) ? -1 : 0;
}

void CliPutPresence(uint8_t** cursor, const void* value) {
  // Tests only whether the pointer is null; the value behind it is not read.
  std::memset(*cursor, value ? 0xFF : 0, 4);
  *cursor += 4;
}

uint32_t CliSwap32If(uint32_t value, int32_t flag) {
  // Only a flag of exactly 1 swaps; another non-zero value leaves the number as it is.
  return flag == 1 ? __builtin_bswap32(value) : value;
}

int32_t CliLongSizeFromBits(int32_t bits) { return bits / 8 == 4 ? 4 : 8; }

int32_t CliByteOrderIsBig(int32_t orderByte) { return orderByte == 'B' ? 1 : 0; }

void CliPackHeader(const CliSession* session, uint8_t* buffer, int32_t totalLength) {
  // The limit equals the header's 2 + 4 + 4 bytes, so buffer must hold at least ENGAPI_HEADER_SIZE
  // bytes.
  CliWireWriter w{buffer, 0, ENGAPI_HEADER_SIZE, session->bBigEndian, 0, nullptr};
  CliWrite16(&w, session->ProtocolVersion);
  // The length field counts the body alone: a packet of 110 bytes sends 100, and CliUnpackHeader
  // adds the 10 back.
  CliWrite32(&w, totalLength - ENGAPI_HEADER_SIZE);
  CliWrite32(&w, 0);
}

int32_t CliUnpackHeader(CliSession* session, const uint8_t* bytes) {
  if (!bytes) bytes = session->packet;
  CliTraceFile* trace = CliCommTrace();
  if (CliTraceIsOnAt(trace, 2)) {
    // Ten bytes need 20 hex digits, two dots, a newline and the NUL: 24 characters.
    char line[64];
    int n = 0;
    for (int i = 0; i < ENGAPI_HEADER_SIZE; ++i) {
      n += std::snprintf(line + n, sizeof line - n, "%02x", bytes[i]);
      // The dots fall after the version and the length, parting the three fields.
      if (i == 1 || i == 5) line[n++] = '.';
    }
    line[n++] = '\n';
    line[n] = 0;
    // One lock spans both writes, so the title and its bytes stay together.
    CliTraceLock(trace);
    CliTraceWrite(trace, 2, "Header packet received:\n");
    CliTraceWrite(trace, 2, line);
    CliTraceUnlock(trace);
  }
  CliWireReader r = CliReaderOver(bytes, ENGAPI_HEADER_SIZE, session->bBigEndian);
  // Read unsigned, so a version of 0x8000 or above stays positive for the comparison below.
  int32_t version = static_cast<int32_t>(CliReadU16(&r));
  uint32_t body = CliRead32(&r);
  uint32_t flags = CliRead32(&r);
  session->ReplyVersion = version;
  session->ReplyFlags = flags;
  // A length no buffer can hold cannot come from a sound peer: a lost link.
  int32_t total = body > 0x7FFFFFFFu - ENGAPI_HEADER_SIZE ? 0 : static_cast<int32_t>(body) + ENGAPI_HEADER_SIZE;
  // An empty body still totals 10, so 0 is free to mean the end of the connection.
  if (version > 2 && flags == 1) total = 0;
  session->ReplyLength = total;
  return total;
}

// The translated text is the format itself; both numbers are passed even if it uses neither, and a
// long result is cut to fit szError.
void CliWireRefuse(engapica* ca, const char* text, int64_t a, int64_t b) {
  if (!ca) return;
  // The translated text keeps the English conversions (%ld only).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(ca->szError, sizeof ca->szError, CliMessageTranslate(text), static_cast<long>(a),
                static_cast<long>(b));
#pragma GCC diagnostic pop
}

// The result of the disconnect is dropped, so callers do not learn of a failed close.
void CliSessionDropConnection(CliSession* session) { CliSockDisconnect(&session->Connection); }
