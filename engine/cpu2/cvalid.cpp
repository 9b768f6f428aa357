// Argument validation of the column calls and the object locks.
#include <algorithm>
#include <atomic>

#include "engine/tst/terror.h"

#include "engine/cpu2/cvalid.h"
#include "engine/cmp/cmp.h"
#include "engine/tst/tmutex.h"

// ---------------------------------------------------------------------------
// Object locks: one 16-bit word per object. Nothing stored depends on them
// (mount zeroes the stored lock map), so the words live in memory: ids up to
// 2^28 in chunks of atomics changed by compare-and-swap, without a mutex
// while nobody waits. Waiters sleep on condition variable 3 under mutex 31;
// a change that may let one go broadcasts when any waits.

namespace {

// The low byte of a lock word is either a reader count (0 to 127) or this bit plus the session
// number of the writer, so a session number has to fit in 7 bits. The bits from 8 up count the
// writers in the queue. For example 0x285 is session 5 writing with two writers queued, and 0x103
// is three readers with one writer queued.
constexpr uint32_t kWriterBit = 0x80;
constexpr uint32_t kMaxReaders = 0x7F;
// Waits are sliced so that a deadline passing without an interrupt ends them.
constexpr UINT kWaitSlice = 1000;
// Ids split into chunk obj / 16384 and slot obj % 16384, so id 40000 is slot 7232 of chunk 2. The
// two constants multiply to 2^28, the bound col_lockcol_i checks. With 64 bytes per word a chunk
// takes 1 MiB.
constexpr uint64_t kChunkIds = 16384;
constexpr uint64_t kChunks = 16384;

// A word per cache line: sessions locking neighbouring ids do not share one.
// Beside it the object's change stamps (col_stamps), written only by the
// holder of its write lock (or by its creation and removal) before the
// lock is given up, so a holder of any lock reads them settled.
struct alignas(64) LockWord {
  std::atomic<uint32_t> w{0};
  std::atomic<uint32_t> adds_only{0};
  std::atomic<uint64_t> changes{0};
  std::atomic<uint64_t> meanings{0};
};
// Chunks are created on first touch and stay in place, since col_lock_reset only clears their
// words. References handed out by lock_of therefore remain valid.
std::atomic<LockWord*> g_chunks[kChunks];
// Counts the sleepers over all objects, as they share one condition variable. It lets wake_waiters
// skip the mutex while nobody sleeps.
std::atomic<uint32_t> g_waiting{0};

// The caller keeps obj below kChunks * kChunkIds, because the index is not tested here. Even a
// plain look at a word or its stamps creates the chunk when it is the first touch.
LockWord& lock_of(CID obj) {
  std::atomic<LockWord*>& slot = g_chunks[obj / kChunkIds];
  LockWord* c = slot.load(std::memory_order_acquire);
  if (!c) {
    auto* fresh = new LockWord[kChunkIds];
    // Two sessions may both find the slot empty and allocate. The exchange lets one chunk in; the
    // loser gets the winner's pointer in c and deletes its own, so both end up on the same words.
    if (slot.compare_exchange_strong(c, fresh, std::memory_order_acq_rel))
      c = fresh;
    else
      delete[] fresh;
  }
  return c[obj % kChunkIds];
}

std::atomic<uint32_t>& word_of(CID obj) { return lock_of(obj).w; }

// The end of a write-locked hold: every change stamp moves, the meanings
// too unless the holder declared that it only added entities.
void end_of_change(LockWord& l) {
  // Relaxed order is enough because the caller then changes w by compare-and-swap, which publishes
  // the stamps to whoever takes the lock next. Calling this after the word is given up would let a
  // new holder read old stamps.
  l.changes.fetch_add(1, std::memory_order_relaxed);
  // The exchange also clears the mark, so the declaration covers one hold and the next one starts
  // unmarked.
  if (l.adds_only.exchange(0, std::memory_order_relaxed) == 0) l.meanings.fetch_add(1, std::memory_order_relaxed);
}

// The session was interrupted (its count moved) or its deadline passed.
bool stopped(uint32_t dbcnum, uint32_t wakes0) {
  return col_abort(dbcnum) || col_sessdl[dbcnum].wakes.load(std::memory_order_relaxed) != wakes0;
}

void wake_waiters() {
  // A waiter raises g_waiting before it reads the word, and the caller here has changed the word
  // before reading g_waiting. With sequentially consistent order at least one of them sees the
  // other, so a zero here means that any later waiter reads the new word.
  if (g_waiting.load() == 0) return;
  CorMutexGuard g(CPU_COLLOCKMUT);
  // All are woken because the sleepers may want different objects. Each tests its own word again.
  cor_cv_signal(CPU_LOCKCV, COR_CV_ALL);
}

uint32_t low(uint32_t w) { return w & 0xFF; }
uint32_t waiters(uint32_t w) { return w >> 8; }
bool writer(uint32_t w) { return (w & kWriterBit) != 0; }

// Applies step to the word until it succeeds (step answers the new word) or
// refuses (step answers -1 and the status in *rc).
template <class Step>
bool change(std::atomic<uint32_t>& lw, Step step, uint32_t* oldw = nullptr) {
  // The step may run several times, since a failed exchange reloads w and asks again. It must
  // therefore compute from its argument alone and have no side effects. Its answer is 64 bits wide
  // so that -1 cannot be confused with a 32-bit word.
  uint32_t w = lw.load();
  for (;;) {
    const int64_t nw = step(w);
    if (nw < 0) return false;
    if (lw.compare_exchange_weak(w, static_cast<uint32_t>(nw))) {
      // This is the word the successful exchange replaced, which a separate load before or after
      // could not guarantee.
      if (oldw) *oldw = w;
      return true;
    }
  }
}

// Waits until ready(word) or the session stops: true when ready.
template <class Ready>
bool wait_for(std::atomic<uint32_t>& lw, uint32_t dbcnum, uint32_t wakes0, Ready ready, uint32_t* wp) {
  // The mutex is held from the test of the word until the wait gives it up, so a broadcast, which
  // needs the same mutex, cannot fall between the two and be missed.
  CorMutexGuard g(CPU_COLLOCKMUT);
  g_waiting++;
  bool ok = true;
  for (;;) {
    const uint32_t w = lw.load();
    // Readiness is tested before the stop condition, so a lock that came free is reported even to
    // an interrupted session. True is only a hint: nothing is taken here, and the caller has to
    // try its exchange again because another session may be faster.
    if (ready(w)) {
      *wp = w;
      break;
    }
    if (stopped(dbcnum, wakes0)) {
      ok = false;
      break;
    }
    cor_cv_timedwait(CPU_COLLOCKMUT, CPU_LOCKCV, kWaitSlice);
  }
  g_waiting--;
  return ok;
}

int lock_prim(uint32_t dbcnum, CID obj, UINT mode) {
  std::atomic<uint32_t>& lw = word_of(obj);
  // The interrupt count is noted on entry, before the first attempt. An interrupt that arrives at
  // any time during the call then differs from it and ends the wait.
  const uint32_t wakes0 = col_sessdl[dbcnum].wakes.load(std::memory_order_relaxed);
  switch (mode) {
    case LK_READ: {
      // A 128th reader would read as a writer: it waits like one.
      const auto free = [](uint32_t w) { return !writer(w) && waiters(w) == 0 && low(w) < kMaxReaders; };
      for (;;) {
        if (change(lw, [&](uint32_t w) -> int64_t { return free(w) ? int64_t{w + 1} : int64_t{-1}; })) return 0;
        uint32_t w;
        if (!wait_for(lw, dbcnum, wakes0, free, &w)) return COL_DEADLINE;
      }
    }
    case LK_WRITE: {
      // Counted at once, so that new readers wait behind this writer.
      lw.fetch_add(0x100);
      const auto free = [](uint32_t w) { return !writer(w) && low(w) == 0; };
      const auto take = [&](uint32_t w) -> int64_t {
        // The session leaves the queue and becomes the writer in one exchange. With session 5 and
        // two queued, 0x200 becomes 0x185: one still queued, session 5 writing.
        return free(w) ? int64_t{((waiters(w) - 1) << 8) | kWriterBit | dbcnum} : -1;
      };
      for (;;) {
        if (change(lw, take)) return 0;
        uint32_t w;
        if (!wait_for(lw, dbcnum, wakes0, free, &w)) {
          // The queue entry has to be taken back on failure, or readers would stay shut out by a
          // writer that no longer exists. They may be asleep because of that entry, hence the
          // wake.
          lw.fetch_sub(0x100);
          wake_waiters();
          return COL_DEADLINE;
        }
      }
    }
    case LK_DOWN:
      // The stamps move while the write bit is still set, so readers admitted by the exchange
      // below see them settled.
      if (writer(lw.load())) end_of_change(lock_of(obj));
      // The holder turns into the single reader in one step, so no other writer can get in
      // between. The queue is kept: 0x285 becomes 0x201.
      if (!change(lw, [](uint32_t w) -> int64_t { return writer(w) ? int64_t{(waiters(w) << 8) | 1} : -1; }))
        return COL_NOTLOCKED;
      return 0;
    case LK_TRYREAD:
      // Same condition as the waiting read, including the respect for queued writers, but it
      // answers COL_LOCKBUSY instead of sleeping.
      if (!change(lw, [](uint32_t w) -> int64_t {
            return writer(w) || waiters(w) > 0 || low(w) >= kMaxReaders ? -1 : int64_t{w + 1};
          }))
        return COL_LOCKBUSY;
      return 0;
    case LK_TRYWRITE:
      // Unlike the waiting write this one never joins the queue, and it ignores the sessions
      // already there. It may overtake them, and their count is carried over unchanged.
      if (!change(lw, [&](uint32_t w) -> int64_t {
            return writer(w) || low(w) > 0 ? -1 : int64_t{(waiters(w) << 8) | kWriterBit | dbcnum};
          }))
        return COL_LOCKBUSY;
      return 0;
    default: {  // release
      // A write hold (its bit stays until this release) ends.
      if (writer(lw.load())) end_of_change(lock_of(obj));
      uint32_t w = 0;
      if (!change(lw, [](uint32_t x) -> int64_t {
            // An empty low byte means nobody holds the object, and the word is left alone.
            // Otherwise a write hold clears the whole low byte (0x185 becomes 0x100), while a
            // reader takes off one (0x102 becomes 0x101).
            if (low(x) == 0) return -1;
            return writer(x) ? int64_t{waiters(x) << 8} : int64_t{x - 1};
          }, &w))
        return COL_NOTLOCKED;
      // The old word decides: a write hold ended or the last reader left, the cases in which a
      // queued writer can go on.
      if (writer(w) || low(w) == 1) wake_waiters();
      return 0;
    }
  }
}

}  // namespace

