// User verification against SYSTEM.AUTHORIZATIONS, optionally through an
// authentication plug-in, and the cipher of stored passwords.
#include <openssl/crypto.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/plugins/wexidb.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xtrace.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdbkey.h"
#include "common/protocol/engrequest.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wexi/wexi.h"

namespace {

constexpr int64_t kQueryAuthRow = 290;      // the nine columns of one user by name
constexpr int64_t kQuerySetDefSchema = 300;
constexpr int64_t kQueryDbaGrantable = 1840;
constexpr int64_t kQueryInsertDba = 1810;
constexpr int64_t kQueryInsertSchema = 5010;
constexpr int64_t kQuerySchemaByName = 5070;

constexpr const char kWexiMarker[] = "(#)$WEXI";
constexpr const char kInvalidLogin[] = "Invalid user name or password.";
constexpr const char kSecurityViolation[] = "Security Violation.";
constexpr int64_t kDbaAuthId = 1;

// The private key, read once from the setting (secret: never traced).
struct StoredKey {
  // Guards loaded, key and len together, so a reload cannot change the key while keysFor copies
  // it.
  std::mutex mtx;
  bool loaded = false;
  char key[WDB_KEY_MAX + 1] = {};
  int64_t len = 0;
};
// A function-local static is built on first use, and the language makes that first use
// thread-safe, so the order of static initialization does not matter here.
StoredKey& storedKey() {
  static StoredKey k;
  return k;
}

// Builds the key pair for one cipher call: the timestamp's text is the public key, the configured
// key the private one. A null timestamp or a failed conversion leaves the public key empty. The
// result only points into the caller's two buffers, so they must outlive it, and the caller has to
// wipe privateKey after use.
WdbEncryptPermute keysFor(const uint8_t* ts, char* publicKey, char* privateKey) {
  if (!ts || ext_ts(publicKey, ts, nullptr) != 0) publicKey[0] = '\0';
  StoredKey& k = storedKey();
  {
    std::lock_guard<std::mutex> g(k.mtx);
    if (!k.loaded) {
      k.len = WdbStoredPasswordKey(x_startup.sconfig.acDbName, k.key, sizeof k.key);
      k.loaded = true;
    }
    // Copied under the lock, terminating NUL included, because the lengths below are taken with
    // strlen after the lock is gone.
    memcpy(privateKey, k.key, static_cast<size_t>(k.len) + 1);
  }
  return WdbEncryptPermute{publicKey, static_cast<int64_t>(strlen(publicKey)), privateKey,
                           static_cast<int64_t>(strlen(privateKey))};
}

// Null when the request has no thread or no query values yet; the setters below then drop the text
// silently.
char* hardError(envblock* env) {
  if (!env->pstThisThread || !env->pstThisThread->pstQueryValues) return nullptr;
  return env->pstThisThread->pstQueryValues->stApiCA.acHardError;
}
void setHardError(envblock* env, const char* text) {
  if (char* h = hardError(env)) snprintf(h, sizeof(EngApiCA::acHardError), "%s", text);
}
// The first text wins: a specific reason such as the invalid-login text is not overwritten by a
// general one raised further out.
void setHardErrorIfEmpty(envblock* env, const char* text) {
  char* h = hardError(env);
  if (h && !h[0]) setHardError(env, text);
}

// A null input gives an empty string and a long one is cut: with size 4, "scott" becomes "SCO".
// The size must be at least 1 for the terminator.
void upperCopy(char* out, size_t size, const char* in) {
  size_t i = 0;
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
  // 127 would be where char is signed.
  for (; in && in[i] && i + 1 < size; i++) out[i] = static_cast<char>(toupper(static_cast<unsigned char>(in[i])));
  out[i] = '\0';
}

bool isNullTimestamp(const uint8_t* ts) {
  for (size_t i = 0; i < sizeof(WdbTimestamp); i++)
    if (ts[i]) return false;
  return true;
}

// The row of SYSTEM.AUTHORIZATIONS a verification reads.
struct AuthRow {
  char acName[129];
  int64_t AuthId;
  int64_t DefaultDb, DefaultSchema, Creator;
  uint8_t Created[12];
  // Refers to bytes the statement owns, so it must be used up inside withAuthRow's fn. A negative
  // liBytes or a null pcData is treated as no stored password.
  CapBlobData Password;
  uint8_t PasswordChange[12];
  int64_t DefaultPartn;
};

// Runs fn between the lookup of the user's row and the end of its
// statement; false when the user has no row (nothing was run). The stored
// password is copied out while the statement holds it.
template <class Fn>
bool withAuthRow(envblock* env, const char* upperName, Fn&& fn) {
  AuthRow row{};
  QUERYH h = catRunQueryMultRows(env, kQueryAuthRow, 1, varcharT | 128, upperName, 9, varcharT | 128, row.acName,
                                 integerT, &row.AuthId, 8, integerT, &row.DefaultDb, 8, integerT,
                                 &row.DefaultSchema, 8, integerT, &row.Creator, 8, timestampT, row.Created,
                                 binaryT, &row.Password, timestampT, row.PasswordChange, integerT,
                                 &row.DefaultPartn, 8);
  if (!h) return false;
  // Starts true so that the cleanup also runs when catGetNextRow itself raises; once that call
  // reports no row, the cleanup leaves the handle alone.
  bool open = true;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        open = catGetNextRow(env, h);
        if (open) fn(row);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (!open) return;
        catUp().qepQdFreeQep(env, h->lSlot, 0);
        // The column info is reached through h, so it has to be freed first.
        hpFree(env, x_CallHeap, h->pastColInfo);
        hpFree(env, x_CallHeap, h);
      });
  return true;
}

