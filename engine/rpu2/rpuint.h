// The relation layer's internal header: the global record, the profile, the
// connection environment, the layer's own locks and the column wrappers.
// Nothing outside engine/rpu2 includes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "engine/tst/tmutex.h"

using UINT = uint32_t;

// ---- the layout of a database's metadata ----
// Column of the tuple-use selection and of the mask of system relation r in
// the first generation (and always, for the global relations).
inline constexpr CID rel_tusc_col(RID r) { return r + 86; }
inline constexpr CID rel_mask_col(RID r) { return r + 98; }
inline constexpr CID RPU_LAYOUT_LAST = 110;  // the highest column of the layout
inline constexpr GID RPU_FIRST_GEN = 1;
inline constexpr EID RPU_FORMAT_MAJOR = 4, RPU_FORMAT_MINOR = 4;

// ---- the global record ----
struct RPU_ENV;
struct RDATA {
  UINT rpu_state;
  UINT attach_cnt;
  CID lockcol_rels_access;
  CID lockcol_doms_access;
  CID conns_locking_cols;
  CID garb_cols;
  uint64_t garb_cols_temp_count;
  uint64_t garb_cols_perm_count;
  int bggc_dbc;
  BOOL bggc_interrupted_f;
  EID bggc_old_toeval;
  RPU_ENV* bggc_env;
  BOOL reduce_colent1s;
};
extern RDATA rdata;  // under mutex 34
extern RPU_PROF rprof;

// Sets the state without the table (tests only).
void rpu_state_set_for_test(UINT state);

// ---- the layer's own locks ----
// A mutex any thread may release (mutex 40 is held from a collection
// pass's start to its end, and a session moves between threads), and a
// read-write lock that prefers writers (lock 10: a waiting load is not
// starved by connections entering and leaving quiet periods).
struct RelLock {
  std::mutex m;
  std::condition_variable cv;
  UINT readers = 0;
  UINT writers_waiting = 0;
  bool writer = false;
  void wrlock();
  void rdlock();
  // A shared hold only when no writer holds or waits.
  bool try_rdlock();
  void unlock();
};
extern RelLock rel_lock40;
extern RelLock rel_lock10;

// Every lock of the layer is taken through these: mutex 40 and read-write
// lock 10 go to the layer's own locks, every other number to engine/tst's.
// A zero mutnum takes the read-write lock rwlock (for writing with wlockf);
// name names the caller. Test builds check each connection's locks against
// the layer's order (README.md) and end in the fatal routine on a breach.
void rel_lock(UINT mutnum, UINT rwlock, BOOL wlockf, const char* name COR_SITE);
void rel_unlock(UINT mutnum, UINT rwlock, const char* name);
// Read-write lock 10 shared without waiting: whether it was taken.
BOOL rel_tryrdlock10(const char* name);
// Mutex mutnum (0: nothing).
void rcormut_lock(UINT mutnum, const char* name COR_SITE);
void rcormut_unlock(UINT mutnum, const char* name);
// The collector's read-write locks: what 129/130 lock 7 read/write, 131/132
// lock 8, 133/134 lock 6; 135-140 release them in pairs (135, 136 lock 7);
// any other value does nothing.
void rel_bggc_access(GID gen, ARG what, const char* msg);
// The calling thread ends or leaves its session: the locks recorded for the
// session pass to the thread (test builds).
void rel_lockrec_to_thread();
// The life-cycle calls run before the calling thread is bound to the session
// they make or join, when its key may still name a session another thread
// has taken over: from rel_lockrec_unbound(1) to (0) the thread's locks are
// recorded as its own and no session is asked.
void rel_lockrec_unbound(BOOL on);
// The layer's locks the calling connection holds, one bit per place in the
// order (bit 0 lock 10 ... bit 8 mutex 34, bit 9 mutex 35); 0 outside test
// builds.
UINT rel_locks_held();

class RelLockGuard {
 public:
  explicit RelLockGuard(UINT mutnum, UINT rwlock = 0, BOOL wlockf = 0, const char* name = nullptr COR_SITE)
      : mut_(mutnum), rwl_(rwlock), name_(name) {
    rel_lock(mut_, rwl_, wlockf, name_ COR_SITE_PASS);
  }
  ~RelLockGuard() { rel_unlock(mut_, rwl_, name_); }
  RelLockGuard(const RelLockGuard&) = delete;
  RelLockGuard& operator=(const RelLockGuard&) = delete;

 private:
  UINT mut_, rwl_;
  const char* name_;
};

// ---- the object caches ----
// Every node begins with the index of the next node in its chain and the
// object it caches; the other members are cached values (RPU_UNSET when not
// yet known). A free node holds RPU_UNSET as its key.
struct REL_REL_NODE {
  UINT pnext;
  EID rel;
  EID otype, mask, ver;  // 273, 276 and 353, 287
};
struct REL_ATT_NODE {
  UINT pnext;
  EID att;
  EID otype, col, dom, rel;  // 305, 306, 308, 309
};
struct REL_DOM_NODE {
  UINT pnext;
  EID dom;
  EID otype, col;  // 257, 258
};
struct REL_VER_NODE {
  UINT pnext;
  EID ver;
};
// The names do not say what the members hold: rel holds 338 (enabled),
// enabled holds 339 (deferred), deferred holds 342 (the key's relation).
struct REL_KEY_NODE {
  UINT pnext;
  EID key;
  EID fkndx, rel, enabled, deferred;  // 343, 338, 339, 342
};
inline constexpr UINT RPU_NREL_NODES = 389, RPU_NATT_NODES = 769, RPU_NDOM_NODES = 193, RPU_NVER_NODES = 61,
                      RPU_NKEY_NODES = 107;
