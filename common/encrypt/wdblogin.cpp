/*
 * Builds the fixed login key by joining eight 8-character parts, first to last or last to first.
 */
#include "common/encrypt/wdblogin.h"

#include <cstring>

void WdbFixedLoginKey(char* pcKey, bool bReversed) {
  static constexpr const char* kParts[] = {"Cv7q!Rm2", "#Lx9Tz4@", "pW3nK8sD", "&fH6jB1y",
                                           "Qe5$Gu0c", "Ni2^Va7M", "oZ4*Xr9S", "tE1%Jd6L"};
  // strncat looks for this NUL to find where to append.
  pcKey[0] = 0;
  for (int i = 0; i < 8; ++i) std::strncat(pcKey, kParts[bReversed ? 7 - i : i], 8);
}
