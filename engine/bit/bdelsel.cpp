// Deletion of the elements a selection names from a compound vector: the
// selection's runs are deleted as if one after another, each moved down by
// what went before it, the runs inside one block together (maps are
// compacted in one pass instead, bmapshape.cpp).
#include <atomic>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"

namespace {

std::atomic<bool> one_by_one{false};

}  // namespace

bool delete_runs_one_by_one_set(bool on) { return one_by_one.exchange(on, std::memory_order_relaxed); }

void delete_runs(CVID vec, CVID sel) {
  CTXREG* c = sel->ctxreg;
  std::vector<ELT> at, lens;
  POSN pos = 0;
  for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    // A gender-0 unit ends in its one; a gender-1 unit holds r - 1 ones
    // from pos, the caller then stands on its closing bit.
    const POSN s = pos;
    const ELT n = r == 1 ? 1 : r - 1;
    if (r > 1) pos += r - 1;
    if (!at.empty() && s == at.back() + lens.back()) {
      lens.back() += n;
      continue;
    }
    at.push_back(s);
    lens.push_back(n);
  }
  breg_closeXL(c);
  if (!one_by_one.load(std::memory_order_relaxed)) {
    deletelt_runs(vec, at.data(), lens.data(), at.size());
    return;
  }
  // Past the length nothing is left to delete.
  ELT deleted = 0;
  for (size_t i = 0; i < at.size(); i++) {
    if (at[i] - deleted > c_length(vec)) break;
    deletelt(vec, at[i] - deleted, lens[i]);
    deleted += lens[i];
  }
}
