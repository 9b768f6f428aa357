#include "loader/kvfdcl/codedata.h"

#include <cstring>

namespace loader {

namespace {

// "o,m" after "PPM": a one-digit order, a comma, the MiB.
bool ParsePpmName(const char* rest, int32_t* order, int32_t* mib) {
  if (rest[0] < '2' || rest[0] > '9' || rest[1] != ',') return false;
  *order = rest[0] - '0';
  const char* p = rest + 2;
  int32_t m = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    m = m * 10 + (*p - '0');
    if (m > 63) return false;
  }
  if (*p || m < 1) return false;
  *mib = m;
  return true;
}

}  // namespace

std::unique_ptr<CAbstractCodec> CreateCodecByName(const char* name, bool rcFirst,
                                                  bool forEncoding, void* memory) {
  std::unique_ptr<CAbstractCodec> codec;
  int32_t order = 0, mib = 0;
  if (!name || !*name) {
    codec = std::make_unique<CPPMD>(3, 10, 0);
  } else if (!strncmp(name, "PPM RC", 6)) {
    codec = std::make_unique<CPPMDRC>(rcFirst ? 1 : 0);
  } else if (!strncmp(name, "PPM", 3) && ParsePpmName(name + 3, &order, &mib)) {
    codec = std::make_unique<CPPMD>(order, mib, 0);
    codec->SetMode(1);
  } else if (!strncmp(name, "RC1", 3)) {
    codec = std::make_unique<CRC>();
  } else {
    PrintError("Undefined coder type");
    return nullptr;
  }
  if (memory)
    codec->InitWithMemory(forEncoding, memory);
  else
    codec->Init(forEncoding);
  return codec;
}

}  // namespace loader
