// The three-phase load's engine side: slot sets, the hand-over between the
// connection and the load thread, the engine steps per slot and the unit's
// traced engine calls.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "server/jastrel/load/load3.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/xtrace.h"

using namespace load3;

namespace {

// Loads buffered column tokens and domain values into the engine on a separate thread while the
// connection fills the next batch. MultiLoad swaps two slot sets under hLoadMutex: the filled one
// goes to AsyncLoad, which runs loadSet on it, and the emptied one comes back for filling.
// hReadyEvent tells the connection that the thread is idle, hLoadEvent wakes the thread, and
// LoadCount says whether a set is waiting. A failed load is therefore reported later, by the next
// MultiLoad that has slots to hand over or by WaitLoadThread, which ends the thread and takes the
// engine context back.
constexpr int64_t kLoadTrace = 0x400;
constexpr uint64_t kThreadStack = 0x40000;
constexpr size_t kErrLen = sizeof(LoadThreadInfo3::szError);

// Ids are unsigned, so a negative engine result converted to uint64_t lies above this bound: -1
// becomes 0xFFFFFFFFFFFFFFFF and is bad, as is 0x7FFFFFFFFFFFFFFF itself. Zero passes as good, so
// a field that uses 0 for "none" needs its own test.
bool badId(uint64_t id) { return id >= 0x7FFFFFFFFFFFFFFFull; }

// The length of err is not passed in: the caller must supply at least kErrLen bytes, the size of
// LoadThreadInfo3::szError. A longer message is cut and still ends in a zero byte.
void text(char* err, const char* format, ...) __attribute__((format(printf, 2, 3)));
void text(char* err, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(err, kErrLen, format, ap);
  va_end(ap);
}

void trace(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(envblock* env, const char* format, ...) {
  // The line is formatted here and handed on through "%s", so a percent sign in the finished text
  // is not read as a format again. Text beyond 511 characters is cut.
  if (!(alTraceLevel() & kLoadTrace)) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  XTracePrintf(env, "%s", line);
}

// The connection must have a three-phase load open, since callers use the result without a null
// test.
LoadGlobals3* loadOf(envblock* env) { return static_cast<LoadGlobals3*>(env->xactive->p3Phaze); }

// Empties the slots in use of a set.
void emptySet(LoadThreadInfo3* set) {
  // pcBuff and the pstVals allocation stay with the slot for the next fill, and only argc goes
  // back to 0. The loop needs the old nCurrentSlot, so that count is cleared last.
  for (int64_t i = 0; i < set->nCurrentSlot; i++) {
    LoadSlotInfo3& s = set->pSlots[i];
    s.iLoadState = LOAD3_SLOT_FREE;
    s.pstInfo = nullptr;
    if (s.pstVals) s.pstVals->argc = 0;
  }
  set->nCurrentSlot = 0;
}

// The domain maps: one value attribute of ulDomRel per distinct domain.
int64_t createDomainMaps(envblock* env, LoadGlobals3* g) {
  const RID rel = ld_rel_create_rel(env, REL_CREATE_TEMPORARY);
  if (badId(rel)) {
    snprintf(env->errvl1, sizeof env->errvl1, "rel_create_rel (Domain TEMPORARY) = (%ld)", static_cast<long>(rel));
    return -292;
  }
  // A nonzero ulDomRel is also the mark by which MultiLoad knows the maps were created, so this
  // runs for the first set handed over and not again.
  g->ulDomRel = rel;
  for (int64_t i = 0; i < g->lNumCols; i++) {
    LoadColInfo3& c = g->pstLoadInfo[i];
    const LoadColInfo3* same = nullptr;
    // Looks among the earlier columns for one with the same domain. With domain ids 7, 9, 7 the
    // third column takes over the first one's attribute and column id, so three columns share two
    // attributes and both columns of domain 7 use one map.
    for (int64_t j = 0; j < i && !same; j++)
      if (g->pstLoadInfo[j].lDomainId == c.lDomainId) same = &g->pstLoadInfo[j];
    if (same) {
      c.ulDomAttr = same->ulDomAttr;
      c.lDomAttrCid = same->lDomAttrCid;
      continue;
    }
    c.ulDomAttr = ld_rel_create_att(env, rel, 0, REL_ATT_NORMAL);
    // A bad attribute id is carried over into lDomAttrCid instead of being looked up, so the one
    // test below covers both steps.
    c.lDomAttrCid = badId(c.ulDomAttr) ? c.ulDomAttr : ld_rel_info(env, c.ulDomAttr, WHAT_ATT_REL_COLS);
    if (badId(c.lDomAttrCid)) {
      snprintf(env->errvl1, sizeof env->errvl1, "rel_att_cid on lDomAttrCid (Column %" PRIu64 " COLID)", c.ulDomAttr);
      return -292;
    }
  }
  return 0;
}

// The load thread's view of one slot set.
struct SetWork {
  envblock* env;
  LoadGlobals3* g;
  LoadThreadInfo3* set;
  // Holds nMulti + 1 entries owned by AsyncLoad. A set may use at most nMulti slots, so that the
  // last entry stays null and ends the array.
  VALS** ptrs;
};

const char* kindName(const LoadSlotInfo3& s) { return s.iLoadState == LOAD3_SLOT_VALUES ? "Domain" : "Column"; }

// Sets up, loads and cleans up the load set; its result into lRet and szError.
void loadSet(SetWork& w) {
  envblock* env = w.env;
  LoadGlobals3* g = w.g;
  LoadThreadInfo3* set = w.set;
  char err[kErrLen] = {};
  int64_t rc = 0;
  CID work[3] = {};
  // From here on a failure sets rc and the later steps test it, rather than returning early: the
  // result, the selector clean-up and the removal of this work relation at the end have to be
  // reached on every path.
  const RID rel = ld_rel_create_rel(env, REL_CREATE_TEMPORARY);
  if (badId(rel)) {
    text(err, "rel_create_rel (TEMPORARY) = (%ld)", static_cast<long>(rel));
    rc = -292;
  }
  for (int k = 0; k < 3 && rc == 0; k++) {
    const AID a = ld_rel_create_att(env, rel, 0, REL_ATT_NORMAL);
    work[k] = badId(a) ? a : ld_rel_info(env, a, WHAT_ATT_REL_COLS);
    if (badId(work[k])) {
      text(err, "rel_create_att (TEMPORARY) = (%ld)", static_cast<long>(work[k]));
      rc = -292;
    }
  }
  std::fill(w.ptrs, w.ptrs + g->nMulti + 1, nullptr);
  trace(env, "AsyncLoad:%d/%d\n", static_cast<int>(set->nCurrentSlot), static_cast<int>(set->nSlots));
  struct Ids {
    CID col, sel, dom;
  };
  std::vector<Ids> ids(static_cast<size_t>(set->nCurrentSlot));
  uint64_t most = 0;
  int64_t failed = -1;  // the slot whose set-up failed
  for (int64_t i = 0; i < set->nCurrentSlot && rc == 0; i++) {
    LoadSlotInfo3& s = set->pSlots[i];
    Ids& id = ids[static_cast<size_t>(i)];
    const uint32_t n = s.pstVals ? s.pstVals->argc : 0;
    if (s.iLoadState == LOAD3_SLOT_TOKENS) {
      rc = SetupColumnData(env, g, err, &s, &id.col, &id.dom, &id.sel);
      if (rc == 0)
        trace(env, "Column[%" PRId64 "] of Domain[%" PRId64 "] ----> %d tokens\n", static_cast<int64_t>(id.col),
              static_cast<int64_t>(id.dom), static_cast<int>(n));
    } else if (s.iLoadState == LOAD3_SLOT_VALUES) {
      rc = SetupDomainData(env, g, err, &s, &id.col, &id.dom);
      if (rc == 0) {
        trace(env, "Domain[%" PRId64 "] ----> %d values\n", static_cast<int64_t>(id.dom), static_cast<int>(n));
        // Counted once the set-up succeeds, before the values are loaded. MultiLoad later reads
        // nValues to tell whether a domain was already loaded into.
        s.pstInfo->nValues += n;
      }
    } else {
      text(err, "slot %ld has no block", static_cast<long>(i));
      rc = -292;
    }
    if (rc != 0) {
      failed = i;
      break;
    }
    const CID vals[3] = {id.col, id.sel, id.dom};
    for (int k = 0; k < 3 && rc == 0; k++) {
      // Row i + 1 of the three work columns describes slot i, because tuples count from 1 while
      // slots and ptrs count from 0. Slot 0 gives row 1 and w.ptrs[0]; the multi-column load
      // relies on the two orders matching.
      const int r = ld_col_assign1(env, work[k], 0, static_cast<TID>(i + 1), vals[k]);
      if (r < 0) {
        text(err, "col_assign1 (Work) (%d)", r);
        rc = -292;
      }
    }
    // The largest value count of the slots, passed to the multi-column load as its row count.
    // Slots with 100, 250 and 80 values give 250.
    most = std::max<uint64_t>(most, n);
    w.ptrs[i] = s.pstVals;
  }
  int64_t loadRc = 0;
  if (rc == 0 && set->nCurrentSlot > 0) {
    // The capacity of the set decides here, not the number of slots in use: a set made for one
    // slot is loaded slot by slot, while a larger set goes through one multi-column call even when
    // a single slot is filled.
    if (set->nSlots < 2) {
      for (int64_t i = 0; i < set->nCurrentSlot && loadRc == 0; i++) {
        LoadSlotInfo3& s = set->pSlots[i];
        const Ids& id = ids[static_cast<size_t>(i)];
        if (s.iLoadState == LOAD3_SLOT_VALUES) {
          loadRc = ld_dom_load(env, id.col, id.dom, s.pstVals);
          if (loadRc) text(err, "dom_load");
        } else {
          loadRc = ld_col_load(env, id.col, id.sel, id.dom, s.pstVals);
          if (loadRc) text(err, "col_load %" PRId64, loadRc);
        }
      }
    } else {
      loadRc = ld_col_load_multi(env, work[0], work[1], work[2], w.ptrs, most);
      // Any nonzero result of a load call counts as a failure, positive ones too, unlike the other
      // engine calls here, where only a negative value does.
      if (loadRc) text(err, "col_load_multi = %" PRId64, loadRc);
    }
    rc = loadRc;
  }
  set->lRet = rc;
  // err starts zeroed and is copied whole, so a successful load also clears the text of an earlier
  // one. AsyncLoad holds hLoadMutex during this, and MultiLoad reads both fields under the same
  // mutex.
  memcpy(set->szError, err, kErrLen);
  if (rc != 0) {
    trace(env, "pstThreadInfo->lRet:%ld\n", static_cast<long>(rc));
    if (failed >= 0)
      trace(env, "Error Loading %s. Slot:%d Err:%d\n", kindName(set->pSlots[failed]), static_cast<int>(failed),
            static_cast<int>(rc));
    else if (set->nCurrentSlot > 0)
      trace(env, "Error Loading %s. Err:%d\n", set->nSlots < 2 ? kindName(set->pSlots[0]) : "Column",
            static_cast<int>(rc));
  }
  // Runs after a failure as well. Token slots that set-up did not reach still have 0 in both
  // selectors, so their clean-up does nothing, and slots of values are given no selectors. A
  // clean-up error is recorded only if the load itself succeeded, so the first cause is kept.
  for (int64_t i = 0; i < set->nCurrentSlot; i++) {
    LoadSlotInfo3& s = set->pSlots[i];
    w.ptrs[i] = nullptr;
    if (s.iLoadState != LOAD3_SLOT_TOKENS) continue;
    char cleanErr[kErrLen] = {};
    const int64_t r = CleanupColumnData(env, g, cleanErr, &s.ulSelector, &s.ulNewSelector);
    if (r != 0 && set->lRet == 0) {
      set->lRet = r;
      memcpy(set->szError, cleanErr, kErrLen);
    }
  }
  if (!badId(rel)) ld_rel_remove(env, rel, REL_REMOVE_RELATION);
}

}  // namespace

// ---- Slot sets -------------------------------------------------------------------------

int64_t InitThreadInfo(LoadThreadInfo3** set, int64_t nSlots) {
  *set = static_cast<LoadThreadInfo3*>(std::calloc(1, sizeof(LoadThreadInfo3)));
  if (!*set) return -10;
  (*set)->pSlots = static_cast<LoadSlotInfo3*>(std::calloc(static_cast<size_t>(std::max<int64_t>(nSlots, 1)),
                                                           sizeof(LoadSlotInfo3)));
  // At least one slot is requested from calloc above, since a request for zero elements may return
  // null and would look like a memory failure. The zeroed memory also lets FreeThreadInfo run on
  // slots that were never used.
  if (!(*set)->pSlots) {
    std::free(*set);
    *set = nullptr;
    return -10;
  }
  (*set)->nSlots = nSlots;
  for (int64_t i = 0; i < nSlots; i++) (*set)->pSlots[i].iLoadState = LOAD3_SLOT_FREE;
  return 0;
}

// nSlots must not exceed the count given to InitThreadInfo, as it bounds the loop over pSlots. The
// set must no longer be in use by a load thread. pstInfo is not freed because the slot does not
// own it.
int64_t FreeThreadInfo(LoadThreadInfo3* set, int64_t nSlots) {
  if (!set) return 0;
  for (int64_t i = 0; set->pSlots && i < nSlots; i++) {
    std::free(set->pSlots[i].pcBuff);
    std::free(set->pSlots[i].pstVals);
  }
  std::free(set->pSlots);
  std::free(set);
  return 0;
}

// ---- Hand-over -------------------------------------------------------------------------

int64_t MultiLoad(envblock* env) {
  userctrl* u = env->xactive;
  LoadGlobals3* g = loadOf(env);
  // An empty fill set returns at once, without looking at the result of the set loaded before it.
  if (g->pstFillThreadInfo->nCurrentSlot == 0) return 0;
  if (!g->ulDomRel)
    if (const int64_t rc = createDomainMaps(env, g); rc < 0) return rc;
  if (!g->hLoadThread) {
    // A new thread may start only while no column has rows or values yet; otherwise the call fails
    // with -16, for instance when more data arrives after WaitLoadThread ended the thread.
    // bReclaimed waives this check for one start and is cleared right after it.
    for (int64_t i = 0; i < g->lNumCols && !g->bReclaimed; i++) {
      const LoadColInfo3& c = g->pstLoadInfo[i];
      if (c.CurrentRow != 0 || c.nValues != 0) {
        snprintf(env->errvl1, sizeof env->errvl1, "%s",
                 c.CurrentRow ? "Cannot load if columns are not indexed" : "Cannot load if domains are not indexed");
        return -16;
      }
    }
    g->bReclaimed = false;
    g->bContinue = true;
    WdbEventReset(g->hLoadEvent);
    WdbEventReset(g->hReadyEvent);
    // The engine context moves to the load thread: u->hCtx stays -1 until WaitLoadThread gives it
    // back, so the connection must not use it for engine work meanwhile. If the thread cannot
    // start, the move is undone below.
    g->hCtx = u->hCtx;
    u->hCtx = -1;
    char name[32];
    snprintf(name, sizeof name, "AsyncLoad #%lu", static_cast<unsigned long>(g->hCtx));
    THREADHANDLE th = 0;
    if (WdbNamedThreadBegin(&th, AsyncLoad, kThreadStack, nullptr, g, name) < 0 || !th) {
      u->hCtx = g->hCtx;
      g->hCtx = -1;
      g->bContinue = false;
      snprintf(env->errvl1, sizeof env->errvl1, "WdbNamedThreadBegin (Out of memory ?)");
      return -10;
    }
    WdbMutexRequest(g->hLoadMutex, WDB_INFINITE);
    g->hLoadThread = th;
    WdbMutexClear(g->hLoadMutex);
  }
  // Waits until the thread has finished the previous set, or has just started. Without this the
  // sets could be switched while the thread still has one to load, and the slots emptied below
  // would be lost.
  WdbEventWait(g->hReadyEvent, WDB_INFINITE);
  WdbMutexRequest(g->hLoadMutex, WDB_INFINITE);
  int64_t rc = 0;
  LoadThreadInfo3* last = g->pstLoadThreadInfo;
  // After a failure the sets are not switched and lRet is left as it is, so further calls with a
  // filled set return the same error until the load is ended.
  if (last->lRet != 0) {
    if (last->szError[0]) snprintf(env->errvl1, sizeof env->errvl1, "%s", last->szError);
    rc = last->lRet;
  } else {
    emptySet(last);
    g->pstLoadThreadInfo = g->pstFillThreadInfo;
    g->pstFillThreadInfo = last;
    trace(env, "Switched Buffers\n");
    // Raised together with the switch, under the mutex, so when the thread sees a nonzero count,
    // pstLoadThreadInfo already points at the filled set.
    g->LoadCount++;
  }
  // Posted after an error too. The thread then finds LoadCount at 0, goes round its loop and posts
  // hReadyEvent again, which the next MultiLoad or WaitLoadThread waits for.
  WdbEventPost(g->hLoadEvent);
  WdbMutexClear(g->hLoadMutex);
  return rc;
}

// Thread body, started by MultiLoad with the load's globals as argument. It works with an envblock
// of its own, because the connection keeps using its own one at the same time, and it keeps
// running after a failed set until bContinue is cleared.
void* AsyncLoad(void* arg) {
  auto* g = static_cast<LoadGlobals3*>(arg);
  auto env = std::make_unique<envblock>();
  env->curusr = g->curusr;
  env->curdb = -1;
  std::vector<VALS*> ptrs(static_cast<size_t>(g->nMulti) + 1, nullptr);
  // Binds this thread to the engine context handed over in g->hCtx, which has to happen before
  // loadSet makes its first engine call.
  ld_col_setdbcnum(env.get(), static_cast<uint32_t>(g->hCtx));
  for (;;) {
    WdbEventPost(g->hReadyEvent);
    WdbEventWait(g->hLoadEvent, WDB_INFINITE);
    WdbMutexRequest(g->hLoadMutex, WDB_INFINITE);
    if (!g->bContinue) {
      WdbMutexClear(g->hLoadMutex);
      break;
    }
    // A wake-up without a waiting set must not load anything: pstLoadThreadInfo would still be the
    // set that was loaded or failed before.
    if (g->LoadCount == 0) {
      WdbMutexClear(g->hLoadMutex);
      continue;
    }
    SetWork w{env.get(), g, g->pstLoadThreadInfo, ptrs.data()};
    loadSet(w);
    g->LoadCount--;
    WdbMutexClear(g->hLoadMutex);
  }
  return nullptr;
}

// Ends the thread and returns the result of the last set handed over, or 0 if no thread runs.
// Slots still in the fill set are not loaded here, so the caller passes them to MultiLoad first.
int64_t WaitLoadThread(envblock* env) {
  userctrl* u = env->xactive;
  LoadGlobals3* g = loadOf(env);
  WdbMutexRequest(g->hLoadMutex, WDB_INFINITE);
  const THREADHANDLE th = g->hLoadThread;
  WdbMutexClear(g->hLoadMutex);
  if (!th) return 0;
  // The thread has to be idle before bContinue is cleared: it tests that flag before LoadCount, so
  // a set still waiting would be dropped unloaded.
  WdbEventWait(g->hReadyEvent, WDB_INFINITE);
  WdbMutexRequest(g->hLoadMutex, WDB_INFINITE);
  g->bContinue = false;
  WdbEventPost(g->hLoadEvent);
  WdbMutexClear(g->hLoadMutex);
  WdbThreadWait(th);
  int64_t rc = 0;
  // Read after the thread has ended, so the last set's result is final and needs no mutex.
  if (g->pstLoadThreadInfo->lRet != 0) {
    rc = g->pstLoadThreadInfo->lRet;
    snprintf(env->errvl1, sizeof env->errvl1, "%s", g->pstLoadThreadInfo->szError);
  }
  u->hCtx = g->hCtx;
  g->hCtx = -1;
  g->hLoadThread = 0;
  if (u->hCtx >= 0) ld_col_setdbcnum(env, static_cast<uint32_t>(u->hCtx));
  return rc;
}

// ---- Per slot ----------------------------------------------------------------------------

int64_t SetupDomainData(envblock* env, LoadGlobals3* g, char* err, LoadSlotInfo3* slot, CID* mapCol, CID* domCol) {
  // Finds the two columns for loading a slot of values: the domain's map column and the domain's
  // own column. No selector is set up, so id.sel stays 0 for these slots.
  LoadColInfo3* c = slot->pstInfo;
  *mapCol = ld_rel_info(env, c->ulDomAttr, WHAT_ATT_REL_COLS);
  if (badId(*mapCol)) {
    text(err, "rel_att_cid (Column %" PRIu64 " COLID) = %" PRId64, c->ulDomAttr, static_cast<int64_t>(*mapCol));
    return -292;
  }
  *domCol = ld_rel_info(env, c->lDomainId, WHAT_DOM_REL_COLS);
  if (badId(*domCol)) {
    text(err, "rel_dom_cid (Domain %ld COLID) = %" PRId64, static_cast<long>(c->lDomainId),
         static_cast<int64_t>(*domCol));
    return -292;
  }
  trace(env, "Column Loading[%s]\n", c->bColumnLoading ? "TRUE" : "FALSE");
  if (c->bColumnLoading) {
    if (const int r = ld_col_subset(env, *mapCol, *mapCol, 0); r < 0) {
      text(err, "col_subset (Domain %" PRId64 ") (%d)", static_cast<int64_t>(c->lDomainId), r);
      return -292;
    }
    trace(env, "Domain reset.  Domain[%" PRId64 "]\n", static_cast<int64_t>(c->lDomainId));
    // The flag is cleared on every column that shares this map, not just this one. If two columns
    // share a domain and only the first were cleared, the second one's values would reset the map
    // again and drop what the first had added.
    for (int64_t i = 0; i < g->lNumCols; i++)
      if (g->pstLoadInfo[i].ulDomAttr == c->ulDomAttr) g->pstLoadInfo[i].bColumnLoading = 0;
  }
  return 0;
}

int64_t SetupColumnData(envblock* env, LoadGlobals3* g, char* err, LoadSlotInfo3* slot, CID* col, CID* domCol,
                        CID* selCol) {
  LoadColInfo3* c = slot->pstInfo;
  *col = *domCol = *selCol = 0;
  // Tells SetupDomainData that tokens have been loaded since the map was last filled, so the next
  // values for this domain start with a fresh map.
  c->bColumnLoading = 1;
  const uint64_t n = slot->pstVals ? slot->pstVals->argc : 0;
  if (n == 0) return 0;
  // Tuples are allocated once for all columns, by whichever column gets furthest. With RowCount
  // 1000, CurrentRow 900 and n 300, 200 rows are added and RowCount becomes 1200; another column
  // that then loads rows 901 to 1200 finds them there and allocates nothing.
  if (g->RowCount < c->CurrentRow + n) {
    const uint64_t added = c->CurrentRow + n - g->RowCount;
    trace(env, "AUGMENTING\n");
    trace(env, "Column rows: %ld\n", static_cast<long>(c->CurrentRow));
    trace(env, "Added  rows: %ld\n", static_cast<long>(added));
    trace(env, "Table  rows: %ld\n", static_cast<long>(g->RowCount));
    slot->ulNewSelector = ld_rel_create_sel(env);
    if (badId(slot->ulNewSelector)) {
      // Set back to 0 so that CleanupColumnData does not try to remove a bad id. Selectors created
      // before a later failure stay in the slot, and loadSet releases them through that function.
      slot->ulNewSelector = 0;
      text(err, "rel_create_sel (pstSlotInfo->ulNewSelector)");
      return -292;
    }
    const TID first = ld_rel_allocate(env, g->ulRel, slot->ulNewSelector, added);
    if (badId(first)) {
      text(err, "rel_allocate (%ld)", static_cast<long>(first));
      return -292;
    }
    if (g->MasterSelector) {
      const CID newCid = ld_rel_info(env, slot->ulNewSelector, WHAT_SEL_MASK);
      if (badId(newCid)) {
        text(err, "rel_sel_cid (pstSlotInfo->ulNewSelector) = (%ld)", static_cast<long>(newCid));
        return -292;
      }
      if (const int r = ld_col_setop(env, g->MasterSelectorCID, g->MasterSelectorCID, newCid, COL_SETOP_OR); r < 0) {
        text(err, "col_setop (MasterSelector) = (%d)", r);
        return -292;
      }
    } else {
      const CID masterCid = ld_rel_info(env, slot->ulNewSelector, WHAT_SEL_MASK);
      if (badId(masterCid)) {
        text(err, "rel_sel_cid (pstCorLoad->MasterSelector) = (%ld)", static_cast<long>(masterCid));
        return -292;
      }
      // The first allocation's selector becomes the master itself. From here it belongs to the
      // load rather than the slot, which is why CleanupColumnData compares with MasterSelector
      // before removing.
      g->MasterSelector = slot->ulNewSelector;
      g->MasterSelectorCID = masterCid;
    }
    g->RowCount = c->CurrentRow + n;
  }
  slot->ulSelector = ld_rel_create_sel(env);
  if (badId(slot->ulSelector)) {
    text(err, "rel_create_sel (pstSlotInfo->ulSelector) = (%ld)", static_cast<long>(slot->ulSelector));
    slot->ulSelector = 0;
    return -292;
  }
  *selCol = ld_rel_info(env, slot->ulSelector, WHAT_SEL_MASK);
  if (badId(*selCol)) {
    text(err, "rel_info (pstSlotInfo->ulSelector) = (%ld)", static_cast<long>(*selCol));
    return -292;
  }
  // Selects n positions of the master selection, starting after the rows this column already has.
  // With CurrentRow 900 and n 300 the start is 901 and the last position 1200.
  if (const int r = ld_col_count(env, *selCol, g->MasterSelectorCID, c->CurrentRow + 1, static_cast<uint32_t>(n));
      r < 0) {
    text(err, "col_count (pstSlotInfo->ulSelector) = (%d)", r);
    return -292;
  }
  if (const int64_t r = GetLoadColids(env, err, g->ulRel, c->ulAttr, col, domCol); r < 0) return r;
  // For other kinds of array the tokens refer to the map that the value slots filled, so its
  // column replaces the domain's own column found by GetLoadColids. LOAD3_VALS_QBD keeps the
  // domain's column.
  if (slot->pstVals->arytype != LOAD3_VALS_QBD) {
    *domCol = c->lDomAttrCid;
    const EID type = ld_col_info(env, c->lDomAttrCid, COL_INFO_TYPE);
    if (badId(type)) {
      text(err, "col_info (Domain ETYPE) = (%ld)", static_cast<long>(type));
      return -292;
    }
    // Nothing has been loaded into the map yet, as can happen when a column brought no values, so
    // entity 0 is assigned to tuple 1 before the map is used.
    if (type == COL_TYPE_EMPTY)
      if (const int r = ld_col_assign1(env, c->lDomAttrCid, 0, 1, 0); r < 0) {
        text(err, "col_assign1 (Domain) (%d)", r);
        return -292;
      }
  }
  // Advanced only when the whole set-up succeeded, so the next block of this column starts behind
  // this one.
  c->CurrentRow += n;
  return 0;
}

// Both selectors are zeroed even when a removal fails, so a repeated call does not remove them
// twice. The second removal is still tried after the first fails, and the first error is the one
// kept.
int64_t CleanupColumnData(envblock* env, LoadGlobals3* g, char* err, SID* selector, SID* newSelector) {
  int64_t rc = 0;
  if (*newSelector && *newSelector != g->MasterSelector) {
    if (const int r = ld_rel_remove(env, *newSelector, REL_REMOVE_SELECTOR); r < 0) {
      text(err, "rel_remove_sel (New)(%ld)", static_cast<long>(*newSelector));
      rc = -292;
    }
  }
  *newSelector = 0;
  if (*selector) {
    if (const int r = ld_rel_remove(env, *selector, REL_REMOVE_SELECTOR); r < 0 && rc == 0) {
      text(err, "rel_remove_sel (%ld)", static_cast<long>(*selector));
      rc = -292;
    }
  }
  *selector = 0;
  return rc;
}

// Resolves an attribute in two steps, to its base column and through its domain to the domain's
// column. It stops at the first bad id and leaves *domCol as it was.
int64_t GetLoadColids(envblock* env, char* err, RID, AID attr, CID* col, CID* domCol) {
  *col = ld_rel_info(env, attr, WHAT_ATT_BASECOL);
  if (badId(*col)) {
    text(err, "rel_info (Column %" PRIu64 " COLID)", attr);
    return -292;
  }
  const EID dom = ld_rel_info(env, attr, WHAT_ATT_REL_DOMS);
  if (badId(dom)) {
    text(err, "rel_info (Column %" PRIu64 " DOMID)", attr);
    return -292;
  }
  *domCol = ld_rel_info(env, dom, WHAT_DOM_REL_COLS);
  if (badId(*domCol)) {
    text(err, "rel_info (Domain %" PRIu64 " COLID)", dom);
    return -292;
  }
  return 0;
}

// ---- Traced engine calls ------------------------------------------------------------------

namespace load3 {

namespace {

struct ldCall {
  // Fixed when the call opens, so the closing line is written exactly when the head line was, even
  // if the trace level changes during the call.
  bool trace;
  uint32_t who;
  alTime start{};
  alRusage usage{};
};

// Opens a call under bit: its head line is written by head(who, name).
template <class Head>
ldCall ldOpen(int64_t bit, uint32_t who, const char* name, Head&& head) {
  ldCall c{(alTraceLevel() & bit) != 0, who};
  if (c.trace) {
    // The clock is read before the head line is written and the resource usage after it, so
    // elapsed time includes writing that line while the processor times do not.
    alGetTime(&c.start);
    head(who, name);
    alGetRusage(&c.usage);
  }
  return c;
}
// Same, with the current connection number as who. It is asked from the engine only when the trace
// bit is on, so an untraced call costs no extra engine call.
template <class Head>
ldCall ldOpen(int64_t bit, const char* name, Head&& head) {
  return ldOpen(bit, (alTraceLevel() & bit) ? static_cast<uint32_t>(col_dbcnum()) : 0, name, head);
}
void ldClose(envblock* env, const ldCall& c, int64_t result) {
  if (c.trace) ld_trace_ret(env, c.who, &c.start, &c.usage, result);
}

}  // namespace

void ld_trace_ret(envblock* env, uint32_t who, const alTime* start, const alRusage* usage, int64_t result) {
  alTime end{};
  alGetTime(&end);
  alRusage now{};
  alGetRusage(&now);
  // Milliseconds between two timevals. From 1.900000 to 2.100000 seconds it computes 1000 + (-800)
  // = 200; the negative microsecond part is made good by the seconds.
  auto ms = [](const alTimeval& a, const alTimeval& b) {
    return static_cast<long>(b.tv_sec - a.tv_sec) * 1000 + static_cast<long>(b.tv_usec - a.tv_usec) / 1000;
  };
  XTracePrintf(env, "<- %2.2u (%03ld:%03ld:%03ld) (%ld:%ld) %ld\n", who,
               static_cast<long>((end.sec - start->sec) * 1000 + (end.msec - start->msec)),
               ms(usage->ru_utime, now.ru_utime), ms(usage->ru_stime, now.ru_stime),
               static_cast<long>(now.ru_inblock - usage->ru_inblock),
               static_cast<long>(now.ru_oublock - usage->ru_oublock), static_cast<long>(result));
}

void ld_dumpVALS(envblock* env, const VALS* vals) { al_dumpVALS(env, vals); }

TID ld_rel_allocate(envblock* env, RID rel, SID sel, TID rows) {
  ldCall c = ldOpen(AL_TRC_REL, "rel_allocate", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ")\n", who, name, rel, sel, rows);
  });
  const TID r = rel_allocate(rel, sel, rows);
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

EID ld_rel_info(envblock* env, EID obj, ARG what) {
  ldCall c = ldOpen(AL_TRC_REL, "rel_info", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", 0x%2.2x)\n", who, name, obj, what);
  });
  const EID r = rel_info(obj, what);
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

