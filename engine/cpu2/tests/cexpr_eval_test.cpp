// Expression evaluation over columns through col_expr: every operation
// against its scalar routine applied row by row, the null rules, delta
// sources, the inverted-list path, batches, chunks, literal results, and
// the result column's assembly.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cexpr.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/str2/sblob.h"

namespace {

std::string dec(const char* text) { return decimal_of(text); }

class ExprTest : public OpColTest {
 protected:
  void TearDown() override {
    expr_set_limits(nullptr);
    col_dbz_mode(225);
    OpColTest::TearDown();
  }
  // A column of the domain dom holding tuple -> value (values added to the
  // domain as needed), nulls as given.
  CID column_of(CID dom, uint32_t dtype, const std::map<TID, std::string>& vals, const std::vector<TID>& nulls = {}) {
    ColumnData cd{CT_META, {}, nulls, 1};
    if (dtype == DT_NATURAL || dtype == DT_INTEGER) {
      for (const auto& [t, v] : vals) {
        const int64_t n = std::stoll(v);
        cd.tuples.push_back({t, static_cast<EID>(n + (dtype == DT_NATURAL ? 1 : 0x80000000ll))});
      }
      return build_column(db_, cd);
    }
    ColOpen d(db_, dom, 0x7D);
    for (const auto& [t, v] : vals) {
      const VAL x{v.size(), reinterpret_cast<const uint8_t*>(v.data())};
      cd.tuples.push_back({t, val_dom_add1(db_, &d.cs, &x)});
    }
    return build_column(db_, cd);
  }
  // The stored bytes of each entity of a stored-value domain.
  std::map<EID, std::string> dom_values(CID dom) {
    std::map<EID, std::string> out;
    ColOpen d(db_, dom, 0x6D);
    VID VUV = vec_get(d.cs.VSV, 1), SDV = vec_get(d.cs.VSV, 2), LOV = vec_get(d.cs.VSV, 3);
    vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
    const std::vector<BITS> ents = bits_of(d.cs.RSV);
    for (size_t k = 0; k < ents.size(); k++) {
      ELT vid = map_get(d.cs.EUV, k + 1);
      if (map_length(VUV) != 0) vid = map_get(VUV, vid);
      const VSVAL v = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, vid);
      out[ents[k]] = std::string(reinterpret_cast<const char*>(v.ptr), v.len);
    }
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(LOV);
    vec_release(SDV);
    vec_release(VUV);
    return out;
  }
  struct Result {
    int rc;
    std::map<TID, std::string> vals;  // stored bytes, or the entity as text for a value-coded domain
    std::set<TID> nulls;
  };
  Result run(uint32_t op, CID ddom, uint32_t ddtype, CEX x, CID sel = 0) {
    const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    VAL s{sel, nullptr};
    Result r;
    r.rc = col_expr(dst, ddom, &x, &s, op);
    if (r.rc != 0) return r;
    const ColModel m = read_column(db_, dst);
    r.nulls = m.nulls;
    std::map<EID, std::string> vals;
    if (ddtype != DT_NATURAL && ddtype != DT_INTEGER) vals = dom_values(ddom);
    for (const auto& [t, e] : m.vals) r.vals[t] = vals.empty() ? std::to_string(e) : vals[e];
    return r;
  }
  static CEXV colv(CID col, CID dom) { return CEXV{col, dom, VAL{0, nullptr}}; }
  CEXV lit(uint32_t type, const std::string& text) {
    texts_.push_back(text);
    const std::string& t = texts_.back();
    return CEXV{0, type, VAL{t.size(), reinterpret_cast<const uint8_t*>(t.data())}};
  }
  static CEX cex(CEXV a = {}, CEXV b = {}, CEXV c = {}, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0) {
    return CEX{p1, p2, p3, a, b, c};
  }
  CID domain(uint32_t type) { return col_create_i(db_, OBJ_DOMAIN, type, 1); }
  CID dom164() { return build_domain(db_, DomainData{164, {}, {}, 1}); }
  // No column of scope 3 is left.
  size_t temporaries() {
    size_t n = 0;
    for (CID id = 1; id <= cdata.col_maxcid.load(); id++) {
      const uint64_t a = col_get_attrval(db_, id);
      n += a != 0 && attr_otype(a) == OBJ_COLUMN && attr_scope(a) == 3;
    }
    return n;
  }
  std::list<std::string> texts_;
};