inline constexpr UINT RPU_FREE_END = 9999;  // ends the free list; pnext of a taken node

// ---- the connection environment ----
// A unique key's value noted at its failed check (rel_conflict_value).
struct RelConflictNote {
  KID key;
  std::vector<RPU_CONFLICT_VALUE> values;
};
struct RPU_ENV {
  UINT dbc;
  GID gen;
  EID gen_otype;
  EID tran_xtype;
  EID tran_atype;
  XID tran;
  EID tran_isolation, tran_varybit, tran_writebit;
  EID init_in_pri_otype;
  EID conn_gcing_mode;
  EID conn_keep_access_f;
  EID conn_quiet_f;
  EID conn_init_loading_f;
  EID conn_toeval;
  EID conn_intoe_f;
  // The connection's own shared hold on lock 10: a worker's copied flags
  // rely on its owner's hold.
  BOOL conn_holds10;
  // Counted among the open writing transactions a group commit waits for,
  // and the leadership count when it began.
  BOOL conn_group_writer;
  uint64_t conn_group_epoch;
  CID conn_rels_access, conn_doms_access;
  CID ar_cols, ar_otypes, ar_changes, ar_allbits, ar_old_cols, ar_stmtchs, ar_treads, ar_vreadeqs, ar_defaults;
  CID rr_otypes, rr_masks, rr_trangarbs, rr_maskchs, rr_loadbits, rr_vers, dr_defaults;
  CID ar_mask, rr_mask, dr_mask, cr_mask, kar_mask, kr_mask, nr_mask, mvd_mask;
  CID ar_changes_change, ar_treads_change, ar_vreadeqs_change, rr_maskchs_change;
  CID rr_reads_att, ar_reads_att, dr_reads_att;
  EID kr_empty_mask, nr_empty_mask, vr_empty_mask, cr_empty_mask;
  BOOL user_cache_outdatef;
  UINT rel_att_hashtab[RPU_NATT_NODES + 1];
  UINT rel_rel_hashtab[RPU_NREL_NODES + 1];
  UINT rel_dom_hashtab[RPU_NDOM_NODES + 1];
  UINT rel_ver_hashtab[RPU_NVER_NODES + 1];
  UINT rel_key_hashtab[RPU_NKEY_NODES + 1];
  REL_ATT_NODE rel_atts[RPU_NATT_NODES];
  REL_REL_NODE rel_rels[RPU_NREL_NODES];
  REL_DOM_NODE rel_doms[RPU_NDOM_NODES];
  REL_VER_NODE rel_vers[RPU_NVER_NODES];
  REL_KEY_NODE rel_keys[RPU_NKEY_NODES];
  // Emptied with CON_REL (rel_clear_conflicts); a worker's are its own.
  std::vector<RelConflictNote> conflict_notes;
};

RPU_ENV* rel_get_env();
UINT rel_env_connid();
int rel_env_init(UINT dbc);
void rel_env_fini();
void rel_env_copy(RPU_ENV* old_env);
void rel_env_update(GID gen, BOOL forcef);
// The environment's slot of information what of obj in generation gen
// (its own members, then the object cache; insertf: make the node), or null.
EID* rel_envinfo_xlate(RPU_ENV* env, GID gen, EID obj, ARG what, BOOL insertf = 0);
EID* rel_envinfo_xlate_usercache(RPU_ENV* env, EID obj, ARG what, BOOL insertf);
// The cache node of obj in the cache of system relation rel (4, 5, 6, 7,
// 10): what 1 finds or inserts, 3 deletes, anything else finds. Null when
// absent, when the cache is full or for a relation without a cache.
void* rel_hashtab_op(RPU_ENV* env, RID rel, EID obj, ARG what);
void rel_env_init_cache(RPU_ENV* env, RID rel);
void rel_env_update1(RPU_ENV* env, EID obj, EID ent, ARG what);
EID rel_env_lookup1(RPU_ENV* env, GID gen, EID obj, ARG what);
void rel_env_update_cache(GID gen, EID obj, EID ent, ARG what);
void rel_att_ass1_update_cache(AID datt, TID tup, EID val);
RPU_ENV* rel_env_unset_cache();
void rel_env_delete_from_cache(RID rel, EID obj);
void rel_env_reset_cache_temps();
EID rel_lookup_info(GID gen, EID obj, ARG what);
// The column that holds system attribute att in generation gen, as a
// lookup for a generation other than the caller's reads it from the
// generation's seed columns (a global attribute is its own column); 0 none.
CID rel_gen_sysatt_col(GID gen, AID att);
// While one lives on a thread, rel_gen_sysatt_col remembers what it read for
// generations other than the connection's own: for a scope in which nobody
// changes their seed columns (the collector's units held off by read-write
// locks 6, 7 and 8 held shared, the caller writing only its own generation).
// Scopes nest; the memory goes with the outermost.
class RelOtherGensStill {
 public:
  RelOtherGensStill();
  ~RelOtherGensStill();
  RelOtherGensStill(const RelOtherGensStill&) = delete;
  RelOtherGensStill& operator=(const RelOtherGensStill&) = delete;
};
// ---- object information and selections ----
// rel_info_i and the cached lookup it answers from: rlookup.h (included last).
int rel_change_info(SID info, AID att, ARG what);
void rel_select_i(CID dst, GID gen, AID att, CID sel, CID vals, EID val, BOOL maskf, ARG what);
void rel_select(CID dst, GID gen, AID att, CID sel, CID vals);
void rel_select_ne(CID dst, GID gen, AID att, CID sel, CID vals);
void rel_select_nomask(CID dst, GID gen, AID att, CID vals, EID val);
void rel_select1(CID dst, AID att, CID sel, EID ent1);
void rel_select_otype(CID dst, GID gen, RID sysrel, EID otype);
void rel_select_temps(CID dst, GID gen, RID sysrel);
void rel_select_nongarb_gens(CID dst);
void rel_set_otype(GID gen, EID obj, RID sysrel, EID otype);
void rel_clr_otype(EID obj, RID sysrel, EID otype);
void rel_set_atype(EID atype);
void rel_clr_atype(EID atype);
void rel_tran_make_readonly();
BOOL rel_tran_varying();
BOOL rel_tran_loading();
BOOL rel_tran_readonly(XID tran);
GID rel_get_IPG();
GID rel_get_CPG();
BOOL rel_conn_updating_mv();