RID ld_rel_create_rel(envblock* env, ARG stype) {
  ldCall c = ldOpen(AL_TRC_REL, "rel_create_rel", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(0x%2.2x)\n", who, name, stype);
  });
  const RID r = rel_create_rel(stype);
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

SID ld_rel_create_sel(envblock* env) {
  ldCall c = ldOpen(AL_TRC_REL, "rel_create_sel",
                    [&](uint32_t who, const char* name) { XTracePrintf(env, "-> %2.2u %s()\n", who, name); });
  const SID r = rel_create_sel();
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

int ld_rel_remove(envblock* env, EID obj, ARG type) {
  ldCall c = ldOpen(AL_TRC_REL, "rel_remove", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", 0x%2.2x)\n", who, name, obj, type);
  });
  const int r = rel_remove(obj, type);
  ldClose(env, c, r);
  return r;
}

AID ld_rel_create_att(envblock* env, RID rel, DID dom, ARG what) {
  ldCall c = ldOpen(AL_TRC_REL, "rel_create_att", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", 0x%2.2x)\n", who, name, rel, dom, what);
  });
  const AID r = rel_create_att(rel, dom, what);
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

EID ld_dom_info(envblock* env, CID dom, ARG what) {
  ldCall c = ldOpen(AL_TRC_COL, "dom_info", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", 0x%2.2x)\n", who, name, dom, what);
  });
  const EID r = dom_info(dom, what);
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

