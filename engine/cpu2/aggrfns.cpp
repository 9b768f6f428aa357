// The count, extreme and sample kernels of an aggregation, and where every
// kernel writes its results.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"

// Computes one result per group for counts, least and greatest values, and first or sampled
// tuples, and holds the writer the numeric kernels share. A kernel opens an AggrOut, puts results
// in rising group order and closes it. The results land either as entities in E_s or, for a
// stored-value domain, as values in vals. Extremes and samples are first left in E_s as raw
// entities, tuples or LIDs, then mapped to source entities and carried over to the result's
// domain. The table follows the op numbers the kernels test, slot = op - 769, so 773 lands in slot
// 4 and 777 in slot 8.
const AGGRFN aggrfns[24] = {col_aggr_card,    col_aggr_card,    col_aggr_card,    col_aggr_card,    col_aggr_minmax,
                            col_aggr_minmax,  col_aggr_minmax,  col_aggr_minmax,  col_aggr_numeric, col_aggr_numeric,
                            col_aggr_numeric, col_aggr_numeric, col_aggr_numeric, col_aggr_numeric, col_aggr_numeric,
                            col_aggr_numeric, col_aggr_numeric, col_aggr_numeric, col_aggr_numeric, col_aggr_numeric,
                            col_aggr_numeric, col_aggr_numeric, col_aggr_numeric, col_aggr_numeric};

// Lists the members of P_s in rising order, so group k occupies positions out[k-1] up to but not
// including out[k]. With {1, 4, 6}, group 1 is positions 1 to 3 and group 2 is 4 to 5; the last
// member is the end. A null set gives an empty vector, which callers must test for before
// indexing.
std::vector<ELT> grp_starts(CVID P_s) {
  std::vector<ELT> out;
  if (P_s == nullptr) return out;
  if (P_s->vtype == ATOMIC_TYPE) {
    // An atomic vector is read member by member; other vectors take the run walk below.
    const BITS n = set_ones(P_s);
    for (BITS k = 1; k <= n; k++) out.push_back(bit_index2(P_s, k));
    return out;
  }
  set_runs(P_s, [&](POSN s, ELT len) {
    for (ELT j = 0; j < len; j++) out.push_back(s + j);
  });
  return out;
}

// k counts from 1, so a stride of 1024 polls at k = 1, 1025, 2049. The remainder is tested first,
// which keeps col_abort out of the other iterations.
bool aggr_poll(uint32_t dbcnum, ELT k, ELT stride) { return (k - 1) % stride == 0 && col_abort(dbcnum); }

// ---- Results ----

AggrOut::AggrOut(uint32_t, CVID E_s, CVID vals, uint32_t ddtype, uint64_t ddbias, ELT n)
    : stored_(ddtype != 0 && ddtype != DT_NATURAL && ddtype != DT_INTEGER), bias_(ddbias), n_(n), E_s_(E_s) {
  // The mode is fixed here for the writer's whole life. In stored mode ctx_ is not set, so
  // put_entity and put_run must not be called on such a writer.
  if (stored_) {
    val_dom_putopen(&vi_, ddtype, n, vals, nullptr, num_);
  } else {
    vec_remove(E_s, 2);
    map_create(E_s, std::min<ELT>(n, 0xFFFFF), 4);
    // With no groups no register is opened; close() tests ctx_ for null for this reason.
    if (n != 0) {
      ctx_ = E_s->ctxreg;
      mreg_open(ctx_);
      // A map made whole from the start never grows (nor is trimmed).
      if (n > 0xFFFFF) ctx_->end_count = col_limits.null_gap;
    }
  }
  open_ = true;
}

// In stored mode the count goes through num_, the buffer handed over at open, which
// val_dom_putnext takes its value from. In entity mode a refused count is neither written nor
// added to valued, and the status goes back to the caller.
int AggrOut::put_count(ELT k, UBINT count) {
  if (stored_) {
    ulb2ctml(num_, count);
    val_dom_putnext(&vi_, k);
    valued++;
    return 0;
  }
  const int rc = col_card_put_qbd(ctx_, k, bias_, count);
  if (rc == 0) {
    last_ = k;
    valued++;
  }
  return rc;
}