// ---- object access ----
// Try-locks on relations (kind 33) and domains (35) in the lock columns of
// rdata, recorded in the connection's conn_rels_access/conn_doms_access;
// what 19 shared, 21 exclusive, 17 release. 0, -10121 busy, -1111111 a
// release of objects not held (the held ones released), or the column
// layer's code. Kind 0 with a release and no object releases all.
inline constexpr ARG REL_ACC_REL = 33, REL_ACC_DOM = 35;
inline constexpr ARG REL_ACC_RELEASE = 17, REL_ACC_SHARED = 19, REL_ACC_EXCL = 21;
inline constexpr int RPU_E_NOT_HELD = -1111111;
int rel_access(EID obj, ARG type, ARG what);
int rel_access_vec(CID objs, EID obj, ARG type, ARG what);
int rel_access_trusted(CID objs, EID obj, ARG type, ARG what);  // the caller holds mutex 34
// One request on one lock column: obj, or the set objs (a release with
// neither: all the connection holds). sel, when not 0, gets the objects
// whose lock the call changed.
int rel_access_i(CID lockcol, CID conn_xxxs, CID objs, EID obj, ARG what, BOOL loadf, CID sel);
int rel_access_rel_and_deps(RID rel, ARG what);
void rel_assign_loadbit(EID obj, ARG type, BOOL val);
// The back-off's sleep (tests; null gives col_sleep back).
void rel_set_sleep_for_test(int (*sleeper)(uint32_t));

// ---- the deadline clock ----
// Modes of rel_abort: check (also any unknown mode), start a deadline of
// delta seconds, clear it, interrupt the running collector unit, enter and
// leave a column operation that may be timed out. 1: the deadline passed.
inline constexpr ARG REL_TO_CHECK = 33, REL_TO_START = 34, REL_TO_CLEAR = 35, REL_TO_INTERRUPT_GC = 36,
                     REL_TO_ENTER = 37, REL_TO_LEAVE = 38;
BOOL rel_abort(ARG delta, ARG mode);
BOOL rel_abort_trusted(ARG delta, ARG mode);  // the caller holds mutex 34

// ---- garbage marks ----
// The candidate iterator stored in a pass's control block.
static_assert(sizeof(ITERCTX) == sizeof(rpu_gcb::ctx) && alignof(ITERCTX) <= 8);
inline ITERCTX* rel_gcb_ctx(GCB gc) { return std::launder(reinterpret_cast<ITERCTX*>(gc->ctx)); }
// Tuple tup, or else the tuples of sel, of rel become garbage in gen (0: the
// connection's): REL_REL_GARBAGES in a public generation, else
// REL_REL_TRANGARBS; the selection is made on first use.
void rel_set_rels_garbage(GID gen, RID rel, CID sel, TID tup);
// Every relation's REL_REL_TRANGARBS of the connection's generation moves
// into its REL_REL_GARBAGES; the emptied selections go into garb_cols.
void rel_set_global_garbage(CID garb_cols);
// Removes sel (0: all) from rel's garbage: REL_REL_GARBAGES for the
// collector (gc), else REL_REL_TRANGARBS of the private generation gen.
void rel_clr_rels_garbage(GCB gc, GID gen, RID rel, CID sel);
// DOM_REL_GARBITS for the domains of the attributes objs or obj (sysrel 5),
// of relation obj's attributes (4), or of the domains objs or obj.
void rel_set_doms_garbits(RID sysrel, CID objs, EID obj);
// After an unclean stop: the domains whose columns report unfinished changes
// get their garbage bits and are marked clean.
void rel_mount_dom_marks();
// Removes garb_col, or else the columns of garb_cols, at once or later.
void rel_mark_cols_garbage(CID garb_cols, CID garb_col, BOOL collockf);
// The columns the layer refers to into rpu_cols (answer 0), or without
// rpu_cols the last generation referring to find_col: 0 for the layer's own
// columns, RPU_UNSET for a column nothing refers to.
GID rel_rpu_cols(CID rpu_cols, CID find_col, BOOL bgf, BOOL quick_and_dirty_f);
void rel_collist(CID rpu_cols, BOOL bgf, BOOL quick_and_dirty_f);

// ---- the second share, as far as this layer's start needs it ----
BINT rel_gc_unit_trans();
int rel_convert(EID major, EID minor);
int rel_convert_check();
// The first generation's layout in a database without objects, and whether
// a database holds exactly that layout (0, else -1).
int rel_make_layout();
int rel_layout_check();
// Format 4.4 into the root column.
void rel_set_version();

