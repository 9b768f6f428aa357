// The four calls over their service table, and the answer they give until
// the session layer's keys and cipher land (S21o deletes the placeholder).
#include <atomic>

#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/session/security/security.h"

namespace {

std::atomic<const secServices*> services{nullptr};

// S21o: the user's keys and the data-protection library's cipher.
[[noreturn]] void not_built(envblock* envptr) {
  static constexpr const char* kMessage = "column encryption is not built yet";
  diagAddCond(envptr, "0A000", 6, -1, nullptr, nullptr, -1, kMessage);
  excJump(envptr->exceptions, excError(envptr, -64, kMessage));
  excTerminate(nullptr, nullptr);
}

}  // namespace

void secSetServices(const secServices* s) { services.store(s); }

void GetEncryptKey(envblock* envptr, uint8_t* key) {
  const secServices* s = services.load();
  if (!s) not_built(envptr);
  s->GetEncryptKey(envptr, key);
}

void GetDecryptKey(envblock* envptr, uint8_t* key) {
  const secServices* s = services.load();
  if (!s) not_built(envptr);
  s->GetDecryptKey(envptr, key);
}

void DataEncrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen) {
  const secServices* s = services.load();
  if (!s) not_built(envptr);
  s->DataEncrypt(envptr, key, in, lInLen, out, lOutLen);
}

void DataDecrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                 int64_t* pbIsNull) {
  const secServices* s = services.load();
  if (!s) not_built(envptr);
  s->DataDecrypt(envptr, key, in, lInLen, out, lOutLen, pbIsNull);
}
