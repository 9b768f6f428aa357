// Stored expression trees for the executor's tests.
#pragma once

#include <cstring>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/node_builder.h"

namespace qep_test {

// The tree of 1 + 2 (an integer) as one contiguous run of words in the
// kit's data segment; its header's offset.
inline int64_t onePlusTwo(envblock* env, QepKit& kit) {
  NodeBuilder b(env, 4096);
  auto pcon = [&](int64_t v) {
    XLONG* k = b.node(semPCON, semPconSize(integerT) / 8 + 1);
    k[semPCON_type] = integerT;
    memcpy(k + semPCON_value, &v, 8);
    return k;
  };
  XLONG* one = pcon(1);
  XLONG* two = pcon(2);
  XLONG* f = b.node(semBINARY_FUNC, 6);
  f[0] = 51;
  b.link(f, 1, one);
  b.link(f, 2, two);
  f[semBINARY_FUNC_origType1] = decimalT | (40 << 8) | 10;
  XLONG* h = b.node(semPSM_EXPR);
  h[semPSM_EXPR_dataType] = integerT;
  b.link(h, semPSM_EXPR_rpExpr, f);
  const char* lo = reinterpret_cast<const char*>(one);
  const char* hi = reinterpret_cast<const char*>(h) + 8 * 16;
  const int64_t at = kit.data(lo, hi - lo);
  return at + (reinterpret_cast<const char*>(h) - lo);
}

}  // namespace qep_test
