// The fake engine's recorded calls by name, and numbered ids for the
// selectors and attributes a plan creates, for the executor's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace qep_test {

inline int64_t fakeCount(const std::string& name) {
  return std::count_if(fakeCalls().begin(), fakeCalls().end(), [&](const FakeCall& c) { return c.name == name; });
}
// The arguments of each recorded call of name, in order.
inline std::vector<std::vector<uint64_t>> fakeArgs(const std::string& name) {
  std::vector<std::vector<uint64_t>> out;
  for (const FakeCall& c : fakeCalls())
    if (c.name == name) out.push_back(c.args);
  return out;
}
// From now on each new selector or attribute is *next, then 10 more each
// time, with its column one above; also (when set) sees every call.
inline void fakeNumberObjects(uint64_t* next, std::function<void(const std::string& name)> also = nullptr) {
  fakeOnCall([next, also](const std::string& name) {
    if (name == "rel_create_sel_and_info" || name == "rel_create_att_and_info") {
      fakeSetPair(*next, *next + 1);
      *next += 10;
    }
    if (also) also(name);
  });
}

}  // namespace qep_test
