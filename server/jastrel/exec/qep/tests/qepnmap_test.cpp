// The map and traversal nodes over the fake engine: which compositions run
// and how (at once, in one batch with its row hint, into a shared
// multi-map record), the identity and pass-through markers, the traversal
// action, and the link node's close.
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace qepnmap_test {
namespace {

// Builds small plan trees out of kit nodes, runs them through qepTraverse against an engine that
// records its calls, and compares those calls and the words left in thread memory with the
// expected ones. A plan node holds offsets; the words at those offsets belong to the run and carry
// the maps in and the results out. Maps sets up the fake's answers and the shared helpers, and
// Trav adds the tables of the traversal node on top. The order matters: open first, then write the
// input words, then move mark_ past the older calls, then traverse.
constexpr uint64_t kDom = 900, kResultRel = 950;
// Source, tuple-mapping, selection and foreign-key objects of entry i, each
// with its column at + 100.
constexpr uint64_t src(int64_t i) { return 700 + static_cast<uint64_t>(i); }
constexpr uint64_t tup(int64_t i) { return 710 + static_cast<uint64_t>(i); }
constexpr uint64_t sel(int64_t i) { return 720 + static_cast<uint64_t>(i); }
constexpr uint64_t fk(int64_t i) { return 730 + static_cast<uint64_t>(i); }
// Ids are spaced so that an argument shows what it is: src(1) is 701 with column 801, tup(1) is
// 711 with column 811. The groups stay apart as long as i is below 10.
constexpr uint64_t colOf(uint64_t obj) { return obj + 100; }
// The k-th attribute the pool creates (1-based) and its column.
constexpr uint64_t made(int64_t k) { return 5000 + static_cast<uint64_t>(k); }
// Attribute and column share k, so made(5) = 5005 goes with madeCol(5) = 6005. Result slots are
// checked against the first, engine arguments against the second.
constexpr uint64_t madeCol(int64_t k) { return 6000 + static_cast<uint64_t>(k); }

// Fixture for the map and link nodes, and the base of the traversal tests. A test builds its nodes
// from kit_, and reads the call log through calls(), which starts at mark_ so that the calls of
// the setup don't count.
class Maps : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    prime();
  }
  // Starts a case afresh, with a new kit and the numbering of created objects back at 1. Tests
  // that loop over cases call it per case and build their nodes afterwards, since a node's offsets
  // belong to the kit that made it. It leaves the call log and the fake's answers as they are;
  // mark_ moves past the older calls instead.
  void prime() {
    kit_ = QepKit();
    next_ = 0;
    // Attributes and selections draw on one counter, so a created selection would shift the
    // numbers of the attributes after it. The first creation yields the pair 5001 and 6001.
    fakeOnCall([this](const std::string& name) {
      if (name == "rel_create_att_and_info" || name == "rel_create_sel_and_info") {
        next_++;
        fakeSetPair(made(next_), madeCol(next_));
      }
    });
    for (int64_t i = 0; i < 4; i++) {
      for (uint64_t obj : {src(i), tup(i), fk(i)}) fakeSetRelInfo(obj, WHAT_ATT_REL_COLS, static_cast<int64_t>(colOf(obj)));
      fakeSetRelInfo(src(i), WHAT_ATT_REL_DOMS, kDom);
      fakeSetRelInfo(sel(i), WHAT_SEL_MASK, static_cast<int64_t>(colOf(sel(i))));
    }
    // The results' relation, a pooled temporary one as an enclosing block's.
    fakeQueue("rel_create_rel", static_cast<int64_t>(kResultRel));
    // Uses up the queued id at once, so the plan's own rel_create_rel gets whatever the test
    // queues later.
    EXPECT_FALSE(run([&] { EXPECT_EQ(qep_rel_create_rel(&env_, 49), kResultRel); }).raised);
    mark_ = fakeCalls().size();
  }
  // A map node of n entries; entry i reads src(i) through tup(i) over
  // sel(i), with fk(i) when fks.
  qepNode* mapNode(int64_t n, bool fks = false, int64_t multiMapOff = 0) {
    // The n entries trail the node's fixed part, so the size has to include them.
    qepNode* node = kit_.node(QEP_OP_MAP, static_cast<int64_t>(sizeof(qepNmapso) + n * sizeof(qepNmapColso)));
    qepNmapso* r = node->op.pstNmapso;
    r->sNmaps = n;
    r->lThread = kit_.state(34, n);
    r->lMapWhat = COL_MAP_VCOMPOSE;
    // The word at this offset names the relation the result attributes are created in.
    r->lRidOff = kit_.word(kResultRel);
    // Offset 0 means no shared record. With another offset the entry joins the record there, which
    // the node accepts for a single entry.
    r->lMultiMapOff = multiMapOff;
    // The two blank words of an entry are the tuple-mapping slot, filled by deliver() after open,
    // and the result slot. A foreign-key offset of 0 stands for no key.
    for (int64_t i = 0; i < n; i++)
      r->astCols()[i] = {kit_.word(src(i)), kit_.word(), fks ? kit_.word(fk(i)) : 0, kit_.word(sel(i)), kit_.word(), 0};
    return node;
  }
  // Opens, runs between (tuple maps delivered), fetches, checks, closes:
  // nothing raised, canaries intact.
  template <class B, class F>
  void runPlan(qepNode* root, uint64_t flags, B&& between, F&& checks) {
    // The checks run before close, because close clears the nodes' records and gives their
    // relations back. An ASSERT that fails inside them leaves just the lambda, so close still
    // follows.
    QepRun run(&env_, kit_, root);
    // The this-> is needed: the local variable run hides the fixture's method of that name.
    ASSERT_FALSE(this->run([&] {
                   run.open();
                   between(run);
                   mark_ = fakeCalls().size();
                   // Set after open, so a flag acts on the traversal and not on the opening of the
                   // nodes.
                   run.so()->sFlags |= flags;
                   run.so()->sOp = QEPFETCH;
                   run.so()->pstCurNode = run.so()->pstRoot;
                   qepTraverse(&env_, run.so());
                   checks(run);
                   run.close();
                 }).raised)
        << standinLastCond().text;
    // Looked at after close, so that a stray write by close is caught as well.
    EXPECT_TRUE(run.brokenCanaries().empty());
  }
  // Offsets count bytes from the start of the run's thread memory. Copying the eight bytes makes
  // no assumption about their alignment or type.
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  static void put(const QepRun& run, int64_t off, uint64_t v) { memcpy(run.thr() + off, &v, 8); }
  // Every map's tuple mapping delivered.
  static void deliver(const QepRun& run, qepNode* node, uint64_t identityOf = ~0ull) {
    // The default of identityOf is larger than an entry index can be, so no entry gets the
    // identity unless a test asks for it.
    qepNmapso* r = node->op.pstNmapso;
    for (int64_t i = 0; i < r->sNmaps; i++) {
      // Open must have put the not-delivered mark here, so that a mapping counts as missing until
      // it is written.
      EXPECT_EQ(word(run, r->astCols()[i].lTupAtt), QEP_MAP_NOT_DELIVERED);
      put(run, r->astCols()[i].lTupAtt, static_cast<uint64_t>(i) == identityOf ? QEP_MAP_IDENTITY : tup(i));
    }
  }
  // Returns pointers into the call log, not copies, so read them before the engine is called
  // again.
  std::vector<const FakeCall*> calls(const std::string& name) const {
    std::vector<const FakeCall*> out;
    for (size_t i = mark_; i < fakeCalls().size(); i++)
      if (fakeCalls()[i].name == name) out.push_back(&fakeCalls()[i]);
    return out;
  }
  using Args = std::vector<uint64_t>;
  QepKit kit_;
  // Objects created since prime(), which is also the k of the latest one.
  int64_t next_ = 0;
  // Index in the call log at which the part under test begins.
  size_t mark_ = 0;
};

