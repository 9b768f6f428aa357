// Text encodings: UTF-8 and UTF-16 by our own code, the locale's codeset
// through iconv. Linux has no separate OEM or console code page: kinds 4 and 5
// are the locale's codeset like kind 2.
#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

// Kind numbers as callers pass them. After CliResolveEncoding, kCodeset stands only for a codeset
// that is not UTF-8, so only that case needs iconv.
constexpr int32_t kUtf8 = 1;
constexpr int32_t kCodeset = 2;
constexpr int32_t kUtf16 = 3;

// One iconv descriptor for the length of a call.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure with -1, not with null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts all of in; false on a character that cannot be converted or
  // is incomplete (errno tells which).
  bool run(const char* in, size_t inLen, char* out, size_t outSize, size_t* produced) {
    // Puts the descriptor back into its initial state. decodeCodeset runs it again after
    // incomplete input, and state left from one try would spoil the next.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = inLen, ol = outSize;
    size_t rc = iconv(cd_, &ip, &il, &op, &ol);
    *produced = outSize - ol;
    return rc != static_cast<size_t>(-1) && il == 0;
  }

 private:
  iconv_t cd_;
};

// The byte order is fixed to match the "UTF-32LE" name given to iconv, whatever the order of the
// machine.
void putUtf32(char* at, int32_t cp) {
  auto u = static_cast<uint32_t>(cp);
  at[0] = static_cast<char>(u & 0xFF);
  at[1] = static_cast<char>((u >> 8) & 0xFF);
  at[2] = static_cast<char>((u >> 16) & 0xFF);
  at[3] = static_cast<char>((u >> 24) & 0xFF);
}

int32_t getUtf32(const char* at) {
  auto b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

// Returns the code point, 0 at a zero byte, or -1 for malformed input. The position moves only on
// success. E2 82 AC gives 2, then 0x82, then 0x20AC.
int32_t decodeUtf8(const unsigned char* s, int32_t count, int32_t* position) {
  int32_t p = *position;
  uint32_t lead = s[p];
  if (lead < 0x80) {
    if (lead == 0) return 0;
    *position = p + 1;
    return static_cast<int32_t>(lead);
  }
  int32_t extra;
  // min is the smallest value that needs this length. C0 AF decodes to 0x2F, which is below 0x80
  // and so refused.
  uint32_t cp, min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // The sequence must lie inside count before its bytes are read; a character cut off at the end
  // counts as malformed.
  if (count - p - 1 < extra) return -1;
  for (int32_t i = 1; i <= extra; ++i) {
    uint32_t b = s[p + i];
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates would let a quote or slash hide behind a
  // byte-level check.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *position = p + 1 + extra;
  return static_cast<int32_t>(cp);
}

int32_t decodeUtf16(const unsigned char* s, int32_t count, int32_t* position) {
  int32_t p = *position;
  // A single byte left over is taken as the end of the text, not as an error.
  if (count - p < 2) return 0;
  uint32_t u = s[p] | (s[p + 1] << 8);
  if (u == 0) return 0;
  // A low surrogate may only follow a high one.
  if (u >= 0xDC00 && u <= 0xDFFF) return -1;
  if (u < 0xD800 || u > 0xDBFF) {
    *position = p + 2;
    return static_cast<int32_t>(u);
  }
  if (count - p < 4) return -1;
  uint32_t low = s[p + 2] | (s[p + 3] << 8);
  if (low < 0xDC00 || low > 0xDFFF) return -1;
  *position = p + 4;
  // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  return static_cast<int32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
}

// The length of a character in the codeset is not known beforehand, so this tries 1 byte, then 2,
// up to 8, until iconv accepts the bytes as complete.
int32_t decodeCodeset(const unsigned char* s, int32_t count, int32_t* position) {
  int32_t p = *position;
  if (s[p] == 0) return 0;
  Iconv cv("UTF-32LE", CliCurrentCodeset());
  if (!cv.ok()) return -1;
  char out[16];
  for (int32_t len = 1; len <= 8 && p + len <= count; ++len) {
    size_t produced = 0;
    if (cv.run(reinterpret_cast<const char*>(s + p), static_cast<size_t>(len), out, sizeof out,
               &produced)) {
      // Exactly one code point is expected; bytes that yield none or several are refused.
      if (produced != 4) return -1;
      *position = p + len;
      return getUtf32(out);
    }
    // errno must still be the one iconv set, so no other call may come between run and this test.
    if (errno != EINVAL) return -1;  // EINVAL: incomplete, take one more byte
  }
  return -1;
}

// Bytes of one code point in the kind, or -1; writes them to out (room 16).
int32_t encodeToBytes(int32_t kind, int32_t cp, char* out) {
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  auto u = static_cast<uint32_t>(cp);
  if (kind == kUtf8) {
    if (u < 0x80) {
      out[0] = static_cast<char>(u);
      return 1;
    }
    if (u < 0x800) {
      out[0] = static_cast<char>(0xC0 | (u >> 6));
      out[1] = static_cast<char>(0x80 | (u & 0x3F));
      return 2;
    }
    if (u < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (u >> 12));
      out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (u & 0x3F));
      return 3;
    }
    out[0] = static_cast<char>(0xF0 | (u >> 18));
    out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (u & 0x3F));
    return 4;
  }
  if (kind == kUtf16) {
    if (u < 0x10000) {
      out[0] = static_cast<char>(u & 0xFF);
      out[1] = static_cast<char>(u >> 8);
      return 2;
    }
    // The reverse of decodeUtf16: 0x1F600 leaves v = 0xF600, whose upper bits 0x3D give D83D and
    // lower bits 0x200 give DE00.
    uint32_t v = u - 0x10000;
    uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
    out[0] = static_cast<char>(hi & 0xFF);
    out[1] = static_cast<char>(hi >> 8);
    out[2] = static_cast<char>(lo & 0xFF);
    out[3] = static_cast<char>(lo >> 8);
    return 4;
  }
  Iconv cv(CliCurrentCodeset(), "UTF-32LE");
  if (!cv.ok()) return -1;
  char in[4];
  putUtf32(in, cp);
  size_t produced = 0;
  if (!cv.run(in, 4, out, 16, &produced) || produced == 0) return -1;
  return static_cast<int32_t>(produced);
}

