// Directory roles over LDAP: configuration, the client library bound by
// name, binds, the user's groups (nested) and account state, the bindings.
#define LDAP_DEPRECATED 1
#include "server/jastrel/session/security/ldaprole.h"

#include <dlfcn.h>
#include <ldap.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <type_traits>
#include <vector>

#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/wdbini.h"
#include "common/protocol/engrequest.h"

#ifndef CORVANE_LDAP_SONAME
// Loaded by LDAP_Load when no path is configured or the path is the "wldap32" default. The guard
// lets a build set another name.
#define CORVANE_LDAP_SONAME "libldap.so"
#endif

// The configuration is process-wide state: LDAP_Configure fills it, forget clears it, and
// connecting, binding and searching read it directly without a lock. It therefore has to be
// complete before logins run on other threads, and must not be reconfigured while one is in
// progress.
int64_t LDAP_Configured = 0;
int64_t LDAP_Enabled = 0;
int64_t LDAP_Mode = 0;
int64_t LDAP_bAllowDirect = 0;
char LDAP_Host[4097];
// Each base DN keeps at most 128 bytes and its NUL; LDAP_Configure cuts longer ones through
// copyCut.
char LDAP_BaseDN[SEC_LDAP_MAX_BASEDN][129];
char LDAP_Role[129];
char LDAP_Method[4097];
char LDAP_Group[129];
char LDAP_Path[384];
char LDAP_Bindings[4097];
int64_t LDAP_Retry = 3;
char LDAP_CNAlias[129];
char LDAP_ServiceUser[129];
char LDAP_ServicePassword[129];
char LDAP_Domain[1025];
char LDAP_Realm[1025];
int64_t LDAP_Print = 0;
// The dlopen handle. LDAP_GetRole takes null here as "no library" and gives up before it touches
// any pointer in lib.
void* LDAPFile = nullptr;

namespace {

// The library's result codes as the rules below know them: the client-side
// failures of this library are negative.
constexpr int kServerDown = 81, kTimeout = 85, kConnectError = 91;
constexpr int kBusy = 51, kUnavailable = 52, kInvalidCredentials = 49, kUnwilling = 53, kInvalidDnSyntax = 34;
// Results of a login. They are negative so that LDAP_GetGroups can return them in place of its
// group count, and a caller only has to test for a value below 0.
constexpr int64_t kRefused = -93, kExpired = -96, kNoConnection = -113;
// Searches run at depths 0 to 16. The limit is what ends the recursion when groups are members of
// each other in a circle.
constexpr int64_t kMaxDepth = 17;
// Longest user or role name in bytes; role buffers are one byte larger for the NUL.
constexpr int64_t kMaxRole = 128;

std::atomic<bool> sslError{false};  // LDAP_bSSLError: the unsupported-TLS message was given
std::atomic<void (*)(int64_t)> sleepHook{nullptr};

// One pointer per bound function.
struct Library {
  // decltype takes each pointer's type from the library's own header, so a call with wrong
  // arguments fails to compile. The operand is not evaluated, so it creates no link-time need for
  // the library.
  decltype(&::ldap_get_option) ldap_get_option;
  decltype(&::ldap_set_option) ldap_set_option;
  decltype(&::ldap_init) ldap_init;
  decltype(&::ldap_simple_bind_s) ldap_simple_bind_s;
  decltype(&::ldap_err2string) ldap_err2string;
  decltype(&::ldap_search) ldap_search;
  decltype(&::ldap_result) ldap_result;
  decltype(&::ldap_first_entry) ldap_first_entry;
  decltype(&::ldap_first_attribute) ldap_first_attribute;
  decltype(&::ldap_get_values) ldap_get_values;
  decltype(&::ldap_value_free) ldap_value_free;
  decltype(&::ldap_memfree) ldap_memfree;
  decltype(&::ldap_next_attribute) ldap_next_attribute;
  decltype(&::ldap_next_entry) ldap_next_entry;
  decltype(&::ldap_msgfree) ldap_msgfree;
  decltype(&::ldap_unbind_s) ldap_unbind_s;
  // Optional.
  decltype(&::ldap_search_s) ldap_search_s;
  // When null, a configured LDAP_Method has no effect and bindOnce uses the simple bind.
  decltype(&::ldap_sasl_bind_s) ldap_sasl_bind_s;
  // When null, connectNext falls back to ldap_init, one host at a time and without TLS.
  decltype(&::ldap_initialize) ldap_initialize;
  void* ldap_sslinit;  // another library's call: never present here
  // Not null after a successful LDAP_Load, which puts the internal versions into this and
  // ldap_ber_free when the library lacks them. Callers use both without a test.
  int (*ldap_get_errno)(LDAP*);
  void (*ldap_ber_free)(BerElement*, int);
  void (*ber_free)(BerElement*, int);
};
// Empty until LDAP_Load fills it, and emptied again by forget and by a load that fails, so a null
// pointer here means "not bound".
Library lib{};

// ---- Small helpers ---------------------------------------------------------

bool traced() { return (xTraceLevel & XTRC_INFO) && !xSuppressTrace; }
// Traces that name a user stay out while the data-protection mode is on.
bool tracedUser() { return traced() && !PCI_Enabled; }

// Leaves a reason for the client in the request's reply area, cut to that field's size. Does
// nothing when the call has no environment, thread or query values.
void setHardError(envblock* env, const char* text) {
  ThreadInfo* t = env ? env->pstThisThread : nullptr;
  if (t && t->pstQueryValues)
    snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError, "%s", text);
}

// The format attribute makes the compiler check each call's arguments against its format string.
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes to stderr only while LDAP_Print is set. It is a function and not a macro, so its
// arguments are evaluated even when nothing is printed; setOptions depends on that. The bind calls
// pass it the name and the method, never the password.
void debug(const char* format, ...) {
  if (!LDAP_Print) return;
  va_list ap;
  va_start(ap, format);
  fputs("LDAP: ", stderr);
  vfprintf(stderr, format, ap);
  fputc('\n', stderr);
  va_end(ap);
}

// Waits one second between tries, or calls the hook set by ldapSetSleepHook instead. The hook is
// loaded once into h, so a change from another thread cannot turn it null between the test and the
// call.
void pause1() {
  if (void (*h)(int64_t) = sleepHook.load()) {
    h(1);
    return;
  }
  sleep(1);
}

// This library's negative client-side codes as the rules know them.
int mapCode(int rc) {
  switch (rc) {
    case LDAP_SERVER_DOWN: return kServerDown;
    case LDAP_TIMEOUT: return kTimeout;
    case LDAP_CONNECT_ERROR: return kConnectError;
    default: return rc;
  }
}
// Codes that say the server was unreachable or overloaded and not that the login was wrong.
// Expects a code already passed through mapCode: the library's own negative ones would not match.
bool retryCode(int rc) {
  return rc == kServerDown || rc == kUnavailable || rc == kTimeout || rc == kBusy || rc == kConnectError;
}

