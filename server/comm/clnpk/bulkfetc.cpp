// The multi-row fetch: row-by-row fetches of a remote query answered from a
// block of up to 65,536 rows that one block fetch refills, so that a fetch
// loop costs one round trip per block instead of one per row.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "server/comm/clnpk/clnpk.h"

namespace {

constexpr int32_t kCmdFetch = 4, kCmdMovefetch = 28;
constexpr int32_t kTypeInteger = 2;
constexpr int64_t kEndOfData = 100, kLastBlock = 200;
constexpr int64_t kServed = 1;

int64_t roundUp8(int64_t n) { return (n + 7) & ~int64_t{7}; }
bool isLengthPrefixed(int32_t t) { return t == 9 || t == 10 || t == 23; }

int64_t failWith(clientblock* pCB, QueryValues* q, int64_t status, const char* text) {
  RedirFail(pCB, q, status, text);
  q->iReturnCode = static_cast<int32_t>(status);
  return status;
}

// State 0: size and build the block, or find that buffering cannot pay.
int64_t startBlock(clientblock* pCB, QueryValues* q, qcb* slot) {
  BulkFetch_t& bf = slot->atBulkFetch;
  const sqlda* app = q->pstSqlda;
  bf.iColsPerRec = app ? std::max<int16_t>(app->sqln, 0) : 0;
  bf.dwRecSize = app ? SqlDAComputeDataSize(app) : 0;
  const int64_t structBytes = BulkStructBytes(bf.iColsPerRec);
  bf.lRecsPerBulkFetch = BulkRowsPerBlock(bf.iColsPerRec, bf.dwRecSize);
  // An area without columns has nothing to buffer either.
  if (bf.lRecsPerBulkFetch <= 1 || bf.iColsPerRec == 0) {
    bf.bBulkFetchPossible = false;
    SaveBulkFetchInfo(slot);
    return kServed;
  }
  const auto bytes = static_cast<size_t>(structBytes + bf.lRecsPerBulkFetch * bf.dwRecSize);
  bf.pBlock.reset(new (std::nothrow) uint8_t[bytes]());
  bf.pLayout.reset(new (std::nothrow) sqlvar[static_cast<size_t>(bf.iColsPerRec)]());
  if (!bf.pBlock || !bf.pLayout) {
    bf.pBlock.reset();
    bf.pLayout.reset();
    return failWith(pCB, q, BULK_RC_NO_MEMORY, BULK_TEXT_NO_MEMORY);
  }
  static_assert(alignof(sqlda) <= alignof(std::max_align_t));
  bf.pstSqlDA = reinterpret_cast<sqlda*>(bf.pBlock.get());
  bf.pvData = reinterpret_cast<char*>(bf.pBlock.get()) + structBytes;
  InitBulkFetchSqlDA(bf.pstSqlDA, bf.iColsPerRec, bf.lRecsPerBulkFetch);
  InitBulkFetchSqlDAFromAppSqlDA(bf.pstSqlDA, app, bf.iColsPerRec);
  InitBFSqlDADataPtrs(bf.pstSqlDA, bf.pvData, bf.iColsPerRec, bf.lRecsPerBulkFetch);
  for (int64_t i = 0; i < bf.iColsPerRec; ++i)
    bf.pLayout[static_cast<size_t>(i)] = *sqlda_var(bf.pstSqlDA, static_cast<int>(i));
  bf.lState = 1;
  return 0;
}

// State 1: one block fetch into the buffer's area.
int64_t refill(clientblock* pCB, QueryValues* q, BulkFetch_t& bf) {
  sqlda* area = bf.pstSqlDA;
  // The reply's structure replaced the types, lengths and row count of the
  // last block: the next request asks for the layout the block has.
  for (int64_t i = 0; i < bf.iColsPerRec; ++i)
    *sqlda_var(area, static_cast<int>(i)) = bf.pLayout[static_cast<size_t>(i)];
  InitBulkFetchSqlDA(area, bf.iColsPerRec, bf.lRecsPerBulkFetch);
  QueryValues bq;
  Setup_EngApiBlockfetch(&bq, q->iQueryId, area);
  bq.stApiCA = q->stApiCA;
  bq.stApiCA.acHardError[0] = 0;
  const int64_t rc = internal_GenericCall(pCB, &bq);
  if (rc < 0) {
    // A failure on this side already wrote its text into the caller's area.
    if (bq.stApiCA.acHardError[0]) std::memcpy(q->stApiCA.acHardError, bq.stApiCA.acHardError, CLNPK_ERROR_TEXT);
    q->stApiCA.sNumber = bq.stApiCA.sNumber;
    q->iReturnCode = static_cast<int32_t>(rc);
    return rc;
  }
  bf.lRecsRetrieved = rc == kEndOfData ? 0 : std::clamp<int64_t>(area->sqlabc, 0, bf.lRecsPerBulkFetch);
  // A block without rows ends the data even when not marked last: asking
  // again would never end.
  bf.bNoMoreRecords = rc == kEndOfData || rc == kLastBlock || bf.lRecsRetrieved == 0;
  bf.lCursor = 0;
  bf.lState = 2;
  return 0;
}

// The usual widths as fixed-size moves: a call of memcpy per item would
// cost more than the rest of the row.
inline void copyItem(char* to, const char* from, int64_t n) {
  switch (n) {
    case 2: std::memcpy(to, from, 2); return;
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    default:
      if (n % 8 == 0 && n <= 64) {
        for (int64_t k = 0; k < n; k += 8) std::memcpy(to + k, from + k, 8);
      } else {
        std::memcpy(to, from, static_cast<size_t>(n));
      }
  }
}

int64_t readInteger(const char* p, int64_t width) {
  if (width == 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

int64_t BulkItemWidth(int32_t sqltype, int32_t sqllen) {
  if (sqltype == 5 || sqltype == 8) return ((sqllen >> 9) & 0x7F) + 1;
  const int64_t len = std::max(sqllen, 0);
  if (isLengthPrefixed(sqltype)) return (4 + len + 3) & ~int64_t{3};
  return len;
}

int64_t BulkRowsPerBlock(int64_t cols, int64_t recSize) {
  if (recSize <= 0) return 0;
  int64_t rows = std::min(BULK_BLOCK_BYTES / recSize, BULK_MAX_ROWS);
  for (;;) {
    rows = roundUp8(rows);
    if (rows <= 0 || BulkStructBytes(cols) + rows * recSize <= BULK_BLOCK_BYTES) return std::max<int64_t>(rows, 0);
    rows -= 8;
  }
}

int64_t SqlDAComputeDataSize(const sqlda* app) {
  int64_t size = 0;
  for (int i = 0; i < app->sqln; ++i) {
    const sqlvar* v = sqlda_var(app, i);
    size = roundUp8(size) + 2 + BulkItemWidth(v->sqltype, v->sqllen);
  }
  return size;
}

void InitBulkFetchSqlDA(sqlda* area, int64_t cols, int64_t rows) {
  std::memcpy(area->sqldaid, "SQLDA   ", 8);
  area->sqlabc = static_cast<int32_t>(rows);
  area->sqln = static_cast<int16_t>(cols);
  area->sqld = static_cast<int16_t>(cols);
}

void InitBulkFetchSqlDAFromAppSqlDA(sqlda* area, const sqlda* app, int64_t cols) {
  for (int i = 0; i < cols; ++i) {
    sqlvar* v = sqlda_var(area, i);
    const sqlvar* a = sqlda_var(app, i);
    *v = sqlvar{};
    v->sqltype = a->sqltype;
    v->sqllen = a->sqllen;
  }
}

void InitBFSqlDADataPtrs(sqlda* area, char* data, int64_t cols, int64_t rows) {
  int64_t at = 0;
  for (int i = 0; i < cols; ++i) {
    sqlvar* v = sqlda_var(area, i);
    at = roundUp8(at);
    v->sqlind = reinterpret_cast<int16_t*>(data + at);
    at += 2 * rows;
    v->sqldata = data + at;
    at += rows * BulkItemWidth(v->sqltype, v->sqllen);
  }
}

void BulkFetchInit(BulkFetch_t* bf) {
  *bf = BulkFetch_t{};
  bf->lState = 0;
  bf->lCursor = -1;
}

void BulkFetchEnd(qcb* slot) {
  BulkFetchInit(&slot->atBulkFetch);
  slot->stBulkFetchSaveInfo = BulkFetchSave_t{};
}

void SaveBulkFetchInfo(qcb* slot) {
  slot->stBulkFetchSaveInfo.bBulkFetchPossible = slot->atBulkFetch.bBulkFetchPossible;
}
void RestoreBulkFetchInfo(qcb* slot) {
  slot->atBulkFetch.bBulkFetchPossible = slot->stBulkFetchSaveInfo.bBulkFetchPossible;
}

int64_t FetchFromBulkFetchBuffer(clientblock* pCB, BulkFetch_t* bf, QueryValues* q) {
  sqlda* app = q->pstSqlda;
  const sqlda* area = bf->pstSqlDA;
  const int64_t row = bf->lCursor++;
  const int cols = static_cast<int>(std::min<int64_t>({bf->iColsPerRec, app->sqln, std::max<int16_t>(area->sqld, 0)}));
  for (int i = 0; i < cols; ++i) {
    const sqlvar* b = sqlda_var(area, i);
    sqlvar* a = sqlda_var(app, i);
    const int16_t indicator = b->sqlind[row];
    if (a->sqlind) *a->sqlind = indicator;
    if (indicator == -1 || !a->sqldata) continue;
    const int64_t width = BulkItemWidth(b->sqltype, b->sqllen);
    const char* item = b->sqldata + row * width;
    if (a->sqltype == kTypeInteger && b->sqltype == kTypeInteger && a->sqllen != b->sqllen &&
        (a->sqllen == 4 || a->sqllen == 8) && (b->sqllen == 4 || b->sqllen == 8)) {
      const int64_t v = readInteger(item, b->sqllen);
      if (a->sqllen == 8) {
        std::memcpy(a->sqldata, &v, 8);
        continue;
      }
      // The remote server refuses such a value for a 4-byte entry too.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return failWith(pCB, q, BULK_RC_OUT_OF_RANGE, BULK_TEXT_OUT_OF_RANGE);
      const auto narrow = static_cast<int32_t>(v);
      std::memcpy(a->sqldata, &narrow, 4);
      continue;
    }
    const int64_t room = BulkItemWidth(a->sqltype, a->sqllen);
    if (width <= room) {
      copyItem(a->sqldata, item, width);
    } else if (isLengthPrefixed(b->sqltype) && isLengthPrefixed(a->sqltype)) {
      // A reply wider than the caller's entry: the value cut to its sqllen.
      int32_t len;
      std::memcpy(&len, item, 4);
      len = std::clamp<int32_t>(len, 0, std::max(a->sqllen, 0));
      std::memcpy(a->sqldata, &len, 4);
      std::memcpy(a->sqldata + 4, item + 4, static_cast<size_t>(len));
    } else {
      std::memcpy(a->sqldata, item, static_cast<size_t>(room));
    }
  }
  return kServed;
}

int64_t BulkFetch(clientblock* pCB, QueryValues* q, qcb* slot) {
  BulkFetch_t& bf = slot->atBulkFetch;
  for (;;) {
    switch (bf.lState) {
      case 0: {
        const int64_t rc = startBlock(pCB, q, slot);
        if (rc != 0) return rc;
        break;
      }
      case 1: {
        const int64_t rc = refill(pCB, q, bf);
        if (rc < 0) return rc;
        break;
      }
      case 2:
        if (bf.lCursor >= 0 && bf.lCursor < bf.lRecsRetrieved) {
          q->iReturnCode = 0;
          return FetchFromBulkFetchBuffer(pCB, &bf, q);
        }
        bf.lState = bf.bNoMoreRecords ? 3 : 1;
        break;
      default:
        RestoreBulkFetchInfo(slot);
        bf.lState = 1;
        bf.bNoMoreRecords = false;
        bf.lCursor = 0;
        q->iReturnCode = static_cast<int32_t>(kEndOfData);
        return kEndOfData;
    }
  }
}

void BulkFetchReexecute(clientblock* pCB, QueryValues* q, qcb* slot) {
  if (slot->atBulkFetch.lState == 0) return;
  slot->atBulkFetch.lState = 3;
  const int32_t sent = q->iReturnCode;  // the execute goes out as it came
  BulkFetch(pCB, q, slot);
  q->iReturnCode = sent;
}

int64_t CheckBulkFetch(clientblock* pCB, QueryValues* q) {
  const bool next = q->iCommand == kCmdFetch || (q->iCommand == kCmdMovefetch && q->iInteger1 == 0);
  qcb* slot = next && q->pstSqlda ? RedirOwnedSlot(pCB, q->iQueryId) : nullptr;
  if (slot && slot->atBulkFetch.bBulkFetchPossible) {
    const int64_t rc = BulkFetch(pCB, q, slot);
    if (slot->atBulkFetch.bBulkFetchPossible || rc == kEndOfData) return rc;
  }
  return internal_xputcommand(pCB, q);
}
