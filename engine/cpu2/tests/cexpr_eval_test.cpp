// Expression evaluation over columns through col_expr: every operation
// against its scalar routine applied row by row, the null rules, delta
// sources, the inverted-list path, batches, chunks, literal results, and
// the result column's assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cexpr.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/str2/sblob.h"
#include "engine/tpu/ebag.h"

namespace cexpr_eval_test {
namespace {

// The result holds the bytes a decimal has in its domain, so an expected map can be compared with
// the stored bytes that run() returns.
std::string dec(const char* text) { return decimal_of(text); }

class ExprTest : public OpColTest {
 protected:
  // A failed ASSERT leaves the test body at once, so the limits and the division mode are put back
  // here. Otherwise a test that stopped halfway would hand its settings on to the next one.
  void TearDown() override {
    expr_set_limits(nullptr);
    col_dbz_mode(225);
    OpColTest::TearDown();
  }
  // A column of the domain dom holding tuple -> value (values added to the
  // domain as needed), nulls as given.
  CID column_of(CID dom, uint32_t dtype, const std::map<TID, std::string>& vals, const std::vector<TID>& nulls = {}) {
    ColumnData cd{CT_META, {}, nulls, 1};
    // These two types have no stored values: the entity is the number itself, shifted. A NATURAL
    // 10 becomes entity 11, an INTEGER -7 becomes 0x7FFFFFF9. The argument dom is not read on this
    // branch.
    if (dtype == DT_NATURAL || dtype == DT_INTEGER) {
      for (const auto& [t, v] : vals) {
        const int64_t n = std::stoll(v);
        cd.tuples.push_back({t, static_cast<EID>(n + (dtype == DT_NATURAL ? 1 : 0x80000000ll))});
      }
      return build_column(db_, cd);
    }
    // The domain stays open until the column has been built, because each tuple needs the entity
    // that val_dom_add1 returns for its text.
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
    // The k-th set bit of RSV is the entity that belongs to the k-th record of EUV. The vector of
    // bits counts from 0 and the maps from 1, hence k + 1.
    for (size_t k = 0; k < ents.size(); k++) {
      ELT vid = map_get(d.cs.EUV, k + 1);
      // EUV leads to the value number directly when VUV is empty. When VUV has records, the number
      // read from EUV is only a position in VUV, and the value number stands there.
      if (map_length(VUV) != 0) vid = map_get(VUV, vid);
      const VSVAL v = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, vid);
      out[ents[k]] = std::string(reinterpret_cast<const char*>(v.ptr), v.len);
    }
    // Closing comes before the releases because the call still reaches into LOV and SDV for their
    // ctxreg.
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(LOV);
    vec_release(SDV);
    vec_release(VUV);
    return out;
  }
  // With an rc other than 0 both containers stay empty, so a test must check rc before it reads
  // anything into them.
  struct Result {
    int rc;
    std::map<TID, std::string> vals;  // stored bytes, or the entity as text for a value-coded domain
    std::set<TID> nulls;
  };
  // Each call evaluates into a new column of scope 1. No result can therefore be left over from an
  // earlier call, and the destination is not counted by temporaries(), which looks for scope 3.
  Result run(uint32_t op, CID ddom, uint32_t ddtype, CEX x, CID sel = 0) {
    const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    // For a column result this argument carries the selection's id in its length field, with 0 for
    // no selection. In calls with destination 0 the same argument is the output buffer and its
    // size.
    VAL s{sel, nullptr};
    Result r;
    r.rc = col_expr(dst, ddom, &x, &s, op);
    if (r.rc != 0) return r;
    const ColModel m = read_column(db_, dst);
    r.nulls = m.nulls;
    std::map<EID, std::string> vals;
    // Large objects are not in the vectors that dom_values() walks, so each entity is read through
    // the object store.
    if (ddtype == DT_LOB) {
      for (const auto& [t, e] : m.vals) r.vals[t] = lob_text(ddom, e);
      return r;
    }
    // For NATURAL and INTEGER the map stays empty, and the next loop then prints the entity number
    // itself. An INTEGER 11 is thus reported as "2147483659", which is 0x80000000 + 11, and
    // expected maps have to contain the shifted number.
    if (ddtype != DT_NATURAL && ddtype != DT_INTEGER) vals = dom_values(ddom);
    for (const auto& [t, e] : m.vals) r.vals[t] = vals.empty() ? std::to_string(e) : vals[e];
    return r;
  }
  std::string lob_text(CID dom, EID e) {
    ColOpen d(db_, dom, 0x2D);
    // The buffer of 4,194,304 bytes has to hold the longest object that a test reads back.
    std::string b(4 << 20, '\0');
    const int64_t n = lob_dom_get1(db_, &d.cs, e, b.data(), b.size());
    EXPECT_GE(n, 0);
    // A negative n has already been reported as a failure. It is raised to 0 here, since
    // converting it to size_t would ask resize for an enormous string.
    b.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return b;
  }
  EID lob_put(CID dom, const std::string& v) {
    ColOpen d(db_, dom, 0x2D);
    const VAL x{v.size(), reinterpret_cast<const uint8_t*>(v.data())};
    return lob_dom_put1(db_, &d.cs, &x);
  }
  static CEXV colv(CID col, CID dom) { return CEXV{col, dom, VAL{0, nullptr}}; }
  // A literal has column 0, and its type stands where a column source has its domain. The VAL only
  // points at the text and takes its length from size(), so the text must outlive the call and may
  // contain NUL bytes.
  CEXV lit(uint32_t type, const std::string& text) {
    texts_.push_back(text);
    const std::string& t = texts_.back();
    return CEXV{0, type, VAL{t.size(), reinterpret_cast<const uint8_t*>(t.data())}};
  }
  // CEX takes its parameters first and this helper takes them last, so calls without parameters
  // can leave them out. Operands that are not given stay zeroed.
  static CEX cex(CEXV a = {}, CEXV b = {}, CEXV c = {}, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0) {
    return CEX{p1, p2, p3, a, b, c};
  }
  CID domain(uint32_t type) { return col_create_i(db_, OBJ_DOMAIN, type, 1); }
  CID dom164() { return build_domain(db_, DomainData{164, {}, {}, 1}); }
  // No column of scope 3 is left.
  size_t temporaries() {
    // The tests expect 0 here after their calls, failed ones included: whatever intermediate
    // columns an evaluation makes must be gone when it returns.
    size_t n = 0;
    for (CID id = 1; id <= cdata.col_maxcid.load(); id++) {
      const uint64_t a = col_get_attrval(db_, id);
      // An id whose attribute value is 0 is passed over before its type and scope are decoded. The
      // comparison yields 0 or 1, which is added to the count.
      n += a != 0 && attr_otype(a) == OBJ_COLUMN && attr_scope(a) == 3;
    }
    return n;
  }
  // This is a list because push_back leaves its earlier elements where they are. In a vector,
  // growth would move the strings and leave the pointers in literals already handed out dangling.
  std::list<std::string> texts_;
};

// The decimal routine's result row by row as the model; the first failing
// row's code is the call's.
struct Model {
  int rc = 0;
  std::map<TID, std::string> vals;
};

// An empty b means a unary operation, while a filled b is joined with a by tuple. Callers that
// test a literal operand spread it over the other operand's tuples first, so that the join keeps
// every row.
Model model_num(const std::map<TID, std::string>& a, const std::map<TID, std::string>& b, uint32_t op) {
  Model m;
  for (const auto& [t, x] : a) {
    const auto y = b.find(t);
    // A tuple that only one operand has gives no row at all, neither a value nor a null.
    if (!b.empty() && y == b.end()) continue;
    // The routines read whole words: operands in full buffers.
    CNUM z[XCNUM_LEN] = {}, xb[XCNUM_LEN] = {}, yb[XCNUM_LEN] = {};
    std::memcpy(xb, x.data(), x.size());
    if (y != b.end()) std::memcpy(yb, y->second.data(), y->second.size());
    // Each table starts at its first operation code: 530 is entry 4 of ctm1_fns and 581 is entry 3
    // of ctm2_fns. The codes from 555 to 577 belong to neither table and must not be passed here.
    const int rc = op <= 554 ? ctml2cpu(ctm1_fns[op - 526](z, xb)) : ctml2cpu(ctm2_fns[op - 578](z, xb, yb));
    if (rc != 0) {
      // The map is walked in ascending tuple order, so the code kept is that of the lowest failing
      // tuple. Later rows are still computed, but the tests compare values only when rc is 0.
      if (m.rc == 0) m.rc = rc;
      continue;
    }
    m.vals[t] = std::string(reinterpret_cast<const char*>(z));
  }
  return m;
}

// Some codes may refuse one of these operands. In that case the check is that the whole call
// returns the same code as the routine did for the first refused row, and no values are compared.
TEST_F(ExprTest, NumericCodesOverColumnsLiteralsAndDeltasAgainstTheRoutine) {
  const CID N = domain(165), R = domain(165);
  const std::map<TID, std::string> av = {{1, dec("0.5")}, {2, dec("0.25")}, {4, dec("0.5")}, {5, dec("0.75")}};
  const std::map<TID, std::string> bv = {{1, dec("2")}, {2, dec("0.5")}, {3, dec("3")}, {4, dec("2")}, {5, dec("1.5")}};
  const CID a = column_of(N, 165, av), b = column_of(N, 165, bv);
  // A delta over b: tuple 2 changed, tuple 6 added.
  const CID base = column_of(N, 165, bv);
  const CID delta = column_of(N, 165, {{2, dec("4")}, {6, dec("5")}});
  // The base and the flag bit together make the column a delta. Read through it, tuple 2 has 4
  // instead of 0.5, tuple 6 appears with 5, and the others come from the base.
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
      // Tuples 1 and 4 hold the same value. Each must still have its own result, so four rows are
      // expected from three distinct inputs.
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
      // An empty map on one side marks the literal. It is expanded to the value 3 at each tuple of
      // the other side, which lets the same row join serve as the model.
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
        // Two empty maps would compare equal, so the result must also be shown to contain rows.
        EXPECT_FALSE(r.vals.empty()) << op << " " << s.what;
      }
    }
  }
  EXPECT_EQ(temporaries(), 0u);
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

