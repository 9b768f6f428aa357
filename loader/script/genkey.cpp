// Key generation: a 19-character key from the MD5 digest of up to ten
// texts, each followed by a separator byte, so equal inputs give equal
// keys in every load; the server computes the same keys (wdbgenkey).
#include "loader/script/expr.h"
#include "loader/script/functions.h"
#include "common/encrypt/wdbgenkey.h"

namespace loader {
namespace {

template <int N>
int GenKeyEval(CEValue* result, CEValue* const* args) {
  const char* texts[N];
  size_t lengths[N];
  for (int i = 0; i < N; ++i) {
    texts[i] = args[i]->value.pText;
    lengths[i] = args[i]->length > 0 ? static_cast<size_t>(args[i]->length) : 0;
  }
  if (!wdbgenkey::KeyOfTexts(N, texts, lengths, result->value.pText)) return kEvalOverflow;
  result->type = kTypeChar;
  result->length = kGenKeyLength;
  return kEvalOk;
}

const EvalFunc kGenKeyFuncs[kMaxActionArgs] = {GenKeyEval<1>, GenKeyEval<2>, GenKeyEval<3>, GenKeyEval<4>,
                                               GenKeyEval<5>, GenKeyEval<6>, GenKeyEval<7>, GenKeyEval<8>,
                                               GenKeyEval<9>, GenKeyEval<10>};

}  // namespace

bool KeyMd5(const void* data, size_t length, unsigned char digest[16]) { return wdbgenkey::Md5(data, length, digest); }

void KeyDigestToText(const unsigned char digest[16], char* out) { wdbgenkey::DigestToText(digest, out); }

EvalFunc CEGenKeyAct::GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const {
  if (m_nArgs < 1 || m_nArgs > kMaxActionArgs) return nullptr;
  for (int32_t i = 0; i < m_nArgs; ++i)
    if (!(masks[i] & (kTypeChar | kTypeColumn))) return nullptr;
  *resultType = kTypeChar;
  return kGenKeyFuncs[m_nArgs - 1];
}

}  // namespace loader
