// Window functions over the partitions and peer groups of a group column:
// ranks, tiles, offsets, and counts, extremes, sums and averages over
// frames of rows.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"
#include "engine/tst/terror.h"

// Fills the destination's entity map for one window function over a grouped column. col_olap_run
// builds the grouping, lays the source entities out in group order where values are read, and
// calls the kernel at index op - 1025 of this table, so the entries must stay in code order from
// 1025 to 1040. The rank kernel walks the peer-group lists and also writes the tuple map; the
// others walk partitions as runs of 1-up positions through each_part. Unless a kernel's entities
// already belong to the destination domain, col_olap_run finally loads the collected values into
// it.
const OLAPFN olapfns[16] = {col_olap_rank,    col_olap_rank,    col_olap_rank,    col_olap_rank,
                            col_olap_rank,    col_olap_rank,    col_olap_card,    col_olap_card,
                            col_olap_minmax,  col_olap_minmax,  col_olap_numeric, col_olap_numeric,
                            col_olap_numeric, col_olap_numeric, col_olap_laglead, col_olap_laglead};

namespace {

constexpr ELT POLL_PARTS = 16384;

// One partition of positions [s, s + c).
struct Span {
  ELT s, c;
};

// Each start runs up to the next one, the last up to tupcnt + 1. With starts 1 and 4 and six
// tuples this gives {1, 3} and {4, 3}. Empty spans are dropped, so callers may rely on c >= 1,
// which the c - 1 in frame_of needs.
std::vector<Span> partitions(const OLAPINFO* oi) {
  const std::vector<ELT> st = grp_starts(oi->grpP_s);
  std::vector<Span> out;
  for (size_t j = 0; j < st.size(); j++) {
    const ELT e = j + 1 < st.size() ? st[j + 1] : oi->tupcnt + 1;
    if (e > st[j]) out.push_back({st[j], e - st[j]});
  }
  return out;
}

// f(partition) for each partition in order, polling the deadline every
// POLL_PARTS of them; the first non-zero status ends the walk.
template <class F>
int each_part(const OLAPINFO* oi, F&& f) {
  const std::vector<Span> parts = partitions(oi);
  for (size_t j = 0; j < parts.size(); j++) {
    if (aggr_poll(oi->dbcnum, j + 1, POLL_PARTS)) return COL_DEADLINE;
    const int rc = f(parts[j]);
    if (rc != 0) return rc;
  }
  return 0;
}

// The frame of row i (0 up) of a partition of c rows, as offsets lo .. hi
// into it; false when it lies wholly outside the partition (empty).
bool frame_of(const CWF& f, ELT i, ELT c, ELT* lo, ELT* hi) {
  // Only mode 290 carries row offsets; any other mode takes the whole partition for every row.
  if (f.mode != 290) {
    *lo = 0;
    *hi = c - 1;
    return true;
  }
  // Signed arithmetic lets a frame reach before the partition. With c = 5, lower = -2 and upper =
  // 0, row 0 gives a = -2 and b = 0, cut to 0 .. 0. With lower = 1 and upper = 3, row 4 gives a =
  // 5, past the last offset 4, so the frame is empty. Both ends grow with i, which the sliding
  // sums depend on.
  const int64_t a = static_cast<int64_t>(i) + f.lower, b = static_cast<int64_t>(i) + f.upper;
  if (b < 0 || a > static_cast<int64_t>(c) - 1) return false;
  *lo = a < 0 ? 0 : static_cast<ELT>(a);
  *hi = std::min<ELT>(c - 1, static_cast<ELT>(b));
  return true;
}

// The regrouped source's entity map, opened for a kernel.
struct SrcMap {
  ColOpen col;
  CTXREG* ctx = nullptr;
  ELT len = 0;
  SrcMap(uint32_t db, CID src) : col(db, src, 0x05) {
    // len stays 0 for a missing or atomic map, and ctx is then never opened. Kernels therefore
    // test len before they hand ctx on.
    if (col.cs.EUV != nullptr && col.cs.EUV->vtype != ATOMIC_TYPE) len = map_length(col.cs.EUV);
    if (len) {
      ctx = col.cs.EUV->ctxreg;
      mreg_open(ctx);
    }
  }
  // The registration is closed in the body, before the member col closes the column that owns the
  // map.
  ~SrcMap() {
    if (ctx) mreg_close(ctx);
  }
  // A position past the end of the map reads as 0, the null entity.
  MVAL at(ELT p) const { return p <= len ? mreg_next(ctx, p) : 0; }
  // A run of n positions from b cut to the map.
  ELT clip(ELT b, ELT n) const { return b > len ? 0 : std::min(n, len + 1 - b); }
};

}  // namespace

