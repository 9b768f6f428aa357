// Recording doubles of what the cost model calls of other layers: the
// remote table's size estimate (its rmtSizeTable entry, which the reset
// installs with costSetRemoteServices) and the background maintenance of a
// join index (xStartBgmj, for the cost model's tests, which link no
// executor). Tests only.
#pragma once

#include <cstdint>
#include <vector>

struct CostNeighbours {
  uint64_t remoteRows = 0;           // what rmtSizeTable answers
  bool remoteFails = false;          // rmtSizeTable raises -1 "remote count failed" instead
  std::vector<int64_t> sizedTables;  // the remote table ids it was asked for
  std::vector<uint64_t> bgmjStarts;  // join indexes xStartBgmj was asked to maintain
};
CostNeighbours& costNeighbours();
// Clears the record and installs the size estimate (the connection entry
// stays the default's).
void costNeighboursReset();
