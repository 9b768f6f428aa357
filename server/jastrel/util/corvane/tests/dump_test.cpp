#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace bridge_test {
namespace {

using Dump = Bridge;

// A VALS with n entries in storage of its own.
struct ValArray {
  explicit ValArray(uint32_t n, uint32_t arytype) : bytes(sizeof(VALS) + n * sizeof(VAL)) {
    vals()->argc = n;
    vals()->arytype = arytype;
  }
  VALS* vals() { return reinterpret_cast<VALS*>(bytes.data()); }
  VAL* at(uint32_t i) { return vals()->u.vals + i; }
  uint32_t* tok(uint32_t i) { return vals()->u.toks + i; }
  std::vector<uint64_t> bytes;  // 8-aligned
};

VAL text(const char* s) { return VAL{strlen(s), reinterpret_cast<const uint8_t*>(s)}; }

TEST_F(Dump, ValueArrays) {
  ValArray four(4, 257);
  const char* words[] = {"zero", "one", "two", "three", "four"};
  for (uint32_t i = 0; i < 4; i++) *four.at(i) = text(words[i]);
  level(0x8);
  al_dumpVALS(&env_, four.vals());
  EXPECT_EQ(traced,
            "      vals.argc: 4\n      vals.arytype: 0x101\n"
            "      vals[0].len: 4\n      vals[0].val: 'zero'\n"
            "      vals[1].len: 3\n      vals[1].val: 'one'\n"
            "      vals[2].len: 3\n      vals[2].val: 'two'\n"
            "      vals[3].len: 5\n      vals[3].val: 'three'\n");

  ValArray five(5, 258);
  for (uint32_t i = 0; i < 5; i++) *five.at(i) = text(words[i]);
  std::string hundred(100, 'x');
  hundred[63] = 'Y';  // the 64th byte never shows
  *five.at(1) = VAL{100, reinterpret_cast<const uint8_t*>(hundred.data())};
  *five.at(3) = VAL{0, nullptr};
  traced.clear();
  al_dumpVALS(&env_, five.vals());
  EXPECT_EQ(traced,
            "      vals.argc: 5\n      vals.arytype: 0x102\n"
            "      vals[0].len: 4\n      vals[0].val: 'zero'\n"
            "      vals[1].len: 100\n      vals[1].val: '" + std::string(63, 'x') + "'\n"
            "      ...\n"
            "      vals[3].len: 0\n      vals[3].val: NULL\n"
            "      vals[4].len: 4\n      vals[4].val: 'four'\n");

  ValArray toks(6, 264);
  for (uint32_t i = 0; i < 6; i++) *toks.tok(i) = 100 + i;
  traced.clear();
  al_dumpVALS(&env_, toks.vals());
  EXPECT_EQ(traced,
            "      vals.argc: 6\n      vals.arytype: 0x108\n"
            "      toks[0]: 100\n      toks[1]: 101\n      ...\n      toks[4]: 104\n      toks[5]: 105\n");
}

TEST_F(Dump, ExpressionOperandsFollowTheOperator) {
  CEX cex{};
  cex.param1 = 10;
  cex.param2 = 2;
  cex.param3 = 273;
  cex.src1 = CEXV{21, 31, VAL{0, nullptr}};
  cex.src2 = CEXV{0, 164, text("12")};
  cex.src3 = CEXV{23, 33, VAL{0, nullptr}};
  const std::string params = "      param1: 10\n      param2: 2\n      param3: 273\n";
  const std::string s0 =
      "      src0.col: 21\n      src0.dom: 31\n      src0.val.len: 0\n      src0.val.val: NULL\n";
  const std::string s1 =
      "      src1.col: 0\n      src1.dom: 164\n      src1.val.len: 2\n      src1.val.val: '12'\n";
  const std::string s2 =
      "      src2.col: 23\n      src2.dom: 33\n      src2.val.len: 0\n      src2.val.val: NULL\n";
  struct Row {
    ARG op;
    std::string lines;
  };
  const Row rows[] = {{525, params},           {526, params + s0},           {577, params + s0},
                      {578, params + s0 + s1}, {598, params + s0 + s1},      {599, params + s0 + s1 + s2}};
  level(0x8);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    traced.clear();
    al_dumpCEX(&env_, &cex, row.op);
    EXPECT_EQ(traced, row.lines);
  }
}

TEST_F(Dump, ProtectedValuesShowNoByte) {
  PCI_Enabled = 1;
  level(0x8);
  ValArray two(2, 257);
  *two.at(0) = text("secret-one");
  *two.at(1) = VAL{0, nullptr};
  al_dumpVALS(&env_, two.vals());
  CEX cex{};
  cex.src1 = CEXV{0, 164, text("secret-two")};
  al_dumpCEX(&env_, &cex, 530);
  VAL q = text("secret-three");
  al_dom_query_txt(&env_, 1, 2, 3, 4, 5, &q);
  EXPECT_EQ(traced.find("secret"), std::string::npos);
  EXPECT_EQ(traced,
            "      vals.argc: 2\n      vals.arytype: 0x101\n"
            "      vals[0].len: 10\n      vals[0].val: <protected>\n"
            "      vals[1].len: 0\n      vals[1].val: NULL\n"
            "      param1: 0\n      param2: 0\n      param3: 0\n"
            "      src0.col: 0\n      src0.dom: 164\n      src0.val.len: 10\n      src0.val.val: <protected>\n"
            "      txtquery.len: 12\n      txtquery.val: <protected>\n");
}

