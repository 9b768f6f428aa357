// The metadata of a new database, made at its first mount, and the check of
// that layout. Columns 1 to 110 are made in id order: attribute a's column
// is a (its first-generation column for a per-generation attribute), the
// tuple-use selection of relation r is r + 86 and its mask r + 98. The
// per-generation columns of attributes not always there are removed again,
// so the first generation names none for them.
#include "engine/rpu2/rpuint.h"
#include <cstdio>

namespace {

ARG layout_etype(CID c) { return c <= RPU_NSYSATTS ? rel_att_etype(c) : RPU_ETYPE_SEL; }

// A per-generation attribute whose first generation has no column.
bool absent_in_first(AID a) { return rel_sysatt_otype(a) != 1 && !rel_in_readonly(a); }

struct Fact {
  CID col;
  TID tup;
  EID val;
};

// Every fixed value, as (column, tuple, value).
template <class F>
void for_each_fact(F f) {
  f(Fact{STATE_REL_ATT, 1, RPU_FORMAT_MAJOR});
  f(Fact{STATE_REL_ATT, 2, RPU_FORMAT_MINOR});
  f(Fact{GEN_REL_SEEDCOLS, RPU_FIRST_GEN, ATT_REL_COLS});
  f(Fact{GEN_REL_OTYPES, RPU_FIRST_GEN, OT_PUBLIC});
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (rel_in_readonly(a)) f(Fact{ATT_REL_COLS, a, a});
    f(Fact{ATT_REL_RELS, a, rel_sysatt_rel(a)});
    f(Fact{ATT_REL_OTYPES, a, rel_sysatt_otype(a)});
  }
  for (RID r = 1; r <= RPU_NSYSRELS; r++) {
    f(Fact{REL_REL_TUSCS, r, rel_tusc_col(r)});
    f(Fact{REL_REL_OTYPES, r, rel_sysrel_otype(r)});
    f(Fact{REL_REL_MASKS, r, rel_mask_col(r)});
  }
}

// Rows in use (tuple-use) and visible (mask) of each relation that holds any.
struct Range {
  RID rel;
  TID tusc_last;
  TID mask_last;
};
constexpr Range kRanges[] = {
    {GEN_REL, 1, 1},
    {REL_REL, RPU_RESERVED_RELS, RPU_NSYSRELS},
    {ATT_REL, RPU_RESERVED_ATTS, RPU_NSYSATTS},
};

TID range_last(CID col) {
  for (const Range& r : kRanges) {
    if (col == rel_tusc_col(r.rel)) return r.tusc_last;
    if (col == rel_mask_col(r.rel)) return r.mask_last;
  }
  return 0;
}

}  // namespace

int rel_make_layout() {
  for (CID c = 1; c <= RPU_LAYOUT_LAST; c++)
    if (rcol_create(1, layout_etype(c)) != c) return -1;
  for (AID a = 1; a <= RPU_NSYSATTS; a++)
    if (absent_in_first(a)) col_remove(a);
  for (CID c = RPU_NSYSATTS + 1; c <= RPU_LAYOUT_LAST; c++)
    if (TID last = range_last(c)) rcol_mask(c, 1, last);
  for_each_fact([](const Fact& f) { rcol_ass1(f.col, f.tup, f.val); });
  return 0;
}

int rel_layout_check() {
  bool ok = true;
  // The ids of the columns removed again are free for any later column.
  for (CID c = 1; c <= RPU_LAYOUT_LAST; c++)
    if (!(c <= RPU_NSYSATTS && absent_in_first(c)) && (rcol_info(c, 50) != layout_etype(c) || rcol_info(c, 33) != 1))
      ok = false;
  for_each_fact([&ok](const Fact& f) {
    if (rcol_ent1(f.col, f.tup) != f.val) ok = false;
  });
  for (AID a = 1; a <= RPU_NSYSATTS; a++)
    if (!rel_in_readonly(a) && rcol_ent1(ATT_REL_COLS, a) != 0) ok = false;
  for (CID c = RPU_NSYSATTS + 1; c <= RPU_LAYOUT_LAST; c++) {
    const TID last = range_last(c);
    const EID n = rcol_info(c, 39);
    if (n != last) ok = false;
    if (last != 0 && (rcol_info(c, 40) != 1 || rcol_info(c, 41) != last)) ok = false;
  }
  return ok ? 0 : -1;
}