int32_t unitSize(int32_t kind) { return kind == kUtf16 ? 2 : 1; }

// Bytes of a text up to its terminator (a zero byte, a zero unit for UTF-16).
int32_t terminatedLength(const unsigned char* s, int32_t kind) {
  int32_t n = 0;
  // Both bytes of a unit must be zero to end the text: U+0100 is stored as 00 01 and must not stop
  // the count.
  if (kind == kUtf16) {
    while (s[n] != 0 || s[n + 1] != 0) n += 2;
  } else {
    while (s[n] != 0) ++n;
  }
  return n;
}

}  // namespace

// Follows the locale set in the process at the time of the call. The string belongs to the C
// library and must not be freed.
const char* CliCurrentCodeset() { return nl_langinfo(CODESET); }

bool CliCodesetIsUtf8() {
  const char* cs = CliCurrentCodeset();
  return strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "UTF8") == 0;
}

// Returns false if any character has no form in the codeset, and out is then left untouched.
bool CliUtf8ToCodeset(const char* utf8, std::string* out) {
  if (CliCodesetIsUtf8()) {
    *out = utf8;
    return true;
  }
  Iconv cv(CliCurrentCodeset(), "UTF-8");
  if (!cv.ok()) return false;
  size_t len = std::strlen(utf8);
  std::string buf(len * 4 + 16, '\0');
  size_t produced = 0;
  if (!cv.run(utf8, len, buf.data(), buf.size(), &produced)) return false;
  buf.resize(produced);
  *out = std::move(buf);
  return true;
}

// Returns 0 for an unknown kind. Resolving a resolved kind again changes nothing as long as the
// locale stays the same, so the functions below can do it on each call.
int32_t CliResolveEncoding(int32_t kind) {
  switch (kind) {
    case kUtf8:
    case kUtf16:
      return kind;
    case kCodeset:
    case 4:
    case 5:
      return CliCodesetIsUtf8() ? kUtf8 : kCodeset;
    default:
      return 0;
  }
}

