// The expression kernels: the sources' entity maps over the evaluated rows,
// their values fetched in batches (a stored-value source sorted by value so
// that each distinct value is read once a batch), one scalar operation per
// new combination of operand values, and the result written per row as an
// entity or into the value writer, whose chunks go to the destination domain.
#include <algorithm>
#include <atomic>
#include <optional>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cexpr.h"
#include "engine/cpu2/ckern.h"
#include "engine/bit/bmap.h"
#include "engine/date/date.h"
#include "engine/str2/sblob.h"
#include "engine/tpu/ebag.h"
#include "engine/tst/terror.h"

// Runs one operation over the evaluated rows, or once over literals alone. col_eval_uni,
// col_eval_bin and col_eval_tri pick the scalar routine by code and pass it as a callback to
// Kernel::run, which builds the sources' maps, calls an optional preparation and walks the rows in
// batches. A row whose operand keys equal those of the row before reuses the result still held in
// num_, svec_ and null_. Each row then goes to a ValueWriter or an EntityWriter, depending on the
// destination type. The sources are released when the Kernel is destroyed.
#define EXPR_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'E', level, __VA_ARGS__)

namespace {

// Totals over all kernels. A kernel counts in its own ctr_ and adds the figures once at the end of
// its run, which keeps atomic operations out of the row loop.
std::atomic<uint64_t> g_evals{0}, g_skips{0}, g_shrinks{0}, g_chunks{0}, g_fetched{0};
std::atomic<uint32_t> g_path{0};

}  // namespace

ExprCounters expr_counters() {
  return ExprCounters{g_evals.load(), g_skips.load(), g_shrinks.load(), g_chunks.load(), g_fetched.load(), g_path.load()};
}

void expr_counters_reset() {
  g_evals = g_skips = g_shrinks = g_chunks = g_fetched = 0;
  g_path = 0;
}

void expr_counters_add(const ExprCounters& c) {
  g_evals += c.evals, g_skips += c.skips, g_shrinks += c.shrinks, g_chunks += c.chunks, g_fetched += c.fetched;
}

void expr_counters_note_path(uint32_t path) { g_path = path; }

namespace {

bool is_datetime(uint32_t t) { return t == 166 || t == 167; }
bool is_dtv(uint32_t t) { return t >= 166 && t <= 168; }

// Results that are decimals (the others are strings).
bool numeric_result(uint32_t op) {
  // Decides whether a result is read from num_ or from svec_, and so whether the empty-decimal
  // null test and the rounding apply. The string codes are 567, 571-573, 576, 577 and 594-600.
  return op <= 566 || (op >= 568 && op <= 570) || op == 574 || op == 575 || (op >= 578 && op <= 593) || op == 601;
}

// A view without ownership: it points into a literal, a value slice, a converted decimal or a
// large object, and the next batch may overwrite what it points at.
struct Operand {
  const uint8_t* ptr;
  uint32_t len;
};

// The stored-value result writer (chunks of values added to the domain).
class ValueWriter {
 public:
  ValueWriter(EXPRINFO* e, VID svec, CNUM* num) : e_(e) {
    d_.chunksiz = expr_limits.chunk_rows != 0 ? expr_limits.chunk_rows : 67108864;
    d_.mutnum = e->mutnum;
    d_.dtype = e->ddtyp;
    d_.dom = e->ddom;
    d_.E_s = e->E_s;
    d_.vals = e->vals;
    d_.svec = svec;
    d_.numbuf = num;
    vec_remove(e->E_s, 2);
    map_create(e->E_s, 0, 4);
    open(std::min<uint64_t>(e->cntT_s, d_.chunksiz));
  }
  ~ValueWriter() { close(); }
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  // Row elt gets the current result (null: entity 0); repeat: the same as
  // the row before.
  int put(ELT elt, bool null, bool repeat, ExprCounters* ctr) {
    // The value vector of a chunk counts from 1 again: with chunks of 1000 rows, row 1001 has elt0
    // 1000 and becomes local 1.
    const ELT local = elt - d_.elt0;
    if (!null) {
      // A repeated value is stored as a reference to the value id written last. That id belongs to
      // the current chunk, so after open() the first valued row writes its value again even if it
      // repeats the row before.
      if (repeat && valued_) {
        mreg_putnext(d_.vi.ctxV_s, local, d_.vi.val_id);
      } else {
        val_dom_putnext(&d_.vi, local);
        valued_ = true;
      }
    }
    // Null rows count towards the chunk as well. The last chunk is not added here, even when full:
    // it stays in vals, and col_expr_ii loads it after the kernel.
    if (++d_.chunkcnt < d_.chunksiz || elt >= e_->cntT_s) return 0;
    // A full chunk goes to the domain before the next one is written.
    close();
    ctr->chunks++;
    const int rc = val_dom_add(d_.E_s, d_.dom, d_.vals, maxlen_, 8, d_.mutnum);
    vec_remove(d_.vals, 2);
    d_.elt0 += d_.chunksiz;
    d_.chunkcnt = 0;
    // The next chunk is sized for the rows still to come; after a failure nothing is reopened, and
    // close() has nothing left to do.
    if (rc == 0) open(std::min<uint64_t>(e_->cntT_s - elt, d_.chunksiz));
    return rc;
  }
  // May be called repeatedly: by put at a full chunk, by the row loop at its end and by the
  // destructor. maxlen_ keeps the longest value over all chunks.
  uint32_t close() {
    if (open_) {
      val_dom_putclose(&d_.vi);
      maxlen_ = std::max(maxlen_, d_.vi.maxlen);
      open_ = false;
    }
    return maxlen_;
  }