// Takes the library's raw code, not the mapped one, because ldap_err2string knows its own negative
// values. The result is never null, so it can go straight into a "%s".
const char* errText(int raw) {
  const char* s = lib.ldap_err2string ? lib.ldap_err2string(raw) : nullptr;
  return s ? s : "unknown error";
}

// True for a name that is written as a full DN, or a group value whose common name comes first.
// Null gives false.
bool startsCn(const char* s) { return s && strncasecmp(s, "cn=", 3) == 0; }

// Copies n bytes and ends them with a NUL; src needs none of its own. Too long a text is cut: 200
// bytes into a buffer of 129 leaves 128 and the NUL. size must be at least 1, since size - 1 would
// wrap at 0.
void copyCut(char* dst, size_t size, const char* src, size_t n) {
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// A key of the database section ("" when missing, unreadable or too long).
void readKey(const char* section, const char* key, char* buf, size_t size) {
  if (WdbIniStringGet("corvane.ini", section, key, buf, size) < 0) buf[0] = '\0';
}

// Puts every setting back to its start value. LDAP_Configure runs it first, so nothing from an
// earlier configuration survives, and again on failure, so a half-read one is not left behind.
void forget() {
  // A library that loaded stays in the process: its global state (the SASL
  // plug-ins it loaded) is never released, so unloading would only lose it.
  LDAPFile = nullptr;
  lib = Library{};
  LDAP_Configured = LDAP_Enabled = LDAP_Mode = LDAP_bAllowDirect = LDAP_Print = 0;
  LDAP_Retry = 3;
  // A NUL in front is enough to empty these; the service password is the exception and is
  // overwritten in full below.
  for (char* s : {LDAP_Host, LDAP_Role, LDAP_Method, LDAP_Group, LDAP_Path, LDAP_Bindings, LDAP_CNAlias,
                  LDAP_ServiceUser, LDAP_Domain, LDAP_Realm})
    s[0] = '\0';
  for (auto& dn : LDAP_BaseDN) dn[0] = '\0';
  // explicit_bzero, because the compiler may drop a plain memset whose result is not read
  // afterwards.
  explicit_bzero(LDAP_ServicePassword, sizeof LDAP_ServicePassword);
}

// A password's copy of our own, wiped when it goes.
struct Secret {
  // A null password becomes an empty one, which LDAP_GetRole then refuses for a person.
  explicit Secret(const char* s) {
    if (!s) s = "";
    bytes.assign(s, s + strlen(s) + 1);
  }
  ~Secret() { explicit_bzero(bytes.data(), bytes.size()); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  // Not const, because the simple bind and berval take a plain char pointer.
  char* text() { return bytes.data(); }
  bool empty() const { return bytes[0] == '\0'; }
  std::vector<char> bytes;
};

// ---- Configuration ---------------------------------------------------------

// LDAPMODE: 0, or -1 with its trace.
int64_t parseModes(envblock* env, const char* text) {
  LDAP_Mode = 0;
  LDAP_bAllowDirect = 0;
  bool seenLogin = false, seenOpen = false, seenDirect = false;
  const char* p = text;
  // An empty setting means LOGIN only, without direct access.
  if (!*p) {
    LDAP_Mode = LDAP_MODE_LOGIN;
    return 0;
  }
  for (;;) {
    const char* end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    const char* b = p;
    const char* e = end;
    while (b < e && isspace(static_cast<unsigned char>(*b))) b++;
    while (e > b && isspace(static_cast<unsigned char>(e[-1]))) e--;
    const std::string item(b, e);
    auto is = [&](const char* word) { return strcasecmp(item.c_str(), word) == 0; };
    auto twice = [&](const char* word) {
      if (traced()) XTracePrintf(env, "Invalid LDAPMode (%s already found)\n", word);
      return -1;
    };
    if (is("LOGIN")) {
      if (seenLogin) return twice("LOGIN");
      seenLogin = true;
    } else if (is("OPEN")) {
      if (seenOpen) return twice("OPEN");
      seenOpen = true;
    } else if (is("DIRECT")) {
      if (seenDirect) return twice("DIRECT");
      seenDirect = true;
    } else {
      if (traced())
        XTracePrintf(env, "Invalid LDAPMode value%s%s\n", item.empty() ? "" : ": ", item.c_str());
      return -1;
    }
    if (!*end) break;
    p = end + 1;
  }
  if (!seenLogin && !seenOpen) {
    if (traced()) XTracePrintf(env, "LDAPMode value must contain OPEN or LOGIN, or both\n");
    return -1;
  }
  LDAP_Mode = (seenLogin ? LDAP_MODE_LOGIN : 0) | (seenOpen ? LDAP_MODE_OPEN : 0);
  LDAP_bAllowDirect = seenDirect ? 1 : 0;
  return 0;
}

// Shared exit for the errors of LDAP_Configure: clears what has been read so far and gives the -1
// to return.
int64_t configureFailed() {
  forget();
  return -1;
}

int64_t configureProvider(envblock* env, secDirectorySettings* settings) { return LDAP_Configure(env, settings); }
int64_t getRoleProvider(envblock* env, const char* baseDn, char* role, const char* wanted, const char* user,
                        const char* password, const char* domain, const char* realm, int32_t service) {
  return LDAP_GetRole(env, baseDn, role, wanted, user, password, domain, realm, service);
}
const secDirectoryProvider kProvider{configureProvider, getRoleProvider};

// ---- Connecting and binding ------------------------------------------------

struct Connection {
  LDAP* ld = nullptr;
  ~Connection() { close(); }
  void close() {
    if (ld) {
      const int rc = lib.ldap_unbind_s(ld);
      debug("ldap_unbind_s -> %d", rc);
    }
    ld = nullptr;
  }
};

// Sets the options: true when the first (the protocol version) took.
bool setOptions(LDAP* ld) {
  // Only this option decides the result; when the others fail, the connection is still used.
  int version = LDAP_VERSION3;
  const int rc = lib.ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  debug("ldap_set_option(PROTOCOL_VERSION, 3) -> %d", rc);
  int limit = 120;
  // The option is set inside the argument list of debug. It takes effect with printing off only
  // because debug is a real function.
  debug("ldap_set_option(TIMELIMIT, 120) -> %d", lib.ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit));
  timeval connect{60, 0};
  debug("ldap_set_option(NETWORK_TIMEOUT, 60) -> %d", lib.ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connect));
  return rc == LDAP_OPT_SUCCESS;
}

