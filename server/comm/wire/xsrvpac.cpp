// Request decoding and reply packing. The request is outside input: every
// read goes through the packet's cursor and every size, count and length is
// checked against the bytes left before it is used. The reply's size pass
// and packing pass are one walk over a counting or a writing cursor, so the
// header's length is the number of bytes written.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "server/comm/wire/cmwire.h"

static_assert(std::endian::native == std::endian::little,
              "value arrays and indicators travel in the machine's order, which the protocol fixes as little-endian");
static_assert(sizeof(char*) == 8, "catalog offsets are turned into 64-bit addresses in place");

namespace {

constexpr int32_t kTypeNull = 0;
constexpr int32_t kTypeDecimal5 = 5;
constexpr int32_t kTypeDecimal8 = 8;
constexpr int32_t kTypeVarchar9 = 9;
constexpr int32_t kTypeVarchar10 = 10;
constexpr int32_t kTypeBigint = 21;
constexpr int32_t kTypeSmallintV2 = 2;  // what version 2 and older clients read for 21
constexpr int32_t kTypeBinary = 23;

// Offset of the catalog block's six addresses.
constexpr int64_t kCatalogTexts = 24;
constexpr int64_t kCatalogFixed = kCatalogTexts + 6 * 8;

int64_t roundUp8(int64_t n) { return (n + 7) & ~int64_t{7}; }
bool isDecimal(int32_t t) { return t == kTypeDecimal5 || t == kTypeDecimal8; }
bool isVarying(int32_t t) { return t == kTypeVarchar9 || t == kTypeVarchar10; }
int64_t packedBytes(int32_t sqllen) { return ((sqllen >> 9) & 0x7F) + 1; }
int64_t varyingRowBytes(int32_t sqllen) { return (int64_t{sqllen} + 3) & ~int64_t{1}; }
int64_t binaryRowBytes(int32_t sqllen) { return roundUp8(8 + int64_t{std::max(sqllen, 0)}); }
// A row of a multi-row binary area in memory: an 8-byte length and sqllen
// bytes padded to 8; without a declared length (0) a CapBlobData.
int64_t binaryMemoryRowBytes(int32_t sqllen) { return sqllen > 0 ? binaryRowBytes(sqllen) : 16; }

// The area's own size, computed here rather than through the header's
// inline helper: the test programs also link the client library, whose
// helper of the same name sizes a different record.
size_t areaBytes(int32_t n) { return offsetof(sqlda, sqlvar) + static_cast<size_t>(n > 0 ? n : 1) * sizeof(sqlvar); }

// A single-row binary value in memory: the layout of the SQL layer's
// CapBlobData, which this layer does not include.
struct CapBlobView {
  int64_t length;
  const char* bytes;
};
static_assert(sizeof(CapBlobView) == 16);

int16_t int16At(const void* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
int64_t int64At(const void* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// 8-aligned bytes of the space, zeroed unless the caller writes every byte;
// null when they do not fit.
// A decoded variable's name: 128 characters and the NUL.
constexpr int32_t kDecodedNameBytes = 129;

void* take(CmDecodeSpace* s, int64_t bytes, bool zeroed = true) {
  if (bytes < 0) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(s->start);
  int64_t at = static_cast<int64_t>(((start + static_cast<uintptr_t>(s->used) + 7) & ~uintptr_t{7}) - start);
  if (at > s->size || bytes > s->size - at) return nullptr;
  s->used = at + bytes;
  if (zeroed) std::memset(s->start + at, 0, static_cast<size_t>(bytes));
  return s->start + at;
}

// Clears a fixed-size text field with vector stores (a memset of this size
// becomes a string store, whose start-up costs more than the stores).
template <size_t N>
void clearText(char (&text)[N]) {
  static_assert(N % 16 == 0);
#if defined(__SSE2__)
  // Written out: a loop is turned back into the string store.
  [&text]<size_t... I>(std::index_sequence<I...>) {
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16 * I), _mm_setzero_si128()), ...);
  }(std::make_index_sequence<N / 16>());
#else
  std::memset(text, 0, N);
#endif
}

int32_t failMalformed(QueryValues* q) {
  CmFailRequest(q, CM_RC_MALFORMED, CM_TEXT_MALFORMED);
  return CM_RC_MALFORMED;
}

// ---------------------------------------------------------------- request values

