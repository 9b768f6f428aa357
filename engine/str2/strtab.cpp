// Collation tables of the string domains.
#include "engine/str2/strtab.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<uint8_t, 256> upper_ascii() {
  std::array<uint8_t, 256> t{};
  // Bytes from 128 up keep their value, accented letters included; 'a' (97) becomes 65.
  for (int i = 0; i < 256; i++) t[(std::size_t)i] = (uint8_t)(i >= 'a' && i <= 'z' ? i - 32 : i);
  return t;
}

// Being constexpr, it lets strtab3 be filled before any dynamic initializer runs.
constexpr std::array<uint8_t, 256> tab3 = upper_ascii();

}  // namespace

// R(i) yields eight entries, so 32 uses in steps of 8 fill all 256.
const uint8_t strtab3[256] = {
#define R(i) tab3[i], tab3[i + 1], tab3[i + 2], tab3[i + 3], tab3[i + 4], tab3[i + 5], tab3[i + 6], tab3[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
};