// One bind with the retries of its codes: the mapped code, *raw the library's.
int bindOnce(LDAP* ld, const char* name, char* password, int* raw) {
  const bool sasl = LDAP_Method[0] != '\0' && lib.ldap_sasl_bind_s;
  for (int64_t tries = 0;; tries++) {
    int rc;
    if (sasl) {
      // SASL credentials are counted bytes, so the length leaves out the NUL.
      berval cred{strlen(password), password};
      rc = lib.ldap_sasl_bind_s(ld, name, LDAP_Method, &cred, nullptr, nullptr, nullptr);
      debug("ldap_sasl_bind_s('%s', %s) -> %d", name, LDAP_Method, rc);
    } else {
      rc = lib.ldap_simple_bind_s(ld, name, password);
      debug("ldap_simple_bind_s('%s') -> %d", name, rc);
    }
    *raw = rc;
    rc = mapCode(rc);
    // kUnavailable is tried again only for SASL; a simple bind hands it back at once, and
    // LDAP_GetRole may then go on to the next host.
    if (!retryCode(rc) || (rc == kUnavailable && !sasl) || tries >= LDAP_Retry) return rc;
    pause1();
  }
}

// The bind stages for name (full DN: once as it is): the mapped code.
int bindStages(LDAP* ld, const char* name, char* password, const char* domain, const char* searchBase, int* raw) {
  if (startsCn(name) || (LDAP_Method[0] && lib.ldap_sasl_bind_s)) return bindOnce(ld, name, password, raw);
  std::string stages[3];
  stages[0] = domain && *domain ? std::string(domain) + "\\" + name : name;
  stages[1] = name;
  // The name becomes part of a DN here, so its special characters must be escaped; otherwise a
  // comma in it would start a new DN component.
  stages[2] = "cn=" + ldapEscapeDnValue(name) + ",cn=users," + searchBase;
  int rc = kInvalidCredentials;
  for (const std::string& s : stages) {
    rc = bindOnce(ld, s.c_str(), password, raw);
    // A directory that takes only DNs refuses the other forms as bad syntax.
    if (rc != kInvalidCredentials && rc != kInvalidDnSyntax) return rc;
  }
  // Also the answer when the last refusal was about DN syntax, so that the caller treats it as a
  // refused login and not as a failed connection.
  return kInvalidCredentials;
}

// Opens a connection: with ldap_initialize the whole list at once, else the
// next host from *pos. Null when none opens; *more whether hosts remain.
LDAP* connectNext(envblock* env, size_t* pos, bool* more) {
  *more = false;
  if (lib.ldap_initialize) {
    // ldap_initialize takes all hosts as one list of URIs and the library goes through them itself
    // when it connects. That is why *more stays false on this path and the caller makes one round.
    const std::string uris = ldapHostUris(LDAP_Host);
    for (int64_t tries = 0;; tries++) {
      LDAP* ld = nullptr;
      // This call only prepares the handle; the network is first used by the bind.
      const int rc = mapCode(lib.ldap_initialize(&ld, uris.c_str()));
      debug("ldap_initialize('%s') -> %d", uris.c_str(), rc);
      if (rc == 0 && ld) return ld;
      if (!retryCode(rc) || tries >= LDAP_Retry) return nullptr;
      pause1();
    }
  }
  ldapHost h;
  while (ldapNextHost(LDAP_Host, pos, &h)) {
    // Looks ahead with a copy of the position, so *pos still points just behind the current host.
    size_t next = *pos;
    ldapHost ignored;
    *more = ldapNextHost(LDAP_Host, &next, &ignored) != 0;
    LDAP* ld = nullptr;
    // ldap_init has no TLS, so a host marked ldaps or using port 636 is passed over instead of
    // being contacted in clear text.
    if (!h.tls && h.port != 636) {
      ld = lib.ldap_init(h.host.c_str(), static_cast<int>(h.port));
      debug("ldap_init('%s', %" PRId64 ") -> %s", h.host.c_str(), h.port, ld ? "ok" : "failed");
    } else if (!sslError.exchange(true) && traced()) {
      XTracePrintf(env, "ERROR: LDAP over SSL is not supported on this platform.\n");
    }
    if (ld) return ld;
  }
  return nullptr;
}

// ---- Groups ----------------------------------------------------------------

int64_t accountState(envblock* env, const char* attr, char** values, const char* user) {
  for (char** v = values; v && *v; v++) {
    if (strcasecmp(attr, "userAccountControl") == 0) {
      const long long bits = strtoll(*v, nullptr, 10);
      if (bits & 0x2) {
        if (tracedUser()) XTracePrintf(env, "ERROR: user account '%s' is disabled.\n", user);
        setHardError(env, "user account is disabled");
        return kRefused;
      }
      if (bits & 0x40000) {
        if (tracedUser())
          XTracePrintf(env, "ERROR: user account '%s' requires a smartcard to logon (unsupported).\n", user);
        setHardError(env, "smartcard is required to logon (unsupported)");
        return kExpired;
      }
      if (bits & 0x800000) {
        if (tracedUser()) XTracePrintf(env, "ERROR: the password for user account '%s' is expired.\n", user);
        setHardError(env, "user password is expired");
        return kExpired;
      }
    } else {
      const long long ticks = strtoll(*v, nullptr, 10);
      // 0 stands for an account that does not expire and must not be converted, as it would come
      // out long past.
      if (ticks >= 1) {
        // The value counts 100-nanosecond ticks from 1601. Dividing by 10000000 gives seconds, and
        // 11644473600 is the distance to the Unix epoch: 133485408000000000 becomes 13348540800,
        // then 1704067200. The other "does not expire" value, the largest 64-bit number, lands far
        // in the future and passes without a special case.
        const long long seconds = ticks / 10000000LL - 11644473600LL;
        if (seconds < static_cast<long long>(time(nullptr))) {
          if (tracedUser()) XTracePrintf(env, "ERROR: user account '%s' is expired.\n", user);
          return kExpired;
        }
      }
    }
  }
  return 0;
}

}  // namespace

// Open addressing over a power-of-two table, half full at most: the names
// are short and few, a probe is one hash of the lowered name and one compare.
struct ldapIndex {
  // The size must stay a power of two, since slots are picked with size - 1 as a mask. names runs
  // parallel to it: slot i of both belongs together.
  std::vector<uint64_t> hashes = std::vector<uint64_t>(16, 0);  // 0: empty slot
  std::vector<std::string> names = std::vector<std::string>(16);
  size_t count = 0;

