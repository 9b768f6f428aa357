// Seams until the grid container lands.
#include <cstring>

#include "worksheet/results/rvstate.h"

namespace rv {
// S41i: the grid container adds a grid per result set; until then nothing.
void AddStatementGrid(ResultView&, const SxStatement&) {}

}  // namespace rv