// Traced under the number being set instead of the thread's current one, since a thread that calls
// this first, such as AsyncLoad, has not been bound by this code yet.
int ld_col_setdbcnum(envblock* env, uint32_t dbcnum) {
  ldCall c = ldOpen(AL_TRC_COL, dbcnum, "col_setdbcnum", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%u)\n", who, name, dbcnum);
  });
  const int r = col_setdbcnum(dbcnum);
  ldClose(env, c, r);
  return r;
}

int ld_col_assign(envblock* env, CID dst, CID dsel, CID src, CID ssel) {
  ldCall c = ldOpen(AL_TRC_COL, "col_assign", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %" PRIu64 ")\n", who, name, dst, dsel, src,
                 ssel);
  });
  const int r = col_assign(dst, dsel, src, ssel);
  ldClose(env, c, r);
  return r;
}

int ld_col_assign1(envblock* env, CID col, CID sel, TID tuple, EID entity) {
  ldCall c = ldOpen(AL_TRC_COL, "col_assign1", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %" PRIu64 ")\n", who, name, col, sel, tuple,
                 entity);
  });
  const int r = col_assign1(col, sel, tuple, entity);
  ldClose(env, c, r);
  return r;
}

int ld_col_count(envblock* env, CID dst, CID src, TID start, uint32_t rows) {
  ldCall c = ldOpen(AL_TRC_COL, "col_count", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %u)\n", who, name, dst, src, start, rows);
  });
  const int r = col_count(dst, src, start, rows);
  ldClose(env, c, r);
  return r;
}