// Composing with the identity would give the source back unchanged, so the node puts src(0) itself
// into the result slot.
TEST_F(Maps, AnIdentityEntryPublishesItsSourceAndCreatesNothing) {
  qepNode* node = mapNode(1);
  runPlan(node, 0, [&](QepRun& run) { deliver(run, node, 0); }, [&](QepRun& run) {
    EXPECT_EQ(word(run, node->op.pstNmapso->astCols()[0].lValAtt), src(0));
    EXPECT_TRUE(calls("rel_create_att_and_info").empty());
    EXPECT_TRUE(calls("rel_create_rel").empty());
    EXPECT_TRUE(calls("col_map").empty());
  });
}

TEST_F(Maps, OneEntryComposesAtOnceWithoutABatch) {
  qepNode* node = mapNode(1);
  runPlan(node, 0, [&](QepRun& run) { deliver(run, node); }, [&](QepRun& run) {
    const auto atts = calls("rel_create_att_and_info");
    ASSERT_EQ(atts.size(), 1u);
    EXPECT_EQ(atts[0]->args[1], kResultRel);
    EXPECT_EQ(atts[0]->args[2], kDom);  // over the source's domain
    const auto maps = calls("col_map");
    ASSERT_EQ(maps.size(), 1u);
    // Target, mapping, source and mask in this order: result[t] = src[tup[t]] for the selected t.
    EXPECT_EQ(maps[0]->args, (Args{madeCol(1), colOf(tup(0)), colOf(src(0)), colOf(sel(0)), 98}));
    EXPECT_EQ(word(run, node->op.pstNmapso->astCols()[0].lValAtt), made(1));
    EXPECT_TRUE(calls("rel_create_rel").empty());
    EXPECT_TRUE(calls("col_compose_multi").empty());
  });
}

