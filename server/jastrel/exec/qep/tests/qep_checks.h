// Check plans for the data-change tests: a stored plan of one count leaf
// (opcode 35) whose fetch delivers the count the test set for its plan id
// in its first output; without a count it delivers no row, with -1 it
// raises -77 "check failed".
#pragma once

#include <cstring>
#include <map>

#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/util/except.h"

namespace qep_test {

inline std::map<int64_t, int64_t>& checkCounts() {
  static std::map<int64_t, int64_t> counts;
  return counts;
}
inline std::vector<int64_t>& checksRun() {
  static std::vector<int64_t> runs;
  return runs;
}

inline void checkLeaf(envblock* env, qepSo* so) {
  if (so->sOp != QEPFETCH) return;
  const int64_t id = so->pstHdr->lQepId;
  checksRun().push_back(id);
  auto it = checkCounts().find(id);
  if (it == checkCounts().end()) {
    so->sState = QEP_STATE_NOROW;
    return;
  }
  if (it->second < 0) {
    excHead* rec = excError(env, -77, "check failed");
    excJump(env->exceptions, rec);
  }
  memcpy(so->pcThrmem + so->pstHdr->plstOuts[0].lOffset + 8, &it->second, 8);
  so->sState = QEP_STATE_ROW;
}

// Forgets the counts and runs, and puts the leaf's executor in place
// (qepFakeReset puts the built-in table back).
inline void checkPlansReset() {
  checkCounts().clear();
  checksRun().clear();
  qepSetExecutor(QEP_OP_CDSTAR, checkLeaf);
}

// Registers the check plan id: statistics at 8, the count's slot after them.
inline void registerCheckPlan(int64_t id) {
  QepTestHeader h;
  h.lQepId = id;
  h.lThrSize = 8 + QEP_STATS_SIZE + 16;
  h.outs = {{integerT, 16, 8 + QEP_STATS_SIZE}};
  QepTestBlob b(h);
  QepTestArena arena;
  auto* leaf = static_cast<qepNode*>(arena.alloc(sizeof(qepNode)));
  leaf->sOpcode = QEP_OP_CDSTAR;
  leaf->lStatsOffset = 8;
  leaf->op.pstNcdso = static_cast<qepNcdso*>(arena.alloc(sizeof(qepNcdso)));
  b.node(leaf);
  const char* blob = b.finish();
  qepFakeRegisterPlan(id, blob, b.size(), 'A');
}

}  // namespace qep_test
