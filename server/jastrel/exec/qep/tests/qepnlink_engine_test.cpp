// The map, traversal and link nodes over the real engine: values composed
// through tuple mappings (NULL stays NULL), two tables addressed from
// hand-made join rows, and nested blocks materialized into link relations,
// once for identical blocks outside a parallel section.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace {

using Values = std::vector<std::optional<int64_t>>;

class JoinMaps : public qep_test::IntTableEngine {
 protected:
  // A column over no domain on a pooled relation holding the tuple numbers.
  AID tupleMap(RID rel, const std::vector<TID>& tuples) {
    const AID att = qep_rel_create_att(&env_, rel, 0, 65);
    const CID col = qep_rel_info(&env_, att, WHAT_ATT_REL_COLS);
    for (size_t i = 0; i < tuples.size(); i++) al_col_assign1(&env_, col, 0, i + 1, tuples[i]);
    return att;
  }
  // A map node of one entry per source, each through its tuple mapping, the
  // results on the relation in *rel's slot.
  qepNode* mapNode(QepKit& kit, const std::vector<AID>& srcs, RID rel) {
    const auto n = static_cast<int64_t>(srcs.size());
    qepNode* node = kit.node(QEP_OP_MAP, static_cast<int64_t>(sizeof(qepNmapso) + n * sizeof(qepNmapColso)));
    qepNmapso* r = node->op.pstNmapso;
    r->sNmaps = n;
    r->lThread = kit.state(34, n);
    r->lMapWhat = COL_MAP_VCOMPOSE;
    r->lRidOff = kit.word(rel);
    for (int64_t i = 0; i < n; i++) r->astCols()[i] = {kit.word(srcs[i]), kit.word(), 0, kit.word(), kit.word(), 0};
    return node;
  }
  // Runs the map node with the tuple mappings delivered; the results' values
  // of tuples 1 to rows.
  std::vector<Values> composed(qepNode* node, QepKit& kit, const std::vector<AID>& maps, int64_t rows) {
    std::vector<Values> out;
    qepNmapso* r = node->op.pstNmapso;
    QepRun run(&env_, kit, node);
    EXPECT_EQ(failure([&] {
                run.open();
                for (size_t i = 0; i < maps.size(); i++) memcpy(run.thr() + r->astCols()[i].lTupAtt, &maps[i], 8);
                run.so()->sOp = QEPFETCH;
                run.so()->pstCurNode = node;
                qepTraverse(&env_, run.so());
                for (int64_t i = 0; i < r->sNmaps; i++) {
                  Values v;
                  for (TID t = 1; t <= static_cast<TID>(rows); t++) v.push_back(value(word(run, r->astCols()[i].lValAtt), t));
                  out.push_back(v);
                }
                run.close();
              }),
              "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    return out;
  }
};

TEST_F(JoinMaps, TheMapNodeComposesValuesThroughATupleMappingKeepingNull) {
  table(2, {{10, 1}, {std::nullopt, 2}, {30, std::nullopt}, {40, 4}, {50, 5}});
  for (int64_t entries : {1, 2}) {
    SCOPED_TRACE(entries);
    const RID rel = qep_rel_create_rel(&env_, 49);
    const AID map = tupleMap(rel, {3, 1, 2, 5, 4, 2});
    QepKit kit;
    std::vector<AID> srcs{atts_[0]}, maps{map};
    if (entries == 2) {
      srcs.push_back(atts_[1]);
      maps.push_back(map);
    }
    trace(0x80);
    const std::vector<Values> got = composed(mapNode(kit, srcs, rel), kit, maps, 6);
    trace(0);
    EXPECT_EQ(lines("col_compose_multi("), entries == 2 ? 1 : 0);
    ASSERT_EQ(got.size(), srcs.size());
    EXPECT_EQ(got[0], (Values{30, 10, std::nullopt, 50, 40, std::nullopt}));
    if (entries == 2) {
      EXPECT_EQ(got[1], (Values{std::nullopt, 1, 2, 5, 4, 2}));
    }
  }
}

TEST_F(JoinMaps, TheTraversalAddressesEachTableFromTheJoinRows) {
  // Table A: a = 1, 2, 3; table B: b = 10, 20, 30, 40 (two columns each
  // table, the second unused). Join rows (A row, B row): (1, 2), (3, 1),
  // (3, 4), (2, 2), rows of the previous level; B's meta map reverses its
  // tuples, A's is the identity.
  table(2, {{1, 0}, {2, 0}, {3, 0}, {10, 0}});
  const AID a = atts_[0];
  std::vector<Row> brows{{10, 0}, {20, 0}, {30, 0}, {40, 0}};
  atts_.clear();
  table(2, brows);
  const AID b = atts_[0];
  const RID rel = qep_rel_create_rel(&env_, 49);
  const AID metaA = tupleMap(rel, {1, 2, 3}), metaB = tupleMap(rel, {4, 3, 2, 1});
  const AID joinA = tupleMap(rel, {1, 3, 3, 2}), joinB = tupleMap(rel, {2, 1, 4, 2});

  QepKit kit;
  qepNode* node = kit.node(QEP_OP_TRAV, static_cast<int64_t>(sizeof(qepNtrso) + 2 * sizeof(qepNtrTabso)));
  qepNtrso* r = node->op.pstNtrso;
  r->sNtravs = 2;
  r->lThread = kit.state(27, 2);
  r->lFkOffset = kit.word();
  r->astTables()[0] = {kit.word(joinA), kit.word(metaA), kit.word(), 0, 0};
  r->astTables()[1] = {kit.word(joinB), kit.word(metaB), kit.word(), 0, 0};
  AID newA = 0, newB = 0;
  trace(0x80);
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      newA = word(run, r->astTables()[0].lMetaAttOff);
                      newB = word(run, r->astTables()[1].lMetaAttOff);
                      trace(0);
                      EXPECT_EQ(lines("col_compose_multi("), 1);
                      QepKit mapKit;
                      const std::vector<Values> got = composed(mapNode(mapKit, {a, b}, rel), mapKit, {newA, newB}, 4);
                      ASSERT_EQ(got.size(), 2u);
                      EXPECT_EQ(got[0], (Values{1, 3, 3, 2}));
                      EXPECT_EQ(got[1], (Values{30, 40, 10, 30}));
                    }),
            "");
  EXPECT_NE(newA, metaA);
  EXPECT_NE(newB, metaB);
}