// The hint is the smaller of the two counts, raised to 262144 when it is below that. With 300000
// selected and 280000 mapped it is 280000; with 300000 and 10 the smaller is 10, which gives way
// to 262144.
TEST_F(Maps, SeveralEntriesShareOneBatchWithARowHintOfAtLeast262144) {
  // The first entry's selected tuples, at most its tuple mapping's rows.
  struct Case {
    int64_t selected, mapped, hint;
  };
  for (const Case c : {Case{1000, 1000000, 262144}, Case{262143, 1000000, 262144}, Case{300000, 1000000, 300000},
                       Case{300000, 280000, 280000}, Case{300000, 10, 262144}}) {
    const int64_t selected = c.selected;
    SCOPED_TRACE(selected);
    SCOPED_TRACE(c.mapped);
    // Restarts the numbering, so that in each case the argument columns are numbers 1 to 4 and the
    // results 5 to 7.
    prime();
    fakeSetInfo(colOf(sel(0)), 39, selected);
    fakeSetInfo(colOf(tup(0)), 36, c.mapped);
    // Differs from kResultRel, which shows that the argument columns go into a relation of the
    // batch's own.
    fakeQueue("rel_create_rel", 940);
    qepNode* node = mapNode(3);
    runPlan(node, 0, [&](QepRun& run) { deliver(run, node); }, [&](QepRun& run) {
      EXPECT_EQ(calls("rel_create_rel").size(), 1u);
      EXPECT_TRUE(calls("col_map").empty());
      // Four argument columns on the batch relation, then the three results.
      const auto atts = calls("rel_create_att_and_info");
      ASSERT_EQ(atts.size(), 7u);
      for (int k = 0; k < 4; k++) EXPECT_EQ(atts[k]->args[1], 940u);
      const auto assigns = calls("col_assign1");
      // Four assignments for each of three entries: entry i fills row i + 1, one argument column
      // after the other.
      ASSERT_EQ(assigns.size(), 12u);
      for (int64_t i = 0; i < 3; i++) {
        // Rows of the batch count from 1. For i = 2, assignments 8 to 11 write row 3 and the
        // result column is madeCol(7).
        const auto t = static_cast<uint64_t>(i + 1);
        EXPECT_EQ(assigns[4 * i]->args, (Args{madeCol(1), 0, t, madeCol(5 + i)}));
        EXPECT_EQ(assigns[4 * i + 1]->args, (Args{madeCol(2), 0, t, colOf(tup(i))}));
        EXPECT_EQ(assigns[4 * i + 2]->args, (Args{madeCol(3), 0, t, colOf(src(i))}));
        EXPECT_EQ(assigns[4 * i + 3]->args, (Args{madeCol(4), 0, t, colOf(sel(i))}));
        EXPECT_EQ(word(run, node->op.pstNmapso->astCols()[i].lValAtt), made(5 + i));
      }
      const auto multi = calls("col_compose_multi");
      ASSERT_EQ(multi.size(), 1u);
      EXPECT_EQ(multi[0]->args[4], static_cast<uint64_t>(c.hint));
    });
    // The batch relation went back at close; the record is clear.
  }
}

