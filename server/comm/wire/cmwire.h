// The request and reply packets of the request protocol as the server reads
// and writes them: the 10-byte packet header, the packing primitives on a
// bounded cursor, the request decoder and the reply packer.
//
// Every number the server sends or reads is little-endian (the supported
// platform's order; the server never converts). A cursor can also carry the
// other order (`swap`): the server-to-server client uses it towards a peer
// that announced big-endian. Padding to 8 counts from the packet's first
// byte, so the codec is always given the packet's start. A request comes from
// outside: every read goes through a cursor that stops at the packet's end,
// and a request that lies about its sizes answers -213, never an overrun.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/protocol/engrequest.h"
#include "common/protocol/protocol.h"

// ---------------------------------------------------------------- codes
constexpr int32_t CM_RC_MALFORMED = -213;   // request packet is malformed
constexpr int32_t CM_RC_TOO_LARGE = -245;   // no room for the decoded structures, or reply too large
constexpr const char* CM_TEXT_MALFORMED = "Request packet is malformed.";
constexpr const char* CM_TEXT_TOO_LARGE = "Requested packet is larger than max buffer size";
constexpr int64_t CM_MAX_REPLY = 67108864;  // bytes of a reply, header included
constexpr int64_t CM_MAX_BINARY = 8388608;  // a binary value of sqllen 0 is cut here



// ---------------------------------------------------------------- packet header
struct xmsghdr_t {
  int16_t version;   // protocol version of the connection (a super-fetch data packet: its query id)
  int32_t pktsize;   // body bytes; the packet is pktsize + 10
  int32_t msgflags;  // 0; 2 on a super-fetch data packet
};

// Where a field of the header or of the request's fixed part lies, and how
// the protocol version changes it: lLong1 is 32 bits for version 2 or less,
// and everything after it then sits 4 bytes earlier.
enum class CmVersionRule : uint8_t { Same, Long1, AfterLong1 };
struct CmWireField {
  const char* name;
  int16_t offset;  // for protocol version 3
  int16_t width;   // bytes, for protocol version 3
  CmVersionRule rule;
};
inline constexpr CmWireField kCmHeaderFields[] = {
    {"version", 0, 2, CmVersionRule::Same},
    {"pktsize", 2, 4, CmVersionRule::Same},
    {"msgflags", 6, 4, CmVersionRule::Same},
};
inline constexpr CmWireField kCmFixedFields[] = {
    {"iStructVersion", 10, 2, CmVersionRule::Same},
    {"iQueryId", 12, 2, CmVersionRule::Same},
    {"iRealQueryId", 14, 2, CmVersionRule::Same},
    {"iCommand", 16, 2, CmVersionRule::Same},
    {"lLong1", 18, 8, CmVersionRule::Long1},
    {"engine_notices", 26, 4, CmVersionRule::AfterLong1},
    {"iReturnCode", 30, 2, CmVersionRule::AfterLong1},
    {"iInteger1", 32, 2, CmVersionRule::AfterLong1},
    {"pcString1", 34, 4, CmVersionRule::AfterLong1},
    {"pcString2", 38, 4, CmVersionRule::AfterLong1},
    {"pcString3", 42, 4, CmVersionRule::AfterLong1},
    {"pstSqlda", 46, 4, CmVersionRule::AfterLong1},
    {"pstSqlda2", 50, 4, CmVersionRule::AfterLong1},
    {"iData1Size", 54, 4, CmVersionRule::AfterLong1},
    {"iData2Size", 58, 4, CmVersionRule::AfterLong1},
    {"pvData1", 62, 4, CmVersionRule::AfterLong1},
    {"pvData2", 66, 4, CmVersionRule::AfterLong1},
    {"controls", 70, 7, CmVersionRule::AfterLong1},
    {"receipt", 77, 4, CmVersionRule::AfterLong1},
    {"sBulkFlag", 81, 2, CmVersionRule::AfterLong1},
    {"acFiller", 83, 32, CmVersionRule::AfterLong1},
};
constexpr int32_t CmFieldOffset(const CmWireField& f, int32_t version) {
  return f.rule == CmVersionRule::AfterLong1 && version <= 2 ? f.offset - 4 : f.offset;
}
constexpr int32_t CmFieldWidth(const CmWireField& f, int32_t version) {
  return f.rule == CmVersionRule::Long1 && version <= 2 ? 4 : f.width;
}
// Bytes of header and fixed part: 115, or 111 for protocol version 2 or less.
constexpr int32_t CmFixedSize(int32_t version) { return version <= 2 ? 111 : 115; }

