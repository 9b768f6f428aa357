// The aggregate, count-star and multi-operation nodes over the real engine:
// a table of g and v (v NULL in every fifth row, and a group whose values
// are all NULL) grouped by g; every aggregate per group against a std::map
// computation over the group numbers of each linearize code the plan
// generator asks for, the ungrouped results over an empty selection, and a
// multi node of three aggregates against three single nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"
#include "server/jastrel/util/wdbtype.h"

namespace {


class AggEngine : public qep_test::IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    for (int64_t i = 0; i < 300; i++) {
      std::optional<int64_t> v;
      if (i % 5 != 0) v = (i * 37) % 101;
      rows_.push_back({i % 7, v});
    }
    for (int64_t i = 0; i < 3; i++) rows_.push_back({7, std::nullopt});
    table(2, rows_);
    ASSERT_EQ(failure([&] { rid_ = qep_rel_create_rel(&env_, 49); }), "");
  }
  AID g() const { return atts_[0]; }
  AID v() const { return atts_[1]; }
  // Group numbers of g; the flags 0x4 | 0x8 as the plain GROUP BY asks for
  // them (the group build with first tuples, 0x84).
  qepNode* group(QepKit& kit, int64_t flags = 0x4 | 0x8) {
    qepNode* node = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
    qepNgrpso* r = node->op.pstNgrpso;
    r->sNgrps = 1;
    r->lThread = kit.state(33, 1);
    r->AggFlags = flags;
    r->lResltCidOff = kit.word();
    r->lSelOff = kit.word(rel_);
    r->astNgrp()[0] = {0, 0, kit.word(g()), 0, nullptr};
    return node;
  }
  // An aggregate of code over src, grouped by groupOff (0: none) over the
  // selection word selOff.
  qepNode* agg(QepKit& kit, int64_t code, AID src, int64_t groupOff, int64_t selOff, uint64_t dom, qepNode* sub,
               int64_t multiOff = 0) {
    return kit.aggr(code, dom, kit.word(src), groupOff, selOff, kit.word(rid_), multiOff, sub);
  }
  // A count-star node; with sub, both members of a multi node (count-star
  // nodes have no subordinate of their own).
  qepNode* star(QepKit& kit, int64_t groupOff, int64_t selOff, qepNode* sub = nullptr) {
    qepNode* node = kit.cdstar(TEMP_DOM_INTEGER, groupOff, selOff, kit.word(rid_));
    return sub ? kit.multi(QEP_MULTI_AGG, kit.buffer(sizeof(qepMultiAgg)), {sub, node}) : node;
  }
  qepNode* multi(QepKit& kit, int64_t recOff, const std::vector<qepNode*>& subs) { return kit.multi(QEP_MULTI_AGG, recOff, subs); }
  static int64_t resultOff(qepNode* n) {
    return n->sOpcode == QEP_OP_AGGR ? n->op.pstNaggso->lResltAttOff : n->op.pstNcdso->lResltAtt;
  }
  std::vector<Row> rows_;
  RID rid_ = 0;
};

