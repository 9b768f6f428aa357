// Password blocks of the login: filled, then scrambled with the connection
// token and a key text both ends know. Scrambling is no encryption: without
// TLS whoever captures the login can recover the password.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdblogin.h"

namespace {

// The fixed key texts of fixed-key mode. A connection setting may replace
// them (LOGINKEY, LOGINKEYQEL); the defaults are shared with the server
// (WdbFixedLoginKey) and wiped after use.
void defaultFixedKey(char* key, int32_t serverType) { WdbFixedLoginKey(key, serverType == 4); }

void fixedKeyText(char* key, size_t size, const CliSession* session) {
  const char* name = session->szPrimaryConnection[0] ? session->szPrimaryConnection : session->szConnection;
  const char* item = session->ServerType == 4 ? "LOGINKEYQEL" : "LOGINKEY";
  if (name[0]) {
    char section[160];
    std::snprintf(section, sizeof section, "CONNECTION %s", name);
    char value[kCliIniArgSize];
    if (CliConfigGetString(value, section, item) > 1) {
      std::snprintf(key, size, "%s", value);
      explicit_bzero(value, sizeof value);
      return;
    }
  }
  defaultFixedKey(key, session->ServerType);
}

}  // namespace

int32_t CliPasswordBlock(engapica* ca, const CliSession* session, const uint8_t* token,
                         int32_t tokenLength, uint8_t* block, int32_t blockSize,
                         const char* password, int32_t passwordLimit) {
  char key[kCliIniArgSize];
  int32_t result = 0;
  if (session->features & kCliFeatureFixedKey) {
    fixedKeyText(key, sizeof key, session);
    result = 1;
  } else if (session->szRemoteName[0]) {
    std::snprintf(key, sizeof key, "%s", session->szRemoteName);
  } else if (session->ServerType == 4) {
    if (!CliHostToDotted(key, session->szHost)) key[0] = 0;
  } else if (session->szConnection[0]) {
    std::snprintf(key, sizeof key, "%s", session->szConnection);
  } else {
    CliSessionMessageSet(ca, "Invalid connection information: connection name missing");
    return -10101;
  }

  int32_t limit = passwordLimit < blockSize ? passwordLimit : blockSize;
  int32_t length = static_cast<int32_t>(strnlen(password, static_cast<size_t>(limit)));
  for (int32_t i = 0; i < blockSize; ++i) block[i] = static_cast<uint8_t>(i);
  if (length >= blockSize) {
    std::memcpy(block, password, static_cast<size_t>(blockSize));
  } else {
    std::memcpy(block, password, static_cast<size_t>(length));
    block[length] = 0;
  }
  WdbEncryptPermute keys =
      WdbLoginKeys(reinterpret_cast<const char*>(token), tokenLength, key, static_cast<int64_t>(strlen(key)));
  int64_t size = blockSize;
  WdbEncrypt(session->bBigEndian, reinterpret_cast<char*>(block), &size, reinterpret_cast<char*>(block),
             &size, &keys);
  explicit_bzero(key, sizeof key);
  return result;
}