// Wakes without looking at g_waiting. Each sleeper then tests its word and stopped() again, so an
// interrupt is noticed before its wait slice runs out.
void col_lock_wakeall() {
  CorMutexGuard g(CPU_COLLOCKMUT);
  cor_cv_signal(CPU_LOCKCV, COR_CV_ALL);
}

// Only the lock words are cleared. The stamps keep counting, so a stamp remembered from before the
// reset cannot come round again. Holds are dropped without end_of_change.
void col_lock_reset() {
  for (auto& slot : g_chunks) {
    LockWord* c = slot.load();
    if (c)
      for (uint64_t i = 0; i < kChunkIds; i++) c[i].w.store(0, std::memory_order_relaxed);
  }
}

int col_lockcol_i(uint32_t dbcnum, CID coldom, UINT lockmode) {
  // An atomic read: mount and dismount call this under mutex 30.
  if (coldom > cdata.col_maxcid.load()) return COL_IDTOOBIG;
  if (coldom >= kChunks * kChunkIds)
    cor::error("col_lockcol_i(): obj: %lu beyond the lock table\n", static_cast<unsigned long>(coldom));
  return lock_prim(dbcnum, coldom, lockmode);
}

uint32_t col_lock_word(uint32_t, CID coldom) { return word_of(coldom).load(); }