// ---- Link ------------------------------------------------------------------------

class Link : public qep_test::IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    std::vector<Row> rows;
    for (int64_t i = 0; i < 6; i++) rows.push_back({i * 10, i % 2 ? std::optional<int64_t>() : i, 100 + i});
    table(3, rows);
  }
  // A link node over the block, each view column over dom.
  static qepNode* link(QepKit& kit, qepNode* sub, uint64_t dom, int64_t duplOff = 0) {
    const int64_t n = sub->op.pstNqryso->sNCols;
    qepNode* node = kit.node(QEP_OP_LINK, static_cast<int64_t>(sizeof(qepNlinkso) + n * sizeof(qepNlinkColso)));
    qepNlinkso* r = node->op.pstNlinkso;
    r->lThread = kit.state(41, n);
    r->sNCols = n;
    r->pstSub = sub;
    r->lDuplOff = duplOff;
    for (int64_t i = 0; i < n; i++) {
      const qepNqryColso& c = sub->op.pstNqryso->astCols()[i];
      r->astCols()[i] = {0, c.lAttOff, c.lSelOff, kit.word(), kit.word(), dom};
    }
    return node;
  }
  static const qepNlinkto* rec(const QepRun& run, qepNode* node) {
    return reinterpret_cast<const qepNlinkto*>(run.thr() + node->op.pstNlinkso->lThread);
  }
  // The view columns' values of the link relation's rows.
  std::vector<Values> view(const QepRun& run, qepNode* node) {
    std::vector<Values> out;
    qepNlinkso* r = node->op.pstNlinkso;
    for (int64_t i = 0; i < r->sNCols; i++) {
      Values v;
      for (TID t = 1; t <= rec(run, node)->lRows; t++) v.push_back(value(word(run, r->astCols()[i].lViewAtt), t));
      out.push_back(v);
    }
    return out;
  }
  // The table's column c at tuples from to upTo.
  std::vector<Values> expected(const std::vector<int64_t>& cols, TID from, TID upTo) {
    std::vector<Values> out;
    for (int64_t c : cols) {
      Values v;
      for (TID t = from; t <= upTo; t++) v.push_back(value(atts_[c], t));
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(Link, AnEmptyBlockGivesViewAttributesAndAnEmptyRelation) {
  const SID none = qep_rel_create_sel(&env_);
  QepKit kit;
  qepNode* node = link(kit, block(kit, {atts_[0], atts_[1]}, none), TEMP_DOM_INTEGER);
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      qepNlinkso* r = node->op.pstNlinkso;
                      EXPECT_EQ(rec(run, node)->lRows, 0u);
                      for (int64_t i = 0; i < 2; i++) {
                        EXPECT_NE(word(run, r->astCols()[i].lViewAtt), 0u);
                        EXPECT_EQ(word(run, r->astCols()[i].lViewSel), rec(run, node)->lSelRel);
                      }
                      EXPECT_EQ(al_col_info(&env_, qep_rel_info(&env_, rec(run, node)->lSelRel, WHAT_SEL_MASK), 39), 0);
                    }),
            "");
}

