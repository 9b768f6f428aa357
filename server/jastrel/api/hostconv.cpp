// Client values into plan input slots: the client's type code and length
// choose a host engine type, and (host, target) a conversion. Values in the
// request's buffers may be unaligned, so every read and write is a memcpy.
#include <cstdint>
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/wdbtype.h"
#include "common/protocol/engrequest.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int64_t kBadLength = -35;
constexpr int64_t kNoConversion = -58;

bool isClass(WdbDataType t, WdbDataType cls) { return TypeType(t) == cls; }
bool isIntegerHost(WdbDataType t) { return t == smallintT || t == integerT || t == unsignedT; }

// An integer host value as the signed 64-bit number it is (a 4-byte client
// integer was widened before): a smallint is 2 bytes, the others 8.
int64_t readInteger(const void* src, WdbDataType t) {
  if (t == smallintT) {
    int16_t s;
    memcpy(&s, src, sizeof s);
    return s;
  }
  int64_t v;
  memcpy(&v, src, sizeof v);
  return v;
}

double readReal(const void* src, WdbDataType t) {
  if (t == floatT) {
    float f;
    memcpy(&f, src, sizeof f);
    return f;
  }
  double d;
  memcpy(&d, src, sizeof d);
  return d;
}

template <class T>
void put(void* dest, T v) {
  memcpy(dest, &v, sizeof v);
}

// Host integers into the numeric targets by the range rules of the table.
int64_t integerInto(int64_t v, WdbDataType host, void* dest, WdbDataType target) {
  // An unsigned host of 2^63 and more reads negative: out of every range.
  switch (target) {
    case unsignedT:
      if (v < 0) return kNoConversion;
      put(dest, static_cast<uint64_t>(v));
      return 0;
    case smallintT:
      if (host == unsignedT ? (v < 0 || v >= 32768) : (v < -32767 || v > 32767)) return kNoConversion;
      put(dest, static_cast<int16_t>(v));
      return 0;
    case integerT:
      if (host == unsignedT && (v < 0 || v > 2147483647)) return kNoConversion;
      put(dest, v);
      return 0;
    case floatT:
      if (host == unsignedT && v < 0) return kNoConversion;
      put(dest, static_cast<float>(v));
      return 0;
    case double_floatT:
      if (host == unsignedT && v < 0) return kNoConversion;
      put(dest, static_cast<double>(v));
      return 0;
    default:
      break;
  }
  if (isClass(target, decimalT) || isClass(target, intervalT)) {
    if (host == unsignedT && v < 0) return kNoConversion;
    uint8_t dec[WDB_DECIMAL_BYTES] = {};
    if (xl64todec(v, target & 0xFFFF, dec) < 0) return kNoConversion;
    memcpy(dest, dec, sizeof dec);
    return 0;
  }
  return kNoConversion;
}

}  // namespace

int64_t utlHostConvertInto(envblock* env, const void* src, uint32_t srcType, void* dest, uint32_t destType) {
  const WdbDataType host = srcType;
  const WdbDataType target = destType;
  if (isIntegerHost(host)) return integerInto(readInteger(src, host), host, dest, target);

  if (host == floatT || host == double_floatT) {
    const double d = readReal(src, host);
    if (target == floatT) return put(dest, static_cast<float>(d)), 0;
    if (target == double_floatT) return put(dest, d), 0;
    return kNoConversion;
  }

  if (isClass(host, decimalT)) {
    const uint8_t* dec = static_cast<const uint8_t*>(src);
    const int64_t len = host & 0xFFFF;
    if (target == double_floatT) {
      double d = 0;
      if (xdectof(dec, len, &d) < 0) return kNoConversion;
      put(dest, d);
      return 0;
    }
    if (isClass(target, decimalT) || isClass(target, intervalT)) {
      // Through text, so that the target's precision and scale round it.
      char text[XDEC_MAXPREC + 8];
      memset(dest, 0, WDB_DECIMAL_BYTES);
      if (xdectos(dec, len, text) < 0 || xstodec(text, target & 0xFFFF, static_cast<uint8_t*>(dest)) < 0)
        return kNoConversion;
      return 0;
    }
    return kNoConversion;
  }

  if ((target == timeT || target == dateT || target == timestampT) &&
      (isClass(host, characterT) || isClass(host, varcharT))) {
    char slot[WDB_SLOT_VALUE + 16] = {};
    if (expBindChar(env, static_cast<const char*>(src), slot, target, host, WdbTypeLength(host)) < 0)
      return kNoConversion;
    memcpy(dest, slot + WDB_SLOT_VALUE, WdbTypeBytes(target));
    return 0;
  }
  return kNoConversion;
}

