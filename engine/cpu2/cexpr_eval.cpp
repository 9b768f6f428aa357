// The expression evaluator: which rows get a value and which get null, the
// temporary columns of delta sources, the choice between the inverted-list
// path, one partition and the partitioned run, and one partition's value
// buffers, constant operations and the load of its values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cexpr.h"
#include "engine/cpu2/ckern.h"
#include "engine/bit/bmap.h"
#include "engine/cpu2/cmpart.h"
#include "engine/mm/mm.h"

// Evaluates one column expression for a set of rows. col_expr_i copies its request into an
// EXPRINFO, combines the sources' rows into the valued and the null set, swaps delta sources for
// temporary columns and picks a path. col_expr_ii then gives each column source a slice of one
// value buffer, runs the kernel for the operation's group and loads the result values into the
// destination domain. The steps share the EXPRINFO, and its row count and sources must be settled
// before a path is chosen, since the sampling and the kernels read them.
#define EXPR_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'E', level, __VA_ARGS__)

ExprLimits expr_limits;

// A null lim puts the defaults back. The limits are one global that the evaluator and the kernels
// consult; a zero slice, batch or chunk size means the size is computed.
void expr_set_limits(const ExprLimits* lim) { expr_limits = lim ? *lim : ExprLimits{}; }

namespace {

unsigned long cexpr_eval_ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The groups are contiguous and ascending, so the last code of each is enough to compare with: 525
// has no operand, 577 one, 598 two and 599 three.
uint32_t operand_count(uint32_t op) { return op <= OP_CONST_LAST ? 0 : op <= OP_UNI_LAST ? 1 : op <= OP_BIN_LAST ? 2 : 3; }

// The temporary columns of delta sources, removed on every path.
struct TempCols {
  uint32_t db;
  std::vector<CID> ids;
  ~TempCols() {
    for (CID id : ids) col_remove_i(db, id, OBJ_COLUMN);
  }
};

// The few-values test of the inverted-list path over the candidate's
// entities of a sample of the rows.
bool few_values(uint32_t db, CID col, CVID selRSV, uint64_t rows) {
  if (expr_limits.force_rus) return true;
  if (rows <= expr_limits.rus_rows) return false;
  // The sample grows more slowly than the rows, about with their two-thirds power: for 1048576
  // rows and a logarithm of 20 the shift is 6 and n is 16384.
  const uint64_t n = rows >> (col_log2(rows) / 3);
  if (n == 0) return false;
  ColTemp X(db), T(db), O(db), E(db);
  bit_sample(X, n, rows);
  // Sampled ordinals become rows of selRSV and then ordinals within the column's own valued rows,
  // because the entity map is indexed by those and not by row number.
  bit_cntndx(T, selRSV, X, 1);
  ColOpen c(db, col, 0x05);
  bit_cntndx(O, c.cs.RSV, T, 0);
  map_sel(E, c.cs.EUV, O);
  std::vector<MVAL> v = map_values(E);
  // unique drops adjacent duplicates, so the entities have to be sorted first.
  std::sort(v.begin(), v.end());
  const uint64_t distinct = static_cast<uint64_t>(std::unique(v.begin(), v.end()) - v.begin());
  const uint64_t ratio = rows < expr_limits.big_rows ? 10 : 4096;
  // Lists pay when entities repeat often in the sample: with n 16384 and ratio 10, up to 1638
  // distinct entities pass; with ratio 4096, up to 3.
  return n > ratio * distinct;
}

// The only column source when every other is a literal (0: none).
uint32_t rus_candidate(const EXPRINFO* e, uint32_t nsrc) {
  if (e->exprop == OP_LAST) return 0;
  uint32_t c = 0;
  for (uint32_t k = 1; k <= nsrc; k++) {
    if (e->s[k].styp == 0) continue;
    // A second column source rules the path out even when it is the same column again.
    if (c != 0) return 0;
    c = k;
  }
  return c;
}

// Copies text (len bytes) and its NUL into the caller's buffer: len + 1,
// or -436 when they do not fit (nothing written).
int put_text(const VAL& dst, const char* text, size_t len) {
  if (dst.val == nullptr || len + 1 > dst.len) return EX_BADLEN;
  auto* out = const_cast<uint8_t*>(dst.val);
  std::memcpy(out, text, len);
  out[len] = 0;
  // The count includes the NUL, so success is positive even for an empty text; a text of three
  // characters gives 4.
  return static_cast<int>(len + 1);
}

// Operations 513-525.
int col_eval_nil(EXPRINFO* e) {
  CNUM num[XCNUM_LEN] = {};
  int rc = expr_const(num, e->exprop);
  if (rc != 0) return rc;
  rc = col_eval_trunc(num, e->param1, e->param2, e->param3);
  if (rc != 0) return rc;
  std::vector<char> buf(std::max(e->param1, e->param2) + 96, '\0');
  rc = ctml2cpu(ctml2asc(buf.data(), num, static_cast<int>(e->param1), static_cast<int>(e->param2)));
  if (rc != 0) return rc;
  return put_text(e->dstval, buf.data(), std::strlen(buf.data()));
}

// The value buffer of a partition: one slice per column source.
class ValueBuffer {
 public:
  explicit ValueBuffer(EXPRINFO* e) {
    uint64_t want[4] = {}, total = 0;
    const uint64_t rows = e->cntT_s;
    // Sixteen bytes a row with a floor of 4096, and a fixed size above 1048577 rows: 100 rows get
    // 4096 bytes, 1000 rows 16000. A slice need not hold the values of all rows, since the kernel
    // shortens a batch that does not fit.
    uint64_t per = rows > 1048577 ? 16777248 : std::max<uint64_t>(16 * rows, 4096);
    if (expr_limits.slice_bytes != 0) per = expr_limits.slice_bytes;
    for (uint32_t k = 1; k <= 3; k++) {
      if (e->s[k].styp == 0) continue;
      // A string value always fits an empty slice (its length word, bytes, NUL).
      want[k] = e->s[k].kind == 3 ? std::max<uint64_t>(per, EXPR_MAX_FLEN + 40) : std::max<uint64_t>(per, 96);
      total += want[k];
    }
    if (total == 0) return;
    size_t got = total;
    if (total < col_alloc_max()) {
      base_ = static_cast<uint8_t*>(mm_malloc(static_cast<UINT>(total)));
    } else {
      base_ = static_cast<uint8_t*>(bfalloc(total, &got));
    }
    if (base_ != nullptr && got < total) {
      // Cache pages granted short: the slices shrink in proportion unless
      // a string slice would no longer hold the longest value.
      for (uint32_t k = 1; k <= 3; k++)
        if (want[k] != 0 && e->s[k].kind == 3 && want[k] * got / total < EXPR_MAX_FLEN + 40) {
          mm_free(base_);
          base_ = nullptr;
          break;
        }
    }
    if (base_ == nullptr) {
      // Reached when no block was obtained or a short one was given back; got returns to total so
      // that the slices below keep their full size.
      own_.resize(total);
      got = total;
    }
    uint8_t* p = base_ != nullptr ? base_ : own_.data();
    for (uint32_t k = 1; k <= 3; k++) {
      if (want[k] == 0) continue;
      e->s[k].valbuf = p;
      // Rounding down keeps the sum of the slices within got. With two slices of 16777248 bytes
      // and half the total granted, each becomes 8388624.
      e->s[k].blen = want[k] * got / total;
      p += e->s[k].blen;
    }
  }
  ~ValueBuffer() {
    if (base_ != nullptr) mm_free(base_);
  }
  // A copy would free base_ a second time.
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;