// Entity 0 stands for null, so it is diverted to keep valued a count of the results that have a
// value. Callers derive their null count from it as groups less valued.
void AggrOut::put_entity(ELT k, EID e) {
  if (e == 0) {
    put_null(k);
    return;
  }
  mreg_putnext(ctx_, k, e);
  last_ = k;
  valued++;
}

// A null normally writes nothing: the gap is left for a later write, or for close(), to cover.
// Once k is null_gap or more past the last write, an explicit 0 is put so that the next write
// stays within reach. With a gap of 1000 and last_ at 5, k = 1005 is written.
void AggrOut::put_null(ELT k) {
  // The map grows by at most null_gap elements past its end per write.
  if (!stored_ && k - last_ >= col_limits.null_gap) {
    mreg_putnext(ctx_, k, 0);
    last_ = k;
  }
}

namespace {

// The second byte must be the terminator: a longer number that merely begins with 0xFF or 0x01
// passes as finite.
bool null_or_infinite(const CNUM* n) { return n[0] == 0 || ((n[0] == 0xFF || n[0] == 0x01) && n[1] == 0); }

}  // namespace

// An empty or infinite decimal is refused with COL_NUMOVFL before either mode touches its output,
// so a caller with no value must use put_null instead.
int AggrOut::put_number(ELT k, const CNUM* num) {
  if (null_or_infinite(num)) return COL_NUMOVFL;
  if (stored_) {
    // The copy is cut to leave room for the terminator, since num may come from a longer buffer
    // than num_.
    const size_t len = std::min<size_t>(std::strlen(reinterpret_cast<const char*>(num)), CNUM_LEN - 1);
    std::memcpy(num_, num, len);
    num_[len] = 0;
    val_dom_putnext(&vi_, k);
    valued++;
    return 0;
  }
  EID e = 0;
  const int rc = bias_ == BIAS_INTEGER ? col_ctml2int(&e, num) : col_ctml2uint(&e, num, static_cast<uint32_t>(bias_));
  // COL_FRACTION is not a failure here: the entity the conversion gave is stored. Other nonzero
  // statuses leave element k unwritten.
  if (rc != 0 && rc != COL_FRACTION) return rc;
  put_entity(k, e);
  return 0;
}

// Tells whether v can skip the decimal conversion; on false, e is left unset. For signed results 5
// becomes 0x80000005 and -2147483647 becomes 1.
bool AggrOut::entity_of(__int128 v, EID* e) const {
  // The entity col_ctml2int / col_ctml2uint would give, when it is one.
  if (stored_) return false;
  if (bias_ == BIAS_INTEGER) {
    // INT32_MIN is excluded as well, because it would map to entity 0, which means null.
    if (v <= INT32_MIN || v > INT32_MAX) return false;
    *e = static_cast<EID>(static_cast<uint32_t>(static_cast<int32_t>(v)) + 0x80000000u);
    return true;
  }
  // The same holds for the unsigned form: v plus the bias must be neither 0 nor above COL_MAXEID.
  if (v < 0 || v + bias_ == 0 || v + bias_ > COL_MAXEID) return false;
  *e = static_cast<EID>(v + bias_);
  return true;
}

// Writes n consecutive results from k on, zeros being nulls. The bulk fill is kept to maps that
// were created at their full length; a larger result goes one element at a time, so that the map
// can grow under the gap rule of put_null.
void AggrOut::put_run(ELT k, const MVAL* ents, UINT n) {
  if (n == 0) return;
  if (n_ > 0xFFFFF) {
    for (UINT i = 0; i < n; i++) put_entity(k + i, ents[i]);
    return;
  }
  mreg_fill_u8(ctx_, k, ents, n);
  for (UINT i = 0; i < n; i++) valued += ents[i] != 0;
  last_ = k + n - 1;
}

// A value that entity_of refuses goes through the decimal route, which either stores it or returns
// the status that says why it does not fit.
int AggrOut::put_integer(ELT k, __int128 v) {
  EID e;
  if (entity_of(v, &e)) {
    put_entity(k, e);
    return 0;
  }
  CNUM num[CNUM_LEN];
  int128_to_dec(num, v);
  return put_number(k, num);
}