// Bytes of a variable's sent values at the cursor; -1 when the packet cannot
// hold them or a length is negative.
int64_t sentValueBytes(const PkCursor* c, const sqlvar* v, uint8_t control, int64_t rows) {
  const bool multi = control & CTL_SEND_BULK_COLLAPSE_SQLVARS;
  const bool full = control & CTL_RECEIVE_PTR_DATA;
  const int32_t len = v->sqllen;
  const int64_t left = c->end - c->pos;
  const uint8_t* at = c->base + c->pos;
  if (isDecimal(v->sqltype)) return rows * packedBytes(len);
  if (isVarying(v->sqltype)) {
    if (multi) return len < 0 ? -1 : rows * varyingRowBytes(len);
    if (full) return len < 0 ? -1 : int64_t{len} + 2;
    if (left < 2) return -1;
    int16_t sent = int16At(at);
    return sent < 0 ? -1 : int64_t{sent} + 2;
  }
  if (v->sqltype == kTypeBinary) {
    if (full) {
      if (len < 0) return -1;
      return multi ? rows * binaryRowBytes(len) : int64_t{len} + 8;
    }
    if (!multi) {
      if (left < 8) return -1;
      int64_t sent = int64At(at);
      return sent < 0 || sent > left - 8 ? -1 : sent + 8;
    }
    int64_t walked = 0;
    for (int64_t r = 0; r < rows; ++r) {
      if (left - walked < 8) return -1;
      int64_t sent = int64At(at + walked);
      if (sent < 0 || sent > left - walked - 8) return -1;
      walked += roundUp8(8 + sent);
      if (walked > left) return -1;
    }
    return walked;
  }
  return len < 0 ? -1 : rows * len;
}

// Bytes of an output area the server provides; -1 for a negative length.
int64_t outputAreaBytes(const sqlvar* v, bool multi, int64_t rows) {
  const int32_t len = v->sqllen;
  if (isDecimal(v->sqltype)) return rows * packedBytes(len);
  if (len < 0) return -1;
  if (isVarying(v->sqltype)) return multi ? rows * varyingRowBytes(len) : int64_t{len} + 2;
  if (v->sqltype == kTypeBinary) return multi ? rows * binaryMemoryRowBytes(len) : 16;
  return rows * len;
}

// A binary variable's sent values in the memory form the rest of the server
// (and the reply packer) reads: one CapBlobData for a single row; rows of a
// length and sqllen bytes padded to 8, or CapBlobData rows without a declared
// length. The bytes stay in the packet where a CapBlobData points at them;
// the extent keeps the sent form for the loads' own walks.
char* binaryMemoryForm(CmDecodeSpace* space, const uint8_t* wire, const sqlvar* v, bool multi, bool full,
                       int64_t rows, int32_t* rc) {
  const int64_t len = std::max(v->sqllen, 0);
  const int64_t rowBytes = multi ? binaryMemoryRowBytes(v->sqllen) : 16;
  auto* out = static_cast<uint8_t*>(take(space, rows * rowBytes));
  if (!out) {
    *rc = CM_RC_TOO_LARGE;
    return nullptr;
  }
  int64_t at = 0;
  for (int64_t r = 0; r < rows; ++r) {
    int64_t sent = int64At(wire + at);
    const uint8_t* bytes = wire + at + 8;
    at += full ? (multi ? binaryRowBytes(v->sqllen) : len + 8) : roundUp8(8 + sent);
    if (full) sent = std::clamp<int64_t>(sent, 0, len);
    uint8_t* row = out + r * rowBytes;
    if (multi && len > 0) {
      const int64_t kept = std::min(sent, len);
      std::memcpy(row, &kept, 8);
      std::memcpy(row + 8, bytes, static_cast<size_t>(kept));
    } else {
      CapBlobView blob{sent, reinterpret_cast<const char*>(bytes)};
      std::memcpy(row, &blob, sizeof blob);
    }
  }
  return reinterpret_cast<char*>(out);
}

bool catalogBlockSound(uint8_t* block, int64_t size) {
  if (size < kCatalogFixed) return false;
  for (int k = 0; k < 6; ++k) {
    int64_t offset = int64At(block + kCatalogTexts + 8 * k);
    if (offset < 0 || offset >= size) return false;
    if (!std::memchr(block + offset, 0, static_cast<size_t>(size - offset))) return false;
  }
  return true;
}