TEST_F(Dump, SingleWrapperLines) {
  level(0x8);
  VAL v = text("abc");
  al_dom_put1_txt(&env_, 1, 2, &v);
  al_dom_ent1(&env_, 1, 193, &v);
  CEX cex{};
  VAL sel = text("s");
  al_col_expr(&env_, 1, 2, &cex, &sel, 0x200);
  EXPECT_EQ(traced,
            "      val.len: 3\n      val.val: 'abc'\n"
            "      val.len: 3\n      val.val: 'abc'\n"
            "      param1: 0\n      param2: 0\n      param3: 0\n"
            "      sel.len: 1\n      sel.val: 's'\n");
}

// Unit t of the per-unit column c holds c * 100 + t.
void units(std::initializer_list<CID> cols, uint64_t n) {
  fakeSetInfo(*cols.begin(), 39, static_cast<int64_t>(n));
  for (CID c : cols)
    for (uint64_t t = 1; t <= n; t++) fakeSetEntry(c, t, static_cast<int64_t>(c * 100 + t));
}

TEST_F(Dump, UnitsOfEachMultiCall) {
  level(0x8);
  units({1, 2, 3, 4, 5}, 2);
  al_col_assign_multi(&env_, 1, 2, 3, 4, 10);
  EXPECT_EQ(traced,
            "      Multi TID: 1\n       dst: 101\n      dsel: 201\n       src: 301\n      ssel: 401\n"
            "      Multi TID: 2\n       dst: 102\n      dsel: 202\n       src: 302\n      ssel: 402\n");
  traced.clear();
  al_col_compose_multi(&env_, 1, 2, 3, 4, 10);
  EXPECT_EQ(traced,
            "      Multi TID: 1\n       dst: 101\n      tcol: 201\n      ecol: 301\n       sel: 401\n"
            "      Multi TID: 2\n       dst: 102\n      tcol: 202\n      ecol: 302\n       sel: 402\n");
  traced.clear();
  ARG aggrops[] = {0x301, 0x302};
  al_col_aggr_multi(&env_, 1, 2, 3, 4, 5, aggrops, 10);
  EXPECT_EQ(traced,
            "      Multi TID: 1\n       dst: 101\n      ddom: 201\n       src: 301\n       grp: 401\n"
            "      sdom: 501\n      aggrop: 0x301\n"
            "      Multi TID: 2\n       dst: 102\n      ddom: 202\n       src: 302\n       grp: 402\n"
            "      sdom: 502\n      aggrop: 0x302\n");
  traced.clear();
  CEX c1{}, c2{};
  c2.src1 = CEXV{7, 8, VAL{0, nullptr}};
  CEX* cexs[] = {&c1, &c2};
  VAL s1 = text("a"), s2{0, nullptr};
  VAL* sels[] = {&s1, &s2};
  ARG exprops[] = {0x200, 0x210};
  al_col_expr_multi(&env_, 1, 2, cexs, sels, exprops, 10);
  EXPECT_EQ(traced,
            "      Multi TID: 1\n       dst: 101\n      ddom: 201\n"
            "      param1: 0\n      param2: 0\n      param3: 0\n"
            "      sel.len: 1\n      sel.val: 'a'\n      exprop: 0x200\n"
            "      Multi TID: 2\n       dst: 102\n      ddom: 202\n"
            "      param1: 0\n      param2: 0\n      param3: 0\n"
            "      src0.col: 7\n      src0.dom: 8\n      src0.val.len: 0\n      src0.val.val: NULL\n"
            "      sel.len: 0\n      sel.val: NULL\n      exprop: 0x210\n");
  traced.clear();
  ValArray va(1, 264), vb(1, 264);
  *va.tok(0) = 9;
  *vb.tok(0) = 8;
  VALS* vals[] = {va.vals(), vb.vals(), nullptr};  // the fake reads up to the null
  al_col_load_multi(&env_, 1, 2, 3, vals, 10);
  EXPECT_EQ(traced,
            "      Multi TID: 1\n       col: 101\n       sel: 201\n       dom: 301\n"
            "      vals.argc: 1\n      vals.arytype: 0x108\n      toks[0]: 9\n"
            "      Multi TID: 2\n       col: 102\n       sel: 202\n       dom: 302\n"
            "      vals.argc: 1\n      vals.arytype: 0x108\n      toks[0]: 8\n");
  traced.clear();
  al_col_index_multi(&env_, 1, 10);
  EXPECT_EQ(traced, "      Multi TID: 1\n       col: 101\n      Multi TID: 2\n       col: 102\n");
}

}  // namespace
}  // namespace bridge_test