// Values within 64 bits convert directly. A larger magnitude is split into halves and rebuilt as h
// * 2^64 + l: for 2^64 + 5, h is 1 and l is 5.
void int128_to_dec(CNUM* z, __int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) {
    slb2ctml(z, static_cast<int64_t>(v));
    return;
  }
  const bool neg = v < 0;
  // Negating in unsigned arithmetic keeps the most negative value well defined.
  const unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  CNUM h[CNUM_LEN], l[CNUM_LEN], t[CNUM_LEN];
  ulb2ctml(h, static_cast<uint64_t>(m >> 64));
  ulb2ctml(l, static_cast<uint64_t>(m));
  // 2^64 does not fit the 64-bit conversion, so the high half is multiplied by 2^32 twice.
  ulb2ctml(t, 1ull << 32);
  cmul(h, h, t);
  cmul(h, h, t);
  cadd(z, h, l);
  if (neg) cneg(z, z);
}

// May be called again: later calls return the stored length without closing twice. The longest
// value length is meaningful in stored mode; entity mode returns 0 on closing.
uint32_t AggrOut::close() {
  if (!open_) return maxlen_;
  open_ = false;
  if (stored_) {
    val_dom_putclose(&vi_);
    maxlen_ = vi_.maxlen;
    return maxlen_;
  }
  if (ctx_ != nullptr) mreg_close(ctx_);
  // Trailing nulls were never written, so the map may be short. With n = 5 and the last write at
  // 3, putting 0 at 5 brings it to one element per group.
  if (map_length(E_s_) < n_) map_put(E_s_, n_, 0);
  return 0;
}

// Checks the range before writing, so a failure leaves the map untouched. With bias 0 a count of 0
// would be entity 0, a null, hence COL_ENTZERO; with bias 1 it is stored as 1.
int col_card_put_qbd(CCTX ctxE_s, ELT elt, uint64_t bias, UBINT count) {
  if (bias == BIAS_INTEGER && count > 0x7FFFFFFF) return COL_INTOVFL;
  const UBINT e = count + bias;
  if (e == 0) return COL_ENTZERO;
  // The second test catches a sum that wrapped round 64 bits.
  if (e > COL_MAXEID || e < count) return COL_ENTHIGH;
  mreg_putnext(ctxE_s, elt, e);
  return 0;
}

// Replaces the tuples in E_s by their entities in place; RSV gives the tuples that have a value
// and EUV their entities by ordinal. minmax_entities also uses it to map LIDs.
ELT col_aggr_T2E(CVID E_s, CVID RSV, CVID EUV) {
  const uint32_t db = E_s->dbcnum;
  const ELT n = map_length(E_s);
  const uint32_t took = col_remap_alloc(db, n, map_maxesiz(E_s) == 8);
  const ELT rows = EUV->vtype == ATOMIC_TYPE ? 0 : map_length(EUV);
  ELT zeros;
  // The small pair pays only for a long result against a far longer column: from 0x100000 results,
  // and at least 16 column rows for each of them.
  if (n < 0x100000 || rows < 16 * n) {
    zeros = cast_T2E(E_s, RSV, EUV);
  } else {
    // Only the tuples named: a small pair to map through.
    ColTemp T(db), X(db), L(db);
    map2bit(T, E_s);
    bit_boolop(T, T, RSV, BOOL_AND);
    // X holds the ordinals of the named tuples within RSV, so L lists their entities in the order
    // of T and the pair (T, L) stands in for (RSV, EUV).
    bit_cntndx(X, RSV, T, 0);
    map_sel(L, EUV, X);
    zeros = cast_T2E(E_s, T, L);
  }
  // The buffer is given back only if this call obtained it.
  if (took) col_bigbuf_free(db);
  return zeros;
}

// ---- Counts ----

