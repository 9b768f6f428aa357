// The grouping an aggregation reads, worked out once per call. Memory only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/bit/broom.h"

#include "engine/cpu2/cpuint.h"
#include "engine/cpu2/cvalues.h"
#include "engine/math/cnum.h"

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

// The integer value of each converted entity of a decimal domain, by
// entity (col_aggr_dec_ints): a room in huge pages, where the entries of
// entities not converted are unset and never read. A zeroed vector of the
// domain's span (80 MB for 10^7 entities) took half the conversion's time
// to clear and fault in. Values that all fit 32 bits are kept as such
// (narrow, vals empty): the by-tuple sums read one entry a tuple in random
// order, and half the table misses the last-level cache less often. Never
// changed once made: calls of every session may read one table at once.
struct DecTable {
  WorkRoom<int64_t> vals;
  WorkRoom<int32_t> narrow;
  size_t size = 0;
  int scale = 0;  // each entry is its value times 100^scale
};

// A call's view of a table, which it holds while it reads it (a kept table
// dropped meanwhile lives until the last such view goes).
struct DecInts {
  std::shared_ptr<const DecTable> table;
  const int64_t* vals = nullptr;
  const int32_t* narrow = nullptr;
  size_t size = 0;
  int scale = 0;
  int64_t operator[](size_t e) const { return narrow ? narrow[e] : vals[e]; }
  void use(std::shared_ptr<const DecTable> t) {
    vals = t->vals.get();
    narrow = t->narrow.get();
    size = t->size;
    scale = t->scale;
    table = std::move(t);
  }
  void clear() {
    table.reset();
    vals = nullptr;
    narrow = nullptr;
    size = 0;
    scale = 0;
  }
};

// An expression's values where it has one (col_expr_values): the tuples
// R, and per ordinal of R its value times 100^scale.
struct ExprValues {
  explicit ExprValues(uint32_t db) : R(vec_gettemp(db)) { vec_atomic(R, 0); }
  ~ExprValues() { vec_freetemp(R); }
  ExprValues(const ExprValues&) = delete;
  ExprValues& operator=(const ExprValues&) = delete;
  VID R;
  BITS n = 0;
  WorkRoom<int64_t> vals;
  int scale = 0;
  uint32_t rtype = 0;  // the result's domain type: NATURAL, INTEGER or NUMSTR
};
// ex evaluated in binary over the tuples col_expr would give it a value
// at, the results exactly those its column would hold: 0; 1 a form, a
// value or a total this route does not take (a value the column's
// rounding would change or refuse, more than 64 bits at the common
// scale); COL_DEADLINE. Parts of the tuples over the workers (one per
// 2^20). Under the caller's locks of the columns and domains ex names.
int col_expr_values(uint32_t dbcnum, const AGGREX* ex, ExprValues* out);

// Partition workers' turns to enter their values into a stored-value
// destination in chunk order, so that its new entities are numbered as one
// kernel over every group numbers them, whichever worker ends first. Chunks
// are taken in increasing order, so a wait always ends.
struct AggrEnterTurn {
  std::mutex m;
  std::condition_variable cv;
  uint32_t next = 0;
  void wait(uint32_t k);  // until every chunk before k has ended
  void done(uint32_t k);  // chunk k has ended (after its own turn)
};

// The work of one aggregation (or one partition of it).
struct AGGRINFO {
  uint32_t dbcnum, aggrop, stype, gtype, ddtype, sdtype;
  uint64_t ddbias, sdbias;
  CID grps, src, sdom, ddom;
  VID E_s, vals;
  uint64_t tupcnt, grpcnt;
  uint32_t nullf, RUSf, saf, mutnum;
  // 1: src is the source itself, its tuples all grouped, read in tuple
  // order against grpEUV (each grouped tuple's position); 2: the same, and
  // grpEUV is the group column grps's own (workers read it by its id); 3:
  // one group holding every tuple of src, its entity map summed whole.
  uint32_t bytuple;
  // With bytuple over a decimal source: each entity's integer value.
  const DecInts* ints;
  // With bytuple, in place of src: an expression's values (src 0).
  const ExprValues* exvals;
  uint64_t grpmax;
  VID grpO_s, grpT_s, grpP_s, grpEUV, grpESV, grpRUS;
  // A partition's turn, taken before it enters its values (null: serial).
  AggrEnterTurn* turn;
  uint32_t turnk;
};

