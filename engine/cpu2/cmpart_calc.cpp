// The partitioned calculations: the aggregation (group starts cut into
// chunks of whole groups, dealt out to workers through a shared counter,
// each chunk's aggregate map concatenated in chunk order) and the
// linearization (lists split into ranges that begin at a group start, the
// partial orders appended, the group starts shifted to follow on), and the
// refinement (whole groups of the earlier grouping per partition, the
// refined lists appended in partition order).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cgroup.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/tst/terror.h"

const uint8_t partfns[24] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

#define MP_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'Z', level, __VA_ARGS__)

namespace {

constexpr uint32_t MAXCHUNKS = 256;

// The trace formats use %lu, and uint64_t need not be unsigned long on a platform, so 64-bit
// arguments go through this cast.
unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

// A null or atomic vector counts as an empty map, so map_length is asked only of a vector that
// really holds one.
ELT length_of(CVID map) { return map == nullptr || map->vtype == ATOMIC_TYPE ? 0 : map_length(map); }

// One chunk in the worker's session: its group starts become the private
// record's, the aggregate map goes back into the chunk column.
int aggr_chunk(uint32_t db, AGGRINFO* mine, CID chunk) {
  // A column that was never turned into CT_META_F carries no group starts; there is nothing to
  // aggregate and the status is 0.
  if (ctype_of(db, chunk) != CT_META_F) return 0;
  ColOpen cc(db, chunk, 0x15);
  // The private record keeps one vector for all the chunks it works on, so the starts of the
  // previous chunk go before this chunk's are moved in.
  vec_remove(mine->grpP_s, 2);
  vec_move(mine->grpP_s, cc.cs.NSV);
  const BITS ones = bit_ones(mine->grpP_s);
  // The last one is an end marker and no group of its own, so a chunk needs two ones to hold a
  // group.
  if (ones < 2) return 0;
  // The counts are those of the chunk, not of the whole operation: ones at 11, 14 and 20 give
  // tupcnt 9 (positions 11 to 19) and grpcnt 2.
  const POSN first = bit_index2(mine->grpP_s, 1), last = bit_final(mine->grpP_s);
  mine->tupcnt = last - first;
  mine->grpcnt = ones - 1;
  const int rc = col_aggr_ii(mine);
  vec_move_into(cc.cs.EUV, mine->E_s);
  // The null flag travels back in the chunk column as bit 1 of RSV; col_aggr_mpart only asks
  // whether RSV has any one.
  if (mine->nullf) {
    vec_remove(cc.cs.RSV, 2);
    vec_atomic(cc.cs.RSV, 0);
    bit_setclr(cc.cs.RSV, 1, 1);
  }
  return rc;
}

// Takes chunk numbers from the shared counter until none are left, so a worker that meets small
// chunks simply takes more of them. A worker without a session takes no chunk and reports
// WT_CONERR.
void* aggr_wt(void* p) {
  auto* o = static_cast<CMP_DATA*>(p);
  MP_TRACE(3, "col_aggr_mpart_wt(%p): enter\n", p);
  uint32_t code = WT_RAN;
  const int n = col_worker_attach(o->parnum);
  if (n < 0) {
    code = WT_CONERR;
  } else {
    const uint32_t db = static_cast<uint32_t>(n);
    const auto* ai = static_cast<const AGGRINFO*>(o->infop);
    // Division by zero is handled as the calling session handles it.
    cdata.sesstbl[db].load()->dbz_err = cdata.sesstbl[o->parnum].load()->dbz_err;
    {
      ColOpen g(db, ai->grps);
      ColTemp E(db), P(db);
      // Each worker aggregates through its own copy of the order, with the vectors replaced by
      // ones of its own session. Only what the copied pointers still refer to, such as turn, stays
      // shared between workers.
      AGGRINFO mine = *ai;
      mine.dbcnum = db;
      mine.E_s = E;
      mine.grpP_s = P;
      mine.grpEUV = g.cs.EUV;
      mine.grpRUS = g.cs.RUS;
      mine.grpO_s = nullptr;
      mine.grpESV = nullptr;
      mine.grpT_s = nullptr;
      // The template has a single mutnum, which guards the chunk counter, so the second mutex,
      // meant for the aggregation itself, arrives in what.
      mine.mutnum = o->what;
      for (;;) {
        uint32_t k;
        {
          // The mutex covers only reading and raising the counter; the aggregation runs outside
          // it. The counter stops at arysiz, however many workers come to look.
          CorMutexGuard guard(o->mutnum);
          k = *o->chunk;
          if (k < o->arysiz) *o->chunk = k + 1;
        }
        if (k >= o->arysiz) break;
        const CID chunk = o->dstary[k];
        // Workers start before the chunks are filled. The caller holds each chunk's write lock
        // until its starts are in, so this read lock is where a worker waits for its input.
        int rc = col_lockcol_i(db, chunk, LK_READ);
        if (rc == 0) {
          o->rcary[k] = 0;
          // The copy is reused from chunk to chunk, and a null flag left from an earlier one would
          // otherwise be reported for this chunk as well.
          mine.nullf = 0;
          mine.turnk = k;
          rc = aggr_chunk(db, &mine, chunk);
          col_lockcol_i(db, chunk, LK_RELEASE);
        }
        // Reached for a chunk that could not be locked or aggregated too, so a failed chunk also
        // gives up its place in the order.
        if (mine.turn) mine.turn->done(k);
        o->rcary[k] = rc;
      }
    }
    // The block above has ended by now, so the opened column and the temporaries are gone before
    // the session they belong to is detached.
    col_detach();
  }
  MP_TRACE(4, "col_aggr_mpart_wt(): return %u\n", code);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

// The positions a..b as a bit vector.
void range_of(CVID dst, POSN a, POSN b) {
  vec_remove(dst, 2);
  vec_atomic(dst, 0);
  // Both ends are included: a = 11 and b = 20 set 10 bits. b must not be below a.
  bit_mask(dst, a, b - a + 1);
}

}  // namespace

AggrChunking col_aggr_chunking(uint64_t rows, uint32_t mc) {
  AggrChunking c{};
  c.thrcnt = col_mpart_thrcnt(MP_AGGR, rows, 0, mc);
  // One chunk for each 2^25 tuples at scale 1, plus one. With 100,000,000 rows that is 2 + 1 = 3
  // chunks, and the limit below becomes 33,333,334 x 120 / 100 = 40,000,000 positions. The added
  // one also keeps the division by chunks defined for zero rows.
  c.uncapped = rows / col_mpart_min(uint64_t{1} << 25) + 1;
  c.chunks = static_cast<uint32_t>(std::min<uint64_t>(c.uncapped, MAXCHUNKS));
  // The limit lies a fifth above the average, which leaves room for groups that do not end exactly
  // at it.
  c.limit = (rows / c.chunks + 1) * 120 / 100;
  return c;
}

AggrChunking col_aggr_chunking_parts(uint64_t rows, uint32_t mc) {
  AggrChunking c{};
  const uint64_t per = std::max<uint64_t>(1, col_limits.aggr_parts / 2);
  // One thread for each half of the threshold, plus one: with an even threshold, rows of twice its
  // size and mc 8 give 5 threads and 20 chunks. mc must be at least 1 here, since the limit is
  // divided by a chunk count made from thrcnt.
  c.thrcnt = static_cast<uint32_t>(std::min<uint64_t>({rows / per + 1, mc, MPART_MAXTHR}));
  if (rows < col_limits.aggr_parts) c.thrcnt = 1;
  // Four chunks a thread let the shared counter even out chunks of unequal cost. With at most
  // MPART_MAXTHR threads this gives 64 at most, below MAXCHUNKS, so no cap is needed.
  c.uncapped = 4 * uint64_t{c.thrcnt};
  c.chunks = static_cast<uint32_t>(c.uncapped);
  c.limit = (rows / c.chunks + 1) * 120 / 100;
  return c;
}

std::vector<uint64_t> col_aggr_cuts(CVID P_s, uint64_t limit, uint32_t maxchunks) {
  std::vector<uint64_t> cuts;
  if (P_s == nullptr) return cuts;
  const BITS ones = bit_ones(P_s);
  if (ones < 2) return cuts;
  // From each cut d on, the chunk takes the groups that begin within limit
  // positions (rank and select, not a walk over every start): it ends at
  // the last such start, or, when the group at d is longer than limit,
  // at that group's end.
  const POSN end = bit_final(P_s);
  POSN d = bit_index2(P_s, 1);
  cuts.push_back(d);
  // With starts 1, 4 and 10, a group at 30, the end marker 35 and limit 10, the cut at 1 reaches
  // 11 and moves to 10; the group at 10 is longer than the limit, so the next cut is its end, 30;
  // from there all ones are within reach. The result is 1, 10, 30, 35. Each round moves to a later
  // start, so the loop ends.
  while (cuts.size() < maxchunks) {
    const BITS within = bit_count2(P_s, std::min<POSN>(d + limit, end));
    // Every remaining one, the end marker included, is within reach, so the open chunk takes the
    // rest.
    if (within >= ones) break;
    const POSN last = bit_index2(P_s, within), next = bit_index2(P_s, within + 1);
    if (last != d) {
      d = last;
    } else {
      if (next == end) break;
      d = next;
    }
    cuts.push_back(d);
  }
  if (cuts.back() != end) cuts.push_back(end);
  return cuts;
}

void col_aggr_concat(uint32_t dbcnum, CVID dst, size_t n, const AggrMaps& maps) {
  ELT total = 0;
  // The lengths are summed first, so maps is called twice for each k and must lend the same map
  // both times.
  for (size_t k = 0; k < n; k++) maps(k, [&](CVID m) { total += length_of(m); });
  UINT sorts = 0;
  auto* buf = static_cast<UBINT*>(vec_sortbuf(dbcnum, &sorts));
  ColTemp M(dbcnum);
  // A total of zero takes the other branch, which leaves an empty map in dst.
  if (total != 0 && total < vec_maxlen(dst, 8) && total <= sorts && buf != nullptr) {
    ELT at = 0;
    for (size_t k = 0; k < n; k++)
      maps(k, [&](CVID m) {
        const ELT len = length_of(m);
        if (len == 0) return;
        // The buffer serves as input and output: it is first filled with the ordinals 1 to len,
        // which the read then replaces with the map's elements at those ordinals.
        for (ELT i = 0; i < len; i++) buf[at + i] = i + 1;
        CCTX c = m->ctxreg;
        mreg_open(c);
        mreg_get_multi_u8(c, buf + at, static_cast<UINT>(len));
        mreg_close(c);
        at += len;
      });
    map_create(M, total, 4);
    CCTX c = static_cast<VID>(M)->ctxreg;
    mreg_open(c);
    mreg_fill_u8(c, 1, buf, static_cast<UINT>(total));
    mreg_close(c);
  } else {
    map_create(M, 0, 1);
    for (size_t k = 0; k < n; k++)
      maps(k, [&](CVID m) {
        if (length_of(m)) map_concat(M, m, 0);
      });
  }
  // dst is replaced only here, after all the maps have been read.
  vec_move_into(dst, M);
}

// Answers 0 with E_s and nullf set from all chunks, or COL_MPARTFAIL without writing either here,
// which leaves the caller free to do the work serially.
int col_aggr_mpart(AGGRINFO* ai) {
  const uint32_t db = ai->dbcnum;
  MP_TRACE(3, "col_aggr_mpart(%p): enter: tupcnt: %lu grpcnt: %lu\n", static_cast<void*>(ai), ul(ai->tupcnt),
           ul(ai->grpcnt));
  const uint32_t mc = std::max<uint32_t>(1, cdata.mop_cnt);
  const AggrChunking ch = ai->tupcnt < col_mpart_min(col_limits.aggr_mpart) ? col_aggr_chunking_parts(ai->tupcnt, mc)
                                                                            : col_aggr_chunking(ai->tupcnt, mc);
  MP_TRACE(6, "col_aggr_mpart(): rows: %lu thrcnt: %u chunks: %u(%u)\n", ul(ai->tupcnt), ch.thrcnt, ch.chunks,
           static_cast<uint32_t>(std::min<uint64_t>(ch.uncapped, ~0u)));
  // The cap passed is MAXCHUNKS, not the planned ch.chunks: groups of uneven size can need more
  // chunks than planned to stay within the limit.
  const std::vector<uint64_t> cuts = col_aggr_cuts(ai->grpP_s, ch.limit, MAXCHUNKS);
  int rc = COL_MPARTFAIL;
  if (cuts.size() >= 2) {
    Chunks chunks(db, cuts.size() - 1, ch.thrcnt);
    const uint32_t m1 = col_get_mutex();
    // The second mutex is asked for only when the first was granted, so a zero m2 covers both
    // failures and only m1 may need freeing.
    const uint32_t m2 = m1 ? col_get_mutex() : 0;
    if (m2 == 0) {
      MP_TRACE(4, "col_aggr_mpart(): no operation mutex\n");
      if (m1) col_free_mutex(m1);
      for (CID id : chunks.ids) col_lockcol_i(db, id, LK_RELEASE);
    } else {
      uint32_t counter = 0;
      // Value-coded destinations number entities by value; the others by
      // arrival.
      AggrEnterTurn turn;
      const bool ordered = ai->ddtype != DT_NATURAL && ai->ddtype != DT_INTEGER;
      ai->turn = ordered ? &turn : nullptr;
      CMP_DATA t{};
      t.parnum = db;
      t.mutnum = m1;
      t.what = m2;
      t.chunk = &counter;
      t.arysiz = static_cast<uint32_t>(chunks.ids.size());
      t.dstary = chunks.ids.data();
      t.rcary = chunks.rc.data();
      t.infop = ai;
      std::vector<CMP_DATA> orders(ch.thrcnt);
      std::vector<UINT> thr(ch.thrcnt);
      // The orders point at the counter, the chunk lists and turn, all local to this call; they
      // must stay in place until col_mpart_endop has joined the workers.
      col_mpart_begop(aggr_wt, &t, orders.data(), thr.data(), ch.thrcnt);
      ColTemp sel(db);
      for (size_t k = 0; k + 1 < cuts.size(); k++) {
        col_empty_i(db, chunks.ids[k], CT_META_F);
        {
          ColOpen cc(db, chunks.ids[k], 0x10);
          // The range includes the next cut, so that one is in both chunks: as end marker of this
          // chunk and as first group start of the next. Without it the last group of the chunk
          // would have no end.
          range_of(sel, cuts[k], cuts[k + 1]);
          vec_remove(cc.cs.NSV, 2);
          bit_boolop(cc.cs.NSV, ai->grpP_s, sel, BOOL_AND);
        }
        // Each chunk is released as soon as it is filled, so a worker can begin on it while the
        // caller builds the next.
        col_lockcol_i(db, chunks.ids[k], LK_RELEASE);
      }
      rc = col_mpart_endop(thr.data(), ch.thrcnt, db);
      ai->turn = nullptr;  // a serial fallback enters at once
      col_free_mutex(m2);
      col_free_mutex(m1);
      // Chunks presets the statuses to COL_MPARTFAIL, and a single non-zero one, positive or
      // negative, rejects the whole result.
      for (size_t k = 0; k < chunks.rc.size(); k++)
        if (chunks.rc[k] != 0) {
          MP_TRACE(4, "col_aggr_mpart(): ndx: %u trc: %d\n", static_cast<uint32_t>(k), chunks.rc[k]);
          rc = COL_MPARTFAIL;
        }
      if (rc == 0) {
        uint32_t nullf = 0;
        // Chunk order is group order, whichever worker finished first, so the aggregates line up
        // with the groups.
        col_aggr_concat(db, ai->E_s, chunks.ids.size(), [&](size_t k, const std::function<void(CVID)>& use) {
          if (ctype_of(db, chunks.ids[k]) == CT_EMPTY) return;
          ColOpen cc(db, chunks.ids[k], 0x05);
          // The lender runs twice for each chunk, so it may only set the flag, not count with it.
          if (bit_ones(cc.cs.RSV) != 0) nullf = 1;
          use(cc.cs.EUV);
        });
        ai->nullf = nullf;
      } else {
        rc = COL_MPARTFAIL;
      }
    }
  }
  MP_TRACE(4, "col_aggr_mpart(): return %d\n", rc);
  return rc;
}

namespace {

// Linearizes one range of lists against the shared source column. The three results go back in the
// partition column and the return value in the partition's slot of res.
void* linear_wt(void* p) {
  return col_part_worker(p, "col_linear_mpart_wt", [](uint32_t db, CMP_DATA* o, CID part) {
    auto* res = static_cast<int64_t*>(o->infop);
    res[o->ndx] = 0;
    if (ctype_of(db, part) != CT_META_G) return 0;
    ColOpen sc(db, o->src1, 0x0A);
    ColOpen pc(db, part, 0x35);
    ColTemp P(db), O(db), E(db);
    map_create(O, 0, 4);
    map_create(E, 0, 4);
    const int64_t r = col_linearize_ii(P, O, E, sc.cs.ESV, sc.cs.RUS, pc.cs.RSV, o->what);
    res[o->ndx] = r;
    // Only a negative result becomes the status. A positive one stays in res alone, because the
    // caller treats any non-zero status as a failure.
    if (r < 0) return static_cast<int>(r);
    // A result not asked for stays the partition's empty one.
    if (static_cast<VID>(P)->vtype != ATOMIC_TYPE) vec_move_into(pc.cs.NSV, P);
    if (static_cast<VID>(E)->vtype != ATOMIC_TYPE) vec_move_into(pc.cs.EUV, E);
    if (static_cast<VID>(O)->vtype != ATOMIC_TYPE) vec_move_into(pc.cs.VSV, O);
    return 0;
  });
}

}  // namespace

std::vector<uint64_t> col_linear_ranges(CVID grpESV, uint64_t lists, uint32_t thrcnt, const std::vector<uint64_t>* tups) {
  // A partition begins at a group start, so no group is split.
  std::vector<uint64_t> firsts;
  if (tups != nullptr) {
    std::vector<bool> starts(lists);
    uint64_t total = 0;
    for (uint64_t k = 1; k <= lists; k++) {
      starts[k - 1] = bit_pos2cnt(grpESV, k) != 0;
      total += (*tups)[k - 1];
    }
    // col_refine_parts counts from 0 and lists count from 1, hence f + 1; its closing n becomes
    // lists + 1.
    for (size_t f : col_refine_parts(lists, tups, total, std::max<uint32_t>(1, thrcnt), &starts)) firsts.push_back(f + 1);
    return firsts;
  }
  // With 10 lists, 3 threads and groups starting at 1, 6 and 8, the even starts 1, 4 and 7 move up
  // to the next group start, giving 1, 6, 8 and the closing 11.
  const uint64_t len = lists / std::max<uint32_t>(1, thrcnt);
  for (uint32_t i = 0; i < thrcnt; i++) {
    uint64_t f = uint64_t{i} * len + 1;
    if (i > 0) {
      const BITS before = bit_count2(grpESV, f - 1);
      // With no group start at or after f, the partition begins past the last list and is empty.
      f = before < bit_ones(grpESV) ? bit_index2(grpESV, before + 1) : lists + 1;
      f = std::max<uint64_t>(f, firsts.back());
    }
    firsts.push_back(std::min<uint64_t>(f, lists + 1));
  }
  firsts.push_back(lists + 1);
  return firsts;
}

// Answers the largest result of the partitions, or COL_MPARTFAIL with the three destinations not
// yet written.
int col_linear_mpart(CVID P_s, CVID O_s, CVID EUV, CVID grpESV, CVID grpRUS, CVID sel, uint32_t what) {
  const uint32_t db = grpRUS->dbcnum;
  MP_TRACE(3, "col_linear_mpart(%u %u %u %lu %lu %lu %u): enter\n", P_s->regnum, O_s->regnum, EUV->regnum,
           ul(grpESV->regnum), ul(grpRUS->regnum), ul(sel ? sel->regnum : 0), what);
  int64_t rc = COL_MPARTFAIL;
  // Only whole list sets, whose first list begins a group, are split.
  const ELT lists = c_length(grpRUS);
  if (sel == nullptr && lists > 1 && bit_pos2cnt(grpESV, 1) == 1) {
    uint64_t rows = 0;
    // Up to 2^28 lists the tuple count is only estimated, at 1024 a list (1000 lists count as
    // 1,024,000), which saves visiting each list; it serves only to choose the thread count.
    if (lists > (uint64_t{1} << 28))
      for (ELT k = 1; k <= lists; k++) {
        VID l = vec_get(grpRUS, k);
        rows += set_ones(l);
        vec_free(l);
      }
    else
      rows = uint64_t{1024} * lists;
    const uint32_t thrcnt = col_mpart_thrcnt(MP_LINEAR, rows, lists, std::max<uint32_t>(1, cdata.mop_cnt));
    MP_TRACE(6, "col_linear_mpart(): rows: %lu vals: %lu thrcnt: %u\n", ul(rows), ul(lists), thrcnt);
    // Up to 512 lists the partitions hold about equal tuple counts, else
    // equal numbers of lists.
    std::vector<uint64_t> tups;
    if (lists <= 512)
      for (ELT k = 1; k <= lists; k++) {
        VID l = vec_get(grpRUS, k);
        tups.push_back(set_ones(l));
        vec_free(l);
      }
    const std::vector<uint64_t> firsts = col_linear_ranges(grpESV, lists, thrcnt, lists <= 512 ? &tups : nullptr);
    ShadowColumn src(db, CT_META_I, {{CRV_ESV, grpESV}, {CRV_RUS, grpRUS}});
    Chunks parts(db, thrcnt, thrcnt);
    int64_t res[MPART_MAXTHR] = {};
    CMP_DATA t{};
    t.parnum = db;
    t.what = what;
    t.src1 = src.id();
    t.dstary = parts.ids.data();
    t.rcary = parts.rc.data();
    t.infop = res;
    std::vector<CMP_DATA> orders(thrcnt);
    std::vector<UINT> thr(thrcnt);
    col_mpart_begop(linear_wt, &t, orders.data(), thr.data(), thrcnt);
    for (uint32_t i = 0; i < thrcnt; i++) {
      // A partition without lists keeps its empty type but is still unlocked below; otherwise its
      // worker would wait for the lock and the join for the worker.
      if (firsts[i + 1] > firsts[i]) {
        col_empty_i(db, parts.ids[i], CT_META_G);
        ColOpen pc(db, parts.ids[i], 0x01);
        range_of(pc.cs.RSV, firsts[i], firsts[i + 1] - 1);
      }
      col_lockcol_i(db, parts.ids[i], LK_RELEASE);
    }
    rc = col_mpart_endop(thr.data(), thrcnt, db);
    for (uint32_t i = 0; i < thrcnt; i++)
      if (parts.rc[i] != 0) {
        MP_TRACE(4, "col_linear_mpart(): ndx: %u trc: %d\n", i, parts.rc[i]);
        rc = COL_MPARTFAIL;
      }
    if (rc == 0) {
      ColTemp Pacc(db), O(db), E(db);
      map_create(O, 0, 1);
      map_create(E, 0, 1);
      const bool wantO = (what & (0x04 | 0x80)) != 0, wantE = (what & (0x08 | 0x10 | 0x80)) != 0;
      // h is the position of the last end marker so far, 0 before the first partition with starts.
      POSN h = 0;
      for (uint32_t i = 0; i < thrcnt; i++) {
        if (ctype_of(db, parts.ids[i]) != CT_META_G) continue;
        ColOpen pc(db, parts.ids[i], 0x35);
        if (wantO && length_of(pc.cs.VSV)) map_concat(O, pc.cs.VSV, 0);
        if (wantE && length_of(pc.cs.EUV)) map_concat(E, pc.cs.EUV, 0);
        if (bit_ones(pc.cs.NSV) != 0) {
          // This partition's starts continue at the previous end marker.
          if (h > 1) bit_insert_00s(pc.cs.NSV, 1, h - 1);
          h = bit_final(pc.cs.NSV);
          bit_boolop(Pacc, Pacc, pc.cs.NSV, BOOL_OR);
        }
        rc = std::max(rc, res[i]);
      }
      vec_move_into(P_s, Pacc);
      vec_move_into(O_s, O);
      vec_move_into(EUV, E);
    }
  }
  MP_TRACE(4, "col_linear_mpart(): return %ld\n", static_cast<long>(rc));
  return static_cast<int>(rc);
}

// ---- Partitioned refinement ----

std::vector<size_t> col_refine_parts(size_t n, const std::vector<uint64_t>* tups, uint64_t tupcnt, uint32_t thrcnt,
                                     const std::vector<bool>* cuttable) {
  thrcnt = std::max<uint32_t>(1, thrcnt);
  auto may_cut = [&](size_t j) { return cuttable == nullptr || (*cuttable)[j]; };
  std::vector<size_t> firsts{0};
  if (tups != nullptr) {
    // Whole groups of about equal tuple counts: a partition closes past
    // 90 % of the average, or at the value limit, the last takes the rest.
    const size_t limit = n == thrcnt ? 1 : n < size_t{6} * thrcnt ? 6 : ~size_t{0};
    // The average is rounded down first: 1000 tuples on 3 threads give 333 and then 299. Groups of
    // 200, 150, 400, 100 and 150 tuples are then dealt as 0, 2, 3 and the closing 5.
    const uint64_t psize = tupcnt / thrcnt * 90 / 100;
    uint64_t total = 0;
    size_t cnt = 0;
    bool due = false;
    for (size_t j = 0; j < n; j++) {
      // A cut waits for the next group it may stand before.
      if (due && may_cut(j)) {
        firsts.push_back(j);
        total = 0;
        cnt = 0;
        due = false;
      }
      total += (*tups)[j];
      cnt++;
      // The cut is only noted here and made at a later group, so closing on the last group opens
      // no empty partition. Once thrcnt partitions are open no more cuts are noted.
      if ((total > psize || cnt >= limit) && firsts.size() < thrcnt) due = true;
    }
  } else {
    const size_t len = n / thrcnt;
    for (uint32_t i = 1; i < thrcnt; i++) {
      // Moving on to a permitted group may have carried the previous start beyond i x len; the
      // maximum keeps the starts ascending.
      size_t f = std::max(size_t{i} * len, firsts.back());
      while (f < n && !may_cut(f)) f++;
      firsts.push_back(std::min(f, n));
    }
  }
  while (firsts.size() < thrcnt) firsts.push_back(n);
  // The result has thrcnt + 1 entries, so partition i can be read as firsts[i] up to but not
  // including firsts[i + 1].
  firsts.push_back(n);
  return firsts;
}

namespace {

// The refinement's parameters for its workers, with which of the entity
// column's vectors the caller had (a missing one stays missing).
struct REFINFO {
  uint32_t allf;
  uint32_t unkf;
  // The thread count, which refine_wt hands on in the type field of its TCOLINFO.
  uint32_t thrs;
  uint64_t lim;
  uint64_t tcnt;
  uint64_t gcnt;
  uint32_t minor;  // a minor column is given
  uint32_t has;    // 1 RSV, 2 NSV, 4 EUV, 8 RUS of the entity column
};

constexpr uint32_t HAS_RSV = 1, HAS_NSV = 2, HAS_EUV = 4, HAS_RUS = 8;

// The counterpart of length_of for a vector of lists: null or atomic counts as none.
ELT lists_of(CVID rus) { return rus == nullptr || rus->vtype == ATOMIC_TYPE ? 0 : c_length(rus); }

void* refine_wt(void* p) {
  return col_part_worker(p, "col_refine_mpart_wt", [](uint32_t db, CMP_DATA* o, CID part) {
    if (ctype_of(db, part) != CT_META) return 0;
    const auto* ri = static_cast<const REFINFO*>(o->infop);
    ColOpen pc(db, part, 0x0D);
    if (bit_ones(pc.cs.RSV) == 0) return 0;
    ColOpen tc(db, o->src1, 0x0B);
    // A missing entity map is an empty slot, which a column of its type
    // may not be opened with.
    ColOpen ec(db, o->src2, (ri->has & HAS_EUV) ? 0x1D : 0x19);
    TCOLINFO t{};
    t.allf = ri->allf;
    t.type = ri->thrs;
    t.what = o->what;
    t.grplim = ri->lim;
    // These two counts are those of the whole refinement, not of the partition, which is described
    // only by its RSV.
    t.tupcnt = ri->tcnt;
    t.grpcnt = ri->gcnt;
    t.ESV = tc.cs.ESV;
    t.RUS = tc.cs.RUS;
    t.T_s = tc.cs.RSV;
    ECOLINFO e{};
    e.unkf = ri->unkf;
    // A vector the caller lacked is passed as null, not as the empty slot of the shadow column, so
    // the refinement can tell missing from empty.
    e.RSV = (ri->has & HAS_RSV) ? ec.cs.RSV : nullptr;
    e.N_s = (ri->has & HAS_NSV) ? ec.cs.NSV : nullptr;
    e.EUV = (ri->has & HAS_EUV) ? ec.cs.EUV : nullptr;
    e.RUS = (ri->has & HAS_RUS) ? ec.cs.RUS : nullptr;
    ColTemp R(db), P(db);
    vec_remove(R, 0);
    c_create(R, 0);
    vec_remove(P, 0);
    map_create(P, 0, 8);
    const int rc = col_refine_i(R, P, &t, ri->minor ? &e : nullptr, tc.cs.RSV, pc.cs.RSV);
    if (rc < 0) return rc;
    if (o->what == 102) vec_move_into(pc.cs.EUV, P);
    vec_move_into(pc.cs.RUS, R);
    // A positive status is handed back as well, and col_refine_mpart gives up the partitioned
    // result for it just as for a negative one.
    return rc;
  });
}

int col_refine_mpart(CVID RUS, CVID P_s, const TCOLINFO* rt, const ECOLINFO* re, CID tcol, CID ecol, CVID majE_s,
                     uint32_t has) {
  const uint32_t db = RUS->dbcnum;
  MP_TRACE(3, "col_refine_mpart(%u %u %p %p %lu %lu %u): enter\n", RUS->regnum, P_s->regnum,
           static_cast<const void*>(rt), static_cast<const void*>(re), ul(tcol), ul(ecol), majE_s->regnum);
  const uint32_t thrcnt = col_mpart_thrcnt(MP_REFINE, rt->tupcnt, rt->grpcnt, std::max<uint32_t>(1, cdata.mop_cnt));
  MP_TRACE(6, "col_refine_mpart(): rows: %lu vals: %lu thrcnt: %u grplim: %lu\n", ul(rt->tupcnt), ul(rt->grpcnt),
           thrcnt, ul(rt->grplim));
  int rc = COL_MPARTFAIL;
  // The ones of majE_s are the groups to refine. The partitions index this list, so firsts holds
  // places in ords and not group numbers.
  const std::vector<MVAL> ords = map_values_of_bits(majE_s);
  if (thrcnt == 0 || ords.empty()) {
    MP_TRACE(4, "col_refine_mpart(): return %d\n", rc);
    return rc;
  }
  // Blocks stay whole: a partition starts only at a group that begins one.
  std::vector<bool> cuttable;
  const bool blocks = rt->what == 102 && rt->ESV != nullptr;
  if (blocks)
    for (MVAL k : ords) cuttable.push_back(bit_pos2cnt(rt->ESV, k) != 0);
  std::vector<uint64_t> tups;
  // Visiting each list to count its tuples is done for up to 512 groups; beyond that the groups
  // are dealt by number.
  if (ords.size() <= 512)
    for (MVAL k : ords) {
      VID l = vec_get(rt->RUS, k);
      tups.push_back(set_ones(l));
      vec_free(l);
    }
  const std::vector<size_t> firsts = col_refine_parts(ords.size(), ords.size() <= 512 ? &tups : nullptr, rt->tupcnt,
                                                      thrcnt, blocks ? &cuttable : nullptr);
  REFINFO ri{};
  ri.allf = 0;
  ri.unkf = re != nullptr ? re->unkf : 0;
  ri.thrs = thrcnt;
  ri.lim = rt->grplim;
  ri.tcnt = rt->tupcnt;
  ri.gcnt = rt->grpcnt;
  ri.minor = re != nullptr ? 1 : 0;
  ri.has = has;
  Chunks parts(db, thrcnt, thrcnt);
  CMP_DATA t{};
  t.parnum = db;
  t.what = rt->what;
  t.src1 = tcol;
  t.src2 = ecol;
  t.dstary = parts.ids.data();
  t.rcary = parts.rc.data();
  t.infop = &ri;
  std::vector<CMP_DATA> orders(thrcnt);
  std::vector<UINT> thr(thrcnt);
  col_mpart_begop(refine_wt, &t, orders.data(), thr.data(), thrcnt);
  for (uint32_t i = 0; i < thrcnt; i++) {
    if (firsts[i + 1] > firsts[i]) {
      col_empty_i(db, parts.ids[i], CT_META);
      ColOpen pc(db, parts.ids[i], 0x01);
      const std::vector<BITS> mine(ords.begin() + static_cast<ptrdiff_t>(firsts[i]),
                                   ords.begin() + static_cast<ptrdiff_t>(firsts[i + 1]));
      vec_remove(pc.cs.RSV, 2);
      vec_atomic(pc.cs.RSV, 0);
      // The partition's group numbers become a bit vector, the selection that the worker passes to
      // the refinement.
      cast_int2bit(pc.cs.RSV, mine.data(), static_cast<UINT>(mine.size()), 0);
    }
    col_lockcol_i(db, parts.ids[i], LK_RELEASE);
  }
  rc = col_mpart_endop(thr.data(), thrcnt, db);
  for (uint32_t i = 0; i < thrcnt; i++)
    if (parts.rc[i] != 0) {
      MP_TRACE(4, "col_refine_mpart(): ndx: %u trc: %d\n", i, parts.rc[i]);
      rc = COL_MPARTFAIL;
    }
  if (rc == 0) {
    // Each partition's lists follow the previous one's; its block starts
    // are raised by the groups before it.
    ColTemp R(db), P(db);
    vec_remove(R, 0);
    c_create(R, 0);
    map_create(P, 0, 1);
    ELT made = 0;
    for (uint32_t i = 0; i < thrcnt; i++) {
      if (ctype_of(db, parts.ids[i]) != CT_META) continue;
      ColOpen pc(db, parts.ids[i], 0x0D);
      if (bit_ones(pc.cs.RSV) == 0) continue;
      const ELT n = lists_of(pc.cs.RUS);
      // made still excludes this partition here. If 5 lists came before it, a block start of 1
      // becomes 6, which is where its first list is placed below.
      if (rt->what == 102 && length_of(pc.cs.EUV) != 0) map_concat(P, pc.cs.EUV, made);
      if (n == 0) continue;
      insertelt(R, made + 1, n);
      // Vectors can change owner as a range only within one pool; otherwise each list is copied
      // and both handles are freed.
      if (pc.cs.RUS->pool == static_cast<VID>(R)->pool) {
        vec_move_range(R, pc.cs.RUS, made + 1, 1, n);
      } else {
        for (ELT k = 1; k <= n; k++) {
          VID from = vec_get(pc.cs.RUS, k), to = vec_get(R, made + k);
          vec_copy(to, from);
          vec_free(to);
          vec_free(from);
        }
      }
      made += n;
    }
    vec_move_into(RUS, R);
    if (rt->what == 102) vec_move_into(P_s, P);
  }
  MP_TRACE(4, "col_refine_mpart(): return %d\n", rc);
  return rc;
}

}  // namespace

int col_multi_refine(CVID RUS, CVID P_s, TCOLINFO* rt, ECOLINFO* re, CVID T_s, CVID E_s) {
  const uint32_t db = RUS->dbcnum;
  // The caller's vectors lent to the workers without copying; a vector the
  // caller does not have stays an empty slot, and the workers are told.
  const ECOLINFO none{};
  const ECOLINFO& e = re != nullptr ? *re : none;
  const uint32_t has = (e.RSV ? HAS_RSV : 0u) | (e.N_s ? HAS_NSV : 0u) | (e.EUV ? HAS_EUV : 0u) | (e.RUS ? HAS_RUS : 0u);
  int rc;
  {
    // The shadow columns live in this inner scope, which outlasts the workers because
    // col_refine_mpart joins those it started before it returns.
    ShadowColumn tcol(db, CT_META_I, {{CRV_RSV, T_s}, {CRV_ESV, rt->ESV}, {CRV_RUS, rt->RUS}});
    ShadowColumn ecol(db, CT_META, {{CRV_RSV, e.RSV}, {CRV_NSV, e.N_s}, {CRV_EUV, e.EUV}, {CRV_RUS, e.RUS}});
    rc = col_refine_mpart(RUS, P_s, rt, re, tcol.id(), ecol.id(), E_s, has);
  }
  MP_TRACE(4, "col_multi_refine(): return %d\n", rc);
  return rc;
}
