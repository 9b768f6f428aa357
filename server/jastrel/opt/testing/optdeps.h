// The dictionary's dependency store for tests linked with the dictionary
// double (dd/testing/ddfake.h), which keeps only the plan generator's list:
// depStoreDep records each row as the store query would write it,
// depRemoveDeps counts its calls, utlUpdateExecutable keeps what it stores. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OptDepRow {
  int64_t qepId;
  char type;
  int64_t objectId;
  bool operator==(const OptDepRow&) const = default;
};
// What utlUpdateExecutable stored, in order: id, bytes, kind, the old blob id passed.
struct OptStoredExecutable {
  int64_t lId;
  std::string blob;
  bool bIsQep;
  int64_t lPrevious;
};
std::vector<OptStoredExecutable>& optStoredExecutables();
// The rows stored so far, in order.
const std::vector<OptDepRow>& optDepRows();
int64_t optDepRemovals();
void optDepReset();
