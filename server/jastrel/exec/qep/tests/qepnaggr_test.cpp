// The aggregate, count-star and multi-operation nodes over the fake engine:
// the engine calls each makes (columns, codes, the completion of an empty
// ungrouped result), the COUNT rewrites and source presses under a pressed
// grouping, and the multi-operation's batches, traces and heap arrays.
#include <algorithm>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/heap.h"

namespace qep_test {
namespace qepnaggr_test {
namespace {

constexpr ARG kTranslatable = 183;
// The paired constants are an object and its column: prime() tells the fake which column belongs
// to which object, so a node that holds kSrc (700) must look up kSrcCol (800) before it can pass
// it on. The numbers all differ, so a swapped argument shows in the call log.
constexpr uint64_t kSrc = 700, kSrcCol = 800, kSrcDom = 910, kSrcDomCol = 1910;
constexpr uint64_t kResDom = 900, kResDomCol = 1900;
constexpr uint64_t kSel = 720, kSelCol = 820, kPressSel = 730, kPressCol = 830, kGrpCol = 840;
constexpr uint64_t kPressed = 760, kPressedCol = 860, kMeta = 770, kMetaCol = 870, kFk = 780, kFkCol = 880;
constexpr uint64_t kResultRel = 950, kBatchRel = 940;
constexpr uint64_t kZeroEnt = 4242;
// Numbers run from 1, because the hook in prime() increments next_ before using it: the first
// attribute or selection made after prime() is 5001 with column 6001.
constexpr uint64_t made(int64_t k) { return 5000 + static_cast<uint64_t>(k); }
constexpr uint64_t madeCol(int64_t k) { return 6000 + static_cast<uint64_t>(k); }
using Args = std::vector<uint64_t>;

// Whether the first appended expression has a selection column.
bool firstHasSel = false;

// The executor of the test's recording nodes (opcode 35 replaced): notes
// its action, and on a fetch appends expression lResltAtt to the
// multi-expression record at thread offset lMultiAggOff when that is set.
void member(envblock* env, qepSo* so) {
  const qepNcdso* r = so->pstCurNode->op.pstNcdso;
  fakeNote("member", {static_cast<uint64_t>(r->lResltAtt), static_cast<uint64_t>(so->sOp)});
  // Start and close are only noted. An offset of 0 means the node belongs to no batch, so nothing
  // is appended.
  if (so->sOp != QEPFETCH || !r->lMultiAggOff) return;
  auto* me = reinterpret_cast<qepMultiExp*>(so->pcThrmem + r->lMultiAggOff);
  const uint64_t k = static_cast<uint64_t>(r->lResltAtt);
  // cex and sel live on this stack frame, yet the batch test reads the expression through me->srcs
  // after the run, so the record has to keep its own copy.
  CEX cex{};
  cex.src2.col = 300 + k;
  // Expression 1 gets selection column 401 only when firstHasSel is set, otherwise 0; expression 2
  // always gets 402. The source columns are 301 and 302, so the hint's col_info call reveals which
  // column was asked.
  VAL sel{k == 1 && !firstHasSel ? 0 : 400 + k, nullptr};
  multi_col_expr(env, me, 100 + k, 200 + k, &cex, &sel, static_cast<ARG>(578 + k));
}

// Fixture for nodes run over the fake engine. Tests build nodes with aggNode or starNode, run them
// through runPlan or their own QepRun, then compare the logged calls with expected argument lists.
// Table-driven tests call prime() at the top of each case.
class Aggs : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    prime();
  }
  void TearDown() override {
    // Some tests set this switch to 0x8, so it is cleared here to keep it from reaching the next
    // test.
    env_.shUseNewEngine = 0;
    QepTest::TearDown();
  }
  // Gives each case a fresh kit and restarts the numbering, so made(1) is again the first
  // attribute of that case. Nodes and offsets from the old kit must not be used afterwards. The
  // call log is not cleared; mark_ is moved to its end instead.
  void prime() {
    kit_ = QepKit();
    next_ = 0;
    texts_.clear();
    // Attributes and selections draw on one counter, so a selection made between two attributes
    // also uses up a number. Expected numbers such as madeCol(3) depend on the exact order of
    // creation.
    fakeOnCall([this](const std::string& name) {
      if (name == "rel_create_att_and_info" || name == "rel_create_sel_and_info") {
        next_++;
        fakeSetPair(made(next_), madeCol(next_));
      }
      if (name == "dom_ent1") {
        // Relies on the running call being already the last one in the log. The text is copied at
        // once, so later checks don't depend on the caller's buffer still being there.
        const VAL* v = reinterpret_cast<const VAL*>(fakeCalls().back().args[2]);
        texts_.emplace_back(reinterpret_cast<const char*>(v->val), v->len);
      }
    });
    // The four attributes share one domain, so only their columns tell them apart in the expected
    // arguments.
    for (auto [obj, col] : {std::pair{kSrc, kSrcCol}, {kPressed, kPressedCol}, {kMeta, kMetaCol}, {kFk, kFkCol}}) {
      fakeSetRelInfo(obj, WHAT_ATT_REL_COLS, static_cast<int64_t>(col));
      fakeSetRelInfo(obj, WHAT_ATT_REL_DOMS, kSrcDom);
    }
    fakeSetRelInfo(kSrcDom, WHAT_DOM_REL_COLS, kSrcDomCol);
    fakeSetRelInfo(kResDom, WHAT_DOM_REL_COLS, kResDomCol);
    fakeSetDomInfo(kSrcDomCol, kTranslatable, 0);
    fakeSetRelInfo(kSel, WHAT_SEL_MASK, kSelCol);
    fakeSetRelInfo(kPressSel, WHAT_SEL_MASK, kPressCol);
    // The answer has to be queued before the call that takes it. This creation stays in the log,
    // so fakeArgs("rel_create_rel") counts it too: one entry without a batch relation, two with
    // one.
    fakeQueue("rel_create_rel", static_cast<int64_t>(kResultRel));
    EXPECT_FALSE(run([&] { EXPECT_EQ(qep_rel_create_rel(&env_, 49), kResultRel); }).raised);
    mark_ = fakeCalls().size();
  }
  struct AggShape {
    int64_t code;
    bool grouped = false;
    bool sel = true;
    bool press = false;        // the group node pressed: its press selection set
    bool prePressed = false;   // and the source's pressed attribute
    int64_t flags = 0;
    int64_t multiOff = 0;
  };
  // An absent grouping or selection is passed as offset 0, meaning no word at all.
  qepNode* aggNode(const AggShape& a) {
    qepNode* node = kit_.aggr(a.code, kResDom, kit_.word(kSrc), a.grouped ? kit_.word(kGrpCol) : 0, a.sel ? kit_.word(kSel) : 0,
                              kit_.word(kResultRel), a.multiOff);
    qepNaggso* r = node->op.pstNaggso;
    r->lFlags = a.flags;
    // Unlike the grouping, the two press words always exist and hold 0 when nothing is pressed, so
    // the node must test the value and not just the offset.
    r->lGrpPressOff = kit_.word(a.press ? kPressSel : 0);
    r->lPressAttOff = kit_.word(a.prePressed ? kPressed : 0);
    return node;
  }
  struct StarShape {
    bool grouped = false;
    bool sel = true;
    bool fk = false;
    bool press = false;
    int64_t multiOff = 0;
  };
  // Here the selection always has a word, which holds 0 when there is none, while a missing
  // grouping or foreign key is offset 0. This differs from aggNode, where a missing selection has
  // no word.
  qepNode* starNode(const StarShape& c) {
    qepNode* node = kit_.cdstar(kResDom, c.grouped ? kit_.word(kGrpCol) : 0, kit_.word(c.sel ? kSel : 0), kit_.word(kResultRel),
                                c.multiOff);
    qepNcdso* r = node->op.pstNcdso;
    // Gets no starting value; the count-star test fills it between open and fetch.
    r->lMetaAtt = kit_.word();
    r->lFkAtt = c.fk ? kit_.word(kFk) : 0;
    r->lGrpPressOff = kit_.word(c.press ? kPressSel : 0);
    return node;
  }
  // Opens, runs between, fetches (the calls counted from here), checks,
  // closes: nothing raised, canaries intact.
  template <class B, class F>
  void runPlan(qepNode* root, B&& between, F&& checks) {
    runKitPlan(kit_, root, [&](QepRun& run) {
      between(run);
      // Moving the mark after between() hides whatever open created. A result attribute made at
      // open is therefore absent from calls("rel_create_att_and_info"), while one made during the
      // fetch is seen.
      mark_ = fakeCalls().size();
    }, checks);
  }
  template <class F>
  void runPlan(qepNode* root, F&& checks) {
    runPlan(root, [](QepRun&) {}, checks);
  }
  // Offsets are in bytes from the start of the thread memory; memcpy reads the word without
  // assuming its type or alignment.
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  static void put(const QepRun& run, int64_t off, uint64_t v) { memcpy(run.thr() + off, &v, 8); }
  // Looks only at calls from mark_ on, whereas fakeArgs also sees the earlier ones. The pointers
  // lead into the log itself, so collect them again after running more of the plan.
  std::vector<const FakeCall*> calls(const std::string& name) const {
    std::vector<const FakeCall*> out;
    for (size_t i = mark_; i < fakeCalls().size(); i++)
      if (fakeCalls()[i].name == name) out.push_back(&fakeCalls()[i]);
    return out;
  }
  QepKit kit_;
  // Number of attributes and selections made since prime(); made(next_) is the newest.
  int64_t next_ = 0;
  size_t mark_ = 0;
  // Texts handed to dom_ent1, in call order, since prime().
  std::vector<std::string> texts_;
};

// On an empty result the counting codes 769, 770 and 772 must store the entity of the text "0",
// while the other codes store 0. A result that isn't empty must be left as col_aggr filled it, so
// want is not used in those rows.
TEST_F(Aggs, AnUngroupedAggregateCompletesAnEmptyResult) {
  struct Case {
    int64_t code;
    bool sel;
    bool empty;
    uint64_t want;  // tuple 1 of an empty result
  };
  const Case cases[] = {
      {769, true, true, kZeroEnt}, {770, true, true, kZeroEnt}, {772, true, true, kZeroEnt}, {777, true, true, 0},
      {779, true, true, 0},        {773, true, true, 0},        {776, false, true, 0},       {772, true, false, 0},
      {777, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " sel " << c.sel << " empty " << c.empty);
    prime();
    qepNode* node = aggNode({.code = c.code, .sel = c.sel});
    // The result is the first attribute made: at open, or for the codes
    // keeping the source's domain at the run.
    fakeSetInfo(madeCol(1), 34, c.empty ? 17 : 19);
    fakeQueue("dom_ent1", kZeroEnt);
    // Codes 773 to 776 return a value of the source's own domain, so their result attribute is
    // made during the run with kSrcDom. Code 773 thus expects domain column 1910, while 777 has
    // its result made at open and expects 1900.
    const bool keeps = c.code >= 773 && c.code <= 776;
    runPlan(node, [&](QepRun& run) {
      EXPECT_EQ(word(run, node->op.pstNaggso->lResltAttOff), made(1));
      const auto atts = calls("rel_create_att_and_info");
      ASSERT_EQ(atts.size(), keeps ? 1u : 0u);
      if (keeps) { EXPECT_EQ(atts[0]->args[2], kSrcDom); }
      const uint64_t ddom = keeps ? kSrcDomCol : kResDomCol;
      const auto aggr = calls("col_aggr");
      ASSERT_EQ(aggr.size(), 1u);
      // For code 776 without a selection this reads 6001, 1910, 800, 0, 1910, 776. The fourth
      // argument is the selection here, but the group column in a grouped call.
      EXPECT_EQ(aggr[0]->args, (Args{madeCol(1), ddom, kSrcCol, c.sel ? kSelCol : 0, kSrcDomCol, static_cast<uint64_t>(c.code)}));
      const auto set = calls("col_assign1");
      if (!c.empty) {
        EXPECT_TRUE(set.empty());
        return;
      }
      ASSERT_EQ(set.size(), 1u);
      // An ungrouped result has a single row, so the completion writes tuple 1 of the result
      // column.
      EXPECT_EQ(set[0]->args, (Args{madeCol(1), 0, 1, c.want}));
      const bool counts = c.code == 769 || c.code == 770 || c.code == 772;
      ASSERT_EQ(calls("dom_ent1").size(), counts ? 1u : 0u);
      if (counts) {
        EXPECT_EQ(calls("dom_ent1")[0]->args[0], ddom);
        // The stored kZeroEnt is only the fake's queued answer; the text check proves that it was
        // asked for "0" in the result domain.
        EXPECT_EQ(texts_, std::vector<std::string>{"0"});
      }
    });
  }
}

TEST_F(Aggs, UnderAPressedGroupingCountsBecomeTupleCountsAndSourcesArePressed) {
  constexpr int64_t kSelected = 50;
  struct Case {
    const char* name;
    int64_t code;
    int64_t nulls, kind, scope, values, distinct, rows;  // the source column's counts
    bool nullsOutside;                                   // its null tuples miss the press selection
    int64_t flags;
    bool prePressed;
    int64_t want;      // the code run
    int copies;        // 1: pressed into a copy; 0 no press (in place, counted or pre-pressed)
    uint64_t wantSrc;  // 0: the copy; else the source column run
    int64_t last = 0;  // the source's last tuple; 0: rows (tuples 1 to rows)
    int64_t selLast = kSelected;  // the press selection's last tuple
  };
  // A COUNT becomes 769 when no null lies in the press selection. A DISTINCT does so when there
  // are no nulls, values equal distinct (40 and 40, not 40 and 30) and the column isn't kind 20
  // with scope 2. SUM skips the copy only with flag 1, 50 rows for 50 selected, and both last
  // tuples at 50; a last tuple of 52 on either side forces the copy.
  const Case cases[] = {
      {"COUNT without nulls", 772, 0, 19, 0, 40, 40, 60, false, 0, false, 769, 0, 0},
      {"COUNT, nulls outside", 772, 3, 19, 0, 40, 40, 60, true, 0, false, 769, 0, 0},
      {"COUNT, a null inside", 772, 3, 19, 0, 40, 40, 60, false, 0, false, 772, 1, 0},
      {"DISTINCT, all values distinct", 770, 0, 19, 0, 40, 40, 60, false, 0, false, 769, 0, 0},
      {"DISTINCT, pressed kind", 770, 0, 20, 2, 40, 40, 60, false, 0, false, 770, 1, 0},
      {"DISTINCT, pressed kind scope 3", 770, 0, 20, 3, 40, 40, 60, false, 0, false, 769, 0, 0},
      {"DISTINCT, repeated values", 770, 0, 19, 0, 40, 30, 60, false, 0, false, 770, 1, 0},
      {"DISTINCT with nulls", 770, 2, 19, 0, 40, 40, 60, false, 0, false, 770, 1, 0},
      {"SUM in place", 777, 0, 20, 0, 40, 40, kSelected, false, 1, false, 777, 0, kSrcCol},
      {"SUM, in place not allowed", 777, 0, 20, 0, 40, 40, kSelected, false, 0, false, 777, 1, 0},
      {"SUM, other tuple count", 777, 0, 20, 0, 40, 40, 49, false, 1, false, 777, 1, 0},
      // A join's mapped column: as many tuples as selected, not at 1 to n.
      {"SUM, the tuple count beyond 1 to n", 777, 0, 20, 0, 40, 40, kSelected, false, 1, false, 777, 1, 0, kSelected + 2},
      // An outer join's mapped column at 1 to n where other tuples are selected.
      {"SUM, the selection beyond 1 to n", 777, 0, 20, 0, 40, 40, kSelected, false, 1, false, 777, 1, 0, 0, kSelected + 2},
      {"COUNT already pressed", 772, 0, 19, 0, 40, 40, 60, false, 0, true, 772, 0, kPressedCol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prime();
    qepNode* node = aggNode({.code = c.code, .grouped = true, .press = true, .prePressed = c.prePressed, .flags = c.flags});
    fakeSetInfo(kPressCol, 39, kSelected);
    fakeSetInfo(kPressCol, 41, c.selLast);
    for (auto [what, v] : {std::pair{38, c.nulls}, {34, c.kind}, {33, c.scope}, {39, c.values}, {37, c.distinct}, {36, c.rows}})
      fakeSetInfo(kSrcCol, static_cast<ARG>(what), v);
    // Without an explicit last tuple the column is dense: 49 rows end at tuple 49.
    fakeSetInfo(kSrcCol, 41, c.last ? c.last : c.rows);
    // The intersection of the nulls with the press selection is the third
    // attribute made (result, nulls, intersection).
    fakeSetInfo(madeCol(3), 34, c.nullsOutside ? 17 : 19);
    // Both settings must be in place before the run, because the checks below read the traced
    // text.
    env_.shUseNewEngine = 0x8;
    level(0x8000);
    runPlan(node, [&](QepRun&) {
      const auto aggr = calls("col_aggr");
      ASSERT_EQ(aggr.size(), 1u);
      EXPECT_EQ(aggr[0]->args[5], static_cast<uint64_t>(c.want));
      EXPECT_EQ(aggr[0]->args[3], kGrpCol);
      const auto assigns = calls("col_assign");
      const auto masks = calls("col_mask");
      ASSERT_EQ(assigns.size(), static_cast<size_t>(c.copies));
      ASSERT_EQ(masks.size(), static_cast<size_t>(c.copies));
      // The intersection is needed only for a COUNT whose source has nulls and isn't pressed yet;
      // without nulls the rewrite needs no such call.
      EXPECT_EQ(calls("col_exist").size(), c.code == 772 && c.nulls && !c.prePressed ? 1u : 0u);
      if (c.copies) {
        // The copy is numbered densely, one tuple for each of the 50 selected, hence a mask from 1
        // to 50.
        EXPECT_EQ((Args{masks[0]->args[1], masks[0]->args[2]}), (Args{1, kSelected}));
        const auto atts = calls("rel_create_att_and_info");
        ASSERT_FALSE(atts.empty());
        EXPECT_EQ((Args{atts.back()->args[1], atts.back()->args[2], atts.back()->args[3]}), (Args{kResultRel, kSrcDom, 66}));
        // The copy is the attribute made last, so next_ names it whether or not the null check
        // made others before it. The press column picks the source tuples that the mask's 1 to 50
        // receive.
        EXPECT_EQ(assigns[0]->args, (Args{madeCol(next_), masks[0]->args[0], kSrcCol, kPressCol}));
        EXPECT_EQ(aggr[0]->args[2], madeCol(next_));
        EXPECT_NE(bridge_test::traced.find("Press Aggregate\n"), std::string::npos);
      } else {
        // A tuple count reads no source column, so the rewritten call carries 0 there.
        EXPECT_EQ(aggr[0]->args[2], c.want == 769 ? 0 : c.wantSrc);
      }
      if (c.prePressed) { EXPECT_NE(bridge_test::traced.find("Press Aggregate Already Pressed\n"), std::string::npos); }
      if (c.wantSrc == kSrcCol) { EXPECT_NE(bridge_test::traced.find("Press Aggregate In Place\n"), std::string::npos); }
    });
  }
}

// Ungrouped counts are turned into text and stored as an entity without any col_aggr; grouped ones
// are a single col_aggr with code 769.
TEST_F(Aggs, CountStarCountsTheSelectionTheTableOrEachGroup) {
  struct Case {
    const char* name;
    StarShape shape;
    const char* text;  // the ungrouped count; null: grouped
    Args aggr;         // the grouped call
  };
  const Case cases[] = {
      {"the selection", {.sel = true}, "123", {}},
      {"the table", {.sel = false}, "77", {}},
      {"the table through its foreign key", {.sel = false, .fk = true}, "0", {}},
      {"per group", {.grouped = true}, nullptr, {madeCol(1), kResDomCol, kSelCol, kGrpCol, kResDomCol, 769}},
      {"per pressed group", {.grouped = true, .press = true}, nullptr, {madeCol(1), kResDomCol, 0, kGrpCol, kResDomCol, 769}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prime();
    qepNode* node = starNode(c.shape);
    // The three possible counts differ (123, 77 and 0), so the text alone shows which column was
    // asked.
    fakeSetInfo(kSelCol, 39, 123);
    fakeSetInfo(kMetaCol, 36, 77);
    fakeSetInfo(madeCol(2), 36, 0);  // the meta column composed through the key
    fakeQueue("dom_ent1", 31);
    env_.shUseNewEngine = 0x8;
    level(0x8000);
    const qepNcdso* r = node->op.pstNcdso;
    runPlan(
        node,
        [&](QepRun& run) {
          // Open leaves this marker in the word, so the attribute must be put in after open; a
          // value stored earlier would not be what the fetch sees.
          EXPECT_EQ(word(run, r->lMetaAtt), 0x7FFFFFFFFFFFFFFFull);
          put(run, r->lMetaAtt, kMeta);
        },
        [&](QepRun& run) {
          EXPECT_EQ(word(run, r->lResltAtt), made(1));
          if (c.text) {
            EXPECT_TRUE(calls("col_aggr").empty());
            EXPECT_EQ(texts_, std::vector<std::string>{c.text});
            EXPECT_EQ(calls("dom_ent1")[0]->args[0], kResDomCol);
            const auto set = calls("col_assign1");
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0]->args, (Args{madeCol(1), 0, 1, 31}));
            const auto maps = calls("col_map");
            ASSERT_EQ(maps.size(), c.shape.fk ? 1u : 0u);
            // The key is composed with the meta column into a new column, and that column's count
            // of 0 becomes the text, not the table's 77.
            if (c.shape.fk) { EXPECT_EQ(maps[0]->args, (Args{madeCol(2), kFkCol, kMetaCol, 0, 98})); }
          } else {
            const auto aggr = calls("col_aggr");
            ASSERT_EQ(aggr.size(), 1u);
            // In a grouped count-star the third argument is the selection. For the pressed group
            // it is 0 although the node has a selection word holding kSel.
            EXPECT_EQ(aggr[0]->args, c.aggr);
            EXPECT_EQ(bridge_test::traced.find("Press Count\n") != std::string::npos, c.shape.press);
          }
        });
  }
}

TEST_F(Aggs, ThreeAppendedAggregatesRunInOneBatchAndCloseGivesEverythingBack) {
  // The members and the multi-operation must share this offset: members append their arguments to
  // the record there instead of calling the engine themselves.
  const int64_t recOff = kit_.buffer(sizeof(qepMultiAgg));
  qepNode* sum = aggNode({.code = 777, .grouped = true, .multiOff = recOff});
  qepNode* min = aggNode({.code = 773, .grouped = true, .multiOff = recOff});
  qepNode* star = starNode({.grouped = true, .multiOff = recOff});
  // The batch order follows this list (star, sum, min), not the order in which the nodes were
  // built.
  qepNode* node = kit_.multi(QEP_MULTI_AGG, recOff, {star, sum, min});
  fakeQueue("rel_create_rel", static_cast<int64_t>(kBatchRel));
  level(0x8000);
  QepRun run(&env_, kit_, node);
  // Taken after the plan is set up and before open, so the comparison at the end covers just what
  // open, fetch and close allocate.
  const uint64_t freeBefore = x_SessHeap->stats.msTotalFree;
  // The local variable run hides the fixture's function of that name, hence this->run.
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 // The batch relation and its nine argument columns; the two
                 // results made at open after them.
                 EXPECT_EQ(fakeArgs("rel_create_rel").size(), 2u);
                 const auto* ma = reinterpret_cast<const qepMultiAgg*>(run.thr() + recOff);
                 // Numbers 1 and 2 are the results of star and sum; 3 to 11 are the nine argument
                 // columns, with PressDsts first and sdoms last. Number 12 is the result of min,
                 // made only at the run because code 773 keeps the source's domain.
                 EXPECT_EQ(ma->PressDsts, madeCol(3));
                 EXPECT_EQ(ma->sdoms, madeCol(11));
                 EXPECT_NE(ma->aggrops, nullptr);
                 // Prepares the size hint: the group column's count of 300000 must turn up as the
                 // seventh argument of the batch call. It lies above the floor of 262144 and so
                 // passes unchanged.
                 fakeSetEntry(ma->grps, 1, kGrpCol);
                 fakeSetInfo(kGrpCol, 39, 300000);
                 mark_ = fakeCalls().size();
                 run.so()->sOp = QEPFETCH;
                 // The traversal begins at the current node, so it is set back to the root before
                 // the fetch.
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
                 EXPECT_TRUE(calls("col_aggr").empty());
                 // Tuple i+1 of each argument column holds entry i.
                 const auto set = calls("col_assign1");
                 // Five assignments for each of three members. Within each five, positions 0, 2
                 // and 3 hold the result, source and group column.
                 ASSERT_EQ(set.size(), 15u);
                 const uint64_t dst[3] = {madeCol(1), madeCol(2), madeCol(12)};
                 const uint64_t src[3] = {kSelCol, kSrcCol, kSrcCol};
                 for (uint64_t i = 0; i < 3; i++) {
                   EXPECT_EQ(set[5 * i]->args, (Args{ma->dsts, 0, i + 1, dst[i]}));
                   EXPECT_EQ(set[5 * i + 2]->args, (Args{ma->srcs, 0, i + 1, src[i]}));
                   EXPECT_EQ(set[5 * i + 3]->args, (Args{ma->grps, 0, i + 1, kGrpCol}));
                   EXPECT_EQ(ma->NoGrpCids[i], 0u);
                 }
                 EXPECT_EQ(std::vector<ARG>(ma->aggrops, ma->aggrops + 3), (std::vector<ARG>{769, 777, 773}));
                 const auto multi = calls("col_aggr_multi");
                 ASSERT_EQ(multi.size(), 1u);
                 EXPECT_EQ(multi[0]->args[4], ma->sdoms);
                 EXPECT_EQ(multi[0]->args[6], 300000u);
                 EXPECT_TRUE(calls("col_assign_multi").empty());
                 EXPECT_EQ(bridge_test::traced, "qepMULTIAGG Num: 3  Subs: 3\nqepDUPLEXPR Num: 0  Subs: 0\n");
                 run.close();
                 // The record lies in thread memory that run still owns, so it can be read after
                 // close; only the heap arrays it pointed to are gone.
                 EXPECT_EQ(ma->aggrops, nullptr);
                 EXPECT_EQ(ma->NoGrpCids, nullptr);
               }).raised)
      << standinLastCond().text;
  // The batch relation went back (to the temporary pool, no engine call).
  EXPECT_EQ(reinterpret_cast<const qepNmultiOpto*>(run.thr() + node->op.pstNmultiso->lThread)->lRid, 0u);
  EXPECT_EQ(x_SessHeap->stats.msTotalFree, freeBefore);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