std::map<TID, std::string> ints(const std::map<TID, int64_t>& m) {
  std::map<TID, std::string> out;
  for (const auto& [t, v] : m) out[t] = std::to_string(v);
  return out;
}

// The NATURAL columns are passed with domain 0, and the INTEGER results go to a domain of type
// 164. Both are read back as entity numbers, with 0x80000000 as the INTEGER zero.
TEST_F(ExprTest, RowsGetAValueWhereEverySourceHasOneAndNullWhereAllHaveTheRow) {
  const CID I = dom164();
  // a: valued 1 2 4 5, null 3; b: valued 1 3 4, null 2 6.
  const CID a = column_of(0, DT_NATURAL, ints({{1, 10}, {2, 20}, {4, 40}, {5, 50}}), {3});
  const CID b = column_of(0, DT_NATURAL, ints({{1, 1}, {3, 3}, {4, 4}}), {2, 6});
  const uint64_t B = 0x80000000ull;
  Result r = run(578, I, DT_INTEGER, cex(colv(a, 0), colv(b, 0)));
  ASSERT_EQ(r.rc, 0);
  // Tuples 1 to 4 are in both columns. 1 and 4 have two values, giving 10 + 1 and 40 + 4; 2 is
  // null in b and 3 is null in a. Tuples 5 and 6 are each missing from one column and so do not
  // appear, not even as nulls.
  EXPECT_EQ(r.vals, ints({{1, static_cast<int64_t>(B + 11)}, {4, static_cast<int64_t>(B + 44)}}));
  EXPECT_EQ(r.nulls, (std::set<TID>{2, 3}));
  // A selection of 1 2 5.
  const CID sel = build_logical(db_, {1, 2, 5});
  r = run(578, I, DT_INTEGER, cex(colv(a, 0), colv(b, 0)), sel);
  ASSERT_EQ(r.rc, 0);
  // Of the selected tuples, 1 has two values, 2 is null in b, and 5 has no row in b. Tuples 3 and
  // 4 would qualify but are not selected.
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
  // The destination is created here and not by run(), because the test needs its id afterwards to
  // look at the column type.
  const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
  CEX x = cex(colv(a, 0), colv(c, 0));
  VAL s{0, nullptr};
  ASSERT_EQ(col_expr(dst, I, &x, &s, 578), 0);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, dst)), CT_EMPTY);
  // Signed entities of an INTEGER source; a negative result for NATURAL.
  const CID I2 = dom164(), neg = column_of(I2, DT_INTEGER, ints({{1, -7}, {2, 3}}));
  r = run(526, I, DT_INTEGER, cex(colv(neg, I2)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, ints({{1, static_cast<int64_t>(B + 7)}, {2, static_cast<int64_t>(B + 3)}}));
  // A NATURAL is stored as its value plus 1, which leaves no entity for a number below zero. One
  // such row fails the call with COL_NEGATIVE.
  EXPECT_EQ(run(554, 0, DT_NATURAL, cex(colv(neg, I2))).rc, COL_NEGATIVE);
  EXPECT_EQ(temporaries(), 0u);
}

// The evals counter shows how often the routine ran. The direct path reuses a result only while
// neighbouring rows hold the same entity, whereas the list path runs once for each distinct
// entity.
TEST_F(ExprTest, InvertedListPathEqualsTheDirectPathAndComputesEachValueOnce) {
  const CID N = domain(165), R = domain(165), I = dom164();
  std::map<TID, std::string> sorted, cyclic;
  const char* v[3] = {"4", "9", "16"};
  for (TID t = 1; t <= 600; t++) {
    // Tuples 1 to 200 get "4", 201 to 400 get "9" and 401 to 600 get "16", so the direct path
    // needs 3 evaluations. In the cyclic map no two neighbours are equal, which costs it 600.
    sorted[t] = dec(v[(t - 1) / 200]);
    cyclic[t] = dec(v[t % 3]);
  }
  const CID s = column_of(N, 165, sorted), c = column_of(N, 165, cyclic);
  // The last three cases bracket the choice of path. 600 rows are not more than a limit of 600 but
  // are more than 599. With big_rows at 600 the 200 rows per value are too few for lists, and the
  // direct path is taken again.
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
      {"past it, but 4096 rows a value wanted", c, R, 165, {.rus_rows = 599, .big_rows = 600}, 1, 600},
  };
  // Index 0 keeps the decimal results and index 1 the INTEGER entities. The first cyclic run of
  // each kind fills its slot, and later runs must match it whichever path they took.
  std::map<TID, std::string> first[2];
  for (auto& k : cases) {
    expr_set_limits(&k.lim);
    expr_counters_reset();
    const Result r = run(530, k.ddom, k.ddtype, cex(colv(k.col, N)));
    ASSERT_EQ(r.rc, 0) << k.what;
    EXPECT_EQ(expr_counters().path, k.path) << k.what;
    EXPECT_EQ(expr_counters().evals, k.evals) << k.what;
    // Evaluations and skips together are the number of items visited: 3 lists on path 2, 600 rows
    // on path 1.
    EXPECT_EQ(expr_counters().evals + expr_counters().skips, k.path == 2 ? 3u : 600u) << k.what;
    if (k.col == c) {
      auto& f = first[k.ddtype == DT_INTEGER];
      if (f.empty()) f = r.vals;
      EXPECT_EQ(r.vals, f) << k.what;
    }
    EXPECT_EQ(r.vals.size(), 600u) << k.what;
  }
  // Tuple 3 falls on index 3 % 3 = 0 and so holds "4". Its root 2 ties the comparison between
  // paths to a known number.
  EXPECT_EQ(first[0].at(3), dec("2"));
  EXPECT_EQ(first[1].at(3), std::to_string(0x80000000ull + 2));
  EXPECT_EQ(temporaries(), 0u);
}

