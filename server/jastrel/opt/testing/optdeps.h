// The dictionary's dependency store for tests linked with the dictionary
// double (dd/testing/ddfake.h), which keeps only the plan generator's list:
// depStoreDep records each row as the store query would write it,
// depRemoveDeps and utlUpdateExecutable count their calls. Tests only.
#pragma once

#include <cstdint>
#include <vector>

struct OptDepRow {
  int64_t qepId;
  char type;
  int64_t objectId;
  bool operator==(const OptDepRow&) const = default;
};
// The rows stored so far, in order.
const std::vector<OptDepRow>& optDepRows();
int64_t optDepRemovals();
void optDepReset();
