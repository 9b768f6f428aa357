// The result-row node: runs its sub-plan once at open, then serves one row
// per fetch from a block buffer that it refills from the engine's columns.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr uint64_t kNarrowBlock = 524288;   // bytes of a block of narrow rows
constexpr uint64_t kWideBlock = 67108864;   // bytes a block never exceeds
constexpr uint64_t kBlockRows = 10000;      // rows of a block of wider rows
constexpr uint64_t kMaxRows = 2147483647;
constexpr uint64_t kGrowAfter = 3;          // blocks of 10000 rows before the buffer grows
constexpr int64_t kDiagMessage = 6;
constexpr int64_t kExportCode = -64;
constexpr char kNoMemory[] = "Reached system limit";
constexpr char kBlobExport[] = "Blob in Domain Centric Export";
constexpr uint64_t kLobSlot = 16;  // a large object's value slot: length and pointer

std::atomic<qepAllocFn> alloc_fn{nullptr};

bool isBinary(const qepN2QLColso& c) { return static_cast<uint32_t>(c.lDataType) == static_cast<uint32_t>(binaryT); }
uint64_t slotWidth(const qepN2QLColso& c) {
  const auto w = static_cast<uint64_t>(c.lDispSize);
  // A binary column with a lDispSize of 4 still gets 16 bytes, because qepDomBufferFill stores an
  // eight-byte length and a pointer there instead of the value.
  return isBinary(c) && w < kLobSlot ? kLobSlot : w;
}

[[noreturn]] void raise(envblock* env, excHead* rec) {
  // excTerminate is reached only if excJump returns, which keeps the noreturn promise.
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

uint64_t rowSize(qepN2QLso* s) {
  uint64_t size = 0;
  for (int64_t i = 0; i < s->sNCols; i++) size += qepN2QLColRowSize(s->astCols()[i]);
  return size;
}

// A new buffer of lBuffRecs rows with the columns' areas laid out.
void allocBuffer(envblock* env, qepN2QLso* s, qepN2QLto* t, uint64_t size) {
  const uint64_t bytes = size * t->lBuffRecs;
  // freeBuffer releases the block with free(), so a function set through qepN2QLSetAlloc must
  // return memory that free() accepts.
  qepAllocFn fn = alloc_fn.load(std::memory_order_relaxed);
  void* p = fn ? fn(bytes) : malloc(bytes);
  if (!p) raise(env, excMemory(env, nullptr, bytes, kNoMemory));
  t->pcBuf = static_cast<char*>(p);
  uint64_t at = 0;
  for (int64_t i = 0; i < s->sNCols; i++) {
    t->astCols()[i].pcBuf = t->pcBuf + t->lBuffRecs * at;
    at += qepN2QLColRowSize(s->astCols()[i]);
  }
}

void freeBuffer(qepN2QLto* t) {
  free(t->pcBuf);
  // The null pointer makes a second call harmless and makes fetch answer "no row" while there is
  // no block.
  t->pcBuf = nullptr;
}

void open(envblock* env, qepSo* so, qepNode* self) {
  qepN2QLso* s = self->op.pstN2qlso;
  char* thr = so->pcThrmem;
  auto* t = reinterpret_cast<qepN2QLto*>(thr + s->lThread);
  // This has to come before the memset, which would lose the pointer. It also means pcBuf must
  // already be null or a live block when the node is opened for the first time.
  freeBuffer(t);  // a reopen without close leaves nothing behind
  memset(t, 0, sizeof *t);
  so->sState = QEP_STATE_OPENED;

  // The sub-plan's open is never cut off by the statement time-out.
  const int64_t timeout = env->lTimeout;
  env->lTimeout = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (s->lTempOff) {
          t->plTemp = reinterpret_cast<uint64_t*>(thr + s->lTempOff);
          *t->plTemp = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
        }
        t->sState = QEP_N2QL_OPENING;
        qepRunChild(env, so, s->pstSub);
      },
      [](excStatus_t&) {}, [&](excStatus_t&) { env->lTimeout = timeout; });

  t->sState = QEP_N2QL_RAN;
  // The sub-plan is fetched within this node's own start, so sOp is switched for the child and
  // then put back to QEPSTART. The time-out is in force again here.
  so->sOp = QEPFETCH;
  excTry(
      env->exceptions, st, [&] { qepRunChild(env, so, s->pstSub); }, [](excStatus_t&) {},
      [&](excStatus_t&) { so->sOp = QEPSTART; });

  t->lRecNum = 1;
  t->lNumRecs = env->rows;
  // With no rows no buffer is made; lRecNum 1 is already past lNumRecs 0, so the first fetch
  // reports no row.
  if (t->lNumRecs == 0) return;

  bool binary = false;
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepN2QLColso& c = s->astCols()[i];
    qepN2QLColto& tc = t->astCols()[i];
    tc.plAtt = reinterpret_cast<uint64_t*>(thr + c.lAttOff);
    tc.plSel = c.lSelOff ? reinterpret_cast<uint64_t*>(thr + c.lSelOff) : nullptr;
    binary = binary || isBinary(c);
  }
  if (so->sFlags & QEP_FLAG_COLUMN_EXPORT) {
    if (binary) {
      diagAddCond(env, SQLSTATE_NOT_IMPLEMENTED, kDiagMessage, -1, nullptr, nullptr, -1, kBlobExport);
      raise(env, excError(env, kExportCode, kBlobExport));
    }
    return;  // the export commands read the columns themselves
  }
  const uint64_t size = rowSize(s);
  t->lBuffRecs = qepN2QLBlockRows(size, t->lNumRecs, binary);
  allocBuffer(env, s, t, size);
  for (int64_t i = 0; i < s->sNCols; i++) t->astCols()[i].pcBuffer = thr + s->astCols()[i].lResOff;
  // An index equal to lBuffRecs means the block is used up, so the first fetch refills. A direct
  // fetch before that cannot hit the empty buffer either: row 1 gives k = 1 + lBuffRecs - 1, which
  // is not below lBuffRecs.
  t->lBuffInd = t->lBuffRecs;
  t->BlockCnt = 0;
}

