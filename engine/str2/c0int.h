// Internals shared by the trie's units.
#pragma once

#include <cstdint>

#include "engine/str2/c0trie.h"

namespace c0int {

// The collation's weight table, null for raw bytes.
const uint8_t* coltab(UINT ctn);

// The first 1-bit of the collated key at or after bit_pos (1-based),
// C0_NOBIT if none; reads eight key bytes at a time, none past the end.
UINT next_one(const OKEY* key, const uint8_t* ct, uint64_t bit_pos);

// Steps the key walk past its current 1-bit (key_word is left as it was).
inline void step_key(OKEY* key) {
  if (key->key_bit == C0_NOBIT) return;
  const UINT b = next_one(key, coltab(key->collation), uint64_t{key->key_bit} + 1);
  key->key_bit = b;
  key->key_bit_offset = b == C0_NOBIT ? 0xFFFFFFFE : int64_t{b} - 1;
}

}  // namespace c0int