  // Eight bytes at a time: the names are short.
  static uint64_t hashOf(const char* k, size_t n) {
    constexpr uint64_t kMul = 0xff51afd7ed558ccdull;
    uint64_t h = (n + 1) * 0x9e3779b97f4a7c15ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      // memcpy because k + i may not be aligned for an 8-byte read.
      memcpy(&w, k + i, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 32;
    }
    uint64_t w = 0;
    // The last 0 to 7 bytes are packed into one word: a name of 11 bytes is one full word and then
    // 3 bytes. The bytes go through unsigned char so that those above 127 do not extend their sign
    // over the rest.
    for (size_t j = 0; i + j < n; j++) w |= uint64_t{static_cast<unsigned char>(k[i + j])} << (8 * j);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
    return h | 1;
  }
  // key needs no NUL. h must come from hashOf over the same bytes. The loop ends because insert
  // keeps at least half the slots empty, so a probe always meets one.
  bool contains(const char* key, size_t n, uint64_t h) const {
    const size_t mask = hashes.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (hashes[i] == 0) return false;
      // The size is compared before the bytes, so the loop below cannot read past the stored name.
      if (hashes[i] == h && names[i].size() == n) {
        // Short names: a loop beats the call.
        const char* a = names[i].data();
        size_t j = 0;
        while (j < n && a[j] == key[j]) j++;
        if (j == n) return true;
      }
    }
  }
  void place(std::string name, uint64_t h) {
    const size_t mask = hashes.size() - 1;
    size_t i = h & mask;
    while (hashes[i] != 0) {
      // A name already there is dropped and count stays as it was, so groups reached twice do not
      // fill the table.
      if (hashes[i] == h && names[i] == name) return;
      i = (i + 1) & mask;
    }
    hashes[i] = h;
    names[i] = std::move(name);
    count++;
  }
  void insert(std::string name) {
    // Doubles before the table would be more than half full: 16 slots hold 8 names and the next
    // insert makes 32. Both new vectors are allocated before the swap, so a failed allocation
    // leaves the old table intact.
    if ((count + 1) * 2 > hashes.size()) {
      std::vector<uint64_t> oldHashes(hashes.size() * 2, 0);
      std::vector<std::string> oldNames(hashes.size() * 2);
      oldHashes.swap(hashes);
      oldNames.swap(names);
      count = 0;
      // Slots depend on the mask, so each name is placed anew; the stored hash is reused and no
      // name has to be hashed again.
      for (size_t i = 0; i < oldHashes.size(); i++)
        if (oldHashes[i]) place(std::move(oldNames[i]), oldHashes[i]);
    }
    const uint64_t h = hashOf(name.data(), name.size());
    place(std::move(name), h);
  }
};

namespace {

// ---- Expressions -----------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t'; }
// Letters without case: ASCII, whatever the process locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
// Per character: 1 ends a name (":" "," "+"), 2 ")" (ends one inside
// parentheses), 4 "(" or NUL (not compared as itself), 8 a blank.
constexpr auto kClass = [] {
  std::array<uint8_t, 256> t{};
  t[':'] = t[','] = t['+'] = 1;
  t[')'] = 2 | 4;
  t['('] = t[0] = 4;
  t[' '] = t['\t'] = 8;
  return t;
}();
constexpr auto kLower = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return t;
}();
// The characters LDAP_Compare passes over in its first text.
bool passedOver(char c) { return c == '(' || c == ')' || c == '+' || c == ',' || c == ':'; }

// From *pos to the end of this level; *broken when a ")" is missing.
bool evaluate(const char* e, int64_t len, LDAPENTRY* list, int64_t* pos, int64_t depth, bool* broken) {
  int64_t p = *pos;
  while (p < len && blank(e[p])) p++;
  bool value;
  if (p < len && e[p] == '(') {
    p++;
    value = evaluate(e, len, list, &p, depth + 1, broken);
    if (p >= len || e[p] != ')') {
      *broken = true;
      *pos = p;
      return false;
    }
    p++;
    while (p < len && blank(e[p])) p++;
  } else {
    // The name lowered as it is read, for the list's set (LDAP_Find's
    // comparison when no character of it is passed over).
    const int64_t start = p;
    // Holds the first 256 bytes only, while n counts on; the n <= sizeof key test below then sends
    // a longer name to LDAP_Find.
    char key[256];
    // n counts every character, kept only up to the last one that is not blank. "ops  " gives n 5
    // and kept 3, so blanks inside a name stay and those at its end go.
    size_t n = 0, kept = 0;
    bool plain = true;
    // Outside parentheses a ")" is no terminator but a character of the name; its class then makes
    // the name not plain.
    const uint8_t stop = depth > 0 ? 1 | 2 : 1;
    for (; p < len; p++) {
      const unsigned char c = static_cast<unsigned char>(e[p]);
      const uint8_t k = kClass[c];
      if (k & stop) break;
      if (n < sizeof key) key[n] = kLower[c];
      n++;
      if (!(k & 8)) kept = n;
      plain &= !(k & 4);
    }
    // The set can answer only for a plain name. A lone "*", a name with passed-over characters or
    // a list without a set needs the full rules of LDAP_Find.
    if (plain && n <= sizeof key && list && list->pIndex && !(kept == 1 && key[0] == '*')) {
      value = list->pIndex->contains(key, kept, ldapIndex::hashOf(key, kept));
    } else {
      value = LDAP_Find(e + start, p - start, list) != 0;
    }
  }
  if (p < len && (e[p] == ',' || e[p] == '+')) {
    const char op = e[p++];
    // Evaluated even when the left side already decides the result, because p has to move past it
    // and a missing ")" in it must still be noticed.
    const bool right = evaluate(e, len, list, &p, depth, broken);
    value = op == ',' ? (value || right) : (value && right);
  }
  *pos = p;
  return value;
}

}  // namespace

// ---- Public calls ----------------------------------------------------------

namespace {

// The name an entry is found by, lower case.
std::string entryKey(const char* s) {
  size_t n;
  if (startsCn(s)) {
    s += 3;
    const char* comma = strchr(s, ',');
    n = comma ? static_cast<size_t>(comma - s) : strlen(s);
  } else {
    n = strlen(s);
  }
  std::string k(s, n);
  for (char& c : k) c = lower(c);
  return k;
}

}  // namespace

// Frees entry by entry and leaves *list null. Only the head owns a set; pIndex is null in the
// others, which makes the delete harmless there.
void ldapFreeEntries(LDAPENTRY** list) {
  while (*list) {
    LDAPENTRY* e = *list;
    *list = e->Next;
    std::unique_ptr<ldapIndex> gone(e->pIndex);
    free(e->szEntry);
    free(e);
  }
}

// Puts a copy of text at the head and returns 1, or returns 0 with the list unchanged when memory
// runs out. Duplicates are kept in the list though the set holds them once.
int64_t LDAP_Entry(LDAPENTRY** list, const char* text) {
  auto* e = static_cast<LDAPENTRY*>(malloc(sizeof(LDAPENTRY)));
  char* copy = strdup(text);
  if (!e || !copy) {
    free(e);
    free(copy);
    return 0;
  }
  e->szEntry = copy;
  e->Next = *list;
  e->pIndex = nullptr;
  // The set moves to the new head; a list that has none (or loses it to a
  // failed allocation) is walked.
  LDAPENTRY* old = *list;
  std::unique_ptr<ldapIndex> index(old ? old->pIndex : nullptr);
  if (old) old->pIndex = nullptr;
  try {
    // A set is begun only with the first entry. One begun later would lack the earlier names, and
    // LDAP_Find would report them as missing.
    if (!old) index = std::make_unique<ldapIndex>();
    if (index) index->insert(entryKey(copy));
  } catch (const std::bad_alloc&) {
    // A set that may lack a name is worse than none, so it is thrown away; the entry itself is
    // still added.
    index.reset();
  }
  e->pIndex = index.release();
  *list = e;
  return 1;
}

