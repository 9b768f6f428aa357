// The column-wise load: joining a load by receipt, the column blocks with
// their double buffer, the flush thread of each column, the column's end,
// and the column part of the load end.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/tst/tmutex.h"
#include "server/jastrel/load/loadint.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"

using namespace corload;

namespace {

constexpr int64_t kLoadTrace = 0x400;
constexpr uint64_t kBufferSize = 0x1000000;
constexpr int kBuffers = 64;
constexpr int64_t kBaseValues = 1048576;
constexpr uint64_t kThreadStack = 0x40000;
constexpr int64_t kStop = 2;
constexpr size_t kErrLen = sizeof(LoadColInfo::szError);
constexpr uint64_t kLow29 = (uint64_t{1} << 29) - 1;

std::atomic<uint64_t> bufferSize{kBufferSize};
std::atomic<bool> threadsOn{true};
// Joins and the load end's clean-up of joined connections, one at a time;
// the end waits on `memberIdle` for the busy members (LoadGlobals::busy).
std::mutex joinMutex;
std::condition_variable memberIdle;

// A joined connection's request or close on the load ends: the end may go on.
void leaveBusy(LoadGlobals* g) {
  std::lock_guard<std::mutex> lock(joinMutex);
  g->busy--;
  memberIdle.notify_all();
}

int64_t loadRet(const LoadColInfo& c) {
  return std::atomic_ref<const int64_t>(c.ThreadRet).load(std::memory_order_acquire);
}
void setRet(LoadColInfo& c, int64_t rc) { std::atomic_ref<int64_t>(c.ThreadRet).store(rc, std::memory_order_release); }

void colText(LoadColInfo& c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void colText(LoadColInfo& c, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(c.szError, kErrLen, format, ap);
  va_end(ap);
}

// Records the first failure of a column, for every other connection and the
// load end to see.
void recordFailure(LoadColInfo& c, int64_t rc, const char* text) {
  if (rc >= 0 || loadRet(c) < 0) return;
  snprintf(c.szError, kErrLen, "%.*s", static_cast<int>(kErrLen - 1), text);
  setRet(c, rc);
}

void message(envblock* env, const char* sqlstate, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
}

void trace(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(envblock* env, const char* format, ...) {
  if (!(alTraceLevel() & kLoadTrace)) return;
  char line[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  XTracePrintf(env, "%s", line);
}

// The condition of a column-load result: the load's own, else the text.
void columnDiags(envblock* env, int64_t rc) {
  switch (rc) {
    case -16: case -10: case -112: case -146: case -54: case -91: case -292: case CORVANE_BAD_VALUE_TEXT:
      FillLoadDiags(env, rc);
      break;
    default: message(env, SQLSTATE_ENGINE_FAILED, env->errvl1); break;
  }
}

void resetHalf(DataBuffInfo& d, uint64_t size) {
  for (int i = 1; i < kBuffers; i++) {
    if (d.Buffers[i]) WdbFree(d.Buffers[i]);
    d.Buffers[i] = nullptr;
  }
  d.CurrPos = d.Buffers[0];
  d.CurrEnd = d.Buffers[0] ? d.Buffers[0] + size : nullptr;
}

// The connection's engine context back from the flush thread.
void giveBack(envblock* env, LoadColInfo& c) {
  if (c.hCtx < 0) return;
  env->xactive->hCtx = c.hCtx;
  c.hCtx = -1;
  ld_col_setdbcnum(env, static_cast<uint32_t>(env->xactive->hCtx));
}

// Ends an idle flush thread (its finish event taken).
void stopThread(LoadColInfo& c) {
  if (!c.hThread) return;
  c.iState = kStop;
  WdbEventPost(c.hStartEvent);
  WdbThreadWait(c.hThread);
  WdbEventClose(&c.hStartEvent);
  WdbEventClose(&c.hFinishEvent);
  c.iState = 0;
  c.hThread = 0;
}

void waitIdle(LoadColInfo& c) {
  if (!c.hThread) return;
  WdbEventWait(c.hFinishEvent, WDB_INFINITE);
  WdbEventReset(c.hFinishEvent);
}

// One half into the engine on the calling thread's engine connection: the
// tuples allocated once for all columns, the column's selection of master
// positions CurrentRow + 1 to CurrentRow + Num, then the values. 0, or -292
// with the text in c.szError.
int64_t loadHalf(envblock* env, LoadColInfo& c, VALS* vals) {
  LoadGlobals* g = c.pstCorLoad;
  const uint64_t num = vals->argc;
  if (num == 0) return 0;
  auto fail = [&](const char* text) {
    colText(c, "%s", text);
    return int64_t{-292};
  };
  auto failCode = [&](const char* format, int64_t value) {
    colText(c, format, value);
    return int64_t{-292};
  };
  CID master = 0;
  {
    utlParaGetSem(env);
    if (!g->MasterSelector || badId(g->MasterSelector)) {
      const SID s = ld_rel_create_sel(env);
      g->MasterSelector = badId(s) ? 0 : s;
    }
    const SID m = g->MasterSelector;
    if (m) master = ld_rel_info(env, m, WHAT_SEL_MASK);
    utlParaRelSem(env);
    if (!m) return fail("rel_create_sel(MasterSelector)");
    if (badId(master)) return fail("rel_sel_cid(MasterSelector)");
  }
  if (!c.ulSelector) {
    const SID s = ld_rel_create_sel(env);
    if (badId(s)) return fail("rel_create_sel(ulSelector)");
    c.ulSelector = s;
  }
  const CID own = ld_rel_info(env, c.ulSelector, WHAT_SEL_MASK);
  if (badId(own)) return fail("rel_sel_cid(ulSelector)");
  if (const int r = ld_col_subset(env, own, own, 0); r < 0) return failCode("col_subset (%" PRId64 ")", r);
  int64_t rc = 0;
  {
    // The master selection changes under the mutex: a column reads its
    // positions there too, never while another unites new tuples into it.
    utlParaGetSem(env);
    if (g->TotalCount < c.CurrentRow + num) {
      const TID added = c.CurrentRow + num - g->TotalCount;
      const TID first = ld_rel_allocate(env, g->ulRel, c.ulSelector, added);
      if (badId(first)) {
        rc = failCode("rel_allocate (%" PRId64 ")", static_cast<int64_t>(first));
      } else if (const int r = ld_col_setop(env, master, master, own, COL_SETOP_OR); r < 0) {
        rc = failCode("col_setop (%" PRId64 ")", r);
      } else {
        g->TotalCount = c.CurrentRow + num;
      }
    }
    if (rc == 0)
      if (const int r = ld_col_count(env, own, master, c.CurrentRow + 1, static_cast<uint32_t>(num)); r < 0)
        rc = failCode("col_count (%" PRId64 ")", r);
    utlParaRelSem(env);
  }
  if (rc < 0) return rc;
  c.CurrentRow += num;
  const CID col = ld_rel_info(env, c.ulAttr, WHAT_ATT_BASECOL);
  if (badId(col)) return fail("rel_att_cid_load");
  const EID dom = ld_rel_info(env, c.ulAttr, WHAT_ATT_REL_DOMS);
  if (badId(dom)) return fail("rel_att_did");
  const CID domcol = ld_rel_info(env, dom, WHAT_DOM_REL_COLS);
  if (badId(domcol)) return fail("rel_dom_cid");
  if (const int r = ld_col_load(env, col, own, domcol, vals); r < 0) return failCode("col_load (%" PRId64 ")", r);
  return 0;
}

// The connection's side of leaving the load: the flush thread stopped, the
// buffers freed, the engine context back; then the engine connection ended
// and the load's database, transaction and record forgotten.
void leaveLoad(envblock* env, LoadGlobals* g, LoadColInfo* c) {
  userctrl* u = env->xactive;
  if (c) {
    waitIdle(*c);
    stopThread(*c);
    freeColumnBuffers(c);
    giveBack(env, *c);
  }
  if (u->hCtx >= 0) {
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { al_rel_detach(env); }, [](excStatus_t& s) { s.peType = nullptr; },
        excNoFinally);
  }
  u->hCtx = -1;
  u->trncor = 0;
  u->dbid = -1;
  env->curdb = -1;
  {
    std::lock_guard<std::mutex> lock(joinMutex);
    u->p2Phaze = nullptr;
    for (int64_t i = 0; i < g->iNumCols; i++)
      if (g->pstLoadInfo[i].owner == env->curusr + 1) g->pstLoadInfo[i].owner = 0;
  }
  env->pParaCtrl = g->pParaCtrl;
  utlParaThreadEnd(env);
  env->pParaCtrl = nullptr;
}

// Allocates the first buffers of a column: the value arrays and buffer 0 of
// each half. false when memory is short.
bool firstBuffers(LoadColInfo& c, int64_t values) {
  const uint64_t size = bufferSize.load(std::memory_order_relaxed);
  // Texts of every type, as the row-wise load hands them: the engine reads
  // an array of kind 259 as values already in its own form, and would store
  // a date's or a decimal's text as garbage.
  const uint32_t kind = kValueArray;
  for (int h = 0; h < 2; h++) {
    c.astVals[h] = static_cast<VALS*>(std::malloc(valsBytes(values + 1)));
    c.stData[h].Buffers[0] = static_cast<char*>(WdbMalloc(size));
    if (!c.astVals[h] || !c.stData[h].Buffers[0]) {
      freeColumnBuffers(&c);
      return false;
    }
    c.astVals[h]->argc = 0;
    c.astVals[h]->arytype = kind;
    c.astVals[h]->coldom = 0;
    resetHalf(c.stData[h], size);
  }
  c.uiNumVals = values;
  return true;
}

// Room for need bytes in the current buffer of the current half: a further
// buffer, else an early flush. 0, or the flush's code.
int64_t makeRoom(envblock* env, int64_t column, LoadColInfo& c, uint64_t need) {
  const uint64_t size = bufferSize.load(std::memory_order_relaxed);
  for (;;) {
    DataBuffInfo& d = c.stData[c.iState];
    if (static_cast<uint64_t>(d.CurrEnd - d.CurrPos) >= need) return 0;
    int next = 0;
    while (next < kBuffers && d.Buffers[next]) next++;
    const char* why = nullptr;
    if (next == kBuffers) {
      why = "Max Buffers";
    } else if (char* b = static_cast<char*>(WdbMalloc(size))) {
      d.Buffers[next] = b;
      d.CurrPos = b;
      d.CurrEnd = b + size;
      continue;
    } else {
      why = "No Memory";
    }
    trace(env, "Early Flush: %s - Value Count: %" PRId64 "\n", why, static_cast<int64_t>(c.astVals[c.iState]->argc));
    if (const int64_t rc = FlushLoadColumn(env, column); rc < 0) return rc;
  }
}

// Copies a block's values into the column's halves. 0 or a negative code
// (text in errvl1).
int64_t copyBlock(envblock* env, int64_t column, LoadColInfo& c, const sqlvar* v, int64_t rows) {
  const uint64_t size = bufferSize.load(std::memory_order_relaxed);
  const WdbDataType dated = dateTimeClass(c.siSqlType);
  const bool numeric = numberType(c.siSqlType);
  const char* p = v->sqldata;
  for (int64_t r = 0; r < rows; r++) {
    VALS* vals = c.astVals[c.iState];
    if (c.siSqlType == LOAD_TYPE_LONG_BINARY) {
      uint64_t len;
      memcpy(&len, p, sizeof len);
      if (len == 0) {
        if (!c.siNullable) {
          setText(env, "not-nullable column must not be NULL (Column %" PRIu64 ")", c.ulAttr);
          return -292;
        }
        vals->u.vals[vals->argc++] = VAL{0, nullptr};
      } else {
        if (len > size - 8) {
          setText(env, "value does not fit a load buffer (Column %" PRIu64 ")", c.ulAttr);
          return -292;
        }
        const uint64_t whole = len + 8;
        if (const int64_t rc = makeRoom(env, column, c, whole); rc < 0) return rc;
        vals = c.astVals[c.iState];
        DataBuffInfo& d = c.stData[c.iState];
        memcpy(d.CurrPos, &whole, sizeof whole);
        memcpy(d.CurrPos + 8, p + 8, len);
        vals->u.vals[vals->argc++] = VAL{whole, reinterpret_cast<const uint8_t*>(d.CurrPos)};
        d.CurrPos += whole;
      }
      p += align8(8 + len);
    } else {
      const size_t width = static_cast<size_t>(v->sqllen);
      if (static_cast<uint8_t>(p[0]) == kNullByte) {
        if (!c.siNullable) {
          setText(env, "not-nullable column must not be NULL (Column %" PRIu64 ")", c.ulAttr);
          return -292;
        }
        vals->u.vals[vals->argc++] = VAL{0, nullptr};
      } else {
        // A text the engine cannot read would be loaded as NULL.
        if (dated ? utlChkDateTimeText(dated, p, width) : numeric && utlChkNumberText(p, width)) {
          setText(env, "value cannot be read (Column %" PRIu64 ")", c.ulAttr);
          return CORVANE_BAD_VALUE_TEXT;
        }
        if (width + 1 > size) {
          setText(env, "value does not fit a load buffer (Column %" PRIu64 ")", c.ulAttr);
          return -292;
        }
        if (const int64_t rc = makeRoom(env, column, c, width + 1); rc < 0) return rc;
        vals = c.astVals[c.iState];
        DataBuffInfo& d = c.stData[c.iState];
        const size_t len = strnlen(p, width);
        memcpy(d.CurrPos, p, len);
        d.CurrPos[len] = '\0';
        vals->u.vals[vals->argc++] = VAL{len, reinterpret_cast<const uint8_t*>(d.CurrPos)};
        d.CurrPos += len + 1;
      }
      p += width;
    }
    if (static_cast<int64_t>(c.astVals[c.iState]->argc) >= c.uiNumVals)
      if (const int64_t rc = FlushLoadColumn(env, column); rc < 0) return rc;
  }
  return 0;
}

// The block's one variable within the extent the decoder gave it.
bool blockFits(envblock* env, const LoadColInfo& c, const sqlda* data, int64_t rows) {
  if (rows < 0) return false;
  if (rows == 0) return true;
  if (!data || data->sqln < 1) return false;
  const sqlvar* v = sqlda_var(data, 0);
  if (!v->sqldata) return false;
  const int64_t* ext = extentsOf(env, 0);
  if (c.siSqlType == LOAD_TYPE_LONG_BINARY) {
    if (!ext) return true;
    const uint64_t room = static_cast<uint64_t>(ext[1] < 0 ? 0 : ext[1]);
    uint64_t at = 0;
    for (int64_t r = 0; r < rows; r++) {
      if (at > room || room - at < 8) return false;
      uint64_t len;
      memcpy(&len, v->sqldata + at, sizeof len);
      if (len > room) return false;
      at += align8(8 + len);
      if (at > room) return false;
    }
    return true;
  }
  if (v->sqllen <= 0) return false;
  return !ext || ext[1] / v->sqllen >= rows;
}

// The end of a column (N = 0): the last half flushed, the thread stopped,
// the buffers freed, then the column's index.
int64_t endColumn(envblock* env, int64_t column, LoadColInfo& c) {
  LoadGlobals* g = c.pstCorLoad;
  int64_t rc = 0;
  if (c.uiNumVals && c.astVals[c.iState]->argc > 0) rc = FlushLoadColumn(env, column);
  waitIdle(c);
  stopThread(c);
  freeColumnBuffers(&c);
  giveBack(env, c);
  if (rc < 0) return rc;
  if (const int64_t r = loadRet(c); r < 0) {
    setText(env, "%s", c.szError);
    return r;
  }
  utlParaGetSem(env);
  const uint64_t total = g->TotalCount;
  utlParaRelSem(env);
  if (total == 0) {
    setText(env, "No rows loaded");
    return -16;
  }
  const CID col = ld_rel_info(env, c.ulAttr, WHAT_ATT_BASECOL);
  if (badId(col)) {
    setText(env, "rel_att_cid_load");
    return -292;
  }
  // Both index steps: a column indexed once answers list readers -418.
  if (const int64_t r = utlColIndex(env, col); r < 0) {
    setText(env, "col_index (%" PRId64 ")", r);
    return -292;
  }
  return 0;
}

int64_t columnRequest(envblock* env, QueryValues* q, LoadGlobals* g, bool* leave, bool* detected) {
  const int64_t rows = q->lLong1;
  const int64_t k = q->iInteger1;
  if (k < 1 || k > g->iNumCols || !blockFits(env, g->pstLoadInfo[k - 1], q->pstSqlda, rows)) {
    loadTableCondition(env, SQLSTATE_COLUMN_LIST_MISMATCH, g->TableId, nullptr);
    *leave = true;
    return -54;
  }
  LoadColInfo& c = g->pstLoadInfo[k - 1];
  // A column is one connection's until it leaves, and a connection loads one
  // column at a time: its flush thread takes the connection's engine context.
  // Owners change under the join mutex: other connections claim their columns meanwhile.
  const int64_t me = env->curusr + 1;
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(joinMutex);
    if (c.owner != me) {
      refused = c.owner != 0;
      for (int64_t i = 0; i < g->iNumCols && !refused; i++) refused = g->pstLoadInfo[i].owner == me;
      if (!refused) c.owner = me;
    }
  }
  if (refused) {
    setText(env, "a column is loaded by one connection, one column at a time");
    *leave = true;
    return -16;
  }
  for (int64_t i = 0; i < g->iNumCols && rows > 0; i++) {
    LoadColInfo& other = g->pstLoadInfo[i];
    if (const int64_t r = loadRet(other); r < 0) {
      setText(env, "Detected - %s", other.szError);
      *leave = *detected = true;
      return r;
    }
  }
  int64_t rc = 0;
  if (rows == 0) {
    rc = endColumn(env, k - 1, c);
    *leave = true;
  } else {
    if (!c.uiNumVals) {
      const int64_t values = SelectValCount(&c);
      while (!firstBuffers(c, values)) {
        const int64_t running = utlParaThreadCount(env);
        if (running < 2) {
          rc = -10;
          break;
        }
        utlParaThreadWait(env, running);
      }
    }
    if (rc == 0) rc = copyBlock(env, k - 1, c, sqlda_var(q->pstSqlda, 0), rows);
    if (rc < 0) *leave = true;
  }
  if (rc < 0) {
    // The thread may still load the other half: it ends before the column
    // takes the connection's error.
    waitIdle(c);
    stopThread(c);
    recordFailure(c, rc, env->errvl1);
  }
  return rc;
}

// The flush thread's view of its column when the connection loads inline.
int64_t loadInline(envblock* env, LoadColInfo& c, VALS* vals) {
  const int64_t rc = loadHalf(env, c, vals);
  if (rc < 0) setRet(c, rc);
  return rc;
}

}  // namespace

// ---- Settings of the tests and the benchmark ------------------------------------------

uint64_t LoadColumnBufferSize() { return bufferSize.load(std::memory_order_relaxed); }
void LoadSetColumnBufferSize(uint64_t bytes) { bufferSize.store(bytes ? bytes : kBufferSize); }
void LoadSetColumnThreads(bool on) { threadsOn.store(on); }

// ---- Threshold -------------------------------------------------------------------------

int64_t SelectValCount(const LoadColInfo* c) {
  const int64_t cpus = std::max<int64_t>(1, std::atomic_ref<int64_t>(x_CpuCount).load(std::memory_order_relaxed));
  const int64_t wide =
      std::max(kBaseValues, std::atomic_ref<int64_t>(x_lLoadMaxValCount).load(std::memory_order_relaxed) / cpus);
  switch (c->siSqlType) {
    case 1: case 2: case 4: case 7: case 15: return kBaseValues;
    case 5: case 8: return ((c->siSqlLen >> 8) & 0xFF) <= 7 ? kBaseValues : wide;
    case 3: case 11: case 21: return wide;
    default: return c->siSqlLen <= 5 ? kBaseValues : wide;
  }
}

// ---- Joining -----------------------------------------------------------------------------

userctrl* LoadColUser(const char* receipt) {
  if (!receipt || !*receipt || !x_active) return nullptr;
  char* end = nullptr;
  const uint64_t r = strtoull(receipt, &end, 10) & kLow29;
  if (r == 0) return nullptr;
  for (int64_t i = 0; i < x_startup.maxusers; i++) {
    const int64_t own = std::atomic_ref<int64_t>(x_active[i].receipt).load(std::memory_order_acquire);
    if (own != 0 && (static_cast<uint64_t>(own) & kLow29) == r) return &x_active[i];
  }
  return nullptr;
}

LoadGlobals* SetupParallel(envblock* env, const char* receipt, int64_t* refusal) {
  userctrl* me = env->xactive;
  userctrl* owner = LoadColUser(receipt);
  if (!owner || owner == me) return nullptr;
  std::unique_lock<std::mutex> lock(joinMutex);
  LoadGlobals* g = owner->p2Phaze;
  if (!g || g->ending) return nullptr;
  // Only the loading user's own connections write into its transaction.
  if (owner->userID != me->userID) {
    diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Table, g->TableId[0], nullptr, nullptr, -1,
                "Cannot load into table");
    if (refusal) *refusal = -91;
    return nullptr;
  }
  // The joining request is busy on the load from here, so the load's end
  // waits for it; on every way out but a join it is not any more.
  g->busy++;
  struct Busy {
    LoadGlobals* g;
    std::unique_lock<std::mutex>& lock;
    bool kept = false;
    ~Busy() {
      if (kept) return;
      if (!lock.owns_lock()) lock.lock();
      g->busy--;
      memberIdle.notify_all();
    }
  } busy{g, lock};
  const int64_t mySlot = env->curusr, ownerSlot = owner - x_active;
  bool joined = false;
  if (!g->pParaCtrl) {
    // The section is the beginning user's, opened on its engine
    // connection; the load end closes it there.
    env->curusr = ownerSlot;
    env->xactive = owner;
    env->curdb = owner->dbid;
    if (owner->hCtx >= 0) ld_col_setdbcnum(env, static_cast<uint32_t>(owner->hCtx));
    excStatus_t inner;
    excTry(
        env->exceptions, inner,
        [&] {
          // Before the workers: their allocations go into the mask they
          // find, which must be the load transaction's own.
          al_rel_own_mask(env, g->ulRel);
          utlBeginParallel(env);
          g->pParaCtrl = env->pParaCtrl;
        },
        excNoHandler,
        [&](excStatus_t&) {
          env->curusr = mySlot;
          env->xactive = me;
          env->lParaOpened = 0;
          env->hParaCtx = -1;
        });
  }
  env->pParaCtrl = g->pParaCtrl;
  // Admission may wait for a running column to end, which takes the mutex.
  lock.unlock();
  utlParaThreadBegin(env);
  lock.lock();
  if (owner->p2Phaze != g || g->ending) {
    utlParaThreadEnd(env);
    return nullptr;
  }
  me->dbid = owner->dbid;
  env->curdb = owner->dbid;
  {
    // Another connection's login reads every user's transaction mark under
    // this mutex (leaving load mode).
    XSemMutexGet(env, &x_InServerMutex, 1);
    me->trncor = owner->trncor;
    XSemMutexRelease(env, &x_InServerMutex);
  }
  me->hCtx = owner->hCtx;  // the connection the new one joins
  excStatus_t inner;
  excTry(
      env->exceptions, inner,
      [&] {
        me->hCtx = al_rel_attach(env, me->trncor);
        me->p2Phaze = g;
        joined = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (joined) return;
        me->hCtx = -1;
        me->trncor = 0;
        me->dbid = -1;
        env->curdb = -1;
        utlParaThreadEnd(env);
      });
  busy.kept = joined;
  return joined ? g : nullptr;
}