// Three entries would normally share a batch. QEP_FLAG_NO_WORKERS turns that off, so there are
// three single compositions and no relation for arguments.
TEST_F(Maps, ACatalogPlanComposesEachEntryAtOnce) {
  qepNode* node = mapNode(3);
  runPlan(node, QEP_FLAG_NO_WORKERS, [&](QepRun& run) { deliver(run, node); }, [&](QepRun&) {
    EXPECT_EQ(calls("col_map").size(), 3u);
    EXPECT_TRUE(calls("col_compose_multi").empty());
    EXPECT_TRUE(calls("rel_create_rel").empty());
  });
}

// The steps are tmp[k] = src[tup[k]] and then result[t] = tmp[fk[t]]. The mask selects t, while
// tmp is looked up at fk[t], which may lie outside the mask; so the first step has to run without
// it.
TEST_F(Maps, AForeignKeyComposesTwiceTheFirstWithoutSelection) {
  qepNode* node = mapNode(1, true);
  runPlan(node, 0, [&](QepRun& run) { deliver(run, node); }, [&](QepRun& run) {
    const auto atts = calls("rel_create_att_and_info");
    ASSERT_EQ(atts.size(), 2u);
    EXPECT_EQ(atts[0]->args[2], 0u);  // the intermediate over no domain
    EXPECT_EQ(atts[1]->args[2], kDom);
    const auto maps = calls("col_map");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0]->args, (Args{madeCol(1), colOf(tup(0)), colOf(src(0)), 0, 98}));
    EXPECT_EQ(maps[1]->args, (Args{madeCol(2), colOf(fk(0)), madeCol(1), colOf(sel(0)), 98}));
    EXPECT_EQ(word(run, node->op.pstNmapso->astCols()[0].lValAtt), made(2));
  });
}

// The node creates the result attribute and adds its arguments to the record's columns, but
// composes nothing itself; the composition remains to be run from the record.
TEST_F(Maps, AMultiOperationEntryOnlyJoinsTheSharedRecord) {
  const int64_t mmOff = kit_.buffer(sizeof(qepMultiMap));
  qepNode* node = mapNode(1, false, mmOff);
  runPlan(
      node, 0,
      [&](QepRun& run) {
        // An empty record with four invented argument columns, written after open because it is
        // input to the fetch.
        const qepMultiMap mm{0, 1001, 1002, 1003, 1004};
        memcpy(run.thr() + mmOff, &mm, sizeof mm);
        deliver(run, node);
      },
      [&](QepRun& run) {
        qepMultiMap mm;
        memcpy(&mm, run.thr() + mmOff, sizeof mm);
        // The count goes from 0 to 1, and the new count is the row number in the four assignments
        // below.
        EXPECT_EQ(mm.Cnt, 1);
        const auto assigns = calls("col_assign1");
        ASSERT_EQ(assigns.size(), 4u);
        EXPECT_EQ(assigns[0]->args, (Args{1001, 0, 1, madeCol(1)}));
        EXPECT_EQ(assigns[1]->args, (Args{1002, 0, 1, colOf(tup(0))}));
        EXPECT_EQ(assigns[2]->args, (Args{1003, 0, 1, colOf(src(0))}));
        EXPECT_EQ(assigns[3]->args, (Args{1004, 0, 1, colOf(sel(0))}));
        EXPECT_TRUE(calls("col_map").empty());
        EXPECT_TRUE(calls("col_compose_multi").empty());
      });
}

// The two plans each break one precondition, and the error must quote the condition that failed:
// first a different kind of composition, then a shared record used by two entries.
TEST_F(Maps, PlanFaultsFailTheStatement) {
  qepNode* node = mapNode(1);
  node->op.pstNmapso->lMapWhat = 100;
  expectPlanCheck(raisedByKitPlan(kit_, node), "lMapWhat == COL_MAP_VCOMPOSE");
  prime();
  qepNode* two = mapNode(2, false, kit_.buffer(sizeof(qepMultiMap)));
  expectPlanCheck(raisedByKitPlan(kit_, two), "sNmaps == 1");
}

