// The column layer's own state: the global record CDATA, the session
// environment CPU_ENV and the routines its units share. Only engine/cpu2
// includes this header.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cpu2/cbase.h"
#include "engine/cpu2/cpu.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"
#include "engine/vm/vm.h"


// Engine mutexes of the layer (ranks 230-233 of the engine's lock order).
constexpr UINT CPU_STATEMUT = 30;    // cdata: state, sessions, attach count
constexpr UINT CPU_COLLOCKMUT = 31;  // the lock map (object locks)
constexpr UINT CPU_PARMUT = 32;      // mut_busyf
constexpr UINT CPU_TIMEOUTMUT = 33;  // deadlines (col_timeout, col_interrupt)

constexpr uint32_t COL_ROOTVER = 4;         // the column root's format
constexpr uint64_t COL_JOINMAX = 1ull << 39;  // default join limit
constexpr uint32_t COL_NOPPL = 0xFFFFFFFF;

// Children of the column root DB_ROOTVEC (root element 2 of the vector
// manager) and the layer's element there.
constexpr UINT VM_COLROOT_ELT = 2;
enum : UINT { DBR_FREE = 1, DBR_LOCKS = 2, DBR_ATTRS = 3, DBR_OBJECTS = 4, DBR_DELTAS = 5, DBR_CHILDREN = 5 };

// Attribute word fields that the version-3 conversion rewrites.
constexpr uint64_t ATTR_TYPE_MASK = 0xF;
constexpr uint64_t ATTR_SCOPE_SHIFT = 8;
constexpr uint64_t ATTR_PROTO_SHIFT = 12;
constexpr uint64_t ATTR_PROTO_MASK = 3ull << ATTR_PROTO_SHIFT;
constexpr uint64_t ATTR_TYPE_SHIFT = 16;
constexpr uint64_t ATTR_FLAG_SHIFT = 24;
constexpr uint64_t ATTR_HASBASE = 0x01000000;
constexpr uint64_t ATTR_FLAG02 = 0x02000000;
constexpr uint64_t ATTR_LOADFORM = 0x04000000;
constexpr uint64_t ATTR_CRYPT = 0x08000000;   // domain: encrypted
constexpr uint64_t ATTR_PIECES = 0x08000000;  // column: loaded tuples not yet in its lists
constexpr uint64_t ATTR_NOINDEX = 0x10000000;  // domain: no value index
constexpr uint64_t ATTR_BYPOS = 0x10000000;    // group column: EUV lists the tuples by position
constexpr uint64_t ATTR_ITER = 0x20000000;     // column: an iterator is open
constexpr uint64_t OBJ_COLUMN = 1, OBJ_DOMAIN = 2;
inline uint32_t attr_otype(uint64_t a) { return static_cast<uint32_t>(a & ATTR_TYPE_MASK); }
inline uint32_t attr_scope(uint64_t a) { return static_cast<uint32_t>((a >> ATTR_SCOPE_SHIFT) & 0xF); }
inline uint32_t attr_ctype(uint64_t a) { return static_cast<uint32_t>((a >> ATTR_TYPE_SHIFT) & 0xFF); }
inline uint32_t attr_proto(uint64_t a) { return static_cast<uint32_t>((a >> ATTR_PROTO_SHIFT) & 3); }

// Column and domain types.
enum : uint32_t {
  CT_EMPTY = COL_TYPE_EMPTY, CT_LOGICAL = COL_TYPE_LOGICAL, CT_META = COL_TYPE_META, CT_META_F = COL_TYPE_FUNCTION,
  CT_META_G = COL_TYPE_GROUP, CT_META_I = COL_TYPE_INVERTED
};
enum : uint32_t { DT_LOB = 161, DT_TEXT = 162, DT_NATURAL = 163, DT_INTEGER = 164, DT_NUMSTR = 165, DT_UTF8C = 176 };
constexpr uint32_t DT_NOINDEX = 0x40;
// Children of an object's root vector CRV.
enum : UINT { CRV_RSV = 1, CRV_NSV = 2, CRV_EUV = 3, CRV_ESV = 4, CRV_RUS = 5, CRV_VSV = 6, CRV_VXV = 7 };

