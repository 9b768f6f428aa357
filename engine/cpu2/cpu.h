// What the lower layers use of the column layer: its version line and the
// abort test that long vector operations poll.
#pragma once

#include <cstdint>
#include <ctime>

void cpu_ver();

// 1 when the connection's time limit is set and lies before now, else 0.
int col_abort(uint32_t dbcnum);

// Sets the connection's time limit (absolute calendar seconds, 0 = none).
// Another thread cancels a connection's work by setting now + 1.
void col_set_timelimit(uint32_t dbcnum, time_t limit);

// ---------------------------------------------------------------------------
// The column and domain operations the SQL layer calls through its engine
// bridge. The column layer defines them; until it is built, tests link a
// fake engine in their place.

#include "engine/sort/sort.h"  // VAL

using EID = uint64_t;  // identifiers: 0 to 0x7FFFFFFFFFFFFFFE, larger values carry a negative status
using CID = uint64_t;
using TID = uint64_t;
using DID = uint64_t;
using ARG = uint32_t;  // operation code

// A value array or token array: arytype 257-261 value arrays (u.vals),
// 264 tokens (u.toks), argc entries following the header.
struct VALS {
  uint32_t argc;
  uint32_t arytype;
  CID coldom;  // names domain of a text load, or 0
  union {
    VAL vals[1];
    uint32_t toks[1];
    uint64_t eids[1];
  } u;
};

// One operand of an expression: a column (col, dom) or a literal (col 0,
// dom the literal's type code, val its bytes).
struct CEXV {
  EID col;
  EID dom;
  VAL val;
};
struct CEX {
  uint32_t param1;
  uint32_t param2;
  uint32_t param3;
  CEXV src1;
  CEXV src2;
  CEXV src3;
};

// Window frame and OLAP call parameters.
struct CWF {
  uint32_t mode;  // 289 none, 290 tuples lower..upper around the current one
  int32_t lower;
  int32_t upper;
};
struct CAP {
  uint32_t olapop;
  uint32_t tilecnt;
  uint32_t offset;
  EID defval;
  CWF wframe;
};

// Completion callback of a multi call (the bridge passes none).
using col_multi_cb = void (*)(void*);

// Consistency reports of a domain, printed through the engine's report
// output: the whole domain, and a string domain's value trie (0 consistent).
void dom_check(CID dom);
int dom_c0_check(CID dom);

int col_setdbcnum(uint32_t dbcnum);
int col_dbcnum();
int col_timeout(uint32_t delta);
int col_dbz_mode(ARG what);
int col_join_lim(uint64_t rows);

int col_transpose(CID dst, CID src, CID sel);
int col_dump(CID coldom, CID sel, EID* buf, uint32_t N);
int col_subset(CID dst, CID src, CID sel);
int col_assign(CID dst, CID dsel, CID src, CID ssel);
int col_assigngrp(CID dst, CID aggr_dst, CID aggr_src);
int col_assign1(CID col, CID sel, TID tuple, EID entity);
EID col_info(CID col, ARG what);
int col_count(CID dst, CID src, TID start, uint32_t rows);
int col_sample(CID dst, CID src, uint64_t num, uint64_t den, ARG what);
int col_exist(CID dst, CID src, ARG what);
int col_entities(CID dst, CID src, CID sel);
int col_select(CID dst, CID src, CID sel, CID vals, ARG what);
int col_setop(CID dst, CID src1, CID src2, ARG setop);
int col_compare(CID dst, CID src1, CID src2, CID sel, CID dom, ARG domop);
int col_map(CID dst, CID tcol, CID ecol, CID sel, ARG what);
int col_order(CID dst, CID src, CID sel, CID dom, ARG domop);
int col_expr(CID dst, CID ddom, CEX* src, VAL* sel, ARG exprop);
int col_aggr(CID dst, CID ddom, CID src, CID grps, CID sdom, ARG aggrop);
int col_olap(CID dst, CID ddom, CID src, CID grps, CID sdom, CAP* argp);
int col_mask(CID dst, TID start, TID finish);
int col_linearize(CID col, ARG what);
EID col_ent1(CID col, TID tuple);
int col_promote(CID col, ARG ctype);
int col_load(CID dst, CID sel, CID ddom, VALS* vals);
int col_index(CID col);

int dom_subset(CID ddom, CID sdom, CID sel);
EID dom_put1_txt(CID dom, CID names, VAL* document);
EID dom_ent1(CID dom, ARG what, VAL* value);
int dom_val1(CID dom, EID entity, void* buf, uint64_t flen);
EID dom_info(CID dom, ARG what);
int dom_exist(CID dst, CID dom);
int dom_select_cc(CID dst, CID dom, CID vals, ARG domop);
int dom_find_cc(CID dst, CID dom, CID sel, ARG domop, VALS* vals);
int dom_query_txt(CID docs, CID offs, CID dom, CID names, CID sel, VAL* txtquery);
int dom_retrieve(CID dom, CID map, CID sel, void* buf, uint64_t tlen, uint64_t flen);
int dom_load(CID dst, CID dom, VALS* vals);
int dom_index(CID dom);

int col_compose_multi(CID dsts, CID tcols, CID ecols, CID sels, uint64_t rows, col_multi_cb cbp);
int col_assign_multi(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, col_multi_cb cbp);
int col_aggr_multi(CID dsts, CID ddoms, CID srcs, CID grps, CID sdoms, ARG* aggrops, uint64_t rows,
                   col_multi_cb cbp);
int col_expr_multi(CID dsts, CID ddoms, CEX** srcs, VAL** sels, ARG* exprops, uint64_t rows, col_multi_cb cbp);
int col_load_multi(CID cols, CID sels, CID doms, VALS** vals, uint64_t rows, col_multi_cb cbp);
int col_index_multi(CID cols, uint64_t rows, col_multi_cb cbp);