TEST_F(AggEngine, EveryAggregatePerGroupEqualsAMapComputation) {
  struct Group {
    int64_t rows = 0;
    std::vector<int64_t> vals;
  };
  std::map<int64_t, Group> want;
  for (const Row& r : rows_) {
    Group& gr = want[*r[0]];
    gr.rows++;
    if (r[1]) gr.vals.push_back(*r[1]);
  }
  // The group build with first tuples (0x84) or with them and positions
  // (0x94); refined and linearized with 0x80 alone (an inverted-only
  // grouping) or with first tuples only (0x84).
  for (const int64_t flags : {0x4 | 0x8, 0x4 | 0x8 | 0x1, 0x4, 0x4 | 0x8 | 0x2}) {
    SCOPED_TRACE(flags);
    QepKit kit;
    qepNode* grp = group(kit, flags);
    const int64_t G = grp->op.pstNgrpso->lResltCidOff;
    const int64_t sel = kit.word(rel_);
    struct Agg {
      int64_t code;
      AID src;
      uint64_t dom;
    };
    const Agg aggs[] = {{776, g(), 0},    {777, v(), TEMP_DOM_INTEGER}, {772, v(), TEMP_DOM_INTEGER}, {770, v(), TEMP_DOM_INTEGER},
                        {773, v(), 0},    {774, v(), 0},                {779, v(), TEMP_DOM_NUMSTR}};
    std::vector<qepNode*> nodes;
    qepNode* top = grp;
    for (const Agg& a : aggs) nodes.push_back(top = agg(kit, a.code, a.src, G, sel, a.dom, top));
    qepNode* root = star(kit, G, sel, top);
    nodes.push_back(root->op.pstNmultiso->pstSub()[1]);
    EXPECT_EQ(runOnce(kit, root,
                      [&](QepRun& run) {
                        ASSERT_EQ(al_col_info(&env_, word(run, G), 37), 8);
                        std::vector<std::vector<std::string>> got;
                        for (qepNode* n : nodes) got.push_back(columnTexts(word(run, resultOff(n)), 8));
                        std::set<int64_t> seen;
                        for (size_t t = 0; t < 8; t++) {
                          const int64_t key = std::stoll(got[0][t]);
                          seen.insert(key);
                          const Group& gr = want[key];
                          SCOPED_TRACE(key);
                          int64_t sum = 0;
                          for (int64_t x : gr.vals) sum += x;
                          const std::set<int64_t> distinct(gr.vals.begin(), gr.vals.end());
                          const bool none = gr.vals.empty();
                          EXPECT_EQ(got[1][t], none ? "NULL" : std::to_string(sum));
                          EXPECT_EQ(got[2][t], std::to_string(gr.vals.size()));
                          EXPECT_EQ(got[3][t], std::to_string(distinct.size()));
                          EXPECT_EQ(got[4][t], none ? "NULL" : std::to_string(*distinct.begin()));
                          EXPECT_EQ(got[5][t], none ? "NULL" : std::to_string(*distinct.rbegin()));
                          if (none) {
                            EXPECT_EQ(got[6][t], "NULL");
                          } else {
                            EXPECT_NEAR(std::stod(got[6][t]), static_cast<double>(sum) / static_cast<double>(gr.vals.size()), 1e-9);
                          }
                          EXPECT_EQ(got[7][t], std::to_string(gr.rows));
                          // MIN and MAX are entities of the source's domain.
                          if (!none) {
                            const CID minCol = qep_rel_info(&env_, word(run, resultOff(nodes[4])), WHAT_ATT_REL_COLS);
                            EXPECT_EQ(al_col_ent1(&env_, minCol, static_cast<TID>(t + 1)), entity(v(), *distinct.begin()));
                          }
                        }
                        EXPECT_EQ(seen.size(), 8u);
                      }),
                "");
  }
}

