// Directory roles over LDAP: the directory provider of the login. The first
// login reads the LDAP keys of the section "Database <name>" of corvane.ini,
// loads the directory client library (LDAPPATH) at run time and binds its
// functions by name; each login then binds to the directory, reads the
// person's account state and groups (nested to depth 17) and maps them to a
// role through LDAPBINDINGS. Nothing links the client library: its header
// gives only constants and types.
//
// Configuration and loading run once, under the login's provider mutex;
// afterwards the state below is read-only and LDAP_GetRole runs on any
// number of threads at once (each call owns its connection and group list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/session/security/security.h"

struct ldap;        // the client library's connection
struct berelement;  // its attribute cursor

// The group list: a group's DN or name, new entries at the head.
struct ldapIndex;
struct LDAPENTRY {
  char* szEntry;  // own copy (malloc)
  LDAPENTRY* Next;
  // The head's set of the lower-case names of every entry from it on (the
  // value of a "cn=" entry's first component, else the whole entry), which
  // LDAP_Find looks names up in; moved to each new head. Null elsewhere, or
  // when it could not be allocated (LDAP_Find then walks the list).
  ldapIndex* pIndex;
};
// Frees every entry; *list becomes null.
void ldapFreeEntries(LDAPENTRY** list);

// ---- State (read by the first login, read-only afterwards) ----------------
constexpr int64_t LDAP_MODE_LOGIN = 1;
constexpr int64_t LDAP_MODE_OPEN = 2;
extern int64_t LDAP_Configured;  // configuration read
extern int64_t LDAP_Enabled;     // directory roles in force
extern int64_t LDAP_Mode;        // LDAP_MODE_* bits
extern int64_t LDAP_bAllowDirect;
extern char LDAP_Host[4097];
extern char LDAP_BaseDN[SEC_LDAP_MAX_BASEDN][129];
extern char LDAP_Role[129];
extern char LDAP_Method[4097];
extern char LDAP_Group[129];
extern char LDAP_Path[384];
extern char LDAP_Bindings[4097];
extern int64_t LDAP_Retry;
extern char LDAP_CNAlias[129];
extern char LDAP_ServiceUser[129];
extern char LDAP_ServicePassword[129];  // in memory only; never traced
extern char LDAP_Domain[1025];
extern char LDAP_Realm[1025];
extern int64_t LDAP_Print;  // "print_ldap_information": calls to standard error
extern void* LDAPFile;      // the library's handle

// Reads the keys (the provider's configure): 1 enabled (settings filled for
// the login's routes), 0 not configured (LDAPHOST or LDAPBASEDN missing or
// empty), -1 with a trace (bad LDAPMODE, OPEN without LDAPSERVICEUSER, a
// library that does not load, a failed service-account test); after -1
// nothing is kept and the next call reads again.
int64_t LDAP_Configure(envblock* env, secDirectorySettings* settings);
// Loads LDAPPATH and binds the functions: 1, or 0 with a trace.
int64_t LDAP_Load(envblock* env);
// The user's role under baseDn into role (129 bytes): 1 found, 0 none,
// -93 refused (bad credentials, an empty password for a user bind, user not
// found, account disabled), -96 (account or password expired, smartcard
// required), -113 (no connection, bind or result failure). With role null
// only the connection is tested: 1 bound, 0 server unreachable, -1
// credentials refused, -2 other failure. The password is never traced and
// the module's copy is wiped after each bind. Frees its group list and
// unbinds on every way out.
int64_t LDAP_GetRole(envblock* env, const char* baseDn, char* role, const char* wanted, const char* user,
                     const char* password, const char* domain, const char* realm, int32_t service);
// Searches base (subtree) with filter and collects the groups of its entries
// (nested, depth + 1 per level, nothing at depth 17 or more): the number
// added, or -93/-96 refusing the account, -113 a result failure. role
// (129 bytes) takes the LDAPROLE attribute.
int64_t LDAP_GetGroups(envblock* env, ldap* ld, const char* base, const char* filter, const char* user, char* role,
                       LDAPENTRY** list, int64_t depth);
// The group expression from *position (len -1: to its NUL): 1 true, 0 false.
// "," OR, "+" AND, equal precedence, grouping to the right; "(" ")"; ends
// at ":"; "*" is any group; a missing ")" makes the whole expression false.
int64_t LDAP_Validate(const char* expr, int64_t len, LDAPENTRY* list, int64_t* position, int64_t depth);
// 1 when the list holds the group ("*": any entry; a "cn=" entry compares
// by its first component's value).
int64_t LDAP_Find(const char* name, int64_t len, LDAPENTRY* list);
// Adds a copy of text at the head: 1, or 0 out of memory.
int64_t LDAP_Entry(LDAPENTRY** list, const char* text);
// Blanks at both ends of t1 ignored, case ignored, "(" ")" "+" "," ":" of t1
// passed over in both texts; -1 lengths: to the NUL. 1 equal, 0 different.
int64_t LDAP_Compare(const char* t1, int64_t l1, const char* t2, int64_t l2);
// The fallbacks bound when the library lacks ldap_get_errno / ldap_ber_free.
int LDAP_get_errno_internal(ldap* ld);
void LDAP_ber_free_internal(berelement* ber, int freebuf);

// The provider the program's start-up installs (secSetDirectory).
const secDirectoryProvider* ldapDirectoryProvider();

// ---- Seams and helpers, for the login and its tests ------------------------
// One host of an LDAPHOST list from *pos (skipping blanks and commas): 1 and
// the host, or 0 at the end. Port 636 with TLS, 389 without, unless given.
struct ldapHost {
  std::string host;
  int64_t port;
  bool tls;
};
int64_t ldapNextHost(const char* list, size_t* pos, ldapHost* out);
// The URI list ldap_initialize takes ("ldap[s]://host:port" by blanks).
std::string ldapHostUris(const char* list);
// RFC 4515 assertion value and RFC 4514 attribute value escapes.
std::string ldapEscapeFilterValue(const char* value);
std::string ldapEscapeDnValue(const char* value);
// The 1-second sleep of the retries (null: sleep(3)).
void ldapSetSleepHook(void (*hook)(int64_t seconds));
// Unloads the library and forgets the configuration (tests).
void ldapReset();
