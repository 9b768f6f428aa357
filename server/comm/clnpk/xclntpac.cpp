// Packing a request record and unpacking its reply, in the peer's byte
// order. The size pass and the packing pass are one walk over a counting or
// a writing cursor, so the size is the bytes written. The reply comes from
// outside: every read goes through a cursor that ends at the bytes received.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "server/comm/clnpk/clnpk.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int32_t kTypeNull = 0;
constexpr int32_t kTypeSmallint = 2;
constexpr int32_t kTypeBigint = 21;
constexpr int32_t kTypeBinary = 23;
constexpr int64_t kTextServerType = 4;  // takes decimals as text

int64_t roundUp8(int64_t n) { return (n + 7) & ~int64_t{7}; }
int64_t roundUp4(int64_t n) { return (n + 3) & ~int64_t{3}; }
int64_t roundUp2(int64_t n) { return (n + 1) & ~int64_t{1}; }
bool isDecimal(int32_t t) { return t == 5 || t == 8; }
bool isVarying(int32_t t) { return t == 9 || t == 10; }
int64_t packedBytes(int32_t sqllen) { return ((sqllen >> 9) & 0x7F) + 1; }
// A decimal as a type-4 server's text: p + 2 characters, one more when p
// equals the scale.
int64_t decimalTextWidth(int32_t sqllen) {
  const int32_t p = (sqllen >> 8) & 0xFF;
  const int32_t s = sqllen & 0xFF;
  return p + 2 + (p == s ? 1 : 0);
}
// A varying or binary row in memory: a 32-bit length and the characters.
int64_t memoryRowBytes(int32_t sqllen) { return roundUp4(4 + int64_t{std::max(sqllen, 0)}); }
bool valuesCome(int64_t rc) { return (rc >= 0 && rc != 100) || rc == -811; }

int32_t lengthAt(const char* row) {
  int32_t v = 0;
  if (row) std::memcpy(&v, row, 4);
  return v;
}
int64_t clampLength(int64_t len, int32_t sqllen) { return std::clamp<int64_t>(len, 0, std::max(sqllen, 0)); }

void setError(clientblock* cb, const char* text) {
  if (cb->pszErrorBuff) std::snprintf(cb->pszErrorBuff, CLNPK_ERROR_TEXT, "%s", text);
}

bool growTo(clientblock* cb, int64_t size) {
  std::unique_ptr<uint8_t[]> fresh = ClntAllocate(size);
  if (!fresh) return false;
  cb->pPacketptr = std::move(fresh);
  cb->uiMallocSize = size;
  return true;
}

// ---------------------------------------------------------------- request

void packDecimalText(PkCursor* c, const sqlvar* v, int64_t rows) {
  const int64_t width = decimalTextWidth(v->sqllen);
  const int64_t stride = packedBytes(v->sqllen);
  char text[300];
  for (int64_t r = 0; r < rows; ++r) {
    text[0] = 0;
    if (c->base && v->sqldata) xdectos(reinterpret_cast<const uint8_t*>(v->sqldata) + r * stride, v->sqllen, text);
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(std::strlen(text)), width);
    PkMem(c, text, n);
    PkZero(c, width - n);
  }
}