TEST_F(Aggs, PressesOfMembersJoinTheBatchAndASecondRunStartsOver) {
  const int64_t recOff = kit_.buffer(sizeof(qepMultiAgg));
  std::vector<qepNode*> members;
  // With flags left at 0 neither member may run in place, so both need a pressed copy.
  for (int64_t code : {777, 779}) members.push_back(aggNode({.code = code, .grouped = true, .press = true, .multiOff = recOff}));
  qepNode* node = kit_.multi(QEP_MULTI_AGG, recOff, members);
  fakeQueue("rel_create_rel", static_cast<int64_t>(kBatchRel));
  fakeSetInfo(kPressCol, 39, 50);
  fakeSetInfo(kSrcCol, 39, 1000);
  runPlan(node, [&](QepRun& run) {
    const auto* ma = reinterpret_cast<const qepMultiAgg*>(run.thr() + recOff);
    EXPECT_EQ(ma->PressCnt, 2);
    EXPECT_TRUE(calls("col_assign").empty());
    const auto presses = calls("col_assign_multi");
    ASSERT_EQ(presses.size(), 1u);
    // The counts set above, 50 and 1000, are both below the floor, so the hint is 262144.
    EXPECT_EQ(presses[0]->args[4], 262144u);
    EXPECT_EQ(calls("col_aggr_multi").size(), 1u);
    // Again: the counters start at 0, nothing appended past the arrays.
    mark_ = fakeCalls().size();
    qepTraverse(&env_, run.so());
    // Had the counters not been reset, the second run would leave 4 here and write behind the
    // arrays sized for two members.
    EXPECT_EQ(ma->PressCnt, 2);
    EXPECT_EQ(ma->Cnt, 2);
  });
}