int col_olap_rank(OLAPINFO* oi, uint64_t* nulcnt, uint32_t* maxlen) {
  const uint32_t db = oi->dbcnum, op = oi->olapop;
  *nulcnt = 0;
  *maxlen = 0;
  // An inverted-only grouping (a window ORDER BY refined, not linearized)
  // has its peer groups and partition marks as a group column has.
  const bool single = oi->gtype != CT_META_G && oi->gtype != CT_META_I;
  // Without peer groups all tuples form one list and one partition, read from grpT_s instead of
  // grpRUS.
  const ELT lists = single ? 1 : c_length(oi->grpRUS);
  // The lists that begin a partition, ascending; for the codes that need
  // them, the peer groups' and the partitions' sizes (each list read once
  // more).
  const std::vector<ELT> starts = single ? std::vector<ELT>{1} : grp_starts(oi->grpESV);
  size_t si = 0;
  // The cursor si only moves forward, so k must ascend within a pass, and a second pass has to set
  // si back to 0 first. List 1 begins a partition whatever the starts say, so partsize is never
  // empty when back() is used.
  auto begins = [&](ELT k) {
    while (si < starts.size() && starts[si] < k) si++;
    return k == 1 || (si < starts.size() && starts[si] == k);
  };
  // Codes 1026, 1029 and 1030 depend on the size of the whole partition, which is not known while
  // its first rows are written; hence the extra pass over the lists.
  const bool sized = op == 1026 || op == 1029 || op == 1030;
  std::vector<ELT> size(sized ? lists + 1 : 0, 0);
  std::vector<ELT> partsize;
  if (sized) {
    std::optional<ListReader> lr;
    if (!single) lr.emplace(oi->grpRUS);
    for (ELT k = 1; k <= lists; k++) {
      size[k] = single ? set_ones(oi->grpT_s) : lr->ones(k);
      if (begins(k))
        partsize.push_back(size[k]);
      else
        partsize.back() += size[k];
    }
    si = 0;
  }
  vec_remove(oi->T_s, 2);
  map_create(oi->T_s, 0, 4);
  std::vector<MVAL> tbuf;
  const size_t page = VM_DATASIZE / sizeof(MVAL);
  tbuf.reserve(page);
  AggrOut out(db, oi->E_s, oi->vals, oi->ddtype, oi->ddbias, oi->tupcnt);
  int rc = 0;
  ELT p = 0, part = 0;
  UBINT N = 0, row = 0, rank = 0, dense = 0, tileq = 0, tilee = 0;
  CNUM num[XCNUM_LEN];
  std::optional<ListReader> lr;
  if (!single) lr.emplace(oi->grpRUS);
  for (ELT k = 1; k <= lists && rc == 0; k++) {
    if (aggr_poll(db, k, POLL_PARTS)) {
      rc = COL_DEADLINE;
      break;
    }
    if (begins(k)) {
      // partsize was filled in the same order of partitions, so part steps along with begins().
      N = sized ? partsize[part++] : 0;
      row = rank = dense = 0;
      tileq = oi->tilecnt ? N / oi->tilecnt : 0;
      tilee = oi->tilecnt ? N % oi->tilecnt : 0;
    }
    const UBINT q = sized ? size[k] : 0;
    // row still holds the partition's rows before this peer group, so all peers share one rank.
    // Groups of 2 and 1 rows give ranks 1, 1, 3 and dense ranks 1, 1, 2.
    rank = row + 1;
    dense++;
    // The decimal ranks change once per peer group.
    if (op == 1026 || op == 1029) {
      CNUM a[XCNUM_LEN], b[XCNUM_LEN], x[XCNUM_LEN];
      // Code 1026 divides the rows up to the end of the peer group by N, code 1029 divides rank -
      // 1 by N - 1. Groups of 2, 1 and 1 rows give 2/4, 3/4, 4/4 and 0/3, 2/3, 3/3. A partition of
      // one row divides by 1 instead of 0 and yields 0.
      if (op == 1026) {
        ulb2ctml(a, row + q);
        ulb2ctml(b, N);
      } else {
        ulb2ctml(a, rank - 1);
        ulb2ctml(b, N > 1 ? N - 1 : 1);
      }
      xcdiv(x, a, b, 1);
      xctml2ctml(num, x);
    }
    // Takes a run of tuple ids from a list: each id goes to T_s and its result to output position
    // p, so both stay in step row by row. After a failed put the rest of the runs are passed over.
    auto each = [&](POSN s, ELT len) {
      for (ELT j = 0; j < len && rc == 0; j++) {
        tbuf.push_back(s + j);
        if (tbuf.size() == page) {
          map_append(oi->T_s, tbuf.data(), static_cast<UINT>(tbuf.size()));
          tbuf.clear();
        }
        p++;
        const UBINT r = row++;  // 0 up within the partition
        UBINT v = 0;
        switch (op) {
          case 1025: v = r + 1; break;
          case 1027: v = rank; break;
          case 1028: v = dense; break;
          case 1030: {
            // The first tilee tiles take one row more than the others. Ten rows in 4 tiles give
            // tileq = 2, tilee = 2 and big = 6: rows 0 to 5 fall into tiles 1 and 2 by threes,
            // rows 6 to 9 into tiles 3 and 4 by twos. With fewer rows than tiles tileq is 0, but
            // big is then N and the division by tileq is not reached.
            const UBINT big = tilee * (tileq + 1);
            v = r < big ? r / (tileq + 1) + 1 : tilee + (r - big) / tileq + 1;
            break;
          }
          default: break;
        }
        rc = op == 1026 || op == 1029 ? out.put_number(p, num) : out.put_count(p, v);
      }
    };
    if (single)
      set_runs(oi->grpT_s, each);
    else
      lr->runs(k, each);
  }
  lr.reset();
  // The ids left over from the last full page; without this T_s would end short of the rows
  // written to E_s.
  if (!tbuf.empty()) map_append(oi->T_s, tbuf.data(), static_cast<UINT>(tbuf.size()));
  *maxlen = out.close();
  return rc;
}

