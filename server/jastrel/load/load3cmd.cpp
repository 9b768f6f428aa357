// The three-phase load's commands: the start (41), domain-value and token
// blocks (42, 43) copied into slots, the index phase (44), the end (47 and
// the close) and the load's diagnostics.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/date/date.h"
#include "engine/math/cnum.h"
#include "server/jastrel/api/api.h"  // the command numbers
#include "server/jastrel/load/load3.h"
#include "server/jastrel/load/loadint.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

using namespace corload;

namespace {

constexpr int64_t kLoadTrace = 0x400;
constexpr int64_t kDefaultSlots = 8;
constexpr int64_t kOutputs = 5;  // the start's answer arrays
constexpr ARG kDomainPairs = 274;
constexpr int64_t kWorkArea = 256;
constexpr UINT kCalendar = 4;  // the engine's calendar of stored dates

bool traceOn() { return alTraceLevel() & kLoadTrace; }

void trace(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(envblock* env, const char* format, ...) {
  if (!traceOn()) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  XTracePrintf(env, "%s", line);
}

// The session may be absent, so null means either no session or no open load; callers test the
// result before using it.
LoadGlobals3* loadOf(envblock* env) {
  return env->xactive ? static_cast<LoadGlobals3*>(env->xactive->p3Phaze) : nullptr;
}

void message(envblock* env, const char* sqlstate, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
}

uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// Bytes per value in a slot's data buffer.
int64_t slotWidth(int64_t vtype, int64_t sqllen) {
  // Widths are rounded up to 8 so that consecutive values start aligned. Types 166 to 168 add one
  // byte for a terminator first: length 8 gives 9, rounded to 16, while in the default case length
  // 8 stays 8. A negative length counts as 0.
  switch (vtype) {
    case 164: return 16;
    case 163: return 24;
    case 165: return 64;
    case 166:
    case 167:
    case 168: return static_cast<int64_t>(align8(static_cast<uint64_t>(std::max<int64_t>(sqllen, 0)) + 1));
    default: return static_cast<int64_t>(align8(static_cast<uint64_t>(std::max<int64_t>(sqllen, 0))));
  }
}

// Reads the number of slots per set from the environment. The whole text must be a positive
// decimal number: "12" gives 12, while "12x", "0", "-3" or an empty text fall back to 8.
int64_t slotsWanted() {
  const char* s = getenv("NSLOTS");
  if (!s || !*s) return kDefaultSlots;
  char* end = nullptr;
  const long long n = strtoll(s, &end, 10);
  return end && *end == '\0' && n > 0 ? static_cast<int64_t>(n) : kDefaultSlots;
}

// Also serves an open that stopped halfway: the structure comes from calloc, so a handle not yet
// created is still zero and is skipped. The load thread must have stopped before this is called,
// since the slots it reads go away here. The structure itself goes last because nMulti is needed
// to free both sets.
void freeLoad3(LoadGlobals3* g) {
  if (!g) return;
  if (g->hLoadMutex) WdbMutexClose(&g->hLoadMutex);
  if (g->hLoadEvent) WdbEventClose(&g->hLoadEvent);
  if (g->hReadyEvent) WdbEventClose(&g->hReadyEvent);
  FreeThreadInfo(g->pstFillThreadInfo, g->nMulti);
  FreeThreadInfo(g->pstLoadThreadInfo, g->nMulti);
  std::free(g->pstLoadInfo);
  std::free(g->plSentValues);
  std::free(g->pbTokensSent);
  std::free(g);
}

// The first column of a domain in load order, or -1.
int64_t firstOfDomain(const LoadGlobals3* g, int64_t domain) {
  // The index returned is also the key of the domain's value count: plSentValues is kept at the
  // domain's first column, however many columns share the domain.
  for (int64_t i = 0; i < g->lNumCols; i++)
    if (static_cast<int64_t>(g->pstLoadInfo[i].lDomainId) == domain) return i;
  return -1;
}

// Date, time and interval domains hold engine decimals, and the loader sends
// them so: they go to the engine as they are, once they read as values of
// the domain (the engine would read them as texts otherwise).
bool dateTimeDomain(int64_t vtype) { return vtype >= 166 && vtype <= 168; }
bool validDateTime(int64_t vtype, const CNUM* value) {
  // The two checks answer in opposite senses: dat_is_valid_dtv gives nonzero for a good value,
  // dat_validate gives 0.
  if (vtype == 168) return dat_is_valid_dtv(value) != 0;
  const UINT any = DTK_ANY;
  return dat_validate(&any, value, nullptr, kCalendar) == 0;
}

// Grows a slot's value array to hold bytes (its contents are not kept).
bool valsRoom(LoadSlotInfo3* slot, size_t bytes) {
  // A buffer that is already large enough is reused from block to block. On failure the recorded
  // size drops to 0 along with the pointer, so a later call allocates again instead of trusting
  // the old size.
  if (slot->iValBuffSize >= bytes && slot->pstVals) return true;
  std::free(slot->pstVals);
  slot->pstVals = static_cast<VALS*>(std::malloc(bytes));
  slot->iValBuffSize = slot->pstVals ? bytes : 0;
  return slot->pstVals != nullptr;
}
bool buffRoom(LoadSlotInfo3* slot, size_t bytes) {
  if (slot->iBuffSize >= bytes && slot->pcBuff) return true;
  std::free(slot->pcBuff);
  // At least one byte is requested because malloc(0) may return null, which would read here as out
  // of memory.
  slot->pcBuff = static_cast<char*>(std::malloc(std::max<size_t>(bytes, 1)));
  slot->iBuffSize = slot->pcBuff ? bytes : 0;
  return slot->pcBuff != nullptr;
}
// Size of a VALS with room for the given number of entries, counted from the start of its union,
// so the fixed head is included once.
size_t valueBytes(int64_t values) { return offsetof(VALS, u) + static_cast<size_t>(values) * sizeof(VAL); }

// Gives the slot back but keeps its buffers for the next block. With pstInfo null, conflictingSlot
// passes over it.
void freeSlot(LoadSlotInfo3* slot) {
  slot->iLoadState = LOAD3_SLOT_FREE;
  slot->pstInfo = nullptr;
  if (slot->pstVals) slot->pstVals->argc = 0;
}

// Diagnostics with the load's mutex held (the thread may use the record).
class MutexHeld {
 public:
  // Without a load, or before its mutex exists, m_ is 0 and both ends do nothing. A failed start
  // reports its diagnostics this way, as its load was never attached to the session.
  explicit MutexHeld(LoadGlobals3* g) : m_(g && g->hLoadMutex ? g->hLoadMutex : 0) {
    if (m_) WdbMutexRequest(m_, WDB_INFINITE);
  }
  ~MutexHeld() {
    if (m_) WdbMutexClear(m_);
  }
  // A copy would release the same mutex a second time when destroyed.
  MutexHeld(const MutexHeld&) = delete;
  MutexHeld& operator=(const MutexHeld&) = delete;

 private:
  MUTEXHANDLE m_;
};

// Widens count tokens of size bytes into out with their OR and largest
// value: one pass at memory speed (the wider vector forms where the
// processor has them).
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void widenTokens(const uint8_t* src, int64_t size, int64_t count, uint32_t* out, uint32_t* any, uint32_t* largest) {
  // The copies below take the bytes in host order, so the two-byte token 05 00 reads as 5 on a
  // little-endian processor only.
  static_assert(std::endian::native == std::endian::little, "tokens are read as they travel");
  // The OR is 0 exactly when all tokens are 0, and the maximum is checked once against the number
  // of values sent. Together they let the caller judge the whole block without a second pass.
  uint32_t o = 0, m = 0;
  if (size == 4) {
    for (int64_t i = 0; i < count; i++) {
      uint32_t t;
      // memcpy is used because the request's bytes need not be aligned for the token size.
      memcpy(&t, src + 4 * i, 4);
      out[i] = t;
      o |= t;
      m = t > m ? t : m;
    }
  } else if (size == 2) {
    for (int64_t i = 0; i < count; i++) {
      uint16_t t;
      memcpy(&t, src + 2 * i, 2);
      out[i] = t;
      o |= t;
      m = t > m ? t : m;
    }
  } else {
    // Sizes other than 4 and 2 are read here as single bytes, so the caller must have refused
    // anything but 1, 2 and 4 beforehand.
    for (int64_t i = 0; i < count; i++) {
      out[i] = src[i];
      o |= src[i];
      m = src[i] > m ? src[i] : m;
    }
  }
  *any = o;
  *largest = m;
}

// ---- Start ------------------------------------------------------------------------------

// Writes value into answer array v at k.
void answer(sqlda* out, int v, int64_t k, int64_t value) {
  // Entries are four bytes wide, so the value is narrowed to 32 bits; entry k = 3 lands at byte
  // offset 12.
  const auto x = static_cast<int32_t>(value);
  memcpy(sqlda_var(out, v)->sqldata + 4 * k, &x, sizeof x);
}

// The answer descriptor holds the five arrays of named entries.
bool answerFits(const sqlda* out, int64_t named) {
  if (named == 0) return true;
  // Here sqlabc is the number of entries each answer array can take, and must cover all named
  // columns. The check runs before the first write, so answer itself needs no bounds test.
  if (!out || out->sqln < kOutputs || out->sqlabc < named) return false;
  for (int v = 0; v < kOutputs; v++) {
    const sqlvar* o = sqlda_var(out, v);
    if (!o->sqldata || o->sqllen < 4) return false;
  }
  return true;
}

// Opens the table, creates both slot sets and the thread's synchronization objects, then describes
// the columns in load order. It frees nothing on failure: the caller releases whatever has been
// set in g, so each result is stored there as soon as it exists.
int64_t openLoad3(envblock* env, LoadGlobals3* g, const char* text, const sqlda* cols, sqlda* out, int64_t saved) {
  LoadTable lt{env};
  if (const int64_t rc = openLoadTable(env, text, saved, &lt); rc < 0) return rc;
  g->TableId[0] = lt.TableId[0];
  g->TableId[1] = lt.TableId[1];
  g->ulRel = static_cast<RID>(lt.TableId[0]);
  g->lNumCols = lt.ncols;
  // Set before the two sets are created, because freeLoad3 uses this count to release them even
  // when one of them failed.
  g->nMulti = slotsWanted();
  if (InitThreadInfo(&g->pstFillThreadInfo, g->nMulti) < 0 || InitThreadInfo(&g->pstLoadThreadInfo, g->nMulti) < 0)
    return -10;
  if (WdbMutexCreate(&g->hLoadMutex, nullptr, false) < 0 || !g->hLoadMutex ||
      WdbEventCreate(&g->hLoadEvent, nullptr, false) < 0 || !g->hLoadEvent ||
      WdbEventCreate(&g->hReadyEvent, nullptr, false) < 0 || !g->hReadyEvent)
    return -10;
  // Without a column list named is 0: no answer descriptor is required and no answers are written,
  // but the columns are still described.
  const int64_t named = cols ? cols->sqln : 0;
  if (named > lt.ncols || !answerFits(out, named)) {
    loadTableCondition(env, SQLSTATE_COLUMN_LIST_MISMATCH, g->TableId, lt.table);
    return -54;
  }
  // At least one element is requested, so that a null result means a failed allocation and not an
  // empty table.
  const size_t n = static_cast<size_t>(std::max<int64_t>(lt.ncols, 1));
  g->pstLoadInfo = static_cast<LoadColInfo3*>(std::calloc(n, sizeof(LoadColInfo3)));
  g->plSentValues = static_cast<int64_t*>(std::calloc(n, sizeof(int64_t)));
  g->pbTokensSent = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  if (!g->pstLoadInfo || !g->plSentValues || !g->pbTokensSent) return -10;
  // The callback fills one entry of pstLoadInfo for load position k, and also writes the answers
  // when k is below named. A negative return is an error code: -292 goes with a text set just
  // before it.
  return matchLoadColumns(env, &lt, cols, named, [&](int64_t k, ddColumn* c, int64_t position, EID dflt) -> int64_t {
    LoadColInfo3& info = g->pstLoadInfo[k];
    info.ulAttr = static_cast<AID>(c->lAid);
    int64_t len = 0;
    info.siSqlType = utlEngToUserType(env, static_cast<WdbDataType>(c->stype), &len);
    info.siSqlLen = len;
    info.siNullable = (c->sFlags & ddCOL_NULLABLE) ? 1 : 0;
    info.Default = dflt;
    info.ulFldLen = fieldWidth(info.siSqlType, info.siSqlLen);
    // Column numbers count from 1.
    info.lColNo = position + 1;
    info.lDomainId = c->lDomainId > 0 ? static_cast<DID>(c->lDomainId)
                                      : load3::ld_rel_info(env, info.ulAttr, WHAT_ATT_REL_DOMS);
    // The look-up leaves the domain pinned in the cache, so it is unpinned once the collation has
    // been copied. If no domain is found the collation stays 0 from calloc.
    if (ddDomain* d = ddLookupDomainById(env, static_cast<int64_t>(info.lDomainId))) {
      info.lCollation = d->lCollation > 0 ? d->lCollation : 0;
      caUnpin(env, d, false);
    }
    info.lDomCid = load3::ld_rel_info(env, info.lDomainId, WHAT_DOM_REL_COLS);
    if (badId(info.lDomCid)) {
      setText(env, "rel_info (Domain %" PRId64 " COLID)", static_cast<int64_t>(info.lDomainId));
      return -292;
    }
    const EID vtype = load3::ld_dom_info(env, info.lDomCid, DOM_INFO_TYPE);
    if (badId(vtype)) {
      setText(env, "dom_info (Domain %" PRId64 " )", static_cast<int64_t>(info.lDomainId));
      return -292;
    }
    info.lVtype = static_cast<int64_t>(vtype);
    if (k < named) {
      const bool scaled = info.siSqlType == 5 || info.siSqlType == 8;
      answer(out, 0, k, static_cast<int64_t>(info.lDomainId));
      answer(out, 1, k, info.siSqlType);
      answer(out, 2, k, info.ulFldLen);
      // This array carries two different things. For types 5 and 8 it is the low byte of the
      // length, so 0x0A02 answers 2; for other types it is the collation, or 0 where none is
      // known.
      answer(out, 3, k, scaled ? (info.siSqlLen & 0xFF) : info.lCollation);
      answer(out, 4, k, info.siNullable);
    }
    info.bColumnLoading = 0;
    // A domain counts as skipped until a block of its values arrives. Token blocks rely on this
    // flag to refuse nonzero tokens that have no values behind them.
    info.bDomainSkipped = 1;
    info.CurrentRow = 0;
    info.nValues = 0;
    return 0;
  });
}

// ---- Index phase ----------------------------------------------------------------------

void resetColumns(LoadGlobals3* g) {
  for (int64_t i = 0; i < g->lNumCols; i++) {
    LoadColInfo3& c = g->pstLoadInfo[i];
    c.bColumnLoading = 0;
    c.bDomainSkipped = 1;
    c.CurrentRow = 0;
    c.nValues = 0;
    g->plSentValues[i] = 0;
    g->pbTokensSent[i] = 0;
  }
}

// The distinct domains of the columns indexed: the engine's answer, or -10.
int64_t indexDomains(envblock* env, LoadGlobals3* g) {
  // Columns may share a domain, and each domain is listed once: columns with domains 7, 9 and 7
  // give the list 7, 9. The linear search keeps them in order of first use.
  std::vector<DID> doms;
  for (int64_t i = 0; i < g->lNumCols; i++)
    if (std::find(doms.begin(), doms.end(), g->pstLoadInfo[i].lDomainId) == doms.end())
      doms.push_back(g->pstLoadInfo[i].lDomainId);
  return indexDomainList(env, doms);
}

// Steps 2 to 4 of the phase (the columns, their indexes); *shared the
// phase's selector of all rows.
int64_t completeColumns(envblock* env, LoadGlobals3* g, SID* shared) {
  char err[sizeof(LoadThreadInfo3::szError)] = {};
  std::vector<CID> cids(static_cast<size_t>(std::max<int64_t>(g->lNumCols, 1)));
  int64_t rc = 0;
  CID sharedCol = 0;
  for (int64_t i = 0; i < g->lNumCols && rc == 0; i++) {
    LoadColInfo3& c = g->pstLoadInfo[i];
    CID dom = 0;
    if (GetLoadColids(env, err, g->ulRel, c.ulAttr, &cids[static_cast<size_t>(i)], &dom) < 0) {
      setText(env, "%s", err);
      rc = -292;
      break;
    }
    if (c.CurrentRow != 0 && c.CurrentRow != g->RowCount) {
      // A column is filled only when it has no rows at all while the pass has some. It then takes
      // its default or nulls, so a column that is not nullable and has no default is refused.
      XTracePrintf(env, "Table not square (Column %" PRIu64 ")\n", c.ulAttr);
    } else if (c.CurrentRow == 0 && g->RowCount > 0) {
      if (!c.siNullable && c.Default == 0) {
        setText(env, "not-nullable column must be loaded");
        rc = -292;
        break;
      }
      // Created for the first empty column and reused by the others, so a pass that loaded all its
      // columns creates no selector. It is set back to 0 on failure so that the caller does not
      // try to remove a bad id.
      if (!*shared) {
        *shared = load3::ld_rel_create_sel(env);
        if (badId(*shared)) {
          *shared = 0;
          setText(env, "rel_create_sel (Selector)");
          rc = -292;
          break;
        }
        sharedCol = load3::ld_rel_info(env, *shared, WHAT_SEL_MASK);
        if (badId(sharedCol)) {
          setText(env, "rel_info (Selector)");
          rc = -292;
          break;
        }
        if (const int r = load3::ld_col_count(env, sharedCol, g->MasterSelectorCID, 1,
                                              static_cast<uint32_t>(g->RowCount - c.CurrentRow));
            r < 0) {
          setText(env, "col_count (Selector) (%d)", r);
          rc = -292;
          break;
        }
      }
      rc = FillEmptyColumn(env, cids[static_cast<size_t>(i)], sharedCol, c.Default);
    }
  }
  // Done on failure too, and only here, because the loop above still reads CurrentRow. RowCount is
  // left alone: the index call below needs it, and the caller clears it.
  resetColumns(g);
  if (rc < 0) return rc;
  // A pass without rows has no fresh column to index (the call would answer
  // its "no rows" code).
  if (const int64_t r = g->RowCount ? utlInitialIndex(env, g->lNumCols, cids.data(), g->RowCount) : 0; r < 0) {
    setText(env, "utlInitialIndex = %ld", static_cast<long>(r));
    // The end must not start the index phase again for a pass whose indexing has already failed.
    g->bMustIndex = false;
    rc = -292;
  }
  if (rc == 0)
    if (const int64_t r = al_rel_index_rel(env, g->ulRel); r < 0) {
      setText(env, "rel_index_rel = %ld", static_cast<long>(r));
      g->bMustIndex = false;
      rc = -292;
    }
  // Runs even when an earlier step failed. The first error keeps its text: a domain failure sets
  // one only while rc is still 0, and -10 is returned only if nothing went wrong before.
  if (x_lDomIndex) {
    const int64_t r = indexDomains(env, g);
    if (r == -10) return rc < 0 ? rc : -10;
    if (r < 0) {
      if (rc == 0) setText(env, "rel_index_doms = %ld", static_cast<long>(r));
      rc = -292;
    }
  }
  return rc;
}

// The engine refuses to roll back a load transaction while anything it
// loaded is unindexed: what a failed load left loaded is indexed first, and
// its failures are the rollback's to report.
void indexForRollback(envblock* env, LoadGlobals3* g) {
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        char err[sizeof(LoadThreadInfo3::szError)] = {};
        for (int64_t i = 0; i < g->lNumCols; i++) {
          CID col = 0, dom = 0;
          // A column whose ids can't be found is passed over, so the rest still get indexed.
          if (GetLoadColids(env, err, g->ulRel, g->pstLoadInfo[i].ulAttr, &col, &dom) == 0) utlColIndex(env, col);
        }
        al_rel_index_rel(env, g->ulRel);
        if (x_lDomIndex) indexDomains(env, g);
      },
      [&](excStatus_t& s) {
        // Clearing the type marks an ordinary error as handled, so the end can go on to the
        // rollback. Other kinds of exception are left as they are.
        if (s.peType->eType == excERROR) s.peType = nullptr;
      },
      excNoFinally);
}