TEST_F(Aggs, BatchesOfOneTakeTheSingleCallAndLargerOnesTheParallelCall) {
  // CDSTAR nodes run member from here on, so they stand for expressions and count nothing.
  qepSetExecutor(QEP_OP_CDSTAR, member);
  struct Case {
    int64_t op;
    int64_t n;
    const char* single;
    const char* multi;
    bool firstSel;  // expressions: the first has a selection column (the hint's), else its column is the hint's
  };
  const Case cases[] = {
      {QEP_MULTI_MAP, 1, "col_map", nullptr, false},         {QEP_MULTI_MAP, 2, nullptr, "col_compose_multi", false},
      {QEP_MULTI_EXP, 1, "col_expr", nullptr, false},        {QEP_MULTI_EXP, 2, nullptr, "col_expr_multi", false},
      {QEP_MULTI_EXP, 2, nullptr, "col_expr_multi", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " x" << c.n << " first selection " << c.firstSel);
    prime();
    firstHasSel = c.firstSel;
    // The record type must match the operation, as the members and the multi-operation both write
    // to it at this offset.
    const int64_t recOff = kit_.buffer(c.op == QEP_MULTI_MAP ? sizeof(qepMultiMap) : sizeof(qepMultiExp));
    std::vector<qepNode*> members;
    for (int64_t i = 0; i < c.n; i++) {
      if (c.op == QEP_MULTI_MAP) {
        // The node needs room for its header and one column entry behind it, matching sNmaps = 1;
        // astCols()[0] is that entry.
        qepNode* m = kit_.node(QEP_OP_MAP, static_cast<int64_t>(sizeof(qepNmapso) + sizeof(qepNmapColso)));
        qepNmapso* r = m->op.pstNmapso;
        r->sNmaps = 1;
        r->lThread = kit_.state(34, 1);
        r->lMapWhat = COL_MAP_VCOMPOSE;
        r->lRidOff = kit_.word(kResultRel);
        r->lMultiMapOff = recOff;
        r->astCols()[0] = {kit_.word(kSrc), kit_.word(), 0, kit_.word(kSel), kit_.word(), 0};
        members.push_back(m);
      } else {
        qepNode* m = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
        // Counted from 1, since member derives its columns from it: node 2 appends source 302 and
        // selection 402.
        m->op.pstNcdso->lResltAtt = i + 1;
        m->op.pstNcdso->lMultiAggOff = recOff;
        members.push_back(m);
      }
    }
    qepNode* node = kit_.multi(c.op, recOff, members);
    fakeQueue("rel_create_rel", static_cast<int64_t>(kBatchRel));
    fakeSetInfo(402, 39, 7);  // the second expression's selection: not the hint
    level(0x8000);
    runPlan(
        node,
        [&](QepRun& run) {
          if (c.op != QEP_MULTI_MAP) return;
          // The tuple attribute is supplied after open and before the fetch; its column 811 must
          // be known to the fake by then too.
          for (qepNode* m : members) put(run, m->op.pstNmapso->astCols()[0].lTupAtt, 711);
          fakeSetRelInfo(711, WHAT_ATT_REL_COLS, 811);
        },
        [&](QepRun& run) {
          if (c.single) {
            EXPECT_EQ(calls(c.single).size(), 1u);
          } else {
            const auto multi = calls(c.multi);
            ASSERT_EQ(multi.size(), 1u);
            // The hint: the first selection's tuples (none for the first
            // expression, so its first column), floored.
            EXPECT_EQ(multi[0]->args[c.op == QEP_MULTI_MAP ? 4 : 5], 262144u);
            if (c.op == QEP_MULTI_EXP) {
              const auto info = calls("col_info");
              ASSERT_FALSE(info.empty());
              // The last col_info call asks for the hint's count: column 401 when the first
              // expression has a selection, otherwise its source 301. Column 402 must not be
              // asked, although it has a count of 7.
              EXPECT_EQ(info.back()->args, (Args{c.firstSel ? 401u : 301u, 39}));
            }
          }
          const std::string name = c.op == QEP_MULTI_MAP ? "qepMULTIMAP" : "qepMULTIEXP";
          EXPECT_EQ(bridge_test::traced, name + " Num: " + std::to_string(c.n) + "  Subs: " + std::to_string(c.n) +
                                             "\nqepDUPLEXPR Num: 0  Subs: 0\n");
          if (c.op == QEP_MULTI_EXP) {
            const auto* me = reinterpret_cast<const qepMultiExp*>(run.thr() + recOff);
            EXPECT_EQ(me->srcs[c.n - 1]->src2.col, 300u + static_cast<uint64_t>(c.n));
            // The first expression starts right behind the n pointers, so pointers and expressions
            // share one heap block.
            EXPECT_EQ(reinterpret_cast<const char*>(me->srcs[0]), reinterpret_cast<const char*>(me->srcs + c.n));
          }
        });
  }
}

