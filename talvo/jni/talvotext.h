// Whole-text conversions between talvojni's wide texts and UTF-8 strings,
// for its callers (talvoctl, tests), over jSafeCopy and jGetWCopy.
#pragma once

#include <cstring>
#include <string>

#include "talvo/jni/talvojni.h"

namespace talvo_text {

// The whole text as UTF-8 (a UTF-16 unit is at most 3 bytes, a pair 4); "" for null.
inline std::string utf8(const TalvoWChar* text) {
  if (!text) return "";
  size_t n = 0;
  while (text[n]) ++n;
  std::string out(n * 3 + 1, '\0');
  jSafeCopy(out.data(), text, static_cast<int>(out.size()));
  out.resize(std::strlen(out.c_str()));
  return out;
}

inline std::u16string utf16(const std::string& text) {
  TalvoWChar* w = jGetWCopy(text.c_str());
  std::u16string out(w);
  jFreeCopy(w);
  return out;
}

}  // namespace talvo_text
