// Parallel execution of the column layer: worker sessions, the pool of
// operation mutexes, partition columns, the many-column dispatcher and the
// row-partitioned operations over maps and selections. Internal to
// engine/cpu2 (the operators and calculations call it from the same folder).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/cpu2/cpuint.h"

struct VAL;
struct VALS;
struct CEX;

// Worker codes, a worker thread's result.
enum : uint32_t { WT_RAN = 1, WT_CONERR = 2, WT_MEMERR = 3 };
constexpr int COL_MPARTFAIL = -901;  // a partition or entry failed, or a worker could not work
constexpr int COL_LISTDELTA = -416;  // a list column is a delta
constexpr int COL_LISTBASE = -417;   // a list column has deltas
constexpr int COL_NOROWS = -805;
constexpr int COL_MANYROWS = -806;
constexpr CID COL_LISTEND = 0x7fffffffffffffff;
// Thread slots a parallel call leaves free for others.
constexpr UINT MPART_RESERVE = 16;
constexpr uint32_t MPART_MAXTHR = 16;

// The chunk columns of one call (temporary, empty, write-locked until
// filled), removed with the call: workers hand vectors made in their own
// sessions over through them.
struct Chunks {
  uint32_t db;
  std::vector<CID> ids;
  std::vector<int> rc;
  // rc has a slot per thread too: a refused start marks its own.
  Chunks(uint32_t dbcnum, size_t n, uint32_t thrcnt)
      : db(dbcnum), ids(n), rc(std::max<size_t>(n, thrcnt), COL_MPARTFAIL) {
    for (CID& id : ids) {
      id = col_create_i(db, OBJ_COLUMN, CT_EMPTY, 3);
      col_lockcol_i(db, id, LK_WRITE);
    }
  }
  ~Chunks() {
    for (CID id : ids) col_remove_i(db, id, OBJ_COLUMN);
  }
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
};

// The work order of a many-column operation (one per call, shared).
class LoadTurns;

struct CMO_DATA {
  uint32_t mutnum;
  uint32_t parnum;
  uint32_t thrcnt;
  uint32_t arysiz;
  uint64_t bufsiz;
  void* bufp;
  uint32_t* ndx;
  CID* dstary;
  CID* ddomary;
  CID* dselary;
  CID* srcary;
  CID* sdomary;
  CID* sselary;
  uint32_t* whatary;
  CEX** cexary;
  VAL** valary;
  VALS** valsary;
  LoadTurns* turns;  // a load's order over its domains, or null
  // Called after each entry, run or skipped (null: none).
  void (*ended)(CMO_DATA* cmo, uint32_t k);
};

struct CMO_IV {
  uint32_t dbcnum;
  CID dsts, ddoms, dsels, srcs, sdoms, ssels;
  uint64_t rows;
};

// The work order of a row-partitioned operation: a template, copied per
// worker with ndx its partition.
struct CMP_DATA {
  uint32_t mutnum;
  uint32_t parnum;
  uint32_t arysiz;
  uint32_t what;
  uint32_t ndx;
  uint32_t nullf;
  uint32_t* chunk;
  CID* dstary;
  int* rcary;
  void* infop;
  CID src1, src2, src3, src4;
  CID dom;
  uint32_t domop;
  uint32_t dtype;
};

using MPART_WT = void* (*)(void*);


// A temporary column of type ctype whose slots (CRV numbers) refer to a
// caller's vectors without copying, for workers to open; the references
// are cleared before the column goes.
class ShadowColumn {
 public:
  ShadowColumn(uint32_t db, uint32_t ctype, std::initializer_list<std::pair<UINT, VMREG*>> slots);
  ~ShadowColumn();
  ShadowColumn(const ShadowColumn&) = delete;
  ShadowColumn& operator=(const ShadowColumn&) = delete;
  CID id() const { return id_; }

 private:
  uint32_t db_;
  CID id_;
  UINT slots_[8] = {};
  uint32_t n_ = 0;
};

