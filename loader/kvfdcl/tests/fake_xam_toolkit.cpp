// A stand-in of the XAM toolkit's library xam_toolkit.so: XUID texts.
#include <stdint.h>
#include <string.h>

extern "C" {

// An XUID text of letters, digits and "/" only.
int32_t XAMToolkit_StringtoXUID(const char* text, char* xuid) {
  size_t n = strlen(text);
  if (n == 0 || n >= 80) return 31;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (!(c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return 31;
  }
  memcpy(xuid, text, n + 1);
  return 0;
}

int32_t XAMToolkit_XUIDtoString(const char* xuid, char* text) {
  strcpy(text, xuid);
  return 0;
}

}  // extern "C"