TEST_F(AggEngine, UngroupedAggregatesGiveOneTupleAlsoOverNothing) {
  struct Case {
    int64_t code;  // 0: count-star
    const char* empty;
    std::string all;  // over every row
  };
  int64_t sum = 0, nonNull = 0;
  for (const Row& r : rows_)
    if (r[1]) sum += *r[1], nonNull++;
  std::set<int64_t> distinct;
  for (const Row& r : rows_)
    if (r[1]) distinct.insert(*r[1]);
  const Case cases[] = {
      {0, "0", std::to_string(rows_.size())},
      {777, "NULL", std::to_string(sum)},
      {772, "0", std::to_string(nonNull)},
      {770, "0", std::to_string(distinct.size())},
      {773, "NULL", std::to_string(*distinct.begin())},
  };
  // Each alone, through a multi node of one, and the four aggregates
  // through one multi node.
  for (int shape = 0; shape < 3; shape++) {
    for (bool empty : {true, false}) {
      std::vector<std::vector<const Case*>> plans;
      if (shape == 2) plans.push_back({&cases[1], &cases[2], &cases[3], &cases[4]});
      for (const Case& c : cases)
        if (shape < 2) plans.push_back({&c});
      for (const auto& plan : plans) {
        SCOPED_TRACE(testing::Message() << "shape " << shape << " empty " << empty << " first " << plan[0]->code);
        const SID s = empty ? qep_rel_create_sel(&env_) : selection(1, static_cast<TID>(rows_.size()));
        QepKit kit;
        const int64_t sel = kit.word(s);
        const int64_t recOff = shape > 0 ? kit.buffer(sizeof(qepMultiAgg)) : 0;
        std::vector<qepNode*> members;
        for (const Case* c : plan)
          members.push_back(c->code ? agg(kit, c->code, v(), 0, sel, c->code == 773 ? 0 : TEMP_DOM_INTEGER, nullptr, recOff)
                                    : star(kit, 0, sel));
        qepNode* root = shape > 0 && plan[0]->code ? multi(kit, recOff, members) : members[0];
        EXPECT_EQ(runOnce(kit, root,
                          [&](QepRun& run) {
                            for (size_t i = 0; i < plan.size(); i++)
                              EXPECT_EQ(columnTexts(word(run, resultOff(members[i])), 1),
                                        std::vector<std::string>{empty ? std::string(plan[i]->empty) : plan[i]->all})
                                  << plan[i]->code;
                          }),
                  "");
      }
    }
  }
}

TEST_F(AggEngine, AMultiNodeOfThreeGivesTheResultsOfThreeSingleNodes) {
  std::vector<std::vector<std::string>> results[2];
  for (int batched = 0; batched < 2; batched++) {
    SCOPED_TRACE(batched);
    QepKit kit;
    qepNode* grp = group(kit);
    const int64_t G = grp->op.pstNgrpso->lResltCidOff;
    const int64_t sel = kit.word(rel_);
    const int64_t recOff = batched ? kit.buffer(sizeof(qepMultiAgg)) : 0;
    qepNode* sum = agg(kit, 777, v(), G, sel, TEMP_DOM_INTEGER, grp, recOff);
    qepNode* min = agg(kit, 773, v(), G, sel, 0, batched ? nullptr : sum, recOff);
    qepNode* cnt = agg(kit, 772, v(), G, sel, TEMP_DOM_INTEGER, batched ? nullptr : min, recOff);
    qepNode* root = batched ? multi(kit, recOff, {sum, min, cnt}) : cnt;
    trace(0x8000 | 0x80);
    EXPECT_EQ(runOnce(kit, root,
                      [&](QepRun& run) {
                        trace(0);
                        for (qepNode* n : {sum, min, cnt}) results[batched].push_back(columnTexts(word(run, resultOff(n)), 8));
                        if (!batched) return;
                        const auto* ma = reinterpret_cast<const qepMultiAgg*>(run.thr() + recOff);
                        EXPECT_EQ(ma->Cnt, 3);
                        // The batch leaves each entry's status in its first
                        // argument column; the others keep the entries.
                        const CID vcol = qep_rel_info(&env_, v(), WHAT_ATT_REL_COLS);
                        for (TID t = 1; t <= 3; t++) {
                          EXPECT_EQ(al_col_ent1(&env_, ma->dsts, t), 0u);
                          EXPECT_EQ(al_col_ent1(&env_, ma->srcs, t), vcol);
                          EXPECT_EQ(al_col_ent1(&env_, ma->grps, t), word(run, G));
                        }
                        EXPECT_EQ(lines("qepMULTIAGG Num: 3  Subs: 3\n"), 1);
                        EXPECT_EQ(lines(" col_aggr_multi("), 1);
                        EXPECT_EQ(lines(" col_aggr("), 0);
                      }),
              "");
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0].size(), 3u);
}

}  // namespace