// Read-write locks of the layer (ranks 202-205).
constexpr UINT CPU_FREERWL = 2;   // the free list
constexpr UINT CPU_ATTRRWL = 3;   // the attribute map
constexpr UINT CPU_ROOTRWL = 4;   // COL_ROOTVEC
constexpr UINT CPU_DELTARWL = 5;  // the delta vector
constexpr UINT CPU_LOCKCV = 3;    // waiters for an object lock (with mutex 31)

// Object lock modes.
enum : UINT { LK_READ = 305, LK_WRITE = 306, LK_DOWN = 307, LK_RELEASE = 308, LK_TRYREAD = 309, LK_TRYWRITE = 310 };
// Locks object coldom in a mode: 0; -602; -448 (try modes); -449 (release
// or downgrade of an object not so locked); -803 a blocking wait ended by
// the session's deadline or an interrupt, nothing taken.
int col_lockcol_i(uint32_t dbcnum, CID coldom, UINT lockmode);
// A lock word decoded: readers, waiting writers, writer session (128 none).
void col_lock_cnts(uint32_t lockval, uint32_t* readers, uint32_t* waiters, uint32_t* writer);
// The lock word of coldom (tests and listings).
uint32_t col_lock_word(uint32_t dbcnum, CID coldom);
// Wakes every object-lock waiter (an interrupt: waiters test their deadline).
void col_lock_wakeall();
// Every lock word 0 (mount: nothing is locked across a mount).
void col_lock_reset();
// An object's change stamps, kept in memory beside its lock word for what a
// call keeps between calls (col_aggr_dec_ints): changes moves at the end of
// every write-locked hold of the object and at its creation and removal;
// meanings moves with it unless the holder declared that its hold only
// added entities (col_stamp_adds_only), each entity in use keeping its
// value. Never reset, not even at mount. Read under a lock of the object,
// when no writer is between its changes.
struct ColStamps {
  uint64_t changes, meanings;
};
ColStamps col_stamps(CID obj);
// By the holder of obj's write lock, before it gives the lock up: its hold
// only gave values new entities and left every other entity as it was.
void col_stamp_adds_only(CID obj);
// The id starts or ends an object's life (creation, removal).
void col_stamp_new_life(CID obj);
// Every table kept by the stamps dropped (aggrnum; mount, dismount and
// crash: an id's object and its entities' values may differ afterwards).
void col_aggr_kept_drop();

// Per-session operation counters (distinct per operation and code).
struct CPU_STATS {
  uint64_t fnstats[57];
  uint64_t creates[3];
  uint64_t cempties[6];
  uint64_t ccopies[6];
  uint64_t cdeletes[6];
  uint64_t cinfos[18];
  uint64_t exists[6];
  uint64_t maps[7];
  uint64_t cselects[2];
  uint64_t setops[4];
  uint64_t compares[6];
  uint64_t orders[4];
  uint64_t aggrops[24];
  uint64_t exprops[89];
  uint64_t olapops[16];
  uint64_t dinfos[12];
  uint64_t dempties[16];
  uint64_t dinserts[16];
  uint64_t ddeletes[16];
  uint64_t dfinds[26];
  uint64_t dselects[8];
  uint64_t joins[6][12];
};

// One attached session. The deadline and the parent session live in the
// leaf's table (cbase.h); everything here belongs to the owning thread,
// except `self`, which the session check of a foreign thread reads.
struct CPU_ENV {
  std::atomic<pthread_t> self;
  UINT thrndx;
  UINT pplndx;
  VID DB_ROOTVEC;
  VID COL_ROOTVEC;
  VID COL_ITERVEC;
  VID COL_KDOMVEC;
  VID COL_KVALVEC;
  UINT dbz_err;
  uint64_t joinmax;
  LGEN* lgenp;
  void* rpuenv;
  corblk* akv_heap;
  CPU_STATS stats;
  // The session's open tuple iterators: by the register number of their
  // copy, and those over an EMPTY selection (no copy) in a list.
  struct IterRec {
    const ITERCTX* ctx;
    CID sel;
  };
  IterRec iters[VM_NREGS];
  VMREG* reg0;  // register 0 of the session's connection
  std::vector<IterRec> empty_iters;
};