 private:
  void open(uint64_t n) {
    val_dom_putopen(&d_.vi, d_.dtype, n, d_.vals, d_.svec, d_.numbuf);
    open_ = true;
    valued_ = false;
  }
  EXPRINFO* e_;
  DSTINFO d_{};
  bool open_ = false, valued_ = false;
  uint32_t maxlen_ = 0;
};

// The entity-map result writer of a value-coded destination.
class EntityWriter {
 public:
  explicit EntityWriter(EXPRINFO* e) : e_(e) {
    vec_remove(e->E_s, 2);
    map_create(e->E_s, std::min<uint64_t>(e->cntT_s, 0xFFFFF), 4);
    ctx_ = e->E_s->ctxreg;
    if (e->cntT_s != 0) {
      mreg_open(ctx_);
      if (e->cntT_s > 0xFFFFF) ctx_->end_count = 0x100000;
      open_ = true;
    }
  }
  ~EntityWriter() { close(); }
  EntityWriter(const EntityWriter&) = delete;
  EntityWriter& operator=(const EntityWriter&) = delete;
  int put(ELT elt, bool null, bool repeat, const CNUM* num) {
    // On a repeat last_ still holds the entity of the row before, or 0 if that row was null, so no
    // conversion is needed.
    if (!repeat) {
      last_ = 0;
      if (!null) {
        EID ent = 0;
        const int rc = e_->dbias == BIAS_INTEGER ? col_ctml2int(&ent, num)
                                                  : col_ctml2uint(&ent, num, static_cast<uint32_t>(e_->dbias));
        // COL_FRACTION does not stop the kernel; the entity the conversion delivered is stored.
        if (rc != 0 && rc != COL_FRACTION) return rc;
        last_ = ent;
      }
    }
    mreg_putnext(ctx_, elt, last_);
    return 0;
  }
  void close() {
    if (!open_) return;
    open_ = false;
    mreg_close(ctx_);
    // The map must cover every evaluated row; if the writes left it shorter, an entity 0 at the
    // last row extends it.
    if (map_length(e_->E_s) < e_->cntT_s) map_put(e_->E_s, e_->cntT_s, 0);
  }

 private:
  EXPRINFO* e_;
  CTXREG* ctx_;
  EID last_ = 0;
  bool open_ = false;
};

// One kernel call: the sources prepared, the batches, the result.
class Kernel {
 public:
  Kernel(EXPRINFO* e, uint32_t nsrc) : e_(e), db_(e->dbcnum), op_(e->exprop), nsrc_(nsrc), svec_(e->dbcnum) {
    si_ = STRINFO{};
    si_.dst = svec_;
    si_.numbuf = num_;
    numres_ = numeric_result(op_);
  }
  ~Kernel() { free_sources(); }
  // The string routines' set-up resets the whole record; the kernel's own
  // result vector and number buffer go back in after it.
  template <class Init>
  void str_init(Init init) {
    init(&si_);
    si_.dst = svec_;
    si_.numbuf = num_;
  }
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  STRINFO si_;
  // num_, svec_ and null_ hold the current result and must stay untouched between rows, because a
  // repeated row is written from them without a new evaluation.
  CNUM num_[XCNUM_LEN] = {};
  bool null_ = false;
  uint64_t nulls_ = 0;
  ExprCounters ctr_{};

  uint32_t type(uint32_t k) const { return e_->s[k].dtyp; }
  bool literal(uint32_t k) const { return e_->s[k].styp == 0; }
  VSVAL lit(uint32_t k) const {
    return VSVAL{e_->s[k].val.val, static_cast<uint32_t>(e_->s[k].val.len)};
  }

  // A literal of a large-object type does not count, since its bytes are at hand in val.
  bool lob(uint32_t k) const { return !literal(k) && (type(k) == DT_LOB || type(k) == DT_TEXT); }
  // The relevance ranking reads only the documents' entities of source 1.
  bool keyonly(uint32_t k) const { return op_ == OP_LAST && k == 1; }
  // Source k's entity map (after the sources are prepared) and the current
  // row's key.
  VID map_of(uint32_t k) const { return e_->s[k].EUV; }
  // For callbacks that need the entity instead of a value; valid during an evaluation, when row_
  // is the current place in the batch.
  uint64_t row_key(uint32_t k) const { return key_[owner_[k]][row_]; }