 private:
  uint8_t* base_ = nullptr;
  std::vector<uint8_t> own_;
};

}  // namespace

int col_eval_getsrc(SRC* src, uint32_t ctype, uint32_t dtype, const VAL* val) {
  src->styp = ctype;
  src->dtyp = dtype;
  // qbdf marks sources whose value is computed from the entity itself, which is why they alone
  // keep a bias; the kernel reads the others from their domain.
  src->qbdf = dtype == 0 || dtype == DT_NATURAL || dtype == DT_INTEGER;
  src->kind = dtype == 0 ? 0 : dom_class[dtype - 161];
  src->bias = dtype == DT_LOB || dtype == DT_TEXT ? 0 : dtype == 0 ? 1 : dom_bias[dtype - 161];
  if (!src->qbdf) src->bias = 0;
  if (ctype != 0) return 0;
  // For a string literal val keeps pointing at the caller's bytes, which must therefore outlive
  // the evaluation.
  src->val = val != nullptr ? *val : VAL{0, nullptr};
  const char* text = reinterpret_cast<const char*>(src->val.val);
  const uint32_t len = static_cast<uint32_t>(src->val.len);
  int rc = 0;
  if (dtype >= DT_NATURAL && dtype <= DT_NUMSTR) {
    rc = convertstr(src->numbuf, text, len);
  } else if (dtype >= 166 && dtype <= 168) {
    rc = val_num_convert(src->numbuf, dtype, text, len) != 0 ? EX_BADNUM : 0;
  } else {
    return 0;
  }
  // A converted literal points into this SRC's own numbuf, so a copy of the SRC would still refer
  // to the original. The length becomes that of the decimal, not of the text.
  if (rc == 0) src->val = VAL{std::strlen(reinterpret_cast<const char*>(src->numbuf)), src->numbuf};
  return rc;
}

