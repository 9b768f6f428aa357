// A stand-in of the data-protection library for the tests: the nine entries
// answer per user name from the table file VORNDPA_TABLE, one user a line
// "user|profile|keys|code|text" (keys: E and/or D; code 0 accepts), and
// append each call to VORNDPA_LOG. The keys are fixed 64-digit texts and the
// data entries an exclusive or with the key (deciphering with the decryption
// key undoes enciphering with the encryption key). Built without PCIGetProfile
// when VORNDPA_NO_PROFILE is defined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// The keys as the library hands them over: upper case for enciphering,
// lower case for deciphering.
extern "C" const char kVorndpaEncryptKey[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
extern "C" const char kVorndpaDecryptKey[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

namespace {

struct Context {
  std::string profile, keys, text;
  int code = 0;
};

void log(const std::string& line) {
  if (const char* path = getenv("VORNDPA_LOG")) std::ofstream(path, std::ios::app) << line << "\n";
}

bool lookUp(const char* user, Context* c) {
  const char* path = getenv("VORNDPA_TABLE");
  if (!path) return false;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::string name, code;
    std::getline(s, name, '|');
    if (name != user) continue;
    std::getline(s, c->profile, '|');
    std::getline(s, c->keys, '|');
    std::getline(s, code, '|');
    std::getline(s, c->text);
    c->code = atoi(code.c_str());
    return true;
  }
  return false;
}

int give(const char* text, char* buffer, int32_t size) {
  if (size <= 0) return 1;
  snprintf(buffer, static_cast<size_t>(size), "%s", text);
  return 0;
}

void exclusiveOr(const uint8_t* key, const char* in, int32_t inLen, char* out, int32_t outLen, uint8_t (*turn)(int)) {
  for (int32_t i = 0; i < inLen && i < outLen; i++) out[i] = static_cast<char>(in[i] ^ key[i % 32] ^ turn(i % 32));
}

int hexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
uint8_t keyByte(const char* hex, int i) { return static_cast<uint8_t>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1])); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int PCIInit() {
  log("init");
  return 0;
}

__attribute__((visibility("default"))) int PCIConnect(void** ctx, const char* host, int32_t port, const char* user,
                                                      const char*, const char*, const char*, const char*) {
  auto* c = new Context;
  *ctx = c;
  log("connect " + std::string(user) + " " + host + ":" + std::to_string(port));
  if (!lookUp(user, c)) {
    c->code = 115;
    c->text.clear();
  }
  return c->code;
}

#ifndef VORNDPA_NO_PROFILE
__attribute__((visibility("default"))) int PCIGetProfile(void* ctx, char* buffer, int32_t size) {
  const auto* c = static_cast<Context*>(ctx);
  return c->profile.empty() ? 1 : give(c->profile.c_str(), buffer, size);
}
#endif

__attribute__((visibility("default"))) int PCIGetEncryptKey(void* ctx, char* buffer, int32_t size) {
  const auto* c = static_cast<Context*>(ctx);
  return c->keys.find('E') == std::string::npos ? 1 : give(kVorndpaEncryptKey, buffer, size);
}

__attribute__((visibility("default"))) int PCIGetDecryptKey(void* ctx, char* buffer, int32_t size) {
  const auto* c = static_cast<Context*>(ctx);
  return c->keys.find('D') == std::string::npos ? 1 : give(kVorndpaDecryptKey, buffer, size);
}

__attribute__((visibility("default"))) int PCIGetLastErrorText(void* ctx, char* buffer, int32_t size) {
  const auto* c = static_cast<Context*>(ctx);
  return give(c ? c->text.c_str() : "", buffer, size);
}

__attribute__((visibility("default"))) int PCIDisconnect(void* ctx) {
  log("disconnect");
  delete static_cast<Context*>(ctx);
  return 0;
}

__attribute__((visibility("default"))) int PCIDataEncrypt(const uint8_t* key, const char* in, int32_t inLen, char* out,
                                                          int32_t outLen) {
  exclusiveOr(key, in, inLen, out, outLen, [](int) -> uint8_t { return 0; });
  return 0;
}

// Deciphering with the decryption key undoes enciphering with the
// encryption key: the pair's difference is turned in as well. The plain
// text is terminated when the output has room for it.
__attribute__((visibility("default"))) int PCIDataDecrypt(const uint8_t* key, const char* in, int32_t inLen, char* out,
                                                          int32_t outLen) {
  exclusiveOr(key, in, inLen, out, outLen,
              [](int i) { return static_cast<uint8_t>(keyByte(kVorndpaEncryptKey, i) ^ keyByte(kVorndpaDecryptKey, i)); });
  if (inLen < outLen) out[inLen] = '\0';
  return 0;
}
}