  // eval(ops) computes the result of one combination of operands into
  // num_ / svec_ / null_; answers 0 or a code ending the kernel.
  template <class Eval>
  int run(Eval&& eval) {
    return run(eval, [] { return 0; });
  }
  // prep runs once the sources' maps exist, before the rows.
  template <class Eval, class Prep>
  int run(Eval&& eval, Prep&& prep) {
    // With a destination type of 0 there are no rows, so neither the sources nor the preparation
    // are touched.
    if (e_->dtyp == 0) return literal_result(eval);
    int rc = gen_sources();
    if (rc == 0) rc = prep();
    if (rc == 0) rc = rows(eval);
    e_->nullf = nulls_ != 0;
    expr_counters_add(ctr_);
    return rc;
  }

 private:
  EXPRINFO* e_;
  uint32_t db_, op_, nsrc_;
  ColTemp svec_;
  bool numres_;
  uint32_t owner_[4] = {};  // the source whose entity map a source reads
  // By place in the batch: the row's entity or value id, and where its value starts in the slice.
  // For large objects the offset is an index into lobs_.
  std::vector<uint64_t> key_[4], off_[4];
  CNUM opnum_[4][XCNUM_LEN] = {};
  // The key whose decimal is in opnum_; all ones stands for none yet.
  uint64_t opkey_[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  std::vector<SORTWORK8> rec_;
  UINT row_ = 0;
  std::vector<std::string> lobs_[4];
  // Kept apart from the answer of fill, because a failed read must end the kernel whereas a full
  // slice is cured by a smaller batch.
  bool lobfail_ = false;
  bool prepared_ = false;

  int gen_sources() {
    // Set before anything is acquired, so that the destructor also cleans up after a failure
    // halfway.
    prepared_ = true;
    bool stored = false;
    for (uint32_t k = 1; k <= nsrc_; k++) stored = stored || (!literal(k) && !e_->s[k].qbdf);
    const uint64_t rows = e_->cntT_s;
    const uint32_t took = (e_->rusndx != 0 || stored) && rows > 2097152 ? col_bigbuf_alloc(db_, rows / 4, 0) : 0;
    int rc = 0;
    for (uint32_t k = 1; k <= nsrc_ && rc == 0; k++) {
      SRC& s = e_->s[k];
      if (literal(k)) continue;
      // Sources over the same column share one map, one set of keys and one slice. Comparing the
      // base is enough here, since deltas were replaced by temporary columns before. For sources 1
      // and 3 on one column, owner_[3] is 1.
      owner_[k] = k;
      for (uint32_t j = 1; j < k; j++)
        if (!literal(j) && e_->s[j].base == s.base) {
          owner_[k] = owner_[j];
          break;
        }
      if (owner_[k] != k) {
        // Borrowed: colf stays 0, so the map is freed once, through its owner.
        s.EUV = e_->s[owner_[k]].EUV;
        continue;
      }
      s.EUV = vec_gettemp(db_);
      vec_atomic(s.EUV, 0);
      s.colf = 1;
      {
        ColTemp N(db_), R(db_);
        // The map is numbered by ordinal within selRSV, so element 1 is the first evaluated row,
        // whatever its row number.
        rc = col_build_func_i(N, R, s.EUV, 0, s.base, e_->selRSV);
      }
      if (rc == 0 && e_->rusndx == k) rc = gen_lists(s);
      // The relevance ranking needs the entities themselves; get_dom would replace them with value
      // ids.
      if (keyonly(k)) continue;
      if (rc == 0 && lob(k)) {
        // Large objects are read through their store, by entity.
        col_stats_get(&s.dstat, db_, s.dom, 0x2D);
        s.domf = 2;
      } else if (rc == 0 && !s.qbdf) {
        get_dom(k);
      }
    }
    if (took) col_bigbuf_free(db_);
    if (rc == 0 && col_abort(db_)) rc = COL_DEADLINE;
    return rc;
  }

  // One row per distinct value from here on; genRUS tells which rows hold it.
  int gen_lists(SRC& s) {
    const uint64_t rows = map_length(s.EUV);
    ColTemp mask(db_), ESV(db_);
    bit_mask(mask, 1, rows);
    vec_atomic(e_->genRUS, 0);
    if (map2rus_sel(ESV, e_->genRUS, mask, s.EUV, mask) != 0) return COL_DEADLINE;
    // The map is rebuilt from the distinct entities in the order of the lists. For entities 5, 7,
    // 5 it becomes 5, 7, with genRUS holding rows 1 and 3 for the first and row 2 for the second.
    vec_remove(s.EUV, 2);
    bit2map(s.EUV, ESV);
    // From here the kernel counts distinct values as its rows; spreading the results over the real
    // rows is left to the user of genRUS.
    e_->cntT_s = map_length(s.EUV);
    return 0;
  }

  void get_dom(uint32_t k) {
    SRC& s = e_->s[k];
    const CSTATS* ds = nullptr;
    for (uint32_t j = 1; j < k && ds == nullptr; j++) {
      const SRC& o = e_->s[j];
      if (!literal(j) && !o.qbdf && !lob(j) && o.dom == s.dom && o.LOV != nullptr) {
        // The source found may itself have borrowed the domain. The search then goes back to the
        // one that opened it, since that one alone has dstat filled.
        ds = o.domf ? &o.dstat : nullptr;
        for (uint32_t m = j; ds == nullptr && m >= 1; m--)
          if (e_->s[m].domf && e_->s[m].dom == s.dom) ds = &e_->s[m].dstat;
        // domf stays 0 for a borrower, which keeps free_sources from closing these handles twice.
        s.VUV = o.VUV, s.LOV = o.LOV, s.SDV = o.SDV, s.ctxLOV = o.ctxLOV, s.ctxSDV = o.ctxSDV;
      }
    }
    if (ds == nullptr) {
      col_stats_get(&s.dstat, db_, s.dom, 0x6D);
      s.domf = 1;
      if (s.dtyp == DT_NATURAL || s.dtyp == DT_INTEGER)
        cor::error("col_eval_get_gendom(): dom: %lu QBD VTYPE\n", static_cast<unsigned long>(s.dom));
      s.VUV = vec_get(s.dstat.VSV, 1);
      s.SDV = vec_get(s.dstat.VSV, 2);
      s.LOV = vec_get(s.dstat.VSV, 3);
      s.ctxLOV = s.LOV->ctxreg;
      s.ctxSDV = s.SDV->ctxreg;
      vs_open(nullptr, s.ctxLOV, s.ctxSDV);
      ds = &s.dstat;
    }
    // The entities are replaced in the map by value ids, so equal values get equal keys, and the
    // keys can be passed to vs_next. An entity without a value is treated as an error.
    const uint32_t took = col_remap_alloc(db_, map_length(s.EUV), map_maxesiz(s.EUV) == 8);
    // A non-indexed domain maps entities to value ids directly.
  const ELT missing = ds->cflag & 0x10 ? cast_T2E(s.EUV, ds->RSV, ds->EUV)
                                              : val_dom_E2V(s.EUV, ds->RSV, ds->EUV, ds->RUS, s.VUV);
    if (took) col_bigbuf_free(db_);
    if (missing != 0) cor::error("col_eval_getdom(): missing EIDs: %lu\n", static_cast<unsigned long>(missing));
  }

  void free_sources() {
    if (!prepared_) return;
    prepared_ = false;
    // Domains go first and maps second, each in reverse order of opening. Borrowers have domf and
    // colf 0, so their pointers are merely cleared.
    for (uint32_t k = nsrc_; k >= 1; k--) {
      SRC& s = e_->s[k];
      if (s.domf == 2) {
        col_stats_free(&s.dstat);
        s.domf = 0;
      } else if (s.domf) {
        vs_close(nullptr, s.ctxLOV, s.ctxSDV);
        vec_release(s.LOV);
        vec_release(s.SDV);
        vec_release(s.VUV);
        col_stats_free(&s.dstat);
        s.domf = 0;
      }
      s.VUV = s.LOV = s.SDV = nullptr;
    }
    for (uint32_t k = nsrc_; k >= 1; k--) {
      SRC& s = e_->s[k];
      if (s.colf) vec_freetemp(s.EUV);
      s.colf = 0;
      s.EUV = nullptr;
    }
  }

  // Rows per batch: half the sort buffer as 16-byte records, shared by the
  // column sources.
  uint64_t batch_cap(uint32_t ncols) const {
    if (expr_limits.batch_rows != 0) return expr_limits.batch_rows;
    UINT S = 0;
    vec_sortbuf(db_, &S);
    // With a buffer size of 1000000 and two column sources, a batch has 125000 rows. The result is
    // at least 1, so the row loop always advances.
    return std::max<uint64_t>(1, static_cast<uint64_t>(S) / 4 / std::max<uint32_t>(1, ncols));
  }

  // The keys (entity or value id) of rows beg .. beg + N - 1 of source k,
  // and for a stored-value source its values in the slice: false when they
  // do not fit.
  bool fill(uint32_t k, ELT beg, UINT N) {
    SRC& s = e_->s[k];
    SORTWORK8* r = rec_.data();
    // Each record carries its place in the batch as tid and the map position as eid; the bulk read
    // replaces the position with the key stored there.
    for (UINT i = 0; i < N; i++) r[i] = SORTWORK8{i, beg + i};
    mreg_get_multi_s8(s.EUV->ctxreg, r, N);
    uint64_t* key = key_[k].data();
    for (UINT i = 0; i < N; i++) key[i] = r[i].eid;
    if (s.qbdf || keyonly(k)) return true;
    // Sorting by key brings equal keys together, so one comparison with prev is enough to read
    // each distinct value once. The keys were copied out before, because key_ must stay in row
    // order.
    corsort_s8(r, N, 1);
    if (lob(k)) return fill_lob(k, r, N);
    uint64_t* off = off_[k].data();
    uint64_t pos = 0, at = 0, prev = ~0ull;
    for (UINT i = 0; i < N; i++) {
      if (r[i].eid != prev) {
        const VSVAL v = vs_next(nullptr, s.ctxLOV, s.ctxSDV, r[i].eid);
        // A decimal is cut to CNUM_LEN - 1 bytes, which leaves room for its NUL.
        const uint32_t len = s.kind == 2 ? std::min<uint32_t>(v.len, CNUM_LEN - 1) : v.len;
        // The decimal routines read whole 16-byte words: a value keeps 32
        // bytes of its slice after it.
        if (pos + len + 5 + 32 > s.blen) return false;
        // A value takes its length word, its bytes and a NUL: three bytes occupy 8, and the next
        // value starts right after them without alignment.
        std::memcpy(s.valbuf + pos, &len, 4);
        if (len) std::memcpy(s.valbuf + pos + 4, v.ptr, len);
        s.valbuf[pos + 4 + len] = 0;
        at = pos;
        pos += len + 5;
        prev = r[i].eid;
        ctr_.fetched++;
      }
      // tid leads from sorted order back to the row, so rows with the same value share one offset.
      off[r[i].tid] = at;
    }
    return true;
  }

  // The objects of a batch, each read once; a record's offset is its
  // object's place in lobs_.
  bool fill_lob(uint32_t k, const SORTWORK8* r, UINT N) {
    SRC& s = e_->s[k];
    std::vector<std::string>& objs = lobs_[k];
    objs.clear();
    uint64_t* off = off_[k].data();
    uint64_t prev = ~0ull;
    for (UINT i = 0; i < N; i++) {
      if (r[i].eid != prev) {
        objs.emplace_back();
        // An unreadable object does not end the loop; the row loop checks the flag after the fill
        // and stops before any row of the batch is evaluated.
        if (!read_lob(s, r[i].eid, &objs.back())) lobfail_ = true;
        prev = r[i].eid;
        ctr_.fetched++;
      }
      off[r[i].tid] = objs.size() - 1;
    }
    return true;
  }
  bool read_lob(SRC& s, EID e, std::string* out) {
    // An object of 10000 bytes is read with 4096, then 8192, then 16384 bytes of room. A length
    // equal to the buffer counts as too long and leads to another round.
    out->resize(4096);
    for (;;) {
      const int64_t n = lob_dom_get1(db_, &s.dstat, e, out->data(), out->size());
      if (n < 0) return false;
      // A compressed object fills what it is given: a full buffer may hold
      // only its beginning.
      if (static_cast<uint64_t>(n) < out->size()) {
        out->resize(static_cast<size_t>(n));
        return true;
      }
      out->resize(out->size() * 2);
    }
  }

  Operand operand(uint32_t k, UINT i) {
    const SRC& s = e_->s[k];
    if (literal(k)) return Operand{s.val.val, static_cast<uint32_t>(s.val.len)};
    if (keyonly(k)) return Operand{nullptr, 0};
    const uint64_t key = key_[owner_[k]][i];
    if (lob(k)) {
      const std::string& v = lobs_[owner_[k]][off_[owner_[k]][i]];
      return Operand{reinterpret_cast<const uint8_t*>(v.data()), static_cast<uint32_t>(v.size())};
    }
    if (s.qbdf) {
      // The conversion is done again just when the key changes. This helps when one operand stays
      // the same while another varies from row to row.
      if (opkey_[k] != key) {
        if (s.kind == 1)
          slb2ctml(opnum_[k], static_cast<int64_t>(key) - static_cast<int64_t>(BIAS_INTEGER));
        else
          ulb2ctml(opnum_[k], key - s.bias);
        opkey_[k] = key;
      }
      return Operand{opnum_[k], static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(opnum_[k])))};
    }
    const uint8_t* p = e_->s[owner_[k]].valbuf + off_[owner_[k]][i];
    uint32_t len;
    // The length word may lie at any address, hence the copy instead of a direct read.
    std::memcpy(&len, p, 4);
    return Operand{p + 4, len};
  }