// ---- Traversal ------------------------------------------------------------------

// Table i's join map, meta map, foreign key and selection.
constexpr uint64_t joinMap(int64_t i) { return 400 + static_cast<uint64_t>(i); }
// Columns are again at + 100, so table i has its join column at 500 + i and its meta column at 510
// + i, apart from the ids of the map node.
constexpr uint64_t metaMap(int64_t i) { return 410 + static_cast<uint64_t>(i); }
constexpr uint64_t tabSel(int64_t i) { return 420 + static_cast<uint64_t>(i); }

// Adds the traversal node and its tables. A table's meta slot is both input and output: the fetch
// reads the map there and writes the composed attribute over it.
class Trav : public Maps {
 protected:
  void SetUp() override {
    // The base comes first, as it primes the fake. The answers set below are not part of prime(),
    // and they survive it because it resets none.
    Maps::SetUp();
    for (int64_t i = 0; i < 3; i++) {
      for (uint64_t obj : {joinMap(i), metaMap(i)}) fakeSetRelInfo(obj, WHAT_ATT_REL_COLS, static_cast<int64_t>(colOf(obj)));
      fakeSetRelInfo(tabSel(i), WHAT_SEL_MASK, static_cast<int64_t>(colOf(tabSel(i))));
    }
  }
  qepNode* trav(int64_t n) {
    qepNode* node = kit_.node(QEP_OP_TRAV, static_cast<int64_t>(sizeof(qepNtrso) + n * sizeof(qepNtrTabso)));
    qepNtrso* r = node->op.pstNtrso;
    r->sNtravs = n;
    r->lThread = kit_.state(27, n);
    // One word for the whole node: the key that a fetch hands on to the key slot of a table it has
    // advanced. It is blank here, meaning none.
    r->lFkOffset = kit_.word();
    // The blank third word is the table's own foreign-key slot. While it is 0, the join map leads
    // straight to the meta map.
    for (int64_t i = 0; i < n; i++)
      r->astTables()[i] = {kit_.word(joinMap(i)), kit_.word(metaMap(i)), kit_.word(), kit_.word(tabSel(i)), 0};
    return node;
  }
  static const qepNtrTabso& tab(qepNode* n, int64_t i) { return n->op.pstNtrso->astTables()[i]; }
};

TEST_F(Trav, TheTraversalActionMarksTheJoinSlotsOfTablesWithAMetaMap) {
  qepNode* node = trav(3);
  QepRun run(&env_, kit_, node);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 // A meta word of 0 means the table has no meta map, so its join slot must come
                 // through the action unmarked.
                 put(run, tab(node, 1).lMetaAttOff, 0);
                 // Another action than the fetch that runPlan performs, hence the run by hand.
                 run.so()->sOp = QEPTRAVR;
                 run.so()->pstCurNode = node;
                 qepTraverse(&env_, run.so());
                 run.close();
               }).raised);
  EXPECT_EQ(word(run, tab(node, 0).lJoinAttOff), QEPNJ_MAP_REF);
  EXPECT_EQ(word(run, tab(node, 1).lJoinAttOff), joinMap(1));
  EXPECT_EQ(word(run, tab(node, 2).lJoinAttOff), QEPNJ_MAP_REF);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

// The attribute is created in a relation of the node's own (940), not in kResultRel, and then
// replaces the meta map in the table's slot.
TEST_F(Trav, OneTableComposesAtOnce) {
  fakeQueue("rel_create_rel", 940);
  qepNode* node = trav(1);
  runPlan(node, 0, [](QepRun&) {}, [&](QepRun& run) {
    const auto maps = calls("col_map");
    ASSERT_EQ(maps.size(), 1u);
    // meta'[t] = meta[join[t]], over the table's selection.
    EXPECT_EQ(maps[0]->args, (Args{madeCol(1), colOf(joinMap(0)), colOf(metaMap(0)), colOf(tabSel(0)), 98}));
    EXPECT_EQ(calls("rel_create_att_and_info")[0]->args[1], 940u);
    EXPECT_EQ(word(run, tab(node, 0).lMetaAttOff), made(1));
    EXPECT_TRUE(calls("col_compose_multi").empty());
  });
}

