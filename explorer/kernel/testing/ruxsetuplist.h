// A scripted list of data source records in place of the setup library's
// list entries, for the life of the object (one at a time).
#pragma once

#include <string>
#include <vector>

namespace ruxtest {

class SetupList {
 public:
  SetupList();
  ~SetupList();
  SetupList(const SetupList&) = delete;
  SetupList& operator=(const SetupList&) = delete;

  // The records the next refresh reads; `available` false: no list at all.
  std::vector<std::u16string> records;
  bool available = true;
  // Lists opened and freed so far.
  int opened = 0, freed = 0;
};

}  // namespace ruxtest