// ---- column wrappers ----
EID rcol_ent1(CID col, TID tup);
TID rcol_sel1(CID col, EID val);
EID rcol_info(CID col, ARG what);
void rcol_ass1(CID col, TID tup, EID val);
void rcol_assign1(CID col, CID sel, EID val);
void rcol_assign1_user(CID col, CID sel, TID tup, EID val);
TID rcol_scan_init(CID sel, ITERCTX* ctx);
TID rcol_scan_next(ITERCTX* ctx);
void rcol_scan_fini(ITERCTX* ctx);
void rcol_mask(CID col, TID beg, TID end);
void rcol_number(CID dst, CID src, CID sel);
TID rcol_allocate1(CID col);
int rcol_allocate(CID sel, CID src, TID rows, ARG what);
int rcol_exist(CID dst, CID src, ARG what);  // 0 or the column layer's status
void rcol_entities(CID dst, CID src, CID sel);
CID rcol_clone(CID col, CID sel);
void rcol_merge(CID delta, CID sel);
void rcol_delete(CID col, CID sel);
// Ends col's load form with every index step the column layer asks for:
// the first turns the load into index pieces, the second merges them into
// the lists. Once alone, the column would refuse its list readers (-418).
// 0 or the column layer's status.
int rcol_index(CID col);
void rcol_promote(CID col, ARG what);
int rcol_removesel(CID sel);
void rcol_union(CID col, CID sel);
// col_setop and col_subset, made again while another connection's iterator
// refuses a selection (rcolumn.cpp): the answer of the call that ran.
int rcol_setop_i(CID dst, CID src1, CID src2, ARG setop);
int rcol_subset_i(CID dst, CID src, CID sel);
void rcol_intersect(CID a, CID b);
void rcol_select_neq(CID dst, CID src, CID sel, CID vals);
// col_compare without a domain, made again as rcol_setop_i is: its answer.
int rcol_compare(CID dst, CID src1, CID src2, CID sel, ARG what);
void rcol_map(CID dst, CID tcol, CID ecol, CID sel, ARG what);
void rcol_xlate(CID dst, CID src, CID sel, CID sdom, CID xdom);
void rcol_assign_log2meta(CID dst, CID dsel, CID src);
EID rdom_info(CID dom, ARG what);
void rdom_select_cc(CID dst, CID dom, CID vals, ARG domop);
void rcol_dom_markclean(CID dom);
// 0 or the column layer's status; notes the commits it made durable.
int rcol_checkpoint();
// rcol_checkpoint in the column layer's two steps: begin under mutex 40
// (upto: the commits it covers), end after leaving it, on the same thread
// with no engine call between; the commits are durable once end returns.
int rcol_checkpoint_begin(uint64_t* upto);
void rcol_checkpoint_end(uint64_t upto);
void rcol_attach();
void rcol_detach();
int rcol_dismount();
int rcol_crash();
CID rcol_create(ARG scope, ARG etype);

int rcol_subset_tok(CID dst, CID src);
int rcol_transpose_tok(CID dst, CID src, CID sel);
int rcol_assign_tok(CID dst, CID dsel, CID src, CID ssel);
int rcol_map_tok(CID dst, CID tcol, CID ecol, CID sel, ARG what);
int rcol_xlate_tok(CID dst, CID src, CID sel, CID sdom, CID xdom);
int rcol_compare_tok(CID dst, CID src1, CID src2, CID sel, CID dom, ARG what);
int rcol_join_tok(CID dst, CID osrc, CID isrc, CID osel, CID isel, CID dom, ARG domop, ARG what);

EID gcol_info(CID col, ARG what);
void gcol_setop(CID dst, CID src1, CID src2, ARG opcode);
EID gcol_ent1(CID col, TID tup);
void gcol_exist(CID dst, CID src, ARG what);
void gcol_entities(CID dst, CID src, CID sel);
void gcol_subset(CID dst, CID src, CID sel);
void gcol_number(CID dst, CID src, CID sel);
int gcol_map_tok(CID dst, CID tcol, CID ecol, CID sel, ARG what);

void rcol_subset(CID dst, CID src, CID sel);
void rcol_select(CID dst, CID src, CID sel, CID vals);
void rcol_select1(CID dst, CID src, CID sel, EID val);
void rcol_setop(CID dst, CID src1, CID src2, ARG opcode);
void rcol_difference(CID dst, CID src1, CID src2);
BOOL rcol_included(CID a, CID b);
void rcol_assign(CID dst, CID dsel, CID src, CID ssel);
void rcol_assign_log(CID dst, CID src, CID sel);
void rcol_inst_log(CID dst, CID src, CID sel);
void rcol_inst_meta(CID dst, CID src, CID sel);
CID rcol_get_temp(ARG etype);
void rcol_free_temp(CID tmp);
void rcol_release_all_temps();
TID rcol_foreach_init(CID sel, ITERCTX* ctx);
TID rcol_foreach_next(ITERCTX* ctx);
TID rcol_first(CID sel);
void rcol_remove_col(CID col, BOOL simplef);
BOOL rcol_can_remove_garb_cols(BOOL tmpf);
// One operation over a list of columns (what 113-120), in parallel for the
// collection modes 0, 434 and 436; how 124 makes it abortable. 0, -803 or
// the first negative answer of the one-at-a-time form. How 125: entries the
// column layer refused answer -901 instead of ending the process.
inline constexpr ARG RCOL_MULTI_FIXED = 123, RCOL_MULTI_ABORTABLE = 124, RCOL_MULTI_UNCHECKED = 125;
BINT rcol_multi(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, ARG mode, ARG what, ARG how);
// Whether the column layer reports col as empty (type 17).
inline bool rcol_empty(CID col) { return rcol_info(col, 34) == 17; }