// An aggregate kernel over one partition: fills E_s (or vals for a
// stored-value destination), the number of null results and the longest
// value; 0 or a negative status.
using AGGRFN = int (*)(AGGRINFO* ainfo, uint64_t* nulcnt, uint32_t* maxlen);
// By aggrop - 769.
extern const AGGRFN aggrfns[24];

// The kernels of aggrfns: counts 769-772, extremes 773-776, numbers 777-792.
int col_aggr_card(AGGRINFO* ainfo, uint64_t* nulcnt, uint32_t* maxlen);
int col_aggr_minmax(AGGRINFO* ainfo, uint64_t* nulcnt, uint32_t* maxlen);
int col_aggr_numeric(AGGRINFO* ainfo, uint64_t* nulcnt, uint32_t* maxlen);
// Writes entity count + bias at element elt of the open map context: 0, or
// nothing written and -438 (a signed destination above 2^31 - 1), -444
// (entity 0) or -604 (above 0x7FFFFFFFFFFFFFFE).
int col_card_put_qbd(CCTX ctxE_s, ELT elt, uint64_t bias, UBINT count);
// Each tuple of the map E_s becomes its entity in (RSV, EUV), 0 without
// one; answers the elements that became 0.
ELT col_aggr_T2E(CVID E_s, CVID RSV, CVID EUV);

constexpr int COL_NUMOVFL = -439;  // a decimal result overflowed

// The bias of a source or destination type as the kernels read it: 0 none,
// 1 NATURAL, 0x80000000 INTEGER, 99 a stored-value domain (never added).
inline uint64_t aggr_bias(uint32_t dtype) {
  return dtype == 0 ? 0 : dtype == DT_NATURAL ? 1 : dtype == DT_INTEGER ? 0x80000000u : 99;
}

// body(a) between the call's entry line (level 3) and return line (level
// 4) in trace category minor of the column layer.
int aggr_traced(int minor, const char* name, AIV* a, int (*body)(AIV*));

// The ones of P_s ascending (group or partition starts).
std::vector<ELT> grp_starts(CVID P_s);
// True when group k (1 up) is due to poll the deadline and it passed.
bool aggr_poll(uint32_t dbcnum, ELT k, ELT stride);

// Over positions b .. b + len - 1 of an open map context: the number of
// distinct non-zero values (ebuf, cbuf and win are scratch), and the
// smallest (what 1) or largest (2) non-zero value (0: none).
UBINT distinct_run(uint32_t dbcnum, CCTX c, CVID win, ELT b, ELT len, std::vector<ELT>& ebuf,
                   std::vector<UINT>& cbuf);
MVAL extreme_run(CCTX c, ELT b, ELT len, uint32_t what, CVID win);
// Result entities of sdom (type sdtype) made results of ddom (ddtype):
// kept when the domains are one, or the destination value-coded of the
// same type; else their values converted into vals (a stored-value
// destination then loads them; a value-coded one takes the converted
// entities into E_s). nulcnt is updated, maxlen set; 0 or val_dom_get's
// status.
int aggr_to_ddom(uint32_t dbcnum, CVID E_s, CVID vals, CID sdom, CID ddom, uint32_t sdtype, uint32_t ddtype, ELT n,
                 uint64_t* nulcnt, uint32_t* maxlen);

// Where a kernel's results go: the map E_s for a value-coded destination
// or none (nulls unwritten but for an explicit 0 every null_gap elements),
// else the value writer over vals. Results come in ascending element order.
class AggrOut {
 public:
  AggrOut(uint32_t dbcnum, CVID E_s, CVID vals, uint32_t ddtype, uint64_t ddbias, ELT n);
  ~AggrOut() { close(); }
  AggrOut(const AggrOut&) = delete;
  AggrOut& operator=(const AggrOut&) = delete;
  bool stored() const { return stored_; }
  // A count or rank: entity count + bias (col_card_put_qbd) or a decimal.
  int put_count(ELT k, UBINT count);
  // An entity of a map destination (0: null).
  void put_entity(ELT k, EID e);
  // A decimal result: converted to the entity (a dropped fraction is
  // accepted) or written as value k; a null or infinite one is -439.
  int put_number(ELT k, const CNUM* num);
  // An exact integer result: the entity the decimal route would give,
  // without the decimal where it fits.
  int put_integer(ELT k, __int128 v);
  // The entity of an exact integer result, when the map takes it as is.
  bool entity_of(__int128 v, EID* e) const;
  // Entities (0: null) for elements k .. k + n - 1 of a map destination.
  void put_run(ELT k, const MVAL* ents, UINT n);
  void put_null(ELT k);
  // The map's length becomes n; the longest value written.
  uint32_t close();
  ELT valued = 0;  // results that are not null