// ---- Blocks and columns ---------------------------------------------------------------

int64_t XApiLoadColumn(envblock* env, int64_t, int64_t, QueryValues* q) {
  userctrl* u = env->xactive;
  LoadGlobals* g = nullptr;
  {
    std::lock_guard<std::mutex> lock(joinMutex);
    g = u->p2Phaze;
    // The beginning connection sends no columns: its load stays as it was.
    // A member whose load is ending is left by the end.
    if (g && (g->curusr == env->curusr || g->ending)) {
      FillLoadDiags(env, -16);
      return -16;
    }
    if (g) g->busy++;
  }
  if (!g) {
    int64_t refusal = 0;
    g = SetupParallel(env, q->pcString1, &refusal);
    if (!g) {
      if (refusal < 0) return refusal;
      FillLoadDiags(env, -16);
      return -16;
    }
  }
  // Busy on the load until the request returns, on every path.
  struct Busy {
    LoadGlobals* g;
    ~Busy() { leaveBusy(g); }
  } busy{g};
  env->pParaCtrl = g->pParaCtrl;
  // Every column connection sets it, each on its own thread.
  std::atomic_ref<bool>(g->bColumnLoad).store(true, std::memory_order_release);
  int64_t rc = 0;
  bool leave = false, detected = false;
  const int64_t k = q->iInteger1;
  LoadColInfo* c = k >= 1 && k <= g->iNumCols ? &g->pstLoadInfo[k - 1] : nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { rc = columnRequest(env, q, g, &leave, &detected); },
      [&](excStatus_t&) {
        // A raised step fails the block as any other failure does.
        leave = true;
        if (c) {
          waitIdle(*c);
          stopThread(*c);
          recordFailure(*c, -292, env->errvl1[0] ? env->errvl1 : "column load failure");
        }
      },
      [&](excStatus_t&) {
        if (leave) leaveLoad(env, g, c);
        env->pParaCtrl = nullptr;
      });
  if (detected) {
    message(env, SQLSTATE_ENGINE_FAILED, env->errvl1);
  } else if (rc == -16 && strcmp(env->errvl1, "No rows loaded") == 0) {
    message(env, SQLSTATE_OPERATION_FAILED, "No rows loaded");
  } else if (rc < 0) {
    columnDiags(env, rc);
  }
  return rc;
}

