// The kernels of the column operators and calculations that the column
// interface calls, with the partitioned forms they use. Each answers 0 or a
// negative status unless its comment says otherwise; -803 means the
// session's deadline passed, -901 from a partitioned form that its caller
// runs serially. A changed signature changes its call sites too.
#pragma once

#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "engine/vm/vm.h"

// Records of the object model and of the calculations.
struct CSTATS;
struct EIV;
struct AIV;
struct EXPRINFO;
struct AGGRINFO;
struct TCOLINFO;
struct ECOLINFO;
struct LGEN;

// One flag per aggregate code 769 to 792: the partitioned aggregation may
// compute it.
extern const uint8_t partfns[24];

// ---- Reading and writing values (column operators) ----
int col_exist_i(CVID T_s, CID delta, CID base, uint32_t what);
// The column type of the delta, or of the base.
uint32_t col_filter_RSV(CVID T_s, CID delta, CID base, CID sel);
void col_meta_allset(CVID allT_s, CID delta, CID base);
// 0, or -803 when the session had to stop.
int col_entities_i(CVID E_s, CID delta, CID base, CVID T_s, uint32_t ctype);
void col_get_meta(CVID E_s, CID delta, CID base, CID sel);
// The entity of one tuple through the delta (0 null or none).
EID col_ent1_meta(uint32_t dbcnum, CID delta, CID base, TID tuple);
// The tuple holding the entity: 0 none, 0x7FFFFFFFFFFFFFFF several.
TID col_sel1_meta(uint32_t dbcnum, CID delta, CID base, EID entity, uint32_t ctype);
// Entity 0 makes the tuple null.
void col_setclr_meta(uint32_t dbcnum, CID col, TID tuple, EID entity);
void col_assign_ents(CVID dst, CVID dsel, CVID src, CVID ssel);
int col_assign_meta(CSTATS* dst, CVID dsttuples, CSTATS* sdelta, CSTATS* sbase, CVID srctuples);
int col_assigncol(CSTATS* dst, CVID T_s, CVID EUV, uint32_t nullf);
int col_assigngrp_i(CVID dstEUV, CVID srcEUV, CVID grpRUS, uint64_t tupcnt);
int col_map2rus(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID tuples);
void col_map2bit(CVID dst, CVID map, CVID pos);
void col_or_ruvs(CVID dst, CVID RUS, CVID mask);
// 0 walk the entity map, 1 or 2 use the inverted lists.
uint32_t col_select_path(CVID RSV, CVID EUV, CVID T_s, CVID ESV, CVID RUS, CVID E_s);

// ---- Copies, deletions and delta columns ----
int col_copy_logical(uint32_t dbcnum, CSTATS* dst, CSTATS* src, CVID sel, uint32_t scope);
int col_copy_meta(uint32_t dbcnum, CSTATS* dst, CSTATS* sdelta, CSTATS* sbase, CVID sel);
int col_delete_logical(uint32_t dbcnum, CSTATS* col, CVID sel);
int col_delete_meta(uint32_t dbcnum, CSTATS* col, CVID T_s, uint32_t ctype);
int col_merge_logical(uint32_t dbcnum, CSTATS* ddom, CSTATS* sdom, CVID sel);
int col_merge_meta(uint32_t dbcnum, CSTATS* delta, CSTATS* base, CVID sel);
int col_setop_logical(CVID T_s, CID src1, CID src2, uint32_t setop);
int col_setop_meta(CVID T_s, CID s1delta, CID s1base, CID s2delta, CID s2base, uint32_t setop);
int col_unload_i(uint32_t dbcnum, CSTATS* col, CVID keep);

// ---- Selections, comparisons and joins ----
int col_select_i(CVID T_s, CSTATS* delta, CSTATS* base, CVID selT_s, CVID selE_s, uint32_t rusf);
void col_sample_i(CVID T_s, CVID src, uint64_t num, uint64_t den, uint32_t what);
int col_compare_eq(CVID T_s, CSTATS* s1delta, CSTATS* s1base, CSTATS* s2delta, CSTATS* s2base, CVID selT_s,
                   uint32_t rusf, uint32_t domop);
int col_compare_lg(CVID T_s, CSTATS* s1delta, CSTATS* s1base, CSTATS* s2delta, CSTATS* s2base, CVID selT_s, CSTATS* dom,
                   uint32_t dtype, uint32_t domop);