// Hands over the last, partly filled set, waits for the load thread, then completes and indexes
// the columns. The load stays open afterwards: success allows further blocks or the end, failure
// is recorded in g so that the end can't commit.
int64_t indexPhase(envblock* env, LoadGlobals3* g) {
  int64_t rc = MultiLoad(env);
  // Waiting for the thread may overwrite the error text, so the text of a failed hand-over is
  // saved and put back. The wait's own result counts only if the hand-over succeeded.
  std::string first = env->errvl1;
  const int64_t stopped = WaitLoadThread(env);
  if (rc < 0)
    snprintf(env->errvl1, sizeof env->errvl1, "%s", first.c_str());
  else
    rc = stopped;
  SID shared = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (rc == 0) {
          g->iLoadState = LOAD3_INDEXED;
          rc = completeColumns(env, g, &shared);
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        // An error in removing the shared selector is reported only when nothing failed earlier,
        // so it can't hide the real cause.
        if (shared)
          if (load3::ld_rel_remove(env, shared, REL_REMOVE_SELECTOR) < 0 && rc == 0) {
            setText(env, "rel_remove_sel (%ld)", static_cast<long>(shared));
            rc = -292;
          }
        if (g->ulDomRel) load3::ld_rel_remove(env, g->ulDomRel, REL_REMOVE_RELATION);
        // The ids are zeroed with the removal, so that neither a later phase nor the end removes
        // them again.
        g->ulDomRel = 0;
        if (g->MasterSelector) load3::ld_rel_remove(env, g->MasterSelector, REL_REMOVE_SELECTOR);
        g->MasterSelector = 0;
        g->MasterSelectorCID = 0;
        g->RowCount = 0;
        if (rc == 0) {
          g->bMustIndex = false;
        } else {
          g->iLoadState = LOAD3_FAILED;
          // Kept for the end, which returns this code when it finds the load already failed.
          g->lIndexRc = rc;
        }
      });
  if (rc < 0) FillLoad3Diags(env, rc);
  return rc;
}