void refill(envblock* env, qepN2QLso* s, qepN2QLto* t) {
  // On the fourth refill, a reader that has gone through three blocks is taken to want many rows.
  // Dropping the old buffer loses nothing, as refill runs only when its rows are used up or passed
  // over. One-row refills and binary plans have lBuffRecs 1 and never grow.
  if (t->BlockCnt == kGrowAfter && t->lBuffRecs == kBlockRows) {
    const uint64_t size = rowSize(s);
    freeBuffer(t);
    t->lBuffRecs = qepN2QLGrowRows(size, t->lNumRecs);
    allocBuffer(env, s, t, size);
  }
  if (!t->lIterSel) t->lIterSel = qep_rel_create_sel(env);
  const CID iter = qep_rel_info(env, t->lIterSel, WHAT_SEL_MASK);
  // Columns read through one selection share its block of rows: counted once.
  CID counted = 0;
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepN2QLColso& c = s->astCols()[i];
    qepN2QLColto& tc = t->astCols()[i];
    const AID att = *tc.plAtt;
    const CID cid = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
    const DID dom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
    const CID domCid = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
    CID source = cid;
    const SID sel = tc.plSel ? *tc.plSel : 0;
    if (sel && !s->sOrderBy && !(c.sFlags & 0x1)) source = qep_rel_info(env, sel, WHAT_SEL_MASK);
    // Only the last source is remembered, so columns whose sources alternate A, B, A cause three
    // counts.
    if (source != counted) {
      al_col_count(env, iter, source, t->lRecNum, static_cast<uint32_t>(t->lBuffRecs));
      counted = source;
    }
    qepDomBufferFill(env, &c, &tc, domCid, cid, iter, static_cast<uint32_t>(t->lBuffRecs));
  }
  t->lBuffInd = 0;
  t->BlockCnt++;
  t->sFlags &= ~QEP_N2QL_NO_BLOCK;
}

