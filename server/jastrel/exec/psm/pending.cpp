// Placeholders until their layers land.
#include "server/jastrel/exec/psm/pending.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/math/cnum.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

[[noreturn]] void raise(envblock* env, int64_t code, const char* message) {
  excJump(env->exceptions, excRunErr(env, code, nullptr, message));
  excTerminate(nullptr, nullptr);
}

void put_text(char* dest, WdbDataType t, const char* text, size_t n) {
  const size_t m = WdbTypeLength(t);
  const size_t k = n < m ? n : m;
  rtnPutWord(dest, 0);
  char* v = dest + 8;
  if (TypeType(t) == varcharT) {
    const auto len = static_cast<uint32_t>(k);
    const unsigned char le[4] = {static_cast<unsigned char>(len), static_cast<unsigned char>(len >> 8),
                                 static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 24)};
    memcpy(v, le, 4);
    v += 4;
    memcpy(v, text, k);
    v[k] = '\0';
    return;
  }
  memcpy(v, text, k);
  memset(v + k, ' ', m - k);
  v[m] = '\0';
}

void put_int(envblock* env, char* dest, WdbDataType t, int64_t x) {
  rtnPutWord(dest, 0);
  char* v = dest + 8;
  switch (TypeType(t)) {
    case smallintT: {
      if (x > 32767 || x < -32767) raise(env, -439, "numeric overflow");
      const auto s = static_cast<int16_t>(x);
      memcpy(v, &s, sizeof s);
      return;
    }
    case integerT:
      rtnPutWord(v, x);
      return;
    case unsignedT:
      if (x < 0) raise(env, -439, "numeric overflow");
      rtnPutWord(v, x);
      return;
    case floatT: {
      const auto f = static_cast<float>(x);
      memcpy(v, &f, sizeof f);
      return;
    }
    case double_floatT: {
      const auto d = static_cast<double>(x);
      memcpy(v, &d, sizeof d);
      return;
    }
    case decimalT: {
      CNUM n[XCNUM_LEN + 8] = {};
      CNUM r[XCNUM_LEN + 8] = {};
      const int prec = static_cast<int>(WdbTypePrecision(t));
      const int width = prec ? prec : 26;
      const int scale = prec ? static_cast<int>(WdbTypeScale(t)) : 0;
      if (slb2ctml(n, x) != 0 || (cround(r, n, width, scale) & ~MS_CUT) != 0) raise(env, -439, "numeric overflow");
      memcpy(v, r, CNUM_LEN);
      return;
    }
    default: {
      char text[24];
      const int len = snprintf(text, sizeof text, "%" PRId64, x);
      put_text(dest, t, text, static_cast<size_t>(len));
      return;
    }
  }
}

}  // namespace

// S17b: utlConvertInto takes this one's place.
void rtnConvertSlot(envblock* env, const char* pcOld, int64_t lOldType, char* pcDest, int64_t lNewType) {
  const auto from = static_cast<WdbDataType>(lOldType);
  const auto to = static_cast<WdbDataType>(lNewType);
  XASSERT(rtnDiagTargetType(lNewType));
  if (from == integerT) return put_int(env, pcDest, to, rtnGetWord(pcOld + 8));
  XASSERT(TypeType(from) == characterT);
  const char* text = pcOld + 8;
  const size_t n = WdbTypeLength(from);
  if (TypeType(to) == characterT || TypeType(to) == varcharT) return put_text(pcDest, to, text, n);
  // A number from a text: the whole text must be one.
  const std::string s(text, n);
  char* end = nullptr;
  errno = 0;
  const long long x = strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno == ERANGE) raise(env, -435, "invalid number");
  put_int(env, pcDest, to, static_cast<int64_t>(x));
}