TEST_F(ExprTest, BatchesShrinkAndChunksAddTheSameValues) {
  const CID N = domain(165), R = domain(165), S = domain(169), SR = domain(169);
  std::map<TID, std::string> nums, strs;
  for (TID t = 1; t <= 300; t++) {
    // 7919 and 1000 share no factor, so the 300 numbers are all different, the first being 919.5.
    // Every row then yields a value of its own to add, which the chunk counts below depend on.
    nums[t] = dec(std::to_string(t * 7919 % 1000 + 0.5).c_str());
    strs[t] = "value " + std::to_string(t % 17);
  }
  // One value of 200,000 bytes among short ones forces the string path to cope with a row far
  // larger than its neighbours.
  strs[150] = std::string(200000, 'x');
  const CID n = column_of(N, 165, nums), s = column_of(S, 169, strs);
  const Result plain = run(526, R, 165, cex(colv(n, N)));
  const Result splain = run(576, SR, 169, cex(colv(s, S)));
  ASSERT_EQ(plain.rc, 0);
  ASSERT_EQ(splain.rc, 0);
  EXPECT_EQ(splain.vals.at(150), std::string(200000, 'X'));
  EXPECT_EQ(splain.vals.at(3), "VALUE 3");
  // The chunks column counts those added before the final one. 300 rows in chunks of 7 give 42
  // with 6 rows left over, and in chunks of 100 they give 2, because the third chunk, though full,
  // is the final one.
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
    // A new result domain for each case makes the run add all its values again. In the domain of
    // the plain run they would already exist.
    const Result r = run(526, domain(165), 165, cex(colv(n, N)));
    ASSERT_EQ(r.rc, 0) << k.what;
    EXPECT_EQ(r.vals, plain.vals) << k.what;
    EXPECT_EQ(expr_counters().shrinks != 0, k.shrinks) << k.what;
    // The counters are read here, before the string evaluation below can add to them.
    EXPECT_EQ(expr_counters().chunks, k.chunks) << k.what;
    const Result q = run(576, domain(169), 169, cex(colv(s, S)));
    ASSERT_EQ(q.rc, 0) << k.what;
    EXPECT_EQ(q.vals, splain.vals) << k.what;
  }
}