  template <class Eval>
  int evaluate(Eval& eval, UINT i) {
    row_ = i;
    Operand ops[4] = {};
    for (uint32_t k = 1; k <= nsrc_; k++) ops[k] = operand(k, i);
    null_ = false;
    // An empty decimal stands for no result: if the routine succeeds and num_ is still empty, the
    // row becomes null and rounding is skipped.
    num_[0] = 0;
    int rc = eval(ops);
    if (rc == 0 && numres_ && !null_) {
      if (num_[0] == 0)
        null_ = true;
      else
        rc = col_eval_trunc(num_, e_->param1, e_->param2, e_->param3);
    }
    if (null_) nulls_++;
    return rc;
  }

  template <class Eval>
  int rows(Eval& eval) {
    const uint64_t rows = e_->cntT_s;
    uint32_t ncols = 0;
    for (uint32_t k = 1; k <= nsrc_; k++) ncols += !literal(k) && owner_[k] == k;
    const uint64_t cap = std::min<uint64_t>(std::max<uint64_t>(rows, 1), batch_cap(ncols));
    rec_.resize(cap);
    for (uint32_t k = 1; k <= nsrc_; k++) {
      if (literal(k) || owner_[k] != k) continue;
      key_[k].resize(cap);
      if (!e_->s[k].qbdf) off_[k].resize(cap);
      mreg_open(e_->s[k].EUV->ctxreg);
    }
    // Natural and integer destinations code the value in the entity itself and need no value
    // vector; the other types go through the writer of stored values.
    const bool stored = e_->ddtyp != DT_NATURAL && e_->ddtyp != DT_INTEGER;
    std::optional<ValueWriter> vw;
    std::optional<EntityWriter> ew;
    if (stored)
      vw.emplace(e_, svec_, num_);
    else
      ew.emplace(e_);
    // A limit of 0 would make the remainder below a division by zero.
    const uint64_t poll = std::max<uint64_t>(1, expr_limits.poll_rows);
    int rc = 0;
    for (ELT beg = 1; beg <= rows && rc == 0;) {
      UINT N = static_cast<UINT>(std::min<uint64_t>(cap, rows - beg + 1));
      for (;;) {
        bool fits = true;
        for (uint32_t k = 1; k <= nsrc_ && fits; k++)
          if (!literal(k) && owner_[k] == k) fits = fill(k, beg, N);
        if (lobfail_) {
          rc = EX_UNSUPPORTED;
          break;
        }
        if (fits) break;
        // A batch of one row cannot be cut further. The slices are made to hold the longest value,
        // so this points to a broken assumption.
        if (N == 1) cor::error("col_eval_fillbuf(): a value longer than its slice\n");
        // Three quarters of N, computed without forming 3 * N, which could overflow: 10 gives 6 +
        // 1 = 7 and 2 gives 1. The pass refills every source from the same first row; the next
        // batch starts at the full size again.
        N = std::max<UINT>(1, N / 4 * 3 + (N % 4) * 3 / 4);
        ctr_.shrinks++;
      }
      for (UINT i = 0; i < N && rc == 0; i++) {
        const ELT elt = beg + i;
        if (elt % poll == 0 && col_abort(db_)) {
          rc = COL_DEADLINE;
          break;
        }
        // The first row of a batch is evaluated even if it equals the last one before it, because
        // key_ holds the current batch alone. Literals cannot differ and are left out of the
        // comparison.
        bool same = i > 0;
        for (uint32_t k = 1; k <= nsrc_ && same; k++)
          if (!literal(k)) same = key_[owner_[k]][i] == key_[owner_[k]][i - 1];
        if (same) {
          ctr_.skips++;
          // evaluate counts the first null of a run, and this counts the rows that repeat it.
          if (null_) nulls_++;
        } else {
          ctr_.evals++;
          rc = evaluate(eval, i);
          if (rc != 0) break;
        }
        rc = stored ? vw->put(elt, null_, same, &ctr_) : ew->put(elt, null_, same, num_);
      }
      beg += N;
    }
    for (uint32_t k = 1; k <= nsrc_; k++)
      if (!literal(k) && owner_[k] == k) mreg_close(e_->s[k].EUV->ctxreg);
    // The longest value is needed when col_expr_ii loads the rest into the domain. An earlier exit
    // leaves closing to the writers' destructors.
    if (vw) e_->maxlen = vw->close();
    if (ew) ew->close();
    return rc;
  }