// ---- Blocks ----------------------------------------------------------------------------

// The conflicting slot of the fill set for a block of domain values (column
// null) or of tokens of column, or -1.
int64_t conflictingSlot(const LoadThreadInfo3* fill, DID domain, const LoadColInfo3* column) {
  // Values conflict with a slot holding values of the same domain or tokens of any of its columns.
  // Tokens conflict with values of their domain or tokens of the same column. Tokens of two
  // different columns that share a domain may therefore sit in one set.
  for (int64_t i = 0; i < fill->nCurrentSlot; i++) {
    const LoadSlotInfo3& s = fill->pSlots[i];
    if (!s.pstInfo) continue;
    if (s.iLoadState == LOAD3_SLOT_VALUES && s.pstInfo->lDomainId == domain) return i;
    if (s.iLoadState == LOAD3_SLOT_TOKENS &&
        (column ? s.pstInfo->lColNo == column->lColNo : s.pstInfo->lDomainId == domain))
      return i;
  }
  return -1;
}

// Puts a block into the fill set by fill(slot): a conflicting slot hands the
// set over first; a full set is handed over after.
// g->bBlockTaken tells the caller that the block is in a set even when the
// hand-over after it failed: it is never sent again.
template <class Fill>
int64_t placeBlock(envblock* env, LoadGlobals3* g, bool conflict, LoadColInfo3* info, Fill&& fill) {
  LoadThreadInfo3* set = g->pstFillThreadInfo;
  // A set left full by a failed hand-over goes first.
  if (!conflict && set->nCurrentSlot >= set->nSlots) conflict = true;
  if (!conflict) {
    LoadSlotInfo3* slot = &set->pSlots[set->nCurrentSlot];
    slot->pstInfo = info;
    // The slot is counted only after it has been filled. A failed fill leaves nCurrentSlot as it
    // was, and the same slot serves the next try.
    if (const int64_t rc = fill(slot); rc < 0) {
      freeSlot(slot);
      return rc;
    }
    set->nCurrentSlot++;
    // Set before the hand-over below, which may fail with -10. The caller would otherwise take
    // that for a block that did not fit and send it twice.
    g->bBlockTaken = true;
    // With 8 slots, the first seven blocks return at once and the eighth hands the set over.
    return set->nCurrentSlot < set->nSlots ? 0 : MultiLoad(env);
  }
  if (const int64_t rc = MultiLoad(env); rc < 0) return rc;
  // The pointer is read again because the hand-over may have put the other set in its place; the
  // old one may now belong to the load thread.
  set = g->pstFillThreadInfo;
  LoadSlotInfo3* slot = &set->pSlots[0];
  slot->pstInfo = info;
  if (const int64_t rc = fill(slot); rc < 0) {
    freeSlot(slot);
    set->nCurrentSlot = 0;
    return rc;
  }
  set->nCurrentSlot = 1;
  g->bBlockTaken = true;
  return set->nCurrentSlot < set->nSlots ? 0 : MultiLoad(env);
}

