/*
 * Answers check runs in tests from one shared state: the reset empties it and installs the evalChk
 * hook, which records the plan and looks up its result.
 */
#include "server/jastrel/ddl/cons/testing/neighbours.h"

#include "server/jastrel/dd/testing/neighbours.h"

namespace {

ConsNeighbours state;

}  // namespace

ConsNeighbours& consNeighbours() { return state; }

// After ddNeighboursReset, which clears the dictionary neighbours' hook.
void consNeighboursReset() {
  state = ConsNeighbours{};
  ddNeighbours().evalChk = [](envblock*, const int64_t* QepId) -> int64_t {
    state.checksRun.push_back(QepId[0]);
    auto it = state.checkResult.find(QepId[0]);
    return it == state.checkResult.end() ? 0 : it->second;
  };
}