int col_transpose_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel);
int col_range_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, VALS* vals);
int col_concat_i(CVID dstEUV, CVID srcEUV, uint32_t shift);
int col_map_tcompose(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CID sel);
int col_map_vcompose(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CID sel);
int col_map_equivalence(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CID sel);
int col_join_cp(uint32_t dbcnum, CSTATS* dst, CSTATS* odelta, CSTATS* obase, CSTATS* idelta, CSTATS* ibase, CVID osel,
                CVID isel, uint32_t what);
int col_join_eq(uint32_t dbcnum, CSTATS* dst, CSTATS* odelta, CSTATS* obase, CSTATS* idelta, CSTATS* ibase, CVID osel,
                CVID isel, uint32_t domop, uint32_t what);
int col_join_lg(uint32_t dbcnum, CSTATS* dst, CSTATS* odelta, CSTATS* obase, CSTATS* idelta, CSTATS* ibase, CVID osel,
                CVID isel, CSTATS* dom, uint32_t dtype, uint32_t domop, uint32_t what);
// 1 when the join result must be empty.
int col_join_ismty(uint32_t oempty, uint32_t iempty, uint32_t what);

// ---- Loading and domains ----
struct LoadPrep;
int col_loadcol(CSTATS* dst, CVID T_s, CVID EUV, uint32_t nullf);
// The number of null values, or a negative status. A text domain's load
// opens its dictionary (the base) and the names domain itself: the caller
// holds their locks, not their vectors. prep, when given, is the first batch
// made ready by col_loaddom_prepare: taken when the domain's type and
// collation are the ones it was made for, else given up; its work buffer is
// given back before the call returns.
int64_t col_loaddom(uint32_t dbcnum, CVID E_s, CSTATS* dom, VALS* vals, LoadPrep* prep = nullptr);
int col_EUV2RUS(uint32_t dbcnum, CSTATS* col);
int col_RUS2EUV(uint32_t dbcnum, CSTATS* dom);
int col_func_normalize(uint32_t dbcnum, CSTATS* col);
// The count of nulls.
uint64_t col_val2bin(CVID EUV, uint64_t bias, const VAL* vals, uint64_t N);
// The count of nulls.
uint64_t col_ary2bin(CVID EUV, uint64_t bias, const uint64_t* nums, uint64_t N);
int val_xlate_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* sdom, CSTATS* xdom,
                uint32_t stype, uint32_t xtype);
int val_dom_insert(uint32_t dbcnum, CSTATS* ddom, CSTATS* sdom, CVID sel);
EID lob_dom_put1(uint32_t dbcnum, CSTATS* dom, const VAL* value);
EID qbd_dom_find1(uint32_t dbcnum, CSTATS* dom, const VAL* value, uint64_t bias, uint32_t insertf);
EID val_dom_find1(uint32_t dbcnum, CSTATS* dom, const VAL* value);
// The same, adding the value when absent and insertf is set: its entity, 0
// absent, 0x7FFFFFFFFFFFFFFF for a value the domain cannot hold (a numeric
// text that does not convert among them).
EID val_dom_find1(uint32_t dbcnum, CSTATS* dom, const VAL* value, uint32_t insertf);
// Finds or adds one value (an open domain, EUV kept current): its entity,
// 0x7FFFFFFFFFFFFFFF when the store cannot hold it.
EID val_dom_add1(uint32_t dbcnum, CSTATS* dom, const VAL* value);
int64_t qbd_dom_get1(uint32_t dbcnum, CSTATS* dom, EID entity, void* buf, uint64_t flen);
int64_t lob_dom_get1(uint32_t dbcnum, CSTATS* dom, EID entity, void* buf, uint64_t flen);
int64_t val_dom_get1(uint32_t dbcnum, CSTATS* dom, EID entity, void* buf, uint64_t flen);
int64_t qbd_dom_retrieve(CVID EUV, CSTATS* dom, void* buf, uint64_t tlen, uint64_t flen);
int64_t lob_dom_retrieve(CVID EUV, CSTATS* dom, void* buf, uint64_t tlen, uint64_t flen);
int64_t val_dom_retrieve(CVID EUV, CSTATS* dom, void* buf, uint64_t tlen, uint64_t flen);
int qbd_dom_select_cc(CVID E_s, CSTATS* dom, VALS* vals, uint32_t domop);
int val_dom_select_cc(CVID E_s, CSTATS* dom, VALS* vals, uint32_t domop);
int qbd_dom_find_cc(CVID E_s, CSTATS* dom, CVID sel, uint32_t domop, VALS* vals);
int val_dom_find_cc(CVID E_s, CSTATS* dom, CVID sel, uint32_t domop, VALS* vals);
int lob_dom_delete(uint32_t dbcnum, CSTATS* dom, CVID sel);
int txt_dom_delete(uint32_t dbcnum, CSTATS* dom, CVID sel);
int val_dom_delete(uint32_t dbcnum, CSTATS* dom, CVID sel);
EID txt_dom_put1(uint32_t dbcnum, CSTATS* dom, CSTATS* dict, CSTATS* names, const VAL* document);
void lob_dom_convert(uint32_t dbcnum, CSTATS* dom, CSTATS* dict, CSTATS* names, uint32_t doctype);
// An empty LOB store.
void lobs_create(CVID vec);
// Bytes of a LOB compressor state (LGEN).
uint32_t lob_lgen_size();

