// Deletion of the elements a selection names from a compound vector: the
// selection's runs are deleted one after another, each moved down by what
// went before it (maps are compacted in one pass instead, bmapshape.cpp).
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"

void delete_runs(CVID vec, CVID sel) {
  CTXREG* c = sel->ctxreg;
  ELT deleted = 0;
  POSN start = 0;
  ELT len = 0;
  // Runs are deleted once no further one touches them; past the length
  // nothing is left to delete.
  auto flush = [&] {
    if (len == 0) return true;
    const ELT at = start - deleted;
    if (at > c_length(vec)) return false;
    deletelt(vec, at, len);
    deleted += len;
    return true;
  };
  POSN pos = 0;
  for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    // A gender-0 unit ends in its one; a gender-1 unit holds r - 1 ones
    // from pos, the caller then stands on its closing bit.
    const POSN s = pos;
    const ELT n = r == 1 ? 1 : r - 1;
    if (r > 1) pos += r - 1;
    if (len && s == start + len) {
      len += n;
      continue;
    }
    if (!flush()) {
      len = 0;
      break;
    }
    start = s;
    len = n;
  }
  breg_closeXL(c);
  flush();
}