void catalogOffsetsToAddresses(uint8_t* block) {
  for (int k = 0; k < 6; ++k) {
    char* address = reinterpret_cast<char*>(block) + int64At(block + kCatalogTexts + 8 * k);
    std::memcpy(block + kCatalogTexts + 8 * k, &address, 8);
  }
}

}  // namespace

void CmFailRequest(QueryValues* q, int32_t rc, const char* text) {
  q->iReturnCode = rc;
  std::memset(q->stApiCA.acHardError, 0, sizeof q->stApiCA.acHardError);
  std::strncpy(q->stApiCA.acHardError, text, sizeof q->stApiCA.acHardError - 1);
  q->pcString1 = q->pcString2 = q->pcString3 = nullptr;
  q->pstSqlda = q->pstSqlda2 = nullptr;
  q->pvData1 = q->pvData2 = nullptr;
  q->iData1Size = q->iData2Size = 0;
  q->byControlString1 = q->byControlString2 = q->byControlString3 = 0;
  q->byControlData1 = q->byControlData2 = q->byControlSqlda = q->byControlSqlda2 = 0;
}

int32_t DePkFixedPart(QueryValues* q, CmRequestWire* wire, uint8_t* packet, int64_t received, int32_t version) {
  *wire = CmRequestWire{packet, 0, version, 0, {}};
  q->pcString1 = q->pcString2 = q->pcString3 = nullptr;
  q->pstSqlda = q->pstSqlda2 = nullptr;
  q->pvData1 = q->pvData2 = nullptr;
  if (received < ENGAPI_HEADER_SIZE) return failMalformed(q);
  int64_t total = GetPacketLength(packet);
  if (total < CmFixedSize(version) || total > received) return failMalformed(q);
  wire->length = total;
  // The whole fixed part lies inside the packet (checked above).
  PkCursor c = PkOver(packet, total, ENGAPI_HEADER_SIZE);
  auto i16 = [&c] { return static_cast<int16_t>(DePkKnown(&c, 2)); };
  auto i32 = [&c] { return static_cast<int32_t>(DePkKnown(&c, 4)); };
  q->iStructVersion = i16();
  q->iQueryId = i16();
  q->iRealQueryId = i16();
  q->iCommand = i16();
  q->lLong1 = version <= 2 ? i32() : static_cast<int64_t>(DePkKnown(&c, 8));
  q->engine_notices = i32();
  q->iReturnCode = i16();
  q->iInteger1 = i16();
  for (int i = 0; i < 5; ++i) wire->present[i] = i32() != 0;
  q->iData1Size = i32();
  q->iData2Size = i32();
  wire->present[5] = i32() != 0;
  wire->present[6] = i32() != 0;
  for (uint8_t* control : {&q->byControlString1, &q->byControlString2, &q->byControlString3, &q->byControlData1,
                           &q->byControlData2, &q->byControlSqlda, &q->byControlSqlda2})
    *control = static_cast<uint8_t>(DePkKnown(&c, 1));
  q->stApiCA.receipt = static_cast<uint32_t>(i32());
  q->stApiCA.sBulkFlag = i16();
  std::memcpy(q->stApiCA.acFiller, packet + c.pos, 32);
  c.pos += 32;
  wire->pos = c.pos;
  return 0;
}

