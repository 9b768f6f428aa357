// The unique read set over the fake engine and the fake dictionary: which
// key columns reach al_rel_readset, and that nothing stays pinned.
#include <gtest/gtest.h>

#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/riem/riem.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace {

constexpr int64_t kTab = 300, kLoc = 7;

class ReadSet : public bridge_test::Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    ddFakeInit(&env_);
    user_.lIsoLevel = 1001;  // read-set registration starts a transaction
    x_dbdesc[0].LocId = kLoc;
    env_.curdb = 0;
    // Columns 1 to 3 of the table hold attributes 501 to 503; column 2 of
    // another location must not be found.
    for (int64_t n = 1; n <= 3; n++)
      ddFakeAddTypedColumn(&env_, kTab, kLoc, ("C" + std::to_string(n)).c_str(), integerT, 1, 500 + n, 3);
    ddFakeAddTypedColumn(&env_, kTab, kLoc + 1, "OTHER", integerT, 1, 999, 3);
  }
  void TearDown() override {
    ddFakeReset(&env_);
    Bridge::TearDown();
  }
  // The attributes recorded, each checked to ask for all tuples.
  std::vector<uint64_t> recorded() {
    std::vector<uint64_t> out;
    for (const FakeCall& c : fakeCalls()) {
      if (c.name != "rel_readset") continue;
      EXPECT_EQ(c.args.at(1), 0u);
      EXPECT_EQ(c.args.at(2), 118u);
      out.push_back(c.args.at(0));
    }
    return out;
  }
};

TEST_F(ReadSet, RecordsTheFlaggedKeysColumnsOrColumnOneWithoutKeys) {
  qepColDesc one[1] = {};
  one[0].sColId = 3;
  qepColDesc two[2] = {};
  two[0].sColId = 2;
  two[1].sColId = 1;
  qepColDesc gone[1] = {};
  gone[0].sColId = 9;  // not a column of the table
  struct Case {
    const char* what;
    std::vector<qepUniqDesc> keys;
    std::vector<uint64_t> recorded;
  };
  const Case cases[] = {
      {"no descriptor: column 1", {}, {501}},
      {"no descriptor flagged", {{0, 1, 0, 1, one}, {0x7, 2, 0, 2, two}}, {}},
      {"a key of two columns, in key order", {{0x8, 1, 0, 2, two}}, {502, 501}},
      {"only the flagged one of two", {{0, 1, 0, 2, two}, {0x8, 2, 0, 1, one}}, {503}},
      {"an unknown column is attribute 0", {{0x8, 1, 0, 1, gone}}, {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fakeReset();
    const bridge_test::Raised r = run([&] {
      ucReadSet(&env_, kTab, static_cast<int64_t>(k.keys.size()), k.keys.data());
    });
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(recorded(), k.recorded);
    EXPECT_EQ(ddFakePins(), 0);
  }
}

}  // namespace