// ---- change recording ----
// Whether gen's transaction is in a statement (0: the connection's), and
// whether the connection's transaction runs parallel statements.
BOOL rel_in_statement(GID gen);
BOOL rel_in_parallel();
// dst := the attributes of rel as seen in gen.
void rel_atts(CID dst, GID gen, RID rel);
BOOL rel_record_usratt_change(EID otype);
BOOL rel_record_sysatt_change(AID att, BOOL tempf);
void rel_make_own(AID att);
// Sets system attribute datt of object tup and records the change. For an
// attribute holding columns the caller holds read-write lock 6 shared.
void rel_att_ass1(AID datt, TID tup, EID val, BOOL tempf = 0);
// The column held by sysatt for obj in gen, made empty when there is none.
CID rel_create_if_null(GID gen, EID obj, AID sysatt);
// Records changed tuples of an attribute (sysrel ATT_REL) or, as a toggle
// set, mask changes of a relation (REL_REL).
void rel_update_change_garbage(GID gen, RID sysrel, EID obj, CID sel, TID tup);
void rel_update_mask_and_maskch(RID rel, CID sel, TID tup, EID val, EID otype, BOOL tempf);
// The current generation's own copy of rel's mask, made once (nothing in a
// public generation, for a global, temporary, owned or materialized
// relation): what changes in it goes
// with the generation, also by a rollback.
void rel_own_mask_i(RID rel, EID otype, BOOL tempf);
// With sel: sel receives rows new tuples, answer 0; without: one new tuple,
// answered. A negative code on failure.
// atts, when given: the relation's attributes (rel_atts), read only.
TID rel_allocate_and_change(RID rel, CID sel, TID rows, ARG how, CID atts = 0);
// Deletes tup, else sel, else every tuple.
int rel_delete_and_change(RID rel, CID sel, TID tup, BOOL tempf);
int rel_assign_and_change(RID dst, CID dsel, CID ssel, const RPAIRS* pairs, ARG how, BOOL simplef);
// atts, when given: the relation's attributes, emptied of the pairs' here.
void rel_assign_defaults(RID rel, CID sel, TID tup, const RPAIRS* pairs, ARG how, CID atts = 0);
int rel_normalize_i(RID rel, EID otype);
// Whether an enabled immediate foreign key belongs to rel or references a
// unique key of rel (never for a derived relation).
BOOL rel_has_references(RID rel, EID otype);
// ---- tuple operations ----
// Whether rel has an enabled unique or foreign key, which a load or a bulk
// allocation cannot check.
BOOL rel_has_nonload_keys(RID rel);
// The opening every tuple call shares: the time-out cleared, -10105 below
// state 4, then the transaction check for class cls; 0 or its status.
int rel_tuple_entry(ARG cls);
// Runs in rel_index_doms just before the loaded domains are indexed (tests:
// a checkpoint and a stop there; null for none).
void rel_set_domindex_hook_for_test(void (*hook)());

// ---- statements ----
// Opens a statement of the connection's transaction: recording then goes
// into the statement sets and saves attribute columns.
void rel_begin_statement_i();
// Ends it: 497 checks its keys and keeps it (undone on a failed check, whose
// code is answered), 498 undoes it, other values keep it unchecked.
int rel_end_statement_i(ARG how);
// The statement's mask and column changes of base relations and attributes
// of derived relations, to rel_maintain_mv_meta.
void rel_make_new_mv_versions(ARG type);

// ---- versions of derived relations ----
// The version of derived relation rel the current generation owns, made
// when needed (src: taken over from that generation), locked for the
// connection.
EID rel_make_own_version(GID src, RID rel);
// Base changes (of baserel's tuples sel, or of the attributes of pairs or
// iatt on sel) into the unapplied sets and view bases of the dependencies;
// type 96 only those of key index and trigger relations, 97 the others.
void rel_maintain_mv_meta(RID baserel, CID sel, const RPAIRS* pairs, AID iatt, BOOL insertf, ARG type);
// Version locks (mode 546; 545 refuses a force-full version): 0, -10636
// held by the connection, -10642 by another, -10635 not outdated (unless
// uptodateok_f), -10637, -10101 a set with another mode, -10639 release by
// a connection not holding it.
int rel_lock_vers_for_conn(CID vers, EID ver, ARG what, BOOL uptodateok_f);
void rel_unlock_vers_for_conn(CID vers, EID ver);
int rel_update_mv_init(RID mv, ARG what);
int rel_update_mv_fini(RID mv, ARG what);
// Marks mv, or the relations of mvs, outdated and force-full in gen.
void rel_mark_mvs_forcefull(GID gen, CID mvs, RID mv, BOOL trigmv_okf);
void rel_undo_find_mvs_and_mark_forcefull(GID sp);

// ---- read sets ----
// Records, in the transaction's current private generation and as its
// isolation asks, a read of attribute att: 117 the whole attribute, 119 the
// tuples sel or tuple val (neither: the whole mask), 121 the tuples whose
// value equals val or lies in sel, 123 is none of them, 124-127 lies on one
// side of them in the domain's order; 118, 120, 122 are 117, 119, 121
// forced. Nothing is checked; nothing is recorded outside a transaction.
// equal, with READ_EQUAL of one value val: the tuples of att's relation
// holding val, already selected by the caller (read only).
void rel_readset_i(AID att, CID sel, EID val, ARG what, CID equal = 0);

