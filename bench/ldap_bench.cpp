// Directory roles: LDAP_Validate of a ten-item expression with parentheses
// over a list of 50 groups, against a hand-written evaluator of the same
// expression over a std::unordered_set; and a whole directory role lookup
// (connect, bind, user search, nested groups, bindings, unbind) against a
// private slapd on the loopback.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/session/security/ldaprole.h"
#include "server/jastrel/session/security/testing/slapd.h"

namespace {

// (g03, g17) + (g22, g49) + (nope1, g30), g05 + (g41, nope2)
constexpr const char* kExpr = "(g03, g17) + (g22, g49) + (nope1, g30), g05 + (g41, nope2)";

std::string groupName(int i) {
  char b[48];
  snprintf(b, sizeof b, "CN=g%02d,OU=Groups,DC=corv,DC=test", i);
  return b;
}

void BM_LdapValidate(benchmark::State& state) {
  LDAPENTRY* list = nullptr;
  for (int i = 0; i < 50; i++) LDAP_Entry(&list, groupName(i).c_str());
  for (auto _ : state) {
    int64_t pos = 0;
    benchmark::DoNotOptimize(LDAP_Validate(kExpr, -1, list, &pos, 0));
  }
  ldapFreeEntries(&list);
}
BENCHMARK(BM_LdapValidate);

// The reference: the same expression written out over a set of the groups'
// lower-case common names.
void BM_SetEvaluatorReference(benchmark::State& state) {
  std::unordered_set<std::string> groups;
  for (int i = 0; i < 50; i++) {
    const std::string dn = groupName(i);
    std::string cn = dn.substr(3, dn.find(',') - 3);
    for (char& c : cn) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    groups.insert(cn);
  }
  for (auto _ : state) {
    auto has = [&](const char* g) { return groups.count(g) > 0; };
    // Both sides always evaluated, as the expression does.
    const bool a = has("g03") | has("g17");
    const bool b = has("g22") | has("g49");
    const bool c = has("nope1") | has("g30");
    const bool d = has("g05");
    const bool e = has("g41") | has("nope2");
    benchmark::DoNotOptimize((a & (b & (c | (d & e)))));
  }
}
BENCHMARK(BM_SetEvaluatorReference);

void BM_DirectoryRoleLookup(benchmark::State& state) {
  const std::string base = TestSlapd::kSuffix;
  TestSlapd slapd("dn: cn=analysts,cn=groups," + base + "\nobjectClass: group\ncn: analysts\n\n" +
                  "dn: cn=team,cn=groups," + base + "\nobjectClass: group\ncn: team\nmemberOf: cn=analysts,cn=groups," +
                  base + "\n\n" + "dn: cn=alice,cn=users," + base +
                  "\nobjectClass: user\ncn: alice\nuserPassword: alice-pw\nmemberOf: cn=team,cn=groups," + base +
                  "\n\n");
  if (!slapd.ok()) {
    state.SkipWithError(slapd.error().c_str());
    return;
  }
  TempDir dir;
  std::ofstream(dir.file("corvane.ini")) << "[Database MAINDB]\nLDAPHOST=" << slapd.host() << "\nLDAPBASEDN=" << base
                                         << "\nLDAPBINDINGS=analysts:ANALYST\n";
  setenv("CORVANE", ("SUPPORT:" + dir.path()).c_str(), 1);
  snprintf(x_startup.sconfig.acDbName, sizeof x_startup.sconfig.acDbName, "%s", "MAINDB");
  static envblock env;  // large: not on the stack
  memset(static_cast<void*>(&env), 0, sizeof env);
  secDirectorySettings settings{};
  if (LDAP_Configure(&env, &settings) != 1) {
    state.SkipWithError("directory not configured");
    return;
  }
  char role[129];
  for (auto _ : state) {
    if (LDAP_GetRole(&env, base.c_str(), role, nullptr, "alice", "alice-pw", nullptr, nullptr, 0) != 1) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  state.counters["logins/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ldapReset();
}
BENCHMARK(BM_DirectoryRoleLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
