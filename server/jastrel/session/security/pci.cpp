// The data-protection library's load, the login check with its keys, the
// key scrambling and the column key and cipher calls of the SQL functions.
#include "server/jastrel/session/security/pci.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

bool PCI_Configured = false;
char PCI_Host[PCI_HOST_MAX + 1] = {};
int64_t PCI_Port = 0;
char PCI_Path[4096] = {};
bool PCI_Print = false;
void* PCI_dpa = nullptr;
PCIEntries PCI_Entries{};

namespace {

constexpr size_t kProfileBytes = 129, kKeyText = 65, kErrorText = 127;
constexpr int64_t kLowBits = (int64_t{1} << 29) - 1;

void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* format, ...) {
  if (!PCI_Print) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
}

void setHardError(envblock* env, const char* text) {
  ThreadInfo* t = env ? env->pstThisThread : nullptr;
  if (t && t->pstQueryValues)
    snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError, "%s", text);
}

// The process's secret of the key stream, drawn at first use.
const uint64_t* secret() {
  static const struct Secret {
    uint64_t w[4];
    Secret() : w{} {
      size_t got = 0;
      auto* p = reinterpret_cast<unsigned char*>(w);
      while (got < sizeof w) {
        const ssize_t n = getrandom(p + got, sizeof w - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
      }
    }
  } s;
  return s.w;
}

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

int64_t seedOf(const userctrl* u) { return u->receipt & kLowBits; }

int64_t mapCode(int code) {
  switch (code) {
    case 104: return -104;
    case 126: return -54;
    case 102: return -92;
    case 117: return -65;
    case 118: return -18;
    case 105: return -96;
    case 115: return -93;
    case 128: return -98;
    default: return -1;
  }
}

// The library's key text into the slot's key, scrambled; the text wiped.
void takeKey(PCIGetTextFn get, const char* what, void* ctx, uint8_t* slotKey, int64_t seed) {
  char text[kKeyText] = {};
  const int rc = get(ctx, text, static_cast<int32_t>(sizeof text));
  debug("%s(): %ld\n", what, static_cast<long>(rc));
  if (rc == 0) {
    text[sizeof text - 1] = '\0';
    UU_Decode(text, slotKey, PCI_KEY_BYTES);
    RollKey(seed, slotKey, PCI_KEY_BYTES);
  }
  explicit_bzero(text, sizeof text);
}

userctrl* currentUser(envblock* env) { return env ? env->xactive : nullptr; }

bool allZero(const uint8_t* k) {
  uint64_t w[PCI_KEY_BYTES / 8];
  memcpy(w, k, sizeof w);
  return (w[0] | w[1] | w[2] | w[3]) == 0;
}

void copyKey(envblock* env, const uint8_t* slotKey, uint8_t* key, const char* missing) {
  const userctrl* u = currentUser(env);
  if (!u || allZero(slotKey)) excRaiseState(env, SQLSTATE_BAD_PRIVILEGE, -91, missing);
  memcpy(key, slotKey, PCI_KEY_BYTES);
  UnrollKey(seedOf(u), key, PCI_KEY_BYTES);
}

void pciGetEncryptKey(envblock* env, uint8_t* key) {
  userctrl* u = currentUser(env);
  copyKey(env, u ? u->EncryptKey : nullptr, key, "This user does not have an encryption key.");
}

void pciGetDecryptKey(envblock* env, uint8_t* key) {
  userctrl* u = currentUser(env);
  copyKey(env, u ? u->DecryptKey : nullptr, key, "This user does not have a decryption key.");
}

int32_t clampLength(int64_t n) { return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

void pciDataEncrypt(envblock* env, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen) {
  const PCIDataFn fn = PCI_Entries.PCIDataEncrypt;
  if (!fn) excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Encryption libraries not found.");
  fn(key, in, clampLength(lInLen), out, clampLength(lOutLen));
}

void pciDataDecrypt(envblock* env, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                    int64_t* pbIsNull) {
  const PCIDataFn fn = PCI_Entries.PCIDataDecrypt;
  if (!fn) excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Encryption libraries not found.");
  fn(key, in, clampLength(lInLen), out, clampLength(lOutLen));
  // The caller reads a terminated text whatever the library wrote.
  if (lOutLen > 0 && !memchr(out, 0, static_cast<size_t>(lOutLen))) out[lOutLen - 1] = '\0';
  if (pbIsNull) *pbIsNull = 0;
}

const secServices kReal{pciGetEncryptKey, pciGetDecryptKey, pciDataEncrypt, pciDataDecrypt};
std::atomic<const secServices*> services{&kReal};

}  // namespace

void secSetServices(const secServices* s) { services.store(s ? s : &kReal); }

void GetEncryptKey(envblock* envptr, uint8_t* key) { services.load()->GetEncryptKey(envptr, key); }

void GetDecryptKey(envblock* envptr, uint8_t* key) { services.load()->GetDecryptKey(envptr, key); }

void DataEncrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen) {
  services.load()->DataEncrypt(envptr, key, in, lInLen, out, lOutLen);
}

void DataDecrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                 int64_t* pbIsNull) {
  services.load()->DataDecrypt(envptr, key, in, lInLen, out, lOutLen, pbIsNull);
}