// The block fits what the request carries (the decoder's extents).
bool blockFits(envblock* env, int64_t count, const sqlda* data) {
  if (count < 0) return false;
  if (count == 0) return true;
  if (!data || data->sqln < 1) return false;
  const sqlvar* v = sqlda_var(data, 0);
  if (!v->sqldata || v->sqllen <= 0) return false;
  // The second extent is taken as the bytes carried: 1000 bytes at length 8 hold 125 values, so a
  // count of 126 is refused. Dividing avoids the overflow that count times length could have.
  if (const int64_t* ext = extentsOf(env, 0); ext && std::max<int64_t>(ext[1], 0) / v->sqllen < count) return false;
  return true;
}

// The dispatch's hook before every command: only the blocks, the index
// phase and the end run beside the load thread; anything else takes the
// engine context back first.
void reclaimBeforeCommand(envblock* env, int64_t cmd) {
  // The start's number lies below this range, so a second start also takes the context back.
  if (cmd < EngApi3PhazeDomainCmd || cmd > EngApi3PhazeEndCmd) XApi3PhazeReclaim(env);
}

}  // namespace

// ---- Commands ---------------------------------------------------------------------------

int64_t XApi3PhazeBegin(envblock* env, int64_t, int64_t, QueryValues* q) {
  trace(env, "[IN]  XApi3PhazeBegin\n");
  utlSetCommandHook(reclaimBeforeCommand);
  userctrl* u = env->xactive;
  int64_t rc = 0;
  if (!q->pcString1) {
    rc = -16;
  } else {
    enterLoadMode(env);
    // One load per session: a second start gets -16 and leaves the first load open.
    if (u->p3Phaze) {
      XApi3PhazeReclaim(env);  // the open load stays; its thread starts again
      rc = -16;
    }
  }
  if (rc < 0) {
    FillLoad3Diags(env, rc);
    trace(env, "[OUT] XApi3PhazeBegin\n");
    return rc;
  }
  const int64_t saved = env->sysman;
  auto* g = static_cast<LoadGlobals3*>(std::calloc(1, sizeof(LoadGlobals3)));
  if (!g) {
    FillLoad3Diags(env, -10);
    trace(env, "[OUT] XApi3PhazeBegin\n");
    return -10;
  }
  // True from the start, so an end that follows directly, without an index command, runs the index
  // phase itself.
  g->bMustIndex = true;
  g->hCtx = -1;
  g->curusr = env->curusr;
  g->iLoadState = LOAD3_BEGUN;
  bool kept = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // Raised only while the table is opened and registered. The finally block below restores
        // it on return and on an exception alike.
        env->sysman = 1;
        rc = openLoad3(env, g, q->pcString1, q->pstSqlda, q->pstSqlda2, saved);
        if (rc >= 0) {
          rc = utlLoadRegisterRid(env, g->ulRel);
          if (rc >= 0) {
            // From here the session owns g and the end frees it. Until then kept stays false, and
            // the finally block frees it after any failure, including a failed registration.
            u->p3Phaze = g;
            kept = true;
          }
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->sysman = saved;
        if (!kept) freeLoad3(g);
      });
  if (rc < 0) FillLoad3Diags(env, rc);
  trace(env, "[OUT] XApi3PhazeBegin\n");
  return rc;
}

