// The boolean-operator and column-comparison nodes over the real engine:
// AND and OR of restrictions, two columns compared (also across the natural
// and the integer domain), NOT of a comparison, and the set form by
// operator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace qep_test {
namespace {

constexpr ARG kNaturals = 163;

class BoolEngine : public IntTableEngine {
 protected:
  // One column of a relation of its own over a new domain of the value type.
  AID column(ARG vtype, const std::vector<std::optional<int64_t>>& values) {
    AID att = 0;
    EXPECT_EQ(failure([&] {
                const DID dom = al_rel_create_dom(&env_, vtype, REL_CREATE_SQL);
                const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
                att = al_rel_create_att(&env_, rel, dom, REL_ATT_NORMAL);
                for (const auto& v : values) insertOne(att, v);
              }),
              "");
    return att;
  }
  void insertOne(AID att, std::optional<int64_t> v) {
    std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    p->argc = 1;
    p->what = kValueList;
    p->pairs[0] = RPAIR{att, entity(att, v), 0, 0, 0, 0};
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }
  // The restriction att = v.
  qepNode* equals(QepKit& kit, AID att, int64_t v) {
    qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = QEP_NR_EQ;
    r->lThread = kit.state(14, 0);
    r->lAttOff = kit.word(att);
    r->lResSel = kit.word();
    r->sNumVals = 1;
    r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, intSlot(false, v))};
    return node;
  }
  qepNode* logop(QepKit& kit, int64_t oper, const std::vector<qepNode*>& subs) {
    const auto n = static_cast<int64_t>(subs.size());
    qepNode* node = kit.node(QEP_OP_LOGOP, static_cast<int64_t>(sizeof(qepNlogso) + n * sizeof(qepNlogsubso)));
    qepNlogso* s = node->op.pstNlogso;
    s->lThread = kit.state(15, n);
    s->lOper = oper;
    s->sNsubs = n;
    s->lResSelOff = kit.word();
    for (int64_t i = 0; i < n; i++) s->astExprSubs()[i] = {0, subs[i], subs[i]->op.pstNrso->lResSel};
    return node;
  }
  qepNode* colcmp(QepKit& kit, uint32_t oper, AID a, AID b, int64_t flag1 = 0, int64_t flag2 = 0) {
    qepNode* node = kit.node(QEP_OP_COLCMP, sizeof(qepNColcmpso));
    qepNColcmpso* s = node->op.pstNColcmpso;
    s->lThread = kit.state(30, 0);
    s->lCol1AttOff = kit.word(a);
    s->lCol2AttOff = kit.word(b);
    s->lOper = oper;
    s->sFlag1 = flag1;
    s->sFlag2 = flag2;
    s->lResSel = kit.word();
    return node;
  }
  // The tuples the plan under root selects into the result slot at off.
  std::vector<TID> selected(QepKit& kit, qepNode* root, int64_t off, int64_t upTo) {
    std::vector<TID> got;
    EXPECT_EQ(runOnce(kit, root, [&](QepRun& run) { got = tuples(word(run, off), upTo); }), "");
    return got;
  }
};