int col_olap_card(OLAPINFO* oi, uint64_t* nulcnt, uint32_t* maxlen) {
  const uint32_t db = oi->dbcnum;
  *nulcnt = 0;
  *maxlen = 0;
  // Code 1031 counts the rows of the frame whatever they hold and needs no source; code 1032
  // counts distinct entities from the regrouped map.
  const bool distinct = oi->olapop == 1032;
  SrcMap sm(db, distinct ? oi->src : 0);
  ColTemp win(db);
  std::vector<ELT> ebuf;
  std::vector<UINT> cbuf;
  AggrOut out(db, oi->E_s, oi->vals, oi->ddtype, oi->ddbias, oi->tupcnt);
  int rc = 0;
  rc = each_part(oi, [&](const Span& pt) {
    for (ELT i = 0; i < pt.c && rc == 0; i++) {
      ELT lo, hi;
      UBINT count = 0;
      // An empty frame counts 0 and is not null, so nulcnt stays 0 for this kernel.
      if (frame_of(oi->wframe, i, pt.c, &lo, &hi)) {
        if (!distinct)
          count = hi - lo + 1;
        else if (sm.len)
          count = distinct_run(db, sm.ctx, win, pt.s + lo, sm.clip(pt.s + lo, hi - lo + 1), ebuf, cbuf);
      }
      rc = out.put_count(pt.s + i, count);
    }
    return rc;
  });
  *maxlen = out.close();
  return rc;
}

