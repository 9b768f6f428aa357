// A manager's table in the test's own process over a site, for the tests
// that start engines without the program: the section read, the files
// open (trace mask 255), slots set up by hand.
#pragma once

#include <string>

#include "skarvel/tests/harness/skarvel_harness.h"

namespace skh {

class EngineTable {
 public:
  // `mainLines` go into [SKARVEL TEST]; classes `classes` (each with one
  // engine on the local node).
  // `connectionLines` go into the engines' connection section.
  EngineTable(Site& site, const std::string& mainLines = "", const std::string& classes = "Q",
              const std::string& connectionLines = "");
  ~EngineTable();  // stops every engine child, closes and frees
  // Sets up slot `n` of class `cls` on the local node with `port`.
  void slot(int n, int port, int cls = 0);
  std::string trace() const;
  std::string log() const;
  // Waits until no engine child is left.
  bool waitNoChildren(int seconds = 20) const;
  bool ok() const { return ok_; }

 private:
  Site& site_;
  bool ok_ = false;
};

}  // namespace skh