int64_t FlushLoadColumn(envblock* env, int64_t column) {
  userctrl* u = env->xactive;
  LoadColInfo& c = u->p2Phaze->pstLoadInfo[column];
  const uint64_t size = bufferSize.load(std::memory_order_relaxed);
  if (!threadsOn.load(std::memory_order_relaxed)) {
    if (loadRet(c) < 0) return loadRet(c);
    if (const int64_t rc = loadInline(env, c, c.astVals[c.iState]); rc < 0) {
      setText(env, "%s", c.szError);
      return rc;
    }
    resetHalf(c.stData[c.iState], size);
    c.astVals[c.iState]->argc = 0;
    return 0;
  }
  if (!c.hThread) {
    c.szError[0] = '\0';
    setRet(c, 0);
    c.hCtx = u->hCtx;
    u->hCtx = -1;
    THREADHANDLE th = 0;
    if (WdbEventCreate(&c.hStartEvent, nullptr, false) < 0 || !c.hStartEvent ||
        WdbEventCreate(&c.hFinishEvent, nullptr, false) < 0 || !c.hFinishEvent ||
        WdbNamedThreadBegin(&th, FlushColumnThread, kThreadStack, nullptr, &c, "FlushColumnThread") < 0 || !th) {
      if (c.hStartEvent) WdbEventClose(&c.hStartEvent);
      if (c.hFinishEvent) WdbEventClose(&c.hFinishEvent);
      u->hCtx = c.hCtx;
      c.hCtx = -1;
      setText(env, "WdbNamedThreadBegin (Out of memory ?)");
      return -10;
    }
    c.hThread = th;
  }
  waitIdle(c);
  if (const int64_t r = loadRet(c); r < 0) {
    stopThread(c);
    giveBack(env, c);
    setText(env, "%s", c.szError);
    return r;
  }
  c.iState = 1 - c.iState;
  WdbEventPost(c.hStartEvent);
  resetHalf(c.stData[c.iState], size);
  c.astVals[c.iState]->argc = 0;
  return 0;
}

