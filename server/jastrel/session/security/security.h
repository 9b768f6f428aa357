// The session layer's column keys and column cipher, as the SQL functions
// that encipher and decipher single values call them. Keys are 32 bytes in
// the clear form the cipher needs; callers hold them in a local buffer for
// one evaluation and wipe it on every way out.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/session/security/intrcpt.h"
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

// The entries behind the four calls: the session layer's own (pci.h) unless
// a test installs a double (null restores the own).
struct secServices {
  void (*GetEncryptKey)(envblock* envptr, uint8_t* key);
  void (*GetDecryptKey)(envblock* envptr, uint8_t* key);
  void (*DataEncrypt)(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen);
  void (*DataDecrypt)(envblock* envptr, const uint8_t* key, const char* in, int64_t lInLen, char* out, int64_t lOutLen,
                      int64_t* pbIsNull);
};
void secSetServices(const secServices* services);

// ---- Sessions ----------------------------------------------------------------------

// The session counts every layer reads (declared for their users in
// api/api.h): the logged-in users (guarded by x_ReceiptMutex) and the
// server's explain-only mode (plans are shown, not run).
extern int64_t x_usernum;
extern int64_t bExplainPlanOnly;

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

// ---- Login, receipts and logout ------------------------------------------------------
// A receipt: bits 0-28 the session number (unique in the user table), bit 29
// system rights, bit 30 security off (intrcpt.h: the internal receipt and the
// internal login marker).
constexpr int64_t SEC_RECEIPT_SYSTEM = int64_t{1} << 29;
constexpr int64_t SEC_RECEIPT_SECURITY_OFF = int64_t{1} << 30;
constexpr int64_t SEC_MAX_USER_NAME = 128;

// Command 6: logs the person of pstPasswordInfo in (dataPath unused). A free
// entry of x_active, a receipt drawn for it, the verification route, the
// system database opened for the verification and closed again, the entry's
// caches, the audit line "login". Success: 0 (1 for an internal-receipt
// session, whose reply's bulk-flag word then carries 1 directory roles plus
// 2 data-protection library), pstPasswordInfo->receipt the stored receipt,
// *pcPriority the entry's priority name, the context bound to the entry.
// Failure: a negative code with the request's hard-error text (-90 no free
// entry, -93 refused, -96 reported as -93, -162 the internal receipt from a
// client connection, -91 the login marker for a user without DBA rights);
// the entry is free again with its caches kept. username and password of the
// record are restored; the login keeps no copy of a password.
int64_t internal_xgetrcpt(envblock* env, const char* dataPath, mpasswd* pstPasswordInfo, int64_t noftry,
                          char** pcPriority, int64_t sLoadFlag);
// Draws a receipt into *receipt: 29 random bits, never 0 and never equal in
// the low 29 bits to the receipt the login stored in any entry (the spare
// last entry, which never takes one, included), to the internal receipt or to
// the login marker. The caller holds mtxReceipt. Always 0.
int64_t xgtrcpt(int64_t* receipt);
// Command 9: internal_xqutrcpt for the bound user (the receipt argument
// never selects another session).
int64_t xmemqutrcpt(envblock* env, int64_t receipt);
// Logs the bound user out: its database closed, the engine detached, keys
// zeroed, the temporary pool destroyed, the audit line "logout"; a
// security-off session (the server's own) starts the audit trail. 1. The
// dispatch then frees the entry.
int64_t internal_xqutrcpt(envblock* env, int64_t receipt);

// The directory (roles over LDAP) and the data-protection library, as the
// login's routes call them. Without a provider installed both report "not
// configured"; the directory and library issues install the real ones.
constexpr int64_t SEC_LDAP_LOGIN = 1;
constexpr int64_t SEC_LDAP_OPEN = 2;
constexpr int64_t SEC_LDAP_DIRECT = 4;
constexpr int SEC_LDAP_MAX_BASEDN = 10;
struct secDirectorySettings {
  int64_t lModes;                          // SEC_LDAP_* bits
  char acDomains[1025];                    // LDAPDOMAIN, comma list; "" none
  char acRealms[1025];                     // LDAPREALM, comma list; "" none
  int64_t nBaseDn;                         // base DNs in order, at most 10
  char aacBaseDn[SEC_LDAP_MAX_BASEDN][129];
};
struct secDirectoryProvider {
  // Read once, by the first login: 1 directory roles enabled (settings
  // filled), 0 not configured, negative: that login fails with it and the
  // next one reads again.
  int64_t (*configure)(envblock* env, secDirectorySettings* settings);
  // The user's role under baseDn into role (129 bytes): 1 found, 0 none,
  // negative refusal or failure (-93 goes on with the next base DN).
  int64_t (*LDAP_GetRole)(envblock* env, const char* baseDn, char* role, const char* wanted, const char* user,
                          const char* password, const char* domain, const char* realm, int32_t service);
};
struct secProtectionProvider {
  // Read once, by the first login: 1 library enabled, 0 not configured. A
  // configuration that cannot be read ends the process inside the provider.
  int64_t (*configure)(envblock* env);
  // The user's profile into profile (size bytes): 1 found, 0 none, negative
  // refusal (the hard-error text set).
  int64_t (*PCI_GetRole)(envblock* env, int64_t slot, char* profile, int64_t size, mpasswd* pw);
};
// Installing (null: none) forgets what an earlier login read.
void secSetDirectory(const secDirectoryProvider* provider);
void secSetProtection(const secProtectionProvider* provider);
// What the first login read: directory roles enabled, library enabled.
bool secDirectoryEnabled();
bool secProtectionEnabled();

// The login's calls into layers above this library: the system database's
// start-up (ddlDbGetSystemDbInfo) and the DBA check (semIsDBAUser). Unset:
// the start-up answers -1 "ddlDbGetSystemDbInfo not set up" in the hard-error
// text, the DBA check no rights. The server's start-up installs the real ones.
struct secLoginServices {
  int64_t (*ddlDbGetSystemDbInfo)(envblock* env, const char* folder, void* userState, void* password);
  bool (*semIsDBAUser)(envblock* env, int64_t lAuthId);
};
void secSetLoginServices(const secLoginServices* services);