template <size_t N>
constexpr bool CmFieldsContiguous(const CmWireField (&fields)[N], int32_t first, int32_t end, int32_t version) {
  int32_t at = first;
  for (const CmWireField& f : fields) {
    if (CmFieldOffset(f, version) != at) return false;
    at += CmFieldWidth(f, version);
  }
  return at == end;
}
static_assert(CmFieldsContiguous(kCmHeaderFields, 0, ENGAPI_HEADER_SIZE, 3));
static_assert(CmFieldsContiguous(kCmFixedFields, ENGAPI_HEADER_SIZE, CmFixedSize(3), 3));
static_assert(CmFieldsContiguous(kCmFixedFields, ENGAPI_HEADER_SIZE, CmFixedSize(2), 2));
static_assert(CmFieldsContiguous(kCmFixedFields, ENGAPI_HEADER_SIZE, CmFixedSize(1), 1));
static_assert(CmFieldOffset(kCmFixedFields[18], 2) == 73 && CmFieldOffset(kCmFixedFields[4], 2) == 18);

// swap: the fields big-endian (the server-to-server client towards such a peer).
void xmsghdr_encode(const xmsghdr_t* header, uint8_t out[ENGAPI_HEADER_SIZE], bool swap = false);
xmsghdr_t xmsghdr_decode(const uint8_t in[ENGAPI_HEADER_SIZE], bool swap = false);
// Total length of the packet whose 10-byte header starts at `start`
// (pktsize + 10). Below ENGAPI_HEADER_SIZE when pktsize is negative: the decoder
// answers such a packet -213.
int64_t GetPacketLength(const uint8_t* start);

// ---------------------------------------------------------------- primitives
// A moving position in a packet. `base` is the packet's first byte (padding
// counts from it); reads and writes stay in [0, end). The first access past
// the end (or of a negative count) sets `failed`; every later one does
// nothing and reads give 0 or null. A writer whose base is null only counts:
// the size pass runs the packing walk over it. With `swap` set every 16-,
// 32- and 64-bit field is big-endian (byte-reversed from the default);
// presence words are all ones or zero and read the same either way.
struct PkCursor {
  uint8_t* base;
  int64_t pos;
  int64_t end;
  bool failed;
  bool swap = false;
};
inline PkCursor PkOver(uint8_t* base, int64_t length, int64_t pos = 0) { return PkCursor{base, pos, length, false}; }
inline PkCursor PkCounter(int64_t limit) { return PkCursor{nullptr, 0, limit, false}; }

// True when n more bytes fit; else marks the cursor failed.
inline bool PkRoom(PkCursor* c, int64_t n) {
  if (c->failed || n < 0 || n > c->end - c->pos) {
    c->failed = true;
    return false;
  }
  return true;
}

// The low `width` bytes of v in the opposite order.
inline uint64_t PkReversed(uint64_t v, int width) { return __builtin_bswap64(v) >> (64 - 8 * width); }

// The fixed-width forms are inline: a request's fixed part and descriptor
// entries are a few dozen of them. On a little-endian machine the low bytes
// of a value are its field; elsewhere they are placed one by one.
inline void PkUnsigned(PkCursor* c, uint64_t v, int width) {
  if (!PkRoom(c, width)) return;
  if (c->swap) v = PkReversed(v, width);
  if (c->base) {
    uint8_t* p = c->base + c->pos;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, static_cast<size_t>(width));
    } else {
      for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  c->pos += width;
}
inline uint64_t DePkUnsigned(PkCursor* c, int width) {
  if (!PkRoom(c, width)) return 0;
  const uint8_t* p = c->base + c->pos;
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, static_cast<size_t>(width));
  } else {
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  c->pos += width;
  return c->swap ? PkReversed(v, width) : v;
}

inline void Pk8(PkCursor* c, int64_t v) { PkUnsigned(c, static_cast<uint64_t>(v), 1); }
inline void Pk16(PkCursor* c, int64_t v) { PkUnsigned(c, static_cast<uint64_t>(v), 2); }
inline void Pk32(PkCursor* c, int64_t v) { PkUnsigned(c, static_cast<uint64_t>(v), 4); }
inline void Pk64(PkCursor* c, int64_t v) { PkUnsigned(c, static_cast<uint64_t>(v), 8); }
void Pk32f(PkCursor* c, float v);
void Pk64f(PkCursor* c, double v);
void PkMem(PkCursor* c, const void* bytes, int64_t n);  // nothing when n <= 0; zeros when bytes is null
void PkZero(PkCursor* c, int64_t n);
inline void PkPtr(PkCursor* c, const void* p) { PkUnsigned(c, p ? 0xFFFFFFFFu : 0u, 4); }  // -1 set, 0 not
void PkStr(PkCursor* c, const char* text);  // the text and its NUL; an absent text is the NUL alone
void PkAlign8(PkCursor* c);  // zeros up to the next multiple of 8 from the packet start

