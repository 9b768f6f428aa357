// The data-change roots (insert, delete, update) over statements analysed
// and compacted against the analysis tests' catalog, with constraint and
// trigger sets registered in the dictionary double.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

// Table T: A (NOT NULL), B, C, K, J integers, P a BLOB, Q a variable BLOB;
// table U: X, Y integers.
constexpr int64_t kT = 40, kU = 41;
constexpr int64_t kAidT = 4000, kAidU = 4100;
constexpr int64_t kDomT = 700;

class OptDml : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;
    ddFakeAddTable(&env_, "SALES", "T", 'B', kT, 0);
    const struct {
      const char* name;
      int64_t type, flags;
    } cols[] = {{"A", integerT, 0x2}, {"B", integerT, 0x3}, {"C", integerT, 0x3},  {"K", integerT, 0x3},
                {"J", integerT, 0x3}, {"P", binaryT, 0x3},  {"Q", varbinaryT, 0x3}};
    int64_t i = 0;
    for (const auto& c : cols) {
      ddFakeAddTypedColumn(&env_, kT, 0, c.name, c.type, kDomT + i, kAidT + i, c.flags);
      fakeSetRelInfo(static_cast<EID>(kAidT + i), 308, kDomT + i);
      i++;
    }
    ddFakeAddTable(&env_, "SALES", "U", 'B', kU, 0);
    ddFakeAddTypedColumn(&env_, kU, 0, "X", integerT, 800, kAidU, 0x3);
    ddFakeAddTypedColumn(&env_, kU, 0, "Y", integerT, 801, kAidU + 1, 0x3);
  }
  void TearDown() override {
    b_.reset();
    if (deps_) mobFree(&env_, deps_, false);
    QueryCatalog::TearDown();
  }
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->st().stSwitches.lRuntimeOptimizations = 15;
    deps_ = mobInstantiate(&env_, 1024, 1024, x_CallHeap);
    b_->st().mobDepends = deps_;
    return *b_;
  }
  // Emits the plan with root; the root's words (the header's end).
  V emit(QEP_t* root) {
    EmitQep(&env_, &b_->st(), root, q_);
    return code(b_->st().lHdrSize);
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  V data(int64_t off) { return b_->member(b_->st().Data, off); }
  // The recorded dependencies: kind and first id word.
  std::vector<std::pair<char, int64_t>> deps() {
    std::vector<std::pair<char, int64_t>> out;
    const int64_t bytes = mobVirtualSize(deps_);
    const int64_t n = bytes / static_cast<int64_t>(sizeof(depElement));
    std::vector<depElement> all(static_cast<size_t>(n) + 1);
    if (n > 0) mobCopy(&env_, deps_, all.data());
    for (int64_t i = 0; i < n; i++) out.emplace_back(all[static_cast<size_t>(i)].cType, all[static_cast<size_t>(i)].Id[0]);
    EXPECT_EQ(b_->st().sDepCount, n);
    return out;
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  MOB deps_ = nullptr;
};

TEST_F(OptDml, Explore) {
  PlanBuild& b = build("insert into t (a, b, c) values (1, :h, 2 + 3)");
  InsertInfo_t* info = b.insertInfo();
  const V w = emit(b.node(INSERT_NODE, info, {}));
  for (size_t i = 0; i < w.size(); i++) printf("%zu: %lld\n", i, static_cast<long long>(w[i]));
}

}  // namespace