void packValues(PkCursor* c, clientblock* cb, sqlvar* v, bool multi, bool full, int64_t rows) {
  const int32_t type = v->sqltype;
  const int32_t len = v->sqllen;
  char* data = v->sqldata;
  if (isDecimal(type)) {
    if (cb->cSrvType == kTextServerType) {
      packDecimalText(c, v, rows);
    } else {
      PkMem(c, data, rows * packedBytes(len));
    }
    return;
  }
  if (len < 0) {
    c->failed = true;
    return;
  }
  const int64_t memStride = memoryRowBytes(len);
  if (isVarying(type)) {
    if (!multi) {
      int64_t sent = lengthAt(data);
      if (!full && data && (sent < 0 || sent > len)) {
        const int32_t fixed = len;
        std::memcpy(data, &fixed, 4);
      }
      sent = clampLength(sent, len);
      Pk16(c, sent);
      PkMem(c, data ? data + 4 : nullptr, full ? len : sent);
      return;
    }
    const int64_t wireStride = roundUp2(2 + int64_t{len});
    for (int64_t r = 0; r < rows && !c->failed; ++r) {
      const char* row = data ? data + r * memStride : nullptr;
      const int64_t sent = clampLength(lengthAt(row), len);
      Pk16(c, sent);
      PkMem(c, row ? row + 4 : nullptr, sent);
      PkZero(c, wireStride - 2 - sent);
    }
    return;
  }
  if (type == kTypeBinary) {
    for (int64_t r = 0; r < rows && !c->failed; ++r) {
      const char* row = data ? data + r * memStride : nullptr;
      const int64_t sent = clampLength(lengthAt(row), len);
      Pk64(c, sent);
      PkMem(c, row ? row + 4 : nullptr, sent);
      const int64_t room = full ? len : sent;
      if (multi) {
        PkZero(c, roundUp8(8 + room) - 8 - sent);
      } else {
        PkZero(c, room - sent);
      }
    }
    return;
  }
  const int64_t at = c->pos;
  PkMem(c, data, rows * len);
  if (c->base && !c->failed && cb->bNeedToSwap) swapData(c->base + at, type, len, rows);
}

void XClntPackNetSqldaStructs(PkCursor* c, clientblock* cb, sqlda* area, uint8_t control) {
  const int64_t version = cb->cCommVer;
  PkMem(c, area->sqldaid, 8);
  Pk32(c, area->sqlabc);
  Pk16(c, area->sqln);
  Pk16(c, area->sqld);
  const int32_t n = std::max<int32_t>(area->sqln, 0);
  for (int i = 0; i < n; ++i) {
    const sqlvar* v = sqlda_var(area, i);
    if (version > 2) {
      Pk16(c, v->sqltype);
      Pk32(c, v->sqllen);
    } else {
      Pk16(c, v->sqltype == kTypeBigint ? kTypeSmallint : v->sqltype);
      Pk16(c, v->sqllen);
    }
    PkPtrClient(c, v->sqlind);
  }
  if (!(control & CTL_SEND_PTR_DATA)) return;
  const bool multi = control & CTL_SEND_BULK_COLLAPSE_SQLVARS;
  const bool full = control & CTL_RECEIVE_PTR_DATA;
  const int64_t rows = multi ? std::max(area->sqlabc, 0) : 1;
  const int32_t valued = std::min<int32_t>(n, std::max<int16_t>(area->sqld, 0));
  for (int i = 0; i < valued && !c->failed; ++i) {
    sqlvar* v = sqlda_var(area, i);
    if (v->sqltype == kTypeNull) continue;
    if (v->sqlind) {
      PkAlign8(c);
      // The indicators as they lie, then reversed in the packet for a peer of the other order.
      const int64_t at = c->pos;
      PkMem(c, v->sqlind, 2 * rows);
      if (c->base && !c->failed && cb->bNeedToSwap) swapData(c->base + at, 1, 2, rows);
      if (!multi && !full && v->sqlind[0] == -1) continue;
    }
    PkAlign8(c);
    packValues(c, cb, v, multi, full, rows);
  }
}