// The batch is laid out as for the map node, with four argument columns first, so the results are
// made(5) to made(7). Five selected tuples are far below the floor of the hint.
TEST_F(Trav, ThreeTablesComposeInOneBatchWithAHintOfAtLeast262144) {
  fakeSetInfo(colOf(tabSel(0)), 39, 5);
  qepNode* node = trav(3);
  runPlan(node, 0, [](QepRun&) {}, [&](QepRun& run) {
    EXPECT_TRUE(calls("col_map").empty());
    const auto multi = calls("col_compose_multi");
    ASSERT_EQ(multi.size(), 1u);
    EXPECT_EQ(multi[0]->args[4], 262144u);
    const auto assigns = calls("col_assign1");
    ASSERT_EQ(assigns.size(), 12u);
    for (int64_t i = 0; i < 3; i++) {
      // The join map takes the place the tuple mapping has in the map node's batch, and the meta
      // map that of the source.
      EXPECT_EQ(assigns[4 * i + 1]->args[3], colOf(joinMap(i)));
      EXPECT_EQ(assigns[4 * i + 2]->args[3], colOf(metaMap(i)));
      EXPECT_EQ(word(run, tab(node, i).lMetaAttOff), made(5 + i));
    }
  });
}

// Three tables would make a batch, but QEPNJ_ATT_REF in a join slot leaves nothing to compose, so
// the meta slots keep their maps.
TEST_F(Trav, TablesAStarJoinPassesThroughMakeNoBatch) {
  qepNode* node = trav(3);
  runPlan(
      node, 0,
      [&](QepRun& run) {
        for (int64_t i = 0; i < 3; i++) put(run, tab(node, i).lJoinAttOff, QEPNJ_ATT_REF);
      },
      [&](QepRun& run) {
        EXPECT_TRUE(calls("rel_create_att_and_info").empty());
        EXPECT_TRUE(calls("col_compose_multi").empty());
        for (int64_t i = 0; i < 3; i++) EXPECT_EQ(word(run, tab(node, i).lMetaAttOff), metaMap(i));
      });
}

TEST_F(Trav, MarkersAndTheJoinAsMetaFlagPassMapsThrough) {
  // join, meta and newFk are written into the run's words after open, flags into the plan before
  // it. wantMeta and wantFk are what the fetch must leave in the table's slots.
  struct Case {
    const char* what;
    uint64_t join, meta;
    int64_t flags;
    uint64_t newFk;
    uint64_t wantMeta, wantFk;
  };
  // In the third case the key slot takes the new key 77 along with the join map. The fourth offers
  // the same 77, but a meta word of 0 skips the table, so its key slot stays 0.
  const Case cases[] = {
      {"the join slot passes the meta map", QEPNJ_ATT_REF, metaMap(0), 0, 0, metaMap(0), 0},
      {"the meta map passes the join map", joinMap(0), QEPNJ_ATT_REF, 0, 0, joinMap(0), 0},
      {"flag 4 takes the join map as the meta map", joinMap(0), metaMap(0), QEP_TRAV_JOIN_IS_META, 77, joinMap(0), 77},
      {"no meta map: nothing", joinMap(0), 0, 0, 77, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prime();
    qepNode* node = trav(1);
    node->op.pstNtrso->astTables()[0].sFlags = c.flags;
    runPlan(
        node, 0,
        [&](QepRun& run) {
          put(run, tab(node, 0).lJoinAttOff, c.join);
          put(run, tab(node, 0).lMetaAttOff, c.meta);
          put(run, node->op.pstNtrso->lFkOffset, c.newFk);
        },
        [&](QepRun& run) {
          EXPECT_EQ(word(run, tab(node, 0).lMetaAttOff), c.wantMeta);
          EXPECT_EQ(word(run, tab(node, 0).lFkAttOff), c.wantFk);
          EXPECT_TRUE(calls("rel_create_att_and_info").empty());
          EXPECT_TRUE(calls("col_map").empty());
        });
  }
}

// The first pass overwrites the meta slot with its result and the key slot with 0, yet the second
// composes from metaMap(0) and fk(0) again. The node therefore has to keep both from its first run
// after open; reading the slots anew would compose a map that is already composed.
TEST_F(Trav, AForeignKeyIsComposedFirstAndTheMetaMapIsTakenOncePerOpen) {
  fakeSetRelInfo(fk(0), WHAT_ATT_REL_COLS, static_cast<int64_t>(colOf(fk(0))));
  qepNode* node = trav(1);
  QepRun run(&env_, kit_, node);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 put(run, tab(node, 0).lFkAttOff, fk(0));
                 run.so()->sOp = QEPFETCH;
                 for (int pass = 0; pass < 2; pass++) {
                   // Moved in each pass, so that a pass is held to two calls of its own and not to
                   // a running total.
                   mark_ = fakeCalls().size();
                   run.so()->pstCurNode = node;
                   qepTraverse(&env_, run.so());
                   const auto maps = calls("col_map");
                   ASSERT_EQ(maps.size(), 2u);
                   // Through the foreign key, then the join; no selection with a key.
                   EXPECT_EQ(maps[0]->args[1], colOf(fk(0)));
                   EXPECT_EQ(maps[0]->args[2], colOf(metaMap(0)));
                   EXPECT_EQ(maps[1]->args[1], colOf(joinMap(0)));
                   // The target of the first call feeds the second: tmp[k] = meta[fk[k]], then
                   // result[t] = tmp[join[t]].
                   EXPECT_EQ(maps[1]->args[2], maps[0]->args[0]);
                   EXPECT_EQ(maps[1]->args[3], 0u);
                   EXPECT_EQ(word(run, tab(node, 0).lFkAttOff), 0u);  // the new key: none
                 }
                 run.close();
               }).raised);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