namespace {

// The distinct entities of the valued tuples of T in a column.
UBINT distinct_of(uint32_t db, const CSTATS& s, CVID T) {
  ColTemp req(db), ords(db);
  set_on(req, s.RSV, T);
  const BITS m = set_ones(req);
  if (m == 0) return 0;
  // When T covers every valued tuple, the length of RUS already is the distinct count and no
  // entity needs reading.
  if (s.RUS != nullptr && m == set_ones(s.RSV)) return s.rus_len;
  bit_cntndx(ords, s.RSV, req, 0);
  if (s.RUS != nullptr && m >= col_limits.multi_min) {
    ColTemp D(db);
    // A nonzero status from the parallel route is not reported; the serial count below does the
    // work instead.
    if (col_multi_map2bit(db, D, s.EUV, ords) == 0) return set_ones(D);
  }
  CCTX c = s.EUV->ctxreg;
  mreg_open(c);
  const UBINT n = map2cnt_sel(c, ords);
  mreg_close(c);
  return n;
}

}  // namespace

// Counts the distinct entities at positions b to b + len - 1. The caller must have opened c. win
// is scratch and is overwritten; ebuf and cbuf grow as needed and are reused from group to group.
UBINT distinct_run(uint32_t db, CCTX c, CVID win, ELT b, ELT len, std::vector<ELT>& ebuf, std::vector<UINT>& cbuf) {
  if (len == 0) return 0;
  if (len < 4096) {
    // Both buffers are sized together, so testing ebuf alone is enough.
    if (ebuf.size() < len + 1) {
      ebuf.resize(len + 1);
      cbuf.resize(len + 2);
    }
    return map_dups_ary(ebuf.data(), cbuf.data(), c, b, len, 1);
  }
  bit_mask(win, b, len);
  if (len >= col_limits.multi_min) {
    ColTemp D(db);
    if (col_multi_map2bit(db, D, c->base_vec, win) == 0) return set_ones(D);
  }
  return map2cnt_sel(c, win);
}

namespace {

// Whether a group column's groups are one list each and its block starts
// (one per group and the end) span its grouped tuples exactly.
bool by_blocks(const AGGRINFO* ai) {
  if (!col_limits.group_direct || ai->gtype != CT_META_G || ai->grpRUS == nullptr ||
      ai->grpRUS->vtype == ATOMIC_TYPE || c_length(ai->grpRUS) != ai->grpcnt ||
      set_ones(ai->grpP_s) != ai->grpcnt + 1)
    return false;
  // With groups of 3 and 2 tuples the starts are {1, 4, 6}, and 6 - 1 matches a tupcnt of 5. A
  // different span means that block lengths cannot be taken as tuple counts.
  return bit_final(ai->grpP_s) - bit_index2(ai->grpP_s, 1) == ai->tupcnt;
}

// Each group's count of the tuples of X, its lists read in order through
// one reader and counted against X laid flat in words: a vec_get and an
// intersection a group cost some 300 ns over 150,000 small groups. 1 (no
// count made) where X's span would take more words than the groups have
// tuples; 0, or the deadline's status.
int counts_by_lists(const AGGRINFO* ai, CVID X, std::vector<UBINT>* counts) {
  if (ai->grpcnt == 0 || ai->grpRUS == nullptr || ai->grpRUS->vtype == ATOMIC_TYPE || X->vtype == ATOMIC_TYPE)
    return 1;
  const POSN last = bit_final(X);
  if (last == 0 || last / 64 > ai->tupcnt + 4096) return 1;
  std::vector<uint64_t> flat(static_cast<size_t>(last / 64 + 1), 0);
  set_runs(X, [&](POSN first, ELT len) {
    for (POSN b = first, e = first + len; b < e;) {
      // Each step stops at a word boundary. A run of tuples 62 to 66 sets bits 62 and 63 of word
      // 0, then bits 0 to 2 of word 1.
      const POSN stop = std::min<POSN>(e, ((b >> 6) + 1) << 6);
      // A full word is handled apart because shifting a 64-bit value by 64 is undefined.
      const uint64_t ones = stop - b == 64 ? ~uint64_t{0} : ((uint64_t{1} << (stop - b)) - 1) << (b & 63);
      flat[b >> 6] |= ones;
      b = stop;
    }
  });
  // The ones of X in tuples first .. first + len - 1.
  const auto within = [&](POSN first, ELT len) -> UBINT {
    if (len == 1) return first <= last ? (flat[first >> 6] >> (first & 63)) & 1 : 0;
    // Clamping to the last tuple of X keeps reads inside flat; a run wholly past it gives an empty
    // range and counts 0.
    POSN b = first, e = std::min<POSN>(first + len, last + 1);  // [b, e)
    UBINT n = 0;
    while (b < e) {
      const POSN w = b >> 6;
      const POSN stop = std::min<POSN>(e, (w + 1) << 6);
      uint64_t m = flat[w] >> (b & 63);
      if (stop - b < 64) m &= (uint64_t{1} << (stop - b)) - 1;
      n += static_cast<UBINT>(__builtin_popcountll(m));
      b = stop;
    }
    return n;
  };
  counts->assign(static_cast<size_t>(ai->grpcnt), 0);
  ListReader lists(ai->grpRUS);
  for (ELT k = 1; k <= ai->grpcnt; k++) {
    if (aggr_poll(ai->dbcnum, k, 1024)) return COL_DEADLINE;
    UBINT n = 0;
    lists.runs(k, [&](POSN first, ELT len) { n += within(first, len); });
    (*counts)[static_cast<size_t>(k - 1)] = n;
  }
  return 0;
}

}  // namespace