// The key timestamp of a row: PasswordChange, else Created.
const uint8_t* keyTimestamp(const AuthRow& row) {
  // Writer and checker of a password must choose the same timestamp, because it is part of the
  // key: the same password under another timestamp is enciphered with a different public key.
  return isNullTimestamp(row.PasswordChange) ? row.Created : row.PasswordChange;
}

// The marker counts with its NUL, 8 characters plus 1, so at least 9 bytes are needed and a longer
// word that merely begins the same way does not match. A true result also guarantees that liBytes
// minus 9 is not negative, which XSecVerifyUser_Wexi relies on.
bool hasMarker(const CapBlobData& pw) {
  constexpr size_t n = sizeof kWexiMarker;  // with its NUL
  return pw.liBytes >= static_cast<int64_t>(n) && pw.pcData && memcmp(pw.pcData, kWexiMarker, n) == 0;
}

// A login that carries no password is checked as the empty one unless the
// person was authenticated before (a role or profile login).
const char* offeredPassword(const mpasswd* pw) {
  // A null result tells XSecVerifyUser_NoWexi to skip the comparison, whereas an empty string is
  // still compared.
  if (pw->password) return pw->password;
  return pw->bPreAuthenticated ? nullptr : "";
}

// Runs body; a catalog statement that fails gets "Security Violation." as
// its hard-error text unless one is set, and is raised on.
template <class Body>
void underSecurityText(envblock* env, Body&& body) {
  excStatus_t st;
  excTry(
      env->exceptions, st, body, [&](excStatus_t&) { setHardErrorIfEmpty(env, kSecurityViolation); },
      excNoFinally);
}

}  // namespace

// Only forgets the key; the next keysFor reads the setting again. explicit_bzero is used because a
// plain memset of memory that is about to be reused may be optimized away.
void XSecReloadStoredKey() {
  StoredKey& k = storedKey();
  std::lock_guard<std::mutex> g(k.mtx);
  explicit_bzero(k.key, sizeof k.key);
  k.len = 0;
  k.loaded = false;
}

// Fills a block of exactly XSEC_STORED_PASSWORD bytes and enciphers it in place, so out needs one
// byte more than that. The padding is fixed, which makes equal passwords under equal keys give
// equal blocks; verification compares blocks and does not decrypt. For "abc", byte 3 is the NUL,
// byte 4 holds 4, byte 5 holds 5 and so on to the end.
void XSecEncryptPassword(const char* pszPassword, char* out, const uint8_t* keyTs) {
  const size_t len = pszPassword ? strnlen(pszPassword, XSEC_STORED_PASSWORD) : 0;
  memcpy(out, pszPassword ? pszPassword : "", len);
  if (len < XSEC_STORED_PASSWORD) {
    out[len] = '\0';
    for (size_t i = len + 1; i < XSEC_STORED_PASSWORD; i++) out[i] = static_cast<char>(i);
  }
  out[XSEC_STORED_PASSWORD] = '\0';
  char pub[32], priv[WDB_KEY_MAX + 1];
  WdbEncryptPermute keys = keysFor(keyTs, pub, priv);
  int64_t n = XSEC_STORED_PASSWORD;
  WdbEncrypt(0, out, &n, out, &n, &keys);
  explicit_bzero(priv, sizeof priv);
}