 private:
  bool stored_, open_ = false;
  uint64_t bias_;
  ELT n_, last_ = 0;
  CVID E_s_;
  CTXREG* ctx_ = nullptr;
  uint32_t maxlen_ = 0;
  CNUM num_[XCNUM_LEN];
  VALINFO vi_{};
};

// The decimal of an integer of up to 128 bits.
void int128_to_dec(CNUM* z, __int128 v);

// The numeric per-group work (one call of col_aggr_numeric or of a window's
// frames): the group's positions in the source EUV and its distinct values.
struct NUMACTX {
  uint32_t aggrop;  // 777-792
  uint32_t flags;   // power sums and moments wanted (stat_flags)
  uint64_t bias;
  uint32_t typef;   // 0 unsigned or plain, 1 signed, 2 decimals, 3 intervals
  uint64_t arysiz;  // groups shorter than this take the array path
  ELT grpbeg, grplen;
  CNUM numbuf[XCNUM_LEN];
  // The group's distinct values ascending and their counts (all 1 for the
  // DISTINCT codes); the per-value form fills them once for its one group.
  std::vector<ELT> Vary;
  std::vector<UBINT> Cary;
  std::vector<UINT> Cbuf;
  ELT nvals;
  bool pervalue;
  VID V_s, C_s, sel;  // the bit path's temporaries
  CTXREG *ctxEUV, *ctxVUV, *ctxLOV, *ctxSDV;
  CSTATS dom;  // the source domain's value store, when read
  VID VUV, LOV, SDV;
};
// A per-group kernel: 1 with the result in numbuf, 0 for null.
using NUMAFN = uint32_t (*)(NUMACTX* opctx);
// By aggrop - 777 and source form (unsigned, signed, decimal).
extern const NUMAFN numafns[16][3];
uint32_t col_aggr_uqbd_sumavg(NUMACTX* opctx);
uint32_t col_aggr_sqbd_sumavg(NUMACTX* opctx);
uint32_t col_aggr_ctml_sumavg(NUMACTX* opctx);
uint32_t col_aggr_interval_sumavg(NUMACTX* opctx);
uint32_t col_aggr_median(NUMACTX* opctx);
uint32_t col_aggr_statistic(NUMACTX* opctx);
// By aggrop - 782: power sums 1, 2, 4, 8; central moments 0x10, 0x20, 0x40.
extern const uint32_t stat_flags[10];
struct STATBUFS {
  CNUM o1buf[XCNUM_LEN], o2buf[XCNUM_LEN], o3buf[XCNUM_LEN], o4buf[XCNUM_LEN];
  CNUM numbuf[XCNUM_LEN];
};
// Adds cnt times the powers of sb->numbuf that flags select.
void col_aggr_stat_sums(STATBUFS* sb, ELT cnt, uint32_t flags);
// Sets up the context for a source of type sdtype (bias sdbias) read
// through the open EUV context (null: the per-value form) and, for a
// stored-value source, the value store of sdom (opened; numa_close).
void numa_open(NUMACTX* c, uint32_t dbcnum, uint32_t aggrop, uint32_t sdtype, uint64_t sdbias, CID sdom,
               CCTX ctxEUV);
void numa_close(NUMACTX* c);