void walkRequest(PkCursor* c, clientblock* cb, QueryValues* q) {
  const int64_t version = cb->cCommVer;
  PkZero(c, ENGAPI_HEADER_SIZE);
  Pk16(c, q->iStructVersion);
  Pk16(c, q->iQueryId);
  Pk16(c, q->iRealQueryId);
  Pk16(c, q->iCommand);
  if (version <= 2) {
    Pk32(c, q->lLong1);
  } else {
    Pk64(c, q->lLong1);
  }
  Pk32(c, q->engine_notices);
  Pk16(c, q->iReturnCode);
  Pk16(c, q->iInteger1);
  PkPtrClient(c, q->pcString1);
  PkPtrClient(c, q->pcString2);
  PkPtrClient(c, q->pcString3);
  PkPtrClient(c, q->pstSqlda);
  PkPtrClient(c, q->pstSqlda2);
  Pk32(c, q->iData1Size);
  Pk32(c, q->iData2Size);
  PkPtrClient(c, q->pvData1);
  PkPtrClient(c, q->pvData2);
  for (uint8_t control : {q->byControlString1, q->byControlString2, q->byControlString3, q->byControlData1,
                          q->byControlData2, q->byControlSqlda, q->byControlSqlda2})
    Pk8(c, control);
  Pk32(c, q->stApiCA.receipt);
  Pk16(c, q->stApiCA.sBulkFlag);
  PkMem(c, q->stApiCA.acFiller, sizeof q->stApiCA.acFiller);

  const char* strings[3] = {q->pcString1, q->pcString2, q->pcString3};
  const uint8_t stringControls[3] = {q->byControlString1, q->byControlString2, q->byControlString3};
  for (int i = 0; i < 3; ++i)
    if ((stringControls[i] & CTL_SENT) && strings[i]) PkStr(c, strings[i]);
  const void* blocks[2] = {q->pvData1, q->pvData2};
  const int32_t sizes[2] = {q->iData1Size, q->iData2Size};
  const uint8_t blockControls[2] = {q->byControlData1, q->byControlData2};
  for (int k = 0; k < 2; ++k) {
    if (!(blockControls[k] & CTL_SENT) || !blocks[k] || sizes[k] == 0) continue;
    if (sizes[k] < 0) c->failed = true;
    PkAlign8(c);
    PkMem(c, blocks[k], sizes[k]);
  }
  sqlda* areas[2] = {q->pstSqlda, q->pstSqlda2};
  const uint8_t areaControls[2] = {q->byControlSqlda, q->byControlSqlda2};
  for (int k = 0; k < 2; ++k)
    if ((areaControls[k] & CTL_SEND_NON_PTR) && areas[k]) XClntPackNetSqldaStructs(c, cb, areas[k], areaControls[k]);
}

// ---------------------------------------------------------------- reply

int64_t readDecimalText(PkCursor* c, sqlvar* v, int64_t rows) {
  const int64_t width = decimalTextWidth(v->sqllen);
  const int64_t stride = packedBytes(v->sqllen);
  char text[300];
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* field = DePkMem(c, width);
    if (!field) return CLNPK_RC_TOO_LARGE;
    std::memcpy(text, field, static_cast<size_t>(width));
    text[width] = 0;
    if (!v->sqldata) continue;
    auto* out = reinterpret_cast<uint8_t*>(v->sqldata) + r * stride;
    if (xstodec(text, v->sqllen, out) != 1) xstodec("0", v->sqllen, out);
  }
  return 0;
}