  // Every source a literal: one result as text in dstval.
  template <class Eval>
  int literal_result(Eval& eval) {
    int rc = evaluate(eval, 0);
    e_->nullf = null_;
    if (rc != 0) return rc;
    std::string text;
    if (null_) {
      // A null becomes an empty text, so the answer is 1 for the NUL, and nullf tells it from an
      // empty string.
      text.clear();
    } else if (numres_ || op_ == 574) {
      char buf[1200] = {};
      // The arithmetic codes leave a datetime or an interval in num_ when an operand has such a
      // type, and these need their own text forms instead of the decimal one.
      const bool dates = op_ >= 578 && op_ <= 581 && (is_dtv(type(1)) || is_dtv(type(2)));
      if (op_ == 574 || (dates && result_interval())) {
        if (dtv2asc(buf, num_)) return EX_BADNUM;
      } else if (dates) {
        if (dt2asc(buf, num_, nullptr, 4)) return EX_BADNUM;
      } else {
        // Bounds the digits asked for, since buf has a fixed 1200 bytes.
        if (e_->param1 > 1024 || e_->param2 > 1024) return EX_BADLEN;
        rc = ctml2cpu(ctml2asc(buf, num_, static_cast<int>(e_->param1), static_cast<int>(e_->param2)));
        if (rc != 0) return rc;
      }
      text = buf;
    } else {
      text = byte_value(svec_);
    }
    const VAL& d = e_->dstval;
    if (d.val == nullptr || text.size() + 1 > d.len) return EX_BADLEN;
    auto* out = const_cast<uint8_t*>(d.val);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return static_cast<int>(text.size() + 1);
  }