// ---- transactions and private generations ----
// Codes of rel_set_trans_gens: a new transaction, a new savepoint
// generation, the end of the transaction (rollback, commit); other codes
// only move the parent and the current generation.
inline constexpr ARG REL_GEN_ROLLBACK = 145, REL_GEN_COMMIT = 149, REL_GEN_NEW_TRAN = 150, REL_GEN_NEW_SP = 151;
// Leaving a quiet period without checks: outside state 5, with
// reduce_colent1s on, the connection takes lock 10 shared and clears
// conn_keep_access_f. Entering one: the accesses released, the hold given up.
void rel_tran_quiet_fini_i();
void rel_tran_quiet_init_i();
// Gives up the connection's own hold on lock 10, if it has one.
void rel_release_hold10(RPU_ENV* e);
// Marks dom for the collector's value level when its type allows (the
// public call's effect without its checks; the caller's deadline stays).
void rel_dom_polluted_i(DID dom);
// 0 for a saved public generation; -10202 not well formed, -10304 none
// (or garbage), -10622 not saved.
int rel_valid_savgen(GID gen);
// ---- argument validation ----
// Each check answers 0 (or the object's type, relation or mask column) or a
// negative status; the first failing check answers, nothing is changed but
// the caches the lookups fill. Classes of calls 48-57, management calls 1, 8
// and 32, operation kinds 64 (definitions) 65 (data) 66 (joins, maps) 67
// (reading) 68 (information) 69 (loading, indexing) 70 (materialized).
int rel_valid_tran(ARG cls);
int rel_valid_tran_man(EID info);
int rel_valid_op(ARG optype, EID otype);
int rel_valid_mv(EID obj, RID sysrel, ARG optype);
EID rel_valid_obj(RID sysrel, EID obj, ARG optype);
EID rel_valid_usrrel(RID rel, ARG optype);
EID rel_valid_sel(SID sel, BOOL null_f);      // the selection's mask; 0 for none with null_f
EID rel_valid_masksel(SID sel, BOOL null_f);  // also a user relation's mask
EID rel_valid_att_full(RID rel, AID att, ARG optype);  // rel_valid_att: rlookup.h
EID rel_valid_atts(const RPAIRS* atts, UINT what);
EID rel_valid_insdsts(const RPAIRS* atts, ARG optype);
EID rel_valid_inssrcs(const RPAIRS* atts, CID ssel, BOOL domeqf);
int rel_valid_insvals(const RPAIRS* insvals);
EID rel_valid_loadargs(const RPAIRS* pairs, const VALS* const* vals);
int rel_valid_domindex_args(const RPAIRS* pairs);
int rel_valid_index(RID ndx);
int rel_valid_sp(GID gen);
EID rel_valid_stype(RID sys, ARG stype);
EID rel_valid_type(ARG type);
int rel_valid_state(ARG enable, ARG deferred);
// The value types 161-176 of two domains: -1 incompatible, 2 the same kind,
// 0 translate the first into the second, 1 the second into the first.
int check_vtype(ARG first, ARG second);
// check_vtype of two domains' types; -10513 for -1, or for a translation
// (or a missing domain column) where a domain has no value index.
int rel_doms_compatible(DID dom1, DID dom2);
// A new private generation of tran from source (a public generation, or the
// transaction's current one), linked and made the connection's working
// generation. The caller holds mutex 40 and lock 7 shared.
GID rel_create_pri_gen(XID tran, GID source, BOOL rof);
void rel_set_trans_gens(XID tran, GID new_parent, GID new_current, ARG what);
// Clears the owned bit of sysrel's (REL_REL, ATT_REL) objects in gen (0: the
// connection's), keeping the connection's cached types true.
void rel_clr_privates(GID gen, RID sysrel);
// KEY_REL_DEFERRED of gen := a copy of KEY_REL_INITIALLY.
void rel_init_keys(GID gen);

// ---- keys ----
// keys := the keys of gen with an attribute of atts (0: every key) as own
// attribute, or with refsf also as referenced attribute.
void rel_select_keys(CID keys, GID gen, CID atts, BOOL refsf);
// atts := the key's own attributes.
void rel_select_key_atts(CID atts, GID gen, KID key);
// keys := the keys a check of kind what (80-86) examines.
void rel_select_keys_to_check(CID keys, ARG what);
// -10501 when a key of kind what (80-83) on newkey_atts duplicates one of gen.
int rel_check_key_overlap_i(CID newkey_atts, GID gen, ARG what);
// dst := the keys of keys (read in gen) that would duplicate a key of other.
void rel_select_key_overlaps(CID dst, CID keys, GID gen, GID other);
// No KEY_REL_ENABLED change in the transaction.
BOOL rel_keys_unchanged();
// A foreign key's index relation marked for a full refresh, its trigger
// relation brought up to date: 0 or a negative code.
int rel_reset_fkey_deps(KID fkey);
// -10501 when removing obj (a key, relation or attribute of sysrel) would
// leave a key without its objects (the keys' reads recorded), else 0.
int rel_key_refs(RID sysrel, EID obj);
// The key check of kind what (80-86; key 0: the keys the kind selects)
// against cpg (0: the transaction's own view): 0 or a negative code, -10701
// with CON_REL rows for violated keys.
int rel_check_keys(KID key, GID cpg, CID old_kr_enabled, ARG what);
// Before an assignment of satt on ssel (or a value) to datt on dsel: the
// single-attribute not-null and unique keys of datt. 0 or -10701.
int rel_check_prekeys(AID datt, CID dsel, AID satt, CID ssel);
// Before an insert of ssel's tuples whose attributes atts get defaults.
int rel_check_prekey_defaults(CID atts, CID ssel);
// The assignment's destination has keys checked only at statement end.
BOOL rel_has_postkeys(const RPAIRS* pairs, EID otype);
// An assignment outside a statement onto a relation with keys: checked
// before (single attributes) or in a statement of its own ended with its
// check (readsf: the destination's reads recorded). keys holds the keys
// whose relation is dst (not empty) and is changed. 0 or a negative code.
int rel_assign_keyed(RID dst, CID keys, CID dmask, CID smask, const RPAIRS* pairs, ARG how, BOOL simple, EID dotype,
                     BOOL readsf);