int col_olap_minmax(OLAPINFO* oi, uint64_t* nulcnt, uint32_t* maxlen) {
  const uint32_t db = oi->dbcnum, what = oi->olapop == 1033 ? 1 : 2;
  *nulcnt = 0;
  *maxlen = 0;
  // This must be the same test as stored in col_olap_run, which decides whether the regrouped map
  // was generated against the source domain and the results need translating back below.
  const bool sv = oi->sdom != 0 && oi->sdtype != DT_NATURAL && oi->sdtype != DT_INTEGER;
  int rc = 0;
  {
    SrcMap sm(db, oi->src);
    ColTemp win(db);
    AggrOut out(db, oi->E_s, nullptr, 0, 0, oi->tupcnt);
    rc = each_part(oi, [&](const Span& pt) {
      for (ELT i = 0; i < pt.c; i++) {
        ELT lo, hi;
        MVAL r = 0;
        // r stays 0, a null result, for an empty frame or a source without a map.
        if (sm.len && frame_of(oi->wframe, i, pt.c, &lo, &hi)) r = extreme_run(sm.ctx, pt.s + lo, sm.clip(pt.s + lo, hi - lo + 1), what, win);
        out.put_entity(pt.s + i, r);
      }
      return rc;
    });
    out.close();
  }
  if (rc != 0) return rc;
  // The inner block has closed the writer and the source map by now, so E_s can be rewritten in
  // place. The picked values are turned into entities of the source domain through its RUS list,
  // before the nulls are counted and the result is moved to the destination domain.
  if (sv) {
    ColOpen d(db, oi->sdom, 0x0D);
    ColTemp A(db);
    bit_mask(A, 1, d.cs.rus_len);
    col_aggr_T2E(oi->E_s, A, d.cs.RUS);
  }
  ColTemp N(db);
  *nulcnt = oi->tupcnt == 0 ? 0 : map_nulls(N, oi->E_s);
  return aggr_to_ddom(db, oi->E_s, oi->vals, oi->sdom, oi->ddom, oi->sdtype, oi->ddtype, oi->tupcnt, nulcnt, maxlen);
}

namespace {

// Sliding integer sums of one partition's values (entities, 0 null) over
// the frames of its rows from row i, as entities of the map destination
// (0 for a frame without values) into ents; stops at the first row whose
// total the map does not take as is, or at the end. Answers that row; the
// window state carries over to it.
struct Slide {
  __int128 total = 0;
  UBINT cnt = 0;
  ELT wlo = 0, whi = 0;  // the window [wlo, whi) summed so far
};
// Each value enters and leaves the window once, so a partition costs time in proportion to its
// rows and not to its frame sizes. This holds because neither end of the frame moves back as i
// grows. Signed picks how an entity becomes a number: less BIAS_INTEGER as a signed value, or less
// the given bias.
template <bool Signed>
ELT slide_sums(const MVAL* vals, ELT c, ELT i, const CWF& f, uint64_t bias, const AggrOut& out, Slide& w, MVAL* ents) {
  auto val = [&](ELT x) -> __int128 {
    return Signed ? static_cast<__int128>(static_cast<int64_t>(vals[x]) - static_cast<int64_t>(BIAS_INTEGER))
                  : static_cast<__int128>(vals[x] - bias);
  };
  for (; i < c; i++) {
    ELT lo, hi;
    if (!frame_of(f, i, c, &lo, &hi)) {
      ents[i] = 0;
      continue;
    }
    // When the frame starts at or past the summed window nothing can be reused, so it restarts
    // empty at lo. With frames of just the current row this happens on every row.
    if (lo >= w.whi) w.wlo = w.whi = lo, w.total = 0, w.cnt = 0;
    for (; w.whi <= hi; w.whi++)
      if (vals[w.whi]) w.total += val(w.whi), w.cnt++;
    for (; w.wlo < lo; w.wlo++)
      if (vals[w.wlo]) w.total -= val(w.wlo), w.cnt--;
    EID e = 0;
    // Row i is already inside the window here, so the caller can take w.total as this row's sum
    // and go on at i + 1. A frame with only nulls has cnt 0 and gives 0.
    if (w.cnt != 0 && !out.entity_of(w.total, &e)) return i;
    ents[i] = e;
  }
  return c;
}

}  // namespace