// ---- Thread counts ----
enum : uint32_t {
  MP_ENTITIES, MP_SELECT_T, MP_SELECT_V, MP_COMPARE, MP_VCOMPOSE, MP_MAP2BIT, MP_MINMAX, MP_EXPR, MP_AGGR, MP_REFINE,
  MP_LINEAR, MP_GROUP, MP_CONVERT
};
// Threads of a row-partitioned operation over rows members and vals values
// with mc the worker setting.
uint32_t col_mpart_thrcnt(uint32_t op, uint64_t rows, uint64_t vals, uint32_t mc);
// Parts of a grouped pass over rows tuples that gives each part its own
// table of slots entries, cleared before and merged after: MP_GROUP's
// count, at most one part per kPartTuplesPerSlot tuples a slot. Below that
// the tables cost more than the split saves (TPC-H SF 1 on four workers:
// 4 line items an order 0.91x of one worker, 15 a customer 1.03x, 30 a
// part 1.34x, 600 a supplier 1.75x).
constexpr uint64_t kPartTuplesPerSlot = 8;
uint32_t col_grouped_parts(uint64_t rows, uint64_t slots, uint32_t mc);
// Threads of a many-column operation over n entries (0 for none).
uint32_t col_multi_thrcnt(uint64_t n, uint32_t mc);

// ---- Operation mutexes (43 to 170) ----
// A free one marked busy, 0 when all 128 are busy.
uint32_t col_get_mutex();
void col_free_mutex(uint32_t mutnum);

// ---- Worker sessions ----
// A session for the calling worker thread linked to parnum (its deadline
// copied), or -106.
int col_worker_attach(uint32_t parnum);
// wt(order) handed to a pooled engine thread (engine/tst): the thread, or 0
// when the pool or the slots run short or the tests' start hook refuses
// (the caller does the work). Every worker, row-partitioned, many-column
// or a pass's, runs so: the thread outlives the call, its session does not.
UINT col_worker_start(MPART_WT wt, void* order);
// Waits for its end: its code, with dbcnum the current user again.
uint32_t col_worker_join(UINT thr, uint32_t dbcnum);
// In place of the join, for workers that only take what is left: true when
// wt had not begun and never will (no session was attached).
bool col_worker_cancel(UINT thr);
// body(db, part) for parts 0 to parts - 1: part 0 on the calling session
// dbcnum; the others taken in order by up to parts - 1 workers on sessions
// linked to it and, once part 0 is done, by the caller on dbcnum, so a
// worker that starts late or cannot attach leaves its parts to the others
// and the caller waits only for parts under way. A body reads objects by
// id on its session, under the caller's locks. Part 0's status, unless a
// later part's (in part order) is negative.
int col_run_parts(uint32_t dbcnum, uint32_t parts, const std::function<int(uint32_t db, uint32_t part)>& body);

