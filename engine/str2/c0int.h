// Internals shared by the trie's units.
#pragma once

#include <cstdint>

#include "engine/str2/c0trie.h"

namespace c0int {

// The collation's weight table, null for raw bytes.
const uint8_t* coltab(UINT ctn);
// The 1-based place of x's highest set bit from the top of the byte.
UINT first_one(uint8_t x);

// Steps the key walk past its current 1-bit.
inline void step_key(OKEY* key) {
  if (key->key_bit != C0_NOBIT) c0_init_key(key, key->key_bit + 1);
}

}  // namespace c0int