  // A date operation's result is an interval unless a datetime is added
  // to or taken from (the difference of two datetimes is one).
  bool result_interval() const {
    const uint32_t a = type(1), b = type(2);
    if (op_ == 578) return !is_datetime(a) && !is_datetime(b);
    // A datetime minus an interval or a number stays a datetime; 166 minus 167 gives an interval,
    // and so does an interval minus anything.
    if (op_ == 579) return !is_datetime(a) || is_datetime(b);
    return true;
  }
};

void copy_decimal(CNUM* z, const Operand& x) {
  const uint32_t n = std::min<uint32_t>(x.len, CNUM_LEN - 1);
  if (n) std::memcpy(z, x.ptr, n);
  z[n] = 0;
}

VSVAL vs(const Operand& o) { return VSVAL{o.ptr, o.len}; }

// A division by zero is a null result where the session allows it.
int divzero_null(Kernel& k, int rc, bool dbzok) {
  // Other codes pass through unchanged. The result becomes null and the code 0, so the kernel
  // carries on with the next row.
  if (rc != EX_DIVZERO || !dbzok) return rc;
  k.null_ = true;
  return 0;
}

void trace_return(const char* name, int rc, const Kernel& k, bool nulls) {
  if (nulls)
    EXPR_TRACE(4, "%s(): return %d skips: %u nulls: %lu\n", name, rc, static_cast<unsigned>(k.ctr_.skips),
               static_cast<unsigned long>(k.nulls_));
  else
    EXPR_TRACE(4, "%s(): return %d skips: %u\n", name, rc, static_cast<unsigned>(k.ctr_.skips));
}