namespace {

// The values that are not a plain copy: character and binary targets and
// the conversions of the table.
int64_t convertValue(envblock* env, const char* data, int64_t len, WdbDataType host, char* out, WdbDataType target,
                     int64_t network) {
  // A varchar host value carries its own length in front of the data.
  const char* src = data;
  int64_t srclen = len;
  WdbDataType valueType = host;
  const WdbDataType hostClass = TypeType(host);
  if (hostClass == varcharT) {
    if (network) {
      int16_t l;
      memcpy(&l, data, sizeof l);
      srclen = l;
      src = data + sizeof l;
    } else {
      int32_t l;
      memcpy(&l, data, sizeof l);
      srclen = l;
      src = data + sizeof l;
    }
    if (srclen < 0 || srclen > len) return kBadLength;
    valueType = characterT | static_cast<WdbDataType>(srclen);
  }

  const WdbDataType targetClass = TypeType(target);
  switch (targetClass) {
    case binaryT: {
      int64_t blen = srclen;
      const char* bptr = src;
      if (hostClass == binaryT) {
        // A binary value is a length and a pointer whoever sent it: the
        // connection manager turns the sent bytes into that form, so reading
        // the bytes after the length would take the pointer's bytes.
        memcpy(&blen, data, sizeof blen);
        memcpy(&bptr, data + sizeof blen, sizeof bptr);
        if (blen < 0) return kBadLength;
      }
      memcpy(out, &blen, sizeof blen);
      memcpy(out + sizeof blen, &bptr, sizeof bptr);
      return 0;
    }
    case characterT:
    case varcharT:
    case varbinaryT: {
      const int64_t n = WdbTypeLength(target);
      const int64_t kept = srclen < n ? srclen : n;
      if (targetClass != characterT) {
        const int32_t l = static_cast<int32_t>(kept);
        memcpy(out, &l, sizeof l);
        out += sizeof l;
      }
      memcpy(out, src, static_cast<size_t>(kept));
      if (srclen > n && n > 0 && out[n - 1] == ' ') {
        // A cut value must not read as a shorter blank-padded one.
        for (int64_t i = n; i < srclen; i++)
          if (src[i] != ' ') {
            out[n - 1] = src[i];
            break;
          }
      }
      if (targetClass == varbinaryT) return 0;
      int64_t end = kept;
      if (targetClass == characterT) {
        if (kept < n) memset(out + kept, ' ', static_cast<size_t>(n - kept));
        end = n;
      }
      out[end] = 0;
      return 0;
    }
    case decimalT:
    case intervalT: {
      // The slot holds the engine's decimal: the packed number the
      // conversion gives, as text, into it. An interval's number (its
      // months, days or seconds) is read as the decimal of its width.
      uint8_t packed[WDB_DECIMAL_BYTES] = {};
      char text[XDEC_MAXPREC + 8];
      if (hostClass == decimalT && (valueType & 0xFFFF) == (target & 0xFFFF)) {
        // Of the target's own precision and scale: nothing to round, and
        // the text of a packed value reads back as the same text.
        if (xdectos(reinterpret_cast<const uint8_t*>(src), target & 0xFFFF, text) < 0) return kNoConversion;
      } else if (utlHostConvertInto(env, src, valueType, packed, target) < 0 ||
                 xdectos(packed, target & 0xFFFF, text) < 0) {
        return kNoConversion;
      }
      utlNVal2Ql(env, targetClass == intervalT ? decimalT | (target & 0xFFFF) : target, out - WDB_SLOT_VALUE, text, 0);
      return 0;
    }
    default:
      return utlHostConvertInto(env, src, valueType, out, target) < 0 ? kNoConversion : 0;
  }
}

}  // namespace

int64_t utlConvertHost(envblock* env, const sqlvar* var, char* dest, WdbDataType target, int64_t network) {
  int64_t len = var->sqllen;
  const char* data = var->sqldata;
  int64_t widened = 0;
  // The host engine type of the client's code: the fixed types here (a
  // 4-byte integer widened, a 4-byte double a real), the others by their
  // length through the bridge's table, which refuses unknown codes.
  WdbDataType host;
  switch (var->sqltype) {
    case 1: host = smallintT; break;
    case 2:
      // A NULL may come without its bytes (the indicator alone says it).
      if (len == 4 && data) {
        int32_t narrow;
        memcpy(&narrow, data, sizeof narrow);
        widened = narrow;
        data = reinterpret_cast<const char*>(&widened);
        len = 8;
      }
      host = integerT;
      break;
    case 3: host = len == 4 ? floatT : double_floatT; break;
    case 4: host = dateT; break;
    case 7: host = timeT; break;
    case 11: host = timestampT; break;
    case 15: host = floatT; break;
    case 21: host = unsignedT; break;
    default:
      host = utlUserToEngType(env, var->sqltype, len);
      if (env->error) return -env->error;
      break;
  }

  int16_t ind = 0;
  if (var->sqlind) memcpy(&ind, var->sqlind, sizeof ind);
  const NULLFLG flag = ind < 0 ? ~NULLFLG{0} : 0;
  memcpy(dest, &flag, sizeof flag);
  if (flag) return 0;
  if (len < 0) return kBadLength;
  // A fixed type is read whole: an entry shorter than its value would be
  // read past its end.
  if (WdbTypeClass(host) == 0 && len < WdbFixedSize(host)) return kBadLength;
  char* out = dest + WDB_SLOT_VALUE;

  if (host == target && WdbTypeClass(host) == 0) {
    // Fixed sizes, each a constant copy.
    switch (WdbFixedSize(host)) {
      case 2: memcpy(out, data, 2); return 0;
      case 3: memcpy(out, data, 3); return 0;
      case 4: memcpy(out, data, 4); return 0;
      case 6: memcpy(out, data, 6); return 0;
      case 8: memcpy(out, data, 8); return 0;
      case 12: memcpy(out, data, 12); return 0;
      default: memcpy(out, data, WdbFixedSize(host)); return 0;
    }
  }

  return convertValue(env, data, len, host, out, target, network);
}