// Returns 0 at the end of the text and also for a null argument or a position out of range; -1
// means malformed bytes or an unknown kind. The position moves only when a code point is returned.
int32_t CliDecodeCodepoint(int32_t kind, const void* text, int32_t byteCount, int32_t* position) {
  if (!text || !position || *position < 0 || *position >= byteCount) return 0;
  auto s = static_cast<const unsigned char*>(text);
  switch (CliResolveEncoding(kind)) {
    case kUtf8:
      return decodeUtf8(s, byteCount, position);
    case kUtf16:
      return decodeUtf16(s, byteCount, position);
    case kCodeset:
      return decodeCodeset(s, byteCount, position);
    default:
      return -1;
  }
}

// Returns the bytes used, 0 for code point 0, -1 if it cannot be encoded and -2 if it does not
// fit. On these results the position stays put. A null buffer only counts.
int32_t CliEncodeCodepoint(int32_t kind, void* buffer, int32_t bufferSize, int32_t* position,
                           int32_t codePoint) {
  if (codePoint == 0) return 0;
  int32_t resolved = CliResolveEncoding(kind);
  if (resolved == 0) return -1;
  char bytes[16];
  int32_t n = encodeToBytes(resolved, codePoint, bytes);
  if (n < 0) return -1;
  if (buffer) {
    if (*position + n > bufferSize) return -2;
    std::memcpy(static_cast<char*>(buffer) + *position, bytes, static_cast<size_t>(n));
  }
  *position += n;
  return n;
}