int ld_col_setop(envblock* env, CID dst, CID src1, CID src2, ARG setop) {
  ldCall c = ldOpen(AL_TRC_COL, "col_setop", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", 0x%2.2x)\n", who, name, dst, src1, src2,
                 setop);
  });
  const int r = col_setop(dst, src1, src2, setop);
  ldClose(env, c, r);
  return r;
}

EID ld_col_info(envblock* env, CID col, ARG what) {
  ldCall c = ldOpen(AL_TRC_COL, "col_info", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", 0x%2.2x)\n", who, name, col, what);
  });
  const EID r = col_info(col, what);
  ldClose(env, c, static_cast<int64_t>(r));
  return r;
}

int ld_col_subset(envblock* env, CID dst, CID src, CID sel) {
  ldCall c = ldOpen(AL_TRC_COL, "col_subset", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ")\n", who, name, dst, src, sel);
  });
  const int r = col_subset(dst, src, sel);
  ldClose(env, c, r);
  return r;
}

int ld_col_load_multi(envblock* env, CID cols, CID sels, CID doms, VALS** vals, uint64_t rows) {
  ldCall c = ldOpen(AL_TRC_COL, "col_load_multi", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %p, %" PRIu64 ")\n", who, name, cols, sels,
                 doms, static_cast<void*>(vals), rows);
  });
  // Depends on its own trace bit, so the dump can appear without the call's head line. The row
  // counts come straight from col_info, which keeps these lookups from adding trace lines, and at
  // most eight arrays are dumped.
  if (alTraceLevel() & AL_TRC_DUMP) {
    XTracePrintf(env, "cols: %d, sels: %d, doms: %d\n", static_cast<int>(col_info(cols, COL_INFO_ROWS)),
                 static_cast<int>(col_info(sels, COL_INFO_ROWS)), static_cast<int>(col_info(doms, COL_INFO_ROWS)));
    // The array of pointers ends with a null one.
    for (uint32_t i = 0; i < 8 && vals && vals[i]; i++) {
      XTracePrintf(env, "vals[%u]\n", i);
      ld_dumpVALS(env, vals[i]);
    }
  }
  const int r = col_load_multi(cols, sels, doms, vals, rows, nullptr);
  ldClose(env, c, r);
  return r;
}

int ld_col_load(envblock* env, CID dst, CID sel, CID ddom, VALS* vals) {
  ldCall c = ldOpen(AL_TRC_COL, "col_load", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRId64 ", %" PRId64 ", %" PRId64 " %p)\n", who, name, static_cast<int64_t>(dst),
                 static_cast<int64_t>(sel), static_cast<int64_t>(ddom), static_cast<void*>(vals));
  });
  const int r = col_load(dst, sel, ddom, vals);
  ldClose(env, c, r);
  return r;
}

int ld_dom_load(envblock* env, CID dst, CID dom, VALS* vals) {
  ldCall c = ldOpen(AL_TRC_COL, "dom_load", [&](uint32_t who, const char* name) {
    XTracePrintf(env, "-> %2.2u %s(%" PRId64 ", %" PRId64 " %p)\n", who, name, static_cast<int64_t>(dst),
                 static_cast<int64_t>(dom), static_cast<void*>(vals));
  });
  const int r = dom_load(dst, dom, vals);
  ldClose(env, c, r);
  return r;
}

}  // namespace load3