// With destination 0 the answer is written as text into the caller's buffer, and the return value
// is the text's length plus 1 for the NUL.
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
    // The buffer is filled with '#' so that text from the previous case cannot pass for an answer.
    std::memset(buf, '#', sizeof buf);
    VAL out{sizeof buf, reinterpret_cast<const uint8_t*>(buf)};
    CEX x = k.x;
    const int rc = col_expr(0, 0, &x, &out, k.op);
    // Leading blanks are removed from this copy only. The return code is compared with the length
    // of the unstripped buffer, since it counts them.
    std::string got(buf, std::strlen(buf));
    while (!got.empty() && got[0] == ' ') got.erase(0, 1);
    EXPECT_EQ(got, k.text) << k.op;
    EXPECT_EQ(rc, static_cast<int>(std::strlen(buf) + 1)) << k.op;
  }
  // Too small for the text and its NUL: nothing written.
  std::memset(buf, '#', sizeof buf);
  // "abc" needs 4 bytes with its NUL, one more than the size given.
  VAL small{3, reinterpret_cast<const uint8_t*>(buf)};
  CEX x = cex(lit(169, "abc"));
  EXPECT_EQ(col_expr(0, 0, &x, &small, 567), EX_BADLEN);
  EXPECT_EQ(buf[0], '#');
  // Constants in full and rounded to two fraction digits.
  for (uint32_t op = 513; op <= 525; op++) {
    for (uint32_t p : {0u, 10u}) {
      CNUM z[XCNUM_LEN] = {};
      ASSERT_EQ(expr_const(z, op), 0) << op;
      // The model rounds z in place before it is turned into text, so the text shows the rounded
      // number. A constant that does not fit the 10 digits gives a nonzero code here, and col_expr
      // must return that same code.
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
  // Mode 226 turns a division by zero into a null for that row, while mode 225 makes it an error
  // for the whole call. The test sets each in turn.
  col_dbz_mode(226);
  Result r = run(581, I, DT_INTEGER, cex(colv(a, 0), lit(163, "0")));
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.vals.empty());
  EXPECT_EQ(r.nulls, (std::set<TID>{1, 2, 3}));
  // Through the lists too: the null list's rows leave the tuples.
  const CID b = column_of(0, DT_NATURAL, ints({{1, 0}, {2, 5}, {3, 0}, {4, 5}}));
  ExprLimits lim{};
  // The divisors form two lists: 0 with tuples 1 and 3, and 5 with tuples 2 and 4. The first
  // evaluates to null, so all its tuples have to move from the values to the nulls; the second
  // gives 10 / 5 = 2.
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
  // 40000 has five digits and so fits the precision, but it exceeds 32767, the largest 16-bit
  // integer. The same number passes without a range class and fails again when the precision drops
  // to 4.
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
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

// The result column assembled from inverted lists over windows: every
// row's entity in row order, on both record widths.
TEST_F(ExprTest, AssignBuildsTheMapFromInvertedListsWindowByWindow) {
  // With 10 rows and a window of 4 the last window holds only 2 rows, while 8 rows end exactly on
  // a window's edge. The last two cases differ by one tuple: their highest tuples are 4294967295,
  // which fits 32 bits, and 4294967296, which does not.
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
    // N starts with a null at tuple 1000, outside all the tuple ranges used. It must survive the
    // assignment and appear beside any nulls that the lists add.
    TempSet T(db_, std::set<BITS>(tuples.begin(), tuples.end())), N(db_, {1000});
    TempSet E(db_), RUS(db_);
    map_assign(E, k.ents);
    c_create(RUS, static_cast<ELT>(k.ents.size()));
    std::map<TID, EID> want;
    std::set<TID> nulls{1000};
    for (uint64_t i = 0; i < k.rows; i++) {
      // This spreads the rows over the lists in an uneven but repeatable order. With two lists,
      // rows 1 to 4 go to lists 1, 2, 1, 1, so a window contains rows from both.
      const size_t v = (i * 7 + i / 3) % k.ents.size();
      Child list(RUS, v + 1);
      // The lists hold row positions counted from 1, not tuple numbers. Position 1 stands for the
      // lowest tuple in T, even when that tuple is 4294967286.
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
      // The trace is the only place where the chosen record width shows, since both widths must
      // give the same column. The destination is closed at the end of this block, before it is
      // read back.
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
  // Of the four combinations, only scope 3 without nullf may hand over the vectors. The other
  // three must leave the caller's T as it was.
  for (uint32_t scope : {3u, 1u}) {
    for (uint32_t nullf : {0u, 1u}) {
      // U stays empty, which means that there are no lists and E already has one entity per tuple:
      // 4 for tuple 2, 6 or 0 for tuple 5, and 8 for tuple 9.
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
      // The loop removes its destination itself, as half of them have scope 3 and would otherwise
      // stay behind as temporaries.
      col_remove_i(db_, dst, OBJ_COLUMN);
    }
  }
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

std::string dt(const char* text) {
  CNUM n[XCNUM_LEN] = {}, tz[CNUM_LEN];
  UINT dtc = 0;
  // EXPECT is used because ASSERT can only stand in functions that return void. After a failure
  // the text is named and whatever is in n is returned.
  EXPECT_EQ(asc2dt(n, tz, &dtc, text, 4), 0u) << text;
  return reinterpret_cast<const char*>(n);
}
std::string dtv(const char* text) {
  CNUM n[XCNUM_LEN] = {};
  EXPECT_EQ(asc2dtv(n, text), 0u) << text;
  return reinterpret_cast<const char*>(n);
}

// A string routine's result for one row, prepared as the kernels prepare
// it: the decimal's bytes or the string's.
struct StrModel {
  uint32_t op, type, p1, p2, p3;
  const std::string* lit2 = nullptr;  // a literal second operand (text, or a decimal for 598)
  // The routine is prepared once per row here, so no state can pass from one row to the next. The
  // return value is the code from the preparation or from the routine, and out is written only
  // when both succeed.
  int operator()(const std::vector<std::string>& ops, std::string* out, uint32_t db) const {
    STRINFO si{};
    CNUM num[XCNUM_LEN] = {};
    TempSet dst(db);
    VSVAL l2{};
    if (op <= OP_UNI_LAST) {
      expr_strinit_uni(&si, op, type, p1, p2, p3);
    } else if (op <= OP_BIN_LAST) {
      // A literal second operand is given to the preparation itself. The loop over the operands
      // therefore skips index 1, which would otherwise be overwritten with the row's copy.
      l2 = VSVAL{reinterpret_cast<const uint8_t*>(lit2->data()), static_cast<uint32_t>(lit2->size())};
      expr_strinit_bin(&si, op, type, lit2 ? &l2 : nullptr);
    } else {
      expr_strinit_tri(&si, op, type, nullptr, nullptr, p1, p2, p3);
    }
    if (si.crc) return si.crc;
    si.dst = dst;
    si.numbuf = num;
    VSVAL* s[3] = {&si.src1, &si.src2, &si.src3};
    // The STRINFO keeps pointers into these buffers. When the outer vector grows it moves the
    // inner ones, whose heap blocks stay where they are, so pointers set for earlier operands
    // remain valid.
    std::vector<std::vector<CNUM>> hold;
    for (size_t k = 0; k < ops.size(); k++) {
      if (k == 1 && lit2) continue;
      // The operand is copied into a buffer with 40 zero bytes after its end, for routines that
      // read past the last byte.
      hold.emplace_back(ops[k].size() + 40, 0);
      std::memcpy(hold.back().data(), ops[k].data(), ops[k].size());
      *s[k] = VSVAL{hold.back().data(), static_cast<uint32_t>(ops[k].size())};
    }
    const int rc = str_fns[op - 513](&si);
    if (rc) return rc;
    *out = numeric_result(op) ? std::string(reinterpret_cast<const char*>(num)) : byte_value(dst);
    return 0;
  }
  // These operations leave their answer in numbuf, the others in dst. A code listed on the wrong
  // side would make the model read a buffer that the routine never filled.
  static bool numeric_result(uint32_t op) { return op <= 566 || (op >= 568 && op <= 570) || op == 593; }
};

TEST_F(ExprTest, StringCodesOverColumnsAgainstTheRoutine) {
  const CID S = domain(169), U = domain(175), N = domain(165);
  const std::map<TID, std::string> sv = {{1, "  Hello  "}, {2, "12.5"}, {3, "12.5"}, {5, "straße"}, {6, "lull"}};
  const std::map<TID, std::string> uv = {{1, "héllo"}, {2, "日本語"}, {4, "abc"}};
  const std::map<TID, std::string> nv = {{1, dec("12.25")}, {2, dec("-3")}};
  const CID s = column_of(S, 169, sv), u = column_of(U, 175, uv), n = column_of(N, 165, nv);
  const CID s2 = column_of(S, 169, {{1, "-x-"}, {2, "y"}, {5, "zz"}, {6, ""}});
  // These strings are declared before the table because its entries hold their addresses. The
  // number for 598 is kept in decimal form for the model, while col_expr gets the plain text "3"
  // and converts it itself.
  const std::string l_l = "l", blank = " ", three = dec("3");
  struct {
    const char* what;
    uint32_t op;
    CID col, dom;
    uint32_t type;
    const std::map<TID, std::string>* vals;
    uint32_t dtype;
    uint32_t p1, p2, p3;
    const std::string* lit2;
  } cases[] = {
      {"564 bytes of NATIVE", 564, s, S, 169, &sv, 165, 0, 0, 0, nullptr},
      {"564 characters of UTF-8", 564, u, U, 175, &uv, 165, 0, 0, 0, nullptr},
      {"565", 565, u, U, 175, &uv, 165, 0, 0, 0, nullptr},
      {"566", 566, s, S, 169, &sv, 165, 0, 0, 0, nullptr},
      {"567 to 12 bytes", 567, s, S, 169, &sv, 169, 12, 0, 0, nullptr},
      {"567 of UTF-8", 567, u, U, 175, &uv, 175, 0, 0, 0, nullptr},
      {"571", 571, n, N, 165, &nv, 169, 8, 2, 0, nullptr},
      {"576", 576, s, S, 169, &sv, 169, 0, 0, 0, nullptr},
      {"577", 577, u, U, 175, &uv, 175, 0, 0, 0, nullptr},
      {"593 position of a literal", 593, s, S, 169, &sv, 165, 0, 0, 0, &l_l},
      {"595 trim left", 595, s, S, 169, &sv, 169, 0, 0, 0, &blank},
      {"596 trim right", 596, s, S, 169, &sv, 169, 0, 0, 0, &blank},
      {"597 trim both", 597, s, S, 169, &sv, 169, 0, 0, 0, &blank},
      {"598 from 3", 598, s, S, 169, &sv, 169, 0, 0, 0, &three},
  };
  for (auto& k : cases) {
    const StrModel m{k.op, k.type, k.p1, k.p2, k.p3, k.lit2};
    std::map<TID, std::string> want;
    int wrc = 0;
    for (const auto& [t, v] : *k.vals) {
      std::string r;
      // An operation without a literal gets an empty string as its second operand, so the call has
      // the same shape for every case.
      const int rc = m({v, k.lit2 ? *k.lit2 : std::string()}, &r, db_);
      if (rc != 0 && wrc == 0) wrc = rc;
      if (rc == 0) want[t] = r;
    }
    CEX x = cex(colv(k.col, k.dom), {}, {}, k.p1, k.p2, k.p3);
    if (k.lit2) x.src2 = lit(k.op == 598 ? 165 : 169, k.op == 598 ? "3" : *k.lit2);
    const CID ddom = k.dtype == 165 ? domain(165) : domain(k.dtype);
    const Result r = run(k.op, ddom, k.dtype, x);
    ASSERT_EQ(r.rc, wrc) << k.what;
    if (wrc == 0) {
      EXPECT_EQ(r.vals, want) << k.what;
      EXPECT_FALSE(want.empty()) << k.what;
    }
  }
  // 568 refuses a text that is no number, at its row.
  EXPECT_EQ(run(568, domain(165), 165, cex(colv(s, S))).rc, EX_BADNUM);
  // Three columns concatenated, and a substring of column lengths.
  const Result cat = run(600, domain(169), 169, cex(colv(s, S), colv(s2, S), colv(s, S)));
  ASSERT_EQ(cat.rc, 0);
  EXPECT_EQ(cat.vals, (std::map<TID, std::string>{
                          {1, "  Hello  -x-  Hello  "}, {2, "12.5y12.5"}, {5, "straßezzstraße"}, {6, "lulllull"}}));
  const CID len = column_of(N, 165, {{1, dec("2")}, {5, dec("4")}, {6, dec("0")}});
  // Positions count from 1 and lengths in this domain count bytes. From byte 3 of "straße", 4
  // bytes are r, a and the two bytes of ß. A length of 0 gives an empty text and not a null.
  const Result sub = run(599, domain(169), 169, cex(colv(s, S), lit(165, "3"), colv(len, N)));
  ASSERT_EQ(sub.rc, 0);
  EXPECT_EQ(sub.vals, (std::map<TID, std::string>{{1, "He"}, {5, "raß"}, {6, ""}}));
}

TEST_F(ExprTest, DateFieldsAndArithmetic) {
  const CID D = domain(166), V = domain(168), R = domain(165);
  const std::map<TID, std::string> dv = {{1, dt("+20240315102030000000")}, {2, dt("+19991231235959000000")}};
  const CID d = column_of(D, 166, dv);
  const CID v = column_of(V, 168, {{1, dtv("+5 000000000000")}});
  // The year of each row.
  Result r = run(555, R, 165, cex(colv(d, D), {}, {}, 4, 0, COL_RANGE_NONE));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, (std::map<TID, std::string>{{1, dec("2024")}, {2, dec("1999")}}));
  // No year in an interval.
  EXPECT_EQ(run(555, R, 165, cex(colv(v, V), {}, {}, 4, 0, COL_RANGE_NONE)).rc, EX_BADNUM);
  // A number and a datetime in either order give the same datetime.
  const Result a = run(578, domain(166), 166, cex(lit(165, "2"), colv(d, D)));
  const Result b = run(578, domain(166), 166, cex(colv(d, D), lit(165, "2")));
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(a.vals, b.vals);
  CNUM w[XCNUM_LEN] = {}, two[CNUM_LEN];
  asc2ctml(two, "2");
  ASSERT_EQ(dat_arith(w, reinterpret_cast<const CNUM*>(dv.at(1).c_str()), two, 7, 4), 0u);
  EXPECT_EQ(a.vals.at(1), std::string(reinterpret_cast<const char*>(w)));
  // A datetime plus an interval column, and the interval's literal text.
  const Result c = run(578, domain(166), 166, cex(colv(v, V), colv(d, D)));
  ASSERT_EQ(c.rc, 0);
  // Only tuple 1 is in both columns. Its 15 March plus 5 days is 20 March, with the time of day
  // unchanged.
  EXPECT_EQ(c.vals.at(1), dt("+20240320102030000000"));
  char buf[64];
  VAL out{sizeof buf, reinterpret_cast<const uint8_t*>(buf)};
  // Two datetimes five days apart, subtracted as literals, must give the text of an interval of 5
  // days and not that of a datetime.
  CEX x = cex(lit(166, "+20240315102030000000"), lit(166, "+20240310102030000000"));
  ASSERT_GT(col_expr(0, 0, &x, &out, 579), 0);
  char want[64] = {};
  ASSERT_EQ(dtv2asc(want, reinterpret_cast<const CNUM*>(dtv("+5 000000000000").c_str())), 0u);
  EXPECT_STREQ(buf, want);
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

std::atomic<uint64_t> g_calls{0}, g_flip{~0ull};
// The clock reads 1000 for the first g_flip calls and 2000 after that. Against a limit of 1500
// this places the expiry at an exact call, independent of the machine's speed. The initial g_flip
// is so large that the clock never changes.
int64_t counting_clock() { return ++g_calls > g_flip.load() ? 2000 : 1000; }

// The deadline polled every poll_rows rows inside the kernel, and every
// 16,384 windows while the result map is built.
TEST_F(ExprTest, TheDeadlinePassingInsideTheRows) {
  const CID N = domain(165);
  std::map<TID, std::string> v;
  for (TID t = 1; t <= 1000; t++) v[t] = dec(std::to_string(t).c_str());
  const CID c = column_of(N, 165, v);
  ExprLimits lim{};
  lim.poll_rows = 100;
  expr_set_limits(&lim);
  col_set_clock(counting_clock);
  col_set_timelimit(db_, 1500);
  // The first run only counts how often the clock is read. The second does the same work on a new
  // domain, so its total can be used to place the expiry.
  g_calls = 0;
  ASSERT_EQ(run(530, domain(165), 165, cex(colv(c, N))).rc, 0);
  const uint64_t total = g_calls.load();
  g_calls = 0;
  // Four calls before the end is late enough for some rows to have been evaluated and early enough
  // for a poll to follow. The two checks on evals confirm that the run stopped between its first
  // and last row.
  g_flip = total - 4;  // during the last polls of the rows
  expr_counters_reset();
  EXPECT_EQ(run(530, domain(165), 165, cex(colv(c, N))).rc, COL_DEADLINE);
  EXPECT_GT(expr_counters().evals, 0u);
  EXPECT_LT(expr_counters().evals, 1000u);
  g_flip = ~0ull;
  col_set_timelimit(db_, 0);
  col_set_clock(nullptr);
  EXPECT_EQ(temporaries(), 0u);

  // One row per window turns 16,384 rows into 16,384 windows, just enough to reach the first poll
  // in the map builder. With fewer rows the call would finish without looking at the clock.
  lim.window = 1;
  expr_set_limits(&lim);
  std::set<BITS> rows;
  for (TID t = 1; t <= 16384; t++) rows.insert(t);
  TempSet T(db_, rows), Nn(db_), E(db_), RUS(db_);
  map_assign(E, {5});
  c_create(RUS, 1);
  {
    Child list(RUS, 1);
    bit_mask(list.v, 1, 16384);
  }
  const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
  col_empty_i(db_, dst, CT_META_F);
  ColOpen d(db_, dst, 0x15);
  // The limit is set only after the vectors are filled and the destination is open, so that no
  // step but the assignment can run into it.
  col_set_timelimit(db_, 1);
  EXPECT_EQ(col_expr_assign(&d.cs, T, Nn, E, RUS, 0), COL_DEADLINE);
  col_set_timelimit(db_, 0);
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

// Large objects read through their store: length, substring and
// concatenation give the bytes the same strings give.
TEST_F(ExprTest, LargeObjectOperandsGiveTheBytesOfTheirStrings) {
  const CID L = domain(DT_LOB), S = domain(169);
  std::string big;
  // The text stops at the first length of at least 1,500,000 bytes. The running numbers change
  // from line to line, so a piece taken from the wrong place would not match.
  for (int i = 0; big.size() < 1500000; i++) big += "line " + std::to_string(i % 977) + "; ";
  const std::map<TID, std::string> text = {{1, "abc"}, {2, big}, {3, "abc"}, {4, std::string(300, 'q')}};
  ColumnData cd{CT_META, {}, {}, 1};
  for (const auto& [t, v] : text) cd.tuples.push_back({t, lob_put(L, v)});
  const CID lobs = build_column(db_, cd);
  Result r = run(565, domain(165), 165, cex(colv(lobs, L)));
  ASSERT_EQ(r.rc, 0);
  for (const auto& [t, v] : text) EXPECT_EQ(r.vals[t], dec(std::to_string(v.size()).c_str())) << t;
  // A result past the longest string: -436.
  EXPECT_EQ(run(598, domain(DT_LOB), DT_LOB, cex(colv(lobs, L), lit(165, "2"))).rc, EX_BADLEN);
  // Position 1000000 is offset 999999 in the C++ string. Objects shorter than that give an empty
  // value, so their tuples stay among the values and do not become nulls.
  r = run(599, domain(DT_LOB), DT_LOB, cex(colv(lobs, L), lit(165, "1000000"), lit(165, "1000")));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, (std::map<TID, std::string>{{1, ""}, {2, big.substr(999999, 1000)}, {3, ""}, {4, ""}}));
  // Concatenation of objects equals that of the equal strings.
  const std::map<TID, std::string> small = {{1, "abc"}, {2, "de"}, {3, std::string(500, 'z')}};
  ColumnData sd{CT_META, {}, {}, 1};
  for (const auto& [t, v] : small) sd.tuples.push_back({t, lob_put(L, v)});
  const CID slobs = build_column(db_, sd), strs = column_of(S, 169, small);
  const Result a = run(600, domain(DT_LOB), DT_LOB, cex(colv(slobs, L), colv(slobs, L), colv(slobs, L)));
  const Result b = run(600, domain(169), 169, cex(colv(strs, S), colv(strs, S), colv(strs, S)));
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(a.vals, b.vals);
  EXPECT_EQ(a.vals.at(2), "dedede");
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

// A nonzero answer refuses the request. Here only number 2 is refused, so a run has already begun
// when it fails.
int refuse_second(uint32_t n) { return n == 2; }

// Partitions of rows (thresholds scaled down) evaluate as one partition
// does, nulls in the last partition included; a failed partitioned run
// gives the serial result.
TEST_F(ExprTest, PartitionedEvaluationEqualsTheSerialOne) {
  const CID N = domain(165);
  std::map<TID, std::string> v;
  std::map<TID, int64_t> d;
  for (TID t = 1; t <= 1000; t++) {
    // The dividends run from 1 to 37 and the divisors from 1 to 5, except for tuples 951 to 1000,
    // whose divisor is 0. In mode 226 those 50 rows become nulls near the end of the row order.
    v[t] = dec(std::to_string(t % 37 + 1).c_str());
    d[t] = t > 950 ? 0 : t % 5 + 1;  // zero divisors in the last rows
  }
  const CID a = column_of(N, 165, v), b = column_of(0, DT_NATURAL, ints(d));
  col_dbz_mode(226);
  const uint32_t mc = cdata.mop_cnt;
  struct Shape {
    const char* what;
    uint32_t op;
    CEX x;
    uint32_t dtype;
  } shapes[] = {
      {"quotient into NUMSTR", 581, cex(colv(a, N), colv(b, 0)), 165},
      {"quotient into INTEGER", 581, cex(colv(a, N), colv(b, 0)), DT_INTEGER},
      {"square root into NUMSTR", 530, cex(colv(a, N)), 165},
  };
  for (auto& sh : shapes) {
    // Every run gets a new domain, so the partitioned runs have to add the result values
    // themselves and cannot find those of the serial run.
    const auto ddom = [&] { return sh.dtype == DT_INTEGER ? dom164() : domain(165); };
    const Result serial = run(sh.op, ddom(), sh.dtype, sh.x);
    ASSERT_EQ(serial.rc, 0) << sh.what;
    // The serial result is taken before this call. Afterwards the thresholds are so low that 1000
    // rows are partitioned, even with mop_cnt at 1, which the check for path 3 relies on.
    col_mpart_set_scale(uint64_t{1} << 20);
    for (uint32_t m : {1u, 2u, 4u}) {
      cdata.mop_cnt = m;
      // Chunks of 60 rows: the partitions add them under their mutex.
      ExprLimits lim{};
      lim.chunk_rows = 60;
      expr_set_limits(&lim);
      expr_counters_reset();
      const Result r = run(sh.op, ddom(), sh.dtype, sh.x);
      expr_set_limits(nullptr);
      ASSERT_EQ(r.rc, 0) << sh.what << " MC " << m;
      EXPECT_EQ(expr_counters().path, 3u) << sh.what << " MC " << m;
      // INTEGER results are entities computed from the number, with no values to add to a domain,
      // so no chunks are expected for them.
      if (sh.dtype != DT_INTEGER) {
        EXPECT_GT(expr_counters().chunks, 0u) << sh.what << " MC " << m;
      }
      EXPECT_EQ(r.vals, serial.vals) << sh.what << " MC " << m;
      EXPECT_EQ(r.nulls, serial.nulls) << sh.what << " MC " << m;
    }
    // A worker refused: the serial run.
    cdata.mop_cnt = 4;
    const MpartHooks hooks{refuse_second, nullptr, nullptr};
    col_mpart_set_hooks(&hooks);
    expr_counters_reset();
    const Result f = run(sh.op, ddom(), sh.dtype, sh.x);
    col_mpart_set_hooks(nullptr);
    ASSERT_EQ(f.rc, 0) << sh.what;
    // Path 1 shows that the call fell back to the direct evaluation by itself. The caller sees rc
    // 0 and the same values.
    EXPECT_EQ(expr_counters().path, 1u) << sh.what;
    EXPECT_EQ(f.vals, serial.vals) << sh.what;
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc;
  }
  // Comparing nulls proves little if there are none, so this last run makes sure that the zero
  // divisors do produce some.
  EXPECT_FALSE(run(581, domain(165), 165, cex(colv(a, N), colv(b, 0))).nulls.empty());
  EXPECT_EQ(temporaries(), 0u);
}

// Partitions adding the same values to one domain at once (their chunks
// ordered outside the mutex, inserted under it): every value once, the
// serial run's values, and every row's value the serial one.
TEST_F(ExprTest, PartitionsAddingTheSameValuesLeaveEachValueOnce) {
  const CID N = domain(165);
  std::map<TID, std::string> v;
  // 7 and 53 share no factor, so the numbers are exactly 0 to 52, each repeated some 75 times
  // across the rows. Every partition therefore meets all 53 and tries to add the same results.
  for (TID t = 1; t <= 4000; t++) v[t] = dec(std::to_string(t * 7 % 53).c_str());
  const CID a = column_of(N, 165, v);
  const CEX x = cex(colv(a, N), lit(165, "7"));
  // Entity numbers depend on which partition adds a value first, so only the sorted bytes can be
  // compared. They go into a vector and not a set, so that a value stored twice would show up as a
  // 54th entry.
  const auto values = [&](CID dom) {
    std::vector<std::string> out;
    for (const auto& [e, s] : dom_values(dom)) out.push_back(s);
    std::sort(out.begin(), out.end());
    return out;
  };
  const CID sdom = domain(165);
  const Result serial = run(578, sdom, 165, x);
  ASSERT_EQ(serial.rc, 0);
  const std::vector<std::string> want = values(sdom);
  ASSERT_EQ(want.size(), 53u);
  const uint32_t mc = cdata.mop_cnt;
  col_mpart_set_scale(uint64_t{1} << 20);
  for (uint32_t m : {2u, 4u})
    for (uint64_t chunk : {0u, 97u}) {
      cdata.mop_cnt = m;
      ExprLimits lim{};
      lim.chunk_rows = chunk;
      expr_set_limits(&lim);
      expr_counters_reset();
      const CID ddom = domain(165);
      const Result r = run(578, ddom, 165, x);
      expr_set_limits(nullptr);
      ASSERT_EQ(r.rc, 0) << "MC " << m << " chunk " << chunk;
      EXPECT_EQ(expr_counters().path, 3u) << "MC " << m << " chunk " << chunk;
      EXPECT_EQ(r.vals, serial.vals) << "MC " << m << " chunk " << chunk;
      EXPECT_EQ(values(ddom), want) << "MC " << m << " chunk " << chunk;
    }
  col_mpart_set_scale(1);
  cdata.mop_cnt = mc;
  EXPECT_EQ(temporaries(), 0u);
}

// The count is compared with the number of mutexes a test holds itself, so that any extra one must
// have been left by the run.
uint32_t busy_mutexes() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 128; i++) n += cdata.mut_busyf[i] != 0;
  return n;
}
// This counts the occupied entries of the session table. Taken before and after a run, it shows
// whether a worker's session stayed open.
uint32_t sessions() {
  uint32_t n = 0;
  for (auto& s : cdata.sesstbl) n += s.load() != nullptr;
  return n;
}

// The partitions' maps appended in row order: one null row (a division by
// zero) in the last partition, in the first, or none gives exactly those
// nulls at every MC.
TEST_F(ExprTest, PartitionNullsSetTheResultsNullMark) {
  const CID N = domain(165);
  std::map<TID, std::string> v;
  for (TID t = 1; t <= 1000; t++) v[t] = dec(std::to_string(t % 37 + 1).c_str());
  const CID a = column_of(N, 165, v);
  col_dbz_mode(226);
  const uint32_t mc = cdata.mop_cnt;
  // Each case names the tuples whose divisor is 0. A null in just one partition must reach the
  // joined result, and with no zero divisor the result must have no nulls at all.
  const struct {
    const char* what;
    std::set<TID> zeros;
  } cases[] = {{"one null in the last partition", {1000}}, {"one null in the first", {1}}, {"no null", {}}};
  for (const auto& c : cases) {
    std::map<TID, int64_t> d;
    for (TID t = 1; t <= 1000; t++) d[t] = c.zeros.count(t) ? 0 : t % 5 + 1;
    const CID b = column_of(0, DT_NATURAL, ints(d));
    // The serial run happens while the scale is still 1. It gives the values for comparison and
    // confirms that the nulls are exactly the chosen tuples.
    const Result serial = run(581, domain(165), 165, cex(colv(a, N), colv(b, 0)));
    ASSERT_EQ(serial.rc, 0) << c.what;
    EXPECT_EQ(serial.nulls, c.zeros) << c.what;
    col_mpart_set_scale(uint64_t{1} << 20);
    for (uint32_t m : {1u, 2u, 4u}) {
      cdata.mop_cnt = m;
      expr_counters_reset();
      const Result r = run(581, domain(165), 165, cex(colv(a, N), colv(b, 0)));
      ASSERT_EQ(r.rc, 0) << c.what << " MC " << m;
      EXPECT_EQ(expr_counters().path, 3u) << c.what << " MC " << m;
      EXPECT_EQ(r.nulls, c.zeros) << c.what << " MC " << m;
      EXPECT_EQ(r.vals, serial.vals) << c.what << " MC " << m;
    }
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc;
  }
  EXPECT_EQ(temporaries(), 0u);
}

// A failed partitioned run answers -901 and leaves the caller's map and
// null mark as they were, no partition column, no operation mutex and no
// worker session behind.
TEST_F(ExprTest, FailedPartitionsLeaveTheRecordAndNothingElse) {
  const CID N = domain(165);
  std::map<TID, std::string> v;
  std::map<TID, int64_t> d;
  for (TID t = 1; t <= 1000; t++) {
    v[t] = dec(std::to_string(t % 37 + 1).c_str());
    // Only the last tuple has a zero divisor. In mode 225 the other partitions can succeed, and
    // the failure comes from the last one alone.
    d[t] = t == 1000 ? 0 : t % 5 + 1;
  }
  const CID a = column_of(N, 165, v), b = column_of(0, DT_NATURAL, ints(d));
  const uint32_t mc = cdata.mop_cnt;
  const MpartHooks refuse{refuse_second, nullptr, nullptr};
  const struct {
    const char* what;
    const MpartHooks* hooks;
    uint32_t dbz;       // 225: the zero divisor fails the last partition's kernel
    uint32_t mutexes;   // operation mutexes held by others
  } cases[] = {
      {"a worker refused its session", &refuse, 226, 0},
      {"no operation mutex free", nullptr, 226, 128},
      {"a partition's kernel fails", nullptr, 225, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    col_dbz_mode(c.dbz);
    std::vector<uint32_t> held;
    // The loop takes mutexes until the case's number is reached or col_get_mutex returns 0.
    // Holding all 128 leaves none for the run, and a case that asks for 0 takes none.
    for (uint32_t m; held.size() < c.mutexes && (m = col_get_mutex()) != 0;) held.push_back(m);
    ASSERT_EQ(held.size(), c.mutexes);
    TempSet E(db_), V(db_), R(db_, [] {
      std::set<BITS> s;
      for (BITS t = 1; t <= 1000; t++) s.insert(t);
      return s;
    }()), U(db_);
    // The entities 5, 6, 7 and the null mark 9 below are markers. They have nothing to do with the
    // quotients, so any write by the failed run would be visible.
    map_assign(E, std::vector<MVAL>{5, 6, 7});
    EXPRINFO e{};
    e.dbcnum = db_;
    e.exprop = 581;
    e.dtyp = CT_META_F;
    e.ddtyp = 165;
    e.seltyp = CT_LOGICAL;
    e.dbias = col_bias(165);
    e.ddom = domain(165);
    e.E_s = E, e.vals = V, e.selRSV = R, e.genRUS = U;
    e.cntT_s = 1000;
    e.nullf = 9;
    // The flag is copied from the session, which is why col_dbz_mode has to be called earlier in
    // the loop. Without this copy the third case would not treat the zero divisor as an error.
    e.dbzerr = cdata.sesstbl[db_].load()->dbz_err;
    ASSERT_EQ(col_eval_getsrc(&e.s[1], CT_META_F, 165, nullptr), 0);
    ASSERT_EQ(col_eval_getsrc(&e.s[2], CT_META_F, 0, nullptr), 0);
    // The sources are entered from index 1 on. The quotient's first operand is the decimal column
    // with its domain, and the second is the NATURAL column, which needs none.
    e.s[1].dom = N, e.s[1].base = a;
    e.s[2].base = b;
    const uint32_t before = sessions();
    col_mpart_set_scale(uint64_t{1} << 20);
    cdata.mop_cnt = 4;
    col_mpart_set_hooks(c.hooks);
    int rc = 0;
    const std::vector<std::string> lines = traced_lines('Z', [&] { rc = col_expr_mpart(&e); });
    col_mpart_set_hooks(nullptr);
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc;
    EXPECT_EQ(rc, COL_MPARTFAIL);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 col_expr_mpart(): return -901\n"), lines.end());
    EXPECT_EQ(map_values(E), (std::vector<MVAL>{5, 6, 7}));
    EXPECT_EQ(e.nullf, 9u);
    EXPECT_EQ(temporaries(), 0u);
    // The mutexes held by the test must all still be busy: the run may neither keep one of its own
    // nor free one that belongs to somebody else.
    EXPECT_EQ(busy_mutexes(), c.mutexes);
    EXPECT_EQ(sessions(), before);
    for (uint32_t m : held) col_free_mutex(m);
    EXPECT_EQ(busy_mutexes(), 0u);
  }
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

// More rows than the first block of the result map holds: it grows, and
// every row keeps its entity.
TEST_F(ExprTest, ResultMapsGrowPastTheirFirstBlock) {
  // 0x100000 is 1,048,576 rows, and the 10 extra ones must go into space added after the first
  // block was filled.
  const uint64_t n = 0x100000 + 10;
  std::vector<MVAL> ea(n), eb(n);
  // Entities are values plus 1, so row i stands for the sum of i % 1000 and i / 1000. Row 999
  // gives 999 + 0, stored as 1000. Neighbouring rows differ, so a shifted record would be noticed.
  for (uint64_t i = 0; i < n; i++) ea[i] = i % 1000 + 1, eb[i] = i / 1000 + 1;
  const auto make = [&](const std::vector<MVAL>& e) {
    const CID id = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    col_empty_i(db_, id, CT_META_F);
    ColOpen c(db_, id, 0x15);
    bit_mask(c.cs.RSV, 1, n);
    map_assign(c.cs.EUV, e);
    return id;
  };
  const CID a = make(ea), b = make(eb);
  const CID dst = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
  CEX x = cex(colv(a, 0), colv(b, 0));
  VAL s{0, nullptr};
  ASSERT_EQ(col_expr(dst, 0, &x, &s, 578), 0);
  ColOpen d(db_, dst, 0x15);
  ASSERT_EQ(map_length(d.cs.EUV), n);
  // The rows checked include index 0xFFFFF, the last in the first block, and n - 1, the last one
  // written after the map has grown.
  for (uint64_t i : {uint64_t{0}, uint64_t{999}, uint64_t{0xFFFFF}, n - 1})
    EXPECT_EQ(map_get(d.cs.EUV, i + 1), i % 1000 + i / 1000 + 1) << i;
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

class RelevanceTest : public ExprTest {
 protected:
  // A TEXT domain over its dictionary (the domain's base), the documents
  // 1..n parsed and indexed, their words added to the dictionary.
  CID text_domain(const std::vector<std::string>& docs) {
    dict_ = build_domain(db_, DomainData{169, {}, {}, 1});
    const CID text = col_create_i(db_, OBJ_DOMAIN, 169, 1);
    // The type, the base and the flag are set before the domain is opened, so that it is opened as
    // a TEXT domain on top of its dictionary.
    col_set_ctype(db_, text, DT_TEXT);
    col_set_basecol(db_, text, dict_);
    col_set_flagbit(db_, text, 0x01);
    ColOpen t(db_, text, 0x40);
    txt_create(t.cs.VXV, 0);
    TempSet words(db_), ids(db_), wids(db_);
    std::vector<MVAL> e;
    std::vector<VAL> vals;
    for (size_t k = 0; k < docs.size(); k++) {
      // The documents are numbered from 1 in the order given, and the rows of a text column use
      // these numbers as their entities.
      e.push_back(k + 1);
      vals.push_back(VAL{docs[k].size(), reinterpret_cast<const uint8_t*>(docs[k].data())});
    }
    map_assign(ids, e);
    txt_parse_doc(words, t.cs.VXV, nullptr, ids, vals.data(), static_cast<uint32_t>(vals.size()));
    std::vector<MVAL> w;
    {
      // The dictionary is open only for this block and is closed again before the index is built.
      // The entity returned for each word is what the index refers to.
      ColOpen d(db_, dict_, 0x7D);
      for (ELT k = 1, n = c_length(words); k <= n; k++) {
        Child c(words, k);
        const std::string word = byte_value(c.v);
        const VAL v{word.size(), reinterpret_cast<const uint8_t*>(word.data())};
        // An empty word gets 0 but still takes up its place, so that record k of wids always
        // belongs to word k.
        w.push_back(word.empty() ? 0 : val_dom_add1(db_, &d.cs, &v));
      }
    }
    map_assign(wids, w);
    txt_index_doc(t.cs.VXV, wids);
    return text;
  }
  // The bag's scores of documents 1..n for crit, as the model.
  std::map<uint64_t, uint64_t> scores(CID text, uint64_t n, const std::string& crit, int32_t* rc) {
    ColOpen t(db_, text, 0x40);
    ColOpen d(db_, dict_, 0x7A);
    const DSTATS ds{d.cs.RUS, d.cs.VSV, d.cs.VXV, d.cs.NSV, d.cs.ESV};
    TempSet D(db_);
    bit_mask(D, 1, n);
    const VAL c{crit.size(), reinterpret_cast<const uint8_t*>(crit.data())};
    CTXBAG bag{};
    *rc = txt_bag_init(&bag, D, t.cs.VXV, &ds, nullptr, &c);
    std::map<uint64_t, uint64_t> out;
    // If the setup of the bag fails, no score is read and the map stays empty, while the caller
    // learns the reason through rc. The bag is closed in both cases.
    for (uint64_t k = 1; *rc == 0 && k <= n; k++) out[k] = txt_bag_relv(&bag, k);
    txt_bag_fini(&bag);
    return out;
  }
  CID dict_ = 0;
};

TEST_F(RelevanceTest, RowsGetTheirDocumentsScoreOverTheBest) {
  const CID text = text_domain({"apple pie", "apple apple tree", "banana bread", "apple"});
  // Rows 1..6 over documents 1..4 (two rows share one), one null row.
  const CID col = build_column(db_, ColumnData{CT_META, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 2}}, {6}, 1});
  int32_t brc = 0;
  const std::map<uint64_t, uint64_t> sc = scores(text, 4, "apple", &brc);
  ASSERT_EQ(brc, 0);
  uint64_t best = 0;
  for (const auto& [d, s] : sc) best = std::max(best, s);
  // best is the divisor of every expected value, so it has to be above 0 before the model divides.
  ASSERT_GT(best, 0u);
  std::map<TID, std::string> want;
  const std::map<TID, uint64_t> doc = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 2}};
  for (const auto& [t, d] : doc) {
    CNUM a[XCNUM_LEN], b[XCNUM_LEN], z[XCNUM_LEN];
    ulb2ctml(a, sc.at(d));
    ulb2ctml(b, best);
    // A row's relevance is its document's score divided by the highest one, so the best document
    // gets 1 and "banana bread", which lacks the word, gets 0.
    cdiv(z, a, b);
    want[t] = reinterpret_cast<const char*>(z);
  }
  const CID S = build_domain(db_, DomainData{169, {}, {}, 1});
  struct {
    const char* what;
    CEXV names;
  } cases[] = {{"without names", colv(0, 0)}, {"with a names domain", colv(0, S)}};
  for (auto& k : cases) {
    const Result r = run(601, domain(165), 165, cex(colv(col, text), k.names, lit(169, "apple")));
    ASSERT_EQ(r.rc, 0) << k.what;
    EXPECT_EQ(r.vals, want) << k.what;
    EXPECT_EQ(r.nulls, (std::set<TID>{6})) << k.what;
  }
  // No document of positive relevance: every row 0.
  const Result none = run(601, domain(165), 165, cex(colv(col, text), colv(0, 0), lit(169, "cherry")));
  ASSERT_EQ(none.rc, 0);
  for (const auto& [t, v] : none.vals) EXPECT_EQ(v, dec("0")) << t;
  EXPECT_EQ(none.vals.size(), 5u);
  EXPECT_EQ(want.at(3), dec("0"));
  EXPECT_NE(want.at(1), want.at(2));
  // The search bag's setup codes.
  const struct {
    std::string crit;
    int rc;
  } bad[] = {
      {"\"open", EX_BADSEARCH},
      {"cat [fuzzy/0 \"a\"]", EX_BADSEARCHTYPE},
      {"[stem \"cats\"]", EX_BADSEARCHTYPE},
      {"[" + std::string(300, '(') + "\"a\"]", EX_NOSEARCH},
  };
  for (auto& b : bad) {
    const Result r = run(601, domain(165), 165, cex(colv(col, text), colv(0, 0), lit(169, b.crit)));
    EXPECT_EQ(r.rc, b.rc) << b.crit;
  }
  EXPECT_EQ(temporaries(), 0u);
}

}  // namespace
}  // namespace cexpr_eval_test

