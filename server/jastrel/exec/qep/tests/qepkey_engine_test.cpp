// GENKEY and the column ciphers of the column-expression node over the real
// engine: a five-row table of text and integer columns; keys against the
// scalar evaluator's and the loader's key of the same texts, ciphers over
// the session layer's cipher double.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/expr/testing/cipher_double.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/testing/standin.h"
#include "common/encrypt/wdbgenkey.h"

namespace qepkey_engine_test {
namespace {

constexpr ARG kValueList = 273, kInsertValues = 466;
constexpr int64_t kRows = 5;
constexpr int64_t kText = 169, kInteger = 164;
constexpr WdbDataType kKeyType = characterT | 19;

using Texts = std::vector<std::optional<std::string>>;
using V = std::vector<std::string>;
const std::nullopt_t N = std::nullopt;

struct ColumnDef {
  const char* name;
  ARG vtype;
  WdbDataType sqlType;  // as the plan names it
  Texts texts;          // engine texts
};

const std::string k10(10, 'x'), k28(28, 'q'), k29(29, 'r');
const ColumnDef kColumns[] = {
    {"a", kText, varcharT | 16, {"abc", "abc", N, "abd", "abc"}},
    {"b", kText, varcharT | 16, {"x", "x", "y", "x", "y"}},
    {"n", kInteger, integerT, {"1", "1", "2", "3", "1"}},
    {"ab", kText, varcharT | 4, {"ab", "ab", "ab", "ab", "ab"}},
    {"b1", kText, varcharT | 4, {"b", "b", "b", "b", "b"}},
    {"t", kText, varcharT | 29, {"abc", k10, N, k28, k29}},
    {"late", kText, varcharT | 29, {N, "x", N, "y", N}},
    {"none", kText, varcharT | 29, {N, N, N, N, N}},
    {"short", kText, varcharT | 12, {"00013A", N, "00013A", "00013A", "00013A"}},
};
constexpr size_t kNCols = sizeof kColumns / sizeof kColumns[0];

struct Param {
  const char* column;  // null: a constant
  int64_t type;
  std::string slot;
};
Param col(const char* name) {
  for (const ColumnDef& c : kColumns)
    if (strcmp(c.name, name) == 0) return {name, c.sqlType, ""};
  ADD_FAILURE() << name;
  return {};
}
Param intConst(int64_t v) { return {nullptr, integerT, qep_test::intSlot(false, v)}; }
Param nullConst() { return {nullptr, integerT, qep_test::intSlot(true, 0)}; }
Param varConst(const std::string& text) {
  const auto type = varcharT | 8;
  std::string s(static_cast<size_t>(qepValueSlotSize(type)), '\0');
  const auto n = static_cast<int32_t>(text.size());
  memcpy(s.data() + 8, &n, 4);
  memcpy(s.data() + 12, text.data(), text.size());
  return {nullptr, type, s};
}

// The key the scalar evaluator and the loader compute for the texts.
std::string scalarKey(const std::vector<std::string>& texts) {
  std::vector<const char*> pv;
  for (const std::string& t : texts) pv.push_back(t.c_str());
  char out[32] = {};
  expKeyVal key{out, 0};
  EXPECT_EQ(expGenKeyEval(static_cast<int64_t>(pv.size()), pv.data(), &key), 0);
  std::vector<size_t> lengths;
  for (const std::string& t : texts) lengths.push_back(t.size());
  char loader[32] = {};
  EXPECT_TRUE(wdbgenkey::KeyOfTexts(static_cast<int>(pv.size()), pv.data(), lengths.data(), loader));
  EXPECT_EQ(std::string(loader, 19), std::string(out, static_cast<size_t>(key.len)));
  return std::string(out, static_cast<size_t>(key.len));
}

int g_wipes = 0;
bool g_wipedZero = true;

class KeyEngine : public qep_test::QepEngineTest {
 protected:
  void SetUp() override {
    QepEngineTest::SetUp();
    ASSERT_EQ(failure([&] {
                const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
                for (size_t i = 0; i < kNCols; i++)
                  atts_[i] = al_rel_create_att(&env_, rel, al_rel_create_dom(&env_, kColumns[i].vtype, REL_CREATE_SQL), REL_ATT_NORMAL);
                for (int64_t r = 0; r < kRows; r++) insert(r);
                result_ = qep_rel_create_rel(&env_, 49);
              }),
              "");
    cipherDoubleInstall();
    qepSetCipherServices(qepStandinSessionCipher());
    g_wipes = 0;
    g_wipedZero = true;
    qepSetKeyWipedHook([](const uint8_t* key, size_t n) {
      g_wipes++;
      for (size_t i = 0; i < n; i++) g_wipedZero = g_wipedZero && key[i] == 0;
    });
  }
  void TearDown() override {
    qepSetKeyWipedHook(nullptr);
    qepSetCipherServices(nullptr);
    cipherDoubleRemove();
    QepEngineTest::TearDown();
  }
  void insert(int64_t r) {
    std::vector<uint64_t> bytes((rpairs_size(kNCols) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    p->argc = kNCols;
    p->what = kValueList;
    for (size_t i = 0; i < kNCols; i++) {
      EID e = 0;
      if (const auto& text = kColumns[i].texts[static_cast<size_t>(r)]) {
        const DID dom = al_rel_info(&env_, atts_[i], WHAT_ATT_REL_DOMS);
        VAL val{text->size(), reinterpret_cast<const uint8_t*>(text->data())};
        e = al_dom_ent1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &val);
      }
      p->pairs[i] = RPAIR{atts_[i], e, 0, 0, 0, 0};
    }
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }
  AID att(const char* name) {
    for (size_t i = 0; i < kNCols; i++)
      if (strcmp(kColumns[i].name, name) == 0) return atts_[i];
    return 0;
  }
  // One node over the parameters (a column named "=<att>" is that
  // attribute): its values, or the failure with its SQLSTATE. The result
  // attribute into *res when asked. With emptySel the node drives over an
  // empty selection.
  V node(int64_t oper, int64_t type, const std::vector<Param>& params, AID* res = nullptr, bool emptySel = false,
         AID over = 0) {
    QepKit kit;
    const auto n = static_cast<int64_t>(params.size());
    qepNode* nd = exprNode(kit, oper, type, TEMP_DOM_NATIVE, n, result_);
    qepNexprso* r = nd->op.pstNexprso;
    for (int64_t i = 0; i < n; i++) {
      const Param& p = params[static_cast<size_t>(i)];
      if (p.column)
        r->astParams()[i] = {0, 0, p.type, kit.word(over ? over : att(p.column)), nullptr};
      else
        r->astParams()[i] = {QEP_EXPR_CONSTANT, kit.constant(p.type, p.slot), p.type, 0, nullptr};
    }
    if (emptySel) {
      SID sel = 0;
      EXPECT_EQ(failure([&] { sel = qep_rel_create_sel(&env_); }), "");
      r->lSelOff = kit.word(sel);
    }
    QepRun run(&env_, kit, nd);
    V out;
    std::string failed = failure([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
      uint64_t a;
      memcpy(&a, run.thr() + r->lResltAttOff, 8);
      if (res) *res = a;
      out = storedTexts(a, emptySel ? 0 : kRows);
    });
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    if (!failed.empty()) return {standinLastCond().sqlstate + " " + failed};
    return out;
  }
  // The attribute's values of tuples 1 to rows with the lengths the engine
  // holds ("NULL" for none).
  V storedTexts(AID a, TID rows) {
    V out;
    const CID c = qep_rel_info(&env_, a, WHAT_ATT_REL_COLS);
    const CID dcol = qep_rel_info(&env_, qep_rel_info(&env_, a, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
    for (TID t = 1; t <= rows; t++) {
      const EID e = al_col_ent1(&env_, c, t);
      char buf[256] = {};
      const int n = e ? al_dom_val1(&env_, dcol, e, buf, sizeof buf) : 0;
      out.push_back(e ? std::string(buf, static_cast<size_t>(n)) : "NULL");
    }
    return out;
  }
  V key(const std::vector<Param>& params) { return node(1080, kKeyType, params); }
  AID atts_[kNCols] = {};
  RID result_ = 0;
};

TEST_F(KeyEngine, KeysOfColumnsAndConstants) {
  const V ab = key({col("a"), col("b")});
  ASSERT_EQ(ab.size(), 5u);
  const std::string k1 = scalarKey({"abc", "x"});
  EXPECT_EQ(ab, (V{k1, k1, "NULL", scalarKey({"abd", "x"}), scalarKey({"abc", "y"})}));
  for (const std::string& k : ab) EXPECT_TRUE(k == "NULL" || k.size() == 19) << k;
  // The order of the parameters counts.
  EXPECT_NE(key({col("b"), col("a")})[0], k1);
  // A column holding 'abc' keys as the scalar GENKEY('abc') and the loader.
  EXPECT_EQ(key({col("a")})[0], scalarKey({"abc"}));
  // An integer column keys by its engine text.
  EXPECT_EQ(key({col("n")}), (V{scalarKey({"1"}), scalarKey({"1"}), scalarKey({"2"}), scalarKey({"3"}), scalarKey({"1"})}));
  // '' and ' ' are one value; 0xFF after every text keeps 'ab' apart from
  // 'a', 'b'.
  EXPECT_EQ(key({varConst(""), col("b")}), key({varConst(" "), col("b")}));
  EXPECT_EQ(key({intConst(1), col("ab")})[0], scalarKey({"1", "ab"}));
  EXPECT_EQ(key({intConst(1), varConst("a"), col("b1")})[0], scalarKey({"1", "a", "b"}));
  EXPECT_NE(scalarKey({"1", "ab"}), scalarKey({"1", "a", "b"}));
  // A NULL constant makes every key NULL.
  EXPECT_EQ(key({col("a"), nullConst()}), V(5, "NULL"));
}

TEST_F(KeyEngine, CiphersKeepTheLengthsAndRoundTrip) {
  AID enc = 0;
  const V cipher = node(1135, varcharT | 132, {col("t")}, &enc);
  ASSERT_EQ(cipher.size(), 5u);
  EXPECT_EQ(cipher[0].size(), 68u);  // 3 characters
  EXPECT_EQ(cipher[1].size(), 68u);  // 10
  EXPECT_EQ(cipher[2], "NULL");
  EXPECT_EQ(cipher[3].size(), 68u);  // 28
  EXPECT_EQ(cipher[4].size(), 132u);  // 29
  EXPECT_EQ(cipherDoubleCalls(), 4);
  const V plain = {"abc", k10, "NULL", k28, k29};
  // Back to each plain text of its own length, though the load slots held
  // longer texts of earlier rows; also from a cipher writing no terminator.
  const Param over{"=", static_cast<int64_t>(varcharT | 132), ""};
  EXPECT_EQ(node(1136, varcharT | 60, {over}, nullptr, false, enc), plain);
  cipherDoubleUnterminated(true);
  EXPECT_EQ(node(1136, varcharT | 60, {over}, nullptr, false, enc), plain);
  cipherDoubleUnterminated(false);
  // A cipher text of 12 characters or fewer holds one character at most.
  EXPECT_EQ(node(1136, varcharT | 1, {col("short")}), (V{"z", "NULL", "z", "z", "z"}));
  EXPECT_EQ(g_wipes, 4);
  EXPECT_TRUE(g_wipedZero);
}

TEST_F(KeyEngine, CiphersWithoutKeyOrLibrary) {
  struct Case {
    const char* what;
    int64_t op;
    const char* column;
    bool noKeys, noLibrary, emptySel;
    V want;
    int64_t calls;
  };
  const V nulls(5, "NULL");
  const Case cases[] = {
      {"no encryption key, every value NULL", 1135, "none", true, false, false,
       {"54500 -91 This user does not have an encryption key."}, 0},
      {"no decryption key", 1136, "short", true, false, false, {"54500 -91 This user does not have a decryption key."}, 0},
      {"no key, no rows", 1135, "t", true, false, true, {}, 0},
      {"no library: the first non-NULL value", 1135, "late", false, true, false, {"0A000 -136 Encryption libraries not found."},
       1},
      {"no library, every value NULL", 1136, "none", false, true, false, nulls, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cipherDoubleInstall();
    cipherDoubleWithoutKeys(c.noKeys);
    cipherDoubleWithoutLibrary(c.noLibrary);
    g_wipes = 0;
    const V got = node(c.op, c.op == 1135 ? varcharT | 132 : varcharT | 1, {col(c.column)}, nullptr, c.emptySel);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(cipherDoubleCalls(), c.calls);
    EXPECT_EQ(g_wipes, 1);
    EXPECT_TRUE(g_wipedZero);
  }
}

}  // namespace
}  // namespace qepkey_engine_test