int32_t UnPackSqldaStructs(PkCursor* io, uint8_t control, int32_t version, CmDecodeSpace* space, sqlda** out,
                           CmValueExtent** extentsOut) {
  // A local cursor: the area's byte stores could alias the caller's, which
  // would be reloaded after each of them.
  PkCursor cursor = *io;
  PkCursor* c = &cursor;
  struct WriteBack {
    PkCursor* to;
    const PkCursor* from;
    ~WriteBack() { *to = *from; }
  } writeBack{io, c};
  *out = nullptr;
  *extentsOut = nullptr;
  const bool multi = control & CTL_SEND_BULK_COLLAPSE_SQLVARS;
  const uint8_t* id = DePkMem(c, 8);
  int32_t abc = DePk32(c);
  int16_t n = DePk16(c);
  int16_t d = DePk16(c);
  if (c->failed || n < 0 || (multi && abc < 0)) return CM_RC_MALFORMED;
  if (!multi) abc = std::clamp(abc, 0, 1);
  const int64_t entryBytes = version <= 2 ? 8 : 10;
  if (n * entryBytes > c->end - c->pos) return CM_RC_MALFORMED;
  // Every byte of the area and of the extents is written below.
  auto* area = static_cast<sqlda*>(take(space, static_cast<int64_t>(areaBytes(n)), false));
  auto* extents =
      static_cast<CmValueExtent*>(take(space, int64_t{n} * static_cast<int64_t>(sizeof(CmValueExtent)), false));
  if (!area || !extents) return CM_RC_TOO_LARGE;
  std::memcpy(area->sqldaid, id, 8);
  area->sqlabc = abc;
  area->sqln = n;
  area->sqld = d;
  if (n == 0) *sqlda_var(area, 0) = sqlvar{};
  // sqlflags holds the indicator's presence word until the values are read:
  // requests carry no flags.
  // The entries lie inside the packet (checked above).
  for (int i = 0; i < n; ++i) {
    sqlvar* v = sqlda_var(area, i);
    *v = sqlvar{};
    extents[i] = CmValueExtent{0, 0};
    v->sqltype = static_cast<int16_t>(DePkKnown(c, 2));
    v->sqllen = version <= 2 ? static_cast<int16_t>(DePkKnown(c, 2)) : static_cast<int32_t>(DePkKnown(c, 4));
    v->sqlflags = static_cast<int16_t>(DePkKnown(c, 4) != 0);
  }
  // An area asked back whole (0x02) travels with its names: each variable
  // gets a name buffer the handler (a describe) may write.
  if (control & CTL_RECEIVE_NON_PTR) {
    for (int i = 0; i < n; ++i) {
      sqlvar* v = sqlda_var(area, i);
      v->sqlname = static_cast<char*>(take(space, kDecodedNameBytes));
      if (!v->sqlname) return CM_RC_TOO_LARGE;
      v->sqlnamecap = kDecodedNameBytes;
    }
  }
  const int64_t rows = multi ? abc : 1;
  // Entries from here on still hold the presence word in sqlflags.
  int32_t cleared = 0;
  if (control & CTL_SEND_PTR_DATA) {
    const int32_t valued = std::min<int32_t>(n, std::max<int16_t>(d, 0));
    cleared = valued;
    for (int i = 0; i < valued; ++i) {
      sqlvar* v = sqlda_var(area, i);
      const bool indicated = v->sqlflags;
      v->sqlflags = 0;
      if (v->sqltype == kTypeNull) continue;
      if (indicated) {
        DePkAlign8(c);
        uint8_t* indicators = DePkMem(c, 2 * rows);
        if (!indicators) return CM_RC_MALFORMED;
        v->sqlind = reinterpret_cast<int16_t*>(indicators);
        if (!multi && !(control & CTL_RECEIVE_PTR_DATA) && int16At(indicators) == -1) continue;
      }
      DePkAlign8(c);
      if (c->failed) return CM_RC_MALFORMED;
      int64_t begin = c->pos;
      int64_t bytes = sentValueBytes(c, v, control, rows);
      uint8_t* values = bytes < 0 ? nullptr : DePkMem(c, bytes);
      if (!values) return CM_RC_MALFORMED;
      v->sqldata = reinterpret_cast<char*>(values);
      extents[i] = CmValueExtent{begin, bytes};
      if (v->sqltype == kTypeBinary) {
        int32_t rc = 0;
        v->sqldata = binaryMemoryForm(space, values, v, multi, control & CTL_RECEIVE_PTR_DATA, rows, &rc);
        if (rc < 0) return rc;
      }
    }
  } else if (control & CTL_SEND_USE_SRV_PACKET_FOR_DATA) {
    cleared = n;
    for (int i = 0; i < n; ++i) {
      sqlvar* v = sqlda_var(area, i);
      const bool indicated = v->sqlflags;
      v->sqlflags = 0;
      if (v->sqltype == kTypeNull) continue;
      if (indicated) {
        v->sqlind = static_cast<int16_t*>(take(space, 2 * rows));
        if (!v->sqlind) return CM_RC_TOO_LARGE;
      }
      int64_t bytes = outputAreaBytes(v, multi, rows);
      if (bytes < 0) return CM_RC_MALFORMED;
      v->sqldata = static_cast<char*>(take(space, bytes));
      if (!v->sqldata) return CM_RC_TOO_LARGE;
    }
  }
  for (int i = cleared; i < n; ++i) sqlda_var(area, i)->sqlflags = 0;
  *out = area;
  *extentsOut = extents;
  return 0;
}

