// A stored plan for the routine layer's tests: a count-of-rows leaf, under
// a result-row root when the plan is a query, with the given input and
// output descriptors and thread memory size. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"

inline std::string psmPlanBlob(int64_t id, int64_t root, int64_t thrSize, const std::vector<qepInt>& ins,
                               const std::vector<qepInt>& outs) {
  constexpr int64_t kStats = 8;
  QepTestHeader h;
  h.lQepId = id;
  h.lThrSize = thrSize;
  h.ins = ins;
  h.outs = outs;
  QepTestBlob b(h);
  const int64_t at = b.nextOffset();
  if (root == QEP_OP_N2QL) b.words({QEP_OP_N2QL, kStats, 0, 0, at + 7 * 8, 0, 0});
  b.words({QEP_OP_CDSTAR, kStats, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  char* p = b.finish();
  return std::string(p, static_cast<size_t>(b.size()));
}