// Op 769 counts all grouped tuples, 770 distinct entities, 771 the tuples in NSV and 772 those in
// RSV. A count is 0 rather than null for an empty group, so nulcnt stays 0.
int col_aggr_card(AGGRINFO* ai, uint64_t* nulcnt, uint32_t* maxlen) {
  const uint32_t db = ai->dbcnum, op = ai->aggrop;
  *nulcnt = 0;
  *maxlen = 0;
  const CID src = op == 769 ? 0 : ai->src;
  uint32_t mask = 0x15;
  // distinct_of, which can answer from RUS, is reached just for op 770 with a single overall
  // group.
  if (op == 770 && ai->gtype == CT_LOGICAL && src != 0 && attr_ctype(col_get_attrval(db, src)) == CT_META) mask |= 0x0A;
  ColOpen s(db, src, mask);
  ColTemp X(db), part(db), win(db);
  uint32_t code = op;
  if (op == 771) set_on(X, s.cs.NSV, ai->grpT_s);
  if (op == 772) set_on(X, s.cs.RSV, ai->grpT_s);
  // X is a subset of the grouped tuples, so equal sizes mean the same set. The count is then that
  // of op 769, which needs no intersection.
  if ((op == 771 || op == 772) && ai->gtype != CT_LOGICAL && set_ones(X) == ai->tupcnt) code = 769;
  AggrOut out(db, ai->E_s, ai->vals, ai->ddtype, ai->ddbias, ai->grpcnt);
  int rc = 0;
  if (ai->gtype == CT_LOGICAL) {
    if (col_abort(db)) return COL_DEADLINE;
    const UBINT count = code == 769 ? ai->tupcnt : code == 770 ? distinct_of(db, s.cs, ai->grpT_s) : set_ones(X);
    rc = out.put_count(1, count);
  } else if (code == 770) {
    const std::vector<ELT> starts = grp_starts(ai->grpP_s);
    const ELT len = s.cs.EUV->vtype == ATOMIC_TYPE ? 0 : map_length(s.cs.EUV);
    CCTX c = s.cs.EUV->ctxreg;
    if (len) mreg_open(c);
    std::vector<ELT> ebuf;
    std::vector<UINT> cbuf;
    for (ELT k = 1; k <= ai->grpcnt && rc == 0; k++) {
      if (aggr_poll(db, k, 1024)) {
        rc = COL_DEADLINE;
        break;
      }
      // A group without a start gets b = e = 0, thus an empty run and a count of 0.
      const ELT b = k <= starts.size() ? starts[k - 1] : 0, e = k < starts.size() ? starts[k] : b;
      const UBINT count = len == 0 ? 0 : distinct_run(db, c, win, b, e - b, ebuf, cbuf);
      rc = out.put_count(k, count);
    }
    if (len) mreg_close(c);
  } else if (code == 769 && by_blocks(ai)) {
    // One list a group, laid out in blocks that hold the grouped tuples
    // exactly: each count is its block's length.
    const std::vector<ELT> starts = grp_starts(ai->grpP_s);
    for (ELT k = 1; k <= ai->grpcnt && rc == 0; k++) {
      if (aggr_poll(db, k, 1024)) {
        rc = COL_DEADLINE;
        break;
      }
      // by_blocks has checked that there are grpcnt + 1 starts, so starts[k] exists for the last
      // group too.
      rc = out.put_count(k, starts[k] - starts[k - 1]);
    }
  } else if (std::vector<UBINT> counts; code != 769 && (rc = counts_by_lists(ai, X, &counts)) != 1) {
    for (ELT k = 1; k <= ai->grpcnt && rc == 0; k++) rc = out.put_count(k, counts[static_cast<size_t>(k - 1)]);
  } else {
    // counts_by_lists may have left 1 in rc to say it made no counts; uncleared, that would end
    // the loop at once and be returned as a status.
    rc = 0;
    for (ELT k = 1; k <= ai->grpcnt && rc == 0; k++) {
      if (aggr_poll(db, k, 1024)) {
        rc = COL_DEADLINE;
        break;
      }
      VID list = vec_get(ai->grpRUS, k);
      UBINT count;
      if (code == 769) {
        count = set_ones(list);
      } else {
        bit_boolop(part, list, X, BOOL_AND);
        count = set_ones(part);
      }
      vec_free(list);
      rc = out.put_count(k, count);
    }
  }
  *maxlen = out.close();
  return rc;
}

