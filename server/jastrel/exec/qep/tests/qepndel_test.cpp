// The delete node over the fake engine: every tuple without a sub-tree, the
// sub-tree's selection, an empty selection calling no delete; the time-out
// only around the engine delete; the temporary relation from open to close.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace qepndel_test {
namespace {

using Calls = std::vector<std::vector<uint64_t>>;
constexpr uint64_t kTab = 130000, kTabMask = 130001, kSel = 720, kSelCol = 820, kTemp = 301;

std::vector<std::pair<int64_t, int64_t>> subVisits;  // the sub-tree's actions with the time-out then

class Ndel : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    ddFakeInit(&env_);
  }
  void TearDown() override {
    ddFakeReset(&env_);
    QepTest::TearDown();
  }
  void fresh() {
    fakeReset();
    kit_ = QepKit();
    subVisits.clear();
    fakeSetRelInfo(kTab, 276, kTabMask);
    fakeSetRelInfo(kSel, 353, kSelCol);
    fakeQueue("rel_create_rel", kTemp);
    qepSetExecutor(QEP_OP_CDSTAR, [](envblock* env, qepSo* so) { subVisits.emplace_back(so->sOp, env->lTimeout); });
  }
  // DELETE FROM t, or with a sub-tree whose selection is kSel.
  qepNode* del(bool sub) {
    qepNode* n = kit_.node(QEP_OP_DEL, sizeof(qepNdelso) + sizeof(qepFk));
    qepNdelso* r = n->op.pstNdelso;
    r->lThread = kit_.state(11, 0);
    r->lRelId = kTab;
    r->lSelOff = kit_.word(sub ? kSel : 77);  // without a sub-tree open clears it
    r->lTempOff = kit_.word();
    r->shNChildren = 1;
    r->astFk()[0] = {91, 92, 93, 94};  // carried, not acted on
    if (sub) r->pstNode = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    return n;
  }
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  QepKit kit_;
};

TEST_F(Ndel, TheSelectionIsDeletedWithOneEngineCallAndItsCountReported) {
  struct Case {
    const char* what;
    bool sub;
    int64_t selected;  // entries of the selection column
    Calls infos;       // the counted column
    Calls deletes;
  };
  const Case cases[] = {
      {"every tuple: selector 0, the relation's tuple column", false, 5, {{kTabMask, 39}}, {{kTab, 0}}},
      {"the sub-tree's selection", true, 3, {{kSelCol, 39}}, {{kTab, kSel}}},
      {"an empty selection: nothing deleted", true, 0, {{kSelCol, 39}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    fakeSetInfo(c.sub ? kSelCol : kTabMask, 39, c.selected);
    env_.rows = 99;
    const size_t flushed = ddFakeFlushedStats().size();
    qepNode* n = del(c.sub);
    runKitPlan(kit_, n, [&](QepRun& run) {
      EXPECT_EQ(fakeArgs("col_info"), c.infos);
      EXPECT_EQ(fakeArgs("rel_delete"), c.deletes);
      EXPECT_EQ(env_.rows, static_cast<uint64_t>(c.selected));
      EXPECT_EQ(ddFakeFlushedStats().size(), flushed + (c.selected ? 1 : 0));
      if (c.selected) {
        EXPECT_EQ(ddFakeFlushedStats().back(), static_cast<int64_t>(kTab));
      }
      EXPECT_EQ(word(run, n->op.pstNdelso->lTempOff), kTemp);
    });
    const std::vector<std::pair<int64_t, int64_t>> visits = {{QEPSTART, 0}, {QEPFETCH, 0}, {QEPCLOSE, 0}};
    EXPECT_EQ(subVisits, c.sub ? visits : decltype(visits){});
  }
}

TEST_F(Ndel, TheTimeoutIsOnOnlyAroundTheEngineDelete) {
  fresh();
  fakeSetInfo(kSelCol, 39, 2);
  env_.lTimeout = 30;
  std::vector<std::pair<std::string, int64_t>> seen;
  fakeOnCall([&](const std::string& name) { seen.emplace_back(name, env_.lTimeout); });
  qepNode* n = del(true);
  runKitPlan(kit_, n, [&](QepRun&) {
    EXPECT_EQ(env_.lTimeout, 0) << "off for the rest of the statement";
    env_.lTimeout = 30;  // as the statement's next action finds it
  });
  int64_t deletes = 0;
  for (const auto& [name, timeout] : seen) {
    SCOPED_TRACE(name);
    if (name == "rel_timeout" || name == "col_timeout") continue;  // the bridge hands it over
    EXPECT_EQ(timeout, name == "rel_delete" ? 30 : 0);
    deletes += name == "rel_delete";
  }
  EXPECT_EQ(deletes, 1);
  // Open gave the time-out back after the sub-tree opened without it.
  ASSERT_FALSE(subVisits.empty());
  EXPECT_EQ(subVisits.front(), (std::pair<int64_t, int64_t>{QEPSTART, 0}));
}

}  // namespace
}  // namespace qepndel_test
}  // namespace qep_test
