// A binary value handed between the SQL layer and the catalog: a length and
// the address of the bytes.
#pragma once

#include <cstdint>

struct CapBlobData {
  int64_t liBytes;
  char* pcData;
};
static_assert(sizeof(CapBlobData) == 16);