int col_olap_numeric(OLAPINFO* oi, uint64_t* nulcnt, uint32_t* maxlen) {
  // Moves window codes 1035 to 1038 onto aggregate codes 777 to 780, which index the kernels
  // shared with the plain aggregates.
  const uint32_t db = oi->dbcnum, op = oi->olapop - 1035 + 777;
  *nulcnt = 0;
  *maxlen = 0;
  const bool sv = oi->sdom != 0 && oi->sdtype != DT_NATURAL && oi->sdtype != DT_INTEGER;
  SrcMap sm(db, oi->src);
  NUMACTX c;
  numa_open(&c, db, op, oi->sdtype, oi->sdbias, sv ? oi->sdom : 0, sm.ctx);
  const NUMAFN fn = c.typef == 3 ? col_aggr_interval_sumavg : numafns[op - 777][std::min<uint32_t>(c.typef, 2)];
  // SUM and AVG of integers slide one exact total along the partition:
  // the same decimal as summing each frame.
  // A decimal source whose values are all 64-bit integers slides the
  // same way over each entity's value.
  const DecInts* ints = oi->ints;
  const bool slide = (c.typef <= 1 || ints != nullptr) && (op == 777 || op == 779);
  int rc = 0;
  {
    AggrOut out(db, oi->E_s, oi->vals, oi->ddtype, oi->ddbias, oi->tupcnt);
    std::vector<MVAL> vals, run;
    std::vector<int64_t> ivals;
    rc = each_part(oi, [&](const Span& pt) {
      if (slide) {
        const ELT n = sm.clip(pt.s, pt.c);
        if (op == 777) run.assign(pt.c, 0);
        vals.assign(pt.c, 0);
        // vals first holds the positions to read; mreg_get_multi_u8 then replaces them in place
        // with the entities found there. Rows beyond the end of the map keep 0 and count as null.
        for (ELT i = 0; i < n; i++) vals[i] = pt.s + i;
        for (ELT i = 0; i < n; i += 65536)
          mreg_get_multi_u8(sm.ctx, vals.data() + i, static_cast<UINT>(std::min<ELT>(65536, n - i)));
        if (ints != nullptr) {
          ivals.assign(pt.c, 0);
          for (ELT i = 0; i < n; i++) {
            // Null entities have no value to look up. Their ivals slot stays 0, and the window
            // loops test vals, not ivals, so a stored zero still counts as a value.
            if (vals[i] == 0) continue;
            if (vals[i] >= ints->size)
              cor::error("col_olap_numeric(): entity %lu outside the domain\n", static_cast<unsigned long>(vals[i]));
            ivals[i] = (*ints)[vals[i]];
          }
        }
      }
      __int128 total = 0;
      UBINT cnt = 0;
      ELT wlo = 0, whi = 0;  // the window [wlo, whi) summed so far
      // The quick route for integer sums written straight as entities. slide_sums fills run until
      // a total has no direct entity; the rows before it are written in blocks, that row goes
      // through put_integer, and the walk resumes behind it with the same window. If row 2 of 5
      // stops, rows 0 and 1 are written as a run, row 2 singly, and the next call starts at 3.
      if (slide && ints == nullptr && op == 777 && !out.stored() && sm.len) {
        Slide w;
        for (ELT i = 0; i < pt.c && rc == 0;) {
          const ELT at = c.typef == 0 ? slide_sums<false>(vals.data(), pt.c, i, oi->wframe, c.bias, out, w, run.data())
                                      : slide_sums<true>(vals.data(), pt.c, i, oi->wframe, c.bias, out, w, run.data());
          for (ELT a = i; a < at; a += 65536)
            out.put_run(pt.s + a, run.data() + a, static_cast<UINT>(std::min<ELT>(65536, at - a)));
          if (at < pt.c) rc = out.put_integer(pt.s + at, w.total);  // through the decimal: its status
          i = at + 1;
        }
        return rc;
      }
      // Decimals over frames that all start at the partition's start: one
      // exact total carried along (each value added once, through the
      // kernel's SUM of that one position), the same sum as each frame's.
      const bool prefix = !slide && c.typef == 2 && (op == 777 || op == 779) && oi->wframe.mode == 290 &&
                          static_cast<int64_t>(oi->wframe.lower) + static_cast<int64_t>(pt.c) <= 1;
      // The test takes the last row, whose offset is c - 1: its frame starts at or before 0
      // exactly when lower + c <= 1, and then so do all the others. With c = 5, lower = -4 passes
      // and lower = -3 does not.
      if (prefix) {
        CNUM sum[XCNUM_LEN], n[XCNUM_LEN], q[XCNUM_LEN];
        ulb2ctml(sum, 0);
        UBINT counted = 0;
        ELT next = 0;  // the first position not yet added
        const uint32_t kept = c.aggrop;
        // An average also needs the plain sum of each position, so the kernel is switched to SUM
        // for this loop. The context serves the following partitions too, so the code must be put
        // back before returning.
        c.aggrop = 777;
        for (ELT i = 0; i < pt.c && rc == 0; i++) {
          ELT lo, hi;
          if (!sm.len || !frame_of(oi->wframe, i, pt.c, &lo, &hi)) {
            out.put_null(pt.s + i);
            continue;
          }
          // hi never falls from row to row, so next only advances. A position outside the map is
          // cut to length 0 and skipped, as is one for which the kernel reports no value.
          for (; next <= hi; next++) {
            c.grpbeg = pt.s + next;
            c.grplen = sm.clip(pt.s + next, 1);
            if (c.grplen && fn(&c)) {
              cadd(sum, sum, c.numbuf);
              counted++;
            }
          }
          if (counted == 0) {
            out.put_null(pt.s + i);
            continue;
          }
          // The quotient is built in q and numbuf, leaving sum untouched for the next row.
          if (op == 779) {
            ulb2ctml(n, counted);
            xcdiv(q, sum, n, 1);
            xctml2ctml(c.numbuf, q);
          } else {
            std::memcpy(c.numbuf, sum, sizeof sum);
          }
          rc = out.put_number(pt.s + i, c.numbuf);
        }
        c.aggrop = kept;
        return rc;
      }
      for (ELT i = 0; i < pt.c && rc == 0; i++) {
        ELT lo, hi;
        uint32_t got = 0;
        if (sm.len && frame_of(oi->wframe, i, pt.c, &lo, &hi)) {
          // Row-by-row sliding for averages, for decimals held as integers, and for sums the block
          // route does not take. The window follows the same rules as in slide_sums.
          if (slide) {
            auto val = [&](ELT x) -> __int128 {
              if (ints != nullptr) return ivals[x];
              return c.typef == 0 ? static_cast<__int128>(vals[x] - c.bias)
                                  : static_cast<__int128>(static_cast<int64_t>(vals[x]) - static_cast<int64_t>(BIAS_INTEGER));
            };
            if (lo >= whi) wlo = whi = lo, total = 0, cnt = 0;
            for (; whi <= hi; whi++)
              if (vals[whi]) total += val(whi), cnt++;
            for (; wlo < lo; wlo++)
              if (vals[wlo]) total -= val(wlo), cnt--;
            if (cnt && op == 777) {
              rc = out.put_integer(pt.s + i, total);
              continue;
            }
            if (cnt) {
              got = 1;
              int128_to_dec(c.numbuf, total);
              if (op == 779) {
                CNUM n[XCNUM_LEN], q[XCNUM_LEN];
                ulb2ctml(n, cnt);
                xcdiv(q, c.numbuf, n, 1);
                xctml2ctml(c.numbuf, q);
              }
            }
          } else {
            // Everything else runs the kernel afresh over the whole frame of each row.
            c.grpbeg = pt.s + lo;
            c.grplen = sm.clip(pt.s + lo, hi - lo + 1);
            got = fn(&c);
          }
        }
        if (got)
          rc = out.put_number(pt.s + i, c.numbuf);
        else
          out.put_null(pt.s + i);
      }
      return rc;
    });
    *maxlen = out.close();
    *nulcnt = oi->tupcnt - out.valued;
  }
  // The kernel context was opened on the map held by sm, so it is closed while sm is still open,
  // and also after a failed walk.
  numa_close(&c);
  return rc;
}

