// The result-row node over the projection on the real engine: 35,000 rows
// of a 104-byte row come back in order through three blocks and a grown
// one, and the projection's domain queries (COUNT, MIN, MAX) over domains
// made in the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/testing/standin.h"

namespace qepn2ql_engine_test {
namespace {

// Each test builds its plan by hand with a QepKit: a projection node fills attribute and selection
// words, and a result node placed over it turns them into values in result slots. The two nodes
// are joined only by sharing word offsets, so both column records must name the same ones. A
// QepRun then opens the plan, fetches until no row is left and closes it. Engine errors come back
// from failure as text, empty when nothing was raised, and so can be compared like any other
// result. The data has to be loaded before a plan over it is opened.
constexpr ARG kIntegers = 164, kCharacters = 169;
constexpr ARG kNoValueIndex = 0x40;  // with a string kind: a domain without a value index
constexpr int64_t kIntDisp = 12, kTextDisp = 65;  // INTEGER; CHAR(64)

// Adds to the engine fixture a bulk column loader, a runner for one domain query and a maker of
// small domains. The tests share no data through it; each creates its own relations and domains.
class N2qlEngine : public qep_test::QepEngineTest {
 protected:
  // The column filled with text(i) at tuple i + 1 for i below rows, in one
  // load, and indexed.
  void load(AID att, int64_t rows, const std::function<std::string(int64_t)>& text) {
    const CID col = qep_rel_info(&env_, att, WHAT_ATT_REL_COLS);
    const CID dcol = qep_rel_info(&env_, qep_rel_info(&env_, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
    const SID iter = qep_rel_create_sel(&env_);
    std::vector<std::string> texts;
    // All texts are made before any pointer into them is taken: growing the vector can move short
    // strings, whose characters lie inside the string object, and would leave earlier pointers
    // dangling. The vector must also outlive both loads.
    for (int64_t i = 0; i < rows; i++) texts.push_back(text(i));
    // VALS is a header followed by the value array, so the space is sized by hand. Words of 8
    // bytes give the alignment, and the + 1 makes up for the remainder the division drops.
    std::vector<uint64_t> mem((sizeof(VALS) + static_cast<size_t>(rows) * sizeof(VAL)) / 8 + 1);
    auto* vals = reinterpret_cast<VALS*>(mem.data());
    vals->arytype = 257;
    vals->coldom = 0;
    vals->argc = static_cast<uint32_t>(rows);
    for (int64_t i = 0; i < rows; i++)
      vals->u.vals[i] = VAL{texts[static_cast<size_t>(i)].size(), reinterpret_cast<const uint8_t*>(texts[static_cast<size_t>(i)].data())};
    // The new selection gets tuples 1 to rows, which puts text(i) at tuple i + 1. Its mask is what
    // the column load goes by.
    al_col_mask(&env_, qep_rel_info(&env_, iter, WHAT_SEL_MASK), 1, static_cast<TID>(rows));
    al_col_load(&env_, col, qep_rel_info(&env_, iter, WHAT_SEL_MASK), dcol, vals);
    al_dom_load(&env_, 0, dcol, vals);
    utlColIndex(&env_, col);
    al_dom_index(&env_, dcol);
    qep_rel_remove(&env_, iter, 37);
  }
  // Result rows over a projection of one domain query (function fn, n
  // asked) over dom: the integers of every row, or the failure.
  std::vector<std::string> domainQuery(int64_t fn, int64_t n, DID dom) {
    QepKit kit;
    qepNode* q = kit.nqry(1);
    q->op.pstNqryso->lQryRidOff = kit.word();
    qepNqryColso& c = q->op.pstNqryso->astCols()[0];
    c.sFlags = QEP_QRYCOL_DOMAIN;
    c.lDataType = integerT;
    c.lDomId = dom;
    // In a domain query these fields carry no offsets: lExprOff holds the function code and
    // lResOff the number of values asked for.
    c.lExprOff = fn;
    c.lResOff = n;
    c.lAttOff = kit.word();
    c.lSelOff = kit.word();
    qepNode* root = kit.n2ql(1, q);
    qepN2QLColso& r = root->op.pstN2qlso->astCols()[0];
    r.lDataType = integerT;
    r.lDispSize = kIntDisp;
    // The result column reads the words the projection writes, so the offsets are copied and not
    // made anew.
    r.lAttOff = c.lAttOff;
    r.lSelOff = c.lSelOff;
    r.lResOff = kit.buffer(qepValueSlotSize(integerT) + 2);
    QepRun run(&env_, kit, root);
    std::vector<std::string> got;
    const std::string failed = failure([&] {
      run.open();
      while (run.fetch()) got.push_back(run.indicator(r.lResOff) ? "NULL" : std::to_string(run.value<int32_t>(r.lResOff)));
    });
    // The close runs after a failed query too, and must itself raise nothing.
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    // A failure replaces the rows fetched before it with one entry, its message, so a case can
    // expect an error in the same form as rows.
    return failed.empty() ? got : std::vector<std::string>{failed};
  }
  // A new integer domain holding the values and indexed, or a character
  // domain made without a value index (only strings can be).
  DID domain(const std::vector<int64_t>& values, bool indexed) {
    // The bar binds tighter than the conditional, so the flag joins the character kind only: 169 |
    // 0x40 = 233, while integers stay 164.
    const DID dom = al_rel_create_dom(&env_, indexed ? kIntegers : kCharacters | kNoValueIndex, REL_CREATE_SQL);
    const CID dcol = qep_rel_info(&env_, dom, WHAT_DOM_REL_COLS);
    for (int64_t v : values) {
      const std::string t = std::to_string(v);
      // val points into t and holds no copy, so t has to live until the entry call returns.
      VAL val{t.size(), reinterpret_cast<const uint8_t*>(t.data())};
      al_dom_ent1(&env_, dcol, DOM_ENT_ENTER, &val);
    }
    if (indexed) al_dom_index(&env_, dcol);
    return dom;
  }
};

// Fetches the whole table in tuple order and watches the node's thread record to see when its
// buffer changes size.
TEST_F(N2qlEngine, ThirtyFiveThousandRowsComeInOrderThroughThreeBlocksAndAGrownOne) {
  constexpr int64_t kRows = 35000;
  AID num = 0, text = 0;
  ASSERT_EQ(failure([&] {
              const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
              num = al_rel_create_att(&env_, rel, al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL), REL_ATT_NORMAL);
              text = al_rel_create_att(&env_, rel, al_rel_create_dom(&env_, kCharacters, REL_CREATE_SQL), REL_ATT_NORMAL);
              load(num, kRows, [](int64_t i) { return std::to_string(i + 1); });
              load(text, kRows, [](int64_t i) { return "row " + std::to_string(i + 1); });
            }),
            "");
  QepKit kit;
  qepNode* q = kit.nqry(2);
  qepNode* root = kit.n2ql(2, q);
  const AID atts[2] = {num, text};
  const int64_t types[2] = {integerT, characterT | 64}, disps[2] = {kIntDisp, kTextDisp};
  int64_t res[2];
  for (int i = 0; i < 2; i++) {
    qepNqryColso& c = q->op.pstNqryso->astCols()[i];
    c.sFlags = 0x10;  // stored
    c.lDataType = types[i];
    c.lAttOff = kit.word(atts[i]);
    c.lSelOff = kit.word();
    qepN2QLColso& r = root->op.pstN2qlso->astCols()[i];
    r.lDataType = types[i];
    r.lDispSize = disps[i];
    r.lAttOff = c.lAttOff;
    r.lSelOff = c.lSelOff;
    r.lResOff = res[i] = kit.buffer(qepValueSlotSize(types[i]) + 2);
  }
  // The block sizes expected below depend on this width: 24 bytes for the integer and 80 for the
  // text.
  ASSERT_EQ(qepN2QLColRowSize(root->op.pstN2qlso->astCols()[0]) + qepN2QLColRowSize(root->op.pstN2qlso->astCols()[1]), 104u);
  QepRun run(&env_, kit, root);
  // Points into the run's own thread area, so it shows the node's current state after each fetch.
  const auto* t = reinterpret_cast<const qepN2QLto*>(run.thr() + root->op.pstN2qlso->lThread);
  std::vector<uint64_t> blockAt;  // the buffer's rows whenever they change, with the row that changed them
  uint64_t buffRecs = 0;
  ASSERT_EQ(failure([&] {
              run.open();
              for (int64_t row = 1; row <= kRows; row++) {
                ASSERT_TRUE(run.fetch()) << row;
                ASSERT_EQ(run.value<int32_t>(res[0]), row);
                char want[72];
                // CHAR(64) comes back padded with blanks to its full length; want has room for the
                // 64 characters and the terminator.
                snprintf(want, sizeof want, "%-64s", ("row " + std::to_string(row)).c_str());
                // The value starts 8 bytes into the slot, after the part that holds the indicator.
                ASSERT_EQ(std::string(run.thr() + res[1] + 8, 64), want) << row;
                // Only a change of size is noted. The blocks starting at rows 10001 and 20001 hold
                // 10000 rows like the first and leave no entry, which is why BlockCnt is checked
                // as well.
                if (t->lBuffRecs != buffRecs) {
                  blockAt.push_back(static_cast<uint64_t>(row));
                  blockAt.push_back(t->lBuffRecs);
                  buffRecs = t->lBuffRecs;
                }
              }
              EXPECT_FALSE(run.fetch());
              EXPECT_EQ(run.so()->sState, QEP_STATE_NOROW);
            }),
            "");
  // The last entry is the buffer's capacity: it is grown to 35000 rows although only the 5000 from
  // 30001 on are left to read.
  EXPECT_EQ(blockAt, (std::vector<uint64_t>{1, 10000, 30001, 35000})) << "blocks of 10000, grown at row 30001";
  EXPECT_EQ(t->BlockCnt, 4u);
  ASSERT_EQ(failure([&] { run.close(); }), "");
  EXPECT_TRUE(run.brokenCanaries().empty());
}

// Each case gets a new domain and one query over it. COUNT gives one row even for an empty domain,
// while MIN and MAX give as many values as asked for, or fewer when the domain runs out.
TEST_F(N2qlEngine, DomainQueriesCountMinAndMaxOverTheDomain) {
  struct Case {
    const char* what;
    int64_t fn, n;
    std::vector<int64_t> values;
    bool indexed;
    std::vector<std::string> rows;
  };
  // -1500 .. 1499, entered out of order.
  std::vector<int64_t> many;
  // 1831 shares no factor with 3000, so the remainders take each value from 0 to 2999 once. The
  // first entries are -1500, 331 and -838.
  for (int64_t i = 0; i < 3000; i++) many.push_back((i * 1831) % 3000 - 1500);
  const Case cases[] = {
      {"COUNT of an empty domain", QEP_DOM_COUNT, 0, {}, true, {"0"}},
      {"COUNT", QEP_DOM_COUNT, 0, {5, 1, 9, 7}, true, {"4"}},
      {"MIN of an empty domain", QEP_DOM_MIN, 1, {}, true, {}},
      {"MAX of an empty domain", QEP_DOM_MAX, 1, {}, true, {}},
      {"MIN, three", QEP_DOM_MIN, 3, {5, 1, 9, 7}, true, {"1", "5", "7"}},
      {"MAX, three", QEP_DOM_MAX, 3, {5, 1, 9, 7}, true, {"9", "7", "5"}},
      {"MAX, one", QEP_DOM_MAX, 1, {5, 1, 9, 7}, true, {"9"}},
      {"MIN, one", QEP_DOM_MIN, 1, {5, 1, 9, 7}, true, {"1"}},
      {"MIN without an index", QEP_DOM_MIN, 1, {5, 1}, false, {"-64 Domain is not indexed"}},
      {"MIN, all", QEP_DOM_MIN, 4, {5, 1, 9, 7}, true, {"1", "5", "7", "9"}},
      {"MAX, two", QEP_DOM_MAX, 2, {5, 1, 9, 7}, true, {"9", "7"}},
      {"MIN, three of negatives", QEP_DOM_MIN, 3, {-3, 12, 0, -40, 7}, true, {"-40", "-3", "0"}},
      {"MAX, two of negatives", QEP_DOM_MAX, 2, {-3, -12, -40}, true, {"-3", "-12"}},
      {"MIN, more than there are", QEP_DOM_MIN, 6, {5, 1, 9, 7}, true, {"1", "5", "7", "9"}},
      {"MIN, ten of 3000", QEP_DOM_MIN, 10, many, true, {"-1500", "-1499", "-1498", "-1497", "-1496", "-1495", "-1494", "-1493", "-1492", "-1491"}},
      {"MAX, ten of 3000", QEP_DOM_MAX, 10, many, true, {"1499", "1498", "1497", "1496", "1495", "1494", "1493", "1492", "1491", "1490"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DID dom = 0;
    ASSERT_EQ(failure([&] { dom = domain(c.values, c.indexed); }), "");
    EXPECT_EQ(domainQuery(c.fn, c.n, dom), c.rows);
    // The case without an index is the one expected to raise, so only there is a condition left to
    // look at.
    if (!c.indexed) {
      EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    }
  }
}

}  // namespace
}  // namespace qepn2ql_engine_test
