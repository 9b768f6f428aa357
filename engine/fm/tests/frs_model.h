// Randomized runs of the free-record structure against a model, with a crash
// at a chosen record write and a remount that must find exactly the state of
// the last committed checkpoint.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "engine/fm/tests/fm_fixture.h"

// What a run has seen (in-process runs only).
struct FrsCoverage {
  std::set<UINT> pageflags, ixflags;
  UINT page_loads = 0;       // takes that loaded a stored full page
  UINT page_stores = 0;      // frees that filled a page
  UINT checkpoints = 0;
};

class FrsModel {
 public:
  explicit FrsModel(std::string folder) : folder_(std::move(folder)) {}
  // Random operations from `seed`, `ops` of them, on the mounted database;
  // the checkpoint number continues from `check`. Returns false at the first
  // model violation (message in `why`).
  bool run(uint64_t seed, int ops, UINT check, FrsCoverage* cov);
  // The committed state saved at checkpoint `check` (0: the initial one).
  bool load(UINT check);
  // Saves the mounted database's state as checkpoint `check`'s.
  void save_initial(UINT check);
  // Compares the mounted database with the state of its checkpoint.
  void verify_mounted(UINT check);

  memconfig mc{};
  std::set<RECORD> owned;           // records the user holds
  std::map<RECORD, uint32_t> stamp; // what the user wrote into them
  std::string why;

 private:
  std::string folder_;
};

// Installs the commit hook that saves the committed state into `folder`.
void frs_model_hook(const std::string& folder);

// Rounds of a child running random operations with a crash at a random
// record write (or none), each followed by a remount checked against the
// last committed checkpoint; the next round continues from there.
void frs_crash_rounds(const std::string& db, const std::string& folder, int rounds, int ops, UINT cap,
                      uint64_t seed0);