// Compares without case after trimming blanks from t1 only; a negative length means up to the NUL.
// A passed-over character of t1 still uses up one character of t2, whatever that is: "a(b" equals
// "a-b" but not "ab".
int64_t LDAP_Compare(const char* t1, int64_t l1, const char* t2, int64_t l2) {
  size_t n1 = l1 < 0 ? strlen(t1) : strnlen(t1, static_cast<size_t>(l1));
  const size_t n2 = l2 < 0 ? strlen(t2) : strnlen(t2, static_cast<size_t>(l2));
  size_t i = 0;
  while (i < n1 && blank(t1[i])) i++;
  while (n1 > i && blank(t1[n1 - 1])) n1--;
  size_t j = 0;
  for (; i < n1 && j < n2; i++, j++) {
    const char c = t1[i];
    if (passedOver(c)) continue;
    if (lower(c) != lower(t2[j])) return 0;
  }
  // Both texts must be used up, so a mere prefix does not count as equal.
  return i == n1 && j == n2 ? 1 : 0;
}

// Looks for name among the common names of the list: through the set when the name allows it, else
// by walking the entries with LDAP_Compare. A lone "*" matches as soon as the list has any entry.
int64_t LDAP_Find(const char* name, int64_t len, LDAPENTRY* list) {
  size_t n = 0;
  if (len < 0)
    n = strlen(name);
  else
    while (n < static_cast<size_t>(len) && name[n]) n++;
  size_t b = 0;
  while (b < n && blank(name[b])) b++;
  while (n > b && blank(name[n - 1])) n--;
  if (n - b == 1 && name[b] == '*') return list ? 1 : 0;
  // 256 is the size of key below; a longer name takes the walk.
  if (list && list->pIndex && n - b <= 256) {
    // Without a character the comparison passes over, equal means the same
    // letters ignoring case.
    char key[256];
    bool plain = true;
    for (size_t i = b; i < n && plain; i++) {
      plain = !passedOver(name[i]);
      key[i - b] = lower(name[i]);
    }
    if (plain) return list->pIndex->contains(key, n - b, ldapIndex::hashOf(key, n - b)) ? 1 : 0;
  }
  for (LDAPENTRY* e = list; e; e = e->Next) {
    const char* s = e->szEntry;
    if (startsCn(s)) {
      const char* comma = strchr(s + 3, ',');
      if (LDAP_Compare(name, len, s + 3, comma ? comma - (s + 3) : -1)) return 1;
    } else if (LDAP_Compare(name, len, s, -1)) {
      return 1;
    }
  }
  return 0;
}

// Evaluates a group expression against the list, with position as start and, on return, the place
// where reading stopped; null starts at 0. A depth above 0 makes ")" end the expression as it does
// inside parentheses.
int64_t LDAP_Validate(const char* expr, int64_t len, LDAPENTRY* list, int64_t* position, int64_t depth) {
  const int64_t n = len < 0 ? static_cast<int64_t>(strlen(expr)) : len;
  int64_t local = 0;
  int64_t* pos = position ? position : &local;
  bool broken = false;
  const bool v = evaluate(expr, n, list, pos, depth, &broken);
  return v && !broken ? 1 : 0;
}

// Reads the last result code from the handle. 80 is the answer when the option cannot be read, so
// a failure is not mistaken for success.
int LDAP_get_errno_internal(ldap* ld) {
  int code = 0;
  if (!lib.ldap_get_option || lib.ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code) != LDAP_OPT_SUCCESS) return 80;
  return code;
}

void LDAP_ber_free_internal(berelement* ber, int) {
  // The buffer belongs to the connection: never freed with the cursor.
  if (lib.ber_free && ber) lib.ber_free(ber, 0);
}

int64_t ldapNextHost(const char* list, size_t* pos, ldapHost* out) {
  const size_t n = strlen(list);
  size_t p = *pos;
  while (p < n && (list[p] == ' ' || list[p] == ',' || list[p] == '\t')) p++;
  if (p >= n) {
    *pos = p;
    return 0;
  }
  out->tls = false;
  if (strncasecmp(list + p, "ldaps://", 8) == 0) {
    out->tls = true;
    p += 8;
  } else if (strncasecmp(list + p, "ldap://", 7) == 0) {
    p += 7;
  }
  const size_t start = p;
  while (p < n && list[p] != ',' && list[p] != ':') p++;
  size_t hostEnd = p;
  while (hostEnd > start && blank(list[hostEnd - 1])) hostEnd--;
  out->host.assign(list + start, std::min<size_t>(hostEnd - start, 256));
  out->port = out->tls ? 636 : 389;
  if (p < n && list[p] == ':') {
    p++;
    while (p < n && list[p] == '0') p++;
    int64_t port = 0, digits = 0;
    bool any = false;
    for (; p < n && list[p] != ','; p++) {
      // Stops at a character that is no digit, or after 16 digits, which keeps the number well
      // within 64 bits. The rest up to the comma is skipped so that it is not read as the next
      // host.
      if (!isdigit(static_cast<unsigned char>(list[p])) || digits >= 16) {
        while (p < n && list[p] != ',') p++;
        break;
      }
      port = port * 10 + (list[p] - '0');
      digits++;
      any = true;
    }
    if (any) out->port = port;
  }
  *pos = p;
  return 1;
}

std::string ldapHostUris(const char* list) {
  std::string uris;
  size_t pos = 0;
  ldapHost h;
  while (ldapNextHost(list, &pos, &h)) {
    if (h.host.empty()) continue;
    if (!uris.empty()) uris += ' ';
    uris += (h.tls ? "ldaps://" : "ldap://") + h.host + ":" + std::to_string(h.port);
  }
  return uris;
}

