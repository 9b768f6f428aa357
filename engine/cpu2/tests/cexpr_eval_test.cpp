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
    CNUM z[XCNUM_LEN] = {};
    const CNUM* xp = reinterpret_cast<const CNUM*>(x.c_str());
    const int rc = op <= 554 ? ctml2cpu(ctm1_fns[op - 526](z, xp))
                             : ctml2cpu(ctm2_fns[op - 578](z, xp, reinterpret_cast<const CNUM*>(y->second.c_str())));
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
