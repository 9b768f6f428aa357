#include "server/jastrel/session/security/testing/login_doubles.h"

#include <cstdio>

namespace {

int64_t dirConfigure(envblock*, secDirectorySettings* s) {
  LoginDoubles& d = loginDoubles();
  d.directoryConfigures++;
  s->lModes = d.modes;
  snprintf(s->acDomains, sizeof s->acDomains, "%s", d.domains.c_str());
  snprintf(s->acRealms, sizeof s->acRealms, "%s", d.realms.c_str());
  s->nBaseDn = 0;
  for (const std::string& dn : d.baseDns)
    if (s->nBaseDn < SEC_LDAP_MAX_BASEDN)
      snprintf(s->aacBaseDn[s->nBaseDn++], sizeof s->aacBaseDn[0], "%s", dn.c_str());
  return d.directoryConfig;
}

int64_t getRole(envblock*, const char* baseDn, char* role, const char* wanted, const char* user, const char* password,
                const char*, const char*, int32_t service) {
  LoginDoubles& d = loginDoubles();
  LoginDoubles::RoleAsk a{baseDn, wanted ? wanted : "", user ? user : "", password != nullptr, service};
  d.roleAsks.push_back(a);
  if (!d.role) return 0;
  std::string r;
  const int64_t rc = d.role(a, &r);
  if (rc == 1) snprintf(role, SEC_MAX_USER_NAME + 1, "%s", r.c_str());
  return rc;
}

int64_t protConfigure(envblock*) { return loginDoubles().protectionConfig; }

int64_t getProfile(envblock*, int64_t, char* profile, int64_t size, mpasswd* pw) {
  LoginDoubles& d = loginDoubles();
  d.profileAsks.push_back(pw->username ? pw->username : "");
  if (!d.profile) return 0;
  std::string p;
  const int64_t rc = d.profile(d.profileAsks.back(), &p);
  if (rc == 1) snprintf(profile, static_cast<size_t>(size), "%s", p.c_str());
  return rc;
}

int64_t systemDb(envblock*, const char*, void*, void*) {
  LoginDoubles& d = loginDoubles();
  d.systemDbCalls++;
  return d.systemDbResult;
}

bool isDba(envblock*, int64_t authId) { return loginDoubles().dbas.count(authId) > 0; }

const secDirectoryProvider kDirectory{dirConfigure, getRole};
const secProtectionProvider kProtection{protConfigure, getProfile};
const secLoginServices kServices{systemDb, isDba};

}  // namespace

LoginDoubles& loginDoubles() {
  static LoginDoubles d;
  return d;
}

void loginDoublesInstall() {
  loginDoubles() = LoginDoubles{};
  secSetDirectory(&kDirectory);
  secSetProtection(&kProtection);
  secSetLoginServices(&kServices);
}

void loginDoublesRemove() {
  secSetDirectory(nullptr);
  secSetProtection(nullptr);
  secSetLoginServices(nullptr);
}