uint8_t* UU_Decode(const char* hex, uint8_t* key, size_t n) {
  memset(key, 0, n);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < n && hex; i++) {
    const int hi = digit(hex[2 * i]);
    const int lo = hi < 0 ? -1 : digit(hex[2 * i + 1]);
    if (lo < 0) break;
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

void RollKey(int64_t seed, uint8_t* key, size_t n) {
  const uint64_t* s = secret();
  const uint64_t r = mix(static_cast<uint64_t>(seed) ^ s[0]);
  const uint64_t words[4] = {r ^ s[1], ((r << 16) | (r >> 48)) ^ s[2], ((r << 32) | (r >> 32)) ^ s[3],
                             ((r << 48) | (r >> 16)) ^ s[1] ^ s[2]};
  uint8_t stream[sizeof words];
  memcpy(stream, words, sizeof stream);
  for (size_t i = 0; i < n; i++) key[i] ^= stream[i % sizeof stream];
}

void UnrollKey(int64_t seed, uint8_t* key, size_t n) { RollKey(seed, key, n); }

int64_t PCI_Load(envblock* envptr) {
  PCI_dpa = dlopen(PCI_Path, RTLD_NOW | RTLD_LOCAL);
  if (!PCI_dpa) {
    XTracePrintf(envptr, "PCI ERROR: Failed to load PCI library: '%s' (%s).\n", PCI_Path, "failed to load library");
    debug("dlopen: %s\n", dlerror());
    return 0;
  }
  PCIEntries e{};
  bool complete = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(PCI_dpa, name));
    complete = complete && fn != nullptr;
  };
  bind(e.PCIInit, "PCIInit");
  bind(e.PCIConnect, "PCIConnect");
  bind(e.PCIGetDecryptKey, "PCIGetDecryptKey");
  bind(e.PCIGetEncryptKey, "PCIGetEncryptKey");
  bind(e.PCIGetProfile, "PCIGetProfile");
  bind(e.PCIGetLastErrorText, "PCIGetLastErrorText");
  bind(e.PCIDisconnect, "PCIDisconnect");
  bind(e.PCIDataDecrypt, "PCIDataDecrypt");
  bind(e.PCIDataEncrypt, "PCIDataEncrypt");
  if (!complete) {
    XTracePrintf(envptr, "PCI ERROR: PCI library does not contain the necessary functionality: '%s' (%s).\n",
                 PCI_Path, "failed to load library");
    dlclose(PCI_dpa);
    PCI_dpa = nullptr;
    return 0;
  }
  PCI_Entries = e;
  return 1;
}

int64_t PCI_GetRole(envblock* envptr, int64_t slot, char* profile, int64_t size, mpasswd* pw) {
  if (size > 0) profile[0] = '\0';
  if (!PCI_Enabled || !PCI_Entries.PCIConnect) return 0;
  const PCIEntries& e = PCI_Entries;
  userctrl* u = x_active ? &x_active[slot] : nullptr;
  auto text = [](const char* s) { return s ? s : ""; };
  void* ctx = nullptr;
  int rc = e.PCIConnect(&ctx, PCI_Host, static_cast<int32_t>(PCI_Port), text(pw->username), text(pw->password),
                        text(pw->username2), text(pw->password2), text(pw->keycode));
  debug("PCI_Connect(%s,%ld,%s,%s): %ld\n", PCI_Host, static_cast<long>(PCI_Port), text(pw->username),
        text(pw->username2), static_cast<long>(rc));
  if (rc == 0) {
    char found[kProfileBytes] = {};
    rc = e.PCIGetProfile(ctx, found, static_cast<int32_t>(sizeof found));
    debug("PCI_GetProfile(): %ld\n", static_cast<long>(rc));
    if (rc == 0) {
      found[sizeof found - 1] = '\0';
      if (size > 0) snprintf(profile, static_cast<size_t>(size), "%s", found);
      if (u) {
        takeKey(e.PCIGetEncryptKey, "PCI_GetEncryptKey", ctx, u->EncryptKey, seedOf(u));
        takeKey(e.PCIGetDecryptKey, "PCI_GetDecryptKey", ctx, u->DecryptKey, seedOf(u));
      }
    }
  }
  int64_t result = 1;
  if (rc != 0) {
    char message[kErrorText + 1] = {};
    e.PCIGetLastErrorText(ctx, message, static_cast<int32_t>(kErrorText));
    message[kErrorText] = '\0';
    debug("PCI_GetLastErrorText: %s\n", message);
    if (!message[0]) {
      if (rc == 105 || rc == 115)
        snprintf(message, sizeof message, "Invalid user name or password.");
      else
        snprintf(message, sizeof message, "An error was returned by the PCI connection (%d)", rc);
    }
    setHardError(envptr, message);
    result = mapCode(rc);
  }
  if (ctx) e.PCIDisconnect(ctx);
  return result;
}

void pciReset() {
  if (PCI_dpa) dlclose(PCI_dpa);
  PCI_dpa = nullptr;
  PCI_Entries = PCIEntries{};
  PCI_Configured = false;
  PCI_Host[0] = '\0';
  PCI_Port = 0;
  PCI_Path[0] = '\0';
  PCI_Print = false;
  PCI_Enabled = 0;
}