TEST_F(Trav, CloseGivesBackTheTraversalAndBatchRelations) {
  // Queued ids go out in order and the traversal node asks first, so 940 becomes its relation and
  // 941 the batch relation of its map child.
  fakeQueue("rel_create_rel", 940);
  fakeQueue("rel_create_rel", 941);
  qepNode* node = trav(1);
  // Three entries, so that the child makes a batch relation which close then has to give back.
  qepNode* map = mapNode(3);
  node->op.pstNtrso->pstSub = map;
  QepRun run(&env_, kit_, node);
  // Both pointers lead into the run's thread memory, which outlives close, so the cleared records
  // can still be read below.
  const auto* tt = reinterpret_cast<const qepNtrto*>(run.thr() + node->op.pstNtrso->lThread);
  const auto* mt = reinterpret_cast<const qepNmapto*>(run.thr() + map->op.pstNmapso->lThread);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 deliver(run, map);
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = node;
                 qepTraverse(&env_, run.so());
                 EXPECT_EQ(tt->lRid, 940u);
                 EXPECT_EQ(mt->lMulti, 941u);
                 run.close();
               }).raised);
  EXPECT_EQ(tt->lRid, 0u);
  EXPECT_EQ(mt->lMulti, 0u);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

// ---- Link close ------------------------------------------------------------------

TEST_F(Maps, TheLinkNodeRemovesItsRelationAtClose) {
  fakeQueue("rel_create_rel", 930);  // the link relation, made directly
  qepNode* sub = kit_.nqry(1);
  qepNode* node = kit_.node(QEP_OP_LINK, static_cast<int64_t>(sizeof(qepNlinkso) + sizeof(qepNlinkColso)));
  qepNlinkso* r = node->op.pstNlinkso;
  r->lThread = kit_.state(41, 1);
  r->sNCols = 1;
  r->pstSub = sub;
  r->astCols()[0] = {0, kit_.word(src(0)), 0, kit_.word(), kit_.word(), TEMP_DOM_INTEGER};
  QepRun run(&env_, kit_, node);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 // From here on the log holds the calls of close alone.
                 mark_ = fakeCalls().size();
                 run.close();
               }).raised);
  const auto removes = calls("rel_remove");
  ASSERT_EQ(removes.size(), 1u);
  EXPECT_EQ(removes[0]->args, (Args{930, 33}));
  const auto* t = reinterpret_cast<const qepNlinkto*>(run.thr() + r->lThread);
  // A zero id says that the record holds no relation any more.
  EXPECT_EQ(t->lRid, 0u);
  EXPECT_EQ(t->lSelRel, 0u);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

}  // namespace
}  // namespace qepnmap_test
}  // namespace qep_test