inline int8_t DePk8(PkCursor* c) { return static_cast<int8_t>(DePkUnsigned(c, 1)); }
inline int16_t DePk16(PkCursor* c) { return static_cast<int16_t>(DePkUnsigned(c, 2)); }
inline int32_t DePk32(PkCursor* c) { return static_cast<int32_t>(DePkUnsigned(c, 4)); }
inline int64_t DePk64(PkCursor* c) { return static_cast<int64_t>(DePkUnsigned(c, 8)); }
// n bytes in place (null when they are not all inside the packet).
inline uint8_t* DePkMem(PkCursor* c, int64_t n) {
  if (!PkRoom(c, n)) return nullptr;
  uint8_t* p = c->base + c->pos;
  c->pos += n;
  return p;
}
inline int32_t DePkPtr(PkCursor* c) { return DePkUnsigned(c, 4) != 0 ? -1 : 0; }  // -1 present (any non-zero word), 0 absent
// The text in place; null (and failed) when no NUL comes before the end.
char* DePkStr(PkCursor* c);
// Skips to the next multiple of 8; failed past the end.
inline void DePkAlign8(PkCursor* c) {
  const int64_t to = (c->pos + 7) & ~int64_t{7};
  if (c->failed || to > c->end) {
    c->failed = true;
    return;
  }
  c->pos = to;
}
// A read of a field the caller has checked to lie inside the packet (a
// fixed part or entry array whose whole length was checked first).
inline uint64_t DePkKnown(PkCursor* c, int width) {
  uint64_t v = 0;
  const uint8_t* p = c->base + c->pos;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, static_cast<size_t>(width));
  } else {
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  c->pos += width;
  return c->swap ? PkReversed(v, width) : v;
}

// ---------------------------------------------------------------- request decoding
// The presence words and where the fixed part ended, between the fixed-part
// decode and the variable part's.
struct CmRequestWire {
  uint8_t* packet;  // first byte of the packet, 8-aligned
  int64_t length;   // pktsize + 10, at most the bytes received
  int32_t version;  // the connection's protocol version (from the hello)
  int64_t pos;      // first byte of the variable part
  bool present[7];  // pcString1, pcString2, pcString3, pstSqlda, pstSqlda2, pvData1, pvData2
};

// Where the values of one decoded variable lie in the packet: the bytes from
// `begin` (offset from the packet start) for `bytes`; 0 bytes when none were
// sent. The load commands check their own walks of a data block against it.
struct CmValueExtent {
  int64_t begin;
  int64_t bytes;
};
// The engine thread reads an area's extents as (begin, bytes) word pairs.
static_assert(sizeof(CmValueExtent) == 16 && offsetof(CmValueExtent, bytes) == 8);

// The free space that receives the decoded descriptor areas, their extents
// and the output areas: 8-aligned allocations from `start`, never past
// `start + size`.
struct CmDecodeSpace {
  uint8_t* start;
  int64_t size;
  int64_t used;
  // Per decoded area (1, 2): one extent per variable (sqln of them), or null.
  CmValueExtent* extents[2];
};

// Reads the header and the fixed part of the `received` bytes at `packet`
// into the record: 0, or -213 (header or fixed part incomplete, pktsize
// negative or beyond the bytes received). On -213 the record holds the
// failure reply (CmFailRequest).
int32_t DePkFixedPart(QueryValues* q, CmRequestWire* wire, uint8_t* packet, int64_t received, int32_t version);

// Reads the variable part: clears acHardError and the words sNumber to
// lTransactionActive of the communication area, then decodes the strings,
// data blocks and descriptor areas the control bytes and presence words
// announce. Strings, blocks and values stay in the packet (the pointers point
// into it); descriptor areas and output areas go into `space`.
//   0     decoded; space->used bytes of the space taken.
//   -245  the areas do not fit the space: iReturnCode -245; grow and decode again.
//   -213  malformed (a string without its NUL, a block, size, count or value
//         length beyond the packet or negative, a catalog offset outside its
//         block): the record holds the failure reply.
int32_t unpackxputu_i(QueryValues* q, CmRequestWire* wire, CmDecodeSpace* space);

// Descriptor areas 1 and 2 of the request (after its blocks): 0, -245 or -213.
int32_t SqlDAUnPack(QueryValues* q, CmRequestWire* wire, PkCursor* c, CmDecodeSpace* space);
// One request descriptor area (control has 0x10): the area in `space`, its
// values in place (0x08) or output areas in `space` (0x20). 0, -245 or -213.
int32_t UnPackSqldaStructs(PkCursor* c, uint8_t control, int32_t version, CmDecodeSpace* space, sqlda** out,
                           CmValueExtent** extents);