// Undoes XSecEncryptPassword with the same timestamp. Input beyond one block is ignored, and a
// result too long for out is cut to lOutSize - 1 characters plus the NUL.
void XSecDecryptPassword(const char* in, int64_t lInSize, char* out, int64_t lOutSize, const uint8_t* keyTs) {
  if (!out || lOutSize <= 0) return;
  char plain[XSEC_STORED_PASSWORD + 1] = {};
  int64_t n = lInSize < XSEC_STORED_PASSWORD ? (lInSize > 0 ? lInSize : 0) : XSEC_STORED_PASSWORD;
  memcpy(plain, in, static_cast<size_t>(n));
  char pub[32], priv[WDB_KEY_MAX + 1];
  WdbEncryptPermute keys = keysFor(keyTs, pub, priv);
  WdbDecrypt(plain, &n, plain, &n, &keys);
  explicit_bzero(priv, sizeof priv);
  // The NUL before the padding ends the password; one that fills the whole block has none, hence
  // the bound n.
  size_t len = strnlen(plain, static_cast<size_t>(n));
  if (len >= static_cast<size_t>(lOutSize)) len = static_cast<size_t>(lOutSize) - 1;
  memcpy(out, plain, len);
  out[len] = '\0';
  explicit_bzero(plain, sizeof plain);
}

// Returns 0 for equal and 1 for different, with no ordering. CRYPTO_memcmp takes the same time
// wherever the first difference lies. Both arguments must have XSEC_STORED_PASSWORD readable
// bytes, and a NUL does not end the comparison.
int64_t XSecComparePasswords(const char* stored, const char* computed) {
  return CRYPTO_memcmp(stored, computed, XSEC_STORED_PASSWORD) == 0 ? 0 : 1;
}

// Checks against the catalog alone. Returns 0 on success, -96 when the password differs and -93
// when the name has no row; both failures set the same text, so the message does not tell them
// apart. The name is stored in upper case in user even when the check fails.
int64_t XSecVerifyUser_NoWexi(envblock* env, const mpasswd* pw, userctrl* user) {
  upperCopy(user->achUserName, sizeof user->achUserName, pw->username);
  int64_t rc = 0;
  underSecurityText(env, [&] {
    const bool found = withAuthRow(env, user->achUserName, [&](const AuthRow& row) {
      const char* offered = offeredPassword(pw);
      if (!env->secuoff && offered) {
        char computed[XSEC_STORED_PASSWORD + 1];
        char stored[XSEC_STORED_PASSWORD + 1];
        XSecEncryptPassword(offered, computed, keyTimestamp(row));
        // A missing stored password stands for the empty one. It is enciphered with the row's own
        // timestamp, so it goes through the same comparison as a real one.
        if (row.Password.liBytes < 0 || !row.Password.pcData)
          XSecEncryptPassword("", stored, keyTimestamp(row));
        else if (row.Password.liBytes == XSEC_STORED_PASSWORD && !hasMarker(row.Password))
          memcpy(stored, row.Password.pcData, XSEC_STORED_PASSWORD);
        else
          memset(stored, 1, XSEC_STORED_PASSWORD);  // never matches: no catalog password
        const bool same = XSecComparePasswords(stored, computed) == 0;
        explicit_bzero(computed, sizeof computed);
        explicit_bzero(stored, sizeof stored);
        if (!same) {
          setHardError(env, kInvalidLogin);
          rc = -96;
          return;
        }
      }
      // Reached only when the comparison succeeded or was skipped, so a rejected login leaves
      // userID untouched.
      user->userID = row.AuthId;
    });
    if (!found) {
      setHardError(env, kInvalidLogin);
      rc = -93;
    }
  });
  if (rc < 0) setHardErrorIfEmpty(env, kSecurityViolation);
  return rc;
}