int col_eval_trunc(CNUM* num, uint32_t prec, uint32_t scale, uint32_t range) {
  if (prec == 0 && scale == 0) return 0;
  const MSTAT st = cround(num, num, static_cast<int>(prec), static_cast<int>(scale));
  // An undefined result wins over an overflow when both bits are set.
  if (st & MS_UNDEF) return EX_BADNUM;
  if (st & MS_OVERFLOW) return COL_FRACTION;
  if (prec == 0 || range == COL_RANGE_NONE) return 0;
  // The bounds as decimals order numerically byte by byte.
  CNUM lo[CNUM_LEN], hi[CNUM_LEN];
  // The bounds are symmetric: a range code other than COL_RANGE_INT32 allows -32767 to 32767, so
  // 32768 answers COL_INTOVFL.
  const int32_t b = range == COL_RANGE_INT32 ? 2147483647 : 32767;
  bin2ctml(lo, -b);
  bin2ctml(hi, b);
  const auto cmp = [](const CNUM* x, const CNUM* y) {
    return std::strncmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y), CNUM_LEN);
  };
  if (cmp(num, lo) < 0 || cmp(num, hi) > 0) return COL_INTOVFL;
  return 0;
}

int col_expr_ii(EXPRINFO* e) {
  const uint32_t op = e->exprop;
  if (op <= OP_CONST_LAST) return col_eval_nil(e);
  int rc;
  {
    ValueBuffer buf(e);
    rc = op <= OP_UNI_LAST ? col_eval_uni(e) : op <= OP_BIN_LAST ? col_eval_bin(e) : col_eval_tri(e);
    // The buffer ends with this block, so the sources must not keep pointers into it.
    for (uint32_t k = 1; k <= 3; k++) e->s[k].valbuf = nullptr, e->s[k].blen = 0;
  }
  // A literal evaluation has its text in dstval already, and rc is its length or an error code.
  // For a column, the kernel leaves in vals the values it has not yet added to the domain, and
  // they are loaded here.
  if (rc != 0 || e->dtyp == 0) return rc;
  return col_gen_loaddom(e->ddom, e->E_s, e->vals, e->ddtyp, e->maxlen, e->mutnum);
}