// The decimal routine's result row by row as the model; the first failing
// row's code is the call's.
struct Model {
  int rc = 0;
  std::map<TID, std::string> vals;
};

Model model_num(const std::map<TID, std::string>& a, const std::map<TID, std::string>& b, uint32_t op) {
  Model m;
  for (const auto& [t, x] : a) {
    const auto y = b.find(t);
    if (!b.empty() && y == b.end()) continue;
    // The routines read whole words: operands in full buffers.
    CNUM z[XCNUM_LEN] = {}, xb[XCNUM_LEN] = {}, yb[XCNUM_LEN] = {};
    std::memcpy(xb, x.data(), x.size());
    if (y != b.end()) std::memcpy(yb, y->second.data(), y->second.size());
    const int rc = op <= 554 ? ctml2cpu(ctm1_fns[op - 526](z, xb)) : ctml2cpu(ctm2_fns[op - 578](z, xb, yb));
    if (rc != 0) {
      if (m.rc == 0) m.rc = rc;
      continue;
    }
    m.vals[t] = std::string(reinterpret_cast<const char*>(z));
  }
  return m;
}

TEST_F(ExprTest, NumericCodesOverColumnsLiteralsAndDeltasAgainstTheRoutine) {
  const CID N = domain(165), R = domain(165);
  const std::map<TID, std::string> av = {{1, dec("0.5")}, {2, dec("0.25")}, {4, dec("0.5")}, {5, dec("0.75")}};
  const std::map<TID, std::string> bv = {{1, dec("2")}, {2, dec("0.5")}, {3, dec("3")}, {4, dec("2")}, {5, dec("1.5")}};
  const CID a = column_of(N, 165, av), b = column_of(N, 165, bv);
  // A delta over b: tuple 2 changed, tuple 6 added.
  const CID base = column_of(N, 165, bv);
  const CID delta = column_of(N, 165, {{2, dec("4")}, {6, dec("5")}});
  col_set_basecol(db_, delta, base);
  col_set_flagbit(db_, delta, 0x01);
  std::map<TID, std::string> merged = bv;
  merged[2] = dec("4");
  merged[6] = dec("5");
  for (uint32_t op = 526; op <= 554; op++) {
    const Model m = model_num(av, {}, op);
    const Result r = run(op, R, 165, cex(colv(a, N)));
    ASSERT_EQ(r.rc, m.rc) << op;
    if (m.rc == 0) {
      EXPECT_EQ(r.vals, m.vals) << op;
      EXPECT_EQ(r.vals.size(), 4u) << op;
    }
  }
  const std::string lit3 = dec("3");
  for (uint32_t op = 578; op <= 592; op++) {
    struct {
      const char* what;
      CEX x;
      std::map<TID, std::string> a, b;
    } shapes[] = {
        {"two columns", cex(colv(a, N), colv(b, N)), av, bv},
        {"column and literal", cex(colv(a, N), lit(165, "3")), av, {}},
        {"literal and column", cex(lit(165, "3"), colv(b, N)), {}, bv},
        {"column and delta", cex(colv(a, N), colv(delta, N)), av, merged},
    };
    for (auto& s : shapes) {
      Model m;
      if (s.a.empty()) {
        std::map<TID, std::string> l;
        for (const auto& [t, v] : s.b) l[t] = lit3;
        m = model_num(l, s.b, op);
      } else if (s.b.empty()) {
        std::map<TID, std::string> l;
        for (const auto& [t, v] : s.a) l[t] = lit3;
        m = model_num(s.a, l, op);
      } else {
        m = model_num(s.a, s.b, op);
      }
      const Result r = run(op, R, 165, s.x);
      ASSERT_EQ(r.rc, m.rc) << op << " " << s.what;
      if (m.rc == 0) {
        EXPECT_EQ(r.vals, m.vals) << op << " " << s.what;
        EXPECT_FALSE(r.vals.empty()) << op << " " << s.what;
      }
    }
  }
  EXPECT_EQ(temporaries(), 0u);
}

}  // namespace