// The search bag's setup codes as the layer's.
int bag_code(int32_t r) {
  switch (r) {
    case 0: return 0;
    case -1: case -4: return EX_BADSEARCHTYPE;
    case -2: return EX_BADSEARCH;
    case -3: return EX_NOSEARCH;
    case BAG_ABORTED: return COL_DEADLINE;
    default: return EX_UNSUPPORTED;
  }
}

// 601: each row's document scored by the search of source 3 over the
// text index of source 1's domain (its dictionary the domain's base, the
// names those of source 2's domain when given), divided by the best score.
int col_eval_relevance(EXPRINFO* e, Kernel& k) {
  const uint32_t db = e->dbcnum;
  // Keyed by document entity and filled before the rows, because no row can be divided by the best
  // score until all documents are scored.
  std::unordered_map<uint64_t, uint64_t> score;
  uint64_t best = 0;
  const auto prep = [&]() -> int {
    ColTemp D(db);
    // The set of distinct entities: a document that occurs in many rows is scored once, and
    // documents outside the evaluated rows do not affect the best score.
    map2bit(D, k.map_of(1));
    ColOpen text(db, e->s[1].dom, 0x40);
    ColOpen dict(db, col_get_basecol(db, e->s[1].dom), 0x7A);
    ColOpen names(db, e->s[2].dom, 0x60);
    const DSTATS ds{dict.cs.RUS, dict.cs.VSV, dict.cs.VXV, dict.cs.NSV, dict.cs.ESV};
    const NSTATS ns{names.cs.VSV, names.cs.VXV};
    const VAL crit = e->s[3].val;
    CTXBAG bag{};
    const int rc = bag_code(txt_bag_init(&bag, D, text.cs.VXV, &ds, e->s[2].dom ? &ns : nullptr, &crit));
    if (rc == 0)
      set_runs(D, [&](POSN first, ELT n) {
        for (ELT i = 0; i < n; i++) {
          const uint64_t r = txt_bag_relv(&bag, first + i);
          score[first + i] = r;
          best = std::max(best, r);
        }
      });
    // Runs after a failed setup as well; bag starts out zeroed.
    txt_bag_fini(&bag);
    return rc;
  };
  return k.run(
      [&](const Operand*) {
        // No document of positive relevance: every row 0.
        const uint64_t r = score[k.row_key(1)];
        if (best == 0) return ctml2cpu(ulb2ctml(k.num_, 0));
        CNUM a[XCNUM_LEN], b[XCNUM_LEN];
        ulb2ctml(a, r);
        ulb2ctml(b, best);
        // With scores 30 and 120 the rows get 0.25 and 1, so the best document of the run is at 1.
        return ctml2cpu(cdiv(k.num_, a, b));
      },
      prep);
}

}  // namespace

int col_eval_uni(EXPRINFO* e) {
  EXPR_TRACE(3, "col_eval_uni(%u %lu): enter\n", e->exprop, static_cast<unsigned long>(e->cntT_s));
  const uint32_t op = e->exprop;
  Kernel k(e, 1);
  const uint32_t t1 = k.type(1);
  int rc;
  // The code decides the table: up to 554 the decimal routines, 555-563 the fields of date types,
  // 574 and 575 a plain copy of the stored decimal, and the rest the string routines.
  if (op <= 554) {
    const CTM1_FNP fn = ctm1_fns[op - OP_UNI_FIRST];
    rc = k.run([&](const Operand* o) { return ctml2cpu(fn(k.num_, o[1].ptr)); });
  } else if (op <= 563) {
    // No stored zone is passed, so fields are taken in UTC.
    rc = k.run([&](const Operand* o) { return expr_xfield(k.num_, o[1].ptr, t1, op, nullptr); });
  } else if (op == 574 || op == 575) {
    rc = k.run([&](const Operand* o) {
      copy_decimal(k.num_, o[1]);
      return 0;
    });
  } else {
    const STR_FNP fn = str_fns[op - OP_FIRST];
    k.str_init([&](STRINFO* si) { expr_strinit_uni(si, op, t1, e->param1, e->param2, e->param3); });
    rc = k.run([&](const Operand* o) {
      k.si_.src1 = vs(o[1]);
      return fn(&k.si_);
    });
  }
  trace_return("col_eval_uni", rc, k, false);
  return rc;
}