// ---- Extremes, first and one-of ----

MVAL extreme_run(CCTX c, ELT b, ELT len, uint32_t what, CVID win) {
  if (len == 0) return 0;
  if (len < 4096) {
    MVAL m = 0;
    for (ELT p = b; p < b + len; p++) {
      const MVAL v = mreg_next(c, p);
      if (v != 0 && (m == 0 || (what == 1 ? v < m : v > m))) m = v;
    }
    return m;
  }
  bit_mask(win, b, len);
  if (len >= col_limits.multi_min) {
    const int64_t r = col_multi_minmax(win->dbcnum, c, win, what);
    // A result of 0 or less from the parallel route is not taken as an answer; the serial scan
    // decides.
    if (r > 0) return static_cast<MVAL>(r);
  }
  return mreg_minmax(c, win, what);
}

namespace {

// The extreme LID of a set of entities of a stored-value domain (0: none).
MVAL extreme_lid(uint32_t db, const CSTATS& d, CID dom, CVID E, EID cnt, uint32_t what) {
  if (cnt == 0) return 0;
  if (cnt >= col_limits.multi_min) {
    // The domain maps its entities to their LIDs.
    const int64_t r = col_minmax_mpart(db, dom, E, what);
    if (r > 0) return static_cast<MVAL>(r);
  }
  // For a large E the complement is less work: with 100 values in the domain and 80 in E, 20 LIDs
  // are looked up and struck from 1 to 100, and an end of what remains is the answer.
  if (cnt > d.rus_len / 2) {
    // The LIDs present are all of them but those of the values not in E.
    ColTemp notE(db), ords(db), L(db), absent(db), present(db);
    bit_boolop(notE, d.RSV, E, BOOL_ANDNOT);
    bit_mask(present, 1, d.rus_len);
    if (set_ones(notE) != 0) {
      bit_cntndx(ords, d.RSV, notE, 0);
      map_sel(L, d.EUV, ords);
      map2bit(absent, L);
      bit_boolop(present, present, absent, BOOL_ANDNOT);
    }
    if (set_ones(present) == 0) return 0;
    return what == 1 ? bit_index2(present, 1) : bit_final(present);
  }
  ColTemp ords(db);
  bit_cntndx(ords, d.RSV, E, 0);
  CCTX c = d.EUV->ctxreg;
  mreg_open(c);
  const MVAL r = mreg_minmax(c, ords, what);
  mreg_close(c);
  return r;
}

}  // namespace

