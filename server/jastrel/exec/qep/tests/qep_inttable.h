// A table of INTEGER columns over the real engine for the shaping nodes'
// tests: rows inserted one by one (nullopt is NULL), values and group
// numbers read back by tuple, and the bridge's call lines captured (trace
// bits 0x80 and 0x8000 routed to the engine's trace).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {

inline std::string engineTraced;
inline std::mutex engineTracedMutex;  // subordinate threads trace too

class IntTableEngine : public QepEngineTest {
 protected:
  static constexpr ARG kIntegers = 164;
  static constexpr ARG kValueList = 273, kInsertValues = 466;
  using Row = std::vector<std::optional<int64_t>>;

  void SetUp() override {
    QepEngineTest::SetUp();
    engineTraced.clear();
    XTraceEngineHooks h{[](const char* t) {
                            std::lock_guard<std::mutex> g(engineTracedMutex);
                            engineTraced += t;
                          }, [](const char*) {}, [](int fd) { return fd; }};
    XTraceSetEngineHooks(&h);
  }
  void TearDown() override {
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
    QepEngineTest::TearDown();
  }
  // Trace bits on (the routing bit added) with the capture emptied, or off
  // with the capture kept.
  void trace(int64_t bits) {
    xTraceLevel = bits ? bits | XTRC_ENGINE_ROUTE : 0;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
    if (bits) engineTraced.clear();
  }
  // Lines of the capture naming the call ("col_map(") or holding the text.
  static int64_t lines(const std::string& what) {
    int64_t n = 0;
    for (size_t at = engineTraced.find(what); at != std::string::npos; at = engineTraced.find(what, at + 1)) n++;
    return n;
  }
  // The captured lines of calls of name ("col_map"), from the name on.
  static std::vector<std::string> calls(const std::string& name) {
    std::vector<std::string> out;
    const std::string key = " " + name + "(";
    size_t at = 0;
    while ((at = engineTraced.find(key, at)) != std::string::npos) {
      const size_t end = engineTraced.find('\n', at);
      out.push_back(engineTraced.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      at += key.size();
    }
    return out;
  }
  // A selection of the tuples from to upTo.
  SID selection(TID from, TID upTo) {
    const SID sel = qep_rel_create_sel(&env_);
    al_col_mask(&env_, qep_rel_info(&env_, sel, WHAT_SEL_MASK), from, upTo);
    return sel;
  }
  // A table of ncols INTEGER columns holding rows.
  void table(int64_t ncols, const std::vector<Row>& rows) {
    ASSERT_EQ(failure([&] {
                const DID ints = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
                rel_ = al_rel_create_rel(&env_, REL_CREATE_SQL);
                for (int64_t c = 0; c < ncols; c++) atts_.push_back(al_rel_create_att(&env_, rel_, ints, REL_ATT_NORMAL));
                std::vector<uint64_t> bytes((rpairs_size(static_cast<uint32_t>(ncols)) + 7) / 8);
                auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
                p->argc = static_cast<uint32_t>(ncols);
                p->what = kValueList;
                for (const Row& r : rows) {
                  for (int64_t c = 0; c < ncols; c++) p->pairs[c] = RPAIR{atts_[c], entity(atts_[c], r[c]), 0, 0, 0, 0};
                  al_rel_assign(&env_, 0, 0, p, kInsertValues);
                }
              }),
              "");
    rows_ = static_cast<int64_t>(rows.size());
  }
  EID entity(AID att, std::optional<int64_t> v) {
    if (!v) return 0;
    char text[64] = {};
    const std::string slot = intSlot(false, *v);
    const int64_t n = utlQlVal2N(&env_, integerT, text, slot.data());
    VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
    return al_dom_ent1(&env_, domCol(att), DOM_ENT_ENTER, &val);
  }
  CID domCol(AID att) { return al_rel_info(&env_, al_rel_info(&env_, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS); }
  // The attribute's value at the tuple; nullopt for NULL.
  std::optional<int64_t> value(AID att, TID t) {
    const EID e = al_col_ent1(&env_, qep_rel_info(&env_, att, WHAT_ATT_REL_COLS), t);
    if (e == 0) return std::nullopt;
    char buf[64] = {};
    al_dom_val1(&env_, qep_rel_info(&env_, qep_rel_info(&env_, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS), e, buf, sizeof buf - 1);
    return std::stoll(buf);
  }
  // The column's entries of tuples 1 to n.
  std::vector<uint64_t> entries(CID col, int64_t n) {
    std::vector<uint64_t> out;
    for (TID t = 1; t <= static_cast<TID>(n); t++) out.push_back(al_col_ent1(&env_, col, t));
    return out;
  }
  // Whether group column G (a group node's numbering of the table's
  // tuples) holds exactly groups groups whose values of key (ONE OF, 776,
  // per group) are all different.
  ::testing::AssertionResult groupsBy(CID G, AID key, int64_t groups) {
    const int64_t n = al_col_info(&env_, G, 37);
    if (n != groups) return ::testing::AssertionFailure() << n << " groups";
    const RID rel = qep_rel_create_rel(&env_, 49);
    const AID one = qep_rel_create_att(&env_, rel, al_rel_info(&env_, key, WHAT_ATT_REL_DOMS), 65);
    const CID dcol = domCol(key);
    al_col_aggr(&env_, qep_rel_info(&env_, one, WHAT_ATT_REL_COLS), dcol, qep_rel_info(&env_, key, WHAT_ATT_REL_COLS), G, dcol, 776);
    std::set<EID> seen;
    for (EID e : entries(qep_rel_info(&env_, one, WHAT_ATT_REL_COLS), n))
      if (e == 0 || !seen.insert(e).second) return ::testing::AssertionFailure() << "a group without a value or two of one value";
    return ::testing::AssertionSuccess();
  }
  // The tuples of a selection.
  std::vector<TID> tuples(SID sel, int64_t upTo) {
    std::vector<TID> out;
    const CID col = qep_rel_info(&env_, sel, WHAT_SEL_MASK);
    for (TID t = 1; t <= static_cast<TID>(upTo); t++)
      if (al_col_ent1(&env_, col, t) != 0) out.push_back(t);
    return out;
  }
  // The restriction att >= v (or another operator against v), writing the
  // slot at resSel.
  static qepNode* restriction(QepKit& kit, AID att, int64_t v, int64_t resSel, int64_t oper = QEP_NR_GE) {
    qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = oper;
    r->lThread = kit.state(14, 0);
    r->lAttOff = kit.word(att);
    r->lResSel = resSel;
    r->sNumVals = 1;
    r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, intSlot(false, v))};
    return node;
  }
  // A projection of the stored columns over the selection.
  static qepNode* block(QepKit& kit, const std::vector<AID>& cols, SID sel) {
    qepNode* q = kit.nqry(static_cast<int64_t>(cols.size()));
    for (size_t i = 0; i < cols.size(); i++) {
      qepNqryColso& c = q->op.pstNqryso->astCols()[i];
      c.sFlags = 0x10;  // stored
      c.lAttOff = kit.word(cols[i]);
      c.lSelOff = kit.word(sel);
    }
    return q;
  }
  // Opens the plan under root, runs it once, hands the run to checks, closes
  // it: "" or the failure, canaries intact.
  template <class F>
  std::string runOnce(QepKit& kit, qepNode* root, F&& checks) {
    QepRun run(&env_, kit, root);
    std::string failed = failure([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
      checks(run);
    });
    const std::string closed = failure([&] { run.close(); });
    EXPECT_EQ(closed, "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    return failed;
  }
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }

  RID rel_ = 0;
  std::vector<AID> atts_;
  int64_t rows_ = 0;
};

}  // namespace qep_test