// Shared by both block commands. It sends the block through in chunks, starting with the whole
// block and halving when memory runs out. Any other error ends the load without commit, and the
// original code is returned. A count of 0 returns 0 without touching a slot.
int64_t internal_XApi3PhazeLoop(envblock* env, int64_t id, int64_t count, sqlda* data, bool bDomain, bool bQbd) {
  LoadGlobals3* g = loadOf(env);
  if (!g) {
    FillLoad3Diags(env, -16);
    return -16;
  }
  // Blocks may follow a successful index phase, which cleared this flag; their rows need another
  // phase before a commit.
  g->bMustIndex = true;
  if (!blockFits(env, count, data)) {
    XApi3PhazeReclaim(env);  // the condition's look-ups use the engine
    ddTable* t = ddLookupTableById(env, g->TableId);
    loadTableCondition(env, SQLSTATE_COLUMN_LIST_MISMATCH, g->TableId, t);
    if (t) caUnpin(env, t, false);
    return -54;
  }
  // A descriptor with a single variable is built for each chunk. It points into the request's
  // data, so splitting a block copies no values here.
  std::vector<char> one(SQLDASIZE(1));
  auto* chunkArea = reinterpret_cast<sqlda*>(one.data());
  int64_t done = 0, chunk = count;
  while (done < count) {
    // Tested before the call, since the block functions set the state to LOAD3_BLOCKS and would
    // wipe out the failure.
    if (g->iLoadState == LOAD3_FAILED) {
      setText(env, "load cannot continue");
      FillLoad3Diags(env, -292);
      return -292;
    }
    const sqlvar* v = sqlda_var(data, 0);
    memset(one.data(), 0, one.size());
    chunkArea->sqlabc = static_cast<int32_t>(chunk);
    chunkArea->sqln = chunkArea->sqld = 1;
    sqlvar* cv = sqlda_var(chunkArea, 0);
    cv->sqltype = v->sqltype;
    cv->sqllen = v->sqllen;
    // With length 8 and 500 values done, the next chunk starts at byte 4000.
    cv->sqldata = v->sqldata + v->sqllen * done;
    g->bBlockTaken = false;
    const int64_t rc = bDomain ? internal_XApi3PhazeDomain(env, id, chunk, chunkArea)
                               : internal_XApi3PhazeTokens(env, id, chunk, chunkArea, bQbd);
    // Only a chunk that did not fit in memory is tried again in halves; one
    // already in a set whose hand-over failed would be loaded twice.
    if (rc == -10 && chunk > 1 && !g->bBlockTaken) {
      chunk /= 2;
      continue;
    }
    if (rc < 0) {
      // The end's own steps may write the error text: the block's is kept.
      const std::string text = env->errvl1;
      XApi3PhazeEnd(env, 0);
      snprintf(env->errvl1, sizeof env->errvl1, "%s", text.c_str());
      FillLoad3Diags(env, rc);
      return rc;
    }
    done += chunk;
    // The size never grows back. A block of 5 that fails once goes on as 2, 2 and 1.
    chunk = std::min(chunk, count - done);
  }
  return 0;
}