namespace {

std::map<TID, std::string> ints(const std::map<TID, int64_t>& m) {
  std::map<TID, std::string> out;
  for (const auto& [t, v] : m) out[t] = std::to_string(v);
  return out;
}

TEST_F(ExprTest, RowsGetAValueWhereEverySourceHasOneAndNullWhereAllHaveTheRow) {
  const CID I = dom164();
  // a: valued 1 2 4 5, null 3; b: valued 1 3 4, null 2 6.
  const CID a = column_of(0, DT_NATURAL, ints({{1, 10}, {2, 20}, {4, 40}, {5, 50}}), {3});
  const CID b = column_of(0, DT_NATURAL, ints({{1, 1}, {3, 3}, {4, 4}}), {2, 6});
  const uint64_t B = 0x80000000ull;
  Result r = run(578, I, DT_INTEGER, cex(colv(a, 0), colv(b, 0)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, ints({{1, static_cast<int64_t>(B + 11)}, {4, static_cast<int64_t>(B + 44)}}));
  EXPECT_EQ(r.nulls, (std::set<TID>{2, 3}));
  // A selection of 1 2 5.
  const CID sel = build_logical(db_, {1, 2, 5});
  r = run(578, I, DT_INTEGER, cex(colv(a, 0), colv(b, 0)), sel);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, ints({{1, static_cast<int64_t>(B + 11)}}));
  EXPECT_EQ(r.nulls, (std::set<TID>{2}));
  // One column twice: its rows once.
  r = run(580, I, DT_INTEGER, cex(colv(a, 0), colv(a, 0)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, ints({{1, static_cast<int64_t>(B + 100)}, {2, static_cast<int64_t>(B + 400)},
                          {4, static_cast<int64_t>(B + 1600)}, {5, static_cast<int64_t>(B + 2500)}}));
  EXPECT_EQ(r.nulls, (std::set<TID>{3}));
  // Sources that share no row: an empty result.
  const CID c = column_of(0, DT_NATURAL, ints({{7, 1}}));
  const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
  CEX x = cex(colv(a, 0), colv(c, 0));
  VAL s{0, nullptr};
  ASSERT_EQ(col_expr(dst, I, &x, &s, 578), 0);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, dst)), CT_EMPTY);
  EXPECT_EQ(temporaries(), 0u);
}

TEST_F(ExprTest, InvertedListPathEqualsTheDirectPathAndComputesEachValueOnce) {
  const CID N = domain(165), R = domain(165), I = dom164();
  std::map<TID, std::string> sorted, cyclic;
  const char* v[3] = {"4", "9", "16"};
  for (TID t = 1; t <= 600; t++) {
    sorted[t] = dec(v[(t - 1) / 200]);
    cyclic[t] = dec(v[t % 3]);
  }
  const CID s = column_of(N, 165, sorted), c = column_of(N, 165, cyclic);
  struct {
    const char* what;
    CID col, ddom;
    uint32_t ddtype;
    ExprLimits lim;
    uint32_t path;
    uint64_t evals;
  } cases[] = {
      {"sorted, direct", s, R, 165, {}, 1, 3},
      {"cyclic, direct", c, R, 165, {}, 1, 600},
      {"cyclic, forced lists", c, R, 165, {.force_rus = true}, 2, 3},
      {"cyclic, forced lists, INTEGER", c, I, DT_INTEGER, {.force_rus = true}, 2, 3},
      {"cyclic, direct, INTEGER", c, I, DT_INTEGER, {}, 1, 600},
      {"600 rows at the sample's limit", c, R, 165, {.rus_rows = 600}, 1, 600},
      {"600 rows past it", c, R, 165, {.rus_rows = 599}, 2, 3},
  };
  std::map<TID, std::string> first[2];
  for (auto& k : cases) {
    expr_set_limits(&k.lim);
    expr_counters_reset();
    const Result r = run(530, k.ddom, k.ddtype, cex(colv(k.col, N)));
    ASSERT_EQ(r.rc, 0) << k.what;
    EXPECT_EQ(expr_counters().path, k.path) << k.what;
    EXPECT_EQ(expr_counters().evals, k.evals) << k.what;
    EXPECT_EQ(expr_counters().evals + expr_counters().skips, k.path == 2 ? 3u : 600u) << k.what;
    if (k.col == c) {
      auto& f = first[k.ddtype == DT_INTEGER];
      if (f.empty()) f = r.vals;
      EXPECT_EQ(r.vals, f) << k.what;
    }
    EXPECT_EQ(r.vals.size(), 600u) << k.what;
  }
  EXPECT_EQ(first[0].at(3), dec("2"));
  EXPECT_EQ(first[1].at(3), std::to_string(0x80000000ull + 2));
  EXPECT_EQ(temporaries(), 0u);
}

