// One digest context per thread, reset by every key: no heap call per row.
#include "common/encrypt/wdbgenkey.h"

#include <openssl/evp.h>

namespace wdbgenkey {
namespace {

// One thread owns the context and frees it when it ends; EVP_MD_CTX_free accepts the null of a
// failed allocation.
struct DigestContext {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(md); }
};

// Each call drops whatever an earlier or abandoned digest left behind, so a thread must finish one
// digest before it starts the next.
EVP_MD_CTX* ThreadDigest() {
  thread_local DigestContext context;
  EVP_MD_CTX* md = context.md;
  return md && EVP_DigestInit_ex(md, EVP_md5(), nullptr) == 1 ? md : nullptr;
}

// A failed update arrives as ok = false and skips finalisation; the next ThreadDigest resets the
// context anyway.
bool Finish(EVP_MD_CTX* md, bool ok, uint8_t digest[16]) {
  unsigned int size = 0;
  return ok && EVP_DigestFinal_ex(md, digest, &size) == 1 && size == 16;
}

}  // namespace

// A character's position is its digit value, so reordering the table would change the generated
// keys.
const char kAlphabet[128] = {
    '0',    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    'A',    'B',    'C',
    'D',    'E',    'F',    '"',    '#',    '$',    '%',    '&',    '\'',   '(',    ')',    '*',    '+',
    ',',    '-',    '.',    '/',    ':',    ';',    '<',    '=',    '>',    '?',    '@',    'G',    'H',
    'I',    'J',    'K',    'L',    'M',    'N',    'O',    'P',    'Q',    'R',    'S',    'T',    'U',
    'V',    'W',    'X',    'Y',    'Z',    '[',    '\\',   ']',    '^',    '_',    '`',    'a',    'b',
    'c',    'd',    'e',    'f',    'g',    'h',    'i',    'j',    'k',    'l',    'm',    'n',    'o',
    'p',    'q',    'r',    's',    't',    'u',    'v',    'w',    'x',    'y',    'z',    '{',    '|',
    '}',    '~',    '\x80', '\x81', '\x82', '\x83', '\x84', '\x85', '\x86', '\x87', '\x88', '\x89', '\x8A',
    '\x8B', '\x8C', '\x8D', '\x8E', '\x8F', '\x90', '\x91', '\x92', '\x93', '\x94', '\x95', '\x96', '\x97',
    '\x98', '\x99', '\x9A', '\x9B', '\x9C', '\x9D', '\x9E', '\x9F', '\xA0', '\xA1', '\xA2'};

bool Md5(const void* data, size_t length, uint8_t digest[16]) {
  EVP_MD_CTX* md = ThreadDigest();
  if (!md) return false;
  // With length 0 the update is skipped, so data may be null.
  return Finish(md, length == 0 || EVP_DigestUpdate(md, data, length) == 1, digest);
}

void DigestToText(const uint8_t digest[16], char* out) {
  unsigned __int128 v = 0;
  // Byte 15 goes in first so that digest[0] ends lowest: 0x80 followed by zeros is 128, whose
  // digits 0, 1, 0... give "01" and seventeen more '0's.
  for (int i = 15; i >= 0; --i) v = (v << 8) | digest[i];
  // Eighteen digits take 126 bits; the 19th holds the last two, so it is one of the first four
  // characters.
  for (int i = 0; i < kKeyLength; ++i) {
    out[i] = kAlphabet[static_cast<unsigned>(v & 0x7F)];
    v >>= 7;
  }
}

bool KeyOfTexts(int n, const char* const* texts, const size_t* lengths, char* out) {
  EVP_MD_CTX* md = ThreadDigest();
  if (!md) return false;
  // The separator keeps "ab", "c" apart from "a", "bc".
  static const unsigned char kBlank = 0x20, kSeparator = 0xFF;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    // An empty text's pointer is not read.
    ok = lengths[i] > 0 ? EVP_DigestUpdate(md, texts[i], lengths[i]) == 1 : EVP_DigestUpdate(md, &kBlank, 1) == 1;
    ok = ok && EVP_DigestUpdate(md, &kSeparator, 1) == 1;
  }
  uint8_t digest[16];
  if (!Finish(md, ok, digest)) return false;
  DigestToText(digest, out);
  return true;
}

}  // namespace wdbgenkey
