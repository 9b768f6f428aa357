// String operations on values: the packed phonetic code.
#include "engine/str2/scheck.h"

uint32_t str_encode(const VSVAL* val) {
  char code[STR_CODE_LEN];
  str_encode1(code, nullptr, val);
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    uint8_t c = (uint8_t)code[i];
    if (!c) break;
    v |= (uint32_t)(c == '0' ? 'Q' : c) << (24 - 8 * i);
  }
  return v;
}
