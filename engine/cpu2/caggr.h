// The grouping an aggregation reads, worked out once per call. Memory only.
#pragma once

#include <cstdint>

#include "engine/cpu2/cpuint.h"

struct CAP;

// One aggregate call, filled by the column interface (grpcnt, nullf and
// E_s written back).
struct AIV {
  uint64_t grpcnt;
  uint32_t nullf;
  uint32_t dbcnum;
  uint32_t aggrop;  // 769-792
  uint32_t stype;   // 18, 19 or 20
  uint32_t ddtype, sdtype;
  CID delta, base, grps, ddom, sdom;
  CAP* cap;  // window functions only
  VID T_s;
  VID E_s;  // per group its result entity (0: null)
};

// The work of one aggregation (or one partition of it).
struct AGGRINFO {
  uint32_t dbcnum, aggrop, stype, gtype, ddtype, sdtype;
  uint64_t ddbias, sdbias;
  CID grps, src, sdom, ddom;
  VID E_s, vals;
  uint64_t tupcnt, grpcnt;
  uint32_t nullf, RUSf, saf, mutnum;
  uint64_t grpmax;
  VID grpO_s, grpT_s, grpP_s, grpEUV, grpRUS;
};

// An aggregate kernel over one partition: fills E_s (or vals for a
// stored-value destination), the number of null results and the longest
// value; 0 or a negative status.
using AGGRFN = int (*)(AGGRINFO* ainfo, uint64_t* nulcnt, uint32_t* maxlen);
// By aggrop - 769.
extern const AGGRFN aggrfns[24];

// The vectors arrive as the caller's temporaries; for a group column or an
// inverted-only grouping some are replaced by the grouping's own opened
// vectors (gstat), which the caller releases.
struct GRPINFO {
  CSTATS gstat;
  VID grpT_s;   // the grouped tuples
  VID grpP_s;   // group start positions, and one past the end
  VID grpEUV;   // per grouped tuple in tuple order, its position in group order
  VID grpESV;   // the lists that begin a group
  VID grpRUS;   // one list of tuples per group
  VID grpO_s;   // per group, its first tuple in group order (null: none)
  uint32_t gtype;
  uint64_t grpmax, grpcnt, tupcnt;
};

// Fills g from grps (0: one group over delta over base); 1 when it opened
// g->gstat (release with col_stats_free), else 0.
uint32_t col_gen_grpvecs(GRPINFO* g, CID grps, CID delta, CID base);
// *srcp = the column to read: base (0), or a temporary function column of
// delta over base on T_s (1, the caller removes it); a negative status when
// the merge failed (*srcp 0, nothing left behind).
int col_gen_metaf(uint32_t dbcnum, CID* srcp, CID delta, CID base, CVID T_s);
// srcE_s = the source's entities in group order: by position through
// grpEUV when it is not empty (0 at positions without a value; stopped by
// the deadline, which the caller polls), else the values in use of a source
// whose lists are open and number 1 to 2047 (answers 1), else the entities
// of the grouped tuples in tuple order. With sdom, converted to LIDs
// (op 773, 774, 781, 1033, 1034) or value ids.
uint32_t col_aggr_genids(CVID srcE_s, CVID grpT_s, CVID grpEUV, const CSTATS* src, CID sdom, uint32_t op);
// Adds the results to the destination domain (0: none): the entities of
// E_s into a value-coded one, else the values of vals (maxlen len), E_s
// becoming their entities and vals emptied; under engine mutex mutnum when
// not 0. 0 or the add's status.
int col_gen_loaddom(CID dom, CVID E_s, CVID vals, uint32_t dtype, uint32_t len, uint32_t mutnum);
// The big-buffer elements a domain step over n values reserves (0: none).
uint64_t col_gen_bufwant(uint64_t n);
