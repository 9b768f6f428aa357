// The compressed column files: what the column load engine and the loader
// driver call. The I/O classes (io/vio.h) and the key context (kvfcrypt.h)
// stay inside the component.
#pragma once

#include <stdint.h>

#include "loader/base/base.h"

namespace loader {

// The user's encryption key for one load or import. Never printed; key
// contexts wipe their copy when they drop it.
struct KVF_KEY {
  uint8_t key[32];  // a 128-bit key uses the first 16 bytes, a 192-bit key 24
  uint32_t bits;    // 128, 192 or 256; 0: no key
  uint32_t level;   // stored in the key word's upper 16 bits
};

}  // namespace loader
