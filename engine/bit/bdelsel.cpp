// Deletion of the elements a selection names from a compound vector: the
// selection's runs, read a batch at a time, are deleted as if one after
// another, each moved down by what went before it, the runs inside one
// block together (maps are compacted in one pass instead, bmapshape.cpp).
#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"

namespace {

std::atomic<bool> one_by_one{false};
std::atomic<bool> one_pass{true};

}  // namespace

bool delete_runs_one_by_one_set(bool on) { return one_by_one.exchange(on, std::memory_order_relaxed); }
bool delete_runs_one_pass_set(bool on) { return one_pass.exchange(on, std::memory_order_relaxed); }

void delete_runs(CVID vec, CVID sel) {
  CTXREG* c = sel->ctxreg;
  std::vector<ELT> at, lens;
  POSN pos = 0;
  auto add = [&](POSN s, ELT n) {
    // A run may go on in the next unit or batch.
    if (!at.empty() && s == at.back() + lens.back()) {
      lens.back() += n;
      return;
    }
    at.push_back(s);
    lens.push_back(n);
  };
  if (one_pass.load(std::memory_order_relaxed)) {
    // As many runs as ones at most: room made once, not by doublings that
    // copy and fault in the lists again and again.
    const size_t room = static_cast<size_t>(std::min<BITS>(bit_onesXL(sel), BITS{1} << 20));
    at.reserve(room);
    lens.reserve(room);
    OnesRun got[512];
    breg_openrunsXL(c, &pos);
    for (UINT k; (k = breg_runsXL(c, &pos, got, 512)) != 0;)
      for (UINT i = 0; i < k; i++) add(got[i].first, got[i].count);
  } else {
    for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
      // A gender-0 unit ends in its one; a gender-1 unit holds r - 1 ones
      // from pos, the caller then stands on its closing bit.
      const POSN s = pos;
      if (r > 1) pos += r - 1;
      add(s, r == 1 ? 1 : r - 1);
    }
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