int64_t readValues(PkCursor* c, clientblock* cb, sqlvar* v, bool multi, int64_t rows) {
  const int32_t type = v->sqltype;
  const int32_t len = v->sqllen;
  char* data = v->sqldata;
  if (isDecimal(type)) {
    if (cb->cSrvType == kTextServerType) return readDecimalText(c, v, rows);
    const uint8_t* bytes = DePkMem(c, rows * packedBytes(len));
    if (!bytes) return CLNPK_RC_TOO_LARGE;
    if (data) std::memcpy(data, bytes, static_cast<size_t>(rows * packedBytes(len)));
    return 0;
  }
  if (len < 0) return CLNPK_RC_TOO_LARGE;
  const int64_t memStride = memoryRowBytes(len);
  auto store = [&](int64_t r, const uint8_t* bytes, int64_t sent) {
    if (!data) return;
    char* row = data + (multi ? r * memStride : 0);
    const auto kept = static_cast<int32_t>(clampLength(sent, len));
    std::memcpy(row, &kept, 4);
    if (kept > 0) std::memcpy(row + 4, bytes, static_cast<size_t>(kept));
  };
  if (isVarying(type)) {
    if (!multi) {
      const int64_t sent = DePk16(c);
      const uint8_t* bytes = sent >= 0 ? DePkMem(c, sent) : nullptr;
      if (!bytes) return CLNPK_RC_TOO_LARGE;
      store(0, bytes, sent);
      return 0;
    }
    const int64_t wireStride = roundUp2(2 + int64_t{len});
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t at = c->pos;
      int64_t sent = DePk16(c);
      const uint8_t* bytes = DePkMem(c, wireStride - 2);
      if (!bytes) return CLNPK_RC_TOO_LARGE;
      if (v->sqlind && v->sqlind[r] == -1) sent = 0;
      store(r, bytes, std::min(sent, wireStride - 2));
      c->pos = at + wireStride;
    }
    return 0;
  }
  if (type == kTypeBinary) {
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t sent = DePk64(c);
      const uint8_t* bytes = sent >= 0 ? DePkMem(c, sent) : nullptr;
      if (!bytes) return CLNPK_RC_TOO_LARGE;
      store(r, bytes, sent);
    }
    return 0;
  }
  uint8_t* bytes = DePkMem(c, rows * len);
  if (!bytes) return CLNPK_RC_TOO_LARGE;
  if (cb->bNeedToSwap) swapData(bytes, type, len, rows);
  if (data) std::memcpy(data, bytes, static_cast<size_t>(rows * len));
  return 0;
}

// Bytes the values of an entry take in memory, per row.
int64_t memoryItemBytes(int32_t type, int32_t len) {
  if (isDecimal(type)) return packedBytes(len);
  if (isVarying(type) || type == kTypeBinary) return memoryRowBytes(len);
  return std::max(len, 0);
}

int64_t XClntUnPackNetSqldaStructs(PkCursor* c, clientblock* cb, sqlda* area, uint8_t control, int64_t rc) {
  const int32_t callerRows = area->sqlabc;
  // The room the caller's entries give their values, before the reply's
  // structure replaces their types and lengths: a reply may not widen past it.
  std::vector<int64_t> room;
  if ((control & CTL_RECEIVE_NON_PTR) && (control & CTL_RECEIVE_PTR_DATA)) {
    const int64_t rows = (control & CTL_SEND_BULK_COLLAPSE_SQLVARS) ? std::max(callerRows, 0) : 1;
    for (int i = 0; i < std::max<int16_t>(area->sqln, 0); ++i) {
      const sqlvar* v = sqlda_var(area, i);
      room.push_back(rows * memoryItemBytes(v->sqltype, v->sqllen));
    }
  }
  if (control & CTL_RECEIVE_NON_PTR) {
    const uint8_t* id = DePkMem(c, 8);
    const int32_t abc = DePk32(c);
    DePk16(c);  // the caller's sqln stays
    const int16_t d = DePk16(c);
    if (c->failed) return CLNPK_RC_TOO_LARGE;
    std::memcpy(area->sqldaid, id, 8);
    area->sqlabc = abc;
    area->sqld = d;
    const int32_t n = std::max(0, std::min<int32_t>(area->sqln, d));
    for (int i = 0; i < n; ++i) {
      sqlvar* v = sqlda_var(area, i);
      if (cb->cCommVer > 2) {
        v->sqlflags = DePk16(c);
        v->sqltype = DePk16(c);
        v->sqllen = DePk32(c);
      } else {
        v->sqlflags = 0;
        v->sqltype = DePk16(c);
        v->sqllen = DePk16(c);
      }
      if (v->sqltype == kTypeSmallint && !(control & CTL_RECEIVE_PTR_DATA)) v->sqllen = 8;
      const char* name = DePkStr(c);
      if (!name) return CLNPK_RC_TOO_LARGE;
      if (v->sqlname && v->sqlnamecap > 0) std::snprintf(v->sqlname, static_cast<size_t>(v->sqlnamecap), "%s", name);
    }
  }
  if (!(control & CTL_RECEIVE_PTR_DATA) || !valuesCome(rc)) return 0;
  const bool multi = control & CTL_SEND_BULK_COLLAPSE_SQLVARS;
  const int64_t rows = multi ? std::max(area->sqlabc, 0) : 1;
  // The caller's buffers hold the rows it asked for.
  if (multi && rows > std::max(callerRows, 0)) return CLNPK_RC_TOO_LARGE;
  const int32_t n = std::max(0, std::min<int32_t>(area->sqln, area->sqld));
  for (int i = 0; i < n; ++i) {
    sqlvar* v = sqlda_var(area, i);
    if (v->sqltype == kTypeNull) continue;
    if (v->sqlind) {
      DePkAlign8(c);
      uint8_t* indicators = DePkMem(c, 2 * rows);
      if (!indicators) return CLNPK_RC_TOO_LARGE;
      if (cb->bNeedToSwap) swapData(indicators, 1, 2, rows);
      std::memcpy(v->sqlind, indicators, static_cast<size_t>(2 * rows));
      if (!multi && v->sqlind[0] == -1) continue;
    }
    DePkAlign8(c);
    if (c->failed) return CLNPK_RC_TOO_LARGE;
    if (v->sqldata && static_cast<size_t>(i) < room.size() && rows * memoryItemBytes(v->sqltype, v->sqllen) > room[i])
      return CLNPK_RC_TOO_LARGE;
    const int64_t got = readValues(c, cb, v, multi, rows);
    if (got < 0) return got;
  }
  return 0;
}