// ---- creating objects ----
// Objects' columns and domain objects are made and let go under read-write
// lock 6 shared, which the column sweep takes for writing.
class ObjColShared {
 public:
  ObjColShared() { rel_bggc_access(0, 133, "object column"); }
  ~ObjColShared() { rel_bggc_access(0, 139, "object column"); }
  ObjColShared(const ObjColShared&) = delete;
  ObjColShared& operator=(const ObjColShared&) = delete;
};
// A new relation (otype 0: a selection) and its mask (0 for none), a new
// attribute of rel (0: of none) whose relation has type rotype, and its
// column. Callers have validated the arguments and taken access.
RID rel_create_rel_i(CID* pmask, EID otype);
AID rel_create_att_i(CID* pcol, RID rel, DID dom, EID rotype, ARG what);
// 0 when dom or ent is 0 or ent is an entity of dom's column, else -10512.
int rel_check_eid_in_dom(DID dom, EID ent);
// Alteration what (528-537) of obj, a tuple of sysrel, checked by the caller.
EID rel_alter_i(EID obj, RID sysrel, ARG what, EID aux);
// ---- removing objects ----
// Removes obj, a tuple of sysrel with type otype, checked by the caller
// (obj 0: every temporary object of the connection), under mutex 38; a
// temporary object's columns go at once.
void rel_remove_i(EID obj, RID sysrel, EID otype);
// Removes gen's temporary relations, attributes and domains, their columns
// listed in garb_cols (0: not kept). 10202 when there were any, else 0.
int rel_remove_temps(CID garb_cols, GID gen);
// Whether the connection's generation gen holds a temporary relation,
// attribute or domain. Only the connection makes or removes its own, so it
// asks without mutex 38: a prepare or commit whose statements left none
// takes no global lock for them (mutex 38 is held for milliseconds by
// other connections' removals while this one holds the commit's locks).
bool rel_has_temps(GID gen);

// ---- ending transactions ----
// Runs the connection's transaction down: 145 rollback, 146 rollback to the
// savepoint fin_gen, 149 commit. 0, or 10202 when temporaries were removed.
int rel_rundown_tran(GID fin_gen, ARG what);
// Write access to the relations the current generation changed before a
// rundown: 0 or the access status.
int rel_access_tran_rundown();
// Removes gen's temporary objects and, as temporaries, their columns:
// 10202 when there were any, else 0.
int rel_remove_temps_and_cols(GID gen);
// Clears the saved mark of public generation pub_gen (mutex 37); 0.
int rel_remove_save_i(GID pub_gen);
// Deletes a run of generations (walking GEN_REL_PREDS from youngest, or its
// predecessor, down to but not including oldest) and keeps the metadata
// consistent: 145-149 for transaction ends, 152 for level Pub (tran 0).
void rel_delete_gens_and_maintain_meta_data(XID tran, GID youngest, GID succ_oldest, GID oldest, ARG what);
// Adds to rpu_cols the column ids gen refers to; base columns of deltas for
// the relations in rels_with_bases; commit_genf: only objects in gen's masks.
// A selection among (0: none) limits what is looked for: every id of among gen
// refers to is added, others may be.
void rel_gens_cols(CID rpu_cols, GID gen, CID rels_with_bases, BOOL commit_genf, CID among = 0);

// ---- commit ----
// The conflict check and instantiation onto the newest public generation:
// 147 prepare, 148 start of an SQL statement.
int rel_check_and_instantiate(ARG what);
// A CON_REL row of con_type for obj (0: each object of objs) of obj_rel.
void rel_record_conflicts(RID obj_rel, CID objs, EID obj, ARG con_type);
// Empties CON_REL and the values noted with its conflicts.
void rel_clear_conflicts();
void rel_instantiate_commit();
void rel_make_cpg(GID old_cpg, GID gen);
// Tests put their own small collection after a commit in its place.
extern int (*rel_commit_small_gc_hook)(GID parent);
// Group commit: the commits published so far (each numbered under mutex 40
// once its changes are in memory), and the note of a checkpoint that ended
// having begun after commit upto was published; rel_commit waits for that.
uint64_t rel_commits_published();
void rel_commits_durable(uint64_t upto);
// The connection's writing transaction begins or ends (commit or rollback
// of the whole); a mount forgets the transactions of the last process.
void rel_group_writer(RPU_ENV* e, bool open);
void rel_group_writers_reset();
// A temporary selection for the scope; f(t) for each tuple of a selection.
class RelTempSel {
 public:
  RelTempSel() : c_(rcol_get_temp(RPU_ETYPE_SEL)) {}
  ~RelTempSel() { rcol_free_temp(c_); }
  RelTempSel(const RelTempSel&) = delete;
  RelTempSel& operator=(const RelTempSel&) = delete;
  operator CID() const { return c_; }

 private:
  CID c_;
};
template <class F>
void rel_each(CID sel, F f) {
  ITERCTX c{};
  for (TID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) f(t);
}
// The indexing checks after a load, of the loaded domains (attsf 0: -10117)
// or attributes (-10116); recoveryf repairs instead of refusing.
int rel_check_indexing(BOOL recoveryf, BOOL attsf);
// Ends the transactions a stop left open: 417 released for re-attachment,
// 418 rolled back.
void rel_mount_trans_cleanup(ARG how);

// ---- the profile report and the crash report ----
// The profile as its fixed-layout report through test_print, under mutex 34
// (rel_disp_prof_i) or without any lock (the crash report).
void rel_disp_prof_i(GCB gc);
void rel_disp_prof_no_lock();
// Plugs (on) the layer's version line and state lines into the crash
// report, or gives back what was plugged before.
void rel_plug_crash_lines(BOOL on);

