// A word cursor over a test's text, its output buffer of outlen + 1 bytes
// followed by a guard area that no call may touch.
#pragma once

#include <cstring>
#include <string>

#include "engine/tpu/eword.h"

constexpr size_t CURSOR_GUARD = 32;
constexpr uint8_t GUARD_BYTE = 0xEE;

struct Cursor {
  uint8_t buf[TXT_OUTLEN + 1 + CURSOR_GUARD];
  CP_WORD cw;
  Cursor(const std::string& text, bool wild = false)
      : cw(word_cursor(reinterpret_cast<const uint8_t*>(text.data()), text.size(), buf, wild)) {
    std::memset(buf, GUARD_BYTE, sizeof buf);
  }
  std::string word(uint32_t n) const { return std::string(reinterpret_cast<const char*>(buf), n); }
  bool guard_intact() const {
    for (size_t k = TXT_OUTLEN + 1; k < sizeof buf; k++)
      if (buf[k] != GUARD_BYTE) return false;
    return true;
  }
};
