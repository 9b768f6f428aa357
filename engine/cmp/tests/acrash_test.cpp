// The vector manager's crash rounds with insertions, deletions and moves on
// the tree's compound vectors and maps: after rollback the tree equals the
// model of the last checkpoint.
#include <gtest/gtest.h>

#include "engine/cmp/cmp.h"
#include "engine/vm/tests/vcrash_load.h"
#include "engine/vm/tests/vtree.h"

namespace {

// Makes one random change to the stored tree and the same change to its model node, so that the
// two can be compared after a rollback. It works either on a map child or on the top vector, and
// the element numbers passed to the engine count from 1 while the model's indexes count from 0.
void shift_step(TreeWorker& w, CVID top, Node& tn) {
  // A map child of the top, when there is one, else the top itself.
  std::vector<PELT> maps;
  for (PELT j = 1; j <= tn.kids.size(); j++)
    if (tn.kids[j - 1].type == MAP_TYPE) maps.push_back(j);
  if (!maps.empty() && w.pick(2)) {
    PELT j = maps[w.pick(maps.size())];
    Node& m = tn.kids[j - 1];
    VID kid = vec_get(top, j);
    ELT len = m.vals.size();
    // The bound keeps a map at 3,999 + 50 elements at most by this path.
    if (w.pick(2) && len < 4000) {
      ELT at = 1 + w.pick(len + 1), n = 1 + w.pick(50);
      insertelt(kid, at, n);
      m.vals.insert(m.vals.begin() + static_cast<ptrdiff_t>(at - 1), n, 0);
    } else if (len > 1) {
      ELT at = 1 + w.pick(len), n = 1 + w.pick(len - 1);
      deletelt(kid, at, n);
      // deletelt got the unclamped count and has to stop at the end by itself. With 10 elements,
      // at 8 and n 9, the model erases 3.
      n = std::min<ELT>(n, len - at + 1);
      m.vals.erase(m.vals.begin() + static_cast<ptrdiff_t>(at - 1), m.vals.begin() + static_cast<ptrdiff_t>(at - 1 + n));
    }
    vec_free(kid);
    return;
  }
  ELT len = tn.kids.size();
  switch (w.pick(3)) {
    case 0: {
      ELT at = 1 + w.pick(len + 1), n = 1 + w.pick(3);
      insertelt(top, at, n);
      tn.kids.insert(tn.kids.begin() + static_cast<ptrdiff_t>(at - 1), n, Node{});
      break;
    }
    case 1: {
      // At least 3 elements remain after a deletion (5 less 2), so this step never empties the top
      // and the move below has something to pick from.
      if (len <= 4) break;
      ELT at = 1 + w.pick(len), n = 1 + w.pick(2);
      n = std::min<ELT>(n, len - at + 1);
      deletelt(top, at, n);
      tn.kids.erase(tn.kids.begin() + static_cast<ptrdiff_t>(at - 1), tn.kids.begin() + static_cast<ptrdiff_t>(at - 1 + n));
      break;
    }
    default: {
      ELT n = 1 + w.pick(std::min<ELT>(len, 3));
      ELT se = 1 + w.pick(len - n + 1), de = 1 + w.pick(len - n + 1);
      vec_move_range(top, top, de, se, n);
      // The ranges may overlap, so the model lifts the nodes out, empties the source and then
      // writes the target. Moving 1..3 to 2..4 leaves only element 1 empty.
      std::vector<Node> tmp(tn.kids.begin() + static_cast<ptrdiff_t>(se - 1),
                            tn.kids.begin() + static_cast<ptrdiff_t>(se - 1 + n));
      for (ELT i = 0; i < n; i++) tn.kids[se - 1 + i] = Node{};
      for (ELT i = 0; i < n; i++) tn.kids[de - 1 + i] = std::move(tmp[i]);
      break;
    }
  }
}

class AcrashTest : public VcrashTest {
 protected:
  // The step hook is global, so it is set for these tests and cleared again in TearDown.
  void SetUp() override {
    VcrashTest::SetUp();
    vm_crash_set_step(shift_step);
  }
  void TearDown() override {
    vm_crash_set_step(nullptr);
    VcrashTest::TearDown();
  }
};

TEST_F(AcrashTest, KilledAtRecordWrites) {
  // More than half of the 8 rounds must really end in a kill, or the test would pass without
  // exercising rollback.
  int killed = mm_crash_rounds(dir_.path(), 11, 8, CrashKill::at_write, CrashLoad::upper, &vm_crash_load);
  EXPECT_GT(killed, 4);
}

TEST_F(AcrashTest, KilledBySigkill) {
  int killed = mm_crash_rounds(dir_.path(), 4001, 4, CrashKill::sigkill, CrashLoad::upper, &vm_crash_load);
  EXPECT_GT(killed, 0);
}

}  // namespace