// Asks the plug-in only for users whose stored password is a marker followed by an external name.
// In other cases, and when the plug-in refuses, the catalog check decides. A marked row cannot
// match there, so a refused plug-in user is not let in by password.
int64_t XSecVerifyUser_Wexi(envblock* env, const mpasswd* pw, userctrl* user, WexiHandle handle) {
  WexiAuthentifyParams req{};
  req.nStructureSize = WEXI_AUTHENTIFY_STRUCTURE_SIZE;
  snprintf(req.pUserName, sizeof req.pUserName, "%s", pw->username ? pw->username : "");
  snprintf(req.pPassword, sizeof req.pPassword, "%s", pw->password ? pw->password : "");
  snprintf(req.pDefaultSchema, sizeof req.pDefaultSchema, "%s", "PUBLIC");
  upperCopy(user->achUserName, sizeof user->achUserName, pw->username);
  // Starts as failure, so a missing row or an unmarked password leads to the catalog check without
  // a plug-in call.
  WexiErrorCode result = WEXI_FAILURE;
  int64_t authId = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        underSecurityText(env, [&] {
          withAuthRow(env, user->achUserName, [&](const AuthRow& row) {
            authId = row.AuthId;
            if (!hasMarker(row.Password)) return;
            const char* ext = row.Password.pcData + sizeof kWexiMarker;
            // What is left after the marker: 14 stored bytes leave 5 for the external name. It
            // need not end in a NUL, so the copy is bounded by this and by the size of pUserName.
            const size_t max = static_cast<size_t>(row.Password.liBytes) - sizeof kWexiMarker;
            const size_t n = strnlen(ext, max < sizeof req.pUserName - 1 ? max : sizeof req.pUserName - 1);
            memcpy(req.pUserName, ext, n);
            req.pUserName[n] = '\0';
            result = WexiAuthentify(handle, &req);
          });
        });
      },
      excNoHandler, [&](excStatus_t&) { explicit_bzero(req.pPassword, sizeof req.pPassword); });
  if (result != WEXI_SUCCESS) return XSecVerifyUser_NoWexi(env, pw, user);
  // Done after withAuthRow has ended its statement. The privilege is only ever added here; a
  // plug-in that does not report it takes nothing away.
  if (req.nPrivileges & WEXI_PRIV_DBA) underSecurityText(env, [&] { EnsureUserHasDBA(env, authId, false); });
  user->userID = authId;
  return 0;
}

int64_t XSecVerifyUser(envblock* env, const mpasswd* pw, userctrl* user) {
  // A login without a password never reaches a plug-in as accepted: it is
  // checked against the catalog (as the empty password unless the person
  // was authenticated before).
  if (env->secuoff || !pw->password) return XSecVerifyUser_NoWexi(env, pw, user);
  WexiHandle handle = WexiDbGet(env, "LOGIN");
  if (!handle) return XSecVerifyUser_NoWexi(env, pw, user);
  return XSecVerifyUser_Wexi(env, pw, user, handle);
}

// A nonzero result of the first query ends the call, so an existing authority keeps its grant
// option even when bGrantable asks for another one.
void EnsureUserHasDBA(envblock* env, int64_t authId, bool bGrantable) {
  char grantable[2] = {};
  if (catRunQuery(env, kQueryDbaGrantable, 1, integerT, &authId, 8, 1, characterT | 1, grantable) != 0) return;
  const int64_t savedSysman = env->sysman;
  // Raised only for the insert and put back in the final step, so an insert that raises does not
  // leave the request with sysman set.
  env->sysman = 1;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        int64_t grantor = kDbaAuthId;
        const char* option = bGrantable ? "Y" : "N";
        catRunQuery(env, kQueryInsertDba, 3, integerT, &grantor, 8, integerT, &authId, 8, characterT | 1, option);
      },
      excNoHandler, [&](excStatus_t&) { env->sysman = savedSysman; });
}

// Returns 1 when it created the schema and 0 when one of that name was already there, in which
// case the user's default schema is not changed either.
int64_t EnsureUserHasPrivateSchema(envblock* env, const char* pszUserName, int64_t authId) {
  char name[129];
  upperCopy(name, sizeof name, pszUserName);
  int64_t schemaId = 0, owner = 0;
  if (catRunQuery(env, kQuerySchemaByName, 1, varcharT | 128, name, 2, integerT, &schemaId, 8, integerT, &owner, 8) !=
      0)
    return 0;
  int64_t dbId = (x_dbdesc && env->curdb >= 0) ? x_dbdesc[env->curdb].LocId : 0;
  // Reuses the variable for a freshly drawn id. The schema row is inserted before the user's
  // default is pointed at it.
  schemaId = utlCorObid(env, "SCHEMAID", "SYSTEM");
  catRunQuery(env, kQueryInsertSchema, 4, varcharT | 128, name, integerT, &dbId, 8, integerT, &schemaId, 8, integerT,
              &authId, 8);
  catRunQuery(env, kQuerySetDefSchema, 2, integerT, &schemaId, 8, integerT, &authId, 8);
  return 1;
}