// ---- Buffers ----
// 1 when this call allocated the session's big buffer (its caller then
// frees it with col_bigbuf_free), 0 when one was held or none was needed.
uint32_t col_remap_alloc(uint32_t dbcnum, uint64_t len, uint32_t bigf);
uint32_t col_bigbuf_alloc(uint32_t dbcnum, uint64_t cnt, uint32_t bigf);
void col_bigbuf_free(uint32_t dbcnum);

// ---- Expressions, aggregates and windows (column calculations) ----
int col_expr_i(EIV* eiv);
int col_expr_ii(EXPRINFO* einfo);
int col_expr_assign(CSTATS* dst, CVID T_s, CVID N_s, CVID EUV, CVID RUS, uint32_t nullf);
int col_gen_indexdom(uint32_t dbcnum, CSTATS* ddom, uint64_t newvals, uint32_t dtype);
int col_aggr_i(AIV* aiv);
int col_olap_i(AIV* aiv);
int col_aggr_ii(AGGRINFO* ainfo);
int col_order_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, uint32_t domop);
// What col_order_i into a temporary and then col_map_refine 101 with a
// limit of `groups` leave in dst: an inverted-only column of the first
// `groups` groups of equal rank. Up to col_limits.top_max groups it reads
// the entities once (by entity order, or by their places in a stored-value
// domain's value order), keeping the best ones seen, instead of ranking
// all of them.
int col_order_top_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, uint32_t domop,
                    uint64_t groups);
// The size of the largest group, or a negative status.
int64_t col_linearize_i(CVID P, CVID O, CVID tmap, CSTATS* col, uint32_t flags);
int64_t col_linearize_ii(CVID P_s, CVID O_s, CVID EUV, CVID grpESV, CVID grpRUS, CVID sel, uint32_t what);
int col_map_refine(uint32_t dbcnum, CSTATS* dst, CSTATS* tdelta, CSTATS* tbase, CSTATS* edelta, CSTATS* ebase, CVID sel,
                   uint32_t what);
int col_refine_i(CVID dstRUS, CVID P_s, TCOLINFO* rt, ECOLINFO* re, CVID T_s, CVID selE_s);
int col_map_vcompose_i(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CVID selT_s);

// ---- Partitioned forms: -901 until built, and the caller runs serially ----
// Built (cinter4): the values of map at pos; the minimum (what 1), maximum
// (2) or a value wider than 32 bits (3) of the reader's map at E_s, or of
// function column src, -901 or 0 sending the caller to the serial path; the
// inverse pair of mT_s (always 0).
int col_multi_map2bit(uint32_t dbcnum, CVID dst, CVID map, CVID pos);
int64_t col_multi_minmax(uint32_t dbcnum, CCTX ctxL_s, CVID E_s, uint32_t what);
int col_multi_inverse(uint32_t dbcnum, CVID dst, CVID bT_s, CVID mT_s);
int64_t col_minmax_mpart(uint32_t dbcnum, CID src, CVID E_s, uint32_t what);
int col_vcompose_mpart(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CVID selT_s);
int col_expr_mpart(EXPRINFO* einfo);
int col_aggr_mpart(AGGRINFO* ainfo);
int col_multi_refine(CVID dstRUS, CVID P_s, TCOLINFO* rt, ECOLINFO* re, CVID T_s, CVID selE_s);
int col_linear_mpart(CVID P_s, CVID O_s, CVID EUV, CVID grpESV, CVID grpRUS, CVID sel, uint32_t what);