// The two stamps are loaded one after the other, so they belong together only while the caller
// holds a lock on the object.
ColStamps col_stamps(CID obj) {
  const LockWord& l = lock_of(obj);
  return ColStamps{l.changes.load(std::memory_order_relaxed), l.meanings.load(std::memory_order_relaxed)};
}

// To be called under the write lock: end_of_change reads the mark when that hold is released or
// turned into a read lock.
void col_stamp_adds_only(CID obj) { lock_of(obj).adds_only.store(1, std::memory_order_relaxed); }

// Drops a mark left from the former life of the id and moves both stamps, so that nothing
// remembered about the old object matches the new one.
void col_stamp_new_life(CID obj) {
  LockWord& l = lock_of(obj);
  l.adds_only.store(0, std::memory_order_relaxed);
  l.changes.fetch_add(1, std::memory_order_relaxed);
  l.meanings.fetch_add(1, std::memory_order_relaxed);
}

void col_lock_cnts(uint32_t lockval, uint32_t* readers, uint32_t* waiters, uint32_t* writer) {
  *waiters = (lockval >> 8) & 0xFF;
  // A word of 0x285 gives two waiters, no readers and writer 5. Without the write bit the writer
  // is set to COL_NOSESS + 1, meaning none.
  if (lockval & kWriterBit) {
    *readers = 0;
    *writer = (lockval & 0xFF) - kWriterBit;
  } else {
    *readers = lockval & 0xFF;
    *writer = COL_NOSESS + 1;
  }
}