void* FlushColumnThread(void* arg) {
  auto* c = static_cast<LoadColInfo*>(arg);
  LoadGlobals* g = c->pstCorLoad;
  auto env = std::make_unique<envblock>();
  env->curusr = g->curusr;
  env->curdb = -1;
  env->ulThreadId = WdbGetThreadId();
  env->pParaCtrl = g->pParaCtrl;
  env->hParaCtx = -1;
  ld_col_setdbcnum(env.get(), static_cast<uint32_t>(c->hCtx));
  for (;;) {
    WdbEventPost(c->hFinishEvent);
    WdbEventWait(c->hStartEvent, WDB_INFINITE);
    WdbEventReset(c->hStartEvent);
    if (c->iState == kStop) break;
    if (const int64_t rc = loadHalf(env.get(), *c, c->astVals[1 - c->iState]); rc < 0) setRet(*c, rc);
  }
  // The engine's thread slot goes with the thread (none without an engine).
  if (cor_tables_ready()) corthr_free(0);
  return nullptr;
}

// ---- Buffers and the load end ---------------------------------------------------------

namespace corload {

void freeColumnBuffers(LoadColInfo* c) {
  for (int h = 0; h < 2; h++) {
    std::free(c->astVals[h]);
    c->astVals[h] = nullptr;
    for (char*& b : c->stData[h].Buffers) {
      if (b) WdbFree(b);
      b = nullptr;
    }
    c->stData[h].CurrPos = c->stData[h].CurrEnd = nullptr;
  }
  c->uiNumVals = 0;
}

int64_t endMembers(envblock* env, LoadGlobals* g) {
  userctrl* u = env->xactive;
  int64_t rc = 0;
  // Under the join mutex, which every connection leaving the load took after
  // stopping its thread: what they left of their columns is seen whole. No
  // joined connection enters once the end began, and those inside a request
  // or their close are waited for: then every column and member is idle.
  std::unique_lock<std::mutex> lock(joinMutex);
  g->ending = true;
  memberIdle.wait(lock, [g] { return g->busy == 0; });
  // Nobody joined: no thread, no member.
  if (!std::atomic_ref<bool>(g->bColumnLoad).load(std::memory_order_acquire)) return 0;
  for (int64_t i = 0; i < g->iNumCols; i++) {
    LoadColInfo& c = g->pstLoadInfo[i];
    if (c.hThread) {
      waitIdle(c);
      stopThread(c);
    }
    if (c.hCtx >= 0) {
      ld_col_setdbcnum(env, static_cast<uint32_t>(c.hCtx));
      al_rel_detach(env);
      c.hCtx = -1;
    }
    if (const int64_t r = loadRet(c); r < 0 && rc >= 0) {
      rc = r;
      setText(env, "%s", c.szError);
    }
    freeColumnBuffers(&c);
  }
  {
    // Connections that joined and never ended their column hold engine
    // connections in the transaction and the freed record: both end here.
    env->pParaCtrl = g->pParaCtrl;
    for (int64_t s = 0; x_active && s < x_startup.maxusers; s++) {
      userctrl* other = &x_active[s];
      if (other == u || other->p2Phaze != g) continue;
      if (other->hCtx >= 0) {
        ld_col_setdbcnum(env, static_cast<uint32_t>(other->hCtx));
        al_rel_detach(env);
      }
      other->hCtx = -1;
      other->trncor = 0;
      other->dbid = -1;
      other->p2Phaze = nullptr;
      utlParaThreadEnd(env);
    }
    env->pParaCtrl = nullptr;
  }
  for (int64_t i = 0; i < g->iNumCols; i++) g->pstLoadInfo[i].owner = 0;
  // Members closing meanwhile wait for their record to be gone.
  memberIdle.notify_all();
  lock.unlock();
  if (u->hCtx >= 0) ld_col_setdbcnum(env, static_cast<uint32_t>(u->hCtx));
  return rc;
}

void LoadForget(userctrl* u) {
  std::lock_guard<std::mutex> lock(joinMutex);
  u->p2Phaze = nullptr;
}

int64_t endColumnLoad(envblock* env, LoadGlobals* g, int64_t rc) {
  userctrl* u = env->xactive;
  if (g->pParaCtrl) {
    env->pParaCtrl = g->pParaCtrl;
    env->ahParaCtxOuter[0] = -1;
    env->hParaCtx = u->hCtx;
    env->lParaOpened = 1;
    g->pParaCtrl = nullptr;
    utlEndParallel(env);
  }
  env->pParaCtrl = nullptr;
  const uint64_t total = g->TotalCount;
  for (int64_t i = 0; i < g->iNumCols && rc >= 0; i++) {
    LoadColInfo& c = g->pstLoadInfo[i];
    if (c.CurrentRow == total) {
      if (c.ulSelector) ld_rel_remove(env, c.ulSelector, REL_REMOVE_SELECTOR);
      c.ulSelector = 0;
      continue;
    }
    if (c.CurrentRow != 0) {
      setText(env, "Table not square (Column %" PRIu64 ")\n", c.ulAttr);
      rc = -292;
      break;
    }
    if (!c.siNullable && !c.Default) {
      setText(env, "not-nullable column must be loaded");
      rc = -292;
      break;
    }
    const CID master = ld_rel_info(env, g->MasterSelector, WHAT_SEL_MASK);
    if (badId(master)) {
      setText(env, "rel_sel_cid(MasterSelector)");
      rc = -292;
      break;
    }
    if (!c.ulSelector) {
      const SID s = ld_rel_create_sel(env);
      if (badId(s)) {
        setText(env, "rel_create_sel(ulSelector)");
        rc = -292;
        break;
      }
      c.ulSelector = s;
    }
    const CID own = ld_rel_info(env, c.ulSelector, WHAT_SEL_MASK);
    if (badId(own)) {
      setText(env, "rel_sel_cid(ulSelector)");
      rc = -292;
    } else if (const int r = ld_col_subset(env, own, own, 0); r < 0) {
      setText(env, "col_subset (%" PRId64 ")", static_cast<int64_t>(r));
      rc = -292;
    } else if (const int r2 = ld_col_count(env, own, master, 1, static_cast<uint32_t>(total)); r2 < 0) {
      setText(env, "col_count (%" PRId64 ")", static_cast<int64_t>(r2));
      rc = -292;
    } else if (const CID target = ld_rel_info(env, c.ulAttr, WHAT_ATT_REL_COLS); badId(target)) {
      setText(env, "rel_att_cid");
      rc = -292;
    } else if (FillEmptyColumn(env, target, own, c.Default) < 0) {
      rc = -292;
    }
    ld_rel_remove(env, c.ulSelector, REL_REMOVE_SELECTOR);
    c.ulSelector = 0;
  }
  return rc;
}

}  // namespace corload

