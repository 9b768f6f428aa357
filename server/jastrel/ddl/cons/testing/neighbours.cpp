// The constraint DDL's neighbours for its tests.
#include "server/jastrel/ddl/cons/testing/neighbours.h"

#include "server/jastrel/exec/rtn.h"

namespace {
ConsNeighbours state;
}  // namespace

ConsNeighbours& consNeighbours() { return state; }
void consNeighboursReset() { state = ConsNeighbours{}; }

int64_t qepEvalChk(envblock* /*env*/, const int64_t* QepId) {
  state.checksRun.push_back(QepId[0]);
  auto it = state.checkResult.find(QepId[0]);
  return it == state.checkResult.end() ? 0 : it->second;
}