// Makes a user name plain text inside a search filter: "a*b" becomes "a\2ab". Unescaped, the star
// would match other accounts, and a parenthesis could change the structure of the filter.
std::string ldapEscapeFilterValue(const char* value) {
  std::string out;
  for (const char* p = value; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '*' || c == '(' || c == ')' || c == '\\') {
      char hex[4];
      snprintf(hex, sizeof hex, "\\%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ldapEscapeDnValue(const char* value) {
  std::string out;
  const size_t n = strlen(value);
  for (size_t i = 0; i < n; i++) {
    const char c = value[i];
    const bool special = strchr(",+\"\\<>;=", c) != nullptr || (i == 0 && (c == ' ' || c == '#')) ||
                         (i + 1 == n && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

void ldapSetSleepHook(void (*hook)(int64_t seconds)) { sleepHook.store(hook); }

void ldapReset() {
  // The sleep hook is left in place; only the configuration and the one-time TLS message are
  // reset.
  forget();
  sslError.store(false);
}

const secDirectoryProvider* ldapDirectoryProvider() { return &kProvider; }

// Returns 1 with lib filled, or 0 with LDAPFile null and lib empty. It reads LDAP_Path and
// LDAP_Method, so both must be set before the call.
int64_t LDAP_Load(envblock* env) {
  const char* path = LDAP_Path[0] && strcmp(LDAP_Path, "wldap32") != 0 ? LDAP_Path : CORVANE_LDAP_SONAME;
  // RTLD_NOW resolves the library's own symbols here, so an incomplete installation fails during
  // configuration and not in the middle of a login. RTLD_LOCAL keeps its names out of the lookups
  // of other libraries.
  LDAPFile = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!LDAPFile) {
    if (traced())
      XTracePrintf(env, "ERROR: Failed to load LDAP library: '%s' (%s).\n", LDAP_Path[0] ? LDAP_Path : path,
                   "failed to load library");
    return 0;
  }
  debug("loaded '%s'", path);
  lib = Library{};
  bool complete = true;
  // After the first missing function the remaining calls do nothing, so one message is written and
  // complete stays false.
  auto need = [&](auto& fn, const char* name) {
    if (!complete) return;
    // fn is a reference to the pointer, so the reference has to be stripped before its type can be
    // the target of the cast.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(LDAPFile, name));
    if (!fn) {
      complete = false;
      if (traced()) XTracePrintf(env, "ERROR: LDAP library does not contain the necessary functionality: '%s'.\n", name);
    }
  };
  need(lib.ldap_get_option, "ldap_get_option");
  need(lib.ldap_set_option, "ldap_set_option");
  need(lib.ldap_init, "ldap_init");
  need(lib.ldap_simple_bind_s, "ldap_simple_bind_s");
  need(lib.ldap_err2string, "ldap_err2string");
  need(lib.ldap_search, "ldap_search");
  need(lib.ldap_result, "ldap_result");
  need(lib.ldap_first_entry, "ldap_first_entry");
  need(lib.ldap_first_attribute, "ldap_first_attribute");
  need(lib.ldap_get_values, "ldap_get_values");
  need(lib.ldap_value_free, "ldap_value_free");
  need(lib.ldap_memfree, "ldap_memfree");
  need(lib.ldap_next_attribute, "ldap_next_attribute");
  need(lib.ldap_next_entry, "ldap_next_entry");
  need(lib.ldap_msgfree, "ldap_msgfree");
  need(lib.ldap_unbind_s, "ldap_unbind_s");
  if (!complete) {
    // The library is of no use without these functions; lib is emptied because some of its
    // pointers lead into the code being unloaded.
    dlclose(LDAPFile);
    LDAPFile = nullptr;
    lib = Library{};
    return 0;
  }
  auto want = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(LDAPFile, name));
  };
  // This library's ldap_bind_s takes only simple binds: the Windows-identity
  // stage it would select does not exist here, so it stays unbound.
  want(lib.ldap_search_s, "ldap_search_s");
  want(lib.ldap_sasl_bind_s, "ldap_sasl_bind_s");
  // Only reported, not fatal: the binds go on as simple ones.
  if (!lib.ldap_sasl_bind_s && LDAP_Method[0] && traced())
    XTracePrintf(env, "ERROR: LDAP library does not contain the necessary functionality: '%s' (%s).\n",
                 "ldap_sasl_bind_s", "sasl_bind_s");
  lib.ldap_sslinit = dlsym(LDAPFile, "ldap_sslinit");
  want(lib.ldap_initialize, "ldap_initialize");
  want(lib.ldap_get_errno, "ldap_get_errno");
  if (!lib.ldap_get_errno) lib.ldap_get_errno = LDAP_get_errno_internal;
  want(lib.ldap_ber_free, "ldap_ber_free");
  want(lib.ber_free, "ber_free");
  if (!lib.ldap_ber_free) lib.ldap_ber_free = LDAP_ber_free_internal;
  // The library sets up its global options at its first call, unguarded:
  // made here, once, before logins call it from many threads.
  int version = 0;
  lib.ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
  return 1;
}

// Returns 1 when LDAP is ready, 0 when it is not configured (no host or no base DN), and -1 for a
// bad setting, a missing library or a failed test bind. settings is written only on success.
int64_t LDAP_Configure(envblock* env, secDirectorySettings* settings) {
  forget();
  char section[64];
  snprintf(section, sizeof section, "Database %s", x_startup.sconfig.acDbName);
  char baseDns[4097];
  readKey(section, "LDAPHOST", LDAP_Host, sizeof LDAP_Host);
  readKey(section, "LDAPBASEDN", baseDns, sizeof baseDns);
  if (!LDAP_Host[0] || !baseDns[0]) {
    forget();
    return 0;
  }
  readKey(section, "LDAPROLE", LDAP_Role, sizeof LDAP_Role);
  readKey(section, "LDAPMETHOD", LDAP_Method, sizeof LDAP_Method);
  readKey(section, "LDAPGROUP", LDAP_Group, sizeof LDAP_Group);
  // The attribute in which Active Directory lists the groups of an entry.
  if (!LDAP_Group[0]) snprintf(LDAP_Group, sizeof LDAP_Group, "%s", "memberOf");
  readKey(section, "LDAPPATH", LDAP_Path, sizeof LDAP_Path);
  if (!LDAP_Path[0]) snprintf(LDAP_Path, sizeof LDAP_Path, "%s", "wldap32");
  readKey(section, "LDAPBINDINGS", LDAP_Bindings, sizeof LDAP_Bindings);
  const int64_t retry = WdbIniIntegerGet("corvane.ini", section, "LDAPRETRY");
  LDAP_Retry = retry < 0 ? 3 : retry;
  readKey(section, "LDAPCNALIAS", LDAP_CNAlias, sizeof LDAP_CNAlias);
  char modes[257];
  readKey(section, "LDAPMODE", modes, sizeof modes);
  if (parseModes(env, modes) < 0) return configureFailed();
  readKey(section, "LDAPSERVICEUSER", LDAP_ServiceUser, sizeof LDAP_ServiceUser);
  readKey(section, "LDAPSERVICEPASSWORD", LDAP_ServicePassword, sizeof LDAP_ServicePassword);
  if (LDAP_Mode & LDAP_MODE_OPEN) {
    readKey(section, "LDAPDOMAIN", LDAP_Domain, sizeof LDAP_Domain);
    readKey(section, "LDAPREALM", LDAP_Realm, sizeof LDAP_Realm);
    // With OPEN the test bind below runs as the service user, so a name for it is needed.
    if (!LDAP_ServiceUser[0]) {
      if (traced()) XTracePrintf(env, "LDAPServiceUser value is required\n");
      return configureFailed();
    }
  }
  int nBase = 0;
  // Split at ";" because a DN contains commas itself. Empty parts are skipped: "dc=a,dc=b;;dc=c"
  // gives two base DNs. Those beyond SEC_LDAP_MAX_BASEDN are dropped.
  for (const char* p = baseDns; *p && nBase < SEC_LDAP_MAX_BASEDN;) {
    const char* end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    if (end > p) copyCut(LDAP_BaseDN[nBase++], sizeof LDAP_BaseDN[0], p, static_cast<size_t>(end - p));
    p = *end ? end + 1 : end;
  }
  if (!LDAP_Load(env)) return configureFailed();
  LDAP_Enabled = 1;
  if (traced()) XTracePrintf(env, "Server is configured to use LDAP (%s)\n", LDAP_Host);
  const char* print = getenv("print_ldap_information");
  LDAP_Print = print && *print && strcmp(print, "0") != 0 ? 1 : 0;
  if (LDAP_Mode & LDAP_MODE_OPEN) {
    if (nBase == 0) {
      if (traced()) XTracePrintf(env, "No base DN defined in configuration\n");
      return configureFailed();
    }
    bool answered = false;
    // Tries the base DNs until one test bind succeeds. Refused credentials or a wrong setup end
    // the configuration, but a server that is down (0) only leads to the next one and at last to a
    // warning, so the database can start before its directory does.
    for (int i = 0; i < nBase && !answered; i++) {
      // The null role asks LDAP_GetRole for a test bind only, with its own result codes, and the 1
      // at the end selects the service user.
      const int64_t rc = LDAP_GetRole(env, LDAP_BaseDN[i], nullptr, nullptr, LDAP_ServiceUser, LDAP_ServicePassword,
                                      nullptr, nullptr, 1);
      if (rc == 1) answered = true;
      if (rc == -1) {
        if (traced()) XTracePrintf(env, "Unable to connect to LDAP server (check service user)\n");
        return configureFailed();
      }
      if (rc == -2) {
        if (traced()) XTracePrintf(env, "Unable to connect to LDAP server (check configuration)\n");
        return configureFailed();
      }
    }
    if (!answered && traced())
      XTracePrintf(env, "Unable to verify connection to LDAP server (server down or connection timed out)\n");
  }
  LDAP_Configured = 1;
  settings->lModes = LDAP_Mode | (LDAP_bAllowDirect ? SEC_LDAP_DIRECT : 0);
  snprintf(settings->acDomains, sizeof settings->acDomains, "%s", LDAP_Domain);
  snprintf(settings->acRealms, sizeof settings->acRealms, "%s", LDAP_Realm);
  settings->nBaseDn = nBase;
  for (int i = 0; i < nBase; i++)
    copyCut(settings->aacBaseDn[i], sizeof settings->aacBaseDn[i], LDAP_BaseDN[i], strlen(LDAP_BaseDN[i]));
  return 1;
}

// Searches below base, adds each group to *list and calls itself with the group's DN as the new
// base to find the groups it belongs to. Returns the number of entries added over all levels, or a
// negative code that ends the whole search. A value in the LDAP_Role attribute is copied to role
// and ends it too.
int64_t LDAP_GetGroups(envblock* env, ldap* ld, const char* base, const char* filter, const char* user, char* role,
                       LDAPENTRY** list, int64_t depth) {
  // A role already found makes further searching pointless, so calls still to come return at once.
  if ((role && role[0]) || depth >= kMaxDepth || !user || !*user) return 0;
  char uac[] = "userAccountControl", expires[] = "accountExpires";
  // The library wants a null after the last name. LDAP_Role goes into the fourth place only when
  // configured, and the fifth stays null.
  char* attrs[5] = {LDAP_Group, uac, expires, nullptr, nullptr};
  if (LDAP_Role[0]) attrs[3] = LDAP_Role;
  LDAPMessage* res = nullptr;
  for (int64_t tries = 0;; tries++) {
    if (lib.ldap_search_s) {
      const int raw = lib.ldap_search_s(ld, base, LDAP_SCOPE_SUBTREE, filter, attrs, 0, &res);
      const int rc = mapCode(raw);
      debug("ldap_search_s('%s', '%s') -> %d", base, filter, raw);
      if (rc == 0) break;
      if (res) lib.ldap_msgfree(res);
      res = nullptr;
      // Only a timeout is worth another search; res was freed above, so the next try starts clean.
      if (rc == kTimeout && tries < LDAP_Retry) continue;
      if (tracedUser())
        XTracePrintf(env, "ERROR: ldap_search failed for user '%s': %s (%ld).\n", user, errText(raw),
                     static_cast<long>(rc));
      // Counts as "no groups": one nested group that cannot be searched adds nothing, and the
      // others are still used.
      return 0;
    }
    const int msgid = lib.ldap_search(ld, base, LDAP_SCOPE_SUBTREE, filter, attrs, 0);
    debug("ldap_search('%s', '%s') -> %d", base, filter, msgid);
    if (msgid == -1) {
      const int raw = lib.ldap_get_errno(ld);
      if (tracedUser())
        XTracePrintf(env, "ERROR: ldap_search failed for user '%s': %s (%ld).\n", user, errText(raw),
                     static_cast<long>(mapCode(raw)));
      return 0;
    }
    // Up to a minute for each try. A timeout sends the search again under a new message id, so
    // with LDAP_Retry at 3 it can wait 4 minutes.
    timeval wait{60, 0};
    const int r = lib.ldap_result(ld, msgid, LDAP_MSG_ALL, &wait, &res);
    debug("ldap_result(%d) -> %d", msgid, r);
    if (r > 0) break;
    if (res) lib.ldap_msgfree(res);
    res = nullptr;
    if (r == 0) {
      if (traced()) XTracePrintf(env, "WARNING: ldap_result timed out (%ld).\n", static_cast<long>(tries + 1));
      if (tries < LDAP_Retry) continue;
    }
    const int raw = lib.ldap_get_errno(ld);
    if (tracedUser())
      XTracePrintf(env, "ERROR: ldap_result failed for user '%s': %s (%ld).\n", user, errText(raw),
                   static_cast<long>(mapCode(raw)));
    return kNoConnection;
  }
  int64_t count = 0, refused = 0;
  char scratch[kMaxRole + 1] = "";
  // The loops stop on roleOut[0], so they need a buffer even when the caller wants no role.
  char* roleOut = role ? role : scratch;
  for (LDAPMessage* e = lib.ldap_first_entry(ld, res); e && !roleOut[0] && !refused;
       e = lib.ldap_next_entry(ld, e)) {
    debug("entry under '%s'", base);
    BerElement* ber = nullptr;
    for (char* a = lib.ldap_first_attribute(ld, e, &ber); a; a = lib.ldap_next_attribute(ld, e, ber)) {
      // Once a role or a refusal is known the loop runs on only to free the remaining attribute
      // names.
      if (!roleOut[0] && !refused) {
        char** values = lib.ldap_get_values(ld, e, a);
        for (char** v = values; v && *v; v++) debug("  %s: %s", a, *v);
        if (LDAP_Role[0] && strcasecmp(a, LDAP_Role) == 0) {
          for (char** v = values; v && *v; v++)
            if (**v) {
              copyCut(roleOut, kMaxRole + 1, *v, strlen(*v));
              break;
            }
        } else if (strcasecmp(a, LDAP_Group) == 0) {
          for (char** v = values; v && *v && !refused; v++) {
            if (!**v) continue;
            if (LDAP_Entry(list, *v)) count++;
            // The DN itself is the base, so a filter that accepts every object finds the group's
            // own entry. roleOut is passed on, so a role found at a nested level stops the outer
            // levels too.
            const int64_t n = LDAP_GetGroups(env, ld, *v, "(objectClass=*)", user, roleOut, list, depth + 1);
            if (n < 0)
              refused = n;
            else
              count += n;
          }
        } else if (strcasecmp(a, "userAccountControl") == 0 || strcasecmp(a, "accountExpires") == 0) {
          refused = accountState(env, a, values, user);
        }
        // Values, attribute name, cursor and result each have their own release call, and the
        // values go before the name they belong to.
        if (values) lib.ldap_value_free(values);
      }
      lib.ldap_memfree(a);
    }
    if (ber) lib.ldap_ber_free(ber, 0);
  }
  lib.ldap_msgfree(res);
  return refused < 0 ? refused : count;
}

// Binds as the user, or as the service user when service is set, collects the user's groups and
// picks a role. Returns 1 with role filled, 0 when no binding fits, or a negative code. role needs
// room for 129 bytes. With role null it only tests the bind: 1 bound, 0 server not reached, -1
// credentials refused, -2 another error.
int64_t LDAP_GetRole(envblock* env, const char* baseDn, char* role, const char* wanted, const char* user,
                     const char* password, const char* domain, const char*, int32_t service) {
  if (role) role[0] = '\0';
  const bool test = role == nullptr;
  if (!user) user = "";
  if (strlen(user) > static_cast<size_t>(kMaxRole)) {
    if (traced()) XTracePrintf(env, "LOGIN ERROR: Username is too long.\n");
    return kRefused;
  }
  if (!LDAPFile) return test ? -2 : kNoConnection;
  const bool fullDn = startsCn(user);
  // For a full DN the search starts at the user's own entry and baseDn is not used.
  const std::string searchBase = fullDn ? user : (baseDn ? baseDn : "");
  const char* bindUser = service ? LDAP_ServiceUser : user;
  Secret secret(service ? LDAP_ServicePassword : password);
  // An empty password makes a simple bind an anonymous one, which a
  // directory may accept: never sent for a person.
  if (!service && secret.empty()) return test ? -1 : kRefused;

  Connection c;
  size_t pos = 0;
  bool connected = false;
  int rc = 0, raw = 0;
  for (;;) {
    bool more = false;
    c.ld = connectNext(env, &pos, &more);
    if (!c.ld) break;
    // Without protocol version 3 the connection is not used; the next host gets its turn if there
    // is one.
    if (!setOptions(c.ld)) {
      c.close();
      if (more) continue;
      break;
    }
    connected = true;
    rc = bindStages(c.ld, bindUser, secret.text(), domain, searchBase.c_str(), &raw);
    // Only an unreachable or busy server leads to the next host. A refused password ends the loop,
    // so it is not sent to every server in the list.
    if (retryCode(rc) && more) {
      c.close();
      continue;
    }
    break;
  }
  // Wiped as soon as the binds are over, because the group searches that follow can take minutes.
  explicit_bzero(secret.bytes.data(), secret.bytes.size());
  if (test) {
    if (!connected) return 0;
    if (rc == 0) return 1;
    if (retryCode(rc)) return 0;
    return rc == kInvalidCredentials ? -1 : -2;
  }
  if (!connected) {
    if (traced()) XTracePrintf(env, "ERROR: Failed to set connection information.\n");
    return kNoConnection;
  }
  // Told apart from a broken connection, so that the caller learns the login was refused.
  if (rc == kInvalidCredentials || rc == kUnwilling) return kRefused;
  if (rc != 0) {
    if (tracedUser())
      XTracePrintf(env, "ERROR: Failed to establish connection with username '%s': %s.\n", bindUser, errText(raw));
    return kNoConnection;
  }

  LDAPENTRY* groups = nullptr;
  // Frees the list on each of the returns below. It holds the address of groups because LDAP_Entry
  // moves the head with every entry.
  struct Free {
    LDAPENTRY** list;
    ~Free() { ldapFreeEntries(list); }
  } freeGroups{&groups};
  char found[kMaxRole + 1] = "";
  int64_t count = 0;
  if (fullDn) {
    count = LDAP_GetGroups(env, c.ld, searchBase.c_str(), "(objectClass=user)", user, found, &groups, 0);
  } else {
    // It is not known which attribute holds the login name, so these are tried until one yields
    // groups or an error. A configured LDAP_CNAlias replaces all three.
    const char* attrs[3] = {"name", "displayName", "cn"};
    int nAttrs = 3;
    if (LDAP_CNAlias[0]) {
      attrs[0] = LDAP_CNAlias;
      nAttrs = 1;
    }
    const std::string value = ldapEscapeFilterValue(user);
    for (int i = 0; i < nAttrs && count == 0; i++) {
      // For user "a*b" the first filter is "(&(name=a\2ab)(objectClass=user))".
      const std::string filter = std::string("(&(") + attrs[i] + "=" + value + ")(objectClass=user))";
      count = LDAP_GetGroups(env, c.ld, searchBase.c_str(), filter.c_str(), user, found, &groups, 0);
    }
  }
  if (count < 0) return count;
  if (count == 0) return kRefused;
  // A role taken directly from the directory wins over the bindings and is not compared with
  // wanted.
  if (found[0]) {
    snprintf(role, kMaxRole + 1, "%s", found);
    return 1;
  }
  // The bindings: "expression:role[@database]" by ";".
  const char* dbName = x_startup.sconfig.acDbName;
  // The first binding that fits wins. With "(admins,ops)+emea:manager@SALES;*:guest" a member of
  // ops and emea becomes manager on database SALES; anyone else with a group becomes guest.
  for (const char* p = LDAP_Bindings; *p;) {
    const char* end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(end - p)));
    if (colon) {
      // Searched from the colon on, so an "@" inside the group expression is not taken for the
      // database separator.
      const char* at = static_cast<const char*>(memchr(colon, '@', static_cast<size_t>(end - colon)));
      const char* roleEnd = at ? at : end;
      const char* rb = colon + 1;
      while (rb < roleEnd && blank(*rb)) rb++;
      const char* re = roleEnd;
      while (re > rb && blank(re[-1])) re--;
      bool dbOk = true;
      if (at) dbOk = LDAP_Compare(at + 1, end - (at + 1), dbName, -1) != 0;
      int64_t position = 0;
      // An empty role name never fits, and the groups are checked only for a binding meant for
      // this database.
      if (dbOk && re > rb && LDAP_Validate(p, colon - p, groups, &position, 0)) {
        char candidate[kMaxRole + 1];
        copyCut(candidate, sizeof candidate, rb, static_cast<size_t>(re - rb));
        // When a certain role is asked for, a binding for another one is passed over and the
        // search goes on, so a user with several roles can get a later one.
        if (!wanted || !*wanted || LDAP_Compare(candidate, -1, wanted, -1)) {
          snprintf(role, kMaxRole + 1, "%s", candidate);
          return 1;
        }
      }
    }
    p = *end ? end + 1 : end;
  }
  return 0;
}