// Command 18: the conditions into the caller's records, texts in the packet.
int64_t XClntSpecialCaseSqlstates(PkCursor* block, QueryValues* q, int32_t room) {
  auto* conds = static_cast<EngApiCond*>(q->pvData1);
  const int32_t count = conds ? std::min(q->iInteger1, room) : 0;
  for (int32_t i = 0; i < count; ++i) {
    EngApiCond e{};
    e.sConditionNumber = DePk16(block);
    auto* state = reinterpret_cast<char*>(DePkMem(block, 6));
    if (!state) return CLNPK_RC_TOO_LARGE;
    state[5] = 0;
    e.pcReturnedSqlstate = state;
    const char** texts[14] = {&e.pszConstraintSchema, &e.pszConstraintName, &e.pszDomainSchema, &e.pszDomainName,
                              &e.pszTriggerSchema,    &e.pszTriggerName,    &e.pszAuthorization, &e.pszSchemaName,
                              &e.pszTableName,        &e.pszColumnName,     &e.pszCursorName,    &e.pszRoutineSchema,
                              &e.pszRoutineName,      &e.pszMessageText};
    for (const char** t : texts) *t = DePkStr(block);
    e.lMessageLength = DePk32(block);
    e.pszParameterName = DePkStr(block);
    e.pszDatabaseName = DePkStr(block);
    if (block->failed) return CLNPK_RC_TOO_LARGE;
    conds[i] = e;
  }
  return 0;
}