TEST_F(ExprTest, BatchesShrinkAndChunksAddTheSameValues) {
  const CID N = domain(165), R = domain(165), S = domain(169), SR = domain(169);
  std::map<TID, std::string> nums, strs;
  for (TID t = 1; t <= 300; t++) {
    nums[t] = dec(std::to_string(t * 7919 % 1000 + 0.5).c_str());
    strs[t] = "value " + std::to_string(t % 17);
  }
  strs[150] = std::string(200000, 'x');
  const CID n = column_of(N, 165, nums), s = column_of(S, 169, strs);
  const Result plain = run(526, R, 165, cex(colv(n, N)));
  const Result splain = run(576, SR, 169, cex(colv(s, S)));
  ASSERT_EQ(plain.rc, 0);
  ASSERT_EQ(splain.rc, 0);
  EXPECT_EQ(splain.vals.at(150), std::string(200000, 'X'));
  EXPECT_EQ(splain.vals.at(3), "VALUE 3");
  struct {
    const char* what;
    ExprLimits lim;
    bool shrinks;
    uint64_t chunks;
  } cases[] = {
      {"small slices", {.batch_rows = 64, .slice_bytes = 96}, true, 0},
      {"chunks of 7 rows", {.chunk_rows = 7}, false, 42},
      {"chunks of 100 rows", {.chunk_rows = 100}, false, 2},
  };
  for (auto& k : cases) {
    expr_set_limits(&k.lim);
    expr_counters_reset();
    const Result r = run(526, domain(165), 165, cex(colv(n, N)));
    ASSERT_EQ(r.rc, 0) << k.what;
    EXPECT_EQ(r.vals, plain.vals) << k.what;
    EXPECT_EQ(expr_counters().shrinks != 0, k.shrinks) << k.what;
    EXPECT_EQ(expr_counters().chunks, k.chunks) << k.what;
    const Result q = run(576, domain(169), 169, cex(colv(s, S)));
    ASSERT_EQ(q.rc, 0) << k.what;
    EXPECT_EQ(q.vals, splain.vals) << k.what;
  }
}