// The attribute words in memory, by id. Read without a lock: each word is
// an atomic in a chunk that, once made, stays where it is until the process
// ends, so a reader never waits for a creation, a removal or a flag change
// of another object (read-write lock 3 was taken shared by every read and
// exclusive by every store, and the sessions queued on it). Stored only
// under read-write lock 3 (write) or with no session attached.
class AttrMirror {
 public:
  // id's word; 0 for 0 and beyond the length.
  uint64_t get(uint64_t id) const {
    if (id == 0 || id > len_.load(std::memory_order_acquire)) return 0;
    const std::atomic<uint64_t>* c = chunks_[(id - 1) >> kShift].load(std::memory_order_acquire);
    return c == nullptr ? 0 : c[(id - 1) & kMask].load(std::memory_order_acquire);
  }
  uint64_t size() const { return len_.load(std::memory_order_relaxed); }
  // Stores id's word (id within the length).
  void set(uint64_t id, uint64_t w);
  // The length becomes n; the words beyond it 0.
  void resize(uint64_t n);
  void assign(const std::vector<uint64_t>& words);

 private:
  static constexpr unsigned kShift = 16;
  static constexpr uint64_t kMask = (uint64_t{1} << kShift) - 1;
  static constexpr uint64_t kChunks = uint64_t{1} << 13;  // ids to 2^29: the object locks' table ends at 2^28
  std::atomic<std::atomic<uint64_t>*> chunks_[kChunks] = {};
  std::atomic<uint64_t> len_{0};
  std::vector<std::unique_ptr<std::atomic<uint64_t>[]>> owned_;  // the chunks
};

struct CDATA {
  uint32_t dbver;
  std::atomic<uint32_t> cpu_state;
  uint32_t cpu_cnt;
  uint32_t mop_cnt;
  uint32_t attach_cnt;
  // A dismount is under way: attaches are refused until it ends.
  uint32_t dismountf;
  std::atomic<CID> col_maxcid;
  // The attribute words in memory, as long as the stored map: every call
  // reads its word here, without a register, a page or a lock. Loaded at
  // mount and at dismount, and written with the map by every store of a
  // word, all under read-write lock 3 (write) or with no session attached.
  AttrMirror attr_mirror;
  uint32_t mut_busyf[128];
  std::atomic<CPU_ENV*> sesstbl[COL_NSESS];
};
extern CDATA cdata;

// The calling thread's session: its number (127 when none) and environment.
// A session owned by another thread ends the process.
uint32_t col_session(CPU_ENV** envp);
// State 4 and a session of the calling thread: its number, else -111 or
// -106 (envp set on success).
int col_session_checked(CPU_ENV** envp);

// Session environments (csession): open and close one on the calling
// thread; both run under mutex 30.
// objvec false leaves COL_ROOTVEC to col_attach_objvec, for a caller that
// takes it under read-write lock 4 after leaving mutex 30.
int col_attach_locked(UINT thrndx, bool objvec = true);
void col_attach_objvec(CPU_ENV* env);
void col_detach_locked(uint32_t dbcnum, CPU_ENV* env);

// The column root (column): temporary objects (scope 3) as a bit vector
// and/or an ascending list; one removed at mount (its vectors, base link,
// attribute word; its id freed); the vector extended to the next multiple
// of 262,143 elements (a map) or 131,071 (others), the count appended; the
// highest id with an attribute word; the whole tidy-up of a mount.
void col_get_temps(CPU_ENV* env, CVID objsel, std::vector<CID>* ids);
ELT col_expand_vec(CVID svec);
// Deletes every element after the end of the segment holding finelt (all of
// them when finelt is 0); a vector of one block keeps its length unless
// finelt is 0. Answers the count deleted.
ELT col_shrink_vec(CVID svec, ELT finelt);
// Dismount's truncation of the segmented root vectors to maxcol, the ids
// past the object vector's new end taken out of the free list.
void col_dismount_shrink(CPU_ENV* env, uint32_t dbcnum, CID maxcol);
CID col_used_max(CPU_ENV* env);
void col_mount_tidy(CPU_ENV* env, uint32_t dbcnum);
// The attribute words in memory loaded again from the map (no session but
// the caller's attached).
void col_attr_reload(CPU_ENV* env);

// Tuple iterators (citer): a detach ends the session's open ones (copies
// given back, read locks released, flags cleared); a mount forgets every
// count and clears the iterating flag that a crash left on a column.
void col_iter_finish_all(uint32_t dbcnum, CPU_ENV* env);
void col_iter_reset();

