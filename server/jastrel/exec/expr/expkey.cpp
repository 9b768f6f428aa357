// The key of one list of texts, shared by single values and the column
// function; the digest and the alphabet are the loader's (wdbgenkey).
#include "server/jastrel/exec/expr/expeval.h"

#include <cstring>

const char* const m_r128 = wdbgenkey::kAlphabet;

void x128str(const uint8_t digest[16], expKeyVal* pVal) {
  wdbgenkey::DigestToText(digest, pVal->val);
  pVal->len = wdbgenkey::kKeyLength;
}

int expGenKeyEval(int64_t nParmsCount, const char* const* pv, expKeyVal* pVal) {
  size_t lengths[16];
  if (nParmsCount < 0 || nParmsCount > 16) return -1;
  for (int64_t i = 0; i < nParmsCount; ++i) lengths[i] = strlen(pv[i]);
  if (!wdbgenkey::KeyOfTexts(static_cast<int>(nParmsCount), pv, lengths, pVal->val)) return -1;
  pVal->len = wdbgenkey::kKeyLength;
  return 0;
}
