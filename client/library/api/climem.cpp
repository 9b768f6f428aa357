// Guarded blocks: [n][guard][data rounded to 8][guard].
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/library/clisupport.h"

namespace {

constexpr uint64_t kGuard = 0xDEADBEEFDEADBEEFull;
constexpr size_t kHead = 16;

size_t rounded(uint64_t n) { return static_cast<size_t>((n + 7) & ~uint64_t{7}); }

uint64_t load(const unsigned char* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void store(unsigned char* at, uint64_t v) { std::memcpy(at, &v, sizeof v); }

}  // namespace

void* CliMemAlloc(int32_t n) {
  if (n < 1) return nullptr;
  // size_t arithmetic: n near 2^31 must not wrap into a small block.
  size_t r = rounded(static_cast<uint64_t>(n));
  size_t total = r + 24;
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  int64_t result = static_cast<int64_t>(reinterpret_cast<intptr_t>(block));
  CliSysTrace(nullptr, block != nullptr, 0, "malloc", &result, "%zu", total);
  if (!block) return nullptr;
  store(block, static_cast<uint64_t>(n));
  store(block + 8, kGuard);
  store(block + kHead + r, kGuard);
  return block + kHead;
}

void CliMemFree(void* p) {
  if (!p) return;
  auto* data = static_cast<unsigned char*>(p);
  unsigned char* block = data - kHead;
  // A damaged block is kept: freeing corrupted heap memory would spread the fault.
  if (load(block + 8) != kGuard) {
    std::fputs("Memory buffer underflow detected!\n", stderr);
    return;
  }
  if (load(data + rounded(load(block))) != kGuard) {
    std::fputs("Memory buffer overflow detected!\n", stderr);
    return;
  }
  CliSysTrace(nullptr, 1, 0, "free", nullptr, "%" PRId64,
              static_cast<int64_t>(reinterpret_cast<intptr_t>(block)));
  std::free(block);
}