int col_olap_laglead(OLAPINFO* oi, uint64_t* nulcnt, uint32_t* maxlen) {
  const uint32_t db = oi->dbcnum;
  *nulcnt = 0;
  *maxlen = 0;
  const bool lag = oi->olapop == 1039;
  int rc = 0;
  ELT defvals = 0;
  {
    SrcMap sm(db, oi->src);
    CVID E_s = oi->E_s;
    vec_remove(E_s, 2);
    map_create(E_s, oi->tupcnt, 4);
    CCTX ec = E_s->ctxreg;
    if (oi->tupcnt) mreg_open(ec);
    rc = each_part(oi, [&](const Span& pt) {
      // Cutting the offset to the partition size sends every row to the default when the offset is
      // too large. With 5 rows and offset 2, LAG gives rows 0 and 1 the default and LEAD rows 3
      // and 4; offset 0 reads the row itself.
      const ELT m = std::min<ELT>(oi->offset, pt.c), r = pt.c - m;
      for (ELT i = 0; i < pt.c; i++) {
        // Row i reads row i - m (LAG) or i + m (LEAD) when it exists.
        MVAL e;
        if (lag ? i >= m : i < r) {
          e = sm.at(pt.s + (lag ? i - m : i + m));
        } else {
          // The default is an entity like those of the source and goes through the same
          // aggr_to_ddom step afterwards.
          e = oi->defval;
          defvals++;
        }
        // Nulls are not written; their positions are left as map_create made them and are counted
        // by map_nulls.
        if (e) mreg_putnext(ec, pt.s + i, e);
      }
      return rc;
    });
    if (oi->tupcnt) mreg_close(ec);
  }
  if (rc == 0) {
    ColTemp N(db);
    *nulcnt = oi->tupcnt == 0 ? 0 : map_nulls(N, oi->E_s);
    rc = aggr_to_ddom(db, oi->E_s, oi->vals, oi->sdom, oi->ddom, oi->sdtype, oi->ddtype, oi->tupcnt, nulcnt, maxlen);
  }
  COL_TRACE(4, "col_olap_laglead(): return %d (defvals: %lu)\n", rc, static_cast<unsigned long>(defvals));
  return rc;
}