// Command 30: one block of iInteger1 pointers and then the names.
int64_t XClntSpecialCaseNetXQname(PkCursor* block, clientblock* cb, QueryValues* q) {
  const int32_t count = q->iInteger1;
  const int64_t bytes = block->end - block->pos;
  if (count < 0) return CLNPK_RC_TOO_LARGE;
  const uint8_t* names = block->base + block->pos;
  for (int32_t i = 0; i < count; ++i)
    if (!DePkStr(block)) return CLNPK_RC_TOO_LARGE;
  const int64_t head = int64_t{count} * static_cast<int64_t>(sizeof(char*));
  std::unique_ptr<uint8_t[]> fresh = ClntAllocate(head + bytes + 1);
  if (!fresh) return CLNPK_RC_NO_MEMORY;
  uint8_t* list = fresh.get();
  std::unique_ptr<uint8_t[]>& slot = cb->ptblst ? *cb->ptblst : cb->tblst;
  slot = std::move(fresh);
  std::memcpy(list + head, names, static_cast<size_t>(bytes));
  list[head + bytes] = 0;
  char* at = reinterpret_cast<char*>(list + head);
  for (int32_t i = 0; i < count; ++i) {
    std::memcpy(list + int64_t{i} * static_cast<int64_t>(sizeof(char*)), &at, sizeof at);
    at += std::strlen(at) + 1;
  }
  q->pvData1 = list;
  return 0;
}

}  // namespace

int64_t XClntSizeForNetPacket(clientblock* pCB, QueryValues* pstQV) {
  PkCursor c = PkCounter(CLNPK_MAX_PACKET);
  walkRequest(&c, pCB, pstQV);
  return c.failed ? CLNPK_RC_TOO_LARGE : c.pos;
}

uint8_t* WdbClientPack(clientblock* pCB, QueryValues* pstQV, int64_t* piStatus, int64_t* pulSize) {
  *piStatus = 0;
  *pulSize = 0;
  const int64_t size = XClntSizeForNetPacket(pCB, pstQV);
  if (size < 0) {
    setError(pCB, CM_TEXT_TOO_LARGE);
    *piStatus = CLNPK_RC_TOO_LARGE;
    return nullptr;
  }
  if (!pCB->pPacketptr || pCB->uiMallocSize < size) {
    const int64_t want = pCB->pPacketptr ? size : std::max(pCB->uiMaxrbuf, size);
    if (!growTo(pCB, want)) {
      setError(pCB, CLNPK_TEXT_NO_MEMORY);
      *piStatus = CLNPK_RC_NO_MEMORY;
      return nullptr;
    }
  }
  PkCursor c = ClntCursor(pCB, size);
  walkRequest(&c, pCB, pstQV);
  pCB->MsgHdr = xmsghdr_t{CLNPK_HEADER_VERSION, static_cast<int32_t>(size - ENGAPI_HEADER_SIZE), 0};
  xmsghdr_encode(&pCB->MsgHdr, pCB->pPacketptr.get(), c.swap);
  *pulSize = size;
  return pCB->pPacketptr.get();
}

