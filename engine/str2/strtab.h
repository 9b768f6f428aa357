// Collation tables of the string domains.
#pragma once

#include <cstdint>

// Identity except a to z, which map to A to Z (collation 1).
extern const uint8_t strtab3[256];