int col_lockobjs(uint32_t dbcnum, ColLockSet& set) {
  // Every caller takes its locks in ascending id order, so two sessions with overlapping sets
  // cannot each hold what the other waits for. The set is reordered in place.
  std::sort(set.objs, set.objs + set.n, [](const ColLockObj& a, const ColLockObj& b) { return a.id < b.id; });
  // One lock per object: write wins over read.
  UINT m = 0;
  // Zero ids are dropped and repeats merged, which sorting has made neighbours. The entries 7
  // read, 0, 3 read, 7 write become 3 read, 7 write. Without the merge a session would wait for
  // its own lock.
  for (UINT i = 0; i < set.n; i++) {
    if (set.objs[i].id == 0) continue;
    if (m > 0 && set.objs[m - 1].id == set.objs[i].id) {
      if (set.objs[i].mode == LK_WRITE) set.objs[m - 1].mode = LK_WRITE;
      continue;
    }
    set.objs[m++] = set.objs[i];
  }
  set.n = m;
  for (UINT i = 0; i < set.n; i++) {
    const int rc = col_lockcol_i(dbcnum, set.objs[i].id, set.objs[i].mode);
    if (rc < 0) {
      // All or nothing: the locks taken so far are released in reverse, and the count goes to 0 so
      // that a later col_unlockobjs does nothing.
      for (UINT j = i; j-- > 0;) col_lockcol_i(dbcnum, set.objs[j].id, LK_RELEASE);
      set.n = 0;
      return rc;
    }
  }
  return 0;
}

int col_lockobjs_current(uint32_t dbcnum, ColLockSet& set) {
  const int rc = col_lockobjs(dbcnum, set);
  if (rc < 0) return rc;
  // The attribute words are read only now that the locks are held. A check made before them could
  // be outdated by the time a lock is granted.
  for (UINT i = 0; i < set.n; i++) {
    const uint64_t a = col_get_attrval(dbcnum, set.objs[i].id);
    // A delta in load form reads as a function column.
    const bool loading = attr_otype(a) == OBJ_DOMAIN ? (a & ATTR_LOADFORM) != 0
                                                      : (a & (ATTR_HASBASE | ATTR_LOADFORM)) == ATTR_LOADFORM;
    if (loading) {
      col_unlockobjs(dbcnum, set);
      return COL_SRCLOADFORM;
    }
  }
  return 0;
}

// Emptying the set makes a second call harmless, which matters after col_lockobjs_current has
// already released it on an error.
void col_unlockobjs(uint32_t dbcnum, ColLockSet& set) {
  for (UINT i = 0; i < set.n; i++) col_lockcol_i(dbcnum, set.objs[i].id, LK_RELEASE);
  set.n = 0;
}

// ---------------------------------------------------------------------------
// Argument checks. The highest id is read atomically (it only grows while
// sessions are attached); attribute words under read-write lock 3.

