// The SQLSTATEs by name: SQLSTATE_<name> for each state of sqlstates.def,
// the one table of them. Every raise names its state here; the SQLSTATE
// check (server/jastrel/tests/sqlstate_check.py) fails on a state written
// as a literal anywhere else in the server's sources.
#pragma once

#include <cstddef>
#include <iterator>

#define STATE(name, state) inline constexpr char SQLSTATE_##name[6] = state;
#define ENGINE_STATE(name, state) inline constexpr char SQLSTATE_##name[6] = state;
#include "server/jastrel/util/sqlstates.def"

// Every state of the table, for the checks that walk it.
struct sqlstateEntry {
  const char* name;
  const char* state;
  bool engine;  // formed by the relation layer from an engine code
};
inline constexpr sqlstateEntry SQLSTATE_TABLE[] = {
#define STATE(name, state) {#name, state, false},
#define ENGINE_STATE(name, state) {#name, state, true},
#include "server/jastrel/util/sqlstates.def"
};

// Each state is five characters and named once.
static_assert([] {
  auto same = [](const char* a, const char* b) {
    for (int k = 0; k < 6; k++)
      if (a[k] != b[k]) return false;
    return true;
  };
  for (size_t i = 0; i < std::size(SQLSTATE_TABLE); i++) {
    const char* s = SQLSTATE_TABLE[i].state;
    for (int k = 0; k < 5; k++)
      if (!s[k]) return false;
    if (s[5]) return false;
    for (size_t j = 0; j < i; j++)
      if (same(s, SQLSTATE_TABLE[j].state)) return false;
  }
  return true;
}());
