// A request over the real relation and column layers: the engine started, a
// fresh database mounted from a private folder and the request's user
// attached; at the end the user's pool is destroyed, the user detached, the
// database dismounted and the engine shut down.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/tests/fresh_database.h"
#include "server/jastrel/util/tests/request_fixture.h"

class RealEngineTest : public RequestTest {
 protected:
  static void SetUpTestSuite() { harness_setenv("CP:512"); }

  void SetUp() override {
    standinTables();
    RequestTest::SetUp();
    user_.pstDiag = &diag_;
    user_.hCtx = -1;
    user_.lIsoLevel = 1001;
    env_.xactive = &user_;
    env_.pstThisThread = &thread_;
    x_dbdesc[0] = dbdesc{};
    env_.curdb = 0;
    path_ = dir_.file("db.N00");
    writeFreshDatabase(path_);
    ASSERT_EQ(failure([&] { al_rel_startup(&env_); }), "");
    started_ = true;
    mount();
  }
  void TearDown() override {
    TempPoolDestroy(&env_);
    if (user_.hCtx >= 0) {
      EXPECT_EQ(failure([&] { utlDetachCorvane(&env_, 0); }), "");
    }
    if (mounted_) al_rel_dismount(&env_, kDismountLevel);
    if (started_) {
      EXPECT_EQ(al_rel_shutdown(&env_), 0);
    }
    RequestTest::TearDown();
  }

  // "" when f returns, else the exception's code and text.
  template <class F>
  std::string failure(F&& f) {
    std::string out;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          out = std::to_string(e->error) + " " + e->head.acMessage;
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    return out;
  }

  void mount() {
    ASSERT_EQ(failure([&] {
                al_rel_mount(&env_, path_.c_str(), kMountNormal);
                mounted_ = true;
                al_rel_attach(&env_, 0);
              }),
              "");
    ASSERT_GE(user_.hCtx, 0);
  }

  static constexpr ARG kMountNormal = 417;
  static constexpr ARG kDismountLevel = 20;
  TempDir dir_;
  std::string path_;
  bool started_ = false;
  bool mounted_ = false;
  diagHeader diag_{};
  userctrl user_{};
  ThreadInfo thread_;
};