namespace {

bool is_column(uint64_t a) { return attr_otype(a) == OBJ_COLUMN; }
bool is_domain(uint64_t a) { return attr_otype(a) == OBJ_DOMAIN; }
CID maxcid() { return cdata.col_maxcid.load(); }

// The destination rule after the id checks.
int dst_rule(uint32_t dbcnum, CID col, uint64_t a, uint32_t deltaerr) {
  // A negative result is an error, anything else the column type; the checks below share this
  // convention. In deltaerr, bit 1 refuses a delta and bit 2 refuses a base that has deltas, so 3
  // refuses both. The deltas are counted only when bit 2 asks for it.
  if (!is_column(a)) return COL_NOTCOLUMN;
  if (a & ATTR_HASBASE) {
    if (deltaerr & 1) return COL_ISDELTA;
  } else if ((deltaerr & 2) && col_delta_cnt(dbcnum, nullptr, col) != 0) {
    return COL_HASDELTAS;
  }
  if (a & ATTR_LOADFORM) return COL_LOADFORM;
  if (a & ATTR_ITER) return COL_ITERATING;
  return static_cast<int>(attr_ctype(a));
}

int src_rule(uint64_t a, bool metaf) {
  if (!is_column(a)) return COL_SRCNOTCOL;
  const uint32_t t = attr_ctype(a);
  // With metaf set, only CT_EMPTY and the types from CT_META to CT_META_I pass.
  if (metaf && t != CT_EMPTY && (t < CT_META || t > CT_META_I)) return COL_BADSRCTYPE;
  if ((a & (ATTR_HASBASE | ATTR_LOADFORM)) == ATTR_LOADFORM) return COL_SRCLOADFORM;
  if (a & ATTR_ITER) return COL_SRCITER;
  // A delta still in load form reads as a function column.
  if (t == CT_META && (a & ATTR_HASBASE) && (a & ATTR_LOADFORM)) return CT_META_F;
  return static_cast<int>(t);
}

// The id checks every object argument passes first.
int id_rule(CID id, CID maxid, uint64_t a) {
  // The order matters: the id is tested before the attribute word, which says nothing useful for
  // an id that is zero or out of range.
  if (id == 0) return COL_IDZERO;
  if (id > maxid) return COL_IDTOOBIG;
  if (attr_ctype(a) == 0) return COL_NOOBJ;
  return 0;
}

bool key_missing(uint32_t dbcnum, CID dom, uint64_t a) { return (a & ATTR_CRYPT) && dom_getkey(dbcnum, dom) == 0; }

// The delta and base of a source: (src, its base) for a delta, else (0, src).
void delta_base(uint32_t dbcnum, CID src, uint64_t a, CID* delta, CID* base) {
  if (src != 0 && (a & ATTR_HASBASE)) {
    *delta = src;
    *base = col_get_basecol(dbcnum, src);
  } else {
    *delta = 0;
    *base = src;
  }
}

}  // namespace

// Answers the whole attribute word, with errors as negative numbers. Callers test the sign, so
// this relies on the top bit of an attribute word being clear.
int64_t col_valid_obj(uint32_t dbcnum, CID coldom) {
  if (coldom == 0) return COL_IDZERO;
  if (coldom > maxcid()) return COL_IDTOOBIG;
  const uint64_t a = col_get_attrval(dbcnum, coldom);
  if (attr_ctype(a) == 0) return COL_NOOBJ;
  return static_cast<int64_t>(a);
}

// Makes no id checks, so aval should come from an id that has passed them, for instance through
// col_valid_obj.
int col_valid_dst(uint32_t dbcnum, CID col, uint64_t aval, uint32_t deltaerr) {
  return dst_rule(dbcnum, col, aval, deltaerr);
}

int col_valid_src(uint64_t aval) { return src_rule(aval, false); }

int col_lists_ready(uint32_t dbcnum, CID col, CID base) {
  for (const CID id : {col, base}) {
    // A zero base stands for a column without one and is passed over.
    if (id == 0) continue;
    const uint64_t a = col_get_attrval(dbcnum, id);
    if (is_column(a) && (a & ATTR_PIECES)) return COL_SRCLOADFORM;
  }
  return 0;
}

