// The session layer's column keys and column cipher, as the SQL functions
// that encipher and decipher single values call them. Keys are 32 bytes in
// the clear form the cipher needs; callers hold them in a local buffer for
// one evaluation and wipe it on every way out.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/lib/wexi/wexi.h"

// Copies the current user's column encryption key into key (32 bytes). A user
// without one (all 32 bytes zero) raises "54500" -91 "This user does not
// have an encryption key.".
void GetEncryptKey(envblock* envptr, uint8_t* key);
// The same for the decryption key: "54500" -91 "This user does not have a
// decryption key.".
void GetDecryptKey(envblock* envptr, uint8_t* key);
// Enciphers lInLen characters of in into out (capacity lOutLen). Without the
// data-protection library: "0A000" -136 "Encryption libraries not found.".
void DataEncrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen);
// Deciphers into out (capacity lOutLen), the plain text NUL-terminated;
// *pbIsNull is set when the value is NULL, else cleared. Without the
// library as DataEncrypt.
void DataDecrypt(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                 int64_t* pbIsNull);

// The entries behind the four calls. Until the session layer builds its
// own, the calls answer "0A000" -64 "column encryption is not built yet";
// tests install a double (null restores that answer).
struct secServices {
  void (*GetEncryptKey)(envblock* envptr, uint8_t* key);
  void (*GetDecryptKey)(envblock* envptr, uint8_t* key);
  void (*DataEncrypt)(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen);
  void (*DataDecrypt)(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                      int64_t* pbIsNull);
};
void secSetServices(const secServices* services);

// ---- Sessions ----------------------------------------------------------------------

// Binds the request to the user slot whose receipt has the low 29 bits of
// receipt (curusr, curdb, xactive, the dictionary cache, the engine
// connection); bit 30 turns security off for the request, bit 29 or the
// slot's superuser mark gives system rights; the time-out and statement-block
// flag are cleared. 1, or -95 with "Invalid receipt. (Should register first)"
// in the hard-error text of the request.
int64_t stusrenv(envblock* env, int64_t receipt);

// ---- User verification and stored passwords --------------------------------------
// Stored passwords are a reversible scramble, 128 bytes: the password, its
// NUL, then byte i holding i up to position 127 (a password of 128 or more
// characters is its first 128 bytes), scrambled with the key record whose
// public part is the key timestamp's text and whose private part is the
// setting "StoredPasswordKey" of the served database ("VOLTRIM" when unset).
// Whoever reads a row and that setting can recover the password.
constexpr int64_t XSEC_STORED_PASSWORD = 128;

// Verifies the login's identity: with security on and a password given, an
// installed "LOGIN" plug-in first, else (and when it refuses) the catalog's
// stored password. 0 sets userID and achUserName (upper case) of user;
// negative refuses with the request's hard-error text set: -93 no such
// user, -96 a wrong password (both "Invalid user name or password."). A
// record without a password is checked as the empty one unless
// bPreAuthenticated is set. A catalog statement that fails raises on, with
// "Security Violation." as hard-error text when none was set.
int64_t XSecVerifyUser(envblock* env, const mpasswd* pw, userctrl* user);
// Through the plug-in handle: the catalog's marked row names the plug-in's
// user; any result but success falls back to XSecVerifyUser_NoWexi. A
// success with the DBA bit makes the user a DBA (not grantable).
int64_t XSecVerifyUser_Wexi(envblock* env, const mpasswd* pw, userctrl* user, WexiHandle handle);
// The catalog check alone.
int64_t XSecVerifyUser_NoWexi(envblock* env, const mpasswd* pw, userctrl* user);

// Writes the stored form of pszPassword (null: empty) into out (129 bytes,
// the last NUL), keyed by the packed timestamp keyTs (12 bytes).
void XSecEncryptPassword(const char* pszPassword, char* out, const uint8_t* keyTs);
// The inverse: the password text of lInSize stored bytes into out
// (capacity lOutSize, always terminated).
void XSecDecryptPassword(const char* in, int64_t lInSize, char* out, int64_t lOutSize, const uint8_t* keyTs);
// 0 when the 128 bytes are equal, else 1, in time independent of the bytes.
int64_t XSecComparePasswords(const char* stored, const char* computed);
// Forgets the private key read at first use (the setting is read again).
void XSecReloadStoredKey();

// Gives the authorization id DBA rights (a SYSTEM.DBAPRIVS row from the DBA)
// when it has none, as a system request.
void EnsureUserHasDBA(envblock* env, int64_t authId, bool bGrantable);
// Gives the user a schema of its own name when none exists and makes it the
// user's default schema: 1 made, 0 there already.
int64_t EnsureUserHasPrivateSchema(envblock* env, const char* pszUserName, int64_t authId);