TEST_F(ExprTest, LiteralCallsAnswerTheirText) {
  char buf[64];
  struct {
    uint32_t op;
    CEX x;
    const char* text;
  } cases[] = {
      {530, cex(lit(165, "16")), "4"},
      {578, cex(lit(163, "2"), lit(165, "3.5")), "5.5"},
      {567, cex(lit(169, "ab")), "ab"},
      {576, cex(lit(169, "ab")), "AB"},
      {598, cex(lit(169, "abcdef"), lit(165, "3")), "cdef"},
      {600, cex(lit(169, "ab"), lit(169, "cd"), lit(169, "e")), "abcde"},
  };
  for (auto& k : cases) {
    std::memset(buf, '#', sizeof buf);
    VAL out{sizeof buf, reinterpret_cast<const uint8_t*>(buf)};
    CEX x = k.x;
    const int rc = col_expr(0, 0, &x, &out, k.op);
    std::string got(buf, std::strlen(buf));
    while (!got.empty() && got[0] == ' ') got.erase(0, 1);
    EXPECT_EQ(got, k.text) << k.op;
    EXPECT_EQ(rc, static_cast<int>(std::strlen(buf) + 1)) << k.op;
  }
  // Too small for the text and its NUL: nothing written.
  std::memset(buf, '#', sizeof buf);
  VAL small{3, reinterpret_cast<const uint8_t*>(buf)};
  CEX x = cex(lit(169, "abc"));
  EXPECT_EQ(col_expr(0, 0, &x, &small, 567), EX_BADLEN);
  EXPECT_EQ(buf[0], '#');
  // Constants in full and rounded to two fraction digits.
  for (uint32_t op = 513; op <= 525; op++) {
    for (uint32_t p : {0u, 10u}) {
      CNUM z[XCNUM_LEN] = {};
      ASSERT_EQ(expr_const(z, op), 0) << op;
      const int want = col_eval_trunc(z, p, p ? 2 : 0, COL_RANGE_NONE);
      char txt[200] = {};
      ctml2asc(txt, z, static_cast<int>(p), p ? 2 : 0);
      VAL out{sizeof buf, reinterpret_cast<const uint8_t*>(buf)};
      x = cex({}, {}, {}, p, p ? 2 : 0, COL_RANGE_NONE);
      const int rc = col_expr(0, 0, &x, &out, op);
      if (want != 0) {
        EXPECT_EQ(rc, want) << op;
        continue;
      }
      EXPECT_EQ(rc, static_cast<int>(std::strlen(txt) + 1)) << op << " " << p;
      EXPECT_STREQ(buf, txt) << op << " " << p;
    }
  }
}

TEST_F(ExprTest, DivisionByZeroRangeClassesAndTheDeadline) {
  const CID I = dom164(), N = domain(165), R = domain(165);
  const CID a = column_of(0, DT_NATURAL, ints({{1, 10}, {2, 20}, {3, 10}}));
  col_dbz_mode(226);
  Result r = run(581, I, DT_INTEGER, cex(colv(a, 0), lit(163, "0")));
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.vals.empty());
  EXPECT_EQ(r.nulls, (std::set<TID>{1, 2, 3}));
  // Through the lists too: the null list's rows leave the tuples.
  const CID b = column_of(0, DT_NATURAL, ints({{1, 0}, {2, 5}, {3, 0}, {4, 5}}));
  ExprLimits lim{};
  lim.force_rus = true;
  expr_set_limits(&lim);
  r = run(581, I, DT_INTEGER, cex(lit(163, "10"), colv(b, 0)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, ints({{2, static_cast<int64_t>(0x80000000ull + 2)}, {4, static_cast<int64_t>(0x80000000ull + 2)}}));
  EXPECT_EQ(r.nulls, (std::set<TID>{1, 3}));
  expr_set_limits(nullptr);
  col_dbz_mode(225);
  EXPECT_EQ(run(581, I, DT_INTEGER, cex(colv(a, 0), lit(163, "0"))).rc, EX_DIVZERO);
  // Range classes: 40000 with precision 5.
  const CID big = column_of(N, 165, {{1, dec("40000")}});
  EXPECT_EQ(run(526, R, 165, cex(colv(big, N), {}, {}, 5, 0, COL_RANGE_INT16)).rc, COL_INTOVFL);
  EXPECT_EQ(run(526, R, 165, cex(colv(big, N), {}, {}, 5, 0, COL_RANGE_NONE)).rc, 0);
  EXPECT_EQ(run(526, R, 165, cex(colv(big, N), {}, {}, 4, 0, COL_RANGE_NONE)).rc, COL_FRACTION);
  // A statement already stopped.
  col_set_timelimit(db_, 1);
  EXPECT_EQ(run(526, R, 165, cex(colv(big, N))).rc, COL_DEADLINE);
  col_set_timelimit(db_, 0);
  EXPECT_EQ(temporaries(), 0u);
}

}  // namespace