namespace cexpr_eval_test {
namespace {

// The conversions and fields not covered above, over columns, against
// their routines: texts to dates and intervals and back, numbers to
// intervals and back, every datetime field, and the translation table.
TEST_F(ExprTest, ConversionsFieldsAndTranslationOverColumns) {
  const CID S = domain(169), D = domain(166), V = domain(168), N = domain(165);
  const std::map<TID, std::string> dtext = {{1, "+20240315102030000000"}, {2, "+19991231235959000000"}};
  const std::map<TID, std::string> vtext = {{1, "+5 013000000000"}, {3, "+12 000000000000"}};
  const CID ds = column_of(S, 169, dtext), vs_ = column_of(S, 169, vtext);
  std::map<TID, std::string> dvals, vvals;
  for (const auto& [t, x] : dtext) dvals[t] = dt(x.c_str());
  for (const auto& [t, x] : vtext) vvals[t] = dtv(x.c_str());
  const CID d = column_of(D, 166, dvals), v = column_of(V, 168, vvals);
  const CID n = column_of(N, 165, {{1, dec("7")}, {2, dec("2.5")}});
  // Texts to a datetime and an interval, and back.
  Result r = run(569, domain(166), 166, cex(colv(ds, S)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, dvals);
  r = run(570, domain(168), 168, cex(colv(vs_, S)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, vvals);
  for (uint32_t op : {572u, 573u}) {
    // Both directions share this loop: 572 writes datetimes as text and 573 intervals. Tuples 1
    // and 2 or 1 and 3 are expected, following the source column.
    const auto& src = op == 572 ? dvals : vvals;
    std::map<TID, std::string> want;
    for (const auto& [t, x] : src) {
      char buf[96] = {};
      CNUM b[XCNUM_LEN] = {};
      // The stored bytes are copied into a zeroed buffer of full length, since the conversion
      // reads a terminated number.
      std::memcpy(b, x.data(), x.size());
      ASSERT_EQ(op == 572 ? dt2asc(buf, b, nullptr, 4) : dtv2asc(buf, b), 0u);
      want[t] = buf;
    }
    r = run(op, domain(169), 169, cex(op == 572 ? colv(d, D) : colv(v, V)));
    ASSERT_EQ(r.rc, 0) << op;
    EXPECT_EQ(r.vals, want) << op;
  }
  // A number's decimal taken as an interval and back.
  r = run(574, domain(168), 168, cex(colv(n, N)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, (std::map<TID, std::string>{{1, dec("7")}, {2, dec("2.5")}}));
  r = run(575, domain(165), 165, cex(colv(v, V), {}, {}, 20, 6, COL_RANGE_NONE));
  ASSERT_EQ(r.rc, 0);
  std::map<TID, std::string> asnum;
  for (const auto& [t, x] : vvals) {
    CNUM z[XCNUM_LEN] = {};
    std::memcpy(z, x.data(), x.size());
    // The model cuts to the same 20 digits and 6 decimals that the call below 575 was given.
    // Without this step the comparison would fail wherever the rounding changes the number.
    ASSERT_EQ(col_eval_trunc(z, 20, 6, COL_RANGE_NONE), 0);
    asnum[t] = reinterpret_cast<const char*>(z);
  }
  EXPECT_EQ(r.vals, asnum);
  // Every field of a datetime.
  for (uint32_t op = 555; op <= 561; op++) {
    std::map<TID, std::string> want;
    for (const auto& [t, x] : dvals) {
      CNUM z[XCNUM_LEN] = {}, b[XCNUM_LEN] = {};
      std::memcpy(b, x.data(), x.size());
      // The field is extracted first and then cut to the call's precision, the same two steps in
      // the same order for each of the seven codes.
      ASSERT_EQ(expr_xfield(z, b, 166, op, nullptr), 0) << op;
      ASSERT_EQ(col_eval_trunc(z, 20, 6, COL_RANGE_NONE), 0);
      want[t] = reinterpret_cast<const char*>(z);
    }
    r = run(op, domain(165), 165, cex(colv(d, D), {}, {}, 20, 6, COL_RANGE_NONE));
    ASSERT_EQ(r.rc, 0) << op;
    EXPECT_EQ(r.vals, want) << op;
  }
  // The translation table: every byte to its successor.
  std::string table(256, '\0');
  // Byte 255 wraps round to 0, so the table contains a NUL. It still arrives as 256 bytes because
  // lit() passes the string's size. With this table "xyz" becomes "yz{", as '{' follows 'z'.
  for (int c = 0; c < 256; c++) table[c] = static_cast<char>((c + 1) & 0xFF);
  const CID s = column_of(S, 169, {{1, "abc"}, {2, "xyz"}});
  r = run(594, domain(169), 169, cex(colv(s, S), lit(169, table)));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.vals, (std::map<TID, std::string>{{1, "bcd"}, {2, "yz{"}}));
}

}  // namespace
}  // namespace cexpr_eval_test