int32_t SqlDAUnPack(QueryValues* q, CmRequestWire* wire, PkCursor* c, CmDecodeSpace* space) {
  sqlda** areas[2] = {&q->pstSqlda, &q->pstSqlda2};
  const uint8_t controls[2] = {q->byControlSqlda, q->byControlSqlda2};
  for (int k = 0; k < 2; ++k) {
    *areas[k] = nullptr;
    space->extents[k] = nullptr;
    if (!(controls[k] & CTL_SENT) || !wire->present[3 + k] || !(controls[k] & CTL_SEND_NON_PTR)) continue;
    int32_t rc = UnPackSqldaStructs(c, controls[k], wire->version, space, areas[k], &space->extents[k]);
    if (rc == CM_RC_TOO_LARGE) {
      q->iReturnCode = CM_RC_TOO_LARGE;
      return rc;
    }
    if (rc < 0) return failMalformed(q);
  }
  return 0;
}

int32_t unpackxputu_i(QueryValues* q, CmRequestWire* wire, CmDecodeSpace* space) {
  EngApiCA& ca = q->stApiCA;
  clearText(ca.acHardError);
  ca.sNumber = 0;
  ca.sMore = 0;
  ca.pszCommandFunction = nullptr;
  ca.lCommandFunctionCode = 0;
  ca.lRowCount = 0;
  ca.lTransactionActive = 0;
  space->used = 0;
  space->extents[0] = space->extents[1] = nullptr;

  PkCursor c = PkOver(wire->packet, wire->length, wire->pos);
  char** strings[3] = {&q->pcString1, &q->pcString2, &q->pcString3};
  const uint8_t stringControls[3] = {q->byControlString1, q->byControlString2, q->byControlString3};
  for (int i = 0; i < 3; ++i) {
    *strings[i] = nullptr;
    if (!(stringControls[i] & CTL_SENT) || !wire->present[i]) continue;
    *strings[i] = DePkStr(&c);
    if (!*strings[i]) return failMalformed(q);
  }
  void** blocks[2] = {&q->pvData1, &q->pvData2};
  const int32_t sizes[2] = {q->iData1Size, q->iData2Size};
  const uint8_t blockControls[2] = {q->byControlData1, q->byControlData2};
  for (int k = 0; k < 2; ++k) {
    *blocks[k] = nullptr;
    if (!(blockControls[k] & CTL_SENT) || !wire->present[5 + k] || sizes[k] == 0) continue;
    if (sizes[k] < 0) return failMalformed(q);
    DePkAlign8(&c);
    *blocks[k] = DePkMem(&c, sizes[k]);
    if (!*blocks[k]) return failMalformed(q);
  }
  auto* catalog = static_cast<uint8_t*>(q->iCommand == EngApiCatalogCmd ? q->pvData1 : nullptr);
  if (catalog && !catalogBlockSound(catalog, q->iData1Size)) return failMalformed(q);
  int32_t rc = SqlDAUnPack(q, wire, &c, space);
  if (rc < 0) return rc;
  // Last, so that a retry after -245 finds the offsets as they were sent.
  if (catalog) catalogOffsetsToAddresses(catalog);
  return 0;
}

// ---------------------------------------------------------------- reply