void deliver(envblock* env, qepN2QLso* s, qepN2QLto* t) {
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepN2QLColso& c = s->astCols()[i];
    qepN2QLColto& tc = t->astCols()[i];
    EID e;
    memcpy(&e, tc.pcBuf + t->lBuffInd * sizeof(EID), sizeof e);
    // Entity id 0 stands for null: the indicator becomes 1 and the value part of the result slot
    // is left as it was.
    const int64_t indicator = e == 0 ? 1 : 0;
    memcpy(tc.pcBuffer, &indicator, sizeof indicator);
    if (e == 0) continue;
    const uint64_t width = slotWidth(c);
    // The offset uses the current lBuffRecs and the unrounded width, and must match the layout
    // that qepDomBufferFill wrote.
    char* value = tc.pcBuf + t->lBuffRecs * sizeof(EID) + t->lBuffInd * width;
    if (!isBinary(c)) value[width - 1] = 0;
    utlNVal2Ql(env, static_cast<WdbDataType>(c.lDataType), tc.pcBuffer, value, 0);
  }
}

void fetch(envblock* env, qepSo* so, qepNode* self) {
  qepN2QLso* s = self->op.pstN2qlso;
  auto* t = reinterpret_cast<qepN2QLto*>(so->pcThrmem + s->lThread);
  const bool inBlock = !(t->sFlags & QEP_N2QL_NO_BLOCK);
  uint64_t blockRows = 0;  // the block size a one-row refill put aside
  if (so->sOrientation == QEP_FETCH_FIRST) {
    // lRecNum - lBuffInd is the number of the block's first row. If that is 1, the block is reread
    // from its start; otherwise it is marked as used up.
    t->lBuffInd = inBlock && t->lRecNum - t->lBuffInd == 1 ? 0 : t->lBuffRecs;
    t->lRecNum = 1;
  } else if (so->sOrientation == QEP_FETCH_DIRECT) {
    const int64_t r = so->lRecOff;
    if (r < 1 || static_cast<uint64_t>(r) > t->lNumRecs) {
      so->sState = QEP_STATE_NOROW;
      return;
    }
    // k is the row's index in the current block. With lRecNum 10006 and lBuffInd 5 the block
    // starts at row 10001, so row 10003 gives 2. A row before the block wraps to a huge unsigned
    // number and fails the test below.
    const uint64_t k = static_cast<uint64_t>(r) + t->lBuffInd - t->lRecNum;
    if (inBlock && k < t->lBuffRecs) {
      t->lBuffInd = k;
    } else {
      // A row outside the block is read alone, through a refill of one row, so that scattered
      // direct fetches don't each load a full block.
      blockRows = t->lBuffRecs;
      t->lBuffRecs = 1;
      t->lBuffInd = 1;
    }
    t->lRecNum = static_cast<uint64_t>(r);
  }
  if (t->lRecNum > t->lNumRecs || !t->pcBuf) {
    so->sState = QEP_STATE_NOROW;
    return;
  }
  if (t->lBuffInd == t->lBuffRecs) refill(env, s, t);
  deliver(env, s, t);
  t->lBuffInd++;
  t->lRecNum++;
  // This must follow deliver, which needs lBuffRecs 1 to find the value. The one-row refill
  // overwrote the front of each column's area, so the block is marked as used up and the flag,
  // which refill has just cleared, is set.
  if (blockRows) {
    t->lBuffRecs = blockRows;
    t->lBuffInd = blockRows;
    t->sFlags |= QEP_N2QL_NO_BLOCK;
  }
  so->sState = QEP_STATE_ROW;
}

void close(envblock* env, qepSo* so, qepNode* self) {
  qepN2QLso* s = self->op.pstN2qlso;
  auto* t = reinterpret_cast<qepN2QLto*>(so->pcThrmem + s->lThread);
  if (t->sState != QEP_N2QL_CLOSED) {
    // Set before the sub-plan is closed, so a repeated close does not run it again; the releases
    // below each test and reset their own handle.
    t->sState = QEP_N2QL_CLOSED;
    if (qepPlanTraced() || bExplainPlan.load(std::memory_order_relaxed)) qepDumpTraverse(env, so, true);
    qepRunChild(env, so, s->pstSub);
  }
  if (s->lTempOff && t->plTemp && *t->plTemp) {
    qep_rel_remove(env, *t->plTemp, REL_REMOVE_RELATION);
    *t->plTemp = 0;
  }
  if (t->lIterSel) {
    qep_rel_remove(env, t->lIterSel, REL_REMOVE_SELECTOR);
    t->lIterSel = 0;
  }
  freeBuffer(t);
  if (so->dce) {
    FreeDCFetch(env, so);
    so->dce = nullptr;
  }
  so->sState = QEP_STATE_CLOSED;
}

}  // namespace

