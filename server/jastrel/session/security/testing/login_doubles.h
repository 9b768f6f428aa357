// Scripted stand-ins of what the login calls through security.h: the
// directory, the data-protection library and the login's upward calls (the
// system database's start-up and the DBA check). Install puts all three in
// place with empty scripts; Remove takes them out. Tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/session/security/security.h"

struct LoginDoubles {
  // Directory: configure answers directoryConfig (1 enabled, 0 none,
  // negative fails) with these settings.
  int64_t directoryConfig = 0;
  int64_t directoryConfigures = 0;  // configure calls
  int64_t modes = 0;
  std::string domains, realms;
  std::vector<std::string> baseDns;
  struct RoleAsk {
    std::string baseDn, wanted, user;
    bool password;  // one was passed
    int32_t service;
  };
  std::vector<RoleAsk> roleAsks;
  // The answer of LDAP_GetRole (null: 0) and the role it gives on 1.
  std::function<int64_t(const RoleAsk&, std::string* role)> role;

  // Data-protection library.
  int64_t protectionConfig = 0;
  std::vector<std::string> profileAsks;  // user names asked
  std::function<int64_t(const std::string& user, std::string* profile)> profile;

  // Start-up of the system database: its answer and the calls.
  int64_t systemDbResult = 0;
  int64_t systemDbCalls = 0;
  // Authorization ids that hold DBA.
  std::set<int64_t> dbas;
};
LoginDoubles& loginDoubles();
void loginDoublesInstall();
void loginDoublesRemove();