namespace {
int col_olap_run(AIV* a);
}  // namespace

int col_olap_i(AIV* a) { return aggr_traced('O', "col_olap_i", a, col_olap_run); }

namespace {

// Runs one window call: grouping, source, kernel, load into the destination domain, cleanup.
// Errors are carried in rc instead of returned early, so the temporary columns and the group
// statistics are released at the end in those cases too.
int col_olap_run(AIV* a) {
  const uint32_t db = a->dbcnum, op = a->aggrop;
  const CAP* cap = a->cap;
  ColTemp T(db), P(db), E(db), S(db), R(db);
  GRPINFO g{};
  g.grpT_s = T, g.grpP_s = P, g.grpEUV = E, g.grpESV = S, g.grpRUS = R;
  const uint32_t opened = col_gen_grpvecs(&g, a->grps, a->delta, a->base);
  uint32_t stype = a->stype;
  CID src = 0, merged = 0, regrouped = 0;
  int rc = 0;
  DecInts ints;
  bool decints = false;
  if (op > 1030) {
    // A result of 1 means that src is a temporary column made for this call; it is kept in merged
    // so that it is removed at the end, even after src moves on to the regrouped copy.
    rc = col_gen_metaf(db, &src, a->delta, a->base, g.grpT_s);
    if (rc == 1) {
      merged = src;
      stype = CT_META_F;
    }
    if (rc >= 0) rc = 0;
    // Code 1031 only counts rows, so it does without the regrouped copy.
    if (rc == 0 && op != 1031) {
      const bool stored = a->sdom != 0 && a->sdtype != DT_NATURAL && a->sdtype != DT_INTEGER;
      // SUM and AVG of decimals that are all 64-bit integers read the
      // entities against their values, each value converted once.
      if (stored && (op == 1035 || op == 1037) && a->sdtype == DT_NUMSTR)
        decints = col_aggr_dec_ints(db, a->sdom, src, g.tupcnt, &ints);
      // LAG and LEAD copy entities as they are, and decimals read as integers look up their value
      // by entity, so neither passes the domain to col_aggr_genids.
      const CID pass = stored && !decints && op != 1039 && op != 1040 ? a->sdom : 0;
      // The kernels read a partition as a run of neighbouring positions, so the source entities
      // are written to a temporary column in the order of the grouped tuples. Both columns are
      // closed again before the copy becomes src.
      regrouped = col_create_i(db, OBJ_COLUMN, CT_EMPTY, 3);
      col_empty_i(db, regrouped, CT_META_F);
      {
        ColOpen s(db, src, 0x05);
        ColOpen t(db, regrouped, 0x15);
        vec_atomic(t.cs.RSV, 1);
        col_aggr_genids(t.cs.EUV, g.grpT_s, g.grpEUV, &s.cs, pass, op);
      }
      src = regrouped;
      stype = CT_META_F;
      if (col_abort(db)) rc = COL_DEADLINE;
    }
  }
  uint64_t nulcnt = 0;
  if (rc == 0) {
    ColTemp vals(db);
    OLAPINFO oi{};
    oi.dbcnum = db;
    oi.olapop = op;
    oi.stype = stype;
    oi.gtype = g.gtype;
    oi.ddtype = a->ddtype;
    oi.sdtype = a->sdtype;
    oi.ddbias = aggr_bias(a->ddtype);
    oi.sdbias = aggr_bias(a->sdtype);
    if (cap != nullptr) {
      oi.tilecnt = cap->tilecnt;
      oi.offset = cap->offset;
      oi.defval = cap->defval;
      oi.wframe = cap->wframe;
    }
    oi.grps = a->grps;
    oi.src = op > 1030 ? src : 0;
    oi.sdom = a->sdom;
    oi.ddom = a->ddom;
    oi.T_s = a->T_s;
    oi.E_s = a->E_s;
    oi.vals = vals;
    oi.tupcnt = g.tupcnt;
    oi.grpcnt = g.grpcnt;
    oi.grpmax = g.grpmax;
    oi.grpT_s = g.grpT_s;
    oi.grpP_s = g.grpP_s;
    oi.grpEUV = g.grpEUV;
    oi.grpESV = g.grpESV;
    oi.grpRUS = g.grpRUS;
    oi.ints = decints ? &ints : nullptr;
    vec_remove(a->E_s, 2);
    uint32_t maxlen = 0;
    // The table has entries for op 1025 to 1040 only; the caller must not pass any other code.
    rc = olapfns[op - 1025](&oi, &nulcnt, &maxlen);
    // These functions return entities of the source. When both domains are the same, E_s is
    // already final and nothing has to be loaded.
    const bool same = (op == 1033 || op == 1034 || op == 1039 || op == 1040) && a->ddom == a->sdom;
    if (rc == 0 && !same) {
      // With no value in any row there is nothing to load, so E_s is made anew as a constant map
      // of nulls for all tuples.
      if (nulcnt == g.tupcnt && g.tupcnt != 0) {
        vec_remove(a->E_s, 2);
        map_createf(a->E_s, g.tupcnt, 0, 1);
      } else if (g.tupcnt != 0) {
        rc = col_gen_loaddom(a->ddom, a->E_s, vals, a->ddtype, maxlen, 0);
      }
    }
  }
  a->grpcnt = g.grpcnt;
  a->nullf = nulcnt != 0 ? 1 : 0;
  if (opened) col_stats_free(&g.gstat);
  if (merged) col_remove_i(db, merged, OBJ_COLUMN);
  if (regrouped) col_remove_i(db, regrouped, OBJ_COLUMN);
  return rc;
}

}  // namespace