int32_t CliConvertEncoding(int32_t* charLimit, void* destination, int32_t destinationSize,
                           int32_t* written, int32_t destinationKind, const void* source,
                           int32_t sourceLength, int32_t* consumed, int32_t sourceKind,
                           int32_t* terminated, int32_t terminatorMode) {
  // charLimit works both ways: the limit is taken from it here, before it is cleared, and the
  // number of characters goes back through it at the end. A negative value means no limit, but
  // still asks for the count.
  int32_t limit = charLimit && *charLimit >= 0 ? *charLimit : INT32_MAX;
  bool wantLimit = charLimit != nullptr;
  if (charLimit) *charLimit = 0;
  if (written) *written = 0;
  if (consumed) *consumed = 0;
  if (terminated) *terminated = 0;
  if (destinationSize < 0) destinationSize = 0;
  int32_t dstKind = CliResolveEncoding(destinationKind);
  int32_t srcKind = CliResolveEncoding(sourceKind);
  if (dstKind == 0 || srcKind == 0) return -1;
  auto* dst = static_cast<unsigned char*>(destination);
  auto* src = static_cast<const unsigned char*>(source);
  int32_t termSize = unitSize(dstKind);

  int32_t srcLen = 0;
  // A negative length means the source ends with a terminator of its kind.
  if (src) srcLen = sourceLength < 0 ? terminatedLength(src, srcKind) : sourceLength;

  int32_t out = 0;     // bytes written into the destination
  int32_t need = 0;    // bytes the whole text needs
  int32_t chars = 0;
  int32_t pos = 0;
  bool overflow = false;

  // The copy neither counts characters nor decodes them, so it is used only when no limit or
  // consumed count is asked for. UTF-16 is left out because its ordinary characters contain zero
  // bytes.
  if (srcLen > 0 && !wantLimit && !consumed && srcKind == dstKind && srcKind != kUtf16) {
    // Same byte encoding: copy up to the first zero byte, all or nothing.
    int32_t n = 0;
    while (n < srcLen && src[n] != 0) ++n;
    need = n;
    pos = n;
    if (dst && n > destinationSize) {
      overflow = true;
    } else {
      if (dst && n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
      out = n;
    }
  } else if (srcLen > 0) {
    while (chars < limit) {
      int32_t before = pos;
      int32_t cp = CliDecodeCodepoint(srcKind, src, srcLen, &pos);
      if (cp == 0) break;
      if (cp < 0) {
        // A caller that takes consumed gets what was converted so far, with the position at the
        // bad bytes, and can go on from there. Others get an error for the whole text.
        if (consumed) break;
        return -1;
      }
      int32_t n;
      if (!overflow) {
        int32_t at = out;
        n = CliEncodeCodepoint(dstKind, dst, destinationSize, &at, cp);
        if (n == -2) {
          // Decoding has already moved pos, so it goes back to the character that did not fit.
          // Converting UTF-8 "aé" to UTF-16 in 3 bytes writes the "a" and reports 1 byte consumed.
          if (consumed || (wantLimit && !written)) {
            pos = before;
            break;
          }
          // From here on nothing more is written, but the loop goes on counting, so that written
          // can report the size for the whole text.
          overflow = true;
          int32_t counted = 0;
          n = CliEncodeCodepoint(dstKind, nullptr, 0, &counted, cp);
        } else if (n > 0) {
          out = at;
        }
      } else {
        int32_t counted = 0;
        n = CliEncodeCodepoint(dstKind, nullptr, 0, &counted, cp);
      }
      if (n < 0) {
        if (consumed) {
          pos = before;
          break;
        }
        return -1;
      }
      need += n;
      ++chars;
    }
  }

  if (charLimit) *charLimit = chars;
  if (consumed) *consumed = pos;

  if (overflow) {
    if (written) *written = need + (terminatorMode != 0 ? termSize : 0);
    return -2;
  }
  // Mode 0 adds no terminator, mode 2 insists on one, and other values add one if it fits.
  if (terminatorMode == 0) {
    // Zero units at the end are no text.
    if (dst) {
      while (out >= termSize && std::memcmp(dst + out - termSize, "\0\0", static_cast<size_t>(termSize)) == 0)
        out -= termSize;
    }
    if (written) *written = dst ? out : need;
    return dst ? out : need;
  }
  // Without a destination this is a size query, and the terminator is counted in.
  if (!dst) {
    if (written) *written = need + termSize;
    if (terminated) *terminated = 1;
    return need + termSize;
  }
  if (out + termSize <= destinationSize) {
    std::memset(dst + out, 0, static_cast<size_t>(termSize));
    out += termSize;
    if (terminated) *terminated = 1;
    if (written) *written = out;
    return out;
  }
  if (written) *written = out;
  // The text fits but its terminator does not: "abc" into 3 bytes returns -2 in mode 2 and 3 in
  // mode 1, with terminated left at 0.
  return terminatorMode == 2 ? -2 : out;
}

int32_t CliStrLen(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

// Counts units, not characters: 16-bit units for UTF-16, where a surrogate pair is 2, and bytes
// for the other kinds.
int32_t CliStrLenEncoded(const void* text, int32_t kind) {
  if (!text) return 0;
  auto s = static_cast<const unsigned char*>(text);
  if (kind == kUtf16) return terminatedLength(s, kUtf16) / 2;
  return terminatedLength(s, kUtf8);
}

int32_t CliStrnLen(const char* text, int32_t max) {
  if (!text || max <= 0) return 0;
  return static_cast<int32_t>(strnlen(text, static_cast<size_t>(max)));
}

// The limit is in bytes but the UTF-16 result is in units. An odd last byte is ignored, so 5 bytes
// allow at most 2 units.
int32_t CliStrnLenEncoded(const void* text, int32_t maxBytes, int32_t kind) {
  if (!text || maxBytes <= 0) return 0;
  auto s = static_cast<const unsigned char*>(text);
  if (kind != kUtf16) return CliStrnLen(static_cast<const char*>(text), maxBytes);
  int32_t units = 0;
  while (units < maxBytes / 2 && (s[2 * units] != 0 || s[2 * units + 1] != 0)) ++units;
  return units;
}

// Changes the text in place, byte by byte. The cast matters because tolower is undefined for
// negative char values other than EOF.
char* CliStrLower(char* text) {
  if (text)
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

char* CliStrUpper(char* text) {
  if (text)
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

// The terminator may land at text[length], so the buffer needs one byte more than length. Only
// blanks are removed, not tabs or line ends.
void CliTrimTrailingBlanks(char* text, int32_t length) {
  if (!text) return;
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = '\0';
}
