// A connection for the options' tests: open or not as told, and what the
// options set on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worksheet/app/wsoptions.h"

class RecordingConnection : public OptionsConnection {
 public:
  bool Verify(bool roundTrip) override;
  int SetQueryTimeout(uint32_t seconds) override;
  int SetAutoCommit(uint32_t on) override;
  bool open = false;
  std::vector<std::string> calls;
};