int col_check_dst(uint32_t dbcnum, CID dst, CID maxid, uint64_t attrval, uint32_t deltaerr) {
  const int rc = id_rule(dst, maxid, attrval);
  return rc < 0 ? rc : dst_rule(dbcnum, dst, attrval, deltaerr);
}

int col_check_src(uint32_t, CID, uint64_t attrval, uint32_t metaf) { return src_rule(attrval, metaf != 0); }

int col_check_sel(CID sel, CID maxid, uint64_t a, uint32_t nullf) {
  // An absent selection counts as CT_LOGICAL where the caller allows it, so the result is still a
  // usable type.
  if (nullf && sel == 0) return (a & ATTR_ITER) ? COL_SRCITER : static_cast<int>(CT_LOGICAL);
  const int rc = id_rule(sel, maxid, a);
  if (rc < 0) return rc;
  if (!nullf && !is_column(a)) return COL_SRCNOTCOL;
  const uint32_t t = attr_ctype(a);
  if (t != CT_EMPTY && t != CT_LOGICAL) return COL_BADSEL;
  if (a & ATTR_ITER) return COL_SRCITER;
  return static_cast<int>(t);
}

int col_valid_sel(uint32_t dbcnum, CID col) {
  // Attributes are fetched only for an id in range. For the others 0 is passed on, and id_rule
  // refuses them by the id itself.
  const uint64_t a = col != 0 && col <= maxcid() ? col_get_attrval(dbcnum, col) : 0;
  return col_check_sel(col, maxcid(), a, 0);
}

int col_check_dom(CID dom, CID maxid, uint64_t a, uint32_t nullf) {
  if (nullf && dom == 0) return COL_NOOBJ;
  const int rc = id_rule(dom, maxid, a);
  if (rc < 0) return rc;
  if (!nullf && !is_domain(a)) return COL_NOTDOM;
  if (a & ATTR_LOADFORM) return COL_SRCLOADFORM;
  return static_cast<int>(attr_ctype(a));
}

int col_valid_domobj(uint64_t aval) {
  if (!is_domain(aval)) return COL_NOTDOM;
  return (aval & ATTR_LOADFORM) ? COL_SRCLOADFORM : static_cast<int>(attr_ctype(aval));
}

int col_valid_loadcol(uint64_t aval) {
  if (!is_column(aval)) return COL_NOTCOLUMN;
  switch (attr_ctype(aval)) {
    case CT_META_G: case CT_META_I: return COL_OLDROOT;  // -101: not supported for the type
    case CT_EMPTY: case CT_META: case CT_META_F: return 0;
    default: return COL_NOLOAD;
  }
}

int col_valid_loaddom(uint32_t dbcnum, CID dom) {
  const int64_t a = col_valid_obj(dbcnum, dom);
  if (a < 0) return static_cast<int>(a);
  if (!is_domain(a)) return COL_NOTDOMAIN;
  // A domain in load form is accepted here, unlike in col_valid_dom, but an encrypted one still
  // needs its key.
  if (key_missing(dbcnum, dom, a)) return COL_NOKEY;
  return static_cast<int>(attr_ctype(a));
}

int col_valid_dom(uint32_t dbcnum, CID dom, uint32_t vsf) {
  const int64_t a = col_valid_obj(dbcnum, dom);
  if (a < 0) return static_cast<int>(a);
  if (!is_domain(a)) return COL_NOTDOM;
  const uint32_t t = attr_ctype(a);
  if (t == DT_LOB || t == DT_TEXT) return COL_LOBTEXT;
  if (a & ATTR_LOADFORM) return COL_SRCLOADFORM;
  if (vsf && key_missing(dbcnum, dom, a)) return COL_NOKEY;
  // The type and the DT_NOINDEX flag share the result, so a caller has to mask the flag off before
  // comparing types, as col_validate_3 does.
  return static_cast<int>(t | ((a & ATTR_NOINDEX) ? uint32_t{DT_NOINDEX} : 0u));
}