int64_t internal_XApi3PhazeDomain(envblock* env, int64_t domain, int64_t count, sqlda* data) {
  LoadGlobals3* g = loadOf(env);
  if (!g) return -16;
  g->iLoadState = LOAD3_BLOCKS;
  int64_t first = -1;
  // All columns of the domain are marked as having values, but the slot and the count belong to
  // the first one.
  for (int64_t i = 0; i < g->lNumCols; i++)
    if (static_cast<int64_t>(g->pstLoadInfo[i].lDomainId) == domain) {
      g->pstLoadInfo[i].bDomainSkipped = 0;
      if (first < 0) first = i;
    }
  if (first < 0) {
    setText(env, "Domain %ld not found", static_cast<long>(domain));
    return -292;
  }
  const bool conflict = conflictingSlot(g->pstFillThreadInfo, static_cast<DID>(domain), nullptr) >= 0;
  if (conflict) trace(env, "Not adding a slot for domain %ld\n", static_cast<long>(domain));
  const sqlvar* v = sqlda_var(data, 0);
  return placeBlock(env, g, conflict, &g->pstLoadInfo[first], [&](LoadSlotInfo3* slot) {
    const int64_t rc = FillDomainBuffer(env, domain, count, v, slot);
    if (rc == 0) {
      // The thread empties a map that served tokens of the domain's first
      // column; the values then count from 1 again.
      if (g->pbTokensSent[first]) {
        g->plSentValues[first] = 0;
        for (int64_t i = 0; i < g->lNumCols; i++)
          if (g->pstLoadInfo[i].lDomainId == g->pstLoadInfo[first].lDomainId) g->pbTokensSent[i] = 0;
      }
      // Counted only after the fill succeeded, and before any hand-over. Blocks of 300 and 200
      // values allow tokens up to 500.
      g->plSentValues[first] += count;
    }
    return rc;
  });
}

int64_t internal_XApi3PhazeTokens(envblock* env, int64_t column, int64_t count, sqlda* data, bool bQbd) {
  LoadGlobals3* g = loadOf(env);
  if (!g) return -16;
  g->iLoadState = LOAD3_BLOCKS;
  // The number counts from 1 in load order, hence the column - 1 below.
  if (column < 1 || column > g->lNumCols) {
    setText(env, "Column number %ld not found", static_cast<long>(column));
    return -292;
  }
  LoadColInfo3* info = &g->pstLoadInfo[column - 1];
  const bool conflict = conflictingSlot(g->pstFillThreadInfo, info->lDomainId, info) >= 0;
  if (conflict) trace(env, "Not adding a slot for column number %ld\n", static_cast<long>(column));
  const sqlvar* v = sqlda_var(data, 0);
  return placeBlock(env, g, conflict, info, [&](LoadSlotInfo3* slot) {
    const int64_t rc = FillTokenBuffer(env, count, v, slot, bQbd);
    if (rc == 0) g->pbTokensSent[column - 1] = 1;
    return rc;
  });
}

// Copies the values into the slot at a fixed stride and records length and address of each in
// pstVals. Both buffers get their full size before the loop, because the entries point into pcBuff
// and a reallocation would leave them dangling. A return of -10 lets the caller retry with fewer
// values.
int64_t FillDomainBuffer(envblock* env, int64_t domain, int64_t count, const sqlvar* var, LoadSlotInfo3* slot) {
  LoadGlobals3* g = loadOf(env);
  if (!g) return -16;
  g->iLoadState = LOAD3_BLOCKS;
  const int64_t first = firstOfDomain(g, domain);
  if (first < 0) {
    setText(env, "Domain %ld not found", static_cast<long>(domain));
    return -292;
  }
  LoadColInfo3* info = &g->pstLoadInfo[first];
  slot->pstInfo = info;
  slot->iLoadState = LOAD3_SLOT_VALUES;
  trace(env, "Fill Buffer for domain %ld with %u values\n", static_cast<long>(domain), static_cast<unsigned>(count));
  if (!valsRoom(slot, valueBytes(count + 1))) return -10;
  VALS* vals = slot->pstVals;
  vals->argc = 0;
  vals->arytype = LOAD3_VALS_DOMAIN;
  vals->coldom = 0;
  const int64_t len = var->sqllen;
  const int64_t width = slotWidth(info->lVtype, len);
  if (!buffRoom(slot, static_cast<size_t>(count * width))) return -10;
  const bool decimal = info->lVtype == 163 || info->lVtype == 164 || info->lVtype == 165;
  const bool dated = dateTimeDomain(info->lVtype);
  if (dated) vals->arytype = LOAD3_VALS_DECIMALS;
  // The conversions read up to a zero byte, which a field of full length need not contain. The
  // scratch copy has one more byte for it.
  std::vector<char> field(decimal || dated ? static_cast<size_t>(std::max<int64_t>(len + 1, kWorkArea)) : 0);
  const char* src = var->sqldata;
  char* dst = slot->pcBuff;
  for (int64_t i = 0; i < count; i++, src += len, dst += width) {
    uint64_t n = 0;
    if (decimal) {
      memcpy(field.data(), src, static_cast<size_t>(len));
      field[static_cast<size_t>(len)] = '\0';
      char textForm[kWorkArea];
      const MSTAT st = ctml2asc(textForm, reinterpret_cast<const CNUM*>(field.data()), 0, 0);
      if (st != 0) {
        setText(env, "ctml2asc returned: %u (Count %u)", st, static_cast<unsigned>(i));
        return -292;
      }
      n = strlen(textForm);
      // The terminator counts too: a width of 16 takes at most 15 characters.
      if (static_cast<int64_t>(n) + 1 > width) {
        setText(env, "Value too long for its slot (Count %u)", static_cast<unsigned>(i));
        return -292;
      }
      memcpy(dst, textForm, n + 1);
    } else if (dated) {
      memcpy(field.data(), src, static_cast<size_t>(len));
      field[static_cast<size_t>(len)] = '\0';
      n = strlen(field.data());
      if (n == 0 || !validDateTime(info->lVtype, reinterpret_cast<const CNUM*>(field.data()))) {
        setText(env, "Invalid date/time value (Count %u)", static_cast<unsigned>(i));
        return -292;
      }
      memcpy(dst, field.data(), n + 1);
    } else if (info->lVtype == 161) {
      // The full length is copied, zero bytes included, since no byte can be taken as an end mark
      // for this type.
      memcpy(dst, src, static_cast<size_t>(len));
      n = static_cast<uint64_t>(len);
    } else {
      // Text ends at the first zero byte or at the full length. With length and width both 8, an
      // eight-character value fills its place without a terminator, so readers must go by the
      // stored length.
      n = strnlen(src, static_cast<size_t>(len));
      memcpy(dst, src, n);
      if (static_cast<int64_t>(n) < width) dst[n] = '\0';
      if (n > 0 && dst[n - 1] == ' ' && traceOn())
        trace(env, "String with length %lu ends with a space (Val %u)\n", static_cast<unsigned long>(n),
              static_cast<unsigned>(i));
    }
    vals->u.vals[vals->argc++] = VAL{n, reinterpret_cast<const uint8_t*>(dst)};
  }
  trace(env, "Stored %d values\n", static_cast<int>(vals->argc));
  return 0;
}

