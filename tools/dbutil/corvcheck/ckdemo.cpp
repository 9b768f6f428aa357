// A small database made by the page manager: the demonstration that
// scripts/run checks, and the clean database of the checker's tests.
#include <cstring>

#include "engine/mm/mm.h"
#include "engine/mm/mmblock.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

namespace {

// A vector of n elements of `esz` bytes, left unpinned; its register keeps
// the address.
VMREG make_vector(VTYPE type, UINT esz, UINT n) {
  VMREG r{};
  r.vtype = type;
  r.eltsiz = esz;
  r.physlen = n;
  r.otype = ATOMIC_TYPE;
  r.vflag = ZERO_VFLAG;
  newblk(&r, (esz == 8 ? 8 : 4) + esz * n);
  return r;
}

UBINT child_of(const VMREG& r) { return (UBINT{1} << 63) | (UBINT{r.vframe} << 32) | r.voffs; }

}  // namespace

void ck_demo_fill(std::vector<CkDemoVector>& made) {
  // The root comes first, so it takes a new frame's first block: frame 2,
  // offset 0, where the checker's vector report starts.
  VMREG root = make_vector(CMPND_TYPE, 8, 3);
  VMREG map = make_vector(MAP_TYPE, 4, 100);
  VMREG bytes = make_vector(BYTE_TYPE, 1, 1000);
  VMREG inner = make_vector(CMPND_TYPE, 8, 2);
  VMREG bits = make_vector(BIT_TYPE, 1, 64);
  VMREG big = make_vector(MAP_TYPE, 8, 40000);  // 320 KiB: a frame of its own
  for (PELT e = 1; e <= 100; e++) putpelt(&map, e, e * 3);
  putpelt(&root, 1, child_of(map));
  putpelt(&root, 2, child_of(bytes));
  putpelt(&root, 3, child_of(inner));
  putpelt(&inner, 1, child_of(bits));
  putpelt(&inner, 2, child_of(big));
  for (VMREG* r : {&root, &map, &bytes, &inner, &bits, &big}) {
    made.push_back({r->vframe, r->voffs, r->vtype, r->eltsiz, r->physlen});
    freeaddr(r);
  }
}