TEST_F(BoolEngine, AndAndOrOfRestrictionsSelectWhatSqlSelects) {
  // Tuples 1 to 6 of (a, b).
  table(2, {{1, 2}, {3, 3}, {1, std::nullopt}, {std::nullopt, 2}, {2, 1}, {1, 1}});
  struct Case {
    const char* what;
    int64_t oper;
    std::vector<std::pair<int, int64_t>> terms;  // column = value
    std::vector<TID> rows;
  };
  const Case cases[] = {
      {"a = 1 OR b = 2", QEP_LOGOP_OR, {{0, 1}, {1, 2}}, {1, 3, 4, 6}},
      {"a = 1 AND b = 1", QEP_LOGOP_AND, {{0, 1}, {1, 1}}, {6}},
      {"a = 1 AND b = 2 AND a = 1", QEP_LOGOP_AND, {{0, 1}, {1, 2}, {0, 1}}, {1}},
      {"a = 1 AND b = 9 AND b = 1", QEP_LOGOP_AND, {{0, 1}, {1, 9}, {1, 1}}, {}},
      {"b = 9 OR a = 3", QEP_LOGOP_OR, {{1, 9}, {0, 3}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QepKit kit;
    std::vector<qepNode*> subs;
    for (const auto& [col, v] : c.terms) subs.push_back(equals(kit, atts_[static_cast<size_t>(col)], v));
    qepNode* n = logop(kit, c.oper, subs);
    EXPECT_EQ(selected(kit, n, n->op.pstNlogso->lResSelOff, rows_), c.rows);
  }
}

TEST_F(BoolEngine, ColumnsCompareRowByRowAndNotKeepsTheRowsWithNulls) {
  table(2, {{1, 2}, {3, 3}, {5, -1}, {std::nullopt, 1}, {0, 1}, {2, std::nullopt}, {1, 1}});
  struct Case {
    uint32_t oper;
    int64_t flag1;
    std::vector<TID> rows;
  };
  const Case cases[] = {
      {QEP_NR_LT, 0, {1, 5}},
      {QEP_NR_GE, 0, {2, 3, 7}},
      {QEP_NR_EQ, 0, {2, 7}},
      {QEP_NR_NE, 0, {1, 3, 5}},
      {QEP_NR_EQ, QEP_CC_NEGATE, {1, 3, 4, 5, 6}},  // NOT (a = b): the complement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.oper) + (c.flag1 ? " negated" : ""));
    QepKit kit;
    qepNode* n = colcmp(kit, c.oper, atts_[0], atts_[1], c.flag1);
    EXPECT_EQ(selected(kit, n, n->op.pstNColcmpso->lResSel, rows_), c.rows);
  }
}

TEST_F(BoolEngine, NaturalNumbersCompareWithIntegersThroughTheDecimalDomain) {
  // Tuple by tuple: a NATURAL, b INTEGER.
  const AID a = column(kNaturals, {5, 0, 3, 9, 7});
  const AID b = column(kIntegers, {-1, 1, 7, 2, 7});
  struct Case {
    uint32_t oper;
    std::vector<TID> rows;
  };
  for (const Case& c : {Case{QEP_NR_LT, {2, 3}}, Case{QEP_NR_GT, {1, 4}}, Case{QEP_NR_EQ, {5}}}) {
    SCOPED_TRACE(c.oper);
    QepKit kit;
    trace(0x2);  // the relation layer's calls
    qepNode* n = colcmp(kit, c.oper, a, b);
    EXPECT_EQ(selected(kit, n, n->op.pstNColcmpso->lResSel, 5), c.rows);
    trace(0);
    EXPECT_EQ(calls("rel_xlate").size(), 2u) << "into the decimal domain, then into one domain";
  }
}

TEST_F(BoolEngine, TheSetFormComparesWithTheValuesOfAnotherColumn) {
  const AID a = column(kIntegers, {1, 5, 9, 3, std::nullopt});
  struct Case {
    const char* what;
    uint32_t oper;
    std::vector<std::optional<int64_t>> set;
    std::vector<TID> rows;
  };
  const Case cases[] = {
      {"= {1, 3}", QEP_NR_EQ, {1, 3, 3}, {1, 4}},
      {"<> {1, 3}", QEP_NR_NE, {1, 3}, {2, 3}},
      {"<= {3, 7}: up to the least", QEP_NR_LE, {7, 3}, {1, 4}},
      {"< {3, 7}", QEP_NR_LT, {7, 3}, {1}},
      {"> {3, 7}: past the greatest", QEP_NR_GT, {7, 3}, {3}},
      {">= {5, 9}", QEP_NR_GE, {5, 9, std::nullopt}, {3}},
      {"> the empty set", QEP_NR_GT, {}, {}},
      {"= the empty set", QEP_NR_EQ, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AID set = column(kIntegers, c.set);
    QepKit kit;
    qepNode* n = colcmp(kit, c.oper, a, set, 0, QEP_CC_SET);
    EXPECT_EQ(selected(kit, n, n->op.pstNColcmpso->lResSel, 5), c.rows);
  }
}

}  // namespace
}  // namespace qep_test