// Eight bytes for the entity id plus the width rounded up to a multiple of eight: width 10 gives
// 25, cut to 24.
uint64_t qepN2QLColRowSize(const qepN2QLColso& col) { return (slotWidth(col) + 15) & ~uint64_t{7}; }

// Rows of 48 bytes fit 10922 times into the narrow block and keep that count. Rows of 56 bytes fit
// only 9362 times, so the wide limit applies and is capped at 10000. Rows of 8192 bytes get 8192.
// The result is never above lNumRecs nor below 1.
uint64_t qepN2QLBlockRows(uint64_t size, uint64_t lNumRecs, bool bBinary) {
  if (bBinary) return 1;
  uint64_t n = size ? kNarrowBlock / size : 1;
  if (n <= kBlockRows - 1) {
    n = size ? kWideBlock / size : 1;
    if (n > kBlockRows) n = kBlockRows;
  }
  if (n > lNumRecs) n = lNumRecs;
  return n ? n : 1;
}

// Same wide limit without the cap of 10000: rows of 56 bytes now get up to 1198372 per block.
uint64_t qepN2QLGrowRows(uint64_t size, uint64_t lNumRecs) {
  uint64_t n = size ? kWideBlock / size : 1;
  if (n > kMaxRows) n = kMaxRows;
  if (n > lNumRecs) n = lNumRecs;
  return n ? n : 1;
}

void qepN2QLSetAlloc(qepAllocFn fn) { alloc_fn.store(fn, std::memory_order_relaxed); }

void qepDomBufferFill(envblock* env, const qepN2QLColso* pstScol, qepN2QLColto* pstTcol, CID DomCid, CID Cid, CID Sel,
                      uint32_t Num) {
  al_col_dump(env, Cid, Sel, reinterpret_cast<EID*>(pstTcol->pcBuf), Num);
  char* values = pstTcol->pcBuf + uint64_t{Num} * sizeof(EID);
  if (!isBinary(*pstScol)) {
    const auto width = static_cast<uint64_t>(pstScol->lDispSize);
    // At most width - 1 bytes are asked for, which leaves the last byte for the terminator that
    // deliver writes.
    al_dom_retrieve(env, DomCid, Cid, Sel, values, width, width - 1);
    return;
  }
  // Only one length is read, so this path relies on Num being 1, which qepN2QLBlockRows ensures
  // for plans with a binary column. An empty value is stored as length 0 with a null pointer.
  uint64_t len = 0;
  al_dom_retrieve(env, DomCid, Cid, Sel, &len, sizeof len, sizeof len);
  void* bytes = nullptr;
  if (len > 0) {
    bytes = hpAlloc(env, x_CallHeap, static_cast<int64_t>(len));
    al_dom_retrieve(env, DomCid, Cid, Sel, bytes, len, len);
  } else {
    len = 0;
  }
  memcpy(values, &len, sizeof len);
  memcpy(values + sizeof len, &bytes, sizeof bytes);
}

void qepN2QL(envblock* env, qepSo* so) {
  qepNode* self = so->pstCurNode;
  // Read once, so that the dumps on entry and exit stay paired even if tracing is switched
  // meanwhile.
  const bool traced = qepPlanTraced();
  if (traced) qepDumpQep(env, so, true);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, self); break;
          case QEPFETCH: fetch(env, so, self); break;
          case QEPCLOSE: close(env, so, self); break;
          default: break;
        }
      },
      [](excStatus_t&) {},
      [&](excStatus_t&) {
        // Running the sub-plan may move pstCurNode; the caller gets it back pointing at this node.
        so->pstCurNode = self;
        if (traced) qepDumpQep(env, so, false);
      });
}
