// The insert node over the real engine on a fresh database: a VALUES row of
// constants, a host variable, an expression, NULL and a character value; a
// source query's rows with rounding and domain translation; a violated
// check constraint undone by the statement's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_checks.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/tests/engine_fixture.h"

namespace qepnins_engine_test {
namespace {

// Runs insert plans from open to close against a real engine and reads the stored values back as
// text. A test makes its attributes with column(), fills the descriptors of the node that insert()
// returns, hands the node to runPlan() and then looks at value(), rows() or tuples(). For INSERT
// from a query, row() stores real source tuples first, while source() attaches a sub-plan that
// only reports how many there are. The tests share the environment, the target table and three
// domains that SetUp() creates, so attributes of one domain need no translation between them.
constexpr ARG kIntegers = 164, kNumbers = 165, kCharacters = 169;
constexpr ARG kValueList = 273, kInsertValues = 466;
// The info code that leads from a relation to its mask column, from which tuples() takes its
// count.
constexpr ARG kRelMask = 276;
constexpr WdbDataType kChar8 = characterT | 8;

// A value slot is an 8-byte null indicator followed by the value: slot<int64_t>(7) is 16 bytes
// holding 0 and then 7, while slot<int64_t>(0, true) holds 1 and then 0.
template <class T>
std::string slot(T v, bool null = false) {
  std::string s(8 + sizeof(T), '\0');
  const int64_t ind = null ? 1 : 0;
  memcpy(s.data(), &ind, 8);
  memcpy(s.data() + 8, &v, sizeof v);
  return s;
}
// A CHAR(8) slot, blank-padded.
std::string charSlot(const char* text) {
  // The slot size follows from the type, and the indicator stays 0, which means not null. The text
  // may have at most 8 characters; "abc  " ends up as abc and five blanks.
  std::string s(static_cast<size_t>(qepValueSlotSize(kChar8)), '\0');
  memset(s.data() + 8, ' ', 8);
  memcpy(s.data() + 8, text, strlen(text));
  return s;
}

class InsertEngine : public RealEngineTest {
 protected:
  // The base fixture goes first because everything after it works on its environment. The cache
  // and the temp pool are hung on the user before the first relation is created.
  void SetUp() override {
    RealEngineTest::SetUp();
    qepFakeReset();
    ddFakeInit(&env_);
    qepStandinReset();
    qep_test::checkPlansReset();
    cache_ = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
    user_.pQepCache = cache_;
    user_.pvTempPool = TempPoolInitialize(&env_);
    // failure() turns an engine error into text, so a failed creation stops the test here with its
    // message.
    ASSERT_EQ(failure([&] {
                ints_ = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
                chars_ = al_rel_create_dom(&env_, kCharacters, REL_CREATE_SQL);
                nums_ = al_rel_create_dom(&env_, kNumbers, REL_CREATE_SQL);
                table_ = al_rel_create_rel(&env_, REL_CREATE_SQL);
              }),
              "");
  }
  // Plans still held in the slots are freed first, while the environment and the cache they were
  // made with still exist.
  void TearDown() override {
    for (int64_t i = 0; i < kQepFakeSlots; i++)
      if (qepQdGet(i)) qepQdFreeQep(&env_, i, 0);
    qepFakeReset();
    qepStandinReset();
    ddFakeReset(&env_);
    // The user's pointer is cleared before the cache goes away, so nothing in the base teardown
    // can reach a destroyed cache. cache_ is null if SetUp() stopped before creating it.
    user_.pQepCache = nullptr;
    if (cache_) caDestroy(&env_, cache_);
    RealEngineTest::TearDown();
  }
  // Returns 0 after recording a test failure if the engine raises, since the id is assigned only
  // on success.
  AID column(RID rel, DID dom) {
    AID a = 0;
    EXPECT_EQ(failure([&] { a = al_rel_create_att(&env_, rel, dom, REL_ATT_NORMAL); }), "");
    return a;
  }
  // One new tuple of the attributes' relation with the values' slots.
  void row(const std::vector<std::pair<AID, std::pair<WdbDataType, std::string>>>& values) {
    // The pair list has a variable length, so it lives in a vector of 8-byte words, which also
    // aligns it. The byte size is rounded up: 20 bytes would take (20 + 7) / 8 = 3 words.
    std::vector<uint64_t> bytes((rpairs_size(static_cast<ARG>(values.size())) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    p->argc = static_cast<ARG>(values.size());
    p->what = kValueList;
    for (size_t i = 0; i < values.size(); i++) {
      const auto& [att, v] = values[i];
      char text[96] = {};
      // The domain takes values as text with a length, so the slot is converted first. VAL only
      // points into the local buffer, which lives until the end of this pass.
      const int64_t n = utlQlVal2N(&env_, v.first, text, v.second.data());
      VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
      // The inner lookups go from the attribute to its domain and from there to the domain's
      // column. Entering the value yields the entity id that the pair stores in place of the value
      // itself.
      const EID e = al_dom_ent1(&env_, al_rel_info(&env_, al_rel_info(&env_, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS),
                                DOM_ENT_ENTER, &val);
      p->pairs[i] = RPAIR{att, e, 0, 0, 0, 0};
    }
    // Engine errors are not caught here; callers wrap row() in failure().
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }
  // The engine text of the attribute's tuple; "NULL" for entity 0.
  std::string value(AID att, TID tuple) {
    std::string out;
    EXPECT_EQ(failure([&] {
                // The reverse of row(): the tuple's entity id comes from the attribute's column,
                // and its text from the domain. Tuple ids start at 1.
                const EID e = al_col_ent1(&env_, al_rel_info(&env_, att, WHAT_ATT_REL_COLS), tuple);
                if (e == 0) {
                  out = "NULL";
                  return;
                }
                char buf[128] = {};
                const CID dom = al_rel_info(&env_, al_rel_info(&env_, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
                // One byte of the zeroed buffer is held back, and the text is cut at the first
                // zero byte within the n bytes reported.
                const int64_t n = al_dom_val1(&env_, dom, e, buf, sizeof buf - 1);
                out.assign(buf, strnlen(buf, static_cast<size_t>(n)));
              }),
              "");
    return out;
  }
  uint64_t rows(AID att) {
    uint64_t n = 0;
    EXPECT_EQ(failure([&] { n = al_col_info(&env_, al_rel_info(&env_, att, WHAT_ATT_REL_COLS), COL_INFO_ROWS); }), "");
    return n;
  }
  // Tuples of the relation (its mask).
  uint64_t tuples(RID rel) {
    uint64_t n = 0;
    EXPECT_EQ(failure([&] { n = al_col_info(&env_, al_rel_info(&env_, rel, kRelMask), COL_INFO_SET); }), "");
    return n;
  }
  // An insert node of n columns into the table.
  qepNode* insert(int64_t n) {
    // The column descriptors follow the node's fixed part in the same allocation, so the size
    // depends on n. The caller has to fill all n of them through astCols().
    qepNode* node = kit_.node(QEP_OP_INSERT, static_cast<int64_t>(sizeof(qepNinsertso) + n * sizeof(qepNcolsso)));
    qepNinsertso* r = node->op.pstNinsso;
    r->lThread = kit_.buffer(qepStateObjSize(10, 0, 0, 0, n));
    r->sNvals = n;
    r->lTabId = static_cast<int64_t>(table_);
    r->pstTrigso = &trig_;
    return node;
  }
  // A source query of rows rows, its values in the attribute slots the
  // columns name.
  void source(qepNode* node, uint64_t nRows) {
    // The count is static so that the executor below needs no capture.
    sourceRows_ = nRows;
    node->op.pstNinsso->pstSub = kit_.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
    // The executor only reports a row count at fetch. The data comes from the attributes that
    // from() names, so nRows has to match the tuples stored in the source relation.
    qepSetExecutor(QEP_OP_SAMPLE, [](envblock* env, qepSo* so) {
      if (so->sOp == QEPFETCH) env->rows = sourceRows_;
    });
  }
  // The node reads the source attribute and its selection from words in the plan's thread area,
  // hence the two kit words. The selection word is 0, and the whole source relation is inserted.
  void from(qepNcolsso& c, AID dst, WdbDataType type, AID src, WdbDataType srcType, int64_t flags = 0) {
    c = qepNcolsso{flags, al_rel_info(&env_, dst, WHAT_ATT_REL_DOMS), type, dst, 0, srcType, kit_.word(src), kit_.word(0), nullptr};
  }
  // Opens, runs and closes the plan, then ends the statement unit as the
  // request's driver does (kept after success, undone after a failure).
  std::string runPlan(qepNode* node) {
    QepRun run(&env_, kit_, node);
    // An error in open skips the fetch, but close runs in both cases and must itself succeed.
    std::string failed = failure([&] {
      run.open();
      run.fetch();
    });
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    // The flag is set when a statement unit is open. Clearing it after the end lets the next run
    // start outside a unit.
    if (env_.bInStmtBlock) {
      EXPECT_EQ(failure([&] { al_rel_end_statement(&env_, failed.empty() ? REL_END_STATEMENT_KEEP : REL_END_STATEMENT_UNDO, QEP_OP_INSERT); }), "");
      env_.bInStmtBlock = 0;
    }
    return failed;
  }

  static inline uint64_t sourceRows_ = 0;
  CACHEID cache_ = nullptr;
  DID ints_ = 0, chars_ = 0, nums_ = 0;
  RID table_ = 0;
  QepKit kit_;
  qepTrigso trig_{};
};

TEST_F(InsertEngine, ValuesOfEveryKindLandInOneRow) {
  const AID a = column(table_, ints_), b = column(table_, ints_), c = column(table_, ints_), d = column(table_, ints_),
            e = column(table_, chars_);
  qepNode* node = insert(5);
  qepNcolsso* cols = node->op.pstNinsso->astCols();
  // The source fields stay 0 because a VALUES column has only an offset; its flags tell whether
  // that offset leads to a constant, a host variable or an expression.
  auto col = [&](int64_t flags, WdbDataType type, AID att, int64_t off) {
    return qepNcolsso{flags, al_rel_info(&env_, att, WHAT_ATT_REL_DOMS), type, att, off, 0, 0, 0, nullptr};
  };
  cols[0] = col(0, integerT, a, kit_.constant(integerT, slot<int64_t>(7)));
  cols[1] = col(QEP_INSCOL_HOSTVAR, integerT, b, kit_.hostVar(integerT, slot<int64_t>(-5)));
  cols[2] = col(QEP_INSCOL_EXPR, integerT, c, qep_test::onePlusTwo(&env_, kit_));
  // NULL is carried by the indicator alone; the 0 beside it must not show up as a value.
  cols[3] = col(0, integerT, d, kit_.constant(integerT, slot<int64_t>(0, true)));
  cols[4] = col(0, kChar8, e, kit_.constant(kChar8, charSlot("abc  ")));
  // Cleared so that the 1 expected below can only come from this run.
  env_.rows = 0;
  EXPECT_EQ(runPlan(node), "");
  EXPECT_EQ(env_.rows, 1u);
  EXPECT_EQ(rows(a), 1u);
  EXPECT_EQ(value(a, 1), "7");
  EXPECT_EQ(value(b, 1), "-5");
  EXPECT_EQ(value(c, 1), "3");
  EXPECT_EQ(value(d, 1), "NULL");
  EXPECT_EQ(value(e, 1), "abc");
  EXPECT_EQ(ddFakeFlushedStats(), (std::vector<int64_t>{static_cast<int64_t>(table_)}));
}

// The four columns pair domains and types differently, so each takes its own way into the table.
TEST_F(InsertEngine, SourceRowsAreRoundedAndTranslatedIntoTheColumns) {
  const RID src = al_rel_create_rel(&env_, REL_CREATE_SQL);
  // A second integer domain: its entity ids mean nothing in ints_, so sInt's values have to be
  // translated, whereas sKey shares ints_ with its target.
  const DID otherInts = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
  const AID sNum = column(src, nums_), sInt = column(src, otherInts), sOwn = column(src, nums_), sKey = column(src, ints_);
  const AID tInt = column(table_, ints_), tXlat = column(table_, ints_), tOwn = column(table_, nums_),
            tKey = column(table_, ints_);
  // 2.4 goes down to 2, 2.6 up to 3, and -1.5 to -2 rather than being cut to -1.
  const double reals[] = {2.4, 2.6, -1.5};
  ASSERT_EQ(failure([&] {
              for (int i = 0; i < 3; i++)
                row({{sKey, {integerT, slot<int64_t>(i)}}, {sNum, {double_floatT, slot(reals[i])}},
                     {sInt, {integerT, slot<int64_t>(10 + i)}}, {sOwn, {double_floatT, slot(reals[i])}}});
            }),
            "");
  qepNode* node = insert(4);
  qepNcolsso* cols = node->op.pstNinsso->astCols();
  from(cols[0], tKey, integerT, sKey, integerT);        // as it is
  from(cols[1], tInt, integerT, sNum, double_floatT);   // rounded
  from(cols[2], tXlat, integerT, sInt, integerT);       // translated
  // Both attributes lie in nums_, so it is the differing types that call for work here, not the
  // domains.
  from(cols[3], tOwn, integerT, sOwn, double_floatT);   // rounded through the built-in domain
  source(node, 3);
  EXPECT_EQ(runPlan(node), "");
  EXPECT_EQ(env_.rows, 3u);
  ASSERT_EQ(rows(tInt), 3u);
  std::vector<std::string> got[3];
  for (TID t = 1; t <= 3; t++) {
    // Shows that tuple t came from source row t - 1, which lets the lists below be compared in
    // order.
    EXPECT_EQ(value(tKey, t), std::to_string(t - 1));
    got[0].push_back(value(tInt, t));
    got[1].push_back(value(tXlat, t));
    got[2].push_back(value(tOwn, t));
  }
  EXPECT_EQ(got[0], (std::vector<std::string>{"2", "3", "-2"}));
  EXPECT_EQ(got[1], (std::vector<std::string>{"10", "11", "12"}));
  EXPECT_EQ(got[2], (std::vector<std::string>{"2", "3", "-2"}));
}

TEST_F(InsertEngine, AThousandSourceRowsAndAConstantFirstColumn) {
  const RID src = al_rel_create_rel(&env_, REL_CREATE_SQL);
  const AID sv = column(src, ints_), sk = column(src, ints_);
  ASSERT_EQ(failure([&] {
              for (int64_t i = 0; i < 1000; i++) row({{sv, {integerT, slot<int64_t>(i)}}, {sk, {integerT, slot<int64_t>(4)}}});
            }),
            "");
  const AID tk = column(table_, ints_), tv = column(table_, ints_);
  qepNode* node = insert(2);
  qepNcolsso* cols = node->op.pstNinsso->astCols();
  // The single value comes first on purpose: the number of rows must not be taken from this
  // column.
  from(cols[0], tk, integerT, sk, integerT, QEP_INSCOL_SINGLE);  // every tuple of its column
  from(cols[1], tv, integerT, sv, integerT);
  source(node, 1000);
  EXPECT_EQ(runPlan(node), "");
  EXPECT_EQ(env_.rows, 1000u);
  EXPECT_EQ(rows(tv), 1000u);
  EXPECT_EQ(value(tv, 1), "0");
  // Tuple ids count from 1 and the values from 0, so tuple 1000 holds 999.
  EXPECT_EQ(value(tv, 1000), "999");
  EXPECT_EQ(value(tk, 500), "4");
}

TEST_F(InsertEngine, AViolatedCheckIsUndoneByTheStatementEnd) {
  const AID a = column(table_, ints_);
  // One row is in the table beforehand, so an undone insert can be told from an emptied table.
  ASSERT_EQ(failure([&] { row({{a, {integerT, slot<int64_t>(1)}}}); }), "");
  qep_test::registerCheckPlan(77);
  qepStandinSetEnabled(31, 'Y');
  // Ties constraint 31, enabled above, to check plan 77. The node keeps a pointer to it, so it has
  // to outlive both runs.
  qepCheckDesc check{{31, 0}, 77};
  // The violating run goes first: had its row stayed, the second run would end with 3 tuples
  // instead of 2.
  for (int64_t violations : {1, 0}) {
    SCOPED_TRACE(violations);
    // The check plan reports this count whatever the table holds.
    qep_test::checkCounts()[77] = violations;
    qepNode* node = insert(1);
    node->op.pstNinsso->sNcheck = 1;
    node->op.pstNinsso->pastCheckDesc = &check;
    qepNcolsso& c = node->op.pstNinsso->astCols()[0];
    c = qepNcolsso{0, ints_, integerT, a, kit_.constant(integerT, slot<int64_t>(2)), 0, 0, 0, nullptr};
    // Starting outside a unit makes the plan open its own, which runPlan() then undoes or keeps.
    env_.bInStmtBlock = 0;
    const std::string failed = runPlan(node);
    if (violations) {
      EXPECT_EQ(failed, "-144 Check constraint violated");
      EXPECT_EQ(tuples(table_), 1u) << "the statement undone";
    } else {
      EXPECT_EQ(failed, "");
      EXPECT_EQ(tuples(table_), 2u);
    }
  }
}

}  // namespace
}  // namespace qepnins_engine_test