namespace {

// The result entities of the source domain into E_s.
int minmax_entities(AGGRINFO* ai) {
  const uint32_t db = ai->dbcnum, op = ai->aggrop, what = op == 773 ? 1 : 2;
  const bool sv = ai->sdom != 0 && ai->sdtype != DT_NATURAL && ai->sdtype != DT_INTEGER;
  ColOpen d(db, sv ? ai->sdom : 0, 0x0D);
  const uint32_t sct = attr_ctype(col_get_attrval(db, ai->src));
  ColOpen s(db, ai->src, sct == CT_META ? 0x1F : 0x15);
  const ELT G = ai->grpcnt;
  CVID E_s = ai->E_s;
  int rc = 0;
  // The raw results: entities, tuples (T2E afterwards) or LIDs (through
  // the domain's RUS afterwards).
  bool tuples = false, lids = false;
  if (op == 775 && ai->gtype == CT_META_G) {
    if (col_abort(db)) return COL_DEADLINE;
    vec_remove(E_s, 2);
    // A linearization asked without representatives kept none: the first
    // tuple of each block is read from its first group's list.
    const ELT olen = ai->grpO_s == nullptr || ai->grpO_s->vtype == ATOMIC_TYPE ? 0 : map_length(ai->grpO_s);
    // The kept representatives serve only if there is exactly one per group.
    if (olen == G) {
      set_assign(E_s, ai->grpO_s);
    } else {
      map_create(E_s, 0, 4);
      ColTemp P(db), T(db);
      const int64_t r = col_linearize_ii(P, E_s, T, ai->grpESV, ai->grpRUS, nullptr, 4);
      if (r < 0) return static_cast<int>(r);
    }
    tuples = true;
  } else {
    // Type 0 selects entity mode, so tuples and LIDs can be written with put_entity as plain
    // numbers.
    AggrOut out(db, E_s, nullptr, 0, 0, G);
    ColTemp win(db), X(db);
    if (ai->gtype == CT_LOGICAL) {
      if (col_abort(db)) return COL_DEADLINE;
      if (op == 773 || op == 774) {
        ColTemp E(db);
        int stop = 0;
        const EID cnt = col_T2E(E, &s.cs, ai->grpT_s, &stop);
        if (stop != 0) return COL_DEADLINE;
        EID r = 0;
        if (!sv) {
          // Without stored values the entities order as their values do, so the ends of the set
          // are the extremes.
          if (cnt) r = what == 1 ? bit_index2(E, 1) : bit_final(E);
        } else {
          const MVAL lid = extreme_lid(db, d.cs, ai->sdom, E, cnt, what);
          if (lid) r = map_get(d.cs.RUS, lid);
        }
        out.put_entity(1, r);
      } else {
        TID t = 0;
        const BITS n = set_ones(ai->grpT_s);
        if (n != 0) {
          BITS p = 1;
          // Op 775 keeps p = 1, the first tuple; op 776 draws one ordinal out of the n tuples.
          if (op == 776) {
            col_sample_draw(X, 1, n);
            p = bit_index2(X, 1);
          }
          t = bit_index2(ai->grpT_s, p);
        }
        out.put_entity(1, t);
        tuples = true;
      }
    } else if (op == 773 || op == 774) {
      const std::vector<ELT> starts = grp_starts(ai->grpP_s);
      const ELT len = s.cs.EUV->vtype == ATOMIC_TYPE ? 0 : map_length(s.cs.EUV);
      CCTX c = s.cs.EUV->ctxreg;
      if (len) mreg_open(c);
      for (ELT k = 1; k <= G; k++) {
        if (aggr_poll(db, k, 1024)) {
          rc = COL_DEADLINE;
          break;
        }
        const ELT b = k <= starts.size() ? starts[k - 1] : 0, e = k < starts.size() ? starts[k] : b;
        out.put_entity(k, len == 0 ? 0 : extreme_run(c, b, e - b, what, win));
      }
      if (len) mreg_close(c);
      lids = sv;
    } else {  // ONEOF of an inverted-list grouping
      // A group of a group column is a block of lists (from one marker of
      // its ESV to the next): the tuple is drawn over all of them.
      const bool grp = ai->gtype == CT_META_G;
      const std::vector<ELT> marks = grp ? grp_starts(ai->grpESV) : std::vector<ELT>{};
      const ELT lists = c_length(ai->grpRUS);
      std::vector<BITS> sizes;
      for (ELT k = 1; k <= G; k++) {
        if (aggr_poll(db, k, 1024)) {
          rc = COL_DEADLINE;
          break;
        }
        const ELT from = grp && k <= marks.size() ? marks[k - 1] : k;
        // With marks {1, 4} and 5 lists, group 1 takes lists 1 to 3 and group 2 lists 4 and 5; the
        // last group runs to the end.
        const ELT to = !grp ? k + 1 : k < marks.size() ? marks[k] : lists + 1;
        sizes.clear();
        BITS n = 0;
        for (ELT l = from; l < to && l <= lists; l++) {
          VID list = vec_get(ai->grpRUS, l);
          sizes.push_back(set_ones(list));
          n += sizes.back();
          vec_free(list);
        }
        TID t = 0;
        if (n != 0) {
          BITS p = 1;
          if (grp) {
            col_sample_draw(X, 1, n);
            p = bit_index2(X, 1);
          }
          ELT l = from;
          // Turns the drawn ordinal into a list and a place in it. With sizes 3 and 5, p = 6 skips
          // the first list and becomes the third tuple of the second. p never exceeds n, so the
          // walk ends within sizes.
          for (size_t i = 0; p > sizes[i]; i++, l++) p -= sizes[i];
          VID list = vec_get(ai->grpRUS, l);
          t = bit_index2(list, p);
          vec_free(list);
        }
        out.put_entity(k, t);
      }
      tuples = true;
    }
    // Closing pads E_s to G elements and closes its register before col_aggr_T2E rewrites the map.
    out.close();
  }
  if (rc != 0) return rc;
  if (tuples) col_aggr_T2E(E_s, s.cs.RSV, s.cs.EUV);
  if (lids) {
    ColTemp A(db);
    // The set 1 to rus_len makes each LID its own ordinal, so LID l picks element l of RUS.
    bit_mask(A, 1, d.cs.rus_len);
    col_aggr_T2E(E_s, A, d.cs.RUS);
  }
  return 0;
}

}  // namespace

