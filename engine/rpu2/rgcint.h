// The collector's own declarations: its levels and modes, the scheduler,
// the candidates and the units of rgcunit.cpp.
#pragma once

#include "engine/rpu2/rpuint.h"

// Internal levels in pass order.
inline constexpr ARG RGC_PUB = 0, RGC_SYSREL = 1, RGC_TRANS = 2, RGC_COLS = 3, RGC_ATT = 4, RGC_MERGE = 5,
                     RGC_RECLAM = 6, RGC_RENUMB = 7, RGC_DOM = 8, RGC_DICT = 9;
inline constexpr int RGC_TIMEOUT = -803;
inline constexpr EID RGC_OT_FULLGC = OT_DOM_4000;

// Light passes (433, 434) run each unit in state 5 under lock 10; full ones
// (435, 436) hold mutex 40 throughout; 434 and 436 batch Merge, Dom, Dict.
inline bool rgc_light(ARG mode) { return mode == 433 || mode == 434; }
inline bool rgc_full(ARG mode) { return mode == 435 || mode == 436; }
inline bool rgc_batch(ARG mode) { return mode == 434 || mode == 436; }

inline EID rgc_val(EID v) { return v == RPU_UNSET || rpu_is_status(v) ? 0 : v; }

// 17 -> Cols, 18 -> Merge, 19-21 -> Dict; fatal otherwise.
ARG rel_gc_map_level_max(ARG ext_level);
// The scheduler: the next unit of the pass (obj 0) or one on obj; forcef
// for the whole passes of mount, dismount and commit.
int rel_gc_unit_i(GCB gc, EID obj, ARG what, BOOL forcef);
// The candidates of level into sel (gc 0: outside a pass).
void rel_gc_candidate_objs(GCB gc, CID sel, ARG level);
void rel_gc_candidate_rels(GCB gc, CID sel, ARG level);

// The units: 1 No work, 2 Visit, 3 Garbage, 4 Renum, or a negative code.
int rel_gc_unit_att(GCB gc);
int rel_gc_cols(GCB gc);
int rel_gc_unit_renumber(GCB gc);
int rel_gc_unit_dom(GCB gc, BOOL dict_f);
// Exclusive access on dom, its garbage bit cleared and its column marked
// clean; sel gets the entities nothing refers to.
int rel_gc_prep_dom(DID dom, CID sel, BOOL dict_f);