TEST_F(Link, OneColumnCopiesOnceAndSeveralInOneMultiAssignment) {
  struct Case {
    std::vector<int64_t> cols;
    int64_t assigns, multis;
  };
  for (const Case& c : {Case{{0}, 1, 0}, Case{{0, 1, 2}, 0, 1}}) {
    SCOPED_TRACE(c.cols.size());
    std::vector<AID> atts;
    for (int64_t i : c.cols) atts.push_back(atts_[i]);
    QepKit kit;
    qepNode* node = link(kit, block(kit, atts, selection(2, 5)), TEMP_DOM_INTEGER);
    trace(0x80);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        trace(0);
                        EXPECT_EQ(lines(" col_assign("), c.assigns);
                        EXPECT_EQ(lines(" col_assign_multi("), c.multis);
                        EXPECT_EQ(rec(run, node)->lRows, 4u);
                        EXPECT_EQ(view(run, node), expected(c.cols, 2, 5));
                      }),
              "");
  }
}

TEST_F(Link, AViewColumnOverAnotherDomainIsTranslated) {
  const DID other = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
  QepKit kit;
  qepNode* node = link(kit, block(kit, {atts_[0], atts_[2]}, selection(1, 6)), other);
  trace(0x82);
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      trace(0);
                      EXPECT_EQ(lines(" rel_xlate("), 2);
                      EXPECT_EQ(view(run, node), expected({0, 2}, 1, 6));
                      EXPECT_EQ(al_rel_info(&env_, word(run, node->op.pstNlinkso->astCols()[0].lViewAtt), WHAT_ATT_REL_DOMS), other);
                    }),
            "");
}

TEST_F(Link, IdenticalBlocksRunOnceOutsideAParallelSection) {
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    QepKit kit;
    const int64_t dupl = kit.word();
    // The second block reads another column: its values show whether it ran.
    qepNode* first = link(kit, block(kit, {atts_[0]}, selection(2, 4)), TEMP_DOM_INTEGER, dupl);
    qepNode* second = link(kit, block(kit, {atts_[2]}, selection(2, 4)), TEMP_DOM_INTEGER, dupl);
    qepNode* root = kit.nqry(0);
    root->op.pstNqryso->pstSub = first;
    root->op.pstNqryso->pstPostSub = second;
    trace(0x8000);
    if (parallel) {
      ASSERT_EQ(failure([&] { utlBeginParallel(&env_); }), "");
    }
    EXPECT_EQ(runOnce(kit, root,
                      [&](QepRun& run) {
                        EXPECT_EQ(rec(run, second)->lRows, rec(run, first)->lRows);
                        EXPECT_EQ(view(run, first), expected({0}, 2, 4));
                        EXPECT_EQ(view(run, second), expected({parallel ? 2 : 0}, 2, 4));
                      }),
              "");
    if (parallel) {
      ASSERT_EQ(failure([&] { utlEndParallel(&env_); }), "");
    }
    trace(0);
    EXPECT_EQ(lines("Duplicate Nested Link Query Node Saved\n"), parallel ? 0 : 1);
    EXPECT_EQ(lines("Short Circuit Duplicate Nested Link Query\n"), parallel ? 0 : 1);
  }
}

}  // namespace
