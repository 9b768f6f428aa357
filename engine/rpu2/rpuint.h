// The relation layer's internal header: the global record, the profile, the
// connection environment, the layer's own locks and the column wrappers.
// Nothing outside engine/rpu2 includes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"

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
  void unlock();
};
extern RelLock rel_lock40;
extern RelLock rel_lock10;

// ---- the connection environment ----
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
  CID conn_rels_access, conn_doms_access;
  CID ar_cols, ar_otypes, ar_changes, ar_allbits, ar_old_cols, ar_stmtchs, ar_treads, ar_vreadeqs, ar_defaults;
  CID rr_otypes, rr_masks, rr_trangarbs, rr_maskchs, rr_loadbits, rr_vers, dr_defaults;
  CID ar_mask, rr_mask, dr_mask, cr_mask, kar_mask, kr_mask, nr_mask, mvd_mask;
  CID ar_changes_change, ar_treads_change, ar_vreadeqs_change, rr_maskchs_change;
  CID rr_reads_att, ar_reads_att, dr_reads_att;
  EID kr_empty_mask, nr_empty_mask, vr_empty_mask, cr_empty_mask;
  BOOL user_cache_outdatef;
};

RPU_ENV* rel_get_env();
UINT rel_env_connid();
int rel_env_init(UINT dbc);
void rel_env_fini();
void rel_env_copy(RPU_ENV* old_env);
void rel_env_update(GID gen, BOOL forcef);
// The environment's slot of information what of obj in generation gen, or
// null (no caches yet: only the environment's own members).
EID* rel_envinfo_xlate(RPU_ENV* env, GID gen, EID obj, ARG what);
EID rel_lookup_info(GID gen, EID obj, ARG what);

// ---- the second share, as far as this layer's start needs it ----
BINT rel_gc_unit_trans();
int rel_convert(EID major, EID minor);
int rel_convert_check();
// The first generation's layout in a database without objects.
int rel_make_layout();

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
void rcol_exist(CID dst, CID src, ARG what);
void rcol_entities(CID dst, CID src, CID sel);
CID rcol_clone(CID col, CID sel);
void rcol_merge(CID delta, CID sel);
void rcol_delete(CID col, CID sel);
void rcol_promote(CID col, ARG what);
int rcol_removesel(CID sel);
void rcol_union(CID col, CID sel);
void rcol_intersect(CID a, CID b);
void rcol_select_neq(CID dst, CID src, CID sel, CID vals);
void rcol_compare(CID dst, CID src1, CID src2, CID sel, ARG what);
void rcol_map(CID dst, CID tcol, CID ecol, CID sel, ARG what);
void rcol_xlate(CID dst, CID src, CID sel, CID sdom, CID xdom);
void rcol_assign_log2meta(CID dst, CID dsel, CID src);
EID rdom_info(CID dom, ARG what);
void rdom_select_cc(CID dst, CID dom, CID vals, ARG domop);
void rcol_dom_markclean(CID dom);
void rcol_checkpoint();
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
// Whether the column layer reports col as empty (type 17).
inline bool rcol_empty(CID col) { return rcol_info(col, 34) == 17; }
