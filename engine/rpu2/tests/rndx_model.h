// A one-step equality join index over two single-attribute bases, as tests
// across transactions and crashes check it: the bases' values in the test's
// own model, the join they must give, and the rows an index holds.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/rpu2/tests/rel_fixture.h"

struct JoinBase {
  RID rel = 0;
  AID att = 0;
  std::vector<EID> v;  // v[t - 1]; 0 for a deleted tuple or a null
};
using JoinRows = std::vector<std::vector<TID>>;

// The (left, right) tuple pairs of equal values, in order.
inline JoinRows join_model(const JoinBase& a, const JoinBase& b) {
  JoinRows out;
  for (TID s = 1; s <= a.v.size(); s++)
    for (TID t = 1; t <= b.v.size(); t++)
      if (a.v[s - 1] != 0 && a.v[s - 1] == b.v[t - 1]) out.push_back({s, t});
  return out;
}

// The rows index ndx holds in the connection's generation, sorted; none when
// it cannot be packaged.
inline JoinRows index_rows(RID ndx) {
  MTJCOND* c = rel_package_index(ndx);
  if (c == nullptr) return {};
  const AID la = c->rpairs[0]->lndxatt, ra = c->rpairs[0]->rndxatt;
  rel_free_package(c);
  const auto col = [](AID a) { return static_cast<CID>(rel_info_i(0, a, WHAT_ATT_REL_COLS)); };
  const CID lcol = col(la), rcol = col(ra);
  const EID mask = rel_info_i(0, ndx, WHAT_REL_REL_MASKS);
  JoinRows out;
  if (rpu_is_status(mask) || mask == 0 || mask == RPU_UNSET) return out;
  ITERCTX it{};
  for (TID t = rcol_foreach_init(mask, &it); t != 0; t = rcol_foreach_next(&it)) out.push_back({value_or0(col_ent1(lcol, t)), value_or0(col_ent1(rcol, t))});
  std::sort(out.begin(), out.end());
  return out;
}