void cpu_clearstats(CPU_ENV* envp);
void col_keybuf_init(CPU_ENV* envp);
void col_keybuf_fini(CPU_ENV* envp);
// The expanded key of keyval in the session's key heap, belonging to life
// `life` of its domain id (col_dom_life when it was set).
void* col_keybuf_put(CPU_ENV* envp, const uint8_t* keyval, uint64_t life = 0);
// Wipes an expanded key in place (a replaced or dropped key).
void col_keybuf_wipe(void* key);
// Removals of domain id dom since start-up: a key set in one life of an id
// is no key in the next.
uint64_t col_dom_life(CID dom);
void col_dom_ended(CID dom);
void col_dom_lives_reset();
// Tests: called with each block of the key heap right after its wipe,
// before it is freed.
void col_set_keywipe_hook(void (*hook)(const uint8_t*, UINT));

// A worker session of a parallel operation takes its parent's number and
// deadline (under mutex 33).
void col_set_parnum(uint32_t dbcnum, uint32_t parnum);

// The calling thread bound to an engine thread slot for a scope; a thread
// that was bound before keeps its slot afterwards.
class ThreadSlot {
 public:
  ThreadSlot() : wasbound_(corkey_get(1) != 0), thr_(corthr_bind()) {}
  ~ThreadSlot() {
    if (!wasbound_) corthr_free(thr_);
  }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  UINT thr() const { return thr_; }

 private:
  bool wasbound_;
  UINT thr_;
};

// A read-write lock of the layer held for a scope.
class ColRwl {
 public:
  ColRwl(UINT n, bool write COR_SITE) : n_(n) {
    if (write)
      corrwl_wrlock(n COR_SITE_PASS);
    else
      corrwl_rdlock(n COR_SITE_PASS);
  }
  ~ColRwl() { corrwl_unlock(n_); }
  ColRwl(const ColRwl&) = delete;
  ColRwl& operator=(const ColRwl&) = delete;

 private:
  UINT n_;
};

inline CPU_ENV* col_env(uint32_t dbcnum) { return cdata.sesstbl[dbcnum].load(); }
// The session's register of the object vector loaded afresh from the
// column root: another session may have grown or moved the vector since.
// Under read-write lock 4.
inline VID col_objvec(CPU_ENV* env) {
  // A rewrite of the vector in this session (its growth) clears the flag
  // that makes its children load afresh too.
  env->COL_ROOTVEC->vflag |= REREAD_VFLAG;
  if (env->COL_ROOTVEC->xrefs == 0) vec_reget1(env->COL_ROOTVEC);
  return env->COL_ROOTVEC;
}

// Trace of the layer: category "C", sub-letter "W".
#define COL_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'W', level, __VA_ARGS__)

// The common frame of a column call: the caller writes the entry line (its
// arguments vary) before any check; then the state and session checks, the
// statistics before the work, and the return line on every exit after the
// entry line (traced calls only).
class ColFrame {
 public:
  ColFrame(const char* name, bool traced) : name_(name), traced_(traced) {}
  // State 4 and a session of the calling thread: its number, else -111 or
  // -106.
  int check() { return dbcnum_ = col_session_checked(&env_); }
  CPU_ENV* env() const { return env_; }
  // Slot 0 and the operation's own fnstats slot.
  void count(UINT fnslot) {
    env_->stats.fnstats[0]++;
    if (fnslot) env_->stats.fnstats[fnslot]++;
  }
  int ret(int rc) const {
    if (traced_) COL_TRACE(4, "%s(): return %d\n", name_, rc);
    return rc;
  }

 private:
  const char* name_;
  bool traced_;
  int dbcnum_ = -1;
  CPU_ENV* env_ = nullptr;
};

// A lifecycle call under mutex 30 between its entry and return lines.
template <class Body>
int col_locked_call(const char* name, Body&& body) {
  COL_TRACE(3, "%s(): enter\n", name);
  int rc;
  {
    CorMutexGuard g(CPU_STATEMUT);
    rc = body();
  }
  COL_TRACE(4, "%s(): return %d\n", name, rc);
  return rc;
}

// Tests: called in place of the vector manager's mount (null: none).
void col_set_mount_hook(int (*hook)(const char* cordb));
