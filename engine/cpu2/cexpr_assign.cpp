// The result of an expression stored into its destination column: the
// valued tuples, the nulls and the entity map, which on the inverted-list
// path is built from the result's lists one window of rows at a time.
#include <algorithm>
#include <vector>

#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/ckern.h"
#include "engine/sort/sort.h"

#define EXPR_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'E', level, __VA_ARGS__)

namespace {

// Records of one window: the entity and the row position, sorted by
// position and appended to the map (rows whose entity is 0 are skipped
// when they become nulls).
template <class Rec>
int rus2euv(uint32_t db, CVID EUV, CVID RUS, const std::vector<MVAL>& ents, uint64_t outR, uint64_t w, bool dropnull,
            uint64_t R) {
  if (outR == 0) return 0;
  std::vector<Rec> rec;
  rec.reserve(static_cast<size_t>(std::min<uint64_t>(w, R)));
  const uint64_t V = ents.size();
  CTXREG* ctx = EUV->ctxreg;
  mreg_open(ctx);
  if (outR > 0xFFFFF) ctx->end_count = 0x100000;
  ColTemp W(db), P(db);
  ELT out = 0;
  uint64_t windows = 0;
  int rc = 0;
  for (uint64_t a = 1; a <= R; a += w) {
    const uint64_t len = std::min<uint64_t>(w, R - a + 1);
    rec.clear();
    bit_mask(W, a, len);
    for (uint64_t v = 1; v <= V && rec.size() < len; v++) {
      Child list(RUS, v);
      bit_boolop(P, list.v, W, BOOL_AND);
      if (set_ones(P) == 0) continue;
      const MVAL e = ents[v - 1];
      set_runs(P, [&](POSN first, ELT n) {
        for (ELT i = 0; i < n; i++) rec.push_back(Rec{static_cast<decltype(Rec::tid)>(e), static_cast<decltype(Rec::eid)>(first + i)});
      });
    }
    if constexpr (sizeof(Rec) == 8)
      corsort_s4(rec.data(), static_cast<UINT>(rec.size()), 1);
    else
      corsort_s8(rec.data(), static_cast<UINT>(rec.size()), 1);
    for (const Rec& r : rec) {
      if (dropnull && r.tid == 0) continue;
      mreg_putnext(ctx, ++out, r.tid);
    }
    if (++windows % 16384 == 0 && col_abort(db)) {
      rc = COL_DEADLINE;
      break;
    }
  }
  mreg_close(ctx);
  if (rc == 0 && map_length(EUV) < outR) map_put(EUV, outR, 0);
  return rc;
}

// The inverted-list path: T_s and N_s copied, the map built window by
// window, rows of lists with entity 0 made nulls when nullf is set.
int col_eval_RUS2EUV(CSTATS* dst, CVID T_s, CVID N_s, CVID E_s, CVID RUS, uint32_t nullf) {
  const uint32_t db = T_s->dbcnum;
  set_assign(dst->NSV, N_s);
  set_assign(dst->RSV, T_s);
  const uint64_t R = set_ones(T_s);
  const std::vector<MVAL> ents = map_values(E_s);
  const bool wide = (R != 0 && bit_final(T_s) >= 0x100000000ull) || map_maxesiz(E_s) == 8;
  const uint32_t took = R > 1048576 ? col_bigbuf_alloc(db, R / 16, 1) : 0;
  UINT S = 0, B = 0;
  vec_sortbuf(db, &S);
  if (vec_bigbuf(db, &B) == nullptr) B = 0;
  const uint64_t units = std::max<UINT>(S, B);
  uint64_t w = (wide ? units / 2 : units) - 1;
  if (expr_limits.window != 0) w = expr_limits.window;
  w = std::max<uint64_t>(w, 1);
  EXPR_TRACE(6, "%s(%lu rows, %lu lists, window %lu)\n", wide ? "col_eval_RUS2EUV_s8" : "col_eval_RUS2EUV_s4",
             static_cast<unsigned long>(R), static_cast<unsigned long>(ents.size()), static_cast<unsigned long>(w));
  // The rows of lists whose entity is 0 become nulls when nullf is set.
  const bool dropnull = nullf != 0 && std::find(ents.begin(), ents.end(), 0) != ents.end();
  ColTemp P(db), X(db);
  vec_atomic(P, 0);
  for (uint64_t v = 1; dropnull && v <= ents.size(); v++) {
    if (ents[v - 1] != 0) continue;
    Child list(RUS, v);
    bit_boolop(P, P, list.v, BOOL_OR);
  }
  vec_remove(dst->EUV, 2);
  map_create(dst->EUV, std::min<uint64_t>(R - set_ones(P), 0xFFFFF), 4);
  int rc = wide ? rus2euv<SORTWORK8>(db, dst->EUV, RUS, ents, R - set_ones(P), w, dropnull, R)
                : rus2euv<SORTWORK4>(db, dst->EUV, RUS, ents, R - set_ones(P), w, dropnull, R);
  if (rc == 0 && dropnull) {
    bit_cntndx(X, T_s, P, 1);
    bit_boolop(dst->NSV, dst->NSV, X, BOOL_OR);
    bit_boolop(dst->RSV, dst->RSV, X, BOOL_ANDNOT);
  }
  if (took) col_bigbuf_free(db);
  return rc;
}

}  // namespace

int col_expr_assign(CSTATS* dst, CVID T_s, CVID N_s, CVID E_s, CVID RUS, uint32_t nullf) {
  EXPR_TRACE(3, "col_expr_assign(%lu %u %u %u %u %u): enter\n", static_cast<unsigned long>(dst->self),
             static_cast<unsigned>(set_ones(T_s) != 0), static_cast<unsigned>(set_ones(N_s) != 0),
             static_cast<unsigned>(E_s->vtype != ATOMIC_TYPE), static_cast<unsigned>(RUS->vtype != ATOMIC_TYPE),
             nullf);
  int rc = 0;
  if (RUS->vtype != ATOMIC_TYPE && c_length(RUS) != 0) {
    rc = col_eval_RUS2EUV(dst, T_s, N_s, E_s, RUS, nullf);
  } else if (nullf == 0 && dst->oscope == 3) {
    vec_move_into(dst->RSV, T_s);
    vec_move_into(dst->NSV, N_s);
    vec_move_into(dst->EUV, E_s);
  } else {
    set_assign(dst->NSV, N_s);
    if (set_ones(T_s) != 0) rc = col_assigncol(dst, T_s, E_s, nullf);
  }
  EXPR_TRACE(4, "col_expr_assign(): return %d\n", rc);
  return rc;
}