int col_validate_1(CIV* v) {
  CPU_ENV* env = nullptr;
  const int dbcnum = col_session_checked(&env);
  if (dbcnum < 0) return dbcnum;
  // Zero ids never count as equal, so arguments left out do not collide. The source may equal the
  // destination only when s1_dstf says so.
  const auto same = [](CID a, CID b) { return a != 0 && a == b; };
  if (!v->s1_dstf && same(v->dst, v->src1)) return COL_SAMEOBJ;
  if (same(v->sel, v->dst) || same(v->sel, v->src1)) return COL_SELISARG;
  const CID maxid = maxcid();
  // The array goes in holding ids and comes back holding attribute words at the same positions.
  uint64_t w[3] = {v->dst, v->src1, v->sel};
  col_get_attrvals(dbcnum, w, 3);
  const int dt = col_check_dst(dbcnum, v->dst, maxid, w[0], v->delerrf);
  if (dt < 0) return dt;
  const int s1 = src_rule(w[1], v->s1metaf != 0);
  if (s1 < 0) return s1;
  const int st = col_check_sel(v->sel, maxid, w[2], v->selnulf);
  if (st < 0) return st;
  // The results are stored only after every check has passed, so a refused call leaves these
  // fields as they were.
  v->dbcnum = static_cast<uint32_t>(dbcnum);
  v->dscope = attr_scope(w[0]);
  v->dtyp = dt;
  v->s1typ = s1;
  v->seltyp = st;
  v->dstattr = w[0];
  v->s1attr = w[1];
  v->selattr = w[2];
  v->dbase = (w[0] & ATTR_HASBASE) ? col_get_basecol(dbcnum, v->dst) : 0;
  delta_base(dbcnum, v->src1, w[1], &v->s1delta, &v->s1base);
  return 0;
}

int col_validate_2(CIV* v) {
  CPU_ENV* env = nullptr;
  const int dbcnum = col_session_checked(&env);
  if (dbcnum < 0) return dbcnum;
  const auto same = [](CID a, CID b) { return a != 0 && a == b; };
  // s1_dstf excuses only the first source; the second may never be the destination.
  if (same(v->dst, v->src2) || (!v->s1_dstf && same(v->dst, v->src1))) return COL_SAMEOBJ;
  if (same(v->sel, v->dst) || same(v->sel, v->src1) || same(v->sel, v->src2)) return COL_SELISARG;
  const CID maxid = maxcid();
  uint64_t w[4] = {v->dst, v->src1, v->src2, v->sel};
  col_get_attrvals(dbcnum, w, 4);
  const int dt = col_check_dst(dbcnum, v->dst, maxid, w[0], v->delerrf);
  if (dt < 0) return dt;
  const int s1 = src_rule(w[1], v->s1metaf != 0);
  if (s1 < 0) return s1;
  const int st = col_check_sel(v->sel, maxid, w[3], v->selnulf);
  if (st < 0) return st;
  int s2;
  // An optional second source that is absent is treated as CT_META with no delta and no base. They
  // are set to 0 here because the assignments at the end pass over a zero src2.
  if (v->s2nullf && v->src2 == 0) {
    s2 = CT_META;
    v->s2delta = v->s2base = 0;
  } else if (v->src2 == v->src1) {
    s2 = s1;
  } else {
    s2 = src_rule(w[2], v->s2metaf != 0);
    if (s2 < 0) return s2;
  }
  v->dbcnum = static_cast<uint32_t>(dbcnum);
  v->dscope = attr_scope(w[0]);
  v->dtyp = dt;
  v->s1typ = s1;
  v->s2typ = s2;
  v->seltyp = st;
  v->dstattr = w[0];
  v->s1attr = w[1];
  v->s2attr = w[2];
  v->selattr = w[3];
  v->dbase = (w[0] & ATTR_HASBASE) ? col_get_basecol(dbcnum, v->dst) : 0;
  delta_base(dbcnum, v->src1, w[1], &v->s1delta, &v->s1base);
  if (v->src2 == v->src1) {
    v->s2delta = v->s1delta;
    v->s2base = v->s1base;
  } else if (v->src2 != 0) {
    delta_base(dbcnum, v->src2, w[2], &v->s2delta, &v->s2base);
  }
  return 0;
}

