// A request over the real engine on a fresh database (RealEngineTest) with
// a plan cache, a temporary object pool and the descriptors of
// testing/qepfakes.h fresh; every descriptor is freed at the end.
#pragma once

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/tests/engine_fixture.h"

namespace qep_test {

class QepEngineTest : public RealEngineTest {
 protected:
  void SetUp() override {
    RealEngineTest::SetUp();
    qepFakeReset();
    cache_ = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
    user_.pQepCache = cache_;
    user_.pvTempPool = TempPoolInitialize(&env_);
  }
  void TearDown() override {
    for (int64_t i = 0; i < kQepFakeSlots; i++)
      if (x_qeps[i]) apiFreeQep(&env_, i, 0);
    qepFakeReset();
    user_.pQepCache = nullptr;
    if (cache_) caDestroy(&env_, cache_);
    RealEngineTest::TearDown();
  }
  CACHEID cache_ = nullptr;
};

}  // namespace qep_test