namespace {

bool valuesGoOut(int32_t rc) { return (rc >= 0 && rc != 100) || rc == -811; }

void engApiCondAt(const void* context, int32_t index, CmCondView* out) {
  const EngApiCond& e = static_cast<const EngApiCond*>(context)[index];
  *out = CmCondView{e.sConditionNumber,
                    e.pcReturnedSqlstate,
                    {e.pszConstraintSchema, e.pszConstraintName, e.pszDomainSchema, e.pszDomainName,
                     e.pszTriggerSchema, e.pszTriggerName, e.pszAuthorization, e.pszSchemaName, e.pszTableName,
                     e.pszColumnName, e.pszCursorName, e.pszRoutineSchema, e.pszRoutineName, e.pszMessageText},
                    e.lMessageLength,
                    e.pszParameterName,
                    e.pszDatabaseName};
}

void packValues(PkCursor* c, const sqlvar* v, bool multi, int64_t rows) {
  const int32_t type = v->sqltype;
  const int64_t len = std::max(v->sqllen, 0);
  const char* data = v->sqldata;
  if (isDecimal(type)) {
    PkMem(c, data, rows * packedBytes(v->sqllen));
  } else if (isVarying(type)) {
    const int64_t stride = varyingRowBytes(static_cast<int32_t>(len));
    if (multi && (!c->base || !data)) {
      PkZero(c, rows * stride);  // the size pass: every row is stride bytes
      return;
    }
    if (multi) {
      // Rows as they stand, each length word kept in range.
      if (!PkRoom(c, rows * stride)) return;
      uint8_t* out = c->base + c->pos;
      std::memcpy(out, data, static_cast<size_t>(rows * stride));
      for (int64_t r = 0; r < rows; ++r) {
        const int16_t sent = int16At(out + r * stride);
        if (sent < 0 || sent > len) {
          const auto fixed = static_cast<int16_t>(len);
          std::memcpy(out + r * stride, &fixed, 2);
        }
      }
      c->pos += rows * stride;
      return;
    }
    for (int64_t r = 0; r < rows; ++r) {
      const char* row = data ? data + r * stride : nullptr;
      int64_t sent = row ? int16At(row) : 0;
      if (sent < 0 || sent > len) sent = len;
      Pk16(c, sent);
      if (multi) {
        PkMem(c, row ? row + 2 : nullptr, stride - 2);
      } else {
        PkMem(c, row ? row + 2 : nullptr, sent);
      }
    }
  } else if (type == kTypeBinary && !multi) {
    CapBlobView blob{0, nullptr};
    if (data) std::memcpy(&blob, data, sizeof blob);
    const int64_t most = len > 0 ? len : CM_MAX_BINARY;
    const int64_t sent = blob.bytes ? std::clamp<int64_t>(blob.length, 0, most) : 0;
    Pk64(c, sent);
    PkMem(c, blob.bytes, sent);
  } else if (type == kTypeBinary) {
    // On the wire one length and its bytes per row, rows not padded.
    const int64_t stride = binaryMemoryRowBytes(static_cast<int32_t>(len));
    for (int64_t r = 0; r < rows; ++r) {
      const char* row = data ? data + r * stride : nullptr;
      CapBlobView blob{0, nullptr};
      if (row && len > 0) {
        blob = CapBlobView{std::min(int64At(row), len), row + 8};
      } else if (row) {
        std::memcpy(&blob, row, sizeof blob);
      }
      const bool isNull = (v->sqlind && v->sqlind[r] == -1) || !blob.bytes;
      const int64_t sent = isNull ? 0 : std::clamp<int64_t>(blob.length, 0, len > 0 ? len : CM_MAX_BINARY);
      Pk64(c, sent);
      PkMem(c, blob.bytes, sent);
    }
  } else {
    PkMem(c, data, rows * len);
  }
}

// Walks the reply: the size pass over a counting cursor, the packing pass
// over the buffer.
void walkReply(PkCursor* c, QueryValues* q, int32_t version, const CmReplyLists* lists) {
  const int32_t command = q->iCommand;
  const CmCondSource* conds = lists ? lists->conditions : nullptr;
  const CmNameSource* names = lists ? lists->tableNames : nullptr;
  const bool builds = (q->byControlData1 & CTL_RECEIVE_ALLOC_BUF) &&
                      (command == EngApiSqlstatesCmd || command == EngApiQnameCmd);
  if (builds) {
    int64_t bytes = 0;
    if (command == EngApiSqlstatesCmd) {
      SizeForSqlstates(conds, &bytes);
      q->iInteger1 = conds ? conds->count : 0;
    } else {
      SizeForTabnamesStruct(names, &bytes);
      q->iInteger1 = names ? names->count : 0;
    }
    q->iData1Size = static_cast<int32_t>(std::min<int64_t>(bytes, CM_MAX_REPLY + 1));
  }
  const bool block1 = (q->byControlData1 & CTL_RETURNED) && q->iData1Size > 0 && (builds || q->pvData1);
  const bool block2 = (q->byControlData2 & CTL_RETURNED) && q->iData2Size > 0 && q->pvData2;
  // An area asked back with 0x01 alone has nothing to send: it goes as absent.
  auto areaPresence = [](const sqlda* area, uint8_t control) {
    bool valuesOnly = (control & CTL_RECEIVE_PTR_DATA) && !(control & CTL_RECEIVE_NON_PTR);
    return area && !valuesOnly;
  };
  // The client reads a block of the sent size whenever it is asked back.
  auto sizeSent = [](int32_t size, uint8_t control, bool sent) {
    return (control & CTL_RETURNED) && !sent ? 0 : size;
  };

  PkZero(c, ENGAPI_HEADER_SIZE);
  Pk16(c, q->iStructVersion);
  Pk16(c, q->iQueryId);
  Pk16(c, q->iRealQueryId);
  Pk16(c, command);
  if (version <= 2) {
    Pk32(c, q->lLong1);
  } else {
    Pk64(c, q->lLong1);
  }
  Pk32(c, q->engine_notices);
  Pk16(c, q->iReturnCode);
  Pk16(c, q->iInteger1);
  PkPtr(c, q->pcString1);
  PkPtr(c, q->pcString2);
  PkPtr(c, q->pcString3);
  PkPtr(c, areaPresence(q->pstSqlda, q->byControlSqlda) ? q->pstSqlda : nullptr);
  PkPtr(c, areaPresence(q->pstSqlda2, q->byControlSqlda2) ? q->pstSqlda2 : nullptr);
  Pk32(c, sizeSent(q->iData1Size, q->byControlData1, block1));
  Pk32(c, sizeSent(q->iData2Size, q->byControlData2, block2));
  PkPtr(c, builds ? (block1 ? q : nullptr) : q->pvData1);
  PkPtr(c, q->pvData2);
  for (uint8_t control : {q->byControlString1, q->byControlString2, q->byControlString3, q->byControlData1,
                          q->byControlData2, q->byControlSqlda, q->byControlSqlda2})
    Pk8(c, control);
  const EngApiCA& ca = q->stApiCA;
  Pk32(c, ca.receipt);
  Pk16(c, ca.sBulkFlag);
  PkMem(c, ca.acFiller, sizeof ca.acFiller);

  PkMem(c, ca.acHardError, static_cast<int64_t>(strnlen(ca.acHardError, sizeof ca.acHardError)));
  Pk8(c, 0);
  Pk16(c, ca.sNumber);
  Pk16(c, ca.sMore);
  PkStr(c, ca.pszCommandFunction);
  Pk32(c, ca.lCommandFunctionCode);
  if (version == 1) {
    Pk32(c, ca.lRowCount);
  } else {
    Pk64(c, ca.lRowCount);
  }
  Pk32(c, ca.lTransactionActive);

  // A string asked back travels even when unset (as the NUL alone): the
  // client reads one text per string its control byte asks back.
  const char* strings[3] = {q->pcString1, q->pcString2, q->pcString3};
  const uint8_t stringControls[3] = {q->byControlString1, q->byControlString2, q->byControlString3};
  for (int i = 0; i < 3; ++i)
    if (stringControls[i] & CTL_RETURNED) PkStr(c, strings[i]);
  if (block1) {
    PkAlign8(c);
    if (!builds) {
      PkMem(c, q->pvData1, q->iData1Size);
    } else if (command == EngApiSqlstatesCmd) {
      PackSqlstates(c, conds);
    } else {
      PackTabnamesStructs(c, names);
    }
  }
  if (block2) {
    PkAlign8(c);
    PkMem(c, q->pvData2, q->iData2Size);
  }
  SqlDAPack(c, q, version);
}

}  // namespace

