// What the join and translation units share: an object's column, domain
// and relation read through the connection's caches, unset and statuses
// read as 0.
#pragma once

#include "engine/rpu2/rpuint.h"

namespace rjoin {

inline bool is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
inline EID val_or0(EID v) { return is_value(v) ? v : 0; }
inline int code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
inline bool permanent(EID otype) { return (otype & OT_ANY_PERMANENT) != 0; }
inline CID att_col(AID a) { return val_or0(rel_info_i(0, a, WHAT_ATT_REL_COLS)); }
inline DID att_dom(AID a) { return val_or0(rel_info_i(0, a, WHAT_ATT_REL_DOMS)); }
inline RID att_rel(AID a) { return val_or0(rel_info_i(0, a, WHAT_ATT_REL_RELS)); }
inline CID dom_col(DID d) { return d == 0 ? 0 : val_or0(rel_info_i(0, d, WHAT_DOM_REL_COLS)); }

}  // namespace rjoin