// ---- garbage collection ----
// A whole pass in one call (mount and dismount).
void rel_gc_i(ARG external_level, ARG mode);
// The column sweep of a full pass alone (a 417 mount after an unclean stop).
void rel_gc_sweep_i();
// One forced Pub unit on parent after a commit: 10302 nothing done, 10301
// reclaimed, or a code of 0 or below.
int rel_gc_pub_small_amount(GID parent);
// The units of levels Pub (1 nothing to do, 3 merged, -803 interrupted) and
// Merge (0 interrupted, 1 no candidate, 2 nothing merged, 3 merged, or an
// access status), and the delta clean-up of one generation (0 or -803).
int rel_gc_unit_pub(GCB gc);
int rel_gc_unit_merge(GCB gc);
int rel_gc_cleanup_deltas_gen(ARG mode, GID gen, CID deltas_cleaned, CID atts, CID cumulative_updates, CID garb_cols);
// The tuples of rel some live generation still needs, into inuse (in a
// light pass: the tuple-use selection minus the garbage); 0 when rel exists
// in no such generation.
BOOL rel_tups_inuse(GCB gc, CID inuse, RID rel);
// The versions of the views whose pending changes of rel meet garbage are
// marked to be rebuilt in full; without accessf exclusive access on rel and
// its views is taken for it. 0 or the access or version-lock status.
int rel_gc_mark_dep_mvswithgarb_ff(RID rel, CID garbage, BOOL accessf);
// The profile's count of operation optype (0 Gc init, 1 Gc fini, 2 Gc unit
// at gc_level with result rc, 3 Commit, 4 Tranend), time_taken in seconds.
void rel_update_prof(ARG optype, ARG gc_level, int rc, EID time_taken);
// The profile's garbage estimates and sparseness (gc 0: outside a pass).
void rel_gc_calc_estgarb(GCB gc);
// Whether the calling connection runs a pass of mode 435 or 436, which holds
// mutex 40 from its start to its end: entries that take mutex 40 answer
// -10111 (rel_gc_init -10119) for it instead of waiting for themselves.
BOOL rel_gcing_holds40();

// ---- joins and translation ----
// The join on column identifiers: ldst and rdst (one may be 0) get each
// result row's left and right tuple, jmask the rows; lsel, rsel 0 for every
// valued tuple. Types 513-518, modes 545-548 and 549 (foreign keys: no
// translation, the left side the key). Answers 529 complete, 530/531 the
// rows are the left/right tuples (that side's mapping not written), 532/533
// the right/left destination holds the key side's entity-to-tuple lookup;
// or a negative code. spece is not changed.
int rel_join_i(CID ldst, CID rdst, CID jmask, RPAIRS* spece, CID lsel, CID rsel, ARG type, ARG ihow);
// A pair list of a join (instrels 0, list kind 272) or of an index (instrels
// maps instance numbers to relations, bound here; kind 513-518): 0, 1 or 2
// (the last translation answer) or a negative code.
int rel_valid_spec(RPAIRS* jpairs, ARG type, CID instrels);
// Shared access on the permanent relations of the pairs, then on the
// permanent domains they compare by value.
int rel_access_spec(RPAIRS* jpairs);
// Narrows ssel, tuples of scol, to those whose value stands in op (65 in
// the set, or a domain condition 1310-1315) to the values ecol holds on
// esel; *ptcnt and *pvcnt keep the pair's last counts between rounds.
int rel_join_prefilter_inner_loop(CID ssel, CID scol, CID ecol, CID esel, CID domcol, EID* ptcnt, EID* pvcnt, ARG op,
                                  BOOL firstloopf, CID temp1, CID temp2, CID temp3);
// Translates src1 (on sel1, domain dom1) or src2 into the other's domain
// and writes the translated column into dst: 769 adding missing values and
// marking the target, 770 without adding, 771 into dom2 adding. 0 when src1
// was translated, 1 when src2 was, or a negative code.
int rel_xlate_i(CID dst, CID src1, CID src2, CID sel1, CID sel2, DID dom1, DID dom2, ARG what);

// ---- join indexes ----
// The comparison code of a pair read from right to left (0 for no code).
ARG ndx_reversed_op(ARG op);
// The refresh of ndx over its packaged condition: 545 incremental from the
// logged base changes, any other mode a full rebuild.
int rel_update_index_i(RID ndx, const MTJCOND* cond, ARG how);
// The full rebuilds run so far (tests).
uint64_t rel_index_rebuilds();

#include "engine/rpu2/rlookup.h"
// ---- attribute assignment and the column check ----
// For each pair, the values of attribute snd on the tuples of ssel go to
// attribute fst on those of dsel (dsel 0: ssel's; without ssel the value snd
// onto dsel, or else tuple tup). Unless simplef, attributes both written and
// read are ordered so every pair reads the value from before the call. From
// 10000 source tuples and 4 pairs one many-column batch; how 465 writes a
// delta destination's base. Always 0; the column calls are not checked.
int rel_assign_i(CID dsel, TID tup, CID ssel, const RPAIRS* pairs, ARG how, BOOL simplef);
// The assignments that went through the batch (tests).
uint64_t rel_assign_batches();
// cols gets the columns gen's column-holding system attributes name (not
// DOM_REL_COLS); with maskf only those on each relation's mask.
void rel_cols_in_gen(CID cols, GID gen, BOOL maskf);
// Every column the layer refers to (gen 0) or gen names (only while
// attached) exists (unless what has 2) and is sound (with "RCC:%u" flag 4
// domains too), else fatal naming the connection, gen and em. Gen 0 takes
// read-write locks 7 and 6 for writing (rel_collist).
void rel_check_cols(GID gen, ARG what, const char* em);