namespace {

// The result column assembled from inverted lists over windows: every
// row's entity in row order, on both record widths.
TEST_F(ExprTest, AssignBuildsTheMapFromInvertedListsWindowByWindow) {
  struct {
    const char* what;
    TID first;       // the tuples: first .. first + rows - 1
    uint64_t rows, window;
    std::vector<MVAL> ents;  // per list
    uint32_t nullf;
    const char* width;
  } cases[] = {
      {"10 rows, window 4", 1, 10, 4, {7, 9}, 0, "col_eval_RUS2EUV_s4"},
      {"8 rows, window 4", 1, 8, 4, {7, 9}, 0, "col_eval_RUS2EUV_s4"},
      {"a null list taken out", 1, 10, 3, {0, 9, 5}, 1, "col_eval_RUS2EUV_s4"},
      {"up to tuple 4294967295", 4294967286ull, 10, 4, {7, 9}, 0, "col_eval_RUS2EUV_s4"},
      {"from tuple 4294967296", 4294967287ull, 10, 4, {7, 9}, 0, "col_eval_RUS2EUV_s8"},
  };
  for (auto& k : cases) {
    ExprLimits lim{};
    lim.window = k.window;
    expr_set_limits(&lim);
    std::vector<TID> tuples;
    for (uint64_t i = 0; i < k.rows; i++) tuples.push_back(k.first + i);
    TempSet T(db_, std::set<BITS>(tuples.begin(), tuples.end())), N(db_, {1000});
    TempSet E(db_), RUS(db_);
    map_assign(E, k.ents);
    c_create(RUS, static_cast<ELT>(k.ents.size()));
    std::map<TID, EID> want;
    std::set<TID> nulls{1000};
    for (uint64_t i = 0; i < k.rows; i++) {
      const size_t v = (i * 7 + i / 3) % k.ents.size();
      Child list(RUS, v + 1);
      bit_setclr(list.v, i + 1, 1);
      if (k.ents[v] == 0)
        nulls.insert(tuples[i]);
      else
        want[tuples[i]] = k.ents[v];
    }
    const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    col_empty_i(db_, dst, CT_META_F);
    std::vector<std::string> lines;
    {
      ColOpen d(db_, dst, 0x15);
      lines = traced_lines('E', [&] { EXPECT_EQ(col_expr_assign(&d.cs, T, N, E, RUS, k.nullf), 0) << k.what; });
    }
    const ColModel m = read_column(db_, dst);
    EXPECT_EQ(m.vals, want) << k.what;
    EXPECT_EQ(m.nulls, nulls) << k.what;
    bool seen = false;
    for (const auto& l : lines) seen = seen || l.find(k.width) != std::string::npos;
    EXPECT_TRUE(seen) << k.what;
  }
}

// The direct path: a temporary destination without nulls takes the vectors
// themselves, any other is copied (entity 0 made null with nullf).
TEST_F(ExprTest, AssignMovesOrCopiesTheDirectResult) {
  for (uint32_t scope : {3u, 1u}) {
    for (uint32_t nullf : {0u, 1u}) {
      TempSet T(db_, {2, 5, 9}), N(db_, {3}), E(db_), U(db_);
      map_assign(E, {4, nullf ? 0u : 6u, 8});
      const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, scope);
      col_empty_i(db_, dst, CT_META_F);
      {
        ColOpen d(db_, dst, 0x15);
        ASSERT_EQ(col_expr_assign(&d.cs, T, N, E, U, nullf), 0);
      }
      const ColModel m = read_column(db_, dst);
      if (nullf) {
        EXPECT_EQ(m.vals, (std::map<TID, EID>{{2, 4}, {9, 8}}));
        EXPECT_EQ(m.nulls, (std::set<TID>{3, 5}));
      } else {
        EXPECT_EQ(m.vals, (std::map<TID, EID>{{2, 4}, {5, 6}, {9, 8}}));
        EXPECT_EQ(m.nulls, (std::set<TID>{3}));
      }
      // Moved: the caller's vectors are empty afterwards.
      EXPECT_EQ(set_ones(T) == 0, scope == 3 && nullf == 0) << scope << " " << nullf;
      col_remove_i(db_, dst, OBJ_COLUMN);
    }
  }
}

}  // namespace