int col_validate_3(DIV* v) {
  CPU_ENV* env = nullptr;
  const int dbcnum = col_session_checked(&env);
  if (dbcnum < 0) return dbcnum;
  if (v->sel != 0 && v->sel == v->dstsrc) return COL_SELISARG;
  const CID maxid = maxcid();
  uint64_t w[3] = {v->dstsrc, v->dom, v->sel};
  col_get_attrvals(dbcnum, w, 3);
  // dstf decides whether the one column is written or read. As a destination it may be neither a
  // delta nor a base with deltas (deltaerr 3); as a source it must have one of the types src_rule
  // admits with metaf.
  const int dt = v->dstf ? col_check_dst(dbcnum, v->dstsrc, maxid, w[0], 3) : src_rule(w[0], true);
  if (dt < 0) return dt;
  const int st = col_check_sel(v->sel, maxid, w[2], v->selnulf);
  if (st < 0) return st;
  const int dm = col_check_dom(v->dom, maxid, w[1], v->domnulf);
  if (dm < 0) return dm;
  v->dict = 0;
  // A domain with a base uses that base as its dictionary. The dictionary must pass col_valid_dom
  // including the key check, have a type from 169 to DT_UTF8C, and have an index. v->dict is
  // already set when one of these fails.
  if (w[1] & ATTR_HASBASE) {
    v->dict = col_get_basecol(dbcnum, v->dom);
    const int dd = col_valid_dom(dbcnum, v->dict, 1);
    if (dd < 0) return dd;
    const uint32_t t = static_cast<uint32_t>(dd) & ~DT_NOINDEX;
    if (t < 169 || t > DT_UTF8C) return COL_NOTSTRDICT;
    if (dd & DT_NOINDEX) return COL_DICTNOINDEX;
  }
  v->dbcnum = static_cast<uint32_t>(dbcnum);
  v->dscope = attr_scope(w[0]);
  v->dstyp = dt;
  v->domtyp = dm;
  v->seltyp = st;
  v->cryptf = (w[1] & ATTR_CRYPT) != 0;
  v->nondxf = (w[1] & ATTR_NOINDEX) != 0;
  v->dsattr = w[0];
  v->domattr = w[1];
  v->selattr = w[2];
  delta_base(dbcnum, v->dstsrc, w[0], &v->dsdelta, &v->dsbase);
  return 0;
}

int col_valid_vals(const VALS* vals, uint32_t domop) {
  if (!vals) return COL_NULLARG;
  if (vals->arytype == 265) {
    if (domop != 1307) return COL_BADSPECIAL;
    return vals->argc == 0 ? COL_FEWVALS : 0;
  }
  if (vals->arytype < 257 || vals->arytype > 261) return COL_BADVALS;
  // least is the number of values the operation needs and check the number examined. Operation
  // 1310 with one value gives COL_FEWVALS, while 1289 with five values has only the first two
  // examined. Since least is at least 1, an empty list always fails.
  uint32_t check = 1, least = 1;
  switch (domop) {
    case 1307: case 1287: case 1288: case 1308: case 1309: check = vals->argc; break;
    case 1310: check = vals->argc; least = 2; break;
    case 1289: case 1290: case 1291: case 1292: case 1293: check = least = 2; break;
    default: break;
  }
  if (vals->argc < least) return COL_FEWVALS;
  for (uint32_t i = 0; i < check; i++) {
    const VAL& e = vals->u.vals[i];
    // A null pointer is accepted for 1309 and 1307 if its length is 0, and refused for the other
    // operations. The length limit applies to all but 1309.
    if (domop == 1309) {
      if (!e.val && e.len != 0) return COL_NULLVAL;
    } else if (domop == 1307) {
      if (e.val && e.len > COL_MAX_FLEN) return COL_VALTOOLONG;
      if (!e.val && e.len != 0) return COL_NULLVAL;
    } else {
      if (!e.val) return COL_NULLARG;
      if (e.len > COL_MAX_FLEN) return COL_VALTOOLONG;
    }
  }
  return 0;
}

int col_valid_toks(const VALS* vals) {
  if (!vals) return COL_NULLARG;
  if (vals->arytype != 264) return COL_BADTOKS;
  return vals->argc == 0 ? COL_FEWVALS : 0;
}