CmCondSource CmCondsOverEngApi(const EngApiCond* conds, int32_t count) {
  return CmCondSource{conds, conds ? count : 0, engApiCondAt};
}

void PackSqlstates(PkCursor* c, const CmCondSource* conds) {
  if (!conds) return;
  for (int32_t i = 0; i < conds->count && !c->failed; ++i) {
    CmCondView v{};
    conds->at(conds->context, i, &v);
    Pk16(c, v.number);
    char state[6] = {};
    if (v.sqlstate) std::memcpy(state, v.sqlstate, strnlen(v.sqlstate, 5));
    PkMem(c, state, 6);
    for (const char* text : v.texts) PkStr(c, text);
    Pk32(c, v.messageLength);
    PkStr(c, v.parameterName);
    PkStr(c, v.databaseName);
  }
}

void PackTabnamesStructs(PkCursor* c, const CmNameSource* names) {
  if (!names) return;
  for (int32_t i = 0; i < names->count && !c->failed; ++i) PkStr(c, names->at(names->context, i));
}

int32_t SizeForSqlstates(const CmCondSource* conds, int64_t* size) {
  PkCursor c = PkCounter(INT64_MAX);
  PackSqlstates(&c, conds);
  *size += c.pos;
  return 0;
}

int32_t SizeForTabnamesStruct(const CmNameSource* names, int64_t* size) {
  PkCursor c = PkCounter(INT64_MAX);
  PackTabnamesStructs(&c, names);
  *size += c.pos;
  return 0;
}