int col_eval_bin(EXPRINFO* e) {
  EXPR_TRACE(3, "col_eval_bin(%u %lu): enter\n", e->exprop, static_cast<unsigned long>(e->cntT_s));
  const uint32_t op = e->exprop;
  Kernel k(e, 2);
  uint32_t t1 = k.type(1), t2 = k.type(2);
  int rc;
  if (op <= 592) {
    // Division alone can turn a zero divisor into a null, and does so when the session's dbzerr is
    // 0.
    const bool dbzok = op == 581 && e->dbzerr == 0;
    if (op <= 581 && (is_dtv(t1) || is_dtv(t2))) {
      // A datetime before a number or an interval, an interval before a
      // number in a product.
      const bool swap = (op == 578 && is_datetime(t2) && !is_datetime(t1)) || (op == 580 && t2 == 168 && t1 != 168);
      // expr_datop expects this order, and the operands are exchanged in the callback to match. A
      // number plus a datetime becomes a datetime plus a number; differences and quotients are
      // left alone, since their order matters.
      if (swap) std::swap(t1, t2);
      const UINT datop = expr_datop(op, t1, t2);
      if (datop == EXPR_NOOP) cor::error("dtv_fns_init(): bad input: %x/%x/%x\n", op, t1, t2);
      rc = k.run([&](const Operand* o) {
        const Operand& a = swap ? o[2] : o[1];
        const Operand& b = swap ? o[1] : o[2];
        return divzero_null(k, expr_datarith(k.num_, a.ptr, b.ptr, datop), dbzok);
      });
    } else {
      const CTM2_FNP fn = ctm2_fns[op - OP_BIN_FIRST];
      rc = k.run([&](const Operand* o) { return divzero_null(k, ctml2cpu(fn(k.num_, o[1].ptr, o[2].ptr)), dbzok); });
    }
  } else {
    const STR_FNP fn = str_fns[op - OP_FIRST];
    const VSVAL l2 = k.lit(2);
    k.str_init([&](STRINFO* si) { expr_strinit_bin(si, op, t1, k.literal(2) ? &l2 : nullptr); });
    // A literal that could not be prepared would fail for every row, so the kernel stops before it
    // builds any source.
    if (k.si_.crc != 0) {
      rc = k.si_.crc;
    } else {
      const bool lit2 = k.si_.s2litf != 0;
      rc = k.run([&](const Operand* o) {
        k.si_.src1 = vs(o[1]);
        // A prepared literal already sits in the record, and setting src2 for each row would
        // overwrite it.
        if (!lit2) k.si_.src2 = vs(o[2]);
        return fn(&k.si_);
      });
    }
  }
  trace_return("col_eval_bin", rc, k, true);
  return rc;
}

int col_eval_tri(EXPRINFO* e) {
  EXPR_TRACE(3, "col_eval_tri(%u %lu): enter\n", e->exprop, static_cast<unsigned long>(e->cntT_s));
  const uint32_t op = e->exprop;
  Kernel k(e, 3);
  int rc;
  if (op == OP_LAST) {
    rc = col_eval_relevance(e, k);
  } else {
    const STR_FNP fn = str_fns[op - OP_FIRST];
    k.str_init([&](STRINFO* si) {
      // For 599 a literal start or length is passed as the decimal made in numbuf when the source
      // was set up, and a column as null; 600 takes its three widths from the parameters instead.
      if (op == 599)
        expr_strinit_tri(si, op, k.type(1), k.literal(2) ? e->s[2].numbuf : nullptr,
                         k.literal(3) ? e->s[3].numbuf : nullptr, 0, 0, 0);
      else
        expr_strinit_tri(si, op, k.type(1), nullptr, nullptr, e->param1, e->param2, e->param3);
    });
    if (k.si_.crc != 0) {
      rc = k.si_.crc;
    } else {
      // Start and length are independent: one may be prepared while the other is read from its
      // column row by row.
      const bool lit2 = k.si_.s2litf != 0, lit3 = k.si_.s3litf != 0;
      rc = k.run([&](const Operand* o) {
        k.si_.src1 = vs(o[1]);
        if (!lit2) k.si_.src2 = vs(o[2]);
        if (!lit3) k.si_.src3 = vs(o[3]);
        return fn(&k.si_);
      });
    }
  }
  trace_return("col_eval_tri", rc, k, false);
  return rc;
}
