// The parse-and-analyse fuzz carried on through plan generation, over the
// analysis and plan goldens' statements: every statement analysed (of every
// kind) is optimized and emitted as the driver does it (the dictionary
// double has no dependency store, so the driver's entry is not linked here)
// and ends in emitted code or an SQL error, with nothing left pinned.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/sem/tests/analysis_fuzz.h"
#include "server/jastrel/sem/tests/small_stack.h"

namespace {

class PlanFuzz : public AnalysisFuzz {
 protected:
  void SetUp() override {
    AnalysisFuzz::SetUp();
    user_.trncor = 1;  // emission's domain look-ups run in the user's transaction
  }
  void compacted(char* query, const std::string& text) override {
    if (!query) return;
    optFakeReset();
    std::unique_ptr<PlanBuild> b;
    bool emitted = false;
    QEP_t* done = nullptr;  // the plan, once built
    excStatus_t st;
    excTry(
        env_.exceptions, st,
        [&] {
          b = std::make_unique<PlanBuild>(&env_, query);
          char* result = nullptr;
          QEP_t* plan = optOptimizeKind(&env_, &b->st(), query, &result);
          if (!plan) return;
          b->st().bCollectMultiOps = 1;
          done = plan;
          EmitQep(&env_, &b->st(), plan, query);
          emitted = true;
        },
        [&](excStatus_t& e) {
          EXPECT_EQ(e.peType->eType, excERROR) << text << ": " << e.peType->acMessage;
          if (e.peType->eType == excERROR) {
            EXPECT_LT(reinterpret_cast<struct excERROR*>(e.peType)->error, 0) << text;
          }
          e.peType = nullptr;
        },
        [&](excStatus_t&) {
          if (done) optReleaseChangeRecords(&env_, done);  // as the driver's frame does
        });
    b.reset();
    EXPECT_EQ(ddFakePins(), 0) << text;
    ++planned_;
    emitted_ += emitted;
  }
  int emitted_ = 0;
  int planned_ = 0;
};

// The analysis goldens' statements and the plan goldens', on a request
// thread's stack.
TEST_F(PlanFuzz, MutatedStatementsEndInAPlanOrAnSqlError) {
  onSmallStack([&] { fuzz(3, {SEM_GOLDEN_DIR, OPT_GOLDEN_DIR}); });
  std::printf("%d queries optimized, %d emitted\n", planned_, emitted_);
}

}  // namespace
