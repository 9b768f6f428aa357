// Reading the compacted tree: words of a node and its relative links.
#pragma once

#include <cstdint>

using XLONG = int64_t;

namespace opt {

inline XLONG* words(void* p) { return static_cast<XLONG*>(p); }
inline XLONG word(const void* p, XLONG w) { return static_cast<const XLONG*>(p)[w]; }
// Target of a relative link word (an offset from the holding node), or null.
inline char* linked(const void* node, XLONG w) {
  const XLONG rp = static_cast<const XLONG*>(node)[w];
  return rp ? const_cast<char*>(static_cast<const char*>(node)) + rp : nullptr;
}

}  // namespace opt