// Makes the record the answer of a request that does not run: return code
// rc, hard error text, no strings, blocks or areas (the reply carries the
// fixed part and the communication area).
void CmFailRequest(QueryValues* q, int32_t rc, const char* text);

// ---------------------------------------------------------------- reply packing
// One diagnostics condition as the reply's list carries it.
struct CmCondView {
  int16_t number;
  const char* sqlstate;  // five characters
  // Constraint schema, constraint name, domain schema, domain name, trigger
  // schema, trigger name, authorization, schema, table, column, cursor,
  // routine schema, routine name, message text (null: empty).
  const char* texts[14];
  int64_t messageLength;
  const char* parameterName;
  const char* databaseName;
};
// The conditions of a command-18 reply, read by index (both passes read them).
struct CmCondSource {
  const void* context;
  int32_t count;
  void (*at)(const void* context, int32_t index, CmCondView* out);
};
// The names of a command-30 reply.
struct CmNameSource {
  const void* context;
  int32_t count;
  const char* (*at)(const void* context, int32_t index);
};
// What the server builds into reply block 1 (control 0x04); either may be null.
struct CmReplyLists {
  const CmCondSource* conditions;
  const CmNameSource* tableNames;
};
// A source over `count` EngApiCond records (the in-process path's form).
CmCondSource CmCondsOverEngApi(const EngApiCond* conds, int32_t count);
// A source over the first `count` conditions of the SQL layer's diagnostics
// header (what command 18 hands back in data block 1); none for a null
// header. A chain shorter than `count` gives what it holds.
struct diagHeader;
CmCondSource CmCondsOverDiag(const diagHeader* header, int32_t count);

// Size routines: add to *size and return 0.
int32_t SizeForSqlstates(const CmCondSource* conds, int64_t* size);
int32_t SizeForTabnamesStruct(const CmNameSource* names, int64_t* size);
// The reply form of one area with the record's return code; starts at *size
// (padding counts from the packet start).
int32_t SizeForSqldaStruct(const sqlda* area, uint8_t control, int32_t version, int32_t rc, int64_t* size);

void PackSqlstates(PkCursor* c, const CmCondSource* conds);
void PackTabnamesStructs(PkCursor* c, const CmNameSource* names);
// Writes the area only when control has 0x02; its values when control has
// 0x01 and rc is 0 or more and not 100, or is -811.
void PackSqldaStructs(PkCursor* c, const sqlda* area, uint8_t control, int32_t version, int32_t rc);
// Descriptor areas 1 and 2 of the reply.
void SqlDAPack(PkCursor* c, const QueryValues* q, int32_t version);

// Bytes of the reply to `q` (header included), or -245 above CM_MAX_REPLY.
// For command 18 or 30 with control 0x04 it sets iData1Size and iInteger1
// from the list.
int64_t SizeForPacket(QueryValues* q, int32_t version, const CmReplyLists* lists);
// Writes the reply into buffer[0, capacity): the bytes written, or -245 when
// they do not fit. The same walk as SizeForPacket.
int64_t PackReplyPacket(QueryValues* q, int32_t version, const CmReplyLists* lists, uint8_t* buffer,
                        int64_t capacity);

// A send buffer the caller owns; grow makes room for at least `size` bytes
// (contents need not be kept) and returns false when it cannot.
struct CmSendBuffer {
  uint8_t* data;
  int64_t capacity;
  void* context;
  bool (*grow)(CmSendBuffer* buffer, int64_t size);
};
// Builds the reply to `q` with return code rc into `out`: its length. A reply
// above CM_MAX_REPLY, or one the buffer cannot grow to, is replaced by the
// -245 reply (fixed part and communication area only, CM_TEXT_TOO_LARGE); -1
// when not even that fits. No earlier reply is resent.
int64_t packputcommand(QueryValues* q, int32_t rc, int32_t version, const CmReplyLists* lists, CmSendBuffer* out);

constexpr int32_t CM_MAX_CONDITIONS = 100;  // room of a command-18 reply's list

// ---------------------------------------------------------------- socket errors
// The socket error number of an errno (10035 to 10066), or the errno itself
// when none fits; and the text of such a number ("Unknown error code." else).
int64_t CmSocketErrorCode(int iErrno);
const char* CmSocketErrorText(int64_t lCode);
// Whether the text is all decimal digits (and not empty).
bool ValidPortNum(const char* pszText);