void PackSqldaStructs(PkCursor* c, const sqlda* area, uint8_t control, int32_t version, int32_t rc) {
  if (!(control & CTL_RECEIVE_NON_PTR)) return;
  PkMem(c, area->sqldaid, 8);
  Pk32(c, area->sqlabc);
  Pk16(c, area->sqln);
  Pk16(c, area->sqld);
  const int32_t n = std::max(0, std::min<int32_t>(area->sqln, area->sqld));
  for (int i = 0; i < n; ++i) {
    const sqlvar* v = sqlda_var(area, i);
    if (version > 2) {
      Pk16(c, v->sqlflags);
      Pk16(c, v->sqltype);
      Pk32(c, v->sqllen);
    } else {
      Pk16(c, v->sqltype == kTypeBigint ? kTypeSmallintV2 : v->sqltype);
      Pk16(c, v->sqllen);
    }
    PkMem(c, v->sqlname, v->sqlname && v->sqlnamecap > 0 ? static_cast<int64_t>(strnlen(v->sqlname, v->sqlnamecap)) : 0);
    Pk8(c, 0);
  }
  if (!(control & CTL_RECEIVE_PTR_DATA) || !valuesGoOut(rc)) return;
  const bool multi = control & CTL_SEND_BULK_COLLAPSE_SQLVARS;
  const int64_t rows = multi ? std::max(area->sqlabc, 0) : 1;
  for (int i = 0; i < n && !c->failed; ++i) {
    const sqlvar* v = sqlda_var(area, i);
    if (v->sqltype == kTypeNull) continue;
    if (v->sqlind) {
      PkAlign8(c);
      if (!multi) {
        Pk16(c, v->sqlind[0]);
        if (v->sqlind[0] == -1) continue;
      } else {
        PkMem(c, v->sqlind, 2 * rows);
      }
    }
    PkAlign8(c);
    packValues(c, v, multi, rows);
  }
}

int32_t SizeForSqldaStruct(const sqlda* area, uint8_t control, int32_t version, int32_t rc, int64_t* size) {
  PkCursor c = PkCounter(INT64_MAX);
  c.pos = *size;
  PackSqldaStructs(&c, area, control, version, rc);
  *size = c.failed ? INT64_MAX : c.pos;
  return 0;
}

void SqlDAPack(PkCursor* c, const QueryValues* q, int32_t version) {
  const sqlda* areas[2] = {q->pstSqlda, q->pstSqlda2};
  const uint8_t controls[2] = {q->byControlSqlda, q->byControlSqlda2};
  for (int k = 0; k < 2; ++k)
    if ((controls[k] & CTL_RETURNED) && areas[k]) PackSqldaStructs(c, areas[k], controls[k], version, q->iReturnCode);
}

int64_t SizeForPacket(QueryValues* q, int32_t version, const CmReplyLists* lists) {
  PkCursor c = PkCounter(CM_MAX_REPLY);
  walkReply(&c, q, version, lists);
  return c.failed ? CM_RC_TOO_LARGE : c.pos;
}

int64_t PackReplyPacket(QueryValues* q, int32_t version, const CmReplyLists* lists, uint8_t* buffer,
                        int64_t capacity) {
  PkCursor c = PkOver(buffer, std::min(capacity, CM_MAX_REPLY));
  walkReply(&c, q, version, lists);
  if (c.failed) return CM_RC_TOO_LARGE;
  xmsghdr_t header{static_cast<int16_t>(version), static_cast<int32_t>(c.pos - ENGAPI_HEADER_SIZE), 0};
  xmsghdr_encode(&header, buffer);
  return c.pos;
}

int64_t packputcommand(QueryValues* q, int32_t rc, int32_t version, const CmReplyLists* lists, CmSendBuffer* out) {
  q->iReturnCode = rc;
  auto fits = [out](int64_t size) { return size <= out->capacity || (out->grow && out->grow(out, size)); };
  int64_t size = SizeForPacket(q, version, lists);
  if (size < 0 || !fits(size)) {
    CmFailRequest(q, CM_RC_TOO_LARGE, CM_TEXT_TOO_LARGE);
    size = SizeForPacket(q, version, lists);
    if (size < 0 || !fits(size)) return -1;
  }
  return PackReplyPacket(q, version, lists, out->data, out->capacity);
}
