// DATA_ENC and DATA_DEC over a column: the row pipeline with the keys'
// window and the session layer's column key and cipher. The cipher text of
// n characters has enc(n) characters; a cipher text of m characters holds at
// most dec(m) plain ones.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr uint64_t kKeyBytes = 32;
constexpr int64_t kDecimalLength = 28;

std::atomic<void (*)(const uint8_t*, size_t)> key_wiped_hook{nullptr};

int64_t enc(int64_t n) { return 2 * (((n + 35) & ~int64_t{31}) + 2); }
int64_t dec(int64_t m) { return m <= 12 ? 1 : (m - 4) / 2 - 4; }

// The length the lengths rule takes of the result type.
int64_t typeLength(WdbDataType type) {
  switch (TypeType(type)) {
    case characterT:
    case varcharT:
      return WdbTypeLength(type);
    case decimalT:
    case intervalT:
      return kDecimalLength;
    default:
      return WdbFixedSize(type);  // time 3, date 6, timestamp 12
  }
}

struct CryptJob {
  bool encrypt;
  const char* name;
  uint64_t L;  // the load slot
  uint8_t* key;
  const qepCipherServices* services;
};

void fetchKey(envblock* env, void* ctx) {
  auto* j = static_cast<CryptJob*>(ctx);
  if (!j->services) {
    excHead* rec = excError(env, -1, "qepCipherServices not set up");
    excJump(env->exceptions, rec);
    excTerminate(rec, nullptr);
  }
  if (j->encrypt)
    j->services->GetEncryptKey(env, j->key);
  else
    j->services->GetDecryptKey(env, j->key);
}

int64_t cryptRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  const auto* j = static_cast<const CryptJob*>(ctx);
  const char* text = texts[0];
  const auto n = static_cast<int64_t>(strlen(text));
  const int64_t len = j->encrypt ? enc(n) : dec(n);
  // A plan whose result type is too short for the lengths rule fails the
  // statement instead of writing into the next slot.
  XCHECK(env, static_cast<uint64_t>(len) + 1 <= j->L);
  // Cleared first: a cipher that writes less than it may brings no bytes
  // of an earlier row into this one.
  memset(slot, 0, static_cast<size_t>(len + 1));
  if (j->encrypt) {
    j->services->DataEncrypt(env, j->key, text, n, slot, len + 1);
    return len;
  }
  int64_t isNull = 0;
  j->services->DataDecrypt(env, j->key, text, n, slot, len + 1, &isNull);
  if (isNull) return QEP_ROW_NULL;
  // The plain text's own length: dec(n) only bounds it.
  return static_cast<int64_t>(strnlen(slot, static_cast<size_t>(len)));
}

void indexLine(envblock* env, void* ctx) {
  if (qepRowInfoTraced()) XTracePrintf(env, "\n%s Index\n", static_cast<const CryptJob*>(ctx)->name);
}

}  // namespace

void qepSetKeyWipedHook(void (*hook)(const uint8_t* key, size_t n)) { key_wiped_hook.store(hook); }

void expNcrypt(envblock* env, qepNexprso* s, qepNexprto* t, int64_t Op) {
  const bool encrypt = Op == QEP_EXPR_ENCRYPT;
  const char* const name = encrypt ? "Encrypt" : "Decrypt";
  if (qepRowInfoTraced()) XTracePrintf(env, "%s Begin\n", name);
  // The column key lives here from its fetch to the end of the fetch, and is
  // written to no trace line.
  uint8_t key[kKeyBytes];
  explicit_bzero(key, sizeof key);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        XCHECK(env, s->sNParams >= 1 && s->astParams()[0].sFlag == 0);
        const auto type = static_cast<WdbDataType>(s->lResltType);
        const int64_t T = typeLength(type);
        const int64_t src = encrypt ? dec(T) : enc(T);
        const AID att = *t->astParams()[0].plAtt;
        const qepRowCol col{qep_rel_info(env, att, WHAT_ATT_REL_COLS),
                            qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS),
                            static_cast<uint64_t>(src) + 1};
        const AID res = *t->plResltAtt;
        const CID dst = qep_rel_info(env, res, WHAT_ATT_REL_COLS);
        const CID ddom = qep_rel_info(env, qep_rel_info(env, res, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
        const CID sel = t->plSel && *t->plSel ? qep_rel_info(env, *t->plSel, WHAT_SEL_MASK) : 0;
        CryptJob j{encrypt, name, static_cast<uint64_t>(utlGetDispSize(type)), key, qepCipher()};
        qepRowJob job{&col, 1, sel, dst, ddom, j.L, 0, true, true, cryptRow, &j};
        job.bIdNulls = true;
        job.afterLoad = qepRowCountLine;
        job.beforeIndexes = indexLine;
        job.beforeRows = fetchKey;
        qepRowRun(env, job);
      },
      [](excStatus_t&) {},
      [&](excStatus_t&) {
        explicit_bzero(key, sizeof key);
        if (auto hook = key_wiped_hook.load()) hook(key, sizeof key);
        if (qepRowInfoTraced()) XTracePrintf(env, "%s End\n", name);
      });
}