int col_expr_i(EIV* a) {
  const uint32_t db = a->dbcnum, op = a->exprop;
  EXPR_TRACE(3, "col_expr_i(%u %lu %lu %lu %lu %lu): enter\n", op, cexpr_eval_ul(a->src1), cexpr_eval_ul(a->src2), cexpr_eval_ul(a->src3), cexpr_eval_ul(a->sel),
             cexpr_eval_ul(a->ddom));
  const auto ret = [](int rc) {
    EXPR_TRACE(4, "col_expr_i(): return %d\n", rc);
    return rc;
  };
  // A statement already stopped evaluates nothing.
  if (col_abort(db)) return ret(COL_DEADLINE);
  EXPRINFO e{};
  e.dbcnum = db;
  e.exprop = op;
  e.param1 = a->param1, e.param2 = a->param2, e.param3 = a->param3;
  e.dtyp = a->dtyp;
  e.ddtyp = a->ddtyp;
  e.seltyp = a->seltyp;
  e.dbias = col_bias(a->ddtyp);
  e.dstval = a->dstbuf;
  e.ddom = a->ddom;
  e.E_s = a->E_s, e.vals = a->vals, e.selRSV = a->selRSV, e.genRUS = a->genRUS;
  e.dbzerr = cdata.sesstbl[db].load()->dbz_err;
  vec_atomic(a->selNSV, 0);
  vec_atomic(a->genRUS, 0);
  a->nullf = 0;

  // Sources, and the rows every column source has (valued or null).
  const uint32_t nsrc = operand_count(op);
  const uint32_t styp[4] = {0, a->s1typ, a->s2typ, a->s3typ}, dtyp[4] = {0, a->d1typ, a->d2typ, a->d3typ};
  const CID delta[4] = {0, a->s1delta, a->s2delta, a->s3delta}, base[4] = {0, a->s1base, a->s2base, a->s3base};
  const CID dom[4] = {0, a->dom1, a->dom2, a->dom3};
  const VAL* lits[4] = {nullptr, &a->src1buf, &a->src2buf, &a->src3buf};
  ColTemp all(db), T(db), N(db), S(db);
  bool cols = false;
  int rc = 0;
  for (uint32_t k = 1; k <= nsrc && rc == 0; k++) {
    SRC& s = e.s[k];
    // Source 2 of 601 gives just its type and domain; its styp stays 0, so it adds no rows and no
    // literal is converted.
    if (op == OP_LAST && k == 2) {
      s.dtyp = dtyp[k];
      s.dom = dom[k];
      continue;
    }
    rc = col_eval_getsrc(&s, styp[k], dtyp[k], lits[k]);
    s.dom = dom[k], s.delta = delta[k], s.base = base[k];
    if (rc != 0 || styp[k] == 0) continue;
    // A column used twice, as in a product with itself, would yield the same two sets again.
    bool repeated = false;
    for (uint32_t j = 1; j < k; j++)
      repeated = repeated || (e.s[j].styp != 0 && e.s[j].delta == delta[k] && e.s[j].base == base[k]);
    if (repeated) continue;
    col_filter_RSV(T, delta[k], base[k], 0);
    col_filter_NSV(N, delta[k], base[k], 0);
    bit_boolop(S, T, N, BOOL_OR);
    if (!cols) {
      set_assign(all, S);
      set_assign(a->selRSV, T);
    } else {
      bit_boolop(all, all, S, BOOL_AND);
      bit_boolop(a->selRSV, a->selRSV, T, BOOL_AND);
    }
    cols = true;
  }
  if (rc != 0 || !cols) {
    vec_atomic(a->selRSV, 0);
    if (rc != 0) return ret(rc);
    expr_counters_note_path(0);
    rc = col_expr_ii(&e);
    a->nullf = e.nullf;
    return ret(rc);
  }
  if (a->sel != 0) {
    ColOpen s(db, a->sel, 0x01);
    // Both sets are cut. With all left whole, valued rows outside the selection would turn into
    // nulls in the difference below.
    bit_boolop(a->selRSV, a->selRSV, s.cs.RSV, BOOL_AND);
    bit_boolop(all, all, s.cs.RSV, BOOL_AND);
  }
  // A row is null when every column source has it but at least one has it as null. With A valued
  // in 1, 2, 3 and null in 4, and B valued in 2, 3, 4, all is 2, 3, 4, selRSV is 2, 3 and selNSV
  // is 4.
  bit_boolop(a->selNSV, all, a->selRSV, BOOL_ANDNOT);
  e.cntT_s = set_ones(a->selRSV);
  // Sources that share no valued row: nothing to evaluate (the nulls stay).
  if (e.cntT_s == 0) {
    vec_remove(a->E_s, 2);
    map_create(a->E_s, 0, 4);
    return ret(0);
  }

  // Delta sources read as temporary function columns of the evaluated rows.
  TempCols temps{db, {}};
  bool anydelta = false;
  for (uint32_t k = 1; k <= nsrc; k++) anydelta = anydelta || (e.s[k].styp != 0 && e.s[k].delta != 0);
  if (anydelta) {
    const uint32_t took = e.cntT_s > 2097152 ? col_bigbuf_alloc(db, e.cntT_s / 16, 0) : 0;
    for (uint32_t k = 1; k <= nsrc && rc == 0; k++) {
      SRC& s = e.s[k];
      if (s.styp == 0 || s.delta == 0) continue;
      // An earlier source with the same delta and base shares its temporary column. The comparison
      // uses the request's arrays because the fields in e.s are overwritten by then; COL_LISTEND
      // marks the sources already replaced.
      uint32_t j = 1;
      while (j < k && !(e.s[j].styp != 0 && e.s[j].delta == COL_LISTEND && delta[j] == s.delta && base[j] == s.base)) j++;
      if (j < k) {
        s.base = e.s[j].base;
      } else {
        CID tmp = 0;
        rc = col_gen_metaf(db, &tmp, s.delta, s.base, a->selRSV);
        if (rc < 0) break;
        rc = 0;
        // Recorded at once, so that the column is removed even if a later source fails.
        temps.ids.push_back(tmp);
        s.base = tmp;
      }
      s.delta = COL_LISTEND;
      s.styp = CT_META_F;
    }
    if (took) col_bigbuf_free(db);
    if (rc != 0) return ret(rc);
  }
  // The marker is cleared after the whole loop, since the search for a shared column depends on
  // it.
  for (uint32_t k = 1; k <= nsrc; k++)
    if (e.s[k].delta == COL_LISTEND) e.s[k].delta = 0;

  const uint32_t c = rus_candidate(&e, nsrc);
  if (c != 0 && few_values(db, e.s[c].base, a->selRSV, e.cntT_s)) {
    // rusndx makes the kernel reduce this source to its distinct entities and record the rows of
    // each in genRUS.
    e.rusndx = c;
    expr_counters_note_path(2);
    rc = col_expr_ii(&e);
  } else if (e.cntT_s > col_mpart_min(expr_limits.mpart_rows) && col_expr_mpart(&e) == 0) {
    expr_counters_note_path(3);
    rc = 0;
  } else {
    // A partitioned run that answered nonzero also ends up here, so the outputs and the figures it
    // may have touched start afresh.
    vec_remove(a->E_s, 2);
    vec_atomic(a->vals, 0);
    e.maxlen = e.nullf = 0;
    expr_counters_note_path(1);
    rc = col_expr_ii(&e);
  }
  a->nullf = e.nullf;
  return ret(rc);
}