// Takes one of two paths. Tokens are widened to 32 bits and checked against the values sent for
// the domain; with bQbd the numbers themselves are turned into texts and stored as values. The
// slot's pstInfo must be set beforehand, as placeBlock does.
int64_t FillTokenBuffer(envblock* env, int64_t count, const sqlvar* var, LoadSlotInfo3* slot, bool bQbd) {
  LoadGlobals3* g = loadOf(env);
  if (!g) return -16;
  LoadColInfo3* info = slot->pstInfo;
  slot->iLoadState = LOAD3_SLOT_TOKENS;
  trace(env, "Fill Buffer for column with %u tokens\n", static_cast<unsigned>(count));
  const size_t tokenBytes = std::max(static_cast<size_t>(count + 7) * 4, offsetof(VALS, u) + 4 * static_cast<size_t>(count));
  if (!valsRoom(slot, tokenBytes)) return -10;
  VALS* vals = slot->pstVals;
  vals->argc = static_cast<uint32_t>(count);
  vals->arytype = LOAD3_VALS_TOKENS;
  vals->coldom = 0;
  if (bQbd && info->lVtype != 164 && info->lVtype != 163) {
    vals->argc = 0;
    setText(env, "QBD mode unavailable for column data type");
    return -292;
  }
  // Without domain values such a column could hold only nulls or a default, and it allows neither,
  // so the block is refused before its tokens are read.
  if (!bQbd && info->bDomainSkipped && !info->siNullable && info->Default == 0) {
    vals->argc = 0;
    setText(env, "No domain values for not-nullable column (%" PRIu64 ")", info->ulAttr);
    return -292;
  }
  const int64_t size = var->sqllen;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(var->sqldata);
  // Assembles a number with the lowest byte first: 34 12 gives 0x1234, which is 4660.
  auto raw = [&](int64_t i) {
    uint64_t t = 0;
    for (int64_t b = 0; b < size; b++) t |= static_cast<uint64_t>(src[i * size + b]) << (8 * b);
    return t;
  };
  if (bQbd) {
    // The column now brings its own values, so ordinary tokens can't refer to the domain until a
    // block of values clears the flag again.
    info->bDomainSkipped = 1;
    vals->argc = 0;
    if (size != 1 && size != 2 && size != 4 && size != 8) return -20002;
    const int64_t width = info->lVtype == 164 ? 16 : 24;
    if (!buffRoom(slot, static_cast<size_t>(count * width)) || !valsRoom(slot, valueBytes(count + 1))) return -10;
    // valsRoom may have replaced the array, so the pointer taken earlier can't be used any more.
    vals = slot->pstVals;
    vals->argc = 0;
    vals->arytype = LOAD3_VALS_QBD;
    vals->coldom = 0;
    // Stored numbers are shifted by half the range, which leaves 0 free for the empty value. At
    // size 1 the bias is 128: 129 becomes "1", 127 becomes "-1", and 0 becomes a value of length
    // 0.
    const uint64_t bias = uint64_t{1} << (8 * size - 1);
    char* dst = slot->pcBuff;
    for (int64_t i = 0; i < count; i++, dst += width) {
      const uint64_t stored = raw(i);
      int n = 0;
      if (stored == 0) {
        dst[0] = '\0';
      } else {
        const auto value = static_cast<int64_t>(stored - bias);
        char textForm[32];
        n = snprintf(textForm, sizeof textForm, "%" PRId64, value);
        // Matters for eight-byte numbers: a text of 20 characters needs 21 bytes, which fits a
        // width of 24 but not one of 16.
        if (n + 1 > width) {
          setText(env, "Value too long for its slot (Count %u)", static_cast<unsigned>(i));
          return -292;
        }
        memcpy(dst, textForm, static_cast<size_t>(n) + 1);
      }
      vals->u.vals[vals->argc++] = VAL{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(dst)};
    }
    trace(env, "Stored %d tokens\n", static_cast<int>(vals->argc));
    return 0;
  }
  if (size != 1 && size != 2 && size != 4) {
    vals->argc = 0;
    return -20002;
  }
  const int64_t first = firstOfDomain(g, static_cast<int64_t>(info->lDomainId));
  // Token 0 stands for null, and tokens 1 to entered name the values sent. After 500 values, token
  // 500 passes and 501 gives -20003.
  const uint64_t entered = first >= 0 ? static_cast<uint64_t>(g->plSentValues[first]) : 0;
  uint32_t any = 0, largest = 0;
  widenTokens(src, size, count, vals->u.toks, &any, &largest);
  const bool over = largest > entered;
  // Checked before the range: with no values sent any nonzero token would also be too large, and
  // this text names the actual cause.
  if (any != 0 && info->bDomainSkipped) {
    vals->argc = 0;
    setText(env, "Column (%" PRIu64 ") contains a not-null token and the domain (%" PRId64 ") wasn't loaded",
            info->ulAttr, static_cast<int64_t>(info->lDomainId));
    return -292;
  }
  if (over) {
    vals->argc = 0;
    return -20003;
  }
  trace(env, "Stored %d tokens\n", static_cast<int>(vals->argc));
  return 0;
}