// The work of one window function.
struct OLAPINFO {
  uint32_t dbcnum, olapop, stype, gtype, ddtype, sdtype;
  uint64_t ddbias, sdbias;
  uint32_t tilecnt, offset;
  EID defval;
  CWF wframe;
  CID grps, src, sdom, ddom;
  VID T_s, E_s, vals;
  uint64_t tupcnt, grpcnt, grpmax;
  uint32_t nullf, mutnum;
  VID grpO_s, grpT_s, grpP_s, grpEUV, grpESV, grpRUS;
  // A decimal source of 64-bit integers regrouped as entities: each
  // entity's value (running SUM and AVG only; else null).
  const DecInts* ints;
};
using OLAPFN = int (*)(OLAPINFO* oinfo, uint64_t* nulcnt, uint32_t* maxlen);
// By olapop - 1025.
extern const OLAPFN olapfns[16];
int col_olap_rank(OLAPINFO* oinfo, uint64_t* nulcnt, uint32_t* maxlen);
int col_olap_card(OLAPINFO* oinfo, uint64_t* nulcnt, uint32_t* maxlen);
int col_olap_minmax(OLAPINFO* oinfo, uint64_t* nulcnt, uint32_t* maxlen);
int col_olap_numeric(OLAPINFO* oinfo, uint64_t* nulcnt, uint32_t* maxlen);
int col_olap_laglead(OLAPINFO* oinfo, uint64_t* nulcnt, uint32_t* maxlen);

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
// Whether an integer SUM or AVG (op) of src reads it in tuple order
// against g's positions (AGGRINFO::bytuple): src without delta (merged 0),
// g with block starts and a position per grouped tuple; src's tuples
// outside the grouping are left out. A decimal source (DT_NUMSTR) also
// needs col_aggr_dec_ints.
bool col_aggr_by_tuple(uint32_t dbcnum, const GRPINFO& g, uint32_t op, uint32_t sdtype, CID src, CID merged);
// Whether an integer or decimal SUM or AVG (op) of src over one group (g
// LOGICAL) reads src's entity map in tuple order where the group holds its
// tuples (AGGRINFO::bytuple 3): src without delta (merged 0). A decimal
// source also needs col_aggr_dec_ints.
bool col_aggr_whole(uint32_t dbcnum, const GRPINFO& g, uint32_t op, uint32_t sdtype, CID src, CID merged);
// (*ints)[e] = the value of entity e of the decimal domain sdom, for
// the entities of src (a column of sdom with
// its inverted lists; 0 or another column: every entity of sdom), when
// they are at most `most`, none above 2 most + 64, and every one of their
// values is an integer within 64 bits; else false, ints empty. With
// fractions, values with digits after the point are taken too, each entry
// then its value times 100^ints->scale (the most base-100 digits after the
// point of any of them), where every such entry is within 64 bits; the
// sums of the entries are the exact sums in that unit. Called under
// the caller's lock of sdom and src before its hold changes either. The
// table of a permanent sdom (and src) is kept between calls, up to
// col_limits.kept_ints bytes of them, and given again while the stamps of
// what it was made from (col_stamps: sdom's meanings and src's changes, or
// sdom's changes) and the mount stay as they were.
bool col_aggr_dec_ints(uint32_t dbcnum, CID sdom, CID src, uint64_t most, DecInts* ints, bool fractions = false);
// Tests: the conversions col_aggr_dec_ints has made (not given from a kept table).
uint64_t col_aggr_dec_converts();
// An aggregation of an expression's values (AIV::delta and base 0):
// col_aggr_i's groupings, read in tuple order by the by-tuple and
// whole-map sums.
int col_aggr_expr_i(AIV* a, const ExprValues* ex);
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

// One aggregate of col_aggr_keyed_i: COUNT(*) 769, COUNT 772, FIRST 775
// into the source's own domain, or SUM 777 of an integer or decimal
// source; the codes' arguments and types as col_aggr takes them. E_s gets
// the results (entities of ddom), nullf whether one is null.
struct KEYAGGR {
  uint32_t aggrop, ddtype, sdtype;
  CID src, ddom, sdom;
  VID E_s;
  uint32_t nullf;
  // A SUM's values in place of src (0): an expression's.
  const ExprValues* ex = nullptr;
};
// The aggregates per group of the group build of key (a META column with
// lists or a function column, no delta; its null tuples the last group),
// read straight from the entity maps: the groups, results and failures
// col_aggr gives over that group column, without making it. Under the caller's locks. 1 when the
// route is not taken (nothing entered: the caller builds the group
// column), else 0 or the first failure; *grpcnt the groups.
int col_aggr_keyed_i(uint32_t dbcnum, CID key, KEYAGGR* ag, uint32_t n, uint64_t* grpcnt);