bool XApiLoadLeaveJoined(envblock* env) {
  userctrl* u = env->xactive;
  if (!u) return false;
  std::unique_lock<std::mutex> lock(joinMutex);
  LoadGlobals* g = u->p2Phaze;
  if (!g || g->curusr == env->curusr) return false;
  if (g->ending) {
    // The end leaves this connection's columns and engine connection.
    memberIdle.wait(lock, [&] { return u->p2Phaze != g; });
    return true;
  }
  g->busy++;
  lock.unlock();
  struct Busy {
    LoadGlobals* g;
    ~Busy() { leaveBusy(g); }
  } busy{g};
  env->pParaCtrl = g->pParaCtrl;
  // The column it loads, unfinished: its thread stopped and its engine
  // context back; the load can only be rolled back.
  for (int64_t i = 0; i < g->iNumCols; i++) {
    LoadColInfo& c = g->pstLoadInfo[i];
    {
      std::lock_guard<std::mutex> own(joinMutex);
      if (c.owner != env->curusr + 1) continue;
    }
    waitIdle(c);
    stopThread(c);
    freeColumnBuffers(&c);
    giveBack(env, c);
    recordFailure(c, -292, "the connection loading the column ended");
  }
  leaveLoad(env, g, nullptr);
  return true;
}
