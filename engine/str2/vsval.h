// A value of a value store as its readers see it: bytes and their length.
#pragma once

#include <cstdint>

struct VSVAL {
  const uint8_t* ptr;  // first byte of the value
  uint32_t len;        // length in bytes
};