TEST_F(Aggs, AMultiNodeWithoutMembersOnlyRunsItsDuplicateExpressions) {
  qepSetExecutor(QEP_OP_CDSTAR, member);
  qepNode* dup = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
  // No batch offset is set, so member only notes its calls for this node.
  dup->op.pstNcdso->lResltAtt = 9;
  // The null entry must be skipped: the trace counts two listed duplicates (Num) but one that
  // exists (Subs).
  qepNode* node = kit_.multi(QEP_MULTI_AGG, kit_.buffer(sizeof(qepMultiAgg)), {}, {nullptr, dup});
  level(0x8000);
  QepRun run(&env_, kit_, node);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
                 run.close();
               }).raised);
  EXPECT_EQ(fakeArgs("rel_create_rel").size(), 1u);  // the results' relation only
  // With no members there are no argument columns to make either.
  EXPECT_TRUE(fakeArgs("rel_create_att_and_info").empty());
  // The duplicate expression must be reached exactly once in each phase, even though the batch
  // itself is empty.
  EXPECT_EQ(fakeArgs("member"), (std::vector<Args>{{9, QEPSTART}, {9, QEPFETCH}, {9, QEPCLOSE}}));
  EXPECT_EQ(bridge_test::traced, "qepMULTIAGG Num: 0  Subs: 0\nqepDUPLEXPR Num: 2  Subs: 1\n");
}

}  // namespace
}  // namespace qepnaggr_test
}  // namespace qep_test
