#include "skarvel/loginrelay.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdblogin.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarvel.h"

namespace {

char* copyText(const char* s, size_t n) {
  auto* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

// The private key of a block: at most 128 characters, upper-cased when asked.
void keyText(char* out, const char* key, int upper) {
  size_t n = key ? strnlen(key, WDB_KEY_MAX) : 0;
  for (size_t i = 0; i < n; ++i)
    out[i] = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[i]))) : key[i];
  out[n] = '\0';
}

// Appends `name` behind a double quote (none when the field is empty);
// false when the field would not fit its 1024 bytes.
bool appendName(std::string* field, const char* name) {
  if (!field->empty()) *field += '"';
  *field += name;
  return field->size() < static_cast<size_t>(kLoginUserText);
}

}  // namespace

void LoginFreeSecret(char** text) {
  if (!*text) return;
  explicit_bzero(*text, std::strlen(*text));
  std::free(*text);
  *text = nullptr;
}

void LoginBuiltInKey(char* key) {
  key[0] = '\0';
  if (CvtAllocated && cvt && cvt->IniFile[0]) {
    std::string section = std::string("SKARVEL ") + cvt->Section;
    char value[WDB_KEY_MAX + 1] = "";
    if (ProfileGetString(section.c_str(), "LOGINKEY", "", value, sizeof value, cvt->IniFile) > 0) {
      std::memcpy(key, value, sizeof value);
      explicit_bzero(value, sizeof value);
      return;
    }
  }
  char fixed[WDB_FIXED_KEY_LEN + 1];
  WdbFixedLoginKey(fixed);
  std::memcpy(key, fixed, sizeof fixed);
  explicit_bzero(fixed, sizeof fixed);
}

int MsgConDecryptBlock(const MsgCon* msg, const void* p, int r, char** text, int* length, const char* connectionKey,
                       const char* clientToken) {
  if (r < 1 || r % kLoginBlock != 0) return -1;
  if (length) *length = kLoginBlock;
  char key[WDB_KEY_MAX + 1];
  if (msg->ClientMsgQv.engine_notices & kNoticeFixedKey)
    LoginBuiltInKey(key);
  else
    keyText(key, connectionKey, 1);
  char block[kLoginBlock + 1];
  std::memcpy(block, p, kLoginBlock);
  block[kLoginBlock] = '\0';
  WdbEncryptPermute keys = WdbLoginKeys(clientToken, WDB_TOKEN_LEN, key, static_cast<int64_t>(std::strlen(key)));
  int64_t size = kLoginBlock;
  int64_t out = kLoginBlock;
  WdbDecrypt(block, &size, block, &out, &keys);
  explicit_bzero(key, sizeof key);
  if (text) *text = copyText(block, std::strlen(block));
  explicit_bzero(block, sizeof block);
  return kLoginBlock;
}

int MsgConExtractUserPasswd(const MsgCon* msg, int* isOSUser, char** user, char** user2, char** domain,
                            char** extra, char** passwd, int* passwdLen, char** passwd2, int* passwd2Len,
                            char** newPasswd, int* newPasswdLen, const char* connectionKey,
                            const char* clientToken) {
  TRACE_IN("MsgConExtractUserPasswd(**,**,**,**) Start:");
  const QueryValues& q = msg->ClientMsgQv;
  const int64_t notices = q.engine_notices;
  if (isOSUser) *isOSUser = (notices & kNoticeOsUser) ? 1 : 0;
  for (char** out : {user, user2, domain, extra, passwd, passwd2, newPasswd})
    if (out) *out = nullptr;
  for (int* n : {passwdLen, passwd2Len, newPasswdLen})
    if (n) *n = 0;

  const char* field = q.pcString2;
  std::string name1, name2, name3;
  bool has2 = false, has3 = false;
  if (field) {
    std::string f = field;
    size_t q1 = (notices & kNoticeMultiName) ? f.find('"') : std::string::npos;
    if (q1 == std::string::npos) {
      name1 = f;
    } else {
      name1 = f.substr(0, q1);
      size_t q2 = f.find('"', q1 + 1);
      name2 = f.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
      has2 = !name2.empty();
      if (q2 != std::string::npos) {
        name3 = f.substr(q2 + 1);
        has3 = !name3.empty();
      }
    }
  }
  const char* second = has2 ? name2.c_str() : nullptr;
  const char* last = nullptr;
  if (notices & (kNoticeDomain | kNoticeExtra)) {
    if (has3) {
      last = name3.c_str();
    } else {
      last = second;
      second = nullptr;
    }
  }
  if (user && field) *user = copyText(name1.data(), name1.size());
  if (user2 && second) *user2 = copyText(second, std::strlen(second));
  if (last) {
    char** to = (notices & kNoticeDomain) ? domain : extra;
    if (to) *to = copyText(last, std::strlen(last));
  }
  explicit_bzero(name1.data(), name1.size());

  int rc = 0;
  const auto* p = static_cast<const uint8_t*>(q.pvData2);
  int r = q.iData2Size;
  if (p && r > 0) {
    if (MsgConDecryptBlock(msg, p, r, passwd, passwdLen, connectionKey, clientToken) < 0) {
      rc = -1;
    } else {
      p += kLoginBlock;
      r -= kLoginBlock;
      if ((!(notices & kNoticeNewPassword) || r >= 129) && r >= 1) {
        if (MsgConDecryptBlock(msg, p, r, passwd2, passwd2Len, connectionKey, clientToken) < 0) {
          rc = -1;
        } else {
          p += kLoginBlock;
          r -= kLoginBlock;
        }
      }
      if (rc == 0 && (notices & kNoticeNewPassword) && r >= 1 &&
          MsgConDecryptBlock(msg, p, r, newPasswd, newPasswdLen, connectionKey, clientToken) < 0)
        rc = -1;
    }
  }
  TRACE_OUT("MsgConExtractUserPasswd() End:");
  return rc;
}