// ---- Row-partitioned frame ----
// The frame of a row-partitioned worker: its session, the read lock on its
// partition (held by the generator until filled), the status in rcary;
// body(db, order, partition) answers the status.
template <class Body>
void* col_part_worker(void* p, const char* name, Body&& body) {
  auto* o = static_cast<CMP_DATA*>(p);
  printd(cor_debugary['C'] - 1, 'Z', 3, "%s(%p): enter\n", name, p);
  uint32_t code = WT_RAN;
  const int n = col_worker_attach(o->parnum);
  if (n < 0) {
    o->rcary[o->ndx] = COL_NOSESSION;
    code = WT_CONERR;
  } else {
    const uint32_t db = static_cast<uint32_t>(n);
    const CID part = o->dstary[o->ndx];
    int rc = col_lockcol_i(db, part, LK_READ);
    if (rc == 0) {
      rc = body(db, o, part);
      col_lockcol_i(db, part, LK_RELEASE);
    }
    o->rcary[o->ndx] = rc;
    col_detach();
  }
  printd(cor_debugary['C'] - 1, 'Z', 4, "%s(): return %u\n", name, code);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

// Starts thrcnt workers on copies of tmpl (orders: at least thrcnt); a
// worker that could not start has thr 0 and status -106.
void col_mpart_begop(MPART_WT wt, const CMP_DATA* tmpl, CMP_DATA* orders, UINT* thr, uint32_t thrcnt);
// Joins them: 0, or -901 when one could not attach, start or get memory.
int col_mpart_endop(const UINT* thr, uint32_t thrcnt, uint32_t dbcnum);
// Equal ranges of cnt ordinals (of sel's members when sel is given) into
// the partition columns, each emptied to etype and released as filled.
void col_mpart_gensel(const CID* dsts, CVID sel, uint64_t cnt, uint32_t etype, uint32_t thrcnt, uint32_t dbcnum);
// Groups of the values of src (ordinals, or entities of sel) of about equal
// tuple counts; partitions left over become type 19.
void col_mpart_valsel(const CID* dsts, CID src, CVID sel, uint64_t tupcnt, uint32_t etype, uint32_t thrcnt,
                      uint32_t dbcnum);

// ---- Many-column frame ----
// Runs the worker on the order's threads, then in the caller's thread when
// every worker failed (halving bufsiz after each memory failure).
void col_multi_op(MPART_WT wt, CMO_DATA* cmo);
// The loop each many-column worker runs: session, big buffer (bufmul 8:
// bufsiz x 8 bytes against col_alloc_max, 1: bufsiz itself, 0: none), then
// entries from the shared counter; entry answers each entry's status. With
// offer the buffer is only offered: an entry takes it where its route
// reads one (col_take_offered_buf), and the worker gives it back at its end.
uint32_t col_multi_wt(CMO_DATA* cmo, const char* name, uint32_t bufmul,
                      int (*entry)(uint32_t dbcnum, CMO_DATA* cmo, uint32_t k), bool offer = false);
// In a worker that offers its big buffer: lends it to session dbcnum now
// unless the session holds one already. Elsewhere nothing.
void col_take_offered_buf(uint32_t dbcnum);
// The ids of a list column in tuple order, ended by COL_LISTEND, on heap.
CID* col_copy_cids(uint32_t dbcnum, corblk** heap, CID list);
// The list column rewritten as the statuses: 0, or -901 when one is negative.
int col_copy_rcs(uint32_t dbcnum, CID list, const CID* rcs);
int col_validate_cid(uint32_t dbcnum, CID list);
int col_validate_mop(const CMO_IV* iv);

// ---- Row-partitioned operations ----
int col_entities_mpart(uint32_t dbcnum, CVID E_s, CID delta, CID base, CVID selT_s, uint32_t ctype);
// rusf 0: the split is over the tuples of selT_s, else over the values of
// selE_s.
int col_select_mpart(uint32_t dbcnum, CVID T_s, CID delta, CID base, CVID selT_s, CVID selE_s, uint32_t rusf);
int col_compare_mpart(uint32_t dbcnum, CVID T_s, CID s1delta, CID s1base, CID s2delta, CID s2base, CVID selT_s, CID dom,
                      uint32_t domtyp, uint32_t rusf, uint32_t domop);
int col_map2bit_mpart(uint32_t dbcnum, CVID E_s, CID src, CVID X_s);

// ---- Passes over a map's elements ----
// pass(db, slot, k, ctx, first, cnt) reads elements first .. first + cnt -
// 1 of the map through ctx (open on it) and answers a status; range k runs
// from cuts[k] to cuts[k + 1] - 1 (cuts ascending from 1); slot names the
// thread (0 the caller, 1 to workers the workers), whose ranges come in
// ascending order, so state kept per slot sees its elements in order.
// Workers worker
// sessions (contexts of their own) take the ranges in order from a shared
// count; the caller takes ranges too whenever the next range it waits for
// is not done (on map's own context), so a worker that cannot start or
// attach leaves nothing undone. done(k), when given, runs in the caller's
// session for each range in order once it and those before it are done
// (failed or not), between the making and the removal of the pass's own
// objects. The ranges' state is the pass's own (per k or per slot). The
// first non-zero status in range order, else 0.
using MapPass = std::function<int(uint32_t db, uint32_t slot, uint32_t k, CCTX ctx, ELT first, ELT cnt)>;
int col_map_pass(uint32_t dbcnum, CVID map, const std::vector<ELT>& cuts, uint32_t workers, const MapPass& pass,
                 const std::function<void(uint32_t k)>& done = {});
// The ranges of a pass over elements 1 to n: one thread for each per
// elements (0: col_limits.pass_elts; a pass streams its map at memory
// speed: a worker pays from about a million) up to the worker setting,
// split ranges a thread, each but the last a multiple of align elements
// long (fewer where n is short).
struct MapRanges {
  std::vector<ELT> cuts;
  uint32_t threads;
};
MapRanges col_map_ranges(ELT n, ELT align, uint32_t split, ELT per = 0);

// ---- Partitioned aggregation ----
// Threads, chunk counts (capped at 256, and uncapped) and the chunk limit
// in positions of an aggregation over rows tuples.
struct AggrChunking {
  uint32_t thrcnt, chunks;
  uint64_t uncapped, limit;
};
AggrChunking col_aggr_chunking(uint64_t rows, uint32_t mc);
// The same for the per-group route below the partitioned threshold
// (col_limits.aggr_parts): one thread while it stays alone.
AggrChunking col_aggr_chunking_parts(uint64_t rows, uint32_t mc);
// The group starts P_s (a one at each group's first position and one past
// the last) cut into chunks of whole groups: each chunk's first position,
// then the end marker. A chunk grows while it stays within limit
// positions (a longer group stands alone); the maxchunks-th chunk takes
// every group left. Empty for fewer than two ones.
std::vector<uint64_t> col_aggr_cuts(CVID P_s, uint64_t limit, uint32_t maxchunks);
// dst = maps 0 to n - 1 one after the other, each lent to use by maps(k,
// use) (not at all for none): under one block's worth of 8-byte elements
// (and within the sort buffer) through the session's sort buffer and one
// fill, else appended map by map.
using AggrMaps = std::function<void(size_t k, const std::function<void(CVID map)>& use)>;
void col_aggr_concat(uint32_t dbcnum, CVID dst, size_t n, const AggrMaps& maps);

// ---- Partitioned linearization ----
// The first list of each of thrcnt partitions of lists 1 to lists, then
// lists + 1: balanced by tuples with tups (each list's ones), else equal
// ranges, as col_refine_parts deals them, each beginning at a list that
// begins a group (grpESV); a partition left without lists begins where
// the next does.
std::vector<uint64_t> col_linear_ranges(CVID grpESV, uint64_t lists, uint32_t thrcnt,
                                        const std::vector<uint64_t>* tups = nullptr);

// ---- Partitioned refinement ----
// Groups 0..n-1 of a refinement dealt into thrcnt partitions: each one's
// first index, then n (a partition left without groups begins at n). With
// tups (each group's tuples) the groups are balanced by tuples: a
// partition closes past 90 % of tupcnt / thrcnt, or after the value limit
// (1 group when n is thrcnt, 6 when n is below 6 x thrcnt), the last takes
// the rest; without, equal numbers of groups. With cuttable a partition
// begins only at a group it marks (the start of a block).
std::vector<size_t> col_refine_parts(size_t n, const std::vector<uint64_t>* tups, uint64_t tupcnt, uint32_t thrcnt,
                                     const std::vector<bool>* cuttable);

// ---- Tests ----
// Replaces what the workers meet (null: nothing refused): attach answers
// non-zero to refuse the n-th attach, start to refuse the n-th thread
// start, bigbuf the elements a worker is left with of those it got.
struct MpartHooks {
  int (*attach)(uint32_t n);
  int (*start)(uint32_t n);
  uint64_t (*bigbuf)(uint64_t got);
};
void col_mpart_set_hooks(const MpartHooks* hooks);
// The many-column calls' view of the free big-buffer room (null: the
// vector manager's vec_bigbuf_avail).
void col_multi_set_avail(uint64_t (*avail)());
// Every divisor of the thread counts divided by scale (1: production).
void col_mpart_set_scale(uint64_t scale);
// A calling entry's partition threshold, divided by that scale.
uint64_t col_mpart_min(uint64_t threshold);
