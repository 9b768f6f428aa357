// Value slots (the 8-byte null indicator, then the value) of the plans'
// constants and host variables, for the executor's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/util/wdbtype.h"

namespace qep_test {

inline std::string intSlot(bool null, int64_t v) {
  std::string s(16, '\0');
  const int64_t ind = null ? 1 : 0;
  memcpy(s.data(), &ind, 8);
  memcpy(s.data() + 8, &v, 8);
  return s;
}
inline std::string doubleSlot(double v) {
  std::string s(16, '\0');
  memcpy(s.data() + 8, &v, 8);
  return s;
}
// A fixed-length character value, blank-padded.
inline std::string charSlot(int64_t type, const std::string& text) {
  std::string s(static_cast<size_t>(qepValueSlotSize(type)), '\0');
  memset(s.data() + 8, ' ', WdbTypeLength(static_cast<WdbDataType>(type)));
  memcpy(s.data() + 8, text.data(), text.size());
  return s;
}

}  // namespace qep_test