int64_t XApi3PhazeDomain(envblock* env, int64_t, int64_t, QueryValues* q) {
  // A request without a descriptor counts as 0 values.
  const int64_t count = q->pstSqlda ? q->pstSqlda->sqlabc : 0;
  trace(env, "[IN]  XApi3PhazeDomain (%ld, %ld)\n", static_cast<long>(q->lLong1), static_cast<long>(count));
  const int64_t rc = internal_XApi3PhazeLoop(env, q->lLong1, count, q->pstSqlda, true, false);
  trace(env, "[OUT] XApi3PhazeDomain (%ld, %ld)\n", static_cast<long>(q->lLong1), static_cast<long>(count));
  return rc;
}

int64_t XApi3PhazeTokens(envblock* env, int64_t, int64_t, QueryValues* q) {
  const int64_t count = q->pstSqlda ? q->pstSqlda->sqlabc : 0;
  trace(env, "[IN]  XApi3PhazeTokens (%ld, %ld)\n", static_cast<long>(q->lLong1), static_cast<long>(count));
  const int64_t rc = internal_XApi3PhazeLoop(env, q->lLong1, count, q->pstSqlda, false, q->iInteger1 != 0);
  trace(env, "[OUT] XApi3PhazeTokens (%ld, %ld)\n", static_cast<long>(q->lLong1), static_cast<long>(count));
  return rc;
}

int64_t XApi3PhazeIndex(envblock* env, int64_t, int64_t, QueryValues*) {
  trace(env, "[IN]  XApi3PhazeIndex\n");
  LoadGlobals3* g = loadOf(env);
  int64_t rc = -16;
  if (g)
    rc = indexPhase(env, g);
  else
    FillLoad3Diags(env, rc);
  trace(env, "[OUT] XApi3PhazeIndex\n");
  return rc;
}

// Closes the load, with commit if bCommit is set and all indexing succeeded, otherwise with
// rollback. Without a load, or with one begun under another curusr, it returns 0 and changes
// nothing. The index phase runs first if it is still due.
int64_t XApi3PhazeEnd(envblock* env, int64_t bCommit) {
  trace(env, "[IN]  XApi3PhazeEnd\n");
  userctrl* u = env->xactive;
  LoadGlobals3* g = loadOf(env);
  trace(env, "pstCorLoad: %p\n", static_cast<void*>(g));
  if (!g || g->curusr != env->curusr) {
    trace(env, "[OUT] XApi3PhazeEnd\n");
    return 0;
  }
  trace(env, "pstCorLoad->curusr: %d\n", static_cast<int>(g->curusr));
  trace(env, "envblock->curusr: %d\n", static_cast<int>(env->curusr));
  trace(env, "pstCorLoad->bMustIndex: %d\n", static_cast<int>(g->bMustIndex));
  int64_t rc = 0, indexRc = 0;
  bool ran = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (g->bMustIndex && g->iLoadState != LOAD3_FAILED) indexRc = indexPhase(env, g);
        // Stays false if the phase raised, which is how the finally block tells that case from a
        // normal return with 0.
        ran = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // A raised step, or an index phase that failed (now or before),
        // never commits.
        if (!ran && indexRc == 0) indexRc = -292;
        // The thread must be at rest before anything is freed below, also when no index phase ran
        // here.
        WaitLoadThread(env);
        if (g->iLoadState == LOAD3_FAILED && indexRc == 0) indexRc = g->lIndexRc ? g->lIndexRc : -292;
        const bool commit = bCommit && indexRc == 0;
        // Must come before the deregistration, which carries out the rollback, and before g is
        // freed, since it reads the column list.
        if (!commit) indexForRollback(env, g);
        // Detached before it is freed, so the session never points at released memory. The
        // relation's id is copied out for the same reason.
        u->p3Phaze = nullptr;
        const RID rel = g->ulRel;
        freeLoad3(g);
        rc = utlLoadDeRegisterRid(env, rel, commit ? 1 : 0);
        // A caller that asked for a commit learns why it was refused, not that the rollback went
        // well. A caller that asked for a rollback gets the deregistration's own result.
        if (bCommit && indexRc < 0) rc = indexRc;
      });
  trace(env, "[OUT] XApi3PhazeEnd\n");
  return rc;
}

int64_t XApi3PhazeEndCmd(envblock* env, int64_t, int64_t, QueryValues*) { return XApi3PhazeEnd(env, 1); }

bool XApi3PhazeOpen(envblock* env) {
  const LoadGlobals3* g = loadOf(env);
  return g && g->curusr == env->curusr;
}

void XApi3PhazeChkClose(envblock* env) {
  trace(env, "[IN]  XApi3PhazeChkClose\n");
  userctrl* u = env->xactive;
  if (u && u->p3Phaze && static_cast<LoadGlobals3*>(u->p3Phaze)->curusr == env->curusr) {
    alEnsureTran(env);
    XApi3PhazeEnd(env, 0);
  }
  trace(env, "[OUT] XApi3PhazeChkClose\n");
}

void XApi3PhazeReclaim(envblock* env) {
  LoadGlobals3* g = loadOf(env);
  if (!g || !g->hLoadThread || g->curusr != env->curusr) return;
  // The wait may write an error text of its own; the current one is saved and restored, because
  // callers may still have to report it. The wait's result is not returned.
  const std::string text = env->errvl1;
  WaitLoadThread(env);
  snprintf(env->errvl1, sizeof env->errvl1, "%s", text.c_str());
  g->bReclaimed = true;
}

void FillLoad3Diags(envblock* env, int64_t rc) {
  MutexHeld held(loadOf(env));
  trace(env, "FillLoadDiags (%ld)\n", static_cast<long>(rc));
  switch (rc) {
    case -20003: message(env, SQLSTATE_OPERATION_FAILED, "  Token out of range"); break;
    case -20002: message(env, SQLSTATE_OPERATION_FAILED, "  Invalid token size"); break;
    case -20001: message(env, SQLSTATE_OPERATION_FAILED, "  Improper domain ID"); break;
    // The text must already be in errvl1 when this code is reported; steps that return -292 set it
    // first.
    case -292:
      trace(env, "FillLoadDiags (%s)\n", env->errvl1);
      message(env, SQLSTATE_ENGINE_FAILED, env->errvl1);
      break;
    case -146:
    case -16:
    case -10: FillLoadDiags(env, rc); break;
    // Codes such as -54 end here with a trace line only, because their condition was added where
    // the error was found.
    default: trace(env, "  Unmapped error code %ld\n", static_cast<long>(rc)); break;
  }
}
