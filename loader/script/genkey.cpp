// Key generation: a 19-character key from the MD5 digest of up to ten
// texts, each followed by a separator byte, so equal inputs give equal
// keys in every load.
#include <openssl/evp.h>

#include "loader/script/expr.h"
#include "loader/script/functions.h"

namespace loader {
namespace {

// 0-9, A-F, then the rest of the printable range and 0x80 to 0xA2.
struct KeyAlphabet {
  char digits[128];
  KeyAlphabet() {
    static const int kRanges[][2] = {{48, 57}, {65, 70}, {34, 47}, {58, 64}, {71, 126}, {128, 162}};
    int n = 0;
    for (const auto& r : kRanges)
      for (int c = r[0]; c <= r[1]; ++c) digits[n++] = static_cast<char>(c);
  }
};
const KeyAlphabet kAlphabet;

// One digest context per thread, reset by every computation: no heap call
// per row.
struct DigestContext {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(md); }
};

EVP_MD_CTX* ThreadDigest() {
  thread_local DigestContext context;
  EVP_MD_CTX* md = context.md;
  return md && EVP_DigestInit_ex(md, EVP_md5(), nullptr) == 1 ? md : nullptr;
}

bool FinishDigest(EVP_MD_CTX* md, bool ok, unsigned char digest[16]) {
  unsigned int size = 0;
  return ok && EVP_DigestFinal_ex(md, digest, &size) == 1 && size == 16;
}

template <int N>
int GenKeyEval(CEValue* result, CEValue* const* args) {
  EVP_MD_CTX* md = ThreadDigest();
  if (!md) return kEvalOverflow;
  static const unsigned char kBlank = 0x20, kSeparator = 0xFF;
  bool ok = true;
  for (int i = 0; i < N && ok; ++i) {
    const CEValue* a = args[i];
    if (a->length > 0) ok = EVP_DigestUpdate(md, a->value.pText, static_cast<size_t>(a->length)) == 1;
    else ok = EVP_DigestUpdate(md, &kBlank, 1) == 1;
    ok = ok && EVP_DigestUpdate(md, &kSeparator, 1) == 1;
  }
  unsigned char digest[16];
  if (!FinishDigest(md, ok, digest)) return kEvalOverflow;
  KeyDigestToText(digest, result->value.pText);
  result->type = kTypeChar;
  result->length = kGenKeyLength;
  return kEvalOk;
}

const EvalFunc kGenKeyFuncs[kMaxActionArgs] = {GenKeyEval<1>, GenKeyEval<2>, GenKeyEval<3>, GenKeyEval<4>,
                                               GenKeyEval<5>, GenKeyEval<6>, GenKeyEval<7>, GenKeyEval<8>,
                                               GenKeyEval<9>, GenKeyEval<10>};

}  // namespace

bool KeyMd5(const void* data, size_t length, unsigned char digest[16]) {
  EVP_MD_CTX* md = ThreadDigest();
  if (!md) return false;
  return FinishDigest(md, length == 0 || EVP_DigestUpdate(md, data, length) == 1, digest);
}

void KeyDigestToText(const unsigned char digest[16], char* out) {
  unsigned __int128 v = 0;
  for (int i = 15; i >= 0; --i) v = (v << 8) | digest[i];
  for (int i = 0; i < kGenKeyLength; ++i) {
    out[i] = kAlphabet.digits[static_cast<unsigned>(v & 0x7F)];
    v >>= 7;
  }
}

EvalFunc CEGenKeyAct::GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const {
  if (m_nArgs < 1 || m_nArgs > kMaxActionArgs) return nullptr;
  for (int32_t i = 0; i < m_nArgs; ++i)
    if (!(masks[i] & (kTypeChar | kTypeColumn))) return nullptr;
  *resultType = kTypeChar;
  return kGenKeyFuncs[m_nArgs - 1];
}

}  // namespace loader