int64_t WdbClientUnPack(clientblock* pCB, QueryValues* q) {
  auto tooLarge = [pCB] {
    setError(pCB, CM_TEXT_TOO_LARGE);
    return CLNPK_RC_TOO_LARGE;
  };
  const int64_t version = pCB->cCommVer;
  if (!pCB->pPacketptr || pCB->lReceived < CmFixedSize(static_cast<int32_t>(version))) return tooLarge();
  const int16_t room = q->stApiCA.sNumber;
  const int32_t callerSizes[2] = {q->iData1Size, q->iData2Size};
  PkCursor cursor = ClntCursor(pCB, pCB->lReceived, ENGAPI_HEADER_SIZE);
  PkCursor* c = &cursor;
  DePk16(c);  // iStructVersion
  DePk16(c);  // iQueryId
  q->iRealQueryId = DePk16(c);
  DePk16(c);  // iCommand
  q->lLong1 = version <= 2 ? DePk32(c) : DePk64(c);
  q->engine_notices = DePk32(c);
  q->iReturnCode = DePk16(c);
  q->iInteger1 = DePk16(c);
  for (int i = 0; i < 3; ++i) DePkPtrClient(c);
  const bool areaSent[2] = {DePkPtrClient(c), DePkPtrClient(c)};
  q->iData1Size = DePk32(c);
  q->iData2Size = DePk32(c);
  const bool blockSent[2] = {DePkPtrClient(c), DePkPtrClient(c)};
  for (uint8_t* control : {&q->byControlString1, &q->byControlString2, &q->byControlString3, &q->byControlData1,
                           &q->byControlData2, &q->byControlSqlda, &q->byControlSqlda2})
    *control = static_cast<uint8_t>(DePkCh(c));
  DePk32(c);  // receipt
  DePk16(c);  // bulk flag
  std::memcpy(q->stApiCA.acFiller, DePkMem(c, 32), 32);  // inside the fixed part, checked above
  q->stApiCA.acFiller[31] = 0;
  if (q->iReturnCode == CLNPK_RC_PROTOCOL) {
    setError(pCB, CLNPK_TEXT_NO_CONNECT);
    return CLNPK_RC_PROTOCOL;
  }

  EngApiCA& ca = q->stApiCA;
  const char* hard = DePkStr(c);
  if (!hard) return tooLarge();
  std::snprintf(ca.acHardError, sizeof ca.acHardError, "%s", hard);
  ca.sNumber = DePk16(c);
  ca.sMore = DePk16(c);
  ca.pszCommandFunction = DePkStr(c);
  ca.lCommandFunctionCode = DePk32(c);
  ca.lRowCount = DePk64(c);
  ca.lTransactionActive = DePk32(c);
  if (c->failed) return tooLarge();

  char** strings[3] = {&q->pcString1, &q->pcString2, &q->pcString3};
  const uint8_t stringControls[3] = {q->byControlString1, q->byControlString2, q->byControlString3};
  for (int i = 0; i < 3; ++i) {
    if (!(stringControls[i] & CTL_RETURNED)) continue;
    char* text = DePkStr(c);
    if (!text) return tooLarge();
    if (*strings[i]) *strings[i] = text;
  }

  void* blocks[2] = {q->pvData1, q->pvData2};
  const int32_t sizes[2] = {q->iData1Size, q->iData2Size};
  const uint8_t blockControls[2] = {q->byControlData1, q->byControlData2};
  for (int k = 0; k < 2; ++k) {
    if (!(blockControls[k] & CTL_RETURNED) || !blockSent[k] || sizes[k] == 0) continue;
    DePkAlign8(c);
    uint8_t* bytes = sizes[k] > 0 ? DePkMem(c, sizes[k]) : nullptr;
    if (!bytes) return tooLarge();
    const bool special = k == 0 && (blockControls[k] & CTL_RECEIVE_ALLOC_BUF);
    if (special && (q->iCommand == EngApiSqlstatesCmd || q->iCommand == EngApiQnameCmd)) {
      PkCursor block = ClntCursor(pCB, c->pos, c->pos - sizes[k]);
      const int64_t rc = q->iCommand == EngApiSqlstatesCmd ? XClntSpecialCaseSqlstates(&block, q, room)
                                                         : XClntSpecialCaseNetXQname(&block, pCB, q);
      if (rc == CLNPK_RC_NO_MEMORY) {
        setError(pCB, CLNPK_TEXT_NO_MEMORY);
        return rc;
      }
      if (rc < 0) return tooLarge();
      continue;
    }
    // At most what the caller's block holds when it said its size.
    if (blocks[k]) {
      const int32_t kept = callerSizes[k] > 0 ? std::min(sizes[k], callerSizes[k]) : sizes[k];
      std::memcpy(blocks[k], bytes, static_cast<size_t>(kept));
    }
  }

  sqlda* areas[2] = {q->pstSqlda, q->pstSqlda2};
  const uint8_t areaControls[2] = {q->byControlSqlda, q->byControlSqlda2};
  for (int k = 0; k < 2; ++k) {
    if (!(areaControls[k] & CTL_RETURNED) || !areas[k] || !areaSent[k]) continue;
    const int64_t rc = XClntUnPackNetSqldaStructs(c, pCB, areas[k], areaControls[k], q->iReturnCode);
    if (rc < 0) return tooLarge();
  }
  return q->iReturnCode;
}