int MsgConEncryptBlock(void* dest, int, int bSwap, const char* text, const char* key, const char* token,
                       int upperCaseKey) {
  char k[WDB_KEY_MAX + 1];
  keyText(k, key, upperCaseKey);
  char block[kLoginBlock];
  size_t n = text ? strnlen(text, kLoginBlock) : 0;
  std::memcpy(block, text ? text : "", n);
  if (n < static_cast<size_t>(kLoginBlock)) block[n] = '\0';
  for (size_t i = n + 1; i < static_cast<size_t>(kLoginBlock); ++i) block[i] = static_cast<char>(i);
  WdbEncryptPermute keys = WdbLoginKeys(token, WDB_TOKEN_LEN, k, static_cast<int64_t>(std::strlen(k)));
  int64_t in = kLoginBlock;
  int64_t out = 0;
  WdbEncrypt(bSwap, block, &out, block, &in, &keys);
  explicit_bzero(k, sizeof k);
  if (out != kLoginBlock) {
    explicit_bzero(block, sizeof block);
    std::printf("error Calling WdbEncrypt() in MsgConReplaceUserPasswd()\n");
    return -1;
  }
  std::memcpy(dest, block, kLoginBlock);
  explicit_bzero(block, sizeof block);
  return kLoginBlock;
}

int MsgConReplaceUserPasswd(char* userText, void* blocks, int* notices, int clientComVersion, int bSwap,
                            int isOSUser, const char* user, const char* user2, const char* domain,
                            const char* extra, const char* passwd, int, const char* passwd2, int,
                            const char* newPasswd, int, const char* connectionKey, const char* engineToken) {
  TRACE_IN("MsgConReplaceUserPasswd(**,**,**,**) Start:");
  int n = isOSUser ? kNoticeOsUser : 0;
  std::string field = user ? user : "";
  bool fits = field.size() < static_cast<size_t>(kLoginUserText);
  if (user2) {
    n |= kNoticeMultiName;
    fits = fits && appendName(&field, user2);
  }
  if (domain) {
    n |= kNoticeMultiName | kNoticeDomain;
    fits = fits && appendName(&field, domain);
  } else if (extra) {
    n |= kNoticeMultiName | kNoticeExtra;
    fits = fits && appendName(&field, extra);
  }
  if (!fits) {
    explicit_bzero(field.data(), field.size());
    TRACE_OUT("MsgConReplaceUserPasswd() End: length = %d", -1);
    return -1;
  }
  std::memcpy(userText, field.c_str(), field.size() + 1);
  explicit_bzero(field.data(), field.size());

  const bool builtIn = (*notices & kNoticeFixedKey) != 0;
  char key[WDB_KEY_MAX + 1];
  if (builtIn)
    LoginBuiltInKey(key);
  else
    keyText(key, connectionKey, 1);
  auto* out = static_cast<uint8_t*>(blocks);
  int written = 0;
  const char* texts[3] = {passwd, passwd2, newPasswd};
  for (int i = 0; i < 3; ++i) {
    if (!texts[i]) continue;
    if (MsgConEncryptBlock(out + written, clientComVersion, bSwap, texts[i], key, engineToken, !builtIn) < 0) {
      written = -1;
      break;
    }
    written += kLoginBlock;
    if (i == 2) n |= kNoticeNewPassword;
  }
  explicit_bzero(key, sizeof key);
  if (written > 0 && builtIn) n |= kNoticeFixedKey;
  if (written >= 0) *notices = n;
  TRACE_OUT("MsgConReplaceUserPasswd() End: length = %d", written);
  return written;
}
