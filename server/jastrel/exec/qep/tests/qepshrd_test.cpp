// The check constraints of data change over the doubles: the enabled flags
// asked of the catalog, the check plans mapped, run and freed.
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_checks.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/rtn.h"

namespace qep_test {
namespace {

class Checks : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    qepStandinReset();
    checkPlansReset();
    for (int64_t id : {901, 902, 903}) registerCheckPlan(id);
  }
  void TearDown() override {
    qepStandinReset();
    QepTest::TearDown();
  }
  // Runs the descriptors through qepEvalCheck. Without r a raise fails the test; with r it is
  // handed to the caller to examine. The result starts at -1, so a 0 must have come from the call.
  int64_t evaluate(const std::vector<qepCheckDesc>& d, bridge_test::Raised* r = nullptr) {
    int64_t got = -1;
    const bridge_test::Raised raised =
        run([&] { got = qepEvalCheck(&env_, static_cast<int64_t>(d.size()), nullptr, d.data()); });
    if (r) *r = raised;
    else EXPECT_FALSE(raised.raised) << raised.text;
    return got;
  }
  // Each entry ties a constraint (51 to 53) to the plan that checks it (901 to 903).
  const std::vector<qepCheckDesc> three_ = {{{51, 5}, 901}, {{52, 5}, 902}, {{53, 5}, 903}};
};

TEST_F(Checks, EnabledConstraintsRunInOrderUntilTheFirstViolation) {
  struct Case {
    const char* what;
    const char* flags;  // of constraints 51, 52, 53
    std::map<int64_t, int64_t> counts;
    int64_t result;
    std::vector<int64_t> run;
    std::vector<int64_t> asked;  // of query 1522
  };
  const std::vector<int64_t> all{51, 52, 53};
  // In the first case 51 counts 0 and the run goes on, 52 is disabled so its 9 is never seen, and
  // 53 ends it with 4. In the second, 51 already counts 2, so the flags of 52 and 53 are not even
  // asked: each flag is read just before its plan would run.
  const Case cases[] = {
      {"the second disabled, the third violated", "YNY", {{901, 0}, {902, 9}, {903, 4}}, 4, {901, 903}, all},
      {"the first violated: no more", "YYY", {{901, 2}, {902, 3}, {903, 4}}, 2, {901}, {51}},
      {"none violated", "YYY", {{901, 0}, {902, 0}, {903, 0}}, 0, {901, 902, 903}, all},
      {"no row counts 0", "YYY", {{903, 6}}, 6, {901, 902, 903}, all},
      {"only 'Y' enables", "yN ", {{901, 1}, {902, 1}, {903, 1}}, 0, {}, all},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    qepStandinReset();
    // Flags and the list of plans run are shared state outside the fixture, so each case sets or
    // clears them before evaluating.
    for (int i = 0; i < 3; i++) qepStandinSetEnabled(51 + i, k.flags[i]);
    checkCounts() = k.counts;
    checksRun().clear();
    EXPECT_EQ(evaluate(three_), k.result);
    EXPECT_EQ(qepStandinEnabledAsked(), k.asked);
    EXPECT_EQ(checksRun(), k.run);
    EXPECT_EQ(qepFakeOpenSlots(), 0);
  }
}

TEST_F(Checks, AFailingCheckPlanIsFreedAndItsErrorPassesOn) {
  qepStandinSetEnabled(51, 'Y');
  qepStandinSetEnabled(52, 'Y');
  // A count of -1 makes the check plan itself fail, raised as -77. Plan 902 would have reported 5,
  // but must not run after that.
  checkCounts() = {{901, -1}, {902, 5}};
  bridge_test::Raised r;
  evaluate({three_[0], three_[1]}, &r);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -77);
  EXPECT_EQ(checksRun(), (std::vector<int64_t>{901}));
  // The plan's slot is released although the raise left the evaluation early.
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

TEST_F(Checks, OnePlanByIdAnswersTheCountOfItsRow) {
  checkCounts() = {{902, 12}};
  const int64_t id[2] = {902, 5};
  const int64_t none[2] = {901, 5};
  // Both start at -1, so the 0 expected for plan 901, which has no count set, is an answer and not
  // a leftover.
  int64_t got = -1, empty = -1;
  EXPECT_FALSE(run([&] {
                 got = qepEvalChk(&env_, id);
                 empty = qepEvalChk(&env_, none);
               }).raised);
  EXPECT_EQ(got, 12);
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

}  // namespace
}  // namespace qep_test
