// The bridge's request with a fake dictionary, an open database, a user
// holding an engine transaction, fresh commit counters and the test sleep.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/corvane/tests/dictionary_entries.h"
#include "server/jastrel/util/xsem.h"

namespace bridge_test {

class RelBridge : public Bridge {
 protected:
  static constexpr uint64_t kTran = 55;
  void SetUp() override {
    Bridge::SetUp();
    ddFakeInit(&env_);
    fakeSetDictionary(dictionaryDomain, dictionarySchema);
    fakeOpenDatabase(&env_);
    fakeOnSleep(nullptr);
    fakeSetLoading(false);
    user_.trncor = kTran;
    user_.lIsoLevel = 1001;
    user_.hCtx = 12;
    env_.lFlagsMask = 0;
    x_CommitGC = 0;
    x_CommitGC_Cnt = 0;
    x_StartTransact_Cnt = 0;
  }
  void TearDown() override {
    TempPoolDestroy(&env_);
    alSetSleep(nullptr);
    ddFakeReset(&env_);
    fakeSetDictionary(nullptr, nullptr);
    Bridge::TearDown();
  }
  // Gives the user a temporary object pool.
  void withPool() { user_.pvTempPool = TempPoolInitialize(&env_); }
  // The recorded calls whose names are among `only`, in order.
  static std::vector<std::string> callsOf(const std::vector<std::string>& only) {
    std::vector<std::string> out;
    for (const std::string& n : fakeCallNames())
      if (std::find(only.begin(), only.end(), n) != only.end()) out.push_back(n);
    return out;
  }
  // Arguments of the n-th recorded call of the operation.
  static std::vector<uint64_t> argsOf(const std::string& name, size_t n = 0) {
    for (const FakeCall& c : fakeCalls())
      if (c.name == name && n-- == 0) return c.args;
    return {};
  }
  static size_t countOf(const std::string& name) {
    const std::vector<std::string> names = fakeCallNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
  }
  static uint64_t code(int64_t c) { return static_cast<uint64_t>(c); }
};

// An RPAIRS with n pairs in storage of its own.
struct Pairs {
  explicit Pairs(uint32_t n, ARG what) : bytes((rpairs_size(n) + 7) / 8) {
    get()->argc = n;
    get()->what = what;
  }
  RPAIRS* get() { return reinterpret_cast<RPAIRS*>(bytes.data()); }
  RPAIR& at(uint32_t i) { return get()->pairs[i]; }
  std::vector<uint64_t> bytes;
};

}  // namespace bridge_test