int col_aggr_minmax(AGGRINFO* ai, uint64_t* nulcnt, uint32_t* maxlen) {
  *nulcnt = 0;
  *maxlen = 0;
  // The source and its domain are closed again before the conversion
  // opens the domain.
  const int rc = minmax_entities(ai);
  if (rc != 0) return rc;
  const ELT G = ai->grpcnt;
  {
    ColTemp N(ai->dbcnum);
    *nulcnt = G == 0 ? 0 : map_nulls(N, ai->E_s);
  }
  return aggr_to_ddom(ai->dbcnum, ai->E_s, ai->vals, ai->sdom, ai->ddom, ai->sdtype, ai->ddtype, G, nulcnt, maxlen);
}

// Carries the results from the source's domain to the result's. nulcnt must be set on entry: it is
// read to skip the work when every result is null.
int aggr_to_ddom(uint32_t db, CVID E_s, CVID vals, CID sdom, CID ddom, uint32_t sdtype, uint32_t ddtype, ELT n,
                 uint64_t* nulcnt, uint32_t* maxlen) {
  if (ddom == sdom || *nulcnt >= n) return 0;
  const bool dstored = ddtype != 0 && ddtype != DT_NATURAL && ddtype != DT_INTEGER;
  // Entities of the same unstored type mean the same value in both domains and stay as they are.
  if (!dstored && ddtype == sdtype) return 0;
  const int r = val_dom_get(vals, sdom, E_s, ddtype, sdtype, 1);
  if (r < 0) return r;
  *maxlen = static_cast<uint32_t>(r);
  // For a stored type the results are now in vals and E_s is left an empty map. Otherwise vals
  // holds the new entities, which move to E_s, and the nulls are counted again since the
  // conversion may have changed them.
  if (dstored) {
    vec_remove(E_s, 2);
    map_create(E_s, 0, 4);
  } else {
    vec_copy(E_s, vals);
    vec_remove(vals, 2);
    ColTemp N(db);
    *nulcnt = map_nulls(N, E_s);
  }
  return 0;
}
